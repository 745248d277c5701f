// Core Foundation strings as far as the program makes them: an immutable run of UTF-16 units,
// made by one call and given back with CFRelease.
#pragma once

#include "toolbox/graphics/unicode_layout.h"

#include <cstdint>

typedef long CFIndex;
typedef const struct OpaqueCFAllocator* CFAllocatorRef;
typedef const struct OpaqueCFString* CFStringRef;
typedef const void* CFTypeRef;

struct CFRange {
    CFIndex location;
    CFIndex length;
};

constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

// A string of `count` units copied from `characters`; null when memory fails or the count is
// negative.
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef allocator, const UniChar* characters, CFIndex count);
CFIndex CFStringGetLength(CFStringRef string);
// Copies the units of `range` (which must lie inside the string) into `buffer`.
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer);
void CFRelease(CFTypeRef object);
