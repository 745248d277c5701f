// What is heard now: the sequencer runs ahead of the sound by the output latency, so the
// position and the levels are stamped in circular histories (in system ticks, 1/60 s) when each
// chunk is computed and read back one latency later.
//
// Threads: the audio task stamps; the main thread reads. A history's entries and the per-staff
// table are only touched under the histories' own lock, held for a stamp or one read, never
// across a buffer.
#pragma once

#include "score/records.h"

#include <cstdint>

// How stamps combine (flags of a history).
enum : uint16_t {
    kCircRemplitPremier = 1,   // fill skipped ticks with the previous first value
    kCircMaxPremier = 2,       // keep the larger first value within one tick
    kCircMinPremier = 4,
    kCircRemplitSecond = 16,
    kCircMaxSecond = 32,
    kCircMinSecond = 64,
};
constexpr uint16_t kCircPositions = 85;
constexpr uint16_t kCircNiveaux = 51;
constexpr uint16_t kCircLibere = 17;

struct EltCirc {
    int32_t a;
    int32_t b;
    uint32_t temps;  // 0xFFFFFFFF never written
};

struct TabCirc {
    uint16_t flags;
    int16_t taille;
    int16_t dernier;
    EltCirc* elts;
};

// (Re)creates and clears every history for the current score / frees them.
void CreeTabCircTick();
void LibereTabCircTick();
void CheckTabActiviteVoix(int16_t nbPortees, int16_t taille);
void EmpileValeursTabCirc(TabCirc* tab, uint32_t temps, int32_t a, int32_t b);
// Records the position and every level at that time (audio task).
void EmpilePosTick(uint32_t temps);
// Index of the entry heard now; -1 without entries.
int16_t GetDelayedElt(const TabCirc* tab);

int32_t GetPosTickMusiqueEntendue();
int32_t GetPosTempsMusiqueEntendue();
void GetVolumePorteeEntendu(PorteeHandle staff, short* gauche, short* droite);
// The level now: in the audio task, or holding the double-buffer lock.
void GetVuMetrePortee(PartitionHandle score, PorteeHandle staff, short* gauche, short* droite);
void GetVolumePorteeMidi(PorteeHandle staff, short* gauche, short* droite);

// The size every history takes: 16 × the latency in system ticks (at least the ring's buffers
// and the double buffer being played), or 0 without the sampled output.
int16_t TailleTabCircTick();
// For tests: a copy of the position history, taken under its lock.
TabCirc* GetTabCircTickPourTest();
