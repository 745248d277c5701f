// The "wav" and "null" back ends. The session's WAV file is one RIFF file of 8-bit or 16-bit
// PCM that every channel appends to; its sizes are written whenever a channel stops and when the
// file is closed. It is written under a hidden name beside its own and takes its name when it is
// closed, whole: a run killed meanwhile leaves no file cut short under the name. Like a page's
// picture it is an output the run makes again, so it is renamed without waiting for the disk
// (only a power loss in the next seconds may lose it; a killed process never leaves it cut short).
#include "toolbox/sound/sound_manager.h"

#include "toolbox/files.h"
#include "toolbox/sound/sound_sinks.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kHeaderBytes = 44;
// RIFF sizes are 32-bit: the data stops short of 4 GB.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

void PutLE(unsigned char* p, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) p[i] = (unsigned char)(value >> (8 * i));
}

class WavFile {
public:
    ~WavFile() { Close(); }

    void Name(const char* path)
    {
        Close();
        path_ = path != nullptr ? path : "";
        frames_ = 0;
    }

    bool Named() const { return !path_.empty(); }

    bool Begin(const SoundFormat& format)
    {
        if (path_.empty()) return false;
        if (file_ != nullptr && SameFormat(format)) return true;
        if (file_ != nullptr) {
            std::fprintf(stderr, "zelvane: the sound format changed; %s starts again\n", path_.c_str());
            ToolboxFinishOutputReplacement(file_, partial_, path_, false);
            file_ = nullptr;
        }
        file_ = ToolboxOpenReplacement(path_, &partial_);
        if (file_ == nullptr) {
            std::fprintf(stderr, "zelvane: cannot write the sound file %s\n", path_.c_str());
            return false;
        }
        format_ = format;
        dataBytes_ = 0;
        full_ = false;
        WriteHeader();
        return true;
    }

    void Append(const void* frames, long count)
    {
        if (file_ == nullptr || count <= 0) return;
        uint64_t bytes = uint64_t(count) * uint64_t(format_.FrameBytes());
        if (dataBytes_ + bytes > kMaxDataBytes) {
            if (!full_) std::fprintf(stderr, "zelvane: the sound file %s is full (4 GB)\n", path_.c_str());
            full_ = true;
            return;
        }
        if (format_.bits == 16 && std::endian::native != std::endian::little) {
            const unsigned char* p = static_cast<const unsigned char*>(frames);
            std::vector<unsigned char> swapped(p, p + bytes);
            for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
            std::fwrite(swapped.data(), 1, bytes, file_);
        } else {
            std::fwrite(frames, 1, bytes, file_);
        }
        dataBytes_ += bytes;
        frames_ += uint64_t(count);
    }

    // Writes the sizes reached so far.
    void Complete()
    {
        if (file_ == nullptr) return;
        WriteHeader();
        std::fseek(file_, 0, SEEK_END);
        std::fflush(file_);
    }

    void Close()
    {
        if (file_ == nullptr) return;
        Complete();
        if (!ToolboxFinishOutputReplacement(file_, partial_, path_, std::ferror(file_) == 0))
            std::fprintf(stderr, "zelvane: cannot write the sound file %s\n", path_.c_str());
        file_ = nullptr;
    }

    uint64_t Frames() const { return frames_; }

private:
    bool SameFormat(const SoundFormat& f) const
    {
        return f.channels == format_.channels && f.bits == format_.bits && f.RateHz() == format_.RateHz();
    }

    void WriteHeader()
    {
        unsigned char h[kHeaderBytes];
        uint32_t rate = format_.RateHz();
        uint32_t blockAlign = uint32_t(format_.FrameBytes());
        std::memcpy(h, "RIFF", 4);
        PutLE(h + 4, uint32_t(dataBytes_ + kHeaderBytes - 8), 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        PutLE(h + 16, 16, 4);  // the format chunk's size
        PutLE(h + 20, 1, 2);   // PCM
        PutLE(h + 22, uint32_t(format_.channels), 2);
        PutLE(h + 24, rate, 4);
        PutLE(h + 28, rate * blockAlign, 4);
        PutLE(h + 32, blockAlign, 2);
        PutLE(h + 34, uint32_t(format_.bits), 2);
        std::memcpy(h + 36, "data", 4);
        PutLE(h + 40, uint32_t(dataBytes_), 4);
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, file_);
        std::fseek(file_, 0, SEEK_END);
    }

    std::string path_;
    std::string partial_;  // the hidden name it is written under until closed
    FILE* file_ = nullptr;
    SoundFormat format_{};
    uint64_t dataBytes_ = 0;
    uint64_t frames_ = 0;
    bool full_ = false;
};

std::mutex gFileLock;

WavFile& TheFile()
{
    static WavFile file;
    return file;
}

bool gFileNamed = false;  // named by the program, not the environment

void NameFromEnvironment()
{
    if (gFileNamed) return;
    const char* path = std::getenv("ZELVANE_SOUND_FILE");
    if (path != nullptr && *path != '\0' && !TheFile().Named()) TheFile().Name(path);
}

class WavSink : public SoundSink {
public:
    const char* Name() const override { return "wav"; }
    bool Start(const SoundFormat& format) override
    {
        std::lock_guard<std::mutex> guard(gFileLock);
        return TheFile().Begin(format);
    }
    void Write(const void* frames, long count) override
    {
        std::lock_guard<std::mutex> guard(gFileLock);
        TheFile().Append(frames, count);
    }
    bool Paced() const override { return false; }
    void Stop(bool) override
    {
        std::lock_guard<std::mutex> guard(gFileLock);
        TheFile().Complete();
    }
};

class NullSink : public SoundSink {
public:
    const char* Name() const override { return "null"; }
    bool Start(const SoundFormat&) override { return true; }
    void Write(const void*, long) override {}
    bool Paced() const override { return false; }
    void Stop(bool) override {}
};

}  // namespace

std::unique_ptr<SoundSink> OpenWavSink()
{
    std::lock_guard<std::mutex> guard(gFileLock);
    NameFromEnvironment();
    if (!TheFile().Named()) return nullptr;
    return std::make_unique<WavSink>();
}

std::unique_ptr<SoundSink> OpenNullSink() { return std::make_unique<NullSink>(); }

void ToolboxSetSoundFile(const char* path)
{
    std::lock_guard<std::mutex> guard(gFileLock);
    gFileNamed = true;
    TheFile().Name(path != nullptr && *path != '\0' ? path : nullptr);
}

void ToolboxCloseSoundFile()
{
    std::lock_guard<std::mutex> guard(gFileLock);
    TheFile().Close();
}

uint64_t ToolboxSoundFileFrames()
{
    std::lock_guard<std::mutex> guard(gFileLock);
    return TheFile().Frames();
}
