// Braces, brackets, dashed, dotted and wavy lines, and smooth thick lines.
#include "platform/curves/braces.h"

#include "platform/curves/bezier_shapes.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/files/preferences.h"
#include "platform/curves/splines.h"
#include "platform/graphics/unicode_text.h"
#include "platform/core/upcalls.h"
#include "platform/graphics/zoom.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns rectangles and end points into braces, brackets, patterned lines and thick lines in the
// current port. Braces and bracket hooks become point lists of varying width for CSplineList, and
// the inverse forms face the other way. Dashed and dotted lines share one stepping loop that calls
// back for each mark. A wavy line is built from one spline or one turned glyph per wave, and a
// smooth line becomes a filled six-anchor shape when native Bezier drawing is available. This
// constant closes every CSplineList argument list.
constexpr int kEnd = -32768;

int Antialias() { return pref.renduLisse; }

void TextFontQuintara(short size)
{
    if (gPlatformUpcalls.textFontQuintara != nullptr) gPlatformUpcalls.textFontQuintara(size);
}

// The clamp comes before the cast because converting an out-of-range float to short is undefined.
// NaN and both infinities give 0, not a limit; 40000 gives 32767, and fractions drop towards zero.
short Trunc16(float v) { return short(std::clamp(std::isfinite(v) ? v : 0.0f, -32768.0f, 32767.0f)); }

// Draws one half from its outer end to the brace's point, six spline points in all. With t = 16
// the widths run 2, 8, 16, 14, 8, 4.
void BracePart(const Rect* r, short t, short b, bool upper, bool inverse)
{
    const int left = r->left, right = r->right, top = r->top, bottom = r->bottom;
    const int w = right - left, h = bottom - top, xm = left + w / 2;
    // Measures from the outer end of either half, so one set of fractions serves both and the
    // lower half mirrors the upper.
    auto y = [&](int fromTop, int fromBottom) { return upper ? top + fromTop : bottom - fromBottom; };
    int x[6];
    if (!inverse) {
        // For left 0, right 80 and b = 16 the x values are 80, 38, 26, 54, 40, 0; the inverse
        // branch gives 0, 42, 54, 26, 40, 80, the exact mirror. A larger b pushes the middle
        // points further apart and deepens the curl.
        x[0] = right;
        x[1] = xm - b / 8;
        x[2] = left + 3 * w / 8 - b / 4;
        x[3] = left + 5 * w / 8 + b / 4;
        x[4] = xm;
        x[5] = left;
    } else {
        x[0] = left;
        x[1] = right - w / 2 + b / 8;
        x[2] = right - 3 * w / 8 + b / 4;
        x[3] = right - 5 * w / 8 - b / 4;
        x[4] = right - w / 2;
        x[5] = right;
    }
    CSplineList(Antialias(), 20,                                //
                x[0], upper ? top : bottom, t / 8,              //
                x[1], y(h / 8, h / 8), t / 2,                   //
                x[2], y(5 * h / 16, 5 * h / 16), int(t),        //
                x[3], y(11 * h / 16, 11 * h / 16), 7 * t / 8,   //
                x[4], y(7 * h / 8, 7 * h / 8), t / 2,           //
                x[5], upper ? bottom : top, t / 4, kEnd);
}

void Brace(const Rect* rect, short t, short b, bool inverse)
{
    // A brace whose bottom lies above y = 0 is skipped entirely.
    if (rect == nullptr || rect->bottom < 0) return;
    // Both halves end on this same y, with the same x and width, so they meet without a gap.
    short mid = short((rect->top + rect->bottom) / 2);
    Rect upper = {rect->top, rect->left, mid, rect->right};
    Rect lower = {mid, rect->left, rect->bottom, rect->right};
    BracePart(&upper, t, b, true, inverse);
    BracePart(&lower, t, b, false, inverse);
}

void Bracket(const Rect* rect, short topHook, short bottomHook, short w, short k, bool inverse)
{
    if (rect == nullptr) return;
    const int aa = Antialias();
    const int tk = short(Zoom(25 * w) / 10), hk = short(Zoom(25) / 10), a = tk / 20;
    const int thick = Zoom(25 * w) / 10;
    Rect r = *rect;
    OffsetRect(&r, short(inverse ? -Zoom(2) : Zoom(2)), 0);
    int e1 = 0, e2 = 0;
    // e1 and e2 stay 0 for the inverse form. Otherwise they line up the hook's root with the
    // painted bar: without native Bezier drawing or lissageCourbes the bar is lengthened by a at
    // both ends and the root moves left by a.
    if (!inverse) {
        if (!SystemDependantCanDrawBezier() && !pref.lissageCourbes) {
            e1 = a;
            e2 = -a;
        } else {
            e2 = short(Zoom(25 * w) / 200 - a);
        }
    }
    // The hooks' tips reach out by the hook offset; they run into the bar's end.
    const int tip = inverse ? r.right - Zoom(k + 4) : r.left + Zoom(k + 4);
    const int bend = inverse ? r.right - Zoom(k + 2) : r.left + Zoom(k + 2);
    const int root = inverse ? r.right : r.left + e2;
    if (topHook) {
        CSplineList(aa, 20, tip, r.top - hk - Zoom(4), Zoom(6 * w) / 10, bend, r.top - hk - Zoom(2),
                    Zoom(17 * w) / 10, root, inverse ? r.top - hk : r.top - hk + a, thick, kEnd);
    } else {
        // An end without a hook is shortened. Both adjustments must precede the bar, which reads
        // r.top and r.bottom.
        r.top = short(r.top + Zoom(3));
    }
    if (!bottomHook) r.bottom = short(r.bottom - Zoom(3));
    if (!inverse) {
        // If Zoom returned its argument unchanged, w = 10 would give tk = 25 and d = 2, so a bar 3
        // pixels wide from r.left - 1. The max keeps thin bars at 2 pixels.
        int d = tk / 10;
        int x = r.left + Zoom(25 * w) / 200 - d;
        Rect bar = {short(r.top - hk + a - e1), short(x), short(r.bottom + hk - a + e1 + 1),
                    short(x + std::max(d, 1) + 1)};
        PaintRect(&bar);
    } else {
        CSplineList(aa, 20, int(r.right), r.top - hk, thick, int(r.right), r.bottom + hk, thick, kEnd);
    }
    if (bottomHook) {
        CSplineList(aa, 20, tip, r.bottom + hk + Zoom(4), Zoom(6 * w) / 10, bend, r.bottom + hk + Zoom(2),
                    Zoom(17 * w) / 10, root, inverse ? r.bottom + hk : r.bottom + hk - a, thick, kEnd);
    }
}

// The stepping shared by the dashed and the dotted lines: `mark` is called at steps 0, 2, 4 ...
// with the unit step; false when the line is not longer than one step.
template <typename Mark>
bool EveryOtherStep(short x0, short y0, short x1, short y1, short step, Mark mark)
{
    float dx = float(x1 - x0), dy = float(y1 - y0);
    // n is the length counted in steps; a step below 1 counts as 1, which avoids dividing by zero.
    float n = std::sqrt(dx * dx + dy * dy) / float(std::max<short>(step, 1));
    if (!(n > 0.0f)) return false;
    float ux = dx * (1.0f / n), uy = dy * (1.0f / n);
    if (!(n - 1.0f > 0.0f)) return false;
    // A length of 100 with step 10 gives n = 10 and marks at 0, 20, 40, 60 and 80; the next s, 10,
    // is not below 9.
    float s = 0.0f;
    do {
        mark(float(x0) + s * ux, float(y0) + s * uy, ux, uy);
        s += 2.0f;
    } while (s < n - 1.0f);
    return true;
}

}  // namespace

void DrawAccolade(const Rect* rect, short thickness, short bend) { Brace(rect, thickness, bend, false); }
void DrawAccoladeInverse(const Rect* rect, short thickness, short bend) { Brace(rect, thickness, bend, true); }

void DrawAccoladePart(const Rect* half, short thickness, short bend, short upper)
{
    if (half != nullptr) BracePart(half, thickness, bend, upper != 0, false);
}

void DrawAccoladePartInverse(const Rect* half, short thickness, short bend, short upper)
{
    if (half != nullptr) BracePart(half, thickness, bend, upper != 0, true);
}

void DrawBracket(const Rect* rect, short topHook, short bottomHook, short weight, short hookOffset)
{
    Bracket(rect, topHook, bottomHook, weight, hookOffset, false);
}

void DrawBracketInverse(const Rect* rect, short topHook, short bottomHook, short weight, short hookOffset)
{
    Bracket(rect, topHook, bottomHook, weight, hookOffset, true);
}

void TraceLignePointillee(short x0, short y0, short x1, short y1, short step)
{
    MoveTo(x0, y0);
    EveryOtherStep(x0, y0, x1, y1, step, [](float x, float y, float ux, float uy) {
        MoveTo(Trunc16(x), Trunc16(y));
        LineTo(Trunc16(x + ux), Trunc16(y + uy));
    });
    // Joins the last dash to the exact end point. When the line was too short for a dash, the pen
    // is still at the start and this draws the whole line solid.
    LineTo(x1, y1);
}

void TraceLigneDotted(short x0, short y0, short x1, short y1, short step)
{
    TextFontQuintara(72);
    EveryOtherStep(x0, y0, x1, y1, step, [](float x, float y, float, float) {
        MoveTo(Trunc16(x), Trunc16(y));
        DrawChar('.');
    });
}

void TraceLigneOnde(short x0, short y0, short x1, short y1, short period)
{
    const float dx = float(x1 - x0), dy = float(y1 - y0);
    const float len = std::sqrt(dx * dx + dy * dy);
    period = std::max<short>(period, 1);
    if (!IsUnicodeApplication()) {
        // Length 95 with period 10 gives 10.4, so 10 waves; length 96 gives 11. Zero comes out
        // only for a zero length with period 1.
        const long n = std::lround((len + float(period) - 1.0f) / float(period));
        MoveTo(x0, y0);
        if (n <= 0) return;
        // Dividing by the whole number of waves stretches or squeezes them so that the last one
        // ends exactly on the end point.
        const float ux = dx / float(n), uy = dy / float(n);
        for (long i = 0; i < n; ++i) {
            const float fi = float(i);
            SplinePoint points[5] = {};
            const float at[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
            // The lift is added to y whatever the slope of the line. It is 0 at both ends, where
            // the widths are also equal, so neighbouring waves join.
            const float lift[5] = {0.0f, -float(Zoom(2)), 0.0f, float(Zoom(2)), 0.0f};
            const int widths[5] = {Zoom(3), Zoom(10), Zoom(15), Zoom(20), Zoom(3)};
            for (int p = 0; p < 5; ++p) {
                points[p].x = float(x0) + (fi + at[p]) * ux;
                points[p].y = float(y0) + (fi + at[p]) * uy + lift[p];
                points[p].width = float(widths[p]);
            }
            cspline(Antialias(), points, 5, 8.0f, 2);
        }
        return;
    }
    const float s = float(period) / float(Zoom(16));
    // The font must be set before CharWidth measures the glyph below.
    TextFontQuintara(Trunc16(s * 72.0f));
    // A glyph narrower than its overlap would give no step at all: the glyphs then touch.
    const short step = std::max<short>(short(CharWidth('~') - Zoom(int(s * 3.0f))), 1);
    // Glyphs keep their own width, unlike the splines, so the wave may stop up to half a step
    // before or after the end point; at least one is drawn.
    const long count = std::max(1L, std::lround(len / float(step)));
    // Screen y grows downwards, hence the negated dy here and the subtraction of the sine in the
    // loop.
    const float angle = std::atan2(-dy, dx);
    const auto degrees = int16_t(angle * 57.29577951471995);
    float x = x0, y = y0;
    CGrafPtr port = CarboniseGetCurrentPort();
    for (long i = 0; i < count; ++i) {
        MoveTo(Trunc16(std::round(x)), Trunc16(std::round(y)));
        UTFDrawText(port, "~", 0, 1, degrees);
        // The position stays in float and is rounded only for MoveTo, so rounding errors do not
        // add up along the line.
        x += std::cos(angle) * float(step);
        y -= std::sin(angle) * float(step);
    }
}

void DrawSmoothLine(double x0, double y0, double x1, double y1, double penWidth, double penHeight)
{
    if (penWidth < 0.0 || penHeight < 0.0) {
        PenState pen;
        GetPenState(&pen);
        // A negative size asks for 0.8 of the current pen, each side on its own.
        if (penWidth < 0.0) penWidth = 0.8 * pen.pnSize.h;
        if (penHeight < 0.0) penHeight = 0.8 * pen.pnSize.v;
    }
    auto to16 = [](double v) { return short(std::clamp(std::isfinite(v) ? v : 0.0, -32768.0, 32767.0)); };
    if (!SystemDependantCanDrawBezier()) {
        PenSize(to16(penWidth), to16(penHeight));
        MoveTo(to16(x0), to16(y0));
        LineTo(to16(x1), to16(y1));
        return;
    }
    if (penWidth == 0.0) penWidth = 0.1;
    if (penHeight == 0.0) penHeight = 0.1;
    // Running left to right leaves only two outlines to build: falling, and rising or level.
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const float X0 = float(x0 - 1.0), X1 = float(x1 - 1.0);
    const float fy0 = float(y0), fy1 = float(y1), pw = float(penWidth), ph = float(penHeight);
    float vx[6], vy[6];
    if (y0 < y1) {
        // The outline swept by a pen rectangle moving between the ends. From (10, 10) to (50, 30)
        // with a 2 by 2 pen it is (9,10), (11,10), (51,30), (51,32), (49,32), (9,12).
        const float xs[6] = {X0, X0 + pw, X1 + pw, X1 + pw, X1, X0};
        const float ys[6] = {fy0, fy0, fy1, fy1 + ph, fy1 + ph, fy0 + ph};
        std::copy(xs, xs + 6, vx);
        std::copy(ys, ys + 6, vy);
    } else {
        const float xs[6] = {X0, X1, X1 + pw, X1 + pw, X0 + pw, X0};
        const float ys[6] = {fy0, fy1, fy1, fy1 + ph, fy0 + ph, fy0 + ph};
        std::copy(xs, xs + 6, vx);
        std::copy(ys, ys + 6, vy);
    }
    BezierPoint anchors[6];
    for (int i = 0; i < 6; ++i) {
        int prev = (i + 5) % 6, next = (i + 1) % 6;
        anchors[i].x = vx[i];
        anchors[i].y = vy[i];
        // Control points at the middle of each edge lie on the edge itself, so every segment stays
        // straight.
        anchors[i].inX = (vx[i] + vx[prev]) * 0.5f;
        anchors[i].inY = (vy[i] + vy[prev]) * 0.5f;
        anchors[i].outX = (vx[i] + vx[next]) * 0.5f;
        anchors[i].outY = (vy[i] + vy[next]) * 0.5f;
    }
    // Draw type 0 fills the outline; antialiasing is on here whatever renduLisse says.
    QorbDrawBezier(anchors, 6, 0, 2, 1, 1.0f, 1);
}
