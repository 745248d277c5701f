// Where links and hooks meet their notes.
#include "notation/notes/link_points.h"

#include "notation/layout/graphic_mode.h"
#include "notation/notes/note_heads.h"
#include "notation/notes/note_values.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/staff_metrics.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/zoom_partition.h"

#include <algorithm>

// Works out where a hook or link attaches to a note, on the screen or the ribbon and on a staff or
// its tablature, with the beam count of a duration as a separate calculation. The attachment point
// takes its y from the chord's heads and its x from the note or, for a tied note, from the start
// of its last piece, which GetInfoNoteLiee supplies. Tablature heights come through a registered
// function pointer that is null until it is set, and a request that needs it then fails.
short GetNbBarresSelonDureeNote(int32_t duree, uint8_t octetNolet)
{
    int64_t d = duree;
    const int n = octetNolet >> 4, m = octetNolet & 0x0F;
    // The tuplet ratio is undone to get the written value: 3 in the high half and 2 in the low
    // half multiply the duration by 3/2. Halves of 0 or 1 mean no correction, which also rules out
    // a division by zero, and the 64-bit product cannot overflow.
    if (n > 1 && m > 1) d = d * n / m;
    int32_t seuil = kDureeQuadrupleRonde;
    if (d >= seuil) return -3;
    short nombre = -4;
    for (int k = 0; k < 11; k++) {
        seuil /= 2;
        nombre++;
        // Negative counts are raised by one, so two neighbouring values share 0: an eighth and a
        // sixteenth of the top threshold both return 0, and a thirty-second returns 1.
        if (d >= seuil) return nombre < 0 ? short(nombre + 1) : nombre;
    }
    return 7;
}

short GetInfoNoteLiee(PorteeHandle staff, int32_t note, int32_t* debut, int32_t* premiereDuree,
                      int32_t* debutDerniere, int32_t* derniereDuree)
{
    if (debutDerniere != nullptr) *debutDerniere = 0;
    if (derniereDuree != nullptr) *derniereDuree = 0;
    if (staff == nullptr || note < 0 || note >= (*staff)->nbSignes || (*staff)->signes == nullptr) {
        if (debut != nullptr) *debut = 0;
        if (premiereDuree != nullptr) *premiereDuree = 0;
        return 0;
    }
    const int32_t t = CvtIndexNoteEnTemps(staff, note);
    if (debut != nullptr) *debut = t;
    // The sign's whole duration stands unless the note splits into two or more pieces, when the
    // first piece's duration replaces it.
    if (premiereDuree != nullptr) *premiereDuree = (*(*staff)->signes)[note].duree;
    Handle pieces = CvtNoteEnListeNotesLiees(staff, note);
    if (pieces == nullptr) return 0;
    const int32_t nb = int32_t(GetTailleHandle(pieces) / sizeof(Signe));
    short r = 0;
    if (nb >= 2) {
        const Signe* p = reinterpret_cast<const Signe*>(*pieces);
        int32_t avant = 0;
        // The last piece starts after the sum of the others: at t = 1000, pieces of 480 and 240
        // give a last start of 1480 and a last duration of 240.
        for (int32_t k = 0; k + 1 < nb; k++) avant += p[k].duree;
        if (premiereDuree != nullptr) *premiereDuree = p[0].duree;
        if (debutDerniere != nullptr) *debutDerniere = t + avant;
        if (derniereDuree != nullptr) *derniereDuree = p[nb - 1].duree;
        r = 1;
    }
    // The list belongs to this function once received, so it is released whether or not there were
    // two pieces.
    DisposeHandleMem(pieces);
    return r;
}

bool (*gPositionNoteTablature)(PorteeHandle, int32_t, uint8_t, int32_t*, float*) = nullptr;

short GetCoordonneesTeteNoteAccroche(PorteeHandle staff, int32_t note, uint8_t tigeBas, uint8_t piecesLiees,
                                     uint8_t extremeAccord, uint8_t tablature, uint8_t ecran, int32_t* x, int32_t* y)
{
    if (staff == nullptr || (*staff)->signes == nullptr || (*staff)->partition == nullptr) return 0;
    const int32_t nb = (*staff)->nbSignes;
    if (note < 0 || note >= nb) return 0;
    float ecart = 0;
    int32_t yTab = 0;
    // The note's own place is asked for first, so a failure returns 0 before x or y has been
    // written.
    if (tablature != 0 &&
        (gPositionNoteTablature == nullptr || !gPositionNoteTablature(staff, note, ecran, &yTab, &ecart)))
        return 0;
    PartitionHandle score = (*staff)->partition;
    auto position = [&](int32_t k) -> int32_t {
        if (tablature != 0) {
            int32_t v = 0;
            gPositionNoteTablature(staff, k, ecran, &v, &ecart);
            return v;
        }
        return ecran != 0 ? CvtIndexNoteEnPosEcranLin(staff, k) : CvtIndexNoteEnPosRubanLin(staff, k);
    };
    if (y != nullptr) {
        int32_t v = position(note);
        const Signe* s = *(*staff)->signes;
        // The accord flag ties a sign to the one after it, so the chord's start is found by
        // testing the previous sign and its end by testing the current one.
        int32_t debut = note, fin = note;
        while (debut > 0 && (s[debut - 1].flags & kFlagAccord) != 0) debut--;
        while (fin + 1 < nb && (s[fin].flags & kFlagAccord) != 0) fin++;
        if (extremeAccord != 0 && fin > debut) {
            const int32_t duree = s[note].duree;
            bool premier = true;
            for (int32_t k = debut; k <= fin; k++) {
                // The table is read through its handle again on each turn, because position() runs
                // other code and a pointer into the block would not survive a move.
                s = *(*staff)->signes;
                // Only heads of the note's own duration count, so a chord of mixed values keeps to
                // its own stem.
                if (s[k].duree != duree || (tigeBas == 0 && s[k].hauteur < 0)) continue;
                const int32_t w = position(k);
                // The first head that qualifies replaces the starting value; after it, heads at 40
                // and 60 give 60 for a stem up and 40 for a stem down. If none qualifies, the
                // note's own y remains.
                if (premier) v = w;
                else v = tigeBas != 0 ? std::min(v, w) : std::max(v, w);
                premier = false;
            }
        }
        *y = v;
    }
    if (x == nullptr) return 1;
    int32_t derniere = 0;
    const bool enPieces =
        piecesLiees != 0 && GetInfoNoteLiee(staff, note, nullptr, nullptr, &derniere, nullptr) != 0;
    const Signe& s = (*(*staff)->signes)[note];
    const int32_t largeurTige = MotGraphique(GModeGraphique, kGraphiqueLargeurTige);
    int32_t v;
    if (ecran != 0) {
        v = enPieces ? CvtTempsEnPixelEcran(score, derniere) + CalculeDecalageCorpsAccord(nullptr, staff, note)
                     : CvtIndexNoteEnPixelEcran(staff, note);
        // A stem up attaches at the head's right edge: a head width of 12 at 50 % adds 6, less a
        // quarter of the stem's width, at least 1. A stem down keeps the left edge.
        if (tigeBas == 0)
            v += (*staff)->miseEnPage.largeurTeteEcran * GetTaillePourcentSigne(s) / 100 -
                 std::max<int32_t>(1, Zoom(largeurTige) / 4);
    } else {
        const int32_t tete = (*staff)->ruban.largeurTeteRuban;
        if (enPieces) {
            v = CvtTempsEnPixelRuban(score, derniere) + CalculeDecalageCorpsAccord(score, staff, note);
            // For a tied note the x is built from the piece's time, so the shift for a head on the
            // other side is applied here.
            if ((s.flags & kFlagAutreCote) != 0) v -= tete;
        } else {
            v = CvtIndexNoteEnPixelRubanSelonSensCorps(staff, note);
        }
        if (tigeBas == 0) v += tete - std::max<int32_t>(1, ZoomRuban(score, largeurTige) / 4);
    }
    *x = v;
    return 1;
}
