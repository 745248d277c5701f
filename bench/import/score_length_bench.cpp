// Cost against a score's length: MusicXML scores made of real measures of the test suite (the
// pitches, clef and key-signature files, with the keys and clefs they change to) repeated to 1,000,
// 10,000 and 28,000 measures, on one staff and on 28. Each is imported, laid out for print and its
// first page drawn, as the plug-in shows a document; and imported and written out as zv-dump's
// JSON model. A score holds 7,999 measures: the longer documents are read whole and their first
// 7,999 measures built. The aims: time per measure within 20 % from 1,000 to 28,000 measures,
// under 3 s for 28,000 one-staff measures, and a peak resident size under 300 MB ("peak_rss_MB",
// the process's peak so far, so each case shows at most what it and the smaller ones before it
// needed).
#include "bench/music_face.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "notation/score_hooks.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/views.h"
#include "toolbox/graphics/quickdraw.h"
#include "tools/zv_dump/score_dump.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// The measures of a test file's first part, the white space between tags taken out.
std::vector<std::string> Mesures(const char* nom)
{
    std::ifstream in(std::string(ZV_MUSICXML_DATA) + "/" + nom, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string texte;
    for (const std::string& t = s.str(); char c : t) {
        if ((c == '\n' || c == '\r' || c == ' ' || c == '\t') && !texte.empty() && texte.back() == '>') continue;
        texte += c;
    }
    std::vector<std::string> mesures;
    size_t fin = texte.find("</part>");
    for (size_t p = texte.find("<measure"); p != std::string::npos && p < fin; p = texte.find("<measure", p)) {
        size_t q = texte.find("</measure>", p);
        if (q == std::string::npos) break;
        size_t corps = texte.find('>', p) + 1;
        mesures.push_back(texte.substr(corps, q - corps));
        p = q;
    }
    return mesures;
}

// A score of `staves` parts of `count` measures: the three files' measures in turn, each file's
// first measure bringing back its divisions, time, key and clef.
std::string Partition(int staves, int count)
{
    static const std::vector<std::string> source = [] {
        std::vector<std::string> m;
        for (const char* f : {"01a-Pitches-Pitches.xml", "12aa-Clefs_Pitch_Traditional.xml", "13aa-KeySignatures-Extreme.xml"})
            for (std::string& x : Mesures(f)) m.push_back(std::move(x));
        return m;
    }();
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><score-partwise version=\"3.1\"><part-list>";
    for (int p = 1; p <= staves; p++)
        xml += "<score-part id=\"P" + std::to_string(p) + "\"><part-name>Staff " + std::to_string(p) + "</part-name></score-part>";
    xml += "</part-list>";
    if (source.empty()) return xml + "</score-partwise>";
    for (int p = 1; p <= staves; p++) {
        xml += "<part id=\"P" + std::to_string(p) + "\">";
        for (int m = 0; m < count; m++)
            xml += "<measure number=\"" + std::to_string(m + 1) + "\">" + source[size_t(m) % source.size()] + "</measure>";
        xml += "</part>";
    }
    return xml + "</score-partwise>";
}

void Libere(DialogPartition* doc)
{
    while (doc->nbPartitions > 0 && doc->partitions != nullptr) SupprimePartition(doc, doc->partitions[0]);
    LiberePtr(&doc->partitions);
    DisposeVuesDocument(doc);
    LibereHandle(&doc->vues);
    DisposeDocumentNatif(doc);
    LibereHandle(&doc->miseEnPage);
}

// The score read into the document; false (the benchmark stopped with the reason) when it is not.
bool Importe(benchmark::State& state, DialogPartition* doc, const std::string& xml)
{
    std::memset(doc, 0, sizeof *doc);
    Handle texte = NewHandleMem(uint32_t(xml.size()), FourCC('b', 'n', 'c', 'h'));
    if (texte == nullptr) {
        state.SkipWithError("no memory for the document");
        return false;
    }
    std::memcpy(*texte, xml.data(), xml.size());
    ChargeMusiqueXML(doc, texte);
    LibereHandle(&texte);
    if (doc->partitionEditee != nullptr && XMLGetDerniereErreur()[0] == 0) return true;
    state.SkipWithError("the score did not import");
    Libere(doc);
    return false;
}


void Compteurs(benchmark::State& state, int mesures)
{
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    state.counters["peak_rss_MB"] = double(r.ru_maxrss) / 1024.0;
    state.counters["measures_built"] = mesures;
    // The time per measure built: a document past the limit is read whole but builds 7,999.
    state.counters["per_measure"] = benchmark::Counter(double(mesures > 0 ? mesures : 1), benchmark::Counter::kIsIterationInvariantRate |
                                                                                             benchmark::Counter::kInvert);
}

// Import, the print layout and the first page drawn into an offscreen at 72 dpi.
void BM_ScoreLengthFirstPage(benchmark::State& state)
{
    MusicFace();
    RegisterLayerHooks();
    const std::string xml = Partition(int(state.range(0)), int(state.range(1)));
    Rect bounds = {0, 0, 1200, 900};
    GWorldPtr world = nullptr;
    CGrafPtr avant = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&avant, &device);
    NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
    SetGWorld(world, nullptr);
    int mesures = 0;
    for (auto _ : state) {
        DialogPartition doc;
        if (!Importe(state, &doc, xml)) break;
        PartitionHandle score = doc.partitionEditee;
        SetDpiDest(72);
        (*score)->resolutionImpression = 72;
        SetModeEcran(score, 2);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        RecalculeMiseEnPage(&doc);
        CalculeAiresGlobalePageDocument(&doc);
        InitAiresEcranImpression(&doc);
        EraseRect(&bounds);
        benchmark::DoNotOptimize(TracePageDocument(&doc, 1, 1.0f, 1, 1));
        mesures = (*score)->nbMesures;
        state.PauseTiming();
        SetModeEcran(score, 0);
        Libere(&doc);
        state.ResumeTiming();
    }
    SetGWorld(avant, device);
    DisposeGWorld(world);
    Compteurs(state, mesures);
}

// zv-dump's work: the import and the JSON model written out.
void BM_ScoreLengthModel(benchmark::State& state)
{
    const std::string xml = Partition(int(state.range(0)), int(state.range(1)));
    int mesures = 0;
    for (auto _ : state) {
        DialogPartition doc;
        if (!Importe(state, &doc, xml)) break;
        benchmark::DoNotOptimize(DumpDocument(&doc, "musicxml").size());
        mesures = (*doc.partitionEditee)->nbMesures;
        state.PauseTiming();
        Libere(&doc);
        state.ResumeTiming();
    }
    Compteurs(state, mesures);
}

void Longueurs(benchmark::internal::Benchmark* b)
{
    for (int staves : {1, 28})
        for (int measures : {1000, 10000, 28000}) b->Args({staves, measures});
    b->ArgNames({"staves", "measures"})->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK(BM_ScoreLengthFirstPage)->Apply(Longueurs);
BENCHMARK(BM_ScoreLengthModel)->Apply(Longueurs);

}  // namespace
