// Fuzz target for imported scores through layout and drawing: the first byte chooses the reader
// (even: MusicXML, odd: ABC, whose tune is the byte's upper bits modulo four), the rest is the
// document. Whatever score the reader made is laid out as the plug-in lays out a document it has
// read (print display, the page of the first page setup at 300 dpi brought to 72), its first pages
// are drawn with the music face, and everything is freed; every block taken must be given back.
#include "fuzz/memory_file.h"
#include "fuzz/notation/drawing_face.h"
#include "fuzz/notation/fuzzed_document.h"
#include "import/abc/abc_reader.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/beam_queue.h"
#include "notation/pages/page_records.h"
#include "notation/score_hooks.h"
#include "platform/core/memory.h"
#include "platform/files/current_file.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/staff_management.h"
#include "score/measure_table.h"
#include "score/partition.h"
#include "toolbox/alerts.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Pages beyond these are not drawn: each is as costly as any, and the first ones show the faults.
constexpr short kPagesDrawn = 4;

bool Import(const uint8_t* data, size_t size, DialogPartition* document, bool abc, short tune)
{
    if (abc) {
        if (!WriteMemoryFile(data, size) || CreePartitionVide(document) == nullptr) return false;
        if (!SonarelOpenFile(MemoryFilePath().c_str(), "rb")) return false;
        short ok = ChargeMusiqueABC(document, tune, nullptr);
        CloseFile();
        return ok != 0;
    }
    Handle texte = NewHandleMem(uint32_t(size), FourCC('f', 'u', 'z', 'z'));
    if (texte == nullptr) return false;
    if (size > 0) std::memcpy(*texte, data, size);
    short ok = ChargeMusiqueXML(document, texte);
    LibereHandle(&texte);
    return ok != 0;
}

// The plug-in's layout of a document it has read.
void LayOut(DialogPartition* document, PartitionHandle score)
{
    int16_t info[6] = {300, 300, 0, 0, 3504, 2475};
    GetPrInfoDocumentHote(document, info);
    if (info[0] <= 0 || info[1] <= 0 || info[0] > 300 || info[1] > 300) info[0] = info[1] = 300;
    // Far fewer pages than a fuzzed setup could ask for keep a run short: the scale is held.
    if (MiseEnPage* m = GetMiseEnPageSorte(document, 0)) {
        if (!(m->echelle >= 0.3f && m->echelle <= 4.0f)) m->echelle = 0.7f;
        if (m->pagesBlanches > 20 || m->pagesBlanches < 0) m->pagesBlanches = 0;
    }
    (*score)->resolutionImpression = info[1];
    InjecteZoomPartition(score, 72.0);
    (*score)->modeEcran = 2;
    SetDpiDest(info[1]);
    InitPortees(score);
    SetTabEltMesureModifie(score, 2);
    MetsEnPageDocumentHote(document, info);
}
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every note is placed among the signs before it: a large document costs its square.
    if (size < 1 || size > 65536) return 0;
    static Rect bounds = {0, 0, 900, 640};
    GWorldPtr sheet = FuzzDrawingSheet(bounds);
    if (sheet == nullptr) return 0;
    static const bool styled = [] {
        GetDefautModeGraphique(&pref.modeGraphique);  // as start-up sets the user's engraving style
        ToolboxSetAlertEcho(false);  // every document that does not load is reported by an alert
        return true;
    }();
    (void)styled;
    const bool abc = (data[0] & 1) != 0;
    const short tune = short((data[0] >> 1) % 4);
    long live = LiveBlockCount();
    DialogPartition document;
    std::memset(&document, 0, sizeof document);
    if (Import(data + 1, size - 1, &document, abc, tune) && document.partitionEditee != nullptr) {
        PartitionHandle score = document.partitionEditee;
        LayOut(&document, score);
        DrawFuzzedPages(&document, score, sheet, bounds, kPagesDrawn);
    }
    DisposeTabQueue();  // the note drawing keeps its stem table from one drawing to the next
    FreeFuzzedDocument(&document);
    if (LiveBlockCount() != live) std::abort();  // nothing the import, layout or drawing made is left
    return 0;
}
