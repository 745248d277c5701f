// ABC constructs as real tunes write them, one small tune each, checked note by note on the model
// (pitch, onset, length) with the mark, clef, meter, tempo or repeat the construct gives.
#include "tests/import/abc/abc_fixture.h"

#include "score/repeats/repeats.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class AbcConstructTest : public AbcTest {};

constexpr int64_t E = 20160;  // an eighth: the unit length of these tunes

struct Expected {
    int pitch;  // -1 a rest
    int64_t start, duration;
};
struct Case {
    const char* what;
    const char* music;
    std::vector<Expected> signs;
};

// Notes and their times: each construct reads into the notes the standard gives.
TEST_F(AbcConstructTest, NotesAndTimes)
{
    const Case cases[] = {
        {"thin-thick bar inside", "AB|]cd|", {{69, 0, E}, {71, E, E}, {72, 2 * E, E}, {74, 3 * E, E}}},
        {"thick-thin bar inside", "AB[|cd|", {{69, 0, E}, {71, E, E}, {72, 2 * E, E}, {74, 3 * E, E}}},
        {"invisible bar", "AB[|]cd|", {{69, 0, E}, {71, E, E}, {72, 2 * E, E}, {74, 3 * E, E}}},
        {"inline unit length", "A[L:1/16]AB|", {{69, 0, E}, {69, E, E / 2}, {71, 3 * E / 2, E / 2}}},
        {"inline key", "f[K:G]f|", {{77, 0, E}, {78, E, E}}},
        {"inline clef keeps the key", "[K:G]f[K:bass]f|", {{78, 0, E}, {78, E, E}}},
        {"inline field not a chord", "A[I:MIDI program 1][P:A][r:x]B|", {{69, 0, E}, {71, E, E}}},
        {"bang decorations", "!trill!A!ff!B!fermata!c|", {{69, 0, E}, {71, E, E}, {72, 2 * E, E}}},
        {"plus decorations", "+trill+A+p+B|", {{69, 0, E}, {71, E, E}}},
        {"old plus chord", "+CE+G|", {{60, 0, E}, {64, 0, E}, {67, E, E}}},
        {"letter decorations", "TA LB Mc|", {{69, 0, E}, {71, E, E}, {72, 2 * E, E}}},
        {"chord length from the first note", "[C2G]A|", {{60, 0, 2 * E}, {67, 0, 2 * E}, {69, 2 * E, E}}},
        {"chord length after it", "[CE]2A|", {{60, 0, 2 * E}, {64, 0, 2 * E}, {69, 2 * E, E}}},
        {"broken chords", "[CE]>[DF]|", {{60, 0, 3 * E / 2}, {64, 0, 3 * E / 2}, {62, 3 * E / 2, E / 2}, {65, 3 * E / 2, E / 2}}},
        {"broken rhythm before a slur", "A>(Bc)|", {{69, 0, 3 * E / 2}, {71, 3 * E / 2, E / 2}, {72, 2 * E, E}}},
        {"broken rhythm before a chord symbol", "A<\"G\"B|", {{69, 0, E / 2}, {71, E / 2, 3 * E / 2}}},
        {"broken rhythm before a grace", "A>{c}B|", {{69, 0, 3 * E / 2}, {71, 3 * E / 2, E / 2}}},
        {"microtones", "_/e^3/2fA|", {{76, 0, E}, {78, E, E}, {69, 2 * E, E}}},
        {"unterminated decoration", "AB!trill\nc|", {{69, 0, E}, {71, E, E}, {72, 2 * E, E}}},
        {"unterminated chord", "A[CE\nc|", {{69, 0, E}, {60, E, E}, {64, E, E}, {72, 2 * E, E}}},
        {"measure rests", "C8|Z2|D8|", {{60, 0, 8 * E}, {-1, 8 * E, 8 * E}, {-1, 16 * E, 8 * E}, {62, 24 * E, 8 * E}}},
        {"unseen measure rest", "C8|X|D8|", {{60, 0, 8 * E}, {62, 16 * E, 8 * E}}},
        {"measure rest inside a measure", "C4 Z|D8|", {{60, 0, 4 * E}, {-1, 4 * E, 8 * E}, {62, 12 * E, 8 * E}}},
        {"older line-break sign", "AB!\ncd|", {{69, 0, E}, {71, E, E}, {72, 2 * E, E}, {74, 3 * E, E}}},
        {"line-break signs around bars", "A|!B|!c|", {{69, 0, E}, {71, E, E}, {72, 2 * E, E}}},
    };
    for (const Case& c : cases) {
        JsonValue doc = Music(c.music);
        std::vector<Sign> got = Signs(doc);
        ASSERT_EQ(c.signs.size(), got.size()) << c.what;
        for (size_t k = 0; k < got.size(); k++) {
            // Chord members may come in either order.
            bool found = false;
            for (const Sign& s : got)
                found = found || (s.pitch == c.signs[k].pitch && s.start == c.signs[k].start && s.duration == c.signs[k].duration);
            EXPECT_TRUE(found) << c.what << ": note " << k << " (" << c.signs[k].pitch << " at " << c.signs[k].start
                               << " for " << c.signs[k].duration << ")";
        }
    }
}

// Marks and dynamics from the decorations, in each form the standard gives them.
TEST_F(AbcConstructTest, DecorationsAreMarksAndDynamics)
{
    const struct {
        const char* music;
        int code;  // the mark code of the first note
    } marks[] = {{"!trill!A|", 31}, {"TA|", 31}, {"+trill+A|", 31}, {"!fermata!A|", 49}, {"HA|", 49},
                 {"!accent!A|", 94}, {"LA|", 94}, {"!>!A|", 94}, {"MA|", 37}, {"!uppermordent!A|", 36},
                 {"PA|", 36}, {"!upbow!A|", 15}, {"uA|", 15}, {"!downbow!A|", 44}, {"vA|", 44},
                 {"!tenuto!A|", 59}, {"!staccato!A|", 60}, {".A|", 60}, {"!roll!A|", 30}, {"~A|", 30}};
    for (const auto& m : marks) {
        JsonValue doc = Music(m.music);
        const JsonValue& note = Note(doc, 0);
        ASSERT_TRUE(note.Has("marks")) << m.music;
        EXPECT_EQ(m.code, note["marks"][0]["code"].Int()) << m.music;
    }
    JsonValue doc = Music("!ff!A B !p!c +mf+d|");
    const JsonValue& d = doc["scores"][0]["staves"][0]["dynamics"];
    ASSERT_EQ(3u, d.size());
    EXPECT_EQ(9, d[0]["kind"].Int());
    EXPECT_EQ(0, d[0]["start"].Int());
    EXPECT_EQ(5, d[1]["kind"].Int());
    EXPECT_EQ(2 * E, d[1]["start"].Int());
    EXPECT_EQ(7, d[2]["kind"].Int());
    EXPECT_EQ(3 * E, d[2]["start"].Int());
    // An unknown decoration adds nothing, and nothing of its name becomes a note.
    EXPECT_EQ(2u, Signs(Music("!nonsense!A!mf!B|")).size());
}

// Bar lines inside a tune play on; only the tune's last bar ends it and its first starts it.
TEST_F(AbcConstructTest, ThinThickBarsInsideATuneAreBarLines)
{
    JsonValue doc = Music("ABcd efga|]ABcd efga|[|ABcd efga|]");
    bool endInside = false, endLast = false, startInside = false;
    for (const JsonValue& r : doc["scores"][0]["repeats"].items()) {
        int64_t m = r["measure"].Int();
        if (r["action"].Int() == kActionFinMusique) (m < 2 ? endInside : endLast) = true;
        if (r["action"].Int() == kActionDepart && m > 0) startInside = true;
    }
    EXPECT_FALSE(endInside);
    EXPECT_TRUE(endLast);
    EXPECT_FALSE(startInside);
    EXPECT_EQ(24u, Signs(doc).size());
    // Every measure is played.
    EXPECT_EQ(3u, doc["scores"][0]["played"].size());
}

// Inline fields act at their place: a clef change, a meter change, a tempo change.
TEST_F(AbcConstructTest, InlineFieldsActAtTheirPlace)
{
    JsonValue doc = Music("ABcd efga|[K:bass]A,B,CD EFGA|[M:3/4]ABc def|[Q:1/4=60]ABc def|");
    const JsonValue& score = doc["scores"][0];
    const JsonValue& changes = score["staves"][0]["changes"];
    bool bass = false;
    for (const JsonValue& c : changes.items())
        if (c["measure"].Int() == 1 && c["clef"][0].Int() == 2) bass = true;
    EXPECT_TRUE(bass);
    EXPECT_EQ((std::vector<int64_t>{3, 4}), score["measures"][2]["time"].Ints());
    EXPECT_EQ(1, score["measures"][2]["timeShown"].Int());
    EXPECT_EQ(28u, Signs(doc).size());
    EXPECT_EQ(57, Signs(doc)[8].pitch);  // A, under the bass clef
}

// A voice overlay lays its notes over the measure from its start; the voice goes on after it.
TEST_F(AbcConstructTest, VoiceOverlayLaysNotesOverTheMeasure)
{
    JsonValue doc = Music("ABcd efga & C8|ABcd efga|");
    std::vector<Sign> main = Signs(doc, 0);
    ASSERT_EQ(16u, main.size());
    EXPECT_EQ(8 * E, main[8].start);
    ASSERT_GE(doc["scores"][0]["staves"].size(), 2u);
    std::vector<Sign> over = Signs(doc, 1);
    ASSERT_EQ(1u, over.size());
    EXPECT_EQ(60, over[0].pitch);
    EXPECT_EQ(0, over[0].start);
    EXPECT_EQ(8 * E, over[0].duration);
}

// The meter is the one the M field states: an upbeat is a short first measure of it, "C" is 4/4
// and "C|" 2/2, each shown as the tune writes it.
TEST_F(AbcConstructTest, MeterFromTheField)
{
    const struct {
        const char* meter;
        const char* music;
        std::vector<int64_t> shown;  // numerator, added numerator, denominator
        int symbol;
    } cases[] = {{"6/8", "A|BcB AGF|E3 E2|]", {6, 0, 8}, 0},
                 {"C", "A2|B2c2 d2e2|f8|]", {4, 0, 4}, 1},
                 {"C|", "AB|c2d2 e2f2|g8|]", {2, 0, 2}, 1}};
    for (const auto& c : cases) {
        JsonValue doc = Music(c.music, std::string("M:") + c.meter + "\nL:1/8\nK:C\n");
        const JsonValue& m = doc["scores"][0]["measures"];
        ASSERT_GE(m.size(), 3u) << c.meter;
        EXPECT_EQ(c.shown, m[0]["shown"].Ints()) << c.meter;
        EXPECT_EQ(1, m[0]["timeShown"].Int()) << c.meter;
        EXPECT_EQ(c.symbol, m[0]["symbol"].Int()) << c.meter;
        EXPECT_FALSE(m[0]["counted"].Bool()) << c.meter;
        EXPECT_EQ(c.shown, m[1]["shown"].Ints()) << c.meter;
        EXPECT_EQ(0, m[1]["timeShown"].Int()) << c.meter;
    }
}

// Repeats play as the tune writes them: a repeat end without a start goes back to the previous
// repeat end or the double bar after it, repeats do not nest, a part's repeat goes back to the part's own start, and a "::"
// that closes a second ending starts the next repeat only.
TEST_F(AbcConstructTest, RepeatsPlayInTheWrittenOrder)
{
    const struct {
        const char* what;
        const char* header;
        const char* music;
        std::vector<int64_t> played;
    } cases[] = {
        {"end after end", "", "|:AB:|cd:|", {0, 0, 1, 1}},
        {"double repeat after end", "", "|:AB:|cd::ef:|", {0, 0, 1, 1, 2, 2}},
        {"double repeat without start", "", "AB::cd:|", {0, 0, 1, 1}},
        {"second ending then double repeat", "", "|:AB|1cd:|2ef::gA:|", {0, 1, 0, 2, 3, 3}},
        // A first ending's repeat with no start of its own goes back to the previous repeat end,
        // not to the tune's start.
        {"first ending after an end", "", "AB:|cd|1ef:|2gA|]", {0, 0, 1, 2, 1, 3}},
        {"first ending after an end, brackets", "", "AB:|cd[1ef:|[2gA|]", {0, 0, 1, 2, 1, 3}},
        {"first ending without a start", "", "AB|cd|1ef:|2gA|]", {0, 1, 2, 0, 1, 3}},
        {"first ending after an end, upbeat", "", "A|B2c2:|\nd|e2f2[1g3:|[2a3|]", {0, 1, 0, 1, 2, 3, 4, 2, 3, 5}},
        // After a repeat end, a double bar starts the next section: the next repeat end without
        // a start goes back to the latest of them; before any repeat end it changes nothing.
        {"double bar after an end", "", "AB:|cd||ef:|gA|]", {0, 0, 1, 2, 2, 3}},
        {"plain bar after an end", "", "AB:|cd|ef:|gA|]", {0, 0, 1, 2, 1, 2, 3}},
        {"two double bars after an end", "", "AB:|cd||ef||gA:|B2|]", {0, 0, 1, 2, 3, 3, 4}},
        {"thick bars after an end", "", "AB:|cd|]ef:|gA[|B2:|c2|]", {0, 0, 1, 2, 2, 3, 4, 4, 5}},
        {"double bar, then double repeat", "", "AB:|cd||ef::gA:|B2|]", {0, 0, 1, 2, 2, 3, 3, 4}},
        {"double bar, then first ending", "", "AB:|cd||ef|1gA:|2Bc|]", {0, 0, 1, 2, 3, 2, 4}},
        {"double bar before any end", "", "AB||cd|ef:|gA|]", {0, 1, 2, 0, 1, 2, 3}},
        {"double bar after a start", "", "|:AB||cd:|ef|]", {0, 1, 0, 1, 2}},
        {"parts", "P:ABA\n", "P:A\nAB:|\nP:B\ncd|]", {0, 0, 1, 2, 2}},
        // A last measure short of the meter leaves no empty measure to play after it.
        {"short last measure", "", "A|B2c2|d3:|", {0, 1, 2, 0, 1, 2}},
        {"short last measure, double bar", "", "A|B2c2|d3||\n\n", {0, 1, 2}},
        // Nor does a bar line at the very end of a full last measure.
        {"full last measure, double bar", "", "B2c2|d4||\n", {0, 1}},
        {"irregular measures, double bar", "", "B2c2d2|d4e2||\n", {0, 1}},
        {"short last measure, double repeat", "P:AA\n", "P:A\nA|B2c2|d3::", {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        JsonValue doc = Music(c.music, std::string(c.header) + "M:2/4\nL:1/8\nK:C\n");
        EXPECT_EQ(c.played, doc["scores"][0]["played"].Ints()) << c.what;
    }
}

// An upbeat of any length is a short first measure, and a header line that is no field is no
// music when the key follows it.
TEST_F(AbcConstructTest, UpbeatsAndStrayHeaderLines)
{
    JsonValue doc = Music("ABC|d2dd d2cB|", "M:2/4\nL:1/16\nK:C\n");
    const JsonValue& m = doc["scores"][0]["measures"];
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(3 * E / 2, m[0]["duration"].Int());
    EXPECT_FALSE(m[0]["counted"].Bool());
    EXPECT_EQ((std::vector<int64_t>{2, 0, 4}), m[0]["shown"].Ints());
    ASSERT_EQ(9u, Signs(doc).size());
    EXPECT_EQ(3 * E / 2, Signs(doc)[3].start);

    std::vector<Sign> notes = Signs(Load("X:1\nT:Stray\nN bars 3 and 5 are |f2ed|\nM:2/4\nL:1/8\nK:C\nAB|cd|\n"));
    ASSERT_EQ(4u, notes.size());
    EXPECT_EQ(69, notes[0].pitch);
    EXPECT_EQ(0, notes[0].start);
}

// A drum voice (the drum channel, or a voice declared "perc") plays each of its keys on that
// key's drum, through "%%MIDI drummap" when it names one: its drawn staff is silent and a staff
// per key, not drawn, plays its notes of that key. A melodic voice stays one staff.
TEST_F(AbcConstructTest, DrumVoicesPlayEachKeyOnItsDrum)
{
    const struct {
        const char* what;
        const char* music;
        std::vector<int64_t> keys;  // the drums, in the order of their staves
    } cases[] = {
        {"drum channel", "%%MIDI channel 10\nD^F D^F|", {62, 66}},
        {"drum map", "%%MIDI channel 10\n%%MIDI drummap D 36\n%%MIDI drummap ^F, 42\nD^F, D^F,|", {36, 42}},
        {"perc voice", "V:1 perc\nD^F D^F|", {62, 66}},
        {"melodic", "D^F D^F|", {}},
    };
    for (const auto& c : cases) {
        JsonValue doc = Music(c.music);
        const JsonValue& score = doc["scores"][0];
        const JsonValue& staves = score["staves"];
        ASSERT_EQ(1 + c.keys.size(), staves.size()) << c.what;
        EXPECT_EQ(c.keys.empty() ? 127 : 0, staves[0]["volume"].Int()) << c.what;
        EXPECT_EQ(4u, Signs(doc, 0).size()) << c.what;
        for (size_t k = 0; k < c.keys.size(); k++) {
            const JsonValue& ins = score["instruments"][size_t(staves[k + 1]["instrument"].Int())];
            EXPECT_EQ(1, ins["drum"].Int()) << c.what;
            EXPECT_EQ(20000 + c.keys[k], ins["id"].Int()) << c.what;
            std::vector<Sign> notes;
            for (const Sign& n : Signs(doc, int(k + 1)))
                if (n.pitch >= 0) notes.push_back(n);
            ASSERT_EQ(2u, notes.size()) << c.what;
            EXPECT_EQ(int64_t(k) * E, notes[0].start) << c.what;
            EXPECT_EQ(int64_t(k) * E + 2 * E, notes[1].start) << c.what;
        }
    }
}

// A tune of rests keeps its staff; "%%MIDI program" gives the voice its sound.
TEST_F(AbcConstructTest, RestsOnlyAndMidiProgram)
{
    JsonValue rests = Music("z8|z8|]");
    ASSERT_EQ(1u, rests["scores"][0]["staves"].size());
    EXPECT_EQ(2u, Signs(rests).size());

    JsonValue doc = Load("X:1\nT:Two sounds\nL:1/8\nK:C\nV:1\n%%MIDI program 40\nABcd|\nV:2\n%%MIDI program 1 73\nCDEF|\n");
    const JsonValue& score = doc["scores"][0];
    ASSERT_EQ(2u, score["staves"].size());
    std::vector<int64_t> programs;
    for (const JsonValue& st : score["staves"].items()) {
        int64_t i = st["instrument"].Int();
        ASSERT_GE(i, 0);
        ASSERT_LT(size_t(i), score["instruments"].size());
        programs.push_back(score["instruments"][size_t(i)]["program"].Int());
    }
    EXPECT_EQ((std::vector<int64_t>{40, 73}), programs);
    ASSERT_EQ(4u, Signs(doc, 1).size());
    EXPECT_EQ(60, Signs(doc, 1)[0].pitch);
}

// A line that ends on a full measure without a bar line closes that measure: one measure a line
// does not merge into measures of twice the meter. A bar line at the next line's start, or a
// measure the next line goes on with, is left as written; the accidentals run on to the next
// bar line, and no beam crosses the line end.
TEST_F(AbcConstructTest, FullMeasureAtALineEndIsClosed)
{
    constexpr int64_t B = 4 * E;  // a measure of 2/4
    const struct {
        const char* what;
        const char* music;
        std::vector<int64_t> durations;  // of the measures
        std::vector<int64_t> pitches;
    } cases[] = {
        {"one measure a line", "c4 G4\nG4G4 | A8|]", {B, B, B}, {72, 67, 67, 67, 69}},
        {"bar line on the next line", "G8\n|G4G4|]", {B, B}, {67, 67, 67}},
        {"measure going on", "G4\nG4|A8|]", {B, B}, {67, 67, 69}},
        {"accidental runs on", "^F8\nF8|F8|]", {B, B, B}, {66, 66, 65}},
        {"CR LF line ends", "G8\r\nG4G4|]\r", {B, B}, {67, 67, 67}},
        {"chord at the line end", "G4[CE]4\nG8|]", {B, B}, {67, 64, 60, 67}},  // the chord's members from the top
    };
    for (const auto& c : cases) {
        JsonValue doc = Music(c.music, "M:2/4\nL:1/16\nK:C\n");
        std::vector<int64_t> durations;
        for (const JsonValue& m : doc["scores"][0]["measures"].items()) durations.push_back(m["duration"].Int());
        EXPECT_EQ(c.durations, durations) << c.what;
        std::vector<int64_t> pitches;
        for (const Sign& s : Signs(doc)) pitches.push_back(s.pitch);
        EXPECT_EQ(c.pitches, pitches) << c.what;
    }
    JsonValue beams = Music("GA\nBc|]", "M:2/4\nL:1/8\nK:C\n");
    bool beamed = false;
    for (const JsonValue& flag : Note(beams, 1)["flags"].items()) beamed = beamed || flag.Str() == "beam";
    EXPECT_FALSE(beamed);
}

}  // namespace
