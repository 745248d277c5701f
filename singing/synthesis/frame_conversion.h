// Spoken-to-sung frame conversion: a formant frame built from a voice fragment (fixed formants, a
// placeholder pitch, a nominal level) becomes a sung frame: the note's pitch under the master
// tune, a glide toward a new pitch (drift), seeded random jitter of pitch, second and third
// formants and volume, vibrato (the singer's or the note's), the note envelope (attack, decay to
// sustain, release) under the velocity, tremolo, the rolled-consonant dips, and the staff's or
// score's pitch curve.
//
// Levels are this system's decibels (6 a doubling): an amplitude of a percent changes AV and AVp
// by tabPourcentTodB[a]. The singer's jitter keys named F1 act on the second formant and those
// named F2 on the third; the first formant is not jittered.
//
// Main thread only: sung tracks are rendered ahead of playback in idle time.
#pragma once

#include "score/native/native_subsystem_records.h"
#include "singing/synthesis/klatt.h"

#include <cstdint>

struct Chanson;

// The note envelope of one chord voice.
struct EnveloppeChant {
    float valeur;          // starts at twice enveloppe_coeff_weak
    int16_t phase;         // -1 at a group start, then 0 attack, 1 decay, 2 release
    uint8_t avance;        // the next frame moves to the next phase
    uint8_t attaqueVoyelle;
    float pas, cible;
    int32_t frameGroupe;   // frames sung in the group
    int32_t framesGroupe;  // the group's frames
};

void InitEnveloppeChant(EnveloppeChant* e, const VoixParam* params);

// Recomputes the rise and fall drift coefficients when the note's duration changes; `glisse` >= 0
// is the note's glide in percent of its duration.
void CalculeParamDrift(VoixParam* params, int32_t dureeNoteMs, int32_t glisse);

// Advances the envelope by one frame: the frame's amplitude in percent and the attack's pitch
// factor (1 on the held part of a note). `typeFragment` is the fragment's kind (0, 4, 5 vowels).
void GetChantAccentuation(float velocite, EnveloppeChant* e, const VoixParam* params, int32_t typeFragment, bool tenue,
                          float* amplitude, float* facteurHauteur);

// Note vibrato or tremolo record: delay, rise, period and depth, from two 32-bit words whose high
// halves come first; a period of 0 is no record.
struct EffetNoteChant {
    int16_t delai, montee, periode, profondeur;
};
EffetNoteChant EffetNoteDepuisMots(const uint32_t mots[2]);

// Writes the sung pitch and levels into the frame. `chanson` may be null (no pitch curve).
void FrameParleToChant(float frequence, float amplitude, const Chanson* chanson, VoixParam* params, FrameKlatt* frame,
                       int32_t decalageEchantillons, const EffetNoteChant& vibrato, const EffetNoteChant& tremolo);

// The chord voice whose frames are converted: the runtime points it at the voice it renders
// around each rendering call; null outside a song, where the frame builder sings the note as
// written.
struct VoixConversion {
    const Chanson* chanson;
    VoixParam* params;
    EnveloppeChant* enveloppe;
};
extern VoixConversion* voixConversionCourante;

// The whole conversion of one frame of a voice: the drift for the note's duration and glide, the
// envelope over the group (restarted at its first frame) giving the amplitude and the attack's
// pitch factor, then the sung frame. `decalageEchantillons` is the frame's place after the song's
// stream position.
void ConvertitFrameChantee(VoixConversion* v, float frequence, float velocite, const uint32_t vibrato[2],
                           const uint32_t tremolo[2], int16_t glisse, int32_t dureeNoteMs, int32_t typeFragment,
                           bool tenue, int32_t frameGroupe, int32_t framesGroupe, int32_t decalageEchantillons,
                           FrameKlatt* frame);

// Counts in klatt_global the frames since the pitch last changed (the vibrato's and the singing
// formant's clock).
void AvanceFramesHauteur(float frequence);

// Restarts the conversion's jitter generator (1 at start-up), for repeatable renders.
void SeedConversionChant(uint32_t graine);
