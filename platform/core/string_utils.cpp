// String helpers and the growable array.
#include "platform/core/string_utils.h"

#include "platform/core/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// MacRoman accented letters and the plain capital each folds to.
struct Fold {
    unsigned char result;
    unsigned char codes[10];
    // Entries of codes in use. The rest of the array is zero, so the table builder must stop here
    // or code 0, the string terminator, would fold to a letter.
    int count;
};

constexpr Fold kFolds[] = {
    {'A', {135, 136, 137, 138, 139, 140, 203, 204, 229, 231}, 10},
    {'C', {130, 141}, 2},
    {'E', {131, 142, 143, 144, 145, 230, 232, 233}, 8},
    {'I', {146, 147, 148, 149, 234, 235, 236, 237}, 8},
    {'N', {132}, 1},
    {'O', {133, 151, 152, 153, 154, 155, 238, 239, 241}, 9},
    {'U', {134, 156, 157, 158, 159, 242, 243, 244}, 8},
};

// Filled once, before main in the ordinary way of static objects, so that upcase is a single
// lookup. A static constructor in another source file may run earlier and find the map still zero.
struct FoldTable {
    unsigned char map[256];
    FoldTable()
    {
        for (int i = 0; i < 256; i++) map[i] = (i >= 'a' && i <= 'z') ? i - 32 : i;
        // Runs after the ASCII pass because it overwrites entries that pass set to themselves: 142
        // first maps to 142, then to 'E' (69).
        for (const Fold& f : kFolds)
            for (int i = 0; i < f.count; i++) map[f.codes[i]] = f.result;
    }
};

const FoldTable kFoldTable;

// Code 0 is excluded so that the leading scan in strpurge stops at the terminator.
bool IsPurged(unsigned char c) { return c >= 1 && c <= 32; }
}  // namespace

// Works in place. The length byte is read before the shift overwrites it, and its room is what the
// terminator takes: 3 a b c becomes a b c 0.
unsigned char* PtoCstr(unsigned char* s)
{
    unsigned n = s[0];
    std::memmove(s, s + 1, n);
    s[n] = 0;
    return s;
}

// Works in place and needs no extra room, since the length byte replaces the terminator. The
// result is not zero-terminated.
unsigned char* CtoPstr(char* s)
{
    size_t n = std::strlen(s);
    if (n > 255) n = 255;
    std::memmove(s + 1, s, n);
    s[0] = char(n);
    return reinterpret_cast<unsigned char*>(s);
}

// Returns the address of the last digit, not of the start, so a caller can go on from there. The
// buffer needs up to 6 bytes, for 65535 and its terminator.
char* CvtShortToStr(char* buffer, uint16_t value)
{
    char digits[5];
    int n = 0;
    // Digits come out lowest first and are reversed below. The test is at the end so that 0 still
    // gives one digit.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; i++) buffer[i] = digits[n - 1 - i];
    buffer[n] = 0;
    return buffer + n - 1;
}

unsigned char upcase(unsigned char c) { return kFoldTable.map[c]; }

char* strupr(char* s)
{
    for (char* p = s; *p; p++) *p = char(upcase(uint8_t(*p)));
    return s;
}

int StrnCaseCmp(const char* a, const char* b, size_t n)
{
    // A null string or a zero length counts as different, even when both strings are null.
    if (a == nullptr || b == nullptr || n == 0) return -1;
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = upcase(uint8_t(a[i]));
        unsigned char cb = upcase(uint8_t(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both strings end here, so they are equal. Without this the loop would read past them
        // when n is larger, as it is from stricmp.
        if (ca == 0) break;
    }
    return 0;
}

int stricmp(const char* a, const char* b) { return StrnCaseCmp(a, b, SIZE_MAX); }

const char* stristr(const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr || *pattern == 0) return nullptr;
    size_t n = std::strlen(pattern);
    // Near the end of the text the terminator differs from the pattern's next character, so the
    // comparison fails without reading further.
    for (const char* p = text; *p; p++)
        if (StrnCaseCmp(p, pattern, n) == 0) return p;
    return nullptr;
}

// Trims both ends in place and leaves inner blanks alone: "  ab " gives start 2 and end 4, hence
// "ab". A string of blanks only becomes empty.
char* strpurge(char* s)
{
    size_t start = 0;
    while (IsPurged(uint8_t(s[start]))) start++;
    size_t end = std::strlen(s + start) + start;
    while (end > start && uint8_t(s[end - 1]) < 33) end--;
    std::memmove(s, s + start, end - start);
    s[end - start] = 0;
    return s;
}

void SubstChars(char* s, const char* from, const char* to)
{
    size_t toLength = std::strlen(to);
    // With no replacement characters the string stays as it is; toLength - 1 below would wrap
    // around.
    if (toLength == 0) return;
    for (char* p = s; *p; p++) {
        const char* hit = std::strchr(from, *p);
        if (hit == nullptr) continue;
        // The position in from selects the replacement, and positions past the end of to use its
        // last character: from "abc" and to "xy" turn c into y.
        size_t k = size_t(hit - from);
        *p = to[k < toLength ? k : toLength - 1];
    }
}

// The size is that of the whole destination, terminator included: 6 keeps at most 5 characters.
// The two strings must not overlap.
char* strnzcpy(char* destination, const char* source, size_t size)
{
    if (size == 0) return destination;
    size_t n = std::strlen(source);
    if (n > size - 1) n = size - 1;
    std::memcpy(destination, source, n);
    destination[n] = 0;
    return destination;
}

char* strnzcat(char* destination, const char* source, size_t size)
{
    size_t used = strnlen(destination, size);
    // No terminator within size bytes means there is no known end to append to, so nothing is
    // written.
    if (used >= size) return destination;
    strnzcpy(destination + used, source, size - used);
    return destination;
}

char* sprintcat(char* destination, size_t size, const char* format, ...)
{
    size_t used = strnlen(destination, size);
    if (used >= size) return destination;
    va_list args;
    va_start(args, format);
    std::vsnprintf(destination + used, size - used, format, args);
    va_end(args);
    return destination;
}

bool strspace(const char* s)
{
    for (; *s; s++)
        if (*s != ' ') return false;
    return true;
}

// Returns the address of an element, extending the array to hold it. Growth moves the block, so
// addresses obtained earlier are valid only until the next call that grows it.
void* Darray_find(darray* array, uint32_t index)
{
    auto element = [array](uint32_t i) {
        return static_cast<char*>(array->data) + size_t(i) * array->elementSize;
    };
    if (index < array->capacity && index < array->count) return element(index);
    if (array->elementSize == 0) return nullptr;
    if (index >= array->capacity) {
        uint32_t step = array->step != 0 ? array->step : 1;
        // Keeps index + step from wrapping to a small capacity. Index 10 with step 8 gives
        // capacity 18 and a count of 11.
        if (index > UINT32_MAX - step) return nullptr;
        uint32_t capacity = index + step;
        size_t bytes = size_t(capacity) * array->elementSize;
        void* data = std::malloc(bytes);
        // The old block is still in place at this point, so a failed allocation loses no elements.
        if (data == nullptr) {
            Collapse("Darray_find : no more mem");
            return nullptr;
        }
        size_t kept = size_t(array->count) * array->elementSize;
        if (kept > 0) std::memcpy(data, array->data, kept);
        std::memset(static_cast<char*>(data) + kept, 0, bytes - kept);
        std::free(array->data);
        array->data = data;
        array->capacity = capacity;
    } else {
        // Clears the skipped elements and the new one: count 3 and index 5 clear elements 3, 4 and
        // 5.
        std::memset(element(array->count), 0, size_t(index - array->count + 1) * array->elementSize);
    }
    array->count = index + 1;
    return element(index);
}

// Element size and step are kept, so the array can be filled again through Darray_find.
void darray_free(darray* array)
{
    std::free(array->data);
    array->data = nullptr;
    array->count = 0;
    array->capacity = 0;
}
