// The repeat and jump records of a score (`Rupture`): repeat bar lines, voltas, navigation marks
// (segno, coda, Fine, start marker, end of music), jump instructions and special bar lines. One
// sorted array per score; each record belongs to one measure and to a place in it. The played
// order they make is computed in score/repeats/played_measures.h.
#pragma once

#include "platform/files/preferences.h"
#include "score/records.h"

#include <cstddef>
#include <cstdint>

constexpr int kTailleTexteRupture = 128;  // bytes of a record's text, terminator included
constexpr int kNbPassagesVolta = 16;
constexpr int kNbRupturesPredefinies = 22;
constexpr short kMesureMaxRupture = 7998;  // a record is never added past this measure

// Places of a record in its measure.
enum : int32_t {
    kRuptureSurBarre = 0,   // on the bar line that opens the measure
    kRuptureDebut = 1,      // at the start of the measure
    kRuptureDessus = 2,     // above the staff
    kRuptureFin = 3,        // at the end of the measure
};

// Actions.
enum : int32_t {
    kActionAucune = 0,
    kActionFine = 1,
    kActionSautMesure = 2,   // to the measure in `cible`
    kActionDaCapo = 3,
    kActionSautDepart = 4,   // to the start marker
    kActionDalSegno = 5,
    kActionToCoda = 6,
    kActionSegno = 7,
    kActionCoda = 8,
    kActionDepart = 9,       // playing starts here
    kActionFinMusique = 10,
    kActionDebutVolta = 11,
    kActionFinVolta = 12,
    kActionDebutReprise = 13,
    kActionFinReprise = 14,
};

// Pass rules: whether a record fires when the played-order walk meets it.
enum : int32_t {
    kRegleToujours = 0,
    kRegleJusquA = 1,    // while the pass counter is at most the pass count
    kRegleChaque = 2,    // every (count + 1)-th meeting
    kRegleVolta = 3,     // on the passes flagged in `passagesVolta`
    kRegleAl = 4,        // Fine under al Fine, To Coda under al Coda
};

struct Rupture {
    int16_t mesure;           // 0-based measure the record belongs to
    int32_t position;         // kRupture...
    int32_t barre;            // bar-line kind: 0 none, 1 hidden, 2 dashed, 3 double, 4 heavy, 5 start
                              // of music, 6 repeat start, 7 end of music, 8 repeat end, 9 single
    char texte[kTailleTexteRupture];  // UTF-8 display text with its $ codes
    TextStyle style;
    int16_t dx;               // offsets from the automatic place, points before zoom
    int16_t dy;               // volta ends: -2 or less
    uint8_t couleur;          // palette index; 0 the staff's
    int32_t action;           // kAction...
    int16_t cible;            // action 2: the measure; 5 to 8: the number pairing a jump with its
                              // sign (0 the first); -1 none (5, 6: the first sign)
    int32_t al;               // 1 al Coda, 2 al Fine: raised in the walk when the record fires
    int32_t regle;            // kRegle...
    int16_t nbPassages;       // N of rules 1 and 2; for a repeat end the extra passes
    uint8_t passagesVolta[kNbPassagesVolta];  // 1 for each 0-based pass this volta plays on
    int16_t compteur;         // pass counter of the walk
    int16_t decalageCrochet;  // cached by the drawing of the volta bracket
};

// The predefined kinds (0 .. 21).
extern const Rupture TabPredefRupture[kNbRupturesPredefinies];

// The score's records, or null when it has none; valid until the array changes size.
Rupture* GetRuptures(PartitionHandle score);

// Appends a zeroed record (creating the array, tag 'T098'); its index, or -1 when memory fails.
short NewRupture(PartitionHandle score);
// The class that orders a measure's records: -1 .. 5.
int32_t GetTypeRupture(const Rupture* record);
// Sorts the array (stable); the new index of the record that was at `suivi` (-1 stays -1); -1
// without an array.
short ClasseRuptures(PartitionHandle score, short suivi);
// First record at or after `depuis` belonging to the measure, end-of-measure records counting as
// belonging to the next one; -1 when none.
short RechercheRupture(PartitionHandle score, short depuis, short mesure);
// First record at or after `depuis` at that measure and, for mode 0, not at the end, for mode 1 at
// the end, for mode -1 anywhere; -1 when none or for another mode.
short RechercheRuptureStrict(PartitionHandle score, short depuis, short mesure, short mode);
// In records kept sorted by ClasseRuptures, the first one whose measure is `mesure` or later,
// found by halving (the count when none): a measure's records start there, and those at the end
// of the measure before start one measure earlier. Drawing looks its bar lines up this way, where
// a search from the first record at every bar line cost long scores dearly.
short PremiereRuptureDesLaMesure(PartitionHandle score, short mesure);
// Where a walk through the sorted records in order, pairing each volta begin with the end that
// follows it, can start for `mesure` and hold what a walk from the first record holds there: the
// measure's first record (PremiereRuptureDesLaMesure), or the begin of a volta still open at it.
short DebutParcoursVoltas(PartitionHandle score, short mesure);
// First record of that measure and class; -1 when none.
short GetIndexTypeRupturePresent(PartitionHandle score, int32_t classe, short mesure);
// Sets the target and keeps the "$N" code of the text in step.
void SetActionParamRupture(Rupture* record, short n);
// Sets the pass count (rules 1 and 2 only) and keeps the "$P" code of the text in step.
void SetNbPassageRupture(Rupture* record, short n);
// Adds a predefined kind at a measure (`debut`: the place lies in the first half of the measure);
// the index of the added or merged record after sorting, or -1.
short AjouteRuptureEnMesure(PartitionHandle score, short sorte, short mesure, short debut);
// Adds a predefined kind at a written time (kind 21 toggles a single bar line); the record's
// index, or -1 (also after a toggle that removed a bar line).
short AjouteRupture(PartitionHandle score, short sorte, int32_t temps);
// Deletes record `index`, giving back the width its bar line took when `ajusteMarges` is set.
void DeleteRupture(PartitionHandle score, short index, short ajusteMarges);
// The measures premiere .. premiere + nombre - 1 are being deleted: their records go, later ones
// move down, and the played order is recomputed.
void DeleteMesuresRuptures(PartitionHandle score, short premiere, short nombre);
// Every end-of-measure record of the measure (1 or more) moves to the end of the next one.
void ReporteRuptureFinMesureSurMesureSuivante(PartitionHandle score, short mesure);
// Recomputes the highest measure the records reach.
void RecalculeMesureMaxRuptures(PartitionHandle score);

// The text a record shows, its codes expanded: "$S" and "$C" the segno and coda signs (U+1D10B,
// U+1D10C), "$N" the target + 1, "$P" the passes, "$T" the ordinal and "time" for the number "$P"
// last showed, "$#" the volta's passes ("1.2."), "$$" a dollar; "$[", "$]" (the bracket) and "$"
// with a scale factor show nothing. Always terminated; cut on a character boundary to fit. The
// length written.
size_t ExpandTexteRupture(const Rupture* record, char* destination, size_t taille);
