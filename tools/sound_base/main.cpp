// zv-make-sound-base: converts a General MIDI SoundFont into the system's sound base.
//
//     zv-make-sound-base FONT.sf2 FOLDER [--version X.Y.Z] [--quiet]
//
// FOLDER receives "GMParams.rsr" and the folder base "Zarno.sdb"; an earlier base there is
// replaced once the new one is complete. What the base cannot hold is listed on standard error.
#include "tools/sound_base/sf2.h"
#include "tools/sound_base/sound_base_maker.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string font, folder;
    soundbase::Options options;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) options.version = argv[++i];
        else if (std::strcmp(argv[i], "--quiet") == 0) quiet = true;
        else if (font.empty()) font = argv[i];
        else if (folder.empty()) folder = argv[i];
        else font.clear(), i = argc;
    }
    if (font.empty() || folder.empty()) {
        std::fprintf(stderr, "usage: %s FONT.sf2 FOLDER [--version X.Y.Z] [--quiet]\n", argv[0]);
        return 2;
    }
    sf2::SoundFont sf;
    std::string error;
    soundbase::Report report;
    if (!sf2::ReadFile(font, &sf, &error) || !soundbase::MakeSoundBase(sf, folder, options, &report, &error)) {
        std::fprintf(stderr, "%s: %s\n", font.c_str(), error.c_str());
        return 1;
    }
    if (!quiet)
        for (const std::string& w : report.warnings) std::fprintf(stderr, "%s: %s\n", font.c_str(), w.c_str());
    std::fprintf(stderr, "%s: %d melodic and %d drum sounds, %d samples in %d files\n", folder.c_str(),
                 report.melodicSounds, report.drumSounds, report.samples, report.files);
    return 0;
}
