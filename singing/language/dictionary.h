// The singer's text files and the letter-to-sound rule dictionary of a language.
//
// Every singer language file (".dic" rules and word lists, ".p2f" phoneme tables) is read whole as
// 16-bit Unicode, its character set guessed, and taken line by line: a line ends at CR or LF and
// holds at most 254 characters; words are split at characters below 33.
//
// A rule file (".dic") is a list of groups, each of a context width w, holding letter entries,
// each holding rules in file order:
//   #T w step        a new group of width w (step: the growth step of its letter list)
//   #L letter step   a new letter entry of the current group
//   # ...            any other line starting with '#' is a comment
//   pattern phonemes a rule of the current letter entry
// A pattern has w + 1 characters: the w/2 characters before the letter, '.', then the w - w/2
// characters after it; '*' stands for a position outside the word and '?' matches any character.
// The phonemes (at most 4 characters) are Phonexa characters, the characters the phoneme tables
// map to fragments; a rule without phonemes makes its letter silent.
// Groups are tried from the last of the file to the first, so a later group overrides an earlier
// one; in a group the first matching rule of the letter's first entry wins.
//
// Runs on the main thread: words are converted while a song is built.
#pragma once

#include "text/charsets/charsets.h"

#include <cstddef>
#include <cstdint>

// The longest line and the longest word of a singer text file.
constexpr long kMaxLigneUnicode = 254;
// A rule pattern holds at most this many characters, and so a group's width is at most 12.
constexpr int kMaxPatternRegle = 13;
// A letter's phoneme cell: 4 characters, left-aligned, padded with spaces.
constexpr int kTailleCellule = 4;

// Copies into `ligne` (room for kMaxLigneUnicode + 1 units) the line that starts at `position`
// after any CR and LF, up to the next CR, LF or the end (at most 254 characters), NUL-terminated;
// its length goes to `longueurLigne`. Returns the position after the copied characters.
long GetLigneUnicode(const UniChar* texte, long position, long longueur, UniChar* ligne, long* longueurLigne);
// Copies into `mot` (room for kMaxLigneUnicode + 1 units) the word that starts at `position` after
// characters below 33: up to 254 characters above 32, NUL-terminated. Returns the position after it.
long GetWordUnicode(const UniChar* ligne, long position, long longueur, UniChar* mot, long* longueurMot);

// A singer text file's bytes as 16-bit Unicode (host order), the set guessed and a byte-order mark
// skipped; the number of units in `longueur`. Null for no bytes or when memory fails; the caller
// frees the result with DisposePtrMem.
UniChar* TexteUnicodeDepuisOctets(const void* octets, long taille, long* longueur);
// The same from a file of the Languages folder named by a ':' path (":French:Francais.dic"); null
// when it does not open.
UniChar* LitFichierLangue(const char* chemin, long* longueur);

// The rule dictionary in memory (the language's last one read).
// Languages numbers are the singer's (0 undetermined, taken as 3). The file of a language, or null.
const char* FichierDicoLangue(int langue);
// The language the dictionary was last loaded for, -1 when none.
extern int lastLangue;

// Replaces the dictionary by the rules of a text. False when a rule line comes before any letter
// entry, or a letter entry before any group (what was read before it stays in use).
bool LitDicoTexte(const UniChar* texte, long longueur);
// Loads the language's rule file when `langue` is not `lastLangue` (freeing the previous
// dictionary and word lists). A file that is missing or malformed is reported once ("Can't read
// dictionary '%s'"); `lastLangue` is set in every case. True when the dictionary holds a rule.
bool ChargeDico(int langue);
// True when the dictionary holds at least one rule.
bool DicoNonVide();
// Frees the dictionary and both word lists; `lastLangue` becomes -1.
void LibereDico();

// The phonemes of letter `i` of `mot` (lower case, `n` characters) by the dictionary's rules, into
// `cellule` (kTailleCellule characters, padded with spaces). False when no rule matches (the cell
// is then left as it was).
bool RegleLettre(const UniChar* mot, long n, long i, UniChar* cellule);

// The French word lists: the words whose initial h forbids a liaison, and the words after which
// no liaison is made.
enum ListeExceptions { kExceptionsEnH = 0, kExceptionsLiaisons = 1 };
constexpr const char* kFichierExceptionsEnH = ":French:HAspireFr.dic";
constexpr const char* kFichierExceptionsLiaisons = ":French:NonLiaisonFr.dic";
// Reads a word list from the Languages folder: a line whose first character is below 'A' is
// skipped, otherwise its first word is added. False when the file cannot be opened (the list is
// then empty).
bool LitDicoExceptions(ListeExceptions liste, const char* nomFichier);
// The same from a text; the list is replaced.
void LitExceptionsTexte(ListeExceptions liste, const UniChar* texte, long longueur);
// True when the (lower-case, NUL-terminated) word is in the list.
bool EstDansExceptions(ListeExceptions liste, const UniChar* mot);
