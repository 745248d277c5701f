// Words to phonemes (see the header). Main thread.
#include "singing/language/phonemes.h"

#include "singing/language/phoneme_tables.h"
#include "text/charsets/unicode.h"

#include <cstring>

namespace {

// The vowels of the German respelling and the French rules: a, e, i, o, u, y, à to ä, æ, è to ï,
// ò to ö, ù to ý, ÿ, ĩ, œ, ũ, ŷ, ẽ and ỹ.
bool EstVoyelle(UniChar c)
{
    // Only lower-case letters are listed, so callers pass text already lowered; ç (0xE7) falls
    // between two ranges and counts as a consonant.
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
    case 0x00E6: case 0x00FF: case 0x0129: case 0x0153: case 0x0169: case 0x0177: case 0x1EBD: case 0x1EF9:
        return true;
    default:
        return (c >= 0x00E0 && c <= 0x00E4) || (c >= 0x00E8 && c <= 0x00EF) || (c >= 0x00F2 && c <= 0x00F6) ||
               (c >= 0x00F9 && c <= 0x00FD);
    }
}

UniChar Minuscule(UniChar c)
{
    if (c >= 'A' && c <= 'Z') return UniChar(c + 32);
    if (c < 0x80) return c;
    return UnicodeCharMinuscule(c);
}

long Longueur(const UniChar* s)
{
    long n = 0;
    if (s != nullptr)
        while (s[n] != 0) n++;
    return n;
}

// True when the (NUL-terminated) word equals the ASCII or Latin-1 string.
bool Egal(const UniChar* mot, const char* latin1)
{
    if (mot == nullptr) return latin1[0] == 0;
    long i = 0;
    // The literal is not lowered, so it must be written in lower case. The unsigned cast makes
    // "\xe9" compare as 0xE9 instead of a negative number. A shorter word fails at its own NUL, so
    // nothing past it is read.
    for (; latin1[i] != 0; i++)
        if (Minuscule(mot[i]) != static_cast<unsigned char>(latin1[i])) return false;
    return mot[i] == 0;
}

bool EgalUn(const UniChar* mot, const char* const* liste)
{
    // The list is closed by a null pointer; without it a word that matches nothing would run past
    // the end.
    for (; *liste != nullptr; liste++)
        if (Egal(mot, *liste)) return true;
    return false;
}

bool FinitPar(const UniChar* mot, long n, const char* fin)
{
    long m = long(std::strlen(fin));
    // A word shorter than the ending must be refused here, or the index n - m + i would start
    // below zero.
    if (n < m) return false;
    for (long i = 0; i < m; i++)
        if (Minuscule(mot[n - m + i]) != static_cast<unsigned char>(fin[i])) return false;
    return true;
}

void PoseCellule(UniChar* cellules, long i, const char* ascii)
{
    // All the characters of the cell are rewritten, so nothing of the old phoneme stays behind:
    // "@U" gives '@', 'U' and two spaces, and null makes the letter silent.
    for (int c = 0; c < kTailleCellule; c++) {
        bool dedans = ascii != nullptr && std::strlen(ascii) > size_t(c);
        cellules[i * kTailleCellule + c] = dedans ? UniChar(static_cast<unsigned char>(ascii[c])) : UniChar(' ');
    }
}

bool CelluleVide(const UniChar* cellules, long i)
{
    for (int c = 0; c < kTailleCellule; c++)
        if (cellules[i * kTailleCellule + c] != ' ') return false;
    return true;
}

// The last character of a word's cells that is not a space, 0 when none.
UniChar DernierNonBlanc(const UniChar* cellules)
{
    long n = Longueur(cellules);
    while (n > 0 && cellules[n - 1] == ' ') n--;
    return n > 0 ? cellules[n - 1] : 0;
}

void PoseLiaison(UniChar* liaison, const char* ascii)
{
    int k = 0;
    // At most 7 characters are kept, which leaves room for the NUL.
    for (; ascii[k] != 0 && k < kTailleLiaison - 1; k++) liaison[k] = UniChar(static_cast<unsigned char>(ascii[k]));
    liaison[k] = 0;
}

// The English fixed forms and the linking r.
void AppliqueAnglais(const UniChar* mot, long n, const UniChar* motSuivant, const UniChar* cellulesPrecedentes,
                     UniChar* cellules, UniChar* liaison)
{
    const UniChar premierSuivant = motSuivant != nullptr ? Minuscule(motSuivant[0]) : UniChar(0);
    // The first letter of the next word decides, not its sound. Egal has fixed the length of the
    // word, so the cell numbers written below stay inside its cells.
    if (Egal(mot, "the") && premierSuivant != 0 && EstVoyelle(premierSuivant)) {
        PoseCellule(cellules, 0, "D");
        PoseCellule(cellules, 1, "I");
        PoseCellule(cellules, 2, nullptr);
    }
    // A contraction is recognised as two words, "don" followed by "t". The vowel of "don" and
    // "can" differs from the one the dictionary rules may have set, so the whole word is
    // rewritten, one cell a letter.
    if (motSuivant != nullptr && Egal(motSuivant, "t")) {
        if (Egal(mot, "don") || Egal(mot, "won")) {
            PoseCellule(cellules, 0, Egal(mot, "don") ? "d" : "w");
            PoseCellule(cellules, 1, "@U");
            PoseCellule(cellules, 2, "n");
        } else if (Egal(mot, "can")) {
            PoseCellule(cellules, 0, "k");
            PoseCellule(cellules, 1, "A");
            PoseCellule(cellules, 2, "n");
        }
    }
    if (motSuivant != nullptr && Egal(motSuivant, "re")) {
        if (Egal(mot, "they")) {
            PoseCellule(cellules, 0, "D");
            PoseCellule(cellules, 1, "e");
            PoseCellule(cellules, 2, nullptr);
            PoseCellule(cellules, 3, nullptr);
        } else if (Egal(mot, "you")) {
            PoseCellule(cellules, 0, "j");
            PoseCellule(cellules, 1, "O");
            PoseCellule(cellules, 2, nullptr);
        }
    }
    // The r belongs to the previous word but is sung here: its cells end in '?', and this word
    // starts with a vowel letter, so "r" goes before it.
    if (n > 0 && EstVoyelle(mot[0]) && cellulesPrecedentes != nullptr && DernierNonBlanc(cellulesPrecedentes) == '?')
        PoseLiaison(liaison, "r");
}

}  // namespace

void RespelleAllemand(UniChar* mot)
{
    if (mot == nullptr) return;
    long lu = 0, ecrit = 0;
    while (mot[lu] != 0) {
        UniChar c = mot[lu];
        UniChar suivant = mot[lu + 1];
        // The vowel test looks at what has been written, not at the source. "schoen" becomes
        // "schön", while in "neue" the u follows a written e and stays. Writing never overtakes
        // reading, which is what allows the work in place.
        bool apresVoyelle = ecrit > 0 && EstVoyelle(mot[ecrit - 1]);
        if (suivant == 'e' && !apresVoyelle && (c == 'a' || c == 'o' || c == 'u')) {
            mot[ecrit++] = c == 'a' ? UniChar(0x00E4) : c == 'o' ? UniChar(0x00F6) : UniChar(0x00FC);
            lu += 2;
        } else if (c == 's' && suivant == 's') {
            mot[ecrit++] = 0x00DF;
            lu += 2;
        } else {
            mot[ecrit++] = c;
            lu++;
        }
    }
    mot[ecrit] = 0;
}

bool CvtMotEnPhonemesPhonexa(VoixChanteur* voix, int langue, const UniChar* mot, const int16_t* syllabes,
                             const UniChar* motPrecedent, const UniChar* motSuivant,
                             const UniChar* cellulesPrecedentes, UniChar* cellules, UniChar* liaison)
{
    if (langue == 0) langue = 3;
    // Emptied before any return, so the caller finds a terminated string even on failure.
    if (liaison != nullptr) liaison[0] = 0;
    UniChar sansLiaison[kTailleLiaison];
    // A local buffer takes the result when the caller wants no liaison, so the rules below can
    // write without testing.
    if (liaison == nullptr) liaison = sansLiaison;
    if (cellules == nullptr) return false;
    cellules[0] = 0;
    UniChar m[kMaxMotConverti + 1];
    long n = 0;
    // Working on a lowered, cut copy leaves the caller's word untouched. Trailing spaces are then
    // dropped, so n, and with it the number of cells, counts up to the last real letter.
    if (mot != nullptr)
        for (; mot[n] != 0 && n < kMaxMotConverti; n++) m[n] = Minuscule(mot[n]);
    while (n > 0 && m[n - 1] == ' ') n--;
    m[n] = 0;
    for (long i = 0; i < n * kTailleCellule; i++) cellules[i] = ' ';
    cellules[n * kTailleCellule] = 0;

    // The German respelling joins two letters into one; the rules see the respelled word and the
    // second letter of each pair keeps a silent cell, so that the cells stay one a letter.
    UniChar r[kMaxMotConverti + 1];
    // origine[k] is the index in m of the letter that r[k] came from. "schoener" gives "schöner"
    // with origins 0, 1, 2, 3, 5, 6, 7: cell 4, the absorbed e, receives nothing and stays blank.
    long origine[kMaxMotConverti + 1];
    long nr = 0;
    if (langue == 10) {
        for (long i = 0; i < n; i++) {
            UniChar c = m[i];
            UniChar s = i + 1 < n ? m[i + 1] : UniChar(0);
            // The same rule as RespelleAllemand, repeated here because the origins must be
            // recorded; a change to one belongs in the other.
            bool apresVoyelle = nr > 0 && EstVoyelle(r[nr - 1]);
            origine[nr] = i;
            if (s == 'e' && !apresVoyelle && (c == 'a' || c == 'o' || c == 'u')) {
                r[nr++] = c == 'a' ? UniChar(0x00E4) : c == 'o' ? UniChar(0x00F6) : UniChar(0x00FC);
                i++;
            } else if (c == 's' && s == 's') {
                r[nr++] = 0x00DF;
                i++;
            } else {
                r[nr++] = c;
            }
        }
    } else {
        for (long i = 0; i < n; i++) {
            r[i] = m[i];
            origine[i] = i;
        }
        nr = n;
    }
    r[nr] = 0;

    // Without a dictionary each letter stands as its own phoneme, taken from m and not from the
    // respelled word, and no language rule is applied.
    if (!ChargeDico(langue)) {
        for (long i = 0; i < n; i++) cellules[i * kTailleCellule] = m[i];
        return false;
    }
    for (long i = 0; i < nr; i++) {
        UniChar* cellule = cellules + origine[i] * kTailleCellule;
        // A letter that no rule covers is sung as itself, in the first character of its blank
        // cell.
        if (!RegleLettre(r, nr, i, cellule)) cellule[0] = r[i];
    }
    // These rules look at neighbouring words and so run after every letter has its cell, which
    // they then correct. The other languages have none.
    if (langue == 1 || langue == 2)
        AppliqueFrancais(voix, langue, m, syllabes, motPrecedent, cellulesPrecedentes, cellules, liaison);
    else if (langue == 3 || langue == 4)
        AppliqueAnglais(m, n, motSuivant, cellulesPrecedentes, cellules, liaison);
    return true;
}

// Two independent steps: the first changes only the cells of this word, the second fills only the
// liaison and reads the previous word. An early return in the second therefore leaves the mute e
// settled.
void AppliqueFrancais(VoixChanteur* voix, int langue, const UniChar* mot, const int16_t* syllabes,
                      const UniChar* motPrecedent, const UniChar* cellulesPrecedentes, UniChar* cellules,
                      UniChar* liaison)
{
    if (mot == nullptr || cellules == nullptr) return;
    if (liaison != nullptr) liaison[0] = 0;
    const long n = Longueur(mot);

    // Mute e.
    for (long i = 1; i < n; i++) {
        // Candidates are plain e's that the dictionary left silent. The loop starts at the second
        // letter because the one before is examined.
        if (Minuscule(mot[i]) != 'e' || !CelluleVide(cellules, i)) continue;
        UniChar avant = Minuscule(mot[i - 1]);
        // An e between two vowels is mere spelling and stays silent, as in "soeur"; after an i it
        // is still considered.
        if (EstVoyelle(avant) && avant != 'i' && i + 1 < n && EstVoyelle(Minuscule(mot[i + 1]))) continue;
        bool chante = true;
        // In language 1 the e is marked only if no other letter of its syllable has a voiced
        // phoneme to carry the note; language 2 marks it without this check. With no syllable
        // numbers the whole word counts as one syllable.
        if (langue == 1) {
            int16_t s = syllabes != nullptr ? syllabes[i] : 0;
            for (long j = 0; j < n && chante; j++) {
                if (j == i || (syllabes != nullptr ? syllabes[j] : 0) != s) continue;
                UniChar p[kTailleCellule + 1];
                int k = 0;
                for (int c = 0; c < kTailleCellule; c++)
                    if (cellules[j * kTailleCellule + c] != ' ') p[k++] = cellules[j * kTailleCellule + c];
                p[k] = 0;
                if (k > 0 && IsPhonemeVocalise(voix, langue, p)) chante = false;
            }
        }
        if (chante) PoseCellule(cellules, i, "?");
    }

    // Liaison.
    if (liaison == nullptr || motPrecedent == nullptr || motPrecedent[0] == 0 || n == 0) return;
    UniChar prec[kMaxMotConverti + 1];
    long np = 0;
    for (; motPrecedent[np] != 0 && np < kMaxMotConverti; np++) prec[np] = Minuscule(motPrecedent[np]);
    while (np > 0 && prec[np - 1] == ' ') np--;
    prec[np] = 0;
    if (np == 0) return;

    // Settled before the vowel test and ended here either way: "tous" takes its s before every
    // word but these.
    if (Egal(prec, "tous")) {
        static const char* const kSansS[] = {"les", "mes", "tes", "ses", "nos", "vos", "leurs", "ces", nullptr};
        if (!EgalUn(mot, kSansS)) PoseLiaison(liaison, "s");
        return;
    }
    if (Egal(mot, "ou") || Egal(mot, "oui") || EstDansExceptions(kExceptionsLiaisons, prec)) return;
    const UniChar derniere = prec[np - 1];
    // The range test must come first: narrowed to a char, 0x0173 would become 0x73 and pass for an
    // 's'.
    if (derniere >= 0x80 || std::strchr("szxntdrp", char(derniere)) == nullptr) return;
    UniChar p0 = ' ';
    // p0 is the first phoneme of the previous word's last letter; a consonant already heard there
    // is not repeated. For a 5-letter word the cells must hold 20 characters and p0 is number 16.
    // With shorter or no cells it stays a space, as if the letter were silent.
    if (cellulesPrecedentes != nullptr && Longueur(cellulesPrecedentes) >= np * kTailleCellule)
        p0 = cellulesPrecedentes[(np - 1) * kTailleCellule];
    // A leading h is looked through, so "homme" is judged on its o; the words of kExceptionsEnH
    // are taken out further down.
    const UniChar premiere = Minuscule(mot[0]) == 'h' && n > 1 ? Minuscule(mot[1]) : Minuscule(mot[0]);
    if (!EstVoyelle(premiere)) return;
    UniChar minuscule[kMaxMotConverti + 1];
    long nm = 0;
    for (; nm < n && nm < kMaxMotConverti; nm++) minuscule[nm] = Minuscule(mot[nm]);
    minuscule[nm] = 0;
    if (EstDansExceptions(kExceptionsEnH, minuscule)) return;

    switch (derniere) {
    case 'p':
        if (p0 != 'p') PoseLiaison(liaison, "p");
        break;
    case 'r':
        // Final r links after these three words alone. The literals are Latin-1, and a hex escape
        // runs on through any hex digit: the g after \xe9 ends it, an a to f would not.
        if (Egal(prec, "dernier") || Egal(prec, "premier") || (Egal(prec, "l\xe9ger") && p0 != 'R'))
            PoseLiaison(liaison, "R");
        break;
    case 't': {
        if (p0 == 't') break;
        static const char* const kUn[] = {"un", "une", nullptr};
        static const char* const kA[] = {"\xe0", nullptr};
        static const char* const kPartout[] = {"a", "\xe0", "en", nullptr};
        static const char* const kNuit[] = {"et", "\xe0", "au", nullptr};
        static const char* const kToujours[] = {"tout", "est", "quant", "vingt", nullptr};
        // The first four words link only before the listed followers; those of kToujours link
        // before any vowel.
        if ((Egal(prec, "devant") && EgalUn(mot, kUn)) || (Egal(prec, "pr\xeat") && EgalUn(mot, kA)) ||
            (Egal(prec, "partout") && EgalUn(mot, kPartout)) || (Egal(prec, "nuit") && EgalUn(mot, kNuit)) ||
            EgalUn(prec, kToujours)) {
            PoseLiaison(liaison, "t");
        } else if (FinitPar(prec, np, "it") || FinitPar(prec, np, "ont") || FinitPar(prec, np, "int") ||
                   FinitPar(prec, np, "ut") ||
                   (FinitPar(prec, np, "ent") && (cellulesPrecedentes == nullptr || DernierNonBlanc(cellulesPrecedentes) != '~'))) {
            // For "-ent" the cells decide: a word ending in the nasal mark '~' gets no t, other
            // "-ent" words do, and so do those without cells.
            PoseLiaison(liaison, "t");
        }
        break;
    }
    case 'd':
        // The d is heard as t: "quand il" gives "t".
        if (Egal(prec, "quand") || Egal(prec, "grand")) PoseLiaison(liaison, "t");
        break;
    case 'n': {
        static const char* const kN[] = {"plein", "en", "bien", "rien", "on", "mon", "ton", "son", "un", "aucun", nullptr};
        if (EgalUn(prec, kN)) PoseLiaison(liaison, "n");
        break;
    }
    default:  // s, z, x
        // Final s, x and z are all heard as z, so "les amis" gives "z".
        if (p0 != 's' && p0 != 'z') PoseLiaison(liaison, "z");
        break;
    }
}
