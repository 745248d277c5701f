// Note heads and rests.
#include "notation/notes/note_heads.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/engraver.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/ties_slurs.h"
#include "notation/staves/staff_types.h"
#include "notation/staves/stem_lengths.h"
#include "platform/core/errors.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "toolbox/graphics/ports.h"
#include "platform/images/platform_images.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/links.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cmath>

// Running right edge of the heads and rests laid out by TraceEtAjouteCorps, which only ever raises
// it, even when it is told not to draw. It is not reset here, so a reader that wants the extent of
// one group must lower it first.
int32_t xMaxCorpsTrace = -32767;

namespace {
// These constants are positions in the graphic mode's table of words, read through Mot, not
// measures themselves. Changing one reads another setting.
constexpr int kMotAlterneSoupir = 3;    // the alternative quarter rest
// Zoom is applied before the division by 6, so small distances keep their precision: a word of 12
// at a scale of one pixel per point gives 2 pixels.
constexpr int kMotDistancePoints = 7;   // sixths of a point
constexpr int kMotEspacePoints = 8;
constexpr int kMotChutePoints = 10;
constexpr int kMotTaillePoints = 11;
constexpr int kMotLignesSupp = 58;

// Read afresh at each call, so a change of GModeGraphique takes effect at the next head drawn.
int32_t Mot(int k) { return MotGraphique(GModeGraphique, k); }

struct Glyphes {
    uint8_t ronde, blanche, noire;
};
// Shapes 0 .. 13 and 26, 27 drawn with glyphs; 0 marks a shape that is not.
constexpr Glyphes kGlyphes[28] = {
    {119, 250, 207}, {177, 177, 209}, {225, 225, 226}, {182, 182, 192}, {171, 171, 43}, {0, 0, 0},
    {158, 158, 159}, {0, 0, 0},       {245, 203, 202}, {135, 134, 133}, {254, 252, 253}, {154, 154, 153},
    {157, 157, 136}, {225, 225, 225}, {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},
    {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},
    {0, 0, 0},       {0, 0, 0},       {87, 119, 250},  {207, 207, 207},
};
// Shapes 8 and 12 have stem-down variants.
constexpr Glyphes kGlyphesBas8 = {247, 205, 204};
constexpr Glyphes kGlyphesBas12 = {155, 155, 156};

// The bound is tested before the table is read. A false answer for 28 and above does not mean a
// polygon or picture: TraceFormeCorps draws those with the glyphs of shape 0.
bool EstGlyphe(uint8_t forme) { return forme < 28 && kGlyphes[forme].ronde != 0; }

// The picture pair (filled, outline) of shapes 15, 17, 18, 19 for each stem direction.
struct Images {
    short haut, bas;
};
// Both pairs are written only when the result is true, so the caller must test it before using
// them.
bool ImagesForme(uint8_t forme, Images* pleine, Images* creuse)
{
    switch (forme) {
    case 15: *pleine = {20014, 20000}; *creuse = {20015, 20001}; return true;
    case 17: *pleine = {20008, 20002}; *creuse = {20009, 20003}; return true;
    case 18: *pleine = {20010, 20004}; *creuse = {20011, 20005}; return true;
    case 19: *pleine = {20012, 20006}; *creuse = {20013, 20007}; return true;
    default: return false;
    }
}

// A picture missing from the resources is skipped silently. It is tinted with the last fore color,
// so the head's color has to be set before this call.
void DessinePicture(short id, Rect r)
{
    PicHandle picture = reinterpret_cast<PicHandle>(GetResource(FourCC('P', 'I', 'C', 'T'), id));
    if (picture == nullptr) return;
    DrawColorPicture(picture, &r, GetLastForeColor());
}

bool EstCreuse(int32_t valeur) { return valeur >= kDureeRonde / 2; }

// Between OpenPoly and ClosePoly the lines are recorded rather than drawn, and the last LineTo
// closes the outline. The hollow pen is kept at one pixel or more, since a zoomed size of 0 would
// draw nothing. PenNormal then resets the pen, so a caller's own pen settings do not survive a
// hollow shape.
void TracePolygone(const Point* p, int n, bool creux)
{
    PolyHandle poly = OpenPoly();
    MoveTo(p[0].h, p[0].v);
    for (int k = 1; k < n; k++) LineTo(p[k].h, p[k].v);
    LineTo(p[0].h, p[0].v);
    ClosePoly();
    if (creux) {
        PenSize(short(std::max<int32_t>(1, Zoom(1))), short(std::max<int32_t>(1, Zoom(1))));
        FramePoly(poly);
        PenNormal();
    } else {
        PaintPoly(poly);
    }
    KillPoly(poly);
}

// The width of the polygon and picture shapes.
int32_t LargeurForme(PorteeHandle staff, int16_t taille)
{
    if (staff != nullptr) return int32_t(float(taille) * 0.01f * float(LargeurTetePortee(staff)) - float(Zoom(1)));
    // Without a staff, taille is ignored. Adding 356, half of 713, rounds to nearest: a character
    // 10 wide gives 6486 / 713 = 9, where plain division would give 8.
    return (int32_t(CharWidthCaractereMusical(kCodeNoireMusique)) * 613 + 356) / 713 - Zoom(1);
}

// The result is always positive because callers divide by it to find lines and spaces.
float InterligneEcran(PorteeHandle staff)
{
    float i = staff != nullptr ? (*staff)->miseEnPage.interligneEcran : 0.0f;
    return i > 0.0f ? i : 6.0f;
}

// The tie from the previous piece of a tied chain to this head.
void TraceLiaisonPrecedente(PorteeHandle staff, float x, float y, int32_t w, uint8_t tigeEnBas, const ParamCorps& p)
{
    // The search runs from the newest head back, so the latest one at exactly this height starts
    // the tie. TraceEtAjouteCorps therefore calls this before recording the new head, which would
    // otherwise match itself.
    Corps* c = Corps0();
    int k = nbCorps - 1;
    while (k >= 0 && c[k].yCorps != y) k--;
    if (k < 0) {
        BigBadError("SCleGraf", 4);
        return;
    }
    const float i = InterligneEcran(staff);
    // The tie lies below when the stem direction equals coteLiaison, above otherwise. With stems
    // up (0), coteLiaison 0 puts it below and 1 above.
    const bool dessous = tigeEnBas == p.coteLiaison;
    const float yBout = dessous ? y + i / 2 + float(Zoom(2)) : y - i / 2 - float(Zoom(1));
    const float yMilieu = dessous ? y + i + float(Zoom(2)) : y - i - float(Zoom(1));
    // A tie normally runs from center to center, one zoomed point inside each. With coteLiaison
    // set, stems up move the start to the right edge of the earlier head and stems down move the
    // end to the left edge of this one. For w = 12 the start goes from 6 to 12 past the head's x,
    // plus that point. The earlier head is taken to be as wide as this one.
    float debut = c[k].xCorps + float(w / 2 + Zoom(1));
    if (p.coteLiaison != 0 && tigeEnBas == 0) debut += float(w / 2);
    float fin = x + float(w / 2 - Zoom(1));
    if (p.coteLiaison != 0 && tigeEnBas != 0) fin -= float(w / 2);
    Rect clip;
    CarboniseGetPortClipRect(GetQDGlobalsThePort(), &clip);
    // Ties outside the clip, reversed or 10000 pixels long or more are dropped before any curve is
    // computed.
    if (!(debut < float(clip.right) && fin >= float(clip.left) && debut < fin && fin - debut < 10000.0f)) return;
    // The style's two tie records (below, then above): thickness, curvature in hundredths, then the
    // start, end and middle offsets in points.
    const int w0 = dessous ? 70 : 78;
    // Offsets 0 to 7 cover one record: words 70 to 77 for a tie below, 78 to 85 for one above. The
    // parameter k hides the head index k outside.
    auto mot = [&](int k) { return int32_t(MotGraphique(GModeGraphique, w0 + k)); };
    const float tension = float(mot(1)) * 0.01f;
    const int32_t epaisseur = Zoom(mot(0));
    const int32_t x1 = int32_t(debut) + Zoom(mot(2)), y1 = int32_t(yBout) + Zoom(mot(3));
    const int32_t x2 = int32_t(fin) + Zoom(mot(4)), y2 = int32_t(yBout) + Zoom(mot(5));
    if (p.xTrou < 0) {
        TraceLiaisonCoule(tension, 0, x1, y1, x2, y2, (x1 + x2) / 2 + Zoom(mot(6)), int32_t(yMilieu) + Zoom(mot(7)),
                          epaisseur);
        return;
    }
    // Around a gap (an accidental of a later chord member, say): two arcs meeting the gap's sides.
    const int32_t g1 = p.xTrou, g2 = p.xTrou + p.largeurTrou;
    // Each arc is level, the first at the height of the tie's start and the second at that of its
    // end, and peaks midway. The style's middle offsets are not applied here.
    TraceLiaisonCoule(tension, 0, x1, y1, g1, y1, (x1 + g1) / 2, int32_t(yMilieu), epaisseur);
    TraceLiaisonCoule(tension, 0, g2, y2, x2, y2, (g2 + x2) / 2, int32_t(yMilieu), epaisseur);
}

// The ledger lines from the head's line index towards the staff.
void TraceLignesSupp(PorteeHandle staff, float x, float y, float y0, float i, int32_t w, int32_t valeur, uint8_t forme)
{
    // An extension of 0 turns ledger lines off for the staff. Any other value reaches at least one
    // zoomed point past the head.
    const short e = ExtensionLignesSupp(staff);
    if (e == 0) return;
    const int32_t ext = std::max(Zoom(e), Zoom(1));
    const float t = float(Mot(kMotLignesSupp)) * float(GetDpiDest()) / 288.0f;
    // Lines are counted upwards from y0, in interlines. The 0.2 absorbs rounding without promoting
    // a head in a space: 1.98 interlines below gives line -2, but 1.5 below gives -1.
    int k;
    if (y > y0)
        k = -int(std::floor((y - y0) / i + 0.2f));
    else
        k = int(std::floor((y0 - y) / i + 0.2f));
    int32_t longueur = w + 2 * ext;
    if (valeur == kDureeRonde) longueur += w / 3;
    if (valeur >= kDureeCarree) longueur += 5 * w / 6;
    const int32_t gauche = int32_t(x) - ext + (forme == kFormeTrapeze ? Zoom(3) : 0);
    const int cible = k < 4 ? 4 : 0;
    const int pas = k < cible ? 1 : -1;
    for (int l = k; l != cible; l += pas) {
        if (IsAfficheLignePortee(staff, short(l)) != 0) break;
        TraceLigneHorizontale(staff, Sature16(gauche), y0 - float(l) * i - (t - 0.5f) / 2.0f, Sature16(longueur), t, i, -1);
    }
}

// The rest glyph of a value and its vertical shift in interlines (upwards).
uint8_t GlypheSilence(int32_t q, bool alterne, float* montee)
{
    *montee = 0.0f;
    // q is expected from ValeurSilence, so each case is an exact value and dots play no part.
    // Values shorter than a thirty-second share the default glyph.
    switch (q) {
    case kDureeNoire: return alterne ? 213 : 206;
    case kDureeNoire / 2: *montee = 0.5f; return 228;
    case kDureeNoire / 4: return 197;
    case kDureeNoire / 8: return 168;
    case kDureeCarree: *montee = 0.5f; return 208;
    case kDureeRonde / 2: return 238;
    case kDureeRonde: return 183;
    default: return q >= kDureeCarree ? 208 : 244;
    }
}

// Gives the longest plain value not exceeding v: a dotted quarter goes whole, half, quarter and
// stops there, its dot being drawn apart. Seven halvings stop at a 128th, so shorter durations are
// shown as one.
int32_t ValeurSilence(int32_t v)
{
    if (v >= kDureeCarree) return kDureeCarree;
    int32_t q = kDureeRonde;
    for (int k = 0; k < 7 && q > v; k++) q /= 2;
    return q;
}

// Dots start at the current pen position, which the caller must have set. The spacing is in sixths
// of a point.
void TracePoints(int n, int espace)
{
    for (int k = 0; k < n; k++) {
        DrawCharMusical(0x2E);
        Move(short(Zoom(espace) / 6), 0);
    }
}
}  // namespace

// x is the left of the head and y its vertical center. Besides drawing, each path leaves the pen
// where TraceEtAjouteCorps reads it to place the dots, so a new shape must end by setting the pen
// too. The color is the caller's to set.
void TraceFormeCorps(PorteeHandle staff, uint8_t forme, int32_t valeur, uint8_t tigeEnBas, int16_t taille, int16_t x,
                     int16_t y)
{
    // Nothing is drawn, but the pen still moves: dots of an invisible head are placed from it.
    if (forme == kFormeAucune) {
        MoveTo(x, y);
        return;
    }
    // Shapes above 27 fall back to the glyphs of shape 0 instead of reading past the table. Those
    // marked 0 in it go on to the polygons and pictures below.
    if (EstGlyphe(forme) || forme > 27) {
        Glyphes g = forme < 28 ? kGlyphes[forme] : kGlyphes[0];
        if (tigeEnBas != 0 && forme == kFormeFa) g = kGlyphesBas8;
        if (tigeEnBas != 0 && forme == 12) g = kGlyphesBas12;
        // Thresholds are tested from the longest down, so a value between two classes takes the
        // shorter one: three quarters in length uses the half note glyph.
        uint8_t code;
        if (valeur >= kDureeQuadrupleRonde)
            code = forme == kFormeValeurSuperieure ? 221 : 221;
        else if (valeur >= kDureeCarree)
            code = forme == kFormeValeurSuperieure ? 221 : 87;
        else if (valeur >= kDureeRonde)
            code = g.ronde;
        else if (valeur >= kDureeRonde / 2)
            code = g.blanche;
        else
            code = g.noire;
        MoveTo(x, y);
        DrawCharMusical(code);
        return;
    }
    const int32_t w = LargeurForme(staff, taille);
    const int32_t h = w / 2;
    const bool creux = EstCreuse(valeur);
    const bool haut = tigeEnBas == 0;
    switch (forme) {
    case kFormeCarree: {
        Rect r;
        r.left = x;
        r.top = Sature16(y - h);
        r.right = Sature16(creux ? x + w : x + w + Zoom(1));
        r.bottom = Sature16(creux ? r.top + w - Zoom(1) : r.top + w);
        if (creux) {
            PenSize(short(std::max<int32_t>(1, Zoom(1))), short(std::max<int32_t>(1, Zoom(1))));
            FrameRect(&r);
            PenNormal();
        } else {
            PaintRect(&r);
        }
        MoveTo(Sature16(x + (haut ? Zoom(10) : Zoom(9))), Sature16(r.top + (r.bottom - r.top) / 2));
        return;
    }
    case kFormeTrapeze: {
        const int32_t d = w / 3, top = y - h;
        // A Point holds v before h, so the vertical coordinate comes first in each pair here. With
        // w = 12 and stems up, the top edge runs from x + 4 to x + 20 and the bottom from x + 8 to
        // x + 16; stems down put the wide edge at the bottom.
        Point p[4];
        if (haut) {
            p[0] = {Sature16(top), Sature16(x + d)};
            p[1] = {Sature16(top + w), Sature16(x + 2 * d)};
            p[2] = {Sature16(top + w), Sature16(x + d + w)};
            p[3] = {Sature16(top), Sature16(x + 2 * d + w)};
        } else {
            p[0] = {Sature16(top), Sature16(x - d)};
            p[1] = {Sature16(top + w), Sature16(x - 2 * d)};
            p[2] = {Sature16(top + w), Sature16(x - d + w)};
            p[3] = {Sature16(top), Sature16(x + w - 2 * d)};
        }
        TracePolygone(p, 4, creux);
        MoveTo(Sature16(haut ? x + d + Zoom(10) : x - d + Zoom(8)), y);
        return;
    }
    case kFormeTriangle: {
        // The point of the triangle lies at height y, on the right with stems up and on the left
        // with stems down.
        const int32_t g = w + Zoom(2);
        Point p[3];
        if (haut) {
            p[0] = {y, Sature16(x + w + Zoom(1))};
            p[1] = {Sature16(y - g / 2), Sature16(x + Zoom(1))};
            p[2] = {Sature16(y + g / 2), Sature16(x + Zoom(1))};
        } else {
            p[0] = {y, x};
            p[1] = {Sature16(y - g / 2), Sature16(x + w)};
            p[2] = {Sature16(y + g / 2), Sature16(x + w)};
        }
        TracePolygone(p, 3, creux);
        if (haut)
            MoveTo(p[0].h, p[0].v);
        else
            MoveTo(Sature16(x + Zoom(8)), y);
        return;
    }
    case kFormeTriangleDroit: {
        const int32_t top = y - h, dx = haut ? Zoom(1) : 0;
        Point p[3] = {{Sature16(top), Sature16(x + dx)}, {Sature16(top), Sature16(x + w + dx)}, {Sature16(top + w), Sature16(x + dx)}};
        TracePolygone(p, 3, creux);
        MoveTo(x, Sature16(top));
        return;
    }
    case kFormeCarreeEncoche: {
        const int32_t a = w / 2, top = y - a, x0 = x + (haut ? Zoom(1) : 0);
        // A square with a V cut into its top, down to the center. For w = 12 and x0 = 0 the
        // corners are (0, y - 6), (6, y), (12, y - 6), (12, y + 6) and (0, y + 6), horizontal
        // first.
        Point p[5] = {{Sature16(top), Sature16(x0)},
                      {Sature16(top + a), Sature16(x0 + a)},
                      {Sature16(top + a - w / 2), Sature16(x0 + 2 * a)},
                      {Sature16(top + a - w / 2 + w), Sature16(x0 + 2 * a)},
                      {Sature16(top + a - w / 2 + w), Sature16(x0 + 2 * a - w)}};
        TracePolygone(p, 5, creux);
        MoveTo(x, Sature16(top));
        return;
    }
    default: break;
    }
    // What is left is drawn as a picture scaled into this rectangle. A shape matching no branch
    // draws nothing, yet the pen still ends at its right edge.
    Rect r = {Sature16(y - h), x, Sature16(y + h), Sature16(x + w)};
    Images pleine, creuse;
    if (ImagesForme(forme, &pleine, &creuse)) {
        if (haut) OffsetRect(&r, short(Zoom(1)), 0);
        const Images& im = creux ? creuse : pleine;
        DessinePicture(haut ? im.haut : im.bas, r);
    } else if (forme >= 22 && forme <= 24) {
        InsetRect(&r, short(-Zoom(1)), short(-Zoom(1)));
        DessinePicture(short(20016 + (forme - 22)), r);
    } else if (forme == 25) {
        // Works on a copy so that the pen position taken from r is unaffected. With one pixel per
        // point and r spanning 0 to 12 both ways, the picture covers 3 to 11 vertically and -3 to
        // 13 horizontally.
        Rect haute = r;
        haute.bottom = Sature16(r.top + (r.bottom - r.top) / 2);
        OffsetRect(&haute, short(-Zoom(1)), 0);
        const int16_t milieu = Sature16(r.top + (r.bottom - r.top) / 2 - Zoom(2));
        OffsetRect(&haute, 0, Sature16(milieu - haute.top));
        InsetRect(&haute, short(-Zoom(2)), short(-Zoom(1)));
        DessinePicture(20019, haute);
    }
    MoveTo(r.right, y);
}

// Places one head or rest, draws it if p.tracer is set, and records heads in the Corps table for
// later heads, ties, dots and accidentals. A negative p.type marks a rest, which is neither moved
// aside nor recorded. The sizes in aff are updated even when nothing is drawn.
int16_t TraceEtAjouteCorps(PorteeHandle staff, int32_t mesure, int16_t x0, int16_t yEntier, AffCorps* aff,
                           uint8_t alteration, uint8_t parentheses, uint8_t tigeEnBas, const ParamCorps& p)
{
    PartitionHandle score = staff != nullptr ? (*staff)->partition : nullptr;
    const int16_t largeurTete = LargeurTetePortee(staff);
    const int32_t valeur = aff->base;
    float x = float(x0);
    const float y = float(yEntier);
    int32_t w;
    // Widths are in thousandths of the staff's head width, then scaled by p.taille. A breve also
    // moves left by a quarter of its unscaled width: with a head of 10 it is 11 wide and moves 2.
    if (valeur < kDureeCarree) {
        w = largeurTete;
    } else if (valeur == kDureeCarree) {
        w = int32_t(largeurTete) * 1111 / 1000;
        x -= float(w / 4);
    } else {
        w = int32_t(largeurTete) * 1780 / 1000;
    }
    w = w * p.taille / 100;
    aff->largeurCorps = Sature16(w);
    if (p.deplacement != nullptr) *p.deplacement = 0;
    // Code 2 means no accidental to place, forced for a head tied from the previous piece. Only
    // the low three bits are the code; bit 0x40 is recorded separately below.
    const uint8_t code = (p.lieePrecedent != 0 || p.option20 != 0) ? uint8_t(2) : uint8_t(alteration & 7);
    const bool note = p.type >= 0;
    const float i = InterligneEcran(staff);
    const float avantDeplacement = x;
    bool enregistre = false;
    if (note) {
        // Room is asked for before Corps0 is read, and the answer is kept: when there is none, the
        // head is still drawn but not recorded.
        enregistre = PlaceTabCorps();
        const float autre = tigeEnBas == 0 ? x + float(w) - 1.0f : x - float(w) + 1.0f;
        // The head goes to the far side of the stem and is then drawn back a little. For w = 12,
        // stems up give x + 11 - 1 and stems down x - 11 + 1.
        if (p.autreCote != 0) {
            x = autre;
            x += tigeEnBas == 0 ? -float(w / 10) : float(w / 12);
        }
        Corps* c = Corps0();
        const float avant = x;
        // A recorded head at the same x and within 0.75 interline would overlap: a unison (0) or a
        // second (0.5) is pushed across the stem, a third (1.0) is not. One push at most is made,
        // and p.deplacement reports it alone, not the move asked for by autreCote.
        for (int k = 0; c != nullptr && k < nbCorps; k++) {
            if (c[k].xCorps == x && std::fabs(c[k].yCorps - y) <= 0.75f * i) {
                x = tigeEnBas == 0 ? x + float(w) - 1.0f : x - float(w) + 1.0f;
                break;
            }
        }
        if (p.deplacement != nullptr) *p.deplacement = Sature16(int32_t(x - avant));
        if (p.lieePrecedent != 0 && c != nullptr) TraceLiaisonPrecedente(staff, x, y, w, tigeEnBas, p);
    }
    TextFontMusicale(staff, Sature16(int32_t(p.taille) * (staff != nullptr ? (*staff)->affichage.tailleSymboles : 72) / 100));
    // When an accidental needs room, the head is drawn one width further right. The recorded
    // xCorps stays unshifted, while the accidental and the returned position follow the shifted
    // head.
    const bool decale = p.placeAlteration != 0 && note && code != 2;
    const float xTrace = decale ? x + float(w) : x;
    ElargitTraceGrace(int32_t(x), int32_t(y));
    ElargitTraceGrace(int32_t(xTrace) + w, int32_t(y));
    xMaxCorpsTrace = std::max(xMaxCorpsTrace, int32_t(xTrace) + w);
    float xPoints = 0.0f, yPoints = 0.0f;
    const float y0 = staff != nullptr ? BaseEcranPortee(staff) : y;
    // Counts half interlines from y0: even is on a line, odd in a space. Dots must sit in a space,
    // so with i = 8 a head on a line has them 4 up, or 4 down with pointsAutreCote; one in a space
    // keeps them level, or puts them 8 down.
    const int pDemi = int(std::floor((y - y0) / (i / 2) + 0.5f));
    if (p.tracer != 0) {
        if (note) {
            float montee;
            if ((pDemi & 1) != 0)
                montee = p.pointsAutreCote != 0 ? -i : 0.0f;
            else
                montee = p.pointsAutreCote != 0 ? -i / 2 : i / 2;
            // Ledger lines come before the head's color is set, and lie under the head.
            TraceLignesSupp(staff, xTrace, y, y0, i, w, valeur, p.forme);
            SetForeColor(p.couleur);
            TraceFormeCorps(staff, p.forme, valeur, tigeEnBas, p.taille, Sature16(int32_t(xTrace)), Sature16(int32_t(y) + 1));
            if (aff->nbPoints > 0) {
                // The dots of a note are not drawn here: their position is taken from the pen left
                // by TraceFormeCorps and stored for later. A rest draws its own dots below.
                Move(short(Zoom(Mot(kMotDistancePoints)) / 6), 0);
                Point pen;
                GetPen(&pen);
                xPoints = float(pen.h);
                yPoints = float(pen.v) - montee;
                aff->xPoints = int32_t(xPoints);
                aff->yPoints = int32_t(yPoints);
            }
        } else {
            float montee = (pDemi & 1) == 0 ? i / 2 : 0.0f;
            // With optionAccord, a value of -1 shows no ordinary rest. The repeat sign is centered
            // in its measure: x goes back to the measure's start, then forward by half its width,
            // less 7 points for the glyph.
            if (valeur == -1 && p.optionAccord != 0) {
                if (p.type == kSigneRepeteMesure && score != nullptr) {
                    MoveTo(Sature16(int32_t(x) - CvtMesureEnMargeGaucheMesureEcran(score, mesure) +
                                 CvtMesureEnTaillePixelEcran(score, mesure) / 2 - Zoom(7)),
                           Sature16(int32_t(y) + 1));
                    DrawCharMusical(212);
                }
            } else if (!SilencesCachesPortee(staff)) {
                // Rests of another shape are all drawn as the whole rest.
                const int32_t q = p.forme == kFormeOvale ? ValeurSilence(std::max<int32_t>(valeur, 1)) : kDureeRonde;
                float leve = 0.0f;
                uint8_t glyphe;
                int nbPoints = aff->nbPoints;
                float dy = 0.0f;
                if (p.forme == kFormeOvale) {
                    glyphe = GlypheSilence(q, Mot(kMotAlterneSoupir) != 0, &leve);
                    // GlypheSilence raises the eighth rest by half an interline and its dots start
                    // from the raised pen. Taking the same amount off keeps them at the right
                    // height.
                    if (q == kDureeNoire / 2) montee -= i / 2;
                    if (q == kDureeRonde) dy = float(GetCurrentSizeFonteMusicale()) * 0.09f - i;
                } else {
                    glyphe = 183;
                    nbPoints = 0;
                    dy = float(GetCurrentSizeFonteMusicale()) * 0.09f - i;
                }
                const float yGlyphe = y - leve * i + dy;
                if (q == kDureeRonde / 2 || q == kDureeRonde) {
                    // Half and whole rests need a line to sit on or hang from. With y0 = 100 and i
                    // = 8, a rest at 84 is on a line; one at 60 is above the top line at 68 and
                    // gets a short line of its own.
                    const float distance = (y0 - y) / i;
                    const bool surLigne = std::fabs(i * std::floor(distance + 0.5f) - distance * i) < 1.0f &&
                                          y >= y0 - 4 * i && y <= y0;
                    if (!surLigne) {
                        const float t = float(Mot(kMotLignesSupp)) * float(GetDpiDest()) / 288.0f;
                        TraceLigneHorizontale(staff, Sature16(int32_t(x) - Zoom(2)),
                                              q == kDureeRonde / 2 ? y : y - float(Zoom(6)), Sature16(Zoom(12)), t, i, -1);
                    }
                }
                MoveTo(Sature16(int32_t(x)), Sature16(int32_t(yGlyphe + 1.0f)));
                DrawCharMusical(glyphe);
                if (nbPoints > 0) {
                    const int16_t taillePoints = int16_t(Mot(kMotTaillePoints));
                    const short avant = GetCurrentSizeFonteMusicale();
                    // Dots may have their own size, a second percentage, hence the division by
                    // 10000: 100% of 72 at 50% gives 36. The normal size is put back after them so
                    // that later symbols are not shrunk.
                    if (taillePoints != 100 && taillePoints > 0)
                        TextFontMusicale(staff, Sature16(int32_t(p.taille) * (*staff)->affichage.tailleSymboles *
                                                      taillePoints / 10000));
                    Move(short(Zoom(Mot(kMotDistancePoints)) / 6), short(Zoom(Mot(kMotChutePoints)) / 6));
                    Move(0, short(-montee));
                    TracePoints(nbPoints, Mot(kMotEspacePoints));
                    if (taillePoints != 100 && taillePoints > 0) {
                        (void)avant;
                        TextFontMusicale(staff, Sature16(int32_t(p.taille) * (*staff)->affichage.tailleSymboles / 100));
                    }
                }
            }
        }
    }
    if (note && enregistre) {
        // The free slot is at nbCorps, which is raised only once the record is filled. Clearing it
        // first removes what an earlier head left there.
        Corps& c = Corps0()[nbCorps];
        c = Corps{};
        c.piece = aff->piece;
        c.xCorps = x;
        c.yCorps = y;
        c.couleur = p.couleur;
        c.nbPoints = aff->nbPoints;
        c.xPoints = xPoints;
        c.yPoints = yPoints;
        c.dureeAffichee = aff->affichee;
        c.alteration = code;
        // A quarter of a head between the accidental and its head (a whole head's gap set the
        // accidental apart from its note).
        c.xAlteration = code != 2 ? xTrace - float(w / 4) : 0.0f;
        c.yAlteration = y;
        c.becarreAvant = (alteration & 0x40) != 0 ? 1 : 0;
        c.largeurAlteration = Sature16(Zoom(p.largeurAlteration));
        c.parentheses = parentheses;
        c.taille = p.taille;
        c.marque = 0;
        nbCorps++;
    }
    // Includes the moves across the stem and for the accidental, but not the breve's own shift to
    // the left, which was made before avantDeplacement was taken.
    return Sature16(int32_t(x0) + int32_t(xTrace - avantDeplacement));
}

// The vertical offset of the stem's attachment for each shape, positive downwards. Most offsets
// change sign with the stem, so shape 3 gives -3 points with stems up and 3 with stems down, while
// shapes 1, 10 and 14 ignore its direction. The deplace argument matters for shape 0 alone, where
// it reverses the sign.
int16_t GetOffsetYEcranTigeFnCorps(uint8_t forme, uint8_t tigeEnBas, uint8_t deplace)
{
    const bool bas = tigeEnBas != 0;
    switch (forme) {
    case 0:
        if (bas) return Sature16(deplace != 0 ? -Zoom(1) : Zoom(1));
        return Sature16(deplace != 0 ? Zoom(1) : -Zoom(1));
    case 1: return Sature16(Zoom(3));
    case 3:
    case 8:
    case 11:
    case 20:
    case 23: return Sature16(bas ? Zoom(3) : -Zoom(3));
    case 6: return Sature16(bas ? Zoom(1) : -Zoom(1));
    case 10: return Sature16(-Zoom(1));
    case 14: return Sature16(-Zoom(3));
    case 22: return Sature16(bas ? Zoom(4) : -Zoom(4));
    default: return 0;
    }
}

// Tells whether the chord part around index has a link of kind 1 leaving or entering it. Signs not
// in the staff's own array give 0, because links are looked up by staff and index. On success or
// failure, dernier holds a usable index.
short HasAccrocheSpeciale(PorteeHandle staff, const Signe* signes, int32_t index, int32_t* dernier)
{
    if (dernier != nullptr) *dernier = index;
    if (staff == nullptr || (*staff)->signes == nullptr || signes != *(*staff)->signes) return 0;
    const int32_t nb = (*staff)->nbSignes;
    if (index < 0 || index >= nb) return 0;
    const Signe& s = signes[index];
    // Members count together only with the same duration and stem direction, so a chord split
    // between two voices is examined one part at a time.
    auto meme = [&](int32_t k) {
        return signes[k].duree == s.duree && (signes[k].flags & kFlagTigeEnBas) == (s.flags & kFlagTigeEnBas);
    };
    // The chord flag on a sign joins it to the next one. Going back therefore tests the flag of
    // the sign before, and going forward that of the current one.
    int32_t debut = index, fin = index;
    while (debut > 0 && (signes[debut - 1].flags & kFlagAccord) != 0 && meme(debut - 1)) debut--;
    while (fin + 1 < nb && (signes[fin].flags & kFlagAccord) != 0 && meme(fin + 1)) fin++;
    if (dernier != nullptr) *dernier = fin;
    for (int32_t k = debut; k <= fin; k++) {
        PorteeHandle autre = nullptr;
        if (GetLiaisonSourceNote(staff, k, &autre, 1) != 0 || GetLiaisonDestNote(staff, k, &autre, 1) != 0) return 1;
    }
    return 0;
}

// Turns a percentage into a horizontal shift: negative moves towards the previous chord, positive
// towards the next, as a share of half the distance. Index may be any member of the chord; its
// last sign supplies the duration.
int16_t CalculeDecalageCorpsAccordEcran(PartitionHandle score, PorteeHandle staff, const Signe* signes,
                                        int32_t nbSignes, int32_t index, int32_t pourcent, int32_t temps,
                                        int32_t mesure, int32_t reste)
{
    if (score == nullptr || signes == nullptr || index < 0 || index >= nbSignes) return 0;
    int32_t j = index;
    while (j + 1 < nbSignes && (signes[j].flags & kFlagAccord) != 0) j++;
    if (pourcent == 0) return 0;
    const int32_t ici = CvtTempsEnPixelEcran(score, temps);
    // With the engraver's per-staff columns the notes already stand apart by their own spacing:
    // only a quarter head width is kept from the distance.
    const bool engraver = IsModeEngraver(score, staff) != 0 && (*score)->engraver.parPortee != 0;
    const int32_t tete = LargeurTetePortee(staff);
    if (pourcent < 0) {
        // Skipping the flagged signs passes the rest of this chord and lands on the last sign of
        // the previous one. If that chord began before the measure, the measure's left edge less
        // its margin is the limit instead. With ici = 100, gauche = 60 and -50 percent, the shift
        // is -10.
        int32_t k = j - 1;
        while (k >= 0 && (signes[k].flags & kFlagAccord) != 0) k--;
        int32_t gauche;
        if (k < 0 || temps - signes[k].duree < CvtMesureEnTemps(score, mesure))
            gauche = CvtMesureEnPixelEcran(score, mesure) - CalculeMargeEcranApresCle(score, mesure);
        else
            gauche = CvtTempsEnPixelEcran(score, temps - signes[k].duree);
        float demi = float(ici - gauche) / 2.0f;
        if (engraver) demi -= float(tete) / 4.0f;
        return Sature16(int32_t(demi * float(pourcent) / 100.0f));
    }
    // A duration running past the measure is cut at the next measure's start, so a tied or
    // overlong note is not shifted towards a far position.
    int32_t droite;
    if (signes[j].duree > reste)
        droite = CvtMesureEnPixelEcran(score, mesure + 1);
    else
        droite = CvtTempsEnPixelEcran(score, temps + signes[j].duree) - 2;
    // Room for the head is taken off so that it does not cross the middle: a gap of 60 and a head
    // of 12 leave 18, and 50 percent gives 9. When no room is left the shift is 0. The product is
    // taken in 64 bits and then saturated.
    int32_t demi = (droite - ici) / 2 - (engraver ? tete / 4 : tete);
    if (demi < 0) return 0;
    return Sature16(int64_t(demi) * pourcent / 100);
}

// Finds the time, measure and remaining length that CalculeDecalageCorpsAccordEcran needs, for
// callers knowing only the index. Percussion staves and invalid indexes give 0.
int16_t CalculeDecalageCorpsAccord(void* ruban, PorteeHandle staff, int32_t index)
{
    if (staff == nullptr || (*staff)->typePortee == kPorteeBatterie || (*staff)->signes == nullptr) return 0;
    if (index < 0 || index >= (*staff)->nbSignes) return 0;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return 0;
    // Most heads keep their place: the time and measure are looked up only for a shift.
    const int32_t pourcent = DecalageTeteSigne((*(*staff)->signes)[index]);
    // stub: the ribbon variant follows the ribbon geometry's conversions; the ribbon shows no shift
    if (ruban != nullptr || pourcent == 0) return 0;
    const int32_t t = CvtIndexNoteEnTemps(staff, index);
    const int32_t m = CvtTempsEnMesure(score, t);
    // The time left from the sign to the next measure, which tells whether its duration crosses
    // the bar.
    const int32_t reste = CvtMesureEnTemps(score, m + 1) - t;
    return CalculeDecalageCorpsAccordEcran(score, staff, *(*staff)->signes, (*staff)->nbSignes, index, pourcent, t, m,
                                           reste);
}
