// Diatonic button-accordion tablatures: the kind's creation and slots, the pitch of a position
// and a position of a pitch, the left-hand note texts read into pitches and the left-hand button
// chosen for a set of notes. A note's position is its button number in the fret byte and its row
// (plus kSecondSensAccordeon in the second bellows direction) in the string byte, -1 in both
// when no button plays it. Main thread.
#pragma once

#include "score/native/native_tablature.h"
#include "score/records.h"

#include <cstdint>

constexpr int kBoutonsAccordeon = 16;
constexpr int kColonnesBassesAccordeon = 8;
constexpr int kNotesTexteAccordeon = 6;        // pitches a left-hand note text gives at most
constexpr uint8_t kSecondSensAccordeon = 0x10; // string byte: the second bellows direction
constexpr int kTailleNomBasseAccordeon = 12;   // a left-hand cell's name, its end included

// The layout's row counts, held to 0..3 whatever a record holds.
int NbRangeesAccordeon(const AccordeonTablature& a);
int NbRangeesBassesAccordeon(const AccordeonTablature& a);

// Installs the accordion slots; the kind's defaults of a new record (digit size 10, plain face,
// display mode 0, bellows span 1, lines shown) and the staff's chord line set for the left hand.
void InitVecteursTablatureAccordeon(Tablature* tab);
void NewTablatureAccordeon(PorteeHandle staff);

// The pitch of a position, -1 outside the layout or on a side without a note.
short CalculeHauteurNoteAccordeon(const AccordeonTablature& a, int corde, int frette);
// The first position, in the layout's cyclic order after button 0, row 0, first direction, that
// gives the pitch; -1 and -1 when none does.
void CalculeCordeCaseNoteAccordeon(const AccordeonTablature& a, short hauteur, int8_t* corde, int8_t* frette);
// A position of the right hand: button index (-1 none), row and direction (1 first, 2 second).
struct PositionAccordeon {
    int bouton = -1, rangee = 0, sens = 0;
};
// The best position of a pitch: 1000, plus `bonus` when the direction is in the set `prefere` (or
// `prefere` is 0), plus `bonus2` likewise for `prefere2`, less the row; the first met wins a tie
// (lower button, then row, then the first direction).
PositionAccordeon MeilleurePositionAccordeon(const AccordeonTablature& a, int hauteur, int prefere, int bonus,
                                             int prefere2, int bonus2);
// 1 when the two string bytes stand in the same bellows direction.
short IsPosCompatiblesAccordeon(PorteeHandle, short, short cordeA, short, short cordeB);

// A left-hand note text ("C E G", "do mi sol") as at most six pitches ended by -1 (notes holds
// seven entries); the count. The letter-names preference is neither read nor changed: both
// namings are read alike.
short CvtTexteEnListeNotesAccordeon(const char* texte, int16_t* notes);
// The notes of the left-hand side named `nom` (first direction, then second, cell by cell); 0
// when no cell has that name.
short CvtAccordAccordeonEnListeNotes(PorteeHandle staff, const char* nom, int16_t* notes);
// The name of the left-hand side that accompanies the pitches (ended by a negative value) most
// fully at a written time: basses on the measure's strong beats, chords on the others; "" when
// none. nom: kTailleNomBasseAccordeon bytes.
void CalculeAccordAccordeonSelonNotes(PartitionHandle score, PorteeHandle staff, int32_t temps,
                                      const int16_t* notes, char* nom);
