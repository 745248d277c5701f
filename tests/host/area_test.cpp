// Which areas fit the plug-in's rectangle, and the icon bar's cells.
#include "host/drawing/area.h"
#include "tests/host/host_fixture.h"

namespace {

class AreaTest : public HostTest {};

TEST_F(AreaTest, AreasThatFit)
{
    struct Case {
        int width, height;
        std::vector<std::pair<std::string, std::string>> arguments;
        int look, titleHeight, fontSize;
        bool title, bar, page;
        const char* what;
    };
    const std::vector<Case> cases = {
        {400, 300, {}, kLookShadow, 20, 12, true, true, true, "room for everything"},
        {400, 40, {{"MENU", "off"}}, kLookMoon, 14, 9, true, true, false, "a low area takes the plain look"},
        {400, 19, {{"LOOK", "MOON"}, {"MENU", "off"}}, kLookMoon, 14, 10, true, false, false, "a title of 14"},
        {400, 13, {{"LOOK", "MOON"}, {"MENU", "off"}}, kLookMoon, 12, 8, true, false, false, "a title of 12"},
        {400, 11, {{"LOOK", "MOON"}, {"MENU", "off"}}, kLookMoon, 12, 8, false, true, false, "no title below 12"},
        {99, 300, {}, kLookShadow, 20, 12, true, false, true, "no position bar under 100 wide"},
        // 20 title + 52 icon bar (the 19 icons shown before a document, two rows of 22 and the
        // margins): 88 left; keeping the bar leaves 80.
        {400, 160, {}, kLookShadow, 20, 12, true, true, true, "bar kept"},
        // 20 + 52 leave 65; with the bar 57 < 60: the bar goes, the page stays.
        {400, 137, {}, kLookShadow, 20, 12, true, false, true, "bar dropped for the page"},
        {400, 130, {}, kLookShadow, 20, 12, true, true, false, "too little for a page"},
        // The icon bar's two rows of 14 in the plain look leave 12: the smallest title.
        {400, 40, {}, kLookMoon, 12, 8, true, false, false, "a low area with its icon bar"},
        {400, 300, {{"TITLEHEIGHT", "30"}}, kLookShadow, 30, 12, true, true, true, "TITLEHEIGHT 30"},
    };
    for (const Case& c : cases) {
        auto instance = New(c.arguments, c.width, c.height);
        PlugInInstance* p = instance->record();
        EXPECT_EQ(c.look, p->look) << c.what;
        EXPECT_EQ(c.title, p->titleShown != 0) << c.what;
        if (c.title) {
            EXPECT_EQ(c.titleHeight, p->titleHeight) << c.what;
            EXPECT_EQ(c.fontSize, p->titleFontSize) << c.what;
        }
        EXPECT_EQ(c.bar, p->timeSliderShown != 0) << c.what;
        EXPECT_EQ(c.page, p->pageShown != 0) << c.what;
        Destroy(instance);
    }
}

TEST_F(AreaTest, IconCellsFillTheBar)
{
    auto instance = New({}, 300, 200);
    PlugInInstance* p = instance->record();
    PlugCalculeGeometrieIcones(p, 17);
    EXPECT_EQ(9, p->iconsPerRow);
    EXPECT_EQ(33, p->cellWidth);
    EXPECT_EQ(2, p->iconRows);
    Rect r;
    CalculeAireIconPlugIn(p, 10, &r);
    EXPECT_EQ(33, r.left);
    EXPECT_EQ(p->titleHeight + 4 + 22, r.top);

    p->look = kLookOcean;
    PlugCalculeGeometrieIcones(p, 5);
    EXPECT_EQ(1, p->iconRows);
    EXPECT_EQ(60, p->cellWidth);
    CalculeAireIconPlugIn(p, 1, &r);
    EXPECT_EQ(20, r.right - r.left);

    p->areaLeft = 500;  // a split wider than the window leaves no room
    PlugCalculeGeometrieIcones(p, 5);
    EXPECT_EQ(1, p->iconsPerRow);

    NPWindow* window = p->window;
    p->window = nullptr;
    PlugCalculeGeometrieIcones(p, 40);
    EXPECT_EQ(32, p->iconsPerRow);
    EXPECT_EQ(2, p->iconRows);
    p->window = window;
    Destroy(instance);
}

TEST_F(AreaTest, RectanglesTurnInsideTheirFrame)
{
    const Rect frame = {0, 0, 100, 200};  // 200 wide, 100 high
    const Rect r = {10, 20, 30, 60};
    struct Case {
        short turns;
        Rect expected;
    };
    for (const Case& c : {Case{0, {10, 20, 30, 60}}, Case{1, {20, 70, 60, 90}}, Case{2, {70, 140, 90, 180}},
                          Case{3, {140, 10, 180, 30}}}) {
        Rect t = r;
        RotateRectRelatif(&t, &frame, c.turns);
        EXPECT_EQ(c.expected.top, t.top) << c.turns;
        EXPECT_EQ(c.expected.left, t.left) << c.turns;
        EXPECT_EQ(c.expected.bottom, t.bottom) << c.turns;
        EXPECT_EQ(c.expected.right, t.right) << c.turns;
    }
}

}  // namespace
