// A staff's table of key and clef changes (`TabTonalite`), the key (`Tonalite`) and the clef
// (`Clef`) records, the standard keys and clefs with their tables, and the per-measure lookups
// and low-level maintenance of the table. Setting keys and clefs the way the editor does is in
// score/editing/key_clef_setting.h.
#pragma once

#include "score/records.h"

#include <cstdint>

// A key: one accidental code per degree C to B (0 none, 1 sharp, 2 natural, 3 flat, 4 double
// sharp, 5 double flat), tonic degree and alteration, mode (1 major, 0 minor) and the natural
// policy of a key change (0 none, 1 for dropped accidentals, 2 for dropped or changed ones).
struct Tonalite {
    uint8_t alterations[7];
    int8_t degreTonique;
    int8_t alterationTonique;
    int32_t mode;
    int32_t politiqueBecarres;
};

// A clef: type (2 F, 3 C, any other value G; 1 the default G clef), line and octave shifts, the
// note on the bottom staff line they give, a byte read from files and the staff-background-hidden
// flag.
struct Clef {
    int32_t type;
    int8_t decalageLigne;
    int8_t decalageOctave;
    uint8_t noteReference;
    uint8_t octetFichier;
    uint8_t fondCache;
};

constexpr int kNbPassagesKaraoke = 256;

// One entry of a staff's table of key and clef changes (`TabTonalite`): the state from its measure
// on. Entries are sorted by measure, at most one per measure.
struct TabTonalite {
    int16_t mesure;
    Tonalite tonalite;
    Clef clef;
    int32_t visible;            // what is drawn here: 1 a clef change, 2 a key change, 4 the time signature
    int16_t couleur;            // palette index of the drawn change; 0 the default
    int32_t rappel;             // the same bits, for the courtesy signs at the end of the line before
    int16_t lignesKaraoke[kNbPassagesKaraoke]; // display line of each pass of the measure's lyrics
    int16_t indexParamEffet;    // effect record attached to the change; -1 none
    int8_t subdivisionsBatterie; // drum-grid cells per beat from here on; 0 the staff's default
};

// Standard keys: index 0 none, 1..7 sharps, 8..14 flats.
extern const uint8_t TabAlterationsStd[15][7];
extern const int8_t TabDegreMajeurStd[15];
extern const int8_t TabAlterationMajeurStd[15];
extern const int8_t TabDegreMineurStd[15];
extern const int8_t TabAlterationMineurStd[15];
// Signed accidental count c (-7..7, flats negative) to standard index: entry c + 7.
extern const int8_t TabNbAlterationsToTonaliteStd[15];
extern const int8_t Note2DemiTonStd[7];
extern const int8_t DemiTon2NoteStd[12];
extern const int8_t TabDegreDemiTonDiese[12];
extern const int8_t TabAlterationDemiTonDiese[12];
extern const int8_t TabDegreDemiTonBemol[12];
extern const int8_t TabAlterationDemiTonBemol[12];
extern const int8_t tabProgressionMajeur[7];
extern const int8_t tabProgressionMineur[7];
extern const int8_t IsDieseSelonDegreMajeur[7];
extern const int8_t IsDieseSelonDegreMineur[7];

// 1 when equal in every field, else 0.
short CmpTonalite(const Tonalite* a, const Tonalite* b);
short CmpClef(const Clef* a, const Clef* b);
// The key of a standard key index (0 none, 1..7 sharps, 8..14 flats) and a mode (1 major, any
// other value minor). An index outside 0..14 gives the key of index 0.
void CvtTonaliteStdEnTonalite(short index, short mode, Tonalite* tonalite);
// The first standard index with the key's accidentals, or -1.
short CvtTonaliteEnTonaliteStd(const Tonalite* tonalite);
// The tonic as a semitone 0..11.
short CvtTonaliteEnFondamentale(const Tonalite* tonalite);
// The tonic semitone without bringing it into 0..11 (degree plus sharp or flat).
short CvtTonaliteEnDemiTonTonique(const Tonalite* tonalite);
// Computes the seven accidentals from the tonic degree, alteration and mode.
void CalculeArmureFnFondamentaleEtMode(Tonalite* tonalite);
// 1 when n is a whole number of octaves (0 included).
short IsDeltaOctave(short n);
// The note on the bottom line of the clef.
short CvtClefEnNoteDeBase(const Clef* clef);
// The clef of a clef type with its usual line and no octave shift.
void CvtTypeClefEnClefStandard(short type, Clef* clef);

// --- Lookups on a staff (the entry in force at m is the last one whose measure is at most m) ---
short CvtNumMesureEnLastIndxTabTonalite(PorteeHandle staff, short mesure);
short CvtNumMesureEnIndxTabTonalite(PorteeHandle staff, short mesure);
// The key in force at a measure (C major for a negative measure, a drum staff or no entry).
void CvtMesureEnTonalite(PorteeHandle staff, short mesure, Tonalite* tonalite);
void CvtTempsEnTonalite(PorteeHandle staff, int32_t temps, Tonalite* tonalite);
// The clef in force (the default G clef without one); the index of the entry in force or -1.
short CvtMesureEnClef(PorteeHandle staff, short mesure, Clef* clef);
short CvtMesureEnNoteDeBase(PorteeHandle staff, short mesure);
short CvtTempsEnNoteDeBase(PorteeHandle staff, int32_t temps);
// The shown flags of the entry at a measure; without one, 4 when the measure shows its time
// signature, else 0.
int32_t CvtMesureEnVisible(PorteeHandle staff, short mesure);
// The reminder flags / colour of the entry at a measure, else 0.
int32_t CvtMesureEnRappel(PorteeHandle staff, short mesure);
short CvtMesureEnCouleurClef(PorteeHandle staff, short mesure);
// 1 when an entry is in force and its clef does not hide the background.
short CvtMesureEnFondVisible(PorteeHandle staff, short mesure);
// The karaoke line table of the entry in force, or null. The pointer lives until the table changes.
int16_t* CvtMesureEnLutLigneKaraoke(PorteeHandle staff, short mesure);
short CvtPassageKaraokeEnLigneAffichage(PorteeHandle staff, short mesure, short passage);
short CvtLigneAffichageKaraokeEnPassage(PorteeHandle staff, short mesure, short ligne);
short IsCelluleKaraokeVisible(PorteeHandle staff, short mesure, short passage);
// The largest measure of the last entry of each staff; 0 when none.
short GetMesureMaxTonalitePartition(PartitionHandle score);

// --- Table maintenance ---
// Writes the entry at a measure (a null key or clef: the one in force there); its index, or -1
// when memory fails.
short InsereEltTabTonalite(PorteeHandle staff, short mesure, const Tonalite* tonalite, const Clef* clef,
                           int32_t visible, int32_t rappel, short indexEffet);
// Removes an entry (never the first).
void SupprimeEltTabTonalite(PorteeHandle staff, short index);
// Removes the entries that change nothing; 1 when it removed one.
short GarbageEltTabTonalite(PorteeHandle staff);
// A copy of the staff's entries (without keepEffects, no entry of the copy keeps its effect
// record); null when the staff has none or memory fails.
Handle DupliqueTabTonalite(PorteeHandle staff, short keepEffects);
// Follows the deletion of the measures first .. first + count - 1.
void DeleteMesureChangeTonalitePortee(PorteeHandle staff, short first, short count);
// Frees the staff's key and clef table.
void DisposeTabTonalite(PorteeHandle staff);

// The entries the staff's handle really holds (the count held to the handle's size); null when none.
TabTonalite* GetEntreesTabTonalite(PorteeHandle staff, int32_t* nb);
