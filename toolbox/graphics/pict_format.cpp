// The byte-level pieces of the picture format: the big-endian writer and reader, PackBits, and
// regions in the picture's inversion-line form.
#include "toolbox/graphics/pict_format.h"

#include "toolbox/graphics/quickdraw_internal.h"
#include "toolbox/graphics/regions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kMaxPictureBytes = size_t(1) << 30;
constexpr int kRegionEnd = 0x7FFF;
constexpr size_t kMaxRegionRects = size_t(1) << 18;  // far beyond any region of 32767 bytes drawn
                                                      // sensibly; a bound on hostile ones
}  // namespace

// ---- Writer ----

PictWriter::~PictWriter() { std::free(buffer_); }

bool PictWriter::reserve(size_t more)
{
    if (failed_) return false;
    if (more > kMaxPictureBytes - size_) {
        failed_ = true;
        return false;
    }
    if (size_ + more <= capacity_) return true;
    size_t capacity = std::max<size_t>(capacity_ * 2, 256);
    while (capacity < size_ + more) capacity *= 2;
    auto* grown = static_cast<uint8_t*>(std::realloc(buffer_, capacity));
    if (grown == nullptr) {
        failed_ = true;
        return false;
    }
    buffer_ = grown;
    capacity_ = capacity;
    return true;
}

void PictWriter::u8(uint8_t value)
{
    if (reserve(1)) buffer_[size_++] = value;
}

void PictWriter::u16(uint16_t value)
{
    if (!reserve(2)) return;
    buffer_[size_++] = uint8_t(value >> 8);
    buffer_[size_++] = uint8_t(value);
}

void PictWriter::u32(uint32_t value)
{
    u16(uint16_t(value >> 16));
    u16(uint16_t(value));
}

void PictWriter::point(Point p)
{
    s16(p.v);
    s16(p.h);
}

void PictWriter::rect(const Rect& r)
{
    s16(r.top);
    s16(r.left);
    s16(r.bottom);
    s16(r.right);
}

void PictWriter::bytes(const void* source, size_t count)
{
    if (count == 0 || !reserve(count)) return;
    std::memcpy(buffer_ + size_, source, count);
    size_ += count;
}

void PictWriter::pad()
{
    if (size_ & 1) u8(0);
}

void PictWriter::patch16(size_t offset, uint16_t value)
{
    if (failed_ || offset + 2 > size_) return;
    buffer_[offset] = uint8_t(value >> 8);
    buffer_[offset + 1] = uint8_t(value);
}

void PictWriter::truncate(size_t size)
{
    if (size < size_) size_ = size;
}

// ---- Reader ----

void PictReader::fail(const char* problem)
{
    if (problem_ != nullptr) return;
    problem_ = problem;
    problemAt_ = pos_;
    pos_ = size_;
}

bool PictReader::need(size_t count)
{
    if (problem_ != nullptr) return false;
    if (count > size_ - pos_) {
        fail("the data ends inside an opcode");
        return false;
    }
    return true;
}

uint8_t PictReader::u8()
{
    if (!need(1)) return 0;
    return data_[pos_++];
}

uint16_t PictReader::u16()
{
    if (!need(2)) return 0;
    uint16_t value = uint16_t((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return value;
}

uint32_t PictReader::u32()
{
    uint32_t high = u16();
    return (high << 16) | u16();
}

Point PictReader::point()
{
    Point p;
    p.v = s16();
    p.h = s16();
    return p;
}

Rect PictReader::rect()
{
    Rect r;
    r.top = s16();
    r.left = s16();
    r.bottom = s16();
    r.right = s16();
    return r;
}

RGBColor PictReader::rgb()
{
    RGBColor c;
    c.red = u16();
    c.green = u16();
    c.blue = u16();
    return c;
}

const uint8_t* PictReader::bytes(size_t count)
{
    if (!need(count)) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
}

// ---- PackBits ----

namespace {
// The packets of `count` items of `itemSize` bytes each (read by `equal` and written by `emit`).
template <typename Equal, typename Emit>
void Pack(size_t count, Equal equal, Emit emit, PictWriter& out)
{
    size_t i = 0;
    while (i < count) {
        // A run of at least three equal items (two for words, where a run packet is shorter) is
        // worth a repeat packet.
        size_t run = 1;
        while (i + run < count && run < 128 && equal(i, i + run)) run++;
        if (run >= 2) {
            out.u8(uint8_t(int8_t(1 - int(run))));
            emit(i, 1);
            i += run;
            continue;
        }
        size_t start = i;
        size_t literal = 0;
        while (i < count && literal < 128) {
            if (i + 1 < count && equal(i, i + 1)) break;
            i++;
            literal++;
        }
        out.u8(uint8_t(literal - 1));
        emit(start, literal);
    }
}
}  // namespace

void PackBitsRow(const uint8_t* source, size_t count, PictWriter& out)
{
    Pack(
        count, [&](size_t a, size_t b) { return source[a] == source[b]; },
        [&](size_t from, size_t n) { out.bytes(source + from, n); }, out);
}

void PackWordsRow(const uint16_t* words, size_t count, PictWriter& out)
{
    Pack(
        count, [&](size_t a, size_t b) { return words[a] == words[b]; },
        [&](size_t from, size_t n) {
            for (size_t k = 0; k < n; k++) out.u16(words[from + k]);
        },
        out);
}

namespace {
bool Unpack(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t size, size_t item)
{
    size_t in = 0, done = 0;
    while (done < size) {
        if (in >= packedSize) return false;
        int flag = int8_t(packed[in++]);
        if (flag == -128) continue;
        size_t n = flag >= 0 ? size_t(flag) + 1 : size_t(1 - flag);
        if (flag >= 0) {
            size_t bytes = n * item;
            if (bytes > packedSize - in) return false;
            size_t take = std::min(bytes, size - done);
            std::memcpy(out + done, packed + in, take);
            in += bytes;
            done += take;
        } else {
            if (item > packedSize - in) return false;
            for (size_t k = 0; k < n && done < size; k++) {
                size_t take = std::min(item, size - done);
                std::memcpy(out + done, packed + in, take);
                done += take;
            }
            in += item;
        }
    }
    return true;
}
}  // namespace

bool UnpackBitsRow(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t size)
{
    return Unpack(packed, packedSize, out, size, 1);
}

bool UnpackWordsRow(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t size)
{
    return Unpack(packed, packedSize, out, size, 2);
}

// ---- Regions ----

namespace {
// Sorted boundaries of a row: the pixels between boundary 2k and 2k + 1 are inside.
typedef std::vector<int> Boundaries;

// The columns where two rows differ (their boundary lists' symmetric difference).
Boundaries Toggles(const Boundaries& a, const Boundaries& b)
{
    Boundaries out;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

void WriteLine(int v, const Boundaries& columns, PictWriter& out)
{
    if (columns.empty()) return;
    out.s16(int16_t(v));
    for (int h : columns) out.s16(int16_t(h));
    out.s16(kRegionEnd);
}
}  // namespace

bool WritePictRegion(RgnHandle rgn, PictWriter& out)
{
    Rect bounds;
    GetRegionBounds(rgn, &bounds);
    long count = QDGetRegionRects(rgn, nullptr, 0);
    if (count <= 1) {
        out.s16(10);
        out.rect(bounds);
        return true;
    }
    std::vector<Rect> rects(static_cast<size_t>(count));
    QDGetRegionRects(rgn, rects.data(), count);

    // Each band (rectangles sharing their rows) gives one row pattern; a line is written where the
    // pattern changes, and one more where a band ends above a gap.
    PictWriter lines;
    Boundaries current;
    int currentBottom = 0;
    size_t i = 0;
    while (i < rects.size()) {
        int top = rects[i].top, bottom = rects[i].bottom;
        Boundaries row;
        for (; i < rects.size() && rects[i].top == top; i++) {
            // Touching rectangles of a band cancel out at their common edge.
            for (int h : {int(rects[i].left), int(rects[i].right)}) {
                auto at = std::lower_bound(row.begin(), row.end(), h);
                if (at != row.end() && *at == h)
                    row.erase(at);
                else
                    row.insert(at, h);
            }
        }
        if (!current.empty() && top != currentBottom) {
            WriteLine(currentBottom, current, lines);
            current.clear();
        }
        WriteLine(top, Toggles(current, row), lines);
        current = row;
        currentBottom = bottom;
    }
    WriteLine(currentBottom, current, lines);
    lines.s16(kRegionEnd);
    if (!lines.ok() || lines.size() + 10 > 32767) return false;
    out.s16(int16_t(10 + lines.size()));
    out.rect(bounds);
    out.bytes(lines.data(), lines.size());
    return true;
}

void ReadPictRegion(PictReader& in, RgnHandle rgn)
{
    if (rgn != nullptr) SetEmptyRgn(rgn);
    int size = in.s16();
    Rect bounds = in.rect();
    if (!in.ok()) return;
    if (size < 10 || (size & 1)) {
        in.fail("a region's size is not valid");
        return;
    }
    if (size == 10) {
        if (rgn != nullptr) RectRgn(rgn, &bounds);
        return;
    }
    const uint8_t* data = in.bytes(size_t(size - 10));
    if (data == nullptr) return;
    PictReader lines(data, size_t(size - 10));

    std::vector<cairo_rectangle_int_t> rects;
    Boundaries current;
    int previousV = -32769;
    bool complete = false;
    while (lines.remaining() >= 2) {
        int v = lines.s16();
        if (v == kRegionEnd) {
            complete = true;
            break;
        }
        if (v <= previousV) {
            in.fail("a region's lines are out of order");
            return;
        }
        // The rows since the previous line keep the pattern of that line.
        if (!current.empty()) {
            for (size_t k = 0; k + 1 < current.size(); k += 2) {
                if (rects.size() >= kMaxRegionRects) {
                    in.fail("a region is too complex");
                    return;
                }
                rects.push_back({current[k], previousV, current[k + 1] - current[k], v - previousV});
            }
        }
        previousV = v;
        for (;;) {
            if (lines.remaining() < 2) break;
            int h = lines.s16();
            if (h == kRegionEnd) break;
            auto at = std::lower_bound(current.begin(), current.end(), h);
            if (at != current.end() && *at == h)
                current.erase(at);
            else
                current.insert(at, h);
        }
    }
    if (!complete || (current.size() & 1)) {
        in.fail("a region's lines are incomplete");
        return;
    }
    if (rgn == nullptr || rects.empty()) return;
    cairo_region_t* region = cairo_region_create_rectangles(rects.data(), int(rects.size()));
    if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(region);
        in.fail("not enough memory for a region");
        return;
    }
    QDRegionReplace(rgn, region);
}
