// Harmonica tablatures: the seven reference models, the model a tablature uses (a reference model
// transposed to its key, or the one it stores), the table of the notes each hole gives by action,
// the kind's creation and slots, and the pitch of a position. A note's position is its hole index
// (0 for hole 1) in the fret byte and its action in bits 0..3 of the string byte, bits 4..7
// counting the members of its chord after it; -1 for a note without hole. Main thread.
#pragma once

#include "score/native/native_tablature.h"
#include "score/records.h"

#include <cstdint>

constexpr int kActionsHarmonica = 16;
// Actions: bit 0 the breath (1 blow), bits 1..3 the bend level (1..6 bent, or the slide of a
// chromatic model at level 1; 7 the overdraw or overblow).
constexpr int kActionAspire = 0, kActionSouffle = 1, kActionSurAspire = 14, kActionSurSouffle = 15;

// The harmonica options of the record, in its order.
constexpr uint8_t kHarmonicaAutreCote = 0x01;
constexpr uint8_t kHarmonicaCercleCoulisse = 0x02;
constexpr uint8_t kHarmonicaLissage = 0x04;
constexpr uint8_t kHarmonicaBends = 0x08;
constexpr uint8_t kHarmonicaOverblows = 0x10;

struct ModeleHarmonica {
    int32_t identifiant;
    int16_t reference;          // the key the pitches are written in
    int16_t reference2;
    char nomFrancais[32];
    char nomAnglais[32];
    int16_t trous;              // at most 20
    int16_t coulisse;           // 1 a chromatic model with a slide
    uint8_t bendsPossibles;
    uint8_t overblowsPossibles;
    uint8_t souffle[kNbTrousHarmonica];
    uint8_t aspire[kNbTrousHarmonica];
    uint8_t souffleCoulisse[kNbTrousHarmonica];  // 0: none
    uint8_t aspireCoulisse[kNbTrousHarmonica];
    int16_t trousPrimes;        // a stored model's holes below it are shown primed
};
constexpr int kNbModelesHarmonica = 7;
extern const ModeleHarmonica kModelesHarmonica[kNbModelesHarmonica];

// The pitch of each hole (0..19) by action (0..15), 0 where the action gives none.
struct TableNotesHarmonica {
    int trous;
    uint8_t notes[kActionsHarmonica][kNbTrousHarmonica];
};

// The model the tablature uses: its stored one (model -1, hole count held to 0..20) or the
// reference model of its identifier transposed to the key; false when no model has it.
bool ModeleHarmonicaEnUsage(const HarmonicaTablature& h, ModeleHarmonica* modele);
// The notes the model gives by action with the tablature's bends and overblows switches.
void ConstruitTableNotesHarmonica(const HarmonicaTablature& h, const ModeleHarmonica& m, TableNotesHarmonica* table);

void InitVecteursTablatureHarmonica(Tablature* tab);
void NewTablatureHarmonica(PorteeHandle staff);

// The pitch of a position; -1 without a model, for a hole past the model's or a side without a
// note.
short CalculeHauteurNoteHarmonica(const HarmonicaTablature& h, int corde, int frette);
// The first action, then the lowest hole, that gives the pitch; -1 and -1 when none.
void CalculeCordeCaseNoteHarmonica(const HarmonicaTablature& h, short hauteur, int8_t* corde, int8_t* frette);
// Outside a tablature staff always 1; on one, 1 for two positions of one breath on two holes.
short IsPosCompatiblesHarmonica(PorteeHandle staff, short fretteA, short cordeA, short fretteB, short cordeB);
