// zv-dump [--tune X] FILE: loads any score file the system reads and prints its model as JSON
// (the shape is described in tools/zv_dump/score_dump.h). A file that cannot be loaded prints the reason on
// standard error and the command exits with status 1; wrong usage exits with 2. An ABC file is
// read at its first tune, or at the tune of X number X (`--tune X`, or `FILE.abc#X`).
#include "registration/layer_hooks.h"
#include "score/document.h"
#include "tablature_chords/diagrams/chord_library.h"
#include "tools/zv_dump/formats.h"
#include "tools/zv_dump/score_dump.h"

#include "platform/files/current_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// A tune number: digits only, at most nine.
bool ChiffresSeuls(const char* s)
{
    size_t n = 0;
    while (s[n] >= '0' && s[n] <= '9') n++;
    return n > 0 && n <= 9 && s[n] == 0;
}
}  // namespace

int main(int argc, char** argv)
{
    int k = 1;
    if (argc == 4 && std::strcmp(argv[1], "--tune") == 0 && ChiffresSeuls(argv[2])) {
        gNumeroTuneABC = std::atoi(argv[2]);
        k = 3;
    } else if (argc != 2) {
        std::fprintf(stderr, "usage: zv-dump [--tune X] FILE\n");
        return 2;
    }
    // The same upward calls as the plug-in's, so that the model printed is the one it builds.
    RegisterLayerHooks();
    // The chord-diagram library the build made, as the plug-in loads it at start-up: placements
    // print the library diagram they show.
    ChargeDiagrammesAccordGeneral(ZV_CHORD_LIBRARY);
    std::string chemin = argv[k];
    const size_t diese = chemin.rfind('#');
    if (gNumeroTuneABC < 0 && diese != std::string::npos && ChiffresSeuls(chemin.c_str() + diese + 1) &&
        !FileExist(chemin.c_str())) {
        gNumeroTuneABC = std::atoi(chemin.c_str() + diese + 1);
        chemin.resize(diese);
    }
    DialogPartition document;
    std::string raison;
    const char* format = nullptr;
    if (!ChargeDocument(&document, chemin.c_str(), &raison, &format)) {
        std::fprintf(stderr, "zv-dump: %s: %s\n", argv[k], raison.c_str());
        return 1;
    }
    std::string json = DumpDocument(&document, format);
    LibereDocument(&document);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}
