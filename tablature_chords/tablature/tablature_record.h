// Which tablature serves a staff (its own, or the one of its fusion group that serves the staves
// after it), the staff that owns a tablature, the computed flag the sign edits clear and the staff
// drawing tests, and the disposal of a staff's record. Main thread.
#pragma once

#include "score/records.h"
#include "score/native/native_tablature.h"

// The record of a staff's tablature handle, or null.
Tablature* GetRecordTablature(Handle tablature);
// The tablature that serves a staff, or null: the first of its fusion run, from the run's head,
// that serves the group, or the staff's own; a staff outside its score's list gets its own.
Handle GetTablature(PorteeHandle staff);
Tablature* GetTablatureRecord(PorteeHandle staff);
// The staff of the score whose own record is the tablature, or null.
PorteeHandle GetPorteeFromTablature(PartitionHandle score, Handle tablature);
int IsTablatureVisible(PorteeHandle staff);
// Marks the positions of the serving tablature's notes as to recompute.
void FixeTablatureNonCalculee(PorteeHandle staff);
// Whether the staff drawing must compute the serving tablature first (never for a tablature staff).
int IsNecessaireCalculTablature(PorteeHandle staff);
// Whether the staff's serving tablature also shows its notes in standard notation.
bool IsTablatureMontrantNotes(PorteeHandle staff);
// Frees the staff's own record and clears its reference.
void DisposeTablature(PorteeHandle staff);

// The score model's tablature calls. A note's fret moved by the semitones (held to 0..127) when a
// tablature serves the staff; the same, then the pitch its string and new fret play (1 when the
// note changed); the serving tablature's screen top offset, usable and drawn heights and display
// bits (0 without one); the master's display or ribbon sizes copied into a merged staff's own
// record; the ribbon area and screen rectangle of the serving tablature's band (0 without one);
// the own record's ribbon top offset from its 72-dpi one and its ribbon sizes; its screen top
// offset set by the page layout.
void DecaleFretNoteTablature(PorteeHandle staff, Signe* signe, short demiTons);
short TransposeNoteTablature(PorteeHandle staff, Signe* signe, short demiTons);
short GeometrieTablatureEcran(PorteeHandle staff, short* haut, short* utile, short* hauteur, short* flags);
void AppliqueTablatureFusionnee(PorteeHandle maitre, PorteeHandle staff);
void AppliqueTablatureFusionneeRuban(PorteeHandle maitre, PorteeHandle staff);
short AireTablaturePortee(PorteeHandle staff, BigRect* ruban, Rect* ecran);
void InitTailleRubanTablature(PartitionHandle score, PorteeHandle staff);
void FixeDecalageEcranTablature(PorteeHandle staff, short decalage);

// Fills the score model's upward calls this file answers.
void RegisterTablatureHooks();
