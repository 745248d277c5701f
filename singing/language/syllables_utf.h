// The UTF-8 and UTF-16 steps of the lyrics-to-syllables conversion: cell texts are UTF-8, the
// syllable records and the scat tables UTF-16. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

// The UTF-16 units of a UTF-8 text (null: none); a character above U+FFFF gives U+FFFD.
std::vector<uint16_t> VersUtf16(const char* texte);
