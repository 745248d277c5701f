// The native score files of the reader's tests, built with the test-side writer.
#include "tests/support/native_fixtures.h"

#include <cmath>
#include <iterator>

namespace {

// A quarter note in file time units. 40320 divides evenly by 2, 3 and 16, so an eighth is 20160, a
// triplet eighth 13440 and a sixty-fourth 2520, with no rounding when durations are added up to a
// measure.
constexpr int32_t kQuarter = 40320;
constexpr int32_t kWhole = 4 * kQuarter;

// Sets what tells the rich file's staves apart and leaves the other fields at the defaults of
// NativeStaff. The instrument is an index into the score's instrument list, or -1 for the digital
// track staff. Signs, keys and texts are added by the caller.
NativeStaff Staff(int16_t type, uint32_t id, const char* name, const char* abbreviation, int16_t instrument)
{
    NativeStaff s;
    s.type = type;
    s.id = id;
    s.name = name;
    s.abbreviation = abbreviation;
    s.instrument = instrument;
    // Distinct values late in the record: a reader that slips shows them wrong.
    s.colours[1] = 3;
    s.firstNumbered = 2;
    s.numberLine = 5;
    s.staffBytes[6] = 9;
    // Negative on purpose: WriteStaff stores it as one signed byte, 0xFD, which a reader taking it
    // as unsigned would show as 253.
    s.partialBeam = -3;
    // WriteStaff puts this value last before its closing filler, so a test that finds it intact
    // knows that the fields read before it took up the right number of bytes.
    s.value2400 = rich::kStaffTail;
    return s;
}

// The degree counts from C as 0 and indexes the seven accidentals, so it must stay below 7. G
// major is degree 3 (F) with accidental 1 and tonic 4; F major is degree 6 (B) with accidental 3
// and tonic 3.
NativeKeyClef Key(int16_t measure, uint8_t clef, int accidentalDegree, uint8_t accidental, uint8_t tonic)
{
    NativeKeyClef k;
    k.measure = measure;
    k.clefType = clef;
    // The note on the bottom line, as files store it with the clef: G2 under an F clef, F3 under
    // a C clef on its usual line.
    k.clefNote = clef == 2 ? 43 : clef == 3 ? 53 : 64;
    // A negative degree leaves the signature as NativeKeyClef sets it up.
    if (accidentalDegree >= 0) k.accidentals[accidentalDegree] = accidental;
    k.tonic = tonic;
    return k;
}

// Fills the fields that repeat signs have in common. Rule, passes, volta flags, target and offsets
// keep their defaults here; RichNativeDocument sets them afterwards by index in the finished list.
NativeRepeat Repeat(int16_t measure, int16_t position, int16_t bar, int16_t action, const char* text)
{
    NativeRepeat r;
    r.measure = measure;
    r.position = position;
    r.bar = bar;
    r.action = action;
    r.text = text;
    r.style.face = 2;   // italic, as the predefined records
    return r;
}

// The width carries the measure's index, 1004 for measure 4, so entries read in the wrong order or
// from the wrong place show up in a comparison.
NativeMeasure Measure(int m)
{
    NativeMeasure e;
    e.width = int16_t(1000 + m);
    // The counted and the shown numerator are separate fields of the stored entry, one a word and
    // the other a byte, so both have to change for a consistent 3/4 measure.
    if (m == rich::kMeasure34) {
        e.numerator = 3;
        e.shownNumerator = 3;
    }
    return e;
}

// One note (or rest) per measure, shorter in the 3/4 measure.
void OnePerMeasure(NativeStaff& staff, int8_t code, int from)
{
    // Keeps the staff's durations in step with the measure list: 120960 units in measure 4 and
    // 161280 in the others. Starting from 0 adds eight signs, starting from 4 adds four.
    for (int m = from; m < rich::kMeasures; m++)
        staff.signs.push_back(NativeNote(code, m == rich::kMeasure34 ? 3 * kQuarter : kWhole));
}

}  // namespace

// The shared way to make a sign without effects. A caller that wants marks or links must also set
// effectByte to 1 on the result, since WriteSign leaves the effect record out otherwise.
NativeSign NativeNote(int8_t pitch, int32_t duration, uint8_t flagBits)
{
    NativeSign s;
    s.code = pitch;
    s.duration = uint32_t(duration);
    s.flagBits = flagBits;
    return s;
}

// The starting point of the track and tablature documents too, which then fill in this one score
// through scores.front().
NativeDocument MinimalNativeDocument()
{
    NativeDocument d;
    d.scores.push_back(NativeScore{});
    return d;
}

// Builds its score apart from the document and adds it at the end, so the document holds exactly
// one. The parts refer to each other by position: staves, rules, accompaniments and drum tracks
// name instruments by index, and matrix ranges name list entries by index.
NativeDocument LeadSheetNativeDocument()
{
    // The same length as kQuarter, unsigned here because a sign's duration is unsigned; the
    // pattern lengths below are cast back to signed.
    constexpr uint32_t N = 40320;
    NativeDocument d;
    d.titles[0].text = "Lead sheet";
    d.titles[0].style.size = 18;
    d.titles[0].justification = 1;
    d.titles[0].offsets[1] = d.titles[0].offsets[3] = 40;
    NativeScore score;
    score.measures.assign(leadsheet::kMeasures, NativeMeasure{});
    score.value = 110;
    // These two switches are stored apart from the lists of accompaniments and rhythms, so filling
    // the lists does not set them.
    score.accompaniments = 1;
    score.rhythms = 1;
    NativeInstrument flute, piano, bass, kick, snare, hihat;
    flute.name = "Flute", flute.program = 73;
    piano.name = "Piano", piano.program = 0;
    bass.name = "Bass", bass.program = 33;
    kick.name = "Kick", kick.drum = 1;
    snare.name = "Snare", snare.drum = 1;
    hihat.name = "Hi-hat", hihat.drum = 1;
    // The order must follow leadsheet::kFlute to leadsheet::kHiHat, 0 to 5. Moving an entry
    // without changing those constants would give the parts the wrong sounds.
    score.instruments = {flute, piano, bass, kick, snare, hihat};

    NativeStaff melody;
    melody.id = 1, melody.name = "Melody", melody.instrument = leadsheet::kFlute;
    // Thirty-two quarters, four for each of the eight measures. A 0 in this table stands for a
    // rest, which keeps it apart from the pitches.
    const int8_t tune[] = {76, 74, 72, 74, 76, 76, 76, 0, 74, 74, 74, 0, 76, 79, 79, 0,
                           76, 74, 72, 74, 76, 76, 76, 76, 74, 74, 76, 74, 72, 0, 0, 0};
    for (int8_t p : tune) {
        NativeSign note;
        // The file's code for a rest is -1. A 0 stored as it is would count as a pitch, since
        // WriteSign treats only negative codes as rests.
        note.code = p != 0 ? p : int8_t(-1);
        note.duration = N;
        melody.signs.push_back(note);
    }
    // Its rules: the high G is played by the piano, every C softer.
    NativeRule bells;
    bells.name = "Bells";
    bells.pitch = 79;
    bells.instrument = leadsheet::kPiano;
    bells.options = 2;
    NativeRule soft;
    soft.name = "Soft";
    soft.pitch = 72;
    // With the pitch class set, the rule covers C in any octave and not just pitch 72.
    soft.pitchClass = 1;
    // Not an index into the instrument list: this rule changes the velocity and names no other
    // sound, unlike the one before it.
    soft.instrument = -1;
    soft.templateSign.velocity = 40;
    // The two rules cannot meet on one note, as 79 is a G and 72 a C, so their order does not
    // affect the result.
    melody.rules = {bells, soft};
    score.staves = {melody};

    // The grid: literal chords, kept as written when the grid is recognised.
    auto accord = [](uint8_t pas, int8_t tierce, int8_t septieme, const char* texte) {
        NativeChord c;
        // The root is a degree counted from C, so A is 5 and G is 4. The third is -1 in the minor
        // chords and 0 in the major ones; the seventh is -1 in G7 and 2 in the chords without one.
        c.step = pas, c.accidental = 2, c.third = tierce, c.fifth = 0, c.seventh = septieme, c.ninth = 2;
        c.flags = 1;
        c.text = texte;
        return c;
    };
    const NativeChord C = accord(0, 0, 2, "C"), Am = accord(5, -1, 2, "Am"), F = accord(3, 0, 2, "F"),
                      G7 = accord(4, 0, -1, "G7"), Dm = accord(1, -1, 2, "Dm");
    // One inner list per measure. Measure 6 holds Dm and G7, and TypeLeadSheetChordLine repeats
    // these names by hand, so a change here has to be made there as well.
    score.grid = {{C}, {Am}, {F}, {G7}, {C}, {Am}, {Dm, G7}, {C}};

    NativeAccompaniment stride;
    stride.name = "Piano";
    stride.style = 3;
    stride.instrument = leadsheet::kPiano;
    stride.hasPattern = true;
    stride.pattern.name = "Stride";
    // Both lengths are 161280 units, one 4/4 measure, which is what the four beats built below add
    // up to.
    stride.pattern.length = int32_t(4 * N);
    stride.pattern.barLength = int32_t(4 * N);
    for (int beat = 0; beat < 4; beat++) {
        // Beats 0 and 2 carry a single low note, 48 and then 43; beats 1 and 3 carry the
        // three-note chord from the loop further down.
        if (beat % 2 == 0) {
            NativeSign basse;
            basse.code = beat == 0 ? 48 : 43;
            basse.duration = N;
            stride.pattern.staff.signs.push_back(basse);
            continue;
        }
        for (int8_t p : {52, 55, 58}) {
            NativeSign note;
            note.code = p;
            note.duration = N;
            // The flag ties a note to the next one as a chord and must be off on the last member,
            // 58. Left on, it would pull the following bass note into the chord and shorten the
            // pattern.
            note.flagBits = p != 58 ? 0x01 : 0;
            stride.pattern.staff.signs.push_back(note);
        }
    }
    // The trailing underscore keeps the name apart from the bass instrument above. No pattern is
    // set, and the octave of -1 places the part an octave down.
    NativeAccompaniment bass_;
    bass_.name = "Bass";
    bass_.style = 0;
    bass_.octave = -1;
    bass_.instrument = leadsheet::kBass;
    score.accompanimentList = {stride, bass_};
    // A range gives row, first measure, last measure, start and item. The last measure is
    // inclusive, hence kMeasures - 1, and the items 0 and 1 are the places of stride and bass_ in
    // the list just filled.
    score.accompanimentMatrix.ranges = {{0, 0, leadsheet::kMeasures - 1, 0, 0}, {1, 0, leadsheet::kMeasures - 1, 0, 1}};

    NativeRhythm beat;
    beat.name = "Beat";
    // Turns a list of stroke times into a track of notes and rests. Times are in sixty-fourths of
    // the measure, so 16 is the second beat: 16 * 2520 = 40320.
    auto piste = [](int8_t cle, int16_t instrument, const char* nom, std::vector<int> temps) {
        NativeRhythmTrack t;
        t.name = nom;
        t.instrument = instrument;
        uint32_t ecoule = 0;
        for (int t64 : temps) {
            const uint32_t debut = uint32_t(t64) * 2520;
            // Fills the gap before a stroke. For the kick, {0, 32} gives a note up to 20160, a
            // rest of 60480 and a note at 80640. Times must rise by at least 8, the length of a
            // stroke; a closer one would get no rest and fall later than asked.
            if (debut > ecoule) {
                NativeSign silence;
                silence.code = -1;
                silence.duration = debut - ecoule;
                t.notes.push_back(silence);
            }
            NativeSign coup;
            coup.code = cle;
            coup.duration = 8 * 2520;
            t.notes.push_back(coup);
            ecoule = debut + coup.duration;
        }
        return t;
    };
    // The keys 36, 38 and 42 are bass drum, snare and closed hi-hat in General MIDI. The eight
    // hi-hat strokes of 20160 units fill the measure without a rest, while the kick and snare
    // tracks simply end after their last stroke.
    beat.tracks = {piste(36, leadsheet::kKick, "Kick", {0, 32}), piste(38, leadsheet::kSnare, "Snare", {16, 48}),
                   piste(42, leadsheet::kHiHat, "Hi-hat", {0, 8, 16, 24, 32, 40, 48, 56})};
    score.rhythmList = {beat};
    score.rhythmMatrix.ranges = {{0, 0, leadsheet::kMeasures - 1, 0, 0}};
    d.scores.push_back(score);
    return d;
}

// Expects the melody of LeadSheetNativeDocument, whose measures are 4/4 throughout. The cells are
// appended to the staff's texts, so a second call would double them.
void TypeLeadSheetChordLine(NativeStaff& melody)
{
    melody.chordLineShown = 1;
    melody.gridMode = 1;  // a fixed count of slots a measure
    melody.gridValue = 2;
    const char* const cells[leadsheet::kMeasures] = {"C", "Am", "F", "G7", "C", "Am", "Dm G7", "C"};
    for (int m = 0; m < leadsheet::kMeasures; m++) {
        NativeTextObject cell;
        cell.text = cells[m];
        cell.line = 2;
        // Places the cell by time, not by measure number. The end is the last unit inside the
        // measure, so neighbouring cells do not touch: measure 6 runs from 967680 to 1128959.
        cell.start = uint32_t(m) * 4 * 40320;
        cell.end = cell.start + 4 * 40320 - 1;
        cell.top = 2;
        cell.bottom = 20;
        melody.texts.push_back(cell);
    }
}

// The counts and indexes of what is built here are repeated as constants in namespace rich.
// Adding, removing or moving a sign, repeat, staff or measure means changing those constants too.
NativeDocument RichNativeDocument(bool coded)
{
    NativeDocument d;
    // This one byte makes the writer code what follows it, so the same content can be loaded both
    // ways and compared.
    d.header.lzw = coded ? 1 : 0;
    // Placed as a new document's titles are: the title centred 80 points down, the composer flush
    // right and the remarks flush left 180 points down, so that none covers another.
    d.titles[0].text = "Sonata";
    d.titles[0].style.size = 24;
    d.titles[0].justification = 1;
    d.titles[1].text = "A. Composer";
    d.titles[1].justification = -1;
    d.titles[2].text = "Remarks";
    for (int k = 0; k < 3; k++) {
        const int16_t down = k == 0 ? 80 : 180;
        d.titles[k].offsets[1] = d.titles[k].offsets[3] = down;
    }
    d.comment = "key=on";
    d.email = "someone@example.org";

    NativeScore score;
    score.zoom = 80;
    score.pageZoom = 100;
    score.tempoPercent = rich::kTempoPercent;
    score.clickNote = 61;
    score.markedMeasure = rich::kMarkedMeasure;

    // Violin: a marked note, a chord, a triplet, a tie, a rest, a stem-down note, a key and clef
    // change, a free text and a lyric.
    NativeStaff violin = Staff(0, rich::kViolinId, "Violin", "Vln.", 0);
    NativeSign marked = NativeNote(72, kQuarter);
    // Without this byte the staccato below would be left out of the file silently, as the effect
    // record is written only when it is 1.
    marked.effectByte = 1;
    NativeMark staccato;
    staccato.code = rich::kMarkCode;
    marked.effect.marks.push_back(staccato);
    violin.signs.push_back(marked);
    violin.signs.push_back(NativeNote(64, kQuarter, 0x01));   // chord E G C
    violin.signs.push_back(NativeNote(67, kQuarter, 0x01));
    violin.signs.push_back(NativeNote(72, kQuarter));
    // Three notes of 13440 units fill one quarter. They need no triplet field here: the length
    // alone is a third of a quarter.
    for (int8_t p : {74, 76, 77}) violin.signs.push_back(NativeNote(p, kQuarter / 3, 0x02));   // triplet
    // The last note of the group has no partner to be beamed to, so the flag the loop gave it is
    // taken off again.
    violin.signs.back().flagBits = 0;
    violin.signs.push_back(NativeNote(79, kQuarter));
    // A tie is two signs sharing one link number: the first names it as source, the second as
    // destination. They are signs 8 and 9 of the violin, which rich::kTieFrom and rich::kTieTo
    // state.
    NativeSign tieStart = NativeNote(69, 2 * kQuarter);
    tieStart.effectByte = 1;
    tieStart.effect.linkSource = uint32_t(rich::kTieId);
    NativeSign tieEnd = NativeNote(69, 2 * kQuarter);
    tieEnd.effectByte = 1;
    tieEnd.effect.linkDest = uint32_t(rich::kTieId);
    violin.signs.push_back(tieStart);
    violin.signs.push_back(tieEnd);
    violin.signs.push_back(NativeNote(-1, kWhole));
    violin.signs.push_back(NativeNote(71, kWhole, 0x04));     // stem down
    // Twelve signs fill measures 0 to 3; the four added here bring the violin to the 16 of
    // rich::kViolinSigns.
    OnePerMeasure(violin, 72, rich::kMeasure34);
    violin.keys = {Key(0, 1, 3, 1, 4),                                     // G major
                   Key(rich::kKeyChangeMeasure, 2, 6, 3, 3)};              // F clef, F major
    NativeTextObject free;
    free.text = "Allegro";
    free.line = 0;
    NativeTextObject lyric;
    lyric.text = "la";
    lyric.line = 1;
    violin.texts = {free, lyric};
    violin.lyricsShown = 1;

    NativeStaff cello = Staff(0, rich::kCelloId, "Cello", "Vc.", 1);
    OnePerMeasure(cello, 48, 0);
    cello.keys = {Key(0, 2, 3, 1, 4), Key(rich::kKeyChangeMeasure, 2, 6, 3, 3)};

    NativeStaff flute = Staff(0, rich::kFluteId, "Flute", "Fl.", 2);
    OnePerMeasure(flute, -1, 0);
    flute.mergedPrevious = 0;

    // Type 10 is what makes WriteStaff add the digital track record. On a staff of another type
    // the samples below would not reach the file.
    NativeStaff track = Staff(10, rich::kTrackId, "Track", "Tr.", -1);
    track.track.silence = rich::kTrackSilence;
    // A rising ramp from -15000 to 14700: no two samples are equal, and both signs occur, so a
    // shifted start or swapped bytes show. With the 50 samples of silence the track is 150 long,
    // and the marker at 75 lies inside it.
    for (int16_t i = 0; i < rich::kTrackSamples; i++) track.track.samples.push_back(int16_t(i * 300 - 15000));
    track.track.markers = {0, 75};

    score.staves = {violin, cello, flute, track};

    // By the usual reading of such signs the measures play as 0 1 0 2 3 4 5, then from the segno 3
    // 4, then the coda 6 7. The assignments after the list address its entries by index, so the
    // order must not change alone.
    score.repeats = {
        Repeat(0, 1, 6, 13, ""),                    // repeat start
        Repeat(1, 1, 0, 11, "$[$#"),                // first ending
        Repeat(1, 3, 0, 12, "$]"),
        Repeat(1, 3, 8, 14, ""),                    // repeat end
        Repeat(2, 1, 0, 11, "$[$#"),                // second ending
        Repeat(2, 3, 0, 12, "$]"),
        Repeat(rich::kSegnoMeasure, 2, 0, 7, "$S"),
        Repeat(rich::kToCodaMeasure, 3, 0, 6, "Da $C"),
        Repeat(rich::kDalSegnoMeasure, 3, 0, 5, "Dal Segno $S Al Coda $C"),
        Repeat(rich::kCodaMeasure, 2, 0, 8, "$C"),
        Repeat(7, 3, 7, 10, ""),                    // end of music
    };
    score.repeats[1].rule = 3;
    // Volta flags count passes from 0: the first ending is marked for the first pass here, and
    // entry 4 sets flag 1 for the second.
    score.repeats[1].volta[0] = 1;
    score.repeats[2].dy = -2;
    score.repeats[3].rule = 1;
    score.repeats[3].passes = 1;
    score.repeats[4].rule = 3;
    score.repeats[4].volta[1] = 1;
    score.repeats[5].dy = -2;
    score.repeats[6].target = -1;
    score.repeats[6].colour = 5;   // the last byte of the record
    score.repeats[6].dx = 3;
    score.repeats[7].rule = 4;
    score.repeats[8].target = -1;
    score.repeats[8].al = 1;
    score.repeats[9].target = -1;

    NativeInstrument violinSound, celloSound, fluteSound;
    violinSound.name = "Violin";
    violinSound.program = 40;
    celloSound.name = "Cello";
    celloSound.program = 42;
    fluteSound.name = "Flute";
    fluteSound.program = 73;
    // The order matches the instrument indexes 0, 1 and 2 given to the staves above.
    score.instruments = {violinSound, celloSound, fluteSound};

    NativeChord c, g, d7;
    c.text = "C";
    g.step = 4;
    g.text = "G";
    d7.step = 1;
    d7.seventh = 10;
    d7.text = "D7";
    score.grid = {{c}, {g, d7}};

    // A default score already holds one measure. Without the clear the list would have nine
    // entries, and the widths would sit one place off.
    score.measures.clear();
    for (int m = 0; m < rich::kMeasures; m++) score.measures.push_back(Measure(m));

    // First and last are staff positions, both inclusive, so the group spans violin and cello.
    NativePartGroup strings;
    strings.first = 0;
    strings.last = 1;
    strings.name = "Strings";
    score.partGroups = {strings};
    NativeTarget target;
    target.name = "A";
    target.measure = 3;
    score.targets = {target};
    d.scores = {score};

    d.views.counter = rich::kViewCounter;
    d.views.ownId = 150;
    NativeView view;
    view.id = rich::kViewId;
    view.name = "Strings";
    view.defines[3] = 1;   // staff heights
    view.defines[4] = 1;   // staff looks
    NativeViewStaff v1, v2;
    // Views name staves by their ids, not by position. The flute and the track are not listed, so
    // the view differs from the full score.
    v1.id = int32_t(rich::kViolinId);
    v2.id = int32_t(rich::kCelloId);
    view.staves = {v1, v2};
    // A copy of the score's measures, so the list has to be complete by now.
    view.measures = score.measures;
    view.titles[0].text = "Sonata (strings)";
    d.views.views = {view};
    return d;
}

// The writer is returned with its offset map and coding switches, so a test can look up a record,
// alter a copy of the bytes or save the file.
NativeWriter WriteNativeDocument(const NativeDocument& document)
{
    NativeWriter w;
    WriteNativeFile(w, document);
    return w;
}

NativeDocument TrackNativeDocument()
{
    NativeDocument d = MinimalNativeDocument();
    d.titles[0].text = "Digital track";
    d.titles[0].style.size = 18;
    d.titles[0].justification = 1;
    d.titles[0].offsets[1] = d.titles[0].offsets[3] = 40;
    // A reference into the document, so the edits below land in place. It would dangle if another
    // score were added to the vector while it is in use.
    NativeScore& score = d.scores.front();
    score.measures.assign(track::kMeasures, NativeMeasure{});
    score.value = 120;
    score.instruments = {NativeInstrument{}};

    NativeStaff piano;
    piano.id = 1, piano.name = "Piano", piano.abbreviation = "Pno.", piano.instrument = 0;
    // Sixteen pairs of an eighth and an eighth's rest, four pairs a measure: the piano strikes on
    // each beat, where the recorded tones start as well.
    for (int i = 0; i < 4 * track::kMeasures; i++) {
        piano.signs.push_back(NativeNote(track::kPianoPitch, 20160));
        piano.signs.push_back(NativeNote(-1, 20160));
    }
    piano.keys = {NativeKeyClef{}};

    NativeStaff audio;
    audio.type = 10;
    audio.id = 2, audio.name = "Track", audio.abbreviation = "Tr.", audio.instrument = -1;
    audio.height = 72;
    NativeDigitalTrack& t = audio.track;
    t.volume = 127, t.pan = 64;
    t.frame = 1, t.timeStamp = 1, t.waveform = 1;
    t.timeStampStyle.size = 9;
    t.markers.assign(std::begin(track::kMarkers), std::end(track::kMarkers));
    const double pi = 3.14159265358979323846;
    // Sized for the six measures as played, not the four written, because the recording runs
    // through the repeat: 6 * 88200 = 529200 samples.
    t.samples.resize(size_t(track::kPlayedMeasures) * track::kMeasureSamples);
    for (size_t i = 0; i < t.samples.size(); i++) {
        const int j = int(i / track::kMeasureSamples);
        // Seconds since the last beat, starting again at 0 after 22050 samples. Half a second
        // holds exactly 220 cycles of 440 Hz, so the restart brings no break in phase.
        const double s = double(i % track::kBeatSamples) / 44100.0;
        const double enveloppe = std::exp(-s / 0.15);
        // The peaks run from 1500 in the first played measure to 9000 in the sixth, well inside 16
        // bits, so the cast loses nothing.
        t.samples[i] = int16_t(std::lround(track::kTonePeak(j) * enveloppe * std::sin(2 * pi * track::kToneHz * s)));
    }
    score.staves = {piano, audio};
    score.repeats = {Repeat(0, 1, 6, 13, ""), Repeat(1, 3, 8, 14, "")};
    return d;
}

// Lays the tables out in the order WriteTablature stores them: sixteen buttons for each melody row
// and eight cells for the bass row, with blanks where the instrument has none.
NativeTablature::Accordion TwoRowAccordionLayout()
{
    NativeTablature::Accordion a;
    a.rows = 2;
    a.bassRows = 1;
    a.texts[3] = "Push";
    a.texts[4] = "Pull";
    a.texts[5] = "C G";
    a.rowNames[0] = "G";
    a.rowNames[1] = "C";
    // Each row from its lowest button, pushed then pulled.
    const int8_t g[10][2] = {{50, 54}, {55, 57}, {59, 60}, {62, 64}, {67, 66}, {71, 69}, {74, 72}, {79, 76},
                             {83, 78}, {86, 81}};
    const int8_t c[10][2] = {{55, 59}, {60, 62}, {64, 65}, {67, 69}, {72, 71}, {76, 74}, {79, 77}, {84, 81},
                             {88, 83}, {91, 86}};
    // The row changes fastest, so button b of row r has index 2 * b + r. Button 3 of the C row is
    // entry 7, {67, 69}. Buttons 10 to 15 get {0, 0}.
    for (int b = 0; b < 16; b++)
        for (int r = 0; r < 2; r++) {
            const int8_t(*rangee)[2] = r == 0 ? g : c;
            a.buttons.push_back(b < 10 ? std::pair<int8_t, int8_t>{rangee[b][0], rangee[b][1]}
                                       : std::pair<int8_t, int8_t>{0, 0});
        }
    a.cells = {{"C", "C3", "G", "G2"}, {"c", "C E G", "g", "G B D"}};
    // Six blank cells complete the eight that the single bass row takes up.
    for (int k = 2; k < 8; k++) a.cells.push_back({"", "", "", ""});
    return a;
}

NativeDocument TablatureNativeDocument()
{
    constexpr int kMesures = 4;
    constexpr int32_t N = 40320;
    NativeDocument d = MinimalNativeDocument();
    d.titles[0].text = "Tablatures";
    d.titles[0].style.size = 18;
    d.titles[0].justification = 1;
    d.titles[0].offsets[1] = d.titles[0].offsets[3] = 40;
    NativeScore& score = d.scores.front();
    score.measures.assign(kMesures, NativeMeasure{});
    score.value = 96;
    NativeInstrument guitare, luth;
    guitare.name = "Guitar", guitare.program = 24;
    luth.name = "Lute", luth.program = 24;
    score.instruments = {guitare, luth};

    NativeStaff g;
    g.id = 1, g.name = "Guitar", g.abbreviation = "Gtr.", g.instrument = 0;
    g.height = 170;
    const int8_t melodie[] = {64, 67, 69, 71, 72, 71, 69, 67};
    // The guitar fills four measures: two of eighths, one of two half-note chords, and one with a
    // half rest and a half note.
    for (int m = 0; m < 2; m++)
        for (int i = 0; i < 8; i++) g.signs.push_back(NativeNote(melodie[i], N / 2));
    const int8_t accords[2][4] = {{48, 55, 60, 64}, {43, 50, 59, 67}};
    for (const auto& a : accords)
        for (int k = 0; k < 4; k++) g.signs.push_back(NativeNote(a[k], 2 * N, k < 3 ? 0x01 : 0));
    g.signs.push_back(NativeNote(-1, 2 * N));
    g.signs.push_back(NativeNote(60, 2 * N));
    g.keys = {NativeKeyClef{}};
    NativeTablature tg;
    tg.strings = NativeTablature::Guitar();
    tg.display = 0x01;
    tg.capo = 2;
    tg.showTAB = 1;
    tg.showTuning = 1;
    tg.topOffset = 84;
    g.tablature = tg;

    NativeStaff l;
    l.type = 7;
    l.id = 2, l.name = "Lute", l.abbreviation = "Lt.", l.instrument = 1;
    l.height = 100;
    // Open pitches from the highest course to the lowest. The position in this table is the course
    // number used in the strings list and in the courses table below.
    const int8_t cours[8] = {67, 62, 57, 53, 48, 43, 41, 38};
    const int8_t dessus[] = {67, 69, 71, 72, 74, 72, 71, 69};
    for (int i = 0; i < 8; i++) l.signs.push_back(NativeNote(dessus[i], N / 2));
    // Chords whose basses sound on the diapasons: the lower members are stacked below the lines.
    const int8_t graves[2][4] = {{67, 48, 41, 38}, {69, 57, 43, 41}};
    for (const auto& a : graves)
        for (int k = 0; k < 4; k++) l.signs.push_back(NativeNote(a[k], 2 * N, k < 3 ? 0x01 : 0));
    for (int i = 0; i < 4; i++) l.signs.push_back(NativeNote(cours[i], N));
    l.keys = {NativeKeyClef{}};
    NativeTablature tl;
    tl.labelStyle = 1;  // French letters
    // Each course runs from fret 0 to fret 12 over its open pitch p.
    for (int8_t p : cours) tl.strings.push_back({12, p, 0});
    tl.display = 0;
    tl.showTAB = 0;
    tl.topOffset = 20;
    tl.digitSize = 11;
    tl.textFace = 0;
    l.tablature = tl;
    // The guitar's notes wait for the fingering search; a tablature staff keeps the positions its
    // file gives (the search serves the staves that show their notes).
    for (NativeSign& n : g.signs) n.fret = n.string = 0xFF;
    // One course for each of the 20 lute signs in the order they were added: eight melody notes,
    // two chords of four, four single notes. Changing the signs means changing this table.
    const uint8_t courses[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 6, 7, 0, 2, 5, 6, 0, 1, 2, 3};
    for (size_t k = 0; k < l.signs.size(); k++) {
        NativeSign& n = l.signs[k];
        n.string = courses[k];
        // The fret is the distance in semitones above the open course: 72 on course 0 is 72 - 67 =
        // 5. A pitch below its open course must not occur, because the unsigned byte would wrap
        // round to a large fret.
        n.fret = uint8_t(n.code - cours[n.string]);
    }
    // The staves are copied here, so the positions had to be set first.
    score.staves = {g, l};
    return d;
}
