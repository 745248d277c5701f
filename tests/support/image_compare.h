// Image checks for drawing tests: PNG files read back into pixels, images compared with a
// tolerance, and small areas of a port drawn as text so that a test can show the pixels it
// expects.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>
#include <string>
#include <vector>

// Pixels as 0xAARRGGBB words (straight alpha), rows top to bottom.
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads a PNG file of any colour type and depth. False, with a reason in `error`, when the file
// is missing or is not a readable PNG.
bool ReadPNGFile(const std::string& path, TestImage* image, std::string* error);

// The pixels of a pixel map (8, 16 or 32 bits) as an image.
TestImage ImageOfPixMap(PixMapHandle pm);

// How far two images are apart: pixels whose red, green, blue or alpha differ by more than
// `tolerance`, and the largest difference of any channel. Images of different sizes differ
// everywhere (`sizesDiffer`).
struct ImageDifference {
    bool sizesDiffer = false;
    long pixelsOver = 0;
    int largest = 0;
};
ImageDifference CompareImages(const TestImage& a, const TestImage& b, int tolerance);

// The repository's folder, with a trailing "/".
std::string RepositoryFolder();
// The folder of the test data kept in the repository (tests/data/), with a trailing "/".
std::string TestDataFolder();

// The pixels of rectangle r of the current port (local coordinates) as lines of characters, one
// per row: '#' black, '.' white, and for any other colour the character `other` ('?' unless
// given); rows end with '\n'.
std::string PortArt(const Rect& r, char other = '?');
// The same for colours named by a legend: each pair maps a 0x00RRGGBB colour to a character;
// colours not in it give '?'.
std::string PortArt(const Rect& r, const std::vector<std::pair<uint32_t, char>>& legend);
