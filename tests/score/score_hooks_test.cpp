// The score operations of the notation core: the duration of a score, the staff range of a
// staff's signs, and the walk over the signs of the selected staves.
#include "platform/core/notation_hooks.h"
#include "score/score_hooks.h"
#include "score/editing/staff_management.h"
#include "tests/score/score_fixture.h"

#include <vector>

namespace {
TEST_F(ScoreTest, TheDurationOfAScoreSkipsTempoStaves)
{
    PartitionHandle score = NewPartition(nullptr);
    EXPECT_EQ(0, CalculeDureePartition(score));
    PorteeHandle tempo = NewPortee(score, kPorteeTempo);
    FillEven(tempo, 100, 40320);
    EXPECT_EQ(0, CalculeDureePartition(score));  // only a tempo staff

    PorteeHandle a = NewPortee(score, 0);
    // A chord advances by its last member; a longer first member still ends later.
    FillSigns(a, {Note(60, 40320), Note(64, 161280, true), Note(67, 40320), Note(-1, 20160)});
    EXPECT_EQ(40320 + 161280 - 2, CalculeDureePartition(score));
    PorteeHandle b = NewPortee(score, 0);
    FillEven(b, 8, 40320);
    EXPECT_EQ(8 * 40320 - 2, CalculeDureePartition(score));

    int32_t debut = -1, fin = -1;
    LocaliseIndexStartEnd(score, 2, &debut, &fin);
    EXPECT_EQ(0, debut);
    EXPECT_EQ(8, fin);
    LocaliseIndexStartEnd(score, 3, &debut, &fin);
    EXPECT_EQ(0, fin);
    EXPECT_EQ(0, JeTePreviensNbPorteesChange(score));
    DisposePartition(score);
}

struct Visite {
    std::vector<int> hauteurs;  // pitches of the signs the action saw, in order
    bool insere = false;        // the action inserts a rest before each sign it sees
};

short Action(PorteeHandle staff, int32_t index, void* argument, uint8_t* change, void*)
{
    auto* v = static_cast<Visite*>(argument);
    v->hauteurs.push_back((*(*staff)->signes)[index].hauteur);
    *change = 2;
    if (v->insere) {
        std::vector<Signe> signes(*(*staff)->signes, *(*staff)->signes + (*staff)->nbSignes);
        signes.insert(signes.begin() + index, Note(-1, 100));
        FillSigns(staff, signes);
    }
    return 1;
}

TEST_F(ScoreTest, TheWalkOverSelectedSigns)
{
    static int apres = 0;
    apres = 0;
    PartitionHandle score = NewPartition(nullptr);
    for (int i = 0; i < 3; i++) {
        PorteeHandle staff = NewPortee(score, 0);
        FillSigns(staff, {Note(int8_t(60 + 10 * i), 1), Note(int8_t(61 + 10 * i), 1), Note(int8_t(62 + 10 * i), 1)});
    }
    (*score)->premierePortee = 1;
    (*score)->dernierePortee = 2;

    // Without marking, from the last sign to the first, on the staves of the range.
    Visite v;
    EXPECT_EQ(2, AppliqueAuxSymbolesSelectionnes(score, Action, [](PorteeHandle) { apres++; }, &v, 0, nullptr));
    EXPECT_EQ((std::vector<int>{72, 71, 70, 82, 81, 80}), v.hauteurs);
    EXPECT_EQ(2, apres);

    // With marking, an action that inserts before every sign it sees still sees each sign that
    // was there at the start once, and none of the signs it made.
    Visite w;
    w.insere = true;
    AppliqueAuxSymbolesSelectionnes(score, Action, nullptr, &w, 1, nullptr);
    EXPECT_EQ((std::vector<int>{70, 71, 72, 80, 81, 82}), w.hauteurs);
    EXPECT_EQ(6, (*(*score)->portees[1])->nbSignes);
    EXPECT_EQ(3, (*(*score)->portees[0])->nbSignes);

    EXPECT_EQ(0, AppliqueAuxSymbolesSelectionnes(score, nullptr, nullptr, nullptr, 0, nullptr));
    DisposePartition(score);
}

TEST(NotationHooks, ConstantsAndPassThroughs)
{
    EXPECT_EQ(1, Confirmation("?"));
    EXPECT_EQ(1, AjusteAccompagnementQdSupprimePortee(nullptr, 0));
    EXPECT_EQ(nullptr, GFrontWindow());
    EXPECT_EQ(0, BreakUtilisateurSolfege());
    EXPECT_EQ(0, DoIdleDialogueProgression(5));
    EXPECT_EQ(0, IsEnregistrementEnCours());
    EXPECT_EQ(-1, OrganeMidiToInterface(6));
    char texte[] = "abc";
    EXPECT_EQ(texte, CheckUTFString(texte));
    PartitionHandle score = reinterpret_cast<PartitionHandle>(texte);
    EXPECT_EQ(score, GetMasterClone(score));
}
}  // namespace
