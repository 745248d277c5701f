// Grace notes, trills, repetitions, runs and two-note tremolos written out into the entries the
// sequencer sends, within the note's played length, and the table's end respected.
#include "playback/performance/ornaments.h"

#include "playback/sequencer/note_scheduling.h"
#include "score/editing/links.h"
#include "score/mark_playback.h"
#include "tests/playback/sequencer/playback_fixture.h"

#include <cstring>

namespace {

constexpr int32_t N = 40320;

ParamEffet Effet()
{
    ParamEffet e;
    InitDefaultParamEffet(nullptr, &e);
    return e;
}

void Grace(ParamEffet& e, int k, bool apres, int8_t decalage, uint8_t decalageLongueur, int8_t velocite = -1,
           bool avecSuivante = false)
{
    e.graceNotes[k] = {1, uint8_t(apres ? 1 : 0), decalage, 2, decalageLongueur, uint8_t(velocite), uint8_t(avecSuivante)};
}

struct Entree {
    uint8_t sorte;
    int hauteur;
    uint32_t debut, fin;
    bool operator==(const Entree&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Entree& e)
{
    return o << "{" << int(e.sorte) << ", " << e.hauteur << ", " << e.debut << ", " << e.fin << "}";
}

std::vector<Entree> Entrees(const ZoneOrgane& z)
{
    std::vector<Entree> v;
    for (int k = 0; k < z.nbNotes; k++) v.push_back({z.notes[k].sorte, z.notes[k].hauteur, z.notes[k].debut, z.notes[k].fin});
    return v;
}

TEST(GraceNotesToPlay, TheListsKeepWithinThePlayedLength)
{
    Signe avant[14], apres[10];
    short nbAvant = 7, nbApres = 7;
    ConstruitTableauAppoggiaturesAJouer(nullptr, N, N, 60, &nbAvant, avant, &nbApres, apres);
    EXPECT_EQ(nbAvant, 0);
    EXPECT_EQ(nbApres, 0);
    // Three sixteenths before (a speed of a quarter, shifted by 2): all before a quarter, two
    // before an eighth.
    ParamEffet e = Effet();
    e.valeur32 = 256;
    for (int k = 0; k < 3; k++) Grace(e, k, false, int8_t(k + 1), 2);
    ConstruitTableauAppoggiaturesAJouer(&e, N, N, 60, &nbAvant, avant, &nbApres, apres);
    ASSERT_EQ(nbAvant, 3);
    EXPECT_EQ(avant[2].hauteur, 63);
    EXPECT_EQ(avant[0].duree, N / 4);
    EXPECT_EQ(avant[0].velocite, 255);  // the note's own
    ConstruitTableauAppoggiaturesAJouer(&e, N / 2, N, 60, &nbAvant, avant, &nbApres, apres);
    EXPECT_EQ(nbAvant, 2);
    // A grace note sounding with the next takes no time of its own; its velocity is kept.
    e = Effet();
    e.valeur32 = 256;
    Grace(e, 0, false, -1, 2, 90, true);
    Grace(e, 1, false, -3, 2);
    Grace(e, 2, false, 2, 2);
    // Ornament notes after them (offset 127 skipped), and two notes after the main one.
    e.gruppetto = 1;
    e.paramGruppetto = 32;
    e.intervallesGruppetto[0] = 1;
    e.intervallesGruppetto[1] = 127;
    e.intervallesGruppetto[2] = -1;
    Grace(e, 5, true, 4, 3);
    Grace(e, 7, true, 5, 3);
    ConstruitTableauAppoggiaturesAJouer(&e, 2 * N, N, 60, &nbAvant, avant, &nbApres, apres);
    ASSERT_EQ(nbAvant, 5);
    EXPECT_EQ(avant[0].velocite, 90);
    EXPECT_NE(avant[0].flags & kFlagAccord, 0);
    EXPECT_EQ(avant[3].hauteur, 61);
    EXPECT_EQ(avant[3].duree, N / 8);
    EXPECT_EQ(avant[4].hauteur, 59);
    ASSERT_EQ(nbApres, 2);
    EXPECT_EQ(apres[0].hauteur, 64);  // in entry order
    EXPECT_EQ(apres[1].hauteur, 65);
}

class OrnementsTest : public PlaybackTest {
protected:
    ZoneOrgane zone_{};
    void SetUp() override
    {
        PlaybackTest::SetUp();
        std::memset(&zone_, 0, sizeof zone_);
    }
    // Expands the ornaments of a note of pitch 64 and played length L from 0; the main note's
    // start and end after them, and whether they played the note whole.
    short Developpe(const ParamOrnements& o, uint32_t L, uint32_t* debut, uint32_t* fin)
    {
        Signe s = Note(64, int32_t(L));
        *debut = 0;
        *fin = L;
        return AjouteOrnements(&zone_, 3, &s, o, 0, nullptr, 0, nullptr, debut, fin);
    }
};

TEST_F(OrnementsTest, TrillsRepetitionsAndRuns)
{
    uint32_t debut = 0, fin = 0;
    ParamOrnements o{};
    o.trille = 1;
    o.intervalleTrille = 2;
    o.periodeTrille = 32;  // thirty-second notes
    EXPECT_EQ(Developpe(o, N, &debut, &fin), 0);
    EXPECT_EQ(Entrees(zone_), (std::vector<Entree>{{1, -1, 0, 5040}, {1, 66, 5040, 10080}, {1, -1, 10080, 15120},
                                                   {1, 66, 15120, 20160}, {1, -1, 20160, 25200}, {1, 66, 25200, 30240}}));
    EXPECT_EQ(debut, 30240u);
    EXPECT_EQ(fin, uint32_t(N));
    // Starting on the auxiliary, over half the note.
    zone_.nbNotes = 0;
    o.trilleSurAuxiliaire = 1;
    o.longueurTrille = 50;
    Developpe(o, N, &debut, &fin);
    EXPECT_EQ(Entrees(zone_), (std::vector<Entree>{{1, 66, 0, 5040}, {1, -1, 5040, 10080}, {1, 66, 10080, 15120}}));
    EXPECT_EQ(debut, 15120u);
    // A period of a quarter: P = 40320 and H = 2520; too short a note keeps its whole length.
    zone_.nbNotes = 0;
    o = {};
    o.trille = 1;
    o.intervalleTrille = 1;
    o.periodeTrille = 256;
    Developpe(o, N, &debut, &fin);
    EXPECT_EQ(zone_.nbNotes, 0);
    EXPECT_EQ(debut, 0u);
    Developpe(o, 4 * N, &debut, &fin);
    EXPECT_EQ(Entrees(zone_), (std::vector<Entree>{{1, -1, 0, uint32_t(N)}, {1, 65, uint32_t(N), uint32_t(2 * N)}}));
    // A period of 0 trills every 2 ticks: the table fills and the rest is dropped, not overrun.
    zone_.nbNotes = 0;
    o.periodeTrille = 0;
    Developpe(o, N, &debut, &fin);
    EXPECT_EQ(zone_.nbNotes, kNbNotesRetardees);
    EXPECT_EQ(zone_.notes[kNbNotesRetardees - 1].fin, uint32_t(2 * kNbNotesRetardees));

    // A repetition in sixteenths over a quarter: three ornament notes and the last as the note.
    zone_.nbNotes = 0;
    o = {};
    o.repetition = 1;
    o.periodeRepetition = 64;
    EXPECT_EQ(Developpe(o, N, &debut, &fin), 1);
    EXPECT_EQ(Entrees(zone_), (std::vector<Entree>{{1, -1, 0, 10080}, {1, -1, 10080, 20160}, {1, -1, 20160, 30240},
                                                   {0, -1, 30240, 40320}}));

    // Runs, as (kind, span, all at once, pitch, expected run pitches, main note's end).
    struct Cas {
        uint32_t sorte;
        int16_t etendue;
        uint8_t ensemble;
        int8_t hauteur;
        std::vector<int> traits;
    } cas[] = {{3, 5, 0, 64, {65, 67}},       // E: the white keys F and G
               {3, 5, 0, 61, {63}},           // C sharp: the black key D sharp only
               {1, -4, 0, 64, {63, 62, 61}},  // chromatic, downward
               {1, 3, 1, 64, {65, 66}},       // together over the whole note
               {3, 1, 0, 64, {}}};            // a span of one covers nothing
    for (const Cas& c : cas) {
        zone_.nbNotes = 0;
        o = {};
        o.sorteTrait = c.sorte;
        o.etendueTrait = c.etendue;
        o.traitEnsemble = c.ensemble;
        Signe s = Note(c.hauteur, 3 * 20160);
        debut = 0;
        fin = 3 * 20160;
        AjouteOrnements(&zone_, 0, &s, o, 0, nullptr, 0, nullptr, &debut, &fin);
        ASSERT_EQ(zone_.nbNotes, int(c.traits.size())) << c.etendue;
        uint32_t pas = uint32_t(3 * 20160 / (c.traits.size() + 1));
        for (size_t k = 0; k < c.traits.size(); k++) {
            EXPECT_EQ(zone_.notes[k].hauteur, c.traits[k]);
            EXPECT_EQ(zone_.notes[k].debut, c.ensemble ? 0u : uint32_t(k + 1) * pas);
        }
        if (c.traits.empty()) EXPECT_EQ(fin, uint32_t(3 * 20160));
        else EXPECT_EQ(fin, c.ensemble ? 0u : pas);
    }
}

TEST_F(OrnementsTest, GraceNotesAroundTheNote)
{
    Signe s = Note(60, N);
    Signe avant[2] = {Note(62, N / 8, true), Note(64, N / 8)};
    avant[0].velocite = 255;
    avant[1].velocite = 100;
    Signe apres[2] = {Note(65, N / 8), Note(67, N / 8)};
    apres[0].velocite = apres[1].velocite = 255;
    ParamOrnements o{};
    uint32_t debut = 0, fin = uint32_t(N);
    EXPECT_EQ(AjouteOrnements(&zone_, 0, &s, o, 2, avant, 2, apres, &debut, &fin), 0);
    // The first grace note sounds with the second, so only the second takes time.
    EXPECT_EQ(Entrees(zone_), (std::vector<Entree>{{1, 62, 0, 5040}, {1, 64, 0, 5040}, {1, 67, 35280, 40320},
                                                   {1, 65, 30240, 35280}}));
    EXPECT_EQ(zone_.notes[1].velocite, 100);
    EXPECT_EQ(zone_.notes[0].velocite, -1);
    EXPECT_EQ(debut, 5040u);
    EXPECT_EQ(fin, 30240u);
}

// Two quarter notes joined by a one-stroke tremolo: the first plays on the beats' first halves,
// the second on their second halves, eighth notes over both quarters' time.
TEST_F(OrnementsTest, ATwoNoteTremoloAlternatesEveryEighth)
{
    PartitionHandle s = NouvellePartition(1, 120);
    PorteeHandle p = AjoutePortee(s, {Note(60, N), Note(67, N), Note(62, N), Note(62, N)});
    int32_t id = NewIdLiaison(s);
    SetLiaisonSourceNote(p, 0, id, p, 1);
    SetLiaisonDestNote(p, 1, id, p, 1);
    Accroche a;
    ASSERT_EQ(GetDataAccrocheNote(p, 0, &a), 1);
    a.tremolo = 1;
    a.nbBarresGauche = a.nbBarresDroite = 1;
    SetDataAccrocheNote(p, 0, &a);
    ASSERT_TRUE(IsTremoloStart(p, 0));
    EXPECT_EQ(AddTremoloNote(p, &zone_, 0, &(*(*p)->signes)[0], 0, uint32_t(N)), 1);
    std::vector<std::pair<int, uint32_t>> v;
    for (int k = 0; k < zone_.nbNotes; k++) v.push_back({zone_.notes[k].indexNote, zone_.notes[k].debut});
    EXPECT_EQ(v, (std::vector<std::pair<int, uint32_t>>{{0, 0}, {0, 40320}, {1, 20160}, {1, 60480}}));
    EXPECT_EQ(zone_.notes[3].fin, uint32_t(2 * N));
}

// Through the sequencer: a note with two grace notes before it and a repeated note after it; the
// device hears them in order, the grace notes at the note's start.
TEST_F(OrnementsTest, TheSequencerSendsTheWrittenOutNotes)
{
    PartitionHandle s = NouvellePartition(1, 120);
    PorteeHandle p = AjoutePortee(s, {Note(60, 2 * N), Note(67, 2 * N)});
    ASSERT_EQ(AddGraceNote(p, 0, 0, 2, 2, 0, -1), 1);
    ASSERT_EQ(AddGraceNote(p, 0, 0, 4, 2, 0, -1), 1);
    ParamEffet* e = GetParamEffetIndexNote(p, 0);
    ASSERT_NE(e, nullptr);
    e->valeur32 = 64;  // grace notes of a sixteenth
    ASSERT_GE(AddMarkNote(p, 1, 51, 0, 0, 0), 0);  // one-stroke repetition of the second note
    ASSERT_EQ(1, LanceMusique(&document_));
    JoueJusquALaFin();
    ArreteMusique(1);
    std::vector<int> hauteurs;
    for (const EvenementNote& x : JournalOrgane::Le().Copie())
        if (x.debut) hauteurs.push_back(x.hauteur);
    EXPECT_EQ(hauteurs, (std::vector<int>{62, 64, 60, 67, 67, 67, 67}));
}

}  // namespace
