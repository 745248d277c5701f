// A small folder sound base for the fuzz targets that read what lies around a base: "Zarno.sdb"
// with its main file, one melodic file of two sounds and one drum file of one, in a private
// folder of the process.
#pragma once

#include "fuzz/private_folder.h"
#include "tests/support/resource_fixture.h"

#include <string>
#include <sys/stat.h>

namespace small_sound_base {
inline std::string Template()
{
    std::string t(4700, '\0');
    t[0] = t[1] = '\xFF';  // no reference template
    t[91] = 1;             // one zone
    t[93] = 1;             // its sample id
    return t;
}

inline std::string Sample()
{
    std::string s(22 + 16, '\0');
    s[3] = 16;                        // bits
    s[4] = char(0xAC), s[5] = 0x44;   // 44100 Hz
    s[8] = 60;                        // root key
    s[21] = 8;                        // length
    return s;
}
}  // namespace small_sound_base

// Writes the base into a new folder `name` of the private temporary folder: the folder that
// holds "Zarno.sdb", or empty when it cannot be written.
inline std::string MakeSmallSoundBase(const char* name)
{
    using namespace small_sound_base;
    std::string base = MakePrivateFolder(name);
    if (base.empty()) return {};
    std::string folder = base + "Zarno.sdb";
    ::mkdir(folder.c_str(), 0755);
    if (!WriteResourceFile(folder + "/Zarno.rsr", {{FourCC('S', 'T', 'R', 'c'), 1000, "\x05" "1.0.0", ""}})) return {};
    if (!WriteResourceFile(folder + "/Melodic01.rsr", {{FourCC('D', 'g', 'i', 'g'), 0, Template(), ""},
                                                       {FourCC('D', 'g', 'i', 'g'), 100, Template(), ""},
                                                       {FourCC('s', 'o', 'n', ' '), 1, Sample(), ""}}))
        return {};
    if (!WriteResourceFile(folder + "/Drums01.rsr", {{FourCC('D', 'g', 'i', 'g'), 20036, Template(), ""},
                                                     {FourCC('s', 'o', 'n', ' '), 1, Sample(), ""}}))
        return {};
    return base;
}
