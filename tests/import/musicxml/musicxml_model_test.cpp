// What a MusicXML document plays and reads as: the instruments' velocity scale and transposition,
// the dynamics as played levels, keys and clefs of their own staves, grace notes across staves,
// and durations that are the notes' time whatever their written value.
#include "tests/import/musicxml/musicxml_fixture.h"

#include "playback/performance/dynamics.h"
#include "score/native/native_score_records.h"

#include <functional>
#include <string>

namespace {

class MusicXmlModelTest : public MusicXmlTest {
protected:
    // Loads the document and hands its score to `check` before the document is freed.
    void WithScore(const std::string& xml, const std::function<void(PartitionHandle)>& check)
    {
        DialogPartition document;
        std::string why;
        const char* format = nullptr;
        ASSERT_TRUE(ChargeDocument(&document, scratch_.write("doc.xml", xml).c_str(), &why, &format)) << why;
        ASSERT_GT(document.nbPartitions, 0);
        check(document.partitions[0]);
        LibereDocument(&document);
    }
    static const Instrument& InstrumentN(PartitionHandle score, int i)
    {
        return reinterpret_cast<const Instrument*>(*(*score)->instruments)[i];
    }
    static std::string Direction(const std::string& types, const std::string& sound = "")
    {
        return "<direction><direction-type>" + types + "</direction-type>" + sound + "</direction>";
    }
    static std::string Dyn(const std::string& mark) { return "<dynamics><" + mark + "/></dynamics>"; }
    static std::string Quarters(int n)
    {
        std::string s;
        for (int k = 0; k < n; k++) s += Note("C", 4, 1, "quarter");
        return s;
    }
};

TEST_F(MusicXmlModelTest, InstrumentsPlayAtFullVelocityScaleAndSoundTransposed)
{
    // The sampler plays velocity x scale / 127: every imported instrument has the full scale.
    // The transposition is chromatic plus twelve times the octave change, with or without a
    // score-instrument.
    struct Cas {
        const char* nom;
        bool instrument;
        const char* transpose;
        int attendu;
    } cas[] = {
        {"none", false, "", 0},
        {"chromatic, no instrument", false, "<chromatic>-2</chromatic>", -2},
        {"chromatic, instrument", true, "<diatonic>-1</diatonic><chromatic>-2</chromatic>", -2},
        {"octave only", false, "<diatonic>0</diatonic><chromatic>0</chromatic><octave-change>-1</octave-change>", -12},
        {"both, instrument", true, "<chromatic>-3</chromatic><octave-change>1</octave-change>", 9},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::string partList = "<score-part id=\"P1\"><part-name>A</part-name>" +
                               std::string(c.instrument ? "<score-instrument id=\"I1\"><instrument-name>Cl</instrument-name>"
                                                          "</score-instrument>"
                                                        : "") +
                               "</score-part>";
        std::string attrs = std::string(kQuarter) + (c.transpose[0] ? "<transpose>" + std::string(c.transpose) + "</transpose>" : "");
        WithScore(Document({Measure(1, Note("D", 5, 4, "whole"), attrs)}, partList), [&](PartitionHandle score) {
            ASSERT_EQ(1, (*score)->nbInstruments);
            EXPECT_EQ(127, InstrumentN(score, 0).echelleVelocite);
            EXPECT_EQ(c.attendu, InstrumentN(score, 0).transposition);
        });
    }
}

TEST_F(MusicXmlModelTest, DynamicsSetThePlayedLevel)
{
    // pp, then ff, then a lone sf that keeps ff's level, then a sound dynamics that overrides the
    // mark it comes with (p shown, 100 % of forte played), then a sound standing alone.
    std::string m1 = Direction(Dyn("pp")) + Quarters(4);
    std::string m2 = Direction(Dyn("ff")) + Quarters(4);
    std::string m3 = Direction(Dyn("sf")) + Quarters(4);
    std::string m4 = Direction(Dyn("p"), "<sound dynamics=\"100\"/>") + Quarters(4);
    std::string m5 = "<sound dynamics=\"40\"/>" + Quarters(4);
    std::string doc = Document({Measure(1, m1, kQuarter) + Measure(2, m2) + Measure(3, m3) + Measure(4, m4) + Measure(5, m5)});
    WithScore(doc, [](PartitionHandle score) {
        PorteeHandle staff = (*score)->portees[0];
        PrepareDynamiquesPartition(score);
        const struct {
            int mesure;
            float ratio;
        } attendus[] = {{0, 0.40f}, {1, 1.60f}, {2, 1.60f}, {3, 1.41f}, {4, 0.56f}};
        for (const auto& a : attendus)
            EXPECT_NEAR(a.ratio, CvtTempsJoueEnRatioVelocite(staff, a.mesure * kDureeRonde + kDureeNoire), 0.01f)
                << "measure " << a.mesure + 1;
    });
    // The marks keep their kinds; the lone sound's mark is hidden but present.
    JsonValue v = LoadXml(doc);
    const JsonValue& d = Staff(v, 0)["dynamics"];
    ASSERT_EQ(5u, d.size());
    EXPECT_EQ((std::vector<int64_t>{40, 40}), d[0]["values"].Ints());
    EXPECT_EQ(5, d[3]["kind"].Int());
    EXPECT_EQ((std::vector<int64_t>{141, 141}), d[3]["values"].Ints());
}

TEST_F(MusicXmlModelTest, AKeyWithANumberIsItsStaffsOnly)
{
    std::string attrs = "<divisions>1</divisions><key><fifths>-2</fifths></key><key number=\"2\"><fifths>3</fifths></key>"
                        "<time><beats>4</beats><beat-type>4</beat-type></time><staves>2</staves>"
                        "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef>";
    std::string m = Note("C", 5, 4, "whole", "<staff>1</staff>") + "<backup><duration>4</duration></backup>" +
                    Note("C", 3, 4, "whole", "<staff>2</staff>");
    JsonValue doc = LoadXml(Document({Measure(1, m, attrs)}));
    ASSERT_EQ(2u, doc["scores"][0]["staves"].size());
    // Key degrees C..B: flats (3) on B and E for staff 1, sharps (1) on F, C and G for staff 2.
    EXPECT_EQ((std::vector<int64_t>{0, 0, 3, 0, 0, 0, 3}), Staff(doc, 0)["changes"][0]["key"].Ints());
    EXPECT_EQ((std::vector<int64_t>{1, 0, 0, 1, 1, 0, 0}), Staff(doc, 1)["changes"][0]["key"].Ints());
}

TEST_F(MusicXmlModelTest, ClefSignsWithoutPitchAreNeutralClefsOfTheirOwn)
{
    // Each measure changes the clef; every sign is a clef of its own type (none shows nothing).
    const struct {
        const char* sign;
        int64_t type;
        bool shown;
    } cas[] = {{"G", 1, true}, {"percussion", 4, true}, {"F", 2, true}, {"TAB", 5, true}, {"C", 3, true}, {"none", 6, false}};
    std::string measures;
    int n = 0;
    for (const auto& c : cas) {
        std::string clef = "<clef><sign>" + std::string(c.sign) + "</sign></clef>";
        n++;
        measures += Measure(n, Note("C", 5, 4, "whole"), (n == 1 ? "<divisions>1</divisions>" : "") + clef);
    }
    JsonValue doc = LoadXml(Document({measures}));
    const JsonValue& changes = Staff(doc, 0)["changes"];
    ASSERT_EQ(std::size(cas), changes.size());
    for (size_t k = 0; k < std::size(cas); k++) {
        SCOPED_TRACE(cas[k].sign);
        EXPECT_EQ(cas[k].type, changes[k]["clef"][0].Int());
        EXPECT_EQ(cas[k].shown, (changes[k]["shown"].Int() & 1) != 0);
    }
    // A staff that starts as percussion and turns to a pitched clef keeps its changes.
    std::string perc = Measure(1, Note("C", 5, 4, "whole"), "<divisions>1</divisions><clef><sign>percussion</sign></clef>") +
                       Measure(2, Note("C", 5, 4, "whole"), "<clef><sign>F</sign><line>4</line></clef>");
    JsonValue p = LoadXml(Document({perc}));
    EXPECT_EQ(0, Staff(p, 0)["type"].Int());
    ASSERT_EQ(2u, Staff(p, 0)["changes"].size());
    EXPECT_EQ(4, Staff(p, 0)["changes"][0]["clef"][0].Int());
    EXPECT_EQ(2, Staff(p, 0)["changes"][1]["clef"][0].Int());
    // Percussion all through stays a drum staff.
    JsonValue d = LoadXml(Document({Measure(1, Note("C", 5, 4, "whole"), "<divisions>1</divisions><clef><sign>percussion</sign></clef>")}));
    EXPECT_EQ(8, Staff(d, 0)["type"].Int());
}

TEST_F(MusicXmlModelTest, GraceNotesOnAnotherStaffGoWithThePartsNote)
{
    // The grace note is written on staff 2, the note it leads to on staff 1; staff 2 rests.
    std::string attrs = "<divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><staves>2</staves>";
    std::string m = "<note><grace/><pitch><step>B</step><octave>4</octave></pitch><type>eighth</type><staff>2</staff></note>" +
                    Note("C", 5, 4, "whole", "<staff>1</staff>") + "<backup><duration>4</duration></backup>" +
                    Rest(4, "<staff>2</staff>");
    JsonValue doc = LoadXml(Document({Measure(1, m, attrs)}));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(1u, n.size());
    ASSERT_EQ(1u, n[0]["graces"].size());
    EXPECT_EQ(-1, n[0]["graces"][0]["interval"].Int());
}

TEST_F(MusicXmlModelTest, DurationsAreTheTime)
{
    struct Cas {
        const char* nom;
        std::string measure;
        std::vector<int64_t> durations;
        int64_t longueur;
    };
    std::string t1024;
    for (int k = 0; k < 8; k++) t1024 += Note("C", 5, 1, "1024th");
    const Cas cas[] = {
        // 1024ths at 256 divisions: 157.5 units each, placed so that the measure adds up.
        {"1024ths", Measure(1, t1024 + Note("C", 5, 8, "128th") + Note("C", 5, 16, "64th") + Note("C", 5, 32, "32nd") +
                                   Note("C", 5, 64, "16th") + Note("C", 5, 128, "eighth") + Note("C", 5, 512, "half"),
                            "<divisions>256</divisions><time><beats>3</beats><beat-type>4</beat-type></time>"),
         {158, 157, 158, 157, 158, 157, 158, 157, 1260, 2520, 5040, 10080, 20160, 80640}, 3 * 40320},
        // No divisions: one per quarter.
        {"no divisions", Measure(1, Note("C", 5, 1, "quarter") + Note("D", 5, 3, "half", "<dot/>"),
                                 "<time><beats>4</beats><beat-type>4</beat-type></time>"),
         {40320, 120960}, 161280},
        // Swung eighths: the durations are the time, the written eighth is kept by a ratio.
        {"swing", Measure(1, Note("C", 5, 2, "eighth") + Note("D", 5, 1, "eighth") + Note("E", 5, 9, "half", "<dot/>"),
                          "<divisions>3</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"),
         {26880, 13440, 120960}, 161280},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        JsonValue doc = LoadXml(Document({c.measure}));
        std::vector<int64_t> d;
        for (const JsonValue& s : Written(doc, 0)) d.push_back(s["duration"].Int());
        EXPECT_EQ(c.durations, d);
        ASSERT_EQ(1u, doc["scores"][0]["measures"].size());
        EXPECT_EQ(c.longueur, doc["scores"][0]["measures"][0]["duration"].Int());
    }
    // The swung notes draw as eighths: 26880 x 3/4 and 13440 x 3/2.
    JsonValue doc = LoadXml(Document({cas[2].measure}));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(3u, n.size());
    EXPECT_EQ((std::vector<int64_t>{3, 4}), n[0]["tuplet"].Ints());
    EXPECT_EQ((std::vector<int64_t>{3, 2}), n[1]["tuplet"].Ints());
    EXPECT_EQ(0u, n[2]["tuplet"].size());
}

TEST_F(MusicXmlModelTest, ABareCodaIsPlayedThrough)
{
    std::string measures;
    for (int k = 1; k <= 4; k++)
        measures += Measure(k, std::string(k == 3 ? "<barline location=\"left\"><coda/></barline>" : "") + Quarters(4),
                            k == 1 ? kQuarter : "");
    JsonValue doc = LoadXml(Document({measures}));
    EXPECT_EQ((std::vector<int64_t>{0, 1, 2, 3}), doc["scores"][0]["played"].Ints());
}

}  // namespace
