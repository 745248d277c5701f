// Windows and dialogs as far as drawing needs them: a window is a port with a visibility flag and
// an update region; a dialog is a window. The headless host makes them; nothing is shown.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

typedef struct OpaqueWindowPtr* WindowRef;
typedef WindowRef WindowPtr;
typedef struct OpaqueDialogPtr* DialogRef;
typedef DialogRef DialogPtr;

// A window drawing into `port` (which stays the caller's), or into a new port of its own of the
// bounds' size when `port` is null. Hidden until ShowWindow. Null when memory fails.
WindowRef ToolboxNewWindow(const Rect* bounds, CGrafPtr port);
void ToolboxDisposeWindow(WindowRef window);
// A dialog over a window (which the dialog then owns).
DialogRef ToolboxNewDialog(WindowRef window);
void ToolboxDisposeDialog(DialogRef dialog);

CGrafPtr GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(CGrafPtr port);  // null when the port is no window's
WindowRef GetDialogWindow(DialogRef dialog);
CGrafPtr GetDialogPort(DialogRef dialog);
DialogRef GetDialogFromWindow(WindowRef window);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
Boolean IsWindowVisible(WindowRef window);
// Adds to (or takes from) the window's update region, in the port's local coordinates.
OSStatus InvalWindowRect(WindowRef window, const Rect* bounds);
OSStatus InvalWindowRgn(WindowRef window, RgnHandle region);
OSStatus ValidWindowRect(WindowRef window, const Rect* bounds);
// Copies the update region into `region`.
void ToolboxGetWindowUpdateRegion(WindowRef window, RgnHandle region);
