// ZPAK decoding speed on a minute of 44.1 kHz stereo 16-bit audio (a chord of sines with a slow
// tremolo, a gliding partial and noise), reported as a real-time factor. Each channel is one ZPAK
// stream, as tracks and sound-base samples are; the streams are decoded into fixed blocks, or
// into growing handles as the sound base does. For comparison, the two channels interleaved in
// one stream (where the predictor does poorly).
#include "platform/core/memory.h"
#include "platform/codecs/pack_stream.h"
#include "platform/codecs/zpak.h"
#include "tests/support/zpak_encoder.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {
constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr size_t kFrames = size_t(kRate) * kSeconds;

std::vector<int16_t> Channel(int channel)
{
    std::mt19937 rng(100 + channel);
    std::normal_distribution<double> noise(0.0, 120.0);
    const double kChord[] = {220.0, 277.18, 329.63, 440.0};
    std::vector<int16_t> out(kFrames);
    for (size_t i = 0; i < kFrames; i++) {
        double t = double(i) / kRate;
        double v = 0;
        for (int k = 0; k < 4; k++) v += 3500 * std::sin(2 * M_PI * kChord[k] * (1 + 0.002 * channel) * t + k);
        v *= 0.75 + 0.25 * std::sin(2 * M_PI * 0.5 * t);
        v += 1500 * std::sin(2 * M_PI * (600 + 400 * std::sin(0.3 * t)) * t);
        v += noise(rng);
        out[i] = int16_t(std::lround(std::fmax(-32768, std::fmin(32767, v))));
    }
    return out;
}

struct Encoded {
    std::vector<uint8_t> streams[2];
    std::vector<uint8_t> interleaved;
};

const Encoded& Audio()
{
    static Encoded e = [] {
        Encoded r;
        std::vector<int16_t> left = Channel(0), right = Channel(1), both(2 * kFrames);
        ZpakEncodeOptions options;
        options.blockLength = 4096;
        options.history = 8;
        r.streams[0] = ZpakEncode(left, options);
        r.streams[1] = ZpakEncode(right, options);
        for (size_t i = 0; i < kFrames; i++) both[2 * i] = left[i], both[2 * i + 1] = right[i];
        r.interleaved = ZpakEncode(both, options);
        return r;
    }();
    return e;
}

bool DecodeInto(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out)
{
    PackStream* in = InitPackStreamPtr(const_cast<uint8_t*>(stream.data()), uint32_t(stream.size()), 0, 0);
    PackStream* o = InitPackStreamPtr(out.data(), uint32_t(out.size()), 0, 1);
    bool ok = UnpackWholeStream(in, o) == 1 && o->position == out.size();
    DisposePackStream(in);
    DisposePackStream(o);
    return ok;
}

bool DecodeIntoHandle(const std::vector<uint8_t>& stream, size_t expected)
{
    PackStream* in = InitPackStreamPtr(const_cast<uint8_t*>(stream.data()), uint32_t(stream.size()), 0, 0);
    Handle h = NewHandleMem(0, FourCC('b', 'n', 'c', 'h'));
    PackStream* o = InitPackStreamHandle(h, 0, 1);
    bool ok = UnpackWholeStream(in, o) == 1;
    DisposePackStream(o);
    ok = ok && GetTailleHandle(h) == expected;
    DisposeHandleMem(h);
    DisposePackStream(in);
    return ok;
}

void Report(benchmark::State& state, size_t codedBytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrames * 4));
    state.counters["realtime_x"] = benchmark::Counter(double(kSeconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["ratio"] = double(kFrames * 4) / double(codedBytes);
}

// Argument: 0 into fixed blocks, 1 into handles.
void BM_DecodeStereoChannels(benchmark::State& state)
{
    const Encoded& e = Audio();
    std::vector<uint8_t> out(kFrames * 2);
    for (auto _ : state) {
        for (const std::vector<uint8_t>& stream : e.streams) {
            bool ok = state.range(0) == 0 ? DecodeInto(stream, out) : DecodeIntoHandle(stream, kFrames * 2);
            if (!ok) {
                state.SkipWithError("decoding failed");
                return;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, e.streams[0].size() + e.streams[1].size());
}
BENCHMARK(BM_DecodeStereoChannels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeStereoInterleaved(benchmark::State& state)
{
    const Encoded& e = Audio();
    std::vector<uint8_t> out(kFrames * 4);
    for (auto _ : state) {
        if (!DecodeInto(e.interleaved, out)) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, e.interleaved.size());
}
BENCHMARK(BM_DecodeStereoInterleaved)->Unit(benchmark::kMillisecond);
}  // namespace
