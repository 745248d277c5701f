// Sample streams: the stream table, the choice between temporary memory and a temporary file,
// reads, writes and fills, the move of a memory stream that cannot grow to disk, and the stream
// and double-buffer locks.
//
// The audio task works on a stream (under the stream lock) while the main thread may create
// another one; the slots therefore never move (platform/core/slot_table.h), and a stream's own slot is
// all that its operations touch.
#include "platform/files/sample_streams.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "toolbox/process_state.h"
#include "platform/files/preferences.h"
#include "platform/core/slot_table.h"
#include "platform/files/temp_files.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>

int16_t nbFlux = 0;

namespace {
constexpr uint32_t kTagTable = FourCC('f', 'l', 'u', 'x');
// Temporary chunks a memory stream leaves free in the temporary memory.
constexpr long kReservedChunks = 10;
// Lengths and positions are 32-bit sample counts; twice that still fits a file slot's position.
constexpr long kMaxSamples = INT32_MAX;

struct FluxSlot {
    uint8_t used;
    uint32_t inMemory;
    int16_t tempFile;
    SysHandle memory;
    int32_t length;
    int32_t position;
};

// Slot numbers stop at 32766: the count, one more, is a 16-bit number.
StableSlotTable<FluxSlot, 64, 512> tabFlux(kTagTable);

FluxSlot* UsedFlux(short slot)
{
    if (slot < 1) return nullptr;
    FluxSlot* f = tabFlux.Find(slot);
    return f != nullptr && f->used ? f : nullptr;
}

char* Samples(const FluxSlot* f, long at) { return *f->memory + 2 * at; }

// Samples of a memory stream that lie between `from` and `from + count` within its length.
long RoomInMemory(const FluxSlot* f, long from, long count)
{
    long room = long(f->length) - from;
    if (room < 0) room = 0;
    return count < room ? count : room;
}

// A memory stream that cannot grow goes on in a temporary file holding all its samples. False,
// and the stream left as it was, when no file can take them.
bool MoveToDisk(FluxSlot* f)
{
    short file = TempCreate("Sos", 0);
    if (file == 0) return false;
    long samples = f->length;
    if (samples > 0 && TempWrite(*f->memory, 2, samples, file) != samples) {
        TempDispose(file);
        return false;
    }
    TempSeek(file, 2 * long(f->position));
    TempMemDisposeHandle(f->memory);
    f->memory = nullptr;
    f->inMemory = 0;
    f->tempFile = file;
    return true;
}

// A mutex created on first use and destroyed by a release handler (toolbox/process_state.h)
// registered when it is created.
struct Lock {
    pthread_mutex_t mutex;
    std::atomic<bool> ready;
};

Lock gFluxLock;
Lock gDblBuffLock;
// Makes creation safe when two threads use a lock for the first time together.
std::mutex gCreation;

// Makes the lock on its first use.
void Prepare(Lock& lock, void (*exitHandler)())
{
    if (lock.ready.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(gCreation);
    if (!lock.ready.load(std::memory_order_relaxed)) {
        pthread_mutex_init(&lock.mutex, nullptr);
        lock.ready.store(true, std::memory_order_release);
        ToolboxAtExit(exitHandler);
    }
}

void Enter(Lock& lock, void (*exitHandler)())
{
    Prepare(lock, exitHandler);
    pthread_mutex_lock(&lock.mutex);
}

bool TryEnter(Lock& lock, void (*exitHandler)())
{
    Prepare(lock, exitHandler);
    return pthread_mutex_trylock(&lock.mutex) == 0;
}

void Leave(Lock& lock)
{
    if (lock.ready.load(std::memory_order_acquire)) pthread_mutex_unlock(&lock.mutex);
}

void Destroy(Lock& lock)
{
    std::lock_guard<std::mutex> guard(gCreation);
    if (!lock.ready.load(std::memory_order_relaxed)) return;
    pthread_mutex_destroy(&lock.mutex);
    lock.ready.store(false, std::memory_order_release);
}
}  // namespace

short CreateFlux(const char* name, long length, short memoryWanted)
{
    if (length < 0 || length > kMaxSamples) return 0;
    short slot = 0;
    if (nbFlux > 1)
        for (long n = 1; n < nbFlux && slot == 0; n++)
            if (!tabFlux.Find(n)->used) slot = short(n);
    if (slot == 0) {
        // Slot 0 is never used: the first stream makes two.
        long count = nbFlux > 0 ? long(nbFlux) + 1 : 2;
        if (count > INT16_MAX || !tabFlux.Reserve(count)) return 0;
        slot = short(count - 1);
    }

    FluxSlot fresh = {};
    fresh.used = 1;
    long bytes = 2 * length;
    if (memoryWanted && bytes < TempMemAvail() - kReservedChunks * long(pref.tailleBlocFichierTemp)) {
        SysHandle h = TempMemNewHandle(bytes);
        if (h != nullptr) {
            // Zero rather than whatever the block held: unwritten samples play as silence, as
            // they do in a file.
            if (bytes > 0) std::memset(*h, 0, size_t(bytes));
            fresh.inMemory = 1;
            fresh.memory = h;
            fresh.length = int32_t(length);
        }
    }
    if (!fresh.inMemory) {
        fresh.tempFile = TempCreate(name != nullptr ? name : "", 0);
        // Neither memory nor a file: there is no stream, and slot 0 makes every later call on it
        // do nothing.
        if (fresh.tempFile == 0) return 0;
    }
    *tabFlux.Find(slot) = fresh;
    if (slot >= nbFlux) nbFlux = int16_t(slot + 1);
    return slot;
}

short DisposeFlux(short slot)
{
    FluxSlot* f = UsedFlux(slot);
    if (f == nullptr) return 1;
    if (f->inMemory) {
        if (f->memory != nullptr) TempMemDisposeHandle(f->memory);
    } else if (f->tempFile > 0) {
        TempDispose(f->tempFile);
    }
    *f = FluxSlot{};
    return 1;
}

int SeekFlux(short slot, long position)
{
    FluxSlot* f = UsedFlux(slot);
    if (f == nullptr || position < 0 || position > kMaxSamples) return -1;
    if (!f->inMemory) {
        int err = TempSeek(f->tempFile, 2 * position);
        if (err != 0) return err;
    }
    f->position = int32_t(position);
    return 0;
}

long TellFlux(short slot)
{
    FluxSlot* f = UsedFlux(slot);
    return f != nullptr ? f->position : 0;
}

long GetLengthFlux(short slot)
{
    FluxSlot* f = UsedFlux(slot);
    return f != nullptr ? f->length : 0;
}

long ReadFlux(int16_t* buffer, long count, short slot)
{
    FluxSlot* f = UsedFlux(slot);
    if (f == nullptr || buffer == nullptr || count <= 0 || count > kMaxSamples - f->position) return 0;
    long position = f->position;
    long available = long(f->length) - position;
    if (available < 0) available = 0;
    long present = count < available ? count : available;
    // Past the end the stream reads as silence, with no file access for the missing part.
    if (present < count) std::memset(buffer, 0, size_t(2 * count));
    long transferred = count;
    if (present > 0) {
        if (f->inMemory) {
            std::memcpy(buffer, Samples(f, position), size_t(2 * present));
        } else {
            long got = 0;
            if (TempSeek(f->tempFile, 2 * position) == 0) got = TempRead(buffer, 2, present, f->tempFile);
            if (got < present) {
                std::memset(buffer + got, 0, size_t(2 * (present - got)));
                Collapse("ReadFlux:read error");
                transferred = got;
            }
        }
    }
    // The position moves by the whole count even on failure: the playback timeline follows it.
    f->position = int32_t(position + count);
    return transferred;
}

long WriteFlux(const int16_t* buffer, long count, short slot)
{
    FluxSlot* f = UsedFlux(slot);
    if (f == nullptr || buffer == nullptr || count <= 0 || count > kMaxSamples - f->position) return 0;
    long position = f->position;
    if (position + count > f->length) SetLengthFlux(slot, position + count);
    long written = 0;
    if (f->inMemory) {
        // Short of the whole count only when the stream could grow neither in memory nor on disk.
        written = RoomInMemory(f, position, count);
        if (written > 0) std::memcpy(Samples(f, position), buffer, size_t(2 * written));
    } else if (TempSeek(f->tempFile, 2 * position) == 0) {
        written = TempWrite(buffer, 2, count, f->tempFile);
    }
    if (written < count) Collapse("WriteFlux:write error");
    f->position = int32_t(position + count);
    return written;
}

long WriteFluxPos(short slot, long position, const int16_t* buffer, long count)
{
    // When the stream cannot be positioned there, the samples go to the current position.
    SeekFlux(slot, position);
    return WriteFlux(buffer, count, slot);
}

short FillFlux(short slot, long count)
{
    FluxSlot* f = UsedFlux(slot);
    if (f == nullptr) return 0;
    if (count <= 0) return 1;
    if (count > kMaxSamples - f->position) return 0;
    long position = f->position;
    if (position + count > f->length) SetLengthFlux(slot, position + count);
    short result = 0;
    if (f->inMemory) {
        long room = RoomInMemory(f, position, count);
        if (room > 0) std::memset(Samples(f, position), 0, size_t(2 * room));
        result = room == count ? 1 : 0;
    } else if (TempSeek(f->tempFile, 2 * position) == 0) {
        result = TempFill(f->tempFile, 2 * count);
    }
    f->position = int32_t(position + count);
    return result;
}

void SetLengthFlux(short slot, long length)
{
    FluxSlot* f = UsedFlux(slot);
    if (f == nullptr || length < 0 || length > kMaxSamples) return;
    if (f->position > length) {
        if (f->inMemory || TempSeek(f->tempFile, 2 * length) == 0) f->position = int32_t(length);
    }
    if (f->inMemory) {
        if (TempMemSetHandleSize(f->memory, 2 * length)) {
            if (length > f->length) std::memset(Samples(f, f->length), 0, size_t(2 * (length - f->length)));
        } else if (!MoveToDisk(f)) {
            // Neither memory nor disk will take more: the stream keeps the length it has room for.
            return;
        }
    }
    if (!f->inMemory) TempSetFileLength(f->tempFile, 2 * length);
    f->length = int32_t(length);
}

void ReleaseSampleStreams()
{
    for (long n = 1; n < nbFlux; n++) DisposeFlux(short(n));
    tabFlux.Release();
    nbFlux = 0;
}

void ResetSampleStreamsForTests() { ReleaseSampleStreams(); }

void StartFluxCriticalSection() { Enter(gFluxLock, ExitFluxCriticalSection); }
bool TryStartFluxCriticalSection() { return TryEnter(gFluxLock, ExitFluxCriticalSection); }

void EndFluxCriticalSection() { Leave(gFluxLock); }

void StartDblBuffCriticalSection() { Enter(gDblBuffLock, ExitDblBuffCriticalSection); }

void EndDblBuffCriticalSection() { Leave(gDblBuffLock); }

void ExitFluxCriticalSection() { Destroy(gFluxLock); }

void ExitDblBuffCriticalSection() { Destroy(gDblBuffLock); }
