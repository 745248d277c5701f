// The augmentation dots of imported notes drawn on their page: every dot the file writes is drawn,
// and the dots stand clear of their head, the side bars of a breve included.
#include "tests/import/musicxml/musicxml_page_fixture.h"
#include "tests/support/sign_boxes.h"

#include <string>
#include <vector>

namespace {

class DotsDrawingTest : public MusicXmlPageTest {
protected:
    std::vector<DrawnSign> DrawSigns(const std::string& name)
    {
        LayOut();
        std::vector<QDOpRecord> ops;
        drawnOps = &ops;
        Draw(1, name);
        drawnOps = nullptr;
        return SignsDrawn(ops);
    }
};

// One note of a value and a number of dots alone in a measure that holds it exactly.
std::string DottedNote(const char* type, int units, int dots)
{
    // In sixteenths: a breve is 32, a whole note 16, a half 8.
    int written = units, add = units;
    for (int k = 0; k < dots; k++) written += (add /= 2);
    std::string note = std::string("<note><pitch><step>C</step><octave>5</octave></pitch><duration>") +
                       std::to_string(written) + "</duration><type>" + type + "</type>";
    for (int k = 0; k < dots; k++) note += "<dot/>";
    note += "</note>";
    return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>"
           "</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>4"
           "</divisions><time><beats>" +
           std::to_string(written) +
           "</beats><beat-type>16</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" + note +
           "</measure></part></score-partwise>";
}

TEST_F(DotsDrawingTest, EveryWrittenDotIsDrawnClearOfItsHead)
{
    struct Case {
        const char* type;
        int units;  // in sixteenths
        int dots;
    };
    const Case cases[] = {
        {"breve", 32, 1}, {"breve", 32, 2}, {"breve", 32, 3}, {"breve", 32, 4},
        {"whole", 16, 1}, {"whole", 16, 3}, {"half", 8, 3},   {"quarter", 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " with " + std::to_string(c.dots) + " dots");
        ClearDocument();
        ASSERT_NE(nullptr, GetMisesEnPageDocument(&doc));
        Import(DottedNote(c.type, c.units, c.dots));
        ASSERT_NE(nullptr, score);
        const std::vector<DrawnSign> signs =
            DrawSigns(std::string("musicxml_dots_") + c.type + std::to_string(c.dots) + ".png");
        int dots = 0, heads = 0;
        for (const DrawnSign& s : signs) {
            if (s.kind == "dots") dots += int(s.text.size());
            if (s.kind == "noteheads") heads++;
        }
        EXPECT_EQ(1, heads);
        EXPECT_EQ(c.dots, dots);
        for (const SignOverlap& o : OverlapsBetweenKinds(signs, 0)) ADD_FAILURE() << DescribeOverlap(signs, o);
    }
}

}  // namespace
