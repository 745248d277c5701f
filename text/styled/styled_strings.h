// Styled strings: the stored form in which every text of a score keeps its styles. A string whose
// first byte is 0x01 is styled: 0x01, 'A', decimal fields each closed by 0x03 (style count, run
// count, the style records, the runs with the closing run), 0x02, then the plain text and a NUL.
// Any other string is plain text. Here: reading and writing that form, loading and saving text
// records through it, and the sub-string operations that keep the styles.
#pragma once

#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "text/styled/text_edit.h"

#include <cstdint>

// ---- The plain text (no allocation) ----
bool IsStyledString(const char* string);
int32_t GetStringStyleSize(const char* string);
const char* GetTexteBrutTexteStyle(const char* string);
int32_t GetStrlenBrutTexteStyle(const char* string);
const char* GetTexteBrutTexteStyleAndSize(const char* string, int32_t totalSize, int32_t* outSize);
Handle GetDataTextStyle(const char* string, int32_t totalSize);

// ---- Conversions ----
// A new style handle for a styled string, scaled to the destination resolution; null for a plain
// one. Indices, counts and starts read from the string are checked before use: a style index
// outside the table becomes 0, run starts are held in order within the text, and counts are
// bounded by the bytes that could hold them.
StyleHandle CvtTextDataToStyleHandle(const char* string);
Handle CvtStyleHandleToTextData(StyleHandle styles, TextStyle* outTextStyle);
Handle CvtStyleHandleToTextDataRange(StyleHandle styles, int32_t from, int32_t to, const TextStyle* defaultStyle,
                                     TextStyle* outTextStyle);
void AddSTElementStyleHandle(Handle output, const STElement* style, STElement* previous);
// Appends {start, index} to `runs` (a handle of StyleRun), the index naming the first equal
// entry of `styles` (a handle of STElement) or a new copy of `style`.
void AddRunAndStyle(const STElement* style, int32_t start, Handle runs, Handle styles);
void CvtTextDataToTEHandle(ExtendedTEHandle te, const char* data, int32_t length, const TextStyle* textStyle);
void AddStyleHandleRangeToText(ExtendedTEHandle te, const char* string, int32_t offset, const TextStyle* defaultStyle);
char* CvtExtendedTEHandleToTextData(ExtendedTEHandle te, int32_t maxLength, TextStyle* outTextStyle);
char* CreeChaineStyle(const char* text, const TextStyle* textStyle);
short ExtraitStyleChaine(const char* string, int32_t offset, TextStyle* outTextStyle);

// ---- Sub-strings (new blocks, freed with DisposePtrMem) ----
constexpr int32_t kInsereEnFin = 9999;  // the callers' offset for "at the end"
char* ExtraitSousChaineStyle(const char* string, int32_t from, int32_t to, const TextStyle* defaultStyle);
char* InsereSousChaineStyle(const char* insert, int32_t insertLength, const char* target, int32_t offset,
                            int32_t targetLength);
char* SupprimeSousChaineStyle(const char* string, int32_t from, int32_t to, int32_t length);
char* ConcateneChaineAvecStyle(const char* text, const TextStyle* textStyle, char* target);
char* ConcateneSousChaineStyle(const char* source, int32_t from, int32_t to, char* target);

// ---- Substituting text while keeping the runs ----
Handle InjecteRunsDansChaine(const char* string, int32_t byteLength);
Handle RecupereRunsDansChaine(const char* model, int32_t length, char* markedText);

// ---- Drawing ----
short TraceChaineStyle(const char* string, int32_t from, int32_t count, short angle);
