// Drawing primitives: text boxes (plain ones broken into lines here, styled ones through the
// text engine's records), text looks, erases, the work port's life, the relief frame and the rest
// glyphs of durations.
#include "platform/graphics/drawing_primitives.h"

#include "platform/graphics/erasing.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/patterns.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <vector>

// Draws and measures text, and paints small interface shapes, in the current port. Plain text is
// broken into lines and drawn here; styled text is given to a temporary record of the engine
// behind this table, which is set up, laid out, drawn or measured, then disposed of. For widths
// the record's drawing step is replaced by VectStdCalculeTexteSize, which moves the pen instead of
// drawing and keeps the furthest position in GMaxX. That global is shared by all measurements, so
// it is reset before each pass and read right after it.
TextBoxUpcalls gTextBoxUpcalls = {};
MusicTextUpcalls gMusicTextUpcalls = {};
int16_t GMaxX = 0;

namespace {

// The entries tested here are the ones later called without a test of their own. The others are
// optional and are checked for null at each call.
bool EngineReady()
{
    const TextBoxUpcalls& u = gTextBoxUpcalls;
    return u.stylNew != nullptr && u.dispose != nullptr && u.loadText != nullptr && u.calText != nullptr &&
           u.doText != nullptr && u.textHeight != nullptr && u.textLength != nullptr;
}

// The count handed to TextWidth is a short, so long text is measured in pieces: 70000 bytes go as
// 32000, 32000 and 6000.
int32_t Width8(const char* text, int32_t start, int32_t count)
{
    int32_t width = 0;
    for (int32_t done = 0; done < count;) {
        short piece = short(std::min<int32_t>(count - done, 32000));
        width += TextWidth(text + start + done, 0, piece);
        done += piece;
    }
    return width;
}

// A line as an offset into the text. The length also covers the carriage return and the spaces
// swallowed at the break, so the lines together cover the text without gaps.
struct PlainLine {
    int32_t start;
    int32_t length;
};

// Breaks plain 8-bit text at its carriage returns and, within each paragraph, after the last
// space that fits the width; a word wider than the box is cut between characters.
std::vector<PlainLine> BreakPlainText(const char* text, int32_t length, int32_t width)
{
    std::vector<PlainLine> lines;
    int32_t s = 0;
    while (s < length) {
        int32_t p = s;
        while (p < length && text[p] != '\r') p++;
        // The return belongs to the paragraph it ends, so a return alone still makes a line and
        // takes up height.
        int32_t paragraphEnd = p < length ? p + 1 : length;
        int32_t lineStart = s;
        while (lineStart < paragraphEnd) {
            int32_t visibleEnd = paragraphEnd;
            // The return is left out of the measured width but stays in the stored length.
            if (visibleEnd > lineStart && text[visibleEnd - 1] == '\r') visibleEnd--;
            if (Width8(text, lineStart, visibleEnd - lineStart) <= width) {
                lines.push_back({lineStart, paragraphEnd - lineStart});
                break;
            }
            // The bytes that fit, then the last space among them (a space may hang past the edge).
            int32_t fit = lineStart;
            while (fit < visibleEnd && Width8(text, lineStart, fit + 1 - lineStart) <= width) fit++;
            int32_t cut = -1;
            // `fit` is the first byte that does not fit, so a space exactly there still ends the
            // line. With "abc def" and room for five bytes, fit is 5, the space is found at 3 and
            // the cut is 4: the next line starts at "def".
            for (int32_t i = std::min(fit, visibleEnd - 1); i >= lineStart; i--) {
                if (text[i] == ' ') {
                    cut = i + 1;
                    break;
                }
            }
            // No space was found, so the word itself is cut. At least one byte is taken even when
            // the box is narrower than a character; otherwise the loop would not advance.
            if (cut <= lineStart) cut = std::max(fit, lineStart + 1);
            while (cut < visibleEnd && text[cut] == ' ') cut++;
            lines.push_back({lineStart, cut - lineStart});
            lineStart = cut;
        }
        s = paragraphEnd;
    }
    return lines;
}

}  // namespace

void TextBoxSansFond(const char* text, int32_t length, const Rect* box, short just, short extraLeading)
{
    // `just` is -1 for right, 0 for left and anything else for centred. The box gives the top and
    // the two sides; its bottom is not consulted, so long text runs on below it.
    if (text == nullptr || box == nullptr || length <= 0) return;
    std::vector<PlainLine> lines = BreakPlainText(text, length, box->right - box->left);
    if (lines.empty()) return;
    FontInfo info = {0, 0, 0, 0};
    GetFontInfo(&info);
    int32_t lineHeight = info.ascent + info.descent + info.leading;
    int32_t y = box->top + info.ascent;
    for (const PlainLine& line : lines) {
        int32_t start = line.start, count = line.length;
        if (count > 0 && text[start + count - 1] == '\r') count--;
        int32_t x = box->left;
        if (just == -1) {
            x = box->right - Width8(text, start, count);
        } else if (just != 0) {
            // Leading spaces would push a centred line to the right, so they are neither measured
            // nor drawn.
            while (count > 0 && text[start] == ' ') {
                start++;
                count--;
            }
            x = (box->left + box->right - Width8(text, start, count)) / 2;
        }
        // `y` adds up in 32 bits and is held here, so that a very long text does not wrap round
        // and reappear at the top.
        MoveTo(short(x), short(std::clamp<int32_t>(y, -32767, 32767)));
        // DrawText leaves the pen after what it drew, so the pieces join up with no further move.
        for (int32_t done = 0; done < count;) {
            short piece = short(std::min<int32_t>(count - done, 32000));
            DrawText(text + start + done, 0, piece);
            done += piece;
        }
        y += extraLeading + lineHeight;
    }
}

void TextBoxStyleZoom(const char* data, int32_t length, const Rect* box, short just, const TextStyle* style,
                      short rotation, short eraseBackground, short noWrap)
{
    // Without a complete engine table or a box nothing is drawn. The record lives for this call
    // alone and is disposed of at the end.
    if (!EngineReady() || box == nullptr) return;
    const TextBoxUpcalls& u = gTextBoxUpcalls;
    ExtendedTE* te = u.stylNew(box, box);
    if (te == nullptr) return;
    if (u.setRotation != nullptr) u.setRotation(te, rotation);
    u.loadText(te, data, length, style);
    if (u.setJust != nullptr) u.setJust(just, te);
    // The engine's switch has the opposite sense: noWrap 0 turns wrapping on.
    if (u.setWrap != nullptr) u.setWrap(noWrap == 0 ? 1 : 0, te);
    if (u.setNoClip != nullptr) u.setNoClip(1, te);
    // Justification and wrapping are set before this layout step, which works from them.
    u.calText(te);
    if (u.activate != nullptr) u.activate(te);
    if (u.setEraseBackground != nullptr) u.setEraseBackground(eraseBackground, te);
    // The end is asked of the record, because `length` counts the bytes of the loaded data, which
    // may be a styled string.
    u.doText(te, 0, u.textLength(te), 0);
    u.dispose(te);
}

void TextBoxStyle(const char* data, int32_t length, const Rect* box, short just, const TextStyle* style, short rotation,
                  short eraseBackground, short noWrap)
{
    // Draws with the destination resolution set to 72, then puts the caller's value back. It is a
    // global setting, so later drawing would otherwise change as well.
    short saved = GetDpiDest();
    SetDpiDest(72);
    TextBoxStyleZoom(data, length, box, just, style, rotation, eraseBackground, noWrap);
    SetDpiDest(saved);
}

int32_t TextBoxStyleHeightWrap(const char* data, int32_t length, short width, const TextStyle* style, short unicode)
{
    if (!EngineReady()) return 0;
    const TextBoxUpcalls& u = gTextBoxUpcalls;
    short saved = GetDpiDest();
    // In QuickDraw's order of top, left, bottom, right: the width limits the lines, while the
    // bottom is as low as a short allows so that it does not limit the height.
    Rect box = {0, 0, 32767, width};
    int32_t height = 0;
    ExtendedTE* te = u.stylNew(&box, &box);
    if (te != nullptr) {
        if (u.setUnicodeMode != nullptr) u.setUnicodeMode(te, unicode);
        if (u.setWrap != nullptr) u.setWrap(1, te);
        SetDpiDest(72);
        u.loadText(te, data, length, style);
        if (u.setNoClip != nullptr) u.setNoClip(1, te);
        u.calText(te);
        if (u.setEraseBackground != nullptr) u.setEraseBackground(0, te);
        height = u.textHeight(te);
        u.dispose(te);
    }
    // Reached whether or not a record was made, so the resolution is restored in both cases; the
    // height is then still 0.
    SetDpiDest(saved);
    return height;
}

namespace {

// Runs a record made over `box` through the measuring pass in the work port; `wrap` as given.
template <typename After>
void MeasureInWorkPort(const char* data, int32_t length, const TextStyle* style, Rect box, short wrap, short unicode,
                       After after)
{
    // When the engine is not ready or makes no record, `after` is not run and the caller's outputs
    // keep their old values.
    if (!EngineReady()) return;
    const TextBoxUpcalls& u = gTextBoxUpcalls;
    // Measuring moves the pen and changes the text look, so it is done in the work port and the
    // caller's port is selected again at the end.
    CGrafPtr previous = SetPortTemporaire();
    ExtendedTE* te = u.stylNew(&box, &box);
    if (te != nullptr) {
        if (u.setUnicodeMode != nullptr) u.setUnicodeMode(te, unicode);
        if (u.setWrap != nullptr) u.setWrap(wrap, te);
        u.loadText(te, data, length, style);
        if (u.setNoClip != nullptr) u.setNoClip(1, te);
        u.calText(te);
        if (u.setEraseBackground != nullptr) u.setEraseBackground(0, te);
        // Must come before the record is disposed of and while the work port is still current,
        // since the width pass uses both.
        after(te);
        u.dispose(te);
    }
    if (previous != nullptr) QorbSetPortOffscreen(previous);
    else SetPort(nullptr);
}

// Runs the record's drawing with the measuring routine in place of real drawing. `startX` is the
// left edge of the record's box, so text that never moves the pen beyond it leaves GMaxX at that
// edge.
void MeasuringPass(ExtendedTE* te, int16_t startX)
{
    const TextBoxUpcalls& u = gTextBoxUpcalls;
    if (u.setMeasuringDraw != nullptr) u.setMeasuringDraw(te);
    GMaxX = startX;
    u.doText(te, 0, u.textLength(te), 0);
}

}  // namespace

void TextBoxStyleSize(const char* data, int32_t length, const TextStyle* style, int32_t* outWidth, int32_t* outHeight,
                      short unicode)
{
    // The largest box, with wrapping off, so that lines end where the text itself ends them.
    Rect box = {0, 0, 32767, 32767};
    MeasureInWorkPort(data, length, style, box, 0, unicode, [&](ExtendedTE* te) {
        if (outHeight != nullptr) *outHeight = gTextBoxUpcalls.textHeight(te);
        if (outWidth != nullptr) {
            // The height needs just the layout, so this extra pass is made when a width is wanted.
            // A furthest pen position of 99 gives a width of 100.
            MeasuringPass(te, 0);
            *outWidth = GMaxX + 1;
        }
    });
}

void TextBoxStyleArea(const char* data, int32_t length, const TextStyle* style, Rect* area, short unicode)
{
    if (area == nullptr) return;
    // The area goes in with its left, top and right, which set the wrapping width, and comes back
    // with right and bottom fitted to the text. The record works on a copy, so changing the area
    // inside the callback does not disturb it.
    MeasureInWorkPort(data, length, style, *area, 1, unicode, [&](ExtendedTE* te) {
        // A top of 20 and a text height of 36 give a bottom of 56.
        area->bottom = short(std::clamp<int32_t>(area->top + gTextBoxUpcalls.textHeight(te), -32767, 32767));
        MeasuringPass(te, area->left);
        area->right = short(GMaxX + 1);
    });
}

short VectStdCalculeTexteSize(ExtendedTE* te, int32_t, const char* text, int32_t length)
{
    // Called once for each run of text the record would have drawn. It advances the pen by the
    // width of the run, so successive runs on a line add up, and returns 1 also when there is
    // nothing to measure.
    if (text == nullptr || length <= 0) return 1;
    const TextBoxUpcalls& u = gTextBoxUpcalls;
    int32_t encoding = u.encoding != nullptr ? u.encoding(te) : 2;
    CGrafPtr port = u.port != nullptr ? u.port(te) : GetQDGlobalsThePort();
    // Encoding 4 is measured as UTF-8 text, anything else byte by byte. Without an encoding entry
    // the value is 2, hence bytes.
    int32_t width = encoding == 4 ? UTFTextWidth(port, text, 0, length) : Width8(text, 0, length);
    // Held so that a huge width does not turn negative in the conversion to short.
    Move(short(std::min<int32_t>(width, 32767)), 0);
    Point pen;
    GetPen(&pen);
    if (pen.h > GMaxX) GMaxX = pen.h;
    return 1;
}

void TextLook(short font, short size, short face)
{
    // The notation layer, when present, sets font and size together; the face goes to QuickDraw
    // either way.
    if (gMusicTextUpcalls.setTextFontSize != nullptr) {
        gMusicTextUpcalls.setTextFontSize(font, size);
    } else {
        TextFont(font);
        TextSize(size);
    }
    TextFace(face);
}

void SetTextStyle(const TextStyle* style)
{
    if (style == nullptr) return;
    TextLook(style->tsFont, style->tsSize, style->tsFace);
    RGBForeColor(&style->tsColor);
}

void TextAntiAlias(short) {}

void EraseWhiteRect(const Rect* rect)
{
    RGBColor white = {65535, 65535, 65535};
    CarboniseEraseColorRect(rect, &white);
}

void EraseRGBRect(const Rect* rect, uint16_t red, uint16_t green, uint16_t blue)
{
    RGBColor colour = {red, green, blue};
    CarboniseEraseColorRect(rect, &colour);
}

void PaintWhiteBicRect(const Rect* rect)
{
    if (rect == nullptr) return;
    // Both colours and the pen state are saved, because the pattern, the mode and the colour are
    // changed below.
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    PenState pen;
    GetPenState(&pen);
    CarboniseSetPatGray();
    // In OR mode only the set pixels of the pattern take the foreground white; the others keep
    // what was there.
    PenMode(patOr);
    ForeColor(whiteColor);
    PaintRect(rect);
    SetPenState(&pen);
    RGBForeColor(&fore);
    RGBBackColor(&back);
}

void InitPortTemporaire()
{
    // Selects the work port once and goes straight back, so that it is ready before the first
    // measurement. A second call finds the port and does nothing.
    if (portTravail != nullptr) return;
    CGrafPtr previous = SetPortTemporaire();
    if (previous != nullptr) QorbSetPortOffscreen(previous);
    else SetPort(nullptr);
}

void ClosePortTemporaire()
{
    if (portTravail == nullptr) return;
    // Deselected first, so that the current port is not left pointing at a disposed one.
    if (GetQDGlobalsThePort() == portTravail) SetPort(nullptr);
    CarboniseDisposePort(portTravail);
    // Cleared so that InitPortTemporaire can set the port up again.
    portTravail = nullptr;
}

void TraceCadreRelief(const Rect* rect, short fill)
{
    if (rect == nullptr) return;
    RGBColor back;
    GetBackColor(&back);
    Pattern white;
    BackPat(GetQDGlobalsWhite(&white));
    PenSize(1, 1);
    // The frame is two nested one-pixel rings, each drawn as an upper-left and a lower-right
    // stroke. All moves after the first are relative, so each stroke starts where the last one
    // ended and their order cannot change.
    short w = short(rect->right - rect->left), h = short(rect->bottom - rect->top);
    if (fill) {
        SetBackColor(247);
        Rect inside = *rect;
        // The two rings take the outer two pixels on each side; just the inside is filled.
        InsetRect(&inside, 2, 2);
        EraseRect(&inside);
    }
    MoveTo(rect->left, short(rect->bottom - 1));
    SetForeColor(255);
    // For a 10 by 10 rectangle at 0,0 the pen goes from (0,9) to (0,0) to (9,0), then from (9,1)
    // to (9,9) to (1,9). The inner ring follows from (1,8) to (1,1) to (8,1), then from (8,2) to
    // (8,8) to (2,8).
    Line(0, short(-(h - 1)));
    Line(short(w - 1), 0);
    SetForeColor(251);
    Move(0, 1);
    Line(0, short(h - 2));
    Line(short(-(w - 2)), 0);
    SetForeColor(246);
    Move(0, -1);
    Line(0, short(-(h - 3)));
    Line(short(w - 3), 0);
    SetForeColor(249);
    Move(0, 1);
    Line(0, short(h - 4));
    Line(short(-(w - 4)), 0);
    // The foreground is left black, the pen 1 by 1 and the background pattern white; the
    // background colour is the one setting given back.
    ForeColor(blackColor);
    RGBBackColor(&back);
}

short CaractereSilence(int32_t duration)
{
    // Rounds down to a multiple of 2520, then accepts only that unit and its doublings. 5100
    // becomes 5040 and gives 168, while 7560 stays 7560, matches no case and gives 0.
    switch (duration / 2520 * 2520) {
    case 2520: return 244;
    case 5040: return 168;
    case 10080: return 197;
    case 20160: return 228;
    case 40320: return 206;
    case 80640: return 238;
    case 161280: return 183;
    case 322560: return 208;
    default: return 0;
    }
}

void TraceSilence(short x, short y, int32_t duration)
{
    // The glyph is drawn in whatever font and size the caller has set, with its baseline two
    // zoomed points below `y`.
    MoveTo(x, short(y + Zoom(2)));
    short character = CaractereSilence(duration);
    if (character != 0) {
        if (gMusicTextUpcalls.drawCharMusical != nullptr) gMusicTextUpcalls.drawCharMusical(character);
        else DrawChar(character);
    }
    // The text look is changed even when no glyph was drawn: size 0, which is QuickDraw's default
    // size, and the standard font. A caller drawing several rests must set its music font again
    // for each.
    TextSize(0);
    TextFont(GetStdFont(0));
}
