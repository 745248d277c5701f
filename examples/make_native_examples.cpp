// Writes the example page's native score files with the test writer of native files:
//
//     make_native_examples FOLDER
//
// "rich.mus" holds four staves over eight measures with chords, ties, repeats and a key change;
// "minimal.mus" one staff of one measure, a rising C major arpeggio.
#include "tests/support/native_fixtures.h"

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
    if (!WriteNativeDocument(rich).SaveFile(folder + "/rich.mus") ||
        !WriteNativeDocument(minimal).SaveFile(folder + "/minimal.mus")) {
        std::fprintf(stderr, "make_native_examples: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
