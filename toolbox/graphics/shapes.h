// Lines and shapes drawn into the current port, polygons, picture comments, and the standard
// bottleneck procedures every shape call goes through.
//
// Pixel rules (integer coordinates are grid lines between pixels):
// - The pen is a rectangle of pnSize hanging below and right of the pen location. A line from A to
//   B covers the pen rectangle at every point of the line (both ends included); a 1 x 1 pen covers
//   the pixel below and right of each point. A pen of width or height 0, or a hidden pen, draws
//   nothing.
// - A painted rectangle covers its pixels (left <= h < right, top <= v < bottom). A framed shape
//   lies inside the shape: framing covers the top and left edges and stays inside the bottom and
//   right ones, pnSize.h pixels wide at the sides and pnSize.v high at the top and bottom; a
//   frame that would overlap itself paints the whole shape.
// - Ovals, round rectangles and arcs lie within their rectangles and are symmetric in them.
// - A polygon paints the pixels whose centres lie inside it (even-odd rule, closed implicitly);
//   framing it draws its lines with the pen.
// - Paint uses the pen pattern and mode, Erase the background pattern in patCopy, Invert inverts
//   (or highlights, see LMSetHiliteMode), Fill the given pattern in patCopy.
// Every call is clipped to the port's clip and visible regions and the pixel map's bounds. Arcs
// take angles in degrees clockwise from 12 o'clock, measured as if their rectangle were square.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

// Lines (the pen moves to the end).
void LineTo(short h, short v);
void Line(short dh, short dv);

void FrameRect(const Rect* r);
void PaintRect(const Rect* r);
void EraseRect(const Rect* r);
void InvertRect(const Rect* r);
void FillRect(const Rect* r, const Pattern* pat);
void FillCRect(const Rect* r, PixPatHandle pp);

void FrameOval(const Rect* r);
void PaintOval(const Rect* r);
void EraseOval(const Rect* r);
void InvertOval(const Rect* r);
void FillOval(const Rect* r, const Pattern* pat);
void FillCOval(const Rect* r, PixPatHandle pp);

void FrameRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void PaintRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void EraseRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void InvertRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void FillRoundRect(const Rect* r, short ovalWidth, short ovalHeight, const Pattern* pat);
void FillCRoundRect(const Rect* r, short ovalWidth, short ovalHeight, PixPatHandle pp);

void FrameArc(const Rect* r, short startAngle, short arcAngle);
void PaintArc(const Rect* r, short startAngle, short arcAngle);
void EraseArc(const Rect* r, short startAngle, short arcAngle);
void InvertArc(const Rect* r, short startAngle, short arcAngle);
void FillArc(const Rect* r, short startAngle, short arcAngle, const Pattern* pat);
void FillCArc(const Rect* r, short startAngle, short arcAngle, PixPatHandle pp);

void FrameRgn(RgnHandle rgn);  // the region's edge, pnSize thick, inside the region
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, const Pattern* pat);
void FillCRgn(RgnHandle rgn, PixPatHandle pp);

// Polygons. Between OpenPoly and ClosePoly the pen is hidden and each LineTo/Line adds a point
// (the first from the pen location at the first line). The handle is the caller's (KillPoly).
PolyHandle OpenPoly();
void ClosePoly();
void KillPoly(PolyHandle poly);
void OffsetPoly(PolyHandle poly, short dh, short dv);
void MapPoly(PolyHandle poly, const Rect* srcRect, const Rect* dstRect);
long GetPolyPointCount(PolyHandle poly);
// A polygon of the given points (the caller's, KillPoly); null when memory fails.
PolyHandle QDNewPoly(const Point* points, long count);
void FramePoly(PolyHandle poly);
void PaintPoly(PolyHandle poly);
void ErasePoly(PolyHandle poly);
void InvertPoly(PolyHandle poly);
void FillPoly(PolyHandle poly, const Pattern* pat);
void FillCPoly(PolyHandle poly, PixPatHandle pp);

// A picture comment: through the port's commentProc (or StdComment, which draws nothing and
// hands the comment to the picture recorder).
void PicComment(short kind, short dataSize, SysHandle dataHandle);

// Pixels of the current port, in local coordinates: SetCPixel honours the clip; GetCPixel reads
// black outside the pixel map.
void SetCPixel(short h, short v, const RGBColor* cPix);
void GetCPixel(short h, short v, RGBColor* cPix);
Boolean GetPixel(short h, short v);  // true when the pixel is not white

// The standard procedures (what a port without a procedure record uses).
void StdText(short byteCount, const void* textBuf, Point numer, Point denom);
void StdLine(Point newPt);
void StdRect(GrafVerb verb, const Rect* r);
void StdRRect(GrafVerb verb, const Rect* r, short ovalWidth, short ovalHeight);
void StdOval(GrafVerb verb, const Rect* r);
void StdArc(GrafVerb verb, const Rect* r, short startAngle, short arcAngle);
void StdPoly(GrafVerb verb, PolyHandle poly);
void StdRgn(GrafVerb verb, RgnHandle rgn);
void StdBits(const BitMap* srcBits, const Rect* srcRect, const Rect* dstRect, short mode, RgnHandle maskRgn);
void StdComment(short kind, short dataSize, SysHandle dataHandle);
short StdTxMeas(short byteCount, const void* textAddr, Point* numer, Point* denom, FontInfo* info);
void StdGetPic(void* dataPtr, short byteCount);  // reads nothing: the picture player replaces it
void StdPutPic(const void* dataPtr, short byteCount);
void StdOpcode(const Rect* fromRect, const Rect* toRect, uint16_t opcode, int16_t version);
