// Frame backgrounds and cursor images decoded from their 16-bit pixels. Main thread.
#include "host/tutorial/tutorial_frames.h"

#include "platform/core/errors.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Reads a big-endian 16-bit value whatever the byte alignment.
uint16_t Unit(const uint8_t* b) { return uint16_t(b[0] << 8 | b[1]); }

constexpr uint32_t kOpaque = 0xFF000000;
constexpr uint32_t kColourBits = 0x00FFFFFF;

// A 16-bit pixel's colour as a 0x00RRGGBB word, each component's 5 bits shifted left by 3.
inline uint32_t Colour(uint16_t v) { return (uint32_t(v) & 0x7C00) << 9 | (uint32_t(v) & 0x03E0) << 6 | (uint32_t(v) & 0x1F) << 3; }

// Reads a "rwdt" block of `count` pixels, handing each pixel, or each run of one pixel, to
// `sink(index, pixel, count)`. False when the block does not give `count` pixels exactly.
template <class Sink>
bool WalkPixels(const uint8_t* block, uint32_t length, int32_t flags, int32_t count, Sink&& sink)
{
    if (count < 0 || block == nullptr) return false;
    // The unpacked size, two bytes a pixel; unsigned, so that doubling a large int32_t count still
    // fits.
    const uint32_t bytes = uint32_t(count) * 2;
    if (!(flags & kZvtFlagRle)) {
        if (length < bytes) return false;
        for (int32_t i = 0; i < count; ++i) sink(i, Unit(block + 2 * i), 1);
        return true;
    }
    if (length < 4) return false;
    // A packed block starts with its unpacked size in bytes, big-endian, which must match the
    // expected picture exactly.
    const uint32_t announced = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    if (announced != bytes) return false;
    const uint8_t* p = block + 4;
    const uint8_t* end = block + length;
    int32_t i = 0;
    while (i < count) {
        if (end - p < 2) return false;
        uint16_t v = Unit(p);
        p += 2;
        // Any other value is a single pixel. The run code followed by 0 stands for one pixel equal
        // to the code itself; followed by n from 1 to 255 and a pixel, it gives n + 1 copies, so 5
        // bytes can yield up to 256 pixels.
        if (v != kZvtRunCode) {
            sink(i++, v, 1);
            continue;
        }
        if (end - p < 1) return false;
        int32_t n = *p++;
        if (n == 0) {
            sink(i++, kZvtRunCode, 1);
            continue;
        }
        // A run that would pass the end of the picture is refused before the sink sees it, which
        // lets the sinks write without checking bounds.
        if (end - p < 2 || n + 1 > count - i) return false;
        sink(i, Unit(p), n + 1);
        p += 2;
        i += n + 1;
    }
    return true;
}

// The base a frame's picture is XORed on: -1 none, -2 a reference to the frame itself or a later
// one (refused: the chain would never end).
int16_t BaseOf(const Frame& frame, int16_t n)
{
    // Frame 0 has nothing before it, so its difference flags are ignored and it is taken as a full
    // picture.
    if (n < 1) return -1;
    // The reference flag wins when both are set. For frame 5, reference 3 is accepted, while 5 or
    // -1 gives -2.
    if (frame.flags & kZvtFlagXorReference) return frame.reference >= 0 && frame.reference < n ? frame.reference : -2;
    if (frame.flags & kZvtFlagXorPrevious) return int16_t(n - 1);
    return -1;
}

// Frame n's pixels, XORed on `picture` (width x height 32-bit pixels, packed rows) when `onBase`,
// else written over it.
bool DecodeInto(Projet* project, int16_t n, bool onBase, uint32_t* picture)
{
    Frame* frame = GetFramePtr(project, n);
    // Pixels already in memory are left there; those read here are freed after decoding, so a long
    // chain does not pile up its frames' data.
    const bool kept = frame->pixels != nullptr;
    Frame read;
    if (!kept && GetFrameZvt(project, n, &read, false) == 0) return false;
    frame = GetFramePtr(project, n);
    const int32_t count = int32_t(project->width) * project->height;
    // Straight into the picture: a difference's runs of 0 (most of it) change nothing.
    const auto* block = frame->pixels != nullptr ? reinterpret_cast<const uint8_t*>(*frame->pixels) : nullptr;
    const uint32_t length = frame->pixels != nullptr ? GetTailleHandle(frame->pixels) : 0;
    bool ok = block != nullptr &&
              (onBase ? WalkPixels(block, length, frame->flags, count,
                                   [picture](int32_t at, uint16_t v, int32_t k) {
                                       // Colour only moves bits, so XORing expanded colours equals
                                       // expanding the XORed 16-bit pixels. The alpha byte is not
                                       // touched, and a pixel with only its top bit set also
                                       // changes nothing.
                                       if (uint32_t c = Colour(v); c != 0)
                                           for (uint32_t *p = picture + at, *e = p + k; p < e; ++p) *p ^= c;
                                   })
                      : WalkPixels(block, length, frame->flags, count, [picture](int32_t at, uint16_t v, int32_t k) {
                            std::fill(picture + at, picture + at + k, kOpaque | Colour(v));
                        }));
    if (!kept) DisposeDataFrame(project, n);
    if (!ok) {
        PlugTrace("Tutorial frame %d: its pixels do not make a %d x %d picture", n, project->width, project->height);
        return false;
    }
    return true;
}

void CopyRows(const void* from, long fromRowBytes, void* to, long toRowBytes, int32_t width, int32_t height)
{
    // Copied row by row because an offscreen's rows may be longer than width * 4 bytes.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(to) + y * toRowBytes, static_cast<const uint8_t*>(from) + y * fromRowBytes,
                    size_t(width) * 4);
}

}  // namespace

// `out` needs room for `count` pixels; on false it may already be partly written.
bool ZvtUnpackPixels(const uint8_t* block, uint32_t length, int32_t flags, int32_t count, uint16_t* out)
{
    return WalkPixels(block, length, flags, count, [out](int32_t at, uint16_t v, int32_t n) {
        std::fill(out + at, out + at + n, v);
    });
}

// Source rows are packed at `width` pixels, while target rows are `rowBytes` bytes apart.
void ZvtExpandPixels(const uint16_t* pixels, int32_t width, int32_t height, uint32_t* base, long rowBytes)
{
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) + y * rowBytes);
        const uint16_t* row = pixels + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) p[x] = kOpaque | Colour(row[x]);
    }
}

// Follows the difference chain back to a full or cached picture, decodes it forward in ordinary
// memory, then makes two copies: a new offscreen for the caller, who can draw on it, and the
// cached one, which serves as base for later calls.
GWorldPtr DoGetBackgroundOffscreen(Projet* project, int16_t n)
{
    if (n < 0 || n >= GetNbFrames(project) || n >= project->received || project->width <= 0 || project->height <= 0)
        return nullptr;
    const int32_t width = project->width, height = project->height;
    const bool cached = project->cachedBackground != nullptr && project->cachedIndex >= 0;

    // The chain of bases back to a full picture (or to the cached one), newest first: each base
    // is an earlier frame, so the chain ends.
    std::vector<int16_t> chain;
    bool fromCache = false;
    // If 7 differs from 6, 6 refers to 4 and 4 is full, the chain is {7, 6, 4}. With 6 cached it
    // is just {7}, and with 7 cached it is empty and the cache is simply copied.
    for (int16_t k = n;;) {
        if (cached && k == project->cachedIndex) {
            fromCache = true;
            break;
        }
        chain.push_back(k);
        Frame* frame = GetFramePtr(project, k);
        Frame header;
        if (frame == nullptr || k >= project->received) return nullptr;
        // The header tags are enough here, since only the flags and the reference are needed to
        // find the base.
        if (!frame->loaded && GetFrameZvt(project, k, &header, true) == 0) return nullptr;
        frame = GetFramePtr(project, k);
        // A frame's stream holds its pixels: one too short for the picture, even packed at the
        // runs' best (256 pixels in 5 bytes), is refused before any picture memory is taken.
        if (int64_t(width) * height > int64_t(frame->size) * 52 + 256) {
            PlugTrace("Tutorial frame %d: %d bytes cannot hold a %d x %d picture", k, frame->size, width, height);
            return nullptr;
        }
        int16_t base = BaseOf(*frame, k);
        if (base == -2) {
            PlugTrace("Tutorial frame %d: reference %d refused", k, frame->reference);
            return nullptr;
        }
        if (base < 0) break;
        k = base;
    }

    std::vector<uint32_t> picture(size_t(width) * size_t(height), kOpaque);
    if (fromCache) {
        Rect bounds;
        long rowBytes = 0;
        Ptr base = QorbGetInfoOffscreen(project->cachedBackground, &bounds, &rowBytes, nullptr);
        CopyRows(base, rowBytes, picture.data(), long(width) * 4, width, height);
    }
    // Runs from the oldest base to frame n, as each difference needs the finished picture below
    // it.
    for (size_t i = chain.size(); i-- > 0;) {
        // False only for the oldest entry when no cached picture was found: that one is a full
        // picture and is written over the buffer.
        const bool onBase = fromCache || i + 1 < chain.size();
        // A failure here leaves the cached picture and its index as they were, because decoding
        // works on the separate buffer.
        if (!DecodeInto(project, chain[i], onBase, picture.data())) return nullptr;
    }

    GWorldPtr result = QorbCreatePortOffscreen(short(width), short(height), 24, true);
    if (project->cachedBackground == nullptr)
        project->cachedBackground = QorbCreatePortOffscreen(short(width), short(height), 24, true);
    if (result == nullptr || project->cachedBackground == nullptr) {
        Collapse("Not enough memory, or read error.");
        QorbClosePortOffscreen(result);
        QorbClosePortOffscreen(project->cachedBackground);
        project->cachedBackground = nullptr;
        // Without a cached picture no index may stay, or a later call would take it for a usable
        // base.
        project->cachedIndex = -1;
        return nullptr;
    }
    long rowBytes = 0;
    Ptr to = QorbGetInfoOffscreen(result, nullptr, &rowBytes, nullptr);
    CopyRows(picture.data(), long(width) * 4, to, rowBytes, width, height);
    Ptr cache = QorbGetInfoOffscreen(project->cachedBackground, nullptr, &rowBytes, nullptr);
    CopyRows(picture.data(), long(width) * 4, cache, rowBytes, width, height);
    // Set once the pixels are in place; when frames are shown in order, the next difference then
    // needs a single decode.
    project->cachedIndex = n;
    return result;
}

bool ZvtDrawCursor(uint32_t* base, long rowBytes, int32_t width, int32_t height, const uint8_t* image,
                   uint32_t length, const Rect& rect)
{
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0 || image == nullptr || length < 1) return false;
    // Mask rows are padded to whole bytes: a width of 17 takes 3.
    const uint64_t m = uint64_t(w + 7) / 8;
    const bool colour = image[0] != 0;
    // One type byte, the AND mask, then either 16-bit pixels or a second mask. A 16 x 16 cursor
    // needs 1 + 32 + 512 = 545 bytes in colour and 1 + 32 + 32 = 65 otherwise.
    const uint64_t need = 1 + m * uint64_t(h) + (colour ? uint64_t(w) * uint64_t(h) * 2 : m * uint64_t(h));
    if (length < need) return false;
    const uint8_t* andMask = image + 1;
    const uint8_t* second = andMask + m * uint64_t(h);
    for (int32_t r = 0; r < h; ++r) {
        const int32_t y = rect.top + r;
        // Clipping skips pixels without shifting the source position, so a cursor partly outside
        // the picture keeps its shape.
        if (y < 0 || y >= height) continue;
        for (int32_t c = 0; c < w; ++c) {
            const int32_t x = rect.left + c;
            if (x < 0 || x >= width) continue;
            uint32_t& p = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) + y * rowBytes)[x];
            const size_t bit = size_t(r) * m + size_t(c) / 8;
            // The leftmost pixel of a group of eight is the byte's highest bit.
            const uint8_t mask = uint8_t(0x80 >> (c & 7));
            // A 0 bit in the AND mask blackens the pixel and a 1 bit keeps it; alpha stays as it
            // is in both cases.
            if (!(andMask[bit] & mask)) p &= ~kColourBits;
            if (!colour) {
                // With the AND bit, this gives four results: 0 and 0 black, 0 and 1 white, 1 and 0
                // unchanged, 1 and 1 inverted.
                if (second[bit] & mask) p ^= kColourBits;
            } else {
                // Over a blackened pixel the XOR yields the cursor's own colour; over a kept one,
                // a colour of 0 lets the picture show through.
                p ^= Colour(Unit(second + 2 * (size_t(r) * size_t(w) + size_t(c))));
            }
        }
    }
    return true;
}

void DisplayCursorOnOffscreen(GWorldPtr offscreen, Handle image, const Rect* rect)
{
    if (offscreen == nullptr || image == nullptr || rect == nullptr) return;
    Rect bounds;
    long rowBytes = 0;
    Ptr base = QorbGetInfoOffscreen(offscreen, &bounds, &rowBytes, nullptr);
    if (base == nullptr) return;
    // The bounds give only the size, so `rect` counts from the picture's top-left corner.
    ZvtDrawCursor(reinterpret_cast<uint32_t*>(base), rowBytes, bounds.right - bounds.left, bounds.bottom - bounds.top,
                  reinterpret_cast<const uint8_t*>(*image), GetTailleHandle(image), *rect);
}
