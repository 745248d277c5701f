// Single stems and flags.
#include "notation/notes/single_stems.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>

namespace {

// Draws a single stem from an entry of the shared stem table, with its flags, pointing up or down.
// TraceQueueUneSeuleNote sets the font, records tuplets, works out the flag count and stem width,
// then draws an upward stem itself or passes the entry to TraceQueueUneSeuleNoteQueueBasse. Both
// widen the recorded extent before they test whether to draw, so a call with draw at 0 still
// measures. The flag count steers both Allonge, which lengthens the stem, and Crochets, which
// places the glyphs.
bool EstTuplet(const Queue& q) { return NupletN(q.nuplet) != 0; }

// The stem's extra length for f flags (three and more lengthen it).
int32_t Allonge(int16_t f, int32_t u)
{
    // Flags beyond five add nothing more. With u = 6 the extra length is 6 for three flags, 11 for
    // four and 16 for five.
    if (f < 3) return 0;
    const int32_t g = std::min<int16_t>(f, 5);
    return u + (5 * g - 15) * u / 6;
}

// The displayed flag count (negative: none; below -996 the longest values of the shifted style).
int16_t NombreCrochets(const Queue& q, Handle tablature)
{
    int16_t f = q.nbBarres;
    // stub: the shifted rhythm style of tablatures comes with the tablature code
    (void)tablature;
    // A tuplet entry with 0 flags becomes -997, outside the range -996 to -1 for which no stem is
    // drawn, so it keeps its stem; Crochets draws nothing for it.
    if (f <= 0 && EstTuplet(q)) f = f == 0 ? int16_t(-997) : int16_t(-1);
    return f;
}

struct Mesures {
    int32_t s;  // the flag scale: zoomed 100 at the note's font size
    int32_t u;  // the flag step
};

Mesures Echelle(PorteeHandle staff, const Queue& q)
{
    const int32_t taille = staff != nullptr ? (*staff)->affichage.tailleSymboles : 72;
    // 7200 is 100 percent times size 72, so a full-size note on such a staff gets Zoom(100)
    // itself. The product is formed in 64 bits.
    return {int32_t(int64_t(Zoom(100)) * q.taille * taille / 7200), PasCrochetPortee(staff) * q.taille / 100};
}

void Crochets(int16_t f, int32_t fx, int32_t y0, const Mesures& m, bool haut)
{
    const int32_t s = m.s, u = m.u;
    const int sens = haut ? 1 : -1;
    auto glyphe = [](uint8_t code, int32_t x, int32_t y) {
        MoveTo(Sature16(x), Sature16(y));
        DrawCharMusical(code);
    };
    if (f == 1 || f == 2) {
        // The offset leads from the stem's tip back towards the head: down for an upward stem, up
        // for a downward one.
        glyphe(haut ? (f == 1 ? kGlypheCrochetHaut1 : kGlypheCrochetHaut2) : (f == 1 ? kGlypheCrochetBas1 : kGlypheCrochetBas2),
               fx, y0 + sens * 23 * s / 100);
        return;
    }
    if (f < 3) return;
    const uint8_t segment = haut ? kGlypheCrochetHautSegment : kGlypheCrochetBasSegment;
    const int32_t x = haut ? fx - s / 400 : fx;
    int premier, depart;
    if (f == 3) {
        premier = 2;
        depart = 19;
    } else if (f == 4) {
        premier = 1;
        depart = 15;
    } else {
        premier = 0;
        depart = 11;
    }
    // Three flags draw k = 2 to 4, four start at 1, five or more at 0. With s = 100 and u = 6,
    // three flags on an upward stem stand at +7, +1 and -5 from the tip.
    for (int k = premier; k <= 4; k++) glyphe(segment, x, y0 + sens * (depart * s / 100 - k * u));
}
}  // namespace

void TraceQueueUneSeuleNote(PorteeHandle staff, int16_t first, int16_t last, int16_t recordTuplets, int16_t draw,
                            Handle tablature)
{
    if (TabQueue == nullptr || first < 0 || first >= nbQueue) return;
    Queue& q = TabQueue[first];
    const int16_t couleur = GrisePortee(staff) ? kCouleurGrisee : q.couleur;
    const int32_t taille = staff != nullptr ? (*staff)->affichage.tailleSymboles : 72;
    if (draw != 0) TextFontMusicale(staff, Sature16(taille * q.taille / 100));
    // Done before the direction is tested, so that downward stems are recorded too.
    if (recordTuplets != 0 && draw != 0 && EstTuplet(q)) {
        for (int16_t k = first; k <= last && k < nbQueue; k++) {
            EltTuplet e{};
            e.first = k == first ? 1 : 0;
            e.beamed = 0;
            e.largeur = LargeurTetePortee(staff);
            e.inverse = (TabQueue[k].nuplet.options & kNupletInverse) != 0 ? 1 : 0;
            e.crochet = 5;
            e.entry = TabQueue[k];
            AjouteTuplet(e);
        }
    }
    const int16_t f = NombreCrochets(q, tablature);
    // Held to at least one pixel: a style width of 4 at 72 dpi gives 4 * 72 / 288 = 1, and thinner
    // ones would round to 0.
    int16_t largeurTige = Sature16(std::max<int32_t>(1, LMulDiv(MotGraphique(GModeGraphique, kGraphiqueLargeurTige),
                                                             GetDpiDest(), 288)));
    if (q.tigeEnBas != 0) {
        TraceQueueUneSeuleNoteQueueBasse(staff, largeurTige, &q, draw, tablature, f);
        return;
    }
    // Stored in the entry even when nothing is drawn. The downward version reads dxTige as it
    // finds it.
    q.dxTige = Sature16(q.largeurCorps - largeurTige);
    const int32_t xTige = q.x + q.dxTige;
    ElargitTraceGrace(xTige, q.yMin);
    ElargitTraceGrace(xTige, q.yMax);
    if (draw == 0 || (f <= -1 && f >= -996)) return;
    // An entry hooked to another draws no stem here unless tigeSeule asks for it.
    if ((q.accrocheSource != 0 || q.accrocheDest != 0) && q.tigeSeule == 0) return;
    if (q.yMax <= q.yMin + 1) return;
    SetForeColor(couleur);
    const Mesures m = Echelle(staff, q);
    FixeEpaisseurCouleur(LargeurTigeStyle(), -1, 288, -1);
    MoveTo(Sature16(xTige), Sature16(q.yMin - Allonge(f, m.u)));
    LineTo(Sature16(xTige), Sature16(q.yMax));
    PenNormal();
    const int32_t fx = xTige + largeurTige - m.s / 125;
    if (CrochetsDroitsPortee(staff) && f > 0 && !EstTuplet(q)) {
        // From three flags on they start higher, to match the lengthened stem: four flags with u =
        // 6 start 12 above yMin.
        const int32_t y = f <= 2 ? q.yMin : q.yMin - int32_t(std::min<int16_t>(f, 5) - 2) * m.u;
        TraceCrochetHautCommeBarrePortee(staff, &q, Sature16(fx), Sature16(y), f);
        return;
    }
    Crochets(f, fx, q.yMin, m, true);
}

void TraceQueueUneSeuleNoteQueueBasse(PorteeHandle staff, int16_t largeurTige, Queue* q, int16_t draw,
                                      Handle tablature, int16_t f)
{
    (void)tablature;
    // Relies on the caller for the music font and on the entry for dxTige; neither is set here.
    const int32_t xTige = q->x + q->dxTige;
    ElargitTraceGrace(xTige, q->yMin);
    ElargitTraceGrace(xTige, q->yMax);
    if (draw == 0 || (f <= -1 && f >= -996)) return;
    if ((q->accrocheSource != 0 || q->accrocheDest != 0) && q->tigeSeule == 0) return;
    if (q->yMax <= q->yMin + 1) return;
    SetForeColor(GrisePortee(staff) ? kCouleurGrisee : q->couleur);
    const Mesures m = Echelle(staff, *q);
    FixeEpaisseurCouleur(LargeurTigeStyle(), -1, 288, -1);
    MoveTo(Sature16(xTige), Sature16(q->yMin + 1));
    LineTo(Sature16(xTige), Sature16(q->yMax + Allonge(f, m.u)));
    PenNormal();
    const int32_t fx = xTige + largeurTige - Zoom(80) * q->taille / 10000;
    if (CrochetsDroitsPortee(staff) && f > 0 && !EstTuplet(*q)) {
        // Mirrors the upward case with smaller steps: three and four flags start u below yMax,
        // five and more 2u.
        const int32_t y = f <= 2 ? q->yMax : q->yMax + (f <= 4 ? m.u : 2 * m.u);
        TraceCrochetBasCommeBarre(staff, q, Sature16(fx), Sature16(y), f);
        return;
    }
    Crochets(f, fx, q->yMax, m, false);
}
