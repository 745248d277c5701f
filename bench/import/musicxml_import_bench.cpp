// Importing the MusicXML test suite: every file kept with the tests is parsed and built into a
// score from bytes already in memory, then (second benchmark) laid out into pages as the plug-in
// lays a document out for print, without drawing; the time per iteration is the whole folder's,
// and the "per_file" counter the average for one file.
#include "import/musicxml/musicxml_import.h"
#include "notation/pages/display_modes.h"
#include "notation/score_hooks.h"
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "platform/core/memory.h"
#include "score/document.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/views.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Documents()
{
    std::vector<std::string> docs;
    if (DIR* d = opendir(ZV_MUSICXML_DATA)) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() < 5 || (n.substr(n.size() - 4) != ".xml" && n.find(".musicxml") == std::string::npos)) continue;
            std::ifstream in(std::string(ZV_MUSICXML_DATA) + "/" + n, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            docs.push_back(s.str());
        }
        closedir(d);
    }
    return docs;
}

void Import(const std::string& bytes, bool layOut)
{
    Handle texte = NewHandleMem(uint32_t(bytes.size()), FourCC('b', 'n', 'c', 'h'));
    std::memcpy(*texte, bytes.data(), bytes.size());
    DialogPartition document;
    std::memset(&document, 0, sizeof document);
    ChargeMusiqueXML(&document, texte);
    LibereHandle(&texte);
    if (layOut && document.partitionEditee != nullptr) {
        PartitionHandle score = document.partitionEditee;
        (*score)->resolutionImpression = 72;
        SetModeEcran(score, 2);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    }
    while (document.nbPartitions > 0) SupprimePartition(&document, document.partitions[0]);
    LiberePtr(&document.partitions);
    DisposeVuesDocument(&document);
    LibereHandle(&document.vues);
    LibereHandle(&document.miseEnPage);
    DisposeDocumentNatif(&document);
}

void Corpus(benchmark::State& state, bool layOut)
{
    std::vector<std::string> docs = Documents();
    if (docs.empty()) {
        state.SkipWithError("no MusicXML files");
        return;
    }
    RegisterLayerHooks();
    for (auto _ : state)
        for (const std::string& d : docs) Import(d, layOut);
    state.counters["files"] = double(docs.size());
    state.counters["per_file"] =
        benchmark::Counter(double(docs.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ImportMusicXMLCorpus(benchmark::State& state) { Corpus(state, false); }
BENCHMARK(BM_ImportMusicXMLCorpus)->Unit(benchmark::kMillisecond);

// The aim: under 5 ms a file on average.
void BM_ImportAndLayOutMusicXMLCorpus(benchmark::State& state) { Corpus(state, true); }
BENCHMARK(BM_ImportAndLayOutMusicXMLCorpus)->Unit(benchmark::kMillisecond);

}  // namespace
