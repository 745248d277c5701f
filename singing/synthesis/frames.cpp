// Phoneme elements to formant frames and samples. Runs on the main thread (sung tracks are rendered
// in idle time ahead of playback; the audio task only plays the finished stream).
#include "singing/synthesis/frames.h"

#include "singing/synthesis/frame_conversion.h"

#include "score/native/native_subsystem_records.h"
#include "singing/language/phoneme_elements.h"
#include "singing/language/syllables.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The default voice that ReadFormantsFreq consults. It stays loaded until LibereVoixFormants,
// because the lookups made in it return pointers into its fragment array.
VoixChanteur gVoixFormants;
bool gVoixFormantsLue = false;

bool EstFormant(const Fragment* f)
{
    return f != nullptr && f->FragFormant != 0;
}

// A null fragment is neither formant nor spectral, so EstSpectral is not the opposite of
// EstFormant: the renderer has to test both.
bool EstSpectral(const Fragment* f)
{
    return f != nullptr && f->FragFormant == 0;
}

// Returns a pointer into the voice's own array, null for a missing voice or an index outside
// 0..nbFragments-1. Callers pass that null straight to EstFormant and EstSpectral, which accept
// it.
Fragment* FragmentVoix(const VoixChanteur* voix, int32_t index)
{
    if (voix == nullptr || voix->fragments == nullptr || index < 0 || index >= voix->nbFragments)
        return nullptr;
    return &voix->fragments[index];
}

int32_t Arrondi(float v)
{
    // Written as a negated range test so that a NaN, which fails both comparisons, also gives 0.
    // The bounds sit inside the int32_t range, so the cast below cannot overflow.
    if (!(v > -2.0e9f && v < 2.0e9f))
        return 0;
    return static_cast<int32_t>(std::lround(v));
}

// Milliseconds of a number of frames, as the voice files convert them.
int32_t FramesEnMs(int32_t frames)
{
    return static_cast<int32_t>(CvtDureeChantToMs(static_cast<float>(frames)));
}

// Frames rendered outside a song's voice (no voice to convert for): the frame takes the note's
// pitch as written and a level from the velocity at the singer's sustain level, converted as the
// sung frames convert it. A song's voices go through the whole spoken-to-sung conversion.
void ConversionChanteeProvisoire(float frequence, float velocite, const VoixParam* params, FrameKlatt* frame)
{
    AvanceFramesHauteur(frequence);
    // F0 is in hundredths of a hertz: 440 Hz gives 44000. A frequency of 0 gives 0, which
    // pitch_synch_par_reset takes as a frame without pitch.
    frame->F0 = Arrondi(frequence * 100.0f);
    float amplitude = 0.0f;
    if (velocite > 0.0f) {
        // With a sustain of 50, a velocity of 80 and a range of 50: 2 * 50 * (100 - 20 * 50 / 100)
        // / 100 = 90. A range of 0 makes the level independent of velocity.
        amplitude = 2.0f * params->enveloppe_coeff_sustain *
                    (100.0f - (100.0f - velocite) * params->RangeVelociteNotes / 100.0f) / 100.0f;
        if (amplitude < 0.0f)
            amplitude = 0.0f;
    }
    frame->gainSpectral = amplitude;
    // Truncates to an entry of tabPourcentTodB and holds it within its 201 entries. The table
    // reads as zeros until the Klatt tables are built, which parwave_init does, so that must come
    // before the first frame.
    auto Index = [](float x) {
        int32_t i = static_cast<int32_t>(x);
        return i < 0 ? 0 : (i > 200 ? 200 : i);
    };
    // The table gives 6 dB for a doubling: an amplitude of 50 lowers the voicing by 6 dB, 100
    // leaves it alone and 0 takes off 42 dB. The sums stop at 0.
    const float dA = tabPourcentTodB[Index(amplitude)];
    frame->AV = frame->AV + Arrondi(dA) < 0 ? 0 : frame->AV + Arrondi(dA);
    frame->AVp = frame->AVp + Arrondi(dA) < 0 ? 0 : frame->AVp + Arrondi(dA);
    // The 0.4 power makes the noise sources fade more slowly than the voicing: at an amplitude of
    // 8 they lose about 9 dB where the voicing loses about 22.
    const float dB = tabPourcentTodB[Index(110.0f * std::pow(amplitude / 128.0f, 0.4f))];
    frame->ASP = frame->ASP + Arrondi(dB) < 0 ? 0 : frame->ASP + Arrondi(dB);
    frame->AF = frame->AF + Arrondi(dB) < 0 ? 0 : frame->AF + Arrondi(dB);
    // The overall gain barely follows the level: an amplitude of 0 reads entry 80, about -2 dB,
    // and 100 reads entry 100, 0 dB.
    const float dC = tabPourcentTodB[Index(amplitude * 0.2f + 80.0f)];
    frame->gain = frame->gain + dC < 0.0f ? 0.0f : frame->gain + dC;
}

// The frame from the 22 track values of a formant fragment.
void FrameDepuisPistes(const float* p, FrameKlatt* f)
{
    f->AV = f->AVp = Arrondi(p[PRM_AV]);
    // The pointer tables let one loop fill the separate fields. They rely on the six F, B and A
    // track numbers following one another from PRM_F1, PRM_B1 and PRM_A1.
    int32_t* F[6] = {&f->F1, &f->F2, &f->F3, &f->F4, &f->F5, &f->F6};
    int32_t* B[6] = {&f->B1, &f->B2, &f->B3, &f->B4, &f->B5, &f->B6};
    int32_t* Bp[6] = {&f->B1p, &f->B2p, &f->B3p, &f->B4p, &f->B5p, &f->B6p};
    int32_t* A[6] = {&f->A1, &f->A2, &f->A3, &f->A4, &f->A5, &f->A6};
    for (int k = 0; k < 6; ++k) {
        *F[k] = Arrondi(p[PRM_F1 + k]);
        *B[k] = *Bp[k] = Arrondi(p[PRM_B1 + k]);
        *A[k] = Arrondi(p[PRM_A1 + k] + 14.0f);
    }
    f->ASP = Arrondi(p[PRM_ASP]);
    f->AF = Arrondi(p[PRM_AF]);
    f->RL = p[PRM_RL];
    // Starting values for the conversion that follows: ConversionChanteeProvisoire replaces this
    // F0 with the note's pitch and adds its dB offset to this gain.
    f->F0 = 13000;
    f->gain = 55.0f;
}

}  // namespace

void InitVoixFrames(VoixFrames* v)
{
    std::memset(v, 0, sizeof *v);
    v->fragmentPrecedent = 0;
    // -1 differs from an ordinary group number, so the first element rendered starts its group's
    // frame count.
    v->groupId = -1;
    v->frame = def_pars;
}

// The settings all come from a: its durations, percentages and offsets shape the ramp, while b
// supplies just the value to lean toward. The caller therefore picks which fragment leads a
// boundary by the order of the arguments.
void set_trans(float ratio, int32_t lengthOverride, const Fragment* a, const Fragment* b, short mode, TransitionFrame* t)
{
    if (!EstFormant(a) || !EstFormant(b))
        return;
    const float r = ratio < 1.0f ? ratio : 1.0f;
    // Compressed notes shorten the ramps less than in proportion: a ratio of 0.5 gives 0.75, and 1
    // or more gives the full length. The floor of 0.15 also catches a NaN.
    float L = 1.0f - (1.0f - r) * (1.0f - r);
    if (!(L >= 0.15f))
        L = 0.15f;
    L *= static_cast<float>(kKlattUniteTransition);
    for (int k = 0; k < kNbPistesFragment; ++k) {
        const PisteFragment& pa = a->piste[k];
        const PisteFragment& pb = b->piste[k];
        float longueur;
        float valeur;
        const bool debut = mode == 0 || mode == 1;
        // The override is already in frames and replaces the scaled duration in this mode alone;
        // the other modes ignore it.
        if (mode == 0)
            longueur = lengthOverride != 0 ? static_cast<float>(lengthOverride) : L * pa.DurTAv;
        else if (mode == 1)
            longueur = L * pa.DutTDeb;
        else if (mode == 2)
            longueur = L * pa.DurTFi;
        else
            longueur = L * pa.DurTAp;
        if (debut)
            valeur = (pa.Val * (100.0f - pa.RaAv) + pa.RaAv * pb.Val) * 0.01f + pa.OfDe;
        else
            valeur = (pa.Val * (100.0f - pa.RaAp) + pa.RaAp * pb.Val) * 0.01f + pa.OfFi;
        // A zero, negative or NaN length means no ramp: the steady value is stored so that no jump
        // toward b is left behind.
        if (!(longueur > 0.0f)) {
            longueur = 0.0f;
            valeur = pa.Val;
        }
        t->valeur[k] = valeur;
        t->longueur[k] = longueur;
    }
}

float ValeurPisteFrame(float v, float vi, float ti, float vo, float to, int32_t j, int32_t n)
{
    const float J = static_cast<float>(j);
    const float N = static_cast<float>(n);
    if (ti < 0.0f)
        ti = 0.0f;
    if (to < 0.0f)
        to = 0.0f;
    // Both ramps fit, so the track goes in, holds v and goes out. The strict comparisons keep a
    // zero-length ramp from being divided by.
    if (ti + to <= N) {
        if (J < ti)
            return vi + (v - vi) * J / ti;
        if (N - J < to)
            return vo + (v - vo) * (N - J) / to;
        return v;
    }
    // The ramps overlap: the entry ramp runs until it crosses the exit ramp.
    float c;
    bool lineaire = false;
    if (ti == 0.0f) {
        c = 0.0f;
    } else if (to == 0.0f) {
        c = N;
    } else {
        const float penteEntree = (v - vi) / ti;
        const float penteSortie = (vo - v) / to;
        if (penteSortie == penteEntree) {
            lineaire = true;
            c = 0.0f;
        } else {
            // The frame where the two lines meet. With n 10, both ramps 8, vi 60, v 100 and vo 80,
            // the slopes are 5 and -2.5 and c is 6; both ramps give 90 there, so the track changes
            // over without a step.
            c = (N * penteSortie + vi - vo) / (penteSortie - penteEntree);
        }
    }
    // Parallel ramps, or a crossing outside the element, leave no usable meeting point: the track
    // runs straight from vi to vo. The negated test also sends a NaN crossing here.
    if (lineaire || !(c >= 0.0f && c <= N))
        return n > 0 ? vi + (vo - vi) * J / N : vi;
    if (J < c)
        return J < ti ? vi + (v - vi) * J / ti : v;
    if (N - J < to)
        return vo + ((N - J) / to) * (v - vo);
    return v;
}

int32_t GetFrequenceEtVelociteFrame(float* frequency, float* velocity, uint32_t vibrato[2], uint32_t tremolo[2],
                                    int16_t* glide)
{
    KlattGlobal& k = klatt_global;
    *frequency = 0.0f;
    *velocity = 0.0f;
    vibrato[0] = vibrato[1] = tremolo[0] = tremolo[1] = 0;
    *glide = -1;
    if (k.notes == nullptr || k.nbNotes < 1)
        return 0;
    // The cursor runs over a group whose elements may carry fewer notes than it has passed (each
    // element holds its own syllable's notes): it never reads past the element's.
    if (k.indexNote > k.nbNotes)
        k.indexNote = k.nbNotes;
    // Time is converted from the total count of frames in the group, not added up frame by frame,
    // so rounding does not build up over a long group.
    const int32_t t = FramesEnMs(k.framesGroupe);
    // Several short notes can be passed in one frame. A new group starts with finNoteMs at -1, so
    // its first note is taken at time 0: a 500 ms note then ends at 499. The last note stays
    // current once the list is used up.
    while (t >= k.finNoteMs && k.indexNote < k.nbNotes) {
        const NoteChanson& n = k.notes[k.indexNote];
        // Summed in 64 bits and clamped, so that a huge or negative duration cannot overflow the
        // end time.
        const int64_t finNote = static_cast<int64_t>(k.finNoteMs) + n.dureeMs;
        k.finNoteMs = finNote > INT32_MAX ? INT32_MAX : (finNote < INT32_MIN ? INT32_MIN : static_cast<int32_t>(finNote));
        k.glisse = n.transition;
        ++k.indexNote;
    }
    if (k.indexNote < 1)
        return 0;
    // The cursor stands one past the note being sung, hence the -1.
    const NoteChanson& note = k.notes[k.indexNote - 1];
    *frequency = note.frequence[0];
    const float s = note.velocite[0][0], m = note.velocite[0][1], e = note.velocite[0][2];
    if (s != 0.0f || m != 0.0f || e != 0.0f) {
        // Position in the note, about 0 at its start and 1 at its end. Velocity goes from s to m
        // over the first half and from m to e over the second: with 60, 100 and 80, position 0.25
        // gives 80 and 0.75 gives 90.
        const float p = note.dureeMs < 1 ? 0.0f
                                         : 1.0f - static_cast<float>(k.finNoteMs - t) / static_cast<float>(note.dureeMs);
        *velocity = p < 0.5f ? s + 2.0f * p * (m - s) : m + 2.0f * (p - 0.5f) * (e - m);
    }
    vibrato[0] = note.effets[0];
    vibrato[1] = note.effets[1];
    tremolo[0] = note.effets[2];
    tremolo[1] = note.effets[3];
    *glide = k.glisse;
    return note.dureeMs;
}

void AppliqueFormantChantant(FrameKlatt* frame, const VoixParam* params, float fade)
{
    const float s = params->SingingFormantSharpness;
    const float p = params->SingingFormantPower;
    if (s == 0.0f && p == 0.0f)
        return;
    int32_t* F[6] = {&frame->F1, &frame->F2, &frame->F3, &frame->F4, &frame->F5, &frame->F6};
    // Sharpness changes the B widths, which parwave uses in its cascade filters; the parallel
    // filters take theirs from the Bp fields and are reached here through the A levels alone.
    int32_t* B[6] = {&frame->B1, &frame->B2, &frame->B3, &frame->B4, &frame->B5, &frame->B6};
    int32_t* A[6] = {&frame->A1, &frame->A2, &frame->A3, &frame->A4, &frame->A5, &frame->A6};
    // The level the power draws the formant toward, in dB: halfway there at full fade.
    const float cible = 60.0f + 0.25f * p;
    for (int k = 0; k < 6; ++k) {
        if (!(*F[k] > 2000 && *F[k] < 4000))
            continue;
        float b = static_cast<float>(*B[k]);
        // A negative sharpness widens, at twice the rate: at full fade -10 multiplies the width by
        // 1.8, while +10 divides it by 1.4.
        if (s < 0.0f)
            b *= 1.0f - 2.0f * fade * 0.04f * s;
        else
            b /= 1.0f + fade * 0.04f * s;
        *B[k] = Arrondi(b);
        // With a power of 40 the target is 70 dB, so at full fade a level of 40 becomes 55.
        if (p != 0.0f)
            *A[k] = Arrondi(cible + (static_cast<float>(*A[k]) - cible) / (1.0f + fade));
    }
}

void ReadFormantsFreqDepuis(VoixChanteur* voiceFile, const VoixChanteur* reference)
{
    if (voiceFile == nullptr || voiceFile->fragments == nullptr)
        return;
    for (int16_t i = 0; i < voiceFile->nbFragments; ++i) {
        Fragment& f = voiceFile->fragments[i];
        if (f.FragFormant)
            continue;
        float* formants = f.spectral.formants;
        // -1 marks a fragment as looked up without a match. The renderer takes 0 as not yet looked
        // up, so leaving 0 here would bring the whole scan back at each spectral frame.
        formants[0] = -1.0f;
        for (int k = 1; k < 6; ++k)
            formants[k] = 0.0f;
        if (f.TypeFrag != 0 && f.TypeFrag != 4 && f.TypeFrag != 5)
            continue;
        const Fragment* modele = FragmentVoix(reference, RechercheIndexFragmentVoix(reference, f.ID));
        if (!EstFormant(modele))
            continue;
        for (int k = 0; k < 6; ++k)
            formants[k] = modele->piste[PRM_F1 + k].Val;
    }
}

void ReadFormantsFreq(VoixChanteur* voiceFile)
{
    // The default voice is read once and kept: it used to be read again for every fragment still
    // waiting for its frequencies.
    if (!gVoixFormantsLue) {
        InitVoixChanteur(&gVoixFormants);
        ChargeVoixChanteur(&gVoixFormants, nullptr, nullptr);
        // Raised once the load call returns, whatever it gave, so the load is not attempted again
        // until LibereVoixFormants lowers the flag.
        gVoixFormantsLue = true;
    }
    ReadFormantsFreqDepuis(voiceFile, &gVoixFormants);
}

void LibereVoixFormants()
{
    if (gVoixFormantsLue)
        DisposeVoixChanteur(&gVoixFormants);
    // A second call then does nothing, and the next ReadFormantsFreq loads the voice again.
    gVoixFormantsLue = false;
}

int32_t DefferedElementsPhonemesToSamples(VoixChanteur* voiceFile, const VoixParam* params, VoixFrames* voice,
                                          const TableauElementsPhoneme* elements, int32_t element, short first,
                                          int16_t* out)
{
    if (elements == nullptr || element < 0 || element >= elements->nb)
        return 0;
    const ElementPhoneme& e = elements->elements[element];
    const ElementPhoneme* suivant = element + 1 < elements->nb ? &elements->elements[element + 1] : nullptr;
    const bool finPhrase = e.finPhrase != 0 || suivant == nullptr;
    // An element longer than kFramesParAppel takes several calls with the same index: 100 frames
    // are rendered as 46, 46 and 8. The caller repeats the element while elementEnCours is 1, and
    // the setup below is skipped on those calls.
    const bool continue_ = voice->elementEnCours != 0;
    KlattGlobal& k = klatt_global;

    if (!continue_) {
        if (e.valeurA == 1)
            parwaveChangeChoirSize(e.valeurB);
        if (e.debutPhrase) {
            // Fragment 0 serves as the neighbour at both ends of a phrase: as the previous one
            // here and as the next one at the last element.
            voice->fragmentPrecedent = 0;
            voice->frame = def_pars;
            voice->frame.B1 = voice->frame.B1p = 60;
            voice->frame.B2 = voice->frame.B2p = 90;
            voice->frame.B3 = voice->frame.B3p = 150;
        }
        k.notes = e.notes;
        k.nbNotes = e.nbNotes;
        // Elements of one group share the note clock, so it restarts on a change of group alone.
        // The notes pointer above is still replaced for each new element.
        if (e.groupe != k.groupeId) {
            k.groupeId = e.groupe;
            k.finNoteMs = -1;
            k.indexNote = 0;
            k.framesGroupe = 0;
        }
        voice->framesRestantes = e.longueur;
        if (e.groupe != voice->groupId) {
            voice->groupeFrame = 0;
            voice->groupId = e.groupe;
            // The group's length runs from this element through the following ones of the same
            // group, up to a phrase end: elements of 20 and 30 frames give 50.
            int64_t total = e.longueur;
            if (!e.finPhrase) {
                for (int32_t i = element + 1; i < elements->nb && elements->elements[i].groupe == e.groupe; ++i) {
                    total += elements->elements[i].longueur;
                    if (elements->elements[i].finPhrase)
                        break;
                }
            }
            voice->groupeFrames = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
        }
        voice->framesFaites = 0;
    }
    const int32_t N = e.longueur;
    // An empty element produces nothing and leaves fragmentPrecedent alone, so the next one still
    // ramps from the last fragment actually sung. It also keeps N from being a zero divisor below.
    if (N < 1 || voice->framesRestantes < 1) {
        voice->elementEnCours = 0;
        return 0;
    }
    const int32_t aRendre = voice->framesRestantes < kFramesParAppel ? voice->framesRestantes : kFramesParAppel;

    Fragment* courant = FragmentVoix(voiceFile, e.fragment);
    Fragment* prochain = finPhrase ? FragmentVoix(voiceFile, 0) : FragmentVoix(voiceFile, suivant->fragment);
    const Fragment* precedent = FragmentVoix(voiceFile, voice->fragmentPrecedent);
    const float ratio = finPhrase ? e.etirement : suivant->etirement;
    const int32_t surcharge = (!finPhrase && suivant->demiPrecedent > 0) ? suivant->demiPrecedent : 0;

    // Transitions, once a call.
    TransitionFrame entree;
    TransitionFrame sortie;
    std::memset(&entree, 0, sizeof entree);
    std::memset(&sortie, 0, sizeof sortie);
    const Fragment* enUsage = nullptr;
    if (EstFormant(courant) && EstFormant(prochain)) {
        enUsage = courant;
        // The heavier fragment sets the ramp at a boundary, and on equal weights the neighbour
        // does, on entry as on exit. Without a formant neighbour the fragment is paired with
        // itself, which leaves its own value plus its offset.
        if (!EstFormant(precedent))
            set_trans(ratio, 0, courant, courant, 1, &entree);
        else if (precedent->Poids < courant->Poids)
            set_trans(ratio, 0, courant, precedent, 1, &entree);
        else
            set_trans(ratio, 0, precedent, courant, 3, &entree);
        if (courant->Poids <= prochain->Poids)
            set_trans(ratio, surcharge, prochain, courant, 0, &sortie);
        else
            set_trans(ratio, 0, courant, prochain, 2, &sortie);
    } else if (EstFormant(courant)) {
        enUsage = courant;
        set_trans(ratio, 0, courant, courant, 1, &entree);
        set_trans(ratio, 0, courant, courant, 2, &sortie);
    } else if (EstFormant(prochain)) {
        // The current fragment is spectral, so the formant side plays the coming fragment's
        // tracks, ready to be faded in before the boundary.
        enUsage = prochain;
        set_trans(ratio, 0, prochain, prochain, 1, &entree);
        set_trans(ratio, 0, prochain, prochain, 2, &sortie);
    }

    const bool spectralCourant = EstSpectral(courant);
    const bool spectralProchain = EstSpectral(prochain);
    int16_t scratchFormant[kKlattEchantillonsParFrame];
    int16_t scratchSpectral[kKlattEchantillonsParFrame];
    int16_t* sortieFrame = out;
    const int32_t debut = voice->framesFaites;
    for (int32_t n = 0; n < aRendre; ++n) {
        // Counted from the start of the element, not of the call, so ramps and fades carry on
        // smoothly across calls.
        const int32_t j = debut + n;
        FrameKlatt& f = voice->frame;
        if (enUsage != nullptr) {
            float pistes[kNbPistesFragment];
            for (int t = 0; t < kNbPistesFragment; ++t)
                pistes[t] = ValeurPisteFrame(enUsage->piste[t].Val, entree.valeur[t], entree.longueur[t], sortie.valeur[t],
                                             sortie.longueur[t], j, N);
            FrameDepuisPistes(pistes, &f);
        } else {
            std::memset(&f, 0, sizeof f);
            f.gain = 55.0f;
        }

        // The singing formant grows over the held part of a note once it is under way.
        float fade = -1.0f;
        // Requiring a continued element holds the effect back for the element's first 46 frames. A
        // rise time D of 20 then reaches full fade when framesDepuisHauteur is 200.
        if (continue_ && e.noyau && (params->SingingFormantSharpness != 0 || params->SingingFormantPower != 0)) {
            const int16_t D = params->SingingFormantDureeMontee;
            fade = D < 1 ? 1.0f : static_cast<float>(k.framesDepuisHauteur) / (static_cast<float>(D) * 10.0f);
            if (fade > 1.0f)
                fade = 1.0f;
            if (fade > 0.0f && enUsage != nullptr)
                AppliqueFormantChantant(&f, params, fade);
        }

        float frequence, velocite;
        uint32_t vibrato[2], tremolo[2];
        int16_t glisse;
        const int32_t dureeNote = GetFrequenceEtVelociteFrame(&frequence, &velocite, vibrato, tremolo, &glisse);
        if (voixConversionCourante != nullptr)
            ConvertitFrameChantee(voixConversionCourante, frequence, velocite, vibrato, tremolo, glisse, dureeNote,
                                  courant != nullptr ? courant->TypeFrag : 0, e.noyau != 0, voice->groupeFrame,
                                  voice->groupeFrames, n * kKlattEchantillonsParFrame, &f);
        else
            ConversionChanteeProvisoire(frequence, velocite, params, &f);

        // parwave slides its gain from this level to the frame's own, so the value is saved again
        // after each frame, spectral ones included, to avoid a step.
        f.gainPrecedent = voice->gainPrecedent;
        // parwave applies outputGain itself; it is applied here so that the spectral side gets the
        // same scaling.
        const float gainSpectral = f.gainSpectral * k.outputGain;
        const int32_t resteFrames = N - j;
        if (!spectralCourant && !spectralProchain) {
            parwave(&f, sortieFrame, first);
        } else if (spectralCourant && spectralProchain) {
            if (courant->spectral.formants[0] == 0.0f || prochain->spectral.formants[0] == 0.0f)
                ReadFormantsFreq(voiceFile);
            TimbrexGenerate(static_cast<float>(f.F0) / 100.0f, gainSpectral, voiceFile, params, &voice->timbrex, courant,
                            e.fragmentTransition, prochain,
                            finPhrase ? int16_t(-1) : suivant->fragmentTransition, j, N, surcharge,
                            fade > 0.0f ? fade : -1.0f, sortieFrame, kKlattEchantillonsParFrame, first);
        } else {
            // A formant and a spectral fragment: the two synthesisers cross-fade over the spectral
            // fragment's steady limits.
            parwave(&f, scratchFormant, 1);
            // The spectral side's share of the mix. The formant synthesiser has already run for
            // this frame whatever the share, which keeps its filters and period moving.
            float w = 0.0f;
            std::memset(scratchSpectral, 0, sizeof scratchSpectral);
            const float pitch = static_cast<float>(f.F0) / 100.0f;
            if (spectralCourant) {
                const int32_t fin = courant->spectral.EndTrans;
                // Full until EndTrans frames remain, then falling: with an EndTrans of 10, 4
                // frames left give 0.4.
                w = resteFrames > fin ? 1.0f : (fin > 0 ? static_cast<float>(resteFrames) / static_cast<float>(fin) : 0.0f);
                if (w > 0.0f)
                    TimbrexGenerate(pitch, gainSpectral, nullptr, params, &voice->timbrex, courant, -1, nullptr, -1, j, N, 0,
                                    -1.0f, scratchSpectral, kKlattEchantillonsParFrame, 1);
            } else {
                const int32_t deb = prochain->spectral.BeginTrans;
                if (deb > 0 && resteFrames <= deb) {
                    // Rises from 0 as the boundary nears: with a BeginTrans of 10, 10 frames left
                    // give 0 and the last frame gives 0.9.
                    w = 1.0f - static_cast<float>(resteFrames) / static_cast<float>(deb);
                    TimbrexGenerate(pitch, gainSpectral, nullptr, params, &voice->timbrex, nullptr, -1, prochain, -1, j, N, 0,
                                    -1.0f, scratchSpectral, kKlattEchantillonsParFrame, 1);
                }
            }
            w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
            for (int s = 0; s < kKlattEchantillonsParFrame; ++s) {
                int32_t v = static_cast<int32_t>(scratchFormant[s] * (1.0f - w) + scratchSpectral[s] * w);
                if (!first)
                    v += sortieFrame[s];
                sortieFrame[s] = KlattSature(v);
            }
        }
        voice->gainPrecedent = f.gain;
        // Moves the note clock read by GetFrequenceEtVelociteFrame, so it must advance once per
        // rendered frame, after the note was read.
        ++k.framesGroupe;
        ++voice->groupeFrame;
        sortieFrame += kKlattEchantillonsParFrame;
    }

    if (aRendre < voice->framesRestantes) {
        voice->elementEnCours = 1;
        voice->framesRestantes -= aRendre;
        voice->framesFaites = debut + aRendre;
    } else {
        voice->elementEnCours = 0;
        // Changed only when the element is finished: a continued call reads it again to rebuild
        // the same entry ramps.
        voice->fragmentPrecedent = e.fragment;
    }
    const int32_t echantillons = aRendre * kKlattEchantillonsParFrame;
    voice->echantillonsRendus += echantillons;
    return echantillons;
}
