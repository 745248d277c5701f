// Multi-measure rests, measure-repeat signs and the two-measure repeat sign.
#include "notation/notes/measure_rests.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/beam_queue.h"
#include "notation/staves/staff_types.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/picture_comments.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Draws the signs that stand for several measures, each with its number above the staff. The three
// drawing functions share one path: take the staff's geometry, set its colour, place the sign from
// the engraving style's words, then pick the number's font and write the digits centred. The
// two-measure sign is the exception in how it is made: it is recorded once as a picture held in
// this global, then replayed at the wanted size until it is disposed.
PicHandle pictRepeteDeuxDerniereMesures = nullptr;

namespace {
// Words of the engraving style.
constexpr int kMotRetraitMultiRest = 32;
// The Dy words, like the inset and kMotDxRepete, go through Zoom before use. Thickness, end
// strokes and number sizes are sixteenths of an interline, and kMotTailleRepete is a percentage.
constexpr int kMotDyMultiRest = 33;
constexpr int kMotDyNombreMultiRest = 34;
constexpr int kMotEpaisseurMultiRest = 35;
constexpr int kMotBoutsMultiRest = 36;
constexpr int kMotTailleNombreMultiRest = 37;
constexpr int kMotStyleNombreMultiRest = 38;
constexpr int kMotDxRepete = 44;
constexpr int kMotDyRepete = 45;
constexpr int kMotDyNombreRepete = 46;
constexpr int kMotTailleNombreRepete = 47;
constexpr int kMotTailleRepete = 48;
constexpr int kMotStyleNombreRepete = 49;
constexpr uint8_t kCodeRepeteMesure = 212;
constexpr short kPoliceNombresParDefaut = 20;
constexpr short kFaceGras = 1;

int16_t Mot(int k) { return MotGraphique(GModeGraphique, k); }

// Screen y grows downwards, so the top line is at y0 - k * s; with y0 100, s 8 and k 4 that is 68.
struct Geometrie {
    float y0;   // the bottom line
    float s;    // interline
    int k;      // interlines of the staff
};

// A line count of zero or less falls back to four interlines, a five-line staff.
Geometrie GeometriePortee(PorteeHandle staff)
{
    const BlocMiseEnPage& m = (*staff)->miseEnPage;
    return {BaseEcranPortee(staff), m.interligneEcran, m.lignesHaut > 0 ? m.lignesHaut : 4};
}

// When the staff gives no positive colour, the port keeps the one it has.
void CouleurPortee(PorteeHandle staff)
{
    int16_t c = CouleurTraitPortee(staff, -1);
    if (c > 0) SetForeColor(c);
}

// The numbers' font: the style's, or the bold default when it names none.
void PoliceNombre(int motStyle, int16_t taille)
{
    TextStyle style;
    // The style record is copied as raw bytes starting at word motStyle, so it runs on into the
    // words that follow. Its own size field is not used: the caller passes taille.
    std::memcpy(&style, &MotGraphique(GModeGraphique, motStyle), sizeof style);
    if (style.tsFont == 0)
        TextLook(kPoliceNombresParDefaut, taille, kFaceGras);
    else
        TextLook(style.tsFont, taille, style.tsFace);
}

// The number centred between x1 and x2 (plus dx) on a baseline.
void TraceNombre(int32_t nombre, int32_t x1, int32_t x2, int32_t dx, int32_t base)
{
    char texte[16];
    int n = std::snprintf(texte, sizeof texte, "%d", int(nombre));
    if (n <= 0) return;
    const int32_t w = TextWidth(texte, 0, short(n));
    // With x1 100, x2 200 and a width of 20 the text starts at 140, before dx is added.
    MoveTo(Sature16((x1 + x2 - w) / 2 + dx), Sature16(base));
    DrawText(texte, 0, short(n));
}

// Records the sign in a port of its own, so the caller's port is left untouched. A failure leaves
// the global null, and the next call tries again.
bool EnregistreSymbole()
{
    if (pictRepeteDeuxDerniereMesures != nullptr) return true;
    CGrafPtr avant = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&avant, &device);
    CGrafPtr port = CreateNewPort();
    if (port == nullptr) return false;
    SetGWorld(port, nullptr);
    const Rect cadre = {0, 0, 1000, 1000};
    // A new port's clip region is practically unbounded; cutting it to the frame keeps it from
    // overflowing when the picture is scaled.
    ClipRect(&cadre);
    PicHandle pict = OpenPicture(&cadre);
    if (pict != nullptr) {
        // Two slanted bars and two dots, in a 1000-unit square.
        for (short dx : {0, 200}) {
            // The lines between OpenPoly and ClosePoly are collected, not drawn; PaintPoly then
            // fills the bar. The second bar lies 200 units to the right of the first.
            PolyHandle poly = OpenPoly();
            MoveTo(short(150 + dx), 632);
            LineTo(short(278 + dx), 632);
            LineTo(short(680 + dx), 214);
            LineTo(short(552 + dx), 214);
            LineTo(short(150 + dx), 632);
            ClosePoly();
            if (poly != nullptr) {
                PaintPoly(poly);
                KillPoly(poly);
            }
        }
        const Rect point1 = {246, 242, 366, 362};
        const Rect point2 = {496, 700, 616, 820};
        PaintOval(&point1);
        PaintOval(&point2);
        ClosePicture();
    }
    // The former port is made current again before the recording port is disposed, as a current
    // port must not be freed.
    SetGWorld(avant, device);
    DisposePort(port);
    pictRepeteDeuxDerniereMesures = pict;
    return pict != nullptr;
}
}  // namespace

void TraceMultiRest(PorteeHandle staff, int16_t autres, int16_t x1, int16_t x2)
{
    if (staff == nullptr) return;
    const Geometrie g = GeometriePortee(staff);
    CouleurPortee(staff);
    const int32_t si = int32_t(g.s);
    // A bar one interline thick is centred on the middle line of a five-line staff.
    const int32_t haut = int32_t(g.y0 - 2.5f * g.s + float(Zoom(Mot(kMotDyMultiRest))));
    const int32_t gauche = x1 + Zoom(Mot(kMotRetraitMultiRest));
    const int32_t droite = x2 - Zoom(Mot(kMotRetraitMultiRest));
    // Sixteenths of an interline: with si 8, a word of 16 gives a bar 8 pixels thick, and 8 gives
    // 4.
    const int32_t bas = haut + si * Mot(kMotEpaisseurMultiRest) / 16;
    const Rect barre = {Sature16(haut), Sature16(gauche), Sature16(bas), Sature16(droite)};
    PaintRect(&barre);
    PenSizeZoom(1, 1, 72);
    PenState pen;
    // The width is read back after zooming because the pen hangs to the right of its point: with
    // droite 200 and a pen 2 wide, the right stroke starts at 198 and ends flush with the bar.
    GetPenState(&pen);
    const int32_t bout = si * Mot(kMotBoutsMultiRest) / 16;
    for (int32_t x : {gauche, droite - pen.pnSize.h}) {
        MoveTo(Sature16(x), Sature16(haut - bout));
        LineTo(Sature16(x), Sature16(bas + bout));
    }
    PenSize(1, 1);
    PoliceNombre(kMotStyleNombreMultiRest, Sature16(si * Mot(kMotTailleNombreMultiRest) / 16));
    // The baseline sits four zoomed units above the top line, before the style's offset.
    const int32_t base = int32_t(g.y0 - float(g.k) * g.s - float(Zoom(4))) + Zoom(Mot(kMotDyNombreMultiRest));
    TraceNombre(int32_t(autres) + 1, gauche, droite, 0, base);
}

void TraceMultiBar(PorteeHandle staff, int16_t autres, int16_t x1, int16_t x2)
{
    if (staff == nullptr) return;
    const Geometrie g = GeometriePortee(staff);
    CouleurPortee(staff);
    const int32_t dx = Zoom(Mot(kMotDxRepete));
    const int32_t y = int32_t(g.y0 - g.s + float(Zoom(Mot(kMotDyRepete))));
    // The musical font has to be set before the width is measured, or the sign would be centred by
    // another font's metrics.
    TextFontMusicale(staff, Sature16(int32_t((*staff)->affichage.tailleSymboles) * Mot(kMotTailleRepete) / 100));
    const int32_t w = CharWidthCaractereMusical(kCodeRepeteMesure);
    MoveTo(Sature16((x1 + x2 - w) / 2 + dx), Sature16(y));
    DrawCharMusical(kCodeRepeteMesure);
    PoliceNombre(kMotStyleNombreRepete, Sature16(int32_t(float(Mot(kMotTailleNombreRepete)) * g.s / 16.0f)));
    const int32_t base = int32_t(g.y0 - float(g.k) * g.s - float(Zoom(4)) + float(Zoom(Mot(kMotDyNombreRepete))));
    // The same dx is passed on, so the number moves sideways with the sign.
    TraceNombre(int32_t(autres) + 1, x1, x2, dx, base);
}

void TraceSymboleRepeteDeuxDernieresMesures(PorteeHandle staff, int16_t x, int16_t y)
{
    // Comes before the staff test so that a call with no staff still records the picture.
    const bool enregistre = EnregistreSymbole();
    if (staff == nullptr) return;
    const Geometrie g = GeometriePortee(staff);
    CouleurPortee(staff);
    // The side is 30 zoomed units at 100 percent; a style word of 80 gives 24 units.
    const int32_t d = int32_t(float(Zoom(30)) * float(Mot(kMotTailleRepete)) * 0.01f);
    const int32_t dy = Zoom(Mot(kMotDyRepete));
    const Rect carre = {Sature16(y - d / 2 + dy), Sature16(x - d / 2), Sature16(y + d / 2 + dy), Sature16(x + d / 2)};
    // If recording failed, only the sign is left out; the digit is still drawn.
    if (enregistre) DrawUTFPicture(pictRepeteDeuxDerniereMesures, &carre, 0);
    PoliceNombre(kMotStyleNombreRepete, Sature16(int32_t(float(Mot(kMotTailleNombreRepete)) * g.s / 16.0f)));
    const int32_t base = int32_t(g.y0 - float(g.k) * g.s - float(Zoom(4)) + float(Zoom(Mot(kMotDyNombreRepete))));
    MoveTo(0, 0);
    const int32_t w = TextWidth("2", 0, 1);
    MoveTo(Sature16((carre.left + carre.right - w) / 2), Sature16(base));
    DrawText("2", 0, 1);
}

void DisposeSymboleRepeteDeuxDernieresMesures()
{
    if (pictRepeteDeuxDerniereMesures != nullptr) KillPicture(pictRepeteDeuxDerniereMesures);
    // Clearing the pointer allows a second call and lets the next drawing record the picture
    // afresh.
    pictRepeteDeuxDerniereMesures = nullptr;
}
