// Fuzz target for the chord-diagram library loader: the input is a "Chords.dat" file. Whatever it
// holds, the load gives a whole library or none, every diagram's strings answer a fret within
// the diagram, and lookups of chords and seals stay inside the library.
#include "fuzz/memory_file.h"
#include "platform/files/preferences.h"
#include "registration/layer_hooks.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/chords/chord_model.h"
#include "tablature_chords/diagrams/chord_library.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteMemoryFile(data, size)) return 0;
    ViderTableNecks();
    pref.notationAnglaise = size & 1;
    const short charge = ChargeDiagrammesAccordGeneral(MemoryFilePath().c_str());
    if (charge == 0 && (_GlobalNbAccords != 0 || _GlobalTabAccords != nullptr)) std::abort();
    for (short k = 0; k < _GlobalNbAccords; k++) {
        const DiagrammeAccord* d = GetDiagrammeAccord(k);
        if (d == nullptr || d->nbBarres > kItemsDiagramme) std::abort();
        if (RechercheDiagrammeAccordParIdUnique(d->sceau) > k) std::abort();
        if (GetNbCordesDiagrammeAccord(k) < 0 || GetNbCordesDiagrammeAccord(k) > kMaxCordesNeck) std::abort();
        for (short s = -1; s <= kMarquesDiagramme; s++) {
            const short f = RecherchePremiereCase(k, s);
            if (f < -1 || f > 255 + 255) std::abort();
        }
        short decalage = 0;
        const short trouve = CvtDefAccordEnIndexBibliotheque(&d->accord, &decalage);
        if (trouve < -1 || trouve >= _GlobalNbAccords) std::abort();
    }
    DisposeAccords();
    return 0;
}
