// The chord-diagram library: the process-wide list of fingering diagrams that staves and chord
// lines show above the music, loaded at start-up from "Chords.dat" (written by the host from the
// plug-in's resource 'Chor' 128), grown by the importers, never sorted (indexes stay valid until
// the library is emptied). Each diagram carries a content seal by which stored placements find it
// again. The file is big-endian, read through the current file:
//     u16 format (256, 257 or 512: records at file version 256, 1297 or 2336), u16 count,
//     u16 letter-names flag of the chord texts, the records (a chord in its stored form, 6 marks,
//     first fret, preferred, movable, item count, 3 bytes an item), u16 trailer 256.
// Main thread only.
#pragma once

#include "score/native/native_score_records.h"  // DefAccord, DiagrammeAccord

#include <cstdint>
#include <vector>

constexpr int kMarquesDiagramme = 6;         // one mark a string: the most strings a diagram has
constexpr int kItemsDiagramme = 5;           // fingers: dots and barres
constexpr uint16_t kFinBibliothequeAccords = 256;

// The library: a block of diagrams and their count (0 and null when none is loaded).
extern Handle _GlobalTabAccords;
extern int16_t _GlobalNbAccords;

// Empties the library, then loads the file: 1 when a library was loaded, else 0 (the library
// stays empty). A failure is silent (traced in debug builds).
short ChargeDiagrammesAccordGeneral(const char* path);
// Reads a library file into a new block, or null (*nombre 0) for any fault of the file.
Handle ChargeDiagrammesAccord(const char* path, int16_t* nombre);
// Empties and frees the library.
void DisposeAccords();
// Appends a blank diagram (no root, seventh and ninth absent, first fret 1, neck 0) and returns
// its index, or -1 when memory fails.
short CreeAccord();
// The diagram at an index, or null.
DiagrammeAccord* GetDiagrammeAccord(short index);

// The index of the first diagram with that seal, or -1.
short RechercheDiagrammeAccordParIdUnique(uint32_t sceau);
// The same, for a chord on that neck: only the high half of a neck identifier is sealed, so two
// necks whose identifiers share it give equal seals to equal fingerings.
short RechercheDiagrammeAccordParSceau(uint32_t sceau, int32_t neck);
// The diagram of the library that shows the chord (see CvtDefAccordEnIndexDiagramme), or -1.
short CvtDefAccordEnIndexBibliotheque(const DefAccord* accord, short* decalage);

// The seal of a diagram's chord codes, marks and fingers (not its text, octave, voicing or flags).
uint32_t ScelleDiagrammeEditeAccord(const DiagrammeAccord* diagramme);

// The strings of a diagram: 6 for neck 0 or a neck not in the table, else the neck's count.
short GetNbCordesDiagrammeAccord(short index);
short GetNbCordesDefAccord(const DefAccord* accord);
// The fret a string of the diagram sounds: -1 muted ('x' or 'X'), 0 open, else the highest fret
// of the fingers over the string counted from the first fret. -1 for a string or index out of range.
short RecherchePremiereCase(short index, short corde);
short RecherchePremiereCaseDiagramme(const int8_t marques[kMarquesDiagramme], uint8_t premiereFrette,
                                     int nbItems, const Barre* items, short corde);

// The bytes of a library file at format 512 holding these diagrams; the first diagram of each
// neck found in the neck table carries its definition, the others name it.
std::vector<uint8_t> EcritBibliothequeAccords(const DiagrammeAccord* diagrammes, int nombre, uint16_t nomsLettres);
