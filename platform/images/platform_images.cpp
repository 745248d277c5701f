// Image objects: decoding image data into offscreens, exporting offscreens as image files, the
// smoothed and plain offscreen copies, native Bezier paths, and the renderer's image interface.
#include "platform/images/platform_images.h"

#include "platform/images/bmp.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/offscreens.h"
#include "platform/images/picture_adaptation.h"
#include "platform/graphics/picture_comments.h"
#include "platform/curves/rotated_rects.h"
#include "toolbox/graphics/copybits.h"
#include "toolbox/graphics/coverage_fill.h"
#include "toolbox/gestalt.h"
#include "toolbox/graphics/images.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <strings.h>

long MacOSXVersion = 0;

namespace {
constexpr short kTransparentDither = transparent + ditherCopy;  // 100

void ReadSystemVersion()
{
    if (MacOSXVersion == 0 && Gestalt(FourCC('s', 'y', 's', 'v'), &MacOSXVersion) != noErr) MacOSXVersion = 0;
}

QDImageFormat ExportFormat(const char* name)
{
    if (name != nullptr) {
        if (strcasecmp(name, "png") == 0) return kQDImagePNG;
        if (strcasecmp(name, "jpg") == 0) return kQDImageJPEG;
        if (strcasecmp(name, "gif") == 0) return kQDImageGIF;
        if (strcasecmp(name, "tiff") == 0) return kQDImageTIFF;
    }
    return kQDImageBMP;
}

// The JPEG quality codes: 0 low, 2 high, anything else normal.
int JpegQuality(short code) { return code == 0 ? 25 : code == 2 ? 90 : 75; }
}  // namespace

Boolean SystemDependantCanDrawBezier() { return 1; }

GWorldPtr SystemDependantConvertImageToOffscreen(Handle image)
{
    ReadSystemVersion();
    if (image == nullptr || *image == nullptr || GetTailleHandle(image) == 0) return nullptr;
    const void* data = *image;
    size_t size = GetTailleHandle(image);
    if (QDSniffImage(data, size) == kQDImageBMP) {
        char ignored[kTailleErreurBMP];
        return DecodeBMPToOffscreen(data, long(size), ignored);
    }
    short width = 0, height = 0;
    if (QDImageNaturalSize(data, size, &width, &height) != noErr) return nullptr;
    GWorldPtr world = CreeOffscreen(width, height, 32);
    if (world == nullptr) return nullptr;
    Rect bounds;
    long rowBytes = 0;
    Ptr base = QorbGetInfoOffscreen(world, &bounds, &rowBytes, nullptr);
    // Where the image leaves pixels out, the offscreen is transparent black.
    std::memset(base, 0, size_t(rowBytes) * size_t(height));
    if (QDDecodeImage(data, size, GetGWorldPixMap(world)) != noErr) {
        QorbClosePortOffscreen(world);
        return nullptr;
    }
    return world;
}

Boolean QuartzDrawImage(Handle image, const Rect* destination)
{
    if (destination == nullptr) return false;
    GWorldPtr world = SystemDependantConvertImageToOffscreen(image);
    if (world == nullptr) return false;
    Rect bounds;
    GetPortBounds(world, &bounds);
    OffscreenCopyBits(world, &bounds, destination, 1);
    QorbClosePortOffscreen(world);
    return true;
}

Boolean SystemDependantCvtOffscreenToImage(const char* format, GWorldPtr offscreen, short, FILE* output,
                                           short quality)
{
    if (offscreen == nullptr || output == nullptr) return false;
    // The image goes through a private temporary file that disappears when closed, so that no
    // other process can see, replace or clobber it.
    FILE* temporary = std::tmpfile();
    if (temporary == nullptr) return false;
    bool ok = QDEncodeImage(ExportFormat(format), GetGWorldPixMap(offscreen), JpegQuality(quality), temporary) == noErr;
    if (ok) ok = std::fflush(temporary) == 0 && std::fseek(temporary, 0, SEEK_SET) == 0;
    char buffer[8192];
    while (ok) {
        size_t n = std::fread(buffer, 1, sizeof buffer, temporary);
        if (n == 0) break;
        ok = std::fwrite(buffer, 1, n, output) == n;
    }
    if (ok && std::ferror(temporary)) ok = false;
    std::fclose(temporary);
    return ok;
}

void OffscreenCopyBits(GWorldPtr offscreen, const Rect* source, const Rect* destination, short smooth)
{
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (offscreen == nullptr || port == nullptr || source == nullptr || destination == nullptr) return;
    if (smooth == 0) {
        CopyBits(GetPortBitMapForCopyBits(offscreen), GetPortBitMapForCopyBits(port), source, destination,
                 kTransparentDither, nullptr);
        return;
    }
    Rect bounds;
    long rowBytes = 0;
    auto* base = reinterpret_cast<const uint8_t*>(QorbGetInfoOffscreen(offscreen, &bounds, &rowBytes, nullptr));
    int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    int dw = destination->right - destination->left, dh = destination->bottom - destination->top;
    if (base == nullptr || width <= 0 || height <= 0 || dw <= 0 || dh <= 0) return;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(base + long(y) * rowBytes);
        auto* to = reinterpret_cast<uint32_t*>(pixels + long(y) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t p = from[x], a = p >> 24;
            if (a == 0) {
                to[x] = 0;
            } else if (a == 255) {
                to[x] = p;
            } else {
                uint32_t r = a * ((p >> 16) & 0xFF) / 255, g = a * ((p >> 8) & 0xFF) / 255, b = a * (p & 0xFF) / 255;
                to[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_t* cr = QDBeginCairo(port);
    if (cr != nullptr) {
        cairo_translate(cr, destination->left, destination->top);
        cairo_scale(cr, double(dw) / width, double(dh) / height);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_fill(cr);
        QDEndCairo(port, cr);
    }
    cairo_surface_destroy(image);
}

namespace {

// The outline of a closed path as points: each cubic piece cut into as many straight steps as keep
// it within a tenth of a device pixel of the curve (a step of 1/n of a piece strays at most 3/4 of
// its control points' largest second difference over n²), so that a dot takes a few steps and a
// long slur at print resolution many, and none shows a facet.
constexpr int kMaxSteps = 64;

// The four weights of the cubic's control points at step k of n, kept per n: the same few step
// counts serve every piece of a page.
const float* StepWeights(int n)
{
    static float weights[kMaxSteps + 1][kMaxSteps * 4];
    static bool made[kMaxSteps + 1] = {};
    if (!made[n]) {
        for (int k = 1; k <= n; ++k) {
            const float t = float(k) / float(n), u = 1.0f - t;
            float* w = weights[n] + 4 * (k - 1);
            w[0] = u * u * u, w[1] = 3 * u * u * t, w[2] = 3 * u * t * t, w[3] = t * t * t;
        }
        made[n] = true;
    }
    return weights[n];
}

int Steps(const BezierPoint& from, const BezierPoint& to)
{
    constexpr float kTolerance = 0.1f;
    const float x0 = from.x, y0 = from.y, x1 = from.outX, y1 = from.outY;
    const float x2 = to.inX, y2 = to.inY, x3 = to.x, y3 = to.y;
    const float ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2, bx = x1 - 2 * x2 + x3, by = y1 - 2 * y2 + y3;
    const float d = std::max(BzLength(ax, ay), BzLength(bx, by));
    const float steps = std::ceil(std::sqrt(0.75f * d / kTolerance));
    // Clamped as a float: control points far out give a step count no int holds.
    return std::isfinite(steps) ? int(std::clamp(steps, 1.0f, float(kMaxSteps))) : 1;
}

// The points, and in `box` the box that holds them (smallest x and y, largest x and y). False when
// an anchor or a control point is not finite or lies beyond any port, so that the points are
// not known to be finite: the fill then checks them one by one.
bool Outline(const BezierPoint* anchors, short count, std::vector<float>* xy, float box[4])
{
    const bool closing = anchors[0].x == anchors[count - 1].x && anchors[0].y == anchors[count - 1].y;
    const int segments = closing ? count - 1 : count;
    static std::vector<int> steps;  // main thread only, as all drawing
    steps.resize(size_t(segments) + 1);
    size_t total = 1;
    bool bounded = true;
    for (int i = 0; i < count; ++i) {
        const BezierPoint& a = anchors[i];
        for (float v : {a.x, a.y, a.inX, a.inY, a.outX, a.outY}) bounded = bounded && std::fabs(v) <= 1e7f;
    }
    for (int i = 1; i <= segments; ++i) total += size_t(steps[size_t(i)] = Steps(anchors[i - 1], anchors[i == count ? 0 : i]));
    xy->resize(2 * total);
    float* out = xy->data();
    float minX = anchors[0].x, minY = anchors[0].y, maxX = minX, maxY = minY;
    *out++ = anchors[0].x;
    *out++ = anchors[0].y;
    for (int i = 1; i <= segments; ++i) {
        const BezierPoint& from = anchors[i - 1];
        const BezierPoint& to = anchors[i == count ? 0 : i];
        const float x0 = from.x, y0 = from.y, x1 = from.outX, y1 = from.outY;
        const float x2 = to.inX, y2 = to.inY, x3 = to.x, y3 = to.y;
        const int n = steps[size_t(i)];
        const float* w = StepWeights(n);
        for (int k = 0; k < n; ++k, w += 4) {
            const float x = w[0] * x0 + w[1] * x1 + w[2] * x2 + w[3] * x3;
            const float y = w[0] * y0 + w[1] * y1 + w[2] * y2 + w[3] * y3;
            *out++ = x;
            *out++ = y;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    box[0] = minX, box[1] = minY, box[2] = maxX, box[3] = maxY;
    return bounded;
}

}  // namespace

void SystemDependantBezierShape(CGrafPtr port, const BezierPoint* anchors, short count, uint16_t red, uint16_t green,
                                uint16_t blue, short mode, short drawType, short lineCap, short lineJoin, float miterLimit,
                                short antialias)
{
    if (port == nullptr || anchors == nullptr || count < 1) return;
    // Filled shapes (dots, slurs, ties) are small and many: filled by their pixels' areas without
    // cairo's set-up, when the port takes it.
    if (drawType == 0 && mode == patCopy) {
        static std::vector<float> xy;  // main thread only, as all drawing
        float box[4];
        const bool bounded = Outline(anchors, count, &xy, box);
        const int n = int(xy.size() / 2);
        const RGBColor colour = {red, green, blue};
        if (bounded ? QDFillCoverage(port, xy.data(), n, box, colour, antialias != 0)
                    : QDFillCoverage(port, xy.data(), n, colour, antialias != 0))
            return;
    }
    cairo_t* cr = QDBeginCairo(port);
    if (cr == nullptr) return;
    cairo_save(cr);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    const double unit = 1.5259021896696422e-05;
    cairo_set_source_rgba(cr, red * unit, green * unit, blue * unit, 1.0);
    Point pen = {1, 1};
    GetPortPenSize(port, &pen);
    const double width = std::max(pen.h, pen.v);
    // A stroke is centred on its path, the pen hangs below and to the right of it: moved by half
    // its width, a stroke through whole coordinates covers the rows and columns the pen would
    // (a one-pixel stroke one row, not half of two).
    if (drawType != 0) cairo_translate(cr, width / 2, width / 2);
    bool closed = drawType == 0 || drawType == 2;
    bool closing = anchors[0].x == anchors[count - 1].x && anchors[0].y == anchors[count - 1].y;
    int segments = closed == closing ? count - 1 : count;
    cairo_move_to(cr, anchors[0].x, anchors[0].y);
    for (int i = 1; i <= segments; ++i) {
        const BezierPoint& from = anchors[i - 1];
        const BezierPoint& to = anchors[i == count ? 0 : i];
        cairo_curve_to(cr, from.outX, from.outY, to.inX, to.inY, to.x, to.y);
    }
    cairo_set_line_cap(cr, lineCap == 0 ? CAIRO_LINE_CAP_BUTT : lineCap == 1 ? CAIRO_LINE_CAP_SQUARE
                                                                             : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, lineJoin == 0 ? CAIRO_LINE_JOIN_MITER : lineJoin == 1 ? CAIRO_LINE_JOIN_BEVEL
                                                                                : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, miterLimit);
    cairo_set_line_width(cr, width);
    if (drawType == 0) {
        cairo_close_path(cr);
        cairo_fill(cr);
    } else {
        if (drawType == 2) cairo_close_path(cr);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    QDEndCairo(port, cr);
}

GWorldPtr CreeOffscreen(short width, short height, short depth)
{
    if (depth < 0 || depth == 24) depth = 32;
    return QorbCreatePortOffscreen(width, height, depth);
}

GWorldPtr ConvertDataToOffscreen(short, Handle image, short, short angle)
{
    GWorldPtr world = SystemDependantConvertImageToOffscreen(image);
    if (world == nullptr || angle == 0) return world;
    GWorldPtr turned = OffscreenRotate(world, -float(angle), 0, 0, 0, 0);
    QorbClosePortOffscreen(world);
    return turned;
}

void DrawOffscreenImage(GWorldPtr offscreen, const Rect* destination, short smooth)
{
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (destination == nullptr) return;
    ForeColor(blackColor);
    BackColor(whiteColor);
    if (offscreen == nullptr) {
        FrameRect(destination);
        MoveTo(destination->left, destination->top);
        LineTo(destination->right, destination->bottom);
        MoveTo(destination->right, destination->top);
        LineTo(destination->left, destination->bottom);
        return;
    }
    Rect bounds;
    GetPortBounds(offscreen, &bounds);
    if (!CarboniseIsPicturePortCourant() && smooth) {
        OffscreenCopyBits(offscreen, &bounds, destination, 1);
    } else if (port != nullptr) {
        CopyBits(GetPortBitMapForCopyBits(offscreen), GetPortBitMapForCopyBits(port), &bounds, destination,
                 kTransparentDither, nullptr);
    }
}

void GetAireImage(GWorldPtr offscreen, Rect* area)
{
    if (area == nullptr) return;
    if (offscreen == nullptr) {
        *area = {0, 0, 0, 0};
        return;
    }
    GetPortBounds(offscreen, area);
}

void DisposeImage(GWorldPtr* offscreen)
{
    if (offscreen == nullptr || *offscreen == nullptr) return;
    QorbClosePortOffscreen(*offscreen);
    *offscreen = nullptr;
}

void DrawColorPicture(PicHandle picture, const Rect* destination, short colour)
{
    if (picture == nullptr) return;
    if (colour != 0) {
        Handle copy = AdaptePicture(picture, srcOr, colour);
        if (copy != nullptr) {
            PicHandle adapted = QDNewPictureFromData(*copy, long(GetTailleHandle(copy)));
            LibereHandle(&copy);
            if (adapted != nullptr) {
                DrawUTFPicture(adapted, destination, 0);
                KillPicture(adapted);
                return;
            }
        }
    }
    DrawUTFPicture(picture, destination, 0);
}
