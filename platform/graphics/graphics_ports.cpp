// Access to graphics ports for the program.
#include "platform/graphics/graphics_ports.h"

#include "platform/graphics/offscreens.h"
#include "platform/graphics/patterns.h"
#include "platform/graphics/work_port.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/ports.h"

// Passes port requests on to the toolbox, so callers need not use its port calls directly.
// Switching and reading the current port goes through the Qorb offscreen functions, while the
// "PortCourant" getters ask QuickDraw for its current port at each call and keep no copy. Work
// that needs a document's window or a text record goes through the upcall table, whose entries
// start null and are tested before each call. The text style change is the one operation that
// holds state here, in two file-level variables, between saving and restoring.
GraphicsPortUpcalls gGraphicsPortUpcalls = {};
CGrafPtr gbakContexteTexte = nullptr;

namespace {
ThemeDrawingState state = nullptr;  // the theme drawing state saved around a text style change
}

CGrafPtr CarboniseGetCurrentPort() { return QorbGetPortOffscreen(); }

void CarboniseSetPortDialog(DialogRef dialog) { QorbSetPortOffscreen(GetDialogPort(dialog)); }

void CarboniseSetPortDocument(DialogPartition* document)
{
    CGrafPtr port = nullptr;
    // A null document, an unfilled table entry and a document without a port all leave port null,
    // so all three end in SetPortTemporaire and the previous port never stays current by accident.
    if (document != nullptr && gGraphicsPortUpcalls.documentPort != nullptr)
        port = gGraphicsPortUpcalls.documentPort(document);
    if (port != nullptr)
        QorbSetPortOffscreen(port);
    else
        SetPortTemporaire();
}

WindowRef CarboniseGetDialogWindow(DialogRef dialog) { return GetDialogWindow(dialog); }
CGrafPtr CarboniseGetDialogPort(DialogRef dialog) { return GetDialogPort(dialog); }
CGrafPtr CarboniseGetWindowPort(WindowRef window) { return GetWindowPort(window); }
void CarboniseShowDialog(DialogRef dialog) { ShowWindow(GetDialogWindow(dialog)); }

void CarboniseInvalRect(const Rect* rect)
{
    // The rectangle is in the current port's local coordinates, so the right port must be set
    // before the call. An offscreen port belongs to no window and gives null here.
    WindowRef window = GetWindowFromPort(GetQDGlobalsThePort());
    if (window != nullptr) InvalWindowRect(window, rect);
}

CGrafPtr CarboniseCreatePort() { return CreateNewPort(); }
void CarboniseDisposePort(CGrafPtr port) { DisposePort(port); }
void CarboniseSetPortGrafProcs(CGrafPtr port, CQDProcsPtr procs) { SetPortGrafProcs(port, procs); }
CQDProcsPtr CarboniseGetPortGrafProcs(CGrafPtr port) { return GetPortGrafProcs(port); }
void CarboniseGetRectPort(CGrafPtr port, Rect* rect) { GetPortBounds(port, rect); }
const BitMap* CarboniseGetPortBitMapForCopyBits(CGrafPtr port) { return GetPortBitMapForCopyBits(port); }
const BitMap* CarboniseGetScreenBitsPortCourant() { return GetPortBitMapForCopyBits(GetQDGlobalsThePort()); }

void CarboniseGetQDRectScreenBits(Rect* rect)
{
    if (rect == nullptr) return;
    BitMap screen;
    GetQDGlobalsScreenBits(&screen);
    *rect = screen.bounds;
}

Boolean CarboniseIsPicturePort(CGrafPtr port) { return IsPortPictureBeingDefined(port); }
uint8_t CarboniseIsPicturePortCourant() { return uint8_t(IsPortPictureBeingDefined(GetQDGlobalsThePort()) & 0xFF); }

void CarboniseGetPicFrame(Picture** picture, Rect* frame)
{
    if (frame == nullptr) return;
    *frame = {0, 0, 0, 0};
    SysHandle h = reinterpret_cast<SysHandle>(picture);
    // Ten bytes are the 2-byte size plus four 2-byte coordinates; anything shorter leaves the zero
    // frame set above.
    if (h == nullptr || *h == nullptr || GetHandleSize(h) < 10) return;
    const auto* p = reinterpret_cast<const uint8_t*>(*h) + 2;
    // Joins two bytes, high byte first, whatever the machine's byte order. The cast to short keeps
    // the sign: 0x00 0x64 gives 100, and 0xFF 0xF6 gives 65526, which becomes -10.
    auto big = [p](int i) { return short((p[2 * i] << 8) | p[2 * i + 1]); };
    *frame = {big(0), big(1), big(2), big(3)};
}

short CarboniseGetTextSizePortCourant() { return GetPortTextSize(GetQDGlobalsThePort()); }
short CarboniseGetTextFontPortCourant() { return GetPortTextFont(GetQDGlobalsThePort()); }
Style CarboniseGetTextFacePortCourant() { return GetPortTextFace(GetQDGlobalsThePort()); }
short CarboniseGetTextModePortCourant() { return GetPortTextMode(GetQDGlobalsThePort()); }
Fixed CarboniseGetTextSpExtraPortCourant() { return GetPortSpExtra(GetQDGlobalsThePort()); }
void CarboniseGetPenLocPortCourant(Point* location) { GetPortPenLocation(GetQDGlobalsThePort(), location); }
short CarboniseGetPenMode() { return GetPortPenMode(GetQDGlobalsThePort()); }
void CarboniseGetRgbForeColor(RGBColor* colour) { GetPortForeColor(GetQDGlobalsThePort(), colour); }
void CarboniseGetRgbBackColor(RGBColor* colour) { GetPortBackColor(GetQDGlobalsThePort(), colour); }
short CarboniseGetTextSizePort(CGrafPtr port) { return GetPortTextSize(port); }
short CarboniseGetTextFontPort(CGrafPtr port) { return GetPortTextFont(port); }
Style CarboniseGetTextFacePort(CGrafPtr port) { return GetPortTextFace(port); }

void CarboniseSetCursorArrow()
{
    static Cursor arrow;
    SetCursor(GetQDGlobalsArrow(&arrow));
}

void CarboniseExtendedTESetStyle(short mode, const TextStyle* style, short redraw, ExtendedTE* te)
{
    // Saved before any switch, because the last line returns to this port even when the record has
    // none of its own.
    gbakContexteTexte = QorbGetPortOffscreen();
    CGrafPtr port = nullptr;
    if (te != nullptr && gGraphicsPortUpcalls.textRecordPort != nullptr) port = gGraphicsPortUpcalls.textRecordPort(te);
    if (port != nullptr) QorbSetPortOffscreen(port);
    // Taken after the port switch, since the theme state belongs to the current port. The
    // normalising and the white pen are skipped when the save fails, as nothing could then undo
    // them.
    bool saved = GetThemeDrawingState(&state) == noErr;
    if (saved) {
        NormalizeThemeDrawingState();
        PenPat(&PatWhite);
    }
    if (gGraphicsPortUpcalls.extendedTESetStyle != nullptr) gGraphicsPortUpcalls.extendedTESetStyle(mode, style, redraw, te);
    // Must run while the record's port is still current, so before the port is put back. Passing
    // true also disposes of the saved state, which is why the variable is cleared next.
    if (saved) SetThemeDrawingState(state, true);
    state = nullptr;
    QorbSetPortOffscreen(gbakContexteTexte);
}
