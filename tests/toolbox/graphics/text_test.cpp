// Fonts and text of the drawing stand-in: family numbers and names, QuickDraw text (widths,
// styles, modes, the pen, the symbol map, Shift-JIS), and the Unicode layout (scripts, fallback,
// right-to-left order, rotation, bounds), checked against FreeType and the pixels drawn.
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"
#include "tests/support/test_fonts.h"
#include "tests/support/tiny_font.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"
#include "toolbox/graphics/text_runs.h"
#include "toolbox/graphics/unicode_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
// Turns the Pascal string of GetFontName into a std::string: byte 0 holds the length and the text
// starts at byte 1. The buffer starts uninitialised, so the result rests on GetFontName setting
// the length byte even for a number it does not know; the tests expect an empty name for 999.
std::string Name(short family)
{
    Str255 name;
    GetFontName(family, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// The way back from Name. The length must fit the one length byte, so a name may have at most 255
// bytes. The answer starts at -1, which keeps an untouched result apart from the 0 that the tests
// expect for an unknown name.
short Number(const std::string& name)
{
    Str255 pascal;
    pascal[0] = uint8_t(name.size());
    std::memcpy(pascal + 1, name.data(), name.size());
    short family = -1;
    GetFNum(pascal, &family);
    return family;
}

// The file name without its folder: "/a/b.ttf" gives "b.ttf", and a path with no slash comes back
// whole. Null gives an empty string, so a family without a file shows up as a failed comparison
// instead of a crash.
std::string Base(const char* path)
{
    if (path == nullptr) return "";
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A file of a folder given by its full path.
FSSpec SpecOf(const std::string& folder, const char* name)
{
    FSRef ref;
    FSCatalogInfo info;
    FSSpec spec;
    // The checks below use EXPECT and carry on after a failure, so the spec is zeroed first to
    // have defined bytes whatever happens.
    std::memset(&spec, 0, sizeof spec);
    EXPECT_EQ(FSPathMakeRef(folder.c_str(), &ref, nullptr), noErr);
    EXPECT_EQ(FSGetCatalogInfo(&ref, &info), noErr);
    // The result is left unchecked on purpose: the symbol font test asks for a file that does not
    // exist and still needs a spec naming it.
    FSMakeFSSpec(info.volume, info.nodeID, name, &spec);
    return spec;
}

// Where a drawing is written for a look: test-images/ beside the test binary, in the build.
std::string LookFile(const char* name)
{
    // The link /proc/self/exe leads to the running binary, so the folder does not depend on the
    // directory the tests are started from. It exists on Linux only, and read_symlink throws where
    // it is absent.
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "test-images";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// Copies code unit by code unit, so a character above U+FFFF stays two units and lengths taken
// from the result count UTF-16 units, not characters.
std::vector<UniChar> Units(const std::u16string& s) { return std::vector<UniChar>(s.begin(), s.end()); }

// Takes the first instance the iterator yields, which for Times and Osaka is style 0 according to
// InstancesAreTheRealFacesOfAFamily. An unknown family leaves the result at 0, a number the font
// calls refuse as an invalid font.
ATSUFontID PlainInstance(short family)
{
    FMFontFamilyInstanceIterator it;
    FMFont font = 0;
    FMFontStyle style;
    FMFontSize size;
    if (FMCreateFontFamilyInstanceIterator(family, &it) == noErr) {
        FMGetNextFontFamilyInstance(&it, &font, &style, &size);
        FMDisposeFontFamilyInstanceIterator(&it);
    }
    return font;
}

// A style and a layout over a UTF-16 text.
class Layout {
public:
    // Builds one style from a font, a size and the face bits, and lays it over the whole text. The
    // layout is handed a pointer into units_, not into the caller's string, so a temporary string
    // may be passed while the member keeps the characters alive as long as the layout.
    Layout(const std::u16string& text, short family, short size, Style face = 0, bool matching = true)
        : units_(Units(text))
    {
        ATSUCreateStyle(&style_);
        ATSUCreateTextLayout(&layout_);
        ATSUFontID font = PlainInstance(family);
        // Fixed has 16 bits of fraction, so size 12 becomes 12 * 65536 = 786432.
        Fixed fixedSize = Fixed(size) << 16;
        ATSUAttributeTag tags[2] = {kATSUFontTag, kATSUSizeTag};
        ByteCount sizes[2] = {sizeof font, sizeof fixedSize};
        ATSUAttributeValuePtr values[2] = {&font, &fixedSize};
        EXPECT_EQ(ATSUSetAttributes(style_, 2, tags, sizes, values), noErr);
        const ATSUAttributeTag faceTags[5] = {kATSUQDBoldfaceTag, kATSUQDItalicTag, kATSUQDUnderlineTag,
                                              kATSUQDCondensedTag, kATSUQDExtendedTag};
        // The QuickDraw face bits in the order of faceTags: bold, italic, underline, condense,
        // extend. Face 33, for example, turns on bold (1) and condensed (32). Outline (8) and
        // shadow (16) are not in the list, so passing them here has no effect.
        const Style bits[5] = {1, 2, 4, 32, 64};
        for (int i = 0; i < 5; i++) {
            // The flag is written for bits that are off as well, so the style does not depend on
            // the defaults of a new one.
            Boolean on = (face & bits[i]) != 0;
            ByteCount one = 1;
            ATSUAttributeValuePtr value = &on;
            ATSUSetAttributes(style_, 1, &faceTags[i], &one, &value);
        }
        // Offset, length and total are counted in UTF-16 units. The text is set before the run
        // style because the style's range refers to it.
        ATSUSetTextPointerLocation(layout_, units_.data(), 0, UniCharCount(units_.size()), UniCharCount(units_.size()));
        ATSUSetRunStyle(layout_, style_, 0, UniCharCount(units_.size()));
        ATSUSetTransientFontMatching(layout_, matching);
    }
    ~Layout()
    {
        // The layout goes first because its run still refers to the style.
        ATSUDisposeTextLayout(layout_);
        ATSUDisposeStyle(style_);
    }
    // Positive angles turn the line anticlockwise: at 90 degrees the text climbs the screen. The
    // angle is stored as Fixed degrees, so 30 becomes 1966080. It is a control of the whole line
    // and replaces the angle set before, which lets one layout be turned again and again.
    void Rotate(double degrees)
    {
        Fixed rotation = Fixed(std::lround(degrees * 65536));
        ATSUAttributeTag tag = kATSULineRotationTag;
        ByteCount size = sizeof rotation;
        ATSUAttributeValuePtr value = &rotation;
        EXPECT_EQ(ATSUSetLayoutControls(layout_, 1, &tag, &size, &value), noErr);
    }
    // Measures the whole text as one trapezoid around the given origin, which is in Fixed pixels.
    // Fractional origins keep the sides from being rounded to whole pixels, so widths can be
    // compared with the unrounded advances of the font.
    ATSTrapezoid Bounds(Fixed x = 0, Fixed y = 0) const
    {
        ATSTrapezoid t;
        std::memset(&t, 0, sizeof t);
        ItemCount n = 0;
        EXPECT_EQ(ATSUGetGlyphBounds(layout_, x, y, kATSUFromTextBeginning, kATSUToTextEnd, kATSUseFractionalOrigins,
                                     1, &t, &n),
                  noErr);
        EXPECT_EQ(n, 1u);
        return t;
    }
    // The bounds start at x = 0, so the right edge is the width. This holds for an unrotated
    // layout only: at 90 degrees the upper right corner lies at x = -ascent.
    double Width() const { return Bounds().upperRight.x / 65536.0; }
    // Draws from the pen of the current port, so callers place it with MoveTo. The layout does not
    // move that pen, unlike DrawText.
    void Draw() const
    {
        EXPECT_EQ(ATSUDrawText(layout_, kATSUFromTextBeginning, kATSUToTextEnd, kATSUUseGrafPortPenLoc,
                               kATSUUseGrafPortPenLoc),
                  noErr);
    }
    ATSUStyle style() const { return style_; }
    ATSUTextLayout layout() const { return layout_; }

private:
    std::vector<UniChar> units_;
    ATSUStyle style_ = nullptr;
    ATSUTextLayout layout_ = nullptr;
};

class TextTest : public ::testing::Test {
protected:
    // Gives each test its own offscreen port with known text settings, so a test need not undo
    // what it changes in the port. The font listing is not part of the port: it is pinned again
    // here because tests may replace it.
    void SetUp() override
    {
        ASSERT_GE(PinTestFonts(), 9) << "the DejaVu, Liberation and VL Gothic fonts (scripts/install-deps.sh)";
        GetGWorld(&saved_, nullptr);
        // A Rect is written top, left, bottom, right, so the world is 160 rows high and 480
        // columns wide. The same order holds for the rectangles passed to Ink.
        Rect bounds = {0, 0, 160, 480};
        ASSERT_EQ(NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world_, nullptr);
        TextFont(kFontIDGeneva);
        TextSize(12);
        TextFace(0);
        TextMode(srcOr);
    }
    void TearDown() override
    {
        // The earlier port becomes current before the world is disposed of, so the current port is
        // not left pointing at freed memory. TearDown also runs after a SetUp that stopped early,
        // and then world_ may still be null.
        SetGWorld(saved_, nullptr);
        if (world_ != nullptr) DisposeGWorld(world_);
    }
    // Takes the column first and the row second, in the local coordinates of the current port. The
    // high byte of each 16-bit channel is kept, so pure red {0xFFFF, 0, 0} reads as 0xFF0000.
    uint32_t Pixel(int h, int v) const
    {
        RGBColor c;
        GetCPixel(short(h), short(v), &c);
        return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    }
    // Counts the pixels that are not pure white, so the faintest antialiased edge counts as much
    // as a solid stem. It means ink only on a white background. The right and bottom edges are
    // outside the rectangle.
    long Ink(const Rect& r) const
    {
        long n = 0;
        for (int v = r.top; v < r.bottom; v++)
            for (int h = r.left; h < r.right; h++)
                if (Pixel(h, v) != 0xFFFFFF) n++;
        return n;
    }
    // The mean column of the inked pixels of rows [top, bottom).
    double MeanInkColumn(int top, int bottom) const
    {
        // Weights each inked pixel alike, however faint. Comparing a high band of rows with a low
        // one tells how far letters lean. Rows without ink give 0, which is also a valid column.
        double sum = 0;
        long n = 0;
        for (int v = top; v < bottom; v++)
            for (int h = 0; h < 480; h++)
                if (Pixel(h, v) != 0xFFFFFF) {
                    sum += h;
                    n++;
                }
        return n != 0 ? sum / n : 0;
    }
    // EraseRect paints in the background colour and inside the current clip. A test that changes
    // either must put it back before clearing, or the ink counts that follow are wrong.
    void Clear()
    {
        Rect all = {0, 0, 160, 480};
        EraseRect(&all);
    }
    // Searches from the newest operation backwards and gives null when no text was recorded since
    // recording started. The pointer leads into the port's list, which may move as it grows, so
    // what is needed past the next drawing has to be copied out.
    const QDOpRecord* LastText() const
    {
        const std::vector<QDOpRecord>& ops = QDRecordedOps(world_);
        for (auto it = ops.rbegin(); it != ops.rend(); ++it)
            if (it->kind == kQDOpText) return &*it;
        return nullptr;
    }

    GWorldPtr world_ = nullptr;
    CGrafPtr saved_ = nullptr;
};

// ---- Families ----

TEST_F(TextTest, ClassicNumbersStandForInstalledFamilies)
{
    // The number, the name it reports and the file of its plain face must agree, which shows that
    // the number reaches a real installed font.
    struct Case {
        short number;
        const char* family;
        const char* file;
    } cases[] = {
        {systemFont, "DejaVu Sans", "DejaVuSans.ttf"},
        {applicationFont, "DejaVu Sans", "DejaVuSans.ttf"},
        {kFontIDNewYork, "DejaVu Serif", "DejaVuSerif.ttf"},
        {kFontIDGeneva, "DejaVu Sans", "DejaVuSans.ttf"},
        {kFontIDMonaco, "DejaVu Sans Mono", "DejaVuSansMono.ttf"},
        {kFontIDTimes, "Liberation Serif", "LiberationSerif-Regular.ttf"},
        {kFontIDHelvetica, "Liberation Sans", "LiberationSans-Regular.ttf"},
        {kFontIDCourier, "Liberation Mono", "LiberationMono-Regular.ttf"},
        {kFontIDOsaka, "VL Gothic", "VL-Gothic-Regular.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_TRUE(RealFont(c.number, 12));
        EXPECT_EQ(Name(c.number), c.family);
        EXPECT_EQ(Base(ToolboxFontFile(c.number, 0)), c.file);
    }
    // Each family answers to its own number (0 and 1 only stand for Geneva's family).
    EXPECT_EQ(Number("DejaVu Sans"), kFontIDGeneva);
    // Names are found whatever the case of their letters.
    EXPECT_EQ(Number("liberation SERIF"), kFontIDTimes);
    EXPECT_EQ(Number("VL Gothic"), kFontIDOsaka);
    // The classic names are not fonts of this machine; the equivalence file maps them.
    EXPECT_EQ(Number("Times"), 0);
    EXPECT_EQ(Number("Geneva"), 0);
    EXPECT_EQ(FMGetFontFamilyFromName(reinterpret_cast<const unsigned char*>("\x00")), kInvalidFontFamily);
    // An unknown number is no font, and text in it draws with the application font.
    EXPECT_FALSE(RealFont(999, 12));
    EXPECT_EQ(Name(999), "");
    EXPECT_EQ(ToolboxFontFile(999, 0), nullptr);
    // Naming and drawing treat an unknown number differently: the name and file lookups report
    // nothing, while resolving the family falls back so that text can still be drawn.
    EXPECT_EQ(ToolboxResolveFamily(999), applicationFont);
    Str255 name;
    EXPECT_EQ(FMGetFontFamilyName(999, name), kFMInvalidFontFamilyErr);
}

TEST_F(TextTest, OtherFamiliesHaveStableNumbersFromTheirNames)
{
    // None of these families has a classic number. They land in one of two separate ranges: from
    // 1024 up to kFontNumberJapanese, or strictly between that and kFontNumberJapaneseEnd for a
    // Japanese family.
    struct Case {
        const char* family;
        bool japanese;
    } cases[] = {{"DejaVu Sans Condensed", false}, {"DejaVu Sans Light", false}, {"DejaVu Math TeX Gyre", false},
                 {"VL PGothic", true}};
    // The numbers are noted before the fonts are listed again. A number dealt out by order of
    // discovery could change at that point, one derived from the name cannot.
    std::vector<short> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        short n = Number(c.family);
        before.push_back(n);
        if (c.japanese) {
            EXPECT_GT(n, kFontNumberJapanese);
            EXPECT_LT(n, kFontNumberJapaneseEnd);
        } else {
            EXPECT_GE(n, 1024);
            EXPECT_LT(n, kFontNumberJapanese);
        }
        EXPECT_EQ(Name(n), c.family);
    }
    // Listing the fonts again (as after an activation) gives every family the same number.
    PinTestFonts();
    for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(Number(cases[i].family), before[i]);
}

// Laid-out texts are kept for the text state they were laid out in, never past a new listing
// of the fonts: a family that goes takes its widths with it, and comes back with them. Texts too
// long to keep measure the same as the kept ones glyph by glyph.
// A layout keeps its run while its style stays the one it was laid out with. A style made where a
// disposed one stood, set as often, once passed for it: the layout drew the old style's run.
TEST_F(TextTest, ALayoutLaysOutAgainForANewStyleWhereAnOldOneStood)
{
    // The layout refers to this array, so it has to outlive the layout.
    const std::vector<UniChar> units = Units(u"Piano");
    ATSUTextLayout layout = nullptr;
    ASSERT_EQ(ATSUCreateTextLayout(&layout), noErr);
    ATSUSetTextPointerLocation(layout, units.data(), 0, UniCharCount(units.size()), UniCharCount(units.size()));
    // Both styles get exactly one call of ATSUSetAttributes with the same two tags. Neither the
    // address nor a count of changes can then tell the new style from the old one; the size alone
    // differs.
    auto styleOfSize = [](short size) {
        ATSUStyle style = nullptr;
        EXPECT_EQ(ATSUCreateStyle(&style), noErr);
        ATSUFontID font = PlainInstance(Number("DejaVu Sans"));
        Fixed fixedSize = Fixed(size) << 16;
        ATSUAttributeTag tags[2] = {kATSUFontTag, kATSUSizeTag};
        ByteCount sizes[2] = {sizeof font, sizeof fixedSize};
        ATSUAttributeValuePtr values[2] = {&font, &fixedSize};
        EXPECT_EQ(ATSUSetAttributes(style, 2, tags, sizes, values), noErr);
        return style;
    };
    // Measures through the same layout both times, so a run it kept from the first style would
    // show up in the second width.
    auto width = [&] {
        ATSTrapezoid t;
        std::memset(&t, 0, sizeof t);
        ItemCount n = 0;
        EXPECT_EQ(ATSUGetGlyphBounds(layout, 0, 0, kATSUFromTextBeginning, kATSUToTextEnd, kATSUseFractionalOrigins, 1,
                                     &t, &n),
                  noErr);
        return t.upperRight.x / 65536.0;
    };
    ATSUStyle small = styleOfSize(12);
    ATSUSetRunStyle(layout, small, 0, UniCharCount(units.size()));
    const double narrow = width();
    // The style is freed while the layout still refers to it, and before the next one is made.
    // This order gives the new style the chance to take the old address; made first, it would have
    // to lie elsewhere.
    ATSUDisposeStyle(small);
    // The allocator mostly hands the freed block straight back.
    ATSUStyle large = styleOfSize(24);
    ATSUSetRunStyle(layout, large, 0, UniCharCount(units.size()));
    // Doubling the size doubles the width up to one pixel. A layout that kept the old run would
    // answer narrow again and miss by that whole width.
    EXPECT_NEAR(width(), 2 * narrow, 1.0);
    ATSUDisposeStyle(large);
    ATSUDisposeTextLayout(layout);
}

TEST_F(TextTest, KeptLayoutsFollowTheFontsListed)
{
    // The port keeps this family number through the whole test and is not given it again, so a
    // changed width comes from the new listing of the fonts and not from a new text state.
    TextFont(Number("DejaVu Sans"));
    TextSize(12);
    auto largeurs = [] {
        // One byte stands for the texts whose layout is kept, nine for those too long to keep.
        // Widths are rounded glyph by glyph, so nine letters measure exactly nine times one;
        // rounding the sum could differ by a few pixels.
        const short une = TextWidth("W", 0, 1);
        EXPECT_EQ(9 * une, TextWidth("WWWWWWWWW", 0, 9)) << "kept and fresh layouts agree";
        return une;
    };
    const short avant = largeurs();
    const char* const japonais[] = {"/usr/share/fonts/truetype/vlgothic"};
    // Lists the Japanese fonts alone, so DejaVu Sans is gone and its number has to be served by
    // another face. A width kept from the earlier listing would come back unchanged here.
    ASSERT_GE(ToolboxSetFontFolders(japonais, 1), 1);
    const short sans = largeurs();
    EXPECT_NE(avant, sans) << "another face stands in for the family";
    PinTestFonts();
    EXPECT_EQ(avant, largeurs());
}

TEST_F(TextTest, InstancesAreTheRealFacesOfAFamily)
{
    // Collects the styles in the order the iterator yields them and takes each font back to its
    // family and style. Both directions must agree, since callers go from a family to a font and
    // back.
    auto styles = [](short family) {
        std::vector<FMFontStyle> out;
        FMFontFamilyInstanceIterator it;
        EXPECT_EQ(FMCreateFontFamilyInstanceIterator(family, &it), noErr);
        FMFont font;
        FMFontStyle style;
        FMFontSize size;
        // The end of the family is reported as an error code, which is what stops the loop.
        while (FMGetNextFontFamilyInstance(&it, &font, &style, &size) == noErr) {
            FMFontFamily back;
            FMFontStyle backStyle;
            EXPECT_EQ(FMGetFontFamilyInstanceFromFont(font, &back, &backStyle), noErr);
            EXPECT_EQ(back, family);
            EXPECT_EQ(backStyle, style);
            out.push_back(style);
        }
        FMDisposeFontFamilyInstanceIterator(&it);
        return out;
    };
    // Bits 1 and 2 are bold and italic, so the four styles are plain, bold, italic and both. The
    // Japanese family has its plain face alone; its bold and italic are made when drawing, as the
    // style tests below rely on.
    EXPECT_EQ(styles(kFontIDTimes), (std::vector<FMFontStyle>{0, 1, 2, 3}));
    EXPECT_EQ(styles(kFontIDOsaka), (std::vector<FMFontStyle>{0}));
    FMFontFamilyInstanceIterator it;
    EXPECT_EQ(FMCreateFontFamilyInstanceIterator(999, &it), kFMInvalidFontFamilyErr);
    EXPECT_EQ(FMGetFontFamilyInstanceFromFont(0, nullptr, nullptr), kFMInvalidFontErr);
}

// ---- QuickDraw text ----

TEST_F(TextTest, WidthsAreFreeTypeAdvancesRoundedPerGlyph)
{
    struct Case {
        short font;
        short size;
        // The bytes are Mac Roman and the list beside them holds the same text in Unicode: 0x8E is
        // e acute (U+00E9), 0xA5 the bullet (U+2022) and 0xD0 the en dash (U+2013).
        const char* macRoman;
        std::vector<unsigned long> characters;
    } cases[] = {
        {kFontIDGeneva, 12, "Hello", {'H', 'e', 'l', 'l', 'o'}},
        {kFontIDTimes, 17, "Caf\x8E r\x8Esum\x8E", {'C', 'a', 'f', 0xE9, ' ', 'r', 0xE9, 's', 'u', 'm', 0xE9}},
        {kFontIDCourier, 10, "mono", {'m', 'o', 'n', 'o'}},
        {kFontIDHelvetica, 36, "\x9A\x87\xA5\xD0", {0xF6, 0xE1, 0x2022, 0x2013}},
        {kFontIDNewYork, 0, "Default size", {'D', 'e', 'f', 'a', 'u', 'l', 't', ' ', 's', 'i', 'z', 'e'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macRoman);
        TextFont(c.font);
        TextSize(c.size);
        FreeTypeFile ft(ToolboxFontFile(c.font, 0));
        ASSERT_TRUE(ft.ok());
        // A text size of 0 stands for the default of 12.
        double size = c.size == 0 ? 12 : c.size;
        short length = short(std::strlen(c.macRoman));
        // Each advance is rounded before adding. Two glyphs of 7.4 pixels make 7 + 7 = 14, where
        // rounding their sum would make 15.
        EXPECT_EQ(TextWidth(c.macRoman, 0, length), ft.roundedWidth(c.characters, size));
        EXPECT_EQ(CharWidth(c.macRoman[0]), ft.roundedAdvance(c.characters[0], size));
        Str255 s;
        s[0] = uint8_t(length);
        std::memcpy(s + 1, c.macRoman, size_t(length));
        EXPECT_EQ(StringWidth(s), ft.roundedWidth(c.characters, size));
        // The second argument is a byte offset and the third a count, so this measures the text
        // without its first character.
        EXPECT_EQ(TextWidth(c.macRoman, 1, short(length - 1)),
                  ft.roundedWidth(std::vector<unsigned long>(c.characters.begin() + 1, c.characters.end()), size));
        FontInfo info;
        GetFontInfo(&info);
        FT_Face face = ft.face();
        // The metrics come from the font's design units: an ascender of, say, 1901 units in an em
        // of 2048 gives 11.1 at size 12, so 11.
        EXPECT_EQ(info.ascent, std::lround(face->ascender * size / ft.unitsPerEm()));
        // FreeType counts the descender downwards as a negative number, while FontInfo holds it as
        // a positive distance.
        EXPECT_EQ(info.descent, std::lround(-face->descender * size / ft.unitsPerEm()));
        EXPECT_GE(info.widMax, ft.roundedAdvance('W', size));
    }
    EXPECT_EQ(TextWidth("abc", 0, 0), 0);
    // A null text measures 0 even when the count says three bytes.
    EXPECT_EQ(TextWidth(nullptr, 0, 3), 0);
}

TEST_F(TextTest, DrawTextDrawsAtThePenAndMovesIt)
{
    TextSize(20);
    // Recording has to be on before the drawing, because LastText reads the recorded operations
    // and not the pixels.
    QDStartRecording(world_);
    MoveTo(30, 50);
    // Skips one byte and draws two, so "xAby" yields "Ab" and neither x nor y may move the pen.
    DrawText("xAby", 1, 2);
    Point pen;
    GetPen(&pen);
    FreeTypeFile ft(ToolboxFontFile(kFontIDGeneva, 0));
    long a = ft.roundedAdvance('A', 20), b = ft.roundedAdvance('b', 20);
    EXPECT_EQ(pen.h, 30 + a + b);
    EXPECT_EQ(pen.v, 50);
    const QDOpRecord* op = LastText();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->text, "Ab");
    // The recording holds glyph indices of the font file, not character codes, so the expected
    // values are looked up in the same file.
    EXPECT_EQ(op->glyphs, (std::vector<uint32_t>{ft.glyph('A'), ft.glyph('b')}));
    ASSERT_EQ(op->points.size(), 2u);
    EXPECT_EQ(op->points[0].h, 30);
    EXPECT_EQ(op->points[1].h, 30 + a);
    EXPECT_EQ(op->points[1].v, 50);
    EXPECT_EQ(op->font, kFontIDGeneva);
    EXPECT_EQ(op->size, 20);
    EXPECT_EQ(op->mode, srcOr);
    EXPECT_EQ(op->to.h, pen.h);
    // Ink above the baseline between the pen's two positions, none to the left of the start.
    EXPECT_GT(Ink(Rect{30, 30, 51, short(30 + a + b)}), 40);
    // Covers columns 0 to 28 over the full height. Column 29 is left out, which allows an
    // antialiased edge one pixel left of the start.
    EXPECT_EQ(Ink(Rect{0, 0, 160, 29}), 0);
    // DrawChar and DrawString go the same way.
    DrawChar('A');
    GetPen(&pen);
    EXPECT_EQ(pen.h, 30 + 2 * a + b);
    // The literal is split after the length byte because A and b are hexadecimal digits and would
    // otherwise be read as part of the escape. The pen has by now passed three A and two b.
    DrawString(reinterpret_cast<const unsigned char*>("\x02" "Ab"));
    GetPen(&pen);
    EXPECT_EQ(pen.h, 30 + 3 * a + 2 * b);
}

TEST_F(TextTest, SpaceAndCharacterExtras)
{
    TextSize(14);
    short plain = TextWidth("a b c", 0, 5);
    // Three pixels in Fixed, added to spaces only: "a b c" has two of them, so the width grows by
    // 6.
    SpaceExtra(3 << 16);
    EXPECT_EQ(TextWidth("a b c", 0, 5), plain + 6);
    SpaceExtra(0);
    // One pixel for every character, spaces included: five characters add 5.
    CharExtra(1 << 16);
    EXPECT_EQ(TextWidth("a b c", 0, 5), plain + 5);
    CharExtra(0);
}

// Short texts keep their layout per text state, and the last one found for each first byte is
// kept apart: random changes of family, size, face and extras between texts that share first
// bytes, each measured against a layout made afresh from the port's state.
TEST_F(TextTest, KeptLayoutsMeasureAsFreshOnesWhateverTheStateBetween)
{
    // The first entry resolves to the same number as kFontIDGeneva, so two of the four picks
    // select one family. Setting the font to what it already is must not disturb the kept layouts
    // either.
    const short families[] = {Number("DejaVu Sans"), kFontIDTimes, kFontIDGeneva, kFontIDCourier};
    const char* const texts[] = {"a", "ab", "a a", "W", "Wa", " ", "  a", "aW", "abcdefgh", "f", "ff"};
    const Style faces[] = {0, 1, 2, 4, 3};
    // A fixed seed makes the same sequence on each run with the same library, so a failing step
    // can be reached again.
    std::srand(21);
    auto pick = [](int n) { return std::rand() % n; };
    CGrafPtr port = GetQDGlobalsThePort();
    for (int step = 0; step < 3000; step++) {
        // Values 5 to 7 change nothing. About three steps in eight therefore measure in the state
        // of the step before, where a kept layout may be used again.
        switch (pick(8)) {
            case 0: TextFont(families[pick(4)]); break;
            case 1: TextSize(short(6 + pick(40))); break;
            case 2: TextFace(faces[pick(5)]); break;
            // Steps of half a pixel here and of a quarter pixel below, so that widths with
            // fractions come up and not just whole ones.
            case 3: SpaceExtra(Fixed(pick(4) * 0x8000)); break;
            case 4: CharExtra(Fixed(pick(3) * 0x4000)); break;
            default: break;
        }
        const char* text = texts[pick(11)];
        const short count = short(std::strlen(text));
        ZRunStyle style;
        style.family = GetPortTextFont(port);
        style.face = GetPortTextFace(port);
        style.size = GetPortTextSize(port) > 0 ? GetPortTextSize(port) : 12;
        style.spaceExtra = GetPortSpExtra(port) / 65536.0;
        // The two extras are read in different units: the space extra in 65536ths of a pixel, the
        // character extra in sixteenths. A character extra set as 0x4000, a quarter pixel, is
        // expected back as 4.
        style.charExtra = GetPortChExtra(port) / 16.0;
        std::vector<uint32_t> characters;
        ZDecodeBytes(style.family, reinterpret_cast<const uint8_t*>(text), size_t(count), &characters);
        ZRun fresh;
        // Lays the text out straight into a local run from the state just read, giving a width to
        // hold against the one TextWidth finds with the help of its kept layouts.
        ZLayout(style, characters.data(), characters.size(), &fresh);
        ASSERT_EQ(TextWidth(text, 0, count), short(std::lround(fresh.width)))
            << "step " << step << " \"" << text << "\" family " << style.family << " size " << style.size << " face "
            << int(style.face);
    }
    TextFont(0);
    TextSize(12);
    TextFace(0);
    SpaceExtra(0);
    CharExtra(0);
}

TEST_F(TextTest, StylesChangeWidthsAsQuickDrawDid)
{
    const char* text = "Wavy";
    const std::vector<unsigned long> chars = {'W', 'a', 'v', 'y'};
    const double size = 24;
    TextSize(24);
    struct Case {
        short font;
        Style face;
        // Says which bits are served by a face of the family; the others are made when drawing.
        // Face 33 is bold and condensed: the bold file gives the advances and condensing takes one
        // pixel from each character.
        Style fileStyle;  // the face whose file draws it
        long extraPerChar;
    } cases[] = {
        {kFontIDHelvetica, 0, 0, 0},
        {kFontIDHelvetica, 1, 1, 0},   // the family's bold: its own advances, no extra
        {kFontIDHelvetica, 2, 2, 0},
        {kFontIDHelvetica, 3, 3, 0},
        {kFontIDOsaka, 1, 0, 1},       // no bold face: emboldened, one pixel more
        {kFontIDOsaka, 2, 0, 0},       // slanted, same advances
        {kFontIDHelvetica, 4, 0, 0},   // underline
        {kFontIDHelvetica, 8, 0, 1},   // outline
        {kFontIDHelvetica, 16, 0, 2},  // shadow
        {kFontIDHelvetica, 32, 0, -1}, // condense
        {kFontIDHelvetica, 64, 0, 1},  // extend
        {kFontIDHelvetica, 33, 1, -1}, // bold condensed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "font " << c.font << " face " << int(c.face));
        TextFont(c.font);
        TextFace(c.face);
        FreeTypeFile ft(ToolboxFontFile(c.font, c.fileStyle));
        ASSERT_TRUE(ft.ok());
        // The extra is counted per character after rounding, so a shadow adds 4 * 2 = 8 pixels to
        // "Wavy".
        EXPECT_EQ(TextWidth(text, 0, 4), ft.roundedWidth(chars, size) + 4 * c.extraPerChar);
    }
    TextFont(kFontIDHelvetica);
    TextFace(0);
    FontInfo plain, outline, shadow;
    GetFontInfo(&plain);
    TextFace(8);
    GetFontInfo(&outline);
    TextFace(16);
    GetFontInfo(&shadow);
    // An outline reaches one pixel above and one below the letters. A shadow also falls down and
    // to the right, hence a second pixel of descent and two on the widest character.
    EXPECT_EQ(outline.ascent, plain.ascent + 1);
    EXPECT_EQ(outline.descent, plain.descent + 1);
    EXPECT_EQ(shadow.ascent, plain.ascent + 1);
    EXPECT_EQ(shadow.descent, plain.descent + 2);
    EXPECT_EQ(shadow.widMax, plain.widMax + 2);
    TextFace(0);
}

TEST_F(TextTest, StylesChangeTheDrawing)
{
    TextFont(kFontIDOsaka);
    TextSize(30);
    // Starts from a cleared world each time, so the ink counted afterwards belongs to one style
    // alone. The pen starts at column 10 on baseline 60.
    auto draw = [&](Style face) {
        Clear();
        TextFace(face);
        MoveTo(10, 60);
        DrawText("IIII", 0, 4);
    };
    draw(0);
    long plain = Ink(Rect{0, 0, 160, 480});
    // Rows 35 to 44 lie high in the letters and rows 50 to 59 just above the baseline. Upright
    // stems give about the same mean column in both, while slanted ones put the upper mean further
    // right.
    double plainSlant = MeanInkColumn(35, 45) - MeanInkColumn(50, 60);
    draw(1);
    EXPECT_GT(Ink(Rect{0, 0, 160, 480}), plain * 11 / 10) << "emboldened";
    draw(2);
    double slant = MeanInkColumn(35, 45) - MeanInkColumn(50, 60);
    EXPECT_GT(slant, plainSlant + 2) << "the tops lean right";
    // Underline: a line under the baseline across the whole run, where plain text has none.
    draw(0);
    Point end;
    GetPen(&end);
    long under = Ink(Rect{61, 10, 66, end.h});
    draw(4);
    long underlined = Ink(Rect{61, 10, 66, end.h});
    EXPECT_EQ(under, 0);
    // At least nine tenths of the run's width, enough for a line one pixel thick: a run of 100
    // pixels needs 90 inked ones.
    EXPECT_GE(underlined, (end.h - 10) * 9 / 10);
    // Outline: hollow letters, far less ink than solid ones of the same shape.
    TextFont(kFontIDHelvetica);
    TextSize(60);
    draw(0);
    long solid = Ink(Rect{0, 0, 160, 480});
    draw(8);
    EXPECT_LT(Ink(Rect{0, 0, 160, 480}), solid * 9 / 10);
    // Condensed glyphs stand one pixel closer each.
    QDStartRecording(world_);
    draw(0);
    // The points are copied because the next drawing adds to the recorded list.
    std::vector<Point> wide = LastText()->points;
    draw(32);
    std::vector<Point> narrow = LastText()->points;
    ASSERT_EQ(wide.size(), 4u);
    ASSERT_EQ(narrow.size(), 4u);
    // The missing pixel is taken after each glyph, so the shift adds up: the four glyphs stand 0,
    // 1, 2 and 3 pixels further left.
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(narrow[i].h, wide[i].h - short(i));
    TextFace(0);
}

TEST_F(TextTest, TextModes)
{
    TextSize(24);
    RGBColor red = {0xFFFF, 0, 0}, white = {0xFFFF, 0xFFFF, 0xFFFF}, black = {0, 0, 0};
    // srcCopy paints the run's box in the background colour behind the glyphs.
    RGBBackColor(&red);
    TextMode(srcCopy);
    MoveTo(10, 40);
    DrawText("i", 0, 1);
    FontInfo info;
    GetFontInfo(&info);
    // Looks just inside the top and the bottom of the box, at the run's first column, where the
    // letter i leaves the background showing.
    EXPECT_EQ(Pixel(10, 40 - info.ascent + 1), 0xFF0000u);
    EXPECT_EQ(Pixel(10, 40 + info.descent - 1), 0xFF0000u);
    // White has to be back before Clear, which paints in the background colour.
    RGBBackColor(&white);
    // srcXor drawn twice gives the pixels back.
    Clear();
    TextMode(srcXor);
    MoveTo(10, 40);
    DrawText("Xor", 0, 3);
    long once = Ink(Rect{0, 0, 80, 200});
    MoveTo(10, 40);
    DrawText("Xor", 0, 3);
    // The first drawing must have left ink; otherwise a mode that draws nothing would pass the
    // next check.
    EXPECT_GT(once, 50);
    EXPECT_EQ(Ink(Rect{0, 0, 80, 200}), 0);
    // srcBic draws in the background colour: white letters on black.
    Rect box = {10, 100, 60, 200};
    RGBForeColor(&black);
    PaintRect(&box);
    TextMode(srcBic);
    MoveTo(110, 40);
    DrawText("B", 0, 1);
    long whites = 0;
    // Covers the same rows and columns as the black box. Only pure white counts, so the partly
    // covered edges of the letter are left out.
    for (int v = 10; v < 60; v++)
        for (int h = 100; h < 200; h++)
            if (Pixel(h, v) == 0xFFFFFF) whites++;
    EXPECT_GT(whites, 20);
    TextMode(srcOr);
}

TEST_F(TextTest, HiddenPenAndClip)
{
    TextSize(24);
    HidePen();
    MoveTo(10, 40);
    DrawText("Hidden", 0, 6);
    // Hiding is counted by QuickDraw, so it has to be matched by one ShowPen before later text can
    // appear.
    ShowPen();
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 10 + TextWidth("Hidden", 0, 6)) << "the pen moves past hidden text";
    EXPECT_EQ(Ink(Rect{0, 0, 160, 480}), 0);
    // Ends at column 40, in the middle of the word drawn from column 10, so one run has ink on
    // both sides of the edge.
    Rect clip = {0, 0, 160, 40};
    ClipRect(&clip);
    MoveTo(10, 40);
    DrawText("Clipped", 0, 7);
    EXPECT_GT(Ink(Rect{0, 0, 160, 40}), 0);
    EXPECT_EQ(Ink(Rect{0, 40, 160, 480}), 0);
    Rect all = {0, 0, 160, 480};
    ClipRect(&all);
}

// Under a clip of many rectangles each run is clipped only to the rectangles near it: what it
// draws must still be exactly what it draws unclipped, cut to the region, for every style that
// spreads ink beyond the advances and for turned text.
TEST_F(TextTest, TextUnderARegionOfManyRectanglesIsCutExactly)
{
    // Made once outside the scene, so both drawings use the same layout.
    Layout turned(u"Turned ink", kFontIDGeneva, 22);
    turned.Rotate(30);
    auto scene = [&] {
        struct Run {
            short h, v, size;
            Style face;
            short mode;
            const char* text;
        } runs[] = {
            {8, 30, 24, 0, srcOr, "Plain text"},
            {8, 70, 30, Style(1 | 2), srcOr, "Bold italic"},
            {200, 40, 26, Style(16 | 4), srcOr, "Shadow_"},
            {200, 100, 20, 0, srcCopy, "Copied box"},
            {8, 140, 48, Style(2), srcOr, "fjord"},
        };
        for (const Run& r : runs) {
            TextSize(r.size);
            TextFace(r.face);
            TextMode(r.mode);
            MoveTo(r.h, r.v);
            DrawText(r.text, 0, short(std::strlen(r.text)));
        }
        // Face and mode go back to plain so that they do not leak into the turned text or into the
        // second scene.
        TextFace(0);
        TextMode(srcOr);
        MoveTo(330, 150);
        turned.Draw();
    };
    Clear();
    scene();
    // The picture without a clip is the standard for the comparison: inside the region the clipped
    // one must match it pixel by pixel.
    TestImage unclipped = ImageOfPixMap(GetGWorldPixMap(world_));

    // An oval ring crossed by stripes two pixels high: hundreds of rectangles.
    RgnHandle ring = NewRgn(), stripes = NewRgn(), band = NewRgn();
    // The frames drawn until CloseRgn become the outline of the region instead of ink. The inner
    // oval lies within the outer one and cuts a hole, which leaves a ring.
    OpenRgn();
    Rect outer = {4, 4, 158, 476}, inner = {40, 80, 120, 400};
    FrameOval(&outer);
    FrameOval(&inner);
    CloseRgn(ring);
    // Two rows in every four, forty bands over the height of the world.
    for (short v = 0; v < 160; v += 4) {
        SetRectRgn(band, 0, v, 480, short(v + 2));
        UnionRgn(stripes, band, stripes);
    }
    // Where a stripe crosses the ring the region is empty; where it passes outside the ring or
    // through its hole the region is filled. Almost every letter thus meets several edges.
    XorRgn(ring, stripes, ring);
    // Has to come before SetClip, since erasing under the region would leave old ink outside it.
    Clear();
    SetClip(ring);
    scene();
    Rect all = {0, 0, 160, 480};
    ClipRect(&all);
    TestImage clipped = ImageOfPixMap(GetGWorldPixMap(world_));
    QDWritePortPNG(world_, LookFile("text_under_a_region.png").c_str());

    long inside = 0, wrong = 0;
    for (short v = 0; v < 160; v++)
        for (short h = 0; h < 480; h++) {
            Point p = {v, h};
            bool in = PtInRgn(p, ring);
            // Outside the region the page must still be white, so spilled ink counts as wrong just
            // as missing ink does.
            uint32_t want = in ? unclipped.at(h, v) : 0xFFFFFFu;
            if (in && want != 0xFFFFFFu) inside++;
            if ((clipped.at(h, v) & 0xFFFFFF) != (want & 0xFFFFFF)) wrong++;
        }
    // Makes sure enough ink lies within the region for the comparison to mean something; two blank
    // pictures would agree as well.
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(wrong, 0);
    DisposeRgn(ring);
    DisposeRgn(stripes);
    DisposeRgn(band);
}

// Text goes through a cairo context kept on the port from one run to the next. After every change
// that could leave it stale (clip, origin, pixel map, another port, a region of many rectangles,
// modes, styles and colours that draw differently) what it draws must be what a context made
// afresh for the run draws.
TEST_F(TextTest, AKeptContextDrawsAsAFreshOne)
{
    GWorldPtr other = nullptr;
    Rect otherBounds = {0, 0, 60, 200};
    ASSERT_EQ(NewGWorld(&other, 32, &otherBounds, nullptr, nullptr, 0), noErr);
    RgnHandle stripes = NewRgn(), band = NewRgn();
    for (short v = 0; v < 160; v += 6) {
        SetRectRgn(band, 0, v, 480, short(v + 3));
        UnionRgn(stripes, band, stripes);
    }
    const RGBColor red = {0xFFFF, 0, 0}, black = {0, 0, 0};
    // Reaches far beyond the pixels on all sides, so it cuts nothing even after the origin has
    // been moved.
    const Rect all = {-2000, -2000, 2000, 2000};
    // Plays the same sequence with the kept context or with one dropped before each run, and takes
    // a picture after each group of changes. Both rounds must start alike, so the scene first
    // resets size, origin, clip, colours and text settings.
    auto scene = [&](bool fresh) {
        std::vector<TestImage> shots;
        SetGWorld(world_, nullptr);
        Rect size = {0, 0, 160, 480};
        // The scene ends with a world 520 columns wide, so the second round has to bring it back
        // to 480 before drawing.
        UpdateGWorld(&world_, 32, &size, nullptr, nullptr, 0);
        SetOrigin(0, 0);
        ClipRect(&all);
        RGBForeColor(&black);
        TextSize(24);
        TextFace(0);
        TextMode(srcOr);
        Clear();
        SetGWorld(other, nullptr);
        EraseRect(&otherBounds);
        SetGWorld(world_, nullptr);
        auto draw = [&](short h, short v, const char* text) {
            // Dropping the context of the current port forces a new one for the run that follows.
            // Everything else is the same in both rounds.
            if (fresh) QDDropKeptCairo(GetQDGlobalsThePort());
            MoveTo(h, v);
            DrawText(text, 0, short(std::strlen(text)));
        };
        auto shot = [&] { shots.push_back(ImageOfPixMap(GetGWorldPixMap(world_))); };
        draw(8, 30, "Plain");
        shot();
        Rect clip = {10, 100, 26, 180};  // cuts the next run through its letters
        ClipRect(&clip);
        draw(100, 30, "Clipped");
        shot();
        // The local point (100, 30) now falls on pixel column 140, row 90, and the clip of rows 10
        // to 25, columns 100 to 179, covers pixel rows 70 to 85 and columns 140 to 219. A context
        // that kept the old clip would cut in the wrong place.
        SetOrigin(-40, -60);  // the same local clip now lies elsewhere on the pixels
        draw(100, 30, "Moved");
        SetOrigin(0, 0);
        ClipRect(&all);
        shot();
        RGBForeColor(&red);
        draw(260, 30, "Red");
        RGBForeColor(&black);
        TextMode(srcXor);
        draw(8, 70, "Xor");
        TextMode(srcOr);
        draw(8, 70, "Over");  // over the inverted ink: the kept context's operator is back
        TextMode(srcCopy);
        draw(120, 70, "Box");
        TextMode(srcOr);
        shot();
        TextFace(Style(1 | 4));
        draw(200, 70, "Bold_");
        TextFace(Style(8));
        draw(320, 70, "Out");
        TextFace(0);
        draw(400, 70, "Back");
        shot();
        // Goes from a plain rectangle to a region of many rectangles and back for the next run,
        // since the two may be clipped in different ways.
        SetClip(stripes);
        draw(8, 110, "Striped");
        ClipRect(&all);
        draw(160, 110, "Whole");
        shot();
        // Draws in another port between two runs of this one. A context mixed up between ports
        // would put a word into the wrong picture, which is why both worlds are photographed.
        SetGWorld(other, nullptr);
        draw(4, 40, "Elsewhere");
        SetGWorld(world_, nullptr);
        draw(300, 110, "Home");
        shot();
        shots.push_back(ImageOfPixMap(GetGWorldPixMap(other)));
        Rect wider = {0, 0, 160, 520};  // new pixels, the old picture kept
        UpdateGWorld(&world_, 32, &wider, nullptr, nullptr, clipPix);
        // UpdateGWorld is given the address of world_ and may replace the pointer, so the world is
        // made current again.
        SetGWorld(world_, nullptr);
        draw(380, 150, "Wider");
        shot();
        return shots;
    };
    const std::vector<TestImage> kept = scene(false);
    QDWritePortPNG(world_, LookFile("text_kept_context.png").c_str());
    const std::vector<TestImage> fresh = scene(true);
    ASSERT_EQ(kept.size(), fresh.size());
    for (size_t k = 0; k < kept.size(); k++) {
        // No tolerance: both rounds use the same fonts and the same libraries, so a single
        // differing pixel points to state left over in the kept context.
        ImageDifference d = CompareImages(kept[k], fresh[k], 0);
        EXPECT_FALSE(d.sizesDiffer) << "shot " << k;
        EXPECT_EQ(d.pixelsOver, 0) << "shot " << k;
    }
    // The drawing went where the changes sent it.
    EXPECT_GT(Ink(Rect{10, 100, 26, 180}), 0);
    EXPECT_EQ(Ink(Rect{26, 100, 40, 180}), 0) << "cut by the clip";
    EXPECT_GT(Ink(Rect{70, 140, 86, 220}), 0) << "the clip moved with the origin";
    // Spans the old right edge at column 480, where the world was widened before the last word.
    EXPECT_GT(Ink(Rect{120, 370, 160, 520}), 0);
    DisposeGWorld(other);
    DisposeRgn(stripes);
    DisposeRgn(band);
}

// Small text is hinted: the stems and bars of the sans face at 9 to 12 pixels land on whole
// pixels and much of the ink is fully black (unhinted, almost none is), while every glyph keeps
// its unhinted advance.
TEST_F(TextTest, SmallTextIsCrispAndKeepsItsAdvances)
{
    const char* text = "Hamburgefonstiv HIlmn 0123 Allegro";
    const short length = short(std::strlen(text));
    FreeTypeFile ft(ToolboxFontFile(kFontIDGeneva, 0));
    ASSERT_TRUE(ft.ok());
    // The share of inked pixels that are fully black. Stems that fall between two columns come out
    // as two grey ones and lower it. An area without ink gives 0, so text that failed to draw does
    // not pass.
    auto blackShare = [&](const Rect& r) {
        long ink = 0, black = 0;
        for (short v = r.top; v < r.bottom; v++)
            for (short h = r.left; h < r.right; h++) {
                uint32_t p = Pixel(h, v);
                if (p != 0xFFFFFF) ink++;
                if (p == 0) black++;
            }
        return ink != 0 ? double(black) / double(ink) : 0.0;
    };
    QDStartRecording(world_);
    Clear();
    TextFont(kFontIDGeneva);
    for (short size = 9; size <= 12; size++) {
        SCOPED_TRACE(size);
        // The baselines are 20, 44, 68 and 92. The band measured for each size runs from its
        // height above the baseline to half of it below, so no two bands overlap: 11 to 23 for
        // size 9, 34 to 48 for size 10.
        short baseline = short(20 + (size - 9) * 24);
        TextSize(size);
        MoveTo(5, baseline);
        DrawText(text, 0, length);
        EXPECT_GT(blackShare(Rect{short(baseline - size), 0, short(baseline + size / 2), 480}), 0.25);
        long width = 0;
        // The text is plain ASCII, so a byte is also its Unicode character. The advances come from
        // the unhinted outline, which is what keeps the layout independent of the hinting.
        for (short i = 0; i < length; i++) width += ft.roundedAdvance(uint8_t(text[i]), size);
        EXPECT_EQ(TextWidth(text, 0, length), width);
        const QDOpRecord* op = LastText();
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->to.h, 5 + width);
    }
    QDWritePortPNG(world_, LookFile("small_text.png").c_str());
}

// Unicode runs have fractional widths, and the pen moves by the whole pixels of the width: the
// underline stops there, in whole pixels, and does not spill into the pixel after the pen.
TEST_F(TextTest, TheUnicodeUnderlineEndsAtThePen)
{
    Layout layout(u"Underlined words", kFontIDGeneva, 17, Style(4));
    double width = layout.Width();
    // Without a clear fraction, rounding down and rounding up would be hard to tell apart and the
    // test could pass for the wrong reason.
    ASSERT_GT(width - std::floor(width), 0.2) << "a width with a fraction shows the fault";
    // A width of 133.6, for instance, puts the pen at 153: the underline must fill column 152 and
    // leave column 153 white.
    short end = short(20 + std::floor(width));
    Clear();
    MoveTo(20, 60);
    layout.Draw();
    long lastColumn = 0, after = 0;
    // These rows lie below the baseline at 60, and the last letter has no tail there, so what is
    // found at the end is the underline.
    for (short v = 61; v < 70; v++) {
        if (Pixel(end - 1, v) == 0) lastColumn++;
        if (Pixel(end, v) != 0xFFFFFF) after++;
    }
    EXPECT_GT(lastColumn, 0) << "the underline reaches the pen";
    EXPECT_EQ(after, 0) << "and stops there";
}

TEST_F(TextTest, SymbolFontsMapCodesAtF000)
{
    ScratchFolder folder;
    // Two glyphs, each given as its code, its advance and the corners of a filled box. The first
    // is 600 units wide, which at size 20 comes to 12 pixels, and the second 250 units, which
    // comes to 5.
    std::string path = folder.write("ZvSymbolTest.ttf",
                                    TinyTrueTypeFont("Zv Symbol Test", true,
                                                     {{0xF061, 600, 50, 0, 550, 700}, {0xF062, 250, 20, 0, 230, 300}}));
    FSSpec spec = SpecOf(folder.path(), "ZvSymbolTest.ttf");
    ASSERT_EQ(FMActivateFonts(&spec, nullptr, nullptr, kFMLocalActivationContext), noErr);
    short symbol = Number("Zv Symbol Test");
    ASSERT_NE(symbol, 0);
    EXPECT_TRUE(RealFont(symbol, 10));
    TextFont(symbol);
    TextSize(20);
    // Bytes reach the glyphs of U+F000 + the byte.
    EXPECT_EQ(TextWidth("ab", 0, 2), 12 + 5);
    QDStartRecording(world_);
    MoveTo(10, 50);
    DrawText("abc", 0, 3);
    const QDOpRecord* op = LastText();
    ASSERT_NE(op, nullptr);
    // The indices follow the order in which the glyphs were given, with 0 for the missing one.
    EXPECT_EQ(op->glyphs, (std::vector<uint32_t>{1, 2, 0})) << "c has no glyph: the missing-glyph box";
    // The first glyph is a filled rectangle: 10 pixels wide, 14 high above the baseline.
    EXPECT_EQ(Pixel(13, 45), 0x000000u);
    EXPECT_EQ(Pixel(13, 30), 0xFFFFFFu);
    // The Unicode layout finds them by their own codes and by the code below U+0100.
    Layout byCode(u"\uF061\uF062", symbol, 20, 0, false);
    EXPECT_NEAR(byCode.Width(), 17.0, 1e-3);
    Layout byByte(u"ab", symbol, 20, 0, false);
    EXPECT_NEAR(byByte.Width(), 17.0, 1e-3);
    // Activation errors.
    FSSpec missing = SpecOf(folder.path(), "missing.ttf");
    // A missing file has to fail; the exact code is left open here, unlike for the file below that
    // exists but is no font.
    EXPECT_NE(FMActivateFonts(&missing, nullptr, nullptr, 0), noErr);
    folder.write("bad.ttf", "not a font");
    FSSpec bad = SpecOf(folder.path(), "bad.ttf");
    EXPECT_EQ(FMActivateFonts(&bad, nullptr, nullptr, 0), kFMFontContainerAccessErr);
    EXPECT_EQ(FMActivateFonts(nullptr, nullptr, nullptr, 0), paramErr);
}

TEST_F(TextTest, JapaneseFontsReadShiftJis)
{
    TextFont(kFontIDOsaka);
    TextSize(16);
    QDStartRecording(world_);
    MoveTo(10, 50);
    // Seven bytes make five characters, since the first two take a pair each. Byte 0x5C is the yen
    // sign in this encoding, not a backslash. The literal is split after it because A would be
    // read as another hexadecimal digit.
    DrawText("\x82\xA0\x93\xFA\x5C" "A\xB1", 0, 7);  // hiragana a, the kanji for sun, yen, A, half-width kana a
    FreeTypeFile ft(ToolboxFontFile(kFontIDOsaka, 0));
    const QDOpRecord* op = LastText();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->glyphs, (std::vector<uint32_t>{ft.glyph(0x3042), ft.glyph(0x65E5), ft.glyph(0xA5), ft.glyph('A'),
                                                 ft.glyph(0xFF71)}));
    // A pair of bytes is one character and takes one advance, not two.
    EXPECT_EQ(TextWidth("\x82\xA0", 0, 2), ft.roundedAdvance(0x3042, 16));

    // The converter given back with the rest of the text state is opened again on next use.
    const uint8_t pair[] = {0x93, 0xFA};
    std::vector<uint32_t> decoded;
    // The second round decodes after the state was released at the end of the first, so it fails
    // if the release leaves a closed converter in use.
    for (int round = 0; round < 2; round++) {
        ZDecodeBytes(kFontIDOsaka, pair, sizeof pair, &decoded);
        EXPECT_EQ(decoded, std::vector<uint32_t>{0x65E5}) << round;
        ZReleaseTextRunState();
    }
}

// ---- The Unicode layout ----

TEST_F(TextTest, UnicodeWidthsInSeveralScriptsAreFreeTypeAdvances)
{
    struct Case {
        const char* what;
        std::u16string text;
        short family;
        // Kept in reading order. Joined Arabic is given by its presentation forms: two letters beh
        // become U+FE91 and U+FE90, and lam with alef becomes the single U+FEFB, so this list can
        // be shorter than the text.
        std::vector<unsigned long> characters;  // as drawn (Arabic in its joined forms)
        short fileFamily;                       // whose face has them
    } cases[] = {
        {"Latin with accents", u"Cr\u00E8me br\u00FBl\u00E9e", kFontIDGeneva,
         {'C', 'r', 0xE8, 'm', 'e', ' ', 'b', 'r', 0xFB, 'l', 0xE9, 'e'}, kFontIDGeneva},
        {"Greek", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", kFontIDTimes,
         {0x39A, 0x3B1, 0x3BB, 0x3B7, 0x3BC, 0x3AD, 0x3C1, 0x3B1}, kFontIDTimes},
        {"Cyrillic", u"\u041F\u0440\u0438\u0432\u0435\u0442", kFontIDHelvetica,
         {0x41F, 0x440, 0x438, 0x432, 0x435, 0x442}, kFontIDHelvetica},
        {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD", kFontIDGeneva, {0x5E9, 0x5DC, 0x5D5, 0x5DD}, kFontIDGeneva},
        {"Arabic, joined", u"\u0628\u0628", kFontIDGeneva, {0xFE91, 0xFE90}, kFontIDGeneva},
        {"Arabic, lam-alef", u"\u0644\u0627", kFontIDGeneva, {0xFEFB}, kFontIDGeneva},
        {"Japanese, from the fallback family", u"\u65E5\u672C\u8A9E", kFontIDGeneva, {0x65E5, 0x672C, 0x8A9E},
         kFontIDOsaka},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout layout(c.text, c.family, 18);
        FreeTypeFile ft(ToolboxFontFile(c.fileFamily, 0));
        ASSERT_TRUE(ft.ok());
        // One step of FreeType's 26.6 format is 1/64 of a pixel. The tolerance is for the sum, not
        // per glyph, so rounding advances to whole pixels would show.
        EXPECT_NEAR(layout.Width(), ft.width(c.characters, 18), 1.0 / 64);
        QDStartRecording(world_);
        MoveTo(10, 50);
        layout.Draw();
        const QDOpRecord* op = LastText();
        ASSERT_NE(op, nullptr);
        std::vector<uint32_t> glyphs;
        for (unsigned long ch : c.characters) glyphs.push_back(ft.glyph(ch));
        // Glyphs are recorded from left to right, so the expected list is turned round for Hebrew
        // and Arabic. Looking at the first character is enough because no case mixes directions.
        bool rtl = c.text[0] >= 0x0590 && c.text[0] < 0x0700;
        if (rtl) std::reverse(glyphs.begin(), glyphs.end());
        EXPECT_EQ(op->glyphs, glyphs);
        // A character absent from the face gives glyph 0 in the expected list too, so the
        // comparison above could match on missing glyphs.
        for (uint32_t g : op->glyphs) EXPECT_NE(g, 0u);
        Point pen;
        GetPen(&pen);
        EXPECT_EQ(pen.h, 10) << "the layout does not move the pen";
        QDStopRecording(world_);
    }
}

TEST_F(TextTest, RightToLeftRunsAreReordered)
{
    FreeTypeFile ft(ToolboxFontFile(kFontIDGeneva, 0));
    struct Case {
        std::u16string text;
        // Numbers inside Hebrew keep their own left-to-right order, so "12" is not turned round.
        // Brackets swap their shapes with the direction: the closing one of the text comes out
        // leftmost and is drawn as an opening one.
        std::vector<unsigned long> drawn;  // left to right
    } cases[] = {
        {u"\u05D0\u05D1\u05D2", {0x5D2, 0x5D1, 0x5D0}},
        {u"ab \u05D0\u05D1", {'a', 'b', ' ', 0x5D1, 0x5D0}},
        {u"\u05D0 12 \u05D1", {0x5D1, ' ', '1', '2', ' ', 0x5D0}},
        {u"\u05D0(\u05D1)", {'(', 0x5D1, ')', 0x5D0}},  // mirrored brackets
        {u"abc", {'a', 'b', 'c'}},
    };
    QDStartRecording(world_);
    for (const Case& c : cases) {
        Layout layout(c.text, kFontIDGeneva, 12);
        // The pen is left where it was, since only the order of the recorded glyphs is compared.
        layout.Draw();
        std::vector<uint32_t> glyphs;
        for (unsigned long ch : c.drawn) glyphs.push_back(ft.glyph(ch));
        EXPECT_EQ(LastText()->glyphs, glyphs);
    }
}

TEST_F(TextTest, MissingCharactersComeFromAnotherFamilyOnlyWithMatching)
{
    QDStartRecording(world_);
    Layout without(u"A\u3042", kFontIDGeneva, 20, 0, false);
    without.Draw();
    FreeTypeFile sans(ToolboxFontFile(kFontIDGeneva, 0)), gothic(ToolboxFontFile(kFontIDOsaka, 0));
    // With matching off the kana stays with the chosen font and shows its missing glyph, index 0.
    EXPECT_EQ(LastText()->glyphs, (std::vector<uint32_t>{sans.glyph('A'), 0}));
    Layout with(u"A\u3042", kFontIDGeneva, 20, 0, true);
    with.Draw();
    EXPECT_EQ(LastText()->glyphs, (std::vector<uint32_t>{sans.glyph('A'), gothic.glyph(0x3042)}));
    // Each character keeps the advance of the face that draws it, so the width is a sum over two
    // fonts.
    EXPECT_NEAR(with.Width(), sans.advance('A', 20) + gothic.advance(0x3042, 20), 1.0 / 64);
}

TEST_F(TextTest, RotatedLinesTurnAboutTheirOrigin)
{
    Layout layout(u"Turn", kFontIDGeneva, 20);
    FreeTypeFile ft(ToolboxFontFile(kFontIDGeneva, 0));
    double w = ft.width({'T', 'u', 'r', 'n'}, 20);
    double ascent = ft.face()->ascender * 20 / ft.unitsPerEm(), descent = -ft.face()->descender * 20 / ft.unitsPerEm();
    struct Case {
        double degrees;
    } cases[] = {{0}, {90}, {30}, {180}, {-45}};
    QDStartRecording(world_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        layout.Rotate(c.degrees);
        // The y axis points down while positive angles turn anticlockwise, so the sine is
        // subtracted from y below. At 90 degrees the upper left corner moves to (100 - ascent, 80)
        // and the upper right one to (100 - ascent, 80 - w).
        double r = c.degrees * 3.14159265358979 / 180, cs = std::cos(r), sn = std::sin(r);
        ATSTrapezoid t = layout.Bounds(100 << 16, 80 << 16);
        auto near = [](const FixedPoint& p, double x, double y) {
            EXPECT_NEAR(p.x / 65536.0, x, 0.01);
            EXPECT_NEAR(p.y / 65536.0, y, 0.01);
        };
        near(t.upperLeft, 100 - ascent * sn, 80 - ascent * cs);
        near(t.upperRight, 100 + w * cs - ascent * sn, 80 - w * sn - ascent * cs);
        near(t.lowerRight, 100 + w * cs + descent * sn, 80 - w * sn + descent * cs);
        near(t.lowerLeft, 100 + descent * sn, 80 + descent * cs);
        // The glyphs stand along the turned baseline from the pen.
        MoveTo(240, 80);
        layout.Draw();
        const QDOpRecord* op = LastText();
        ASSERT_EQ(op->points.size(), 4u);
        double x = 0;
        const unsigned long chars[] = {'T', 'u', 'r', 'n'};
        for (size_t i = 0; i < 4; i++) {
            // Recorded points are whole pixels, so they may lie half a pixel from the exact place;
            // the tolerance is just above that.
            EXPECT_NEAR(op->points[i].h, 240 + x * cs, 0.51);
            EXPECT_NEAR(op->points[i].v, 80 - x * sn, 0.51);
            // The position adds unrounded advances along the line and is turned only when
            // compared, so rounding does not build up from glyph to glyph.
            x += ft.advance(chars[i], 20);
        }
        EXPECT_NEAR(op->to.h, 240 + w * cs, 0.51);
        EXPECT_NEAR(op->to.v, 80 - w * sn, 0.51);
    }
    // At 90 degrees the ink goes up from the pen, in a column just left of it.
    Clear();
    layout.Rotate(90);
    MoveTo(200, 120);
    layout.Draw();
    // The line runs up from row 120 over its width, and the ascent points left from column 200.
    EXPECT_GT(Ink(Rect{short(120 - std::lround(w)), short(200 - std::lround(ascent)), 120, 200}), 40);
    EXPECT_EQ(Ink(Rect{121, 0, 160, 480}), 0);
    // Leaves ten columns of slack beyond the ascent before it demands a blank page.
    EXPECT_EQ(Ink(Rect{0, 0, 160, short(190 - std::lround(ascent))}), 0);
}

TEST_F(TextTest, FontMatrixStretchesTheGlyphs)
{
    Layout layout(u"Stretch", kFontIDGeneva, 16);
    double plain = layout.Width();
    // The first number scales across and the fourth upwards, so the glyphs become twice as wide
    // and keep their height.
    float matrix[6] = {2, 0, 0, 1, 0, 0};
    ATSUAttributeTag tag = kATSUFontMatrixTag;
    ByteCount size = sizeof matrix;
    ATSUAttributeValuePtr value = matrix;
    // The style is changed after the layout has been measured with it, so the second width also
    // shows that the layout notices a change in a style it already uses.
    ASSERT_EQ(ATSUSetAttributes(layout.style(), 1, &tag, &size, &value), noErr);
    EXPECT_NEAR(layout.Width(), 2 * plain, 1e-3);
}

TEST_F(TextTest, LayoutErrors)
{
    ATSUStyle style = nullptr;
    ASSERT_EQ(ATSUCreateStyle(&style), noErr);
    Fixed size = 12 << 16;
    ATSUAttributeTag tag = kATSUSizeTag, unknown = 9999;
    // A Fixed takes four bytes, so a size of two is refused before the value can be misread.
    ByteCount wrong = 2, right = sizeof size;
    ATSUAttributeValuePtr value = &size;
    EXPECT_EQ(ATSUSetAttributes(style, 1, &tag, &wrong, &value), kATSUInvalidAttributeSizeErr);
    EXPECT_EQ(ATSUSetAttributes(style, 1, &unknown, &right, &value), kATSUInvalidAttributeTagErr);
    EXPECT_EQ(ATSUSetAttributes(nullptr, 1, &tag, &right, &value), kATSUInvalidStyleErr);
    ATSUTextLayout layout = nullptr;
    ASSERT_EQ(ATSUCreateTextLayout(&layout), noErr);
    const UniChar text[3] = {'a', 'b', 'c'};
    // Starting at 2, a length of 3 would run to 5 in a text of 3 units.
    EXPECT_EQ(ATSUSetTextPointerLocation(layout, text, 2, 3, 3), kATSUInvalidTextRangeErr);
    EXPECT_EQ(ATSUSetTextPointerLocation(layout, text, 0, 3, 3), noErr);
    ATSTrapezoid t;
    // Starts at a value no call here would give, to show that the failing call itself sets the
    // count to 0.
    ItemCount n = 9;
    EXPECT_EQ(ATSUGetGlyphBounds(layout, 0, 0, kATSUFromTextBeginning, kATSUToTextEnd, 0, 1, &t, &n),
              kATSUInvalidStyleErr)
        << "no style yet";
    EXPECT_EQ(n, 0u);
    ATSUSetRunStyle(layout, style, 0, 3);
    // Offset 1 with length 5 passes the end of the three units, while length 2 on the next line
    // ends exactly there.
    EXPECT_EQ(ATSUGetGlyphBounds(layout, 0, 0, 1, 5, 0, 1, &t, &n), kATSUInvalidTextRangeErr);
    EXPECT_EQ(ATSUGetGlyphBounds(layout, 0, 0, 1, 2, 0, 1, &t, &n), noErr);
    EXPECT_EQ(ATSUDrawText(nullptr, 0, 0, 0, 0), kATSUInvalidTextLayoutErr);
    // Lone surrogates draw as the replacement character, never past the text.
    const UniChar lone[2] = {0xD800, 'x'};
    EXPECT_EQ(ATSUSetTextPointerLocation(layout, lone, 0, 2, 2), noErr);
    EXPECT_EQ(ATSUDrawText(layout, kATSUFromTextBeginning, kATSUToTextEnd, 0, 20 << 16), noErr);
    // The counter also includes the calls made before, so the check looks at the difference.
    unsigned long before = ToolboxATSUAttributeCalls();
    ATSUSetAttributes(style, 1, &tag, &right, &value);
    EXPECT_EQ(ToolboxATSUAttributeCalls(), before + 1);
    ATSUDisposeTextLayout(layout);
    ATSUDisposeStyle(style);
}

// ---- The pixels ----

TEST_F(TextTest, ThreeScriptsMatchTheReferenceImage)
{
    Rect all = {0, 0, 160, 480};
    // The paper is not white, so the comparison also covers how glyph edges blend into a coloured
    // background.
    RGBColor paper = {0xFFFF, 0xFFFF, 0xF000};
    RGBForeColor(&paper);
    PaintRect(&all);
    // PaintRect used the foreground colour for the paper, so black has to be set again or the text
    // would be drawn in the colour of the page.
    ForeColor(blackColor);
    TextFont(kFontIDTimes);
    TextSize(20);
    MoveTo(10, 30);
    DrawText("Caf\x8E \x88 la cr\x8Fme", 0, 16);
    {
        Layout greek(u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u2014 \u041F\u0440\u0438\u0432\u0435\u0442",
                     kFontIDHelvetica, 22, 1);
        MoveTo(10, 70);
        greek.Draw();
    }
    {
        // The family chosen is the sans one, so these characters depend on font matching to find
        // the Japanese face.
        Layout japanese(u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8", kFontIDGeneva, 24);
        RGBColor blue = {0, 0, 0xC000};
        ATSUAttributeTag tag = kATSUColorTag;
        ByteCount size = sizeof blue;
        ATSUAttributeValuePtr value = &blue;
        // The colour is an attribute of the style, so it applies to this layout while the port's
        // own foreground stays black for the next one.
        ATSUSetAttributes(japanese.style(), 1, &tag, &size, &value);
        MoveTo(10, 115);
        japanese.Draw();
    }
    {
        Layout turned(u"\u05E9\u05DC\u05D5\u05DD abc", kFontIDGeneva, 16, 4);
        turned.Rotate(30);
        MoveTo(330, 140);
        turned.Draw();
    }
    ScratchFolder folder;
    std::string written = folder.file("text.png");
    // The drawing is written out and read back so that both pictures pass through the same PNG
    // reader before they are compared.
    ASSERT_EQ(QDWritePortPNG(world_, written.c_str()), noErr);
    // Regenerate the reference with ZV_WRITE_REFERENCE_IMAGES=1 after a deliberate change.
    std::string referencePath = TestDataFolder() + "text/three_scripts.png";
    // The variable counts by being set, whatever its value. The reference is then replaced before
    // it is read, so that run compares the drawing with itself.
    if (std::getenv("ZV_WRITE_REFERENCE_IMAGES") != nullptr) QDWritePortPNG(world_, referencePath.c_str());
    TestImage drawn, reference;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(written, &drawn, &error)) << error;
    ASSERT_TRUE(ReadPNGFile(referencePath, &reference, &error)) << error;
    // Antialiased glyph edges may move a little between FreeType and cairo versions.
    ImageDifference d = CompareImages(drawn, reference, 64);
    EXPECT_FALSE(d.sizesDiffer);
    EXPECT_LE(d.pixelsOver, 60) << "largest channel difference " << d.largest;
}
}  // namespace

namespace {
// The drawing state and the font caches belong to the main thread; debug builds stop at once
// when another thread reaches them (release builds run the calls, which here cannot race: the
// main thread waits for the other one).
TEST(DrawingThreads, DrawingAndMeasuringAwayFromTheMainThreadStopInDebugBuilds)
{
    // In this style the test binary is started again for the death check instead of going on from
    // a plain fork, which suits statements that start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each reaches
        // state of the main thread by a different way in, so a check missing from one of them is
        // not hidden by the others.
        void (*call)();
    } cases[] = {
        {"the current port", [] {
             GrafPtr port = nullptr;
             GetPort(&port);
         }},
        {"the hilite mode", [] { (void)LMGetHiliteMode(); }},
        {"measuring text", [] { (void)TextWidth("notes", 0, 5); }},
        {"the font tables", [] {
             Str255 name;
             GetFontName(kFontIDGeneva, name);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In debug builds the child process has to die with "main thread" in its error output;
        // dying with another message fails the test.
        EXPECT_DEBUG_DEATH(std::thread(c.call).join(), "main thread");
    }
}
}  // namespace
