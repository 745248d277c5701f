// The Unicode text layout: style and layout objects, their attributes, the run they describe
// (laid out once and kept until the text, the style or the matching changes), its bounds and its
// drawing into the current port.
#include "toolbox/graphics/unicode_layout.h"

#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Serials of styles are drawn from one counter: a layout knows its run is current by the style's
// address and serial, and a style made where a disposed one stood must not pass for it.
uint32_t gStyleSerial = 0;

// What a run is laid out and coloured from. RunOf reads the font, size, face and matrix when it
// lays out; ATSUDrawText reads the colour at each draw.
struct OpaqueATSUStyle {
    // Zero stands for no font chosen, and RunOf then takes the application font.
    ATSUFontID font = 0;
    // 16.16 fixed point; zero or less makes RunOf use 12 pixels.
    Fixed size = 0;
    Style face = 0;  // bold, italic, underline, condense, extend bits
    RGBColor colour = {0, 0, 0};
    // Only elements 0 and 3 are used, as the ratio that stretches glyphs horizontally.
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    uint32_t serial = ++gStyleSerial;  // changes with every attribute set
};

// Holds the inputs next to the last run made from them. The setters change the inputs alone and
// never clear `valid`; RunOf finds out by comparison whether the run still fits.
struct OpaqueATSUTextLayout {
    Fixed rotation = 0;
    // Borrowed, not copied: the caller's buffer must stay alive while the layout is used, since
    // RunOf reads it again on each call.
    const UniChar* text = nullptr;
    UniCharArrayOffset offset = 0;
    UniCharCount length = 0;
    // Not owned: disposing the layout leaves the style alone, and the style must outlive its use
    // here.
    ATSUStyle style = nullptr;
    bool matching = false;
    // The run last laid out, and what it was laid out from.
    bool valid = false;
    // A copy of the laid-out text, so that an edit made in place in the caller's buffer is noticed
    // although the pointer stays the same.
    std::vector<UniChar> units;
    ATSUStyle runStyle = nullptr;
    uint32_t runSerial = 0;
    bool runMatching = false;
    ZRun run;
    std::string utf8;
};

namespace {
// Counts calls to ATSUSetAttributes and ATSUSetLayoutControls, failed ones included, not the
// attributes passed in them.
unsigned long gAttributeCalls = 0;

// Gives the QuickDraw face bit of an on/off attribute, and 0 for a tag that has none.
Style FaceBit(ATSUAttributeTag tag)
{
    switch (tag) {
        case kATSUQDBoldfaceTag: return 1;
        case kATSUQDItalicTag: return 2;
        case kATSUQDUnderlineTag: return 4;
        case kATSUQDCondensedTag: return 32;
        case kATSUQDExtendedTag: return 64;
        default: return 0;
    }
}

// The layout's run for [offset, offset + length) of its text; null with the error otherwise.
const ZRun* RunOf(ATSUTextLayout layout, UniCharArrayOffset offset, UniCharCount length, OSStatus* err)
{
    *err = noErr;
    if (layout == nullptr) {
        *err = kATSUInvalidTextLayoutErr;
        return nullptr;
    }
    if (layout->style == nullptr) {
        *err = kATSUInvalidStyleErr;
        return nullptr;
    }
    // Offsets count from the start of the text pointer, not from the layout's own offset. With a
    // layout offset of 10 and length of 5, the two special values give 10 to 15, and offset 12 to
    // the end gives 12 to 15. The sums are held in 64 bits so that they cannot wrap at 32.
    uint64_t start = offset == kATSUFromTextBeginning ? layout->offset : offset;
    uint64_t end = length == kATSUToTextEnd ? uint64_t(layout->offset) + layout->length : start + length;
    // The end can fall before the start when an offset beyond the range is paired with
    // kATSUToTextEnd: in a range of 10 to 15, offset 20 gives an end of 15.
    if (start < layout->offset || end > uint64_t(layout->offset) + layout->length || end < start ||
        (layout->text == nullptr && end > start)) {
        *err = kATSUInvalidTextRangeErr;
        return nullptr;
    }
    const UniChar* text = layout->text + start;
    size_t count = size_t(end - start);
    ATSUStyle style = layout->style;
    // Text is compared by content, so equal characters at another offset reuse the run. Only one
    // run is kept: asking for two different ranges in turn lays out each time. Rotation is left
    // out because it is applied to the finished run. An empty range skips memcmp, as its pointers
    // may be null.
    bool same = layout->valid && layout->runStyle == style && layout->runSerial == style->serial &&
                layout->runMatching == layout->matching && layout->units.size() == count &&
                (count == 0 || std::memcmp(layout->units.data(), text, count * sizeof(UniChar)) == 0);
    if (!same) {
        layout->units.assign(text, text + count);
        std::vector<uint32_t> characters;
        ZDecodeUTF16(text, count, &characters);
        ZRunStyle runStyle;
        FMFontFamily family = applicationFont;
        FMFontStyle instanceStyle = 0;
        if (style->font != 0 && FMGetFontFamilyInstanceFromFont(style->font, &family, &instanceStyle) != noErr) {
            // Both values are set again, so nothing the failed lookup left in them reaches the
            // run.
            family = applicationFont;
            instanceStyle = 0;
        }
        runStyle.family = family;
        // Bits 1 and 2, bold and italic, of the font's own instance are added to the style's, so a
        // bold instance stays bold with the bold attribute off.
        runStyle.face = Style(style->face | (instanceStyle & 3));
        double size = style->size / 65536.0;
        runStyle.size = size > 0 ? size : 12;
        float a = style->matrix[0], d = style->matrix[3];
        // Only the ratio counts: 0.8 over 1 gives 0.8, and 2 over 2 gives 1. A zero or negative
        // element leaves the glyphs unstretched, which also keeps the division from meeting zero.
        runStyle.hscale = a > 0 && d > 0 ? double(a) / d : 1.0;
        runStyle.fractional = true;
        runStyle.fallback = layout->matching;
        runStyle.unicode = true;
        ZLayout(runStyle, characters.data(), characters.size(), &layout->run);
        layout->utf8.clear();
        // Built from the decoded characters in text order, before joining or reordering, and kept
        // with the run for ATSUDrawText to pass on.
        for (uint32_t c : characters) ZAppendUTF8(c, &layout->utf8);
        layout->runStyle = style;
        layout->runSerial = style->serial;
        layout->runMatching = layout->matching;
        layout->valid = true;
    }
    // The pointer is into the layout: the next call for the same layout may overwrite the run, and
    // disposing the layout frees it.
    return &layout->run;
}

// The origin asked for: a coordinate, or the pen's.
double Origin(ATSUTextMeasurement value, short pen) { return value == kATSUUseGrafPortPenLoc ? pen : value / 65536.0; }

// Clamps before scaling so the result fits 32 bits: 1.5 gives 98304, and anything above 32767
// gives 2147418112.
Fixed ToFixed(double v) { return Fixed(std::lround(std::clamp(v, -32768.0, 32767.0) * 65536.0)); }
}  // namespace

// On memFullErr the caller's variable is left null.
OSStatus ATSUCreateStyle(ATSUStyle* style)
{
    if (style == nullptr) return paramErr;
    *style = new (std::nothrow) OpaqueATSUStyle;
    return *style != nullptr ? noErr : memFullErr;
}

// Layouts still pointing to the style are not told; each needs another style from ATSUSetRunStyle
// before it is measured or drawn again.
OSStatus ATSUDisposeStyle(ATSUStyle style)
{
    if (style == nullptr) return kATSUInvalidStyleErr;
    delete style;
    return noErr;
}

// Attributes are applied in order up to the first bad one; those before it stay set when an error
// is returned.
OSStatus ATSUSetAttributes(ATSUStyle style, ItemCount count, const ATSUAttributeTag tags[], const ByteCount sizes[],
                           const ATSUAttributeValuePtr values[])
{
    gAttributeCalls++;
    if (style == nullptr) return kATSUInvalidStyleErr;
    if (count > 0 && (tags == nullptr || sizes == nullptr || values == nullptr)) return paramErr;
    // Taken before the loop, so a call that fails halfway still makes the layouts of this style
    // lay out again.
    style->serial = ++gStyleSerial;
    for (ItemCount i = 0; i < count; i++) {
        const void* value = values[i];
        if (value == nullptr) return kATSUInvalidAttributeValueErr;
        ByteCount size = sizes[i];
        switch (tags[i]) {
            case kATSUFontTag:
                if (size != sizeof(ATSUFontID)) return kATSUInvalidAttributeSizeErr;
                std::memcpy(&style->font, value, sizeof style->font);
                break;
            case kATSUSizeTag:
                if (size != sizeof(Fixed)) return kATSUInvalidAttributeSizeErr;
                std::memcpy(&style->size, value, sizeof style->size);
                break;
            case kATSUQDBoldfaceTag:
            case kATSUQDItalicTag:
            case kATSUQDUnderlineTag:
            case kATSUQDCondensedTag:
            case kATSUQDExtendedTag: {
                if (size != 1) return kATSUInvalidAttributeSizeErr;
                Style bit = FaceBit(tags[i]);
                if (*static_cast<const uint8_t*>(value) != 0)
                    style->face = Style(style->face | bit);
                else
                    style->face = Style(style->face & ~bit);
                break;
            }
            case kATSUColorTag:
                if (size != sizeof(RGBColor)) return kATSUInvalidAttributeSizeErr;
                std::memcpy(&style->colour, value, sizeof style->colour);
                break;
            case kATSUFontMatrixTag:
                // The size tells the element type: six floats are copied as they are, six doubles
                // are narrowed one by one.
                if (size == 6 * sizeof(float)) {
                    std::memcpy(style->matrix, value, sizeof style->matrix);
                } else if (size == 6 * sizeof(double)) {
                    double m[6];
                    std::memcpy(m, value, sizeof m);
                    for (int k = 0; k < 6; k++) style->matrix[k] = float(m[k]);
                } else {
                    return kATSUInvalidAttributeSizeErr;
                }
                break;
            default: return kATSUInvalidAttributeTagErr;
        }
    }
    return noErr;
}

OSStatus ATSUCreateTextLayout(ATSUTextLayout* layout)
{
    if (layout == nullptr) return paramErr;
    *layout = new (std::nothrow) OpaqueATSUTextLayout;
    return *layout != nullptr ? noErr : memFullErr;
}

OSStatus ATSUDisposeTextLayout(ATSUTextLayout layout)
{
    if (layout == nullptr) return kATSUInvalidTextLayoutErr;
    delete layout;
    return noErr;
}

// Rotation is the one control accepted. It takes effect at the next measuring or drawing without a
// new layout of the run.
OSStatus ATSUSetLayoutControls(ATSUTextLayout layout, ItemCount count, const ATSUAttributeTag tags[],
                               const ByteCount sizes[], const ATSUAttributeValuePtr values[])
{
    gAttributeCalls++;
    if (layout == nullptr) return kATSUInvalidTextLayoutErr;
    if (count > 0 && (tags == nullptr || sizes == nullptr || values == nullptr)) return paramErr;
    for (ItemCount i = 0; i < count; i++) {
        if (tags[i] != kATSULineRotationTag) return kATSUInvalidAttributeTagErr;
        if (sizes[i] != sizeof(Fixed)) return kATSUInvalidAttributeSizeErr;
        if (values[i] == nullptr) return kATSUInvalidAttributeValueErr;
        std::memcpy(&layout->rotation, values[i], sizeof layout->rotation);
    }
    return noErr;
}

// The total length serves only to check the range and is not kept. The sum is made in 64 bits so a
// large offset and length cannot wrap past the check.
OSStatus ATSUSetTextPointerLocation(ATSUTextLayout layout, const UniChar* text, UniCharArrayOffset offset,
                                    UniCharCount length, UniCharCount textTotalLength)
{
    if (layout == nullptr) return kATSUInvalidTextLayoutErr;
    if (uint64_t(offset) + length > textTotalLength || (text == nullptr && textTotalLength > 0))
        return kATSUInvalidTextRangeErr;
    layout->text = text;
    layout->offset = offset;
    layout->length = length;
    return noErr;
}

// The range is ignored: one style covers the whole text, and a later call replaces it.
OSStatus ATSUSetRunStyle(ATSUTextLayout layout, ATSUStyle style, UniCharArrayOffset, UniCharCount)
{
    if (layout == nullptr) return kATSUInvalidTextLayoutErr;
    if (style == nullptr) return kATSUInvalidStyleErr;
    layout->style = style;
    return noErr;
}

OSStatus ATSUSetTransientFontMatching(ATSUTextLayout layout, Boolean on)
{
    if (layout == nullptr) return kATSUInvalidTextLayoutErr;
    layout->matching = on != 0;
    return noErr;
}

// Gives one box for the whole range, from the run's width and the family's ascent and descent
// rather than from the glyphs' outlines. The requested bounds type is ignored.
OSStatus ATSUGetGlyphBounds(ATSUTextLayout layout, ATSUTextMeasurement x, ATSUTextMeasurement y,
                            UniCharArrayOffset offset, UniCharCount length, ATSUGlyphBoundsType,
                            ItemCount maxTrapezoids, ATSTrapezoid trapezoids[], ItemCount* actual)
{
    if (actual != nullptr) *actual = 0;
    OSStatus err;
    const ZRun* run = RunOf(layout, offset, length, &err);
    if (run == nullptr) return err;
    // Comes after RunOf, so a bad layout, style or range is reported even when no trapezoid is
    // wanted; the count stays 0.
    if (maxTrapezoids == 0 || trapezoids == nullptr) return noErr;
    // Without a current port the pen counts as 0, 0.
    Point pen = {0, 0};
    if (CGrafPtr port = GetQDGlobalsThePort()) GetPortPenLocation(port, &pen);
    double ox = Origin(x, pen.h), oy = Origin(y, pen.v);
    double radians = (layout->rotation / 65536.0) * 3.14159265358979 / 180.0;
    double c = std::cos(radians), s = std::sin(radians);
    // Along the line and down from it, turned counter-clockwise on the screen.
    auto corner = [&](double along, double down) {
        // The vertical coordinate grows downwards, hence the minus sign: at 90 degrees a point 10
        // along the line lands at (ox, oy - 10), straight up the screen.
        return FixedPoint{ToFixed(ox + along * c + down * s), ToFixed(oy - along * s + down * c)};
    };
    ATSTrapezoid& t = trapezoids[0];
    t.upperLeft = corner(0, -run->ascent);
    t.upperRight = corner(run->width, -run->ascent);
    t.lowerRight = corner(run->width, run->descent);
    t.lowerLeft = corner(0, run->descent);
    if (actual != nullptr) *actual = 1;
    return noErr;
}

// Lays out through RunOf, so measuring a range and then drawing it unchanged costs one layout.
OSStatus ATSUDrawText(ATSUTextLayout layout, UniCharArrayOffset offset, UniCharCount length, ATSUTextMeasurement x,
                      ATSUTextMeasurement y)
{
    OSStatus err;
    const ZRun* run = RunOf(layout, offset, length, &err);
    if (run == nullptr) return err;
    CGrafPtr port = GetQDGlobalsThePort();
    // With no current port there is nothing to draw on, and that counts as success.
    if (port == nullptr) return noErr;
    Point pen;
    GetPortPenLocation(port, &pen);
    ZDrawParams draw;
    draw.x = Origin(x, pen.h);
    draw.y = Origin(y, pen.v);
    draw.angle = layout->rotation / 65536.0;
    // RunOf has already refused a null style, so the pointer can be followed here.
    draw.fore = layout->style->colour;
    GetPortBackColor(port, &draw.back);
    draw.mode = srcOr;
    // The run and the UTF-8 text both come from the RunOf call above; another one for this layout
    // in between could replace them.
    ZDrawRun(port, *run, draw, layout->utf8);
    return noErr;
}

unsigned long ToolboxATSUAttributeCalls() { return gAttributeCalls; }
