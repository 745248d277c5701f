// Lines, rectangles, ovals, round rectangles, arcs, polygons and regions drawn into the current
// port through its bottleneck procedures, the standard procedures themselves (picture recorder,
// outline recording, pixels, drawing record), polygons, picture comments and single pixels.
#include "toolbox/graphics/shapes.h"

#include "toolbox/memory_manager.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_internal.h"
#include "toolbox/graphics/regions.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {
CGrafPtr Port() { return GetQDGlobalsThePort(); }

// Null means the port has no procedures of its own, and the callers then use the standard ones.
CQDProcsPtr Procs()
{
    CGrafPtr port = Port();
    return port != nullptr ? port->grafProcs : nullptr;
}

// Gives the picture recorder only while a picture is open in the port. Callers also test the
// single procedure, since the table may lack it.
const CQDProcs* Recorder(CGrafPtr port)
{
    return port != nullptr && port->picSave != nullptr ? ToolboxPictureRecorder() : nullptr;
}

// Hiding takes the level below zero; zero and above both draw.
bool PenShown(CGrafPtr port) { return port->pnVis >= 0; }

// InkFor has already turned the verb into a mode, so the record takes the one that will really be
// painted with.
short ModeOf(GrafVerb verb, const QDInk& ink)
{
    (void)verb;
    return ink.mode;
}

// Frame and paint both fall to the default and use the pen. Fill reads the port's fill pattern,
// which WithFill sets just before the call.
QDInk InkFor(CGrafPtr port, GrafVerb verb)
{
    switch (verb) {
    case kQDGrafVerbErase: return QDEraseInk(port);
    case kQDGrafVerbInvert: return QDInvertInk(port);
    case kQDGrafVerbFill: return QDFillInk(port, &port->fillPat, port->fillPixPat);
    default: return QDPenInk(port);
    }
}

void Record(CGrafPtr port, QDOpRecord&& record)
{
    if (QDPortRecording(port)) port->extra->ops.push_back(std::move(record));
}

// Records a shape drawn with the verb's ink.
void RecordShape(CGrafPtr port, GrafVerb verb, QDOpKind kind, const QDInk& ink, QDOpRecord* details)
{
    // Tested here as well as in Record, so that no entry is built when nobody wants it.
    if (QDPortRecording(port)) {
        QDOpRecord record = QDRecordFor(port, kind, verb, ModeOf(verb, ink));
        // QDRecordFor copied the pen's pattern, but an erase or a fill draws with another, so the
        // ink's takes its place.
        record.pattern = ink.pattern;
        record.colourPattern = ink.pixPat != nullptr;
        // Only the geometry comes from `details`; pen, colours and clip stay as read from the
        // port. A new geometry field in the record has to be copied here too.
        if (details != nullptr) {
            record.rect = details->rect;
            record.from = details->from;
            record.to = details->to;
            record.ovalWidth = details->ovalWidth;
            record.ovalHeight = details->ovalHeight;
            record.startAngle = details->startAngle;
            record.arcAngle = details->arcAngle;
            // Moved out, so the caller's points must not be used after drawing.
            record.points = std::move(details->points);
        }
        Record(port, std::move(record));
    }
}

// Draws a shape's spans with the verb's ink and records it.
void Draw(CGrafPtr port, GrafVerb verb, QDOpKind kind, const QDSpans& spans, QDOpRecord* details)
{
    // One ink serves both the record and the painting, so an entry cannot disagree with what
    // reached the pixels.
    QDInk ink = InkFor(port, verb);
    RecordShape(port, verb, kind, ink, details);
    QDPaintSpans(port, spans, ink);
}

// The same for a shape that is one rectangle: painted without going through spans.
void DrawArea(CGrafPtr port, GrafVerb verb, QDOpKind kind, const Rect& area, QDOpRecord* details)
{
    QDInk ink = InkFor(port, verb);
    RecordShape(port, verb, kind, ink, details);
    QDPaintRect(port, area, ink);
}

// An outline is open only while rgnSave is set. OpenRgn sets it after making the outline in
// `extra`, so `extra` need not be checked again.
QDOutline* Outline(CGrafPtr port) { return port->rgnSave != nullptr ? port->extra->outline : nullptr; }

void AddFramedShape(CGrafPtr port, const QDSpans& spans)
{
    // The new region passes to the outline, which frees it; nothing is released here.
    QDOutlineAddShape(Outline(port), QDSpansToRegion(spans));
}

// For outlines, which must keep the whole shape. Painting uses QDDrawableRows instead and so skips
// rows that cannot show.
const QDRowLimit kAllRows = {-32768, 32768};

// The verbs of the shape calls through the port's procedures.
void CallRect(GrafVerb verb, const Rect* r)
{
    // A procedure installed in the port replaces the standard one entirely: recording into
    // pictures, outlines and pixels then happens only if it calls StdRect itself. The other Call
    // functions work alike.
    CQDProcsPtr procs = Procs();
    if (procs != nullptr && procs->rectProc != nullptr)
        procs->rectProc(verb, r);
    else
        StdRect(verb, r);
}

void CallOval(GrafVerb verb, const Rect* r)
{
    CQDProcsPtr procs = Procs();
    if (procs != nullptr && procs->ovalProc != nullptr)
        procs->ovalProc(verb, r);
    else
        StdOval(verb, r);
}

void CallRRect(GrafVerb verb, const Rect* r, short w, short h)
{
    CQDProcsPtr procs = Procs();
    if (procs != nullptr && procs->rRectProc != nullptr)
        procs->rRectProc(verb, r, w, h);
    else
        StdRRect(verb, r, w, h);
}

void CallArc(GrafVerb verb, const Rect* r, short start, short arc)
{
    CQDProcsPtr procs = Procs();
    if (procs != nullptr && procs->arcProc != nullptr)
        procs->arcProc(verb, r, start, arc);
    else
        StdArc(verb, r, start, arc);
}

void CallPoly(GrafVerb verb, PolyHandle poly)
{
    CQDProcsPtr procs = Procs();
    if (procs != nullptr && procs->polyProc != nullptr)
        procs->polyProc(verb, poly);
    else
        StdPoly(verb, poly);
}

void CallRgn(GrafVerb verb, RgnHandle rgn)
{
    CQDProcsPtr procs = Procs();
    if (procs != nullptr && procs->rgnProc != nullptr)
        procs->rgnProc(verb, rgn);
    else
        StdRgn(verb, rgn);
}

// Fill calls take their pattern through the port's fill pattern, as the classic ones did.
template <typename Fn>
void WithFill(const Pattern* pat, PixPatHandle pp, Fn&& fn)
{
    CGrafPtr port = Port();
    if (port == nullptr) return;
    // Saved because a fill must not leave its pattern behind in the port.
    Pattern savedPat = port->fillPat;
    PixPatHandle savedPixPat = port->fillPixPat;
    // Type 0 is a plain one-bit pattern and goes through fillPat alone; other types also keep
    // their handle in fillPixPat, with the one-bit form beside it.
    if (pp != nullptr && (*pp)->patType != 0) {
        port->fillPixPat = pp;
        port->fillPat = (*pp)->pat1Data;
    } else {
        port->fillPixPat = nullptr;
        // The order of choice is the pixel pattern's one-bit form, then the plain pattern, then
        // black when both are null.
        port->fillPat = pp != nullptr ? (*pp)->pat1Data : (pat != nullptr ? *pat : kQDBlackPattern);
    }
    fn();
    // The procedure run by fn may have changed the current port, so the patterns are put back only
    // when it is still the same.
    if (Port() == port) {
        port->fillPat = savedPat;
        port->fillPixPat = savedPixPat;
    }
}

// ---- Polygons ----

constexpr long kPolyHeader = 10;

// Recomputes size and box from the points held in the handle. Whatever adds or changes points
// calls this last.
void UpdatePolyFields(PolyHandle poly)
{
    long count = GetPolyPointCount(poly);
    MacPolygon& p = **poly;
    long size = kPolyHeader + 4 * count;
    // Three points give 22 bytes. From 8190 points on the field stays at 32767, which loses no
    // points, because the count comes from the handle's size.
    p.polySize = short(std::min(size, 32767L));
    if (count == 0) {
        p.polyBBox = {0, 0, 0, 0};
        return;
    }
    // Starting from the opposite extremes lets the first point set all four sides, including for
    // polygons wholly in negative coordinates.
    short top = SHRT_MAX, left = SHRT_MAX, bottom = SHRT_MIN, right = SHRT_MIN;
    for (long i = 0; i < count; ++i) {
        const Point& pt = p.polyPoints[i];
        top = std::min(top, pt.v);
        left = std::min(left, pt.h);
        bottom = std::max(bottom, pt.v);
        right = std::max(right, pt.h);
    }
    p.polyBBox = {top, left, bottom, right};
}

bool AppendPolyPoint(PolyHandle poly, Point pt)
{
    // The count follows from the handle's size, so it has to be read before the handle grows;
    // afterwards it would already include the new point.
    long count = GetPolyPointCount(poly);
    SysHandle h = reinterpret_cast<SysHandle>(poly);
    SetHandleSize(h, kPolyHeader + 4 * (count + 1));
    // On failure the polygon keeps the points it had, and its fields still describe them.
    if (MemError() != noErr) return false;
    (*poly)->polyPoints[count] = pt;
    UpdatePolyFields(poly);
    return true;
}

// With n points an open path has n - 1 edges; `close` adds the one from the last point back to the
// first.
std::vector<QDEdge> PolyEdges(PolyHandle poly, bool close)
{
    std::vector<QDEdge> edges;
    long count = GetPolyPointCount(poly);
    if (count < 2) return edges;
    const Point* pts = (*poly)->polyPoints;
    for (long i = 0; i + 1 < count; ++i) edges.push_back({pts[i].h, pts[i].v, pts[i + 1].h, pts[i + 1].v});
    if (close) edges.push_back({pts[count - 1].h, pts[count - 1].v, pts[0].h, pts[0].v});
    return edges;
}

// Copies the points, so an entry stays valid after the polygon is changed or killed. The handle
// must be valid.
std::vector<Point> PolyPoints(PolyHandle poly)
{
    long count = GetPolyPointCount(poly);
    return std::vector<Point>((*poly)->polyPoints, (*poly)->polyPoints + count);
}
}  // namespace

// ---- Lines ----

void LineTo(short h, short v)
{
    CGrafPtr port = Port();
    if (port == nullptr) return;
    // Point holds v before h, the reverse of the parameters.
    Point pt = {v, h};
    CQDProcsPtr procs = port->grafProcs;
    if (procs != nullptr && procs->lineProc != nullptr)
        procs->lineProc(pt);
    else
        StdLine(pt);
    // The pen moves only after the procedure has run, because StdLine takes the line's start from
    // pnLoc. It moves for a hidden pen too, and stays put if the procedure switched ports.
    if (Port() == port) port->pnLoc = pt;
}

void Line(short dh, short dv)
{
    CGrafPtr port = Port();
    if (port == nullptr) return;
    LineTo(short(port->pnLoc.h + dh), short(port->pnLoc.v + dv));
}

void StdLine(Point newPt)
{
    CGrafPtr port = Port();
    if (port == nullptr) return;
    // Picture, outline and polygon come before the pen test below: OpenRgn and OpenPoly hide the
    // pen, so testing it first would leave them without lines.
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->lineProc != nullptr)
        recorder->lineProc(newPt);
    if (QDOutline* outline = Outline(port))
        outline->edges.push_back({port->pnLoc.h, port->pnLoc.v, newPt.h, newPt.v});
    if (port->polySave != nullptr) {
        // The first line also brings its starting point, so three lines drawn in a row make four
        // points.
        if (GetPolyPointCount(port->polySave) == 0) AppendPolyPoint(port->polySave, port->pnLoc);
        AppendPolyPoint(port->polySave, newPt);
    }
    if (!PenShown(port) || port->pnSize.h <= 0 || port->pnSize.v <= 0) return;
    // The line's entry in the drawing record is only read while the port records; a page draws
    // thousands of lines with nothing recording, so the entry is not built for those.
    std::optional<QDOpRecord> entry;
    if (QDPortRecording(port)) {
        entry.emplace();
        entry->from = port->pnLoc;
        entry->to = newPt;
        // Covers both ends plus the pen, which hangs below and right. From h 10 to 30 at v 5 with
        // a pen 2 wide and 3 high this is top 5, left 10, bottom 8, right 32.
        entry->rect = {std::min(port->pnLoc.v, newPt.v), std::min(port->pnLoc.h, newPt.h),
                       short(std::max(port->pnLoc.v, newPt.v) + port->pnSize.v),
                       short(std::max(port->pnLoc.h, newPt.h) + port->pnSize.h)};
    }
    // Null when nothing records; RecordShape returns before it would look at it.
    QDOpRecord* details = entry ? &*entry : nullptr;
    // Upright and flat lines (stems, ledger and staff lines: most lines of a page) cover the
    // rectangle from one end to the other with the pen hanging below and right, in full.
    if (port->pnLoc.h == newPt.h || port->pnLoc.v == newPt.v) {
        // Kept as int, so adding the pen to an end near 32767 does not wrap round to a negative
        // edge.
        const int top = std::min(port->pnLoc.v, newPt.v), left = std::min(port->pnLoc.h, newPt.h);
        const int bottom = std::max(port->pnLoc.v, newPt.v) + port->pnSize.v;
        const int right = std::max(port->pnLoc.h, newPt.h) + port->pnSize.h;
        QDInk ink = InkFor(port, kQDGrafVerbFrame);
        RecordShape(port, kQDGrafVerbFrame, kQDOpLine, ink, details);
        QDPaintArea(port, top, left, bottom, right, ink);
        return;
    }
    // Lines are the most frequent call: their spans reuse one buffer (drawing belongs to the main
    // thread; a thread-local one would keep the library from unloading).
    static QDSpans spans;
    // QDLineSpans adds to what is there, so the previous line must go first; the buffer keeps its
    // capacity.
    spans.clear();
    QDLineSpans(port->pnLoc, newPt, port->pnSize, spans);
    Draw(port, kQDGrafVerbFrame, kQDOpLine, spans, details);
}

// ---- Rectangles ----

void StdRect(GrafVerb verb, const Rect* r)
{
    CGrafPtr port = Port();
    if (port == nullptr || r == nullptr) return;
    // The picture gets the call whatever the pen's state, so a hidden pen stops pixels but not the
    // recording.
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->rectProc != nullptr)
        recorder->rectProc(verb, r);
    // Only framing adds to an open region, and it adds the full rectangle, not the band the pen
    // would draw.
    if (verb == kQDGrafVerbFrame && Outline(port) != nullptr) {
        QDSpans spans;
        QDRectSpans(*r, kAllRows, spans);
        AddFramedShape(port, spans);
    }
    if (!PenShown(port)) return;
    // A pen without width or height frames nothing. The other verbs do not use the pen's size and
    // go on.
    if (verb == kQDGrafVerbFrame && (port->pnSize.h <= 0 || port->pnSize.v <= 0)) return;
    QDOpRecord details;
    details.rect = *r;
    // A solid rectangle needs no spans. Only the frame, which has a hole, takes the longer way
    // below.
    if (verb != kQDGrafVerbFrame) {
        DrawArea(port, verb, kQDOpRect, *r, &details);
        return;
    }
    QDSpans spans;
    QDFrameRectSpans(*r, port->pnSize, QDDrawableRows(port), spans);
    Draw(port, verb, kQDOpRect, spans, &details);
}

void FrameRect(const Rect* r) { CallRect(kQDGrafVerbFrame, r); }
void PaintRect(const Rect* r) { CallRect(kQDGrafVerbPaint, r); }
void EraseRect(const Rect* r) { CallRect(kQDGrafVerbErase, r); }
void InvertRect(const Rect* r) { CallRect(kQDGrafVerbInvert, r); }
// The pattern travels through the port, not as an argument, because the rectangle procedure takes
// only a verb and a rectangle.
void FillRect(const Rect* r, const Pattern* pat) { WithFill(pat, nullptr, [&] { CallRect(kQDGrafVerbFill, r); }); }
void FillCRect(const Rect* r, PixPatHandle pp) { WithFill(nullptr, pp, [&] { CallRect(kQDGrafVerbFill, r); }); }

// ---- Ovals ----

void StdOval(GrafVerb verb, const Rect* r)
{
    CGrafPtr port = Port();
    if (port == nullptr || r == nullptr) return;
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->ovalProc != nullptr)
        recorder->ovalProc(verb, r);
    // As for rectangles, the outline takes the filled oval over all rows, before the pen test that
    // OpenRgn's hiding would fail.
    if (verb == kQDGrafVerbFrame && Outline(port) != nullptr) {
        QDSpans spans;
        QDOvalSpans(*r, kAllRows, spans);
        AddFramedShape(port, spans);
    }
    if (!PenShown(port)) return;
    if (verb == kQDGrafVerbFrame && (port->pnSize.h <= 0 || port->pnSize.v <= 0)) return;
    QDSpans spans;
    // Framing needs the pen's size to leave the inside out; the other verbs cover the whole oval.
    // Both are limited to the rows that can show.
    if (verb == kQDGrafVerbFrame)
        QDFrameOvalSpans(*r, port->pnSize, QDDrawableRows(port), spans);
    else
        QDOvalSpans(*r, QDDrawableRows(port), spans);
    QDOpRecord details;
    details.rect = *r;
    Draw(port, verb, kQDOpOval, spans, &details);
}

void FrameOval(const Rect* r) { CallOval(kQDGrafVerbFrame, r); }
void PaintOval(const Rect* r) { CallOval(kQDGrafVerbPaint, r); }
void EraseOval(const Rect* r) { CallOval(kQDGrafVerbErase, r); }
void InvertOval(const Rect* r) { CallOval(kQDGrafVerbInvert, r); }
void FillOval(const Rect* r, const Pattern* pat) { WithFill(pat, nullptr, [&] { CallOval(kQDGrafVerbFill, r); }); }
void FillCOval(const Rect* r, PixPatHandle pp) { WithFill(nullptr, pp, [&] { CallOval(kQDGrafVerbFill, r); }); }

// ---- Round rectangles ----

void StdRRect(GrafVerb verb, const Rect* r, short ovalWidth, short ovalHeight)
{
    CGrafPtr port = Port();
    if (port == nullptr || r == nullptr) return;
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->rRectProc != nullptr)
        recorder->rRectProc(verb, r, ovalWidth, ovalHeight);
    // The corner sizes go along, so the region gets the same rounding as the drawn shape.
    if (verb == kQDGrafVerbFrame && Outline(port) != nullptr) {
        QDSpans spans;
        QDRoundRectSpans(*r, ovalWidth, ovalHeight, kAllRows, spans);
        AddFramedShape(port, spans);
    }
    if (!PenShown(port)) return;
    if (verb == kQDGrafVerbFrame && (port->pnSize.h <= 0 || port->pnSize.v <= 0)) return;
    QDSpans spans;
    if (verb == kQDGrafVerbFrame)
        QDFrameRoundRectSpans(*r, ovalWidth, ovalHeight, port->pnSize, QDDrawableRows(port), spans);
    else
        QDRoundRectSpans(*r, ovalWidth, ovalHeight, QDDrawableRows(port), spans);
    // The oval sizes are recorded as passed in, whatever corners the span functions make of them.
    QDOpRecord details;
    details.rect = *r;
    details.ovalWidth = ovalWidth;
    details.ovalHeight = ovalHeight;
    Draw(port, verb, kQDOpRRect, spans, &details);
}

void FrameRoundRect(const Rect* r, short w, short h) { CallRRect(kQDGrafVerbFrame, r, w, h); }
void PaintRoundRect(const Rect* r, short w, short h) { CallRRect(kQDGrafVerbPaint, r, w, h); }
void EraseRoundRect(const Rect* r, short w, short h) { CallRRect(kQDGrafVerbErase, r, w, h); }
void InvertRoundRect(const Rect* r, short w, short h) { CallRRect(kQDGrafVerbInvert, r, w, h); }
void FillRoundRect(const Rect* r, short w, short h, const Pattern* pat)
{
    WithFill(pat, nullptr, [&] { CallRRect(kQDGrafVerbFill, r, w, h); });
}
void FillCRoundRect(const Rect* r, short w, short h, PixPatHandle pp)
{
    WithFill(nullptr, pp, [&] { CallRRect(kQDGrafVerbFill, r, w, h); });
}

// ---- Arcs ----

void StdArc(GrafVerb verb, const Rect* r, short startAngle, short arcAngle)
{
    CGrafPtr port = Port();
    if (port == nullptr || r == nullptr) return;
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->arcProc != nullptr)
        recorder->arcProc(verb, r, startAngle, arcAngle);
    // There is no outline step here: a framed arc adds nothing to an open region, though an open
    // picture has already received it.
    if (!PenShown(port)) return;
    if (verb == kQDGrafVerbFrame && (port->pnSize.h <= 0 || port->pnSize.v <= 0)) return;
    QDSpans spans;
    // One function makes both forms; the flag chooses the pen's band along the curve over the
    // filled wedge.
    QDArcSpans(*r, startAngle, arcAngle, verb == kQDGrafVerbFrame, port->pnSize, QDDrawableRows(port), spans);
    QDOpRecord details;
    details.rect = *r;
    details.startAngle = startAngle;
    details.arcAngle = arcAngle;
    Draw(port, verb, kQDOpArc, spans, &details);
}

void FrameArc(const Rect* r, short s, short a) { CallArc(kQDGrafVerbFrame, r, s, a); }
void PaintArc(const Rect* r, short s, short a) { CallArc(kQDGrafVerbPaint, r, s, a); }
void EraseArc(const Rect* r, short s, short a) { CallArc(kQDGrafVerbErase, r, s, a); }
void InvertArc(const Rect* r, short s, short a) { CallArc(kQDGrafVerbInvert, r, s, a); }
void FillArc(const Rect* r, short s, short a, const Pattern* pat)
{
    WithFill(pat, nullptr, [&] { CallArc(kQDGrafVerbFill, r, s, a); });
}
void FillCArc(const Rect* r, short s, short a, PixPatHandle pp)
{
    WithFill(nullptr, pp, [&] { CallArc(kQDGrafVerbFill, r, s, a); });
}

// ---- Regions ----

void StdRgn(GrafVerb verb, RgnHandle rgn)
{
    CGrafPtr port = Port();
    if (port == nullptr || rgn == nullptr || *rgn == nullptr) return;
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->rgnProc != nullptr)
        recorder->rgnProc(verb, rgn);
    // The outline takes ownership of what it is given, so it gets a copy and the caller's region
    // stays intact.
    if (verb == kQDGrafVerbFrame && Outline(port) != nullptr)
        QDOutlineAddShape(Outline(port), cairo_region_copy(QDRegionData(rgn)));
    if (!PenShown(port)) return;
    if (verb == kQDGrafVerbFrame && (port->pnSize.h <= 0 || port->pnSize.v <= 0)) return;
    QDSpans spans;
    if (verb == kQDGrafVerbFrame) {
        // The edge: the region less the region shrunk by the pen.
        RgnHandle inner = NewRgn();
        RgnHandle edge = NewRgn();
        // Either may have failed, and DisposeRgn accepts the null one. Nothing is drawn or
        // recorded in that case.
        if (inner == nullptr || edge == nullptr) {
            DisposeRgn(inner);
            DisposeRgn(edge);
            return;
        }
        CopyRgn(rgn, inner);
        InsetRgn(inner, port->pnSize.h, port->pnSize.v);
        // What is left lies wholly inside the region: a 20 x 20 square with a 1 x 1 pen gives a
        // ring one pixel wide along its edge, around an inner 18 x 18.
        DiffRgn(rgn, inner, edge);
        QDRegionSpans(QDRegionData(edge), spans);
        DisposeRgn(inner);
        DisposeRgn(edge);
    } else {
        QDRegionSpans(QDRegionData(rgn), spans);
    }
    QDOpRecord details;
    // The box of the whole region, also when only its edge is drawn.
    details.rect = (*rgn)->rgnBBox;
    Draw(port, verb, kQDOpRgn, spans, &details);
}

void FrameRgn(RgnHandle rgn) { CallRgn(kQDGrafVerbFrame, rgn); }
void PaintRgn(RgnHandle rgn) { CallRgn(kQDGrafVerbPaint, rgn); }
void EraseRgn(RgnHandle rgn) { CallRgn(kQDGrafVerbErase, rgn); }
void InvertRgn(RgnHandle rgn) { CallRgn(kQDGrafVerbInvert, rgn); }
void FillRgn(RgnHandle rgn, const Pattern* pat) { WithFill(pat, nullptr, [&] { CallRgn(kQDGrafVerbFill, rgn); }); }
void FillCRgn(RgnHandle rgn, PixPatHandle pp) { WithFill(nullptr, pp, [&] { CallRgn(kQDGrafVerbFill, rgn); }); }

// ---- Polygons ----

long GetPolyPointCount(PolyHandle poly)
{
    if (poly == nullptr || *poly == nullptr) return 0;
    long size = long(GetHandleSize(reinterpret_cast<SysHandle>(poly)));
    // Worked out from the handle's real size, since polySize is capped. A handle of 42 bytes holds
    // 8 points, and one no longer than the header holds none.
    return size > kPolyHeader ? (size - kPolyHeader) / 4 : 0;
}

PolyHandle QDNewPoly(const Point* points, long count)
{
    if (count < 0) count = 0;
    // Cleared memory, so with null points the polygon holds `count` points at (0, 0).
    SysHandle h = NewHandleClear(Size(kPolyHeader + 4 * count));
    if (h == nullptr) return nullptr;
    auto poly = reinterpret_cast<PolyHandle>(h);
    for (long i = 0; i < count && points != nullptr; ++i) (*poly)->polyPoints[i] = points[i];
    // Fills in the size and box even for an empty polygon, so a new handle is consistent from the
    // start.
    UpdatePolyFields(poly);
    return poly;
}

PolyHandle OpenPoly()
{
    CGrafPtr port = Port();
    if (port == nullptr) return nullptr;
    PolyHandle poly = QDNewPoly(nullptr, 0);
    if (poly == nullptr) return nullptr;
    // Opening while another polygon is open must not hide the pen again, as ClosePoly shows it
    // only once. The lines then go to the new polygon, and the earlier one stays with its caller.
    if (port->polySave == nullptr) HidePen();
    port->polySave = poly;
    return poly;
}

void ClosePoly()
{
    CGrafPtr port = Port();
    if (port == nullptr || port->polySave == nullptr) return;
    // Only ends the collecting. The polygon itself belongs to the caller of OpenPoly until
    // KillPoly.
    port->polySave = nullptr;
    ShowPen();
}

void KillPoly(PolyHandle poly)
{
    if (poly == nullptr) return;
    CGrafPtr port = Port();
    // Closing first keeps the port from pointing at a freed handle and brings the pen back. Only
    // the current port is looked at.
    if (port != nullptr && port->polySave == poly) ClosePoly();
    DisposeHandle(reinterpret_cast<SysHandle>(poly));
}

void OffsetPoly(PolyHandle poly, short dh, short dv)
{
    long count = GetPolyPointCount(poly);
    if (count == 0) return;
    for (long i = 0; i < count; ++i) {
        Point& pt = (*poly)->polyPoints[i];
        pt.h = short(pt.h + dh);
        pt.v = short(pt.v + dv);
    }
    // The points moved, so the cached box has to be worked out anew.
    UpdatePolyFields(poly);
}

void MapPoly(PolyHandle poly, const Rect* srcRect, const Rect* dstRect)
{
    long count = GetPolyPointCount(poly);
    if (count == 0 || srcRect == nullptr || dstRect == nullptr) return;
    long sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    long dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
    // Only a zero side is refused, since it would divide by zero; MapRgn also refuses negative
    // ones.
    if (sw == 0 || sh == 0) return;
    for (long i = 0; i < count; ++i) {
        Point& pt = (*poly)->polyPoints[i];
        // Multiplying before dividing keeps the precision: h 25 mapped from 0..100 to 0..50 gives
        // 1250 / 100, which is 12 after dropping the fraction.
        pt.h = short(dstRect->left + (pt.h - srcRect->left) * dw / sw);
        pt.v = short(dstRect->top + (pt.v - srcRect->top) * dh / sh);
    }
    UpdatePolyFields(poly);
}

void StdPoly(GrafVerb verb, PolyHandle poly)
{
    CGrafPtr port = Port();
    if (port == nullptr || poly == nullptr || *poly == nullptr) return;
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->polyProc != nullptr)
        recorder->polyProc(verb, poly);
    if (verb == kQDGrafVerbFrame && Outline(port) != nullptr) {
        // Left open on purpose to match framing, which draws no line from the last point to the
        // first. The lines enclose an area when the polygon's points return to the start.
        std::vector<QDEdge> edges = PolyEdges(poly, false);
        QDOutline* outline = Outline(port);
        outline->edges.insert(outline->edges.end(), edges.begin(), edges.end());
    }
    if (!PenShown(port)) return;
    QDSpans spans;
    if (verb == kQDGrafVerbFrame) {
        if (port->pnSize.h <= 0 || port->pnSize.v <= 0) return;
        // The lines of the polygon, each pixel once.
        long count = GetPolyPointCount(poly);
        const Point* pts = (*poly)->polyPoints;
        QDSpans lines;
        for (long i = 0; i + 1 < count; ++i) QDLineSpans(pts[i], pts[i + 1], port->pnSize, lines);
        // A single point has no lines, so it is drawn as a line to itself, a dot the size of the
        // pen.
        if (count == 1) QDLineSpans(pts[0], pts[0], port->pnSize, lines);
        // Neighbouring lines overlap where they meet. Passing them through a region merges the
        // overlap, so an inverting pen does not flip those pixels back.
        cairo_region_t* region = QDSpansToRegion(lines);
        QDRegionSpans(region, spans);
        cairo_region_destroy(region);
    } else {
        // Filling needs a closed path, so the edge back to the first point is added even when the
        // points do not return there.
        QDEdgeSpans(PolyEdges(poly, true), QDDrawableRows(port), spans);
    }
    QDOpRecord details;
    details.rect = (*poly)->polyBBox;
    // Copied for each drawn polygon, recording or not; RecordShape moves them on into the entry.
    details.points = PolyPoints(poly);
    Draw(port, verb, kQDOpPoly, spans, &details);
}

void FramePoly(PolyHandle poly) { CallPoly(kQDGrafVerbFrame, poly); }
void PaintPoly(PolyHandle poly) { CallPoly(kQDGrafVerbPaint, poly); }
void ErasePoly(PolyHandle poly) { CallPoly(kQDGrafVerbErase, poly); }
void InvertPoly(PolyHandle poly) { CallPoly(kQDGrafVerbInvert, poly); }
void FillPoly(PolyHandle poly, const Pattern* pat) { WithFill(pat, nullptr, [&] { CallPoly(kQDGrafVerbFill, poly); }); }
void FillCPoly(PolyHandle poly, PixPatHandle pp) { WithFill(nullptr, pp, [&] { CallPoly(kQDGrafVerbFill, poly); }); }

// ---- Comments, text and the other standard procedures ----

void PicComment(short kind, short dataSize, SysHandle dataHandle)
{
    CQDProcsPtr procs = Procs();
    if (procs != nullptr && procs->commentProc != nullptr)
        procs->commentProc(kind, dataSize, dataHandle);
    else
        StdComment(kind, dataSize, dataHandle);
}

void StdComment(short kind, short dataSize, SysHandle dataHandle)
{
    CGrafPtr port = Port();
    // A comment has no pixels, so the picture recorder is its only receiver; with no picture open
    // the call does nothing.
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->commentProc != nullptr)
        recorder->commentProc(kind, dataSize, dataHandle);
}

void StdText(short byteCount, const void* textBuf, Point numer, Point denom)
{
    CGrafPtr port = Port();
    if (port == nullptr) return;
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->textProc != nullptr)
        recorder->textProc(byteCount, textBuf, numer, denom);
    // A hidden pen keeps the text from the drawing hook, but an open picture has received it by
    // now.
    if (!PenShown(port)) return;
    const QDTextHooks* hooks = ToolboxTextHooks();
    if (hooks != nullptr && hooks->drawText != nullptr) hooks->drawText(byteCount, textBuf, numer, denom);
}

short StdTxMeas(short byteCount, const void* textAddr, Point* numer, Point* denom, FontInfo* info)
{
    const QDTextHooks* hooks = ToolboxTextHooks();
    // Measuring draws nothing, so neither the pen nor an open picture matters. Without a hook the
    // width is 0, the font info is cleared, and numer and denom stay as passed.
    if (hooks != nullptr && hooks->measureText != nullptr)
        return hooks->measureText(byteCount, textAddr, numer, denom, info);
    if (info != nullptr) *info = {};
    return 0;
}

void StdBits(const BitMap* srcBits, const Rect* srcRect, const Rect* dstRect, short mode, RgnHandle maskRgn)
{
    CGrafPtr port = Port();
    if (port == nullptr) return;
    if (const CQDProcs* recorder = Recorder(port); recorder != nullptr && recorder->bitsProc != nullptr)
        recorder->bitsProc(srcBits, srcRect, dstRect, mode, maskRgn);
    // The picture has its copy by now; a hidden pen only stops the pixels from being changed.
    if (!PenShown(port)) return;
    QDCopyBitsInto(port, srcBits, GetPortBitMapForCopyBits(port), srcRect, dstRect, mode, maskRgn);
}

void StdGetPic(void* dataPtr, short byteCount)
{
    // Delivers zero bytes, so the caller's buffer is defined even though nothing is read. A null
    // buffer or a count of zero or less is ignored.
    if (dataPtr != nullptr && byteCount > 0) std::fill_n(static_cast<uint8_t*>(dataPtr), byteCount, uint8_t(0));
}

// Takes the data and drops it. It and StdOpcode give the table's entries something harmless to
// call.
void StdPutPic(const void*, short) {}
void StdOpcode(const Rect*, const Rect*, uint16_t, int16_t) {}

// ---- Pixels ----

void SetCPixel(short h, short v, const RGBColor* cPix)
{
    CGrafPtr port = Port();
    if (port == nullptr || cPix == nullptr) return;
    // Goes straight to the pixels: neither the port's procedures, nor an open picture, nor the
    // pen's visibility plays a part.
    if (QDPortRecording(port)) {
        QDOpRecord record = QDRecordFor(port, kQDOpPixel, -1, srcCopy);
        record.from = {v, h};
        // The entry shows the pixel's colour in place of the port's foreground, which SetCPixel
        // does not use.
        record.foreColor = *cPix;
        record.rect = {v, h, short(v + 1), short(h + 1)};
        Record(port, std::move(record));
    }
    QDInk ink;
    // Copying a solid black pattern puts the foreground word in every pixel, so the given colour
    // arrives whatever the port's pen pattern and mode are.
    ink.mode = patCopy;
    ink.pattern = kQDBlackPattern;
    ink.fore = QDWordOf(*cPix);
    // One row and one column: the right end is exclusive, and as an int h + 1 cannot wrap.
    QDSpans spans = {{v, h, h + 1}};
    QDPaintSpans(port, spans, ink);
}

void GetCPixel(short h, short v, RGBColor* cPix)
{
    if (cPix == nullptr) return;
    *cPix = {0, 0, 0};
    CGrafPtr port = Port();
    if (port == nullptr) return;
    QDMapView map = QDViewOfPixMap(port->portPixMap);
    // From local to map coordinates: with bounds.left at -10, h 5 is column 15.
    int x = h - map.bounds.left, y = v - map.bounds.top;
    // Outside the map, or with a map of no depth, the colour stays at the black set above.
    if (map.depth == 0 || x < 0 || y < 0 || x >= map.width() || y >= map.height()) return;
    *cPix = QDColourOf(QDReadPixel(map, x, y));
}

Boolean GetPixel(short h, short v)
{
    RGBColor c;
    GetCPixel(h, v, &c);
    // Every colour other than full white counts as set, and so does a position GetCPixel could not
    // read, since it reports black.
    return !(c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF);
}
