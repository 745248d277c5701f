// Small helpers the sound-base readers share: the big-endian fields of resources and cache files,
// and guards that restore the current resource file and the current folder on every way out.
#pragma once

#include "platform/files/paths.h"
#include "toolbox/resources.h"

#include <cstdint>

namespace sonbase {

inline int16_t Be16(const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void PutBe16(uint8_t* p, int v) { p[0] = uint8_t(unsigned(v) >> 8), p[1] = uint8_t(v); }
inline void PutBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

class ResFileKeeper {
public:
    ResFileKeeper() : saved_(CurResFile()) {}
    ~ResFileKeeper() { UseResFile(saved_); }
    ResFileKeeper(const ResFileKeeper&) = delete;
    ResFileKeeper& operator=(const ResFileKeeper&) = delete;

private:
    short saved_;
};

// The current folder, kept and put back around work in other folders (the platform's own save
// slot holds one folder only, and these calls nest).
class FolderKeeper {
public:
    FolderKeeper() { SaisitChemin(&volume_, nullptr, &dirID_); }
    ~FolderKeeper() { FixeVolPath(volume_, dirID_); }
    FolderKeeper(const FolderKeeper&) = delete;
    FolderKeeper& operator=(const FolderKeeper&) = delete;

private:
    short volume_ = 0;
    long dirID_ = 0;
};

}  // namespace sonbase
