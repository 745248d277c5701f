// Ties and slurs: the curve kinds drawn into a small port, the tie shape, and pages
// with slurs within a system, over a system break and a page break and between staves. What a
// page's links drew is the difference between the page drawn with them and drawn with them made
// invisible (thickness 0); pages are written as PNG for a look.
#include "notation/layout/graphic_mode.h"
#include "notation/marks/mark_placement.h"
#include "notation/marks/slur_params.h"
#include "notation/marks/ties_slurs.h"
#include "notation/notes/note_driver.h"
#include "notation/staves/staff_types.h"
#include "platform/files/preferences.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/sign_conversions.h"
#include "score/editing/links.h"
#include "score/editing/sign_editing.h"
#include "score/effect_records.h"
#include "tests/notation/pages/page_fixture.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

bool Encre(uint32_t p) { return ((p >> 16) & 0xFF) < 160 && ((p >> 8) & 0xFF) < 160 && (p & 0xFF) < 160; }

// A white port drawn into by `draw`; its pixels.
template <typename F>
TestImage Port(short w, short h, F draw, const std::string& png = "")
{
    Rect bounds = {0, 0, h, w};
    GWorldPtr world = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&before, &device);
    EXPECT_EQ(noErr, NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0));
    SetGWorld(world, nullptr);
    EraseRect(&bounds);
    ForeColor(blackColor);
    draw();
    if (!png.empty()) {
        std::filesystem::create_directories("test-images");
        EXPECT_EQ(noErr, QDWritePortPNG(world, ("test-images/" + png).c_str()));
    }
    TestImage image = ImageOfPixMap(GetGWorldPixMap(world));
    SetGWorld(before, device);
    DisposeGWorld(world);
    return image;
}

bool EncreDans(const TestImage& im, int x0, int y0, int x1, int y1)
{
    for (int y = std::max(0, y0); y <= std::min(im.height - 1, y1); y++)
        for (int x = std::max(0, x0); x <= std::min(im.width - 1, x1); x++)
            if (Encre(im.at(x, y))) return true;
    return false;
}

TEST(TieSlurCurve, EachKindDrawsItsShape)
{
    SetDpiDest(72);
    // From (20, 60) to (180, 60) with the control point 30 pixels up at the middle.
    struct Case {
        short forme;
        bool controle;   // ink at the control point
        bool corde;      // ink on the chord's middle
        bool cotes;      // ink on the bracket's sides
    } cases[] = {
        {kFormeCourbe, true, false, false},       {kFormeCrochet, true, false, true},
        {kFormeCrochetPointille, true, false, true}, {kFormeOnde, false, true, false},
        {kFormeCourbePointillee, true, false, false}, {kFormeDroite, false, true, false},
        {kFormeDroitePointillee, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.forme);
        TestImage im = Port(200, 100, [&] { TraceLiaisonCoule(0.0f, c.forme, 20, 60, 180, 60, 100, 30, 20); });
        EXPECT_EQ(c.controle, EncreDans(im, 95, 27, 105, 33));
        EXPECT_EQ(c.corde, EncreDans(im, 95, 57, 105, 63));
        EXPECT_EQ(c.cotes, EncreDans(im, 17, 42, 23, 48) && EncreDans(im, 177, 42, 183, 48));
        EXPECT_FALSE(EncreDans(im, 0, 80, 199, 99)) << "nothing below the chord";
    }
    // Ends too far apart, and an unknown kind, draw nothing.
    TestImage loin = Port(200, 100, [] { TraceLiaisonCoule(0.0f, 0, 20, 60, 10100, 60, 100, 30, 20); });
    EXPECT_FALSE(EncreDans(loin, 0, 0, 199, 99));
    TestImage inconnue = Port(200, 100, [] { TraceLiaisonCoule(0.0f, 7, 20, 60, 180, 60, 100, 30, 20); });
    EXPECT_FALSE(EncreDans(inconnue, 0, 0, 199, 99));
}

// Smooth curves as the plug-in draws them (antialiased) at print resolutions: a slur and a tie
// thick in the middle and tapering towards both ends, their edges following the curve without
// facets (the top edge, column by column, bends by less than a pixel from one column to the next).
TEST(TieSlurCurve, SmoothCurvesTaperWithoutFacets)
{
    const uint8_t lisse = pref.renduLisse;
    pref.renduLisse = 1;
    for (short dpi : {144, 300}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        SetDpiDest(dpi);
        const int32_t w = Zoom(200), h = Zoom(60), epaisseur = Zoom(10);
        struct Courbe {
            int32_t x1, x2, y, hauteur;
        } courbes[] = {{Zoom(10), Zoom(190), Zoom(30), Zoom(20)}, {Zoom(60), Zoom(110), Zoom(50), Zoom(6)}};
        TestImage im = Port(short(w), short(h), [&] {
            for (const Courbe& c : courbes)
                TraceLiaisonCoule(0.0f, kFormeCourbe, c.x1, c.y, c.x2, c.y, (c.x1 + c.x2) / 2, c.y - c.hauteur, epaisseur);
        }, "ties_slurs_smooth_" + std::to_string(dpi) + ".png");
        auto colonne = [&](int x, int y0, int y1, double* haut) {
            double encre = 0, premier = -1;
            for (int y = y0; y < y1; y++) {
                const double a = (255 - double(im.at(x, y) & 0xFF)) / 255;
                if (premier < 0 && a > 0) premier = y + 1 - a;
                encre += a;
            }
            if (haut != nullptr) *haut = premier;
            return encre;
        };
        const Courbe& slur = courbes[0];
        const double milieu = colonne((slur.x1 + slur.x2) / 2, 0, Zoom(40), nullptr);
        EXPECT_NEAR(milieu, epaisseur / 10.0, 0.5 * epaisseur / 10.0 + 0.5) << "the middle's thickness";
        const int pres = Zoom(4);
        EXPECT_LT(colonne(slur.x1 + pres, 0, Zoom(40), nullptr), 0.7 * milieu) << "thinner near the start";
        EXPECT_LT(colonne(slur.x2 - pres, 0, Zoom(40), nullptr), 0.7 * milieu) << "and near the end";
        std::vector<double> bord;
        for (int x = slur.x1 + pres; x <= slur.x2 - pres; x++) {
            double haut = 0;
            colonne(x, 0, Zoom(40), &haut);
            bord.push_back(haut);
        }
        double pire = 0;
        for (size_t k = 1; k + 1 < bord.size(); k++) pire = std::max(pire, std::abs(bord[k - 1] - 2 * bord[k] + bord[k + 1]));
        EXPECT_LT(pire, 1.0) << "the top edge bends smoothly";
        EXPECT_TRUE(EncreDans(im, courbes[1].x1 + pres, 0, courbes[1].x2 - pres, h - 1)) << "the tie";
    }
    pref.renduLisse = lisse;
    SetDpiDest(72);
}

// Both bracket kinds whose ends share an x open to the right by four points; the dotted one has no
// control height to divide out there and must not draw from an undefined one.
TEST(TieSlurCurve, BracketsWithBothEndsAtOneXOpenToTheRight)
{
    SetDpiDest(72);
    for (short forme : {kFormeCrochet, kFormeCrochetPointille}) {
        SCOPED_TRACE(testing::Message() << "kind " << forme);
        TestImage im = Port(100, 100, [&] { TraceLiaisonCoule(0.0f, forme, 50, 20, 50, 80, 50, 50, 10); });
        EXPECT_TRUE(EncreDans(im, 50, 18, 55, 22)) << "the top arm";
        EXPECT_TRUE(EncreDans(im, 53, 45, 56, 55)) << "the side, four points right";
        EXPECT_TRUE(EncreDans(im, 50, 78, 55, 82)) << "the bottom arm";
        EXPECT_FALSE(EncreDans(im, 0, 0, 48, 99)) << "nothing left of the ends";
        EXPECT_FALSE(EncreDans(im, 58, 0, 99, 99)) << "nothing past the bracket";
    }
}

TEST(TieSlurShape, TieShapeBySideStemsAndHeight)
{
    struct Case {
        bool dessus, basA, basB, variante;
        short hauteur;
        int dxDebut, dxFin, dy, ratioY;
    } cases[] = {
        {true, false, false, false, 10, 8, 2, -4, -460},  {true, true, false, false, 10, 5, 2, -4, -460},
        {true, true, false, true, 10, 9, -2, -4, -460},   {true, false, false, false, -4, 8, 2, -4, -700},
        {true, false, false, false, -3, 8, 2, -4, -460},  {true, false, false, false, -12, 8, 2, -4, -460},
        {false, false, false, false, 10, 4, 3, 5, 490},   {false, true, true, false, 10, 5, -2, 5, 490},
        {false, false, false, true, 10, 8, -1, 5, 490},   {false, true, false, true, 0, 9, -1, 5, 750},
        {false, false, false, false, -4, 4, 3, 5, 750},   {false, false, false, false, -5, 4, 3, 5, 490},
    };
    for (const Case& c : cases) {
        LiaisonCoule l{};
        l.bloque = 1;
        l.tension = 37;
        l.epaisseur = 10;
        AdjustTie(&l, c.dessus, c.basA, c.basB, c.variante, c.hauteur);
        SCOPED_TRACE(testing::Message() << "above " << c.dessus << " stems " << c.basA << c.basB << " variant "
                                        << c.variante << " height " << c.hauteur);
        EXPECT_EQ(c.dxDebut, l.dxDebut);
        EXPECT_EQ(c.dxFin, l.dxFin);
        EXPECT_EQ(c.dy, l.dyDebut);
        EXPECT_EQ(c.dy, l.dyFin);
        EXPECT_EQ(c.ratioY, l.ratioY);
        EXPECT_EQ(500, l.ratioX);
        EXPECT_EQ(2u, l.mode);
        EXPECT_EQ(0, l.bloque);
        EXPECT_EQ(37, l.tension) << "the tension is not the tie's to set";
        EXPECT_EQ(10, l.epaisseur);
    }
}

// ---------------------------------------------------------------------------------------------
// Pages

class TieSlurPageTest : public MusicFacePageTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(0, NbLiaisonsDifferees()) << "every deferred link was drawn by its system";
        MusicFacePageTest::TearDown();
    }

    // Print display at 144 dpi with room between the systems, so that each system's links can be
    // told apart and looked at.
    void LayOut()
    {
        Setup()->espacementSystemes = 120;
        info = PrInfo{144, 144, Rect{0, 0, 1684, 1190}};
        (*score)->resolutionImpression = 144;
        SetModeEcran(score, 2);
        RecalculeMiseEnPage(&doc);
        CalculeAiresGlobalePageDocument(&doc);
        InitAiresEcranImpression(&doc);
    }

    // A staff of `measures` 4/4 measures; pitch(m, b) gives each quarter's pitch.
    template <typename F>
    PorteeHandle Staff(int measures, F pitch)
    {
        PorteeHandle staff = NewPortee(score, kPorteeSolfege);
        EXPECT_NE(nullptr, staff);
        std::vector<Signe> signs;
        for (int m = 0; m < measures; m++)
            for (int b = 0; b < 4; b++) signs.push_back(Note(int8_t(pitch(m, b)), kDureeNoire));
        FillSigns(staff, signs);
        return staff;
    }
    PorteeHandle Staff(int measures)
    {
        return Staff(measures, [](int, int b) { return 64 + 2 * (b % 2); });
    }

    void Link(PorteeHandle a, int32_t i, PorteeHandle b, int32_t j, short forme = kFormeCourbe)
    {
        ASSERT_EQ(1, SetLiaison(a, i, b, j, 0));
        LiaisonCoule l;
        ASSERT_EQ(1, GetDataLiaisonNote(a, i, &l));
        ASSERT_EQ(10, l.epaisseur) << "a new link gets the default shape";
        l.forme = uint32_t(forme);
        SetDataLiaisonNote(a, i, &l);
        links_.push_back({a, i});
    }

    void Visible(bool visible)
    {
        for (auto& [staff, i] : links_) {
            LiaisonCoule l;
            ASSERT_EQ(1, GetDataLiaisonNote(staff, i, &l));
            l.epaisseur = visible ? 10 : 0;
            SetDataLiaisonNote(staff, i, &l);
        }
    }

    // The ink a page's links add: the page drawn with them less the page drawn without.
    TestImage LinkInk(short page, const std::string& name)
    {
        Visible(false);
        TestImage sans = Draw(page, "without_" + name);
        Visible(true);
        TestImage avec = Draw(page, name);
        TestImage diff = avec;
        for (size_t k = 0; k < diff.pixels.size() && k < sans.pixels.size(); k++)
            diff.pixels[k] = Encre(avec.pixels[k]) && !Encre(sans.pixels[k]) ? 0xFF000000u : 0xFFFFFFFFu;
        return diff;
    }

    // The box of the ink inside a system's band (its staves' rectangles widened by `marge`).
    struct Box {
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
        bool empty() const { return right < 0; }
    };
    static Box Ink(const TestImage& im, int x0, int x1, int y0, int y1)
    {
        Box b;
        for (int y = std::max(0, y0); y <= std::min(im.height - 1, y1); y++)
            for (int x = std::max(0, x0); x <= std::min(im.width - 1, x1); x++)
                if (Encre(im.at(x, y))) {
                    b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                }
        return b;
    }
    Box SystemInk(const TestImage& im, const Systeme* s, int marge = 40)
    {
        return Ink(im, s->aireTrace.left - 2, s->aireTrace.right + 2, s->aireTrace.top - marge, s->aireTrace.bottom + marge);
    }
    // Ink runs across x, split where `gap` columns are clear.
    static std::vector<Box> Clusters(const TestImage& im, int y0, int y1, int gap = 8)
    {
        std::vector<Box> r;
        int clear = gap;
        for (int x = 0; x < im.width; x++) {
            Box c = Ink(im, x, x, y0, y1);
            if (c.empty()) {
                clear++;
                continue;
            }
            if (clear >= gap) r.push_back(c);
            Box& b = r.back();
            b.left = std::min(b.left, x), b.right = x, b.top = std::min(b.top, c.top), b.bottom = std::max(b.bottom, c.bottom);
            clear = 0;
        }
        return r;
    }

    std::vector<std::pair<PorteeHandle, int32_t>> links_;
};

TEST_F(TieSlurPageTest, EveryKindWithinASystem)
{
    PorteeHandle staff = Staff(8, [](int, int) { return 64; });
    Refresh();
    // Link k, of kind k, from quarter 2k to quarter 2k + 1.
    for (short k = 0; k < 6; k++) Link(staff, 2 * k, staff, 2 * k + 1, k);
    Refresh();
    LayOut();
    ASSERT_GE(Pages(), 1);
    ASSERT_GE(Music(0)[0]->finMesure, 3) << "the six links on the first system";
    TestImage ink = LinkInk(1, "ties_slurs_kinds.png");
    const Systeme* s = Music(0)[0];
    const PorteeSysteme* e = GetPorteeSysteme(s, 0);
    const int bas = e->aireTrace.top + Zoom(e->ligneBase);
    std::vector<Box> c = Clusters(ink, s->aireTrace.top - 40, s->aireTrace.bottom + 40);
    ASSERT_EQ(6u, c.size()) << "one link drawn per measure";
    const int interligne = 6;
    for (size_t k = 0; k < c.size(); k++) {
        SCOPED_TRACE(testing::Message() << "kind " << k);
        // Stems go up: every link hangs below the heads, none reaches above the staff.
        EXPECT_GT(c[k].top, bas - 4 * interligne - 2);
        EXPECT_GT(c[k].right - c[k].left, 10) << "from one quarter to the next";
        if (k > 0) {
            EXPECT_GT(c[k].left, c[k - 1].right);
        }
    }
    // The curves and brackets reach their control point an interline below the chord; the wave
    // and the line stay near it.
    for (size_t k : {0u, 1u, 2u, 4u})
        EXPECT_GE(c[k].bottom - c[k].top, interligne) << "kind " << k;
    EXPECT_LE(c[5].bottom - c[5].top, 3) << "a straight line between heads of equal height";
}

// A link drawn without narrowing the clip to its staff's columns, where it keeps inside them,
// draws what it draws through the narrowed clip: random shapes (offsets, control points beyond
// the ends, thicknesses, tensions, kinds, marks on the source) with the staff's edges put across
// and around each curve, and the picture compared with the one drawn inside the clip narrowed
// beforehand, pixel for pixel. Edges that cut the curve must cut it, and curves clear of them
// keep every pixel.
TEST_F(TieSlurPageTest, LinksClearOfTheStaffsEdgesDrawAsThroughItsNarrowedClip)
{
    PorteeHandle staff = Staff(4);
    Refresh();
    Link(staff, 1, staff, 3);
    Refresh();
    LayOut();
    std::mt19937 random(2150);
    auto among = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // The staff placed on the page as a system places it while it is drawn.
    const BlocMiseEnPage garde = (*staff)->miseEnPage;
    auto place = [&] {
        BlocMiseEnPage& m = (*staff)->miseEnPage;
        m.aireEcran = Rect{300, 40, 500, 1160};
        m.basLigneEcran = 100;
        m.hauteurEcran = 200;
        m.interligneEcran = 12.0f;
    };
    int cut = 0, clear = 0;
    for (int round = -1; round < 40; round++) {
        SCOPED_TRACE(round);
        LiaisonCoule l;
        ASSERT_EQ(1, GetDataLiaisonNote(staff, 1, &l));
        l.dxDebut = int8_t(among(-30, 30)), l.dyDebut = int8_t(among(-30, 30));
        l.dxFin = int8_t(among(-30, 30)), l.dyFin = int8_t(among(-30, 30));
        l.ratioX = int16_t(among(-400, 1400)), l.ratioY = int16_t(among(-4000, 4000));
        l.epaisseur = int8_t(among(1, 60)), l.tension = int16_t(among(-50, 300));
        l.forme = uint32_t(among(0, 9) < 8 ? kFormeCourbe : among(1, 5));
        SetDataLiaisonNote(staff, 1, &l);
        if (round % 5 == 4) AddMarkNote(staff, 1, among(1, 5), 0, 0, 0);
        place();
        BigPt a, c, b;
        ASSERT_EQ(1, CalculeCoordonneesLiaison(1, staff, 1, 0, -1, &a, &c, &b, nullptr, 0, nullptr, nullptr));
        if (round < 0) continue;  // the first head positions after the staff is placed by hand are stale
        const int lo = std::min({a.h, c.h, b.h}), hi = std::max({a.h, c.h, b.h});
        const Signe signe = (*(*staff)->signes)[1];
        auto draw = [&](int left, int right, bool narrowed) {
            (*staff)->miseEnPage.aireEcran.left = short(left), (*staff)->miseEnPage.aireEcran.right = short(right);
            return Port(1200, 1500, [&] {
                const Rect bornes = {-32767, short(left), 32767, short(right)};
                RgnHandle garde = narrowed ? AddRectAuClip(&bornes) : nullptr;
                TraceLiaisonBrut(staff, -32768, 1, &signe, 0, -1, 0);
                if (garde != nullptr) RestaureClip(garde);
            });
        };
        const int left = std::max(1, lo + among(-60, 30)), right = std::max(left + 1, hi + among(-30, 60));
        const TestImage alone = draw(left, right, false);
        EXPECT_EQ(alone.pixels, draw(left, right, true).pixels) << "edges " << left << ", " << right;
        const TestImage open = draw(1, 1199, false);
        ASSERT_TRUE(std::any_of(open.pixels.begin(), open.pixels.end(), Encre)) << "the link drawn";
        (alone.pixels == open.pixels ? clear : cut)++;
    }
    (*staff)->miseEnPage = garde;
    EXPECT_GE(cut, 5) << "edges across the curve";
    EXPECT_GE(clear, 5) << "edges clear of it";
}

TEST_F(TieSlurPageTest, SlursOverASystemBreakAndAPageBreak)
{
    PorteeHandle staff = Staff(160);
    Refresh();
    LayOut();
    ASSERT_GE(Pages(), 2);
    ASSERT_GE(Music(0).size(), 2u);
    const int fin1 = Music(0)[0]->finMesure;             // first measure of the second system
    const int finPage = Music(0).back()->finMesure;      // first measure of page 2
    Link(staff, 4 * (fin1 - 1) + 2, staff, 4 * fin1 + 1);
    Link(staff, 4 * (finPage - 1) + 1, staff, 4 * finPage + 2);
    Refresh();
    LayOut();
    ASSERT_EQ(fin1, Music(0)[0]->finMesure) << "the links change no layout";
    ASSERT_EQ(finPage, Music(0).back()->finMesure);
    TestImage page1 = LinkInk(1, "ties_slurs_breaks_1.png");
    TestImage page2 = LinkInk(2, "ties_slurs_breaks_2.png");
    auto ends = [&](const TestImage& im, const Systeme* s, bool tail) {
        SCOPED_TRACE(testing::Message() << "measures " << s->premiereMesure << "-" << s->finMesure);
        Box b = SystemInk(im, s);
        ASSERT_FALSE(b.empty()) << "a piece in this system";
        if (tail) {
            EXPECT_GE(b.right, s->aireTrace.right - 8) << "runs to the system's end";
        } else {
            EXPECT_LE(b.left, s->aireTrace.left + 60) << "starts after the clef and key";
            EXPECT_GT(b.left, s->aireTrace.left + 10);
        }
        EXPECT_GE(b.top, s->aireTrace.top - 10) << "within its own system";
        EXPECT_LE(b.bottom, s->aireTrace.bottom + 30);
    };
    ends(page1, Music(0)[0], true);
    ends(page1, Music(0)[1], false);
    ends(page1, Music(0).back(), true);
    ends(page2, Music(1)[0], false);
    // Systems the links do not reach get none of them.
    for (size_t k = 2; k + 1 < Music(0).size(); k++) EXPECT_TRUE(SystemInk(page1, Music(0)[k]).empty()) << k;
}

TEST_F(TieSlurPageTest, SlursBetweenStaves)
{
    PorteeHandle haut = Staff(4, [](int, int) { return 72; });
    PorteeHandle bas = Staff(4, [](int, int) { return 52; });
    Refresh();
    Link(haut, 1, bas, 3);   // to a lower staff: kept for the post-pass
    Link(bas, 9, haut, 11);  // to a higher one: drawn at once
    Refresh();
    LayOut();
    TestImage ink = LinkInk(1, "ties_slurs_staves.png");
    const Systeme* s = Music(0)[0];
    ASSERT_EQ(2, NbPorteesSysteme(s));
    const Rect a = GetPorteeSysteme(s, 0)->aireTrace, b = GetPorteeSysteme(s, 1)->aireTrace;
    std::vector<Box> c = Clusters(ink, s->aireTrace.top - 40, s->aireTrace.bottom + 40);
    ASSERT_EQ(2u, c.size());
    for (const Box& k : c) {
        EXPECT_LE(k.top, a.bottom) << "from the upper staff";
        EXPECT_GE(k.bottom, b.top) << "to the lower one";
    }

    // On the ribbon the post-pass keeps links off the staves' fixed clef column: a column wider
    // than the staff leaves nothing of the kept link; none (or a page) draws it.
    auto posterieure = [&](int16_t mode, int16_t colonne) {
        const int16_t modeGarde = (*score)->modeEcran, colonneGarde = (*score)->largeurZoneCle;
        (*score)->modeEcran = mode;
        (*score)->largeurZoneCle = colonne;
        // The staves placed as the page drawing places them for their system.
        const BlocMiseEnPage gardes[2] = {(*haut)->miseEnPage, (*bas)->miseEnPage};
        for (int k = 0; k < 2; k++) {
            const PorteeSysteme e = *GetPorteeSysteme(s, k);
            BlocMiseEnPage& m = (*(k == 0 ? haut : bas))->miseEnPage;
            m.aireEcran = e.aireTrace;
            m.basLigneEcran = short(Zoom(e.ligneBase));
            m.hauteurEcran = short(e.aireTrace.bottom - e.aireTrace.top);
        }
        TestImage im = Port(short(ink.width), short(ink.height), [&] {
            const Signe signe = (*(*haut)->signes)[1];
            TraceLiaisonEntreDeuxNotes(haut, -32768, 1, &signe, 0, signe.indexParamEffet);
            EXPECT_EQ(1, NbLiaisonsDifferees());
            TraceLiaisonPostTraitement(score);
        });
        (*score)->modeEcran = modeGarde;
        (*score)->largeurZoneCle = colonneGarde;
        (*haut)->miseEnPage = gardes[0];
        (*bas)->miseEnPage = gardes[1];
        return !Ink(im, 0, im.width - 1, 0, im.height - 1).empty();
    };
    EXPECT_TRUE(posterieure(0, 0));
    EXPECT_FALSE(posterieure(0, 32000));
    EXPECT_TRUE(posterieure(2, 32000)) << "prints have no clef column";
}

// ---------------------------------------------------------------------------------------------
// Automatic placement

class SlurPlacementTest : public TieSlurPageTest {
protected:
    void SetUp() override
    {
        TieSlurPageTest::SetUp();
        pref.ajustementAutoCoules = 1;
        SetCurrentModeGraphique(score);
    }
    // The curve's height at x on the ribbon at the placement's zoom: the two segments through
    // the control point.
    struct Points {
        BigPt a, c, b;
    };
    Points Ribbon(PorteeHandle staff, int32_t note)
    {
        Points p{};
        const int16_t z = FixeParamsPourCalculCoules(score, nullptr);
        EXPECT_EQ(1, CalculeCoordonneesLiaison(0, staff, note, 0, -1, &p.a, &p.c, &p.b, nullptr, 0, nullptr, nullptr));
        RestaureParamsPourCalculCoules(score, nullptr, z);
        return p;
    }
    BigRect Box(PorteeHandle staff, int32_t i)
    {
        BigRect r{};
        const int16_t z = FixeParamsPourCalculCoules(score, nullptr);
        VectCvtIndexNoteEnAireRuban(staff, i, &r);
        RestaureParamsPourCalculCoules(score, nullptr, z);
        return r;
    }
    static double CurveAt(const Points& p, double x)
    {
        const BigPt& a = x < p.c.h ? p.a : p.c;
        const BigPt& b = x < p.c.h ? p.c : p.b;
        return a.v + double(b.v - a.v) * (x - a.h) / double(b.h - a.h);
    }
    LiaisonCoule Data(PorteeHandle staff, int32_t i)
    {
        LiaisonCoule l{};
        EXPECT_EQ(1, GetDataLiaisonNote(staff, i, &l));
        return l;
    }
    // rMin and rMax of the default style for a slur W ribbon pixels wide.
    static double RMin(double w) { return 75.0 / (400.0 + w); }
    static double RMax(double w) { return 120.0 / (400.0 + w); }
};

TEST_F(SlurPlacementTest, HeightClearsTheNotesBetweenWithinTheStyleBounds)
{
    // Measure 0: a high note between two low ones; measure 1: nothing between; measure 2: a tie.
    PorteeHandle staff = Staff(3, [](int m, int b) { return m == 0 && b == 1 ? 84 : m == 2 ? 62 : 60 + b; });
    Refresh();
    Link(staff, 0, staff, 2);
    Link(staff, 4, staff, 5);
    Link(staff, 8, staff, 9);
    {
        LiaisonCoule l = Data(staff, 8);
        l.mode = 2;
        SetDataLiaisonNote(staff, 8, &l);
    }
    Refresh();
    for (int32_t n : {0, 4, 8}) AjusteCoule(staff, n, 1, 0);

    // Over the high note: the curve passes above its head box.
    Points p = Ribbon(staff, 0);
    const BigRect haute = Box(staff, 1);
    const double milieu = (haute.left + haute.right) / 2.0;
    EXPECT_LT(CurveAt(p, milieu), haute.top) << "the slur clears the high head";
    LiaisonCoule l = Data(staff, 0);
    EXPECT_LT(l.ratioY, 0) << "above";
    const double w0 = p.b.h - p.a.h;
    const double h0 = (p.a.v + (p.b.v - p.a.v) * double(p.c.h - p.a.h) / w0) - p.c.v;
    EXPECT_LE(h0, w0 * RMax(w0) + 2) << "no higher than the style allows";

    // Nothing between: the least height the style gives, W x rMin (within the interline rounding).
    Points q = Ribbon(staff, 4);
    const double w = q.b.h - q.a.h;
    const double h = (q.a.v + (q.b.v - q.a.v) * double(q.c.h - q.a.h) / w) - q.c.v;
    EXPECT_NEAR(w * RMin(w), h, 2.0);

    // The tie keeps the tie shape above.
    LiaisonCoule t = Data(staff, 8);
    EXPECT_EQ(-460, t.ratioY);
    EXPECT_EQ(-4, t.dyDebut);
    EXPECT_EQ(-4, t.dyFin);
    EXPECT_EQ(500, t.ratioX);
}

TEST_F(SlurPlacementTest, KeptShapes)
{
    PorteeHandle staff = Staff(2);
    PorteeHandle autre = Staff(2);
    Refresh();
    Link(staff, 0, staff, 3);               // placed by hand
    Link(staff, 4, staff, 7, kFormeCrochet);  // a bracket
    Link(staff, 1, autre, 2);               // to another staff
    LiaisonCoule l = Data(staff, 0);
    l.bloque = 1;
    l.ratioY = -1234;
    SetDataLiaisonNote(staff, 0, &l);
    const LiaisonCoule bracket = Data(staff, 4), croisee = Data(staff, 1);
    for (int32_t n : {0, 4, 1}) AjusteCoule(staff, n, 1, 0);
    EXPECT_EQ(-1234, Data(staff, 0).ratioY) << "a hand-placed slur stays";
    const LiaisonCoule apres = Data(staff, 4);
    EXPECT_EQ(0, std::memcmp(&bracket, &apres, sizeof bracket)) << "a bracket keeps its shape";
    EXPECT_EQ(croisee.ratioY, Data(staff, 1).ratioY) << "a slur to another staff keeps its height";
    EXPECT_EQ(croisee.dyDebut, Data(staff, 1).dyDebut) << "and its ends";
    AjusteCoule(staff, 0, 1, 1);
    EXPECT_NE(-1234, Data(staff, 0).ratioY) << "unless forced";
}

// A note between the ends whose box middle lies exactly at the start's x gives no line from the
// start through it: it is passed over, so the slur keeps the height it has without it.
TEST_F(SlurPlacementTest, NoteCentredOnAnEndIsPassedOver)
{
    PorteeHandle staff = Staff(1, [](int, int b) { return b == 3 ? 62 : 60; });
    (*(*staff)->signes)[2].hauteur = kSigneSilence;
    Refresh();
    Link(staff, 0, staff, 3);
    AjusteCoule(staff, 0, 1, 0);
    const Points p = Ribbon(staff, 0);
    // Note 1's box is given by the test: far below the slur, then with its middle exactly on the
    // start point and above the slur.
    static int32_t gX, gY;
    auto slot = (*staff)->vecteurs.aireRubanNote;
    (*staff)->vecteurs.aireRubanNote = [](PorteeHandle s, int32_t i, BigRect* r) -> short {
        if (i != 1) return VectCvtIndexNoteEnAireRuban(s, i, r);
        *r = {gX - 5, gX + 5, gY - 4, gY + 4};
        return 1;
    };
    gX = (p.a.h + p.b.h) / 2, gY = p.a.v + 400;
    AjusteCoule(staff, 0, 1, 0);
    const short sansObstacle = Data(staff, 0).ratioY;
    gX = p.a.h, gY = p.a.v - 40;
    AjusteCoule(staff, 0, 1, 0);
    (*staff)->vecteurs.aireRubanNote = slot;
    EXPECT_EQ(sansObstacle, Data(staff, 0).ratioY) << "the note at the start's x sets no height";
}

TEST_F(SlurPlacementTest, SettersReportAMissingRecord)
{
    PorteeHandle staff = Staff(1);
    Refresh();
    Link(staff, 0, staff, 2);
    SetParamLiaisonCouleNote(staff, 0, 300, -300, 400, -700, 2, 3);
    LiaisonCoule l = Data(staff, 0);
    EXPECT_EQ(127, l.dxDebut) << "held to the byte, not wrapped";
    EXPECT_EQ(-128, l.dyDebut);
    EXPECT_EQ(400, l.ratioX);
    EXPECT_EQ(-700, GetRatioYLiaisonCouleNote(staff, 0));
    SetEpaisseurLiaisonCouleNote(staff, 0, 4);
    SetCouleurLiaisonCouleNote(staff, 0, 5);
    EXPECT_EQ(4, Data(staff, 0).epaisseur);
    EXPECT_EQ(5, Data(staff, 0).couleur);
    // Note 1 has no effect record: nothing changes and 0 is read.
    ASSERT_EQ(-1, (*(*staff)->signes)[1].indexParamEffet);
    SetParamLiaisonCouleNote(staff, 1, 1, 1, 1, 1, 1, 1);
    SetEpaisseurLiaisonCouleNote(staff, 1, 3);
    EXPECT_EQ(0, GetRatioYLiaisonCouleNote(staff, 1));
    EXPECT_EQ(-1, (*(*staff)->signes)[1].indexParamEffet);
}


// A melody with slurs over rising and falling phrases and ties between repeated notes, placed by
// the automatic placement of the whole score and drawn for a look: slurs clear the heads (and the
// stems on their side), ties sit between the heads they join.
TEST_F(SlurPlacementTest, PlacedSlursAndTiesOnAPage)
{
    const int melodie[16] = {60, 64, 67, 72, 71, 67, 64, 62, 65, 65, 69, 74, 72, 72, 67, 60};
    PorteeHandle staff = Staff(4, [&](int m, int b) { return melodie[4 * m + b]; });
    // Stems away from the middle line, as the automatic stem directions give them.
    for (int32_t k = 0; k < 16; k++)
        if (melodie[k] >= 71) (*(*staff)->signes)[k].flags |= 0x2000;
    Refresh();
    Link(staff, 0, staff, 3);    // a rising phrase, stems up: the slur above clears the stems
    Link(staff, 4, staff, 7);    // falling from stems down to stems up
    Link(staff, 8, staff, 9);    // a tie
    {
        LiaisonCoule l = Data(staff, 8);
        l.mode = 2;
        SetDataLiaisonNote(staff, 8, &l);
    }
    Link(staff, 10, staff, 12);  // over a high note between
    Refresh();
    AjusteCoulesPartition(score);
    EXPECT_EQ(490, Data(staff, 8).ratioY) << "the tie below its stem-up notes";
    EXPECT_EQ(5, Data(staff, 8).dyDebut);
    for (int32_t n : {0, 4, 10}) {
        SCOPED_TRACE(testing::Message() << "slur from " << n);
        const Points p = Ribbon(staff, n);
        const int32_t j = n == 0 ? 3 : n == 4 ? 7 : 12;
        const bool dessus = Data(staff, n).ratioY < 0;
        for (int32_t k = n + 1; k < j; k++) {
            const BigRect b = Box(staff, k);
            const double y = CurveAt(p, (b.left + b.right) / 2.0);
            if (dessus) {
                EXPECT_LT(y, b.top) << "above head " << k;
            } else {
                EXPECT_GT(y, b.bottom) << "below head " << k;
            }
        }
    }
    LayOut();
    Draw(1, "ties_slurs_placed.png");
}


// A mark on the slur's side of the first note pushes the slur's start past it: a fermata over a
// stem-down head turns under it with the stem, and the slur below then starts beyond the fermata,
// not at the stem's end.
TEST_F(SlurPlacementTest, AMarkOnTheSlursSideMovesTheStart)
{
    PorteeHandle staff = Staff(1, [](int, int b) { return 72 + b; });
    for (int32_t k = 0; k < 4; k++) (*(*staff)->signes)[k].flags |= 0x2000;  // stems down
    Refresh();
    Link(staff, 0, staff, 3);
    AjusteCoule(staff, 0, 0, 0);
    const int sans = Data(staff, 0).dyDebut;
    ASSERT_GE(AddMarkNote(staff, 0, 49, 0, 0, 0), 0);
    int32_t haut = 0, bas = 0;
    const int16_t z = FixeParamsPourCalculCoules(score, nullptr);
    CalculeDeltaYMarks(staff, 0, &haut, &bas);
    RestaureParamsPourCalculCoules(score, nullptr, z);
    // With the ribbon's real head width the plain start already sits as low as the fermata's foot.
    ASSERT_GE(bas, sans) << "the fermata reaches at least as far down as the stem";
    AjusteCoule(staff, 0, 0, 0);
    EXPECT_GE(Data(staff, 0).dyDebut, bas + 2) << "the start clears the fermata";
    EXPECT_GT(Data(staff, 0).ratioY, 0) << "still below";
}

// Systems after systems of a page: the links coming into each system from earlier signs, carried
// from one system to the next of the staff, start the walk where a fresh search from the staff's
// first sign does, over links short and long (across many systems), between staves and with a
// destination that cannot be found, for windows that go on, jump ahead and go back.
std::vector<std::pair<PorteeHandle, int32_t>>* gNotesTracees = nullptr;
int32_t NoteTracee(PorteeHandle staff, short, short, Signe*, int32_t, int32_t index, int32_t, short, short, short)
{
    if (gNotesTracees != nullptr) gNotesTracees->push_back({staff, index});
    return index + 1;
}

TEST_F(TieSlurPageTest, LinksIntoASystemAreFoundAsByAFreshSearch)
{
    constexpr int kMeasures = 48;
    PorteeHandle a = Staff(kMeasures), b = Staff(kMeasures);
    Refresh();
    std::mt19937 random(21);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const int32_t nb = kMeasures * 4;
    for (int k = 0; k < 40; k++) {
        PorteeHandle from = pick(2) == 0 ? a : b;
        PorteeHandle to = pick(6) == 0 ? (from == a ? b : a) : from;
        const int32_t i = pick(nb - 2);
        const int32_t span = pick(4) == 0 ? 20 + pick(80) : 1 + pick(6);
        Link(from, i, to, std::min(nb - 1, i + span));
    }
    // A link whose destination lost its end.
    Link(a, 3, a, 90);
    ParamEffet* bout = GetParamEffetIndexNote(a, 90);
    ASSERT_NE(nullptr, bout);
    bout->liaison.idDest = 0;
    Refresh();
    LayOut();
    for (PorteeHandle s : {a, b}) (*s)->vecteurs.traceNotes = NoteTracee;

    // Windows of whole measures, mostly going on, sometimes back.
    std::vector<std::pair<int, int>> fenetres;
    for (int m = 0; m < kMeasures;) {
        const int fin = std::min(kMeasures, m + 1 + pick(6));
        fenetres.push_back({m, fin});
        m = pick(6) == 0 ? std::max(0, m - 10) : fin;
    }
    auto trace = [&](bool page) {
        std::vector<std::vector<std::pair<PorteeHandle, int32_t>>> r;
        if (page) OuvrePageSignes();
        for (auto [m0, m1] : fenetres) {
            r.emplace_back();
            gNotesTracees = &r.back();
            for (PorteeHandle s : {a, b})
                TraceSignesPortee(s, 0, 0, CvtMesureEnTemps(score, m0), CvtMesureEnTemps(score, m1));
        }
        if (page) FermePageSignes();
        gNotesTracees = nullptr;
        return r;
    };
    const auto fresh = trace(false);
    const auto carried = trace(true);
    ASSERT_EQ(fresh.size(), carried.size());
    size_t avant = 0;
    for (size_t w = 0; w < fresh.size(); w++) {
        EXPECT_EQ(fresh[w], carried[w]) << "window " << fenetres[w].first << " .. " << fenetres[w].second;
        const int32_t premier = fenetres[w].first * 4;
        for (auto [s, i] : fresh[w])
            if (i < premier) avant++;
    }
    EXPECT_GT(avant, 10u) << "some walks start at an earlier link's source";
    for (PorteeHandle s : {a, b}) (*s)->vecteurs.traceNotes = TraceNotesStd;
}

// The links each staff keeps from one page to the next follow the score through edits: after each
// random edit (links made, moved, undone or left without their end, notes lengthened or
// shortened, signs inserted and removed) systems drawn in any order, as pages are when the reader
// jumps about, start where a search from the staff's first sign does.
TEST_F(TieSlurPageTest, KeptLinksFollowEditsAndPagesInAnyOrder)
{
    constexpr int kMeasures = 32;
    PorteeHandle a = Staff(kMeasures), b = Staff(kMeasures);
    Refresh();
    LayOut();
    std::mt19937 random(2101);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    auto nb = [](PorteeHandle s) { return (*s)->nbSignes; };
    auto link = [&] {
        PorteeHandle from = pick(2) == 0 ? a : b;
        PorteeHandle to = pick(5) == 0 ? (from == a ? b : a) : from;
        const int32_t i = pick(nb(from) - 2);
        const int32_t span = pick(4) == 0 ? 12 + pick(60) : 1 + pick(5);
        SetLiaison(from, i, to, std::min(nb(to) - 1, i + span), 0);
    };
    for (int k = 0; k < 24; k++) link();
    for (PorteeHandle s : {a, b}) (*s)->vecteurs.traceNotes = NoteTracee;
    OublieLiaisonsSortantes();

    auto walks = [&](const std::vector<int>& ordre, bool page) {
        std::vector<std::vector<std::pair<PorteeHandle, int32_t>>> r;
        for (int m : ordre) {
            r.emplace_back();
            gNotesTracees = &r.back();
            if (page) OuvrePageSignes();
            for (PorteeHandle s : {a, b})
                TraceSignesPortee(s, 0, 0, CvtMesureEnTemps(score, m), CvtMesureEnTemps(score, m + 2));
            if (page) FermePageSignes();
        }
        gNotesTracees = nullptr;
        return r;
    };
    size_t avant = 0;
    for (int edit = 0; edit < 40; edit++) {
        PorteeHandle s = pick(2) == 0 ? a : b;
        switch (pick(5)) {
        case 0: link(); break;
        case 1: {
            // A link undone at its source only: its destination keeps an end nobody reaches.
            const int32_t i = pick(nb(s));
            if (GetLiaisonSourceNote(s, i, nullptr, 0) != 0)
                SetLiaisonSourceNote(s, i, 0, nullptr, 0);
            else
                link();
            break;
        }
        case 2: {
            // A note lengthened or shortened, as the editing does it.
            const int32_t i = pick(nb(s));
            (*(*s)->signes)[i].duree = pick(2) == 0 ? kDureeNoire * 5 : kDureeNoire / 4;
            ClrTurboCvtTempsEnIndexNote(s, i);
            break;
        }
        case 3: {
            const int32_t i = pick(nb(s));
            ASSERT_EQ(1, InsereSigne(s, i));
            RazNote(&(*(*s)->signes)[i], 67, kDureeNoire);
            ClrTurboCvtTempsEnIndexNote(s, i);
            break;
        }
        default:
            if (nb(s) > 8) {
                ASSERT_EQ(1, SupprimeSigne(s, pick(nb(s))));
            }
            break;
        }
        // Pages of two measures, drawn in a shuffled order, each one twice.
        std::vector<int> ordre;
        for (int m = 0; m + 2 <= kMeasures; m += 2) ordre.push_back(m);
        std::shuffle(ordre.begin(), ordre.end(), random);
        ordre.insert(ordre.end(), ordre.begin(), ordre.begin() + 4);
        const auto fresh = walks(ordre, false);
        const auto kept = walks(ordre, true);
        ASSERT_EQ(fresh.size(), kept.size());
        for (size_t w = 0; w < fresh.size(); w++) {
            ASSERT_EQ(fresh[w], kept[w]) << "edit " << edit << ", measure " << ordre[w];
            for (auto [st, i] : fresh[w])
                if (i < CvtTempsEnIndexNote(st, CvtMesureEnTemps(score, ordre[w]))) avant++;
        }
    }
    EXPECT_GT(avant, 40u) << "walks often start at an earlier link's source";
    for (PorteeHandle s : {a, b}) (*s)->vecteurs.traceNotes = TraceNotesStd;
}

}  // namespace
