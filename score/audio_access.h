// What the audio task reads of a score, and how it is kept from reading a score being changed.
//
// The audio task computes each output buffer holding the double-buffer lock
// (`StartDblBuffCriticalSection`); inside it, it reads the signs of the staves it plays (their
// durations, pitches and flags, through the sign-index conversions and the sequencer) and the
// score's measure times. The two are shared in different ways:
//
// - Measure times, the played order and the time signatures: never read from the per-measure
//   table, which only the main thread builds. The audio task reads the immutable copy the main
//   thread publishes after each change (`LectureTableTemps`, `PublieTableTempsPartition` in
//   score/measure_table.h), so no lock is needed there.
//
// - Signs: read in place. The main thread changes a staff's signs (inserts, removes, moves them,
//   resizes or frees their block, changes durations, chord flags or pitches) only inside the
//   bracket below, which holds the same double-buffer lock. A buffer computation therefore sees
//   every staff wholly before or wholly after an edit, never a block being moved or freed, and the
//   start times it caches in the signs while it converts are cleared by the edit that follows it
//   (`ClrTurboCvtTempsEnIndexNote` runs inside the bracket), never left for the main thread to read.
//   The main thread reads signs without the lock: it is the only thread that changes them.
//
// Any thread other than the main one that reads signs must hold the double-buffer lock, as the
// audio task does. The lock does not nest, so code that runs inside the bracket (the edits and the
// slots they call) must never take it again; the bracket itself nests, only its outermost level
// takes the lock.
#pragma once

// Opens and closes a change of signs on the current thread (the main thread). Nests.
void DebutModificationSignes();
void FinModificationSignes();
// True inside the bracket on this thread.
bool ModificationSignesEnCours();

// The bracket for a scope.
class ModificationSignes {
public:
    ModificationSignes() { DebutModificationSignes(); }
    ~ModificationSignes() { FinModificationSignes(); }
    ModificationSignes(const ModificationSignes&) = delete;
    ModificationSignes& operator=(const ModificationSignes&) = delete;
};
