// Object areas on the ribbon, and ribbon points and rectangles on the screen.
#include "score/conversions/ribbon_screen.h"

#include "score/conversions/screen_areas.h"
#include "platform/core/notation_hooks.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/layout_modes.h"
#include "score/conversions/ribbon.h"
#include "score/saturation.h"
#include "score/conversions/screen_areas.h"
#include "score/conversions/screen_pixels.h"
#include "score/staff_lookup.h"
#include "score/upcalls.h"
#include "score/conversions/zoom_partition.h"
#include "toolbox/graphics/geometry.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int32_t kLimiteEcran = 32000;

int32_t Tient(int64_t v) { return int32_t(std::clamp<int64_t>(v, -kLimiteEcran, kLimiteEcran)); }
float TientF(float v)
{
    if (!(v == v)) return 0.0f;
    return std::clamp(v, -float(kLimiteEcran), float(kLimiteEcran));
}

bool ModeRuban(PartitionHandle score) { return !EstModePage(score) && !EstModeImpression(score); }

int32_t Retrait(PartitionHandle score) { return score != nullptr ? (*score)->retraitGauche : 0; }

// An object height in reference-staff units, scaled to a staff size: y × 100 / reference × size
// × 0.01 in single precision. A staff without a reference size takes the heights as they are.
float HauteurObjet(int32_t y, float reference, float taille)
{
    if (!(reference > 0.0f)) return float(y);
    return float(y) * 100.0f / reference * taille * 0.01f;
}

int32_t ValeurAscenseurVertical(DialogPartition* d)
{
    if (d->ascenseurVertical == nullptr || gScoreUpcalls.getValeurAscenseurVertical == nullptr) return 0;
    return gScoreUpcalls.getValeurAscenseurVertical(d);
}

bool Vide(const Rect& r) { return EmptyRect(&r); }

PorteeHandle PorteeIndex(PartitionHandle score, int32_t i)
{
    if (score == nullptr || i < 0 || i >= (*score)->nbPortees || (*score)->portees == nullptr) return nullptr;
    return (*score)->portees[i];
}

// The staff takes the located screen rectangle and offsets for one conversion, then gets its own
// rectangle back; the offsets keep their new values.
class RectangleLocalise {
public:
    RectangleLocalise(PorteeHandle staff, const LocalisationRuban& loc)
        : staff_(staff), garde_((*staff)->miseEnPage.aireEcran)
    {
        (*staff)->miseEnPage.aireEcran = loc.aireEcran;
        (*staff)->ruban.decalageHautEcran = Sature16(Zoom(loc.decalageEcran));
        if (gScoreUpcalls.fixeDecalageEcranTablature != nullptr)
            gScoreUpcalls.fixeDecalageEcranTablature(staff, Sature16(Zoom(loc.decalageTablature)));
    }
    ~RectangleLocalise() { (*staff_)->miseEnPage.aireEcran = garde_; }
    RectangleLocalise(const RectangleLocalise&) = delete;
    RectangleLocalise& operator=(const RectangleLocalise&) = delete;

private:
    PorteeHandle staff_;
    Rect garde_;
};

bool Localise(DialogPartition* document, BigPt point, LocalisationRuban* loc)
{
    if (gScoreUpcalls.cvtPtRubanEnLocalisationPage == nullptr) return false;
    *loc = {};
    return gScoreUpcalls.cvtPtRubanEnLocalisationPage(document, &point, loc) != 0;
}
}  // namespace

void CalculeAireObjetRuban(PorteeHandle staff, const AireObjet* aire, short formePixel, int32_t dx1, int32_t dx2,
                           BigRect* sortie)
{
    if (sortie == nullptr) return;
    *sortie = {};
    if (staff == nullptr || aire == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    int64_t gauche, droite;
    if (formePixel) {
        int32_t zoom = score != nullptr ? (*score)->zoom : 72;
        gauche = LMulDiv(aire->x1, zoom, 72) / 32;
        droite = LMulDiv(aire->x2, zoom, 72) / 32;
    } else {
        gauche = int64_t(CvtTempsEnPixelRuban(score, aire->x1)) + ZoomRuban(score, dx1);
        droite = int64_t(CvtTempsEnPixelRuban(score, aire->x2)) + ZoomRuban(score, dx2);
    }
    const BlocRuban& b = (*staff)->ruban;
    float origine = float(int64_t(b.decalageHaut) + b.aireRubanHaut);
    sortie->left = Sature32(gauche);
    sortie->right = Sature32(droite);
    sortie->top = ArrondiEn32f(HauteurObjet(aire->y1, b.tailleReference, b.taillePortee) + origine);
    sortie->bottom = ArrondiEn32f(HauteurObjet(aire->y2, b.tailleReference, b.taillePortee) + origine);
}

void CvtPtRubanEnPtEcranDansPorteeOffset(DialogPartition*, PorteeHandle staff, int32_t xReference, BigPt point,
                                         Point* sortie)
{
    if (sortie == nullptr) return;
    sortie->h = sortie->v = -1;
    if (staff == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    const BlocRuban& b = (*staff)->ruban;
    if (ModeRuban(score)) {
        sortie->h = short(Tient(int64_t((*staff)->miseEnPage.aireEcran.left) + Retrait(score) + point.h - xReference));
        sortie->v = short(Tient(int64_t(point.v) - b.aireRubanHaut + (*staff)->miseEnPage.aireEcran.top));
        return;
    }
    int64_t h = int64_t(CvtPixelRubanEnPixelEcran(score, point.h)) + (*staff)->miseEnPage.aireEcran.left - xReference;
    sortie->h = short(Tient(h));
    BigRect rubanTab{};
    Rect ecranTab{};
    bool tablature = gScoreUpcalls.aireTablaturePortee != nullptr &&
                     gScoreUpcalls.aireTablaturePortee(staff, &rubanTab, &ecranTab) != 0;
    if (tablature && point.v >= rubanTab.top && point.v < rubanTab.bottom) {
        // A point of the tablature band: its ribbon area maps onto its screen rectangle.
        float hr = float(int64_t(rubanTab.bottom) - rubanTab.top);
        float he = float(int32_t(ecranTab.bottom) - ecranTab.top);
        float v = he != 0.0f ? std::roundf(float(int64_t(point.v) - rubanTab.top) / (hr / he)) : 0.0f;
        sortie->v = short(Tient(int64_t(ecranTab.top) + TronqueEn32(double(TientF(v)))));
        return;
    }
    const BlocRuban& c = (*staff)->ruban;
    float rapport = (c.taillePortee > 0.0f && c.taillePorteeEcran > 0.0f) ? c.taillePortee / c.taillePorteeEcran : 1.0f;
    float d = std::roundf(float(int64_t(c.decalageHaut) + c.aireRubanHaut - point.v) / rapport);
    int64_t haut = int64_t((*staff)->miseEnPage.aireEcran.top) + c.decalageHautEcran;
    sortie->v = short(Tient(haut - TronqueEn32(double(TientF(d)))));
}

void CvtAireRubanEnAireEcranDansPorteeOffset(DialogPartition* document, PorteeHandle staff, int32_t xReference,
                                             const BigRect* aire, Rect* sortie)
{
    if (sortie == nullptr) return;
    *sortie = {};
    if (aire == nullptr) return;
    Point a, b;
    CvtPtRubanEnPtEcranDansPorteeOffset(document, staff, xReference, BigPt{aire->left, aire->top}, &a);
    BigPt coin{Sature32(int64_t(aire->right) - 1), Sature32(int64_t(aire->bottom) - 1)};
    CvtPtRubanEnPtEcranDansPorteeOffset(document, staff, xReference, coin, &b);
    sortie->top = a.v;
    sortie->left = a.h;
    sortie->bottom = Sature16(int32_t(b.v) + 1);
    sortie->right = Sature16(int32_t(b.h) + 1);
}

short CvtPtRubanEnPtEcran(DialogPartition* document, BigPt point, Point* sortie, uint16_t* page)
{
    if (sortie == nullptr) return 0;
    sortie->h = sortie->v = -1;
    if (document == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    if (ModeRuban(score)) {
        PorteeHandle staff = PorteeIndex(score, CvtPosYRubanEnIndexPortee(score, point.v));
        if (staff != nullptr)
            CvtPtRubanEnPtEcranDansPorteeOffset(document, staff, GetPosPixelScroll(document), point, sortie);
        if (page != nullptr) *page = 65535;
        return 1;
    }
    LocalisationRuban loc;
    PorteeHandle staff = nullptr;
    if (!Localise(document, point, &loc) || Vide(loc.aireEcran) ||
        (staff = PorteeIndex(score, loc.indexPortee)) == nullptr)
        return 0;
    if (page != nullptr) *page = uint16_t(loc.page);
    RectangleLocalise garde(staff, loc);
    int32_t reference = CvtMesureEnPixelEcranDebutMesure(score, loc.premiereMesureLigne);
    CvtPtRubanEnPtEcranDansPorteeOffset(document, staff, reference, point, sortie);
    return 1;
}

short CvtAireRubanEnAireEcran(DialogPartition* document, const BigRect* aire, Rect* sortie)
{
    if (sortie == nullptr) return 0;
    *sortie = {};
    if (document == nullptr || aire == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    if (ModeRuban(score)) {
        int64_t gauche = int64_t(Sature16(int64_t(aire->left) + document->origineH)) +
                         (pref.grandRetraitGauche ? 24 : 12) + Retrait(score) - GetPosPixelScroll(document);
        int64_t haut = int64_t(aire->top) + document->origineV + CalculeHauteursBarres(document) -
                       ValeurAscenseurVertical(document);
        sortie->left = Sature16(gauche);
        sortie->top = Sature16(haut);
        sortie->right = Sature16(gauche + (int64_t(aire->right) - aire->left));
        sortie->bottom = Sature16(haut + (int64_t(aire->bottom) - aire->top));
        return 1;
    }
    LocalisationRuban loc;
    PorteeHandle staff = nullptr;
    if (!Localise(document, BigPt{aire->left, std::max<int32_t>(aire->top, 0)}, &loc) || Vide(loc.aireEcran) ||
        (staff = PorteeIndex(score, loc.indexPortee)) == nullptr)
        return 0;
    RectangleLocalise garde(staff, loc);
    int32_t reference = CvtMesureEnPixelEcranDebutMesure(score, loc.premiereMesureLigne);
    CvtAireRubanEnAireEcranDansPorteeOffset(document, staff, reference, aire, sortie);
    return 1;
}

short CvtAireObjetEnAireEcran(DialogPartition* document, PorteeHandle staff, int32_t scrollX, const AireObjet* aire,
                              int32_t dx1, int32_t dx2, short formePixel, Rect* sortie)
{
    if (sortie == nullptr) return 1;
    *sortie = {};
    if (staff == nullptr || aire == nullptr) return 1;
    PartitionHandle score = (*staff)->partition;
    const BlocRuban& b = (*staff)->ruban;
    float origineV = float(int32_t((*staff)->miseEnPage.aireEcran.top) + b.decalageHautEcran);
    sortie->top = Sature16(ArrondiEn32f(HauteurObjet(aire->y1, b.tailleReference, b.taillePorteeEcran) + origineV));
    sortie->bottom = Sature16(ArrondiEn32f(HauteurObjet(aire->y2, b.tailleReference, b.taillePorteeEcran) + origineV));
    int64_t origineH = (*staff)->miseEnPage.aireEcran.left;
    int32_t scrollDocument = scrollX < 0 && document != nullptr ? GetPosPixelScroll(document) : 0;
    bool ruban = ModeRuban(score);
    int64_t gauche, droite;
    if (!formePixel) {
        auto bord = [&](int32_t t, int32_t dx) -> int64_t {
            int64_t x = CvtTempsEnPixelRuban(score, t);
            if (ruban) {
                x = int64_t(Tient(x + origineH + Retrait(score) - scrollX)) - scrollDocument;
            } else {
                x = Tient(int64_t(CvtPixelRubanEnPixelEcran(score, Sature32(x))) + origineH - scrollX);
            }
            return x + Zoom(dx);
        };
        gauche = bord(aire->x1, dx1);
        droite = bord(aire->x2, dx2);
    } else if (ruban) {
        auto bord = [&](int32_t v, int32_t dx) -> int64_t {
            float x = TientF(float(Zoom(v)) * 0.03125f + float(origineH + Retrait(score) - scrollX)) -
                      float(scrollDocument);
            return int64_t(ArrondiEn32f(x)) + Zoom(dx);
        };
        gauche = bord(aire->x1, dx1);
        droite = bord(aire->x2, dx2);
    } else {
        int32_t zoom = score != nullptr ? (*score)->zoom : 72;
        int32_t xr = LMulDiv(aire->x1, zoom, 72) / 32;
        gauche = Tient(int64_t(CvtPixelRubanEnPixelEcran(score, xr)) + origineH - scrollX);
        droite = gauche + Zoom(Sature32(int64_t(aire->x2) - aire->x1)) / 32;
    }
    sortie->left = Sature16(gauche);
    sortie->right = Sature16(droite);
    return 1;
}
