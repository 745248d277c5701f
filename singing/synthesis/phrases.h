// The sung phrases: a staff's sung syllables (`SyllabeChanson`) become a pending song. Syllables
// are joined into words, each word converted to phonemes and its phonemes distributed over its
// syllables and notes as Phonexa syllables (a group of phonemes sung on one or more notes), timed
// against the music, cut into timed phoneme elements by groups (a group ends at punctuation), and
// split into up to four chord voices, each with its own synthesiser state.
//
// Note pitches: frequency = 8.175798915643707 x 1.0005777895065548^cents (MIDI 69 is 440 Hz); a
// rest sings at 100 Hz, 90 Hz when it ends a sentence. A Phonexa syllable holds at most 63 notes
// and 95 phoneme characters; a gap under 50 ms between syllables is not kept as silence.
//
// Main thread only: the song is built before any of it is rendered.
#pragma once

#include "singing/synthesis/runtime.h"
#include "text/charsets/charsets.h"

#include <cstdint>

// The Phonexa syllables of a song under construction.
struct TableauSyllabesPhonexa {
    SyllabePhonexa* syllabes;
    int32_t nb;
    int32_t capacite;
};
constexpr int32_t kPasSyllabesPhonexa = 512;
// The longest word the phrase builder joins (longer runs of letters are cut).
constexpr int kMaxMotChanson = 255;
// Once a word holds this many characters, a '-' ends it as a separator would.
constexpr int kMotChansonCoupe = 201;
// Gaps shorter than this between syllables are sung through.
constexpr int32_t kSilenceMinMs = 50;

// Builds the song of a staff and appends it to `tab_super_deffered`: the synthesiser's globals from
// the parameters, the voice loaded ("test.ktv" for a test voice, else the installed one; "Can't
// find data voice" when it does not load), then the song. Returns its chord voices, 0 when no song
// was added. `langue` is unused: each syllable carries its own.
int16_t SingJoueChanson(PorteeHandle staff, const VoixParam* params, int32_t langue, SyllabeChanson* syllabes,
                        int32_t nombre);
// Builds the song's elements and chord voices into `chanson` (whose voice is loaded and first
// chord voice prepared). 1 when built; 0 when a word is rejected or no word was found.
short TraiteChanson(PorteeHandle staff, const VoixParam* params, SyllabeChanson* syllabes, int32_t nombre,
                    Chanson* chanson);

// The first pass alone: words to Phonexa syllables with their notes, into `tab` (emptied first).
// 1, or 0 when a word is rejected or no word was found.
short ConstruitSyllabesPhonexa(Chanson* chanson, SyllabeChanson* syllabes, int32_t nombre, TableauSyllabesPhonexa* tab);
// The timing pass: starts and gaps in frames and milliseconds (gaps under 50 ms dropped).
void CalculeTempsSyllabes(TableauSyllabesPhonexa* tab);

// One word: converted and its phonemes distributed over its `nbSyllabes` syllables from
// `premiere`. `motPrecedent` and `phonemesPrecedents` are the previous word's (updated here).
short ValideMotChanson(Chanson* chanson, TableauSyllabesPhonexa* tab, int32_t langue, SyllabeChanson* premiere,
                       int32_t nbSyllabes, const UniChar* mot, UniChar* motPrecedent, const UniChar* motSuivant,
                       UniChar* phonemesPrecedents, bool fusion);
// A new Phonexa syllable of `phonemes` for the sung syllable; returns the duration to give to its
// note (0 when nothing was added).
int32_t AddPhonemeToPhrase(Chanson* chanson, TableauSyllabesPhonexa* tab, int32_t langue, UniChar* phonemes,
                           SyllabeChanson* syllabe, bool debutMot, bool fusion);
// Adds the sung syllable's note, lasting `dureeMs`, to the last Phonexa syllable (when it has room).
void AddNoteToPhoneme(TableauSyllabesPhonexa* tab, const SyllabeChanson* syllabe, int32_t dureeMs);

// The frequency of a MIDI pitch detuned by cents.
float FrequenceNoteChant(int32_t hauteur, int32_t detuneCents);

void LibereTableauSyllabes(TableauSyllabesPhonexa* tab);
