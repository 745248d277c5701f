// The overlaps between signs of different kinds on the pages of a set of MusicXML files, counted
// for a look at how the engraving fares on real scores. It runs only when ZV_OVERLAP_FILES names
// the files or folders to read (separated by ':'); each file's count and the total are printed.
// The pages show what the plug-in's show: the lyrics and the chord lines are drawn, through the
// lyrics layer registered as the plug-in registers it.
#include "tests/import/musicxml/musicxml_page_fixture.h"
#include "tests/import/musicxml/singing_hooks_guard.h"
#include "tests/support/sign_boxes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class SignOverlapCensus : public MusicXmlPageTest {
protected:
    void SetUp() override
    {
        MusicXmlPageTest::SetUp();
        singing_ = std::make_unique<SingingHooksRegistered>();
    }
    void TearDown() override
    {
        ClearDocument();  // while the lyrics layer that frees the lyrics is registered
        singing_.reset();
        MusicXmlPageTest::TearDown();
    }

private:
    std::unique_ptr<SingingHooksRegistered> singing_;
};

std::vector<std::string> CensusFiles()
{
    std::vector<std::string> files;
    const char* list = std::getenv("ZV_OVERLAP_FILES");
    if (list == nullptr) return files;
    std::string all = list;
    for (size_t from = 0; from <= all.size();) {
        size_t to = all.find(':', from);
        if (to == std::string::npos) to = all.size();
        const std::filesystem::path p = all.substr(from, to - from);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            for (const auto& e : std::filesystem::directory_iterator(p, ec)) {
                const std::string ext = e.path().extension().string();
                if (ext == ".xml" || ext == ".musicxml" || ext == ".mxl") files.push_back(e.path().string());
            }
        } else if (!p.empty()) {
            files.push_back(p.string());
        }
        from = to + 1;
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(SignOverlapCensus, CountsOverlapsOnEveryPage)
{
    const std::vector<std::string> files = CensusFiles();
    if (files.empty()) GTEST_SKIP() << "ZV_OVERLAP_FILES names no files";
    long total = 0, pages = 0;
    for (const std::string& path : files) {
        ClearDocument();
        ASSERT_NE(nullptr, GetMisesEnPageDocument(&doc));
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".mxl") == 0) {
            ImportArchive(path);
        } else {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            Import(text.str());
        }
        if (score == nullptr) continue;
        LayOut();
        long count = 0;
        for (short page = 1; page <= Pages(); page++) {
            std::vector<QDOpRecord> ops;
            drawnOps = &ops;
            // Listed overlaps are looked at on the page: each page is kept under its file's name.
            const std::string name = std::getenv("ZV_OVERLAP_LIST") != nullptr
                                         ? "census-" + std::filesystem::path(path).stem().string() + "-" +
                                               std::to_string(page) + ".png"
                                         : std::string("census.png");
            Draw(page, name);
            drawnOps = nullptr;
            const std::vector<DrawnSign> signs = SignsDrawn(ops);
            const std::vector<SignOverlap> overlaps = OverlapsBetweenKinds(signs);
            count += long(overlaps.size());
            if (std::getenv("ZV_OVERLAP_LIST") != nullptr)
                for (const SignOverlap& o : overlaps) std::printf("  page %d: %s\n", page, DescribeOverlap(signs, o).c_str());
            pages++;
        }
        std::printf("overlaps %5ld  %s\n", count, std::filesystem::path(path).filename().string().c_str());
        total += count;
    }
    std::printf("overlaps %5ld  in all, %zu files, %ld pages\n", total, files.size(), pages);
}

}  // namespace
