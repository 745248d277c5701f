// The tempo curve of a score and the tempo representations it is built from.
//
// Each score has one curve: the tempo in quarter notes per minute as a function of written time,
// a table of points sorted by time (several may share a time; the last of them rules). It is
// built from the tempo staff, the tempo marks of the other staves and the fermatas, and wherever
// no point lies at or before a time the score's base tempo applies.
//
// The curve is built on the main thread only (loading, preparation before playing, the tempo
// slider). The audio task reads it through `CvtTempsEnTempo` on every step and never builds it:
// building allocates, frees the milliseconds tables and asks for redraws.
#pragma once

#include "score/native/native_staff_records.h"
#include "score/records.h"

#include <cstdint>

// One point of the curve.
struct TempoPoint {
    int32_t temps;   // written time, a multiple of 2520
    float tempo;     // quarter notes per minute
    uint8_t lisse;   // 1: the tempo moves linearly to the next point's; 0: it holds until then
};

// Tempo-staff signs keep their tempo in two fields the staff never plays otherwise: the played
// percentage holds the whole part (unsigned) and the start offset the fraction in 1/32000.
float CvtNoteEnTempo(const Signe* signe);
void InjecteTempoDansNote(Signe* signe, float tempo);

// Tempo marks (playback objects of kind 22): value 1 the whole part, value 2 the hundredths, in
// beat units per minute; the beat unit in time units (40320 a quarter note).
constexpr int32_t kSorteDynamiqueTempo = 22;
float CvtDynamiqueEnTempo(const Dynamique* d);
float CvtDynamiqueEnTempoALaNoire(const Dynamique* d);
// Stores a tempo into a mark, held to 1 .. 5000 beat units per minute.
void InjecteTempoDansDynamique(Dynamique* d, float tempo);

// The tempo an old file's one-byte code stands for (0 read as 1).
float CvtOldHauteurTempoToNewTempo(int8_t code);

// The base tempo: whole part plus fraction / 65535; 120 without a score.
float GetTempoFinPartition(PartitionHandle score);
// The tempo in force at a written time; 120 without a score. On the main thread a missing curve
// is built first; elsewhere a missing curve gives the base tempo.
float CvtTempsEnTempo(PartitionHandle score, int32_t temps);

// Builds the curve anew; frees the milliseconds tables when it does.
void CreeCourbeTempo(PartitionHandle score);
// Frees the curve.
void ClearCourbeTempo(PartitionHandle score);
// The points of the curve and their count (null and 0 without one).
const TempoPoint* GetPointsCourbeTempo(PartitionHandle score, int32_t* nb);

// Inserts one point at a table index (0 .. count); otherwise does nothing.
void InsereTempoPoint(PartitionHandle score, int32_t index, int32_t temps, uint8_t lisse, float tempo);
// A step, or a ramp from (t1, tempo1) to (t2, tempo2); the index of the last point written, or
// -1 without a score or curve.
int32_t AddFixedTempoPoint(PartitionHandle score, int32_t temps, float tempo);
int32_t AddSmoothTempoPoint(PartitionHandle score, int32_t t1, int32_t t2, float tempo1, float tempo2);

// The first tempo staff of the score, or null.
PorteeHandle LocalisePorteeTempo(PartitionHandle score);

// After the base tempo changed from `ancien` (the new whole part already stored), every tempo
// mark is scaled by the same ratio, so that a faster base speeds every mark in proportion.
void ReajusteValeurDynamiqueTempoAffiche(PartitionHandle score, float ancien);
// Files of version 2127 or lower: the tempo staff's old signs are silenced, and under each tempo
// mark of another staff the tempo staff's notes too, so that the mark alone rules that stretch.
void SupprimeNotesPorteeTempoSousEvenements(PartitionHandle score);

// Adds a tempo mark of one quarter note at a time to the staff (the score's first when null), the
// tempo stored as marks store it; its index, or -1.
int32_t AjouteObjetTempo(PartitionHandle score, PorteeHandle staff, int32_t temps, float tempo);
// Called before a tempo mark is removed; nothing to do.
void DeleteNotesDynamiquesTempo(PartitionHandle score);
// A new base tempo from the tempo setting or slider: the whole part replaced, every tempo mark
// scaled in proportion, the milliseconds tables and the curve made again. The caller stops the
// sound output around it while the score plays.
void FixeTempoPartition(PartitionHandle score, int16_t tempo);

// The preparation steps that build the curve (run by the preparation of dynamics).
void PrepareDynamiquesTempoPartition(PartitionHandle score);
void AjouteNotesDynamiquesTempo(PartitionHandle score);

// Files of older versions: pedal flags of notes, tempo staves and per-bar levels in their present
// form, then the curve, after a score was read.
void ConvertitPartitionAncienneVersion(PartitionHandle score, short version);

// Fills the score layer's tempo calls (the milliseconds tables read the curve through them).
void RegisterTempoScoreHooks();
