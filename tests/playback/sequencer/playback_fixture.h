// Fixtures of the sequencer tests: a score of a few staves built in memory, a logging output
// device that records each note-on and note-off with the chunk at which it came, and a driver
// that plays a document offline on the virtual clock as the host would.
#pragma once

#include "playback/output/audio_output.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/note_scheduling.h"
#include "playback/stubs/later_parts.h"
#include "score/measure_table.h"
#include "score/native/native_score_records.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "tests/score/score_fixture.h"
#include "toolbox/clock.h"
#include "toolbox/sound/sound_manager.h"

#include <atomic>
#include <mutex>
#include <vector>

// One event the logging device received.
struct EvenementNote {
    bool debut;      // note-on, else note-off
    int portee;
    int32_t index;   // the sign
    int hauteur;
    int64_t tranche; // 1-based chunk of the performance in which it came
    int32_t dureeMs; // note-on only
};

// The logging device and the chunk counter (the mixer hook counts the chunks mixed).
struct JournalOrgane {
    static JournalOrgane& Le();
    std::mutex verrou;
    std::vector<EvenementNote> evenements;
    std::atomic<int64_t> tranches{0};
    std::atomic<int> ouvertures{0};
    std::atomic<bool> ouvertureEchoue{false};
    // Frames of sound each sounding pitch writes, for the WAV checks: a square wave.
    std::atomic<int> sonnantes{0};

    void Reset();
    std::vector<EvenementNote> Copie();
};

// Installs the logging device as the sampled device and the chunk counter as the mixer.
void InstalleJournal();
void RetireJournal();

class PlaybackTest : public ScoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A document with one score of `mesures` 4/4 measures at the tempo.
    PartitionHandle NouvellePartition(int mesures, int tempo);
    PorteeHandle AjoutePortee(PartitionHandle score, const std::vector<Signe>& signes, int32_t type = 0);
    // Plays the current score of the document to its heard end (or `limite` seconds).
    void JoueJusquALaFin(double limite = 120.0);

    DialogPartition document_{};
    std::vector<PartitionHandle> partitions_;
};

// The same for tests that load native files into the document: the platform's tables of sample
// streams and temporary files are made before the block count starts and given back after it,
// and the document's file values go with the document.
class NativePlaybackTest : public PlaybackTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

