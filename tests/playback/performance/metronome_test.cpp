// The metronome: beat patterns on every time signature, count-in patterns (a measure without
// beats included), its staves and instruments, and a count-in heard: the WAV of two bars in 4/4
// then the metronome of the first measure, checked for its onsets and levels.
#include "playback/performance/metronome.h"

#include "playback/sequencer/output_devices.h"
#include "score/conversions/time_conversions.h"
#include "score/measure_table.h"
#include "score/native/native_score_records.h"
#include "tests/playback/sequencer/playback_fixture.h"
#include "tests/support/wav_reader.h"
#include "toolbox/sound/sound_manager.h"

#include <cstring>

namespace {

constexpr int32_t N = 40320;

class MetronomeTest : public PlaybackTest {
protected:
    void TearDown() override
    {
        ExitMetroPattern();
        SetRealTimeMetronome(0);
        PlaybackTest::TearDown();
    }
    void Division(PartitionHandle s, short mesure, short haut, short bas)
    {
        DivisionTemporelle d;
        InitDivisionTemporelleStd(&d);
        d.numerateur = d.numerateurAffiche = haut;
        d.denominateur = d.denominateurAffiche = bas;
        FixeDivisionMesurePartition(s, mesure, &d, 1, 0, 0);
        UpdateTabEltMesure(s, kTabEltTemps);
    }
    std::vector<EntreeMetroPattern> Motif()
    {
        int taille = 0, position = 0;
        int32_t duree = 0;
        const EntreeMetroPattern* e = GetMetroPattern(&taille, &position, &duree);
        return std::vector<EntreeMetroPattern>(e, e + taille);
    }
    // The note-on times and sounds of the pattern.
    std::vector<std::pair<int32_t, int>> Coups()
    {
        std::vector<std::pair<int32_t, int>> v;
        for (const EntreeMetroPattern& e : Motif())
            if (e.evenement == 1) v.push_back({e.temps, e.son});
        return v;
    }
};

TEST_F(MetronomeTest, ABellOnTheFirstBeatAndClicksOnTheOthers)
{
    PartitionHandle s = NouvellePartition(6, 120);
    Division(s, 1, 3, 4);
    Division(s, 2, 6, 8);
    Division(s, 3, 2, 2);
    Division(s, 4, 5, 8);
    InitMetroPattern(s, nullptr, nullptr);
    struct Cas {
        short mesure;
        std::vector<std::pair<int32_t, int>> coups;
    } cas[] = {{0, {{0, 1}, {N, 0}, {2 * N, 0}, {3 * N, 0}}},
               {1, {{0, 1}, {N, 0}, {2 * N, 0}}},
               {2, {{0, 1}, {3 * N / 2, 0}}},  // two dotted quarters
               {3, {{0, 1}, {2 * N, 0}}},
               {4, {{0, 1}, {N / 2, 0}, {N, 0}, {3 * N / 2, 0}, {2 * N, 0}}}};
    for (const Cas& c : cas) {
        BuildMetroPattern(s, c.mesure, 0, 0);
        EXPECT_EQ(Coups(), c.coups) << "measure " << c.mesure;
        std::vector<EntreeMetroPattern> m = Motif();
        ASSERT_EQ(m.size(), 2 * c.coups.size());
        for (size_t k = 0; k < m.size(); k += 2) {
            EXPECT_EQ(m[k + 1].evenement, 2u);
            EXPECT_EQ(m[k + 1].temps, m[k].temps + 10080);
        }
    }
    // A time just after a beat starts the position on that beat, so that it still sounds; the
    // same measure and mode built again change nothing, the position included.
    BuildMetroPattern(s, 0, N + 100, 0);
    int taille = 0, position = 0;
    int32_t duree = 0;
    GetMetroPattern(&taille, &position, &duree);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(duree, 4 * N);
    BuildMetroPattern(s, 0, 3 * N + 100, 0);
    GetMetroPattern(&taille, &position, &duree);
    EXPECT_EQ(position, 2);
    // A measure of 131 beats (a prime, counted one by one) is held to 128 of the full beat length.
    Division(s, 5, 131, 4);
    BuildMetroPattern(s, 5, 0, 0);
    std::vector<std::pair<int32_t, int>> coups = Coups();
    ASSERT_EQ(coups.size(), 128u);
    EXPECT_EQ(coups[127].first, 127 * (CvtMesureEnDureeMesure(s, 5) / 131));
}

TEST_F(MetronomeTest, CountInBars)
{
    PartitionHandle s = NouvellePartition(2, 120);
    Division(s, 1, 3, 4);
    InitMetroPattern(s, nullptr, nullptr);
    SetRealTimeMetronome(2);
    // 4/4: half notes in the first bar, quarters in the last; all clicks.
    BuildMetroPattern(s, 0, 0, 1);
    EXPECT_EQ(Coups(), (std::vector<std::pair<int32_t, int>>{{0, 0}, {2 * N, 0}, {4 * N, 0}, {5 * N, 0}, {6 * N, 0}, {7 * N, 0}}));
    // 3/4 counts three in each bar, each bar as long as the first measure.
    BuildMetroPattern(s, 1, 0, 1);
    std::vector<std::pair<int32_t, int>> trois = Coups();
    ASSERT_EQ(trois.size(), 6u);
    EXPECT_EQ(trois[1].first, 4 * N / 3);
    EXPECT_EQ(trois[3].first, 4 * N);
    // No count-in bars: an empty pattern, and the count-in is over at once.
    SetRealTimeMetronome(0);
    BuildMetroPattern(s, 0, 0, 1);
    EXPECT_TRUE(Coups().empty());
    EXPECT_EQ(ProcessMetroPattern(s, 10, 1), 0);
}

TEST_F(MetronomeTest, StavesAndInstruments)
{
    PartitionHandle s = NouvellePartition(1, 120);
    AjoutePortee(s, std::vector<Signe>(4, Note(60, N)));
    (*s)->fichier.metronome = 1;
    (*s)->fichier.clic = 0;
    (*s)->fichier.instrumentClic = (*s)->fichier.instrumentCloche = -1;
    ASSERT_EQ(CreePorteeMetronome(s), 1);
    ASSERT_EQ((*s)->nbPortees, 3);
    PorteeHandle cloche = (*s)->portees[1], clic = (*s)->portees[2];
    EXPECT_STREQ((*cloche)->nom, "Metronome Bell");
    EXPECT_STREQ((*clic)->nom, "Metronome Click");
    EXPECT_EQ((*cloche)->sorteVolatile, kVolatileMetronome);
    EXPECT_EQ((*cloche)->typePortee, -1);
    EXPECT_EQ((*cloche)->idUnique, -1);
    // Creating the instruments turned the click on again.
    EXPECT_EQ((*s)->fichier.clic, 1);
    EXPECT_EQ((*clic)->fichier.jeu, 1);
    const Instrument* ins = reinterpret_cast<const Instrument*>(*(*s)->instruments);
    const Instrument& b = ins[(*s)->fichier.instrumentCloche];
    const Instrument& c = ins[(*s)->fichier.instrumentClic];
    EXPECT_EQ(b.idBase, 20034u);
    EXPECT_EQ(c.idBase, 20033u);
    EXPECT_EQ(b.paires[1].valeur, 32);
    EXPECT_EQ(c.paires[1].valeur, 96);
    EXPECT_EQ(c.canalMidi, 9);
    EXPECT_EQ(c.hauteurFixe, 1);
    EXPECT_EQ(IsInstrumentMetronome(s, (*s)->fichier.instrumentClic), 1);
    EXPECT_EQ(IsInstrumentMetronome(s, 0), 0);
    // The click switched off leaves the bell alone; the metronome off silences both.
    (*s)->fichier.clic = 0;
    FixeEtatActivitePorteeMetronome(s);
    EXPECT_EQ((*clic)->fichier.jeu, 0);
    EXPECT_EQ((*cloche)->fichier.jeu, 1);
    (*s)->fichier.metronome = 0;
    FixeEtatActivitePorteeMetronome(s);
    EXPECT_EQ((*cloche)->fichier.jeu, 0);
    // Made again, the instruments are reused and the staves replaced.
    short n = (*s)->nbInstruments;
    ASSERT_EQ(CreePorteeMetronome(s), 1);
    EXPECT_EQ((*s)->nbInstruments, n);
    EXPECT_EQ((*s)->nbPortees, 3);
    EXPECT_EQ(SupprimePorteeMetronome(s), 1);
    EXPECT_EQ((*s)->nbPortees, 1);
    EXPECT_EQ(SupprimePorteeMetronome(s), 0);
}

// A device for the metronome's staves: a square wave while a metronome note sounds, louder for
// the bell; each note-on noted with the chunk it came in.
struct Coup {
    bool cloche;
    int64_t tranche;
};
std::mutex gVerrou;
std::vector<Coup> gCoups;
std::atomic<int> gAmplitude{0};
std::atomic<int64_t> gTranches{0};
int16_t gNoteCloche = 0;

short Ouvre(PorteeHandle, ZoneOrgane*, Signe*, int32_t) { return InitDblBuffer(partitionEnCours, &GlobalDigitParam); }
void Lance(PorteeHandle staff, ZoneOrgane*, Signe* signe, int8_t, int8_t, short, int32_t)
{
    if ((*staff)->sorteVolatile != kVolatileMetronome) return;
    bool cloche = signe->hauteur == gNoteCloche;
    std::lock_guard<std::mutex> g(gVerrou);
    gCoups.push_back({cloche, gTranches + 1});
    gAmplitude = cloche ? 8000 : 4000;
}
void Coupe(PorteeHandle staff, ZoneOrgane*, Signe*, short)
{
    if (staff != nullptr && (*staff)->sorteVolatile == kVolatileMetronome) gAmplitude = 0;
}
short Rien(PorteeHandle, ZoneOrgane*) { return 1; }
short Installe(PorteeHandle, ZoneOrgane* zone)
{
    zone->organe = {Ouvre, Lance, Coupe, Rien, Rien, nullptr, nullptr, nullptr, nullptr};
    return 1;
}
void Mixe(char* tranche, long octets, const ConfigSortieNumerique* config)
{
    gTranches++;
    if (config->bits != 16) return;
    int canaux = config->stereo ? 2 : 1;
    int16_t* s = reinterpret_cast<int16_t*>(tranche);
    int a = gAmplitude;
    for (long f = 0; f < octets / (2 * canaux); f++)
        for (int c = 0; c < canaux; c++) s[f * canaux + c] = int16_t((f / 40) % 2 == 0 ? a : -a);
}

// Two bars of count-in at 120 in 4/4 (clicks at 0 and 1 s, then 2, 2.5, 3 and 3.5 s), then the
// one measure with the metronome on: the bell at 4 s, clicks each half second, and the bell of
// the downbeat where the music ends.
TEST_F(MetronomeTest, ACountInHeard)
{
    PartitionHandle s = NouvellePartition(1, 120);
    AjoutePortee(s, std::vector<Signe>(4, Note(-1, N)));
    (*s)->fichier.metronome = 1;
    (*s)->fichier.noteClic = 33;
    (*s)->fichier.noteCloche = 34;
    (*s)->fichier.instrumentClic = (*s)->fichier.instrumentCloche = -1;
    gNoteCloche = 34;
    ASSERT_EQ(CreePorteeMetronome(s), 1);
    {
        std::lock_guard<std::mutex> g(gVerrou);
        gCoups.clear();
    }
    gTranches = 0;
    RegisterOrganeEchantillons(Installe);
    RegisterMixeurTranche(Mixe);
    std::string wav = scratch_.file("count-in.wav");
    ToolboxSetSoundFile(wav.c_str());
    ToolboxSetSoundBackEnd("wav");
    SetRealTimeMetronome(2);
    ASSERT_EQ(1, LanceMusique(&document_));
    JoueJusquALaFin(20.0);
    ArreteMusique(1);
    ToolboxCloseSoundFile();
    std::vector<Coup> coups;
    {
        std::lock_guard<std::mutex> g(gVerrou);
        coups = gCoups;
    }
    const double attendus[] = {0, 1, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6};
    ASSERT_EQ(coups.size(), 11u);
    double msParTranche = double(GlobalDigitParam.echantillonsParTranche) * 1000.0 / 44100.0;
    for (size_t k = 0; k < coups.size(); k++) {
        EXPECT_EQ(coups[k].cloche, k == 6 || k == 10) << k;
        EXPECT_NEAR((double(coups[k].tranche - coups[0].tranche)) * msParTranche, attendus[k] * 1000.0, 2 * msParTranche) << k;
    }
    // The WAV: the same onsets, the bell twice as loud, nothing clipped.
    WavContents w = ReadWav(wav);
    ASSERT_TRUE(w.ok);
    std::vector<size_t> debuts;
    for (size_t f = 1; f < w.Frames(); f++)
        if (w.At(f, 0) != 0 && w.At(f - 1, 0) == 0 && (debuts.empty() || f - debuts.back() > w.rate / 10)) debuts.push_back(f);
    ASSERT_GE(debuts.size(), 10u);
    for (size_t k = 0; k < std::min<size_t>(debuts.size(), 11); k++)
        EXPECT_NEAR(double(debuts[k] - debuts[0]) / w.rate, attendus[k], 0.012) << k;
    EXPECT_EQ(std::abs(w.At(debuts[6] + 5, 0)), 8000);
    EXPECT_EQ(std::abs(w.At(debuts[7] + 5, 0)), 4000);
    EXPECT_EQ(WavPeak(w), 8000);
    SupprimePorteeMetronome(s);
}

}  // namespace
