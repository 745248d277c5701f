// Transposition: keys moved by semitones and by intervals, the most probable key of real
// melodies, the transposition of selected notes by every interval with pitches held in 0..127,
// the quick transposition of a whole score, and the concert-key mode.
#include "score/editing/key_clef_setting.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/editing/staff_management.h"
#include "score/editing/target_labels.h"
#include "score/editing/transposition.h"
#include "tests/score/score_fixture.h"

#include <cstring>
#include <string>

namespace {

Tonalite Key(short index, short mode = 1)
{
    Tonalite t;
    CvtTonaliteStdEnTonalite(index, mode, &t);
    return t;
}

TEST(KeyBySemitones, NearestOnTheLineOfFifthsFlatsFirst)
{
    struct Case {
        short from, mode, n, to;
    } cases[] = {
        {0, 1, 1, 12},   // C major up one: D flat major
        {0, 1, -1, 5},   // C major down one: B major
        {1, 1, 1, 11},   // G major up one: A flat major
        {0, 1, 2, 2},    // D major
        {0, 1, 6, 13},   // G flat major before F sharp major
        {0, 0, 3, 10},   // A minor up three: C minor
        {3, 1, -3, 6},   // A major down three: F sharp major, three steps away (G flat is further)
    };
    for (const Case& c : cases) {
        Tonalite a = Key(c.from, c.mode), r;
        CvtTonaliteDemiTonEnNouvelleTonalite(&a, c.n, &r);
        Tonalite attendu = Key(c.to, c.mode);
        EXPECT_EQ(1, CmpTonalite(&attendu, &r)) << c.from << " by " << c.n << " gave " << CvtTonaliteEnTonaliteStd(&r);
    }
}

// Every key moved by every interval lands on the tonic n semitones away, in its own mode.
TEST(KeyBySemitones, EveryKeyEveryInterval)
{
    for (short mode = 0; mode <= 1; mode++)
        for (short i = 0; i < 15; i++)
            for (short n = -12; n <= 12; n++) {
                Tonalite a = Key(i, mode), r;
                CvtTonaliteDemiTonEnNouvelleTonalite(&a, n, &r);
                EXPECT_EQ((CvtTonaliteEnFondamentale(&a) + n + 24) % 12, CvtTonaliteEnFondamentale(&r)) << i << " " << n;
                EXPECT_EQ(mode, r.mode);
                EXPECT_GE(CvtTonaliteEnTonaliteStd(&r), 0);
            }
    // A signature that is no standard key is placed by its tonic.
    Tonalite odd = Key(0);
    odd.alterations[0] = 1;  // C sharp alone, tonic still C
    Tonalite r;
    CvtTonaliteDemiTonEnNouvelleTonalite(&odd, 7, &r);
    Tonalite g = Key(1);
    EXPECT_EQ(1, CmpTonalite(&g, &r));
}

TEST(KeyByInterval, MovesAKeyByTheIntervalFromAToB)
{
    Tonalite c = Key(0), d = Key(2), f = Key(8), g = Key(1), am = Key(0, 0), em = Key(1, 0), ab = Key(11);
    Tonalite r;
    CalculeTonaliteParDelta(&c, &d, &c, &r);
    EXPECT_EQ(1, CmpTonalite(&d, &r));
    CalculeTonaliteParDelta(&c, &c, &f, &r);
    EXPECT_EQ(1, CmpTonalite(&f, &r));
    CalculeTonaliteParDelta(&c, &d, &f, &r);
    EXPECT_EQ(1, CmpTonalite(&g, &r));
    CalculeTonaliteParDelta(&c, &am, &g, &r);  // major to minor: G major becomes E minor
    EXPECT_EQ(1, CmpTonalite(&em, &r));
    Tonalite eb = Key(10);
    CalculeTonaliteParDelta(&eb, &ab, &f, &r);  // up a fourth, spelled with flats: B flat
    Tonalite bb = Key(9);
    EXPECT_EQ(1, CmpTonalite(&bb, &r));
}

class TranspositionTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        gTransp = {0, 0, 0, 0};
        gNames.assign(4, "Clarinet");
        gCount = 2;
        gScoreUpcalls.getTranspositionInstrument = [](PartitionHandle, short i, short* t) -> short {
            if (i < 0 || i >= gCount) return 0;
            *t = gTransp[size_t(i)];
            return 1;
        };
        gScoreUpcalls.setTranspositionInstrument = [](PartitionHandle, short i, short t) { gTransp[size_t(i)] = t; };
        gScoreUpcalls.dupliqueInstrument = [](PartitionHandle, short i) -> short {
            if (gCount >= 4) return -1;
            gTransp[size_t(gCount)] = gTransp[size_t(i)];
            gNames[size_t(gCount)] = gNames[size_t(i)];
            return gCount++;
        };
        gScoreUpcalls.getNomInstrument = [](PartitionHandle, short i) -> const char* { return gNames[size_t(i)].c_str(); };
        gScoreUpcalls.setNomInstrument = [](PartitionHandle, short i, const char* n) { gNames[size_t(i)] = n; };
        document_ = {};
        score = NewPartition(&document_);
        ASSERT_NE(nullptr, score);
        (*score)->nbInstruments = 4;
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, 4));
        (*score)->nbMesures = 4;
    }
    void TearDown() override
    {
        SupprimePartition(&document_, score);
        ScoreTest::TearDown();
    }

    PorteeHandle Staff(const std::vector<int8_t>& pitches, short instrument = 0, short key = 0, short mode = 1)
    {
        PorteeHandle s = NewPortee(score, kPorteeSolfege);
        EXPECT_NE(nullptr, s);
        std::vector<Signe> signes;
        for (int8_t p : pitches) signes.push_back(Note(p, kDureeNoire));
        FillSigns(s, signes);
        (*s)->instrument = instrument;
        Tonalite t = Key(key, mode);
        FixeTonaliteEtClefMesure(score, s, 0, &t, nullptr, 0, 7, 0, -1);
        return s;
    }
    std::vector<int> Pitches(PorteeHandle s)
    {
        std::vector<int> r;
        for (int32_t i = 0; i < (*s)->nbSignes; i++) r.push_back((*(*s)->signes)[i].hauteur);
        return r;
    }
    void SelectAll()
    {
        (*score)->premierePortee = 0;
        (*score)->dernierePortee = (*score)->nbPortees - 1;
    }

    static inline std::vector<short> gTransp;
    static inline std::vector<std::string> gNames;
    static inline short gCount = 0;
    DialogPartition document_;
    PartitionHandle score = nullptr;
};

TEST_F(TranspositionTest, MostProbableKeyVotesAtSoundingPitch)
{
    gTransp[1] = -2;
    Staff({65, 67, 69}, 0, 8);   // concert pitch, F major
    Staff({67, 69, 71}, 1, 1);   // B-flat instruments written in G major
    Staff({67, 69, 71}, 1, 1);
    Tonalite r;
    EXPECT_EQ(6, CvtMesureEnTonaliteProbable(score, 0, &r));
    Tonalite f = Key(8);
    EXPECT_EQ(1, CmpTonalite(&f, &r));
    // A hidden staff does not vote; two concert-pitch staves in D outweigh it.
    Staff({62}, 0, 2);
    PorteeHandle d2 = Staff({62}, 0, 2);
    (*(*score)->portees[0])->visible = 0;
    EXPECT_EQ(8, CvtMesureEnTonaliteProbable(score, 0, &r));
    Tonalite d = Key(2);
    EXPECT_EQ(1, CmpTonalite(&d, &r));
    (*d2)->instrument = 9;  // a slot not in use
    EXPECT_EQ(4, CvtMesureEnTonaliteProbable(score, 0, &r));
}

// Melodies each written in the key they are in: every staff votes for it and the score's key is found.
TEST_F(TranspositionTest, MostProbableKeyOfRealMelodies)
{
    struct Melody {
        const char* name;
        short key, mode;
        std::vector<int8_t> notes;
    } melodies[] = {
        {"Ode to Joy in D", 2, 1, {66, 66, 67, 69, 69, 67, 66, 64, 62, 62, 64, 66, 66, 64, 64}},
        {"Greensleeves in A minor", 0, 0, {69, 72, 74, 76, 77, 76, 74, 71, 67, 69, 71, 72, 69}},
        {"Frere Jacques in F", 8, 1, {65, 67, 69, 65, 65, 67, 69, 65, 69, 70, 72}},
    };
    for (const Melody& m : melodies) {
        SCOPED_TRACE(m.name);
        while ((*score)->nbPortees > 0) DisposePorteeIndex(score, 0, 0);
        Staff(m.notes, 0, m.key, m.mode);
        Staff({m.notes[0]}, 0, m.key, m.mode);  // the bass, in the same key
        Tonalite r;
        EXPECT_EQ(8, CvtMesureEnTonaliteProbable(score, 0, &r));
        Tonalite attendu = Key(m.key, m.mode);
        EXPECT_EQ(1, CmpTonalite(&attendu, &r));
    }
    // Without a voting staff: C major.
    while ((*score)->nbPortees > 0) DisposePorteeIndex(score, 0, 0);
    Tonalite r;
    EXPECT_EQ(0, CvtMesureEnTonaliteProbable(score, 0, &r));
    Tonalite c = Key(0);
    EXPECT_EQ(1, CmpTonalite(&c, &r));
}

TEST_F(TranspositionTest, EveryIntervalKeepsNotesInsideTheRangeAndRestsAsRests)
{
    PorteeHandle s = Staff({0, 1, 60, 126, 127, kSigneSilence, kSigneBlanc});
    for (short n = -12; n <= 12; n++) {
        SCOPED_TRACE(n);
        FillSigns(s, {Note(0, kDureeNoire), Note(1, kDureeNoire), Note(60, kDureeNoire), Note(126, kDureeNoire),
                      Note(127, kDureeNoire), Note(kSigneSilence, kDureeNoire), Note(kSigneBlanc, kDureeNoire)});
        SelectAll();
        EXPECT_EQ(1, SolfegeDecaleTon(score, n, 0));
        std::vector<int> attendu;
        for (int p : {0, 1, 60, 126, 127}) attendu.push_back(std::clamp(p + n, 0, 127));
        attendu.push_back(kSigneSilence);
        attendu.push_back(kSigneBlanc);
        EXPECT_EQ(attendu, Pitches(s));
    }
}

TEST_F(TranspositionTest, DrumStavesMoveOnlyWhenAsked)
{
    PorteeHandle drums = NewPortee(score, kPorteeBatterieStd);
    FillSigns(drums, {Note(38, kDureeNoire)});
    PorteeHandle lyrics = NewPortee(score, kPorteeParole);
    FillSigns(lyrics, {Note(60, kDureeNoire)});
    SelectAll();
    SolfegeDecaleTon(score, 3, 0);
    EXPECT_EQ(std::vector<int>{38}, Pitches(drums));
    EXPECT_EQ(std::vector<int>{60}, Pitches(lyrics));
    SolfegeDecaleTon(score, 3, 1);
    EXPECT_EQ(std::vector<int>{41}, Pitches(drums));
}

TEST_F(TranspositionTest, QuickTranspositionMovesKeysAndNotes)
{
    struct Case {
        short n;
        short key;   // the key that results from C major
        int delta;   // how far the notes move
    } cases[] = {{12, 0, 12}, {-12, 0, -12}, {2, 2, 2}, {-3, 3, -3}, {14, 2, 14}, {-14, 9, -14}, {0, 0, 0}, {7, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        while ((*score)->nbPortees > 0) DisposePorteeIndex(score, 0, 0);
        PorteeHandle s = Staff({60, 64, 67, 72});
        // A second regime in G major from measure 2: it moves by the same interval.
        FillSigns(s, {Note(60, kDureeRonde), Note(64, kDureeRonde), Note(67, kDureeRonde), Note(71, kDureeRonde)});
        Tonalite g = Key(1);
        FixeTonaliteEtClefMesure(score, s, 2, &g, nullptr, 0, 2, 0, -1);
        DoTransposeRapide(&document_, c.n);
        EXPECT_EQ((std::vector<int>{60 + c.delta, 64 + c.delta, 67 + c.delta, 71 + c.delta}), Pitches(s));
        Tonalite t, attendu = Key(c.key), g2;
        CvtMesureEnTonalite(s, 0, &t);
        EXPECT_EQ(1, CmpTonalite(&attendu, &t)) << CvtTonaliteEnTonaliteStd(&t);
        Tonalite c0 = Key(0);
        CalculeTonaliteParDelta(&c0, &attendu, &g, &g2);
        CvtMesureEnTonalite(s, 3, &t);
        EXPECT_EQ(CvtTonaliteEnFondamentale(&g2), CvtTonaliteEnFondamentale(&t));
    }
}

TEST_F(TranspositionTest, ConcertKeyWritesTransposingStavesAtSoundingPitch)
{
    gTransp = {-2, 9, -12, 0};
    gCount = 3;
    PorteeHandle bb = Staff({62, 64}, 0, 2);   // B-flat instrument written in D major
    PorteeHandle eb = Staff({60}, 1, 0);       // E-flat instrument
    PorteeHandle oct = Staff({60}, 2, 0);      // an octave instrument
    EXPECT_EQ(1, SetModeConcertKey(score, 1));
    EXPECT_EQ((std::vector<int>{60, 62}), Pitches(bb));
    EXPECT_EQ(0, gTransp[0]);
    EXPECT_EQ(-2, (*bb)->fichier.decalageConcert);
    Tonalite t, c = Key(0);
    CvtMesureEnTonalite(bb, 0, &t);
    EXPECT_EQ(1, CmpTonalite(&c, &t));
    EXPECT_EQ(std::vector<int>{57}, Pitches(eb));  // r 9 is above 6: q 12, r -3
    EXPECT_EQ(12, gTransp[1]);
    EXPECT_EQ(-3, (*eb)->fichier.decalageConcert);
    EXPECT_EQ(std::vector<int>{60}, Pitches(oct));
    EXPECT_EQ(0, (*oct)->fichier.decalageConcert);
    EXPECT_EQ(0, SetModeConcertKey(score, 1));  // already on

    EXPECT_EQ(1, SetModeConcertKey(score, 0));
    EXPECT_EQ((std::vector<int>{62, 64}), Pitches(bb));
    EXPECT_EQ(-2, gTransp[0]);
    EXPECT_EQ(std::vector<int>{60}, Pitches(eb));
    EXPECT_EQ(9, gTransp[1]);
    CvtMesureEnTonalite(bb, 0, &t);
    Tonalite d = Key(2);
    EXPECT_EQ(1, CmpTonalite(&d, &t));
    EXPECT_EQ(0, (*bb)->fichier.decalageConcert);
}

TEST_F(TranspositionTest, ConcertKeyGivesASharedInstrumentItsOwnCopy)
{
    gTransp = {-2, 0, 0, 0};
    gCount = 1;
    PorteeHandle a = Staff({62}, 0);
    PorteeHandle b = Staff({64}, 0);
    EXPECT_EQ(1, SetModeConcertKey(score, 1));
    EXPECT_EQ(1, (*a)->instrument);
    EXPECT_EQ("Clarinet [Transp]", gNames[1]);
    EXPECT_EQ(0, gTransp[1]);
    EXPECT_EQ(std::vector<int>{60}, Pitches(a));
    EXPECT_EQ(std::vector<int>{62}, Pitches(b));
    EXPECT_EQ(0, gTransp[0]);
}

}  // namespace
