// Reads back the PCM WAV files the sound output writes, for tests that check what was heard:
// level, clipping, onsets and pitch.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct WavContents {
    bool ok = false;
    int channels = 0;
    int bits = 0;
    uint32_t rate = 0;
    uint32_t riffSize = 0;
    uint32_t dataSize = 0;
    std::vector<int> samples;  // interleaved; 8-bit data re-centred on 0
    size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
    int At(size_t frame, int channel) const { return samples[frame * size_t(channels) + size_t(channel)]; }
};

inline WavContents ReadWav(const std::string& path)
{
    WavContents w;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return w;
    std::vector<unsigned char> b;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    auto le = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
        return v;
    };
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || le(20, 2) != 1)
        return w;
    w.riffSize = le(4, 4);
    w.channels = int(le(22, 2));
    w.rate = le(24, 4);
    w.bits = int(le(34, 2));
    w.dataSize = le(40, 4);
    if (44 + size_t(w.dataSize) > b.size() || (w.bits != 8 && w.bits != 16) || w.channels < 1) return w;
    if (w.bits == 16) {
        for (size_t i = 0; i + 1 < w.dataSize; i += 2) w.samples.push_back(int16_t(le(44 + i, 2)));
    } else {
        for (size_t i = 0; i < w.dataSize; i++) w.samples.push_back(int(b[44 + i]) - 128);
    }
    w.ok = true;
    return w;
}

// Root mean square of one channel over [first, first + count) frames.
inline double WavRms(const WavContents& w, int channel, size_t first, size_t count)
{
    double sum = 0;
    size_t end = std::min(w.Frames(), first + count);
    if (end <= first) return 0;
    for (size_t i = first; i < end; i++) sum += double(w.At(i, channel)) * w.At(i, channel);
    return std::sqrt(sum / double(end - first));
}

inline int WavPeak(const WavContents& w)
{
    int peak = 0;
    for (int s : w.samples) peak = std::max(peak, std::abs(s));
    return peak;
}

// Frames at which the sound starts after at least `gap` frames of silence (|sample| <= floor).
inline std::vector<size_t> WavOnsets(const WavContents& w, int channel, int floor, size_t gap)
{
    std::vector<size_t> onsets;
    size_t quiet = gap;
    for (size_t i = 0; i < w.Frames(); i++) {
        if (std::abs(w.At(i, channel)) <= floor) {
            quiet++;
        } else {
            if (quiet >= gap) onsets.push_back(i);
            quiet = 0;
        }
    }
    return onsets;
}

// Frequency of a steady tone over [first, first + count) frames, from its upward zero crossings.
inline double WavPitch(const WavContents& w, int channel, size_t first, size_t count)
{
    size_t end = std::min(w.Frames(), first + count);
    long crossings = 0;
    size_t firstCross = 0, lastCross = 0;
    for (size_t i = first + 1; i < end; i++) {
        if (w.At(i - 1, channel) < 0 && w.At(i, channel) >= 0) {
            if (crossings == 0) firstCross = i;
            lastCross = i;
            crossings++;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) * w.rate / double(lastCross - firstCross);
}
