// The punctuation marks that end a sung phrase's group of words: the lyrics-to-syllables
// conversion drops a hyphen written right after one, and the phrase builder cuts its groups at them.
// Pure function; any thread.
#pragma once

#include <cstdint>

// 1 for '!', '$', ',', '.', ':', ';' and '?', else 0.
short IsPonctuation(uint16_t caractere);
