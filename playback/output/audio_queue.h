// The boundary between the main thread and the audio task: one lock-free queue of commands from
// the main side to the audio task, drained at the start of every buffer, and one queue of answers
// back, drained when the main side asks. The audio task keeps its own copy of what the commands
// set (whether the music may advance, whether its end is passed) and the main side keeps its own
// copy of what the answers tell (the end of the music and when it was passed, the longest effect
// tail), so that neither reads a value the other is writing.
//
// Threads: the main side pushes commands and drains answers; the holder of the double-buffer
// lock (the audio task computing a buffer, or the main thread while the output is not started)
// drains commands and pushes answers. Each queue thus has one producer and one consumer at a
// time; the lock orders the successive holders. A command sent while the output is not started
// is taken at once under the lock, so that set-up code on the main thread sees it applied.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A bounded queue for one producer and one consumer, of plain records, without a lock. The
// capacity is a power of two; a full queue refuses the record.
template <typename T, uint32_t N>
class FileSansVerrou {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "the capacity is a power of two");

public:
    bool Pousse(const T& valeur)
    {
        uint32_t ecriture = ecriture_.load(std::memory_order_relaxed);
        if (ecriture - lecture_.load(std::memory_order_acquire) >= N) return false;
        cases_[ecriture & (N - 1)] = valeur;
        ecriture_.store(ecriture + 1, std::memory_order_release);
        return true;
    }
    bool Retire(T* valeur)
    {
        uint32_t lecture = lecture_.load(std::memory_order_relaxed);
        if (lecture == ecriture_.load(std::memory_order_acquire)) return false;
        *valeur = cases_[lecture & (N - 1)];
        lecture_.store(lecture + 1, std::memory_order_release);
        return true;
    }
    uint32_t Nombre() const
    {
        return ecriture_.load(std::memory_order_acquire) - lecture_.load(std::memory_order_acquire);
    }

private:
    // Apart, so that the producer's and the consumer's index do not share a cache line.
    alignas(64) std::atomic<uint32_t> ecriture_{0};
    alignas(64) std::atomic<uint32_t> lecture_{0};
    T cases_[N] = {};
};

enum SorteCommandeAudio : uint8_t {
    kCommandeMusiqueAutorisee = 1,  // valeur 0 or 1: the sequencer advances
    kCommandeFinDeMusique = 2,      // valeur 0 or 1: the end of the music is passed
    kCommandeValeurJeu = 3,         // epoque: the value (ValeurJeu), valeur: what it is set to
    kCommandeObjetJeu = 4,          // valeur: the object (ObjetJeu), epoque: its epoch, bits: what it is set to
    kCommandeEchange = 5,           // epoque: its number, appel: what the audio task calls with bits
};

// Values of the performance that the main side sets and both sides read, each from its own copy.
enum ValeurJeu : uint8_t {
    kValeurModeJeu = 0,     // what plays: 0 the whole score, 1 a selection, 2 every score in turn
    kValeurDelaiDigit = 1,  // 1: the heard position waits for the digital output's delay
    kValeurCptPause = 2,    // the pause count (zero at every start)
    kNbValeursJeu = 3,
};

// What a performance plays and at which tempo: both sides keep a copy, and both may change it (the
// main side when it starts, stops or repositions a performance, the audio task when it moves on to
// the next score of a document or the score's tempo changes). The main side's changes reach the
// audio task through the command queue, the task's come back as answers; an answer about a value
// the main side has set again since is stale and dropped. Each is held as 64 bits (a pointer, or
// a double's bits).
enum ObjetJeu : uint8_t {
    kObjetPartition = 0,  // the playing score (PartitionHandle)
    kObjetDocument = 1,   // its document (DialogPartition*)
    kObjetTempo = 2,      // the tempo, quarter notes a minute (double)
    kNbObjetsJeu = 3,
};

struct CommandeAudio {
    uint8_t sorte;
    uint32_t epoque;  // the main side's count of end resets, carried back with the answers
    int32_t valeur;
    uint64_t bits;
    void (*appel)(uint64_t bits);
};

enum SorteReponseAudio : uint8_t {
    kReponseFinDeMusique = 1,  // valeur 0 or 1, tick: the tick count when it was passed
    kReponseDelaiEffets = 2,   // valeur: the longest object reverb tail, in chunks
    kReponseObjetJeu = 3,      // valeur: the object (ObjetJeu), epoque: its epoch, bits: its value
    kReponseEchange = 4,       // epoque: the number of the last exchange made
};

struct ReponseAudio {
    uint8_t sorte;
    uint32_t epoque;
    int32_t valeur;
    uint32_t tick;
    uint64_t bits;
};

constexpr uint32_t kTailleFileCommandesAudio = 256;
constexpr uint32_t kTailleFileReponsesAudio = 256;

// --- Main side (either thread: on the audio task they apply at once) ---

// Allows or stops the sequencer's steps.
void FixeMusiqueAutorisee(uint8_t autorisee);
// Marks the end of the music passed (1, stamped with the tick count) or not (0).
void FixeFinDeMusique(uint8_t fin);
// Sets one of the performance's values: the main side keeps its copy and sends the value to the
// audio task's (inside the audio task, only the task's own copy changes).
void FixeValeurJeu(ValeurJeu quoi, int32_t valeur);
inline void FixeModeJeu(uint8_t mode) { FixeValeurJeu(kValeurModeJeu, mode); }
// Sets the playing score, its document or the tempo: on the main side, its copy and the audio
// task's through the queue; inside the audio task, the task's copy, answered back when it changed.
void FixeObjetJeu(ObjetJeu quoi, uint64_t bits);
// Has the audio task call `appel(bits)` before its next buffer, with no buffer being computed (at
// once under the lock while the output is not started), and answers its number, counted from 1:
// what the call gave up (the state it exchanged for the one in `bits`) may be freed once
// LitEchangesFaits has reached that number. Main side; the caller does not hold the lock.
uint32_t EnvoieEchangeAudio(void (*appel)(uint64_t bits), uint64_t bits);
// The number of the last exchange the audio task made.
uint32_t LitEchangesFaits();
// Takes the lock and lets every command sent so far apply: after it, no buffer runs on the
// state from before them. The caller does not hold the lock.
void SynchroniseCommandesAudio();

// The main side's copy, updated from the answers: the end of the music and its tick count, and
// the longest effect tail in chunks.
uint8_t LitFinDeMusique(uint32_t* tick);
int32_t LitDelaiEffets();

// --- Audio side (the holder of the double-buffer lock) ---

// A value as the calling thread knows it: the audio task's copy inside the audio task, the main
// side's copy elsewhere (the same value whenever no buffer is being computed on the old one).
int32_t GetValeurJeu(ValeurJeu quoi);
inline uint8_t GetModeJeu() { return uint8_t(GetValeurJeu(kValeurModeJeu)); }
// The playing score, its document or the tempo as the calling thread knows it (on the main side,
// with the audio task's answers taken first).
uint64_t GetObjetJeu(ObjetJeu quoi);

// Applies every command waiting; the audio task calls it at the start of every buffer.
void TraiteCommandesAudio();
// The tail changed; answered only when it differs from the last one answered.
void RepondDelaiEffets(int32_t chunks);
// Sends the answers that found the queue full; the audio task calls it after every buffer.
void RenvoieReponsesAudio();
