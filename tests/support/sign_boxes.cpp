/*
 * Turns recorded text drawing into boxes of visible ink and looks for boxes of different kinds
 * that collide. Each level run is redrawn alone off screen to measure its ink, then moved to its
 * place on the page and cut to its clip. Its kind comes from a table read once from the music
 * face's symbol list. The measured boxes and the table are kept in function statics for the life
 * of the process. Overlaps are reported as indexes into the list of signs, so that same list is
 * needed to describe them.
 */
#include "tests/support/sign_boxes.h"

#include "tests/support/image_compare.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace {

// Builds a Pascal string, length byte first, for the lookup. A result of 0 is taken by
// `SignsDrawn` to mean that the face is not there.
short MusicFamily()
{
    Str255 name;
    const char* text = "SQuintara";
    name[0] = uint8_t(std::strlen(text));
    std::memcpy(name + 1, text, name[0]);
    short family = 0;
    GetFNum(name, &family);
    return family;
}

// The group of a symbol recipe of the face's symbol list: the source glyph's group ("noteheads"
// of "noteheads.s2+#stem(...)"), "dynamics" for recipes of dynamic letters, "digits" for the
// figures, the shape's name for drawn shapes.
std::string KindOfRecipe(const std::string& recipe)
{
    // Keeps the first part of the recipe, without its modifiers: "noteheads.s2+#stem(...)" becomes
    // "noteheads.s2", and the text before the dot is then the group. A separator that is absent
    // leaves the string whole.
    std::string first = recipe.substr(0, recipe.find('+'));
    first = first.substr(0, first.find('*'));
    first = first.substr(0, first.find('@'));
    if (first.rfind("dv:", 0) == 0) return "text";
    if (first[0] == '#') return first.substr(1, first.find('(') - 1);
    static const char* const figures[] = {"zero", "one", "two",   "three", "four",
                                          "five", "six", "seven", "eight", "nine", "plus"};
    for (const char* f : figures)
        if (first == f) return "digits";
    if (first.find('.') != std::string::npos) return first.substr(0, first.find('.'));
    // The empty check matters: an empty string has no character outside the set and would
    // otherwise pass as a dynamic.
    if (!first.empty() && first.find_first_not_of("pmfszr") == std::string::npos) return "dynamics";
    return first;
}

// Read on first use. Blank lines, lines starting with '#' and lines without a code and a recipe
// are skipped, and a repeated code takes its last recipe. If the file cannot be opened the table
// is empty, and signs of the music face get the kind "music".
const std::map<uint32_t, std::string>& MusicKinds()
{
    static std::map<uint32_t, std::string> kinds = [] {
        std::map<uint32_t, std::string> k;
        std::ifstream in(RepositoryFolder() + "resources/music_face/symbols.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            long code = -1;
            std::string recipe;
            if (!(words >> code >> recipe) || code < 0) continue;
            k[uint32_t(code)] = KindOfRecipe(recipe);
        }
        return k;
    }();
    return kinds;
}

// The ink of a run drawn alone, from its pen origin: drawn into a white scratch map and read back.
Rect InkOfRun(const QDOpRecord& op)
{
    using Key = std::tuple<short, short, short, std::string>;
    // The box is relative to the pen origin, so a run repeated elsewhere on the page is measured
    // once. Empty results are kept too.
    static std::map<Key, Rect> kept;
    const Key key{op.font, op.face, op.size, op.text};
    if (auto found = kept.find(key); found != kept.end()) return found->second;
    Rect ink = {0, 0, 0, 0};
    const int size = std::max<int>(op.size, 4);
    const int advance = std::max(0, op.to.h - op.from.h);
    // Leaves room for ink outside the advance: two sizes at either side, three above and below the
    // baseline. At size 12 with an advance of 30 the map is 78 by 72 and the pen starts at (24,
    // 36).
    const short width = short(std::min(advance + 4 * size, 8000)), height = short(std::min(6 * size, 8000));
    const short ox = short(2 * size), oy = short(3 * size);
    Rect bounds = {0, 0, height, width};
    GWorldPtr world = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&before, &device);
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) == noErr) {
        SetGWorld(world, nullptr);
        EraseRect(&bounds);
        TextFont(op.font);
        TextSize(op.size);
        TextFace(Style(op.face));
        TextMode(srcOr);
        ForeColor(blackColor);
        MoveTo(ox, oy);
        DrawText(op.text.data(), 0, short(std::min<size_t>(op.text.size(), 32767)));
        const TestImage image = ImageOfPixMap(GetGWorldPixMap(world));
        int left = width, top = height, right = -1, bottom = -1;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) {
                // The three colour bytes are summed: a grey of 0x80 gives 384 and still counts as
                // ink, 0x81 gives 387 and does not.
                const uint32_t p = image.at(x, y);
                // Ink at half coverage or more: the antialiased fringe of a glyph is not its box.
                if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 0x80) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        // `right` is still -1 when no pixel counted, which leaves the box empty. The far edges are
        // one past the last ink pixel: with the origin at 24, columns 26 to 33 give left 2 and
        // right 10.
        if (right >= 0) ink = {short(top - oy), short(left - ox), short(bottom + 1 - oy), short(right + 1 - ox)};
        // The earlier port must be current again before the world is disposed of, or drawing would
        // go on into a freed one.
        SetGWorld(before, device);
        DisposeGWorld(world);
    }
    kept[key] = ink;
    return ink;
}

}  // namespace

std::string MusicSymbolKind(uint32_t character)
{
    const auto& kinds = MusicKinds();
    auto found = kinds.find(character);
    return found != kinds.end() ? found->second : "";
}

std::vector<DrawnSign> SignsDrawn(const std::vector<QDOpRecord>& ops)
{
    const short music = MusicFamily();
    std::vector<DrawnSign> signs;
    for (const QDOpRecord& op : ops) {
        if (op.kind != kQDOpText || op.text.empty() || op.from.v != op.to.v) continue;
        const Rect ink = InkOfRun(op);
        if (ink.right <= ink.left) continue;
        DrawnSign s;
        s.font = op.font;
        s.text = op.text;
        s.character = !op.characters.empty() ? op.characters[0] : uint8_t(op.text[0]);
        // The table is looked up by the raw byte, not by the decoded character. The test against 0
        // keeps runs in font 0 from passing as music when the face was not found.
        s.kind = op.font == music && music != 0 ? MusicSymbolKind(uint8_t(op.text[0])) : "text";
        if (s.kind.empty()) s.kind = "music";
        s.box = {short(ink.top + op.from.v), short(ink.left + op.from.h), short(ink.bottom + op.from.v),
                 short(ink.right + op.from.h)};
        // What the clip kept of it.
        Rect kept;
        // A sign wholly outside its clip is dropped; one partly inside keeps just the visible part
        // of its box.
        if (!SectRect(&s.box, &op.clipBounds, &kept)) continue;
        s.box = kept;
        signs.push_back(s);
    }
    return signs;
}

std::vector<SignOverlap> OverlapsBetweenKinds(const std::vector<DrawnSign>& signs, int margin)
{
    auto together = [](const std::string& a, const std::string& b) {
        return (a == "flags" && b == "noteheads") || (a == "noteheads" && b == "flags");
    };
    // Indexes are sorted instead of the signs, so the pairs found still refer to the caller's
    // list.
    std::vector<size_t> order(signs.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return signs[a].box.left < signs[b].box.left; });
    std::vector<SignOverlap> overlaps;
    for (size_t i = 0; i < order.size(); i++) {
        const DrawnSign& a = signs[order[i]];
        for (size_t j = i + 1; j < order.size(); j++) {
            const DrawnSign& b = signs[order[j]];
            // With boxes sorted by left edge, no later one can share more than `margin` columns
            // with `a` either. If `a` ends at 30 and the margin is 1, a box starting at 29 shares
            // at most 1 column, which is not enough.
            if (b.box.left >= a.box.right - margin) break;
            if (a.kind == b.kind || together(a.kind, b.kind)) continue;
            const int wide = std::min(a.box.right, b.box.right) - std::max(a.box.left, b.box.left);
            const int high = std::min(a.box.bottom, b.box.bottom) - std::max(a.box.top, b.box.top);
            if (wide > margin && high > margin)
                overlaps.push_back({std::min(order[i], order[j]), std::max(order[i], order[j])});
        }
    }
    // The sweep finds pairs from left to right; sorting by index puts them back in drawing order.
    std::sort(overlaps.begin(), overlaps.end(),
              [](const SignOverlap& x, const SignOverlap& y) { return std::tie(x.first, x.second) < std::tie(y.first, y.second); });
    return overlaps;
}

std::string DescribeOverlap(const std::vector<DrawnSign>& signs, const SignOverlap& overlap)
{
    auto one = [](const DrawnSign& s) {
        char b[160];
        // The character is printed as a number, and corners as left, top, right, bottom. Text
        // beyond the buffer is cut off.
        std::snprintf(b, sizeof b, "%s %u (%d,%d)-(%d,%d)", s.kind.c_str(), unsigned(s.character), s.box.left,
                      s.box.top, s.box.right, s.box.bottom);
        return std::string(b);
    };
    return one(signs[overlap.first]) + " / " + one(signs[overlap.second]);
}
