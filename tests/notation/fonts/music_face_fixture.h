// What the music-face tests share: the face built into the installation folder, the LilyPond
// font it is made from, the fonts folder switched for a scope, the face's ink boxes read with
// FreeType, and the folder where tests leave the sheets they draw for a look.
#pragma once

#include "notation/fonts/music_fonts.h"
#include "platform/core/upcalls.h"
#include "platform/files/paths.h"
#include "platform/files/preferences.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/zoom.h"
#include "tests/support/test_fonts.h"
#include "text/charsets/platform_hooks.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <filesystem>
#include <string>
#include <unistd.h>

// The build folder: the test binary lives in <build>/tests/.
inline std::filesystem::path TestBuildFolder()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = 0;
    return std::filesystem::path(buffer).parent_path().parent_path();
}

// The installation folder's fonts folder, with a trailing "/". Tests read it and never write there.
inline std::string BundleFonts() { return (TestBuildFolder() / "bundle" / "Fonts").string() + "/"; }
inline std::string MusicFaceFile() { return BundleFonts() + "SQuintara.ttf"; }

// Where the sheets drawn for a look go (<build>/test-images/), with a trailing "/".
inline std::string TestImageFolder()
{
    std::filesystem::path folder = TestBuildFolder() / "test-images";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder.string() + "/";
}

// The folder of the LilyPond fonts (an .otf music font with its symbols in the private area).
inline std::string LilyPondFonts()
{
    std::error_code ec;
    for (const auto& version : std::filesystem::directory_iterator("/usr/share/lilypond", ec)) {
        std::filesystem::path otf = version.path() / "fonts" / "otf";
        if (std::filesystem::exists(otf / "emmentaler-20.otf")) return otf.string();
    }
    return "";
}

// Makes a folder the program's fonts folder for the length of a scope.
struct FontsFolderSwitch {
    explicit FontsFolderSwitch(const std::string& folder)
    {
        PreservePath();
        SetPath(folder.c_str(), 0);
        SaisitChemin(&volumeApplication, nullptr, &PathFonts);
        RestorePath();
    }
    ~FontsFolderSwitch()
    {
        volumeApplication = savedVolume;
        PathFonts = savedFonts;
    }
    short savedVolume = volumeApplication;
    long savedFonts = PathFonts;
};

// Pins the font layer to the test families and activates the music face of the installation
// folder (as start-up does) and the LilyPond music font.
inline int PinFonts(bool withMusicFace = true)
{
    PinTestFonts();
    if (withMusicFace) {
        FontsFolderSwitch fonts(BundleFonts());
        InitFontesMusicales();
    }
    std::string lily = LilyPondFonts();
    if (!lily.empty()) {
        FontsFolderSwitch fonts(lily);
        SystemDependantInstalleFonteLocale("emmentaler-20.otf", volumeApplication, PathFonts);
    }
    return ToolboxFontFamilyCount();
}

inline short FamilyOf(const char* name)
{
    short id = 0;
    return CarboniseGetIDFontFromName(name, &id) ? id : 0;
}

// Ink boxes and advances in interlines, read with FreeType: the music face (12 interlines to the
// em, glyphs by code) or a source font by glyph name (`interlinesPerEm` of it to the em).
class FaceFile {
public:
    FaceFile() : FaceFile(MusicFaceFile(), 12.0) {}
    FaceFile(const std::string& path, double interlinesPerEm) : file_(path.c_str()), perEm_(interlinesPerEm)
    {
        if (file_.ok()) FT_Select_Charmap(file_.face(), FT_ENCODING_MS_SYMBOL);
    }
    bool ok() const { return file_.ok(); }
    unsigned glyph(int code) const { return FT_Get_Char_Index(file_.face(), 0xF000 + code); }
    unsigned named(const char* name) const { return FT_Get_Name_Index(file_.face(), name); }
    struct Box {
        double left, bottom, right, top, advance;
        bool ink;
    };
    Box box(int code) const { return boxOfGlyph(glyph(code)); }
    Box boxOfGlyph(unsigned g) const
    {
        Box b = {0, 0, 0, 0, 0, false};
        if (g == 0 || FT_Load_Glyph(file_.face(), g, FT_LOAD_NO_SCALE) != 0) return b;
        FT_GlyphSlot slot = file_.face()->glyph;
        double unit = file_.unitsPerEm() / perEm_;
        b.advance = slot->advance.x / unit;
        if (slot->outline.n_points == 0) return b;
        FT_BBox bbox;
        FT_Outline_Get_BBox(&slot->outline, &bbox);
        b = {bbox.xMin / unit, bbox.yMin / unit, bbox.xMax / unit, bbox.yMax / unit, b.advance, true};
        return b;
    }
    double unitsPerEm() const { return file_.unitsPerEm(); }

private:
    FreeTypeFile file_;
    double perEm_;
};

// Draws symbols as start-up leaves the system: the face found and serving every size, Unicode
// text with the text hooks, at `dpi`, into a white 32-bit world of `width` x `height` made
// current. Everything is put back afterwards.
class MusicFaceDrawingTest : public ::testing::Test {
protected:
    MusicFaceDrawingTest(short dpi, short width, short height) : dpi_(dpi), width_(width), height_(height) {}
    void SetUp() override
    {
        ASSERT_GE(PinFonts(), 10);
        savedDpi_ = GetDpiDest();
        SetDpiDest(dpi_);
        savedRendering_ = pref.renduLisse;
        pref.renduLisse = 0;
        quintaraScreen54 = quintaraScreen72 = quintaraScreen108 = 0;
        InitQuintara();
        ASSERT_EQ(IsZudavoPrintDansDossierSysteme, 1);
        SetModeQuintaraPrint(1);
        GetGWorld(&saved_, nullptr);
        Rect bounds = {0, 0, height_, width_};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world, nullptr);
        EraseRect(&bounds);
        savedUnicode_ = IsUnicodeApplication();
        SetUnicodeApplication(1);
        savedUpcalls_ = gPlatformUpcalls;
        RegisterTextPlatformHooks();
    }
    void TearDown() override
    {
        SetGWorld(saved_, nullptr);
        if (world != nullptr) DisposeGWorld(world);
        SetModeQuintaraPrint(0);
        SetDpiDest(savedDpi_);
        pref.renduLisse = savedRendering_;
        SetUnicodeApplication(savedUnicode_);
        gPlatformUpcalls = savedUpcalls_;
        quintaraPrint = -1;
        quintaraScreen54 = quintaraScreen72 = quintaraScreen108 = 0;
        PinTestFonts();
    }

    GWorldPtr world = nullptr;

private:
    short dpi_, width_, height_;
    CGrafPtr saved_ = nullptr;
    short savedDpi_ = 72;
    uint8_t savedRendering_ = 0;
    uint8_t savedUnicode_ = 0;
    PlatformUpcalls savedUpcalls_ = {};
};
