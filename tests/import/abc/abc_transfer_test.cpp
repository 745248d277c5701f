// ABC music into staves: pitches, accidentals, lengths, tuplets, chords, ties, slurs, grace notes,
// marks, bar lines, repeats and endings, meters and upbeats, keys, tempos, parts, voices and the
// private directives, checked on the model as zv-dump prints it; and bad input that must load
// safely.
#include "tests/import/abc/abc_fixture.h"
#include "playback/performance/tempo.h"

#include "score/native/native_score_records.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class AbcTransferTest : public AbcTest {
protected:
    void TearDown() override
    {
        FreeModel();
        AbcTest::TearDown();
    }
    // Reads the first tune of the text into a document kept until the next read, and returns
    // its score, for what the JSON model does not show.
    PartitionHandle Model(const std::string& abc)
    {
        FreeModel();
        std::string path = scratch_.write("model.abc", abc);
        std::memset(&model_, 0, sizeof model_);
        loaded_ = true;
        EXPECT_NE(nullptr, CreePartitionVide(&model_));
        EXPECT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        EXPECT_EQ(1, ChargeMusiqueABC(&model_, 0, nullptr));
        CloseFile();
        return model_.nbPartitions > 0 ? model_.partitions[0] : nullptr;
    }
    void FreeModel()
    {
        if (loaded_) LibereDocument(&model_);
        loaded_ = false;
    }
    std::vector<int> Pitches(const JsonValue& doc, int staff = 0)
    {
        std::vector<int> v;
        for (const Sign& s : Signs(doc, staff)) v.push_back(s.pitch);
        return v;
    }
    std::vector<int64_t> Durations(const JsonValue& doc, int staff = 0)
    {
        std::vector<int64_t> v;
        for (const Sign& s : Signs(doc, staff)) v.push_back(s.duration);
        return v;
    }
    std::vector<int64_t> Starts(const JsonValue& doc, int staff = 0)
    {
        std::vector<int64_t> v;
        for (const Sign& s : Signs(doc, staff)) v.push_back(s.start);
        return v;
    }
    // The repeats as (measure, action) pairs, volta passes as a negative action.
    std::vector<std::pair<int, int>> Repeats(const JsonValue& doc)
    {
        std::vector<std::pair<int, int>> v;
        for (const JsonValue& r : doc["scores"][0]["repeats"].items()) {
            int action = int(r["action"].Int());
            if (action == 11) action = -int(r["volta"][0].Int());
            v.push_back({int(r["measure"].Int()), action});
        }
        return v;
    }

private:
    DialogPartition model_;
    bool loaded_ = false;
};

TEST_F(AbcTransferTest, OnlyTitleAndMusic)
{
    JsonValue doc = Load("X:1\nT:Plain\nCDEF GABc|\n");
    const JsonValue& score = doc["scores"][0];
    EXPECT_EQ(120, score["tempo"].Int());
    EXPECT_EQ((std::vector<int64_t>{4, 4}), score["measures"][0]["time"].Ints());
    EXPECT_EQ(0, score["measures"][0]["symbol"].Int());
    EXPECT_EQ(1, score["measures"][0]["timeShown"].Int());
    EXPECT_EQ((std::vector<int64_t>{0, 0, 0, 0, 0, 0, 0}), score["staves"][0]["changes"][0]["key"].Ints());
    EXPECT_EQ((std::vector<int64_t>(8, 20160)), Durations(doc));
    EXPECT_EQ(1u, score["staves"].size());
}

TEST_F(AbcTransferTest, PitchesAndOctaveMarks)
{
    EXPECT_EQ((std::vector<int>{60, 72, 84, 48, 36, 96, 71, -1}), Pitches(Music("C c c' C, C,, c'' B z")));
    // Octave marks without end stay in the MIDI range, and so do ties on such pitches.
    JsonValue doc = Music("C,,,,,,,,,,,,,,,,-C,,,,,,,,,,,,,,, c''''''''''''''-c'''''''''''''''");
    EXPECT_EQ((std::vector<int>{0, 127}), Pitches(doc));
    EXPECT_EQ((std::vector<int64_t>{40320, 40320}), Durations(doc));
}

TEST_F(AbcTransferTest, AccidentalsLastTheMeasure)
{
    // In G, f is F sharp; written accidentals hold to the bar line, then the key applies again.
    JsonValue doc = Music("f ^f f =f f|f _B B b|B", "L:1/8\nK:G\n");
    EXPECT_EQ((std::vector<int>{78, 78, 78, 77, 77, 78, 70, 70, 82, 71}), Pitches(doc));
    const int shown[] = {2, 1, 2, 0, 2, 2, 3, 2, 2, 2};
    for (int k = 0; k < 10; k++) EXPECT_EQ(shown[k], Note(doc, size_t(k))["accidental"].Int()) << k;
    // Double accidentals move by two and leave what is in force alone.
    EXPECT_EQ((std::vector<int>{62, 58, 60}), Pitches(Music("^^C __C C")));
}

TEST_F(AbcTransferTest, LengthsAndBrokenRhythm)
{
    const struct {
        const char* music;
        std::vector<int64_t> durations;
    } cases[] = {
        {"A A2 A/ A// A3/2 A/4", {20160, 40320, 10080, 5040, 30240, 5040}},
        {"A>B", {30240, 10080}},
        {"A<B", {10080, 30240}},
        {"A>>B", {35280, 5040}},
        // A long run of ">" is held to a few; a huge length to its bound, a tiny one to a 64th.
        {"A>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>B", {39060, 1260}},
        {"A99999999999 B/9999999", {8064000, 2520}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.durations, Durations(Music(c.music))) << c.music;
    // The unit length follows L, or the meter when there is none.
    EXPECT_EQ((std::vector<int64_t>{10080}), Durations(Music("A", "M:2/4\nK:C\n")));
    EXPECT_EQ((std::vector<int64_t>{40320, 10080}), Durations(Music("A\nL:1/16\nA", "L:1/4\nK:C\n")));
}

TEST_F(AbcTransferTest, InvisibleRestsTakeTheirTime)
{
    JsonValue doc = Music("A x2 B");
    EXPECT_EQ((std::vector<int>{69, 71}), Pitches(doc));
    EXPECT_EQ((std::vector<int64_t>{0, 60480}), Starts(doc));
}

TEST_F(AbcTransferTest, Tuplets)
{
    JsonValue doc = Music("(3abc d");
    EXPECT_EQ((std::vector<int64_t>{13440, 13440, 13440, 20160}), Durations(doc));
    EXPECT_EQ((std::vector<int64_t>{3, 2}), Note(doc, 0)["tuplet"].Ints());
    EXPECT_FALSE(Note(doc, 3).Has("tuplet"));
    JsonValue two = Music("(3:2:2ab c");
    EXPECT_EQ((std::vector<int64_t>{13440, 13440, 20160}), Durations(two));
    JsonValue duplet = Music("(2ab");
    EXPECT_EQ((std::vector<int64_t>{30240, 30240}), Durations(duplet));
    // Tuplet values beyond the four-bit fields are held to them.
    JsonValue big = Music("(99:99:99999abc");
    EXPECT_EQ((std::vector<int64_t>{15, 15}), Note(big, 0)["tuplet"].Ints());
}

TEST_F(AbcTransferTest, Chords)
{
    JsonValue doc = Music("[C2E2G2] A");
    EXPECT_EQ((std::vector<int64_t>{0, 0, 0, 40320}), Starts(doc));
    EXPECT_EQ((std::vector<int64_t>{40320, 40320, 40320, 20160}), Durations(doc));
    // The length after the chord is every member's; the time goes on by the first member's.
    JsonValue last = Music("[CEG]2 A");
    EXPECT_EQ((std::vector<int64_t>{0, 0, 0, 40320}), Starts(last));
    EXPECT_EQ((std::vector<int64_t>{40320, 40320, 40320, 20160}), Durations(last));
    JsonValue first = Music("[C2G]A [E/G]3/2 A");
    EXPECT_EQ((std::vector<int64_t>{0, 0, 40320, 60480, 60480, 75600}), Starts(first));
    // A chord holds one length: the first note's.
    EXPECT_EQ((std::vector<int64_t>{40320, 40320, 20160, 15120, 15120, 20160}), Durations(first));
    // The old chord form.
    EXPECT_EQ((std::vector<int64_t>{0, 0, 20160}), Starts(Music("+CE+ G")));
}

TEST_F(AbcTransferTest, TiesMergeNotes)
{
    JsonValue doc = Music("A2-A2 B4|c8-|c8|");
    EXPECT_EQ((std::vector<int>{69, 71, 72}), Pitches(doc));
    EXPECT_EQ((std::vector<int64_t>{80640, 80640, 322560}), Durations(doc));
    // A chain of ties makes one note; a tie to another pitch does nothing.
    EXPECT_EQ((std::vector<int64_t>{60480, 20160}), Durations(Music("A-A-A B")));
    EXPECT_EQ((std::vector<int>{69, 71}), Pitches(Music("A-B")));
}

TEST_F(AbcTransferTest, SlursGraceNotesAndMarks)
{
    JsonValue doc = Music("(AB) (cd(ef)A) {gf}A .B ~c Hd ue");
    const JsonValue& a = Note(doc, 0);
    EXPECT_FALSE(a["slur"]["tie"].Bool());
    // Nested slurs end at their own notes.
    EXPECT_EQ(Note(doc, 6)["i"].Int(), Note(doc, 2)["slur"]["sign"].Int());
    EXPECT_EQ(Note(doc, 5)["i"].Int(), Note(doc, 4)["slur"]["sign"].Int());
    EXPECT_EQ(Note(doc, 1)["i"].Int(), a["slur"]["sign"].Int());
    const JsonValue& graced = Note(doc, 7);
    ASSERT_EQ(2u, graced["graces"].size());
    EXPECT_EQ(10, graced["graces"][0]["interval"].Int());  // g over A
    EXPECT_EQ(8, graced["graces"][1]["interval"].Int());
    EXPECT_EQ(60, Note(doc, 8)["marks"][0]["code"].Int());
    EXPECT_EQ(30, Note(doc, 9)["marks"][0]["code"].Int());
    EXPECT_EQ(49, Note(doc, 10)["marks"][0]["code"].Int());
    EXPECT_EQ(128, Note(doc, 10)["marks"][0]["placement"].Int());
    EXPECT_EQ(15, Note(doc, 11)["marks"][0]["code"].Int());  // up-bow
    // Grace notes take no time.
    EXPECT_EQ(7 * 20160, Note(doc, 7)["start"].Int());
}

TEST_F(AbcTransferTest, BarsRepeatsAndEndings)
{
    // Repeat start and end.
    JsonValue plain = Music("|:C8|D8:|E8|]");
    EXPECT_EQ((std::vector<int64_t>{0, 1, 0, 1, 2}), plain["scores"][0]["played"].Ints());
    // First and second endings.
    JsonValue voltas = Music("|:C8|[1D8:|[2E8|]");
    EXPECT_EQ((std::vector<int64_t>{0, 1, 0, 2}), voltas["scores"][0]["played"].Ints());
    std::vector<std::pair<int, int>> r = Repeats(voltas);
    EXPECT_NE(r.end(), std::find(r.begin(), r.end(), std::make_pair(1, -1)));
    EXPECT_NE(r.end(), std::find(r.begin(), r.end(), std::make_pair(2, -2)));
    // The same with "|1" and ":|2".
    JsonValue bars = Music("C8|1D8:|2E8|]");
    EXPECT_EQ((std::vector<int64_t>{0, 1, 0, 2}), bars["scores"][0]["played"].Ints());
    // A repeat end without a start goes back to the beginning.
    EXPECT_EQ((std::vector<int64_t>{0, 1, 0, 1, 2}), Music("C8|D8:|E8|]")["scores"][0]["played"].Ints());
    // "::" ends one repeat and starts the next.
    EXPECT_EQ((std::vector<int64_t>{0, 0, 1, 1}), Music("|:C8::D8:|")["scores"][0]["played"].Ints());
    // Double and final bars add their bar lines.
    JsonValue kinds = Music("C8||D8[|E8|]");
    std::vector<int64_t> barKinds;
    for (const JsonValue& x : kinds["scores"][0]["repeats"].items()) barKinds.push_back(x["bar"].Int());
    EXPECT_NE(barKinds.end(), std::find(barKinds.begin(), barKinds.end(), 3));
    EXPECT_NE(barKinds.end(), std::find(barKinds.begin(), barKinds.end(), 7));
}

TEST_F(AbcTransferTest, UpbeatAndIrregularMeasures)
{
    JsonValue doc = Music("G|c2 B2 A2 G2|F6 A2|G7|]", "M:4/4\nL:1/8\nK:C\n");
    const JsonValue& m = doc["scores"][0]["measures"];
    EXPECT_EQ((std::vector<int64_t>{1, 8}), m[0]["time"].Ints());
    // The upbeat shows the meter the tune states, and is not counted in the measure numbers.
    EXPECT_EQ(1, m[0]["timeShown"].Int());
    EXPECT_EQ((std::vector<int64_t>{4, 0, 4}), m[0]["shown"].Ints());
    EXPECT_FALSE(m[0]["counted"].Bool());
    EXPECT_EQ((std::vector<int64_t>{4, 4}), m[1]["time"].Ints());
    EXPECT_EQ(20160, m[1]["start"].Int());
    EXPECT_EQ((std::vector<int64_t>{4, 4}), m[2]["time"].Ints());
    // A 5/8 bar inside 3/4.
    JsonValue odd = Music("C6|D5|E6|", "M:3/4\nL:1/8\nK:C\n");
    EXPECT_EQ((std::vector<int64_t>{5, 8}), odd["scores"][0]["measures"][1]["time"].Ints());
    EXPECT_EQ((std::vector<int64_t>{3, 4}), odd["scores"][0]["measures"][2]["time"].Ints());
}

TEST_F(AbcTransferTest, MeterKeyAndTempoChanges)
{
    JsonValue doc = Load("X:1\nT:Changes\nM:C|\nL:1/4\nQ:1/4=100\nK:D\nDEFG|\nM:3/4\nK:Bb\nB,CD|B,CD|]\n");
    const JsonValue& score = doc["scores"][0];
    EXPECT_EQ(100, score["tempo"].Int());
    EXPECT_EQ((std::vector<int64_t>{2, 2}), score["measures"][0]["time"].Ints());
    EXPECT_EQ(1, score["measures"][0]["symbol"].Int());
    EXPECT_EQ((std::vector<int64_t>{3, 4}), score["measures"][1]["time"].Ints());
    EXPECT_EQ(1, score["measures"][1]["timeShown"].Int());
    const JsonValue& changes = score["staves"][0]["changes"];
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(1, changes[1]["measure"].Int());
    EXPECT_EQ(3, changes[1]["key"][6].Int());  // B flat
    EXPECT_EQ((std::vector<int>{62, 64, 66, 67, 58, 60, 62, 58, 60, 62}), Pitches(doc));
    // The key change adds a double bar before it.
    bool doubleBar = false;
    for (const JsonValue& r : score["repeats"].items()) doubleBar = doubleBar || (r["measure"].Int() == 1 && r["bar"].Int() == 3);
    EXPECT_TRUE(doubleBar);
    // Words apart from the notes change nothing (those under the notes are the lyrics' tests).
    std::string with, without;
    Load("X:1\nT:W\nK:C\nCDEF|\nGABc|\nW:Last words\n", 0, nullptr, &with);
    Load("X:1\nT:W\nK:C\nCDEF|\nGABc|\n", 0, nullptr, &without);
    EXPECT_EQ(without, with);
}

TEST_F(AbcTransferTest, PartsInTheirOrder)
{
    const std::string body = "T:Parts\nM:4/4\nL:1/4\nK:C\nP:A\nCCCC|\nP:B\nDDDD|\n";
    const struct {
        const char* order;
        std::vector<int> firstPitches;
    } cases[] = {
        {"P:AAB\n", {60, 60, 62}},   {"P:A2B\n", {60, 60, 62}}, {"P:Ax3\n", {60, 60, 60}},
        {"P:(AB)2\n", {60, 62, 60, 62}}, {"P:BxA\n", {60}},     {"", {60, 62}},
    };
    for (const auto& c : cases) {
        JsonValue doc = Load(std::string("X:1\n") + c.order + body);
        std::vector<int> p = Pitches(doc);
        std::vector<int> firsts;
        for (size_t k = 0; k < p.size(); k += 4) firsts.push_back(p[k]);
        EXPECT_EQ(c.firstPitches, firsts) << c.order;
    }
    // A part the tune lacks stops the order there; what came before stays.
    short r = 0;
    JsonValue missing = Load("X:1\nP:AZB\n" + body, 0, &r);
    EXPECT_EQ(1, r);
    EXPECT_EQ(4u, Pitches(missing).size());
}

TEST_F(AbcTransferTest, VoicesGoOnInTheirOwnStaves)
{
    JsonValue doc = Load(
        "X:1\nT:Two voices\nM:4/4\nL:1/4\nK:C\n"
        "V:1\nCDEF|\nV:2\nC,D,E,F,|\nV:1\nGABc|\nV:2\nG,A,B,C|\n");
    const JsonValue& staves = doc["scores"][0]["staves"];
    ASSERT_EQ(2u, staves.size());
    EXPECT_EQ((std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72}), Pitches(doc, 0));
    EXPECT_EQ((std::vector<int>{48, 50, 52, 53, 55, 57, 59, 60}), Pitches(doc, 1));
    EXPECT_EQ(161280, Signs(doc, 0)[4].start);
    EXPECT_EQ(161280, Signs(doc, 1)[4].start);
}

// A voice's clef, as "clef=" or a clef name after its name, holds in its staff from the voice's
// start, or from its measure when the voice is named again later.
TEST_F(AbcTransferTest, VoicesTakeTheirClefs)
{
    // The clef kinds of a staff's changes: {measure, clef type}.
    auto clefs = [](const JsonValue& doc, int staff) {
        std::vector<std::pair<int64_t, int64_t>> v;
        for (const JsonValue& c : doc["scores"][0]["staves"][staff]["changes"].items())
            if (c.Has("clef")) v.push_back({c["measure"].Int(), c["clef"][0].Int()});
        return v;
    };
    using Changes = std::vector<std::pair<int64_t, int64_t>>;
    const struct {
        const char* voice;
        int64_t type;
    } cases[] = {{"V:2 clef=bass", 2}, {"V:2 bass", 2}, {"V:2 name=\"Low\" clef=alto", 3}, {"V:2", 1}, {"V:2 clef=perc", 1}};
    for (const auto& c : cases) {
        JsonValue doc = Load(std::string("X:1\nM:4/4\nL:1/4\nK:C\nV:1\nCDEF|\n") + c.voice + "\nC,D,E,F,|\n");
        EXPECT_EQ((Changes{{0, 1}}), clefs(doc, 0)) << c.voice;
        EXPECT_EQ((Changes{{0, c.type}}), clefs(doc, 1)) << c.voice;
        EXPECT_EQ((std::vector<int>{48, 50, 52, 53}), Pitches(doc, 1)) << c.voice;
    }
    JsonValue later = Load("X:1\nM:4/4\nL:1/4\nK:C\nV:1\nCDEF|\nV:2\nC,D,E,F,|\nV:1 clef=bass\nC,D,E,F,|\n");
    EXPECT_EQ((Changes{{0, 1}, {1, 2}}), clefs(later, 0));
    EXPECT_EQ((Changes{{0, 1}}), clefs(later, 1));
}

TEST_F(AbcTransferTest, FirstVoiceTakesTheStaffTheHeaderWroteOn)
{
    // The header's tempo, key and sound land on the staff the tune starts in, before any voice:
    // the first voice goes on there, no empty staff stands above the music.
    JsonValue doc = Load(
        "X:1\nQ:1/4=142\nT:Tempo first\n%%MIDI program 26\nM:4/4\nL:1/4\nK:G\n"
        "V:1\n%%MIDI program 72\nCDEF|\nV:2\nC,D,E,F,|\n");
    const JsonValue& staves = doc["scores"][0]["staves"];
    ASSERT_EQ(2u, staves.size());
    EXPECT_EQ((std::vector<int>{60, 62, 64, 66}), Pitches(doc, 0));
    EXPECT_EQ((std::vector<int>{48, 50, 52, 54}), Pitches(doc, 1));
    ASSERT_EQ(1u, staves[0]["dynamics"].size());
    EXPECT_EQ(142, staves[0]["dynamics"][0]["values"][0].Int());
    const JsonValue& instruments = doc["scores"][0]["instruments"];
    EXPECT_EQ(72, instruments[size_t(staves[0]["instrument"].Int())]["program"].Int());
    // Music before the first voice keeps its staff; the voice gets its own.
    JsonValue before = Load("X:1\nQ:1/4=100\nL:1/4\nK:C\nCDEF|\nV:2\nGABc|\n");
    ASSERT_EQ(2u, before["scores"][0]["staves"].size());
    EXPECT_EQ((std::vector<int>{60, 62, 64, 65}), Pitches(before, 0));
    EXPECT_EQ((std::vector<int>{67, 69, 71, 72}), Pitches(before, 1));
}

TEST_F(AbcTransferTest, StaveAndInstrumentDirectives)
{
    // The score's instruments as playback makes them: a default record appended to the table.
    gScoreUpcalls.ajouteInstrument = [](PartitionHandle score) -> short {
        short n = (*score)->nbInstruments;
        Handle h = (*score)->instruments;
        uint32_t size = uint32_t(n + 1) * sizeof(Instrument);
        if (h == nullptr) {
            h = NewHandleMemClear(size, FourCC('t', 'i', 'n', 's'));
            if (h == nullptr) return -1;
            (*score)->instruments = h;
        } else if (!RetailleHandle(h, int32_t(size))) {
            return -1;
        }
        std::memset(*h + n * sizeof(Instrument), 0, sizeof(Instrument));
        (*score)->nbInstruments = short(n + 1);
        return n;
    };
    std::string path = scratch_.write("instruments.abc",
                                      "X:1\nT:I\nK:C\n%%INSTR 'Drums' 10 20035@\nC|\nV:2\n%%INSTR 'drums' 10 20035@\nC|\n"
                                      "V:3\n%%INSTR 'Flute' 1 7300@\nD|\n");
    DialogPartition document;
    std::memset(&document, 0, sizeof document);
    PartitionHandle score = CreePartitionVide(&document);
    ASSERT_NE(nullptr, score);
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    EXPECT_EQ(1, ChargeMusiqueABC(&document, 0, nullptr));
    CloseFile();
    // The empty score's own instrument, then one for each name, whatever its case.
    ASSERT_EQ(3, (*score)->nbInstruments);
    const Instrument* table = reinterpret_cast<const Instrument*>(*(*score)->instruments);
    EXPECT_STREQ("Drums", table[1].nom);
    EXPECT_EQ(20035u, table[1].idBase);
    EXPECT_EQ(1, table[1].batterie);
    EXPECT_STREQ("Flute", table[2].nom);
    EXPECT_EQ(0, table[2].batterie);
    ASSERT_EQ(3, (*score)->nbPortees);
    EXPECT_EQ(1, (*(*score)->portees[0])->instrument);
    EXPECT_EQ(1, (*(*score)->portees[1])->instrument);
    EXPECT_EQ(2, (*(*score)->portees[2])->instrument);
    LibereDocument(&document);

    JsonValue doc = Load(
        "X:1\nT:Directives\nK:C\n%%STAVE 0 'Fl\\^ute'@INSTR 'Flute' 1 7300@\nCDEF|\n"
        "%%MIDI program 1\nGABc|\n");
    const JsonValue& staff = doc["scores"][0]["staves"][0];
    EXPECT_EQ("Fl\xC3\xBBte", staff["name"].Str());
    EXPECT_EQ(0, staff["type"].Int());
    // Other directives are not music.
    EXPECT_EQ((std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72}), Pitches(doc));
    // Without its closing "@" a directive ends with its line.
    JsonValue open = Load("X:1\nT:D\nK:C\n%%STAVE 0 'Voice'\nCDEF|\n");
    EXPECT_EQ("Voice", open["scores"][0]["staves"][0]["name"].Str());
    EXPECT_EQ(4u, Pitches(open).size());
}

TEST_F(AbcTransferTest, BadInputLoadsSafely)
{
    std::string binary;
    for (int k = 0; k < 4096; k++) binary += char((k * 131 + 7) & 0xFF);
    const std::string cases[] = {
        "X:1\n" + binary,
        "X:1\nT:" + binary + "\nK:C\n" + binary,
        "X:1\nK:C\n" + std::string(100000, 'c') + "\n",
        "X:1\nK:C\n[CEG\n",
        "X:1\nK:C\n(AB(cd(ef\n",
        "X:1\nK:C\n{gab\n",
        "X:1\nK:C\n\"unterminated chord name ABC\nDEF|\n",
        "X:1\nL:1/999999999\nM:99999/0\nQ:99999999/1=99999999\nK:C\nA999999999 B/////////// (9:9:9 abc|\n",
        "X:1\nK:C\n" + std::string(5000, '(') + std::string(5000, ')') + "\n",
        "X:1\nK:C\n" + std::string(3000, '>') + "A\n",
        "X:1\nK:C\nV:1\nV:2\nV:3\nV:4\nV:5\nV:6\nV:7\nV:8\nA|\n",
        "X:1\nK:C\n|1|2|3|4|5|6|7|8|9|[9[8::|:|::|:||]|]\n",
        "X:1\nK:C\n@KEY@DIV@NLG@TMP@NPO\n",
        "X:1\nK:C\n%STAVE 99999 '\n%INSTR 'x\n",
    };
    for (const std::string& c : cases) {
        short r = -1;
        JsonValue doc = Load(c, 0, &r);
        EXPECT_TRUE(r == 0 || r == 1);
        EXPECT_GE(doc["scores"].size(), 1u);
    }
}

TEST_F(AbcTransferTest, WholeTunes)
{
    // A reel and a waltz with parts, repeats, endings, chords and grace notes.
    JsonValue reel = Load(
        "X:1\nT:The Silver Spear\nR:reel\nM:4/4\nL:1/8\nK:D\n"
        "|:A|FA (3AAA BAFA|dfed BddB|FA (3AAA BAFA|dfed BdA:|\n"
        "|:g|fa (3aaa bfaf|gfed Bdd2|fa (3aaa bfaf|1 gfed Bdd:|2 gfed BddB|]\n");
    const JsonValue& score = reel["scores"][0];
    EXPECT_EQ("The Silver Spear", reel["texts"]["title"].Str());
    EXPECT_EQ((std::vector<int64_t>{1, 8}), score["measures"][0]["time"].Ints());
    std::vector<int64_t> played = score["played"].Ints();
    EXPECT_GT(played.size(), score["measures"].size());
    // Every sign lies inside the tune, one after another.
    int64_t last = -1;
    for (const Sign& s : Signs(reel)) {
        EXPECT_GE(s.start, last);
        last = s.start;
    }

    JsonValue waltz = Load(
        "X:2\nT:Si Bheag Si Mhor\nC:O'Carolan\nM:3/4\nL:1/4\nQ:3/8=60\nK:D\n"
        "de|f2 e|d2 B|{c}B2 A|F2 A|[D2F2A2] z|\n");
    EXPECT_EQ("O'Carolan", waltz["texts"]["composer"].Str());
    EXPECT_EQ(90, waltz["scores"][0]["tempo"].Int());
    EXPECT_EQ((std::vector<int64_t>{2, 4}), waltz["scores"][0]["measures"][0]["time"].Ints());
}

}  // namespace

namespace {

class AbcTransferMoreTest : public AbcTest {};

TEST_F(AbcTransferMoreTest, MeasureFilledWhenNoMeterFits)
{
    // Four eighths and a thirteenth-tuplet note make a length that no meter of 2 to 15 beats
    // fits: a rest fills the measure up to its meter, ahead of the notes in the first bar and
    // after them later.
    JsonValue doc = Music("C4 (13:4:1A|D6|E4 (13:4:1A|F6|", "M:3/4\nL:1/8\nK:C\n");
    std::vector<Sign> s = Signs(doc);
    ASSERT_EQ(8u, s.size());
    EXPECT_EQ((std::vector<int>{-1, 60, 69, 62, 64, 69, -1, 65}), [&] {
        std::vector<int> p;
        for (const Sign& x : s) p.push_back(x.pitch);
        return p;
    }());
    EXPECT_EQ(0, s[0].start);
    EXPECT_EQ(120960, s[2].start + s[2].duration);
    EXPECT_EQ(120960, s[3].start);
    EXPECT_EQ(3 * 120960, s[6].start + s[6].duration);
    EXPECT_EQ(3 * 120960, s[7].start);
    for (int m = 0; m < 4; m++)
        EXPECT_EQ((std::vector<int64_t>{3, 4}), doc["scores"][0]["measures"][m]["time"].Ints()) << m;
}

TEST_F(AbcTransferMoreTest, GregorianKeys)
{
    JsonValue doc = Music("CDE F2|", "L:1/4\nK:C Doh3\n");
    const JsonValue& staff = doc["scores"][0]["staves"][0];
    EXPECT_EQ(9, staff["type"].Int());
    EXPECT_EQ(3, staff["changes"][0]["clef"][0].Int());
    // The notes sound an octave lower on the chant staff and are all written as eighths, while
    // the time goes on by their written lengths.
    std::vector<Sign> s = Signs(doc);
    ASSERT_EQ(4u, s.size());
    EXPECT_EQ(48, s[0].pitch);
    for (const Sign& x : s) EXPECT_EQ(20160, x.duration);
}

TEST_F(AbcTransferMoreTest, DecorationLineEndsWithItsLine)
{
    // "m" passes over the rest of its source line only, whatever the file's line ends.
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string nl = end;
        JsonValue doc = Load("X:1" + nl + "T:m" + nl + "K:C" + nl + "ABm the rest" + nl + "cd|" + nl);
        std::vector<int> p;
        for (const Sign& s : Signs(doc)) p.push_back(s.pitch);
        EXPECT_EQ((std::vector<int>{69, 71, 72, 74}), p);
    }
}

// A tempo change in the body of a tune is a tempo mark at its time, and the tempo curve is made
// as the tune is read.
TEST_F(AbcTransferTest, ABodyTempoChangeBecomesAMarkOnTheCurve)
{
    PartitionHandle s = Model("X:1\nT:T\nM:4/4\nL:1/4\nQ:1/4=100\nK:C\nCDEF|\nQ:1/4=50\nGABc|]\n");
    ASSERT_NE(nullptr, s);
    EXPECT_NE((*s)->courbeTempo, nullptr);
    EXPECT_FLOAT_EQ(CvtTempsEnTempo(s, 0), 100.0f);
    EXPECT_FLOAT_EQ(CvtTempsEnTempo(s, 161280 + 40320), 50.0f);
}

// A tempo field is drawn where it stands: a black tempo mark above the staff with the field's
// words, and the figure of its beat unit with the value when it writes one; the words tell no
// tempo of their own.
TEST_F(AbcTransferTest, TempoFieldsAreDrawnAsTempoMarks)
{
    const struct {
        const char* q;
        const char* words;
        uint32_t unit;  // 0: no figure
        float tempo;    // quarters a minute
    } cases[] = {
        {"1/4=100", "", 40320, 100},       {"3/8=60", "", 60480, 90},
        {"\"Allegro\" 1/4=132", "Allegro ", 40320, 132}, {"\"Andante\"", "Andante", 0, 120},
        {"120", "", 20160, 60},            {"C=100", "", 20160, 50},
        {"1/8 3/8=40", "", 80640, 80},
    };
    for (const auto& c : cases) {
        PartitionHandle s = Model(std::string("X:1\nT:T\nM:6/8\nL:1/8\nQ:") + c.q + "\nK:C\nCDE FGA|]\n");
        ASSERT_NE(nullptr, s) << c.q;
        PorteeHandle staff = (*s)->portees[0];
        std::vector<const Dynamique*> marks;
        for (int32_t k = 0; k < (*staff)->nbDynamiques; k++) {
            const Dynamique* d = &reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[k];
            if (d->sorte == 22) marks.push_back(d);
        }
        ASSERT_EQ(1u, marks.size()) << c.q;
        const Dynamique* d = marks[0];
        EXPECT_EQ(0, d->tempsDebut) << c.q;
        EXPECT_STREQ(c.words, d->texte) << c.q;
        EXPECT_EQ(c.unit != 0 ? 1 : 0, d->valeur16) << c.q;
        if (c.unit != 0) {
            EXPECT_EQ(c.unit, d->valeur32) << c.q;
        }
        EXPECT_EQ(255, d->valeurs[0]) << c.q;
        EXPECT_FLOAT_EQ(c.tempo, CvtTempsEnTempo(s, 20160)) << c.q;
    }
}

// Bowing signs stand above their notes whichever way the stems go.
TEST_F(AbcTransferTest, BowingSignsStandAboveTheNotes)
{
    PartitionHandle s = Model("X:1\nT:T\nL:1/4\nK:C\nuG vc !upbow!C !downbow!e|]\n");
    ASSERT_NE(nullptr, s);
    PorteeHandle staff = (*s)->portees[0];
    const short codes[] = {15, 44, 15, 44};
    for (int32_t i = 0; i < 4; i++) {
        const ParamEffet* e = GetParamEffetIndexNote(staff, i);
        ASSERT_NE(nullptr, e) << i;
        ASSERT_EQ(1, GetNbMarks(e->marks)) << i;
        const Mark& m = reinterpret_cast<const Mark*>(*e->marks)[0];
        EXPECT_EQ(codes[i], m.code) << i;
        EXPECT_EQ(0, m.placement) << i;
        EXPECT_EQ(0, m.suitTige) << i;
    }
}

}  // namespace
