// Playback objects and the velocities they give: the kinds and their levels, the table upkeep,
// the events laid along the played order (passes, relative levels, hairpins), octave lines, the
// conversion of old per-bar levels, and the levels the sequencer's notes reach the device with
// (heard in a WAV of a crescendo and a diminuendo).
#include "playback/performance/dynamics.h"

#include "platform/core/memory.h"
#include "playback/performance/tempo.h"
#include "playback/sequencer/output_devices.h"
#include "tests/playback/sequencer/playback_fixture.h"
#include "tests/support/wav_reader.h"
#include "toolbox/sound/sound_manager.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t R = 161280;  // a 4/4 measure
constexpr int32_t N = 40320;   // a quarter note

int32_t Ajoute(PorteeHandle staff, int32_t sorte, int32_t debut, int32_t fin = -1)
{
    int32_t i = NewDynamique(staff);
    Dynamique* d = &reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[i];
    SetDefaultDynamique(d, sorte);
    d->tempsDebut = debut;
    d->tempsFin = fin < 0 ? debut + N : fin;
    return i;
}

Dynamique& Objet(PorteeHandle staff, int32_t i) { return reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[i]; }

void OrdreJoue(PartitionHandle s, std::vector<int16_t> mesures)
{
    LibereHandle(&(*s)->tabMesuresJouees);
    (*s)->tabMesuresJouees = NewHandleMem(uint32_t(mesures.size() * sizeof(int16_t)), FourCC('t', 'm', 'j', 'x'));
    std::memcpy(*(*s)->tabMesuresJouees, mesures.data(), mesures.size() * sizeof(int16_t));
    (*s)->nbMesuresJouees = int16_t(mesures.size());
}

using DynamiquesTest = PlaybackTest;

TEST(DynamiqueKinds, ClassesDefaultsAndLevels)
{
    struct Cas {
        int32_t sorte;
        short classe;
        short valeur1;
        short valeur2;
    } cas[] = {{0, 0, 100, 0},   {1, 2, 50, 100},  {2, 2, 100, 50}, {3, 1, 20, 0},   {7, 1, 100, 0}, {10, 1, 200, 0},
               {11, 1, 100, 0},  {17, 1, 100, 0},  {18, 3, 100, 0}, {21, 3, 100, 0}, {23, 5, 100, 0}, {24, 5, 0, 0},
               {25, 1, 100, 0},  {33, 1, 100, 0},  {99, 1, 100, 0}};
    for (const Cas& c : cas) {
        Dynamique d;
        SetDefaultDynamique(&d, c.sorte);
        EXPECT_EQ(CalculeClasseDynamique(c.sorte), c.classe) << c.sorte;
        EXPECT_EQ(DynValeur1(d), c.valeur1) << c.sorte;
        EXPECT_EQ(DynValeur2(d), c.valeur2) << c.sorte;
        EXPECT_EQ(DynActif(d), 1);
        EXPECT_EQ(DynPassages(d), kTousPassages);
    }
    Dynamique t;
    SetDefaultDynamique(&t, kSorteDynamiqueTempo);
    EXPECT_EQ(CalculeClasseDynamique(kSorteDynamiqueTempo), kClasseDynamiqueTempo);
    EXPECT_EQ(t.valeur32, uint32_t(N));
    EXPECT_EQ(t.valeurA, 100);
    // Percent to kind at the bounds of each level.
    std::pair<short, int32_t> niveaux[] = {{0, 3},  {20, 3}, {21, 4}, {40, 4},  {41, 5},  {80, 6},   {81, 7},
                                           {100, 7}, {101, 8}, {121, 9}, {160, 9}, {161, 10}, {1000, 10}};
    for (auto [p, sorte] : niveaux) EXPECT_EQ(CvtPourcentVelociteEnTypeDynamique(p), sorte) << p;
}

TEST_F(DynamiquesTest, TheTableAddsRemovesAndFollowsDeletedMeasures)
{
    PartitionHandle s = NouvellePartition(4, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(16, Note(60, N)));
    // Equal percentages make a level of one quarter; different ones a hairpin of their span.
    int32_t a = AjouteObjetVelocite(s, p, 0, R, 120, 120);
    int32_t b = AjouteObjetVelocite(s, p, R, 3 * R, 60, 100);
    int32_t c = AjouteObjetVelocite(s, p, R, 2 * R, 100, 40);
    EXPECT_EQ(Objet(p, a).sorte, 8);
    EXPECT_EQ(Objet(p, a).tempsFin, N);
    EXPECT_EQ(Objet(p, b).sorte, kSorteCrescendo);
    EXPECT_EQ(Objet(p, b).tempsFin, 3 * R);
    EXPECT_EQ(Objet(p, c).sorte, kSorteDiminuendo);
    EXPECT_EQ(DynBas(Objet(p, c)) - DynHaut(Objet(p, c)), GetBasRectStdDynamique(p, &Objet(p, c)));
    int32_t t = Ajoute(p, kSorteDynamiqueTempo, 3 * R);
    // Removing: 255 out of range (nothing changed), 1 for a tempo object, 0 otherwise.
    EXPECT_EQ(DeleteDynamique(p, 9, 0), 255);
    EXPECT_EQ((*p)->nbDynamiques, 4);
    EXPECT_EQ(DeleteDynamique(p, t, 1), 1);
    EXPECT_EQ(DeleteDynamique(p, a, 0), 0);
    ASSERT_EQ((*p)->nbDynamiques, 2);
    // Deleting measure 1: the diminuendo inside it goes, the crescendo from it keeps its length
    // beyond, and an object after it moves back a measure.
    Ajoute(p, 5, 3 * R);
    DeleteMesureDynamiques(p, 1, 1);
    int32_t n = 0;
    Dynamique* d = GetDynamiques(p, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(d[0].sorte, kSorteCrescendo);
    EXPECT_EQ(d[0].tempsDebut, R);
    EXPECT_EQ(d[0].tempsFin, 2 * R);
    EXPECT_EQ(d[1].tempsDebut, 2 * R);
    Handle copie = DupliqueDynamiques(p);
    ASSERT_NE(copie, nullptr);
    EXPECT_EQ(GetTailleHandle(copie), 2 * sizeof(Dynamique));
    LibereHandle(&copie);
    DisposeDynamiques(p);
    EXPECT_EQ((*p)->nbDynamiques, 0);
    EXPECT_EQ((*p)->dynamiques, nullptr);
}

TEST_F(DynamiquesTest, EventsAlongThePlayedOrder)
{
    PartitionHandle s = NouvellePartition(3, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(12, Note(60, N)));
    // A p then a relative f: the f carries 60 % of 120 %.
    Ajoute(p, 5, 0);
    int32_t f = Ajoute(p, 8, R);
    DynRelatif(Objet(p, f)) = 1;
    // A crescendo from 50 % to 100 % over measure 2, which is played twice; a velocity mark of
    // the first pass only in measure 2 ...
    Ajoute(p, kSorteCrescendo, 2 * R, 3 * R);
    OrdreJoue(s, {0, 1, 2, 2});
    PrepareDynamiquesPartition(s);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 0), 0.6f);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, R + N), 0.72f);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 2 * R + R / 2), 0.75f);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 3 * R + R / 2), 0.75f);  // the second pass
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 4 * R), 1.0f);
    // Before any event: unchanged.
    DisposeDynamiques(p);
    Ajoute(p, 9, N);
    PrepareDynamiquesPartition(s);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 0), 1.0f);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, N), 1.6f);
}

TEST_F(DynamiquesTest, PassesRestoreTheLevelBefore)
{
    PartitionHandle s = NouvellePartition(2, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    OrdreJoue(s, {0, 1, 0, 1});
    // An f in measure 1 on the first pass only: on the second pass a restore gives 100 %.
    int32_t f = Ajoute(p, 8, R);
    DynPassages(Objet(p, f)) = 1;
    PrepareDynamiquesPartition(s);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, R), 1.2f);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 3 * R), 1.0f);
    // With a pp before it in measure 0 (every pass), the pp's event lies between the two passes
    // of the f: the restore is dropped and the pp rules the second pass of measure 1 too.
    Ajoute(p, 4, 0);
    PrepareDynamiquesPartition(s);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, R), 1.2f);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 2 * R), 0.4f);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 3 * R), 0.4f);
    int32_t n = 0;
    GetEvenementsDynamiques(p, &n);
    EXPECT_EQ(n, 3);
    // Two objects at one played time: the later one processed replaces the other's event.
    DisposeDynamiques(p);
    Ajoute(p, 4, 0);
    Ajoute(p, 9, 0);
    PrepareDynamiquesPartition(s);
    EXPECT_FLOAT_EQ(CvtTempsJoueEnRatioVelocite(p, 0), 1.6f);
}

TEST_F(DynamiquesTest, OctaveLinesMoveThePlayedPitchWithinAByte)
{
    PartitionHandle s = NouvellePartition(1, 120);
    PorteeHandle p = AjoutePortee(s, {Note(60, N), Note(62, N), Note(64, N), Note(65, N)});
    Ajoute(p, 18, 0, 2 * N);       // 8va over the first two notes
    Ajoute(p, 21, 2 * N, 3 * N);   // 15mb over the third
    PrepareDynamiquesPartition(s);
    const Signe* g = *(*p)->signes;
    EXPECT_EQ(g[0].hauteurJouee, 72);
    EXPECT_EQ(g[1].hauteurJouee, 74);
    EXPECT_EQ(g[2].hauteurJouee, 40);
    EXPECT_EQ(g[3].hauteurJouee, 65);
    EXPECT_EQ(g[0].hauteur, 60);  // the written pitch stays
    // A played pitch whose shift would leave the byte stays where it is.
    DisposeDynamiques(p);
    Ajoute(p, 20, 0, N);
    (*(*p)->signes)[0].hauteur = 0;
    PrepareDynamiquesPartition(s);
    (*(*p)->signes)[0].hauteurJouee = 250;
    AppliqueOctaveDynamique(s, p, &Objet(p, 0), 1);
    EXPECT_EQ((*(*p)->signes)[0].hauteurJouee, 250);
}

// Old files kept a level per played bar: where the played order jumps into a bar that does not
// start with a level of its own, the level in force there is written out.
TEST_F(DynamiquesTest, OldPerBarLevelsAreWrittenOutWhereTheOrderJumps)
{
    PartitionHandle s = NouvellePartition(2, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    Ajoute(p, 8, R);
    DynHaut(Objet(p, 0)) = 12;
    OrdreJoue(s, {0, 1, 0, 1});
    ConvertitNuancesAncienFormat(s);
    int32_t n = 0;
    Dynamique* d = GetDynamiques(p, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(d[1].sorte, 7);
    EXPECT_EQ(d[1].tempsDebut, 0);
    EXPECT_EQ(DynValeur1(d[1]), 100);
    EXPECT_STREQ(d[1].texte, "($X)");
    EXPECT_EQ(DynHaut(d[1]), 12);
    // Run again, the bar now starts with a level: nothing more is added.
    ConvertitNuancesAncienFormat(s);
    GetDynamiques(p, &n);
    EXPECT_EQ(n, 2);
}

// A device that sounds a square wave whose level is the note's velocity times the staff's ratio
// at its note-on, and notes each note-on's level.
struct Niveaux {
    static Niveaux& Le()
    {
        static Niveaux n;
        return n;
    }
    std::mutex verrou;
    std::vector<float> auDebut;
    std::atomic<int> amplitude{0};
};

short Ouvre(PorteeHandle, ZoneOrgane*, Signe*, int32_t) { return InitDblBuffer(partitionEnCours, &GlobalDigitParam); }
void Lance(PorteeHandle staff, ZoneOrgane*, Signe* signe, int8_t, int8_t, short, int32_t)
{
    float v = float(signe->velocite) * (*staff)->facteurVelocite;
    std::lock_guard<std::mutex> g(Niveaux::Le().verrou);
    Niveaux::Le().auDebut.push_back(v);
    Niveaux::Le().amplitude = int(v * 100.0f);
}
void Coupe(PorteeHandle staff, ZoneOrgane*, Signe*, short)
{
    if (staff != nullptr) Niveaux::Le().amplitude = 0;
}
short Rien(PorteeHandle, ZoneOrgane*) { return 1; }
short InstalleNiveaux(PorteeHandle, ZoneOrgane* zone)
{
    zone->organe = {Ouvre, Lance, Coupe, Rien, Rien, nullptr, nullptr, nullptr, nullptr};
    return 1;
}
void MixeNiveaux(char* tranche, long octets, const ConfigSortieNumerique* config)
{
    if (config->bits != 16) return;
    int canaux = config->stereo ? 2 : 1;
    int16_t* s = reinterpret_cast<int16_t*>(tranche);
    int a = Niveaux::Le().amplitude;
    for (long f = 0; f < octets / (2 * canaux); f++)
        for (int c = 0; c < canaux; c++) s[f * canaux + c] = int16_t((f / 50) % 2 == 0 ? a : -a);
}

// Eight quarters at velocity 64 under a crescendo 50 % to 100 % over the first measure and a
// diminuendo 100 % to 50 % over the second: the notes reach the device at the level in force at
// their start, and the WAV rises and falls with them.
TEST_F(DynamiquesTest, TheSequencersNotesFollowACrescendoAndADiminuendo)
{
    PartitionHandle s = NouvellePartition(2, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(8, Note(60, N)));
    for (int32_t i = 0; i < 8; i++) (*(*p)->signes)[i].velocite = 100;
    Ajoute(p, kSorteCrescendo, 0, R);
    Ajoute(p, kSorteDiminuendo, R, 2 * R);
    {
        std::lock_guard<std::mutex> g(Niveaux::Le().verrou);
        Niveaux::Le().auDebut.clear();
    }
    RegisterOrganeEchantillons(InstalleNiveaux);
    RegisterMixeurTranche(MixeNiveaux);
    std::string wav = scratch_.file("crescendo.wav");
    ToolboxSetSoundFile(wav.c_str());
    ToolboxSetSoundBackEnd("wav");
    ASSERT_EQ(1, LanceMusique(&document_));
    JoueJusquALaFin();
    ArreteMusique(1);
    ToolboxCloseSoundFile();
    std::vector<float> niveaux;
    {
        std::lock_guard<std::mutex> g(Niveaux::Le().verrou);
        niveaux = Niveaux::Le().auDebut;
    }
    // The ratio is read once per step (about 5 ms, a few ticks at 120): within a step of the note.
    const float attendus[] = {50, 62.5f, 75, 87.5f, 100, 87.5f, 75, 62.5f};
    ASSERT_EQ(niveaux.size(), 8u);
    for (int i = 0; i < 8; i++) EXPECT_NEAR(niveaux[size_t(i)], attendus[i], 1.0f) << "note " << i;
    // The WAV: the level of each half second follows the same shape, nothing clips.
    WavContents w = ReadWav(wav);
    ASSERT_TRUE(w.ok);
    size_t premier = 0;
    while (premier < w.Frames() && w.At(premier, 0) == 0) premier++;
    ASSERT_LT(premier, w.Frames());
    for (int i = 0; i < 8; i++) {
        int crete = 0;
        size_t a = premier + size_t(i) * w.rate / 2 + w.rate / 20, b = a + w.rate / 4;
        for (size_t f = a; f < b && f < w.Frames(); f++) crete = std::max(crete, std::abs(w.At(f, 0)));
        EXPECT_NEAR(crete, attendus[i] * 100.0f, 120.0f) << "note " << i;
    }
    EXPECT_LE(WavPeak(w), 10000);
}

}  // namespace
