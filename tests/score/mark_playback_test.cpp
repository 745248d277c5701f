// What marks do to playback, checked against values worked out by hand: the sounding share and
// velocity that articulations set and their undoing, the record values of ornaments, tremolos and
// swells, arpeggio delays, grace-note slots, microtones, and the trill, turn and link intervals
// prepared before playback.
#include "score/effect_records.h"
#include "score/key_clef_table.h"
#include "score/editing/links.h"
#include "score/mark_playback.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "tests/score/score_fixture.h"

#include <cstring>
#include <vector>

namespace {

class MarkPlaybackTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        staff = AllouePortee();
        ASSERT_NE(nullptr, staff);
        ASSERT_EQ(1, InitPortee(nullptr, staff, kPorteeSolfege, 1));
        FillEven(staff, 8, kDureeNoire);
    }
    void TearDown() override
    {
        DisposePortee(staff);
        ScoreTest::TearDown();
    }

    Signe& S(int32_t i) { return (*(*staff)->signes)[i]; }
    ParamEffet* Of(int32_t i) { return GetParamEffetIndexNote(staff, i); }

    // Signs 0.. of the staff: the pitches given, each sounding with the next when `accord`.
    void Chord(const std::vector<int8_t>& hauteurs)
    {
        std::vector<Signe> signes;
        for (size_t k = 0; k < hauteurs.size(); k++) signes.push_back(Note(hauteurs[k], kDureeNoire, k + 1 < hauteurs.size()));
        signes.push_back(Note(72, kDureeNoire));
        FillSigns(staff, signes);
    }

    std::vector<int> Delais(int n)
    {
        std::vector<int> v;
        for (int k = 0; k < n; k++) v.push_back(S(k).decalageJeu);
        return v;
    }

    // The spelling of C major: a staff position per white key, and the pitch of a position with an
    // accidental (0 natural, 1 sharp, 3 flat, 2 from the key: natural in C).
    static void SpellInCMajor()
    {
        gScoreUpcalls.calcPosAlterationFnNote = [](PorteeHandle, Signe* s, short* position, uint8_t* affichee, int32_t,
                                                   int32_t) -> short {
            static const int8_t kPas[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
            *position = short(s->hauteur / 12 * 7 + kPas[s->hauteur % 12]);
            *affichee = 2;
            return 1;
        };
        gScoreUpcalls.calcNoteFnPosAlteration = [](PorteeHandle, short position, int32_t, short alteration, Tonalite*,
                                                   Signe* out) {
            static const int8_t kDemiTons[7] = {0, 2, 4, 5, 7, 9, 11};
            int p = position / 7 * 12 + kDemiTons[position % 7];
            if (alteration == 1) p++;
            if (alteration == 3) p--;
            out->hauteur = int8_t(p);
        };
    }

    PorteeHandle staff = nullptr;
};

TEST_F(MarkPlaybackTest, ArticulationsSetTheSoundingShareAndVelocityAndGoAway)
{
    struct Cas {
        short code;
        int duree, velocite;  // after the mark
        int dureeApres, velociteApres;  // after its removal
    };
    const std::vector<Cas> cas = {
        {60, 50, 64, 100, 64},    // staccato
        {75, 10, 127, 100, 64},   // and 76
        {76, 10, 127, 100, 64},
        {101, 10, 64, 100, 64},   // staccatissimo
        {59, 100, 64, 100, 64},   // tenuto
        {61, 75, 64, 100, 64},
        {63, 25, 64, 100, 64},
        {65, 100, 80, 100, 64},
        {67, 35, 80, 100, 64},
        {69, 20, 127, 100, 64},
        {94, 100, 80, 100, 64},   // accent
        {55, 100, 100, 100, 64},  // strong accent
        {95, 80, 64, 100, 64},    // breath mark
    };
    for (const Cas& c : cas) {
        FillEven(staff, 2, kDureeNoire);
        ASSERT_GE(AddMarkNote(staff, 0, c.code, 0, 0, 0), 0) << c.code;
        EXPECT_EQ(c.duree, S(0).dureeJouee) << c.code;
        EXPECT_EQ(c.velocite, S(0).velocite) << c.code;
        SupprimeOrnementNote(staff, 0, 0);
        EXPECT_EQ(c.dureeApres, S(0).dureeJouee) << c.code;
        EXPECT_EQ(c.velociteApres, S(0).velocite) << c.code;
        EXPECT_EQ(-1, S(0).indexParamEffet) << c.code << ": a record holding nothing goes";
        DisposeParamEffetsPortee(staff);
    }

    // Mark 11: a display kind and a soft velocity, both given back.
    Signe s[1] = {Note(60, kDureeNoire)};
    EXPECT_EQ(1, AppliqueParamEffetSelonMark(nullptr, s, 0, 1, 11));
    EXPECT_EQ(3, s[0].affichage1);
    EXPECT_EQ(30, s[0].velocite);
    EnleveMarkSurNote(s, 0, 1, 11);
    EXPECT_EQ(0, s[0].affichage1);
    EXPECT_EQ(64, s[0].velocite);

    // Codes without a sign effect, an index outside the signs, unknown codes: nothing.
    EXPECT_EQ(0, AppliqueParamEffetSelonMark(nullptr, s, 0, 1, 31));
    EXPECT_EQ(0, AppliqueParamEffetSelonMark(nullptr, s, 1, 1, 60));
    EXPECT_EQ(0, AppliqueParamEffetSelonMark(nullptr, nullptr, 0, 0, 60));
    EXPECT_EQ(0, AppliqueParamEffetSelonMark(nullptr, s, 0, 1, 200));
    EXPECT_EQ(100, s[0].dureeJouee);
    EnleveMarkSurNote(s, 5, 1, 60);
}

TEST_F(MarkPlaybackTest, OrnamentsTremolosSwellsAndMicrotonesFillTheRecord)
{
    ParamEffet r{};
    Signe s[1] = {Note(60, kDureeNoire)};
    struct Tremolo {
        short code;
        int valeur;
    };
    for (Tremolo t : {Tremolo{51, 128}, Tremolo{52, 64}, Tremolo{53, 32}, Tremolo{54, 16}}) {
        EXPECT_EQ(0, AppliqueParamEffetSelonMark(&r, s, 0, 1, t.code));
        EXPECT_EQ(t.valeur, r.valeurTremolo) << t.code;
    }
    AppliqueParamEffetSelonMark(&r, s, 0, 1, 33);
    EXPECT_EQ(33, r.codeTrille);
    EXPECT_EQ((std::vector<int>{1, 32, 100}), (std::vector<int>{r.paramTrille[0], r.paramTrille[1], r.paramTrille[2]}));
    AppliqueParamEffetSelonMark(&r, s, 0, 1, 38);
    EXPECT_EQ(38, r.codeGruppetto);
    EXPECT_EQ(32, r.paramGruppetto);
    AppliqueParamEffetSelonMark(&r, s, 0, 1, 8);
    EXPECT_EQ((std::vector<int>{0, 25, 32000, 0, 100}),
              (std::vector<int>{r.paramEffet1[0], r.paramEffet1[1], r.paramEffet1[2], r.paramEffet1[3], r.paramEffet1[4]}));
    AppliqueParamEffetSelonMark(&r, s, 0, 1, 4);
    EXPECT_EQ(2u, r.liaison.mode);

    // Swells in 64ths (43) and 128ths (57, 58) of the quarter note's 40320 units.
    AppliqueParamEffetSelonMark(&r, s, 0, 1, 43);
    EXPECT_EQ(16, r.souffletMontee);
    EXPECT_EQ(16, r.souffletDescente);
    AppliqueParamEffetSelonMark(&r, s, 0, 1, 57);
    EXPECT_EQ(32, r.souffletMontee);
    EXPECT_EQ(0, r.souffletDescente);
    AppliqueParamEffetSelonMark(&r, s, 0, 1, 58);
    EXPECT_EQ(0, r.souffletMontee);
    EXPECT_EQ(32, r.souffletDescente);
    AppliqueParamEffetSelonMark(&r, s, 0, 1, 49);
    EXPECT_EQ(200, r.etirement);

    const std::vector<std::pair<short, int>> commas = {{77, 25}, {78, -20}, {79, -80}, {80, 120}, {81, 180}, {82, -175}};
    for (auto [code, cents] : commas) {
        EXPECT_EQ(cents, GetValCommaStd(code));
        AppliqueParamEffetSelonMark(&r, s, 0, 1, code);
        EXPECT_EQ(cents, r.microTon);
    }
    EXPECT_EQ(5, GetValCommaStd(5));
    EXPECT_EQ(100, s[0].dureeJouee);
    EXPECT_EQ(64, s[0].velocite);
}

// The three effect groups (bends, and the two repeated-note patterns) take the parameters the
// sequencer plays them with.
TEST_F(MarkPlaybackTest, EffectGroupsTakeTheirPlayingParameters)
{
    Signe s[1] = {Note(60, kDureeNoire)};
    struct Cas {
        short code;
        int groupe;
        std::vector<int> params;
    };
    const std::vector<Cas> cas = {
        {9, 1, {0, 0, 0, 35, 100}},  {10, 1, {32, 12, 32, 12, 100}}, {13, 2, {0, 10, 20, 50}},
        {35, 2, {25, 10, 20, 30}},   {21, 3, {0, 60, 20, 50}},
    };
    for (const Cas& c : cas) {
        ParamEffet r{};
        EXPECT_EQ(0, AppliqueParamEffetSelonMark(&r, s, 0, 1, c.code)) << "the sign itself is unchanged";
        std::vector<int> lus;
        if (c.groupe == 1)
            lus.assign(std::begin(r.paramEffet1), std::end(r.paramEffet1));
        else if (c.groupe == 2)
            lus.assign(std::begin(r.paramEffet2), std::end(r.paramEffet2));
        else
            lus.assign(std::begin(r.paramEffet3), std::end(r.paramEffet3));
        EXPECT_EQ(c.params, lus) << c.code;
    }
    EXPECT_EQ(100, s[0].dureeJouee);
    EXPECT_EQ(64, s[0].velocite);
}

TEST_F(MarkPlaybackTest, RemovingTheLastCommaClearsTheMicrotone)
{
    ASSERT_GE(AddMarkNote(staff, 2, 79, 0, 0, 0), 0);
    ASSERT_GE(AddMarkNote(staff, 2, 60, 0, 0, 0), 0);
    EXPECT_EQ(-80, Of(2)->microTon);
    SupprimeOrnementNote(staff, 2, 0);  // the comma
    ASSERT_NE(nullptr, Of(2));
    EXPECT_EQ(0, Of(2)->microTon);
    EXPECT_EQ(50, S(2).dureeJouee);
    SupprimeOrnementNote(staff, 2, 7);  // not a mark of the list: the record stays
    EXPECT_NE(nullptr, Of(2));
    SupprimeOrnementNote(staff, 5, 0);  // no record: nothing
    SupprimeOrnementNote(staff, 99, 0);
}

TEST_F(MarkPlaybackTest, ArpeggiosSpreadTheChordFromItsLowestPitch)
{
    struct Cas {
        std::vector<int8_t> accord;
        short premier, pas, descendant;
        std::vector<int> delais;
    };
    const std::vector<Cas> cas = {
        {{60, 64, 67}, 0, 20, 0, {0, 20, 40}},
        {{60, 64, 67}, 0, 20, 1, {40, 20, 0}},
        {{67, 60, 64}, 10, 20, 0, {50, 10, 30}},      // written in any order
        {{60, 64, 60, 67}, 0, 20, 0, {0, 20, 0, 40}},  // the repeated pitch keeps its delay
        {{60, -1, 64}, 0, 20, 0, {0, 0, 20}},          // a rest keeps its delay
    };
    for (const Cas& c : cas) {
        Chord(c.accord);
        // From any member of the chord; the next sign is left alone.
        AppliqueArpeggio(*(*staff)->signes, int32_t(c.accord.size()) - 1, (*staff)->nbSignes, c.premier, c.pas,
                         c.descendant);
        EXPECT_EQ(c.delais, Delais(int(c.accord.size())));
        EXPECT_EQ(0, S(int32_t(c.accord.size())).decalageJeu);
    }

    // The arpeggio mark uses the record's delay, step and direction; its removal clears them.
    Chord({60, 64, 67});
    ASSERT_GE(AddMarkNote(staff, 1, 98, 0, 0, 0), 0);
    EXPECT_EQ((std::vector<int>{0, 20, 40}), Delais(3));
    Of(1)->arpegeSens = 1;
    Of(1)->arpegePas = 30;
    RecalculeArpeggio(staff);
    EXPECT_EQ((std::vector<int>{60, 30, 0}), Delais(3));
    SupprimeOrnementNote(staff, 1, 0);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Delais(3));
}

TEST_F(MarkPlaybackTest, GraceNotesFillTenSlots)
{
    ASSERT_EQ(1, AddGraceNote(staff, 3, 0, -2, 2, 0, -1));
    ASSERT_EQ(1, AddGraceNote(staff, 3, 0, -1, 2, 0, -1));
    // Inserted before the first: the two move to slots 1 and 2.
    ASSERT_EQ(1, AddGraceNote(staff, 3, 1, 5, 1, 0, 0));
    const GraceNote* g = Of(3)->graceNotes;
    EXPECT_EQ((std::vector<int>{5, -2, -1}), (std::vector<int>{g[0].decalage, g[1].decalage, g[2].decalage}));
    EXPECT_EQ(1, g[0].sorte);
    EXPECT_EQ(1, g[0].alteration);
    EXPECT_EQ(255, g[0].octet6);
    EXPECT_EQ(0, g[3].utilisee);
    for (int k = 3; k < kNbGraceNotes; k++) ASSERT_EQ(1, AddGraceNote(staff, 3, 0, int8_t(k), 2, 0, 1));
    EXPECT_EQ(0, AddGraceNote(staff, 3, 0, 9, 2, 0, -1));
    EXPECT_EQ(0, AddGraceNote(staff, 3, 0, 9, 2, 0, 0));
    EXPECT_EQ(5, Of(3)->graceNotes[0].decalage);

    S(4).hauteur = kSigneSilence;
    EXPECT_EQ(0, AddGraceNote(staff, 4, 0, 1, 2, 0, -1));
    EXPECT_EQ(0, AddGraceNote(staff, 8, 0, 1, 2, 0, -1));
    EXPECT_EQ(0, AddGraceNote(staff, -1, 0, 1, 2, 0, -1));
    EXPECT_EQ(-1, S(4).indexParamEffet);
}

TEST_F(MarkPlaybackTest, TrillsAndTurnsGetTheirIntervalsInTheKey)
{
    SpellInCMajor();
    S(0).hauteur = 64;  // E4
    struct Trille {
        short code;
        int intervalle;
    };
    // Plain (from the key: F), sharp, natural, flat.
    for (Trille t : {Trille{31, 1}, Trille{33, 2}, Trille{34, 1}, Trille{32, 0}}) {
        ASSERT_GE(AddMarkNote(staff, 0, t.code, 0, 0, 0), 0);
        PrepareParamEffetsSigne(nullptr, staff, &S(0), 0);
        EXPECT_EQ(t.intervalle, Of(0)->intervalleTrille) << t.code;
        SupprimeOrnementNote(staff, 0, 0);
    }

    struct Gruppetto {
        short code;
        std::vector<int> intervalles;
    };
    // Around E: D below (-2), F above (+1).
    const std::vector<Gruppetto> cas = {
        {29, {-2, 0, 1, 127}}, {30, {1, 0, -2, 127}}, {36, {0, 1, 127, 127}},
        {37, {0, -2, 127, 127}}, {38, {1, 0, 1, 127}}, {39, {-2, 0, -2, 127}},
    };
    for (const Gruppetto& c : cas) {
        ASSERT_GE(AddMarkNote(staff, 0, c.code, 0, 0, 0), 0);
        PrepareParamEffetsSigne(nullptr, staff, &S(0), 0);
        const int16_t* v = Of(0)->intervallesGruppetto;
        EXPECT_EQ(c.intervalles, (std::vector<int>{v[0], v[1], v[2], v[3]})) << c.code;
        SupprimeOrnementNote(staff, 0, 0);
    }

    // Without the spelling the ornament stays on the note itself.
    gScoreUpcalls.calcPosAlterationFnNote = nullptr;
    ASSERT_GE(AddMarkNote(staff, 0, 31, 0, 0, 0), 0);
    PrepareParamEffetsSigne(nullptr, staff, &S(0), 0);
    EXPECT_EQ(0, Of(0)->intervalleTrille);
    // Rests and notes without records are not prepared.
    S(1).hauteur = kSigneSilence;
    PrepareParamEffetsSigne(nullptr, staff, &S(1), 1);
    PrepareParamEffetsSigne(nullptr, staff, &S(2), 2);
    EXPECT_EQ(-1, S(2).indexParamEffet);
}

TEST_F(MarkPlaybackTest, TheWholeScoreIsPreparedExceptTextAndTempoStaves)
{
    SpellInCMajor();
    OpenStaffNames();
    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle notes = NewPortee(score, kPorteeSolfege);
    PorteeHandle paroles = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, notes);
    ASSERT_NE(nullptr, paroles);
    for (PorteeHandle p : {notes, paroles}) {
        FillEven(p, 2, kDureeNoire);
        (*(*p)->signes)[0].hauteur = 64;
        ASSERT_GE(AddMarkNote(p, 0, 33, 0, 0, 0), 0);
    }
    (*paroles)->typePortee = kPorteeParole;
    static int relaches = 0;
    relaches = 0;
    gScoreUpcalls.relachePedaleInstruments = [](PartitionHandle) { relaches++; };
    EXPECT_EQ(0, PrepareParamEffetsPartition(score));
    EXPECT_EQ(2, GetParamEffetIndexNote(notes, 0)->intervalleTrille);
    EXPECT_EQ(0, GetParamEffetIndexNote(paroles, 0)->intervalleTrille);
    EXPECT_EQ(1, relaches);
    EXPECT_EQ(0, PrepareParamEffetsPartition(nullptr));
    DisposePartition(score);
}

TEST_F(MarkPlaybackTest, LinksGetTheIntervalToTheirDestination)
{
    // A slur from note 0 (C4) to note 2 (G4), playback kind 1, and a link on a chord member at the
    // same time as its destination.
    S(0).hauteur = 60;
    S(2).hauteur = 67;
    SetLiaisonSourceNote(staff, 0, 7, nullptr, 0);
    SetLiaisonDestNote(staff, 2, 7, nullptr, 0);
    ASSERT_NE(nullptr, Of(0));
    Of(0)->liaison.mode = 1;
    Of(0)->liaison.parametre = 9;
    ASSERT_NE(nullptr, Of(2));
    Of(2)->microTon = 25;
    PrepareParamEffetsSigne(nullptr, staff, &S(0), 0);
    EXPECT_EQ(1, Of(0)->liaisonSorte);
    EXPECT_EQ(7, Of(0)->liaisonIntervalle);
    EXPECT_EQ(9, Of(0)->liaisonParametre);
    EXPECT_EQ(25, Of(0)->liaisonMicroTon);
    EXPECT_EQ(0, Of(0)->liaisonSimultanee);

    // A destination that is not a note plays no interval.
    S(2).hauteur = kSigneSilence;
    PrepareParamEffetsSigne(nullptr, staff, &S(0), 0);
    EXPECT_EQ(0, Of(0)->liaisonIntervalle);
    EXPECT_EQ(0, Of(0)->liaisonParametre);

    // A note whose record holds no link: no interval.
    ASSERT_GE(AddMarkNote(staff, 5, 60, 0, 0, 0), 0);
    Of(5)->liaisonIntervalle = 4;
    PrepareParamEffetsSigne(nullptr, staff, &S(5), 5);
    EXPECT_EQ(0, Of(5)->liaisonIntervalle);
}
}  // namespace
