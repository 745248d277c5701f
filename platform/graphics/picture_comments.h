// Replaying the system's pictures with their Unicode texts: `DrawUTFPicture` draws a picture with
// four of the port's drawing procedures replaced. The comment procedure keeps the text of each text
// comment (kind 100: "Vuro", 0x01, 0x00, a big-endian i16 angle, the UTF-8 bytes); the text
// procedure then draws that text in Unicode, scaled like the picture, in place of the 8-bit
// fallback that follows the comment; the bit procedure draws 32-bit pixel maps with their
// transparency; and, for printing, the line procedure paints vertical lines at least one pixel
// wide. Into a port that is itself recording a picture the comments and the fallback texts are
// passed on as they are.
//
// A damaged picture is reported once (`Collapse`) with what was wrong; what it drew up to the
// damage stays drawn. Main thread only; replays do not nest.
#pragma once

#include "toolbox/graphics/pictures.h"

#include <cstdint>

void DrawUTFPicture(PicHandle picture, const Rect* destination, uint8_t thinLines);

// The replacement procedures (they act on the current port).
void CommentUTFPictElement(short kind, short dataSize, SysHandle dataHandle);
void TextUTFPictElement(short byteCount, const void* textBuf, Point numer, Point denom);
void LinePictElement(Point newPt);
void BitPictElement(const BitMap* srcBits, const Rect* srcRect, const Rect* dstRect, short mode, RgnHandle maskRgn);
