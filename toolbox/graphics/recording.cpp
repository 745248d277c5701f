// The drawing record of ports: starting and stopping it, the entries the drawing calls append,
// and their readable form for test messages.
#include "toolbox/graphics/recording.h"

#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_internal.h"

#include <cstdio>

namespace {
// Gives QDRecordedOps something to refer to when a port has no record. The vector is static
// because the caller keeps a reference that must outlive the call.
const std::vector<QDOpRecord>& NoEntries()
{
    static const std::vector<QDOpRecord> none;
    return none;
}

const char* KindName(QDOpKind kind)
{
    switch (kind) {
    case kQDOpLine: return "line";
    case kQDOpRect: return "rect";
    case kQDOpRRect: return "rrect";
    case kQDOpOval: return "oval";
    case kQDOpArc: return "arc";
    case kQDOpPoly: return "poly";
    case kQDOpRgn: return "rgn";
    case kQDOpBits: return "bits";
    case kQDOpDeepMask: return "mask";
    case kQDOpScroll: return "scroll";
    case kQDOpPixel: return "pixel";
    case kQDOpText: return "text";
    }
    return "?";
}

// The names carry their own leading space, so an entry with verb -1 adds nothing and its text has
// no double gap.
const char* VerbName(short verb)
{
    switch (verb) {
    case kQDGrafVerbFrame: return " frame";
    case kQDGrafVerbPaint: return " paint";
    case kQDGrafVerbErase: return " erase";
    case kQDGrafVerbInvert: return " invert";
    case kQDGrafVerbFill: return " fill";
    default: return "";
    }
}
}  // namespace

void QDStartRecording(CGrafPtr port)
{
    if (port == nullptr || port->extra == nullptr) return;
    // Clearing comes with every start, so a second start while recording drops what was gathered
    // so far.
    port->extra->ops.clear();
    port->extra->recording = true;
}

void QDStopRecording(CGrafPtr port)
{
    if (port != nullptr && port->extra != nullptr) port->extra->recording = false;
}

Boolean QDIsRecording(CGrafPtr port) { return QDPortRecording(port); }

const std::vector<QDOpRecord>& QDRecordedOps(CGrafPtr port)
{
    // The reference is to the live list: later drawing or a clear changes what the caller sees, so
    // copy it to compare two moments.
    if (port == nullptr || port->extra == nullptr) return NoEntries();
    return port->extra->ops;
}

void QDClearRecording(CGrafPtr port)
{
    if (port != nullptr && port->extra != nullptr) port->extra->ops.clear();
}

// Reads the port without a null check; QDRecordBegin deals with a null port before coming here.
QDOpRecord QDRecordFor(CGrafPtr port, QDOpKind kind, short verb, short mode)
{
    QDOpRecord record;
    record.kind = kind;
    record.verb = verb;
    record.mode = mode;
    record.penSize = port->pnSize;
    record.pattern = port->pnPat;
    record.colourPattern = port->pnPixPat != nullptr;
    record.foreColor = port->rgbFgColor;
    record.backColor = port->rgbBkColor;
    record.font = port->txFont;
    record.face = port->txFace;
    record.size = port->txSize;
    record.from = port->pnLoc;
    // Without a pixel map the clip fields keep their defaults: an empty rectangle that counts as
    // rectangular.
    if (port->portPixMap != nullptr) {
        const QDPortExtra& clip = QDDrawable(port);
        const Rect& bounds = (*port->portPixMap)->bounds;
        const cairo_rectangle_int_t& e = clip.drawableExtents;
        // The extents count from the map's corner, and adding the bounds' origin makes them local.
        // With x 5, width 10 and bounds.left -20, the clip runs from -15 to -5.
        if (e.width > 0 && e.height > 0)
            record.clipBounds = {short(e.y + bounds.top), short(e.x + bounds.left), short(e.y + e.height + bounds.top),
                                 short(e.x + e.width + bounds.left)};
        // An empty drawable area has no rectangles and so counts as rectangular too.
        record.clipRectangular = clip.drawableRects.size() <= 1;
    }
    return record;
}

QDOpRecord QDRecordBegin(CGrafPtr port, QDOpKind kind)
{
    if (port == nullptr) {
        QDOpRecord record;
        record.kind = kind;
        return record;
    }
    // Text has its own transfer mode in the port; the other kinds start with the pen's, which the
    // caller may overwrite before appending.
    return QDRecordFor(port, kind, -1, kind == kQDOpText ? port->txMode : port->pnMode);
}

void QDRecordAppend(CGrafPtr port, const QDOpRecord& record)
{
    if (QDPortRecording(port)) port->extra->ops.push_back(record);
}

std::string QDDescribeOp(const QDOpRecord& r)
{
    char buffer[256];
    // Rectangles print as top, left, bottom, right, while the points of a line below print as h,
    // v.
    std::snprintf(buffer, sizeof buffer, "%s%s (%d,%d,%d,%d) mode %d pen %dx%d fore %04X%04X%04X clip (%d,%d,%d,%d)",
                  KindName(r.kind), VerbName(r.verb), r.rect.top, r.rect.left, r.rect.bottom, r.rect.right, r.mode,
                  r.penSize.h, r.penSize.v, r.foreColor.red, r.foreColor.green, r.foreColor.blue, r.clipBounds.top,
                  r.clipBounds.left, r.clipBounds.bottom, r.clipBounds.right);
    std::string text = buffer;
    if (r.kind == kQDOpLine) {
        std::snprintf(buffer, sizeof buffer, " from (%d,%d) to (%d,%d)", r.from.h, r.from.v, r.to.h, r.to.v);
        text += buffer;
    }
    if (r.kind == kQDOpText) {
        std::snprintf(buffer, sizeof buffer, " font %d size %d face %d \"", r.font, r.size, r.face);
        text += buffer;
        // The text is appended directly, not formatted through the buffer, so the buffer's size
        // does not cut it and zero bytes stay in.
        text += r.text;
        text += "\"";
    }
    return text;
}
