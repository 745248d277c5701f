// zelvane-browser: the headless browser.
//
//     zelvane-browser PAGE.html [--shot FILE.png] [--wav FILE.wav] [--seconds N] [--chunk BYTES]
//                     [--plugin LIBRARY] [--max-document-bytes N] [--allow-file-access] [--timings]
//                     [--events SCRIPT] [--language TAG] [--user-agent TEXT]
//
// Reads the page's plug-in elements, makes one instance for each in page order, streams their
// documents, runs the virtual clock for N seconds (1 by default) and writes the page as a PNG
// image. Given a score file instead of a page, it shows that file full-window. Status texts,
// alerts, URL requests and every document that could not be shown are written on standard
// error. A page reads files only in its own folder unless --allow-file-access is given, and no
// document bigger than --max-document-bytes (256 MB by default). --timings prints on standard
// error where the run's wall-clock time went: load (the process's start, the page read, the
// plug-in loaded and initialised), import and layout (the plug-in's reading of the documents
// and their preparation for the first view), draw (the rest of the page's opening: the
// documents' bytes handed over, the drawing, the clock's run) and write (the picture).
// --events plays a script of clicks, drags and keys on the page once its documents are in
// (browser/event_script.h): every line is read first, and a bad one stops the run before it
// starts, naming its line; each event is logged with its time. The run then lasts to the
// script's last line, or --seconds when given.
// The page's script elements run in page order once the instances are made (before their
// documents arrive), on MuJS: console.log writes "[console] ..." on standard error, errors are
// logged with their line, timers run on the virtual clock, and all the page's scripts together
// have a second of processor time. --language and --user-agent set what the page's navigator
// says (en-US and the browser's own agent by default); the plug-in reads them too.
//
// Exit status: 0 when every document was shown, 1 when one could not be streamed or loaded (the
// other elements are still drawn and the picture written) or a script's shot not written, 2 for
// a wrong command line or a bad script. A scripting object still referenced once the plug-in has
// shut down (or released more often than it was retained) gives 1 as well.
#include "browser/browser.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#ifndef ZV_DEFAULT_PLUGIN
#define ZV_DEFAULT_PLUGIN "libzelvane_plugin.so"
#endif

namespace {
int Usage()
{
    std::fprintf(stderr,
                 "usage: zelvane-browser PAGE.html|SCORE [--shot FILE.png] [--wav FILE.wav] [--seconds N]\n"
                 "                       [--chunk BYTES] [--plugin LIBRARY] [--max-document-bytes N]\n"
                 "                       [--allow-file-access] [--timings] [--events SCRIPT]\n"
                 "                       [--language TAG] [--user-agent TEXT]\n");
    return 2;
}

bool IsPage(const std::string& path)
{
    size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    return strcasecmp(extension.c_str(), "html") == 0 || strcasecmp(extension.c_str(), "htm") == 0;
}

// A whole number of bytes from 1 up to what a stream's offsets can say (31 bits), or 0.
uint64_t ByteCount(const char* text)
{
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || text[0] == '-' || n == 0 || n > uint64_t(INT32_MAX)) return 0;
    return n;
}

// A run's length in virtual seconds: a finite number from 0 to a day. A larger one would
// overflow the clock's microseconds and never end.
bool RunSeconds(const char* text, double* seconds)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != 0 || !std::isfinite(v) || v < 0 || v > kScriptLongestSeconds) return false;
    *seconds = v;
    return true;
}

// A script is typed by hand: a megabyte is far more than one needs.
constexpr uint64_t kLargestScriptBytes = uint64_t(1) << 20;

// Taken as the process starts, before main: the start-up counts in the load stage.
const std::chrono::steady_clock::time_point kDebutProcessus = std::chrono::steady_clock::now();

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The stages of the run, each measured alone: the plug-in's reading and preparing of documents
// is taken out of the time the page took to open, the rest of which is drawing (with the
// instances made, the bytes handed over and the clock's run).
void PrintTimings(const HeadlessBrowser& browser, std::chrono::steady_clock::time_point loaded,
                  std::chrono::steady_clock::time_point opened, std::chrono::steady_clock::time_point written)
{
    double import = 0, layout = 0;
    browser.PlugInStageTimes(&import, &layout);
    const double draw = std::max(0.0, browser.OpenMilliseconds() - import - layout);
    std::fprintf(stderr, "[timings] load %.1f ms, import %.1f ms, layout %.1f ms, draw %.1f ms, write %.1f ms, total %.1f ms\n",
                 Ms(kDebutProcessus, loaded), import, layout, draw, Ms(opened, written), Ms(kDebutProcessus, written));
}

std::string Folder(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    std::string input, shot, wav, events;
    bool secondsGiven = false;
    bool timings = false;
    BrowserOptions options;
    const char* plugin = std::getenv("ZELVANE_PLUGIN");
    options.pluginPath = plugin != nullptr && plugin[0] != 0 ? plugin : ZV_DEFAULT_PLUGIN;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--shot" && (v = value())) shot = v;
        else if (arg == "--wav" && (v = value())) wav = v;
        else if (arg == "--seconds" && (v = value())) {
            if (!RunSeconds(v, &options.seconds)) return Usage();
            secondsGiven = true;
        }
        else if (arg == "--events" && (v = value())) events = v;
        else if (arg == "--language" && (v = value())) options.language = v;
        else if (arg == "--user-agent" && (v = value())) options.userAgent = v;
        else if (arg == "--chunk" && (v = value())) options.chunkSize = size_t(std::max(1L, std::atol(v)));
        else if (arg == "--plugin" && (v = value())) options.pluginPath = v;
        else if (arg == "--max-document-bytes" && (v = value())) {
            options.maxDocumentBytes = ByteCount(v);
            if (options.maxDocumentBytes == 0) return Usage();
        } else if (arg == "--allow-file-access") options.allowFileAccess = true;
        else if (arg == "--timings") timings = true;
        else if (!arg.empty() && arg[0] != '-' && input.empty()) input = arg;
        else return Usage();
    }
    if (input.empty()) return Usage();

    Page page;
    std::string error;
    EventScript script;
    if (!events.empty()) {
        std::string text;
        if (!ReadBoundedFile(events, kLargestScriptBytes, &text, &error)) {
            std::fprintf(stderr, "zelvane-browser: %s %s\n", events.c_str(), error.c_str());
            return 2;
        }
        if (!ParseEventScript(text, &script, &error)) {
            std::fprintf(stderr, "zelvane-browser: %s: %s\n", events.c_str(), error.c_str());
            return 2;
        }
    }
    struct stat inputInfo;
    if (stat(input.c_str(), &inputInfo) == 0 && S_ISDIR(inputInfo.st_mode)) {
        std::fprintf(stderr, "zelvane-browser: %s is a folder: give a page or a score file\n", input.c_str());
        return 1;
    }
    if (IsPage(input)) {
        std::string html;
        if (!ReadBoundedFile(input, options.maxDocumentBytes, &html, &error)) {
            std::fprintf(stderr, "zelvane-browser: %s %s\n", input.c_str(), error.c_str());
            return 1;
        }
        if (!ParsePage(html, &page, &error)) {
            std::fprintf(stderr, "zelvane-browser: %s: %s\n", input.c_str(), error.c_str());
            return 1;
        }
    } else {
        // The page stands in the score's folder, so it names the score by its file name alone.
        // The user named the file, so it is read wherever a link to it leads.
        options.allowFileAccess = true;
        size_t slash = input.rfind('/');
        page = FullWindowPage(slash == std::string::npos ? input : input.substr(slash + 1), 800, 1000);
    }
    std::fprintf(stderr, "[browser] %zu plug-in element(s)\n", page.elements.size());

    if (!wav.empty()) {
        // The plug-in's sound goes to the file on the browser's clock; an old file would pass
        // for this run's sound.
        std::remove(wav.c_str());
        setenv("ZELVANE_SOUND", "wav", 1);
        setenv("ZELVANE_SOUND_FILE", wav.c_str(), 1);
    }
    const double runSeconds = options.seconds;
    // With a script the page opens with no run of its own: the script's times count from there.
    if (!events.empty()) options.seconds = 0;
    HeadlessBrowser browser(options);
    bool loaded = browser.Load(&error);
    const auto finChargement = std::chrono::steady_clock::now();
    if (!loaded || !browser.Open(page, Folder(input), &error)) {
        std::fprintf(stderr, "zelvane-browser: %s\n", error.c_str());
        return 1;
    }
    const auto finOuverture = std::chrono::steady_clock::now();
    int status = browser.Failures().empty() ? 0 : 1;
    if (!events.empty() && !browser.RunEvents(script, secondsGiven ? runSeconds : -1, &error)) {
        std::fprintf(stderr, "zelvane-browser: %s: %s\n", events.c_str(), error.c_str());
        status = 1;
    }
    if (!shot.empty() && !browser.WritePagePNG(shot, &error)) {
        std::fprintf(stderr, "zelvane-browser: %s\n", error.c_str());
        status = 1;
    }
    if (timings) PrintTimings(browser, finChargement, finOuverture, std::chrono::steady_clock::now());
    const size_t failed = browser.Failures().size();
    browser.Close();
    if (browser.LeakedObjects() > 0 || browser.BadReleases() > 0) {
        std::fprintf(stderr, "zelvane-browser: the scripting objects' counts do not balance at shutdown\n");
        status = 1;
    }
    if (failed > 0) std::fprintf(stderr, "zelvane-browser: %zu element(s) of the page could not be shown\n", failed);
    if (!wav.empty()) {
        // The file is complete once the plug-in has shut down. A header alone holds no sound.
        struct stat info;
        if (stat(wav.c_str(), &info) == 0 && info.st_size > 44)
            std::fprintf(stderr, "[browser] sound written to %s (%lld bytes)\n", wav.c_str(), (long long)info.st_size);
        else
            std::fprintf(stderr, "[browser] no sound was played; %s not written\n", wav.c_str());
    }
    return status;
}
