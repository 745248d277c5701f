// Text lines and the chord line (through fake lyrics and chord layers), the top-line offset by
// staff type, and the display parameters kept around a computation at another resolution.
#include "notation/layout/staff_height.h"
#include "platform/core/memory.h"
#include "score/conversions/ribbon.h"
#include "tests/notation/marks/playback_object_records.h"
#include "tests/notation/pages/page_fixture.h"

#include <map>
#include <utility>

namespace {

// The fake layers: text-line records per staff and line, chord cells per measure (their start
// offsets), and the diagrams drawn.
struct Couches {
    std::map<std::pair<PorteeHandle, short>, LigneTexte> lignes;
    std::map<short, std::vector<int32_t>> cellules;
    std::vector<Rect> diagrammes;
    std::vector<short> avecNom;
    int accordsCalcules = 0;
    int cellulesLiberees = 0;
};
Couches* gCouches = nullptr;
const AccordCellule* const kAccord = reinterpret_cast<const AccordCellule*>(&gCouches);

class StaffHeightTest : public PageLayoutTest {
protected:
    void SetUp() override
    {
        PageLayoutTest::SetUp();
        gCouches = &couches;
        gLignesTexteHooks.ligneTexte = [](PorteeHandle staff, short ligne) -> LigneTexte* {
            auto it = gCouches->lignes.find({staff, ligne});
            return it == gCouches->lignes.end() ? nullptr : &it->second;
        };
        gLignesTexteHooks.calculeHauteurCelluleLigneTexte = [](PorteeHandle staff, short ligne) {
            gCouches->lignes[{staff, ligne}].hauteurCellule = 14;
        };
        gLignesTexteHooks.disposeTextesKaraoke = [](PorteeHandle, short) { gCouches->cellulesLiberees++; };
        gLignesTexteHooks.calculeAccordsPortee = [](PartitionHandle, PorteeHandle) { gCouches->accordsCalcules++; };
        gLignesTexteHooks.cellulesMesure = [](PorteeHandle, short, short mesure, int32_t* offsets, int32_t max) {
            const std::vector<int32_t>& c = gCouches->cellules[mesure];
            for (size_t k = 0; k < c.size() && int32_t(k) < max; k++) offsets[k] = c[k];
            return int32_t(c.size());
        };
        gLignesTexteHooks.accordTaquetMesure = [](PorteeHandle, short mesure, short) -> const AccordCellule* {
            return mesure == 0 ? kAccord : nullptr;
        };
        gLignesTexteHooks.cvtDefAccordEnIndexDiagramme = [](const AccordCellule*, int32_t, short* decalage) -> short {
            *decalage = 2;
            return 3;
        };
        gLignesTexteHooks.afficheDiagrammeAccord = [](short index, short decalage, const Rect* aire, short avecNom,
                                                      short) {
            EXPECT_EQ(3, index);
            EXPECT_EQ(2, decalage) << "a movable diagram is drawn moved";
            gCouches->diagrammes.push_back(*aire);
            gCouches->avecNom.push_back(avecNom);
        };
        Build(1, 4);
        staff = (*score)->portees[0];
    }
    void TearDown() override
    {
        gLignesTexteHooks = {};
        gCouches = nullptr;
        PageLayoutTest::TearDown();
    }

    // The staff at 6-point spacing on a 72-dpi ribbon, its top at `haut`, its bottom line 30
    // points down.
    void RubanSixPoints(int32_t haut)
    {
        SetDpiDest(72);
        (*score)->zoomRuban = 72;
        BlocRuban& r = (*staff)->ruban;
        r.interligneRuban = 6.0f;
        (*staff)->miseEnPage.interligne = 6.0f;
        (*staff)->miseEnPage.interligneEcran = 6.0f;
        r.aireRubanHaut = haut;
        r.decalageHaut = 30;
        r.decalageHaut72 = 30;
    }

    LigneTexte& Ligne(PorteeHandle p, short ligne) { return couches.lignes[std::make_pair(p, ligne)]; }

    Couches couches;
    PorteeHandle staff = nullptr;
};

TEST_F(StaffHeightTest, TextLinesOnlyWhenShown)
{
    Ligne(staff, 1) = LigneTexte{3, 12};
    Ligne(staff, 2) = LigneTexte{2, 12};
    EXPECT_EQ(nullptr, GetLigneTextePortee(staff, 1));  // neither line shown yet
    (*staff)->fichier.ligneParolesAffichee = 1;
    EXPECT_EQ(&Ligne(staff, 1), GetLigneTextePortee(staff, 1));
    EXPECT_EQ(nullptr, GetLigneTextePortee(staff, 2));
    EXPECT_EQ(nullptr, GetLigneTextePortee(staff, 3));
    EXPECT_EQ(nullptr, GetLigneTextePortee(staff, 0));
    EXPECT_EQ(nullptr, GetLigneTextePortee(nullptr, 1));

    // A hidden chord line loses its cells; a shown one is measured and holds one verse.
    MetsEnFormeLigneTexteAccords(staff);
    EXPECT_EQ(1, couches.cellulesLiberees);
    (*staff)->fichier.ligneAccordsAffichee = 1;
    MetsEnFormeLigneTexteAccords(staff);
    EXPECT_EQ(1, couches.cellulesLiberees);
    EXPECT_EQ(14, Ligne(staff, 2).hauteurCellule);
    EXPECT_EQ(1, Ligne(staff, 2).nbVers);
}

TEST_F(StaffHeightTest, ChordIndexCountsTheCellsBefore)
{
    couches.cellules[0] = {0, 80640};  // two chords in measure 1
    couches.cellules[1] = {40320};     // one from the second beat of measure 2
    couches.cellules[2] = {};          // none in measure 3
    couches.cellules[3] = {0, 40320, 120960};
    EXPECT_EQ(0, GetChordIndexAtTime(staff, 0));  // the chord line is not shown
    (*staff)->fichier.ligneAccordsAffichee = 1;
    const int32_t mesure = 4 * kDureeNoire;
    struct Case {
        int32_t temps;
        int32_t index;
    } cases[] = {
        {0, 1},
        {80639, 1},
        {80640, 2},
        {mesure, 2},              // before the second measure's first cell: the previous count
        {mesure + 40320, 3},
        {2 * mesure + 100, 3},    // a measure without cells
        {3 * mesure, 4},
        {3 * mesure + 40320, 5},
        {3 * mesure + 161279, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(c.index, GetChordIndexAtTime(staff, c.temps)) << c.temps;
    EXPECT_GT(couches.accordsCalcules, 0);
    EXPECT_EQ(0, GetChordIndexAtTime(nullptr, 0));
}

TEST_F(StaffHeightTest, ChordDiagramAboveOrBelowTheLine)
{
    SetDpiDest(72);
    (*staff)->miseEnPage.aireEcran = Rect{100, 0, 160, 500};
    (*staff)->ruban.baseAccordsPage = -10;
    (*staff)->fichier.valeursAccords[1] = 30;  // the chords' arpeggio step, no gap
    MoveTo(200, 0);
    EXPECT_EQ(1, VectTraiteTaquetLigneTexteAccord(staff, 0, 0));
    EXPECT_TRUE(couches.diagrammes.empty());  // diagrams not shown

    (*staff)->fichier.reglagesAccords[1] = 1;  // shown, below the line, without the name
    EXPECT_EQ(1, VectTraiteTaquetLigneTexteAccord(staff, 1, 0));
    EXPECT_TRUE(couches.diagrammes.empty());  // no chord in that cell
    EXPECT_EQ(1, VectTraiteTaquetLigneTexteAccord(staff, 0, 0));
    (*staff)->fichier.reglagesAccords[2] = 1;  // above the line, with the name
    (*staff)->fichier.reglagesAccords[3] = 1;
    EXPECT_EQ(1, VectTraiteTaquetLigneTexteAccord(staff, 0, 0));
    ASSERT_EQ(2u, couches.diagrammes.size());
    const Rect below = couches.diagrammes[0], above = couches.diagrammes[1];
    EXPECT_EQ(176, below.left);
    EXPECT_EQ(222, below.right);
    EXPECT_EQ(92, below.top);       // the line at 90, then a small gap
    EXPECT_EQ(92 + 48, below.bottom);
    EXPECT_EQ(90 - 60, above.top);  // the name's room on top of the diagram
    EXPECT_EQ(90, above.bottom);
    EXPECT_EQ(0, couches.avecNom[0]);
    EXPECT_EQ(1, couches.avecNom[1]);
}

TEST_F(StaffHeightTest, TopLineOffsetByStaffType)
{
    (*staff)->miseEnPage.basLigneEcran = 40;
    (*staff)->miseEnPage.interligneEcran = 6.5f;
    struct Case {
        int32_t type;
        short delta;
    } cases[] = {
        {kPorteeSolfege, 14}, {kPorteeBatterieStd, 14}, {kPorteeBatterie, 27},
        {kPorteeGregorien, 20}, {kPorteeParole, 0},     {kPorteePisteNumerique, 0},
    };
    for (const Case& c : cases) {
        (*staff)->typePortee = c.type;
        EXPECT_EQ(c.delta, CalculeDeltaPixelSelonTypePortee(staff)) << c.type;
    }
    EXPECT_EQ(0, CalculeDeltaPixelSelonTypePortee(nullptr));
}

TEST_F(StaffHeightTest, DisplayParametersComeBackAfterAnotherResolution)
{
    PorteeHandle second = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, second);
    (*staff)->fichier.ligneParolesAffichee = 1;
    Ligne(staff, 1) = LigneTexte{2, 13};
    SetDpiDest(72);
    (*score)->largeurZoneCle = 31;
    (*score)->echelleEcran = 1.0f;
    (*staff)->miseEnPage.aireEcran = Rect{10, 20, 50, 400};
    (*staff)->miseEnPage.interligneEcran = 6.0f;
    (*second)->miseEnPage.basLigneEcran = 33;
    (*staff)->ruban.baseAccordsPage = -12;

    Handle saved = GetParamAffichage(score);
    ASSERT_NE(nullptr, saved);
    // A layout at 300 dpi changes all of it.
    SetDpiDest(300);
    (*score)->largeurZoneCle = 130;
    (*score)->echelleEcran = 4.16f;
    (*staff)->miseEnPage.aireEcran = Rect{40, 80, 210, 1660};
    (*staff)->miseEnPage.interligneEcran = 25.0f;
    (*second)->miseEnPage.basLigneEcran = 137;
    (*staff)->ruban.baseAccordsPage = -50;
    Ligne(staff, 1).hauteurCellule = 54;

    SetParamAffichage(score, saved);
    EXPECT_EQ(72, GetDpiDest());
    EXPECT_EQ(31, (*score)->largeurZoneCle);
    EXPECT_FLOAT_EQ(1.0f, (*score)->echelleEcran);
    EXPECT_EQ(10, (*staff)->miseEnPage.aireEcran.top);
    EXPECT_EQ(400, (*staff)->miseEnPage.aireEcran.right);
    EXPECT_FLOAT_EQ(6.0f, (*staff)->miseEnPage.interligneEcran);
    EXPECT_EQ(33, (*second)->miseEnPage.basLigneEcran);
    EXPECT_EQ(-12, (*staff)->ruban.baseAccordsPage);
    EXPECT_EQ(13, Ligne(staff, 1).hauteurCellule);

    // The record and its staves' block are freed with it.
    long live = LiveBlockCount();
    SetParamAffichage(score, GetParamAffichage(score));
    EXPECT_EQ(live, LiveBlockCount());

    // A staff added meanwhile keeps its own values; null puts nothing back.
    saved = GetParamAffichage(score);
    PorteeHandle third = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, third);
    (*third)->miseEnPage.basLigneEcran = 77;
    SetParamAffichage(score, saved);
    EXPECT_EQ(77, (*third)->miseEnPage.basLigneEcran);
    SetParamAffichage(score, nullptr);
    EXPECT_EQ(nullptr, GetParamAffichage(nullptr));
}

}  // namespace

namespace {
// Fitting a five-line staff to its signs, with the base line in interlines of the ribbon.
TEST_F(StaffHeightTest, StaffHeightFitsItsSigns)
{
    RubanSixPoints(100);
    ASSERT_NE(nullptr, (*staff)->vecteurs.note2Ruban);
    auto interlignes = [&](short v) { return float(v) / ((*staff)->miseEnPage.interligne); };

    // Signs within the lines: a base line of 5 interlines and a height of 6 (the fixture's notes
    // are C4 to F4 on a treble clef: C4 sits below the lines, so they are set inside them first).
    for (int32_t k = 0; k < (*staff)->nbSignes; k++) (*(*staff)->signes)[k].hauteur = int8_t(65 + k % 4);
    AjusteHauteurPortee(staff, 0, false, false);
    EXPECT_NEAR(5.0f, interlignes(LigneBasePortee72(staff)), 0.2f);
    EXPECT_NEAR(6.0f, interlignes(HauteurPortee72(staff)), 0.2f);
    // A smaller base line is raised to the minimum, and the staff grows with it.
    AjusteHauteurPortee(staff, 6, false, false);
    EXPECT_NEAR(6.0f, interlignes(LigneBasePortee72(staff)), 0.2f);
    EXPECT_NEAR(7.0f, interlignes(HauteurPortee72(staff)), 0.2f);

    // A high note lowers the base line by its distance above the top line; stems add more.
    (*(*staff)->signes)[0].hauteur = 91;  // G6, three interlines and a half above the top line
    AjusteHauteurPortee(staff, 0, false, false);
    const float haute = interlignes(LigneBasePortee72(staff));
    EXPECT_GT(haute, 7.5f);
    AjusteHauteurPortee(staff, 0, false, true);
    EXPECT_GE(interlignes(HauteurPortee72(staff)), 9.0f);

    // Lyrics shown add their verses' cells to the height.
    const short sans = HauteurPortee72(staff);
    (*staff)->fichier.ligneParolesAffichee = 1;
    Ligne(staff, 1) = LigneTexte{2, 15};
    AjusteHauteurPortee(staff, 0, false, true);
    EXPECT_GE(HauteurPortee72(staff), sans + 30);
}
}  // namespace

namespace {
// Playback objects far above and below a staff: with them the staff grows to hold them, its lines
// move down from its top, the objects move with the lines, and the next staff stands below the
// lowest. Without them, or fitted again, nothing moves.
TEST_F(StaffHeightTest, StaffHeightHoldsItsPlaybackObjects)
{
    PorteeHandle suivante = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, suivante);
    RubanSixPoints(0);
    for (int32_t k = 0; k < (*staff)->nbSignes; k++) (*(*staff)->signes)[k].hauteur = int8_t(65 + k % 4);
    // In points from the staff's top: a tempo mark 70 above the bottom line, a pedal mark whose
    // bottom is 46 under it.
    auto ajoute = [&](int32_t sorte, int32_t haut, int32_t bas) {
        const int32_t debut = kDureeNoire * (*staff)->nbDynamiques;
        ASSERT_NE(nullptr, AddPlaybackObject(staff, sorte, debut, debut + kDureeNoire, haut, bas));
    };
    ajoute(22, -40, -24);
    ajoute(23, 60, 76);
    auto objet = [&](int i) { return reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[i]; };

    AjusteHauteurPortee(staff, 0, false, false);
    EXPECT_EQ(30, LigneBasePortee72(staff));
    EXPECT_EQ(36, HauteurPortee72(staff));
    EXPECT_EQ(-40, objet(0).position1) << "the lines stayed, so did the objects";

    AjusteHauteurPortee(staff, 0, true, false);
    // One interline above the mark's top to the bottom line; its extent and two interlines.
    EXPECT_EQ(6 + 70, LigneBasePortee72(staff));
    EXPECT_EQ(70 + 46 + 12, HauteurPortee72(staff));
    // The objects keep their places against the lines: the mark starts one interline under the
    // staff's top.
    EXPECT_EQ(6, objet(0).position1);
    EXPECT_EQ(22, objet(0).position2);
    EXPECT_EQ(LigneBasePortee72(staff) + 46, objet(1).position2);
    // The next staff stands under the pedal mark.
    CalculeAireRubanPorteesPartition(score);
    EXPECT_GE((*suivante)->ruban.aireRubanHaut, (*staff)->ruban.aireRubanHaut + objet(1).position2);

    // A staff fitted already stays as it is.
    AjusteHauteurPortee(staff, 0, true, false);
    EXPECT_EQ(76, LigneBasePortee72(staff));
    EXPECT_EQ(128, HauteurPortee72(staff));
    EXPECT_EQ(6, objet(0).position1);
}
}  // namespace
