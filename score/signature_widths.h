// The screen widths of the clef, key and time-signature blocks of staves: at a change inside a
// line, at the start of a line (where the clef and key in force are repeated) and for the
// courtesy signs before a change; and which clef and key a line starts with. Widths are pixels at
// the destination resolution; the spacings are those of the score's engraving style.
#pragma once

#include "score/key_clef_table.h"
#include "score/records.h"

#include <cstdint>

// Flags of a block (the shown and reminder bits of the key and clef table).
constexpr int32_t kArmatureCle = 1;
constexpr int32_t kArmatureTonalite = 2;
constexpr int32_t kArmatureDivision = 4;

// Width of a block of the staff: the clef, the key (with the naturals cancelling `precedente`,
// which may be null) and the time signature, as the flags ask. 0 for a drum grid, a tempo staff
// or a generated staff.
short CalculeLargeurEcranArmatureComplete(PorteeHandle staff, const Tonalite* tonalite, const Tonalite* precedente,
                                          int32_t flags, const DivisionTemporelle* division);
// The widest courtesy block at the end of the line before a measure; 0 for a measure below 1.
short CalculeLargeurEcranCleRappel(PartitionHandle score, short mesure);
// The widest block that opens a line at a measure, over the shown and printable staves.
short CalculeLargeurEcranCleDebutLigneImpression(PartitionHandle score, short mesure);
// The widest block drawn at a measure: the line-start block when the per-measure table marks the
// measure as a line start, else the changes at the measure (printable staves only when a view or
// page setup is given).
short CalculeTailleClePixelEcranPorteeMesure(PartitionHandle score, Handle vue, short mesure);
// The clef and key a line starting at the measure shows, each with whether it is drawn; the key
// cancelled by it in `precedente`. Without entries nothing is drawn and the outputs are kept.
void CalculeTonaliteCleAfficheMesure(PorteeHandle staff, short mesure, Tonalite* tonalite, Tonalite* precedente,
                                     short* afficheTonalite, Clef* clef, short* afficheCle);
// The last key shown at or before the measure (the output is kept when the staff has no entries).
void GetPrevTonaliteVisible(PorteeHandle staff, short mesure, Tonalite* tonalite);
// 1 when a shown and printable staff has an entry at the measure with shown flags, else 0.
short IsClefTonaliteChangeMesure(PartitionHandle score, Handle vue, short mesure);
// 1 when a shown and printable staff has an entry at the measure with reminder flags, else 0.
short IsRappelMesure(PartitionHandle score, Handle vue, short mesure);
// The widest clef area of the per-measure table; 0 when it is empty.
short CalculeMaxTailleClePixelEcran(PartitionHandle score);
// Always 0.
short IsKeyDebordePortee(PorteeHandle staff);
