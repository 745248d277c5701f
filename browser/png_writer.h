// The page's picture as PNG bytes, made for pages rather than photographs: flat colour, long
// runs of one colour along a row, and many rows equal to the one above (margins, space between
// systems). The rows are filtered by their left neighbour, so a run of one colour becomes a run
// of zeros; a run becomes one match of the byte before it, a row equal to the one above its runs
// again or one match of that row, a stretch of the row above or one seen earlier in these two
// rows a match of it; what is left is coded with Huffman codes made for each block. A page costs
// a few instructions a pixel, where a general compressor searches its window at every byte
// (a fifth of the instructions of zlib at level 1 for a file a tenth or so larger). Any reader
// of PNG reads the file back to the same pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The pixels (0x00RRGGBB, width per row) as a whole PNG file of 8-bit RGB, in *out. False when
// the size cannot be one (width or height 0 or past what a PNG holds).
bool EncodePagePNG(const uint32_t* pixels, int width, int height, std::vector<uint8_t>* out);
// The same, the rows asked for one at a time, from the first down: the pointer `row(y)` gives is
// read until row y + 1 has been asked for, so that a page need not be put together whole first.
bool EncodePagePNGRows(const std::function<const uint32_t*(int y)>& row, int width, int height,
                       std::vector<uint8_t>* out);
