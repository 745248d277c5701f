// The styled text engine: the text-edit record with its callback slots, the style runs and style
// table, line layout, measuring, offsets and points, style ranges, editing and selection, the
// selection region and caret, and drawing with rotation and scrolling.
//
// Offsets, lengths and coordinates are 32-bit. A record's text is 8-bit (encoding 2) or UTF-8
// (encoding 4). Every measuring or drawing step leaves the port's font, size, face, mode and space
// extra as it found them. Main thread only.
#pragma once

#include "platform/graphics/big_rect.h"
#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "toolbox/mac_types.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

struct ExtendedTE;
typedef ExtendedTE** ExtendedTEHandle;

// A style handle: a StyleHeader followed by (run count + 1) StyleRun entries, the last being the
// closing run {text length + 1, -1}.
typedef Handle StyleHandle;

constexpr int32_t kEncodingText8Bit = 2;
constexpr int32_t kEncodingUTF8 = 4;

// ---- Callback slots ----
typedef short (*TEWordBreakProc)(ExtendedTEHandle te, int32_t offset);
typedef short (*TEInEscapeProc)(ExtendedTEHandle te, int32_t offset);
typedef short (*TEClikLoopProc)(Point mouse, ExtendedTEHandle te);
typedef short (*TEDrawTextProc)(ExtendedTEHandle te, int32_t line, const char* bytes, int32_t count);
typedef short (*TEWrapTestProc)(ExtendedTEHandle te, int32_t start, int32_t count);
typedef int32_t (*TETextWidthProc)(ExtendedTEHandle te, int32_t line, const char* text, int32_t start, int32_t count);
typedef void (*TEDeleteHookProc)(ExtendedTEHandle te, short flag);
typedef void (*TELineTableHookProc)(ExtendedTEHandle te, short firstLine, short delta);
typedef int32_t (*TEMeasureHookProc)(ExtendedTEHandle te, int32_t line, int32_t start);
typedef void (*TEAfterDrawProc)(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight, short newHeight);

// ---- The record ----
struct ExtendedTE {
    BigRect destRect;          // layout rectangle; its width is the wrap width
    Rect viewRect;             // the visible part; drawing is clipped to it
    int16_t lineHeight;        // unstyled: ascent + descent + leading; -1 when styled
    int16_t fontAscent;        // unstyled: the font's ascent; -1 when styled
    int32_t caretH, caretV;    // caret of an empty selection (left of the character, line bottom)
    int32_t selStart, selEnd;  // ordered, 0 <= selStart <= selEnd <= length
    int32_t reqStart, reqEnd;  // the two ends as last asked for, unordered
    RGBColor backColor;
    uint8_t blendSelection;
    RGBColor blendColor;
    int16_t active;
    uint8_t suspended;         // while set, redraw requests do nothing
    TEWordBreakProc wordBreak;
    TEInEscapeProc inEscape;
    TEClikLoopProc clikLoop;
    TEDrawTextProc drawText;
    TEWrapTestProc wrapTest;
    TETextWidthProc textWidth;
    TEDeleteHookProc deleteHook;
    TELineTableHookProc lineTableHook;
    TEMeasureHookProc measureHook;
    TEAfterDrawProc afterDraw;
    uint32_t nextBlink;
    int16_t caretShown;
    int16_t just;              // 0 default (left), 1 centred, -1 right, -2 left
    int16_t rotation;          // degrees
    int32_t encoding;          // 2 or 4
    int32_t teLength;
    Handle hText;              // the bytes, without terminator
    uint8_t eraseBackground;
    uint8_t noWrap;
    uint8_t noClip;
    int16_t txFont;
    uint8_t txFace;
    int16_t txMode;
    int16_t txSize;            // -1 when styled
    RGBColor txColor;
    StyleHandle styles;        // null for an unstyled record
    CGrafPtr port;
    int32_t nLines;
    int16_t autoView;
    // The line starts, int32_t x (nLines + 1), in their own handle so that the record never moves.
    Handle lineStarts;
};

// ---- Style table, runs and line heights ----
struct StyleRun {
    int32_t start;
    int16_t style;  // index in the style table; -1 for the closing run
};

struct STElement {
    uint16_t count;   // runs (closing run excluded) that use the entry
    int16_t height;   // ascent + descent + leading at that size
    int16_t ascent;
    int16_t font;
    uint8_t face;
    uint8_t filler;
    int16_t size;
    RGBColor colour;
};

struct LineHeightEntry {
    int16_t height;  // read through its low 15 bits
    int16_t ascent;
};

// The null-style block: its second word is the scrap of the typing style, or null.
struct NullStyleRec {
    int32_t reserved;
    Handle scrap;
};

// One entry of a style scrap; the scrap is a ScrapHeader followed by `count` entries.
struct ScrapStyleEntry {
    int32_t start;
    int16_t height;
    int16_t ascent;
    int16_t font;
    uint8_t face;
    int16_t size;
    RGBColor colour;
};
struct ScrapHeader {
    uint16_t count;
    uint16_t filler;  // keeps the entries aligned
};

struct StyleHeader {
    int16_t nRuns;       // runs without the closing run
    int16_t nStyles;
    Handle styleTab;     // STElement x nStyles
    Handle lhTab;        // LineHeightEntry x (lines + 1)
    float viewZoom;
    Handle nullStyle;    // NullStyleRec
};

inline StyleHeader* StyleHead(StyleHandle h) { return reinterpret_cast<StyleHeader*>(*h); }
inline StyleRun* StyleRuns(StyleHandle h) { return reinterpret_cast<StyleRun*>(*h + sizeof(StyleHeader)); }
inline STElement* StyleTable(StyleHandle h)
{
    Handle t = StyleHead(h)->styleTab;
    return t != nullptr ? reinterpret_cast<STElement*>(*t) : nullptr;
}
inline int32_t* LineStarts(ExtendedTEHandle te) { return reinterpret_cast<int32_t*>(*(*te)->lineStarts); }

// The text state saved around measuring and drawing.
struct TextStateRec {
    int16_t font;
    int16_t size;
    uint8_t face;
    uint8_t filler;
    int16_t mode;
    Fixed spExtra;
    CGrafPtr scratch;  // a port made because none was current
};

struct PenColorStateRec {
    PenState pen;
    RGBColor back;
};

// ---- Record (text_edit.cpp) ----
ExtendedTEHandle ExtendedTENew(const Rect* destination, const Rect* view);
ExtendedTEHandle ExtendedTEStylNew(const Rect* destination, const Rect* view);
void ExtendedTEDispose(ExtendedTEHandle te);
void ExtendedDisposeExtText(ExtendedTEHandle te);
Handle ExtendedTEGetText(ExtendedTEHandle te);
StyleHandle ExtendedGetStylHandle(ExtendedTEHandle te);
void ExtendedSetStylHandle(StyleHandle styles, ExtendedTEHandle te);
void ExtendedSetUnicodeMode(ExtendedTEHandle te, short on);
void ExtendedTESetJust(short just, ExtendedTEHandle te);
short ExtendedTESetRotation(ExtendedTEHandle te, short degrees);
void ExtendedTESetEraseBackground(short on, ExtendedTEHandle te);
void ExtendedTESetWrap(short on, ExtendedTEHandle te);
void ExtendedTESetNoClipToViewRect(short on, ExtendedTEHandle te);
void ExtendedTEAutoView(short on, ExtendedTEHandle te);
void ExtendedActiveModeBlendSelection(ExtendedTEHandle te, const RGBColor* colour);
void ExtendedGetTextState(TextStateRec* state);
void ExtendedSetTextState(const TextStateRec* state);
void ExtendedGetPenAndColorState(PenColorStateRec* state);
void ExtendedSetPenAndColorState(const PenColorStateRec* state);
short vect_wordBreak(ExtendedTEHandle te, int32_t offset);
short vect_inEscape(ExtendedTEHandle te, int32_t offset);
short VectStdDrawText(ExtendedTEHandle te, int32_t line, const char* bytes, int32_t count);
int32_t VectStdTextWidth(ExtendedTEHandle te, int32_t line, const char* text, int32_t start, int32_t count);
// Fills the platform's tables of calls into the engine (a record's port, angle, destination, view
// zoom and style setter, and the text-box services of the drawing primitives).
void RegisterTextEditPlatformHooks();
// The text-box services of the drawing primitives (text_box_hooks.cpp).
void RegisterTextBoxHooks();
// The platform layer holds a record as an opaque ExtendedTE*: the handle itself, cast.
ExtendedTE* ExtendedPlatformRecord(ExtendedTEHandle te);

// ---- Style runs (style_runs.cpp) ----
StyleHandle ExtendedNewStylHandle();
void ExtendedInitStylHandle(StyleHandle styles, const TextStyle* textStyle, int32_t length);
void ExtendedDisposeStylHandle(StyleHandle styles);
short ExtendedAddStyle(const TextStyle* textStyle, StyleHandle styles);
void ExtendedTEStyleToTextStyle(const STElement* entry, TextStyle* textStyle);
int32_t Extended_NumRun(int32_t offset, StyleHandle styles);
int32_t Extended_NewRun(int32_t offset, short style, StyleHandle styles);
void Extended_DelRun(int32_t index, StyleHandle styles);
void Extended_CleanRun(StyleHandle styles, int32_t from, int32_t to);
void ExtendedRunOffset(int32_t offset, int32_t delta, StyleHandle styles);
void ExtendedRunAdjust(int32_t offset, int32_t delta, StyleHandle styles);
void ExtendedGetStyleNull(StyleHandle styles, STElement* entry);
void ExtendedTEGetStyle(int32_t offset, TextStyle* textStyle, short* lineHeight, short* ascent, ExtendedTEHandle te);
int32_t ExtendedTEGetHeight(int32_t line1, int32_t line2, ExtendedTEHandle te);
void Extended_InitStyle(ExtendedTEHandle te);
// Whether the handle holds its runs up to the closing run (a handle whose set-up ran out of
// memory does not).
bool ExtendedStylesUsable(StyleHandle styles);
// The entry of a style index, or null when the index is outside the table.
STElement* ExtendedStyleEntry(StyleHandle styles, int32_t index);
// The metrics of a style as the style table keeps them (the printing music font at a quarter).
void ExtendedStyleMetrics(const TextStyle* style, short* height, short* ascent);

// ---- Style ranges (style_runs.cpp) ----
uint8_t ExtendedTESetStyleRange(uint16_t mode, const TextStyle* style, int32_t start, int32_t end, StyleHandle styles);
void ExtendedTESetStyle(short mode, const TextStyle* style, short redraw, ExtendedTEHandle te);

// ---- Measuring and line layout (line_layout.cpp) ----
int32_t ExtendedTailleTexte(ExtendedTEHandle te, int32_t line, int32_t start, int32_t count, uint8_t keepState);
int32_t ExtendedTailleMaxTexte(ExtendedTEHandle te, int32_t line, int32_t start, int32_t count, uint8_t keepState);
void ExtendedTECalText(ExtendedTEHandle te);
void ExtendedTERecalText(int32_t offset, int32_t changeEnd, int32_t delta, ExtendedTEHandle te, int32_t* outFrom,
                         int32_t* outTo);
short ExtendedTEReformate(int32_t firstLine, int32_t endLine, int32_t delta, ExtendedTEHandle te);
void Extended_DecaleTableauLigne(int32_t firstLine, int32_t delta, ExtendedTEHandle te);
int32_t ExtendedNumLigne(int32_t offset, ExtendedTEHandle te);
void Extended_calc_param_ligne(ExtendedTEHandle te, int32_t line, int32_t* outLength, int32_t* outIndent);
void Extended_affiche_texte_std(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight, short newHeight);
short AfficheMorceauLigne(ExtendedTEHandle te, int32_t line, int32_t run, int32_t from, int32_t to, uint8_t rightToLeft);
// The horizontal offset that the record's justification gives a line.
int32_t ExtendedJustOffset(ExtendedTEHandle te, int32_t line);

// ---- Offsets and points (text_edit_select.cpp) ----
int32_t ExtendedTEGetOffset(Point point, ExtendedTEHandle te);
void ExtendedTEGetPoint(int32_t offset, ExtendedTEHandle te, BigPt* out);

// ---- Editing and selection (text_edit_commands.cpp) ----
void ExtendedTESetStartEnd(ExtendedTEHandle te, int32_t a, int32_t b);
void ExtendedAdjustStartEnd(ExtendedTEHandle te);
void ExtendedTESetSelect(int32_t a, int32_t b, ExtendedTEHandle te);
void ExtendedTESelView(ExtendedTEHandle te);
short ExtendedTEClikLoop(Point mouse, ExtendedTEHandle te);
void ExtendedTEDelete(ExtendedTEHandle te);
void ExtendedTEFastAddData(const void* bytes, int32_t count, ExtendedTEHandle te);
void ExtendedTEDoText(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight);
void Extended_affiche_texte(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight, short newHeight);
void ExtendedTEUpdate(const Rect* rect, ExtendedTEHandle te);
void ExtendedRetraceRegion(ExtendedTEHandle te, RgnHandle region);
void ExtendedTEActivate(ExtendedTEHandle te);
void ExtendedTEIdle(ExtendedTEHandle te);
void ExtendedAfficheCurseur(ExtendedTEHandle te, short show);
// The tick clock the caret blinks by (60 a second), and the blink interval.
uint32_t ExtendedTickCount();
uint32_t ExtendedCaretTime();

// ---- Selection region, inversion and caret (text_edit_select.cpp) ----
RgnHandle CalculeRegionDeSelection(int32_t a, int32_t b, ExtendedTEHandle te);
void ExtendedRetraceAireSelectTexte(ExtendedTEHandle te);
void ExtendedInvertText(int32_t a, int32_t b, uint8_t outline, ExtendedTEHandle te);
void Extended_affiche_select(ExtendedTEHandle te);
void ExtendedFixeSelect(int32_t a, int32_t b, ExtendedTEHandle te);

// ---- Drawing and scrolling (text_edit_draw.cpp) ----
void Extended_affiche_texteExt(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight, short newHeight);
void ExtendedTEScroll(int32_t dh, int32_t dv, ExtendedTEHandle te);
