// A tutorial frame's background decoded at the end of a chain of ten differences: a 640 x 480
// picture, then ten frames each stored as the XOR difference from the previous one (run-length
// packed, as the tool writes them). Aim: under 2 ms a decode, the one-frame cache left out.
#include "fuzz/private_folder.h"
#include "host/tutorial/tutorial_format.h"
#include "host/tutorial/tutorial_frames.h"
#include "host/tutorial/tutorial_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

void BM_TutorialFrameAfterTenDifferences(benchmark::State& state)
{
    const int width = 640, height = 480;
    ZvtProjectSource source;
    source.width = width;
    source.height = height;
    for (int i = 0; i < 11; ++i) {
        ZvtFrameSource f;
        f.pixels.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                // A page-like picture (white with dark strokes) whose lower part changes frame by frame.
                f.pixels[size_t(y) * width + x] = (x + y * 3) % 41 == 0 ? 0x0842 : y > 400 && x < 20 * i ? 0x7C00 : 0x7FFF;
        f.mode = i == 0 ? kZvtPlain : kZvtXorPrevious;
        source.frames.push_back(f);
    }
    std::vector<uint8_t> bytes;
    if (!ZvtEncodeTutorial(source, &bytes)) {
        state.SkipWithError("tutorial not encoded");
        return;
    }
    // The function runs more than once: a new folder each time.
    static int made = 0;
    const std::string folder = MakePrivateFolder(("tutorial-decode-" + std::to_string(++made)).c_str());
    Projet project{};
    FILE* download = std::fopen((folder + "t.zvr").c_str(), "wb+");
    if (folder.empty() || download == nullptr || !ZvtStartProject(&project, (folder + "t.zvt").c_str())) {
        state.SkipWithError("no scratch files");
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), download);
    if (ZvtAssembleBlocks(&project, download, nullptr) != 1 || project.received != 11) state.SkipWithError("not loaded");
    for (auto _ : state) {
        project.cachedIndex = -1;
        GWorldPtr world = DoGetBackgroundOffscreen(&project, 10);
        benchmark::DoNotOptimize(world);
        QorbClosePortOffscreen(world);
    }
    std::fclose(download);
    ZvtEndProject(&project);
}
BENCHMARK(BM_TutorialFrameAfterTenDifferences)->Unit(benchmark::kMillisecond);

}  // namespace
