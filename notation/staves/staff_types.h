// The standard staff types: standard notation (type 0) and standard-notation drums (type 8)
// install the staff-type slots the rest of the system draws and places signs through; the
// visibility of the sixteen staff lines; the sign's type code.
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

// Sign type codes at and above 128 are not notes.
constexpr uint8_t kCodeTypePremierNonNote = 128;
constexpr uint8_t kCodeTypeRepetitionMesure = 253;      // repeat the previous measure
constexpr uint8_t kCodeTypeRepetitionDeuxMesures = 252; // repeat the last two measures

// The sign's type code as one byte: 0..127 a note (its pitch), 128 and above a rest or another sign.
// Every reader of the code goes through here, whether it compares it signed or unsigned.
inline uint8_t CodeTypeSigne(const Signe& s) { return uint8_t(s.hauteur); }
inline bool EstNote(const Signe& s) { return CodeTypeSigne(s) < kCodeTypePremierNonNote; }

// Installs a type's slots, code, pitched flag and interline count.
void InitPorteeSolfege(PorteeHandle staff);
void InitPorteeBatterieStd(PorteeHandle staff);

// Lines -5 .. 10 (0 the bottom line of the five-line staff); 0 outside that range.
short IsAfficheLignePortee(PorteeHandle staff, short ligne);
void SetAfficheLignePortee(PorteeHandle staff, short ligne, short affiche);

// The screen y of the bottom staff line and the diatonic step the clef in force puts there.
float BaseEcranPortee(PorteeHandle staff);

// The standard slots, for the types that share them.
void VectInitPorteeStd(PorteeHandle staff);
void TraceFondPorteeSolfege(PorteeHandle staff, const Rect* aire, short x, const Rect* clip, int32_t temps,
                            short debutSysteme);
short VectTraceArmatureStd(PorteeHandle staff, const Rect* aire, const Rect* clip, int32_t temps, short traceDivision);
short VectTraceArmatureBatterieStd(PorteeHandle staff, const Rect* aire, const Rect* clip, int32_t temps,
                                   short traceDivision);
short VectNoteToEcrCleSol(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags);
short VectNoteToRubanCleSol(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags);
// Slot 12: a sign's ribbon rectangle (its head, a rest with its flags, a repeat sign); 0 for an
// index outside the staff, else 1.
short VectCvtIndexNoteEnAireRuban(PorteeHandle staff, int32_t index, BigRect* aire);
short TraceBarreMesureSolfege(PorteeHandle staff, short mesure, short x, short haut, short traceLigne, uint8_t octet);

// Registers the installers and the line setter with the score model.
void RegisterStaffTypeScoreHooks();
