// The conversions the whole importer stands on (durations, time signatures, signatures made from
// lengths, the jump dictionary, the bar map kept in the score) and the timing of notes inside
// measures: backup, chords, durations that disagree with the written value, parts of different
// signatures, pickups and bar lengths.
#include "import/musicxml/musicxml_internal.h"
#include "playback/performance/tempo.h"
#include "tests/import/musicxml/musicxml_fixture.h"

namespace {

class MusicXmlTimingTest : public MusicXmlTest {};

TEST_F(MusicXmlTimingTest, DurationsAndWrittenValues)
{
    EXPECT_EQ(13440, XMLCvtDivisionsEnUnites(160, 480));   // a triplet eighth
    EXPECT_EQ(13440, XMLCvtDivisionsEnUnites(1, 3));
    EXPECT_EQ(40320, XMLCvtDivisionsEnUnites(1, 0));       // no divisions yet: 1 per quarter
    const struct {
        const char* type;
        int32_t units;
    } values[] = {{"long", 645120}, {"breve", 322560}, {"whole", 161280}, {"HALF", 80640}, {"quarter", 40320},
                  {"eighth", 20160}, {"16th", 10080},   {"32nd", 5040},    {"64th", 2520},  {"128th", 1260},
                  {"256th", 630},    {"512th", 315},    {"1024th", 158}, {"2048th", 1260}, {"", 1260}};
    for (const auto& v : values) EXPECT_EQ(v.units, XMLNoteNameToDuration(v.type)) << v.type;
}

// Triplet sixteenths in divisions that cannot hold them (42, 43, 43 of 256) stand on the
// tuplet's grid at its value's length, so that they draw as the triplets they are; the file's
// timeline is kept (the next beat and the next measure start where the file says), and a tuplet
// written exactly is left as it is.
TEST_F(MusicXmlTimingTest, TupletsTheDivisionsRoundStandOnTheirGrid)
{
    const std::string triplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";
    std::string rounded, exact;
    for (int group = 0; group < 6; group++)
        for (int d : {42, 43, 43}) rounded += Note("C", 5, d, "16th", triplet);
    for (int k = 0; k < 6; k++) exact += Note("D", 5, 8, "16th", triplet);
    const std::string signature = "<time><beats>3</beats><beat-type>4</beat-type></time>";
    JsonValue doc = LoadXml(Document({Measure(1, rounded, "<divisions>256</divisions>" + signature) +
                                      Measure(2, Note("E", 5, 256, "quarter")) +
                                      Measure(3, exact + Note("F", 5, 48, "quarter") + Note("G", 5, 48, "quarter"),
                                              "<divisions>48</divisions>")}));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(27u, n.size());
    for (int i = 0; i < 18; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i * 6720, n[size_t(i)]["start"].Int());
        EXPECT_EQ(6720, n[size_t(i)]["duration"].Int());
    }
    EXPECT_EQ(120960, n[18]["start"].Int()) << "the next measure where the file puts it";
    for (int i = 0; i < 6; i++) EXPECT_EQ(161280 + i * 6720, n[size_t(19 + i)]["start"].Int());
    EXPECT_EQ(161280 + 40320, n[25]["start"].Int());
}

// A chord member of its chord's written value lasts as the chord does, whatever duration the
// file gives it: a writer gave the members of triplet-sixteenth chords 64 of 256 divisions
// against their first note's 42 or 43, and each stood beside its chord as a note of its own, its
// stem and flags drawn over the heads. A member of another written value keeps its own length.
TEST_F(MusicXmlTimingTest, ChordMembersLastAsTheirChord)
{
    const std::string triplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                                "</time-modification>";
    std::string group;
    for (int d : {42, 43, 43}) group += Note("C", 5, d, "16th", triplet) + Note("E", 5, 64, "16th", "<chord/>" + triplet);
    JsonValue doc = LoadXml(Document({Measure(1, group + group + Note("G", 4, 256, "quarter") +
                                                     Note("B", 4, 512, "half", "<chord/>"),
                                              "<divisions>256</divisions><time><beats>2</beats><beat-type>4</beat-type>"
                                              "</time>")}));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(14u, n.size());
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i / 2 * 6720, n[size_t(i)]["start"].Int());
        EXPECT_EQ(6720, n[size_t(i)]["duration"].Int());
    }
    // A member of another value keeps its length (the longer is listed first).
    EXPECT_EQ(80640, n[12]["duration"].Int());
    EXPECT_EQ(40320, n[13]["duration"].Int());
}

TEST_F(MusicXmlTimingTest, TimeSignaturesFromTimeElements)
{
    struct Case {
        const char* xml;
        int16_t num, den, shown1, shown2, shownDen;
        uint8_t symbol;
    };
    const Case cases[] = {
        {"<time symbol=\"common\"/>", 4, 4, 4, 0, 4, 1},
        {"<time symbol=\"cut\"><beats>3</beats><beat-type>8</beat-type></time>", 2, 2, 2, 0, 2, 1},
        {"<time><beats>3+2</beats><beat-type>8</beat-type></time>", 5, 8, 3, 2, 8, 0},
        {"<time><beats>2</beats><beats>3</beats><beat-type>4</beat-type><beat-type>8</beat-type></time>", 5, 4, 2, 3, 4, 0},
        {"<time symbol=\"single-number\"><beats>3</beats><beat-type>4</beat-type></time>", 3, 4, 3, 0, -1, 0},
        {"<time><beats>99999</beats><beat-type>0</beat-type></time>", 4, 4, 4, 0, -1, 0},
    };
    for (const Case& c : cases) {
        char error[128];
        XMLDocument* d = BrowseXMLBytes(c.xml, std::strlen(c.xml), error, sizeof error, 1);
        ASSERT_NE(nullptr, d) << error;
        DivisionTemporelle t;
        GetDivisionFromXMLTime(d->root.children[0], &t);
        EXPECT_EQ(c.num, t.numerateur) << c.xml;
        EXPECT_EQ(c.den, t.denominateur) << c.xml;
        EXPECT_EQ(c.shown1, t.numerateurAffiche) << c.xml;
        EXPECT_EQ(c.shown2, t.numerateurAjoute) << c.xml;
        EXPECT_EQ(c.shownDen, t.denominateurAffiche) << c.xml;
        EXPECT_EQ(c.symbol, t.symbole) << c.xml;
        XMLBrowserDispose(d);
    }
}

TEST_F(MusicXmlTimingTest, SignaturesMadeFromLengths)
{
    struct Case {
        int32_t length, hint;
        int16_t num, den;
    };
    const Case cases[] = {
        {161280, 4, 4, 4}, {60480, 0, 3, 8}, {1260 * 129, 0, 65, 64}, {40 * 161280, 0, 80, 2}, {40320, 8, 2, 8},
    };
    for (const Case& c : cases) {
        DivisionTemporelle d;
        CalculeDivisionTemps(&d, c.length, c.hint);
        EXPECT_EQ(c.num, d.numerateur) << c.length;
        EXPECT_EQ(c.den, d.denominateur) << c.length;
        EXPECT_EQ(c.num, d.numerateurAffiche);
    }
}

TEST_F(MusicXmlTimingTest, JumpNamesAreNumberedPerKind)
{
    EXPECT_EQ(0, GetValueFromJumpDict("SEGN", "A"));
    EXPECT_EQ(1, GetValueFromJumpDict("SEGN", "B"));
    EXPECT_EQ(0, GetValueFromJumpDict("SEGN", "A"));
    EXPECT_EQ(0, GetValueFromJumpDict("CODA", "B"));
    EXPECT_EQ(1, GetValueFromJumpDict("SEGN", "B"));
    XMLDisposeJumpDict();
}

TEST_F(MusicXmlTimingTest, NotesTakeTheirPlaceInTheirMeasure)
{
    // Divisions 2: two quarters, a backup of 4 and a half note in voice 2; a chord after a dotted
    // quarter; a swing eighth whose duration disagrees with its type, and a rest that keeps its
    // duration.
    std::string m1 = Note("C", 4, 2, "quarter") + Note("D", 4, 2, "quarter") + "<backup><duration>4</duration></backup>" +
                     Note("E", 3, 4, "half", "<voice>2</voice>");
    std::string m2 = Note("C", 4, 3, "quarter", "<dot/>") + Note("E", 4, 3, "quarter", "<chord/><dot/>") +
                     Note("G", 4, 3, "quarter", "<chord/><dot/>") + Note("A", 4, 1, "eighth") + Rest(3, "<type>eighth</type>") +
                     Note("B", 4, 1, "eighth");
    JsonValue doc = LoadXml(Document({Measure(1, m1, "<divisions>2</divisions><time><beats>2</beats><beat-type>4</beat-type></time>") +
                                      Measure(2, m2)}));
    const JsonValue& score = doc["scores"][0];
    ASSERT_EQ(2u, score["staves"].size());
    std::vector<JsonValue> v1 = Written(doc, 0), v2 = Written(doc, 1);
    ASSERT_GE(v2.size(), 1u);
    EXPECT_EQ(0, v2[0]["start"].Int());
    EXPECT_EQ(80640, v2[0]["duration"].Int());
    EXPECT_EQ(52, v2[0]["pitch"].Int());
    // Second measure: the chord starts with the dotted quarter; the eighth sounds its written value.
    ASSERT_GE(v1.size(), 7u);
    for (int i = 2; i < 5; i++) EXPECT_EQ(80640, v1[i]["start"].Int()) << i;
    EXPECT_EQ(60480, v1[4]["duration"].Int());
    EXPECT_EQ(20160, v1[5]["duration"].Int());
    EXPECT_EQ("rest", v1[6]["kind"].Str());
    EXPECT_EQ(60480, v1[6]["duration"].Int());
    EXPECT_EQ(80640 + 60480 + 20160, v1[6]["start"].Int());
}

TEST_F(MusicXmlTimingTest, BarsTakeTheirLongestContent)
{
    // A pickup of one quarter in 4/4 keeps its length and shows 4/4; a bar whose content ends at
    // 150000 units is rounded up to 151200.
    std::string pickup = Measure(0, Note("G", 4, 1, "quarter"), kQuarter);
    std::string full = Measure(1, Note("C", 5, 4, "whole"));
    std::string odd = Measure(2, "<note><pitch><step>C</step><octave>5</octave></pitch><duration>150000</duration></note>",
                              "<divisions>40320</divisions>");
    JsonValue doc = LoadXml(Document({pickup + full + odd}));
    const JsonValue& m = doc["scores"][0]["measures"];
    ASSERT_EQ(3u, m.size());
    EXPECT_EQ(40320, m[0]["duration"].Int());
    EXPECT_EQ((std::vector<int64_t>{4, 0, 4}), m[0]["shown"].Ints());
    EXPECT_EQ(161280, m[1]["duration"].Int());
    EXPECT_EQ(151200, m[2]["duration"].Int());
}

TEST_F(MusicXmlTimingTest, BarsWithoutASignatureShowTheOneInForce)
{
    // A chorale's phrase ending split into bars of 3 and 1 quarters in 4/4, then a 3/4 change; a
    // clef change half-way through the last bar splits it, and both halves still show 3/4.
    std::string m = Measure(1, Note("C", 5, 4, "whole"), kQuarter) + Measure(2, Note("D", 5, 3, "half", "<dot/>")) +
                    Measure(3, Note("E", 5, 1, "quarter")) + Measure(4, Note("F", 5, 4, "whole")) +
                    Measure(5, Note("G", 5, 3, "half", "<dot/>"), "<time><beats>3</beats><beat-type>4</beat-type></time>") +
                    Measure(6, Note("A", 5, 1, "quarter") + "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" +
                                   Note("C", 3, 2, "half"));
    JsonValue doc = LoadXml(Document({m}));
    const JsonValue& bars = doc["scores"][0]["measures"];
    ASSERT_EQ(7u, bars.size());
    const struct {
        int32_t duration;
        std::vector<int64_t> shown;
        int timeShown;
    } expected[] = {{161280, {4, 0, 4}, 1}, {120960, {4, 0, 4}, 0}, {40320, {4, 0, 4}, 0}, {161280, {4, 0, 4}, 0},
                    {120960, {3, 0, 4}, 1}, {40320, {3, 0, 4}, 0},  {80640, {3, 0, 4}, 0}};
    for (size_t k = 0; k < bars.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(expected[k].duration, bars[k]["duration"].Int());
        EXPECT_EQ(expected[k].shown, bars[k]["shown"].Ints());
        EXPECT_EQ(expected[k].timeShown, bars[k]["timeShown"].Int());
    }
}

TEST_F(MusicXmlTimingTest, ALaterPartsMeasuresStandAtTheirPlaceWhateverTheirNumbers)
{
    // The second part numbers its third measure 2 again, the third its second 2a: each is the bar at
    // its place, not laid over the second (which overfilled it and moved the rest of the part a
    // bar late) nor made a bar at the score's end.
    auto part = [](int octave, const std::vector<std::string>& numbers) {
        static const char* const steps[] = {"C", "D", "E", "F"};
        std::string s;
        for (size_t k = 0; k < numbers.size(); k++)
            s += "<measure number=\"" + numbers[k] + "\">" +
                 (k == 0 ? "<attributes>" + std::string(kQuarter) + "</attributes>" : "") +
                 Note(steps[k], octave, 4, "whole") + "</measure>";
        return s;
    };
    JsonValue doc = LoadXml(
        Document({part(5, {"1", "2", "3", "4"}), part(4, {"1", "2", "2", "4"}), part(3, {"1", "2a", "3", "4"})}));
    ASSERT_EQ(4u, doc["scores"][0]["measures"].size());
    for (int staff = 1; staff < 3; staff++) {
        SCOPED_TRACE(staff);
        std::vector<JsonValue> n = Written(doc, staff);
        ASSERT_EQ(4u, n.size());
        for (int k = 0; k < 4; k++) EXPECT_EQ(k * 161280, n[size_t(k)]["start"].Int()) << k;
        EXPECT_EQ(staff == 1 ? 64 : 52, n[2]["pitch"].Int());
    }
}

TEST_F(MusicXmlTimingTest, RestsPastTheSignatureDoNotLengthenTheBar)
{
    // A measure rest written twice in one part, and a half rest where a quarter fits: the bars stay
    // in 4/4 and 3/4 with every part's notes in place; the rests end with their bar. Notes past
    // the signature still make the bar longer.
    const std::string whole = Rest(4, "<voice>1</voice>");
    std::string a = Measure(1, Note("C", 5, 4, "whole"), kQuarter) + Measure(2, Note("D", 5, 4, "whole")) +
                    Measure(3, Note("E", 5, 3, "half", "<dot/>"), "<time><beats>3</beats><beat-type>4</beat-type></time>") +
                    Measure(4, Note("F", 5, 3, "half", "<dot/>")) + Measure(5, Note("G", 5, 5, "whole", "<dot/>"));
    std::string b = Measure(1, Note("C", 4, 4, "whole"), kQuarter) + Measure(2, whole + whole) +
                    Measure(3, Note("E", 4, 1, "quarter") + Note("E", 4, 1, "quarter") + Rest(2, "<type>half</type>"),
                            "<time><beats>3</beats><beat-type>4</beat-type></time>") +
                    Measure(4, Note("F", 4, 3, "half", "<dot/>")) + Measure(5, Rest(3, "<type>half</type><dot/>"));
    JsonValue doc = LoadXml(Document({a, b}));
    const JsonValue& bars = doc["scores"][0]["measures"];
    ASSERT_EQ(5u, bars.size());
    const int32_t lengths[] = {161280, 161280, 120960, 120960, 201600};
    for (size_t k = 0; k < 5; k++) EXPECT_EQ(lengths[k], bars[k]["duration"].Int()) << k;
    std::vector<JsonValue> n = Written(doc, 1);
    ASSERT_EQ(7u, n.size());
    EXPECT_EQ("rest", n[1]["kind"].Str());
    EXPECT_EQ(161280, n[1]["start"].Int());
    EXPECT_EQ(161280, n[1]["duration"].Int());
    EXPECT_EQ(403200, n[4]["start"].Int());
    EXPECT_EQ(40320, n[4]["duration"].Int()) << "the half rest is cut at its bar's end";
    EXPECT_EQ(443520, n[5]["start"].Int());
    EXPECT_EQ(65, n[5]["pitch"].Int());
    EXPECT_EQ(120960, n[6]["duration"].Int());
}

TEST_F(MusicXmlTimingTest, PartsOfOtherSignaturesAreScaledToTheFirst)
{
    // Part 2 in 6/8 against part 1 in 2/4: its eighths last 2/3 of an eighth.
    std::string a = Measure(1, Note("C", 4, 2, "half"), "<divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type></time>");
    std::string b = Measure(1, Note("C", 4, 1, "eighth") + Note("D", 4, 1, "eighth"),
                            "<divisions>2</divisions><time><beats>6</beats><beat-type>8</beat-type></time>");
    JsonValue doc = LoadXml(Document({a, b}));
    std::vector<JsonValue> n = Written(doc, 1);
    ASSERT_GE(n.size(), 2u);
    EXPECT_EQ(13440, n[0]["duration"].Int());
    EXPECT_EQ(13440, n[1]["start"].Int());
    EXPECT_EQ(80640, doc["scores"][0]["measures"][0]["duration"].Int());
}

TEST_F(MusicXmlTimingTest, TheBarMapFollowsSplitBars)
{
    // A clef change in the middle of measure 2 splits its bar: the document's third measure is the
    // score's fourth bar.
    std::string m1 = Measure(1, Note("C", 4, 4, "whole"), kQuarter);
    std::string m2 = Measure(2, Note("C", 4, 2, "half") + "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" +
                                    Note("C", 3, 2, "half"));
    std::string m3 = Measure(3, Note("C", 3, 4, "whole"));
    DialogPartition document;
    std::string reason;
    ASSERT_TRUE(ChargeDocument(&document, scratch_.write("split.xml", Document({m1 + m2 + m3})).c_str(), &reason, nullptr))
        << reason;
    PartitionHandle score = document.partitions[0];
    EXPECT_EQ(4, (*score)->nbMesures);
    EXPECT_EQ(1, CvtBarXMLEnBarSonarel(score, 1));
    EXPECT_EQ(2, CvtBarXMLEnBarSonarel(score, 2));
    EXPECT_EQ(4, CvtBarXMLEnBarSonarel(score, 3));
    EXPECT_EQ(9, CvtBarXMLEnBarSonarel(score, 9));   // unknown: unchanged
    EXPECT_EQ(5, CvtBarXMLEnBarSonarel(nullptr, 5));
    LibereDocument(&document);
}

TEST_F(MusicXmlTimingTest, UnnumberedMeasuresKeepTheirOwnBars)
{
    // Measures without a number each have their record: their notes do not pile onto bar 0.
    std::string s = "<measure>" + std::string("<attributes>") + kQuarter + "</attributes>" + Note("C", 4, 4, "whole") +
                    "</measure><measure>" + Note("D", 4, 4, "whole") + "</measure><measure>" + Note("E", 4, 4, "whole") +
                    "</measure>";
    JsonValue doc = LoadXml(Document({s}));
    EXPECT_EQ(3u, doc["scores"][0]["measures"].size());
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(3u, n.size());
    EXPECT_EQ(161280, n[1]["start"].Int());
    EXPECT_EQ(62, n[1]["pitch"].Int());
    EXPECT_EQ(322560, n[2]["start"].Int());
}

TEST_F(MusicXmlTimingTest, PrivateDataGivesThePlayedOrder)
{
    std::string m = Measure(1, Note("C", 4, 4, "whole"), kQuarter) + Measure(2, Note("D", 4, 4, "whole")) +
                    Measure(3, Note("E", 4, 4, "whole"));
    std::string doc = Document({m});
    doc.insert(doc.find("<part-list>"), "<?Zelvane <played-measures>1-2,1,3</played-measures>?>");
    JsonValue v = LoadXml(doc);
    EXPECT_EQ((std::vector<int64_t>{0, 1, 0, 2}), v["scores"][0]["played"].Ints());
}

TEST_F(MusicXmlTimingTest, EveryVoiceOfASungPartGoesToItsFirstStaff)
{
    std::string notes = Note("C", 5, 4, "whole", "<voice>1</voice><lyric><text>la</text></lyric>") +
                        "<backup><duration>4</duration></backup>" + Note("C", 4, 4, "whole", "<voice>2</voice>");
    JsonValue doc = LoadXml(Document({Measure(1, notes, kQuarter)}));
    ASSERT_EQ(2u, doc["scores"][0]["staves"].size());
    EXPECT_EQ(2u, Written(doc, 0).size());
    EXPECT_TRUE(Written(doc, 1).empty());
}

// Metronome marks and tempo words play at their tempo: the curve the sequencer reads gives
// quarters per minute from the mark's beat unit.
TEST_F(MusicXmlTimingTest, ImportedTempoMarksPlayAtTheirTempo)
{
    auto metronome = [](const char* unit, bool dot, const char* perMinute) {
        return std::string("<direction><direction-type><metronome><beat-unit>") + unit + "</beat-unit>" +
               (dot ? "<beat-unit-dot/>" : "") + "<per-minute>" + perMinute +
               "</per-minute></metronome></direction-type></direction>";
    };
    std::string words = "<direction><direction-type><words>Adagio</words></direction-type>"
                        "<sound tempo=\"54.5\"/></direction>";
    std::string m = Measure(1, metronome("quarter", false, "100") + Note("C", 4, 4, "whole"), kQuarter) +
                    Measure(2, metronome("half", false, "60") + Note("D", 4, 4, "whole")) +
                    Measure(3, metronome("eighth", false, "132") + Note("E", 4, 4, "whole")) +
                    Measure(4, words + Note("F", 4, 4, "whole")) +
                    Measure(5, metronome("quarter", true, "40") + Note("G", 4, 4, "whole")) +
                    // One unit set equal to another, without a tempo: the tempo goes on.
                    Measure(6, "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><beat-unit-dot/>"
                               "<beat-unit>half</beat-unit><beat-unit-dot/></metronome></direction-type></direction>" +
                                   Note("A", 4, 4, "whole")) +
                    // The sound's tempo counts quarters, whatever the figure's unit.
                    Measure(7, "<direction><direction-type><metronome><beat-unit>half</beat-unit><per-minute>50"
                               "</per-minute></metronome></direction-type><sound tempo=\"90\"/></direction>" +
                                   Note("B", 4, 4, "whole"));
    DialogPartition document;
    std::string why;
    const char* format = nullptr;
    ASSERT_TRUE(ChargeDocument(&document, scratch_.write("tempo.xml", Document({m})).c_str(), &why, &format)) << why;
    PartitionHandle score = document.partitions[0];
    struct Case {
        int measure;
        float quarters;
    } cases[] = {{0, 100.0f}, {1, 120.0f}, {2, 66.0f}, {3, 54.5f}, {4, 60.0f}, {5, 60.0f}, {6, 90.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measure);
        EXPECT_NEAR(c.quarters, CvtTempsEnTempo(score, c.measure * 161280 + 20160), 0.02f);
    }
    // The mark with a named unit shows its figure; all are at full size and replace the tempo.
    PorteeHandle staff = (*score)->portees[0];
    int marks = 0;
    for (int32_t k = 0; k < (*staff)->nbDynamiques; k++) {
        const Dynamique& d = reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[k];
        if (d.sorte != kSorteDynamiqueTempo) continue;
        marks++;
        EXPECT_EQ(100, d.valeurA);
        EXPECT_EQ(0, d.valeurC) << "not relative to the tempo before";
        EXPECT_EQ(std::strcmp(d.texte, "Adagio") == 0 ? 0 : 1, d.valeur16) << d.texte;
    }
    EXPECT_EQ(7, marks);
    LibereDocument(&document);
}

// A sound's tempo that no mark shows sets the tempo at its place: alone in a direction, standing
// in a measure, in a second part, or beside words a jump takes for its text.
TEST_F(MusicXmlTimingTest, ASoundTempoAloneSetsTheTempo)
{
    std::string a = Measure(1, Note("C", 4, 4, "whole"), kQuarter) +
                    Measure(2, "<direction><sound tempo=\"132\"/></direction>" + Note("D", 4, 4, "whole")) +
                    Measure(3, Note("E", 4, 2, "half") + "<sound tempo=\"60\"/>" + Note("F", 4, 2, "half")) +
                    Measure(4, Note("G", 4, 4, "whole")) + Measure(5, Note("A", 4, 4, "whole")) +
                    Measure(6, "<direction><direction-type><words>D.C.</words></direction-type>"
                               "<sound dacapo=\"yes\" tempo=\"72\"/></direction>" +
                                   Note("B", 4, 4, "whole"));
    std::string b = Measure(1, Note("C", 3, 4, "whole"), kQuarter) + Measure(2, Note("D", 3, 4, "whole")) +
                    Measure(3, Note("E", 3, 4, "whole")) + Measure(4, Note("F", 3, 4, "whole")) +
                    Measure(5, "<direction><sound tempo=\"100\"/></direction>" + Note("G", 3, 4, "whole")) +
                    Measure(6, Note("A", 3, 4, "whole"));
    DialogPartition document;
    std::string why;
    ASSERT_TRUE(ChargeDocument(&document, scratch_.write("sound.xml", Document({a, b})).c_str(), &why, nullptr)) << why;
    PartitionHandle score = document.partitions[0];
    const struct {
        int32_t time;
        float quarters;
    } cases[] = {{20160, 80.0f},           {161280 + 20160, 132.0f}, {322560 + 20160, 132.0f}, {322560 + 100800, 60.0f},
                 {483840 + 20160, 60.0f}, {645120 + 20160, 100.0f}, {806400 + 20160, 72.0f}};
    for (const auto& c : cases) EXPECT_NEAR(c.quarters, CvtTempsEnTempo(score, c.time), 0.02f) << c.time;
    // Nothing shows them.
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        for (int32_t j = 0; j < (*staff)->nbDynamiques; j++) {
            const Dynamique& d = reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[j];
            if (d.sorte != kSorteDynamiqueTempo) continue;
            EXPECT_EQ(0, d.interrupteurs[1]) << k << " " << d.tempsDebut;
        }
    }
    LibereDocument(&document);
}

// A part that states no clef is read and shown in the treble clef.
TEST_F(MusicXmlTimingTest, APartWithoutClefShowsTheTrebleClef)
{
    std::string m = Measure(1, Note("C", 4, 4, "whole"), "<divisions>1</divisions>") + Measure(2, Note("D", 4, 4, "whole"));
    JsonValue doc = LoadXml(Document({m}));
    const JsonValue& changes = Staff(doc, 0)["changes"];
    ASSERT_GE(changes.size(), 1u);
    EXPECT_EQ(1, changes[0]["clef"].Ints()[0]);
    EXPECT_EQ(1, changes[0]["shown"].Int() & 1);
    JsonValue corpus = Load(Corpus("12b-Clefs-NoKeyOrClef.xml"));
    ASSERT_FALSE(corpus.IsNull());
    EXPECT_EQ(1, Staff(corpus, 0)["changes"][0]["shown"].Int() & 1);
}

}  // namespace
