// Where grace notes and the notes of a tablature drawn with its staff stand: two replacements for
// a staff type's note-to-screen slot, and the reading of a note's grace notes into the lists of
// those before and after it.
//
// Main thread only.
#pragma once

#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

// The start time of the note whose grace notes are drawn, and the last y given for one of them.
extern int32_t positionNoteGraced;
extern int32_t LastYGrace;

// One grace note of a list.
struct TabGraceNote {
    int16_t indexSlot;   // its slot in the effect record
    int16_t intervalle;  // semitones from the main note (the drawing turns it into a pitch)
    int16_t decalage;    // value shift: the main grace value halved that many times
    uint8_t options;     // the grace sign's option byte (accidental code and display flags)
    uint8_t accord;      // sounds with the next grace note, on one stem
    int16_t x;           // left to the caller
};

// The grace-note settings of an effect record.
// The value is the first of the record's four grace bytes, in 64ths of a quarter (32, an eighth,
// by default), then align stems, slur and slash; the 16-bit value before them is the playback
// speed of the grace notes, in 256ths of a quarter, which the importers set from the time the
// grace notes steal. Hidden, stems down and the series' offset are kept apart from those bytes.
inline uint8_t GraceValeur(const ParamEffet& e) { return e.octets[0]; }
inline bool GraceAligneTiges(const ParamEffet& e) { return e.octets[1] != 0; }
inline bool GraceLiaison(const ParamEffet& e) { return e.octets[2] != 0; }
inline bool GraceBarree(const ParamEffet& e) { return e.octets[3] != 0; }
inline bool GraceCachees(const ParamEffet& e) { return e.graceCachees != 0; }
inline bool GraceTigesEnBas(const ParamEffet& e) { return (e.graceTigesEnBas & 1) != 0; }
inline int16_t GraceDecalageX(const ParamEffet& e) { return e.graceDecalageX; }

// Effect record k of the staff for reading, or null when k is not a record in use.
const ParamEffet* ParamEffetLu(PorteeHandle staff, int16_t effet);

short Note2EcrGraceNotes(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* drapeaux);
short Note2EcrTablatureAssociee(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* drapeaux);

// The tablature that belongs to a standard staff, as the tablature code gives it: its base line
// from the staff's top, its string spacing (screen pixels) and the string of a sign (0 the first).
// False when the staff has none. Empty until the tablature code registers it.
extern bool (*gGeometrieTablatureAssociee)(PorteeHandle staff, const Signe* signe, float* ligneBase,
                                           float* ecartCordes, int16_t* corde);

// The grace notes of effect record `effet` of the staff, in slot order, into the lists before and
// after the note (tables of kNbGraceNotes entries). 1 when at least one was read; 0 (counts left
// as they were) when the record hides them or does not exist.
short CalculeTabGraceNotes(PorteeHandle staff, int16_t effet, int16_t* nbAvant, int16_t* nbApres,
                           TabGraceNote* avant, TabGraceNote* apres);
