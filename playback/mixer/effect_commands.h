// Effect objects into channel commands: before a score plays, every staff's effect objects are
// walked in played order (a repeated measure's objects act at each pass) and each is turned into
// the timed commands that reproduce its settings, with glides toward the next object that sets the
// same value. The instrument's default effects come first, at time 0.
//
// Threads: main thread, while the channels are built (`InitFX`, under the double-buffer lock).
// All conversions and reverb look-ups happen here; parameter values from files are held to their
// ranges here, so that the audio task never meets a value that leaves a line or a stage's range.
#pragma once

#include "score/native/native_subsystem_records.h"
#include "score/records.h"

#include <cstdint>

// Called with each object and its played time; 1 answers (a value in *out), 0 goes on.
typedef short (*FXProcAnalyse)(PartitionHandle score, int16_t staffIndex, int32_t temps, const FX* fx, int32_t* out);

// The played time of the first object from `depuis` (-1: the instrument's defaults first, at 0)
// the analyser answers for, or -1.
int32_t BalayeTableauFX(PartitionHandle score, int16_t staffIndex, int32_t depuis, FXProcAnalyse analyse, int32_t* out);

// Writes the commands of one object; never answers.
short FXProcAnalyseConstructionCommandes(PartitionHandle score, int16_t staffIndex, int32_t temps, const FX* fx, int32_t* out);
short FXProcAnalyseFrequence(PartitionHandle score, int16_t staffIndex, int32_t temps, const FX* fx, int32_t* out);
short FXProcAnalyseResonnance(PartitionHandle score, int16_t staffIndex, int32_t temps, const FX* fx, int32_t* out);
short FXProcAnalyseGrave(PartitionHandle score, int16_t staffIndex, int32_t temps, const FX* fx, int32_t* out);
short FXProcAnalyseAigu(PartitionHandle score, int16_t staffIndex, int32_t temps, const FX* fx, int32_t* out);
short FXProcAnalyseGain(PartitionHandle score, int16_t staffIndex, int32_t temps, const FX* fx, int32_t* out);
short FXProcAnalysePanning(PartitionHandle score, int16_t staffIndex, int32_t temps, const FX* fx, int32_t* out);

// The block with every value held to the range the channels can take (a copy; the stored block
// is kept as read).
FXParam BorneParamFX(const FXParam& p);
