// The scan of effect objects in played order and the command builder. Threads: the thread building
// a set of channels, inside `InitFX`, into that set.
#include "playback/mixer/effect_commands.h"

#include "platform/graphics/zoom.h"
#include "playback/mixer/effect_channels.h"
#include "playback/mixer/effect_objects.h"
#include "playback/mixer/reverb.h"
#include "playback/sampler/instruments.h"
#include "playback/sequencer/pre_roll.h"
#include "playback/stubs/later_parts.h"
#include "score/conversions/time_conversions.h"
#include "score/repeats/played_measures.h"

#include <algorithm>
#include <cstring>

namespace {

// Measures of a played order never exceed this (a guard against a table that never ends).
constexpr int32_t kMaxMesuresJouees = 100000;

// Holds a setting to lo..hi and narrows it to 16 bits; lo must not exceed hi.
int16_t B(int32_t v, int32_t lo, int32_t hi) { return int16_t(std::clamp(v, lo, hi)); }

// The longest flanger delay, in microseconds, whose whole samples stay inside the line with a
// chunk and the interpolation's neighbour to spare.
int32_t DelaiFlangerMax()
{
    // This rate falls back to 44100 before any channel is built, so the division below never sees
    // zero. With 220 samples per chunk at 44100 Hz, 1024 - 220 - 2 = 802 samples remain, which
    // gives 18185 µs.
    int32_t f = FrequenceFX();
    const int32_t parTranche = MaitreFX().echantillonsParTranche;
    int32_t n = parTranche > 0 ? parTranche : 220;
    return int32_t(int64_t(kLigneFlanger - n - 2) * 1000000 / f);
}

// Wraps bare settings, such as an instrument's, as an effect object so that analysers have one
// kind of input. Everything but the settings is zero.
FX ObjetAvecParam(const FXParam& p)
{
    FX fx;
    std::memset(&fx, 0, sizeof fx);
    fx.param = p;
    return fx;
}

// Staff i uses channel i + 1. An index of -1 or one past the last channel falls back to channel 0;
// null means that no channels exist. Going through MaitreFX makes a building thread reach its own
// set, not the one playing.
FXDigitPortee* Canal(int16_t staffIndex)
{
    GlobalFXMasterRecord& g = MaitreFX();
    if (g.canaux == nullptr || g.nbCanaux <= 0) return nullptr;
    int k = staffIndex + 1;
    if (staffIndex < 0 || k >= g.nbCanaux) k = 0;
    return &g.canaux[k];
}

// Binds the score, the command time and the channel, so that a store needs only the field, the
// value and the width. The time must already include the pre-roll shift.
struct Ecrivain {
    PartitionHandle score;
    int32_t temps;
    FXDigitPortee* canal;
    void operator()(int16_t champ, int32_t valeur, int16_t largeur) const
    {
        WriteCommand(score, temps, canal, champ, valeur, largeur);
    }
};

// Takes the store width from the field's declared type, so a field that changes type keeps a
// matching command. It needs a writer named w in scope.
#define ECRIT(champ, valeur) w(CHAMP_FX(champ), int32_t(valeur), int16_t(sizeof(FXDigitPortee::champ)))

// A glide of `glisse` (its four fields) from coefficient `debut` toward the next object's value.
template <typename Conversion>
void Glisse(const Ecrivain& w, int16_t champDebut, int16_t champDelta, int16_t champTemps, int16_t champDuree, int32_t debut,
            PartitionHandle score, int16_t staffIndex, int32_t t, FXProcAnalyse analyse, Conversion conversion)
{
    // The search starts at t + 1 so that the object being converted does not find itself.
    int32_t v = 0;
    int32_t tn = BalayeTableauFX(score, staffIndex, t + 1, analyse, &v);
    // Without a later object there is nothing to glide to; a duration of 0 stands for no glide and
    // the other three fields are left alone.
    if (tn < 0) {
        w(champDuree, 0, 4);
        return;
    }
    w(champDebut, debut, 4);
    // The glide is linear in the coefficient, not in the user's unit. At 44100 Hz, 1000 Hz is 338
    // and 2000 Hz is 1354, so the delta is 1016 and the halfway value 846, whereas 1500 Hz would
    // be 761.
    w(champDelta, conversion(v) - debut, 4);
    w(champTemps, t, 4);
    w(champDuree, tn - t, 4);
}

// Expands the glide record's four field offsets and relies on w, score, staffIndex and t being in
// scope.
#define GLISSE(G, DEPART, ANALYSE, CONVERSION)                                                                    \
    Glisse(w, CHAMP_FX(G.debut), CHAMP_FX(G.delta), CHAMP_FX(G.tempsDebut), CHAMP_FX(G.duree), DEPART, score, staffIndex, \
           t, ANALYSE, CONVERSION)
#define SANS_GLISSE(G) ECRIT(G.duree, 0)

// The signed step of a sweep: the range × 5 / period, 5 ms being the length of one 1/200 s chunk.
// A range of 1270 with a period of 635 gives 10; a nonzero `sens` makes the sweep start the other
// way.
int32_t Pas(int32_t minimum, int32_t maximum, int16_t periode, uint8_t sens)
{
    int32_t p = LMulDiv(maximum - minimum, 5, periode != 0 ? periode : 1);
    return sens ? -p : p;
}

}  // namespace

// Returns a bounded copy and leaves the object untouched. The command builder and the glide
// analysers all go through it, so a glide's target obeys the same limits as the value later
// written for that object.
FXParam BorneParamFX(const FXParam& s)
{
    FXParam p = s;
    // The frequency coefficients of the LFO and the wah are 16-bit: 9800 Hz is the highest.
    const int32_t hz = 9800;
    // At 44100 Hz the top value gives 9800² / 2954 = 32511, which still fits a signed 16-bit
    // field.
    p.frequenceFixe = B(p.frequenceFixe, 20, hz);
    p.frequenceLFO = B(p.frequenceLFO, 20, hz);
    p.minimumLFO = B(p.minimumLFO, 20, hz);
    p.maximumLFO = B(p.maximumLFO, 20, hz);
    p.wahFrequenceMin = B(p.wahFrequenceMin, 20, hz);
    p.wahFrequenceMax = B(p.wahFrequenceMax, 20, hz);
    for (int16_t* v : {&p.resonanceFixe, &p.resonanceLFO, &p.wahResonance, &p.gainFixe, &p.gainLFO, &p.wahGain,
                       &p.wahVolumeMin, &p.wahVolumeMax, &p.distorsionPuissance, &p.distorsionGain, &p.distorsionTon,
                       &p.overdrivePuissance, &p.overdriveGain, &p.overdriveTon, &p.flangerPuissance, &p.basses, &p.aigus,
                       &p.limiteur, &p.delaiPuissance, &p.delaiMultiplePuissance, &p.reverbPuissance})
        *v = B(*v, 0, 100);
    p.gainEqualiseur = B(p.gainEqualiseur, 0, 400);
    // A period of at least 1 keeps the sweep step's divisor positive.
    for (int16_t* v : {&p.periodeLFO, &p.flangerPeriode, &p.panLFOPeriode}) *v = B(*v, 1, 32767);
    for (int16_t* v : {&p.panFixe, &p.panLFOPosition, &p.panLFOMin, &p.panLFOMax}) *v = B(*v, -100, 100);
    const int32_t dmax = DelaiFlangerMax();
    p.flangerDelaiMin = B(p.flangerDelaiMin, 0, dmax);
    p.flangerDelaiMax = B(p.flangerDelaiMax, 0, dmax);
    p.delaiTemps = B(p.delaiTemps, 0, 10000);
    p.delaiMultipleTemps = B(p.delaiMultipleTemps, 0, 10000);
    p.reverbTemps = B(p.reverbTemps, 0, 30000);
    return p;
}

// Presents effect objects to `analyse` in played order until it returns nonzero, then returns that
// object's played time, or -1 if none was accepted. With `depuis` at -1 the instrument's own
// settings come first, at time 0; from 0 upward only objects at or after that played time count.
// The command builder calls it again from inside a scan to find glide targets, so it keeps no
// state between calls.
int32_t BalayeTableauFX(PartitionHandle score, int16_t staffIndex, int32_t depuis, FXProcAnalyse analyse, int32_t* out)
{
    int32_t scratch = 0;
    if (out == nullptr) out = &scratch;
    // With the effects switched off no analyser runs, so a build leaves the command lists empty.
    if (!MaitreFX().effetsNumeriques) return -1;
    if (score == nullptr || staffIndex < 0 || staffIndex >= (*score)->nbPortees) {
        // Channel 0 has settings but no objects. Only the initial scan yields anything; a search
        // for a later object fails, and so its glides get a duration of 0.
        if (depuis != -1) return -1;
        FXParam p;
        const Instrument* defaut = GetInstrumentDefautPourFx();
        if (defaut != nullptr)
            p = defaut->effets;
        else
            SetDefaultParamFX(&p);
        FX fx = ObjetAvecParam(p);
        return analyse(score, staffIndex, 0, &fx, out) ? 0 : -1;
    }
    PorteeHandle staff = (*score)->portees[staffIndex];
    if (depuis == -1) {
        // An instrument set directly on the staff's zone wins over the one named by index.
        const Instrument* ins = (*staff)->zoneOrgane.instrument;
        if (ins == nullptr && (*staff)->instrument >= 0) ins = GetInstrument(score, (*staff)->instrument);
        if (ins != nullptr) {
            FX fx = ObjetAvecParam(ins->effets);
            // Zeroed settings have mode 0 in each effect group, which writes no command and
            // answers no analyser. A sung staff thus ignores its instrument's effects but still
            // plays its effect objects.
            if (IsPorteeChanteeJouee(staff)) std::memset(&fx.param, 0, sizeof fx.param);
            if (analyse(score, staffIndex, 0, &fx, out)) return 0;
        }
    }
    int16_t nb = 0;
    FX* fxs = GetFXs(staff, &nb);
    if (fxs == nullptr || nb <= 0) return -1;
    // The offset of -1 cancels the starting base of -1, so an object at the start of the first
    // played measure is reported at time 0 and the next measure's base is exactly the first one's
    // duration.
    int32_t k = 0, decalage = -1;
    if (depuis >= 0) k = CvtTempsJoueEnMesureJouee(score, depuis, &decalage);
    int32_t base = depuis;
    for (int32_t passe = 0; passe < kMaxMesuresJouees; passe++, k++) {
        // k counts played measures and m is the written one. A repeated measure comes up once per
        // pass, so its objects are reported each time with a different played time.
        int32_t m = CalculeIndexMesureSelonRupture(score, k);
        if (m < 0 || m >= (*score)->nbMesures) return -1;
        const int32_t debut = CvtMesureEnTemps(score, m) + decalage;
        const int32_t fin = CvtMesureEnTemps(score, m + 1);
        // The table may move under an analyser that writes commands: read each object afresh.
        for (int16_t i = 0; i < nb; i++) {
            fxs = GetFXs(staff, &nb);
            if (fxs == nullptr || i >= nb) break;
            // A copy, not a reference, because `analyse` may cause the table to move while it
            // still reads the object.
            const FX fx = fxs[i];
            // An object placed left of the score's start counts as being at 0; otherwise no
            // measure would contain it.
            const int32_t st = std::max<int32_t>(fx.aire.left, 0);
            // Each measure tests the whole table, and objects within one measure are taken in
            // table order, so their commands follow time order only where the table does.
            if (st < debut || st >= fin) continue;
            if (analyse(score, staffIndex, base + st - debut, &fx, out)) return base + st - debut;
        }
        // Only the part of the first measure after the offset is added. Starting at 2300, 300 into
        // a measure lasting 1000, the next base is 2300 + 1000 - 300 = 3000.
        base += CvtMesureEnDureeMesure(score, m) - decalage;
        decalage = 0;
    }
    return -1;
}

// Turns one object into timed stores on its staff's channel. It always returns 0 so that the scan
// goes on to every later object, and it does not use the result pointer.
short FXProcAnalyseConstructionCommandes(PartitionHandle score, int16_t staffIndex, int32_t t, const FX* objet, int32_t*)
{
    FXDigitPortee* canal = Canal(staffIndex);
    if (canal == nullptr || objet == nullptr) return 0;
    // Bounding comes before any conversion, since the coefficients below are stored in narrow
    // fields.
    const FXParam p = BorneParamFX(objet->param);
    const Ecrivain w{score, t + GetRetardNegatifPartitionTemps(score, t, 1), canal};
    auto F = [](int32_t v) { return FXCoefFrequence(v); };
    auto Q = [](int32_t v) { return FXCoefResonance(v); };
    auto L = [](int32_t v) { return FXNiveau(v); };
    auto S = [](int32_t v) { return FXPosition(v); };
    auto P = [](int32_t v) { return FXPourcent(v); };

    // In this and the following groups, mode 1 switches the effect off, higher known modes set it
    // up, and mode 0 or an unknown mode writes nothing, so the channel keeps what an earlier
    // object set.
    switch (p.modeResonateur) {
    case 1: ECRIT(resOn, 0); break;
    case 2:
        // The resonator's modes share one set of fields, so each mode states all three switches
        // instead of relying on what the previous object left.
        ECRIT(resOn, 1), ECRIT(resLFO, 0), ECRIT(wahOn, 0);
        ECRIT(resFreqPrec, F(p.frequenceFixe)), ECRIT(resFreq, F(p.frequenceFixe));
        if (p.lissageFrequenceFixe)
            GLISSE(resFreqGlisse, F(p.frequenceFixe), FXProcAnalyseFrequence, F);
        else
            SANS_GLISSE(resFreqGlisse);
        ECRIT(resQPrec, Q(p.resonanceFixe)), ECRIT(resQ, Q(p.resonanceFixe));
        if (p.lissageResonanceFixe)
            GLISSE(resQGlisse, Q(p.resonanceFixe), FXProcAnalyseResonnance, Q);
        else
            SANS_GLISSE(resQGlisse);
        ECRIT(resGain, p.gainFixe);
        break;
    case 3:
        ECRIT(resOn, 1), ECRIT(resLFO, 1), ECRIT(wahOn, 0);
        SANS_GLISSE(resQGlisse);
        ECRIT(resFreqPrec, F(p.frequenceLFO)), ECRIT(resFreq, F(p.frequenceLFO));
        ECRIT(resLFOMin, F(p.minimumLFO)), ECRIT(resLFOMax, F(p.maximumLFO));
        ECRIT(resPasLFO, Pas(F(p.minimumLFO), F(p.maximumLFO), p.periodeLFO, p.sensLFO));
        ECRIT(resQPrec, Q(p.resonanceLFO));
        if (p.lissageResonanceLFO)
            GLISSE(resQGlisse, Q(p.resonanceLFO), FXProcAnalyseResonnance, Q);
        else
            SANS_GLISSE(resQGlisse);
        ECRIT(resGain, p.gainLFO);
        break;
    case 4:
        ECRIT(resOn, 1), ECRIT(resLFO, 0), ECRIT(wahOn, 1);
        SANS_GLISSE(resFreqGlisse);
        ECRIT(wahFreqMin, F(p.wahFrequenceMin)), ECRIT(wahFreqMax, F(p.wahFrequenceMax));
        ECRIT(wahVolumeMin, LMulDiv(p.wahVolumeMin, 131068, 100));
        // A width above 4 makes this command a fill: all 24 peaks start at the minimum volume, so
        // peaks from before the object do not influence the wah. The scale 131068 is 4 × 32767, a
        // full-scale sample at full volume; 50 % gives 65534.
        w(CHAMP_FX(wahPics), LMulDiv(p.wahVolumeMin, 131068, 100), int16_t(sizeof(FXDigitPortee::wahPics)));
        ECRIT(wahVolumeMax, LMulDiv(p.wahVolumeMax, 131068, 100));
        ECRIT(resQPrec, Q(p.wahResonance));
        if (p.wahLissageResonance)
            GLISSE(resQGlisse, Q(p.wahResonance), FXProcAnalyseResonnance, Q);
        else
            SANS_GLISSE(resQGlisse);
        ECRIT(resGain, p.wahGain);
        break;
    default: break;
    }

    switch (p.modeDistorsion) {
    case 1: ECRIT(distOn, 0); break;
    case 2:
        ECRIT(distOn, 1), ECRIT(distRepli, 1), ECRIT(distZ, 0);
        // More power lowers the threshold. Powers 0 to 15 all give the cap of 131068, and 100
        // gives 2097088 / 101 = 20763.
        ECRIT(distSeuil, std::min(2097088 / (p.distorsionPuissance + 1), 131068));
        ECRIT(distGain, int32_t(int16_t(2 * p.distorsionGain)) * 256 / 100);
        ECRIT(distTon, P(p.distorsionTon));
        break;
    case 3: {
        ECRIT(distOn, 1), ECRIT(distRepli, 0), ECRIT(distZ, 0);
        // Powers up to 15 end at a threshold of 32767 and a quarter of 8191. The gain makes up for
        // a lower threshold, but 10000 / quart is a whole-number division and so moves in steps:
        // power 100 gives 5190, a quarter of 1297, a factor of 7 and, at 100 % gain, 1792.
        int32_t seuil = 524272 / (p.overdrivePuissance + 1), quart = seuil >> 2;
        if (seuil > 32767) seuil = 32767, quart = 8191;
        int32_t gain = int32_t(float(10000 / std::max(quart, 1)) * 256.0f * float(p.overdriveGain) * 0.01f);
        ECRIT(distSeuil, seuil);
        // The lower bound means that a small gain setting never goes below 256; the upper one fits
        // the 16-bit field.
        ECRIT(distGain, std::clamp(gain, 256, 32767));
        ECRIT(distTon, P(p.overdriveTon));
        break;
    }
    default: break;
    }

    switch (p.modeFlanger) {
    case 1: ECRIT(flaOn, 0); break;
    case 2:
    case 3: {
        const int32_t f = FrequenceFX();
        ECRIT(flaOn, 1);
        // Clears the whole delay line, so that sound left from an earlier use is not heard when
        // the flanger starts.
        w(CHAMP_FX(flaLigne), 0, int16_t(sizeof(FXDigitPortee::flaLigne)));
        // Microseconds to 16.16 samples: 10000 µs at 44100 Hz is 441 samples, stored as 28901376.
        // The 32-bit product cannot overflow, because the bounded delay keeps it below 1022 ×
        // 1000000.
        const int32_t mn = LMulDiv(p.flangerDelaiMin * f, 65536, 1000000), mx = LMulDiv(p.flangerDelaiMax * f, 65536, 1000000);
        ECRIT(flaMin, mn), ECRIT(flaDelaiPrec, mn), ECRIT(flaMax, mx);
        ECRIT(flaPas, Pas(mn, mx, p.flangerPeriode, 0));
        ECRIT(flaPuissance, P(p.flangerPuissance));
        break;
    }
    default: break;
    }

    switch (p.modeEqualiseur) {
    case 1: ECRIT(eqOn, 0); break;
    case 2:
        ECRIT(eqLimite, LMulDiv(p.limiteur, 524288, 100));
        ECRIT(eqOn, 1);
        ECRIT(eqBassePrec, L(p.basses)), ECRIT(eqAiguPrec, L(p.aigus));
        if (p.lissageBassesAigus) {
            int32_t vb = 0, va = 0;
            // Bass and treble share one start time and duration. Both analysers accept exactly the
            // objects whose equaliser mode is 2, so the second search stops at the same object as
            // the first and its time need not be kept.
            int32_t tn = BalayeTableauFX(score, staffIndex, t + 1, FXProcAnalyseGrave, &vb);
            if (tn >= 0) {
                BalayeTableauFX(score, staffIndex, t + 1, FXProcAnalyseAigu, &va);
                ECRIT(eqBasseDebut, L(p.basses)), ECRIT(eqBasseDelta, L(vb) - L(p.basses));
                ECRIT(eqAiguDebut, L(p.aigus)), ECRIT(eqAiguDelta, L(va) - L(p.aigus));
                ECRIT(eqTempsGlisse, t), ECRIT(eqDureeGlisse, tn - t);
            } else {
                ECRIT(eqDureeGlisse, 0);
            }
        } else {
            ECRIT(eqDureeGlisse, 0);
        }
        ECRIT(eqGainPrec, P(p.gainEqualiseur));
        if (p.lissageGain)
            GLISSE(eqGainGlisse, P(p.gainEqualiseur), FXProcAnalyseGain, P);
        else
            SANS_GLISSE(eqGainGlisse);
        break;
    default: break;
    }

    switch (p.modePanning) {
    case 1: ECRIT(panOn, 0); break;
    case 2:
        ECRIT(panOn, 1), ECRIT(panLFO, 0);
        ECRIT(panPrec, S(p.panFixe));
        if (p.panLissage)
            GLISSE(panGlisse, S(p.panFixe), FXProcAnalysePanning, S);
        else
            SANS_GLISSE(panGlisse);
        break;
    case 3:
        ECRIT(panOn, 1), ECRIT(panLFO, 1);
        // The sweep moves the position itself, so a glide left by an earlier fixed position is
        // cancelled.
        SANS_GLISSE(panGlisse);
        ECRIT(panPrec, S(p.panLFOPosition));
        ECRIT(panMin, S(p.panLFOMin)), ECRIT(panMax, S(p.panLFOMax));
        ECRIT(panPas, Pas(S(p.panLFOMin), S(p.panLFOMax), p.panLFOPeriode, p.panLFOSens));
        break;
    default: break;
    }

    // The reverb unit is looked up now, on the building thread, and the command carries only its
    // number; the audio task then has no unit to create when the command comes due.
    auto reverb = [&](int32_t sorte, int16_t temps, int16_t puissance, uint8_t pingPong) {
        ECRIT(reverbObjet, ReverbGetID(sorte, temps, puissance, pingPong ? 1 : 0));
        ECRIT(pingPong, pingPong ? 1 : 0);
        ECRIT(gainEntree, ReverbCalculeGainEntree(sorte, temps, puissance));
    };
    switch (p.modeReverb) {
    case 1: ECRIT(reverbObjet, -1); break;
    case 2: reverb(kReverbDelai, p.delaiTemps, p.delaiPuissance, p.delaiPingPong); break;
    case 3: reverb(kReverbDelaiMultiple, p.delaiMultipleTemps, p.delaiMultiplePuissance, p.delaiMultiplePingPong); break;
    case 4: reverb(kReverbReverb, p.reverbTemps, p.reverbPuissance, p.reverbPingPong); break;
    default: break;
    }
    return 0;
}

namespace {
// Stores the answer and returns 1, which ends the scan at this object.
short Repond(int32_t* out, int32_t v)
{
    *out = v;
    return 1;
}
}  // namespace

// Gives the frequency at which the object's resonator mode starts, in Hz, as the target of a
// glide. Objects that leave the resonator alone return 0 and are passed over.
short FXProcAnalyseFrequence(PartitionHandle, int16_t, int32_t, const FX* fx, int32_t* out)
{
    const FXParam p = BorneParamFX(fx->param);
    switch (p.modeResonateur) {
    // An object that switches the resonator off still ends the glide, with 200 Hz as its target.
    case 1: return Repond(out, 200);
    case 2: return Repond(out, p.frequenceFixe);
    case 3: return Repond(out, p.frequenceLFO);
    case 4: return Repond(out, p.wahFrequenceMin);
    default: return 0;
    }
}

short FXProcAnalyseResonnance(PartitionHandle, int16_t, int32_t, const FX* fx, int32_t* out)
{
    const FXParam p = BorneParamFX(fx->param);
    switch (p.modeResonateur) {
    case 1: return Repond(out, 0);
    case 2: return Repond(out, p.resonanceFixe);
    case 3: return Repond(out, p.resonanceLFO);
    case 4: return Repond(out, p.wahResonance);
    default: return 0;
    }
}

// Only an object that sets the equaliser answers. One that switches it off is passed over, unlike
// in the resonator's analysers, so a glide can span it.
short FXProcAnalyseGrave(PartitionHandle, int16_t, int32_t, const FX* fx, int32_t* out)
{
    const FXParam p = BorneParamFX(fx->param);
    return p.modeEqualiseur == 2 ? Repond(out, p.basses) : 0;
}

short FXProcAnalyseAigu(PartitionHandle, int16_t, int32_t, const FX* fx, int32_t* out)
{
    const FXParam p = BorneParamFX(fx->param);
    return p.modeEqualiseur == 2 ? Repond(out, p.aigus) : 0;
}

short FXProcAnalyseGain(PartitionHandle, int16_t, int32_t, const FX* fx, int32_t* out)
{
    const FXParam p = BorneParamFX(fx->param);
    return p.modeEqualiseur == 2 ? Repond(out, p.gainEqualiseur) : 0;
}

// Answers in the user's -100..100 scale, which the caller converts. Switching panning off counts
// as a move to the centre, 0, and a sweep counts by its starting position.
short FXProcAnalysePanning(PartitionHandle, int16_t, int32_t, const FX* fx, int32_t* out)
{
    const FXParam p = BorneParamFX(fx->param);
    switch (p.modePanning) {
    case 1: return Repond(out, 0);
    case 2: return Repond(out, p.panFixe);
    case 3: return Repond(out, p.panLFOPosition);
    default: return 0;
    }
}
