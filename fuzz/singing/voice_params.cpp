// Fuzz target for the voice-parameter files: the input is read as a ".prv" text into a singer
// record. Every key takes at least one word, so the work follows the input's length; the record's
// bytes must stay within it and the read must leave the tag reader's source as it found it.
#include "platform/files/tag_text.h"
#include "registration/layer_hooks.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoixParam v;
    SetDefautVoixParam(&v);
    if (LitExpressionVoixTexte(reinterpret_cast<const char*>(data), size, &v) == 0) return 0;
    // The singer's own fragments belong to the record.
    DisposeFragmentsUser(&v);
    // Nothing of the record's own staff settings is taken from the file.
    if (v.volumePiste != VoixParamDefaut().volumePiste || v.panPiste != VoixParamDefaut().panPiste) std::abort();
    // The open ratio is always given or derived.
    if (!(v.open_ratio >= 0.0f) && v.open_ratio == v.open_ratio) std::abort();
    char mot[kTagTailleMot];
    if (TagReadMotScan(mot, kTagMaxMot) != 0) std::abort();  // no source is left behind
    return 0;
}
