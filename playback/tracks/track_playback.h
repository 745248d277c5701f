// Digital tracks playing with the music: per mixing channel of a track staff, a ring of 400
// blocks of 220 samples (1/200 s each) that the refill fills from the track's stream and the
// mixer empties one block per chunk, scaled by the staff's volume with a one-chunk ramp.
//
// Threads: the rings are made and freed with the mixing channels (`InitFX`, `DisposeFX`, main
// thread or the audio task's own rebuild, under the double-buffer lock). The audio task runs
// `AjoutePistesTranche` (it reads the slot at the read index and moves only that index) and the
// repositioning; the refill runs where it is called from (main thread idle) and from the audio
// task when a ring runs low, always under the stream lock, which the audio task only tries: when
// it is held (a drawing or the singer reading the stream) the chunk goes on from what is ready.
#pragma once

#include "score/records.h"

#include <cstdint>

struct FXDigitPortee;

constexpr int kBlocsAnneauPiste = 400;
constexpr int kEchantillonsBlocPiste = 220;

// Makes a ring for every channel of a track staff of the score and positions it at the played
// time; frees the previous rings. Channel k > 0 serves staff k - 1.
void PreparePistesCanaux(PartitionHandle score, int nbCanaux, int32_t tempsJoue);
void LiberePistesCanaux();
// Repositions every ring at a played time (a jump, a restart) and refills it.
void ReinitPistesCanaux(int32_t tempsJoue);
// Refills every ring from its stream; nothing when another refill runs.
void IdlePlayPisteNumerique();
// The mixer's track step: each track channel's next block into its mono buffer (`n` samples a
// chunk, `m` values a sample when oversampling); sets the channel's content flag when it sounds.
void AjoutePistesTranche(FXDigitPortee* canaux, int nbCanaux, long n, int m);

// The samples of a track from a position; what lies past its end is silence. Always 1. The
// caller holds the stream lock.
short ReadDataPisteNumerique(PorteeHandle staff, long position, int16_t* buffer, long count);
