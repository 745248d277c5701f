// The drawing of a staff's effect objects on the ribbon: each object's name in its text style and
// its 32 × 32 icon at its area's top-left corner, inside the area. Threads: main thread (the
// staff pass calls it through its hook).
#include "playback/mixer/effect_objects.h"

#include "notation/pages/display_modes.h"
#include "notation/staves/staff_pass.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/images/icons.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/ribbon_screen.h"
#include "score/conversions/zoom_partition.h"
#include "score/saturation.h"
#include "toolbox/graphics/geometry.h"

#include <algorithm>
#include <cstring>

void CalculeAireFXRuban(PorteeHandle staff, const FX* fx, BigRect* aire)
{
    *aire = {};
    PartitionHandle score = staff != nullptr ? (*staff)->partition : nullptr;
    if (score == nullptr || fx == nullptr) return;
    const int32_t haut = (*staff)->ruban.aireRubanHaut;
    // The stored offsets move the left and the right edge; the top and bottom stay.
    aire->left = CvtTempsEnPixelRuban(score, fx->aire.left) + (fx->dx != 0 ? ZoomRuban(score, fx->dx) : 0);
    aire->right = CvtTempsEnPixelRuban(score, fx->aire.right) + (fx->dy != 0 ? ZoomRuban(score, fx->dy) : 0);
    aire->top = haut + ZoomRuban(score, fx->aire.top);
    aire->bottom = haut + ZoomRuban(score, fx->aire.bottom);
}

void AfficheFX(PorteeHandle staff, const FX* fx, const Rect* rect)
{
    PartitionHandle score = (*staff)->partition;
    RgnHandle sauve = AddRectAuClip(rect);
    const int32_t decalage = ZoomRuban(score, 36), cote = ZoomRuban(score, 32);
    SetTextStyleZoom(PartitionTextesRuban(score), &fx->style);
    Rect texte = *rect;
    texte.left = Sature16(int32_t(rect->left) + decalage);
    const size_t n = strnlen(fx->nom, sizeof fx->nom);
    if (n > 0 && texte.left < texte.right) TextBoxSansFond(fx->nom, int32_t(n), &texte, 0, 0);
    Rect icone = {rect->top, rect->left, Sature16(int32_t(rect->top) + cote), Sature16(int32_t(rect->left) + cote)};
    DrawIconCustom(32, 32, fx->couleursIcone, fx->icone, &icone);
    RestaureClip(sauve);
}

void AfficheFXsPortee(PorteeHandle staff, const Rect* clip, int32_t xOrigine, int32_t de, int32_t a)
{
    int16_t nb = 0;
    if (staff == nullptr || GetFXs(staff, &nb) == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    DialogPartition* document = score != nullptr ? (*score)->document : nullptr;
    const bool reperes = score != nullptr && IsTraceReperes(score) != 0;
    for (int16_t i = 0; i < nb; i++) {
        // Drawing can move memory: each object is copied.
        int16_t n = 0;
        const FX* fxs = GetFXs(staff, &n);
        if (fxs == nullptr || i >= n) break;
        const FX fx = fxs[i];
        const bool montre = (fx.aire.left >= de && fx.aire.left <= a) || (fx.aire.right >= de && fx.aire.right <= a) ||
                            (fx.aire.left <= de && fx.aire.right >= de);
        if (!montre || (!fx.toujoursAffiche && !reperes)) continue;
        BigRect ruban;
        CalculeAireFXRuban(staff, &fx, &ruban);
        Rect ecran;
        if (xOrigine < 0)
            CvtAireRubanEnAireEcran(document, &ruban, &ecran);
        else
            CvtAireRubanEnAireEcranDansPorteeOffset(document, staff, xOrigine, &ruban, &ecran);
        Rect inter;
        if (clip != nullptr && !SectRect(&ecran, clip, &inter)) continue;
        AfficheFX(staff, &fx, &ecran);
    }
}

void RegisterFXDrawingHooks() { gFXsPorteeHooks.afficheFXsPortee = AfficheFXsPortee; }
