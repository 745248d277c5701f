// Fuzz target for the sung phrases: the input gives a short sung staff's syllables (the first byte
// their count, 1 to 24; then for each a pitch byte, a rest from 128 on, a chord byte giving 1 to 4
// voices a third apart, a duration byte in 20 ms steps, a gap byte, and its text up to '/', at most
// 127 bytes read as Latin-1, with '-', '*', '~', apostrophes and punctuation as the lyrics write
// them), sung in English with the installed voice and rules: words, Phonexa syllables, timing,
// elements and chord voices, then the first elements of each chord voice rendered through the
// sung-frame conversion, at most a few calls each. The work is bounded by the syllables' count and
// the frames rendered.
#include "fuzz/singing/input_values.h"
#include "platform/files/paths.h"
#include "registration/layer_hooks.h"
#include "singing/language/dictionary.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/frame_conversion.h"
#include "singing/synthesis/frames.h"
#include "singing/synthesis/phrases.h"
#include "toolbox/files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

VoixChanteur voixInstallee;
bool voixPrete = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    short volume = 0;
    long dirID = 0;
    if (ToolboxFolderReference(ZV_BUNDLE_DIR "/Cantoril/Languages", &volume, &dirID)) {
        volumeCantoril = volume;
        PathCantorilLanguages = dirID;
    }
    if (ToolboxFolderReference(ZV_BUNDLE_DIR "/Cantoril/Data", &volume, &dirID)) PathCantorilData = dirID;
    InitVoixChanteur(&voixInstallee);
    voixPrete = ChargeVoixChanteur(&voixInstallee, nullptr, nullptr);
    KlattConstruitTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!voixPrete || size < 1) return 0;
    const uint8_t* p = data;
    const uint8_t* fin = data + size;
    const int nb = 1 + LitValeurFuzz<uint8_t>(p, fin) % 24;
    std::vector<SyllabeChanson> syllabes(static_cast<size_t>(nb));
    int32_t temps = 0;
    for (int i = 0; i < nb; ++i) {
        SyllabeChanson& s = syllabes[static_cast<size_t>(i)];
        std::memset(&s, 0, sizeof s);
        s.index = static_cast<int16_t>(i);
        const uint8_t hauteur = LitValeurFuzz<uint8_t>(p, fin);
        const int voix = 1 + LitValeurFuzz<uint8_t>(p, fin) % kMaxVoixChant;
        s.dureeMs = 20 * (1 + LitValeurFuzz<uint8_t>(p, fin));
        temps += 10 * LitValeurFuzz<uint8_t>(p, fin);
        s.debutMs = temps;
        temps += s.dureeMs;
        s.nbVoix = static_cast<int16_t>(voix);
        for (int v = 0; v < voix; ++v) {
            s.voix[v].hauteur = hauteur >= 128 ? int16_t(-1) : static_cast<int16_t>(hauteur - 4 * v);
            s.voix[v].velocites[0] = s.voix[v].velocites[1] = s.voix[v].velocites[2] = 100;
        }
        s.transition = -1;
        s.langue = 3;
        int k = 0;
        while (p < fin && *p != '/' && k < kTailleTexteSyllabe - 1) s.texte[k++] = *p++;
        if (p < fin && *p == '/') ++p;
    }

    VoixParam params = VoixParamDefaut();
    params.fragmentsUser = nullptr;
    static Chanson c;
    std::memset(&c, 0, sizeof c);
    c.voice = voixInstallee;  // borrowed: the phoneme table it loads is handed back below
    c.voiceCount = 1;
    c.staffPitchCurve = c.scorePitchCurveIndex = -1;
    c.voices[0].params = params;
    InitTableauElements(&c.voices[0].elements);
    InitEnveloppeChant(&c.voices[0].enveloppe, &params);
    InitVoixFrames(&c.voices[0].frames);
    const short construite = TraiteChanson(nullptr, &params, syllabes.data(), nb, &c);
    voixInstallee = c.voice;
    if (construite != 0) {
        if (c.voiceCount < 1 || c.voiceCount > kMaxVoixChant || c.elementCount != c.voices[0].elements.nb) std::abort();
        std::vector<int16_t> out(kFramesParAppel * kKlattEchantillonsParFrame);
        SeedConversionChant(1);
        KlattSeedGenerateur(1);
        for (int16_t k = 0; k < c.voiceCount; ++k) {
            ChansonVoix& v = c.voices[k];
            klatt_global = v.synthState;
            VoixConversion conversion = {&c, &v.params, &v.enveloppe};
            voixConversionCourante = &conversion;
            for (int32_t e = 0; e < v.elements.nb && e < 4; ++e) {
                int appels = 0;
                do {
                    const int32_t n = DefferedElementsPhonemesToSamples(&c.voice, &v.params, &v.frames, &v.elements, e,
                                                                        k == 0 ? 1 : 0, out.data());
                    if (n < 0 || n > kFramesParAppel * kKlattEchantillonsParFrame) std::abort();
                } while (v.frames.elementEnCours && ++appels < 3);
                v.frames.elementEnCours = 0;
            }
            voixConversionCourante = nullptr;
        }
    }
    for (int16_t k = 0; k < c.voiceCount && k < kMaxVoixChant; ++k) LibereTableauElements(&c.voices[k].elements);
    DisposePtrMem(c.syllabes);
    DisposePtrMem(c.silencesAvant);
    return 0;
}
