// The room the syllables of a measure take about their notes, which the engraver keeps clear.
#include "notation/layout/staff_height.h"
#include "platform/core/upcalls.h"
#include "platform/graphics/zoom.h"
#include "singing/lyrics/lyric_drawing.h"
#include "text/charsets/platform_hooks.h"
#include "tests/singing/lyrics/lyrics_fixture.h"

#include "toolbox/graphics/png.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class LyricDrawing : public LyricsTest {
protected:
    // Syllables are measured as UTF-8 text.
    void SetUp() override
    {
        LyricsTest::SetUp();
        saved_ = gPlatformUpcalls;
        RegisterTextPlatformHooks();
    }
    void TearDown() override
    {
        gPlatformUpcalls = saved_;
        LyricsTest::TearDown();
    }
    PlatformUpcalls saved_{};
    struct Place {
        std::vector<int32_t> temps;
        std::vector<int> avant, apres;
    };
    Place Room(short mesure, short ligne = kLigneParoles)
    {
        int32_t temps[8];
        int16_t avant[8], apres[8];
        Place p;
        const int32_t n = PlaceSyllabesMesure(staff, ligne, mesure, temps, avant, apres, 8);
        for (int32_t k = 0; k < n; k++) {
            p.temps.push_back(temps[k] / k64);
            p.avant.push_back(avant[k]);
            p.apres.push_back(apres[k]);
        }
        return p;
    }
};

// Each slot's widest syllable over the passes, centred on its note, with the hyphen or space that
// follows it; a slot without syllable takes nothing; the left and right alignments put the whole
// syllable after or before the note.
TEST_F(LyricDrawing, SyllablesTakeRoomAboutTheirNotes)
{
    Remplit("60:16 62:16 64:16 65:16  67:64");
    SetCell(0, "Hal-lo  won-");
    SetCell(0, "A wonderful ", 1);
    const Place p = Room(0);
    ASSERT_EQ((std::vector<int32_t>{0, 16, 32, 48}), p.temps);
    const int tete = (*staff)->miseEnPage.largeurTeteEcran;
    std::vector<int> largeurs;
    for (size_t k = 0; k < 4; k++) {
        largeurs.push_back(p.avant[k] + p.apres[k]);
        if (largeurs[k] > 0) {
            EXPECT_NEAR(p.apres[k] - p.avant[k], tete, 1) << k;   // centred on the head
        }
    }
    EXPECT_GT(largeurs[1], largeurs[0]);   // "wonderful " of the second pass is wider than "lo "
    EXPECT_EQ(0, largeurs[2]);             // no syllable in either pass
    EXPECT_GT(largeurs[3], 0);             // "won-" with its hyphen
    const Place vide = Room(1);            // a measure without cell takes no room
    ASSERT_EQ(1u, vide.temps.size());
    EXPECT_EQ(0, vide.avant[0] + vide.apres[0]);

    Ligne()->alignement = 0;
    const Place gauche = Room(0);
    EXPECT_EQ(0, gauche.avant[1]);
    EXPECT_EQ(largeurs[1], gauche.apres[1]);
    Ligne()->alignement = -1;
    const Place droite = Room(0);
    EXPECT_EQ(largeurs[1], droite.avant[1]);
    EXPECT_EQ(0, droite.apres[1]);

    (*staff)->fichier.ligneParolesAffichee = 0;
    EXPECT_EQ(0, Room(0).temps.size());   // a hidden line takes none

    // The chord names of line 2 take their room on their own slots.
    EXPECT_EQ(0, Room(0, kLigneSecondaire).temps.size());
    (*staff)->fichier.ligneAccordsAffichee = 1;
    Ligne(kLigneSecondaire)->modeCellule = 3;
    SetTexteKaraokeCellule(staff, 0, 0, kLigneSecondaire, "C  G7sus4 ", nullptr);
    const Place accords = Room(0, kLigneSecondaire);
    ASSERT_FALSE(accords.temps.empty());
    int plusLarge = 0;
    for (size_t k = 0; k < accords.temps.size(); k++) plusLarge = std::max(plusLarge, accords.avant[k] + accords.apres[k]);
    EXPECT_GT(plusLarge, largeurs[0]);   // "G7sus4 " is wider than "lo "
}

// The lyrics reach below the staff as far as their lowest row that holds a syllable, in the
// measures where one stands: what the page layout keeps clear of the staff below. A cell of
// separators alone, another verse's empty measure or a hidden line reaches nowhere.
TEST_F(LyricDrawing, LyricsReachBelowTheStaffWhereTheyAreSung)
{
    Remplit("67:64 67:64 67:64");
    SetCell(0, "la ");
    SetCell(1, "one ");
    SetCell(1, "two ", 1);
    SetCell(2, "  ");
    BlocRuban& r = (*staff)->ruban;
    r.baseKaraoke72 = int16_t(r.decalageHaut72 + 12);
    const int32_t h = HauteurCelluleLigne(staff, kLigneParoles);
    const float i72 = (*staff)->miseEnPage.interligne > 0 ? (*staff)->miseEnPage.interligne : 6.0f;
    float dessus[3], dessous[3];
    DepassementsLignesParMesure(staff, 3, dessus, dessous);
    EXPECT_NEAR((12 + h + 2) / i72, dessous[0], 0.01);
    EXPECT_NEAR((12 + 2 * h + 2) / i72, dessous[1], 0.01);
    EXPECT_LT(dessous[2], 1.0f);
    (*staff)->fichier.ligneParolesAffichee = 0;
    DepassementsLignesParMesure(staff, 3, dessus, dessous);
    EXPECT_LT(dessous[0], 1.0f);
}

// Hyphens between two syllables, drawn into a sheet: several over a wide gap (one per hyphen
// spacing), one shortened over a gap narrower than a hyphen and its margins, none below the
// smallest space, a single one from the first syllable when asked; an extension line runs the
// whole gap, and none is drawn below the smallest space.
TEST_F(LyricDrawing, HyphensRepeatedShortenedOrDropped)
{
    FeuilleDessin feuille(Rect{0, 0, 20, 300});
    ASSERT_TRUE(feuille.Prete());
    struct Trait {
        int debut, longueur;
    };
    // The dark runs across the sheet's rows 9 and 10 (an extension line stands on the baseline, a
    // hyphen just under it at a thin pen) after one drawing.
    auto traits = [&](auto dessine) {
        const TestImage im = feuille.Dessine([&](PixMapHandle) { dessine(); });
        std::vector<Trait> r;
        for (int x = 0; x < im.width; x++) {
            const bool sombre = (im.at(x, 9) & 0xFF) < 0x80 || (im.at(x, 10) & 0xFF) < 0x80;
            if (!sombre) continue;
            if (!r.empty() && r.back().debut + r.back().longueur == x) r.back().longueur++;
            else r.push_back({x, 1});
        }
        return r;
    };
    const int L = Zoom(kLongueurTiret), marge = Zoom(kMargeTiret);
    const int large = Zoom(200);
    const std::vector<Trait> plusieurs = traits([&] { TraceTiret(10, 10 + large, 10, 0, 0); });
    ASSERT_EQ(size_t(200 / kPasTirets + 1), plusieurs.size());
    for (const Trait& t : plusieurs) {
        EXPECT_EQ(L, t.longueur);
        EXPECT_GT(t.debut, 10);
        EXPECT_LT(t.debut + t.longueur, 10 + large);
    }
    const int etroit = 2 * marge + L - 2;
    const std::vector<Trait> court = traits([&] { TraceTiret(50, 50 + etroit, 10, 0, 0); });
    ASSERT_EQ(1u, court.size());
    EXPECT_EQ(etroit - 2 * marge, court[0].longueur) << "shortened";
    EXPECT_TRUE(traits([&] { TraceTiret(50, 50 + Zoom(kEspaceMinTiret) - 1, 10, 0, 0); }).empty());
    const std::vector<Trait> unique = traits([&] { TraceTiret(50, 50 + large, 10, 0, 1); });
    ASSERT_EQ(1u, unique.size());
    EXPECT_EQ(50 + marge, unique[0].debut);
    const std::vector<Trait> extension = traits([&] { TraceExtension(20, 120, 10); });
    ASSERT_EQ(1u, extension.size());
    EXPECT_EQ(20, extension[0].debut);
    EXPECT_EQ(100, extension[0].longueur);
    EXPECT_TRUE(traits([&] { TraceExtension(20, 20 + Zoom(kEspaceMinTiret) - 1, 10); }).empty());
}

// One cell drawn into a sheet: its "[%RRGGBB]" background fills the cell, '=' is drawn as a '-'
// inside the syllable (no hyphen between syllables), and an elision ('^') is tied by a small slur
// under its space. ZV_LYRICS_CELL_PNG names a file to look at.
TEST_F(LyricDrawing, BackgroundsEqualsAndElisions)
{
    Remplit("60:64 62:64");
    const LigneTexteKaraoke ligne = *Ligne();
    FeuilleDessin feuille(Rect{0, 0, 40, 240});
    ASSERT_TRUE(feuille.Prete());
    const Rect r = {4, 10, 34, 230};
    ContexteCellule c{};
    c.xMesure = r.left;
    c.xMesureSuivante = r.right + 1;
    c.finSysteme = true;
    auto dessine = [&](const char* texte, const char* png) {
        return feuille.Dessine([&](PixMapHandle pixels) {
            AfficheLigneTexte(staff, &ligne, 0, &r, texte, nullptr, 0, c);
            if (const char* f = std::getenv("ZV_LYRICS_CELL_PNG"); f != nullptr && png != nullptr)
                QDWritePixMapPNG(pixels, (std::string(f) + png).c_str());
        });
    };
    auto orange = [](uint32_t p) { return ((p >> 16) & 0xFF) > 0xE0 && ((p >> 8) & 0xFF) > 0x70 && ((p >> 8) & 0xFF) < 0x90 && (p & 0xFF) < 0x20; };
    auto sombre = [](uint32_t p) { return ((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80; };
    auto encre = [&](const TestImage& im) {
        int n = 0;
        for (int y = 0; y < im.height; y++)
            for (int x = 0; x < im.width; x++) n += sombre(im.at(x, y));
        return n;
    };
    const TestImage fond = dessine("[%FF8000]la ", "-background.png");
    EXPECT_TRUE(orange(fond.at(r.left + 1, r.top + 1))) << std::hex << fond.at(r.left + 1, r.top + 1);
    EXPECT_TRUE(orange(fond.at(r.right - 2, r.bottom - 2)));
    EXPECT_FALSE(orange(fond.at(2, 2)));
    const TestImage sansFond = dessine("la ", nullptr);
    EXPECT_FALSE(orange(sansFond.at(r.left + 1, r.top + 1)));
    EXPECT_EQ(encre(sansFond), encre(dessine("[%zz]la ", nullptr))) << "a malformed colour draws no background";
    // '=' is the hyphen character inside one syllable: the same ink as a typed "-" joined word would
    // give, and unlike the '^' elision which draws a space and a slur.
    const TestImage egal = dessine("ab=cd ", "-equals.png");
    EXPECT_GT(encre(egal), encre(dessine("abcd ", nullptr)));
    // Past the last of the two slots separators are characters, the first one too: the words
    // stay apart, and the elision adds its slur to the same letters.
    auto droite = [&](const TestImage& im) {
        int d = -1;
        for (int y = 0; y < im.height; y++)
            for (int x = 0; x < im.width; x++)
                if (sombre(im.at(x, y))) d = std::max(d, x);
        return d;
    };
    const TestImage apart = dessine("x ab cd ", "-past-last-slot.png");
    EXPECT_GT(droite(apart), droite(dessine("x abcd ", nullptr)));
    EXPECT_EQ(droite(apart), droite(dessine("x ab^cd ", nullptr)));
    EXPECT_GT(encre(dessine("x ab^cd ", "-elision.png")), encre(apart) + 1) << "the elision slur";
}

}  // namespace
