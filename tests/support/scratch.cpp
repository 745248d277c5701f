// Scratch folders and alert capture for tests.
#include "tests/support/scratch.h"

#include "toolbox/alerts.h"
#include "toolbox/files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Callback for nftw. The walk is depth first, so a folder is already empty when std::remove
// reaches it, and links are removed rather than followed. A nonzero result ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void MakeFolders(const std::string& path)
{
    // Makes each parent in turn: "/tmp/a/b" gives "/tmp", "/tmp/a", "/tmp/a/b". Starting at 1
    // skips the leading slash, and the failure for a folder that already exists is ignored.
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
}
}  // namespace

ScratchFolder::ScratchFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/zvtest-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::string(buffer.data()) + "/";
}

ScratchFolder::~ScratchFolder()
{
    // A test that made a folder of its own current leaves the program's current folder where
    // the process started, so that the next test does not find itself in a removed folder.
    std::string current;
    // Without its trailing slash the root also matches when it is itself the current folder. The
    // character after the prefix is checked so that "/tmp/xy" does not count as inside "/tmp/x".
    const std::string root = path_.substr(0, path_.size() - 1);
    if (ToolboxResolvePath("", &current, false) && current.compare(0, root.size(), root) == 0 &&
        (current.size() == root.size() || current[root.size()] == '/')) {
        char start[4096];
        short volume = 0;
        long dirID = 0;
        if (::getcwd(start, sizeof start) != nullptr && ToolboxFolderReference(start, &volume, &dirID))
            PBHSetVol(nullptr, volume, dirID);
    }
    ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ScratchFolder::write(const std::string& name, const std::string& contents) const
{
    std::string full = path_ + name;
    size_t slash = full.rfind('/');
    // An ofstream creates no folders, so those named in `name` must exist before the open.
    MakeFolders(full.substr(0, slash));
    std::ofstream out(full, std::ios::binary);
    out << contents;
    return full;
}

std::string ScratchFolder::mkdir(const std::string& name) const
{
    std::string full = path_ + name;
    if (full.back() != '/') full += '/';
    MakeFolders(full.substr(0, full.size() - 1));
    return full;
}

// A file that cannot be opened reads as an empty string; `exists` tells the two cases apart.
std::string ScratchFolder::read(const std::string& fullPath)
{
    std::ifstream in(fullPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool ScratchFolder::exists(const std::string& fullPath)
{
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    return ::lstat(fullPath.c_str(), &st) == 0;
}

AlertCapture::AlertCapture()
{
    ToolboxSetAlertEcho(false);
    ToolboxSetDebugEcho(false);
    ToolboxSetRecording(true);
    clear();
}

// Sets fixed values instead of restoring earlier ones, so when captures are nested the inner one
// ends the recording of the outer.
AlertCapture::~AlertCapture()
{
    ToolboxSetAlertEcho(true);
    ToolboxSetDebugEcho(true);
    ToolboxSetRecording(false);
}

std::vector<std::string> AlertCapture::messages() const
{
    std::vector<std::string> texts;
    for (const AlertRecord& a : ToolboxRecordedAlerts()) texts.push_back(a.params[0]);
    return texts;
}

std::vector<std::string> AlertCapture::traces() const { return ToolboxRecordedDebugOutput(); }

void AlertCapture::clear()
{
    ToolboxClearRecordedAlerts();
    ToolboxClearRecordedDebugOutput();
}
