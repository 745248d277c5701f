// Playback objects of a staff (velocity marks, hairpins, octave lines, tempo marks, pedal marks)
// and the dynamic events built from them for playing.
//
// The objects live in the staff's table (`nbDynamiques`, `dynamiques`) as the native reader keeps
// them; the accessors below name the fields of the record by their role. Preparation (main
// thread) turns the velocity objects into per-staff events laid along the played order and the
// octave objects into played pitches; the audio task then only reads the events
// (`DoTraiteEvtDynamiques`) and stores each staff's velocity ratio.
#pragma once

#include "score/native/native_staff_records.h"
#include "score/records.h"

#include <cstdint>

// The classes of the kinds.
enum : short {
    kClasseDynamiqueAucune = 0,
    kClasseDynamiqueVelocite = 1,
    kClasseDynamiqueSoufflet = 2,
    kClasseDynamiqueOctave = 3,
    kClasseDynamiqueTempo = 4,
    kClasseDynamiquePedale = 5,
};

constexpr int32_t kSorteCrescendo = 1;
constexpr int32_t kSorteDiminuendo = 2;
constexpr int32_t kSortePedaleBas = 23;
constexpr int32_t kSortePedaleHaut = 24;
constexpr uint32_t kTousPassages = 0x3FFFFFFF;

// The fields of a playback object by role.
inline uint8_t& DynActif(Dynamique& d) { return d.interrupteurs[0]; }
inline uint8_t& DynVisible(Dynamique& d) { return d.interrupteurs[1]; }
inline uint8_t& DynPorteeSeule(Dynamique& d) { return d.interrupteurs[2]; }  // own staff only
inline uint8_t& DynGroupe(Dynamique& d) { return d.interrupteurs[3]; }       // whole part group
inline uint8_t& DynPartition(Dynamique& d) { return d.octet; }                // whole score
inline int32_t& DynHaut(Dynamique& d) { return d.position1; }
inline int32_t& DynBas(Dynamique& d) { return d.position2; }
inline int16_t& DynValeur1(Dynamique& d) { return d.valeurs[1]; }
inline int16_t& DynValeur2(Dynamique& d) { return d.valeurs[2]; }
inline uint32_t& DynPassages(Dynamique& d) { return d.valeurB; }
inline uint8_t& DynRelatif(Dynamique& d) { return d.valeurC; }

// One dynamic event, in a staff's table sorted by start (played time).
struct EvenementDynamique {
    const Dynamique* objet;  // identity only: the object that made it
    uint8_t sorte;           // 0 set, 1 restore
    uint8_t relatif;
    int32_t debut;
    int32_t fin;
    int16_t pourcentDebut;
    int16_t pourcentFin;
};

// --- The object table ---
// The objects of the staff and their count (null and 0 without any); a count larger than the
// block holds reads only what is there.
Dynamique* GetDynamiques(PorteeHandle staff, int32_t* nb);
// Appends a cleared object; its index, or -1 when memory fails.
int32_t NewDynamique(PorteeHandle staff);
void SetDefaultDynamique(Dynamique* d, int32_t sorte);
int32_t AjouteObjetVelocite(PartitionHandle score, PorteeHandle staff, int32_t debut, int32_t fin, short pourcent1,
                            short pourcent2);
// 1 a tempo object was removed, 0 another, 255 an index out of range (nothing changed).
short DeleteDynamique(PorteeHandle staff, int32_t index, short reconstruit);
void DeleteMesureDynamiques(PorteeHandle staff, short premiere, short nombre);
void PreservePositionDynamiques(PartitionHandle score, short mode);
void RestaurePositionDynamiques(PartitionHandle score, short mode);
Handle DupliqueDynamiques(PorteeHandle staff);
void DisposeDynamiques(PorteeHandle staff);
short CompareDynamique(const Dynamique* a, const Dynamique* b);
void CvtDynamiqueEnIndexNotes(PorteeHandle staff, const Dynamique* d, int32_t* premier, int32_t* dernier);
short CalculeClasseDynamique(int32_t sorte);
short CvtTypeDynamiqueEnPourcentVelocite(int32_t sorte);
int32_t CvtPourcentVelociteEnTypeDynamique(short pourcent);
// The bottom of a kind's standard rectangle (its top at 0).
int32_t GetBasRectStdDynamique(PorteeHandle staff, const Dynamique* d);

// --- Playing ---
void PrepareDynamiquesPartition(PartitionHandle score);
void PrepareDynamiquePortee(PartitionHandle score, PorteeHandle staff, short passePartition);
void AppliqueVelociteDynamique(PartitionHandle score, PorteeHandle staff, const Dynamique* d);
void AppliqueOctaveDynamique(PartitionHandle score, PorteeHandle staff, const Dynamique* d, short octaves);
void AjouteEvenementDynamique(PorteeHandle staff, const Dynamique* d, uint8_t sorte, uint8_t relatif,
                              int16_t pourcentDebut, int16_t pourcentFin, int32_t debut, int32_t fin);
// The events of the staff and their count (null and 0 when not prepared).
const EvenementDynamique* GetEvenementsDynamiques(PorteeHandle staff, int32_t* nb);
float CvtTempsJoueEnRatioVelocite(PorteeHandle staff, int32_t tempsJoue);
void DoTraiteEvtDynamiques(PartitionHandle score, int32_t tempsJoue);
short AppliquePourcentVelocite(PorteeHandle staff, short velocite, int32_t tempsJoue);
void LibereEvtDynamiquesPortee(PorteeHandle staff);
void LibereEvtDynamiquesPartition(PartitionHandle score);

// --- Loading ---
// Files of version 2303 or lower kept one level per played measure: the level in force where the
// played order jumps is written out as a velocity object, so that the jump keeps it.
void ConvertitNuancesAncienFormat(PartitionHandle score);

// Fills the score layer's calls into the objects (freeing, measure edits, anchors).
void RegisterDynamiquesScoreHooks();
