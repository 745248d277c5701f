// The process-wide preference record `pref`, read by every subsystem. It is all zero until
// `FixePrefStd` fills it with the built-in defaults at start-up.
#pragma once

#include <cstdint>

struct PrefStruct {
    // Digital output fields.
    uint32_t tailleBlocFichierTemp;  // the temporary chunk: zero-filling unit, stream reserve
    uint8_t autoriseMemoireTemp;     // sample streams may live in temporary memory
};

extern PrefStruct pref;

void FixePrefStd();
