// A score's zoom and screen scale.
#include "score/conversions/zoom_partition.h"

#include "platform/graphics/fonts.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/layout_modes.h"
#include "score/measure_table.h"
#include "score/editing/staff_management.h"
#include "score/upcalls.h"
#include "toolbox/graphics/ports.h"

#include <cmath>

namespace {
// The current zoom, never 0 even in a score whose record was not initialised.
int32_t ZoomCourant(PartitionHandle score)
{
    // A null score counts as 72, so lengths come back at actual size.
    int32_t z = score != nullptr ? (*score)->zoom : 72;
    return z == 0 ? 72 : z;
}

int32_t JamaisNul(int32_t r, int32_t v)
{
    if (r != 0) return r;
    return v > 0 ? 1 : -1;
}
}  // namespace

int32_t ZoomRuban(PartitionHandle score, int32_t v)
{
    // Handled before the division because JamaisNul would turn a zero length into -1.
    if (v == 0) return 0;
    return JamaisNul(LMulDiv(v, ZoomCourant(score), 72), v);
}

int32_t DeZoomRuban(PartitionHandle score, int32_t v)
{
    if (v == 0) return 0;
    return JamaisNul(LMulDiv(v, 72, ZoomCourant(score)), v);
}

void InjecteZoomPartition(PartitionHandle score, double z)
{
    // A NaN would fail both range tests below and reach the integer conversion, which is undefined
    // for it.
    if (score == nullptr || std::isnan(z)) return;
    float zf;
    int16_t zi;
    if (z < 12.0) {
        z = 12.0, zf = 12.0f, zi = 12;
    } else if (z > 800.0) {
        z = 800.0, zf = 800.0f, zi = 800;
    } else {
        // 133.7 is kept whole for the page zoom but becomes 133 for the ribbon and current zooms.
        zf = float(z);
        zi = int16_t(z);
    }
    bool change = false;
    Partition* p = *score;
    // Page and ribbon modes each remember their own zoom. In print mode neither is touched and
    // only the current zoom changes.
    if (EstModePage(score)) {
        change = z != double(p->zoomPage);
        p->zoomPage = zf;
    } else if (!EstModeImpression(score)) {
        change = z != double(p->zoomRuban);
        p->zoomRuban = zi;
    }
    if (z != double(p->zoom)) change = true;
    p->zoom = zi;
    if (change) {
        InitPortees(score);
        SetTabEltMesureModifie(score, kTabEltPixels);
    }
}

void SetEchelleEcran(PartitionHandle score, double echelle)
{
    if (score == nullptr) return;
    // The stored scale is a float, so an exact comparison would see a change for values such as
    // 0.1 given as a double.
    if (std::fabs(echelle - double((*score)->echelleEcran)) <= 0.00001) return;
    (*score)->echelleEcran = float(echelle);
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage);
}

double GetEchelleEcran(PartitionHandle score) { return score != nullptr ? double((*score)->echelleEcran) : 1.0; }

void SetDpiPartition(PartitionHandle score)
{
    if (score == nullptr) {
        SetDpiDest(72);
        return;
    }
    // A zoom of 72 with a screen scale of 2.0 gives 144.
    float f = float((*score)->zoom) * (*score)->echelleEcran;
    int32_t dpi;
    // The negated test also catches NaN. Both bounds keep the conversion to an integer, then to a
    // short, in range.
    if (!(f > -32768.0f))
        dpi = -32768;
    else if (f > 32767.0f)
        dpi = 32767;
    else
        dpi = int32_t(f);
    SetDpiDest(short(dpi == 0 ? 1 : dpi));
}

void TextSizeZoom(PartitionHandle score, short taille)
{
    if (taille == 0) taille = 12;
    // With a score at zoom 144, size 12 becomes 24.
    TextSize(short(score != nullptr ? ZoomRuban(score, taille) : Zoom(taille)));
}

void TextLookZoom(PartitionHandle score, short police, short taille, short style)
{
    // Without the upcall the music font is set like an ordinary one. The upcall receives the
    // unzoomed size.
    if (police == quintaraPrint && gScoreUpcalls.textFontMusicale != nullptr) {
        gScoreUpcalls.textFontMusicale(nullptr, taille);
    } else {
        TextFont(police);
        TextSizeZoom(score, taille);
    }
    TextFace(style);
}

void SetTextStyleZoom(PartitionHandle score, const TextStyle* style)
{
    if (style == nullptr) return;
    TextFont(style->tsFont);
    TextSizeZoom(score, style->tsSize);
    TextFace(style->tsFace);
    RGBForeColor(&style->tsColor);
}
