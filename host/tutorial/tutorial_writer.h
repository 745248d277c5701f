// Writing tutorials: tag streams, packed pixels, blocks, and a whole tutorial from its frames'
// pictures (the difference frames computed here). The tutorial tool writes with it; the reader's
// tests build their streams with it. Main thread.
#pragma once

#include "host/tutorial/tutorial_format.h"

#include <cstdint>
#include <string>
#include <vector>

// A tag stream being written, big-endian.
struct ZvtTagWriter {
    std::vector<uint8_t> bytes;

    void Raw(const void* data, size_t size);
    void U32(uint32_t value);
    void U16(uint16_t value);
    // One record: tag, length, data.
    void Tag(uint32_t tag, const void* data, size_t size);
    void Short(uint32_t tag, int16_t value);
    void Long(uint32_t tag, int32_t value);
    void Byte(uint32_t tag, uint8_t value);
    void Point(uint32_t tag, ::Point value);
    void Rectangle(uint32_t tag, const Rect& value);
    void Colour(uint32_t tag, const RGBColor& value);
    void String(uint32_t tag, const std::string& value);
    void Font(uint32_t tag, int16_t number, const std::string& name);
    void End(uint32_t tag) { U32(tag), U32(0); }
};

// Pixels run-length packed, with the head {u32 unpacked size in bytes}.
std::vector<uint8_t> ZvtPackPixels(const uint16_t* pixels, size_t count);
// A stream block: "blks", 4, the length with the head, the payload.
std::vector<uint8_t> ZvtBlock(const std::vector<uint8_t>& payload);
// A packed frame's payload: 8 zero bytes, then {u32 unpacked size, u32 packed size, data}; the
// data LZH-coded, or stored as it stands (the two sizes equal) when `lzh` is false or coding
// does not make it smaller.
std::vector<uint8_t> ZvtPackedPayload(const std::vector<uint8_t>& stream, bool lzh);

struct ZvtObjectSource {
    int32_t kind = kZvtObjetBulle;
    Rect rect{};
    ::Point first{}, second{};
    int16_t font = 20;
    std::string fontName;
    int16_t size = 14, face = 1;
    RGBColor textColour{0, 0, 0};
    RGBColor backColour{0xFFFF, 0xF96D, 0xC7AC};
    std::string data;           // a bubble's text, a picture's or a score's file bytes
};

// How a frame's picture is stored.
enum ZvtPictureMode { kZvtPlain, kZvtXorPrevious, kZvtXorReference };

struct ZvtFrameSource {
    int32_t duration = 1000;
    std::vector<uint16_t> pixels;  // width x height 0RRRRRGGGGGBBBBB pixels: the picture shown
    bool rle = true;
    ZvtPictureMode mode = kZvtPlain;
    int16_t reference = 0;      // for kZvtXorReference
    Rect cursorStart{}, cursorEnd{};
    uint8_t click = 0;
    std::vector<uint8_t> cursor;  // the "frcd" block, none when empty
    std::vector<ZvtObjectSource> objects;
};

struct ZvtProjectSource {
    int16_t width = 0, height = 0;
    bool packed = false;        // frames packed
    bool lzh = true;            // packed frames LZH-coded (else stored)
    int16_t language = 0;
    int16_t version = kZvtVersion;
    std::string creator;
    std::vector<ZvtFrameSource> frames;
};

// The header's and a frame's tag streams, and the whole download stream. A frame's difference is
// taken from the pictures of `source` (the base frame's `pixels`). False when a frame's picture
// is not width x height or its base is not an earlier frame.
std::vector<uint8_t> ZvtEncodeHeader(const ZvtProjectSource& source);
bool ZvtEncodeFrame(const ZvtProjectSource& source, size_t index, std::vector<uint8_t>* stream);
bool ZvtEncodeTutorial(const ZvtProjectSource& source, std::vector<uint8_t>* out);
