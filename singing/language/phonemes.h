// Words to phonemes: each lyric word becomes, for each of its letters, the phonemes that letter
// stands for (a cell of 4 characters, left-aligned, padded with spaces; an all-space cell is a
// silent letter), by the language's rule dictionary (dictionary.h), plus the phonemes sung before
// the word when a liaison or a linking sound joins it to the previous one. German words are
// respelled first (ae, oe, ue after a consonant become ä, ö, ü; ss becomes ß); English words get a
// few fixed contractions and the linking r; French words the mute-e and liaison rules.
//
// The cells hold Phonexa characters (see phoneme_tables.h); two have a meaning of their own:
// '?' (English: a final r sung only before a vowel; French: a mute e that may be sung) and '~'
// (after a vowel: it is nasal).
//
// The Phonexa syllable (`SyllabePhonexa`) is what the song builder makes of the phonemes: a
// group of phonemes sung on one or more notes.
//
// Runs on the main thread: words are converted while a song is built.
#pragma once

#include "singing/language/dictionary.h"
#include "singing/language/syllables.h"

#include <cstdint>

struct VoixChanteur;

// The longest word converted (longer words are cut).
constexpr long kMaxMotConverti = 254;
// The cells of a word: kTailleCellule characters a letter and a NUL.
constexpr long kTailleCellulesMot = kMaxMotConverti * kTailleCellule + 1;
// The phonemes sung before a word (liaison, linking r), NUL-terminated.
constexpr int kTailleLiaison = 8;

constexpr int kMaxPhonemesSyllabe = 95;  // Phonexa characters of a syllable, without the NUL
constexpr int kMaxNotesSyllabe = 63;

// One group of phonemes sung on one or more notes (the song builder's record; the element builder
// sizes it).
struct SyllabePhonexa {
    uint16_t idSyllabe;        // identifier of the sung syllable it was made from
    int32_t langue;
    UniChar phonemes[kMaxPhonemesSyllabe + 1];  // Phonexa, NUL-terminated
    int32_t debutFrames;       // start along the song, in frames of 44 samples (timing pass)
    int32_t debutMs;
    int32_t octetSyllabe;      // copied from the sung syllable; its low byte goes into the first element
    int32_t silenceMs;         // silence before the syllable (timing pass)
    int32_t dureeMs;           // sum of its notes' durations
    int16_t nbNotes;           // at most kMaxNotesSyllabe
    NoteChanson notes[kMaxNotesSyllabe];
    // Set by the element builder's sizing (CalculeTailleSyllabe):
    int32_t silenceFrames;     // the lead-in in frames
    int32_t dureeFrames;       // the length in frames
    int32_t typeNoyau;         // TypeFrag of the nucleus, -1 none
    int32_t partAvant;         // fragment units (ten times Duree) before the nucleus
    int32_t partNoyau;         // the nucleus
    int32_t partApres;         // after it, fragments of the nucleus's rank
    int32_t partApresInferieure;  // after it, fragments of lower ranks
    int16_t positionNoyau;     // the nucleus among the syllable's fragments
    uint8_t aVoyelle;          // 1 when a fragment of kind 0, 4 or 5 is in it
    uint8_t etirable;          // 1 when the nucleus may be stretched to the notes' length
    uint8_t derniereNoteChantee;  // 1 when its last note has a pitch, 0 after a rest
    uint8_t finGroupe;         // 1 when punctuation or the end of the lyrics follows it
    uint8_t debutMot;          // the first Phonexa syllable of its word
    uint8_t finMot;            // the last Phonexa syllable of its word
    uint16_t valeurA, valeurB; // copied from the sung syllable into its first element
};

// Converts one word (UTF-16, NUL-terminated, punctuation already removed) of `langue` (0 is taken
// as 3): `cellules` receives kTailleCellule characters for each letter and a NUL (room for
// kTailleCellulesMot), `liaison` (room for kTailleLiaison) the phonemes to sing before the word.
// `syllabes` gives each letter's syllable number (null: all 0); the previous and next words
// (lower case or not, null or empty: none) and the previous word's cells (null: none) give the
// context of the English and French rules. False when no rule dictionary could be read for the
// language (the cells then hold the letters themselves).
bool CvtMotEnPhonemesPhonexa(VoixChanteur* voix, int langue, const UniChar* mot, const int16_t* syllabes,
                             const UniChar* motPrecedent, const UniChar* motSuivant,
                             const UniChar* cellulesPrecedentes, UniChar* cellules, UniChar* liaison);
// The French mute-e and liaison rules on a converted word (languages 1 and 2); `mot` is the
// lower-case word, `cellules` its cells.
void AppliqueFrancais(VoixChanteur* voix, int langue, const UniChar* mot, const int16_t* syllabes,
                      const UniChar* motPrecedent, const UniChar* cellulesPrecedentes, UniChar* cellules,
                      UniChar* liaison);
// German respelling in place (lower-case, NUL-terminated): ae, oe, ue become ä, ö, ü unless a
// vowel comes before them; ss becomes ß.
void RespelleAllemand(UniChar* mot);

// The English repairs over a song's Phonexa syllables, in order: a syllable of language 3 without
// a vowel that ends in l, ls, lz, n, ns or nz after a consonant that carries it gets a schwa
// before that ending; then a vowel-less syllable inside a word takes the previous syllable's last
// voiced phoneme, which leaves its half-phoneme character behind. The sizes of the syllables
// changed are recomputed (CalculeTailleSyllabe).
void CorrigeSyllabeNonEtirables(VoixChanteur* voix, SyllabePhonexa* syllabes, int32_t nombre,
                                const SyllabeChanson* chansons);
