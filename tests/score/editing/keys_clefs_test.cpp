// Keys and clefs: the standard keys and their conversions, the per-measure lookups of a staff's
// table with their defaults, the table's maintenance, and setting keys and clefs over measure
// ranges with the notes following.
#include "score/effect_records.h"
#include "score/editing/key_clef_setting.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/editing/staff_management.h"
#include "tests/score/score_fixture.h"

#include <cstring>

namespace {

// Checks a staff's key and clef table at three levels. The standard-key tests work on single keys
// and clefs; the table tests insert, compact and delete entries in a 12-measure score and read
// them back by measure; the setting tests go through the calls that can also move the notes. An
// entry holds from its measure until the next one. Key takes 0 for no accidentals, 1 to 7 for that
// many sharps and 8 to 14 for one to seven flats, with mode 1 major and 0 minor.
Tonalite Key(short index, short mode = 1)
{
    Tonalite t;
    CvtTonaliteStdEnTonalite(index, mode, &t);
    return t;
}

// Builds a clef with its reference note. The note is computed last because it depends on the two
// shifts: type 1 gives 64, and with an octave of -1 it gives 52.
Clef ClefOf(short type, int8_t ligne = 0, int8_t octave = 0)
{
    Clef c;
    CvtTypeClefEnClefStandard(type, &c);
    c.decalageLigne = ligne;
    c.decalageOctave = octave;
    c.noteReference = uint8_t(CvtClefEnNoteDeBase(&c));
    return c;
}

TEST(StandardKeys, IndexesTonicsAndAccidentals)
{
    Tonalite a = Key(3, 1);
    EXPECT_EQ(1, a.alterations[3]);  // F sharp
    EXPECT_EQ(1, a.alterations[0]);  // C sharp
    EXPECT_EQ(1, a.alterations[4]);  // G sharp
    EXPECT_EQ(0, a.alterations[1]);
    EXPECT_EQ(5, a.degreTonique);    // A
    // Degrees count from C as 0. In the tonic's accidental 2 stands for natural and 1 for sharp,
    // whereas the signature marks an unaltered degree with 0.
    EXPECT_EQ(2, a.alterationTonique);
    EXPECT_EQ(2, a.politiqueBecarres);
    Tonalite fis = Key(3, 0);
    EXPECT_EQ(0, std::memcmp(a.alterations, fis.alterations, 7));
    EXPECT_EQ(3, fis.degreTonique);  // F sharp minor
    EXPECT_EQ(1, fis.alterationTonique);
    EXPECT_EQ(0, fis.mode);

    Tonalite bes = Key(0);
    bes.alterations[6] = 3;
    bes.alterations[2] = 3;
    EXPECT_EQ(9, CvtTonaliteEnTonaliteStd(&bes));
    Tonalite cis = Key(0);
    cis.alterations[0] = 1;
    EXPECT_EQ(-1, CvtTonaliteEnTonaliteStd(&cis));

    // The tonic wraps within the octave: C flat is 0 - 1, hence 11, and B sharp below is 11 + 1,
    // hence 0.
    EXPECT_EQ(11, CvtTonaliteEnFondamentale(&(bes = Key(14))));  // C flat major
    Tonalite bis = Key(0);
    bis.degreTonique = 6;
    bis.alterationTonique = 1;
    EXPECT_EQ(0, CvtTonaliteEnFondamentale(&bis));
    EXPECT_EQ(1, IsDeltaOctave(0));
    EXPECT_EQ(1, IsDeltaOctave(-24));
    EXPECT_EQ(0, IsDeltaOctave(7));
}

// The signature computed from a tonic and a mode gives every standard key back.
TEST(StandardKeys, SignatureFromTonicReproducesEveryStandardKey)
{
    for (short mode = 0; mode <= 1; mode++)
        for (short i = 0; i < 15; i++) {
            Tonalite t = Key(i, mode);
            Tonalite calc = t;
            // Fills the signature with a value no standard key uses, so a degree the calculation
            // left unwritten would fail the comparison.
            std::memset(calc.alterations, 9, 7);
            CalculeArmureFnFondamentaleEtMode(&calc);
            EXPECT_EQ(0, std::memcmp(t.alterations, calc.alterations, 7)) << "index " << i << " mode " << mode;
        }
    // G sharp major: sharps on C, D, G, A and B, none on E and F.
    Tonalite gis = Key(0);
    gis.degreTonique = 4;
    gis.alterationTonique = 1;
    CalculeArmureFnFondamentaleEtMode(&gis);
    const uint8_t attendu[7] = {1, 1, 0, 0, 1, 1, 1};
    EXPECT_EQ(0, std::memcmp(attendu, gis.alterations, 7));
}

// Raising a clef by one line lowers the reference by two scale steps: type 3 goes from F 53 to D
// 50. Two lines and an octave up take 53 down four steps to 47, then add 12, hence 59.
TEST(StandardKeys, ClefReferenceNotes)
{
    struct Case {
        short type;
        int8_t ligne, octave;
        short note;
    } cases[] = {
        {1, 0, 0, 64}, {7, 0, 0, 64}, {2, 0, 0, 43}, {3, 0, 0, 53}, {3, 1, 0, 50},
        {1, 0, -1, 52}, {2, -1, 0, 47}, {3, 2, 1, 59},
    };
    for (const Case& c : cases) {
        Clef k = ClefOf(c.type, c.ligne, c.octave);
        EXPECT_EQ(c.note, CvtClefEnNoteDeBase(&k)) << c.type << " " << int(c.ligne) << " " << int(c.octave);
    }
    Clef a = ClefOf(2), b = ClefOf(2);
    EXPECT_EQ(1, CmpClef(&a, &b));
    b.octetFichier = 1;
    EXPECT_EQ(0, CmpClef(&a, &b));
}

// A score of 12 measures with one notation staff holding 48 signs, rebuilt for each test. Tests
// that refill the staff must keep four signs in a measure for Pitch to stay right.
class KeyTableTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        score = NewPartition(nullptr);
        ASSERT_NE(nullptr, score);
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, 12));
        (*score)->nbMesures = 12;
        staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        // Four quarter notes per 4/4 measure, pitches 60, 62, 64, 65 in every measure.
        std::vector<Signe> s;
        for (int m = 0; m < 12; m++)
            for (int8_t p : {60, 62, 64, 65}) s.push_back(Note(p, kDureeNoire));
        FillSigns(staff, s);
    }
    void TearDown() override
    {
        DisposePartition(score);
        ScoreTest::TearDown();
    }

    // Finds a sign by position, not by time: Pitch(11, 3) reads sign 47. It checks no bounds, and
    // a rest gives kSigneSilence.
    int8_t Pitch(int mesure, int k) { return (*(*staff)->signes)[mesure * 4 + k].hauteur; }
    int32_t Count()
    {
        int32_t nb;
        GetEntreesTabTonalite(staff, &nb);
        return nb;
    }
    TabTonalite Entry(int k)
    {
        int32_t nb;
        return GetEntreesTabTonalite(staff, &nb)[k];
    }
    bool EffectInUse(short k)
    {
        ParamEffet r;
        short inUse = GetDataParamEffet(staff, k, &r);
        DeleteDataParamEffetPtr(&r);
        return inUse != 0;
    }

    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};

TEST_F(KeyTableTest, NewStaffStartsWithCMajorAndItsClefShownAtMeasureZero)
{
    ASSERT_EQ(1, Count());
    EXPECT_EQ(0, Entry(0).mesure);
    EXPECT_EQ(7, Entry(0).visible);
    Tonalite t;
    CvtMesureEnTonalite(staff, 5, &t);
    Tonalite c = Key(0);
    EXPECT_EQ(1, CmpTonalite(&c, &t));
    EXPECT_EQ(64, CvtMesureEnNoteDeBase(staff, 3));
    EXPECT_EQ(1, CvtMesureEnFondVisible(staff, 3));
}

TEST_F(KeyTableTest, StaffWithoutEntriesReadsTheDefaults)
{
    DisposeTabTonalite(staff);
    Tonalite t;
    CvtMesureEnTonalite(staff, 3, &t);
    Tonalite c = Key(0);
    EXPECT_EQ(1, CmpTonalite(&c, &t));
    Clef k;
    // -1 reports that no entry was found, yet the clef is still filled with the default, type 1
    // with reference 64.
    EXPECT_EQ(-1, CvtMesureEnClef(staff, 3, &k));
    EXPECT_EQ(1, k.type);
    EXPECT_EQ(64, k.noteReference);
    EXPECT_EQ(0, CvtMesureEnFondVisible(staff, 3));
    EXPECT_EQ(0, CvtMesureEnVisible(staff, 3));
    DivisionTemporelle d;
    InitDivisionTemporelleStd(&d);
    d.numerateur = d.numerateurAffiche = 3;
    FixeDivisionMesurePartition(score, 3, &d, 1, 0, 0);
    // Bit 4 is the time signature's. It shows because of the division just set on the score, with
    // no entry inserted for the staff here.
    EXPECT_EQ(4, CvtMesureEnVisible(staff, 3));
    EXPECT_EQ(0, CvtMesureEnRappel(staff, 3));
    // A drum staff always reads the defaults, whatever its table holds.
    InsereEltTabTonalite(staff, 0, &(t = Key(2)), nullptr, 0, 0, -1);
    (*staff)->typePortee = kPorteeBatterieStd;
    // t still holds D major from the insertion, so the lookup must overwrite it with C major to
    // pass.
    CvtMesureEnTonalite(staff, 0, &t);
    EXPECT_EQ(1, CmpTonalite(&c, &t));
    (*staff)->typePortee = kPorteeSolfege;
}

TEST_F(KeyTableTest, InsertingAtAnEntryKeepsItsColourAndItsEffectWhenTheSameIsGiven)
{
    short effet = NewParamEffet(staff);
    ASSERT_GE(effet, 0);
    Tonalite g = Key(1);
    ASSERT_EQ(1, InsereEltTabTonalite(staff, 4, &g, nullptr, 2, 0, effet));
    int32_t nb;
    GetEntreesTabTonalite(staff, &nb)[1].couleur = 9;
    Tonalite d = Key(2);
    Clef f = ClefOf(2);
    // Inserting at a measure that has an entry rewrites that entry: the count stays 2, the colour
    // 9 written straight into the table survives, and the same effect index keeps its record.
    EXPECT_EQ(1, InsereEltTabTonalite(staff, 4, &d, &f, 3, 1, effet));
    EXPECT_EQ(2, Count());
    TabTonalite e = Entry(1);
    EXPECT_EQ(9, e.couleur);
    EXPECT_EQ(1, CmpTonalite(&d, &e.tonalite));
    EXPECT_EQ(43, e.clef.noteReference);
    EXPECT_EQ(3, e.visible);
    EXPECT_TRUE(EffectInUse(effet));
    // A different effect index deletes the entry's record.
    EXPECT_EQ(1, InsereEltTabTonalite(staff, 4, nullptr, nullptr, 3, 1, -1));
    EXPECT_FALSE(EffectInUse(effet));
    // Entries stay in measure order.
    EXPECT_EQ(1, InsereEltTabTonalite(staff, 2, nullptr, nullptr, 0, 0, -1));
    EXPECT_EQ(2, Entry(1).mesure);
    EXPECT_EQ(4, Entry(2).mesure);
    // The first lookup gives the entry in force, here the one at measure 2, while the second wants
    // an entry exactly at measure 3 and gives -1.
    EXPECT_EQ(1, CvtNumMesureEnLastIndxTabTonalite(staff, 3));
    EXPECT_EQ(-1, CvtNumMesureEnIndxTabTonalite(staff, 3));
    EXPECT_EQ(4, GetMesureMaxTonalitePartition(score));
}

TEST_F(KeyTableTest, KaraokeLinesOfAPass)
{
    // The first entry holds the identity table.
    for (short l : {0, 1, 77, 255}) EXPECT_EQ(l, CvtLigneAffichageKaraokeEnPassage(staff, 2, l));
    EXPECT_EQ(300, CvtPassageKaraokeEnLigneAffichage(staff, 2, 300));
    // The pointer leads into the table in force at measure 2, so the writes below change what
    // later lookups return.
    int16_t* lut = CvtMesureEnLutLigneKaraoke(staff, 2);
    ASSERT_NE(nullptr, lut);
    for (int k = 0; k < kNbPassagesKaraoke; k++) lut[k] = int16_t(k < 3 ? 2 * k : 4);
    lut[1] = -1;  // pass 1 hidden
    EXPECT_EQ(0, CvtPassageKaraokeEnLigneAffichage(staff, 2, 0));
    EXPECT_EQ(4, CvtPassageKaraokeEnLigneAffichage(staff, 2, 2));
    EXPECT_EQ(0, IsCelluleKaraokeVisible(staff, 2, 1));
    EXPECT_EQ(1, IsCelluleKaraokeVisible(staff, 2, 2));
    EXPECT_EQ(2, CvtLigneAffichageKaraokeEnPassage(staff, 2, 4));
    EXPECT_EQ(-1, CvtLigneAffichageKaraokeEnPassage(staff, 2, 3));
    EXPECT_EQ(-1, CvtLigneAffichageKaraokeEnPassage(staff, 2, 5));  // above every value
    // A new entry copies the table in force.
    InsereEltTabTonalite(staff, 6, nullptr, nullptr, 0, 0, -1);
    // An identity table would give 2 here.
    EXPECT_EQ(4, CvtPassageKaraokeEnLigneAffichage(staff, 7, 2));
}

TEST_F(KeyTableTest, CompactionRemovesEntriesThatChangeNothing)
{
    InsereEltTabTonalite(staff, 3, nullptr, nullptr, 0, 0, -1);   // same state, nothing shown
    InsereEltTabTonalite(staff, 5, nullptr, nullptr, 0, 0, -1);   // same, but the time signature shows
    Tonalite g = Key(1);
    InsereEltTabTonalite(staff, 7, &g, nullptr, 0, 0, -1);        // a real change
    DivisionTemporelle d;
    InitDivisionTemporelleStd(&d);
    d.numerateur = d.numerateurAffiche = 3;
    FixeDivisionMesurePartition(score, 5, &d, 1, 0, 0);
    // Measure 3's entry goes, leaving those at 0, 5 and 7; the second call returns 0 because
    // nothing is left to remove.
    EXPECT_EQ(1, GarbageEltTabTonalite(staff));
    ASSERT_EQ(3, Count());
    EXPECT_EQ(5, Entry(1).mesure);
    EXPECT_EQ(7, Entry(2).mesure);
    EXPECT_EQ(0, GarbageEltTabTonalite(staff));
}

TEST_F(KeyTableTest, DeletingTheFirstMeasuresMovesTheNextEntryToTheStart)
{
    short premier = NewParamEffet(staff);
    short second = NewParamEffet(staff);
    int32_t nb;
    GetEntreesTabTonalite(staff, &nb)[0].indexParamEffet = premier;
    Tonalite g = Key(1);
    Clef f = ClefOf(2);
    InsereEltTabTonalite(staff, 4, &g, &f, 3, 0, second);
    InsereEltTabTonalite(staff, 2, nullptr, nullptr, 0, 0, -1);
    InsereEltTabTonalite(staff, 8, nullptr, nullptr, 0, 0, -1);
    // Of the entries at 0, 2, 4 and 8, the one at 4 takes over measure 0 with its key, clef and
    // effect, the one at 2 disappears and the one at 8 moves to 4.
    DeleteMesureChangeTonalitePortee(staff, 0, 4);
    ASSERT_EQ(2, Count());
    TabTonalite e = Entry(0);
    EXPECT_EQ(0, e.mesure);
    EXPECT_EQ(1, CmpTonalite(&g, &e.tonalite));
    EXPECT_EQ(43, e.clef.noteReference);
    // It was inserted with 3, but as the entry that now opens the staff it has all three bits, 7.
    EXPECT_EQ(7, e.visible);
    EXPECT_EQ(second, e.indexParamEffet);
    EXPECT_EQ(4, Entry(1).mesure);
    EXPECT_TRUE(EffectInUse(second));
    // The record the replaced first entry carried does not stay behind without an owner.
    EXPECT_FALSE(EffectInUse(premier));
}

class KeySettingTest : public KeyTableTest {};

TEST_F(KeySettingTest, KeyChangeTransposesTheRegimeUpOrDown)
{
    struct Case {
        short mode;
        int delta;
    } cases[] = {{kTranspositionHaut, 7}, {kTranspositionBas, -5}, {kTranspositionAucune, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clearing the table and refilling the signs starts each round from the same pitches, not
        // from those the last round moved.
        DisposeTabTonalite(staff);
        std::vector<Signe> s;
        for (int m = 0; m < 12; m++)
            for (int8_t p : {60, 62, 64, 65}) s.push_back(Note(p, kDureeNoire));
        FillSigns(staff, s);
        Tonalite c0 = Key(0), g = Key(1), f = Key(8);
        FixeTonaliteEtClefMesure(score, staff, 0, &c0, nullptr, 0, 7, 0, -1);
        // A key change at measure 9 ends the regime.
        FixeTonaliteEtClefMesure(score, staff, 9, &f, nullptr, 0, 2, 0, -1);
        // Set after the key at measure 9, so the regime is already bounded and measures 4 to 8
        // alone move.
        FixeTonaliteEtClefMesure(score, staff, 4, &g, nullptr, c.mode, 2, 0, -1);
        EXPECT_EQ(60, Pitch(3, 0));
        EXPECT_EQ(60 + c.delta, Pitch(4, 0));
        EXPECT_EQ(65 + c.delta, Pitch(8, 3));
        EXPECT_EQ(60, Pitch(9, 0));
        Tonalite t;
        CvtMesureEnTonalite(staff, 8, &t);
        EXPECT_EQ(1, CmpTonalite(&g, &t));
        CvtMesureEnTonalite(staff, 10, &t);
        EXPECT_EQ(1, CmpTonalite(&f, &t));
    }
}

TEST_F(KeySettingTest, MajorToMinorMapsTheScaleSteps)
{
    for (short mode : {kTranspositionHaut, kTranspositionBas}) {
        SCOPED_TRACE(mode);
        DisposeTabTonalite(staff);
        std::vector<Signe> s;
        for (int8_t p : {60, 62, 64, 65, 67, 69, 71, 72}) s.push_back(Note(p, kDureeNoire));
        FillSigns(staff, s);
        Tonalite c0 = Key(0), am = Key(0, 0);
        FixeTonaliteEtClefMesure(score, staff, 0, &c0, nullptr, 0, 7, 0, -1);
        FixeTonaliteEtClefMesure(score, staff, 0, &am, nullptr, mode, 7, 0, -1);
        // C to A is 9 semitones up, but the third, sixth and seventh steps are a semitone lower in
        // minor and move by 8: E 64 becomes C 72, not 73.
        const int8_t attendu[8] = {69, 71, 72, 74, 76, 77, 79, 81};
        int oct = mode == kTranspositionBas ? -12 : 0;
        for (int k = 0; k < 8; k++) EXPECT_EQ(attendu[k] + oct, (*(*staff)->signes)[k].hauteur) << k;
    }
}

TEST_F(KeySettingTest, ClefChangesMoveByOctavesAndSameKeyChangesOnlyFlags)
{
    Clef f = ClefOf(2);
    // The reference drops by 21, from 64 to 43, but the notes move by a whole octave and so keep
    // their names: 60 becomes 48.
    EXPECT_EQ(1, FixeClefMesure(score, staff, 2, &f, kTranspositionBas));
    EXPECT_EQ(60, Pitch(1, 0));
    EXPECT_EQ(48, Pitch(2, 0));
    EXPECT_EQ(53, Pitch(11, 3));
    Clef c = ClefOf(3);
    EXPECT_EQ(1, FixeClefMesure(score, staff, 5, &c, kTranspositionAucune));
    EXPECT_EQ(48, Pitch(5, 0));
    Clef k;
    CvtMesureEnClef(staff, 6, &k);
    EXPECT_EQ(53, k.noteReference);
    CvtMesureEnClef(staff, 4, &k);
    EXPECT_EQ(43, k.noteReference);
    // A key equal to the one in force: only the flags change, no note moves.
    Tonalite c0 = Key(0);
    FixeTonaliteEtClefMesure(score, staff, 7, &c0, nullptr, kTranspositionHaut, 2, 0, -1);
    EXPECT_EQ(48, Pitch(7, 0));
    EXPECT_EQ(2, CvtMesureEnVisible(staff, 7));
    // Clefs only on staves that change clefs.
    (*staff)->typePortee = kPorteeParole;
    EXPECT_EQ(0, FixeClefMesure(score, staff, 3, &f, 0));
    (*staff)->typePortee = kPorteeSolfege;
}

// The staff's slots give a note's place from its pitch and its clef, and the reverse.
short PlaceFromPitch(PorteeHandle staff, int32_t temps, int32_t, Signe* signe, uint8_t*)
{
    // The place grows as the pitch falls: under a reference of 64, pitch 60 is at 1004.
    return short(1000 - signe->hauteur + CvtTempsEnNoteDeBase(staff, temps));
}
// Undoes PlaceFromPitch with the clef in force at that time, so 1004 under reference 43 gives 39.
// Setting orthographe to 1 marks the signs it has rewritten.
short PitchFromPlace(PorteeHandle staff, int32_t y, int32_t temps, uint8_t, Signe* signe, short)
{
    signe->hauteur = int8_t(CvtTempsEnNoteDeBase(staff, temps) + 1000 - y);
    signe->orthographe = 1;
    return signe->hauteur;
}

TEST_F(KeySettingTest, ReReadingKeepsEachNoteAtItsPlaceUnderTheNewClef)
{
    // The re-reading works through a scratch staff, which gets its two slots from this upcall; the
    // existing staff was created earlier and is given them directly.
    gScoreUpcalls.initPorteeSolfege = [](PorteeHandle s) {
        (*s)->vecteurs.note2Ruban = PlaceFromPitch;
        (*s)->vecteurs.hauteurRuban2Note = PitchFromPlace;
    };
    (*staff)->vecteurs.note2Ruban = PlaceFromPitch;
    (*staff)->vecteurs.hauteurRuban2Note = PitchFromPlace;
    // A chord and a rest in measure 5 keep their times.
    std::vector<Signe> s;
    for (int m = 0; m < 12; m++) {
        if (m == 5) {
            // The chord's two notes count as separate signs, so with the rest and the half note
            // the measure still has four signs and lasts four quarters.
            s.push_back(Note(60, kDureeNoire, true));
            s.push_back(Note(64, kDureeNoire));
            s.push_back(Note(kSigneSilence, kDureeNoire));
            s.push_back(Note(67, 2 * kDureeNoire));
            continue;
        }
        for (int8_t p : {60, 62, 64, 65}) s.push_back(Note(p, kDureeNoire));
    }
    FillSigns(staff, s);
    Clef f = ClefOf(2);
    EXPECT_EQ(1, FixeClefMesure(score, staff, 4, &f, kTranspositionRelecture));
    EXPECT_EQ(1, (*score)->nbPortees);  // the scratch staff is gone
    EXPECT_EQ(60, Pitch(3, 0));
    // Sign 12 opens measure 3, before the change, and was not re-read; sign 16 below opens measure
    // 4 and was.
    EXPECT_EQ(Note(60, kDureeNoire).orthographe, (*(*staff)->signes)[12].orthographe);
    EXPECT_EQ(60 - 21, Pitch(4, 0));
    EXPECT_EQ(65 - 21, Pitch(11, 3));
    EXPECT_EQ(1, (*(*staff)->signes)[16].orthographe);
    const int8_t measure5[4] = {60 - 21, 64 - 21, kSigneSilence, 67 - 21};
    for (int k = 0; k < 4; k++) EXPECT_EQ(measure5[k], Pitch(5, k)) << k;
    Clef k;
    CvtMesureEnClef(staff, 9, &k);
    EXPECT_EQ(43, k.noteReference);
}

TEST_F(KeySettingTest, EndOfARegimeAndShownFlags)
{
    Tonalite g = Key(1);
    FixeTonaliteEtClefMesure(score, staff, 6, &g, nullptr, 0, 2, 0, -1);
    Tonalite c0 = Key(0);
    EXPECT_EQ(6, RechercheMesureEndChangeClefTonalite(score, staff, 2, nullptr, &c0));
    // With no later change the search ends at the measure count, 12.
    EXPECT_EQ(12, RechercheMesureEndChangeClefTonalite(score, staff, 6, nullptr, &g));
    Clef clef = ClefOf(1);
    // The entry at 6 changes the key alone, so it does not end the clef's regime.
    EXPECT_EQ(12, RechercheMesureEndChangeClefTonalite(score, staff, 2, &clef, nullptr));
    EXPECT_EQ(3, RechercheMesureEndChangeClefTonalite(score, staff, 3, nullptr, nullptr));
    // The last argument picks the bits and the one before gives their value: 2 with bit 1 set is
    // 3, then clearing bit 2 leaves 1.
    FixeVisibleMesure(score, staff, 6, 1, 1);
    EXPECT_EQ(3, CvtMesureEnVisible(staff, 6));
    FixeVisibleMesure(score, staff, 6, 0, 2);
    EXPECT_EQ(1, CvtMesureEnVisible(staff, 6));
    Tonalite t;
    CvtMesureEnTonalite(staff, 6, &t);
    EXPECT_EQ(1, CmpTonalite(&g, &t));
}

TEST_F(KeySettingTest, AllocationFailureLeavesTheTableAsItWas)
{
    Tonalite g = Key(1);
    // The key is built before the failure starts, and allocation works again before the lookups,
    // so the failure falls on the setting call alone.
    FailAllocationsAfter(0);
    FixeTonaliteEtClefMesure(score, staff, 4, &g, nullptr, 0, 2, 0, -1);
    StopAllocationFailure();
    EXPECT_EQ(1, Count());
    Tonalite t;
    CvtMesureEnTonalite(staff, 5, &t);
    Tonalite c0 = Key(0);
    EXPECT_EQ(1, CmpTonalite(&c0, &t));
}

}  // namespace
