// The staff array of a score and everything that refers to staves by position: insertion, moves
// and removal with renumbering, unique staff identifiers, merged runs, the removal of empty and
// generated staves, the layout pass over all staves, and a few per-staff queries.
#pragma once

#include "score/document.h"
#include "score/records.h"

// Inserts the staff handle at index (-1: at the end); 1, or 0 when memory fails.
short InserePorteeDansTabPortee(PartitionHandle score, PorteeHandle staff, short index);
// Moves the staff to a new index; the index it took.
short SolfegeDeplacePortee(PartitionHandle score, PorteeHandle staff, short vers);
// Removes and frees the staff at index (with entierFusion 1, its whole merged run); 1.
short DisposePorteeIndex(PartitionHandle score, short index, short entierFusion);
// Removes every staff.
void DisposeToutesPortees(PartitionHandle score);
// Renumbers the staves; the accompaniments and links follow.
void CreeIndexPortees(PartitionHandle score);
// Makes the unique identifiers of the current score's staves unique and non-zero.
void RetablitCoherenceIDPortees(DialogPartition* document);
// The staff's index field.
short RechercheIndexPortee(PartitionHandle score, PorteeHandle staff);
// The index of the staff a generated staff comes from (following chains), else its own index.
short GetIndexPortee(PartitionHandle score, PorteeHandle staff);
// The next staff of its score, or null.
PorteeHandle PorteeSuivante(PorteeHandle staff);
// Copy at most 255 bytes of the text into the name / abbreviated name, always terminated.
void SetNomPortee(PorteeHandle staff, const char* texte);
void SetNomAbregePortee(PorteeHandle staff, const char* texte);
// Copies the name into a buffer of 256 bytes, terminated.
void GetNomPortee(PorteeHandle staff, char* buffer);

// --- Merged runs ---
short CvtIndexPorteeEnIndexPorteeDebutFusion(PartitionHandle score, short index);
short CvtIndexPorteeEnIndexPorteeFinFusion(PartitionHandle score, short index);
PorteeHandle CvtPorteeEnPorteeDebutFusion(PorteeHandle staff);
PorteeHandle CvtPorteeEnPorteeMaitreDebutFusion(PartitionHandle score, PorteeHandle staff);
short GetNbPorteesFusion(PorteeHandle staff);
// The staff takes the master's page layout (and tablature display sizes).
void AppliquePorteeFusionne(PorteeHandle maitre, PorteeHandle staff);

// Layout pass over all staves after a change of display.
void InitPortees(PartitionHandle score);
// Whether the staff at index is shown.
Boolean IsPorteeVisible(PartitionHandle score, short index);
// Written (joue 0) or played (joue 1) duration of the staff's content. Only the written duration
// is kept in the staff's cache.
int32_t CalculeDureePortee(PorteeHandle staff, short joue);
// Sounding pitch of a written pitch on the staff.
short GetVraieHauteurFnTranspositeur(PartitionHandle score, PorteeHandle staff, short hauteur);

// A new empty staff with a clef and keys (those of the first staff carrying notes); null on failure.
PorteeHandle CreePorteeVide(PartitionHandle score, int32_t typePortee, short typeClef, short majPremiere);
// The same, hidden, without an update of the per-measure table.
PorteeHandle CreePorteeVideNonEditable(PartitionHandle score, int32_t typePortee, short typeClef);
// Removes the empty staves (with garderPremieres 1 the first staff of each merged run stays).
void SupprimePorteesVides(PartitionHandle score, short garderPremieres);
// Removes every generated staff of a kind, last first, then notifies.
void SupprimePorteesVolatilesType(PartitionHandle score, int32_t sorte);
void SupprimeToutesPorteesVolatiles(PartitionHandle score);
// Gives a sung staff its singer parameters; see the result of each case in the .cpp.
short InitChantConfigPortee(PorteeHandle staff);
