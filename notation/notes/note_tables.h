// The heads of the position being drawn (`TabCorps`), shared by the chord, head, dot and
// grace-note drawers beside the stem table (beam_queue.h) and the tuplet records (tuplets.h), and
// the saving of all three around a nested drawing. Also the sign and staff values these drawers
// read, named in one place.
//
// Drawing is not re-entrant: these are single global work areas. A drawer that draws notes from
// inside a note drawing (grace notes inside a beamed group, rhythms inside a text) saves the
// tables it would overwrite and restores them (`SauveTablesNotes`, `RestaureTablesNotes`).
// Main thread only.
#pragma once

#include "platform/core/memory.h"
#include "notation/notes/beam_queue.h"
#include "notation/notes/tuplets.h"
#include "notation/staves/sign_bytes.h"
#include "score/records.h"

#include <cstddef>
#include <cstdint>

// ---- Heads of the position being drawn ----

struct Corps {
    int16_t piece;
    float xCorps;
    float yCorps;
    int16_t nbPoints;
    float xPoints;
    float yPoints;
    uint8_t marque;
    int32_t dureeAffichee;
    uint8_t alteration;     // 0 natural, 1 sharp, 2 none, 3 flat, 4 double sharp, 5 double flat
    float xAlteration;
    float yAlteration;
    uint8_t becarreAvant;
    int16_t largeurAlteration;
    uint8_t parentheses;
    int16_t taille;
    int16_t couleur;
};

extern Handle TabCorps;  // Corps records, null until needed
extern int16_t nbCorps;  // in use
extern int16_t nbCorpsGranuleux;  // allocated
inline Corps* Corps0() { return TabCorps != nullptr ? reinterpret_cast<Corps*>(*TabCorps) : nullptr; }
// Room for one more record (grown by 16); false when memory fails.
bool PlaceTabCorps();
void LibereTabCorps();

// ---- Saving the tables around a nested drawing ----

struct TablesNotes {
    Queue* tabQueue;
    int16_t nbQueue;
    int16_t minBarres;
    int16_t modeDecoupe;
    int16_t largeurBarre, ecartBarre, minNbBarresDecoupe;
    Handle tabCorps;
    int16_t nbCorps, nbCorpsGranuleux;
    Handle tupletList;
    int32_t xMin, xMax, yMin, yMax;
};
// Takes the tables out (the nested drawing allocates its own) and puts them back, freeing what the
// nested drawing left.
void SauveTablesNotes(TablesNotes* sauve);
void RestaureTablesNotes(const TablesNotes* sauve);

// ---- Sign values read by note drawing (the size and stem length: sign_bytes.h) ----

constexpr uint16_t kFlagBarreSuivante = 0x4000;  // beamed to the next chord
constexpr uint16_t kFlagTigeEnBas = 0x2000;
constexpr uint16_t kFlagAutreCote = 0x1000;      // head on the other side; on a rest: hidden
constexpr uint16_t kFlagPorteTige = 0x0800;      // stem carrier of a hook
constexpr uint16_t kFlagPointsAutreCote = 0x0200;
constexpr uint16_t kFlagDeplace = 0x0100;        // moved to the other side by the chord drawing
constexpr uint16_t kFlagMarque = 0x0040;
constexpr uint16_t kFlagTete20 = 0x0020;

constexpr int8_t kSigneRepeteMesure = -3;
constexpr int8_t kSigneRepeteDeuxMesures = -4;

inline uint8_t FormeTeteSigne(const Signe& s) { return s.affichage1; }
inline int8_t DecalageTeteSigne(const Signe& s) { return int8_t(s.affichage2); }  // percent
inline int16_t CouleurSigne(const Signe& s) { return int16_t(s.affichage3); }  // 0 or less: the staff's
inline uint8_t OptionsSigne(const Signe& s) { return s.orthographe; }  // the byte after the flags
// A rest's option bit: never drawn as the whole-measure rest (it keeps its written value).
constexpr uint8_t kOptionSansPauseMesure = 0x10;
inline int32_t DureeAfficheeSigne(const Signe& s) { return s.dureeDecoupe; }
inline const Nuplet& NupletSigne(const Signe& s) { return *reinterpret_cast<const Nuplet*>(s.nuplet); }
inline Nuplet& NupletSigne(Signe& s) { return *reinterpret_cast<Nuplet*>(s.nuplet); }

// ---- Staff values read by note drawing (kept in the staff's layout settings) ----

short FormesNotesPortee(PorteeHandle staff);      // 0 none, 1 .. 6 the shape-note systems
// The ledger-line extension, points; 0 none. A staff that sets none has the default (a negative
// setting: no ledger lines).
short ExtensionLignesSupp(PorteeHandle staff);
bool SilencesCachesPortee(PorteeHandle staff);
bool SilencesNonPointesPortee(PorteeHandle staff);
bool PauseMesurePortee(PorteeHandle staff);       // whole-measure rests
bool PauseMesureVidePortee(PorteeHandle staff);   // a rest in an empty measure
bool CrochetsDroitsPortee(PorteeHandle staff);    // flags as straight strokes
bool TigesAuMilieuPortee(PorteeHandle staff, bool grace);
bool TigeCentreePortee(PorteeHandle staff);
bool MarquesPortee(PorteeHandle staff);           // draw the notes' marks
bool SansCoupureBarrePortee(PorteeHandle staff);  // notes are not split at bar lines
bool GrisePortee(PorteeHandle staff);             // everything in palette colour 247
int16_t PasCrochetPortee(PorteeHandle staff);     // the flag step, pixels
int16_t CouleurNotesPortee(PorteeHandle staff);
// The head width at the current music font.
int16_t LargeurTetePortee(PorteeHandle staff);

// Setters of the staff values that have them (the importers and tests).
void SetFormesNotesPortee(PorteeHandle staff, short systeme);
void SetOptionNotesPortee(PorteeHandle staff, int option, bool on);
void SetExtensionLignesSupp(PorteeHandle staff, short points);
enum : int {
    kOptionSilencesCaches = 1,
    kOptionSilencesNonPointes = 2,
    kOptionPauseMesure = 4,
    kOptionPauseMesureVide = 8,
    kOptionCrochetsDroits = 16,
    kOptionTigesMilieu = 32,
    kOptionTigesMilieuGrace = 64,
    kOptionTigeCentree = 128,
    kOptionSansMarques = 256,
    kOptionSansCoupureBarre = 512,
};

