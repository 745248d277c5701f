// A velocity-filter cache file from outside read for an instrument of two zones: whatever its
// lengths say, nothing is read past the file, and the copies kept are plain 16-bit samples of
// their zone's rate and root key, as long as their handles; anything else is filtered again.
#include "playback/sampler/velocity_filter.h"

#include "platform/core/memory.h"
#include "platform/files/paths.h"
#include "playback/sampler/samples.h"
#include "playback/sampler/sound_templates.h"
#include "registration/layer_hooks.h"
#include "toolbox/alerts.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

Handle Sine(uint32_t length, uint32_t rate, int8_t key)
{
    EchantillonInfo info{};
    info.bits = 16;
    info.rate = rate;
    info.rootKey = key;
    Handle h = NouvelEchantillon(info, length, 16);
    if (h == nullptr) std::abort();
    uint8_t* p = reinterpret_cast<uint8_t*>(*h) + kEchantillonHeaderSize;
    for (uint32_t i = 0; i < length; i++) {
        int16_t v = int16_t(9000 * std::sin(double(i) * 0.3));
        p[2 * i] = uint8_t(uint16_t(v) >> 8), p[2 * i + 1] = uint8_t(v);
    }
    return h;
}

void Check(Handle copy, Handle playable)
{
    if (copy == nullptr) return;
    EchantillonInfo c, p;
    if (!LitEnteteEchantillon(copy, &c) || !LitEnteteEchantillon(playable, &p)) std::abort();
    if (c.bits != 16 || c.flags != 0 || c.rate != p.rate || c.rootKey != p.rootKey) std::abort();
    if (uint64_t(kEchantillonHeaderSize) + uint64_t(c.length) * 2 > GetTailleHandle(copy)) std::abort();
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
    static const bool quiet = (ToolboxSetAlertEcho(false), true);
    (void)quiet;
    if (size > (1u << 16)) return 0;
    Instrument ins{};
    ins.tmplEmbarque = 1;
    SonsInstrument* s = GetSonsInstrument(&ins, true);
    if (s == nullptr) return 0;
    s->jouable[0] = Sine(64, 44100u << 16, 60);
    s->jouable[1] = Sine(48, 22050u << 16, 72);
    s->tmpl.velFilter = 1;
    SetReglageFiltre(s->tmpl.filterSettings, false, 0, {0, 100, 2, 20});
    SetReglageFiltre(s->tmpl.filterSettings, true, 0, {1, 60, 3, 20});
    SetReglageFiltre(s->tmpl.filterSettings, true, 1, {0, 60, 8, 20});
    char name[300];
    NomFichierCacheVelocite(&ins, name, sizeof name);
    SetPathTmp();
    if (FILE* f = OuvreFichier(name, "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    if (CalculeVelociteSampleCacheInstrument(&ins, 0) != 1) std::abort();
    for (int z = 0; z < 2; z++) {
        Check(s->doux[z], s->jouable[z]);
        Check(s->fort[z], s->jouable[z]);
    }
    LibereDonneesInstrumentDigit(&ins);
    return 0;
}
