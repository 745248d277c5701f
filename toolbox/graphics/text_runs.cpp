// The text engine of the stand-in: decoding 8-bit and UTF-16 text, choosing a face and glyph for
// each character, Arabic joining and right-to-left reordering, advances with QuickDraw's style
// extras, QuickDraw's integer font metrics, and drawing positioned glyphs with cairo.
#include "toolbox/graphics/text_runs.h"

#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_internal.h"
#include "toolbox/graphics/recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iconv.h>
#include <mutex>
#include <unordered_map>

namespace {
// MacRoman 0x80 .. 0xFF.
const uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool ShiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A two-byte Shift-JIS character, through the C library's code page 932; U+FFFD when it has none.
// Opened on first use, closed by ZReleaseTextRunState; the mutex keeps the converter's shift
// state to one caller at a time.
std::mutex gShiftJisLock;
iconv_t gShiftJis = iconv_t(-1);
bool gShiftJisOpened = false;

uint32_t ShiftJisPair(uint8_t lead, uint8_t trail)
{
    std::lock_guard<std::mutex> hold(gShiftJisLock);
    if (!gShiftJisOpened) {
        gShiftJis = iconv_open("UTF-32LE", "CP932");
        gShiftJisOpened = true;
    }
    iconv_t converter = gShiftJis;
    if (converter == iconv_t(-1)) return 0xFFFD;
    char in[2] = {char(lead), char(trail)};
    unsigned char out[8] = {0};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 2, outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || outLeft != 4) return 0xFFFD;
    return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
}

// The single bytes of the system's Japanese encoding.
uint32_t ShiftJisSingle(uint8_t b)
{
    if (b == 0x5C) return 0x00A5;
    if (b < 0x80) return b;
    if (b == 0x80) return 0x005C;
    if (b == 0xA0) return 0x00A0;
    if (b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1);
    if (b == 0xFD) return 0x00A9;
    if (b == 0xFE) return 0x2122;
    if (b == 0xFF) return 0x2026;
    return 0xFFFD;
}

// ---- Arabic joining ----

enum Joining : uint8_t { kJoinNone, kJoinRight, kJoinDual, kJoinCausing, kJoinTransparent };

struct ArabicLetter {
    uint16_t base;   // first presentation form (isolated), then final, initial, medial
    Joining joining;
};

// U+0621 .. U+064A.
const ArabicLetter kArabic[] = {
    {0xFE80, kJoinNone},  {0xFE81, kJoinRight}, {0xFE83, kJoinRight}, {0xFE85, kJoinRight}, {0xFE87, kJoinRight},
    {0xFE89, kJoinDual},  {0xFE8D, kJoinRight}, {0xFE8F, kJoinDual},  {0xFE93, kJoinRight}, {0xFE95, kJoinDual},
    {0xFE99, kJoinDual},  {0xFE9D, kJoinDual},  {0xFEA1, kJoinDual},  {0xFEA5, kJoinDual},  {0xFEA9, kJoinRight},
    {0xFEAB, kJoinRight}, {0xFEAD, kJoinRight}, {0xFEAF, kJoinRight}, {0xFEB1, kJoinDual},  {0xFEB5, kJoinDual},
    {0xFEB9, kJoinDual},  {0xFEBD, kJoinDual},  {0xFEC1, kJoinDual},  {0xFEC5, kJoinDual},  {0xFEC9, kJoinDual},
    {0xFECD, kJoinDual},  {0, kJoinNone},       {0, kJoinNone},       {0, kJoinNone},       {0, kJoinNone},
    {0, kJoinNone},       {0, kJoinCausing},    {0xFED1, kJoinDual},  {0xFED5, kJoinDual},  {0xFED9, kJoinDual},
    {0xFEDD, kJoinDual},  {0xFEE1, kJoinDual},  {0xFEE5, kJoinDual},  {0xFEE9, kJoinDual},  {0xFEED, kJoinRight},
    {0xFEEF, kJoinRight}, {0xFEF1, kJoinDual},
};

Joining JoiningOf(uint32_t c)
{
    if (c >= 0x0621 && c <= 0x064A) return kArabic[c - 0x0621].joining;
    if ((c >= 0x064B && c <= 0x065F) || c == 0x0670) return kJoinTransparent;
    if (c == 0x200D) return kJoinCausing;
    return kJoinNone;
}

bool JoinsForward(Joining j) { return j == kJoinDual || j == kJoinCausing; }
bool JoinsBackward(Joining j) { return j == kJoinDual || j == kJoinRight || j == kJoinCausing; }

// Lam followed by an alef: the ligature's isolated form, 0 when not an alef.
uint32_t LamAlef(uint32_t alef)
{
    switch (alef) {
        case 0x0622: return 0xFEF5;
        case 0x0623: return 0xFEF7;
        case 0x0625: return 0xFEF9;
        case 0x0627: return 0xFEFB;
        default: return 0;
    }
}

// Replaces the Arabic letters by their joined presentation forms. `has` says whether a form can
// be drawn (a letter keeps its own form otherwise).
template <typename Has>
void JoinArabic(std::vector<uint32_t>& cs, Has has)
{
    bool any = false;
    for (uint32_t c : cs)
        if (c >= 0x0621 && c <= 0x064A) any = true;
    if (!any) return;
    size_t n = cs.size();
    std::vector<Joining> j(n);
    for (size_t i = 0; i < n; i++) j[i] = JoiningOf(cs[i]);
    auto previous = [&](size_t i) -> Joining {
        while (i > 0) {
            i--;
            if (j[i] != kJoinTransparent) return j[i];
        }
        return kJoinNone;
    };
    auto next = [&](size_t i) -> Joining {
        for (i++; i < n; i++)
            if (j[i] != kJoinTransparent) return j[i];
        return kJoinNone;
    };
    std::vector<uint32_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        uint32_t c = cs[i];
        if (c < 0x0621 || c > 0x064A || kArabic[c - 0x0621].base == 0) {
            out.push_back(c);
            continue;
        }
        bool joinsPrevious = JoinsBackward(j[i]) && JoinsForward(previous(i));
        if (c == 0x0644 && i + 1 < n) {
            uint32_t ligature = LamAlef(cs[i + 1]);
            uint32_t form = ligature + (joinsPrevious ? 1 : 0);
            if (ligature != 0 && has(form)) {
                out.push_back(form);
                i++;
                continue;
            }
        }
        bool joinsNext = JoinsForward(j[i]) && JoinsBackward(next(i));
        int form = joinsPrevious ? (joinsNext ? 3 : 1) : (joinsNext ? 2 : 0);
        uint32_t shaped = kArabic[c - 0x0621].base + uint32_t(form);
        out.push_back(has(shaped) ? shaped : c);
    }
    cs.swap(out);
}

// ---- Right-to-left ----

enum BidiClass : uint8_t { kL, kR, kAL, kEN, kAN, kNSM, kNeutral };

BidiClass ClassOf(uint32_t c)
{
    if (c >= '0' && c <= '9') return kEN;
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? kL : kNeutral;
    if (c >= 0x0300 && c <= 0x036F) return kNSM;
    if (c >= 0x0591 && c <= 0x05BD) return kNSM;
    if (c >= 0x0590 && c <= 0x05FF) return kR;
    if (c >= 0x0660 && c <= 0x0669) return kAN;
    if (c >= 0x06F0 && c <= 0x06F9) return kEN;
    if ((c >= 0x064B && c <= 0x065F) || c == 0x0670) return kNSM;
    if (c >= 0x0600 && c <= 0x07BF) return kAL;
    if (c >= 0x07C0 && c <= 0x085F) return kR;
    if (c >= 0x0860 && c <= 0x08FF) return kAL;
    if (c >= 0xFB1D && c <= 0xFB4F) return kR;
    if (c >= 0xFB50 && c <= 0xFDFF) return kAL;
    if (c >= 0xFE70 && c <= 0xFEFE) return kAL;
    if (c >= 0x10800 && c <= 0x10FFF) return kR;
    if ((c >= 0x00A0 && c <= 0x00BF) || c == 0x00D7 || c == 0x00F7) return kNeutral;
    if (c >= 0x2000 && c <= 0x206F) return kNeutral;
    if (c >= 0x3000 && c <= 0x3003) return kNeutral;
    if (c == 0xFFFD) return kNeutral;
    return kL;
}

uint32_t Mirrored(uint32_t c)
{
    switch (c) {
        case '(': return ')';
        case ')': return '(';
        case '[': return ']';
        case ']': return '[';
        case '{': return '}';
        case '}': return '{';
        case '<': return '>';
        case '>': return '<';
        case 0x00AB: return 0x00BB;
        case 0x00BB: return 0x00AB;
        case 0x2039: return 0x203A;
        case 0x203A: return 0x2039;
        default: return c;
    }
}

// The embedding levels of the characters: a paragraph level from the first strong character, the
// weak types resolved (marks take their base's, European digits after Arabic letters become
// Arabic), neutrals between two strong characters of one direction take it, other neutrals the
// paragraph's, and the implicit levels applied.
std::vector<uint8_t> Levels(const std::vector<uint32_t>& cs)
{
    size_t n = cs.size();
    std::vector<BidiClass> t(n);
    for (size_t i = 0; i < n; i++) t[i] = ClassOf(cs[i]);
    int paragraph = 0;
    for (BidiClass c : t)
        if (c == kL || c == kR || c == kAL) {
            paragraph = c == kL ? 0 : 1;
            break;
        }
    BidiClass sos = paragraph ? kR : kL;
    BidiClass lastStrong = sos;
    for (size_t i = 0; i < n; i++) {
        if (t[i] == kNSM) t[i] = i == 0 ? sos : t[i - 1];
        if (t[i] == kEN && lastStrong == kAL) t[i] = kAN;
        if (t[i] == kL || t[i] == kR || t[i] == kAL) lastStrong = t[i];
    }
    for (BidiClass& c : t)
        if (c == kAL) c = kR;
    auto strong = [](BidiClass c) { return c == kL ? kL : (c == kR || c == kEN || c == kAN) ? kR : kNeutral; };
    for (size_t i = 0; i < n;) {
        if (t[i] != kNeutral) {
            i++;
            continue;
        }
        size_t end = i;
        while (end < n && t[end] == kNeutral) end++;
        BidiClass before = i == 0 ? sos : strong(t[i - 1]);
        BidiClass after = end == n ? sos : strong(t[end]);
        // A European digit counts as left-to-right for neutrals in a left-to-right paragraph.
        if (paragraph == 0 && i > 0 && t[i - 1] == kEN) before = kL;
        if (paragraph == 0 && end < n && t[end] == kEN) after = kL;
        BidiClass resolved = before == after ? before : sos;
        for (size_t k = i; k < end; k++) t[k] = resolved;
        i = end;
    }
    std::vector<uint8_t> levels(n);
    for (size_t i = 0; i < n; i++) {
        if (paragraph == 0)
            levels[i] = t[i] == kR ? 1 : (t[i] == kEN || t[i] == kAN) ? 2 : 0;
        else
            levels[i] = t[i] == kR ? 1 : 2;
        if (paragraph == 0 && t[i] == kEN) {
            // Digits stay at level 0 unless they follow right-to-left text.
            size_t k = i;
            while (k > 0 && (t[k - 1] == kEN)) k--;
            if (k == 0 || t[k - 1] != kR) levels[i] = 0;
        }
    }
    return levels;
}

// Reverses every maximal sequence at or above each level, from the highest to the lowest odd one.
template <typename T>
void Reorder(std::vector<T>& items, const std::vector<uint8_t>& levels)
{
    uint8_t highest = 0, lowestOdd = 255;
    for (uint8_t l : levels) {
        highest = std::max(highest, l);
        if ((l & 1) != 0) lowestOdd = std::min(lowestOdd, l);
    }
    if (highest == 0) return;
    if (lowestOdd == 255) lowestOdd = 1;
    std::vector<uint8_t> lv = levels;
    for (int level = highest; level >= lowestOdd; level--) {
        for (size_t i = 0; i < items.size();) {
            if (lv[i] < level) {
                i++;
                continue;
            }
            size_t end = i;
            while (end < items.size() && lv[end] >= level) end++;
            std::reverse(items.begin() + long(i), items.begin() + long(end));
            std::reverse(lv.begin() + long(i), lv.begin() + long(end));
            i = end;
        }
    }
}

double StyleExtra(Style face, uint8_t synth)
{
    double extra = 0;
    if ((synth & kSynthBold) != 0) extra += 1;
    if ((face & 16) != 0)
        extra += 2;
    else if ((face & 8) != 0)
        extra += 1;
    if ((face & 32) != 0) extra -= 1;
    if ((face & 64) != 0) extra += 1;
    return extra;
}

// Made on first use, given back by ZReleaseTextRunState.
cairo_font_options_t* gSmooth = nullptr;
cairo_font_options_t* gSharp = nullptr;

// Antialiased glyphs, except where pixels are inverted: inverting twice must give them back.
// Outlines are hinted where the face's file says how (see CairoFace), metrics never: the glyphs
// stand where the unhinted advances put them, so widths do not change with the rendering.
const cairo_font_options_t* FontOptions(bool antialias)
{
    auto make = [](cairo_antialias_t antialias) {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, antialias);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        return o;
    };
    if (gSmooth == nullptr) gSmooth = make(CAIRO_ANTIALIAS_GRAY);
    if (gSharp == nullptr) gSharp = make(CAIRO_ANTIALIAS_NONE);
    return antialias ? gSmooth : gSharp;
}

void SetColour(cairo_t* cr, const RGBColor& c)
{
    cairo_set_source_rgb(cr, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0);
}

// Where the run can leave ink, in local coordinates: the faces' glyph boxes along the run, the
// cell box and underline of the whole run, widened for emboldening, slant, outline, shadow and
// antialiasing, then turned by the run's angle.
Rect InkArea(const ZRun& run, const ZDrawParams& draw, double cosA, double sinA)
{
    const ZRunStyle& runStyle = run.runStyle;
    double left = 0, right = run.width, top = -run.ascent, bottom = run.descent + 1;
    bool oblique = (runStyle.face & 2) != 0;
    for (const ZGlyph& g : run.glyphs) {
        if (g.face == nullptr) continue;
        double s = runStyle.size / g.face->unitsPerEm;
        left = std::min(left, g.x + g.face->inkLeft * s * runStyle.hscale);
        right = std::max(right, g.x + g.face->inkRight * s * runStyle.hscale);
        top = std::min(top, -g.face->inkTop * s);
        bottom = std::max(bottom, -g.face->inkBottom * s);
        if ((g.synth & kSynthOblique) != 0) oblique = true;
    }
    double margin = 3 + runStyle.size / 8;  // emboldening, outline and shadow strokes, antialiasing
    double slant = oblique ? std::max(-top, bottom) / 2 : 0;
    left -= margin + slant;
    right += margin + slant;
    top -= margin;
    bottom += margin;
    double xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int i = 0; i < 4; i++) {
        // Turned counter-clockwise on the screen, as the drawing turns it.
        double x = draw.x + xs[i] * cosA + ys[i] * sinA, y = draw.y - xs[i] * sinA + ys[i] * cosA;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    auto clamp = [](double v) { return short(std::clamp(v, -32768.0, 32767.0)); };
    return {clamp(std::floor(y0)), clamp(std::floor(x0)), clamp(std::ceil(y1)), clamp(std::ceil(x1))};
}

// The run's glyphs as cairo paths or fills, grouped by face.
template <typename Fn>
void EachGroup(const ZRun& run, double dx, double dy, Fn&& fn)
{
    // One buffer for every run: drawing belongs to the main thread, and fn only hands the glyphs
    // to cairo.
    static std::vector<cairo_glyph_t> glyphs;
    glyphs.clear();
    const ZGlyph* groupStart = nullptr;
    auto flush = [&]() {
        if (!glyphs.empty() && groupStart != nullptr) fn(groupStart->face->CairoFace(groupStart->synth), glyphs);
        glyphs.clear();
    };
    for (const ZGlyph& g : run.glyphs) {
        if (g.face == nullptr) continue;
        if (groupStart == nullptr || g.face != groupStart->face || g.synth != groupStart->synth) {
            flush();
            groupStart = &g;
        }
        glyphs.push_back({g.glyph, g.x + dx, dy});
    }
    flush();
}

// ---- Glyphs from kept coverage masks ----
//
// Music is drawn a glyph at a time, and a glyph through cairo costs many times the few dozen
// pixels it covers. What cairo lays down for a glyph of a plain run is the glyph's 8-bit coverage
// at its whole-pixel origin, composited over the pixels in one opaque colour. That coverage is
// rendered by cairo once per face, size and glyph, kept, and composited here with the same integer
// arithmetic, so the pixels are the ones cairo would have written.

bool gGlyphMasks = true;

cairo_surface_t* gProbeSurface = nullptr;  // made on first use, given back by ZReleaseTextRunState

struct MaskKey {
    cairo_font_face_t* face;
    double xx, yy;
    uint32_t glyph;
    bool operator==(const MaskKey& o) const { return face == o.face && xx == o.xx && yy == o.yy && glyph == o.glyph; }
};
struct MaskHash {
    size_t operator()(const MaskKey& k) const
    {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        mix(uint64_t(reinterpret_cast<uintptr_t>(k.face)));
        for (double d : {k.xx, k.yy}) {
            uint64_t b;
            std::memcpy(&b, &d, sizeof b);
            mix(b);
        }
        mix(k.glyph);
        return size_t(h);
    }
};
struct GlyphMask {
    bool usable = false;  // false: the glyph goes through cairo
    int left = 0, top = 0, width = 0, height = 0;  // pixels from the glyph's origin
    std::vector<uint8_t> coverage;                 // width * height, rows from the top
    std::vector<uint16_t> inked;                   // per row, the first and past the last inked column
    // Around the glyph's ink extents and its coverage, from its origin. cairo draws a glyph that
    // the clip cuts otherwise than one it leaves whole, so a glyph is drawn from its mask only
    // when this box lies inside the drawable region.
    cairo_rectangle_int_t box = {0, 0, 0, 0};
};
constexpr size_t kMasksKept = 4096;
constexpr size_t kMaskBytesKept = size_t(8) << 20;  // the coverage kept, all masks together
constexpr int kMaskMargin = 4;     // rows and columns around the ink extents that must stay empty
constexpr int kMaskLargest = 256;  // larger glyphs are left to cairo

// The coverage cairo draws for the glyph at a whole-pixel origin: the glyph shown on an empty
// 8-bit surface in opaque ink gives it back unchanged. Unusable when the coverage reaches the
// surface's edge (it could have been cut) or the glyph is very large.
GlyphMask RenderMask(cairo_font_face_t* face, const cairo_matrix_t& matrix, uint32_t glyph)
{
    GlyphMask mask;
    auto prepare = [&](cairo_t* cr) {
        cairo_set_font_face(cr, face);
        cairo_set_font_matrix(cr, &matrix);
        cairo_set_font_options(cr, FontOptions(true));
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
    };
    if (gProbeSurface == nullptr) gProbeSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* probe = cairo_create(gProbeSurface);
    prepare(probe);
    cairo_glyph_t g = {glyph, 0, 0};
    cairo_text_extents_t e;
    cairo_glyph_extents(probe, &g, 1, &e);
    const bool fine = cairo_status(probe) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(probe);
    if (!fine || !std::isfinite(e.x_bearing) || !std::isfinite(e.y_bearing) || !std::isfinite(e.width) ||
        !std::isfinite(e.height) || e.width > kMaskLargest || e.height > kMaskLargest ||
        std::fabs(e.x_bearing) > kMaskLargest || std::fabs(e.y_bearing) > kMaskLargest)
        return mask;
    const int inkLeft = int(std::floor(e.x_bearing)) - 1, inkTop = int(std::floor(e.y_bearing)) - 1;
    const int inkRight = int(std::ceil(e.x_bearing + e.width)) + 1, inkBottom = int(std::ceil(e.y_bearing + e.height)) + 1;
    const int x0 = inkLeft - kMaskMargin, y0 = inkTop - kMaskMargin;
    const int w = inkRight + kMaskMargin - x0, h = inkBottom + kMaskMargin - y0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(surface);
    prepare(cr);
    g.x = -x0;
    g.y = -y0;
    cairo_show_glyphs(cr, &g, 1);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (drawn && data != nullptr) {
        int left = w, right = 0, top = h, bottom = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (data[long(y) * stride + x] != 0) {
                    left = std::min(left, x), right = std::max(right, x + 1);
                    top = std::min(top, y), bottom = std::max(bottom, y + 1);
                }
        if (left >= right) {
            mask.usable = true;  // no ink
            mask.box = {inkLeft, inkTop, inkRight - inkLeft, inkBottom - inkTop};
        } else if (left > 0 && top > 0 && right < w && bottom < h) {
            mask.usable = true;
            const int boxLeft = std::min(inkLeft, left + x0), boxTop = std::min(inkTop, top + y0);
            const int boxRight = std::max(inkRight, right + x0), boxBottom = std::max(inkBottom, bottom + y0);
            mask.box = {boxLeft, boxTop, boxRight - boxLeft, boxBottom - boxTop};
            mask.left = left + x0, mask.top = top + y0;
            mask.width = right - left, mask.height = bottom - top;
            mask.coverage.resize(size_t(mask.width) * size_t(mask.height));
            mask.inked.assign(size_t(mask.height) * 2, 0);
            for (int y = 0; y < mask.height; y++) {
                const uint8_t* row = data + long(top + y) * stride + left;
                std::memcpy(&mask.coverage[size_t(y) * size_t(mask.width)], row, size_t(mask.width));
                int first = 0, last = mask.width;
                while (first < last && row[first] == 0) first++;
                while (last > first && row[last - 1] == 0) last--;
                mask.inked[size_t(y) * 2] = uint16_t(first);
                mask.inked[size_t(y) * 2 + 1] = uint16_t(last);
            }
        }
    }
    cairo_surface_destroy(surface);
    return mask;
}

// The kept mask of a glyph; valid until the next call.
const GlyphMask& MaskOf(cairo_font_face_t* face, const cairo_matrix_t& matrix, uint32_t glyph)
{
    static std::unordered_map<MaskKey, GlyphMask, MaskHash> masks;
    // The last mask of each of a few glyph slots: a page repeats a handful of glyphs.
    struct Recent {
        MaskKey key;
        const GlyphMask* mask;
    };
    static Recent recent[64] = {};
    static uint32_t generation = 0;
    static size_t bytes = 0;
    const uint32_t now = ZFontGeneration();
    if (now != generation || masks.size() >= kMasksKept || bytes >= kMaskBytesKept) {
        masks.clear();
        for (Recent& r : recent) r = {};
        generation = now;
        bytes = 0;
    }
    const MaskKey key{face, matrix.xx, matrix.yy, glyph};
    Recent& slot = recent[glyph & 63];
    if (slot.mask != nullptr && slot.key == key) return *slot.mask;
    auto [it, added] = masks.try_emplace(key);
    if (added) {
        it->second = RenderMask(face, matrix, glyph);
        bytes += sizeof(GlyphMask) + it->second.coverage.size() + it->second.inked.size() * sizeof(uint16_t);
    }
    slot = {key, &it->second};
    return it->second;
}

// x * a / 255 rounded, for the two channels of each half of a pixel word at once (each product
// stays inside its 16 bits).
inline uint32_t MulHalves(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0x00FF00FFu) * a + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}
// x + y for each channel of the halves, held at 255.
inline uint32_t AddHalves(uint32_t x, uint32_t y)
{
    uint32_t t = x + y;
    t |= 0x01000100u - ((t >> 8) & 0x00FF00FFu);
    return t & 0x00FF00FFu;
}
// The source's share s * m of every coverage m, for the two halves of the word: a glyph's edge
// pixels then multiply only the pixels under them. Kept for the last colour (mostly black).
struct SourceShares {
    uint32_t source = 0;
    bool made = false;
    uint32_t rb[256], ag[256];
};
const SourceShares& SharesOf(uint32_t source)
{
    static SourceShares shares;
    if (!shares.made || shares.source != source) {
        for (uint32_t m = 0; m < 256; m++) {
            shares.rb[m] = MulHalves(source, m);
            shares.ag[m] = MulHalves(source >> 8, m);
        }
        shares.source = source;
        shares.made = true;
    }
    return shares;
}
// An opaque source word through coverage m over the pixel d, every byte of the word alike:
// s * m + d * (255 - m), each product rounded, the sum held at 255.
inline uint32_t OverThrough(const SourceShares& s, uint32_t d, uint32_t m)
{
    const uint32_t rb = AddHalves(s.rb[m], MulHalves(d, 255 - m));
    const uint32_t ag = AddHalves(s.ag[m], MulHalves(d >> 8, 255 - m));
    return rb | (ag << 8);
}

// `count` coverages over as many pixels, four, two or one at a time with the arithmetic of
// OverThrough for every coverage: a coverage of 0 gives the pixel back and one of 255 gives the
// source, so no pixel needs to be told apart.
inline void BlendRow(uint32_t* pixels, const uint8_t* cover, int count, uint32_t source, const SourceShares& shares)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255), kHalf = _mm_set1_epi16(0x80);
    const __m128i ink = _mm_unpacklo_epi8(_mm_set1_epi32(int(source)), zero);  // two pixels, a channel a lane
    // a * b / 255 rounded in every 16-bit lane (products of bytes stay under 65536).
    auto mul = [&](__m128i a, __m128i b) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), kHalf);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    // Two pixels (the low half of the words) through their coverages, spread over their channels.
    auto two = [&](__m128i d, __m128i m) {
        return _mm_adds_epu8(mul(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(k255, m)), mul(ink, m));
    };
    for (; x + 4 <= count; x += 4) {
        uint32_t four;
        std::memcpy(&four, cover + x, 4);
        if (four == 0) continue;
        __m128i* at = reinterpret_cast<__m128i*>(pixels + x);
        if (four == 0xFFFFFFFFu) {
            _mm_storeu_si128(at, _mm_set1_epi32(int(source)));
            continue;
        }
        __m128i m = _mm_cvtsi32_si128(int(four));
        m = _mm_unpacklo_epi8(m, m);
        m = _mm_unpacklo_epi8(m, m);  // each pixel's coverage in its four bytes
        const __m128i d = _mm_loadu_si128(at);
        const __m128i low = two(d, _mm_unpacklo_epi8(m, zero));
        const __m128i high = two(_mm_unpackhi_epi64(d, d), _mm_unpackhi_epi8(m, zero));
        _mm_storeu_si128(at, _mm_packus_epi16(low, high));
    }
    if (x + 2 <= count) {
        const uint32_t pair = uint32_t(cover[x]) | uint32_t(cover[x + 1]) << 8;
        if (pair != 0) {
            __m128i m = _mm_cvtsi32_si128(int(pair));
            m = _mm_unpacklo_epi8(m, m);
            m = _mm_unpacklo_epi8(m, m);
            __m128i* at = reinterpret_cast<__m128i*>(pixels + x);
            const __m128i d = _mm_loadl_epi64(at);
            _mm_storel_epi64(at, _mm_packus_epi16(two(d, _mm_unpacklo_epi8(m, zero)), zero));
        }
        x += 2;
    }
#endif
    for (; x < count; x++) {
        const uint32_t m = cover[x];
        if (m == 0) continue;
        pixels[x] = m == 255 ? source : OverThrough(shares, pixels[x], m);
    }
}

// Draws a plain run's glyphs from their masks into the port's 32-bit pixels. False (nothing
// drawn) when a glyph stands off the pixel grid, has no usable mask or is not wholly inside the
// drawable region: the run then goes through cairo.

// How the clip's rectangles meet r: not at all, wholly, or in part. They come in bands from the
// top, each band's rectangles of one height, apart and in x order (a region's form), so r is
// covered when every band it crosses follows the one before without a gap and holds one
// rectangle spanning r's width. A halving finds the first band: cairo's own test walks the bands
// from the top, a band a row under an oval.
enum class Rencontre { aucune, entiere, partielle };
Rencontre RencontreBandes(const std::vector<cairo_rectangle_int_t>& rects, const cairo_rectangle_int_t& r)
{
    if (r.width <= 0 || r.height <= 0) return Rencontre::partielle;
    auto c = std::partition_point(rects.begin(), rects.end(),
                                  [&](const cairo_rectangle_int_t& b) { return b.y + b.height <= r.y; });
    bool touche = false, couvert = true;
    int y = r.y;
    while (c != rects.end() && c->y < r.y + r.height) {
        if (c->y > y) couvert = false;
        const int bande = c->y, bas = c->y + c->height;
        bool bandeCouverte = false;
        for (; c != rects.end() && c->y == bande; ++c) {
            touche = touche || (c->x < r.x + r.width && r.x < c->x + c->width);
            bandeCouverte = bandeCouverte || (c->x <= r.x && c->x + c->width >= r.x + r.width);
        }
        couvert = couvert && bandeCouverte;
        if (touche && !couvert) return Rencontre::partielle;
        y = bas;
    }
    if (y < r.y + r.height) couvert = false;
    return couvert ? Rencontre::entiere : touche ? Rencontre::partielle : Rencontre::aucune;
}

bool DrawFromMasks(CGrafPtr port, const ZRun& run, const ZDrawParams& draw, const RGBColor& ink,
                   const cairo_matrix_t& matrix)
{
    if (!gGlyphMasks || port->portPixMap == nullptr) return false;
    cairo_surface_t* surface = QDPixMapSurface(port->portPixMap);
    if (surface == nullptr) return false;
    const PixMap& pm = **port->portPixMap;
    if (pm.pixelSize != 32 || pm.baseAddr == nullptr) return false;
    if (draw.x != std::floor(draw.x) || draw.y != std::floor(draw.y)) return false;
    struct Placed {
        const GlyphMask* mask;
        int x, y;  // the glyph's origin, map pixels
    };
    constexpr size_t kPlacedMost = 16;
    if (run.glyphs.size() > kPlacedMost) return false;
    Placed placed[kPlacedMost];
    size_t count = 0;
    const int ox = int(draw.x) - pm.bounds.left, oy = int(draw.y) - pm.bounds.top;
    for (const ZGlyph& g : run.glyphs) {
        if (g.face == nullptr) continue;
        if (g.x != std::floor(g.x) || std::fabs(g.x) > 65536) return false;
        const GlyphMask& mask = MaskOf(g.face->CairoFace(g.synth), matrix, g.glyph);
        if (!mask.usable) return false;
        placed[count++] = {&mask, ox + int(g.x), oy};
    }
    const QDPortExtra& clip = QDDrawable(port);
    const std::vector<cairo_rectangle_int_t>& rects = clip.drawableRects;
    if (rects.empty()) return true;  // nothing can be drawn
    for (size_t k = 0; k < count; k++) {
        const cairo_rectangle_int_t& b = placed[k].mask->box;
        cairo_rectangle_int_t r = {placed[k].x + b.x, placed[k].y + b.y, b.width, b.height};
        // Glyphs of one run that overlap are added up in one coverage before cairo composites
        // it, which differs from compositing them one after the other.
        for (size_t j = 0; j < k; j++) {
            const cairo_rectangle_int_t& o = placed[j].mask->box;
            const int x = placed[j].x + o.x, y = placed[j].y + o.y;
            if (r.x < x + o.width && x < r.x + r.width && r.y < y + o.height && y < r.y + r.height) return false;
        }
        // A glyph the clip leaves whole is drawn from its mask, one it cuts goes through cairo,
        // and one wholly outside it draws nothing either way (the drawing below keeps to the
        // clip's rectangles): only a cut glyph sends the run to cairo.
        if (RencontreBandes(rects, r) == Rencontre::partielle) return false;
    }
    const int mapWidth = pm.bounds.right - pm.bounds.left, mapHeight = pm.bounds.bottom - pm.bounds.top;
    const long rowBytes = QDRowBytes(pm);
    uint8_t* base = reinterpret_cast<uint8_t*>(pm.baseAddr);
    const uint32_t source = 0xFF000000u | QDWordOf(ink);
    const SourceShares& shares = SharesOf(source);
    cairo_surface_flush(surface);
    for (size_t k = 0; k < count; k++) {
        const GlyphMask& mask = *placed[k].mask;
        if (mask.width == 0) continue;
        const int left = std::max(placed[k].x + mask.left, 0), top = std::max(placed[k].y + mask.top, 0);
        const int right = std::min(placed[k].x + mask.left + mask.width, mapWidth);
        const int bottom = std::min(placed[k].y + mask.top + mask.height, mapHeight);
        if (left >= right || top >= bottom) continue;
        // The clip's rectangles come in bands from the top and never overlap.
        auto first = std::partition_point(rects.begin(), rects.end(),
                                          [top](const cairo_rectangle_int_t& c) { return c.y + c.height <= top; });
        for (auto c = first; c != rects.end() && c->y < bottom; ++c) {
            const int x0 = std::max(left, c->x), x1 = std::min(right, c->x + c->width);
            if (x0 >= x1) continue;
            const int y1 = std::min(bottom, c->y + c->height);
            const int maskLeft = placed[k].x + mask.left, y0 = std::max(top, c->y);
            // Columns from the mask's left edge; rows stepped through the map and the mask together.
            const int from = x0 - maskLeft, to = x1 - maskLeft;
            const size_t firstRow = size_t(y0 - placed[k].y - mask.top);
            const uint8_t* cover = mask.coverage.data() + firstRow * size_t(mask.width);
            const uint16_t* inked = mask.inked.data() + firstRow * 2;
            uint8_t* row = base + long(y0) * rowBytes;
            for (int y = y0; y < y1; y++, cover += mask.width, inked += 2, row += rowBytes) {
                const int a = std::max(from, int(inked[0])), b = std::min(to, int(inked[1]));
                if (a < b) BlendRow(reinterpret_cast<uint32_t*>(row) + maskLeft + a, cover + a, b - a, source, shares);
            }
        }
    }
    cairo_surface_mark_dirty(surface);
    return true;
}
}  // namespace

void ZSetGlyphMasks(bool on) { gGlyphMasks = on; }

void ZReleaseTextRunState()
{
    for (cairo_font_options_t** options : {&gSmooth, &gSharp}) {
        if (*options != nullptr) cairo_font_options_destroy(*options);
        *options = nullptr;
    }
    if (gProbeSurface != nullptr) cairo_surface_destroy(gProbeSurface);
    gProbeSurface = nullptr;
    std::lock_guard<std::mutex> hold(gShiftJisLock);
    if (gShiftJis != iconv_t(-1)) iconv_close(gShiftJis);
    gShiftJis = iconv_t(-1);
    gShiftJisOpened = false;
}

// ---- Decoding ----

void ZDecodeBytes(short family, const uint8_t* bytes, size_t count, std::vector<uint32_t>* characters)
{
    characters->clear();
    characters->reserve(count);
    if (bytes == nullptr) return;
    if (ZFamilyIsJapanese(family)) {
        for (size_t i = 0; i < count; i++) {
            uint8_t b = bytes[i];
            if (ShiftJisLead(b) && i + 1 < count) {
                characters->push_back(ShiftJisPair(b, bytes[i + 1]));
                i++;
            } else {
                characters->push_back(ShiftJisSingle(b));
            }
        }
        return;
    }
    ZFaceChoice choice = ZChooseFace(family, 0);
    bool symbol = choice.face != nullptr && choice.face->symbol && !choice.face->unicode;
    for (size_t i = 0; i < count; i++) {
        uint8_t b = bytes[i];
        characters->push_back(symbol || b < 0x80 ? b : kMacRoman[b - 0x80]);
    }
}

void ZDecodeUTF16(const uint16_t* units, size_t count, std::vector<uint32_t>* characters)
{
    characters->clear();
    characters->reserve(count);
    if (units == nullptr) return;
    for (size_t i = 0; i < count; i++) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            characters->push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            i++;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            characters->push_back(0xFFFD);
        } else {
            characters->push_back(u);
        }
    }
}

void ZAppendUTF8(uint32_t c, std::string* out)
{
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// ---- Layout ----

void ZLayout(const ZRunStyle& runStyle, const uint32_t* characters, size_t count, ZRun* run)
{
    run->glyphs.clear();
    run->width = 0;
    run->runStyle = runStyle;
    run->primary = ZChooseFace(runStyle.family, runStyle.face);
    ZFace* primary = run->primary.face;
    if (primary == nullptr) {
        run->ascent = run->descent = run->leading = 0;
        return;
    }
    double scale = runStyle.size / primary->unitsPerEm;
    run->ascent = primary->ascender * scale;
    run->descent = -primary->descender * scale;
    run->leading = std::max(0.0, primary->lineHeight * scale - run->ascent - run->descent);

    // The face and glyph of each character, in the text's order.
    std::vector<uint32_t> cs(characters, characters + count);
    if (runStyle.unicode) {
        JoinArabic(cs, [&](uint32_t form) {
            if (primary->GlyphOf(form) != 0) return true;
            if (!runStyle.fallback) return false;
            ZFaceChoice other = ZFallbackFace(runStyle.family, runStyle.face, form);
            return other.face != nullptr;
        });
    }
    std::vector<ZGlyph> glyphs(cs.size());
    for (size_t i = 0; i < cs.size(); i++) {
        ZGlyph& g = glyphs[i];
        g.character = cs[i];
        g.face = primary;
        g.synth = run->primary.synth;
        g.glyph = primary->GlyphOf(cs[i]);
        if (g.glyph == 0 && runStyle.fallback) {
            ZFaceChoice other = ZFallbackFace(runStyle.family, runStyle.face, cs[i]);
            if (other.face != nullptr) {
                g.face = other.face;
                g.synth = other.synth;
                g.glyph = other.face->GlyphOf(cs[i]);
            }
        }
        double advance = g.face->Advance(g.glyph) * runStyle.size * runStyle.hscale / g.face->unitsPerEm;
        if (!runStyle.fractional) advance = std::round(advance);
        advance += StyleExtra(runStyle.face, g.synth) + runStyle.charExtra;
        if (cs[i] == ' ') advance += runStyle.spaceExtra;
        g.advance = advance;
    }
    if (runStyle.unicode) {
        bool rtl = false;
        for (uint32_t c : cs) {
            BidiClass k = ClassOf(c);
            if (k == kR || k == kAL || k == kAN) rtl = true;
        }
        if (rtl) {
            std::vector<uint8_t> levels = Levels(cs);
            for (size_t i = 0; i < glyphs.size(); i++) {
                if ((levels[i] & 1) == 0) continue;
                uint32_t m = Mirrored(glyphs[i].character);
                if (m == glyphs[i].character) continue;
                uint32_t mg = glyphs[i].face->GlyphOf(m);
                if (mg != 0) {
                    glyphs[i].character = m;
                    glyphs[i].glyph = mg;
                }
            }
            Reorder(glyphs, levels);
        }
    }
    double x = 0;
    for (ZGlyph& g : glyphs) {
        g.x = x;
        x += g.advance;
    }
    run->width = x;
    run->glyphs.swap(glyphs);
}

FontInfo ZFontInfo(short family, Style face, double size, double hscale)
{
    FontInfo info = {0, 0, 0, 0};
    ZFaceChoice choice = ZChooseFace(family, face);
    if (choice.face == nullptr) return info;
    double scale = size / choice.face->unitsPerEm;
    long ascent = std::lround(choice.face->ascender * scale);
    long descent = std::lround(-choice.face->descender * scale);
    long height = std::lround(choice.face->lineHeight * scale);
    long leading = std::max(0L, height - ascent - descent);
    double extra = StyleExtra(face, choice.synth);
    long widMax = long(std::ceil(choice.face->maxAdvance * scale * hscale - 1e-9) + extra);
    if ((face & 16) != 0) {
        ascent += 1;
        descent += 2;
    } else if ((face & 8) != 0) {
        ascent += 1;
        descent += 1;
    }
    auto clamp = [](long v) { return short(std::clamp(v, -32768L, 32767L)); };
    info.ascent = clamp(ascent);
    info.descent = clamp(descent);
    info.widMax = clamp(std::max(0L, widMax));
    info.leading = clamp(leading);
    return info;
}

// ---- Drawing ----

void ZDrawRun(CGrafPtr port, const ZRun& run, const ZDrawParams& draw, const std::string& text)
{
    if (port == nullptr || GetPortPenVisibility(port) < 0) return;
    double radians = draw.angle * 3.14159265358979 / 180.0;
    const double cosA = draw.angle == 0 ? 1.0 : std::cos(radians), sinA = draw.angle == 0 ? 0.0 : std::sin(radians);

    if (QDIsRecording(port)) {
        QDOpRecord record = QDRecordBegin(port, kQDOpText);
        record.mode = draw.mode;
        record.from = {short(std::lround(draw.y)), short(std::lround(draw.x))};
        record.to = {short(std::lround(draw.y - run.width * sinA)), short(std::lround(draw.x + run.width * cosA))};
        record.text = text;
        record.font = run.runStyle.family;
        record.face = run.runStyle.face;
        record.size = short(std::lround(run.runStyle.size));
        record.foreColor = draw.fore;
        record.backColor = draw.back;
        record.glyphs.clear();
        record.characters.clear();
        record.points.clear();
        for (const ZGlyph& g : run.glyphs) {
            record.glyphs.push_back(g.glyph);
            record.characters.push_back(g.character);
            record.points.push_back(
                {short(std::lround(draw.y - g.x * sinA)), short(std::lround(draw.x + g.x * cosA))});
        }
        QDRecordAppend(port, record);
    }

    if (run.primary.face == nullptr || run.glyphs.empty()) return;
    RGBColor ink = draw.fore, paper = draw.back;
    bool box = false, invert = false;
    switch (draw.mode) {
        case srcCopy: box = true; break;
        case srcXor:
        case notSrcXor: invert = true; break;
        case srcBic: ink = draw.back; break;
        case notSrcCopy:
            box = true;
            std::swap(ink, paper);
            break;
        case grayishTextOr:
            ink = {uint16_t((draw.fore.red + draw.back.red) / 2), uint16_t((draw.fore.green + draw.back.green) / 2),
                   uint16_t((draw.fore.blue + draw.back.blue) / 2)};
            break;
        default: break;
    }
    Style face = run.runStyle.face;
    bool outline = (face & (8 | 16)) != 0;
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, run.runStyle.size * run.runStyle.hscale, run.runStyle.size);
    // Everything drawn from the run's origin, in the context's units at that origin.
    auto paint = [&](cairo_t* cr) {
        cairo_translate(cr, draw.x, draw.y);
        if (draw.angle != 0) cairo_rotate(cr, -radians);
        cairo_set_font_matrix(cr, &matrix);

        cairo_set_font_options(cr, FontOptions(!invert));
        if (invert) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        if (box) {
            // The glyphs' cells, from the ascent line to the descent line in whole pixels.
            SetColour(cr, paper);
            double ascent = std::round(run.ascent), descent = std::round(run.descent);
            cairo_rectangle(cr, 0, -ascent, std::round(run.width), ascent + descent);
            cairo_fill(cr);
        }
        if (invert) {
            cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
            cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
            SetColour(cr, ink);
        }
        if (!outline) {
            EachGroup(run, 0, 0, [&](cairo_font_face_t* f, const std::vector<cairo_glyph_t>& gs) {
                cairo_set_font_face(cr, f);
                cairo_show_glyphs(cr, gs.data(), int(gs.size()));
            });
        } else {
            // Outlined glyphs are hollow; shadowed ones also cast a solid copy one pixel down and right.
            cairo_set_line_width(cr, 1.0);
            auto path = [&](double dx, double dy) {
                cairo_new_path(cr);
                EachGroup(run, dx, dy, [&](cairo_font_face_t* f, const std::vector<cairo_glyph_t>& gs) {
                    cairo_set_font_face(cr, f);
                    cairo_glyph_path(cr, gs.data(), int(gs.size()));
                });
            };
            if ((face & 16) != 0) {
                path(1, 1);
                cairo_fill_preserve(cr);
                cairo_stroke(cr);
            }
            path(0, 0);
            if (!invert) SetColour(cr, paper);
            cairo_fill_preserve(cr);
            if (!invert) SetColour(cr, ink);
            cairo_stroke(cr);
        }
        if ((face & 4) != 0) {
            ZFace* p = run.primary.face;
            double scale = run.runStyle.size / p->unitsPerEm;
            double thickness = std::max(1.0, std::round(p->underlineThickness * scale));
            double top = std::max(1.0, std::round(-p->underlinePosition * scale - thickness / 2));
            // Whole pixels up to the pen, which moves by the run's width without its fraction.
            cairo_rectangle(cr, 0, top, std::floor(run.width + 1e-6), thickness);
            cairo_fill(cr);
        }
    };

    const bool plainRun = draw.angle == 0 && !box && !invert && !outline && (face & 4) == 0;
    if (plainRun && DrawFromMasks(port, run, draw, ink, matrix)) return;

    // Music comes glyph by glyph: a plain run goes onto the port's kept context with its glyphs
    // placed in pixels, leaving the context's matrix alone so that its scaled font stays found.
    // The glyphs land where a context translated to the run's origin puts them (the same sums).
    if (cairo_t* kept = QDKeptCairo(port, ZFontGeneration())) {
        const Rect& bounds = (*port->portPixMap)->bounds;
        if (plainRun) {
            const double ox = draw.x - bounds.left, oy = draw.y - bounds.top;
            cairo_set_font_matrix(kept, &matrix);
            cairo_set_font_options(kept, FontOptions(true));
            SetColour(kept, ink);
            EachGroup(run, ox, oy, [&](cairo_font_face_t* f, const std::vector<cairo_glyph_t>& gs) {
                cairo_set_font_face(kept, f);
                cairo_show_glyphs(kept, gs.data(), int(gs.size()));
            });
        } else {
            cairo_save(kept);
            cairo_translate(kept, -bounds.left, -bounds.top);
            paint(kept);
            cairo_restore(kept);
        }
        QDEndKeptCairo(kept);
        return;
    }
    Rect area = InkArea(run, draw, cosA, sinA);
    cairo_t* cr = QDBeginCairoIn(port, &area);
    if (cr == nullptr) return;
    cairo_save(cr);
    paint(cr);
    cairo_restore(cr);
    QDEndCairo(port, cr);
}
