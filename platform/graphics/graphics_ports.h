// The program's access to graphics ports: the current port and the document's, window and dialog
// ports, port creation, bottleneck procedures, bounds and bit maps, picture recording, the
// current port's text and pen state, the cursor, and the text style changed in a text record's
// own port.
#pragma once

#include "platform/files/preferences.h"
#include "toolbox/mac_types.h"
#include "toolbox/graphics/quickdraw_types.h"
#include "toolbox/windows.h"

struct DialogPartition;
struct ExtendedTE;
struct Picture;  // toolbox/graphics/pictures.h

// Calls into the layers above: the plug-in host knows a document's window, the text engine its
// records' ports and style changes. They fill this table at start-up; an empty entry is skipped.
struct GraphicsPortUpcalls {
    // The port of the document's dialog window, or null when it has none.
    CGrafPtr (*documentPort)(DialogPartition* document);
    // The port a text record draws into.
    CGrafPtr (*textRecordPort)(ExtendedTE* te);
    // Applies a style to a text record's selection (or its typing style).
    void (*extendedTESetStyle)(short mode, const TextStyle* style, short redraw, ExtendedTE* te);
};
extern GraphicsPortUpcalls gGraphicsPortUpcalls;

CGrafPtr CarboniseGetCurrentPort();
void CarboniseSetPortDialog(DialogRef dialog);
// The document's window port, or the temporary work port when the document (or its window) is
// missing.
void CarboniseSetPortDocument(DialogPartition* document);
WindowRef CarboniseGetDialogWindow(DialogRef dialog);
CGrafPtr CarboniseGetDialogPort(DialogRef dialog);
CGrafPtr CarboniseGetWindowPort(WindowRef window);
void CarboniseShowDialog(DialogRef dialog);
// Adds the rectangle to the update region of the current port's window (nothing for other ports).
void CarboniseInvalRect(const Rect* rect);
CGrafPtr CarboniseCreatePort();
void CarboniseDisposePort(CGrafPtr port);
void CarboniseSetPortGrafProcs(CGrafPtr port, CQDProcsPtr procs);
CQDProcsPtr CarboniseGetPortGrafProcs(CGrafPtr port);
void CarboniseGetRectPort(CGrafPtr port, Rect* rect);
const BitMap* CarboniseGetPortBitMapForCopyBits(CGrafPtr port);
const BitMap* CarboniseGetScreenBitsPortCourant();
void CarboniseGetQDRectScreenBits(Rect* rect);
Boolean CarboniseIsPicturePort(CGrafPtr port);
uint8_t CarboniseIsPicturePortCourant();
// The frame of a picture (a system handle of PICT bytes): the four big-endian 16-bit values (top,
// left, bottom, right) after its 16-bit size; (0, 0, 0, 0) for a null or too short picture.
void CarboniseGetPicFrame(Picture** picture, Rect* frame);

// The current port's state.
short CarboniseGetTextSizePortCourant();
short CarboniseGetTextFontPortCourant();
Style CarboniseGetTextFacePortCourant();
short CarboniseGetTextModePortCourant();
Fixed CarboniseGetTextSpExtraPortCourant();
void CarboniseGetPenLocPortCourant(Point* location);
short CarboniseGetPenMode();
void CarboniseGetRgbForeColor(RGBColor* colour);
void CarboniseGetRgbBackColor(RGBColor* colour);
// A given port's text state.
short CarboniseGetTextSizePort(CGrafPtr port);
short CarboniseGetTextFontPort(CGrafPtr port);
Style CarboniseGetTextFacePort(CGrafPtr port);

void CarboniseSetCursorArrow();

// The port saved around a text style change, and the theme drawing state saved with it.
extern CGrafPtr gbakContexteTexte;
// Applies a style in the text record's own port, with the theme drawing state normalised and the
// pen pattern white meanwhile; the current port and its drawing state come back afterwards.
void CarboniseExtendedTESetStyle(short mode, const TextStyle* style, short redraw, ExtendedTE* te);
