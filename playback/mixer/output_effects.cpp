// The output effects. Threads: set-up and disposal on the thread building a set of channels, in
// that set's state; `AppliqueEffetsNumeriques` in the audio task under the double-buffer lock.
#include "playback/mixer/output_effects.h"

#include "platform/core/memory.h"
#include "playback/mixer/wide_kernels.h"
#include "playback/sequencer/clock_control.h"
#include "score/native/native_document.h"
#include "toolbox/mac_types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr long kMaxValeursTranche = 440;

// The state of the channels playing, and the one this thread is building, if any.
EtatEffetsSortie gSortie;
thread_local EtatEffetsSortie* tConstruction = nullptr;

EtatEffetsSortie& Etat() { return tConstruction != nullptr ? *tConstruction : gSortie; }

ZV_DANS_NOYAU int32_t Sature(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// One ramp of the automatic gain over `n` values from g0 to g1 (16.16 steps).
ZV_DANS_NOYAU void Rampe(int32_t* x, long n, int32_t g0, int32_t g1)
{
    if (n <= 0) return;
    int32_t s = int32_t((int64_t(g1 - g0) << 16) / n);
    int32_t gain = g0;
    uint32_t fraction = 0;
    for (long i = 0; i < n; i++) {
        x[i] = EchelleFX(gain, x[i]);
        fraction += uint32_t(s) & 0xFFFF;
        gain += s >> 16;
        if (fraction > 0xFFFF) {
            fraction &= 0xFFFF;
            gain += gain < g1 ? 1 : -1;
        }
    }
}

}  // namespace

ConfigDigit GetConfigDigitDocument(const DialogPartition* document)
{
    ConfigDigit c{};
    c.niveau = 64;
    if (document == nullptr) return c;
    const DocumentNatif* natif = GetDocumentNatif(const_cast<DialogPartition*>(document));
    return natif != nullptr ? natif->configDigit : c;
}

void ChangeParamsEffetsNumeriques(int32_t frequence, uint8_t stereo)
{
    EtatEffetsSortie& g = Etat();
    DialogPartition* document = dialogPartitionEnCours;
    if (document == nullptr) return;
    const ConfigDigit c = GetConfigDigitDocument(document);
    const int32_t v = (frequence / 1000) * (stereo ? 2 : 1);
    // The delays must fall inside the history ring (a quarter of a second): longer ones are held
    // to what it keeps, so that no read leaves it.
    const int32_t taille = std::max<int32_t>(g.tailleHistorique, 1);
    g.reverbDelta = std::clamp<int32_t>(v * std::max<int16_t>(c.echoDelai, 0), 0, taille - 1);
    g.reverbMult = int16_t(int32_t(c.echoNiveau) * 32767 / 20000);
    g.surroundDelta = std::clamp<int32_t>(v * std::max<int16_t>(c.surroundDelai, 0), 0,
                                          std::max<int32_t>(taille - kMaxValeursTranche - 1, 0));
    g.surroundMult = int16_t(int32_t(c.surroundNiveau) * 32767 / 10000);
    g.noiseRedMult = int16_t(int32_t(c.reductionNiveau) * 32767 / 10000);
    g.bassBoostEvol = int16_t(10 * int32_t(c.bassesTaux));
    int16_t m = int16_t(int32_t(c.bassesNiveau) * 32767 / 10000);
    g.bassBoostMult = c.bassesTaux > 4 ? int16_t(6 * int32_t(m) / (c.bassesTaux - 4)) : int16_t(6 * int32_t(m));
    g.bassBoostLastVal = 0;
    g.agcVolume = 32767;
    g.agcDescente = std::max<int32_t>(2 * v, 1);
    g.agcRemontee = std::max<int32_t>(v * std::max<int16_t>(c.gainTemps, 0), 1);
}

void EffetsSortieConstruitDans(EtatEffetsSortie* etat) { tConstruction = etat; }

void EffetsSortieEchange(EtatEffetsSortie* etat) { std::swap(gSortie, *etat); }

void DisposeEffetsNumeriques()
{
    EtatEffetsSortie& g = Etat();
    LiberePtr(&g.historique);
    LiberePtr(&g.agc[0]);
    LiberePtr(&g.agc[1]);
    g.tailleHistorique = 0;
    g.tailleAGC = 0;
}

void InitEffetsNumeriques(int32_t frequence, uint8_t stereo)
{
    EtatEffetsSortie& g = Etat();
    DisposeEffetsNumeriques();
    int32_t taille = stereo ? (frequence / 2) & ~1 : frequence / 4;
    g.historique = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(std::max(taille, 1)) * 4, FourCC('T', '1', '0', '8')));
    g.tailleHistorique = g.historique != nullptr ? taille : 0;
    g.posHistorique = 0;
    int32_t agc = std::max<int32_t>(frequence / 100 * (stereo ? 2 : 1), kMaxValeursTranche);
    g.agc[0] = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(agc) * 4, FourCC('A', 'G', 'C', '1')));
    g.agc[1] = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(agc) * 4, FourCC('A', 'G', 'C', '2')));
    g.tailleAGC = g.agc[0] != nullptr && g.agc[1] != nullptr ? agc : 0;
    g.agcCourant = 0;
    g.agcGain[0] = g.agcGain[1] = 32767;
    ChangeParamsEffetsNumeriques(frequence, stereo);
}

ZV_NOYAU_LARGE void AppliqueEffetsNumeriques(const DialogPartition* document, int32_t* x, long c, bool stereo, bool effets)
{
    EtatEffetsSortie& g = Etat();
    if (x == nullptr || c <= 0) return;
    const ConfigDigit cfg = GetConfigDigitDocument(document);
    const int32_t S = g.tailleHistorique;
    const bool anneau = g.historique != nullptr && S > c;
    // A place of the ring from a position below twice its size (no division per value).
    auto A = [S](long j) { return j >= S ? j - S : j; };
    // The coefficients and the ring in locals: the stores into the mix could otherwise alias them,
    // and every value would read them again.
    int32_t* const historique = g.historique;
    const int32_t reverbMult = g.reverbMult, surroundMult = g.surroundMult, noiseRedMult = g.noiseRedMult;
    const int32_t bassBoostEvol = g.bassBoostEvol, bassBoostMult = g.bassBoostMult;
    const int32_t pos = g.posHistorique;
    if (effets) {
        // Echo: each value takes the history of the delay before it, and goes into the history
        // itself, so the echo repeats.
        if (cfg.echo && anneau) {
            int32_t r = g.posHistorique - g.reverbDelta;
            if (r < 0) r += S;
            for (long i = 0; i < c; i += stereo ? 2 : 1) {
                if (stereo) {
                    int32_t a = historique[A(r + i)], b = historique[A(r + i + 1)];
                    int32_t e = EchelleFX(reverbMult, int32_t((int64_t(a) + b) / 2));
                    x[i] = Sature(int64_t(x[i]) + e);
                    x[i + 1] = Sature(int64_t(x[i + 1]) + e);
                    historique[A(pos + i)] = x[i];
                    historique[A(pos + i + 1)] = x[i + 1];
                } else {
                    int32_t e = EchelleFX(reverbMult, historique[A(r + i)]);
                    x[i] = Sature(int64_t(x[i]) + e);
                    historique[A(pos + i)] = x[i];
                }
            }
            g.posHistorique = int32_t(A(g.posHistorique + c));
        } else if (cfg.surround && stereo && anneau) {
            for (long i = 0; i < c; i++) historique[A(pos + i)] = x[i];
            g.posHistorique = int32_t(A(g.posHistorique + c));
        }
        // Widening: the side difference of the surround delay before this chunk moves the two
        // sides apart.
        if (cfg.surround && stereo && anneau) {
            int32_t r = int32_t(g.posHistorique - c - g.surroundDelta);
            while (r < 0) r += S;
            for (long k = 0; k + 1 < c; k += 2) {
                int32_t gauche = historique[A(r + k)], droite = historique[A(r + k + 1)];
                int32_t d = EchelleFX(surroundMult, Sature(int64_t(gauche) - droite));
                x[k + 1] = Sature(int64_t(x[k + 1]) + d);
                x[k] = Sature(int64_t(x[k]) - d);
            }
        }
        // Smoothing: each value moves toward the mean of its neighbours.
        if (cfg.reduction) {
            const long pas = stereo ? 2 : 1, n = c / pas;
            for (long cote = 0; cote < pas && n >= 3; cote++)
                for (long i = 1; i + 1 < n; i++) {
                    int32_t& v = x[i * pas + cote];
                    int64_t moyenne = (int64_t(x[(i - 1) * pas + cote]) + x[(i + 1) * pas + cote]) / 2;
                    v = Sature(int64_t(v) + EchelleFX(noiseRedMult, Sature(moyenne - v)));
                }
        }
        // Bass boost: a slow low-pass of the signal added back; in stereo held to 512000.
        if (cfg.basses) {
            int64_t L = g.bassBoostLastVal;
            if (!stereo) {
                for (long i = 0; i < c; i++) {
                    L = Sature(L + EchelleFX(bassBoostEvol, Sature(16 * int64_t(x[i]) - L)));
                    x[i] = Sature(int64_t(x[i]) + EchelleFX(bassBoostMult, int32_t(L)));
                }
            } else {
                for (long i = 0; i + 1 < c; i += 2) {
                    int64_t s = 16 * (int64_t(x[i]) + x[i + 1]);
                    L = (L + EchelleFX(bassBoostEvol, Sature(s - L))) * 99 / 100;
                    L = Sature(L);
                    int32_t b = EchelleFX(bassBoostMult, int32_t(L));
                    if (b > 512000 || b < -512000) {
                        b = b > 0 ? 512000 : -512000;
                        L = L * 9 / 10;
                    }
                    x[i] = Sature(int64_t(x[i]) + b);
                    x[i + 1] = Sature(int64_t(x[i + 1]) + b);
                }
            }
            g.bassBoostLastVal = L;
        }
    }
    // Volume, always: 64 gives 127/256.
    const int32_t w = 2 * (cfg.niveau & 255);
    if (w <= 1)
        std::memset(x, 0, size_t(c) * 4);
    else
        for (long i = 0; i < c; i++) x[i] = Sature((int64_t(w - 1) * x[i]) >> 8);
    // Automatic gain, one chunk late: the gain of the chunk output is the smaller of its own
    // target and the next one's.
    if (effets && cfg.gain && g.tailleAGC >= c) {
        int32_t p = 0;
        for (long i = 0; i < c; i++) p = std::max(p, x[i] == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : std::abs(x[i]));
        int32_t t = 32767;
        if ((p >> 2) != 0 && 1073709056 / (p >> 2) < 32768) t = 1073709056 / (p >> 2);
        std::memcpy(g.agc[g.agcCourant], x, size_t(c) * 4);
        g.agcGain[g.agcCourant] = t;
        g.agcCourant ^= 1;
        std::memcpy(x, g.agc[g.agcCourant], size_t(c) * 4);
        int32_t cible = std::min(t, g.agcGain[g.agcCourant]);
        int32_t g0 = g.agcVolume;
        g.agcVolume = cible;
        if (cible > g0) {
            if (c < g.agcRemontee) {
                int32_t g1 = int32_t(g0 + int64_t(c) * (cible - g0) / g.agcRemontee);
                Rampe(x, c, g0, g1);
                g.agcVolume = g1;
            } else {
                Rampe(x, g.agcRemontee, g0, cible);
                for (long i = g.agcRemontee; i < c; i++) x[i] = EchelleFX(cible, x[i]);
            }
        } else {
            long n = std::min<long>(g.agcDescente, c);
            Rampe(x, n, g0, cible);
            for (long i = n; i < c; i++) x[i] = EchelleFX(cible, x[i]);
        }
    }
}
