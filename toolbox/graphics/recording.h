// The drawing record of ports, for tests: while a port records, every drawing operation that
// reaches its pixels appends an entry saying what was drawn, with which pen, mode and colours,
// and within which clip. Drawing happens as usual.
//
// Entries are made by the standard procedures (so a picture played into a recording port is
// recorded operation by operation), by the bit copies, ScrollRect and SetCPixel, and by the text
// stand-in for text. An operation whose pen is hidden, or that goes into a region or polygon being
// recorded, makes no entry.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <string>
#include <vector>

enum QDOpKind : short {
    kQDOpLine = 1,     // from, to: the line's ends (pen location before and after)
    kQDOpRect,         // rect
    kQDOpRRect,        // rect, ovalWidth, ovalHeight
    kQDOpOval,         // rect
    kQDOpArc,          // rect, startAngle, arcAngle
    kQDOpPoly,         // points, rect = the polygon's bounds
    kQDOpRgn,          // rect = the region's bounds
    kQDOpBits,         // srcRect, rect = destination rectangle, mode = the copy mode, depth of the source
    kQDOpDeepMask,     // srcRect, rect, mode (CopyMask and CopyDeepMask)
    kQDOpScroll,       // rect, from = (dh, dv)
    kQDOpPixel,        // from = the pixel, foreColor = its colour
    kQDOpText,         // from = pen location before, to = after; text = the bytes; glyphs = the
                       // glyph or character codes drawn; font, face, size; mode = the text mode
};

struct QDOpRecord {
    QDOpKind kind = kQDOpLine;
    short verb = -1;             // GrafVerb of shapes; -1 for the others
    short mode = 0;              // the transfer mode used (pen mode, patCopy for erase and fill,
                                 // patXor or hilite for invert, the copy or text mode)
    Rect rect = {0, 0, 0, 0};
    Rect srcRect = {0, 0, 0, 0};
    Point from = {0, 0};
    Point to = {0, 0};
    short ovalWidth = 0, ovalHeight = 0;
    short startAngle = 0, arcAngle = 0;
    short depth = 0;             // bits: the source's pixel size (1 for bit maps)
    Point penSize = {0, 0};
    Pattern pattern = {};        // the pattern drawn with (one-bit form)
    bool colourPattern = false;  // a colour pattern was used
    RGBColor foreColor = {0, 0, 0};
    RGBColor backColor = {0, 0, 0};
    Rect clipBounds = {0, 0, 0, 0};  // bounds of the clip and visible regions, local coordinates
    bool clipRectangular = true;     // the clip and visible regions make one rectangle
    std::vector<Point> points;
    short font = 0, face = 0, size = 0;
    std::string text;
    std::vector<uint32_t> glyphs;
    std::vector<uint32_t> characters;  // text: the character of each glyph
};

void QDStartRecording(CGrafPtr port);  // starts (or restarts) with an empty record
void QDStopRecording(CGrafPtr port);   // stops and keeps the entries
Boolean QDIsRecording(CGrafPtr port);
const std::vector<QDOpRecord>& QDRecordedOps(CGrafPtr port);
void QDClearRecording(CGrafPtr port);

// For drawing code outside the shapes (the text stand-in): an entry of `kind` filled with the
// port's current pen, mode, colours, clip and text fields, to complete and append.
QDOpRecord QDRecordBegin(CGrafPtr port, QDOpKind kind);
void QDRecordAppend(CGrafPtr port, const QDOpRecord& record);  // nothing when not recording

// Readable form of an entry ("rect paint (10,20,30,40) mode 8 ..."), for test messages.
std::string QDDescribeOp(const QDOpRecord& record);
