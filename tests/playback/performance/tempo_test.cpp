// The tempo curve: its representations, the curve built from a tempo staff, spread tempo marks and
// fermatas, the milliseconds tables and the played notes that follow it, and the rule that the
// audio task only reads the curve, never builds it.
#include "playback/performance/tempo.h"

#include "platform/core/memory.h"
#include "platform/files/current_file.h"
#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "playback/sequencer/output_devices.h"
#include "playback/sequencer/preparation.h"
#include "score/conversions/millisecond_tables.h"
#include "score/effect_records.h"
#include "score/native/native_document.h"
#include "playback/performance/dynamics.h"
#include "tests/playback/sequencer/playback_fixture.h"
#include "tests/support/native_fixtures.h"
#include "tests/support/native_writer.h"
#include "tests/support/wav_reader.h"
#include "toolbox/sound/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

constexpr int32_t R = 161280;  // a 4/4 measure
constexpr int32_t N = 40320;   // a quarter note

Dynamique MarqueTempo(int32_t debut, int32_t fin, float tempo, int32_t unite, bool etale)
{
    Dynamique d;
    std::memset(&d, 0, sizeof d);
    d.sorte = kSorteDynamiqueTempo;
    d.interrupteurs[0] = 1;
    d.tempsDebut = debut;
    d.tempsFin = fin;
    d.valeur32 = uint32_t(unite);
    d.octets[0] = etale ? 1 : 0;
    d.valeurA = 100;
    d.valeurD = 33;
    d.valeurE = 66;
    InjecteTempoDansDynamique(&d, tempo);
    return d;
}

void PoseDynamiques(PorteeHandle staff, const std::vector<Dynamique>& v)
{
    Handle h = NewHandleMemClear(uint32_t(std::max<size_t>(1, v.size()) * sizeof(Dynamique)), FourCC('d', 'y', 'n', 'a'));
    std::copy(v.begin(), v.end(), reinterpret_cast<Dynamique*>(*h));
    LibereHandle(&(*staff)->dynamiques);
    (*staff)->dynamiques = h;
    (*staff)->nbDynamiques = int16_t(v.size());
}

// A tempo-staff sign: each carries the tempo from its start.
Signe SigneTempo(float tempo, int32_t duree)
{
    Signe s = Note(60, duree);
    InjecteTempoDansNote(&s, tempo);
    return s;
}

class TempoTest : public PlaybackTest {
protected:
    void Fermata(PorteeHandle staff, int32_t i, int16_t longueur)
    {
        ASSERT_GE(AddMarkNote(staff, i, 49, 0, 0, 0), 0);
        ParamEffet* e = GetParamEffetIndexNote(staff, i);
        ASSERT_NE(nullptr, e);
        e->etirement = longueur;
    }
    // The tempo at each time, as (time, expected) pairs.
    void Verifie(PartitionHandle s, std::vector<std::pair<int32_t, float>> cas, float tolerance = 0.01f)
    {
        for (auto [t, attendu] : cas) EXPECT_NEAR(CvtTempsEnTempo(s, t), attendu, tolerance) << "time " << t;
    }
};

TEST(TempoValues, RepresentationsAndTheirLimits)
{
    Dynamique d;
    std::memset(&d, 0, sizeof d);
    d.valeur32 = 80640;  // a half note
    d.valeurs[1] = 60;
    EXPECT_NEAR(CvtDynamiqueEnTempoALaNoire(&d), 120.0f, 0.001f);
    const struct {
        float tempo;
        int16_t entier, centiemes;
    } marques[] = {{5000.5f, 5000, 0}, {0.3f, 1, 0}, {-7.0f, 1, 0}, {97.254f, 97, 25}, {60.0f, 60, 0}};
    for (auto c : marques) {
        InjecteTempoDansDynamique(&d, c.tempo);
        EXPECT_EQ(d.valeurs[1], c.entier) << c.tempo;
        EXPECT_EQ(d.valeurs[2], c.centiemes) << c.tempo;
    }
    Signe s = SigneTempo(133.5f, N);
    EXPECT_NEAR(CvtNoteEnTempo(&s), 133.5f, 0.0001f);
    s = SigneTempo(1000.0f, N);  // above what a signed 16-bit part holds is not asked for; 1000 is
    EXPECT_NEAR(CvtNoteEnTempo(&s), 1000.0f, 0.0001f);
    EXPECT_NEAR(CvtOldHauteurTempoToNewTempo(0), 25.0f, 0.0001f);
    EXPECT_NEAR(CvtOldHauteurTempoToNewTempo(1), 25.0f, 0.0001f);
    EXPECT_NEAR(CvtOldHauteurTempoToNewTempo(32), 25.0f * std::pow(1.022248561f, 31.0f), 0.001f);
    EXPECT_EQ(CvtTempsEnTempo(nullptr, 0), 120.0f);
    EXPECT_EQ(GetTempoFinPartition(nullptr), 120.0f);
    EXPECT_EQ(AddFixedTempoPoint(nullptr, 0, 90.0f), -1);
}

TEST_F(TempoTest, AScoreWithoutTempoSourcesPlaysAtItsBaseTempoEverywhere)
{
    PartitionHandle s = NouvellePartition(2, 97);
    AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    Verifie(s, {{0, 97.0f}, {R + 2519, 97.0f}, {10 * R, 97.0f}});
    int32_t n = -1;
    EXPECT_NE(nullptr, GetPointsCourbeTempo(s, &n));
    EXPECT_EQ(n, 0);
    // A point added by hand outside the table's range is refused.
    InsereTempoPoint(s, 1, 0, 0, 50.0f);
    InsereTempoPoint(s, -1, 0, 0, 50.0f);
    GetPointsCourbeTempo(s, &n);
    EXPECT_EQ(n, 0);
}

// The first staff of type 4 sets steps; a chord member does not move the running time; a sign
// that is not a note sets no tempo; times inside a sixty-fourth look up the point before them.
TEST_F(TempoTest, TheTempoStaffSetsSteps)
{
    PartitionHandle s = NouvellePartition(2, 120);
    AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    Signe accord = SigneTempo(300.0f, N);
    accord.flags |= kFlagAccord;
    Signe silence = SigneTempo(10.0f, N);
    silence.hauteur = kSigneSilence;
    AjoutePortee(s, {SigneTempo(80.0f, N), accord, SigneTempo(90.0f, N), silence, SigneTempo(150.0f, R)}, kPorteeTempo);
    AjoutePortee(s, {SigneTempo(33.0f, 2 * R)}, kPorteeTempo);  // a second tempo staff is not read
    Verifie(s, {{0, 80.0f}, {2519, 80.0f}, {N - 1, 80.0f}, {N, 90.0f}, {2 * N, 90.0f}, {3 * N - 1, 90.0f},
                {3 * N, 150.0f}, {2 * R, 150.0f}});
}

// A spread mark of 60 over three quarters from a base of 120, with its points at 33 and 66 %,
// passes 100.2 and 80.4 at its thirds; a mark that is not spread is a step at its start.
TEST_F(TempoTest, SpreadMarksRampAndPlainMarksStep)
{
    PartitionHandle s = NouvellePartition(3, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(12, Note(60, N)));
    PoseDynamiques(p, {MarqueTempo(N, 4 * N, 60.0f, N, true), MarqueTempo(R + N, R + N, 45.0f, 2 * N, false)});
    Verifie(s, {{0, 120.0f}, {N, 120.0f}, {2 * N, 100.2f}, {3 * N, 80.4f}, {4 * N, 60.0f}, {R, 60.0f},
                {R + N, 90.0f}, {3 * R, 90.0f}});
    // Halfway along the first third.
    EXPECT_NEAR(CvtTempsEnTempo(s, N + N / 2), 110.1f, 0.01f);
}

// A fermata of 200 % halves the tempo from its note's start to its end; two starting together
// (200 and 400 %) give one plateau at the smaller percentage up to the later end.
TEST_F(TempoTest, FermatasHoldTheTempoDown)
{
    PartitionHandle s = NouvellePartition(2, 100);
    PorteeHandle a = AjoutePortee(s, {Note(60, N), Note(62, N), Note(64, 2 * N), Note(65, N), Note(67, 3 * N)});
    PorteeHandle b = AjoutePortee(s, {Note(48, 4 * N), Note(50, 2 * N), Note(52, 2 * N)});
    Fermata(a, 1, 200);
    Fermata(a, 3, 200);
    Fermata(b, 1, 400);
    Verifie(s, {{0, 100.0f}, {N - 1, 100.0f}, {N, 50.0f}, {2 * N - 1, 50.0f}, {2 * N, 100.0f},
                {R, 25.0f}, {R + N, 25.0f}, {R + 2 * N - 1, 25.0f}, {R + 2 * N, 100.0f}});
}

TEST_F(TempoTest, AStepInsideARampCutsIt)
{
    PartitionHandle s = NouvellePartition(2, 120);
    CreeCourbeTempo(s);
    EXPECT_EQ(AddSmoothTempoPoint(s, 0, R, 100.0f, 200.0f), 1);
    EXPECT_NEAR(CvtTempsEnTempo(s, R / 2), 150.0f, 0.01f);
    EXPECT_EQ(AddFixedTempoPoint(s, R / 2 + 100, 60.0f), 2);  // rounded to R / 2
    int32_t n = 0;
    const TempoPoint* p = GetPointsCourbeTempo(s, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(p[1].temps, R / 2);
    EXPECT_NEAR(p[1].tempo, 150.0f, 0.01f);
    Verifie(s, {{R / 4, 125.0f}, {R / 2, 60.0f}, {R, 60.0f}});
}

// A base tempo raised from 60 to 120 doubles every mark; old tempo staves give way to the marks
// laid over them, and their old-form signs fall silent.
TEST_F(TempoTest, RescaledMarksAndOldTempoStaves)
{
    PartitionHandle s = NouvellePartition(2, 60);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    PoseDynamiques(p, {MarqueTempo(N, N, 45.5f, N, false), MarqueTempo(R, R + N, 80.0f, N, false)});
    (*s)->tempo = 120;
    ReajusteValeurDynamiqueTempoAffiche(s, 60.0f);
    const Dynamique* d = reinterpret_cast<const Dynamique*>(*(*p)->dynamiques);
    EXPECT_NEAR(CvtDynamiqueEnTempo(&d[0]), 91.0f, 0.001f);
    EXPECT_NEAR(CvtDynamiqueEnTempo(&d[1]), 160.0f, 0.001f);

    std::vector<Signe> t(8, SigneTempo(100.0f, N));
    t[2].velocite = 1;  // an old-form sign
    PorteeHandle tp = AjoutePortee(s, t, kPorteeTempo);
    SupprimeNotesPorteeTempoSousEvenements(s);
    std::vector<int> hauteurs;
    for (int32_t i = 0; i < (*tp)->nbSignes; i++) hauteurs.push_back((*(*tp)->signes)[i].hauteur);
    // The first mark spans nothing (start = end); the second silences the signs of R .. R + N.
    EXPECT_EQ(hauteurs, (std::vector<int>{60, 60, -1, 60, -1, 60, 60, 60}));
    EXPECT_EQ((*(*tp)->signes)[2].velocite, 64);
}

// The curve is made on the main thread; a read from any other thread (the audio task) finds it
// missing and answers the base tempo without building it.
TEST_F(TempoTest, OnlyTheMainThreadBuildsTheCurve)
{
    PartitionHandle s = NouvellePartition(2, 120);
    AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    AjoutePortee(s, {SigneTempo(60.0f, 2 * R)}, kPorteeTempo);
    ClearCourbeTempo(s);
    float lu = 0;
    std::thread([&] { lu = CvtTempsEnTempo(s, N); }).join();
    EXPECT_EQ(lu, 120.0f);
    EXPECT_EQ((*s)->courbeTempo, nullptr);
    // Preparing to play builds it, and the other thread then reads it.
    PrepareDynamiquesPartition(s);
    ASSERT_NE((*s)->courbeTempo, nullptr);
    std::thread([&] { lu = CvtTempsEnTempo(s, N); }).join();
    EXPECT_EQ(lu, 60.0f);
}

// The milliseconds tables and the played notes follow the curve: a tempo staff at 60 for the
// first measure and 120 for the second gives 4 s + 2 s, and the notes come at those times.
TEST_F(TempoTest, TheMillisecondsAndThePlayedNotesFollowTheCurve)
{
    PartitionHandle s = NouvellePartition(2, 90);
    AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    AjoutePortee(s, {SigneTempo(60.0f, R), SigneTempo(120.0f, R)}, kPorteeTempo);
    ClearCourbeTempo(s);
    LibereTableauCvtSec(s);
    ASSERT_EQ(1, LanceMusique(&document_));
    JoueJusquALaFin();
    std::vector<EvenementNote> journal = JournalOrgane::Le().Copie();
    ArreteMusique(1);
    EXPECT_EQ(CvtTempsJoueEnMs(s, R, 1), 4000);
    EXPECT_EQ(CvtTempsJoueEnMs(s, 2 * R, 1), 6000);
    double msParTranche = 220.0 * 1000.0 / 44100.0;
    int debuts = 0;
    for (const EvenementNote& e : journal) {
        if (!e.debut || e.portee != 0) continue;
        debuts++;
        double ms = e.index < 4 ? 1000.0 * e.index : 4000.0 + 500.0 * (e.index - 4);
        EXPECT_NEAR(double(e.tranche), ms / msParTranche + 1, 2.0) << "note " << e.index;
        EXPECT_EQ(e.dureeMs, e.index < 4 ? 1000 : 500) << "note " << e.index;
    }
    EXPECT_EQ(debuts, 8);
}

// A native file plays at the tempo stored in it.
using NativeTempoTest = NativePlaybackTest;

// Two 4/4 measures of quarter notes stored at 120 quarters a minute: eight quarters, 4 s, in the
// milliseconds tables and in what is played.
TEST_F(NativeTempoTest, ANativeFilePlaysAtItsStoredTempo)
{
    NativeDocument d = MinimalNativeDocument();
    d.scores[0].measures.assign(2, NativeMeasure{});
    d.scores[0].value = 120;
    NativeStaff staff;
    staff.signs.assign(8, NativeSign{});
    d.scores[0].staves.push_back(staff);
    NativeInstrument instrument;
    instrument.device = kOrganeEchantillons;
    d.scores[0].instruments.push_back(instrument);
    std::string path = scratch_.file("tempo.mus");
    ASSERT_TRUE(WriteNativeDocument(d).SaveFile(path));
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    ASSERT_EQ(1, ChargeMusiqueStandard(&document_));
    CloseFile();
    ASSERT_GE(document_.nbPartitions, 1);
    PartitionHandle s = document_.partitions[0];
    partitions_.push_back(s);
    ASSERT_EQ(1, (*s)->nbPortees);
    EXPECT_EQ(CvtTempsJoueEnMs(s, 2 * R, 1), 4000);
    std::string wav = scratch_.file("tempo.wav");
    ToolboxSetSoundFile(wav.c_str());
    ToolboxSetSoundBackEnd("wav");
    ASSERT_EQ(1, LanceMusique(&document_));
    JoueJusquALaFin();
    std::vector<EvenementNote> journal = JournalOrgane::Le().Copie();
    ArreteMusique(1);
    ToolboxCloseSoundFile();
    // The sound lasts the eight quarters, to a chunk.
    WavContents w = ReadWav(wav);
    ASSERT_TRUE(w.ok);
    size_t premier = 0, dernier = w.Frames();
    while (premier < w.Frames() && w.At(premier, 0) == 0) premier++;
    while (dernier > premier && w.At(dernier - 1, 0) == 0) dernier--;
    ASSERT_LT(premier, dernier);
    EXPECT_NEAR(double(dernier - premier) / w.rate, 4.0, 0.011);
    EXPECT_EQ(WavPeak(w), 8192);  // nothing but the test tone, unclipped
    double msParTranche = 220.0 * 1000.0 / 44100.0;
    int64_t derniereFin = 0;
    int debuts = 0;
    for (const EvenementNote& e : journal) {
        if (e.debut) {
            debuts++;
            EXPECT_EQ(e.dureeMs, 500);
            EXPECT_NEAR(double(e.tranche), 500.0 * e.index / msParTranche + 1, 2.0) << "note " << e.index;
        } else {
            derniereFin = std::max(derniereFin, e.tranche);
        }
    }
    EXPECT_EQ(debuts, 8);
    EXPECT_NEAR(double(derniereFin) * msParTranche, 4000.0, 2 * msParTranche);
    DisposeDocumentNatif(&document_);
}

// A tempo mark added at a time, and a new base tempo from the tempo setting: the marks follow it
// in proportion and the curve is made again at once.
TEST_F(TempoTest, AddedMarksAndANewBaseTempo)
{
    PartitionHandle s = NouvellePartition(2, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    int32_t i = AjouteObjetTempo(s, nullptr, R, 60.0f);
    ASSERT_EQ(i, 0);
    const Dynamique& d = reinterpret_cast<Dynamique*>(*(*p)->dynamiques)[i];
    EXPECT_EQ(d.sorte, kSorteDynamiqueTempo);
    EXPECT_EQ(d.tempsDebut, R);
    EXPECT_EQ(d.tempsFin, R + N);
    EXPECT_EQ(d.position1, -32);
    EXPECT_EQ(d.valeur32, uint32_t(N));
    EXPECT_FLOAT_EQ(CvtDynamiqueEnTempo(&d), 60.0f);
    CreeCourbeTempo(s);
    Verifie(s, {{0, 120}, {R, 60}});
    // Doubling the base tempo doubles the mark, and the curve follows without a new preparation.
    FixeTempoPartition(s, 240);
    EXPECT_EQ((*s)->tempo, 240);
    Verifie(s, {{0, 240}, {R, 120}});
    EXPECT_EQ(CvtTempsJoueEnMs(s, 2 * R, 1), 3000);
    EXPECT_EQ(AjouteObjetTempo(nullptr, nullptr, 0, 60.0f), -1);
}

// The curve is there as soon as a native file is read, before any preparation; tempo staves of
// files before 2048 keep a one-byte code in each sign's pitch, turned into a tempo scaled by the
// score's tempo percentage.
TEST_F(NativeTempoTest, TheCurveIsBuiltOnLoadAndOldTempoCodesConverted)
{
    NativeDocument d = MinimalNativeDocument();
    d.scores[0].measures.assign(2, NativeMeasure{});
    d.scores[0].value = 120;
    NativeStaff notes;
    notes.signs.assign(8, NativeSign{});
    d.scores[0].staves.push_back(notes);
    NativeStaff tempo;
    tempo.type = kPorteeTempo;
    NativeSign signe;
    signe.duration = R;
    signe.share = 90;
    tempo.signs.push_back(signe);
    d.scores[0].staves.push_back(tempo);
    std::string path = scratch_.file("tempo-staff.mus");
    ASSERT_TRUE(WriteNativeDocument(d).SaveFile(path));
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    ASSERT_EQ(1, ChargeMusiqueStandard(&document_));
    CloseFile();
    PartitionHandle s = document_.partitions[0];
    partitions_.push_back(s);
    EXPECT_NE((*s)->courbeTempo, nullptr);
    EXPECT_FLOAT_EQ(CvtTempsEnTempo(s, 0), 90.0f);
    EXPECT_FLOAT_EQ(CvtTempsEnTempo(s, R), 90.0f);
    DisposeDocumentNatif(&document_);

    ASSERT_NE(gScoreUpcalls.convertitAncienSigneTempo, nullptr);
    for (int8_t code : {int8_t(1), int8_t(33), int8_t(100)}) {
        Signe ancien = Note(code, N);
        gScoreUpcalls.convertitAncienSigneTempo(&ancien, 80);
        EXPECT_NEAR(CvtNoteEnTempo(&ancien), 0.8f * 25.0f * std::pow(1.022248561f, float(code - 1)), 0.01f) << int(code);
    }
    Signe silence = Note(-1, N);
    gScoreUpcalls.convertitAncienSigneTempo(&silence, 80);
    EXPECT_EQ(silence.dureeJouee, Note(-1, N).dureeJouee);
}

}  // namespace
