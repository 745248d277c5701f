// A tiny TrueType font made in a test: a family name, and glyphs that are plain rectangles with
// their own advances, mapped from character codes through a Unicode (3,1) character map or a
// symbol (3,0) map. Glyph 0 is the missing-glyph box; the listed glyphs are 1, 2, ... in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct TinyGlyph {
    uint32_t code;      // the character (for a symbol font, the code in the map, such as 0xF061)
    uint16_t advance;   // font units
    int16_t xMin, yMin, xMax, yMax;
};

namespace tiny_font_detail {
inline void U16(std::string& s, uint32_t v)
{
    s.push_back(char((v >> 8) & 0xFF));
    s.push_back(char(v & 0xFF));
}
inline void U32(std::string& s, uint32_t v)
{
    U16(s, v >> 16);
    U16(s, v & 0xFFFF);
}
inline uint32_t Checksum(const std::string& t)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++) word = (word << 8) | (i + k < t.size() ? uint8_t(t[i + k]) : 0);
        sum += word;
    }
    return sum;
}
inline std::string Rectangle(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
{
    std::string g;
    U16(g, 1);  // one contour
    U16(g, uint16_t(x0));
    U16(g, uint16_t(y0));
    U16(g, uint16_t(x1));
    U16(g, uint16_t(y1));
    U16(g, 3);  // last point
    U16(g, 0);  // no instructions
    for (int i = 0; i < 4; i++) g.push_back(char(0x01));  // on the curve, 16-bit deltas
    const int16_t xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
    int16_t px = 0, py = 0;
    for (int16_t x : xs) {
        U16(g, uint16_t(int16_t(x - px)));
        px = x;
    }
    for (int16_t y : ys) {
        U16(g, uint16_t(int16_t(y - py)));
        py = y;
    }
    return g;
}
}  // namespace tiny_font_detail

// The bytes of the font file.
inline std::string TinyTrueTypeFont(const std::string& family, bool symbol, const std::vector<TinyGlyph>& glyphs,
                                    uint16_t unitsPerEm = 1000)
{
    using namespace tiny_font_detail;
    const uint16_t numGlyphs = uint16_t(glyphs.size() + 1);
    const int16_t ascender = int16_t(unitsPerEm * 8 / 10), descender = int16_t(-int(unitsPerEm) / 5);
    uint16_t maxAdvance = uint16_t(unitsPerEm / 2);
    for (const TinyGlyph& g : glyphs) maxAdvance = g.advance > maxAdvance ? g.advance : maxAdvance;

    std::string glyf, loca, hmtx;
    auto addGlyph = [&](const std::string& data, uint16_t advance, int16_t lsb) {
        U16(loca, uint16_t(glyf.size() / 2));
        glyf += data;
        if (glyf.size() % 2) glyf.push_back(0);
        U16(hmtx, advance);
        U16(hmtx, uint16_t(lsb));
    };
    addGlyph(Rectangle(50, 0, int16_t(unitsPerEm / 2 - 50), ascender), uint16_t(unitsPerEm / 2), 50);
    for (const TinyGlyph& g : glyphs) addGlyph(Rectangle(g.xMin, g.yMin, g.xMax, g.yMax), g.advance, g.xMin);
    U16(loca, uint16_t(glyf.size() / 2));

    std::string head;
    U32(head, 0x00010000);
    U32(head, 0x00010000);
    U32(head, 0);  // checksum adjustment
    U32(head, 0x5F0F3CF5);
    U16(head, 0x000B);
    U16(head, unitsPerEm);
    for (int i = 0; i < 4; i++) U32(head, 0);  // created, modified
    U16(head, 0);
    U16(head, uint16_t(descender));
    U16(head, maxAdvance);
    U16(head, uint16_t(ascender));
    U16(head, 0);   // mac style
    U16(head, 8);   // lowest readable size
    U16(head, 2);   // direction hint
    U16(head, 0);   // short offsets
    U16(head, 0);

    std::string hhea;
    U32(hhea, 0x00010000);
    U16(hhea, uint16_t(ascender));
    U16(hhea, uint16_t(descender));
    U16(hhea, 0);
    U16(hhea, maxAdvance);
    U16(hhea, 0);
    U16(hhea, 0);
    U16(hhea, maxAdvance);
    U16(hhea, 1);
    U16(hhea, 0);
    U16(hhea, 0);
    for (int i = 0; i < 4; i++) U16(hhea, 0);
    U16(hhea, 0);
    U16(hhea, numGlyphs);

    std::string maxp;
    U32(maxp, 0x00010000);
    U16(maxp, numGlyphs);
    U16(maxp, 4);
    U16(maxp, 1);
    U16(maxp, 0);
    U16(maxp, 0);
    U16(maxp, 2);
    for (int i = 0; i < 8; i++) U16(maxp, 0);

    // A format 4 map: one segment per glyph, then the closing one.
    std::vector<std::pair<uint16_t, uint16_t>> codes;  // code, glyph
    for (size_t i = 0; i < glyphs.size(); i++) codes.push_back({uint16_t(glyphs[i].code), uint16_t(i + 1)});
    std::sort(codes.begin(), codes.end());
    uint16_t segments = uint16_t(codes.size() + 1);
    uint16_t searchRange = 2, entrySelector = 0;
    while (searchRange * 2 <= segments * 2) {
        searchRange *= 2;
        entrySelector++;
    }
    std::string sub;
    U16(sub, 4);
    U16(sub, uint16_t(16 + 8 * segments));
    U16(sub, 0);
    U16(sub, uint16_t(segments * 2));
    U16(sub, searchRange);
    U16(sub, entrySelector);
    U16(sub, uint16_t(segments * 2 - searchRange));
    for (auto& c : codes) U16(sub, c.first);
    U16(sub, 0xFFFF);
    U16(sub, 0);
    for (auto& c : codes) U16(sub, c.first);
    U16(sub, 0xFFFF);
    for (auto& c : codes) U16(sub, uint16_t(c.second - c.first));
    U16(sub, 1);
    for (uint16_t i = 0; i < segments; i++) U16(sub, 0);
    std::string cmap;
    U16(cmap, 0);
    U16(cmap, 1);
    U16(cmap, 3);
    U16(cmap, symbol ? 0 : 1);
    U32(cmap, 12);
    cmap += sub;

    // Names: family, style, full name, PostScript name; Windows (UTF-16) and Macintosh (ASCII).
    const std::string style = "Regular", full = family + " Regular";
    std::string ps;
    for (char c : family)
        if (c != ' ') ps.push_back(c);
    const std::pair<uint16_t, std::string> names[] = {{1, family}, {2, style}, {4, full}, {6, ps}};
    std::string records, strings;
    uint16_t count = 0;
    for (const auto& n : names) {
        U16(records, 1);
        U16(records, 0);
        U16(records, 0);
        U16(records, n.first);
        U16(records, uint16_t(n.second.size()));
        U16(records, uint16_t(strings.size()));
        strings += n.second;
        count++;
    }
    for (const auto& n : names) {
        U16(records, 3);
        U16(records, 1);
        U16(records, 0x0409);
        U16(records, n.first);
        U16(records, uint16_t(n.second.size() * 2));
        U16(records, uint16_t(strings.size()));
        for (char c : n.second) U16(strings, uint8_t(c));
        count++;
    }
    std::string name;
    U16(name, 0);
    U16(name, count);
    U16(name, uint16_t(6 + records.size()));
    name += records + strings;

    std::string post;
    U32(post, 0x00030000);
    U32(post, 0);
    U16(post, uint16_t(int16_t(-100)));
    U16(post, 50);
    for (int i = 0; i < 5; i++) U32(post, 0);

    const std::pair<const char*, std::string*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                           {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                           {"maxp", &maxp}, {"name", &name}, {"post", &post}};
    const uint16_t numTables = 9;
    std::string font;
    U32(font, 0x00010000);
    U16(font, numTables);
    U16(font, 128);
    U16(font, 3);
    U16(font, numTables * 16 - 128);
    uint32_t offset = 12 + 16 * numTables;
    std::string body;
    for (const auto& t : tables) {
        font.append(t.first, 4);
        U32(font, Checksum(*t.second));
        U32(font, offset + uint32_t(body.size()));
        U32(font, uint32_t(t.second->size()));
        body += *t.second;
        while (body.size() % 4) body.push_back(0);
    }
    return font + body;
}
