// A SoundFont 2 reader: the RIFF "sfbk" file's samples and its presets, each flattened into the
// regions a player would start for a key and a velocity (preset zones laid over instrument zones,
// the global zones supplying defaults, preset generators added to the instrument's).
//
// Every index and length in the file is checked before it is used: a file whose bags, generators,
// instruments or samples point outside their tables, or whose samples lie outside the sample
// data, is refused with a message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sf2 {

// Generator numbers of the SoundFont 2.04 format that the converter reads.
enum Generator : uint16_t {
    kStartAddrsOffset = 0,
    kEndAddrsOffset = 1,
    kStartloopAddrsOffset = 2,
    kEndloopAddrsOffset = 3,
    kStartAddrsCoarseOffset = 4,
    kVibLfoToPitch = 6,
    kEndAddrsCoarseOffset = 12,
    kModLfoToVolume = 13,
    kDelayModLFO = 21,
    kFreqModLFO = 22,
    kDelayVibLFO = 23,
    kFreqVibLFO = 24,
    kDelayVolEnv = 33,
    kAttackVolEnv = 34,
    kHoldVolEnv = 35,
    kDecayVolEnv = 36,
    kSustainVolEnv = 37,
    kReleaseVolEnv = 38,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kStartloopAddrsCoarseOffset = 45,
    kInitialAttenuation = 48,
    kEndloopAddrsCoarseOffset = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleID = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kExclusiveClass = 57,
    kOverridingRootKey = 58,
    kGeneratorCount = 61,
};

// Sample types (the sampleType field); ROM samples have the top bit.
enum : uint16_t { kMonoSample = 1, kRightSample = 2, kLeftSample = 4, kLinkedSample = 8, kRomSample = 0x8000 };

struct Sample {
    std::string name;
    uint32_t start = 0, end = 0;  // in samples of the data chunk, end excluded
    uint32_t loopStart = 0, loopEnd = 0;
    uint32_t rate = 0;
    uint8_t originalKey = 60;
    int8_t correction = 0;  // cents
    uint16_t link = 0, type = kMonoSample;
};

// One playable zone: its key and velocity ranges, its sample, and every generator's value (the
// defaults where neither level sets one, preset values added to the instrument's).
struct Region {
    int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    int sample = 0;
    std::array<int32_t, kGeneratorCount> gen{};
};

struct Preset {
    std::string name;
    int bank = 0, program = 0;
    std::vector<Region> regions;
};

struct SoundFont {
    std::vector<int16_t> data;  // the 16-bit sample data, in host order
    std::vector<Sample> samples;
    std::vector<Preset> presets;
};

// The generator values a region starts from when no zone sets them.
std::array<int32_t, kGeneratorCount> DefaultGenerators();

bool Read(const uint8_t* bytes, size_t size, SoundFont* font, std::string* error);
bool ReadFile(const std::string& path, SoundFont* font, std::string* error);

}  // namespace sf2
