// Bit copies between bit maps and pixel maps, masked copies and scrolling inside the current port.
//
// Source and destination are `BitMap` pointers: a one-bit bit map, or a pixel map (8, 16 or 32
// bits; GetPortBitMapForCopyBits) with the 0x8000 flag in its row bytes. The source rectangle is
// mapped onto the destination rectangle (each in its map's coordinates); different sizes stretch or
// shrink the image by taking the source pixel under each destination pixel's centre, or, in
// ditherCopy (mode + 64), by averaging the source pixels that fall into it. The copy is clipped to
// the destination map's bounds, to the current port's clip and visible regions (as the classic
// copy did, whatever the destination) and to maskRgn (destination coordinates) when given.
// Colours: a one-bit source draws its set bits in the port's foreground colour and its clear bits
// in the background colour; a colour source is coloured the same way (identity for black on white).
// Modes: the source modes 0-7, the arithmetic modes 32-39 (blend with the port's OpColor as
// weight), transparent (36: source pixels of the background colour are skipped), hilite (50), and
// any of them + 64. A copy into the current port's own pixel map goes through its bitsProc.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect, short mode,
              RgnHandle maskRgn);
// The source where the mask (a one-bit or colour map) is black; maskRect is in the mask's
// coordinates and has the size of srcRect.
void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* maskRect, const Rect* dstRect);
// A grey or colour mask: per channel, a mask value of 0 gives the source (through `mode`), 255
// keeps the destination, and values between mix the two in proportion. A one-bit mask acts as in
// CopyMask.
void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                  const Rect* maskRect, const Rect* dstRect, short mode, RgnHandle maskRgn);

// Moves the pixels of r (within the port's clip and visible regions) by (dh, dv); pixels moved out
// of that area are lost. The uncovered part is erased with the background and put in updateRgn
// (when given).
void ScrollRect(const Rect* r, short dh, short dv, RgnHandle updateRgn);
