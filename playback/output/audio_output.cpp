// Digital output configuration defaults and presets.
#include "playback/output/audio_output.h"

#include "platform/files/preferences.h"

#include <cstring>

ConfigSortieNumerique GlobalDigitParam;

namespace {
constexpr int16_t nbTamponPreset[3] = {6, 3, 2};
constexpr int16_t tailleTamponPreset[3] = {1200, 600, 250};
}  // namespace

void SetParamDigitPreset(ConfigSortieNumerique* config, short preset)
{
    if (config == nullptr || preset < 0 || preset > 2) return;
    config->tailleTampon = tailleTamponPreset[preset];
    config->nbTampons = nbTamponPreset[preset];
    int32_t ms = config->tailleTampon;
    int32_t total = 5 * ms;
    if (ms == 0) {
        ms = 500;
        total = 2500;
    }
    int32_t count = config->nbTampons != 0 ? config->nbTampons : 2;
    int32_t perBuffer = (ms / count) / 5 * 5;
    if (perBuffer < 5) perBuffer = 5;
    config->latence = perBuffer + total / 6;
}

void InitDefautConfigSortieNumerique()
{
    std::memset(&GlobalDigitParam, 0, sizeof GlobalDigitParam);
    GlobalDigitParam.frequence = kFrequence44100;
    GlobalDigitParam.bits = 16;
    GlobalDigitParam.stereo = 1;
    GlobalDigitParam.nbVoix = 32;
    GlobalDigitParam.qualite = 1;
    GlobalDigitParam.effetsNumeriques = 1;
    GlobalDigitParam.diapason = 4400;
    SetParamDigitPreset(&GlobalDigitParam, 0);
    FixePrefSortieNumeriqueStd();
}
