#include "tablature_chords/tablature/tablature_slots.h"

#include "notation/staves/staff_types.h"
#include "platform/graphics/big_rect.h"
#include "score/conversions/zoom_partition.h"
#include "score/effect_records.h"
#include "score/upcalls.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/tablature/accordion_geometry.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/fretted_labels.h"
#include "tablature_chords/tablature/harmonica_geometry.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_staff_type.h"
#include "tests/score/score_fixture.h"

#include <cstring>

namespace {

class TablatureSlotsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        RegisterTablatureHooks();
        ViderTableNecks();
        score = NewPartition(nullptr);
        for (PorteeHandle& p : staves) p = NewPortee(score, kPorteeSolfege);
    }
    void TearDown() override
    {
        DisposePartition(score);
        ViderTableNecks();
        GlobalPosCaseTablature = 1;
        GlobalPosCordeTablature = 0;
        ScoreTest::TearDown();
    }
    // A six-string guitar tablature of the staff's own, fretted slots installed.
    Tablature* Guitare(PorteeHandle staff)
    {
        NewTablature(staff, 0);
        Tablature* t = GetRecordTablature((*staff)->tablature);
        t->nbCordes = 6;
        const int16_t vides[6] = {64, 59, 55, 50, 45, 40};
        for (int k = 0; k < 6; k++) t->cordes[k] = {24, vides[k], 0};
        t->tailleChiffres = 11;  // a spacing of 12 at actual size
        t->vecteurs.reCalculeInterneGraph(staff);
        return t;
    }
    PartitionHandle score = nullptr;
    PorteeHandle staves[4] = {};
};

int gAppels = 0;
void Compte(PorteeHandle, short, short, int32_t, Signe*, short) { gAppels++; }

// Staves 0 to 2 merged; staff 1 holds the tablature, staff 2 a record of its own that forwards.
TEST_F(TablatureSlotsTest, ForwardersReachTheTablatureServingTheRunsHead)
{
    NewTablature(staves[2], 0);
    GetRecordTablature((*staves[2])->tablature)->sertGroupe = 0;
    for (int k = 0; k < 2; k++) (*staves[k])->fusionneAvecSuivante = 1;
    Tablature* b = Guitare(staves[1]);
    b->vecteurs.traceNote = Compte;
    ClearVecteursTablature(staves[2]);
    const VecteursTablature& c = GetRecordTablature((*staves[2])->tablature)->vecteurs;
    EXPECT_EQ(c.traceFond, nullptr);
    EXPECT_EQ(c.calculeHauteurNote, nullptr);
    EXPECT_EQ(c.isPosCompatibles, nullptr);
    ASSERT_NE(c.traceNote, nullptr);
    EXPECT_NE(c.cvtNoteToRuban, nullptr) << "the ribbon slot keeps its value";

    struct Cas {
        uint8_t sertGroupe;
        int appels;
        short y;  // of a note on string 2
    } cas[] = {{1, 1, short(HautEcranTablature(staves[2], b) + int32_t(2 * b->interligneEcran))}, {0, 0, 0}};
    Signe s = Note(55, kDureeNoire);
    CordeSigne(s) = 2;
    for (const Cas& k : cas) {
        b = GetRecordTablature((*staves[1])->tablature);
        b->sertGroupe = k.sertGroupe;
        gAppels = 0;
        c.traceNote(staves[2], 0, 0, 0, &s, -1);
        EXPECT_EQ(gAppels, k.appels) << int(k.sertGroupe);
        uint8_t code = 0;
        EXPECT_EQ(c.cvtNoteToEcr(staves[2], 0, 0, &s, &code), k.y) << int(k.sertGroupe);
    }

    // A record that forwards to itself answers 0 instead of calling itself.
    NewTablature(staves[3], 0);
    ClearVecteursTablature(staves[3]);
    uint8_t code = 0;
    EXPECT_EQ(GetRecordTablature((*staves[3])->tablature)->vecteurs.cvtNoteToEcr(staves[3], 0, 0, &s, &code), 0);
}

TEST_F(TablatureSlotsTest, ANewTablatureTakesTheDefaultsAndNeckZero)
{
    PorteeHandle sans = NewPortee(score, kPorteeTablature);
    ASSERT_NE(sans, nullptr);
    Tablature* t = GetRecordTablature((*sans)->tablature);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nbCordes, 0) << "no neck 0 is built in";
    EXPECT_EQ(t->tailleChiffres, 10);
    EXPECT_EQ(t->styleTexte, 17);
    EXPECT_EQ(t->bitsAffichage, kTabAfficheSolfege);
    EXPECT_EQ(t->effacerSousLabels, 1);
    EXPECT_EQ(t->tracerMarques, 1);
    EXPECT_EQ(t->afficherCapo, 1);
    EXPECT_EQ(t->sertGroupe, 1);
    const int16_t couts[6] = {5, 20, 0, 1, 200, 8};
    EXPECT_EQ(std::memcmp(t->parametresRecherche, couts, sizeof couts), 0);
    EXPECT_EQ((*sans)->vecteurs.note2Ecr, t->vecteurs.cvtNoteToEcr) << "the staff places its signs on the strings";

    Neck n;
    std::memset(&n, 0, sizeof n);
    n.defini = 1;
    n.styleLabels = kLabelsLuth;
    n.octetSupplementaire = 9;
    n.nbCordes = 7;
    for (int k = 0; k < 7; k++) n.cordes[k] = {int16_t(67 - 5 * k), 12, 0};
    AjouteNeck(n);
    PorteeHandle luth = NewPortee(score, kPorteeTablature);
    t = GetRecordTablature((*luth)->tablature);
    EXPECT_EQ(t->nbCordes, 7);
    EXPECT_EQ(t->styleLabels, kLabelsLuth);
    EXPECT_EQ(t->octetNeck, 9);
    EXPECT_EQ(t->cordes[6].hauteurVide, 37);
    EXPECT_EQ(t->hauteurEcran, int16_t(6 * t->interligneEcran)) << "the geometry follows the strings";

    // The harmonica gets its face, its kind's operations and its three spacings' height.
    Handle h = NewTablature(staves[0], kTablatureHarmonica);
    EXPECT_EQ(GetRecordTablature(h)->styleTexte, 1);
    EXPECT_EQ(GetRecordTablature(h)->vecteurs.cvtNoteToEcr, CvtNoteToEcrTablatureHarmonica);
    EXPECT_EQ(GetRecordTablature(h)->hauteurEcran, int16_t(3 * GetRecordTablature(h)->interligneEcran));
}

TEST_F(TablatureSlotsTest, AReadRecordGetsTheSlotsOfItsKind)
{
    Tablature* t = Guitare(staves[0]);
    std::memset(&t->vecteurs, 0, sizeof t->vecteurs);
    InitVecteursTablature(staves[0], 0);
    EXPECT_NE(t->vecteurs.cvtNoteToEcr, nullptr);
    EXPECT_NE((*staves[0])->vecteurs.note2Ecr, t->vecteurs.cvtNoteToEcr) << "a standard staff keeps its own";
    (*staves[0])->typePortee = kPorteeTablature;
    InitVecteursTablature(staves[0], 0);
    EXPECT_EQ((*staves[0])->vecteurs.note2Ecr, t->vecteurs.cvtNoteToEcr);
    EXPECT_EQ((*staves[0])->vecteurs.aireRubanNote, t->vecteurs.cvtIndexNoteEnAireRuban);
    InitVecteursTablature(staves[0], kTablatureAccordeon);
    EXPECT_EQ(t->vecteurs.cvtNoteToEcr, CvtNoteToEcrTablatureAccordeon);
}

// The label shift moves the y of a note at the destination and on the ribbon, its ribbon area and
// the string a click finds, all by the same zoomed shift.
TEST_F(TablatureSlotsTest, TheLabelShiftMovesPositionsAreasAndClicksAlike)
{
    Tablature* t = Guitare(staves[0]);
    FillSigns(staves[0], {Note(64, kDureeNoire), Note(59, kDureeNoire), Note(45, kDureeNoire)});
    const int cordes[3] = {0, 1, 4};
    for (int k = 0; k < 3; k++) {
        FretteSigne((*(*staves[0])->signes)[k]) = 0;
        CordeSigne((*(*staves[0])->signes)[k]) = int8_t(cordes[k]);
    }
    for (int8_t decalage : {int8_t(0), int8_t(3), int8_t(-2)}) {
        t = GetRecordTablature((*staves[0])->tablature);
        t->decalageLabels = decalage;
        const int32_t dEcran = decalage != 0 ? Zoom(decalage) : 0;
        const int32_t dRuban = decalage != 0 ? ZoomRuban(score, decalage) : 0;
        const float pasE = t->interligneEcran, pasR = t->interligneRuban;
        for (int k = 0; k < 3; k++) {
            const short yE = CvtIndexNoteEnPosEcranLinTablature(staves[0], k);
            const int32_t yR = CvtIndexNoteEnPosRubanLinTablature(staves[0], k);
            EXPECT_EQ(yE, int32_t(float(HautEcranTablature(staves[0], t)) + float(cordes[k]) * pasE) + dEcran);
            EXPECT_EQ(yR, int32_t(float(HautRubanTablature(staves[0], t)) + float(cordes[k]) * pasR) + dRuban);
            BigRect aire{};
            t->vecteurs.cvtIndexNoteEnAireRuban(staves[0], k, &aire);
            EXPECT_EQ(aire.top, int32_t(float(yR) - pasR / 2)) << int(decalage) << " " << k;
            EXPECT_EQ(aire.bottom, int32_t(float(yR) + pasR / 2));
            EXPECT_GT(aire.right, aire.left) << "as wide as its label";
            Signe entre = Note(0, kDureeNoire);
            BigPt clic = {0, yR};
            GlobalPosCaseTablature = 3;
            EXPECT_EQ(t->vecteurs.cvtRubanToNote(staves[0], &clic, &entre), t->cordes[cordes[k]].hauteurVide + 3);
            EXPECT_EQ(GlobalPosCordeTablature, cordes[k]);
            EXPECT_EQ(entre.hauteur, t->cordes[cordes[k]].hauteurVide + 3);
        }
        // Half a spacing above the first line still finds string 0; higher finds none.
        GlobalPosCaseTablature = 0;
        const int32_t limite = HautRubanTablature(staves[0], t) - int32_t(pasR / 2) + dRuban;
        Signe entre = Note(0, kDureeNoire);
        BigPt clic = {0, limite};
        EXPECT_EQ(t->vecteurs.cvtRubanToNote(staves[0], &clic, &entre), 64);
        EXPECT_EQ(GlobalPosCordeTablature, 0);
        clic.v = limite - 1;
        EXPECT_EQ(t->vecteurs.cvtRubanToNote(staves[0], &clic, &entre), -2);
        EXPECT_EQ(GlobalPosCordeTablature, -1);
    }
}

TEST_F(TablatureSlotsTest, KountiguiNotesSitOnItsSingleLine)
{
    Tablature* t = Guitare(staves[0]);
    t->styleLabels = kLabelsKountigui;
    t->vecteurs.reCalculeInterneGraph(staves[0]);
    EXPECT_EQ(t->hauteurEcran, 0);
    EXPECT_EQ(GetHauteurUtileTablature(t), int16_t(t->interligneEcran));
    Signe s = Note(50, kDureeNoire);
    uint8_t code = 0;
    for (int8_t corde = 0; corde < 6; corde++) {
        CordeSigne(s) = corde;
        EXPECT_EQ(t->vecteurs.cvtNoteToEcr(staves[0], 0, 0, &s, &code), HautEcranTablature(staves[0], t));
        EXPECT_EQ(code, 2);
        EXPECT_EQ(t->vecteurs.cvtNoteToRuban(staves[0], 0, 0, &s, &code), HautRubanTablature(staves[0], t));
    }
    // A click plays the open string whatever the input fret.
    GlobalPosCaseTablature = 4;
    BigPt clic = {0, HautRubanTablature(staves[0], t)};
    EXPECT_EQ(t->vecteurs.cvtRubanToNote(staves[0], &clic, &s), 64);
}

TEST_F(TablatureSlotsTest, TheRibbonLineNeedsTheAreaSlot)
{
    Tablature* t = Guitare(staves[0]);
    FillSigns(staves[0], {Note(59, kDureeNoire)});
    CordeSigne((*(*staves[0])->signes)[0]) = 1;
    EXPECT_NE(CvtIndexNoteEnPosRubanLinTablature(staves[0], 0), 0);
    t->vecteurs.cvtIndexNoteEnAireRuban = nullptr;
    EXPECT_EQ(CvtIndexNoteEnPosRubanLinTablature(staves[0], 0), 0);
    EXPECT_EQ(CvtIndexNoteEnPosRubanLinTablature(staves[1], 0), 0) << "no tablature serves it";
    EXPECT_EQ(CvtIndexNoteEnPosEcranLinTablature(staves[0], 7), 0) << "an index past the signs";
}

TEST_F(TablatureSlotsTest, ALabelIsItsFretOrAQuestionMarkAndACircleMarkCirclesIt)
{
    Guitare(staves[0]);
    FillSigns(staves[0], {Note(62, kDureeNoire), Note(62, kDureeNoire)});
    Signe* s = *(*staves[0])->signes;
    FretteSigne(s[0]) = 3;
    CordeSigne(s[0]) = 1;
    FretteSigne(s[1]) = -1;
    CordeSigne(s[1]) = -1;
    ASSERT_GE(AddMarkNote(staves[0], 0, 6, 0, 0, 0), 0);
    char texte[kTailleLabelTablature];
    EXPECT_EQ(CalculeTexteNoteTablature(staves[0], &(*(*staves[0])->signes)[0], texte), 1);
    EXPECT_STREQ(texte, "3");
    EXPECT_EQ(CalculeTexteNoteTablature(staves[0], &(*(*staves[0])->signes)[1], texte), 0);
    EXPECT_STREQ(texte, "?");
}

TEST_F(TablatureSlotsTest, MarksArePlacedBesideTheLabel)
{
    Tablature* t = Guitare(staves[0]);
    Signe s = Note(62, kDureeNoire);
    FretteSigne(s) = 3;
    CordeSigne(s) = 1;
    char texte[kTailleLabelTablature];
    CalculeTexteNoteTablature(staves[0], &s, texte);
    const int32_t w = LargeurLabelTablature(staves[0], t, texte, true);
    const int32_t sp = int32_t(t->interligneEcran);
    const int32_t haut = HautEcranTablature(staves[0], t);
    struct Cas {
        uint8_t placement;
        int8_t dx, dy;
        int32_t x, y;  // from (100, 200)
    } cas[] = {
        {0x00, 2, 1, 100 + w / 2 + Zoom(2), 200 - sp / 2 + Zoom(-7)},
        {0x20, 0, 0, 100 + Zoom(-8), 200},
        {0x40, 0, 2, 100 + w / 2, 200 + sp + Zoom(-2)},
        {0x60, 1, 0, 100 + Zoom(7), 200},
        {0x80, 0, 1, 100 + w / 2, haut - sp - Zoom(1)},
        {0xC0, 0, 0, 100 + w / 2, haut + 5 * sp},
        {0x10, 3, 4, 100 + Zoom(3), 200},
    };
    for (const Cas& c : cas) {
        Mark m;
        std::memset(&m, 0, sizeof m);
        m.placement = c.placement;
        m.dx = c.dx;
        m.dy = c.dy;
        int32_t x = 100, y = 200;
        t->vecteurs.calculePosEffet(1, staves[0], &s, &m, &x, &y);
        EXPECT_EQ(x, c.x) << int(c.placement);
        EXPECT_EQ(y, c.y) << int(c.placement);
    }
}

}  // namespace

namespace {

// The score model's tablature calls: frets moved by a transposition and the pitch taken back from
// the string, the band's geometry and area, the merged staves' sizes.
TEST_F(TablatureSlotsTest, TheScoreCallsMoveFretsAndGiveTheBand)
{
    Guitare(staves[0]);
    (*staves[0])->typePortee = kPorteeTablature;
    struct Cas {
        int8_t frette, corde;
        short demiTons;
        int8_t frette2, hauteur2;
    } cas[] = {
        {1, 0, -3, 0, 64},    // below the nut: the open string
        {3, 1, 2, 5, 64},     // B string, fret 5
        {120, 2, 20, 127, 0}, // held below the chord flag; no pitch past the top fret: kept
    };
    for (const Cas& c : cas) {
        Signe s = Note(50, kDureeNoire);
        FretteSigne(s) = c.frette;
        CordeSigne(s) = c.corde;
        EXPECT_EQ(gScoreUpcalls.transposeNoteTablature(staves[0], &s, c.demiTons), 1);
        EXPECT_EQ(FretteSigne(s), c.frette2) << int(c.frette);
        EXPECT_EQ(s.hauteur, c.hauteur2 != 0 ? c.hauteur2 : 50) << int(c.frette);
    }
    Signe silence = Note(kSigneSilence, kDureeNoire);
    EXPECT_EQ(gScoreUpcalls.transposeNoteTablature(staves[0], &silence, 2), 0) << "a rest stays";

    // The fret alone moves with a staff's transposition, and only where a tablature is shown.
    Signe s = Note(50, kDureeNoire);
    FretteSigne(s) = 2;
    gScoreUpcalls.decaleFretNoteTablature(staves[0], &s, -5);
    EXPECT_EQ(FretteSigne(s), 0);
    FretteSigne(s) = 2;
    gScoreUpcalls.decaleFretNoteTablature(staves[3], &s, 3);
    EXPECT_EQ(FretteSigne(s), 2) << "no tablature serves staff 3";

    const Tablature* t = GetRecordTablature((*staves[0])->tablature);
    short haut, utile, hauteur, flags;
    ASSERT_EQ(gScoreUpcalls.geometrieTablatureEcran(staves[0], &haut, &utile, &hauteur, &flags), 1);
    EXPECT_EQ(haut, t->decalageHautEcran);
    EXPECT_EQ(utile, GetHauteurUtileTablature(t));
    EXPECT_EQ(hauteur, t->hauteurEcran);
    EXPECT_EQ(flags, t->bitsAffichage);
    EXPECT_EQ(gScoreUpcalls.geometrieTablatureEcran(staves[3], &haut, &utile, &hauteur, &flags), 0);

    BigRect ruban{};
    Rect ecran{};
    ASSERT_EQ(gScoreUpcalls.aireTablaturePortee(staves[0], &ruban, &ecran), 1);
    EXPECT_LT(ruban.top, ruban.bottom);
    EXPECT_LT(ecran.top, ecran.bottom);
    EXPECT_EQ(gScoreUpcalls.aireTablaturePortee(staves[3], &ruban, &ecran), 0);

    // A merged staff's own record takes the master's display and ribbon sizes; the page layout
    // sets the screen offset.
    Guitare(staves[1]);
    Tablature* m = GetRecordTablature((*staves[0])->tablature);
    m->decalageHautEcran = 40, m->hauteurEcran = 55, m->interligneEcran = 11.0f;
    m->decalageHaut = 30, m->decalageHautRuban = 90, m->hauteurRuban = 160, m->interligneRuban = 32.0f;
    gScoreUpcalls.appliqueTablatureFusionnee(staves[0], staves[1]);
    gScoreUpcalls.appliqueTablatureFusionneeRuban(staves[0], staves[1]);
    const Tablature* f = GetRecordTablature((*staves[1])->tablature);
    EXPECT_EQ(f->decalageHautEcran, 40);
    EXPECT_EQ(f->hauteurEcran, 55);
    EXPECT_EQ(f->interligneEcran, 11.0f);
    EXPECT_EQ(f->decalageHautRuban, 90);
    EXPECT_EQ(f->hauteurRuban, 160);
    EXPECT_EQ(f->interligneRuban, 32.0f);
    gScoreUpcalls.fixeDecalageEcranTablature(staves[1], 17);
    EXPECT_EQ(GetRecordTablature((*staves[1])->tablature)->decalageHautEcran, 17);
    gScoreUpcalls.initTailleRubanTablature(score, staves[1]);
    EXPECT_EQ(GetRecordTablature((*staves[1])->tablature)->decalageHautRuban, ZoomRuban(score, 30));
}

}  // namespace

namespace {

// The tablature staff type: nothing changes on a staff no tablature serves; with one the staff
// becomes a tablature staff with the type's settings, and back to standard notation with those of
// the standard type.
TEST_F(TablatureSlotsTest, TheTablatureStaffTypeTakesItsSettings)
{
    (*staves[0])->reglageType3 = 9;
    InitPorteeTablature(staves[0]);
    EXPECT_EQ((*staves[0])->typePortee, kPorteeSolfege);
    EXPECT_EQ((*staves[0])->reglageType3, 9) << "no tablature serves the staff";
    Guitare(staves[0]);
    InitPorteeTablature(staves[0]);
    const Portee& p = **staves[0];
    EXPECT_EQ(p.typePortee, kPorteeTablature);
    EXPECT_EQ(p.accordsTextes.participeAccords, 1);
    EXPECT_EQ(p.reglageType1, 4);
    EXPECT_EQ(p.reglageType2, 1);
    EXPECT_EQ(p.reglageType3, 3);
    InitPorteeSolfege(staves[0]);
    EXPECT_EQ((*staves[0])->reglageType3, 4);
}

}  // namespace
