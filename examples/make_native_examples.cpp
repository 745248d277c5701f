// Writes the example page's native score files with the test writer of native files:
//
//     make_native_examples FOLDER
//
// "rich.mus" holds four staves over eight measures with chords, ties, repeats and a key change;
// "minimal.mus" one staff of one measure, a rising C major arpeggio.
#include "tests/support/native_fixtures.h"

#include <cstdio>
#include <string>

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
    // The tests write one width into every engraving-style word; the examples carry the style a
    // new score starts with, so that bars, brackets and stems have their engraved weights.
    for (NativeScore& score : rich.scores) score.factoryEngraving = true;
    for (NativeView& view : rich.views.views) view.factoryEngraving = true;
    NativeDocument minimal = OneMeasureDocument();
    for (NativeScore& score : minimal.scores) score.factoryEngraving = true;
    for (NativeView& view : minimal.views.views) view.factoryEngraving = true;
    if (!WriteNativeDocument(rich).SaveFile(folder + "/rich.mus") ||
        !WriteNativeDocument(minimal).SaveFile(folder + "/minimal.mus")) {
        std::fprintf(stderr, "make_native_examples: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
