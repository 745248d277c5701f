// Speed of the accordion's button choice and of the harmonica's hole choice over one piece of 5,000
// notes (a melody with a three-note chord on every fourth beat): a two-row diatonic accordion and
// the Diatonic Major harmonica with bends, overblows and smoothing; each pass chooses every
// position again. The aim is under 10 ms a pass for each.
#include "platform/core/memory.h"
#include "registration/layer_hooks.h"
#include "score/partition.h"
#include "score/staff.h"
#include "tablature_chords/tablature/accordion_choice.h"
#include "tablature_chords/tablature/harmonica_choice.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A staff of the piece with a new tablature of the kind; null when memory fails.
PorteeHandle Piece(PartitionHandle score, uint32_t sorte)
{
    PorteeHandle staff = NewPortee(score, kPorteeSolfege);
    if (staff == nullptr) return nullptr;
    NewTablature(staff, sorte);
    std::mt19937 alea(17);
    std::vector<Signe> signes;
    while (signes.size() < 5000) {
        const bool accord = signes.size() % 16 == 0;
        const int n = accord ? 3 : 1;
        const int base = 60 + int(alea() % 24);
        for (int k = 0; k < n; k++) {
            Signe s;
            RazNote(&s, int8_t(base + 4 * k), alea() % 3 == 0 ? kDureeNoire : kDureeNoire / 2);
            if (k + 1 < n) s.flags |= kFlagAccord;
            signes.push_back(s);
        }
    }
    const int32_t blocs = (int32_t(signes.size()) + kBlocSignes - 1) / kBlocSignes;
    if (!RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * blocs * kBlocSignes))
        return nullptr;
    std::memcpy(*(*staff)->signes, signes.data(), sizeof(Signe) * signes.size());
    (*staff)->nbSignes = int32_t(signes.size());
    (*staff)->dureeCache = -1;
    return staff;
}

void BM_AccordionButtonChoice5000Notes(benchmark::State& state)
{
    RegisterLayerHooks();
    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle staff = Piece(score, kTablatureAccordeon);
    if (staff == nullptr) {
        state.SkipWithError("memory");
        DisposePartition(score);
        return;
    }
    AccordeonTablature& a = GetRecordTablature((*staff)->tablature)->accordeon;
    a.premierBouton = 1;
    a.nbRangees = 2;
    // The two rows of a G/C diatonic accordion, pushed then pulled, from their lowest button.
    const int8_t rangees[2][10][2] = {
        {{50, 54}, {55, 57}, {59, 60}, {62, 64}, {67, 66}, {71, 69}, {74, 72}, {79, 76}, {83, 78}, {86, 81}},
        {{55, 59}, {60, 62}, {64, 65}, {67, 69}, {72, 71}, {76, 74}, {79, 77}, {84, 81}, {88, 83}, {91, 86}}};
    for (int r = 0; r < 2; r++)
        for (int b = 0; b < 10; b++) {
            a.boutons[b][r][0] = rangees[r][b][0];
            a.boutons[b][r][1] = rangees[r][b][1];
        }
    for (auto _ : state) CalculeTablatureAccordeon(staff);
    state.counters["notes"] = double((*staff)->nbSignes);
    DisposePartition(score);
}
BENCHMARK(BM_AccordionButtonChoice5000Notes)->Unit(benchmark::kMillisecond);

void BM_HarmonicaHoleChoice5000Notes(benchmark::State& state)
{
    RegisterLayerHooks();
    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle staff = Piece(score, kTablatureHarmonica);
    if (staff == nullptr) {
        state.SkipWithError("memory");
        DisposePartition(score);
        return;
    }
    HarmonicaTablature& h = GetRecordTablature((*staff)->tablature)->harmonica;
    h.hauteurTonalite = 60;
    h.options = kHarmonicaBends | kHarmonicaOverblows | kHarmonicaLissage;
    for (auto _ : state) CalculeTablatureHarmonica(staff);
    state.counters["notes"] = double((*staff)->nbSignes);
    DisposePartition(score);
}
BENCHMARK(BM_HarmonicaHoleChoice5000Notes)->Unit(benchmark::kMillisecond);

}  // namespace
