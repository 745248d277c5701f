// Writes the example page's native score files with the test writer of native files:
//
//     make_native_examples FOLDER
//
// "rich.mus" holds four staves over eight measures with chords, ties, repeats and a key change;
// "minimal.mus" one empty measure.
#include "tests/support/native_fixtures.h"

#include <cstdio>
#include <string>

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
    if (!WriteNativeDocument(rich).SaveFile(folder + "/rich.mus") ||
        !WriteNativeDocument(MinimalNativeDocument()).SaveFile(folder + "/minimal.mus")) {
        std::fprintf(stderr, "make_native_examples: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
