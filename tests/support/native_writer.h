// A writer of native score files for tests (the system itself only reads them). It builds a file of
// version 2400 record by record: big-endian primitives, strings and text styles in their stored
// form, and one function per record, each taking a plain structure whose defaults make a valid
// minimal record. Every record start (and the fields tests like to damage) is remembered in an
// offset map, so a test can corrupt exactly the field it means to.
//
// The bytes are kept in their plain (uncoded) form. Stretches that the file codes with LZW are
// marked; `SaveFile` writes them through the platform's coder and leaves the plain islands (the
// samples of digital tracks) uncoded, as the reader expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

constexpr uint16_t kNativeVersion = 2400;

class NativeWriter {
public:
    // Primitives, all big-endian.
    void Byte(uint8_t v);
    void I8(int8_t v) { Byte(uint8_t(v)); }
    void I16(int16_t v);
    void U16(uint16_t v) { I16(int16_t(v)); }
    void I32(int32_t v);
    void U32(uint32_t v) { I32(int32_t(v)); }
    void Float(float v);                         // the bits of an IEEE single
    void Bytes(const void* data, size_t n);
    void Text4(const char* tag);                 // four characters, e.g. a magic or a chunk tag
    void Fill(size_t n, uint8_t v = 0);
    // A string: one length byte, or 0xFF and a signed 16-bit length from 255 on.
    void String(const std::string& s);
    // Rectangle in file order.
    void Rect(int16_t left, int16_t top, int16_t right, int16_t bottom);

    // The offset map: names are joined to the open scopes ("score0/staff1/signs").
    void Mark(const std::string& name = "");
    size_t Offset(const std::string& name) const;   // aborts the test program on a missing name
    bool Has(const std::string& name) const { return offsets_.count(name) != 0; }
    const std::map<std::string, size_t>& Offsets() const { return offsets_; }
    class Scope {
    public:
        Scope(NativeWriter& w, const std::string& name) : w_(w) { w_.scopes_.push_back(name); }
        ~Scope() { w_.scopes_.pop_back(); }
    private:
        NativeWriter& w_;
    };

    // LZW coding: from `BeginCoded` on, the bytes are coded; `Plain`/`EndPlain` bracket an island
    // that stays plain inside a coded stretch (nothing happens in a plain file).
    void BeginCoded();
    void Plain();
    void EndPlain();
    bool IsCoded() const { return coded_; }
    bool HasCodedStretches() const { return !switches_.empty(); }

    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Data() const { return bytes_; }
    std::vector<uint8_t>& MutableData() { return bytes_; }

    // Writes the file: plain bytes as they are, coded stretches through the platform coder (the
    // current file of the platform is used, and must not be open). True on success.
    bool SaveFile(const std::string& path) const;
    // Writes `bytes` as a plain file.
    static bool SavePlain(const std::string& path, const std::vector<uint8_t>& bytes);

private:
    std::string Path(const std::string& name) const;

    std::vector<uint8_t> bytes_;
    std::map<std::string, size_t> offsets_;
    std::vector<std::string> scopes_;
    bool coded_ = false;
    int plainDepth_ = 0;
    // Offsets where the coding changes, and whether it is coded from there.
    std::vector<std::pair<size_t, bool>> switches_;
};

// ---------------------------------------------------------------------------------------------
// Stored records. Field names follow the file; defaults make a minimal valid record.

struct NativeTextStyle {
    int16_t font = 20;               // a fixed number: kept without a font lookup
    std::string name = "Times";
    uint8_t face = 0;
    int16_t size = 12;
    uint16_t red = 0, green = 0, blue = 0;
};

struct NativeHeader {
    char magic[5] = "VURO";
    uint16_t version = kNativeVersion;
    uint8_t check[10] = {0x0A, 0x56, 0x0D, 0x55, 0x0A, 0x0D, 0x52, 0xFF, 0x4F, 0x82};
    uint8_t lzw = 0;                 // the coding switch: non-zero codes everything after it
    uint8_t writerFamily = 1;
    uint8_t writerKind = 1;
    int16_t hostValue = -1;
};

struct NativeTitle {
    std::string text;
    NativeTextStyle style;
    int8_t justification = 0;
    int16_t offsets[4] = {0, 0, 0, 0};
    int16_t rotation = 0;
};

struct NativeHeaderFooter {
    std::string texts[3];
    NativeTextStyle styles[3];
    uint8_t mirror = 0;
    uint8_t ruleAbove = 0;
    uint8_t ruleBits = 0;
    int16_t distanceLeft = 0, distanceRight = 0, distanceEdge = 100;
};

struct NativePageSetup {
    float scale = 1.0f;
    int16_t margins[4] = {100, 100, 100, 100};   // left, top, right, bottom (0.1 mm)
    int16_t firstMeasure = 1, lastMeasure = 9999;
    uint8_t switches[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t groupBars = 0;
    uint8_t drawFlag = 0;
    uint8_t bits[4] = {0, 0, 0, 0};
    uint8_t blankPages = 0;
    uint8_t minimumGroup = 0;
    int16_t systemSpacing = 0;
    NativeHeaderFooter footer, header;
    int16_t indent = 0;
    int16_t reserved = 0;
};

// One per-measure entry with its time signature.
struct NativeMeasure {
    int16_t width = 1000;
    uint8_t byte = 0;
    int16_t numerator = 4;
    uint8_t added = 0;               // the number written after a plus sign
    uint8_t shownNumerator = 4;
    int16_t denominator = 4;
    int16_t shownDenominator = 4;
    uint8_t symbol = 0;
    uint8_t divisionBits = 0x03;     // bit 0 second flag, bit 1 group by four
    uint16_t mask[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t breaks = 0;              // bit 0 line break after, 1 further, 2 page break, 3 no break
    int16_t marginLeft = 16, marginRight = 0;
    uint8_t numberBits = 0;
    uint8_t splitState = 0;
    int16_t shownNumber = 0;
};

struct NativeEngraver {
    uint8_t on = 0, fitWidths = 1;
    int16_t values1to5[5] = {10, 10, 10, 10, 10};
    int16_t values8to12[5] = {10, 10, 10, 10, 10};
    int16_t values13and14[2] = {10, 10};
    int16_t value15 = 35, value6 = 10, value7 = 10;
    uint8_t perStaff = 1;
};

struct NativePartGroup {
    int16_t kind = 1, bars = 1, first = 0, last = 1, offset = 0, topExtension = 0, bottomExtension = 0;
    std::string name, abbreviation;
    int16_t nameOffsets[2] = {0, 0}, abbreviationOffsets[2] = {0, 0};
    NativeTextStyle nameStyle, abbreviationStyle;
    int16_t nameRotation = 0, abbreviationRotation = 0;
    uint8_t singleStaff = 0;
};

// A staff of a view: its identifier, no height events and a standard look.
struct NativeViewStaff {
    int32_t id = 0;
};

struct NativeView {
    int32_t id = 1;
    std::string name = "View";
    uint8_t unused[3] = {0, 0, 0};
    uint8_t defines[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<NativeViewStaff> staves;
    NativePageSetup pageSetup;
    std::vector<NativeMeasure> measures;
    NativeEngraver engraver;
    uint8_t concertKey = 0;
    std::vector<NativePartGroup> partGroups;
    NativeTitle titles[3];
    bool factoryEngraving = false;  // its engraving style the factory one (else plausible widths)
};

struct NativeViews {
    int32_t counter = 0;
    int16_t viewIndex = -1;
    int32_t ownId = 0;
    std::vector<NativeView> views;
};

// The effect records of notes.
struct NativeMark {
    uint8_t code = 1;
    uint8_t placement = 0;
    int8_t dx = 0, dy = 0;
    uint8_t played = 1, hidden = 0;
    int16_t font = 0;                // 0: no font name follows
    std::string fontName;
    uint8_t size = 12, face = 0;
    int16_t colour = 0;
    std::string text;
    int16_t rotation = 0;
    uint8_t followsStem = 1;
    uint32_t graphicId = 0;          // mark 106 only
    float scale = 1.0f;
};

struct NativeGrace {
    uint8_t bytes[7] = {0, 0, 0, 0, 0, 0, 0};   // used flag, kind, pitch offset, accidental, ...
};

struct NativeHook {
    uint32_t source = 0;
    int16_t sourceStaff = -1;
    uint32_t dest = 0;
    int16_t destStaff = -1;
    int16_t values[5] = {50, 1, 1, 0, 0};
    uint8_t byte = 0, switches = 0;
    int16_t further = 0;
};

struct NativeEffect {
    uint8_t g4Flag = 0; int16_t g4[5] = {0, 0, 0, 0, 0};
    uint8_t g5Flag = 0; int16_t g5[4] = {0, 0, 0, 0};
    uint8_t g7Flag = 0; int16_t g7Code = 0, g7Second = 0, g7Third = 100;
    uint8_t g8Flag = 0; int16_t g8Code = 0, g8Param = 0;
    uint8_t g9Flag = 0; int16_t g9Value = 0;
    uint8_t g10Flags[3] = {0, 0, 0}; int16_t swells[2] = {0, 0};
    int16_t g10g11[3] = {0, 100, 0};
    uint8_t g6Flag = 0; int16_t g6[4] = {0, 0, 0, 0};
    int16_t stretch = 200;
    uint8_t beforeMarks[2] = {0, 0};
    std::vector<NativeMark> marks;
    NativeGrace graces[10];
    // The grace notes' playback value, and their bytes (drawn value in 64ths of a quarter, hidden,
    // slur, slash), as a new record has them: a drawn value of 0 gives grace notes of no length,
    // which show nothing.
    uint8_t g13Bit = 0; int16_t g13Value = 32; uint8_t g13[4] = {' ', 0, 1, 1};
    uint32_t linkSource = 0;
    uint8_t slurBytes[2] = {0, 0}; int16_t slurValues[2] = {0, 0}; uint8_t slurByte = 0, slurByte16 = 0;
    uint8_t slurTail[2] = {0, 0};
    uint32_t linkDest = 0;
    uint8_t linkByte = 0x04;         // playback kind (bits 0-1), drawing switch (bit 2), parameter (>> 4)
    int16_t drawingValue = 0;
    int16_t linkStaves[2] = {-1, -1};
    int16_t slurValue2400 = 0;
    NativeHook hook;
    int16_t microtone = 0, arpeggioDelay = 0, arpeggioStep = 0, arpeggioDown = 0;
    uint8_t after13Bit = 0; int16_t after13Value = 0, afterHook = 0;
    int16_t arrow = 0, rows = 0, trillLength = 0;
};

struct NativeSign {
    int8_t code = 60;                // pitch, or -1 rest, -2 blank ...
    uint8_t velocity = 64;
    uint8_t byte16 = 0;
    uint8_t flagBits = 0;            // bit 0 chord, 1 beam, 2 stem down, 3 .. 6 further flags
    int8_t display = 0;
    uint32_t duration = 40320;
    uint8_t high4 = 0, low4 = 0, bitsByte = 0;
    uint8_t four[4] = {0, 0, 3, 0};
    int16_t share = 100;
    uint8_t fret = 0, string = 0;
    uint8_t ordered[3] = {0, 0, 0};  // first, second, third (written in the order the code asks)
    uint8_t byteAfter = 0, displayKind = 0;
    uint32_t secondDuration = 0;
    int16_t delay = 0;
    uint8_t effectByte = 0;          // 1: an effect record follows
    NativeEffect effect;
    uint8_t last = 0;
};

// A note-matching rule of a staff: its tests, the template whose values replace a matching
// note's (velocity 255, played length 0xFFFF and delay 32767 keep the note's), its playback
// parameters and options.
struct NativeRule {
    std::string name;
    int16_t ruleClass = -1, legend = 1, pitch = -1, colour = -1, instrument = 0;
    NativeSign templateSign = [] {
        NativeSign s;
        s.velocity = 255;
        s.duration = 80640;
        s.share = -1;
        s.delay = 32767;
        return s;
    }();
    NativeEffect parameters;
    uint8_t routeOff = 0, pitchClass = 0, keyRelative = 0, accidentalTest = 0, accidental = 2;
    uint8_t options = 2;             // bit 0 continue, bit 1 keep
    uint8_t velocityTest = 0;
    int16_t velocities[4] = {0, 127, 0, 127};  // accepted minimum, maximum; mapped onto
    uint8_t givesFundamental = 0, interval = 0;
    uint8_t markTest = 0, markCode = 0, removeMark = 0;
};

struct NativeTextObject {
    uint32_t start = 0, top = 0, end = 40320, bottom = 0;
    int16_t values[2] = {0, 0};
    NativeTextStyle style;
    std::string text;
    int16_t lengthOverride = 0;      // non-zero: stored instead of the real length
    uint8_t line = 0;
    int16_t pass = 0;
    uint32_t anchor = uint32_t(-2);
};

struct NativeKeyClef {
    int16_t measure = 0;
    uint8_t clefType = 1;
    int8_t clefLine = 0, clefOctave = 0;
    uint8_t clefNote = 64, clefSize = 100, clefByte = 0;  // the bottom line's note: E4 under a G clef
    uint8_t visibility = 7, byte2368 = 0, byte2 = 0;
    uint8_t accidentals[7] = {0, 0, 0, 0, 0, 0, 0};
    uint8_t tonic = 0, tonicAccidental = 0, mode = 1, cancellation = 2;
    uint8_t effectFlag = 0;
    NativeEffect effect;
    std::vector<int16_t> karaoke;    // 256 values; empty gives the identity
};

struct NativeCurve {
    char kind[5] = "Volu";
    int16_t minimum = 0, maximum = 200, display = 35;
    uint8_t flags = 0, off = 0;
    std::string name;
    std::vector<std::pair<int32_t, int16_t>> points;
};

// A neck reference that only names its neck (no definition follows).
struct NativeNeck {
    int32_t id = 0;
};

struct NativeChord {
    NativeNeck neck;
    uint8_t step = 0, accidental = 0;
    int8_t third = 0, fifth = 0, seventh = 0, ninth = 0;
    uint8_t flags = 0, octave = 4;
    std::string text;
};

// A chord diagram of a staff, at its time.
struct NativeDiagram {
    NativeChord chord;
    int32_t time1 = 0, time2 = 480;
    uint32_t value1 = 0, value2 = 0;
    int16_t values2048[2] = {0, 0};
    int16_t value = 0;
    uint8_t byte = 0;
    uint8_t values515[3] = {0, 0, 0};
    uint8_t keepTime = 1;
    uint32_t seal = 0;
    int8_t frets[6] = {-1, 3, 2, 0, 1, 0};
    uint8_t firstFret = 1;
    std::vector<std::array<uint8_t, 3>> barres;
};

struct NativeDigitalTrack {
    int16_t volume = 100, pan = 0;
    uint8_t frame = 0, frameColour = 0, background = 0, waveform = 1, waveColour = 0, timeStamp = 0;
    NativeTextStyle timeStampStyle;
    std::vector<int32_t> markers;
    uint8_t codec = 0;
    std::vector<int16_t> samples;    // written as one kind-1 chunk after a kind-0 chunk of silence
    uint32_t silence = 0;
};

// An effect object of a staff: its name, span and ribbon area, and its 107-byte parameter block
// as stored (big-endian, the equaliser's 12 bytes included); `Set16` and `Set8` fill a field of it
// at its offset.
struct NativeFXObject {
    std::string name;
    int32_t start = 0, end = 161280, top = -42, bottom = -10;
    uint8_t shown = 1;
    uint8_t param[107] = {};
    void Set16(int offset, int16_t v)
    {
        param[offset] = uint8_t(uint16_t(v) >> 8);
        param[offset + 1] = uint8_t(v);
    }
    void Set8(int offset, uint8_t v) { param[offset] = v; }
};

// A fretted tablature of a staff, in the order the file stores it (strings from the top line).
struct NativeTablature {
    uint32_t kind = 0;               // a neck identifier
    struct String {
        int16_t topFret = 24, openPitch = 64, firstFret = 0;
    };
    std::vector<String> strings;
    int16_t count = -1;              // the stored string count; -1: the strings' number
    uint8_t neckByte = 0, labelStyle = 0;
    int16_t handSpan = 5, moveCost = 20, openCost = 0, changeCost = 1, lookAhead = 8, gapCost = 200;
    int16_t digitSize = 10, textFace = 17;
    uint8_t groupSlurred = 0, lineColour = 0, digitColour = 0;
    uint8_t display = 0x02;
    int16_t topOffset = 16;
    uint8_t capo = 0, showTuning = 0, showTAB = 0;
    uint8_t drawMarks = 1, eraseUnder = 1, showCapo = 1;
    int8_t labelShift = 0;
    uint8_t servesGroup = 1;
    // An accordion layout: rows and bass rows as stored (any count), the right hand's buttons
    // button by button and row by row (16 x rows pairs of pitches, pushed then pulled), the left
    // hand's cells column by column (8 x bass rows, each name, notes, name, notes).
    struct Accordion {
        int16_t display = 0;
        uint8_t lines = 1;
        int16_t span = 1;
        std::string texts[6];
        int16_t firstButton = 1;
        int16_t rows = 0, bassRows = 0;
        std::string rowNames[3];
        std::vector<std::pair<int8_t, int8_t>> buttons;
        std::vector<std::array<std::string, 4>> cells;
    };
    std::optional<Accordion> accordion;
    // The harmonica settings: a reference model (no model of the user's own is written), its key,
    // styles and the stored switches byte (bit 0 bends, 1 overblows, 2 smoothing, 3 other side,
    // 4 slide circle).
    struct Harmonica {
        int16_t model = 0, key = 0, symbols = 0;
        uint8_t layout = 0, switches = 0, showUnplaced = 0, lines = 0;
    };
    Harmonica harmonica;
    // The standard six strings, E A D G B E from the bottom line up.
    static std::vector<String> Guitar()
    {
        return {{24, 64, 0}, {24, 59, 0}, {24, 55, 0}, {24, 50, 0}, {24, 45, 0}, {24, 40, 0}};
    }
};

struct NativeStaff {
    int16_t type = 0;
    uint32_t id = 0;
    std::string name;
    NativeTextStyle nameStyle;
    int16_t nameMode = 1;
    int16_t nameOffsets[2] = {0, 0};
    int16_t nameAttribute = 0;
    std::string abbreviation;
    int16_t abbreviationOffsets[2] = {0, 0};
    int16_t abbreviationAttribute = 0;
    NativeTextStyle abbreviationStyle;
    uint8_t placement = 0, playback = 1;
    int16_t instrument = 0;
    int16_t concertOffset = 0;
    uint8_t hidden = 0;
    uint8_t numberMode = 1, chordAnalysis = 0, chordLine = 0;
    uint8_t chordSettings[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int16_t chordValues[2] = {0, 0};
    NativeTextStyle chordStyles[2];
    uint8_t chordLineShown = 0, textLineSetting = 0, gridMode = 0;
    int16_t gridValue = 0;
    std::string chordLineText;
    NativeTextStyle chordLineStyle;
    NativeTextStyle numberStyle;
    int16_t numberInterval = 1;
    uint8_t numberBits = 0;
    uint8_t neckByte = 0;
    int16_t drumSubdivisions = 4, height = 40, baseLine = 32, chordBaseLine = 0;
    int16_t scale = 72;
    uint8_t colours[5] = {0, 0, 0, 0, 0};
    std::vector<NativeSign> signs;
    bool longSignCount = false;      // -1 and a 32-bit count
    uint8_t lyricsByte = 0;
    std::string lyricsText;
    NativeTextStyle lyricsTextStyle;
    int16_t lyricsValue = 0;
    uint8_t staffBytes[7] = {0, 0, 0, 0, 0, 0, 0};
    std::vector<NativeTextObject> texts;
    NativeTextStyle textStyle;
    std::vector<NativeDiagram> diagrams;
    uint8_t lyricsShown = 0;
    NativeTextStyle lyricsStyles[2];
    uint8_t setting1536 = 0, lyricsSetting = 0;
    int16_t lyricsBaseLine = 0;
    std::vector<NativeKeyClef> keys = {NativeKeyClef{}};   // measure 0 at least, in a real file
    int16_t firstNumbered = 1, numberOffset = 0;
    uint8_t prefix = 0, numbersAtSystemStarts = 0;
    int16_t numberLine = 0;
    uint8_t mergedNext = 0, mergedPrevious = 0;
    NativeDigitalTrack track;        // type 10 only
    // Lines -5 .. 10: a plain staff shows its five lines 0 .. 4.
    uint8_t lineVisibility[16] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    int16_t baseValues[2] = {0, 0};
    uint8_t switches1904 = 0, byte1904 = 0, switches2128 = 0, byte1904b = 0, byte1904c = 0, byte1904d = 0;
    uint8_t byte2048 = 0;
    std::string text32;
    std::vector<NativeCurve> curves;
    std::vector<NativeFXObject> fxObjects;
    std::vector<NativeRule> rules;
    uint8_t byte42a = 0, stemByte = 0, byte42b = 0, nameJustification = 0;
    uint8_t slope = 26;              // the stored byte: the limit plus one
    uint8_t beam = 0;                // 0: thickness 12 and gap 6
    uint8_t singer = 2;              // 2: no singer block
    uint8_t textLine2368 = 0;
    int8_t partialBeam = 0;
    uint32_t value2400 = 0;
    std::optional<NativeTablature> tablature;
};

struct NativeRepeat {
    int16_t measure = 0;
    int16_t position = 0;
    int16_t bar = 0;
    std::string text;
    NativeTextStyle style;
    int16_t dx = 0, dy = 0;
    int16_t action = 0, target = 0, al = 0, rule = 0, passes = 0;
    uint8_t volta[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t colour = 0;
};

// A sampled sound of an instrument ('DGIT' chunk): format 0x101 has six zones and 0x200 twelve,
// 0x300 and 0x400 the zones given (0x400 with the options and the zones' extra bytes). One sample
// is written for each zone when `samples` is not empty (a missing one as an empty sample).
struct NativeDigit {
    int16_t format = 0x400;
    int16_t zones = 2;
    std::vector<std::vector<uint8_t>> samples;
    uint16_t sampleFlags = 0;   // bit 3: packed
    // Playable: every sample is 16-bit at 44100 Hz, root key 60, looped over its whole length; the
    // set's base values are a fixed key of 60 and a velocity cross-fade of 64 between 0 and 127,
    // with the velocity filter (low-pass stages at twice the root frequency) when `filter` is set.
    bool playable = false;
    bool filter = false;
};

struct NativeInstrument {
    int16_t present = 1;
    std::string name = "Piano";
    uint8_t option = 0, drum = 0;
    uint32_t soundBase = 0;
    int16_t device = 9;
    int8_t transposition = 0;
    int16_t values[3] = {0, 0, 0};
    uint8_t switches[4] = {1, 1, 0, 0};
    int16_t switchValues[4] = {100, 64, 0, 0};
    bool midiChunk = true;
    int16_t program = 0;
    uint8_t bankHi = 0, bankLo = 0, midiByte = 0;
    bool digitChunk = false;
    NativeDigit digit;
};

struct NativeTarget {
    std::string name;
    int16_t measure = 0;
    uint8_t hidden = 0;
};

// A free page object of a score section.
struct NativeFreeObject {
    uint8_t kind = 3;                // a rectangle
    int32_t values[2] = {0, 0};
    int16_t value3 = 0;
    std::string strings[2];
    std::string data;                // text bytes or picture data
    int32_t lengthOverride = 0;      // non-zero: stored instead of the real length
    uint8_t rule = 0;
    int16_t page = 0;
    int16_t rect[4] = {100, 100, 300, 200};  // left, top, right, bottom (0.1 mm)
    uint8_t anchor = 0, front = 1;
    NativeTextStyle style;
    uint8_t justification = 0, pictureFormat = 0;
    int16_t colour = 0, thickness = 1, value = 0;
    uint8_t singleLine = 0;
    int16_t rotation = 0;
    int32_t view = 0;
    int16_t valuePlusOne = 0;
    uint8_t flags = 0;               // bit 0 screen only
};

// A range matrix: rows switched off and the entries placing items (accompaniments, rhythms) on
// measures from a start offset in the item's own bars.
struct NativeMatrixRange {
    int16_t row = 0, first = 0, last = 0, start = 0, item = 0;
};
struct NativeMatrix {
    std::vector<uint8_t> rowsOff;  // row indexes switched off
    std::vector<NativeMatrixRange> ranges;
};
// An accompaniment: its chord source (-1 the grid, -2 - k the root k, a staff index), its style
// (0..2 plain chords, 3 the pattern) and the pattern, a staff of notes written for C7(9).
struct NativePattern {
    std::string name = "Pattern";
    int32_t length = 161280, barLength = 161280;
    int16_t clef = 1;
    NativeStaff staff;
};
struct NativeAccompaniment {
    std::string name = "Accompaniment";
    int16_t source = -1, style = 0, octave = 0, instrument = 0;
    uint8_t gridVoicing = 0;
    bool hasPattern = false;
    NativePattern pattern;
};
// A rhythm of `length` measures, one track of notes per percussion instrument.
struct NativeRhythmTrack {
    std::string name = "Drums";
    int16_t instrument = 0;
    std::vector<NativeSign> notes;
};
struct NativeRhythm {
    uint8_t flag = 0;
    std::string name = "Rhythm";
    int16_t length = 1, numerator = 4, denominator = 4;
    std::vector<NativeRhythmTrack> tracks;
};

struct NativeScore {
    int16_t zoom = 72;
    uint8_t displayMode = 1;
    int16_t pageZoom = 72;
    int16_t value = 0;           // the base tempo: whole part (0: none given)
    int16_t tempoPercent = 100;
    uint32_t value1584 = 0;      // and fraction in 1/65535
    int16_t widthFactor = 10;
    uint8_t metronome = 0; int16_t click = 1, clickInstrument = 0;
    uint8_t clickNote = 60; int16_t bellInstrument = 0;
    uint8_t drawFlag = 0, bellNote = 72, accompaniments = 0, option = 0, loop = 0, rhythms = 0;
    uint8_t viewPlayback = 0, option2 = 0, gridOption = 0;
    uint32_t gridNeck = 0;
    int16_t markedMeasure = -1;
    std::vector<NativeStaff> staves;
    std::vector<NativeRepeat> repeats;
    int16_t repeatHighest = -1;      // -1: the highest measure of the records
    bool playedOrder = false;
    std::vector<int16_t> played;
    std::vector<NativeInstrument> instruments;
    std::vector<std::vector<NativeChord>> grid;   // one entry per grid measure
    std::vector<NativeAccompaniment> accompanimentList;
    NativeMatrix accompanimentMatrix;
    std::vector<NativeRhythm> rhythmList;
    NativeMatrix rhythmMatrix;
    NativeTextStyle gridStyle;
    uint8_t docDisplay = 0, option3 = 0, concertKey = 0;
    std::vector<NativeMeasure> measures = {NativeMeasure{}};
    uint8_t lastOption = 0;
    NativeEngraver engraver;
    std::vector<NativeFreeObject> freeObjects;
    bool longFreeObjectCount = false;  // 32767 and a 32-bit count
    std::vector<NativePartGroup> partGroups;
    std::vector<NativeTarget> targets;
    bool factoryEngraving = false;  // its engraving style the factory one (else plausible widths)
};

struct NativeDocument {
    NativeHeader header;
    NativeTitle titles[3];
    NativeViews views;
    uint32_t values[3] = {0, 0, 0};
    std::string comment;
    std::string email;
    uint8_t options[4] = {0, 0, 0, 0};
    NativePageSetup pageSetups[5];
    uint8_t hostDisplay = 0, showHidden = 0, customPaper = 0;
    int16_t paper[4] = {0, 0, 595, 842};   // left, top, right, bottom
    int16_t page[4] = {18, 18, 577, 824};
    uint8_t orientation[2] = {0, 0};
    uint8_t freeObjectOption = 0, option1920 = 0, pairByte = 3;
    int16_t pairValue = -1;
    uint16_t writerBuild = 1000;
    std::vector<NativeScore> scores;  // empty: one minimal score
    int16_t currentScore = 0;
    int16_t scoreCountOverride = 0;   // non-zero: stored instead of the real count
    uint8_t trailerDisplay = 0;
    uint8_t dates = 1;
    uint32_t created = 3000000000u, secondDate = 0, modified = 3100000000u;
    int16_t saveCount = 4;
    int16_t blockKind = 0;
    std::vector<uint8_t> block;
    int16_t outputLevel = 100;
    char closing[5] = "VURO";
};

// Record writers. Each marks its start under `name` in the open scope.
void WriteTextStyle(NativeWriter& w, const NativeTextStyle& s);
void WriteDocumentHeader(NativeWriter& w, const NativeHeader& h);
void WriteTitleRecord(NativeWriter& w, const NativeTitle& t);
void WriteHeaderFooter(NativeWriter& w, const NativeHeaderFooter& t);
void WritePageSetup(NativeWriter& w, const NativePageSetup& p);
void WriteMeasureEntry(NativeWriter& w, const NativeMeasure& m);
void WriteEngraver(NativeWriter& w, const NativeEngraver& e);
// `factory`: the factory engraving style; otherwise the same plausible width in every word but the
// tie records, which both write as a new score's (a tie of thickness 0 draws nothing).
void WriteGraphicSettings(NativeWriter& w, bool factory = false);
void WritePartGroups(NativeWriter& w, const std::vector<NativePartGroup>& groups);
void WriteStaffHeightEvents(NativeWriter& w);
void WriteStaffLook(NativeWriter& w);
void WriteViews(NativeWriter& w, const NativeViews& v);
void WriteMark(NativeWriter& w, const NativeMark& m);
void WriteEffectRecord(NativeWriter& w, const NativeEffect& e);
void WriteSign(NativeWriter& w, const NativeSign& s);
void WriteTextObject(NativeWriter& w, const NativeTextObject& t);
void WriteKeyClef(NativeWriter& w, const NativeKeyClef& k);
void WriteNeckReference(NativeWriter& w, const NativeNeck& n);
void WriteTablature(NativeWriter& w, const NativeTablature& t);
void WriteCurves(NativeWriter& w, const std::vector<NativeCurve>& curves);
void WriteDigitalTrack(NativeWriter& w, const NativeDigitalTrack& t);
void WriteStaff(NativeWriter& w, const NativeStaff& s);
void WriteRepeat(NativeWriter& w, const NativeRepeat& r);
void WriteMatrix(NativeWriter& w, const NativeMatrix& m = NativeMatrix{});
void WriteInstrument(NativeWriter& w, const NativeInstrument& i);
void WriteChordDefinition(NativeWriter& w, const NativeChord& c);
void WriteDiagram(NativeWriter& w, const NativeDiagram& d);
void WriteDigit(NativeWriter& w, const NativeDigit& d);
void WriteTargets(NativeWriter& w, const std::vector<NativeTarget>& targets);
void WriteScoreSection(NativeWriter& w, const NativeScore& s);
void WriteOutputConfig(NativeWriter& w, int16_t level);
void WriteDocumentTrailer(NativeWriter& w, const NativeDocument& d);
// The whole file.
void WriteNativeFile(NativeWriter& w, const NativeDocument& d);
