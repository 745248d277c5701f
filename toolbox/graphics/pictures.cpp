// Picture handles and the picture recorder: OpenPicture and ClosePicture, and the recording side
// of the standard procedures, which writes every drawing call of a recording port, with the port
// state it needs, as PICT version 2 opcodes.
#include "toolbox/graphics/pictures.h"

#include "toolbox/graphics/geometry.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/pict_format.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_internal.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Fixed is 16.16, so the 72 sits in the high word and the value is 0x00480000. It serves both the
// extended picture header and the resolution fields of each pixel map header.
constexpr Fixed k72Dpi = 72 << 16;

// One picture being recorded: the port it records, its handle (also the port's `picSave`), the
// opcodes written so far and the state they have set.
struct Recording {
    // A recording belongs to one port. RecordingOf compares this pointer, together with the port's
    // `picSave`, to find the recording again.
    CGrafPtr port = nullptr;
    PicHandle picture = nullptr;
    Rect frame = {0, 0, 0, 0};
    // Grows with every recorded call and holds no end opcode until StorePicture adds it. The
    // picture handle keeps its earlier contents until then.
    PictWriter out;
    // What a reader of the opcodes written so far would have as its drawing state. A setting is
    // written only when the port differs from this copy, so each write has to update the copy too,
    // and the starting values have to be those a reader starts with.
    PictDrawState state;
    // A private copy owned by the recording and disposed of by End, so later changes to the port's
    // own clip region do not alter it.
    RgnHandle clip = nullptr;  // the clip last written; null until the first drawing call
    // Forces the first highlight colour out even when it equals the black that `hilite` starts
    // with. After that only a change of colour is written.
    bool hiliteWritten = false;
    RGBColor hilite = {0, 0, 0};
};

// Owns the Recording objects: OpenPicture adds one and End removes and deletes it. Several ports
// may record at once, each with its own entry.
std::vector<Recording*> gRecordings;

// Finds the live recording of `port`, or null. Both the port and its `picSave` must match, so a
// port whose `picSave` has been cleared or names another picture is not taken for a recording one.
Recording* RecordingOf(CGrafPtr port)
{
    QDMainThreadOnly();
    if (port == nullptr || port->picSave == nullptr) return nullptr;
    for (Recording* r : gRecordings)
        if (r->port == port && port->picSave == reinterpret_cast<SysHandle>(r->picture)) return r;
    return nullptr;
}

// The recording of the current port, when what it draws now belongs in its picture: outlines
// collected by OpenRgn or OpenPoly are not drawn and are not recorded either.
Recording* Current()
{
    // A null port needs no test of its own: RecordingOf returns null for it, and the check of `r`
    // comes before `port` is dereferenced.
    CGrafPtr port = GetQDGlobalsThePort();
    Recording* r = RecordingOf(port);
    if (r == nullptr || port->rgnSave != nullptr || port->polySave != nullptr) return nullptr;
    return r;
}

// Frees the recording and its clip copy but not the picture handle, which outlives it. `r` is
// dangling afterwards, and so are iterators into gRecordings, so a loop over the list has to stop
// after calling this.
void End(Recording* r)
{
    std::erase(gRecordings, r);
    if (r->clip != nullptr) DisposeRgn(r->clip);
    delete r;
}

bool SamePattern(const Pattern& a, const Pattern& b) { return std::memcmp(a.pat, b.pat, 8) == 0; }
bool SameColour(const RGBColor& a, const RGBColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
bool SamePoint(Point a, Point b) { return a.h == b.h && a.v == b.v; }
bool SameRect(const Rect& a, const Rect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
// The signed range suits line offsets, while text offsets use the unsigned one below: -5 fits the
// first and not the second.
bool FitsByte(int value) { return value >= -128 && value <= 127; }
bool FitsUnsignedByte(int value) { return value >= 0 && value <= 255; }

void WriteColour(PictWriter& out, uint16_t op, const RGBColor& c)
{
    out.opcode(op);
    out.u16(c.red);
    out.u16(c.green);
    out.u16(c.blue);
}

void WritePattern(PictWriter& out, uint16_t op, const Pattern& p)
{
    out.opcode(op);
    out.bytes(p.pat, 8);
}

// ---- State opcodes ----

// What every drawing call depends on: the clip and the colours.
void WriteCommonState(Recording* r, CGrafPtr port)
{
    PictWriter& out = r->out;
    // The port's clip is written when none has been written yet or when its shape differs from the
    // last one. Comparing shapes rather than handles catches a region edited in place and skips a
    // different handle with an equal shape.
    if (port->clipRgn != nullptr && (r->clip == nullptr || !EqualRgn(r->clip, port->clipRgn))) {
        // The region goes into its own writer first, so a failed attempt leaves nothing behind in
        // the recording's opcode stream.
        PictWriter region;
        bool exact = WritePictRegion(port->clipRgn, region);
        if (!exact) {
            // A clip too complex for the format is written as its bounding box.
            RgnHandle box = NewRgn();
            Rect bounds;
            GetRegionBounds(port->clipRgn, &bounds);
            if (box != nullptr) {
                RectRgn(box, &bounds);
                WritePictRegion(box, region);
                DisposeRgn(box);
            }
        }
        out.opcode(kPictClip);
        out.bytes(region.data(), region.size());
        // If no region can be allocated, `clip` stays null and the next drawing call writes the
        // clip again. That costs space but leaves the picture correct.
        if (r->clip == nullptr) r->clip = NewRgn();
        if (r->clip != nullptr) CopyRgn(port->clipRgn, r->clip);
    }
    if (!SameColour(port->rgbFgColor, r->state.fore)) {
        WriteColour(out, kPictRGBFgCol, port->rgbFgColor);
        r->state.fore = port->rgbFgColor;
    }
    if (!SameColour(port->rgbBkColor, r->state.back)) {
        WriteColour(out, kPictRGBBkCol, port->rgbBkColor);
        r->state.back = port->rgbBkColor;
    }
    if (!SameColour(port->rgbOpColor, r->state.op)) {
        WriteColour(out, kPictOpColor, port->rgbOpColor);
        r->state.op = port->rgbOpColor;
    }
}

// Writes the highlight colour only for calls that use it, so a picture that never highlights
// carries no such opcode.
void WriteHilite(Recording* r, CGrafPtr port, bool usesHilite)
{
    if (!usesHilite) return;
    if (!r->hiliteWritten || !SameColour(port->rgbHiliteColor, r->hilite)) {
        WriteColour(r->out, kPictHiliteColor, port->rgbHiliteColor);
        r->hilite = port->rgbHiliteColor;
        r->hiliteWritten = true;
    }
}

// The pen, for lines and for framed and painted shapes.
void WritePenState(Recording* r, CGrafPtr port, bool withSize)
{
    PictWriter& out = r->out;
    if (withSize && !SamePoint(port->pnSize, r->state.pnSize)) {
        out.opcode(kPictPnSize);
        out.point(port->pnSize);
        r->state.pnSize = port->pnSize;
    }
    if (port->pnMode != r->state.pnMode) {
        out.opcode(kPictPnMode);
        out.s16(port->pnMode);
        r->state.pnMode = port->pnMode;
    }
    if (!SamePattern(port->pnPat, r->state.pnPat)) {
        WritePattern(out, kPictPnPat, port->pnPat);
        r->state.pnPat = port->pnPat;
    }
    // Here `hilite` is the transfer mode constant, not the colour field of the same name in
    // Recording.
    WriteHilite(r, port, port->pnMode == hilite);
}

// The state a shape call of `verb` draws with.
void WriteShapeState(Recording* r, CGrafPtr port, GrafVerb verb)
{
    WriteCommonState(r, port);
    switch (verb) {
    case kQDGrafVerbFrame:
        WritePenState(r, port, true);
        break;
    case kQDGrafVerbPaint:
        WritePenState(r, port, false);
        break;
    case kQDGrafVerbErase:
        if (!SamePattern(port->bkPat, r->state.bkPat)) {
            WritePattern(r->out, kPictBkPat, port->bkPat);
            r->state.bkPat = port->bkPat;
        }
        break;
    case kQDGrafVerbFill:
        if (!SamePattern(port->fillPat, r->state.fillPat)) {
            WritePattern(r->out, kPictFillPat, port->fillPat);
            r->state.fillPat = port->fillPat;
        }
        break;
    case kQDGrafVerbInvert: {
        // Highlighting is asked for by clearing the hilite bit just before the call, which the
        // call then sets again: the picture asks for it the same way.
        bool highlight = (LMGetHiliteMode() & kHiliteBitMask) == 0;
        // The colour goes out before the highlight request, so the request stands nearer to the
        // shape it applies to.
        WriteHilite(r, port, highlight);
        if (highlight) {
            r->out.opcode(kPictHiliteMode);
            // The request is this call's, which is recorded rather than drawn.
            LMSetHiliteMode(uint8_t(LMGetHiliteMode() | kHiliteBitMask));
        }
        break;
    }
    }
}

// Brings font, face, mode, size, spacing and scaling up to date before a text opcode. `numer` and
// `denom` come from the call rather than from the port.
void WriteTextState(Recording* r, CGrafPtr port, Point numer, Point denom)
{
    PictWriter& out = r->out;
    PictDrawState& s = r->state;
    if (port->txFont != s.txFont) {
        out.opcode(kPictTxFont);
        out.s16(port->txFont);
        s.txFont = port->txFont;
    }
    if (port->txFace != s.txFace) {
        out.opcode(kPictTxFace);
        out.u8(port->txFace);
        s.txFace = port->txFace;
    }
    if (port->txMode != s.txMode) {
        out.opcode(kPictTxMode);
        out.s16(port->txMode);
        s.txMode = port->txMode;
    }
    if (port->txSize != s.txSize) {
        out.opcode(kPictTxSize);
        out.s16(port->txSize);
        s.txSize = port->txSize;
    }
    if (port->spExtra != s.spExtra) {
        out.opcode(kPictSpExtra);
        out.s32(port->spExtra);
        s.spExtra = port->spExtra;
    }
    if (port->chExtra != s.chExtra) {
        out.opcode(kPictChExtra);
        out.s16(port->chExtra);
        s.chExtra = port->chExtra;
    }
    // The ratio is compared as written, not reduced: 2/1 followed by 4/2 counts as a change and is
    // written again.
    if (!SamePoint(numer, s.txNumer) || !SamePoint(denom, s.txDenom)) {
        out.opcode(kPictTxRatio);
        out.point(numer);
        out.point(denom);
        s.txNumer = numer;
        s.txDenom = denom;
    }
    WriteHilite(r, port, port->txMode == hilite);
}

// One text opcode of at most 255 bytes at `location`, placed relative to the last text when the
// offset fits a byte.
void WriteTextRun(Recording* r, Point location, const uint8_t* text, int count)
{
    PictWriter& out = r->out;
    // Offsets are taken from the start of the previous text, not from its end. After text at h 10,
    // text at h 60 on the same line gives dh 50 and takes the one-byte form; a move left to h 5
    // gives dh -5 and needs the full point.
    int dh = location.h - r->state.txLoc.h, dv = location.v - r->state.txLoc.v;
    if (dv == 0 && FitsUnsignedByte(dh)) {
        out.opcode(kPictDHText);
        out.u8(uint8_t(dh));
    } else if (dh == 0 && FitsUnsignedByte(dv)) {
        out.opcode(kPictDVText);
        out.u8(uint8_t(dv));
    } else if (FitsUnsignedByte(dh) && FitsUnsignedByte(dv)) {
        out.opcode(kPictDHDVText);
        out.u8(uint8_t(dh));
        out.u8(uint8_t(dv));
    } else {
        out.opcode(kPictLongText);
        out.point(location);
    }
    // The length is a single byte, so the caller has to keep `count` within 255; RecordText does
    // this by cutting the text into pieces.
    out.u8(uint8_t(count));
    out.bytes(text, size_t(count));
    r->state.txLoc = location;
}

// ---- Bit images ----

void WritePixMapHeader(PictWriter& out, short rowBytes, const Rect& bounds, short packType, short pixelType,
                       short pixelSize, short cmpCount, short cmpSize)
{
    // The high bit of rowBytes marks the record as a pixel map rather than a plain bitmap.
    out.u16(uint16_t(rowBytes) | 0x8000);
    out.rect(bounds);
    out.s16(0);  // pmVersion
    out.s16(packType);
    out.s32(0);  // packSize
    out.s32(k72Dpi);
    out.s32(k72Dpi);
    out.s16(pixelType);
    out.s16(pixelSize);
    out.s16(cmpCount);
    out.s16(cmpSize);
    out.s32(0);  // planeBytes
    out.s32(0);  // pmTable
    out.s32(0);  // pmReserved
}

// One row of pixel data: packed with its byte count when the rows are `rowBytes` >= 8 long, as
// they are otherwise.
void WriteRowBytes(PictWriter& out, const uint8_t* row, size_t count, int rowBytes)
{
    if (rowBytes < 8) {
        out.bytes(row, count);
        return;
    }
    PictWriter packed;
    PackBitsRow(row, count, packed);
    if (rowBytes > 250)
        out.u16(uint16_t(packed.size()));
    else
        out.u8(uint8_t(packed.size()));
    out.bytes(packed.data(), packed.size());
}

// Copies through memcpy because the pointer need not be aligned for a 32-bit read. The word is in
// the machine's byte order, so the callers take channels out by shifting rather than by byte
// position.
uint32_t ReadWord32(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

uint16_t ReadWord16(const uint8_t* p)
{
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// Records one bit image. The header, rectangles, mode, mask and rows are built in `body` and
// appended to the recording only when complete, so a return on the way, such as for a mask region
// too complex for the format, leaves no partial opcode in the picture.
void WriteBits(Recording* r, const BitMap* src, const Rect* srcRect, const Rect* dstRect, short mode,
               RgnHandle maskRgn)
{
    if (src == nullptr || src->baseAddr == nullptr || srcRect == nullptr || dstRect == nullptr) return;
    bool isPixMap = (src->rowBytes & kPixMapFlag) != 0;
    const PixMap* pm = isPixMap ? reinterpret_cast<const PixMap*>(src) : nullptr;
    int depth = isPixMap ? pm->pixelSize : 1;
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return;

    // Only the part of the source inside its map is recorded, with the destination shrunk alike.
    Rect part;
    // An empty intersection means there is nothing to record. A non-empty one also shows that
    // `srcRect` has width and height, so the divisions by `sw` and `sh` below cannot be by zero.
    if (!SectRect(srcRect, &src->bounds, &part)) return;
    long sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    long dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
    // Maps a source coordinate to the destination in proportion. With a source of 0 to 100 drawn
    // to 0 to 200 and a map that ends at 50, the right edge becomes 0 + 50 * 200 / 100 = 100. The
    // work is done in long and the division truncates.
    auto mapH = [&](long h) { return short(dstRect->left + (h - srcRect->left) * dw / sw); };
    auto mapV = [&](long v) { return short(dstRect->top + (v - srcRect->top) * dh / sh); };
    Rect dst = {mapV(part.top), mapH(part.left), mapV(part.bottom), mapH(part.right)};

    const long srcRowBytes = src->rowBytes & kRowBytesMask;
    const int w = part.right - part.left, h = part.bottom - part.top;
    // Offsets of the recorded part from the map's top left pixel. The bounds need not start at
    // zero: a part starting at 15 in a map starting at 10 gives 5.
    const int x0 = part.left - src->bounds.left, y0 = part.top - src->bounds.top;
    auto sourceRow = [&](int y) {
        return reinterpret_cast<const uint8_t*>(src->baseAddr) + srcRowBytes * (y0 + y);
    };

    PictWriter body;
    uint16_t op;
    int rowBytes;
    std::vector<uint8_t> row;
    if (depth == 1 && !isPixMap) {
        // Rows of single bits are rounded up to whole 16-bit words: 17 pixels need (17 + 15) / 16
        // * 2 = 4 bytes, and 65 pixels need 10.
        rowBytes = ((w + 15) / 16) * 2;
        op = rowBytes < 8 ? kPictBitsRect : kPictPackBitsRect;
        body.u16(uint16_t(rowBytes));
        body.rect(part);
    } else if (depth == 8) {
        // Rounded up to an even length: 5 pixels take 6 bytes. The spare byte is zero, because the
        // row buffer is cleared before each copy.
        rowBytes = (w + 1) & ~1;
        op = rowBytes < 8 ? kPictBitsRect : kPictPackBitsRect;
        WritePixMapHeader(body, short(rowBytes), part, 0, 0, 8, 1, 8);
        const ColorTable* table = pm->pmTable != nullptr ? *pm->pmTable : nullptr;
        // `ctSize` is the index of the last entry, hence the + 1 here and the - 1 when it is
        // written. The clamp limits the table to the 256 colours an 8-bit pixel can select.
        // Without a table, the 256 system colours are written instead.
        int entries = table != nullptr ? std::clamp<int>(table->ctSize + 1, 0, 256) : 256;
        body.s32(table != nullptr ? table->ctSeed : 0);
        body.s16(0);
        body.s16(int16_t(entries - 1));
        for (int i = 0; i < entries; i++) {
            RGBColor c = table != nullptr ? table->ctTable[i].rgb : QDSystemColour(i);
            // Entries are numbered by position; the index values stored in the source table are
            // not carried over.
            body.s16(int16_t(i));
            body.u16(c.red);
            body.u16(c.green);
            body.u16(c.blue);
        }
    } else if (depth == 16) {
        rowBytes = w * 2;
        op = kPictDirectBitsRect;
        body.u32(0x000000FF);
        WritePixMapHeader(body, short(rowBytes), part, rowBytes < 8 ? kPackNone : kPackWords, 16, 16, 3, 5);
    } else if (depth == 32) {
        rowBytes = w * 4;
        // The row length shares its header field with flag bits, so an image whose rows do not fit
        // below them is not recorded.
        if (rowBytes > kRowBytesMask) return;
        op = kPictDirectBitsRect;
        // Transparency is kept (an alpha plane) only when some pixel is not opaque.
        bool alpha = false;
        for (int y = 0; y < h && !alpha; y++)
            for (int x = 0; x < w && !alpha; x++)
                alpha = (ReadWord32(sourceRow(y) + size_t(x0 + x) * 4) >> 24) != 0xFF;
        body.u32(0x000000FF);
        WritePixMapHeader(body, short(rowBytes), part, rowBytes < 8 ? kPackNone : kPackComponents, 16, 32,
                          alpha ? 4 : 3, 8);
        // This depth writes its own rectangles, mode, mask and rows and then returns, because its
        // packed rows are stored by colour plane, unlike the shared row loop further down.
        body.rect(part);
        body.rect(dst);
        body.s16(mode);
        if (maskRgn != nullptr && !WritePictRegion(maskRgn, body)) return;
        int planes = alpha ? 4 : 3;
        for (int y = 0; y < h; y++) {
            const uint8_t* line = sourceRow(y);
            if (rowBytes < 8) {
                for (int x = 0; x < w; x++) {
                    uint32_t p = ReadWord32(line + size_t(x0 + x) * 4);
                    if (!alpha) p |= 0xFF000000;
                    body.u32(p);
                }
                continue;
            }
            // One row holds all values of a channel before the next channel: two pixels without
            // alpha become R0 R1 G0 G1 B0 B1. `rowBytes` stays at four bytes a pixel even when
            // only three planes are stored.
            row.assign(size_t(w) * size_t(planes), 0);
            for (int x = 0; x < w; x++) {
                uint32_t p = ReadWord32(line + size_t(x0 + x) * 4);
                // Channels come from the top of the word down: alpha at bit 24, then red, green
                // and blue at 16, 8 and 0. Without alpha the walk starts at red.
                int shift = alpha ? 24 : 16;
                for (int c = 0; c < planes; c++, shift -= 8)
                    row[size_t(c) * size_t(w) + size_t(x)] = uint8_t(p >> shift);
            }
            WriteRowBytes(body, row.data(), row.size(), rowBytes);
        }
        if (maskRgn != nullptr) op = kPictDirectBitsRgn;
        if (!body.ok()) return;
        r->out.opcode(op);
        r->out.bytes(body.data(), body.size());
        return;
    } else {
        return;
    }

    body.rect(part);
    body.rect(dst);
    body.s16(mode);
    if (maskRgn != nullptr) {
        if (!WritePictRegion(maskRgn, body)) return;
        // Each opcode with a mask region follows directly after its plain form, so adding one
        // turns either rectangle opcode into its region variant.
        op = uint16_t(op + 1);
    }
    for (int y = 0; y < h; y++) {
        const uint8_t* line = sourceRow(y);
        if (depth == 16) {
            std::vector<uint16_t> words(static_cast<size_t>(w));
            // The words are copied out first because the packer works on whole 16-bit units, not
            // on bytes.
            for (int x = 0; x < w; x++) words[size_t(x)] = ReadWord16(line + size_t(x0 + x) * 2);
            if (rowBytes < 8) {
                for (uint16_t word : words) body.u16(word);
                continue;
            }
            PictWriter packed;
            PackWordsRow(words.data(), words.size(), packed);
            if (rowBytes > 250)
                body.u16(uint16_t(packed.size()));
            else
                body.u8(uint8_t(packed.size()));
            body.bytes(packed.data(), packed.size());
            continue;
        }
        row.assign(size_t(rowBytes), 0);
        if (depth == 8) {
            std::memcpy(row.data(), line + x0, size_t(w));
        } else {
            for (int x = 0; x < w; x++) {
                // Shifts the bits so that the part's first pixel becomes the top bit of the row.
                // With `x0` 3, pixel 0 is read with mask 0x10 of the first source byte and stored
                // as 0x80.
                int bit = x0 + x;
                if (line[bit >> 3] & (0x80 >> (bit & 7))) row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
            }
        }
        WriteRowBytes(body, row.data(), row.size(), rowBytes);
    }
    if (!body.ok()) return;
    r->out.opcode(op);
    r->out.bytes(body.data(), body.size());
}

// ---- The recorder's procedures ----

void RecordText(short byteCount, const void* textBuf, Point numer, Point denom)
{
    Recording* r = Current();
    if (r == nullptr || byteCount <= 0 || textBuf == nullptr) return;
    CGrafPtr port = r->port;
    WriteCommonState(r, port);
    WriteTextState(r, port, numer, denom);
    const auto* text = static_cast<const uint8_t*>(textBuf);
    Point location = port->pnLoc;
    int done = 0;
    while (done < byteCount) {
        // A text of 600 bytes becomes pieces of 255, 255 and 90. The last piece is not measured,
        // since nothing follows it.
        int count = std::min(255, byteCount - done);
        WriteTextRun(r, location, text + done, count);
        done += count;
        if (done < byteCount) {
            // A text longer than an opcode holds goes on where the previous piece ended.
            CQDProcsPtr procs = port->grafProcs;
            QDTxMeasProcPtr measure = procs != nullptr && procs->txMeasProc != nullptr ? procs->txMeasProc : StdTxMeas;
            // Each piece is measured with fresh copies, since the measuring procedure takes
            // pointers and may change the ratio. The width is then scaled by the ratio it leaves
            // behind.
            Point n = numer, d = denom;
            FontInfo info;
            long width = measure(short(count), text + done - count, &n, &d, &info);
            if (d.h != 0) width = width * n.h / d.h;
            // Clamped because a coordinate is a short, and a very long text would otherwise wrap
            // round to the opposite side.
            location.h = short(std::clamp<long>(location.h + width, -32767, 32767));
        }
    }
}

// Picks the shortest of four line opcodes. The start is left out when it equals the end of the
// last recorded line, and the end becomes two offset bytes when both lie in -128 to 127. A line
// from (0,0) to h 10, v 5 is short; one starting at its end point then needs no start.
void RecordLine(Point newPt)
{
    Recording* r = Current();
    if (r == nullptr) return;
    CGrafPtr port = r->port;
    WriteCommonState(r, port);
    WritePenState(r, port, true);
    PictWriter& out = r->out;
    Point from = port->pnLoc;
    int dh = newPt.h - from.h, dv = newPt.v - from.v;
    bool small = FitsByte(dh) && FitsByte(dv);
    if (SamePoint(from, r->state.pnLoc)) {
        if (small) {
            out.opcode(kPictShortLineFrom);
            // The cast keeps the two's complement bits, so an offset of -3 is stored as 0xFD.
            out.u8(uint8_t(dh));
            out.u8(uint8_t(dv));
        } else {
            out.opcode(kPictLineFrom);
            out.point(newPt);
        }
    } else if (small) {
        out.opcode(kPictShortLine);
        out.point(from);
        out.u8(uint8_t(dh));
        out.u8(uint8_t(dv));
    } else {
        out.opcode(kPictLine);
        out.point(from);
        out.point(newPt);
    }
    r->state.pnLoc = newPt;
}

// A rectangle-based shape: the "same" opcode when the rectangle is the last one written.
void WriteShapeRect(Recording* r, uint16_t op, uint16_t sameOp, GrafVerb verb, const Rect* rect)
{
    if (SameRect(*rect, r->state.lastRect)) {
        r->out.opcode(uint16_t(sameOp + int(verb)));
        return;
    }
    r->out.opcode(uint16_t(op + int(verb)));
    r->out.rect(*rect);
    r->state.lastRect = *rect;
}

void RecordRect(GrafVerb verb, const Rect* rect)
{
    Recording* r = Current();
    if (r == nullptr || rect == nullptr) return;
    WriteShapeState(r, r->port, verb);
    WriteShapeRect(r, kPictFrameRect, kPictFrameSameRect, verb, rect);
}

void RecordRRect(GrafVerb verb, const Rect* rect, short ovalWidth, short ovalHeight)
{
    Recording* r = Current();
    if (r == nullptr || rect == nullptr) return;
    WriteShapeState(r, r->port, verb);
    Point size = {ovalHeight, ovalWidth};
    // The corner size is state of its own and must precede the shape opcode, which carries only
    // the rectangle.
    if (!SamePoint(size, r->state.ovSize)) {
        r->out.opcode(kPictOvSize);
        r->out.point(size);
        r->state.ovSize = size;
    }
    WriteShapeRect(r, kPictFrameRRect, kPictFrameSameRRect, verb, rect);
}

void RecordOval(GrafVerb verb, const Rect* rect)
{
    Recording* r = Current();
    if (r == nullptr || rect == nullptr) return;
    WriteShapeState(r, r->port, verb);
    WriteShapeRect(r, kPictFrameOval, kPictFrameSameOval, verb, rect);
}

void RecordArc(GrafVerb verb, const Rect* rect, short startAngle, short arcAngle)
{
    Recording* r = Current();
    if (r == nullptr || rect == nullptr) return;
    WriteShapeState(r, r->port, verb);
    WriteShapeRect(r, kPictFrameArc, kPictFrameSameArc, verb, rect);
    // The angles follow both forms of the opcode; only the rectangle can be left out as a repeat.
    r->out.s16(startAngle);
    r->out.s16(arcAngle);
}

void RecordPoly(GrafVerb verb, PolyHandle poly)
{
    Recording* r = Current();
    if (r == nullptr || poly == nullptr || *poly == nullptr) return;
    long count = GetPolyPointCount(poly);
    if (count <= 0 || count > (32767 - 10) / 4) return;  // beyond what the format's size word holds
    WriteShapeState(r, r->port, verb);
    PictWriter& out = r->out;
    out.opcode(uint16_t(kPictFramePoly + int(verb)));
    // The size covers itself (2 bytes), the bounding box (8) and 4 bytes a point: 4 points give
    // 26. The limit above allows 8189 points, for a size of 32766.
    out.s16(int16_t(10 + 4 * count));
    out.rect((**poly).polyBBox);
    for (long i = 0; i < count; i++) out.point((**poly).polyPoints[i]);
}

void RecordRgn(GrafVerb verb, RgnHandle rgn)
{
    Recording* r = Current();
    if (r == nullptr || rgn == nullptr) return;
    PictWriter region;
    // The region is converted before any state is written, so one that does not fit leaves the
    // picture as it was.
    if (!WritePictRegion(rgn, region)) return;  // beyond what the format's size word holds
    WriteShapeState(r, r->port, verb);
    r->out.opcode(uint16_t(kPictFrameRgn + int(verb)));
    r->out.bytes(region.data(), region.size());
}

void RecordBits(const BitMap* srcBits, const Rect* srcRect, const Rect* dstRect, short mode, RgnHandle maskRgn)
{
    Recording* r = Current();
    if (r == nullptr) return;
    WriteCommonState(r, r->port);
    // The dither flag can be combined with a transfer mode, so it is masked off before the
    // comparison. The mode itself is recorded with the flag.
    WriteHilite(r, r->port, (mode & ~ditherCopy) == hilite);
    WriteBits(r, srcBits, srcRect, dstRect, mode, maskRgn);
}

// Comments depend on no drawing state, so none is written. The length is limited to what the
// handle holds, and a comment with no data, or a size of zero or less, is recorded by its kind
// alone.
void RecordComment(short kind, short dataSize, SysHandle dataHandle)
{
    Recording* r = Current();
    if (r == nullptr) return;
    PictWriter& out = r->out;
    long size = dataHandle != nullptr && *dataHandle != nullptr
                    ? std::min<long>(dataSize, GetHandleSize(dataHandle))
                    : 0;
    if (size <= 0) {
        out.opcode(kPictShortComment);
        out.s16(kind);
        return;
    }
    out.opcode(kPictLongComment);
    out.s16(kind);
    out.s16(int16_t(size));
    out.bytes(*dataHandle, size_t(size));
}

CQDProcs MakeRecorder()
{
    // Entries not set below stay null, text measuring among them: the recorder supplies only
    // procedures that write opcodes.
    CQDProcs procs = {};
    procs.textProc = RecordText;
    procs.lineProc = RecordLine;
    procs.rectProc = RecordRect;
    procs.rRectProc = RecordRRect;
    procs.ovalProc = RecordOval;
    procs.arcProc = RecordArc;
    procs.polyProc = RecordPoly;
    procs.rgnProc = RecordRgn;
    procs.bitsProc = RecordBits;
    procs.commentProc = RecordComment;
    return procs;
}

// Has static lifetime because OpenPicture hands out its address, and one table serves all
// recordings: each procedure looks up its own through Current.
const CQDProcs gRecorder = MakeRecorder();

// The opening of a version 2 picture: size (patched at the end), frame, version, and the
// extended header at 72 dpi with the frame as source rectangle.
void WriteOpening(PictWriter& out, const Rect& frame)
{
    // The first ten bytes, size and frame, are what QDGetPictureBounds later reads back. The whole
    // opening is 40 bytes, so the opcodes after it start on an even offset.
    out.u16(0);
    out.rect(frame);
    out.u16(kPictVersion);
    out.u16(kPictVersion2);
    out.u16(kPictHeaderOp);
    out.s16(-2);
    out.s16(0);
    out.s32(k72Dpi);
    out.s32(k72Dpi);
    out.rect(frame);
    out.s32(0);
}

// Puts the finished bytes into the picture handle; false when the handle cannot take them.
bool StorePicture(PicHandle picture, PictWriter& out)
{
    out.opcode(kPictEndPic);
    if (!out.ok()) return false;
    // The field holds only the low 16 bits of the length: a picture of 70000 bytes stores 4464.
    // The handle's own size gives the full length.
    out.patch16(0, uint16_t(out.size() & 0xFFFF));
    auto handle = reinterpret_cast<SysHandle>(picture);
    SetHandleSize(handle, Size(out.size()));
    if (MemError() != noErr) return false;
    // The handle is dereferenced only after the resize, because growing a block can move it.
    std::memcpy(*handle, out.data(), out.size());
    return true;
}

}  // namespace

// Starts recording the current port and returns the handle that ClosePicture will fill. Returns
// null without a port or frame, when the port already records, or when memory runs out; in those
// cases the port is left unchanged.
PicHandle OpenPicture(const Rect* picFrame)
{
    CGrafPtr port = GetQDGlobalsThePort();
    if (port == nullptr || picFrame == nullptr || port->picSave != nullptr) return nullptr;
    auto* r = new (std::nothrow) Recording;
    if (r == nullptr) return nullptr;
    r->port = port;
    r->frame = *picFrame;
    WriteOpening(r->out, *picFrame);

    // The handle holds a complete empty picture from the start, so that it stays valid whatever
    // happens to the recording.
    PictWriter empty;
    // A second writer is needed because StorePicture ends the picture it stores, while `r->out`
    // must stay open for more opcodes.
    WriteOpening(empty, *picFrame);
    r->picture = reinterpret_cast<PicHandle>(NewHandle(0));
    if (r->picture == nullptr || !StorePicture(r->picture, empty) || !r->out.ok()) {
        if (r->picture != nullptr) DisposeHandle(reinterpret_cast<SysHandle>(r->picture));
        delete r;
        return nullptr;
    }
    gRecordings.push_back(r);
    ToolboxSetPictureRecorder(&gRecorder);
    port->picSave = reinterpret_cast<SysHandle>(r->picture);
    // Keeps the recorded drawing off the port. ClosePicture or KillPicture undoes it, and the two
    // have to stay balanced because pen visibility is a counter.
    HidePen();
    return r->picture;
}

// Ends the recording of the current port, so the port that was current at OpenPicture has to be
// current again; otherwise nothing of that recording is closed. If storing fails, the recording
// still ends and an out-of-memory error is set.
void ClosePicture()
{
    CGrafPtr port = GetQDGlobalsThePort();
    Recording* r = RecordingOf(port);
    if (r == nullptr) return;
    bool stored = StorePicture(r->picture, r->out);
    port->picSave = nullptr;
    ShowPen();
    End(r);
    QDSetError(stored ? OSErr(noErr) : OSErr(cNoMemErr));
}

void KillPicture(PicHandle myPicture)
{
    if (myPicture == nullptr) return;
    QDMainThreadOnly();
    // A picture disposed of while it records ends its recording first.
    for (Recording* r : gRecordings) {
        if (r->picture != myPicture) continue;
        if (r->port->picSave == reinterpret_cast<SysHandle>(myPicture)) {
            r->port->picSave = nullptr;
            // Raises the counter directly instead of calling ShowPen, which acts on the current
            // port; the recording port may be another one.
            r->port->pnVis++;
        }
        End(r);
        // End has changed the list being walked, so the loop must not go on.
        break;
    }
    DisposeHandle(reinterpret_cast<SysHandle>(myPicture));
}

// Returns `outRect` with the picture's frame, or with an empty rectangle when the handle is null,
// purged or shorter than the 10 bytes of size and frame. Only a null `outRect` gives null.
Rect* QDGetPictureBounds(PicHandle picH, Rect* outRect)
{
    if (outRect == nullptr) return nullptr;
    *outRect = {0, 0, 0, 0};
    if (picH == nullptr || *picH == nullptr || GetHandleSize(reinterpret_cast<SysHandle>(picH)) < 10)
        return outRect;
    PictReader in((**picH).picFrame, 8);
    *outRect = in.rect();
    return outRect;
}

// Copies the bytes unchanged into a new handle, which the caller owns; `data` can be freed
// afterwards. A size of zero gives an empty handle, and null data is accepted only then.
PicHandle QDNewPictureFromData(const void* data, long size)
{
    if (size < 0 || (size > 0 && data == nullptr)) return nullptr;
    SysHandle h = NewHandle(size);
    if (h == nullptr) return nullptr;
    if (size > 0) std::memcpy(*h, data, size_t(size));
    return reinterpret_cast<PicHandle>(h);
}
