// Records kept up to date edit by edit against what they would be if made afresh: random
// insertions, deletions and restyles of text whose paragraphs end in CR, LF, CR LF and LF CR, in
// styled and plain records of every justification. After each edit the line table must equal a
// fresh layout, the screen after the edit's own redraw must equal a full redraw, the styled string
// saved from the record must load back into the same text and styles, and every offset inside a
// line must come back from its own point.
#include "tests/text/styled/text_edit_fixture.h"

#include "toolbox/graphics/png.h"
#include "toolbox/graphics/ports.h"

#include <filesystem>
#include <random>

namespace {

class RandomEditsTest : public TextEditTest {
protected:
    void TearDown() override
    {
        if (fullWorld != nullptr) DisposeGWorld(fullWorld);
        TextEditTest::TearDown();
    }

    // The layout a record gets when laid out from nothing.
    struct Layout {
        std::vector<int32_t> starts;
        std::vector<std::pair<int16_t, int16_t>> heights;
    };
    Layout LayoutOf(ExtendedTEHandle te)
    {
        Layout layout;
        layout.starts = Starts(te);
        if ((*te)->styles != nullptr) {
            const LineHeightEntry* h = reinterpret_cast<const LineHeightEntry*>(*StyleHead((*te)->styles)->lhTab);
            for (int32_t i = 0; i < (*te)->nLines; i++) layout.heights.push_back({h[i].height, h[i].ascent});
        }
        return layout;
    }

    // The style of every byte, as font, size and face.
    std::vector<std::tuple<short, short, uint8_t>> ByteStyles(ExtendedTEHandle te)
    {
        std::vector<std::tuple<short, short, uint8_t>> styles;
        for (int32_t i = 0; i < (*te)->teLength; i++) {
            TextStyle s;
            ExtendedTEGetStyle(i, &s, nullptr, nullptr, te);
            styles.push_back({s.tsFont, s.tsSize, s.tsFace});
        }
        return styles;
    }

    // The record's view drawn whole into a second port, against what the port shows now.
    bool RedrawMatches(ExtendedTEHandle te, const std::string& name)
    {
        if (fullWorld == nullptr) {
            Rect bounds = {0, 0, 300, 400};
            EXPECT_EQ(NewGWorld(&fullWorld, 32, &bounds, nullptr, nullptr, 0), noErr);
        }
        CGrafPtr saved = GetQDGlobalsThePort();
        SetGWorld(fullWorld, nullptr);
        Rect all = {0, 0, 300, 400};
        EraseRect(&all);
        SetGWorld(world, nullptr);
        (*te)->port = fullWorld;
        ExtendedTEUpdate(&(*te)->viewRect, te);
        (*te)->port = world;
        SetPort(saved);
        bool same = SamePixels(GetGWorldPixMap(world), GetGWorldPixMap(fullWorld), (*te)->viewRect);
        if (!same || !name.empty()) {
            std::filesystem::create_directories("test-images");
            QDWritePortPNG(world, ("test-images/" + (name.empty() ? std::string("edited") : name) + ".png").c_str());
            QDWritePortPNG(fullWorld, ("test-images/" + (name.empty() ? std::string("edited") : name) + "-whole.png").c_str());
        }
        return same;
    }
    // Whether two ports of one size and depth hold the same pixels in r (compared row by row:
    // thousands of edits are checked, under the sanitizers too).
    static bool SamePixels(PixMapHandle a, PixMapHandle b, const Rect& r)
    {
        long rowA = (*a)->rowBytes & 0x7FFF, rowB = (*b)->rowBytes & 0x7FFF;
        size_t bytes = size_t(r.right - r.left) * size_t((*a)->pixelSize / 8);
        for (int y = r.top; y < r.bottom; y++) {
            const char* pa = static_cast<const char*>((*a)->baseAddr) + rowA * y + r.left * ((*a)->pixelSize / 8);
            const char* pb = static_cast<const char*>((*b)->baseAddr) + rowB * y + r.left * ((*b)->pixelSize / 8);
            if (std::memcmp(pa, pb, bytes) != 0) return false;
        }
        return true;
    }

    GWorldPtr fullWorld = nullptr;
};

// Typing and selecting never split a character: offsets are moved back to the start of one.
int32_t CharStart(ExtendedTEHandle te, int32_t offset)
{
    const char* text = *(*te)->hText;
    while (offset > 0 && offset < (*te)->teLength && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) offset--;
    return offset;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == 0) out += "\\0";
        else out += c;
    }
    return out;
}

TEST_F(RandomEditsTest, EveryEditEqualsAFreshLayoutAFullRedrawAndItsSavedString)
{
    struct Config {
        bool styled;
        short just;
        int32_t width;
        uint32_t seed;
        bool noWrap = false;
    } configs[] = {
        {true, 0, 90, 1},  {true, 1, 120, 2},  {true, -1, 70, 3},  {true, 0, 200, 4},  {true, -1, 60, 9, true},
        {false, 0, 90, 5}, {false, 1, 120, 6}, {false, -1, 70, 7}, {false, -2, 150, 8}, {false, 1, 60, 10, true},
    };
    // Letters, an accented letter of two bytes, breaks, and paragraph marks alone and paired.
    const char* alphabet[] = {"a", "b", "c", " ", " ", "d", "-", "\xC3\xA9", "\r", "\n", "\r", "\n"};
    constexpr int kOperations = 300;
    for (const Config& config : configs) {
        std::mt19937 random(config.seed);
        auto pick = [&](int32_t n) { return n <= 0 ? 0 : int32_t(random() % uint32_t(n)); };
        auto piece = [&](int32_t most) {
            std::string s;
            for (int32_t n = 1 + pick(most); n > 0; n--) {
                if (pick(50) == 0) s.push_back('\0');
                else s += alphabet[pick(int32_t(std::size(alphabet)))];
            }
            return s;
        };
        Rect all = {0, 0, 300, 400};
        EraseRect(&all);
        ExtendedTEHandle te = Make(config.styled, config.width, 260, 20, 20);
        ExtendedTESetJust(config.just, te);
        ExtendedTESetWrap(config.noWrap ? 0 : 1, te);
        SetText(te, "");
        for (int op = 0; op < kOperations; op++) {
            ExtendedTE* t = *te;
            std::string before = Text(te);
            std::string what;
            int kind = pick(10);
            if (t->teLength > 120) kind = 9;
            if (kind < 5 || t->teLength == 0) {
                int32_t at = CharStart(te, pick(t->teLength + 1));
                std::string bytes = piece(6);
                what = "insert \"" + Printable(bytes) + "\" at " + std::to_string(at);
                Insert(te, at, bytes);
            } else if (kind < 8 && config.styled) {
                int32_t a = CharStart(te, pick(t->teLength + 1)), b = CharStart(te, pick(t->teLength + 1));
                short size = pick(2) ? 24 : 12;
                uint8_t face = pick(3) == 0 ? kBold : 0;
                what = "size " + std::to_string(size) + " on " + std::to_string(std::min(a, b)) + ".." + std::to_string(std::max(a, b));
                TextStyle style = TS(kFontIDGeneva, size, face);
                ExtendedTESetStartEnd(te, a, b);
                ExtendedTESetStyle(0x04 | 0x02, &style, 1, te);
                ExtendedTESetStartEnd(te, 0, 0);
            } else {
                int32_t a = CharStart(te, pick(t->teLength + 1));
                int32_t b = CharStart(te, std::min(t->teLength, a + 1 + pick(kind == 9 ? 30 : 5)));
                if (b <= a && a < t->teLength)
                    b = a + ((static_cast<unsigned char>((*t->hText)[a]) & 0xE0) == 0xC0 ? 2 : 1);
                what = "delete " + std::to_string(a) + ".." + std::to_string(b);
                ExtendedTESetStartEnd(te, a, b);
                ExtendedTEDelete(te);
            }
            std::string context = std::string(config.styled ? "styled" : "plain") + " just " + std::to_string(config.just) +
                                  " seed " + std::to_string(config.seed) + " op " + std::to_string(op) + ": " + what +
                                  " in \"" + Printable(before) + "\" giving \"" + Printable(Text(te)) + "\"";

            ASSERT_TRUE(RedrawMatches(te, "")) << context;

            Layout edited = LayoutOf(te);
            ExtendedTECalText(te);
            Layout fresh = LayoutOf(te);
            ASSERT_EQ(edited.starts, fresh.starts) << context;
            ASSERT_EQ(edited.heights, fresh.heights) << context;

            // Every offset inside a line comes back from its point; a paragraph's first offset lies
            // at the left of its own line, and a click right of a paragraph's end lands before its
            // mark, never between the two bytes of one.
            const char* text = *(*te)->hText;
            auto isMark = [](char c) { return c == '\r' || c == '\n'; };
            for (int32_t line = 0; line <= (*te)->nLines; line++) {
                int32_t a = LineStarts(te)[std::min(line, (*te)->nLines)];
                if (line == (*te)->nLines && (a == 0 || !isMark(text[a - 1]))) break;
                if (a > 0 && !isMark(text[a - 1])) continue;
                BigPt p;
                ExtendedTEGetPoint(a, te, &p);
                int32_t bottom = (*te)->destRect.top + ExtendedTEGetHeight(0, line, te);
                ASSERT_EQ(p.v, bottom) << context << " line " << line;
                ASSERT_EQ(ExtendedNumLigne(a, te), line) << context;
            }
            for (int32_t line = 0; line < (*te)->nLines; line++) {
                int32_t a = LineStarts(te)[line], b = LineStarts(te)[line + 1];
                bool paragraphEnd = b > a && isMark(text[b - 1]);
                while (b > a && isMark(text[b - 1])) b--;
                if (paragraphEnd) {
                    Point right = {short((*te)->destRect.top + ExtendedTEGetHeight(0, line, te) - 1),
                                   short((*te)->destRect.left + ExtendedJustOffset(te, line) +
                                         ExtendedTailleTexte(te, line, a, b - a, 1) + 40)};
                    ASSERT_EQ(ExtendedTEGetOffset(right, te), b) << context << " line " << line;
                }
                for (int32_t o = a + 1; o < b; o++) {
                    if ((static_cast<unsigned char>(text[o]) & 0xC0) == 0x80) continue;
                    BigPt p;
                    ExtendedTEGetPoint(o, te, &p);
                    if (p.h >= (*te)->destRect.right) break;  // points stop at the right edge
                    Point click = {short(p.v - 1), short(p.h)};
                    ASSERT_EQ(ExtendedTEGetOffset(click, te), o) << context << " offset " << o;
                }
            }

            // Anywhere a click lands, it is on a character's first byte and outside every mark.
            for (int i = 0; i < 4 && (*te)->teLength > 0; i++) {
                Point click = {short(10 + pick(280)), short(10 + pick(config.width + 20))};
                int32_t o = ExtendedTEGetOffset(click, te);
                ASSERT_TRUE(o >= 0 && o <= (*te)->teLength) << context;
                if (o < (*te)->teLength) {
                    ASSERT_NE(static_cast<unsigned char>(text[o]) & 0xC0, 0x80) << context << " at " << o;
                }
                int32_t line = ExtendedNumLigne(o, te);
                if (line < (*te)->nLines && o > LineStarts(te)[line]) {
                    ASSERT_FALSE(isMark(text[o - 1])) << context << " at " << o;
                }
            }

            char* saved = CvtExtendedTEHandleToTextData(te, 0, nullptr);
            ASSERT_NE(saved, nullptr);
            Rect box = {20, 20, 280, short(20 + config.width)};
            ExtendedTEHandle loaded = config.styled ? ExtendedTEStylNew(&box, &box) : ExtendedTENew(&box, &box);
            ASSERT_NE(loaded, nullptr);
            records.push_back(loaded);
            CvtTextDataToTEHandle(loaded, saved, int32_t(std::strlen(saved)), nullptr);
            DisposePtrMem(saved);
            std::string withoutNul = Text(te);
            withoutNul.erase(std::remove(withoutNul.begin(), withoutNul.end(), '\0'), withoutNul.end());
            ASSERT_EQ(Printable(Text(loaded)), Printable(withoutNul)) << context;
            if (config.styled) {
                auto styles = ByteStyles(te);
                std::vector<std::tuple<short, short, uint8_t>> kept;
                for (size_t i = 0; i < styles.size(); i++)
                    if ((*(*te)->hText)[i] != '\0') kept.push_back(styles[i]);
                ASSERT_EQ(ByteStyles(loaded), kept) << context;
            }
            // Loaded back, the same text in the same styles lays out as the record did.
            if (withoutNul.size() == size_t((*te)->teLength)) {
                ExtendedTESetJust(config.just, loaded);
                ExtendedTESetWrap(config.noWrap ? 0 : 1, loaded);
                (*loaded)->textWidth = FixedWidth;
                ExtendedTECalText(loaded);
                ASSERT_EQ(LayoutOf(loaded).starts, fresh.starts) << context;
                ASSERT_EQ(LayoutOf(loaded).heights, fresh.heights) << context;
            }
            ExtendedTEDispose(loaded);
            Forget(loaded);
        }
        RedrawMatches(te, std::string("random-") + (config.styled ? "styled" : "plain") + std::to_string(config.seed));
        ExtendedTEDispose(te);
        Forget(te);
    }
}

}  // namespace
