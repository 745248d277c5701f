// The text-edit record: creation and disposal, accessors and setters, the standard callbacks,
// the saved text and pen states, and the registration of the engine in the platform's tables.
#include "text/styled/text_edit.h"

#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/rotation.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "text/charsets/unicode.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds and frees text-edit records, supplies their default callbacks and links them to the
// platform layer. ExtendedTEStylNew extends ExtendedTENew by attaching a style handle, and both
// end in ExtendedTECalText so that a new record has been laid out once. A record owns its text,
// line starts and styles, each in a handle of its own, and ExtendedTEDispose frees them with it.
// The setters from ExtendedSetUnicodeMode to ExtendedActiveModeBlendSelection only store fields:
// they neither lay out again nor redraw. ExtendedGetTextState and ExtendedSetTextState work as a
// pair around code that changes the port's text settings.
constexpr uint32_t kTagRecord = FourCC('a', 'a', 'a', '1');

}  // namespace

ExtendedTEHandle ExtendedTENew(const Rect* destination, const Rect* view)
{
    if (destination == nullptr || view == nullptr) return nullptr;
    ExtendedTEHandle te = reinterpret_cast<ExtendedTEHandle>(NewHandleMemClear(sizeof(ExtendedTE), kTagRecord));
    if (te == nullptr) return nullptr;
    // Room for one int32_t: with no lines yet, the table of nLines + 1 starts has a single entry.
    Handle starts = NewHandleMemClear(sizeof(int32_t), kTagRecord);
    Handle text = NewHandleMem(0, kTagRecord);
    // A partial allocation is undone in full, so the caller gets a complete record or null.
    if (starts == nullptr || text == nullptr) {
        DisposeHandleMem(starts);
        DisposeHandleMem(text);
        DisposeHandleMem(reinterpret_cast<Handle>(te));
        return nullptr;
    }
    ExtendedTE* t = *te;
    SetBigRect(&t->destRect, destination->left, destination->top, destination->right, destination->bottom);
    t->viewRect = *view;
    t->teLength = 0;
    t->eraseBackground = 1;
    t->encoding = kEncodingUTF8;
    t->backColor = {65535, 65535, 65535};
    t->lineStarts = starts;
    t->hText = text;

    // A record draws in the port current when it is made; without one, in the work port.
    CGrafPtr saved = GetQDGlobalsThePort();
    if (saved == nullptr) SetPortTemporaire();
    t->port = GetQDGlobalsThePort();
    t->txMode = GetPortTextMode(t->port);
    RGBColor fore = {0, 0, 0};
    GetForeColor(&fore);
    // The first style is copied from the port, so a new record starts with whatever font, face,
    // size and colour were current.
    TextStyle style = {GetPortTextFont(t->port), uint8_t(GetPortTextFace(t->port)), GetPortTextSize(t->port), fore};
    // These five slots are filled before the style is set and the first layout runs, so neither
    // meets them empty.
    t->wordBreak = vect_wordBreak;
    t->inEscape = vect_inEscape;
    t->clikLoop = ExtendedTEClikLoop;
    t->drawText = VectStdDrawText;
    t->textWidth = VectStdTextWidth;
    t->just = 0;
    ExtendedTESetStyle(15, &style, 0, te);
    ExtendedTESetStartEnd(te, 0, 0);
    // Only the temporary port is undone, which brings back the state of having no current port.
    if (saved == nullptr) SetPort(saved);
    ExtendedTECalText(te);
    return te;
}

ExtendedTEHandle ExtendedTEStylNew(const Rect* destination, const Rect* view)
{
    ExtendedTEHandle te = ExtendedTENew(destination, view);
    if (te == nullptr) return nullptr;
    StyleHandle styles = ExtendedNewStylHandle();
    if (styles == nullptr) {
        ExtendedTEDispose(te);
        return nullptr;
    }
    (*te)->lineHeight = -1;
    (*te)->fontAscent = -1;
    (*te)->txSize = -1;
    // The record takes over the handle here, so from now on ExtendedTEDispose frees it too.
    ExtendedSetStylHandle(styles, te);
    Extended_InitStyle(te);
    // ExtendedTENew laid the record out as unstyled; this second pass works with the styles in
    // place.
    ExtendedTECalText(te);
    return te;
}

void ExtendedDisposeExtText(ExtendedTEHandle te)
{
    if (te == nullptr) return;
    // The field is cleared after the disposal so that a later call does not hand over the same
    // handle again.
    ExtendedDisposeStylHandle((*te)->styles);
    (*te)->styles = nullptr;
}

// The record handle goes last because the other handles are read through it.
void ExtendedTEDispose(ExtendedTEHandle te)
{
    if (te == nullptr) return;
    ExtendedDisposeExtText(te);
    DisposeHandleMem((*te)->hText);
    DisposeHandleMem((*te)->lineStarts);
    DisposeHandleMem(reinterpret_cast<Handle>(te));
}

Handle ExtendedTEGetText(ExtendedTEHandle te) { return te != nullptr ? (*te)->hText : nullptr; }

StyleHandle ExtendedGetStylHandle(ExtendedTEHandle te) { return te != nullptr ? (*te)->styles : nullptr; }

// Takes ownership of the handle and disposes of the one it replaces. Setting the handle already in
// place frees nothing; passing null leaves the record unstyled.
void ExtendedSetStylHandle(StyleHandle styles, ExtendedTEHandle te)
{
    if (te == nullptr) return;
    if ((*te)->styles != styles) ExtendedDisposeExtText(te);
    (*te)->styles = styles;
}

// Changes only how the bytes are read; text already in the record is not converted.
void ExtendedSetUnicodeMode(ExtendedTEHandle te, short on) { (*te)->encoding = on ? kEncodingUTF8 : kEncodingText8Bit; }

void ExtendedTESetJust(short just, ExtendedTEHandle te) { (*te)->just = just; }

// Returns 1 when the angle was stored, and 0 when the application is not a Unicode one and the old
// angle stays.
short ExtendedTESetRotation(ExtendedTEHandle te, short degrees)
{
    short unicode = IsUnicodeApplication() ? 1 : 0;
    if (unicode) (*te)->rotation = degrees;
    return unicode;
}

void ExtendedTESetEraseBackground(short on, ExtendedTEHandle te) { (*te)->eraseBackground = on ? 1 : 0; }

// The field has the opposite sense of the argument, and only the low byte counts: 1 gives noWrap
// 0, while 0 and 256 both give noWrap 1.
void ExtendedTESetWrap(short on, ExtendedTEHandle te) { (*te)->noWrap = uint8_t(on & 0xFF) ? 0 : 1; }

void ExtendedTESetNoClipToViewRect(short on, ExtendedTEHandle te) { (*te)->noClip = on ? 1 : 0; }

void ExtendedTEAutoView(short on, ExtendedTEHandle te) { (*te)->autoView = int16_t(on & 0xFF); }

void ExtendedActiveModeBlendSelection(ExtendedTEHandle te, const RGBColor* colour)
{
    (*te)->blendSelection = 1;
    // Without a colour, blending is still switched on and the earlier blendColor is kept.
    if (colour != nullptr) (*te)->blendColor = *colour;
}

// Without a current port this makes one and sets it, so each call needs its ExtendedSetTextState
// to dispose of that port.
void ExtendedGetTextState(TextStateRec* state)
{
    std::memset(state, 0, sizeof(TextStateRec));
    CGrafPtr port = GetQDGlobalsThePort();
    if (port == nullptr) {
        state->font = -1;
        state->size = -1;
        state->scratch = CarboniseCreatePort();
        SetPort(state->scratch);
        return;
    }
    state->font = GetPortTextFont(port);
    state->size = GetPortTextSize(port);
    state->face = uint8_t(GetPortTextFace(port));
    state->mode = GetPortTextMode(port);
    state->spExtra = GetPortSpExtra(port);
}

void ExtendedSetTextState(const TextStateRec* state)
{
    if (state->scratch != nullptr) {
        // The scratch port is detached before disposal if still current, or the current port would
        // point at a disposed one. A port set meanwhile is left alone.
        if (GetQDGlobalsThePort() == state->scratch) SetPort(nullptr);
        CarboniseDisposePort(state->scratch);
        return;
    }
    if (GetQDGlobalsThePort() == nullptr) return;
    TextFont(state->font);
    TextSize(state->size);
    TextFace(state->face);
    TextMode(state->mode);
    SpaceExtra(state->spExtra);
}

// The foreground colour is not part of this state; ExtendedAfficheCurseur saves it separately.
void ExtendedGetPenAndColorState(PenColorStateRec* state)
{
    GetPenState(&state->pen);
    GetBackColor(&state->back);
}

void ExtendedSetPenAndColorState(const PenColorStateRec* state)
{
    SetPenState(&state->pen);
    RGBBackColor(&state->back);
}

// Returns 0 where a word ends and 1 elsewhere. In "a-b", offset 1 gives 0 and offsets 0 and 2 give
// 1; spaces and control bytes also give 0.
short vect_wordBreak(ExtendedTEHandle te, int32_t offset)
{
    ExtendedTE* t = *te;
    if (offset < 0 || offset >= t->teLength) return 1;
    const char* text = *t->hText;
    if (t->encoding == kEncodingUTF8) {
        if (offset == 0) return 1;
        // Stepping back one character and forward again must land on the offset; if not, it lies
        // inside a multi-byte character, where no break is allowed.
        long back = UTFPrevChar(text, offset, t->teLength);
        if (UTFNextChar(text, back, t->teLength) != offset) return 1;
    }
    unsigned char byte = static_cast<unsigned char>(text[offset]);
    return (byte < 33 || byte == '-') ? 0 : 1;
}

short vect_inEscape(ExtendedTEHandle, int32_t) { return 0; }

short VectStdDrawText(ExtendedTEHandle te, int32_t, const char* bytes, int32_t count)
{
    ExtendedTE* t = *te;
    if (count <= 0) return 1;
    if (t->encoding == kEncodingUTF8) {
        UTFDrawText(t->port, bytes, 0, count, t->rotation);
    } else {
        for (int32_t done = 0; done < count;) {
            // DrawText takes a short count, so long text goes in pieces: 70000 bytes become 32000,
            // 32000 and 6000. Each call advances the pen, which joins the pieces.
            short piece = short(std::min<int32_t>(count - done, 32000));
            DrawText(bytes + done, 0, piece);
            done += piece;
        }
    }
    return 1;
}

int32_t VectStdTextWidth(ExtendedTEHandle te, int32_t, const char* text, int32_t start, int32_t count)
{
    ExtendedTE* t = *te;
    if (count <= 0) return 0;
    if (t->encoding == kEncodingUTF8) return UTFTextWidth(t->port, text, start, count);
    int32_t width = 0;
    for (int32_t done = 0; done < count;) {
        short piece = short(std::min<int32_t>(count - done, 32000));
        // Here start is added to the pointer and the piece begins at 0, as TextWidth's offset is a
        // short too.
        width += TextWidth(text + start + done, 0, piece);
        done += piece;
    }
    return width;
}

// ---- The platform's calls into the engine ----

namespace {

ExtendedTEHandle FromPlatform(ExtendedTE* te) { return reinterpret_cast<ExtendedTEHandle>(te); }

CGrafPtr RecordPort(ExtendedTE* te) { return te != nullptr ? (*FromPlatform(te))->port : nullptr; }

void RecordSetStyle(short mode, const TextStyle* style, short redraw, ExtendedTE* te)
{
    if (te != nullptr) ExtendedTESetStyle(mode, style, redraw, FromPlatform(te));
}

int16_t RecordRotation(ExtendedTE* te) { return te != nullptr ? (*FromPlatform(te))->rotation : 0; }

void RecordDestination(ExtendedTE* te, BigRect* rect)
{
    if (te != nullptr) *rect = (*FromPlatform(te))->destRect;
}

// The result points into the style handle's block, so it must not be kept across a call that may
// resize or dispose of that handle.
float* RecordViewZoom(ExtendedTE* te)
{
    if (te == nullptr) return nullptr;
    StyleHandle styles = (*FromPlatform(te))->styles;
    return styles != nullptr ? &StyleHead(styles)->viewZoom : nullptr;
}

}  // namespace

ExtendedTE* ExtendedPlatformRecord(ExtendedTEHandle te) { return reinterpret_cast<ExtendedTE*>(te); }

// Each wrapper stored here tests for a null record first, so the platform can ask without having
// one.
void RegisterTextEditPlatformHooks()
{
    gGraphicsPortUpcalls.textRecordPort = RecordPort;
    gGraphicsPortUpcalls.extendedTESetStyle = RecordSetStyle;
    gRotationRecordAccess.rotation = RecordRotation;
    gRotationRecordAccess.destination = RecordDestination;
    gRotationRecordAccess.viewZoom = RecordViewZoom;
    RegisterTextBoxHooks();
}
