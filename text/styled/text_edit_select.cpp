// Offsets and points of a record's text (hit-testing and caret positions), the region of a
// selection, its inversion, outline or blended paint, and the moving of the selection.
#include "text/styled/text_edit.h"

#include "platform/graphics/clipping.h"
#include "text/charsets/unicode.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Converts between text offsets and pixel positions, and uses this to show and change the
// selection. ExtendedTEGetPoint returns the bottom of an offset's line, and
// CalculeRegionDeSelection builds up to three rectangles from two such points. The painting and
// repainting routines work on that region, which their caller must dispose of. ExtendedFixeSelect
// stores new offsets, repaints the old and new areas together and refreshes the caret's
// coordinates. Measuring depends on the current port, so the routines that switch it put the
// previous one back.
int32_t Width(ExtendedTEHandle te, int32_t line, int32_t a, int32_t end)
{
    return ExtendedTailleTexte(te, line, a, end - a, 1);
}

// Steps back by a whole character in UTF-8 text and by one byte otherwise, stopping at 0.
int32_t Prev(ExtendedTE* t, int32_t offset)
{
    if (offset <= 0) return 0;
    if (t->encoding == kEncodingUTF8) return int32_t(UTFPrevChar(*t->hText, offset, t->teLength));
    return offset - 1;
}

// The counterpart of Prev, stopping at teLength, so loops built on it cannot run past the text.
int32_t Next(ExtendedTE* t, int32_t offset)
{
    if (offset >= t->teLength) return t->teLength;
    if (t->encoding == kEncodingUTF8) return int32_t(UTFNextChar(*t->hText, offset, t->teLength));
    return offset + 1;
}

// CR and LF each end a paragraph, alone or paired.
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

int32_t LineHeightOf(ExtendedTEHandle te, int32_t line) { return ExtendedTEGetHeight(line, line, te); }

// Empty rectangles are ignored, so callers may pass strips that turn out to have no height. The
// arguments come left first, while Rect stores top first. If no region can be made, the strip is
// simply left out.
void AddRect(RgnHandle region, short left, short top, short right, short bottom)
{
    Rect r = {top, left, bottom, right};
    if (EmptyRect(&r)) return;
    RgnHandle piece = NewRgn();
    if (piece == nullptr) return;
    RectRgn(piece, &r);
    UnionRgn(region, piece, region);
    DisposeRgn(piece);
}

}  // namespace

// Finds the line by adding up heights, narrows the place in it by halving, then compares candidate
// offsets by their distance from the point. A point above the text gives 0.
int32_t ExtendedTEGetOffset(Point point, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (t->teLength == 0 || t->nLines == 0) return 0;
    int32_t dy = point.v - t->destRect.top;
    if (dy < 0) return 0;
    int32_t total = 0, i = 0;
    while (total < dy && i <= t->nLines) {
        total += LineHeightOf(te, i);
        i++;
    }
    if (total < dy) return LineStarts(te)[t->nLines];
    int32_t line = std::max<int32_t>(i - 1, 0);
    if (line >= t->nLines) return t->teLength;
    int32_t x = std::max<int32_t>(point.h - t->destRect.left - ExtendedJustOffset(te, line), 0);
    int32_t a = LineStarts(te)[line], b = LineStarts(te)[line + 1];
    int32_t lo = a, hi = b, mid = a;
    // The bounds move by half and not by mid: after snapping to a character start, mid can equal
    // lo, and the loop would then never end.
    while (hi - lo > 1) {
        int32_t half = (lo + hi) / 2;
        mid = half;
        // Asking for the character before half + 1 gives a start at or before half, so no width is
        // measured from the middle of a character.
        if (t->encoding == kEncodingUTF8) mid = int32_t(UTFPrevChar(*t->hText, half + 1, t->teLength));
        if (x < Width(te, line, a, mid)) hi = half;
        else lo = half;
    }
    // The last probe can lie on either side of x, so the search walks on from it in the direction
    // needed. Example: with characters 10 wide, x at 17 and mid at 1, p moves to 2; its distance
    // of 3 beats 7, so 2 is chosen. On a tie mid is kept.
    int32_t w0 = Width(te, line, a, mid);
    int32_t p = mid;
    int32_t found;
    if (x < w0) {
        while (p > a && x < Width(te, line, a, p)) p = Prev(t, p);
        found = std::abs(x - Width(te, line, a, p)) < std::abs(x - w0) ? p : mid;
    } else if (mid < b) {
        while (p < b && Width(te, line, a, p) < x) p = std::min(Next(t, p), b);
        found = std::abs(x - Width(te, line, a, p)) < std::abs(x - w0) ? p : mid;
    } else {
        found = b;
    }
    // The paragraph mark measures nothing, so a click right of a paragraph's end can land on or
    // inside it; the offset is the one before the mark, where typing continues the paragraph
    // rather than splitting a CR LF pair.
    int32_t shown = b;
    while (shown > a && IsLineEnd((*t->hText)[shown - 1])) shown--;
    return shown < b ? std::min(found, shown) : found;
}

// The result is the left edge of the character at the offset and the bottom of its line, not the
// top. The value v already includes that line's own height.
void ExtendedTEGetPoint(int32_t offset, ExtendedTEHandle te, BigPt* out)
{
    ExtendedTE* t = *te;
    if (t->nLines == 0 && offset > 5000) {
        out->h = 32000;
        out->v = LineHeightOf(te, 0);
        return;
    }
    CGrafPtr saved = GetQDGlobalsThePort();
    if (t->port != nullptr) SetPort(t->port);
    // Measuring can change the port's font settings, so they are saved here and put back at the
    // end.
    TextStateRec state;
    ExtendedGetTextState(&state);
    offset = std::clamp<int32_t>(offset, 0, t->teLength);
    const char* text = *t->hText;
    int32_t W = t->destRect.right - t->destRect.left;
    int32_t h = 0, v = 0;
    if (t->nLines == 0) {
        v = LineHeightOf(te, 0);
    } else if (t->styles == nullptr) {
        if (t->teLength == 0) offset = 0;
        int32_t line = 0;
        if (offset != 0) {
            while (line < t->nLines - 1 && LineStarts(te)[line + 1] < offset) line++;
            if (line < t->nLines && offset == LineStarts(te)[line + 1] && IsLineEnd(text[offset - 1])) line++;
        }
        v = (line + 1) * t->lineHeight;
        TextFont(t->txFont);
        TextSize(t->txSize);
        TextFace(t->txFace);
        // After a final paragraph mark, line can equal nLines, the empty line below the text; the
        // index is held to the last entry of the table.
        int32_t start = LineStarts(te)[std::min(line, t->nLines)];
        if (offset != start && t->textWidth != nullptr) {
            int32_t end = offset;
            while (end > start && IsLineEnd(text[end - 1])) end--;
            h = t->textWidth(te, line, text, start, end - start);
        }
        int32_t indent = 0;
        Extended_calc_param_ligne(te, line, nullptr, &indent);
        h = std::min(h + indent, W);
    } else {
        int32_t line = 0;
        if (offset != 0) {
            while (line < t->nLines - 1 && LineStarts(te)[line + 1] < offset) {
                v += LineHeightOf(te, line);
                line++;
            }
            // Unlike the case without styles, a plain wrap also moves to the next line here. Only
            // the end of a text without a closing mark stays on its line.
            if ((IsLineEnd(text[offset - 1]) || offset != t->teLength) &&
                (line >= t->nLines || LineStarts(te)[line + 1] == offset)) {
                v += LineHeightOf(te, line);
                if (line < t->nLines) line++;
            }
        }
        v += LineHeightOf(te, line);
        int32_t start = LineStarts(te)[std::min(line, t->nLines)];
        h = ExtendedJustOffset(te, line) + ExtendedTailleTexte(te, line, start, offset - start, 1);
        // Keeps the position from going beyond the right edge of destRect, for instance after
        // spaces that hang over.
        h = std::min(h, W);
    }
    out->h = h + t->destRect.left;
    out->v = v + t->destRect.top;
    ExtendedSetTextState(&state);
    SetPort(saved);
}

// Accepts the offsets in either order. Equal offsets give an empty region, and null means that the
// region could not be allocated. The caller disposes of the result.
RgnHandle CalculeRegionDeSelection(int32_t a, int32_t b, ExtendedTEHandle te)
{
    RgnHandle region = NewRgn();
    if (region == nullptr) return nullptr;
    if (a > b) std::swap(a, b);
    if (a == b) return region;
    ExtendedTE* t = *te;
    BigPt p1, p2;
    ExtendedTEGetPoint(a, te, &p1);
    ExtendedTEGetPoint(b, te, &p2);
    // The limit leaves room to subtract a line height before the values are cut down to short.
    p1.v = std::clamp<int32_t>(p1.v, -30000, 30000);
    p2.v = std::clamp<int32_t>(p2.v, -30000, 30000);
    const Rect view = (*te)->viewRect;
    // A selection that reaches the end of the text is shown up to the right edge of the view.
    if (b == t->teLength) p2.h = view.right;
    int32_t h1 = t->styles != nullptr ? LineHeightOf(te, ExtendedNumLigne(a, te)) : t->lineHeight;
    int32_t x1 = std::max<int32_t>(p1.h, view.left);
    int32_t x2 = std::min<int32_t>(p2.h, view.right);
    int32_t y1 = p1.v;
    // The point is the bottom of the first line, so here that line lies above the view and the
    // region starts at the view's top edge.
    if (p1.v < view.top) {
        y1 = view.top;
    } else {
        if (p1.v == p2.v) {
            AddRect(region, short(x1), short(y1 - h1), short(x2), short(y1));
            return region;
        }
        AddRect(region, short(x1), short(y1 - h1), view.right, short(y1));
    }
    int32_t h2 = t->styles != nullptr ? LineHeightOf(te, ExtendedNumLigne(b, te)) : t->lineHeight;
    if (p2.v - h2 > view.bottom) {
        AddRect(region, view.left, short(y1), view.right, view.bottom);
    } else {
        AddRect(region, view.left, short(y1), view.right, short(p2.v - h2));
        AddRect(region, view.left, short(p2.v - h2), short(std::clamp<int32_t>(p2.h, -32767, 32767)), short(p2.v));
    }
    return region;
}

void ExtendedRetraceAireSelectTexte(ExtendedTEHandle te)
{
    RgnHandle region = CalculeRegionDeSelection((*te)->selStart, (*te)->selEnd, te);
    if (region == nullptr) return;
    ExtendedRetraceRegion(te, region);
    DisposeRgn(region);
}

// A nonzero outline marks the selection of an inactive record, with a frame or, when blending,
// with a fixed grey.
void ExtendedInvertText(int32_t a, int32_t b, uint8_t outline, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (a == b || t->suspended) return;
    CGrafPtr saved = GetQDGlobalsThePort();
    SetPort(t->port);
    RgnHandle savedClip = AddRectAuClip(&t->viewRect);
    RGBColor back;
    GetBackColor(&back);
    RgnHandle region = CalculeRegionDeSelection(a, b, te);
    if (region != nullptr) {
        if (!t->blendSelection) {
            if (outline == 0) {
                RGBBackColor(&t->backColor);
                // With the top bit of the highlight mode clear, QuickDraw's InvertRgn exchanges
                // the background colour and the highlight colour. The background must therefore be
                // the record's own at that moment.
                uint8_t mode = LMGetHiliteMode();
                LMSetHiliteMode(uint8_t(mode & 0x7F));
                InvertRgn(region);
                LMSetHiliteMode(mode);
                RGBBackColor(&back);
            } else {
                // Exclusive or makes the frame its own undo: drawing it a second time removes it.
                PenMode(patXor);
                FrameRgn(region);
                PenMode(0);
            }
        } else {
            RGBColor c = outline == 0 ? t->blendColor : RGBColor{0x9C40, 0x9C40, 0x9C40};
            // Each weight is the complement of its channel, so 0x9C40 gets 0x63BF. A dark channel
            // acts strongly on what lies beneath, and a full one leaves it unchanged.
            RGBColor weight = {uint16_t(0xFFFF - c.red), uint16_t(0xFFFF - c.green), uint16_t(0xFFFF - c.blue)};
            OpColor(&weight);
            RGBForeColor(&c);
            PenMode(blend);
            Pattern black;
            PenPat(GetQDGlobalsBlack(&black));
            PaintRgn(region);
            ForeColor(blackColor);
            PenMode(patCopy);
        }
        DisposeRgn(region);
    }
    RestaureClip(savedClip);
    RGBBackColor(&back);
    SetPort(saved);
}

// An active record shows a filled range or the caret, an inactive one only the outline of a range.
void Extended_affiche_select(ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (!t->active) {
        if (t->selStart != t->selEnd) ExtendedInvertText(t->selStart, t->selEnd, 1, te);
        return;
    }
    if (t->selStart != t->selEnd) {
        ExtendedInvertText(t->selStart, t->selEnd, 0, te);
        return;
    }
    if (t->caretShown == 0) return;
    // Both caret fields are zeroed just for the ExtendedTEIdle call and then put back, so the
    // blink timing goes on as before.
    uint32_t due = t->nextBlink;
    int16_t shown = t->caretShown;
    t->nextBlink = 0;
    t->caretShown = 0;
    ExtendedTEIdle(te);
    t->nextBlink = due;
    t->caretShown = shown;
}

void ExtendedFixeSelect(int32_t a, int32_t b, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    // The request is kept as given, before sorting and limiting, because ExtendedTEScroll passes
    // it in again.
    t->reqStart = a;
    t->reqEnd = b;
    // Example: a request of 9 and 4 in a text of length 7 gives the selection 4 to 7.
    int32_t newStart = std::clamp<int32_t>(std::min(a, b), 0, t->teLength);
    int32_t newEnd = std::clamp<int32_t>(std::max(a, b), 0, t->teLength);
    int32_t oldStart = std::min(t->selStart, t->selEnd), oldEnd = std::max(t->selStart, t->selEnd);
    if (newStart != oldStart || newEnd != oldEnd) {
        if (oldStart == oldEnd) ExtendedAfficheCurseur(te, 0);
        CGrafPtr saved = GetQDGlobalsThePort();
        SetPort(t->port);
        RgnHandle oldRegion = CalculeRegionDeSelection(oldStart, oldEnd, te);
        t->selStart = newStart;
        t->selEnd = newEnd;
        RgnHandle newRegion = CalculeRegionDeSelection(newStart, newEnd, te);
        // If either region could not be made there is no repaint, but the new selection still
        // stands.
        if (oldRegion != nullptr && newRegion != nullptr) {
            // One repaint covers both areas, and it runs after the new offsets are stored. When
            // the selection shrinks to a caret only the old area is left to repaint.
            if (!EmptyRgn(newRegion)) UnionRgn(oldRegion, newRegion, newRegion);
            else CopyRgn(oldRegion, newRegion);
            if (!EmptyRgn(newRegion)) ExtendedRetraceRegion(te, newRegion);
        }
        if (oldRegion != nullptr) DisposeRgn(oldRegion);
        if (newRegion != nullptr) DisposeRgn(newRegion);
        SetPort(saved);
        if (newStart == newEnd && t->styles != nullptr) {
            TextStyle style = {t->txFont, t->txFace, t->txSize, t->txColor};
            // A caret takes the style of the character before it: at offset 5 the run of offset 4
            // counts, at offset 0 that of offset 0. The record's own font fields serve when no
            // style entry is found.
            int32_t r = Extended_NumRun(std::max<int32_t>(newStart - 1, 0), t->styles);
            const STElement* e = r >= 0 ? ExtendedStyleEntry(t->styles, StyleRuns(t->styles)[r].style) : nullptr;
            if (e != nullptr) ExtendedTEStyleToTextStyle(e, &style);
            ExtendedTESetStyle(15, &style, 0, te);
        }
    }
    // Done even when the selection did not change, since destRect may have moved in the meantime.
    if (t->selStart == t->selEnd) {
        BigPt p;
        ExtendedTEGetPoint(t->selStart, te, &p);
        t->caretH = p.h;
        t->caretV = p.v;
    }
}
