// Bit copies: CopyBits with stretching, shrinking by averaging, colouring and every transfer mode
// the system uses, masked copies (one-bit and grey masks) and ScrollRect.
#include "toolbox/graphics/copybits.h"

#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_internal.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Gives one 8-bit channel of a 0xAARRGGBB word: shift 16 is red, 8 green, 0 blue, and 24 would be
// alpha.
inline uint32_t Ch(uint32_t w, int shift) { return (w >> shift) & 0xFF; }

// Applies fn to red, green and blue in turn. The results are not masked, so fn must stay within
// 0..255 or it spills into the next channel. The top byte comes out zero, which is why callers OR
// in 0xFF000000.
inline uint32_t PerChannel(uint32_t a, uint32_t b, uint32_t (*fn)(uint32_t, uint32_t))
{
    return (fn(Ch(a, 16), Ch(b, 16)) << 16) | (fn(Ch(a, 8), Ch(b, 8)) << 8) | fn(Ch(a, 0), Ch(b, 0));
}

// Everything one copy needs, filled by JobFor and consumed by RunCopy. The three rectangles are
// each in the coordinates of their own map's bounds, not in pixels counted from the map's corner.
struct CopyJob {
    // A mask depth of 0 marks an unmasked copy; only CopyDeepMask fills the mask in.
    QDMapView src, dst, mask;
    bool srcIsBitmap = false;
    Rect srcRect{}, dstRect{}, maskRect{};
    short mode = srcCopy;
    uint32_t fore = 0, back = 0xFFFFFF, hiliteColour = 0;
    RGBColor op{};
    // True when the foreground is black and the background white, so that colouring would change
    // nothing. The fast loops of RunCopy depend on it.
    bool identityColours = true;
};

// The source colour coloured by the port's colours: black gives the foreground, white the
// background, and greys mix them.
inline uint32_t Colourise(const CopyJob& job, uint32_t s)
{
    // Returns the word untouched, its top byte included, whereas the path below forces that byte
    // to 0xFF.
    if (job.identityColours) return s;
    uint32_t result = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        int level = int(Ch(s, shift)), f = int(Ch(job.fore, shift)), b = int(Ch(job.back, shift));
        // Signed arithmetic is needed because the background channel may be below the foreground
        // one. With f = 200, b = 100 and level = 51 the step is -100 * 51 / 255 = -20, giving 180.
        // The result lies between f and b, so it cannot overflow its byte.
        result |= uint32_t(f + (b - f) * level / 255) << shift;
    }
    return 0xFF000000u | result;
}


// One pixel of a copy: the source pixel s and the destination d (0xAARRGGBB). False when the
// destination stays as it is.
inline bool CopyPixel(const CopyJob& job, uint32_t s, uint32_t d, uint32_t* out)
{
    // The dither bit only asks for averaging, which RunCopy has already done by now, so it is
    // removed before the transfer mode is chosen. ditherCopy alone becomes srcCopy.
    short mode = job.mode == ditherCopy ? short(srcCopy) : short(job.mode & ~ditherCopy);
    if (mode >= srcCopy && mode <= notSrcBic) {
        // The four "not" modes are the plain ones on an inverted source. Only the colour bits are
        // flipped; the low two bits of the mode then pick the operation for both groups.
        uint32_t source = mode >= notSrcCopy ? (s ^ 0xFFFFFF) : s;
        int op = mode & 3;
        if (job.srcIsBitmap) {
            // A set bit of a one-bit map reads as black. The test comes after the inversion, so in
            // the "not" modes the clear bits count as set.
            bool set = (source & 0xFFFFFF) == 0;
            switch (op) {
            case srcCopy: *out = 0xFF000000u | (set ? job.fore : job.back); return true;
            // For or, exclusive or and bit clear, a pixel that is not set returns false and the
            // destination keeps its value; only the copy operation writes both kinds of pixel.
            case srcOr: if (!set) return false; *out = 0xFF000000u | job.fore; return true;
            case srcXor: if (!set) return false; *out = 0xFF000000u | (d ^ 0xFFFFFF); return true;
            default: if (!set) return false; *out = 0xFF000000u | job.back; return true;
            }
        }
        switch (op) {
        case srcCopy:
            *out = job.identityColours && mode == srcCopy ? source : Colourise(job, source);
            return true;
        // Or on deep pixels keeps the darker value of each channel: source 0x40 over destination
        // 0x90 gives 0x40. A white source leaves the destination colour alone and a black one
        // gives black.
        case srcOr:
            *out = 0xFF000000u |
                   PerChannel(Colourise(job, source), d, [](uint32_t a, uint32_t b) { return a < b ? a : b; });
            return true;
        // A black source pixel inverts the destination, a white one leaves its colour as it was,
        // and other colours flip the bits that are clear in the source. The port's colours play no
        // part here.
        case srcXor: *out = 0xFF000000u | (d ^ (~source & 0xFFFFFF)); return true;
        // Bit clear lightens: each channel becomes the larger of the inverted source and the
        // destination. Source 0x40 over 0x90 gives max(0xBF, 0x90) = 0xBF, and a black source
        // gives white.
        default:
            *out = 0xFF000000u | PerChannel(source, d, [](uint32_t a, uint32_t b) { return std::max(255 - a, b); });
            return true;
        }
    }
    // The remaining modes work on colours, so a one-bit source is first turned into the foreground
    // or background colour and then treated like a deep pixel.
    if (job.srcIsBitmap) s = 0xFF000000u | ((s & 0xFFFFFF) == 0 ? job.fore : job.back);
    switch (mode) {
    case transparent:
        if ((s & 0xFFFFFF) == job.back) return false;
        *out = s;
        return true;
    case hilite:
        // Highlighting exchanges the background and highlight colours in the destination, wherever
        // the source is not the background. Destination pixels of other colours stay as they are,
        // so running it twice over the same pixels restores their colours.
        if ((s & 0xFFFFFF) == job.back) return false;
        if ((d & 0xFFFFFF) == job.back)
            *out = 0xFF000000u | job.hiliteColour;
        else if ((d & 0xFFFFFF) == job.hiliteColour)
            *out = 0xFF000000u | job.back;
        else
            return false;
        return true;
    // The transparent mode was taken by its own case above, so it does not reach the arithmetic
    // range. A mode outside that range falls back to copying the source pixel.
    default:
        if (mode >= blend && mode <= adMin) {
            *out = 0xFF000000u | QDArithmetic(mode, s, d, job.op);
            return true;
        }
        *out = s;
        return true;
    }
}

// The source columns (or rows) of each destination pixel: [first, last) in source pixel
// coordinates; last = first + 1 unless the copy averages a shrinking axis.
struct Sample {
    int first, last;
};

// Maps dstCount destination pixels, starting at dstFirst, to source pixels along one axis. The
// start arguments are in bounds coordinates, while the results count from the map's edge, hence
// the subtraction of srcBoundsStart. A result may lie outside the source map, so callers must test
// it before reading. dstSize must not be zero.
std::vector<Sample> Samples(int dstFirst, int dstCount, int dstStart, int dstSize, int srcStart, int srcSize,
                            int srcBoundsStart, bool average)
{
    std::vector<Sample> samples(size_t(std::max(dstCount, 0)));
    for (int k = 0; k < dstCount; ++k) {
        long i = long(dstFirst + k) - dstStart;  // index inside the destination rectangle
        Sample s;
        if (average && srcSize > dstSize) {
            // Neighbouring ranges share their ends, so no source pixel is skipped or counted
            // twice. Shrinking 10 pixels to 4 gives the ranges 0-2, 2-5, 5-7 and 7-10, each
            // without its last number.
            long from = i * srcSize / dstSize, to = (i + 1) * srcSize / dstSize;
            if (to <= from) to = from + 1;
            s = {int(srcStart + from - srcBoundsStart), int(srcStart + to - srcBoundsStart)};
        } else {
            // Picks the source pixel under the centre of the destination pixel. Stretching 2
            // pixels to 4 gives 0, 0, 1, 1; shrinking 4 to 2 gives 1 and 3; at equal sizes the
            // result is i itself.
            long at = (2 * i + 1) * srcSize / (2L * dstSize);
            s = {int(srcStart + at - srcBoundsStart), int(srcStart + at - srcBoundsStart + 1)};
        }
        samples[size_t(k)] = s;
    }
    return samples;
}

// Rounded mean of a block of pixels for a map of whatever depth QDReadPixel handles, one channel
// at a time. An empty block gives opaque black instead of dividing by zero.
uint32_t Average(const QDMapView& map, const Sample& cols, const Sample& rows)
{
    uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
    for (int y = rows.first; y < rows.last; ++y)
        for (int x = cols.first; x < cols.last; ++x) {
            uint32_t p = QDReadPixel(map, x, y);
            a += p >> 24;
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            b += p & 0xFF;
            ++n;
        }
    if (n == 0) return 0xFF000000u;
    // Adding half the count before dividing rounds to the nearest value: a sum of 10 over 4 pixels
    // gives (10 + 2) / 4 = 3.
    return uint32_t(((a + n / 2) / n) << 24 | ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n));
}

// The same average over a 32-bit map, read straight from its rows.
uint32_t Average32(const QDMapView& map, const Sample& cols, const Sample& rows)
{
    uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
    for (int y = rows.first; y < rows.last; ++y) {
        // These reads have no bounds test of their own. RunCopy must already have rejected rows
        // and columns that reach outside the map.
        const uint32_t* p = reinterpret_cast<const uint32_t*>(map.base + long(y) * map.rowBytes);
        for (int x = cols.first; x < cols.last; ++x) {
            uint32_t v = p[x];
            a += v >> 24;
            r += (v >> 16) & 0xFF;
            g += (v >> 8) & 0xFF;
            b += v & 0xFF;
        }
        n += uint64_t(cols.last - cols.first);
    }
    if (n == 0) return 0xFF000000u;
    return uint32_t(((a + n / 2) / n) << 24 | ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n));
}

// The rounded average of two pixels of each of two rows, two channels at a time: four 8-bit
// values sum to at most 1020, which fits the 16-bit lanes.
inline uint32_t Average2x2(const uint32_t* top, const uint32_t* next)
{
    // The mask keeps two channels 16 bits apart, leaving eight spare bits above each for the sum:
    // red and blue directly, alpha and green once the word is shifted down by 8.
    constexpr uint32_t kLanes = 0x00FF00FFu;
    uint32_t even = (top[0] & kLanes) + (top[1] & kLanes) + (next[0] & kLanes) + (next[1] & kLanes);
    uint32_t odd = ((top[0] >> 8) & kLanes) + ((top[1] >> 8) & kLanes) + ((next[0] >> 8) & kLanes) + ((next[1] >> 8) & kLanes);
    // Adds 2 to each lane to round, then divides both lanes by 4 with one shift. The final mask
    // drops the bits that the upper lane shifts down into the lower one. Values 10, 11, 11, 11 sum
    // to 43, and (43 + 2) >> 2 is 11.
    even = ((even + 0x00020002u) >> 2) & kLanes;
    odd = ((odd + 0x00020002u) >> 2) & kLanes;
    return even | (odd << 8);
}

// The rounded average of three pixels of each of three rows, as `Average32` gives it: nine 8-bit
// values sum to at most 2295, which fits the 16-bit lanes. The page's paper, nine equal pixels,
// averages to itself at once.
inline uint32_t Average3x3(const uint32_t* top, const uint32_t* middle, const uint32_t* bottom)
{
    const uint32_t p = top[0];
    if (p == top[1] && p == top[2] && p == middle[0] && p == middle[1] && p == middle[2] && p == bottom[0] &&
        p == bottom[1] && p == bottom[2])
        return p;
    constexpr uint32_t kLanes = 0x00FF00FFu;
    uint32_t even = 0, odd = 0;
    for (const uint32_t* row : {top, middle, bottom})
        for (int x = 0; x < 3; ++x) {
            even += row[x] & kLanes;
            odd += (row[x] >> 8) & kLanes;
        }
    // Nine is not a power of two, so the lanes cannot be divided by a shift and are taken apart
    // first. Adding 4 rounds to nearest; the largest sum, 2295, gives 255, so each channel fits
    // its byte without masking.
    const uint32_t a = ((odd >> 16) + 4) / 9, r = ((even >> 16) + 4) / 9;
    const uint32_t g = ((odd & 0xFFFF) + 4) / 9, b = ((even & 0xFFFF) + 4) / 9;
    return a << 24 | r << 16 | g << 8 | b;
}

// The whole block must lie inside the map. A block that is only partly inside is refused, and the
// callers then leave that destination pixel unchanged.
bool InsideSample(const QDMapView& map, const Sample& cols, const Sample& rows)
{
    return cols.first >= 0 && rows.first >= 0 && cols.last <= map.width() && rows.last <= map.height();
}

// The region of the destination map's pixels the copy may change.
cairo_region_t* CopyClip(CGrafPtr port, const QDMapView& dst, const BitMap* dstBits, const Rect& dstRect,
                         RgnHandle maskRgn)
{
    // The region is built in pixels counted from the destination map's corner, so rectangles and
    // regions given in bounds coordinates are moved by the bounds' origin first. The caller owns
    // the result and must destroy it.
    cairo_rectangle_int_t whole = {0, 0, dst.width(), dst.height()};
    cairo_region_t* clip = cairo_region_create_rectangle(&whole);
    cairo_rectangle_int_t target = {dstRect.left - dst.bounds.left, dstRect.top - dst.bounds.top,
                                    dstRect.right - dstRect.left, dstRect.bottom - dstRect.top};
    cairo_region_intersect_rectangle(clip, &target);
    if (port != nullptr && port->clipRgn != nullptr && port->visRgn != nullptr) {
        // For the port's own pixels the drawable region already combines what is needed and is
        // already in map pixels, so it is used without a translation.
        if (port->portPixMap != nullptr && dstBits == GetPortBitMapForCopyBits(port)) {
            cairo_region_intersect(clip, QDDrawable(port).drawable);
        } else {
            // For another destination the current port's clip and visible regions still apply,
            // read in that destination's coordinates. The translation changes a region in place,
            // so it must be done on a copy or the port's own clip would move.
            cairo_region_t* portClip = cairo_region_copy(QDRegionData(port->clipRgn));
            cairo_region_intersect(portClip, QDRegionData(port->visRgn));
            cairo_region_translate(portClip, -dst.bounds.left, -dst.bounds.top);
            cairo_region_intersect(clip, portClip);
            cairo_region_destroy(portClip);
        }
    }
    // The caller's region is in destination coordinates and narrows the copy further. A null
    // handle, or a handle to null, sets no limit.
    if (maskRgn != nullptr && *maskRgn != nullptr) {
        cairo_region_t* mask = cairo_region_copy(QDRegionData(maskRgn));
        cairo_region_translate(mask, -dst.bounds.left, -dst.bounds.top);
        cairo_region_intersect(clip, mask);
        cairo_region_destroy(mask);
    }
    return clip;
}

// A private 32-bit copy of a map, when source and destination share their pixels.
struct PixelCopy {
    // The view's base points into this vector, so the vector must outlive each use of the view and
    // must not be resized afterwards.
    std::vector<uint32_t> pixels;
    QDMapView view;
};

// Copies the part (columns and rows of the map) into a view of its own whose bounds keep the
// map's coordinates.
void CopyOfMap(const QDMapView& map, cairo_rectangle_int_t part, PixelCopy& copy)
{
    // The part is cut to the map, so a request reaching past an edge yields a smaller copy, and
    // one wholly outside yields an empty copy.
    int left = std::max(part.x, 0), top = std::max(part.y, 0);
    int right = std::min(part.x + part.width, map.width()), bottom = std::min(part.y + part.height, map.height());
    int w = std::max(right - left, 0), h = std::max(bottom - top, 0);
    copy.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) copy.pixels[size_t(y) * size_t(w) + size_t(x)] = QDReadPixel(map, left + x, top + y);
    // Starts from the source's view and then replaces what differs: the rows are packed without
    // padding, and the pixels are now plain 32-bit words that need no colour table.
    copy.view = map;
    copy.view.base = reinterpret_cast<uint8_t*>(copy.pixels.data());
    copy.view.rowBytes = long(w) * 4;
    copy.view.depth = 32;
    copy.view.table = nullptr;
    // Moves the bounds along with the cut. If the map starts at 100 and the part at column 20, the
    // copy starts at 120, so coordinate 125 is its column 5 and callers can go on using the old
    // coordinates.
    copy.view.bounds = {short(map.bounds.top + top), short(map.bounds.left + left), short(map.bounds.top + top + h),
                        short(map.bounds.left + left + w)};
}

// Compares the address ranges of the two maps, from the first row to the end of the last. Two
// areas side by side in one buffer also count as sharing; that costs an extra copy but does not
// change the result.
bool SharePixels(const QDMapView& a, const QDMapView& b)
{
    if (a.base == nullptr || b.base == nullptr) return false;
    const uint8_t* aEnd = a.base + a.rowBytes * a.height();
    const uint8_t* bEnd = b.base + b.rowBytes * b.height();
    return a.base < bEnd && b.base < aEnd;
}

// Runs a copy over the clip; `maskWeight` gives, for a destination pixel, the per-channel mask
// (0 source .. 255 destination) or nothing for plain copies.
ZV_PIXEL_LOOP void RunCopy(CopyJob& job, cairo_region_t* clip)
{
    int sw = job.srcRect.right - job.srcRect.left, sh = job.srcRect.bottom - job.srcRect.top;
    int dw = job.dstRect.right - job.dstRect.left, dh = job.dstRect.bottom - job.dstRect.top;
    // Empty rectangles end here, before Samples would divide by a zero size.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || cairo_region_is_empty(clip)) return;
    // Only the dither bit asks for averaging; otherwise a shrinking copy takes one source pixel
    // for each destination pixel.
    bool average = (job.mode & ditherCopy) != 0;
    bool masked = job.mask.depth != 0;
    PixelCopy privateCopy;
    // Without a private copy, an overlapping copy could read pixels it had already written. The
    // copy is declared outside this block because job.src points into it until the loops end.
    if (SharePixels(job.src, job.dst)) {
        cairo_rectangle_int_t part = {job.srcRect.left - job.src.bounds.left, job.srcRect.top - job.src.bounds.top, sw, sh};
        CopyOfMap(job.src, part, privateCopy);
        job.src = privateCopy.view;
    }
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(clip, &extents);
    int dstLeft = job.dst.bounds.left, dstTop = job.dst.bounds.top;
    // Must follow the replacement of job.src, since the samples count from that view's bounds. The
    // tables cover the extents of the clip and are indexed by x or y minus the extents' origin, so
    // the scaling is worked out once per column and row.
    std::vector<Sample> cols = Samples(extents.x + dstLeft, extents.width, job.dstRect.left, dw, job.srcRect.left, sw,
                                       job.src.bounds.left, average);
    std::vector<Sample> rows = Samples(extents.y + dstTop, extents.height, job.dstRect.top, dh, job.srcRect.top, sh,
                                       job.src.bounds.top, average);
    bool straight = !masked && sw == dw && sh == dh && job.src.depth == 32 && job.dst.depth == 32 &&
                    (job.mode == srcCopy || job.mode == ditherCopy) && job.identityColours;
    // A plain copy between 32-bit maps changes nothing in the pixels it takes: the per-pixel
    // transfer (and its reads and writes through the depth switch) can be skipped, which is
    // what matters for the antialiasing offscreen halved into the page at every drawing.
    bool plain = !masked && job.src.depth == 32 && job.dst.depth == 32 &&
                 (job.mode == srcCopy || job.mode == ditherCopy) && job.identityColours;
    // For the plain copy, each column's kind once: 0 outside the source, 1 one pixel, 2 two, 3 more.
    std::vector<uint8_t> colKinds;
    if (plain) {
        colKinds.resize(cols.size());
        for (size_t k = 0; k < cols.size(); ++k) {
            const Sample& col = cols[k];
            int n = col.last - col.first;
            // Kind 3 means three or more, so the 3 by 3 case below still has to check the exact
            // width. Deciding here whether a column is inside spares the inner loop that test.
            colKinds[k] = col.first < 0 || col.last > job.src.width() ? 0 : uint8_t(std::min(n, 3));
        }
    }
    // A masked copy between 32-bit maps (each icon and its soft shadow, at every drawing of the
    // icon bar) does the same per-pixel transfer reading and writing the words directly, the mask's
    // row found once a row, rather than through the depth switch three times a pixel.
    const bool deepMasked = masked && job.src.depth == 32 && job.dst.depth == 32 && job.mask.depth == 32 &&
                            (job.mode == srcCopy || job.mode == ditherCopy) && job.identityColours;
    // A same-size copy between 32-bit maps through a one-bit mask (an icon plotted through its
    // mask, a dozen at every drawing of the icon bar) takes each source pixel under a set bit
    // as it is, reading the words and the mask's bits directly.
    const bool bitMasked = masked && job.mask.depth == 1 && job.src.depth == 32 && job.dst.depth == 32 &&
                           !job.srcIsBitmap && sw == dw && sh == dh &&
                           (job.mode == srcCopy || job.mode == ditherCopy) && job.identityColours;
    // Turns a source map column into a mask map column by lining up the top left corners of the
    // two rectangles. With both bounds at 0, srcRect.left 10 and maskRect.left 0, the offset is
    // -10 and source column 12 uses mask column 2. The size of maskRect is not used: the mask is
    // scaled along with the source.
    const int maskDx = job.src.bounds.left - job.srcRect.left + job.maskRect.left - job.mask.bounds.left;
    const int maskDy = job.src.bounds.top - job.srcRect.top + job.maskRect.top - job.mask.bounds.top;
    int count = cairo_region_num_rectangles(clip);
    // The rectangles of a cairo region do not overlap, so each destination pixel is handled once.
    // That matters for modes such as exclusive or, where a second pass would undo the first.
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(clip, i, &r);
        for (int y = r.y; y < r.y + r.height; ++y) {
            const Sample& row = rows[size_t(y - extents.y)];
            // A row whose source lies outside the map is skipped, leaving the destination row as
            // it was.
            if (row.first < 0 || row.last > job.src.height()) continue;
            if (deepMasked) {
                const int my = row.first + maskDy;
                if (my < 0 || my >= job.mask.height()) continue;
                const auto* maskRow = reinterpret_cast<const uint32_t*>(job.mask.base + long(my) * job.mask.rowBytes);
                const auto* from = reinterpret_cast<const uint32_t*>(job.src.base + long(row.first) * job.src.rowBytes);
                auto* to = reinterpret_cast<uint32_t*>(job.dst.base + long(y) * job.dst.rowBytes);
                const bool oneRow = row.last - row.first == 1;
                for (int x = r.x; x < r.x + r.width; ++x) {
                    const Sample& col = cols[size_t(x - extents.x)];
                    if (!InsideSample(job.src, col, row)) continue;
                    const int mx = col.first + maskDx;
                    if (mx < 0 || mx >= job.mask.width()) continue;
                    const uint32_t m = maskRow[mx] & 0xFFFFFF;
                    // White in the mask keeps the destination. Testing it before the source is
                    // read saves averaging a block whose result would be thrown away.
                    if (m == 0xFFFFFF) continue;
                    const uint32_t s = oneRow && col.last - col.first == 1 ? from[col.first] : Average(job.src, col, row);
                    if (m == 0) {
                        to[x] = s;
                        continue;
                    }
                    const uint32_t d = to[x];
                    uint32_t mixed = 0;
                    for (int shift = 16; shift >= 0; shift -= 8) {
                        const uint32_t w = Ch(m, shift);
                        // The mask value weighs the destination and its complement the source, and
                        // adding 127 rounds the division. With s = 200, d = 100 and w = 51 this is
                        // (200 * 204 + 100 * 51 + 127) / 255 = 180.
                        mixed |= ((Ch(s, shift) * (255 - w) + Ch(d, shift) * w + 127) / 255) << shift;
                    }
                    to[x] = 0xFF000000u | mixed;
                }
                continue;
            }
            if (bitMasked) {
                const int my = row.first + maskDy;
                if (my < 0 || my >= job.mask.height()) continue;
                const uint8_t* maskRow = job.mask.base + long(my) * job.mask.rowBytes;
                const auto* from = reinterpret_cast<const uint32_t*>(job.src.base + long(row.first) * job.src.rowBytes);
                auto* to = reinterpret_cast<uint32_t*>(job.dst.base + long(y) * job.dst.rowBytes);
                for (int x = r.x; x < r.x + r.width; ++x) {
                    const Sample& col = cols[size_t(x - extents.x)];
                    if (!InsideSample(job.src, col, row)) continue;
                    const int mx = col.first + maskDx;
                    if (mx < 0 || mx >= job.mask.width()) continue;
                    // The leftmost pixel of a byte is its highest bit: mask column 10 is byte 1,
                    // bit 0x20.
                    if (maskRow[mx >> 3] & (0x80 >> (mx & 7))) to[x] = from[col.first];
                }
                continue;
            }
            if (straight) {
                // Same size, plain copy: whole runs of words.
                int x0 = r.x, x1 = r.x + r.width;
                // At equal sizes the source columns follow one another, so the first column fixes
                // the whole run, and trimming both ends replaces a test on each pixel.
                int sx0 = cols[size_t(x0 - extents.x)].first;
                // A run starting at source column -3 loses its first three destination pixels and
                // then starts at column 0.
                if (sx0 < 0) {
                    x0 -= sx0;
                    sx0 = 0;
                }
                // The excess on the right is cut too: 10 pixels from source column 5 of a map 12
                // wide overflow by 3.
                int overflow = sx0 + (x1 - x0) - job.src.width();
                if (overflow > 0) x1 -= overflow;
                if (x0 >= x1) continue;
                const uint32_t* from = reinterpret_cast<const uint32_t*>(job.src.base + long(row.first) * job.src.rowBytes);
                uint32_t* to = reinterpret_cast<uint32_t*>(job.dst.base + long(y) * job.dst.rowBytes);
                std::memmove(to + x0, from + sx0, size_t(x1 - x0) * 4);
                continue;
            }
            if (plain) {
                uint32_t* to = reinterpret_cast<uint32_t*>(job.dst.base + long(y) * job.dst.rowBytes);
                const uint32_t* top = reinterpret_cast<const uint32_t*>(job.src.base + long(row.first) * job.src.rowBytes);
                int rowCount = row.last - row.first;
                // Rows the block does not have fall back to the first one, so no pointer is formed
                // past the source. The cases that read next and third check rowCount first.
                const uint32_t* next = rowCount >= 2 ? reinterpret_cast<const uint32_t*>(
                                                           job.src.base + long(row.first + 1) * job.src.rowBytes)
                                                     : top;
                const uint32_t* third = rowCount == 3 ? reinterpret_cast<const uint32_t*>(
                                                            job.src.base + long(row.first + 2) * job.src.rowBytes)
                                                      : top;
                for (int x = r.x; x < r.x + r.width; ++x) {
                    const size_t k = size_t(x - extents.x);
                    const int kind = colKinds[k];
                    if (kind == 0) continue;
                    const int c = cols[k].first;
                    if (kind == 2 && rowCount == 2) {
                        // Four equal pixels (the page's paper, mostly) average to themselves.
                        const uint32_t p = top[c];
                        to[x] = p == top[c + 1] && p == next[c] && p == next[c + 1] ? p : Average2x2(top + c, next + c);
                    } else if (kind == 1 && rowCount == 1) {
                        to[x] = top[c];
                    } else if (kind == 3 && rowCount == 3 && cols[k].last - c == 3) {
                        // The page drawn three times larger, brought back to size.
                        to[x] = Average3x3(top + c, next + c, third + c);
                    } else {
                        // Takes the blocks the cases above leave, such as 2 by 3 pixels or sides
                        // of four and more, which arise when the scale is not a whole number.
                        to[x] = Average32(job.src, cols[k], row);
                    }
                }
                continue;
            }
            // The general path, for other depths, modes and colours. It must agree with the fast
            // loops above, which are shortcuts for particular cases of it.
            for (int x = r.x; x < r.x + r.width; ++x) {
                const Sample& col = cols[size_t(x - extents.x)];
                if (!InsideSample(job.src, col, row)) continue;
                uint32_t s = col.last - col.first == 1 && row.last - row.first == 1 ? QDReadPixel(job.src, col.first, row.first)
                                                                                   : Average(job.src, col, row);
                uint32_t d = QDReadPixel(job.dst, x, y);
                uint32_t result;
                // A transfer that leaves the destination alone ends here, before the mask is
                // looked at.
                if (!CopyPixel(job, s, d, &result)) continue;
                if (masked) {
                    // The mask pixel at the same place as the source pixel.
                    int mx = col.first + job.src.bounds.left - job.srcRect.left + job.maskRect.left - job.mask.bounds.left;
                    int my = row.first + job.src.bounds.top - job.srcRect.top + job.maskRect.top - job.mask.bounds.top;
                    if (mx < 0 || my < 0 || mx >= job.mask.width() || my >= job.mask.height()) continue;
                    uint32_t m = QDReadPixel(job.mask, mx, my);
                    if ((m & 0xFFFFFF) == 0xFFFFFF) continue;
                    // A black mask pixel falls through with the transfer's result unmixed. For
                    // values in between, the mixing is done on that result, not on the raw source
                    // pixel.
                    if ((m & 0xFFFFFF) != 0) {
                        uint32_t mixed = 0;
                        for (int shift = 16; shift >= 0; shift -= 8) {
                            uint32_t w = Ch(m, shift);
                            mixed |= ((Ch(result, shift) * (255 - w) + Ch(d, shift) * w + 127) / 255) << shift;
                        }
                        result = 0xFF000000u | mixed;
                    }
                }
                QDWritePixel(job.dst, x, y, result);
            }
        }
    }
}

// Gathers a copy's settings. Without a port the defaults of black on white stay in place, which
// also makes identityColours true. The mask is left empty for CopyDeepMask to fill.
CopyJob JobFor(CGrafPtr port, const QDMapView& src, const QDMapView& dst, const Rect& srcRect, const Rect& dstRect,
               short mode)
{
    CopyJob job;
    job.src = src;
    job.dst = dst;
    job.srcIsBitmap = src.depth == 1;
    job.srcRect = srcRect;
    job.dstRect = dstRect;
    job.mode = mode;
    if (port != nullptr) {
        job.fore = QDWordOf(port->rgbFgColor);
        job.back = QDWordOf(port->rgbBkColor);
        job.op = port->rgbOpColor;
        job.hiliteColour = QDWordOf(port->rgbHiliteColor);
    }
    // Has to come after the port's colours have been read.
    job.identityColours = job.fore == 0 && job.back == 0xFFFFFF;
    return job;
}

// Compares addresses, not contents: the destination counts as the port only when it is the very
// pointer GetPortBitMapForCopyBits returns, so a duplicate of the bitmap record is treated as
// another map.
bool IntoPort(CGrafPtr port, const BitMap* dstBits)
{
    return port != nullptr && dstBits != nullptr && dstBits == GetPortBitMapForCopyBits(port);
}

// Appends the copy to the port's list of operations when recording is on. A null rectangle is
// stored as an empty one.
void RecordCopy(CGrafPtr port, QDOpKind kind, const QDMapView& src, const Rect* srcRect, const Rect* dstRect, short mode)
{
    if (!QDPortRecording(port)) return;
    QDOpRecord record = QDRecordFor(port, kind, -1, mode);
    record.srcRect = srcRect != nullptr ? *srcRect : Rect{0, 0, 0, 0};
    record.rect = dstRect != nullptr ? *dstRect : Rect{0, 0, 0, 0};
    record.depth = short(src.depth);
    port->extra->ops.push_back(std::move(record));
}
}  // namespace

// Does the copy itself without consulting the port's grafProcs. The port, which may be null,
// supplies the colours and the clip.
void QDCopyBitsInto(CGrafPtr port, const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect,
                    const Rect* dstRect, short mode, RgnHandle maskRgn)
{
    if (srcBits == nullptr || dstBits == nullptr || srcRect == nullptr || dstRect == nullptr) return;
    QDMapView src = QDViewOf(srcBits), dst = QDViewOf(dstBits);
    // Recorded ahead of the depth test, so a copy into the port is noted even when one of the maps
    // has no usable pixels.
    if (IntoPort(port, dstBits)) RecordCopy(port, kQDOpBits, src, srcRect, dstRect, mode);
    if (src.depth == 0 || dst.depth == 0) return;
    CopyJob job = JobFor(port, src, dst, *srcRect, *dstRect, mode);
    cairo_region_t* clip = CopyClip(port, dst, dstBits, *dstRect, maskRgn);
    RunCopy(job, clip);
    cairo_region_destroy(clip);
}

void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect, short mode,
              RgnHandle maskRgn)
{
    CGrafPtr port = GetQDGlobalsThePort();
    if (IntoPort(port, dstBits)) {
        // A port may replace the drawing procedure. It is not given the destination, since on this
        // path that is the current port.
        if (port->grafProcs != nullptr && port->grafProcs->bitsProc != nullptr)
            port->grafProcs->bitsProc(srcBits, srcRect, dstRect, mode, maskRgn);
        else
            StdBits(srcBits, srcRect, dstRect, mode, maskRgn);
        return;
    }
    // Other bitmaps bypass the port's procedures, yet the current port still gives the colours and
    // the clip.
    QDCopyBitsInto(port, srcBits, dstBits, srcRect, dstRect, mode, maskRgn);
}

void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* maskRect, const Rect* dstRect)
{
    // The plain copy mode without a region; the current port's colours and clip still apply.
    CopyDeepMask(srcBits, maskBits, dstBits, srcRect, maskRect, dstRect, srcCopy, nullptr);
}

void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                  const Rect* maskRect, const Rect* dstRect, short mode, RgnHandle maskRgn)
{
    if (srcBits == nullptr || dstBits == nullptr || srcRect == nullptr || dstRect == nullptr) return;
    // Without a mask this is an ordinary copy, and going through CopyBits keeps the port's own
    // bitsProc in use. The masked path below does not call it.
    if (maskBits == nullptr || maskRect == nullptr) {
        CopyBits(srcBits, dstBits, srcRect, dstRect, mode, maskRgn);
        return;
    }
    CGrafPtr port = GetQDGlobalsThePort();
    QDMapView src = QDViewOf(srcBits), dst = QDViewOf(dstBits), mask = QDViewOf(maskBits);
    if (IntoPort(port, dstBits)) {
        // A hidden pen stops both the drawing and the recording, but only when the destination is
        // the port.
        if (port->pnVis < 0) return;
        RecordCopy(port, kQDOpDeepMask, src, srcRect, dstRect, mode);
    }
    if (src.depth == 0 || dst.depth == 0 || mask.depth == 0) return;
    CopyJob job = JobFor(port, src, dst, *srcRect, *dstRect, mode);
    // Setting a mask of non-zero depth is what makes RunCopy treat the job as masked.
    job.mask = mask;
    job.maskRect = *maskRect;
    cairo_region_t* clip = CopyClip(port, dst, dstBits, *dstRect, maskRgn);
    RunCopy(job, clip);
    cairo_region_destroy(clip);
}

void ScrollRect(const Rect* r, short dh, short dv, RgnHandle updateRgn)
{
    CGrafPtr port = GetQDGlobalsThePort();
    // Emptied before the early returns, so a caller gets an empty region when nothing is scrolled.
    if (updateRgn != nullptr) SetEmptyRgn(updateRgn);
    if (port == nullptr || r == nullptr || EmptyRect(r) || port->portPixMap == nullptr) return;
    // The area: the rectangle within the clip and visible regions, in local coordinates.
    const QDPortExtra& drawable = QDDrawable(port);
    const Rect& bounds = (*port->portPixMap)->bounds;
    cairo_region_t* area = cairo_region_copy(drawable.drawable);
    cairo_region_translate(area, bounds.left, bounds.top);
    cairo_rectangle_int_t rect = {r->left, r->top, r->right - r->left, r->bottom - r->top};
    cairo_region_intersect_rectangle(area, &rect);
    // The shifted area cut by the area itself is where pixels with a source land; the rest is
    // uncovered. Columns 0 to 100 moved by 10 fill 10 to 100 and uncover 0 to 10. A shift larger
    // than the area leaves nothing to move, and the whole area is erased.
    cairo_region_t* moved = cairo_region_copy(area);
    cairo_region_translate(moved, dh, dv);
    cairo_region_intersect(moved, area);
    cairo_region_t* uncovered = cairo_region_copy(area);
    cairo_region_subtract(uncovered, moved);
    if (QDPortRecording(port)) {
        QDOpRecord record = QDRecordFor(port, kQDOpScroll, -1, srcCopy);
        record.rect = *r;
        record.from = {dv, dh};
        port->extra->ops.push_back(std::move(record));
    }
    QDMapView map = QDViewOfPixMap(port->portPixMap);
    if (map.depth != 0 && !cairo_region_is_empty(moved)) {
        // The pixels that move, read from a copy of the area before it changes.
        cairo_rectangle_int_t extents;
        cairo_region_get_extents(area, &extents);
        // The region is in local coordinates, while CopyOfMap expects pixels counted from the
        // map's corner.
        extents.x -= bounds.left;
        extents.y -= bounds.top;
        PixelCopy copy;
        CopyOfMap(map, extents, copy);
        int count = cairo_region_num_rectangles(moved);
        for (int i = 0; i < count; ++i) {
            cairo_rectangle_int_t m;
            cairo_region_get_rectangle(moved, i, &m);
            for (int y = m.y; y < m.y + m.height; ++y)
                for (int x = m.x; x < m.x + m.width; ++x) {
                    int px = x - bounds.left, py = y - bounds.top;
                    // Steps back by the scroll distance and then by the copy's own origin. With
                    // bounds.left 0, a copy starting at 20 and dh 5, the pixel at 30 reads column
                    // 5 of the copy, which is local column 25. Using the copy's bounds also allows
                    // for any cut at the map's edge.
                    int sx = px - dh - (copy.view.bounds.left - bounds.left), sy = py - dv - (copy.view.bounds.top - bounds.top);
                    QDWritePixel(map, px, py, QDReadPixel(copy.view, sx, sy));
                }
        }
    }
    // The uncovered part is erased with the background and handed back.
    QDSpans spans;
    QDRegionSpans(uncovered, spans);
    // Recording is off while the uncovered part is painted, so the list shows one scroll and not
    // an extra paint; the former state is put back afterwards.
    bool wasRecording = QDPortRecording(port);
    port->extra->recording = false;
    QDPaintSpans(port, spans, QDEraseInk(port));
    port->extra->recording = wasRecording;
    // In this branch the update region takes over the uncovered region, so it must not be
    // destroyed here; otherwise it is still ours to free.
    if (updateRgn != nullptr && *updateRgn != nullptr)
        QDRegionReplace(updateRgn, uncovered);
    else
        cairo_region_destroy(uncovered);
    cairo_region_destroy(moved);
    cairo_region_destroy(area);
}
