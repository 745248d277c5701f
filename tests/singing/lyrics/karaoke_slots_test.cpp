// The slots of a measure in each cell mode, the syllables of a cell, the karaoke text of a staff
// in played order and the syllable sung at a time.
#include "score/editing/links.h"
#include "score/repeats/played_measures.h"
#include "tests/singing/lyrics/lyrics_fixture.h"

#include <vector>

namespace {

class KaraokeSlots : public LyricsTest {
protected:
    std::vector<int32_t> Times(int32_t mode, int32_t nombre, short mesure, short fallback = 1)
    {
        static TaquetKaraoke t[kMaxTaquets];
        const int32_t n = CalculeTableauTaquetKaraokeMesure(t, staff, mode, nombre, mesure, 0, 1, fallback);
        std::vector<int32_t> r;
        for (int32_t k = 0; k < n; k++) r.push_back(t[k].temps / k64);
        return r;
    }
};

// The slot times of each mode on a measure of notes (a chord, a rest) and one of rests only.
TEST_F(KaraokeSlots, SlotTimesByMode)
{
    Remplit("60:16 64:16+ 67:16 R:16 62:16  R:64  60:32 62:32 R:64");
    struct Cas {
        int32_t mode, nombre;
        short mesure;
        std::vector<int32_t> temps;
    };
    const Cas cas[] = {
        {3, 0, 0, {0, 16, 48}},           // one per note or chord, none for the rest
        {3, 0, 1, {0, 16, 32, 48}},       // rests only: the beats
        {2, 0, 0, {0, 16, 32, 48}},       // beats
        {4, 0, 0, {0, 16, 32, 48}},       // divisions of 4/4
        {1, 3, 0, {0, 21, 42}},           // a fixed count
        {1, 0, 0, {}},
        {0, 2, 0, {0}},                   // one every two measures
        {0, 2, 1, {}},
        {0, 2, 2, {0}},
        {7, 0, 0, {}},                    // no such mode
    };
    for (const Cas& c : cas) EXPECT_EQ(c.temps, Times(c.mode, c.nombre, c.mesure)) << c.mode << " " << c.mesure;
    EXPECT_TRUE(Times(3, 0, 1, 0).empty());  // no notes and no fallback: no slot
    static TaquetKaraoke t[kMaxTaquets];
    ASSERT_EQ(3, CalculeTableauTaquetKaraokeMesure(t, staff, 3, 0, 0, 0, 1, 0));
    EXPECT_EQ(kTaquetNote, t[0].sorte);
    EXPECT_EQ(kTaquetNoteAvantSilence, t[1].sorte);  // the chord, a rest after it
    EXPECT_EQ(kTaquetNote, t[2].sorte);
}

// A plainchant staff has one slot per neume whatever the line's mode: the notes under one slur
// make one neume, and a measure of rests falls back on its beats.
TEST_F(KaraokeSlots, PlainchantSlotsAreNeumes)
{
    Remplit("60:16 62:16 64:16 65:16  R:64");
    SetLiaisonSourceNote(staff, 0, 1, nullptr, 0);
    SetLiaisonDestNote(staff, 1, 1, nullptr, 0);
    (*staff)->typePortee = kPorteeGregorien;
    EXPECT_EQ((std::vector<int32_t>{0, 32, 48}), Times(3, 0, 0));
    EXPECT_EQ((std::vector<int32_t>{0, 32, 48}), Times(1, 7, 0));
    EXPECT_EQ((std::vector<int32_t>{0, 16, 32, 48}), Times(3, 0, 1));
    static TaquetKaraoke t[kMaxTaquets];
    ASSERT_EQ(3, CalculeTableauTaquetKaraokeMesure(t, staff, 3, 0, 0, 1, 1, 0));
    EXPECT_EQ(kTaquetAutre, t[0].sorte);
    EXPECT_LT(t[0].xEcran, t[1].xEcran);
    EXPECT_EQ(t[1].xEcran - t[0].xEcran, t[0].largeurEcran);
    (*staff)->typePortee = kPorteeSolfege;
}

// A note tied over the bar line crosses it; a count above 256 is held to the slot table.
TEST_F(KaraokeSlots, CrossingTheBarAndTheSlotLimit)
{
    Remplit("60:48 62:32 64:48");
    static TaquetKaraoke t[kMaxTaquets];
    ASSERT_EQ(2, CalculeTableauTaquetKaraokeMesure(t, staff, 3, 0, 0, 0, 1, 0));
    EXPECT_EQ(0, t[0].traverseBarre);
    EXPECT_EQ(1, t[1].traverseBarre);
    EXPECT_EQ(256, CalculeTableauTaquetKaraokeMesure(t, staff, 1, 1000, 0, 0, 1, 1));
    SetNbCellulesLigneTexte(Ligne(), 300);
    EXPECT_EQ(256, Ligne()->nbCellules);
    SetNbCellulesLigneTexte(Ligne(), -4);
    EXPECT_EQ(0, Ligne()->nbCellules);
}

// Syllable bounds: each syllable with the separator that ends it; two separators in a row make a
// syllable of the second alone; past the text, the count of missing separators.
TEST_F(KaraokeSlots, SyllableBounds)
{
    struct Cas {
        const char* texte;
        int32_t n, debut, fin, reste;
    };
    const Cas cas[] = {
        {"Ma-ry had", 0, 0, 3, 0}, {"Ma-ry had", 1, 3, 6, 0}, {"Ma-ry had", 2, 6, 9, 0},
        {"Ma-ry had", 4, 9, 9, 2}, {"a  b", 1, 2, 3, 0},       {"a  b", 2, 3, 4, 0},
        {"", 0, 0, 0, 0},          {"love_ _ me", 1, 5, 6, 0},
    };
    for (const Cas& c : cas) {
        int32_t a = -1, b = -1, r = -1;
        GetBoundsStringTaquet(c.texte, c.n, &a, &b, &r);
        EXPECT_EQ(c.debut, a) << c.texte << " " << c.n;
        EXPECT_EQ(c.fin, b) << c.texte << " " << c.n;
        EXPECT_EQ(c.reste, r) << c.texte << " " << c.n;
    }
}

// The slot walk over the whole line reads each slot's syllable.
TEST_F(KaraokeSlots, WalkOverTheLine)
{
    Remplit("60:32 62:32 64:64 65:16 67:16 69:32");
    SetCell(0, "Ma-ry ");
    SetCell(1, "had ");
    SetCell(2, "a lit-tle ");
    static TaquetKaraoke table[kMaxTaquets];
    TaquetKaraoke t;
    short m = -1, i = -1;
    std::vector<std::string> lus;
    for (short ok = GetTaquetIndex(table, staff, kLigneParoles, 0, &t, &m, &i); ok != 0 && m < 3;
         ok = GetNextTaquet(table, &t, &m, &i)) {
        char b[kMaxTexteCellule + 1];
        GetTexteLastTaquet(b, 0);
        lus.push_back(std::to_string(m) + ":" + b);
    }
    EXPECT_EQ((std::vector<std::string>{"0:Ma", "0:ry", "1:had", "2:a", "2:lit", "2:tle"}), lus);
}

class KaraokeText : public LyricsTest {};

// The panel's text follows the played order: a repeated measure's second pass shows its first
// pass's text unless the cell read last began with "[!nodup]"; with marks each cell ends with '/'.
TEST_F(KaraokeText, PlayedOrderWithDuplication)
{
    Remplit("60:64 62:64 64:64 65:64");
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1-2,1-2,3-4,3-4", 15, nullptr));
    SetCell(0, "Ma-ry ");
    SetCell(1, "had ");
    SetCell(1, "ran ", 1);
    SetCell(2, "[!nodup]a ");
    SetCell(3, "lamb ");
    std::vector<IndexTexteKaraoke> index;
    EXPECT_EQ("Mary had Mary ran a lamb ", ConstruitTexteKaraoke(staff, kLigneParoles, 0, 0, &index, 0, 0, 0));
    ASSERT_EQ(8u, index.size());
    EXPECT_EQ(2, index[2].indexJoue);
    EXPECT_EQ(-1, index[2].indexTexte);  // the duplicated pass has no cell of its own
    EXPECT_EQ(3 * 64 * k64, index[3].debut);
    EXPECT_EQ("Ma-ry /had //ran /[!nodup]a /lamb ///",
              ConstruitTexteKaraoke(staff, kLigneParoles, 1, 1, nullptr, 0, 0, 0));
    // Only the second passes, each repeating its first pass's text where it has none.
    EXPECT_EQ("Mary ran a lamb ", ConstruitTexteKaraoke(staff, kLigneParoles, 0, 0, nullptr, 2, 0, 0));
    EXPECT_EQ(-1, ExtraitTexteKaraokeMesure(9, index));
    EXPECT_EQ(5, ExtraitTexteKaraokeMesureFromTempsJoue(5 * 64 * k64 + 3, index));
}

// The syllable sung at a table of times: its offset in the panel's text and its length.
TEST_F(KaraokeText, SyllableSungAtATime)
{
    Remplit("60:16 62:16 64:32 65:64");
    SetCell(0, "Ma-ry had ");
    SetCell(1, "[!dup]lamb ");
    std::vector<IndexTexteKaraoke> index;
    const std::string texte = ConstruitTexteKaraoke(staff, kLigneParoles, 0, 0, &index, 0, 0, 0);
    ASSERT_EQ("Mary had lamb ", texte);
    struct Cas {
        int32_t temps, offset, longueur;
    };
    const Cas cas[] = {{0, 0, 2}, {15 * k64, 0, 2}, {16 * k64, 2, 3}, {40 * k64, 5, 4}, {64 * k64, 9, 5}, {200 * k64, -1, 0}};
    for (const Cas& c : cas) {
        int32_t l = -7;
        EXPECT_EQ(c.offset, CalculePosTexteKaraoke(staff, c.temps, &l, index)) << c.temps;
        EXPECT_EQ(c.longueur, l) << c.temps;
    }
}

}  // namespace
