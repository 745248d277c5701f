// Writing tutorials. Main thread.
#include "host/tutorial/tutorial_writer.h"

#include "platform/codecs/lzh_encoder.h"


// Builds a tutorial's bytes in memory, from the inside out. ZvtEncodeFrame turns a picture into
// tag records, ZvtPackedPayload may code that stream, and ZvtBlock puts the block head before it.
// ZvtEncodeTutorial joins the blocks, header first and then the frames in order, because TakeBlock
// takes the first block as the header and gives each later one the next frame number. All the
// bytes of a ZvtTagWriter are appended through Raw, so the order of calls is the order in the
// stream.
void ZvtTagWriter::Raw(const void* data, size_t size)
{
    auto* b = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), b, b + size);
}

void ZvtTagWriter::U32(uint32_t v)
{
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Raw(b, 4);
}

void ZvtTagWriter::U16(uint16_t v)
{
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Raw(b, 2);
}

void ZvtTagWriter::Tag(uint32_t tag, const void* data, size_t size)
{
    U32(tag);
    U32(uint32_t(size));
    if (size > 0) Raw(data, size);
}

void ZvtTagWriter::Short(uint32_t tag, int16_t value)
{
    // Here and in the writers below the length is given by hand and must equal the bytes that
    // follow, since the reader finds the next record by it.
    U32(tag), U32(2), U16(uint16_t(value));
}

void ZvtTagWriter::Long(uint32_t tag, int32_t value)
{
    U32(tag), U32(4), U32(uint32_t(value));
}

void ZvtTagWriter::Byte(uint32_t tag, uint8_t value) { Tag(tag, &value, 1); }

// The type needs its `::` because the member function Point hides it inside the struct.
void ZvtTagWriter::Point(uint32_t tag, ::Point value)
{
    U32(tag), U32(4), U16(uint16_t(value.h)), U16(uint16_t(value.v));
}

void ZvtTagWriter::Rectangle(uint32_t tag, const Rect& r)
{
    U32(tag), U32(8);
    U16(uint16_t(r.left)), U16(uint16_t(r.top)), U16(uint16_t(r.right)), U16(uint16_t(r.bottom));
}

void ZvtTagWriter::Colour(uint32_t tag, const RGBColor& c)
{
    U32(tag), U32(12), U32(c.red), U32(c.green), U32(c.blue);
}

void ZvtTagWriter::String(uint32_t tag, const std::string& value)
{
    // ZvtReadString reads the length as a signed short and takes a negative one as 0, so longer
    // text is cut at 32767.
    size_t n = value.size() > 32767 ? 32767 : value.size();
    U32(tag), U32(uint32_t(2 + n)), U16(uint16_t(n));
    Raw(value.data(), n);
}

void ZvtTagWriter::Font(uint32_t tag, int16_t number, const std::string& name)
{
    // ZvtReadFont reads the name into 254 bytes with the ending zero, so 253 is the most it keeps.
    size_t n = name.size() > 253 ? 253 : name.size();
    U32(tag), U32(uint32_t(4 + n)), U16(uint16_t(number)), U16(uint16_t(n));
    Raw(name.data(), n);
}

std::vector<uint8_t> ZvtPackPixels(const uint16_t* pixels, size_t count)
{
    ZvtTagWriter w;
    w.U32(uint32_t(count * 2));
    for (size_t i = 0; i < count;) {
        // A run stops at 256 pixels so that the run less one fits a byte: 300 equal pixels become
        // a run of 256 (byte 255) and one of 44 (byte 43).
        size_t run = 1;
        while (i + run < count && run < 256 && pixels[i + run] == pixels[i]) ++run;
        if (run >= 2) {
            // Five pixels 0x1234 become 0x8000, 4, 0x1234: five bytes instead of ten.
            w.U16(0x8000);
            uint8_t n = uint8_t(run - 1);
            w.Raw(&n, 1);
            w.U16(pixels[i]);
        } else if (pixels[i] == 0x8000) {
            // A lone pixel 0x8000 would be read as the run code, so it is written as the code with
            // a count of 0.
            w.U16(0x8000);
            uint8_t n = 0;
            w.Raw(&n, 1);
        } else {
            w.U16(pixels[i]);
        }
        i += run;
    }
    // `bytes` is a member of the local writer, so a plain return would copy it.
    return std::move(w.bytes);
}

std::vector<uint8_t> ZvtBlock(const std::vector<uint8_t>& payload)
{
    ZvtTagWriter w;
    // The length counts the head too: a block's start plus its length is the next block's start in
    // ZvtAssembleBlocks.
    w.U32(kZvtBlockMagic), w.U32(4), w.U32(uint32_t(payload.size() + kZvtBlockHeadSize));
    w.Raw(payload.data(), payload.size());
    return std::move(w.bytes);
}

std::vector<uint8_t> ZvtPackedPayload(const std::vector<uint8_t>& stream, bool lzh)
{
    std::vector<uint8_t> coded;
    // A failed coding is emptied so that the test below falls back to storing the stream.
    if (lzh && !EncodeAR(stream.data(), uint32_t(stream.size()), &coded)) coded.clear();
    // Equal sizes mean stored data, so a coding that saves nothing must be dropped: 1000 bytes
    // coded to 1000 are stored, coded to 600 they are written with sizes 1000 and 600.
    const bool stored = !lzh || coded.empty() || coded.size() >= stream.size();
    const std::vector<uint8_t>& data = stored ? stream : coded;
    ZvtTagWriter w;
    w.U32(0), w.U32(0);
    // The second size must be exactly what is left of the block, or TakeBlock refuses the frame.
    w.U32(uint32_t(stream.size())), w.U32(uint32_t(data.size()));
    w.Raw(data.data(), data.size());
    return std::move(w.bytes);
}

std::vector<uint8_t> ZvtEncodeHeader(const ZvtProjectSource& source)
{
    ZvtTagWriter w;
    // The version goes first, so a reader too old for it stops before it adds any frames.
    w.Short(kZvtTag('v', 'e', 'r', 's'), source.version);
    w.Short(kZvtTag('x', 'i', 'z', 'e'), source.width);
    w.Short(kZvtTag('y', 'i', 'z', 'e'), source.height);
    // This tells TakeBlock how to read all the later blocks, so it must agree with the payload
    // ZvtEncodeTutorial chooses.
    w.Short(kZvtTag('z', 'i', 'p', 's'), source.packed ? 1 : 0);
    w.Long(kZvtTag('n', 'b', 's', 'a'), 0);
    w.String(kZvtTag('c', 'r', 'e', 'a'), source.creator);
    w.Short(kZvtTag('l', 'a', 'n', 'g'), source.language);
    // TakeBlock refuses frames beyond this count. It goes out as a short; ZvtEncodeTutorial checks
    // the number of frames before calling.
    w.Short(kZvtTag('n', 'b', 'f', 'r'), int16_t(source.frames.size()));
    w.End(kZvtTag('e', 'n', 't', 'f'));
    return std::move(w.bytes);
}

bool ZvtEncodeFrame(const ZvtProjectSource& source, size_t index, std::vector<uint8_t>* stream)
{
    const size_t count = size_t(source.width) * size_t(source.height);
    const ZvtFrameSource& frame = source.frames[index];
    if (frame.pixels.size() != count) return false;
    // The difference is made in a copy, as later frames still need this picture whole as their
    // base.
    std::vector<uint16_t> pixels = frame.pixels;
    int16_t flags = frame.rle ? kZvtFlagRle : 0;
    // Frame 0 has nothing before it, so it is stored whole, without a difference flag, whatever
    // its mode.
    if (frame.mode != kZvtPlain && index > 0) {
        size_t base = frame.mode == kZvtXorPrevious ? index - 1 : size_t(frame.reference);
        if (frame.mode == kZvtXorReference && (frame.reference < 0 || base >= index)) return false;
        const std::vector<uint16_t>& under = source.frames[base].pixels;
        if (under.size() != count) return false;
        // XOR undoes itself: 0x1234 over 0x1200 is stored as 0x0034, and 0x1200 XOR 0x0034 gives
        // 0x1234 again. Unchanged pixels become 0, which makes long runs. The mask keeps the
        // unused top bit clear.
        for (size_t i = 0; i < count; ++i) pixels[i] = uint16_t((pixels[i] ^ under[i]) & 0x7FFF);
        flags |= frame.mode == kZvtXorPrevious ? kZvtFlagXorPrevious : kZvtFlagXorReference;
    }
    ZvtTagWriter w;
    w.Long(kZvtTag('n', 'b', 'l', 'o'), frame.duration);
    w.Byte(kZvtTag('n', 'b', 'm', 'l'), 0);
    w.Short(kZvtTag('c', 'p', 't', 't'), flags);
    if (flags & kZvtFlagXorReference) w.Short(kZvtTag('f', 'r', 'r', 'f'), frame.reference);
    w.Rectangle(kZvtTag('r', 'f', 'r', 'c'), frame.cursorStart);
    w.Rectangle(kZvtTag('r', 'f', 'r', 'd'), frame.cursorEnd);
    w.Byte(kZvtTag('r', 'f', 'r', 'b'), frame.click);
    if (frame.rle) {
        std::vector<uint8_t> packed = ZvtPackPixels(pixels.data(), count);
        w.Tag(kZvtTag('r', 'w', 'd', 't'), packed.data(), packed.size());
    } else {
        ZvtTagWriter plain;
        for (uint16_t v : pixels) plain.U16(v);
        w.Tag(kZvtTag('r', 'w', 'd', 't'), plain.bytes.data(), plain.bytes.size());
    }
    if (!frame.cursor.empty()) w.Tag(kZvtTag('f', 'r', 'c', 'd'), frame.cursor.data(), frame.cursor.size());
    for (const ZvtObjectSource& o : frame.objects) {
        w.U32(kZvtTag('b', 'e', 'g', 'o'));
        // The length comes before the object's records, so they are built in a writer of their own
        // and measured first. That length includes the end tag.
        ZvtTagWriter ow;
        ow.Short(kZvtTag('o', 'b', 'j', 't'), int16_t(o.kind));
        ow.Rectangle(kZvtTag('o', 'b', 'j', 'r'), o.rect);
        if (!o.data.empty()) ow.Tag(kZvtTag('o', 'b', 'j', 'd'), o.data.data(), o.data.size());
        ow.Point(kZvtTag('o', 'b', 'p', 'p'), o.first);
        ow.Point(kZvtTag('o', 'b', 'p', 'r'), o.second);
        ow.Font(kZvtTag('o', 'f', 'n', 't'), o.font, o.fontName);
        ow.Short(kZvtTag('o', 'f', 'a', 'c'), o.face);
        ow.Short(kZvtTag('o', 's', 'z', 'e'), o.size);
        ow.Colour(kZvtTag('o', 'f', 'r', 'c'), o.textColour);
        ow.Colour(kZvtTag('o', 'b', 'k', 'c'), o.backColour);
        ow.End(kZvtTag('e', 'n', 'd', 'o'));
        w.U32(uint32_t(ow.bytes.size()));
        w.Raw(ow.bytes.data(), ow.bytes.size());
    }
    w.End(kZvtTag('e', 'n', 'd', 'f'));
    *stream = std::move(w.bytes);
    return true;
}

// `out` is set only when all the frames are encoded; on false it keeps what it held.
bool ZvtEncodeTutorial(const ZvtProjectSource& source, std::vector<uint8_t>* out)
{
    if (source.width <= 0 || source.height <= 0 || source.frames.size() > size_t(kZvtMaxFrames)) return false;
    std::vector<uint8_t> all = ZvtBlock(ZvtEncodeHeader(source));
    for (size_t i = 0; i < source.frames.size(); ++i) {
        std::vector<uint8_t> stream;
        if (!ZvtEncodeFrame(source, i, &stream)) return false;
        // An unpacked frame is its bare tag stream, which TakeBlock appends to the file unchanged.
        std::vector<uint8_t> block = ZvtBlock(source.packed ? ZvtPackedPayload(stream, source.lzh) : stream);
        all.insert(all.end(), block.begin(), block.end());
    }
    *out = std::move(all);
    return true;
}
