// Decoding speed of LZW-coded stretches: through the current file (`ReadCar` in LZW mode), as
// the native score reader reads, and straight through the decoder, on 16 MB of score-like data
// and on a harder, noisier kind.
#include "platform/files/current_file.h"
#include "platform/files/lzw.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t kDecodedSize = size_t(16) << 20;

// Score-like data: measures of note records for two voices (a time that advances, a pitch that
// moves by small steps with now and then a leap, durations from a few rhythms, flags), some
// measures repeating the one before, and now and then a block of random bytes (text, packed
// parameters) that does not code well.
std::vector<uint8_t> ScoreLikeData(size_t size)
{
    std::mt19937 rng(2024);
    static const uint16_t kRhythms[][8] = {
        {0x60, 0x60, 0x60, 0x60}, {0xC0, 0x60, 0x60}, {0x30, 0x30, 0x60, 0xC0},
        {0x60, 0x30, 0x30, 0x60, 0x60}, {0x180}, {0x48, 0x18, 0x60, 0x60, 0x60},
    };
    static const int kRhythmLength[] = {4, 3, 4, 5, 1, 5};
    std::vector<uint8_t> out;
    out.reserve(size + 4096);
    uint32_t time = 0;
    uint16_t measure = 0;
    int pitch[2] = {67, 55};
    std::vector<uint8_t> previousMeasure;
    while (out.size() < size) {
        measure++;
        const uint8_t bar[] = {0x4D, 0x45, uint8_t(measure >> 8), uint8_t(measure), 0x00, 0x04, 0x00, 0x04};
        out.insert(out.end(), std::begin(bar), std::end(bar));
        if (!previousMeasure.empty() && rng() % 4 == 0) {
            // The measure again: the same notes, later.
            for (size_t i = 0; i < previousMeasure.size(); i += 12) {
                uint8_t note[12];
                std::copy(previousMeasure.begin() + long(i), previousMeasure.begin() + long(i) + 12, note);
                uint32_t t = ((uint32_t(note[2]) << 16) | (uint32_t(note[3]) << 8) | note[4]) + 0x180;
                note[2] = uint8_t(t >> 16), note[3] = uint8_t(t >> 8), note[4] = uint8_t(t);
                std::copy(note, note + 12, previousMeasure.begin() + long(i));
            }
            out.insert(out.end(), previousMeasure.begin(), previousMeasure.end());
        } else {
            previousMeasure.clear();
            for (int voice = 0; voice < 2; voice++) {
                int r = int(rng() % 6);
                uint32_t t = time;
                for (int k = 0; k < kRhythmLength[r]; k++) {
                    int step = rng() % 8 == 0 ? int(rng() % 13) - 6 : int(rng() % 5) - 2;
                    pitch[voice] = std::clamp(pitch[voice] + step, 40, 84);
                    uint16_t duration = kRhythms[r][k];
                    const uint8_t note[] = {0x4E, uint8_t(voice), uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t),
                                            uint8_t(pitch[voice]), uint8_t(duration >> 8), uint8_t(duration),
                                            uint8_t(rng() % 16 == 0 ? 0x80 : 0x00),  // flags
                                            0x64, 0x00, 0x00};
                    previousMeasure.insert(previousMeasure.end(), std::begin(note), std::end(note));
                    t += duration;
                }
            }
            out.insert(out.end(), previousMeasure.begin(), previousMeasure.end());
        }
        time += 0x180;
        if (rng() % 16 == 0)
            for (int i = 0, n = 8 + int(rng() % 120); i < n; i++) out.push_back(uint8_t(rng()));
    }
    out.resize(size);
    return out;
}

// A harder case: the same kinds of records with every field drawn at random (voice, pitch,
// duration, flags) and more random blocks, the way a score with little repetition codes.
std::vector<uint8_t> NoisyRecords(size_t size)
{
    std::mt19937 rng(2024);
    std::vector<uint8_t> out;
    out.reserve(size + 256);
    uint32_t time = 0;
    uint16_t measure = 1;
    while (out.size() < size) {
        uint32_t pick = rng() % 32;
        if (pick == 0) {
            for (int i = 0, n = 8 + int(rng() % 56); i < n; i++) out.push_back(uint8_t(rng()));
            continue;
        }
        if (pick == 1) {
            measure++;
            const uint8_t bar[] = {0x4D, 0x45, uint8_t(measure >> 8), uint8_t(measure), 0x00, 0x04, 0x00, 0x04};
            out.insert(out.end(), std::begin(bar), std::end(bar));
            continue;
        }
        static const uint8_t kDurations[] = {0x30, 0x60, 0xC0, 0x18};
        uint8_t duration = kDurations[rng() % 4];
        time += duration;
        const uint8_t note[] = {0x4E, uint8_t(rng() % 4), uint8_t(time >> 16), uint8_t(time >> 8), uint8_t(time),
                                uint8_t(55 + rng() % 24), 0x00, duration, uint8_t(rng() % 8 == 0 ? 0x80 : 0x00),
                                0x64, 0x00, 0x00};
        out.insert(out.end(), std::begin(note), std::end(note));
    }
    out.resize(size);
    return out;
}

// The coded files, made once: 16 MB of data as one coded stretch.
const std::string& CodedFile(int kind)
{
    static std::string paths[2];
    std::string& path = paths[kind];
    if (!path.empty()) return path;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/zv-bench-lzw-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return path;
    ::close(fd);
    std::vector<uint8_t> data = kind == 0 ? ScoreLikeData(kDecodedSize) : NoisyRecords(kDecodedSize);
    FILE* f = std::fopen(pattern.c_str(), "wb");
    InitCodeLZW(f);
    for (uint8_t b : data) PutcLZW(b, f);
    EndCodeLZW(f);
    std::fclose(f);
    static bool cleanup = (std::atexit([] {
                               for (const std::string& p : paths)
                                   if (!p.empty()) std::remove(p.c_str());
                           }),
                           true);
    (void)cleanup;
    path = pattern;
    return path;
}

long FileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// Argument: 0 score-like data, 1 noisy records.
void BM_DecodeThroughCurrentFile(benchmark::State& state)
{
    const std::string& path = CodedFile(int(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("cannot make the coded file");
        return;
    }
    size_t total = 0;
    for (auto _ : state) {
        if (!SonarelOpenFile(path.c_str(), "rb")) {
            state.SkipWithError("cannot open the coded file");
            return;
        }
        SetLZWMode(1);
        size_t n = 0;
        while (ReadCar() != -1) n++;
        SetLZWMode(0);
        CloseFile();
        if (n != kDecodedSize) {
            state.SkipWithError("wrong decoded size");
            return;
        }
        total += n;
    }
    state.SetBytesProcessed(int64_t(total));
    state.counters["ratio"] = double(kDecodedSize) / double(FileSize(path));
}
BENCHMARK(BM_DecodeThroughCurrentFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeGetcLZW(benchmark::State& state)
{
    const std::string& path = CodedFile(int(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("cannot make the coded file");
        return;
    }
    size_t total = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        InitDecodeLZW(f);
        size_t n = 0;
        while (GetcLZW(f) != -1) n++;
        EndDecodeLZW(f);
        std::fclose(f);
        if (n != kDecodedSize) {
            state.SkipWithError("wrong decoded size");
            return;
        }
        total += n;
    }
    state.SetBytesProcessed(int64_t(total));
    state.counters["ratio"] = double(kDecodedSize) / double(FileSize(path));
}
BENCHMARK(BM_DecodeGetcLZW)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace
