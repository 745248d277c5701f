// The icon bar: which icons show, which answer clicks and which are on, from the PARAMs and the
// instance's state; and the bar drawn in each look against a reference picture.
#include "host/commands/play.h"
#include "host/drawing/area.h"
#include "host/loading/document_loading.h"
#include "host/menu/icon_bar.h"
#include "tests/host/host_fixture.h"
#include "tests/support/image_compare.h"
#include "toolbox/graphics/png.h"

#include <filesystem>

namespace {

class IconBarTest : public HostTest {
protected:
    // One character an icon: '.' hidden, 'E' enabled, 'd' disabled; '1' or '2' for a state, in
    // upper case when enabled ('P' pressed, 'O' on), lower case when not ('p', 'o').
    static std::string Bar(PlugInInstance* p)
    {
        std::string s;
        for (const IconeBarre& icon : p->icons) {
            if (!icon.shown) s += '.';
            else if (icon.state == 1) s += icon.enabled ? 'P' : 'p';
            else if (icon.state == 2) s += icon.enabled ? 'O' : 'o';
            else s += icon.enabled ? 'E' : 'd';
        }
        return s;
    }
};

TEST_F(IconBarTest, IconsFollowTheSwitchesAndTheState)
{
    DocumentHote playing = {};
    struct Case {
        std::vector<std::pair<std::string, std::string>> arguments;
        void (*state)(PlugInInstance*, DocumentHote*);
        const char* bar;  // commands 0 to 28
        const char* what;
    };
    auto none = [](PlugInInstance*, DocumentHote*) {};
    auto loaded = [](PlugInInstance* p, DocumentHote*) {
        p->loadedOnce = 1;
        p->pageCount = 3;
        p->page = 2;
    };
    auto play = [](PlugInInstance* p, DocumentHote* d) {
        p->loadedOnce = 1;
        p->pageCount = 3;
        p->page = 2;
        p->document = d;
        plugInInstancePlay = p;
    };
    const std::vector<Case> cases = {
        {{}, none, "Eddddddd.dddddd.dddd...E.....", "before a document: greyed, zoom and singing hidden"},
        {{{"PLAY", "off"}, {"TEMPO", "off"}, {"PRINT", "off"}, {"SAVE", "off"}, {"TRANSP", "off"},
          {"DISPLAY_METRONOME", "off"}, {"DOCINFO", "off"}, {"FULLSCREEN", "off"}, {"PAGE", "off"}},
         none, "E............................", "every switch off leaves the information icon"},
        {{}, loaded, "EEddddEEEEEEEEEEEEEE...E.....", "loaded, nothing playing"},
        {{{"ALLOW_TWO_PAGES", "off"}, {"TWO_PAGES", "on"}, {"ROTATE", "on"}, {"KBD_DISPLAYED", "on"}}, loaded,
         "EEddddEE.EEEEEEEEEEE...E...EO", "switches that add icons"},
        {{{"TWO_PAGES", "on"}}, loaded, "EEddddEEOEEEEEEEEEEE...E.....", "two pages on"},
        {{}, play, "EOEEEEEEEEEEEddEEEEE...E.....", "playing: the page icons stay, greyed"},
    };
    for (const Case& c : cases) {
        auto instance = New(c.arguments, 600, 300);
        PlugInInstance* p = instance->record();
        c.state(p, &playing);
        EXPECT_EQ(1, PlugInAdjustMenu(p)) << c.what;
        EXPECT_EQ(std::string(c.bar), Bar(p)) << c.what;
        p->document = nullptr;
        plugInInstancePlay = nullptr;
        Destroy(instance);
    }
}

TEST_F(IconBarTest, KaraokeStepsThroughItsStavesEvenWhilePlaying)
{
    DocumentHote document = {};
    auto instance = New({}, 600, 300);
    PlugInInstance* p = instance->record();
    p->loadedOnce = 1;
    p->document = &document;
    plugInInstancePlay = p;
    p->karaokePossible = p->karaokeActive = 1;
    p->karaokeStaves = 3;
    const struct {
        int16_t staff;
        char previous, next;
    } steps[] = {{0, 'd', 'E'}, {1, 'E', 'E'}, {2, 'E', 'd'}};
    for (const auto& s : steps) {
        p->lyricStaffNumber = s.staff;
        PlugInAdjustMenu(p);
        std::string bar = Bar(p);
        EXPECT_EQ(s.previous, bar[kCmdPreviousPage]) << s.staff;
        EXPECT_EQ(s.next, bar[kCmdNextPage]) << s.staff;
        EXPECT_EQ('O', bar[kCmdKaraoke]);
    }
    // A paused instance: pause on, stop enabled even without a document block.
    p->document = nullptr;
    plugInInstancePlay = nullptr;
    p->pausePosition = 35000;
    PlugInAdjustMenu(p);
    EXPECT_EQ('O', Bar(p)[kCmdPause]);
    EXPECT_EQ('E', Bar(p)[kCmdStop]);
    EXPECT_EQ('d', Bar(p)[kCmdFastForward]);

    p->menuShown = 0;
    p->icons[0].shown = 0;
    EXPECT_EQ(0, PlugInAdjustMenu(p)) << "a hidden bar changes nothing";
    EXPECT_EQ(0, p->icons[0].shown);
    p->menuShown = 1;
    p->pausePosition = 0;
    Destroy(instance);
}

TEST_F(IconBarTest, TheBarInEachLookMatchesItsReference)
{
    const char* looks[] = {"MOON", "OCEAN", "EVEREST", "SHADOW"};
    std::filesystem::path folder = std::filesystem::path(ZV_BUNDLE_DIR).parent_path() / "test-images";
    std::filesystem::create_directories(folder);
    for (const char* look : looks) {
        auto instance = New({{"LOOK", look}, {"PAGE", "off"}, {"TIMESLIDER", "off"}, {"ROTATE", "on"}}, 440, 110);
        PlugInInstance* p = instance->record();
        // A loaded document, paused on page 2 of 3, with the metronome on and a pressed icon.
        p->loadedOnce = 1;
        p->pageCount = 3;
        p->page = 2;
        p->pausePosition = 1;
        p->metronomeOn = 1;
        std::snprintf(p->displayedTitle, sizeof p->displayedTitle, "Icon bar");
        PlugInRedrawInstance(p);
        PlugDrawSave save;
        ASSERT_TRUE(StartDraw(p, &save));
        p->icons[kCmdTempo].state = 1;
        PlugInTraceItemMenu(p, p->icons[kCmdTempo].slot, kCmdTempo);
        EndDraw(p, &save);
        EXPECT_GT(p->iconRows, 0) << look;

        std::string name = std::string("icon_bar_") + look + ".png";
        std::string written = (folder / name).string();
        ASSERT_EQ(noErr, QDWritePortPNG(p->CocoaOffscreen, written.c_str()));
        std::string reference = TestDataFolder() + "host/" + name;
        // Regenerate with ZV_WRITE_REFERENCE_IMAGES=1 after a deliberate change, and look at it.
        if (std::getenv("ZV_WRITE_REFERENCE_IMAGES") != nullptr) {
            std::filesystem::create_directories(TestDataFolder() + "host");
            std::filesystem::copy_file(written, reference, std::filesystem::copy_options::overwrite_existing);
        }
        TestImage drawn, expected;
        std::string error;
        ASSERT_TRUE(ReadPNGFile(written, &drawn, &error)) << error;
        ASSERT_TRUE(ReadPNGFile(reference, &expected, &error)) << error;
        // Text edges may move a little between font renderers; the icons are exact.
        ImageDifference d = CompareImages(drawn, expected, 48);
        EXPECT_FALSE(d.sizesDiffer) << look;
        EXPECT_LE(d.pixelsOver, 150) << look << ": largest channel difference " << d.largest;
        Destroy(instance);
    }
}

}  // namespace
