// Fuzz target for the singing synthesisers on hostile frames and fragments: the input's first 136
// bytes are a formant frame (34 values, any bits) rendered for a few frames with a choir taken from
// the next byte; the rest is a spectral fragment (kind, counts, step, powers) whose spectra are
// the remaining floats, sung by the spectral synthesiser and as a breath. The counts may claim
// more than the input holds: only the block the input fills is allocated, so a read past it is
// caught. The work per input is a fixed number of frames.
#include "fuzz/singing/input_values.h"
#include "registration/layer_hooks.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/klatt.h"
#include "singing/synthesis/spectral.h"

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
    FrameKlatt frame = LitValeurFuzz<FrameKlatt>(p, fin);
    const uint8_t choeur = LitValeurFuzz<uint8_t>(p, fin);
    VoixParam voix = VoixParamDefaut();
    voix.coeffF2 = LitValeurFuzz<float>(p, fin);
    voix.SingingFormantSharpness = LitValeurFuzz<int16_t>(p, fin);
    voix.SingingFormantPower = LitValeurFuzz<int16_t>(p, fin);

    KlattSeedGenerateur(1);
    klatt_global.outputGain = 0.85f;
    parwave_init(static_cast<int16_t>(choeur % 24), static_cast<int16_t>(choeur));
    int16_t out[kKlattEchantillonsParFrame];
    for (int i = 0; i < 8; ++i)
        parwave(&frame, out, static_cast<short>(i & 1));

    Fragment f;
    std::memset(&f, 0, sizeof f);
    std::strcpy(f.ID, "ASP");
    f.TypeFrag = LitValeurFuzz<uint8_t>(p, fin) % 6;
    f.spectral.NbSpectre = LitValeurFuzz<int16_t>(p, fin);
    f.spectral.TailleSpectre = LitValeurFuzz<int16_t>(p, fin);
    f.spectral.StepLength = LitValeurFuzz<uint16_t>(p, fin);
    f.spectral.BeginTrans = LitValeurFuzz<int16_t>(p, fin);
    f.spectral.EndTrans = LitValeurFuzz<int16_t>(p, fin);
    f.spectral.NoiseRatio = LitValeurFuzz<int16_t>(p, fin);
    f.spectral.PowerStart = LitValeurFuzz<float>(p, fin);
    f.spectral.PowerMax = LitValeurFuzz<float>(p, fin);
    f.spectral.CloseLips = LitValeurFuzz<float>(p, fin);
    const size_t valeurs = static_cast<size_t>(fin - p) / sizeof(float);
    std::vector<float> bloc(valeurs > 0 ? valeurs : 1);
    if (valeurs > 0)
        std::memcpy(bloc.data(), p, valeurs * sizeof(float));
    f.spectral.spectres = valeurs > 0 ? bloc.data() : nullptr;
    f.spectral.valeursAllouees = static_cast<int32_t>(valeurs);

    VoixChanteur voiceFile{};
    voiceFile.nbFragments = 1;
    voiceFile.fragments = &f;
    EtatTimbrex etat;
    std::memset(&etat, 0, sizeof etat);
    const float pitch = frame.F0 / 100.0f;
    for (int i = 0; i < 8; ++i) {
        TimbrexGenerate(pitch, frame.gainSpectral, &voiceFile, &voix, &etat, &f, static_cast<int16_t>(i % 2 - 1), &f,
                        static_cast<int16_t>(i % 2 - 1), i * 5, 20, frame.AF, frame.RL, out, kKlattEchantillonsParFrame,
                        static_cast<short>(i & 1));
    }
    const PartageSilence partage = TimbrexPartageSilence(&voiceFile, frame.ASP);
    if (partage.framesSilence < 0 || partage.framesSouffle < 0)
        std::abort();
    for (int i = 0; i < 4; ++i)
        TimbrexSouffleFrame(&voiceFile, 0, &voix, &etat, pitch, TimbrexNiveauSouffle(&etat, frame.AV), i, 4, out);
    return 0;
}
