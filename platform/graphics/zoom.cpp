// The destination resolution, the scaling primitive and the 72-dpi scaling of lengths.
#include "platform/graphics/zoom.h"

#include "platform/graphics/palette.h"
#include "platform/files/preferences.h"
#include "toolbox/graphics/ports.h"

#include <cmath>
#include <cstdint>

namespace {
// Only the main thread draws; the resolution has no lock.
short gDpiDest = 144;

int32_t Tient32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

short TronqueEn16(float f)
{
    // Truncation toward zero; a value past the 16-bit range is held at its end.
    if (!(f > -32768.0f)) return -32768;
    if (f > 32767.0f) return 32767;
    return short(f);
}
}  // namespace

int32_t LMulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) return (a == 0 || b == 0) ? 0 : 0x7fffffff;
    // 64-bit integers keep the product exact; single precision would lose it past 2^24.
    int64_t p = int64_t(a) * int64_t(b);
    int64_t q = p / c;
    int64_t r = p % c;
    // |r| < |c| <= 2^31, so twice it still fits.
    int64_t ar = r < 0 ? -r : r;
    int64_t ac = c < 0 ? -int64_t(c) : int64_t(c);
    if (2 * ar >= ac) q += ((p < 0) != (c < 0)) ? -1 : 1;
    return Tient32(q);
}

short GetDpiDest() { return gDpiDest; }

short SetDpiDest(short dpi)
{
    gDpiDest = dpi == 0 ? 1 : dpi;
    return gDpiDest;
}

int32_t Zoom(int32_t v)
{
    // Drawing scales every coordinate: at 72 dpi a length is itself, and otherwise the division
    // by the constant 72 is left to the compiler (rounded as LMulDiv rounds, halves away from 0).
    if (gDpiDest == 72 || v == 0) return v;
    const int64_t p = int64_t(v) * gDpiDest;
    int64_t q = p / 72;
    const int64_t r = p % 72;
    if (r >= 36) q++;
    else if (r <= -36) q--;
    const int32_t z = Tient32(q);
    return z == 0 ? 1 : z;
}

int32_t DeZoom(int32_t v)
{
    if (v == 0) return 0;
    int32_t r = LMulDiv(v, 72, gDpiDest);
    return r == 0 ? 1 : r;
}

void AppliqueEchelleRect(Rect* r, float facteur)
{
    if (r == nullptr) return;
    r->top = TronqueEn16(float(r->top) * facteur);
    r->left = TronqueEn16(float(r->left) * facteur);
    r->bottom = TronqueEn16(float(r->bottom) * facteur);
    r->right = TronqueEn16(float(r->right) * facteur);
}

// ---- Pen and text at the destination resolution ----

namespace {
short gLastDY = 0;

// A length in units per inch at the destination resolution, truncated to 16 bits; 0 stays 0
// and any other length gives at least 1.
short EchellePlume(short longueur, short unitesParPouce)
{
    if (longueur == 0) return 0;
    short r = short(LMulDiv(longueur, gDpiDest, unitesParPouce));
    return r == 0 ? 1 : r;
}
}  // namespace

void PenSizeZoom(short largeur, short hauteur, short unitesParPouce)
{
    short w = EchellePlume(largeur, unitesParPouce);
    short h = EchellePlume(hauteur, unitesParPouce);
    gLastDY = h;
    PenSize(w, h);
}

short GetLastPnSizeV() { return gLastDY; }

void MoveZoom(short dh, short dv)
{
    Move(dh != 0 ? short(Zoom(dh)) : 0, dv != 0 ? short(Zoom(dv)) : 0);
}

void SetTextStyleHauteurZoom(const TextStyle* style, short hauteur)
{
    if (style == nullptr) return;
    TextFont(style->tsFont);
    TextSize(short(Zoom(hauteur != 0 ? hauteur : 12)));
    TextFace(style->tsFace);
    RGBForeColor(&style->tsColor);
}

void FixeEpaisseurCouleur(short largeur, short hauteur, short unitesParPouce, short couleur)
{
    if (pref.renduLisse == 0 || largeur == 0 || hauteur == 0) {
        short w = EchellePlume(largeur < 0 ? 1 : largeur, unitesParPouce);
        short h = EchellePlume(hauteur < 0 ? 1 : hauteur, unitesParPouce);
        gLastDY = h;
        PenSize(w, h);
        if (couleur >= 0) SetForeColor(couleur);
        return;
    }
    // A length that scales to nothing keeps a 1-pixel pen and its exact width, the height's when
    // both are thin.
    bool fin = false;
    float exact = 0.0f;
    auto echelle = [&](short longueur) -> short {
        if (longueur < 1) longueur = 1;
        short r = short(LMulDiv(longueur, gDpiDest, unitesParPouce));
        if (r != 0) return r;
        fin = true;
        exact = float(longueur) * float(gDpiDest) / float(unitesParPouce);
        return 1;
    };
    short w = echelle(largeur);
    short h = echelle(hauteur);
    PenSize(w, h);
    gLastDY = h;
    if (!fin) {
        if (couleur >= 0) SetForeColor(couleur);
        return;
    }
    if (couleur < 0) couleur = GetLastForeColor();
    float k = exact * 2.2f;
    if (k >= 1.0f) {
        SetForeColor(couleur);
        return;
    }
    if (k < 0.4f) k = 0.4f;
    RGBColor c;
    CvtIndexEnRGB(couleur, &c);
    // k keeps its single-precision value; the mix is computed in double precision.
    const double kd = k;
    auto eclaircit = [kd](uint16_t canal) { return uint16_t((1.0 - kd) * 65535.0 + kd * double(canal)); };
    c.red = eclaircit(c.red);
    c.green = eclaircit(c.green);
    c.blue = eclaircit(c.blue);
    RGBForeColor(&c);
}
