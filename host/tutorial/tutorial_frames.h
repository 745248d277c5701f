// Frame pictures: the 16-bit backgrounds (0RRRRRGGGGGBBBBB, as stored or run-length packed),
// difference frames XORed on the previous or a reference frame, and cursor images (an AND mask,
// then an XOR mask or 16-bit colour pixels). Pictures decode into 32-bit offscreens (opaque
// 0xAARRGGBB words, each component's 5 bits shifted left by 3). Main thread.
#pragma once

#include "host/tutorial/tutorial_format.h"

#include <cstdint>

// The run code of packed pixels: 0x8000, n gives one pixel 0x8000 for n = 0, else the next pixel
// n + 1 times.
constexpr uint16_t kZvtRunCode = 0x8000;

// Unpacks a frame's "rwdt" block (`flags` bit 0: packed, else as it stands) into exactly `count`
// pixels. False when the block's size, or the packed block's announced size and runs, do not
// give `count` pixels exactly.
bool ZvtUnpackPixels(const uint8_t* block, uint32_t length, int32_t flags, int32_t count, uint16_t* out);

// Expands `width` x `height` 16-bit pixels into opaque 32-bit pixels at `base` (rows of `rowBytes`
// bytes).
void ZvtExpandPixels(const uint16_t* pixels, int32_t width, int32_t height, uint32_t* base, long rowBytes);

// A new offscreen of the project's picture size holding frame n's background (the caller closes
// it), null when n is outside the table or not arrived, a frame of its chain cannot be read, its
// pixels do not fit the picture, a reference names the frame itself or a later one, or memory
// fails. The last background decoded is cached in the project.
GWorldPtr DoGetBackgroundOffscreen(Projet* project, int16_t n);

// Draws a cursor image ("frcd" block of `length` bytes) of rectangle `rect` on 32-bit pixels
// `width` x `height` at `base`: pixels outside the picture are left. False, drawing nothing,
// when the image is shorter than its masks and pixels need.
bool ZvtDrawCursor(uint32_t* base, long rowBytes, int32_t width, int32_t height, const uint8_t* image,
                   uint32_t length, const Rect& rect);
void DisplayCursorOnOffscreen(GWorldPtr offscreen, Handle image, const Rect* rect);
