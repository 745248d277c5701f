// Bezier shapes in pictures: recording as comments and fallback lines, replay, and the geometry
// of smooth outlines.
#include "platform/curves/bezier_shapes.h"

#include "platform/graphics/graphics_ports.h"
#include "platform/core/memory.h"
#include "platform/curves/antialiased_lines.h"
#include "platform/graphics/offscreens.h"
#include "toolbox/graphics/coverage_fill.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr short kAnchorsPerComment = 100;
constexpr uint32_t kTagCopy = FourCC('b', 'z', 'c', 'p');     // the shape scaled for its fallback
constexpr uint32_t kTagAnchors = FourCC('b', 'z', 'r', 'd');  // the anchors of a comment read
constexpr long kMaxFallbackPixels = 1000000;

// The replay in progress.
Rect gRectSrc = {0, 0, 0, 0};
Rect gRectDest = {0, 0, 0, 0};
CQDProcs prevProc = {};
CQDProcs gBezierProcs = {};
bool isBezierEngaged = false;
SysHandle tabBp = nullptr;  // anchors of the open block
int drawtype = 0, linecap = 0, linejoin = 0;
float miterlimit = 0.0f;

short Clamp16(double v)
{
    if (!(v > -32768.0)) return v != v ? 0 : -32768;  // NaN reads as 0
    if (v > 32767.0) return 32767;
    return short(v);  // truncated toward zero
}

void DisposeAnchors()
{
    if (tabBp != nullptr) DisposeHandle(tabBp);
    tabBp = nullptr;
}

bool Append(SysHandle h, const char* text)
{
    return PtrAndHand(text, h, Size(std::strlen(text))) == noErr;
}

void SendComment(bool toPrevious, short kind, SysHandle data)
{
    short size = short(std::min<Size>(GetHandleSize(data), 32767));
    if (toPrevious)
        (prevProc.commentProc != nullptr ? prevProc.commentProc : StdComment)(kind, size, data);
    else
        PicComment(kind, size, data);
}

// The fallback of a shape drawn into a recording port: the shape rasterised at most a million
// pixels large, each run of covered pixels of a row recorded as one line.
void RecordFallbackLines(CGrafPtr recordingPort, const BezierPoint* anchors, short count, int drawType, int lineCap,
                         int lineJoin, float miterLimit, const PenState& pen)
{
    Rect box;
    BzGetBBox(anchors, count, &box);
    const long width = long(box.right) - box.left, height = long(box.bottom) - box.top;
    if (width <= 0 || height <= 0) return;
    long s = 1;
    while ((width / s) * (height / s) > kMaxFallbackPixels) ++s;
    const short w = short(width / s), h = short(height / s);
    if (w <= 0 || h <= 0) return;
    GWorldPtr world = QorbCreatePortOffscreen(w, h, 32);
    if (world == nullptr) return;
    auto* copy = reinterpret_cast<BezierPoint*>(NewPtrMemClear(uint32_t((count + 1) * sizeof(BezierPoint)), kTagCopy));
    if (copy == nullptr) {
        QorbClosePortOffscreen(world);
        return;
    }
    const float fs = float(s), left = box.left, top = box.top;
    for (short i = 0; i < count; ++i) {
        copy[i].x = (anchors[i].x - left) / fs;
        copy[i].y = (anchors[i].y - top) / fs;
        copy[i].inX = (anchors[i].inX - left) / fs;
        copy[i].inY = (anchors[i].inY - top) / fs;
        copy[i].outX = (anchors[i].outX - left) / fs;
        copy[i].outY = (anchors[i].outY - top) / fs;
    }
    QorbSetPortOffscreen(world);
    ForeColor(blackColor);
    BackColor(whiteColor);
    Rect all = {0, 0, h, w};
    EraseRect(&all);
    auto scaled = [s](short size) { return short(size != 0 && size / s == 0 ? 1 : size / s); };
    PenSize(scaled(pen.pnSize.h), scaled(pen.pnSize.v));
    QorbDrawBezier(copy, count, drawType, lineCap, lineJoin, miterLimit, 0);

    QorbSetPortOffscreen(recordingPort);
    PenSize(1, 2);
    long rowBytes = 0;
    const char* base = QorbGetInfoOffscreen(world, nullptr, &rowBytes, nullptr);
    for (short j = 0; j < h; ++j) {
        const auto* row = reinterpret_cast<const uint32_t*>(base + rowBytes * j);
        short i = 0;
        while (i < w) {
            auto covered = [row](short x) { return ((row[x] >> 16) & 0xFF) <= 0x80; };
            if (!covered(i)) {
                ++i;
                continue;
            }
            short i0 = i;
            while (i + 1 < w && covered(short(i + 1))) ++i;
            MoveTo(Clamp16(box.left + double(i0) * s), Clamp16(box.top + double(j) * s));
            LineTo(Clamp16(box.left + double(i) * s), Clamp16(box.top + double(j) * s));
            ++i;
        }
    }
    DisposePtrMem(copy);
    QorbClosePortOffscreen(world);
}

// A number of a comment as a 16-bit integer, truncated; what is not a number reads as 0.
int ToShort(float v)
{
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    return v > 32767.0f ? 32767 : int(v);
}

// Reads the numbers of a comment text one after the other, never past its end.
struct NumberReader {
    const char* p;
    const char* end;
    bool next(float* value)
    {
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (p < end && blank(*p)) ++p;
        if (p >= end) return false;
        const char* start = p;
        while (p < end && !blank(*p)) ++p;
        char token[64];
        size_t n = std::min<size_t>(size_t(p - start), sizeof token - 1);
        std::memcpy(token, start, n);
        token[n] = '\0';
        // Like "%f": what does not read as a number is 0, and so is what is not finite, so
        // that no shape ever reaches the drawing with an infinite or undefined point.
        *value = std::strtof(token, nullptr);
        if (!std::isfinite(*value)) *value = 0.0f;
        return true;
    }
};

}  // namespace

bool BzAddVal(float value, SysHandle handle)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", double(value));
    size_t n = std::strlen(text);
    if (std::strchr(text, '.') != nullptr) {
        while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
        if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
    }
    text[n++] = ' ';
    text[n] = '\0';
    return Append(handle, text);
}

SysHandle BzGetDataHandle(const BezierPoint* anchors, short count, int drawType, int lineCap, int lineJoin,
                          float miterLimit)
{
    SysHandle h = NewHandle(0);
    if (h == nullptr) return nullptr;
    char header[160];
    std::snprintf(header, sizeof header, "START %d %d %d %.04f %d ", int(short(drawType)), int(short(lineCap)),
                  int(short(lineJoin)), double(miterLimit), int(count));
    bool ok = Append(h, header);
    for (short i = 0; ok && i < count; ++i) {
        const BezierPoint& a = anchors[i];
        ok = BzAddVal(a.inX, h) && BzAddVal(a.inY, h) && BzAddVal(a.x, h) && BzAddVal(a.y, h) &&
             BzAddVal(a.outX, h) && BzAddVal(a.outY, h);
    }
    if (!ok) {
        DisposeHandle(h);
        return nullptr;
    }
    return h;
}

void BzGetBBox(const BezierPoint* anchors, short count, Rect* box)
{
    if (box == nullptr) return;
    *box = Rect{0, 0, 0, 0};
    if (anchors == nullptr || count < 1) return;
    short x0 = Clamp16(anchors[0].x), y0 = Clamp16(anchors[0].y);
    *box = Rect{y0, x0, y0, x0};
    for (short i = 0; i < count; ++i) {
        const float xs[3] = {anchors[i].inX, anchors[i].x, anchors[i].outX};
        const float ys[3] = {anchors[i].inY, anchors[i].y, anchors[i].outY};
        for (int k = 0; k < 3; ++k) {
            short x = Clamp16(xs[k]), y = Clamp16(ys[k]);
            box->left = std::min(box->left, x);
            box->top = std::min(box->top, y);
            if (box->right <= x) box->right = short(std::min(x + 1, 32767));
            if (box->bottom <= y) box->bottom = short(std::min(y + 1, 32767));
        }
    }
}

namespace {

void Unit(float* x, float* y)
{
    float length = std::sqrt(*x * *x + *y * *y);
    if (length != 0.0f) {
        *x /= length;
        *y /= length;
    }
}

// The direction of the smooth outline at anchor i: the mean of the directions in and out.
void SmoothDirection(const BezierPoint* p, short n, short i, float* dx, float* dy)
{
    short prev = short((i + n - 1) % n), next = short((i + 1) % n);
    float ax = p[i].x - p[prev].x, ay = p[i].y - p[prev].y;
    float bx = p[next].x - p[i].x, by = p[next].y - p[i].y;
    Unit(&ax, &ay);
    Unit(&bx, &by);
    float sx = ax + bx, sy = ay + by;
    if (sx == 0.0f && sy == 0.0f) {
        sx = ax;
        sy = ay;
    }
    Unit(&sx, &sy);
    *dx = sx;
    *dy = sy;
}

float Distance(const BezierPoint& a, const BezierPoint& b) { return BzLength(b.x - a.x, b.y - a.y); }

}  // namespace

void BzSmoothPolygon(BezierPoint* anchors, short count, float tension, bool caps)
{
    if (anchors == nullptr || count < 1) return;
    const short n = count;
    // Each anchor's direction and each side's length serve two or three pieces: found once (the
    // arms written below leave the anchors themselves as they are).
    static std::vector<float> sides, directions;  // drawing belongs to the main thread
    sides.resize(size_t(n));
    directions.resize(2 * size_t(n));
    for (short i = 0; i < n; ++i) {
        sides[size_t(i)] = Distance(anchors[i], anchors[(i + 1) % n]);
        SmoothDirection(anchors, n, i, &directions[2 * size_t(i)], &directions[2 * size_t(i) + 1]);
    }
    for (short i = 0; i < n; ++i) {
        short prev = short((i + n - 1) % n), next = short((i + 1) % n);
        float d0 = sides[size_t(prev)];
        float d1 = sides[size_t(i)];
        float d2 = sides[size_t(next)];
        // Coincident neighbours on both sides leave the arms at zero length rather than dividing
        // by zero.
        float k = d0 + d2 > 0.0f ? 1.0f / ((d0 + d2) * 11.0f) : 0.0f;
        const float dx = directions[2 * size_t(i)], dy = directions[2 * size_t(i) + 1];
        const float ex = directions[2 * size_t(next)], ey = directions[2 * size_t(next) + 1];
        anchors[i].outX = anchors[i].x + dx * tension * d0 * d1 * k;
        anchors[i].outY = anchors[i].y + dy * tension * d0 * d1 * k;
        anchors[next].inX = anchors[next].x - ex * tension * d2 * d1 * k;
        anchors[next].inY = anchors[next].y - ey * tension * d2 * d1 * k;
    }
    if (caps && n >= 2) {
        BzRoundCaps(anchors, short(n - 1), 0);
        BzRoundCaps(anchors, short(n / 2 - 1), short(n / 2));
    }
}

void BzRoundCaps(BezierPoint* anchors, short a, short b)
{
    if (anchors == nullptr || a < 0 || b < 0) return;
    BezierPoint& A = anchors[a];
    BezierPoint& B = anchors[b];
    float k = (A.y - B.y) * 0.675f, m = (B.x - A.x) * 0.675f;
    A.outX = A.x + k, A.outY = A.y + m;
    B.inX = B.x + k, B.inY = B.y + m;
    A.inX = A.x - k, A.inY = A.y - m;
    B.outX = B.x - k, B.outY = B.y - m;
}

namespace {

// Small filled shapes come back again and again at whole-pixel offsets (the staccato dot of every
// note): each one's pixel shares are found once, by filling the shape black on white in a private
// offscreen, and laid again wherever it recurs. A shape is known by its anchors relative to the
// whole pixel at its first anchor, on a grid of 1/65536 pixel, and its shares always come from that
// grid's shape, whatever came first. Drawing runs on the main thread only.
constexpr int kStampMaxAnchors = 8;
constexpr float kStampReach = 16.0f;  // pixels from the first anchor's whole pixel
constexpr float kStampGrid = 65536.0f;
constexpr size_t kStampsKept = 32;

struct Stamp {
    short count = 0;
    int32_t key[kStampMaxAnchors * 6] = {};
    int left = 0, top = 0, w = 0, h = 0;  // the mask's box from the whole pixel
    std::vector<uint8_t> shares;
};
std::vector<Stamp> gStamps;
size_t gLastStamp = 0;

bool StampKey(const BezierPoint* anchors, short count, float ox, float oy, int32_t* key)
{
    for (short i = 0; i < count; ++i) {
        const float v[6] = {anchors[i].inX, anchors[i].inY, anchors[i].x, anchors[i].y, anchors[i].outX, anchors[i].outY};
        for (int k = 0; k < 6; ++k) {
            const float d = v[k] - ((k & 1) != 0 ? oy : ox);
            if (!(std::fabs(d) < kStampReach)) return false;  // far, or not a number
            const float q = d * kStampGrid;
            key[6 * i + k] = int32_t(q + (q >= 0.0f ? 0.5f : -0.5f));
        }
    }
    return true;
}

// The stamp of the key's shape, made when it is new; null when it cannot be made.
const Stamp* StampOf(short count, const int32_t* key, int antialias, float miterLimit)
{
    auto same = [&](const Stamp& s) {
        return s.count == count && std::memcmp(s.key, key, sizeof(int32_t) * 6 * size_t(count)) == 0;
    };
    auto kept = [&](size_t i) { return gStamps[i].shares.empty() ? nullptr : &gStamps[i]; };
    if (gLastStamp < gStamps.size() && same(gStamps[gLastStamp])) return kept(gLastStamp);
    for (size_t i = 0; i < gStamps.size(); ++i)
        if (same(gStamps[i])) return kept(gLastStamp = i);
    if (gStamps.size() >= kStampsKept) return nullptr;

    Stamp s;
    s.count = count;
    std::memcpy(s.key, key, sizeof(int32_t) * 6 * size_t(count));
    BezierPoint grid[kStampMaxAnchors];
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (short i = 0; i < count; ++i) {
        float* f[6] = {&grid[i].inX, &grid[i].inY, &grid[i].x, &grid[i].y, &grid[i].outX, &grid[i].outY};
        for (int k = 0; k < 6; ++k) {
            *f[k] = float(key[6 * i + k]) / kStampGrid;
            float& lo = (k & 1) != 0 ? minY : minX;
            float& hi = (k & 1) != 0 ? maxY : maxX;
            lo = std::min(lo, *f[k]), hi = std::max(hi, *f[k]);
        }
    }
    // The curve keeps within its control points: a pixel more on each side holds every share.
    s.left = int(std::floor(minX)) - 1, s.top = int(std::floor(minY)) - 1;
    s.w = int(std::ceil(maxX)) + 2 - s.left, s.h = int(std::ceil(maxY)) + 2 - s.top;
    for (short i = 0; i < count; ++i) {
        grid[i].inX -= float(s.left), grid[i].x -= float(s.left), grid[i].outX -= float(s.left);
        grid[i].inY -= float(s.top), grid[i].y -= float(s.top), grid[i].outY -= float(s.top);
    }
    GWorldPtr world = nullptr;
    const Rect bounds = {0, 0, short(s.h), short(s.w)};
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || world == nullptr) return nullptr;
    const float page[8] = {0, 0, float(s.w), 0, float(s.w), float(s.h), 0, float(s.h)};
    bool made = QDFillCoverage(world, page, 4, RGBColor{0xFFFF, 0xFFFF, 0xFFFF}, false);
    if (made) {
        SystemDependantBezierShape(world, grid, count, 0, 0, 0, patCopy, 0, 0, 0, miterLimit, short(antialias));
        PixMapHandle pixels = GetGWorldPixMap(world);
        s.shares.resize(size_t(s.w) * size_t(s.h));
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                s.shares[size_t(y) * size_t(s.w) + size_t(x)] = uint8_t(255 - (QDMP_GetPixel(pixels, short(x), short(y)).red >> 8));
    }
    DisposeGWorld(world);
    // A shape whose stamp cannot be made is kept without shares, so as not to be tried again.
    gStamps.push_back(std::move(s));
    gLastStamp = gStamps.size() - 1;
    return made ? &gStamps[gLastStamp] : nullptr;
}

// A small filled shape laid from its stamp; false when it must be drawn the usual way.
bool FillFromStamp(CGrafPtr port, const BezierPoint* anchors, short count, const RGBColor& fore, float miterLimit,
                   int antialias)
{
    if (count < 1 || count > kStampMaxAnchors || !std::isfinite(anchors[0].x) || !std::isfinite(anchors[0].y) ||
        std::fabs(anchors[0].x) > 30000.0f || std::fabs(anchors[0].y) > 30000.0f)
        return false;
    const float ox = std::floor(anchors[0].x), oy = std::floor(anchors[0].y);
    int32_t key[kStampMaxAnchors * 6];
    if (!StampKey(anchors, count, ox, oy, key)) return false;
    const Stamp* s = StampOf(count, key, antialias, miterLimit);
    return s != nullptr && QDBlendCoverageMask(port, int(ox) + s->left, int(oy) + s->top, s->w, s->h, s->shares.data(), fore);
}

}  // namespace

void QorbDrawBezier(const BezierPoint* anchors, short count, int drawType, int lineCap, int lineJoin,
                    float miterLimit, int antialias)
{
    if (anchors == nullptr || count < 1) return;
    CGrafPtr port = QorbGetPortOffscreen();
    if (port == nullptr) return;
    if (IsPortPictureBeingDefined(port)) {
        PenState pen;
        GetPenState(&pen);
        // The start comments and the stop comment belong together: when a start comment cannot
        // be made, the shape goes into the picture as fallback lines only.
        bool commented = true;
        for (short first = 0; first < count && commented; first = short(first + kAnchorsPerComment)) {
            short n = short(std::min<int>(kAnchorsPerComment, count - first));
            SysHandle text = BzGetDataHandle(anchors + first, n, drawType, lineCap, lineJoin, miterLimit);
            if (text == nullptr) {
                commented = first > 0;
                break;
            }
            PicComment(kBezierComment, short(GetHandleSize(text)), text);
            DisposeHandle(text);
        }
        RecordFallbackLines(port, anchors, count, drawType, lineCap, lineJoin, miterLimit, pen);
        PenSize(pen.pnSize.h, pen.pnSize.v);
        SysHandle stop = commented ? NewHandle(0) : nullptr;
        if (stop != nullptr) {
            if (Append(stop, "STOP")) PicComment(kBezierComment, 4, stop);
            DisposeHandle(stop);
        }
    }
    if (GetPortPenVisibility(port) >= 0) {
        RGBColor fore;
        GetPortForeColor(port, &fore);
        // Antialiased fills in the plain mode are pixel shares: small ones recur and are stamped.
        if (drawType == 0 && antialias != 0 && GetPortPenMode(port) == patCopy && !IsPortPictureBeingDefined(port) &&
            FillFromStamp(port, anchors, count, fore, miterLimit, antialias))
            return;
        SystemDependantBezierShape(port, anchors, count, fore.red, fore.green, fore.blue, GetPortPenMode(port),
                                   short(drawType), short(lineCap), short(lineJoin), miterLimit, short(antialias));
    }
}

void BzScalePt(float* x, float* y)
{
    const short srcW = short(gRectSrc.right - gRectSrc.left), srcH = short(gRectSrc.bottom - gRectSrc.top);
    const short dstW = short(gRectDest.right - gRectDest.left), dstH = short(gRectDest.bottom - gRectDest.top);
    if (x != nullptr) *x = srcW != 0 ? gRectDest.left + (*x - gRectSrc.left) * float(dstW) / float(srcW) : gRectDest.left;
    if (y != nullptr) *y = srcH != 0 ? gRectDest.top + (*y - gRectSrc.top) * float(dstH) / float(srcH) : gRectDest.top;
}

bool BzProcessBezierCommand(const char* text, long length, bool recording, void (*map)(float* x, float* y))
{
    if (text == nullptr || length < 4) return false;
    if (length >= 7 && std::memcmp(text, "START ", 6) == 0) {
        NumberReader reader{text + 6, text + length};
        float header[5] = {0, 0, 0, 0, 0};
        for (float& value : header)
            if (!reader.next(&value)) value = 0.0f;
        drawtype = ToShort(header[0]);
        linecap = ToShort(header[1]);
        linejoin = ToShort(header[2]);
        miterlimit = header[3];
        long wanted = std::max(0, ToShort(header[4]));
        // The anchors whose six numbers are all there.
        long room = std::max(1L, std::min(wanted, length / 12 + 1));
        auto* read = reinterpret_cast<BezierPoint*>(NewPtrMemClear(uint32_t(room * long(sizeof(BezierPoint))), kTagAnchors));
        long n = 0;
        if (read != nullptr) {
            while (n < wanted && n < room) {
                float v[6];
                bool complete = true;
                for (float& value : v) complete = complete && reader.next(&value);
                if (!complete) break;
                BezierPoint& a = read[n];
                a.inX = v[0], a.inY = v[1], a.x = v[2], a.y = v[3], a.outX = v[4], a.outY = v[5];
                if (map != nullptr) {
                    map(&a.inX, &a.inY);
                    map(&a.x, &a.y);
                    map(&a.outX, &a.outY);
                }
                ++n;
            }
        }
        if (!recording) {
            if (tabBp == nullptr) tabBp = NewHandle(0);
            if (tabBp != nullptr && n > 0) PtrAndHand(read, tabBp, Size(n * long(sizeof(BezierPoint))));
            isBezierEngaged = true;
        } else if (read != nullptr) {
            SysHandle again = BzGetDataHandle(read, short(n), drawtype, linecap, linejoin, miterlimit);
            if (again != nullptr) {
                SendComment(true, kBezierComment, again);
                DisposeHandle(again);
            }
        }
        DisposePtrMem(read);
        return true;
    }
    if (std::memcmp(text, "STOP", 4) == 0 && !recording) {
        if (tabBp != nullptr) {
            long n = GetHandleSize(tabBp) / long(sizeof(BezierPoint));
            if (n > 0)
                QorbDrawBezier(reinterpret_cast<const BezierPoint*>(*tabBp), short(std::min(n, 32767L)), drawtype,
                               linecap, linejoin, miterlimit, 1);
        }
        DisposeAnchors();
        isBezierEngaged = false;
        return true;
    }
    return false;
}

void BzProcessPictComment(short kind, short dataSize, SysHandle dataHandle)
{
    if (kind == kBezierComment && dataHandle != nullptr && *dataHandle != nullptr) {
        long size = std::min<long>(dataSize, GetHandleSize(dataHandle));
        bool recording = IsPortPictureBeingDefined(QorbGetPortOffscreen()) != 0;
        if (BzProcessBezierCommand(*dataHandle, size, recording, BzScalePt)) return;
    }
    (prevProc.commentProc != nullptr ? prevProc.commentProc : StdComment)(kind, dataSize, dataHandle);
}

void BzProcessLine(Point newPt)
{
    if (isBezierEngaged) {
        MoveTo(newPt.h, newPt.v);
        return;
    }
    (prevProc.lineProc != nullptr ? prevProc.lineProc : StdLine)(newPt);
}

void QorbDrawPicture(PicHandle picture, const Rect* destination)
{
    CGrafPtr port = QorbGetPortOffscreen();
    if (port == nullptr || picture == nullptr || destination == nullptr) return;
    QDGetPictureBounds(picture, &gRectSrc);
    gRectDest = *destination;
    isBezierEngaged = false;
    DisposeAnchors();
    CQDProcsPtr previous = GetPortGrafProcs(port);
    if (previous != nullptr)
        prevProc = *previous;
    else
        SetStdCProcs(&prevProc);
    gBezierProcs = prevProc;
    gBezierProcs.commentProc = BzProcessPictComment;
    gBezierProcs.lineProc = BzProcessLine;
    SetPortGrafProcs(port, &gBezierProcs);
    DrawPicture(picture, destination);
    SetPortGrafProcs(port, previous);
    // A block left open by a damaged picture is dropped with it.
    DisposeAnchors();
    isBezierEngaged = false;
}
