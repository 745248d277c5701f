// Phoneme elements to formant frames and samples: each element of a chord voice (one voice
// fragment sung for a number of 44-sample frames) becomes frames whose 22 tracks ramp from the
// previous fragment and toward the next, with the singing formant, the current note's pitch and
// velocity, then samples from the formant synthesiser, the spectral synthesiser or a cross-fade of
// both. At most 46 frames a call: a longer element is continued on the next call.
// Runs on the main thread: sung tracks are rendered in idle time ahead of playback.
#pragma once

#include "singing/singer/voice_files.h"
#include "singing/synthesis/klatt.h"
#include "singing/synthesis/spectral.h"

#include <cstdint>

struct ElementPhoneme;
struct TableauElementsPhoneme;
struct NoteChanson;

// Frames rendered at most by one call (2024 samples).
constexpr int32_t kFramesParAppel = 46;

// For each of the 22 tracks, the boundary value and the ramp length in frames.
struct TransitionFrame {
    float valeur[kNbPistesFragment];
    float longueur[kNbPistesFragment];
};

// The frame builder's part of a chord voice (the voice's song keeps one per chord voice, with its
// own copy of klatt_global swapped in while it renders).
struct VoixFrames {
    int16_t fragmentPrecedent;  // the fragment sung before the current element
    uint8_t elementEnCours;     // an element is left under way by the previous call
    int32_t framesRestantes;    // its frames still to render
    int32_t framesFaites;       // and those rendered
    int32_t groupId;            // the group whose envelope is running
    int32_t groupeFrame;        // frames sung in that group
    int32_t groupeFrames;       // the group's frames up to its phrase end
    float gainPrecedent;        // gain (dB) of the voice's previous frame
    int32_t echantillonsRendus;
    FrameKlatt frame;
    EtatTimbrex timbrex;
};

// A voice that has sung nothing yet.
void InitVoixFrames(VoixFrames* v);

// Fills a transition from formant fragments a and b (modes 0-3: toward the previous fragment,
// at the start, at the end, toward the following one); nothing unless both are formant fragments.
void set_trans(float ratio, int32_t lengthOverride, const Fragment* a, const Fragment* b, short mode, TransitionFrame* t);
// A track's value at frame j of an element of n frames: steady value v, entry (vi, ti), exit
// (vo, to).
float ValeurPisteFrame(float v, float vi, float ti, float vo, float to, int32_t j, int32_t n);

// The current note of the element being rendered (the note cursor of klatt_global): its duration
// in milliseconds (0 when there is none), its first voice's frequency (Hz), its velocity at this
// frame, its vibrato and tremolo records and its glide (-1 without a note).
int32_t GetFrequenceEtVelociteFrame(float* frequency, float* velocity, uint32_t vibrato[2], uint32_t tremolo[2],
                                    int16_t* glide);

// The singing formant on a formant frame, fade 0..1: the formants between 2000 and 4000 Hz are
// sharpened by "SingingFormantSharpness" and, with "SingingFormantPower", their level is drawn
// toward 60 dB plus a quarter of the power: halfway at full fade.
void AppliqueFormantChantant(FrameKlatt* frame, const VoixParam* params, float fade);

// Renders the element (or continues it) into out: the number of samples written, a multiple of 44.
// first is 1 for the first chord voice (its samples replace out's), 0 for the others (added with
// saturation). klatt_global must hold this voice's state.
int32_t DefferedElementsPhonemesToSamples(VoixChanteur* voiceFile, const VoixParam* params, VoixFrames* voice,
                                          const TableauElementsPhoneme* elements, int32_t element, short first,
                                          int16_t* out);

// Fills the six formant frequencies of the voice's spectral fragments from the formant fragments of
// the same ID in the default voice file, which is read once and kept (LibereVoixFormants frees it).
void ReadFormantsFreq(VoixChanteur* voiceFile);
// The same from a given voice in place of the default one.
void ReadFormantsFreqDepuis(VoixChanteur* voiceFile, const VoixChanteur* reference);
void LibereVoixFormants();
