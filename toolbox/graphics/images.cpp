// The graphics importers and exporters (PNG, JPEG, GIF, TIFF, BMP out) over the Debian codec
// libraries, and the colour icons read from 'cicn' resources.
#include "toolbox/graphics/images.h"

#include "toolbox/graphics/copybits.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/resources.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

namespace {
// ---- Pixel maps ----

struct MapAccess {
    // A borrowed view of a pixel map's memory: it owns nothing, and is usable only while the
    // pixels stay where they are.
    uint8_t* base = nullptr;
    long rowBytes = 0;
    int width = 0;
    int height = 0;
    // The offset is counted in bytes before the cast, because rowBytes may be larger than width *
    // 4.
    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(base + long(y) * rowBytes); }
};

// The gate that the decoders and encoders rely on: they index 32-bit pixels through the result
// without testing the depth or the base address again.
bool Access(PixMapHandle pm, MapAccess* access)
{
    if (pm == nullptr || *pm == nullptr) return false;
    const PixMap& map = **pm;
    if (map.baseAddr == nullptr || map.pixelSize != 32) return false;
    access->base = reinterpret_cast<uint8_t*>(map.baseAddr);
    // The field also carries flag bits, which would make the row stride wrong if they were left
    // in.
    access->rowBytes = map.rowBytes & kRowBytesMask;
    access->width = map.bounds.right - map.bounds.left;
    access->height = map.bounds.bottom - map.bounds.top;
    return access->width > 0 && access->height > 0;
}

// The sides are tested before the product, so the multiplication only happens on values already
// within kQDImageMaxSide. The size readers narrow to short right after this test and so depend on
// that limit fitting a short.
bool SizeAllowed(long width, long height)
{
    return width > 0 && height > 0 && width <= kQDImageMaxSide && height <= kQDImageMaxSide &&
           width * height <= kQDImageMaxPixels;
}

// The pixel layout used throughout: alpha in the top byte, then red, green and blue. The arguments
// must already be within 0..255, since a larger one would spill into its neighbour.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// ---- PNG ----

OSErr PngSize(const void* data, size_t size, short* width, short* height)
{
    png_image image;
    // libpng's simplified interface requires a zeroed structure with its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return kQDImageDataErr;
    // Only the header has been read here; png_image_free releases the reader without decoding any
    // pixels.
    long w = long(image.width), h = long(image.height);
    png_image_free(&image);
    if (!SizeAllowed(w, h)) return kQDImageDataErr;
    *width = short(w);
    *height = short(h);
    return noErr;
}

OSErr PngDecode(const void* data, size_t size, const MapAccess& map)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return kQDImageDataErr;
    // Checked before the buffer is allocated, so a header that claims a huge picture costs no
    // memory.
    if (!SizeAllowed(long(image.width), long(image.height))) {
        png_image_free(&image);
        return kQDImageDataErr;
    }
    // Has the library convert palette, grey and 16-bit pictures to four 8-bit channels. It must be
    // set before PNG_IMAGE_SIZE, which derives the buffer size from it: a 2 x 3 picture needs 2 *
    // 3 * 4 = 24 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
        png_image_free(&image);
        return kQDImageDataErr;
    }
    int w = int(image.width), h = int(image.height);
    // Copies the part common to picture and map: a larger picture is cropped, and map pixels
    // beyond a smaller one keep their contents.
    for (int y = 0; y < h && y < map.height; ++y) {
        const uint8_t* source = buffer.data() + size_t(y) * size_t(w) * 4;
        uint32_t* target = map.row(y);
        for (int x = 0; x < w && x < map.width; ++x, source += 4)
            target[x] = Argb(source[3], source[0], source[1], source[2]);
    }
    return noErr;
}

void PngWrite(png_structp png, png_bytep bytes, png_size_t length)
{
    auto* out = static_cast<FILE*>(png_get_io_ptr(png));
    // png_error does not return; it jumps back to the setjmp in PngWriteRows, which frees the
    // library's structures and reports ioErr.
    if (std::fwrite(bytes, 1, length, out) != length) png_error(png, "write failed");
}

// Flushing is left to the owner of the stream.
void PngFlush(png_structp) {}

// The encoding itself, kept free of objects with destructors between the jump point and the
// library's calls, which a jump back would skip.
OSErr PngWriteRows(png_bytep* rows, int width, int height, FILE* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return ioErr;
    png_infop info = png_create_info_struct(png);
    // One clean-up serves both a failed allocation and every later library error, which arrives
    // here as a second return from setjmp. The jump point must be set before any call that can
    // fail through png_error.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return ioErr;
    }
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Unfiltered rows at a low zlib level: several times faster than the adaptive filters at
    // level 6 on drawn pictures, for a somewhat larger file.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    png_set_rows(png, info, rows);
    // Writes the header, the rows set above and the end of the file in one call, so the row
    // pointers and the pixels behind them must stay valid until it returns.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return noErr;
}

// Spreads the packed pixels into the byte order red, green, blue, alpha that PNG expects:
// 0x80FF0000 becomes FF 00 00 80. Both vectors live here, outside the function that may be jumped
// through, so they are released on success and failure alike.
OSErr PngEncode(const MapAccess& map, FILE* out)
{
    std::vector<uint8_t> rgba(size_t(map.width) * size_t(map.height) * 4);
    for (int y = 0; y < map.height; ++y) {
        const uint32_t* row = map.row(y);
        uint8_t* target = rgba.data() + size_t(y) * size_t(map.width) * 4;
        for (int x = 0; x < map.width; ++x, target += 4) {
            target[0] = uint8_t(row[x] >> 16);
            target[1] = uint8_t(row[x] >> 8);
            target[2] = uint8_t(row[x]);
            target[3] = uint8_t(row[x] >> 24);
        }
    }
    std::vector<png_bytep> rows(size_t(map.height));
    for (int y = 0; y < map.height; ++y) rows[size_t(y)] = rgba.data() + size_t(y) * size_t(map.width) * 4;
    return PngWriteRows(rows.data(), map.width, map.height, out);
}

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: the library only knows a pointer to this part, and the callbacks
    // cast it back to the whole structure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool damaged;  // the library warned about the data (a truncated or corrupt stream)
};

// Replaces the library's default error exit, which would end the process. It must not return, so
// it jumps to the setjmp of the running JpegRead or JpegWrite.
void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings (level -1) say the data are damaged: the library would go on with made-up pixels.
void JpegQuiet(j_common_ptr info, int level)
{
    // Messages of other levels are only traces and are dropped, so nothing is printed.
    if (level < 0) reinterpret_cast<JpegError*>(info->err)->damaged = true;
}

// Reads the header, and the pixels when `map` is given. Kept free of objects with destructors
// between setjmp and the calls that may jump back to it.
OSErr JpegRead(const void* data, size_t size, short* width, short* height, const MapAccess* map, uint8_t* row,
               size_t rowSize)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    error.damaged = false;
    // Set before the decompressor is created, since creating it can already fail through JpegFail.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return kQDImageDataErr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    // The limits are tested before decompression starts, which is when the library allocates its
    // working buffers for the picture.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !SizeAllowed(long(info.image_width), long(info.image_height))) {
        jpeg_destroy_decompress(&info);
        return kQDImageDataErr;
    }
    *width = short(info.image_width);
    *height = short(info.image_height);
    if (map != nullptr) {
        // Asks for three bytes per pixel in the order red, green, blue. It has to come after the
        // header is read, which sets a default, and before decompression starts.
        info.out_color_space = JCS_EXT_RGB;
        jpeg_start_decompress(&info);
        // The caller sized the row from an earlier pass over the same data; this keeps the library
        // from writing past it if the two widths ever differ.
        if (size_t(info.output_width) * 3 > rowSize) {
            jpeg_destroy_decompress(&info);
            return kQDImageDataErr;
        }
        while (info.output_scanline < info.output_height) {
            // Taken before the read, which advances output_scanline.
            int y = int(info.output_scanline);
            JSAMPROW rows[1] = {row};
            if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
            // Rows below the map are still read and thrown away, because jpeg_finish_decompress
            // treats unread rows as an error.
            if (y >= map->height) continue;
            uint32_t* target = map->row(y);
            for (int x = 0; x < int(info.output_width) && x < map->width; ++x)
                target[x] = Argb(255, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    // A truncated stream can run through to the end with only warnings, so the flag is examined
    // last. By then the map may already hold pixels of the damaged picture.
    if (error.damaged) return kQDImageDataErr;
    return noErr;
}

// Goes through the header twice: the first pass only yields the width, so that the row buffer can
// be allocated here, outside the function that uses setjmp. A 100 pixel wide picture gets 300
// bytes.
OSErr JpegDecode(const void* data, size_t size, const MapAccess& map)
{
    short width = 0, height = 0;
    OSErr err = JpegRead(data, size, &width, &height, nullptr, nullptr, 0);
    if (err != noErr) return err;
    std::vector<uint8_t> row(size_t(width) * 3);
    return JpegRead(data, size, &width, &height, &map, row.data(), row.size());
}

// The caller owns `row`, which must hold map.width * 3 bytes; allocating it here would put a
// destructor in the path of a jump. JPEG has no alpha, so that byte of each pixel is dropped.
OSErr JpegWrite(const MapAccess& map, int quality, FILE* out, uint8_t* row)
{
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    error.damaged = false;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return ioErr;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = JDIMENSION(map.width);
    info.image_height = JDIMENSION(map.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, which must therefore be set first. It also resets
    // quality and sampling, so both are changed only afterwards.
    jpeg_set_defaults(&info);
    // Pins the quality to 0..100; TRUE keeps the quantization tables within what a baseline
    // decoder can read.
    jpeg_set_quality(&info, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
    // Full-resolution colour: score images are small drawings with sharp coloured edges.
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < map.height; ++y) {
        const uint32_t* source = map.row(y);
        for (int x = 0; x < map.width; ++x) {
            row[3 * x] = uint8_t(source[x] >> 16);
            row[3 * x + 1] = uint8_t(source[x] >> 8);
            row[3 * x + 2] = uint8_t(source[x]);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Catches a write failure that the stream recorded.
    return std::ferror(out) ? ioErr : noErr;
}

// ---- GIF ----

struct MemoryReader {
    // The cursor over the caller's bytes that GifRead advances. It is neither copied nor owned, so
    // it must outlive the GifFileType opened on it.
    const uint8_t* data;
    size_t size;
    size_t position;
};

int GifRead(GifFileType* gif, GifByteType* bytes, int count)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (count < 0) return 0;
    // position never passes size, so the subtraction cannot wrap. At the end of the data the count
    // comes out short, which the library takes as a read error.
    size_t n = std::min(size_t(count), reader->size - reader->position);
    std::memcpy(bytes, reader->data + reader->position, n);
    reader->position += n;
    return int(n);
}

// The error code is dropped because callers only need to know that opening failed.
GifFileType* GifOpen(MemoryReader* reader)
{
    int error = 0;
    return DGifOpen(reader, GifRead, &error);
}

OSErr GifSize(const void* data, size_t size, short* width, short* height)
{
    MemoryReader reader = {static_cast<const uint8_t*>(data), size, 0};
    GifFileType* gif = GifOpen(&reader);
    if (gif == nullptr) return kQDImageDataErr;
    // The size of the canvas, not of the first frame, which may be smaller and lie anywhere on it.
    // GifDecode places its pixels on the same canvas.
    long w = gif->SWidth, h = gif->SHeight;
    int error = 0;
    DGifCloseFile(gif, &error);
    if (!SizeAllowed(w, h)) return kQDImageDataErr;
    *width = short(w);
    *height = short(h);
    return noErr;
}

// Reads the records up to the first image, one line at a time, so that no image size read from the
// file is allocated before it has been checked.
OSErr GifDecode(const void* data, size_t size, const MapAccess& map)
{
    MemoryReader reader = {static_cast<const uint8_t*>(data), size, 0};
    GifFileType* gif = GifOpen(&reader);
    if (gif == nullptr) return kQDImageDataErr;
    int error = 0;
    int width = gif->SWidth, height = gif->SHeight;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    // Failure is the starting assumption, so each break below only has to leave the loop, and the
    // file is closed in one place.
    OSErr result = kQDImageDataErr;
    bool done = !SizeAllowed(width, height);
    while (!done) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
            // The first byte of a block is its length, and the data follow it. The transparent
            // index found here applies to the image that comes later, so it is kept outside the
            // loop.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparentIndex = control.TransparentColor;
            }
            // The remaining sub-blocks have to be consumed up to the null that ends the extension,
            // or the next record type would be read from the middle of it.
            bool ok = true;
            while (block != nullptr && ok) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
            if (!ok) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) break;  // the end, or no image at all
        if (DGifGetImageDesc(gif) != GIF_OK) break;
        const GifImageDesc& desc = gif->Image;
        // A frame's own colour table takes precedence over the one shared by the whole file; with
        // neither, the indices have no meaning and decoding fails.
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (colours == nullptr || colours->ColorCount < 1 || desc.Width <= 0 || desc.Height <= 0 ||
            desc.Width > kQDImageMaxSide || desc.Height > kQDImageMaxSide)
            break;
        // The canvas is transparent where the first frame does not cover it.
        for (int y = 0; y < height && y < map.height; ++y)
            for (int x = 0; x < width && x < map.width; ++x) map.row(y)[x] = 0;
        // Sized by the frame and not the canvas, because the library always delivers whole frame
        // rows, including parts that fall outside the canvas.
        std::vector<GifPixelType> line(size_t(desc.Width));
        bool ok = true;
        // Interlaced rows arrive in four passes. For a frame of 8 rows they are 0, then 4, then 2
        // and 6, then 1, 3, 5 and 7.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes && ok; ++pass) {
            int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
            for (int y = start; y < desc.Height && ok; y += step) {
                ok = DGifGetLine(gif, line.data(), desc.Width) == GIF_OK;
                int row = desc.Top + y;
                // A row outside the canvas or the map is skipped only after it has been read,
                // since the compressed data can only be read in sequence.
                if (!ok || row < 0 || row >= height || row >= map.height) continue;
                uint32_t* target = map.row(row);
                for (int x = 0; x < desc.Width; ++x) {
                    int column = desc.Left + x;
                    if (column < 0 || column >= width || column >= map.width) continue;
                    int index = line[size_t(x)];
                    if (index == transparentIndex) {
                        target[column] = 0;
                        continue;
                    }
                    // An index beyond the table would read outside it, so it takes the last
                    // colour.
                    if (index >= colours->ColorCount) index = colours->ColorCount - 1;
                    const GifColorType& c = colours->Colors[index];
                    target[column] = Argb(255, c.Red, c.Green, c.Blue);
                }
            }
        }
        // A line that failed to decode leaves the result at the error, though earlier rows are
        // already in the map.
        if (ok) result = noErr;
        done = true;
    }
    DGifCloseFile(gif, &error);
    return result;
}

// A short count tells the library that the write failed.
int GifWrite(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<FILE*>(gif->UserData);
    return int(std::fwrite(bytes, 1, size_t(count), out));
}

OSErr GifEncode(const MapAccess& map, FILE* out)
{
    // The palette: the image's own colours when there are few enough, else a 6 x 7 x 6 cube.
    // Index 0 is kept for transparency when the image has any.
    bool transparency = false;
    std::map<uint32_t, int> exact;
    bool fits = true;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            uint32_t p = map.row(y)[x];
            // GIF pixels are either fully there or fully clear, so alpha is split at the middle:
            // 127 becomes transparent, 128 opaque. Colours of transparent pixels do not count
            // toward the palette.
            if ((p >> 24) < 128) {
                transparency = true;
                continue;
            }
            // Up to 255 different colours are kept, which with the transparent entry fills the 256
            // a GIF can have. The 256th one switches to the cube, and collecting stops.
            if (fits && exact.emplace(p & 0xFFFFFF, 0).second && exact.size() > 255) fits = false;
        }
    std::vector<GifColorType> palette;
    if (transparency) palette.push_back({0, 0, 0});
    if (fits) {
        for (auto& entry : exact) {
            // The map was filled with zeros; now each colour gets the palette index it is about to
            // occupy, which already allows for the transparent entry.
            entry.second = int(palette.size());
            uint32_t rgb = entry.first;
            palette.push_back({GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)});
        }
    } else {
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back({GifByteType(r * 51), GifByteType(g * 255 / 6), GifByteType(b * 51)});
    }
    int base = transparency ? 1 : 0;
    // A GIF colour table has a power of two of entries, so the palette is padded with black: 5
    // colours give 8, and the cube's 252 give 256.
    int count = 2;
    while (count < int(palette.size())) count *= 2;
    palette.resize(size_t(count), GifColorType{0, 0, 0});
    std::vector<GifByteType> pixels(size_t(map.width) * size_t(map.height));
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            uint32_t p = map.row(y)[x];
            GifByteType index = 0;
            if ((p >> 24) >= 128) {
                // The exact table holds every opaque colour when `fits` is true, so the lookup
                // never inserts one.
                if (fits) {
                    index = GifByteType(exact[p & 0xFFFFFF]);
                } else {
                    // Rounds each channel to the nearest level of the cube. Red 128 gives (128 +
                    // 25) / 51 = 3, and green 128 gives (768 + 127) / 255 = 3.
                    int r = int(((p >> 16) & 0xFF) + 25) / 51, g = int(((p >> 8) & 0xFF) * 6 + 127) / 255,
                        b = int((p & 0xFF) + 25) / 51;
                    // Must follow the nesting order in which the cube was built, red outermost and
                    // blue innermost. Levels 3, 3, 0 give (3 * 7 + 3) * 6 + 0 = 144, or 145 after
                    // a transparent entry.
                    index = GifByteType(base + (r * 7 + g) * 6 + b);
                }
            }
            pixels[size_t(y) * size_t(map.width) + size_t(x)] = index;
        }
    int error = 0;
    GifFileType* gif = EGifOpen(out, GifWrite, &error);
    if (gif == nullptr) return ioErr;
    ColorMapObject* colourMap = GifMakeMapObject(count, palette.data());
    bool ok = colourMap != nullptr;
    if (ok) {
        // The graphics control extension belongs to GIF89a. The version goes out with the screen
        // descriptor, so it has to be chosen before that call.
        EGifSetGifVersion(gif, true);
        ok = EGifPutScreenDesc(gif, map.width, map.height, 8, 0, colourMap) == GIF_OK;
    }
    if (ok && transparency) {
        // The last field names palette index 0 as transparent. The extension must be written
        // before the image it applies to.
        GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, 0};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    }
    if (ok) ok = EGifPutImageDesc(gif, 0, 0, map.width, map.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < map.height; ++y)
        ok = EGifPutLine(gif, pixels.data() + size_t(y) * size_t(map.width), map.width) == GIF_OK;
    // Called even after a failure, since it also frees the encoder; on success it writes the
    // trailer, so its own result counts as well.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    GifFreeMapObject(colourMap);
    return ok && !std::ferror(out) ? noErr : ioErr;
}

// ---- TIFF ----

struct TiffMemory {
    const uint8_t* data;
    toff_t size;
    toff_t position;
};

tsize_t TiffRead(thandle_t handle, tdata_t buffer, tsize_t count)
{
    auto* memory = static_cast<TiffMemory*>(handle);
    // A seek may have left the position past the end, in which case the subtraction below would
    // wrap.
    if (count <= 0 || memory->position >= memory->size) return 0;
    toff_t n = std::min(toff_t(count), memory->size - memory->position);
    std::memcpy(buffer, memory->data + memory->position, size_t(n));
    memory->position += n;
    return tsize_t(n);
}

// The file is opened for reading only, but the library wants a write callback all the same.
tsize_t TiffNoWrite(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* memory = static_cast<TiffMemory*>(handle);
    toff_t base = whence == SEEK_CUR ? memory->position : whence == SEEK_END ? memory->size : 0;
    // toff_t is unsigned, and a backward step still works because the sum wraps around to the
    // right position. Positions past the end are accepted here and handled by TiffRead.
    memory->position = base + offset;
    return memory->position;
}

int TiffClose(thandle_t) { return 0; }
// Shares its name with the function that measures a picture; the callback type expected by
// TIFFClientOpen selects this one.
toff_t TiffSize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->size; }
// Zero says that the data cannot be mapped, so the library goes through TiffRead.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* TiffOpen(TiffMemory* memory)
{
    // The library's messages would go to the terminal; a failure is reported by its result.
    TIFFSetErrorHandler(nullptr);
    // Both handlers are global to the library and stay silenced after this call.
    TIFFSetWarningHandler(nullptr);
    return TIFFClientOpen("image", "rm", memory, TiffRead, TiffNoWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                          TiffUnmap);
}

OSErr TiffSize(const void* data, size_t size, short* width, short* height)
{
    TiffMemory memory = {static_cast<const uint8_t*>(data), toff_t(size), 0};
    TIFF* tiff = TiffOpen(&memory);
    if (tiff == nullptr) return kQDImageDataErr;
    // A missing tag leaves its variable at zero, which SizeAllowed then rejects.
    uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tiff);
    if (!SizeAllowed(long(w), long(h))) return kQDImageDataErr;
    *width = short(w);
    *height = short(h);
    return noErr;
}

OSErr TiffDecode(const void* data, size_t size, const MapAccess& map)
{
    TiffMemory memory = {static_cast<const uint8_t*>(data), toff_t(size), 0};
    TIFF* tiff = TiffOpen(&memory);
    if (tiff == nullptr) return kQDImageDataErr;
    uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    if (!SizeAllowed(long(w), long(h))) {
        TIFFClose(tiff);
        return kQDImageDataErr;
    }
    std::vector<uint32_t> raster(size_t(w) * size_t(h));
    // The library converts whatever layout the file uses to packed RGBA. The plain variant would
    // put the bottom row first, so the top left origin is requested to match the map.
    int ok = TIFFReadRGBAImageOriented(tiff, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    if (!ok) return kQDImageDataErr;
    for (int y = 0; y < int(h) && y < map.height; ++y) {
        uint32_t* target = map.row(y);
        const uint32_t* source = raster.data() + size_t(y) * w;
        for (int x = 0; x < int(w) && x < map.width; ++x) {
            uint32_t p = source[x];
            uint32_t a = TIFFGetA(p);
            uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
            // The library hands associated (premultiplied) colour; the map keeps straight colour.
            if (a != 0 && a != 255) {
                // Undoes the multiplication by alpha: at alpha 128 a stored 64 becomes 64 * 255 /
                // 128 = 127. The limit of 255 catches a colour stored larger than its alpha, and
                // alpha 0 is left out to avoid dividing by zero.
                r = std::min<uint32_t>(255, r * 255 / a);
                g = std::min<uint32_t>(255, g * 255 / a);
                b = std::min<uint32_t>(255, b * 255 / a);
            }
            target[x] = Argb(a, r, g, b);
        }
    }
    return noErr;
}

OSErr TiffEncode(const MapAccess& map, FILE* out)
{
    // Anything still buffered in the stream has to reach the file before the library writes
    // through the descriptor.
    std::fflush(out);
    // TIFFClose closes the descriptor it was given, so it gets a duplicate and the caller's stream
    // stays open.
    int fd = dup(fileno(out));
    if (fd < 0) return ioErr;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFFdOpen(fd, "image", "w");
    if (tiff == nullptr) {
        close(fd);
        return ioErr;
    }
    // Declares the fourth channel as straight alpha, which is how the map keeps its colours;
    // readers would otherwise have to guess its meaning.
    uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(map.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(map.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The default strip size is computed from the length of a row, so width, samples and bits must
    // have been set before this.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<uint8_t> row(size_t(map.width) * 4);
    bool ok = true;
    for (int y = 0; ok && y < map.height; ++y) {
        const uint32_t* source = map.row(y);
        for (int x = 0; x < map.width; ++x) {
            row[4 * size_t(x)] = uint8_t(source[x] >> 16);
            row[4 * size_t(x) + 1] = uint8_t(source[x] >> 8);
            row[4 * size_t(x) + 2] = uint8_t(source[x]);
            row[4 * size_t(x) + 3] = uint8_t(source[x] >> 24);
        }
        // Scanlines go out from top to bottom, as LZW strips cannot be filled in arbitrary order.
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    // The library wrote through its own descriptor: move the stream past what it wrote.
    std::fseek(out, 0, SEEK_END);
    return ok ? noErr : ioErr;
}

// ---- BMP out ----

void PutLittle(std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    // Least significant byte first, whatever the byte order of the machine: 54 in 4 bytes becomes
    // 36 00 00 00 in hexadecimal.
    for (int i = 0; i < count; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

OSErr BmpEncode(const MapAccess& map, FILE* out)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    uint32_t rowBytes = (uint32_t(map.width) * 3 + 3) & ~3u;
    uint32_t pixelBytes = rowBytes * uint32_t(map.height);
    std::vector<uint8_t> bytes;
    bytes.reserve(54 + pixelBytes);
    bytes.push_back('B');
    bytes.push_back('M');
    // The 54 bytes before the pixels are the 14 of the file header and the 40 of the information
    // header; the same sum is the pixel offset written two fields later.
    PutLittle(bytes, 54 + pixelBytes, 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, 54, 4);
    PutLittle(bytes, 40, 4);
    PutLittle(bytes, uint32_t(map.width), 4);
    PutLittle(bytes, uint32_t(map.height), 4);
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, 24, 2);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, pixelBytes, 4);
    PutLittle(bytes, 2835, 4);  // 72 dpi
    PutLittle(bytes, 2835, 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, 0, 4);
    // A positive height in the header means that the bottom row comes first. Pixels are stored as
    // blue, green, red, and alpha is dropped.
    for (int y = map.height - 1; y >= 0; --y) {
        const uint32_t* source = map.row(y);
        for (int x = 0; x < map.width; ++x) {
            bytes.push_back(uint8_t(source[x]));
            bytes.push_back(uint8_t(source[x] >> 8));
            bytes.push_back(uint8_t(source[x] >> 16));
        }
        for (uint32_t pad = uint32_t(map.width) * 3; pad < rowBytes; ++pad) bytes.push_back(0);
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() ? noErr : ioErr;
}
}  // namespace

// Goes by the leading bytes alone. Each length test comes before its comparison, so short data are
// never read past their end.
QDImageFormat QDSniffImage(const void* data, size_t size)
{
    const auto* b = static_cast<const uint8_t*>(data);
    if (b == nullptr) return kQDImageUnknown;
    if (size >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return kQDImagePNG;
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return kQDImageJPEG;
    if (size >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return kQDImageGIF;
    if (size >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0)) return kQDImageTIFF;
    if (size >= 2 && b[0] == 'B' && b[1] == 'M') return kQDImageBMP;
    return kQDImageUnknown;
}

OSErr QDImageNaturalSize(const void* data, size_t size, short* width, short* height)
{
    // Results are collected in locals, so the caller's variables stay untouched on failure, and
    // either pointer may be null.
    short w = 0, h = 0;
    OSErr err = kQDImageFormatErr;
    switch (QDSniffImage(data, size)) {
    case kQDImagePNG: err = PngSize(data, size, &w, &h); break;
    case kQDImageJPEG: err = JpegRead(data, size, &w, &h, nullptr, nullptr, 0); break;
    case kQDImageGIF: err = GifSize(data, size, &w, &h); break;
    case kQDImageTIFF: err = TiffSize(data, size, &w, &h); break;
    // BMP is recognised by the sniffer but has no reader here, so it ends with the format error
    // like unknown data.
    default: break;
    }
    if (err != noErr) return err;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return noErr;
}

// Draws at natural size from the top left of the map without scaling. Callers wanting the whole
// picture first make a map of the size QDImageNaturalSize reports.
OSErr QDDecodeImage(const void* data, size_t size, PixMapHandle pm)
{
    MapAccess map;
    if (!Access(pm, &map)) return paramErr;
    switch (QDSniffImage(data, size)) {
    case kQDImagePNG: return PngDecode(data, size, map);
    case kQDImageJPEG: return JpegDecode(data, size, map);
    case kQDImageGIF: return GifDecode(data, size, map);
    case kQDImageTIFF: return TiffDecode(data, size, map);
    default: return kQDImageFormatErr;
    }
}

// `quality` only matters for JPEG. The stream remains the caller's and is not closed here.
OSErr QDEncodeImage(QDImageFormat format, PixMapHandle pm, int quality, FILE* out)
{
    MapAccess map;
    if (out == nullptr || !Access(pm, &map)) return paramErr;
    switch (format) {
    case kQDImagePNG: return PngEncode(map, out);
    case kQDImageJPEG: {
        std::vector<uint8_t> row(size_t(map.width) * 3);
        return JpegWrite(map, quality, out, row.data());
    }
    case kQDImageGIF: return GifEncode(map, out);
    case kQDImageTIFF: return TiffEncode(map, out);
    case kQDImageBMP: return BmpEncode(map, out);
    default: return paramErr;
    }
}

// ---- Colour icons ----

namespace {
// Failure is sticky: a read past the end sets `failed` and moves to the end, so a caller can take
// a run of fields and test once afterwards.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool failed = false;
    // Reads big-endian, so bytes 01 02 give 258. Counts above 4 serve to pass over fields, as only
    // the last four bytes remain in the value.
    uint32_t Take(int count)
    {
        if (position + size_t(count) > size) {
            failed = true;
            position = size;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 8) | data[position++];
        return value;
    }
    // Returns a pointer into the caller's data, not a copy. Comparing against the remaining size
    // cannot overflow, however large the count is.
    const uint8_t* Skip(size_t count)
    {
        if (count > size - position) {
            failed = true;
            position = size;
            return nullptr;
        }
        const uint8_t* start = data + position;
        position += count;
        return start;
    }
};

// The reads must stay separate statements in this order, which is that of the stored record. The
// casts restore negative coordinates.
Rect TakeRect(ByteReader& reader)
{
    Rect r;
    r.top = short(reader.Take(2));
    r.left = short(reader.Take(2));
    r.bottom = short(reader.Take(2));
    r.right = short(reader.Take(2));
    return r;
}
}  // namespace

CIconHandle QDNewCIconFromData(const void* data, size_t size)
{
    if (data == nullptr) return nullptr;
    ByteReader reader{static_cast<const uint8_t*>(data), size};
    // The pixel map record.
    reader.Take(4);
    // The top bit is a flag and not part of the row length.
    int pixRowBytes = int(reader.Take(2) & 0x7FFF);
    Rect bounds = TakeRect(reader);
    reader.Take(2 + 2 + 4 + 4 + 4);  // version, pack type and size, resolutions
    short pixelType = short(reader.Take(2));
    short pixelSize = short(reader.Take(2));
    reader.Take(2 + 2 + 4 + 4 + 4);  // components, plane bytes, table and reserved fields
    // The mask and the one-bit map.
    reader.Take(4);
    int maskRowBytes = int(reader.Take(2) & 0x7FFF);
    Rect maskBounds = TakeRect(reader);
    reader.Take(4);
    int bmapRowBytes = int(reader.Take(2) & 0x7FFF);
    TakeRect(reader);
    reader.Take(4);  // the data handle
    int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    // The fixed part read so far is 50 + 14 + 14 + 4 = 82 bytes. The limits on the sides keep the
    // size products below small.
    if (reader.failed || width <= 0 || height <= 0 || width > 1024 || height > 1024) return nullptr;
    if (pixelType != 0 || (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8)) return nullptr;
    // Each row must hold all its pixels, or the loops below would run into the next row or past
    // the data: 10 pixels of 4 bits need 40 bits, so at least 5 bytes. A one-bit map of zero row
    // bytes is taken as absent.
    if (pixRowBytes * 8 < width * pixelSize || maskRowBytes * 8 < width ||
        (bmapRowBytes != 0 && bmapRowBytes * 8 < width))
        return nullptr;
    if (maskBounds.right - maskBounds.left != width || maskBounds.bottom - maskBounds.top != height) return nullptr;
    const uint8_t* mask = reader.Skip(size_t(maskRowBytes) * size_t(height));
    const uint8_t* bmap = reader.Skip(size_t(bmapRowBytes) * size_t(height));
    reader.Take(4 + 2);  // seed and flags
    // The file stores the index of the last entry, so 15 means 16 colours.
    int entries = int(reader.Take(2)) + 1;
    if (reader.failed || entries > 256) return nullptr;
    RGBColor table[256] = {};
    for (int i = 0; i < entries; ++i) {
        int value = int(reader.Take(2));
        RGBColor c;
        c.red = uint16_t(reader.Take(2));
        c.green = uint16_t(reader.Take(2));
        c.blue = uint16_t(reader.Take(2));
        // Tables with device values name their slot; the others are in order.
        table[(value >= 0 && value < 256) ? value : i] = c;
    }
    const uint8_t* pixels = reader.Skip(size_t(pixRowBytes) * size_t(height));
    if (reader.failed) return nullptr;

    // Cleared memory matters: on a later failure DisposeCIcon tells by the null fields which parts
    // were never made.
    auto icon = reinterpret_cast<CIconHandle>(NewHandleClear(sizeof(CIcon)));
    if (icon == nullptr) return nullptr;
    CIcon& c = **icon;
    c.iconPMap.rowBytes = short(pixRowBytes | kPixMapFlag);
    // Moved to the origin, whatever corner the stored bounds had; the mask, the one-bit map and
    // the offscreen world all share this rectangle.
    c.iconPMap.bounds = {0, 0, short(height), short(width)};
    c.iconPMap.pixelSize = pixelSize;
    c.iconPMap.cmpCount = 1;
    c.iconPMap.cmpSize = pixelSize;
    Rect worldBounds = c.iconPMap.bounds;
    size_t maskSize = size_t(maskRowBytes) * size_t(height), bmapSize = size_t(bmapRowBytes) * size_t(height);
    c.iconData = NewHandle(Size(maskSize + bmapSize + 1));
    if (c.iconData == nullptr || NewGWorld(&c.iconWorld, 32, &worldBounds, nullptr, nullptr, 0) != noErr) {
        DisposeCIcon(icon);
        return nullptr;
    }
    // Mask and one-bit map lie one after the other in a single handle. The base addresses set
    // below point into it, so disposing of that handle releases both.
    std::memcpy(*c.iconData, mask, maskSize);
    if (bmapSize != 0) std::memcpy(*c.iconData + maskSize, bmap, bmapSize);
    c.iconMask.baseAddr = *c.iconData;
    c.iconMask.rowBytes = short(maskRowBytes);
    c.iconMask.bounds = worldBounds;
    c.iconBMap.baseAddr = bmapSize != 0 ? *c.iconData + maskSize : nullptr;
    c.iconBMap.rowBytes = short(bmapRowBytes);
    c.iconBMap.bounds = worldBounds;
    PixMapHandle pm = GetGWorldPixMap(c.iconWorld);
    MapAccess map;
    Access(pm, &map);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(pixRowBytes);
        const uint8_t* maskRow = mask + size_t(y) * size_t(maskRowBytes);
        for (int x = 0; x < width; ++x) {
            int bit = x * pixelSize;
            // Pixels are packed from the high bits down. With 4 bits per pixel, x = 2 starts at
            // bit 8 and takes the high half of byte 1, while x = 3 starts at bit 12 and takes the
            // low half.
            int index = (row[bit / 8] >> (8 - pixelSize - bit % 8)) & ((1 << pixelSize) - 1);
            if (index >= entries) index = entries - 1;
            const RGBColor& colour = table[index];
            bool shown = (maskRow[x / 8] >> (7 - x % 8)) & 1;
            // Colour channels are 16 bits wide and only their high byte is kept. Pixels outside
            // the mask keep their colour but get alpha 0.
            map.row(y)[x] = Argb(shown ? 255 : 0, colour.red >> 8, colour.green >> 8, colour.blue >> 8);
        }
    }
    return icon;
}

CIconHandle GetCIcon(short iconID)
{
    SysHandle resource = GetResource(FourCC('c', 'i', 'c', 'n'), iconID);
    if (resource == nullptr) return nullptr;
    CIconHandle icon = QDNewCIconFromData(*resource, size_t(GetHandleSize(resource)));
    // The icon holds copies of all it needs, so the resource can go, also when the data were
    // rejected and the icon is null.
    ReleaseResource(resource);
    return icon;
}

void PlotCIcon(const Rect* theRect, CIconHandle theIcon)
{
    if (theRect == nullptr || theIcon == nullptr || *theIcon == nullptr) return;
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (port == nullptr) return;
    const CIcon& icon = **theIcon;
    // Icons are drawn in their own colours, whatever the port's.
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    RGBColor black = {0, 0, 0}, white = {0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    CopyMask(GetPortBitMapForCopyBits(icon.iconWorld), &icon.iconMask, GetPortBitMapForCopyBits(port),
             &icon.iconPMap.bounds, &icon.iconMask.bounds, theRect);
    // The port belongs to the caller, so its own colours are put back after the copy.
    RGBForeColor(&fore);
    RGBBackColor(&back);
}

// Accepts a partly built icon, as QDNewCIconFromData hands over when an allocation fails. The
// parts go first, since their handles are stored in the block released last.
void DisposeCIcon(CIconHandle theIcon)
{
    if (theIcon == nullptr) return;
    if (*theIcon != nullptr) {
        if ((**theIcon).iconWorld != nullptr) DisposeGWorld((**theIcon).iconWorld);
        if ((**theIcon).iconData != nullptr) DisposeHandle((**theIcon).iconData);
    }
    DisposeHandle(reinterpret_cast<SysHandle>(theIcon));
}
