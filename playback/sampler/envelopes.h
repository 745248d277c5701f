// Voice envelopes: small programs of levels and timed commands that a follower steps through once
// per 1/200 s chunk (volume, pitch offset in 1/256 semitone, vibrato and tremolo depths), and
// the triangle oscillators of vibrato and tremolo.
//
// A program is pairs of words {level, command}: the level in the low 16 bits, the command's
// opcode in the top byte and its argument in the low 24 bits (see `EnvOp`).
//
// Builders run when a note starts (in the audio task); `ForceNouvelleRelache` also runs on the
// main thread through the sustain pedal, under the output's lock.
#pragma once

#include <cstdint>

constexpr int kMotsEnveloppe = 128;

enum EnvOp : uint8_t {
    kEnvPalier = 0,       // the level at once, then wait the argument's chunks
    kEnvRampe = 1,        // from this level to the next pair's over the argument's chunks
    kEnvRepete = 2,       // the level word counts; back (argument) pairs while above 1
    kEnvRelache = 3,      // held until the release, then a ramp to the next level
    kEnvPalierBoucle = 4, // a step that ends when the sample reaches its loop
};

struct Enveloppe {
    uint8_t count = 0;     // program words in use
    uint8_t position = 0;  // next pair (even)
    uint32_t program[kMotsEnveloppe] = {};
    int32_t value = 0;     // 16.16
    int16_t remaining = 0;
    int32_t increment = 0;
    int16_t curve = 0;     // 0 linear, else 1..100 percent bending ramps
    int32_t segStart = 0, segEnd = 0, segLength = 0;
    uint8_t loopReached = 0, inSegment = 0, released = 0, held = 0;
};

struct SuiveurVibrato {
    int32_t step = 0;       // phase per chunk
    int16_t maxDepth = 0;
    int16_t depth = 0;      // set every chunk from the depth envelope
    int32_t phase = 0;      // -65536..65536
    int16_t output = 0;
    uint8_t rising = 1;
};

// The level after one more chunk; `changed` says the position or the level moved.
int32_t EnveloppeFollower(Enveloppe* e, bool released, bool* changed);
int16_t VibratoFollower(SuiveurVibrato* f);
// The release of the first release point becomes `chunks` (0..16383), rescaling a release that runs.
void ForceNouvelleRelache(Enveloppe* e, int32_t chunks);

// The note's envelope fields of an effect record, when it has one.
struct EnveloppeNote {
    bool shortRelease = false, longDecay = false, own = false;
    int16_t attackTime = 0, decayTime = 0;  // units of 2 chunks
    int16_t startLevel = 0, peakLevel = 0, endLevel = 0;  // percent
};

// The volume program of a zone's attack, decay, release, curve and hold-to-loop for a note of
// `duration` chunks; the initial level, with the pedal release and the plain release in chunks.
int32_t ConstruitEnveloppeVolume(Enveloppe* e, int16_t attack, int16_t decay, int16_t release, int8_t curve,
                                 bool holdToLoop, const EnveloppeNote* note, int32_t duration,
                                 int32_t chunksPerQuarter, int16_t* pedalRelease, int16_t* plainRelease);
// The pitch fields of a note's effect record: a glide to a target, a bend and back, and the
// note's own offset. Delays and the bend's hold are in 1/256 quarter note, the rise and return
// times in units of 2 chunks, depths and offsets in cents.
struct GlissadeNote {
    int32_t glideKind = 0;  // 2: glide to the target over the note
    int16_t glideDelay = 0;
    int16_t targetSemitones = 0, targetCents = 0;
    bool bend = false;
    int16_t bendDelay = 0, bendRise = 0, bendHold = 0, bendReturn = 0, bendDepth = 0;
    int16_t baseOffset = 0;
};

// The pitch program (offsets in 1/256 semitone) of a note of `fullChunks` chunks (its written
// length), `chunks` played, at `chunksPerQuarter`; empty without a record.
void ConstruitEnveloppeGlissade(Enveloppe* e, const GlissadeNote* note, int32_t fullChunks, int32_t chunks,
                                int32_t chunksPerQuarter);
// A depth program: nothing for `delay` chunks, then a rise to full over `fadeIn` chunks; empty
// (no modulation) from a delay of 32000.
void ConstruitEnveloppeVibrato(Enveloppe* e, int32_t delay, int32_t fadeIn);
