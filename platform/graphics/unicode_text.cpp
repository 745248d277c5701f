// UTF-8 runs drawn and measured in a port: the Unicode mode switch, the shared style and layout
// with their remembered attributes, the run's conversions, and the text comment written while a
// picture is recorded.
#include "platform/graphics/unicode_text.h"

#include "platform/graphics/fonts.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/graphics_startup.h"
#include "platform/files/resource_files.h"
#include "platform/core/upcalls.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {
// The text layer's charset codes.
constexpr long kCodeMacRoman = 2;
constexpr long kCodeUTF8 = 4;
constexpr long kCodeShiftJIS = 5;
// The converted units are read and changed in place as UniChar, so the code must match the byte
// order of the machine.
constexpr long kCodeUTF16Host = std::endian::native == std::endian::little ? 7 : 6;
// The longest run a comment's 16-bit size can hold with its 8-byte header.
constexpr long kLongestCommentText = 32767 - 8;

// Zero measures and draws runs as 8-bit text with TextWidth and DrawText; nonzero uses ATSUI
// layouts.
uint8_t UnicodeApplication = 0;
float GRatio = 1.0f;
int16_t GRotation = 0;

// One style and one layout serve every run. They are made on first use and live until
// ReleaseUnicodeTextCache.
ATSUStyle gStyle = nullptr;
ATSUTextLayout gLayout = nullptr;
// The gLast values mirror what the shared style and layout hold, so unchanged attributes are not
// set again. This start value differs from the 0 used when no font is found, so even then the
// first layout sets font and size.
ATSUFontID gLastFont = 0xFFFFFFFFu;
int16_t gLastSize = 0;
float gLastRatio = 1.0f;
int16_t gLastFace = 0;
RGBColor gLastColour = {0, 0, 0};
int16_t gLastRotation = 0;

// Whole number to 16.16 fixed point: 12 becomes 0x000C0000. The unsigned step keeps the shift well
// defined for negative values, so -90 becomes 0xFFA60000.
Fixed Long2Fix(long v) { return Fixed(uint32_t(v) << 16); }

bool SameColour(const RGBColor& a, const RGBColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A run converted to UTF-16, with control characters as spaces.
struct Run {
    UniChar* units = nullptr;
    long count = 0;
    char* eightBit = nullptr;
    long eightBitCount = 0;

    // The run owns both buffers, so early returns release them too. Pass a run by pointer or
    // reference: a copy would dispose of the same buffers twice.
    ~Run()
    {
        if (gPlatformUpcalls.disposeEncodedStr == nullptr) return;
        if (units != nullptr) gPlatformUpcalls.disposeEncodedStr(units);
        if (eightBit != nullptr) gPlatformUpcalls.disposeEncodedStr(eightBit);
    }
};

// The offset and length count UTF-8 bytes, while the resulting count is in UTF-16 units. False
// means there is nothing to draw or measure; any buffer already obtained is still released by the
// run.
bool Prepare(const char* text, long offset, long length, Run* run)
{
    const PlatformUpcalls& up = gPlatformUpcalls;
    if (text == nullptr || offset < 0 || length <= 0 || up.changeTextEncoding == nullptr ||
        up.disposeEncodedStr == nullptr)
        return false;
    run->units = reinterpret_cast<UniChar*>(up.changeTextEncoding(text, offset, length, kCodeUTF8, kCodeUTF16Host,
                                                                  &run->count));
    if (run->units == nullptr || run->count <= 0) return false;
    for (long i = 0; i < run->count; i++)
        if (run->units[i] < 0x20) run->units[i] = 0x20;
    return true;
}

// The run in the 8-bit charset of the interface: Shift-JIS for Japanese, else MacRoman.
bool ToEightBit(Run* run)
{
    long code = IsCurrentLanguageJaponais() ? kCodeShiftJIS : kCodeMacRoman;
    // Works from the UTF-16 units, so Prepare must have succeeded first. Call it once per run, as
    // a second call would overwrite the pointer to the first buffer.
    run->eightBit = gPlatformUpcalls.changeTextEncoding(run->units, 0, run->count, kCodeUTF16Host, code,
                                                        &run->eightBitCount);
    return run->eightBit != nullptr && run->eightBitCount > 0;
}

// In the printing music font the glyphs live at U+F000 + the character code.
void MusicFontUnits(CGrafPtr port, Run* run)
{
    if (CarboniseGetTextFontPort(port) != quintaraPrint) return;
    // Units with a nonzero top digit stay as they are: 0x0041 becomes 0xF041, but 0x2019 is kept.
    for (long i = 0; i < run->count; i++)
        if ((run->units[i] & 0xF000) == 0) run->units[i] |= 0xF000;
}

// Makes `port` current for the length of a call.
struct PortSwitch {
    CGrafPtr previous = nullptr;
    bool switched = false;
    explicit PortSwitch(CGrafPtr port)
    {
        // When a drawing call measures its own run, the nested switch finds the port already
        // current and does nothing, so only the outer one restores.
        if (port != nullptr && port != GetQDGlobalsThePort()) switched = QDSwapPort(port, &previous);
    }
    ~PortSwitch()
    {
        if (switched) SetPort(previous);
    }
};

// 16-bit truncation toward zero of the pen's move along a turned baseline.
short Truncate16(double v) { return short(int32_t(std::trunc(v))); }

short Width(CGrafPtr port, Run* run)
{
    long width = 0;
    if (!UnicodeApplication) {
        if (!ToEightBit(run)) return 0;
        long count = run->eightBitCount < 32767 ? run->eightBitCount : 32767;
        width = TextWidth(run->eightBit, 0, short(count));
    } else {
        MusicFontUnits(port, run);
        // The width is wanted along an unturned baseline, so the rotation is cleared before the
        // layout is built. It stays cleared afterwards.
        GRotation = 0;
        ATSUTextLayout layout = CreeAtsuiLayoutPort(port, run->units, run->count * 2);
        if (layout != nullptr) {
            ATSTrapezoid bounds;
            ItemCount count = 0;
            std::memset(&bounds, 0, sizeof bounds);
            ATSUGetGlyphBounds(layout, 0, 0, kATSUFromTextBeginning, kATSUToTextEnd, kATSUseFractionalOrigins, 1,
                               &bounds, &count);
            // Slanted bounds can have different upper and lower right corners; the smaller one
            // counts. The origin is 0, so that edge is the width, and the shift drops its
            // fraction: 0x002A8000 (42.5) gives 42.
            Fixed right = bounds.upperRight.x < bounds.lowerRight.x ? bounds.upperRight.x : bounds.lowerRight.x;
            width = right >> 16;
            LibereAtsuiLayout(layout);
        }
    }
    return short(width > 32767 ? 32767 : width);
}

// Moves the pen by the run's Unicode width along its turned baseline.
void AdvancePen(CGrafPtr port, const char* text, long offset, long length, int16_t angle)
{
    // Measuring again from the UTF-8 text gives the unturned width. With a width of 100 at 45
    // degrees the pen moves by (70, -70), up and to the right.
    int16_t w = UTFTextWidth(port, text, offset, length);
    if (angle == 0) {
        Move(w, 0);
        return;
    }
    double radians = angle * 3.14159265358979 / 180.0;
    Move(Truncate16(w * std::cos(radians)), Truncate16(-w * std::sin(radians)));
}

// The text comment of the run, then its 8-bit fallback with the pen put back.
void RecordComment(const Run& run, const char* text, long offset, long length, int16_t angle)
{
    // A run longer than the comment's 16-bit size can hold keeps its first characters there.
    long kept = length;
    if (kept > kLongestCommentText) {
        // Steps back while the first byte left out is a UTF-8 continuation byte, so no character
        // is split. If a three-byte character starts at 32758, the cut at 32759 moves back to
        // 32758.
        kept = kLongestCommentText;
        while (kept > 0 && (static_cast<unsigned char>(text[offset + kept]) & 0xC0) == 0x80) kept--;
    }
    // If the handle can't be made, the comment is skipped but the fallback text is still drawn.
    SysHandle comment = NewHandleClear(kept + 8);
    if (comment != nullptr) {
        unsigned char* data = reinterpret_cast<unsigned char*>(*comment);
        std::memcpy(data, "Vuro", 4);
        data[4] = 0x01;
        data[5] = 0x00;
        // The angle is stored high byte first on any machine: -90 is written as FF A6.
        data[6] = uint8_t(uint16_t(angle) >> 8);
        data[7] = uint8_t(uint16_t(angle) & 0xFF);
        std::memcpy(data + 8, text + offset, size_t(kept));
        PicComment(kUnicodeTextComment, short(kept + 8), comment);
        DisposeHandle(comment);
    }
    Point pen;
    // DrawText moves the pen by the fallback's width. Putting it back lets AdvancePen start from
    // the origin of the run; otherwise the run would be advanced twice.
    GetPen(&pen);
    long count = run.eightBitCount < 32767 ? run.eightBitCount : 32767;
    DrawText(run.eightBit, 0, short(count));
    MoveTo(pen.h, pen.v);
}
}  // namespace

void SetUnicodeApplication(uint8_t flag) { UnicodeApplication = flag; }
uint8_t IsUnicodeApplication() { return UnicodeApplication; }
void AtsuSetFontRatio(float ratio) { GRatio = ratio; }
// Takes effect when the next layout is built, and lasts only until a Unicode measurement or draw
// sets its own rotation.
void AtsuSetRotation(int16_t degrees) { GRotation = degrees; }

// Brings the shared style and layout up to date and points them at the text. The result is the
// shared layout, so the next call changes it. ATSUI keeps a pointer to the text rather than a
// copy, so the buffer must outlive the use of the layout. Null means the style or layout could not
// be created.
ATSUTextLayout CreeAtsuiLayout(const UniChar* text, long byteCount, ATSUFontID font, int16_t size, int16_t face,
                               const RGBColor* colour)
{
    if (gStyle == nullptr) ATSUCreateStyle(&gStyle);
    if (gStyle != nullptr) {
        if (font != gLastFont || size != gLastSize) {
            Fixed fixedSize = Long2Fix(size);
            ATSUAttributeTag tags[2] = {kATSUFontTag, kATSUSizeTag};
            ByteCount sizes[2] = {sizeof font, sizeof fixedSize};
            ATSUAttributeValuePtr values[2] = {&font, &fixedSize};
            ATSUSetAttributes(gStyle, 2, tags, sizes, values);
            gLastFont = font;
            gLastSize = size;
        }
        if (GRatio != gLastRatio || face != gLastFace) {
            gLastRatio = GRatio;
            if (CarboniseIsMacOsX()) {
                // Only the first entry differs from the identity, so the ratio scales widths and
                // leaves heights alone: 0.5 makes glyphs half as wide.
                float matrix[6] = {GRatio, 0, 0, 1, 0, 0};
                ATSUAttributeTag tag = kATSUFontMatrixTag;
                ByteCount byteSize = sizeof matrix;
                ATSUAttributeValuePtr value = matrix;
                ATSUSetAttributes(gStyle, 1, &tag, &byteSize, &value);
            }
            if (face != gLastFace) {
                // The face uses QuickDraw's style bits, so 3 is bold and italic. Outline (0x08)
                // and shadow (0x10) are not passed on. The five flags are set together, so a style
                // that has gone from the face is switched off.
                Boolean bold = (face & 0x01) != 0, italic = (face & 0x02) != 0, underline = (face & 0x04) != 0,
                        condensed = (face & 0x20) != 0, extended = (face & 0x40) != 0;
                ATSUAttributeTag tags[5] = {kATSUQDBoldfaceTag, kATSUQDItalicTag, kATSUQDUnderlineTag,
                                            kATSUQDCondensedTag, kATSUQDExtendedTag};
                ByteCount sizes[5] = {1, 1, 1, 1, 1};
                ATSUAttributeValuePtr values[5] = {&bold, &italic, &underline, &condensed, &extended};
                ATSUSetAttributes(gStyle, 5, tags, sizes, values);
                gLastFace = face;
            }
        }
        // A null colour keeps the one the style already has.
        if (colour != nullptr && !SameColour(*colour, gLastColour)) {
            gLastColour = *colour;
            RGBColor value = *colour;
            ATSUAttributeTag tag = kATSUColorTag;
            ByteCount byteSize = sizeof value;
            ATSUAttributeValuePtr pointer = &value;
            ATSUSetAttributes(gStyle, 1, &tag, &byteSize, &pointer);
        }
    }
    if (gStyle == nullptr) return nullptr;
    if (gLayout == nullptr) ATSUCreateTextLayout(&gLayout);
    if (gLayout == nullptr) return nullptr;
    // Rotation is a line control of the layout, not a style attribute, so it is tracked apart from
    // the style's values.
    if (GRotation != gLastRotation) {
        Fixed rotation = Long2Fix(GRotation);
        ATSUAttributeTag tag = kATSULineRotationTag;
        ByteCount byteSize = sizeof rotation;
        ATSUAttributeValuePtr value = &rotation;
        ATSUSetLayoutControls(gLayout, 1, &tag, &byteSize, &value);
        gLastRotation = GRotation;
    }
    // Bytes to UTF-16 units: 10 bytes make 5 units, and a negative count is taken as 0.
    UniCharCount units = UniCharCount(byteCount > 0 ? byteCount / 2 : 0);
    ATSUSetTextPointerLocation(gLayout, text, 0, units, units);
    // The style run covers exactly the new text, so it must be set after the text pointer for each
    // run.
    ATSUSetRunStyle(gLayout, gStyle, 0, units);
    // Lets ATSUI substitute another font for characters the chosen one lacks.
    ATSUSetTransientFontMatching(gLayout, true);
    return gLayout;
}

// Font, size and face come from the given port but the colour comes from the current one, so
// callers make the port current first.
ATSUTextLayout CreeAtsuiLayoutPort(CGrafPtr port, const UniChar* text, long byteCount)
{
    RGBColor colour;
    CarboniseGetRgbForeColor(&colour);
    Str255 name;
    GetFontName(CarboniseGetTextFontPort(port), name);
    FMFontFamily family = FMGetFontFamilyFromName(name);
    ATSUFontID font = 0;
    FMFontFamilyInstanceIterator iterator;
    // The first instance of the family is taken whatever its style; bold and italic are applied
    // later as style attributes. If none is found, the font stays 0.
    if (FMCreateFontFamilyInstanceIterator(family, &iterator) == noErr) {
        FMFont instance = kInvalidFont;
        FMFontStyle style = 0;
        FMFontSize size = 0;
        if (FMGetNextFontFamilyInstance(&iterator, &instance, &style, &size) == noErr) font = instance;
        FMDisposeFontFamilyInstanceIterator(&iterator);
    }
    return CreeAtsuiLayout(text, byteCount, font, CarboniseGetTextSizePort(port), CarboniseGetTextFacePort(port),
                           &colour);
}

// Does nothing, because the layout is shared and kept for the next run.
void LibereAtsuiLayout(ATSUTextLayout) {}

void ReleaseUnicodeTextCache()
{
    // The layout refers to the style, so it goes first.
    if (gLayout != nullptr) ATSUDisposeTextLayout(gLayout);
    if (gStyle != nullptr) ATSUDisposeStyle(gStyle);
    gLayout = nullptr;
    gStyle = nullptr;
    // A new style starts with none of its attributes set.
    gLastFont = 0xFFFFFFFFu;
    gLastSize = 0;
    // A ratio still requested through GRatio, say 0.8, now differs from this value and is set
    // again on the next style. The requested rotation is restored the same way.
    gLastRatio = 1.0f;
    gLastFace = 0;
    gLastColour = {0, 0, 0};
    gLastRotation = 0;
}

// Returns 0 when the run is empty or can't be converted.
int16_t UTFTextWidth(CGrafPtr port, const char* text, long offset, long length)
{
    PortSwitch current(port);
    Run run;
    if (!Prepare(text, offset, length, &run)) return 0;
    return Width(port, &run);
}

// A run takes one of three routes: 8-bit text, a Unicode layout, or, while a picture is recorded,
// plain text or a comment with a fallback. On the 8-bit route DrawText moves the pen itself and
// the angle is not used.
void UTFDrawText(CGrafPtr port, const char* text, long offset, long length, int16_t angle)
{
    PortSwitch current(port);
    Run run;
    if (!Prepare(text, offset, length, &run)) return;
    if (!CarboniseIsPicturePort(port)) {
        if (!UnicodeApplication) {
            if (ToEightBit(&run)) DrawText(run.eightBit, 0, short(run.eightBitCount < 32767 ? run.eightBitCount : 32767));
            return;
        }
        MusicFontUnits(port, &run);
        // Must be set before the layout is built, since that is when the rotation is read.
        GRotation = angle;
        ATSUTextLayout layout = CreeAtsuiLayoutPort(port, run.units, run.count * 2);
        if (layout == nullptr) return;
        ATSUDrawText(layout, kATSUFromTextBeginning, kATSUToTextEnd, kATSUUseGrafPortPenLoc, kATSUUseGrafPortPenLoc);
        LibereAtsuiLayout(layout);
        // The pen stands after the text, as QuickDraw leaves it.
        AdvancePen(port, text, offset, length, angle);
        return;
    }
    if (!ToEightBit(&run)) return;
    // An upright run whose 8-bit form equals its UTF-8 bytes needs no comment: "abc" is drawn
    // directly. An accented letter takes two bytes in UTF-8 and one in MacRoman, so it goes on to
    // the comment, as does a run with a tab, already turned into a space. Comparing the lengths
    // first keeps memcmp inside both buffers.
    if (angle == 0 && run.eightBitCount == length && std::memcmp(run.eightBit, text + offset, size_t(length)) == 0) {
        DrawText(run.eightBit, 0, short(length < 32767 ? length : 32767));
        return;
    }
    RecordComment(run, text, offset, length, angle);
    // The pen advances by the measured width of the run, not by what the fallback drew.
    AdvancePen(port, text, offset, length, angle);
}

CFStringRef UTFToStringRef(const char* text)
{
    const PlatformUpcalls& up = gPlatformUpcalls;
    if (text == nullptr || up.changeTextEncoding == nullptr || up.disposeEncodedStr == nullptr) return nullptr;
    // The terminating zero goes with the text, so the string ends with U+0000.
    long count = 0;
    // The length includes the terminator, so "abc" converts four bytes.
    auto* units = reinterpret_cast<UniChar*>(
        up.changeTextEncoding(text, 0, long(std::strlen(text)) + 1, kCodeUTF8, kCodeUTF16Host, &count));
    if (units == nullptr) return nullptr;
    // Core Foundation copies the units, so the buffer can be disposed of at once. The caller owns
    // the string and must release it.
    CFStringRef string = CFStringCreateWithCharacters(kCFAllocatorDefault, units, count);
    up.disposeEncodedStr(units);
    return string;
}
