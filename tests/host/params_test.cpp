// The embed PARAMs of an instance: defaults, value forms, the clamps that keep page values within
// what the drawing and the commands can use, the escapes of document names, and names the
// plug-in does not know.
#include "host/drawing/looks.h"
#include "tests/host/host_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using Arguments = std::vector<std::pair<std::string, std::string>>;

class ParamsTest : public HostTest {
protected:
    PlugInInstance* Make(const Arguments& arguments)
    {
        instances_.push_back(New(arguments, 0, 0, false));
        return instances_.back()->record();
    }
    void TearDown() override
    {
        for (auto& instance : instances_) Destroy(instance);
        HostTest::TearDown();
    }
    std::vector<std::unique_ptr<BrowserInstance>> instances_;
};

std::string Hex(const RGBColor& c)
{
    char text[8];
    CvtRGBColorToStr(&c, text);
    return text;
}

TEST_F(ParamsTest, DefaultsWithoutArguments)
{
    PlugInInstance* p = Make({});
    EXPECT_EQ(kLookShadow, p->lookWanted);
    EXPECT_EQ(1, p->titleWanted);
    EXPECT_EQ(20, p->titleHeightWanted);
    EXPECT_EQ(12, p->titleFontSizeWanted);
    EXPECT_FLOAT_EQ(1.0f, p->zoom);
    EXPECT_EQ(1, p->page);
    EXPECT_EQ(2, p->quality);
    EXPECT_EQ(1, p->antiAlias);
    EXPECT_EQ(16, p->paperMargin);
    EXPECT_EQ(-1, p->startView);
    EXPECT_EQ(2, p->metronomeBars);
    EXPECT_EQ(200, p->posSplit);
    EXPECT_EQ(2, p->listPlayMode);
    EXPECT_EQ(3, p->kbdFirstOctave);
    EXPECT_EQ(7, p->kbdNbOctaves);
    EXPECT_EQ(999, p->soundBase);
    EXPECT_EQ(1, p->playOn);
    EXPECT_EQ(0, p->autoPlay);
    EXPECT_FLOAT_EQ(1.2f, p->lyricsScale);
    EXPECT_EQ("ffffee", Hex(p->colours[kImgBkColor]));
    EXPECT_EQ("808080", Hex(p->colours[kDesktopColor]));
    EXPECT_EQ("00ff80", Hex(p->colours[kTextSelectColor]));
    EXPECT_EQ(64, GlobalVolume);
}

struct ParamCase {
    const char* name;
    const char* value;
    std::function<bool(const PlugInInstance*)> holds;
    const char* what;
};

TEST_F(ParamsTest, EachParamReadsItsValueForm)
{
    const ParamCase cases[] = {
        {"PRINT", "off", [](auto p) { return p->printOff == 1; }, "PRINT off"},
        {"print", "No", [](auto p) { return p->printOff == 1; }, "names and words without case"},
        {"SAVE", "maybe", [](auto p) { return p->saveOff == 0; }, "a word that is neither on nor off"},
        {"SETTEMPO", "  96x", [](auto p) { return p->tempo == 96; }, "a number after blanks, cut at a letter"},
        {"SETTEMPO", "fast", [](auto p) { return p->tempo == 0; }, "no number leaves the setting"},
        {"SETTEMPO", "-20", [](auto p) { return p->tempo == 0; }, "a negative tempo keeps the score's"},
        {"ZOOMVALUE", "50", [](auto p) { return p->zoom == 0.5f; }, "ZOOMVALUE 50"},
        {"ZOOMVALUE", "30", [](auto p) { return p->zoom == 1.0f; }, "ZOOMVALUE below range"},
        {"ZOOMVALUE", "450", [](auto p) { return p->zoom == 1.0f; }, "ZOOMVALUE above range"},
        {"FULLWIDTH", "yes", [](auto p) { return p->fitMode == 1; }, "FULLWIDTH"},
        {"AUTOPLAY", "TRUE", [](auto p) { return p->autoPlay == 1; }, "AUTOPLAY"},
        {"TITLE", "off", [](auto p) { return p->titleWanted == 0 && p->titleShown == 0; }, "TITLE off"},
        {"TITLEHEIGHT", "30", [](auto p) { return p->titleHeightWanted == 30; }, "TITLEHEIGHT"},
        {"NUMPAGE", "0", [](auto p) { return p->page == 1; }, "NUMPAGE below the first page"},
        {"NUMPAGE", "99999", [](auto p) { return p->page == 32767; }, "NUMPAGE held, not wrapped"},
        {"QUALITY", "high", [](auto p) { return p->quality == 2; }, "QUALITY high"},
        {"QUALITY", "LOW", [](auto p) { return p->quality == 0; }, "QUALITY low"},
        {"QUALITY", "best", [](auto p) { return p->quality == 2; }, "QUALITY unknown word"},
        {"ANTIALIAS", "off", [](auto p) { return p->antiAlias == 0; }, "ANTIALIAS off"},
        {"ANTIALIAS", "HIGH", [](auto p) { return p->antiAlias == 2; }, "ANTIALIAS high"},
        {"ANGLE", "270", [](auto p) { return p->quarterTurns == 3; }, "ANGLE 270"},
        {"ANGLE", "45", [](auto p) { return p->quarterTurns == 0; }, "ANGLE 45"},
        {"ANGLE", "450", [](auto p) { return p->quarterTurns == 1; }, "ANGLE reduced modulo four"},
        {"ANGLE", "-90", [](auto p) { return p->quarterTurns == 3; }, "a negative angle reduced"},
        {"LOOK", "ocean", [](auto p) { return p->lookWanted == kLookOcean; }, "LOOK"},
        {"LOOK", "PLAIN", [](auto p) { return p->lookWanted == kLookShadow; }, "LOOK unknown word"},
        {"ALLOW_TWO_PAGES", "perhaps", [](auto p) { return p->allowTwoPages == 0; }, "other word clears"},
        {"ROTATE", "off", [](auto p) { return p->rotateHidden == 1; }, "ROTATE off"},
        {"ROTATE", "on", [](auto p) { return p->rotateHidden == 0; }, "ROTATE on"},
        {"SOUNDBASE", "plenor", [](auto p) { return p->soundBase == 6; }, "SOUNDBASE PLENOR"},
        {"SOUNDBASE", "KC", [](auto p) { return p->soundBase == 2; }, "SOUNDBASE KC"},
        {"LANG", "IT", [](auto p) { return p->language == 2; }, "LANG IT"},
        {"LANG", "EN", [](auto p) { return p->language == 1; }, "LANG EN keeps the browser's"},
        {"SING", "inactive", [](auto p) { return p->singInactive == 1 && p->singOff == 0; }, "SING inactive"},
        {"LYRICS", "default", [](auto p) { return p->karaokeActive == 1 && p->lyricsOff == 0; }, "LYRICS default"},
        {"LYRICSSCALE", "0", [](auto p) { return p->lyricsScale == 0.5f; }, "LYRICSSCALE 0 held"},
        {"LYRICSSCALE", "150", [](auto p) { return p->lyricsScale == 1.5f; }, "LYRICSSCALE"},
        {"KBD_DISPLAYED", "on", [](auto p) { return p->kbdDisplayed == 1 && p->kbdEnabled == 1; }, "KBD_DISPLAYED"},
        {"KBD_FIRST_OCTAVE", "20", [](auto p) { return p->kbdFirstOctave == 10; }, "first octave held"},
        {"KBD_NB_OCTAVES", "0", [](auto p) { return p->kbdNbOctaves == 1; }, "octave count held"},
        {"LIST_PLAY_MODE", "9", [](auto p) { return p->listPlayMode == 5; }, "play mode held"},
        {"METRONOME_BARS", "0", [](auto p) { return p->metronomeBars == 1; }, "metronome bars held"},
        {"POS_SPLIT", "-5", [](auto p) { return p->posSplit == 14; }, "split held"},
        {"START_VIEW", "-7", [](auto p) { return p->startView == -1 && p->startViewGiven == 1; }, "START_VIEW"},
        {"METRONOME", "off", [](auto p) { return p->metronomeGiven == 1 && p->metronomeValue == 0; }, "METRONOME off"},
        {"DISPLAY_METRONOME", "whatever", [](auto p) { return p->displayMetronome == 1; }, "not off"},
        {"IMGBKCOLOR", "12ab34", [](auto p) { return Hex(p->colours[kImgBkColor]) == "12ab34"; }, "a colour"},
        {"IMGBKCOLOR", "12zz34", [](auto p) { return Hex(p->colours[kImgBkColor]) == "ffffee"; }, "a bad colour"},
        {"pluginspage", "https://example.org/p", [](auto p) { return std::strcmp(p->pagesAddress, "https://example.org/p") == 0; }, "pluginspage"},
    };
    for (const ParamCase& c : cases) {
        PlugInInstance* p = Make({{c.name, c.value}});
        EXPECT_TRUE(c.holds(p)) << c.what << " (" << c.name << "=" << c.value << ")";
    }
}

TEST_F(ParamsTest, DocumentNamesAreDecodedAndBadEscapesRefused)
{
    struct Case {
        Arguments arguments;
        const char* name;
        uint8_t tutorial;
    };
    const Case cases[] = {
        {{{"SRC", "http://host/dir/My%20Song.mus"}}, "My Song.mus", 0},
        {{{"SRC", "dir/a.mus"}, {"FILENAME", "path/to/B%41.xml"}}, "path/to/BA.xml", 0},
        {{{"SRC", "lesson.ZVT"}}, "lesson.ZVT", 1},
        {{{"SRC", "dir/"}}, "dir/", 0},
        {{{"SRC", ""}}, "", 0},
        {{{"SRC", "a%00b.mus"}}, "", 0},
        {{{"SRC", "a%zzb.mus"}}, "", 0},
        {{{"SRC", "good.mus"}, {"FILENAME", "cut%4"}}, "good.mus", 0},
        {{{"SRC", "../../etc/passwd"}}, "passwd", 0},
    };
    for (const Case& c : cases) {
        PlugInInstance* p = Make(c.arguments);
        EXPECT_STREQ(c.name, p->documentName) << c.arguments[0].second;
        EXPECT_EQ(c.tutorial, p->tutorial) << c.arguments[0].second;
    }
}

TEST_F(ParamsTest, UnknownParamsChangeNothing)
{
    PlugInInstance* plain = Make({});
    PlugInInstance* odd = Make({{"BOGUS", "1"}, {"", ""}, {"playinstrument", "x"}, {"type", "y"}, {"codebase", "z"}});
    PlugInInstance a = *plain, b = *odd;
    for (PlugInInstance* r : {&a, &b}) {
        r->browserInstance = nullptr;
        r->scriptObject = nullptr;
        r->timer = 0;
    }
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof a; i++) EXPECT_EQ(x[i], y[i]) << "byte " << i;
}

TEST_F(ParamsTest, VolumeAndDebugActForEveryInstance)
{
    Make({{"VOLUME", "150"}});
    EXPECT_EQ(150, GlobalVolume);
    Make({{"VOLUME", "900"}});
    EXPECT_EQ(200, GlobalVolume);
    Make({{"VOLUME", "64"}});
}

TEST_F(ParamsTest, ColourParamsAndThemesApplyInPageOrder)
{
    PlugInInstance* after = Make({{"COLOR_THEME", "charcoal"}, {"TITLEBKCOLOR", "112233"}});
    EXPECT_EQ("112233", Hex(after->colours[kTitleBkColor]));
    EXPECT_EQ("c0c0c0", Hex(after->colours[kTitleFrColor]));
    PlugInInstance* before = Make({{"TITLEBKCOLOR", "112233"}, {"COLOR_THEME", "CHARCOAL"}});
    EXPECT_EQ("000000", Hex(before->colours[kTitleBkColor]));
    PlugInInstance* unknown = Make({{"COLOR_THEME", "sepia"}});
    EXPECT_EQ("e0e0e0", Hex(unknown->colours[kTitleBkColor]));
    EXPECT_NE(0, ApplyColorCommand(unknown, "sepia"));
}

TEST_F(ParamsTest, OnAndOffWords)
{
    for (const char* word : {"ON", "ok", "Yes", "true", "OUI", "1"}) {
        EXPECT_TRUE(IsOn(word)) << word;
        EXPECT_FALSE(IsOff(word)) << word;
    }
    for (const char* word : {"OFF", "none", "No", "false", "NON", "0"}) {
        EXPECT_TRUE(IsOff(word)) << word;
        EXPECT_FALSE(IsOn(word)) << word;
    }
    for (const char* word : {"", "2", "onn", "of"}) EXPECT_FALSE(IsOn(word) || IsOff(word)) << word;
}

}  // namespace
