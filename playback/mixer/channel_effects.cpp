// The sample arithmetic of the channel effects. Threads: audio task, under the double-buffer lock.
// Each continuous value ramps across the chunk from its previous to its current value and the
// previous value takes the current one at the end (which is also what advances the oscillators).
#include "playback/mixer/channel_processing.h"

#include "playback/mixer/reverb.h"
#include "playback/sampler/instruments.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

int32_t Sature(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A value ramped over a chunk in steps of (fin - debut) / n.
struct Rampe {
    int64_t v, pas;
    Rampe(int32_t debut, int32_t fin, long n) : v(debut), pas(n > 0 ? (int64_t(fin) - debut) / n : 0) {}
    int32_t operator*() const { return int32_t(v); }
    void Avance() { v += pas; }
};

int64_t Amplitude(int32_t gain, int32_t q) { return int64_t(gain) * (((int64_t(65536) - q) * 58983) / 16384 + 6553) / 100; }

}  // namespace

void TraiteResonateur(FXDigitPortee* c, int32_t* x, long n)
{
    if (c->wahOn && !c->resCourbe) {
        int32_t pic = 0;
        for (long i = 0; i < n; i++) pic = std::max(pic, x[i] == INT32_MIN ? INT32_MAX : std::abs(x[i]));
        c->wahPics[std::clamp<int16_t>(c->wahIndex, 0, kPicsWah - 1)] = pic;
        c->wahIndex = int16_t(c->wahIndex + 1 >= kPicsWah || c->wahIndex < 0 ? 0 : c->wahIndex + 1);
    }
    Rampe f(c->resFreqPrec, c->resFreq, n), q(c->resQPrec, c->resQ, n);
    Rampe a(Sature(Amplitude(c->resGain, c->resQPrec)), Sature(Amplitude(c->resGain, c->resQ)), n);
    int64_t x1 = c->resX1, y = c->resY, d = c->resD;
    for (long i = 0; i < n; i++) {
        const int64_t xi = x[i];
        int64_t u = Sature(d + (xi - x1) + ((int64_t(*f) * ((xi - y) >> 2)) >> 11));
        int64_t s = std::clamp<int64_t>(y + u, -16777216, 16777216);
        y = y - (y >> 8) + (s - y) / 2;
        x[i] = Sature((y * (int64_t(*a) >> 8)) >> 8);
        int64_t h = u / 2;
        d = Sature(h + (h * (int64_t(*q) >> 8)) / 256);
        x1 = xi;
        f.Avance(), q.Avance(), a.Avance();
    }
    c->resX1 = Sature(x1), c->resY = Sature(y), c->resD = Sature(d);
    c->resFreqPrec = c->resFreq;
    c->resQPrec = c->resQ;
}

void TraiteDistorsion(FXDigitPortee* c, int32_t* x, long n)
{
    const int64_t T = c->distSeuil, g = c->distGain, k = c->distTon;
    int64_t z = c->distZ;
    for (long i = 0; i < n; i++) {
        int64_t v = x[i];
        if (!c->distRepli)
            v = std::clamp(v, -T, T);
        else if (v > T)
            v = 2 * T - v;
        else if (v < -T)
            v = -2 * T - v;
        z = Sature(z + k * (((v * g) >> 8) - (z >> 8)));
        x[i] = int32_t(z >> 8);
    }
    c->distZ = int32_t(z);
}

void TraiteFlanger(FXDigitPortee* c, int32_t* x, long n)
{
    constexpr int32_t masque = kLigneFlanger - 1;
    const int32_t w = c->flaIndex & masque;
    for (long i = 0; i < n; i++) c->flaLigne[(w + i) & masque] = x[i];
    // The delay stays inside the line, a chunk and the interpolation's neighbour to spare.
    const int32_t plafond = int32_t((int64_t(kLigneFlanger - n - 2) << 16) - 1);
    Rampe D(std::clamp(c->flaDelaiPrec, 0, plafond), std::clamp(c->flaDelai, 0, plafond), n);
    const int64_t puissance = c->flaPuissance;
    for (long i = 0; i < n; i++) {
        const int32_t delai = *D;
        const int32_t j = (w + int32_t(i) - (delai >> 16)) & masque, j1 = (j - 1) & masque;
        const int64_t r = (delai >> 8) & 255;
        const int64_t retarde = (int64_t(c->flaLigne[j1]) * r + int64_t(c->flaLigne[j]) * (255 - r)) >> 8;
        x[i] = Sature(int64_t(x[i]) + ((retarde * puissance) >> 8));
        D.Avance();
    }
    c->flaIndex = int16_t((w + n) & masque);
    c->flaDelaiPrec = c->flaDelai;
}

void TraiteEqualiseur(FXDigitPortee* c, int32_t* x, long n)
{
    const int64_t M = std::max(c->eqLimite, 0);
    Rampe B(c->eqBassePrec, c->eqBasse, n), R(c->eqAiguPrec, c->eqAigu, n), G(c->eqGainPrec, c->eqGain, n);
    if (c->eqBassePrec == 0 && c->eqBasse == 0 && c->eqAiguPrec == 0 && c->eqAigu == 0) {
        for (long i = 0; i < n; i++) {
            x[i] = int32_t(std::clamp((int64_t(*G) * x[i]) >> 8, -M, M));
            G.Avance();
        }
    } else {
        int64_t l = c->eqBasseZ, moyenne = c->eqMoyenne, h = c->eqAiguZ, p = c->eqPrecedent;
        for (long i = 0; i < n; i++) {
            const int64_t xi = x[i], b = *B, r = *R;
            int64_t basse = 0, aigu = 0;
            if (b != 0) {
                const int64_t l0 = std::clamp<int64_t>(l, -2000000, 2000000);
                moyenne = (l0 + 999 * moyenne) / 1000;
                l = l0 + (4 * xi - l0) / 50;
                basse = (b * (l - moyenne)) >> 8;
            }
            if (r != 0) {
                h = Sature(xi - p + ((3 * h) >> 3));
                aigu = (r * h) >> 6;
            }
            const int64_t v = (int64_t(*G) * (aigu + basse + ((xi * (512 - b - r)) >> 9))) >> 8;
            x[i] = int32_t(std::clamp(v, -M, M));
            p = xi;
            B.Avance(), R.Avance(), G.Avance();
        }
        c->eqBasseZ = Sature(l), c->eqMoyenne = Sature(moyenne), c->eqAiguZ = Sature(h), c->eqPrecedent = Sature(p);
    }
    c->eqBassePrec = c->eqBasse, c->eqAiguPrec = c->eqAigu, c->eqGainPrec = c->eqGain;
}

void TraitePanning(FXDigitPortee* c, PartitionHandle score, const int32_t* mono, int32_t* stereo, long n)
{
    // The staff's own pan places the channel; the panning effect moves it from there.
    int32_t b = 64;
    if (score != nullptr && c->indexPortee >= 0 && c->indexPortee < (*score)->nbPortees) {
        const Instrument* ins = (*(*score)->portees[c->indexPortee])->zoneOrgane.instrument;
        int32_t pan = ins != nullptr && ins->paires[1].actif ? std::clamp<int32_t>(ins->paires[1].valeur, 0, 127) : 64;
        b = 258 * pan - 16384;
    }
    int32_t debut = b + 16384, fin = b + 16384;
    if (c->panOn || c->panCourbe) {
        debut = std::clamp(b + c->panPrec, 0, 32767);
        fin = std::clamp(b + c->panPos, 0, 32767);
    }
    Rampe pos(debut, fin, n);
    for (long i = 0; i < n; i++) {
        const int32_t q = std::clamp(*pos >> 7, 0, 255);
        const int64_t v = mono[i];
        int32_t gauche = mono[i], droite = mono[i];
        if (q < 128)
            droite = int32_t((q * v) >> 7);
        else if (q > 128)
            gauche = int32_t(((255 - q) * v) >> 7);
        stereo[2 * i] = gauche;
        stereo[2 * i + 1] = droite;
        pos.Avance();
    }
    c->panPrec = c->panPos;
}

void EnvoieReverbCanal(FXDigitPortee* c, const int32_t* tampon, long n)
{
    int32_t unite = ReverbGetTime(c->reverbCourbe) > 0 ? c->reverbCourbe : c->reverbObjet;
    if (unite < 0) return;
    ReverbAppliqueSamples(unite, tampon, c->gainEntree, n);
}
