// ABC tunes laid out and drawn in print display as the plug-in shows them, written as PNG under
// the build folder for a look (so far the page draws titles, staff lines and bar lines; the notes
// come with the staff drawing).
#include "import/abc/abc_reader.h"
#include "platform/files/current_file.h"
#include "tests/import/abc/abc_fixture.h"
#include "tests/notation/pages/page_fixture.h"
#include "tests/support/test_fonts.h"

namespace {

class AbcDrawingTest : public PageLayoutTest {
protected:
    void SetUp() override
    {
        PinTestFonts();
        PageLayoutTest::SetUp();
    }

    void Read(const std::string& abc)
    {
        std::string path = scratch_.write("drawn.abc", abc);
        ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        EXPECT_EQ(1, ChargeMusiqueABC(&doc, 0, nullptr));
        CloseFile();
        // The table is left stale, as a load leaves it: layout brings it up to date itself.
        LayOutForPrint();
    }

    void LastLineUnderTwoFullOnes(int last, int32_t* width, int32_t* end, int32_t* fullEnd)
    {
        std::string music;
        for (int n : {6, 6, last}) {
            for (int k = 0; k < n; k++) music += "cdef gabc'|";
            music += "\n";
        }
        Read("X:1\nT:Dense\nM:2/4\nL:1/16\nK:C\n" + music);
        std::vector<const Systeme*> systems = AllMusic();
        ASSERT_EQ(3u, systems.size());
        ASSERT_EQ(12, systems[2]->premiereMesure);
        *width = Base(13).largeur;
        *end = Base(11 + last).pixelDebut + Base(11 + last).largeur - Base(12).pixelDebut;
        *fullEnd = Base(11).pixelDebut + Base(11).largeur - Base(6).pixelDebut;
        // Measure 7 is inside the second line, as measure 13 is inside the last.
        EXPECT_NEAR(Base(7).largeur, *width, 2);
    }
};

TEST_F(AbcDrawingTest, JigLaidOutByItsSourceLines)
{
    Read("X:1\nT:The Kesh\nC:Traditional\nM:6/8\nL:1/8\nK:G\n"
         "|:G3 GAB|A3 ABd|edd gdd|edB dBA|\nGAB GAB|AGA ABd|edd gdB|1 AGF G3:|2 AGF G2||\n"
         "|:B|dBd ege|dBd dBG|AGA ABd|e2f g2a|\nbgb aga|gfg edB|AGA BdB|AGF G2:|\n");
    ASSERT_GE(Pages(), 1);
    TestImage jig = Draw(1, "abc_jig.png");
    ASSERT_GT(jig.width, 0);
    const Page* p = GetPageTable(score, 0);
    const Systeme* title = GetSysteme(p, 0);
    ASSERT_EQ(kSystemeTitre, title->sorte);
    long ink = 0;
    for (int y = title->aireTrace.top; y < title->aireTrace.bottom; y++)
        for (int x = title->aireTrace.left; x < title->aireTrace.right; x++) ink += (jig.at(x, y) & 0xFF) < 0x80;
    EXPECT_GT(ink, 50);
    // The source lines end the systems: four measures, then the second line with its two
    // endings, then the second part's upbeat and four measures.
    std::vector<const Systeme*> systems = AllMusic();
    ASSERT_GE(systems.size(), 4u);
    EXPECT_EQ(0, systems[0]->premiereMesure);
    EXPECT_EQ(4, systems[0]->finMesure);
    EXPECT_EQ(9, systems[1]->finMesure);
    EXPECT_EQ(14, systems[2]->finMesure);
}

// Short source lines end their systems too, in a tune with no upbeat or irregular measure to
// bring the measure table up to date before the line ends are marked on it; lines without bar
// lines at their ends break where their measures are full.
TEST_F(AbcDrawingTest, ShortSourceLinesEndTheirSystems)
{
    Read("X:1\nT:Lines\nM:2/4\nL:1/16\nK:G\nc6cc | c6c2 | c2B2A4 | G8\nG4G4 | G6G2 | _B8 | A4z4\nc6c2 | c6c2 | c2B2A4 | G8|]\n");
    std::vector<const Systeme*> systems = AllMusic();
    ASSERT_EQ(3u, systems.size());
    EXPECT_EQ(4, systems[0]->finMesure);
    EXPECT_EQ(8, systems[1]->finMesure);
    EXPECT_EQ(12, systems[2]->finMesure);
}

// In a tune of voices, the first voice's lines end the systems: a second voice written a measure
// a line (as drum voices are) breaks none.
TEST_F(AbcDrawingTest, FirstVoiceLinesEndTheSystems)
{
    Read("X:1\nT:Voices\nM:2/4\nL:1/8\nK:C\nV:1\ncdef|gabc'|cdef|gabc'|\ncdef|gabc'|cdef|gabc'|]\n"
         "V:2\nC4|\nE4|\nG4|\nc4|\nC4|\nE4|\nG4|\nc4|]\n");
    std::vector<const Systeme*> systems = AllMusic();
    ASSERT_EQ(2u, systems.size());
    EXPECT_EQ(4, systems[0]->finMesure);
    EXPECT_EQ(8, systems[1]->finMesure);
}

// A quoted text left open at a line's end ends there, and the line still ends its system.
TEST_F(AbcDrawingTest, OpenQuoteKeepsTheLineEnd)
{
    SingingHooks hooks;
    Read("X:1\nT:Lines\nM:2/4\nL:1/16\nK:G\n\"G\"c6cc | c6c2 | c2B2A4 | G8 \"^open\nG4G4 | G6G2 | _B8 | A4z4\n"
         "\"Am\"c6c2 | c6c2 | c2B2A4 | G8|]\n");
    std::vector<const Systeme*> systems = AllMusic();
    ASSERT_EQ(3u, systems.size());
    EXPECT_EQ(4, systems[0]->finMesure);
    EXPECT_EQ(8, systems[1]->finMesure);
    EXPECT_EQ(12, systems[2]->finMesure);
    // The staves and their texts go while the singing layer's calls are there to free them.
    while (doc.nbPartitions > 0 && doc.partitions != nullptr) SupprimePartition(&doc, doc.partitions[0]);
}

// A short last line is laid at the spacing of the lines above it, left-aligned, where its dense
// measures were left at their natural widths and their sixteenths ran into each other; a last
// line that spacing nearly fills is justified like the others. `last` measures close two lines
// of six; the widths of the last line's measures and of its end against the second line's.
TEST_F(AbcDrawingTest, ShortLastLineKeepsTheSpacingOfTheLinesAbove)
{
    int32_t width = 0, end = 0, fullEnd = 0;
    LastLineUnderTwoFullOnes(2, &width, &end, &fullEnd);
    EXPECT_LT(end, fullEnd / 2);
}

TEST_F(AbcDrawingTest, NearlyFullLastLineIsJustified)
{
    int32_t width = 0, end = 0, fullEnd = 0;
    LastLineUnderTwoFullOnes(6, &width, &end, &fullEnd);
    EXPECT_NEAR(fullEnd, end, 2);
}

// Stems as the staff places the heads: down from the middle line up; a beamed or chord note like
// the note before it, so a beamed group goes the way its first note does.
TEST_F(AbcDrawingTest, StemsByTheStaffAndTheGroup)
{
    Read("X:1\nT:Stems\nM:4/4\nL:1/8\nK:C\nA B G2 Bcde|z/c/ [ce]2 (c2 A2) z|\n");
    const std::vector<std::pair<int, bool>> expected = {{69, false}, {71, true}, {67, false}, {71, true},
                                                        {72, true},  {74, true}, {76, true},  {72, true},
                                                        {76, true},  {72, true}, {72, true},  {69, false}};
    PorteeHandle staff = (*score)->portees[0];
    std::vector<std::pair<int, bool>> stems;
    for (int32_t k = 0; k < (*staff)->nbSignes; k++) {
        const Signe& s = (*(*staff)->signes)[k];
        if (s.hauteur >= 0) stems.emplace_back(s.hauteur, (s.flags & 0x2000) != 0);
    }
    EXPECT_EQ(expected, stems);
    Draw(1, "abc_stems.png");
}

// A tune's systems stand one under the other from the titles down, each at the height of its
// staff, and its short last line is not stretched: the page is not spread like a full page of
// score.
TEST_F(AbcDrawingTest, SystemsFollowTheTitlesDownThePage)
{
    Read("X:1\nT:Twinkle\nC:Traditional\nM:4/4\nL:1/4\nK:C\nCCGG|AAG2|FFEE|DDC2|\nGGFF|EED2|GGFF|EED2|\n"
         "CCGG|AAG2|]\n");
    ASSERT_EQ(1, Pages());
    Draw(1, "abc_twinkle.png");
    const Page* p = GetPageTable(score, 0);
    short titles = 0;
    for (int32_t j = 0; j < NbSystemes(p); j++)
        if (GetSysteme(p, j)->sorte == kSystemeTitre || GetSysteme(p, j)->sorte == kSystemeCompositeur)
            titles = std::max(titles, GetSysteme(p, j)->aire.bottom);
    std::vector<const Systeme*> systems = Music(0);
    ASSERT_EQ(3u, systems.size());
    EXPECT_EQ(titles, systems[0]->aire.top);
    for (size_t k = 1; k < systems.size(); k++) EXPECT_EQ(systems[k - 1]->aire.bottom, systems[k]->aire.top) << k;
    EXPECT_LT(systems[2]->aire.right - systems[2]->aire.left, systems[1]->aire.right - systems[1]->aire.left);
}

// A tune is drawn on an A4 page inside its margins, whatever the printer's page: its music and
// titles keep off the page's edges (they ran to the right edge of the printer's page, which
// the plug-in then showed offset in its view).
TEST_F(AbcDrawingTest, TuneSitsInsideAnA4Page)
{
    Read("X:1\nT:Twinkle\nC:Traditional\nM:4/4\nL:1/4\nK:C\nCCGG|AAG2|FFEE|DDC2|\nGGFF|EED2|GGFF|EED2|\n"
         "CCGG|AAG2|FFEE|DDC2|]\n");
    TestImage page = Draw(1, "abc_a4.png");
    ASSERT_GT(page.width, 0);
    EXPECT_NEAR(595.0 / 842.0, double(page.width) / page.height, 0.005);
    int left = page.width, right = -1, top = page.height;
    for (int y = 0; y < page.height; y++)
        for (int x = 0; x < page.width; x++)
            if ((page.at(x, y) & 0xFF) < 0x80) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
    ASSERT_GE(right, 0);
    // 10 mm of an A4 width is 4.7 % of it.
    const int margin = page.width * 45 / 1000;
    EXPECT_GE(left, margin);
    EXPECT_LE(right, page.width - margin);
    EXPECT_GE(top, margin);
    // The music spans the page between its margins.
    EXPECT_GT(right - left, page.width * 85 / 100);
}

}  // namespace
