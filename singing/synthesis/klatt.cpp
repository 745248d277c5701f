// The formant synthesiser with choir. Runs on the main thread (sung tracks are rendered in idle
// time ahead of playback; the audio task only plays the finished stream).
#include "singing/synthesis/klatt.h"

#include <cmath>
#include <cstring>

const FrameKlatt def_pars = {
    13300, 60,
    500, 60, 1500, 90, 2800, 150, 3250, 200, 3700, 200, 4990, 500,
    0, 50, 0,
    0, 80, 0, 200, 0, 350, 0, 500, 0, 600, 0, 800,
    0, 0.0f, 62.0f, 0.0f, 0.0f,
};

KlattGlobal klatt_global = [] {
    KlattGlobal k;
    std::memset(&k, 0, sizeof k);
    k.outputGain = 0.85f;
    k.sampleRate = kKlattFrequenceEchantillon;
    k.samplesPerFrame = kKlattEchantillonsParFrame;
    k.transitionUnit = kKlattUniteTransition;
    k.clipping = 0.0f;
    k.openRatio = 60.0f;
    k.choirSize = 1;
    return k;
}();

float TabDbToLin[880];
float powTab[800];
float tabPourcentTodB[201];

const float tabDiviseurChoir[20] = {1.0f,  1.0f,  1.71f, 2.12f, 2.41f, 2.64f, 2.83f,
                                    2.98f, 3.12f, 3.24f, 3.35f, 3.44f, 3.53f, 3.61f,
                                    3.69f, 3.76f, 3.82f, 3.89f, 3.94f, 4.0f};

namespace {

// The glottal pulse of the current period, shared by every voice of the choir; kLastT0 and
// kLastOpenRatio tell for which period and open ratio it was built.
float gSampleBuffer[kKlattPeriodeMax + 2];
int16_t gLastT0 = -1;
int16_t gLastOpenRatio = -1;
bool gTablesFaites = false;
// The synthesiser's own generator (noise and choir detuning): 32-bit linear congruential.
uint32_t gNext = 1;
// The frame whose period is under way, for the period restarts inside the sample loop.
const FrameKlatt* gFrameCourante = nullptr;

uint32_t Suivant()
{
    gNext = gNext * 1103515245u + 12345u;
    return gNext;
}

float AleaUnite()
{
    return static_cast<float>(Suivant() >> 17) * 3.051851e-05f;
}

void ConstruitTables()
{
    if (gTablesFaites)
        return;
    for (int i = 0; i < 880; ++i)
        TabDbToLin[i] = static_cast<float>(0.0012598826004196653 * std::pow(2.0, i / 60.0));
    for (int k = -400; k < 400; ++k)
        powTab[k + 400] = static_cast<float>(std::pow(2.0, k / 1200.0));
    tabPourcentTodB[0] = -42.0f;
    for (int i = 1; i <= 200; ++i)
        tabPourcentTodB[i] = static_cast<float>(std::log(i / 100.0) / std::log(std::pow(2.0, 1.0 / 6.0)));
    gTablesFaites = true;
}

// The open ratio as a whole percentage (a singer's parameter: kept within 0..100).
int16_t RapportOuverture()
{
    const float r = klatt_global.openRatio;
    return static_cast<int16_t>(r >= 0.0f ? (r <= 100.0f ? r : 100.0f) : 0.0f);
}

void ConstruitImpulsion(int32_t T0)
{
    const float rapport = klatt_global.openRatio >= 0.0f ? (klatt_global.openRatio <= 100.0f ? klatt_global.openRatio : 100.0f) : 0.0f;
    int32_t ouverture = static_cast<int32_t>(rapport * static_cast<float>(T0) / 100.0f);
    if (ouverture >= T0 - 1)
        ouverture = T0 - 2;
    if (ouverture < 10)
        ouverture = 10;
    if (ouverture > kKlattPeriodeMax)
        ouverture = kKlattPeriodeMax;
    const float k = 1.92e6f / (static_cast<float>(ouverture) * static_cast<float>(ouverture));
    float a = k * static_cast<float>(ouverture) * 0.333f;
    float v = 0.0f;
    float precedent = 0.0f;
    for (int32_t i = 0; i < ouverture; ++i) {
        a -= k;
        v += a;
        precedent = v * 0.0183f + precedent;
        gSampleBuffer[i] = precedent;
    }
    for (int32_t i = ouverture; i < T0; ++i)
        gSampleBuffer[i] = gSampleBuffer[ouverture - 1];
    gLastT0 = static_cast<int16_t>(T0);
    gLastOpenRatio = RapportOuverture();
}

bool ImpulsionAJour(int32_t T0)
{
    return gLastT0 == T0 && gLastOpenRatio == RapportOuverture();
}

void RegleResonateur(ResonateurKlatt& r, float frequence, float largeur)
{
    const float rayon = std::exp(largeur * klatt_global.minusPiT);
    r.c = -rayon * rayon;
    r.b = 2.0f * rayon * std::cos(frequence * klatt_global.twoPiT);
    r.a = 1.0f - r.b - r.c;
}

inline float Resonne(ResonateurKlatt& r, float entree)
{
    if (!r.actif)
        return 0.0f;
    float y = r.a * entree + r.b * r.p1 + r.c * r.p2;
    // A fading filter is flushed to 0 once its output and its last output are both tiny, so that
    // it never reaches denormal numbers. Flushing the output alone would cut a ringing filter at
    // its zero crossings and relaunch it from the other memory, a cycle that never dies out.
    if (std::fabs(y) <= 1e-7f && std::fabs(r.p1) <= 1e-7f) {
        r.p1 = r.p2 = 0.0f;
        return 0.0f;
    }
    r.p2 = r.p1;
    r.p1 = y;
    return y;
}

}  // namespace

float KlattDbToLin(float d)
{
    ConstruitTables();
    if (!(d > 0.0f) || d > 87.0f)
        return 0.0f;
    int32_t i = static_cast<int32_t>(std::lround(d * 10.0f));
    return TabDbToLin[i < 880 ? i : 879];
}

void KlattConstruitTables()
{
    ConstruitTables();
}

void KlattSeedGenerateur(uint32_t graine)
{
    gNext = graine;
}

void parwaveChangeChoirSize(int16_t size)
{
    if (size < 1)
        size = 1;
    if (size > kKlattChoeurMax)
        size = kKlattChoeurMax;
    if (size == 1 || size == klatt_global.choirSize) {
        klatt_global.choirSize = size;
        return;
    }
    klatt_global.choirSize = size;
    const float f = static_cast<float>(klatt_global.choirDetune) * 2e-06f + 1e-05f;
    for (int i = 0; i < size; ++i) {
        if (f <= 0.0f) {
            klatt_global.choirStep[i] = -f;
            klatt_global.choirPhase[i] = AleaUnite();
            continue;
        }
        const float r1 = AleaUnite();
        const float r2 = AleaUnite();
        klatt_global.choirStep[i] = -f + 2.0f * f * r1;
        klatt_global.choirPhase[i] = r2;
    }
    klatt_global.choirStep[0] = -f / 2.0f;
    klatt_global.choirStep[1] = f / 2.0f;
}

void parwave_init(int16_t choirSize, int16_t detune)
{
    ConstruitTables();
    for (ResonateurKlatt& r : klatt_global.resonateurs) {
        r.p1 = 0.0f;
        r.p2 = 0.0f;
    }
    klatt_global.sampleRate = kKlattFrequenceEchantillon;
    klatt_global.samplesPerFrame = kKlattEchantillonsParFrame;
    klatt_global.transitionUnit = kKlattUniteTransition;
    klatt_global.nper = 0;
    klatt_global.phase = 0;
    klatt_global.phaseStep = 0x10000;
    klatt_global.T0 = 0;
    klatt_global.nmod = 0;
    klatt_global.lastGlottal = 0.0f;
    klatt_global.lastParallelSource = 0.0f;
    klatt_global.compteurRoulement = 0;
    klatt_global.framesDepuisHauteur = 0;
    klatt_global.derniereFrequence = 0.0f;
    // A new voice has no note under way: its first element takes its group and notes afresh.
    klatt_global.framesGroupe = 0;
    klatt_global.finNoteMs = -1;
    klatt_global.nbNotes = 0;
    klatt_global.indexNote = 0;
    klatt_global.notes = nullptr;
    klatt_global.groupeId = -1;
    klatt_global.glisse = -1;
    klatt_global.minusPiT = static_cast<float>(-M_PI / klatt_global.sampleRate);
    klatt_global.twoPiT = static_cast<float>(2.0 * M_PI / klatt_global.sampleRate);
    klatt_global.choirDetune = detune;
    klatt_global.choirSize = 0;  // always recomputed
    parwaveChangeChoirSize(choirSize);
}

void parwave_dispose() {}

void pitch_synch_par_reset(const FrameKlatt* frame)
{
    KlattGlobal& k = klatt_global;
    if (frame->F0 < 1) {
        k.T0 = 0;
        k.nmod = 0;
        k.ampVoice = 0.0f;
        k.parAmpVoice = 0.0f;
    } else {
        // The period is taken whole samples down and the 16.16 step stretches it to its exact
        // length: the step then never passes one sample per output sample, and the pitch stays
        // exact where a rounded-up period would sing flat by up to half a sample.
        const double t = static_cast<double>(k.sampleRate) * 100.0 / frame->F0;
        int32_t T0 = t >= kKlattPeriodeMax ? kKlattPeriodeMax : static_cast<int32_t>(t);
        if (T0 < 1)
            T0 = 1;
        k.T0 = T0;
        if (t >= kKlattPeriodeMax)
            k.phaseStep = 0x10000;
        else
            k.phaseStep = 0x10000 - static_cast<int32_t>(std::lround((t - T0) * 65536.0 / t));
        k.nmod = (frame->AV > 0 || frame->AVp > 0) ? T0 / 2 : T0;
        if (!ImpulsionAJour(T0))
            ConstruitImpulsion(T0);
    }
    k.lastGlottal = 0.0f;
    k.nper = 0;
}

void parwave(FrameKlatt* frame, int16_t* out, short replace)
{
    ConstruitTables();
    KlattGlobal& k = klatt_global;
    const int32_t n = k.samplesPerFrame > 0 ? k.samplesPerFrame : kKlattEchantillonsParFrame;
    gFrameCourante = frame;
    const int choeur = k.choirSize < 1 ? 1 : (k.choirSize > kKlattChoeurMax ? kKlattChoeurMax : k.choirSize);
    if (choeur >= 2) {
        for (int i = 0; i < choeur; ++i) {
            if (k.choirStep[i] > 0.0f && k.choirPhase[i] > 1.0f) {
                k.choirPhase[i] = 1.0f;
                k.choirStep[i] = -k.choirStep[i];
            } else if (k.choirStep[i] < 0.0f && k.choirPhase[i] < 0.0f) {
                k.choirPhase[i] = 0.0f;
                k.choirStep[i] = -k.choirStep[i];
            }
        }
    }
    k.profondeurRoulement = frame->RL;
    k.ampAspiration = KlattDbToLin(static_cast<float>(frame->ASP)) * 0.05f;
    k.ampFrication = KlattDbToLin(static_cast<float>(frame->AF)) * 0.25f;
    k.ampVoice = KlattDbToLin(static_cast<float>(frame->AV) - 7.0f);
    k.parAmpVoice = KlattDbToLin(static_cast<float>(frame->AVp));
    // The gain moves linearly over the frame from the previous frame's level to this one's.
    const float gainCible = KlattDbToLin(frame->gain);
    k.previousGain = KlattDbToLin(frame->gainPrecedent);
    k.gainNow = k.previousGain;
    const float pasGain = (gainCible - k.previousGain) / static_cast<float>(n);

    ResonateurKlatt* par = k.resonateurs;
    ResonateurKlatt* cas = k.resonateurs + 6;
    const int32_t F[6] = {frame->F1, frame->F2, frame->F3, frame->F4, frame->F5, frame->F6};
    const int32_t B[6] = {frame->B1, frame->B2, frame->B3, frame->B4, frame->B5, frame->B6};
    const int32_t Bp[6] = {frame->B1p, frame->B2p, frame->B3p, frame->B4p, frame->B5p, frame->B6p};
    const int32_t A[6] = {frame->A1, frame->A2, frame->A3, frame->A4, frame->A5, frame->A6};
    static const float kFacteurParallele[6] = {0.2f, 0.075f, 0.06f, 0.04f, 0.022f, 0.03f};
    for (int i = 5; i >= 0; --i) {
        RegleResonateur(cas[i], static_cast<float>(F[i]), static_cast<float>(B[i]));
        cas[i].actif = 1;
    }
    for (int i = 0; i < 6; ++i) {
        RegleResonateur(par[i], static_cast<float>(F[i]), static_cast<float>(Bp[i]));
        par[i].a *= KlattDbToLin(static_cast<float>(A[i])) * kFacteurParallele[i];
        par[i].actif = (par[i].a != 0.0f || std::fabs(par[i].p1) >= 0.0001f || std::fabs(par[i].p2) >= 0.0001f) ? 1 : 0;
    }

    if (k.T0 < 1)
        pitch_synch_par_reset(frame);
    else if (!ImpulsionAJour(k.T0))
        ConstruitImpulsion(k.T0);
    if (k.T0 < 1) {
        if (replace)
            std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(n));
        return;
    }

    const bool bruit = k.ampFrication != 0.0f || k.ampAspiration != 0.0f;
    const float* impulsion = gSampleBuffer;
    const float plancher = (100.0f - k.clipping) * -81.92f;
    const float diviseur = tabDiviseurChoir[choeur];
    for (int32_t s = 0; s < n; ++s) {
        k.phase += k.phaseStep;
        if (k.phase > 0xFFFF) {
            k.phase &= 0xFFFF;
            if (++k.nper >= k.T0)
                pitch_synch_par_reset(gFrameCourante);
        }
        const int32_t T0 = k.T0;
        float frication = 0.0f;
        float aspiration = 0.0f;
        if (bruit) {
            const int16_t b = static_cast<int16_t>((Suivant() & 0x3FFF) + 0xE001);
            const float bruitEchantillon = static_cast<float>(k.nper <= k.nmod ? 4 * b : 2 * b);
            frication = k.ampFrication * bruitEchantillon;
            aspiration = k.ampAspiration * bruitEchantillon;
        }
        float source;
        if (T0 < 1) {
            // The period that ran on from the previous frame ended on a frame without pitch: no
            // voicing for the rest of this frame.
            source = 0.0f;
        } else if (choeur < 2) {
            float g = impulsion[k.nper];
            if (k.nper < T0 - 1)
                g += (impulsion[k.nper + 1] - g) * static_cast<float>(k.phase) * (1.0f / 65536.0f);
            source = g - k.lastGlottal;
            k.lastGlottal = g;
        } else {
            float somme = 0.0f;
            for (int i = 0; i < choeur; ++i) {
                int32_t pos = (T0 + k.nper + static_cast<int32_t>(std::lround(k.choirPhase[i] * static_cast<float>(T0)))) % T0;
                if (pos < 0)
                    pos += T0;
                k.choirPhase[i] += k.choirStep[i];
                if (pos == 0)
                    somme -= impulsion[0];
                else if ((choeur - i) & 1)
                    somme += impulsion[pos] - impulsion[pos - 1];
                else
                    somme -= impulsion[pos] - impulsion[pos - 1];
            }
            source = somme / diviseur;
        }
        if (source < plancher)
            source = plancher;

        float x = source * k.ampVoice + aspiration;
        for (int i = 5; i >= 0; --i)
            x = Resonne(cas[i], x);
        const float s1 = source * k.parAmpVoice + aspiration;
        const float s2 = frication + s1 - k.lastParallelSource;
        k.lastParallelSource = s1;
        const float somme = x + Resonne(par[0], s1) - Resonne(par[1], s2) + Resonne(par[2], s2) -
                            Resonne(par[3], s2) + Resonne(par[4], s2) - Resonne(par[5], s2);
        float valeur = somme * k.gainNow * k.outputGain;
        if (!(valeur > -65536.0f))
            valeur = valeur < 0.0f ? -65536.0f : 0.0f;  // also a NaN from a hostile frame
        else if (valeur > 65536.0f)
            valeur = 65536.0f;
        int32_t echantillon = static_cast<int32_t>(std::lround(valeur));
        if (!replace)
            echantillon += out[s];
        out[s] = KlattSature(echantillon);
        k.gainNow += pasGain;
    }
}
