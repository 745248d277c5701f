// Effect records of notes and their marks: the table with its free slots and its 16-bit limits,
// copies that own their mark lists, marks and the summary flags, and every index checked.
#include "score/effect_records.h"
#include "score/key_clef_table.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "tests/score/score_fixture.h"

#include <cstring>
#include <vector>

namespace {

// Runs the effect-record functions against a real staff of eight signs, built for each test and
// disposed after it. A sign names its record by a 16-bit index into one table held by the staff,
// and a record owns a separate list of marks, so the tests act through one level and check the
// others: adding a mark should create the record, link the sign and refresh the flags. The helpers
// follow the handles afresh at each call, because a pointer into the table may go stale once the
// table grows.
class EffectRecordsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        staff = AllouePortee();
        ASSERT_NE(nullptr, staff);
        ASSERT_EQ(1, InitPortee(nullptr, staff, kPorteeSolfege, 1));
        FillEven(staff, 8, kDureeNoire);
    }
    void TearDown() override
    {
        DisposePortee(staff);
        ScoreTest::TearDown();
    }

    // The reference points into the block as it lies now, so take it again after a call that may
    // resize that block. The index is not checked here; the tests pass 0 to 7.
    Signe& S(int32_t i) { return (*(*staff)->signes)[i]; }
    ParamEffet& R(int32_t k) { return reinterpret_cast<ParamEffet*>(*(*staff)->paramEffets)[k]; }
    // Slots the handle has room for, as against nbParamEffets, the slots counted so far. After two
    // records the count is 2 while this gives 33.
    int32_t Capacity() { return int32_t(GetTailleHandle((*staff)->paramEffets) / sizeof(ParamEffet)); }
    // Goes through the checked lookup, so it gives null when the sign names no record in use,
    // where R(k) would read the slot regardless.
    ParamEffet* Of(int32_t i) { return GetParamEffetIndexNote(staff, i); }

    // Replaces the table by `n` records in use, made directly as a reader of a large staff would.
    void FullTable(int32_t n)
    {
        // The old table goes first, since the handle is overwritten below and its blocks could not
        // be reached again.
        DisposeParamEffetsPortee(staff);
        Handle h = NewHandleMem(uint32_t(n) * sizeof(ParamEffet), FourCC('t', 'e', 's', 't'));
        ASSERT_NE(nullptr, h);
        // Default records have libre at 0 and no mark list, so every slot counts as used and none
        // owns memory of its own.
        for (int32_t k = 0; k < n; k++) InitDefaultParamEffet(nullptr, reinterpret_cast<ParamEffet*>(*h) + k);
        (*staff)->paramEffets = h;
        (*staff)->nbParamEffets = int16_t(n);
    }

    PorteeHandle staff = nullptr;
};

// Zero filling leaves both texts empty and the picture id at 0. Marks count as played unless told
// otherwise, because an unplayed one sets no summary flag.
Mark MarkOf(uint8_t code, uint8_t joue = 1)
{
    Mark m;
    std::memset(&m, 0, sizeof m);
    m.code = code;
    m.joue = joue;
    return m;
}

// A missing record gives {-1}, which no real list yields, so a comparison fails with a readable
// message instead of reading through null. A record without a list gives an empty vector, as
// GetNbMarks(nullptr) is 0.
std::vector<int> Codes(const ParamEffet* r)
{
    std::vector<int> v;
    if (r == nullptr) return {-1};
    const Mark* m = r->marks != nullptr ? reinterpret_cast<const Mark*>(*r->marks) : nullptr;
    for (int j = 0; j < GetNbMarks(r->marks); j++) v.push_back(m[j].code);
    return v;
}

TEST_F(EffectRecordsTest, ANewRecordHasTheDefaults)
{
    ASSERT_EQ(0, NewParamEffet(staff));
    const ParamEffet& r = R(0);
    EXPECT_EQ(0, r.libre);
    EXPECT_EQ(-1, r.reference);
    EXPECT_EQ(1, r.longueurTrille);
    for (int16_t v : r.intervallesGruppetto) EXPECT_EQ(127, v);
    EXPECT_EQ(100, r.valeur100);
    EXPECT_EQ(32, r.valeur32);
    EXPECT_EQ(' ', r.octets[0]);
    EXPECT_EQ(0, r.octets[1]);
    EXPECT_EQ(1, r.octets[2]);
    EXPECT_EQ(1, r.octets[3]);
    for (const GraceNote& g : r.graceNotes) {
        EXPECT_EQ(0, g.utilisee);
        EXPECT_EQ(2, g.alteration);
    }
    EXPECT_EQ(0, r.arpegeDelai);
    EXPECT_EQ(20, r.arpegePas);
    EXPECT_EQ(4, r.arpegeRangees);
    EXPECT_EQ(nullptr, r.marks);
    EXPECT_EQ(0, r.liaison.idSource);
    EXPECT_EQ(-1, r.liaison.porteeDest);
    EXPECT_EQ(-1, r.liaison.porteeSource);
    EXPECT_EQ(-1, r.accroche.porteeDest);
    EXPECT_EQ(0, r.accroche.porteeSource);
    EXPECT_EQ(50, r.accroche.pourcentMilieu);
    EXPECT_EQ(1, r.accroche.nbBarresGauche);
    EXPECT_EQ(1, r.accroche.nbBarresDroite);
    EXPECT_EQ(0, r.garde);

    // A record of the table always takes 12 and 6 for the hook; a loose one takes the staff's.
    (*staff)->affichage.tailles[1] = 16;
    (*staff)->affichage.tailles[2] = 9;
    // This second record makes the table grow, which may move it, so the reference r from above is
    // not used beyond this point.
    ASSERT_EQ(1, NewParamEffet(staff));
    EXPECT_EQ(12, R(1).accroche.epaisseurBarre);
    EXPECT_EQ(6, R(1).accroche.espaceBarre);
    ParamEffet loose;
    InitDefaultParamEffet(staff, &loose);
    EXPECT_EQ(16, loose.accroche.epaisseurBarre);
    EXPECT_EQ(9, loose.accroche.espaceBarre);
    // With no staff to ask, a loose record falls back on the same 12 and 6 that a record of the
    // table takes.
    InitDefaultParamEffet(nullptr, &loose);
    EXPECT_EQ(12, loose.accroche.epaisseurBarre);
    EXPECT_EQ(6, loose.accroche.espaceBarre);
}

// The first record gets a table of exactly one slot and each later growth adds 32, so the capacity
// runs 1, 33, 65. Growth happens only when neither a free slot nor spare room is left: index 32
// still fits in 33 slots, index 33 does not.
TEST_F(EffectRecordsTest, TheTableGrowsByThirtyTwoAndReusesTheFirstFreeSlot)
{
    ASSERT_EQ(0, NewParamEffet(staff));
    EXPECT_EQ(1, Capacity());
    ASSERT_EQ(1, NewParamEffet(staff));
    EXPECT_EQ(33, Capacity());
    for (short k = 2; k < 33; k++) ASSERT_EQ(k, NewParamEffet(staff));
    EXPECT_EQ(33, Capacity());
    ASSERT_EQ(33, NewParamEffet(staff));
    EXPECT_EQ(65, Capacity());
    EXPECT_EQ(34, (*staff)->nbParamEffets);

    // Freed slots are taken again from the lowest, reset to the defaults, the count unchanged.
    ASSERT_EQ(0, AddMarkNote(staff, 0, 60, 0, 0, 0));  // sign 0 links record 34
    short k0 = S(0).indexParamEffet;
    EXPECT_EQ(34, k0);
    // Any value other than the default will do: it lets the check after the slot is reused show
    // that the old contents were wiped.
    R(3).garde = 1;
    DeleteParamEffet(staff, 3);
    DeleteParamEffet(staff, k0);  // frees its mark list too
    EXPECT_EQ(1, R(3).libre);
    EXPECT_EQ(nullptr, R(k0).marks);
    // Slots 3 and 34 are both free, so the next two calls return 3 and then 34 with the count
    // still 35. Only the third call finds no free slot and appends at 35, raising the count to 36.
    EXPECT_EQ(3, NewParamEffet(staff));
    EXPECT_EQ(0, R(3).garde);
    EXPECT_EQ(0, R(3).libre);
    EXPECT_EQ(35, (*staff)->nbParamEffets);
    EXPECT_EQ(k0, NewParamEffet(staff));
    EXPECT_EQ(35, NewParamEffet(staff));
    EXPECT_EQ(36, (*staff)->nbParamEffets);
}

TEST_F(EffectRecordsTest, FreeingTheThirdOfFiveGivesItBack)
{
    for (short k = 0; k < 5; k++) ASSERT_EQ(k, NewParamEffet(staff));
    // Indexes start at 0, so this frees the fourth of the five slots. The count stays 5 because a
    // freed slot is still part of the table.
    DeleteParamEffet(staff, 3);
    EXPECT_EQ(3, NewParamEffet(staff));
    EXPECT_EQ(5, (*staff)->nbParamEffets);
    EXPECT_EQ(5, NewParamEffet(staff));
    EXPECT_EQ(6, (*staff)->nbParamEffets);
}

TEST_F(EffectRecordsTest, AFullTableRefusesRatherThanWrapTheIndex)
{
    // The last index a 16-bit count can back is 32766: the handle grows to it and no further.
    FullTable(kMaxParamEffets - 1);
    // The new index is the old count, 32766. A full growth step would ask for 32766 + 32 slots; it
    // is cut so that the handle ends at exactly 32767, the largest value of a 16-bit count.
    EXPECT_EQ(kMaxParamEffets - 1, NewParamEffet(staff));
    EXPECT_EQ(kMaxParamEffets, (*staff)->nbParamEffets);
    EXPECT_EQ(kMaxParamEffets, Capacity());
    // One more record would have index 32767 and need a count of 32768, which reads as -32768 in
    // 16 bits. The refusal has to leave both the count and the handle size alone.
    EXPECT_EQ(-1, NewParamEffet(staff));
    EXPECT_EQ(kMaxParamEffets, (*staff)->nbParamEffets);
    EXPECT_EQ(kMaxParamEffets, Capacity());

    // A note cannot get a record either, and keeps none.
    EXPECT_EQ(-1, AddMarkNote(staff, 2, 60, 0, 0, 0));
    EXPECT_EQ(-1, S(2).indexParamEffet);

    // A freed slot is still there to take.
    DeleteParamEffet(staff, 20000);
    // The 0 returned is the position of the mark in its list, not the record's index; the record
    // taken is the freed slot 20000.
    EXPECT_EQ(0, AddMarkNote(staff, 2, 60, 0, 0, 0));
    EXPECT_EQ(20000, S(2).indexParamEffet);
}

// Each lookup, copy, store and delete has to apply the same rule: the index lies from 0 up to the
// count and the slot is not free. The table is set up with count 5, slot 2 free and 33 slots of
// room, so that each part of the rule can be broken separately.
TEST_F(EffectRecordsTest, EveryAccessorChecksTheIndexItIsGiven)
{
    for (short k = 0; k < 4; k++) ASSERT_EQ(k, NewParamEffet(staff));
    ASSERT_EQ(0, AddMarkNote(staff, 0, 60, 0, 0, 0));  // record 4, with a mark
    ASSERT_EQ(4, S(0).indexParamEffet);
    DeleteParamEffet(staff, 2);
    R(1).microTon = 33;
    // Index 31 is the subtle one: its memory exists, since the handle holds 33 slots, but the
    // count is 5, so a check against the handle size alone would let it through.
    const std::vector<short> bad = {-1, -2, 2 /* free */, 5 /* the count */, 31 /* inside the handle */, 32767,
                                    INT16_MIN};
    for (short k : bad) {
        SCOPED_TRACE(k);
        ParamEffet out;
        // The junk pattern proves that the defaults seen below were written by the failing call,
        // so a caller that ignores the result still gets a usable record with no list to free.
        std::memset(&out, 0x55, sizeof out);
        EXPECT_EQ(0, GetDataParamEffet(staff, k, &out));
        EXPECT_EQ(100, out.valeur100);  // the defaults
        EXPECT_EQ(nullptr, out.marks);
        ParamEffet source;
        InitDefaultParamEffet(staff, &source);
        EXPECT_EQ(0, SetDataParamEffet(staff, k, &source));
        // Nothing is returned here, so its lack of effect is checked after the loop through the
        // count, the free slot and the contents of records 1 and 4.
        DeleteParamEffet(staff, k);
        EXPECT_EQ(0, DeleteParamEffetSiInutile(staff, k));
        // Planting the bad index in a sign sends it through the functions that start from a note,
        // which must check it just as the direct ones do.
        S(1).indexParamEffet = k;
        EXPECT_EQ(nullptr, Of(1));
        EXPECT_EQ(0, GetDoigtePiano(staff, &S(1)));
    }
    EXPECT_EQ(5, (*staff)->nbParamEffets);
    EXPECT_EQ(1, R(2).libre);
    EXPECT_EQ(33, R(1).microTon);
    EXPECT_EQ(1, GetNbMarks(R(4).marks));

    // Signs outside the staff.
    EXPECT_EQ(nullptr, GetParamEffetIndexNote(staff, -1));
    EXPECT_EQ(nullptr, GetParamEffetIndexNote(staff, 8));
    EXPECT_EQ(nullptr, GetParamEffetIndexNote(nullptr, 0));
    EXPECT_EQ(-1, AddMarkNote(staff, 8, 60, 0, 0, 0));
    EXPECT_EQ(-1, AddMarkNote(staff, -1, 60, 0, 0, 0));
    EXPECT_EQ(-1, AddMarkNote(nullptr, 0, 60, 0, 0, 0));

    // A sign whose index names no record in use gets a record of its own; the free slot it named
    // is the one reused, and nothing else changes.
    S(1).indexParamEffet = 31;
    EXPECT_EQ(0, AddMarkNote(staff, 1, 61, 0, 0, 0));
    EXPECT_EQ(2, S(1).indexParamEffet);
    EXPECT_EQ(5, (*staff)->nbParamEffets);
}

TEST_F(EffectRecordsTest, ACountTheHandleDoesNotBackIsNeverRead)
{
    for (short k = 0; k < 2; k++) ASSERT_EQ(k, NewParamEffet(staff));
    // Two records give a handle of 33 slots, so 40 claims more than it holds and -3 is no count at
    // all. Even index 0, whose memory exists, is refused while the count cannot be believed.
    for (int16_t count : {int16_t(40), int16_t(-3)}) {
        SCOPED_TRACE(count);
        (*staff)->nbParamEffets = count;
        EXPECT_EQ(-1, NewParamEffet(staff));
        ParamEffet out;
        EXPECT_EQ(0, GetDataParamEffet(staff, 0, &out));
        EXPECT_EQ(nullptr, Of(0));
        EXPECT_EQ(nullptr, DupliqueParamsEffetsPortee(staff));
    }
    // A count without a table.
    (*staff)->nbParamEffets = 2;
    Handle table = (*staff)->paramEffets;
    (*staff)->paramEffets = nullptr;
    // A null handle normally means an empty table to be created, but here the count claims two
    // records, so the call refuses and does not start a table that would contradict it.
    EXPECT_EQ(-1, NewParamEffet(staff));
    EXPECT_EQ(nullptr, (*staff)->paramEffets);
    // Freeing reads only what the handle holds.
    (*staff)->paramEffets = table;
    (*staff)->nbParamEffets = 40;
    DisposeParamEffetsPortee(staff);
    EXPECT_EQ(nullptr, (*staff)->paramEffets);
    EXPECT_EQ(0, (*staff)->nbParamEffets);
}

TEST_F(EffectRecordsTest, AMarkOnANoteMakesItsRecord)
{
    // The result is the mark's position in the note's list: 0, then 1. Only the first call makes a
    // record; the second finds it through the sign and appends.
    EXPECT_EQ(0, AddMarkNote(staff, 3, 60, -5, 7, 64));
    EXPECT_EQ(1, AddMarkNote(staff, 3, 94, 0, 0, 0));
    short k = S(3).indexParamEffet;
    ASSERT_EQ(0, k);
    ParamEffet* r = Of(3);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(2, GetNbMarksParamEffetPtr(r));
    const Mark& m = reinterpret_cast<const Mark*>(*r->marks)[0];
    EXPECT_EQ(60, m.code);
    EXPECT_EQ(64, m.placement);
    EXPECT_EQ(-5, m.dx);
    EXPECT_EQ(7, m.dy);
    EXPECT_EQ(1, m.suitTige);
    EXPECT_EQ(1, m.joue);
    EXPECT_EQ(0, m.cache);
    EXPECT_EQ(0, m.fonte);
    EXPECT_EQ(0, m.texte[0]);

    // Starting from 9 shows that the call really writes the played state. The pointer is optional,
    // as the later call with nullptr shows.
    uint8_t joue = 9;
    EXPECT_EQ(1, IsMarkInParamEffet(r, 94, &joue));
    EXPECT_EQ(1, joue);
    EXPECT_EQ(0, IsMarkInParamEffet(r, 95, &joue));
    EXPECT_EQ(1, IsMarkInParamEffet(r, 60, nullptr));
    EXPECT_EQ(0, IsMarkInParamEffet(nullptr, 60, &joue));
    EXPECT_EQ(0, GetNbMarks(nullptr));
    EXPECT_EQ(0, GetNbMarksParamEffetPtr(nullptr));
}

TEST_F(EffectRecordsTest, MarkValuesThatDoNotFitTheirFieldsAreRefused)
{
    struct Case {
        short code, dx, dy, placement;
    };
    // Cut to one byte, these values would pass for valid ones: 255 + 60 = 315 would become 59, dx
    // 128 would become -128, dy -129 would become 127, placement 256 would become 0 and -64 would
    // become 192. Hence the check has to come before the narrowing.
    for (Case c : {Case{kMaxCodeMark + 1, 0, 0, 0}, Case{-1, 0, 0, 0}, Case{255 + 60, 0, 0, 0}, Case{60, 128, 0, 0},
                   Case{60, 0, -129, 0}, Case{60, 0, 0, 256}, Case{60, 0, 0, -64}}) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.dx << " " << c.dy << " " << c.placement);
        EXPECT_EQ(-1, AddMarkNote(staff, 0, c.code, c.dx, c.dy, c.placement));
        EXPECT_EQ(-1, S(0).indexParamEffet);
    }
    // A freed record would still be counted, so 0 shows that the values are checked before any
    // record is made. The next call takes values at the very ends of the ranges.
    EXPECT_EQ(0, (*staff)->nbParamEffets);
    EXPECT_EQ(0, AddMarkNote(staff, 0, 109, 127, -128, 192));

    // A mark whose code or texts do not fit is not appended.
    ParamEffet r;
    InitDefaultParamEffet(nullptr, &r);
    Mark m = MarkOf(kMaxCodeMark + 1);
    EXPECT_EQ(-1, AjouteMarkParamEffet(&r, &m));
    m = MarkOf(60);
    // Filling the whole array leaves no room for the closing zero. Putting a zero in the last byte
    // makes the first text fit, so the next refusal can only come from texte2.
    std::memset(m.texte, 'a', sizeof m.texte);
    EXPECT_EQ(-1, AjouteMarkParamEffet(&r, &m));
    m.texte[kTailleTexteMark - 1] = 0;
    std::memset(m.texte2, 'b', sizeof m.texte2);
    EXPECT_EQ(-1, AjouteMarkParamEffet(&r, &m));
    EXPECT_EQ(nullptr, r.marks);
    m.texte2[0] = 0;
    EXPECT_EQ(0, AjouteMarkParamEffet(&r, &m));
    EXPECT_EQ(-1, AjouteMarkParamEffet(nullptr, &m));
    EXPECT_EQ(-1, AjouteMarkParamEffet(&r, nullptr));
    DeleteDataParamEffetPtr(&r);
    EXPECT_EQ(nullptr, r.marks);
}

TEST_F(EffectRecordsTest, AFullMarkListTakesNoMore)
{
    ParamEffet r;
    InitDefaultParamEffet(nullptr, &r);
    // Built directly at its full size, which avoids appending kMaxMarks times. The loose record
    // owns this list, so the test frees it at the end.
    r.marks = NewHandleMemClear(uint32_t(kMaxMarks) * sizeof(Mark), FourCC('t', 'e', 's', 't'));
    ASSERT_NE(nullptr, r.marks);
    EXPECT_EQ(kMaxMarks, GetNbMarks(r.marks));
    Mark m = MarkOf(60);
    EXPECT_EQ(-1, AjouteMarkParamEffet(&r, &m));
    EXPECT_EQ(kMaxMarks, GetNbMarks(r.marks));
    // Removing one makes room again, at the last index a 16-bit count can name.
    EXPECT_EQ(1, SupprimeMark(nullptr, r.marks, 0));
    EXPECT_EQ(kMaxMarks - 1, AjouteMarkParamEffet(&r, &m));
    DeleteTabMark(&r.marks);
}

TEST_F(EffectRecordsTest, SummaryFlagsFollowThePlayedMarks)
{
    struct Case {
        uint8_t code;
        uint8_t ParamEffet::*flag;
    };
    // The codes do not fall into plain ranges: 13 and 35 set effet2, yet 21, 29 and 31 between
    // them set effet3, gruppetto and trille.
    const std::vector<Case> cases = {
        {1, &ParamEffet::effetLie},       {2, &ParamEffet::effetLie},       {8, &ParamEffet::effet1},
        {10, &ParamEffet::effet1},        {13, &ParamEffet::effet2},        {35, &ParamEffet::effet2},
        {21, &ParamEffet::effet3},        {29, &ParamEffet::gruppetto},     {39, &ParamEffet::gruppetto},
        {31, &ParamEffet::trille},        {34, &ParamEffet::trille},        {43, &ParamEffet::effetSoufflet},
        {58, &ParamEffet::effetSoufflet}, {51, &ParamEffet::tremolo},       {54, &ParamEffet::tremolo},
        {59, &ParamEffet::effetDuree},    {66, &ParamEffet::effetDuree},    {74, &ParamEffet::effetDuree},
    };
    const std::vector<uint8_t ParamEffet::*> all = {&ParamEffet::effet1,    &ParamEffet::effet2,
                                                    &ParamEffet::effet3,    &ParamEffet::trille,
                                                    &ParamEffet::gruppetto, &ParamEffet::tremolo,
                                                    &ParamEffet::effetLie,  &ParamEffet::effetDuree,
                                                    &ParamEffet::effetSoufflet};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        ParamEffet r;
        InitDefaultParamEffet(nullptr, &r);
        Mark m = MarkOf(c.code);
        ASSERT_EQ(0, AjouteMarkParamEffet(&r, &m));
        // A leftover value, set to show that the recalculation clears liaisonSorte as well and
        // does not just add flags to what was there.
        r.liaisonSorte = 3;
        EXPECT_EQ(1, ReajusteParamEffet(&r));
        for (auto f : all) EXPECT_EQ(f == c.flag ? 1 : 0, r.*f);
        EXPECT_EQ(0, r.liaisonSorte);
        // The same mark not played stays in the list and sets nothing.
        reinterpret_cast<Mark*>(*r.marks)[0].joue = 0;
        // The flags are worked out again from the whole list, so one that no played mark supports
        // any longer falls back to 0.
        ReajusteParamEffet(&r);
        for (auto f : all) EXPECT_EQ(0, r.*f);
        EXPECT_EQ(1, GetNbMarksParamEffetPtr(&r));
        DeleteDataParamEffetPtr(&r);
    }

    // Codes that set no flag, and the stored codes of trills and turns: the later mark wins.
    ASSERT_EQ(0, AddMarkNote(staff, 0, 60, 0, 0, 0));
    ParamEffet* r = Of(0);
    for (auto f : all) EXPECT_EQ(0, r->*f);
    AddMarkNote(staff, 0, 32, 0, 0, 0);
    AddMarkNote(staff, 0, 29, 0, 0, 0);
    AddMarkNote(staff, 0, 33, 0, 0, 0);
    AddMarkNote(staff, 0, 37, 0, 0, 0);
    // The pointer is fetched again after the additions. Trill codes 32 then 33 and turn codes 29
    // then 37 were added in mixed order, and each kind keeps its own last code.
    r = Of(0);
    EXPECT_EQ(33, r->codeTrille);
    EXPECT_EQ(37, r->codeGruppetto);
    EXPECT_EQ(1, r->trille);
    EXPECT_EQ(1, r->gruppetto);
    EXPECT_EQ(0, ReajusteParamEffet(nullptr));
}

TEST_F(EffectRecordsTest, CopiesOwnTheirMarkLists)
{
    ASSERT_EQ(0, AddMarkNote(staff, 1, 60, 0, 0, 0));
    ASSERT_EQ(1, AddMarkNote(staff, 1, 94, 0, 0, 0));
    short k = S(1).indexParamEffet;
    Of(1)->microTon = 25;

    ParamEffet copy;
    // The copy gets a mark list of its own, which the caller must release with
    // DeleteDataParamEffetPtr. A shared handle would be freed twice, or change under the other
    // holder.
    ASSERT_EQ(1, GetDataParamEffet(staff, k, &copy));
    EXPECT_EQ(25, copy.microTon);
    ASSERT_NE(nullptr, copy.marks);
    EXPECT_NE(Of(1)->marks, copy.marks);
    EXPECT_EQ((std::vector<int>{60, 94}), Codes(&copy));

    // Changing the copy's list leaves the record's alone; storing the copy gives the record a
    // list of its own again.
    Mark extra = MarkOf(21);
    AjouteMarkParamEffet(&copy, &extra);
    EXPECT_EQ((std::vector<int>{60, 94}), Codes(Of(1)));
    copy.microTon = -20;
    ASSERT_EQ(1, SetDataParamEffet(staff, k, &copy));
    EXPECT_EQ(-20, Of(1)->microTon);
    EXPECT_EQ((std::vector<int>{60, 94, 21}), Codes(Of(1)));
    EXPECT_NE(copy.marks, Of(1)->marks);
    DeleteDataParamEffetPtr(&copy);
    EXPECT_EQ(nullptr, copy.marks);
    DeleteDataParamEffetPtr(nullptr);

    // Storing a record into its own slot keeps it whole, and a source marked free does not free
    // the slot.
    ASSERT_EQ(1, SetDataParamEffet(staff, k, Of(1)));
    EXPECT_EQ((std::vector<int>{60, 94, 21}), Codes(Of(1)));
    ParamEffet freeSource;
    InitDefaultParamEffet(staff, &freeSource);
    freeSource.libre = 1;
    // The source has no list, so the record's old one is dropped. The slot's own libre is kept at
    // 0; copying the 1 would let the next new record take a slot that a sign still names.
    ASSERT_EQ(1, SetDataParamEffet(staff, k, &freeSource));
    EXPECT_EQ(0, R(k).libre);
    EXPECT_EQ(nullptr, R(k).marks);
}

TEST_F(EffectRecordsTest, TheDuplicatedTableOwnsItsLists)
{
    EXPECT_EQ(nullptr, DupliqueParamsEffetsPortee(staff));  // no table yet
    EXPECT_EQ(nullptr, DupliqueParamsEffetsPortee(nullptr));
    ASSERT_EQ(0, AddMarkNote(staff, 0, 60, 0, 0, 0));
    ASSERT_EQ(0, AddMarkNote(staff, 2, 61, 0, 0, 0));
    ASSERT_EQ(2, NewParamEffet(staff));
    DeleteParamEffet(staff, 2);
    Handle dup = DupliqueParamsEffetsPortee(staff);
    ASSERT_NE(nullptr, dup);
    // The copy has the size of the whole handle, spare slots included, and free slots keep their
    // mark, so the indexes held by signs fit the copy too.
    EXPECT_EQ(GetTailleHandle((*staff)->paramEffets), GetTailleHandle(dup));
    const ParamEffet* copies = reinterpret_cast<const ParamEffet*>(*dup);
    EXPECT_NE(R(0).marks, copies[0].marks);
    EXPECT_EQ((std::vector<int>{61}), Codes(&copies[1]));
    EXPECT_EQ(1, copies[2].libre);
    DisposeParamEffetsHandle(dup, 3);
    EXPECT_EQ((std::vector<int>{60}), Codes(Of(0)));
    EXPECT_EQ((std::vector<int>{61}), Codes(Of(2)));
}

TEST_F(EffectRecordsTest, AddingARecordToANoteThatHasOneOnlyAddsTheMarks)
{
    ASSERT_EQ(0, AddMarkNote(staff, 4, 60, 0, 0, 0));
    ParamEffet* r = Of(4);
    r->graceNotes[0].utilisee = 1;
    r->graceNotes[0].decalage = -2;
    r->liaison.idSource = 7;
    r->accroche.idDest = 9;
    short k = S(4).indexParamEffet;

    ParamEffet source;
    InitDefaultParamEffet(staff, &source);
    source.microTon = 50;
    source.liaison.idSource = 3;
    Mark a = MarkOf(31);
    Mark b = MarkOf(94);
    AjouteMarkParamEffet(&source, &a);
    AjouteMarkParamEffet(&source, &b);

    // This returns the record's index, not a mark position. The note's own values win over the
    // source: idSource stays 7 against 3 and microTon stays 0 against 50, while the two marks go
    // to the end.
    EXPECT_EQ(k, AddParamEffetToNote(staff, &S(4), &source));
    r = Of(4);
    EXPECT_EQ((std::vector<int>{60, 31, 94}), Codes(r));
    EXPECT_EQ(1, r->graceNotes[0].utilisee);
    EXPECT_EQ(-2, r->graceNotes[0].decalage);
    EXPECT_EQ(7, r->liaison.idSource);
    EXPECT_EQ(9, r->accroche.idDest);
    EXPECT_EQ(0, r->microTon);
    EXPECT_EQ(1, r->trille);  // recomputed

    // The record's own marks added to itself.
    ParamEffet self;
    // The byte copy shares the record's mark handle, so the list being read is the one being
    // extended. The number to add has to be fixed at three beforehand, or the loop would chase its
    // own additions. As self owns nothing, it is not freed.
    std::memcpy(&self, r, sizeof self);
    EXPECT_EQ(k, AddParamEffetToNote(staff, &S(4), &self));
    EXPECT_EQ((std::vector<int>{60, 31, 94, 60, 31, 94}), Codes(Of(4)));

    // A note without a record gets a copy of the whole source.
    short k2 = AddParamEffetToNote(staff, &S(5), &source);
    ASSERT_GE(k2, 0);
    EXPECT_EQ(k2, S(5).indexParamEffet);
    ParamEffet* r2 = Of(5);
    EXPECT_EQ(50, r2->microTon);
    EXPECT_EQ(3, r2->liaison.idSource);
    EXPECT_EQ((std::vector<int>{31, 94}), Codes(r2));
    EXPECT_NE(source.marks, r2->marks);
    EXPECT_EQ(0, r2->libre);
    DeleteDataParamEffetPtr(&source);

    EXPECT_EQ(-1, AddParamEffetToNote(staff, nullptr, &source));
    EXPECT_EQ(-1, AddParamEffetToNote(staff, &S(5), nullptr));
}

TEST_F(EffectRecordsTest, ARecordHoldingAnythingIsKept)
{
    struct Case {
        const char* what;
        void (*fill)(ParamEffet*);
    };
    // Presence is what counts, not playback or sign: the mark here is unplayed and one id is
    // negative, and either still keeps the record.
    const std::vector<Case> cases = {
        {"a mark", [](ParamEffet* r) { Mark m = MarkOf(60, 0); AjouteMarkParamEffet(r, &m); }},
        {"a grace note", [](ParamEffet* r) { r->graceNotes[9].utilisee = 1; }},
        {"a tie source", [](ParamEffet* r) { r->liaison.idSource = 1; }},
        {"a tie destination", [](ParamEffet* r) { r->liaison.idDest = 2; }},
        {"a hook source", [](ParamEffet* r) { r->accroche.idSource = 3; }},
        {"a hook destination", [](ParamEffet* r) { r->accroche.idDest = -4; }},
        {"the keep byte", [](ParamEffet* r) { r->garde = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        short k = NewParamEffet(staff);
        ASSERT_GE(k, 0);
        c.fill(&R(k));
        EXPECT_EQ(0, DeleteParamEffetSiInutile(staff, k));
        EXPECT_EQ(0, R(k).libre);
        // The unconditional delete gives the slot back, so the next case starts from a record
        // reset to its defaults.
        DeleteParamEffet(staff, k);
    }
    short k = NewParamEffet(staff);
    R(k).microTon = 20;  // playback values alone do not keep a record
    R(k).marks = NewHandleMem(0, FourCC('t', 'e', 's', 't'));  // nor does an empty list
    EXPECT_EQ(1, DeleteParamEffetSiInutile(staff, k));
    EXPECT_EQ(1, R(k).libre);
    EXPECT_EQ(nullptr, R(k).marks);
    EXPECT_EQ(0, DeleteParamEffetSiInutile(staff, k));  // already free
}

TEST_F(EffectRecordsTest, RemovingAMarkClosesTheGapAndDeletesItsPicture)
{
    // Static because the lambda below captures nothing and can still reach it; it is cleared in
    // case the test runs more than once in a process.
    static std::vector<int32_t> deleted;
    deleted.clear();
    gScoreUpcalls.deleteGraphiqueFromID = [](PorteeHandle, int32_t id) { deleted.push_back(id); };
    for (short code : {60, 106, 94, 31}) ASSERT_GE(AddMarkNote(staff, 0, code, 0, 0, 0), 0);
    ParamEffet* r = Of(0);
    reinterpret_cast<Mark*>(*r->marks)[1].idGraphique = 4711;
    Handle list = r->marks;

    EXPECT_EQ(0, SupprimeMark(staff, list, 4));
    EXPECT_EQ(0, SupprimeMark(staff, list, -1));
    EXPECT_EQ(0, SupprimeMark(staff, nullptr, 0));
    // Index 1 holds the single mark with a picture id, so the upcall fires once, with 4711. The
    // marks behind it move down, which is why later removals use the new positions.
    EXPECT_EQ(1, SupprimeMark(staff, list, 1));
    EXPECT_EQ((std::vector<int32_t>{4711}), deleted);
    EXPECT_EQ((std::vector<int>{60, 94, 31}), Codes(Of(0)));
    EXPECT_EQ(1, Of(0)->trille);  // left to the caller
    EXPECT_EQ(1, SupprimeMark(staff, list, 2));
    EXPECT_EQ(1, SupprimeMark(staff, list, 0));
    EXPECT_EQ(1, SupprimeMark(staff, list, 0));
    EXPECT_EQ(0, GetNbMarks(list));
    EXPECT_EQ(0, SupprimeMark(staff, list, 0));
    EXPECT_EQ((std::vector<int32_t>{4711}), deleted);
    EXPECT_EQ(1, DeleteParamEffetSiInutile(staff, S(0).indexParamEffet));
}

TEST_F(EffectRecordsTest, PianoFingeringIsTheFirstMarkFrom22To27)
{
    for (short code : {5, 28, 24, 22}) AddMarkNote(staff, 6, code, 0, 0, 0);
    // Code 24 is returned because it comes first in the list, although 22 is lower; 5 and 28 lie
    // outside the range. The result 0 means no fingering, also for a note without a record.
    EXPECT_EQ(24, GetDoigtePiano(staff, &S(6)));
    AddMarkNote(staff, 7, 21, 0, 0, 0);
    EXPECT_EQ(0, GetDoigtePiano(staff, &S(7)));
    EXPECT_EQ(0, GetDoigtePiano(staff, &S(5)));
    EXPECT_EQ(0, GetDoigtePiano(staff, nullptr));
}

TEST_F(EffectRecordsTest, RemovingEveryMarkFreesTheRecordsLeftEmpty)
{
    AddMarkNote(staff, 0, 31, 0, 0, 0);
    AddMarkNote(staff, 1, 31, 0, 0, 0);
    AddMarkNote(staff, 1, 51, 0, 0, 0);
    Of(1)->graceNotes[0].utilisee = 1;
    short k0 = S(0).indexParamEffet;
    short k1 = S(1).indexParamEffet;
    S(2).indexParamEffet = 900;  // names no record
    // The record of sign 0 held nothing but its mark, so it is freed and the sign unlinked. That
    // of sign 1 has a grace note: it stays linked, without a list and with its flags recalculated.
    // Sign 2 names no record and is left as it was.
    SuppprimeToutesMarkNotesPortee(staff);
    EXPECT_EQ(-1, S(0).indexParamEffet);
    EXPECT_EQ(1, R(k0).libre);
    EXPECT_EQ(k1, S(1).indexParamEffet);
    EXPECT_EQ(nullptr, R(k1).marks);
    EXPECT_EQ(0, R(k1).trille);
    EXPECT_EQ(0, R(k1).tremolo);
    EXPECT_EQ(900, S(2).indexParamEffet);
    SuppprimeToutesMarkNotesPortee(nullptr);
}

TEST_F(EffectRecordsTest, OperationsThatRunOutOfMemoryLeaveNothingBehind)
{
    AlertCapture alerts;
    // A first mark on a note takes the table and the record's list, two blocks each; whichever
    // allocation fails, the note ends with no record.
    for (long n = 0; n <= 4; n++) {
        SCOPED_TRACE(n);
        // Each round starts with no table and no link, so that it goes through the whole path of a
        // first mark again.
        DisposeParamEffetsPortee(staff);
        S(0).indexParamEffet = -1;
        FailAllocationsAfter(n);
        short j = AddMarkNote(staff, 0, 60, 0, 0, 0);
        StopAllocationFailure();
        // Two handles of two blocks each need four allocations, so 0 to 3 fail part way and 4 is
        // the first limit that succeeds. That last round leaves the note with the mark used below.
        EXPECT_EQ(n < 4 ? -1 : 0, j);
        EXPECT_EQ(n < 4 ? -1 : 0, S(0).indexParamEffet);
    }
    ASSERT_NE(nullptr, Of(0));
    // A second mark that cannot be had leaves the first.
    FailAllocationsAfter(0);
    EXPECT_EQ(-1, AddMarkNote(staff, 0, 94, 0, 0, 0));
    StopAllocationFailure();
    EXPECT_EQ((std::vector<int>{60}), Codes(Of(0)));

    AddMarkNote(staff, 3, 61, 0, 0, 0);
    short k0 = S(0).indexParamEffet;
    // The copy of the table and of each of the two lists: two blocks each.
    for (long n = 0; n <= 6; n++) {
        SCOPED_TRACE(n);
        FailAllocationsAfter(n);
        Handle dup = DupliqueParamsEffetsPortee(staff);
        StopAllocationFailure();
        // Three handles are copied, the table and two lists, so six allocations are needed. With
        // fewer, the partial copy must be released inside the call, as the caller gets only null.
        EXPECT_EQ(n < 6, dup == nullptr);
        if (dup != nullptr) DisposeParamEffetsHandle(dup, (*staff)->nbParamEffets);
    }
    EXPECT_EQ((std::vector<int>{61}), Codes(Of(3)));
    FailAllocationsAfter(0);
    ParamEffet copy;
    EXPECT_EQ(0, GetDataParamEffet(staff, k0, &copy));
    // After a failed copy the list pointer must be null, not the record's own handle, or releasing
    // the copy would free marks still in use.
    EXPECT_EQ(nullptr, copy.marks);
    ParamEffet source;
    InitDefaultParamEffet(staff, &source);
    StopAllocationFailure();
    Mark m = MarkOf(21);
    AjouteMarkParamEffet(&source, &m);
    FailAllocationsAfter(0);
    EXPECT_EQ(0, SetDataParamEffet(staff, k0, &source));
    // Fails for a note that has a record and, in the next call, for one that has none; the first
    // keeps its single mark and the second stays unlinked.
    EXPECT_EQ(-1, AddParamEffetToNote(staff, &S(0), &source));
    EXPECT_EQ(-1, AddParamEffetToNote(staff, &S(6), &source));
    StopAllocationFailure();
    EXPECT_EQ(-1, S(6).indexParamEffet);
    EXPECT_EQ((std::vector<int>{60}), Codes(Of(0)));
    DeleteDataParamEffetPtr(&source);
    EXPECT_FALSE(alerts.messages().empty());
}

TEST_F(EffectRecordsTest, MovingANoteByStepsNeedsTheSpelling)
{
    S(2).hauteur = 64;
    Tonalite cMajor;
    CvtTonaliteStdEnTonalite(0, 1, &cMajor);
    // With no spelling upcalls set yet, the number of steps cannot be applied and the pitch comes
    // back unchanged.
    EXPECT_EQ(64, GetDemiTonNoteDelta(staff, &S(2), 2, 1, 2, &cMajor));

    // The spelling moves the note one step per step here (E to F is a semitone).
    struct Seen {
        int32_t index, tempsPos, tempsNote;
        short position, alteration;
    };
    static Seen seen;
    seen = {};
    gScoreUpcalls.calcPosAlterationFnNote = [](PorteeHandle, Signe* s, short* position, uint8_t* affichee,
                                               int32_t i, int32_t temps) -> short {
        seen.index = i;
        seen.tempsPos = temps;
        *position = short(s->hauteur == 64 ? 37 : 0);  // E4
        *affichee = 2;
        return 1;
    };
    gScoreUpcalls.calcNoteFnPosAlteration = [](PorteeHandle, short position, int32_t temps, short alteration,
                                               Tonalite*, Signe* out) {
        seen.position = position;
        seen.tempsNote = temps;
        seen.alteration = alteration;
        static const int8_t kDemiTons[7] = {0, 2, 4, 5, 7, 9, 11};
        // Seven positions make an octave: 37 is 5 octaves and step 2, so 60 + 4 = 64. One step up,
        // 38 gives 60 + 5 = 65; two steps down, 35 gives 60.
        out->hauteur = int8_t(position / 7 * 12 + kDemiTons[position % 7]);
    };
    EXPECT_EQ(65, GetDemiTonNoteDelta(staff, &S(2), 2, 1, 2, &cMajor));
    EXPECT_EQ(2, seen.index);
    // The first upcall reported 37, so the step is added before the second upcall turns the
    // position back into a pitch.
    EXPECT_EQ(38, seen.position);
    EXPECT_EQ(2, seen.alteration);
    // Two signs of kDureeNoire come before sign 2. Both upcalls have to get this same time, so
    // that the note is read and respelled at one place in the staff.
    EXPECT_EQ(2 * kDureeNoire, seen.tempsPos);
    EXPECT_EQ(seen.tempsPos, seen.tempsNote);
    EXPECT_EQ(60, GetDemiTonNoteDelta(staff, &S(2), 2, -2, 2, &cMajor));
}

}  // namespace
