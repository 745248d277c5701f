// The text lines' settings: cell heights from the cell font, cells re-placed after a style
// change, the lyrics line switched off and on, and colours read from text.
#include "platform/core/upcalls.h"
#include "score/repeats/played_measures.h"
#include "tests/support/image_compare.h"
#include "text/charsets/platform_hooks.h"
#include "platform/graphics/drawing_primitives.h"
#include "text/styled/text_edit.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <cstdlib>
#include "tests/singing/lyrics/lyrics_fixture.h"

namespace {

class TextLineLayout : public LyricsTest {};

// A larger cell font makes every row taller and moves the cells down with their rows; a hidden
// cell keeps its encoded top.
TEST_F(TextLineLayout, CellsFollowTheirRowsAfterAStyleChange)
{
    Remplit("60:64 62:64");
    SetCell(0, "first", 0);
    SetCell(0, "second", 1);
    const int32_t h = HauteurCelluleLigne(staff, kLigneParoles);
    Texte cache{};
    cache.tempsDebut = 64 * k64;
    cache.tempsFin = 128 * k64 - 1;
    cache.haut = -3;
    cache.bas = -2;
    cache.ligne = kLigneParoles;
    SetEnregTexte(staff, -1, &cache, "hidden");
    Ligne()->styleCellule.tsSize = 36;
    SetStyleCellulesKaraoke(staff, kLigneParoles, 1);
    const int32_t h2 = HauteurCelluleLigne(staff, kLigneParoles);
    EXPECT_GT(h2, h);
    const int32_t k1 = CvtCelluleKaraokeEnIndexTexte(staff, kLigneParoles, 0, 1);
    ASSERT_GE(k1, 0);
    EXPECT_EQ(h2 + 2, GetEnregTexte(staff, k1)->texte.haut);
    EXPECT_EQ(36, GetEnregTexte(staff, k1)->texte.style.tsSize);
    EXPECT_EQ(-3, GetEnregTexte(staff, 2)->texte.haut);
    EXPECT_EQ("second", Cell(0, 1));
    EXPECT_EQ(2, CalculeNbLignesTexte(staff, kLigneParoles));
}

// The reader's call after a staff is read: cells stored at another system's cell height stand on
// their rows again and are found; a staff without cells or lyrics line is left without a line
// record.
TEST_F(TextLineLayout, ReadCellsTakeThisSystemsCellHeight)
{
    Remplit("60:64 62:64");
    SetCell(0, "first", 0);
    SetCell(0, "second", 1);
    const int32_t h = HauteurCelluleLigne(staff, kLigneParoles);
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        Texte& t = GetEnregTexte(staff, k)->texte;
        const int32_t rang = (t.haut - 2) / h;
        t.haut = 2 + rang * (h + 9);
        t.bas = t.haut + h + 9;
    }
    EXPECT_EQ("first", Cell(0, 1));   // the second row's place still falls in the taller first cell
    ASSERT_NE(nullptr, gScoreUpcalls.setStyleCellulesKaraoke);
    gScoreUpcalls.setStyleCellulesKaraoke(staff, kLigneParoles, 0);
    EXPECT_EQ("first", Cell(0, 0));
    EXPECT_EQ("second", Cell(0, 1));

    PorteeHandle autre = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, autre);
    gScoreUpcalls.setStyleCellulesKaraoke(autre, kLigneParoles, 1);
    EXPECT_EQ(nullptr, (*autre)->reglagesLignesTexte);
}

// Switching the lyrics line off turns its cells into free texts at the same places; switching it
// on again gives back the same cells.
TEST_F(TextLineLayout, KaraokeSwitchRoundTrip)
{
    Remplit("60:64 62:64 64:64");
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1,2,3,3", 7, nullptr));
    (*score)->mesuresJoueesParListe = 1;
    SetCell(0, "one ");
    SetCell(1, "two ");
    SetCell(2, "three ", 1);
    InverseEtatPorteeKaraoke(staff);
    EXPECT_EQ(0, (*staff)->fichier.ligneParolesAffichee);
    EXPECT_EQ(0, NbTextesKaraoke(staff, kLigneParoles));
    EXPECT_EQ(3, NbTextesKaraoke(staff, kTexteLigneLibre));
    InverseEtatPorteeKaraoke(staff);
    EXPECT_EQ(1, (*staff)->fichier.ligneParolesAffichee);
    EXPECT_EQ("one ", Cell(0));
    EXPECT_EQ("two ", Cell(1));
    EXPECT_EQ("three ", Cell(2, 1));
    EXPECT_EQ(3, NbTextesKaraoke(staff, kLigneParoles));
}

// Laying the lyrics out again after the repeats changed: the words written for the old played
// order flow into the new one, cell by cell (here the second pass of a repeated measure moves on to
// the next measure, and the last cell to the empty measure after), and the rows follow; a '/' inside a cell
// stays in it (kept as '\\', which is drawn as '/') instead of cutting it and shifting the later
// cells.
TEST_F(TextLineLayout, LyricsLaidOutAgainAfterTheRepeatsChange)
{
    Remplit("60:64 62:64 64:64");
    Ligne()->ajusteMesures = 0;
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1,2,2,3", 7, nullptr));
    (*score)->mesuresJoueesParListe = 1;
    SetCell(0, "one ");
    SetCell(1, "two ");
    SetCell(1, "and/or ", 1);
    SetCell(2, "four ");
    // The list is dropped: the played order goes back to the written one when the line is laid out.
    (*score)->mesuresJoueesParListe = 0;
    MetsEnFormePorteeKaraoke(staff, kLigneParoles);
    EXPECT_EQ("one ", Cell(0));
    EXPECT_EQ("two ", Cell(1));
    EXPECT_EQ("", Cell(1, 1));
    EXPECT_EQ("and\\or ", Cell(2));
    EXPECT_EQ(0u, Cell(3).rfind("four ", 0));
    EXPECT_EQ(4, NbTextesKaraoke(staff, kLigneParoles));
    EXPECT_EQ(1, (*staff)->nbLignesKaraoke);

    // Laid out again in the same order, nothing moves and the staff does not grow; the cells take
    // the line's cell style.
    EXPECT_EQ(0, MetsEnFormePorteeKaraoke(staff, kLigneParoles));
    EXPECT_EQ("two ", Cell(1));
    EXPECT_EQ("and\\or ", Cell(2));
    const int32_t k = CvtCelluleKaraokeEnIndexTexte(staff, kLigneParoles, 2, 0);
    ASSERT_GE(k, 0);
    EXPECT_EQ(Ligne()->styleCellule.tsSize, GetEnregTexte(staff, k)->texte.style.tsSize);

    // A hidden line is left alone.
    (*staff)->fichier.ligneParolesAffichee = 0;
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1,1,2,3", 7, nullptr));
    (*score)->mesuresJoueesParListe = 1;
    MetsEnFormePorteeKaraoke(staff, kLigneParoles);
    (*staff)->fichier.ligneParolesAffichee = 1;
    EXPECT_EQ("two ", Cell(1));
}

// Colours as RRGGBB text.
TEST_F(TextLineLayout, ColoursFromText)
{
    struct Cas {
        const char* texte;
        short lu;
        uint16_t r, g, b;
    };
    const Cas cas[] = {
        {"FF8000", 1, 0xFF00, 0x8000, 0},  {"ff8000", 1, 0xFF00, 0x8000, 0}, {"0000FF", 1, 0, 0, 0xFF00},
        {"12", 1, 0, 0, 0x1200},           {"FF80001234", 1, 0x8000, 0, 0x1200},
        {"", 0, 1, 2, 3},                  {"zz", 0, 1, 2, 3},              {"8g", 1, 0, 0, 0x0800},
    };
    for (const Cas& c : cas) {
        RGBColor couleur{1, 2, 3};
        EXPECT_EQ(c.lu, CvtStrToRGBColor(c.texte, &couleur)) << c.texte;
        EXPECT_EQ(c.r, couleur.red) << c.texte;
        EXPECT_EQ(c.g, couleur.green) << c.texte;
        EXPECT_EQ(c.b, couleur.blue) << c.texte;
    }
}

// The background of the text lines, drawn into a small sheet: guide lines under the rows of the
// lyrics line (rows + 1 of them, from its base in the staff, within the staff's rectangle), a bar
// line down its rows, and the line's label at the start of the staff with its area recorded (at
// least 32 points wide, one cell high); with neither black guides nor guides shown only the label
// is drawn. ZV_LYRICS_PNG names a file to look at.
TEST_F(TextLineLayout, GuideLinesBarLinesAndLabels)
{
    const PlatformUpcalls sauve = gPlatformUpcalls;
    const TextBoxUpcalls boites = gTextBoxUpcalls;
    RegisterTextPlatformHooks();
    RegisterTextBoxHooks();
    Remplit("60:64 62:64");
    LigneTexteKaraoke* l = Ligne();
    l->base.hauteurCellule = 14;
    l->base.nbVers = 2;
    l->reperesNoirs = 1;
    std::snprintf(l->libelle, sizeof l->libelle, "%s", "Verse");
    (*staff)->miseEnPage.aireEcran = Rect{10, 0, 80, 160};
    (*staff)->ruban.baseKaraokeEcran = 20;
    FeuilleDessin feuille(Rect{0, 0, 90, 170});
    ASSERT_TRUE(feuille.Prete());
    auto dessine = [&](bool reperes) {
        return feuille.Dessine([&](PixMapHandle pixels) {
            l = Ligne();
            l->reperesNoirs = reperes ? 1 : 0;
            const Rect aire = (*staff)->miseEnPage.aireEcran;
            TraceFondLigneTextes(staff, &aire);
            TraceBarreMesureLigneTextes(staff, 100);
            if (const char* png = std::getenv("ZV_LYRICS_PNG"); png != nullptr && reperes) QDWritePixMapPNG(pixels, png);
        });
    };
    auto sombre = [](uint32_t p) { return (p & 0xFF) < 0x80; };
    // Half of a row's pixels for a grey guide, none elsewhere.
    auto ligneGuide = [&](const TestImage& im, int y) {
        int n = 0;
        for (int x = 60; x < 160; x++) n += sombre(im.at(x, y));
        return n;
    };
    const TestImage avec = dessine(true);
    const int haut = 10 + 20 + 2;
    for (int k = 0; k <= 2; k++) EXPECT_GE(ligneGuide(avec, haut + 14 * k), 40) << "guide " << k;
    EXPECT_EQ(0, ligneGuide(avec, haut + 7));
    EXPECT_EQ(0, ligneGuide(avec, haut + 14 * 3)) << "no guide past the rows";
    int barre = 0;
    for (int y = haut; y < haut + 28; y++) barre += sombre(avec.at(100, y));
    EXPECT_GE(barre, 12);
    EXPECT_EQ(0, int(sombre(avec.at(100, haut + 32))));
    // The label, at the staff's start, over its first row.
    l = Ligne();
    EXPECT_EQ(5, l->aireLibelle.left);
    EXPECT_EQ(haut - 2, l->aireLibelle.top);
    EXPECT_EQ(haut - 2 + 14, l->aireLibelle.bottom);
    EXPECT_GE(l->aireLibelle.right - l->aireLibelle.left, 32);
    int encre = 0;
    for (int y = l->aireLibelle.top; y < l->aireLibelle.bottom; y++)
        for (int x = l->aireLibelle.left; x < l->aireLibelle.right; x++) encre += sombre(avec.at(x, y)) && y != haut;
    EXPECT_GT(encre, 10) << "the label is drawn";
    // No guides: nothing but the label.
    const TestImage sans = dessine(false);
    EXPECT_EQ(0, ligneGuide(sans, haut));
    EXPECT_EQ(0, int(sombre(sans.at(100, haut + 5))));
    int encreSans = 0;
    for (int y = 0; y < 90; y++)
        for (int x = 0; x < 170; x++) encreSans += sombre(sans.at(x, y));
    EXPECT_GT(encreSans, 10);
    // An empty label still takes 32 points.
    l = Ligne();
    l->libelle[0] = 0;
    dessine(false);
    l = Ligne();
    EXPECT_EQ(32, l->aireLibelle.right - l->aireLibelle.left);
    gPlatformUpcalls = sauve;
    gTextBoxUpcalls = boites;
}

}  // namespace
