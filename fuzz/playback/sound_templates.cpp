// Templates from a sound base ('Dgig', 'Dgit', 'DGIT') converted to host order and back, and a
// voice rendered over a sample whose header and the voice's end and loop fields come from
// outside (at every quality), and a native score's sample block converted and decoded: nothing
// is read past a block, and the zone count stays within the zone table.
#include "playback/sampler/sampler_voices.h"
#include "playback/sampler/samples.h"
#include "playback/sampler/sound_templates.h"

#include "platform/core/memory.h"
#include "registration/layer_hooks.h"
#include "toolbox/alerts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    TmplDgig t;
    bool ok = false;
    switch (data[0] % 4) {
    case 0: ok = CvtTmplDgigMoto2Intel(body, n, &t); break;
    case 1: ok = CvtDgitEnTmplDgig(body, n, &t); break;
    case 2: ok = CvtDGITEnTmplDgig(body, n, &t); break;
    default: break;
    }
    if (ok) {
        if (t.nbZones < 0 || t.nbZones > kNbZonesDgig) std::abort();
        std::vector<uint8_t> back(kTailleTmplDgig);
        CvtTmplDgigIntel2Moto(t, back.data());
    }
    if (data[0] % 4 == 3 && n >= 16) {
        // A voice over the rest as a sample, its fields from the first 16 bytes.
        Handle h = NewHandleMem(uint32_t(n - 16), 0x66757A7A);
        if (h == nullptr) return 0;
        if (n > 16) std::memcpy(*h, body + 16, n - 16);
        auto field = [&](int at) { return int32_t(uint32_t(body[at]) << 24 | uint32_t(body[at + 1]) << 16 | body[at + 2] << 8 | body[at + 3]); };
        VoixDigit v;
        v.sample = h;
        v.secondSample = h;
        v.crossFade = int16_t(body[0] % 2 ? 128 : 256);
        v.position = field(0) & 0xFFFFFE;
        v.endPosition = field(4) & 0xFFFFFF;
        v.loopLength = field(8) & 0xFFFFFF;
        v.increment = uint32_t(field(12)) & 0x3FFFFFF;
        v.volume = v.previousVolume = 20000;
        v.state = kVoixJoue;
        int32_t buffer[220] = {};
        for (int pass = 0; pass < 4 && v.state != kVoixLibre; pass++) {
            AsmAjouteVoixAuBufferLM(&v, buffer, 220);
            AsmAjouteVoixAuBufferHM(&v, buffer, 220);
            AjouteVoixAuBufferVHM(&v, buffer, 220);
        }
        // The same bytes as a sample block of a native score: converted, then decoded plain.
        if (Handle native = CvtEchantillonNatif(h)) {
            EchantillonInfo info;
            if (LitEnteteEchantillon(native, &info)) {
                Handle plain = CvtBuffDigit(native, 16, info.rate, 0);
                if (plain != nullptr) DisposeHandleMem(plain);
            }
            DisposeHandleMem(native);
        }
        DisposeHandleMem(h);
    }
    return 0;
}
