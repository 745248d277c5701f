// The drawing of one staff of one system between two times: background and lines, the clef, key
// and time signature at a system start, and the bar lines with the changes drawn at them. What
// depends on the staff's type goes through its slots.
//
// Main thread only.
#pragma once

#include "score/records.h"
#include "text/styled/text_edit.h"

#include <cstdint>

// A staff's text objects and its lyrics belong to the lyrics layer above this one, which fills
// these at start-up; without it a staff draws its free texts itself (notation/staves/staff_texts.h),
// no lyrics cells, and a lyrics-text page stays blank.
struct TextesPorteeHooks {
    // The staff's texts in its rectangle between two times (a time t at x0 + its screen x -
    // xOrigine, x0 the left of the staff's measures): those of text line 1 with ligne1 set, else
    // the others.
    short (*afficheTextesPortee)(PorteeHandle staff, const Rect* aire, int32_t x0, int32_t xOrigine, int32_t debut,
                                 int32_t fin, short ligne1);
    // The staff's lyrics as one text for the lyrics pages, the caller's to free
    // (`ExtendedTEDispose`); null when it has none.
    ExtendedTEHandle (*creeTexteKaraoke)(PorteeHandle staff);
    // The guide lines of the staff's text lines in its screen rectangle and their labels.
    void (*traceFondLigneTextes)(PorteeHandle staff, const Rect* aire);
    // A measure's bar line at x down the rows of the staff's text lines.
    void (*traceBarreMesureLigneTextes)(PorteeHandle staff, int32_t x);
};
extern TextesPorteeHooks gTextesPorteeHooks;

// A staff's effect objects belong to the playback layer above this one, which fills this at
// start-up; null draws none.
struct FXsPorteeHooks {
    // The staff's effect objects in its clip between two times (xOrigine as for the texts; a
    // negative one converts ribbon areas without the staff's offset).
    void (*afficheFXsPortee)(PorteeHandle staff, const Rect* clip, int32_t xOrigine, int32_t debut, int32_t fin);
};
extern FXsPorteeHooks gFXsPorteeHooks;
// The staff's show flag of its effect objects (the last of `affichage.traceLignes`).
constexpr int kAfficheFXs = 6;
// The staff's show flag of its placed chord diagrams.
constexpr int kAfficheDiagrammes = 3;

// A digital-track staff's sound is drawn by the playback layer above this one, which fills this
// at start-up; null draws none.
struct PisteNumeriquePorteeHooks {
    // The track's cells for the measures between two times, at the staff's screen x of the score's
    // pixel 0 (`decalage`), then its markers.
    void (*affichePisteNumerique)(PartitionHandle score, PorteeHandle staff, int32_t decalage, int32_t debut,
                                  int32_t fin);
};
extern PisteNumeriquePorteeHooks gPisteNumeriquePorteeHooks;

// Draws the staff over [debut, fin) from premiereMesure; the staff's height. aire: the clip (null:
// the staff's rectangle). premiereBarre: the flag of the first bar line drawn (a system starts
// without one). debutSysteme: the staff's rectangle starts with the start area.
short AffichePorteeBrut(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                        short traceDivision, short premiereBarre, short debutSysteme, short notesSeules, uint8_t octet);
// The same without the signs (the other staves of a merged run draw them).
short AffichePorteeSansNotes(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                             short traceDivision, short premiereBarre, short debutSysteme, uint8_t octet);
// Only the signs, for the further staves of a merged run.
short AfficheNotesPortee(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                         short traceDivision, short premiereBarre, short debutSysteme);
