// Test fixtures shared by every test binary: a private scratch folder that disappears with the
// test, and a capture of the alerts and traces a test provokes.
#pragma once

#include <string>
#include <vector>

// A new empty folder under $TMPDIR (or /tmp), removed with its contents at destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Full path with a trailing "/".
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    // Creates a file (and its folders) holding `contents`; returns its full path.
    std::string write(const std::string& name, const std::string& contents) const;
    // Creates a folder (and its parents); returns its full path with a trailing "/".
    std::string mkdir(const std::string& name) const;
    static std::string read(const std::string& fullPath);
    static bool exists(const std::string& fullPath);

private:
    std::string path_;
};

// Records the alerts and debugger output from construction on, without echoing them, and puts
// the echo back and stops the recording at destruction.
class AlertCapture {
public:
    AlertCapture();
    ~AlertCapture();
    // The message text of each alert shown since construction (or the last `clear`).
    std::vector<std::string> messages() const;
    std::vector<std::string> traces() const;
    void clear();
};
