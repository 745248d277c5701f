// The tutorial records: the project a tutorial download builds, its frames and the objects of a
// frame, with the calls that add, read and free them. A tutorial ("zvt" document) arrives as a
// stream of big-endian blocks {"blks", 4, length with the 12-byte head, payload}: the first
// payload is the project header's tag stream (ending with "entf"), each later one a frame's tag
// stream (ending with "endf"), packed when the header's "zips" is set. The payloads are appended,
// unpacked, to a second cache file, the tutorial file; a frame is read back from it when shown.
// Runs on the main thread (the browser's writes and the plug-in's timer).
#pragma once

#include "platform/core/memory.h"
#include "platform/graphics/offscreens.h"
#include "toolbox/mac_types.h"

#include <cstdint>
#include <cstdio>

constexpr uint32_t kZvtTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

constexpr uint32_t kZvtBlockMagic = kZvtTag('b', 'l', 'k', 's');
constexpr uint32_t kZvtBlockHeadSize = 12;
// The newest format version read; a header with a higher "vers" is refused.
constexpr int16_t kZvtVersion = 2;
constexpr const char* kZvtTooRecent = "This tutorial file is too recent. Please update your plug-in";
// The frame table never grows past this many frames (frame numbers are 16-bit).
constexpr int32_t kZvtMaxFrames = 32767;
// The largest picture a header may give (the decoded background is 4 bytes a pixel).
constexpr int32_t kZvtMaxPixels = 4096 * 4096;

// Picture flags of a frame ("cptt").
constexpr int32_t kZvtFlagRle = 1;            // the pixels are run-length packed
constexpr int32_t kZvtFlagXorPrevious = 2;    // the picture is the XOR difference from the previous frame
constexpr int32_t kZvtFlagXorReference = 4;   // ... from the frame "frrf" names (before the previous)
constexpr int32_t kZvtFlagArrived = 0x8000;   // the frame's block arrived; its tags are not read yet

// Object kinds ("objt").
enum : int32_t { kZvtObjetBulle = 0, kZvtObjetImage = 1, kZvtObjetMusique = 2, kZvtObjetLoupe = 3 };

// One object of a frame.
struct ObjetFrame {
    int32_t kind;
    Rect rect;
    int16_t font, size, face;
    RGBColor textColour;
    RGBColor backColour;
    int16_t alignment;          // 0 left, -1 right, anything else centred
    Handle data;                // a bubble's text, a picture's file bytes, a music object's native score file
    Point first;                // a bubble's tail tip; a magnifier's lens position
    Point second;               // the point of the bubble's edge where its tail starts
};

// One frame. Its tag stream is at `offset` in the tutorial file, `size` bytes long.
struct Frame {
    uint8_t loaded;
    uint8_t nbml;               // carried, not used
    int32_t duration;           // milliseconds, 1000 by default
    int32_t flags;              // kZvtFlag*, 1 by default
    int16_t reference;          // the base of a kZvtFlagXorReference difference
    Handle pixels;              // the "rwdt" block, or null
    Rect cursorStart, cursorEnd;
    uint8_t click;              // click sound when the frame appears, 0 none
    Handle cursor;              // the "frcd" block, or null
    Handle objects;             // ObjetFrame array, or null
    int32_t offset;
    int32_t size;
};

// The tutorial of an instance.
struct Projet {
    int16_t packed;             // frame blocks are packed ("zips")
    int32_t nbsa;               // carried, not used
    int16_t language;           // of the welcome screen: 1 French, 2 Spanish, else English
    char creator[256];
    int16_t width, height;      // the pictures' size; a width of 0: the header is not read yet
    Handle frames;              // Frame array, or null

    // The play state (the player's).
    int16_t currentFrame;
    int16_t cachedIndex;        // the frame whose background `cachedBackground` holds, -1 none
    GWorldPtr cachedBackground;
    GWorldPtr composed;
    uint8_t paused, finished;
    Rect cursorRect;
    uint8_t frameReady;
    uint32_t stepTick, nextFrameTick;
    uint8_t loop;
    int16_t lastShown;

    // The download.
    FILE* file;                 // the tutorial file
    char fileName[1024];
    int32_t nextBlock;          // offset of the next block in the download file
    int32_t blockEnd;           // end of the block being assembled, -1 unknown
    int16_t received;           // frame blocks received
};

// The frames.
int16_t GetNbFrames(const Projet* project);
Frame* GetFramePtr(Projet* project, int16_t index);  // null outside the table
// Inserts a default frame at the smaller of `position` and the count (9999 appends); its index,
// -1 when memory fails or the table is full.
int16_t AddFrame(Projet* project, int16_t position);
// Appends `count` default frames at once; false when memory fails or the table would be full.
bool AddFrames(Projet* project, int32_t count);
void DefaultFrame(Frame* frame);
// Appends a default object (a bubble) to the frame; its index, -1 when memory fails.
int16_t AddObjectFrame(Frame* frame);
void DefaultTextObject(ObjetFrame* object);
int16_t GetNbObjets(const Frame* frame);
ObjetFrame* GetObjetPtr(Frame* frame, int16_t index);
Boolean IsMusicRelatedToFrame(const Frame* frame);
int16_t GetIndexObjetMusicFrame(const Frame* frame);
// Frees a frame's pixels, cursor image, objects and their data (the frame stays in the table).
void DisposeDataFrame(Projet* project, int16_t index);
// Frees every frame and the cached pictures and clears the project (the files are the caller's).
void DisposeProjet(Projet* project);

// Reads frame `index` from the tutorial file when its pixels are not in memory (only its header
// tags when `headerOnly`) and copies the record into `out`. 0 when the frame has not arrived,
// lies outside the table or cannot be read.
short GetFrameZvt(Projet* project, int16_t index, Frame* out, Boolean headerOnly);

// The download. `ZvtStartProject` clears the project and opens its tutorial file `fileName`
// ("wb+"); false when the file cannot be made. `ZvtAssembleBlocks` decodes every complete block
// of the download file so far (the file's position is put back at its end); 0 on a malformed
// stream or header, else 1. `*headerRead` is set when this call read the project header.
bool ZvtStartProject(Projet* project, const char* fileName);
short ZvtAssembleBlocks(Projet* project, FILE* download, Boolean* headerRead);
// Closes and deletes the tutorial file and frees the project.
void ZvtEndProject(Projet* project);
