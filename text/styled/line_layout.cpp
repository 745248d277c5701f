// Measuring a record's text and breaking it into lines: exact and estimated widths, the line
// table kept current after edits with the range to redraw, the line heights of styled records,
// the justification of a line, and the drawing of unstyled records and of one styled piece.
#include "text/styled/text_edit.h"

#include "platform/graphics/clipping.h"
#include "platform/graphics/erasing.h"
#include "text/charsets/unicode.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kTagLines = FourCC('b', 'b', 'b', 'b');

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

const char* TextOf(ExtendedTE* t) { return t->hText != nullptr ? *t->hText : nullptr; }

// The end of [start, end) without its trailing CR and LF bytes.
int32_t TrimLineEnds(const char* text, int32_t start, int32_t end)
{
    while (end > start && IsLineEnd(text[end - 1])) end--;
    return end;
}

// Resizes the line-height table to `entries`, clearing the entries it gains.
bool ResizeHeights(Handle heights, int32_t entries)
{
    uint32_t before = GetTailleHandle(heights);
    uint32_t after = uint32_t(std::max<int32_t>(entries, 1)) * sizeof(LineHeightEntry);
    if (!RetailleHandle(heights, int32_t(after))) return false;
    if (after > before) std::memset(*heights + before, 0, after - before);
    return true;
}

int16_t ZoomedSize(int16_t size, float zoom) { return int16_t(float(size) * zoom); }

int32_t CallWidth(ExtendedTEHandle te, int32_t line, int32_t start, int32_t count)
{
    ExtendedTE* t = *te;
    if (t->textWidth == nullptr) return 0;
    return t->textWidth(te, line, TextOf(t), start, count);
}

void SetRunFont(ExtendedTE* t, int32_t run)
{
    const STElement* e = run >= 0 ? ExtendedStyleEntry(t->styles, StyleRuns(t->styles)[run].style) : nullptr;
    if (e == nullptr) e = ExtendedStyleEntry(t->styles, 0);
    if (e == nullptr) return;
    TextFont(e->font);
    TextSize(ZoomedSize(e->size, StyleHead(t->styles)->viewZoom));
    TextFace(e->face);
}

int32_t RunEnd(ExtendedTE* t, int32_t run, int32_t fallback)
{
    if (run < 0 || run >= StyleHead(t->styles)->nRuns) return fallback;
    return StyleRuns(t->styles)[run + 1].start;
}

// What both measures share: the checks, the port and the state around the width.
template <typename Body>
int32_t Measure(ExtendedTEHandle te, int32_t start, int32_t count, uint8_t keepState, Body body)
{
    if (count > 32000) return 32000;
    ExtendedTE* t = *te;
    start = std::max<int32_t>(start, 0);
    int32_t end = int32_t(std::min<int64_t>(int64_t(start) + std::max<int32_t>(count, 0), t->teLength));
    if (start >= end) return 0;
    CGrafPtr saved = GetQDGlobalsThePort();
    if (t->port != nullptr) SetPort(t->port);
    TextStateRec state;
    if (keepState) ExtendedGetTextState(&state);
    int32_t width = body(t, start, end);
    if (keepState) ExtendedSetTextState(&state);
    SetPort(saved);
    return width;
}

int32_t Next(ExtendedTE* t, int32_t offset)
{
    if (offset >= t->teLength) return t->teLength;
    if (t->encoding == kEncodingUTF8) return int32_t(UTFNextChar(TextOf(t), offset, t->teLength));
    return offset + 1;
}

int32_t Prev(ExtendedTE* t, int32_t offset)
{
    if (offset <= 0) return 0;
    if (t->encoding == kEncodingUTF8) return int32_t(UTFPrevChar(TextOf(t), offset, t->teLength));
    return offset - 1;
}

bool IsBreak(ExtendedTEHandle te, int32_t offset)
{
    ExtendedTE* t = *te;
    short word = t->wordBreak != nullptr ? t->wordBreak(te, offset) : vect_wordBreak(te, offset);
    if (word != 0) return false;
    return t->inEscape == nullptr || t->inEscape(te, offset) == 0;
}

LineHeightEntry* HeightsOf(Handle heights) { return reinterpret_cast<LineHeightEntry*>(*heights); }

// The largest height and ascent of the runs of [s, e).
LineHeightEntry HeightOfRuns(ExtendedTEHandle te, int32_t s, int32_t e)
{
    ExtendedTE* t = *te;
    int16_t height = 0, ascent = 0;
    int32_t r = std::max<int32_t>(Extended_NumRun(s, t->styles), 0);
    const StyleRun* runs = StyleRuns(t->styles);
    for (; r < StyleHead(t->styles)->nRuns && (runs[r].start < e || r == 0); r++) {
        if (const STElement* el = ExtendedStyleEntry(t->styles, runs[r].style)) {
            height = std::max(height, el->height);
            ascent = std::max(ascent, el->ascent);
        }
        if (runs[r].start >= e) break;
    }
    return {height, ascent};
}

void SetLineHeight(ExtendedTEHandle te, int32_t line, int32_t s, int32_t e, bool* changed)
{
    ExtendedTE* t = *te;
    Handle table = StyleHead(t->styles)->lhTab;
    if (table == nullptr || GetTailleHandle(table) < uint32_t(line + 1) * sizeof(LineHeightEntry)) return;
    LineHeightEntry* entry = reinterpret_cast<LineHeightEntry*>(*table) + line;
    if (entry->height < 0) return;
    LineHeightEntry height = HeightOfRuns(te, s, e);
    if (height.height != entry->height || height.ascent != entry->ascent) *changed = true;
    *entry = height;
}

// Whether [s, p) is at least `width` wide. Widths grow with the range, so prefixes of growing
// length are measured until one reaches the width: a long paragraph is not measured whole for
// each of its lines. `reach` receives an end, twice that prefix, beyond which no break can fall.
bool ReachesWidth(ExtendedTEHandle te, int32_t line, int32_t s, int32_t p, int32_t width, int32_t* reach)
{
    for (int32_t chunk = 64;; chunk *= 2) {
        int32_t end = int32_t(std::min<int64_t>(int64_t(s) + chunk, p));
        if (ExtendedTailleTexte(te, line, s, end - s, 0) >= width) {
            *reach = int32_t(std::min<int64_t>(int64_t(s) + 2 * int64_t(chunk), p));
            return true;
        }
        if (end >= p) return false;
    }
}

// Where the line that starts at s ends, breaking [s, p) at the wrap width; the paragraph itself
// ends at paragraphEnd (p may stop short of it where no break can lie beyond p).
int32_t FindLineEnd(ExtendedTEHandle te, int32_t line, int32_t s, int32_t p, int32_t paragraphEnd, int32_t wrapWidth)
{
    ExtendedTE* t = *te;
    int32_t lo = s, hi = p, room = wrapWidth;
    int32_t width = ExtendedTailleTexte(te, line, lo, hi - lo, 0);
    while (lo < hi) {
        int32_t candidate;
        if (width == 0) {
            candidate = lo;
        } else {
            int32_t guess = room == width ? hi : int32_t(lo + int64_t(hi - lo) * room / width);
            guess = std::min(guess, hi);
            int32_t pos = guess;
            if (pos > 0) pos = Prev(t, pos);
            while (pos > lo && !IsBreak(te, pos)) pos = Prev(t, pos);
            // Forward walks stop at hi: a candidate at or past it is stepped back from anyway,
            // to the same break.
            if (pos <= lo) {
                pos = Next(t, lo);
                while (pos < hi && !IsBreak(te, pos)) pos = Next(t, pos);
            }
            candidate = pos;
        }
        int32_t x;
        if (candidate > lo) {
            x = candidate;
            if (candidate >= hi) {
                x = Prev(t, candidate);
                while (x > 0 && !IsBreak(te, x)) x = Prev(t, x);
            }
        } else {
            x = Next(t, candidate);
            while (x < hi && !IsBreak(te, x)) x = Next(t, x);
        }
        if (x <= lo || x >= hi) break;
        int32_t w = ExtendedTailleTexte(te, line, lo, x - lo, 0);
        if (w > room) {
            hi = x;
            width = w;
        } else {
            lo = x;
            room -= w;
            width -= w;
        }
    }
    int32_t end = lo;
    if (lo < t->teLength && IsBreak(te, lo)) end = Next(t, lo);
    if (end == s) {
        if (room < 32000) {
            int32_t pos = Next(t, lo);
            bool advanced = false;
            while (pos < hi && ExtendedTailleTexte(te, line, lo, pos - lo, 0) < room) {
                pos = Next(t, pos);
                advanced = true;
            }
            if (advanced) pos = Prev(t, pos);
            end = pos;
        } else {
            // At the widest wrap a word longer than the line is kept whole, to its paragraph's end.
            end = paragraphEnd;
        }
    }
    // A line holds at least one character, whatever the callbacks answer.
    if (end <= s) end = Next(t, s);
    return std::min(end, paragraphEnd);
}

}  // namespace

int32_t ExtendedTailleTexte(ExtendedTEHandle te, int32_t line, int32_t start, int32_t count, uint8_t keepState)
{
    return Measure(te, start, count, keepState, [&](ExtendedTE* t, int32_t from, int32_t end) {
        const char* text = TextOf(t);
        if (t->styles == nullptr) {
            TextFont(t->txFont);
            TextSize(t->txSize);
            TextFace(t->txFace);
            int32_t stop = TrimLineEnds(text, from, end);
            return CallWidth(te, line, from, stop - from);
        }
        int32_t width = t->measureHook != nullptr ? t->measureHook(te, line, from) : 0;
        int32_t run = Extended_NumRun(from, t->styles);
        while (from < end) {
            SetRunFont(t, run);
            int32_t pieceEnd = std::min(RunEnd(t, run, end), end);
            if (pieceEnd <= from) pieceEnd = end;
            int32_t stop = TrimLineEnds(text, from, pieceEnd);
            width += CallWidth(te, line, from, stop - from);
            from = pieceEnd;
            run = run >= 0 ? run + 1 : run;
        }
        return width;
    });
}

int32_t ExtendedTailleMaxTexte(ExtendedTEHandle te, int32_t line, int32_t start, int32_t count, uint8_t keepState)
{
    return Measure(te, start, count, keepState, [&](ExtendedTE* t, int32_t from, int32_t end) {
        if (t->styles == nullptr) {
            TextFont(t->txFont);
            TextSize(t->txSize);
            TextFace(t->txFace);
            FontInfo info = {0, 0, 0, 0};
            GetFontInfo(&info);
            return info.widMax * count;
        }
        int32_t width = t->measureHook != nullptr ? t->measureHook(te, line, from) : 0;
        int32_t run = Extended_NumRun(from, t->styles);
        float zoom = StyleHead(t->styles)->viewZoom;
        while (from < end) {
            SetRunFont(t, run);
            int32_t pieceEnd = std::min(RunEnd(t, run, end), end);
            if (pieceEnd <= from) pieceEnd = end;
            const STElement* e = run >= 0 ? ExtendedStyleEntry(t->styles, StyleRuns(t->styles)[run].style) : nullptr;
            int32_t size = e != nullptr ? ZoomedSize(e->size, zoom) : 12;
            width += (pieceEnd - from) * size;
            from = pieceEnd;
            run = run >= 0 ? run + 1 : run;
        }
        return width;
    });
}

int32_t ExtendedNumLigne(int32_t offset, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (t->teLength == 0 || t->nLines <= 0) return 0;
    if (offset < t->teLength) {
        const int32_t* starts = LineStarts(te);
        const int32_t* found = std::upper_bound(starts, starts + t->nLines, offset);
        return std::max<int32_t>(int32_t(found - starts) - 1, 0);
    }
    // After a final paragraph mark, CR or LF, comes the empty line that the text ends on.
    int32_t line = t->nLines - 1 + (IsLineEnd((*t->hText)[t->teLength - 1]) ? 1 : 0);
    return std::max<int32_t>(line, 0);
}

namespace {

// Moves height entry `from` to `to` after the line starts have moved: a negative entry (a line
// whose height its owner fixed) is worked out again from the runs of the line now at `to`, and a
// fixed destination is never overwritten.
void MoveHeight(ExtendedTEHandle te, LineHeightEntry* h, int32_t from, int32_t to, int32_t lines)
{
    if (h[to].height < 0) return;
    LineHeightEntry entry = h[from];
    if (entry.height < 0) {
        const int32_t* starts = LineStarts(te);
        int32_t s = starts[std::min(to, lines)];
        int32_t e = to + 1 <= lines ? starts[to + 1] : (*te)->teLength;
        entry = HeightOfRuns(te, s, e);
    }
    h[to] = entry;
}

// Inserts or removes line entries; false, with the table as it was, when memory runs out.
bool ShiftLineTable(int32_t firstLine, int32_t delta, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    int32_t count = t->nLines;
    firstLine = std::clamp<int32_t>(firstLine, 0, count);
    if (delta < 0 && firstLine + delta < 0) delta = -firstLine;
    int32_t newCount = count + delta;
    StyleHandle styles = t->styles;
    Handle heights = styles != nullptr ? StyleHead(styles)->lhTab : nullptr;
    // The heights table must hold every line before and after the move; growing it comes first,
    // so that a failure leaves both tables untouched.
    int32_t needed = std::max(count, newCount) + 1;
    if (heights != nullptr && GetTailleHandle(heights) < uint32_t(needed) * sizeof(LineHeightEntry) &&
        !ResizeHeights(heights, needed))
        return false;
    if (delta > 0 && !RetailleHandle(t->lineStarts, int32_t((newCount + 1) * sizeof(int32_t)))) return false;
    if (t->lineTableHook != nullptr) t->lineTableHook(te, short(firstLine), short(delta));
    int32_t* starts = LineStarts(te);
    if (delta <= 0) {
        for (int32_t i = firstLine; i <= count; i++) starts[i + delta] = starts[i];
    } else {
        for (int32_t i = count; i >= firstLine; i--) starts[i + delta] = starts[i];
    }
    starts[newCount] = t->teLength;
    if (heights != nullptr) {
        LineHeightEntry* h = HeightsOf(heights);
        if (delta <= 0) {
            for (int32_t i = firstLine; i <= count; i++) MoveHeight(te, h, i, i + delta, newCount);
        } else {
            for (int32_t i = count; i >= firstLine; i--) MoveHeight(te, h, i, i + delta, newCount);
        }
    }
    if (delta < 0) RetailleHandle(t->lineStarts, int32_t((newCount + 1) * sizeof(int32_t)));
    if (heights != nullptr) {
        ResizeHeights(heights, newCount + 1);
        if (newCount > 0) HeightsOf(heights)[newCount] = HeightsOf(heights)[newCount - 1];
    }
    t->nLines = newCount;
    LineStarts(te)[newCount] = t->teLength;
    return true;
}

// The line of the table that holds an offset, the table not yet brought up to date with the text.
int32_t LineOfOldOffset(ExtendedTEHandle te, int32_t offset)
{
    const int32_t* starts = LineStarts(te);
    int32_t lines = (*te)->nLines;
    int32_t line = int32_t(std::upper_bound(starts, starts + lines, offset) - starts) - 1;
    return std::clamp<int32_t>(line, 0, std::max<int32_t>(lines - 1, 0));
}

// The end of the line that holds an offset, or 0 for an offset before the text.
int32_t LineEndOf(ExtendedTEHandle te, int32_t offset)
{
    if (offset < 0) return 0;
    return LineStarts(te)[LineOfOldOffset(te, offset) + 1];
}

// The first offset at or after `from` that follows a paragraph mark and holds a byte that is not
// one, or the length: whatever the edits before it, a paragraph starts there.
int32_t ParagraphStartAfter(const char* text, int32_t length, int32_t from)
{
    for (int32_t x = std::max<int32_t>(from, 1); x < length; x++)
        if (IsLineEnd(text[x - 1]) && !IsLineEnd(text[x])) return x;
    return length;
}

}  // namespace

void Extended_DecaleTableauLigne(int32_t firstLine, int32_t delta, ExtendedTEHandle te)
{
    ShiftLineTable(firstLine, delta, te);
}

namespace {

short Reformat(int32_t firstLine, int32_t endLine, int32_t delta, ExtendedTEHandle te, bool* heightChanged)
{
    ExtendedTE* t = *te;
    int32_t L = firstLine;
    if (firstLine != 0 && firstLine == endLine) L--;
    int32_t E = endLine;
    short changed = 0;
    if (t->nLines == 0 && t->teLength > 0) {
        if (!ShiftLineTable(E, 1, te)) return 0;
        changed = 1;
        E++;
    }
    E = std::clamp<int32_t>(E, 0, t->nLines);
    L = std::clamp<int32_t>(L, 0, E);
    int32_t* starts = LineStarts(te);
    for (int32_t i = E; i <= t->nLines; i++) starts[i] += delta;
    starts[t->nLines] = t->teLength;
    int32_t R = std::clamp<int32_t>(starts[E], 0, t->teLength);
    int32_t wrapWidth = std::clamp<int32_t>(t->destRect.right - t->destRect.left, 0, 32000);
    TextStateRec state;
    ExtendedGetTextState(&state);
    const char* text = TextOf(t);
    while (LineStarts(te)[L] < R) {
        int32_t s = LineStarts(te)[L];
        int32_t p = R;
        for (int32_t q = s; q < R; q++) {
            if (!IsLineEnd(text[q])) continue;
            p = (q < R - 1 && IsLineEnd(text[q + 1]) && text[q + 1] != text[q]) ? q + 2 : q + 1;
            break;
        }
        int32_t e = p;
        int32_t reach = p;
        if (ExtendedTailleMaxTexte(te, L, s, p - s, 0) >= wrapWidth && ReachesWidth(te, L, s, p, wrapWidth, &reach) &&
            t->noWrap == 0 && (t->wrapTest == nullptr || t->wrapTest(te, s, p - s) != 0))
            e = FindLineEnd(te, L, s, reach, p, wrapWidth);
        if (!(e == R && LineStarts(te)[L + 1] == e)) {
            if (E <= L + 1) {
                if (!ShiftLineTable(E, 1, te)) break;
                changed = 1;
                E++;
            }
            LineStarts(te)[L + 1] = e;
        }
        if (t->styles != nullptr) SetLineHeight(te, L, s, e, heightChanged);
        L++;
    }
    ExtendedSetTextState(&state);
    if (L + 1 <= E) {
        ShiftLineTable(E, L - E, te);
        changed = 1;
    }
    // The entry after the last line repeats the last line's, now that it is known.
    if (t->styles != nullptr && t->nLines > 0) {
        Handle table = StyleHead(t->styles)->lhTab;
        if (table != nullptr && GetTailleHandle(table) >= uint32_t(t->nLines + 1) * sizeof(LineHeightEntry)) {
            LineHeightEntry* h = reinterpret_cast<LineHeightEntry*>(*table);
            h[t->nLines] = h[t->nLines - 1];
        }
    }
    return changed;
}

}  // namespace

short ExtendedTEReformate(int32_t firstLine, int32_t endLine, int32_t delta, ExtendedTEHandle te)
{
    bool heightChanged = false;
    return Reformat(firstLine, endLine, delta, te, &heightChanged);
}

void ExtendedTERecalText(int32_t offset, int32_t changeEnd, int32_t delta, ExtendedTEHandle te, int32_t* outFrom,
                         int32_t* outTo)
{
    ExtendedTE* t = *te;
    int32_t from = 0, to = 0;
    int32_t length = t->teLength;
    if (length == 0) {
        if (t->nLines != 0) Extended_DecaleTableauLigne(t->nLines, -t->nLines, te);
        LineStarts(te)[0] = 0;
    } else if (offset < 0 || t->nLines == 0) {
        if (t->nLines != 0) Extended_DecaleTableauLigne(t->nLines, -t->nLines, te);
        LineStarts(te)[0] = 0;
        ExtendedTEReformate(0, 0, length, te);
        to = length - 1;
    } else {
        offset = std::min(offset, length);
        const char* text = TextOf(t);
        // Offsets before the edit are the same in the old table and the new text.
        int32_t L0 = LineOfOldOffset(te, offset);
        // A mark just before the edit may pair differently now (a CR joined to an LF after the
        // edit, or a pair split by it), so the line that holds it is broken again too.
        int32_t F = offset > 0 && IsLineEnd(text[offset - 1]) ? LineOfOldOffset(te, offset - 1) : L0;
        while (F > 0) {
            int32_t s = LineStarts(te)[F];
            if (s > 0 && s <= length && IsLineEnd(text[s - 1])) break;
            F--;
        }
        // The layout is broken again up to the first paragraph start after the changed bytes that
        // no edit can have moved: a mark followed by a byte that is not one. Pairs of marks are
        // found from the left, so a run of marks after the edit may pair anew up to its end.
        int32_t changed0 = std::max<int32_t>(delta > 0 ? offset + delta : offset, changeEnd);
        int32_t x = ParagraphStartAfter(text, length, changed0 + 1);
        int32_t E = t->nLines;
        if (x < length) {
            const int32_t* starts = LineStarts(te);
            int32_t old = x - delta;
            const int32_t* found = std::lower_bound(starts, starts + t->nLines, old);
            if (found < starts + t->nLines && *found == old) E = int32_t(found - starts);
        }
        int32_t start0 = LineStarts(te)[L0];
        int32_t n = L0 + 1 < t->nLines ? LineStarts(te)[L0 + 1] : length;
        bool heightChanged = false;
        short changed = Reformat(F, E, delta, te, &heightChanged);
        t = *te;
        // Lines added, removed or of another height move everything below them.
        if (changed || heightChanged) to = length - 1;
        else if (delta == 0) to = std::max(n, LineEndOf(te, changeEnd - 1)) - 1;
        else to = x - 1;
        int32_t l0Start = L0 <= t->nLines ? LineStarts(te)[L0] : length;
        int32_t fStart = F <= t->nLines ? LineStarts(te)[F] : 0;
        if (l0Start == start0 && offset <= n) {
            if (t->just == 0) from = ExtendedNumLigne(offset, te) == F ? offset : fStart;
            else from = l0Start;
        } else {
            from = fStart;
        }
    }
    if (from > to) std::swap(from, to);
    from = std::max(from, 0);
    LineStarts(te)[(*te)->nLines] = (*te)->teLength;
    if (outFrom != nullptr) *outFrom = from;
    if (outTo != nullptr) *outTo = to;
}

void ExtendedTECalText(ExtendedTEHandle te)
{
    int32_t from, to;
    ExtendedTERecalText(-1, -1, 0, te, &from, &to);
}

int32_t ExtendedJustOffset(ExtendedTEHandle te, int32_t line)
{
    ExtendedTE* t = *te;
    if (t->just == 0 || t->just == -2 || line < 0 || line >= t->nLines) return 0;
    int32_t start = LineStarts(te)[line];
    int32_t end = line < t->nLines - 1 ? LineStarts(te)[line + 1] : t->teLength;
    int32_t w = ExtendedTailleTexte(te, line, start, end - start, 1);
    int32_t W = t->destRect.right - t->destRect.left;
    if (w > W) return 0;
    if (t->just == -1) return int16_t(W - w);
    if (t->just == 1) return int16_t((W - w) / 2);
    return 0;
}

void Extended_calc_param_ligne(ExtendedTEHandle te, int32_t line, int32_t* outLength, int32_t* outIndent)
{
    ExtendedTE* t = *te;
    int32_t length = (line >= 0 && line < t->nLines) ? LineStarts(te)[line + 1] - LineStarts(te)[line] : 0;
    int32_t indent = 0;
    if (t->just == -1 || t->just == 1) {
        TextStateRec state;
        ExtendedGetTextState(&state);
        TextFont(t->txFont);
        TextFace(t->txFace);
        TextSize(t->txSize);
        int32_t start = line >= 0 && line < t->nLines ? LineStarts(te)[line] : 0;
        // The paragraph mark is not drawn, so it does not count towards the line's width.
        int32_t shown = TrimLineEnds(TextOf(t), start, start + length) - start;
        int32_t w = CallWidth(te, line, start, shown);
        ExtendedSetTextState(&state);
        int32_t W = t->destRect.right - t->destRect.left;
        // A line wider than the rectangle is not shifted, as hit-testing and styled drawing have it.
        if (w <= W) indent = t->just == -1 ? W - w : (W - w) / 2;
    }
    if (outLength != nullptr) *outLength = length;
    if (outIndent != nullptr) *outIndent = indent;
}

void Extended_affiche_texte_std(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight, short newHeight)
{
    ExtendedTE* t = *te;
    Rect clip, visible;
    CarboniseGetPortClipRect(GetQDGlobalsThePort(), &clip);
    if (!SectRect(&t->viewRect, &clip, &visible)) return;
    RgnHandle savedClip = AddRectAuClip(&t->viewRect);
    TextFont(t->txFont);
    TextFace(t->txFace);
    TextMode(t->txMode);
    TextSize(t->txSize);
    RGBForeColor(&t->txColor);
    int32_t height = std::max<int32_t>(t->lineHeight, 1);
    int32_t first = ExtendedNumLigne(from, te);
    int32_t last = ExtendedNumLigne(to, te);
    const Rect& view = t->viewRect;
    int32_t top = t->destRect.top;
    if (top + (first + 1) * height < view.top) first = std::clamp<int32_t>((view.top - top) / height, 0, t->nLines);
    if (top + last * height > view.bottom) last = std::clamp<int32_t>((view.bottom - top) / height + 1, 0, t->nLines);
    int32_t y = top + t->fontAscent + first * height;
    Rect band = {short(y - t->fontAscent), view.left, short(y - t->fontAscent + height), view.right};
    int32_t lastDrawn = first - 1;
    for (int32_t line = first; t->teLength > 0 && line <= last && line < t->nLines; line++) {
        int32_t length = 0, indent = 0;
        Extended_calc_param_ligne(te, line, &length, &indent);
        // The whole band is erased, not only from the new indent: a centred or right-aligned
        // line that got shorter leaves glyphs to the left of where it now starts.
        if (t->eraseBackground) CarboniseEraseColorRect(&band, &t->backColor);
        MoveTo(short(t->destRect.left + indent), short(y));
        int32_t start = LineStarts(te)[line];
        int32_t shown = TrimLineEnds(TextOf(t), start, start + length) - start;
        if (t->drawText != nullptr) t->drawText(te, line, TextOf(t) + start, shown);
        y += height;
        band.top = short(band.top + height);
        band.bottom = short(band.bottom + height);
        lastDrawn = line;
    }
    if (t->eraseBackground && lastDrawn >= t->nLines - 1 && band.top < view.bottom) {
        Rect rest = {band.top, view.left, view.bottom, view.right};
        CarboniseEraseColorRect(&rest, &t->backColor);
    }
    if (t->eraseBackground && newHeight < oldHeight && top + newHeight < view.bottom) {
        Rect freed = {short(top + newHeight), view.left, short(top + oldHeight), view.right};
        CarboniseEraseColorRect(&freed, &t->backColor);
    }
    RestaureClip(savedClip);
}

short AfficheMorceauLigne(ExtendedTEHandle te, int32_t line, int32_t run, int32_t from, int32_t to, uint8_t)
{
    ExtendedTE* t = *te;
    if (t->styles != nullptr) {
        if (run < 0) run = 0;
        const STElement* e = run < StyleHead(t->styles)->nRuns ? ExtendedStyleEntry(t->styles, StyleRuns(t->styles)[run].style)
                                                               : nullptr;
        if (e == nullptr) e = ExtendedStyleEntry(t->styles, 0);
        if (e != nullptr) {
            TextFont(e->font);
            TextSize(ZoomedSize(e->size, StyleHead(t->styles)->viewZoom));
            TextFace(short(e->face & 0x7F));
            RGBForeColor(&e->colour);
        }
    }
    if (t->drawText == nullptr || to <= from) return 1;
    return t->drawText(te, line, TextOf(t) + from, to - from);
}
