// Fuzz target for the part-group and rehearsal-target blocks of native score files: the first
// input byte chooses the block and the file version, the rest is the file. A damaged block must
// give no block or only groups and targets that can be used, and take back every block it took.
#include "fuzz/memory_file.h"
#include "platform/files/current_file.h"
#include "platform/core/memory.h"
#include "registration/layer_hooks.h"
#include "score/native/native_primitives.h"
#include "score/editing/part_groups.h"
#include "score/editing/targets.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    uint8_t choix = data[0];
    if (!WriteMemoryFile(data + 1, size - 1)) return 0;
    long avant = LiveBlockCount();
    if (!SonarelOpenFile(MemoryFilePath().c_str(), "rb")) return 0;
    static const int kVersions[4] = {2300, 2335, 2367, 2400};
    SetVersionFichierSolfege(kVersions[(choix >> 1) & 3]);
    DebutLectureNative();
    if ((choix & 1) == 0) {
        Handle h = ReadPartGroups();
        ValidePartGroups(h, 8);
        short nb = GetNbPartGroups(h);
        for (short k = 0; k < nb; k++) {
            const PartGroup& g = reinterpret_cast<const PartGroup*>(*h)[k];
            if (g.premierePortee < 0 || g.dernierePortee >= 8 || g.dernierePortee < g.premierePortee) std::abort();
            if (std::memchr(g.nom, 0, sizeof g.nom) == nullptr || std::memchr(g.nomAbrege, 0, sizeof g.nomAbrege) == nullptr)
                std::abort();
        }
        if (h != nullptr) DisposeHandleMem(h);
    } else {
        Handle h = ReadCibles();
        short nb = GetNbCibles(h);
        for (short k = 0; k < nb; k++) {
            const Cible& c = reinterpret_cast<const Cible*>(*h)[k];
            if (c.mesure < 0 || c.mesure >= kMaxMesures || std::memchr(c.nom, 0, sizeof c.nom) == nullptr) std::abort();
        }
        if (h != nullptr) DisposeHandleMem(h);
    }
    CloseFile();
    if (LiveBlockCount() != avant) std::abort();
    return 0;
}
