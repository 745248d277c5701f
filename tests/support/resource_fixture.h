// Resource files for tests, written with the Resource Manager itself.
#pragma once

#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <cstring>
#include <string>
#include <vector>

struct FixtureResource {
    ResType type;
    short id;
    std::string data;
    std::string name;  // empty: no name
};

// The FSSpec of a full path whose folder exists.
inline FSSpec SpecForPath(const std::string& path)
{
    FSSpec spec = {};
    ToolboxSpecForPath(path.c_str(), &spec);
    return spec;
}

inline void ToPascal(const std::string& text, Str255 out)
{
    size_t n = text.size() < 255 ? text.size() : 255;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

inline SysHandle HandleWith(const std::string& bytes)
{
    SysHandle h = NewHandle(Size(bytes.size()));
    if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

inline std::string HandleBytes(SysHandle h)
{
    if (h == nullptr) return std::string();
    return std::string(*h == nullptr ? "" : *h, size_t(GetHandleSize(h)));
}

// Writes a new resource file holding `resources`; the current resource file is left as it was.
inline bool WriteResourceFile(const std::string& path, const std::vector<FixtureResource>& resources)
{
    short saved = CurResFile();
    FSSpec spec = SpecForPath(path);
    FSpCreateResFile(&spec, 0, 0, 0);
    if (ResError() != noErr) return false;
    short refNum = FSpOpenResFile(&spec, fsRdWrPerm);
    if (refNum < 0) return false;
    bool ok = true;
    for (const FixtureResource& r : resources) {
        Str255 name;
        ToPascal(r.name, name);
        AddResource(HandleWith(r.data), r.type, r.id, r.name.empty() ? nullptr : name);
        ok = ok && ResError() == noErr;
    }
    CloseResFile(refNum);
    ok = ok && ResError() == noErr;
    UseResFile(saved);
    return ok;
}

// The bytes of a string list ('STR#'): a 16-bit count and length-prefixed strings.
inline std::string StringListBytes(const std::vector<std::string>& items)
{
    std::string bytes;
    bytes += char(items.size() >> 8);
    bytes += char(items.size() & 0xFF);
    for (const std::string& s : items) {
        bytes += char(s.size());
        bytes += s;
    }
    return bytes;
}
