// Strings as counted arrays of UTF-16 units.
#include "toolbox/cf_strings.h"

#include <new>
#include <vector>

// Implements the string type as a heap object around a vector of UTF-16 units, which the creating
// call fills and CFRelease deletes.
struct OpaqueCFString {
    std::vector<UniChar> units;
};

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex count)
{
    if (count < 0 || (count > 0 && characters == nullptr)) return nullptr;
    auto* string = new (std::nothrow) OpaqueCFString;
    if (string == nullptr) return nullptr;
    // The copy can run out of memory after the object exists, so the object is deleted and the
    // failure reported as null.
    try {
        string->units.assign(characters, characters + count);
    } catch (const std::bad_alloc&) {
        delete string;
        return nullptr;
    }
    return string;
}

CFIndex CFStringGetLength(CFStringRef string) { return string != nullptr ? CFIndex(string->units.size()) : 0; }

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer)
{
    // A range that does not fit copies nothing at all: with 5 units, location 3 and length 3 reach
    // 6, and the buffer is left untouched.
    if (string == nullptr || buffer == nullptr || range.location < 0 || range.length < 0 ||
        size_t(range.location) + size_t(range.length) > string->units.size())
        return;
    for (CFIndex i = 0; i < range.length; i++) buffer[i] = string->units[size_t(range.location + i)];
}

// Strings are the only objects made here.
void CFRelease(CFTypeRef object) { delete static_cast<const OpaqueCFString*>(object); }
