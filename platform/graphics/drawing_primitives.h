// Small drawing operations in the current port: plain and styled text boxes (drawn or measured
// through a text-edit record), text looks, erases, the relief frame, the rest glyph of a
// duration. Lengths in points go through Zoom; colours given as small numbers are palette indices.
#pragma once

#include "platform/files/preferences.h"
#include "toolbox/mac_types.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

struct ExtendedTE;

// The styled text engine lives in the layer above; it fills this table at start-up
// (RegisterTextEditPlatformHooks). While it is empty the styled text boxes draw and measure
// nothing.
struct TextBoxUpcalls {
    ExtendedTE* (*stylNew)(const Rect* destination, const Rect* view);
    void (*dispose)(ExtendedTE* te);
    short (*setRotation)(ExtendedTE* te, short degrees);
    // Loads a plain or styled string of `length` bytes, plain text taking `style`.
    void (*loadText)(ExtendedTE* te, const char* data, int32_t length, const TextStyle* style);
    void (*setJust)(short just, ExtendedTE* te);
    void (*setWrap)(short on, ExtendedTE* te);
    void (*setNoClip)(short on, ExtendedTE* te);
    void (*setEraseBackground)(short on, ExtendedTE* te);
    void (*setUnicodeMode)(ExtendedTE* te, short on);
    void (*calText)(ExtendedTE* te);
    void (*activate)(ExtendedTE* te);
    void (*doText)(ExtendedTE* te, int32_t from, int32_t to, short oldHeight);
    int32_t (*textHeight)(ExtendedTE* te);  // the height of all its lines
    int32_t (*textLength)(ExtendedTE* te);
    int32_t (*encoding)(ExtendedTE* te);
    CGrafPtr (*port)(ExtendedTE* te);
    // Makes the record's drawing pass measure instead of draw (VectStdCalculeTexteSize).
    void (*setMeasuringDraw)(ExtendedTE* te);
};
extern TextBoxUpcalls gTextBoxUpcalls;

// The music-font services of the notation layer; empty entries fall back to plain QuickDraw.
struct MusicTextUpcalls {
    void (*setTextFontSize)(short font, short size);
    void (*drawCharMusical)(short character);
};
extern MusicTextUpcalls gMusicTextUpcalls;

// The largest pen position reached while a record is run through its measuring pass.
extern int16_t GMaxX;

// ---- Text boxes ----
void TextBoxSansFond(const char* text, int32_t length, const Rect* box, short just, short extraLeading);
void TextBoxStyleZoom(const char* data, int32_t length, const Rect* box, short just, const TextStyle* style,
                      short rotation, short eraseBackground, short noWrap);
void TextBoxStyle(const char* data, int32_t length, const Rect* box, short just, const TextStyle* style, short rotation,
                  short eraseBackground, short noWrap);
int32_t TextBoxStyleHeightWrap(const char* data, int32_t length, short width, const TextStyle* style, short unicode);
void TextBoxStyleSize(const char* data, int32_t length, const TextStyle* style, int32_t* outWidth, int32_t* outHeight,
                      short unicode);
void TextBoxStyleArea(const char* data, int32_t length, const TextStyle* style, Rect* area, short unicode);
short VectStdCalculeTexteSize(ExtendedTE* te, int32_t line, const char* text, int32_t length);

// ---- Text looks and erases ----
void TextLook(short font, short size, short face);
void SetTextStyle(const TextStyle* style);
void TextAntiAlias(short flag);
void EraseWhiteRect(const Rect* rect);
void EraseRGBRect(const Rect* rect, uint16_t red, uint16_t green, uint16_t blue);
// Half the pixels of the rectangle turn white (a grey OR pattern): the look of a disabled control.
void PaintWhiteBicRect(const Rect* rect);

// ---- Work port ----
void InitPortTemporaire();
void ClosePortTemporaire();

// ---- Drawing ----
void TraceCadreRelief(const Rect* rect, short fill);
void TraceSilence(short x, short y, int32_t duration);
// The music-font character of a rest duration (truncated to sixty-fourths), or 0 for none.
short CaractereSilence(int32_t duration);
