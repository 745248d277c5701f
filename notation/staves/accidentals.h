// Note spelling and displayed accidentals: how a pitch is spelled (its diatonic step and written
// accidental) against its requested accidental and the key, whether its accidental is shown given
// the accidentals met earlier in the measure (grace notes and merged staves included), and the
// pitch of a step with an accidental.
//
// Main thread only: the measure's accidental state is one table shared by every caller.
#pragma once

#include "score/key_clef_table.h"
#include "score/records.h"

#include <cstdint>

// Accidental codes.
enum : uint8_t {
    kAltBecarre = 0,
    kAltDiese = 1,
    kAltAucune = 2,  // requested: spell by the key; displayed: draw none
    kAltBemol = 3,
    kAltDoubleDiese = 4,
    kAltDoubleBemol = 5,
};
// Bits of the written accidental byte.
constexpr uint8_t kAltToujoursAffichee = 0x08;  // shown even where it is implied
constexpr uint8_t kAltHorsEtat = 0x20;          // leaves the measure's accidental state alone
// Bit of the displayed byte: a natural before the accidental.
constexpr uint8_t kAltBecarreAvant = 0x40;

// Diatonic steps 0 .. 77 (octave x 7 + degree, middle C 35).
constexpr int kNbPasDiatoniques = 78;

// The measure's accidental state: one accidental code per diatonic step.
extern uint8_t AlterationCourante[kNbPasDiatoniques];
// While 0 the state is neither reset nor updated. Sets the flag; the previous value.
uint8_t SetPriseEnCompteAlterations(uint8_t on);

// While a walk is open (the note drawing of a staff, sign after sign), the states built for the
// signs of a measure are kept, and a sign's state is carried on from the nearest kept one before
// it instead of being built again from the measure's start. Nothing may change the signs, keys or
// grace notes while one is open. Walks nest; the kept states go when the last one closes.
void OuvreParcoursAlterations();
void FermeParcoursAlterations();
// The reference note of the clef in force at a time (as CvtTempsEnNoteDeBase gives it); while a
// walk is open the measure's clef, key and staff grouping are looked up once per measure. The
// clefs and measures must stay as they are while one is open.
short NoteDeBaseParcours(PorteeHandle staff, int32_t temps);

// The alteration of an accidental code in semitones.
int AlterationEnDemiTons(uint8_t code);

// Spells one pitch against a state and a key: the step (held to 0 .. 77), the written accidental
// (its low three bits on return) and the displayed one; 1.
short CalcLigneEtAlterationTheoriques(PorteeHandle staff, const uint8_t* etat, const Tonalite* tonalite,
                                      int32_t hauteur, uint8_t* ecrite, uint8_t* affichee, short* pas);
// The step and displayed accidental of sign index at its place in its measure (the state is that
// of the notes before its chord and the grace notes before its chord's notes); the displayed byte.
short CalcPosAlterationFnNote(PorteeHandle staff, Signe* signe, short* pas, uint8_t* affichee, int32_t index,
                              int32_t temps);
// The pitch of a step with an accidental (kAltAucune: as the key, for a negative time, or the
// measure's state at the sign found at the time give it), into the sign's pitch and accidental.
void CalcNoteFnPosAlteration(PorteeHandle staff, short pas, int32_t temps, short alteration, Tonalite* tonalite,
                             Signe* resultat);
// Builds the state in force at sign index (time: its start); the key in force there; with a
// non-zero mode the sign itself is added with it. The first sign of the sign's chord.
int32_t CalculeAlterationsJusquaNous(PorteeHandle staff, int32_t index, int32_t temps, Tonalite* tonalite, short mode);
// Adds sign index to the state: mode 1 and above its grace notes before it, 2 and above the note
// itself, 3 also its grace notes after it.
void PrendEnCompteSignePourAlteration(PorteeHandle staff, const Tonalite* tonalite, int32_t index, short mode);
// A grace note of a note at a time: spelled against the state prepared for its note, which it
// then updates.
void CalcPosAlterationGraceNote(PorteeHandle staff, int32_t hauteurNote, int8_t decalage, uint8_t alteration,
                                int32_t temps, short* pas, uint8_t* affichee);
void InitAlterationGraceNote(PorteeHandle staff, int32_t index, short mode);
// The degree (0 .. 6) and accidental of a pitch class in a key, for chord names.
void CalculeNoteFnTonalite(int32_t hauteur, const Tonalite* tonalite, short* degre, uint8_t* alteration);
