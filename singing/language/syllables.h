// Lyrics to sung syllables: before a staff is sung, its lyrics become an array of timed syllable
// records (`SyllabeChanson`), one per karaoke slot that falls on a note, in played order, carrying
// the syllable's text, its start and duration in milliseconds, the chord's pitches (up to four
// voices) with their velocities, and the language, choir and literal phonemes that bracketed
// commands set:
//   "[!lang]"   the language by its command word (the table `CommandeVoixLangage`),
//   "[choir:n]" the choir size,
//   "[#...]"    literal phonemes (SAMPA, or "+" and fragment names),
//   "[%...]"    a comment, ignored,
// a lone capital letter is spelled in the current language, and an empty slot continues the
// previous vowel ("*") or, after a rest, sings the silence fragment. A lyrics (spoken) staff gives
// one record per played measure instead. Ornaments of a note (velocity shape, bend, grace notes,
// trill) split its syllable into several records.
//
// `NoteChanson` is one note of a phoneme syllable of the phrase builder and the chord-note entry
// the timed phoneme elements carry.
//
// Main thread only (the song is built there before the audio task plays it); the conversion keeps
// a few statics (the previous syllable's ending, the scat in force).
#pragma once

#include "platform/core/memory.h"
#include "score/records.h"

#include <cstdint>

struct ParamEffet;

// Language numbers of the singer (index of `CommandeVoixLangage`).
enum LangueChant : int32_t {
    kLangueIndeterminee = 0,
    kLangueFrancaisNord = 1,
    kLangueFrancaisSud = 2,
    kLangueAnglaisGb = 3,
    kLangueAnglaisUs = 4,
    kLangueLatin = 5,
    kLangueEspagnol = 6,
    kLangueItalien = 7,
    kLangueFinnois = 8,
    kLangueJaponais = 9,
    kLangueAllemand = 10,
    kLangueOccitan = 11,
};
constexpr int kNbCommandesLangage = 12;
// The command words of "[!lang]", by language number.
extern const char* const CommandeVoixLangage[kNbCommandesLangage];

constexpr int kMaxVoixChant = 4;            // chord voices of a sung note
constexpr int kTailleTexteSyllabe = 128;    // UTF-16 characters with the terminating 0
constexpr int kTaillePhonemesSyllabe = 132; // bytes with the terminating 0
// A gap longer than this between two syllables marks a phrase break.
constexpr int32_t kSilencePhraseMs = 250;

struct VoixSyllabe {
    int16_t hauteur;        // MIDI pitch after the singer's shifts; negative: a rest
    uint8_t velocites[3];   // start, middle, end
    int16_t valeurEffet;    // detune in cents (the note's effect record or a matching rule)
};

struct SyllabeChanson {
    int16_t index;          // position in the array when made
    int32_t debutMs;        // played start
    int32_t numero;         // the slot counter of a sung staff, the played measure of a spoken one
    uint16_t texte[kTailleTexteSyllabe];       // UTF-16, NUL-terminated
    char phonemes[kTaillePhonemesSyllabe];     // literal phonemes; empty: the language's rules apply
    int32_t dureeMs;
    int16_t decalageCents;  // pitch offset of an ornament's piece
    int16_t transition;     // -1 plain; a bend piece's share in percent
    int16_t nbVoix;         // 0 .. kMaxVoixChant
    VoixSyllabe voix[kMaxVoixChant];
    uint8_t parle;          // 1 for a spoken (lyrics staff) record
    int32_t langue;         // LangueChant
    int16_t choeur;         // 1 when a "choir:" command set the size
    int16_t tailleChoeur;
    uint32_t effets[4];     // two pairs of 16-bit values of the note's effect record, else 0
};

// One note of a phoneme syllable: its chord voices' pitches in Hz and velocities.
struct NoteChanson {
    int16_t nbVoix;         // chord voices, 0 .. kMaxVoixChant (a rest counts 1)
    int32_t dureeMs;
    int32_t debutMs;        // start of the syllable the note belongs to
    float frequence[kMaxVoixChant];
    int8_t velocite[kMaxVoixChant][3];
    uint32_t effets[4];     // copied from the syllable
    int16_t transition;     // copied from the syllable
};

// Set when the previous syllable's text ended with a space, '-' or '_' (and at each staff's start).
extern bool isLastCarSkip;
// The start of a staff's conversion: a new word begins, no choir command is in force.
void DebutSyllabesPortee();

// Compares at most n characters of a UTF-16 and an 8-bit string, both upper-cased: -1, 0 or 1;
// -1 when either is missing or n is 0.
short UnicodeStrnCmp(const uint16_t* unicode, const char* texte, int32_t n);

// Parses one syllable's text (UTF-8) and appends one or more records to `syllabes` (a handle of
// `SyllabeChanson`, grown as needed). `hauteurs` lists the chord's pitches, closed by a negative
// value (null: none); `valeursEffets` and `velocites` (three per voice) may be null. `effet` is the
// note's effect record index, -1 none. `langue` is the language in force, updated by "[!lang]".
// Always 1 (nothing is added for a sung staff's call without pitches, nor when memory fails).
short AjouteSyllabeChanson(PorteeHandle staff, int32_t indexSigne, Handle syllabes, int32_t debutMs, int32_t numero,
                           const char* texte, int32_t dureeMs, const int16_t* hauteurs, const int16_t* valeursEffets,
                           const uint8_t* velocites, int32_t effet, int32_t noireMs, int32_t* langue);

// The records of a staff: a lyrics staff's spoken text, every other staff's sung syllables. The
// handle (null when there is nothing to sing) and the count in `nombre`. The caller frees it.
Handle CvtPorteeParoleToSyllabes(DialogPartition* document, PorteeHandle staff, int32_t* nombre);
Handle CvtPorteeParoleToSyllabesChantees(DialogPartition* document, PorteeHandle staff, int32_t* nombre);
Handle CvtPorteeParoleToSyllabesParlees(DialogPartition* document, PorteeHandle staff, int32_t* nombre);

// The records of a handle and their count.
inline SyllabeChanson* SyllabesChanson(Handle h) { return h != nullptr ? reinterpret_cast<SyllabeChanson*>(*h) : nullptr; }
int32_t NbSyllabesChanson(Handle h);
