// The play request, pause and stop, transposition and the maker's server request.
#include "host/commands/play.h"

#include "host/drawing/area.h"
#include "host/entry/entry_points.h"
#include "host/instances/instance.h"
#include "host/loading/document_loading.h"
#include "host/position_bar/position_bar.h"
#include "host/startup/startup.h"
#include "host/streams/streams.h"
#include "platform/core/errors.h"
#include "score/editing/transposition.h"
#include "toolbox/resources.h"

#include <cstdio>
#include <cstring>
#include <string>

PlugInInstance* plugInInstancePlay = nullptr;
PlugInInstance* redrawInstance = nullptr;
PlugInInstance* curThis = nullptr;

void SetCurThis(PlugInInstance* instance) { curThis = instance; }
PlugInInstance* GetCurThis() { return curThis; }

bool IsDocumentEnCoursDeJeu(PlugInInstance* instance)
{
    return instance != nullptr && instance->document != nullptr && plugInInstancePlay == instance;
}

short PlugInJoueMusique(PlugInInstance* instance)
{
    if (!instance->playOn) return 0;
    SetCurThis(instance);
    if (plugInInstancePlay != nullptr && plugInInstancePlay != instance) {
        redrawInstance = plugInInstancePlay;
        PlugInArreteMusique(plugInInstancePlay, 0);
    }
    if (!PlugBeginFile(instance)) return 0;
    // stub: the sequencer, the sound base and the output settings come with the sound pieces;
    // until then nothing plays and the document is released again
    PlugEndFile(instance);
    return 0;
}

void PlugInPauseMusique(PlugInInstance* instance)
{
    if (instance->pausePosition != 0) {
        PlugInJoueMusique(instance);
        return;
    }
    // stub: the playing position is kept when the sequencer exists
    PlugEndFile(instance);
}

short PlugInArreteMusique(PlugInInstance* instance, short clearPause)
{
    short result = 0;
    if (IsDocumentEnCoursDeJeu(instance)) {
        // stub: the sequencer is stopped when it exists
        PlugEffacePosMusique(instance);
        instance->cursorOffset = 0;
        result = 1;
    }
    if (plugInInstancePlay == instance) plugInInstancePlay = nullptr;
    PlugEndFile(instance);
    if (clearPause) instance->pausePosition = 0;
    return result;
}

void AppliqueTranspose(PlugInInstance* instance)
{
    if (instance->document == nullptr) return;
    int d = instance->transpOffset - instance->appliedTransposition;
    while (d > 12 || d < -12) {
        int step = d > 0 ? 12 : -12;
        DoTransposeRapide(&instance->document->partition, short(step));
        d -= step;
    }
    if (d != 0) DoTransposeRapide(&instance->document->partition, short(d));
    instance->appliedTransposition = instance->transpOffset;
}

namespace {
// Query values are percent-encoded: a page address holds characters of its own syntax.
std::string Encode(const char* text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || std::strchr("-_.~", *p)) {
            out += char(*p);
        } else {
            out += '%';
            out += hex[*p >> 4];
            out += hex[*p & 15];
        }
    }
    return out;
}
}  // namespace

void PlugInSetCommanServer(PlugInInstance* instance, const char* pageAddress, const char* query, short newWindow)
{
    // Without an address the request would be relative to the page and replace it.
    if (pageAddress == nullptr || pageAddress[0] == 0) return;
    char version[64];
    GetVersionPlugIn(version, sizeof version);
    std::string url = std::string(pageAddress) + "?" + query + "&computer=mac&url=" + Encode(instance->baseURL) +
                      "&vers=" + Encode(version);
    PlugTrace("INFO : Chaine resultat %s", url.c_str());
    short saved = CurResFile();
    UseResFile(resFilePlugIn);
    NPError error = NPN_GetURL(instance->browserInstance, url.c_str(), newWindow ? "_new" : "_self");
    UseResFile(saved);
    if (error != NPERR_NO_ERROR) Collapse("NPN_GetURL : error %d", int(error));
}

// stub: no sound base is opened yet
const char* PlugNomBaseSons() { return ""; }
