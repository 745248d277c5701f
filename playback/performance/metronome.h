// The metronome: a bell on the first beat of each measure and a click on the others, and the
// count-in bars before the music starts. It sounds through two hidden staves of the score,
// "Metronome Bell" and "Metronome Click", with percussion instruments of the same names, so that
// it goes through the ordinary devices and mixer. Events pass through a queue that delays them
// by the score's pre-roll, keeping the metronome in time with notes sent early.
//
// Staves and instruments are made on the main thread (the sound output stopped); the pattern is
// built and played in the audio task on every step, in fixed arrays allocated once.
#pragma once

#include "score/records.h"

#include <cstdint>

constexpr int kTailleMetroPattern = 256;
constexpr int kTaillePileJeu = 1000;

// One entry of the pattern.
struct EntreeMetroPattern {
    int32_t temps;
    uint32_t evenement;  // 1 note on, 2 note off
    uint16_t son;        // 0 click, 1 bell
};

short CreeInstrumentsMetronome(PartitionHandle score);
short IsInstrumentMetronome(PartitionHandle score, short instrument);
short CreePorteeMetronome(PartitionHandle score);
short SupprimePorteeMetronome(PartitionHandle score);
void InitMetroPattern(PartitionHandle score, PorteeHandle clic, PorteeHandle cloche);
void ExitMetroPattern();
void SetStateMetroPattern(PartitionHandle score, short actif);
void FixeEtatActivitePorteeMetronome(PartitionHandle score);
void BuildMetroPattern(PartitionHandle score, short mesure, int32_t temps, short decompte);
// Plays the pattern up to a time: 0 when the time ran past the pattern or the position had to be
// found again (a count-in is then over), else 1.
short ProcessMetroPattern(PartitionHandle score, int32_t temps, short boucle);
void SetRealTimeMetronome(short mesures);
short IsInRealTimeMetronome();
// The pattern as it stands (for tests and the interface).
const EntreeMetroPattern* GetMetroPattern(int* taille, int* position, int32_t* duree);
