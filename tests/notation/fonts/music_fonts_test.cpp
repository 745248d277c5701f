// The music face and musical charsets: the face built into the installation folder (its symbols,
// metrics and origins, and a sheet of all codes written as PNG), the size rule, charset files
// and their edge cases, drawing and measuring through a charset, the digit table, a staff's
// head width, and the lists of unavailable fonts.
#include "notation/fonts/music_charsets.h"
#include "notation/fonts/music_fonts.h"
#include "notation/fonts/unavailable_fonts.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/core/errors.h"
#include "platform/files/file_system.h"
#include "platform/graphics/fonts.h"
#include "platform/core/memory.h"
#include "platform/files/paths.h"
#include "platform/files/preferences.h"
#include "platform/graphics/unicode_text.h"
#include "platform/core/upcalls.h"
#include "platform/graphics/zoom.h"
#include "score/mark_playback.h"
#include "score/upcalls.h"
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"
#include "tests/support/test_fonts.h"
#include "text/charsets/platform_hooks.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/recording.h"
#include "toolbox/graphics/text.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Every code the drawing code of the system uses, with the symbol it stands for.
struct Symbol {
    int code;
    const char* what;
};
const Symbol kUsedCodes[] = {
    {38, "G clef"}, {63, "F clef"}, {66, "C clef"}, {47, "neutral clef"}, {165, "small 8"}, {193, "small 1"},
    {176, "small 5"}, {35, "sharp"}, {98, "flat"}, {110, "natural"}, {220, "double sharp"}, {186, "double flat"},
    {40, "("}, {41, ")"}, {99, "common time"}, {67, "cut time"}, {48, "0"}, {49, "1"}, {50, "2"}, {51, "3"},
    {52, "4"}, {53, "5"}, {54, "6"}, {55, "7"}, {56, "8"}, {57, "9"}, {43, "+"}, {119, "whole head"},
    {250, "half head"}, {207, "filled head"}, {87, "breve"}, {221, "longa"}, {177, "shape 1"}, {209, "shape 1"},
    {225, "shape 2"}, {226, "shape 2"}, {182, "shape 3"}, {192, "shape 3"}, {171, "shape 4"}, {158, "shape 6"},
    {159, "shape 6"}, {245, "fa up"}, {203, "fa up"}, {202, "fa up"}, {247, "fa down"}, {205, "fa down"},
    {204, "fa down"}, {135, "shape 9"}, {134, "shape 9"}, {133, "shape 9"}, {254, "shape 10"}, {252, "shape 10"},
    {253, "shape 10"}, {154, "shape 11"}, {153, "shape 11"}, {157, "shape 12"}, {136, "shape 12"},
    {155, "shape 12"}, {156, "shape 12"}, {183, "whole rest"}, {238, "half rest"}, {206, "quarter rest"},
    {213, "quarter rest 2"}, {228, "eighth rest"}, {197, "16th rest"}, {168, "32nd rest"}, {244, "64th rest"},
    {208, "breve rest"}, {212, "measure repeat"}, {106, "flag up"}, {107, "2 flags up"}, {251, "flag segment up"},
    {74, "flag down"}, {75, "2 flags down"}, {240, "flag segment down"}, {46, "dot"}, {44, "breath"},
    {188, "tuplet 0"}, {170, "tuplet 2"}, {163, "tuplet 3"}, {162, "tuplet 4"}, {164, "tuplet 6"},
    {166, "tuplet 7"}, {187, "tuplet 9"}, {37, "segno"}, {222, "coda"}, {0x60, "trill"}, {0x69, "small flat"},
    {0x49, "small sharp"}, {0xE9, "small natural"}, {0x4E, "trill wave"}, {0xF9, "turn"}, {0x54, "delayed turn"},
    {0x6D, "inverted mordent"}, {0x4D, "mordent"}, {0xB5, "long inverted mordent"}, {0xA0, "long mordent"},
    {0x55, "fermata"}, {0x75, "inverted fermata"}, {0x5E, "strong accent"}, {0x76, "strong accent down"},
    {0x89, "staccatissimo"}, {0x8A, "staccatissimo down"}, {0xB2, "up-bow"}, {0xB3, "down-bow"},
    {0x67, "arpeggio"}, {0x96, "bend"}, {0x97, "bend 2"}, {0x98, "bend 3"}, {0x8E, "microtonal 1"},
    {0x91, "microtonal 2"}, {0x92, "microtonal 3"}, {0x8F, "microtonal 4"}, {0x90, "microtonal 5"},
    {0x93, "microtonal 6"}, {0xDB, "mark 14"}, {0x7E, "mark 28"}, {0x94, "mark 45"}, {0x95, "mark 46"},
    {0xE8, "mark 71"}, {0xAC, "mark 72"}, {0xB8, "ppp"}, {0xB9, "pp"}, {0x70, "p"}, {0x50, "mp"}, {0x46, "mf"},
    {0x66, "f"}, {0xC4, "ff"}, {0xEC, "fff"}, {0x53, "sf"}, {0x7A, "z"}, {0xF3, "r"}, {0xBD, "m"},
    {0xC3, "8va"}, {0xD7, "8vb"}, {0xA1, "pedal down"}, {0x2A, "pedal up"}, {0xFF, "other dynamic"},
    {'w', "whole figure"}, {'h', "half figure"}, {'q', "quarter figure"}, {'e', "eighth figure"},
    {'x', "16th figure"}, {'r', "32nd figure"}, {0xC6, "64th figure"}, {0x3B, "longer figure"},
};

// ---- The face ----

class MusicFace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(face.ok()) << "the music face is built into " << MusicFaceFile();
    }
    FaceFile face;
};

TEST_F(MusicFace, EveryUsedCodeHasItsSymbol)
{
    for (const Symbol& s : kUsedCodes) {
        SCOPED_TRACE(std::to_string(s.code) + " " + s.what);
        FaceFile::Box b = face.box(s.code);
        EXPECT_TRUE(b.ink);
        EXPECT_GT(b.right - b.left, 0.1);
        EXPECT_GT(b.top - b.bottom, 0.1);
        EXPECT_GE(b.advance, 0.0);
    }
    EXPECT_EQ(face.glyph(1), 0u);  // codes no symbol uses stay empty
}

TEST_F(MusicFace, MetricsTheLayoutExpects)
{
    // The filled head: its advance is the reference head width x 713/613.
    FaceFile::Box head = face.box(207);
    EXPECT_NEAR(head.advance, (head.right - head.left) * 713.0 / 613.0, 0.02);
    EXPECT_NEAR(head.right - head.left, 1.3, 0.15);  // a head is about an interline and a third
    // The digits advance as the digit table says, in 1/2040 of the em.
    for (int c : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+'}) {
        SCOPED_TRACE(char(c));
        EXPECT_NEAR(face.box(c).advance, LargeurChiffreFixe(uint8_t(c), false) * 12.0 / 2040.0, 0.01);
    }
}

TEST_F(MusicFace, OriginsWhereTheDrawingPutsThem)
{
    struct Origin {
        int code;
        const char* what;
        double bottom, top;  // where the ink must reach, in interlines above the origin
        double tolerance;
    };
    const Origin origins[] = {
        // Heads and accidentals are centred on the note's line.
        {207, "filled head", -0.55, 0.55, 0.1},
        {119, "whole head", -0.55, 0.55, 0.1},
        {35, "sharp", -1.5, 1.5, 0.15},
        // Time-signature digits span the two interlines around their base line.
        {'4', "digit", -1.0, 1.0, 0.05},
        {99, "common time", -1.05, 1.05, 0.1},
        // The G clef curls round its line and reaches about 5 interlines above it.
        {38, "G clef", -2.55, 4.8, 0.2},
        // The whole rest hangs from the line 1.08 above its origin; the half rest sits on it.
        {183, "whole rest", 0.45, 1.08, 0.05},
        {238, "half rest", 0.0, 0.62, 0.05},
        // A flag starts at the stem's end, 23/6 interlines from where it is drawn (s = 50/3
        // interlines, the flag drawn 23s/100 from the end); the last segment of a stacked flag
        // starts about 0.8 from its origin (19s/100 - 4u + u for three flags, the flag step u
        // being 0.8 interline less what whole pixels cut off).
        {106, "flag up", 0.8, 3.8333, 0.05},
        {74, "flag down", -3.8333, -1.0, 0.05},
        {251, "flag segment up", -0.6, 0.8, 0.05},
        {240, "flag segment down", -0.8, 0.6, 0.05},
        // Small digits and letters stand on the base line.
        {163, "tuplet 3", 0.0, 1.2, 0.05},
        {0x66, "f", -0.7, 1.9, 0.1},
        {37, "segno", 0.0, 3.0, 0.05},
    };
    for (const Origin& o : origins) {
        SCOPED_TRACE(o.what);
        FaceFile::Box b = face.box(o.code);
        EXPECT_NEAR(b.bottom, o.bottom, o.tolerance);
        EXPECT_NEAR(b.top, o.top, o.tolerance);
    }
    // Heads start at the origin; centred marks fill their advance.
    EXPECT_NEAR(face.box(207).left, 0.0, 0.01);
    FaceFile::Box fermata = face.box(0x55);
    EXPECT_NEAR(fermata.left, 0.0, 0.01);
    EXPECT_NEAR(fermata.right, fermata.advance, 0.01);
    // The trill line steps back 1.5 interlines after each wave: what is left of the advance is
    // two periods. '~' is a period of 16/6 interlines plus the half interline by which wavy
    // lines overlap its copies.
    FaceFile::Box wave = face.box(0x4E);
    EXPECT_NEAR(wave.advance, 3.5, 0.005);
    EXPECT_NEAR(wave.left, 0.0, 0.01);
    EXPECT_NEAR(face.box('~').advance, 16.0 / 6 + 0.5, 0.005);
}

// Marks 77 to 82 draw glyphs 0x8E, 0x91, 0x92, 0x8F, 0x90 and 0x93 and play the offsets of the
// comma table; each glyph is a LilyPond accidental whose meaning is known, and must say roughly
// what is played (within 30 hundredths, on the same side).
TEST_F(MusicFace, MicrotonalAccidentalsShowWhatTheyPlay)
{
    std::string lily = LilyPondFonts();
    if (lily.empty()) GTEST_SKIP() << "the LilyPond fonts are not installed";
    FaceFile source(lily + "/emmentaler-20.otf", 4.0);
    ASSERT_TRUE(source.ok());
    struct Shown {
        const char* name;
        int hundredths;
    };
    const Shown shown[] = {
        {"accidentals.natural.arrowup", 25},    {"accidentals.natural.arrowdown", -25},
        {"accidentals.flat.arrowup", -75},      {"accidentals.flat.arrowdown", -125},
        {"accidentals.sharp.arrowup", 125},     {"accidentals.sharp.arrowdown", 75},
        {"accidentals.sharp.slash.stem", 50},   {"accidentals.sharp.slashslashslash.stemstem", 150},
        {"accidentals.mirroredflat", -50},      {"accidentals.mirroredflat.flat", -150},
    };
    const struct {
        short mark;
        int code;
    } marks[] = {{77, 0x8E}, {78, 0x91}, {79, 0x92}, {80, 0x8F}, {81, 0x90}, {82, 0x93}};
    for (const auto& m : marks) {
        SCOPED_TRACE("mark " + std::to_string(m.mark));
        FaceFile::Box b = face.box(m.code);
        ASSERT_TRUE(b.ink);
        // The face's glyph is the source glyph moved to start at the origin.
        const Shown* match = nullptr;
        for (const Shown& candidate : shown) {
            FaceFile::Box c = source.boxOfGlyph(source.named(candidate.name));
            if (c.ink && std::fabs((c.right - c.left) - (b.right - b.left)) < 0.02 &&
                std::fabs(c.bottom - b.bottom) < 0.02 && std::fabs(c.top - b.top) < 0.02)
                match = &candidate;
        }
        ASSERT_NE(match, nullptr) << "glyph 0x" << std::hex << m.code << " is none of the known accidentals";
        int played = GetValCommaStd(m.mark);
        EXPECT_LE(std::abs(match->hundredths - played), 30) << match->name << " for " << played;
        EXPECT_EQ(match->hundredths > 0, played > 0) << match->name << " for " << played;
    }
}

// ---- Drawing in a port ----

class MusicFontDrawing : public MusicFaceDrawingTest {
protected:
    MusicFontDrawing() : MusicFaceDrawingTest(72, 600, 400) {}
    void SetUp() override
    {
        MusicFaceDrawingTest::SetUp();
        LibereFontesMusicales();
    }
    void TearDown() override
    {
        LibereFontesMusicales();
        StopAllocationFailure();
        MusicFaceDrawingTest::TearDown();
    }

    // Loads a charset file written into a folder of its own.
    short Load(const std::string& name, const std::string& text)
    {
        std::string path = folder.write(name, text);
        PreservePath();
        SetPath(folder.path().c_str(), 0);
        short index = ChargeFichierFonteMusicale(name.c_str());
        RestorePath();
        return index;
    }
    PorteeHandle NewStaff(const char* charset, int16_t size = 72)
    {
        Handle h = NewHandleMemClear(sizeof(Portee), FourCC('t', 'e', 's', 't'));
        staves.push_back(h);
        PorteeHandle staff = reinterpret_cast<PorteeHandle>(h);
        std::snprintf((*staff)->nomFonteMusicale, sizeof (*staff)->nomFonteMusicale, "%s", charset);
        (*staff)->indexFonteMusicale = -2;
        (*staff)->affichage.tailleSymboles = size;
        return staff;
    }
    std::vector<QDOpRecord> TextOps()
    {
        std::vector<QDOpRecord> out;
        for (const QDOpRecord& r : QDRecordedOps(world))
            if (r.kind == kQDOpText) out.push_back(r);
        return out;
    }
    ~MusicFontDrawing() override
    {
        for (Handle h : staves) DisposeHandleMem(h);
    }

    ScratchFolder folder;
    std::vector<Handle> staves;
};

TEST_F(MusicFontDrawing, SizeRuleChoosesTheFace)
{
    // Distinct screen faces make the rule visible.
    const short print = quintaraPrint, s54 = FamilyOf("DejaVu Sans"), s72 = FamilyOf("DejaVu Serif"),
                s108 = FamilyOf("Liberation Mono");
    quintaraScreen54 = s54;
    quintaraScreen72 = s72;
    quintaraScreen108 = s108;
    struct Case {
        short size;
        uint8_t printMode, prefFlag;
        short face;
    };
    const Case cases[] = {
        {42, 0, 0, s54}, {54, 0, 0, s54}, {72, 0, 0, s72}, {108, 0, 0, s108}, {73, 0, 0, print},
        {36, 0, 0, print}, {72, 1, 0, print}, {54, 0, 1, print}, {108, 1, 1, print},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size * 100 + c.printMode * 10 + c.prefFlag);
        SetModeQuintaraPrint(c.printMode);
        pref.renduLisse = c.prefFlag;
        EXPECT_EQ(GetFontQuintaraSelonTaille(c.size), c.face);
        TextFont(0);
        SetTextFontSize(kFontIDMusique, c.size);
        EXPECT_EQ(GetPortTextFont(world), c.face);
        EXPECT_EQ(GetPortTextSize(world), c.size);
    }
    EXPECT_EQ(IsFonteQuintaraScreen(s72), 1);
    EXPECT_EQ(IsFonteQuintaraScreen(print), 0);
    // Another font number is a font ID; the forced variant selects the printing face.
    SetModeQuintaraPrint(0);
    pref.renduLisse = 0;
    SetTextFontSize(s108, 20);
    EXPECT_EQ(GetPortTextFont(world), s108);
    TextFontQuintaraForSize(72);
    EXPECT_EQ(GetPortTextFont(world), print);
    EXPECT_EQ(GetModeQuintaraPrint(), 0);
    TextFontQuintara(72);
    EXPECT_EQ(GetPortTextFont(world), s72);
}

// Without the face (never activated in this process) the system font stands for it.
TEST(MusicFaceMissing, SymbolsUseTheSystemFont)
{
    ASSERT_GE(PinFonts(false), 9);
    if (FamilyOf("SQuintara") != 0) GTEST_SKIP() << "the face was activated earlier in this process";
    quintaraScreen72 = 0;
    quintaraPrint = 77;
    InitQuintara();
    EXPECT_EQ(IsZudavoPrintDansDossierSysteme, 0);
    EXPECT_EQ(quintaraPrint, 0);
    EXPECT_EQ(quintaraScreen54, 0);
    EXPECT_EQ(quintaraScreen108, 0);
    EXPECT_EQ(GetFontQuintaraSelonTaille(72), 0);
    quintaraPrint = -1;
    PinTestFonts();
}

TEST_F(MusicFontDrawing, DigitTableWidths)
{
    TextFontMusicale(nullptr, 72);
    EXPECT_EQ(TextWidthCaractereMusical("12"), std::lround((192 + 249) * 72 / 2040.0));
    EXPECT_EQ(TextWidthCaractereMusical("6+2"), std::lround((273 + 229 + 249) * 72 / 2040.0));
    EXPECT_EQ(TextWidthCaractereMusical("8"), std::lround(239 * 72 / 2040.0));
    // Other symbols are measured; the digits' sum is kept in floating point before rounding.
    short clef = CharWidthCaractereMusical(38);
    EXPECT_GT(clef, 0);
    EXPECT_EQ(TextWidthCaractereMusical("&1"), std::lround(clef + 183 * 72 / 2040.0));
    EXPECT_EQ(TextWidthCaractereMusical(""), 0);
    EXPECT_EQ(LargeurChiffreFixe('a', false), -1);
}

TEST_F(MusicFontDrawing, BytesAreUnsignedCodes)
{
    TextFontMusicale(nullptr, 72);
    MoveTo(20, 100);
    QDStartRecording(world);
    const char text[] = {char(200), char(207), 0};
    DrawTextMusical(text);
    QDStopRecording(world);
    std::vector<QDOpRecord> ops = TextOps();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(uint8_t(ops[0].text[0]), 200);
    EXPECT_EQ(uint8_t(ops[1].text[0]), 207);
    EXPECT_EQ(ops[1].font, quintaraPrint);
    EXPECT_EQ(ops[1].from.h, ops[0].to.h);
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 20 + CharWidthCaractereMusical(200) + CharWidthCaractereMusical(207));
}

TEST_F(MusicFontDrawing, HeadWidthAndInterlinesOfAStaff)
{
    PorteeHandle staff = NewStaff("");
    SetDpiDest(144);
    InitTailleCaracteresSelonFonte(staff);
    TextFontQuintaraForSize(72);  // at Zoom(72) = 144
    short w207 = CharWidth(207);
    EXPECT_EQ((*staff)->miseEnPage.largeurTeteEcran, (w207 * 613 + 356) / 713);
    EXPECT_FLOAT_EQ((*staff)->miseEnPage.interligneEcran, 72.0f * 144 / 864);
    EXPECT_FLOAT_EQ((*staff)->miseEnPage.interligne, 6.0f);
    // The visible head: about 1.3 interlines of 12 pixels.
    EXPECT_NEAR((*staff)->miseEnPage.largeurTeteEcran, 1.3 * 12, 2);
    (*staff)->typePortee = kPorteeGregorien;
    InitTailleCaracteresSelonFonte(staff);
    EXPECT_FLOAT_EQ((*staff)->miseEnPage.interligneEcran, 72.0f * 144 / 648);
    EXPECT_FLOAT_EQ((*staff)->miseEnPage.interligne, 8.0f);
}

TEST_F(MusicFontDrawing, ScoreHooksMeasureWithTheFace)
{
    ScoreUpcalls savedUpcalls = gScoreUpcalls;
    RegisterMusicFontScoreHooks();
    ASSERT_NE(gScoreUpcalls.largeurTexteMusical, nullptr);
    EXPECT_EQ(gScoreUpcalls.largeurTexteMusical("12", 72), std::lround((192 + 249) * 72 / 2040.0));
    TextFontMusicale(nullptr, 72);
    EXPECT_EQ(gScoreUpcalls.largeurTexteMusical("&", 72), CharWidthCaractereMusical(38));
    EXPECT_EQ(gScoreUpcalls.getModeQuintaraPrint(), 1);
    gScoreUpcalls = savedUpcalls;
    // The platform's rest glyphs and text looks reach the music font through its table.
    MusicTextUpcalls savedMusic = gMusicTextUpcalls;
    RegisterMusicFontPlatformHooks();
    ASSERT_NE(gMusicTextUpcalls.setTextFontSize, nullptr);
    gMusicTextUpcalls.setTextFontSize(kFontIDMusique, 54);
    EXPECT_EQ(GetPortTextFont(world), quintaraPrint);
    EXPECT_EQ(GetPortTextSize(world), 54);
    MoveTo(10, 50);
    QDStartRecording(world);
    gMusicTextUpcalls.drawCharMusical(206);
    QDStopRecording(world);
    ASSERT_EQ(TextOps().size(), 1u);
    EXPECT_EQ(uint8_t(TextOps()[0].text[0]), 206);
    gMusicTextUpcalls = savedMusic;
}

// ---- Charset files ----

TEST_F(MusicFontDrawing, CharsetFileEdgeCases)
{
    const std::string text =
        "Words outside blocks are ignored. DebutJeu Native Poids 7 Bruit 12\n"
        // Words in any order, an unknown word, a later word overriding an earlier one.
        "Deb Ec 50 dY 10 fnt \"DejaVu Sans\" inconnu 3 idx 35 idxf 9839 dX -4 Ec 60 Fin\n"
        // A code point above 0x7FFF written as a negative 16-bit number (U+E050 of the LilyPond font).
        "Deb idx 38 fnt \"Emmentaler-20\" idxf -8112 Ec 100 Fin\n"
        // Missing fonts, listed once each, in entry order.
        "Deb idx 98 fnt \"Missing One\" Ec 90 Fin Deb idx 110 fnt \"Missing Two\" Fin\n"
        "Deb idx 220 fnt \"Missing One\" Fin\n"
        // Dropped: a code past 255, an entry without a code, a negative code.
        "Deb idx 300 fnt \"Missing Three\" Fin Deb fnt \"Missing Four\" idxf 5 Fin Deb idx -3 Fin\n"
        // A later entry for the same code wins.
        "Deb idx 46 idxf 65 fnt \"DejaVu Serif\" Ec 80 Fin Deb idx 46 fnt \"DejaVu Sans\" idxf 66 Ec 70 Fin\n"
        "FinJeu\n"
        "DebutJeu Systeme FinJeu\n";
    short index = Load("Edge Cases.set", text);
    ASSERT_GE(index, 0);
    FonteMusicale* f = GetFonteMusicale(index);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->nom, "Edge Cases");
    EXPECT_EQ(f->native, 1);
    EXPECT_EQ(f->systeme, 1);
    EXPECT_EQ(f->poids, 7);
    EXPECT_STREQ(f->fontesManquantes, "Missing One,Missing Two");

    const EntreeFonteMusicale& sharp = f->entrees[35];
    EXPECT_EQ(sharp.code, 35);
    EXPECT_STREQ(sharp.nomFonte, "DejaVu Sans");
    EXPECT_EQ(sharp.idFonte, FamilyOf("DejaVu Sans"));
    EXPECT_EQ(sharp.glyphe, 9839);
    EXPECT_EQ(sharp.echelle, 60);
    EXPECT_EQ(sharp.dX, -4);
    EXPECT_EQ(sharp.dY, 10);

    EXPECT_EQ(f->entrees[38].glyphe, -8112);
    EXPECT_EQ(uint16_t(f->entrees[38].glyphe), 0xE050);
    EXPECT_EQ(f->entrees[98].idFonte, -1);
    EXPECT_EQ(f->entrees[98].echelle, 90);
    EXPECT_EQ(f->entrees[110].echelle, 100);  // no scale and a missing font: 100
    EXPECT_EQ(f->entrees[46].glyphe, 66);
    EXPECT_EQ(f->entrees[46].echelle, 70);
    EXPECT_EQ(f->entrees[46].idFonte, FamilyOf("DejaVu Sans"));
    // Entries the file does not name, and the dropped ones, keep the music face.
    for (int code : {0, 44, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(f->entrees[code].code, code);
        EXPECT_EQ(f->entrees[code].glyphe, code);
        EXPECT_EQ(f->entrees[code].idFonte, -1);
        EXPECT_EQ(f->entrees[code].nomFonte[0], 0);
    }
    EXPECT_EQ(f->entrees[5].idFonte, -1);
    EXPECT_EQ(f->entrees[44].idFonte, -1);
}

TEST_F(MusicFontDrawing, AutomaticScaleMatchesTheMusicSymbol)
{
    short index = Load("Auto.set", "DebutJeu Deb idx 35 fnt \"DejaVu Sans\" idxf 9839 Fin "
                                   "Deb idx 52 fnt \"DejaVu Sans\" idxf 52 Fin "
                                   "Deb idx 66 fnt \"DejaVu Sans\" idxf 769 Fin FinJeu");
    ASSERT_GE(index, 0);
    FonteMusicale* f = GetFonteMusicale(index);
    // Measured at size 100: the sharp of DejaVu Sans against the music face's sharp.
    TextSize(100);
    TextFace(0);
    TextFont(quintaraPrint);
    short w2 = CharWidth(35);
    short w2zero = CharWidth('0');
    TextFont(FamilyOf("DejaVu Sans"));
    short w = UTFTextWidth(world, "\xE2\x99\xAF", 0, 3);
    short wzero = CharWidth('0');
    ASSERT_GT(w, 0);
    EXPECT_EQ(f->entrees[35].echelle, int16_t(w2 * 100.0 / w));
    // The digits 1 to 9 are measured as '0' on both sides.
    EXPECT_EQ(f->entrees[52].echelle, int16_t(w2zero * 100.0 / wzero));
    // A glyph without width (a combining accent) keeps the size.
    EXPECT_EQ(f->entrees[66].echelle, 100);
}

TEST_F(MusicFontDrawing, DrawingAndMeasuringThroughACharset)
{
    ASSERT_GE(Load("Through.set", "DebutJeu "
                                  "Deb idx 35 fnt \"DejaVu Sans\" idxf 9839 Ec 50 dX 10 dY 20 Fin "
                                  "Deb idx 50 fnt \"DejaVu Serif\" idxf 50 Ec 100 dY -30 Fin "
                                  "Deb idx 98 fnt \"Missing Font\" Ec 100 dY 40 Fin "
                                  "Deb idx 38 fnt \"Emmentaler-20\" idxf -8112 Ec 100 Fin "
                                  "FinJeu"),
              0);
    PorteeHandle staff = NewStaff("THROUGH");
    TextFontMusicale(staff, 72);
    EXPECT_EQ((*staff)->indexFonteMusicale, 0);
    EXPECT_EQ(curIndexFonteMusicale, 0);
    EXPECT_EQ(GetCurrentSizeFonteMusicale(), 72);
    const short sans = FamilyOf("DejaVu Sans"), serif = FamilyOf("DejaVu Serif");

    MoveTo(100, 200);
    QDStartRecording(world);
    const char text[] = {35, 50, 35, 98, 46, 38, 0};
    DrawTextMusical(text);
    QDStopRecording(world);
    Point pen;
    GetPen(&pen);
    std::vector<QDOpRecord> ops = TextOps();
    ASSERT_EQ(ops.size(), 6u);
    // The sharp: DejaVu Sans at half the size, moved right by 10/200 and down by 20/200 of 72.
    EXPECT_EQ(ops[0].font, sans);
    EXPECT_EQ(ops[0].size, 36);
    EXPECT_EQ(ops[0].from.h, 100 + 10 * 72 / 200);
    EXPECT_EQ(ops[0].from.v, 200 + 20 * 72 / 200);
    ASSERT_FALSE(ops[0].glyphs.empty());
    // The '2' of DejaVu Serif, raised by 30/200: each glyph starts from the base line, so the
    // vertical offsets never add up along the text.
    EXPECT_EQ(ops[1].font, serif);
    EXPECT_EQ(ops[1].size, 72);
    EXPECT_EQ(ops[1].from.v, 200 - 30 * 72 / 200);
    EXPECT_EQ(ops[2].from.v, 200 + 20 * 72 / 200);
    // A missing font draws the code from the music face, at the current size, without offsets.
    EXPECT_EQ(ops[3].font, quintaraPrint);
    EXPECT_EQ(ops[3].size, 72);
    EXPECT_EQ(ops[3].from.v, 200);
    EXPECT_EQ(uint8_t(ops[3].text[0]), 98);
    // An entry the charset does not change: the music face.
    EXPECT_EQ(ops[4].font, quintaraPrint);
    EXPECT_EQ(ops[4].from.v, 200);
    // The negative glyph number reaches the private-area symbol of the LilyPond font.
    if (!LilyPondFonts().empty()) {
        EXPECT_EQ(ops[5].font, FamilyOf("Emmentaler-20"));
        ASSERT_FALSE(ops[5].glyphs.empty());
        EXPECT_NE(ops[5].glyphs[0], 0u);
    }
    EXPECT_EQ(pen.v, 200);

    // Measuring follows the same cases and gives the pen's advance.
    short total = 0;
    for (const char* p = text; *p != 0; p++) total += CharWidthCaractereMusical(uint8_t(*p));
    EXPECT_EQ(pen.h - 100, total);
    short before = GetPortTextSize(world);
    short sharp = CharWidthCaractereMusical(35);
    EXPECT_EQ(GetPortTextSize(world), before);  // measuring leaves the port as it was
    TextFont(sans);
    TextSize(36);
    EXPECT_EQ(sharp, UTFTextWidth(world, "\xE2\x99\xAF", 0, 3) + 10 * 72 / 200);
    // After a scaled entry was drawn the digits are still measured at the music size.
    DrawCharMusical(35);
    EXPECT_EQ(GetPortTextSize(world), 36);
    EXPECT_EQ(TextWidthCaractereMusical("12"), std::lround((192 + 249) * 72 / 2040.0));
}

// Widths are kept from one measure to the next: after any change of size, face, extras or
// charset, in any order, a width is what a fresh measure in that state gives.
TEST_F(MusicFontDrawing, KeptWidthsFollowTheTextState)
{
    ASSERT_GE(Load("Kept.set", "DebutJeu "
                               "Deb idx 50 fnt \"DejaVu Serif\" idxf 50 Ec 50 dX 10 Fin "
                               "Deb idx 207 fnt \"DejaVu Sans\" idxf 65 Ec 150 Fin "
                               "FinJeu"),
              0);
    PorteeHandle staff = NewStaff("KEPT");
    const short sans = FamilyOf("DejaVu Sans"), serif = FamilyOf("DejaVu Serif");
    const short sizes[] = {9, 12, 24, 36, 72, 73};
    const short faces[] = {0, 1, 2, 32, 64};  // plain, bold, italic, condensed, extended
    const uint8_t codes[] = {35, 50, 98, 119, 207, 250};
    std::srand(20);
    int through = 0, direct = 0;
    for (int k = 0; k < 600; k++) {
        const short size = sizes[std::rand() % 6];
        const short face = faces[std::rand() % 5];
        const uint8_t code = codes[std::rand() % 6];
        const bool charset = std::rand() % 2 == 0;
        const short extra = short(std::rand() % 3);
        SCOPED_TRACE("step " + std::to_string(k) + " size " + std::to_string(size) + " face " +
                     std::to_string(face) + " code " + std::to_string(code) + (charset ? " charset" : ""));
        TextFontMusicale(charset ? staff : nullptr, size);
        TextFace(face);
        CharExtra(Fixed(extra) << 16);
        const short font = GetPortTextFont(world);
        const short kept = CharWidthCaractereMusical(code);
        EXPECT_EQ(GetPortTextFont(world), font);
        EXPECT_EQ(GetPortTextSize(world), size);
        // The fresh measure, by the charset's cases.
        short fresh;
        if (charset && code == 50) {
            TextFont(serif);
            TextSize(short(size * 50 / 100));
            fresh = short(CharWidth(50) + 10 * size / 200);
            through++;
        } else if (charset && code == 207) {
            TextFont(sans);
            TextSize(short(size * 150 / 100));
            fresh = CharWidth(65);
            through++;
        } else {
            TextFont(quintaraPrint);
            TextSize(size);
            fresh = CharWidth(code);
            direct++;
        }
        EXPECT_EQ(kept, fresh);
    }
    EXPECT_GT(through, 50);
    EXPECT_GT(direct, 50);
    CharExtra(0);
    TextFace(0);
}

TEST_F(MusicFontDrawing, StaffCharsetResolution)
{
    ASSERT_GE(Load("Known.set", "DebutJeu Deb idx 35 fnt \"DejaVu Sans\" idxf 9839 Ec 50 Fin FinJeu"), 0);
    struct Case {
        const char* name;
        int16_t index;
    };
    for (const Case& c : {Case{"", -1}, Case{"Unknown", -1}, Case{"known", 0}}) {
        SCOPED_TRACE(c.name);
        PorteeHandle staff = NewStaff(c.name);
        TextFontMusicale(staff, 72);
        EXPECT_EQ((*staff)->indexFonteMusicale, c.index);
        EXPECT_EQ(curIndexFonteMusicale, c.index);
        if (c.index < 0) {
            EXPECT_EQ(GetPortTextFont(world), quintaraPrint);
        }
    }
    // A name that fills the staff's 32 bytes without a terminator.
    const char full[] = "Charset Name Of Thirty-Two Bytes";
    ASSERT_EQ(std::strlen(full), 32u);
    ASSERT_GE(Load(std::string(full) + ".set", "DebutJeu FinJeu"), 0);
    PorteeHandle named = NewStaff("");
    std::memcpy((*named)->nomFonteMusicale, full, 32);
    TextFontMusicale(named, 72);
    EXPECT_EQ((*named)->indexFonteMusicale, IndexFonteMusicaleDeNom(full));
    EXPECT_EQ(std::memcmp((*named)->nomFonteMusicale, full, 32), 0);
    // The index is resolved once and kept.
    PorteeHandle staff = NewStaff("Known");
    (*staff)->indexFonteMusicale = -1;
    TextFontMusicale(staff, 72);
    EXPECT_EQ(curIndexFonteMusicale, -1);
    TextFontMusicale(nullptr, 36);
    EXPECT_EQ(curIndexFonteMusicale, -1);
    EXPECT_EQ(GetPortTextSize(world), 36);
}

TEST_F(MusicFontDrawing, FoldersReplaceAndSort)
{
    std::string program = folder.mkdir("Program");
    std::string data = folder.mkdir("Data");
    std::string user = data + "fonts/";
    fs::create_directories(user);
    auto write = [](const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    write(program + "Shared.set", "DebutJeu Poids 1 Deb idx 35 fnt \"DejaVu Sans\" idxf 9839 Ec 10 Fin FinJeu");
    write(program + "Light.set", "DebutJeu Poids 1 Native FinJeu");
    write(program + "Heavy.set", "DebutJeu Poids 5 FinJeu");
    write(program + "Alpha.set", "DebutJeu Poids 1 Native Deb idx 35 fnt \"Gone\" Fin FinJeu");
    write(program + "Beta.set", "DebutJeu Poids 1 FinJeu");
    write(program + "Broken.set", std::string("\x00\x01\xff\xfe garbage \"unterminated", 24));
    write(program + "Ignored.txt", "DebutJeu FinJeu");
    write(user + "shared.set", "DebutJeu Poids 1 Deb idx 35 fnt \"DejaVu Sans\" idxf 9839 Ec 20 Fin FinJeu");

    const char* savedData = std::getenv("XDG_DATA_HOME");
    std::string keep = savedData != nullptr ? savedData : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    short savedVolume = volumeApplication;
    long savedFonts = PathFonts;
    PreservePath();
    SetPath(program.c_str(), 0);
    SaisitChemin(&volumeApplication, nullptr, &PathFonts);
    RestorePath();

    int16_t savedTrace = IsPlugTrace;
    IsPlugTrace = 1;
    AlertCapture capture;
    InitCharSets();
    IsPlugTrace = savedTrace;

    volumeApplication = savedVolume;
    PathFonts = savedFonts;
    if (savedData != nullptr)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    // The damaged file is left out with a trace; the others are sorted: weight, native, complete, name.
    std::vector<std::string> names;
    for (short i = 0; i < nbFontesMusicales; i++) names.push_back(GetFonteMusicale(i)->nom);
    EXPECT_EQ(names, (std::vector<std::string>{"Heavy", "Light", "Alpha", "Beta", "shared"}));
    bool traced = false;
    for (const std::string& t : capture.traces()) traced = traced || t.find("Broken") != std::string::npos;
    EXPECT_TRUE(traced);
    EXPECT_TRUE(capture.messages().empty());
    // The user's file of the same name (in another case) replaced the program's in place.
    FonteMusicale* shared = GetFonteMusicale(IndexFonteMusicaleDeNom("SHARED"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->entrees[35].echelle, 20);
    EXPECT_STREQ(shared->nom, "shared");
}

TEST_F(MusicFontDrawing, DamagedFilesNeverCrash)
{
    int16_t savedTrace = IsPlugTrace;
    IsPlugTrace = 1;
    AlertCapture capture;
    const std::string whole = "DebutJeu Native Poids 3 Deb idx 35 fnt \"DejaVu Sans\" idxf 9839 Ec 50 dX 3 dY 4 Fin "
                              "Deb idx 98 fnt \"A font name much longer than thirty-two bytes\" Ec 40 Fin FinJeu";
    // Every cut of a good file: no crash; a cut before the block leaves the file out.
    for (size_t n = 0; n <= whole.size(); n++) {
        SCOPED_TRACE(n);
        short index = Load("Cut.set", whole.substr(0, n));
        if (n < std::strlen("DebutJeu")) {
            EXPECT_EQ(index, -1);
        } else {
            ASSERT_GE(index, 0);
            EXPECT_LT(std::strlen(GetFonteMusicale(index)->entrees[98].nomFonte), 33u);
        }
    }
    FonteMusicale* f = GetFonteMusicale(IndexFonteMusicaleDeNom("Cut"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->entrees[35].echelle, 50);
    EXPECT_STREQ(f->entrees[98].nomFonte, "A font name much longer than thi");
    // An entry cut before its "Fin" is not taken.
    short cut = Load("Open Entry.set", "DebutJeu Deb idx 35 Ec 40");
    ASSERT_GE(cut, 0);
    EXPECT_EQ(GetFonteMusicale(cut)->entrees[35].echelle, 0);
    // Bytes of every value, and a missing file.
    std::string noise;
    for (int i = 0; i < 2048; i++) noise.push_back(char((i * 37 + 11) & 0xFF));
    EXPECT_EQ(Load("Noise.set", noise), -1);
    PreservePath();
    SetPath(folder.path().c_str(), 0);
    short missing = ChargeFichierFonteMusicale("Not There.set");
    RestorePath();
    ASSERT_GE(missing, 0);
    EXPECT_EQ(GetFonteMusicale(missing)->entrees[35].idFonte, -1);
    IsPlugTrace = savedTrace;
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_FALSE(capture.traces().empty());
}

TEST_F(MusicFontDrawing, OutOfMemorySkipsTheFile)
{
    EXPECT_GE(Load("First.set", "DebutJeu FinJeu"), 0);
    AlertCapture capture;
    folder.write("Second.set", "DebutJeu FinJeu");
    for (long after : {0L, 1L}) {
        SCOPED_TRACE(after);
        PreservePath();
        SetPath(folder.path().c_str(), 0);
        FailAllocationsAfter(after);
        short index = ChargeFichierFonteMusicale("Second.set");
        StopAllocationFailure();
        RestorePath();
        EXPECT_EQ(index, -1);
        EXPECT_EQ(nbFontesMusicales, 1);
        EXPECT_STREQ(GetFonteMusicale(0)->nom, "First");
    }
}

// ---- Unavailable fonts ----

TEST(UnavailableFonts, ListsKeepEachNameOnceWithinTheirLength)
{
    ClrListeFontInconnue();
    AddFontInconnue("Garamond", 0);
    AddFontInconnue("garamond", 0);
    AddFontInconnue("Optima", 0);
    AddFontInconnue("Times=>Liberation Serif", 1);
    AddFontInconnue("Optim", 0);
    EXPECT_STREQ(listeFontesManquantes, "Garamond,Optima,Optim");
    EXPECT_STREQ(listeFontesRemplacees, "Times=>Liberation Serif");
    // Nothing brings a list above 252 characters.
    ClrListeFontInconnue();
    std::string name(120, 'a');
    AddFontInconnue(name.c_str(), 0);
    name[0] = 'b';
    AddFontInconnue(name.c_str(), 0);
    name = std::string(11, 'c');
    AddFontInconnue(name.c_str(), 0);  // 241 + 1 + 11 = 253: not added
    EXPECT_EQ(std::strlen(listeFontesManquantes), 241u);
    AddFontInconnue("dddddddddd", 0);  // 252
    EXPECT_EQ(std::strlen(listeFontesManquantes), 252u);
    // The reporting switches.
    ClrListeFontInconnue();
    signaleFontesManquantes = 0;
    AddFontInconnue("Futura", 0);
    signaleFontesManquantes = 1;
    signaleFontesRemplacees = 0;
    AddFontInconnue("Futura=>DejaVu Sans", 1);
    signaleFontesRemplacees = 1;
    EXPECT_STREQ(listeFontesManquantes, "");
    EXPECT_STREQ(listeFontesRemplacees, "");
}

TEST_F(MusicFontDrawing, FontsMissingForTheStavesCharsets)
{
    ASSERT_GE(Load("Needs.set", "DebutJeu Deb idx 35 fnt \"Lost A\" Fin Deb idx 98 fnt \"Lost B\" Fin FinJeu"), 0);
    Handle block = NewHandleMemClear(sizeof(Partition), FourCC('t', 'e', 's', 't'));
    PartitionHandle score = reinterpret_cast<PartitionHandle>(block);
    PorteeHandle list[3] = {NewStaff("needs"), NewStaff(""), NewStaff("Elsewhere")};
    (*score)->nbPortees = 3;
    (*score)->portees = list;
    ClrListeFontInconnue();
    AddFontInconnue("lost b", 0);
    RechercheCharSetFontesInconnues(score);
    EXPECT_STREQ(listeFontesManquantes, "lost b,Lost A,'Charset Elsewhere'");
    (*score)->portees = nullptr;
    DisposeHandleMem(block);
    ClrListeFontInconnue();
}

// ---- Text faces ----

std::string RepositoryText(const char* relative)
{
    return ScratchFolder::read(RepositoryFolder() + relative);
}

std::string FamilyName(short family)
{
    Str255 name;
    GetFontName(family, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// The names documents use resolve through the equivalence file to the installed families: with
// the usual fonts, and with FreeFont alone.
TEST_F(MusicFontDrawing, TextFacesResolveThroughTheEquivalenceFile)
{
    const std::string text = RepositoryText("resources/FontReplace.txt");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(FontEQProcessPreferenceFile(text.c_str()), 1);
    struct Case {
        const char* name;
        const char* family;
    };
    const Case usual[] = {
        {"Times", "Liberation Serif"},   {"Helvetica", "Liberation Sans"}, {"Arial", "Liberation Sans"},
        {"Geneva", "DejaVu Sans"},       {"Courier", "Liberation Mono"},   {"Osaka", "VL Gothic"},
        {"Zv Chords", "DejaVu Sans"},    {"Quintara", "SQuintara"},
    };
    for (const Case& c : usual) {
        SCOPED_TRACE(c.name);
        short family = 0;
        EXPECT_EQ(GetClosestIDFontFromName(c.name, &family, nullptr), 1);
        EXPECT_EQ(FamilyName(family), c.family);
    }
    const char* freefont[] = {"/usr/share/fonts/truetype/freefont"};
    if (ToolboxSetFontFolders(freefont, 1) >= 3) {
        ASSERT_EQ(FontEQProcessPreferenceFile(text.c_str()), 1);
        const Case free[] = {
            {"Times", "FreeSerif"}, {"Helvetica", "FreeSans"}, {"Arial", "FreeSans"},
            {"Geneva", "FreeSans"}, {"Courier", "FreeMono"},   {"Zv Chords", "FreeSans"},
        };
        for (const Case& c : free) {
            SCOPED_TRACE(c.name);
            short family = 0;
            EXPECT_EQ(GetClosestIDFontFromName(c.name, &family, nullptr), 1);
            EXPECT_EQ(FamilyName(family), c.family);
        }
    }
    FontEQProcessPreferenceFile("");
}

// ---- The sheet of all codes ----

// Draws the 256 codes at three sizes, each on a staff segment with its origin (red) on the middle
// line, its ink box (blue) and its advance (green), and writes the sheets for a look.
TEST_F(MusicFontDrawing, SheetOfAllCodes)
{
    FaceFile file;
    ASSERT_TRUE(file.ok());
    std::string out = TestImageFolder() + "music_face_sheet_";
    for (short size : {36, 72, 108}) {
        SCOPED_TRACE(size);
        const double i = size / 12.0;
        const int cellW = int(8 * i), cellH = int(13 * i) + 12;
        Rect bounds = {0, 0, short(16 * cellH), short(16 * cellW)};
        GWorldPtr sheet = nullptr;
        ASSERT_EQ(NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(sheet, nullptr);
        RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF}, grey = {0xA000, 0xA000, 0xA000};
        RGBColor red = {0xFFFF, 0, 0}, blue = {0, 0, 0xFFFF}, green = {0, 0x9000, 0}, black = {0, 0, 0};
        RGBBackColor(&white);
        EraseRect(&bounds);
        int drawn = 0;
        for (int code = 0; code < 256; code++) {
            int left = (code % 16) * cellW, top = (code / 16) * cellH;
            int x = left + int(2 * i), base = top + 12 + int(6.5 * i);  // origin on the middle line
            RGBForeColor(&grey);
            for (int line = -2; line <= 2; line++) {
                MoveTo(short(left + 2), short(base - std::lround(line * i)));
                LineTo(short(left + cellW - 3), short(base - std::lround(line * i)));
            }
            RGBForeColor(&black);
            TextFont(kFontIDGeneva);
            TextSize(9);
            char label[8];
            std::snprintf(label, sizeof label, "%d", code);
            MoveTo(short(left + 2), short(top + 10));
            DrawText(label, 0, short(std::strlen(label)));
            FaceFile::Box b = file.box(code);
            if (file.glyph(code) == 0) continue;
            drawn++;
            TextFontMusicale(nullptr, size);
            MoveTo(short(x), short(base));
            DrawCharMusical(short(code));
            if (b.ink) {
                RGBForeColor(&blue);
                Rect ink = {short(base - std::lround(b.top * i)), short(x + std::lround(b.left * i)),
                            short(base - std::lround(b.bottom * i) + 1), short(x + std::lround(b.right * i) + 1)};
                FrameRect(&ink);
            }
            RGBForeColor(&green);
            MoveTo(short(x + std::lround(b.advance * i)), short(base - 3));
            LineTo(short(x + std::lround(b.advance * i)), short(base + 3));
            RGBForeColor(&red);
            Rect origin = {short(base - 2), short(x - 2), short(base + 3), short(x + 3)};
            PaintOval(&origin);
            RGBForeColor(&black);
        }
        EXPECT_GE(drawn, int(sizeof kUsedCodes / sizeof kUsedCodes[0]) - 10);
        std::string path = out + std::to_string(size) + ".png";
        EXPECT_EQ(QDWritePortPNG(sheet, path.c_str()), noErr);
        SetGWorld(world, nullptr);
        DisposeGWorld(sheet);
    }
}

}  // namespace
