// Where a sound channel's frames go: the back ends behind toolbox/sound/sound_manager.h.
// Internal to the Sound Manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SoundFormat {
    int channels;        // 1 or 2
    int bits;            // 8 (offset binary) or 16 (signed, host order)
    uint32_t rateFixed;  // 16.16 Hz
    uint32_t RateHz() const { return rateFixed >> 16; }
    int FrameBytes() const { return channels * bits / 8; }
};

class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual const char* Name() const = 0;
    // Gets ready for frames of that format; false when it cannot play them.
    virtual bool Start(const SoundFormat& format) = 0;
    // Plays frames; a paced sink returns when the device has taken them.
    virtual void Write(const void* frames, long count) = 0;
    // The device paces the writes (else the channel keeps time itself).
    virtual bool Paced() const = 0;
    // No more frames for now (the channel stopped); `drain` lets queued sound finish.
    virtual void Stop(bool drain) = 0;
};

// The sound device, or null with the reason in `reason`.
std::unique_ptr<SoundSink> OpenAlsaSink(std::string* reason);
// A function of the sound library the device goes through, or null when built without it.
void* AlsaLibraryFunction();
// The WAV file named for the session, or null when none is named.
std::unique_ptr<SoundSink> OpenWavSink();
std::unique_ptr<SoundSink> OpenNullSink();
