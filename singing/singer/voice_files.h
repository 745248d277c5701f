// Voice files (".ktv"): the recorded phoneme parts a singer sings with. Each fragment is either a
// formant fragment (22 parameter tracks for the formant synthesiser) or a spectral fragment (a
// block of short-time spectra for the spectral synthesiser). The file is tag text:
//   DebutFichierVoix
//     DebutEnteteVoix Version n FinEnteteVoix
//     DebutFichierFragment
//       DebutFragment ID "a" Nom "..." Poids 10 Duree 12.5 TypeFrag 0
//         PRM_F1 Val 700 RaAv 50 ... FinPrm  (or the spectral keys and data)
//       FinFragment ...
//     FinFichierFragment
//   FinFichierVoix
// A word ends at any character below '.', so the numbers of a voice file are written without
// exponents ("1e-5" would split at '-').
// Runs on the main thread: a song's voice is loaded while the song is built, before the audio task
// plays its rendered track.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>

struct VoixParam;

// The 22 tracks of a formant fragment, in their stored order.
enum PisteFragmentFormant : int16_t {
    PRM_F1, PRM_F2, PRM_F3, PRM_F4, PRM_F5, PRM_F6,
    PRM_B1, PRM_B2, PRM_B3, PRM_B4, PRM_B5, PRM_B6,
    PRM_A1, PRM_A2, PRM_A3, PRM_A4, PRM_A5, PRM_A6,
    PRM_AV, PRM_RL, PRM_ASP, PRM_AF,
    kNbPistesFragment
};
// The names of the tracks in the file, in that order.
extern const char* const kNomsPistesFragment[kNbPistesFragment];

// One track: its steady value and how it ramps from and to the neighbouring fragments (the
// transitions of the frame builder read them). Nine floats, in the file's key order.
struct PisteFragment {
    float Val;      // steady value
    float RaAv;     // percentage of the neighbour's value at the start, toward the previous
    float OfDe;     // offset added at the start
    float DurTAv;   // ramp length toward the previous fragment
    float DutTDeb;  // ramp length at the start
    float RaAp;     // percentage of the neighbour's value at the end
    float OfFi;     // offset added at the end
    float DurTFi;   // ramp length at the end
    float DurTAp;   // ramp length toward the following fragment
};
constexpr int kNbValeursPiste = 9;
// The keys of a track's nine values, in their stored order.
extern const char* const kNomsValeursPiste[kNbValeursPiste];

// The spectral part of a fragment (in the place of the tracks).
struct FragmentSpectral {
    int16_t BeginTrans;    // first frame of the steady part
    int16_t EndTrans;      // last frame of the steady part
    int16_t NoiseRatio;
    float PowerStart;
    float PowerMax;
    float CloseLips;
    int16_t NbSpectre;     // spectra (frames)
    uint16_t StepLength;   // hop between spectra in samples, 256 unless given
    int16_t TailleSpectre; // values a spectrum
    // The block the spectra were allocated with, in floats: the readers compare every later
    // statement of the counts with it, so that NbSpectre x TailleSpectre never exceeds it.
    int32_t valeursAllouees;
    // NbSpectre x TailleSpectre floats, row by row, or null; owned by the fragment.
    float* spectres;
    // The formant frequencies of a voiced spectral fragment, copied from the formant fragment of
    // the same ID of the default voice by the frame builder; -1 in the first when it has none, 0
    // in the first until they are read.
    float formants[6];
};

// One recorded phoneme part. Arrays of them are contiguous; a copy owns its own spectra.
struct Fragment {
    char ID[10];          // at most 9 characters and a terminating zero; the phoneme tables' name
    char Nom[64];
    int32_t Poids;        // weight: the table is sorted heaviest first
    float Duree;          // standard duration (ten times it is its length in frames)
    int32_t TypeFrag;     // 0 voiced (vowel-like); 1, 2, 4, 5 the other kinds the syllable sizing ranks
    uint8_t FragCustom;   // 1 when it comes from the singer's parameters
    uint8_t FragFormant;  // 1 formant fragment, 0 spectral
    union {
        PisteFragment piste[kNbPistesFragment];
        FragmentSpectral spectral;
    };
};

// A loaded voice.
struct VoixChanteur {
    int32_t version;       // 1 before loading; the header's "Version" plus 1
    uint8_t etat;          // cleared when a file is loaded
    int16_t nbFragments;
    Fragment* fragments;   // nbFragments records or null
    int32_t langue;        // language whose phoneme table is loaded (0 none)
    Handle lutPhonemes;    // the phoneme table of that language (the phoneme tables own its records)
};

// The size in bytes of the next Rice-packed spectrum block (the last "RicePackedSpectreSize").
extern int32_t lastTailleRice;

// An empty voice (version 1, no fragment, no table).
void InitVoixChanteur(VoixChanteur* voix);
// Loads the voice file (the default one when `nomFichier` is null) from the singer Data folder.
// With parameters, merges the singer's own fragments and applies the singer's formant scaling
// and brightness. A file that does not open is reported ("File voice '%s%s' not found"). False
// when no fragment was loaded.
bool ChargeVoixChanteur(VoixChanteur* voix, const VoixParam* params, const char* nomFichier);
// The same from a voice file's text in memory (no message when it holds nothing).
bool ChargeVoixChanteurTexte(VoixChanteur* voix, const VoixParam* params, const char* texte, uint32_t taille);
// Frees the voice's phoneme table and its fragments with their spectra; the voice is empty after.
void DisposeVoixChanteur(VoixChanteur* voix);

// Index of the first fragment whose ID equals `id`; -1 when none or when the voice is empty.
int16_t RechercheIndexFragmentVoix(const VoixChanteur* voix, const char* id);
bool IsFragmentVocalise(const VoixChanteur* voix, int16_t index);
// The fragment's `Duree` truncated toward zero (0 for an index out of the table).
int32_t GetDureeStdFragment(const VoixChanteur* voix, int16_t index);
// Heaviest first; equal weights by ID in ascending byte order.
void TrieFragments(VoixChanteur* voix);
// Merges the singer's own fragments into the voice (an ID already there is replaced in place, a
// new one appended; each copy owns its spectra and is marked custom), then sorts. False when
// memory failed (the voice keeps what it had).
bool AppliqueFragmentsCustoms(const VoixParam* params, VoixChanteur* voix);

// A fragment read from the tag reader's source, whose "DebutFragment" was just read, up to its
// "FinFragment". The fragment starts zeroed with StepLength 256. Used by the voice-parameter
// files for the singer's own fragments too.
void TagLitFragment(Fragment* f);
// For a spectral fragment allocates a cleared block of NbSpectre x TailleSpectre floats (freeing
// an older one); false for a formant fragment, for counts whose product is below 1 or when
// memory is refused.
bool AlloueTimbrexParam(Fragment* f);
// Every spectrum value v becomes floor(v + 0.5).
void RoundFloatSpectre(Fragment* f);
// The spectra of the fragment as far as they are backed by its block: 0 rows when there is no
// block, and never more than the block holds (the counts may have been restated after it was
// allocated). The synthesisers read only this many rows of TailleSpectre values.
int32_t NbSpectresValides(const Fragment* f);
// Reads the 6-bit text packing of `n` bytes (8n + 5) / 6 characters from the tag reader into
// `destination`; 1, or 0 when the source ended (the destination is then left as it was).
short TagReadPackedBlock(void* destination, int32_t n);
// Decodes a Rice-coded block of two-dimensional differences (`taille` bytes) into the fragment's
// spectra; 0 when the block is short or damaged (the spectra then hold what was decoded, the
// rest zero).
short CvtBlockPackeEnSpectreTX(const uint8_t* bloc, int32_t taille, Fragment* f);

// Frees a fragment's spectra (spectral fragments only) and clears the pointer.
void DisposeDataFragment(Fragment* f);
// Frees the spectra of `nb` fragments.
void LibereDataFragments(Fragment* fragments, int32_t nb);
// A copy of `source` into `destination` whose spectra are a duplicate; false when memory is
// refused (the destination then has no spectra).
bool CopieFragment(Fragment* destination, const Fragment* source);
// Appends a copy of the fragment (its spectra duplicated) to a handle of Fragment records, which
// is made when null. False when memory is refused.
bool AddFragmentPtrToFragmentHandle(Handle* fragments, const Fragment* f);
// Frees every spectrum of a handle of Fragment records, then the handle; the handle is cleared.
void LibereFragmentsHandle(Handle* fragments);

// Frees the singer's own fragments of a parameter record and clears its handle.
void DisposeFragmentsUser(VoixParam* v);

// Milliseconds and synthesis frames (44 samples at 44100 Hz), both truncating their argument.
float CvtMsToDureeChant(float ms);
float CvtDureeChantToMs(float frames);
