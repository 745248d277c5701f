// Content seals: a 32-bit fingerprint of a sequence of bytes, made from their MD5 digest (the
// four digest words, read big-endian, combined by exclusive or). The chord-diagram code uses it to
// recognise a diagram by its content. One seal is made at a time, for the whole process; the
// caller adds the bytes field by field, in their stored (big-endian) form.
#pragma once

#include <cstdint>

void BeginScellement();
void AddScellement(const void* bytes, uint32_t count);
uint32_t EndScellement();
