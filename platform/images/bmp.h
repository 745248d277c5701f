// Pictures in the Windows BMP format held in memory handles: the file and information headers,
// the palette, RLE8 and RLE4 expansion, and the conversion of 1, 4, 8, 24 and 32-bit pixels into a
// 32-bit offscreen that is copied into the current port.
//
// All values of the format are little-endian and are assembled byte by byte. Every failure leaves
// its message at the start of the caller's text buffer and returns false; nothing is then drawn
// and nothing is read outside the handle.
#pragma once

#include "platform/core/memory.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

struct BitmapFileHeader {
    uint16_t bfType;  // 0x4D42, "BM"
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;  // where the pixel data start, from the start of the file
};

struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // negative: the top row is stored first
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;  // 1 RLE8, 2 RLE4, any other value uncompressed
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

// The information header followed by its palette in one block (tag 'T159').
struct BitmapInfo {
    BitmapInfoHeader header;
    uint16_t colourCount;  // palette entries that follow
    uint8_t palette[1][4];  // blue, green, red, reserved; as many as colourCount
};

// The reader over the handle's bytes: reading past the end yields 0 and marks the read failed.
extern const uint8_t* pGlob;
extern long tailleGlob;

// Size of the error buffers callers give (messages are cut to it).
constexpr int kTailleErreurBMP = 256;

Boolean ExtractBitmapFileHeader(BitmapFileHeader* out);
Boolean ExtractBitMapInfoHeader(BitmapInfoHeader* out);

// Draws the BMP picture of `handle` into `destination` of the current port, in the palette colour
// `colour` as foreground. `dither` is passed on and changes nothing.
Boolean DrawBMP(Handle handle, const Rect* destination, short colour, char* errorText, short dither);
// Converts uncompressed (or expanded) pixels of `pixelBytes` bytes and copies them to the
// destination.
Boolean TfrBMPToScreen(const BitmapFileHeader* fileHeader, const BitmapInfo* info, const uint8_t* pixels,
                       long pixelBytes, const Rect* destination, short colour, char* errorText, short dither);

// The picture decoded into a new 32-bit offscreen of its size (the image interface reads BMP data
// this way); null with the message in `errorText` on failure.
GWorldPtr DecodeBMPToOffscreen(const void* data, long size, char* errorText);
