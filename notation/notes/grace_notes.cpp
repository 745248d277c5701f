// Grace notes: the two lists of a note, their layout pass and drawing pass.
#include "notation/notes/grace_notes.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/ties_slurs.h"
#include "notation/notes/beam_queue.h"
#include "notation/notes/beamed_groups.h"
#include "notation/notes/chord_drawing.h"
#include "notation/notes/note_tables.h"
#include "notation/notes/single_stems.h"
#include "notation/staves/accidentals.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/stem_lengths.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_pixels.h"
#include "score/saturation.h"
#include "score/staff.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>

// Draws the small notes attached to a main note by running each list through the series routine
// twice: a pass with drawing off measures the extent and stores each entry's x offset, then a
// second pass draws at those offsets, moved left by the measured width. The passes communicate
// through the list entries and the XMin/XMaxTraceGrace globals, so the measuring pass has to come
// first. The accidental state is reset before each pass so that both start alike. Heights come
// from Note2EcrGraceNotes, which reads positionNoteGraced, so that global is set before a list is
// run.
int32_t indexNoteGraced = 0;

namespace {
constexpr uint32_t kTagSignesGrace = FourCC('T', '0', '9', '6');
constexpr int kMotTailleGrace = 26;
constexpr int kMotEpaisseurLiaisonGrace = 31;  // the slur to the main note, points (6)
constexpr uint16_t kFlagTigeEnBasGrace = 0x2000;
constexpr uint16_t kFlagBarreGrace = 0x4000;


// The lists of a note, with each grace note's pitch: the main pitch moved by its interval, held to
// the notes a sign can hold (a pitch past them would read as a rest code).
bool ListesGrace(PorteeHandle staff, int16_t effet, const Signe& main, TabGraceNote* avant, int16_t* nbAvant,
                 TabGraceNote* apres, int16_t* nbApres)
{
    *nbAvant = *nbApres = 0;
    if (CalculeTabGraceNotes(staff, effet, nbAvant, nbApres, avant, apres) == 0) return false;
    // From here on `intervalle` holds a pitch, not an interval: main pitch 60 with -1 becomes 59,
    // and 125 with +5 is held at 127. The range also makes the later cast to int8_t lossless.
    for (int16_t k = 0; k < *nbAvant; k++) avant[k].intervalle = int16_t(std::clamp(main.hauteur + avant[k].intervalle, 0, 127));
    for (int16_t k = 0; k < *nbApres; k++) apres[k].intervalle = int16_t(std::clamp(main.hauteur + apres[k].intervalle, 0, 127));
    return true;
}
}  // namespace

// Returns -1 on every path; the results are the extent globals and, when `placed` is 0, the x
// offsets in the list. An early exit on bad arguments leaves the previous extent in place.
short TraceSeriePetitesNotes(PorteeHandle staff, int32_t time, const ParamEffet* effet, int32_t x, Signe* main,
                             int32_t xEnd, int32_t yMain, TabGraceNote* list, int16_t count, uint8_t after,
                             uint8_t draw, Rect*, int16_t, uint8_t placed)
{
    if (staff == nullptr || effet == nullptr || main == nullptr || list == nullptr || count <= 0) return -1;
    count = int16_t(std::min<int>(count, kNbGraceNotes));
    inDrawGrace = 1;
    const bool bas = GraceTigesEnBas(*effet);
    // Only the drawing pass makes this shift, so the offsets stored by the measuring pass do not
    // contain it.
    if (draw != 0) x -= (after == 0 && !bas) ? Zoom(4) : Zoom(2);
    // The extent starts inverted, so that any real coordinate widens it.
    XMinTraceGrace = 999999;
    XMaxTraceGrace = -999999;
    YMinTraceGrace = 999999;
    YMaxTraceGrace = -999999;
    // The main drawing's tables step aside; the grace notes get tables of their own.
    TablesNotes sauve;
    SauveTablesNotes(&sauve);
    // The staff's beam sizes are read from the saved copy, because the globals are halved from
    // them further down.
    const int16_t largeurStaff = sauve.largeurBarre, ecartStaff = sauve.ecartBarre;
    auto restaure = [&]() {
        const int32_t xMin = XMinTraceGrace, xMax = XMaxTraceGrace, yMin = YMinTraceGrace, yMax = YMaxTraceGrace;
        RestaureTablesNotes(&sauve);
        // The extent is what the caller reads of the series.
        XMinTraceGrace = xMin;
        XMaxTraceGrace = xMax;
        YMinTraceGrace = yMin;
        YMaxTraceGrace = yMax;
        TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
        inDrawGrace = 0;
    };
    Signe* g = reinterpret_cast<Signe*>(NewPtrMemClear(uint32_t(sizeof(Signe)) * uint32_t(count), kTagSignesGrace));
    if (g == nullptr) {
        // The main tables are already set aside and inDrawGrace is already 1, so this exit has to
        // undo both too.
        restaure();
        return -1;
    }
    const int32_t valeur = kDureeNoire * GraceValeur(*effet) / 64;
    for (int16_t k = 0; k < count; k++) {
        int32_t d = valeur;
        // Each step halves the value: an eighth with a shift of 1 becomes a sixteenth. The cap at
        // 30 keeps the shift count valid for a 32-bit integer, and a zero or negative shift leaves
        // the value alone.
        if (list[k].decalage > 0) d >>= std::min<int16_t>(list[k].decalage, 30);
        RazNote(&g[k], int8_t(list[k].intervalle), d);
        if (bas) g[k].flags |= kFlagTigeEnBasGrace;
        g[k].affichage3 = main->affichage3;
        // The main note's size percentage scales the setting: 50 % of a setting of 60 gives 30.
        // The clamp keeps the result within the byte field.
        g[k].longueurTige = uint8_t(std::clamp<int32_t>(int32_t(GetTaillePourcentSigne(*main)) *
                                                            MotGraphique(GModeGraphique, kMotTailleGrace) / 100, 0, 255));
        // The flag links a note to the next one, so the last note never gets it. Of three eighths,
        // the first two carry it and form one beam; a quarter or longer breaks the chain.
        if (k + 1 < count && d < kDureeNoire) g[k].flags |= kFlagBarreGrace;
        // Note2EcrGraceNotes reads this byte back when it spells the note.
        g[k].orthographe = list[k].options;
        if (list[k].accord != 0) g[k].flags |= kFlagAccord;
    }
    // The option is forced on for this series only; its former value is kept and put back before
    // returning.
    const bool sansCoupure = SansCoupureBarrePortee(staff);
    SetOptionNotesPortee(staff, kOptionSansCoupureBarre, true);
    AlloueTabQueue();
    // The queue must start empty, since the stems found below are later beamed by their index in
    // it.
    nbQueue = 0;
    // Positions.
    int32_t i = 0, xi = x, dernierDebut = 0;
    short precedent = 0;
    while (i < count) {
        const int32_t debut = i;
        dernierDebut = debut;
        if (placed != 0) xi = x + list[debut].x;
        const uint8_t sens = (g[debut].flags & kFlagTigeEnBasGrace) != 0 ? 1 : 0;
        // The head width is read at the current music font: every position starts from the staff's.
        TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
        // One call handles a whole chord and moves `i` past it, so each turn of the loop is one
        // stem.
        precedent = TraceCorpsAccord(staff, Sature16(xi), -32768, g, &i, count, time, -1, draw, sens, 0,
                                     placed == 0 ? 1 : 0, Note2EcrGraceNotes, -1, 1, precedent, nullptr, 0);
        // Without progress the loop would never end.
        if (i <= debut) break;
        if (placed == 0) {
            // The chord is run again from the same xi with one argument changed, using the copy
            // `j` so that `i` does not advance twice. If the second run reaches less far right,
            // the chord is moved until the right edges agree: from xi 100, reaches of 118 and 112
            // give position 106. The next chord starts Zoom(1) after 118.
            const int32_t r = XMaxTraceGrace;
            XMaxTraceGrace = xi;
            int32_t j = debut;
            TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
            precedent = TraceCorpsAccord(staff, Sature16(xi), -32768, g, &j, count, time, -1, draw, sens, 0, 0,
                                         Note2EcrGraceNotes, -1, 1, precedent, nullptr, 0);
            int32_t position = xi;
            if (XMaxTraceGrace < r) {
                position = xi + r - XMaxTraceGrace;
                XMaxTraceGrace = r;
            }
            // All notes of the chord share one offset, relative to the x of the series; the
            // drawing pass reads only the first one's.
            for (int32_t k = debut; k < i; k++) list[k].x = Sature16(position - x);
            xi = r + Zoom(1);
        }
    }
    if (draw != 0) {
        // Grace beams take half the staff's thickness and gap, but at least 1: 5 gives 2, and 1
        // stays 1.
        LargeurBarre = int16_t(std::max(largeurStaff / 2, 1));
        EcartBarre = int16_t(std::max(ecartStaff / 2, 1));
        // Stem ends are levelled only when the last stem starts at index 2 or later. With stems
        // up, yMin values of 40, 36 and 44 all become 36; with stems down the largest yMax is
        // used.
        if (dernierDebut >= 2 && GraceAligneTiges(*effet) && nbQueue > 0) {
            int32_t extreme = bas ? -999999 : 999999;
            for (int16_t k = 0; k < nbQueue; k++)
                extreme = bas ? std::max(extreme, TabQueue[k].yMax) : std::min(extreme, TabQueue[k].yMin);
            for (int16_t k = 0; k < nbQueue; k++) (bas ? TabQueue[k].yMax : TabQueue[k].yMin) = extreme;
        }
        // Entries joined by barreSuivante are drawn as one group: with 0 linked to 1 and 2 alone,
        // 0 to 1 get a common beam and 2 gets its own flag.
        for (int16_t k = 0; k < nbQueue;) {
            int16_t j = k;
            while (j + 1 < nbQueue && TabQueue[j].barreSuivante != 0) j++;
            if (j == k)
                TraceQueueUneSeuleNote(staff, k, k, 1, draw, nullptr);
            else
                TraceQueuePlusieursNote(staff, k, j, draw, nullptr);
            k = int16_t(j + 1);
        }
        // The slash is drawn only when the series has a single stem.
        if (nbQueue == 1 && GraceBarree(*effet)) {
            const Queue& e = TabQueue[0];
            const float il = (*staff)->miseEnPage.interligneEcran;
            PenSize(1, 1);
            if (e.tigeEnBas == 0) {
                MoveTo(Sature16(XMaxTraceGrace + e.largeurCorps), Sature16(e.yMin + int32_t(il / 2)));
                LineTo(Sature16(XMaxTraceGrace - Zoom(2)), Sature16(e.yMin + int32_t(1.5f * il)));
            } else {
                MoveTo(Sature16(XMaxTraceGrace - 2 * e.largeurCorps), Sature16(e.yMin));
                LineTo(Sature16(XMaxTraceGrace + Zoom(2)), Sature16(e.yMin + int32_t(il)));
            }
        }
        // The test on XMaxTraceGrace also keeps the starting value of -999999 out of the slur's
        // coordinates.
        if (GraceLiaison(*effet) && XMaxTraceGrace > 0) {
            // The slur from the middle of the small notes to the main note, on their heads' side
            // away from the stems, bowed clear of the lowest (highest) of them.
            const int32_t xm = (XMaxTraceGrace + XMinTraceGrace) / 2;
            const int32_t demi = int32_t((*staff)->miseEnPage.interligneEcran / 2);
            int32_t y1, y2 = yMain, yc;
            if (!bas) {
                // Within this block `g` is a y that hides the sign table of the same name. If the
                // small notes reach lower than the main head, the end is pulled down towards them:
                // g 120, yMain 100 and demi 4 give y2 116.
                const int32_t g = YMaxTraceGrace;
                y1 = g;
                if (g < yMain) {
                    yc = (g + yMain) / 2 + Zoom(2);
                } else {
                    if (yMain + demi < g) y2 = g - demi;
                    yc = std::max(g, y2 + Zoom(1));
                }
                y1 += demi, y2 += demi, yc += demi;
            } else {
                const int32_t g = YMinTraceGrace;
                y1 = g;
                if (g > yMain) {
                    yc = (g + yMain) / 2 - Zoom(2);
                } else {
                    if (yMain - demi > g) y2 = g + demi;
                    yc = std::min(g, y2 - Zoom(1));
                }
                y1 -= demi, y2 -= demi, yc -= demi;
            }
            TraceLiaisonCoule(0.0f, 0, xm, y1, xEnd, y2, (xm + xEnd) / 2, yc,
                              Zoom(MotGraphique(GModeGraphique, kMotEpaisseurLiaisonGrace)));
        }
    }
    LiberePtr(&g);
    SetOptionNotesPortee(staff, kOptionSansCoupureBarre, sansCoupure);
    restaure();
    return -1;
}

short TraceGraceNotes(PorteeHandle staff, int32_t time, int32_t x, uint8_t hasAccidental, int32_t y, int32_t index,
                      Signe* sign, int16_t effectIndex, Rect* hitRect, int16_t hitMode)
{
    if (staff == nullptr || sign == nullptr || GetTaillePourcentSigne(*sign) == 0) return -1;
    const ParamEffet* effet = ParamEffetLu(staff, effectIndex);
    if (effet == nullptr || GraceCachees(*effet)) return -1;
    TabGraceNote avant[kNbGraceNotes], apres[kNbGraceNotes];
    int16_t nbAvant = 0, nbApres = 0;
    if (!ListesGrace(staff, effectIndex, *sign, avant, &nbAvant, apres, &nbApres)) return -1;
    // The effect table may move while notes are drawn: the record is copied.
    const ParamEffet e = *effet;
    if (nbAvant > 0) {
        indexNoteGraced = index;
        positionNoteGraced = time;
        // An accidental on the main note pushes the series a further Zoom(6) to the left.
        const int32_t x0 = x - (hasAccidental != 0 ? Zoom(6) : 0) + Zoom(GraceDecalageX(e));
        InitAlterationGraceNote(staff, index, 0);
        TraceSeriePetitesNotes(staff, time, &e, x0, sign, x0, y, avant, nbAvant, 0, 0, hitRect, hitMode, 0);
        InitAlterationGraceNote(staff, index, 0);
        // The start moves left by the measured width, so an extent of 100 to 130 starts 30 before
        // x0 and the series ends near the main note. The offsets stored by the first pass are
        // reused.
        TraceSeriePetitesNotes(staff, time, &e, x0 - (XMaxTraceGrace - XMinTraceGrace), sign, x0 - Zoom(1), y, avant,
                               nbAvant, 0, 1, hitRect, hitMode, 1);
    }
    if (nbApres > 0) {
        // The accidentals of this list are looked up one time unit after the main note's start.
        positionNoteGraced = time + 1;
        PartitionHandle score = (*staff)->partition;
        int32_t dx = 0;
        // The series is set against the point two time units before the note's end; without a
        // score, dx stays 0 and it is set from the main note's own x.
        if (score != nullptr)
            dx = CvtTempsEnPixelEcran(score, time + sign->duree - 2) - CvtTempsEnPixelEcran(score, time);
        const int32_t x1 = x + dx + Zoom(GraceDecalageX(e));
        const int32_t xFin = x + (*staff)->miseEnPage.largeurTeteEcran + Zoom(1);
        InitAlterationGraceNote(staff, index, 2);
        TraceSeriePetitesNotes(staff, time, &e, x1, sign, xFin, y, apres, nbApres, 1, 0, hitRect, hitMode, 0);
        InitAlterationGraceNote(staff, index, 2);
        TraceSeriePetitesNotes(staff, time, &e, x1 - (XMaxTraceGrace - XMinTraceGrace) - Zoom(2), sign, xFin, y, apres,
                               nbApres, 1, 1, hitRect, hitMode, 1);
    }
    return -1;
}
