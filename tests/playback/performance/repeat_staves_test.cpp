// Measure-repeat signs written out into a generated copy that plays in the staff's place: one-
// and two-measure repeats, a repeat of a repeat, a repeat with nothing before it, the measure
// mapping the lyrics use, and what the sequencer plays.
#include "playback/performance/repeat_staves.h"

#include "score/conversions/time_conversions.h"
#include "score/editing/links.h"
#include "score/mark_playback.h"
#include "tests/playback/sequencer/playback_fixture.h"

namespace {

constexpr int32_t R = 161280;
constexpr int32_t N = 40320;

std::vector<Signe> Mesure(std::vector<int8_t> hauteurs)
{
    std::vector<Signe> v;
    for (int8_t h : hauteurs) v.push_back(Note(h, R / int32_t(hauteurs.size())));
    return v;
}

class RepetitionTest : public PlaybackTest {
protected:
    PorteeHandle Portee(PartitionHandle s, std::vector<std::vector<int8_t>> mesures)
    {
        std::vector<Signe> signes;
        for (auto& m : mesures)
            for (const Signe& x : Mesure(m)) signes.push_back(x);
        return AjoutePortee(s, signes);
    }
    // The notes of a staff as (measure, pitch), in order.
    std::vector<std::pair<int, int>> Notes(PartitionHandle s, PorteeHandle p)
    {
        std::vector<std::pair<int, int>> v;
        int32_t t = 0;
        for (int32_t i = 0; i < (*p)->nbSignes; i++) {
            const Signe& x = (*(*p)->signes)[i];
            if (x.hauteur >= 0) v.push_back({CvtTempsEnMesure(s, t), x.hauteur});
            if ((x.flags & kFlagAccord) == 0) t += x.duree;
        }
        return v;
    }
};

TEST_F(RepetitionTest, RepeatSignsAreWrittenOut)
{
    struct Cas {
        const char* nom;
        std::vector<std::vector<int8_t>> mesures;
        std::vector<std::pair<int, int>> notes;
        std::vector<short> mesureJouee;  // the lyrics mapping of each measure
    } cas[] = {
        {"one-measure repeats, the second repeating the first",
         {{60}, {62}, {64, 65}, {-3}, {-3}},
         {{0, 60}, {1, 62}, {2, 64}, {2, 65}, {3, 64}, {3, 65}, {4, 64}, {4, 65}},
         {0, 1, 2, 2, 2}},
        {"a two-measure repeat", {{60}, {62}, {64}, {65}, {-4}, {-1}}, {{0, 60}, {1, 62}, {2, 64}, {3, 65}, {4, 64}, {5, 65}},
         {0, 1, 2, 3, 2, 3}},
        {"a repeat with nothing before it", {{-3}, {62}}, {{1, 62}}, {0, 1}},
    };
    for (const Cas& c : cas) {
        PartitionHandle s = NouvellePartition(int(c.mesures.size()), 120);
        PorteeHandle p = Portee(s, c.mesures);
        ASSERT_EQ(PrepareRepeteMesurePartition(s), 1) << c.nom;
        ASSERT_EQ((*s)->nbPortees, 2) << c.nom;
        PorteeHandle copie = (*s)->portees[1];
        EXPECT_EQ((*copie)->sorteVolatile, kVolatileCopieRepetition);
        EXPECT_EQ((*copie)->porteeSource, 0);
        EXPECT_EQ((*p)->muette, 1) << c.nom;
        EXPECT_EQ(Notes(s, copie), c.notes) << c.nom;
        for (int32_t i = 0; i < (*copie)->nbSignes; i++) EXPECT_GE((*(*copie)->signes)[i].hauteur, -1) << c.nom;
        for (short m = 0; m < short(c.mesureJouee.size()); m++)
            EXPECT_EQ(AjusteNumeroMesureSelonRepeteDerniereMesure(p, m), c.mesureJouee[size_t(m)]) << c.nom << " " << m;
        // Made again, the old copy goes first.
        (*p)->muette = 0;
        ASSERT_EQ(PrepareRepeteMesurePartition(s), 1);
        EXPECT_EQ((*s)->nbPortees, 2);
        SupprimePorteesVolatilesRepeteDerniereMesure(s);
        EXPECT_EQ((*s)->nbPortees, 1);
    }
    // A staff without repeat signs gets no copy.
    PartitionHandle s = NouvellePartition(2, 120);
    Portee(s, {{60}, {62}});
    EXPECT_EQ(PrepareRepeteMesurePartition(s), 1);
    EXPECT_EQ((*s)->nbPortees, 1);
}

// Played, the staff's own signs are silent and the copy sounds the repeated measure.
TEST_F(RepetitionTest, TheCopyPlaysTheRepeatedNotes)
{
    PartitionHandle s = NouvellePartition(3, 120);
    Portee(s, {{60, 62}, {-3}, {64}});
    ASSERT_EQ(1, LanceMusique(&document_));
    JoueJusquALaFin();
    std::vector<std::pair<int, int>> entendues;
    for (const EvenementNote& e : JournalOrgane::Le().Copie())
        if (e.debut) entendues.push_back({e.portee, e.hauteur});
    ArreteMusique(1);
    EXPECT_EQ(entendues, (std::vector<std::pair<int, int>>{{1, 60}, {1, 62}, {1, 60}, {1, 62}, {1, 64}}));
    // The copy goes with the other generated staves at the stop.
    EXPECT_EQ((*s)->nbPortees, 1);
}

// A slur inside a repeated measure links the repeated notes too: in the copy, each repetition's
// notes carry a link of their own, on the copy, from the first note to the second, which the
// preparation finds (the interval to the linked note).
TEST_F(RepetitionTest, ASlurInsideARepeatedMeasureLinksTheRepeatedNotes)
{
    PartitionHandle s = NouvellePartition(4, 120);
    PorteeHandle p = Portee(s, {{60, 62}, {-3}, {-3}, {64}});
    ASSERT_EQ(SetLiaison(p, 0, p, 1, 0), 1);
    GetParamEffetIndexNote(p, 0)->liaison.mode = 1;  // a link that plays
    ASSERT_EQ(PrepareRepeteMesurePartition(s), 1);
    ASSERT_EQ((*s)->nbPortees, 2);
    PorteeHandle copie = (*s)->portees[1];
    PrepareParamEffetsPartition(s);
    // The copy's notes: 60 62 | 60 62 | 60 62 | 64.
    std::vector<int32_t> ids;
    int32_t i = 0;
    for (int m = 0; m < 3; m++) {
        while (i < (*copie)->nbSignes && (*(*copie)->signes)[i].hauteur != 60) i++;
        ASSERT_LT(i + 1, (*copie)->nbSignes) << "measure " << m;
        PorteeHandle autre = nullptr;
        int32_t id = GetLiaisonSourceNote(copie, i, &autre, 0);
        EXPECT_NE(id, 0) << "measure " << m;
        EXPECT_EQ(autre, copie) << "the link stays on the copy, measure " << m;
        EXPECT_EQ(LocIdLiaisonDest(copie, id, nullptr, 0), i + 1) << "measure " << m;
        const ParamEffet* e = GetParamEffetIndexNote(copie, i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->liaisonIntervalle, 2) << "the linked note found, measure " << m;
        ids.push_back(id);
        i += 2;
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    // The note after the repeats has no link.
    EXPECT_EQ(GetLiaisonSourceNote(copie, (*copie)->nbSignes - 1, nullptr, 0), 0);
}

}  // namespace
