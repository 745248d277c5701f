// Sound channels and their double buffers, over the back ends of sound_sinks.h.
//
// Threads: the channel calls (`SndNewChannel` ... `SndDisposeChannel`) come from the main thread.
// A playing channel's buffers are consumed by its device thread under the real clock, or by the
// thread that moves the virtual clock; that consumer alone touches the buffers' flags and calls
// the double-back procedure. The commands reach it through atomics.
#include "toolbox/clock.h"
#include "toolbox/sound/deferred_tasks.h"
#include "toolbox/sound/sound_manager.h"
#include "toolbox/sound/sound_sinks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kChannelMarker = 0x736E6463;  // 'sndc'
constexpr uint32_t kUnityVolume = 0x01000100;

std::mutex gSettingsLock;
std::string gBackEndAsked;  // empty: the environment's
bool gBackEndSet = false;
const char* gBackEndInUse = "";  // a back end's own name, which lives as long as the program
std::atomic<bool> gFallbackSaid{false};

std::string AskedBackEnd()
{
    std::lock_guard<std::mutex> guard(gSettingsLock);
    if (gBackEndSet) return gBackEndAsked;
    const char* env = std::getenv("ZELVANE_SOUND");
    return env != nullptr ? env : "";
}

void SayOnce(const std::string& text)
{
    if (!gFallbackSaid.exchange(true)) std::fprintf(stderr, "zelvane: %s\n", text.c_str());
}

// The fallback when the device is not to be had: the WAV file when one is named, else nothing.
std::unique_ptr<SoundSink> Fallback(const std::string& why)
{
    std::unique_ptr<SoundSink> sink = OpenWavSink();
    if (sink != nullptr) {
        SayOnce(why + "; the sound goes to the WAV file");
        return sink;
    }
    SayOnce(why + "; the sound is not played");
    return OpenNullSink();
}

std::unique_ptr<SoundSink> ChooseSink()
{
    std::string asked = AskedBackEnd();
    if (asked == "null") return OpenNullSink();
    if (asked == "wav") {
        std::unique_ptr<SoundSink> sink = OpenWavSink();
        if (sink != nullptr) return sink;
        SayOnce("no WAV file is named (ZELVANE_SOUND_FILE); the sound is not played");
        return OpenNullSink();
    }
    bool automatic = asked != "alsa";
    if (ToolboxIsVirtualClock()) {
        if (automatic) {
            std::unique_ptr<SoundSink> sink = OpenWavSink();
            return sink != nullptr ? std::move(sink) : OpenNullSink();
        }
        return Fallback("the sound device cannot follow the virtual clock");
    }
    std::string reason;
    std::unique_ptr<SoundSink> sink = OpenAlsaSink(&reason);
    if (sink != nullptr) return sink;
    return Fallback("no sound device (" + reason + ")");
}

}  // namespace

struct SndChannel {
    uint32_t marker = kChannelMarker;
    long init = 0;
    SndCallBackProcPtr userRoutine = nullptr;
    std::unique_ptr<SoundSink> sink;
    bool virtualClock = false;

    // Set by the main thread, read by the consumer.
    std::atomic<bool> playing{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> volume{kUnityVolume};

    // The consumer's own.
    SndDoubleBufferHeader* header = nullptr;
    SoundFormat format{};
    int current = 0;
    long period = 0;            // frames of one double buffer
    uint64_t startNs = 0;       // when buffer 0 began
    uint64_t framesDone = 0;    // frames of the channel's timeline consumed, silence included
    std::vector<char> scratch;  // frames at a volume other than full, and silence

    std::thread device;
    std::chrono::steady_clock::time_point deviceStart;
    int driver = 0;
    std::mutex waitLock;  // the device thread's waits, so that a stop wakes it
    std::condition_variable wake;
};

namespace {

bool Valid(SndChannelPtr c) { return c != nullptr && c->marker == kChannelMarker; }

uint64_t FramesToNs(const SndChannel* c, uint64_t frames)
{
    return uint64_t((unsigned __int128)frames * 1000000000u * 65536u / c->format.rateFixed);
}

void WriteSilence(SndChannel* c, long frames)
{
    size_t bytes = size_t(frames) * size_t(c->format.FrameBytes());
    if (c->scratch.size() < bytes) c->scratch.resize(bytes);
    std::memset(c->scratch.data(), c->format.bits == 8 ? 0x80 : 0, bytes);
    c->sink->Write(c->scratch.data(), frames);
}

// Frames at the channel's volume: right in the high word, left in the low, 0x0100 full.
void WriteAtVolume(SndChannel* c, const char* data, long frames)
{
    uint32_t v = c->volume.load(std::memory_order_relaxed);
    if (v == kUnityVolume) {
        c->sink->Write(data, frames);
        return;
    }
    int gains[2] = {int(v & 0xFFFF), int(v >> 16)};
    if (c->format.channels == 1) gains[0] = gains[1] = (gains[0] + gains[1]) / 2;
    long samples = frames * c->format.channels;
    size_t bytes = size_t(frames) * size_t(c->format.FrameBytes());
    if (c->scratch.size() < bytes) c->scratch.resize(bytes);
    for (long i = 0; i < samples; i++) {
        int g = gains[i % c->format.channels];
        if (c->format.bits == 16) {
            int16_t s;
            std::memcpy(&s, data + 2 * i, 2);
            int x = std::clamp(int(s) * g / 256, -32768, 32767);
            s = int16_t(x);
            std::memcpy(c->scratch.data() + 2 * i, &s, 2);
        } else {
            int x = (int((unsigned char)data[i]) - 128) * g / 256;
            c->scratch[size_t(i)] = char(std::clamp(x, -128, 127) + 128);
        }
    }
    c->sink->Write(c->scratch.data(), frames);
}

// A device thread whose sink does not keep time waits, after each write, for the moment the
// frames written so far have been heard.
void Pace(SndChannel* c)
{
    if (c->virtualClock || c->sink->Paced()) return;
    auto due = c->deviceStart + std::chrono::nanoseconds(FramesToNs(c, c->framesDone));
    std::unique_lock<std::mutex> guard(c->waitLock);
    c->wake.wait_until(guard, due, [c] { return c->stopping.load(std::memory_order_acquire); });
}

// Plays one buffer period: the current double buffer when it is ready, else silence; once it
// has been heard, hands the buffer back through the double-back procedure.
void Step(SndChannel* c)
{
    if (c->paused.load(std::memory_order_acquire)) {
        WriteSilence(c, c->period);
        c->framesDone += uint64_t(c->period);
        Pace(c);
        return;
    }
    SndDoubleBuffer* b = c->header->dbhBufferPtr[c->current];
    if ((b->dbFlags & dbBufferReady) == 0) {
        // The buffer was not handed back in time: silence while it is being made.
        WriteSilence(c, c->period);
        c->framesDone += uint64_t(c->period);
        Pace(c);
        return;
    }
    long frames = std::clamp<long>(b->dbNumFrames, 0, c->period);
    WriteAtVolume(c, b->dbSoundData, frames);
    c->framesDone += uint64_t(frames);
    Pace(c);
    if (c->stopping.load(std::memory_order_acquire)) return;
    b->dbFlags &= ~dbBufferReady;
    if ((b->dbFlags & dbLastBuffer) != 0) {
        c->playing.store(false, std::memory_order_release);
        c->sink->Stop(true);
        return;
    }
    c->header->dbhDoubleBack(c, b);
    c->current ^= 1;
}

void DeviceThread(SndChannel* c)
{
    c->deviceStart = std::chrono::steady_clock::now();
    while (c->playing.load(std::memory_order_acquire) && !c->stopping.load(std::memory_order_acquire)) Step(c);
}

uint64_t NextInstant(void* context)
{
    SndChannel* c = static_cast<SndChannel*>(context);
    if (!c->playing.load(std::memory_order_acquire)) return UINT64_MAX;
    return c->startNs + FramesToNs(c, c->framesDone + uint64_t(c->period));
}

void RunAtInstant(void* context)
{
    SndChannel* c = static_cast<SndChannel*>(context);
    Step(c);
    // What the double-back installed is done before the clock moves on: the buffers are
    // consumed as fast as they are made, and the run repeats exactly.
    DTWaitForTasks();
}

void StopConsumer(SndChannel* c)
{
    c->stopping.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(c->waitLock);
    }
    c->wake.notify_all();
    if (c->device.joinable()) c->device.join();
    if (c->driver != 0) {
        ToolboxRemoveClockDriver(c->driver);
        c->driver = 0;
    }
}

}  // namespace

OSErr SndNewChannel(SndChannelPtr* channel, short synth, long init, SndCallBackProcPtr userRoutine)
{
    if (channel == nullptr || (synth != sampledSynth && synth != 0)) return badChannel;
    *channel = nullptr;
    std::unique_ptr<SoundSink> sink = ChooseSink();
    if (sink == nullptr) return notEnoughHardwareErr;
    SndChannel* c = new SndChannel;
    c->init = init;
    c->userRoutine = userRoutine;
    c->sink = std::move(sink);
    {
        std::lock_guard<std::mutex> guard(gSettingsLock);
        gBackEndInUse = c->sink->Name();
    }
    *channel = c;
    return noErr;
}

OSErr SndPlayDoubleBuffer(SndChannelPtr c, SndDoubleBufferHeader* header)
{
    if (!Valid(c)) return badChannel;
    if (header == nullptr || header->dbhDoubleBack == nullptr || header->dbhBufferPtr[0] == nullptr ||
        header->dbhBufferPtr[1] == nullptr || header->dbhBufferPtr[0]->dbSoundData == nullptr ||
        header->dbhBufferPtr[1]->dbSoundData == nullptr)
        return paramErr;
    if (c->playing.load() || c->device.joinable() || c->driver != 0) return siDeviceBusyErr;
    SoundFormat format{header->dbhNumChannels, header->dbhSampleSize, header->dbhSampleRate};
    if ((format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) ||
        header->dbhCompressionID != 0 || format.RateHz() == 0)
        return badFormat;
    long period = std::max(header->dbhBufferPtr[0]->dbNumFrames, header->dbhBufferPtr[1]->dbNumFrames);
    if (period <= 0) return paramErr;
    if (!c->sink->Start(format)) return badFormat;

    c->header = header;
    c->format = format;
    c->period = period;
    c->current = 0;
    c->framesDone = 0;
    c->stopping.store(false);
    c->playing.store(true, std::memory_order_release);
    c->virtualClock = ToolboxIsVirtualClock();
    if (c->virtualClock) {
        c->startNs = ToolboxClockNanoseconds();
        c->driver = ToolboxAddClockDriver({NextInstant, RunAtInstant, c});
    } else {
        c->device = std::thread(DeviceThread, c);
    }
    return noErr;
}

OSErr SndDoImmediate(SndChannelPtr c, const SndCommand* command)
{
    if (!Valid(c)) return badChannel;
    if (command == nullptr) return paramErr;
    switch (command->cmd) {
    case pauseCmd:
        c->paused.store(true, std::memory_order_release);
        break;
    case resumeCmd:
        c->paused.store(false, std::memory_order_release);
        break;
    case volumeCmd:
        c->volume.store(uint32_t(command->param2), std::memory_order_relaxed);
        break;
    case quietCmd:
    case flushCmd:
        StopConsumer(c);
        if (c->playing.exchange(false)) c->sink->Stop(false);
        break;
    default:
        break;
    }
    return noErr;
}

OSErr SndChannelStatus(SndChannelPtr c, short length, SCStatus* status)
{
    if (!Valid(c)) return badChannel;
    if (status == nullptr || length < short(sizeof(SCStatus))) return paramErr;
    std::memset(status, 0, sizeof *status);
    status->scChannelBusy = c->playing.load(std::memory_order_acquire) ? 1 : 0;
    status->scChannelPaused = c->paused.load(std::memory_order_acquire) ? 1 : 0;
    return noErr;
}

OSErr SndDisposeChannel(SndChannelPtr c, Boolean quietNow)
{
    if (!Valid(c)) return badChannel;
    if (!quietNow && !c->virtualClock && c->device.joinable()) {
        // Let the last buffer finish, at most two seconds.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (c->playing.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    StopConsumer(c);
    if (c->playing.exchange(false)) c->sink->Stop(!quietNow);
    c->marker = 0;
    delete c;
    return noErr;
}

void ToolboxSetSoundBackEnd(const char* name)
{
    std::lock_guard<std::mutex> guard(gSettingsLock);
    gBackEndSet = name != nullptr;
    gBackEndAsked = name != nullptr ? name : "";
}

const char* ToolboxSoundBackEndInUse()
{
    std::lock_guard<std::mutex> guard(gSettingsLock);
    return gBackEndInUse;
}
