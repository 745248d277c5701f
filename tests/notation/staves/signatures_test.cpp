// Specimen sheets of the clefs, key signatures and time signatures drawn on a staff's lines with
// the music face: every clef kind at its sizes and octave shifts, every standard key for four
// clefs, the naturals of a key change under each policy, and the time-signature forms. Each glyph
// is caught at the port's text procedure and checked against where its rule puts it; the sheets
// are written as PNG under the build folder for a look.
#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/staves/signatures.h"
#include "platform/graphics/zoom.h"
#include "score/key_clef_table.h"
#include "score/staff.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/notation/pages/page_fixture.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct SheetGlyph {
    uint8_t code;
    short x, y;
    short size;
};
std::vector<SheetGlyph> gSheet;

void CatchSheetText(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    const short size = GetPortTextSize(GetQDGlobalsThePort());
    for (short k = 0; k < count; k++) gSheet.push_back({bytes[k], pen.h, pen.v, size});
    StdText(count, text, numer, denom);
}

constexpr short kDpi = 144;

class SignatureSheetTest : public MusicFacePageTest {
protected:
    void SetUp() override
    {
        MusicFacePageTest::SetUp();
        SetDpiDest(kDpi);
        GetDefautModeGraphique(&GModeGraphique);
        staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        (*staff)->affichage.tailleSymboles = 72;
        i = 6.0f * float(kDpi) / 72.0f;
    }
    void TearDown() override
    {
        SetDpiDest(72);
        MusicFacePageTest::TearDown();
    }

    // A sheet of `rows` staves, 130 pixels apart, each drawn with its five lines.
    void OpenSheet(short width, int rows)
    {
        bounds = {0, 0, short(80 + rows * 130), width};
        GetGWorld(&before, &device);
        ASSERT_EQ(noErr, NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0));
        SetGWorld(sheet, nullptr);
        EraseRect(&bounds);
        for (int r = 0; r < rows; r++)
            for (int l = 0; l < 5; l++) {
                MoveTo(10, short(Base(r) - l * i));
                LineTo(short(width - 10), short(Base(r) - l * i));
            }
        SetStdCProcs(&procs);
        procs.textProc = CatchSheetText;
        SetPortGrafProcs(sheet, &procs);
        gSheet.clear();
    }
    void CloseSheet(const std::string& name)
    {
        SetPortGrafProcs(sheet, nullptr);
        EXPECT_EQ(noErr, QDWritePortPNG(sheet, (TestImageFolder() + name).c_str()));
        SetGWorld(before, device);
        DisposeGWorld(sheet);
        sheet = nullptr;
    }
    int Base(int row) const { return 130 + row * 130; }
    // The staff stands on a row of the sheet.
    void OnRow(int row)
    {
        BlocMiseEnPage& m = (*staff)->miseEnPage;
        m.aireEcran = {short(Base(row) - 80), 0, short(Base(row) + 40), bounds.right};
        m.basLigneEcran = 80;
        m.interligneEcran = i;
    }
    // The glyphs caught since `from`.
    std::vector<SheetGlyph> Since(size_t from) const
    {
        return std::vector<SheetGlyph>(gSheet.begin() + long(from), gSheet.end());
    }
    static int32_t Word(int k) { return MotGraphique(GModeGraphique, k); }

    PorteeHandle staff = nullptr;
    float i = 0;
    Rect bounds{};
    GWorldPtr sheet = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    CQDProcs procs{};
};

// Every clef kind at the staff's size, at three quarters and at 130 %, with each octave shift:
// its glyph, line, size and advance, and the small "8" or "15" above or below it.
TEST_F(SignatureSheetTest, EveryClefKindSizeAndOctaveMark)
{
    struct Kind {
        int type;
        uint8_t glyph;
        int line;            // the staff line it sits on, 0 the bottom one
        float k;             // how a size byte moves it, interlines per unit of scale
        float upper, lower;  // its reach above and below its line, interlines
    } kinds[] = {
        // The reaches are the face's: the G clef ends its tail 1.6 interlines under the bottom
        // line, the F clef's top is the top line, the C clef spans the staff. The neutral clef
        // stands centred on the middle line.
        {1, kGlypheCleSol, 1, 1.0f, 5.0f, -2.6f},
        {2, kGlypheCleFa, 3, -0.1f, 1.0f, 1.0f},
        {3, kGlypheCleUt, 2, 2.0f, 2.0f, 0.0f},
        {4, kGlypheCleNeutre, 2, 1.0f, 0.0f, 0.0f},
    };
    struct Variant {
        uint8_t size;
        int8_t octave;
    } variants[] = {{0, 0}, {0, -1}, {0, -2}, {0, 1}, {0, 2}, {75, 0}, {75, -1}, {130, 0}, {130, 2}};
    OpenSheet(1400, 4);
    for (int row = 0; row < 4; row++) {
        const Kind& kd = kinds[row];
        OnRow(row);
        const float base = float(Base(row));
        for (int col = 0; col < 9; col++) {
            const Variant& v = variants[col];
            SCOPED_TRACE(testing::Message() << "clef type " << kd.type << ", size " << int(v.size) << ", octave "
                                            << int(v.octave));
            Clef clef;
            CvtTypeClefEnClefStandard(short(kd.type), &clef);
            if (kd.type == 4) clef.type = 4;
            clef.decalageOctave = v.octave;
            clef.octetFichier = v.size;
            const short x = short(40 + col * 150);
            const size_t from = gSheet.size();
            const short after = TraceTonaliteArmature(staff, nullptr, nullptr, &clef, x, short(Zoom(72) / 12), 1, 0);
            std::vector<SheetGlyph> g = Since(from);
            ASSERT_GE(g.size(), 1u);

            float s = kd.type == 3 ? 0.92f : 1.0f;
            float yf = base - float(kd.line) * i;
            if (v.size != 0) {
                s = float(v.size) / 100.0f;
                yf += kd.k * (s - 1.0f) * i;
                if (kd.type == 3) s *= 0.92f;
            }
            const short size = short(Zoom(int32_t(s * 72.0f)));
            int y = int(yf);
            if (kd.type == 2) y += int((float(Zoom(int32_t(s * 72.0f))) * 0.09f - i) * 3.0f + 0.5f);
            EXPECT_EQ(kd.glyph, g[0].code);
            EXPECT_EQ(x, g[0].x);
            EXPECT_EQ(y, g[0].y);
            EXPECT_EQ(size, g[0].size);
            // Every clef advances by the G clef at its size, so that keys line up.
            TextFontMusicale(staff, short(s * 72.0f));
            EXPECT_EQ(x + CharWidthCaractereMusical(kGlypheCleSol), after);

            const bool marked = v.octave != 0 && kd.type != 4;
            ASSERT_EQ(marked ? (std::abs(v.octave) == 2 ? 3u : 2u) : 1u, g.size());
            if (!marked) continue;
            const float l = float(kd.line) * i;
            float top = s * kd.upper * i + l;
            if (top < 4 * i) top = 4 * i;
            const float bottom = std::min(s * kd.lower * i + l, 0.0f);
            const float u = s * 72.0f / 72.0f;
            const int yMark = v.octave < 0 ? int(base - bottom + float(Zoom(int32_t(11 * u))))
                                           : int(base - top - float(Zoom(int32_t(5 * u))));
            if (std::abs(v.octave) == 1) {
                EXPECT_EQ(kGlypheOctave8, g[1].code);
                EXPECT_EQ(x + Zoom(int32_t(6 * u)), g[1].x);
            } else {
                EXPECT_EQ(kGlypheOctave15a, g[1].code);
                EXPECT_EQ(kGlypheOctave15b, g[2].code);
                EXPECT_EQ(x + Zoom(int32_t(4 * u)), g[1].x);
                EXPECT_GT(g[2].x, g[1].x) << "the 5 follows the 1";
                EXPECT_EQ(g[1].y, g[2].y);
            }
            EXPECT_EQ(yMark, g[1].y);
            // Below the staff for a lower octave, above it for a higher one.
            if (v.octave < 0)
                EXPECT_GT(g[1].y, base);
            else
                EXPECT_LT(g[1].y, base - 4 * i);
        }
    }
    CloseSheet("signatures_clefs.png");
}

// Every standard key (0 none, 1..7 sharps, 8..14 flats) on the treble, bass, alto and tenor
// clefs: one sign per accidental of the key, in the order and at the heights engraving uses,
// a step apart, framed by the gaps before and after the key; no key gives its x back.
TEST_F(SignatureSheetTest, EveryStandardKeyOnFourClefs)
{
    struct OnClef {
        int type;
        int8_t shift;
    } clefs[] = {{1, 0}, {2, 0}, {3, 0}, {3, 1}};
    OpenSheet(1200, 4 * 2);
    const short pas = short(Zoom(72) / 12);
    const int32_t step = pas + Zoom(Word(24));
    for (int c = 0; c < 4; c++) {
        Clef clef;
        CvtTypeClefEnClefStandard(short(clefs[c].type), &clef);
        clef.decalageLigne = clefs[c].shift;
        int8_t flats[7], sharps[7];
        PositionsAlterationsArmure(&clef, flats, sharps);
        for (short index = 0; index <= 14; index++) {
            SCOPED_TRACE(testing::Message() << "clef " << c << ", key " << index);
            const int row = c * 2 + (index >= 8 ? 1 : 0);
            OnRow(row);
            const short x = short(30 + (index >= 8 ? index - 7 : index) * 145);
            Tonalite key;
            CvtTonaliteStdEnTonalite(index, 1, &key);
            const size_t from = gSheet.size();
            const short after = TraceTonaliteArmature(staff, nullptr, &key, &clef, x, pas, index == 0 || index == 8 ? 1 : 0, 1);
            std::vector<SheetGlyph> g = Since(from);
            const bool withClef = index == 0 || index == 8;
            if (withClef) {
                ASSERT_FALSE(g.empty());
                g.erase(g.begin());
            }
            const int n = index == 0 ? 0 : index <= 7 ? index : index - 7;
            ASSERT_EQ(size_t(n), g.size());
            if (n == 0) {
                TextFontMusicale(staff, short(clefs[c].type == 3 ? 0.92f * 72.0f : 72.0f));
                EXPECT_EQ(x + CharWidthCaractereMusical(kGlypheCleSol), after) << "nothing added after the clef";
                continue;
            }
            const int x0 = (withClef ? g.front().x - Zoom(Word(20)) : x);
            for (int k = 0; k < n; k++) {
                const bool sharp = index <= 7;
                EXPECT_EQ(sharp ? kGlypheDiese : kGlypheBemol, g[k].code) << k;
                const int8_t p = sharp ? sharps[k] : flats[k];
                EXPECT_EQ(int(float(Base(row)) - float(p) * i / 2.0f), g[k].y) << k;
                EXPECT_EQ(x0 + Zoom(Word(20)) + k * step, g[k].x) << k;
            }
            EXPECT_EQ(g.back().x + step + Zoom(Word(21)), after);
        }
    }
    CloseSheet("signatures_keys.png");
}

// A key change draws naturals for what the new key drops: under policy 2 every accidental that is
// not kept, under policy 1 only those not replaced by the other kind, under 0 none; flats first,
// then sharps, each at its own order's height.
TEST_F(SignatureSheetTest, NaturalsOfAKeyChangeUnderEachPolicy)
{
    // Degrees C = 0 .. B = 6; the naturals expected, in drawing order, as (degree, from a flat).
    struct Natural {
        int degree;
        bool flat;
    };
    struct Case {
        short from, to;
        int policy;
        std::vector<Natural> naturals;
    } cases[] = {
        {10, 2, 2, {{6, true}, {2, true}, {5, true}}},  // three flats to two sharps: B E A
        {10, 2, 1, {{6, true}, {2, true}, {5, true}}},  // none of them becomes a sharp
        {10, 2, 0, {}},
        {1, 8, 1, {{3, false}}},  // F sharp to B flat: F is no flat in the new key
        {1, 8, 2, {{3, false}}},
        {2, 14, 2, {{3, false}, {0, false}}},  // F, C sharp to seven flats: replaced, not kept
        {2, 14, 1, {}},
        {7, 0, 1, {{3, false}, {0, false}, {4, false}, {1, false}, {5, false}, {2, false}, {6, false}}},
        {14, 7, 1, {}},
        {14, 7, 2, {{6, true}, {2, true}, {5, true}, {1, true}, {4, true}, {0, true}, {3, true}}},
        {11, 9, 2, {{5, true}, {1, true}}},  // four flats to two: A and D
        {3, 3, 2, {}},                       // no change
        {5, 12, 2, {{3, false}, {0, false}, {4, false}, {1, false}, {5, false}}},  // five sharps to five flats
        {5, 12, 1, {{3, false}, {0, false}}},  // G, D, A sharp turn flat: only F and C cancelled
    };
    Clef clef;
    CvtTypeClefEnClefStandard(1, &clef);
    int8_t flats[7], sharps[7];
    PositionsAlterationsArmure(&clef, flats, sharps);
    // The order tables: the position of a degree among the flats and the sharps.
    const int flatOrder[7] = {6, 2, 5, 1, 4, 0, 3}, sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
    auto heightOf = [&](const Natural& n) {
        for (int k = 0; k < 7; k++)
            if ((n.flat ? flatOrder[k] : sharpOrder[k]) == n.degree) return int(n.flat ? flats[k] : sharps[k]);
        return -99;
    };
    const int nCases = int(sizeof cases / sizeof cases[0]);
    OpenSheet(1500, (nCases + 3) / 4);
    const short pas = short(Zoom(72) / 12);
    const int32_t step = pas + Zoom(Word(24));
    for (int c = 0; c < nCases; c++) {
        const Case& k = cases[c];
        SCOPED_TRACE(testing::Message() << "key " << k.from << " to " << k.to << ", policy " << k.policy);
        const int row = c / 4;
        OnRow(row);
        const short x = short(30 + (c % 4) * 360);
        Tonalite before, after;
        CvtTonaliteStdEnTonalite(k.from, 1, &before);
        CvtTonaliteStdEnTonalite(k.to, 1, &after);
        after.politiqueBecarres = k.policy;
        // The old key for a look, then the change.
        const short mid = TraceTonaliteArmature(staff, nullptr, &before, &clef, x, pas, 1, 1);
        const size_t from = gSheet.size();
        const short end = TraceTonalite(staff, &before, &after, &clef, short(mid + Zoom(6)), pas);
        std::vector<SheetGlyph> g = Since(from);
        std::vector<SheetGlyph> naturals;
        for (const SheetGlyph& gl : g)
            if (gl.code == kGlypheBecarre) naturals.push_back(gl);
        ASSERT_EQ(k.naturals.size(), naturals.size());
        for (size_t n = 0; n < naturals.size(); n++) {
            EXPECT_EQ(int(float(Base(row)) - float(heightOf(k.naturals[n])) * i / 2.0f), naturals[n].y) << n;
            EXPECT_EQ(mid + Zoom(6) + Zoom(Word(20)) + int(n) * step, naturals[n].x) << n;
        }
        // The naturals come first; the new key follows after their own gap.
        if (!naturals.empty() && g.size() > naturals.size()) {
            EXPECT_EQ(naturals.back().x + step + Zoom(Word(25)), g[naturals.size()].x);
        }
        const short start = short(mid + Zoom(6));
        if (g.empty())
            EXPECT_EQ(start, end);
        else
            EXPECT_EQ(g.back().x + step + Zoom(Word(21)), end);
    }
    CloseSheet("signatures_naturals.png");
}

// Time signatures: the common and cut time symbols on the middle line, numerals an interline
// above and below it centred on the wider one, an added numerator as "+n", and a signature held
// to a minimum x.
TEST_F(SignatureSheetTest, TimeSignatureForms)
{
    struct Case {
        short num, den, added;
        uint8_t symbol;
        const char* top;
        const char* bottom;
    } cases[] = {
        {4, 4, 0, 1, "c", ""}, {2, 2, 0, 1, "C", ""},   {3, 4, 0, 1, "3", "4"},  {2, 4, 0, 0, "2", "4"},
        {6, 8, 0, 0, "6", "8"}, {12, 8, 0, 0, "12", "8"}, {6, 8, 2, 0, "6+2", "8"}, {3, 16, 0, 0, "3", "16"},
    };
    OpenSheet(1300, 1);
    OnRow(0);
    const int y = int(float(Base(0)) - 2 * i);
    for (int c = 0; c < 8; c++) {
        const Case& k = cases[c];
        SCOPED_TRACE(k.top);
        DivisionTemporelle d{};
        d.numerateur = d.numerateurAffiche = k.num;
        d.denominateur = d.denominateurAffiche = k.den;
        d.numerateurAjoute = k.added;
        d.symbole = k.symbol;
        const short x = short(40 + c * 150);
        const size_t from = gSheet.size();
        const short after = TraceDivisionTemps(staff, x, short(y), -9999, &d);
        std::vector<SheetGlyph> g = Since(from);
        const std::string top = k.top, bottom = k.bottom;
        ASSERT_EQ(top.size() + bottom.size(), g.size());
        TextFontMusicale(staff, 72);
        const int x0 = x + Zoom(Word(22));
        const int wt = TextWidthCaractereMusical(k.top);
        const int wb = bottom.empty() ? 0 : TextWidthCaractereMusical(k.bottom);
        if (bottom.empty()) {
            EXPECT_EQ(uint8_t(top[0]), g[0].code);
            EXPECT_EQ(x0, g[0].x);
            EXPECT_EQ(y, g[0].y);
            EXPECT_EQ(x0 + Zoom(Word(23)), after);
            continue;
        }
        const int w = std::max(wt, wb);
        const int centre = x0 + w / 2;
        EXPECT_EQ(uint8_t(top[0]), g[0].code);
        EXPECT_EQ(centre - wt / 2, g[0].x);
        EXPECT_EQ(int(float(y) - i), g[0].y);
        const SheetGlyph& b = g[top.size()];
        EXPECT_EQ(uint8_t(bottom[0]), b.code);
        EXPECT_EQ(centre - wb / 2, b.x);
        EXPECT_EQ(int(float(y) + i) + Zoom(1), b.y);
        EXPECT_EQ(centre + w / 2 + Zoom(Word(23)), after);
    }
    // Held to a minimum x: the signature ends its gap before xMin.
    DivisionTemporelle d{};
    d.numerateurAffiche = 3;
    d.denominateurAffiche = 4;
    const size_t from = gSheet.size();
    const short xMin = 1250;
    TraceDivisionTemps(staff, 1200, short(y), xMin, &d);
    std::vector<SheetGlyph> g = Since(from);
    ASSERT_EQ(2u, g.size());
    const int w3 = TextWidthCaractereMusical("3"), w = std::max(w3, int(TextWidthCaractereMusical("4")));
    const int x0 = xMin - (w + Zoom(Word(23)));
    EXPECT_EQ(x0 + w / 2 - w3 / 2, g[0].x);
    CloseSheet("signatures_times.png");
}

// A percussion staff of standard notation shows its fixed sign, two bars over the middle three
// spaces, and never a key, whatever key it is given.
TEST_F(SignatureSheetTest, APercussionStaffShowsItsSignAndNoKey)
{
    (*staff)->typePortee = kPorteeBatterieStd;
    OpenSheet(400, 1);
    OnRow(0);
    Tonalite three;
    CvtTonaliteStdEnTonalite(3, 1, &three);
    Clef clef;
    CvtTypeClefEnClefStandard(1, &clef);
    const short x = 60;
    EXPECT_EQ(x + Zoom(6), TraceTonaliteArmature(staff, nullptr, &three, &clef, x, short(Zoom(72) / 12), 1, 1));
    EXPECT_EQ(x + Zoom(4), TraceTonaliteArmature(staff, nullptr, &three, &clef, 200, short(Zoom(72) / 12), 0, 1) - 200 + x);
    EXPECT_TRUE(gSheet.empty()) << "no glyph: neither a clef nor a key";
    TestImage image = ImageOfPixMap(GetGWorldPixMap(sheet));
    const int base = Base(0);
    auto dark = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int xx = x0; xx < x1; xx++) n += (image.at(xx, y) & 0xFF) < 0x80;
        return n;
    };
    // The frame's left and right edges stand between the second and the fourth line.
    EXPECT_GT(dark(x + Zoom(2), x + Zoom(2) + 2, int(base - 3 * i) + 2, int(base - i) - 2), int(i));
    EXPECT_GT(dark(x + Zoom(6) - 2, x + Zoom(6) + 1, int(base - 3 * i) + 2, int(base - i) - 2), int(i));
    EXPECT_EQ(0, dark(x + Zoom(2), x + Zoom(6), int(base - 5 * i), int(base - 4 * i) - 1)) << "nothing above the staff";
    CloseSheet("signatures_percussion.png");
}

// Clefs and keys as a damaged file may give them: unknown clef types, extreme line and octave
// shifts, sizes and reference notes, accidental codes no key uses and unknown natural policies.
// Nothing is drawn outside the drawing's coordinates, no key draws more than seven signs of a
// kind, and unknown codes draw nothing.
TEST_F(SignatureSheetTest, ClefsAndKeysFromDamagedFilesStayInBounds)
{
    struct Case {
        int32_t type;
        int8_t line, octave;
        uint8_t reference, size;
    } clefs[] = {
        {0, 0, 0, 0, 0},        {-7, 0, 0, 0, 0},      {99, 127, 127, 255, 255}, {1, -128, -128, 0, 1},
        {2, 127, 3, 255, 255},  {3, -128, -3, 0, 255}, {1, 0, 2, 200, 0},        {INT32_MAX, 5, 1, 127, 100},
    };
    OpenSheet(1400, 1);
    OnRow(0);
    Tonalite odd{};
    for (int d = 0; d < 7; d++) odd.alterations[d] = uint8_t(d == 0 ? 255 : d == 1 ? 7 : d == 2 ? 2 : d % 2 ? 1 : 3);
    odd.politiqueBecarres = -5;
    Tonalite all;
    CvtTonaliteStdEnTonalite(7, 1, &all);
    for (const Case& c : clefs) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " line " << int(c.line) << " octave " << int(c.octave));
        Clef clef{c.type, c.line, c.octave, c.reference, c.size, 0};
        int8_t flats[7], sharps[7];
        PositionsAlterationsArmure(&clef, flats, sharps);
        const size_t from = gSheet.size();
        const short after = TraceTonaliteArmature(staff, &all, &odd, &clef, 100, short(Zoom(72) / 12), 1, 1);
        EXPECT_GE(after, 100);
        int naturals = 0, sharpsDrawn = 0, flatsDrawn = 0;
        for (const SheetGlyph& g : Since(from)) {
            naturals += g.code == kGlypheBecarre;
            sharpsDrawn += g.code == kGlypheDiese;
            flatsDrawn += g.code == kGlypheBemol;
        }
        // The odd key: sharps on F and A, flats on G and B; the codes 255, 7 and 2 (on C, D, E)
        // draw nothing.
        EXPECT_EQ(2, sharpsDrawn);
        EXPECT_EQ(2, flatsDrawn);
        // From seven sharps under an unknown policy (counted as 1): C, D and E sharp are dropped
        // for codes that are not flats; G and B turn flat and are not cancelled.
        EXPECT_EQ(3, naturals);
    }
    CloseSheet("signatures_damaged.png");
}

}  // namespace
