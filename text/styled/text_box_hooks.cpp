// The text engine's services to the drawing primitives' text boxes, which sit in the platform
// layer below it and hold records as opaque pointers.
#include "platform/graphics/drawing_primitives.h"
#include "text/styled/styled_strings.h"
#include "text/styled/text_edit.h"

namespace {

// Adapts the text engine's handle-based calls to a table of functions that the platform layer can
// call without knowing the engine's types. RegisterTextBoxHooks fills that table, so it has to run
// before a text box is used through it. The ExtendedTE pointer crossing the boundary is really the
// handle itself in disguise: StylNew converts it outward, and this cast restores it before each
// engine call or field access.
ExtendedTEHandle H(ExtendedTE* te) { return reinterpret_cast<ExtendedTEHandle>(te); }

ExtendedTE* StylNew(const Rect* destination, const Rect* view)
{
    return ExtendedPlatformRecord(ExtendedTEStylNew(destination, view));
}

void Dispose(ExtendedTE* te) { ExtendedTEDispose(H(te)); }
short SetRotation(ExtendedTE* te, short degrees) { return ExtendedTESetRotation(H(te), degrees); }
void LoadText(ExtendedTE* te, const char* data, int32_t length, const TextStyle* style)
{
    CvtTextDataToTEHandle(H(te), data, length, style);
}
void SetJust(short just, ExtendedTE* te) { ExtendedTESetJust(just, H(te)); }
void SetWrap(short on, ExtendedTE* te) { ExtendedTESetWrap(on, H(te)); }
void SetNoClip(short on, ExtendedTE* te) { ExtendedTESetNoClipToViewRect(on, H(te)); }
void SetErase(short on, ExtendedTE* te) { ExtendedTESetEraseBackground(on, H(te)); }
void SetUnicode(ExtendedTE* te, short on) { ExtendedSetUnicodeMode(H(te), on); }
void CalText(ExtendedTE* te) { ExtendedTECalText(H(te)); }
void Activate(ExtendedTE* te) { ExtendedTEActivate(H(te)); }
void DoText(ExtendedTE* te, int32_t from, int32_t to, short oldHeight) { ExtendedTEDoText(H(te), from, to, oldHeight); }
// Passes the last line's index, then 0, so a record with 3 lines asks for (2, 0). It uses nLines
// as it stands and recalculates nothing.
int32_t TextHeight(ExtendedTE* te)
{
    ExtendedTEHandle h = H(te);
    return ExtendedTEGetHeight((*h)->nLines - 1, 0, h);
}
int32_t TextLength(ExtendedTE* te) { return (*H(te))->teLength; }
int32_t Encoding(ExtendedTE* te) { return (*H(te))->encoding; }
CGrafPtr Port(ExtendedTE* te) { return (*H(te))->port; }

short MeasuringDraw(ExtendedTEHandle te, int32_t line, const char* bytes, int32_t count)
{
    return VectStdCalculeTexteSize(ExtendedPlatformRecord(te), line, bytes, count);
}
// Overwrites the record's drawText without keeping the previous one, so later drawing through that
// field goes to MeasuringDraw.
void SetMeasuringDraw(ExtendedTE* te) { (*H(te))->drawText = MeasuringDraw; }

}  // namespace

void RegisterTextBoxHooks()
{
    // Entries are matched by position. SetJust, SetWrap, SetNoClip and SetErase share one
    // signature, so swapping them would still compile.
    gTextBoxUpcalls = {StylNew,  Dispose, SetRotation, LoadText, SetJust,    SetWrap,    SetNoClip,
                       SetErase, SetUnicode, CalText,  Activate, DoText,     TextHeight, TextLength,
                       Encoding, Port,    SetMeasuringDraw};
}
