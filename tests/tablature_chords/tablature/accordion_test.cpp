// Accordion tablatures: the button choice on small scores as a table of cases, the pitches of
// positions, the left-hand note texts, the left-hand button chosen for notes and the geometry of
// the lines.
#include "tablature_chords/tablature/accordion_choice.h"

#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/editing/links.h"
#include "score/measure_table.h"
#include "tablature_chords/tablature/accordion_geometry.h"
#include "tablature_chords/tablature/accordion_model.h"
#include "tablature_chords/tablature/fingering_search.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "tests/score/score_fixture.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

using Position = std::pair<int, int>;  // fret byte (button number), string byte (row + 16 pulled)
// Duration of a quarter note: the beats of the 4/4 measures in the left-hand test lie at 0, N, 2N
// and 3N.
constexpr int32_t N = 40320;
// Added to the row it gives the string byte of a pulled button, so row 1 pulled is 1 + 16 = 17;
// the sum is unambiguous because the rows stay below 16.
constexpr int kTire = kSecondSensAccordeon;

// Gives each test a solfège staff with a small accordion laid out by hand: two right-hand rows and
// one row of basses. The tests fill the staff with signs, run the calculation on it, then read the
// chosen buttons back from the signs themselves.
class AccordionTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        RegisterTablatureHooks();
        score = NewPartition(nullptr);
        staff = NewPortee(score, kPorteeSolfege);
        NewTablature(staff, kTablatureAccordeon);
        AccordeonTablature& a = Tab()->accordeon;
        // Button numbers start at 1 while the table starts at 0, so 60 at table index 0 is
        // expected as fret 1, and 64 pushed at index 1 as fret 2.
        a.premierBouton = 1;
        // 60 sounds only pushed and 65 only pulled, which lets a case force a direction; 61 is on
        // no button.
        a.nbRangees = 2;
        // Button, row: the pitch pushed, then pulled. 62 and 64 sound both ways on different rows.
        const int8_t boutons[][4] = {{0, 0, 60, 62}, {1, 0, 64, 65}, {2, 0, 67, 69}, {0, 1, 62, 64}, {1, 1, 67, 66}};
        for (const auto& b : boutons) {
            a.boutons[b[0]][b[1]][0] = b[2];
            a.boutons[b[0]][b[1]][1] = b[3];
        }
        a.nbRangeesBasses = 1;
        // Each cell holds a single bass under a capital name and a chord under the small letter,
        // so names that differ only in case must stay distinct.
        const char* cellules[][4] = {{"C", "C3", "c", "C E G"}, {"G", "G2", "g", "G B D"}};
        for (int g = 0; g < 2; g++) {
            CelluleAccordeon& c = a.cellules[g][0];
            std::strcpy(c.nom1, cellules[g][0]);
            std::strcpy(c.note1, cellules[g][1]);
            std::strcpy(c.nom2, cellules[g][2]);
            std::strcpy(c.note2, cellules[g][3]);
        }
    }
    void TearDown() override
    {
        DisposePartition(score);
        ScoreTest::TearDown();
    }
    // Goes through the staff's handle at each call; the geometry test calls it again after a
    // recalculation instead of keeping its old pointer.
    Tablature* Tab() { return GetRecordTablature((*staff)->tablature); }
    // One pair for each sign, rests included, so the expected lists line up with the signs; a sign
    // without a button gives {-1, -1}.
    std::vector<Position> Positions()
    {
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

TEST_F(AccordionTest, ANewAccordionTablatureHasItsKindAndAnEmptyLayout)
{
    // A second staff is needed because the fixture's own has already been given rows and buttons.
    PorteeHandle autre = NewPortee(score, kPorteeSolfege);
    NewTablature(autre, kTablatureAccordeon);
    const Tablature* t = GetRecordTablature((*autre)->tablature);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sorte, kTablatureAccordeon);
    EXPECT_EQ(t->tailleChiffres, 10);
    EXPECT_EQ(t->styleTexte, 0);
    EXPECT_EQ(t->accordeon.etendueSoufflet, 1);
    EXPECT_EQ(t->accordeon.lignesAffichees, 1);
    EXPECT_EQ(t->accordeon.nbRangees, 0) << "no preset is loaded";
    EXPECT_EQ(t->vecteurs.calculeTablature, CalculeTablatureAccordeon);
    EXPECT_EQ((*autre)->fichier.ligneAccordsAffichee, 1);
    // With no rows there is no button for either note, so both bytes of both signs must come out
    // as -1.
    FillSigns(autre, {Note(60, N), Note(62, N)});
    CalculeTablatureAccordeon(autre);
    for (int32_t k = 0; k < 2; k++) {
        EXPECT_EQ(FretteSigne((*(*autre)->signes)[k]), -1);
        EXPECT_EQ(CordeSigne((*(*autre)->signes)[k]), -1);
    }
}

// The choice on small scores, the bellows span one quarter note.
TEST_F(AccordionTest, ButtonsAndBellowsFollowTheNotes)
{
    // In the second case 62 and 64 last N / 2 each, which fits the span of N, so both stay pulled.
    // In the third, 62 alone fills the span, and the short 64 turns to button 2 pushed although
    // button 1 of row 1 would play it pulled. In the chord, 60 exists only pushed, so 62 moves to
    // row 1 pushed and 65, which is only pulled, gets no button.
    struct Cas {
        const char* nom;
        std::vector<Signe> signes;
        std::vector<Position> attendu;
        int lieeDe = -1;  // a link from this sign to the next
    } cas[] = {
        {"a single note", {Note(60, N)}, {{1, 0}}},
        {"the direction kept within the span", {Note(62, N / 2), Note(64, N / 2)}, {{1, kTire}, {1, 1 + kTire}}},
        {"a short note turns the bellows", {Note(62, N), Note(64, N / 2)}, {{1, kTire}, {2, 0}}},
        {"a long note keeps the preference", {Note(62, N), Note(62, 2 * N)}, {{1, kTire}, {1, kTire}}},
        {"after a rest any note may turn", {Note(62, N), Note(kSigneSilence, N), Note(62, 2 * N)},
         {{1, kTire}, {-1, -1}, {1, 1}}},
        {"a tied note keeps its direction", {Note(64, N), Note(64, N / 2)}, {{2, 0}, {2, 0}}, 0},
        {"untied it turns", {Note(64, N), Note(64, N / 2)}, {{2, 0}, {1, 1 + kTire}}},
        {"a chord's members in its direction", {Note(60, N, true), Note(62, N, true), Note(65, N)},
         {{2 - 1, 0}, {1, 1}, {-1, -1}}},
        {"a note no button plays", {Note(61, N), Note(62, N)}, {{-1, -1}, {1, kTire}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        FillSigns(staff, c.signes);
        // The link joins signs by index, so it is set after the staff is filled and before the
        // calculation that must take it into account.
        if (c.lieeDe >= 0) {
            ASSERT_GE(SetLiaison(staff, c.lieeDe, staff, c.lieeDe + 1, 0), 0);
        }
        CalculeTablatureAccordeon(staff);
        EXPECT_EQ(Positions(), c.attendu);
        EXPECT_EQ(Tab()->calculee, 1);
        // The next case has the same two notes and expects the second to turn, so the tie must not
        // outlive this one.
        if (c.lieeDe >= 0) {
            // Linking a note to itself undoes its link.
            SetLiaison(staff, c.lieeDe, staff, c.lieeDe, 0);
        }
    }
}

TEST_F(AccordionTest, AFixedPositionIsKept)
{
    // Left free, a 64 at the start takes button 2 pushed, as in the tie cases; the fixed button 1
    // of row 1 pulled therefore shows that the choice did not overwrite it. The 60 after it exists
    // only pushed, so the bellows still turn.
    Signe fixe = Note(64, N);
    fixe.flags |= kFlagPositionFigee;
    FretteSigne(fixe) = 1;
    CordeSigne(fixe) = 1 + kTire;
    FillSigns(staff, {fixe, Note(60, N)});
    CalculeTablatureAccordeon(staff);
    EXPECT_EQ(Positions(), (std::vector<Position>{{1, 1 + kTire}, {1, 0}}));
}

TEST_F(AccordionTest, PositionsAndPitches)
{
    // The refused positions are, in order, a third button on row 1, which has two, a row past the
    // last, a number below the first button, and one far beyond the layout.
    const AccordeonTablature& a = Tab()->accordeon;
    struct Cas {
        int corde, frette;
        short hauteur;
    } cas[] = {{0, 1, 60}, {kTire, 1, 62}, {1 + kTire, 1, 64}, {1, 3, -1}, {2, 1, -1}, {0, 0, -1}, {0, 17, -1}};
    for (const Cas& c : cas)
        EXPECT_EQ(CalculeHauteurNoteAccordeon(a, c.corde, c.frette), c.hauteur) << c.corde << " " << c.frette;
    int8_t corde, frette;
    // The cyclic order starts after button 0, row 0 pushed: 60 is found there last.
    CalculeCordeCaseNoteAccordeon(a, 60, &corde, &frette);
    EXPECT_EQ(corde, 0);
    EXPECT_EQ(frette, 1);
    CalculeCordeCaseNoteAccordeon(a, 62, &corde, &frette);
    EXPECT_EQ(corde, kTire) << "button 0 row 0 pulled comes first";
    // A pitch that is not found overwrites both outputs with -1, so the result of the previous
    // search does not linger.
    CalculeCordeCaseNoteAccordeon(a, 0, &corde, &frette);
    EXPECT_EQ(corde, -1);
    EXPECT_EQ(frette, -1);
    // Two buttons go together when the bellows move the same way, whatever their rows. The fret
    // comes before the string here, the reverse of CalculeHauteurNoteAccordeon.
    EXPECT_EQ(IsPosCompatiblesAccordeon(nullptr, 1, kTire, 2, 1 + kTire), 1);
    EXPECT_EQ(IsPosCompatiblesAccordeon(nullptr, 1, 0, 2, kTire), 0);
}

// Note texts in either naming give the same pitches, and the letter-names preference stays.
TEST_F(AccordionTest, NoteTextsInEitherNaming)
{
    for (uint8_t anglaise : {0, 1}) {
        pref.notationAnglaise = anglaise;
        struct Cas {
            const char* texte;
            std::vector<int16_t> notes;
        } cas[] = {
            {"C E G", {60, 64, 67}},
            {"do, mi / sol", {60, 64, 67}},
            {"c3 bb3", {48, 58}},
            {"C D E F G A B", {60, 62, 64, 65, 67, 69}},  // six at most
            {"", {}},
            {"x ?? C", {60}},
        };
        for (const Cas& c : cas) {
            // Room for the most notes a text may give plus the closing -1, which the returned
            // count leaves out. Without an octave digit C is 60, while c3 is 48; separators and
            // unknown words are skipped.
            int16_t notes[kNotesTexteAccordeon + 1];
            const short n = CvtTexteEnListeNotesAccordeon(c.texte, notes);
            EXPECT_EQ(std::vector<int16_t>(notes, notes + n), c.notes) << c.texte;
            EXPECT_EQ(notes[n], -1);
        }
        EXPECT_EQ(pref.notationAnglaise, anglaise);
    }
    int16_t notes[kNotesTexteAccordeon + 1];
    // The small g selects the chord text G B D, whose G without a digit is 67; the capital G would
    // select the bass G2 instead. F names no cell and gives no notes.
    EXPECT_EQ(CvtAccordAccordeonEnListeNotes(staff, "g", notes), 3);
    EXPECT_EQ(notes[0], 67);
    EXPECT_EQ(CvtAccordAccordeonEnListeNotes(staff, "F", notes), 0);
}

// Basses on the strong beats of a 4/4 measure, chords on the others.
TEST_F(AccordionTest, TheLeftHandButtonForNotes)
{
    // Two measures of 4/4.
    AddEltTabEltMesureRuban(score, 2);
    (*score)->nbMesures = 2;
    for (int i = 0; i < 2; i++) {
        DivisionTemporelle& d = (*(*score)->tabEltMesure)[i].division;
        d.numerateur = d.numerateurAffiche = 4;
        d.denominateur = d.denominateurAffiche = 4;
    }
    // The signatures were written straight into the measure table, so its times are marked as
    // changed before any beat is looked up.
    SetTabEltMesureModifie(score, kTabEltTemps);
    const int16_t doMajeur[] = {60, 64, 67, -1};
    // These notes lie lower than the cell's chord, which begins on 67, so the match does not
    // depend on the octave.
    const int16_t sol[] = {55, 59, 62, -1};
    struct Cas {
        int32_t temps;
        const int16_t* notes;
        const char* nom;
    } cas[] = {{0, doMajeur, "C"}, {N, doMajeur, "c"}, {2 * N, sol, "G"}, {3 * N, sol, "g"}};
    for (const Cas& c : cas) {
        char nom[kTailleNomBasseAccordeon];
        CalculeAccordAccordeonSelonNotes(score, staff, c.temps, c.notes, nom);
        EXPECT_STREQ(nom, c.nom) << c.temps;
    }
}

// One line a row (row 0 at the bottom) in display mode 0, one a bellows direction in mode 1; the
// band L spacings high; a note's y in the middle of its line's band; rows held to three.
TEST_F(AccordionTest, LinesForRowsOrDirections)
{
    Tablature* t = Tab();
    struct Cas {
        int32_t mode;
        int16_t rangees;
        int8_t corde;
        int lignes, ligne;
    };
    const Cas cas[] = {
        {0, 2, 0, 2, 1},           {0, 2, 1, 2, 0},          {0, 3, 1 | kTire, 3, 1}, {0, 3, -1, 3, 2},
        {1, 3, 2, 2, 0},           {1, 3, 2 | kTire, 2, 1},  {0, 7, 0, 3, 2},
    };
    for (const Cas& c : cas) {
        t->accordeon.modeAffichage = c.mode;
        t->accordeon.nbRangees = c.rangees;
        ReCalculeInterneGraphTablatureAccordeon(staff);
        t = Tab();
        EXPECT_EQ(NbLignesAccordeon(t), c.lignes) << c.mode << " " << c.rangees;
        EXPECT_EQ(LigneCordeAccordeon(t, c.corde), c.ligne) << c.mode << " " << int(c.corde);
        const float pas = t->interligneEcran;
        // With the default digit size of 10 the spacing is 14 before zooming, so three lines make
        // a band 42 high.
        EXPECT_EQ(pas, float(Zoom(t->tailleChiffres + 4)));
        EXPECT_EQ(t->hauteurEcran, int16_t(float(c.lignes) * pas));
        EXPECT_EQ(GetHauteurEcranTablatureAccordeon(staff, 0), t->hauteurEcran);
        Signe note{};
        note.hauteur = 60;
        CordeSigne(note) = c.corde;
        uint8_t code = 0;
        const int32_t haut = HautEcranTablature(staff, t);
        EXPECT_EQ(CvtNoteToEcrTablatureAccordeon(staff, 0, 0, &note, &code),
                  short(int32_t(float(int32_t(float(haut) + float(c.ligne + 1) * pas)) - pas / 2.0f)));
        EXPECT_EQ(code, 2);
    }
}

}  // namespace
