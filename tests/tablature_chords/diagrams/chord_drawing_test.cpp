// Chord diagrams drawn from the shipped library: what reaches the port is recorded, and a sheet of
// them is written as PNG under the build folder for a look (test-images/chord_diagrams.png).
#include "tablature_chords/diagrams/chord_drawing.h"

#include "tests/notation/fonts/music_face_fixture.h"
#include "platform/files/preferences.h"
#include "platform/files/resource_files.h"
#include "platform/graphics/zoom.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/chords/chord_model.h"
#include "tablature_chords/diagrams/chord_library.h"
#include "tests/notation/marks/catching_offscreen.h"
#include "tests/support/test_fonts.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/recording.h"
#include "toolbox/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ChordDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(PinTestFonts(), 1);
        refNum_ = OuvreResFile(ZV_BUNDLE_DIR "/Zelvane Music Plugin.rsrc");
        ASSERT_GT(refNum_, 0);
        pref.notationAnglaise = 1;
        InitTabNomNote();
        pref.stylesTexte[kStyleAccords].tsFont = 20;
        pref.stylesTexte[kStyleAccords].tsFace = 0;
        SetDpiDest(72);
        ViderTableNecks();
        ASSERT_EQ(1, ChargeDiagrammesAccordGeneral(ZV_CHORD_LIBRARY));
        gDiagrammesMiroir = 0;
        gDoigteCouleur = 0;
    }
    void TearDown() override
    {
        gDiagrammesMiroir = 0;
        gDoigteCouleur = 0;
        DisposeAccords();
        ViderTableNecks();
        CloseResFile(refNum_);
    }
    static short Index(const char* nom)
    {
        DefAccord a{};
        CvtChaineEnAccord(nom, &a);
        return CvtDefAccordEnIndexBibliotheque(&a, nullptr);
    }
    static CorpsDiagramme Corps(short index)
    {
        const DiagrammeAccord* d = GetDiagrammeAccord(index);
        CorpsDiagramme c;
        std::memcpy(c.marques, d->frettes, 6);
        c.premiereFrette = d->premiereFrette;
        c.nbItems = int8_t(d->nbBarres);
        std::memcpy(c.items, d->barres, sizeof c.items);
        return c;
    }
    // The operations of one diagram drawn into a fresh port.
    static std::vector<QDOpRecord> Dessine(short index, const CorpsDiagramme* corps, short decalage, Rect aire = kAire,
                                           short avecNom = 1)
    {
        CatchingOffscreen port(Rect{0, 0, 200, 200}, nullptr);
        CGrafPtr p = nullptr;
        GDHandle g = nullptr;
        GetGWorld(&p, &g);
        QDStartRecording(p);
        AfficheDiagrammeAccord(index, corps, decalage, &aire, avecNom, 0, 0, 0, 2);
        QDStopRecording(p);
        return QDRecordedOps(p);
    }
    static std::vector<QDOpRecord> De(const std::vector<QDOpRecord>& ops, QDOpKind kind, short verb = -2)
    {
        std::vector<QDOpRecord> r;
        for (const QDOpRecord& o : ops)
            if (o.kind == kind && (verb == -2 || o.verb == verb)) r.push_back(o);
        return r;
    }
    static std::vector<std::string> Textes(const std::vector<QDOpRecord>& ops)
    {
        std::vector<std::string> r;
        for (const QDOpRecord& o : De(ops, kQDOpText)) r.push_back(o.text);
        return r;
    }
    static bool A(const std::vector<std::string>& v, const std::string& t)
    {
        return std::find(v.begin(), v.end(), t) != v.end();
    }
    static constexpr Rect kAire = {10, 10, 94, 70};  // top, left, bottom, right: 60 x 84
    short refNum_ = 0;
};

TEST_F(ChordDrawingTest, AnOpenChordHasItsNutGridDotsMarksAndName)
{
    const short c = Index("C");
    ASSERT_GE(c, 0);
    const std::vector<QDOpRecord> ops = Dessine(c, nullptr, 0);
    EXPECT_EQ(12u, De(ops, kQDOpLine).size()) << "six fret lines and six strings";
    EXPECT_EQ(3u, De(ops, kQDOpOval, kQDGrafVerbPaint).size()) << "three fingers";
    const std::vector<QDOpRecord> nut = De(ops, kQDOpRect, kQDGrafVerbPaint);
    ASSERT_EQ(1u, nut.size());
    EXPECT_EQ(2, nut[0].rect.bottom - nut[0].rect.top);
    const std::vector<std::string> t = Textes(ops);
    EXPECT_EQ(1, std::count(t.begin(), t.end(), "x"));
    EXPECT_EQ(2, std::count(t.begin(), t.end(), "o"));
    EXPECT_TRUE(A(t, "C"));
    for (const QDOpRecord& o : ops) {
        EXPECT_GE(o.clipBounds.left, kAire.left);
        EXPECT_LE(o.clipBounds.right, kAire.right);
    }
    // Mirrored for the left hand: the muted low string's mark goes to the right.
    auto xMarque = [](const std::vector<QDOpRecord>& v) {
        for (const QDOpRecord& o : v)
            if (o.kind == kQDOpText && o.text == "x") return int(o.from.h);
        return -1;
    };
    const int gauche = xMarque(ops);
    gDiagrammesMiroir = 1;
    const int droite = xMarque(Dessine(c, nullptr, 0));
    EXPECT_GT(droite, gauche + 30);
}

// The first fret shown: a nut from the first fret, a number further up, moved shapes.
TEST_F(ChordDrawingTest, FirstFretsAndShiftedShapes)
{
    const short c = Index("C");
    const CorpsDiagramme ouvert = Corps(c);
    // An open shape moved two frets: the nut stays, the fingers sit two spaces lower, and the name
    // is the moved chord's.
    auto yPoints = [](const std::vector<QDOpRecord>& v) {
        std::vector<int> y;
        for (const QDOpRecord& o : v)
            if (o.kind == kQDOpOval) y.push_back((o.rect.top + o.rect.bottom) / 2);
        std::sort(y.begin(), y.end());
        return y;
    };
    const std::vector<QDOpRecord> base = Dessine(c, &ouvert, 0), deux = Dessine(c, &ouvert, 2);
    ASSERT_EQ(3u, yPoints(deux).size());
    const std::vector<QDOpRecord> lignes = De(base, kQDOpLine);
    const int h = lignes[1].from.v - lignes[0].from.v;
    for (size_t k = 0; k < 3; k++) EXPECT_EQ(yPoints(base)[k] + 2 * h, yPoints(deux)[k]);
    EXPECT_EQ(1u, De(deux, kQDOpRect, kQDGrafVerbPaint).size()) << "the nut";
    EXPECT_TRUE(A(Textes(deux), "D"));

    CorpsDiagramme haut = ouvert;
    haut.premiereFrette = 5;
    const std::vector<QDOpRecord> cinq = Dessine(c, &haut, 0);
    EXPECT_TRUE(A(Textes(cinq), "5"));
    EXPECT_TRUE(De(cinq, kQDOpRect, kQDGrafVerbPaint).empty()) << "no nut";
    const std::vector<QDOpRecord> sept = Dessine(c, &haut, 2);
    EXPECT_TRUE(A(Textes(sept), "7"));

    haut.premiereFrette = 2;
    const std::vector<QDOpRecord> zero = Dessine(c, &haut, -2);
    EXPECT_EQ(12u, De(zero, kQDOpLine).size());
    EXPECT_EQ(1u, De(zero, kQDOpRect, kQDGrafVerbPaint).size()) << "shown 0: the nut";
    const std::vector<QDOpRecord> rien = Dessine(c, &haut, -3);
    EXPECT_TRUE(De(rien, kQDOpLine).empty()) << "shown -1: no grid";
    EXPECT_TRUE(A(Textes(rien), "A")) << "the name still is";
}

TEST_F(ChordDrawingTest, BarresPlaceholderAndShrinkingNames)
{
    const short f = Index("F");
    ASSERT_GE(f, 0);
    const std::vector<QDOpRecord> ops = Dessine(f, nullptr, 0);
    const std::vector<QDOpRecord> rects = De(ops, kQDOpRect, kQDGrafVerbPaint);
    ASSERT_EQ(2u, rects.size()) << "the barre and the nut";
    const std::vector<QDOpRecord> lignes = De(ops, kQDOpLine);
    const int premiere = lignes[6].from.h, derniere = lignes[11].from.h;
    EXPECT_LT(rects[0].rect.left, premiere);
    EXPECT_GT(rects[0].rect.right, derniere) << "over all six strings";

    const std::vector<QDOpRecord> vide = Dessine(-1, nullptr, 0);
    EXPECT_EQ(1u, De(vide, kQDOpRect, kQDGrafVerbFrame).size());
    EXPECT_EQ(2u, De(vide, kQDOpLine).size());
    EXPECT_EQ(std::vector<std::string>{"?"}, Textes(vide));
    const CorpsDiagramme corps = Corps(f);
    EXPECT_TRUE(Dessine(-1, &corps, 0).empty()) << "a placement without its library diagram";

    // A long name in a narrow box comes smaller.
    DiagrammeAccord* d = GetDiagrammeAccord(f);
    std::strcpy(d->accord.texte, "Fmaj7add13sus");
    const short large = De(Dessine(f, nullptr, 0, Rect{0, 0, 84, 200}), kQDOpText).back().size;
    const short etroit = De(Dessine(f, nullptr, 0, Rect{0, 0, 84, 30}), kQDOpText).back().size;
    EXPECT_LT(etroit, large);
    EXPECT_GE(etroit, 1);
}

TEST_F(ChordDrawingTest, ColouredFingeringByNoteAndByDegree)
{
    const short c = Index("C");
    struct Cas {
        uint8_t mode;
        RGBColor racine;  // the finger on C at the third fret of the A string
    } cas[] = {{1, {65280, 0, 0}}, {2, {0, 0, 0}}};
    for (const Cas& k : cas) {
        gDoigteCouleur = k.mode;
        const std::vector<QDOpRecord> ops = Dessine(c, nullptr, 0);
        const std::vector<QDOpRecord> points = De(ops, kQDOpOval, kQDGrafVerbPaint);
        ASSERT_EQ(5u, points.size()) << "three fingers and two open strings";
        int racines = 0;
        for (const QDOpRecord& o : points)
            racines += o.foreColor.red == k.racine.red && o.foreColor.green == k.racine.green &&
                       o.foreColor.blue == k.racine.blue;
        EXPECT_EQ(2, racines) << int(k.mode) << ": C on the A string and on the B string";
        EXPECT_TRUE(De(ops, kQDOpOval, kQDGrafVerbFrame).empty()) << "fingers have no ring";
    }
    // By degree, the open roots of E (black) get a white ring.
    gDoigteCouleur = 2;
    EXPECT_EQ(2u, De(Dessine(Index("E"), nullptr, 0), kQDOpOval, kQDGrafVerbFrame).size());
    // Signs: the E of the C chord by degree (a major third) has none, an Eb is "-" in white.
    char signe = 1;
    bool blanc = false;
    CvtComposanteEnCouleurRelative(4, &signe, &blanc);
    EXPECT_EQ(0, signe);
    CvtComposanteEnCouleurRelative(3, &signe, &blanc);
    EXPECT_EQ('-', signe);
    EXPECT_TRUE(blanc);
    const RGBColor negatif = CvtNoteEnCouleurAbsolue(-5, &signe, &blanc);
    EXPECT_EQ(65280, negatif.red) << "a negative remainder takes the first row";
}

// A neck of no strings, or of more than six, is drawn with one to six.
TEST_F(ChordDrawingTest, StringCountsOutsideTheMarksAreHeldToThem)
{
    for (int16_t cordes : {0, 9}) {
        Neck neck{};
        neck.defini = 1;
        neck.id = 100 + cordes;
        neck.nbCordes = cordes;
        for (int s = 0; s < cordes; s++) neck.cordes[s].hauteurVide = int16_t(40 + 5 * s);
        AjouteNeck(neck);
        const short k = CreeAccord();
        DiagrammeAccord* d = GetDiagrammeAccord(k);
        d->accord.neck = neck.id;
        d->nbBarres = 1;
        d->barres[0] = Barre{{0, 0, 8}};
        gDoigteCouleur = 1;
        const std::vector<QDOpRecord> ops = Dessine(k, nullptr, 0);
        EXPECT_EQ(size_t(6 + (cordes == 0 ? 1 : 6)), De(ops, kQDOpLine).size()) << cordes;
    }
}

// A sheet of diagrams to look at: open and barre shapes, a moved shape, a mirrored one, coloured
// fingering by note and by degree, other necks and the placeholder.
TEST_F(ChordDrawingTest, WritesASheetToLookAt)
{
    CatchingOffscreen port(Rect{0, 0, 240, 720}, nullptr);
    ASSERT_TRUE(port.Ready());
    struct Case {
        const char* nom;
        int32_t neck;
        short decalage;
        uint8_t miroir, couleur;
    } cases[] = {
        {"C", 0, 0, 0, 0},  {"F", 0, 0, 0, 0},   {"Bbm7", 0, 0, 0, 0}, {"C#7dim", 0, 0, 0, 0}, {"E", 0, 0, 1, 0},
        {"G", 0, 0, 0, 1},  {"Am7", 0, 0, 0, 2}, {"F#9", 0, 0, 0, 2},  {"C", 2, 0, 0, 0},      {"G", 4, 0, 0, 0},
        {"D", 3, 0, 0, 0},  {"Asus", 1, 0, 0, 0}, {"", 0, 0, 0, 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        DefAccord a{};
        CvtChaineEnAccord(c.nom, &a);
        a.neck = c.neck;
        short decalage = 0;
        const short index = c.nom[0] ? CvtDefAccordEnIndexBibliotheque(&a, &decalage) : -1;
        gDiagrammesMiroir = c.miroir;
        gDoigteCouleur = c.couleur;
        const Rect aire = {short(10 + (k / 7) * 115), short(10 + (k % 7) * 100), short(10 + (k / 7) * 115 + 105),
                           short(10 + (k % 7) * 100 + 75)};
        AfficheDiagrammeAccord(index, nullptr, decalage, &aire, 1, 0, 0, 0, 2);
        k++;
    }
    CGrafPtr p = nullptr;
    GDHandle g = nullptr;
    GetGWorld(&p, &g);
    EXPECT_EQ(noErr, QDWritePortPNG(p, (TestImageFolder() + "chord_diagrams.png").c_str()));
}

}  // namespace
