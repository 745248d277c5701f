// Voice envelopes chunk by chunk, the sustain pedal's release, the vibrato triangle; the pitch
// tables; the loops that add a voice into a mixing buffer (ends, loops, interpolation,
// cross-fade, and reads held inside a sample whose fields point past it).
#include "playback/sampler/envelopes.h"
#include "playback/sampler/sampler_voices.h"
#include "playback/sampler/samples.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Chunks until the envelope's level first reaches `level` (or -1 within `limit`).
int ChunksTo(Enveloppe* e, int32_t level, bool released, int limit = 200000)
{
    for (int n = 1; n <= limit; n++) {
        bool changed;
        if (EnveloppeFollower(e, released, &changed) == level) return n;
    }
    return -1;
}

TEST(Envelopes, AttackHoldAndRelease)
{
    Enveloppe e;
    int16_t pedal, release;
    EXPECT_EQ(ConstruitEnveloppeVolume(&e, -1, 0, 100, 0, false, nullptr, 100, 100, &pedal, &release), 32767);
    EXPECT_EQ(pedal, 16383);
    EXPECT_EQ(release, 327);
    for (int n = 0; n < 5000; n++) ASSERT_EQ(EnveloppeFollower(&e, false, nullptr), 32767) << "held at chunk " << n;
    EXPECT_EQ(ChunksTo(&e, 0, true), 327) << "the release falls in 327 chunks";

    EXPECT_EQ(ConstruitEnveloppeVolume(&e, 100, 0, 100, 0, false, nullptr, 100, 100, &pedal, &release), 0);
    // An attack of 100 rises in 81 chunks (to within the ramp's truncated step).
    EXPECT_EQ(ChunksTo(&e, 32766, false), 81);
    EXPECT_EQ(EnveloppeFollower(&e, false, nullptr), 32767);

    // A decaying zone falls to silence in 32767 / decay chunks after its attack.
    ConstruitEnveloppeVolume(&e, -1, 1000, 100, 0, false, nullptr, 100, 100, &pedal, &release);
    EXPECT_EQ(pedal, 32);
    EXPECT_EQ(ChunksTo(&e, 0, false), 32);

    // Immediate attacks (0 and 9999) start their ramp from silence but reach full at once.
    for (int16_t a : {0, 9999}) {
        ConstruitEnveloppeVolume(&e, a, 0, 100, 0, false, nullptr, 100, 100, &pedal, &release);
        EXPECT_EQ(EnveloppeFollower(&e, false, nullptr), 32767) << a;
    }
}

TEST(Envelopes, CurvedRampsBendButKeepTheirEnds)
{
    Enveloppe linear, curved;
    int16_t pedal, release;
    ConstruitEnveloppeVolume(&linear, 10, 0, 100, 0, false, nullptr, 100, 100, &pedal, &release);
    ConstruitEnveloppeVolume(&curved, 10, 0, 100, 80, false, nullptr, 100, 100, &pedal, &release);
    int32_t l = 0, c = 0, lMid = 0, cMid = 0;
    for (int n = 1; n <= 1000; n++) {
        l = EnveloppeFollower(&linear, false, nullptr), c = EnveloppeFollower(&curved, false, nullptr);
        if (n == 400) lMid = l, cMid = c;
    }
    EXPECT_EQ(l, 32767);
    EXPECT_NEAR(c, 32767, 2) << "the curved ramp ends where the linear one does";
    EXPECT_NEAR(lMid, 32767 * 400 / 819, 100);
    EXPECT_GT(std::abs(cMid - lMid), 1000) << "but bends on the way";
}

TEST(Envelopes, LiftingThePedalRescalesTheRunningRelease)
{
    Enveloppe e;
    int16_t pedal, release;
    ConstruitEnveloppeVolume(&e, -1, 0, 100, 0, false, nullptr, 100, 100, &pedal, &release);
    ForceNouvelleRelache(&e, pedal);  // held under a full pedal
    EnveloppeFollower(&e, false, nullptr);
    for (int n = 0; n < 16383 - 1000; n++) EnveloppeFollower(&e, true, nullptr);
    EXPECT_EQ(e.remaining, 1000);
    ForceNouvelleRelache(&e, release);
    EXPECT_EQ(e.remaining, 1000 * 327 / 16383);
    EXPECT_EQ(ChunksTo(&e, 0, true), 19);
}

TEST(Envelopes, DepthEnvelopesAndTheTriangle)
{
    Enveloppe e;
    ConstruitEnveloppeVibrato(&e, 32000, 10);
    EXPECT_EQ(e.count, 0) << "no vibrato at all";
    ConstruitEnveloppeVibrato(&e, 20, 10);
    EXPECT_EQ(ChunksTo(&e, 32766, false), 30) << "20 chunks of delay, 10 of fade-in";

    SuiveurVibrato f;
    f.step = 131072 / 25;  // a half period of 25 chunks
    f.depth = 1000;
    int crossings = 0;
    int16_t previous = 0;
    for (int n = 0; n < 500; n++) {
        int16_t out = VibratoFollower(&f);
        EXPECT_LE(std::abs(out), 1000);
        if ((previous < 0) != (out < 0)) crossings++;
        previous = out;
    }
    EXPECT_NEAR(crossings, 20, 1) << "ten periods of 50 chunks";
    f.depth = 0;
    int32_t phase = f.phase;
    EXPECT_EQ(VibratoFollower(&f), 0);
    EXPECT_EQ(f.phase, phase);
}

// Pitch programs, in 1/256 semitone, followed chunk by chunk.
TEST(Envelopes, GlidesBendsAndOffsets)
{
    auto follow = [](Enveloppe* e, int chunks) {
        std::vector<int32_t> v;
        for (int n = 0; n < chunks; n++) v.push_back(EnveloppeFollower(e, false, nullptr));
        return v;
    };
    Enveloppe e;
    ConstruitEnveloppeGlissade(&e, nullptr, 200, 200, 100);
    EXPECT_EQ(e.count, 0) << "no record: no pitch change";
    EXPECT_EQ(follow(&e, 3), std::vector<int32_t>(3, 0));

    // A glide of a major third with a delay of half a quarter at 100 chunks a quarter: the pitch
    // holds 50 chunks, then slides to +4 semitones by the note's end.
    GlissadeNote g;
    g.glideKind = 2;
    g.glideDelay = 128;
    g.targetSemitones = 4;
    ConstruitEnveloppeGlissade(&e, &g, 200, 200, 100);
    std::vector<int32_t> v = follow(&e, 260);
    for (int n = 0; n < 50; n++) ASSERT_EQ(v[size_t(n)], 0) << "held at chunk " << n;
    EXPECT_GT(v[60], 0);
    EXPECT_NEAR(v[125], 512, 8) << "half-way";
    EXPECT_EQ(v[250], 1024) << "the target, kept";
    for (size_t n = 51; n < v.size(); n++) ASSERT_GE(v[n], v[n - 1]) << "rising at chunk " << n;
    g.glideKind = 1;
    ConstruitEnveloppeGlissade(&e, &g, 200, 200, 100);
    EXPECT_EQ(e.count, 0) << "a link of another kind does not glide";

    // A bend of 100 cents over 50 chunks, held half a quarter, back over 20 chunks, from the note's
    // own offset of 50 cents.
    GlissadeNote b;
    b.bend = true;
    b.bendRise = 25;
    b.bendHold = 128;
    b.bendReturn = 10;
    b.bendDepth = 100;
    b.baseOffset = 50;
    ConstruitEnveloppeGlissade(&e, &b, 200, 200, 100);
    v = follow(&e, 200);
    EXPECT_EQ(v[0], 128);
    EXPECT_NEAR(v[49], 128 + 256, 1) << "the top after the rise";
    EXPECT_EQ(v[51], 128 + 256);
    EXPECT_EQ(v[99], 128 + 256) << "held";
    EXPECT_EQ(v[150], 128) << "back to the offset";

    // An offset alone.
    GlissadeNote o;
    o.baseOffset = -25;
    ConstruitEnveloppeGlissade(&e, &o, 200, 200, 100);
    EXPECT_EQ(follow(&e, 2), std::vector<int32_t>(2, -64));
}

TEST(PitchTables, IncrementsFollowTheTuneAndTheOctave)
{
    ASSERT_EQ(CalculeTabIncrementDigit(4400), 1);
    uint32_t rate = 44100u << 16, out = 44100u << 16;
    EXPECT_EQ(CalculeIncrementVoix(rate, 0, 0, out, 1), 65536u);
    EXPECT_EQ(CalculeIncrementVoix(rate, 12, 0, out, 1), 131072u);
    EXPECT_EQ(CalculeIncrementVoix(rate, -12, 0, out, 1), 32768u);
    EXPECT_EQ(CalculeIncrementVoix(rate, 12, 0, out, 2), 65536u) << "oversampling halves it";
    EXPECT_EQ(CalculeIncrementVoix(22050u << 16, 0, 0, out, 1), 32768u);
    uint32_t fifth = CalculeIncrementVoix(rate, 7, 0, out, 1);
    EXPECT_NEAR(fifth / 65536.0, std::pow(2.0, 7 / 12.0), 1e-4);
    uint32_t quarter = CalculeIncrementVoix(rate, 0, 128, out, 1);  // half a semitone
    EXPECT_NEAR(quarter / 65536.0, std::pow(2.0, 0.5 / 12.0), 1e-3);
    EXPECT_EQ(CalculeIncrementVoix(rate, 400, 0, out, 1), CalculeIncrementVoix(rate, 128, 0, out, 1)) << "clamped";
    DisposeTabIncrementDigit();
}

// A playable sample of the values, looping from `loopStart` to `loopEnd` (equal: none).
Handle Sample(const std::vector<int16_t>& values, uint32_t loopStart = 0, uint32_t loopEnd = 0)
{
    EchantillonInfo info{kCodagePlainLoaded, 16, 44100u << 16, 60, 0, loopStart, 0, loopEnd, 0};
    Handle h = NouvelEchantillon(info, uint32_t(values.size()), 16);
    uint8_t* p = reinterpret_cast<uint8_t*>(*h) + kEchantillonHeaderSize;
    for (size_t i = 0; i < values.size(); i++) p[2 * i] = uint8_t(uint16_t(values[i]) >> 8), p[2 * i + 1] = uint8_t(values[i]);
    return h;
}

VoixDigit Voice(Handle sample, size_t length, uint32_t loopStart = 0, uint32_t loopEnd = 0)
{
    VoixDigit v;
    v.sample = sample;
    v.state = kVoixJoue;
    v.increment = 65536;
    v.volume = v.previousVolume = 8192;  // adds the sample itself
    if (loopEnd > loopStart) {
        v.endPosition = int32_t(loopEnd) * 2;
        v.loopLength = int32_t(loopEnd - loopStart) * 2;
    } else {
        v.endPosition = int32_t(length - 1) * 2;
    }
    return v;
}

TEST(VoiceLoops, EndsLoopsAndQualities)
{
    std::vector<int16_t> ramp = {100, 200, 300, 400, 500, 600};
    Handle h = Sample(ramp);
    // Quality 0 stops when the position reaches the end, 1 when it passes it.
    std::vector<int32_t> low(10, 0), high(10, 0);
    VoixDigit v0 = Voice(h, ramp.size()), v1 = Voice(h, ramp.size());
    AsmAjouteVoixAuBufferLM(&v0, low.data(), 10);
    AsmAjouteVoixAuBufferHM(&v1, high.data(), 10);
    EXPECT_EQ(low, (std::vector<int32_t>{100, 200, 300, 400, 500, 0, 0, 0, 0, 0}));
    EXPECT_EQ(high, (std::vector<int32_t>{100, 200, 300, 400, 500, 600, 0, 0, 0, 0}));
    EXPECT_EQ(v0.state, kVoixLibre);
    EXPECT_EQ(v1.state, kVoixLibre);

    // Half speed interpolates halfway.
    std::vector<int32_t> half(4, 0);
    VoixDigit vh = Voice(h, ramp.size());
    vh.increment = 32768;
    AsmAjouteVoixAuBufferHM(&vh, half.data(), 4);
    EXPECT_EQ(half, (std::vector<int32_t>{100, 150, 200, 250}));

    // A loop from 2 to 5 goes round.
    std::vector<int32_t> looped(9, 0);
    VoixDigit vl = Voice(h, ramp.size(), 2, 5);
    AsmAjouteVoixAuBufferLM(&vl, looped.data(), 9);
    EXPECT_EQ(looped, (std::vector<int32_t>{100, 200, 300, 400, 500, 300, 400, 500, 300}));
    EXPECT_EQ(vl.state, kVoixJoue);
    DisposeHandleMem(h);
}

TEST(VoiceLoops, CrossFadeAndReadsInsideTheSample)
{
    Handle a = Sample({1000, 1000, 1000, 1000}), b = Sample({-1000, -1000, -1000, -1000});
    struct Case {
        int16_t x;
        int32_t expected;
    } cases[] = {{256, 1000}, {0, -1000}, {128, 0}};
    for (const Case& c : cases) {
        std::vector<int32_t> out(2, 0);
        VoixDigit v = Voice(a, 4);
        v.secondSample = b, v.crossFade = c.x;
        AsmAjouteVoixAuBufferHM(&v, out.data(), 2);
        EXPECT_EQ(out[0], c.expected) << "cross-fade " << c.x;
    }
    // Fields pointing far past the data read the last value rather than beyond the block.
    std::vector<int32_t> out(8, 0);
    VoixDigit far = Voice(a, 4);
    far.endPosition = 1 << 20;
    far.increment = 65536 * 1000;
    AsmAjouteVoixAuBufferHM(&far, out.data(), 8);
    for (int32_t s : out) EXPECT_TRUE(s == 1000 || s == 0);
    DisposeHandleMem(a);
    DisposeHandleMem(b);
}

// The highest quality averages the sample over each output's interval: a constant stays itself,
// a tone at the sample's Nyquist rate played twice as fast cancels instead of aliasing to a
// constant, and the end and loop rules are those of the nearest-sample loop.
TEST(VoiceLoops, AreaAveragingAtTheHighestQuality)
{
    Handle flat = Sample(std::vector<int16_t>(40, 1200));
    std::vector<int32_t> out(16, 0);
    VoixDigit v = Voice(flat, 40);
    v.lastValue = 1200;
    v.increment = 3 * 65536 / 2;
    AjouteVoixAuBufferVHM(&v, out.data(), 16);
    for (int32_t s : out) EXPECT_EQ(s, 1200);

    std::vector<int16_t> alternating;
    for (int i = 0; i < 200; i++) alternating.push_back(int16_t(i % 2 == 0 ? 4000 : -4000));
    Handle fast = Sample(alternating, 0, 199);
    std::vector<int32_t> averaged(80, 0), interpolated(80, 0);
    VoixDigit va = Voice(fast, 200, 0, 199), vi = Voice(fast, 200, 0, 199);
    va.increment = vi.increment = 2 * 65536;
    AjouteVoixAuBufferVHM(&va, averaged.data(), 80);
    AsmAjouteVoixAuBufferHM(&vi, interpolated.data(), 80);
    int peakAveraged = 0, peakInterpolated = 0;
    for (size_t i = 4; i < averaged.size(); i++) {
        peakAveraged = std::max(peakAveraged, std::abs(averaged[i]));
        peakInterpolated = std::max(peakInterpolated, std::abs(interpolated[i]));
    }
    EXPECT_LT(peakAveraged, 50) << "averaged away";
    EXPECT_EQ(peakInterpolated, 4000) << "the interpolating loop keeps every other value";
    EXPECT_EQ(va.state, kVoixJoue) << "looping";

    // Without a loop the voice stops at its end; a cross-fade of 0 plays the second sample.
    std::vector<int16_t> ramp = {100, 200, 300, 400, 500, 600};
    Handle h = Sample(ramp), other = Sample(std::vector<int16_t>(6, -700));
    std::vector<int32_t> ended(10, 0);
    VoixDigit ve = Voice(h, ramp.size());
    ve.lastValue = 100;
    AjouteVoixAuBufferVHM(&ve, ended.data(), 10);
    EXPECT_EQ(ve.state, kVoixLibre);
    // Each output is the mean over the interval from its position to the next sample's.
    EXPECT_EQ(ended, (std::vector<int32_t>{150, 250, 350, 450, 550, 0, 0, 0, 0, 0}));
    std::vector<int32_t> faded(3, 0);
    VoixDigit vf = Voice(h, ramp.size());
    vf.secondSample = other, vf.crossFade = 0, vf.lastValue = -700;
    AjouteVoixAuBufferVHM(&vf, faded.data(), 3);
    EXPECT_EQ(faded, (std::vector<int32_t>(3, -700)));
    for (Handle x : {flat, fast, h, other}) DisposeHandleMem(x);
}

// The interpolating loop against the rule it follows, one output at a time: random samples,
// loops, ends (some past the data), increments, positions, cross-fades and volume ramps give the
// same outputs and the same voice state after every chunk.
TEST(VoiceLoops, TheInterpolatingLoopFollowsItsRuleOnRandomVoices)
{
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return n == 0 ? 0u : (seed >> 8) % n;
    };
    for (int trial = 0; trial < 300; trial++) {
        size_t length = 4 + rnd(3000);
        std::vector<int16_t> va(length), vb(length);
        for (size_t i = 0; i < length; i++) va[i] = int16_t(rnd(65536) - 32768), vb[i] = int16_t(rnd(65536) - 32768);
        bool looped = rnd(3) != 0;
        uint32_t loopEnd = uint32_t(1 + rnd(uint32_t(length - 1))), loopStart = looped ? rnd(loopEnd) : loopEnd;
        Handle ha = Sample(va), hb = Sample(vb);
        VoixDigit v = Voice(ha, length, loopStart, loopEnd);
        if (rnd(8) == 0) v.endPosition = int32_t(length + rnd(100)) * 2;  // an end past the data
        v.increment = rnd(4 * 65536);
        v.position = int32_t(rnd(uint32_t(length))) * 2;
        v.fraction = uint16_t(rnd(65536));
        v.loopFraction = uint16_t(rnd(256) << 8);
        v.previousVolume = int16_t(rnd(32768));
        v.volumeStep = int32_t(rnd(1 << 12)) - (1 << 11);
        if (rnd(2) == 0) v.secondSample = hb, v.crossFade = int16_t(rnd(256));
        VoixDigit r = v;
        // The record's spare value after the data (0) is the last one read.
        const int32_t last = int32_t(length);
        va.push_back(0), vb.push_back(0);
        for (int chunk = 0; chunk < 5 && v.state != kVoixLibre; chunk++) {
            std::vector<int32_t> got(440, 0), want(440, 0);
            AsmAjouteVoixAuBufferHM(&v, got.data(), 440);
            // The rule.
            int32_t p = std::clamp(r.position / 2, 0, last);
            uint32_t f = r.fraction;
            int64_t volume = int64_t(r.previousVolume) << 16;
            auto at = [&](int32_t i) {
                int32_t x = va[size_t(i)];
                if (r.secondSample != nullptr && r.crossFade < 256) x = vb[size_t(i)] - (((vb[size_t(i)] - x) * r.crossFade) >> 8);
                return x;
            };
            for (int i = 0; i < 440; i++) {
                int32_t s0 = at(p), s1 = at(std::min(p + 1, last));
                int32_t s = s0 + ((((s1 - s0) >> 1) * int32_t(f)) >> 15);
                want[size_t(i)] += int32_t((s * (volume >> 16)) >> 13);
                volume += r.volumeStep;
                uint32_t next = f + (r.increment & 0xFFFF);
                p += int32_t(r.increment >> 16) + (next > 0xFFFF ? 1 : 0);
                f = next & 0xFFFF;
                if (p > r.endPosition / 2) {
                    if (r.loopLength <= 0) {
                        r.state = kVoixLibre;
                        break;
                    }
                    int32_t lf = int32_t(f) - int32_t(r.loopFraction);
                    p -= r.loopLength / 2 + (lf < 0 ? 1 : 0);
                    f = uint32_t(lf) & 0xFFFF;
                    if (p < 0 || p > r.endPosition / 2) p = 0;
                }
                if (p > last) p = last;
            }
            r.position = p * 2;
            r.fraction = uint16_t(f);
            r.previousVolume = v.previousVolume;
            ASSERT_EQ(got, want) << "trial " << trial << " chunk " << chunk;
            ASSERT_EQ(v.position, r.position) << "trial " << trial << " chunk " << chunk;
            ASSERT_EQ(v.fraction, r.fraction) << "trial " << trial << " chunk " << chunk;
            ASSERT_EQ(v.state, r.state) << "trial " << trial << " chunk " << chunk;
        }
        DisposeHandleMem(ha);
        DisposeHandleMem(hb);
    }
}

}  // namespace
