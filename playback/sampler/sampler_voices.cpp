// Pitch tables and the loops that add a voice into a mixing buffer.
#include "playback/sampler/sampler_voices.h"

#include "playback/mixer/wide_kernels.h"
#include "playback/sampler/samples.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t* TabIncrementDigit = nullptr;  // 257 entries, 128 = the root key
float TabComma[257];
int32_t lastMasterTune = -1;

// The 16-bit data of a playable sample, big-endian as the record stores it.
// Reads are held inside the block whatever the voice's end and loop fields say.
struct Donnees {
    const uint8_t* data = nullptr;
    int32_t last = -1;
    explicit Donnees(Handle sample)
    {
        if (sample == nullptr) return;
        uint32_t size = GetTailleHandle(sample);
        if (size < uint32_t(kEchantillonHeaderSize) + 2) return;
        data = reinterpret_cast<const uint8_t*>(*sample) + kEchantillonHeaderSize;
        last = int32_t((size - kEchantillonHeaderSize) / 2) - 1;
    }
    int32_t operator[](int32_t i) const
    {
        i = std::clamp(i, 0, last);
        return int16_t(uint16_t(data[2 * i] << 8 | data[2 * i + 1]));
    }
};

// One step of `increment` along the sample with the end and loop rules; false when a voice
// without a loop has reached its end (it is then free).
ZV_DANS_NOYAU bool Avance(VoixDigit* v, int32_t* p, uint32_t* f, bool strict)
{
    uint32_t next = (*f & 0xFFFF) + (v->increment & 0xFFFF);
    *p += int32_t(v->increment >> 16) + (next > 0xFFFF ? 1 : 0);
    *f = next & 0xFFFF;
    int32_t end = v->endPosition / 2;
    bool past = strict ? *p > end : *p >= end;
    if (!past) return true;
    if (v->loopLength <= 0) {
        v->state = kVoixLibre;
        return false;
    }
    int32_t lf = int32_t(*f & 0xFFFF) - int32_t(v->loopFraction);
    *p -= v->loopLength / 2 + (lf < 0 ? 1 : 0);
    *f = uint32_t(lf) & 0xFFFF;
    if (*p < 0 || *p > end) *p = 0;
    return true;
}

}  // namespace

short CalculeTabIncrementDigit(int32_t tune)
{
    if (TabIncrementDigit != nullptr && tune == lastMasterTune) return 1;
    if (TabIncrementDigit == nullptr) {
        TabIncrementDigit = reinterpret_cast<uint32_t*>(NewPtrMemClear(257 * sizeof(uint32_t), FourCC('I', 'n', 'c', 'r')));
        if (TabIncrementDigit == nullptr) return 0;
    }
    double b[12];
    for (int k = 0; k < 12; k++) b[k] = std::pow(1.0594630943592953, k) * tune * 14.894545454545455;
    for (int s = 0; s <= 128; s++) TabIncrementDigit[128 + s] = uint32_t(b[s % 12] * double(1 << (s / 12)));
    for (int s = 1; s <= 128; s++) {
        int k = 12 - 1 - (s - 1) % 12, octave = (s - 1) / 12 + 1;
        TabIncrementDigit[128 - s] = uint32_t(b[k] / double(1 << octave));
    }
    for (int c = 0; c <= 100; c++) TabComma[c * 256 / 100] = float(std::pow(2.0, c / 1200.0));
    for (int c = 0; c < 100; c++) {
        int a = c * 256 / 100, z = (c + 1) * 256 / 100;
        for (int i = a + 1; i < z; i++) TabComma[i] = TabComma[a] + (TabComma[z] - TabComma[a]) * float(i - a) / float(z - a);
    }
    lastMasterTune = tune;
    return 1;
}

void DisposeTabIncrementDigit()
{
    if (TabIncrementDigit != nullptr) DisposePtrMem(TabIncrementDigit);
    TabIncrementDigit = nullptr;
    lastMasterTune = -1;
}

bool IsPhysicalOversampling(short quality) { return quality >= 2; }

uint32_t CalculeIncrementVoix(uint32_t rate, int32_t semitones, int32_t fine, uint32_t outputRate, short quality)
{
    if (TabIncrementDigit == nullptr && CalculeTabIncrementDigit(4400) == 0) return 0;
    if (outputRate == 0) return 0;
    int32_t index = semitones + 128 + (fine >> 8);
    int32_t fraction = fine & 255;
    index = std::clamp(index, 0, 256);
    float v = float(rate) * float(TabIncrementDigit[index]) / float(outputRate);
    if (fraction != 0) v *= TabComma[fraction];
    uint32_t increment = v >= 4294967040.0f ? 0xFFFFFFFCu : uint32_t(v) & ~3u;
    return IsPhysicalOversampling(quality) ? increment / 2 : increment;
}

void AsmAjouteVoixAuBufferLM(VoixDigit* v, int32_t* buffer, long count)
{
    Donnees a(v->sample);
    if (a.data == nullptr) return;
    int32_t p = v->position / 2;
    uint32_t f = v->fraction;
    int32_t volume = v->volume;
    for (long i = 0; i < count; i++) {
        buffer[i] += (a[p] * volume) >> 13;
        if (!Avance(v, &p, &f, false)) break;
    }
    v->position = p * 2;
    v->fraction = uint16_t(f);
}

namespace {

constexpr int32_t kFenetre = 1024;  // values of a stretch decoded at once

// Outputs that the interpolating loop can take from (p, f) on without reaching the end or the
// last value: every output reads p_j and p_j + 1 within the data, and every advance but the last
// stays at or before the end, where the general step takes over.
ZV_DANS_NOYAU long SansBord(int32_t p, uint32_t f, uint64_t increment, int32_t end, int32_t last, long count)
{
    int64_t a = (int64_t(end - p) + 1) * 65536 - f, b = int64_t(last - p) * 65536 - f;
    if (a < 1 || b < 1) return 0;
    if (increment == 0) return count;
    int64_t n1 = (a - 1) / int64_t(increment), n2 = (b - 1) / int64_t(increment) + 1;
    // The decoded stretch holds the values read.
    int64_t n3 = (int64_t(kFenetre - 2) * 65536 - f) / int64_t(increment);
    return long(std::max<int64_t>(0, std::min({n1, n2, n3, int64_t(count)})));
}

// The interpolating loop, with or without the cross-fade. Stretches that stay clear of the end
// and the last value run from the values decoded into a local table (the cross-fade applied
// once per value); each step at the edge takes the general rules. The position is held within
// the data read (its end at most the last value), so that only the following value needs a bound.
template <bool kFondu>
ZV_DANS_NOYAU void BoucleHM(VoixDigit* v, const Donnees& a, const Donnees& b, int32_t* buffer, long count)
{
    const int32_t last = kFondu ? std::min(a.last, b.last) : a.last;
    const int32_t x = v->crossFade;
    int32_t p = std::clamp(v->position / 2, 0, last);
    uint32_t f = v->fraction;
    int64_t volume = int64_t(v->previousVolume) << 16;
    // The voice's fields in locals: the buffer's writes could otherwise alias them.
    const int32_t step = v->volumeStep, whole = int32_t(v->increment >> 16), end = v->endPosition / 2;
    const uint32_t part = v->increment & 0xFFFF;
    const uint64_t increment = v->increment;
    auto value = [](const Donnees& d, int32_t i) { return int32_t(int16_t(uint16_t(d.data[2 * i] << 8 | d.data[2 * i + 1]))); };
    auto mixed = [&](int32_t i) {
        int32_t s = value(a, i);
        if constexpr (kFondu) {
            int32_t t = value(b, i);
            s = t - (((t - s) * x) >> 8);
        }
        return s;
    };
    int32_t w[kFenetre];
    for (long i = 0; i < count;) {
        long n = SansBord(p, f, increment, end, last, count - i);
        if (n > 1) {
            int32_t span = int32_t((f + uint64_t(n - 1) * increment) >> 16) + 2;
            for (int32_t k = 0; k < span; k++) w[k] = mixed(p + k);
            uint64_t at = f;
            int32_t* out = buffer + i;
            for (long j = 0; j < n; j++, at += increment) {
                int32_t q = int32_t(at >> 16), fr = int32_t(at & 0xFFFF);
                int32_t s0 = w[q], s1 = w[q + 1];
                int32_t s = s0 + ((((s1 - s0) >> 1) * fr) >> 15);
                out[j] += int32_t((s * (volume >> 16)) >> 13);
                volume += step;
            }
            p += int32_t(at >> 16);
            f = uint32_t(at & 0xFFFF);
            if (p > last) p = last;
            i += n;
            continue;
        }
        int32_t q = p < last ? p + 1 : last;
        int32_t s0 = mixed(p), s1 = mixed(q);
        int32_t s = s0 + ((((s1 - s0) >> 1) * int32_t(f)) >> 15);
        buffer[i] += int32_t((s * (volume >> 16)) >> 13);
        volume += step;
        i++;
        uint32_t next = f + part;
        p += whole + int32_t(next >> 16);
        f = next & 0xFFFF;
        if (p > end) {
            p -= whole + int32_t(next >> 16);  // the general rule takes the step again
            f = (next - part) & 0xFFFF;
            if (!Avance(v, &p, &f, true)) break;
        }
        if (p > last) p = last;
    }
    v->position = p * 2;
    v->fraction = uint16_t(f);
}

}  // namespace

ZV_NOYAU_LARGE void AsmAjouteVoixAuBufferHM(VoixDigit* v, int32_t* buffer, long count)
{
    Donnees a(v->sample);
    if (a.data == nullptr) return;
    Donnees b(v->crossFade < 256 ? v->secondSample : nullptr);
    if (b.data != nullptr) BoucleHM<true>(v, a, b, buffer, count);
    else BoucleHM<false>(v, a, b, buffer, count);
}

namespace {

// The area-averaging loop: each output is the mean of the sample over the interval it covers (a
// box filter of the output's width), so that voices played fast do not alias. Positions run one
// sample at a time across the interval, with the end and loop rules of the nearest-sample loop.
template <bool kFondu>
void BoucleVHM(VoixDigit* v, const Donnees& a, const Donnees& b, int32_t* buffer, long count)
{
    const int32_t x = v->crossFade;
    auto s = [&](int32_t i) {
        int32_t va = a[i];
        if constexpr (kFondu) va += ((256 - x) * (b[i] - va)) >> 8;
        return va;
    };
    int32_t p = v->position / 2;
    uint32_t f = v->fraction;
    int32_t last = v->lastValue;
    int64_t volume = int64_t(v->previousVolume) << 16;
    const int32_t step = v->volumeStep, end = v->endPosition / 2;
    const uint64_t increment = v->increment;
    bool libre = false;
    // One sample on; false when a voice without a loop has reached its end.
    auto avance = [&]() {
        p++;
        if (p < end) return true;
        if (v->loopLength <= 0) return false;
        int32_t lf = int32_t(f & 0xFFFF) - int32_t(v->loopFraction);
        p -= v->loopLength / 2 + (lf < 0 ? 1 : 0);
        f = uint32_t(lf) & 0xFFFF;
        if (p < 0 || p > end) p = 0;
        return true;
    };
    for (long i = 0; i < count && !libre; i++) {
        uint64_t f0 = f & 0xFFFF, g = f0 + increment;
        uint64_t k = g >> 16;
        int32_t out;
        if (k == 0) {
            f = uint32_t(g);
            int32_t y = s(p) + (((s(p + 1) - s(p)) * int32_t(f >> 1)) >> 15);
            out = (y + last) >> 1;
            last = y;
        } else {
            f = uint32_t(g & 0xFFFF);
            int64_t w = int64_t(65536 - f0);
            int64_t area = (int64_t((s(p + 1) + last) >> 1) * (w >> 1)) >> 15;
            for (uint64_t j = 1; j <= k; j++) {
                if (!avance()) {
                    libre = true;
                    break;
                }
                if (j < k) {
                    area += (s(p) + s(p + 1)) >> 1;
                    w += 65536;
                } else {
                    int32_t y = s(p) + (((s(p + 1) - s(p)) * int32_t(f >> 1)) >> 15);
                    w += f;
                    last = y;
                    area += (int64_t(f >> 1) * ((y + s(p)) >> 1)) >> 15;
                }
            }
            out = int32_t(area * 65536 / std::max<int64_t>(w, 1));
        }
        buffer[i] += int32_t((int64_t(out) * (volume >> 16)) >> 13);
        volume += step;
    }
    if (libre) v->state = kVoixLibre;
    v->position = p * 2;
    v->fraction = uint16_t(f);
    v->lastValue = last;
    v->previousVolume = int16_t(std::clamp<int64_t>(volume >> 16, 0, 32767));
}

}  // namespace

void AjouteVoixAuBufferVHM(VoixDigit* v, int32_t* buffer, long count)
{
    Donnees a(v->sample);
    if (a.data == nullptr) return;
    Donnees b(v->crossFade < 256 ? v->secondSample : nullptr);
    if (b.data != nullptr) BoucleVHM<true>(v, a, b, buffer, count);
    else BoucleVHM<false>(v, a, b, buffer, count);
}
