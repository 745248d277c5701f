// The accordion kind's geometry slots. Main thread.
#include "tablature_chords/tablature/accordion_geometry.h"

#include "platform/graphics/big_rect.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/saturation.h"
#include "tablature_chords/tablature/accordion_model.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/harmonica_geometry.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kAireRubanDroite = 268435455;

int32_t ZoomR(PorteeHandle staff, int32_t v)
{
    return (*staff)->partition != nullptr ? ZoomRuban((*staff)->partition, v) : v;
}

int Pas(const Tablature* t) { return std::clamp<int>(t->tailleChiffres, 0, 255) + 4; }

// The label the ribbon measures: the decimal button number.
int32_t LargeurBouton(PorteeHandle staff, const Tablature* t, const Signe& s, bool ecran)
{
    char texte[8];
    std::snprintf(texte, sizeof texte, "%d", int(FretteSigne(s)));
    return LargeurLabelTablature(staff, t, texte, ecran);
}

short YSigne(PorteeHandle staff, const Signe* signe, bool ecran)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr) return 0;
    const float haut = float(ecran ? HautEcranTablature(staff, t) : HautRubanTablature(staff, t));
    if (signe->hauteur < 0)
        return Sature16(int32_t(haut + (ecran ? (*staff)->miseEnPage.interligneEcran : (*staff)->ruban.interligneRuban)));
    const float pas = ecran ? t->interligneEcran : t->interligneRuban;
    const int32_t y0 = int32_t(haut + float(LigneCordeAccordeon(t, CordeSigne(*signe)) + 1) * pas);
    return Sature16(int32_t(float(y0) - pas / 2.0f));
}

}  // namespace

int NbLignesAccordeon(const Tablature* t) { return t->accordeon.modeAffichage == 1 ? 2 : NbRangeesAccordeon(t->accordeon); }

int LigneCordeAccordeon(const Tablature* t, int8_t corde)
{
    const int c = corde < 0 ? 0 : corde;
    if (t->accordeon.modeAffichage == 1) return (c & kSecondSensAccordeon) != 0 ? 1 : 0;
    return NbLignesAccordeon(t) - (c & 0x0F) - 1;
}

void ReCalculeInterneGraphTablatureAccordeon(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    const int lignes = NbLignesAccordeon(t);
    t->interligneEcran = float(Zoom(Pas(t)));
    t->interligneRuban = float(ZoomR(staff, Pas(t)));
    t->hauteurEcran = Sature16(int32_t(float(lignes) * t->interligneEcran));
    t->hauteurRuban = Sature16(int32_t(float(lignes) * t->interligneRuban));
    t->decalageHautEcran = Sature16(Zoom(t->decalageHaut));
    t->decalageHautRuban = Sature16(ZoomR(staff, t->decalageHaut));
}

short GetHauteurEcranTablatureAccordeon(PorteeHandle staff, short)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return 0;
    return Sature16(int32_t(float(NbLignesAccordeon(t)) * float(Zoom(Pas(t)))));
}

void GetRectEcranTablatureAccordeon(PorteeHandle staff, Rect* aire)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr) return;
    const int32_t haut = HautEcranTablature(staff, t);
    aire->left = (*staff)->miseEnPage.aireEcran.left;
    aire->right = (*staff)->miseEnPage.aireEcran.right;
    aire->top = Sature16(haut);
    aire->bottom = Sature16(haut + t->hauteurEcran);
}

void GetRectRubanTablatureAccordeon(PorteeHandle staff, BigRect* aire)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr) return;
    const int32_t haut = HautRubanTablature(staff, t);
    aire->left = 0;
    aire->right = kAireRubanDroite;
    aire->top = haut;
    aire->bottom = haut + t->hauteurRuban;
}

short CvtNoteToEcrTablatureAccordeon(PorteeHandle staff, int32_t, int32_t, Signe* signe, uint8_t* code)
{
    if (code != nullptr) *code = 2;
    return YSigne(staff, signe, true);
}

short CvtNoteToRubanTablatureAccordeon(PorteeHandle staff, int32_t, int32_t, Signe* signe, uint8_t* code)
{
    if (code != nullptr) *code = 2;
    return YSigne(staff, signe, false);
}

short CvtIndexNoteTablatureAccordeonEnAireRuban(PorteeHandle staff, int32_t index, BigRect* aire)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr || (*staff)->signes == nullptr || index < 0 || index >= (*staff)->nbSignes)
        return 1;
    const Signe s = (*(*staff)->signes)[index];
    const int32_t x = CvtIndexNoteEnPixelRuban(staff, index);
    if (s.hauteur < 0) {
        AireRubanSilenceTablature(staff, t, index, x, aire);
        return 1;
    }
    const int32_t y =
        int32_t(float(HautRubanTablature(staff, t)) + float(LigneCordeAccordeon(t, CordeSigne(s)) + 1) * t->interligneRuban);
    const int32_t w = LargeurBouton(staff, t, s, false);
    aire->left = x - w / 2;
    aire->right = x + w / 2;
    aire->top = int32_t(float(y) - t->interligneRuban);
    aire->bottom = y;
    return 1;
}

short CalculePosEffetTablatureAccordeon(short destination, PorteeHandle staff, const Signe* signe,
                                        const Mark* placement, int32_t* x, int32_t* y)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr) return 0;
    const bool ecran = destination != 0;
    const int32_t bande = int32_t(float(NbLignesAccordeon(t)) * (ecran ? t->interligneEcran : t->interligneRuban));
    return PlaceMarqueLabelTablature(destination, staff, LargeurBouton(staff, t, *signe, ecran), bande, -8, placement,
                                     x, y);
}

void InstalleVecteursGeometrieAccordeon(VecteursTablature* v)
{
    v->reCalculeInterneGraph = ReCalculeInterneGraphTablatureAccordeon;
    v->getHauteurEcran = GetHauteurEcranTablatureAccordeon;
    v->getRectEcran = GetRectEcranTablatureAccordeon;
    v->getRectRuban = GetRectRubanTablatureAccordeon;
    v->cvtNoteToEcr = CvtNoteToEcrTablatureAccordeon;
    v->cvtNoteToRuban = CvtNoteToRubanTablatureAccordeon;
    v->cvtIndexNoteEnAireRuban = CvtIndexNoteTablatureAccordeonEnAireRuban;
    v->calculePosEffet = CalculePosEffetTablatureAccordeon;
}
