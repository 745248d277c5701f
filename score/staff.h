// Signs and staves: the defaults of a sign, the creation, typing and freeing of a staff, and the
// staff-type predicates.
#pragma once

#include "score/records.h"

// Fills a sign record with its defaults and the given pitch and duration.
void RazNote(Signe* signe, int8_t hauteur, int32_t duree);

// A new cleared staff with the marker, for readers that fill the record before InitPortee; null
// when memory fails.
PorteeHandle AllouePortee();
// A new staff appended to the score, named, initialised and typed; null on failure.
PorteeHandle NewPortee(PartitionHandle score, int32_t typePortee);
// Gives the staff every default of a staff of that type and clef type; 1.
short InitPortee(PartitionHandle score, PorteeHandle staff, int32_t typePortee, short typeClef);
// Installs the staff type (its installer fills the slots), then runs the init slot; 1.
short FixeTypePortee(PorteeHandle staff, int32_t typePortee);
// Frees everything the staff owns and its handle; 1. The staff must be out of its score's array.
short DisposePortee(PorteeHandle staff);
// The staff's sign count, held to what its sign block holds; 0 for a null staff or no block.
int32_t NbSignesTenus(PorteeHandle staff);
// Frees the staff's effect records and empties its signs.
void DisposeNotes(PorteeHandle staff);
// The document of the staff's score; null (with an alert) when the score has none.
DialogPartition* GetDialogPortee(PorteeHandle staff);
void FixeAccordsNonCalcules(PorteeHandle staff);
// Marks the staff's tablature and chords, and the score's chord grid, to recompute.
void FixeTablatureEtAccordsNonCalcules(PorteeHandle staff);

Boolean IsTypePorteeTablature(PorteeHandle staff);
Boolean IsTypePorteeNotationStandard(PorteeHandle staff);
Boolean IsTypePorteeContientNote(PorteeHandle staff);
Boolean IsTypePorteeChangeClef(PorteeHandle staff);
Boolean IsTypePorteeChangeTonalite(PorteeHandle staff);

