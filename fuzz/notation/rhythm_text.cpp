// Fuzz target for texts with "$(...)" rhythms: the input is a text as a score stores it (plain or
// styled), drawn with its rhythms into an offscreen, and also read as a bare rhythm code; every
// sign read must hold a duration, a size and an accidental code the drawing knows, and nothing
// allocated may be left behind.
#include "fuzz/drawing_world.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/rhythm_text.h"
#include "platform/core/memory.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GWorldPtr world = nullptr;
    if (world == nullptr) {
        GetDefautModeGraphique(&GModeGraphique);
        world = FuzzDrawingWorld(600, 200);
    }
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const long live = LiveBlockCount();

    RythmeTexte r;
    int16_t n = 0;
    Handle h = LitSignesRythme(text.c_str(), int32_t(size), 1.0f, &r, &n);
    if ((h == nullptr) != (n == 0)) std::abort();
    for (int16_t k = 0; k < n; k++) {
        const Signe& s = reinterpret_cast<const Signe*>(*h)[k];
        if (s.duree <= 0 || s.longueurTige == 0 || (s.orthographe & 7) > 5) std::abort();
    }
    LibereHandle(&h);

    SetGWorld(world, nullptr);
    TextStyle style{};
    style.tsFont = 3;
    style.tsSize = 12;
    const Rect box = {20, 10, 180, 590};
    DrawTextWithRhythmicPattern(&style, text.c_str(), int32_t(size), &box, 0.75f);
    if (LiveBlockCount() != live) std::abort();
    return 0;
}
