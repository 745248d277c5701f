// Imported signs that the page must show as the file writes them, drawn on their page: tuplet
// brackets and numbers as the tuplet's attributes ask. The glyphs and lines are caught at the
// port's procedures and the pages written as PNG for a look.
#include "tests/import/musicxml/musicxml_page_fixture.h"

#include "platform/graphics/unicode_text.h"
#include "tests/notation/marks/playback_object_records.h"

#include <string>
#include <vector>

namespace {

struct Trait {
    Point from, to;
};
std::vector<Trait> gTraits;
void CatchLine(Point to)
{
    Point from;
    GetPen(&from);
    gTraits.push_back({from, to});
    StdLine(to);
}

class MusicXmlSignsDrawingTest : public MusicXmlPageTest {
protected:
    // The first page laid out at 72 dpi, its text and lines caught (eight-bit text goes through
    // the port's procedure).
    TestImage DrawCaught(const std::string& name)
    {
        LayOut();
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchTextAtPen;
        procs.lineProc = CatchLine;
        gCaughtTexts.clear();
        gTraits.clear();
        const uint8_t unicode = IsUnicodeApplication();
        SetUnicodeApplication(0);
        TestImage page = Draw(1, name, &procs);
        SetUnicodeApplication(unicode);
        return page;
    }
    // The music runs drawn that hold only `code`.
    static int MusicRuns(uint8_t code)
    {
        int n = 0;
        for (const CaughtText& c : gCaughtTexts)
            if (c.music && c.text == std::string(1, char(code))) n++;
        return n;
    }

    // The dark pixels of a page.
    static int Ink(const TestImage& page)
    {
        int n = 0;
        for (int y = 0; y < page.height; y++)
            for (int x = 0; x < page.width; x++) {
                const uint32_t p = page.at(x, y);
                if (((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128) n++;
            }
        return n;
    }

    static std::string Part(const std::string& measures, const std::string& attributes = kAttributes)
    {
        return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>"
               "</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">" +
               attributes + measures + "</measure></part></score-partwise>";
    }
    static constexpr const char* kAttributes =
        "<attributes><divisions>6</divisions><time><beats>2</beats><beat-type>4</beat-type></time><clef><sign>G"
        "</sign><line>2</line></clef></attributes>";
    // Three triplet eighths, beamed or not, the first one's tuplet element given its attributes.
    static std::string Triplet(const std::string& tuplet, bool beamed)
    {
        static const char* steps[3] = {"A", "B", "C"};
        static const char* beams[3] = {"begin", "continue", "end"};
        std::string s;
        for (int k = 0; k < 3; k++) {
            s += std::string("<note><pitch><step>") + steps[k] + "</step><octave>" + (k == 2 ? "5" : "4") +
                 "</octave></pitch><duration>2</duration><type>eighth</type><time-modification><actual-notes>3"
                 "</actual-notes><normal-notes>2</normal-notes></time-modification>";
            if (beamed) s += std::string("<beam number=\"1\">") + beams[k] + "</beam>";
            if (k == 0) s += "<notations><tuplet type=\"start\"" + tuplet + "/></notations>";
            if (k == 2) s += "<notations><tuplet type=\"stop\"/></notations>";
            s += "</note>";
        }
        return s;
    }
};

// The bracket and the number a tuplet shows: a bracket where the file asks for one, or, left to
// the reader, where no beam groups the notes; the number, a ratio or nothing. A measure of two
// triplets is drawn beside the same measure with bracket="no" and show-number="none", which
// draws neither: a straight bracket is the lines the first draws more (two hooks and the line),
// a curved one ink without lines; the number is the digits (drawn again over a curve).
TEST_F(MusicXmlSignsDrawingTest, TupletsShowTheBracketAndNumberTheFileAsks)
{
    constexpr uint8_t kTrois = 163, kDeux = 170, kPoint = 46;   // tuplet digits, the ratio's colon dots
    struct Cas {
        const char* attributes;
        bool beamed;
        int lines;   // 0 none, 1 a straight bracket, 2 a curved one
        int threes, twos;
    };
    const Cas cases[] = {
        {"", true, 0, 2, 0},   // beamed: the beam shows the group
        {"", false, 1, 2, 0},  // unbeamed: a bracket
        {" bracket=\"yes\"", true, 1, 2, 0},
        {" bracket=\"no\"", false, 0, 2, 0},
        {" bracket=\"yes\" line-shape=\"curved\"", false, 2, 4, 0},
        {" bracket=\"yes\" show-number=\"both\"", true, 1, 2, 2},
        {" bracket=\"yes\" show-number=\"none\"", true, 1, 0, 0},
    };
    const std::string none = " bracket=\"no\" show-number=\"none\"";
    for (const Cas& c : cases) {
        SCOPED_TRACE(c.attributes + std::string(c.beamed ? " beamed" : ""));
        Import(Part(Triplet(none, c.beamed) + Triplet(none, c.beamed)));
        const int plainInk = Ink(DrawCaught("musicxml_tuplet_plain.png"));
        const size_t plainLines = gTraits.size();
        EXPECT_EQ(0, MusicRuns(kTrois));
        ClearDocument();

        Import(Part(Triplet(c.attributes, c.beamed) + Triplet(c.attributes, c.beamed)));
        const int ink = Ink(DrawCaught("musicxml_tuplet.png"));
        EXPECT_EQ(c.threes, MusicRuns(kTrois));
        EXPECT_EQ(c.twos, MusicRuns(kDeux));
        if (c.twos > 0) {
            EXPECT_LE(2 * c.twos, MusicRuns(kPoint));
        }
        if (c.lines == 1) {
            EXPECT_LE(plainLines + 2 * 3, gTraits.size()) << "each bracket: two hooks and its line";
        } else {
            EXPECT_EQ(plainLines, gTraits.size());
        }
        if (c.lines == 2) {
            EXPECT_LT(plainInk + 20, ink);
        }
        if (c.lines == 0 && c.threes == 2) {
            EXPECT_LT(ink, plainInk + 60) << "the numbers' ink alone";
        }
        ClearDocument();
    }
}

}  // namespace
