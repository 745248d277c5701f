// Reads plain values one after the other from a fuzz input: a value past the input's end reads as
// zero and ends the input.
#pragma once

#include <cstdint>
#include <cstring>

template <typename T>
T LitValeurFuzz(const uint8_t*& p, const uint8_t* fin)
{
    T v{};
    if (fin - p >= static_cast<long>(sizeof v)) {
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
    } else {
        p = fin;
    }
    return v;
}
