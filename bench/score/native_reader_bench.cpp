// Speed of the native score file reader: files of 20 staves and 125 to 1000 measures, four notes
// a measure with a chord on the first beat, written by the tests' native-file writer and read
// whole from disk. The aim is at least 100 MB/s of file data, growing linearly with the size.
#include "bench/staff_names.h"
#include "platform/files/current_file.h"
#include "platform/core/memory.h"
#include "platform/files/resource_files.h"
#include "score/document.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/views.h"
#include "tests/support/native_writer.h"
#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "toolbox/resources.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

namespace {
constexpr int kPortees = 20;

NativeDocument Document(int mesures)
{
    NativeDocument d;
    NativeScore s;
    s.measures.assign(size_t(mesures), NativeMeasure{});
    for (int p = 0; p < kPortees; p++) {
        NativeStaff staff;
        staff.id = uint32_t(100 + p);
        staff.name = "Staff " + std::to_string(p + 1);
        for (int m = 0; m < mesures; m++) {
            for (int n = 0; n < 4; n++) {
                NativeSign note;
                note.code = int8_t(48 + (m * 4 + n + p) % 36);
                if (n == 0) {
                    NativeSign lie = note;
                    lie.flagBits = 0x01;  // sounds with the next sign
                    lie.code = int8_t(note.code + 4);
                    staff.signs.push_back(lie);
                }
                staff.signs.push_back(note);
            }
        }
        s.staves.push_back(staff);
    }
    d.scores.push_back(s);
    return d;
}

void Libere(DialogPartition* document)
{
    while (document->nbPartitions > 0 && document->partitions != nullptr)
        SupprimePartition(document, document->partitions[0]);
    LiberePtr(&document->partitions);
    DisposeVuesDocument(document);
    LibereHandle(&document->vues);
    LibereHandle(&document->miseEnPage);  // the page state the layout hooks make
    DisposeDocumentNatif(document);
}

void BM_ChargeMusiqueStandard(benchmark::State& state)
{
    ScratchFolder scratch;
    short ressources = OuvreNomsPortees(scratch);

    NativeWriter w;
    WriteNativeFile(w, Document(int(state.range(0))));
    const std::string chemin = scratch.file("score.mus");
    if (!w.SaveFile(chemin)) {
        state.SkipWithError("the file could not be written");
        return;
    }
    for (auto _ : state) {
        DialogPartition document;
        std::memset(&document, 0, sizeof document);
        SonarelOpenFile(chemin.c_str(), "rb");
        short r = ChargeMusiqueStandard(&document);
        CloseFile();
        if (r != 1) state.SkipWithError("the file did not load");
        state.PauseTiming();
        Libere(&document);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.Size()));
    state.counters["file_KB"] = double(w.Size()) / 1024.0;
    if (ressources > 0) CloseResFile(ressources);
}
}  // namespace

BENCHMARK(BM_ChargeMusiqueStandard)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
