// The BMP decoder: headers, palette, RLE8 and RLE4 expansion, pixel conversion into a 32-bit
// offscreen, and the copy into the current port.
#include "platform/images/bmp.h"

#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/images/platform_images.h"
#include "toolbox/graphics/copybits.h"
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/ports.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Decodes a BMP held in memory into a 32-bit offscreen and, for drawing, copies that to the
// current port. Parse walks the bytes through the reader state shared by this code (pGlob,
// tailleGlob, gReadFailed) and fills a Parsed; Convert then turns its rows into colours. DrawBMP
// and DecodeBMPToOffscreen both run the two in that order and call FreeParsed whatever the
// outcome. As the reader state is global, one picture is parsed at a time.
const uint8_t* pGlob = nullptr;
long tailleGlob = 0;

namespace {
// Stays set once a read or skip passes the end, until one of the two header extractors clears it.
// The palette loop in Parse relies on the information header having left it false.
bool gReadFailed = false;
const uint8_t* gStart = nullptr;  // the first byte of the data the reader walks

// The buffer must hold kTailleErreurBMP bytes, since the text is cut to that size with its
// terminating zero included. A null buffer drops the message.
void Message(char* errorText, const char* format, ...)
{
    if (errorText == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(errorText, kTailleErreurBMP, format, arguments);
    va_end(arguments);
}

// The first byte is the lowest: 0x42 then 0x4D gives 0x4D42. Missing bytes count as 0 and reading
// goes on, so a caller can read a whole structure and test gReadFailed once. `count` is at most 4,
// the width of the result.
uint32_t ReadLittle(int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t byte = 0;
        if (tailleGlob > 0 && pGlob != nullptr) {
            byte = *pGlob++;
            --tailleGlob;
        } else {
            gReadFailed = true;
        }
        value |= byte << (8 * i);
    }
    return value;
}

// A skip past the end stops exactly at the end and marks the failure, so pGlob never leaves the
// data.
void SkipBytes(long count)
{
    if (count > tailleGlob) {
        pGlob += tailleGlob;
        tailleGlob = 0;
        gReadFailed = true;
        return;
    }
    pGlob += count;
    tailleGlob -= count;
}

// What a parsed picture hands to the conversion.
struct Parsed {
    BitmapFileHeader file = {};
    BitmapInfo* info = nullptr;   // tag 'T159'
    uint8_t* expanded = nullptr;  // the RLE expansion buffer, when there is one
    // Borrowed: points into `expanded` or into the caller's data, so FreeParsed leaves it alone.
    const uint8_t* pixels = nullptr;
    long pixelBytes = 0;
};

void FreeParsed(Parsed* parsed)
{
    LiberePtr(&parsed->info);
    LiberePtr(&parsed->expanded);
}

// Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, so 32 bytes for 30 of pixels.
long RowBytes(const BitmapInfoHeader& header)
{
    return ((long(header.biWidth) * header.biBitCount + 31) / 32) * 4;
}

long Rows(const BitmapInfoHeader& header) { return std::labs(long(header.biHeight)); }

// RLE expansion into `buffer` (rows of `rowBytes`, `rows` of them, the first row of the file
// first). Runs that would pass the end of a row or of the buffer are cut there.
void ExpandRLE(const uint8_t* data, long size, uint8_t* buffer, long rowBytes, long rows, long width, bool four)
{
    long x = 0, y = 0, at = 0;
    // The pixels a row can hold: RLE8 writes bytes, RLE4 nibbles.
    long rowPixels = four ? std::min(width, rowBytes * 2) : std::min(width, rowBytes);
    // Moves x on even when the pixel falls outside and is dropped, so later positions in the row
    // stay right. In RLE4 an even x fills the high nibble and an odd x the low one, each keeping
    // its neighbour.
    auto put = [&](long value) {
        if (x < rowPixels && y < rows) {
            uint8_t* row = buffer + y * rowBytes;
            if (four) {
                uint8_t& byte = row[x / 2];
                byte = (x & 1) == 0 ? uint8_t((byte & 0x0F) | (value << 4)) : uint8_t((byte & 0xF0) | (value & 0x0F));
            } else {
                row[x] = uint8_t(value);
            }
        }
        ++x;
    };
    while (y < rows) {
        // Codes start at even offsets. After a code at 0 and three literal bytes at 2 to 4, `at`
        // is 5 and the padding byte is passed over here.
        if (at & 1) ++at;
        if (at + 2 > size) break;
        long n = data[at], c = data[at + 1];
        at += 2;
        if (n > 0) {
            // An RLE4 run alternates the two nibbles of its byte: length 5 with 0x12 gives 1, 2,
            // 1, 2, 1. The rest of a run too long for the row is dropped, not carried to the next
            // row.
            for (long i = 0; i < n && x < rowPixels; ++i) put(four ? ((i & 1) == 0 ? c >> 4 : c & 0x0F) : c);
            continue;
        }
        if (c == 0) {
            x = 0;
            ++y;
        } else if (c == 1) {
            break;
        } else if (c == 2) {
            if (at + 2 > size) break;
            // A jump right and down. The pixels passed over keep the 0 of the cleared buffer, and
            // a y beyond the last row ends the loop.
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            // A literal run of c pixels, 3 or more. RLE4 packs two in a byte, so 5 pixels take 3
            // bytes.
            long bytes = four ? (c + 1) / 2 : c;
            if (at + bytes > size) bytes = size - at;
            for (long i = 0; i < c; ++i) {
                long index = four ? i / 2 : i;
                if (index >= bytes) break;
                long value = four ? ((i & 1) == 0 ? data[at + index] >> 4 : data[at + index] & 0x0F) : data[at + index];
                if (x < rowPixels) put(value);
            }
            // Advances by the whole run even when the row cut it short, otherwise leftover pixels
            // would be read as codes.
            at += bytes;
        }
    }
}

// Reads in file order: file header, information header, palette, pixels. A failure can leave
// `info` or `expanded` allocated, so the caller must call FreeParsed after false too.
bool Parse(const void* data, long size, Parsed* parsed, char* errorText)
{
    if (errorText != nullptr) errorText[0] = 0;
    pGlob = static_cast<const uint8_t*>(data);
    gStart = pGlob;
    // Null data becomes an empty input, which fails at the first read with the header message.
    tailleGlob = data != nullptr ? size : 0;
    if (!ExtractBitmapFileHeader(&parsed->file) || parsed->file.bfType != 0x4D42) {
        Message(errorText, "BMP: Bad header.");
        return false;
    }
    BitmapInfoHeader header;
    if (!ExtractBitMapInfoHeader(&header)) {
        Message(errorText, "Can't extract bitMapInfo.");
        return false;
    }
    uint16_t count = uint16_t(header.biClrUsed & 0xFFFF);
    // A zero count at 8 bits or less means a full palette: 4 bits give 16 entries. Deeper pictures
    // then have none.
    if (count == 0 && header.biBitCount <= 8) count = uint16_t(1u << header.biBitCount);
    parsed->info = reinterpret_cast<BitmapInfo*>(
        NewPtrMemClear(uint32_t(sizeof(BitmapInfo) + 4u * count), FourCC('T', '1', '5', '9')));
    if (parsed->info == nullptr) {
        Message(errorText, "Can't extract bitMapInfo.");
        return false;
    }
    parsed->info->header = header;
    parsed->info->colourCount = count;
    for (uint16_t i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k) parsed->info->palette[i][k] = uint8_t(ReadLittle(1));
    if (gReadFailed) {
        Message(errorText, "Can't extract bitMapInfo.");
        return false;
    }
    // Pixels start where the file header says when that lies after the palette (bit-field masks
    // and gaps come before them in such files); otherwise right after the palette.
    long here = long(pGlob - gStart);
    // With a 256-colour palette `here` is 14 + 40 + 1024 = 1078. An offset of 0, or one inside the
    // palette or past the data, is ignored.
    if (parsed->file.bfOffBits > uint32_t(here) && long(parsed->file.bfOffBits) <= size)
        SkipBytes(long(parsed->file.bfOffBits) - here);

    long width = header.biWidth, rows = Rows(header);
    // The product is formed only once both sides are known to be within the limit, which keeps it
    // from overflowing.
    if (width <= 0 || rows <= 0 || width > kQDImageMaxSide || rows > kQDImageMaxSide ||
        width * rows > kQDImageMaxPixels) {
        Message(errorText, "BMP: Bad size %ld x %ld.", width, long(header.biHeight));
        return false;
    }
    long rowBytes = RowBytes(header);
    if (header.biCompression == 1 || header.biCompression == 2) {
        bool four = header.biCompression == 2;
        // Run-length pictures are 8 or 4 bits deep; another depth would size the expansion
        // from a row width the runs never fill (gigabytes from a few header bytes).
        if (header.biBitCount != (four ? 4 : 8)) {
            Message(errorText, "Can't draw a %d bits BMP to 24-bits", int(header.biBitCount));
            return false;
        }
        // Must be cleared: rows ended early and jumps leave pixels unwritten, and these then read
        // as palette index 0.
        parsed->expanded = reinterpret_cast<uint8_t*>(
            NewPtrMemClear(uint32_t(rows * rowBytes), four ? FourCC('T', '1', '6', '3') : FourCC('T', '1', '6', '2')));
        if (parsed->expanded == nullptr) {
            Message(errorText, four ? "Can't decompress RLE4 : not enough memory"
                                    : "Can't decompress RLE8 : not enough memory");
            return false;
        }
        ExpandRLE(pGlob, tailleGlob, parsed->expanded, rowBytes, rows, width, four);
        parsed->pixels = parsed->expanded;
        parsed->pixelBytes = rows * rowBytes;
    } else {
        parsed->pixels = pGlob;
        // All the bytes left, possibly more than the rows need; Convert checks only that there are
        // enough.
        parsed->pixelBytes = tailleGlob;
    }
    return true;
}

// A pixel stored blue, green, red, as 0x00RRGGBB.
uint32_t Bgr(const uint8_t* p) { return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]; }

// The pixels converted into a new 32-bit offscreen of the picture's size.
GWorldPtr Convert(const BitmapInfo* info, const uint8_t* pixels, long pixelBytes, char* errorText)
{
    const BitmapInfoHeader& header = info->header;
    int bits = header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        Message(errorText, "Can't draw a %d bits BMP to 24-bits", bits);
        return nullptr;
    }
    long width = header.biWidth, rows = Rows(header), rowBytes = RowBytes(header);
    // Checked again because TfrBMPToScreen can be called without Parse, and the sides are narrowed
    // to short below.
    if (width <= 0 || rows <= 0 || width > kQDImageMaxSide || rows > kQDImageMaxSide) {
        Message(errorText, "BMP: Bad size %ld x %ld.", width, long(header.biHeight));
        return nullptr;
    }
    // Every row must be there: the data come from documents.
    if (pixels == nullptr || pixelBytes < rows * rowBytes) {
        Message(errorText, "BMP: Truncated pixel data.");
        return nullptr;
    }
    GWorldPtr world = CreeOffscreen(short(width), short(rows), 24);
    if (world == nullptr) {
        Message(errorText, "Can't allocate color offscreen");
        return nullptr;
    }
    uint32_t* colours = nullptr;
    if (bits <= 8) {
        // Always 256 entries, whatever the palette's size, so the pixel loop can look up any 8-bit
        // index without a range test.
        colours = reinterpret_cast<uint32_t*>(NewPtrMem(256 * sizeof(uint32_t), FourCC('T', '1', '6', '1')));
        if (colours == nullptr) {
            Message(errorText, "Can't allocate the BMP colour list");
            QorbClosePortOffscreen(world);
            return nullptr;
        }
        // Indexes past the palette draw its last colour.
        int count = info->colourCount;
        for (int i = 0; i < 256; ++i) {
            // With 16 colours, index 200 takes entry 15; with no palette every index gives black.
            int k = count == 0 ? -1 : i < count ? i : count - 1;
            colours[i] = k < 0 ? 0 : (uint32_t(info->palette[k][2]) << 16) | (uint32_t(info->palette[k][1]) << 8) |
                                         info->palette[k][0];
        }
    }
    long targetRowBytes = 0;
    auto* base = reinterpret_cast<uint8_t*>(QorbGetInfoOffscreen(world, nullptr, &targetRowBytes, nullptr));
    bool bottomUp = header.biHeight > 0;
    for (long r = 0; r < rows; ++r) {
        const uint8_t* source = pixels + r * rowBytes;
        long line = bottomUp ? rows - 1 - r : r;
        auto* target = reinterpret_cast<uint32_t*>(base + line * targetRowBytes);
        for (long x = 0; x < width; ++x) {
            uint32_t rgb = 0;
            switch (bits) {
            // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
            case 1: rgb = colours[(source[x / 8] >> (7 - x % 8)) & 1]; break;
            case 4: rgb = colours[(x & 1) == 0 ? source[x / 2] >> 4 : source[x / 2] & 0x0F]; break;
            case 8: rgb = colours[source[x]]; break;
            case 24: rgb = Bgr(source + 3 * x); break;
            // 32-bit pixels; their fourth byte is ignored.
            default: rgb = Bgr(source + 4 * x); break;
            }
            // Keeps the top byte the offscreen already had and replaces only the colour.
            target[x] = (target[x] & 0xFF000000u) | rgb;
        }
    }
    LiberePtr(&colours);
    return world;
}
}  // namespace

// Read field by field because the file packs these into 14 bytes, while the structure may hold
// padding before bfSize.
Boolean ExtractBitmapFileHeader(BitmapFileHeader* out)
{
    gReadFailed = false;
    out->bfType = uint16_t(ReadLittle(2));
    out->bfSize = ReadLittle(4);
    out->bfReserved1 = uint16_t(ReadLittle(2));
    out->bfReserved2 = uint16_t(ReadLittle(2));
    out->bfOffBits = ReadLittle(4);
    return !gReadFailed;
}

// Continues where the reader stands, so the file header must have been extracted first.
Boolean ExtractBitMapInfoHeader(BitmapInfoHeader* out)
{
    gReadFailed = false;
    out->biSize = ReadLittle(4);
    out->biWidth = int32_t(ReadLittle(4));
    out->biHeight = int32_t(ReadLittle(4));
    out->biPlanes = uint16_t(ReadLittle(2));
    out->biBitCount = uint16_t(ReadLittle(2));
    out->biCompression = ReadLittle(4);
    out->biSizeImage = ReadLittle(4);
    out->biXPelsPerMeter = int32_t(ReadLittle(4));
    out->biYPelsPerMeter = int32_t(ReadLittle(4));
    out->biClrUsed = ReadLittle(4);
    out->biClrImportant = ReadLittle(4);
    // A shorter header (the old core form) would have its palette read as header fields.
    if (out->biSize < 40) gReadFailed = true;
    // Leaves the reader on the palette: a 124-byte header has 84 more bytes to pass.
    if (out->biSize > 40) SkipBytes(long(out->biSize) - 40);
    return !gReadFailed;
}

Boolean TfrBMPToScreen(const BitmapFileHeader*, const BitmapInfo* info, const uint8_t* pixels, long pixelBytes,
                       const Rect* destination, short colour, char* errorText, short)
{
    if (info == nullptr || destination == nullptr) return false;
    CGrafPtr port = nullptr;
    GetPort(&port);
    GWorldPtr world = Convert(info, pixels, pixelBytes, errorText);
    if (world == nullptr) return false;
    // Without a current port nothing is drawn, yet the result is still true.
    if (port != nullptr) {
        SetForeColor(colour);
        RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
        // CopyBits tints with the port's colours: black pixels take the foreground, and a white
        // background keeps white ones white.
        RGBBackColor(&white);
        Rect bounds;
        GetPortBounds(world, &bounds);
        CopyBits(GetPortBitMapForCopyBits(world), GetPortBitMapForCopyBits(port), &bounds, destination,
                 srcCopy + ditherCopy, nullptr);
        ForeColor(blackColor);
    }
    QorbClosePortOffscreen(world);
    return true;
}

Boolean DrawBMP(Handle handle, const Rect* destination, short colour, char* errorText, short dither)
{
    Parsed parsed;
    bool ok = handle != nullptr &&
              Parse(*handle, long(GetTailleHandle(handle)), &parsed, errorText);
    if (handle == nullptr) Message(errorText, "BMP: Bad header.");
    if (ok)
        ok = TfrBMPToScreen(&parsed.file, parsed.info, parsed.pixels, parsed.pixelBytes, destination, colour,
                            errorText, dither);
    FreeParsed(&parsed);
    return ok;
}

// The caller owns the offscreen, which holds its own pixels and no longer needs `data`.
GWorldPtr DecodeBMPToOffscreen(const void* data, long size, char* errorText)
{
    Parsed parsed;
    GWorldPtr world = nullptr;
    if (Parse(data, size, &parsed, errorText))
        world = Convert(parsed.info, parsed.pixels, parsed.pixelBytes, errorText);
    FreeParsed(&parsed);
    return world;
}
