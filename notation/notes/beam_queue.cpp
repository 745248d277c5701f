// The stem table, the beam pen and the beam and flag strokes.
#include "notation/notes/beam_queue.h"

#include "notation/layout/graphic_mode.h"
#include "platform/core/memory.h"
#include "platform/curves/antialiased_lines.h"
#include "platform/files/preferences.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Keeps a work table with one entry per stem of the run being drawn, and draws the strokes that
// beams and flags are made of. AjouteQueue stores nothing until AlloueTabQueue has succeeded; a
// stored entry starts with its stem ends unset, for later stem and beam drawing to fill in.
// TraceBarres stacks parallel strokes, by antialiased lines or with the port's pen as the
// preferences say, while both flag functions share one loop that runs in opposite directions. The
// table, its count and the smallest beam count are shared globals, so a second run must not be
// added while the first is still needed.
Queue* TabQueue = nullptr;
int16_t nbQueue = 0;
int16_t minBarresInTabQueue = 0;
int16_t curModeDecoupeDemiTemps = 0;
int16_t minNbBarresDecoupe = 0;
int16_t LargeurBarre = 12;
int16_t EcartBarre = 6;
// Each minimum starts above its maximum, so the first point given to ElargitTraceGrace sets all
// four bounds.
int32_t XMinTraceGrace = 999999, XMaxTraceGrace = -999999, YMinTraceGrace = 999999, YMaxTraceGrace = -999999;

namespace {
constexpr uint32_t kTagQueue = FourCC('q', 'u', 'e', 'u');

}  // namespace

int16_t LargeurTigeStyle()
{
    int16_t w = MotGraphique(GModeGraphique, kGraphiqueLargeurTige);
    return w == 0 ? int16_t(-1) : w;
}

void ElargitTraceGrace(int32_t x, int32_t y)
{
    XMinTraceGrace = std::min(XMinTraceGrace, x);
    XMaxTraceGrace = std::max(XMaxTraceGrace, x);
    YMinTraceGrace = std::min(YMinTraceGrace, y);
    YMaxTraceGrace = std::max(YMaxTraceGrace, y);
}

bool AlloueTabQueue()
{
    // A table already there keeps its entries and count; here the count goes back to 0 only along
    // with a fresh block.
    if (TabQueue == nullptr) {
        // Sized by the record itself: an entry holds a pointer, so its size follows the platform.
        TabQueue = reinterpret_cast<Queue*>(NewPtrMemClear(uint32_t(sizeof(Queue)) * kTailleTabQueue, kTagQueue));
        nbQueue = 0;
    }
    return TabQueue != nullptr;
}

void DisposeTabQueue()
{
    if (TabQueue != nullptr) LiberePtr(&TabQueue);
    nbQueue = 0;
}

int16_t AjouteQueue(int16_t largeurCorps, int16_t x, int16_t nbBarres, int32_t duree, uint8_t tigeEnBas,
                    uint8_t barreSuivante, uint8_t barreSigne, uint8_t debutDecoupe, int16_t modeDecoupe,
                    uint8_t accrocheSource, uint8_t accrocheDest, uint8_t tigeSeule, int32_t indexSigne,
                    int16_t couleur, int16_t taille, bool marque, Signe* signe)
{
    curModeDecoupeDemiTemps = modeDecoupe;
    if (TabQueue == nullptr || nbQueue < 0 || nbQueue >= kTailleTabQueue) return -1;
    // The first entry of a run restarts the minimum and later ones can only lower it: counts 2, 1,
    // 3 leave 1. GetBeamLeftRight uses it for the beams that cross a secondary break.
    if (nbQueue == 0 || nbBarres < minBarresInTabQueue) minBarresInTabQueue = nbBarres;
    Queue& q = TabQueue[nbQueue];
    q.x = x;
    q.dxTige = 0;
    q.largeurCorps = largeurCorps;
    q.nbBarres = nbBarres;
    q.duree = duree;
    // Inverted limits, so that any real stem end replaces them in a min or max.
    q.yMin = 999999;
    q.yMax = -999999;
    q.tigeEnBas = tigeEnBas;
    q.debutDecoupe = debutDecoupe;
    q.barresCoupure = signe != nullptr ? uint8_t(BarresCoupureSigne(*signe)) : uint8_t(0);
    q.barreSuivante = barreSuivante;
    q.barreSigne = barreSigne;
    q.accrocheSource = accrocheSource;
    q.accrocheDest = accrocheDest;
    q.tigeSeule = tigeSeule;
    q.yBarre = 0;
    // No tuplet: number 0, no ratio, no curve, a bracket; the other bytes are left as they were.
    FixeNuplet(q.nuplet, 0, NupletM(q.nuplet.chiffres));
    q.nuplet.options = uint8_t((q.nuplet.options & ~(kNupletRatio | kNupletCourbe)) | kNupletCrochet);
    q.indexSigne = indexSigne;
    // stub: marked signs take the preferences' marked colour once the preferences keep one.
    q.couleur = marque ? kCouleurNoire : couleur;
    q.taille = taille;
    // Only the pointer is kept, so the sign must stay in place as long as the entry is used.
    q.signe = signe;
    return nbQueue++;
}

void PrepareTraceBarres(int16_t epaisseur, int16_t ecart, bool fin, int16_t* hauteurStylo, int16_t* ecartPixels)
{
    FixeEpaisseurCouleur(LargeurTigeStyle(), epaisseur, 288, -1);
    // Read before the pen is thinned below, so the caller gets the full beam thickness even when
    // `fin` leaves a thin pen set.
    int16_t h = GetLastPnSizeV();
    if (fin) FixeEpaisseurCouleur(LargeurTigeStyle(), 2, 288, -1);
    // Quarter units become whole ones, never less than one pixel: a zoomed gap of 6 gives 1, and
    // one of 3 is raised from 0 to 1.
    int16_t p = int16_t(std::max<int32_t>(Zoom(ecart) / 4, 1));
    if (hauteurStylo != nullptr) *hauteurStylo = h;
    if (ecartPixels != nullptr) *ecartPixels = p;
}

int16_t TraceBarres(int16_t epaisseur, int16_t ecart, int16_t nombre, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                    int16_t versLeHaut)
{
    if (nombre < 0) return 0;
    const int16_t largeurStyle = MotGraphique(GModeGraphique, kGraphiqueLargeurTige);
    const double pente = x1 == x2 ? 0.0 : double(std::abs(y2 - y1)) / double(std::abs(x2 - x1));
    if (epaisseur < 1) epaisseur = 1;
    const bool fin = nombre == 0;
    // A thin line goes through the same loop as a single stroke of 2/288 inch.
    if (fin) nombre = 1;
    double total;
    if (pref.renduLisse != 0) {
        const double dpi = GetDpiDest();
        const double wf = largeurStyle == 0 ? 0.0 : largeurStyle * dpi / 288.0;
        const double t = fin ? dpi / 144.0 : epaisseur * dpi / 288.0;
        const double q = ecart * dpi / 288.0 + 2.0 * wf * pente;
        // Positions stay in floating point, so fractions of a pixel are not lost from one beam to
        // the next.
        double ya = y1, yb = y2;
        for (int16_t k = 0; k < nombre; k++) {
            AntialiasedLine(1, x1, ya, x2, yb, wf, t);
            const double d = versLeHaut ? -(t + q) : t + q;
            ya += d;
            yb += d;
        }
        PenSize(1, 1);
        // versLeHaut counts as a number here and must be 0 or 1: stacking up leaves one thickness
        // out. At 72 dpi, three flat beams of thickness 12 and gap 6 have t = 3 and q = 1.5,
        // giving 12 downwards and 9 upwards.
        total = (fin ? dpi / 144.0 : epaisseur * dpi / 288.0) * (nombre - versLeHaut) + q * (nombre - 1);
        return int16_t(int32_t(total));
    }
    const int16_t w = LargeurTigeStyle();
    // The slope allowance keeps sloped beams as far apart, measured square to them, as flat ones.
    const double s = 2.0 * w * pente;
    const int32_t g = int32_t(ecart + s);
    FixeEpaisseurCouleur(w, epaisseur, 288, -1);
    const int32_t h = GetLastPnSizeV();
    if (fin) FixeEpaisseurCouleur(w, 2, 288, -1);
    const int32_t p = std::max<int32_t>(Zoom(g) / 4, 1);
    int32_t ya = y1, yb = y2;
    for (int16_t k = 0; k < nombre; k++) {
        // The running y values are 32-bit and are clamped only for the call, so a stack near the
        // coordinate limit cannot wrap round.
        MoveTo(Sature16(x1), Sature16(ya));
        LineTo(Sature16(x2), Sature16(yb));
        const int32_t d = versLeHaut ? -(h + p) : h + p;
        ya += d;
        yb += d;
    }
    // Puts the pen back to one unit, so that later drawing does not inherit the beam's thickness.
    PenSize(1, 1);
    return Sature16(h * (nombre - versLeHaut) + p * (nombre - 1));
}

namespace {
// The staff's flag step, set with its sizes.
int32_t PasCrochet(PorteeHandle staff) { return (*staff)->affichage.pasTraitsCrochets; }

// n strokes of a note's flags, each followed by a step up (pas negative) or down.
void TraceCrochetsCommeBarres(PorteeHandle staff, const Queue* entree, int16_t x, int16_t y, int16_t nombre, int sens)
{
    if (staff == nullptr || entree == nullptr) return;
    const int32_t taille = entree->taille;
    // A tenth of the zoomed symbol size, after the entry's percentage: if Zoom leaves 200 at 50
    // percent as 100, the stroke is 10 pixels long.
    const int32_t longueur = Zoom(int32_t((*staff)->affichage.tailleSymboles) * taille / 100) / 10;
    const int32_t pas = PasCrochet(staff) * taille / 100;
    // Not scaled by `taille`: a reduced note gets shorter, closer strokes of full beam thickness.
    const int32_t epaisseur = LMulDiv(LargeurBarre, GetDpiDest(), 288);
    int32_t yc = y;
    for (int16_t k = 0; k < nombre; k++) {
        AntialiasedLine(pref.renduLisse, x, yc, x + longueur, yc, 0, epaisseur);
        yc += sens * pas;
    }
}
}  // namespace

void TraceCrochetBasCommeBarre(PorteeHandle staff, const Queue* entree, int16_t x, int16_t y, int16_t nombre)
{
    TraceCrochetsCommeBarres(staff, entree, x, y, nombre, -1);
}

void TraceCrochetHautCommeBarrePortee(PorteeHandle staff, const Queue* entree, int16_t x, int16_t y, int16_t nombre)
{
    TraceCrochetsCommeBarres(staff, entree, x, y, nombre, +1);
}


int16_t CouleurTraitPortee(PorteeHandle staff, int16_t couleur)
{
    // Grey wins even over a negative `couleur`, which is how TraceQueuePlusieursNote, passing -1,
    // sets a colour only on greyed staves.
    if (staff != nullptr && (*staff)->modeFusion == 1) return kCouleurGrisee;
    return couleur;
}
