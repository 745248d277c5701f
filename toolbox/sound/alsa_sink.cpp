// The "alsa" back end: the sound device through libasound, written with blocking interleaved
// writes, which pace the channel. The device keeps little more than one double buffer queued,
// so that what is heard is no later than the output's own latency says.
#include "toolbox/sound/sound_sinks.h"

#include <cstdlib>

#ifdef ZV_HAVE_ALSA
#include <alsa/asoundlib.h>

namespace {

// libasound reports its own troubles on standard error; the channel says what matters once.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink : public SoundSink {
public:
    explicit AlsaSink(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaSink() override
    {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
    }
    const char* Name() const override { return "alsa"; }

    bool Start(const SoundFormat& format) override
    {
        snd_pcm_format_t f = format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16;
        frameBytes_ = format.FrameBytes();
        // About a fifth of a second of device buffering.
        int err = snd_pcm_set_params(pcm_, f, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                                     format.RateHz(), 1, 200000);
        if (err < 0) return false;
        return snd_pcm_prepare(pcm_) >= 0;
    }

    void Write(const void* frames, long count) override
    {
        const char* p = static_cast<const char*>(frames);
        while (count > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, snd_pcm_uframes_t(count));
            if (n < 0) {
                // An underrun or a suspended device: recover and go on; anything else drops
                // the rest of this block rather than spin.
                if (snd_pcm_recover(pcm_, int(n), 1) < 0) return;
                continue;
            }
            p += n * frameBytes_;
            count -= long(n);
        }
    }

    bool Paced() const override { return true; }

    void Stop(bool drain) override
    {
        if (drain)
            snd_pcm_drain(pcm_);
        else
            snd_pcm_drop(pcm_);
    }

private:
    snd_pcm_t* pcm_;
    int frameBytes_ = 4;
};

}  // namespace

std::unique_ptr<SoundSink> OpenAlsaSink(std::string* reason)
{
    snd_lib_error_set_handler(QuietAlsa);
    const char* device = std::getenv("ZELVANE_ALSA_DEVICE");
    if (device == nullptr || *device == '\0') device = "default";
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        if (reason != nullptr) *reason = snd_strerror(err);
        return nullptr;
    }
    return std::make_unique<AlsaSink>(pcm);
}

void* AlsaLibraryFunction() { return reinterpret_cast<void*>(&snd_pcm_open); }

#else

std::unique_ptr<SoundSink> OpenAlsaSink(std::string* reason)
{
    if (reason != nullptr) *reason = "built without ALSA";
    return nullptr;
}

void* AlsaLibraryFunction() { return nullptr; }

#endif
