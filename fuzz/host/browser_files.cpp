// The headless browser's reading of a page and of the files it names: the input is a page; each
// element's document reference is resolved against a page folder made once per process, and
// what lies inside it is read under a cap of 4,096 bytes. The folder holds a document, a folder
// below it, a folder named as a document, a FIFO, a link to /dev/zero, a link that leaves it and
// a file over the cap; beside it lies a folder the page may not read. A file read must lie in
// the page's folder, never exceed the cap and never be the file outside; nothing may wait.
#include "browser/browser.h"
#include "browser/page.h"
#include "fuzz/private_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kCap = 4096;
const char kSecret[] = "the file outside the page's folder";

bool Write(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The page folder and the one beside it, in a private folder; empty when they cannot be made.
std::string MakePageFolder()
{
    std::string root = MakePrivateFolder("pages");
    if (root.empty()) return {};
    const std::string page = root + "page", outside = root + "outside";
    bool ok = ::mkdir(page.c_str(), 0700) == 0 && ::mkdir(outside.c_str(), 0700) == 0 &&
              ::mkdir((page + "/sub").c_str(), 0700) == 0 && ::mkdir((page + "/folder.mus").c_str(), 0700) == 0 &&
              Write(page + "/score.abc", "X:1\nK:C\nCDEF|\n") && Write(page + "/sub/inner.xml", "<score-partwise/>") &&
              Write(page + "/big.mus", std::string(kCap + 1, 'b')) && Write(page + "/empty.mus", "") &&
              Write(outside + "/secret.mus", kSecret) && ::mkfifo((page + "/fifo.mus").c_str(), 0600) == 0 &&
              ::symlink("/dev/zero", (page + "/zero.mus").c_str()) == 0 &&
              ::symlink("../outside/secret.mus", (page + "/out.mus").c_str()) == 0;
    char* real = ok ? realpath(page.c_str(), nullptr) : nullptr;
    if (real == nullptr) return {};
    std::string folder = real;
    std::free(real);
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = MakePageFolder();
    if (folder.empty() || size > 65536) return 0;
    Page page;
    std::string error;
    if (!ParsePage(std::string(reinterpret_cast<const char*>(data), size), &page, &error)) return 0;
    for (const PageElement& element : page.elements) {
        if (element.width < 0 || element.width > 16383 || element.height < 0 || element.height > 16383)
            __builtin_trap();
        std::string path = ResolveDocumentPath(element.source, folder);
        if (path.empty() || !IsInsideFolder(path, folder)) continue;
        std::string document;
        if (!ReadBoundedFile(path, kCap, &document, &error)) continue;
        if (document.size() > kCap || document == kSecret) __builtin_trap();
        char* real = realpath(path.c_str(), nullptr);
        if (real == nullptr) __builtin_trap();
        std::string read = real;
        std::free(real);
        if (read.compare(0, folder.size() + 1, folder + "/") != 0) __builtin_trap();
    }
    return 0;
}
