// Turning vectors, points and rectangles by the angle of a text record, and its view zoom.
#include "platform/graphics/rotation.h"

#include "platform/graphics/big_rect.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cmath>

// Each turn starts from a record's angle and destination rectangle, read through this table of
// callbacks. A rectangle is turned corner by corner, a point becomes a vector from the record's
// centre, and the vector is turned in polar form. With no angle callback the angle is 0, so points
// come back unchanged.
RotationRecordAccess gRotationRecordAccess = {};

namespace {

constexpr double kPi = 3.14159265358979;

int16_t AngleOf(ExtendedTE* te)
{
    return gRotationRecordAccess.rotation != nullptr ? gRotationRecordAccess.rotation(te) : 0;
}

// Truncated toward zero, and held to the 16-bit range rather than wrapped around it.
short Truncate16(double value)
{
    if (std::isnan(value)) return 0;
    return short(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

// The centre of the record's destination rectangle, in single precision.
void CentreOf(ExtendedTE* te, float* cx, float* cy)
{
    BigRect r = {0, 0, 0, 0};
    if (gRotationRecordAccess.destination != nullptr) gRotationRecordAccess.destination(te, &r);
    *cx = (float(r.left) + float(r.right)) / 2.0f;
    *cy = (float(r.top) + float(r.bottom)) / 2.0f;
}

}  // namespace

void ExtendedRotateTransformXYMove(ExtendedTE* te, float dx, float dy, Point* out)
{
    if (out == nullptr) return;
    int16_t angle = AngleOf(te);
    if (angle == 0) {
        out->h = Truncate16(dx);
        out->v = Truncate16(dy);
        return;
    }
    // The vertical axis points down, so dy is negated going in and the sine coming out. At 45
    // degrees (10, 0) gives 7.07 and -7.07, stored as (7, -7).
    float r = std::sqrt(dx * dx + dy * dy);
    float a = float(std::atan2(double(-dy), double(dx)) + angle * kPi / 180.0);
    out->h = Truncate16(r * std::cos(double(a)));
    out->v = Truncate16(-r * std::sin(double(a)));
}

void ExtendedRotateTransformPoint(ExtendedTE* te, Point point, Point* out)
{
    if (out == nullptr) return;
    if (AngleOf(te) == 0) {
        *out = point;
        return;
    }
    float cx, cy;
    CentreOf(te, &cx, &cy);
    Point turned;
    ExtendedRotateTransformXYMove(te, float(point.h) - cx, float(point.v) - cy, &turned);
    // The turned vector is already whole; adding the centre can bring back a half, which is cut as
    // well: 6 + 50.5 gives 56.
    out->h = Truncate16(double(turned.h + cx));
    out->v = Truncate16(double(turned.v + cy));
}

RgnHandle ExtendedRotateGetRgnFromRect(ExtendedTE* te, const Rect* rect)
{
    if (rect == nullptr) return nullptr;
    Point corners[4] = {{rect->top, rect->left}, {rect->top, rect->right}, {rect->bottom, rect->right},
                        {rect->bottom, rect->left}};
    // Source and target may be the same point because the source is passed by value.
    for (Point& corner : corners) ExtendedRotateTransformPoint(te, corner, &corner);
    RgnHandle rgn = NewRgn();
    if (rgn == nullptr) return nullptr;
    OpenRgn();
    MoveTo(corners[0].h, corners[0].v);
    // The index wraps at 4 so the last line returns to the first corner and closes the outline.
    for (int i = 1; i <= 4; i++) LineTo(corners[i % 4].h, corners[i % 4].v);
    CloseRgn(rgn);
    return rgn;
}

void ExtendedSetViewZoom(ExtendedTE* te, float zoom)
{
    float* field = gRotationRecordAccess.viewZoom != nullptr ? gRotationRecordAccess.viewZoom(te) : nullptr;
    if (field != nullptr) *field = zoom;
}
