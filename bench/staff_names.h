// The resource file of staff-name formats that new staves are named from, made in a scratch
// folder that becomes the current folder, for the benchmarks that build scores.
#pragma once

#include "platform/files/resource_files.h"
#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "toolbox/resources.h"

#include <string>
#include <vector>

// The resource file's reference, 0 or less when it could not be opened.
inline short OuvreNomsPortees(const ScratchFolder& scratch)
{
    short volume = 0;
    long dossier = 0;
    ToolboxFolderReference(scratch.path().c_str(), &volume, &dossier);
    PBHSetVol(nullptr, volume, dossier);
    std::vector<std::string> noms(408);
    noms[58] = "Staff %d";
    noms[407] = "Audio track %d";
    WriteResourceFile(scratch.file("names.rsrc"), {{FourCC('S', 'T', 'R', '#'), 1000, StringListBytes(noms), ""}});
    return OuvreResFile("names.rsrc");
}
