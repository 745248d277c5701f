// Ties and slurs between notes: the curve primitive every curved line of the notation goes
// through, the attachment point on a note head, the three points (start, control, end) of a link
// from its shape data kept on the source note, and the drawing of a link, split into one piece
// per system when it runs across system breaks.
//
// Links towards a lower staff need the staves below to be placed first: they are kept in a table
// (`tabLiaison`) while the staves of a page system are drawn and drawn by
// `TraceLiaisonPostTraitement` once all of them are. Hook segments (beams across staves) always
// wait in that table, since a chain may reach any staff of the system; `TraceLiaisonBrut` hands
// them to the hook code. The head points and beam counts shared with the hooks are in
// notation/notes/link_points.h.
//
// Points are in page-screen pixels (`ecran` 1) or ribbon pixels (0). Main thread only: the table
// and the default shapes are process-wide and not locked.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/records.h"

#include <cstdint>

// Curve kinds of a link's shape data.
enum : short {
    kFormeCourbe = 0,           // a filled curve, thick in the middle, tapered to a quarter at the ends
    kFormeCrochet = 1,          // a bracket
    kFormeCrochetPointille = 2, // the same bracket dotted
    kFormeOnde = 3,             // a wavy line
    kFormeCourbePointillee = 4, // a dotted curve
    kFormeDroite = 5,           // a straight line
    kFormeDroitePointillee = 6, // the same line dotted (no stored file holds it: it drew nothing)
};

// One curve in the current port with the current colour. tension: hundredths of the link times
// 0.01; coordinates in device pixels; largeur the device thickness (tenths of a pixel for the
// curves, a fifth of it for the pen of the line kinds). Nothing is drawn for ends more than 10000
// pixels apart.
void TraceLiaisonCoule(float tension, short forme, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xc,
                       int32_t yc, int32_t largeur);

// The three points of the link (accroche 0) or hook segment (1) that starts at `note`; indexEffet
// other than -1 reads the link from that effect record instead of the note's. forme, porteeDest
// and noteDest may be null. 1, or 0 when the note starts no such link, the destination is not
// found or a head point cannot be had.
short CalculeCoordonneesLiaison(short ecran, PorteeHandle staff, int32_t note, short tablature, int16_t indexEffet,
                                BigPt* debut, BigPt* controle, BigPt* fin, short* forme, short accroche,
                                PorteeHandle* porteeDest, int32_t* noteDest);

// 1 when the sign is chained to the next sign of its chord, or the previous sign to it.
short IsNoteInAccord(const Signe* signes, int32_t index);

// Draws one link or hook segment now. xDebutMesure: the x of the source note's measure start in
// the system being drawn (it may lie left of the system), or -32768 for the note's own screen
// coordinates.
void TraceLiaisonBrut(PorteeHandle staff, int32_t xDebutMesure, int32_t note, const Signe* signe, short tablature,
                      int16_t indexEffet, short accroche);
// From the note drawing, for a note with an effect record: draws its link now when the link leads
// to the same or a higher staff, else keeps it for the post-pass.
void TraceLiaisonEntreDeuxNotes(PorteeHandle staff, int32_t xDebutMesure, int32_t note, const Signe* signe,
                                short tablature, int16_t indexEffet);
// From the note drawing, once per chord that leaves a hook segment: keeps the segment for the
// post-pass.
void DiffereSegmentAccroche(PorteeHandle staff, int32_t note, int32_t xDebutMesure);
// Draws everything kept since the last call and empties the table; after the staves of a system.
void TraceLiaisonPostTraitement(PartitionHandle score);
// Empties the table without drawing (what a drawing outside the page pass left).
void OublieLiaisonsDifferees();
// Entries kept for the post-pass.
int32_t NbLiaisonsDifferees();

// 1 when a tie or slur from the sign at `index` (time `temps`) reaches a note of its destination
// staff that ends after `tDebut`: the sign must be drawn for a system starting there so that the
// link's piece in that system is. (Hooks: `AccrocheVersTemps`.)
short IsLiaisonEntrante(PorteeHandle staff, int32_t index, int32_t temps, int32_t tDebut);
// When the note of the destination staff that the tie or slur from the sign reaches ends; the
// least 64-bit value when the sign starts none or its destination is not found.
int64_t FinLiaisonSortante(PorteeHandle staff, int32_t index, int32_t temps);
// The links leaving a staff, kept from one drawing to the next: the first sign before `premier`
// whose tie or slur reaches past `tDebut` (`premier` when none), and whether sign `index` is one.
// What is kept was found by a search of the whole staff and is searched again when the score
// model changed a link or an effect record, or any staff's signs, since: a page's systems cost
// what the page holds, not the score's length.
int32_t PremiereSourceLiaisonEntrante(PorteeHandle staff, int32_t premier, int32_t tDebut);
bool EstSourceLiaisonEntrante(PorteeHandle staff, int32_t index, int32_t tDebut);
// Forgets every staff's links kept (tests).
void OublieLiaisonsSortantes();
