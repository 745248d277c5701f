// The mixing channels of the score being played: one `FXDigitPortee` per staff plus channel 0
// for voices without a staff, each holding the staff's work buffers and the live state of its
// effects (resonator or wah, distortion or overdrive, flanger, equaliser, panning, reverb send),
// and the mixer's master record `GlobalFXMaster`.
//
// Threads: a set of channels is built whole on the main thread, apart from the set playing, and
// handed to the audio task in one exchange through the audio queue, which the task makes at the
// start of a buffer; the set it gives up is freed on the main side once the task has answered.
// Everything the audio task needs (buffers, command lists, reverb units, the output effects'
// rings) is allocated there. The audio task then only applies the commands that came due and
// advances the values (channel_update.cpp) and processes the samples (channel_effects.cpp). When
// the sequencer itself starts the next score from the audio task, the rebuild runs there, inside
// the lock the task already holds, and so does the exchange.
#pragma once

#include "playback/mixer/chunk_mixer.h"
#include "playback/output/audio_output.h"
#include "score/native/native_score_records.h"
#include "score/records.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// One timed store into a channel field. The field is its byte offset in `FXDigitPortee`; a width
// of 1, 2 or 4 stores the value with that width, a larger one fills that many bytes of an array
// field with the 32-bit value (the wah's peak ring, the flanger's delay line).
struct FXCommande {
    int32_t temps;    // played time, already shifted by the pre-roll
    int16_t champ;
    int32_t valeur;
    int16_t largeur;
};

// A value moving linearly from `debut` by `delta` over `duree` played-time units from `tempsDebut`.
struct GlissementFX {
    int32_t debut;
    int32_t delta;
    int32_t tempsDebut;
    int32_t duree;
};

constexpr int kPicsWah = 24;
constexpr int kLigneFlanger = 1024;

struct FXDigitPortee {
    // Identity.
    int16_t indexPortee;     // -1 for channel 0
    uint8_t alias;
    // Commands.
    FXCommande* commandes;
    int32_t nbCommandes;
    int32_t capaciteCommandes;
    int32_t prochaineCommande;
    // This chunk.
    uint8_t mixe;
    uint8_t contenu;
    uint8_t avecPiste;       // a digital-track channel (none is made until tracks play)
    // Buffers: mono (twice the chunk when oversampling), stereo left/right pairs.
    int32_t* mono;
    int32_t* stereo;
    Decimateur decimateur;

    // Resonator and wah.
    uint8_t resOn, resCourbe, resLFO;
    int16_t resLFOMin, resLFOMax;
    int32_t resPasLFO;
    uint8_t wahOn;
    int32_t wahPics[kPicsWah];
    int16_t wahIndex;
    int32_t wahVolumeMin, wahVolumeMax;
    int16_t wahFreqMin, wahFreqMax;
    int16_t resGain;
    int32_t resFreqPrec;
    GlissementFX resFreqGlisse;
    int32_t resQPrec;
    GlissementFX resQGlisse;
    int32_t resX1, resY, resD;
    int32_t resFreq, resQ;

    // Distortion and overdrive.
    uint8_t distOn, distCourbe, distRepli;
    int32_t distSeuil;
    int16_t distTon;
    int32_t distZ;
    int16_t distGain;

    // Flanger (delays in 16.16 samples).
    uint8_t flaOn, flaCourbe;
    int32_t flaMin, flaMax, flaPas;
    int16_t flaPuissance;
    int32_t flaDelaiPrec, flaDelai;
    int32_t flaLigne[kLigneFlanger];
    int16_t flaIndex;

    // Equaliser (levels in 1/256).
    uint8_t eqOn, eqCourbe;
    int32_t eqBassePrec, eqBasse, eqBasseZ, eqBasseDebut, eqBasseDelta;
    int32_t eqAiguPrec, eqAigu, eqAiguZ, eqAiguDebut, eqAiguDelta;
    int32_t eqTempsGlisse, eqDureeGlisse;
    int32_t eqGainPrec, eqGain;
    GlissementFX eqGainGlisse;
    int32_t eqPrecedent;
    int32_t eqLimite;
    int32_t eqMoyenne;

    // Panning (0..32767, 16384 the centre).
    uint8_t panOn, panCourbe, panLFO;
    int32_t panMin, panMax, panPas;
    int32_t panPrec, panPos;
    GlissementFX panGlisse;

    // Reverb send.
    int32_t reverbObjet;     // chosen by the effect objects, -1 none
    int32_t reverbCourbe;    // chosen by the "Revp" curve this chunk, -1 none
    uint8_t pingPong;
    int32_t gainEntree;      // 1/256
};

struct GlobalFXMasterRecord {
    int32_t frequence;               // output rate, whole Hz
    uint8_t stereo;
    int16_t echantillonsParTranche;
    int16_t nbCanaux;
    FXDigitPortee* canaux;
    int32_t* master;
    int32_t dernierTempsJoue;
    // Set up with the channels: the score they serve, the quality level and the effects switch.
    PartitionHandle partition;
    uint8_t qualite;
    uint8_t effetsNumeriques;
};
// The record of the channels playing: the audio task's (the main side reads it only with no
// buffer being computed: with the output stopped, or under the double-buffer lock).
extern GlobalFXMasterRecord GlobalFXMaster;
// The record the calling thread builds, while it builds a set of channels; else GlobalFXMaster.
GlobalFXMasterRecord& MaitreFX();

// The byte offset of a channel field, for commands.
#define CHAMP_FX(champ) int16_t(offsetof(FXDigitPortee, champ))

// Builds the channels of `score` (null: channel 0 alone) for the configuration and hands them to
// the audio task; 1, or 0 with everything freed (the mixer then plays silence).
short InitFX(PartitionHandle score, ConfigSortieNumerique* config);
void DisposeFX();
// Appends a command to the channel (null: every channel).
void WriteCommand(PartitionHandle score, int32_t temps, FXDigitPortee* canal, int16_t champ, int32_t valeur,
                  int16_t largeur);
// Rewinds every channel for a new position: effects off, commands replayed from the start.
void FXReinitPosToutesPortees();
// The longest object reverb tail in milliseconds (read on the main thread without the lock).
int32_t FXGetDelaiMaxEffets();
// The instrument whose effects channel 0 plays with (null: none).
void SetInstrumentDefautPourFx(const Instrument* instrument);
const Instrument* GetInstrumentDefautPourFx();

// Value conversions of effect settings into channel coefficients, at the master's rate (44100 Hz
// before any channel is built).
int32_t FrequenceFX();
int32_t FXCoefFrequence(int32_t hz);
int32_t FXCoefResonance(int32_t r);
int32_t FXNiveau(int32_t p);       // 1/256 of a percent
int32_t FXPourcent(int32_t p);     // p × 256 / 100
int32_t FXPosition(int32_t s);     // -100..100 to 0..32767

// Raised while the channels are changed under the double-buffer lock: the mixer writes silence.
extern std::atomic<int16_t> CptStopFX;
