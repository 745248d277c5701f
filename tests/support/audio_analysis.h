// Plain measurements of rendered sound for the synthesiser tests: the amplitude of one frequency
// (a single DFT bin), the pitch by normalised autocorrelation refined between lags, and a 16-bit
// mono WAV writer whose files tests read back with wav_reader.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

// The amplitude of frequency f (Hz) in s[from, from + count), Hann-windowed.
inline double AmplitudeFrequence(const std::vector<int16_t>& s, size_t from, size_t count, double f, double rate)
{
    double re = 0, im = 0, poids = 0;
    for (size_t i = 0; i < count && from + i < s.size(); i++) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(count));
        const double a = 2 * std::numbers::pi * f * double(i) / rate;
        re += w * s[from + i] * std::cos(a);
        im -= w * s[from + i] * std::sin(a);
        poids += w;
    }
    return poids > 0 ? 2 * std::sqrt(re * re + im * im) / poids : 0;
}

// The pitch (Hz) of s[from, from + count) between minHz and maxHz: the shortest lag whose
// normalised autocorrelation is within 10 % of the best, refined by a parabola through its
// neighbours. 0 when nothing periodic is found.
inline double PitchAutocorrelation(const std::vector<int16_t>& s, size_t from, size_t count, double rate, double minHz,
                                   double maxHz)
{
    const size_t premier = size_t(rate / maxHz), dernier = size_t(rate / minHz) + 1;
    if (from + count + dernier + 1 > s.size()) return 0;
    std::vector<double> r(dernier + 2, 0.0);
    for (size_t l = premier - 1; l <= dernier + 1; l++) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i < from + count; i++) {
            xy += double(s[i]) * s[i + l];
            xx += double(s[i]) * s[i];
            yy += double(s[i + l]) * s[i + l];
        }
        r[l] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    }
    double meilleur = 0;
    for (size_t l = premier; l <= dernier; l++) meilleur = std::max(meilleur, r[l]);
    if (meilleur <= 0.3) return 0;
    for (size_t l = premier; l <= dernier; l++) {
        if (r[l] >= 0.9 * meilleur && r[l] >= r[l - 1] && r[l] >= r[l + 1]) {
            const double d = r[l - 1] - 2 * r[l] + r[l + 1];
            const double decalage = d != 0 ? 0.5 * (r[l - 1] - r[l + 1]) / d : 0;
            return rate / (double(l) + decalage);
        }
    }
    return 0;
}

inline double Cents(double f, double reference) { return 1200 * std::log2(f / reference); }

// Writes 16-bit mono samples as a PCM WAV file; false when it cannot be written.
inline bool EcritWavMono(const std::string& path, const std::vector<int16_t>& s, uint32_t rate)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) std::fputc(int((v >> (8 * i)) & 0xFF), f);
    };
    const uint32_t data = uint32_t(s.size() * 2);
    std::fputs("RIFF", f);
    le(36 + data, 4);
    std::fputs("WAVEfmt ", f);
    le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(rate * 2, 4), le(2, 2), le(16, 2);
    std::fputs("data", f);
    le(data, 4);
    for (int16_t v : s) le(uint16_t(v), 2);
    return std::fclose(f) == 0;
}
