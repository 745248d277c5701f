// The coded chunks of digital tracks: ZPAK, Ogg Vorbis and MPEG audio Layer III data decoded
// into a track's sample stream (`Flux`) at its position. A track is one channel of 16-bit samples
// at 44100 Hz: a two-channel chunk keeps its left channel. An Ogg or MP3 chunk takes exactly the
// samples it declares (what the codec gave short is silence, what it gave more the next chunk
// writes over); a ZPAK chunk, being lossless, takes what its stream decodes to.
//
// Main thread (score reading); one decode at a time.
#pragma once

#include <cstdint>

enum : short { kCodecPisteBrut = 0, kCodecPisteMP3 = 1, kCodecPisteOgg = 2 };  // any other: ZPAK

// 1 on success, 0 on failure (as every chunk decoder answers here). `restants` bounds what a ZPAK
// chunk may add: the samples left to the track's length.
short DecodePisteZpak(short flux, const uint8_t* donnees, int32_t taille, int32_t restants);
short DecodePisteOgg(short flux, const uint8_t* donnees, int32_t taille, int32_t echantillons);
short DecodePisteMp3(short flux, const uint8_t* donnees, int32_t taille, int32_t echantillons);

// The chunk of a track in its codec; what the native reader calls through its upcall.
short DecodeMorceauPiste(short flux, short codec, const uint8_t* donnees, int32_t taille, int32_t echantillons,
                         int32_t restants);

// Fills the score upcalls of the digital tracks.
void RegisterPisteScoreHooks();
