// Plain text and music glyphs are drawn from coverage masks kept per glyph instead of through
// cairo. Whatever comes between the glyphs (other drawing, reads, clips, origins, colours, modes,
// styles) the pixels must be the ones cairo draws, to the byte: scenes of random glyphs over
// random drawing are drawn both ways and compared.
#include "tests/support/test_fonts.h"
#include "toolbox/files.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"
#include "toolbox/graphics/text_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Renders text and music glyphs twice, once with ZSetGlyphMasks(true) and once with false, and
// requires equal pixel bytes from both. A run sets the switch first, draws into a fresh GWorld,
// copies the pixels out through Bytes, then makes the saved port current again before disposing of
// the world. Random scenes take their choices from a seeded generator, so the two runs perform the
// same operations and can be compared read by read. The switch and the current port are shared by
// the whole process, and the fixture puts both back after a test.
std::string LookFile(const char* name)
{
    // The folder hangs off the running program's own path, so the picture lands in the same place
    // whatever the working directory is. Creating a folder that already exists is no error.
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "test-images";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// Looks a family up through a Pascal string: a length byte, then the characters without a
// terminator. The length has one byte, so a name may have at most 255 characters. The result
// starts at -1, and callers that need the face check for a number above 0.
short FamilyNamed(const char* name)
{
    Str255 pascal;
    pascal[0] = uint8_t(std::strlen(name));
    std::memcpy(pascal + 1, name, pascal[0]);
    short family = -1;
    GetFNum(pascal, &family);
    return family;
}

// Every byte of the map's pixels, row after row.
std::vector<uint8_t> Bytes(GWorldPtr world)
{
    PixMapHandle pm = GetGWorldPixMap(world);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    // Only the top bit is taken off as a flag; the other fifteen are length. A row of 4,200 pixels
    // at 32 bits is 16,800 bytes, which already needs the fifteenth bit.
    const long rowBytes = GetPixRowBytes(pm) & 0x7FFF;
    Rect b;
    GetPixBounds(pm, &b);
    // Counts only the bytes that hold pixels, since padding at a row's end is not drawn and could
    // differ between two equal pictures. A row of 260 pixels gives 1,040 bytes at depth 32, 520 at
    // 16 and 260 at 8.
    const long used = long(b.right - b.left) * GetPixDepth(pm) / 8;
    std::vector<uint8_t> bytes;
    // Rows are counted from the base address and only differences of the bounds are used, so the
    // result does not depend on where the bounds start.
    for (int y = 0; y < b.bottom - b.top; y++) bytes.insert(bytes.end(), base + y * rowBytes, base + y * rowBytes + used);
    return bytes;
}

class GlyphMasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        PinTestFonts();
#ifdef ZV_FONTS_DIR
        FSRef ref;
        FSCatalogInfo info;
        FSSpec spec;
        std::memset(&spec, 0, sizeof spec);
        // The path gives a reference, the reference gives the folder's volume and node, and those
        // two with the file name make the spec that the activation needs.
        if (FSPathMakeRef(ZV_FONTS_DIR, &ref, nullptr) == noErr &&
            FSGetCatalogInfo(&ref, &info) == noErr) {
            FSMakeFSSpec(info.volume, info.nodeID, "SQuintara.ttf", &spec);
            FMActivateFonts(&spec, nullptr, nullptr, kFMLocalActivationContext);
        }
#endif
        // The lookup has to follow the activation above, because it goes by the family's name.
        music_ = FamilyNamed("SQuintara");
        GetGWorld(&saved_, nullptr);
    }
    void TearDown() override
    {
        // A comparison may end with the run that turned masks off, so the switch is put back for
        // whatever test follows in this process.
        ZSetGlyphMasks(true);
        SetGWorld(saved_, nullptr);
        PinTestFonts();
    }

    // A scene of `steps` random operations from `seed` into a fresh world of the depth; the
    // pixels after each read of them (and at the end).
    std::vector<std::vector<uint8_t>> Scene(short depth, uint32_t seed, int steps, bool masks)
    {
        ZSetGlyphMasks(masks);
        // The same seed yields the same sequence, so a scene with masks and one without get the
        // same operations. That holds only while no choice depends on `masks`: one extra draw from
        // the generator in one run would shift everything after it.
        std::mt19937 random(seed);
        // Gives a number from 0 to n - 1; n must be above 0.
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        Rect bounds = {0, 0, 150, 260};
        GWorldPtr world = nullptr;
        EXPECT_EQ(NewGWorld(&world, depth, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world, nullptr);
        RgnHandle stripes = NewRgn(), band = NewRgn();
        // Bands four rows high with gaps of three, their ends staggered so that the union does not
        // shrink to a simple shape. For v = 7 the band covers rows 7 to 10 from column 20 to 238.
        for (short v = 0; v < 150; v += 7) {
            SetRectRgn(band, short(v % 3 * 20), v, short(260 - v % 5 * 11), short(v + 4));
            UnionRgn(stripes, band, stripes);
        }
        // Repeated entries are weights: half the picks give the music face, and three in ten of
        // the modes below give srcOr.
        const short families[] = {music_, music_, music_, kFontIDGeneva, kFontIDTimes, kFontIDOsaka};
        const short modes[] = {srcOr, srcOr, srcOr, srcBic, grayishTextOr, srcXor, srcCopy, notSrcCopy, addOver, blend};
        std::vector<std::vector<uint8_t>> reads;
        // Two times in three a channel is one of five fixed levels, which include both ends of the
        // range; otherwise the three channels are arbitrary 16-bit values.
        auto colour = [&] {
            const uint16_t levels[] = {0, 0x1234, 0x8000, 0xABCD, 0xFFFF};
            RGBColor c = {levels[pick(5)], levels[pick(5)], levels[pick(5)]};
            if (pick(3) == 0) c = {uint16_t(random()), uint16_t(random()), uint16_t(random())};
            return c;
        };
        // Wide enough that no origin set in a scene (-30 to 29 either way) brings an edge of this
        // clip into the map.
        const Rect all = {-3000, -3000, 3000, 3000};
        ClipRect(&all);
        // Clusters of glyphs about a few centres, so that many land on one another.
        Point centre = {70, 120};
        for (int step = 0; step < steps; step++) {
            // Fourteen of the 24 numbers draw text; the other ten stand for one other operation
            // each. Clip, origin and back colour stay as a step leaves them, so they act on the
            // steps that follow.
            const int what = pick(24);
            if (what < 14) {
                // The centre runs from -20 to 169 down and from -20 to 279 across, past the 150 x
                // 260 map on all sides, so some glyphs are cut by its edges or miss it.
                if (pick(6) == 0) centre = {short(pick(190) - 20), short(pick(300) - 20)};
                const short family = families[pick(6)];
                TextFont(family);
                // Music is drawn at sizes 8 to 47, the text faces at 6 to 35.
                TextSize(short(family == music_ ? 8 + pick(40) : 6 + pick(30)));
                // Style bits: 1 bold, 2 italic, 4 underline, 8 outline, and 3 bold with italic.
                // Plain comes up four times in nine.
                const Style faces[] = {0, 0, 0, 0, 1, 2, 4, 8, 3};
                TextFace(faces[pick(9)]);
                TextMode(modes[pick(10)]);
                // Fixed has 16 fraction bits, so 0x8000 is half a pixel and the extra is 0, 0.5 or
                // 1 pixel. It stays in the port, hence the reset in the other branch.
                if (pick(8) == 0) CharExtra(Fixed(pick(3) * 0x8000));
                else CharExtra(0);
                RGBColor fore = colour();
                RGBForeColor(&fore);
                MoveTo(short(centre.h + pick(40) - 20), short(centre.v + pick(40) - 20));
                if (family == music_) {
                    // Note heads, clefs, flags, accidentals, rests, digits, dynamics and the rest
                    // of the face's codes.
                    unsigned char codes[3];
                    // Four times in five a single glyph; otherwise a run of one to three.
                    const int n = 1 + (pick(5) == 0 ? pick(3) : 0);
                    for (int k = 0; k < n; k++) codes[k] = uint8_t(33 + pick(222));
                    DrawText(codes, 0, short(n));
                } else {
                    const char* texts[] = {"g", "Allegro", "ff", "W", "3", "mf", "&@"};
                    const char* t = texts[pick(7)];
                    DrawText(t, 0, short(std::strlen(t)));
                }
            } else if (what == 14) {
                Rect r = {short(pick(150)), short(pick(260)), 0, 0};
                // Height and width may come out as 0, so empty rectangles are among the cases.
                r.bottom = short(r.top + pick(40)), r.right = short(r.left + pick(60));
                RGBColor c = colour();
                RGBForeColor(&c);
                PaintRect(&r);
            } else if (what == 15) {
                PenSize(short(1 + pick(3)), short(1 + pick(3)));
                PenMode(pick(2) == 0 ? patCopy : patXor);
                RGBColor c = colour();
                RGBForeColor(&c);
                MoveTo(short(pick(260)), short(pick(150)));
                LineTo(short(pick(260)), short(pick(150)));
                // Shapes are painted with the pen's mode too, so a patXor left behind would change
                // later rectangles and ovals.
                PenNormal();
            } else if (what == 16) {
                Rect r = {short(pick(150)), short(pick(260)), 0, 0};
                r.bottom = short(r.top + pick(30)), r.right = short(r.left + pick(50));
                InvertRect(&r);
            } else if (what == 17) {
                Rect r = {short(pick(120) - 10), short(pick(220) - 10), 0, 0};
                // At least 10 pixels each way. The new clip replaces the old one and holds until
                // another clip step.
                r.bottom = short(r.top + 10 + pick(90)), r.right = short(r.left + 10 + pick(140));
                ClipRect(&r);
            } else if (what == 18) {
                if (pick(2) == 0) SetClip(stripes);
                else ClipRect(&all);
            } else if (what == 19) {
                // The origin is set, not added to, so repeated steps do not wander off.
                SetOrigin(short(pick(60) - 30), short(pick(60) - 30));
            } else if (what == 20) {
                // Pixels moved by a copy within the map, through what was drawn last.
                const BitMap* bits = GetPortBitMapForCopyBits(world);
                Rect from = {short(pick(100)), short(pick(200)), 0, 0};
                from.bottom = short(from.top + 40), from.right = short(from.left + 50);
                Rect to = from;
                // The shift is at most 10 either way while the rectangle is 50 x 40, so source and
                // target overlap within the one map.
                OffsetRect(&to, short(pick(21) - 10), short(pick(21) - 10));
                CopyBits(bits, bits, &from, &to, srcCopy, nullptr);
            } else if (what == 21) {
                RGBColor c;
                // The colour read here is not compared; the bytes copied right after it are.
                GetCPixel(short(pick(260)), short(pick(150)), &c);
                reads.push_back(Bytes(world));
            } else if (what == 22) {
                RGBColor back = colour();
                RGBBackColor(&back);
                Rect r = {short(pick(150)), short(pick(260)), 0, 0};
                r.bottom = short(r.top + pick(30)), r.right = short(r.left + pick(50));
                EraseRect(&r);
            } else {
                Rect r = {short(pick(150)), short(pick(260)), 0, 0};
                r.bottom = short(r.top + 4 + pick(40)), r.right = short(r.left + 4 + pick(50));
                RGBColor c = colour();
                RGBForeColor(&c);
                PaintOval(&r);
            }
        }
        reads.push_back(Bytes(world));
        // One scene alone, the first seed at 32 bits drawn with masks, is also saved as a picture
        // to look at.
        if (masks && depth == 32 && seed == 1) QDWritePortPNG(world, LookFile("glyph_masks_scene.png").c_str());
        DisposeRgn(stripes);
        DisposeRgn(band);
        // The world must stop being the current port before it is disposed of.
        SetGWorld(saved_, nullptr);
        DisposeGWorld(world);
        return reads;
    }

    short music_ = -1;
    CGrafPtr saved_ = nullptr;
};

TEST_F(GlyphMasks, DrawTheBytesCairoDraws)
{
#ifdef ZV_FONTS_DIR
    ASSERT_GT(music_, 0) << "the music face of the build";
#endif
    for (short depth : {32, 16, 8}) {
        // Twelve seeds at 32 bits, two each at 16 and 8.
        for (uint32_t seed = 1; seed <= (depth == 32 ? 12u : 2u); seed++) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " seed " + std::to_string(seed));
            const auto fromMasks = Scene(depth, seed, 400, true);
            const auto throughCairo = Scene(depth, seed, 400, false);
            // Both runs take their reads at the same steps, so the counts must agree before the
            // loop may index both lists by k.
            ASSERT_EQ(fromMasks.size(), throughCairo.size());
            for (size_t k = 0; k < fromMasks.size(); k++) {
                ASSERT_EQ(fromMasks[k].size(), throughCairo[k].size());
                // Counts the differing bytes but keeps only the place of the first. At depth 32 a
                // row has 1,040 bytes, so byte 2,088 lies in row 2 and belongs to pixel 2.
                size_t differing = 0, first = fromMasks[k].size();
                for (size_t i = 0; i < fromMasks[k].size(); i++)
                    if (fromMasks[k][i] != throughCairo[k][i]) {
                        if (differing++ == 0) first = i;
                    }
                EXPECT_EQ(differing, 0u) << "read " << k << ", first at byte " << first;
            }
        }
    }
}

// Every code of the music face, upright and slanted, drawn whole, cut by the clip, by the map's
// edge and by a region of many rectangles, and standing inside such a region: each alone, one
// after the other into one map.
TEST_F(GlyphMasks, EveryMusicGlyphWholeOrCut)
{
#ifdef ZV_FONTS_DIR
    ASSERT_GT(music_, 0) << "the music face of the build";
#endif
    RgnHandle comb = NewRgn(), tooth = NewRgn();
    // Teeth three pixels wide at every fifth column, so a glyph wider than a gap is cut into
    // several strips.
    for (short h = 0; h < 600; h += 5) {
        SetRectRgn(tooth, h, 0, short(h + 3), 460);
        UnionRgn(comb, tooth, comb);
    }
    RgnHandle window = NewRgn();
    SetRectRgn(tooth, 0, 0, 600, 460);
    // The hole reaches into the cells of codes 143, 144, 163 and 164; the other cells lie clear of
    // it.
    SetRectRgn(window, 300, 200, 340, 260);
    DiffRgn(tooth, window, window);  // the whole map but for a hole
    enum Placing { kWhole, kCutByClip, kCutByEdge, kCutByRegion, kInsideRegion };
    auto draw = [&](bool masks, Style face, Placing placing) {
        ZSetGlyphMasks(masks);
        Rect bounds = {0, 0, 460, 600};
        GWorldPtr world = nullptr;
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world, nullptr);
        TextFont(music_);
        TextSize(24);
        TextFace(face);
        for (int code = 33; code < 255; code++) {
            // Twenty cells of 30 x 40 to a row, with the baseline 30 below the cell's top. Code 58
            // is the 26th, so it goes to column 5 of row 1: h = 154, v = 70.
            const short h = short((code - 33) % 20 * 30 + 4), v = short((code - 33) / 20 * 40 + 30);
            Rect cell = {short(v - 30), short(h - 4), short(v + 10), short(h + 26)};
            switch (placing) {
                case kWhole: ClipRect(&bounds); break;
                case kCutByClip:
                    // The clip ends two rows above the baseline, cutting off what a glyph has
                    // below that.
                    cell.bottom = short(v - 2);
                    ClipRect(&cell);
                    break;
                // Puts the map's top edge 8 rows above the baseline, so taller glyphs lose their
                // upper part to the edge rather than to a clip.
                case kCutByEdge: SetOrigin(0, short(v - 8)); break;
                case kCutByRegion: SetClip(comb); break;
                case kInsideRegion: SetClip(window); break;
            }
            MoveTo(h, v);
            const unsigned char ch = uint8_t(code);
            DrawText(&ch, 0, 1);
            // Undoes the moved origin before the next code is placed.
            SetOrigin(0, 0);
        }
        std::vector<uint8_t> bytes = Bytes(world);
        SetGWorld(saved_, nullptr);
        DisposeGWorld(world);
        return bytes;
    };
    for (Style face : {Style(0), Style(2)})
        for (Placing placing : {kWhole, kCutByClip, kCutByEdge, kCutByRegion, kInsideRegion}) {
            SCOPED_TRACE("face " + std::to_string(face) + " placing " + std::to_string(placing));
            // Compared inside EXPECT_TRUE, so a failure names the face and placing without
            // printing two lists of 1,104,000 bytes.
            EXPECT_TRUE(draw(true, face, placing) == draw(false, face, placing));
        }
    DisposeRgn(comb);
    DisposeRgn(tooth);
    DisposeRgn(window);
}

// A glyph over pixels whose fourth byte is not opaque (a map filled from outside) takes that byte
// the way cairo does, as a fourth channel.
TEST_F(GlyphMasks, TheFourthByteIsCompositedAsCairoDoes)
{
    auto draw = [&](bool masks) {
        ZSetGlyphMasks(masks);
        Rect bounds = {0, 0, 40, 60};
        GWorldPtr world = nullptr;
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world, nullptr);
        PixMapHandle pm = GetGWorldPixMap(world);
        auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
        const long rowBytes = GetPixRowBytes(pm) & 0x7FFF;
        // Fills the pixels directly, with the fourth byte rising by 4 per column: 0 at the left,
        // 0x28 at column 10, 236 at column 59, so it is nowhere fully opaque.
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 60; x++)
                reinterpret_cast<uint32_t*>(base + y * rowBytes)[x] = uint32_t(x * 4) << 24 | 0x00C08040u;
        TextFont(kFontIDGeneva);
        TextSize(28);
        const RGBColor ink = {0x2000, 0x9000, 0xF000};
        RGBForeColor(&ink);
        MoveTo(6, 30);
        DrawText("Ag", 0, 2);
        std::vector<uint8_t> bytes = Bytes(world);
        SetGWorld(saved_, nullptr);
        DisposeGWorld(world);
        return bytes;
    };
    const std::vector<uint8_t> fromMasks = draw(true), throughCairo = draw(false);
    EXPECT_EQ(fromMasks, throughCairo);
}

// A map wider than 4,095 pixels has rows longer than 14 bits can count: glyphs drawn from their
// masks once stepped down its rows at that shorter length, so that every glyph of a page drawn for
// a window of 2,200 pixels or more (twice as wide for smoothing) vanished and its ink fell as
// noise on rows above.
TEST_F(GlyphMasks, GlyphsLandWhereCairoDrawsThemInWideMaps)
{
    ASSERT_GT(music_, 0);
    // Rows of 16,800, 20,000 and 32,764 bytes. All exceed the 16,383 that 14 bits can hold, and
    // the last is the widest 32-bit row that fits in 15.
    for (const short width : {short(4200), short(5000), short(8191)}) {
        SCOPED_TRACE(width);
        auto draw = [&](bool masks) {
            ZSetGlyphMasks(masks);
            Rect bounds = {0, 0, 60, width};
            GWorldPtr world = nullptr;
            EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
            SetGWorld(world, nullptr);
            TextFont(music_);
            TextSize(36);
            // Three glyphs at the left, in the middle and near the right edge, so both ends of the
            // long rows are drawn on.
            for (const short x : {short(10), short(width / 2), short(width - 90)})
                for (int k = 0; k < 3; k++) {
                    MoveTo(short(x + 30 * k), 40);
                    // k is the offset of the first character, so each call draws one of the three.
                    DrawText("&wq", short(k), 1);
                }
            std::vector<uint8_t> bytes = Bytes(world);
            SetGWorld(saved_, nullptr);
            DisposeGWorld(world);
            return bytes;
        };
        const std::vector<uint8_t> fromMasks = draw(true), throughCairo = draw(false);
        size_t inked = 0;
        // Looks at the first byte of each pixel and counts the dark ones. Without this, two maps
        // left blank would compare equal and pass.
        for (size_t k = 0; k < throughCairo.size(); k += 4) inked += throughCairo[k] < 0x80 ? 1 : 0;
        EXPECT_GT(inked, 100u) << "the glyphs are drawn";
        EXPECT_EQ(fromMasks, throughCairo);
    }
}

}  // namespace
