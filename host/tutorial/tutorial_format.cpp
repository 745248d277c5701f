// The tutorial's frame table and objects, and a frame read back from the tutorial file. Main
// thread.
#include "host/tutorial/tutorial_format.h"

#include "host/tutorial/tutorial_tags.h"

#include <cstring>

namespace {

constexpr uint32_t kTagFrames = kZvtTag('z', 'v', 'f', 'r');
constexpr uint32_t kTagObjects = kZvtTag('z', 'v', 'o', 'b');

// The pointer leads into the handle's block, so it is fetched again after each resize of the table
// instead of being kept.
Frame* Frames(const Projet* project)
{
    return project->frames != nullptr ? reinterpret_cast<Frame*>(*project->frames) : nullptr;
}

// Each object's data goes first, because the handles to it are stored in the array that is freed
// last.
void DisposeObjects(Frame* frame)
{
    for (int16_t i = 0, n = GetNbObjets(frame); i < n; ++i) LibereHandle(&GetObjetPtr(frame, i)->data);
    LibereHandle(&frame->objects);
}

}  // namespace

// Overwrites the record without freeing its handles, so it suits only a new slot or one whose
// handles now live in another slot.
void DefaultFrame(Frame* frame)
{
    std::memset(frame, 0, sizeof *frame);
    frame->duration = 1000;
    frame->flags = kZvtFlagRle;
}

void DefaultTextObject(ObjetFrame* object)
{
    std::memset(object, 0, sizeof *object);
    object->kind = kZvtObjetBulle;
    object->font = 20;
    object->size = 14;
    object->face = 1;
    object->alignment = 1;
    object->backColour = RGBColor{0xFFFF, 0xF96D, 0xC7AC};
}

int16_t GetNbFrames(const Projet* project)
{
    // The handle's byte size is the only record of the count; the cast holds because AddFrames
    // stops at kZvtMaxFrames.
    return project->frames != nullptr ? int16_t(GetTailleHandle(project->frames) / sizeof(Frame)) : 0;
}

Frame* GetFramePtr(Projet* project, int16_t index)
{
    return index >= 0 && index < GetNbFrames(project) ? Frames(project) + index : nullptr;
}

bool AddFrames(Projet* project, int32_t count)
{
    int32_t before = GetNbFrames(project);
    // Compared by subtraction so that a huge `count` cannot overflow the sum: with 32760 frames, 7
    // more pass and 8 are refused.
    if (count < 0 || count > kZvtMaxFrames - before) return false;
    uint32_t size = uint32_t(before + count) * sizeof(Frame);
    if (project->frames == nullptr) {
        project->frames = NewHandleMem(size, kTagFrames);
        if (project->frames == nullptr) return false;
    } else if (RetailleHandle(project->frames, int32_t(size)) == 0) {
        return false;
    }
    for (int32_t i = before; i < before + count; ++i) DefaultFrame(Frames(project) + i);
    return true;
}

int16_t AddFrame(Projet* project, int16_t position)
{
    int16_t count = GetNbFrames(project);
    if (!AddFrames(project, 1)) return -1;
    int16_t index = position < 0 ? 0 : position < count ? position : count;
    Frame* frames = Frames(project);
    // With 5 frames and index 2, records 2 to 4 move to 3 to 5. Slot 2 then still holds copies of
    // the moved frame's handles, which DefaultFrame clears without freeing.
    std::memmove(frames + index + 1, frames + index, size_t(count - index) * sizeof(Frame));
    DefaultFrame(frames + index);
    return index;
}

int16_t GetNbObjets(const Frame* frame)
{
    return frame->objects != nullptr ? int16_t(GetTailleHandle(frame->objects) / sizeof(ObjetFrame)) : 0;
}

ObjetFrame* GetObjetPtr(Frame* frame, int16_t index)
{
    if (index < 0 || index >= GetNbObjets(frame)) return nullptr;
    return reinterpret_cast<ObjetFrame*>(*frame->objects) + index;
}

int16_t AddObjectFrame(Frame* frame)
{
    int16_t count = GetNbObjets(frame);
    // Keeps the new count within the int16_t that GetNbObjets returns.
    if (count >= INT16_MAX) return -1;
    uint32_t size = uint32_t(count + 1) * sizeof(ObjetFrame);
    if (frame->objects == nullptr) {
        frame->objects = NewHandleMem(size, kTagObjects);
        if (frame->objects == nullptr) return -1;
    } else if (RetailleHandle(frame->objects, int32_t(size)) == 0) {
        return -1;
    }
    DefaultTextObject(GetObjetPtr(frame, count));
    return count;
}

int16_t GetIndexObjetMusicFrame(const Frame* frame)
{
    auto* f = const_cast<Frame*>(frame);
    for (int16_t i = 0, n = GetNbObjets(f); i < n; ++i)
        if (GetObjetPtr(f, i)->kind == kZvtObjetMusique) return i;
    return -1;
}

Boolean IsMusicRelatedToFrame(const Frame* frame) { return GetIndexObjetMusicFrame(frame) >= 0; }

// The loaded mark, flags, reference, offset and size stay, so the frame can still be followed as a
// base, and its null pixels make GetFrameZvt read it again.
void DisposeDataFrame(Projet* project, int16_t index)
{
    Frame* frame = GetFramePtr(project, index);
    if (frame == nullptr) return;
    LibereHandle(&frame->pixels);
    LibereHandle(&frame->cursor);
    DisposeObjects(frame);
}

void DisposeProjet(Projet* project)
{
    for (int16_t i = 0, n = GetNbFrames(project); i < n; ++i) DisposeDataFrame(project, i);
    LibereHandle(&project->frames);
    QorbClosePortOffscreen(project->cachedBackground);
    QorbClosePortOffscreen(project->composed);
    // The file and its name are carried over the memset, since the caller still has to close and
    // delete that file.
    FILE* file = project->file;
    char name[sizeof project->fileName];
    std::memcpy(name, project->fileName, sizeof name);
    std::memset(project, 0, sizeof *project);
    project->file = file;
    std::memcpy(project->fileName, name, sizeof name);
    // 0 is a valid frame number, so "none" has to be set to -1 after the clearing.
    project->cachedIndex = -1;
    project->currentFrame = -1;
    project->lastShown = -1;
}

short GetFrameZvt(Projet* project, int16_t index, Frame* out, Boolean headerOnly)
{
    // The table can hold frames whose blocks have not arrived; `received` is the real limit.
    if (index < 0 || index >= project->received) return 0;
    Frame* frame = GetFramePtr(project, index);
    if (frame == nullptr) return 0;
    if (frame->pixels == nullptr) {
        if (project->file == nullptr || std::fseek(project->file, frame->offset, SEEK_SET) != 0) return 0;
        // A frame read again (it has no pixels, or only its header was read) is read whole anew.
        LibereHandle(&frame->cursor);
        DisposeObjects(frame);
        frame->flags = kZvtFlagRle;
        // The tags fill a local copy, stored through a newly fetched pointer, so no pointer into
        // the table is held during the read.
        Frame read = *frame;
        FILE* previous = ZvtTagSetFile(project->file, frame->size);
        ZvtTagWaitPtr(kZvtTag('e', 'n', 'd', 'f'), headerOnly ? VectChargeEnteteFrame : VectChargeFrame, &read);
        ZvtTagSetFile(previous);
        // Set after a header-only read too; it is the null pixels, not this mark, that cause a
        // later full read.
        read.loaded = 1;
        *GetFramePtr(project, index) = read;
        frame = GetFramePtr(project, index);
    }
    // A shallow copy: its handles are the table's own, and disposing of the frame's data ends them
    // for `out` as well.
    if (out != nullptr) *out = *frame;
    return 1;
}
