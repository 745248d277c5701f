// A staff's table of key and clef changes (`TabTonalite`), the key (`Tonalite`) and the clef
// (`Clef`) records, and the standard keys and clefs.
#pragma once

#include "score/records.h"

#include <cstdint>

// A key: one accidental code per degree C to B (0 none, 1 sharp, 2 natural, 3 flat, 4 double
// sharp, 5 double flat), tonic degree and alteration, mode (1 major, 0 minor) and the natural
// policy of a key change (0 none, 1 for dropped accidentals, 2 for dropped or changed ones).
struct Tonalite {
    uint8_t alterations[7];
    uint8_t degreTonique;
    uint8_t alterationTonique;
    uint8_t mode;
    uint8_t politiqueBecarres;
};

// A clef: type (2 F, 3 C, any other value G), line and octave shifts, the note on the bottom staff
// line they give, a byte read from files and the staff-background-hidden flag.
struct Clef {
    uint8_t type;
    int8_t decalageLigne;
    int8_t decalageOctave;
    uint8_t noteReference;
    uint8_t octetFichier;
    uint8_t fondCache;
};

// One entry of a staff's table of key and clef changes (`TabTonalite`): the state from its measure
// on. Entries are sorted by measure, at most one per measure.
struct TabTonalite {
    int16_t mesure;
    Tonalite tonalite;
    Clef clef;
    int32_t visible;            // what is drawn here: 1 a clef change, 2 a key change, 4 the time signature
    int16_t couleur;            // palette index of the drawn change; 0 the default
    int32_t rappel;             // the same bits, for the courtesy signs at the end of the line before
    int16_t lignesKaraoke[256]; // display line of each pass of the measure's lyrics
    int16_t indexParamEffet;    // effect record attached to the change; -1 none
};

// The clef of a clef type with its usual line and no octave shift.
void CvtTypeClefEnClefStandard(short type, Clef* clef);
// The key of a standard key index (0 none, 1..7 sharps, 8..14 flats) and a mode (1 major).
void CvtTonaliteStdEnTonalite(short index, short mode, Tonalite* tonalite);
// Frees the staff's key and clef table.
void DisposeTabTonalite(PorteeHandle staff);
// The last measure of the score's key and clef tables that holds an entry; 0 when none.
short GetMesureMaxTonalitePartition(PartitionHandle score);
// The key in force at a measure (C major without an entry in force).
void CvtMesureEnTonalite(PorteeHandle staff, short mesure, Tonalite* tonalite);
// The shown flags of the entry at a measure; without one, 4 when the measure shows its time
// signature, else 0.
int32_t CvtMesureEnVisible(PorteeHandle staff, short mesure);
// The reminder flags of the entry at a measure, else 0.
int32_t CvtMesureEnRappel(PorteeHandle staff, short mesure);
