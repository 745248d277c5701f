// MusicXML staves drawn at the size their file gives them: the page drawing the plug-in uses draws
// a staff whose file says it is 7 mm high (or the format's default 7 mm) that high on the page, with its
// clef and notes at the same size (written as PNG under the build folder for a look).
#include "tests/import/musicxml/musicxml_page_fixture.h"
#include "tests/support/sign_boxes.h"

#include <string>
#include <vector>

namespace {

class StaffSizeDrawingTest : public MusicXmlPageTest {
protected:
    void ImportFile(const std::string& name)
    {
        const std::string text = CorpusText(name);
        ASSERT_FALSE(text.empty()) << name;
        Import(text);
        if (score != nullptr) LayOut();
    }
    // Lays the imported score out and draws its first page as `png`: the staves found on it, and
    // the signs drawn into `signs`.
    std::vector<std::vector<int>> DrawStaves(const char* png, std::vector<DrawnSign>* signs)
    {
        LayOut();
        std::vector<QDOpRecord> ops;
        drawnOps = &ops;
        TestImage page = Draw(1, png);
        drawnOps = nullptr;
        *signs = SignsDrawn(ops);
        return Staves(page);
    }
    // The staves of a page, from the rows dark over the middle half of its width (staff lines run
    // the whole system): each staff as the y of its five lines.
    static std::vector<std::vector<int>> Staves(const TestImage& image)
    {
        std::vector<int> lines;
        int last = -10;
        for (int y = 0; y < image.height; y++) {
            int dark = 0;
            for (int x = image.width / 4; x < 3 * image.width / 4; x++) {
                const uint32_t p = image.at(x, y);
                if (((p >> 16) & 0xFF) < 160 && ((p >> 8) & 0xFF) < 160 && (p & 0xFF) < 160) dark++;
            }
            if (dark < image.width * 2 / 5) continue;
            if (y > last + 1) lines.push_back(y);
            last = y;
        }
        std::vector<std::vector<int>> staves;
        for (size_t k = 0; k + 5 <= lines.size(); k += 5) staves.emplace_back(lines.begin() + long(k), lines.begin() + long(k + 5));
        return staves;
    }
    // The height of the dark pixels in columns [x0, x1) between rows y0 and y1.
    static int InkHeight(const TestImage& image, int x0, int x1, int y0, int y1)
    {
        int top = -1, bottom = -1;
        for (int y = std::max(0, y0); y < std::min(image.height, y1); y++)
            for (int x = x0; x < x1; x++) {
                const uint32_t p = image.at(x, y);
                if (((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128) {
                    if (top < 0) top = y;
                    bottom = y;
                    break;
                }
            }
        return top < 0 ? 0 : bottom - top + 1;
    }
    // The page's pixels per millimetre of paper.
    double PixelsPerMM(const TestImage& image) const
    {
        const DocumentNatif* natif = GetDocumentNatif(const_cast<DialogPartition*>(&doc));
        return double(image.width) / ((natif->papier.right - natif->papier.left) / 2.8346457);
    }
};

// The corpus's staves carry no scaling: 40 tenths at the format's default of 7 mm for 40, where a
// standard staff is 5.08 mm; every staff of the page is drawn 7 mm high.
TEST_F(StaffSizeDrawingTest, ACorpusStaffIsDrawnAtItsFilesSize)
{
    ImportFile("41e-StaffGroups-InstrumentNames-Linebroken.xml");
    ASSERT_NE(nullptr, score);
    EXPECT_EQ(99, (*(*score)->portees[0])->fichier.echelle);
    TestImage page = Draw(1, "staff_size_41e.png");
    const auto staves = Staves(page);
    ASSERT_EQ(3u, staves.size());
    for (const auto& lines : staves) {
        EXPECT_NEAR(7.0 * PixelsPerMM(page), lines[4] - lines[0], 1.5);
        for (int k = 1; k < 5; k++) EXPECT_NEAR(lines[1] - lines[0], lines[k] - lines[k - 1], 1);
    }
}

// A 7.05 mm scaling, and a second part whose staff is three quarters of it: each staff of both
// systems is drawn at its height, and its clef with it.
TEST_F(StaffSizeDrawingTest, StavesOfTwoSizesDrawTheirLinesAndClefsToScale)
{
    auto part = [](const char* id, const char* details) {
        std::string s = std::string("<part id=\"") + id + "\">";
        for (int m = 1; m <= 4; m++) {
            s += "<measure number=\"" + std::to_string(m) + "\">";
            // The file's layout (a system break) is what gives the staves their size.
            if (m == 3) s += "<print new-system=\"yes\"/>";
            if (m == 1)
                s += std::string("<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                                 "</time><clef><sign>G</sign><line>2</line></clef>") + details + "</attributes>";
            s += "<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>"
                 "</measure>";
        }
        return s + "</part>";
    };
    Import("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><defaults><scaling><millimeters>7.05"
           "</millimeters><tenths>40</tenths></scaling></defaults><part-list><score-part id=\"P1\"><part-name>A"
           "</part-name></score-part><score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>" +
           part("P1", "") + part("P2", "<staff-details><staff-size>75</staff-size></staff-details>") +
           "</score-partwise>");
    ASSERT_NE(nullptr, score);
    LayOut();
    TestImage page = Draw(1, "staff_size_two_sizes.png");
    const auto staves = Staves(page);
    ASSERT_EQ(4u, staves.size());
    ASSERT_EQ(2u, Music(0).size());
    const double mm = PixelsPerMM(page);
    const double heights[2] = {7.05, 7.05 * 0.75};
    int clefs[4];
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        const auto& lines = staves[size_t(k)];
        const int h = lines[4] - lines[0];
        EXPECT_NEAR(heights[k % 2] * mm, h, 1.5);
        // The G clef reaches well above and below the staff; only its own ink counts.
        const int left = Music(0)[size_t(k / 2)]->aireTrace.left + 6;
        clefs[k] = InkHeight(page, left, left + h / 2, lines[0] - h, lines[4] + h);
        EXPECT_GT(clefs[k], h * 3 / 2);
    }
    EXPECT_NEAR(0.75, double(clefs[1]) / clefs[0], 0.05) << "the clef follows its staff's size";
    EXPECT_NEAR(0.75, double(clefs[3]) / clefs[2], 0.05);
}

// A document without page layout of its own draws its staves at the size of its scaling and
// staff size all the same (they once stood at the standard 5.08 mm, a third smaller than a 7 mm
// file asks), and the room between its staves grows with them.
TEST_F(StaffSizeDrawingTest, StavesWithoutPageLayoutDrawAtTheirFilesSize)
{
    struct Case {
        const char* defaults;  // the document's defaults
        const char* details;   // the staff's details
        double mm;             // the staff's height
    };
    const Case cases[] = {
        {"<scaling><millimeters>7</millimeters><tenths>40</tenths></scaling>", "", 7.0},
        {"<scaling><millimeters>6.4</millimeters><tenths>40</tenths></scaling>",
         "<staff-details><staff-size>120</staff-size></staff-details>", 6.4 * 1.2},
        {"", "", 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaults);
        ClearDocument();
        std::string measures;
        for (int m = 1; m <= 14; m++) {
            measures += "<measure number=\"" + std::to_string(m) + "\">";
            if (m == 1)
                measures += std::string("<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                                        "</time><clef><sign>G</sign><line>2</line></clef>") + c.details + "</attributes>";
            for (int k = 0; k < 8; k++)
                measures += "<note><pitch><step>" + std::string(1, "CDEFGAB"[(m + k) % 7]) +
                            "</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>";
            measures += "</measure>";
        }
        auto part = [&](const char* id) { return std::string("<part id=\"") + id + "\">" + measures + "</part>"; };
        Import(std::string("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><defaults>") + c.defaults +
               "</defaults><part-list><score-part id=\"P1\"><part-name>A</part-name></score-part><score-part id=\"P2\">"
               "<part-name>B</part-name></score-part></part-list>" + part("P1") + part("P2") + "</score-partwise>");
        ASSERT_NE(nullptr, score);
        LayOut();
        TestImage page = Draw(1, "staff_size_no_layout.png");
        const auto staves = Staves(page);
        ASSERT_GE(staves.size(), 4u);
        const double mm = PixelsPerMM(page);
        for (size_t k = 0; k < staves.size(); k++) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(c.mm * mm, staves[k][4] - staves[k][0], c.mm * mm * 0.05);
            // Each staff keeps clear of the next one by more than its own height.
            if (k + 1 < staves.size()) {
                EXPECT_GT(staves[k + 1][0] - staves[k][4], (staves[k][4] - staves[k][0]) * 3 / 2);
            }
        }
    }
}

}  // namespace

namespace {
// A file that breaks its systems but states no staff distance stands its staves the standard 60
// tenths apart at its scale (six interlines of a 7 mm staff): a fixed 6 mm, under four interlines,
// put one part's low notes and the next part's marks above it onto each other.
TEST_F(StaffSizeDrawingTest, StavesOfBrokenSystemsStandTheStandardDistanceApart)
{
    std::string measures;
    for (int m = 1; m <= 4; m++) {
        measures += "<measure number=\"" + std::to_string(m) + "\">";
        if (m == 3) measures += "<print new-system=\"yes\"/>";
        if (m == 1)
            measures += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                        "<clef><sign>G</sign><line>2</line></clef></attributes>";
        measures += "<note><pitch><step>B</step><octave>4</octave></pitch><duration>4</duration><type>whole</type>"
                    "</note></measure>";
    }
    auto part = [&](const char* id) { return std::string("<part id=\"") + id + "\">" + measures + "</part>"; };
    Import("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><defaults><scaling><millimeters>7</millimeters>"
           "<tenths>40</tenths></scaling></defaults><part-list><score-part id=\"P1\"><part-name>A</part-name>"
           "</score-part><score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>" +
           part("P1") + part("P2") + "</score-partwise>");
    ASSERT_NE(nullptr, score);
    LayOut();
    TestImage page = Draw(1, "staff_distance_broken_systems.png");
    const auto staves = Staves(page);
    ASSERT_EQ(4u, staves.size());
    for (size_t k = 0; k < 4; k += 2) {
        SCOPED_TRACE(k);
        const double interligne = (staves[k][4] - staves[k][0]) / 4.0;
        EXPECT_NEAR(6.0, (staves[k + 1][0] - staves[k][4]) / interligne, 0.5);
    }
}
}  // namespace

namespace {
// Staves stand apart by what stands between them: a low chord in the upper part over a dynamic the
// lower part places above its staff (a quartet's first bar) moves the lower staff down until the
// dynamic clears the chord, while the next system, with nothing between its staves, keeps the
// file's six interlines.
TEST_F(StaffSizeDrawingTest, StavesMoveApartForWhatStandsBetweenThem)
{
    auto measures = [](bool upper) {
        std::string s;
        for (int m = 1; m <= 4; m++) {
            s += "<measure number=\"" + std::to_string(m) + "\">";
            if (m == 3) s += "<print new-system=\"yes\"/>";
            if (m == 1)
                s += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                     "<clef><sign>G</sign><line>2</line></clef></attributes>";
            if (m == 1 && upper) {
                for (const char* n : {"<step>G</step><octave>3</octave>", "<step>D</step><octave>4</octave>",
                                      "<step>B</step><octave>4</octave>"})
                    s += std::string("<note>") + (n[6] == 'G' ? "" : "<chord/>") + "<pitch>" + n +
                         "</pitch><duration>4</duration><type>whole</type></note>";
            } else {
                if (m == 1)
                    s += "<direction placement=\"above\"><direction-type><dynamics relative-y=\"13\"><f/></dynamics>"
                         "</direction-type></direction>";
                s += "<note><pitch><step>B</step><octave>4</octave></pitch><duration>4</duration><type>whole</type>"
                     "</note>";
            }
            s += "</measure>";
        }
        return s;
    };
    Import("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><defaults><scaling><millimeters>7</millimeters>"
           "<tenths>40</tenths></scaling></defaults><part-list><score-part id=\"P1\"><part-name>A</part-name>"
           "</score-part><score-part id=\"P2\"><part-name>B</part-name></score-part></part-list><part id=\"P1\">" +
           measures(true) + "</part><part id=\"P2\">" + measures(false) + "</part></score-partwise>");
    ASSERT_NE(nullptr, score);
    std::vector<DrawnSign> signs;
    const auto staves = DrawStaves("staff_distance_content.png", &signs);
    ASSERT_EQ(4u, staves.size());
    auto ecart = [&](size_t k) { return (staves[k + 1][0] - staves[k][4]) / ((staves[k][4] - staves[k][0]) / 4.0); };
    EXPECT_GT(ecart(0), 6.5);
    EXPECT_NEAR(6.0, ecart(2), 0.5);
    int marks = 0;
    for (const DrawnSign& s : signs) marks += s.kind == "dynamics" ? 1 : 0;
    EXPECT_EQ(1, marks);
    for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
}
}  // namespace

namespace {
// Systems stand apart by what stands between them as the staves of one system do: a low note at
// the end of a system's last staff and a high one at the start of the next system's first staff
// stand an interline clear of each other however close the file sets the systems; systems with
// nothing between them keep the file's distance.
TEST_F(StaffSizeDrawingTest, SystemsMoveApartForWhatStandsBetweenThem)
{
    auto document = [](const char* low, const char* high) {
        std::string s;
        for (int m = 1; m <= 4; m++) {
            s += "<measure number=\"" + std::to_string(m) + "\">";
            if (m == 3)
                s += "<print new-system=\"yes\"><system-layout><system-distance>30</system-distance></system-layout>"
                     "</print>";
            if (m == 1)
                s += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                     "<clef><sign>G</sign><line>2</line></clef></attributes>";
            s += std::string("<note><pitch>") + (m <= 2 ? low : high) +
                 "</pitch><duration>4</duration><type>whole</type></note></measure>";
        }
        return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><defaults><scaling><millimeters>7"
               "</millimeters><tenths>40</tenths></scaling></defaults><part-list><score-part id=\"P1\"><part-name>A"
               "</part-name></score-part></part-list><part id=\"P1\">" + s + "</part></score-partwise>";
    };
    const struct {
        const char *low, *high;
        double least, most;  // the distance between the systems' staves, interlines
    } cases[] = {{"<step>A</step><octave>3</octave>", "<step>C</step><octave>6</octave>", 5.5, 8},
                 {"<step>B</step><octave>4</octave>", "<step>B</step><octave>4</octave>", 2.5, 3.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        ClearDocument();
        ASSERT_NE(nullptr, GetMisesEnPageDocument(&doc));
        Import(document(c.low, c.high));
        ASSERT_NE(nullptr, score);
        std::vector<DrawnSign> signs;
        const auto staves = DrawStaves("system_distance_content.png", &signs);
        ASSERT_EQ(2u, staves.size());
        const double ecart = (staves[1][0] - staves[0][4]) / ((staves[0][4] - staves[0][0]) / 4.0);
        EXPECT_GE(ecart, c.least);
        EXPECT_LE(ecart, c.most);
        for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
    }
}
}  // namespace
