// The audio output: the digital output configuration, its defaults and buffer presets.
#pragma once

#include <cstdint>

// The digital output configuration.
struct ConfigSortieNumerique {
    uint32_t frequence;         // sample rate, unsigned 16.16 fixed point
    int16_t bits;               // 8 or 16
    uint8_t stereo;
    int16_t nbVoix;             // sampler voices to allocate
    uint8_t qualite;            // rendering quality, 0 upward
    uint8_t effetsNumeriques;   // effects and automation curves are applied
    int16_t diapason;           // tenths of Hz for A (4400 = 440 Hz)
    uint8_t reserve;
    int32_t latence;            // milliseconds between computing and hearing
    int16_t nbTampons;          // ring buffers
    int16_t tailleTampon;       // milliseconds held by the whole ring
    // Derived when the output opens.
    int32_t echantillonsParTampon;
    int32_t octetsParTampon;
    int32_t tranchesParTampon;
    int16_t echantillonsParTranche;  // 220, 110 or 55
    int16_t octetsParTranche;
    int16_t silence;                 // 128 for 8 bits, 0 for 16 bits
    int16_t nbVoixUtilisees;
};

constexpr uint32_t kFrequence44100 = 0xAC440000;
constexpr uint32_t kFrequence22254 = 0x56EE8BA3;
constexpr uint32_t kFrequence11127 = 0x2B7745D1;

extern ConfigSortieNumerique GlobalDigitParam;

// Buffer count, buffered time and latency of preset 0, 1 or 2 (another preset changes nothing).
void SetParamDigitPreset(ConfigSortieNumerique* config, short preset);
// The default configuration (44100 Hz, 16-bit stereo, 32 voices, preset 0) and the digital
// output fields of the preference record.
void InitDefautConfigSortieNumerique();
