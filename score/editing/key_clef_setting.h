// Setting keys and clefs on staves the way the editor, the importers and the transposition
// commands need it: from a measure on, with the notes of the affected measures left alone,
// transposed with the key, moved by an octave or re-read from their places.
#pragma once

#include "score/key_clef_table.h"

// How the notes of the measures a change affects follow it.
enum : short {
    kTranspositionAucune = 0,   // unchanged
    kTranspositionHaut = 1,     // transposed upward with the key (an octave up without a new key)
    kTranspositionBas = 2,      // transposed downward with the key (an octave down without a new key)
    kTranspositionRelecture = 3 // each note keeps its place on the staff and is read again
};

// Sets the key and/or the clef of a staff from a measure on (a null key or clef leaves that one
// unchanged), with the shown and reminder flags and the effect index of the entry at the measure.
void FixeTonaliteEtClefMesure(PartitionHandle score, PorteeHandle staff, short mesure, const Tonalite* tonalite,
                              const Clef* clef, short mode, int32_t visible, int32_t rappel, short indexEffet);
// The end (exclusive) of the measures a change at the measure affects: the larger of the key's
// and the clef's walks as they are given; the measure itself when neither is.
short RechercheMesureEndChangeClefTonalite(PartitionHandle score, PorteeHandle staff, short mesure, const Clef* clef,
                                           const Tonalite* tonalite);
// Adjusts the notes of that range for a change to the key and/or clef given.
void TransposeMesures(PartitionHandle score, PorteeHandle staff, short mesure, const Clef* clef,
                      const Tonalite* tonalite, short mode);
// Sets the key of one staff, or with a null staff of every staff whose type changes keys (notes
// of tablature staves unchanged); 1, or 0 when no staff took it.
short FixeTonaliteMesure(PartitionHandle score, PorteeHandle staff, short mesure, const Tonalite* tonalite, short mode);
// Sets the clef of a staff whose type changes clefs; 0 for other staves.
short FixeClefMesure(PartitionHandle score, PorteeHandle staff, short mesure, const Clef* clef, short mode);
// Sets the bits of mask in the shown flags at the measure to those of value, for one staff or,
// with a null staff, every staff that carries notes.
void FixeVisibleMesure(PartitionHandle score, PorteeHandle staff, short mesure, int32_t valeur, int32_t masque);
// Sets the key at measure 0 of every staff that carries notes.
void SetTonalitePartition(PartitionHandle score, const Tonalite* tonalite, int32_t visible);
