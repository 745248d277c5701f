// The spectral synthesiser. Runs on the main thread (sung tracks are rendered in idle time ahead of
// playback; the audio task only plays the finished stream).
#include "singing/synthesis/spectral.h"

#include "score/native/native_subsystem_records.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/klatt.h"

#include <cmath>
#include <cstring>

namespace {

// Tied to the 30-bit phase of the partials: a phase shifted right by 16 gives an index of 0 to
// 16383, one full turn of the table. Changing the size means changing the phase mask, the shift
// and the increment scale as well.
constexpr int kTailleCos = 16384;
float* gTabCos = nullptr;
// One generator shared by all states, so the phases and jitter a voice gets depend on the order in
// which voices are rendered.
uint32_t gAlea = 1;

// The sources of the frequency warp's seven points (Hz); their targets follow the singer.
constexpr float kSourcesDeformation[7] = {0.0f, 310.0f, 1500.0f, 2400.0f, 3600.0f, 4650.0f, 22050.0f};

// Builds the table on first use, one cosine period in steps of 2 pi / 16384, and again after
// TimbrexDisposeSynthesis has freed it. The test takes no lock and relies on the main thread being
// the only caller.
const float* TabCos()
{
    if (gTabCos == nullptr) {
        gTabCos = new float[kTailleCos];
        for (int i = 0; i < kTailleCos; ++i)
            gTabCos[i] = static_cast<float>(std::cos(i * 0.0003834951969604492));
    }
    return gTabCos;
}

// A value of -0x4000 .. 0x3FFF, as (rand() & 0x7FFF) - 0x4000 gave.
int32_t AleaCentre()
{
    gAlea = gAlea * 1103515245u + 12345u;
    return static_cast<int32_t>((gAlea >> 16) & 0x7FFF) - 0x4000;
}

inline float Borne(float v, float bas, float haut)
{
    return v < bas ? bas : (v > haut ? haut : v);
}

// A value of the spectrum at fractional bin `position` (linear), 0 past its end.
inline float Interpole(const float* s, int32_t bins, float position)
{
    // Written as a negated comparison so that a NaN position also gives 0 and never reaches the
    // integer cast.
    if (!(position >= 0.0f) || position >= static_cast<float>(bins))
        return 0.0f;
    const int32_t i = static_cast<int32_t>(position);
    const float v0 = s[i];
    // The last bin has no right neighbour and is held flat up to its end.
    const float v1 = i + 1 < bins ? s[i + 1] : v0;
    return v0 + (v1 - v0) * (position - static_cast<float>(i));
}

// Does its work once per state, so each entry point can call it first. The caller must supply a
// state whose `initialise` is zero; the memset then starts the partials at amplitude 0, so the
// first sound fades in.
void InitialiseEtat(EtatTimbrex* e)
{
    if (e->initialise)
        return;
    std::memset(e, 0, sizeof *e);
    for (int h = 0; h < kTimbrexPartiels; ++h) {
        e->increment[h] = 100 * (h + 1);
        const int32_t r = AleaCentre();
        // The random value, taken as a fraction of 0 to 1, is spread over nearly the whole 30-bit
        // turn. Scattered starting phases keep the partials from all peaking on the same sample.
        e->phase[h] = static_cast<uint32_t>(std::fabs(r / 16384.0f) * 1.0736599e+09f) & 0x3FFFFFFFu;
        // How far each partial strays from its exact harmonic: nothing for the first, 0.042 for h
        // = 7, 0.1 for h = 8, 1.0 for h = 25. Low partials carry the pitch and stay steady, high
        // ones blur into noise.
        float part;
        if (h < 8)
            part = h * 0.006f;
        else if (h < 25)
            part = (h - 8) * 0.036f + 0.1f;
        else if (h < 50)
            part = (h - 25) * 0.036f + 1.0f;
        else
            part = 1.6f;
        e->partJitter[h] = part;
    }
    e->ouverture = 1.0f;
    e->initialise = 1;
}

// The spectra of a fragment as far as its block backs them (0 for a formant fragment).
int32_t RangeesValides(const Fragment* f)
{
    return NbSpectresValides(f);
}

// Spectrum `rangee` of the fragment copied into a scratch spectrum of 256 bins (a wider one cut, a
// narrower one padded with zeros; rows out of the block give an empty spectrum).
void CopieSpectre(const Fragment* f, int32_t rangee, float* dest)
{
    std::memset(dest, 0, sizeof(float) * kTimbrexBins);
    const int32_t rangees = RangeesValides(f);
    const int32_t taille = f != nullptr ? f->spectral.TailleSpectre : 0;
    if (rangees < 1 || taille < 1 || f->spectral.spectres == nullptr)
        return;
    // With at least one valid spectrum, a row outside the block is clamped to the first or last
    // one; the empty result is left to fragments that have no usable spectra.
    if (rangee < 0)
        rangee = 0;
    if (rangee >= rangees)
        rangee = rangees - 1;
    const float* source = f->spectral.spectres + static_cast<size_t>(rangee) * static_cast<size_t>(taille);
    std::memcpy(dest, source, sizeof(float) * static_cast<size_t>(taille < kTimbrexBins ? taille : kTimbrexBins));
}

// Spectra idx and idx + 1 of the fragment mixed at fraction t (a single spectrum stands alone).
void SpectreAuPoint(const Fragment* f, int32_t idx, float t, float* dest)
{
    CopieSpectre(f, idx, dest);
    if (t > 0.0f && idx + 1 < RangeesValides(f)) {
        float suivant[kTimbrexBins];
        CopieSpectre(f, idx + 1, suivant);
        // Mixing into `dest` while reading it works because MorpheSpectres reads each bin before
        // writing that same bin. Gains of 100 leave both spectra at full level.
        MorpheSpectres(dest, 100.0f, suivant, 100.0f, kTimbrexBins, dest, t);
    }
}

// Position of frame j of n in the fragment's spectra: index and fraction.
void PositionSimple(Fragment* f, int64_t j, int64_t n, int32_t* idx, float* fraction)
{
    *fraction = 0.0f;
    const int32_t nb = RangeesValides(f);
    if (nb < 1 || n < 1) {
        *idx = 0;
        return;
    }
    if (f->TypeFrag == 0) {
        // Type 0 is stretched over the whole element: with 10 spectra and 40 frames, frame 6 gives
        // index 1 and fraction 0.5. From the last spectrum on, the position is held there.
        const int64_t i = j * nb / n;
        if (i < nb - 1) {
            *idx = static_cast<int32_t>(i < 0 ? 0 : i);
            *fraction = static_cast<float>(static_cast<double>(nb) * static_cast<double>(j) / static_cast<double>(n) - static_cast<double>(i));
        } else {
            *idx = nb - 1;
        }
        return;
    }
    // Avoids a division by zero below. The default is written into the fragment itself, which is
    // why it is not const here.
    if (f->spectral.StepLength == 0)
        f->spectral.StepLength = 256;
    // Other types run at their own speed, one spectrum per StepLength samples, whatever `n` is;
    // the fraction stays 0.
    int64_t i = j * kKlattEchantillonsParFrame / f->spectral.StepLength;
    if (i < 0)
        i = 0;
    if (i >= nb) {
        if (f->TypeFrag == 3) {
            i = nb - 1;
        } else {
            // Past its end the fragment is read back and forth: with 4 spectra the cycle is 7 long
            // and the indices run 0 1 2 3 3 2 1, then 0 again.
            const int64_t aller = 2 * static_cast<int64_t>(nb) - 1;
            i %= aller;
            if (i >= nb)
                i = aller - i;
            if (i >= nb)
                i = nb - 1;
        }
    }
    *idx = static_cast<int32_t>(i);
}

// The result points into the voice's own array and lasts no longer than it. Null, for a missing
// voice or an index such as -1, tells callers to fall back on the fragment they were handed.
Fragment* FragmentDeVoix(const VoixChanteur* voix, int16_t index)
{
    if (voix == nullptr || voix->fragments == nullptr || index < 0 || index >= voix->nbFragments)
        return nullptr;
    return &voix->fragments[index];
}

}  // namespace

// Fixes the jitter and the starting phases drawn from now on; a state already initialised keeps
// the phases it has.
void TimbrexSeedGenerateur(uint32_t graine)
{
    gAlea = graine;
}

// Gains are percentages, and one below 1 mutes its spectrum altogether. At gains of 100 and t =
// 0.25 the result is 0.75 a + 0.25 b. `out` may be `a` or `b` itself.
void MorpheSpectres(const float* a, float gainA, const float* b, float gainB, int32_t bins, float* out, float t)
{
    const float gA = gainA < 1.0f ? 0.0f : gainA / 100.0f;
    const float gB = gainB < 1.0f ? 0.0f : gainB / 100.0f;
    for (int32_t i = 0; i < bins; ++i)
        out[i] = a[i] * gA * (1.0f - t) + b[i] * gB * t;
}

// Moves the formants by a piecewise linear warp: each output bin is traced back to the source
// frequency it comes from and read there. With coeffF1 at 1.2 and factor 1, the 310 Hz point lands
// on 372 Hz, so output at 186 Hz reads the source at 155 Hz. `in` and `out` must not overlap,
// since bins already passed are read again.
void DeformeSpectre(float factor, const VoixParam* voix, const float* in, float* out, int32_t bins)
{
    if (bins < 1)
        return;
    float cibles[7];
    cibles[0] = 0.0f;
    cibles[1] = 310.0f * voix->coeffF1 * factor;
    cibles[2] = 1500.0f * voix->coeffF2 * factor;
    // The jitter state is in cents: 1200 doubles the frequency of the point.
    if (voix->F1_Jitter_max != 0.0f)
        cibles[2] *= std::exp2(voix->etatJitterF1 / 1200.0f);
    // This point takes only half of the lip effect: a factor of 0.58 counts as 0.79 here.
    cibles[3] = 2400.0f * voix->coeffF3 * (factor + 1.0f) / 2.0f;
    if (voix->F2_Jitter_max != 0.0f)
        cibles[3] *= std::exp2(voix->etatJitterF2 / 1200.0f);
    cibles[4] = 3600.0f * voix->coeffF4;
    cibles[5] = 4650.0f * voix->coeffF5;
    cibles[6] = 22050.0f;
    // Each point stays above the one before (and a zero or hostile scale cannot make a segment
    // empty), all of them below the top.
    for (int k = 1; k < 6; ++k) {
        if (!(cibles[k] >= cibles[k - 1] + 1.0f))
            cibles[k] = cibles[k - 1] + 1.0f;
        // The ceiling drops by 1 Hz for each point still to come, from 22049 for k = 5 to 22045
        // for k = 1, so the later points still fit in order and no segment divides by zero.
        if (cibles[k] > 22050.0f - static_cast<float>(6 - k))
            cibles[k] = 22050.0f - static_cast<float>(6 - k);
    }
    const float hzParBin = 44100.0f / (2.0f * static_cast<float>(bins));
    int k = 0;
    for (int32_t i = 0; i < bins; ++i) {
        const float g = static_cast<float>(i) * hzParBin;
        if (g >= 22050.0f) {
            out[i] = in[i];
            continue;
        }
        // The frequency only rises from bin to bin, so the segment found for one bin is a valid
        // start for the next.
        while (k < 5 && g > cibles[k + 1])
            ++k;
        const float source = kSourcesDeformation[k] + (g - cibles[k]) * (kSourcesDeformation[k + 1] - kSourcesDeformation[k]) /
                                                          (cibles[k + 1] - cibles[k]);
        out[i] = Interpole(in, bins, source / hzParBin);
    }
}

// Adds up cosine partials at multiples of `pitch`, their levels read from the spectrum. Amplitudes
// and increments glide linearly from where the last call left them to this call's targets, so
// successive blocks must use the same state, in order, to join without clicks. With `replace` at 0
// the result is added to what `out` holds.
void GenerateSamplesFromSpectre(float pitch, float breathiness, float noise, const VoixParam* voix, EtatTimbrex* state,
                                const float* spectrum, int32_t bins, int16_t* out, int32_t count, short replace)
{
    InitialiseEtat(state);
    const float* tabCos = TabCos();
    // Only the first 256 bins are read: a wider spectrum is cut, a narrower one padded.
    float s[kTimbrexBins];
    std::memset(s, 0, sizeof s);
    if (spectrum != nullptr && bins > 0)
        std::memcpy(s, spectrum, sizeof(float) * static_cast<size_t>(bins < kTimbrexBins ? bins : kTimbrexBins));

    float cible[kTimbrexPartiels];
    int32_t incrementCible[kTimbrexPartiels];
    float sommeCibles = 0.0f;
    const float jitter = voix->clipping * 0.04f + noise * 4.0f + 0.25f;
    // An open_ratio of 50 gives no tilt and a flat factor of 0.5. At 80 the tilt is 0.004, so the
    // first partial gets 0.8 and the factor falls towards 0.5 as h nears 75.
    const float tilt = (voix->open_ratio - 50.0f) * 0.00013333333f;
    // The lower the pitch, the stronger the first six partials: 50 / pitch adds 0.5 at 100 Hz and
    // 1 at 50 Hz. At the lower bound of -1 the first partial is silenced.
    float grave = voix->graveAigu * 0.2f + (pitch > 0.0f ? 50.0f / pitch : 3.0f);
    grave = Borne(grave, -1.0f, 3.0f);
    const float basses[6] = {1 + grave, 1 + 2 * grave / 3, 1 + grave / 2, 1 + grave / 3, 1 + grave / 4, 1 + grave / 5};
    int K = 0;
    for (int h = 0; h < kTimbrexPartiels; ++h) {
        // The random term, scaled to -1 .. 1, is drawn anew for each partial at each call. The
        // first partial has a partJitter of 0 and stays exactly on the pitch.
        const float f = pitch * static_cast<float>(h + 1) +
                        pitch * state->partJitter[h] * jitter * static_cast<float>(AleaCentre()) * 6.1035156e-05f;
        // Converts Hz to phase per sample: 2^30 / 44100, about 24348 for each Hz. The bounds on
        // the next line come before the cast, which is undefined for a float out of range.
        const float inc = f * 16384.0f * 1.4860771f;
        incrementCible[h] = std::isfinite(inc) ? static_cast<int32_t>(Borne(inc, 0.0f, 1.0e9f)) : 0;
        float a = 0.0f;
        if (f > 0.0f && f <= 15000.0f) {
            a = Interpole(s, kTimbrexBins, f * 512.0f / 44100.0f);
            if (std::fabs(a) <= 1e-7f)
                a = 0.0f;
            a *= (75.0f - static_cast<float>(h)) * tilt + 0.5f;
            // Low breathiness lifts what lies below 1000 Hz, by 2.5 at 0; high breathiness lifts
            // 1000 to 4000 Hz instead, by 7 at 1. As the total is rescaled afterwards, this shifts
            // the balance and not the loudness.
            if (breathiness <= 0.5f) {
                if (f < 1000.0f)
                    a *= (0.5f - breathiness) * 3.0f + 1.0f;
            } else if (f > 1000.0f && f < 4000.0f) {
                a *= (breathiness - 0.5f) * 12.0f + 1.0f;
            }
            if (h < 6)
                a *= basses[h];
        }
        if (!std::isfinite(a))
            a = 0.0f;
        cible[h] = a;
        sommeCibles += a;
        // A partial that was sounding is kept even when its target is 0, so that it fades out over
        // the block instead of stopping dead.
        if (a > 0.0f || state->amplitude[h] > 0.0f)
            K = h + 1;
    }
    float sommeSpectre = 0.0f;
    for (float v : s)
        sommeSpectre += v;
    // Brings the sum of the targets to a third of the spectrum's sum, so the level does not depend
    // on how many partials fit under 15000 Hz. A spectrum sum of 300 with targets summing to 50
    // gives a scale of 2.
    const float echelle = sommeCibles != 0.0f && std::isfinite(sommeCibles) ? sommeSpectre / (3.0f * sommeCibles) : 0.0f;

    float pasAmplitude[kTimbrexPartiels];
    int32_t pasIncrement[kTimbrexPartiels];
    const float parEchantillon = count > 0 ? 1.0f / static_cast<float>(count) : 0.0f;
    for (int h = 0; h < K; ++h) {
        pasAmplitude[h] = (echelle * cible[h] - state->amplitude[h]) * parEchantillon;
        pasIncrement[h] = count > 0 ? (incrementCible[h] - state->increment[h]) / count : 0;
    }
    for (int32_t n = 0; n < count; ++n) {
        float somme = 0.0f;
        for (int h = 0; h < K; ++h) {
            somme += tabCos[state->phase[h] >> 16] * state->amplitude[h];
            state->phase[h] = (state->phase[h] + static_cast<uint32_t>(state->increment[h])) & 0x3FFFFFFFu;
            state->amplitude[h] += pasAmplitude[h];
            state->increment[h] += pasIncrement[h];
        }
        float v = somme / 32768.0f;
        // Bounded before the cast, and small enough that adding the sample already in `out` cannot
        // overflow.
        v = std::isfinite(v) ? Borne(v, -65536.0f, 65536.0f) : 0.0f;
        int32_t e = static_cast<int32_t>(v);
        if (!replace)
            e += out[n];
        out[n] = KlattSature(e);
    }
    // Stores the exact targets, removing the drift left by float steps and by the truncated
    // integer step.
    for (int h = 0; h < K; ++h) {
        state->amplitude[h] = echelle * cible[h];
        state->increment[h] = incrementCible[h];
    }
    // Residues are set to 0 so that the partial no longer counts as sounding when the next call
    // works out K.
    for (float& a : state->amplitude)
        if (std::fabs(a) < 1e-7f)
            a = 0.0f;
}

// Renders frame `frame` of an element lasting `frames`: chooses a spectrum of the current
// fragment, warps it to the singer, mixes in the next fragment's first spectrum during the
// transition, applies the gain and singing formant, then hands it to GenerateSamplesFromSpectre.
// klatt_global must already hold this voice's state, as its output gain is read.
void TimbrexGenerate(float pitch, float gain, const VoixChanteur* voiceFile, const VoixParam* voix, EtatTimbrex* state,
                     Fragment* current, int16_t currentIndex, Fragment* next, int16_t nextIndex, int32_t frame,
                     int32_t frames, int32_t transitionOverride, float fadeFormant, int16_t* out, int32_t count,
                     short replace)
{
    InitialiseEtat(state);
    if (frames < 1)
        frames = 1;
    const int64_t j = frame < 0 ? 0 : frame;
    const int64_t N = frames;

    // Lip rounding follows the current fragment.
    if (current != nullptr) {
        if (state->ouverture == 0.0f)
            state->ouverture = 1.0f;
        // Moves a fraction of the way at each call, so it counts on one call per frame. With
        // CloseLips at 1 the goal is 0.58 and the first step goes from 1 to about 0.908;
        // reopening, at 0.04 per call, is much slower.
        if (current->spectral.CloseLips > 0.0f)
            state->ouverture += ((1.0f - 0.42f * current->spectral.CloseLips) - state->ouverture) * 0.22f;
        else
            state->ouverture += (1.0f - state->ouverture) * 0.04f;
    } else {
        state->ouverture = 1.0f;
    }

    // Transition length in frames: the current fragment decides when its Poids is the greater, the
    // next one otherwise, ties included. A positive override replaces either.
    int64_t T = 1;
    if (next != nullptr && current != nullptr)
        T = next->Poids < current->Poids ? current->spectral.EndTrans : next->spectral.BeginTrans;
    else if (next != nullptr)
        T = next->spectral.BeginTrans;
    if (transitionOverride > 0)
        T = transitionOverride;
    if (T < 1)
        T = 1;
    // With N = 40 and T = 10, frame 29 is still before the transition and frame 30 begins it.
    const bool avantTransition = T < N - j;

    // The current spectrum: which fragment and where in it.
    Fragment* source = current;
    int32_t idx = 0;
    float fraction = 0.0f;
    float puissance = 0.0f;
    bool suivantUtilise = next != nullptr && !avantTransition;
    Fragment* alterne = FragmentDeVoix(voiceFile, currentIndex);
    if (alterne == nullptr) {
        if (source != nullptr) {
            PositionSimple(source, j, N, &idx, &fraction);
            puissance = source->spectral.PowerStart +
                        (source->spectral.PowerMax - source->spectral.PowerStart) * static_cast<float>(j) / static_cast<float>(N);
        }
    } else if (next == nullptr || nextIndex != currentIndex || next->TypeFrag != 5) {
        // A substitute fragment given by index is not played through; its last spectrum is held
        // while its power still moves from PowerStart towards PowerMax.
        source = alterne;
        idx = RangeesValides(source) - 1;
        puissance = source->spectral.PowerStart +
                    (source->spectral.PowerMax - source->spectral.PowerStart) * static_cast<float>(j) / static_cast<float>(N);
    } else {
        // A transition fragment sung over this element, toward the next one.
        source = alterne;
        // The fragment itself carries the move to the next sound, so the next one is not mixed in
        // as well.
        suivantUtilise = false;
        // The two ranges meet at an eighth, to avoid a jump in a type 0 fragment. With N = 40 and
        // T = 10, frame 29 asks for 29 of 240, frame 30 for 125 of 1000 and frame 35 for 562 of
        // 1000.
        if (avantTransition)
            PositionSimple(source, j, (N - T) * 8, &idx, &fraction);
        else
            PositionSimple(source, (j - (N - T)) * 875 / T + 125, 1000, &idx, &fraction);
        puissance = source->spectral.PowerStart;
    }
    // Formant fragments have no spectrum to sing here and count as silence on this side of the
    // mix.
    if (source != nullptr && source->FragFormant)
        source = nullptr;
    const float bruit = source != nullptr ? source->spectral.NoiseRatio * 0.0025f + 0.03f : 0.0f;

    float spectreCourant[kTimbrexBins];
    float spectreSuivant[kTimbrexBins];
    float travail[kTimbrexBins];
    if (source != nullptr) {
        SpectreAuPoint(source, idx, fraction, travail);
        const float f = (source->TypeFrag == 0 || source->TypeFrag == 4) ? state->ouverture : 1.0f;
        DeformeSpectre(f, voix, travail, spectreCourant, kTimbrexBins);
    }
    Fragment* suivant = nullptr;
    float puissanceSuivant = 0.0f;
    float x = 0.0f;
    if (suivantUtilise) {
        suivant = FragmentDeVoix(voiceFile, nextIndex);
        if (suivant == nullptr)
            suivant = next;
        if (suivant->FragFormant) {
            suivant = nullptr;
        } else {
            puissanceSuivant = suivant->spectral.PowerStart;
            // The next fragment's share: with N = 40 and T = 10 it is 0 at frame 30 and 0.9 at
            // frame 39. When T exceeds N the mix starts part way, at 0.6 for N = 4 and T = 10.
            x = 1.0f - static_cast<float>(N - j) / static_cast<float>(T);
            CopieSpectre(suivant, 0, travail);
            const float f = (suivant->TypeFrag == 0 || suivant->TypeFrag == 4) ? state->ouverture : 1.0f;
            DeformeSpectre(f, voix, travail, spectreSuivant, kTimbrexBins);
        }
    }

    float spectre[kTimbrexBins];
    float facteurBruit = 0.0f;
    if (source != nullptr && suivant != nullptr) {
        MorpheSpectres(spectreCourant, puissance, spectreSuivant, puissanceSuivant, kTimbrexBins, spectre, x);
        facteurBruit = bruit * x;
    } else if (source != nullptr) {
        for (int i = 0; i < kTimbrexBins; ++i)
            spectre[i] = spectreCourant[i] * puissance / 100.0f;
        facteurBruit = bruit;
    } else if (suivant != nullptr) {
        for (int i = 0; i < kTimbrexBins; ++i)
            spectre[i] = spectreSuivant[i] * puissanceSuivant / 100.0f;
    } else {
        // An empty spectrum is still passed on, so that partials left sounding by the previous
        // frame fade to 0.
        std::memset(spectre, 0, sizeof spectre);
    }
    for (float& v : spectre)
        v *= gain * 0.5f;

    // The singing formant: bins 29 to 39 (about 2500 to 3360 Hz) sharpened and raised.
    if (fadeFormant >= 0.0f && (voix->SingingFormantSharpness != 0 || voix->SingingFormantPower != 0)) {
        const float fade = Borne(fadeFormant, 0.0f, 1.0f);
        float m = 0.0f;
        for (int i = 29; i <= 39; ++i)
            m += spectre[i];
        m /= 11.0f;
        const float sh = voix->SingingFormantSharpness;
        const float sp = sh < 0.0f ? 0.01f * sh : 0.2f * sh;
        const float k1 = fade * sp + 1.0f;
        const float k2 = fade * static_cast<float>(voix->SingingFormantPower) * 0.2f;
        for (int i = 0; i <= 10; ++i) {
            float& v = spectre[29 + i];
            // Negative sharpness draws all eleven bins towards their mean: at -50 and full fade,
            // their distance to it is halved. Positive sharpness only pushes down the bins below
            // the mean: at 5, a bin of 8 with a mean of 10 becomes 6.
            if (sp < 0.0f || v < m)
                v = (v - m) * k1 + m;
            v *= k2 * std::sin(static_cast<float>(i) * 0.07853981633750001f - 29.0f) + 1.0f;
        }
    }

    const float sortie = klatt_global.outputGain;
    float souffle = sortie != 0.0f ? gain / sortie / 256.0f : 1.0f;
    // Caps the breathiness at 1, and the negated test also catches a NaN.
    if (!(souffle < 1.0f))
        souffle = 1.0f;
    GenerateSamplesFromSpectre(pitch, souffle, facteurBruit, voix, state, spectre, kTimbrexBins, out, count, replace);
}

// Shares a silence between rest and breath according to L, the breath's natural length in frames.
// With L = 20, up to 10 frames stay silent, 11 to 30 are all breath, and 50 become 20 of silence
// and 30 of breath. Without a usable "ASP" fragment it all stays silence, with index -1.
PartageSilence TimbrexPartageSilence(const VoixChanteur* voiceFile, int32_t frames)
{
    PartageSilence p{frames < 0 ? 0 : frames, 0, -1};
    if (voiceFile == nullptr || voiceFile->fragments == nullptr)
        return p;
    int16_t asp = -1;
    // The loop does not stop at a match, so the last "ASP" fragment is the one used.
    for (int16_t i = 0; i < voiceFile->nbFragments; ++i)
        if (std::strcmp(voiceFile->fragments[i].ID, "ASP") == 0)
            asp = i;
    if (asp < 0 || voiceFile->fragments[asp].FragFormant || RangeesValides(&voiceFile->fragments[asp]) < 1)
        return p;
    Fragment& f = voiceFile->fragments[asp];
    if (f.spectral.StepLength == 0)
        f.spectral.StepLength = 256;
    const int64_t L = static_cast<int64_t>(RangeesValides(&f)) * f.spectral.StepLength / kKlattEchantillonsParFrame;
    const int64_t n = p.framesSilence;
    if (n <= L / 2)
        return p;
    p.fragmentSouffle = asp;
    if (n <= 3 * L / 2) {
        p.framesSilence = 0;
        p.framesSouffle = static_cast<int32_t>(n);
    } else {
        p.framesSouffle = static_cast<int32_t>(3 * L / 2);
        p.framesSilence = static_cast<int32_t>(n - 3 * L / 2);
    }
    return p;
}

// The level grows with the time since the previous breath and is full from 220500 samples, 5
// seconds at 44100 Hz: 110250 samples give 0.5. A position before the last one also gives 1. Each
// call moves the mark, so call it once per breath; a second call at the same position would return
// 0.
float TimbrexNiveauSouffle(EtatTimbrex* state, int32_t position)
{
    InitialiseEtat(state);
    const int64_t distance = static_cast<int64_t>(position) - state->lastBreathPosition;
    float niveau = 1.0f;
    if (distance >= 0 && distance < 220501)
        niveau = static_cast<float>(distance) * 4.5351476e-06f;
    state->lastBreathPosition = position;
    return niveau;
}

// Renders one frame of a breath, replacing what `out` holds. The `total` frames are spread over
// the fragment's spectra: with 11 spectra and 20 frames, frame 5 falls at 2.5 and mixes spectra 2
// and 3 equally. Without spectra it plays silence, letting earlier partials fade.
void TimbrexSouffleFrame(const VoixChanteur* voiceFile, int16_t fragmentSouffle, const VoixParam* voix,
                         EtatTimbrex* state, float pitch, float level, int32_t index, int32_t total, int16_t* out)
{
    const Fragment* f = FragmentDeVoix(voiceFile, fragmentSouffle);
    const int32_t rangees = RangeesValides(f);
    float spectre[kTimbrexBins];
    std::memset(spectre, 0, sizeof spectre);
    if (rangees >= 1 && total >= 1) {
        // Spectrum k and k + 1 mixed at t; a breath of a single spectrum stays on it.
        double position = static_cast<double>(index) * (rangees - 1) / total;
        if (!(position >= 0.0))
            position = 0.0;
        if (position > rangees - 1)
            position = rangees - 1;
        const int32_t k = static_cast<int32_t>(position);
        const float t = static_cast<float>(position - k);
        float a[kTimbrexBins];
        float b[kTimbrexBins];
        CopieSpectre(f, k, a);
        CopieSpectre(f, k + 1 < rangees ? k + 1 : k, b);
        MorpheSpectres(a, f->spectral.PowerMax, b, f->spectral.PowerMax, kTimbrexBins, spectre, t);
        const float facteur = level * klatt_global.outputGain * 64.0f;
        for (float& v : spectre)
            v *= facteur;
    }
    // The noise of 5 raises the jitter above 20, which scatters the upper partials far from their
    // harmonics and turns the tone into a hiss. The pitch bounds keep a rest's or an extreme
    // note's pitch usable.
    GenerateSamplesFromSpectre(Borne(pitch, 100.0f, 500.0f), 256.0f, 5.0f, voix, state, spectre, kTimbrexBins, out,
                               kKlattEchantillonsParFrame, 1);
}

// Resetting the pointer matters: TabCos tests it to know that the table must be built again.
void TimbrexDisposeSynthesis()
{
    delete[] gTabCos;
    gTabCos = nullptr;
}

// Nothing to free: the synthesis code allocates no memory per state, only the shared cosine table.
void DisposeTimbrexRuntime(EtatTimbrex*) {}
