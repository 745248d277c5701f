// The exported functions, the handler table, the browser services, instance creation with the
// model negotiation, the idle timer and the Cocoa event translation.
#include "host/entry/entry_points.h"

#include "toolbox/clock.h"

#include "host/drawing/area.h"
#include "host/events/events.h"
#include "host/instances/instance.h"
#include "host/print/dialog_answer.h"
#include "host/scripting/script_object.h"
#include "host/startup/startup.h"
#include "host/streams/streams.h"
#include "host/tutorial/tutorial.h"
#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/graphics/offscreens.h"
#include "toolbox/clock.h"
#include "toolbox/process_state.h"

#include <algorithm>
#include <cstring>

NPNetscapeFuncs* browser = nullptr;
NPZvHostServices* browserHostServices = nullptr;

#define ZV_EXPORT __attribute__((visibility("default")))

extern "C" ZV_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs)
{
    browser = browserFuncs;
    // The browser may unload the library after NP_Shutdown: what the process-wide state gives back
    // at exit it gives back there, not in handlers left to run after the library is gone.
    ToolboxReleaseAtShutdown();
    // Every block of the program comes from the browser from now on.
    if (browser != nullptr && browser->memalloc != nullptr && browser->memfree != nullptr)
        FixeAllocateurNavigateur(browser->memalloc, browser->memfree);
    browserHostServices = nullptr;
    if (browser != nullptr && browser->getvalue != nullptr) {
        NPZvHostServices* services = nullptr;
        // A first-version record (the clock alone) is still taken; its input fields are not read.
        if (browser->getvalue(nullptr, NPNVzvHostServices, &services) == NPERR_NO_ERROR && services != nullptr &&
            services->size >= offsetof(NPZvHostServices, mouseX) && services->microseconds != nullptr)
            browserHostServices = services;
    }
    // A browser that offers its clock drives the program's: timers, drawing and sound all move
    // with it, so that a run repeats to the sample.
    if (browserHostServices != nullptr) ToolboxUseVirtualClock(true, browserHostServices->microseconds() * 1000);
    PlugInstallInputPoll();
    PlugInstallPopupAnswers();
    NPP_Initialize();
    return NPERR_NO_ERROR;
}

extern "C" ZV_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    if (pluginFuncs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
    // The record is written in place up to the last handler; the java-class slot stays the
    // browser's.
    pluginFuncs->size = uint16_t(offsetof(NPPluginFuncs, setvalue) + sizeof(pluginFuncs->setvalue));
    pluginFuncs->version = NP_VERSION_MINOR_PLUGIN;
    pluginFuncs->newp = NPP_New;
    pluginFuncs->destroy = NPP_Destroy;
    pluginFuncs->setwindow = NPP_SetWindow;
    pluginFuncs->newstream = NPP_NewStream;
    pluginFuncs->destroystream = NPP_DestroyStream;
    pluginFuncs->asfile = NPP_StreamAsFile;
    pluginFuncs->writeready = NPP_WriteReady;
    pluginFuncs->write = NPP_Write;
    pluginFuncs->print = NPP_Print;
    pluginFuncs->event = NPP_HandleEvent;
    pluginFuncs->urlnotify = NPP_URLNotify;
    pluginFuncs->getvalue = NPP_GetValue;
    pluginFuncs->setvalue = NPP_SetValue;
    return NPERR_NO_ERROR;
}

extern "C" ZV_EXPORT NPError NP_Shutdown()
{
    NPP_Shutdown();
    if (browserHostServices != nullptr) ToolboxUseVirtualClock(false);
    browserHostServices = nullptr;
    PlugInstallInputPoll();
    return NPERR_NO_ERROR;
}

NPError NPN_GetURL(NPP instance, const char* url, const char* target)
{
    if (browser == nullptr || browser->geturl == nullptr) return NPERR_GENERIC_ERROR;
    return browser->geturl(instance, url, target);
}

void NPN_Status(NPP instance, const char* message)
{
    if (browser != nullptr && browser->status != nullptr) browser->status(instance, message);
}

const char* NPN_UserAgent(NPP instance)
{
    if (browser == nullptr || browser->uagent == nullptr) return nullptr;
    return browser->uagent(instance);
}

void NPN_InvalidateRect(NPP instance, NPRect* rect)
{
    if (browser != nullptr && browser->invalidaterect != nullptr) browser->invalidaterect(instance, rect);
}

void NPN_ForceRedraw(NPP instance)
{
    if (browser != nullptr && browser->forceredraw != nullptr) browser->forceredraw(instance);
}

namespace {
// A browser variable read as a boolean; a failing query counts as no.
bool AskBool(NPP instance, NPNVariable variable)
{
    if (browser == nullptr || browser->getvalue == nullptr) return false;
    NPBool answer = 0;
    return browser->getvalue(instance, variable, &answer) == NPERR_NO_ERROR && answer != 0;
}

NPError SetBrowserValue(NPP instance, NPPVariable variable, intptr_t value)
{
    if (browser == nullptr || browser->setvalue == nullptr) return NPERR_GENERIC_ERROR;
    return browser->setvalue(instance, variable, reinterpret_cast<void*>(value));
}
}  // namespace

NPError NPP_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved)
{
    bool cocoa = AskBool(instance, NPNVsupportsCocoaBool);
    PlugTrace("NPNVsupportsCocoaBool %d", cocoa ? 1 : 0);
    if (cocoa) {
        SetBrowserValue(instance, NPPVpluginEventModel, NPEventModelCocoa);
        bool coreGraphics = AskBool(instance, NPNVsupportsCoreGraphicsBool);
        PlugTrace("NPNVsupportsCoreGraphicsBool %d", coreGraphics ? 1 : 0);
        if (coreGraphics) {
            NPError error = SetBrowserValue(instance, NPPVpluginDrawingModel, NPDrawingModelCoreGraphics);
            if (error != NPERR_NO_ERROR) PlugTrace("Enable NPDrawingModelCoreGraphics error=%d", error);
        }
    }

    NPError result = MyNPP_New(type, instance, mode, argc, argn, argv, saved);
    PlugInInstance* record = result == NPERR_NO_ERROR ? GetInstance(instance) : nullptr;
    if (record == nullptr) return result;
    record->cocoa = cocoa;

    // Idle work under the Cocoa model: a timer of 0.1 s from the browser's event loop.
    if (cocoa) {
        record->timer = 0;
        if (browser != nullptr && browser->scheduletimer != nullptr)
            record->timer = browser->scheduletimer(instance, 100, 1, VectTimerEvent);
        if (record->timer == 0) PlugTrace("**** InstallEventLoopTimer %d", -1);
    }
    return result;
}

void PlugRemoveTimer(PlugInInstance* instance)
{
    if (instance->timer != 0 && browser != nullptr && browser->unscheduletimer != nullptr)
        browser->unscheduletimer(instance->browserInstance, instance->timer);
    instance->timer = 0;
}

void VectTimerEvent(NPP npp, uint32_t)
{
    PlugInInstance* instance = GetInstance(npp);
    if (instance == nullptr) {
        PlugTrace("Timer bad instance");
        return;
    }
    if (instance->timerGuard) {
        PlugTrace("***** CocoaTimerFunc : reentrance !!!!");
        return;
    }
    instance->timerGuard = 1;
    PlugInIdle(instance);
    if (instance->tutorial) {
        PlugDrawSave save;
        if (StartDraw(instance, &save)) {
            PlugZvtIdle(instance);
            EndDraw(instance, &save);
        }
    }
    instance->timerGuard = 0;
}

uint8_t PlugClassicKeyCode(const char* characters)
{
    if (characters == nullptr || characters[0] == 0) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(characters);
    uint32_t c = s[0];
    if (c >= 0xE0 && c < 0xF0 && s[1] != 0 && s[2] != 0)
        c = ((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    switch (c) {
    case NSLeftArrowFunctionKey: return 28;
    case NSRightArrowFunctionKey: return 29;
    case NSUpArrowFunctionKey: return 30;
    case NSDownArrowFunctionKey: return 31;
    case NSPageUpFunctionKey: return 11;
    case NSPageDownFunctionKey: return 12;
    case NSHomeFunctionKey: return 1;
    case NSEndFunctionKey: return 4;
    default: break;
    }
    // The shortcuts are ASCII characters; anything else has no classic code here.
    return c < 0x80 ? uint8_t(c) : 0;
}

int16_t NPP_HandleEvent(NPP npp, void* event)
{
    PlugInInstance* instance = GetInstance(npp);
    if (instance == nullptr || event == nullptr) return 0;
    if (!instance->cocoa) return MyNPP_HandleEvent(instance, static_cast<NPClassicEvent*>(event));

    const auto* cocoa = static_cast<const NPCocoaEvent*>(event);
    NPClassicEvent classic = {};
    bool draw = false;
    switch (cocoa->type) {
    case NPCocoaEventDrawRect:
        instance->context = cocoa->data.draw.context;
        draw = true;
        break;
    case NPCocoaEventMouseDown:
        classic.what = 1;
        classic.where.v = int16_t(cocoa->data.mouse.pluginY);
        classic.where.h = int16_t(cocoa->data.mouse.pluginX);
        instance->mouseV = classic.where.v;
        instance->mouseH = classic.where.h;
        break;
    case NPCocoaEventMouseMoved:
    case NPCocoaEventMouseDragged:
        instance->mouseV = int16_t(cocoa->data.mouse.pluginY);
        instance->mouseH = int16_t(cocoa->data.mouse.pluginX);
        break;
    case NPCocoaEventKeyDown:
        classic.what = 3;
        classic.message = PlugClassicKeyCode(cocoa->data.key.characters) | (uint32_t(cocoa->data.key.keyCode & 0xFF) << 8);
        break;
    default: break;
    }
    int16_t result = 1;
    if (classic.what != 0) result = MyNPP_HandleEvent(instance, &classic);
    if (draw) {
        int16_t rect[4];
        rect[1] = int16_t(cocoa->data.draw.x);
        rect[0] = int16_t(cocoa->data.draw.y);
        rect[3] = int16_t(cocoa->data.draw.x + cocoa->data.draw.width);
        rect[2] = int16_t(cocoa->data.draw.y + cocoa->data.draw.height);
        MacTfrOffscreenToGraphicContexte(instance, cocoa->data.draw.context, rect);
    }
    return result;
}

void MacTfrOffscreenToGraphicContexte(PlugInInstance* instance, CGContextRef context, const int16_t rect[4])
{
    if (context == nullptr || context->pixels == nullptr) return;
    int top = rect[0], left = rect[1], bottom = rect[2], right = rect[3];
    // The browser's rectangle may reach past the offscreen (a resize not yet seen) or the
    // context: only what both hold is copied.
    int limitRight = context->width, limitBottom = context->height;
    Rect bounds = {};
    long rowBytes = 0;
    Ptr base = instance->CocoaOffscreen != nullptr ? QorbGetInfoOffscreen(instance->CocoaOffscreen, &bounds, &rowBytes, nullptr)
                                                   : nullptr;
    if (base != nullptr) {
        limitRight = std::min(limitRight, bounds.right - bounds.left);
        limitBottom = std::min(limitBottom, bounds.bottom - bounds.top);
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, limitRight);
    bottom = std::min(bottom, limitBottom);
    int width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0) return;

    if (base == nullptr) {
        for (int y = top; y < bottom; y++)
            std::fill_n(context->pixels + size_t(y) * size_t(context->rowWords) + left, width, context->fill);
        return;
    }
    // An image built upside down and drawn into the flipped context lands upright: each row of
    // the offscreen goes straight to the same row of the context, made opaque, with no image
    // between them (a copy of the whole area, 3 MB for an 820 x 1,020 area, at every draw).
    for (int r = 0; r < height; r++) {
        uint32_t* row = context->pixels + size_t(top + r) * size_t(context->rowWords) + left;
        const auto* source = reinterpret_cast<const uint32_t*>(base + size_t(top + r) * size_t(rowBytes) + size_t(left) * 4);
        for (int x = 0; x < width; x++) row[x] = source[x] | 0xFF000000u;
    }
}

NPError NPP_SetValue(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

void NPP_URLNotify(NPP, const char*, NPReason, void*) {}
