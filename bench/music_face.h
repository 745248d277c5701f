// The music face of the installation folder, for the benchmarks that draw pages.
#pragma once

#include "notation/fonts/music_fonts.h"
#include "registration/layer_hooks.h"

#include <string>

// Activates the face and chooses it for printing as start-up does (without it the notes come out
// in whatever text face stands in, at the music symbols' size); once per process.
inline void MusicFace()
{
    static bool fait = false;
    if (fait) return;
    fait = true;
    InitFontesMusicalesDossier((std::string(ZV_BUNDLE_DIR) + "/Fonts/").c_str());
    InitQuintara();
    SetModeQuintaraPrint(1);
    RegisterLayerHooks();
}
