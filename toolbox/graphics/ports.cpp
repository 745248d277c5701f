// Graphics ports, offscreen worlds and pixel maps: their records and pixels, the current port and
// device, the state of a port (pen, colours, patterns, text fields, clip, origin), the drawable
// region every drawing call is clipped to, the inks the shape calls draw with, the hooks of the
// text and picture stand-ins, cairo access to a port, the theme drawing state and the cursor.
#include "toolbox/graphics/ports.h"

#include "toolbox/graphics/geometry.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/quickdraw_internal.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/resources.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unordered_set>

const Pattern kQDWhitePattern = {{0, 0, 0, 0, 0, 0, 0, 0}};
const Pattern kQDLtGrayPattern = {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
const Pattern kQDGrayPattern = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
const Pattern kQDDkGrayPattern = {{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}};
const Pattern kQDBlackPattern = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

namespace {
// ---- Records behind the handles ----

struct PixMapBlock {
    PixMap* master;
    PixMap map;
    QDPixMapExtra extra;
};

struct ColorTableBlock {
    ColorTable* master;
    ColorTable table;
};

struct PixPatBlock {
    PixPat* master;
    PixPat pattern;
};

struct DeviceBlock {
    GDevice* master;
    GDevice device;
};

constexpr Fixed k72dpi = 0x00480000;

// ---- Globals of the stand-in ----

GrafPtr gThePort = nullptr;
GDHandle gCurrentDevice = nullptr;
Rect gScreenBounds = {0, 0, 768, 1024};
long gRandomSeed = 1;
uint8_t gHiliteMode = 0xFF;
const Cursor* gCursor = nullptr;
Cursor gArrow = {{0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00,
                  0x4600, 0x0600, 0x0300, 0x0300, 0x0000},
                 {0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80, 0xFFC0, 0xFFE0, 0xFE00,
                  0xEF00, 0xCF00, 0x8780, 0x0780, 0x0380},
                 {1, 1}};
QDTextHooks gTextHooks = {};
bool gHaveTextHooks = false;
CQDProcs gRecorder = {};
bool gHaveRecorder = false;

std::unordered_set<CGrafPtr>& LivePorts()
{
    static std::unordered_set<CGrafPtr> ports;
    return ports;
}

// The main screen: a 32-bit device whose pixel map has no pixels.
PixMapHandle ScreenMap();

// Made on first use and given back by QDReleaseMainDevice, so that a library unloaded between
// uses leaves nothing behind; drawing belongs to the main thread, which makes them.
DeviceBlock* gMainDevice = nullptr;
PixMapHandle gScreenMap = nullptr;

GDHandle MainDevice()
{
    if (gMainDevice == nullptr) {
        auto* b = new DeviceBlock();
        b->master = &b->device;
        b->device.gdType = 2;
        b->device.gdRect = gScreenBounds;
        b->device.gdPMap = ScreenMap();
        gMainDevice = b;
    }
    return &gMainDevice->master;
}

PixMapHandle ScreenMap()
{
    if (gScreenMap == nullptr) {
        PixMapHandle pm = QDNewPixMapRecord();
        PixMap& p = **pm;
        p.rowBytes = short(kPixMapFlag | 0);
        p.bounds = gScreenBounds;
        p.pixelType = 16;
        p.pixelSize = 32;
        p.cmpCount = 3;
        p.cmpSize = 8;
        p.pixelFormat = FourCC('B', 'G', 'R', 'A');
        gScreenMap = pm;
    }
    return gScreenMap;
}

// ---- Colour tables ----

CTabHandle NewTable()
{
    auto* block = new (std::nothrow) ColorTableBlock();
    if (block == nullptr) return nullptr;
    block->master = &block->table;
    return &block->master;
}

RGBColor Colour16(uint16_t r, uint16_t g, uint16_t b) { return RGBColor{r, g, b}; }

// The colour of a classic colour constant.
RGBColor ConstantColour(long color)
{
    switch (color) {
    case whiteColor: return Colour16(0xFFFF, 0xFFFF, 0xFFFF);
    case yellowColor: return Colour16(0xFC00, 0xF37D, 0x052F);
    case magentaColor: return Colour16(0xF2D7, 0x0856, 0x84EC);
    case redColor: return Colour16(0xDD6B, 0x08C2, 0x06A2);
    case cyanColor: return Colour16(0x0241, 0xAB54, 0xEAFF);
    case greenColor: return Colour16(0x0000, 0x8000, 0x11B0);
    case blueColor: return Colour16(0x0000, 0x0000, 0xD400);
    default: return Colour16(0, 0, 0);
    }
}

// ---- Pixel maps of worlds ----

int BytesPerPixel(int depth) { return depth == 32 ? 4 : depth == 16 ? 2 : 1; }

// Allocates the pixels of a map; white. False when memory fails.
// The pixels of a large map (the enlarged page drawn for smoothing: over ten megabytes) are asked
// to lie in huge pages where the system gives them: filled at once, they would otherwise cost a
// page fault every 4 KB, about as much time as the drawing itself. Only the whole huge pages
// inside the block are marked; the block is freed as any other.
void PreferHugePages(void* pixels, size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (pixels == nullptr || size < kHuge) return;
    uintptr_t first = (reinterpret_cast<uintptr_t>(pixels) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(pixels) + size) & ~(kHuge - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)pixels;
    (void)size;
#endif
}

bool AllocatePixels(PixMapHandle pm, int depth, int width, int height, const ColorTable* table, bool temporary,
                    bool white = true)
{
    PixMap& p = **pm;
    QDPixMapExtra* extra = QDPixMapExtraOf(pm);
    long rowBytes = (long(width) * BytesPerPixel(depth) + 3) & ~3L;
    size_t size = size_t(rowBytes) * size_t(height);
    void* pixels = nullptr;
    if (temporary) {
        OSErr err = noErr;
        SysHandle h = TempNewHandle(Size(size), &err);
        if (h == nullptr) return false;
        extra->tempPixels = h;
        pixels = *h;
    } else {
        pixels = std::malloc(size);
        if (pixels == nullptr) return false;
        extra->heapPixels = pixels;
    }
    PreferHugePages(pixels, size);
    p.baseAddr = static_cast<Ptr>(pixels);
    p.rowBytes = short(kPixMapFlag | rowBytes);
    p.pixelSize = short(depth);
    p.hRes = p.vRes = k72dpi;
    if (depth == 8) {
        p.pixelType = 0;
        p.cmpCount = 1;
        p.cmpSize = 8;
        p.pixelFormat = FourCC(0, 0, 0, 8);
        p.pmTable = QDNewColorTable(table);
        if (p.pmTable == nullptr) return false;
        uint8_t white = QDNearestIndex(*p.pmTable, 0xFFFFFF);
        std::memset(pixels, white, size);
    } else if (depth == 16) {
        p.pixelType = 16;
        p.cmpCount = 3;
        p.cmpSize = 5;
        p.pixelFormat = FourCC(0, 0, 0, 16);
        auto* words = static_cast<uint16_t*>(pixels);
        std::fill(words, words + size / 2, uint16_t(0x7FFF));
    } else {
        p.pixelType = 16;
        p.cmpCount = 3;
        p.cmpSize = 8;
        p.pixelFormat = FourCC('B', 'G', 'R', 'A');
        if (white) std::memset(pixels, 0xFF, size);
        extra->surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24,
                                                             width, height, int(rowBytes));
        if (cairo_surface_status(extra->surface) != CAIRO_STATUS_SUCCESS) return false;
    }
    return true;
}

void ReleasePixels(PixMapHandle pm)
{
    QDPixMapExtra* extra = QDPixMapExtraOf(pm);
    if (extra->surface != nullptr) {
        cairo_surface_finish(extra->surface);
        cairo_surface_destroy(extra->surface);
        extra->surface = nullptr;
    }
    if (extra->tempPixels != nullptr) DisposeHandle(extra->tempPixels);
    std::free(extra->heapPixels);
    extra->tempPixels = nullptr;
    extra->heapPixels = nullptr;
    (*pm)->baseAddr = nullptr;
    if ((*pm)->pmTable != nullptr) DisposeCTable((*pm)->pmTable);
    (*pm)->pmTable = nullptr;
}

// ---- Ports ----

void InitPortState(CGrafPtr port, PixMapHandle pm, const Rect& portRect)
{
    port->portPixMap = pm;
    port->portVersion = short(0xC000);
    port->portRect = portRect;
    RectRgn(port->visRgn, &portRect);
    SetRectRgn(port->clipRgn, -32768, -32768, 32767, 32767);
    port->rgbFgColor = {0, 0, 0};
    port->rgbBkColor = {0xFFFF, 0xFFFF, 0xFFFF};
    port->pnLoc = {0, 0};
    port->pnSize = {1, 1};
    port->pnMode = patCopy;
    port->pnVis = 0;
    port->txFont = 0;
    port->txFace = 0;
    port->txMode = srcOr;
    port->txSize = 0;
    port->spExtra = 0;
    port->pnPat = kQDBlackPattern;
    port->bkPat = kQDWhitePattern;
    port->fillPat = kQDBlackPattern;
    port->rgbOpColor = {0, 0, 0};
    port->rgbHiliteColor = {0xCCCC, 0xCCCC, 0xFFFF};
    QDMapView map = QDViewOfPixMap(pm);
    port->fgColor = long(QDPixelValue(map, 0) & (map.depth == 32 ? 0xFFFFFF : 0xFFFFFFFF));
    port->bkColor = long(QDPixelValue(map, 0xFFFFFF) & (map.depth == 32 ? 0xFFFFFF : 0xFFFFFFFF));
}

CGrafPtr NewPortRecord()
{
    auto* port = new (std::nothrow) CGrafPort();
    if (port == nullptr) return nullptr;
    port->extra = new (std::nothrow) QDPortExtra();
    port->visRgn = NewRgn();
    port->clipRgn = NewRgn();
    if (port->extra == nullptr || port->visRgn == nullptr || port->clipRgn == nullptr) {
        DisposeRgn(port->visRgn);
        DisposeRgn(port->clipRgn);
        delete port->extra;
        delete port;
        return nullptr;
    }
    LivePorts().insert(port);
    return port;
}

void DisposePortRecord(CGrafPtr port)
{
    LivePorts().erase(port);
    if (gThePort == port) gThePort = nullptr;
    QDPortExtra* extra = port->extra;
    if (extra != nullptr) {
        if (extra->kept != nullptr) cairo_destroy(extra->kept);
        if (extra->drawable != nullptr) cairo_region_destroy(extra->drawable);
        if (extra->outline != nullptr) {
            if (extra->outline->shapes != nullptr) cairo_region_destroy(extra->outline->shapes);
            delete extra->outline;
        }
        if (extra->ownsPixMap && port->portPixMap != nullptr) {
            ReleasePixels(port->portPixMap);
            QDDisposePixMapRecord(port->portPixMap);
        }
        delete extra;
    }
    DisposeRgn(port->visRgn);
    DisposeRgn(port->clipRgn);
    delete port;
}

bool Valid(CGrafPtr port) { return port != nullptr && LivePorts().count(port) != 0; }

// The current port when it is usable.
CGrafPtr Current()
{
    QDMainThreadOnly();
    return gThePort;
}

long ColourValue(CGrafPtr port, const RGBColor& c)
{
    QDMapView map = QDViewOfPixMap(port->portPixMap);
    uint32_t value = QDPixelValue(map, QDWordOf(c));
    return long(map.depth == 32 ? (value & 0xFFFFFF) : value);
}

// ---- Theme drawing state ----

struct SavedDrawingState {
    PenState pen;
    short pnVis;
    RGBColor fore, back;
    Pattern bkPat, fillPat;
    PixPatHandle pnPixPat, bkPixPat;
    short txMode;
};
}  // namespace

// ---- Private parts shared with the other files ----

PixMapHandle QDNewPixMapRecord()
{
    auto* block = new (std::nothrow) PixMapBlock();
    if (block == nullptr) return nullptr;
    block->master = &block->map;
    block->map.pmExt = &block->extra;
    return &block->master;
}

void QDDisposePixMapRecord(PixMapHandle pm)
{
    if (pm == nullptr) return;
    delete reinterpret_cast<PixMapBlock*>(pm);
}

QDPixMapExtra* QDPixMapExtraOf(PixMapHandle pm) { return &reinterpret_cast<PixMapBlock*>(pm)->extra; }

CTabHandle QDNewColorTable(const ColorTable* source)
{
    CTabHandle table = NewTable();
    if (table == nullptr) return nullptr;
    ColorTable& t = **table;
    if (source != nullptr && source->ctSize >= 0) {
        t = *source;
        t.ctSize = short(std::min<int>(source->ctSize, 255));
    } else {
        t.ctSeed = 8;
        t.ctFlags = 0;
        t.ctSize = 255;
        for (int i = 0; i < 256; ++i) t.ctTable[i] = {short(i), QDSystemColour(i)};
    }
    return table;
}

long QDRowBytes(const PixMap& pm) { return pm.rowBytes & kRowBytesMask; }

QDMapView QDViewOfPixMap(PixMapHandle pm)
{
    QDMapView view;
    if (pm == nullptr || *pm == nullptr) return view;
    const PixMap& p = **pm;
    view.base = reinterpret_cast<uint8_t*>(p.baseAddr);
    view.rowBytes = QDRowBytes(p);
    view.bounds = p.bounds;
    view.depth = p.baseAddr == nullptr ? 0 : p.pixelSize;
    if (view.depth != 8 && view.depth != 16 && view.depth != 32) view.depth = 0;
    view.table = p.pmTable != nullptr ? *p.pmTable : nullptr;
    return view;
}

QDMapView QDViewOf(const BitMap* bits)
{
    QDMapView view;
    if (bits == nullptr) return view;
    if (bits->rowBytes & kPixMapFlag) {
        const PixMap* p = reinterpret_cast<const PixMap*>(bits);
        view.base = reinterpret_cast<uint8_t*>(p->baseAddr);
        view.rowBytes = QDRowBytes(*p);
        view.bounds = p->bounds;
        view.depth = p->baseAddr == nullptr ? 0 : p->pixelSize;
        if (view.depth != 1 && view.depth != 8 && view.depth != 16 && view.depth != 32) view.depth = 0;
        view.table = p->pmTable != nullptr ? *p->pmTable : nullptr;
        return view;
    }
    view.base = reinterpret_cast<uint8_t*>(bits->baseAddr);
    view.rowBytes = bits->rowBytes;
    view.bounds = bits->bounds;
    view.depth = bits->baseAddr == nullptr ? 0 : 1;
    return view;
}

PixMapHandle QDScreenPixMap() { return ScreenMap(); }

namespace {
// Works the drawable region out afresh for the port's regions, map and bounds.
[[gnu::noinline]] const QDPortExtra& RefreshDrawable(CGrafPtr port, const Rect& bounds)
{
    QDPortExtra& extra = *port->extra;
    PixMapHandle pm = port->portPixMap;
    if (extra.drawable != nullptr) cairo_region_destroy(extra.drawable);
    cairo_region_t* region = nullptr;
    if (port->clipRgn != nullptr && port->visRgn != nullptr && pm != nullptr) {
        region = cairo_region_copy(QDRegionData(port->clipRgn));
        cairo_region_intersect(region, QDRegionData(port->visRgn));
        cairo_region_translate(region, -bounds.left, -bounds.top);
        cairo_rectangle_int_t whole = {0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
        if (whole.width < 0) whole.width = 0;
        if (whole.height < 0) whole.height = 0;
        cairo_region_intersect_rectangle(region, &whole);
    } else {
        region = cairo_region_create();
    }
    extra.drawable = region;
    int count = cairo_region_num_rectangles(region);
    extra.drawableRects.resize(size_t(count));
    for (int i = 0; i < count; ++i) cairo_region_get_rectangle(region, i, &extra.drawableRects[size_t(i)]);
    cairo_region_get_extents(region, &extra.drawableExtents);
    extra.drawableSerial++;
    extra.cacheValid = true;
    extra.cacheClip = port->clipRgn;
    extra.cacheVis = port->visRgn;
    extra.clipSerial = port->clipRgn != nullptr ? (*port->clipRgn)->serial : 0;
    extra.visSerial = port->visRgn != nullptr ? (*port->visRgn)->serial : 0;
    extra.cacheBounds = bounds;
    extra.cacheMap = pm;
    return extra;
}
}  // namespace

// Every drawing call asks for the region, and it nearly always stands as it was: the check that
// it does is kept to a few comparisons.
const QDPortExtra& QDDrawable(CGrafPtr port)
{
    const QDPortExtra& extra = *port->extra;
    PixMapHandle pm = port->portPixMap;
    const RgnHandle clip = port->clipRgn, vis = port->visRgn;
    const Rect bounds = pm != nullptr ? (*pm)->bounds : Rect{0, 0, 0, 0};
    if (extra.cacheValid && clip != nullptr && vis != nullptr && extra.cacheClip == clip && extra.cacheVis == vis &&
        extra.cacheMap == pm && extra.clipSerial == (*clip)->serial && extra.visSerial == (*vis)->serial &&
        extra.cacheBounds.top == bounds.top && extra.cacheBounds.left == bounds.left &&
        extra.cacheBounds.bottom == bounds.bottom && extra.cacheBounds.right == bounds.right)
        return extra;
    return RefreshDrawable(port, bounds);
}

QDRowLimit QDDrawableRows(CGrafPtr port)
{
    const QDPortExtra& extra = QDDrawable(port);
    int top = (*port->portPixMap)->bounds.top, left = (*port->portPixMap)->bounds.left;
    const cairo_rectangle_int_t& e = extra.drawableExtents;
    return QDRowLimit{e.y + top, e.y + e.height + top, e.x + left, e.x + e.width + left};
}

QDInk QDPenInk(CGrafPtr port)
{
    QDInk ink;
    ink.mode = port->pnMode;
    ink.pattern = port->pnPat;
    ink.pixPat = port->pnPixPat;
    ink.fore = QDWordOf(port->rgbFgColor);
    ink.back = QDWordOf(port->rgbBkColor);
    ink.op = port->rgbOpColor;
    ink.hiliteColour = QDWordOf(port->rgbHiliteColor);
    // Source modes given as pen modes act as their pattern counterparts.
    if (ink.mode >= srcCopy && ink.mode <= notSrcBic) ink.mode = short(ink.mode + patCopy);
    if (ink.mode & ditherCopy) ink.mode = short(ink.mode & ~ditherCopy);
    return ink;
}

QDInk QDEraseInk(CGrafPtr port)
{
    QDInk ink = QDPenInk(port);
    ink.mode = patCopy;
    ink.pattern = port->bkPat;
    ink.pixPat = port->bkPixPat;
    return ink;
}

QDInk QDInvertInk(CGrafPtr port)
{
    QDInk ink = QDPenInk(port);
    ink.pattern = kQDBlackPattern;
    ink.pixPat = nullptr;
    if ((gHiliteMode & kHiliteBitMask) == 0) {
        ink.mode = hilite;
        gHiliteMode = uint8_t(gHiliteMode | kHiliteBitMask);
    } else {
        ink.mode = patXor;
    }
    return ink;
}

QDInk QDFillInk(CGrafPtr port, const Pattern* pat, PixPatHandle pixPat)
{
    QDInk ink = QDPenInk(port);
    ink.mode = patCopy;
    ink.pattern = pat != nullptr ? *pat : port->fillPat;
    ink.pixPat = pixPat;
    return ink;
}

bool QDPortRecording(CGrafPtr port) { return port != nullptr && port->extra != nullptr && port->extra->recording; }

// ---- The current port ----

void GetPort(GrafPtr* port)
{
    QDMainThreadOnly();
    if (port != nullptr) *port = gThePort;
}

void SetPort(GrafPtr port)
{
    QDMainThreadOnly();
    gThePort = port;
}

GrafPtr GetQDGlobalsThePort()
{
    QDMainThreadOnly();
    return gThePort;
}

Boolean QDSwapPort(CGrafPtr port, CGrafPtr* previous)
{
    QDMainThreadOnly();
    CGrafPtr old = gThePort;
    if (previous != nullptr) *previous = old;
    gThePort = port;
    return old != port;
}

CGrafPtr CreateNewPort()
{
    CGrafPtr port = NewPortRecord();
    if (port == nullptr) return nullptr;
    InitPortState(port, ScreenMap(), gScreenBounds);
    return port;
}

void DisposePort(CGrafPtr port)
{
    if (!Valid(port) || port->extra->world) return;
    DisposePortRecord(port);
}

Boolean IsValidPort(CGrafPtr port) { return Valid(port); }

// ---- Offscreen worlds ----

OSErr NewGWorld(GWorldPtr* offscreenGWorld, short pixelDepth, const Rect* boundsRect, CTabHandle cTable, GDHandle,
                GWorldFlags flags)
{
    if (offscreenGWorld == nullptr) return paramErr;
    *offscreenGWorld = nullptr;
    if (boundsRect == nullptr || EmptyRect(boundsRect)) return paramErr;
    int depth = pixelDepth == 0 || pixelDepth == 24 ? 32 : pixelDepth;
    if (depth != 8 && depth != 16 && depth != 32) return cDepthErr;
    int width = boundsRect->right - boundsRect->left, height = boundsRect->bottom - boundsRect->top;
    if ((long(width) * BytesPerPixel(depth) + 3) > kRowBytesMask) return paramErr;
    CGrafPtr port = NewPortRecord();
    PixMapHandle pm = port != nullptr ? QDNewPixMapRecord() : nullptr;
    if (pm == nullptr) {
        if (port != nullptr) DisposePortRecord(port);
        return cNoMemErr;
    }
    port->extra->world = true;
    port->extra->ownsPixMap = true;
    port->portPixMap = pm;
    (*pm)->bounds = *boundsRect;
    const ColorTable* table = cTable != nullptr ? *cTable : nullptr;
    if (!AllocatePixels(pm, depth, width, height, table, (flags & useTempMem) != 0, (flags & unsetPix) == 0)) {
        DisposePortRecord(port);
        return cNoMemErr;
    }
    InitPortState(port, pm, *boundsRect);
    *offscreenGWorld = port;
    return noErr;
}

void DisposeGWorld(GWorldPtr offscreenWorld)
{
    if (!Valid(offscreenWorld) || !offscreenWorld->extra->world) return;
    DisposePortRecord(offscreenWorld);
}

GWorldFlags UpdateGWorld(GWorldPtr* offscreenGWorld, short pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                         GDHandle, GWorldFlags flags)
{
    if (offscreenGWorld == nullptr || !Valid(*offscreenGWorld) || !(*offscreenGWorld)->extra->world ||
        boundsRect == nullptr || EmptyRect(boundsRect))
        return gwFlagErr;
    GWorldPtr world = *offscreenGWorld;
    PixMapHandle pm = world->portPixMap;
    int oldDepth = (*pm)->pixelSize;
    int depth = pixelDepth == 0 ? oldDepth : pixelDepth == 24 ? 32 : pixelDepth;
    if (depth != 8 && depth != 16 && depth != 32) return gwFlagErr;
    Rect old = (*pm)->bounds;
    int width = boundsRect->right - boundsRect->left, height = boundsRect->bottom - boundsRect->top;
    bool sameSize = width == old.right - old.left && height == old.bottom - old.top;
    GWorldFlags result = 0;
    if (sameSize && depth == oldDepth && cTable == nullptr) {
        (*pm)->bounds = *boundsRect;
        Rect portRect = *boundsRect;
        world->portRect = portRect;
        RectRgn(world->visRgn, &portRect);
        return mapPix;
    }
    if ((long(width) * BytesPerPixel(depth) + 3) > kRowBytesMask) return gwFlagErr;
    // A new pixel map; the old image is copied into it, then the records are exchanged.
    PixMapHandle fresh = QDNewPixMapRecord();
    if (fresh == nullptr) return gwFlagErr;
    (*fresh)->bounds = *boundsRect;
    const ColorTable* table = cTable != nullptr ? *cTable : ((*pm)->pmTable != nullptr ? *(*pm)->pmTable : nullptr);
    bool temporary = QDPixMapExtraOf(pm)->tempPixels != nullptr;
    if (!AllocatePixels(fresh, depth, width, height, table, temporary)) {
        ReleasePixels(fresh);
        QDDisposePixMapRecord(fresh);
        return gwFlagErr;
    }
    QDMapView from = QDViewOfPixMap(pm), to = QDViewOfPixMap(fresh);
    if (flags & stretchPix) {
        int ow = old.right - old.left, oh = old.bottom - old.top;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                QDWritePixel(to, x, y, QDReadPixel(from, int((2L * x + 1) * ow / (2L * width)), int((2L * y + 1) * oh / (2L * height))));
    } else if (flags & clipPix) {
        int w = std::min(width, old.right - old.left), h = std::min(height, old.bottom - old.top);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) QDWritePixel(to, x, y, QDReadPixel(from, x, y));
    }
    result |= reallocPix;
    if (depth != oldDepth) result |= newDepth;
    // Exchange the contents so that the port keeps its pixel map handle.
    std::swap(**pm, **fresh);
    std::swap(*QDPixMapExtraOf(pm), *QDPixMapExtraOf(fresh));
    (*pm)->pmExt = QDPixMapExtraOf(pm);
    (*fresh)->pmExt = QDPixMapExtraOf(fresh);
    ReleasePixels(fresh);
    QDDisposePixMapRecord(fresh);
    world->portRect = *boundsRect;
    RectRgn(world->visRgn, boundsRect);
    world->fgColor = ColourValue(world, world->rgbFgColor);
    world->bkColor = ColourValue(world, world->rgbBkColor);
    world->extra->cacheValid = false;
    return result;
}

void GetGWorld(CGrafPtr* port, GDHandle* gdh)
{
    QDMainThreadOnly();
    if (port != nullptr) *port = gThePort;
    if (gdh != nullptr) *gdh = gCurrentDevice != nullptr ? gCurrentDevice : MainDevice();
}

void SetGWorld(CGrafPtr port, GDHandle gdh)
{
    QDMainThreadOnly();
    gThePort = port;
    if (port == nullptr || !Valid(port) || !port->extra->world) gCurrentDevice = gdh != nullptr ? gdh : MainDevice();
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld)
{
    return offscreenGWorld != nullptr ? offscreenGWorld->portPixMap : nullptr;
}

GDHandle GetGWorldDevice(GWorldPtr) { return MainDevice(); }

Boolean IsGWorld(CGrafPtr port) { return Valid(port) && port->extra->world; }

Boolean LockPixels(PixMapHandle pm)
{
    if (pm == nullptr) return 0;
    QDPixMapExtraOf(pm)->state |= pixelsLocked;
    return 1;
}

void UnlockPixels(PixMapHandle pm)
{
    if (pm != nullptr) QDPixMapExtraOf(pm)->state &= ~pixelsLocked;
}

GWorldFlags GetPixelsState(PixMapHandle pm) { return pm != nullptr ? QDPixMapExtraOf(pm)->state : 0; }

void SetPixelsState(PixMapHandle pm, GWorldFlags state)
{
    if (pm != nullptr) QDPixMapExtraOf(pm)->state = state & (pixelsLocked | pixelsPurgeable);
}

void AllowPurgePixels(PixMapHandle pm)
{
    if (pm != nullptr) QDPixMapExtraOf(pm)->state |= pixelsPurgeable;
}

void NoPurgePixels(PixMapHandle pm)
{
    if (pm != nullptr) QDPixMapExtraOf(pm)->state &= ~pixelsPurgeable;
}

Ptr GetPixBaseAddr(PixMapHandle pm) { return pm != nullptr ? (*pm)->baseAddr : nullptr; }

long GetPixRowBytes(PixMapHandle pm) { return pm != nullptr ? long(uint16_t((*pm)->rowBytes)) : 0; }

short GetPixDepth(PixMapHandle pm) { return pm != nullptr ? (*pm)->pixelSize : 0; }

Rect* GetPixBounds(PixMapHandle pm, Rect* bounds)
{
    if (bounds != nullptr) *bounds = pm != nullptr ? (*pm)->bounds : Rect{0, 0, 0, 0};
    return bounds;
}

Boolean PixMap32Bit(PixMapHandle pm) { return pm != nullptr && (*pm)->pixelSize == 32; }

CTabHandle GetCTable(short ctID)
{
    CTabHandle table = NewTable();
    if (table == nullptr) return nullptr;
    ColorTable& t = **table;
    t.ctSeed = ctID;
    switch (ctID) {
    case 1:
        t.ctSize = 1;
        t.ctTable[0] = {0, {0xFFFF, 0xFFFF, 0xFFFF}};
        t.ctTable[1] = {1, {0, 0, 0}};
        break;
    case 2:
        t.ctSize = 3;
        for (int i = 0; i < 4; ++i) {
            uint16_t level = uint16_t(0xFFFF - i * 0x5555);
            t.ctTable[i] = {short(i), {level, level, level}};
        }
        break;
    case 4:
        t.ctSize = 15;
        for (int i = 0; i < 16; ++i) {
            uint16_t level = uint16_t(0xFFFF - i * 0x1111);
            t.ctTable[i] = {short(i), {level, level, level}};
        }
        break;
    default:
        t.ctSize = 255;
        for (int i = 0; i < 256; ++i) t.ctTable[i] = {short(i), QDSystemColour(i)};
        break;
    }
    return table;
}

void DisposeCTable(CTabHandle table)
{
    if (table != nullptr) delete reinterpret_cast<ColorTableBlock*>(table);
}

RGBColor QDSystemColour(int index)
{
    // A 6 x 6 x 6 cube from white down (red slowest, blue fastest, without black), then ramps of
    // ten levels of red, green, blue and grey, and black at 255.
    auto level = [](int step) { return uint16_t(step * 0x3333); };
    if (index < 0 || index > 255) return {0, 0, 0};
    if (index < 215) return {level(5 - index / 36), level(5 - (index / 6) % 6), level(5 - index % 6)};
    if (index == 255) return {0, 0, 0};
    static const uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    uint16_t value = uint16_t(kRamp[(index - 215) % 10] * 0x0101);
    switch ((index - 215) / 10) {
    case 0: return {value, 0, 0};
    case 1: return {0, value, 0};
    case 2: return {0, 0, value};
    default: return {value, value, value};
    }
}

// ---- Devices and the screen ----

GDHandle GetGDevice() { return gCurrentDevice != nullptr ? gCurrentDevice : MainDevice(); }
void SetGDevice(GDHandle gd) { gCurrentDevice = gd; }
GDHandle GetMainDevice() { return MainDevice(); }

void QDReleaseMainDevice()
{
    if (gMainDevice != nullptr && gCurrentDevice == &gMainDevice->master) gCurrentDevice = nullptr;
    delete gMainDevice;
    gMainDevice = nullptr;
    QDDisposePixMapRecord(gScreenMap);
    gScreenMap = nullptr;
}

void ToolboxSetScreenBounds(const Rect* bounds)
{
    if (bounds == nullptr || EmptyRect(bounds)) return;
    gScreenBounds = *bounds;
    (*MainDevice())->gdRect = *bounds;
    (*ScreenMap())->bounds = *bounds;
}

BitMap* GetQDGlobalsScreenBits(BitMap* screenBits)
{
    if (screenBits == nullptr) return nullptr;
    screenBits->baseAddr = nullptr;
    screenBits->rowBytes = 0;
    screenBits->bounds = gScreenBounds;
    return screenBits;
}

Cursor* GetQDGlobalsArrow(Cursor* arrow)
{
    if (arrow != nullptr) *arrow = gArrow;
    return arrow;
}

long GetQDGlobalsRandomSeed() { return gRandomSeed; }
void SetQDGlobalsRandomSeed(long seed) { gRandomSeed = seed; }

short Random()
{
    // The minimal standard generator: seed = seed x 16807 modulo 2^31 - 1.
    long long seed = gRandomSeed & 0x7FFFFFFF;
    if (seed == 0) seed = 1;
    seed = (seed * 16807) % 0x7FFFFFFF;
    gRandomSeed = long(seed);
    short value = short(seed & 0xFFFF);
    return value == short(0x8000) ? 0 : value;
}

void SetCursor(const Cursor* crsr) { gCursor = crsr; }
void InitCursor() { gCursor = &gArrow; }
const Cursor* ToolboxCurrentCursor() { return gCursor; }

// ---- Port fields ----

Rect* GetPortBounds(CGrafPtr port, Rect* rect)
{
    if (rect != nullptr) *rect = port != nullptr ? port->portRect : Rect{0, 0, 0, 0};
    return rect;
}

void SetPortBounds(CGrafPtr port, const Rect* rect)
{
    if (port != nullptr && rect != nullptr) port->portRect = *rect;
}

PixMapHandle GetPortPixMap(CGrafPtr port) { return port != nullptr ? port->portPixMap : nullptr; }

const BitMap* GetPortBitMapForCopyBits(CGrafPtr port)
{
    if (port == nullptr || port->portPixMap == nullptr) return nullptr;
    return reinterpret_cast<const BitMap*>(*port->portPixMap);
}

RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn)
{
    if (port != nullptr && visRgn != nullptr) CopyRgn(port->visRgn, visRgn);
    return visRgn;
}

void SetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn)
{
    if (port != nullptr && visRgn != nullptr) CopyRgn(visRgn, port->visRgn);
}

RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clipRgn)
{
    if (port != nullptr && clipRgn != nullptr) CopyRgn(port->clipRgn, clipRgn);
    return clipRgn;
}

void SetPortClipRegion(CGrafPtr port, RgnHandle clipRgn)
{
    if (port != nullptr && clipRgn != nullptr) CopyRgn(clipRgn, port->clipRgn);
}

RGBColor* GetPortForeColor(CGrafPtr port, RGBColor* color)
{
    if (color != nullptr) *color = port != nullptr ? port->rgbFgColor : RGBColor{0, 0, 0};
    return color;
}

RGBColor* GetPortBackColor(CGrafPtr port, RGBColor* color)
{
    if (color != nullptr) *color = port != nullptr ? port->rgbBkColor : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    return color;
}

RGBColor* GetPortOpColor(CGrafPtr port, RGBColor* color)
{
    if (color != nullptr) *color = port != nullptr ? port->rgbOpColor : RGBColor{0, 0, 0};
    return color;
}

RGBColor* GetPortHiliteColor(CGrafPtr port, RGBColor* color)
{
    if (color != nullptr) *color = port != nullptr ? port->rgbHiliteColor : RGBColor{0, 0, 0};
    return color;
}

Point* GetPortPenLocation(CGrafPtr port, Point* penLocation)
{
    if (penLocation != nullptr) *penLocation = port != nullptr ? port->pnLoc : Point{0, 0};
    return penLocation;
}

Point* GetPortPenSize(CGrafPtr port, Point* penSize)
{
    if (penSize != nullptr) *penSize = port != nullptr ? port->pnSize : Point{0, 0};
    return penSize;
}

void SetPortPenSize(CGrafPtr port, Point penSize)
{
    if (port != nullptr) port->pnSize = penSize;
}

short GetPortPenMode(CGrafPtr port) { return port != nullptr ? port->pnMode : 0; }

void SetPortPenMode(CGrafPtr port, short penMode)
{
    if (port != nullptr) port->pnMode = penMode;
}

short GetPortPenVisibility(CGrafPtr port) { return port != nullptr ? port->pnVis : 0; }

Pattern* GetPortPenPattern(CGrafPtr port, Pattern* pattern)
{
    if (pattern != nullptr) *pattern = port != nullptr ? port->pnPat : kQDBlackPattern;
    return pattern;
}

short GetPortTextFont(CGrafPtr port) { return port != nullptr ? port->txFont : 0; }
Style GetPortTextFace(CGrafPtr port) { return port != nullptr ? port->txFace : 0; }
short GetPortTextMode(CGrafPtr port) { return port != nullptr ? port->txMode : 0; }
short GetPortTextSize(CGrafPtr port) { return port != nullptr ? port->txSize : 0; }
short GetPortChExtra(CGrafPtr port) { return port != nullptr ? port->chExtra : 0; }
Fixed GetPortSpExtra(CGrafPtr port) { return port != nullptr ? port->spExtra : 0; }
short GetPortFracHPenLocation(CGrafPtr port) { return port != nullptr ? port->pnLocHFrac : 0; }

void SetPortFracHPenLocation(CGrafPtr port, short penLocation)
{
    if (port != nullptr) port->pnLocHFrac = penLocation;
}

Boolean IsPortColor(CGrafPtr port) { return port != nullptr; }
Boolean IsPortOffscreen(CGrafPtr port) { return IsGWorld(port); }
Boolean IsPortPictureBeingDefined(CGrafPtr port) { return port != nullptr && port->picSave != nullptr; }
Boolean IsPortRegionBeingDefined(CGrafPtr port) { return port != nullptr && port->rgnSave != nullptr; }
Boolean IsPortPolyBeingDefined(CGrafPtr port) { return port != nullptr && port->polySave != nullptr; }

void SetPortGrafProcs(CGrafPtr port, CQDProcsPtr procs)
{
    if (port != nullptr) port->grafProcs = procs;
}

CQDProcsPtr GetPortGrafProcs(CGrafPtr port) { return port != nullptr ? port->grafProcs : nullptr; }

void SetStdCProcs(CQDProcs* procs)
{
    if (procs == nullptr) return;
    *procs = {};
    procs->textProc = StdText;
    procs->lineProc = StdLine;
    procs->rectProc = StdRect;
    procs->rRectProc = StdRRect;
    procs->ovalProc = StdOval;
    procs->arcProc = StdArc;
    procs->polyProc = StdPoly;
    procs->rgnProc = StdRgn;
    procs->bitsProc = StdBits;
    procs->commentProc = StdComment;
    procs->txMeasProc = StdTxMeas;
    procs->getPicProc = StdGetPic;
    procs->putPicProc = StdPutPic;
    procs->opcodeProc = StdOpcode;
}

void SetStdProcs(QDProcs* procs) { SetStdCProcs(procs); }

// ---- Coordinates ----

void SetOrigin(short h, short v)
{
    CGrafPtr port = Current();
    if (port == nullptr) return;
    short dh = short(h - port->portRect.left), dv = short(v - port->portRect.top);
    if (dh == 0 && dv == 0) return;
    OffsetRect(&port->portRect, dh, dv);
    if (port->portPixMap != nullptr && port->portPixMap != ScreenMap()) OffsetRect(&(*port->portPixMap)->bounds, dh, dv);
    OffsetRgn(port->visRgn, dh, dv);
}

void LocalToGlobal(Point* pt)
{
    CGrafPtr port = Current();
    if (pt == nullptr || port == nullptr || port->portPixMap == nullptr) return;
    pt->h = short(pt->h - (*port->portPixMap)->bounds.left);
    pt->v = short(pt->v - (*port->portPixMap)->bounds.top);
}

void GlobalToLocal(Point* pt)
{
    CGrafPtr port = Current();
    if (pt == nullptr || port == nullptr || port->portPixMap == nullptr) return;
    pt->h = short(pt->h + (*port->portPixMap)->bounds.left);
    pt->v = short(pt->v + (*port->portPixMap)->bounds.top);
}

// ---- Clipping ----

void GetClip(RgnHandle rgn)
{
    CGrafPtr port = Current();
    if (port != nullptr) CopyRgn(port->clipRgn, rgn);
}

void SetClip(RgnHandle rgn)
{
    CGrafPtr port = Current();
    if (port != nullptr && rgn != nullptr) CopyRgn(rgn, port->clipRgn);
}

void ClipRect(const Rect* r)
{
    CGrafPtr port = Current();
    if (port != nullptr) RectRgn(port->clipRgn, r);
}

// ---- Pen ----

void HidePen()
{
    if (CGrafPtr port = Current()) --port->pnVis;
}

void ShowPen()
{
    if (CGrafPtr port = Current()) ++port->pnVis;
}

void GetPen(Point* pt)
{
    if (pt != nullptr) *pt = Current() != nullptr ? Current()->pnLoc : Point{0, 0};
}

void GetPenState(PenState* pnState)
{
    CGrafPtr port = Current();
    if (pnState == nullptr || port == nullptr) return;
    pnState->pnLoc = port->pnLoc;
    pnState->pnSize = port->pnSize;
    pnState->pnMode = port->pnMode;
    pnState->pnPat = port->pnPat;
}

void SetPenState(const PenState* pnState)
{
    CGrafPtr port = Current();
    if (pnState == nullptr || port == nullptr) return;
    port->pnLoc = pnState->pnLoc;
    port->pnSize = pnState->pnSize;
    port->pnMode = pnState->pnMode;
    port->pnPat = pnState->pnPat;
    port->pnPixPat = nullptr;
}

void PenSize(short width, short height)
{
    if (CGrafPtr port = Current()) port->pnSize = {height, width};
}

void PenMode(short mode)
{
    if (CGrafPtr port = Current()) port->pnMode = mode;
}

void PenPat(const Pattern* pat)
{
    CGrafPtr port = Current();
    if (port == nullptr || pat == nullptr) return;
    port->pnPat = *pat;
    port->pnPixPat = nullptr;
}

void PenPixPat(PixPatHandle pp)
{
    CGrafPtr port = Current();
    if (port == nullptr || pp == nullptr) return;
    port->pnPixPat = (*pp)->patType == 0 ? nullptr : pp;
    port->pnPat = (*pp)->pat1Data;
}

void PenNormal()
{
    CGrafPtr port = Current();
    if (port == nullptr) return;
    port->pnSize = {1, 1};
    port->pnMode = patCopy;
    port->pnPat = kQDBlackPattern;
    port->pnPixPat = nullptr;
}

void MoveTo(short h, short v)
{
    if (CGrafPtr port = Current()) port->pnLoc = {v, h};
}

void Move(short dh, short dv)
{
    if (CGrafPtr port = Current()) port->pnLoc = {short(port->pnLoc.v + dv), short(port->pnLoc.h + dh)};
}

// ---- Colours and patterns ----

void ForeColor(long color)
{
    RGBColor c = ConstantColour(color);
    RGBForeColor(&c);
}

void BackColor(long color)
{
    RGBColor c = ConstantColour(color);
    RGBBackColor(&c);
}

void RGBForeColor(const RGBColor* color)
{
    CGrafPtr port = Current();
    if (port == nullptr || color == nullptr) return;
    port->rgbFgColor = *color;
    port->fgColor = ColourValue(port, *color);
}

void RGBBackColor(const RGBColor* color)
{
    CGrafPtr port = Current();
    if (port == nullptr || color == nullptr) return;
    port->rgbBkColor = *color;
    port->bkColor = ColourValue(port, *color);
}

void GetForeColor(RGBColor* color) { GetPortForeColor(Current(), color); }
void GetBackColor(RGBColor* color) { GetPortBackColor(Current(), color); }

void OpColor(const RGBColor* color)
{
    CGrafPtr port = Current();
    if (port != nullptr && color != nullptr) port->rgbOpColor = *color;
}

void HiliteColor(const RGBColor* color)
{
    CGrafPtr port = Current();
    if (port != nullptr && color != nullptr) port->rgbHiliteColor = *color;
}

void BackPat(const Pattern* pat)
{
    CGrafPtr port = Current();
    if (port == nullptr || pat == nullptr) return;
    port->bkPat = *pat;
    port->bkPixPat = nullptr;
}

void BackPixPat(PixPatHandle pp)
{
    CGrafPtr port = Current();
    if (port == nullptr || pp == nullptr) return;
    port->bkPixPat = (*pp)->patType == 0 ? nullptr : pp;
    port->bkPat = (*pp)->pat1Data;
}

uint8_t LMGetHiliteMode()
{
    QDMainThreadOnly();
    return gHiliteMode;
}
void LMSetHiliteMode(uint8_t value)
{
    QDMainThreadOnly();
    gHiliteMode = value;
}

Pattern* GetQDGlobalsWhite(Pattern* pat)
{
    if (pat != nullptr) *pat = kQDWhitePattern;
    return pat;
}
Pattern* GetQDGlobalsLightGray(Pattern* pat)
{
    if (pat != nullptr) *pat = kQDLtGrayPattern;
    return pat;
}
Pattern* GetQDGlobalsGray(Pattern* pat)
{
    if (pat != nullptr) *pat = kQDGrayPattern;
    return pat;
}
Pattern* GetQDGlobalsDarkGray(Pattern* pat)
{
    if (pat != nullptr) *pat = kQDDkGrayPattern;
    return pat;
}
Pattern* GetQDGlobalsBlack(Pattern* pat)
{
    if (pat != nullptr) *pat = kQDBlackPattern;
    return pat;
}

// ---- Colour patterns ----

namespace {
PixPatHandle NewPixPatOfSize(int width, int height)
{
    auto* block = new (std::nothrow) PixPatBlock();
    if (block == nullptr) return nullptr;
    block->master = &block->pattern;
    PixPatHandle pp = &block->master;
    PixMapHandle pm = QDNewPixMapRecord();
    if (pm == nullptr) {
        delete block;
        return nullptr;
    }
    (*pm)->bounds = {0, 0, short(height), short(width)};
    if (!AllocatePixels(pm, 32, width, height, nullptr, false)) {
        ReleasePixels(pm);
        QDDisposePixMapRecord(pm);
        delete block;
        return nullptr;
    }
    PixPat& p = **pp;
    p.patType = 1;
    p.patMap = pm;
    p.patData = (*pm)->baseAddr;
    p.pat1Data = kQDBlackPattern;
    return pp;
}

uint16_t Big16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Big32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
}  // namespace

PixPatHandle NewPixPat() { return NewPixPatOfSize(8, 8); }

void DisposePixPat(PixPatHandle pp)
{
    if (pp == nullptr) return;
    for (CGrafPtr port : LivePorts()) {
        if (port->pnPixPat == pp) port->pnPixPat = nullptr;
        if (port->bkPixPat == pp) port->bkPixPat = nullptr;
        if (port->fillPixPat == pp) port->fillPixPat = nullptr;
    }
    PixMapHandle pm = (*pp)->patMap;
    if (pm != nullptr) {
        ReleasePixels(pm);
        QDDisposePixMapRecord(pm);
    }
    delete reinterpret_cast<PixPatBlock*>(pp);
}

void CopyPixPat(PixPatHandle source, PixPatHandle target)
{
    if (source == nullptr || target == nullptr || source == target) return;
    QDMapView from = QDViewOfPixMap((*source)->patMap);
    PixMapHandle pm = QDNewPixMapRecord();
    if (pm == nullptr) return;
    int width = std::max(from.width(), 1), height = std::max(from.height(), 1);
    (*pm)->bounds = {0, 0, short(height), short(width)};
    if (!AllocatePixels(pm, 32, width, height, nullptr, false)) {
        ReleasePixels(pm);
        QDDisposePixMapRecord(pm);
        return;
    }
    QDMapView to = QDViewOfPixMap(pm);
    for (int y = 0; y < from.height() && from.base != nullptr; ++y)
        for (int x = 0; x < from.width(); ++x) QDWritePixel(to, x, y, QDReadPixel(from, x, y));
    if ((*target)->patMap != nullptr) {
        ReleasePixels((*target)->patMap);
        QDDisposePixMapRecord((*target)->patMap);
    }
    (*target)->patType = (*source)->patType;
    (*target)->pat1Data = (*source)->pat1Data;
    (*target)->patMap = pm;
    (*target)->patData = (*pm)->baseAddr;
}

void MakeRGBPat(PixPatHandle pp, const RGBColor* color)
{
    if (pp == nullptr || color == nullptr || (*pp)->patMap == nullptr) return;
    QDMapView map = QDViewOfPixMap((*pp)->patMap);
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x) QDWritePixel(map, x, y, 0xFF000000u | QDWordOf(*color));
    (*pp)->patType = 1;
    // The one-bit form: black for dark colours, white for light ones.
    bool dark = (long(color->red) + color->green + color->blue) < 3L * 0x8000;
    (*pp)->pat1Data = dark ? kQDBlackPattern : kQDWhitePattern;
}

PixPatHandle GetPixPat(short patID)
{
    // The classic layout: a 28-byte pattern record (type, offsets of the pixel map and of the pixel
    // data, ..., the one-bit form), a 50-byte pixel map, the pixels and an optional colour table.
    SysHandle resource = GetResource(FourCC('p', 'p', 'a', 't'), patID);
    if (resource == nullptr || *resource == nullptr) return nullptr;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(*resource);
    long size = long(GetHandleSize(resource));
    if (size < 28) return nullptr;
    short type = short(Big16(data));
    uint32_t mapOffset = Big32(data + 2), dataOffset = Big32(data + 6);
    Pattern one;
    std::memcpy(one.pat, data + 20, 8);
    if (type == 0 || mapOffset == 0) {
        PixPatHandle pp = NewPixPat();
        if (pp == nullptr) return nullptr;
        (*pp)->patType = 0;
        (*pp)->pat1Data = one;
        return pp;
    }
    if (mapOffset > uint32_t(size) || size - long(mapOffset) < 50) return nullptr;
    const uint8_t* map = data + mapOffset;
    long rowBytes = Big16(map + 4) & kRowBytesMask;
    int top = short(Big16(map + 6)), left = short(Big16(map + 8));
    int bottom = short(Big16(map + 10)), right = short(Big16(map + 12));
    int pixelSize = short(Big16(map + 32));
    uint32_t tableOffset = Big32(map + 42);
    int width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) return nullptr;
    if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8 && pixelSize != 16 && pixelSize != 32)
        return nullptr;
    if (rowBytes * 8 < long(width) * pixelSize) return nullptr;
    if (dataOffset > uint32_t(size) || size - long(dataOffset) < rowBytes * height) return nullptr;
    // The colour table of indexed pixels.
    ColorTable table = {};
    table.ctSize = -1;
    if (pixelSize <= 8) {
        if (tableOffset == 0 || tableOffset > uint32_t(size) || size - long(tableOffset) < 8) return nullptr;
        const uint8_t* t = data + tableOffset;
        int count = short(Big16(t + 6)) + 1;
        if (count < 1 || count > 256 || size - long(tableOffset) - 8 < long(count) * 8) return nullptr;
        table.ctSize = short(count - 1);
        for (int i = 0; i < count; ++i) {
            const uint8_t* e = t + 8 + i * 8;
            table.ctTable[i] = {short(Big16(e)), {Big16(e + 2), Big16(e + 4), Big16(e + 6)}};
        }
    }
    PixPatHandle pp = NewPixPatOfSize(width, height);
    if (pp == nullptr) return nullptr;
    (*pp)->pat1Data = one;
    QDMapView to = QDViewOfPixMap((*pp)->patMap);
    const uint8_t* pixels = data + dataOffset;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + long(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            uint32_t argb;
            if (pixelSize == 32) {
                argb = 0xFF000000u | (uint32_t(row[x * 4 + 1]) << 16) | (uint32_t(row[x * 4 + 2]) << 8) | row[x * 4 + 3];
            } else if (pixelSize == 16) {
                uint32_t p = Big16(row + x * 2);
                auto e5 = [](uint32_t c) { return (c << 3) | (c >> 2); };
                argb = 0xFF000000u | (e5((p >> 10) & 31) << 16) | (e5((p >> 5) & 31) << 8) | e5(p & 31);
            } else {
                int perByte = 8 / pixelSize;
                int shift = 8 - pixelSize * (x % perByte + 1);
                int index = (row[x / perByte] >> shift) & ((1 << pixelSize) - 1);
                // Entries are matched by their value; the position when no value matches.
                int slot = -1;
                for (int i = 0; i <= table.ctSize; ++i)
                    if (table.ctTable[i].value == index) {
                        slot = i;
                        break;
                    }
                if (slot < 0) slot = std::min(index, int(table.ctSize));
                argb = 0xFF000000u | QDWordOf(table.ctTable[slot].rgb);
            }
            QDWritePixel(to, x, y, argb);
        }
    }
    return pp;
}

// ---- Text fields ----

void TextFont(short font)
{
    if (CGrafPtr port = Current()) port->txFont = font;
}

void TextFace(short face)
{
    if (CGrafPtr port = Current()) port->txFace = Style(face);
}

void TextMode(short mode)
{
    if (CGrafPtr port = Current()) port->txMode = mode;
}

void TextSize(short size)
{
    if (CGrafPtr port = Current()) port->txSize = size;
}

void SpaceExtra(Fixed extra)
{
    if (CGrafPtr port = Current()) port->spExtra = extra;
}

void CharExtra(Fixed extra)
{
    if (CGrafPtr port = Current()) port->chExtra = short(extra >> 12);  // 4.12 fixed point, as classic
}

void ToolboxSetTextHooks(const QDTextHooks* hooks)
{
    gHaveTextHooks = hooks != nullptr;
    gTextHooks = hooks != nullptr ? *hooks : QDTextHooks{};
}

const QDTextHooks* ToolboxTextHooks() { return gHaveTextHooks ? &gTextHooks : nullptr; }

void ToolboxSetPictureRecorder(const CQDProcs* recorder)
{
    gHaveRecorder = recorder != nullptr;
    gRecorder = recorder != nullptr ? *recorder : CQDProcs{};
}

const CQDProcs* ToolboxPictureRecorder() { return gHaveRecorder ? &gRecorder : nullptr; }

// ---- Cairo ----

cairo_t* QDBeginCairo(CGrafPtr port) { return QDBeginCairoIn(port, nullptr); }

cairo_t* QDBeginCairoIn(CGrafPtr port, const Rect* area)
{
    if (port == nullptr || port->portPixMap == nullptr) return nullptr;
    cairo_surface_t* surface = QDPixMapSurface(port->portPixMap);
    if (surface == nullptr) return nullptr;
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);
    const QDPortExtra& clip = QDDrawable(port);
    const Rect& bounds = (*port->portPixMap)->bounds;
    cairo_new_path(cr);
    if (area == nullptr) {
        for (const cairo_rectangle_int_t& r : clip.drawableRects) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    } else {
        // cairo clips to many rectangles slowly, whatever the size of what is drawn: only the
        // parts of the rectangles inside the area go in, and when those stack into one rectangle
        // (the inside of an oval) that one alone. The rectangles come in bands from the top, so
        // the first band that reaches the area is found by halving.
        const int left = area->left - bounds.left, right = area->right - bounds.left;
        const int top = area->top - bounds.top, bottom = area->bottom - bounds.top;
        const std::vector<cairo_rectangle_int_t>& rects = clip.drawableRects;
        auto first = std::partition_point(rects.begin(), rects.end(),
                                          [top](const cairo_rectangle_int_t& r) { return r.y + r.height <= top; });
        std::vector<cairo_rectangle_int_t> parts;
        for (auto r = first; r != rects.end() && r->y < bottom; ++r) {
            int x0 = std::max(r->x, left), x1 = std::min(r->x + r->width, right);
            int y0 = std::max(r->y, top), y1 = std::min(r->y + r->height, bottom);
            if (x0 >= x1 || y0 >= y1) continue;
            if (!parts.empty()) {
                cairo_rectangle_int_t& last = parts.back();
                if (last.x == x0 && last.width == x1 - x0 && last.y + last.height == y0) {
                    last.height += y1 - y0;
                    continue;
                }
            }
            parts.push_back({x0, y0, x1 - x0, y1 - y0});
        }
        for (const cairo_rectangle_int_t& r : parts) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
    cairo_translate(cr, -bounds.left, -bounds.top);
    const RGBColor& c = port->rgbFgColor;
    cairo_set_source_rgb(cr, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0);
    return cr;
}

void QDEndCairo(CGrafPtr port, cairo_t* cr)
{
    if (cr == nullptr) return;
    cairo_surface_t* surface = cairo_get_target(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    (void)port;
}

cairo_t* QDKeptCairo(CGrafPtr port, uint32_t key)
{
    if (port == nullptr || port->portPixMap == nullptr || port->extra == nullptr) return nullptr;
    cairo_surface_t* surface = QDPixMapSurface(port->portPixMap);
    // The region is worked out first: that is what tells whether the clip, the visible region, the
    // map or its bounds changed since the kept context was made.
    const QDPortExtra& drawable = QDDrawable(port);
    QDPortExtra& extra = *port->extra;
    const bool same = extra.kept != nullptr && extra.keptSurface == surface && extra.keptSerial == drawable.drawableSerial &&
                      extra.keptKey == key;
    if (!same) {
        QDDropKeptCairo(port);
        // Under a region of many rectangles each piece is better clipped to its own area.
        if (surface == nullptr || drawable.drawableRects.size() != 1) return nullptr;
        cairo_t* cr = cairo_create(surface);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr);
            return nullptr;
        }
        const cairo_rectangle_int_t& r = drawable.drawableRects[0];
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_clip(cr);
        extra.kept = cr;
        extra.keptSurface = surface;
        extra.keptSerial = drawable.drawableSerial;
        extra.keptKey = key;
    }
    cairo_surface_mark_dirty(surface);
    return extra.kept;
}

void QDEndKeptCairo(cairo_t* cr)
{
    if (cr != nullptr) cairo_surface_flush(cairo_get_target(cr));
}

void QDDropKeptCairo(CGrafPtr port)
{
    if (port == nullptr || port->extra == nullptr || port->extra->kept == nullptr) return;
    cairo_destroy(port->extra->kept);
    port->extra->kept = nullptr;
    port->extra->keptSurface = nullptr;
}

cairo_surface_t* QDPixMapSurface(PixMapHandle pm)
{
    if (pm == nullptr || pm == ScreenMap()) return nullptr;
    return QDPixMapExtraOf(pm)->surface;
}

cairo_surface_t* QDCreateAlphaSurface(PixMapHandle pm)
{
    QDMapView map = QDViewOfPixMap(pm);
    if (map.depth != 32) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, map.width(), map.height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < map.height(); ++y) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(map.base + long(y) * map.rowBytes);
        uint32_t* to = reinterpret_cast<uint32_t*>(data + long(y) * stride);
        for (int x = 0; x < map.width(); ++x) {
            uint32_t p = from[x], a = p >> 24;
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            to[x] = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

void QDGetDrawableRegion(CGrafPtr port, RgnHandle rgn)
{
    if (rgn == nullptr) return;
    if (port == nullptr || port->portPixMap == nullptr) {
        SetEmptyRgn(rgn);
        return;
    }
    const QDPortExtra& extra = QDDrawable(port);
    QDRegionReplace(rgn, cairo_region_copy(extra.drawable));
}

// ---- Theme drawing state ----

OSStatus GetThemeDrawingState(ThemeDrawingState* state)
{
    if (state == nullptr) return paramErr;
    *state = nullptr;
    CGrafPtr port = Current();
    if (port == nullptr) return paramErr;
    auto* saved = new (std::nothrow) SavedDrawingState();
    if (saved == nullptr) return memFullErr;
    GetPenState(&saved->pen);
    saved->pnVis = port->pnVis;
    saved->fore = port->rgbFgColor;
    saved->back = port->rgbBkColor;
    saved->bkPat = port->bkPat;
    saved->fillPat = port->fillPat;
    saved->pnPixPat = port->pnPixPat;
    saved->bkPixPat = port->bkPixPat;
    saved->txMode = port->txMode;
    *state = reinterpret_cast<ThemeDrawingState>(saved);
    return noErr;
}

OSStatus SetThemeDrawingState(ThemeDrawingState state, Boolean disposeNow)
{
    if (state == nullptr) return paramErr;
    auto* saved = reinterpret_cast<SavedDrawingState*>(state);
    if (CGrafPtr port = Current()) {
        SetPenState(&saved->pen);
        port->pnVis = saved->pnVis;
        RGBForeColor(&saved->fore);
        RGBBackColor(&saved->back);
        port->bkPat = saved->bkPat;
        port->fillPat = saved->fillPat;
        port->pnPixPat = saved->pnPixPat;
        port->bkPixPat = saved->bkPixPat;
        port->txMode = saved->txMode;
    }
    if (disposeNow) delete saved;
    return noErr;
}

OSStatus DisposeThemeDrawingState(ThemeDrawingState state)
{
    delete reinterpret_cast<SavedDrawingState*>(state);
    return noErr;
}

OSStatus NormalizeThemeDrawingState()
{
    CGrafPtr port = Current();
    if (port == nullptr) return paramErr;
    PenNormal();
    ForeColor(blackColor);
    BackColor(whiteColor);
    BackPat(&kQDWhitePattern);
    port->txMode = srcOr;
    return noErr;
}

OSStatus RegisterAppearanceClient() { return noErr; }
