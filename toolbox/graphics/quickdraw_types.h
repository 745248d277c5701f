// The records of the drawing stand-in: patterns, pen state, regions, bit and pixel maps, colour
// tables, polygons, graphics ports (one record serves as GrafPort and CGrafPort), devices, the
// bottleneck procedure record, transfer modes and result codes. Plain data, in the classic field
// order, so that code written against the classic records reads and sets the same fields.
//
// Pixels. A pixel map of 32 bits a pixel holds one host-order 32-bit word per pixel,
// 0xAARRGGBB: code that reads or writes such pixels reads and writes words (`uint32_t`), never the
// four bytes one by one (the byte order in memory is the host's). Opaque drawing keeps the alpha
// byte at 0xFF; images with transparency keep their straight alpha there, which the drawing
// operations copy with the pixel but never interpret. 16-bit maps hold 1-5-5-5 words (red bits
// 14-10, green 9-5, blue 4-0) and 8-bit maps colour-table indexes. Depth 24 is asked for as 24 and
// made with 32-bit pixels.
//
// Handles. `RgnHandle`, `PixMapHandle`, `CTabHandle`, `PixPatHandle`, `PolyHandle` and
// `GDHandle` dereference twice as classic handles do (`(**rgn).rgnBBox`); they belong to the
// drawing stand-in: make and dispose of them with its calls only.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

typedef int32_t Fixed;
typedef unsigned char Style;  // text face bits: 1 bold, 2 italic, 4 underline, 8 outline, 16 shadow,
                              // 32 condense, 64 extend

enum : OSErr {
    cNoMemErr = -152,      // not enough memory for a pixel map or a region
    cRangeErr = -153,
    cDepthErr = -157,      // a pixel depth the stand-in does not make
    rgnOverflowErr = -147,
    pixMapTooDeepErr = -148,
};

// ---- Patterns and pens ----

// An 8 x 8 one-bit pattern: row y is byte y, the pixel of column x is bit (0x80 >> x). A set bit
// draws in the foreground colour, a clear one in the background colour. Patterns are aligned on
// the pixel map: pixel (h, v) of the map takes row (v - bounds.top) & 7, column (h - bounds.left)
// & 7 of the pattern, so that shapes drawn side by side share one grid.
struct Pattern {
    uint8_t pat[8];
};

struct PenState {
    Point pnLoc;
    Point pnSize;
    short pnMode;
    Pattern pnPat;
};

// ---- Transfer modes ----

enum : short {
    // Source modes (bit copies; `srcOr` is also the usual text mode). For 1-bit sources a set bit
    // is the foreground colour and a clear bit the background colour; colour sources are
    // coloured the same way (each channel: black gives the foreground, white the background).
    srcCopy = 0,     // the coloured source replaces the destination
    srcOr = 1,       // the foreground parts of the source darken the destination (channel AND)
    srcXor = 2,      // the foreground parts of the source invert the destination
    srcBic = 3,      // the foreground parts of the source paint the background colour
    notSrcCopy = 4,
    notSrcOr = 5,
    notSrcXor = 6,
    notSrcBic = 7,
    // Pattern modes (shapes drawn with the pen, filled or erased). A set pattern bit is the
    // foreground colour, a clear bit the background colour.
    patCopy = 8,     // set bits paint the foreground, clear bits the background
    patOr = 9,       // set bits paint the foreground, clear bits leave the pixel
    patXor = 10,     // set bits invert the pixel, clear bits leave it
    patBic = 11,     // set bits paint the background, clear bits leave the pixel
    notPatCopy = 12,
    notPatOr = 13,
    notPatXor = 14,
    notPatBic = 15,
    // Arithmetic modes, per 8-bit channel, with the source (or the pattern's colour) s and the
    // destination d. The weight and the pin are the port's operation colour (`OpColor`).
    blend = 32,         // (s * weight + d * (65535 - weight)) / 65535
    addPin = 33,        // min(s + d, pin)
    addOver = 34,       // (s + d) modulo 256
    subPin = 35,        // max(d - s, pin)
    transparent = 36,   // the source, except where it equals the background colour
    addMax = 37,        // max(s, d)
    adMax = 37,
    subOver = 38,       // (d - s) modulo 256
    adMin = 39,         // min(s, d)
    grayishTextOr = 49,
    hilite = 50,        // where the source is foreground: the background colour and the
                        // highlight colour change places in the destination
    ditherCopy = 64,    // added to a source mode: a shrinking copy averages the source pixels
                        // that fall into each destination pixel
};

// The classic colour constants of `ForeColor` and `BackColor`.
enum : long {
    whiteColor = 30,
    blackColor = 33,
    yellowColor = 69,
    magentaColor = 137,
    redColor = 205,
    cyanColor = 273,
    greenColor = 341,
    blueColor = 409,
};

// ---- Regions ----

// A set of pixels of the coordinate plane, kept as a list of rectangles. `rgnSize` and `rgnBBox`
// are kept up to date by every region call (`rgnSize` is 10 for an empty or rectangular region,
// larger otherwise). `data` is the stand-in's own rectangle set: do not touch it.
struct MacRegion {
    short rgnSize;
    Rect rgnBBox;
    void* data;
    uint32_t serial;  // changes whenever the region changes (ports cache their clipping by it)
};
typedef MacRegion Region;
typedef MacRegion* RgnPtr;
typedef MacRegion** RgnHandle;

// ---- Polygons ----

// A closed or open line path. `polySize` is 10 + 4 x the point count (saturated at 32767 for
// very long polygons; the point count is kept by the stand-in, `GetPolyPointCount`).
struct MacPolygon {
    short polySize;
    Rect polyBBox;
    Point polyPoints[1];  // as many as the polygon has
};
typedef MacPolygon Polygon;
typedef MacPolygon* PolyPtr;
typedef MacPolygon** PolyHandle;

// ---- Colour tables, bit maps, pixel maps ----

struct ColorSpec {
    short value;
    RGBColor rgb;
};

// A colour table of up to 256 entries; `ctSize` is the entry count minus one.
struct ColorTable {
    int32_t ctSeed;
    short ctFlags;
    short ctSize;
    ColorSpec ctTable[256];
};
typedef ColorTable* CTabPtr;
typedef ColorTable** CTabHandle;

// A one-bit image, or (with bit 0x8000 set in `rowBytes`) the start of a `PixMap`: the bit copy
// calls take either through a `BitMap` pointer and look at that bit.
struct BitMap {
    Ptr baseAddr;
    short rowBytes;  // bytes per row; 0x8000 set: this is a PixMap
    Rect bounds;     // the coordinates of the image: pixel (h, v) is column h - left, row v - top
};

enum : short { kPixMapFlag = short(0x8000), kRowBytesMask = 0x7FFF };

// A pixel map. The pixel (h, v) lives at baseAddr + (rowBytes & 0x7FFF) * (v - bounds.top) +
// (h - bounds.left) * pixelSize / 8. Row bytes are a multiple of 4; the stand-in makes maps of up
// to 0x7FFC row bytes (8191 pixels of 32 bits) and refuses wider ones.
struct PixMap {
    Ptr baseAddr;
    short rowBytes;      // with kPixMapFlag set
    Rect bounds;
    short pmVersion;
    short packType;
    int32_t packSize;
    Fixed hRes;          // 72 dpi: 0x00480000
    Fixed vRes;
    short pixelType;     // 0 indexed, 16 (RGBDirect) direct
    short pixelSize;     // 8, 16 or 32
    short cmpCount;      // 1 indexed, 3 direct
    short cmpSize;       // 8 indexed and 32-bit, 5 at 16 bits
    OSType pixelFormat;  // 'k32A'-like tag of the layout; informative
    CTabHandle pmTable;  // 8 bits: the colour table of the indexes; null for direct pixels
    void* pmExt;         // the stand-in's own data (the cairo surface of a 32-bit map)
};
typedef PixMap* PixMapPtr;
typedef PixMap** PixMapHandle;

// A colour pattern: a small pixel map repeated over the shape (`patType` 1), or a one-bit
// pattern (`patType` 0, `pat1Data`) drawn in the port's colours.
struct PixPat {
    short patType;
    PixMapHandle patMap;
    void* patData;       // the pixels of patMap
    void* patXData;
    short patXValid;
    void* patXMap;
    Pattern pat1Data;    // the one-bit form, used where colour patterns cannot be drawn
};
typedef PixPat* PixPatPtr;
typedef PixPat** PixPatHandle;

// ---- Devices ----

struct GDevice {
    short gdRefNum;
    short gdID;
    short gdType;        // 2: direct device
    void* gdITable;
    short gdResPref;
    void* gdSearchProc;
    void* gdCompProc;
    short gdFlags;
    PixMapHandle gdPMap; // the device's pixel map (the screen has no pixels here: baseAddr null)
    long gdRefCon;
    void* gdNextGD;
    Rect gdRect;         // the device's bounds in global coordinates
    long gdMode;
    short gdCCBytes;
    short gdCCDepth;
    void* gdCCXData;
    void* gdCCXMask;
    long gdReserved;
};
typedef GDevice* GDPtr;
typedef GDevice** GDHandle;

// ---- Text metrics (the text stand-in fills them) ----

struct FontInfo {
    short ascent;
    short descent;
    short widMax;
    short leading;
};

// ---- Bottleneck procedures ----

// What a shape call does with its shape.
enum GrafVerb : short {
    kQDGrafVerbFrame = 0,
    kQDGrafVerbPaint = 1,
    kQDGrafVerbErase = 2,
    kQDGrafVerbInvert = 3,
    kQDGrafVerbFill = 4,
};

// Every drawing call of a port goes through its procedure record (`grafProcs`) when it has one,
// else through the standard procedures (`StdText`, `StdLine`, ... `StdComment`). A procedure
// replaced by a picture player or recorder usually ends by calling the standard one.
//   textProc     the text of DrawText/DrawString/DrawChar, drawn at the pen and scaled by
//                numer/denom (the text stand-in draws it; see `QDTextHooks` in ports.h)
//   lineProc     a line from the pen location to newPt, drawn with the pen (the pen location is
//                moved by the caller afterwards)
//   rectProc, rRectProc, ovalProc, arcProc, polyProc, rgnProc
//                a shape framed, painted, erased, inverted or filled (with the port's fill
//                pattern) as the verb says
//   bitsProc     a bit copy into the port (CopyBits whose destination is the port's pixel map)
//   commentProc  a picture comment (`PicComment`); draws nothing
//   txMeasProc   measures text for the text stand-in; returns the advance width
//   getPicProc, putPicProc
//                read and write picture data (the picture player and recorder)
//   opcodeProc   an unknown picture opcode met by the player
struct CGrafPort;
typedef void (*QDTextProcPtr)(short byteCount, const void* textBuf, Point numer, Point denom);
typedef void (*QDLineProcPtr)(Point newPt);
typedef void (*QDRectProcPtr)(GrafVerb verb, const Rect* r);
typedef void (*QDRRectProcPtr)(GrafVerb verb, const Rect* r, short ovalWidth, short ovalHeight);
typedef void (*QDOvalProcPtr)(GrafVerb verb, const Rect* r);
typedef void (*QDArcProcPtr)(GrafVerb verb, const Rect* r, short startAngle, short arcAngle);
typedef void (*QDPolyProcPtr)(GrafVerb verb, PolyHandle poly);
typedef void (*QDRgnProcPtr)(GrafVerb verb, RgnHandle rgn);
typedef void (*QDBitsProcPtr)(const BitMap* srcBits, const Rect* srcRect, const Rect* dstRect, short mode,
                              RgnHandle maskRgn);
typedef void (*QDCommentProcPtr)(short kind, short dataSize, SysHandle dataHandle);
typedef short (*QDTxMeasProcPtr)(short byteCount, const void* textAddr, Point* numer, Point* denom,
                                 FontInfo* info);
typedef void (*QDGetPicProcPtr)(void* dataPtr, short byteCount);
typedef void (*QDPutPicProcPtr)(const void* dataPtr, short byteCount);
typedef void (*QDOpcodeProcPtr)(const Rect* fromRect, const Rect* toRect, uint16_t opcode, int16_t version);

struct CQDProcs {
    QDTextProcPtr textProc;
    QDLineProcPtr lineProc;
    QDRectProcPtr rectProc;
    QDRRectProcPtr rRectProc;
    QDOvalProcPtr ovalProc;
    QDArcProcPtr arcProc;
    QDPolyProcPtr polyProc;
    QDRgnProcPtr rgnProc;
    QDBitsProcPtr bitsProc;
    QDCommentProcPtr commentProc;
    QDTxMeasProcPtr txMeasProc;
    QDGetPicProcPtr getPicProc;
    QDPutPicProcPtr putPicProc;
    QDOpcodeProcPtr opcodeProc;
    void* newProc1;
    void* glyphsProc;
    void* printerStatusProc;
    void* newProc4;
    void* newProc5;
    void* newProc6;
};
typedef CQDProcs QDProcs;
typedef CQDProcs* CQDProcsPtr;
typedef CQDProcs* QDProcsPtr;

// ---- Graphics ports ----

struct QDPortExtra;  // the stand-in's private part of a port (cairo surface, clip cache, recording)

// A graphics port: a window's, a dialog's, an offscreen world's or a work port's drawing state.
// The fields up to `grafProcs` are the classic colour port's; the ones after it are the stand-in's
// own (read them through the accessors). Coordinates are the port's local ones: the pixel map's
// `bounds` say which local point is its top-left pixel (SetOrigin moves portRect, the bounds and
// the visible region together, not the clip region).
struct CGrafPort {
    short device;
    PixMapHandle portPixMap;  // the pixels drawn into (GetPortPixMap)
    short portVersion;        // 0xC000: a colour port
    void* grafVars;
    short chExtra;            // extra width per character (text stand-in)
    short pnLocHFrac;         // fractional pen position (text stand-in)
    Rect portRect;            // the port's rectangle in local coordinates
    RgnHandle visRgn;         // the visible part (the whole port for offscreens)
    RgnHandle clipRgn;        // the clip region set by the program (ClipRect, SetClip)
    PixPatHandle bkPixPat;    // null unless a colour background pattern is set
    RGBColor rgbFgColor;      // foreground colour
    RGBColor rgbBkColor;      // background colour
    Point pnLoc;              // pen location
    Point pnSize;             // pen width (h) and height (v); 0 in either draws nothing
    short pnMode;             // pen transfer mode (patCopy by default)
    PixPatHandle pnPixPat;    // null unless a colour pen pattern is set
    PixPatHandle fillPixPat;  // null unless a colour fill pattern is set
    short pnVis;              // pen visibility: drawing happens when >= 0 (HidePen/ShowPen)
    short txFont;             // text font family number (text stand-in)
    Style txFace;             // text face bits
    uint8_t txFacePad;
    short txMode;             // text transfer mode (srcOr by default)
    short txSize;             // text size in points, 0 = the font's default
    Fixed spExtra;            // extra width of space characters
    long fgColor;             // foreground as a pixel value of the port's map: 0x00RRGGBB at 32
                              // bits, 1-5-5-5 at 16, the nearest colour-table index at 8
    long bkColor;             // background the same way
    short colrBit;
    short patStretch;
    SysHandle picSave;        // non-null while a picture is being recorded (owned by the picture
                              // recorder; the standard procedures hand it every drawing call)
    void* rgnSave;            // non-null between OpenRgn and CloseRgn (the stand-in's outline)
    PolyHandle polySave;      // non-null between OpenPoly and ClosePoly
    CQDProcsPtr grafProcs;    // the port's procedure record, or null for the standard ones

    // The stand-in's own fields.
    Pattern pnPat;            // the pen pattern (one-bit form)
    Pattern bkPat;            // the background pattern (EraseRect and friends)
    Pattern fillPat;          // the fill pattern of FillRect and friends
    RGBColor rgbOpColor;      // weight of blend, pin of addPin/subPin (OpColor)
    RGBColor rgbHiliteColor;  // the highlight colour of hilite mode
    QDPortExtra* extra;
};
typedef CGrafPort GrafPort;
typedef CGrafPort* GrafPtr;
typedef CGrafPort* CGrafPtr;
typedef CGrafPort* GWorldPtr;
typedef CGrafPort* GrafPortPtr;

// Offscreen world flags (NewGWorld, UpdateGWorld, GetPixelsState).
typedef unsigned long GWorldFlags;
enum : unsigned long {
    pixPurge = 1UL << 0,
    noNewDevice = 1UL << 1,
    useTempMem = 1UL << 2,   // the pixels come from temporary memory (and count against its limit)
    keepLocal = 1UL << 3,
    unsetPix = 1UL << 4,     // NewGWorld: the pixels are left as they come, for a caller that paints them all
    pixelsPurgeable = 1UL << 6,
    pixelsLocked = 1UL << 7,
    mapPix = 1UL << 16,
    newDepth = 1UL << 17,
    alignPix = 1UL << 18,
    newRowBytes = 1UL << 19,
    reallocPix = 1UL << 20,
    clipPix = 1UL << 28,     // UpdateGWorld: keep the pixels that still fit
    stretchPix = 1UL << 29,  // UpdateGWorld: scale the old pixels into the new size
    ditherPix = 1UL << 30,
    gwFlagErr = 1UL << 31,
};

// A cursor image (the stand-in only remembers which one is set).
struct Cursor {
    uint16_t data[16];
    uint16_t mask[16];
    Point hotSpot;
};
