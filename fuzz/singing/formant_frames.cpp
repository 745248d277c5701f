// Fuzz target for the frame builder: the input gives two formant fragments' 22 tracks (nine floats
// each, any bits), a short spectral fragment, the singing-formant settings and up to eight
// elements (fragment, frames up to 200, group, phrase flags, ratio, override, the note's pitch and
// velocities), rendered call by call to their ends as two chord voices. The work is bounded by the
// elements' frames, whatever the tracks say.
#include "fuzz/singing/input_values.h"
#include "registration/layer_hooks.h"
#include "singing/language/phoneme_elements.h"
#include "singing/language/syllables.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/frames.h"
#include "singing/synthesis/klatt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* p = data;
    const uint8_t* fin = data + size;
    Fragment frags[3];
    std::memset(frags, 0, sizeof frags);
    for (int i = 0; i < 2; ++i) {
        frags[i].FragFormant = 1;
        frags[i].Poids = LitValeurFuzz<int8_t>(p, fin);
        frags[i].TypeFrag = LitValeurFuzz<uint8_t>(p, fin) % 6;
        for (PisteFragment& piste : frags[i].piste)
            piste = LitValeurFuzz<PisteFragment>(p, fin);
    }
    float spectres[2 * 64];
    for (float& v : spectres)
        v = static_cast<float>(LitValeurFuzz<uint8_t>(p, fin)) * 1000.0f;
    Fragment& s = frags[2];
    s.TypeFrag = LitValeurFuzz<uint8_t>(p, fin) % 6;
    s.spectral.NbSpectre = LitValeurFuzz<int16_t>(p, fin);
    s.spectral.TailleSpectre = 64;
    s.spectral.BeginTrans = LitValeurFuzz<int16_t>(p, fin);
    s.spectral.EndTrans = LitValeurFuzz<int16_t>(p, fin);
    s.spectral.PowerStart = s.spectral.PowerMax = 100.0f;
    s.spectral.spectres = spectres;
    s.spectral.valeursAllouees = 2 * 64;
    s.spectral.formants[0] = -1.0f;  // no default voice to read them from here
    VoixChanteur voix{};
    voix.nbFragments = 3;
    voix.fragments = frags;

    VoixParam params = VoixParamDefaut();
    params.SingingFormantSharpness = LitValeurFuzz<int16_t>(p, fin);
    params.SingingFormantPower = LitValeurFuzz<int16_t>(p, fin);
    params.SingingFormantDureeMontee = LitValeurFuzz<int16_t>(p, fin);

    const int nb = LitValeurFuzz<uint8_t>(p, fin) % 9;
    std::vector<NoteChanson> notes(static_cast<size_t>(nb) + 1);
    std::vector<ElementPhoneme> elements(static_cast<size_t>(nb));
    for (int i = 0; i < nb; ++i) {
        ElementPhoneme& e = elements[static_cast<size_t>(i)];
        std::memset(&e, 0, sizeof e);
        e.fragment = static_cast<int16_t>(LitValeurFuzz<int8_t>(p, fin) % 4);
        e.fragmentTransition = -1;
        e.longueur = LitValeurFuzz<uint8_t>(p, fin) % 201;
        e.groupe = LitValeurFuzz<uint8_t>(p, fin) % 3;
        const uint8_t drapeaux = LitValeurFuzz<uint8_t>(p, fin);
        e.debutPhrase = drapeaux & 1;
        e.finPhrase = (drapeaux >> 1) & 1;
        e.noyau = (drapeaux >> 2) & 1;
        e.valeurA = (drapeaux >> 3) & 1;
        e.valeurB = static_cast<int16_t>(drapeaux >> 4);
        e.etirement = LitValeurFuzz<float>(p, fin);
        e.demiPrecedent = LitValeurFuzz<int16_t>(p, fin);
        NoteChanson& n = notes[static_cast<size_t>(i)];
        std::memset(&n, 0, sizeof n);
        n.nbVoix = 1;
        n.dureeMs = LitValeurFuzz<int16_t>(p, fin);
        n.frequence[0] = LitValeurFuzz<float>(p, fin);
        for (int v = 0; v < 3; ++v)
            n.velocite[0][v] = LitValeurFuzz<int8_t>(p, fin);
        e.notes = &n;
        e.nbNotes = 1;
    }
    TableauElementsPhoneme tableau{elements.data(), nb, nb};

    std::vector<int16_t> out(kFramesParAppel * kKlattEchantillonsParFrame);
    for (short voixAccord = 1; voixAccord >= 0; --voixAccord) {
        KlattSeedGenerateur(1);
        klatt_global.outputGain = 0.85f;
        klatt_global.groupeId = -1;
        klatt_global.notes = nullptr;
        klatt_global.nbNotes = 0;
        parwave_init(static_cast<int16_t>(voixAccord ? 1 : 3), 0);
        VoixFrames voice;
        InitVoixFrames(&voice);
        for (int i = 0; i < nb; ++i) {
            int appels = 0;
            do {
                const int32_t n = DefferedElementsPhonemesToSamples(&voix, &params, &voice, &tableau, i, voixAccord, out.data());
                if (n < 0 || n > kFramesParAppel * kKlattEchantillonsParFrame || n % kKlattEchantillonsParFrame != 0)
                    std::abort();
                if (++appels > 5)
                    std::abort();  // 200 frames take at most five calls
            } while (voice.elementEnCours);
        }
    }
    return 0;
}
