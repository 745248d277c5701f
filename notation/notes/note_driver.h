// The note drawing driver: a staff's notes are drawn one beam group (or one unbeamed chord, rest
// or special sign) at a time, each group in four passes (stems up, stems down, then the chords
// that carry a beam hook in both directions), with the tuplet brackets of the group drawn from
// the records the stem drawers collected. Also the rhythm stems of a tablature that belongs to a
// standard staff, the one place where a drawn note gets its grace notes, ties and marks, and the
// walk of the staff drawing pass that starts a group at each sign sounding in the system.
//
// Drawing is not re-entrant (see note_tables.h). Main thread only.
#pragma once

#include "notation/notes/chord_drawing.h"
#include "notation/notes/note_tables.h"
#include "score/records.h"

#include <cstdint>

// Draws from sign `first` of `signs` (end: their count); the index of the first sign not drawn.
// xMesure: the screen x of the measure start, or -32768; traceCorps 0 computes stems only;
// indexEffet: the effect record of a foreign array's signs; lineaire: spacing proportional to
// durations; tigesTab 0, 1 above or -1 below a tablature.
int32_t TraceNotes(PorteeHandle staff, int32_t x, int32_t xMesure, Signe* signs, int32_t first, int32_t end,
                   int32_t measure, uint8_t traceCorps, int16_t indexEffet, uint8_t lineaire, int16_t tigesTab,
                   Handle tablature);
int32_t TraceNotesDansUnSens(PorteeHandle staff, int32_t x, int32_t xMesure, Signe* signs, int32_t first, int32_t end,
                             int32_t measure, uint8_t traceCorps, uint8_t collecteTuplets, uint8_t sens,
                             uint8_t passeAccroche, uint8_t propreNoteEcran, int16_t indexEffet, uint8_t lineaire,
                             int16_t tigesTab, Handle tablature);
// On by default: the later passes of a group replay the chord walk of its first pass. Off, every
// pass walks afresh (for tests comparing the two).
void GardeParcoursAccords(bool oui);
int32_t AfficheQueuesTablature(PorteeHandle staff, int32_t x, int32_t xMesure, Signe* signs, int32_t first,
                               int32_t end, int32_t measure, uint8_t lineaire);
// A drawn note's grace notes, ties and slurs, and marks.
void TraceExtraGraphiquesNote(PorteeHandle staff, int32_t temps, int32_t x, int32_t xMesure, uint8_t aAlteration,
                              int32_t y, int32_t index, Signe* signe, uint8_t surTablature, int16_t indexEffet,
                              uint8_t traceMarques);

// The standard staff's notes slot.
int32_t TraceNotesStd(PorteeHandle staff, short x, short xMesure, Signe* signes, int32_t temps, int32_t index,
                      int32_t nbSignes, short mesure, short indexEffet, short lineaire);

// The signs of one staff of one system: each run from a sign sounding in [debut, fin) is drawn by
// the staff's notes slot. x0: the x from which the system's positions count; xOrigine: the
// layout x of the system's start.
void TraceSignesPortee(PorteeHandle staff, int32_t x0, int32_t xOrigine, int32_t debut, int32_t fin);
// The last time of the system whose signs are being drawn (the largest time when no system is):
// a note lasting past it is drawn up to the first of its pieces beyond it, the one the tie leaving
// the system runs to, and no further. A fuzzed or damaged file can hold a note thousands of
// measures long, and every system it passes would otherwise draw and step through all of them.
int32_t FinSystemeSignes();
// While a page is drawn, the links coming into a system from earlier signs are found from the
// links each staff keeps (`PremiereSourceLiaisonEntrante`) instead of by a search from the staff's
// first sign.
void OuvrePageSignes();
void FermePageSignes();
// A number for the page being drawn, new at each page (0 when none is open): what is found once
// for a page's systems is kept for that page only.
uint64_t PageSignesOuverte();
