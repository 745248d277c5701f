// The sample arithmetic of the channel effects. Threads: audio task, under the double-buffer lock.
// Each continuous value ramps across the chunk from its previous to its current value and the
// previous value takes the current one at the end (which is also what advances the oscillators).
#include "playback/mixer/channel_processing.h"

#include "playback/mixer/reverb.h"
#include "playback/mixer/wide_kernels.h"
#include "playback/sampler/instruments.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

ZV_DANS_NOYAU int32_t Sature(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A value ramped over a chunk in steps of (fin - debut) / n.
struct Rampe {
    int64_t v, pas;
    ZV_DANS_NOYAU Rampe(int32_t debut, int32_t fin, long n) : v(debut), pas(n > 0 ? (int64_t(fin) - debut) / n : 0) {}
    ZV_DANS_NOYAU int32_t operator*() const { return int32_t(v); }
    ZV_DANS_NOYAU void Avance() { v += pas; }
};

ZV_DANS_NOYAU int64_t Amplitude(int32_t gain, int32_t q) { return int64_t(gain) * (((int64_t(65536) - q) * 58983) / 16384 + 6553) / 100; }

}  // namespace

namespace {

// Several channels' stage in one loop, a lane each: the resonator, the distortion and the
// equaliser are recursions whose every value waits for the one before, so one channel alone
// leaves the processor idle between them; the lanes' chains run side by side. Each lane computes
// exactly what the channel alone would.
constexpr int kVoies = 2;

// A resonator's state and ramps for one chunk, in 64 bits.
struct Resonance {
    int32_t* x;
    int64_t f, pf, q, pq, a, pa, x1, y, d;
};

ZV_DANS_NOYAU Resonance DebutResonance(const VoieFX& voie, long n)
{
    FXDigitPortee* c = voie.canal;
    int32_t* x = voie.x;
    if (c->wahOn && !c->resCourbe) {
        int32_t pic = 0;
        for (long i = 0; i < n; i++) pic = std::max(pic, x[i] == INT32_MIN ? INT32_MAX : std::abs(x[i]));
        c->wahPics[std::clamp<int16_t>(c->wahIndex, 0, kPicsWah - 1)] = pic;
        c->wahIndex = int16_t(c->wahIndex + 1 >= kPicsWah || c->wahIndex < 0 ? 0 : c->wahIndex + 1);
    }
    const Rampe rf(c->resFreqPrec, c->resFreq, n), rq(c->resQPrec, c->resQ, n);
    const Rampe ra(Sature(Amplitude(c->resGain, c->resQPrec)), Sature(Amplitude(c->resGain, c->resQ)), n);
    return Resonance{x, rf.v, rf.pas, rq.v, rq.pas, ra.v, ra.pas, c->resX1, c->resY, c->resD};
}

ZV_DANS_NOYAU void FinResonance(FXDigitPortee* c, const Resonance& r)
{
    c->resX1 = Sature(r.x1), c->resY = Sature(r.y), c->resD = Sature(r.d);
    c->resFreqPrec = c->resFreq;
    c->resQPrec = c->resQ;
}

template <int L>
ZV_DANS_NOYAU void ResonateurVoies(const VoieFX* voies, long n)
{
    Resonance r[L];
    for (int l = 0; l < L; l++) r[l] = DebutResonance(voies[l], n);
    for (long i = 0; i < n; i++)
#pragma GCC unroll 4
        for (int l = 0; l < L; l++) {
            Resonance& e = r[l];
            const int64_t xi = e.x[i];
            const int64_t u = Sature(e.d + (xi - e.x1) + ((int64_t(int32_t(e.f)) * ((xi - e.y) >> 2)) >> 11));
            const int64_t s = std::clamp<int64_t>(e.y + u, -16777216, 16777216);
            e.y = e.y - (e.y >> 8) + (s - e.y) / 2;
            e.x[i] = Sature((e.y * (int64_t(int32_t(e.a)) >> 8)) >> 8);
            const int64_t h = u / 2;
            e.d = Sature(h + (h * (int64_t(int32_t(e.q)) >> 8)) / 256);
            e.x1 = xi;
            e.f += e.pf, e.q += e.pq, e.a += e.pa;
        }
    for (int l = 0; l < L; l++) FinResonance(voies[l].canal, r[l]);
}

#if ZV_AVX2_INTRINSEQUES
// Four resonators at once, one in each 64-bit lane of AVX2 registers, exactly as the lanes above.
// AVX2 has no 64-bit arithmetic shift: it is made of the 32-bit one (high halves) and the 64-bit
// logical one (low halves). The products are of 32-bit factors: y stays within 32 bits (it moves
// half-way from itself toward a value held to 2^24), (x - y) >> 2 within 31, and f, a >> 8, q >> 8
// and u / 2 are 32-bit values, as the lanes take them.
namespace avx2 {

ZV_AVX2 inline __m256i Charge(const int64_t* v) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(v)); }
template <int k>
ZV_AVX2 inline __m256i Sra(__m256i v) { return _mm256_blend_epi32(_mm256_srli_epi64(v, k), _mm256_srai_epi32(v, k), 0xAA); }
// Signed division by 2^k, toward zero.
template <int k>
ZV_AVX2 inline __m256i DivPuissance(__m256i v)
{
    const __m256i negatif = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v);
    return Sra<k>(_mm256_add_epi64(v, _mm256_and_si256(negatif, _mm256_set1_epi64x((int64_t(1) << k) - 1))));
}
ZV_AVX2 inline __m256i Borne(__m256i v, __m256i bas, __m256i haut)
{
    v = _mm256_blendv_epi8(v, haut, _mm256_cmpgt_epi64(v, haut));
    return _mm256_blendv_epi8(v, bas, _mm256_cmpgt_epi64(bas, v));
}

ZV_AVX2 void Resonateurs(const VoieFX* voies, long n)
{
    Resonance r[4];
    for (int l = 0; l < 4; l++) r[l] = DebutResonance(voies[l], n);
    alignas(32) int64_t depart[9][4];
    for (int l = 0; l < 4; l++) {
        const Resonance& e = r[l];
        const int64_t valeurs[9] = {e.f, e.pf, e.q, e.pq, e.a, e.pa, e.x1, e.y, e.d};
        for (int k = 0; k < 9; k++) depart[k][l] = valeurs[k];
    }
    __m256i f = Charge(depart[0]), pf = Charge(depart[1]), q = Charge(depart[2]), pq = Charge(depart[3]);
    __m256i a = Charge(depart[4]), pa = Charge(depart[5]), x1 = Charge(depart[6]), y = Charge(depart[7]);
    __m256i d = Charge(depart[8]);
    const __m256i min32 = _mm256_set1_epi64x(INT32_MIN), max32 = _mm256_set1_epi64x(INT32_MAX);
    const __m256i bas = _mm256_set1_epi64x(-16777216), haut = _mm256_set1_epi64x(16777216);
    int32_t* const x0 = r[0].x, *const xa = r[1].x, *const xb = r[2].x, *const xc = r[3].x;
    alignas(32) int64_t sortie[4];
    for (long i = 0; i < n; i++) {
        const __m256i xi = _mm256_cvtepi32_epi64(_mm_set_epi32(xc[i], xb[i], xa[i], x0[i]));
        const __m256i produit = _mm256_mul_epi32(f, Sra<2>(_mm256_sub_epi64(xi, y)));
        const __m256i u = Borne(_mm256_add_epi64(_mm256_add_epi64(d, _mm256_sub_epi64(xi, x1)), Sra<11>(produit)), min32, max32);
        const __m256i s = Borne(_mm256_add_epi64(y, u), bas, haut);
        y = _mm256_add_epi64(_mm256_sub_epi64(y, Sra<8>(y)), DivPuissance<1>(_mm256_sub_epi64(s, y)));
        const __m256i v = Borne(Sra<8>(_mm256_mul_epi32(y, _mm256_srai_epi32(a, 8))), min32, max32);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sortie), v);
        x0[i] = int32_t(sortie[0]), xa[i] = int32_t(sortie[1]), xb[i] = int32_t(sortie[2]), xc[i] = int32_t(sortie[3]);
        const __m256i h = DivPuissance<1>(u);
        d = Borne(_mm256_add_epi64(h, DivPuissance<8>(_mm256_mul_epi32(h, _mm256_srai_epi32(q, 8)))), min32, max32);
        x1 = xi;
        f = _mm256_add_epi64(f, pf), q = _mm256_add_epi64(q, pq), a = _mm256_add_epi64(a, pa);
    }
    alignas(32) int64_t v[3][4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[0]), x1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[1]), y);
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[2]), d);
    for (int l = 0; l < 4; l++) {
        r[l].x1 = v[0][l], r[l].y = v[1][l], r[l].d = v[2][l];
        FinResonance(voies[l].canal, r[l]);
    }
}

}  // namespace avx2
#endif

template <int L>
ZV_DANS_NOYAU void DistorsionVoies(const VoieFX* voies, long n)
{
    int32_t* x[L];
    int64_t T[L], g[L], k[L], z[L];
    bool repli[L];
    for (int l = 0; l < L; l++) {
        const FXDigitPortee* c = voies[l].canal;
        x[l] = voies[l].x;
        T[l] = c->distSeuil, g[l] = c->distGain, k[l] = c->distTon, z[l] = c->distZ;
        repli[l] = c->distRepli != 0;
    }
    for (long i = 0; i < n; i++)
#pragma GCC unroll 4
        for (int l = 0; l < L; l++) {
            int64_t v = x[l][i];
            if (!repli[l])
                v = std::clamp(v, -T[l], T[l]);
            else if (v > T[l])
                v = 2 * T[l] - v;
            else if (v < -T[l])
                v = -2 * T[l] - v;
            z[l] = Sature(z[l] + k[l] * (((v * g[l]) >> 8) - (z[l] >> 8)));
            x[l][i] = int32_t(z[l] >> 8);
        }
    for (int l = 0; l < L; l++) voies[l].canal->distZ = int32_t(z[l]);
}

// An equaliser's filter state and ramps for one chunk, in 64 bits.
struct Egalisation {
    int32_t* x;
    int64_t M, b, pb, r, pr, G, pg, lb, moyenne, h, p;
};

ZV_DANS_NOYAU Egalisation DebutEgalisation(const VoieFX& voie, long n)
{
    const FXDigitPortee* c = voie.canal;
    const Rampe B(c->eqBassePrec, c->eqBasse, n), R(c->eqAiguPrec, c->eqAigu, n), g(c->eqGainPrec, c->eqGain, n);
    return Egalisation{voie.x, std::max(c->eqLimite, 0), B.v, B.pas, R.v, R.pas, g.v, g.pas,
                       c->eqBasseZ, c->eqMoyenne, c->eqAiguZ, c->eqPrecedent};
}

ZV_DANS_NOYAU void FinEgalisation(FXDigitPortee* c, const Egalisation& e)
{
    c->eqBasseZ = Sature(e.lb), c->eqMoyenne = Sature(e.moyenne), c->eqAiguZ = Sature(e.h), c->eqPrecedent = Sature(e.p);
}

// The equaliser's filters, for channels with a bass or treble level.
template <int L>
ZV_DANS_NOYAU void EqualiseurVoies(const VoieFX* voies, long n)
{
    Egalisation e[L];
    for (int l = 0; l < L; l++) e[l] = DebutEgalisation(voies[l], n);
    for (long i = 0; i < n; i++)
#pragma GCC unroll 4
        for (int l = 0; l < L; l++) {
            Egalisation& q = e[l];
            const int64_t xi = q.x[i], bi = int32_t(q.b), ri = int32_t(q.r);
            int64_t basse = 0, aigu = 0;
            if (bi != 0) {
                const int64_t l0 = std::clamp<int64_t>(q.lb, -2000000, 2000000);
                q.moyenne = (l0 + 999 * q.moyenne) / 1000;
                q.lb = l0 + (4 * xi - l0) / 50;
                basse = (bi * (q.lb - q.moyenne)) >> 8;
            }
            if (ri != 0) {
                q.h = Sature(xi - q.p + ((3 * q.h) >> 3));
                aigu = (ri * q.h) >> 6;
            }
            const int64_t v = (int64_t(int32_t(q.G)) * (aigu + basse + ((xi * (512 - bi - ri)) >> 9))) >> 8;
            q.x[i] = int32_t(std::clamp(v, -q.M, q.M));
            q.p = xi;
            q.b += q.pb, q.r += q.pr, q.G += q.pg;
        }
    for (int l = 0; l < L; l++) FinEgalisation(voies[l].canal, e[l]);
}

#if ZV_AVX2_INTRINSEQUES
namespace avx2 {

// Four equalisers at once in doubles, which hold every integer below 2^53 exactly: the shifts are
// exact scalings by powers of two and a floor, the divisions a division and a truncation (a
// quotient's fraction, at least 1/1000, is far above the division's rounding). The channel's
// levels and gain (ramp ends) within 4096 keep every product below 2^50; the states are 32-bit
// values (bounded moves of them); a channel with larger levels takes the portable lanes.
bool EgalisationExacte(const FXDigitPortee* c)
{
    const int32_t v[] = {c->eqBassePrec, c->eqBasse, c->eqAiguPrec, c->eqAigu, c->eqGainPrec, c->eqGain};
    for (int32_t k : v)
        if (k < -4096 || k > 4096) return false;
    return true;
}

ZV_AVX2 inline __m256d ChargeD(const double* v) { return _mm256_load_pd(v); }
ZV_AVX2 inline __m256d Plancher(__m256d v) { return _mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
ZV_AVX2 inline __m256d Tronque(__m256d v) { return _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
ZV_AVX2 inline __m256d BorneD(__m256d v, __m256d bas, __m256d haut) { return _mm256_max_pd(_mm256_min_pd(v, haut), bas); }

ZV_AVX2 void Equaliseurs(const VoieFX* voies, long n)
{
    Egalisation e[4];
    alignas(32) double depart[11][4];
    for (int l = 0; l < 4; l++) {
        e[l] = DebutEgalisation(voies[l], n);
        const Egalisation& q = e[l];
        const int64_t valeurs[11] = {q.M, q.b, q.pb, q.r, q.pr, q.G, q.pg, q.lb, q.moyenne, q.h, q.p};
        for (int k = 0; k < 11; k++) depart[k][l] = double(valeurs[k]);
    }
    const __m256d M = ChargeD(depart[0]), moinsM = _mm256_sub_pd(_mm256_setzero_pd(), M);
    const __m256d pb = ChargeD(depart[2]), pr = ChargeD(depart[4]), pg = ChargeD(depart[6]);
    __m256d b = ChargeD(depart[1]), r = ChargeD(depart[3]), G = ChargeD(depart[5]);
    __m256d lb = ChargeD(depart[7]), moyenne = ChargeD(depart[8]), h = ChargeD(depart[9]), p = ChargeD(depart[10]);
    const __m256d zero = _mm256_setzero_pd(), bas = _mm256_set1_pd(-2000000), haut = _mm256_set1_pd(2000000);
    const __m256d min32 = _mm256_set1_pd(-2147483648.0), max32 = _mm256_set1_pd(2147483647.0);
    const __m256d mille = _mm256_set1_pd(1000), neufCent = _mm256_set1_pd(999), cinquante = _mm256_set1_pd(50);
    int32_t* const x0 = e[0].x, *const xa = e[1].x, *const xb = e[2].x, *const xc = e[3].x;
    alignas(16) int32_t sortie[4];
    for (long i = 0; i < n; i++) {
        const __m256d xi = _mm256_cvtepi32_pd(_mm_set_epi32(xc[i], xb[i], xa[i], x0[i]));
        const __m256d avecBasse = _mm256_cmp_pd(b, zero, _CMP_NEQ_OQ), avecAigu = _mm256_cmp_pd(r, zero, _CMP_NEQ_OQ);
        const __m256d l0 = BorneD(lb, bas, haut);
        const __m256d m = Tronque(_mm256_div_pd(_mm256_add_pd(l0, _mm256_mul_pd(neufCent, moyenne)), mille));
        const __m256d nl = _mm256_add_pd(l0, Tronque(_mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(4), xi), l0), cinquante)));
        moyenne = _mm256_blendv_pd(moyenne, m, avecBasse);
        lb = _mm256_blendv_pd(lb, nl, avecBasse);
        const __m256d basse = _mm256_and_pd(Plancher(_mm256_mul_pd(_mm256_mul_pd(b, _mm256_sub_pd(lb, moyenne)), _mm256_set1_pd(1.0 / 256))), avecBasse);
        const __m256d nh = BorneD(_mm256_add_pd(_mm256_sub_pd(xi, p), Plancher(_mm256_mul_pd(h, _mm256_set1_pd(3.0 / 8)))), min32, max32);
        h = _mm256_blendv_pd(h, nh, avecAigu);
        const __m256d aigu = _mm256_and_pd(Plancher(_mm256_mul_pd(_mm256_mul_pd(r, h), _mm256_set1_pd(1.0 / 64))), avecAigu);
        const __m256d sec = Plancher(_mm256_mul_pd(_mm256_mul_pd(xi, _mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(512), b), r)), _mm256_set1_pd(1.0 / 512)));
        const __m256d v = Plancher(_mm256_mul_pd(_mm256_mul_pd(G, _mm256_add_pd(_mm256_add_pd(aigu, basse), sec)), _mm256_set1_pd(1.0 / 256)));
        _mm_store_si128(reinterpret_cast<__m128i*>(sortie), _mm256_cvtpd_epi32(BorneD(v, moinsM, M)));
        x0[i] = sortie[0], xa[i] = sortie[1], xb[i] = sortie[2], xc[i] = sortie[3];
        p = xi;
        b = _mm256_add_pd(b, pb), r = _mm256_add_pd(r, pr), G = _mm256_add_pd(G, pg);
    }
    alignas(32) double fin[4][4];
    _mm256_store_pd(fin[0], lb);
    _mm256_store_pd(fin[1], moyenne);
    _mm256_store_pd(fin[2], h);
    _mm256_store_pd(fin[3], p);
    for (int l = 0; l < 4; l++) {
        e[l].lb = int64_t(fin[0][l]), e[l].moyenne = int64_t(fin[1][l]), e[l].h = int64_t(fin[2][l]), e[l].p = int64_t(fin[3][l]);
        FinEgalisation(voies[l].canal, e[l]);
    }
}

// Four distortions at once in doubles (exact integers below 2^53, as the equalisers): a threshold
// within 0..2^30 and a gain and tone within 4096 keep every product below 2^49; other channels
// take the portable lanes.
bool DistorsionExacte(const FXDigitPortee* c)
{
    return c->distSeuil >= 0 && c->distSeuil <= (1 << 30) && c->distGain >= -4096 && c->distGain <= 4096 &&
           c->distTon >= -4096 && c->distTon <= 4096;
}

ZV_AVX2 void Distorsions(const VoieFX* voies, long n)
{
    alignas(32) double depart[5][4];
    for (int l = 0; l < 4; l++) {
        const FXDigitPortee* c = voies[l].canal;
        const double valeurs[5] = {double(c->distSeuil), double(c->distGain), double(c->distTon), double(c->distZ),
                                   c->distRepli != 0 ? 1.0 : 0.0};
        for (int k = 0; k < 5; k++) depart[k][l] = valeurs[k];
    }
    const __m256d T = ChargeD(depart[0]), moinsT = _mm256_sub_pd(_mm256_setzero_pd(), T), g = ChargeD(depart[1]);
    const __m256d k = ChargeD(depart[2]);
    const __m256d repli = _mm256_cmp_pd(ChargeD(depart[4]), _mm256_setzero_pd(), _CMP_NEQ_OQ);
    const __m256d deuxT = _mm256_add_pd(T, T), moinsDeuxT = _mm256_sub_pd(_mm256_setzero_pd(), deuxT);
    const __m256d min32 = _mm256_set1_pd(-2147483648.0), max32 = _mm256_set1_pd(2147483647.0);
    const __m256d huitieme = _mm256_set1_pd(1.0 / 256);
    __m256d z = ChargeD(depart[3]);
    int32_t* const x0 = voies[0].x, *const xa = voies[1].x, *const xb = voies[2].x, *const xc = voies[3].x;
    alignas(16) int32_t sortie[4];
    for (long i = 0; i < n; i++) {
        const __m256d xi = _mm256_cvtepi32_pd(_mm_set_epi32(xc[i], xb[i], xa[i], x0[i]));
        const __m256d borne = BorneD(xi, moinsT, T);
        __m256d plie = xi;
        plie = _mm256_blendv_pd(plie, _mm256_sub_pd(deuxT, xi), _mm256_cmp_pd(xi, T, _CMP_GT_OQ));
        plie = _mm256_blendv_pd(plie, _mm256_sub_pd(moinsDeuxT, xi), _mm256_cmp_pd(xi, moinsT, _CMP_LT_OQ));
        const __m256d v = _mm256_blendv_pd(borne, plie, repli);
        const __m256d pas = _mm256_sub_pd(Plancher(_mm256_mul_pd(_mm256_mul_pd(v, g), huitieme)), Plancher(_mm256_mul_pd(z, huitieme)));
        z = BorneD(_mm256_add_pd(z, _mm256_mul_pd(k, pas)), min32, max32);
        _mm_store_si128(reinterpret_cast<__m128i*>(sortie), _mm256_cvtpd_epi32(Plancher(_mm256_mul_pd(z, huitieme))));
        x0[i] = sortie[0], xa[i] = sortie[1], xb[i] = sortie[2], xc[i] = sortie[3];
    }
    alignas(32) double fin[4];
    _mm256_store_pd(fin, z);
    for (int l = 0; l < 4; l++) voies[l].canal->distZ = int32_t(fin[l]);
}

// Four values of the flanger at once: the delay line's two neighbours gathered, the interpolation
// and the mix in doubles (every product below 2^48, so exact). The delays stay within the line
// (0 to under 2^26, a 16.16 count), so the ramp's values are 32-bit. Returns how many values it
// did, a multiple of four; the caller does the rest.
ZV_AVX2 long Flanger(int32_t* x, const int32_t* ligne, int32_t w, int64_t delai, int64_t pas, int32_t puissance, long n)
{
    const __m128i masque = _mm_set1_epi32(kLigneFlanger - 1), un = _mm_set1_epi32(1), octet = _mm_set1_epi32(255);
    const __m256d P = _mm256_set1_pd(puissance), d255 = _mm256_set1_pd(255), huitieme = _mm256_set1_pd(1.0 / 256);
    const __m256d min32 = _mm256_set1_pd(-2147483648.0), max32 = _mm256_set1_pd(2147483647.0);
    long i = 0;
    for (; i + 4 <= n; i += 4, delai += 4 * pas) {
        const __m128i d = _mm_set_epi32(int32_t(delai + 3 * pas), int32_t(delai + 2 * pas), int32_t(delai + pas), int32_t(delai));
        const __m128i position = _mm_add_epi32(_mm_set1_epi32(w + int32_t(i)), _mm_set_epi32(3, 2, 1, 0));
        const __m128i j = _mm_and_si128(_mm_sub_epi32(position, _mm_srli_epi32(d, 16)), masque);
        const __m128i j1 = _mm_and_si128(_mm_sub_epi32(j, un), masque);
        const __m256d r = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(d, 8), octet));
        alignas(16) int32_t k[4], k1[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(k), j);
        _mm_store_si128(reinterpret_cast<__m128i*>(k1), j1);
        const __m256d avant = _mm256_cvtepi32_pd(_mm_set_epi32(ligne[k1[3]], ligne[k1[2]], ligne[k1[1]], ligne[k1[0]]));
        const __m256d ici = _mm256_cvtepi32_pd(_mm_set_epi32(ligne[k[3]], ligne[k[2]], ligne[k[1]], ligne[k[0]]));
        const __m256d retarde = Plancher(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(avant, r), _mm256_mul_pd(ici, _mm256_sub_pd(d255, r))), huitieme));
        const __m256d sec = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)));
        const __m256d y = BorneD(_mm256_add_pd(sec, Plancher(_mm256_mul_pd(_mm256_mul_pd(retarde, P), huitieme))), min32, max32);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), _mm256_cvtpd_epi32(y));
    }
    return i;
}

}  // namespace avx2
#endif

// Groups of `kVoies` channels, then the rest together.
template <template <int> class Etape>
ZV_DANS_NOYAU void ParVoies(const VoieFX* voies, int nb, long n)
{
    int k = 0;
    for (; k + kVoies <= nb; k += kVoies) Etape<kVoies>::Traite(voies + k, n);
    switch (nb - k) {
    case 3: Etape<3>::Traite(voies + k, n); break;
    case 2: Etape<2>::Traite(voies + k, n); break;
    case 1: Etape<1>::Traite(voies + k, n); break;
    default: break;
    }
}
template <int L>
struct Resonateurs {
    ZV_DANS_NOYAU static void Traite(const VoieFX* v, long n) { ResonateurVoies<L>(v, n); }
};
template <int L>
struct Distorsions {
    ZV_DANS_NOYAU static void Traite(const VoieFX* v, long n) { DistorsionVoies<L>(v, n); }
};
template <int L>
struct Equaliseurs {
    ZV_DANS_NOYAU static void Traite(const VoieFX* v, long n) { EqualiseurVoies<L>(v, n); }
};

ZV_DANS_NOYAU bool EqualiseurGainSeul(const FXDigitPortee* c)
{
    return c->eqBassePrec == 0 && c->eqBasse == 0 && c->eqAiguPrec == 0 && c->eqAigu == 0;
}

// The equaliser with neither bass nor treble: its gain and limit alone.
ZV_DANS_NOYAU void EqualiseurGain(FXDigitPortee* c, int32_t* x, long n)
{
    const int64_t M = std::max(c->eqLimite, 0);
    Rampe G(c->eqGainPrec, c->eqGain, n);
    for (long i = 0; i < n; i++) {
        x[i] = int32_t(std::clamp((int64_t(*G) * x[i]) >> 8, -M, M));
        G.Avance();
    }
}

}  // namespace

void TraiteResonateurs(const VoieFX* voies, int nb, long n)
{
    int k = 0;
#if ZV_AVX2_INTRINSEQUES
    if (ZvAVX2())
        for (; k + 4 <= nb; k += 4) avx2::Resonateurs(voies + k, n);
#endif
    ParVoies<Resonateurs>(voies + k, nb - k, n);
}
ZV_NOYAU_LARGE void TraiteDistorsions(const VoieFX* voies, int nb, long n)
{
#if ZV_AVX2_INTRINSEQUES
    if (ZvAVX2()) {
        VoieFX larges[4], autres[kVoies];
        int nbLarges = 0, nbAutres = 0;
        for (int k = 0; k < nb; k++) {
            if (avx2::DistorsionExacte(voies[k].canal)) {
                larges[nbLarges++] = voies[k];
                if (nbLarges == 4) avx2::Distorsions(larges, n), nbLarges = 0;
            } else {
                autres[nbAutres++] = voies[k];
                if (nbAutres == kVoies) ParVoies<Distorsions>(autres, nbAutres, n), nbAutres = 0;
            }
        }
        ParVoies<Distorsions>(larges, nbLarges, n);
        ParVoies<Distorsions>(autres, nbAutres, n);
        return;
    }
#endif
    ParVoies<Distorsions>(voies, nb, n);
}

ZV_NOYAU_LARGE void TraiteEqualiseurs(const VoieFX* voies, int nb, long n)
{
    VoieFX filtres[kVoies];
    int nbFiltres = 0;
#if ZV_AVX2_INTRINSEQUES
    VoieFX larges[4];
    int nbLarges = 0;
    const bool avx2 = ZvAVX2();
#endif
    for (int k = 0; k < nb; k++) {
        FXDigitPortee* c = voies[k].canal;
        if (EqualiseurGainSeul(c)) {
            EqualiseurGain(c, voies[k].x, n);
#if ZV_AVX2_INTRINSEQUES
        } else if (avx2 && avx2::EgalisationExacte(c)) {
            larges[nbLarges++] = voies[k];
            if (nbLarges == 4) avx2::Equaliseurs(larges, n), nbLarges = 0;
#endif
        } else {
            filtres[nbFiltres++] = voies[k];
            if (nbFiltres == kVoies) ParVoies<Equaliseurs>(filtres, nbFiltres, n), nbFiltres = 0;
        }
    }
#if ZV_AVX2_INTRINSEQUES
    ParVoies<Equaliseurs>(larges, nbLarges, n);
#endif
    ParVoies<Equaliseurs>(filtres, nbFiltres, n);
    for (int k = 0; k < nb; k++) {
        FXDigitPortee* c = voies[k].canal;
        c->eqBassePrec = c->eqBasse, c->eqAiguPrec = c->eqAigu, c->eqGainPrec = c->eqGain;
    }
}

void TraiteResonateur(FXDigitPortee* c, int32_t* x, long n)
{
    const VoieFX v{c, x};
    TraiteResonateurs(&v, 1, n);
}

void TraiteDistorsion(FXDigitPortee* c, int32_t* x, long n)
{
    const VoieFX v{c, x};
    TraiteDistorsions(&v, 1, n);
}

ZV_NOYAU_LARGE void TraiteFlanger(FXDigitPortee* c, int32_t* x, long n)
{
    constexpr int32_t masque = kLigneFlanger - 1;
    const int32_t w = c->flaIndex & masque;
    for (long i = 0; i < n; i++) c->flaLigne[(w + i) & masque] = x[i];
    // The delay stays inside the line, a chunk and the interpolation's neighbour to spare.
    const int32_t plafond = int32_t((int64_t(kLigneFlanger - n - 2) << 16) - 1);
    Rampe D(std::clamp(c->flaDelaiPrec, 0, plafond), std::clamp(c->flaDelai, 0, plafond), n);
    const int64_t puissance = c->flaPuissance;
    long i = 0;
#if ZV_AVX2_INTRINSEQUES
    if (ZvAVX2()) {
        i = avx2::Flanger(x, c->flaLigne, w, D.v, D.pas, c->flaPuissance, n);
        D.v += i * D.pas;
    }
#endif
    for (; i < n; i++) {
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
    const VoieFX v{c, x};
    TraiteEqualiseurs(&v, 1, n);
}

ZV_NOYAU_LARGE void TraitePanning(FXDigitPortee* c, PartitionHandle score, const int32_t* mono, int32_t* stereo, long n)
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
