// What a note's effect record adds to what the sequencer plays: grace notes before and after it,
// trills, repetitions, runs and the alternation of a two-note tremolo, written as timed entries
// of the staff's delayed-note table within the note's played length. Entries that do not fit the
// table are dropped and the rest of the work goes on.
#pragma once

#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

// The grace notes to play around a note of that key and played length, in playing order: signs
// with only the key, the velocity byte (255 the note's own), the chord bit (sounds with the next
// one) and the duration set. Each list needs room for ten entries, the one before the note four
// more for ornament notes.
void ConstruitTableauAppoggiaturesAJouer(const ParamEffet* effet, int32_t longueurJouee, int32_t noire, int16_t touche,
                                         short* nbAvant, Signe* avant, short* nbApres, Signe* apres);

// The ornament settings of a note, as the effect record gives them.
struct ParamOrnements {
    uint8_t trille;
    int16_t trilleSurAuxiliaire;
    int16_t periodeTrille;     // 1/256 quarter note
    int16_t longueurTrille;    // percent of the note; 0 the whole note
    int16_t intervalleTrille;  // semitones
    uint8_t repetition;
    int16_t periodeRepetition; // 1/256 quarter note
    uint32_t sorteTrait;       // runs: 1 chromatic, 3 on keys of the note's colour
    uint8_t traitEnsemble;     // the run's notes sound together
    int16_t decalageTrait;     // 1/256 quarter note after the start
    int16_t etendueTrait;      // +-(semitones + 1), the sign the direction
};
void CvtParamEffetEnOrnements(const ParamEffet* effet, ParamOrnements* ornements);

// Writes the ornament entries of sign `index`, moving its start and end: 1 when the ornaments
// played the whole note (a repetition), else 0 (the caller then plays [start, end] itself).
short AddOrnementsNote(PorteeHandle staff, ZoneOrgane* zone, int32_t index, Signe* signe, uint32_t* debut,
                       uint32_t* fin);
// The same with the grace notes and ornaments given.
short AjouteOrnements(ZoneOrgane* zone, int32_t index, const Signe* signe, const ParamOrnements& o, short nbAvant,
                      const Signe* avant, short nbApres, const Signe* apres, uint32_t* debut, uint32_t* fin);
// Writes the alternation of a two-note tremolo that starts at the sign's chord; 1 when the sign
// is played by it (nothing more to write for it).
short AddTremoloNote(PorteeHandle staff, ZoneOrgane* zone, int32_t index, Signe* signe, uint32_t debut, uint32_t fin);
