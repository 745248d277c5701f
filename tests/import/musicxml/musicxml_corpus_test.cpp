// Real MusicXML files: every file of the test suite kept beside the tests loads without a crash or
// a block left behind, and a few files per area give the model their titles describe.
#include "tests/import/musicxml/musicxml_fixture.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> names;
    if (DIR* d = opendir(ZV_MUSICXML_DATA)) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && (n.substr(n.size() - 4) == ".xml" || n.find(".musicxml") != std::string::npos)) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class MusicXmlCorpusTest : public MusicXmlTest {};

TEST_F(MusicXmlCorpusTest, EveryFileLoadsIntoStavesAndMeasures)
{
    std::vector<std::string> files = CorpusFiles();
    ASSERT_GE(files.size(), 70u);
    for (const std::string& name : files) {
        std::string reason;
        JsonValue doc = Load(Corpus(name), &reason);
        ASSERT_FALSE(doc.IsNull()) << name << ": " << reason;
        EXPECT_EQ("musicxml", doc["format"].Str()) << name;
        const JsonValue& score = doc["scores"][0];
        // A part element without an id names no part of the list: that file has no staff.
        if (name != "41g-PartNoId.xml") {
            EXPECT_GE(score["staves"].size(), 1u) << name;
        }
        EXPECT_GE(score["measures"].size(), 1u) << name;
        // Measures follow one another and every sign starts inside the score.
        int64_t end = 0;
        for (const JsonValue& m : score["measures"].items()) {
            EXPECT_EQ(end, m["start"].Int()) << name;
            EXPECT_GT(m["duration"].Int(), 0) << name;
            end += m["duration"].Int();
        }
        for (const JsonValue& staff : score["staves"].items())
            for (const JsonValue& s : staff["signs"].items()) {
                EXPECT_GE(s["start"].Int(), 0) << name;
                EXPECT_LE(s["start"].Int() + s["duration"].Int(), end) << name << " sign " << s["i"].Int();
            }
    }
}

TEST_F(MusicXmlCorpusTest, PitchesAndAccidentals)
{
    JsonValue doc = Load(Corpus("01a-Pitches-Pitches.xml"));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_GE(n.size(), 32u);
    // G2 up the scale to C3, and the chromatic part: sharps (code 1) then flats (code 3).
    const int64_t scale[] = {43, 45, 47, 48, 50, 52, 53, 55};
    for (int i = 0; i < 8; i++) EXPECT_EQ(scale[i], n[i]["pitch"].Int()) << i;
    bool sharp = false, flat = false;
    for (const JsonValue& s : n) {
        sharp = sharp || (s["accidental"].Int() & 7) == 1;
        flat = flat || (s["accidental"].Int() & 7) == 3;
    }
    EXPECT_TRUE(sharp);
    EXPECT_TRUE(flat);

    // Editorial and parenthesised accidentals keep their bracket bit.
    JsonValue ed = Load(Corpus("01e-Pitches-EditorialCautionaryAccidentals.xml"));
    bool brackets = false;
    for (const JsonValue& s : Written(ed, 0)) brackets = brackets || (s["accidental"].Int() & 0x10) != 0;
    EXPECT_TRUE(brackets);
}

TEST_F(MusicXmlCorpusTest, DurationsAndTuplets)
{
    JsonValue doc = Load(Corpus("03aa-Rhythm-Durations.xml"));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_GE(n.size(), 10u);
    const int64_t values[] = {322560, 161280, 80640, 40320, 20160, 10080, 5040, 2520};
    for (int i = 0; i < 8; i++) EXPECT_EQ(values[i], n[i]["duration"].Int()) << i;
    // Dotted values in the second measure.
    EXPECT_EQ(483840, n[9]["duration"].Int());
    EXPECT_EQ(60480, n[12]["duration"].Int());

    JsonValue t = Load(Corpus("23b-Tuplets-Styles.xml"));
    std::vector<JsonValue> tn = Written(t, 0);
    ASSERT_GE(tn.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(13440, tn[i]["duration"].Int());
        EXPECT_EQ((std::vector<int64_t>{3, 2}), tn[i]["tuplet"].Ints());
    }
}

TEST_F(MusicXmlCorpusTest, VoicesAndChords)
{
    JsonValue doc = Load(Corpus("21a-Chord-Basic.xml"));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_GE(n.size(), 2u);
    EXPECT_TRUE(n[0]["flags"].Contains("chord"));
    EXPECT_EQ(n[0]["start"].Int(), n[1]["start"].Int());
    EXPECT_EQ((std::vector<int64_t>{69, 65}), (std::vector<int64_t>{n[0]["pitch"].Int(), n[1]["pitch"].Int()}));

    // A part of two staves, the second with three voices: a staff per voice, fused per staff, in
    // one group; the third voice's notes land on its own staff.
    JsonValue mv = Load(Corpus("42b-MultiVoice-MidMeasureClefChange.xml"));
    const JsonValue& score = mv["scores"][0];
    ASSERT_EQ(4u, score["staves"].size());
    EXPECT_EQ((std::vector<int64_t>{2, 1}), score["staves"][1]["fusion"].Ints());
    EXPECT_EQ((std::vector<int64_t>{2, 0}), score["staves"][3]["fusion"].Ints());
    EXPECT_EQ(2, score["staves"][3]["xml"]["voice"].Int());
    EXPECT_EQ("MusicXML Part-3", score["staves"][3]["name"].Str());
    EXPECT_FALSE(Written(mv, 3).empty());
    ASSERT_EQ(1u, score["groups"].size());
    EXPECT_EQ(0, score["groups"][0]["first"].Int());
    EXPECT_EQ(3, score["groups"][0]["last"].Int());
}

TEST_F(MusicXmlCorpusTest, PartGroupsFromThePartList)
{
    JsonValue doc = Load(Corpus("41c-StaffGroups.xml"));
    const JsonValue& g = doc["scores"][0]["groups"];
    bool oboes = false, line = false, outer = false;
    for (const JsonValue& x : g.items()) {
        oboes = oboes || (x["name"].Str() == "Oboe through Clarinet" && x["kind"].Int() == 1 && x["barlines"].Int() == 1 &&
                          x["first"].Int() == 3 && x["last"].Int() == 5);
        line = line || (x["kind"].Int() == 4 && x["first"].Int() == 3 && x["last"].Int() == 4);
        outer = outer || (x["kind"].Int() == 1 && x["first"].Int() == 0 && x["last"].Int() == 11);
    }
    EXPECT_TRUE(oboes);
    EXPECT_TRUE(line);
    EXPECT_TRUE(outer);
}

TEST_F(MusicXmlCorpusTest, TiesAndSlurs)
{
    JsonValue doc = Load(Corpus("33b-Spanners-Tie.xml"));
    const JsonValue& first = Signs(doc, 0)[0];
    EXPECT_EQ(1, first["slur"]["sign"].Int());
    EXPECT_TRUE(first["slur"]["tie"].Bool());

    JsonValue s = Load(Corpus("42b-MultiVoice-MidMeasureClefChange.xml"));
    const JsonValue& slurred = Signs(s, 0)[3];
    EXPECT_EQ(4, slurred["slur"]["sign"].Int());
    EXPECT_FALSE(slurred["slur"]["tie"].Bool());
}

TEST_F(MusicXmlCorpusTest, KeysClefsAndTimeSignatures)
{
    JsonValue keys = Load(Corpus("13aa-KeySignatures-Extreme.xml"));
    const JsonValue& changes = Staff(keys, 0)["changes"];
    // -7 fifths in measure 5: C flat major, every degree flat; +7 in measure 6: C sharp major.
    ASSERT_GE(changes.size(), 6u);
    EXPECT_EQ((std::vector<int64_t>{3, 3, 3, 3, 3, 3, 3}), changes[4]["key"].Ints());
    EXPECT_EQ((std::vector<int64_t>{0, 3}), changes[4]["tonic"].Ints());
    EXPECT_EQ((std::vector<int64_t>{1, 1, 1, 1, 1, 1, 1}), changes[5]["key"].Ints());

    JsonValue clefs = Load(Corpus("12aa-Clefs_Pitch_Traditional.xml"));
    const JsonValue& c = Staff(clefs, 0)["changes"];
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(1, c[0]["clef"][0].Int());   // G
    EXPECT_EQ(3, c[1]["clef"][0].Int());   // C on the third line
    EXPECT_EQ(0, c[1]["clef"][1].Int());
    EXPECT_EQ(1, c[2]["clef"][1].Int());   // C on the fourth line
    EXPECT_EQ(2, c[3]["clef"][0].Int());   // F

    JsonValue times = Load(Corpus("11a-TimeSignatures.xml"));
    const JsonValue& m = times["scores"][0]["measures"];
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(1, m[0]["symbol"].Int());    // cut time
    EXPECT_EQ((std::vector<int64_t>{2, 2}), m[0]["time"].Ints());
    EXPECT_EQ(1, m[1]["symbol"].Int());    // common time
    EXPECT_EQ((std::vector<int64_t>{4, 4}), m[1]["time"].Ints());
    EXPECT_EQ(0, m[2]["symbol"].Int());

    JsonValue single = Load(Corpus("11g-TimeSignatures-SingleNumber.xml"));
    EXPECT_EQ(-1, single["scores"][0]["measures"][0]["shown"][2].Int());
}

TEST_F(MusicXmlCorpusTest, RepeatsAndEndings)
{
    // times="5" plays the measure five times.
    JsonValue doc = Load(Corpus("45a-SimpleRepeat.xml"));
    EXPECT_EQ((std::vector<int64_t>{0, 0, 0, 0, 0, 1}), doc["scores"][0]["played"].Ints());

    JsonValue alt = Load(Corpus("45e-Repeats-Nested-Alternatives.xml"));
    const JsonValue& r = alt["scores"][0]["repeats"];
    bool first = false, second = false;
    for (const JsonValue& x : r.items()) {
        if (x["measure"].Int() == 1 && x["volta"].Ints() == std::vector<int64_t>{1}) first = true;
        if (x["measure"].Int() == 2 && x["volta"].Ints() == std::vector<int64_t>{2}) second = true;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    std::vector<int64_t> played = alt["scores"][0]["played"].Ints();
    ASSERT_GE(played.size(), 4u);
    EXPECT_EQ((std::vector<int64_t>{0, 1, 0, 2}), std::vector<int64_t>(played.begin(), played.begin() + 4));
}

TEST_F(MusicXmlCorpusTest, DynamicsAndOctaveShifts)
{
    JsonValue doc = Load(Corpus("42b-MultiVoice-MidMeasureClefChange.xml"));
    const JsonValue& d = Staff(doc, 0)["dynamics"];
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(13, d[0]["kind"].Int());
    EXPECT_EQ("", d[0]["text"].Str()) << "drawn from its glyphs";

    // A 15ma shows A6 two octaves down and keeps the object that plays it back.
    JsonValue o = Load(Corpus("33d-Spanners-OctaveShifts.xml"));
    const JsonValue& shifts = Staff(o, 0)["dynamics"];
    ASSERT_EQ(4u, shifts.size());
    EXPECT_EQ((std::vector<int64_t>{20, 21, 18, 19}),
              (std::vector<int64_t>{shifts[0]["kind"].Int(), shifts[1]["kind"].Int(), shifts[2]["kind"].Int(),
                                    shifts[3]["kind"].Int()}));
    EXPECT_EQ(69, Signs(o, 0)[2]["pitch"].Int());
    EXPECT_EQ(72, Signs(o, 0)[3]["pitch"].Int());
}

TEST_F(MusicXmlCorpusTest, GraceNotes)
{
    JsonValue doc = Load(Corpus("24b-ChordAsGraceNote.xml"));
    const JsonValue& main = Signs(doc, 0)[1];
    ASSERT_EQ(2u, main["graces"].size());
    EXPECT_EQ(2, main["graces"][0]["interval"].Int());   // D5 before C5
    EXPECT_EQ(5, main["graces"][1]["interval"].Int());   // F5
    EXPECT_EQ(0, main["graces"][0]["after"].Int());
}

TEST_F(MusicXmlCorpusTest, Beams)
{
    // Triplet eighths beamed in threes: the first two of each group are grouped with the next.
    JsonValue doc = Load(Corpus("23b-Tuplets-Styles.xml"));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_GE(n.size(), 6u);
    EXPECT_TRUE(n[0]["flags"].Contains("beam"));
    EXPECT_TRUE(n[1]["flags"].Contains("beam"));
    EXPECT_FALSE(n[2]["flags"].Contains("beam"));
    EXPECT_TRUE(n[3]["flags"].Contains("beam"));
}

}  // namespace
