// PARAMs from outside applied to an instance that then receives a document: the first byte
// chooses the document (a small ABC tune or a small MusicXML score, both read, laid out and
// drawn), the rest is read as lines "NAME=VALUE", each one argument of NPP_New after the
// document's SRC. The instance gets a small window, its document, a draw, a few timer ticks and
// a print, then is destroyed; it must keep neither its private data nor a timer.
#include "fuzz/host/fuzzed_plugin.h"
#include "platform/core/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const char kTune[] = "X:1\nT:Air\nC:Someone\nM:3/4\nL:1/8\nQ:1/4=120\nK:D\n"
                     "|:A2|d2 f2 a2|g2 e2 c2|d4 A2|B2 c2 d2:|\nw:la la la la la la\n";
const char kScore[] =
    "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><work><work-title>Air</work-title></work>"
    "<part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part>"
    "<score-part id=\"P2\"><part-name>Cello</part-name></score-part></part-list>"
    "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>2</divisions><key><fifths>2</fifths></key>"
    "<time><beats>2</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>"
    "<note><pitch><step>D</step><octave>5</octave></pitch><duration>2</duration><type>quarter</type>"
    "<lyric><text>la</text></lyric></note>"
    "<note><pitch><step>F</step><alter>1</alter><octave>5</octave></pitch><duration>2</duration><type>quarter</type></note>"
    "</measure><measure number=\"2\"><note><rest/><duration>4</duration></note></measure></part>"
    "<part id=\"P2\"><measure number=\"1\"><attributes><divisions>2</divisions><clef><sign>F</sign><line>4</line></clef>"
    "</attributes><note><pitch><step>D</step><octave>3</octave></pitch><duration>4</duration><type>half</type></note>"
    "</measure><measure number=\"2\"><note><pitch><step>A</step><octave>2</octave></pitch><duration>4</duration>"
    "<type>half</type></note></measure></part></score-partwise>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NPPluginFuncs* plugin = FuzzedPlugin();
    if (plugin == nullptr || size < 1 || size > 4096) return 0;
    const bool abc = (data[0] & 1) == 0;
    std::string source = abc ? "air.abc" : "air.xml";
    const std::string document = abc ? kTune : kScore;
    std::vector<std::string> names = {"SRC"}, values = {source};
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; at < text.size() && names.size() < 40;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t equal = line.find('=');
        names.push_back(line.substr(0, equal));
        values.push_back(equal == std::string::npos ? std::string() : line.substr(equal + 1));
    }
    std::vector<char*> argn, argv;
    for (size_t i = 0; i < names.size(); i++) {
        argn.push_back(names[i].data());
        argv.push_back(values[i].data());
    }

    NPP_t npp = {};
    if (plugin->newp(const_cast<char*>(kZvMimeType), &npp, NP_EMBED, int16_t(argn.size()), argn.data(), argv.data(),
                     nullptr) != NPERR_NO_ERROR)
        return 0;
    static FuzzedWindow shown(160, 120);
    QuietStream(*plugin, &npp, source.c_str(), reinterpret_cast<const uint8_t*>(document.data()), document.size(),
                document.size(), true);
    plugin->setwindow(&npp, &shown.window);
    QuietDraw(*plugin, &npp, &shown.context);
    for (int tick = 0; tick < 3; tick++) FireFuzzedTimers(&npp);
    NPPrint print = {};
    print.mode = NP_EMBED;
    print.print.embedPrint.window = shown.window;
    plugin->print(&npp, &print);
    NPSavedData* saved = nullptr;
    plugin->destroy(&npp, &saved);
    if (npp.pdata != nullptr || FuzzedTimersLeft(&npp)) __builtin_trap();
    IsPlugTrace = 0;  // DEBUG turns the plug-in's trace on for the process: each input starts without
    return 0;
}
