// Spoken-to-sung frame conversion (see frame_conversion.h). Main thread only.
#include "singing/synthesis/frame_conversion.h"

#include "playback/output/audio_output.h"
#include "playback/performance/curves.h"
#include "playback/tracks/track_drawing.h"
#include "singing/synthesis/runtime.h"

#include <climits>
#include <cmath>

namespace {

uint32_t graineConversion = 1;

// 0..1 from the conversion's own generator.
float Aleatoire()
{
    graineConversion = graineConversion * 1103515245u + 12345u;
    return float(graineConversion >> 17) * 3.051851e-05f;
}

// One step of a jitter state: a random step within +-max x speed / 100, held within +-max.
float PasJitter(float* etat, float max, float vitesse)
{
    *etat += (2.0f * Aleatoire() - 1.0f) * max * vitesse / 100.0f;
    const float m = std::fabs(max);
    *etat = *etat > m ? m : (*etat < -m ? -m : *etat);
    return *etat;
}

// A jitter in cents as a ratio (1 without jitter).
float Jitter(float* etat, float max, float vitesse)
{
    if (max == 0.0f) return 1.0f;
    int32_t c = int32_t(PasJitter(etat, max, vitesse));
    c = c < -400 ? -400 : (c > 399 ? 399 : c);
    return powTab[c + 400];
}

int32_t IndexPourcent(float x)
{
    int32_t i = std::isfinite(x) ? int32_t(x) : 0;
    return i < 0 ? 0 : (i > 200 ? 200 : i);
}

int32_t PlusDb(int32_t v, float db)
{
    const int32_t r = v + int32_t(std::lround(db));
    return r < 0 ? 0 : r;
}

// The fade in of a note effect at frame t: 0 before its delay, 1 once risen.
float MonteeEffet(const EffetNoteChant& e, int32_t t)
{
    float x = e.montee != 0 ? float(t - 10 * e.delai) / float(10 * e.montee) : float(t - 10 * e.delai);
    return x > 1.0f ? 1.0f : x;
}

float CoefficientDrift(float frames, float residuel)
{
    return frames > 0.0f ? 1.0f - float(std::exp(std::log(residuel / 100.0) / double(frames))) : 1.0f;
}

}  // namespace

VoixConversion* voixConversionCourante = nullptr;

void SeedConversionChant(uint32_t graine) { graineConversion = graine; }

void AvanceFramesHauteur(float frequence)
{
    KlattGlobal& k = klatt_global;
    if (frequence != k.derniereFrequence) {
        k.derniereFrequence = frequence;
        k.framesDepuisHauteur = 0;
    } else if (k.framesDepuisHauteur < INT32_MAX) {
        ++k.framesDepuisHauteur;
    }
}

void InitEnveloppeChant(EnveloppeChant* e, const VoixParam* params)
{
    *e = EnveloppeChant{};
    e->valeur = 2.0f * params->enveloppe_coeff_weak;
    e->phase = -1;
    e->avance = 1;
}

EffetNoteChant EffetNoteDepuisMots(const uint32_t mots[2])
{
    EffetNoteChant e;
    e.delai = int16_t(mots[0] >> 16);
    e.montee = int16_t(mots[0] & 0xFFFF);
    e.periode = int16_t(mots[1] >> 16);
    e.profondeur = int16_t(mots[1] & 0xFFFF);
    return e;
}

void CalculeParamDrift(VoixParam* p, int32_t dureeNoteMs, int32_t glisse)
{
    if (p->etatDrift == 0.0f) p->etatDrift = -1.0f;
    if (dureeNoteMs == p->dureeNoteCache) return;
    p->dureeNoteCache = dureeNoteMs;
    for (int sens = 0; sens < 2; sens++) {
        float frames = 0.0f, residuel = 0.5f;
        if (glisse >= 0) {
            frames = float(dureeNoteMs) * float(glisse) / 100.0f;
            residuel = 20.0f;
        } else {
            const float pourcent = sens == 0 ? p->F0_Drift_pourcentNoteStableMontee : p->F0_Drift_pourcentNoteStableDescente;
            frames = float(dureeNoteMs) * pourcent / 100.0f;
            if (frames < p->F0_Drift_minDuree) frames = p->F0_Drift_minDuree;
            if (frames > p->F0_Drift_maxDuree) frames = p->F0_Drift_maxDuree;
        }
        (sens == 0 ? p->coeffDriftMontee : p->coeffDriftDescente) = CoefficientDrift(frames, residuel);
    }
}

void GetChantAccentuation(float velocite, EnveloppeChant* e, const VoixParam* p, int32_t type, bool tenue,
                          float* amplitude, float* facteurHauteur)
{
    const int32_t G = e->framesGroupe;
    int32_t R = int32_t((p->enveloppe_relache - 5.0f) * 0.0051282053f * float(G));
    if (R < 10) R = 10;
    const bool voyelle = type == 0 || type == 4 || type == 5;
    if (e->phase == 0 && voyelle && e->attaqueVoyelle == 0) {
        e->avance = 1;
        e->phase = -1;
    }
    if (e->avance != 0) {
        e->avance = 0;
        e->phase = int16_t(e->phase < 2 ? e->phase + 1 : 2);
        if (e->phase == 0) {
            if (type >= 1 && type <= 3) {
                e->cible = 2.0f * p->enveloppe_coeff_consonne;
                e->pas = (1.0f - (p->enveloppe_attaque_consonne - 5.0f) * 0.015384615f) * 4.9f + 0.1f;
                e->attaqueVoyelle = 0;
            } else {
                e->cible = 2.0f * p->enveloppe_coeff_max;
                e->pas = (1.0f - (p->enveloppe_attaque_voyelle - 5.0f) * 0.015384615f) * 4.9f + 0.1f;
                e->attaqueVoyelle = 1;
            }
        } else if (e->phase == 1) {
            e->cible = 2.0f * p->enveloppe_coeff_sustain;
            e->pas = (1.0f - (p->enveloppe_chute - 5.0f) * 0.008695652f) * 4.9f + 0.1f;
            e->attaqueVoyelle = 0;
        } else {
            e->cible = 2.0f * p->enveloppe_coeff_weak;
            e->pas = (e->cible - e->valeur) / float(R);
            e->attaqueVoyelle = 0;
        }
        if (e->phase <= 1 && e->cible < e->valeur) e->pas = -e->pas;
    }
    e->valeur += e->pas;
    const bool atteint = e->pas >= 0.0f ? e->valeur >= e->cible : e->valeur <= e->cible;
    if (atteint) {
        e->valeur = e->cible;
        if (e->phase == 0 && e->attaqueVoyelle != 0) e->avance = 1;
        if (e->phase == 1 && e->frameGroupe > G - R) e->avance = 1;
    }
    e->frameGroupe++;
    float a = 0.0f;
    if (velocite > 0.0f) {
        a = e->valeur * (100.0f - (100.0f - velocite) * p->RangeVelociteNotes / 100.0f) / 100.0f;
        if (a < 0.0f) a = 0.0f;
    }
    *amplitude = a;
    *facteurHauteur = tenue ? 1.0f : float(std::pow(2.0, double(p->PitchAttaque) / 12.0));
}

void FrameParleToChant(float frequence, float amplitude, const Chanson* chanson, VoixParam* p, FrameKlatt* f,
                       int32_t decalage, const EffetNoteChant& vibrato, const EffetNoteChant& tremolo)
{
    KlattGlobal& k = klatt_global;
    AvanceFramesHauteur(frequence);
    const int32_t t = k.framesDepuisHauteur;
    const float diapason = GlobalDigitParam.diapason > 0 ? float(GlobalDigitParam.diapason) : 4400.0f;
    float F0 = frequence * diapason * (1.0f / 44.0f);

    // Drift toward the new pitch.
    if (p->etatDrift < 0.0f) p->etatDrift = F0;
    const float avant = p->etatDrift;
    p->etatDrift += (F0 - p->etatDrift) * (p->etatDrift <= F0 ? p->coeffDriftMontee : p->coeffDriftDescente);
    if (std::fabs(p->etatDrift - avant) < 0.01f) p->etatDrift = F0;
    F0 = float(int32_t(p->etatDrift));

    F0 *= Jitter(&p->etatJitterF0, p->F0_Jitter_max, p->F0_Jitter_vitesse);
    f->F2 = int32_t(float(f->F2) * Jitter(&p->etatJitterF1, p->F1_Jitter_max, p->F1_Jitter_vitesse));
    f->F3 = int32_t(float(f->F3) * Jitter(&p->etatJitterF2, p->F2_Jitter_max, p->F2_Jitter_vitesse));

    if (vibrato.periode == 0) {
        if (float(t) > p->F0_Vibrato_delaiAvantVibrato && F0 != 0.0f) {
            float fondu = 1.0f;
            if (p->F0_Vibrato_dureeMonteeVibrato > 0.0f) {
                fondu = (float(t) - p->F0_Vibrato_delaiAvantVibrato) / p->F0_Vibrato_dureeMonteeVibrato;
                if (fondu > 1.0f) fondu = 1.0f;
            }
            const float L = float(std::log(double(F0) / 44000.0) / std::log(std::pow(2.0, 1.0 / 12.0)));
            float vitesse = p->F0_Vibrato_freqMinVibrato;
            if (p->F0_Vibrato_ratioVibratoFrequence != 0.0f) vitesse += L / p->F0_Vibrato_ratioVibratoFrequence;
            float profondeur = p->F0_Vibrato_puissanceVibrato;
            if (p->F0_Vibrato_ratioPuissanceFrequenceVibrato != 0.0f)
                profondeur += 50.0f * L / p->F0_Vibrato_ratioPuissanceFrequenceVibrato;
            if (profondeur < 0.0f) profondeur = 0.0f;
            F0 += F0 * fondu * (float(std::pow(2.0, double(profondeur) * 0.02 / 12.0)) - 1.0f) *
                  std::sin(vitesse * float(t) * 0.0062831854f);
        }
    } else {
        const float x = MonteeEffet(vibrato, t);
        if (x > 0.0f)
            F0 += F0 * x * std::sin((100.0f / float(vibrato.periode)) * float(t) * 0.0062831854f) *
                  (float(std::pow(2.0, double(vibrato.profondeur) / 1200.0)) - 1.0f) * 0.5f;
    }

    // The volume jitter is a percentage, not cents.
    if (p->volume_Jitter_max != 0.0f)
        amplitude *= 1.0f + PasJitter(&p->etatJitterVolume, p->volume_Jitter_max, p->volume_Jitter_vitesse) / 100.0f;
    if (tremolo.periode != 0) {
        const float x = MonteeEffet(tremolo, t);
        if (x > 0.0f) {
            const float kk = x * float(tremolo.profondeur) / 100.0f;
            amplitude -= amplitude * (std::sin((100.0f / float(tremolo.periode)) * float(t) * 0.0062831854f) * kk + kk) * 0.5f;
        }
    }

    f->gainSpectral = amplitude;
    const float dA = tabPourcentTodB[IndexPourcent(amplitude)];
    f->AV = PlusDb(f->AV, dA);
    f->AVp = PlusDb(f->AVp, dA);
    const float dB = tabPourcentTodB[IndexPourcent(110.0f * std::pow(amplitude / 128.0f, 0.4f))];
    f->ASP = PlusDb(f->ASP, dB);
    f->AF = PlusDb(f->AF, dB);
    const float dC = tabPourcentTodB[IndexPourcent(amplitude * 0.2f + 80.0f)];
    f->gain = f->gain + dC < 0.0f ? 0.0f : f->gain + dC;

    // Rolled consonants: the gain dips in every other block of 20 frames.
    if (k.profondeurRoulement > 1.0f) {
        const int32_t r = k.compteurRoulement;
        if ((r / 20) % 2 == 0) {
            float w = 2.0f * (1.0f - float(std::abs(r % 20 - 10)) * 0.1f);
            if (w > 1.0f) w = 1.0f;
            const float d = tabPourcentTodB[IndexPourcent(100.0f - w * k.profondeurRoulement)];
            f->gain = f->gain + d < 0.0f ? 0.0f : f->gain + d;
        }
        if (k.compteurRoulement < INT32_MAX) k.compteurRoulement++;
    } else {
        k.compteurRoulement = 0;
    }
    k.profondeurRoulement = f->RL;

    if (chanson != nullptr && chanson->hasPitchCurve != 0 && chanson->staff != nullptr) {
        const int32_t temps = CvtPosPisteEnTempsEcrit((*chanson->staff)->partition, chanson->streamPosition + decalage);
        int16_t v = 0;
        bool trouve = false;
        if (chanson->scorePitchCurveStaff != nullptr && chanson->scorePitchCurveIndex >= 0)
            trouve = ExtraitValeurCourbe(chanson->scorePitchCurveStaff, chanson->scorePitchCurveIndex, temps, &v) != 0;
        if (!trouve && chanson->staffPitchCurve >= 0)
            trouve = ExtraitValeurCourbe(chanson->staff, chanson->staffPitchCurve, temps, &v) != 0;
        if (trouve) F0 *= float(std::pow(2.0, double(v) / 1200.0));
    }
    f->F0 = std::isfinite(F0) ? int32_t(F0) : 0;
}

void ConvertitFrameChantee(VoixConversion* v, float frequence, float velocite, const uint32_t vibrato[2],
                           const uint32_t tremolo[2], int16_t glisse, int32_t dureeNoteMs, int32_t typeFragment,
                           bool tenue, int32_t frameGroupe, int32_t framesGroupe, int32_t decalage, FrameKlatt* f)
{
    EnveloppeChant* e = v->enveloppe;
    if (frameGroupe == 0) {
        e->phase = -1;
        e->avance = 1;
        e->attaqueVoyelle = 0;
    }
    e->frameGroupe = frameGroupe;
    e->framesGroupe = framesGroupe;
    CalculeParamDrift(v->params, dureeNoteMs, glisse);
    float amplitude = 0.0f, facteur = 1.0f;
    GetChantAccentuation(velocite, e, v->params, typeFragment, tenue, &amplitude, &facteur);
    FrameParleToChant(frequence * facteur, amplitude, v->chanson, v->params, f, decalage, EffetNoteDepuisMots(vibrato),
                      EffetNoteDepuisMots(tremolo));
}
