// Mark texts and the primitives of marks that are not a single music-font glyph.
#include "notation/marks/mark_glyphs.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "platform/curves/antialiased_lines.h"
#include "platform/curves/bezier_shapes.h"
#include "platform/curves/braces.h"
#include "platform/curves/splines.h"
#include "platform/files/preferences.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/zoom_partition.h"
#include "score/saturation.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Sets text and draws shapes for marks that need more than one music glyph: labels, circled
// numbers, styled texts, arrows, tremolo strokes, arpeggios and pictures. Positions stay 32-bit
// page coordinates, most lengths go through Z for the zoom, and C narrows the result just before a
// toolbox call. The text routines call SetFontEffet before measuring, because widths and ascents
// come from the font current on the port. Many shapes leave that font or the pen size changed, so
// a caller must not count on either afterwards. This object holds the picture hooks; it starts
// empty, and while getRecPict is unset a picture mark has no frame and draws nothing.
CrochetsGraphiquesMarks gCrochetsGraphiquesMarks{};

namespace {

const TextStyle& StyleEffets() { return pref.stylesTexte[kStyleEffets]; }

// The size a mark text is set in: its own, else the staff's size / 8 (at least 4).
short TailleTexteMark(PorteeHandle staff, short size)
{
    // A size of 72 gives 9, and 24 gives 3, raised to 4. Without a usable staff a 0 stays 0, which
    // SetFontEffet takes as a request for the default style.
    if (size == 0 && staff != nullptr && *staff != nullptr) size = short(std::max(4, (*staff)->affichage.tailleSymboles / 8));
    return size;
}

// The bound keeps the count inside the mark's fixed text array even when the text fills it with no
// terminator.
int32_t LongueurTexte(const char* s) { return int32_t(strnlen(s, kTailleTexteMark)); }

constexpr long kBlancQD = 30;  // the classic white and black of the toolbox
constexpr long kNoirQD = 33;
constexpr short kCouleurGriseMarks = 247;

int32_t Z(int32_t v) { return Zoom(v); }
// The toolbox takes 16-bit coordinates; a far position is held at the limit instead of wrapping
// round to the other side of the page.
short C(int32_t v) { return Sature16(v); }
void Vers(int32_t x, int32_t y) { MoveTo(C(x), C(y)); }
void Trait(int32_t dx, int32_t dy) { Line(C(dx), C(dy)); }

// Measures with the same 255-byte cap Ecrit draws with, so the width matches what appears. The
// text must be zero-terminated, and the port's font must already be set.
short Largeur(const char* text) { return TextWidth(text, 0, short(std::min<size_t>(std::strlen(text), 255))); }
void Ecrit(const char* text) { DrawText(text, 0, short(std::min<size_t>(std::strlen(text), 255))); }

// The font's ascent; the printing music face reports four times the height it draws.
int32_t Ascendante(short font)
{
    // Reads the font current on the port; the font argument only tells whether the printing
    // correction applies, so it must name the font just set.
    FontInfo info{};
    GetFontInfo(&info);
    int32_t a = info.ascent;
    if (font != 0 && font == quintaraPrint) a /= 4;
    return std::max(a, 0);
}

// Resolves font 0 exactly as SetFontEffet does, so that the style records built for measuring name
// the font that is on the port.
short PoliceMark(short font) { return font != 0 ? font : StyleEffets().tsFont; }

}  // namespace

short GetEpaisseurLigneMark() { return MotGraphique(GModeGraphique, kGraphiqueLigneMark); }
short GetTaillePointMark() { return MotGraphique(GModeGraphique, kGraphiqueTaillePoint); }
short GetCouleurMarksPortee(PorteeHandle staff)
{
    // couleurs[1] is the staff's colour for its marks; 0 means that there is no staff or that it
    // gives none.
    return staff != nullptr && *staff != nullptr ? (*staff)->fichier.couleurs[1] : 0;
}

short GetCadreMarkGraphique(PorteeHandle staff, int32_t id, Rect* frame)
{
    // Any nonzero answer of the hook becomes 1. The frame is meaningful only when the result is 1.
    if (staff == nullptr || frame == nullptr || gCrochetsGraphiquesMarks.getRecPict == nullptr) return 0;
    return gCrochetsGraphiquesMarks.getRecPict(staff, id, frame) != 0 ? 1 : 0;
}

// Puts the text font on the port and returns its line height, ascent plus descent without leading.
// The size is resolved first, so the two default-style branches are reached only when no size is
// given and no staff can supply one; there the font and face arguments have no effect.
short SetFontEffet(PartitionHandle score, PorteeHandle staff, short size, short font, short face)
{
    size = TailleTexteMark(staff, size);
    if (font == 0) font = StyleEffets().tsFont;
    // On a page the text is sized at the destination's resolution, not the ribbon's zoom.
    PartitionHandle ruban = PartitionTextesRuban(score);
    if (size != 0) {
        TextLookZoom(ruban, font, size, face);
    } else if (score != nullptr) {
        TextFont(StyleEffets().tsFont);
        TextSizeZoom(ruban, 0);
        TextFace(StyleEffets().tsFace);
    } else {
        // The default style carries a colour of its own; the caller's foreground colour is put
        // back so that a mark keeps the colour chosen for it.
        RGBColor couleur;
        GetForeColor(&couleur);
        SetTextStyleHauteurZoom(&StyleEffets(), StyleEffets().tsSize);
        RGBForeColor(&couleur);
    }
    FontInfo info{};
    GetFontInfo(&info);
    return short(info.ascent + info.descent);
}

void GetTailleTexteEffetUser(PorteeHandle staff, const Mark* mark, int32_t x, int32_t y, BigRect* rect)
{
    // The result is an empty rectangle at (x, y) until the mark is known, so a null mark still
    // leaves defined values.
    if (rect == nullptr) return;
    SetBigRect(rect, x, y, x, y);
    if (mark == nullptr) return;
    SetFontEffet(nullptr, staff, mark->taille, mark->fonte, mark->style);
    const int32_t a = Ascendante(PoliceMark(mark->fonte));
    TextStyle style{};
    style.tsFont = PoliceMark(mark->fonte);
    style.tsSize = TailleTexteMark(staff, mark->taille);
    style.tsFace = mark->style;
    GetForeColor(&style.tsColor);
    int32_t w = 0, h = 0;
    TextBoxStyleSize(mark->texte, LongueurTexte(mark->texte), &style, &w, &h, 1);
    // y is the baseline of the first line, so the box starts one ascent above it: with y 100,
    // ascent 9 and height 24 it runs from 91 to 115.
    SetBigRect(rect, x, y - a, x + w, y - a + h);
}

// Draws at baseline y, inset by Z(2), and returns the bare text width. The optional arch spans the
// text plus Z(2) on each side. The font stays set on the port.
short DrawTexteEffet(PorteeHandle staff, int32_t x, int32_t y, const char* text, short size, short font, short face,
                     short withArch)
{
    if (text == nullptr) return 0;
    SetFontEffet(nullptr, staff, size, font, face);
    const short w = Largeur(text);
    Vers(x + Z(2), y);
    Ecrit(text);
    if (withArch != 0) DrawSouligneEffet(x, y - Z(2), x + Z(2) + w + Z(2));
    return w;
}

void DrawSouligneEffet(int32_t x1, int32_t yb, int32_t x2)
{
    // The sum is made in 64 bits so that two large abscissas cannot overflow. The middle point
    // lies Z(2) higher than the two ends, which bows the line upwards.
    const int m = int((int64_t(x1) + x2) / 2);
    CSplineList(pref.lissageCourbes, 20, int(x1), int(yb + Z(5)), int(Z(5)), m, int(yb + Z(3)), int(Z(10)), int(x2),
                int(yb + Z(5)), int(Z(5)), -32768);
}

short DrawPosDoigt(PorteeHandle staff, int32_t x, int32_t y, const char* text, short size, short font, short face)
{
    if (text == nullptr) return 0;
    const short h = SetFontEffet(nullptr, staff, size, font, face);
    const short w = Largeur(text);
    // Half the width and half the line height bring the text around the point (x, y), since
    // drawing starts from the left end of the baseline.
    Vers(x - w / 2 + Z(2), y + h / 2);
    Ecrit(text);
    return w;
}

short DrawNumString(PorteeHandle staff, int32_t x, int32_t y, const char* text, short size, short font, short face)
{
    if (text == nullptr) return 0;
    const short h = SetFontEffet(nullptr, staff, size, font, face);
    const short w = Largeur(text);
    // The circle must hold the larger dimension: height 12 and width 8 give d = 12, a radius of 6
    // and a baseline int(4.2) = 4 below the centre. Without a staff the radius grows by 0.15 of
    // the size.
    const int32_t d = std::max<int32_t>(h, w);
    float r = float(d) / 2.0f;
    if (staff == nullptr) r += 0.15f * float(size);
    // The order matters: the white disc covers what lies beneath, the digits go over it, then the
    // outline. The foreground colour is left black.
    ForeColor(kBlancQD);
    DrawCercle(float(x), float(y), r, 1);
    ForeColor(kNoirQD);
    Vers(x - w / 2, y + int32_t(0.35f * float(d)));
    Ecrit(text);
    DrawCercle(float(x), float(y), r, 0);
    return w;
}

// Returns the width of a plain or styled text, and draws it only when draw is nonzero, so the same
// call serves to measure. Rotation affects the drawing, not the returned width.
int32_t DrawTexteEffetUser(PorteeHandle staff, int32_t x, int32_t y, const char* styledText, short size, short font,
                           short face, short rotation, short draw)
{
    if (styledText == nullptr) return 0;
    SetFontEffet(nullptr, staff, size, font, face);
    int32_t a = Ascendante(PoliceMark(font));
    // A styled text's lines are as high as its tallest style.
    if (IsStyledString(styledText)) {
        StyleHandle styles = CvtTextDataToStyleHandle(styledText);
        if (styles != nullptr) {
            const STElement* table = StyleTable(styles);
            const int16_t n = StyleHead(styles)->nStyles;
            Handle t = StyleHead(styles)->styleTab;
            // The style count comes from the text data, so it is checked against the bytes the
            // table really has before any entry is read. The table belongs to the style handle and
            // must not be used once that is disposed.
            if (table != nullptr && n > 0 && uint64_t(n) * sizeof(STElement) <= GetTailleHandle(t))
                for (int16_t k = 0; k < n; k++) a = std::max<int32_t>(a, table[k].ascent);
            ExtendedDisposeStylHandle(styles);
        }
    }
    TextStyle style{};
    style.tsFont = PoliceMark(font);
    style.tsSize = TailleTexteMark(staff, size);
    style.tsFace = uint8_t(face);
    GetForeColor(&style.tsColor);
    const int32_t longueur = LongueurTexte(styledText);
    int32_t w = 0, h = 0;
    TextBoxStyleSize(styledText, longueur, &style, &w, &h, 1);
    if (draw != 0) {
        // The top is one ascent above y, which puts the first baseline on y; this is why the
        // tallest style had to be found first.
        Rect boite{C(y - a), C(x + Z(2)), C(y - a + h), C(x + Z(2) + w)};
        TextBoxStyleZoom(styledText, longueur, &boite, 0, &style, rotation, 0, 1);
    }
    return w;
}

void DrawCercle(float x, float y, float r, short filled)
{
    // Half a unit is taken off so that the outline's thickness stays near the requested radius: 6
    // becomes 5.5. Circles of radius 2 or less keep their size, as they would shrink too visibly.
    if (r > 2.0f) r -= 0.5f;
    const float c = 0.586f * r;
    // Four anchors run clockwise from the top, each with its handle towards the previous anchor
    // and then the one towards the next; swapping a pair would twist the curve.
    const BezierPoint ancres[4] = {
        {x, y - r, x - c, y - r, x + c, y - r},
        {x + r, y, x + r, y - c, x + r, y + c},
        {x, y + r, x + c, y + r, x - c, y + r},
        {x - r, y, x - r, y + c, x - r, y - c},
    };
    PenState plume;
    GetPenState(&plume);
    PenSize(1, 1);
    QorbDrawBezier(ancres, 4, filled != 0 ? 0 : 2, 0, 0, 4.0f, 1);
    SetPenState(&plume);
}

void DrawPlus(int32_t x, int32_t y, short s)
{
    // The integer division comes before the zoom, so the shape grows in steps: 72 gives arms of
    // Z(4), and below 18 they have no length.
    const int32_t a = Z(s / 18);
    Vers(x - a, y);
    Trait(Z(2 * (s / 18)), 0);
    Vers(x, y - a);
    Trait(0, Z(2 * (s / 18)));
}

void DrawTMont(int32_t x, int32_t y, short s)
{
    // At size 72, v is Z(2): a bar 4 wide centred on x, with a stem 2 high rising from its middle.
    const int32_t v = Z(s / 36);
    Vers(x - v, y);
    Trait(2 * v, 0);
    Vers(x, y);
    Trait(0, -v);
}

void DrawTDesc(int32_t x, int32_t y, short s)
{
    // Same measures as DrawTMont, but the positive offset sends the stem down, as y grows
    // downwards.
    const int32_t v = Z(s / 36);
    Vers(x - v, y);
    Trait(2 * v, 0);
    Vers(x, y);
    Trait(0, v);
}

void DrawTriangleDroite(int32_t x, int32_t y, short s)
{
    // The two lines meet at the right: at size 72 and zoom 1 the tip is at x + 4 and the open ends
    // are at x - 4, 2 above and 2 below y.
    const double w = Z(s / 9), h = Z(s / 36);
    DrawSmoothLine(x + w / 2, y, x - w / 2, y - h, -1, -1);
    DrawSmoothLine(x + w / 2, y, x - w / 2, y + h, -1, -1);
}

void DrawMonteeVolume(int32_t x, int32_t y, short s)
{
    // The tip is at the left on y; one line stays level and the other climbs by h, so the wedge
    // opens to the right.
    const double w = Z(s / 12), h = Z(s / 24);
    DrawSmoothLine(x - w / 2, y, x + w / 2, y - h, -1, -1);
    DrawSmoothLine(x - w / 2, y, x + w / 2, y, -1, -1);
}

void DrawDescenteVolume(int32_t x, int32_t y, short s)
{
    // Mirror of DrawMonteeVolume: the tip is at the right and the wedge opens to the left.
    const double w = Z(s / 12), h = Z(s / 24);
    DrawSmoothLine(x + w / 2, y, x - w / 2, y - h, -1, -1);
    DrawSmoothLine(x + w / 2, y, x - w / 2, y, -1, -1);
}

void DrawLosange(int32_t x, int32_t y)
{
    // Two half shapes face each other, each a level and a rising line from its outer tip at 6
    // units. They stop 1 unit short of x, leaving a gap of 2. The measures follow the zoom but not
    // the staff size.
    Vers(x - Z(6), y);
    Trait(Z(5), 0);
    Vers(x - Z(6), y);
    Trait(Z(5), -Z(3));
    Vers(x + Z(6), y);
    Trait(-Z(5), 0);
    Vers(x + Z(6), y);
    Trait(-Z(5), -Z(3));
}

void DrawNoteEtouffee(int32_t x, int32_t y, short s)
{
    const double k = double(s) / 72.0;
    // At least one unit, so the cross does not vanish on a small staff; at size 72 the pen is 2
    // and the cross spans 2 units each way. The pen ends at 1 by 1, not at the caller's size.
    const short plume = short(std::max(1, int(2.0 * k)));
    PenSize(plume, plume);
    const int32_t d2 = int32_t(k * Z(2)), d4 = int32_t(k * Z(4));
    Vers(x - d2, y - d2);
    Trait(d4, d4);
    Vers(x + d2, y - d2);
    Trait(-d4, d4);
    PenSize(1, 1);
}

void DrawPontInverse(int32_t x, int32_t y)
{
    Vers(x - Z(4), y - Z(2));
    // The pen is wide and flat for the uprights and much taller for the crossbar, which makes the
    // bottom of the U the heavy stroke.
    PenSizeZoom(8, 1, 576);
    Trait(0, Z(5));
    PenSizeZoom(8, 32, 576);
    Trait(Z(8), 0);
    PenSizeZoom(8, 1, 576);
    Trait(0, -Z(5));
}

void DrawFlamencoGolpe(int32_t x, int32_t y, short s)
{
    const short e = short(2 * GetEpaisseurLigneMark());
    PenSizeZoom(e, e, 576);
    const int32_t u = Z(s / 18);
    // The square stands on y: at size 72, u is Z(4), so it is 8 wide, centred on x, and 8 high.
    Rect r{C(y - 2 * u), C(x - u), C(y), C(x + u)};
    FrameRect(&r);
}

void DrawArrowUp(int32_t x, int32_t y, short s)
{
    PenSizeZoom(GetEpaisseurLigneMark(), GetEpaisseurLigneMark(), 576);
    const int32_t h = Z(10 * s / 72);
    Vers(x, y);
    LineTo(C(x), C(y - h));
    // The barbs are relative moves from the tip. The first ends away from it, so the pen is taken
    // back to the tip before the second.
    Trait(-h / 6, h / 4);
    Vers(x, y - h);
    Trait(h / 6, h / 4);
}

// Draws a quarter of an ellipse as eight short chords. At size 72 and zoom 1 it is 12 wide and 8
// high: a scoop runs from (x - 7, y + 8) to (x + 5, y), a chute from (x - 4, y) to (x + 8, y + 8).
// Any code but the four tested ones would draw as a rise after the head.
void DrawInflexion(int32_t x, int32_t y, short code, short s)
{
    const double w = double(Z(s / 6)), h = double(Z(s / 9));
    const bool avant = code == kMarkScoop || code == kMarkPlop;
    const double sens = code == kMarkScoop || code == kMarkChute ? 1.0 : -1.0;  // +1: the low end
    // Before the head the curve ends level at it; after, it leaves level from it.
    const double x0 = avant ? double(x) + Z(5) - w : double(x) - Z(4);
    constexpr int kPas = 8;
    double px = 0, py = 0;
    for (int k = 0; k <= kPas; k++) {
        // t goes from 0 to a quarter turn. Exchanging sine and cosine between the two cases
        // decides which end is level.
        const double t = double(k) / kPas * 1.5707963267948966;
        // Before: steep at its far end, level where it meets the head; after: level where it
        // leaves the head, steep at its far end.
        const double qx = avant ? x0 + w * (1.0 - std::cos(t)) : x0 + w * std::sin(t);
        const double qy = double(y) + sens * h * (avant ? 1.0 - std::sin(t) : 1.0 - std::cos(t));
        // The first pass only records the starting point; there is no chord to draw yet.
        if (k > 0) DrawSmoothLine(px, py, qx, qy, -1, -1);
        px = qx;
        py = qy;
    }
}

void DrawArrowDown(int32_t x, int32_t y, short s)
{
    PenSizeZoom(GetEpaisseurLigneMark(), GetEpaisseurLigneMark(), 576);
    const int32_t h = Z(10 * s / 72);
    // The shaft is drawn from top to bottom so that the pen ends on the tip at y, where the barbs
    // start.
    Vers(x, y - h);
    LineTo(C(x), C(y));
    Trait(-h / 6, -h / 4);
    Vers(x, y);
    Trait(h / 6, -h / 4);
}

namespace {
void BarreEtGlyphe(int32_t x, int32_t y, short s, short glyphe)
{
    // The bar is centred on x; the glyph is shifted left by Z(s / 24) because it is drawn from its
    // origin, not its centre. The music font must already be selected.
    Vers(x - Z(s / 18), y - Z(5));
    Trait(2 * Z(s / 18), 0);
    Vers(x - Z(s / 24), y + Z(s / 12));
    DrawCharMusical(glyphe);
}
}  // namespace

void DrawTriangleMontantSurBarre(int32_t x, int32_t y, short s) { BarreEtGlyphe(x, y, s, 0x5E); }
void DrawTriangleDescendantSousBarre(int32_t x, int32_t y, short s) { BarreEtGlyphe(x, y, s, 0x76); }

void DrawChoke(PorteeHandle staff, int32_t x, int32_t y, short size, short font, short face, short s)
{
    // The label comes first; the bent arrow then places its own pen. At size 72 and zoom 1 the
    // arrow starts at (x, y + 2), goes right 6 and down 8, and its barbs rise 3 from the point.
    DrawTexteEffet(staff, x, y, "Ch", size, font, face, 0);
    const double k = double(s) / 72.0;
    const int32_t y1 = y + int32_t(k * Z(2));
    const int32_t pointeX = x + int32_t(k * Z(6)), pointeY = y1 + int32_t(k * Z(8));
    Vers(x, y1);
    LineTo(C(pointeX), C(y1));
    LineTo(C(pointeX), C(pointeY));
    const int32_t b = int32_t(k * Z(3));
    Trait(-b, -b);
    Vers(pointeX, pointeY);
    Trait(b, -b);
}

// Draws n slanted strokes stacked upwards, using the staff's beam thickness and spacing when there
// is a staff and fixed proportions of s otherwise. A count of zero or less draws nothing.
void DrawFrites(PorteeHandle staff, int32_t x, int32_t y, short n, short s)
{
    if (n <= 0) return;
    if (staff != nullptr && *staff != nullptr) {
        // The staff's beam bytes are quarter points at size 36: 20736 = 576 x 36.
        const int32_t t = LMulDiv((*staff)->affichage.epaisseurBarre, 576 * int32_t(s), 20736);
        const int32_t g = LMulDiv((*staff)->affichage.ecartBarres, 576 * int32_t(s), 20736);
        PenSizeZoom(C(t / 4), C(t), 576);
        for (short i = 0; i < n; i++) {
            // Beam bytes of 12 and 4 at size 72 give t = 24 and g = 8, so at zoom 1 strokes are 32
            // x 72 / 576 = 4 apart. Three of them start at y + 6, y + 2 and y - 2.
            Vers(x - Z(4), y + Z(2 * n) - LMulDiv(Z(i * (t + g)), 72, 576));
            Trait(Z(8), -Z(4));
        }
        return;
    }
    // Zooming a hundred times the size and then dividing keeps the fraction that a rounded zoom
    // would lose.
    const double u = double(Z(100 * int32_t(s))) * 0.01;
    // Starts half the stack's height below y: 0.09375 is half the 0.1875 step. With n = 2 and u =
    // 64 the strokes start at y + 12 and y.
    double y0 = double(y) + double(n) * u * 0.09375;
    for (short i = 0; i < n; i++) {
        AntialiasedLine(1, x - u / 4, y0, x + u / 4, y0 - u / 4, u / 12, u / 12);
        y0 -= 0.1875 * u;
    }
}

void DrawArpeggio(int32_t x, int32_t y, const ParamEffet* effectRecord, short s)
{
    if (effectRecord == nullptr) {
        // Without a record the sign is three fixed zigzags down from y, 18 units high at size 72.
        // Nothing but the pen position changes, so this path has no state to restore.
        const double k = double(s) / 72.0;
        const int32_t a = int32_t(2.0 * k), b = int32_t(3.0 * k);
        Vers(x, y);
        for (int i = 0; i < 3; i++) {
            Trait(-a, b);
            Trait(a, b);
        }
        return;
    }
    // The arpeggio's own size is set on the port and as the current charset size, so that the
    // glyphs drawn through a charset follow it; the caller's music-font state comes back after.
    CGrafPtr port = nullptr;
    GetPort(&port);
    const short policeAvant = GetPortTextFont(port), tailleAvant = GetPortTextSize(port);
    const short styleAvant = short(GetPortTextFace(port));
    const int16_t tailleMusicaleAvant = curTailleFonteMusicale;
    TextFontQuintara(s);
    // The port size alone is not enough: this global must change with it, and both are restored at
    // the end, or later glyphs would take the arpeggio's size.
    curTailleFonteMusicale = Sature16(Zoom(s));

    const double pas = double(Z(68)) * double(s) / 720.0;
    const int32_t xa = x + Z(s / 12);
    // Row r stands at y + (r + 2) steps. The row count comes from the file (up to 32767): only the
    // rows that can show on the port, with a glyph's size to spare at each edge, are drawn.
    const int32_t rangees = std::max<int32_t>(0, effectRecord->arpegeRangees);
    int32_t premiere = 0, derniere = rangees - 1;
    if (port != nullptr && pas > 0.0) {
        Rect bornes;
        GetPortBounds(port, &bornes);
        const double marge = double(Z(s));
        // With y 100, a step of 6.8, a margin of 72 and a port from 0 to 600, the bounds work out
        // to rows 0 to 82, so a count of 32767 draws 83 glyphs. A negative or zero count leaves an
        // empty range.
        premiere = std::max<int32_t>(
            premiere, int32_t(std::ceil((double(bornes.top) - marge - double(y)) / pas - 2.0)));
        derniere = std::min<int32_t>(
            derniere, int32_t(std::floor((double(bornes.bottom) + marge - double(y)) / pas - 2.0)));
    }
    for (int32_t r = premiere; r <= derniere; r++) {
        Vers(xa, int32_t(std::lround(double(y) + pas * double(r + 2))));
        DrawCharMusical(0x67);
    }
    // Position of the last row, taken from the full count rather than the clipped range, so the
    // arrowhead stays at the true end: three rows stand at 2, 3 and 4 steps, and this gives 4.
    const double ya = double(y) + pas * double(rangees + 1);
    if (effectRecord->arpegeFleche != 0) {
        const int32_t a = Z(s / 24), b = Z(s / 12);
        // While the polygon is open, the lines are collected instead of drawn. It has to be closed
        // before it is painted, and it is freed here because OpenPoly hands over its ownership.
        PolyHandle tete = OpenPoly();
        if (effectRecord->arpegeSens == 0) {
            Vers(xa + a, y);
            Trait(-a, 0);
            Trait(a, -b);
            Trait(a, b);
            Trait(-a, 0);
        } else {
            Vers(xa + Z(s / 36), int32_t(ya));
            Trait(-a, 0);
            Trait(a, b);
            Trait(a, -b);
            Trait(-a, 0);
        }
        ClosePoly();
        if (tete != nullptr) {
            PaintPoly(tete);
            KillPoly(tete);
        }
    }

    curTailleFonteMusicale = tailleMusicaleAvant;
    TextFont(policeAvant);
    TextSize(tailleAvant);
    TextFace(styleAvant);
}

void DrawHandDrum(PorteeHandle staff, int32_t x, int32_t y, short size, short filled)
{
    // With a staff the radius is fixed at Z(4) and size is not used; without one it is 0.4 of the
    // size, so 9 gives 3. It never falls below 1.
    int32_t r = staff != nullptr ? Z(4) : int32_t(double(size) * 0.1 * 4.0);
    r = std::max<int32_t>(r, 1);
    DrawCercle(float(x), float(y), float(r), filled);
}

short DrawMarkGraphiqueExterne(PorteeHandle staff, int32_t x, int32_t y, int32_t graphicId, short rotation, float scale)
{
    Rect cadre{};
    if (GetCadreMarkGraphique(staff, graphicId, &cadre) == 0) return 0;
    // Scaling comes before the move to (x, y); done afterwards it would multiply the position as
    // well. The result is 1 once a frame is found, even if no display hook is set.
    cadre.right = C(int32_t(float(cadre.right) * scale));
    cadre.bottom = C(int32_t(float(cadre.bottom) * scale));
    OffsetRect(&cadre, C(x), C(y));
    if (gCrochetsGraphiquesMarks.affiche != nullptr) gCrochetsGraphiquesMarks.affiche(staff, graphicId, &cadre, rotation);
    return 1;
}

// Writes the labels of a note's link marks, codes 1 to 5, centred on x and stacked away from the
// link. The caller's foreground colour comes back at the end, while the font stays changed.
void AfficheLibEffetLiaisonTablature(PorteeHandle staff, int32_t noteIndex, const Signe* note, int32_t x, int32_t y)
{
    if (staff == nullptr || *staff == nullptr || note == nullptr) return;
    const ParamEffet* r = GetParamEffetIndexNote(staff, noteIndex);
    if (r == nullptr || GetNbMarks(r->marks) == 0) return;
    // The labels go under a link bending down and over one bending up.
    const bool dessous = r->liaison.ratioY > 0;
    RGBColor avant;
    GetForeColor(&avant);
    const short n = GetNbMarks(r->marks);
    for (short k = 0; k < n; k++) {
        // The record is fetched again and the mark copied on each turn, so no pointer into the
        // marks handle is held across the drawing calls. The count is checked again for the same
        // reason.
        r = GetParamEffetIndexNote(staff, noteIndex);
        if (r == nullptr || k >= GetNbMarks(r->marks)) break;
        const Mark mark = reinterpret_cast<const Mark*>(*r->marks)[k];
        // Skipped before y moves, so hidden marks and other codes leave no gap in the stack.
        if (mark.cache != 0 || mark.code < 1 || mark.code > 5) continue;
        const char* texte = mark.code == 1 ? "H" : mark.code == 2 ? "PO" : "Sl";
        const short h = SetFontEffet(nullptr, staff, mark.taille, mark.fonte, mark.style);
        // y carries over from label to label: above the link, a line height of 12 at zoom 1 moves
        // each one up by 9. The mark's own dy goes into base only, so shifting one label does not
        // displace the next; placement bit 64 reverses its direction.
        y = dessous ? y + Z(3) : y - (h - Z(3));
        const int32_t base = (mark.placement & 64) != 0 ? y - Z(mark.dy) : y + Z(mark.dy);
        // Grey for a staff in modeFusion 1 wins over the mark's own colour, which wins over the
        // staff's.
        short couleur = (*staff)->modeFusion == 1 ? kCouleurGriseMarks
                        : mark.couleur != 0      ? mark.couleur
                                                 : GetCouleurMarksPortee(staff);
        SetForeColor(couleur);
        const short w = Largeur(texte);
        DrawTexteEffet(staff, x - w / 2, base, texte, mark.taille, mark.fonte, mark.style, 0);
    }
    RGBForeColor(&avant);
}
