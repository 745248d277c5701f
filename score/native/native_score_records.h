// Records that belong to a score as a whole in the native score file, as they are kept in memory,
// and their readers: instruments with their MIDI, sample and wave chunks, the output-effect
// settings, rhythms, range matrices, the per-measure table with its time signatures, chord
// definitions and chord diagrams (of the library file and of staves).
#pragma once

#include "score/native/native_subsystem_records.h"
#include "score/records.h"

#include <cstdint>

// --- Instruments ---
constexpr int kMaxZonesDigit = 256;
struct ZoneDigit {
    int16_t valeurs[4];
    int32_t valeur32;
    uint8_t octets[3];
};
// The header of a sample block; the sample bytes follow it in the same block.
struct EnteteEchantillon {
    uint16_t drapeaux;          // bit 3: packed; 0x4000 plain
    int16_t valeur;
    uint32_t valeur32;
    uint8_t octets[2];
    uint16_t reserve;
    uint32_t valeurs[3];
};
static_assert(sizeof(EnteteEchantillon) == 24, "a sample block starts with a 24-byte header");
struct DigitInstrument {
    uint8_t avecEchantillons;
    int16_t valeursBase[6];
    uint32_t enveloppes[4][3];
    uint8_t octetsEnveloppes[3];
    uint8_t octetsBase[2];
    uint8_t options[15];
    int16_t nbZones;
    ZoneDigit zones[kMaxZonesDigit];
    Handle echantillons[kMaxZonesDigit];  // EnteteEchantillon and the bytes; null none
};
struct PaireInstrument {
    uint8_t actif;
    int16_t valeur;
};
struct Instrument {
    uint8_t utilise;
    uint8_t option;
    uint8_t batterie;
    uint32_t idBase;            // sound-base identifier
    char nom[80];
    int32_t organe;             // device code
    int16_t transposition;      // semitones
    int16_t valeurs[3];
    PaireInstrument paires[4];  // volume, pan, and two more (0 to 127)
    uint8_t groupesActifs[2];
    int16_t groupes[2][4];
    uint8_t avecEffets;
    FXParam effets;
    int16_t valeurHP;
    int16_t programme;
    uint8_t bitBanque;
    int16_t banque;
    int16_t valeurMidi;
    uint8_t onde[512];
    Handle digit;               // the sample set (a DigitInstrument), or null without one
    // Kept by the playback layer while the score plays; not stored. The volume and pan are
    // `paires[0]` and `paires[1]`, the vibrato and tremolo `groupes[0]` and `groupes[1]` (given
    // when `groupesActifs` says so), `option` the shareable flag, `idBase` the sound-base id.
    int16_t index;              // the record's own index in the table
    uint32_t nbUtilisations;    // staves connected to it through the sampler
    uint8_t hauteurFixe;        // every note plays the template's fixed key
    int32_t idCharge;           // the id whose sound was loaded (the substitute when missing)
    int16_t decalageVelocite;   // velocity = offset + velocity x scale / 127
    int16_t echelleVelocite;
    int16_t canalMidi;
    int16_t melodique;          // 1 melodic, 0 drums
    int16_t toucheBatterie;     // the drum key; 0 for melodic sounds
    int16_t pedaleSustain;      // 0..100
    uint8_t tmplEmbarque;       // the score supplied template and samples
    uint8_t charge;             // template and samples loaded
    Handle sons;                // the loaded template and samples (the sampler's), or null
};
short ReadInstrument(Instrument* instrument);
short ReadMidi(Instrument* instrument);
short ReadDigit(DigitInstrument* digit);
// A score's instrument table of `nombre` default instruments; 1, or 0 when memory fails.
short CreeTableauInstrumentNatif(PartitionHandle score, int16_t nombre);
// Frees the table with the samples the reader attached (and the reader's other block of the score).
void DisposeInstrumentsNatifs(PartitionHandle score);

// --- Output effects of the document ---
struct ConfigDigit {
    int16_t niveau;
    uint8_t echo;
    int16_t echoDelai;
    int16_t echoNiveau;
    uint8_t surround;
    int16_t surroundDelai;
    int16_t surroundNiveau;
    uint8_t reduction;
    int16_t reductionNiveau;
    uint8_t basses;
    int16_t bassesTaux;
    int16_t bassesNiveau;
    uint8_t gain;
    int16_t gainTemps;
};
short ReadConfigDigit(ConfigDigit* config);

// --- Rhythms ---
struct PisteRythme {
    char nom[64];
    int16_t valeur;
    int32_t nbSignes;
    Handle signes;
    int16_t nbParamEffets;
    Handle paramEffets;
};
struct Rythme {
    uint8_t option;
    char nom[64];
    int16_t valeur;
    int16_t numerateur;
    int16_t denominateur;
    int16_t nbPistes;
    Handle pistes;              // PisteRythme
};
// Appends a cleared rhythm to the score's bank; its index, or -1 when memory fails.
short AjouteRythmeNatif(PartitionHandle score);
// Frees the bank with every track's notes and effect records.
void DisposeBanqueRythmesNative(PartitionHandle score);
short ReadDefRythme(Handle banque, short index);

// --- Range matrices ---
struct RangeMatrice {
    int16_t valeurs[7];
};
struct Matrice {
    int16_t sorte;              // 0 accompaniment, 1 rhythm
    int16_t valeurs1[2];
    uint8_t octet;
    uint8_t rangees[128];       // per row; for accompaniments, its off flag
    int16_t valeurs2[6];
    int16_t nbEffets;
    Handle effets;              // FX
    int16_t nbRanges;
    Handle ranges;              // RangeMatrice
};
// A new matrix (a block holding a Matrice) read from the file, or null.
Handle ReadMatrice(short sorte);
void DisposeMatriceNative(void* matrice);

// --- Per-measure table ---
void ReadTabEltMesure(EltMesureHandle table, int16_t nombre);
short ReadDivisionTemporelle(DivisionTemporelle* division);

// --- Chords ---
// A chord: its name as shown, the neck it is meant for, its root and the offsets of its members
// from their standard intervals (2: the member is absent); tablature_chords/chords/ builds and
// reads it. The file stores the four codes as third, fifth, seventh, ninth.
struct DefAccord {
    char texte[32];
    int32_t neck;
    int8_t pas;                 // root step 0 .. 6 (C .. B); -1 no chord
    uint8_t alteration;         // 1 sharp, 2 none, 3 flat
    int16_t tierce;
    int16_t septieme;
    int16_t quinte;
    int16_t neuvieme;
    uint8_t litteral;           // known by its text as written (a slash chord)
    int16_t octave;             // the root sounds at 12 x octave + its semitone
    int16_t renversement;       // voicing: 1..3 inversions, 4..7 members lowered an octave
};
struct Barre {
    uint8_t octets[3];
};
struct DiagrammeAccord {
    uint32_t sceau;
    DefAccord accord;
    uint8_t prefere;
    uint8_t mobile;
    int8_t frettes[6];
    uint8_t premiereFrette;
    uint8_t nbBarres;
    Barre barres[5];
};
// A chord diagram placed over a staff: the library diagram it shows (by seal, else by chord), its
// anchored area, its own copy of the marks and fingers, its colours.
struct Diagramme {
    uint32_t sceau;
    DefAccord accord;
    int32_t temps1;             // start: a written time (position mode 0), else a ribbon x in 1/32 point
    int32_t temps2;             // end, in the same form
    uint32_t valeur1;           // top and bottom, from the staff's reference line
    uint32_t valeur2;
    int16_t valeurs2048[2];     // offsets in points added to start and end (position mode 0)
    int16_t indexBibliotheque;  // the library diagram shown, -1 none; computed after reading
    int16_t valeur;             // stored, unused
    uint8_t octet;              // the chord name is shown under the grid
    int16_t valeurs515[3];      // grid, finger and text colours; 0 takes the one before (the staff's)
    uint8_t gardeTemps;         // position mode: 0 by time, else by ribbon position
    int8_t frettes[6];
    uint8_t premiereFrette;
    int8_t nbBarres;
    Barre barres[5];
    int16_t decalage;           // frets the library diagram is moved by; computed
    int32_t ancreSauvee[2];     // the start's anchor kept while the score changes
};
short ReadDefAccord(DefAccord* accord);
short ReadDiagramme(DiagrammeAccord* diagramme);
short ReadDiagrammeAccord(Diagramme* diagramme);

// --- Chord grid ---
struct MesureGrille {
    uint8_t division;           // 1 .. 16
    DefAccord accords[16];
};

// --- Accompaniments ---
// How an accompaniment writes its chords: its style (0, 1, 2 plain chords of 3, 4, 5 notes; 3 the
// pattern), the octave of its mapping and whether grid chords keep their voicing.
struct ModePaste {
    int16_t style;
    PatternAccompagnement* pattern;           // null when none
    int16_t octave;
    uint8_t renversementGrille;
};
struct Accompagnement {
    char nom[64];
    int16_t source;             // -1 the chord grid, -2 - k the fixed root k, 0 on a staff's notes
    ModePaste paste;
    int16_t instrument;
    int16_t porteeGeneree;      // the staff generated for it, -1 none (not stored)
};
short ReadModePaste(ModePaste* paste);

// Installs the release of the score-level records in the upward calls left empty.
void InstalleDisposeursPartitionNatifs();
