// Fuzz target for the language-detection statistics: the input is read as the decoded text of
// "BayesLanguage.txt", then a text is detected with them. Every record takes at least two bytes
// of the input, so the table and the work follow the input's length.
#include "registration/layer_hooks.h"
#include "singing/language/language_detection.h"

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
    if (LitTexteBayesLanguage(data, size) != 0) return 0;
    if (NbSyllabesBayes() > size / 2 + 1) std::abort();
    for (size_t i = 0; i < NbSyllabesBayes(); ++i)
        if (std::strlen(SyllabesBayes()[i].syllabe) > 10) std::abort();
    // The input's own words, looked up in its table (sorted or not: the search must stay inside it).
    short langue = DetermineLangageTexte(data, static_cast<long>(size));
    if (langue < 0 || langue >= kNbLanguesChant) std::abort();
    ClasseBayesSyllabes();
    langue = DetermineLangageTexte(data, static_cast<long>(size));
    if (langue < 0 || langue >= kNbLanguesChant) std::abort();
    VideBayesLanguage();
    return 0;
}
