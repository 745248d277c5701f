// Fuzz target for the reader of musical charset files: the input is written as a ".set" file and
// loaded twice (the second load replaces the first in place); every loaded record must keep its
// texts terminated and within their sizes, and its entries' codes within 0..255.
#include "fuzz/private_folder.h"
#include "notation/fonts/music_charsets.h"
#include "platform/files/paths.h"
#include "registration/layer_hooks.h"
#include "toolbox/graphics/fonts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const std::string& Folder()
{
    static std::string folder;
    if (folder.empty()) {
        folder = MakePrivateFolder("charsets");
        if (folder.empty()) std::abort();
        // A few real fonts, so that the automatic scales are measured.
        const char* fonts[] = {"/usr/share/fonts/truetype/dejavu"};
        ToolboxSetFontFolders(fonts, 1);
    }
    return folder;
}

void Check(const FonteMusicale* f)
{
    if (std::memchr(f->nom, 0, sizeof f->nom) == nullptr) std::abort();
    if (std::strlen(f->fontesManquantes) > size_t(kMaxFontesManquantes)) std::abort();
    for (int i = 0; i < kNbCodesMusicaux; i++) {
        const EntreeFonteMusicale& e = f->entrees[i];
        if (e.code != i) std::abort();
        if (std::memchr(e.nomFonte, 0, sizeof e.nomFonte) == nullptr) std::abort();
        if (e.nomFonte[0] == 0 && e.idFonte != -1) std::abort();
    }
}
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = Folder();
    std::string path = folder + "Fuzz.set";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    PreservePath();
    SetPath(folder.c_str(), 0);
    for (int pass = 0; pass < 2; pass++) {
        short index = ChargeFichierFonteMusicale("Fuzz.set");
        if (index >= 0) {
            FonteMusicale* f = GetFonteMusicale(index);
            if (f == nullptr || nbFontesMusicales != 1) std::abort();
            Check(f);
        }
    }
    RestorePath();
    TrieFontesMusicales();
    LibereFontesMusicales();
    return 0;
}
