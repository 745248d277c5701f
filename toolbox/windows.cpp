// Window and dialog records: their ports, visibility and update regions.
#include "toolbox/windows.h"

#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"

#include <algorithm>
#include <new>
#include <vector>

// Keeps window and dialog records in memory and lists each live window in one process-wide vector,
// which GetWindowFromPort searches to get from a port back to its window. A window and its dialog
// point at each other, and disposing of either frees both. Showing and hiding only set a flag. The
// Inval and Valid calls grow or shrink an update region, which ToolboxGetWindowUpdateRegion copies
// out without clearing.
struct OpaqueWindowPtr {
    CGrafPtr port = nullptr;
    // True only when ToolboxNewWindow made the port itself; disposal then frees the port, while a
    // caller's port is left alone.
    bool ownsPort = false;
    bool visible = false;
    RgnHandle update = nullptr;
    DialogRef dialog = nullptr;
};

struct OpaqueDialogPtr {
    WindowRef window = nullptr;
};

namespace {
// The list is built on the first call, so it is ready even for a window made during static
// initialisation.
std::vector<WindowRef>& Windows()
{
    static std::vector<WindowRef> windows;
    return windows;
}
}  // namespace

WindowRef ToolboxNewWindow(const Rect* bounds, CGrafPtr port)
{
    auto* window = new (std::nothrow) OpaqueWindowPtr();
    if (window == nullptr) return nullptr;
    window->update = NewRgn();
    if (port == nullptr) {
        Rect r = bounds != nullptr ? *bounds : Rect{0, 0, 100, 100};
        // The new port keeps the size but starts at 0,0: bounds of top 50, left 20, bottom 250,
        // right 320 give 0, 0, 200, 300.
        Rect local = {0, 0, short(r.bottom - r.top), short(r.right - r.left)};
        GWorldPtr world = nullptr;
        if (NewGWorld(&world, 32, &local, nullptr, nullptr, 0) == noErr) {
            port = world;
            window->ownsPort = true;
        }
    }
    if (port == nullptr || window->update == nullptr) {
        DisposeRgn(window->update);
        delete window;
        return nullptr;
    }
    window->port = port;
    Windows().push_back(window);
    return window;
}

void ToolboxDisposeWindow(WindowRef window)
{
    if (window == nullptr) return;
    auto& windows = Windows();
    // Unlisted before the port is freed, so a search by port cannot find a half-destroyed window.
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    if (window->ownsPort) DisposeGWorld(window->port);
    DisposeRgn(window->update);
    delete window->dialog;
    delete window;
}

DialogRef ToolboxNewDialog(WindowRef window)
{
    if (window == nullptr) return nullptr;
    // A window has at most one dialog; asking again gives the same one.
    if (window->dialog != nullptr) return window->dialog;
    auto* dialog = new (std::nothrow) OpaqueDialogPtr();
    if (dialog == nullptr) return nullptr;
    dialog->window = window;
    window->dialog = dialog;
    return dialog;
}

void ToolboxDisposeDialog(DialogRef dialog)
{
    if (dialog == nullptr) return;
    WindowRef window = dialog->window;
    // Detached first, because ToolboxDisposeWindow deletes the dialog it finds on the window and
    // would free this one twice.
    window->dialog = nullptr;
    delete dialog;
    ToolboxDisposeWindow(window);
}

CGrafPtr GetWindowPort(WindowRef window) { return window != nullptr ? window->port : nullptr; }

WindowRef GetWindowFromPort(CGrafPtr port)
{
    if (port == nullptr) return nullptr;
    // When windows share a port, the one made first is found.
    for (WindowRef window : Windows())
        if (window->port == port) return window;
    return nullptr;
}

WindowRef GetDialogWindow(DialogRef dialog) { return dialog != nullptr ? dialog->window : nullptr; }
CGrafPtr GetDialogPort(DialogRef dialog) { return GetWindowPort(GetDialogWindow(dialog)); }
DialogRef GetDialogFromWindow(WindowRef window) { return window != nullptr ? window->dialog : nullptr; }

void ShowWindow(WindowRef window)
{
    if (window != nullptr) window->visible = true;
}

void HideWindow(WindowRef window)
{
    if (window != nullptr) window->visible = false;
}

Boolean IsWindowVisible(WindowRef window) { return window != nullptr && window->visible; }

OSStatus InvalWindowRect(WindowRef window, const Rect* bounds)
{
    if (window == nullptr || bounds == nullptr) return paramErr;
    RgnHandle r = NewRgn();
    if (r == nullptr) return memFullErr;
    RectRgn(r, bounds);
    UnionRgn(window->update, r, window->update);
    DisposeRgn(r);
    return noErr;
}

OSStatus InvalWindowRgn(WindowRef window, RgnHandle region)
{
    if (window == nullptr || region == nullptr) return paramErr;
    UnionRgn(window->update, region, window->update);
    return noErr;
}

OSStatus ValidWindowRect(WindowRef window, const Rect* bounds)
{
    if (window == nullptr || bounds == nullptr) return paramErr;
    RgnHandle r = NewRgn();
    if (r == nullptr) return memFullErr;
    RectRgn(r, bounds);
    // Only the part of the rectangle that was waiting for an update changes anything.
    DiffRgn(window->update, r, window->update);
    DisposeRgn(r);
    return noErr;
}

void ToolboxGetWindowUpdateRegion(WindowRef window, RgnHandle region)
{
    if (window == nullptr || region == nullptr) return;
    CopyRgn(window->update, region);
}
