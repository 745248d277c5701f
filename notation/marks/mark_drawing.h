// Mark drawing: the articulations, ornaments, technique signs, fingerings, string numbers,
// tremolos, arpeggios, short texts and pictures a note carries as marks of its effect record, and
// the marks of a key change. Each of the 110 mark codes (0 to 109) draws its own shape at the
// point the mark placement gives; codes 0, 47, 48 and any code above 109 (a byte read from a file)
// draw nothing.
//
// Main thread only (the drawing state of the port and of the music face).
#pragma once

#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

// The grey of hidden marks and of the marks of a greyed staff.
constexpr short kCouleurMarkGrisee = 247;
// The colour of a mark drawn without a staff that has no colour of its own.
constexpr short kCouleurMarkSansPortee = 254;
// The colour of marks on a staff that gives its notes and marks none.
constexpr short kCouleurMarkNoire = 255;
// The trill's waves are drawn one by one; a length read from a file beyond this many is held to it.
constexpr int16_t kMaxVaguesTrille = 256;

// 1 when hidden marks are drawn: in the ribbon, or on the page with the document's guide marks
// shown; never when printing or in print preview.
short IsTraceEffetsInvisibles(PartitionHandle score);

// Draws the marks of a note at (noteX, noteY) on the page, in list order, each where the
// placement puts it (marks it refuses are left out), glyphs at the note's own size. Nothing for
// effectIndex -1 or a record without marks.
void TraceMarksNote(PorteeHandle staff, int32_t noteX, int32_t noteY, int32_t noteIndex, Signe* note,
                    uint8_t onTablature, int16_t effectIndex);

// A chord's fitted arpeggio (or bracket) held while the chord is drawn, to stand left of the
// chord's accidentals once they are placed.
struct ArpegeRetenu {
    bool present = false;
    PorteeHandle staff = nullptr;
    int32_t noteX = 0, noteY = 0, noteIndex = 0;
    ParamEffet effet{};
    Mark mark{};
    short taille = 0;
    int pourcent = 100;
};
// From now on the fitted arpeggio TraceMarksNote meets is held in `attente` instead of drawn
// (nullptr: drawn at once again). Returns the holder in place before, to be put back.
ArpegeRetenu* RetientArpeges(ArpegeRetenu* attente);
// Draws the held arpeggio, if any, its right edge left of both the chord's heads and `gauche` (the
// left edge of its accidentals, INT32_MAX when it has none), and clears it.
void TraceArpegeRetenu(ArpegeRetenu* attente, int32_t gauche);

// Draws one mark at its point (x, y), scaled by staffSize (the staff's font size). The staff may be
// null (a mark in a legend) and so may the effect record; (noteX, noteY) is where the leader line
// of a user text with leader points. The pen size may be left changed; the foreground colour is
// restored. Glyphs use the music charset the caller selected.
void TraceMark(PorteeHandle staff, int32_t noteX, int32_t noteY, int32_t x, int32_t y, const Mark* mark,
               const ParamEffet* effectRecord, short staffSize);

// The marks of the key and clef change at a measure, drawn from xm (just after the bar line) with
// the staff's bottom line as their reference; hidden ones only when hidden marks are shown. Nothing when the staff's table has no entry at that measure or
// the entry has no effect record.
void TraceMarksChangementTonalite(PorteeHandle staff, short mesure, int32_t xm);
