// Harmonica tablatures: the hole choice on the reference models as a table of cases (plain, bent,
// overblown, chords on runs of holes), the smoothing, the pitch of a position and a model of the
// user's own.
#include "tablature_chords/tablature/harmonica_choice.h"

#include "platform/files/resource_files.h"
#include "platform/graphics/big_rect.h"
#include "tablature_chords/tablature/fingering_search.h"
#include "tablature_chords/tablature/harmonica_geometry.h"
#include "tablature_chords/tablature/harmonica_model.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "tests/score/score_fixture.h"

#include <utility>
#include <vector>

namespace {

using Position = std::pair<int, int>;  // fret byte (hole index), string byte (action + 16 x members after)
constexpr int32_t N = 40320;

class HarmonicaTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        RegisterTablatureHooks();
        score = NewPartition(nullptr);
        staff = NewPortee(score, kPorteeSolfege);
        NewTablature(staff, kTablatureHarmonica);
    }
    void TearDown() override
    {
        DisposePartition(score);
        ScoreTest::TearDown();
    }
    HarmonicaTablature& H() { return GetRecordTablature((*staff)->tablature)->harmonica; }
    std::vector<Position> Choix(const std::vector<Signe>& signes)
    {
        FillSigns(staff, signes);
        CalculeTablatureHarmonica(staff);
        std::vector<Position> r;
        for (int32_t k = 0; k < (*staff)->nbSignes; k++) {
            const Signe& s = (*(*staff)->signes)[k];
            r.push_back({FretteSigne(s), CordeSigne(s)});
        }
        return r;
    }
    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};

TEST_F(HarmonicaTest, ANewHarmonicaTablatureTakesItsDefaults)
{
    const Tablature* t = GetRecordTablature((*staff)->tablature);
    EXPECT_EQ(t->sorte, kTablatureHarmonica);
    EXPECT_EQ(t->styleTexte, 1);
    EXPECT_EQ(t->harmonica.modele, 0);
    EXPECT_EQ(t->harmonica.hauteurTonalite, 48);
    EXPECT_EQ(t->harmonica.styleDisposition, 2);
    EXPECT_EQ(t->harmonica.options, kHarmonicaBends);
    EXPECT_EQ(t->vecteurs.calculeTablature, CalculeTablatureHarmonica);
}

TEST_F(HarmonicaTest, HolesAndActionsOnTheReferenceModels)
{
    struct Cas {
        const char* nom;
        int32_t modele;
        int16_t tonalite;
        uint8_t options;
        std::vector<Signe> signes;
        std::vector<Position> attendu;
    } cas[] = {
        {"a draw before a blow", 0, 60, kHarmonicaBends, {Note(67, N)}, {{1, 0}}},
        {"bent draw", 0, 60, kHarmonicaBends, {Note(66, N)}, {{1, 2}}},
        {"no bends", 0, 60, 0, {Note(66, N)}, {{-1, 0}}},
        {"overblow", 0, 60, kHarmonicaBends | kHarmonicaOverblows, {Note(75, N)}, {{3, 15}}},
        {"a rest", 0, 60, kHarmonicaBends, {Note(kSigneSilence, N)}, {{-1, 0}}},
        {"a chord on a run of holes", 0, 60, kHarmonicaBends, {Note(60, N, true), Note(64, N, true), Note(67, N)},
         {{0, 1 + 32}, {1, 1 + 16}, {2, 1}}},
        {"a chord on two runs", 0, 60, kHarmonicaBends, {Note(60, N, true), Note(64, N, true), Note(72, N)},
         {{0, 1 + 32}, {1, 1 + 16}, {3, 1}}},
        {"a chord past a gap at the top", 0, 60, 0, {Note(88, N, true), Note(96, N)}, {{7, 1 + 16}, {9, 1}}},
        {"transposed to D", 0, 62, kHarmonicaBends, {Note(69, N), Note(68, N)}, {{1, 0}, {1, 2}}},
        {"the chromatic's slide", 1, 60, kHarmonicaBends, {Note(61, N)}, {{0, 3}}},
        {"sixteen holes untransposed", 5, 48, 0, {Note(98, N)}, {{15, 2}}},
        {"a model no row has", 9, 60, kHarmonicaBends, {Note(60, N)}, {{0, 0}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        H().modele = c.modele;
        H().hauteurTonalite = c.tonalite;
        H().options = c.options;
        std::vector<Signe> signes = c.signes;
        // Positions a model no row has leaves as they were.
        for (Signe& s : signes) FretteSigne(s) = CordeSigne(s) = 0;
        EXPECT_EQ(Choix(signes), c.attendu);
    }
}

// Smoothing moves a note to the hole of its neighbour's breath nearest to it.
TEST_F(HarmonicaTest, SmoothingKeepsNotesNearTheirNeighbour)
{
    H().modele = 0;
    H().hauteurTonalite = 60;
    // 67 is hole 2 drawn or hole 3 blown: after a note blown on hole 2 smoothing keeps the breath
    // and takes hole 3.
    H().options = kHarmonicaBends;
    EXPECT_EQ(Choix({Note(64, N), Note(67, N)}), (std::vector<Position>{{1, 1}, {1, 0}}));
    H().options = kHarmonicaBends | kHarmonicaLissage;
    EXPECT_EQ(Choix({Note(64, N), Note(67, N)}), (std::vector<Position>{{1, 1}, {2, 1}}));
}

TEST_F(HarmonicaTest, PitchesOfPositions)
{
    H().modele = 0;
    H().hauteurTonalite = 60;
    struct Cas {
        int corde, frette;
        short hauteur;
    } cas[] = {
        {1, 0, 60},   // hole 1 blow
        {0, 1, 67},   // hole 2 draw
        {3, 7, 87},   // hole 8 blow bent by one
        {14, 3, 73},  // hole 4 overdraw: blow + 1
        {15, 3, 75},  // overblow: draw + 1
        {1, 10, -1},  // past the model's ten holes
        {1, 20, -1},
        {1, -1, -1},
    };
    for (const Cas& c : cas)
        EXPECT_EQ(CalculeHauteurNoteHarmonica(H(), c.corde, c.frette), c.hauteur) << c.corde << " " << c.frette;
    int8_t corde, frette;
    CalculeCordeCaseNoteHarmonica(H(), 67, &corde, &frette);
    EXPECT_EQ(corde, 0);
    EXPECT_EQ(frette, 1);
    CalculeCordeCaseNoteHarmonica(H(), 61, &corde, &frette);
    EXPECT_EQ(corde, 2) << "hole 1 draw bent";
    EXPECT_EQ(frette, 0);
}

// A click enters the pitch of the input hole for the input action; in layout style 2 the click's
// height picks the breath: the spacing above the blow line's baseline blows, the one above the
// draw line's draws, elsewhere the action stays. Holes the model lacks enter nothing.
TEST_F(HarmonicaTest, ClicksEnterThePitchOfTheirHoleAndBreath)
{
    H().modele = 0;
    H().hauteurTonalite = 60;
    ReCalculeInterneGraphTablatureHarmonica(staff);
    LignesHarmonica l;
    CalculePosLigneHarmonica(0, staff, 0, &l);
    ASSERT_LT(l.premiere, l.seconde);
    const Tablature* t = GetRecordTablature((*staff)->tablature);
    const int32_t pas = int32_t(t->interligneRuban);
    const int32_t loin = l.seconde + 4 * pas;
    struct Cas {
        int trou, corde;
        int32_t y;
        short hauteur;
        int cordeApres;
    } cas[] = {
        {8, 3, loin, 87, 3},                   // hole 8 blown bent by one, the action kept
        {8, 0x23, loin, 87, 3},                // the action's high bits dropped
        {1, 0, l.premiere - 1, 60, 1},         // over the blow line: blown
        {1, 1, l.seconde - 1, 62, 0},          // over the draw line: drawn
        {1, 1, l.seconde, 60, 1},              // on the draw line's baseline: kept
        {2, 0, l.premiere - pas, 64, 1},       // the blow band's top
        {11, 1, loin, -2, 1},                  // past the model's ten holes
        {0, 1, loin, -2, 1},
        {21, 1, loin, -2, 1},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "hole " << c.trou << " action " << c.corde << " y " << c.y);
        GlobalPosCaseTablature = int8_t(c.trou);
        GlobalPosCordeTablature = int8_t(c.corde);
        Signe signe = Note(72, N);
        const BigPt clic = {100, c.y};
        ASSERT_NE(t->vecteurs.cvtRubanToNote, nullptr);
        EXPECT_EQ(t->vecteurs.cvtRubanToNote(staff, &clic, &signe), c.hauteur);
        EXPECT_EQ(signe.hauteur, c.hauteur >= 0 ? c.hauteur : 72);
        EXPECT_EQ(GlobalPosCordeTablature, c.cordeApres);
    }
    GlobalPosCaseTablature = 1;
    GlobalPosCordeTablature = 0;
}

// A model of the user's own: its hole count held to the rows the record has.
TEST_F(HarmonicaTest, AStoredModelOfTheUsersOwn)
{
    HarmonicaTablature& h = H();
    h.modele = -1;
    h.trousC = 3;
    for (int k = 0; k < kNbTrousHarmonica; k++) {
        h.notes[k][0] = uint8_t(50 + 2 * k);
        h.notes[k][1] = uint8_t(51 + 2 * k);
    }
    EXPECT_EQ(Choix({Note(54, N), Note(57, N)}), (std::vector<Position>{{2, 1}, {-1, 0}})) << "hole 4 is past three";
    h.trousC = 300;
    EXPECT_EQ(Choix({Note(88, N)}), (std::vector<Position>{{19, 1}})) << "twenty holes at most";
    EXPECT_EQ(CalculeHauteurNoteHarmonica(h, 0, 19), 89);
}

// The captions in front of the lines come from the plug-in's resource file, seven of them.
TEST(HarmonicaCaptions, StandInThePluginsResourceFile)
{
    const short ref = OuvreResFile(ZV_BUNDLE_DIR "/Zelvane Music Plugin.rsrc");
    ASSERT_GT(ref, 0);
    EXPECT_EQ(GetNbStr(1042), 7);
    for (short k = 1; k <= 7; k++) EXPECT_STRNE(GetOneString(1042, k), "") << k;
    EXPECT_STREQ(GetOneString(1042, 5), "Hole");
    CloseResFile(ref);
}

}  // namespace
