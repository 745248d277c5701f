// Syllables to timed phoneme elements. A Phonexa syllable (its phoneme string, duration, lead-in
// and notes) is measured against the voice's fragments (which fragment is its nucleus, how long
// the parts around it are), then a group of syllables is cut into elements, one per fragment
// occurrence with its length in synthesis frames (44 samples at 44100 Hz), and silence elements
// made of the fragment "Q". The synthesisers render the elements in order.
//
// The element's fields are named as the element builder writes them; the frame builder reads some
// of them under another meaning, which is the one they carry:
//   fragmentTransition  the alternate (transition) fragment index, -1 none: the spectral
//                       synthesiser's second fragment;
//   demiPrecedent       the transition length override in frames (-1 none);
//   etirement           the transition ratio (the syllable's stretch: 1.0 when unstretched);
//   noyau               the sustain flag (the element is the held part of its note);
//   valeurA, valeurB    the choir command (1 when the element changes the choir size) and the
//                       choir size, copied from the syllable into its first element.
// Runs on the main thread: the elements are built with the song, before any of it is rendered.
#pragma once

#include <cstdint>

struct VoixChanteur;
struct SyllabePhonexa;
struct NoteChanson;

struct ElementPhoneme {
    int32_t groupe;                // set by the song builder on a group's first element
    int32_t silenceSupplementaire; // frames of pure silence after this element (silence only)
    int16_t nbGroupe;              // set by the song builder
    int16_t fragment;              // index in the voice's table; -1 for a silence without "Q"
    int16_t fragmentTransition;    // fragment "previous/current" of the voice, -1 none
    int16_t demiPrecedent;         // kind-5 fragments: half the previous element (<= 1000), else -1
    SyllabePhonexa* syllabe;       // the owning syllable, null for silence
    int16_t nbNotes;
    NoteChanson* notes;            // the element's own copy of its syllable's notes
    int32_t longueur;              // frames, at least 1
    int32_t longueurSyllabe;       // the syllable's frames (the silence's for silence elements)
    float etirement;               // the syllable's stretch factor (1.0 for silence)
    uint8_t octetSyllabe;          // copied from the syllable into its first element
    uint8_t finDeMot;              // the syllable's end of word, in its first element
    uint8_t noyau;                 // part of the stretched nucleus
    uint8_t debutPhrase;           // set by the song builder
    uint8_t finPhrase;             // set by the song builder
    int16_t valeurA, valeurB;      // copied from the syllable into its first element
};

// A growable array of elements (one per chord voice of a song), counted in 32 bits: a long song
// has more than 32767 elements. Each element owns its notes.
struct TableauElementsPhoneme {
    ElementPhoneme* elements;
    int32_t nb;
    int32_t capacite;
};
constexpr int32_t kPasTableauElements = 512;

void InitTableauElements(TableauElementsPhoneme* t);
// Appends a copy of the element (its notes pointer moves into the array); false when memory is
// refused (the element's notes are then freed).
bool AjouteElementPhoneme(TableauElementsPhoneme* t, const ElementPhoneme& e);
// Frees every element's notes and the array; the array is empty after.
void LibereTableauElements(TableauElementsPhoneme* t);

// Measures the syllable against the voice: its frames and lead-in frames, its nucleus (position,
// kind) and its four part lengths, its has-vowel flag. Returns its length in frames.
int32_t CalculeTailleSyllabe(VoixChanteur* voix, SyllabePhonexa* syllabe);
// Appends the elements of `nb` consecutive syllables (sized by CalculeTailleSyllabe); returns the
// frames added, silences included. `attaque` receives the part of the first syllable's lead-in
// left to the caller (0 when it keeps it whole). Unless it is the song's last group, the syllable
// after the group is read too (a lead-in of 40 frames or more gives 20 of them to this group).
// The voice is not const: its phoneme table is loaded for the syllables' language on first use.
int32_t SyllabesPhonexaToElementsPhoneme(VoixChanteur* voix, SyllabePhonexa* premiere, int32_t nb,
                                         bool dernierGroupe, TableauElementsPhoneme* elements, int32_t* attaque);
// Appends silence elements of `frames` frames carrying the syllable's notes (none when null);
// returns `frames`.
int32_t AddFragmentSilence(const VoixChanteur* voix, TableauElementsPhoneme* elements, const SyllabePhonexa* syllabe,
                           int32_t frames);
