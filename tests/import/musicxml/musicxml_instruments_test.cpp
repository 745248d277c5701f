// A MusicXML document's instruments become the score's instruments with the sound of their MIDI
// settings, and its header gives the document's title, composer and remarks.
#include "tests/import/musicxml/musicxml_fixture.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

class MusicXmlInstrumentTest : public MusicXmlTest {
protected:
    static const JsonValue& Instruments(const JsonValue& doc) { return doc["scores"][0]["instruments"]; }
    static std::string OneNote() { return Measure(1, Note("C", 4, 4, "whole"), kQuarter); }
};

TEST_F(MusicXmlInstrumentTest, MidiSettingsGiveTheSoundAndItsLevels)
{
    // Programs and banks count from 1 in the file; volume is a percentage, pan in degrees.
    const std::string partList =
        "<score-part id=\"P1\"><part-name>Strings</part-name>"
        "<score-instrument id=\"P1-I1\"><instrument-name>Violin</instrument-name></score-instrument>"
        "<midi-instrument id=\"P1-I1\"><midi-channel>1</midi-channel><midi-bank>9</midi-bank>"
        "<midi-program>25</midi-program><volume>50</volume><pan>-90</pan></midi-instrument></score-part>"
        "<score-part id=\"P2\"><part-name>Kit</part-name>"
        "<score-instrument id=\"P2-I1\"><instrument-name>Snare</instrument-name></score-instrument>"
        "<midi-instrument id=\"P2-I1\"><midi-channel>10</midi-channel><midi-program>1</midi-program>"
        "<midi-unpitched>39</midi-unpitched><midi-volume>100</midi-volume><pan>90</pan></midi-instrument></score-part>"
        "<score-part id=\"P3\"><part-name>Plain</part-name></score-part>";
    JsonValue doc = LoadXml(Document({OneNote(), OneNote(), OneNote()}, partList));
    const JsonValue& ins = Instruments(doc);
    ASSERT_EQ(ins.size(), 3u);

    struct Attendu {
        const char* name;
        int64_t id, drum, program, bank, volume, pan;
    } attendus[] = {
        {"Violin", 2480, 0, 24, 8, 63, 0},     // program 24 in bank 8; 50 % of 127; hard left
        {"Snare", 20038, 1, 0, -1, 100, 126},  // the drum sound of key 38 in kit 0; hard right
        {"def 2", 0, 0, 0, -1, 127, 64},       // a part without instrument: the defaults
    };
    for (size_t k = 0; k < 3; k++) {
        SCOPED_TRACE(attendus[k].name);
        EXPECT_EQ(ins[k]["name"].Str(), attendus[k].name);
        EXPECT_EQ(ins[k]["id"].Int(), attendus[k].id);
        EXPECT_EQ(ins[k]["drum"].Int(), attendus[k].drum);
        EXPECT_EQ(ins[k]["program"].Int(), attendus[k].program);
        EXPECT_EQ(ins[k]["bank"].Int(), attendus[k].bank);
        EXPECT_EQ(ins[k]["volume"].Int(), attendus[k].volume);
        EXPECT_EQ(ins[k]["pan"].Int(), attendus[k].pan);
        EXPECT_EQ(ins[k]["device"].Int(), 6);   // every imported instrument plays on the sampler
        // The part's staff plays it, at its level.
        EXPECT_EQ(Staff(doc, int(k))["instrument"].Int(), int64_t(k));
        EXPECT_EQ(Staff(doc, int(k))["volume"].Int(), attendus[k].volume);
        EXPECT_EQ(Staff(doc, int(k))["pan"].Int(), attendus[k].pan);
    }
}

TEST_F(MusicXmlInstrumentTest, TwoInstrumentsOfAPartGetTheirOwnStavesAndTheTransposition)
{
    // The notes say which instrument plays them; the part's transposition goes to both instruments.
    const std::string partList =
        "<score-part id=\"P1\"><part-name>Winds</part-name>"
        "<score-instrument id=\"A\"><instrument-name>Clarinet</instrument-name></score-instrument>"
        "<score-instrument id=\"B\"><instrument-name>Fl\xC3\xBBte</instrument-name></score-instrument>"
        "<midi-instrument id=\"B\"><midi-program>74</midi-program></midi-instrument></score-part>";
    const std::string measure =
        "<measure number=\"1\"><attributes>" + std::string(kQuarter) +
        "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>" +
        Note("C", 4, 4, "whole", "<instrument id=\"B\"/>") + "<backup><duration>4</duration></backup>" +
        Note("E", 4, 4, "whole", "<instrument id=\"A\"/>") + "</measure>";
    JsonValue doc = LoadXml(Document({measure}, partList));
    const JsonValue& ins = Instruments(doc);
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_EQ(ins[0]["name"].Str(), "Clarinet");
    EXPECT_EQ(ins[1]["name"].Str(), "Fl\x9Ete");   // kept in the score's Mac Roman
    EXPECT_EQ(ins[1]["id"].Int(), 7300);
    for (size_t k = 0; k < 2; k++) EXPECT_EQ(ins[k]["transposition"].Int(), -2);
    ASSERT_GE(doc["scores"][0]["staves"].size(), 2u);
    EXPECT_EQ(Staff(doc, 0)["instrument"].Int(), 0);
    EXPECT_EQ(Staff(doc, 1)["instrument"].Int(), 1);
    EXPECT_EQ(Written(doc, 0).size(), 1u);
    EXPECT_EQ(Written(doc, 1).size(), 1u);
}

// Each note sounds at the transposition in force at its measure on its staff: a clarinet that
// changes from B flat to A, and a part whose second staff alone sounds an octave down.
TEST_F(MusicXmlInstrumentTest, TranspositionsTakeEffectAtTheirMeasureAndOnTheirStaff)
{
    JsonValue doc = Load(Corpus("transpose-changes.xml"));
    ASSERT_FALSE(doc.IsNull());
    const JsonValue& ins = Instruments(doc);
    struct Sounding {
        int64_t part, staff, start, pitch;
        bool operator==(const Sounding&) const = default;
    };
    std::vector<Sounding> heard;
    int64_t clarinetStaves = 0;
    for (const JsonValue& st : doc["scores"][0]["staves"].items()) {
        const JsonValue& xml = st["xml"];
        const int64_t i = st["instrument"].Int();
        ASSERT_TRUE(i >= 0 && size_t(i) < ins.size());
        clarinetStaves += xml["part"].Int() == 0 ? 1 : 0;
        for (const JsonValue& s : st["signs"].items())
            if (s.Has("pitch"))
                heard.push_back({xml["part"].Int(), xml["staff"].Int(), s["start"].Int() / 161280,
                                 s["pitch"].Int() + ins[size_t(i)]["transposition"].Int()});
    }
    std::sort(heard.begin(), heard.end(), [](const Sounding& a, const Sounding& b) {
        return std::tie(a.part, a.staff, a.start) < std::tie(b.part, b.staff, b.start);
    });
    const std::vector<Sounding> expected = {
        {0, 0, 0, 72}, {0, 0, 1, 74}, {0, 0, 2, 73}, {0, 0, 3, 66},   // D5 E5 in B flat, E5 A4 in A
        {1, 0, 0, 72}, {1, 0, 1, 74}, {1, 0, 2, 76}, {1, 0, 3, 77},   // as written
        {1, 1, 0, 48}, {1, 1, 1, 50}, {1, 1, 2, 52}, {1, 1, 3, 53},   // an octave below
    };
    EXPECT_EQ(expected, heard);
    // The clarinet's two transpositions are two fused staves shown as one.
    EXPECT_EQ(2, clarinetStaves);
    EXPECT_EQ(2, Staff(doc, 0)["fusion"].Ints()[0]);
}

TEST_F(MusicXmlInstrumentTest, OutOfRangeMidiValuesAreHeldToTheirRanges)
{
    const std::string partList =
        "<score-part id=\"P1\"><part-name>X</part-name><score-instrument id=\"I\"/>"
        "<midi-instrument id=\"I\"><midi-channel>10</midi-channel><midi-program>0</midi-program>"
        "<midi-unpitched>400</midi-unpitched><volume>900</volume><pan>-400</pan></midi-instrument></score-part>";
    JsonValue doc = LoadXml(Document({OneNote()}, partList));
    const JsonValue& ins = Instruments(doc);
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(ins[0]["id"].Int(), 20000 + 124);   // the highest key of kit 0
    EXPECT_EQ(ins[0]["volume"].Int(), 127);
    EXPECT_EQ(ins[0]["pan"].Int(), 0);
}

TEST_F(MusicXmlInstrumentTest, HeaderGivesTheDocumentTexts)
{
    struct Cas {
        const char* header;
        const char* title;
        const char* composer;
        const char* remarks;
    } cas[] = {
        {"<work><work-title>Sonata</work-title></work><movement-title>Allegro</movement-title>"
         "<identification><creator type=\"composer\">A. Composer</creator><creator type=\"poet\">A. Poet</creator>"
         "<creator type=\"arranger\">Someone</creator></identification>",
         "Sonata", "A. Composer", "A. Poet"},
        // An empty work title gives way to the movement's; a creator without type is the composer.
        {"<work><work-title></work-title></work><movement-title>Allegro</movement-title>"
         "<identification><creator>Anonymous</creator></identification>",
         "Allegro", "Anonymous", ""},
        {"", "", "", ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.header);
        std::string xml = Document({OneNote()});
        xml.insert(xml.find("<part-list>"), c.header);
        JsonValue doc = LoadXml(xml);
        EXPECT_EQ(doc["texts"]["title"].Str(), c.title);
        EXPECT_EQ(doc["texts"]["composer"].Str(), c.composer);
        EXPECT_EQ(doc["texts"]["remarks"].Str(), c.remarks);
    }
    JsonValue quotes = Load(Corpus("51b-Header-Quotes.xml"));
    EXPECT_EQ(quotes["texts"]["title"].Str(), "\"Quotes\" in header fields");
    EXPECT_EQ(quotes["texts"]["composer"].Str(), "Some \"Tester\" Name");
}

}  // namespace
