// Mark drawing: one routine per mark code, most of them a glyph of the music face or a few lines,
// the others the shared shapes of the mark primitives; the colour and pen of every mark, the
// outline of its exact area, and the marks of notes and key changes.
#include "notation/marks/mark_drawing.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/mark_glyphs.h"
#include "notation/marks/mark_placement.h"
#include "notation/notes/grace_positions.h"
#include "notation/notes/note_tables.h"
#include "notation/pages/display_modes.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/staff_types.h"
#include "platform/curves/antialiased_lines.h"
#include "platform/curves/bezier_shapes.h"
#include "platform/curves/braces.h"
#include "platform/files/preferences.h"
#include "platform/graphics/big_rect.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/sign_conversions.h"
#include "score/key_clef_table.h"
#include "score/saturation.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

int32_t Z(int32_t v) { return Zoom(v); }

// How the glyph of a glyph mark sits on its point: at (x + dx, y + dy), or centred on x at
// height y + dy. Offsets are points, scaled at drawing.
enum : uint8_t { kPasGlyphe = 0, kGlypheAuPoint, kGlypheCentre, kGlypheTrille };
struct GlypheMark {
    uint8_t sorte;
    uint8_t glyphe;
    int8_t dx, dy;
};

// The marks drawn as one music-face glyph (the trills add their wave line), by code.
constexpr GlypheMark GlypheDeCode(int code)
{
    switch (code) {
    case 8: return {kGlypheAuPoint, 0x96, 2, 0};
    case 9: return {kGlypheAuPoint, 0x97, 2, 0};
    case 10: return {kGlypheAuPoint, 0x98, 2, 0};
    case 14: return {kGlypheAuPoint, 0xDB, -3, 4};
    case 15: return {kGlypheAuPoint, 0xB2, -3, 4};  // up-bow
    case 19: return {kGlypheAuPoint, 0x67, 2, 2};
    case 28: return {kGlypheCentre, 0x7E, 0, 2};
    case 29: return {kGlypheCentre, 0xF9, 0, 0};  // turn
    case 30: return {kGlypheCentre, 0x54, 0, 0};  // delayed turn
    case 31: return {kGlypheTrille, 0, 0, 0};
    case 32: return {kGlypheTrille, 0x69, 0, 0};  // with its flat
    case 33: return {kGlypheTrille, 0x49, 0, 0};  // sharp
    case 34: return {kGlypheTrille, 0xE9, 0, 0};  // natural
    case 36: return {kGlypheCentre, 0x6D, 0, 4};  // inverted mordent
    case 37: return {kGlypheCentre, 0x4D, 0, 4};  // mordent
    case 38: return {kGlypheCentre, 0xB5, 0, 4};
    case 39: return {kGlypheCentre, 0xA0, 0, 4};
    case 44: return {kGlypheAuPoint, 0xB3, -4, 2};  // down-bow
    case 45: return {kGlypheCentre, 0x94, 0, 0};
    case 46: return {kGlypheCentre, 0x95, 0, 0};
    case 49: return {kGlypheCentre, 0x55, 0, 0};   // fermata
    case 50: return {kGlypheCentre, 0x75, 0, -4};  // inverted fermata
    case 55: return {kGlypheAuPoint, 0x5E, -3, 4};  // strong accent
    case 56: return {kGlypheAuPoint, 0x76, -3, 4};
    case 71: return {kGlypheAuPoint, 0xE8, -3, 4};
    case 72: return {kGlypheAuPoint, 0xAC, -3, 4};
    case 77: return {kGlypheAuPoint, 0x8E, -2, 0};  // the microtonal accidentals
    case 78: return {kGlypheAuPoint, 0x91, -2, 0};
    case 79: return {kGlypheAuPoint, 0x92, -2, 0};
    case 80: return {kGlypheAuPoint, 0x8F, -2, 0};
    case 81: return {kGlypheAuPoint, 0x90, -2, 0};
    case 82: return {kGlypheAuPoint, 0x93, -2, 0};
    case 95: return {kGlypheAuPoint, 0x2C, 0, 0};   // breath mark
    case 101: return {kGlypheAuPoint, 0x89, 0, 0};  // staccatissimo
    case 102: return {kGlypheAuPoint, 0x8A, 0, 0};
    default: return {kPasGlyphe, 0, 0, 0};
    }
}

constexpr uint8_t kCodeTrille = 0x60;
constexpr uint8_t kGlypheVagueTrille = 0x4E;

// A signed offset in points, scaled with its sign kept (Zoom rounds a small negative one up).
int32_t ZS(int v) { return v < 0 ? -Z(-v) : Z(v); }

void Ligne(int32_t x0, int32_t y0, int32_t dx, int32_t dy)
{
    MoveTo(Sature16(x0), Sature16(y0));
    Line(Sature16(dx), Sature16(dy));
}

void Lisse(double x0, double y0, double x1, double y1) { DrawSmoothLine(x0, y0, x1, y1, -1, -1); }

// Each mark's state while its code draws.
struct Trace {
    PorteeHandle staff;
    const Mark* mark;
    const ParamEffet* effet;
    int32_t noteX, noteY;
    int32_t x, y;
    short s;      // the staff size
    double k;     // s / 72
    int32_t largeurTrait;  // the mark line width, 1/576 inch
};

// The short horizontal bar of the tenuto and its combinations, at height h.
void Barre(const Trace& t, int32_t h)
{
    const int32_t b = Z(t.s / 18);
    Ligne(t.x - b, h, 2 * b, 0);
}

// The staccato dot, at (a, c).
void PointStaccato(const Trace& t, int32_t a, int32_t c)
{
    const int32_t r = std::max<int32_t>(
        1, int32_t(int64_t(GetTaillePointMark()) * GetDpiDest() * t.s / (576 * 72)));
    DrawCercle(float(a), float(c), float(r), 1);
}

// n V shapes side by side, each 2u wide, the first starting n u left of x.
void Vs(const Trace& t, int n, int32_t u)
{
    MoveTo(Sature16(t.x - n * u), Sature16(t.y));
    for (int i = 0; i < n; i++) {
        Line(Sature16(u), Sature16(u));
        Line(Sature16(u), Sature16(-u));
    }
}

void Glyphe(const Trace& t, const GlypheMark& g)
{
    if (g.sorte == kGlypheCentre) {
        MoveTo(Sature16(t.x - CharWidthCaractereMusical(g.glyphe) / 2), Sature16(t.y + ZS(g.dy)));
        DrawCharMusical(g.glyphe);
        return;
    }
    if (g.sorte == kGlypheAuPoint) {
        MoveTo(Sature16(t.x + ZS(g.dx)), Sature16(t.y + ZS(g.dy)));
        DrawCharMusical(g.glyphe);
        return;
    }
    // The trill: "tr", its accidental, then its wave line from the pen, each wave overlapping the
    // one before by 9 points. Without an effect record (a bar line's trill) one wave.
    MoveTo(Sature16(t.x), Sature16(t.y));
    DrawCharMusical(kCodeTrille);
    if (g.glyphe != 0) DrawCharMusical(g.glyphe);
    const int n = t.effet != nullptr ? std::clamp<int>(t.effet->longueurTrille, 0, kMaxVaguesTrille) : 1;
    for (int i = 0; i < n; i++) {
        DrawCharMusical(kGlypheVagueTrille);
        MoveZoom(-9, 0);
    }
}

// The texts of a mark, in the mark's font, size and face.
short Texte(const Trace& t, int32_t x, int32_t y, const char* texte, bool arc)
{
    return DrawTexteEffet(t.staff, x, y, texte, t.mark->taille, t.mark->fonte, t.mark->style, arc ? 1 : 0);
}
short Doigte(const Trace& t, const char* texte)
{
    return DrawPosDoigt(t.staff, t.x, t.y, texte, t.mark->taille, t.mark->fonte, t.mark->style);
}

// The narrow U open at the top whose bottom sags a little under y (code 97).
void U(const Trace& t)
{
    const float x = float(t.x), y = float(t.y);
    const float w = float(Z(t.s / 18)), h = float(Z(t.s / 9));
    const float m = y - h / 2, d = y + float(Z(40 * t.s / 72)) * 0.1f;
    const BezierPoint ancres[4] = {
        {x, y - h, x, y - h - 2, x, m},
        {x, y, x, m, x, d},
        {x + w, y, x + w, d, x + w, m},
        {x + w, y - h, x + w, m, x + w, y - h - 2},
    };
    PenSize(1, 1);
    QorbDrawBezier(ancres, 4, 1, 0, 0, 10.0f, 1);
}

// A user text to the right of its point with a leader line back to its note (code 100); the point
// the outline of its area takes.
void TexteAvecTrait(const Trace& t, int32_t* px, int32_t* py)
{
    const Mark& m = *t.mark;
    const double epaisseur = double(t.largeurTrait) * GetDpiDest() / 576.0;
    const int32_t tx = t.x + Z(9);
    const int32_t ty = t.y - Z(m.taille) / 2;
    const int lisse = pref.renduLisse;
    if (t.staff == nullptr) {
        AntialiasedLine(lisse, t.noteX, t.noteY, tx, ty, epaisseur, epaisseur);
        AntialiasedLine(lisse, tx, ty, tx + Z(6), ty, epaisseur, epaisseur);
        DrawTexteEffetUser(nullptr, tx, t.y, m.texte, m.taille, m.fonte, m.style, m.rotation, 1);
        *px = tx;
        *py = ty;
        return;
    }
    const short w = DrawTexteEffetUser(t.staff, tx, t.y, m.texte, m.taille, m.fonte, m.style, m.rotation, 0);
    const double ax = t.noteX + 0.75 * double((*t.staff)->miseEnPage.interligneEcran);
    const bool aGauche = tx + w / 2 < ax;  // the text lies left of the note
    double ex = aGauche ? tx + w : tx;
    const double dx = ex - ax, dy = double(ty) - t.noteY;
    const bool longue = std::sqrt(dx * dx + dy * dy) >= Z(16);
    if (longue)
        ex += aGauche ? Z(9) : -Z(9);
    else
        ex += aGauche ? Z(3) : -Z(1);
    double vx = ex - ax, vy = double(ty) - t.noteY;
    double l = std::sqrt(vx * vx + vy * vy);
    if (l == 0) l = 1;
    const double i = double((*t.staff)->miseEnPage.interligneEcran);
    AntialiasedLine(lisse, ax + vx / l * i, t.noteY + vy / l * i, ex, ty, epaisseur, epaisseur);
    if (longue) AntialiasedLine(lisse, ex, ty, ex + (aGauche ? -Z(6) : Z(6)), ty, epaisseur, epaisseur);
    DrawTexteEffetUser(t.staff, tx, t.y, m.texte, m.taille, m.fonte, m.style, m.rotation, 1);
    *px = int32_t(ex);
    *py = ty;
}

// Draws the shape of the mark's code; (*px, *py) is left at the point its area is taken from.
void DessineCode(const Trace& t, int32_t* px, int32_t* py)
{
    const int code = t.mark->code;
    const GlypheMark g = GlypheDeCode(code);
    if (g.sorte != kPasGlyphe) {
        Glyphe(t, g);
        return;
    }
    const int32_t x = t.x, y = t.y;
    const short s = t.s;
    const double k = t.k;
    switch (code) {
    case 1: Texte(t, x, y, "H", true); break;
    case 2: Texte(t, x, y, "PO", true); break;
    case 3: Texte(t, x, y, "Sl", true); break;
    case 4:
    case 5: {
        // A slide: its text, then a short rising or falling line.
        Texte(t, x, y, "sl.", false);
        const double y0 = y + k * Z(code == 4 ? 8 : 5), y1 = y + k * Z(code == 4 ? 4 : 9);
        Lisse(x, y0, x + k * Z(12), y1);
        break;
    }
    case 6: {
        const int32_t r = Z(s / 18);
        DrawCercle(float(x), float(y - r), float(r), 0);
        DrawSouligneEffet(x - r, y, x + r);
        break;
    }
    case 7: DrawChoke(t.staff, x, y, t.mark->taille, t.mark->fonte, t.mark->style, s); break;
    case 11: DrawNoteEtouffee(x, y, s); break;
    case 12: {
        // "P.M." and its dotted line.
        const int32_t yt = y - Z(int32_t(2 * k));
        Texte(t, x, yt, "P.M.", false);
        Pattern gris, noir;
        PenPat(GetQDGlobalsLightGray(&gris));
        Ligne(x, int32_t(yt + k * Z(2)), int32_t(k * Z(32)), 0);
        PenPat(GetQDGlobalsBlack(&noir));
        break;
    }
    case 13: Vs(t, 1, Z(s / 12)); break;
    case 16: Doigte(t, "T"); break;
    case 17: Doigte(t, "S"); break;
    case 18: Doigte(t, "P"); break;
    case 20: {
        // The harmonic's eight-armed star.
        const int32_t u = Z(s / 24), v = Z(s / 36);
        Lisse(x, y - u, x, y + u);
        Lisse(x - u, y, x + u, y);
        Lisse(x - v, y - v, x + v, y + v);
        Lisse(x - v, y + v, x + v, y - v);
        break;
    }
    case 21: Vs(t, 2, Z(4 * s / 72)); break;
    case 22: case 23: case 24: case 25: case 26: case 27: {
        const char chiffre[2] = {char('0' + code - 22), 0};
        Doigte(t, chiffre);
        break;
    }
    case 35: Vs(t, 3, Z(3 * s / 72)); break;
    case 40: DrawPlus(x, y, s); break;
    case 41:
        PenSizeZoom(Sature16(4 * t.largeurTrait), Sature16(4 * t.largeurTrait), 576);
        DrawPlus(x, y, s);
        break;
    case 42: DrawCercle(float(x), float(y), float(Z(2)), 0); break;
    case 43: DrawLosange(x, y); break;
    case 51: case 52: case 53: case 54: DrawFrites(t.staff, x, y, short(code - 50), s); break;
    case 57: DrawMonteeVolume(x, y, s); break;
    case 58: DrawDescenteVolume(x, y, s); break;
    case 59: Barre(t, y); break;
    case 60: PointStaccato(t, x, y); break;
    case 61:
        Barre(t, y - Z(3));
        PointStaccato(t, x, y);
        break;
    case 62:
        Barre(t, y);
        PointStaccato(t, x, y - Z(2));
        break;
    case 63: DrawTMont(x, y, s); break;
    case 64: DrawTDesc(x, y, s); break;
    case 65:
        Barre(t, y - Z(3));
        DrawTriangleDroite(x, y + Z(3), s);
        break;
    case 66:
        Barre(t, y + Z(3));
        DrawTriangleDroite(x, y - Z(3), s);
        break;
    case 67:
        PointStaccato(t, x, y - Z(3));
        DrawTriangleDroite(x, y + Z(3), s);
        break;
    case 68:
        PointStaccato(t, x, y + Z(3));
        DrawTriangleDroite(x, y - Z(3), s);
        break;
    case 69: DrawTriangleDescendantSousBarre(x, y, s); break;
    case 70: DrawTriangleMontantSurBarre(x, y, s); break;
    case 73:
        DrawTDesc(x, y - Z(s / 36), s);
        Barre(t, y + Z(s / 72));
        break;
    case 74:
        Barre(t, y - Z(s / 36));
        DrawTMont(x, y + Z(s / 72), s);
        break;
    case 75:
        DrawTDesc(x, y - Z(s / 36), s);
        DrawTriangleDroite(x, y + Z(s / 24), s);
        break;
    case 76:
        DrawTMont(x, y + Z(s / 18), s);
        DrawTriangleDroite(x, y - Z(s / 36), s);
        break;
    case 83: Doigte(t, "p"); break;
    case 84: Doigte(t, "i"); break;
    case 85: Doigte(t, "m"); break;
    case 86: Doigte(t, "a"); break;
    case 87: case 88: case 89: case 90: case 91: case 92: case 93: {
        const char corde[2] = {char('0' + code - 87), 0};
        DrawNumString(t.staff, x, y, corde, t.mark->taille, t.mark->fonte, t.mark->style);
        break;
    }
    case 94: DrawTriangleDroite(x, y, s); break;
    case 96:
        // The caesura's two slanted strokes.
        Lisse(x - Z(s / 72), y + Z(s / 36), x + Z(5 * s / 72), y - Z(10 * s / 72));
        Lisse(x + Z(s / 24), y + Z(s / 36), x + Z(s / 8), y - Z(10 * s / 72));
        break;
    case 97: U(t); break;
    case 98: DrawArpeggio(x, y, t.effet, s); break;
    case 99:
        DrawTexteEffetUser(t.staff, x, y, t.mark->texte, t.mark->taille, t.mark->fonte, t.mark->style,
                           t.mark->rotation, 1);
        break;
    case 100: TexteAvecTrait(t, px, py); break;
    case 103: DrawHandDrum(t.staff, x, y, t.mark->taille, 0); break;
    case 104: DrawHandDrum(t.staff, x, y, t.mark->taille, 1); break;
    case 105: DrawPontInverse(x, y); break;
    case 106: {
        const float echelle = t.mark->echelleImage * float(GetDpiDest()) / 72.0f;
        if (DrawMarkGraphiqueExterne(t.staff, x, y, t.mark->idGraphique, t.mark->rotation, echelle) == 0)
            DrawTexteEffet(t.staff, x - 6, y + 4, "G", 12, 3, 1, 0);  // the picture is gone
        break;
    }
    case 107: DrawFlamencoGolpe(x, y, s); break;
    case 108: DrawArrowUp(x, y, s); break;
    case 109: DrawArrowDown(x, y, s); break;
    case kMarkScoop:
    case kMarkPlop:
    case kMarkDoit:
    case kMarkChute: DrawInflexion(x, y, code, s); break;
    default: break;  // 0, 47, 48 and codes beyond the table draw nothing
    }
}

// The staff's colour of its notes and marks, black when it gives none (index 0 would read as the
// palette's white).
short CouleurDePortee(PorteeHandle staff)
{
    const short c = GetCouleurMarksPortee(staff);
    return c > 0 ? c : kCouleurMarkNoire;
}

short CouleurMark(PorteeHandle staff, const Mark& m)
{
    if (m.cache != 0) return kCouleurMarkGrisee;
    if (staff != nullptr && (*staff)->modeFusion == 1) return kCouleurMarkGrisee;
    if (m.couleur > 0) return m.couleur;
    return staff != nullptr ? CouleurDePortee(staff) : kCouleurMarkSansPortee;
}

PartitionHandle PartitionDe(PorteeHandle staff) { return staff != nullptr ? (*staff)->partition : nullptr; }

}  // namespace

short IsTraceEffetsInvisibles(PartitionHandle score)
{
    const short mode = GetModeEcran(score);
    if (mode == 0) return 1;
    if (mode == 1) return IsTraceReperes(score) != 0 ? 1 : 0;
    return 0;
}

void TraceMark(PorteeHandle staff, int32_t noteX, int32_t noteY, int32_t x, int32_t y, const Mark* mark,
               const ParamEffet* effectRecord, short staffSize)
{
    if (mark == nullptr) return;
    // The texts are read as NUL-terminated strings: a copy whose texts end within their fields,
    // whatever list the mark came from.
    Mark copie = *mark;
    copie.texte[kTailleTexteMark - 1] = 0;
    copie.texte2[kTailleTexteMark - 1] = 0;
    mark = &copie;
    RGBColor avant;
    GetForeColor(&avant);
    const int16_t indexAvant = lastIdxForeColor;
    const short largeur = GetEpaisseurLigneMark();
    FixeEpaisseurCouleur(largeur, largeur, 576, CouleurMark(staff, *mark));
    Trace t{staff, mark, effectRecord, noteX, noteY, x, y, staffSize, double(staffSize) / 72.0, largeur};
    int32_t px = x, py = y;
    DessineCode(t, &px, &py);
    if (mark->texte2[0] != 0 && staff != nullptr) {
        BigRect aire;
        CalculeAireExacteMarkRuban(staff, mark, px, py, &aire, effectRecord);
        PenNormal();
        ForeColor(greenColor);
        FrameBigRect(&aire);
    }
    RGBForeColor(&avant);
    lastIdxForeColor = indexAvant;
}

namespace {
// Where chord drawing holds the fitted arpeggio of the chord it draws (none: drawn at once).
ArpegeRetenu* gArpegeRetenu = nullptr;

// An arpeggio (or a bracket) fitted to its chord: from half an interline over the highest head to
// half an interline under the lowest, its right edge a little left of the leftmost head or
// accidental.
void TraceArpegeAjuste(PorteeHandle staff, int32_t noteX, int32_t noteY, int32_t noteIndex, const ParamEffet& e,
                       short taille, int32_t gaucheAlterations)
{
    const Portee* p = *staff;
    if (p->signes == nullptr || noteIndex < 0 || noteIndex >= p->nbSignes) return;
    const double interligne = std::max(double(p->miseEnPage.interligneEcran), 1.0);
    const double ratio = p->ruban.interligneRuban > 0.0f ? interligne / double(p->ruban.interligneRuban) : 1.0;
    int32_t premier = noteIndex, dernier = noteIndex;
    while (premier > 0 && ((*p->signes)[premier - 1].flags & kFlagAccord) != 0) premier--;
    while (dernier + 1 < p->nbSignes && ((*p->signes)[dernier].flags & kFlagAccord) != 0) dernier++;
    const int32_t yRef = CvtIndexNoteEnPosRubanLin(staff, noteIndex);
    double haut = noteY, bas = noteY;
    int32_t gauche = noteX;
    for (int32_t k = premier; k <= dernier; k++) {
        const Signe membre = (*(*staff)->signes)[k];
        if (membre.hauteur < 0) continue;
        const double y = double(noteY) + double(CvtIndexNoteEnPosRubanLin(staff, k) - yRef) * ratio;
        haut = std::min(haut, y);
        bas = std::max(bas, y);
        // A head set beside a down stem's chord stands a head width to the left.
        if ((membre.flags & (kFlagAutreCote | kFlagDeplace)) != 0 && TigeBasSigne(membre))
            gauche = std::min<int32_t>(gauche, noteX - (*staff)->miseEnPage.largeurTeteEcran);
    }
    haut -= interligne / 2.0;
    bas += interligne / 2.0;
    gauche = std::min(gauche, gaucheAlterations);
    const int32_t droite = gauche - int32_t(std::lround(interligne * 0.4));
    if (e.arpegeRangees == kArpegeCrochetAjuste) {
        const int32_t crochet = int32_t(std::lround(interligne / 2.0));
        const short plume = Sature16(std::max<int32_t>(Zoom(GetEpaisseurLigneMark()) / 4, 1));
        PenSize(plume, plume);
        MoveTo(Sature16(droite), Sature16(int32_t(std::lround(haut))));
        LineTo(Sature16(droite - crochet), Sature16(int32_t(std::lround(haut))));
        LineTo(Sature16(droite - crochet), Sature16(int32_t(std::lround(bas))));
        LineTo(Sature16(droite), Sature16(int32_t(std::lround(bas))));
        PenSize(1, 1);
        return;
    }
    // The wave's rows (glyph 0x67, its ink a step over its base line) step down Z(68) x s / 720
    // from two steps under its start and stand Z(s / 12) right of it; a row is about an interline
    // wide.
    const double pas = std::max(double(Zoom(68)) * double(taille) / 720.0, 1.0);
    ParamEffet copie = e;
    copie.arpegeRangees = int16_t(std::clamp(std::ceil((bas - haut) / pas), 1.0, 1000.0));
    const int32_t x = droite - int32_t(std::lround(interligne)) - Zoom(taille / 12);
    const int32_t y = int32_t(std::lround(haut - pas));
    DrawArpeggio(x, y, &copie, taille);
}
}  // namespace

ArpegeRetenu* RetientArpeges(ArpegeRetenu* attente)
{
    ArpegeRetenu* avant = gArpegeRetenu;
    gArpegeRetenu = attente;
    return avant;
}

void TraceArpegeRetenu(ArpegeRetenu* attente, int32_t gauche)
{
    if (attente == nullptr || !attente->present) return;
    const ArpegeRetenu a = *attente;
    attente->present = false;
    RGBColor avant;
    GetForeColor(&avant);
    const int16_t indexAvant = lastIdxForeColor;
    const short largeur = GetEpaisseurLigneMark();
    FixeEpaisseurCouleur(largeur, largeur, 576, CouleurMark(a.staff, a.mark));
    TextFontMusicale(a.staff, Sature16(int32_t(a.taille) * a.pourcent / 100));
    TraceArpegeAjuste(a.staff, a.noteX, a.noteY, a.noteIndex, a.effet, a.taille, gauche);
    RGBForeColor(&avant);
    lastIdxForeColor = indexAvant;
}

void TraceMarksNote(PorteeHandle staff, int32_t noteX, int32_t noteY, int32_t noteIndex, Signe* note,
                    uint8_t onTablature, int16_t effectIndex)
{
    if (staff == nullptr || note == nullptr || effectIndex == -1) return;
    const ParamEffet* e = ParamEffetLu(staff, effectIndex);
    if (e == nullptr) return;
    const short nb = GetNbMarks(e->marks);
    if (nb <= 0) return;
    const bool invisibles = IsTraceEffetsInvisibles(PartitionDe(staff)) != 0;
    const short taille = (*staff)->affichage.tailleSymboles;
    const int pourcent = GetTaillePourcentSigne(*note);
    for (short i = 0; i < nb; i++) {
        // The record is read afresh for each mark: drawing a text may allocate.
        e = ParamEffetLu(staff, effectIndex);
        if (e == nullptr || i >= GetNbMarks(e->marks)) return;
        Mark m = reinterpret_cast<const Mark*>(*e->marks)[i];
        if (m.cache != 0 && !invisibles) continue;
        if (m.code == 98 && e->arpegeRangees < 0) {
            ArpegeRetenu a;
            a.present = true;
            a.staff = staff;
            a.noteX = noteX;
            a.noteY = noteY;
            a.noteIndex = noteIndex;
            a.effet = *e;
            a.mark = m;
            a.taille = taille;
            a.pourcent = pourcent;
            if (gArpegeRetenu != nullptr)
                *gArpegeRetenu = a;
            else
                TraceArpegeRetenu(&a, INT32_MAX);
            continue;
        }
        int32_t x = noteX, y = noteY;
        if (CalculePosEffet(kPlacementPage, staff, note, noteIndex, i, noteX, noteY, onTablature, &x, &y, effectIndex) == 0)
            continue;
        TextFontMusicale(staff, Sature16(int32_t(taille) * pourcent / 100));
        const ParamEffet copie = *e;
        TraceMark(staff, noteX, noteY, x, y, &m, &copie, taille);
    }
}

void TraceMarksChangementTonalite(PorteeHandle staff, short mesure, int32_t xm)
{
    if (staff == nullptr) return;
    const short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
    Handle table = (*staff)->tabTonalite;
    if (k < 0 || table == nullptr || k >= (*staff)->nbTonalites ||
        uint32_t(k) >= GetTailleHandle(table) / sizeof(TabTonalite))
        return;
    const int16_t effet = reinterpret_cast<const TabTonalite*>(*table)[k].indexParamEffet;
    const ParamEffet* e = ParamEffetLu(staff, effet);
    if (e == nullptr) return;
    const bool invisibles = IsTraceEffetsInvisibles(PartitionDe(staff)) != 0;
    const short taille = (*staff)->affichage.tailleSymboles;
    const float base = BaseEcranPortee(staff);
    const float interligne = (*staff)->miseEnPage.interligneEcran;
    const short nb = GetNbMarks(e->marks);
    for (short i = 0; i < nb; i++) {
        e = ParamEffetLu(staff, effet);
        if (e == nullptr || i >= GetNbMarks(e->marks)) return;
        Mark m = reinterpret_cast<const Mark*>(*e->marks)[i];
        if (m.cache != 0 && !invisibles) continue;
        TextFontMusicale(staff, taille);
        const ParamEffet copie = *e;
        TraceMark(staff, xm, int32_t(base), xm + Zoom(m.dx), int32_t(base - float(m.dy) * interligne * 0.1f), &m,
                  &copie, taille);
    }
}
