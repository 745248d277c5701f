// The commands a record takes once it holds text: setting the selection and scrolling it into
// view, tracking a drag, deleting the selection, appending text, redrawing a range or an update
// area, activation, and the blinking XOR caret.
#include "text/styled/text_edit.h"

#include "platform/graphics/clipping.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// The one text-state snapshot of Extended_affiche_texte: the port's attributes and colours.
struct DrawState {
    // Holds no colours, which is why the two below are saved beside it.
    TextStateRec text;
    RGBColor fore;
    RGBColor back;
};

}  // namespace

uint32_t ExtendedTickCount()
{
    using namespace std::chrono;
    // Multiplies before dividing to keep the fraction of a second: 500 ms gives 30 ticks, where
    // dividing first would give 0.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 60 / 1000);
}

// In ticks, so the caret changes about every 533 ms.
uint32_t ExtendedCaretTime() { return 32; }

// Stores the ends clamped and ordered, in the requested pair as well, so the direction of the
// request is lost: with 10 bytes of text, 12 and 4 become 4 and 10.
void ExtendedTESetStartEnd(ExtendedTEHandle te, int32_t a, int32_t b)
{
    ExtendedTE* t = *te;
    a = std::clamp<int32_t>(a, 0, t->teLength);
    b = std::clamp<int32_t>(b, 0, t->teLength);
    if (a > b) std::swap(a, b);
    t->reqStart = t->selStart = a;
    t->reqEnd = t->selEnd = b;
}

// Brings the selection back within the text after a change of length. Unlike ExtendedTESetStartEnd
// it leaves reqStart and reqEnd unordered, so ExtendedTESelView can still follow the end asked for
// last.
void ExtendedAdjustStartEnd(ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    t->reqStart = std::clamp<int32_t>(t->reqStart, 0, t->teLength);
    t->reqEnd = std::clamp<int32_t>(t->reqEnd, 0, t->teLength);
    t->selStart = std::min(t->reqStart, t->reqEnd);
    t->selEnd = std::max(t->reqStart, t->reqEnd);
}

void ExtendedTESetSelect(int32_t a, int32_t b, ExtendedTEHandle te)
{
    ExtendedFixeSelect(a, b, te);
    ExtendedTESelView(te);
}

// Follows reqEnd, the end last asked for, rather than selEnd. Does nothing when autoView is off or
// the text is empty.
void ExtendedTESelView(ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (t->autoView == 0 || t->teLength == 0) return;
    BigPt p;
    ExtendedTEGetPoint(t->reqEnd, te, &p);
    int32_t h = ExtendedTEGetHeight(ExtendedNumLigne(t->reqEnd, te), ExtendedNumLigne(t->reqEnd, te), te);
    const Rect& view = t->viewRect;
    int32_t dv = 0, dh = 0;
    // Since p.v is the line's bottom, a line at 230 in a view ending at 200 needs dv = -30.
    if (p.v > view.bottom) dv = view.bottom - p.v;
    // Tested second and without an else, so for a line taller than the view its top wins over its
    // bottom.
    if (p.v - h < view.top) dv = view.top - p.v + h;
    // The extra 1 brings the point just inside the right edge instead of onto it.
    if (p.h > view.right) dh = view.right - p.h - 1;
    else if (p.h < view.left) dh = view.left - p.h;
    if (dh == 0 && dv == 0) return;
    if (t->selStart != t->selEnd) {
        Extended_affiche_texte(te, 0, t->teLength - 1, 0, 0);
        Extended_affiche_select(te);
    }
    ExtendedTEScroll(dh, dv, te);
}

// Scrolls by about one line height sideways, or by what the line lacks vertically, when the point
// under the mouse lies outside the view. The point is taken once, before any scrolling. The result
// is always 1.
short ExtendedTEClikLoop(Point mouse, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    int32_t o = ExtendedTEGetOffset(mouse, te);
    int32_t line = ExtendedNumLigne(o, te);
    int32_t h = ExtendedTEGetHeight(line, line, te) - 1;
    BigPt p;
    ExtendedTEGetPoint(o, te, &p);
    int32_t total = ExtendedTEGetHeight(t->nLines, 0, te);
    const Rect view = t->viewRect;
    // Limits a step to the part of the text hidden on that side. With view.left 0 and
    // destRect.left -10, a step of 15 becomes 10; with nothing hidden it becomes 0 and no scroll
    // follows. The rectangle is read through the handle at each call.
    auto limitH = [&](int32_t step) {
        const BigRect& d = (*te)->destRect;
        if (step > 0) return std::min(step, std::max<int32_t>(view.left - d.left, 0));
        return std::max(step, std::min<int32_t>(view.right - d.right, 0));
    };
    auto limitV = [&](int32_t step) {
        const BigRect& d = (*te)->destRect;
        if (step > 0) return std::min(step, std::max<int32_t>(view.top - d.top, 0));
        // Upward movement stops when the text's bottom meets the view's: with view.bottom 200,
        // d.top 0 and total 260, a step of -80 becomes -60.
        return std::max(step, std::min<int32_t>(view.bottom - (d.top + total), 0));
    };
    if (p.h < view.left) {
        int32_t step = limitH(h);
        if (step != 0) ExtendedTEScroll(step, 0, te);
    }
    if (p.h > view.right) {
        int32_t step = limitH(-h);
        if (step != 0) ExtendedTEScroll(step, 0, te);
    }
    if (p.v - h < view.top) {
        int32_t step = limitV(view.top - p.v + h);
        if (step != 0) ExtendedTEScroll(0, step, te);
    }
    if (p.v > view.bottom) {
        int32_t step = limitV(view.bottom - p.v);
        if (step != 0) ExtendedTEScroll(0, step, te);
    }
    return 1;
}

void ExtendedTEDelete(ExtendedTEHandle te)
{
    ExtendedAdjustStartEnd(te);
    ExtendedTE* t = *te;
    int32_t start = t->selStart, end = t->selEnd;
    if (start == end) return;
    TextStyle style = {0, 0, 0, {0, 0, 0}};
    // The style is read while the selected text still exists, to be set again at the end.
    if (t->styles != nullptr) ExtendedTEGetStyle(start, &style, nullptr, nullptr, te);
    // The hook runs before anything is removed, so it still sees the whole text and the selection.
    if (t->deleteHook != nullptr) t->deleteHook(te, 1);
    ExtendedRunAdjust(start, start - end, t->styles);
    // The tail moves down over the gap before the handle shrinks, or the resize would cut it off.
    // The ranges can overlap, hence memmove.
    std::memmove(*t->hText + start, *t->hText + end, size_t(t->teLength - end));
    t->teLength -= end - start;
    RetailleHandle(t->hText, t->teLength);
    t->selStart = t->selEnd = t->reqStart = t->reqEnd = start;
    // The line count still describes the old layout here; after ExtendedTERecalText the old height
    // could no longer be had.
    short oldHeight = short(ExtendedTEGetHeight(t->nLines, 0, te));
    int32_t from = 0, to = 0;
    ExtendedTERecalText(start, -1, start - end, te, &from, &to);
    ExtendedTEDoText(te, from, to, oldHeight);
    ExtendedTESelView(te);
    // The selection is now empty at start, so this puts the style of the first deleted character
    // back there, without a redraw.
    if (t->styles != nullptr) ExtendedTESetStyle(15, &style, 0, te);
}

// Appends without laying out or drawing, so the caller must run ExtendedTECalText before relying
// on the line starts. The selection becomes a caret after the new bytes.
void ExtendedTEFastAddData(const void* bytes, int32_t count, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (count <= 0 || bytes == nullptr) return;
    int32_t length = t->teLength;
    // The sum is made in 64 bits because two int32_t lengths could overflow before the comparison.
    if (int64_t(length) + count > 0x7FFFFFF0) return;
    // The resize comes before any other change, so on failure the text length, runs and selection
    // stay as they were.
    if (!RetailleHandle(t->hText, length + count)) return;
    // The bytes go at the end whatever the selection: the runs are moved from the last one,
    // which takes them in.
    if (t->styles != nullptr) ExtendedRunAdjust(length, count, t->styles);
    std::memcpy(*t->hText + length, bytes, size_t(count));
    t->teLength = length + count;
    t->selStart = t->selEnd = t->reqStart = t->reqEnd = t->teLength;
}

void ExtendedTEDoText(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight)
{
    ExtendedTE* t = *te;
    if (t->suspended) return;
    bool wasActive = t->active != 0;
    if (wasActive) {
        // The record counts as inactive while the text is redrawn, and its caret or highlight is
        // taken off first. The caret must go before its position is computed anew, since it is
        // erased by drawing it again at the same place.
        t->active = 0;
        if (t->selStart == t->selEnd) ExtendedAfficheCurseur(te, 0);
        else ExtendedRetraceAireSelectTexte(te);
    }
    if (t->teLength > 0) {
        from = std::min(from, t->teLength - 1);
        to = std::min(to, t->teLength - 1);
    }
    short newHeight = short(t->nLines == 0 ? 0 : ExtendedTEGetHeight(t->nLines - 1, 0, te));
    Extended_affiche_texte(te, from, to, oldHeight, newHeight);
    if (wasActive) {
        // Code called during the drawing may have activated the record again. ExtendedTEActivate
        // then already redrew the highlight, so it is not redrawn below.
        bool reactivated = t->active != 0;
        t->active = 1;
        if (t->selStart == t->selEnd) {
            BigPt p;
            ExtendedTEGetPoint(t->selStart, te, &p);
            t->caretH = p.h;
            t->caretV = p.v;
            Extended_affiche_select(te);
        } else if (!reactivated) {
            ExtendedRetraceAireSelectTexte(te);
        }
    }
}

void Extended_affiche_texte(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight, short newHeight)
{
    ExtendedTE* t = *te;
    CGrafPtr saved = GetQDGlobalsThePort();
    SetPort(t->port);
    DrawState state;
    // The state is read after SetPort and restored before the caller's port returns, so both steps
    // act on the record's port.
    ExtendedGetTextState(&state.text);
    GetForeColor(&state.fore);
    GetBackColor(&state.back);
    if (t->styles == nullptr) Extended_affiche_texte_std(te, from, to, oldHeight, newHeight);
    else Extended_affiche_texteExt(te, from, to, oldHeight, newHeight);
    // The hook runs before the restore, so changes it makes to the text settings or colours do not
    // outlast this call.
    if (t->afterDraw != nullptr) t->afterDraw(te, from, to, oldHeight, newHeight);
    ExtendedSetTextState(&state.text);
    RGBForeColor(&state.fore);
    RGBBackColor(&state.back);
    SetPort(saved);
}

// Narrows viewRect to the update area for the duration of the drawing, then puts it back; a null
// rect means the whole view. If the two do not meet, the empty rectangle skips the drawing.
void ExtendedTEUpdate(const Rect* rect, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    Rect savedView = t->viewRect;
    Rect inside;
    if (rect != nullptr && !SectRect(&savedView, rect, &inside)) inside = {0, 0, 0, 0};
    if (rect != nullptr) t->viewRect = inside;
    if (!EmptyRect(&t->viewRect)) {
        Extended_affiche_texte(te, 0, t->teLength > 0 ? t->teLength - 1 : 0, 0, 0);
        Extended_affiche_select(te);
    }
    t->viewRect = savedView;
}

void ExtendedRetraceRegion(ExtendedTEHandle te, RgnHandle region)
{
    ExtendedTE* t = *te;
    if (t->suspended || region == nullptr) return;
    CGrafPtr saved = GetQDGlobalsThePort();
    SetPort(t->port);
    RgnHandle clip = NewRgn();
    RgnHandle narrowed = NewRgn();
    if (clip != nullptr && narrowed != nullptr) {
        GetClip(clip);
        // Intersecting with the present clip means the region can only narrow it. The bounds
        // passed on are just a rectangle; this clip keeps the drawing to the region's exact shape.
        SectRgn(clip, region, narrowed);
        SetClip(narrowed);
        Rect bounds;
        GetRegionBounds(region, &bounds);
        ExtendedTEUpdate(&bounds, te);
        SetClip(clip);
    }
    if (clip != nullptr) DisposeRgn(clip);
    if (narrowed != nullptr) DisposeRgn(narrowed);
    SetPort(saved);
}

// Safe to repeat for a selected range: an active record returns without touching the highlight.
// With an empty selection the caret position is computed anew on each call.
void ExtendedTEActivate(ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    bool caret = t->selStart == t->selEnd;
    if (!t->active) {
        t->active = 1;
        if (!caret) {
            ExtendedRetraceAireSelectTexte(te);
            return;
        }
    } else if (!caret) {
        return;
    }
    BigPt p;
    ExtendedTEGetPoint(t->selStart, te, &p);
    t->caretH = p.h;
    t->caretV = p.v;
    Extended_affiche_select(te);
}

// The caret blinks only as often as this is called; each due call flips caretShown and sets the
// next time from now, so late calls do not pile up.
void ExtendedTEIdle(ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (!t->active || t->selStart != t->selEnd) return;
    uint32_t now = ExtendedTickCount();
    if (now < t->nextBlink) return;
    t->nextBlink = now + ExtendedCaretTime();
    ExtendedAfficheCurseur(te, t->caretShown ? 0 : 1);
}

void ExtendedAfficheCurseur(ExtendedTEHandle te, short show)
{
    ExtendedTE* t = *te;
    // Drawing in XOR twice erases, so a request for the state already shown must do nothing. For
    // the same reason caretH and caretV must not change while the caret is visible.
    if ((show != 0) == (t->caretShown != 0)) return;
    t->caretShown = show ? 1 : 0;
    CGrafPtr saved = GetQDGlobalsThePort();
    SetPort(t->port);
    RgnHandle clip = AddRectAuClip(&t->viewRect);
    PenColorStateRec state;
    ExtendedGetPenAndColorState(&state);
    RGBColor fore;
    GetForeColor(&fore);
    PenNormal();
    // Must follow PenNormal, which resets the pen mode.
    PenMode(patXor);
    ForeColor(blackColor);
    int32_t line = ExtendedNumLigne(t->selStart, te);
    int32_t height = ExtendedTEGetHeight(line, line, te);
    // Both ends of the line are drawn: with caretV 100 and height 16 it runs from 99 up to 84,
    // which is 16 pixels.
    MoveTo(short(t->caretH), short(t->caretV - 1));
    Line(0, short(-(height - 1)));
    ExtendedSetPenAndColorState(&state);
    RGBForeColor(&fore);
    RestaureClip(clip);
    SetPort(saved);
}
