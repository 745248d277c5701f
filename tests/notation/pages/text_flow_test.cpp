// A long text flowed over printed pages: the page count, the lines each page draws, the wrap at
// the rectangle's width and the style runs; the pages are written as PNG for a look.
#include "notation/pages/printing_support.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/text/styled/text_edit_fixture.h"
#include "toolbox/graphics/png.h"

#include <string>

namespace {

class TextFlowTest : public TextEditTest {
protected:
    // Draws a page of the text on a white sheet the size of the rectangle; what the flow returned.
    short DrawPage(ExtendedTEHandle te, short page, const Rect& rect, const TextStyle* style, const std::string& name,
                   TestImage* image)
    {
        GWorldPtr sheet = nullptr;
        CGrafPtr before = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&before, &device);
        EXPECT_EQ(noErr, NewGWorld(&sheet, 32, &rect, nullptr, nullptr, 0));
        SetGWorld(sheet, nullptr);
        EraseRect(&rect);
        short r = ImprimeTexte(nullptr, te, page, 0, &rect, style);
        std::string path = TestImageFolder() + name;
        EXPECT_EQ(noErr, QDWritePortPNG(sheet, path.c_str()));
        *image = ImageOfPixMap(GetGWorldPixMap(sheet));
        SetGWorld(before, device);
        DisposeGWorld(sheet);
        return r;
    }
    static bool Dark(uint32_t p) { return ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128; }
    static bool Red(uint32_t p) { return ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100; }
    // The first and last rows holding a pixel that passes the test; -1, -1 when none does.
    template <typename F>
    static std::pair<int, int> InkRows(const TestImage& image, F test)
    {
        int first = -1, last = -1;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++)
                if (test(image.at(x, y))) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return {first, last};
    }
};

// 130 lines in a rectangle holding 60: three pages, the third with the last ten lines; each page
// returns the next one's number, the last minus the count, and page 9999 only counts.
TEST_F(TextFlowTest, LinesFlowOverPagesOfTheRectangle)
{
    ExtendedTEHandle te = Make(true, 200);
    ASSERT_NE(nullptr, te);
    std::string text;
    for (int k = 1; k <= 130; k++) text += "Line " + std::to_string(k) + "\r";
    SetText(te, text);
    TextStyle style = TS(kFontIDGeneva, 12);
    short height = 0, ascent = 0;
    ExtendedStyleMetrics(&style, &height, &ascent);
    ASSERT_GT(height, 0);
    const Rect rect = {0, 0, short(36 + 60 * height + height / 2), 240};

    EXPECT_EQ(-3, ImprimeTexte(nullptr, te, 9999, 0, &rect, &style));
    TestImage first, third, past;
    EXPECT_EQ(2, DrawPage(te, 1, rect, &style, "text_flow_page1.png", &first));
    EXPECT_EQ(-3, DrawPage(te, 3, rect, &style, "text_flow_page3.png", &third));
    EXPECT_EQ(-3, DrawPage(te, 4, rect, &style, "text_flow_page4.png", &past));
    // Page 1 is full to its 60th line; page 3 ends after its 10th; nothing is drawn past the text.
    std::pair<int, int> ink1 = InkRows(first, Dark), ink3 = InkRows(third, Dark);
    EXPECT_GE(ink1.first, 18);
    EXPECT_GT(ink1.second, 18 + 59 * height);
    EXPECT_LE(ink1.second, 18 + 60 * height);
    EXPECT_GE(ink3.first, 18);
    EXPECT_GT(ink3.second, 18 + 9 * height);
    EXPECT_LE(ink3.second, 18 + 10 * height);
    EXPECT_EQ(-1, InkRows(past, Dark).first);
    // The flow counts with the record's style when none is given.
    EXPECT_EQ(-3, ImprimeTexte(nullptr, te, 9999, 0, &rect, nullptr));
    // At twice the resolution lines are twice as high: the same rectangle holds half as many.
    SetDpiDest(144);
    EXPECT_EQ(-5, ImprimeTexte(nullptr, te, 9999, 0, &rect, &style));
    const Rect twice = {0, 0, short(36 + 2 * (60 * height + height / 2)), 480};
    EXPECT_EQ(-3, ImprimeTexte(nullptr, te, 9999, 0, &twice, &style));
    SetDpiDest(72);
}

// A line wider than the rectangle wraps at its width; a text of several styles draws each run in
// its own, colour included; a rectangle with no room left inside its inset flows nothing.
TEST_F(TextFlowTest, TextWrapsAtTheWidthAndKeepsItsRuns)
{
    ExtendedTEHandle te = Make(true, 400);
    ASSERT_NE(nullptr, te);
    SetText(te, "aaaa bbbb cccc dddd eeee");
    // Ten pixels a character: two words a line in a rectangle of 100 inside its inset.
    const Rect rect = {0, 0, 200, 136};
    TestImage image;
    EXPECT_EQ(-1, DrawPage(te, 1, rect, nullptr, "text_flow_wrapped.png", &image));
    EXPECT_EQ(3, (*te)->nLines);
    std::pair<int, int> ink = InkRows(image, Dark);
    short height = 0, ascent = 0;
    TextStyle plain = TS(kFontIDGeneva, 12);
    ExtendedStyleMetrics(&plain, &height, &ascent);
    EXPECT_GT(ink.second, 18 + 2 * height);
    EXPECT_LE(ink.second, 18 + 3 * height);
    EXPECT_EQ(-1, InkRows(image, Red).first);

    TextStyle red = TS(kFontIDGeneva, 12, kBold, RGBColor{0xFFFF, 0, 0});
    Restyle(te, 0x0F, red, 5, 9);
    EXPECT_EQ(-1, DrawPage(te, 1, rect, nullptr, "text_flow_runs.png", &image));
    std::pair<int, int> rouge = InkRows(image, Red);
    EXPECT_GE(rouge.first, 18);
    EXPECT_LE(rouge.second, 18 + height);   // only "bbbb", on the first line
    EXPECT_GT(InkRows(image, Dark).second, 18 + 2 * height);

    const Rect tiny = {0, 0, 30, 30};
    EXPECT_EQ(-1, ImprimeTexte(nullptr, te, 9999, 0, &tiny, nullptr));
}

}  // namespace
