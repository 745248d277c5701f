// Web addresses and local documents handed to the browser or to the desktop's opener.
#include "platform/files/url_launch.h"

#include "platform/core/errors.h"
#include "platform/core/upcalls.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The opener's state: not looked for yet, found, or not found (no further attempt).
constexpr uint16_t kOuvreurInconnu = 0;
constexpr uint16_t kOuvreurPret = 1;
constexpr uint16_t kOuvreurAbsent = 0xFFFF;
uint16_t gEtatOuvreur = kOuvreurInconnu;

std::string gCheminOuvreur;  // full path of "xdg-open" once found

bool IsExecutable(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looks for "xdg-open" along $PATH.
bool DemarreXdgOpen()
{
    const char* search = std::getenv("PATH");
    if (search == nullptr) return false;
    std::string paths(search);
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        std::string folder = paths.substr(start, end - start);
        // An empty entry stands for the current folder, which is not a place to take a program
        // from.
        if (!folder.empty()) {
            std::string candidate = folder + (folder.back() == '/' ? "" : "/") + "xdg-open";
            if (IsExecutable(candidate)) {
                gCheminOuvreur = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

// Runs the opener with the address as its only argument. The opener runs in a grandchild, so that
// it neither blocks this thread nor stays a zombie of the browser; a pipe that closes on exec
// tells whether the program could be started. Between fork and exec the children make only
// async-signal-safe calls.
long LanceXdgOpen(const char* url)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    const char* argv[] = {gCheminOuvreur.c_str(), url, nullptr};
    sigset_t none;
    sigemptyset(&none);
    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return err;
    }
    if (child == 0) {
        ::close(fds[0]);
        pid_t grandchild = ::fork();
        if (grandchild > 0) ::_exit(0);
        if (grandchild == 0) {
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], const_cast<char* const*>(argv), environ);
        }
        int err = errno;  // of the fork or the exec that failed
        ssize_t ignored = ::write(fds[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t got;
    do got = ::read(fds[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (got == ssize_t(sizeof err)) return err != 0 ? err : EIO;
    // The intermediate child died before it could fork: nothing was started.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ECHILD;
    return 0;
}

const LanceurURL kLanceurXdgOpen = {DemarreXdgOpen, LanceXdgOpen};
const LanceurURL* gLanceur = &kLanceurXdgOpen;

bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
}  // namespace

std::string CvtCheminEnURLFichier(const char* path)
{
    if (std::strncmp(path, "file:", 5) == 0) return path;
    static const char kHex[] = "0123456789abcdef";
    std::string url = "file://";
    // The path is absolute; a relative one is taken from the root, as the address always was.
    if (path[0] != '/') url += '/';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; p++) {
        if (IsUnreserved(*p) || *p == '/') {
            url += char(*p);
        } else {
            url += '%';
            url += kHex[*p >> 4];
            url += kHex[*p & 15];
        }
    }
    return url;
}

long LaunchURL(const char* text, Boolean isFile)
{
    if (text == nullptr) return paramErr;
    std::string url = isFile ? CvtCheminEnURLFichier(text) : std::string(text);
    long err = 0;
    if (gPlatformUpcalls.launchURLInBrowser == nullptr || !gPlatformUpcalls.launchURLInBrowser(url.c_str(), &err)) {
        if (gEtatOuvreur == kOuvreurInconnu) gEtatOuvreur = gLanceur->demarre() ? kOuvreurPret : kOuvreurAbsent;
        if (gEtatOuvreur != kOuvreurPret) return -1;
        err = gLanceur->lance(url.c_str());
    }
    if (err != 0) Collapse("LaunchURL: '%s' err %ld", url.c_str(), err);
    return err;
}

long OpenWebPage(const char* address)
{
    long err = LaunchURL(address, 0);
    if (err != 0) Collapse("Internet Browser not found.");
    return err;
}

long OpenDocument(const char* path) { return LaunchURL(path, 1); }

void FixeLanceurURL(const LanceurURL* lanceur)
{
    gLanceur = lanceur != nullptr ? lanceur : &kLanceurXdgOpen;
    gEtatOuvreur = kOuvreurInconnu;
}
