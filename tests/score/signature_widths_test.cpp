// Widths of clef, key and time-signature blocks: the block itself on a table of cases, the
// cancelling naturals of each policy, the zoom and the G-clef cache, the clef and key a line starts
// with, and the widest block of a measure over the staves.
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/signature_widths.h"
#include "score/staff.h"
#include "score/editing/staff_management.h"
#include "tests/score/score_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

int gMesuresCle = 0;  // how often the G-clef glyph was measured
short gModeImpression = 0;

// Glyph widths at 72 points; they scale with the size asked for.
int32_t FakeLargeur(const char* codes, short taille)
{
    int32_t total = 0;
    for (const char* c = codes; *c != 0; c++) {
        int32_t w = 5;
        if (*c == 38)
            w = 25;
        else if (*c == '+')
            w = 8;
        else if (*c == 'c' || *c == 'C')
            w = 12;
        else if (*c >= '0' && *c <= '9')
            w = 10;
        total += w * taille / 72;
    }
    if (codes[0] == 38) gMesuresCle++;
    return total;
}

Tonalite Key(short index, uint8_t politique = 2)
{
    Tonalite t;
    CvtTonaliteStdEnTonalite(index, 1, &t);
    t.politiqueBecarres = politique;
    return t;
}

DivisionTemporelle Signature(int16_t num, int16_t den, int16_t ajoute = 0, uint8_t symbole = 0)
{
    DivisionTemporelle d;
    InitDivisionTemporelleStd(&d);
    d.numerateur = short(num + ajoute);
    d.denominateur = den;
    d.numerateurAffiche = num;
    d.numerateurAjoute = ajoute;
    d.denominateurAffiche = den;
    d.symbole = symbole;
    return d;
}

class SignatureWidthsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        SetDpiDest(72);  // Zoom is the identity: widths read as points
        gMesuresCle = 0;
        gModeImpression = 0;
        gScoreUpcalls.largeurTexteMusical = FakeLargeur;
        gScoreUpcalls.getModeQuintaraPrint = []() { return gModeImpression; };
        score = NewPartition(nullptr);
        ASSERT_NE(nullptr, score);
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, short(12 - (*score)->nbEltMesure)));
        (*score)->nbMesures = (*score)->nbEltMesure;
        (*score)->tabEltModifie = 0;
        // Gap after the bar line (before the clef), before and after the key, before and after the
        // time signature, between accidentals, after the naturals.
        const int16_t espaces[7] = {2, 1, 3, 3, 7, 2, 4};
        for (int k = 19; k <= 25; k++) (*score)->modeGraphique.w[k - 3] = espaces[k - 19];
        staff = AddStaff(kPorteeSolfege);
    }
    void TearDown() override
    {
        DisposePartition(score);
        ScoreTest::TearDown();
    }

    PorteeHandle AddStaff(int32_t type)
    {
        PorteeHandle s = AllouePortee();
        EXPECT_NE(nullptr, s);
        EXPECT_EQ(1, InitPortee(score, s, type, 1));
        // The cases write the whole key and clef table themselves.
        DisposeTabTonalite(s);
        (*s)->typePortee = type;
        EXPECT_EQ(1, InserePorteeDansTabPortee(score, s, -1));
        return s;
    }

    // Appends a key and clef entry, as the table keeps them.
    void Entry(PorteeHandle s, int16_t mesure, const Tonalite& key, int32_t visible, int32_t rappel = 0,
               uint8_t typeCle = 1)
    {
        TabTonalite e;
        std::memset(&e, 0, sizeof e);
        e.mesure = mesure;
        e.tonalite = key;
        CvtTypeClefEnClefStandard(typeCle, &e.clef);
        e.visible = visible;
        e.rappel = rappel;
        e.indexParamEffet = -1;
        if ((*s)->tabTonalite == nullptr) (*s)->tabTonalite = NewHandleMem(0, FourCC('t', 'e', 's', 't'));
        ASSERT_EQ(noErr, PtrAndHandMem(&e, (*s)->tabTonalite, sizeof e));
        (*s)->nbTonalites++;
    }

    EltMesure& E(int m) { return (*(*score)->tabEltMesure)[m]; }

    short Block(const Tonalite* key, const Tonalite* prev, int32_t flags, const DivisionTemporelle* d = nullptr)
    {
        return CalculeLargeurEcranArmatureComplete(staff, key, prev, flags, d);
    }

    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};

TEST_F(SignatureWidthsTest, BlockWidthsOnATableOfCases)
{
    const Tonalite none = Key(0);
    const Tonalite sharps3 = Key(3);
    const Tonalite sharps7 = Key(7);
    const Tonalite flat1 = Key(8);
    const DivisionTemporelle fourFour = Signature(4, 4);
    const DivisionTemporelle twelveEight = Signature(12, 8);
    const DivisionTemporelle sixPlusTwo = Signature(6, 8, 2);
    const DivisionTemporelle common = Signature(4, 4, 0, 1);
    const DivisionTemporelle cut = Signature(2, 2, 0, 1);
    const DivisionTemporelle threeSymbol = Signature(3, 4, 0, 1);
    auto policy = [](Tonalite t, uint8_t p) {
        t.politiqueBecarres = p;
        return t;
    };
    const Tonalite flat1p1 = policy(flat1, 1);
    const Tonalite flat1p0 = policy(flat1, 0);

    struct Case {
        const char* what;
        const Tonalite* key;
        const Tonalite* prev;
        int32_t flags;
        const DivisionTemporelle* d;
        short width;
    };
    // A key of n signs: 1 before + n * 6 (72 / 12) + (n - 1) * 2 between + 4 after naturals when
    // some are drawn + 3 after. A time signature: 3 + the wider text + 7.
    const std::vector<Case> cases = {
        {"clef", nullptr, nullptr, kArmatureCle, nullptr, 2 + 25},
        {"C major", &none, nullptr, kArmatureTonalite, nullptr, 0},
        {"C major after C major", &none, &none, kArmatureTonalite, nullptr, 0},
        {"three sharps", &sharps3, nullptr, kArmatureTonalite, nullptr, 1 + 18 + 4 + 3},
        {"three sharps after three sharps", &sharps3, &sharps3, kArmatureTonalite, nullptr, 1 + 18 + 4 + 3},
        {"three sharps to a flat, policy 2", &flat1, &sharps3, kArmatureTonalite, nullptr, 1 + 24 + 6 + 4 + 3},
        {"three sharps to a flat, policy 1", &flat1p1, &sharps3, kArmatureTonalite, nullptr, 1 + 24 + 6 + 4 + 3},
        {"three sharps to a flat, policy 0", &flat1p0, &sharps3, kArmatureTonalite, nullptr, 1 + 6 + 3},
        {"seven sharps to a flat, policy 2", &flat1, &sharps7, kArmatureTonalite, nullptr, 1 + 48 + 14 + 4 + 3},
        {"seven sharps to a flat, policy 1", &flat1p1, &sharps7, kArmatureTonalite, nullptr, 1 + 42 + 12 + 4 + 3},
        {"a flat to C major", &none, &flat1, kArmatureTonalite, nullptr, 1 + 6 + 4 + 3},
        {"key flag without a key", nullptr, &flat1, kArmatureTonalite, nullptr, 0},
        {"4/4", nullptr, nullptr, kArmatureDivision, &fourFour, 3 + 10 + 7},
        {"12/8", nullptr, nullptr, kArmatureDivision, &twelveEight, 3 + 20 + 7},
        {"6+2/8", nullptr, nullptr, kArmatureDivision, &sixPlusTwo, 3 + 28 + 7},
        {"common time", nullptr, nullptr, kArmatureDivision, &common, 3 + 12 + 7},
        {"cut time", nullptr, nullptr, kArmatureDivision, &cut, 3 + 12 + 7},
        {"3/4 with the symbol flag", nullptr, nullptr, kArmatureDivision, &threeSymbol, 3 + 10 + 7},
        {"signature flag without one", nullptr, nullptr, kArmatureDivision, nullptr, 0},
        {"everything", &sharps3, nullptr, kArmatureCle | kArmatureTonalite | kArmatureDivision, &fourFour,
         27 + 26 + 20},
        {"no flags", &sharps3, &flat1, 0, &fourFour, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.width, Block(c.key, c.prev, c.flags, c.d));
    }
}

TEST_F(SignatureWidthsTest, StavesThatDrawNoSignatureTakeNoRoom)
{
    const Tonalite key = Key(3);
    const DivisionTemporelle d = Signature(4, 4);
    const int32_t all = kArmatureCle | kArmatureTonalite | kArmatureDivision;
    for (int32_t type : {kPorteeBatterie, kPorteeTempo}) {
        (*staff)->typePortee = type;
        EXPECT_EQ(0, Block(&key, nullptr, all, &d)) << type;
    }
    (*staff)->typePortee = kPorteeBatterieStd;
    EXPECT_EQ(73, Block(&key, nullptr, all, &d));
    (*staff)->typePortee = kPorteeSolfege;
    (*staff)->sorteVolatile = kVolatileRythme;
    EXPECT_EQ(0, Block(&key, nullptr, all, &d));
    EXPECT_EQ(0, CalculeLargeurEcranArmatureComplete(nullptr, &key, nullptr, all, &d));
}

TEST_F(SignatureWidthsTest, WidthsFollowTheResolutionAndTheSymbolSize)
{
    const Tonalite key = Key(3);
    const DivisionTemporelle d = Signature(4, 4);
    SetDpiDest(144);
    // Every spacing and glyph doubles; the accidental step is the zoomed size / 12.
    EXPECT_EQ(4 + 50, Block(nullptr, nullptr, kArmatureCle));
    EXPECT_EQ(2 + 36 + 8 + 6, Block(&key, nullptr, kArmatureTonalite));
    EXPECT_EQ(6 + 20 + 14, Block(nullptr, nullptr, kArmatureDivision, &d));
    SetDpiDest(72);
    (*staff)->affichage.tailleSymboles = 36;
    EXPECT_EQ(2 + 12, Block(nullptr, nullptr, kArmatureCle));
    EXPECT_EQ(1 + 9 + 4 + 3, Block(&key, nullptr, kArmatureTonalite));
}

TEST_F(SignatureWidthsTest, TheGClefIsMeasuredAgainOnlyWhenItsSettingsChange)
{
    Block(nullptr, nullptr, kArmatureCle);
    Block(nullptr, nullptr, kArmatureCle);
    PorteeHandle other = AddStaff(kPorteeSolfege);
    CalculeLargeurEcranArmatureComplete(other, nullptr, nullptr, kArmatureCle, nullptr);
    EXPECT_EQ(1, gMesuresCle);
    SetDpiDest(100);
    Block(nullptr, nullptr, kArmatureCle);
    EXPECT_EQ(2, gMesuresCle);
    gModeImpression = 1;
    Block(nullptr, nullptr, kArmatureCle);
    EXPECT_EQ(3, gMesuresCle);
    (*staff)->affichage.tailleSymboles = 54;
    Block(nullptr, nullptr, kArmatureCle);
    EXPECT_EQ(4, gMesuresCle);
    Block(nullptr, nullptr, kArmatureCle);
    EXPECT_EQ(4, gMesuresCle);
    // A staff of the first size asks again, and so does the first one when it comes back to it.
    CalculeLargeurEcranArmatureComplete(other, nullptr, nullptr, kArmatureCle, nullptr);
    EXPECT_EQ(5, gMesuresCle);
}

TEST_F(SignatureWidthsTest, WithoutTheMusicFaceTypicalWidthsAreUsed)
{
    gScoreUpcalls.largeurTexteMusical = nullptr;
    const DivisionTemporelle fourFour = Signature(4, 4);
    const DivisionTemporelle twelveEight = Signature(12, 8);
    short cle = Block(nullptr, nullptr, kArmatureCle);
    short quatre = Block(nullptr, nullptr, kArmatureDivision, &fourFour);
    short douze = Block(nullptr, nullptr, kArmatureDivision, &twelveEight);
    EXPECT_GT(cle, 2 + 5);
    EXPECT_LT(cle, 72);
    EXPECT_GT(quatre, 3 + 7);
    EXPECT_GT(douze, quatre);
    // The time-signature drawing's own texts, when it registers them.
    gScoreUpcalls.largeurTexteMusical = FakeLargeur;
    gScoreUpcalls.cvtDivisionTemporelleEnString = [](const DivisionTemporelle*, char* haut, char* bas) -> short {
        std::strcpy(haut, "123");
        bas[0] = 0;
        return 0;
    };
    EXPECT_EQ(3 + 30 + 7, Block(nullptr, nullptr, kArmatureDivision, &fourFour));
}

TEST_F(SignatureWidthsTest, TheClefAndKeyThatOpenALine)
{
    Tonalite key = Key(9);  // kept when nothing is drawn
    Tonalite prev = Key(10);
    Clef clef;
    CvtTypeClefEnClefStandard(3, &clef);
    short showKey = 7;
    short showClef = 7;
    CalculeTonaliteCleAfficheMesure(staff, 4, &key, &prev, &showKey, &clef, &showClef);
    EXPECT_EQ(0, showKey);
    EXPECT_EQ(0, showClef);
    EXPECT_EQ(3, clef.type);
    EXPECT_EQ(Key(9).alterations[6], key.alterations[6]);
    GetPrevTonaliteVisible(staff, 4, &prev);
    EXPECT_EQ(3, prev.alterations[2]);  // still E flat major's

    // Measure 2: G clef and two sharps; measure 5: F clef only; measure 8: a key change only.
    Entry(staff, 2, Key(2), kArmatureCle | kArmatureTonalite | kArmatureDivision, 0, 1);
    Entry(staff, 5, Key(2), kArmatureCle, 0, 2);
    Entry(staff, 8, Key(8), kArmatureTonalite);
    struct Case {
        short mesure;
        uint8_t clefType;
        short keyIndex;
    };
    for (Case c : {Case{0, 1, 2}, Case{2, 1, 2}, Case{4, 1, 2}, Case{5, 2, 2}, Case{7, 2, 2}, Case{11, 2, 8}}) {
        SCOPED_TRACE(c.mesure);
        showKey = showClef = 0;
        CalculeTonaliteCleAfficheMesure(staff, c.mesure, &key, &prev, &showKey, &clef, &showClef);
        EXPECT_EQ(1, showClef);
        EXPECT_EQ(1, showKey);
        EXPECT_EQ(c.clefType, clef.type);
        EXPECT_EQ(0, std::memcmp(Key(c.keyIndex).alterations, key.alterations, 7));
    }

    // Before any entry that draws them, nothing is drawn; the clef answer is the first entry's.
    DisposeTabTonalite(staff);
    Entry(staff, 0, Key(1), 0, 0, 2);
    Entry(staff, 3, Key(1), kArmatureTonalite);
    showKey = showClef = 7;
    CalculeTonaliteCleAfficheMesure(staff, 2, &key, &prev, &showKey, &clef, &showClef);
    EXPECT_EQ(0, showKey);
    EXPECT_EQ(0, showClef);
    EXPECT_EQ(2, clef.type);  // the first entry's clef, not drawn
}

TEST_F(SignatureWidthsTest, TheWidestBlockOfAMeasure)
{
    const DivisionTemporelle fourFour = Signature(4, 4);
    E(3).division = fourFour;
    EXPECT_EQ(0, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 3));

    // A change from three sharps to a flat with its time signature on one staff, a clef change on
    // another; the change measured with the previous entry's key.
    Entry(staff, 0, Key(3), kArmatureCle | kArmatureTonalite);
    Entry(staff, 3, Key(8), kArmatureTonalite | kArmatureDivision);
    PorteeHandle second = AddStaff(kPorteeSolfege);
    Entry(second, 3, Key(0), kArmatureCle);
    const short change = (1 + 24 + 6 + 4 + 3) + (3 + 10 + 7);
    EXPECT_EQ(change, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 3));
    // The first entry has no previous key: no naturals.
    EXPECT_EQ(27 + 26, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 0));
    EXPECT_EQ(0, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 4));

    // Hidden staves do not count; a staff hidden in pages counts only without a page setup.
    (*staff)->visible = 0;
    EXPECT_EQ(27, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 3));
    (*staff)->visible = 1;
    (*staff)->cacheeEnPage = 1;
    EXPECT_EQ(change, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 3));
    Handle pageSetup = NewHandleMem(4, FourCC('t', 'e', 's', 't'));
    EXPECT_EQ(27, CalculeTailleClePixelEcranPorteeMesure(score, pageSetup, 3));
    static int asked;
    asked = 0;
    gScoreUpcalls.isPorteeImprimable = [](void*, PorteeHandle) { asked++; return true; };
    EXPECT_EQ(change, CalculeTailleClePixelEcranPorteeMesure(score, pageSetup, 3));
    EXPECT_EQ(2, asked);
    gScoreUpcalls.isPorteeImprimable = nullptr;
    DisposeHandleMem(pageSetup);
    (*staff)->cacheeEnPage = 0;

    // At the start of a line the clef and key in force are repeated on every staff, with the time
    // signature when the measure shows it.
    E(6).debutLigne = 1;
    E(6).division = fourFour;
    EXPECT_EQ(27 + (1 + 6 + 3), CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 6));
    E(6).divisionAffichee = 1;
    EXPECT_EQ(27 + (1 + 6 + 3) + 20, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 6));
    EXPECT_EQ(CalculeLargeurEcranCleDebutLigneImpression(score, 6),
              CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 6));
    // A drum grid never opens a line; nor does a staff hidden in pages.
    (*staff)->cacheeEnPage = 1;
    EXPECT_EQ(27 + 20, CalculeLargeurEcranCleDebutLigneImpression(score, 6));
    (*second)->typePortee = kPorteeBatterie;
    EXPECT_EQ(0, CalculeLargeurEcranCleDebutLigneImpression(score, 6));

    EXPECT_EQ(0, CalculeTailleClePixelEcranPorteeMesure(nullptr, nullptr, 3));
    EXPECT_EQ(0, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, -5));
    EXPECT_EQ(0, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 400));
}

TEST_F(SignatureWidthsTest, ChangesAndRemindersAtAMeasure)
{
    PorteeHandle second = AddStaff(kPorteeSolfege);
    Entry(staff, 0, Key(0), kArmatureCle);
    Entry(staff, 4, Key(2), kArmatureTonalite, kArmatureTonalite);
    Entry(second, 6, Key(0), 0, kArmatureCle);
    EXPECT_EQ(1, IsClefTonaliteChangeMesure(score, nullptr, 0));
    EXPECT_EQ(1, IsClefTonaliteChangeMesure(score, nullptr, 4));
    EXPECT_EQ(0, IsClefTonaliteChangeMesure(score, nullptr, 6));
    EXPECT_EQ(0, IsClefTonaliteChangeMesure(score, nullptr, 5));
    EXPECT_EQ(1, IsRappelMesure(score, nullptr, 4));
    EXPECT_EQ(1, IsRappelMesure(score, nullptr, 6));
    EXPECT_EQ(0, IsRappelMesure(score, nullptr, 0));
    (*second)->visible = 0;
    EXPECT_EQ(0, IsRappelMesure(score, nullptr, 6));
    (*staff)->cacheeEnPage = 1;
    EXPECT_EQ(0, IsClefTonaliteChangeMesure(score, nullptr, 4));
    EXPECT_EQ(0, IsClefTonaliteChangeMesure(nullptr, nullptr, 4));

    // A courtesy sign at measure 0 has no line before it.
    EXPECT_EQ(0, CalculeLargeurEcranCleRappel(score, 0));
    EXPECT_EQ(0, CalculeLargeurEcranCleRappel(score, -1));
    EXPECT_EQ(0, CalculeLargeurEcranCleRappel(nullptr, 4));
}

TEST_F(SignatureWidthsTest, EntriesTheHandleDoesNotHoldAreNotRead)
{
    Entry(staff, 3, Key(3), kArmatureTonalite, kArmatureTonalite);
    (*staff)->nbTonalites = 50;
    EXPECT_EQ(1 + 18 + 4 + 3, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 3));
    EXPECT_EQ(1, IsRappelMesure(score, nullptr, 3));
    (*staff)->nbTonalites = -4;
    EXPECT_EQ(0, CalculeTailleClePixelEcranPorteeMesure(score, nullptr, 3));
    Tonalite key = Key(5);
    GetPrevTonaliteVisible(staff, 3, &key);
    EXPECT_EQ(0, std::memcmp(Key(5).alterations, key.alterations, 7));
    (*staff)->nbTonalites = 1;
}

TEST_F(SignatureWidthsTest, TheWidestClefAreaOfTheTable)
{
    E(2).largeurCle = 40;
    E(9).largeurCle = 75;
    E(10).largeurCle = 12;
    EXPECT_EQ(75, CalculeMaxTailleClePixelEcran(score));
    (*score)->nbEltMesure = 5;  // the entries past the count do not count
    EXPECT_EQ(40, CalculeMaxTailleClePixelEcran(score));
    (*score)->nbEltMesure = 0;
    EXPECT_EQ(0, CalculeMaxTailleClePixelEcran(score));
    (*score)->nbEltMesure = 12;
    EXPECT_EQ(0, CalculeMaxTailleClePixelEcran(nullptr));
    EXPECT_EQ(0, IsKeyDebordePortee(staff));
}

}  // namespace
