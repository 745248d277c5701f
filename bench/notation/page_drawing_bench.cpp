// Pages drawn into an offscreen in print display at 72 dpi: one page of 12 staves of 40 measures
// of quarter notes (with its notes, and with its staves, clefs, keys and bar lines only), and every page of a 100-page score of 4 staves whose measures hold beamed
// eighths, a chord, a beamed triplet and a quarter note; then the same score with marks, slurs,
// dynamics, repeats and voltas.
#include "bench/music_face.h"
#include "bench/notation/print_pages.h"
#include "notation/fonts/music_fonts.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "notation/score_hooks.h"
#include "platform/core/memory.h"
#include "playback/performance/dynamics.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/native/native_staff_records.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/effect_records.h"
#include "score/editing/links.h"
#include "score/repeats/repeats.h"
#include "score/upcalls.h"
#include "score/views.h"
#include "toolbox/graphics/quickdraw.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

namespace {

// A run of signs drawn as nothing, one sign at a time: the page without its notes.
int32_t SansNotes(PorteeHandle, short, short, Signe*, int32_t, int32_t index, int32_t, short, short, short)
{
    return index + 1;
}

// One page of 12 staves of 40 measures of quarter notes, each staff in its own key; with `notes`
// false the staves draw their lines, clefs, keys and bar lines only.
void DrawPage12Staves40Measures(benchmark::State& state, bool notes)
{
    DialogPartition doc;
    PartitionHandle score = NewPrintScore(&doc);
    for (int s = 0; s < 12; s++) {
        PorteeHandle staff = NewPortee(score, kPorteeSolfege);
        const int32_t n = 40 * 4;
        RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * kBlocSignes);
        for (int32_t k = 0; k < n; k++) RazNote(&(*(*staff)->signes)[k], int8_t(60 + k % 4), kDureeNoire);
        (*staff)->nbSignes = n;
        (*staff)->dureeCache = -1;
        Tonalite key;
        CvtTonaliteStdEnTonalite(short(s % 15), 1, &key);
        InsereEltTabTonalite(staff, 0, &key, nullptr, 7, 0, -1);
        if (!notes) (*staff)->vecteurs.traceNotes = SansNotes;
    }
    LayOutForPrint(&doc, score);

    TimeFirstPage(state, &doc);
    state.counters["pages"] = CombienDePages(score);
    FreeDocument(&doc);
}

void BM_DrawPage12Staves40Measures(benchmark::State& state) { DrawPage12Staves40Measures(state, true); }
BENCHMARK(BM_DrawPage12Staves40Measures)->Unit(benchmark::kMillisecond);

// The aim's page: staves, clefs, keys and bar lines only.
void BM_DrawPage12Staves40MeasuresStavesOnly(benchmark::State& state) { DrawPage12Staves40Measures(state, false); }
BENCHMARK(BM_DrawPage12Staves40MeasuresStavesOnly)->Unit(benchmark::kMillisecond);

constexpr int kMeasures = 3200;

// A score of four staves, about a hundred pages long: each measure two beamed eighths, a chord of
// a third, a quarter, a beamed triplet and a quarter.
PartitionHandle FourStaves(DialogPartition* doc)
{
    std::memset(doc, 0, sizeof *doc);
    RegisterLayerHooks();
    MusicFace();
    SetDpiDest(72);
    GetMisesEnPageDocument(doc);
    PartitionHandle score = NewPartition(doc);
    for (int s = 0; s < 4; s++) {
        PorteeHandle staff = NewPortee(score, kPorteeSolfege);
        const int32_t n = kMeasures * 8;
        RetailleHandle(reinterpret_cast<Handle>((*staff)->signes),
                       int32_t(sizeof(Signe)) * ((n + kBlocSignes - 1) / kBlocSignes) * kBlocSignes);
        Signe* signs = *(*staff)->signes;
        const int8_t base = int8_t(s < 2 ? 67 : 48);
        for (int m = 0; m < kMeasures; m++) {
            Signe* g = signs + m * 8;
            RazNote(&g[0], base, kDureeNoire / 2);  // two beamed eighths
            RazNote(&g[1], int8_t(base + 2), kDureeNoire / 2);
            g[0].flags |= kFlagAccroche;
            RazNote(&g[2], int8_t(base + 4), kDureeNoire);  // a chord of a third
            g[2].flags |= kFlagAccord;
            RazNote(&g[3], base, kDureeNoire);
            for (int k = 0; k < 3; k++) RazNote(&g[4 + k], int8_t(base + 5 - k), kDureeNoire / 3);  // a triplet
            g[4].flags |= kFlagAccroche;
            g[5].flags |= kFlagAccroche;
            RazNote(&g[7], int8_t(base - 1), kDureeNoire);
        }
        (*staff)->nbSignes = n;
        (*staff)->dureeCache = -1;
    }
    return score;
}

// Every page of the score, one after the other; "per_page" (seconds) is the aim's figure.
void DrawEveryPage(benchmark::State& state, DialogPartition* doc, PartitionHandle score)
{
    LayOutForPrint(doc, score);
    const short pages = short(CombienDePages(score));

    Sheet sheet;
    const Rect& bounds = sheet.bounds;
    for (auto _ : state) {
        for (short page = 1; page <= pages; page++) {
            EraseRect(&bounds);
            benchmark::DoNotOptimize(TracePageDocument(doc, page, 1.0f, page, pages));
        }
    }
    state.counters["pages"] = pages;
    state.counters["per_page"] =
        benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    FreeDocument(doc);
}

void BM_DrawEveryPage4StavesNotesBeamsChordsTuplets(benchmark::State& state)
{
    DialogPartition doc;
    PartitionHandle score = FourStaves(&doc);
    DrawEveryPage(state, &doc, score);
}
BENCHMARK(BM_DrawEveryPage4StavesNotesBeamsChordsTuplets)->Unit(benchmark::kMillisecond);

// A dynamic of the kind over [start, end) on the staff, visible and in play, below it, appended
// to the staff's table as the native reader keeps it (the score model has no setter for them).
void AddDynamic(PorteeHandle staff, int32_t kind, int32_t start, int32_t end)
{
    Dynamique d{};
    d.sorte = kind;
    DynActif(d) = 1;
    DynVisible(d) = 1;
    DynHaut(d) = 60;
    DynBas(d) = 76;
    d.tempsDebut = start;
    d.tempsFin = end;
    d.style.tsFont = 3;
    d.style.tsSize = 12;
    d.valeurA = 100;
    Handle& table = (*staff)->dynamiques;
    const int n = (*staff)->nbDynamiques;
    if (table == nullptr) table = NewHandleMem(0, FourCC('t', 'd', 'y', 'n'));
    if (table == nullptr || !RetailleHandle(table, int32_t((n + 1) * sizeof(Dynamique)))) return;
    reinterpret_cast<Dynamique*>(*table)[n] = d;
    (*staff)->nbDynamiques = int16_t(n + 1);
}

// A predefined repeat or volta record at the measure.
void AddRupture(PartitionHandle score, short measure, int kind)
{
    const short k = NewRupture(score);
    if (k < 0) return;
    Rupture& r = GetRuptures(score)[k];
    r = TabPredefRupture[kind];
    r.mesure = measure;
}

// The same score with what is drawn around the notes: a staccato on each eighth, a strong accent
// on the chord, a tenuto on the last quarter and a fermata every eighth measure; a slur over each
// triplet and one from the last quarter over the bar line every fourth measure; a piano or forte
// with a crescendo or decrescendo every four measures on each staff; and every sixteen measures a
// repeat whose end has first and second endings.
void BM_DrawEveryPage4StavesWithMarksSlursDynamicsVoltas(benchmark::State& state)
{
    DialogPartition doc;
    PartitionHandle score = FourStaves(&doc);
    for (short s = 0; s < 4; s++) {
        PorteeHandle staff = (*score)->portees[s];
        for (int m = 0; m < kMeasures; m++) {
            const int32_t g = m * 8;
            AddMarkNote(staff, g, 60, 0, 0, 0);
            AddMarkNote(staff, g + 1, 60, 0, 0, 0);
            AddMarkNote(staff, g + 3, 55, 0, 0, 0);
            AddMarkNote(staff, g + 7, 59, 0, 0, 0);
            if (m % 8 == 7) AddMarkNote(staff, g + 7, 49, 0, 0, 128);
            SetLiaison(staff, g + 4, staff, g + 6, 0);
            if (m % 4 == 1 && m + 1 < kMeasures) SetLiaison(staff, g + 7, staff, g + 9, 0);
            if (m % 4 == 0) {
                const int32_t bar = 4 * kDureeNoire;
                const int32_t t = m * bar;
                AddDynamic(staff, m % 8 == 0 ? 5 : 8, t, t + kDureeNoire);
                AddDynamic(staff, m % 8 == 0 ? 1 : 2, t + kDureeNoire, t + 2 * bar);
            }
        }
    }
    for (short m = 0; m + 8 < kMeasures; m += 16) {
        AddRupture(score, m, 3);                 // repeat start
        AddRupture(score, short(m + 7), 9);      // first ending over one measure
        AddRupture(score, short(m + 7), 4);      // repeat end
        AddRupture(score, short(m + 7), 10);
        const short k = NewRupture(score);       // second ending
        if (k >= 0) {
            Rupture& r = GetRuptures(score)[k];
            r = TabPredefRupture[9];
            r.mesure = short(m + 8);
            r.passagesVolta[0] = 0;
            r.passagesVolta[1] = 1;
        }
        AddRupture(score, short(m + 8), 10);
    }
    ClasseRuptures(score, -1);
    DrawEveryPage(state, &doc, score);
}
BENCHMARK(BM_DrawEveryPage4StavesWithMarksSlursDynamicsVoltas)->Unit(benchmark::kMillisecond);

}  // namespace
