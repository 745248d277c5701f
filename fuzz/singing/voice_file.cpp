// Fuzz target for the voice files: the input is read as a ".ktv" text into a voice, then merged
// with the user fragments of a singer whose parameters carry one. The work follows the input's
// length (every key takes a word, a spectrum block is bounded), and every spectral fragment's
// counts must stay inside its block.
#include "platform/files/tag_text.h"
#include "registration/layer_hooks.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoixChanteur voix;
    InitVoixChanteur(&voix);
    VoixParam params;
    SetDefautVoixParam(&params);
    static const char kPrv[] = "DebutParamVoix coeffF1 1.3 graveAigu 12 DebutFragment ID \"a\" Poids 7 "
                               "NbSpectre 2 TailleSpectre 2 DebutDataSpectre 1 2 3 4 FinFragment FinParamVoix";
    LitExpressionVoixTexte(kPrv, sizeof kPrv - 1, &params);
    if (ChargeVoixChanteurTexte(&voix, &params, reinterpret_cast<const char*>(data), uint32_t(size))) {
        if (voix.nbFragments <= 0 || voix.fragments == nullptr) std::abort();
        if (RechercheIndexFragmentVoix(&voix, "a") < 0) std::abort();  // the singer's own is merged
        for (int16_t i = 0; i < voix.nbFragments; i++) {
            const Fragment& f = voix.fragments[i];
            if (f.FragFormant != 0) continue;
            const int64_t n = int64_t(f.spectral.NbSpectre) * f.spectral.TailleSpectre;
            if (n > 0 && (f.spectral.spectres == nullptr || n > f.spectral.valeursAllouees)) std::abort();
            // Every value the counts name is read.
            volatile float somme = 0;
            for (int64_t k = 0; k < n; k++) somme = somme + f.spectral.spectres[k];
        }
        TrieFragments(&voix);
    }
    DisposeVoixChanteur(&voix);
    DisposeFragmentsUser(&params);
    char mot[kTagTailleMot];
    if (TagReadMotScan(mot, kTagMaxMot) != 0) std::abort();  // no source is left behind
    return 0;
}
