// Lyric cells kept on their notes across edits of the measures, and the operations on a whole
// lyrics line: write-back, consolidation, injection of a whole text.
#include "score/conversions/ribbon_anchors.h"
#include "score/editing/measure_edits.h"
#include "score/editing/measure_insertion.h"
#include "score/key_clef_table.h"
#include "notation/layout/layout_events.h"
#include "score/repeats/played_measures.h"
#include "singing/lyrics/lyric_editing.h"
#include "singing/lyrics/lyric_preserve.h"
#include "tests/singing/lyrics/lyrics_fixture.h"

#include <string>

namespace {

class LyricPreserve : public LyricsTest {};

// Deleting measures among the sung ones keeps every syllable on its note: the syllables of the
// deleted measures go with their notes, those after them move back with theirs.
TEST_F(LyricPreserve, DeletedMeasuresKeepTheOthersOnTheirNotes)
{
    Remplit("60:32 62:32 64:64 65:64 67:32 69:32");
    SetCell(0, "Ma-ry ");
    SetCell(1, "had ");
    SetCell(2, "a ");
    SetCell(3, "lit-tle ");
    DoDeleteMesures(score, 1, 2, 1, 1, kDeleteTout, 1);
    EXPECT_EQ("Ma-ry ", Cell(0));
    EXPECT_EQ("lit-tle ", Cell(1));
    EXPECT_EQ("", Cell(2));
}

// Measures inserted before the sung ones: the cells follow their notes; the second pass stays the
// second pass.
TEST_F(LyricPreserve, InsertedMeasuresMoveTheCells)
{
    Remplit("60:64 62:64 64:64 65:64");
    SetCell(0, "one ");
    SetCell(1, "two ");
    SetCell(1, "deux ", 1);
    PreserveObjetsPartitionAvantChangement(score);
    ASSERT_EQ(1, InsereMesureChangeEchelleMesure(score, 0, 1, 0, nullptr, 1));
    (*score)->nbMesures = 5;
    Recalcule();
    // The notes move one measure on, as an edit that inserts a measure moves them.
    std::vector<Signe> signes = ParseSignes("R:64 60:64 62:64 64:64 65:64");
    for (size_t k = 1; k < signes.size(); k++) signes[k].idSigne = int32_t(k);
    signes[0].idSigne = -1;
    FillSigns(staff, signes);
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    RestaureObjetsPartitionApresChangement(score);
    EXPECT_EQ("", Cell(0));
    EXPECT_EQ("one ", Cell(1));
    EXPECT_EQ("two ", Cell(2));
    EXPECT_EQ("deux ", Cell(2, 1));
    EXPECT_EQ(64 * k64, GetPosTempsFromNoteID(staff, 1));
    EXPECT_EQ(-1, GetPosTempsFromNoteID(staff, 99));
}

// A new time signature that moves the last note of a measure into the next one takes its
// syllable along, after the syllables already there in time order.
TEST_F(LyricPreserve, MovedNoteTakesItsSyllable)
{
    Remplit("60:32 62:16 64:16 65:64");
    SetCell(0, "a b c ");
    SetCell(1, "d ");
    PreparePreserveObjetsPartition(score);
    void* sauve = PreserveTextesPartition(score, kLigneParoles);
    ASSERT_NE(nullptr, sauve);
    // The measure now ends before the third note: as if its signature had changed.
    std::vector<Signe> signes = ParseSignes("60:32 62:16 64:16 65:64");
    for (size_t k = 0; k < signes.size(); k++) signes[k].idSigne = int32_t(k + 1);
    FillSigns(staff, signes);
    DivisionTemporelle d{};
    d.numerateur = 3;
    d.denominateur = 4;
    d.numerateurAffiche = 3;
    d.denominateurAffiche = 4;
    (*(*score)->tabEltMesure)[0].division = d;
    Recalcule();
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    RestaureTextesPartition(score, kLigneParoles, sauve);
    EXPECT_EQ("a b ", Cell(0));
    EXPECT_EQ("c d ", Cell(1));
}

class LyricEditing : public LyricsTest {};

// Past the last slot, spaces and hyphens no longer separate: the words there stay with the last
// syllable (a separator ending the text is kept).
TEST_F(LyricEditing, WriteBackJoinsWhatThereIsNoSlotFor)
{
    struct Cas {
        const char* texte;
        int32_t taquets;
        const char* attendu;
    };
    const Cas cas[] = {
        {"a b c ", 2, "a b^c "}, {"a-b-c-", 2, "a-b=c-"}, {"a b", 3, "a b"}, {"x_ y z", 1, "x_^y^z"}, {"", 2, ""},
    };
    for (const Cas& c : cas) {
        char t[kMaxTexteCellule + 1];
        std::snprintf(t, sizeof t, "%s", c.texte);
        JoinsSeparateursAuDela(t, c.taquets);
        EXPECT_STREQ(c.attendu, t) << c.texte;
    }
}

// Consolidation pads a cell with separators up to its slots or joins the extra ones; the text
// never grows past 511 bytes, even when it fills them already and has 256 slots.
TEST_F(LyricEditing, ConsolidationMatchesTheSlots)
{
    struct Cas {
        const char* texte;
        int32_t taquets;
        const char* attendu;
    };
    const Cas cas[] = {
        {"la", 3, "la   "}, {"la-", 3, "la---"}, {"a b c d ", 2, "a b^c^d "}, {"a b ", 2, "a b "}, {"a b", 2, "a b "},
    };
    for (const Cas& c : cas) {
        char t[kMaxTexteCellule + 1];
        std::snprintf(t, sizeof t, "%s", c.texte);
        ConsolideTexte(t, c.taquets);
        EXPECT_STREQ(c.attendu, t) << c.texte;
    }
    char plein[kMaxTexteCellule + 1];
    std::memset(plein, 'x', kMaxTexteCellule);
    plein[kMaxTexteCellule] = 0;
    ConsolideTexte(plein, 256);
    EXPECT_EQ(size_t(kMaxTexteCellule), std::strlen(plein));
    EXPECT_EQ(' ', plein[kMaxTexteCellule - 1]);
}

// A whole text cut at each '/' into the cells of the played order: a repeated measure receives
// its second piece as its second pass; pieces past the played order are dropped; each cell is
// consolidated against its slots.
TEST_F(LyricEditing, WholeTextInjected)
{
    Remplit("60:32 62:32 64:64 65:64 67:64");
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1-2,1-2", 7, nullptr));
    (*score)->mesuresJoueesParListe = 1;
    const std::string texte = "Ma-ry/had/Ma-ry/ran/too/many/";
    ASSERT_EQ(1, InjecteTexteCompletDansPorteeKaraoke(staff, kLigneParoles, texte.c_str(), int32_t(texte.size())));
    EXPECT_EQ("Ma-ry ", Cell(0));
    EXPECT_EQ("had ", Cell(1));
    EXPECT_EQ("Ma-ry ", Cell(0, 1));
    EXPECT_EQ("ran ", Cell(1, 1));
    EXPECT_EQ("", Cell(2));
    EXPECT_EQ(4, NbTextesKaraoke(staff, kLigneParoles));
    // Back out as it went in (with marks and hyphens).
    EXPECT_EQ("Ma-ry /had /Ma-ry /ran /", ConstruitTexteKaraoke(staff, kLigneParoles, 1, 1, nullptr, 0, 0, 0));
}

// A piece longer than a cell keeps its first 511 bytes; the next piece goes on after its '/'.
TEST_F(LyricEditing, LongPieceIsCut)
{
    Remplit("60:64 62:64");
    std::string texte(700, 'a');
    texte += "/next/";
    ASSERT_EQ(1, InjecteTexteCompletDansPorteeKaraoke(staff, kLigneParoles, texte.c_str(), int32_t(texte.size())));
    EXPECT_LE(Cell(0).size(), size_t(kMaxTexteCellule));
    EXPECT_EQ("next ", Cell(1));
}

// The edit buffer moves through the cells in played order and stops at either end.
TEST_F(LyricEditing, BufferWalksThePlayedOrder)
{
    Remplit("60:64 62:64 64:64");
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1,2,1,3", 7, nullptr));
    EXPECT_EQ(2, CvtPosMesureLigneEnMesureJouee(score, 0, 1));
    EXPECT_EQ(-1, CvtPosMesureLigneEnMesureJouee(score, 1, 1));
    EXPECT_EQ(-1, CvtPosMesureLigneEnMesureJouee(score, 0, -1));
    BufferTexteCellule* b = NewBufferTexteCellule(staff, kLigneParoles, 0, 0);
    ASSERT_NE(nullptr, b);
    std::vector<std::pair<int, int>> vus{{b->mesure, b->passage}};
    while (ChangeMesureEditeKaraoke(b, 1) != 0) vus.push_back({b->mesure, b->passage});
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {2, 0}}), vus);
    EXPECT_EQ(0, ChangeMesureEditeKaraoke(b, 1));
    EXPECT_EQ(2, b->mesure);
    std::snprintf(b->texte, sizeof b->texte, "%s", "la li lo");
    ValideBuffer(b);
    EXPECT_EQ("la^li^lo", Cell(2));
    DisposeBufferTexteCellule(b);
}

// The display rows of the lyrics line: a row inserted, deleted (its pass hidden), the rows
// compacted, every hidden pass shown again; a table still saying "each pass on its own row"
// (first two entries 0) is edited as that numbering.
TEST_F(LyricEditing, PassRowsEdited)
{
    struct Cas {
        std::vector<int16_t> avant;  // the first entries; the others go on by one from the last
        short action;
        short rangee;
        std::vector<int16_t> apres;  // the first entries after
    };
    const Cas cas[] = {
        {{0, 1, 2, 3}, kRangeeInsere, 1, {0, 2, 3, 4}},
        {{0, 1, 2, 3}, kRangeeInsere, 300, {0, 1, 2, 3}},
        {{0, 1, 2, 3}, kRangeeSupprime, 0, {-1, 0, 1, 2}},
        {{0, 1, 2, 3}, kRangeeSupprime, 2, {0, 1, -3, 2}},
        {{0, 0, 0, 0}, kRangeeSupprime, 1, {0, -2, 1, 2}},
        {{-1, 0, 1, 2}, kRangeeSupprime, 0, {-1, -2, 0, 1}},
        {{0, 1, 3, 4}, kRangeeSupprime, 2, {0, 1, 2, 3}},
        {{0, 2, 3, 4}, kRangeeCompacte, 0, {0, 1, 2, 3}},
        {{-1, 3, -3, 5}, kRangeeCompacte, 0, {-1, 0, -3, 1}},
        {{-1, -2, 0, 1}, kRangeeMontreTout, 0, {0, 1, 2, 3}},
        {{0, -2, 1, 2}, kRangeeMontreTout, 0, {0, 1, 2, 3}},
        {{0, 1, 2, 3}, kRangeeSupprime, -1, {0, 1, 2, 3}},
    };
    for (const Cas& c : cas) {
        int16_t t[kNbPassagesKaraoke];
        for (int p = 0; p < kNbPassagesKaraoke; p++)
            t[p] = p < int(c.avant.size()) ? c.avant[size_t(p)] : int16_t(c.avant.back() + (p + 1 - int(c.avant.size())));
        if (c.avant == std::vector<int16_t>{0, 0, 0, 0})
            for (int16_t& v : t) v = 0;
        EditeRangeesKaraoke(t, c.action, c.rangee);
        EXPECT_EQ(c.apres, std::vector<int16_t>(t, t + c.apres.size())) << c.action << " " << c.rangee;
    }
}

// Deleting row 0 over one measure hides its first pass there and moves the second up one row,
// the cells placed on their new rows and the other measures untouched; showing every row brings
// the measure back as it was, its extra key and clef entries cleaned away.
TEST_F(LyricEditing, DeletedRowHidesItsPassAndComesBack)
{
    Remplit("60:64 62:64 64:64");
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1-3,1-3", 7, nullptr));
    (*score)->mesuresJoueesParListe = 1;
    const std::string texte = "one/two/three/un/deux/trois/";
    ASSERT_EQ(1, InjecteTexteCompletDansPorteeKaraoke(staff, kLigneParoles, texte.c_str(), int32_t(texte.size())));
    int32_t avant = 0;
    GetEntreesTabTonalite(staff, &avant);
    const short h = HauteurCelluleLigne(staff, kLigneParoles);
    auto haut = [&](short m, short p) {
        const int32_t k = CvtCelluleKaraokeEnIndexTexte(staff, kLigneParoles, m, p);
        return k >= 0 ? GetEnregTexte(staff, k)->texte.haut : INT32_MIN;
    };
    DoActionCellulesParoles(score, staff, kRangeeSupprime, 1, 1, 0);
    EXPECT_EQ(0, IsCelluleKaraokeVisible(staff, 1, 0));
    EXPECT_EQ(0, CvtPassageKaraokeEnLigneAffichage(staff, 1, 1));
    EXPECT_EQ(1, CvtPassageKaraokeEnLigneAffichage(staff, 0, 1));
    EXPECT_EQ(1, CvtPassageKaraokeEnLigneAffichage(staff, 2, 1));
    EXPECT_EQ("two ", Cell(1));
    EXPECT_EQ(-1, haut(1, 0));
    EXPECT_EQ("deux ", Cell(1, 1));
    EXPECT_EQ(2, haut(1, 1));
    EXPECT_EQ(h + 2, haut(0, 1));
    EXPECT_EQ("trois ", Cell(2, 1));
    EXPECT_EQ(1, DoActionCellulesParoles(score, staff, kRangeeMontreTout, 1, 1, 0));
    EXPECT_EQ(1, IsCelluleKaraokeVisible(staff, 1, 0));
    EXPECT_EQ(2, haut(1, 0));
    EXPECT_EQ(h + 2, haut(1, 1));
    EXPECT_EQ("one /two /three /un /deux /trois /", ConstruitTexteKaraoke(staff, kLigneParoles, 1, 1, nullptr, 0, 0, 0));
    int32_t apres = 0;
    GetEntreesTabTonalite(staff, &apres);
    EXPECT_EQ(avant, apres);
}

// A file's hidden-lyrics events become hidden passes over their runs of measures: bits 0 and 1
// over measures 1..2 hide the first two passes there, and the events are gone.
TEST_F(LyricEditing, HiddenLyricsEventsHideTheirPasses)
{
    Remplit("60:64 62:64 64:64 65:64");
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1-4,1-4,1-4", 11, nullptr));
    (*score)->mesuresJoueesParListe = 1;
    SetCell(1, "a ");
    SetCell(1, "b ", 1);
    SetCell(1, "c ", 2);
    SearchEventAndCreate(staff, kEvtParolesCachees, 1, 3);
    SearchEventAndCreate(staff, kEvtParolesCachees, 2, 3);
    CheckStaffHeightEventsPartition(score);
    for (short m : {1, 2}) {
        EXPECT_EQ(0, IsCelluleKaraokeVisible(staff, m, 0)) << m;
        EXPECT_EQ(0, IsCelluleKaraokeVisible(staff, m, 1)) << m;
        EXPECT_EQ(0, CvtPassageKaraokeEnLigneAffichage(staff, m, 2)) << m;
    }
    EXPECT_EQ(1, IsCelluleKaraokeVisible(staff, 0, 0));
    EXPECT_EQ(1, CvtPassageKaraokeEnLigneAffichage(staff, 3, 1));
    EXPECT_EQ(0, ExtractStaffHeightEvt(staff, kEvtParolesCachees, 0, 3));
    EXPECT_EQ("c ", Cell(1, 2));
    EXPECT_EQ("a ", Cell(1, 0));
}

}  // namespace
