// Graphic objects of staves: the block's upkeep (ids, sign removal, nested place saving), objects
// anchored by time and by position followed through a measure deletion, the natural frames, a
// drawn line's arrow head, and a page of every kind of object (written as PNG for a look).
#include "notation/marks/graphic_objects.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/zoom.h"
#include "platform/images/platform_images.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/ribbon_anchors.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/measure_insertion.h"
#include "score/effect_records.h"
#include "score/upcalls.h"
#include "tests/notation/marks/catching_offscreen.h"
#include "tests/notation/pages/page_fixture.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/shapes.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::pair<Point, Point>> gLines;
std::vector<Point> gThickEnds;  // the ends of lines drawn with a pen 3 pixels wide

void CatchLine(Point to)
{
    Point from;
    GetPen(&from);
    gLines.push_back({from, to});
    CGrafPtr port;
    GetPort(&port);
    Point pen;
    GetPortPenSize(port, &pen);
    if (pen.h == 3) gThickEnds.push_back(to);
    StdLine(to);
}

// A PNG made by the system's own writer.
Handle PngBytes(short width, short height)
{
    GWorldPtr g = CreeOffscreen(width, height, 24);
    if (g == nullptr) return nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&before, &device);
    SetGWorld(g, nullptr);
    Rect r = {0, 0, height, width};
    RGBColor blue = {0x2000, 0x4000, 0xE000};
    RGBForeColor(&blue);
    PaintOval(&r);
    ForeColor(33);
    SetGWorld(before, device);
    FILE* f = std::tmpfile();
    Handle h = nullptr;
    if (f != nullptr && SystemDependantCvtOffscreenToImage("png", g, 72, f, 0)) {
        long n = std::ftell(f);
        std::rewind(f);
        h = NewHandleMem(int32_t(n), FourCC('t', 'p', 'n', 'g'));
        if (h != nullptr && std::fread(*h, 1, size_t(n), f) != size_t(n)) LibereHandle(&h);
    }
    if (f != nullptr) std::fclose(f);
    QorbClosePortOffscreen(g);
    return h;
}

class GraphicObjectsTest : public MusicFacePageTest {
protected:
    void SetUp() override
    {
        MusicFacePageTest::SetUp();
        RegisterGraphiquesScoreHooks();
    }

    Graphique& Add(PorteeHandle staff, int32_t left, int32_t right, uint8_t anchoring = 0, int32_t top = -60,
                   int32_t bottom = -30)
    {
        int32_t i = NewGraphique(staff);
        EXPECT_GE(i, 0);
        Graphique* g = &reinterpret_cast<Graphique*>(*(*staff)->graphiques)[i];
        g->gauche = left;
        g->droite = right;
        g->haut = top;
        g->bas = bottom;
        g->ancrage = anchoring;
        return *g;
    }
    static Graphique& At(PorteeHandle staff, int32_t i) { return reinterpret_cast<Graphique*>(*(*staff)->graphiques)[i]; }

    // The ribbon x in 1/32 point of a time.
    int32_t Position(int32_t time) const { return DeZoomRuban(score, CvtTempsEnPixelRuban(score, time)) * 32; }
};

TEST_F(GraphicObjectsTest, BlockUpkeepByIndexAndIdentifier)
{
    Build(1, 2);
    PorteeHandle staff = (*score)->portees[0];
    for (uint32_t id : {0u, 7u, 9u, 7u}) Add(staff, 0, kDureeNoire).identifiant = id;
    ASSERT_EQ(4, (*staff)->nbGraphiques);
    EXPECT_EQ(nullptr, GetGraphiqueFromID(staff, 0)) << "identifier 0 never matches";
    EXPECT_EQ(&At(staff, 1), GetGraphiqueFromID(staff, 7)) << "the first of that identifier";
    DeleteGraphiqueFromID(staff, 0);
    EXPECT_EQ(4, (*staff)->nbGraphiques);
    DeleteGraphiqueFromID(staff, 7);
    ASSERT_EQ(3, (*staff)->nbGraphiques);
    EXPECT_EQ(9u, At(staff, 1).identifiant);
    EXPECT_EQ(7u, At(staff, 2).identifiant);
    // An index out of range changes nothing.
    DeleteGraphique(staff, 3);
    DeleteGraphique(staff, -1);
    EXPECT_EQ(3, (*staff)->nbGraphiques);

    // Removing a sign's effect record takes the objects its picture marks name.
    short k = NewParamEffet(staff);
    ASSERT_GE(k, 0);
    ParamEffet* record = &reinterpret_cast<ParamEffet*>(*(*staff)->paramEffets)[k];
    Mark mark{};
    mark.code = 106;
    mark.idGraphique = 9;
    ASSERT_GE(AjouteMarkParamEffet(record, &mark), 0);
    DeleteRelatedGraphiques(staff, k);
    ASSERT_EQ(2, (*staff)->nbGraphiques);
    EXPECT_EQ(nullptr, GetGraphiqueFromID(staff, 9));
    DeleteRelatedGraphiques(staff, -1);
    EXPECT_EQ(2, (*staff)->nbGraphiques);

    // A new record starts zeroed; freeing the staff's objects leaves none.
    At(staff, 0).donnees = PngBytes(8, 8);
    int32_t i = NewGraphique(staff);
    EXPECT_EQ(0, At(staff, i).gauche);
    EXPECT_EQ(nullptr, At(staff, i).donnees);
    DisposeGraphiques(staff);
    EXPECT_EQ(0, (*staff)->nbGraphiques);
    EXPECT_EQ(nullptr, (*staff)->graphiques);
}

TEST_F(GraphicObjectsTest, NestedPlaceSavingActsAtTheOutermostLevel)
{
    Build(1, 4);
    PorteeHandle staff = (*score)->portees[0];
    // Around a layout change a position-anchored object keeps its place in its measure.
    const int32_t x = Position(CvtMesureEnTemps(score, 2) + kDureeNoire);
    Add(staff, x, x + 32 * 32, 1);
    PreservePositionGraphiques(score, 0);
    const int32_t anchor = At(staff, 0).ancreSauvee;
    ASSERT_EQ(2, anchor / 10000);
    At(staff, 0).ancreSauvee = 12345;
    PreservePositionGraphiques(score, 0);  // saves nothing
    EXPECT_EQ(12345, At(staff, 0).ancreSauvee);
    At(staff, 0).ancreSauvee = anchor;
    At(staff, 0).gauche = 0;
    At(staff, 0).droite = 32 * 32;
    RestaurePositionGraphiques(score, 0);  // the inner restore rewrites nothing
    EXPECT_EQ(0, At(staff, 0).gauche);
    RestaurePositionGraphiques(score, 0);
    EXPECT_NEAR(x, At(staff, 0).gauche, 32) << "back in its measure";
    EXPECT_EQ(32 * 32, At(staff, 0).droite - At(staff, 0).gauche) << "with its width";
    At(staff, 0).gauche = 5;
    RestaurePositionGraphiques(score, 0);  // the counter is back at 0: nothing
    EXPECT_EQ(5, At(staff, 0).gauche);
}

TEST_F(GraphicObjectsTest, ObjectsFollowAMeasureDeletion)
{
    Build(1, 8);
    PorteeHandle staff = (*score)->portees[0];
    const int32_t m = CvtMesureEnTemps(score, 1);  // a measure's duration
    const int32_t q = kDureeNoire;
    // Time anchoring: before the block, inside it, after it; a picture mark's object inside it.
    Add(staff, q, 3 * q);
    Add(staff, 2 * m + q, 2 * m + 3 * q);
    Add(staff, 6 * m + q, 6 * m + 3 * q);
    Add(staff, 3 * m, 3 * m + q).identifiant = 4;
    // Position anchoring, in ribbon 1/32 points: inside the block, and after it.
    const int32_t in = Position(3 * m + q), after = Position(6 * m + 2 * q);
    const int32_t width = 40 * 32;
    Add(staff, in, in + width, 1);
    Add(staff, after, after + width, 1);
    const int32_t anchorBefore = AireAbsolueToRelative(score, staff, 1, after, 0, nullptr);
    ASSERT_EQ(6, anchorBefore / 10000);

    DoDeleteMesures(score, 2, 2, 1, 1, kDeleteTout, 1);
    Refresh();
    ASSERT_EQ(6, (*score)->nbMesures);
    ASSERT_EQ(4, (*staff)->nbGraphiques);
    EXPECT_EQ(q, At(staff, 0).gauche) << "before the block: stays";
    EXPECT_EQ(4 * m + q, At(staff, 1).gauche) << "after the block: moves left by its duration";
    EXPECT_EQ(4 * m + 3 * q, At(staff, 1).droite);
    EXPECT_EQ(4u, At(staff, 2).identifiant) << "a picture mark's object goes with its note, not here";
    // The position-anchored one keeps its place in its measure, now measure 4, and its width.
    const Graphique& p = At(staff, 3);
    EXPECT_EQ(1, p.ancrage);
    EXPECT_EQ(width, p.droite - p.gauche);
    const int32_t anchorAfter = AireAbsolueToRelative(score, staff, 1, p.gauche, 0, nullptr);
    EXPECT_EQ(4, anchorAfter / 10000);
    EXPECT_NEAR(anchorBefore % 10000, anchorAfter % 10000, 100);
}

TEST_F(GraphicObjectsTest, FramesAndTheArrowHeadsTip)
{
    Graphique g{};
    Rect r;
    EXPECT_EQ(0, GetRecPictGraphique(&g, &r)) << "no picture resource";
    EXPECT_EQ(32, r.right);
    EXPECT_EQ(32, r.bottom);
    g.ressource = kResourceLigne;
    EXPECT_EQ(1, GetRecPictGraphique(&g, &r));
    EXPECT_EQ(120, r.right);
    EXPECT_EQ(8, r.bottom);
    g.sorte = 3;
    g.donnees = PngBytes(30, 12);
    ASSERT_NE(nullptr, g.donnees);
    EXPECT_EQ(1, GetRecPictGraphique(&g, &r));
    EXPECT_EQ(30, r.right);
    EXPECT_EQ(12, r.bottom);
    // A quarter turn decodes the image again, turned.
    SetRotationPictGraphique(&g, 90);
    EXPECT_EQ(nullptr, g.image);
    EXPECT_EQ(1, GetRecPictGraphique(&g, &r));
    EXPECT_EQ(12, r.right);
    EXPECT_EQ(30, r.bottom);
    QorbClosePortOffscreen(g.image);
    LibereHandle(&g.donnees);
    g.sorte = 9;
    g.donnees = NewHandleMem(4, FourCC('t', 'e', 's', 't'));
    EXPECT_EQ(0, GetRecPictGraphique(&g, &r)) << "an unknown kind";
    LibereHandle(&g.donnees);

    // A line to the right with an arrow at its finish: the stroke stops 8 points before the tip,
    // which is the head's.
    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.lineProc = CatchLine;
    Graphique line{};
    line.ressource = kResourceLigne;
    line.epaisseur = 1;
    line.styleFin = 4;
    Rect frame = {10, 20, 30, 180};
    gLines.clear();
    TestImage image;
    {
        CatchingOffscreen sheet(Rect{0, 0, 40, 200}, &procs);
        ASSERT_TRUE(sheet.Ready());
        AfficheGraphique(&frame, &line);
        image = sheet.Pixels();
    }
    ASSERT_FALSE(gLines.empty());
    const int tip = 180 - Zoom(1);
    EXPECT_EQ(tip - Zoom(8), gLines.back().second.h);
    EXPECT_EQ(20, gLines.back().first.h);
    auto dark = [&](int x, int y) { return (image.at(x, y) & 0xFF) < 0x80; };
    EXPECT_TRUE(dark(tip - 2, 20)) << "the head reaches the tip";
    EXPECT_FALSE(dark(tip + 2, 20));
    EXPECT_TRUE(dark(tip - 6, 17) || dark(tip - 6, 23)) << "the head is wider than the line";
}

// Curved lines take the slur's curve: style 4 thick in the middle and tapered at its ends, style
// 5 dotted, both bowed by the control offset.
TEST_F(GraphicObjectsTest, CurvedLinesTaperOrDotLikeSlurs)
{
    Graphique line{};
    line.ressource = kResourceLigne;
    line.epaisseur = 6;
    line.courbeDy = -12;
    const Rect frame = {40, 20, 60, 220};
    auto draw = [&](int32_t style) {
        line.styleLigne = style;
        CatchingOffscreen sheet(Rect{0, 0, 80, 240}, nullptr);
        EXPECT_TRUE(sheet.Ready());
        AfficheGraphique(&frame, &line);
        CGrafPtr port = nullptr;
        GetGWorld(&port, nullptr);
        const std::string path = TestImageFolder() + "graphic_curve_" + std::to_string(style) + ".png";
        EXPECT_EQ(noErr, QDWritePortPNG(port, path.c_str()));
        return sheet.Pixels();
    };
    auto column = [](const TestImage& im, int x, int* top) {
        int n = 0;
        *top = -1;
        for (int y = 0; y < im.height; y++)
            if ((im.at(x, y) & 0xFF) < 0x80) {
                n++;
                if (*top < 0) *top = y;
            }
        return n;
    };
    const TestImage plein = draw(4);
    int topMid = 0, topEnd = 0;
    const int mid = column(plein, 120, &topMid), end = column(plein, 26, &topEnd);
    EXPECT_GT(mid, end) << "thicker in the middle";
    EXPECT_GT(end, 0);
    EXPECT_LT(topMid, topEnd - 4) << "bowed up towards the control point";
    const TestImage points = draw(5);
    int vides = 0, top = 0;
    for (int x = 30; x < 210; x++) vides += column(points, x, &top) == 0;
    EXPECT_GT(vides, 20) << "dotted";
    EXPECT_LT(vides, 150);
}

TEST_F(GraphicObjectsTest, APageOfEveryKind)
{
    Build(1, 12);
    PorteeHandle staff = (*score)->portees[0];
    LayOutForPrint();
    ASSERT_GE(Music(0).size(), 2u);
    const short b = Music(0)[1]->premiereMesure;
    const int32_t q = kDureeNoire;
    // Lines of each style with different ends, above the first system.
    struct Line {
        int32_t style, start, end;
    } lines[] = {{0, 0, 4}, {1, 1, 2}, {2, 3, 3}, {3, 0, 0}, {4, 4, 4}, {5, 0, 4}};
    for (int k = 0; k < 6; k++) {
        const int32_t t = k * 2 * q;
        Graphique& g = Add(staff, t, t + 2 * q - q / 2, 0, -110 + 0, -90);
        g.ressource = kResourceLigne;
        g.styleLigne = lines[k].style;
        g.styleDebut = lines[k].start;
        g.styleFin = lines[k].end;
        g.epaisseur = 1;
        g.tailleExtremite = 4;
        g.courbeDy = -8;
    }
    // A missing resource picture (its placeholder), an image, an opaque image over the staff,
    // a hidden one, one anchored by position, and one straddling the system break.
    Add(staff, 12 * q, 14 * q).ressource = 4321;
    {
        Graphique& g = Add(staff, 14 * q, 15 * q, 0, -70, -40);
        g.sorte = 3;
        g.donnees = PngBytes(30, 20);
    }
    {
        Graphique& g = Add(staff, 4 * q + q / 2, 5 * q + q / 2, 0, -30, 0);
        g.sorte = 3;
        g.donnees = PngBytes(24, 24);
        g.opaque = 1;
    }
    {
        Graphique& g = Add(staff, 8 * q, 9 * q);
        g.ressource = 4321;
        g.cache = 1;
    }
    {
        const int32_t x = Position(CvtMesureEnTemps(score, b) + q);
        Graphique& g = Add(staff, x, x + 60 * 32, 1, -70, -40);
        g.ressource = kResourceLigne;
        g.styleLigne = 3;
        g.epaisseur = 2;
    }
    {
        Graphique& g = Add(staff, CvtMesureEnTemps(score, b - 1), CvtMesureEnTemps(score, b + 1), 0, 60, 70);
        g.ressource = kResourceLigne;
        g.styleDebut = 3;
        g.styleFin = 4;
        g.epaisseur = 3;
        g.tailleExtremite = 6;
    }
    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.lineProc = CatchLine;
    gThickEnds.clear();
    TestImage page = Draw(1, "graphic_objects.png", &procs);
    ASSERT_GT(page.width, 0);
    // The line that straddles the break is drawn on both systems, below each one's staff.
    int seen[2] = {0, 0};
    for (const Point& p : gThickEnds)
        for (int s = 0; s < 2; s++) {
            const PorteeSysteme* e = GetPorteeSysteme(Music(0)[size_t(s)], 0);
            if (p.v > e->aireTrace.top && p.v < e->aireTrace.top + 150) seen[s]++;
        }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

}  // namespace

namespace {
// Heights of a staff without a reference size are ribbon points from its bottom line: on a page
// drawn larger than the ribbon they grow as the interline does (at their 72 dpi distances a line
// meant above the staff fell inside it); a reference size keeps its own scaling.
TEST_F(GraphicObjectsTest, HeightsScaleWithThePagesInterline)
{
    Build(1, 2);
    PorteeHandle staff = (*score)->portees[0];
    Add(staff, 0, kDureeNoire, 0, -40, -32);
    BlocRuban& b = (*staff)->ruban;
    b.taillePortee = 6.0f;
    b.taillePorteeEcran = 15.0f;
    b.decalageHautEcran = 100;
    (*staff)->miseEnPage.aireEcran.top = 20;
    struct Cas {
        float reference;
        int top, bottom;
    } cases[] = {{0.0f, 120 - 100, 120 - 80}, {12.0f, 120 - 50, 120 - 40}};
    for (const Cas& c : cases) {
        SCOPED_TRACE(c.reference);
        b.tailleReference = c.reference;
        Rect r;
        ASSERT_EQ(1, CalculeAireGraphiqueEcran(&doc, staff, 0, 0, &r));
        EXPECT_EQ(c.top, r.top);
        EXPECT_EQ(c.bottom, r.bottom);
    }
}
}  // namespace
