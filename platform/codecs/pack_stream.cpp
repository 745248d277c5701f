// Pack streams over handles, fixed memory blocks and caller operations.
//
// The built-in operations never touch a byte outside their source: reads past the end give the
// end value (or zeros and a failure for blocks), writes past a fixed block are refused, and a
// handle grows before any byte goes beyond its end.
#include "platform/codecs/pack_stream.h"

#include "platform/core/memory.h"
#include "toolbox/mac_types.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr uint32_t kTagPackStream = FourCC('p', 'k', 's', 'f');
constexpr uint32_t kHandleGrowth = 4096;
constexpr uint32_t kHandleLimit = uint32_t(INT32_MAX);  // the largest size a handle can take
constexpr uint8_t kWriteEmpty = 128;

Handle StreamHandle(PackStream* s) { return static_cast<Handle>(s->source); }
uint8_t* StreamBlock(PackStream* s) { return static_cast<uint8_t*>(s->source); }

PackStream* NewStream(void* source, uint32_t size, uint32_t start, uint8_t write)
{
    auto* s = reinterpret_cast<PackStream*>(NewPtrMemClear(sizeof(PackStream), kTagPackStream));
    if (s == nullptr) return nullptr;
    s->source = source;
    s->position = start;
    s->size = size;
    s->write = write != 0 ? 1 : 0;
    ZpakInitReadWriteBits(s);
    return s;
}

// Copies up to `count` bytes from `data` (of `available` bytes) at the position; the rest of the
// buffer is zeroed. 1 when all `count` bytes were there.
int ReadFrom(const uint8_t* data, uint32_t available, void* buffer, uint32_t count, PackStream* s)
{
    uint32_t have = s->position < available ? available - s->position : 0;
    uint32_t n = count < have ? count : have;
    if (n > 0) std::memcpy(buffer, data + s->position, n);
    if (n < count) std::memset(static_cast<uint8_t*>(buffer) + n, 0, count - n);
    s->position += n;
    return n == count ? 1 : 0;
}

// Seeking first puts out a byte that is being built, so that no written bit is lost.
void SeekCommon(PackStream* s, uint32_t position)
{
    if (s->write && s->bitMask != kWriteEmpty && s->PutChar != nullptr) s->PutChar(s->bitBuffer, s);
    s->position = position;
    ZpakInitReadWriteBits(s);
}

// ---------------------------------------------------------------------------------------------
// Handle streams

// Makes the handle at least `needed` bytes long, giving it `newSize` bytes. The new bytes are
// zeroed: a seek past the end leaves a gap, and the handle never holds stale memory.
bool GrowHandle(PackStream* s, uint64_t needed, uint64_t newSize)
{
    Handle h = StreamHandle(s);
    uint32_t old = GetTailleHandle(h);
    if (needed <= old) return true;
    if (needed > kHandleLimit) return false;
    if (newSize > kHandleLimit) newSize = kHandleLimit;
    if (RetailleHandle(h, int32_t(newSize)) == 0) return false;
    std::memset(*h + old, 0, size_t(newSize - old));
    return true;
}

int HandleGetChar(PackStream* s)
{
    Handle h = StreamHandle(s);
    if (s->position >= GetTailleHandle(h)) return -1;
    return reinterpret_cast<uint8_t*>(*h)[s->position++];
}

int HandlePutChar(int c, PackStream* s)
{
    uint64_t needed = uint64_t(s->position) + 1;
    if (!GrowHandle(s, needed, uint64_t(s->position) + kHandleGrowth)) return 0;
    (*StreamHandle(s))[s->position++] = char(c);
    return 1;
}

int HandleGetBlock(void* buffer, uint32_t count, PackStream* s)
{
    Handle h = StreamHandle(s);
    return ReadFrom(reinterpret_cast<const uint8_t*>(*h), GetTailleHandle(h), buffer, count, s);
}

int HandlePutBlock(const void* buffer, uint32_t count, PackStream* s)
{
    if (count == 0) return 1;
    Handle h = StreamHandle(s);
    uint32_t old = GetTailleHandle(h);
    uint64_t needed = uint64_t(s->position) + count;
    uint64_t base = s->position > old ? s->position : old;
    if (!GrowHandle(s, needed, base + count + kHandleGrowth)) return 0;
    std::memcpy(*h + s->position, buffer, count);
    s->position += count;
    return 1;
}

uint32_t HandleSize(PackStream* s) { return GetTailleHandle(StreamHandle(s)); }

// A written handle is trimmed to what was written (its last partial byte put out first); a read
// handle is cut at the read position.
void HandleClose(PackStream* s)
{
    Handle h = StreamHandle(s);
    if (s->write) {
        ZpakFlushWriteBits(s);
        if (s->position > GetTailleHandle(h) && !GrowHandle(s, s->position, s->position)) return;
        RetailleHandle(h, int32_t(s->position));
    } else if (s->position < GetTailleHandle(h)) {
        RetailleHandle(h, int32_t(s->position));
    }
}

// ---------------------------------------------------------------------------------------------
// Fixed-block streams

int PtrGetChar(PackStream* s)
{
    if (s->position >= s->size) return -1;
    return StreamBlock(s)[s->position++];
}

int PtrPutChar(int c, PackStream* s)
{
    if (s->position >= s->size) return 0;
    StreamBlock(s)[s->position++] = uint8_t(c);
    return 1;
}

int PtrGetBlock(void* buffer, uint32_t count, PackStream* s)
{
    return ReadFrom(StreamBlock(s), s->size, buffer, count, s);
}

// Writes what fits in the block; 1 only when all of it did.
int PtrPutBlock(const void* buffer, uint32_t count, PackStream* s)
{
    uint32_t room = s->position < s->size ? s->size - s->position : 0;
    uint32_t n = count < room ? count : room;
    if (n > 0) std::memcpy(StreamBlock(s) + s->position, buffer, n);
    s->position += n;
    return n == count ? 1 : 0;
}

uint32_t PtrSize(PackStream* s) { return s->size; }
}  // namespace

PackStream* InitPackStreamHandle(Handle h, uint32_t start, uint8_t write)
{
    if (h == nullptr) return nullptr;
    PackStream* s = NewStream(h, 0, start, write);
    if (s == nullptr) return nullptr;
    s->GetChar = HandleGetChar;
    s->PutChar = HandlePutChar;
    s->GetBlock = HandleGetBlock;
    s->PutBlock = HandlePutBlock;
    s->Seek = SeekCommon;
    s->Size = HandleSize;
    s->Close = HandleClose;
    return s;
}

PackStream* InitPackStreamPtr(void* block, uint32_t size, uint32_t start, uint8_t write)
{
    if (block == nullptr) size = 0;
    PackStream* s = NewStream(block, size, start, write);
    if (s == nullptr) return nullptr;
    s->GetChar = PtrGetChar;
    s->PutChar = PtrPutChar;
    s->GetBlock = PtrGetBlock;
    s->PutBlock = PtrPutBlock;
    s->Seek = SeekCommon;
    s->Size = PtrSize;
    s->Close = nullptr;
    return s;
}

PackStream* InitPackStreamVector(void* context, uint32_t size, PackGetCharProc getChar,
                                 PackPutCharProc putChar, PackGetBlockProc getBlock,
                                 PackPutBlockProc putBlock, PackSeekProc seek, PackSizeProc sizeProc,
                                 PackCloseProc close, uint32_t start, uint8_t write)
{
    PackStream* s = NewStream(context, size, 0, write);
    if (s == nullptr) return nullptr;
    s->GetChar = getChar;
    s->PutChar = putChar;
    s->GetBlock = getBlock;
    s->PutBlock = putBlock;
    s->Seek = seek;
    s->Size = sizeProc;
    s->Close = close;
    if (seek != nullptr)
        seek(s, start);
    else
        s->position = start;
    return s;
}

void DisposePackStream(PackStream* stream)
{
    if (stream == nullptr) return;
    if (stream->Close != nullptr) stream->Close(stream);
    DisposePtrMem(stream);
}

void ZpakInitReadWriteBits(PackStream* stream)
{
    stream->bitMask = stream->write ? kWriteEmpty : 0;
    stream->bitBuffer = 0;
}

void ZpakFlushWriteBits(PackStream* stream)
{
    if (stream->bitMask != kWriteEmpty && stream->PutChar != nullptr)
        stream->PutChar(stream->bitBuffer, stream);
    stream->bitMask = kWriteEmpty;
    stream->bitBuffer = 0;
}
