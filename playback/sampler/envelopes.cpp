// The envelope follower and builders.
#include "playback/sampler/envelopes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t Commande(uint8_t op, uint32_t argument) { return uint32_t(op) << 24 | (argument & 0xFFFFFF); }
uint8_t Op(uint32_t command) { return uint8_t(command >> 24); }
uint32_t Argument(uint32_t command) { return command & 0xFFFFFF; }
// Reads the level back as signed, which pitch offsets below zero need: -128 is stored as 0xFF80.
int32_t Niveau(uint32_t word) { return int32_t(int16_t(uint16_t(word & 0xFFFF))); }

void Reset(Enveloppe* e, int16_t curve)
{
    e->count = 0;
    e->position = 0;
    e->value = 0;
    e->remaining = 0;
    e->increment = 0;
    e->curve = curve;
    e->segStart = e->segEnd = e->segLength = 0;
    e->loopReached = 0;
    e->inSegment = 1;
    e->released = 0;
    e->held = 0;
}

// Appends a pair; a full program keeps its last pairs as they are.
void Paire(Enveloppe* e, int32_t level, uint8_t op, uint32_t argument)
{
    if (e->count + 2 > kMotsEnveloppe) return;
    e->program[e->count] = uint16_t(level);
    e->program[e->count + 1] = Commande(op, argument);
    e->count = uint8_t(e->count + 2);
}

// The upper bound is 32767 in 16.16 form, so the integer part never exceeds the highest level.
int32_t Sature(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, 0x7FFF0000)); }

// A ramp from `start` toward the next pair's level over `chunks`.
void Rampe(Enveloppe* e, int32_t start, uint32_t chunks)
{
    e->value = start;
    e->remaining = int16_t(std::min<uint32_t>(chunks, 32767));
    e->inSegment = 1;
    e->increment = 0;
    if (chunks == 0) return;
    // The follower has already moved the position past this pair, so it points at the next pair's
    // level; at the program's end the target is 0.
    int32_t target = e->position < e->count ? Niveau(e->program[e->position]) << 16 : 0;
    if (e->curve == 0) {
        int64_t delta = int64_t(target) - start;
        // The first chunk shows the start level, so n chunks leave n - 1 steps: 5 chunks from 0 to
        // 400 add 100 four times and end on the target.
        e->increment = int32_t(chunks == 1 ? delta : delta / int64_t(chunks - 1));
    } else {
        e->segStart = start, e->segEnd = target, e->segLength = int32_t(chunks);
    }
}

void Palier(Enveloppe* e, int32_t start, uint32_t chunks)
{
    e->value = start;
    e->remaining = int16_t(std::min<uint32_t>(chunks, 32767));
    e->increment = 0;
    e->inSegment = 0;
}

// The ramp arguments of the zone fields: 32767 / (4 × attack), 32767 / decay, 32767 / release.
int32_t Duree(int32_t divisor) { return divisor <= 0 ? 0 : 32767 / divisor; }

// Turns percent into a level: 100 gives 32767, 50 gives 16383.
int32_t Pourcent(int32_t level) { return int32_t(int64_t(level) * 32767 / 100); }

}  // namespace

// Once the position reaches the count, the value no longer moves, so a closing pair of length 0
// sets the level that lasts.
int32_t EnveloppeFollower(Enveloppe* e, bool released, bool* changed)
{
    uint8_t position = e->position;
    int32_t level = e->value >> 16;
    bool moved = false;
    if (level == 32000 && e->count == 0) e->value = 0;
    if (e->position < e->count) {
        bool fromCurrent = false;
        // Runs once per envelope: it jumps to the last release pair still ahead and drops what
        // remained of the current segment. Without such a pair the program simply continues.
        if (released && !e->released) {
            e->released = 1;
            int last = -1;
            for (int i = e->position; i + 1 < e->count; i += 2)
                if (Op(e->program[i + 1]) == kEnvRelache) last = i;
            if (last >= 0) {
                e->position = uint8_t(last);
                e->remaining = 0;
                e->inSegment = 1;
                // Makes the release start from the level now sounding instead of the pair's stored
                // one, which avoids a jump.
                fromCurrent = true;
            }
        }
        bool started = false;
        if (e->remaining == 0) {
            moved = true;
            int guard = 0;
            // Pairs of length 0 are passed within the same call until one lasts at least a chunk;
            // the guard ends a repeat that contains no lasting pair.
            while (e->position + 1 < e->count && !started && guard++ < 4096) {
                int at = e->position;
                uint32_t word = e->program[at], command = e->program[at + 1];
                int32_t start = fromCurrent ? e->value : Niveau(word) << 16;
                uint32_t argument = Argument(command);
                // Must come before the command runs, because a ramp reads its target at the new
                // position and a repeat overwrites it.
                e->position = uint8_t(at + 2);
                switch (Op(command)) {
                case kEnvPalier:
                case kEnvPalierBoucle:
                    Palier(e, start, argument);
                    fromCurrent = false;
                    started = e->remaining > 0;
                    break;
                case kEnvRampe:
                    Rampe(e, start, argument);
                    fromCurrent = false;
                    started = argument > 0;
                    break;
                case kEnvRepete:
                    if ((word & 0xFFFF) > 1) {
                        // The passes left are counted down in the program itself. A count of 3
                        // jumps back twice, so the stretch plays three times; the argument counts
                        // pairs back, including this one.
                        e->program[at] = (word & 0xFFFF0000u) | ((word & 0xFFFF) - 1);
                        int back = at + 2 - 2 * int(argument);
                        e->position = uint8_t(std::max(back, 0));
                    }
                    break;
                case kEnvRelache:
                    if (!e->released) {
                        // Before the release the position stays on this pair, so the hold is
                        // renewed whenever its 32767 chunks run out.
                        e->position = uint8_t(at);
                        Palier(e, start, 32767);
                        e->held = 1;
                        started = true;
                    } else if (e->inSegment) {
                        Rampe(e, e->value, argument);
                        fromCurrent = false;
                        started = argument > 0;
                    } else {
                        Palier(e, start, argument);
                        started = e->remaining > 0;
                    }
                    break;
                default:
                    break;
                }
            }
            // The segment shows its first level in the chunk it starts.
            if (started) e->remaining = int16_t(e->remaining - 1);
        } else {
            // Once the loop is reached, the hold that waits for it ends with this chunk and the
            // next pair starts on the following call.
            if (e->loopReached && e->position >= 2 && Op(e->program[e->position - 1]) == kEnvPalierBoucle)
                e->remaining = 1;
            e->remaining = int16_t(e->remaining - 1);
            if (e->inSegment) {
                if (e->curve == 0) {
                    e->value = Sature(int64_t(e->value) + e->increment);
                } else if (e->segLength > 0) {
                    // The offset k keeps the ratio below finite when a level is 0 and sets the
                    // bend: curve 100 gives 1 × 2^24, curve 50 gives 21 × 2^24, which is nearer to
                    // a straight line.
                    float k = float(((100 - e->curve) * 40 / 100 + 1)) * 16777216.0f;
                    float t = 1.0f - float(e->remaining) / float(e->segLength);
                    float v = (float(e->segStart) + k) *
                                  std::pow((float(e->segEnd) + k) / (float(e->segStart) + k), t) - k;
                    e->value = Sature(int64_t(std::max(0.0f, v)));
                }
            }
        }
    }
    int32_t out = e->value >> 16;
    if (changed != nullptr) *changed = moved || position != e->position || out != level;
    return out;
}

// Steps a triangle wave whose phase is reflected at both ends: 65530 plus a step of 10 is 65540,
// which becomes 65532 and falling. The output is depth × phase / 65536, so depth 100 at phase
// 32768 gives 50. With depth 0 the phase stands still.
int16_t VibratoFollower(SuiveurVibrato* f)
{
    if (f->depth == 0) return f->output = 0;
    if (f->rising) {
        f->phase += f->step;
        if (f->phase > 65535) f->phase = 131072 - f->phase, f->rising = 0;
    } else {
        f->phase -= f->step;
        if (f->phase < -65535) f->phase = -131072 - f->phase, f->rising = 1;
    }
    return f->output = int16_t((int64_t(f->depth) * f->phase) >> 16);
}

void ForceNouvelleRelache(Enveloppe* e, int32_t chunks)
{
    chunks = std::clamp<int32_t>(chunks, 0, 16383);
    if (e->count < 2) return;
    int at = -1;
    for (int i = 0; i + 1 < e->count && at < 0; i += 2)
        if (Op(e->program[i + 1]) == kEnvRelache) at = i;
    if (at < 0) return;
    uint32_t old = Argument(e->program[at + 1]) & 0x3FFF;
    if (e->position == at + 2 && e->inSegment && old != 0) {
        // A release already under way keeps its proportion: with 100 chunks left of 400 and a new
        // length of 200, 50 remain. Both the linear step and the curved segment are then restarted
        // from the present value toward 0.
        int32_t left = int32_t(int64_t(e->remaining) * chunks / old);
        if (left != 0) {
            e->remaining = int16_t(left);
            e->increment = -e->value / left;
            e->segStart = e->value, e->segEnd = 0, e->segLength = left;
        } else {
            e->remaining = 0;
            e->increment = 0;
        }
    }
    e->program[at + 1] = Commande(kEnvRelache, uint32_t(chunks));
}

// Lays down attack, optional hold and fade of the note's own, decay, release and a final zero. A
// negative attack writes no rise and starts at the peak at once. The return value is the starting
// level; the two pointers receive the decay and release lengths in chunks, at most 16383.
int32_t ConstruitEnveloppeVolume(Enveloppe* e, int16_t attack, int16_t decay, int16_t release, int8_t curve,
                                 bool holdToLoop, const EnveloppeNote* note, int32_t duration, int32_t,
                                 int16_t* pedalRelease, int16_t* plainRelease)
{
    Reset(e, curve);
    int32_t a = attack, d = decay, r = release;
    // Halving the divisor doubles the decay: 100 gives 327 chunks, 50 gives 655.
    if (note != nullptr && note->longDecay && d > 0) d /= 2;
    if (note != nullptr && note->shortRelease && r >= 0) r = 2500;
    bool own = note != nullptr && note->own && note->attackTime != 0;
    int32_t initial = 0, attackChunks = 0;
    int32_t rise = a <= 0 ? 0 : Duree(4 * a);
    if (a == 9999) rise = 0;
    int32_t peak = note != nullptr && note->own ? Pourcent(note->peakLevel) : 32767;
    if (own) {
        int32_t s = Pourcent(note->startLevel);
        if (a < 0 || s < 1) {
            initial = s;
        } else {
            Paire(e, 0, kEnvRampe, uint32_t(rise));
            attackChunks = rise;
        }
        Paire(e, s, kEnvRampe, uint32_t(note->attackTime) * 2);
        attackChunks += note->attackTime * 2;
    } else if (a < 0) {
        initial = peak;
    } else {
        Paire(e, 0, kEnvRampe, uint32_t(rise));
        attackChunks = rise;
    }
    int32_t current = peak;
    if (own && note->decayTime != 0) {
        int32_t t2 = note->decayTime * 2;
        // Places the fade so that it ends with the note: duration 1000, attack 100 and fade 200
        // leave a hold of 700, written in pieces of at most 16383.
        int32_t hold = duration - attackChunks - t2;
        while (hold > 0) {
            int32_t step = std::min<int32_t>(hold, 16383);
            Paire(e, current, kEnvPalier, uint32_t(step));
            hold -= step;
        }
        Paire(e, current, kEnvRampe, uint32_t(t2));
        current = Pourcent(note->endLevel);
    }
    if (d <= 0) {
        // Without decay the level stands for ten holds, 163830 chunks, since one hold is cut to
        // 32767 by the remaining count.
        for (int k = 0; k < 10; k++) Paire(e, current, kEnvPalier, 16383);
        *pedalRelease = 16383;
    } else {
        if (holdToLoop) Paire(e, current, kEnvPalierBoucle, 0xFFFFFF);
        Paire(e, current, kEnvRampe, uint32_t(Duree(d)));
        *pedalRelease = int16_t(std::min<int32_t>(Duree(d), 16383));
    }
    int32_t releaseChunks = r <= 0 ? 16383 : std::min<int32_t>(Duree(r), 16383);
    // Level 0 here is also the target of the decay ramp before it, as the closing pair's 0 is the
    // target of the release.
    Paire(e, 0, kEnvRelache, uint32_t(releaseChunks));
    *plainRelease = int16_t(releaseChunks);
    Paire(e, 0, kEnvPalier, 0);
    e->value = initial << 16;
    return initial;
}

// Stays at 0 for the delay, climbs to 32767 over the fade-in and remains there. A delay of 32000
// or more leaves the program empty, so the level stays 0.
void ConstruitEnveloppeVibrato(Enveloppe* e, int32_t delay, int32_t fadeIn)
{
    Reset(e, 0);
    if (delay >= 32000) return;
    Paire(e, 0, kEnvPalier, uint32_t(std::max(delay, 0)));
    Paire(e, 0, kEnvRampe, uint32_t(std::max(fadeIn, 0)));
    Paire(e, 32767, kEnvPalier, 0);
}

// Levels are pitch offsets of 256 per semitone, so a base offset of 50 becomes 128. Delays and the
// bend's hold are in 1/256 of `perQuarter`: 128 with 100 chunks per quarter gives 50.
void ConstruitEnveloppeGlissade(Enveloppe* e, const GlissadeNote* note, int32_t full, int32_t, int32_t perQuarter)
{
    Reset(e, 0);
    if (note == nullptr) return;
    auto enQuarts = [&](int32_t v) { return int32_t((int64_t(perQuarter) * v) >> 8); };
    int32_t o = note->baseOffset * 256 / 100;
    bool glide = note->glideKind == 2;
    if (glide) {
        int32_t delay = std::max(enQuarts(note->glideDelay), 0);
        Paire(e, o, kEnvPalier, uint32_t(std::min(delay, 32767)));
        // The glide takes what the delay leaves of `full` and so arrives at its end; if nothing is
        // left, the base offset is just held.
        int32_t rest = full - delay;
        if (rest > 0) {
            Paire(e, o, kEnvRampe, uint32_t(std::min(rest, 16383)));
            Paire(e, (note->targetSemitones << 8) + note->targetCents * 256 / 100, kEnvPalier, 0);
        }
    }
    if (note->bend) {
        int32_t top = o + note->bendDepth * 256 / 100;
        Paire(e, o, kEnvPalier, uint32_t(std::clamp(enQuarts(note->bendDelay), 0, 32767)));
        Paire(e, o, kEnvRampe, uint32_t(std::max(note->bendRise * 2, 0)));
        Paire(e, top, kEnvPalier, uint32_t(std::clamp(enQuarts(note->bendHold), 0, 16383)));
        Paire(e, top, kEnvRampe, uint32_t(std::max(note->bendReturn * 2, 0)));
        Paire(e, o, kEnvPalier, 0);
    }
    if (!glide && !note->bend && o != 0) Paire(e, o, kEnvPalier, 0);
    // Preloads the first level so that the value is right even before the first step; an empty
    // program gives 0.
    e->value = e->count > 0 ? int32_t(int16_t(uint16_t(e->program[0] & 0xFFFF))) << 16 : 0;
}
