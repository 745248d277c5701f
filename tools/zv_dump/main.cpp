// zv-dump FILE: loads any score file the system reads and prints its model as JSON (the shape is
// described in tools/zv_dump/score_dump.h). A file that cannot be loaded prints the reason on
// standard error and the command exits with status 1; wrong usage exits with 2.
#include "registration/layer_hooks.h"
#include "score/document.h"
#include "tools/zv_dump/formats.h"
#include "tools/zv_dump/score_dump.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-dump FILE\n");
        return 2;
    }
    // The same upward calls as the plug-in's, so that the model printed is the one it builds.
    RegisterLayerHooks();
    DialogPartition document;
    std::string raison;
    const char* format = nullptr;
    if (!ChargeDocument(&document, argv[1], &raison, &format)) {
        std::fprintf(stderr, "zv-dump: %s: %s\n", argv[1], raison.c_str());
        return 1;
    }
    std::string json = DumpDocument(&document, format);
    LibereDocument(&document);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}
