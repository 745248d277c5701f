// Notes and what decorates or spans them, from small documents: ties, slurs and beams closed from
// their pieces (malformed and over-long numbers included), dynamics, wedges, pedals, fermatas,
// marks, stems, heads, accidentals, and the bar-line and jump records of directions.
#include "tests/import/musicxml/musicxml_fixture.h"

#include "platform/core/errors.h"
#include "tests/support/scratch.h"

#include <algorithm>

namespace {

class MusicXmlNotationsTest : public MusicXmlTest {
protected:
    // One 4/4 measure of the notes, in a one-part document.
    JsonValue One(const std::string& notes, const std::string& attributes = kQuarter)
    {
        return LoadXml(Document({Measure(1, notes, attributes)}));
    }
    static std::string Notations(const std::string& inner) { return "<notations>" + inner + "</notations>"; }
    static std::string Direction(const std::string& types, const std::string& extra = "")
    {
        return "<direction><direction-type>" + types + "</direction-type>" + extra + "</direction>";
    }
};

TEST_F(MusicXmlNotationsTest, TieChainsLinkEveryNote)
{
    // start, continue (a stop and a start on one note), stop on three Cs, then an E.
    JsonValue doc = One(Note("C", 4, 1, "quarter", Notations("<tied type=\"start\"/>")) +
                        Note("C", 4, 1, "quarter", Notations("<tied type=\"stop\"/><tied type=\"start\"/>")) +
                        Note("C", 4, 1, "quarter", Notations("<tied type=\"stop\"/>")) + Note("E", 4, 1, "quarter"));
    const JsonValue& s = Signs(doc, 0);
    EXPECT_EQ(1, s[0]["slur"]["sign"].Int());
    EXPECT_TRUE(s[0]["slur"]["tie"].Bool());
    EXPECT_EQ(2, s[1]["slur"]["sign"].Int());
    EXPECT_FALSE(s[2].Has("slur"));

    // A stop without its start links nothing; a start whose stop never comes reaches the next
    // note of that pitch at its end.
    JsonValue orphan = One(Note("C", 4, 1, "quarter") + Note("C", 4, 1, "quarter", Notations("<tied type=\"stop\"/>")) +
                           Note("D", 4, 1, "quarter", Notations("<tied type=\"start\"/>")) + Note("D", 4, 1, "quarter"));
    const JsonValue& o = Signs(orphan, 0);
    EXPECT_FALSE(o[0].Has("slur"));
    EXPECT_FALSE(o[1].Has("slur"));
    EXPECT_EQ(3, o[2]["slur"]["sign"].Int());
}

TEST_F(MusicXmlNotationsTest, SlursCloseOnTheirOwnNumber)
{
    std::string longNumber(300, '7');   // longer than a stack key holds: still one slur
    JsonValue doc = One(Note("C", 4, 1, "quarter", Notations("<slur type=\"start\" number=\"1\"/>")) +
                        Note("D", 4, 1, "quarter", Notations("<slur type=\"start\" number=\"" + longNumber + "\"/>")) +
                        Note("E", 4, 1, "quarter", Notations("<slur type=\"stop\" number=\"1\"/>")) +
                        Note("F", 4, 1, "quarter", Notations("<slur type=\"stop\" number=\"" + longNumber + "\"/>")));
    const JsonValue& s = Signs(doc, 0);
    EXPECT_EQ(2, s[0]["slur"]["sign"].Int());
    EXPECT_EQ(3, s[1]["slur"]["sign"].Int());
    EXPECT_FALSE(s[0]["slur"]["tie"].Bool());

    // A stop and a continue without a start, and a start that is never stopped: no link, no harm.
    JsonValue bad = One(Note("C", 4, 1, "quarter", Notations("<slur type=\"stop\" number=\"4\"/>")) +
                        Note("D", 4, 1, "quarter", Notations("<slur type=\"continue\" number=\"5\"/>")) +
                        Note("E", 4, 1, "quarter", Notations("<slur type=\"start\" number=\"6\"/>")) + Note("F", 4, 1, "quarter"));
    for (const JsonValue& x : Signs(bad, 0).items()) EXPECT_FALSE(x.Has("slur"));
}

// What the importer reads past is written to the trace with the element it met, and the import
// goes on; nothing of it is shown to the user.
TEST_F(MusicXmlNotationsTest, MalformedStructureIsTracedNotShown)
{
    AlertCapture alerts;
    IsPlugTrace = 1;
    JsonValue doc = One(Note("C", 4, 1, "quarter", Notations("<slur type=\"continue\" number=\"5\"/>")) +
                        Note("D", 4, 1, "quarter", Notations("<tied type=\"stop\"/>")) + Note("E", 4, 1, "quarter") +
                        Note("F", 4, 1, "quarter"));
    IsPlugTrace = 0;
    EXPECT_EQ(4u, Signs(doc, 0).items().size());
    EXPECT_TRUE(alerts.messages().empty());
    std::vector<std::string> traces = alerts.traces();
    for (const char* expected : {"-- AVERTISSEMENT -- MusicXML: Slur continue w/out start at slur",
                                 "-- AVERTISSEMENT -- MusicXML: Orphan tie"})
        EXPECT_NE(traces.end(), std::find(traces.begin(), traces.end(), std::string(expected))) << expected;
}

TEST_F(MusicXmlNotationsTest, BeamsGroupTheirNotes)
{
    auto eighth = [](const std::string& step, const std::string& beam, const std::string& number = "1") {
        return Note(step, 4, 1, "eighth", "<beam number=\"" + number + "\">" + beam + "</beam>");
    };
    std::string huge(500, '9');
    JsonValue doc = One(eighth("C", "begin") + eighth("D", "continue") + eighth("E", "end") +
                            // A continue without a begin is kept and closed by its end.
                            eighth("F", "continue") + eighth("G", "end") +
                            // A number past what a key holds.
                            eighth("A", "begin", huge) + eighth("B", "end", huge) + Rest(1, "<type>eighth</type>"),
                        "<divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time>");
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(8u, n.size());
    const bool beamed[] = {true, true, false, true, false, true, false, false};
    for (int i = 0; i < 8; i++) EXPECT_EQ(beamed[i], n[i]["flags"].Contains("beam")) << i;

    // A beam begun and left open while longer notes pass, ended a measure later, beams the notes
    // that follow each other; the note alone after the gap stays unbeamed, and nothing is joined
    // as a beam between staves (it drew a thick line across the notes between).
    JsonValue ouvert =
        LoadXml(Document({Measure(1, eighth("F", "begin") + eighth("G", "continue") + Note("A", 4, 4, "half") +
                                         Note("G", 4, 2, "quarter"),
                                  "<divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time>") +
                          Measure(2, eighth("B", "end") + Note("A", 4, 1, "eighth") + Note("G", 4, 6, "half", "<dot/>"))}));
    std::vector<JsonValue> o = Written(ouvert, 0);
    ASSERT_EQ(7u, o.size());
    const bool groupe[] = {true, false, false, false, false, false, false};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(groupe[i], o[i]["flags"].Contains("beam")) << i;
        EXPECT_FALSE(o[i].Has("beam")) << i;
    }

    // A beam across two staves of a part joins the notes with hooks instead.
    std::string cross = Note("C", 5, 1, "eighth", "<staff>1</staff><beam number=\"1\">begin</beam>") +
                        Note("C", 3, 1, "eighth", "<staff>2</staff><beam number=\"1\">end</beam>");
    JsonValue x = LoadXml(Document({Measure(1, cross, std::string(kQuarter) + "<staves>2</staves>")}));
    ASSERT_EQ(2u, x["scores"][0]["staves"].size());
    EXPECT_EQ(1, Signs(x, 0)[0]["beam"]["staff"].Int());
}

TEST_F(MusicXmlNotationsTest, DynamicsWedgesAndPedals)
{
    JsonValue doc = One(Direction("<dynamics><f/><p/></dynamics>") + Direction("<dynamics><other-dynamics>x</other-dynamics></dynamics>") +
                        Direction("<dynamics><mf/></dynamics>", "<staff>1</staff>") +
                        Direction("<wedge type=\"crescendo\" number=\"1\" spread=\"0\"/>") + Note("C", 4, 1, "quarter") +
                        Direction("<pedal type=\"start\"/>") + Note("D", 4, 1, "quarter") +
                        Direction("<wedge type=\"stop\" number=\"1\" spread=\"15\"/>") + Direction("<pedal type=\"change\"/>") +
                        Direction("<wedge type=\"stop\" number=\"2\"/>") +   // no start: nothing
                        Direction("<dynamics><pp/></dynamics>", "<voice>3</voice>") +   // no such voice: dropped
                        Note("E", 4, 2, "half"));
    const JsonValue& d = Staff(doc, 0)["dynamics"];
    ASSERT_EQ(6u, d.size());
    // A known mark draws its kind's glyphs: it keeps no text to show in a text font.
    EXPECT_EQ(13, d[0]["kind"].Int());
    EXPECT_EQ("", d[0]["text"].Str());
    // A mark the file spells itself shows its letters: dynamics' letters in the music font, the
    // others as text (it showed the mf of its kind).
    EXPECT_EQ(7, d[1]["kind"].Int());
    EXPECT_EQ("x", d[1]["text"].Str());
    EXPECT_EQ(7, d[2]["kind"].Int());
    EXPECT_EQ("", d[2]["text"].Str());
    // The import prepares the objects for playback, which keeps them in time order: the
    // crescendo (made at its stop) starts with the music, before the pedal.
    EXPECT_EQ(1, d[3]["kind"].Int());
    EXPECT_EQ(0, d[3]["start"].Int());
    EXPECT_EQ(80640, d[3]["end"].Int());
    EXPECT_EQ((std::vector<int64_t>{50, 100}), d[3]["values"].Ints());
    // Spread 15 tenths at the page setup's scale, not the 12 of a wedge without spread.
    EXPECT_GT(d[3]["bottom"].Int() - d[3]["top"].Int(), 0);
    EXPECT_NE(12, d[3]["bottom"].Int() - d[3]["top"].Int());
    EXPECT_EQ(23, d[4]["kind"].Int());
    EXPECT_EQ(24, d[5]["kind"].Int());
    // default-y 20 on a dynamic: two interlines (of six points) above the top line, where
    // default-y 0 is on it; the staff keeps both in points from its top.
    JsonValue y = One(Direction("<dynamics default-y=\"20\"><p/></dynamics>") + Note("C", 4, 2, "half") +
                      Direction("<dynamics default-y=\"0\"><p/></dynamics>") + Note("C", 4, 2, "half"));
    const JsonValue& yd = Staff(y, 0)["dynamics"];
    ASSERT_EQ(2u, yd.size());
    EXPECT_EQ(-12, yd[0]["top"].Int() - yd[1]["top"].Int());
    EXPECT_EQ(16, yd[0]["bottom"].Int() - yd[0]["top"].Int());
    // An unknown mark spells its letters in the music font.
    JsonValue autre = One(Direction("<dynamics><sfffz/></dynamics>") + Note("C", 4, 4, "whole"));
    EXPECT_EQ("$s$f$f$f$z", Staff(autre, 0)["dynamics"][0]["text"].Str());
    JsonValue ecrite = One(Direction("<dynamics><other-dynamics>sfffz</other-dynamics></dynamics>") +
                           Direction("<dynamics><other-dynamics>poco f</other-dynamics></dynamics>") + Note("C", 4, 4, "whole"));
    EXPECT_EQ("$s$f$f$f$z", Staff(ecrite, 0)["dynamics"][0]["text"].Str());
    EXPECT_EQ("poco $f", Staff(ecrite, 0)["dynamics"][1]["text"].Str());
}

// Some writers spell a mark as a dynamic and the words of its last letters after it ("f", then
// "z" in italics beside it): beside the mark, at its time, the words complete it into one mark of
// the known kind; anything else stays words.
TEST_F(MusicXmlNotationsTest, DynamicLettersInWordsCompleteTheMarkBeforeThem)
{
    struct Cas {
        const char* nom;
        std::string directions;
        int kind;      // the one dynamic's kind
        int texts;     // the staff texts made
    };
    auto words = [](const std::string& text, const std::string& attributes = " relative-x=\"15\"") {
        return "<direction placement=\"below\"><direction-type><words" + attributes + ">" + text +
               "</words></direction-type></direction>";
    };
    const std::string f = Direction("<dynamics default-x=\"9\"><f/></dynamics>");
    const Cas cas[] = {
        {"f and z", f + words("z"), 12, 0},
        {"sf and z", Direction("<dynamics><sf/></dynamics>") + words("z"), 15, 0},
        {"f and pp", f + words("pp", ""), 14, 0},
        {"in one direction", Direction("<dynamics><f/></dynamics><words>z</words>"), 12, 0},
        {"far from the mark", f + words("z", " relative-x=\"200\""), 8, 1},
        {"no mark they make", f + words("zz"), 8, 1},
        {"other words", f + words("Largo"), 8, 1},
        {"a mark spelt letter by letter", Direction("<dynamics><sfffz/></dynamics>") + words("z"), 7, 1},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        JsonValue doc = One(c.directions + Note("C", 4, 4, "whole"));
        const JsonValue& d = Staff(doc, 0)["dynamics"];
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ(c.kind, d[0]["kind"].Int());
        EXPECT_EQ(size_t(c.texts), Staff(doc, 0)["staffTexts"].size());
    }
    // Words at another time than the mark's stay words.
    JsonValue apres = One(f + Note("C", 4, 2, "half") + words("z") + Note("C", 4, 2, "half"));
    EXPECT_EQ(8, Staff(apres, 0)["dynamics"][0]["kind"].Int());
    EXPECT_EQ(1u, Staff(apres, 0)["staffTexts"].size());
}

TEST_F(MusicXmlNotationsTest, MarksFermatasAndArpeggios)
{
    JsonValue doc = One(Note("C", 5, 1, "quarter", Notations("<articulations><staccato/><accent/><strong-accent type=\"down\"/></articulations>")) +
                        Note("D", 5, 1, "quarter", Notations("<ornaments><trill-mark/><accidental-mark>sharp</accidental-mark></ornaments>"
                                                             "<technical><fingering>3</fingering><fingering>7</fingering></technical>")) +
                        Note("E", 5, 1, "quarter", Notations("<fermata type=\"inverted\"/><fermata/>")) +
                        Note("F", 5, 1, "quarter", Notations("<arpeggiate/>")) + Note("A", 5, 1, "quarter", "<chord/>"));
    const JsonValue& s = Signs(doc, 0);
    auto codes = [](const JsonValue& sign) {
        std::vector<int64_t> v;
        for (const JsonValue& m : sign["marks"].items()) v.push_back(m["code"].Int());
        return v;
    };
    EXPECT_EQ((std::vector<int64_t>{60, 94, 56}), codes(s[0]));
    EXPECT_EQ((std::vector<int64_t>{33, 25}), codes(s[1]));
    // An inverted fermata below, and a fermata without a type upright.
    EXPECT_EQ((std::vector<int64_t>{50, 49}), codes(s[2]));
    EXPECT_EQ(64, s[2]["marks"][0]["placement"].Int());
    EXPECT_EQ(0, s[2]["marks"][1]["placement"].Int());
    EXPECT_TRUE(s[3]["arpeggio"].Bool());
}

TEST_F(MusicXmlNotationsTest, StemsHeadsSizesAndAccidentals)
{
    // G major: F sharp needs no accidental, F natural is written with one.
    std::string key = std::string(kQuarter) + "<key><fifths>1</fifths></key>";
    JsonValue doc = One(Note("F", 4, 1, "quarter", "", 1) + Note("F", 4, 1, "quarter", "<accidental>natural</accidental>") +
                            Note("C", 5, 1, "quarter", "<stem>double</stem><cue/>") +
                            Note("A", 4, 1, "quarter", "<stem>down</stem><notehead>la</notehead>"),
                        key);
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(5u, n.size());
    EXPECT_EQ(66, n[0]["pitch"].Int());
    EXPECT_EQ(1, n[0]["accidental"].Int());   // neither forced nor hidden
    EXPECT_EQ(65, n[1]["pitch"].Int());
    EXPECT_EQ(0, n[1]["accidental"].Int());
    // The double stem: the note, and a silent copy at its time with the stem down.
    EXPECT_EQ(n[2]["start"].Int(), n[3]["start"].Int());
    EXPECT_EQ(70, n[2]["size"].Int() == 70 ? 70 : n[3]["size"].Int());
    int silent = n[2]["velocity"].Int() == 0 ? 2 : 3;
    EXPECT_EQ(0, n[silent]["velocity"].Int());
    EXPECT_TRUE(n[silent]["flags"].Contains("stemDown"));
    EXPECT_EQ(5, n[4]["head"].Int());
    EXPECT_EQ(64, n[0]["velocity"].Int());
    EXPECT_EQ(1, n[4]["stem"].Int());
    EXPECT_TRUE(n[4]["flags"].Contains("stemDown"));
}

TEST_F(MusicXmlNotationsTest, BarLinesEndingsAndRepeats)
{
    auto barline = [](const std::string& location, const std::string& inner) {
        return "<barline location=\"" + location + "\">" + inner + "</barline>";
    };
    std::string m1 = Measure(1, barline("left", "<repeat direction=\"forward\"/>") + Note("C", 4, 4, "whole"), kQuarter);
    std::string m2 = Measure(2, barline("left", "<ending number=\"1, 2\" type=\"start\"/>") + Note("D", 4, 4, "whole") +
                                    barline("right", "<ending number=\"1, 2\" type=\"stop\"/><repeat direction=\"backward\" times=\"3\"/>"));
    std::string m3 = Measure(3, barline("left", "<ending number=\"16\" type=\"start\"/>") + Note("E", 4, 4, "whole") +
                                    barline("right", "<bar-style>light-heavy</bar-style>"));
    JsonValue doc = LoadXml(Document({m1 + m2 + m3}));
    const JsonValue& r = doc["scores"][0]["repeats"];
    const JsonValue* volta12 = nullptr;
    const JsonValue* volta16 = nullptr;
    const JsonValue* fin = nullptr;
    for (const JsonValue& x : r.items()) {
        if (x["action"].Int() == 11 && x["measure"].Int() == 1) volta12 = &x;
        if (x["action"].Int() == 11 && x["measure"].Int() == 2) volta16 = &x;
        if (x["action"].Int() == 14) fin = &x;
    }
    ASSERT_NE(nullptr, volta12);
    ASSERT_NE(nullptr, volta16);
    ASSERT_NE(nullptr, fin);
    EXPECT_EQ((std::vector<int64_t>{1, 2}), (*volta12)["volta"].Ints());
    EXPECT_TRUE((*volta16)["volta"].Ints().empty());
    EXPECT_EQ(2, (*fin)["passes"].Int());
    EXPECT_EQ("x$P", (*fin)["text"].Str());
    EXPECT_EQ(1, (*fin)["measure"].Int());
}

TEST_F(MusicXmlNotationsTest, JumpsFromSoundsAndWords)
{
    auto jump = [&](const std::string& words) {
        std::string m1 = Measure(1, Direction("<segno/>", "<sound segno=\"s1\"/>") + Note("C", 4, 4, "whole"), kQuarter);
        std::string m2 = Measure(2, Note("D", 4, 4, "whole") + Direction(words, "<sound dalsegno=\"s1\"/>"));
        JsonValue doc = LoadXml(Document({m1 + m2}));
        for (const JsonValue& x : doc["scores"][0]["repeats"].items())
            if (x["action"].Int() == 5) return x;
        return JsonValue();
    };
    JsonValue toCoda = jump("<words>D.S. al Coda</words>");
    EXPECT_EQ(1, toCoda["al"].Int());
    EXPECT_EQ("D.S. al Coda", toCoda["text"].Str());
    EXPECT_EQ(0, toCoda["target"].Int());
    JsonValue plain = jump("<segno/>");
    EXPECT_EQ(2, plain["al"].Int());
}

// A slash region starts and stops where its measure-style stands: the notes written in it keep
// their pitch and sound and show slash heads (those before a start inside the measure keep their
// heads); a measure of the region with no note written in it shows a silent slash on each beat.
TEST_F(MusicXmlNotationsTest, SlashAndRepeatedMeasures)
{
    auto style = [](const std::string& inner) { return "<attributes><measure-style>" + inner + "</measure-style></attributes>"; };
    std::string m1 = Measure(1, Note("C", 5, 2, "half") + style("<slash type=\"start\"/>") + Note("D", 5, 2, "half"), kQuarter);
    std::string m2 = Measure(2, Rest(4));
    std::string repeat = Measure(3, Note("D", 5, 4, "whole"),
                                 "<measure-style><slash type=\"stop\"/><measure-repeat type=\"start\">1</measure-repeat></measure-style>");
    std::string m4 = Measure(4, Note("E", 5, 4, "whole"), "<measure-style><measure-repeat type=\"stop\"/></measure-style>");
    JsonValue doc = LoadXml(Document({m1 + m2 + repeat + m4}));
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(8u, n.size());
    EXPECT_EQ(72, n[0]["pitch"].Int());
    EXPECT_FALSE(n[0].Has("head")) << "written before the region starts";
    EXPECT_EQ(74, n[1]["pitch"].Int());
    EXPECT_EQ(80640, n[1]["start"].Int());
    EXPECT_EQ(6, n[1]["head"].Int());
    EXPECT_NE(0, n[1]["velocity"].Int()) << "a slashed note still sounds";
    for (int i = 2; i < 6; i++) {
        EXPECT_EQ(161280 + (i - 2) * 40320, n[i]["start"].Int());
        EXPECT_EQ(0, n[i]["velocity"].Int());
        EXPECT_EQ(6, n[i]["head"].Int());
    }
    EXPECT_EQ(3, n[2]["beam"]["sign"].Int()) << "the beat slashes are joined";
    EXPECT_EQ("repeat", n[6]["kind"].Str());
    EXPECT_EQ(161280, n[6]["duration"].Int());
    EXPECT_EQ(76, n[7]["pitch"].Int());   // E5 read again once the repeat stops
}

TEST_F(MusicXmlNotationsTest, NoteDynamicsGiveTheVelocity)
{
    // dynamics="80" is 80 % of the format's forte (velocity 90): 72; the velocity stops at 127.
    JsonValue doc = One("<note dynamics=\"80\"><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration>"
                        "<type>half</type></note>"
                        "<note dynamics=\"500\"><pitch><step>D</step><octave>4</octave></pitch><duration>2</duration>"
                        "<type>half</type></note>");
    std::vector<JsonValue> n = Written(doc, 0);
    ASSERT_EQ(2u, n.size());
    EXPECT_EQ(72, n[0]["velocity"].Int());
    EXPECT_EQ(127, n[1]["velocity"].Int());
    EXPECT_EQ(62, n[1]["pitch"].Int());
}

}  // namespace
