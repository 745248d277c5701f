// The per-chunk update of a mixing channel: due commands, curve overrides, oscillators and glides.
// Threads: audio task, under the double-buffer lock.
#include "playback/mixer/channel_processing.h"

#include "platform/graphics/zoom.h"
#include "playback/mixer/reverb.h"
#include "playback/performance/curves.h"
#include "toolbox/mac_types.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t K(const char (&s)[5]) { return FourCC(s[0], s[1], s[2], s[3]); }

void Applique(FXDigitPortee* c, const FXCommande& cmd)
{
    uint8_t* base = reinterpret_cast<uint8_t*>(c);
    if (cmd.champ < 0 || cmd.largeur <= 0 || size_t(cmd.champ) + size_t(cmd.largeur) > sizeof(FXDigitPortee)) return;
    uint8_t* champ = base + cmd.champ;
    switch (cmd.largeur) {
    case 1: {
        uint8_t v = uint8_t(cmd.valeur);
        std::memcpy(champ, &v, 1);
        break;
    }
    case 2: {
        int16_t v = int16_t(cmd.valeur);
        std::memcpy(champ, &v, 2);
        break;
    }
    case 4: std::memcpy(champ, &cmd.valeur, 4); break;
    default:
        for (int i = 0; i + 4 <= cmd.largeur; i += 4) std::memcpy(champ + i, &cmd.valeur, 4);
        break;
    }
}

// The curve's value for the staff this chunk, or false.
bool LitCourbe(PartitionHandle score, PorteeHandle staff, uint32_t sorte, int32_t* v)
{
    int16_t r = CalculeValeurCourbeAAppliquer(score, staff, sorte, kSansValeurCourbe);
    if (r == kSansValeurCourbe) return false;
    *v = r;
    return true;
}

}  // namespace

int32_t ValeurGlissement(const GlissementFX& g, int32_t temps)
{
    int32_t ecoule = std::clamp<int32_t>(int32_t(std::clamp<int64_t>(int64_t(temps) - g.tempsDebut, 0, INT32_MAX)), 0,
                                         std::max(g.duree, 0));
    return int32_t(std::clamp<int64_t>(int64_t(g.debut) + LMulDiv(g.delta, ecoule, g.duree), INT32_MIN, INT32_MAX));
}

int32_t PasOscillateur(int32_t precedent, int32_t* pas, int32_t minimum, int32_t maximum)
{
    int32_t v = int32_t(std::clamp<int64_t>(int64_t(precedent) + *pas, INT32_MIN, INT32_MAX));
    if (*pas <= 0) {
        if (v < minimum) {
            v = minimum;
            *pas = -*pas;
        } else if (v > maximum) {
            v = maximum;
        }
    } else {
        if (v > maximum) {
            v = maximum;
            *pas = -*pas;
        } else if (v < minimum) {
            v = minimum;
        }
    }
    return v;
}

void MiseAJourCanalFX(FXDigitPortee* c, PartitionHandle score, int32_t temps)
{
    PorteeHandle staff = nullptr;
    if (score != nullptr && c->indexPortee >= 0 && c->indexPortee < (*score)->nbPortees) staff = (*score)->portees[c->indexPortee];
    const bool courbes = (staff != nullptr && (*staff)->valeursCourbesPresentes) || (score != nullptr && (*score)->valeursCourbesPresentes);
    if (c->nbCommandes == 0 && !courbes) return;
    if (c->prochaineCommande < c->nbCommandes && temps < 0) temps = 0;
    // 1. The commands that came due.
    while (c->prochaineCommande < c->nbCommandes && c->commandes[c->prochaineCommande].temps <= temps)
        Applique(c, c->commandes[c->prochaineCommande++]);

    // 2. Resonator.
    if (c->resOn) {
        if (c->resLFO) {
            c->resFreq = PasOscillateur(c->resFreqPrec, &c->resPasLFO, c->resLFOMin, c->resLFOMax);
        } else if (c->wahOn) {
            int64_t somme = 0;
            for (int32_t p : c->wahPics) somme += p;
            int32_t a = int32_t(somme / kPicsWah);
            if (a >= c->wahVolumeMax)
                c->resFreq = c->wahFreqMax;
            else if (a <= c->wahVolumeMin)
                c->resFreq = c->wahFreqMin;
            else
                c->resFreq = int32_t(c->wahFreqMin + int64_t(a - c->wahVolumeMin) * (c->wahFreqMax - c->wahFreqMin) /
                                                         (int64_t(c->wahVolumeMax) - c->wahVolumeMin));
        } else {
            c->resFreq = c->resFreqGlisse.duree != 0 ? ValeurGlissement(c->resFreqGlisse, temps) : c->resFreqPrec;
        }
        c->resQ = c->resQGlisse.duree != 0 ? ValeurGlissement(c->resQGlisse, temps) : c->resQPrec;
    }

    // 3. Curves, only for a staff of the playing score.
    if (staff != nullptr) {
        int32_t v = 0;
        c->resCourbe = 0;
        bool f = LitCourbe(score, staff, K("Resf"), &v);
        if (f) c->resFreq = FXCoefFrequence(std::clamp(v, 20, 9800)), c->resCourbe = 1;
        bool r = LitCourbe(score, staff, K("Resr"), &v);
        if (r) c->resQ = FXCoefResonance(std::clamp(v, 0, 100)), c->resCourbe = 1;
        if (c->resCourbe && !c->resOn) {
            c->resGain = 50;
            if (!f) c->resFreq = FXCoefFrequence(1000);
            if (!r) c->resQ = FXCoefResonance(50);
        }

        c->distCourbe = 0;
        bool p = LitCourbe(score, staff, K("Ovep"), &v);
        if (p) c->distSeuil = std::min(524272 / (std::clamp(v, 0, 100) + 1), 32767), c->distCourbe = 1;
        bool t = LitCourbe(score, staff, K("Ovet"), &v);
        if (t) c->distTon = int16_t(std::clamp(v, 0, 100) * 256 / 100), c->distCourbe = 1;
        if (c->distCourbe && !c->distOn) {
            c->distRepli = 0, c->distGain = 128;
            if (!p) c->distSeuil = 10279;
            if (!t) c->distTon = 128;
        }

        c->flaCourbe = 0;
        if (LitCourbe(score, staff, K("Flap"), &v)) {
            c->flaPuissance = int16_t(std::clamp(v, 0, 100) * 256 / 100), c->flaCourbe = 1;
            if (!c->flaOn) {
                const int32_t rate = GlobalFXMaster.frequence;
                c->flaMin = LMulDiv(rate * 3500, 65536, 1000000);
                c->flaMax = LMulDiv(rate * 5500, 65536, 1000000);
                int32_t pas = LMulDiv(c->flaMax - c->flaMin, 5, 110);
                c->flaPas = c->flaPas < 0 ? -pas : pas;
            }
        }
    }
    if (c->flaOn || c->flaCourbe) c->flaDelai = PasOscillateur(c->flaDelaiPrec, &c->flaPas, c->flaMin, c->flaMax);

    if (c->eqOn) {
        if (c->eqDureeGlisse != 0) {
            GlissementFX b{c->eqBasseDebut, c->eqBasseDelta, c->eqTempsGlisse, c->eqDureeGlisse};
            GlissementFX a{c->eqAiguDebut, c->eqAiguDelta, c->eqTempsGlisse, c->eqDureeGlisse};
            c->eqBasse = ValeurGlissement(b, temps);
            c->eqAigu = ValeurGlissement(a, temps);
        } else {
            c->eqBasse = c->eqBassePrec, c->eqAigu = c->eqAiguPrec;
        }
        c->eqGain = c->eqGainGlisse.duree != 0 ? ValeurGlissement(c->eqGainGlisse, temps) : c->eqGainPrec;
    }
    if (staff != nullptr) {
        int32_t v = 0;
        c->eqCourbe = 0;
        bool a = LitCourbe(score, staff, K("Equa"), &v);
        if (a) c->eqAigu = FXNiveau(std::clamp(v, 0, 100)), c->eqCourbe = 1;
        bool g = LitCourbe(score, staff, K("Equg"), &v);
        if (g) c->eqBasse = FXNiveau(std::clamp(v, 0, 100)), c->eqCourbe = 1;
        if (c->eqCourbe && !c->eqOn) {
            c->eqGain = 256, c->eqLimite = 524288;
            if (!a) c->eqAigu = 0;
            if (!g) c->eqBasse = 0;
        }
    }

    if (c->panOn) {
        if (c->panLFO)
            c->panPos = PasOscillateur(c->panPrec, &c->panPas, c->panMin, c->panMax);
        else
            c->panPos = c->panGlisse.duree != 0 ? ValeurGlissement(c->panGlisse, temps) : c->panPrec;
    }
    if (staff != nullptr) {
        int32_t v = 0;
        c->panCourbe = 0;
        if (LitCourbe(score, staff, K("Ster"), &v)) c->panPos = FXPosition(std::clamp(v, -100, 100)), c->panCourbe = 1;

        c->reverbCourbe = -1;
        if (LitCourbe(score, staff, K("Revp"), &v)) {
            v = std::clamp(v, 0, 100);
            // The unit was made with the channels; the audio task only finds it.
            c->reverbCourbe = ReverbIsActive(c->reverbObjet) ? c->reverbObjet : ReverbCherche(kReverbReverb, 1800, v, 1);
            int32_t sorte = 0, duree = 0;
            if (ReverbGetParams(c->reverbCourbe, &sorte, &duree, nullptr, nullptr)) c->gainEntree = ReverbCalculeGainEntree(sorte, duree, v);
        }
    }
}
