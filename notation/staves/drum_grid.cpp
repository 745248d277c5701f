// The drum grid's slots.
#include "notation/staves/drum_grid.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/beam_queue.h"
#include "notation/notes/note_tables.h"
#include "notation/staves/staff_metrics.h"
#include "notation/staves/staff_types.h"
#include "platform/graphics/big_rect.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/key_clef_table.h"
#include "score/saturation.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>

namespace {
// These four are entries of the graphic mode's table, read through Mot. A zero thickness for the
// beat, subdivision or bar entry means that line is not drawn.
constexpr int kGraphiqueNoteBatterie = 110;
constexpr int kGraphiqueTempsBatterie = 111;
constexpr int kGraphiqueBarreBatterie = 112;
constexpr int kGraphiqueSubdivisionBatterie = 113;
constexpr short kCouleurGrilleBatterie = 249;
constexpr uint16_t kGrisMarges = 61440;
// A grid is never cut finer than this many cells a measure, whatever a file says.
constexpr int32_t kMaxCellules = 4096;

int32_t Mot(int k) { return MotGraphique(GModeGraphique, k); }
// Table values count 288ths of an inch, so the result follows the destination's resolution: a
// value of 4 at 72 dpi gives 4 x 72 / 288 = 1 pixel.
int32_t EnPixels(int k) { return LMulDiv(Mot(k), GetDpiDest(), 288); }

float BaseEcran(PorteeHandle staff) { return BaseEcranPortee(staff); }
float InterligneEcran(PorteeHandle staff) { return (*staff)->miseEnPage.interligneEcran; }
short CouleurLignes(PorteeHandle staff) { return (*staff)->fichier.couleurs[0]; }
short CouleurNotes(PorteeHandle staff) { return (*staff)->fichier.couleurs[1]; }

void InitBatterie(PorteeHandle staff)
{
    // The name is measured in a temporary port, so setting its text style does not touch the port
    // in use, which is put back at the end.
    CGrafPtr ancien = SetPortTemporaire();
    InitTaillePortee(staff);
    // A grid has no clef: its start area holds its instrument's name.
    const Portee* p = *staff;
    int32_t taille = 0;
    // strnlen stops at the end of the array, so a name that fills it without a terminating zero is
    // not read past its end.
    const char* brut = GetTexteBrutTexteStyleAndSize(p->nom, int32_t(strnlen(p->nom, sizeof p->nom)), &taille);
    short w = 0;
    if (brut != nullptr && taille > 0) {
        SetTextStyle(&p->styleNom);
        // TextWidth takes a short count, hence the cap at 32767. With no name w stays 0 and the
        // start area is just Zoom(4) wide.
        w = TextWidth(brut, 0, short(std::min<int32_t>(taille, 32767)));
    }
    (*staff)->affichage.largeurZoneCle = Sature16(Zoom(w + 4));
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
}

// Draws the strip's two horizontal lines, then the cell lines measure by measure, starting with
// the measure that holds temps. x is the screen position that matches xOrigine, so each cell is
// placed by its pixel distance from that origin.
void TraceFondBatterie(PorteeHandle staff, const Rect* aire, short x, const Rect* clip, int32_t temps, short)
{
    if (staff == nullptr || aire == nullptr || (*staff)->partition == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    const int32_t xOrigine = CalculeDebutVis(score, temps);
    const int32_t w = EnPixels(kGraphiqueLignesPortee);
    const float i = InterligneEcran(staff);
    const float base = BaseEcran(staff);
    FixeEpaisseurCouleur(1, short(Mot(kGraphiqueLignesPortee)), 288, CouleurLignes(staff));
    Rect visible = *aire;
    visible.left = x;
    // Nothing to draw inside the clip, but the head width is still set and the pen reset, as on
    // the normal way out.
    if (clip != nullptr && !SectRect(&visible, clip, &visible)) {
        (*staff)->miseEnPage.largeurTeteEcran = 2;
        PenNormal();
        return;
    }
    for (float y : {base - 2 * i, base}) {
        MoveTo(visible.left, Sature16(int32_t(y)));
        LineTo(visible.right, Sature16(int32_t(y)));
    }
    // Negative when the strip is taller than the line thickness, so Line goes up from the base.
    // With i = 8 and w = 1 it is -15, which stops one pixel short of the top line at base - 16.
    const int32_t haut = int32_t(float(w) - 2 * i);
    const int32_t epaisseurTemps = Mot(kGraphiqueTempsBatterie);
    const int32_t epaisseurSubdivision = Mot(kGraphiqueSubdivisionBatterie);
    for (short m = CvtTempsEnMesure(score, temps); m >= 0 && m < kMaxMesures; m++) {
        int32_t duree = 0;
        const int32_t n = NbCellulesMesureBatterie(staff, m, &duree);
        const int32_t subdivisions = CvtMesureEnSubdivisionsBatterie(staff, m);
        const int32_t debut = CvtMesureEnTemps(score, m);
        // The cell length is a whole division, so it can be 0 even when there are cells; either
        // case ends the drawing.
        if (n <= 0 || duree <= 0) break;
        int32_t xCellule = x;
        for (int32_t k = 0; k < n; k++) {
            xCellule = x + CvtTempsEnPixelEcran(score, debut + k * duree) - xOrigine;
            // The first measure may begin before temps, so its earlier cells fall left of x and
            // are passed over. xCellule is still updated, because the test after the loop needs
            // the last cell's position.
            if (xCellule < x || xCellule < visible.left || xCellule >= visible.right) continue;
            // With 3 subdivisions, cells 0, 3, 6 and 9 start a beat and take the beat thickness.
            // The count is held to at least 1, so the modulo cannot divide by zero.
            const int32_t epaisseur = k % subdivisions == 0 ? epaisseurTemps : epaisseurSubdivision;
            if (epaisseur == 0) continue;
            FixeEpaisseurCouleur(short(epaisseur), -1, 288, kCouleurGrilleBatterie);
            MoveTo(Sature16(xCellule), Sature16(int32_t(base)));
            Line(0, Sature16(haut));
        }
        if (xCellule >= aire->right) break;
    }
    (*staff)->miseEnPage.largeurTeteEcran = 2;
    PenNormal();
}

// Every sign stands on the middle of the strip.
short Note2EcrBatterie(PorteeHandle staff, int32_t, int32_t, Signe*, uint8_t* flags)
{
    if (flags != nullptr) *flags = 2;
    if (staff == nullptr) return 0;
    return Sature16(int32_t(BaseEcran(staff) - InterligneEcran(staff)));
}

float BaseRuban(PorteeHandle staff)
{
    const BlocRuban& r = (*staff)->ruban;
    return float(int64_t(r.aireRubanHaut) + r.decalageHaut);
}

short Note2RubanBatterie(PorteeHandle staff, int32_t, int32_t, Signe*, uint8_t* flags)
{
    if (flags != nullptr) *flags = 2;
    if (staff == nullptr) return 0;
    // Same rule as on screen, with the ribbon's own base and spacing: one spacing above the base,
    // the middle of the strip.
    return Sature16(int32_t(BaseRuban(staff) - (*staff)->ruban.interligneRuban));
}

// Pointing on a drum grid writes a hit, or a rest for code 99.
short Ruban2NoteBatterie(PorteeHandle, const BigPt*, uint8_t code, Signe* signe, short)
{
    const int8_t hauteur = code == 99 ? kSigneSilence : 0;
    if (signe != nullptr) {
        signe->hauteur = hauteur;
        // Only the low three bits, the accidental code, are replaced, by 2 (kAltAucune); the flag
        // bits above them stay. For example 0x0B becomes 0x0A.
        if (code == 99) signe->orthographe = uint8_t((signe->orthographe & ~7) | 2);
    }
    return hauteur;
}

// Handles one sign per call and returns the next index on every path, including when the sign is
// not a note or nothing can be drawn, so a caller's loop still advances.
int32_t TraceNotesBatterie(PorteeHandle staff, short x, short xMesure, Signe* signes, int32_t temps, int32_t index,
                           int32_t nbSignes, short mesure, short, short)
{
    if (staff == nullptr || signes == nullptr || index < 0 || index >= nbSignes) return index + 1;
    Signe& signe = signes[index];
    if (!EstNote(signe)) return index + 1;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return index + 1;
    const int32_t w = EnPixels(kGraphiqueLignesPortee);
    const int32_t o = EnPixels(kGraphiqueNoteBatterie);
    int32_t duree = 0;
    const int32_t n = NbCellulesMesureBatterie(staff, mesure, &duree);
    if (n <= 0) return index + 1;
    const float largeurCellule = float(CvtMesureEnTailleUtileMesureEcran(score, mesure)) / float(n);
    int32_t xn = x;
    // -32768 means no measure position is given, and x is taken as it is. Otherwise the place is
    // worked out from the time, and its distance from the measure's left edge is stored in the
    // sign, so drawing also changes the sign.
    if (xMesure != -32768) {
        xn = xMesure + CalculeMargeDebutMesureEcran(score, mesure) + CvtTempsEnPixelEcran(score, temps) -
             CvtMesureEnPixelEcran(score, mesure);
        signe.decalageTete = Sature16(xn - xMesure);
    }
    int32_t fin;
    // The end is read 4 time units before the cell's end, which keeps a hit in the last cell
    // inside its measure: with cells of 120 units, at temps + 116. If that time still falls in
    // another measure, the average cell width is used instead.
    if (CvtTempsEnMesure(score, temps + duree - 4) == mesure)
        fin = xn + CvtTempsEnPixelEcran(score, temps + duree - 4) - CvtTempsEnPixelEcran(score, temps);
    else
        fin = xn + int32_t(largeurCellule);
    const int32_t y = Note2EcrBatterie(staff, temps, index, &signe, nullptr);
    const int32_t i = int32_t(InterligneEcran(staff));
    // y is the middle of the strip, so y - i + w lies just under the top line and y + i on the
    // base. The right side is drawn in by the pen's thickness.
    const short gauche = Sature16(xn + w), haut = Sature16(y - i + w), droite = Sature16(fin - o), bas = Sature16(y + i);
    // A marked sign shows in the marking colour the note drawing uses.
    if ((signe.flags & kFlagMarque) != 0)
        SetForeColor(kCouleurNoire);
    else
        SetForeColor(CouleurSigne(signe) > 0 ? CouleurSigne(signe) : CouleurNotes(staff));
    // The thickness can round down to 0 at low resolutions, and a pen of size 0 draws nothing.
    PenSize(short(std::max(1, o)), short(std::max(1, o)));
    // A triangle filling the height of the cell: upright side on the left at the hit's time, point
    // on the right at mid-height.
    MoveTo(gauche, haut);
    LineTo(gauche, bas);
    LineTo(droite, Sature16((int32_t(haut) + bas) / 2));
    LineTo(gauche, haut);
    PenNormal();
    return index + 1;
}

// Draws the bar, then shades the measure's start and end margins. Returns x, or the measure's
// right edge when there is an end margin.
short TraceBarreMesureBatterie(PorteeHandle staff, short mesure, short x, short, short, uint8_t)
{
    if (staff == nullptr || (*staff)->partition == nullptr) return x;
    PartitionHandle score = (*staff)->partition;
    BackColor(whiteColor);
    const float base = BaseEcran(staff);
    const float i = InterligneEcran(staff);
    const int32_t barre = Mot(kGraphiqueBarreBatterie);
    if (barre != 0) {
        FixeEpaisseurCouleur(short(barre), -1, 288, CouleurLignes(staff));
        MoveTo(x, Sature16(int32_t(base)));
        Line(0, Sature16(int32_t(-2 * i)));
    }
    SetRGBForeColor(kGrisMarges, kGrisMarges, kGrisMarges);
    PenNormal();
    const short haut = Sature16(int32_t(base - 2 * i) + Zoom(1));
    const short bas = Sature16(int32_t(base));
    // Rect fields run top, left, bottom, right. The band starts after the bar's thickness so that
    // it does not cover the bar; when the margin is no wider than that, the band is empty and
    // skipped.
    Rect bande = {haut, Sature16(x + EnPixels(kGraphiqueBarreBatterie)), bas,
                  Sature16(x + CalculeMargeDebutMesureEcran(score, mesure))};
    if (bande.right > bande.left) PaintRect(&bande);
    short resultat = x;
    const short margeFin = CalculeMargeFinMesureEcran(score, mesure);
    if (margeFin > 0) {
        // With x = 100, a measure 200 wide, a margin of 20 and Zoom(2) = 2, the band runs from 282
        // to 300 and 300 is returned.
        const short droite = Sature16(x + CvtMesureEnTaillePixelEcran(score, mesure));
        bande.left = Sature16(droite - margeFin + Zoom(2));
        bande.right = droite;
        if (bande.right > bande.left) PaintRect(&bande);
        resultat = droite;
    }
    ForeColor(blackColor);
    PenNormal();
    return resultat;
}

void SansMenu() {}
}  // namespace

void InitPorteeBatterie(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Portee* p = *staff;
    p->typePortee = kPorteeBatterie;
    p->avecHauteurs = 0;
    p->miseEnPage.lignesHaut = 1;
    p->miseEnPage.lignesBas = 0;
    VecteursPortee& v = p->vecteurs;
    // The whole table is cleared first, so no function of an earlier staff type stays behind in an
    // entry not set below.
    v = VecteursPortee{};
    v.init = InitBatterie;
    v.traceFond = TraceFondBatterie;
    v.note2Ecr = Note2EcrBatterie;
    v.note2Ruban = Note2RubanBatterie;
    v.ruban2Note = Ruban2NoteBatterie;
    v.traceNotes = TraceNotesBatterie;
    v.traceBarreMesure = TraceBarreMesureBatterie;
    v.installeMenu = SansMenu;
    v.traiteOptionMenu = SansMenu;
    v.aireRubanNote = CvtIndexNoteEnAireRubanBatterie;
}

short CvtMesureEnSubdivisionsBatterie(PorteeHandle staff, short mesure)
{
    if (staff == nullptr) return 1;
    // The staff's own count is the default; the key table entry found for the measure replaces it
    // unless that entry holds 0. With a default of 4, an entry of 0 gives 4, 3 gives 3, and 100 is
    // held to 64.
    short n = (*staff)->fichier.subdivisionsBatterie;
    const short k = mesure >= 0 ? CvtNumMesureEnLastIndxTabTonalite(staff, mesure) : -1;
    if (k >= 0) {
        int32_t nb = 0;
        const TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
        if (k < nb && e[k].subdivisionsBatterie != 0) n = e[k].subdivisionsBatterie;
    }
    // A count from a file may be zero or negative: such a grid has one cell a beat.
    return short(std::clamp<int>(n, 1, 64));
}

// Cells are beats times subdivisions: 4 beats by 3 make 12, and a measure lasting 1920 gives cells
// of 160. The division drops any remainder. On failure both the count and the length are 0.
int32_t NbCellulesMesureBatterie(PorteeHandle staff, short mesure, int32_t* dureeCellule)
{
    if (dureeCellule != nullptr) *dureeCellule = 0;
    if (staff == nullptr || (*staff)->partition == nullptr) return 0;
    PartitionHandle score = (*staff)->partition;
    const int32_t n = std::min<int32_t>(int32_t(CvtMesureEnNbTemps(score, mesure)) *
                                            CvtMesureEnSubdivisionsBatterie(staff, mesure),
                                        kMaxCellules);
    if (n <= 0) return 0;
    if (dureeCellule != nullptr) *dureeCellule = CvtMesureEnDureeMesure(score, mesure) / n;
    return n;
}

short CvtIndexNoteEnAireRubanBatterie(PorteeHandle staff, int32_t index, BigRect* aire)
{
    // Every refusal returns 0 before the rectangle is touched, so the caller's rectangle keeps its
    // old contents.
    if (staff == nullptr || aire == nullptr || index < 0 || index >= (*staff)->nbSignes) return 0;
    if (!EstNote((*(*staff)->signes)[index])) return 0;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return 0;
    const int32_t temps = CvtIndexNoteEnTemps(staff, index);
    int32_t duree = 0;
    NbCellulesMesureBatterie(staff, CvtTempsEnMesure(score, temps), &duree);
    // The null sign and flags are accepted here: the ribbon function does not read the sign and
    // tests flags before writing.
    const int32_t y = Note2RubanBatterie(staff, temps, index, nullptr, nullptr);
    const int32_t i = int32_t((*staff)->ruban.interligneRuban);
    aire->left = CvtTempsEnPixelRuban(score, temps) + 1;
    aire->right = CvtTempsEnPixelRuban(score, temps + duree - 4);
    aire->top = y - i;
    aire->bottom = y + i;
    return 1;
}
