// QuickDraw text: DrawText and its relatives through the port's text procedure, TextWidth and its
// relatives through the measuring procedure, GetFontInfo, and the drawing and measuring that the
// standard procedures hand the text to.
#include "toolbox/graphics/text.h"

#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {
constexpr short kOctetsRunGarde = 8;
constexpr size_t kRunsGardes = 4096;

short Clamp16(double v) { return short(std::clamp(std::lround(v), -32768L, 32767L)); }

double Ratio(short numer, short denom) { return numer > 0 && denom > 0 ? double(numer) / denom : 1.0; }

// The run of the port's text state at the scale numer / denom.
ZRunStyle PortRunStyle(CGrafPtr port, Point numer, Point denom)
{
    double sx = Ratio(numer.h, denom.h), sy = Ratio(numer.v, denom.v);
    ZRunStyle runStyle;
    runStyle.family = GetPortTextFont(port);
    runStyle.face = GetPortTextFace(port);
    short size = GetPortTextSize(port);
    runStyle.size = (size > 0 ? size : 12) * sy;
    runStyle.hscale = sx / sy;
    runStyle.spaceExtra = GetPortSpExtra(port) / 65536.0 * sx;
    runStyle.charExtra = GetPortChExtra(port) / 16.0 * sx;  // as CharExtra stores it: sixteenths of a pixel
    return runStyle;
}

// Short texts are laid out once per port text state: music is drawn glyph by glyph, each glyph
// measured and drawn many times a page. What the layout read from the installed fonts is kept
// only while they stay as they are.
struct CleRun {
    ZRunStyle style;
    uint8_t count;
    uint8_t bytes[kOctetsRunGarde];
    bool operator==(const CleRun& o) const
    {
        const ZRunStyle &a = style, &b = o.style;
        return a.family == b.family && a.face == b.face && a.size == b.size && a.hscale == b.hscale &&
               a.fractional == b.fractional && a.fallback == b.fallback && a.unicode == b.unicode &&
               a.spaceExtra == b.spaceExtra && a.charExtra == b.charExtra && count == o.count &&
               std::memcmp(bytes, o.bytes, count) == 0;
    }
};
struct HacheRun {
    size_t operator()(const CleRun& c) const
    {
        const ZRunStyle& r = c.style;
        uint64_t h = 1469598103934665603ull;
        auto mele = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        mele(uint64_t(uint16_t(r.family)) | uint64_t(r.face) << 16 | uint64_t(c.count) << 24 |
             uint64_t(r.fractional) << 32 | uint64_t(r.fallback) << 33 | uint64_t(r.unicode) << 34);
        for (double d : {r.size, r.hscale, r.spaceExtra, r.charExtra}) {
            uint64_t b;
            std::memcpy(&b, &d, sizeof b);
            mele(b);
        }
        for (uint8_t k = 0; k < c.count; k++) mele(c.bytes[k]);
        return size_t(h);
    }
};

// The laid-out run of the text, valid until the next call.
const ZRun& Lay(CGrafPtr port, short byteCount, const void* textBuf, Point numer, Point denom)
{
    static ZRun longue;
    static std::unordered_map<CleRun, ZRun, HacheRun> gardes;
    static uint32_t generation = 0;
    const ZRunStyle style = PortRunStyle(port, numer, denom);
    const uint8_t* bytes = static_cast<const uint8_t*>(textBuf);
    auto lay = [&](ZRun* run) {
        std::vector<uint32_t> characters;
        ZDecodeBytes(style.family, bytes, size_t(byteCount), &characters);
        ZLayout(style, characters.data(), characters.size(), run);
    };
    if (byteCount > kOctetsRunGarde) {
        lay(&longue);
        return longue;
    }
    // The run found last for each of a few first bytes: music repeats a handful of glyphs, and
    // comparing a key costs less than hashing it. The map's entries stay where they are until it
    // is emptied, which empties these too.
    struct Recent {
        CleRun cle;
        const ZRun* run;
    };
    static Recent recent[32] = {};
    const uint32_t g = ZFontGeneration();
    if (g != generation || gardes.size() >= kRunsGardes) {
        gardes.clear();
        for (Recent& r : recent) r.run = nullptr;
        generation = g;
    }
    CleRun cle{style, uint8_t(byteCount), {}};
    std::memcpy(cle.bytes, bytes, size_t(byteCount));
    Recent& slot = recent[bytes[0] & 31];
    if (slot.run != nullptr && slot.cle == cle) return *slot.run;
    auto [it, nouveau] = gardes.try_emplace(cle);
    if (nouveau) lay(&it->second);
    slot = {cle, &it->second};
    return it->second;
}

void DrawTextHook(short byteCount, const void* textBuf, Point numer, Point denom)
{
    CGrafPtr port = GetQDGlobalsThePort();
    if (port == nullptr || textBuf == nullptr || byteCount <= 0) return;
    const ZRun& run = Lay(port, byteCount, textBuf, numer, denom);
    Point pen;
    GetPortPenLocation(port, &pen);
    if (GetPortPenVisibility(port) >= 0) {
        ZDrawParams draw;
        draw.x = pen.h;
        draw.y = pen.v;
        GetPortForeColor(port, &draw.fore);
        GetPortBackColor(port, &draw.back);
        draw.mode = GetPortTextMode(port);
        ZDrawRun(port, run, draw, std::string(static_cast<const char*>(textBuf), size_t(byteCount)));
    }
    Move(Clamp16(run.width), 0);
}

short MeasureTextHook(short byteCount, const void* textAddr, Point* numer, Point* denom, FontInfo* info)
{
    CGrafPtr port = GetQDGlobalsThePort();
    Point one = {1, 1};
    Point n = numer != nullptr ? *numer : one, d = denom != nullptr ? *denom : one;
    if (numer != nullptr) *numer = one;
    if (denom != nullptr) *denom = one;
    if (port == nullptr) {
        if (info != nullptr) *info = {};
        return 0;
    }
    if (info != nullptr) {
        ZRunStyle runStyle = PortRunStyle(port, n, d);
        *info = ZFontInfo(runStyle.family, runStyle.face, runStyle.size, runStyle.hscale);
    }
    if (textAddr == nullptr || byteCount <= 0) return 0;
    return Clamp16(Lay(port, byteCount, textAddr, n, d).width);
}

const QDTextHooks kHooks = {DrawTextHook, MeasureTextHook};

// The text stand-in is there as soon as this file is part of the program.
struct Installer {
    Installer() { ToolboxSetTextHooks(&kHooks); }
} gInstaller;
}  // namespace

void ToolboxInstallText()
{
    if (ToolboxTextHooks() == nullptr) ToolboxSetTextHooks(&kHooks);
}

void DrawText(const void* textBuf, short firstByte, short byteCount)
{
    ToolboxInstallText();
    CGrafPtr port = GetQDGlobalsThePort();
    if (port == nullptr || textBuf == nullptr || byteCount <= 0 || firstByte < 0) return;
    const char* text = static_cast<const char*>(textBuf) + firstByte;
    Point one = {1, 1};
    CQDProcsPtr procs = GetPortGrafProcs(port);
    QDTextProcPtr proc = procs != nullptr && procs->textProc != nullptr ? procs->textProc : StdText;
    Point before;
    GetPortPenLocation(port, &before);
    bool hidden = GetPortPenVisibility(port) < 0;
    proc(byteCount, text, one, one);
    // The pen moves past the text even when it is hidden (a picture being recorded), which the
    // standard procedure skips along with the drawing.
    Point after;
    GetPortPenLocation(port, &after);
    if (hidden && proc == StdText && after.h == before.h && after.v == before.v)
        Move(TextWidth(textBuf, firstByte, byteCount), 0);
}

void DrawChar(short ch)
{
    unsigned char byte = static_cast<unsigned char>(ch & 0xFF);
    DrawText(&byte, 0, 1);
}

void DrawString(ConstStringPtr s)
{
    if (s != nullptr) DrawText(s + 1, 0, s[0]);
}

short TextWidth(const void* textBuf, short firstByte, short byteCount)
{
    ToolboxInstallText();
    CGrafPtr port = GetQDGlobalsThePort();
    if (port == nullptr || textBuf == nullptr || byteCount <= 0 || firstByte < 0) return 0;
    Point numer = {1, 1}, denom = {1, 1};
    FontInfo info;
    CQDProcsPtr procs = GetPortGrafProcs(port);
    QDTxMeasProcPtr proc = procs != nullptr && procs->txMeasProc != nullptr ? procs->txMeasProc : StdTxMeas;
    short width = proc(byteCount, static_cast<const char*>(textBuf) + firstByte, &numer, &denom, &info);
    // A measuring procedure may leave part of the scaling to its caller.
    if (numer.h != denom.h) width = Clamp16(width * Ratio(numer.h, denom.h));
    return width;
}

short CharWidth(short ch)
{
    unsigned char byte = static_cast<unsigned char>(ch & 0xFF);
    return TextWidth(&byte, 0, 1);
}

short StringWidth(ConstStringPtr s) { return s != nullptr ? TextWidth(s + 1, 0, s[0]) : 0; }

void GetFontInfo(FontInfo* info)
{
    if (info == nullptr) return;
    ToolboxInstallText();
    *info = {};
    CGrafPtr port = GetQDGlobalsThePort();
    if (port == nullptr) return;
    Point one = {1, 1};
    ZRunStyle runStyle = PortRunStyle(port, one, one);
    *info = ZFontInfo(runStyle.family, runStyle.face, runStyle.size, 1.0);
}
