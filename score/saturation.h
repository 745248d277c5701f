// Narrowing of the conversions' results to the widths they are stored in: a value that does not
// fit is held to the nearest value that does, never wrapped; a floating-point value is truncated
// toward zero (not-a-number gives 0).
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t Sature32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

inline int16_t Sature16(int64_t v)
{
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return int16_t(v);
}

// Toward zero, held to the 32-bit range.
inline int32_t TronqueEn32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// To the nearest, halves away from zero, held to the 32-bit range.
inline int32_t ArrondiEn32(double v)
{
    if (!(v == v)) return 0;
    return TronqueEn32(std::round(v));
}

// lroundf in single precision, held to the 32-bit range.
inline int32_t ArrondiEn32f(float v)
{
    if (!(v == v)) return 0;
    return TronqueEn32(double(std::roundf(v)));
}
