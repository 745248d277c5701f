// Fuzz target for the letter-to-sound rule files (".dic"): the input is read as a rule file (its
// character set guessed), then words made of its own first bytes are converted through it as
// British English, French (mute e and liaison) and German (respelling). A rule takes at least a
// line of the input and a word at most 254 letters, so the work follows the input's length.
#include "registration/layer_hooks.h"
#include "singing/language/dictionary.h"
#include "singing/language/phonemes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    long n = 0;
    UniChar* texte = TexteUnicodeDepuisOctets(data, long(size), &n);
    if (texte == nullptr) return 0;
    LibereDico();
    LitDicoTexte(texte, n);
    // Words of the input's text: its first characters, in pieces of growing length.
    std::vector<UniChar> mots[3];
    for (int k = 0; k < 3; k++) {
        for (long i = 0; i < n && long(mots[k].size()) < 8 + 40 * k; i++)
            if (texte[i] > 32) mots[k].push_back(texte[i]);
        mots[k].push_back(0);
    }
    DisposePtrMem(texte);
    std::vector<UniChar> cellules[2];
    for (auto& c : cellules) c.assign(size_t(kTailleCellulesMot), 0);
    UniChar liaison[kTailleLiaison];
    const int kLangues[] = {3, 1, 2, 10};
    for (int langue : kLangues) {
        // The dictionary read stands for every language: no file is looked for.
        lastLangue = langue;
        for (int k = 0; k < 3; k++) {
            const UniChar* precedent = k > 0 ? mots[k - 1].data() : nullptr;
            const UniChar* suivant = mots[(k + 1) % 3].data();
            CvtMotEnPhonemesPhonexa(nullptr, langue, mots[k].data(), nullptr, precedent, suivant,
                                    k > 0 ? cellules[(k - 1) % 2].data() : nullptr, cellules[k % 2].data(), liaison);
            long l = 0;
            while (liaison[l] != 0) l++;
            if (l >= kTailleLiaison) std::abort();
        }
    }
    LibereDico();
    return 0;
}
