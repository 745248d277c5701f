// Phoneme tables: for each language a ".p2f" file in the singer Languages folder maps every Phonexa
// character (the program's phonetic alphabet, one UTF-16 unit a phoneme) to its SAMPA symbol and
// the voice fragments that sing it. The table is loaded into the voice on the first lookup of a
// language and replaced when another language is asked for.
//
// A line of a ".p2f" file (words split at characters below 33; '#' at a line's start: a comment):
//   phonexa half sampa fragment... [sample] # comment
// the Phonexa character and the half-phoneme character one character each ('_' stands for a
// space), the SAMPA symbol (at most 3 characters kept), then up to 15 fragment IDs of the voice,
// a sample word in brackets, and '#' ending the line.
//
// The boundary between words and fragments: the rule files (".dic") write Phonexa characters; each
// table maps a one-character SAMPA symbol to itself (Phonexa "a" is SAMPA "a"), and gives the
// multi-character SAMPA symbols ("tS", "aI") characters of their own, used when a literal SAMPA
// string is converted by longest match. The fragment IDs are SAMPA symbols too (see
// resources/singing/Languages/README).
//
// A Phonexa string is NUL-terminated; '+' introduces a literal fragment name that runs up to the
// next '+' or the end of the string.
//
// Runs on the main thread: the tables are read while a song is built.
#pragma once

#include "text/charsets/charsets.h"

#include <cstddef>
#include <cstdint>

struct VoixChanteur;

constexpr int kMaxFragmentsPhoneme = 15;
constexpr int kMaxSampaPhoneme = 3;
constexpr int kTailleMotExemple = 64;

// One line of a ".p2f" file.
struct LienPhoneme {
    UniChar caractere;       // the Phonexa character; 0 marks no entry
    UniChar demiCaractere;   // the half-phoneme character (what ends a syllable that gives its
                             // phoneme to the next one), 0 none
    char sampa[4];           // MacRoman, at most 3 characters and a NUL
    int16_t fragments[16];   // indexes in the voice's fragment table, at most 15, closed by -1
    UniChar motExemple[kTailleMotExemple];  // a sample word, NUL-terminated
};

// The answer of a literal fragment name (overwritten by each such lookup).
extern LienPhoneme lienGlobal;

// The ".p2f" file of a language 1..11 (0 is taken as 3), null for any other number.
const char* FichierLutLangue(int langue);

// Loads the language's table into the voice, replacing its previous one; the voice's table
// language is set even when the load fails. False when the file cannot be opened (the table is
// then empty). Language 0 loads the table of language 3.
bool ChargeLutPhonemeFragment(VoixChanteur* voix, int langue);
// The same from the text of a table (tests, fuzzing); the entries are replaced. The number of
// entries read.
int32_t LitLutPhonemeTexte(VoixChanteur* voix, int langue, const UniChar* texte, long longueur);
// Frees the voice's table; its table language becomes 0.
void LibereLutPhonemeFragment(VoixChanteur* voix);
// The entries of the voice's table (sorted by the length of their SAMPA symbol, longest first,
// file order kept among equal lengths) and their number.
const LienPhoneme* EntreesLutPhoneme(const VoixChanteur* voix, int32_t* nombre);

// Every lookup first loads the language's table when it is not the loaded one (language 0 is
// taken as 3).
// The entry of the character at `*curseur`, the cursor advanced by one; for '+', `lienGlobal`
// holding the named fragment (index -1 when the voice lacks it), the cursor left on the closing
// '+' or the end. Null (cursor unchanged) when the character has no entry.
const LienPhoneme* RechercheLienPhoneme(VoixChanteur* voix, int langue, const UniChar** curseur);
// The Phonexa character of the longest SAMPA symbol of the table that starts at `*curseur`, the
// cursor advanced past it; 0 and no advance when none matches.
UniChar CvtSampaToPhonexa(VoixChanteur* voix, int langue, const char** curseur);
// Converts a whole SAMPA string into `destination` (room for `taille` units, NUL-terminated): each
// match gives one character, a byte that starts no symbol is skipped. A string that begins with
// '+' (literal fragment names) is copied unchanged.
void CvtStrSampaToStrPhonexa(VoixChanteur* voix, int langue, const char* sampa, UniChar* destination, size_t taille);
// True when some character of the string has an entry (any of its entries) with a voiced fragment.
bool IsPhonemeVocalise(VoixChanteur* voix, int langue, const UniChar* phonexa);
// The sum of the standard durations of the fragments of the entry at the cursor (or of the
// literal fragment), the cursor advanced as RechercheLienPhoneme does; 0 and one character
// advanced when there is no entry.
int32_t GetDureeStandardPhonexa(VoixChanteur* voix, int langue, const UniChar** curseur);
