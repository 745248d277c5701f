// The tag reader and the record handlers of the tutorial file. Main thread.
#include "host/tutorial/tutorial_tags.h"

#include "platform/core/errors.h"
#include "platform/graphics/fonts.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns nested tag records into project, frame and object fields, reading forward from one shared
// file. The file, the position and the end are common to all the readers, so a caller sets the
// file before reading and puts the previous one back afterwards. ZvtTagWaitPtr narrows the end to
// one record, calls the handler, then moves to the record's end whatever the handler read. An
// object inside a frame runs the same loop from within VectChargeFrame, one level deeper.
constexpr uint32_t kTagHandle = kZvtTag('z', 'v', 't', 'h');
constexpr int64_t kNoLimit = INT64_MAX;

// The current file, the position read so far and the end no read passes (the file's limit, or
// the end of the record being read).
FILE* current = nullptr;
int64_t position = 0;
int64_t end = kNoLimit;

int64_t Left() { return current == nullptr ? 0 : std::max<int64_t>(0, end - position); }

// Reads n bytes; those past the record's end or the file's are zeros. The bytes really read.
size_t ReadBytes(void* destination, size_t n)
{
    // With 2 bytes left, 0x12 and 0x34, a ReadU32 takes both, fills the other two with zeros and
    // gives 0x12340000; the position moves by 2 only.
    size_t wanted = size_t(std::min<int64_t>(int64_t(n), Left()));
    size_t got = wanted > 0 ? std::fread(destination, 1, wanted, current) : 0;
    position += int64_t(got);
    if (got < n) std::memset(static_cast<uint8_t*>(destination) + got, 0, n - got);
    // At the file's end nothing more comes: the rest of the record is not there.
    if (got < wanted) end = position;
    return got;
}

uint32_t ReadU32()
{
    uint8_t b[4];
    ReadBytes(b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void SkipTo(int64_t target)
{
    // The seek is relative, so `position` must stay in step with the file's own offset: other code
    // must not move the file between two reads. A target behind the position is ignored.
    target = std::min(target, end);
    if (target <= position || current == nullptr) return;
    if (std::fseek(current, long(target - position), SEEK_CUR) != 0) {
        // After a failed seek the end closes on the position, so later reads give zeros and
        // ZvtTagWaitPtr stops.
        end = position;
        return;
    }
    position = target;
}

}  // namespace

FILE* ZvtTagSetFile(FILE* file, int32_t limit)
{
    // Only the file is handed back, not its position or end. Setting it again takes the position
    // from where the file then stands, and the limit from that call.
    FILE* previous = current;
    current = file;
    position = 0;
    end = kNoLimit;
    if (file != nullptr) {
        long at = std::ftell(file);
        position = at < 0 ? 0 : at;
        if (limit >= 0) end = position + limit;
    }
    return previous;
}

uint8_t ZvtReadCar()
{
    uint8_t b = 0;
    ReadBytes(&b, 1);
    return b;
}

int16_t ZvtReadShort()
{
    uint8_t b[2];
    ReadBytes(b, 2);
    return int16_t(uint16_t(b[0] << 8 | b[1]));
}

int32_t ZvtReadLong() { return int32_t(ReadU32()); }

Point ZvtReadPt()
{
    // The horizontal value comes first, as ZvtTagWriter::Point writes it.
    Point p;
    p.h = ZvtReadShort();
    p.v = ZvtReadShort();
    return p;
}

Rect ZvtReadRect()
{
    Rect r;
    r.left = ZvtReadShort();
    r.top = ZvtReadShort();
    r.right = ZvtReadShort();
    r.bottom = ZvtReadShort();
    return r;
}

RGBColor ZvtReadRgb()
{
    RGBColor c;
    c.red = uint16_t(ReadU32());
    c.green = uint16_t(ReadU32());
    c.blue = uint16_t(ReadU32());
    return c;
}

void ZvtReadString(char* buffer, int32_t size)
{
    int32_t n = ZvtReadShort();
    if (n < 0) n = 0;
    // With a `size` of 254 and a length of 300, 253 bytes are kept and 47 skipped. With a `size`
    // of 0 the buffer is not touched and the whole text is skipped.
    int32_t kept = size > 0 ? std::min(n, size - 1) : 0;
    if (kept > 0) ReadBytes(buffer, size_t(kept));
    if (size > 0) buffer[kept] = 0;
    ZvtSkip(n - kept);
}

int16_t ZvtReadFont()
{
    int16_t number = ZvtReadShort();
    char name[254];
    // The name is read before the number is looked at, so the position passes it even when the
    // number alone decides.
    ZvtReadString(name, sizeof name);
    switch (number) {
    case 0: case 1: case 3: case 4: case 20: case 21: case 22: case 23:
        return number;
    default:
        break;
    }
    short family = 0;
    if (name[0] != 0 && CarboniseGetIDFontFromName(name, &family)) return family;
    return GetStdFont();
}

Handle ZvtReadHandle(int32_t length)
{
    if (length < 0) return nullptr;
    int64_t start = position;
    // Never more than the record holds: a length from the file asks for no memory it cannot fill.
    Handle h = length <= Left() ? NewHandleMem(uint32_t(length), kTagHandle) : nullptr;
    if (h != nullptr && length > 0 && ReadBytes(*h, size_t(length)) != size_t(length)) LibereHandle(&h);
    // Counted from the start, not from the position: after a full read nothing moves, and after a
    // refused handle the whole length is passed over.
    SkipTo(start + length);
    return h;
}

void ZvtSkip(int32_t length)
{
    if (length < 1) return;
    SkipTo(position + length);
}

// Without a limit Left() is far above 32 bits, hence the cap.
int32_t ZvtBytesLeft() { return int32_t(std::min<int64_t>(Left(), INT32_MAX)); }

// Runs one level of records; handlers may call it again for a nested level, since the outer end is
// held in a local and put back after each record. It returns 0 when fewer than the 8 bytes of a
// tag and length are left.
short ZvtTagWaitPtr(uint32_t endTag, ZvtTagHandler handler, void* record)
{
    while (Left() >= 8) {
        uint32_t tag = ReadU32();
        uint32_t length = ReadU32();
        // The end tag's own data is not skipped; ZvtTagWriter::End gives it a length of 0.
        if (tag == endTag) return 1;
        if (handler == nullptr) continue;
        // A record cannot reach past the one around it: at position 40 with the end at 100, a
        // length of 500 is cut to 60, and the handler is told 60.
        int64_t recordEnd = std::min(position + int64_t(length), end);
        int64_t outer = end;
        end = recordEnd;
        short result = handler(record, tag, int32_t(recordEnd - position));
        SkipTo(recordEnd);
        // A record cut by the file's end leaves the file's end as the limit.
        end = end < recordEnd ? end : outer;
        // Tested only once the position and end are settled, so a refusal still leaves the reader
        // at the end of the refused record.
        if (result == 0) return 0;
    }
    return 0;
}

short VectChargeEnteteProjet(void* record, uint32_t tag, int32_t)
{
    auto* project = static_cast<Projet*>(record);
    switch (tag) {
    case kZvtTag('x', 'i', 'z', 'e'): project->width = ZvtReadShort(); break;
    case kZvtTag('y', 'i', 'z', 'e'): project->height = ZvtReadShort(); break;
    case kZvtTag('z', 'i', 'p', 's'): project->packed = ZvtReadShort(); break;
    case kZvtTag('n', 'b', 's', 'a'): project->nbsa = ZvtReadLong(); break;
    case kZvtTag('c', 'r', 'e', 'a'): ZvtReadString(project->creator, sizeof project->creator); break;
    case kZvtTag('l', 'a', 'n', 'g'): project->language = ZvtReadShort(); break;
    case kZvtTag('v', 'e', 'r', 's'):
        if (ZvtReadShort() > kZvtVersion) {
            Collapse("%s", kZvtTooRecent);
            return 0;
        }
        break;
    case kZvtTag('n', 'b', 'f', 'r'): {
        int16_t count = ZvtReadShort();
        // A count of 0 or below adds no frames and reading goes on. A failed AddFrames stops the
        // header, and ReadHeader then refuses the tutorial.
        if (count > 0 && !AddFrames(project, count)) return 0;
        break;
    }
    // An unknown tag is accepted unread; ZvtTagWaitPtr skips its data.
    default: break;
    }
    return 1;
}

short VectChargeEnteteFrame(void* record, uint32_t tag, int32_t)
{
    auto* frame = static_cast<Frame*>(record);
    switch (tag) {
    case kZvtTag('n', 'b', 'm', 's'): frame->duration = ZvtReadShort(); break;
    // Both duration tags fill the same field, so the later one in the stream wins. ZvtEncodeFrame
    // writes this long one.
    case kZvtTag('n', 'b', 'l', 'o'): frame->duration = ZvtReadLong(); break;
    case kZvtTag('n', 'b', 'm', 'l'): frame->nbml = ZvtReadCar(); break;
    case kZvtTag('c', 'p', 't', 't'): frame->flags = ZvtReadShort(); break;
    case kZvtTag('f', 'r', 'r', 'f'): frame->reference = ZvtReadShort(); break;
    case kZvtTag('r', 'f', 'r', 'c'): frame->cursorStart = ZvtReadRect(); break;
    case kZvtTag('r', 'f', 'r', 'd'): frame->cursorEnd = ZvtReadRect(); break;
    case kZvtTag('r', 'f', 'r', 'b'): frame->click = ZvtReadCar(); break;
    default: break;  // "zipb" among them: nothing to read
    }
    return 1;
}

short VectChargeFrame(void* record, uint32_t tag, int32_t length)
{
    auto* frame = static_cast<Frame*>(record);
    switch (tag) {
    case kZvtTag('r', 'w', 'd', 't'):
        // The earlier handle is released first, so a repeated record replaces the pixels without
        // leaking them.
        LibereHandle(&frame->pixels);
        frame->pixels = ZvtReadHandle(length);
        return 1;
    case kZvtTag('f', 'r', 'c', 'd'):
        LibereHandle(&frame->cursor);
        frame->cursor = ZvtReadHandle(length);
        return 1;
    case kZvtTag('b', 'e', 'g', 'o'): {
        int16_t index = AddObjectFrame(frame);
        // With no room for the object its whole record is skipped and the frame's other records
        // are still read.
        if (index < 0) return 1;
        // The object's records go into a copy: the array may move while they are read.
        ObjetFrame object = *GetObjetPtr(frame, index);
        // The result is not looked at: an object whose end tag is missing is kept with the fields
        // read so far. The copy must go back, as it may hold a new data handle.
        ZvtTagWaitPtr(kZvtTag('e', 'n', 'd', 'o'), VectChargeObjet, &object);
        *GetObjetPtr(frame, index) = object;
        return 1;
    }
    default: return VectChargeEnteteFrame(record, tag, length);
    }
}

// Fields whose tags are absent keep the values the object already had.
short VectChargeObjet(void* record, uint32_t tag, int32_t length)
{
    auto* object = static_cast<ObjetFrame*>(record);
    switch (tag) {
    case kZvtTag('o', 'b', 'j', 't'): object->kind = ZvtReadShort(); break;
    case kZvtTag('o', 'b', 'j', 'r'): object->rect = ZvtReadRect(); break;
    case kZvtTag('o', 'b', 'j', 'd'):
        LibereHandle(&object->data);
        object->data = ZvtReadHandle(length);
        break;
    case kZvtTag('o', 'b', 'p', 'p'): object->first = ZvtReadPt(); break;
    case kZvtTag('o', 'b', 'p', 'r'): object->second = ZvtReadPt(); break;
    case kZvtTag('o', 'f', 'n', 't'): object->font = ZvtReadFont(); break;
    case kZvtTag('o', 'f', 'a', 'c'): object->face = ZvtReadShort(); break;
    case kZvtTag('o', 's', 'z', 'e'): object->size = ZvtReadShort(); break;
    case kZvtTag('o', 'f', 'r', 'c'): object->textColour = ZvtReadRgb(); break;
    case kZvtTag('o', 'b', 'k', 'c'): object->backColour = ZvtReadRgb(); break;
    default: break;
    }
    return 1;
}
