// Automation curves of a staff: a parameter (volume, panning, pitch, an effect setting, a MIDI
// controller or a singer parameter) given by (written time, value) points, stepped or joined by
// straight lines. Each sequencer step evaluates every curve of the sounding staves into value
// slots of the staff and of the score; the voices and the mixer read the value to apply from them.
//
// Curves are read, edited and copied on the main thread; `InterpreteCourbePortees` and
// `CalculeValeurCourbeAAppliquer` run in the audio task and touch only the slots.
#pragma once

#include "score/native/native_subsystem_records.h"
#include "score/records.h"

#include <cstdint>

constexpr int16_t kSansValeurCourbe = int16_t(0x8000);
constexpr int kNbValeursCourbes = 163;  // slots 2 .. 162 are used

// The kinds with a slot, and their slot (-1 for a kind without one).
int CvtTypeCourbeEnSlot(uint32_t sorte);

// One default kind.
struct CourbeDefaut {
    uint32_t sorte;
    int16_t minimum;
    int16_t maximum;
    uint8_t paliers;
    int16_t affichage;
    int16_t groupe;  // 0 effect, 1 MIDI controller, 2 singer parameter, 3 any other kind
};
// The 39 default kinds, the last (kind 0) for any unknown kind.
const CourbeDefaut* TabCourbeDefaut(int* nb);

// The staff's curves and their count (null and 0 without any).
Courbe* GetCourbes(PorteeHandle staff, int32_t* nb);
int32_t GetNbCourbesPortee(PorteeHandle staff);
int32_t CvtTypeCourbeEnIndex(PorteeHandle staff, uint32_t sorte);
// The first curve of the kind, made from the kind's defaults when the staff has none; -1 when
// memory fails.
int32_t RechercheEtCreeCourbeDefaut(PorteeHandle staff, uint32_t sorte);
// Adds a point (its value held to the curve's range) in time order; a point at that time only
// takes the value. The point's index, or -1.
int32_t AddValeurCourbe(PorteeHandle staff, int32_t courbe, int32_t temps, int16_t valeur, uint8_t rupture);
// -1 without points; 0 at or before the first; else the first point at or after the time (or the
// count).
int32_t RechercheIndexTabValCourbe(Handle courbes, int32_t courbe, int32_t temps);
short CvtTypeCourbeGlobaleEnIndex(PartitionHandle score, uint32_t sorte, PorteeHandle* staff, int32_t* index);
// 1 and the curve's value at a time, or 0 for none.
short ExtraitValeurCourbe(PorteeHandle staff, int32_t courbe, int32_t temps, int16_t* valeur);
void InterpreteCourbePortees(PartitionHandle score, int32_t temps);
int16_t CalculeValeurCourbeAAppliquer(PartitionHandle score, PorteeHandle staff, uint32_t sorte, int16_t base);
void PrepareCourbesPartition(PartitionHandle score);
void DeleteMesureCourbes(PorteeHandle staff, short premiere, short nombre);
Handle DupliqueCourbes(PorteeHandle staff);
void DisposeCourbeIndex(PorteeHandle staff, int32_t index);
void DisposeCourbes(PorteeHandle staff);

// Fills the score layer's call for deleted measures.
void RegisterCourbesScoreHooks();
