// Transposition: the key n semitones away, moving keys by an interval, the most probable sounding
// key of a measure, moving every key regime of a staff, the chord grid by the same interval, the
// quick transposition of a whole score, and the transposition of the selected notes.
#pragma once

#include "score/document.h"
#include "score/key_clef_table.h"
#include "score/records.h"

// The key n semitones away, nearest on the line of fifths (towards the flats on equal distance).
void CvtTonaliteDemiTonEnNouvelleTonalite(const Tonalite* tonalite, short demiTons, Tonalite* resultat);
// Key c moved by the interval that leads from key a to key b.
void CalculeTonaliteParDelta(const Tonalite* a, const Tonalite* b, const Tonalite* c, Tonalite* resultat);
// The most probable sounding key at a measure, voted by the visible staves that change keys; the
// winner's total (0 without a vote, the result then C major).
short CvtMesureEnTonaliteProbable(PartitionHandle score, short mesure, Tonalite* resultat);
// Moves every key regime of the staff between two measures by the interval from a to b, the notes
// following as the mode says.
void FixeTonaliteMesuresParDelta(PartitionHandle score, PorteeHandle staff, const Tonalite* a, const Tonalite* b,
                                 short depuis, short jusque, short mode, int32_t visiblePremier,
                                 int32_t rappelPremier, short donneePremiere);
// Transposes the chord grid and the user chord lines of the measures by the same interval, measure
// by measure (modes 1 and 2 only).
void TransposeGrilleAccordParDelta(PartitionHandle score, const Tonalite* a, const Tonalite* b, short depuis,
                                   short jusque, short mode, short flag);
// Transposes the document's current score by n semitones (any n: whole octaves and the rest).
void DoTransposeRapide(DialogPartition* document, short demiTons);

// Parameters of one sign's transposition.
struct ParamDecalageTon {
    int16_t demiTons;
    int16_t mode;                 // 1: standard-notation drum staves too
    PorteeHandle premierePortee;  // staff of the first transposed note; null until one is
    int32_t premierIndex;
};
// Transposes the selected signs by n semitones; 1.
short SolfegeDecaleTon(PartitionHandle score, short demiTons, short mode);
// Transposes one sign (an action of AppliqueAuxSymbolesSelectionnes: the parameters in `argument`,
// `change` set when the sign changed); 0.
short VectAppliqueDecalageTon(PorteeHandle staff, int32_t index, void* argument, uint8_t* change, void* inutilise);
