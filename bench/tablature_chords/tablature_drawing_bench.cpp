// A page of six tablature systems drawn into an offscreen in print display at 72 dpi: one
// six-string tablature staff without standard notation, eight notes a measure, every note on its
// string with its fret label. The aim is under 5 ms a page.
#include "bench/music_face.h"
#include "bench/notation/print_pages.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/views.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "toolbox/graphics/quickdraw.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

void BM_DrawPageSixTablatureSystems(benchmark::State& state)
{
    MusicFace();
    DialogPartition doc;
    PartitionHandle score = NewPrintScore(&doc);
    PorteeHandle staff = NewPortee(score, kPorteeTablature);
    Tablature* t = GetRecordTablature((*staff)->tablature);
    t->nbCordes = 6;
    const int16_t vides[6] = {64, 59, 55, 50, 45, 40};
    for (int k = 0; k < 6; k++) t->cordes[k] = {19, vides[k], 0};
    t->bitsAffichage = 0;
    t->afficherTAB = 1;
    t->vecteurs.reCalculeInterneGraph(staff);
    // 24 measures of eighths: six systems of about four measures at the page's width.
    const int32_t n = 24 * 8;
    RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * kBlocSignes);
    for (int32_t k = 0; k < n; k++) {
        Signe& s = (*(*staff)->signes)[k];
        const int corde = k % 6, frette = (k * 7) % 12;
        RazNote(&s, int8_t(vides[corde] + frette), kDureeNoire / 2);
        FretteSigne(s) = int8_t(frette);
        CordeSigne(s) = int8_t(corde);
    }
    (*staff)->nbSignes = n;
    (*staff)->dureeCache = -1;
    LayOutForPrint(&doc, score);
    TimeFirstPage(state, &doc);
    state.counters["pages"] = CombienDePages(score);
    const Page* page = GetPageTable(score, 0);
    state.counters["systems"] = page != nullptr ? NbSystemes(page) : 0;
    FreeDocument(&doc);
}
BENCHMARK(BM_DrawPageSixTablatureSystems)->Unit(benchmark::kMillisecond);

}  // namespace
