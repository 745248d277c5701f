// The picture walker that writes adapted version-2 copies of embedded pictures.
#include "platform/images/picture_adaptation.h"

#include "platform/core/errors.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/palette.h"
#include "platform/core/upcalls.h"
#include "toolbox/memory_manager.h"

#include <cstring>

// Walks the source picture once from start to end and appends to a growing handle. AdaptePicture
// sets the shared reading state, writes a version-2 header, then hands each opcode to Opcode,
// which copies, rewrites or drops it. Bitmap data goes through ReadAndAddImage to ImageBody. The
// position, size and failure flag are file-wide, so one walk must end before another starts, and
// the source must stay in place meanwhile.
const uint8_t* pdatapict = nullptr;
long posDataPict = 0;

namespace {
// The end of the source: reads never pass it.
long gTailleSource = 0;
// Stays set once a bounds check fails; only AdaptePicture clears it, so callers may test it after
// several reads.
bool gReadFailed = false;

// Checks without moving the position. In a 100-byte source at position 98, a count of 2 passes and
// 3 fails; a negative count, as from a bad length, fails too.
bool Have(long count)
{
    if (count < 0 || posDataPict + count > gTailleSource) {
        gReadFailed = true;
        return false;
    }
    return true;
}

// Big-endian: bytes 01 02 give 258. A failed read also gives 0, so callers must test gReadFailed
// to tell it from a real zero.
uint32_t Read(int count)
{
    if (!Have(count)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | pdatapict[posDataPict++];
    return value;
}

// Neither moves the position nor sets gReadFailed. It gives 0 when fewer than two bytes remain,
// hence the Have(2) that follows it for size words.
uint32_t Peek16()
{
    if (posDataPict + 2 > gTailleSource) return 0;
    return (uint32_t(pdatapict[posDataPict]) << 8) | pdatapict[posDataPict + 1];
}

bool Append(Handle output, const void* bytes, uint32_t count)
{
    return count == 0 || PtrAndHandMem(bytes, output, count) == noErr;
}

bool Put16(Handle output, uint32_t value)
{
    uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    return Append(output, bytes, 2);
}

bool Put32(Handle output, uint32_t value)
{
    uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return Append(output, bytes, 4);
}

// Copies the next `count` source bytes unchanged.
bool Copy(Handle output, long count)
{
    if (!Have(count)) return false;
    bool ok = Append(output, pdatapict + posDataPict, uint32_t(count));
    posDataPict += count;
    return ok;
}

// On overrun the position stays put and only gReadFailed tells the caller.
void Skip(long count)
{
    if (Have(count)) posDataPict += count;
}

// Version-2 opcodes start at even offsets. The parity tested is the output's, since dropped and
// inserted data make it differ from the source: one data byte after an opcode at 40 ends at 43,
// and a zero brings it to 44.
bool Pad(Handle output)
{
    if (GetTailleHandle(output) & 1) {
        uint8_t zero = 0;
        return Append(output, &zero, 1);
    }
    return true;
}

bool ImageBody(Handle output, short mode)
{
    // Peeked, because this word is still to be copied as part of the record. Its top bit marks a
    // pixel map.
    uint32_t rowBytes = Peek16();
    long height = 0;
    if (rowBytes & 0x8000) {
        // The pixel map record without its base address, the table and reserved fields zeroed.
        if (!Have(46)) return false;
        // Bottom minus top of the bounds, which follow the row bytes as top, left, bottom, right.
        height = long(int16_t((pdatapict[posDataPict + 6] << 8) | pdatapict[posDataPict + 7])) -
                 long(int16_t((pdatapict[posDataPict + 2] << 8) | pdatapict[posDataPict + 3]));
        if (!Copy(output, 38)) return false;
        Skip(8);
        if (!Put32(output, 0) || !Put32(output, 0)) return false;
        if (!Copy(output, 6)) return false;  // seed and flags
        // The stored size is the last index, not the count: 255 means 256 entries of 8 bytes, 2048
        // in all.
        uint32_t size = Read(2);
        if (gReadFailed || !Put16(output, size)) return false;
        if (!Copy(output, long(size + 1) * 8)) return false;
    } else {
        if (!Have(10)) return false;
        height = long(int16_t((pdatapict[posDataPict + 6] << 8) | pdatapict[posDataPict + 7])) -
                 long(int16_t((pdatapict[posDataPict + 2] << 8) | pdatapict[posDataPict + 3]));
        if (!Copy(output, 10)) return false;
    }
    if (!Copy(output, 16)) return false;  // source and destination rectangles
    Skip(2);
    if (gReadFailed || !Put16(output, uint16_t(mode))) return false;
    long r = rowBytes & 0x7FFF;
    if (height < 0) return false;
    // Rows under 8 bytes are stored unpacked with no counts: 4 bytes by 10 rows is 40 bytes.
    if (r < 8) return Copy(output, r * height);
    for (long row = 0; row < height; ++row) {
        // Each packed row starts with its packed length, one byte wide up to 250 row bytes and two
        // beyond. The row is copied still packed, so the count must be written back at the same
        // width.
        long count = r <= 250 ? long(Read(1)) : long(Read(2));
        if (gReadFailed) return false;
        if (r <= 250) {
            uint8_t byte = uint8_t(count);
            if (!Append(output, &byte, 1)) return false;
        } else if (!Put16(output, uint32_t(count))) {
            return false;
        }
        if (!Copy(output, count)) return false;
    }
    return true;
}

// kWalkFailed is also the loop's starting value: when Opcode returns true and leaves it, the walk
// simply continues.
enum Walk { kWalkEnd, kWalkDirect, kWalkFailed };

// The data of one opcode. False when the copy cannot go on.
bool Opcode(Handle output, uint32_t op, bool imposed, short mode, Walk* stop, bool* reported)
{
    // The opcode word is written only through here, so a case that just skips its data leaves no
    // trace in the copy.
    auto opcode = [&] { return Pad(output) && Put16(output, op); };
    auto copying = [&](long n) { return opcode() && Copy(output, n); };
    if (op == 0x00 || op == 0x1E || (op >= 0x38 && op <= 0x3C) || (op >= 0x48 && op <= 0x4C) ||
        (op >= 0x58 && op <= 0x5C) || (op >= 0x8D && op <= 0x8F) || op == 0xB0 || op == 0xCF)
        return opcode();
    if (op == 0x01 || (op >= 0x70 && op <= 0x74) || (op >= 0x80 && op <= 0x84)) {
        // This size counts its own two bytes, so a size of 10 copies 10 bytes from the size word
        // on; below 2 is impossible.
        long size = long(Peek16());
        if (!Have(2) || size < 2) return false;
        return copying(size);
    }
    switch (op) {
    case 0x02: case 0x09: case 0x0A: return copying(8);
    case 0x03: {
        int16_t font = int16_t(Read(2));
        if (gReadFailed) return false;
        if (gPlatformUpcalls.isFonteQuintaraScreen != nullptr && gPlatformUpcalls.isFonteQuintaraScreen(font))
            font = quintaraPrint;
        return opcode() && Put16(output, uint16_t(font));
    }
    case 0x04: return copying(1);
    case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: case 0x23: case 0xA0: return copying(2);
    case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x21: return copying(4);
    case 0x0E: case 0x0F: Skip(4); return !gReadFailed;
    case 0x11: return copying(1);
    // With an imposed colour both are dropped, or they would override the one AdaptePicture wrote
    // ahead of the walk.
    case 0x1A: case 0x1B:
        if (imposed) {
            Skip(6);
            return !gReadFailed;
        }
        return copying(6);
    case 0x1F: Skip(6); return !gReadFailed;
    case 0x22: return copying(6);
    // The text length byte is looked up after the first copy has moved the position; 1 more is
    // copied for that byte itself.
    case 0x28: return copying(4) && Have(1) && Copy(output, 1 + pdatapict[posDataPict]);
    case 0x29: case 0x2A: return copying(1) && Have(1) && Copy(output, 1 + pdatapict[posDataPict]);
    case 0x2B: return copying(2) && Have(1) && Copy(output, 1 + pdatapict[posDataPict]);
    case 0x90: case 0x98: return opcode() && ReadAndAddImage(output, mode);
    // Only the opcode word is written here; AdaptePicture copies the data after the walk stops.
    case 0x9A: case 0x9B: *stop = kWalkDirect; return opcode();
    case 0xA1: {
        if (!Have(4)) return false;
        long length = long((uint32_t(pdatapict[posDataPict + 2]) << 8) | pdatapict[posDataPict + 3]);
        return copying(4 + length);
    }
    case 0xFF: *stop = kWalkEnd; return opcode();
    default: break;
    }
    if (op == 0x10 || op == 0x20 || (op >= 0x30 && op <= 0x34) ||
        (op >= 0x40 && op <= 0x44) || (op >= 0x50 && op <= 0x54))
        return copying(8);
    if (op >= 0x60 && op <= 0x64) return copying(12);
    if (op >= 0x68 && op <= 0x6F) return copying(4);
    if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
        (op >= 0x9C && op <= 0x9F) || op == 0xA2 || op == 0xAF) {
        // Unlike the region sizes above, this length leaves out its own two bytes, hence the 2
        // added.
        long length = long(Peek16());
        if (!Have(2)) return false;
        return copying(2 + length);
    }
    if (op == 0xD0 || op == 0xFE || (op >= 0x8100 && op <= 0xFFFE)) {
        if (!Have(4)) return false;
        long length = long((uint32_t(pdatapict[posDataPict]) << 24) | (uint32_t(pdatapict[posDataPict + 1]) << 16) |
                           (uint32_t(pdatapict[posDataPict + 2]) << 8) | pdatapict[posDataPict + 3]);
        // Can be negative only where long has 32 bits; elsewhere Have rejects an oversized length.
        if (length < 0) return false;
        return copying(4 + length);
    }
    // Reserved opcodes whose published sizes are fixed are dropped from the copy.
    long reserved = -1;
    if (op == 0x17 || op == 0x18 || op == 0x19 || op == 0x1C || (op >= 0x3D && op <= 0x3F) ||
        (op >= 0x4D && op <= 0x4F) || (op >= 0x5D && op <= 0x5F) || (op >= 0x7D && op <= 0x7F) ||
        (op >= 0xB1 && op <= 0xCE) || (op >= 0x8000 && op <= 0x80FF))
        reserved = 0;
    else if (op == 0x1D)
        reserved = 6;
    else if ((op >= 0x35 && op <= 0x37) || (op >= 0x45 && op <= 0x47) || (op >= 0x55 && op <= 0x57))
        reserved = 8;
    else if (op >= 0x65 && op <= 0x67)
        reserved = 12;
    else if (op >= 0x0100 && op <= 0x7FFF)
        reserved = long(op >> 8) * 2;
    // Zero still means a known opcode, one without data; only -1 falls through. Opcode 0x0300
    // gives 3 * 2 = 6 bytes.
    if (reserved >= 0) {
        Skip(reserved);
        return !gReadFailed;
    }
    if ((op >= 0x75 && op <= 0x77) || (op >= 0x85 && op <= 0x87)) {
        long size = long(Peek16());
        if (!Have(2) || size < 2) return false;
        Skip(size);
        return !gReadFailed;
    }
    if ((op >= 0xA3 && op <= 0xAE) || (op >= 0xD1 && op <= 0xFD)) {
        bool wide = op >= 0xD1;
        if (!Have(wide ? 4 : 2)) return false;
        long length = long(Read(wide ? 4 : 2));
        Skip(length);
        return !gReadFailed;
    }
    // What follows an opcode the walk does not know cannot be found: the copy stops there rather
    // than read its data as opcodes.
    if (!*reported) Collapse("PICT 2: Opcode $%04x inconnu", unsigned(op));
    *reported = true;
    return false;
}
}  // namespace

// Needs the reading state AdaptePicture sets up. On failure the bytes already appended stay in the
// output, so the caller must discard it.
Boolean ReadAndAddImage(Handle output, short mode)
{
    if (output == nullptr) return false;
    if (ImageBody(output, mode) && !gReadFailed) return true;
    Collapse("Can't convert PICT for Hires printing because an error occured");
    return false;
}

Handle AdaptePicture(PicHandle picture, short mode, short colour)
{
    if (picture == nullptr || *picture == nullptr) return nullptr;
    pdatapict = reinterpret_cast<const uint8_t*>(*picture);
    posDataPict = 0;
    gTailleSource = long(GetHandleSize(reinterpret_cast<SysHandle>(picture)));
    gReadFailed = false;
    Handle output = NewHandleMemClear(0, FourCC('T', '0', '5', '5'));
    if (output == nullptr) return nullptr;
    // The size word, rewritten at the end, and the 8-byte frame.
    bool ok = Copy(output, 10);
    bool version1 = true, variant = false;
    // Peeked so that a version-1 picture is left at position 10; its two version bytes are passed
    // over below.
    if (ok && Peek16() == 0x0011) {
        version1 = false;
        posDataPict += 2;
        uint32_t version = Read(2);
        if (version != 0x02FF && version != 0xCAFE) {
            Collapse("PICT 2: Bad version");
            LibereHandle(&output);
            return nullptr;
        }
        variant = version == 0xCAFE;
        // Both version words come out as 0x02FF. The 26 bytes are the header opcode and its 24
        // bytes of data.
        ok = Put16(output, 0x0011) && Put16(output, 0x02FF) && Copy(output, 26);
    } else if (ok) {
        // A version-1 picture: opened as version 2 with a 72-dpi extended header and its frame as
        // the source rectangle.
        const uint8_t* frame = pdatapict + 2;
        ok = Put16(output, 0x0011) && Put16(output, 0x02FF) && Put16(output, 0x0C00) && Put16(output, 0xFFFE) &&
             Put16(output, 0) && Put32(output, 0x00480000) && Put32(output, 0x00480000) && Append(output, frame, 8) &&
             Put32(output, 0);
        posDataPict = 12;
        if (posDataPict > gTailleSource) ok = false;
    }
    // No padding is needed: either branch above leaves the output at 40 bytes.
    if (ok && colour != 0) {
        RGBColor rgb;
        CvtIndexEnRGB(colour, &rgb);
        ok = Put16(output, 0x001A) && Put16(output, rgb.red) && Put16(output, rgb.green) && Put16(output, rgb.blue);
    }
    Walk stop = kWalkFailed;
    bool reported = false;
    while (ok) {
        // Skips the source's own alignment byte, as Pad adds a fresh one to the output. Version-1
        // opcodes are single bytes without alignment.
        if (!version1 && (posDataPict & 1)) ++posDataPict;
        uint32_t op = version1 ? Read(1) : Read(2);
        // Running out of data before an end opcode fails the whole copy.
        if (gReadFailed) {
            ok = false;
            break;
        }
        Walk walk = kWalkFailed;
        ok = Opcode(output, op, colour != 0, mode, &walk, &reported) && !gReadFailed;
        if (ok && walk != kWalkFailed) {
            stop = walk;
            break;
        }
    }
    // Source and output both stand at an even offset just after the opcode, so the alignment of
    // the remaining opcodes still holds.
    if (ok && stop == kWalkDirect) {
        // Direct-colour pixmaps are not adapted: a version-2 picture keeps the rest as it is.
        if (version1 || variant) ok = false;
        else ok = Copy(output, gTailleSource - posDataPict);
    }
    if (!ok) {
        LibereHandle(&output);
        return nullptr;
    }
    // The size word keeps only the low 16 bits: 70000 bytes is stored as 4464.
    uint32_t size = GetTailleHandle(output);
    (*output)[0] = char(size >> 8);
    (*output)[1] = char(size);
    return output;
}
