// What the page-drawing benchmarks share: a new document's score at 72 dpi, the document laid out
// in print display, the offscreen its pages are drawn into, the timed drawing of its first page,
// and the document freed afterwards.
#pragma once

#include "notation/pages/display_modes.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/pagination.h"
#include "platform/graphics/zoom.h"
#include "platform/core/memory.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/views.h"
#include "registration/layer_hooks.h"
#include "toolbox/graphics/quickdraw.h"

#include <benchmark/benchmark.h>
#include <cstring>

// A cleared document with its page layout and a new score, every layer's hooks registered and
// drawing at 72 dpi.
inline PartitionHandle NewPrintScore(DialogPartition* doc)
{
    std::memset(doc, 0, sizeof *doc);
    RegisterLayerHooks();
    SetDpiDest(72);
    GetMisesEnPageDocument(doc);
    return NewPartition(doc);
}

// Measure tables brought up to date and the document paginated in print display at 72 dpi.
inline void LayOutForPrint(DialogPartition* doc, PartitionHandle score)
{
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    (*score)->resolutionImpression = 72;
    SetModeEcran(score, 2);
    RecalculeMiseEnPage(doc);
    CalculeAiresGlobalePageDocument(doc);
    InitAiresEcranImpression(doc);
}

// The offscreen the pages are drawn into, current while it lives.
struct Sheet {
    Rect bounds = {0, 0, 1200, 900};
    GWorldPtr world = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    Sheet()
    {
        GetGWorld(&before, &device);
        NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
        SetGWorld(world, nullptr);
    }
    ~Sheet()
    {
        SetGWorld(before, device);
        DisposeGWorld(world);
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;
};

// The timed loop: the document's first page drawn into a fresh offscreen.
inline void TimeFirstPage(benchmark::State& state, DialogPartition* doc)
{
    Sheet sheet;
    for (auto _ : state) {
        EraseRect(&sheet.bounds);
        benchmark::DoNotOptimize(TracePageDocument(doc, 1, 1.0f, 1, 1));
    }
}

inline void FreeDocument(DialogPartition* doc)
{
    while (doc->nbPartitions > 0 && doc->partitions != nullptr) SupprimePartition(doc, doc->partitions[0]);
    LiberePtr(&doc->partitions);
    DisposeVuesDocument(doc);
    DisposeDocumentNatif(doc);
    LibereHandle(&doc->miseEnPage);
}
