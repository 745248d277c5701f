// The English repairs of vowel-less syllables (see phonemes.h). Main thread.
#include "singing/language/phoneme_elements.h"
#include "singing/language/phoneme_tables.h"
#include "singing/language/phonemes.h"

namespace {

long Longueur(const UniChar* s)
{
    long n = 0;
    if (s != nullptr)
        while (s[n] != 0) n++;
    return n;
}

}  // namespace

// Order matters: the first pass resizes what it changes, which refreshes aVoyelle, and the second
// pass reads that flag. The flags must be up to date on entry.
void CorrigeSyllabeNonEtirables(VoixChanteur* voix, SyllabePhonexa* syllabes, int32_t nombre,
                                const SyllabeChanson* chansons)
{
    (void)chansons;
    if (syllabes == nullptr || nombre <= 0) return;
    // 1. A syllabic l or n after a consonant that carries it: "bottle", "button".
    static const char kAvantL[] = "vJpbtnkdg\xba" "fszSZm";
    // The literal is cut after \xba because the f that follows is a hex digit and would be taken
    // into the escape.
    static const char kAvantN[] = "vJpbtlkdg\xba" "fszSZm";
    for (int32_t s = 0; s < nombre; s++) {
        SyllabePhonexa& sy = syllabes[s];
        if (sy.langue != 3 || sy.aVoyelle) continue;
        long n = Longueur(sy.phonemes);
        long fin = 0;
        bool avecL = false;
        // fin is the length of the ending: 1 for l or n, 2 when s or z follows it.
        if (n >= 1 && (sy.phonemes[n - 1] == 'l' || sy.phonemes[n - 1] == 'n')) {
            fin = 1;
            avecL = sy.phonemes[n - 1] == 'l';
        } else if (n >= 2 && (sy.phonemes[n - 1] == 's' || sy.phonemes[n - 1] == 'z') &&
                   (sy.phonemes[n - 2] == 'l' || sy.phonemes[n - 2] == 'n')) {
            fin = 2;
            avecL = sy.phonemes[n - 2] == 'l';
        }
        if (fin == 0 || n >= kMaxPhonemesSyllabe) continue;
        // The phoneme before the ending, looking back across earlier syllables when this one holds
        // only the ending.
        UniChar avant = 0;
        if (n > fin) {
            avant = sy.phonemes[n - fin - 1];
        } else {
            // Empty syllables are skipped; the nearest one with phonemes answers.
            for (int32_t t = s - 1; t >= 0 && avant == 0; t--) {
                long m = Longueur(syllabes[t].phonemes);
                if (m > 0) avant = syllabes[t].phonemes[m - 1];
            }
        }
        if (avant == 0) continue;
        const char* liste = avecL ? kAvantL : kAvantN;
        bool porte = false;
        for (const char* p = liste; *p != 0; p++)
            if (avant == static_cast<unsigned char>(*p)) porte = true;
        if (!porte) continue;
        // Moves the ending and the NUL one place right, last first so nothing is overwritten.
        // "tlz" has n = 3 and fin = 2: the schwa lands at index 1 and gives "t@lz". The length
        // test above guarantees the extra place.
        for (long k = n; k >= n - fin; k--) sy.phonemes[k + 1] = sy.phonemes[k];
        sy.phonemes[n - fin] = '@';
        CalculeTailleSyllabe(voix, &sy);
    }
    // 2. A vowel-less syllable inside a word takes the voiced phoneme that ends the syllable before.
    for (int32_t s = 1; s < nombre; s++) {
        SyllabePhonexa& sy = syllabes[s];
        SyllabePhonexa& pr = syllabes[s - 1];
        // finMot on the previous syllable means this one starts a word, and a phoneme is not
        // borrowed across words.
        if (sy.aVoyelle || sy.langue == 0 || pr.finMot) continue;
        long np = Longueur(pr.phonemes);
        long n = Longueur(sy.phonemes);
        if (np == 0 || n >= kMaxPhonemesSyllabe) continue;
        UniChar dernier[2] = {pr.phonemes[np - 1], 0};
        if (!IsPhonemeVocalise(voix, pr.langue, dernier)) continue;
        const UniChar* curseur = dernier;
        const LienPhoneme* lien = RechercheLienPhoneme(voix, pr.langue, &curseur);
        // With no half-phoneme, demi is 0 and the write below simply shortens the previous
        // syllable by one.
        UniChar demi = lien != nullptr && curseur != dernier ? lien->demiCaractere : UniChar(0);
        for (long k = n; k >= 0; k--) sy.phonemes[k + 1] = sy.phonemes[k];
        sy.phonemes[0] = dernier[0];
        pr.phonemes[np - 1] = demi;
        // Both syllables changed, so both are resized; the next turn reads sy as its previous
        // syllable.
        CalculeTailleSyllabe(voix, &pr);
        CalculeTailleSyllabe(voix, &sy);
    }
}
