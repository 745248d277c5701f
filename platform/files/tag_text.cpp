// The tag-text reader: its process-wide source, the byte fetch, and the word, string, number
// and block readers over it.
#include "platform/files/tag_text.h"

#include <cstdlib>
#include <cstring>

namespace {
FILE* gTagFile = nullptr;
Handle gTagMemory = nullptr;
uint32_t gTagPosition = 0;
// The last byte fetched from the stream; 0xFFFF once a fetch has met the end of the file.
uint16_t gTagLastByte = 0;
constexpr uint16_t kTagFinFichier = 0xFFFF;

bool AtEnd()
{
    if (gTagMemory != nullptr) return gTagPosition >= GetTailleHandle(gTagMemory);
    return gTagFile == nullptr || gTagLastByte == kTagFinFichier;
}

// Fetches one byte into `c`: false at the end of the data. A memory byte is signed, so that the
// bytes 0x80-0xFF count as negative in every comparison of the grammar; a stream byte is 0-255.
bool Fetch(int& c)
{
    if (AtEnd()) return false;
    if (gTagMemory != nullptr) {
        c = int(int8_t((*gTagMemory)[gTagPosition++]));
        return true;
    }
    int got = std::getc(gTagFile);
    if (got == EOF) {
        gTagLastByte = kTagFinFichier;
        return false;
    }
    gTagLastByte = uint16_t(got);
    c = got;
    return true;
}

constexpr int kDernierBlanc = 32;
constexpr int kPremierCaractereMot = 46;  // '.': every byte from here on continues a word
constexpr int kDernierControle = 31;      // skipped inside byte blocks
constexpr int kGuillemet = '"';

// A number word: strtol and strtof read a word the way the scanf conversions did (leading sign,
// digits up to the first other character, 0 when nothing matched), without scanf's undefined
// behaviour on out-of-range values: those saturate at the 32-bit limits.
int32_t WordToLong(const char* word)
{
    long value = std::strtol(word, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

// Fetches the next byte of a block that is not a control byte; false at the end of the data.
bool FetchBlockByte(int& c)
{
    while (Fetch(c))
        if (c > kDernierControle) return true;
    return false;
}
}  // namespace

FILE* TagSetFile(FILE* file)
{
    FILE* previous = gTagFile;
    gTagFile = file;
    gTagMemory = nullptr;
    gTagPosition = 0;
    gTagLastByte = 0;
    return previous;
}

Handle TagSetMemory(Handle h)
{
    Handle previous = gTagMemory;
    gTagMemory = h;
    gTagPosition = 0;
    return previous;
}

void TagCloseFile()
{
    if (gTagFile != nullptr) std::fclose(gTagFile);
    gTagFile = nullptr;
    gTagLastByte = 0;
}

short TagReadMotScan(char* word, short max)
{
    if (AtEnd()) return 0;
    word[0] = 0;
    int c = 0;
    do {
        if (!Fetch(c)) return 1;  // blanks up to the end: one last empty word
    } while (c <= kDernierBlanc);
    short n = 0;
    if (max > 0) word[n++] = char(c);
    for (;;) {
        if (!Fetch(c) || c < kPremierCaractereMot) break;
        // A byte beyond the room is dropped; the rest of a long word starts the next word.
        if (n >= max) break;
        word[n++] = char(c);
    }
    word[n] = 0;
    return 1;
}

short TagWaitPtr(const char* tag, TagHandlerPtr handler, void* context)
{
    char word[kTagTailleMot];
    while (TagReadMotScan(word, kTagMaxMot) != 0) {
        if (std::strcmp(word, tag) == 0) return 1;
        if (handler != nullptr && handler(word, context) == 0) return 0;
    }
    return 0;
}

short TagWait(const char* tag, TagHandler handler)
{
    char word[kTagTailleMot];
    while (TagReadMotScan(word, kTagMaxMot) != 0) {
        if (std::strcmp(word, tag) == 0) return 1;
        if (handler != nullptr && handler(word) == 0) return 0;
    }
    return 0;
}

short TagReadShort()
{
    char word[kTagTailleMot];
    if (TagReadMotScan(word, kTagMaxMot) == 0) return 0;
    // The 16-bit conversion keeps the low bits of a larger value, as "%hd" did.
    return short(uint16_t(uint32_t(WordToLong(word))));
}

int32_t TagReadLong()
{
    char word[kTagTailleMot];
    if (TagReadMotScan(word, kTagMaxMot) == 0) return 0;
    return WordToLong(word);
}

float TagReadFloat()
{
    char word[kTagTailleMot];
    if (TagReadMotScan(word, kTagMaxMot) == 0) return 0;
    return std::strtof(word, nullptr);
}

void TagReadStringGuillemet(char* buffer, long size)
{
    // Without room for the terminator nothing can be stored; the text is left unread.
    if (buffer == nullptr || size <= 0 || AtEnd()) return;
    int c = 0;
    do {
        if (!Fetch(c)) {
            buffer[0] = 0;
            return;
        }
    } while (c != kGuillemet);
    long n = 0;
    while (Fetch(c) && c != kGuillemet)
        if (n < size - 1) buffer[n++] = char(c);
    buffer[n] = 0;
}

void TagReadBlock(void* buffer, long count)
{
    if (buffer == nullptr || count <= 0) return;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, size_t(count));
    int c = 0;
    do {
        if (!Fetch(c)) return;
    } while (c != '<');
    unsigned short value = 0;  // a pair that is not hexadecimal repeats the previous value
    long stored = 0;
    while (stored < count && !AtEnd()) {
        int first = 0;
        int second = 0;
        if (!FetchBlockByte(first) || first == '>') return;
        if (!FetchBlockByte(second) || second == '>') return;
        char pair[3] = {char(first), char(second), 0};
        unsigned short read = 0;
        if (std::sscanf(pair, "%hx", &read) == 1) value = read;
        out[stored++] = uint8_t(value & 0xFF);
    }
}

short TagReadRawBlock(void* buffer, long count)
{
    if (buffer == nullptr && count > 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (long i = 0; i < count; i++) {
        int c = 0;
        if (!Fetch(c)) return 0;
        out[i] = uint8_t(c);
    }
    return 1;
}
