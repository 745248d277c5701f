// Mark placement: where each mark of a note goes relative to its note on the page or the ribbon,
// the exact rectangle of each mark code, how far a note's marks reach above and below it, and the
// rewriting of marks after stems change direction (codes swapped to their other-side form, marks
// moved off staff lines and clear of the note and its stem).
//
// Placement is computed on every drawing pass from the mark's stored fields (class, dx, dy,
// follows-stem flag); nothing is cached. Only AjustePositionEffetPourEviterLesLignes and the two
// Mute... calls change stored marks.
//
// Coordinates: y grows downwards; a mark's dx is positive to the right and its dy upwards, both in
// points at 72 dpi, scaled by `Zoom` on the page (mode 1) and `ZoomRuban` on the ribbon (mode 0).
//
// Main thread only.
#pragma once

#include "platform/files/preferences.h"
#include "platform/graphics/big_rect.h"
#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

// Placement classes of a mark. A class with bit 64 set is the mirror of the one without it; the
// follows-stem flag flips that bit (and negates both offsets) for a stem-down note.
constexpr uint8_t kPlaceSurNote = 0;       // above the note (above the stem's end for a stem up)
constexpr uint8_t kPlaceSousNote = 64;     // below the note (below the stem's end for a stem down)
constexpr uint8_t kPlaceGaucheTete = 32;   // left of the head
constexpr uint8_t kPlaceDroiteTete = 96;   // right of the head
constexpr uint8_t kPlaceSurPortee = 128;   // one interline above the staff's top line
constexpr uint8_t kPlaceSousPortee = 192;  // one interline below the bottom line
constexpr uint8_t kBitMiroirPlacement = 64;

// Placement modes.
constexpr short kPlacementRuban = 0;
constexpr short kPlacementPage = 1;

// The tablature kinds place marks on their strings themselves. Filled by the tablature code at
// start-up; empty, a mark on a tablature stays at the note's point. Moves (x, y) from the note's
// point to the mark's point; its result is not used.
extern short (*gCalculePosEffetTablature)(short mode, PorteeHandle staff, const Signe* note, const Mark* mark,
                                          int32_t* x, int32_t* y, short code);

// The point of mark `markIndex` of effect record `effectIndex` for the note at (x, y) (page
// coordinates in mode 1, ribbon in mode 0). 1 and (outX, outY) set when the mark is drawn for this
// note; 0 when it is not: a muted-note mark (11) never is, a code-6 mark is not on a tablature,
// and technique marks 1-5 and 7-10 are not on a note that starts a link (the link labels them).
// effectIndex -1: 1 and nothing written. An index outside the table or the mark list: 0.
short CalculePosEffet(short mode, PorteeHandle staff, const Signe* note, int32_t noteIndex, short markIndex, int32_t x,
                      int32_t y, short onTablature, int32_t* outX, int32_t* outY, short effectIndex);
// Moves (x, y) from the note's point to the mark's point on a standard staff, by the mark's class
// and offsets.
void CalculePosEffetPorteeStandard(short mode, PorteeHandle staff, const Signe* note, int32_t noteIndex,
                                   const Mark* mark, int32_t* x, int32_t* y);
// 1 when the mark, its dy taken as trialDy, falls within a quarter interline of a shown staff line
// or of a ledger-line position between the note and the staff; the mark itself is not changed.
short IsEffectOnLigne(PorteeHandle staff, const Signe* note, int32_t noteIndex, const Mark* mark, short trialDy);
// Rewrites the mark's dy so that line-sensitive marks (28, 59-62, 77-82, 94) sit between lines,
// and staff-relative marks (classes 128 and 192) clear the note head or the stem's end by one
// interline; follows-stem staff-relative marks also take the form of their side (below).
void AjustePositionEffetPourEviterLesLignes(PorteeHandle staff, const Signe* note, int32_t noteIndex, Mark* mark);
// After stem directions changed, with the swapping preference on: every follows-stem mark of the
// note (of each sign first .. last, clamped to the staff) takes the form of its side, then is
// moved off the lines. first < 0: nothing.
void MuteOrnementsSelonSensTigeNote(PorteeHandle staff, int32_t noteIndex);
void MuteOrnementsSelonSensTigeRange(PorteeHandle staff, int32_t first, int32_t last);
// The other-side form of a code: stem down, the stem-up form of a pair becomes its stem-down form;
// stem up, the reverse. A code of no pair is returned as it is.
short InverseOrnementSelonSensTige(short code, bool tigeEnBas);

// The mark's exact area around its point (x, y), in ribbon coordinates; effectRecord (may be null)
// lengthens trills and arpeggios.
void CalculeAireExacteMarkRuban(PorteeHandle staff, const Mark* mark, int32_t x, int32_t y, BigRect* rect,
                                const ParamEffet* effectRecord);
// How far the shown marks of sign noteIndex reach above (top, negative upwards) and below
// (bottom) its ribbon point, in points; 0 and 0 without marks. Either output may be null.
void CalculeDeltaYMarks(PorteeHandle staff, int32_t noteIndex, int32_t* top, int32_t* bottom);

// The standard class of a mark code, or -1 (files before 1298 keep their stored class then).
short GetPosMarkStd(short code);

// Sets the two offsets of a mark of code `code` from its code and placement class; combinations
// without a default stay at 0. `variante` is 0 at every call.
void CalculePositionDefautEffetStandard(EffetDefaut* effet, short code, short variante);

// An offset pushed beyond the signed byte a mark stores it in is held at its bound.
int8_t BorneDecalageMark(int32_t v);
