// The process-wide seal context.
#include "platform/codecs/seal.h"

#include "platform/codecs/md5.h"

namespace {
// Keeps one running MD5 state that the three calls share: begin resets it, add feeds it, and end
// finalises it and folds the digest. Each seal therefore needs its own begin first.
MD5_CTX gSealContext;
}  // namespace

void BeginScellement() { MD5Init(&gSealContext); }

void AddScellement(const void* bytes, uint32_t count)
{
    if (bytes == nullptr || count == 0) return;
    MD5Update(&gSealContext, static_cast<const unsigned char*>(bytes), count);
}

uint32_t EndScellement()
{
    unsigned char digest[16];
    MD5Final(digest, &gSealContext);
    uint32_t seal = 0;
    for (int i = 0; i < 16; i += 4)
        seal ^= (uint32_t(digest[i]) << 24) | (uint32_t(digest[i + 1]) << 16) | (uint32_t(digest[i + 2]) << 8) |
                uint32_t(digest[i + 3]);
    return seal;
}
