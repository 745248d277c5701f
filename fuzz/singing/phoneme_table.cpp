// Fuzz target for the phoneme tables (".p2f"): the input is read as a table (its character set
// guessed) into a voice of a few fragments, then its own bytes are converted as SAMPA by longest
// match and the result walked for voicing and standard durations. Every entry takes a line of the
// input, so the table and the work follow the input's length.
#include "registration/layer_hooks.h"
#include "singing/language/dictionary.h"
#include "singing/language/phoneme_tables.h"
#include "singing/singer/voice_files.h"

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
    static Fragment fragments[4];
    static bool prets = false;
    if (!prets) {
        const char* ids[4] = {"a", "t", "S", "Q"};
        for (int i = 0; i < 4; i++) {
            std::memset(&fragments[i], 0, sizeof fragments[i]);
            std::strcpy(fragments[i].ID, ids[i]);
            fragments[i].TypeFrag = i == 0 ? 0 : 2;
            fragments[i].Duree = float(3 + i);
            fragments[i].FragFormant = 1;
        }
        prets = true;
    }
    VoixChanteur voix;
    InitVoixChanteur(&voix);
    voix.fragments = fragments;
    voix.nbFragments = 4;

    long n = 0;
    UniChar* texte = TexteUnicodeDepuisOctets(data, long(size), &n);
    if (texte == nullptr) return 0;
    int32_t entrees = LitLutPhonemeTexte(&voix, 3, texte, n);
    DisposePtrMem(texte);
    if (entrees < 0 || long(entrees) > n) std::abort();

    // The input's bytes as a SAMPA string (at most 512 of them).
    size_t m = size < 512 ? size : 512;
    std::vector<char> sampa(m + 1, 0);
    for (size_t i = 0; i < m; i++) sampa[i] = data[i] != 0 ? char(data[i]) : ' ';
    std::vector<UniChar> phonexa(m + 1, 0);
    CvtStrSampaToStrPhonexa(&voix, 3, sampa.data(), phonexa.data(), phonexa.size());
    if (phonexa[m] != 0) std::abort();
    IsPhonemeVocalise(&voix, 3, phonexa.data());
    const UniChar* c = phonexa.data();
    int pas = 0;
    while (*c != 0) {
        const UniChar* avant = c;
        GetDureeStandardPhonexa(&voix, 3, &c);
        if (c <= avant || ++pas > int(m) + 1) std::abort();
    }
    // Every byte as a literal list of fragment names.
    sampa[0] = '+';
    CvtStrSampaToStrPhonexa(&voix, 3, sampa.data(), phonexa.data(), phonexa.size());
    for (c = phonexa.data(); *c != 0;) {
        const UniChar* avant = c;
        if (RechercheLienPhoneme(&voix, 3, &c) == nullptr) c++;
        if (c <= avant && *c != 0 && *c != '+') std::abort();
        if (c == avant) c++;
    }
    LibereLutPhonemeFragment(&voix);
    return 0;
}
