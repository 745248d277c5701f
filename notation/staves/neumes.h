// Plainchant neumes: the notes joined by one slur (at most four) drawn in square notation as one
// neume, chosen from its melodic contour and its short notes; lengthened notes carry a dot, notes
// with the episema mark a line, and rests become division bars.
//
// Main thread only.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/records.h"

#include <cstdint>

constexpr int kMaxNotesNeume = 4;
constexpr int kNbTypesNeume = 23;
constexpr uint8_t kMarkEpiseme = 59;

// Forms of a neume's note.
constexpr uint8_t kFormeCarre = 0x01;        // filled square
constexpr uint8_t kFormeLosange = 0x02;      // filled diamond
constexpr uint8_t kFormeOblique = 0x04;      // oblique stroke to the next note
constexpr uint8_t kFormeQueueGauche = 0x08;  // stem down from the left edge
constexpr uint8_t kFormeLienDroit = 0x40;    // connecting stem on the right edge

struct NoteNeume {
    int32_t x, y;          // ribbon centre (y from the staff's ribbon top)
    int16_t hauteur;
    uint8_t breve;         // shorter than an eighth note
    BigRect aire;          // ribbon rectangle (y from the staff's ribbon top)
    uint8_t flags;         // from the note-to-ribbon slot: its low bits the accidental shown
    uint8_t allongee;      // carries a dot
    uint8_t choixTige;     // 1 marks a single note as a virga
    int16_t couleur;       // 0 the staff's notes colour
    int16_t taille;        // percent; 0 hides the note
    uint8_t episeme;
};

struct Neume {
    int16_t idLiaison;     // the slur that starts at the first note; 0 none
    int32_t type;          // 0 .. 22, -1 none
    int32_t premier;       // index of the first note, -1 until found
    int16_t dernier;
    int16_t nbNotes;
    NoteNeume notes[kMaxNotesNeume];
};

// The type of a neume of n notes from its pitches, short flags and (for one note) stem choice.
int32_t TypeNeume(int n, const int16_t* hauteurs, const uint8_t* breves, uint8_t choixTige);
// The horizontal step (in note widths) and the form of note k of a type.
float PasNoteNeume(int32_t type, int k);
uint8_t FormeNoteNeume(int32_t type, int k);

// The neume that starts at index, at ribbon x; the index after the last sign looked at.
int32_t ExtraitNeumeRuban(PorteeHandle staff, Signe* signes, int32_t index, int32_t nbSignes, int32_t x,
                          Neume* neume);
void CalculePosNotesNeumeRuban(PorteeHandle staff, Signe* signes, int32_t index, int32_t nbSignes, int32_t x,
                               Neume* neume);

// A neume's ribbon rectangle on the screen (measure x: the screen x of the measure's bar line);
// the screen square is s = size x screen interline x 0.7 / 100 (halved for a short note). 1, or 0.
typedef short (*ConvertisseurNeume)(PorteeHandle staff, short xMesure, short mesure, const BigRect* ruban,
                                    Rect* sortie, short taille, short breve);
short CvtAireRubanEnAireEcranNeume(PorteeHandle staff, short xMesure, short mesure, const BigRect* ruban,
                                   Rect* sortie, short taille, short breve);

void AfficheNeume(PorteeHandle staff, const Neume* neume, short xMesure, short mesure, ConvertisseurNeume cvt);
// The episema over a run of notes: ribbon left, right and top of the run.
void DrawEpiseme(PorteeHandle staff, short xMesure, short mesure, int32_t gauche, int32_t droite, int32_t haut,
                 ConvertisseurNeume cvt);
// A division bar of 1 (quarter), 2 (half), 3 (whole) or 4 and more (double) rests at x.
void AffichePause(PorteeHandle staff, short x, short barres, short couleur);

// The plainchant notes slot: a neume from a note of the measure, a division bar from rests.
int32_t TraceNotesGregorien(PorteeHandle staff, short x, short xMesure, Signe* signes, int32_t temps, int32_t index,
                            int32_t nbSignes, short mesure, short indexParamEffet, short inutilise);
