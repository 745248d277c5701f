// The least a browser must offer the plug-in, answering every service and recording nothing: for
// the benchmarks and fuzz targets that start the plug-in themselves (the tests' browser records
// what it is asked, over the same table). Also the two things such a browser does to an
// instance: stream a document to it and send it a draw event.
#pragma once

#include "npapi/npapi.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace quiet_browser {

inline void* Alloc(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
inline void Free(void* p) { std::free(p); }
inline NPError GetURL(NPP, const char*, const char*) { return NPERR_NO_ERROR; }
inline void Status(NPP, const char*) {}
inline const char* Agent(NPP) { return "quiet browser"; }
inline NPError GetValue(NPP, NPNVariable variable, void* value)
{
    if (variable == NPNVsupportsCocoaBool || variable == NPNVsupportsCoreGraphicsBool) {
        *static_cast<NPBool*>(value) = 1;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}
inline NPError SetValue(NPP, NPPVariable, void*) { return NPERR_NO_ERROR; }
inline void Invalidate(NPP, NPRect*) {}
inline uint32_t Schedule(NPP, uint32_t, NPBool, void (*)(NPP, uint32_t)) { return 1; }
inline void Unschedule(NPP, uint32_t) {}

}  // namespace quiet_browser

inline NPNetscapeFuncs QuietBrowserFunctions()
{
    using namespace quiet_browser;
    NPNetscapeFuncs functions = {};
    functions.size = sizeof functions;
    functions.version = 27;
    functions.geturl = GetURL;
    functions.status = Status;
    functions.uagent = Agent;
    functions.memalloc = Alloc;
    functions.memfree = Free;
    functions.getvalue = GetValue;
    functions.setvalue = SetValue;
    functions.invalidaterect = Invalidate;
    functions.scheduletimer = Schedule;
    functions.unscheduletimer = Unschedule;
    return functions;
}

// Streams `size` bytes in chunks of `chunk` under the name `url`, announcing the length or not,
// and ends the stream as done. False when the plug-in refused the stream or a write.
inline bool QuietStream(const NPPluginFuncs& plugin, NPP npp, const char* url, const uint8_t* data, size_t size,
                        size_t chunk, bool announceLength)
{
    NPStream stream = {};
    stream.url = url;
    stream.end = announceLength ? uint32_t(size) : 0;
    uint16_t type = 0;
    if (plugin.newstream(npp, const_cast<char*>(kZvMimeType), &stream, 0, &type) != NPERR_NO_ERROR) return false;
    bool written = true;
    for (size_t at = 0; at < size;) {
        size_t n = chunk < size - at ? chunk : size - at;
        if (plugin.write(npp, &stream, int32_t(at), int32_t(n), const_cast<uint8_t*>(data + at)) != int32_t(n)) {
            written = false;
            break;
        }
        at += n;
    }
    plugin.destroystream(npp, &stream, NPRES_DONE);
    return written;
}

// A draw event over the whole of `context`.
inline void QuietDraw(const NPPluginFuncs& plugin, NPP npp, NPZvDrawContext* context)
{
    NPCocoaEvent event = {};
    event.type = NPCocoaEventDrawRect;
    event.data.draw.context = context;
    event.data.draw.width = context->width;
    event.data.draw.height = context->height;
    plugin.event(npp, &event);
}
