// The tutorial download: blocks assembled as the browser's writes arrive, whatever their sizes,
// their payloads appended (unpacked) to the tutorial file, the project header read from the first
// and each later block taken as the next frame. Main thread (the browser's stream calls).
#include "host/tutorial/tutorial.h"
#include "host/tutorial/tutorial_format.h"
#include "host/tutorial/tutorial_tags.h"

#include "host/instances/instance.h"
#include "host/streams/streams.h"
#include "platform/codecs/lzh.h"
#include "platform/core/errors.h"
#include "platform/files/paths.h"
#include "toolbox/files.h"

#include <cstring>

namespace {

constexpr uint32_t kTagPayload = kZvtTag('z', 'v', 'p', 'l');
// A packed frame's payload: 8 bytes carried and not used, then {u32 unpacked size, u32 packed
// size, data}.
constexpr uint32_t kPackedSkip = 8;
// A packed frame expands to at most this many times its packed size (and 64 KB): the coder's
// runs of zero-bit codes could otherwise make a few bytes announce and expand to 256 MB.
constexpr uint64_t kMaxPackRatio = 4096;
constexpr uint64_t kPackSlack = 65536;

uint32_t BigEndian32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

bool ReadAt(FILE* file, int64_t offset, void* buffer, size_t size)
{
    return std::fseek(file, long(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, file) == size;
}

// Appends `size` bytes to the tutorial file; its offset there, -1 when the disk refuses them.
int64_t Append(Projet* project, const void* bytes, size_t size)
{
    if (std::fseek(project->file, 0, SEEK_END) != 0) return -1;
    long at = std::ftell(project->file);
    if (at < 0 || at > INT32_MAX - long(size)) return -1;
    if (size > 0 && std::fwrite(bytes, 1, size, project->file) != size) return -1;
    if (std::fflush(project->file) != 0) return -1;
    return at;
}

bool ReadHeader(Projet* project, int64_t at, int32_t size)
{
    if (std::fseek(project->file, long(at), SEEK_SET) != 0) return false;
    FILE* previous = ZvtTagSetFile(project->file, size);
    short read = ZvtTagWaitPtr(kZvtTag('e', 'n', 't', 'f'), VectChargeEnteteProjet, project);
    ZvtTagSetFile(previous);
    if (read == 0) return false;
    if (project->width <= 0 || project->height <= 0 || int32_t(project->width) * project->height > kZvtMaxPixels) {
        PlugTrace("Tutorial picture size %d x %d refused", project->width, project->height);
        project->width = 0;
        return false;
    }
    return true;
}

// Takes one complete block's payload: 1 taken, 0 malformed, -1 memory refused (tried again on
// the next arrival).
short TakeBlock(Projet* project, FILE* download, int64_t start, uint32_t size, Boolean* headerRead)
{
    auto* payload = reinterpret_cast<uint8_t*>(NewPtrMem(size > 0 ? size : 1, kTagPayload));
    if (payload == nullptr) return -1;
    short result = 0;
    const bool header = project->width == 0;
    int64_t at = -1;
    int32_t streamSize = 0;
    if (!ReadAt(download, start, payload, size)) {
        PlugTrace("Tutorial block unreadable at %lld", static_cast<long long>(start));
    } else if (header || project->packed == 0) {
        at = Append(project, payload, size);
        streamSize = int32_t(size);
    } else if (size < kPackedSkip + 8 || BigEndian32(payload + kPackedSkip + 4) != size - kPackedSkip - 8) {
        // The packed size is the rest of the block's, exactly: a frame ends where its block does.
        PlugTrace("Tutorial frame %d: packed size does not match its block", project->received);
    } else if (BigEndian32(payload + kPackedSkip) > uint64_t(size - kPackedSkip - 8) * kMaxPackRatio + kPackSlack) {
        PlugTrace("Tutorial frame %d: unpacked size out of proportion", project->received);
    } else if (Handle unpacked = UnZip(payload + kPackedSkip, size - kPackedSkip); unpacked == nullptr) {
        PlugTrace("Tutorial frame %d does not unpack", project->received);
    } else {
        streamSize = int32_t(GetTailleHandle(unpacked));
        at = Append(project, *unpacked, size_t(streamSize));
        LibereHandle(&unpacked);
    }
    DisposePtrMem(payload);
    if (at < 0) return 0;

    project->nextBlock = int32_t(start + size);
    project->blockEnd = -1;
    if (header) {
        if (!ReadHeader(project, at, streamSize)) return 0;
        if (headerRead != nullptr) *headerRead = true;
        result = 1;
    } else {
        Frame* frame = GetFramePtr(project, project->received);
        if (frame == nullptr) {
            PlugTrace("Tutorial frame %d beyond the %d frames announced", project->received, GetNbFrames(project));
            return 0;
        }
        frame->offset = int32_t(at);
        frame->size = streamSize;
        frame->flags = kZvtFlagArrived;
        project->lastShown = -1;
        ++project->received;
        result = 1;
    }
    return result;
}

}  // namespace

bool ZvtStartProject(Projet* project, const char* fileName)
{
    ZvtEndProject(project);
    std::snprintf(project->fileName, sizeof project->fileName, "%s", fileName);
    project->file = ToolboxOpenFile(project->fileName, "wb+");
    PlugTrace("f result: %p", static_cast<void*>(project->file));
    project->received = 0;
    project->nextBlock = 0;
    project->blockEnd = -1;
    return project->file != nullptr;
}

void ZvtEndProject(Projet* project)
{
    if (project->file != nullptr) {
        std::fclose(project->file);
        project->file = nullptr;
        ToolboxRemove(project->fileName);
    }
    DisposeProjet(project);
    project->fileName[0] = 0;
}

short ZvtAssembleBlocks(Projet* project, FILE* download, Boolean* headerRead)
{
    if (headerRead != nullptr) *headerRead = false;
    if (project->file == nullptr || download == nullptr) return 0;
    if (std::fflush(download) != 0 || std::fseek(download, 0, SEEK_END) != 0) return 0;
    const long length = std::ftell(download);
    short result = 1;
    while (length >= 0) {
        if (project->blockEnd <= 0) {
            if (length < int64_t(project->nextBlock) + int64_t(kZvtBlockHeadSize)) break;
            uint8_t head[kZvtBlockHeadSize];
            if (!ReadAt(download, project->nextBlock, head, sizeof head) || BigEndian32(head) != kZvtBlockMagic ||
                BigEndian32(head + 4) != 4) {
                PlugTrace("Tutorial stream: no block at %d", project->nextBlock);
                result = 0;
                break;
            }
            // A block holds at least its own head: a shorter length would take the same block
            // again and again or give a negative payload.
            uint32_t blockLength = BigEndian32(head + 8);
            if (blockLength < kZvtBlockHeadSize || blockLength > uint32_t(INT32_MAX - project->nextBlock)) {
                PlugTrace("Tutorial stream: block length %u at %d", blockLength, project->nextBlock);
                result = 0;
                break;
            }
            project->blockEnd = project->nextBlock + int32_t(blockLength);
        }
        if (length < project->blockEnd) break;
        short taken = TakeBlock(project, download, int64_t(project->nextBlock) + kZvtBlockHeadSize,
                                uint32_t(project->blockEnd - project->nextBlock) - kZvtBlockHeadSize, headerRead);
        if (taken < 0) break;
        if (taken == 0) {
            result = 0;
            break;
        }
    }
    std::fseek(download, 0, SEEK_END);
    return result;
}

FILE* PlugZvtNewFile(PlugInInstance* instance, const char* name)
{
    if (instance->tutorialProject == nullptr) {
        instance->tutorialProject = reinterpret_cast<Projet*>(NewPtrMemClear(sizeof(Projet), kZvtTag('p', 'r', 'o', 'j')));
        if (instance->tutorialProject == nullptr) return nullptr;
    }
    Projet* project = instance->tutorialProject;
    char fileName[sizeof project->fileName];
    std::snprintf(fileName, sizeof fileName, "%s.zvt", name);
    if (!ZvtStartProject(project, fileName)) return nullptr;
    project->currentFrame = -1;
    project->loop = instance->loop;
    project->finished = 0;
    return ToolboxOpenFile(name, "wb+x");
}

Boolean PlugZvtNewBlock(PlugInInstance* instance)
{
    if (!instance->tutorial || instance->tutorialProject == nullptr) return true;
    Boolean headerRead = false;
    return ZvtAssembleBlocks(instance->tutorialProject, instance->downloadFile, &headerRead) != 0;
}

Boolean PlugZvtChargeFichier(PlugInInstance*) { return true; }

void PlugZvtDisposeFichier(PlugInInstance* instance)
{
    if (instance->downloadFile != nullptr) {
        std::fclose(instance->downloadFile);
        instance->downloadFile = nullptr;
    }
    if (instance->tutorialProject != nullptr) {
        CheminCourantGarde folder;
        SetPathCache();
        ZvtEndProject(instance->tutorialProject);
        DisposePtrMem(instance->tutorialProject);
        instance->tutorialProject = nullptr;
    }
    instance->tutorial = 0;
}
