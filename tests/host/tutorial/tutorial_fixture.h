// Tutorials for the tests: a project loaded from a stream fed in chunks of a chosen size, and
// pictures to build tutorials from.
#pragma once

#include "host/tutorial/tutorial_format.h"
#include "host/tutorial/tutorial_frames.h"
#include "host/tutorial/tutorial_writer.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

// A tutorial download: the download file and the project it builds.
class LoadedTutorial {
public:
    LoadedTutorial()
    {
        project_ = Projet{};
        started_ = ZvtStartProject(&project_, folder_.file("t.zvr.zvt").c_str());
        download_ = std::fopen(folder_.file("t.zvr").c_str(), "wb+");
    }
    ~LoadedTutorial()
    {
        ZvtEndProject(&project_);
        if (download_ != nullptr) std::fclose(download_);
    }
    LoadedTutorial(const LoadedTutorial&) = delete;
    LoadedTutorial& operator=(const LoadedTutorial&) = delete;

    // Appends bytes as one browser write and assembles; the assembly's result.
    short Write(const uint8_t* bytes, size_t size)
    {
        if (size > 0) std::fwrite(bytes, 1, size, download_);
        return ZvtAssembleBlocks(&project_, download_, nullptr);
    }
    // Feeds the whole stream in writes of `chunk` bytes (0: one write); the first failing
    // result, else 1.
    short Feed(const std::vector<uint8_t>& stream, size_t chunk = 0)
    {
        if (chunk == 0) chunk = stream.size();
        for (size_t at = 0; at < stream.size(); at += chunk) {
            short result = Write(stream.data() + at, std::min(chunk, stream.size() - at));
            if (result == 0) return 0;
        }
        return 1;
    }
    bool started() const { return started_ && download_ != nullptr; }
    Projet& project() { return project_; }
    std::string tutorialFile() const { return project_.fileName; }

private:
    ScratchFolder folder_;
    Projet project_;
    FILE* download_ = nullptr;
    bool started_ = false;
};

inline uint16_t Rgb15(int r, int g, int b) { return uint16_t((r & 31) << 10 | (g & 31) << 5 | (b & 31)); }

// A picture with gradients, flat areas (runs) and the run code's own value among its pixels.
inline std::vector<uint16_t> TestPicture(int width, int height, int seed)
{
    std::vector<uint16_t> p(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t v = (x / 7 + seed) % 3 == 0 ? Rgb15(seed, 31 - seed, 5) : Rgb15(x + seed, y, x ^ y);
            if ((x + y + seed) % 23 == 0) v = 0x8000;  // a stray high bit: decoded as its 15 colour bits
            p[size_t(y) * size_t(width) + size_t(x)] = v;
        }
    return p;
}

// The offscreen's pixel (x, y) as 0xAARRGGBB.
inline uint32_t OffscreenPixel(GWorldPtr world, int x, int y)
{
    long rowBytes = 0;
    auto* base = reinterpret_cast<const uint8_t*>(QorbGetInfoOffscreen(world, nullptr, &rowBytes, nullptr));
    return reinterpret_cast<const uint32_t*>(base + y * rowBytes)[x];
}

inline uint32_t Expanded(uint16_t v)
{
    return 0xFF000000 | uint32_t(((v >> 10) & 31) << 3) << 16 | uint32_t(((v >> 5) & 31) << 3) << 8 |
           uint32_t((v & 31) << 3);
}

// The number of pixels of frame n's background that differ from the source picture.
inline int DifferingPixels(Projet* project, int16_t n, const std::vector<uint16_t>& source)
{
    GWorldPtr world = DoGetBackgroundOffscreen(project, n);
    if (world == nullptr) return -1;
    int differing = 0;
    for (int y = 0; y < project->height; ++y)
        for (int x = 0; x < project->width; ++x)
            differing += OffscreenPixel(world, x, y) != Expanded(source[size_t(y) * size_t(project->width) + size_t(x)]);
    QorbClosePortOffscreen(world);
    return differing;
}
