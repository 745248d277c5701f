// Decoding a digital track's 60-second mono chunk of each codec into its stream; the "realtime"
// counter is the seconds of sound decoded per second (the aim: above 150 for Ogg and MP3).
#include "platform/files/sample_streams.h"
#include "playback/tracks/track_decoders.h"
#include "tests/support/audio_encoders.h"
#include "tests/support/zpak_encoder.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int32_t kSamples = 60 * 44100;

const std::vector<int16_t>& Tone()
{
    static const std::vector<int16_t> tone = [] {
        std::vector<int16_t> v = SinusTest(kSamples, 440, 8000);
        std::vector<int16_t> b = SinusTest(kSamples, 1234, 3000);
        for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(v[i] + b[i]);
        return v;
    }();
    return tone;
}

void DecodeChunk(benchmark::State& state, short codec, const std::vector<uint8_t>& code)
{
    for (auto _ : state) {
        short flux = CreateFlux("FlxBench", kSamples, 1);
        short ok = DecodeMorceauPiste(flux, codec, code.data(), int32_t(code.size()), kSamples, kSamples);
        benchmark::DoNotOptimize(ok);
        DisposeFlux(flux);
        if (!ok) state.SkipWithError("the chunk did not decode");
    }
    state.counters["realtime"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TrackChunkOgg(benchmark::State& state)
{
    static const std::vector<uint8_t> code = EncodeOggTest(Tone(), 1, 44100);
    DecodeChunk(state, kCodecPisteOgg, code);
}
BENCHMARK(BM_TrackChunkOgg)->Unit(benchmark::kMillisecond);

void BM_TrackChunkMp3(benchmark::State& state)
{
    static const std::vector<uint8_t> code = EncodeMp3Test(Tone());
    DecodeChunk(state, kCodecPisteMP3, code);
}
BENCHMARK(BM_TrackChunkMp3)->Unit(benchmark::kMillisecond);

void BM_TrackChunkZpak(benchmark::State& state)
{
    static const std::vector<uint8_t> code = ZpakEncode(Tone());
    DecodeChunk(state, 3, code);
}
BENCHMARK(BM_TrackChunkZpak)->Unit(benchmark::kMillisecond);

}  // namespace
