// Native score files the reader's tests load: a minimal complete file, a rich one (several staves,
// chords, tuplets, ties, repeats with voltas, a D.S. al Coda, key and clef changes, texts, a view
// and a digital track), plain or LZW-coded. The constants say what the rich file holds, so a test
// can check the loaded model against them.
#pragma once

#include "tests/support/native_writer.h"

#include <cstdint>

// One score without staves, one 4/4 measure, no views, every count 0.
NativeDocument MinimalNativeDocument();
// A note (a rest for pitch -1) of a duration in time units, with its flag bits (0x01 chord with
// the next, 0x02 beamed to the next, 0x04 stem down).
NativeSign NativeNote(int8_t pitch, int32_t duration, uint8_t flagBits = 0);
// The rich file; `coded` sets the coding switch (the track's samples then form a plain island).
NativeDocument RichNativeDocument(bool coded);

// A piano staff of four 4/4 measures at 120 quarters a minute, the first two repeated (played
// order 0 1 0 1 2 3), over a digital track recorded for it: in each played measure j a tone of
// kToneHz (A4) on every beat, decaying, at a peak that grows with j (kTonePeak(j)); framed cells, time
// stamps and a marker at the start of the repeat's second pass and one on a beat of the last
// measure.
NativeDocument TrackNativeDocument();
// A lead sheet of eight 4/4 measures: a melody, a chord grid of literal chords (two in measure 6),
// a piano accompaniment cycling a one-measure pattern, a bass playing plain chords an octave down
// and a one-measure drum rhythm (kick, snare and hi-hat, an instrument each), all switched on and
// placed over the whole score.
NativeDocument LeadSheetNativeDocument();
// Shows the chord line of the lead sheet's melody with the grid's names typed into it: two slots
// a measure, one word a slot ("Dm G7" in measure 6).
void TypeLeadSheetChordLine(NativeStaff& melody);
// Four 4/4 measures for fretted tablatures: a guitar melody and its chords on a standard staff
// with a six-string tablature under it (capo 2, "TAB" and the tuning in its header), then a lute
// tablature staff of eight courses without standard notation, its chords reaching the courses
// below the sixth line. The guitar's notes carry no position (the fingering search places them);
// the lute's carry theirs.
NativeDocument TablatureNativeDocument();
// A two-row diatonic button-accordion layout: rows G (row 0) and C of ten buttons, each pushed then
// pulled as the public note layout of such instruments has them, "Push" and "Pull" for the two
// directions, and a left hand of one row: C and G basses pushed, their chords pulled.
NativeTablature::Accordion TwoRowAccordionLayout();
namespace leadsheet {
constexpr int kMeasures = 8;
constexpr int16_t kFlute = 0, kPiano = 1, kBass = 2, kKick = 3, kSnare = 4, kHiHat = 5;  // instruments
}  // namespace leadsheet

// The bytes of a document, with the offset map.
NativeWriter WriteNativeDocument(const NativeDocument& document);

// What the rich file holds.
namespace rich {
constexpr int kStaves = 4;                    // violin, cello, flute, digital track
constexpr int kMeasures = 8;
constexpr int kMeasure34 = 4;                 // the one 3/4 measure
constexpr uint32_t kViolinId = 101, kCelloId = 102, kFluteId = 103, kTrackId = 104;
constexpr int kViolinSigns = 16;
constexpr int kTieFrom = 8, kTieTo = 9;       // violin sign indexes joined by link 1
constexpr int32_t kTieId = 1;
constexpr int kMarkedSign = 0;                // violin sign with one staccato mark
constexpr uint8_t kMarkCode = 2;
constexpr int kRepeats = 11;
constexpr int kSegnoMeasure = 3, kToCodaMeasure = 4, kDalSegnoMeasure = 5, kCodaMeasure = 6;
constexpr int kKeyChangeMeasure = 4;
constexpr int32_t kViewId = 7;
constexpr int32_t kViewCounter = 200;
constexpr int16_t kTrackSamples = 100;
constexpr uint32_t kTrackSilence = 50;
constexpr uint32_t kStaffTail = 0x12345678u;  // the last field of every staff record
constexpr int16_t kTempoPercent = 90;
constexpr int16_t kMarkedMeasure = 3;
}  // namespace rich

// What the track file holds.
namespace track {
constexpr int kMeasures = 4;
constexpr int kPlayedMeasures = 6;
constexpr int32_t kMeasureSamples = 88200;       // 2 s a measure
constexpr int32_t kBeatSamples = kMeasureSamples / 4;
constexpr double kToneHz = 440.0;
constexpr int16_t kTonePeak(int played) { return int16_t(1500 + 1500 * played); }
constexpr int8_t kPianoPitch = 84;               // C6 for an eighth on every beat, an eighth's rest
constexpr int32_t kMarkers[2] = {2 * kMeasureSamples, 5 * kMeasureSamples + 2 * kBeatSamples};
}  // namespace track
