// Writes the example page's native score files with the test writer of native files:
//
//     make_native_examples FOLDER
//
// "rich.mus" holds four staves over eight measures with chords, ties, repeats and a key change;
// "minimal.mus" one staff of one measure, a rising C major arpeggio; "effects.mus" three staves
// heard through the digital effects: a flute melody in a reverb and a guitar's chords through a wah
// that opens with their level, both swept from side to side by a pan LFO, strings in the reverb;
// "track.mus" a piano line over a digital track recorded for it (a decaying tone on every beat),
// whose repeated measures show one row of cells a pass;
// "leadsheet.mus" a melody over a chord grid that a piano pattern, a bass and a drum rhythm play,
// the grid's names on the melody's chord line;
// "tablature.mus" a guitar staff with its tablature under it and a lute tablature staff;
// "squeezebox.mus" a tune over a two-row diatonic accordion's tablature, its left-hand basses on
// the chord line, and the same tune over a harmonica's tablature on the Diatonic Major model;
// "diagrams.mus" a guitar melody with a chord diagram over each measure (the library's shapes).
#include "score/native/native_tablature.h"
#include "tests/support/native_fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The smallest score that still shows something on its page: a score without staves draws an
// empty sheet, which tells a reader of the example page nothing about the look it is shown in.
NativeDocument OneMeasureDocument()
{
    NativeDocument d = MinimalNativeDocument();
    d.titles[0].text = "One measure";
    d.titles[0].style.size = 18;
    d.titles[0].justification = 1;
    d.titles[0].offsets[1] = d.titles[0].offsets[3] = 40;

    NativeScore& score = d.scores.front();
    NativeStaff piano;
    piano.id = 1;
    piano.name = "Piano";
    piano.abbreviation = "Pno.";
    for (int8_t pitch : {60, 64, 67, 72}) {
        NativeSign quarter;
        quarter.code = pitch;
        quarter.duration = 40320;
        piano.signs.push_back(quarter);
    }
    piano.keys = {NativeKeyClef{}};   // G clef, C major
    score.staves = {piano};
    score.instruments = {NativeInstrument{}};
    return d;
}

// A melody over C, Am, F and G7, one chord diagram above each measure, drawn from the diagrams'
// own marks and fingers and linked to the library by their chords.
NativeDocument DiagramsDocument()
{
    NativeDocument d = MinimalNativeDocument();
    d.titles[0].text = "Chord diagrams";
    d.titles[0].style.size = 18;
    d.titles[0].justification = 1;
    d.titles[0].offsets[1] = d.titles[0].offsets[3] = 10;
    NativeScore& score = d.scores.front();
    NativeStaff guitar;
    guitar.id = 1;
    guitar.name = "Guitar";
    guitar.abbreviation = "Gtr.";
    guitar.keys = {NativeKeyClef{}};
    constexpr int32_t kNoire = 40320, kMesure = 4 * kNoire;
    struct Forme {
        const char* nom;
        int8_t tierce, septieme;
        uint8_t pas;
        const char marques[7];
        std::vector<std::array<uint8_t, 3>> doigts;  // fret from the nut (0 the first), string, string
        int8_t notes[4];
    } formes[] = {
        {"C", 0, 2, 0, {'x', 0, 0, 'o', 0, 'o', 0}, {{2, 1, 1}, {1, 2, 2}, {0, 4, 4}}, {60, 64, 67, 72}},
        {"Am", -1, 2, 5, {'x', 'o', 0, 0, 0, 'o', 0}, {{1, 2, 2}, {1, 3, 3}, {0, 4, 4}}, {57, 60, 64, 69}},
        {"F", 0, 2, 3, {0, 0, 0, 0, 0, 0, 0}, {{0, 0, 5}, {2, 1, 1}, {2, 2, 2}, {1, 3, 3}}, {53, 57, 60, 65}},
        {"G7", 0, -1, 4, {0, 0, 'o', 'o', 'o', 0, 0}, {{2, 0, 0}, {1, 1, 1}, {0, 5, 5}}, {55, 59, 62, 65}},
    };
    int32_t temps = 0;
    for (const Forme& f : formes) {
        for (int8_t pitch : f.notes) {
            NativeSign quarter;
            quarter.code = pitch;
            quarter.duration = kNoire;
            guitar.signs.push_back(quarter);
        }
        NativeDiagram diagram;
        diagram.chord.step = f.pas;
        diagram.chord.accidental = 2;
        diagram.chord.third = f.tierce;
        diagram.chord.seventh = f.septieme;
        diagram.chord.ninth = 2;
        diagram.chord.text = f.nom;
        diagram.time1 = temps;
        diagram.time2 = temps + kNoire;
        diagram.values2048[1] = 10;       // a little wider than the quarter it stands over
        diagram.value1 = uint32_t(-560);  // above the staff (in hundredths of its size)
        diagram.value2 = uint32_t(-140);
        diagram.byte = 1;                // with the chord's name
        diagram.keepTime = 0;            // placed by time
        for (int k = 0; k < 6; k++) diagram.frets[k] = int8_t(f.marques[k]);
        diagram.firstFret = 1;
        diagram.barres = f.doigts;
        guitar.diagrams.push_back(diagram);
        temps += kMesure;
    }
    score.staves = {guitar};
    score.instruments = {NativeInstrument{}};
    return d;
}

// Offsets of the stored effect parameters the example sets (big-endian, see the reader).
namespace fx {
constexpr int kResonateur = 0, kPanning = 6, kReverb = 8;
constexpr int kWahFrequenceMin = 32, kWahFrequenceMax = 34, kWahVolumeMin = 36, kWahVolumeMax = 38;
constexpr int kWahResonance = 40, kWahGain = 43;
constexpr int kPanLFOMin = 71, kPanLFOMax = 73, kPanLFOPeriode = 75;
constexpr int kReverbTemps = 89, kReverbPuissance = 91, kReverbPingPong = 93;
}  // namespace fx

NativeDocument EffectsDocument()
{
    constexpr int kMesures = 8;
    constexpr uint32_t N = 40320;
    NativeDocument d = MinimalNativeDocument();
    d.titles[0].text = "Effects";
    d.titles[0].style.size = 18;
    d.titles[0].justification = 1;
    d.titles[0].offsets[1] = d.titles[0].offsets[3] = 40;
    NativeScore& score = d.scores.front();
    score.measures.assign(kMesures, NativeMeasure{});
    score.value = 100;  // quarters a minute
    const int32_t fin = int32_t(kMesures * 4 * N);

    NativeInstrument flute, guitar, strings;
    flute.name = "Flute", flute.program = 73;
    guitar.name = "Guitar", guitar.program = 27;
    strings.name = "Strings", strings.program = 48;
    score.instruments = {flute, guitar, strings};

    NativeStaff melody;
    melody.id = 1, melody.name = "Flute", melody.abbreviation = "Fl.", melody.instrument = 0;
    const int8_t tune[] = {72, 74, 76, 79, 77, 76, 74, 72, 71, 72, 74, 67};
    for (int m = 0; m < kMesures; m++)
        for (int i = 0; i < 4; i++) {
            NativeSign note;
            // A breath at the end of every other bar.
            note.code = (m % 2 == 1 && i == 3) ? int8_t(-1) : tune[(m * 4 + i) % 12];
            note.velocity = 127;
            note.duration = N;
            melody.signs.push_back(note);
        }
    // The objects are markers: drawn on the ribbon while markers are shown, not on the page.
    NativeFXObject salle;
    salle.name = "Hall", salle.start = 0, salle.end = fin, salle.shown = 0;
    salle.Set16(fx::kReverb, 4);
    salle.Set16(fx::kReverbTemps, 2500), salle.Set16(fx::kReverbPuissance, 60), salle.Set16(fx::kReverbPingPong, 1);
    NativeFXObject balayage;
    balayage.name = "Pan LFO", balayage.start = 0, balayage.end = fin, balayage.shown = 0;
    balayage.Set16(fx::kPanning, 3);
    balayage.Set16(fx::kPanLFOMin, -90), balayage.Set16(fx::kPanLFOMax, 90), balayage.Set16(fx::kPanLFOPeriode, 2000);
    melody.fxObjects = {balayage, salle};

    NativeStaff chords;
    chords.id = 2, chords.name = "Guitar", chords.abbreviation = "Gtr.", chords.instrument = 1;
    const int8_t roots[] = {48, 53, 55, 48};
    for (int m = 0; m < kMesures; m++)
        for (int i = 0; i < 8; i++)
            for (int k = 0; k < 3; k++) {
                NativeSign note;
                note.code = int8_t(roots[(m / 2) % 4] + (k == 0 ? 0 : k == 1 ? 7 : 16));
                // Softer then louder within each bar: the wah follows.
                note.velocity = uint8_t(20 + 6 * i);
                note.duration = N / 2;
                note.flagBits = k < 2 ? 0x01 : 0;
                chords.signs.push_back(note);
            }
    NativeFXObject wah;
    wah.name = "Wah", wah.start = 0, wah.end = fin, wah.shown = 0;
    wah.Set16(fx::kResonateur, 4);
    wah.Set16(fx::kWahFrequenceMin, 400), wah.Set16(fx::kWahFrequenceMax, 2400);
    wah.Set16(fx::kWahVolumeMin, 5), wah.Set16(fx::kWahVolumeMax, 40);
    wah.Set16(fx::kWahResonance, 70), wah.Set16(fx::kWahGain, 70);
    chords.fxObjects = {wah, balayage};

    NativeStaff held;
    held.id = 3, held.name = "Strings", held.abbreviation = "Str.", held.instrument = 2;
    for (int m = 0; m < kMesures; m++)
        for (int k = 0; k < 2; k++) {
            NativeSign note;
            note.code = int8_t(roots[(m / 2) % 4] + 12 + 7 * k);
            note.velocity = 80;
            note.duration = 4 * N;
            note.flagBits = k == 0 ? 0x01 : 0;
            held.signs.push_back(note);
        }
    held.fxObjects = {salle};

    score.staves = {melody, chords, held};
    return d;
}

// The stem directions an editor stores with its notes (the tests' signs leave every stem up):
// a note on or above the middle line of its clef takes its stem down; a chord or a beamed run
// follows its member farthest from the middle line. `middle(time)` is the middle line's pitch.
template <typename F>
void StemsAsEngraved(NativeStaff& staff, F middle)
{
    std::vector<NativeSign>& signs = staff.signs;
    uint32_t time = 0;
    for (size_t first = 0; first < signs.size();) {
        size_t last = first;
        // Chord members (bit 0) and beamed notes (bit 1) go on into the next sign.
        while (last + 1 < signs.size() && (signs[last].flagBits & 0x03) != 0) last++;
        const int m = middle(time);
        int farthest = 0;
        for (size_t k = first; k <= last; k++)
            if (signs[k].code >= 0 && std::abs(signs[k].code - m) > std::abs(farthest)) farthest = signs[k].code - m;
        bool any = false;
        for (size_t k = first; k <= last; k++) any = any || signs[k].code >= 0;
        const bool down = any && farthest >= 0;
        for (size_t k = first; k <= last; k++) {
            if (signs[k].code < 0) continue;
            signs[k].flagBits = uint8_t(down ? signs[k].flagBits | 0x04 : signs[k].flagBits & ~0x04);
            if ((signs[k].flagBits & 0x01) == 0) time += signs[k].duration;
        }
        first = last + 1;
    }
}

// A tune around G (no F in it) for a two-row accordion and a harmonica in C: each standard staff has the
// instrument's tablature under it, whose buttons and holes the choice finds when it is drawn.
NativeDocument SqueezeboxDocument()
{
    constexpr uint32_t N = 40320;
    NativeDocument d = MinimalNativeDocument();
    d.titles[0].text = "Squeeze-box and harmonica";
    d.titles[0].style.size = 18;
    d.titles[0].justification = 1;
    d.titles[0].offsets[1] = d.titles[0].offsets[3] = 40;
    NativeScore& score = d.scores.front();
    score.measures.assign(4, NativeMeasure{});
    score.value = 112;
    NativeInstrument accordeon, harmonica;
    accordeon.name = "Accordion", accordeon.program = 21;
    harmonica.name = "Harmonica", harmonica.program = 22;
    score.instruments = {accordeon, harmonica};
    // Quarters, then two halves; a third on the last beat of the second measure and at the end.
    struct Note {
        int8_t hauteur;
        uint32_t duree;
        uint8_t accord;
    };
    const Note air[] = {{67, N, 0}, {71, N, 0}, {74, N, 0},     {71, N, 0},        {72, N, 0},     {76, N, 0},
                        {74, N, 0}, {71, N, 1}, {67, N, 0},     {69, N, 0},        {71, N, 0},     {72, N, 0},
                        {74, N, 0}, {72, 2 * N, 0}, {71, 2 * N, 1}, {67, 2 * N, 0}};
    auto portee = [&](uint32_t id, const char* nom, int16_t instrument) {
        NativeStaff s;
        s.id = id, s.name = nom, s.instrument = instrument;
        s.height = 150;
        for (const Note& n : air) {
            NativeSign signe = NativeNote(n.hauteur, int32_t(n.duree), n.accord);
            signe.fret = signe.string = 0xFF;  // placed by the choice
            s.signs.push_back(signe);
        }
        s.keys = {NativeKeyClef{}};
        NativeTablature t;
        t.display = 0;
        t.topOffset = 84;
        t.digitSize = 10;
        s.tablature = t;
        StemsAsEngraved(s, [](uint32_t) { return 71; });
        return s;
    };
    NativeStaff a = portee(1, "Accordion", 0);
    a.tablature->kind = kTablatureAccordeon;
    a.tablature->accordion = TwoRowAccordionLayout();
    a.tablature->showCapo = 1;  // the row names at the start
    NativeStaff h = portee(2, "Harmonica", 1);
    h.tablature->kind = kTablatureHarmonica;
    h.tablature->harmonica.key = 60;
    h.tablature->harmonica.lines = 1;
    h.tablature->harmonica.showUnplaced = 1;
    score.staves = {a, h};
    return d;
}

// The lead sheet with the grid's chord names typed on the melody's chord line.
NativeDocument LeadSheetDocument()
{
    NativeDocument d = LeadSheetNativeDocument();
    for (NativePageSetup& setup : d.pageSetups) setup.indent = 100;
    for (NativeScore& score : d.scores) score.factoryEngraving = true;
    for (NativeView& view : d.views.views) view.factoryEngraving = true;
    NativeStaff& melody = d.scores.front().staves[0];
    TypeLeadSheetChordLine(melody);
    StemsAsEngraved(melody, [](uint32_t) { return 71; });
    return d;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_native_examples FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    // The page shows the score itself: no on-screen keyboard asked for in the comment.
    NativeDocument rich = RichNativeDocument(false);
    rich.comment = "";
    // The tests' document gives its staves a mark colour and its marked note a guitar technique,
    // values chosen to catch a reader that slips; the example shows black marks a reader knows:
    // the first note staccato, the cello's first note down-bow.
    for (NativeStaff& staff : rich.scores.front().staves) staff.colours[1] = 0;
    NativeSign& first = rich.scores.front().staves[0].signs.front();
    first.effect.marks.front().code = 60;
    first.effect.marks.front().placement = 64;   // at the head, away from the stem
    NativeSign& held = rich.scores.front().staves[1].signs.front();
    NativeMark downBow;
    downBow.code = 44;
    downBow.placement = 128;                     // over the staff
    held.effectByte = 1;
    held.effect.marks.push_back(downBow);
    // The violin reads the treble clef (middle line B4) up to the key change, the bass clef (D3)
    // after it; the cello reads the bass clef throughout.
    const uint32_t change = uint32_t(rich::kKeyChangeMeasure) * 4 * 40320;
    StemsAsEngraved(rich.scores.front().staves[0], [&](uint32_t t) { return t < change ? 71 : 50; });
    StemsAsEngraved(rich.scores.front().staves[1], [](uint32_t) { return 50; });
    // The tests' tie carries no curve (no thickness, flat ratios): the example's tie has the
    // shape a new tie gets, bowed under the stem-up heads.
    for (NativeSign& sign : rich.scores.front().staves[0].signs) {
        if (sign.effect.linkSource == 0) continue;
        NativeEffect& e = sign.effect;
        e.slurBytes[0] = 6;          // start x offset, points
        e.slurBytes[1] = 8;          // start y offset, down
        e.slurValues[0] = 500;       // ratios of the control point
        e.slurValues[1] = 1000;
        e.slurByte = 10;             // thickness
        e.slurTail[1] = 8;           // end y offset, down
    }
    // The tests write one width into every engraving-style word; the examples carry the style a
    // new score starts with, so that bars, brackets and stems have their engraved weights.
    for (NativeScore& score : rich.scores) score.factoryEngraving = true;
    for (NativeView& view : rich.views.views) view.factoryEngraving = true;
    // The tests' page setups have no first-system indent; the examples keep the 10 mm a new
    // document starts with, so that the full staff names stand on the page, left of the first
    // system, instead of running off its left edge.
    for (NativePageSetup& setup : rich.pageSetups) setup.indent = 100;
    NativeDocument minimal = OneMeasureDocument();
    for (NativePageSetup& setup : minimal.pageSetups) setup.indent = 100;
    for (NativeScore& score : minimal.scores) score.factoryEngraving = true;
    for (NativeView& view : minimal.views.views) view.factoryEngraving = true;
    NativeDocument effects = EffectsDocument();
    for (NativePageSetup& setup : effects.pageSetups) setup.indent = 100;
    for (NativeScore& score : effects.scores) score.factoryEngraving = true;
    for (NativeView& view : effects.views.views) view.factoryEngraving = true;
    StemsAsEngraved(effects.scores.front().staves[0], [](uint32_t) { return 71; });
    StemsAsEngraved(effects.scores.front().staves[1], [](uint32_t) { return 71; });
    NativeDocument track = TrackNativeDocument();
    for (NativePageSetup& setup : track.pageSetups) setup.indent = 100;
    for (NativeScore& score : track.scores) score.factoryEngraving = true;
    for (NativeView& view : track.views.views) view.factoryEngraving = true;
    StemsAsEngraved(track.scores.front().staves[0], [](uint32_t) { return 71; });
    NativeDocument tablature = TablatureNativeDocument();
    for (NativePageSetup& setup : tablature.pageSetups) setup.indent = 100;
    for (NativeScore& score : tablature.scores) score.factoryEngraving = true;
    for (NativeView& view : tablature.views.views) view.factoryEngraving = true;
    StemsAsEngraved(tablature.scores.front().staves[0], [](uint32_t) { return 71; });
    NativeDocument squeezebox = SqueezeboxDocument();
    for (NativePageSetup& setup : squeezebox.pageSetups) setup.indent = 100;
    for (NativeScore& score : squeezebox.scores) score.factoryEngraving = true;
    for (NativeView& view : squeezebox.views.views) view.factoryEngraving = true;
    NativeDocument diagrams = DiagramsDocument();
    for (NativePageSetup& setup : diagrams.pageSetups) setup.indent = 100, setup.systemSpacing = 300;
    for (NativeScore& score : diagrams.scores) score.factoryEngraving = true;
    for (NativeView& view : diagrams.views.views) view.factoryEngraving = true;
    StemsAsEngraved(diagrams.scores.front().staves[0], [](uint32_t) { return 71; });
    if (!WriteNativeDocument(rich).SaveFile(folder + "/rich.mus") ||
        !WriteNativeDocument(minimal).SaveFile(folder + "/minimal.mus") ||
        !WriteNativeDocument(effects).SaveFile(folder + "/effects.mus") ||
        !WriteNativeDocument(track).SaveFile(folder + "/track.mus") ||
        !WriteNativeDocument(LeadSheetDocument()).SaveFile(folder + "/leadsheet.mus") ||
        !WriteNativeDocument(tablature).SaveFile(folder + "/tablature.mus") ||
        !WriteNativeDocument(squeezebox).SaveFile(folder + "/squeezebox.mus") ||
        !WriteNativeDocument(diagrams).SaveFile(folder + "/diagrams.mus")) {
        std::fprintf(stderr, "make_native_examples: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
