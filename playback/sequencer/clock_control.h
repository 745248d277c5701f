// The playback clock and the control of the one performance that can exist at a time.
//
// There is no playback timer: the audio output computes each buffer in chunks of 1/200 s, and
// for every chunk it advances the musical clock once (`AugmentePosTickInstant`) and runs one
// sequencer step (`DoJoueMusique`) before the mixer fills the chunk. Positions are ticks along
// the played order (40320 a quarter note); the tempo is in quarter notes per minute.
//
// The host's control calls, all on the main thread:
//   LanceMusique(document)              prepare the current score, position it, start the output
//   ReLanceMusiqueApresPause(document)  the same, then reposition at the document's pause tick
//   ArreteMusique(1)                    stop: silence, close the output, forget the score
//   StopMusiqueHardware / StartMusiqueHardware   pause / resume the output around a reposition
//   RecaleMusiqueSurTick(tick)          reposition (snapping to a bar line within 6 units)
//   FixeJoueSelection(...)              play a selection of staves and bars, or clear it
//   IsFinDeMusiqueEntendue()            the end of the music has been heard: the host stops
//   GetPosTickMusique, GetPosTickInstant, GetTempsEcritJoue, GetCurrentTempo   positions
//   GetDialogMusiqueEnCours, IsPartitionMusiqueEnCours                         what plays
// Pause: the host keeps GetPosTickMusique in the document's `posTickPause` and stops; resuming
// prepares the score again and repositions there.
//
// Threads: the clock step and the end-of-music transitions run in the audio task under the
// double-buffer lock; what plays reaches it through the audio queue (FixeModeJeu). The start allows the music last, the stop forbids it first and waits for
// the buffer being computed (both through the audio queue); the end of the music comes back as an
// answer of that queue. The main thread changes a running performance only with the output
// paused. The positions are read by the main thread without a lock, a chunk old at most.
#pragma once

#include "playback/output/audio_queue.h"
#include "score/document.h"
#include "score/records.h"

#include <atomic>
#include <bit>
#include <cstdint>

// The clock advances by Tempo × this many ticks per chunk.
constexpr double kTicksParTrancheParTempo = 3.3523809524569694;
// A tempo change rescales the clock on a grid of this many ticks.
constexpr int32_t kCelluleTempo = 2520;

// A value read without a lock by a thread other than the one writing it; where two threads
// write it, they do so at times the audio queue or the double-buffer lock keeps apart, as each
// declaration below says. Relaxed: what a pointer leads to is ordered by that queue or lock.
// The increment reads and then writes: only for a value one thread writes.
template <typename T>
class Partage {
public:
    constexpr Partage(T v = T()) : v_(v) {}
    operator T() const { return v_.load(std::memory_order_relaxed); }
    Partage& operator=(T v)
    {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    Partage& operator+=(T d)
    {
        v_.store(v_.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> v_;
};

// The playing score, its document or the tempo: a read answers the calling thread's copy (the
// audio task's inside the audio task, the main side's elsewhere), a write sets it through the audio
// queue (FixeObjetJeu), so that neither side reads a value the other is writing.
template <typename T, ObjetJeu Q>
class CopieJeu {
    static_assert(sizeof(T) == sizeof(uint64_t), "held as 64 bits");

public:
    operator T() const { return std::bit_cast<T>(GetObjetJeu(Q)); }
    CopieJeu& operator=(T v)
    {
        FixeObjetJeu(Q, std::bit_cast<uint64_t>(v));
        return *this;
    }
};

// The performance state. What plays (the whole score, a selection, every score in turn), whether
// the heard position waits for the digital delay and the pause count are not shared: the main side
// sets them through the audio queue (FixeValeurJeu) and each side reads its own copy
// (GetValeurJeu, GetModeJeu, GetCptPause).
// Nor are the playing score, its document and the tempo (CopieJeu above): the main side sets the
// score and document when it starts and stops a performance, the audio task when it moves on to
// the next score of a document played in turn; the audio task sets the tempo at every sequencer
// step, the main side at a start and at a reposition with the output paused.
// The values below that both threads touch are atomics; each says which thread writes it.
extern CopieJeu<PartitionHandle, kObjetPartition> partitionEnCours;
extern CopieJeu<DialogPartition*, kObjetDocument> dialogPartitionEnCours;
extern int16_t NumeroPartitionEnCours;
extern uint8_t JoueBoucle;
extern CopieJeu<double, kObjetTempo> Tempo;
extern double LastTempo;
extern double RealPosTickInstant;
extern Partage<double> PosTickInstant;
extern Partage<double> PosTick;
extern Partage<int32_t> PosTickDebutMesure, PosTickDebutMesureSuivante;
extern Partage<int32_t> PosTempsJoueDebutMesure, PosTempsJoueDebutMesureSuivante;
extern int32_t PosTempsJoueAct;
extern int16_t nbMesuresJouees;
extern int16_t numMesureEcriteEnCours;
extern int32_t TempsEcritDepart, TempsEcritFin;
extern int32_t PosTickFinSelection;
// The audio task's own copies, set through the audio queue (FixeFinDeMusique,
// FixeMusiqueAutorisee) and read by the sequencer step; the main side asks IsFinDeMusique.
extern Partage<uint8_t> FinDeMusique;
extern Partage<uint8_t> IsMusiqueAutorisee;
extern int16_t NbPortees;

// The selection a host asked for, applied at its next start.
extern uint8_t pendingJoueSelection;
extern int32_t pendingFirstPart, pendingLastPart, pendingfirstBar, pendinglastBar;

short LanceMusique(DialogPartition* document);
short ReLanceMusiqueApresPause(DialogPartition* document);
short InitMusique(PartitionHandle score, short mode);
short InitJouePartition(PartitionHandle score, short mode);
void ArreteMusique(short immediate);
int32_t RecaleMusiqueSurTick(int32_t tick);
void CalculeTempsDepartEtFinSelection(PartitionHandle score);
void RecaleJoueSelection();
void FixeJoueSelection(int32_t premierePortee, int32_t dernierePortee, int32_t premiereMesure, int32_t derniereMesure);
// The document FixeJoueSelection acts on (the host's loaded document).
void SetDocumentJoueSelection(DialogPartition* document);

void AugmentePosTickInstant();
float GetPosTickInstant();
int32_t GetPosTickMusique();
int32_t GetPosTempsJoueMusique();
int32_t GetTempsEcritJoue();
float GetCurrentTempo();
// The main side's view of the end, from the audio task's answers, and the tick count when it was
// passed.
uint8_t IsFinDeMusique();
uint32_t GetTickCountMusiqueFinie();
short IsFinDeMusiqueEntendue();
DialogPartition* GetDialogMusiqueEnCours();
short IsPartitionMusiqueEnCours(PartitionHandle score);
int16_t GetCptPause();
void StartMusiqueHardware();
void StopMusiqueHardware();

// Tempo and LastTempo take the tempo at a written time (no rescale at the next clock step).
void FixeTempoMusique(PartitionHandle score, int32_t temps);
// The output ended the performance (overflow): the end is passed now. Audio task.
void FinMusiqueForcee();
// Fills the score model's calls that playback answers (the playing score, the stop, the tempo).
void RegisterPlaybackScoreHooks();
