// The style handle of styled text records: the style table with its reference counts, the sorted
// style runs, the per-line heights, the typing (null) style, and the style ranges that restyle a
// part of the runs.
#include "text/styled/text_edit.h"

#include "platform/core/errors.h"
#include "platform/graphics/fonts.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kTagStyles = FourCC('a', 'a', 'a', '1');
constexpr uint32_t kTagParsedStyles = FourCC('s', 't', 'y', 'l');
constexpr uint32_t kTagSmall = FourCC('b', 'b', 'b', 'b');

// The run array holds nRuns + 1 entries. The extra one is the closing run, whose start is the text
// length plus one and whose style is -1. A handle that holds just the header, such as a new one
// from ExtendedNewStylHandle, fails this test, and the run functions below then do nothing or
// return -1.
bool HasClosingRun(StyleHandle styles)
{
    if (styles == nullptr || *styles == nullptr) return false;
    int32_t runs = StyleHead(styles)->nRuns;
    return runs >= 0 && GetTailleHandle(styles) >= sizeof(StyleHeader) + uint32_t(runs + 1) * sizeof(StyleRun);
}

// The count is given without the closing run, and its slot is added here. The block may move when
// it is resized, so header and run pointers must be fetched again after a call.
bool ResizeRuns(StyleHandle styles, int32_t runs)
{
    return RetailleHandle(styles, int32_t(sizeof(StyleHeader) + size_t(runs + 1) * sizeof(StyleRun))) != 0;
}

Handle NewNullStyleBlock() { return NewHandleMemClear(sizeof(NullStyleRec), kTagSmall); }

// The block owns its scrap, so the scrap goes first. The size test keeps the scrap field from
// being read out of a block too small to hold it.
void DisposeNullStyleBlock(Handle block)
{
    if (block == nullptr) return;
    if (GetTailleHandle(block) >= sizeof(NullStyleRec)) DisposeHandleMem(reinterpret_cast<NullStyleRec*>(*block)->scrap);
    DisposeHandleMem(block);
}

// The scrap of the typing style when it holds exactly one entry.
ScrapStyleEntry* NullStyleEntry(StyleHandle styles)
{
    Handle block = StyleHead(styles)->nullStyle;
    // Each size test comes before the read it protects. The result points into the scrap itself,
    // so it goes stale once ExtendedTESetStyleRange replaces that scrap.
    if (block == nullptr || GetTailleHandle(block) < sizeof(NullStyleRec)) return nullptr;
    Handle scrap = reinterpret_cast<NullStyleRec*>(*block)->scrap;
    if (scrap == nullptr || GetTailleHandle(scrap) < sizeof(ScrapHeader) + sizeof(ScrapStyleEntry)) return nullptr;
    if (reinterpret_cast<ScrapHeader*>(*scrap)->count != 1) return nullptr;
    return reinterpret_cast<ScrapStyleEntry*>(*scrap + sizeof(ScrapHeader));
}

bool SameColour(const RGBColor& a, const RGBColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Applies the mode bits of a style change; true when the style counts as changed.
bool ApplyMode(uint16_t mode, const TextStyle* given, TextStyle* style)
{
    // Mode 15 sets all four attributes. The two higher bits take precedence over the plain ones:
    // 0x20 toggles face bits instead of setting them, and 0x10 adds to the size instead of
    // replacing it.
    bool changed = false;
    if (mode & 0x01) {
        changed |= style->tsFont != given->tsFont;
        style->tsFont = given->tsFont;
    }
    if (mode & 0x20) {
        // A toggle works on each bit alone: face 0x01 with a given 0x03 becomes 0x02. It counts as
        // a change even when the given face is 0.
        style->tsFace = uint8_t(style->tsFace ^ given->tsFace);
        changed = true;
    } else if (mode & 0x02) {
        changed |= style->tsFace != given->tsFace;
        style->tsFace = given->tsFace;
    }
    if (mode & 0x10) {
        // The given size is a signed step here: 12 with a given -2 becomes 10.
        style->tsSize = int16_t(style->tsSize + given->tsSize);
        changed = true;
    } else if (mode & 0x04) {
        changed |= style->tsSize != given->tsSize;
        style->tsSize = given->tsSize;
    }
    if (mode & 0x08) {
        changed |= !SameColour(style->tsColor, given->tsColor);
        style->tsColor = given->tsColor;
    }
    return changed;
}

// Joins neighbours between lo and hi that share a style or a start. The left run is deleted and
// the right one takes over its start, so of two runs at one start the later style wins:
// {4,A},{4,B} becomes {4,B}, while {0,A},{5,A} becomes {0,A}.
void MergeRuns(StyleHandle styles, int32_t lo, int32_t hi)
{
    int32_t last = StyleHead(styles)->nRuns - 1;
    lo = std::clamp<int32_t>(lo, 0, std::max<int32_t>(last, 0));
    hi = std::clamp<int32_t>(hi, 0, std::max<int32_t>(last, 0));
    // Going from right to left, a deletion shifts just the runs already visited, so the pairs
    // still to come keep their indexes.
    for (int32_t i = hi; i > lo; i--) {
        if (i >= StyleHead(styles)->nRuns) continue;
        StyleRun* runs = StyleRuns(styles);
        if (runs[i].style == runs[i - 1].style || runs[i].start == runs[i - 1].start) {
            int32_t start = runs[i - 1].start;
            Extended_DelRun(i - 1, styles);
            // The start is written after the deletion because Extended_DelRun moves the survivor
            // into slot i - 1 and may move the whole block.
            StyleRuns(styles)[i - 1].start = start;
        }
    }
}

// A last run that holds no byte (it starts at the text length) is removed.
void DropEmptyLastRun(StyleHandle styles)
{
    int32_t n = StyleHead(styles)->nRuns;
    // The closing run starts at length + 1, so a run at that start minus one holds no text: with
    // length 10 the closing run is at 11 and a last run at 10 goes. A single run is kept, since an
    // empty text still needs its style.
    if (n > 1 && StyleRuns(styles)[n - 1].start == StyleRuns(styles)[n].start - 1) Extended_DelRun(n - 1, styles);
}

}  // namespace

bool ExtendedStylesUsable(StyleHandle styles) { return HasClosingRun(styles); }

// The index is checked against both nStyles and the real size of the table. The closing run's
// style of -1 gives null, which callers use as "no style". The pointer leads into the table and
// must not be kept across a call that adds or removes a style.
STElement* ExtendedStyleEntry(StyleHandle styles, int32_t index)
{
    if (styles == nullptr || *styles == nullptr || index < 0 || index >= StyleHead(styles)->nStyles) return nullptr;
    Handle table = StyleHead(styles)->styleTab;
    if (table == nullptr || GetTailleHandle(table) < uint32_t(index + 1) * sizeof(STElement)) return nullptr;
    return reinterpret_cast<STElement*>(*table) + index;
}

// Measures by setting the font, face and size for a moment and asking for the font's metrics. The
// text state is saved first and put back, so a caller that is drawing keeps its own font.
void ExtendedStyleMetrics(const TextStyle* style, short* height, short* ascent)
{
    TextStateRec state;
    ExtendedGetTextState(&state);
    TextFont(style->tsFont);
    TextFace(style->tsFace);
    TextSize(style->tsSize);
    FontInfo info = {0, 0, 0, 0};
    GetFontInfo(&info);
    ExtendedSetTextState(&state);
    // The printing music font is drawn at four times its size, so its metrics count a quarter;
    // all three parts are divided, so that the height matches the glyphs on every path.
    if (quintaraPrint >= 0 && style->tsFont == quintaraPrint) {
        // With ascent 40, descent 12 and leading 4 this gives 10, 3 and 1, hence a height of 14.
        // Each part is truncated by itself.
        info.ascent = short(info.ascent / 4);
        info.descent = short(info.descent / 4);
        info.leading = short(info.leading / 4);
    }
    *ascent = info.ascent;
    *height = short(info.ascent + info.descent + info.leading);
}

// The result has no runs and no closing run yet, so it is not usable until ExtendedInitStylHandle
// or the string parser gives it some.
StyleHandle ExtendedNewStylHandle()
{
    StyleHandle styles = NewHandleMemClear(sizeof(StyleHeader), kTagStyles);
    if (styles == nullptr) return nullptr;
    StyleHead(styles)->lhTab = NewHandleMemClear(sizeof(LineHeightEntry), kTagSmall);
    StyleHead(styles)->nullStyle = NewNullStyleBlock();
    // ExtendedTEGetHeight multiplies by this zoom, so leaving it at the cleared value would make
    // styled lines count as zero high.
    StyleHead(styles)->viewZoom = 1.0f;
    return styles;
}

// Discards whatever the handle held and leaves one run over the whole text. For length 10 the runs
// are {0, style 0} and the closing {11, -1}.
void ExtendedInitStylHandle(StyleHandle styles, const TextStyle* textStyle, int32_t length)
{
    if (styles == nullptr) return;
    StyleHeader* head = StyleHead(styles);
    DisposeHandleMem(head->styleTab);
    DisposeHandleMem(head->lhTab);
    DisposeNullStyleBlock(head->nullStyle);
    // Clearing the header before the resize means that a failed resize leaves no pointers to the
    // blocks just freed.
    std::memset(head, 0, sizeof(StyleHeader));
    if (!ResizeRuns(styles, 1)) return;
    head = StyleHead(styles);
    head->nullStyle = NewNullStyleBlock();
    StyleRun* runs = StyleRuns(styles);
    // Style 0 is named before it exists. The table starts empty, so the ExtendedAddStyle call
    // below places the style at index 0 and the two agree.
    runs[0] = {0, 0};
    runs[1] = {length + 1, -1};
    head->nRuns = 1;
    head->styleTab = NewHandleMem(0, kTagStyles);
    head->viewZoom = 1.0f;
    short index = ExtendedAddStyle(textStyle, styles);
    // ExtendedAddStyle does not count uses, and this run was written without Extended_NewRun, so
    // its one reference is entered by hand.
    if (STElement* entry = ExtendedStyleEntry(styles, index)) entry->count = 1;
    StyleHead(styles)->lhTab = NewHandleMemClear(sizeof(LineHeightEntry), kTagSmall);
}

void ExtendedDisposeStylHandle(StyleHandle styles)
{
    if (styles == nullptr) return;
    StyleHeader* head = StyleHead(styles);
    if (head != nullptr) {
        DisposeHandleMem(head->styleTab);
        DisposeHandleMem(head->lhTab);
        DisposeNullStyleBlock(head->nullStyle);
    }
    DisposeHandleMem(styles);
}

// Finds an equal style or appends a new one, and returns its index, or -1 on null input, a full
// table or failed memory. Height and ascent take no part in the comparison. A new entry has a
// count of 0 until Extended_NewRun makes a run name it.
short ExtendedAddStyle(const TextStyle* textStyle, StyleHandle styles)
{
    if (styles == nullptr || textStyle == nullptr) return -1;
    StyleHeader* head = StyleHead(styles);
    for (int32_t i = 0; i < head->nStyles; i++) {
        STElement* e = ExtendedStyleEntry(styles, i);
        if (e != nullptr && e->font == textStyle->tsFont && e->size == textStyle->tsSize && e->face == textStyle->tsFace &&
            SameColour(e->colour, textStyle->tsColor))
            return short(i);
    }
    if (head->nStyles >= 32767) return -1;
    if (head->styleTab == nullptr) head->styleTab = NewHandleMem(0, kTagParsedStyles);
    if (head->styleTab == nullptr) return -1;
    int32_t index = head->nStyles;
    if (!RetailleHandle(head->styleTab, int32_t((index + 1) * sizeof(STElement)))) return -1;
    // The count goes up after the table has grown but before the entry is stored: a failed resize
    // leaves the old count valid, and ExtendedStyleEntry would return null for an index not yet
    // counted.
    StyleHead(styles)->nStyles = int16_t(index + 1);
    STElement entry = {};
    entry.font = textStyle->tsFont;
    entry.face = textStyle->tsFace;
    entry.size = textStyle->tsSize;
    entry.colour = textStyle->tsColor;
    ExtendedStyleMetrics(textStyle, &entry.height, &entry.ascent);
    *ExtendedStyleEntry(styles, index) = entry;
    return short(index);
}

void ExtendedTEStyleToTextStyle(const STElement* entry, TextStyle* textStyle)
{
    textStyle->tsFont = entry->font;
    textStyle->tsFace = entry->face;
    textStyle->tsSize = entry->size;
    textStyle->tsColor = entry->colour;
}

// Binary search for the run with start <= offset < next start. With starts 0, 5, 9 and a closing
// run at 13, offset 9 moves lo to 1 and then finds run 2. The text length itself (12) still
// belongs to the last run, and 13 gives -1. An offset before the first start gives 0.
int32_t Extended_NumRun(int32_t offset, StyleHandle styles)
{
    if (!HasClosingRun(styles)) return -1;
    const StyleRun* runs = StyleRuns(styles);
    int32_t count = StyleHead(styles)->nRuns;
    int32_t lo = 0, hi = count;
    while (lo + 1 < hi) {
        int32_t mid = (lo + hi) / 2;
        if (runs[mid].start <= offset && offset < runs[mid + 1].start) return mid;
        if (runs[mid].start <= offset) lo = mid;
        else hi = mid;
    }
    if (runs[hi].start > offset) return lo;
    return hi < count ? hi : -1;
}

// Starts a run at offset and returns its index, or -1. A run already starting there just changes
// style; otherwise a slot is opened. The style index must be current, so it has to come from a
// lookup made after the last Extended_DelRun.
int32_t Extended_NewRun(int32_t offset, short style, StyleHandle styles)
{
    int32_t r = Extended_NumRun(offset, styles);
    if (r < 0) return -1;
    int32_t position;
    StyleRun* runs = StyleRuns(styles);
    if (runs[r].start == offset && r < StyleHead(styles)->nRuns) {
        // The old style loses a reference but stays in the table even at 0. Removing it here would
        // renumber the entries and make the caller's style index wrong.
        if (STElement* old = ExtendedStyleEntry(styles, runs[r].style))
            if (old->count > 0) old->count--;
        position = r;
    } else {
        int32_t count = StyleHead(styles)->nRuns;
        if (!ResizeRuns(styles, count + 1)) return -1;
        runs = StyleRuns(styles);
        // Extended_NumRun also answers 0 for an offset before the first run, or when there are no
        // runs at all. The new run then goes in front of slot r, not behind it.
        position = runs[r].start < offset ? r + 1 : r;
        // The closing run moves along, hence count + 1 - position entries. With one run, a split
        // at 4 has position 1 and moves one entry, the closing run.
        std::memmove(runs + position + 1, runs + position, size_t(count + 1 - position) * sizeof(StyleRun));
        StyleHead(styles)->nRuns = int16_t(count + 1);
    }
    runs[position] = {offset, style};
    if (STElement* entry = ExtendedStyleEntry(styles, style))
        if (entry->count < 65535) entry->count++;
    return position;
}

// Removes a run, whose bytes then fall to the run before it, and gives up its style reference. A
// style without users leaves the table and higher indexes drop by one, so style indexes held
// across this call can go stale.
void Extended_DelRun(int32_t index, StyleHandle styles)
{
    if (!HasClosingRun(styles)) return;
    int32_t count = StyleHead(styles)->nRuns;
    if (index < 0 || index >= count) return;
    StyleRun* runs = StyleRuns(styles);
    int16_t s = runs[index].style;
    std::memmove(runs + index, runs + index + 1, size_t(count - index) * sizeof(StyleRun));
    StyleHead(styles)->nRuns = int16_t(count - 1);
    ResizeRuns(styles, count - 1);
    STElement* entry = ExtendedStyleEntry(styles, s);
    if (entry == nullptr) return;
    // An entry the parser left at 0 must not wrap to 65535 and stay for ever.
    if (entry->count > 0) entry->count--;
    if (entry->count != 0) return;
    runs = StyleRuns(styles);
    int32_t left = StyleHead(styles)->nRuns;
    uint16_t users = 0;
    // The runs are counted afresh before the entry is removed, so that the decision does not rest
    // on the stored count alone.
    for (int32_t i = 0; i < left; i++)
        if (runs[i].style == s) users++;
    if (users > 0) {
        // Still named by a run: keep the entry with its true count rather than leave the run
        // pointing at a removed (or a neighbour's) style.
        Collapse("Extended_DelStyle : count illegal ");
        entry->count = users;
        return;
    }
    int32_t styleCount = StyleHead(styles)->nStyles;
    STElement* table = StyleTable(styles);
    std::memmove(table + s, table + s + 1, size_t(styleCount - s - 1) * sizeof(STElement));
    RetailleHandle(StyleHead(styles)->styleTab, int32_t((styleCount - 1) * sizeof(STElement)));
    StyleHead(styles)->nStyles = int16_t(styleCount - 1);
    runs = StyleRuns(styles);
    // Follows the shift of the table: after style 1 is removed, a run that named style 3 names 2.
    // The closing run keeps its -1.
    for (int32_t i = 0; i < left; i++)
        if (runs[i].style > s) runs[i].style--;
}

void Extended_CleanRun(StyleHandle styles, int32_t from, int32_t to)
{
    if (!HasClosingRun(styles) || StyleHead(styles)->nRuns < 1) return;
    MergeRuns(styles, from, to);
    DropEmptyLastRun(styles);
}

// Moves starts at or after offset, the closing run included. With starts 0, 5 and closing 11,
// inserting 3 bytes at 5 gives 0, 8 and 14, so the new bytes fall to the run before the point.
void ExtendedRunOffset(int32_t offset, int32_t delta, StyleHandle styles)
{
    if (!HasClosingRun(styles)) return;
    StyleRun* runs = StyleRuns(styles);
    for (int32_t i = 0; i <= StyleHead(styles)->nRuns; i++)
        if (runs[i].start >= offset) runs[i].start += delta;
}

// Adapts the runs to removed bytes when delta is negative: offset is the start of the gap. With
// starts 0, 4, 6 and closing 11, removing bytes 3 to 8 (delta -5) leaves 0, 3 and closing 6, where
// the run at 3 has the style of the former run at 6.
void ExtendedRunAdjust(int32_t offset, int32_t delta, StyleHandle styles)
{
    if (!HasClosingRun(styles)) return;
    int32_t r = Extended_NumRun(offset, styles);
    if (r < 0) return;
    for (int32_t j = r + 1; j <= StyleHead(styles)->nRuns; j++) {
        StyleRun* runs = StyleRuns(styles);
        int32_t moved = runs[j].start + delta;
        if (moved < offset) {
            // A start that would land before the gap's start lay inside the gap and is held at
            // offset. If the run before already sits there, it has lost all its bytes and is
            // deleted; j steps back because the current run has moved down one slot.
            if (runs[j - 1].start == offset && j - 1 < StyleHead(styles)->nRuns) {
                Extended_DelRun(j - 1, styles);
                j--;
                runs = StyleRuns(styles);
            }
            runs[j].start = offset;
        } else {
            runs[j].start = moved;
        }
    }
    // A run that began right at the end of the gap can now share its start with the one before, or
    // meet an equal style, so the neighbours are merged.
    Extended_CleanRun(styles, r - 1, StyleHead(styles)->nRuns - 1);
}

// Fills font, face, size and colour, and leaves the entry's count, height and ascent untouched, so
// callers must not read those. Without a typing style it gives font 1, plain, size 0, black.
void ExtendedGetStyleNull(StyleHandle styles, STElement* entry)
{
    const ScrapStyleEntry* scrap = styles != nullptr ? NullStyleEntry(styles) : nullptr;
    if (scrap != nullptr) {
        entry->font = scrap->font;
        entry->face = scrap->face;
        entry->size = scrap->size;
        entry->colour = scrap->colour;
    } else {
        entry->font = 1;
        entry->face = 0;
        entry->size = 0;
        entry->colour = {0, 0, 0};
    }
}

void ExtendedTEGetStyle(int32_t offset, TextStyle* textStyle, short* lineHeight, short* ascent, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    // The record's own values go in first, so that each early return below still leaves a complete
    // answer.
    textStyle->tsFont = t->txFont;
    textStyle->tsSize = t->txSize;
    textStyle->tsFace = t->txFace;
    textStyle->tsColor = t->txColor;
    if (lineHeight != nullptr) *lineHeight = t->lineHeight;
    if (ascent != nullptr) *ascent = t->fontAscent;
    if (t->styles == nullptr) return;
    int32_t r = Extended_NumRun(offset, t->styles);
    if (r < 0) return;
    STElement* entry = ExtendedStyleEntry(t->styles, StyleRuns(t->styles)[r].style);
    if (entry == nullptr) return;
    ExtendedTEStyleToTextStyle(entry, textStyle);
    if (lineHeight != nullptr) *lineHeight = entry->height;
    if (ascent != nullptr) *ascent = entry->ascent;
}

// Both lines are included and may come in either order. An unstyled record multiplies its one line
// height; a styled one adds up the line table, scaled by the view zoom.
int32_t ExtendedTEGetHeight(int32_t line1, int32_t line2, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    int32_t lower = std::clamp<int32_t>(std::min(line1, line2), 0, t->nLines);
    int32_t upper = std::clamp<int32_t>(std::max(line1, line2), 0, t->nLines);
    if (t->styles == nullptr) {
        // The empty line after the last counts only after a final paragraph mark, CR or LF.
        char last = t->teLength > 0 ? (*t->hText)[t->teLength - 1] : 0;
        if (upper == t->nLines && upper > 0 && t->teLength > 0 && last != '\r' && last != '\n') upper--;
        return (upper - lower + 1) * t->lineHeight;
    }
    if (t->nLines == 0) {
        STElement* first = ExtendedStyleEntry(t->styles, 0);
        return first != nullptr ? first->height : 0;
    }
    Handle table = StyleHead(t->styles)->lhTab;
    if (table == nullptr) return 0;
    int32_t entries = int32_t(GetTailleHandle(table) / sizeof(LineHeightEntry));
    const LineHeightEntry* heights = reinterpret_cast<const LineHeightEntry*>(*table);
    float zoom = StyleHead(t->styles)->viewZoom;
    int32_t total = 0;
    // The top bit of a stored height is not part of the height and is masked off. The sum is cut
    // to a whole number after each line: at zoom 1.5 two lines of 15 give 22, then 44.
    for (int32_t line = lower; line <= upper && line < entries; line++)
        total = int32_t(float(total) + zoom * float(heights[line].height & 0x7FFF));
    return total;
}

void Extended_InitStyle(ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (t->styles == nullptr) return;
    TextStyle style = {GetPortTextFont(t->port), uint8_t(GetPortTextFace(t->port)), GetPortTextSize(t->port), {0, 0, 0}};
    ExtendedInitStylHandle(t->styles, &style, t->teLength);
    if (!HasClosingRun(t->styles)) return;
    int16_t height = 0, ascent = 0;
    const StyleRun* runs = StyleRuns(t->styles);
    for (int32_t i = 0; i < StyleHead(t->styles)->nRuns && runs[i].start < 1; i++) {
        if (const STElement* e = ExtendedStyleEntry(t->styles, runs[i].style)) {
            height = std::max(height, e->height);
            ascent = std::max(ascent, e->ascent);
        }
    }
    Handle table = StyleHead(t->styles)->lhTab;
    if (table != nullptr && GetTailleHandle(table) >= sizeof(LineHeightEntry)) {
        LineHeightEntry* entry = reinterpret_cast<LineHeightEntry*>(*table);
        if (entry->height >= 0) *entry = {height, ascent};
    }
    // The rebuild above left the typing style empty. With a caret as selection, this call gives it
    // the port's style as well.
    ExtendedTESetStyle(15, &style, 0, te);
}

// Restyles the bytes from start to end and returns 1 when the runs were worked on, so that the
// caller lays the text out again. An empty range sets the typing style and returns 0, unless the
// text is empty too.
uint8_t ExtendedTESetStyleRange(uint16_t mode, const TextStyle* style, int32_t start, int32_t end, StyleHandle styles)
{
    if (!HasClosingRun(styles) || style == nullptr) return 0;
    if (start > end) std::swap(start, end);
    if (start == end) {
        STElement current;
        ExtendedGetStyleNull(styles, &current);
        TextStyle typing;
        ExtendedTEStyleToTextStyle(&current, &typing);
        ApplyMode(mode, style, &typing);
        Handle scrap = NewHandleMemClear(sizeof(ScrapHeader), kTagSmall);
        if (scrap != nullptr) {
            if (RetailleHandle(scrap, int32_t(sizeof(ScrapHeader) + sizeof(ScrapStyleEntry)))) {
                ScrapStyleEntry entry = {0, 0, 0, typing.tsFont, typing.tsFace, typing.tsSize, typing.tsColor};
                *reinterpret_cast<ScrapStyleEntry*>(*scrap + sizeof(ScrapHeader)) = entry;
                reinterpret_cast<ScrapHeader*>(*scrap)->count = 1;
            }
            Handle block = StyleHead(styles)->nullStyle;
            if (block == nullptr) block = StyleHead(styles)->nullStyle = NewNullStyleBlock();
            if (block != nullptr) {
                NullStyleRec* rec = reinterpret_cast<NullStyleRec*>(*block);
                // The new scrap is built before the old one is freed, and the block owns it from
                // here on.
                DisposeHandleMem(rec->scrap);
                rec->scrap = scrap;
            } else {
                DisposeHandleMem(scrap);
            }
        }
        // One run with the closing run at 1 means a text of length 0. Its single run is restyled
        // as well, so that it agrees with the typing style.
        bool emptyText = StyleHead(styles)->nRuns == 1 && StyleRuns(styles)[1].start == 1;
        if (!emptyText) return 0;
    }
    int32_t rEnd = Extended_NumRun(end, styles);
    // Splits the runs at both ends by starting a run there in the style already in force. One run
    // over 10 bytes, restyled from 3 to 6, becomes starts 0, 3 and 6, and the loop then touches
    // just the middle one.
    for (int32_t offset : {end, start}) {
        int32_t r = Extended_NumRun(offset, styles);
        if (r >= 0 && r < StyleHead(styles)->nRuns) Extended_NewRun(offset, StyleRuns(styles)[r].style, styles);
    }
    int32_t i = Extended_NumRun(start, styles);
    if (i < 0 || i >= StyleHead(styles)->nRuns) return 1;
    int32_t first = i, last = i;
    for (;;) {
        // The run is copied, because the deletion and insertion below move the array.
        StyleRun run = StyleRuns(styles)[i];
        TextStyle restyled = {0, 0, 12, {0, 0, 0}};
        if (const STElement* entry = ExtendedStyleEntry(styles, run.style)) ExtendedTEStyleToTextStyle(entry, &restyled);
        if (ApplyMode(mode, style, &restyled)) {
            // Deleting first lets a style that no other run uses leave the table. The new index is
            // looked up afterwards, since the deletion may renumber the styles.
            Extended_DelRun(i, styles);
            short index = ExtendedAddStyle(&restyled, styles);
            int32_t placed = Extended_NewRun(run.start, index, styles);
            if (placed >= 0) i = placed;
        }
        last = i;
        if (i + 1 >= StyleHead(styles)->nRuns || StyleRuns(styles)[i + 1].start >= end) break;
        i++;
    }
    // The window reaches the run before the first restyled one as well, so that a restyled run
    // equal to its left neighbour is merged with it.
    MergeRuns(styles, std::min(rEnd - 1, first - 1), last + 2);
    // When end is the text length, the split above made a run there that holds no byte; it goes
    // here.
    DropEmptyLastRun(styles);
    return 1;
}

void ExtendedTESetStyle(short mode, const TextStyle* style, short redraw, ExtendedTEHandle te)
{
    if (te == nullptr || style == nullptr) return;
    ExtendedAdjustStartEnd(te);
    ExtendedTE* t = *te;
    if (t->styles == nullptr) {
        // Font metrics come from the current port, so the record's port is made current for the
        // measuring and the former one is put back.
        CGrafPtr saved = GetQDGlobalsThePort();
        if (t->port != nullptr) SetPort(t->port);
        TextStyle own = {t->txFont, t->txFace, t->txSize, t->txColor};
        ApplyMode(uint16_t(mode), style, &own);
        t->txFont = own.tsFont;
        t->txFace = own.tsFace;
        t->txSize = own.tsSize;
        t->txColor = own.tsColor;
        if (GetQDGlobalsThePort() != nullptr) {
            TextFont(own.tsFont);
            TextFace(own.tsFace);
            TextSize(own.tsSize);
            RGBForeColor(&own.tsColor);
            FontInfo info = {0, 0, 0, 0};
            GetFontInfo(&info);
            t->fontAscent = info.ascent;
            t->lineHeight = short(info.ascent + info.descent + info.leading);
        }
        if (saved != nullptr) SetPort(saved);
        return;
    }
    // A result of 0 means that just the typing style changed, so no layout or redraw is needed.
    if (!ExtendedTESetStyleRange(uint16_t(mode), style, t->selStart, t->selEnd, t->styles)) return;
    // Taken before the recalculation: the line table still holds the heights from before the
    // change, and the redraw needs that former total.
    short oldHeight = short(t->nLines > 0 ? ExtendedTEGetHeight(0, t->nLines - 1, te) : 0);
    int32_t from = 0, to = 0;
    ExtendedTERecalText(t->selStart, t->selEnd, 0, te, &from, &to);
    if (redraw) ExtendedTEDoText(te, from, t->teLength - 1, oldHeight);
}
