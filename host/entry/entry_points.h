// The plug-in's face towards the browser: the browser's function table, the services reached
// through it, the handler table given to the browser, the event and drawing model negotiation,
// the 0.1 s timer that drives idle work, and the translation of Cocoa events.
#pragma once

#include "npapi/npapi.h"

#include <cstdint>

struct PlugInInstance;

// The browser's function table, kept from NP_Initialize for the life of the plug-in.
extern NPNetscapeFuncs* browser;
// The headless browser's clock service, when it offers one.
extern NPZvHostServices* browserHostServices;

extern "C" {
NPError NP_Initialize(NPNetscapeFuncs* browserFuncs);
NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
NPError NP_Shutdown();
}

// Browser services. Each calls the browser's slot, and does nothing (or answers "none") without
// a browser table or slot.
NPError NPN_GetURL(NPP instance, const char* url, const char* target);
void NPN_Status(NPP instance, const char* message);
const char* NPN_UserAgent(NPP instance);
void NPN_InvalidateRect(NPP instance, NPRect* rect);
void NPN_ForceRedraw(NPP instance);

NPError NPP_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved);
int16_t NPP_HandleEvent(NPP instance, void* event);
NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value);
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);

// The timer tick of one instance.
void VectTimerEvent(NPP instance, uint32_t timerID);
// Removes the instance's timer (at its destruction).
void PlugRemoveTimer(PlugInInstance* instance);

// Copies the part of the instance's offscreen under `rect` (plug-in coordinates: top, left,
// bottom, right) into the browser's drawing context.
void MacTfrOffscreenToGraphicContexte(PlugInInstance* instance, CGContextRef context, const int16_t rect[4]);

// The classic character code of a Cocoa key event's typed character.
uint8_t PlugClassicKeyCode(const char* characters);
