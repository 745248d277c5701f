// What the picture recorder and the picture player share and nobody else uses: the opcodes of the
// public PICT format, a growing big-endian byte buffer, a bounds-checked reader, PackBits in its
// byte and 16-bit word forms, and regions in the picture's byte form.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstddef>
#include <cstdint>

// Opcodes (one byte in version 1 pictures, one aligned word in version 2 ones).
enum : uint16_t {
    kPictNop = 0x0000,
    kPictClip = 0x0001,
    kPictBkPat = 0x0002,
    kPictTxFont = 0x0003,
    kPictTxFace = 0x0004,
    kPictTxMode = 0x0005,
    kPictSpExtra = 0x0006,
    kPictPnSize = 0x0007,
    kPictPnMode = 0x0008,
    kPictPnPat = 0x0009,
    kPictFillPat = 0x000A,
    kPictOvSize = 0x000B,
    kPictOrigin = 0x000C,
    kPictTxSize = 0x000D,
    kPictFgColor = 0x000E,
    kPictBkColor = 0x000F,
    kPictTxRatio = 0x0010,
    kPictVersion = 0x0011,
    kPictBkPixPat = 0x0012,
    kPictPnPixPat = 0x0013,
    kPictFillPixPat = 0x0014,
    kPictPnLocHFrac = 0x0015,
    kPictChExtra = 0x0016,
    kPictRGBFgCol = 0x001A,
    kPictRGBBkCol = 0x001B,
    kPictHiliteMode = 0x001C,
    kPictHiliteColor = 0x001D,
    kPictDefHilite = 0x001E,
    kPictOpColor = 0x001F,
    kPictLine = 0x0020,
    kPictLineFrom = 0x0021,
    kPictShortLine = 0x0022,
    kPictShortLineFrom = 0x0023,
    kPictLongText = 0x0028,
    kPictDHText = 0x0029,
    kPictDVText = 0x002A,
    kPictDHDVText = 0x002B,
    kPictFrameRect = 0x0030,       // + verb; 0x38 + verb: the same rectangle again
    kPictFrameSameRect = 0x0038,
    kPictFrameRRect = 0x0040,
    kPictFrameSameRRect = 0x0048,
    kPictFrameOval = 0x0050,
    kPictFrameSameOval = 0x0058,
    kPictFrameArc = 0x0060,
    kPictFrameSameArc = 0x0068,
    kPictFramePoly = 0x0070,
    kPictFrameRgn = 0x0080,
    kPictBitsRect = 0x0090,
    kPictBitsRgn = 0x0091,
    kPictPackBitsRect = 0x0098,
    kPictPackBitsRgn = 0x0099,
    kPictDirectBitsRect = 0x009A,
    kPictDirectBitsRgn = 0x009B,
    kPictShortComment = 0x00A0,
    kPictLongComment = 0x00A1,
    kPictEndPic = 0x00FF,
    kPictHeaderOp = 0x0C00,
    kPictVersion2 = 0x02FF,
};

// Pixel packing of direct pixel maps (the pixel map's packType).
enum : short {
    kPackDefault = 0,     // 4 for 32-bit pixels, 3 for 16-bit ones
    kPackNone = 1,        // rows stored as they are
    kPackDropPad = 2,     // 32-bit pixels stored as three bytes R, G, B, rows not run-length coded
    kPackWords = 3,       // 16-bit pixels, PackBits over words
    kPackComponents = 4,  // 32-bit pixels, each row as component planes (A,) R, G, B, then PackBits
};

// The drawing state a picture starts from. The recorder writes an opcode wherever the port's state
// differs from what the picture has set so far, starting from these values, and the player sets
// them before the first opcode.
struct PictDrawState {
    Point pnSize = {1, 1};
    short pnMode = patCopy;
    Pattern pnPat = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    Pattern bkPat = {{0, 0, 0, 0, 0, 0, 0, 0}};
    Pattern fillPat = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    RGBColor fore = {0, 0, 0};
    RGBColor back = {0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor op = {0, 0, 0};
    short txFont = 0;
    Style txFace = 0;
    short txMode = srcOr;
    short txSize = 0;
    Fixed spExtra = 0;
    short chExtra = 0;
    Point txNumer = {1, 1};
    Point txDenom = {1, 1};
    Point ovSize = {0, 0};
    Point pnLoc = {0, 0};   // where the last line ended (LineFrom starts there)
    Point txLoc = {0, 0};   // where the last text was drawn (DHText and friends are relative to it)
    Rect lastRect = {0, 0, 0, 0};  // the rectangle the "same" shape opcodes reuse
};

// A growing buffer of big-endian values. A failed allocation (or a size beyond 1 GB) marks the
// buffer as failed: later writes do nothing and `ok` is false.
class PictWriter {
public:
    PictWriter() = default;
    ~PictWriter();
    PictWriter(const PictWriter&) = delete;
    PictWriter& operator=(const PictWriter&) = delete;

    bool ok() const { return !failed_; }
    size_t size() const { return size_; }
    const uint8_t* data() const { return buffer_; }

    void u8(uint8_t value);
    void u16(uint16_t value);
    void s16(int16_t value) { u16(uint16_t(value)); }
    void u32(uint32_t value);
    void s32(int32_t value) { u32(uint32_t(value)); }
    void point(Point p);
    void rect(const Rect& r);
    void bytes(const void* source, size_t count);
    void pad();                                       // a zero byte when the size is odd
    void opcode(uint16_t op) { pad(); u16(op); }      // version 2: every opcode is word-aligned
    void patch16(size_t offset, uint16_t value);      // rewrites a word already written
    void truncate(size_t size);                       // drops what follows `size`

private:
    bool reserve(size_t more);
    uint8_t* buffer_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// Reads big-endian values from a block of known size. A read past the end fails the reader: it
// then returns zeros, and `problem` says what went wrong first. Nothing is ever read outside the
// block.
class PictReader {
public:
    PictReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return problem_ == nullptr; }
    const char* problem() const { return problem_; }
    size_t problemOffset() const { return problemAt_; }
    size_t pos() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    void fail(const char* problem);  // keeps the first problem

    bool need(size_t count);         // fails when fewer bytes remain
    uint8_t u8();
    int8_t s8() { return int8_t(u8()); }
    uint16_t u16();
    int16_t s16() { return int16_t(u16()); }
    uint32_t u32();
    int32_t s32() { return int32_t(u32()); }
    Point point();
    Rect rect();
    RGBColor rgb();
    const uint8_t* bytes(size_t count);  // the next `count` bytes, or null when they are not there
    void skip(size_t count) { bytes(count); }
    void align() { if (pos_ & 1) skip(1); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    const char* problem_ = nullptr;
    size_t problemAt_ = 0;
};

// PackBits. A packet is a flag byte n followed by data: 0..127, n + 1 literal items; -127..-1,
// one item repeated 1 - n times; -128, nothing. Items are bytes, or big-endian 16-bit words in
// the word form.
void PackBitsRow(const uint8_t* source, size_t count, PictWriter& out);
void PackWordsRow(const uint16_t* words, size_t count, PictWriter& out);
// Unpacks `packed` into exactly `size` bytes of `out`; false when the packets run out before the
// row is full (data left over after a full row is ignored).
bool UnpackBitsRow(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t size);
bool UnpackWordsRow(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t size);

// Regions in the picture's form: the size word (counting itself), the bounding box, then for a
// region that is not a rectangle its inversion lines: a row number, the columns where the
// inside/outside state changes from the row above, 0x7FFF; the list ends with 0x7FFF.
// Appends the region; false (nothing appended) when its form would pass 32767 bytes.
bool WritePictRegion(RgnHandle rgn, PictWriter& out);
// Reads a region from the reader into `rgn` (the size word included). On a malformed region the
// reader fails and the region is left empty.
void ReadPictRegion(PictReader& in, RgnHandle rgn);
