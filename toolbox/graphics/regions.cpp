// Regions over cairo regions: making, combining, moving, shrinking and testing them, outline
// recording between OpenRgn and CloseRgn, and the region of a polygon.
#include "toolbox/graphics/regions.h"

#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_internal.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {
// A handle's master pointer and the record it points to, in one block.
struct RegionBlock {
    // Must stay the first member: a RgnHandle is the address of this field, and DisposeRgn casts
    // it back to the whole block.
    MacRegion* master;
    MacRegion region;
};

// Source of the regions' serial numbers. Each update takes the next one, so a changed serial shows
// that a region was touched since it was last looked at.
std::atomic<uint32_t> gSerial{1};
// Kept per thread, so a call on one thread does not overwrite the result another is about to read.
thread_local OSErr tError = noErr;

// The sides are subtracted as int, so even the widest rectangle, -32768 to 32767, gives its width
// of 65535 without wrapping.
cairo_rectangle_int_t CairoRect(const Rect& r)
{
    if (r.right <= r.left || r.bottom <= r.top) return {0, 0, 0, 0};
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Cairo works in int and can hold edges outside 16 bits; these are pinned to the nearest end,
// 40000 becoming 32767, where a plain cast would wrap to a negative number.
short Clamp16(int value) { return short(std::clamp(value, -32768, 32767)); }

// The checked way to a handle's cairo region: null for a null handle or a null master pointer,
// which the callers treat as no region.
cairo_region_t* Data(RgnHandle rgn) { return rgn != nullptr && *rgn != nullptr ? QDRegionData(rgn) : nullptr; }

// A region made by an operation, or an empty one when the operation ran out of memory.
bool Failed(cairo_region_t* region)
{
    // Cairo reports a failed allocation through the status of the region it returns, so a null
    // test alone would miss it.
    return region == nullptr || cairo_region_status(region) != CAIRO_STATUS_SUCCESS;
}

// Takes ownership of `result` on every path and sets the error code whenever there is a
// destination. Callers finish computing before they call it, which is what lets the destination be
// one of the sources.
void Store(RgnHandle dst, cairo_region_t* result)
{
    if (dst == nullptr || *dst == nullptr) {
        if (result != nullptr) cairo_region_destroy(result);
        return;
    }
    if (Failed(result)) {
        if (result != nullptr) cairo_region_destroy(result);
        tError = rgnOverflowErr;
        result = cairo_region_create();
    } else {
        tError = noErr;
    }
    QDRegionReplace(dst, result);
}

// The intersection of the region shifted by 0 .. length - 1 rows (or columns): the pixels whose
// next `length` pixels in that direction all lie in the region. Doubling keeps it logarithmic.
cairo_region_t* Window(cairo_region_t* region, int length, bool vertical, bool grow)
{
    cairo_region_t* result = nullptr;
    cairo_region_t* current = cairo_region_copy(region);
    int covered = 0;   // rows already folded into result
    int span = 1;      // rows that `current` stands for
    // Shifting back by `by` makes pixel p of the copy stand for pixel p + by of the region, so
    // combining copies asks about the pixels ahead of p.
    auto shifted = [vertical](cairo_region_t* r, int by) {
        cairo_region_t* copy = cairo_region_copy(r);
        if (vertical)
            cairo_region_translate(copy, 0, -by);
        else
            cairo_region_translate(copy, -by, 0);
        return copy;
    };
    // Walks the bits of `length`. For 5, the first pass puts shift 0 into the result; `current`
    // then doubles to span 2 and to span 4, and the last pass adds it shifted by 1, which brings
    // in shifts 1 to 4. Together they are 0 to 4.
    while (length > 0) {
        if (length & 1) {
            cairo_region_t* part = shifted(current, covered);
            if (result == nullptr) {
                result = part;
            } else {
                // Growing asks whether at least one of the shifted pixels is in the region,
                // shrinking whether they all are, hence union against intersection.
                if (grow)
                    cairo_region_union(result, part);
                else
                    cairo_region_intersect(result, part);
                cairo_region_destroy(part);
            }
            covered += span;
        }
        length >>= 1;
        // No doubling after the last bit, as nothing would use it.
        if (length > 0) {
            cairo_region_t* next = shifted(current, span);
            if (grow)
                cairo_region_union(current, next);
            else
                cairo_region_intersect(current, next);
            cairo_region_destroy(next);
            span *= 2;
        }
    }
    cairo_region_destroy(current);
    return result != nullptr ? result : cairo_region_create();
}

// Shrinks (or with a negative amount grows) by `amount` on both sides of one direction.
cairo_region_t* Inset(cairo_region_t* region, int amount, bool vertical)
{
    // Still a copy, because the caller destroys what it gets separately from the source.
    if (amount == 0) return cairo_region_copy(region);
    int d = amount < 0 ? -amount : amount;
    // The window looks only forward, so its result is moved by d afterwards to centre it. Columns
    // 10 to 19 shrunk by 2 use length 5: the window keeps 10 to 15, and the move makes that 12 to
    // 17.
    cairo_region_t* result = Window(region, 2 * d + 1, vertical, amount < 0);
    if (vertical)
        cairo_region_translate(result, 0, d);
    else
        cairo_region_translate(result, d, 0);
    return result;
}
}  // namespace

void QDSetError(OSErr err) { tError = err; }
OSErr QDError() { return tError; }

// Needs a valid handle; Data is the variant that checks first.
cairo_region_t* QDRegionData(RgnHandle rgn) { return static_cast<cairo_region_t*>((*rgn)->data); }

// Brings the record's box, size and serial back in step with its cairo region. Code that changes
// the cairo region in place has to call this afterwards, as OffsetRgn does.
void QDRegionUpdated(RgnHandle rgn)
{
    MacRegion& r = **rgn;
    cairo_region_t* data = static_cast<cairo_region_t*>(r.data);
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(data, &extents);
    int count = cairo_region_num_rectangles(data);
    if (count == 0) {
        r.rgnBBox = {0, 0, 0, 0};
    } else {
        r.rgnBBox.left = Clamp16(extents.x);
        r.rgnBBox.top = Clamp16(extents.y);
        r.rgnBBox.right = Clamp16(extents.x + extents.width);
        r.rgnBBox.bottom = Clamp16(extents.y + extents.height);
    }
    // The classic size: 10 bytes for a rectangle, more for anything else.
    long size = count <= 1 ? 10 : 10 + long(count) * 8;
    // Three rectangles give 34. From 4095 rectangles on the sum passes the limit and is held at
    // 32766, so the size must not be used to work out the count.
    r.rgnSize = short(std::min(size, 32766L));
    r.serial = gSerial.fetch_add(1);
}

// The handle takes over `region`, and the old one is destroyed unless it is the same object. Needs
// a valid handle.
void QDRegionReplace(RgnHandle rgn, cairo_region_t* region)
{
    cairo_region_t* old = static_cast<cairo_region_t*>((*rgn)->data);
    (*rgn)->data = region;
    if (old != nullptr && old != region) cairo_region_destroy(old);
    QDRegionUpdated(rgn);
}

RgnHandle NewRgn()
{
    auto* block = new (std::nothrow) RegionBlock();
    cairo_region_t* data = cairo_region_create();
    // Both allocations are made before either is checked, so whichever succeeded is released when
    // the other failed.
    if (block == nullptr || Failed(data)) {
        delete block;
        if (data != nullptr) cairo_region_destroy(data);
        tError = cNoMemErr;
        return nullptr;
    }
    block->master = &block->region;
    block->region.data = data;
    RgnHandle rgn = &block->master;
    QDRegionUpdated(rgn);
    tError = noErr;
    return rgn;
}

// Only for handles made by NewRgn, since it frees the block around the master pointer. Null is
// accepted, which lets callers clean up after a partial failure.
void DisposeRgn(RgnHandle rgn)
{
    if (rgn == nullptr) return;
    auto* block = reinterpret_cast<RegionBlock*>(rgn);
    if (block->region.data != nullptr) cairo_region_destroy(static_cast<cairo_region_t*>(block->region.data));
    delete block;
}

void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn)
{
    cairo_region_t* src = Data(srcRgn);
    // Copying a region onto itself would change nothing, so the box and the serial are left alone.
    if (src == nullptr || srcRgn == dstRgn) return;
    Store(dstRgn, cairo_region_copy(src));
}

void SetEmptyRgn(RgnHandle rgn) { Store(rgn, cairo_region_create()); }

void SetRectRgn(RgnHandle rgn, short left, short top, short right, short bottom)
{
    Rect r = {top, left, bottom, right};
    RectRgn(rgn, &r);
}

void RectRgn(RgnHandle rgn, const Rect* r)
{
    // A null, empty or inverted rectangle empties the destination; it does not leave the old
    // contents there.
    if (r == nullptr || r->right <= r->left || r->bottom <= r->top) {
        Store(rgn, cairo_region_create());
        return;
    }
    cairo_rectangle_int_t rect = CairoRect(*r);
    Store(rgn, cairo_region_create_rectangle(&rect));
}

void OffsetRgn(RgnHandle rgn, short dh, short dv)
{
    cairo_region_t* data = Data(rgn);
    if (data == nullptr || (dh == 0 && dv == 0)) return;
    // Moves the cairo region in place without going through Store, so the record has to be
    // refreshed here.
    cairo_region_translate(data, dh, dv);
    QDRegionUpdated(rgn);
}

void InsetRgn(RgnHandle rgn, short dh, short dv)
{
    cairo_region_t* data = Data(rgn);
    if (data == nullptr || (dh == 0 && dv == 0)) return;
    // A pass across followed by a pass down equals testing the whole box around each pixel. A 10 x
    // 10 square inset by 2 and 3 becomes 6 wide and 4 high.
    cairo_region_t* across = Inset(data, dh, false);
    cairo_region_t* result = Inset(across, dv, true);
    cairo_region_destroy(across);
    Store(rgn, result);
}

namespace {
// dst = a (op) b; a region that holds nothing valid leaves dst as it is.
void Combine(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn,
             cairo_status_t (*op)(cairo_region_t*, const cairo_region_t*))
{
    cairo_region_t* a = Data(srcRgnA);
    cairo_region_t* b = Data(srcRgnB);
    if (a == nullptr || b == nullptr) return;
    // Works on a copy of A, so both sources stay whole even when the destination is one of them.
    cairo_region_t* result = cairo_region_copy(a);
    // The returned status can be ignored because cairo also keeps a failure in the region, where
    // Store finds it.
    op(result, b);
    Store(dstRgn, result);
}
}  // namespace

void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) { Combine(srcRgnA, srcRgnB, dstRgn, cairo_region_intersect); }

void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) { Combine(srcRgnA, srcRgnB, dstRgn, cairo_region_union); }

// Order matters here, unlike in the other three: what remains is the part of A outside B.
void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) { Combine(srcRgnA, srcRgnB, dstRgn, cairo_region_subtract); }

void XorRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) { Combine(srcRgnA, srcRgnB, dstRgn, cairo_region_xor); }

Boolean PtInRgn(Point pt, RgnHandle rgn)
{
    cairo_region_t* data = Data(rgn);
    return data != nullptr && cairo_region_contains_point(data, pt.h, pt.v);
}

Boolean RectInRgn(const Rect* r, RgnHandle rgn)
{
    cairo_region_t* data = Data(rgn);
    if (data == nullptr || r == nullptr || r->right <= r->left || r->bottom <= r->top) return 0;
    cairo_rectangle_int_t rect = CairoRect(*r);
    // A partial overlap counts as well as full containment.
    return cairo_region_contains_rectangle(data, &rect) != CAIRO_REGION_OVERLAP_OUT;
}

Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB)
{
    cairo_region_t* a = Data(rgnA);
    cairo_region_t* b = Data(rgnB);
    // An invalid handle equals nothing, not even another invalid one, whereas EmptyRgn counts it
    // as empty.
    return a != nullptr && b != nullptr && cairo_region_equal(a, b);
}

Boolean EmptyRgn(RgnHandle rgn)
{
    cairo_region_t* data = Data(rgn);
    return data == nullptr || cairo_region_is_empty(data);
}

Boolean IsRegionRectangular(RgnHandle rgn)
{
    cairo_region_t* data = Data(rgn);
    // An empty region has no rectangles and so is not rectangular.
    return data != nullptr && cairo_region_num_rectangles(data) == 1;
}

// Answers from the box cached in the record, pinned to 16 bits, and returns the caller's own
// pointer.
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds)
{
    if (bounds == nullptr) return nullptr;
    *bounds = rgn != nullptr && *rgn != nullptr ? (*rgn)->rgnBBox : Rect{0, 0, 0, 0};
    return bounds;
}

void MapRgn(RgnHandle rgn, const Rect* srcRect, const Rect* dstRect)
{
    cairo_region_t* data = Data(rgn);
    if (data == nullptr || srcRect == nullptr || dstRect == nullptr) return;
    long sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    long dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
    // A source without area leaves the region unchanged. A destination without area makes every
    // rectangle collapse below, so the region becomes empty.
    if (sw <= 0 || sh <= 0) return;
    // Edges are mapped, not widths, so rectangles that touched still meet. Halving from 0..10 to
    // 0..5 sends edge 3 to 1, as the division drops the fraction.
    auto mapH = [&](long h) { return int(dstRect->left + (h - srcRect->left) * dw / sw); };
    auto mapV = [&](long v) { return int(dstRect->top + (v - srcRect->top) * dh / sh); };
    int count = cairo_region_num_rectangles(data);
    std::vector<cairo_rectangle_int_t> rects;
    rects.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(data, i, &r);
        int left = mapH(r.x), right = mapH(long(r.x) + r.width);
        int top = mapV(r.y), bottom = mapV(long(r.y) + r.height);
        // Scaling down can bring two edges together; such a rectangle holds no pixels and is
        // dropped.
        if (right > left && bottom > top) rects.push_back({left, top, right - left, bottom - top});
    }
    Store(rgn, cairo_region_create_rectangles(rects.data(), int(rects.size())));
}

long QDGetRegionRects(RgnHandle rgn, Rect* rects, long capacity)
{
    cairo_region_t* data = Data(rgn);
    if (data == nullptr) return 0;
    int count = cairo_region_num_rectangles(data);
    for (int i = 0; i < count && i < capacity && rects != nullptr; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(data, i, &r);
        rects[i] = {Clamp16(r.y), Clamp16(r.x), Clamp16(r.y + r.height), Clamp16(r.x + r.width)};
    }
    // The total, even when fewer were written, so a call with null `rects` tells how much room is
    // needed.
    return count;
}

// ---- Outlines ----

void QDOutlineAddShape(QDOutline* outline, cairo_region_t* shape)
{
    // `shape` belongs to this function from here on: it is destroyed, kept as the first shape, or
    // merged and then destroyed.
    if (outline == nullptr) {
        cairo_region_destroy(shape);
        return;
    }
    if (outline->shapes == nullptr) {
        outline->shapes = shape;
        return;
    }
    // Exclusive or keeps the odd-number rule: a second shape inside the first cuts a hole and
    // leaves a ring.
    cairo_region_xor(outline->shapes, shape);
    cairo_region_destroy(shape);
}

void OpenRgn()
{
    GrafPtr port = GetQDGlobalsThePort();
    if (port == nullptr || port->extra == nullptr) return;
    QDPortExtra* extra = port->extra;
    if (extra->outline == nullptr) {
        extra->outline = new (std::nothrow) QDOutline();
        if (extra->outline == nullptr) {
            tError = cNoMemErr;
            return;
        }
        // Only the first opening hides the pen, since CloseRgn shows it just once however often
        // the outline was restarted.
        HidePen();
    } else {
        // Opening again starts the outline afresh.
        extra->outline->edges.clear();
        if (extra->outline->shapes != nullptr) cairo_region_destroy(extra->outline->shapes);
        extra->outline->shapes = nullptr;
    }
    // The drawing procedures look at this field to tell that an outline is open.
    port->rgnSave = extra->outline;
}

void CloseRgn(RgnHandle dstRgn)
{
    GrafPtr port = GetQDGlobalsThePort();
    // Closing without an open outline empties the destination and leaves the pen alone, as there
    // was no hiding to undo.
    if (port == nullptr || port->extra == nullptr || port->extra->outline == nullptr) {
        SetEmptyRgn(dstRgn);
        return;
    }
    QDOutline* outline = port->extra->outline;
    QDSpans spans;
    // Covers all 16-bit rows, not just those the port can show, since an outline may lie outside
    // the visible area.
    QDEdgeSpans(outline->edges, QDRowLimit{-32768, 32768}, spans);
    cairo_region_t* result = QDSpansToRegion(spans);
    if (outline->shapes != nullptr) {
        // Lines and framed shapes were gathered apart; joining them by exclusive or applies one
        // inside rule to both.
        cairo_region_xor(result, outline->shapes);
        cairo_region_destroy(outline->shapes);
    }
    delete outline;
    port->extra->outline = nullptr;
    port->rgnSave = nullptr;
    ShowPen();
    Store(dstRgn, result);
}

void QDPolygonRegion(const Point* points, long count, RgnHandle dstRgn)
{
    std::vector<QDEdge> edges;
    for (long i = 0; points != nullptr && i < count; ++i) {
        const Point& a = points[i];
        // The remainder leads the last point back to the first: with four points, edge 3 runs from
        // point 3 to point 0. Null points or a count of zero give no edges and an empty region.
        const Point& b = points[(i + 1) % count];
        edges.push_back({a.h, a.v, b.h, b.v});
    }
    QDSpans spans;
    QDEdgeSpans(edges, QDRowLimit{-32768, 32768}, spans);
    Store(dstRgn, QDSpansToRegion(spans));
}
