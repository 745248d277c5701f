// The tutorial tool's description reader and writer.
#include "tools/zv_make_tutorial/tutorial_maker.h"

#include "platform/graphics/offscreens.h"
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/ports.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

bool ReadFile(const std::string& path, std::string* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *bytes = s.str();
    return true;
}

std::string Folder(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadRect(std::istringstream& in, Rect* r)
{
    int left, top, right, bottom;
    if (!(in >> left >> top >> right >> bottom)) return false;
    *r = Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
    return true;
}

bool ReadPoint(std::istringstream& in, Point* p)
{
    int x, y;
    if (!(in >> x >> y)) return false;
    *p = Point{int16_t(y), int16_t(x)};
    return true;
}

bool OnOff(const std::string& word, bool* value)
{
    if (word == "on") return *value = true, true;
    if (word == "off") return *value = false, true;
    return false;
}

std::string Rest(std::istringstream& in)
{
    std::string rest;
    std::getline(in >> std::ws, rest);
    std::string text;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
            text += '\r';
            ++i;
        } else {
            text += rest[i];
        }
    }
    return text;
}

}  // namespace

bool ZvtReadPicture(const std::string& path, int16_t width, int16_t height, std::vector<uint16_t>* pixels,
                    std::string* error)
{
    std::string bytes;
    short w = 0, h = 0;
    if (!ReadFile(path, &bytes)) return *error = "cannot read " + path, false;
    if (QDImageNaturalSize(bytes.data(), bytes.size(), &w, &h) != noErr || w <= 0 || h <= 0)
        return *error = path + " is not a picture", false;
    GWorldPtr world = QorbCreatePortOffscreen(w, h, 24);
    if (world == nullptr) return *error = "no memory for " + path, false;
    bool ok = QDDecodeImage(bytes.data(), bytes.size(), GetGWorldPixMap(world)) == noErr;
    long rowBytes = 0;
    auto* base = reinterpret_cast<const uint8_t*>(QorbGetInfoOffscreen(world, nullptr, &rowBytes, nullptr));
    pixels->assign(size_t(width) * size_t(height), 0x7FFF);
    for (int y = 0; ok && y < height && y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(base + y * rowBytes);
        for (int x = 0; x < width && x < w; ++x) {
            uint32_t c = row[x];
            (*pixels)[size_t(y) * size_t(width) + size_t(x)] =
                uint16_t((c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31));
        }
    }
    QorbClosePortOffscreen(world);
    if (!ok) *error = path + " does not decode";
    return ok;
}

bool ZvtReadDescription(const std::string& path, ZvtProjectSource* source, std::string* error)
{
    std::string text;
    if (!ReadFile(path, &text)) return *error = "cannot read " + path, false;
    const std::string folder = Folder(path);
    *source = ZvtProjectSource{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    ZvtFrameSource* frame = nullptr;
    auto fail = [&](const std::string& why) {
        *error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#') continue;
        if (word == "size") {
            int w, h;
            if (!(in >> w >> h) || w <= 0 || h <= 0 || w > 4096 || h > 4096) return fail("size W H, 1 to 4096 each");
            source->width = int16_t(w), source->height = int16_t(h);
        } else if (word == "creator") {
            source->creator = Rest(in);
        } else if (word == "language") {
            int n;
            if (!(in >> n)) return fail("language N");
            source->language = int16_t(n);
        } else if (word == "packed") {
            std::string v;
            if (!(in >> v) || !OnOff(v, &source->packed)) return fail("packed on|off");
        } else if (word == "frame") {
            int ms;
            if (source->width == 0) return fail("size comes before the first frame");
            if (!(in >> ms) || ms < 0) return fail("frame MILLISECONDS");
            if (source->frames.size() >= size_t(kZvtMaxFrames)) return fail("too many frames");
            source->frames.emplace_back();
            frame = &source->frames.back();
            frame->duration = ms;
        } else if (frame == nullptr) {
            return fail("'" + word + "' outside a frame");
        } else if (word == "background") {
            std::string file;
            if (!(in >> file)) return fail("background FILE");
            if (!ZvtReadPicture(folder + file, source->width, source->height, &frame->pixels, error)) return false;
        } else if (word == "store") {
            std::string how;
            in >> how;
            if (how == "plain") {
                frame->mode = kZvtPlain;
            } else if (how == "previous") {
                if (source->frames.size() < 2) return fail("the first frame has no previous frame");
                frame->mode = kZvtXorPrevious;
            } else if (how == "reference") {
                int n;
                if (!(in >> n) || n < 0 || size_t(n) + 1 >= source->frames.size())
                    return fail("store reference N, an earlier frame");
                frame->mode = kZvtXorReference;
                frame->reference = int16_t(n);
            } else {
                return fail("store plain|previous|reference N");
            }
        } else if (word == "rle") {
            std::string v;
            if (!(in >> v) || !OnOff(v, &frame->rle)) return fail("rle on|off");
        } else if (word == "cursor") {
            if (!ReadRect(in, &frame->cursorStart) || !ReadRect(in, &frame->cursorEnd))
                return fail("cursor L T R B L T R B");
        } else if (word == "click") {
            int n;
            if (!(in >> n) || n < 0 || n > 255) return fail("click N");
            frame->click = uint8_t(n);
        } else if (word == "bubble") {
            ZvtObjectSource o;
            std::string font;
            int size, face;
            if (!ReadRect(in, &o.rect) || !ReadPoint(in, &o.first) || !ReadPoint(in, &o.second) || !(in >> font >> size >> face))
                return fail("bubble L T R B TX TY BX BY FONT SIZE FACE TEXT");
            if (!font.empty() && font.find_first_not_of("0123456789") == std::string::npos) {
                o.font = int16_t(std::stoi(font));
            } else {
                o.font = 5;  // not a number kept as it stands: looked up by its name
                o.fontName = font;
            }
            o.size = int16_t(size), o.face = int16_t(face);
            o.data = Rest(in);
            frame->objects.push_back(o);
        } else if (word == "magnifier") {
            ZvtObjectSource o;
            o.kind = kZvtObjetLoupe;
            if (!ReadRect(in, &o.rect) || !ReadPoint(in, &o.first)) return fail("magnifier L T R B X Y");
            frame->objects.push_back(o);
        } else if (word == "picture" || word == "music") {
            ZvtObjectSource o;
            o.kind = word == "picture" ? kZvtObjetImage : kZvtObjetMusique;
            std::string file;
            if (word == "picture" && !ReadRect(in, &o.rect)) return fail("picture L T R B FILE");
            if (!(in >> file)) return fail(word + " FILE");
            if (!ReadFile(folder + file, &o.data)) return fail("cannot read " + folder + file);
            frame->objects.push_back(o);
        } else {
            return fail("unknown command '" + word + "'");
        }
    }
    if (source->width == 0) return fail("no size");
    for (size_t i = 0; i < source->frames.size(); ++i)
        if (source->frames[i].pixels.empty()) {
            *error = path + ": frame " + std::to_string(i) + " has no background";
            return false;
        }
    return true;
}

bool ZvtMakeTutorial(const std::string& description, const std::string& out, std::string* error)
{
    ZvtProjectSource source;
    if (!ZvtReadDescription(description, &source, error)) return false;
    std::vector<uint8_t> bytes;
    if (!ZvtEncodeTutorial(source, &bytes)) return *error = "the frames do not make a tutorial", false;
    const std::string partial = out + ".partial";
    FILE* f = std::fopen(partial.c_str(), "wb");
    if (f == nullptr) return *error = "cannot write " + out, false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(partial.c_str(), out.c_str()) != 0) {
        std::remove(partial.c_str());
        return *error = "cannot write " + out, false;
    }
    return true;
}
