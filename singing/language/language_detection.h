// Lyrics language detection: for every syllable of a body of sample lyrics, how often it occurred
// in each of the 12 singing languages, and a naive Bayes choice over the words of a text. The
// statistics live in "BayesLanguage.txt" (LZW-coded text) in the singer Data folder; when it is
// missing they are rebuilt at start-up from the "Lyrics/<code>/" folders beside the program.
// Runs on the main thread (start-up and the set-up of sung staves).
#pragma once

#include "platform/core/memory.h"
#include "score/records.h"

#include <cstddef>
#include <cstdint>

constexpr int kNbLanguesChant = 12;
// A syllable of the table: at most 9 upper-case bytes (bytes of 128 and above as they are).
constexpr int kMaxSyllabeBayes = 9;
constexpr const char* kFichierBayesLanguage = "BayesLanguage.txt";
// The folder of the sample lyrics, beside the program: one sub-folder per language code.
constexpr const char* kDossierLyrics = "Lyrics";

// One 60-byte record: the NUL-terminated syllable, then one count per language.
struct SyllabeBayes {
    char syllabe[12];
    uint32_t compte[kNbLanguesChant];
};
static_assert(sizeof(SyllabeBayes) == 60, "the statistics records are 60 bytes");

// The training folder code of each language number; null for 0, 2 and 4, which have none.
extern const char* const kLangName[kNbLanguesChant];

// The table in memory (sorted after a load or a build).
const SyllabeBayes* SyllabesBayes();
size_t NbSyllabesBayes();
// The 12 totals.
const uint32_t* TotauxBayes();
// Drops the table and the totals (no statistics: every detection gives 0).
void VideBayesLanguage();

// Counts one occurrence of the syllable in the language (1 to 11, 0 taken too); a new syllable
// starts at 1 in every language. The record's index, or -1 when the syllable is longer than 9
// bytes, empty, or the language out of range.
int AddSyllabeBayesLanguage(const char* syllabe, int langue);
// The index of the syllable's record, or -1: a binary search when `trie`, else linear.
int SearchSyllabeBayesLanguage(const char* syllabe, bool trie);
// Sorts the table by syllable, in ascending byte order.
void ClasseBayesSyllabes();

// Reads the next word of `texte` from `*position`: bytes that are ASCII but neither digits nor
// letters are passed over, then up to `maximum` digits, letters or bytes of 128 and above are
// taken, a-z turned into A-Z. `mot` holds `maximum` + 1 bytes; it is empty at the end of the text.
void ReadStr(const unsigned char* texte, size_t taille, size_t* position, char* mot, size_t maximum);

// Cuts an upper-case word into sung syllables (the consonant-vowel rule of the "FULL" sample
// files) and hands each to `action` with its length.
void CoupeSyllabes(const char* mot, size_t longueur, void (*action)(const char* syllabe, size_t longueur, void* contexte),
                   void* contexte);

// Counts the words of one sample file of a language: its first 3 bytes are passed over, a line
// beginning with '#' is a comment (the text's source); a "FULL" file is cut into syllables, any
// other gives one syllable per word.
void CompteTexteLyrics(const unsigned char* texte, size_t taille, bool full, int langue);
// Replaces the table by the counts of every sample file under `dossier` ("<dossier>/<code>/"),
// sorted. A file that cannot be read is reported and skipped; a missing folder gives nothing.
// The number of files counted.
int ConstruitBayesLanguage(const char* dossier);

// The statistics as text: the totals line, then a line per record, each ending in CR LF.
// Appends to `h` (grown as needed); noErr, or memFullErr.
OSErr EcritTexteBayesLanguage(Handle h);
// Replaces the table by the statistics of a decoded text. Always succeeds on any bytes (missing
// counts read as 0) unless memory fails (then the table is left empty and memFullErr returned).
OSErr LitTexteBayesLanguage(const unsigned char* texte, size_t taille);

// The LZW-coded statistics file. Reading replaces the table; noErr, fnfErr when it does not open,
// or an error when it cannot be decoded whole (the table then empty). Writing: noErr or an error.
OSErr LitFichierBayesLanguage(const char* chemin);
OSErr EcritFichierBayesLanguage(const char* chemin);

// The start-up load: the Data folder's statistics, or a rebuild from the sample lyrics beside the
// program, written back when the Data folder allows it. The current folder is kept.
void LoadBayesLanguage();

// The most likely language of an 8-bit text; 0 when no word of it is known (or there are no
// statistics). Ties go to the lower language number, 0 included.
short DetermineLangageTexte(const unsigned char* texte, long longueur);
// The language of a staff's lyrics (its lyrics line in played order, hyphens kept so that each
// cell's syllables stand apart as in the statistics); 0 when the staff has no lyrics or none of
// their syllables is known.
short DetermineLangagePortee(PorteeHandle staff);
