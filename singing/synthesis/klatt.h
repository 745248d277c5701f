// The formant synthesiser with choir: a cascade/parallel formant synthesiser after Klatt (1980)
// rendering frames of 44 samples at 44100 Hz from 34 parameters, a choir of up to 19 detuned copies
// of the voicing source, and the decibel tables the singing code shares.
// Runs on the main thread: sung tracks are rendered ahead of playback in idle time, never by the
// audio task. The state is one record (klatt_global) that each chord voice swaps in and out.
#pragma once

#include <cstdint>

struct NoteChanson;

// The frame constants: sample rate, samples per frame and frames per transition length unit.
constexpr int32_t kKlattFrequenceEchantillon = 44100;
constexpr int32_t kKlattEchantillonsParFrame = 44;
constexpr int32_t kKlattUniteTransition = 10;
// The longest pitch period in samples (10 Hz), the largest choir and the parameters of a frame.
constexpr int32_t kKlattPeriodeMax = 4410;
constexpr int32_t kKlattChoeurMax = 19;
constexpr int32_t kKlattNbParametres = 34;

// One frame: 34 32-bit values in this order (the last four are floats).
struct FrameKlatt {
    int32_t F0;     // pitch in hundredths of Hz
    int32_t AV;     // voicing amplitude of the cascade branch, dB
    int32_t F1, B1, F2, B2, F3, B3, F4, B4, F5, B5, F6, B6;  // cascade formants and bandwidths, Hz
    int32_t ASP;    // aspiration amplitude, dB
    int32_t nonLu;  // kept in the frame, read by nobody
    int32_t AF;     // frication amplitude, dB
    int32_t A1, B1p, A2, B2p, A3, B3p, A4, B4p, A5, B5p, A6, B6p;  // parallel amplitudes (dB), bandwidths
    int32_t AVp;    // voicing amplitude of the parallel branch, dB
    float RL;       // roll depth, percent
    float gain;     // dB
    float gainPrecedent;  // the previous frame's gain, dB
    float gainSpectral;   // the gain of the spectral synthesiser
};
static_assert(sizeof(FrameKlatt) == kKlattNbParametres * 4, "a frame is 34 32-bit values");

// The frame every phrase starts from.
extern const FrameKlatt def_pars;

// A second-order resonator: y = a x + b p1 + c p2.
struct ResonateurKlatt {
    float a, b, c, p1, p2;
    uint8_t actif;
};

// The synthesiser's state, one per chord voice (swapped into klatt_global while it renders).
struct KlattGlobal {
    float outputGain;        // the singer's amplification x 0.85
    int32_t sampleRate;      // 44100
    int32_t nonUtilise;
    int32_t samplesPerFrame; // 44
    int32_t nper;            // sample index in the current pitch period
    int32_t phase;           // 16-bit fraction of the next sample step
    int32_t phaseStep;       // 16.16 step per output sample
    int32_t T0;              // pitch period in samples
    int32_t nmod;            // the part of the period with stronger noise
    float minusPiT, twoPiT;
    float ampVoice, parAmpVoice, ampAspiration, ampFrication;
    float gainNow, previousGain;
    float lastParallelSource;
    float clipping;          // percent
    float openRatio;         // percent
    int32_t transitionUnit;  // 10
    ResonateurKlatt resonateurs[12];  // parallel R1p..R6p, then cascade R1c..R6c
    float lastGlottal;
    int16_t choirSize, choirDetune;
    float choirPhase[20];
    float choirStep[20];
    // Counters of the spoken-to-sung frame conversion.
    int32_t compteurRoulement;
    float profondeurRoulement;  // RL of the last formant frame
    int32_t framesDepuisHauteur;
    float derniereFrequence;
    // The note cursor of the element being rendered.
    int32_t framesGroupe;
    int32_t finNoteMs;
    int16_t nbNotes, indexNote;
    const NoteChanson* notes;
    int32_t groupeId;
    int16_t glisse;
};

extern KlattGlobal klatt_global;

// Decibels to linear: 880 entries, 6 dB per doubling, entry i = 0.0012598826 x 2^(i / 60).
extern float TabDbToLin[880];
// The divider of a choir's summed sources, by the choir size.
extern const float tabDiviseurChoir[20];
// The sung frames' tables: powTab[k + 400] = 2^(k / 1200) for k = -400..399 (a cent a step), and
// tabPourcentTodB[i] the level change of i percent in decibels of 6 per doubling (entry 0: -42).
extern float powTab[800];
extern float tabPourcentTodB[201];
// Builds every table of the synthesisers (once; parwave_init does it too).
void KlattConstruitTables();

// A sample held to the 16-bit range (the synthesisers add voices into one another's samples).
inline int16_t KlattSature(int32_t v)
{
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Linear gain of d decibels: TabDbToLin[round(10 d)], 0 for d <= 0 or d > 87.
float KlattDbToLin(float d);

// Sets the state for a new voice: the tables on first use, cleared resonators, phase, period and
// counters, the choir of choirSize (1..19) voices detuned by detune.
void parwave_init(int16_t choirSize, int16_t detune);
void parwaveChangeChoirSize(int16_t size);
// Renders samplesPerFrame samples into out, replacing them when replace is non-zero, else adding
// with saturation to 16 bits.
void parwave(FrameKlatt* frame, int16_t* out, short replace);
void pitch_synch_par_reset(const FrameKlatt* frame);
void parwave_dispose();
// Restarts the synthesiser's own noise and choir generator (for repeatable renders).
void KlattSeedGenerateur(uint32_t graine);
