// MusicXML lyrics read into the karaoke cells of the lyrics line: each syllable in the slot of its
// note, in the cell of its measure and verse, and the notes a verse passes over filled so that the
// syllables stay on their notes.
#include "score/native/native_subsystem_records.h"
#include "score/upcalls.h"
#include "tests/import/musicxml/musicxml_fixture.h"
#include "tools/zv_dump/formats.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

namespace {

class MusicXMLLyrics : public MusicXmlTest {
protected:
    // The cells of a staff by (pass, measure).
    static std::map<std::pair<int, int>, std::string> Cells(const JsonValue& doc, int staff = 0)
    {
        std::map<std::pair<int, int>, std::string> r;
        for (const JsonValue& t : Staff(doc, staff)["staffTexts"].items())
            if (t["line"].Int() == 1) r[{int(t["pass"].Int()), int(t["measure"].Int())}] = t["text"].Str();
        return r;
    }
    static std::string Lyric(const std::string& text, const std::string& syllabic = "single",
                             const std::string& attributes = "", const std::string& extra = "")
    {
        return "<lyric" + attributes + "><syllabic>" + syllabic + "</syllabic><text>" + text + "</text>" + extra +
               "</lyric>";
    }
};

// Verses by number, hyphens inside words, '^' for a space inside one syllable, '=' for a hyphen
// that belongs to the text, and the notes without syllable given "-" inside a word, " " after it.
TEST_F(MusicXMLLyrics, SyllablesFallOnTheirNotes)
{
    const std::string m1 = Note("C", 5, 1, "quarter", Lyric("Hal", "begin", " number=\"1\"") + Lyric("Oh", "single", " number=\"2\"")) +
                           Note("D", 5, 1, "quarter") +
                           Note("E", 5, 1, "quarter", Lyric("lo", "end", " number=\"1\"") + Lyric("my dear", "single", " number=\"2\"")) +
                           Note("F", 5, 1, "quarter", Lyric("well-off", "single", " number=\"1\""));
    const std::string m2 = Note("G", 5, 2, "half") + Note("A", 5, 2, "half", Lyric("end", "single", " number=\"1\""));
    JsonValue doc = LoadXml(Document({Measure(1, m1, kQuarter) + Measure(2, m2)}));
    auto cells = Cells(doc);
    EXPECT_EQ("Hal--lo well=off ", cells[std::make_pair(0, 0)]);
    EXPECT_EQ("Oh  my^dear  ", cells[std::make_pair(1, 0)]);
    EXPECT_EQ(" end ", cells[std::make_pair(0, 1)]);
    EXPECT_EQ(0u, cells.count({1, 1}));  // a verse leaves a measure it has no word in empty
    EXPECT_EQ(2, Staff(doc, 0)["lyricsLine"]["rows"].Int());
    EXPECT_EQ(1, Staff(doc, 0)["lyricsLine"]["alignment"].Int());
}

// A lyric without number takes the first verse still free on its note; a second lyric of the same
// verse on one note joins the first before its separator; a line end is kept as a return
// (the notes a later verse passes over after its words get a space).
TEST_F(MusicXMLLyrics, UnnumberedVersesAndJoinedLyrics)
{
    const std::string m1 = Note("C", 5, 2, "half", Lyric("a") + Lyric("b")) +
                           Note("D", 5, 1, "quarter", Lyric("c", "single", " number=\"1\"") + Lyric("d", "single", " number=\"1\"")) +
                           Note("E", 5, 1, "quarter", Lyric("e", "single", " number=\"1\"", "<end-line/>"));
    JsonValue doc = LoadXml(Document({Measure(1, m1, kQuarter)}));
    auto cells = Cells(doc);
    EXPECT_EQ("a cd e\r ", cells[std::make_pair(0, 0)]);
    EXPECT_EQ("b   ", cells[std::make_pair(1, 0)]);
}

// Verse "numbers" are tokens: those that are not numbers become verses after the numbered ones in
// the order they first appear, and a huge number stays within the 256 passes.
TEST_F(MusicXMLLyrics, TokenVerseNumbersAreClamped)
{
    const std::string m1 = Note("C", 5, 1, "quarter", Lyric("x", "single", " number=\"part1verse1\"")) +
                           Note("D", 5, 1, "quarter", Lyric("y", "single", " number=\"2\"")) +
                           Note("E", 5, 1, "quarter", Lyric("z", "single", " number=\"part1verse2\"")) +
                           Note("F", 5, 1, "quarter", Lyric("w", "single", " number=\"99999999999\""));
    JsonValue doc = LoadXml(Document({Measure(1, m1, kQuarter)}));
    std::set<int> passes;
    for (const JsonValue& t : Staff(doc, 0)["staffTexts"].items())
        if (t["line"].Int() == 1) passes.insert(int(t["pass"].Int()));
    for (int p : passes) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 255);
    }
    auto cells = Cells(doc);
    EXPECT_EQ(" y   ", cells[std::make_pair(1, 0)]);
    EXPECT_EQ("x    ", cells[std::make_pair(2, 0)]);
    EXPECT_EQ("  z  ", cells[std::make_pair(3, 0)]);
}

// The lyrics files of the corpus: their verses, melismas, graces and elisions.
TEST_F(MusicXMLLyrics, CorpusFiles)
{
    struct Cas {
        const char* fichier;
        int passage, mesure;
        const char* texte;
    };
    const Cas cas[] = {
        {"61b-MultipleLyrics.xml", 0, 0, "1.Tra-la-la, ja! "},
        {"61b-MultipleLyrics.xml", 2, 1, " TRA--RA... "},
        {"61d-Lyrics-Melisma.xml", 0, 0, "Me----"},
        {"61d-Lyrics-Melisma.xml", 0, 1, "lis--ma.  "},
        {"61j-Lyrics-Elisions.xml", 0, 0, "a b^c d f "},
    };
    for (const Cas& c : cas) {
        JsonValue doc = Load(std::string("/work/shared/corpus/musicxml/") + c.fichier);
        if (doc.IsNull()) GTEST_SKIP() << "corpus not found";
        EXPECT_EQ(c.texte, (Cells(doc)[std::make_pair(c.passage, c.mesure)])) << c.fichier;
    }
}

}  // namespace

namespace {

// zv-dump shows each note's syllables (verse and text as shown); the notes of a chord carry them
// once, on the chord's first note, and the notes a melisma holds carry none.
TEST_F(MusicXMLLyrics, SignsCarryTheirSyllables)
{
    const std::string m1 = Note("C", 5, 1, "quarter", Lyric("Hal", "begin", " number=\"1\"") + Lyric("Oh", "single", " number=\"2\"")) +
                           Note("E", 5, 1, "quarter", "<chord/>") +
                           Note("D", 5, 1, "quarter", Lyric("lo", "end", " number=\"1\"", "<extend/>")) +
                           Note("E", 5, 1, "quarter") +
                           Note("F", 5, 1, "quarter", Lyric("my dear", "single", " number=\"1\""));
    JsonValue doc = LoadXml(Document({Measure(1, m1, kQuarter)}));
    std::vector<std::string> vus;
    for (const JsonValue& s : Written(doc, 0)) {
        std::string t;
        for (const JsonValue& l : s["lyrics"].items()) t += std::to_string(l["verse"].Int()) + ":" + l["text"].Str() + " ";
        vus.push_back(t);
    }
    EXPECT_EQ((std::vector<std::string>{"0:Hal 1:Oh ", "", "0:lo ", "", "0:my dear "}), vus);
}

// A tenor choir staff asks for the tenor voice once, when its first lyric comes; a staff of
// another instrument asks for none. The first lyric language given (in either case, its primary
// code) becomes the staff's; a later one changes nothing, and an unknown code sets none.
TEST_F(MusicXMLLyrics, ChoirVoicesAndTheLyricsLanguage)
{
    static std::vector<std::string> demandes;
    demandes.clear();
    // The fixture puts the table back.
    gScoreUpcalls.doChargeExpressionVoix = [](PorteeHandle, Handle parametres, const char* chemin) -> short {
        demandes.push_back(parametres != nullptr ? chemin : "no parameters");
        return 1;
    };
    auto lang = [](const char* code) { return std::string(" xml:lang=\"") + code + "\""; };
    auto lyric = [&](const char* text, const char* code) {
        return "<lyric number=\"1\"><syllabic>single</syllabic><text" + lang(code) + ">" + text + "</text></lyric>";
    };
    const std::string partList =
        "<score-part id=\"P1\"><part-name>Tenor</part-name>"
        "<score-instrument id=\"P1-I1\"><instrument-name>Tenor</instrument-name></score-instrument>"
        "<midi-instrument id=\"P1-I1\"><midi-channel>1</midi-channel><midi-bank>4</midi-bank>"
        "<midi-program>53</midi-program></midi-instrument></score-part>"
        "<score-part id=\"P2\"><part-name>Lute</part-name></score-part>"
        "<score-part id=\"P3\"><part-name>Other</part-name></score-part>";
    const std::string p1 = Measure(1, Note("C", 4, 2, "half", lyric("Ach", "DE-at")) + Note("D", 4, 2, "half", lyric("oui", "fr")), kQuarter);
    const std::string p2 = Measure(1, Note("C", 4, 4, "whole", lyric("la", "xx")), kQuarter);
    const std::string p3 = Measure(1, Note("C", 4, 4, "whole", lyric("lo", "it")), kQuarter);
    DialogPartition document;
    std::string why;
    const char* format = nullptr;
    ASSERT_TRUE(ChargeDocument(&document, scratch_.write("choir.xml", Document({p1, p2, p3}, partList)).c_str(), &why, &format))
        << why;
    EXPECT_EQ(std::vector<std::string>{":Classical:Tenor.prv"}, demandes);
    PartitionHandle score = document.partitionEditee;
    ASSERT_NE(nullptr, score);
    ASSERT_EQ(3, (*score)->nbPortees);
    auto langue = [&](int i) {
        Handle h = (*(*score)->portees[i])->chant.voixParam;
        return h != nullptr ? int(reinterpret_cast<const VoixParam*>(*h)->langue) : -1;
    };
    EXPECT_EQ(10, langue(0));
    EXPECT_NE(1, langue(0));
    EXPECT_TRUE(langue(1) <= 0) << langue(1);
    EXPECT_EQ(7, langue(2));
    EXPECT_EQ(1, (*(*score)->portees[0])->chant.parametresConfigures);
    LibereDocument(&document);
}

}  // namespace
