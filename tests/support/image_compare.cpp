// PNG reading with libpng, image comparison and port pixels as text.
#include "tests/support/image_compare.h"

#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Turns PNG files, pixel maps and the current port into forms a test can check. Files and pixel
// maps both become 0xAARRGGBB words in rows without padding, so the comparison can pair an image
// from either source by index alone. A PNG is decoded in full before the caller's image is
// touched, so a failed read leaves that image as it was. Port areas become text instead, one
// character a pixel, through a colour legend.
bool ReadPNGFile(const std::string& path, TestImage* image, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (image == nullptr) return fail("no image");
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return fail(path + ": " + png.message);
    // Set between the two read calls, this makes libpng convert palette, grey and 16-bit files to
    // four 8-bit channels; a file without alpha comes out opaque.
    png.format = PNG_FORMAT_BGRA;  // in memory: the bytes of a little-endian 0xAARRGGBB word
    std::vector<uint32_t> pixels(size_t(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return fail(path + ": " + why);
    }
    // PNG_FORMAT_BGRA gives B, G, R, A bytes; assemble the words whatever the host order.
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
    image->width = int(png.width);
    image->height = int(png.height);
    image->pixels.resize(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = bytes + 4 * i;
        image->pixels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    return true;
}

TestImage ImageOfPixMap(PixMapHandle pm)
{
    TestImage image;
    if (pm == nullptr || (*pm)->baseAddr == nullptr) return image;
    const PixMap& map = **pm;
    image.width = map.bounds.right - map.bounds.left;
    image.height = map.bounds.bottom - map.bounds.top;
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    // The high bit of rowBytes is a QuickDraw flag, not part of the length: 0x8050 means 80 bytes
    // a row. Rows may be longer than their pixels, so the width cannot replace it.
    long rowBytes = map.rowBytes & 0x7FFF;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(map.baseAddr) + rowBytes * y;
            uint32_t p = 0;
            if (map.pixelSize == 32) {
                p = reinterpret_cast<const uint32_t*>(row)[x];
            } else if (map.pixelSize == 16) {
                uint32_t v = reinterpret_cast<const uint16_t*>(row)[x];
                // Repeats the top bits at the bottom so that the 5-bit range fills 8 bits: 31
                // gives 255 and 16 gives 132.
                auto e = [](uint32_t c) { return (c << 3) | (c >> 2); };
                p = 0xFF000000u | (e((v >> 10) & 31) << 16) | (e((v >> 5) & 31) << 8) | e(v & 31);
            } else if (map.pixelSize == 8 && map.pmTable != nullptr) {
                // The pixel value indexes the table directly, so the table needs an entry for each
                // value in the map.
                const RGBColor& c = (*map.pmTable)->ctTable[row[x]].rgb;
                p = 0xFF000000u | (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
            }
            image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = p;
        }
    return image;
}

ImageDifference CompareImages(const TestImage& a, const TestImage& b, int tolerance)
{
    ImageDifference d;
    if (a.width != b.width || a.height != b.height) {
        d.sizesDiffer = true;
        d.pixelsOver = long(std::max(a.pixels.size(), b.pixels.size()));
        d.largest = 255;
        return d;
    }
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int delta = std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
            worst = std::max(worst, delta);
        }
        // Counts differences within the tolerance too: channels 0x10 and 0x12 at tolerance 2 set
        // largest to 2 but leave pixelsOver alone.
        d.largest = std::max(d.largest, worst);
        if (worst > tolerance) ++d.pixelsOver;
    }
    return d;
}

std::string RepositoryFolder()
{
    return ZV_REPOSITORY_FOLDER;
}

std::string TestDataFolder()
{
    return RepositoryFolder() + "tests/data/";
}

std::string PortArt(const Rect& r, const std::vector<std::pair<uint32_t, char>>& legend)
{
    std::string art;
    for (short v = r.top; v < r.bottom; ++v) {
        for (short h = r.left; h < r.right; ++h) {
            RGBColor c;
            GetCPixel(h, v, &c);
            uint32_t word = (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
            char ch = '?';
            // The first matching pair wins when a colour is listed twice.
            for (const auto& [colour, symbol] : legend)
                if (colour == word) {
                    ch = symbol;
                    break;
                }
            art += ch;
        }
        art += '\n';
    }
    return art;
}

std::string PortArt(const Rect& r, char other)
{
    std::string art = PortArt(r, {{0x000000, '#'}, {0xFFFFFF, '.'}});
    // The legend above yields only '#' and '.', so each '?' here stands for an unlisted colour.
    if (other != '?') std::replace(art.begin(), art.end(), '?', other);
    return art;
}
