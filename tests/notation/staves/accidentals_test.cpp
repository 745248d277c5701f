// Note spelling and displayed accidentals: single pitches against keys and states, then notes of
// a G-clef staff of two 4/4 measures read in place (earlier notes, bars, key changes, grace notes,
// merged staves), the pitch of a step and the position slot's flags.
#include "notation/layout/graphic_mode.h"
#include "notation/staves/accidentals.h"
#include "notation/staves/staff_types.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/effect_records.h"
#include "score/key_clef_table.h"
#include "score/conversions/zoom_partition.h"
#include "score/measure_table.h"
#include "tests/score/score_fixture.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int32_t q = kDureeNoire;

// A state made from a key, with single steps changed.
struct Etat {
    uint8_t s[kNbPasDiatoniques];
    explicit Etat(const Tonalite& t)
    {
        for (int k = 0; k < kNbPasDiatoniques; k++) s[k] = t.alterations[k % 7];
    }
};

Tonalite Key(short index)
{
    Tonalite t;
    CvtTonaliteStdEnTonalite(index, 1, &t);
    return t;
}

class SpellingTest : public ::testing::Test {
protected:
    void SetUp() override { GetDefautModeGraphique(&GModeGraphique); }
    void TearDown() override { GetDefautModeGraphique(&GModeGraphique); }
};

TEST_F(SpellingTest, PitchesAgainstRequestAndKey)
{
    struct Case {
        short key;  // standard index: 1 G major, 7 C sharp major, 9 B flat major
        int32_t pitch;
        uint8_t written;
        short step;
        uint8_t spelled;
        uint8_t shown;
    } cases[] = {
        {1, 66, kAltAucune, 38, kAltDiese, kAltAucune},          // F sharp in G major: the key's
        {1, 65, kAltAucune, 38, kAltBecarre, kAltBecarre},       // F in G major: a natural
        {0, 65, kAltDiese, 37, kAltDiese, kAltDiese},            // F asked as a sharp: E sharp
        {7, 65, kAltAucune, 37, kAltDiese, kAltAucune},          // F in C sharp major: E sharp
        {0, 61, kAltAucune, 35, kAltDiese, kAltDiese},           // the default spelling: C sharp
        {0, 63, kAltAucune, 37, kAltBemol, kAltBemol},           // ... E flat
        {0, 61, kAltBemol, 36, kAltBemol, kAltBemol},            // D flat asked
        {0, 62, kAltDoubleDiese, 35, kAltDoubleDiese, kAltDoubleDiese},  // C double sharp
        {0, 60, kAltDoubleDiese, 35, kAltBecarre, kAltAucune},   // B flat is no natural: the key spells
        {9, 70, kAltAucune, 41, kAltBemol, kAltAucune},          // B flat in B flat major
        {1, 66, kAltAucune | kAltToujoursAffichee, 38, kAltDiese, kAltDiese},  // shown anyway
        {0, 127, kAltAucune, 74, kAltBecarre, kAltAucune},       // G of the top octave
        {0, 0, kAltAucune, 0, kAltBecarre, kAltAucune},
    };
    for (const Case& c : cases) {
        const Tonalite t = Key(c.key);
        Etat e(t);
        uint8_t written = c.written, shown = 99;
        short step = -1;
        EXPECT_EQ(1, CalcLigneEtAlterationTheoriques(nullptr, e.s, &t, c.pitch, &written, &shown, &step));
        EXPECT_EQ(c.step, step) << c.pitch << " key " << c.key;
        EXPECT_EQ(c.spelled, written) << c.pitch << " key " << c.key;
        EXPECT_EQ(c.shown, shown) << c.pitch << " key " << c.key;
    }
}

// Pitches from files and grace-note offsets beyond the table never reach past its last step.
TEST_F(SpellingTest, StepsStayInsideTheTable)
{
    const Tonalite t = Key(14);
    Etat e(t);
    for (int32_t pitch : {-1, -128, 127, 128, 139, 200, 255, 1000}) {
        for (uint8_t written = 0; written < 8; written++) {
            uint8_t w = written, shown = 0;
            short step = -1;
            CalcLigneEtAlterationTheoriques(nullptr, e.s, &t, pitch, &w, &shown, &step);
            EXPECT_GE(step, 0) << pitch;
            EXPECT_LT(step, kNbPasDiatoniques) << pitch;
            if (pitch < 0) {
                EXPECT_EQ(kAltAucune, shown);
            }
        }
    }
}

TEST_F(SpellingTest, NaturalBeforeAChangeOfTwoSemitones)
{
    GModeGraphique.drapeaux[4] = 1;
    const Tonalite c = Key(0);
    struct Case {
        uint8_t state;  // at F
        uint8_t shown;
    } cases[] = {{kAltBemol, kAltDiese | kAltBecarreAvant},
                 {kAltDoubleBemol, kAltDiese | kAltBecarreAvant},
                 {kAltDoubleDiese, kAltDiese},
                 {kAltBecarre, kAltDiese}};
    for (const Case& k : cases) {
        Etat e(c);
        e.s[38] = k.state;
        uint8_t w = kAltAucune, shown = 0;
        short step = 0;
        CalcLigneEtAlterationTheoriques(nullptr, e.s, &c, 66, &w, &shown, &step);
        EXPECT_EQ(k.shown, shown) << int(k.state);
    }
    GModeGraphique.drapeaux[4] = 0;
    Etat e(c);
    e.s[38] = kAltBemol;
    uint8_t w = kAltAucune, shown = 0;
    short step = 0;
    CalcLigneEtAlterationTheoriques(nullptr, e.s, &c, 66, &w, &shown, &step);
    EXPECT_EQ(kAltDiese, shown);
}

class MeasureAccidentalsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        GetDefautModeGraphique(&GModeGraphique);
        score = NewPartition(nullptr);
        ASSERT_NE(nullptr, score);
        staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        InitPorteeSolfege(staff);
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, 3));
        (*score)->nbMesures = 3;
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltTemps);
    }
    void TearDown() override
    {
        GetDefautModeGraphique(&GModeGraphique);
        DisposePartition(score);
        ScoreTest::TearDown();
    }
    // Quarter notes; written accidentals default to "by the key".
    void Notes(PorteeHandle p, const std::vector<int8_t>& pitches, const std::vector<uint8_t>& written = {})
    {
        std::vector<Signe> s;
        for (size_t k = 0; k < pitches.size(); k++) {
            Signe n = Note(pitches[k], q);
            if (k < written.size()) n.orthographe = written[k];
            s.push_back(n);
        }
        FillSigns(p, s);
        ClrTurboCvtTempsEnIndexNote(p, 0);
    }
    std::vector<int> Shown(PorteeHandle p)
    {
        std::vector<int> r;
        for (int32_t k = 0; k < NbSignesTenus(p); k++) {
            Signe s = (*(*p)->signes)[k];
            short step = 0;
            uint8_t shown = 0;
            CalcPosAlterationFnNote(p, &s, &step, &shown, k, CvtIndexNoteEnTemps(p, k));
            r.push_back(shown);
        }
        return r;
    }
    void SetKey(short measure, short index)
    {
        Tonalite t = Key(index);
        ASSERT_GE(InsereEltTabTonalite(staff, measure, &t, nullptr, 2, 0, -1), 0);
    }
    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};

TEST_F(MeasureAccidentalsTest, AnAccidentalHoldsToTheBar)
{
    // F sharp, F sharp, F, A | F sharp.
    Notes(staff, {66, 66, 65, 69, 66});
    EXPECT_EQ((std::vector<int>{1, 2, 0, 2, 1}), Shown(staff));
    // Another octave shows its own sharp, unless the style makes an accidental hold for all.
    Notes(staff, {66, 78, 66, 69});
    EXPECT_EQ((std::vector<int>{1, 1, 2, 2}), Shown(staff));
    GModeGraphique.drapeaux[1] = 1;
    EXPECT_EQ((std::vector<int>{1, 2, 2, 2}), Shown(staff));
    GModeGraphique.drapeaux[1] = 0;
    // A note kept out of the state leaves the next one to show its sharp.
    Notes(staff, {66, 66}, {kAltAucune | kAltHorsEtat, kAltAucune});
    EXPECT_EQ((std::vector<int>{1, 1}), Shown(staff));
}

TEST_F(MeasureAccidentalsTest, KeyChangesResetTheState)
{
    SetKey(1, 1);  // G major from measure 1 on
    // F sharp, F (cancelled), A, A | F sharp (the key's), F (a natural), F, A | F sharp.
    Notes(staff, {66, 65, 69, 69, 66, 65, 65, 69, 66});
    EXPECT_EQ((std::vector<int>{1, 0, 2, 2, 2, 0, 2, 2, 2}), Shown(staff));
}

TEST_F(MeasureAccidentalsTest, GraceNotesBeforeANoteCount)
{
    Notes(staff, {66, 66});
    ParamEffet r;
    InitDefaultParamEffet(staff, &r);
    r.graceNotes[0] = {1, 0, 0, kAltDiese, 0, 255, 0};  // an F sharp before the first note
    Signe* s = &(*(*staff)->signes)[0];
    ASSERT_GE(AddParamEffetToNote(staff, s, &r), 0);
    EXPECT_EQ((std::vector<int>{2, 2}), Shown(staff));
    // Placed after the note, it counts for the notes that follow only.
    ParamEffet* p = GetParamEffetIndexNote(staff, 0);
    ASSERT_NE(nullptr, p);
    p->graceNotes[0].sorte = 1;
    p->graceNotes[0].decalage = -1;  // F natural after the first note
    p->graceNotes[0].alteration = kAltBecarre;
    EXPECT_EQ((std::vector<int>{1, 1}), Shown(staff));
    // A grace note far above the top step is held to the table.
    p->graceNotes[0].sorte = 0;
    p->graceNotes[0].decalage = 127;
    const int16_t effet = s->indexParamEffet;  // the signs are made anew below
    Notes(staff, {127});
    (*(*staff)->signes)[0].indexParamEffet = effet;
    EXPECT_EQ((std::vector<int>{2}), Shown(staff));
}

TEST_F(MeasureAccidentalsTest, MergedStavesShareTheirAccidentals)
{
    PorteeHandle other = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, other);
    InitPorteeSolfege(other);
    Notes(staff, {66, 69, 69, 69});
    Notes(other, {62, 66, 66, 62});
    EXPECT_EQ((std::vector<int>{2, 1, 2, 2}), Shown(other));
    (*staff)->fusionneAvecSuivante = 1;
    EXPECT_EQ((std::vector<int>{2, 2, 2, 2}), Shown(other));
    Notes(staff, {69, 65, 69, 69});  // the other staff's F natural on beat 2 cancels its sharp
    Notes(other, {66, 62, 66, 62});
    EXPECT_EQ((std::vector<int>{1, 2, 1, 2}), Shown(other));
}

TEST_F(MeasureAccidentalsTest, PitchOfAStep)
{
    struct Case {
        short step;
        int32_t time;
        short accidental;
        int8_t pitch;
        uint8_t code;
    } cases[] = {
        {35, -1, kAltDiese, 61, kAltDiese},
        {36, -1, kAltDoubleBemol, 60, kAltDoubleBemol},
        {38, -1, kAltAucune, 66, kAltDiese},   // F in G major, from the key given
        {75, -1, kAltBecarre, 127, kAltAucune},  // A of the top octave is past 127
        {0, -1, kAltBemol, 0, kAltAucune},
    };
    for (const Case& c : cases) {
        Tonalite t = Key(1);
        Signe out = Note(60, q);
        CalcNoteFnPosAlteration(staff, c.step, c.time, c.accidental, &t, &out);
        EXPECT_EQ(c.pitch, out.hauteur) << c.step;
        EXPECT_EQ(c.code, out.orthographe & 7) << c.step;
    }
    // From the measure's state: after an F sharp, F is F sharp; in the next bar, F natural again.
    Notes(staff, {66, 69, 69, 69, 69});
    Signe out = Note(60, q);
    CalcNoteFnPosAlteration(staff, 38, 2 * q, kAltAucune, nullptr, &out);
    EXPECT_EQ(66, out.hauteur);
    CalcNoteFnPosAlteration(staff, 38, 4 * q, kAltAucune, nullptr, &out);
    EXPECT_EQ(65, out.hauteur);
}

TEST_F(MeasureAccidentalsTest, PositionSlotFlags)
{
    (*staff)->ruban.interligneRuban = 8.0f;
    (*staff)->ruban.decalageHaut = 100;
    Notes(staff, {64, 65, 71, 69, 61, 71});
    (*(*staff)->signes)[5].miseEnPage1[3] = 2;  // stem up asked
    struct Case {
        int32_t index;
        short y;
        uint8_t flags;
    } cases[] = {{0, 100, kAltAucune}, {1, 96, kAltAucune}, {2, 84, kAltAucune | 0x80},
                 {3, 88, kAltAucune}, {4, 108, kAltDiese}, {5, 84, kAltAucune}};
    for (const Case& c : cases) {
        Signe s = (*(*staff)->signes)[c.index];
        uint8_t flags = 0;
        EXPECT_EQ(c.y, VectNoteToRubanCleSol(staff, CvtIndexNoteEnTemps(staff, c.index), c.index, &s, &flags))
            << c.index;
        EXPECT_EQ(c.flags, flags) << c.index;
    }
    // A rest sits on the middle line, moved by its offset in points.
    Signe rest = Note(kSigneSilence, q);
    rest.miseEnPage1[4] = 3;
    uint8_t flags = 0;
    EXPECT_EQ(100 - 16 - ZoomRuban(score, 3), VectNoteToRubanCleSol(staff, 0, 0, &rest, &flags));
    EXPECT_EQ(kAltAucune, flags);
}

// The states an open walk carries from sign to sign give what building each sign's state from its
// measure's start gives, in the order the note drawing asks (every sign, pass after pass, then in
// any order), over random scores edited between walks: notes added and removed, pitches and
// accidentals changed, chords with a member sounding on past the next notes, grace notes before
// and after, key changes.
TEST_F(MeasureAccidentalsTest, AWalkCarriesTheStateAsFreshlyBuilt)
{
    std::mt19937 random(20);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const uint8_t writtenChoices[] = {kAltAucune, kAltAucune, kAltAucune, kAltDiese, kAltBemol, kAltBecarre,
                                      kAltDoubleDiese, kAltAucune | kAltToujoursAffichee, kAltAucune | kAltHorsEtat};
    // Each measure's signs: runs of eighths and quarters, some of them chords.
    std::vector<std::vector<Signe>> measures(3);
    auto randomNote = [&](int32_t duree, bool accord) {
        Signe n = Note(int8_t(62 + pick(6)), duree, accord);  // few steps: notes meet on them
        n.orthographe = writtenChoices[pick(int(sizeof writtenChoices))];
        return n;
    };
    auto refill = [&](std::vector<Signe>& m) {
        m.clear();
        int32_t left = 4 * q;
        while (left > 0) {
            const int32_t d = left >= q && pick(2) == 0 ? q : q / 2;
            const int members = pick(3) == 0 ? 1 + pick(2) : 0;
            for (int k = 0; k < members; k++) {
                // A chord member may last longer than the chord: it still sounds at later notes.
                m.push_back(randomNote(pick(2) == 0 ? d : 2 * q, true));
            }
            m.push_back(randomNote(d, false));
            left -= d;
        }
    };
    for (auto& m : measures) refill(m);
    auto apply = [&] {
        std::vector<Signe> all;
        for (const auto& m : measures) all.insert(all.end(), m.begin(), m.end());
        FillSigns(staff, all);
        ClrTurboCvtTempsEnIndexNote(staff, 0);
        // Grace notes on some notes, before or after them.
        for (int32_t k = 0; k < NbSignesTenus(staff); k++) {
            if (pick(3) != 0) continue;
            ParamEffet r;
            InitDefaultParamEffet(staff, &r);
            const int n = 1 + pick(2);
            for (int g = 0; g < n; g++)
                r.graceNotes[g] = {1, uint8_t(pick(2)), int8_t(pick(7) - 3), writtenChoices[pick(6)], 0, 255, 0};
            ASSERT_GE(AddParamEffetToNote(staff, &(*(*staff)->signes)[k], &r), 0);
        }
    };
    // A sign as the drawing asks about it: its step and accidental with the measure's state (and
    // the state left for its grace notes), then its step alone, as the stem length asks.
    auto one = [&](int32_t k) {
        Signe s = (*(*staff)->signes)[k];
        short step = 0;
        uint8_t shown = 0;
        const int32_t t = CvtIndexNoteEnTemps(staff, k);
        CalcPosAlterationFnNote(staff, &s, &step, &shown, k, t);
        std::vector<int> r = {int(shown) << 8 | step};
        r.insert(r.end(), AlterationCourante, AlterationCourante + kNbPasDiatoniques);
        const uint8_t before = SetPriseEnCompteAlterations(0);
        CalcPosAlterationFnNote(staff, &s, &step, &shown, k, t);
        SetPriseEnCompteAlterations(before);
        r.push_back(int(shown) << 8 | step);
        // Grace notes drawn after it go on from the state: nothing of it may be kept.
        std::fill(AlterationCourante, AlterationCourante + kNbPasDiatoniques, uint8_t(pick(4)));
        return r;
    };
    // A sign's step alone, asked in any order.
    auto stepOnly = [&](int32_t k) {
        Signe s = (*(*staff)->signes)[k];
        short step = 0;
        uint8_t shown = 0;
        const uint8_t before = SetPriseEnCompteAlterations(0);
        CalcPosAlterationFnNote(staff, &s, &step, &shown, k, CvtIndexNoteEnTemps(staff, k));
        SetPriseEnCompteAlterations(before);
        return step;
    };
    for (int round = 0; round < 100; round++) {
        std::vector<Signe>& m = measures[size_t(pick(3))];
        switch (pick(4)) {
        case 0: refill(m); break;  // notes added and removed
        case 1:
            for (Signe& n : m) {
                if (pick(3) != 0) continue;
                n.hauteur = int8_t(62 + pick(6));
                n.orthographe = writtenChoices[pick(int(sizeof writtenChoices))];
            }
            break;
        case 2: SetKey(short(pick(3)), short(pick(15))); break;
        default: GModeGraphique.drapeaux[1] = uint8_t(pick(2)); break;
        }
        apply();
        const int32_t nb = NbSignesTenus(staff);
        std::vector<std::vector<int>> fresh;
        for (int32_t k = 0; k < nb; k++) fresh.push_back(one(k));
        OuvreParcoursAlterations();
        for (int pass = 0; pass < 4; pass++)
            for (int32_t k = 0; k < nb; k++) ASSERT_EQ(fresh[size_t(k)], one(k)) << "round " << round << " sign " << k;
        for (int n = 0; n < nb; n++) {
            const int32_t k = pick(nb);
            ASSERT_EQ(fresh[size_t(k)], one(k)) << "round " << round << " sign " << k << " out of order";
        }
        for (int n = 0; n < nb; n++) {
            const int32_t k = pick(nb);
            ASSERT_EQ(fresh[size_t(k)].back() & 0xFF, stepOnly(k)) << "round " << round << " sign " << k << " step";
        }
        FermeParcoursAlterations();
    }
    GModeGraphique.drapeaux[1] = 0;
}

// While a walk is open each measure's clef, key and staff grouping are looked up once: the
// positions and flags the note slots give, and the clef's reference note at any time, are what
// fresh lookups give, over random clef and key changes, staves merged and parted, notes
// rewritten. Between the calls the state is scribbled on as grace notes do, the other staff is
// asked about, and a nested walk (a rhythm drawn inside a text, grace notes) comes and goes.
TEST_F(MeasureAccidentalsTest, AWalkLooksUpClefsAndKeysAsFreshly)
{
    ASSERT_EQ(1, AddEltTabEltMesureRuban(score, 3));
    (*score)->nbMesures = 6;
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);
    PorteeHandle other = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, other);
    InitPorteeSolfege(other);
    PorteeHandle staves[] = {staff, other};
    for (PorteeHandle p : staves) {
        (*p)->ruban.interligneRuban = 8.0f;
        (*p)->ruban.decalageHaut = 100;
    }
    std::mt19937 random(2020);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    auto refill = [&](PorteeHandle p) {
        std::vector<Signe> all;
        for (int m = 0; m < 6; m++) {
            int32_t left = 4 * q;
            while (left > 0) {
                const int32_t d = left >= q && pick(2) == 0 ? q : q / 2;
                if (pick(4) == 0) all.push_back(Note(int8_t(50 + pick(30)), d, true));
                Signe n = Note(pick(8) == 0 ? int8_t(kSigneSilence) : int8_t(50 + pick(30)), d);
                n.orthographe = uint8_t(pick(3) == 0 ? kAltDiese : kAltAucune);
                all.push_back(n);
                left -= d;
            }
        }
        FillSigns(p, all);
        ClrTurboCvtTempsEnIndexNote(p, 0);
    };
    auto edit = [&](PorteeHandle p) {
        Clef c;
        CvtTypeClefEnClefStandard(short(1 + pick(3)), &c);
        c.decalageOctave = int8_t(pick(3) - 1);
        c.noteReference = uint8_t(CvtClefEnNoteDeBase(&c));
        Tonalite t = Key(short(pick(15)));
        ASSERT_GE(InsereEltTabTonalite(p, short(pick(6)), pick(3) == 0 ? nullptr : &t, pick(3) == 0 ? nullptr : &c, 7,
                                       0, -1),
                  0);
        int32_t nb = 0;
        GetEntreesTabTonalite(p, &nb);
        if (nb > 2 && pick(3) == 0) SupprimeEltTabTonalite(p, short(1 + pick(nb - 1)));
    };
    // Times on and around each bar, inside measures, before the score and past its end.
    std::vector<int32_t> times = {-q, -1, 0, 30 * q};
    for (int32_t m = 0; m <= 6; m++)
        for (int32_t d : {-2, -1, 0, 1, q / 2 + 3}) times.push_back(CvtMesureEnTemps(score, m) + d);
    // What the slots and the clef lookup say about sign k (or the time of entry k of `times`).
    auto slots = [&](PorteeHandle p, int32_t k) {
        Signe s = (*(*p)->signes)[k];
        const int32_t t = CvtIndexNoteEnTemps(p, k);
        uint8_t f1 = 0, f2 = 0;
        const int y1 = VectNoteToEcrCleSol(p, t, k, &s, &f1);
        const int y2 = VectNoteToRubanCleSol(p, t, k, &s, &f2);
        return std::vector<int>{y1, f1, y2, f2};
    };
    int lastP = 0;
    int32_t lastK = 0;
    for (int round = 0; round < 60; round++) {
        switch (pick(4)) {
        case 0: refill(staves[pick(2)]); break;
        case 1: (*staff)->fusionneAvecSuivante = uint8_t(pick(2)); break;
        default: edit(staves[pick(2)]); break;
        }
        if (round == 0) refill(other), refill(staff);
        std::vector<std::vector<int>> fresh[2];
        std::vector<short> freshBase[2];
        for (int p = 0; p < 2; p++) {
            for (int32_t k = 0; k < NbSignesTenus(staves[p]); k++) fresh[p].push_back(slots(staves[p], k));
            for (int32_t t : times) freshBase[p].push_back(CvtTempsEnNoteDeBase(staves[p], t));
        }
        OuvreParcoursAlterations();
        // First what the last walk asked last: the edit may have changed just that measure.
        if (lastK < NbSignesTenus(staves[lastP])) {
            ASSERT_EQ(fresh[lastP][size_t(lastK)], slots(staves[lastP], lastK)) << "round " << round << " first";
        }
        for (int pass = 0; pass < 3; pass++)
            for (int32_t k = 0; k < NbSignesTenus(staff); k++) {
                ASSERT_EQ(fresh[0][size_t(k)], slots(staff, k)) << "round " << round << " sign " << k;
                switch (pick(6)) {
                case 0: std::fill(AlterationCourante, AlterationCourante + kNbPasDiatoniques, uint8_t(pick(4))); break;
                case 1: {
                    const int32_t j = pick(NbSignesTenus(other));
                    ASSERT_EQ(fresh[1][size_t(j)], slots(other, j)) << "round " << round << " other " << j;
                    break;
                }
                case 2: {
                    OuvreParcoursAlterations();
                    const int32_t j = pick(NbSignesTenus(other));
                    ASSERT_EQ(fresh[1][size_t(j)], slots(other, j)) << "round " << round << " nested " << j;
                    FermeParcoursAlterations();
                    break;
                }
                default: break;
                }
            }
        for (int n = 0; n < 40; n++) {
            const int p = pick(2);
            const size_t e = size_t(pick(int(times.size())));
            ASSERT_EQ(freshBase[p][e], NoteDeBaseParcours(staves[p], times[e]))
                << "round " << round << " staff " << p << " time " << times[e];
            const int32_t k = pick(NbSignesTenus(staves[p]));
            ASSERT_EQ(fresh[p][size_t(k)], slots(staves[p], k)) << "round " << round << " staff " << p << " sign " << k;
            lastP = p;
            lastK = k;
        }
        FermeParcoursAlterations();
    }
}

}  // namespace
