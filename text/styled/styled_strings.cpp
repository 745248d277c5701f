// Styled strings: their reader and writers, loading and saving text records through them, the
// sub-string operations that keep styles, run-preserving substitution and drawing.
#include "text/styled/styled_strings.h"

#include "platform/core/errors.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/zoom.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTagText = FourCC('a', 'a', 'a', '1');
constexpr uint32_t kTagPrefix = FourCC('s', 't', 'y', 'l');
constexpr uint32_t kTagString = FourCC('T', '2', '9', '1');
constexpr uint32_t kTagSub = FourCC('e', 's', 'c', 's');
constexpr uint32_t kTagRuns = FourCC('i', 'r', 'u', 'n');

// A styled string is this marker, a form letter, number and name fields each closed by 0x03, then
// 0x02 and the plain text up to its NUL. Bytes 0x00, 0x02 and 0x03 must therefore not occur inside
// a field.
constexpr char kMarker = 0x01;
constexpr char kEndPrefix = 0x02;
constexpr char kEndField = 0x03;
constexpr int32_t kMaxField = 253;

// Sets the destination resolution to 72 dpi for a scope, so that sizes pass through unscaled.
class At72Dpi {
public:
    // The former value is put back on leaving the scope, early returns included, so scopes can
    // nest.
    At72Dpi() : saved_(GetDpiDest()) { SetDpiDest(72); }
    ~At72Dpi() { SetDpiDest(saved_); }
    At72Dpi(const At72Dpi&) = delete;
    At72Dpi& operator=(const At72Dpi&) = delete;

private:
    short saved_;
};

int32_t PlainLength(const char* string) { return int32_t(std::strlen(GetTexteBrutTexteStyle(string))); }

// The fields of a prefix, read up to its end (the first 0x02 or the NUL).
class FieldReader {
public:
    // The fields start after the marker and the form letter, when the prefix has them.
    FieldReader(const char* string, int32_t end) : s_(string), pos_(std::min<int32_t>(2, end)), end_(end) {}
    // Returns the bytes up to the next 0x03 and steps over it. At the end of the prefix it returns
    // an empty field, so a prefix cut short reads as zeros and no byte beyond its end is touched.
    std::string Field()
    {
        std::string field;
        while (pos_ < end_ && s_[pos_] != kEndField && int32_t(field.size()) < kMaxField) field.push_back(s_[pos_++]);
        if (pos_ < end_ && s_[pos_] == kEndField) pos_++;
        return field;
    }
    // Reads an optional sign and digits and stops at the first other byte: "12x" gives 12, an
    // empty field 0. The value is held at 2^40 so that a long row of digits cannot overflow; Short
    // and Long then clamp to their own range, so 40000 read as Short gives 32767.
    int64_t Number()
    {
        std::string f = Field();
        size_t i = 0;
        bool negative = false;
        if (i < f.size() && (f[i] == '-' || f[i] == '+')) negative = f[i++] == '-';
        int64_t value = 0;
        for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; i++) value = std::min<int64_t>(value * 10 + (f[i] - '0'), 1LL << 40);
        return negative ? -value : value;
    }
    int16_t Short() { return int16_t(std::clamp<int64_t>(Number(), -32768, 32767)); }
    int32_t Long() { return int32_t(std::clamp<int64_t>(Number(), INT32_MIN, INT32_MAX)); }
    // The mask is one raw byte without a field end. Past the end it reads as 0x80, which has no
    // attribute bit set, so the style just repeats the previous one.
    int Byte() { return pos_ < end_ ? static_cast<unsigned char>(s_[pos_++]) : 0x80; }
    int32_t Left() const { return std::max<int32_t>(end_ - pos_, 0); }
    int32_t Position() const { return pos_; }

private:
    const char* s_;
    int32_t pos_;
    int32_t end_;
};

void AppendNumber(std::string* out, long value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%ld", value);
    out->append(buffer);
    out->push_back(kEndField);
}

void AppendFontName(std::string* out, short font)
{
    Str255 name = {0};
    GetFontName(font, name);
    // The name is a Pascal string with its length in byte 0. Bytes that would end the field, the
    // prefix or the whole string are left out, or the reader would lose its place.
    for (int i = 1; i <= name[0]; i++) {
        char c = char(name[i]);
        if (c != 0 && c != kEndPrefix && c != kEndField) out->push_back(c);
    }
    out->push_back(kEndField);
}

// Writes just what differs from the previous style, behind a mask byte that tells which fields
// follow. The field order is size, height, ascent, font name, face, colour, and
// CvtTextDataToStyleHandle must read them in that same order. A style that differs by face 1 alone
// becomes 0x82, "1", 0x03.
void AppendStyleRecord(std::string* out, const STElement& style, STElement* previous)
{
    // The mask is known after the fields are written, so its place is held by position; a pointer
    // would not survive the growth of the string.
    size_t maskAt = out->size();
    out->push_back(0);
    // The top bit is always set. Without it a change of face alone would give the mask 0x02, which
    // ends the prefix, and an unchanged style would give a NUL.
    uint8_t bits = 0x80;
    // Height and ascent depend on font and size together, so a change of either one writes all
    // three numbers. The name is added just when the font itself differs.
    if (style.size != previous->size || style.font != previous->font) {
        AppendNumber(out, style.size);
        AppendNumber(out, style.height);
        AppendNumber(out, style.ascent);
        bits |= 0x04;
        previous->size = style.size;
        previous->height = style.height;
        previous->ascent = style.ascent;
        if (style.font != previous->font) {
            AppendFontName(out, style.font);
            bits |= 0x01;
            previous->font = style.font;
        }
    }
    if (style.face != previous->face) {
        AppendNumber(out, style.face);
        bits |= 0x02;
        previous->face = style.face;
    }
    if (style.colour.red != previous->colour.red || style.colour.green != previous->colour.green ||
        style.colour.blue != previous->colour.blue) {
        AppendNumber(out, style.colour.red);
        AppendNumber(out, style.colour.green);
        AppendNumber(out, style.colour.blue);
        bits |= 0x08;
        previous->colour = style.colour;
    }
    (*out)[maskAt] = char(bits);
}

// The prefix for a style table and its runs (the closing run included).
std::string WritePrefix(const std::vector<STElement>& styles, const std::vector<StyleRun>& runs)
{
    std::string out;
    out.push_back(kMarker);
    out.push_back('A');
    AppendNumber(&out, long(styles.size()));
    // The closing run is written with the others but not counted. One style and one run over "abc"
    // give the counts 1 and 1, the style record, then the fields 0, 0, 4 and -1.
    AppendNumber(&out, long(runs.empty() ? 0 : runs.size() - 1));
    // The first style is compared with an all-zero one. The reader starts from the same zeros, and
    // the two must stay alike, or left-out fields would come back wrong.
    STElement previous = {};
    for (const STElement& style : styles) AppendStyleRecord(&out, style, &previous);
    for (const StyleRun& run : runs) {
        AppendNumber(&out, run.start);
        AppendNumber(&out, run.style);
    }
    out.push_back(kEndPrefix);
    return out;
}

// An unusable handle gives an empty prefix, so that a string built with it is simply plain text.
std::string PrefixOf(StyleHandle styles)
{
    if (!ExtendedStylesUsable(styles)) return std::string();
    std::vector<STElement> table;
    std::vector<StyleRun> runs;
    for (int32_t i = 0; i < StyleHead(styles)->nStyles; i++)
        if (const STElement* e = ExtendedStyleEntry(styles, i)) table.push_back(*e);
    for (int32_t i = 0; i <= StyleHead(styles)->nRuns; i++) runs.push_back(StyleRuns(styles)[i]);
    return WritePrefix(table, runs);
}

Handle HandleOf(const std::string& bytes, uint32_t tag)
{
    Handle h = NewHandleMem(uint32_t(bytes.size()), tag);
    if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// Adds the closing NUL. The block belongs to the caller, who frees it with DisposePtrMem.
char* BlockOf(const std::string& bytes, uint32_t tag)
{
    char* block = NewPtrMem(uint32_t(bytes.size() + 1), tag);
    if (block == nullptr) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = 0;
    return block;
}

std::string HandleBytes(Handle h)
{
    if (h == nullptr || GetTailleHandle(h) == 0) return std::string();
    return std::string(*h, GetTailleHandle(h));
}

// Height, ascent and count are ignored: they follow from the style or from its use and do not make
// it a different one.
bool SameStyle(const STElement& a, const STElement& b)
{
    return a.font == b.font && a.size == b.size && a.face == b.face && a.colour.red == b.colour.red &&
           a.colour.green == b.colour.green && a.colour.blue == b.colour.blue;
}

// Without a style the entry is all zero and nothing is measured.
STElement EntryOfTextStyle(const TextStyle* style)
{
    STElement e = {};
    if (style == nullptr) return e;
    e.font = style->tsFont;
    e.face = style->tsFace;
    e.size = style->tsSize;
    e.colour = style->tsColor;
    ExtendedStyleMetrics(style, &e.height, &e.ascent);
    return e;
}

short IndexOfStyle(std::vector<STElement>* table, const STElement& style)
{
    for (size_t i = 0; i < table->size(); i++)
        if (SameStyle((*table)[i], style)) return short(i);
    table->push_back(style);
    return short(table->size() - 1);
}

// A missing entry becomes font 0, plain, size 12, black, so callers can pass on the result of
// ExtendedStyleEntry unchecked.
TextStyle TextStyleOf(const STElement* e)
{
    TextStyle style = {0, 0, 12, {0, 0, 0}};
    if (e != nullptr) ExtendedTEStyleToTextStyle(e, &style);
    return style;
}

// The prefix of a record's runs over its text with the NUL bytes left out.
std::string PrefixWithoutNuls(StyleHandle styles, const std::string& text)
{
    std::vector<int32_t> kept(text.size() + 1, 0);  // bytes kept before each offset
    // For the text a, b, NUL, c, d the counts are 0, 1, 2, 2, 3, 4. Runs at 0, 2 and 3 move to 0,
    // 2 and 2; the one that held just the NUL is dropped, and the closing run lands at 5.
    for (size_t i = 0; i < text.size(); i++) kept[i + 1] = kept[i] + (text[i] != '\0' ? 1 : 0);
    auto keptBefore = [&](int32_t offset) { return kept[size_t(std::clamp<int32_t>(offset, 0, int32_t(text.size())))]; };
    std::vector<STElement> table;
    for (int32_t i = 0; i < StyleHead(styles)->nStyles; i++)
        if (const STElement* e = ExtendedStyleEntry(styles, i)) table.push_back(*e);
    std::vector<StyleRun> runs;
    for (int32_t i = 0; i < StyleHead(styles)->nRuns; i++) {
        StyleRun run = {keptBefore(StyleRuns(styles)[i].start), StyleRuns(styles)[i].style};
        // A run that held only NULs is gone: the run after it starts at the same byte.
        if (!runs.empty() && runs.back().start == run.start && i > 0) runs.pop_back();
        // Dropping a run can bring two runs of one style together; the earlier one then simply
        // goes on.
        if (!runs.empty() && runs.back().style == run.style) continue;
        runs.push_back(run);
    }
    runs.push_back({kept.back() + 1, -1});
    return WritePrefix(table, runs);
}

// Holds every run start within [0, length], in order, and the closing run at length + 1.
void FitRunsToLength(StyleHandle styles, int32_t length)
{
    if (!ExtendedStylesUsable(styles)) return;
    int32_t n = StyleHead(styles)->nRuns;
    StyleRun* runs = StyleRuns(styles);
    int32_t previous = 0;
    for (int32_t i = 0; i < n; i++) {
        // Each start is held between the one before and the text length, which must not be
        // negative. For length 5 the starts 0, 4, 8 become 0, 4, 5 with the closing run at 6.
        runs[i].start = std::clamp(runs[i].start, previous, length);
        previous = runs[i].start;
    }
    runs[n].start = length + 1;
    runs[n].style = -1;
    // Starts pushed together by the clamping are merged, and a last run left without bytes is
    // dropped: in the case of 0, 4, 5 the run at 5 goes.
    if (n > 1) Extended_CleanRun(styles, 0, n - 1);
}

}  // namespace

bool IsStyledString(const char* string) { return string != nullptr && string[0] == kMarker; }

// The size includes the 0x02. If that byte is missing, the whole string counts as prefix and its
// plain text is empty. The string must end in a NUL.
int32_t GetStringStyleSize(const char* string)
{
    if (!IsStyledString(string)) return 0;
    const char* end = std::strchr(string, kEndPrefix);
    return end != nullptr ? int32_t(end - string + 1) : int32_t(std::strlen(string));
}

// The result points into the given string; nothing is copied, so it lives as long as that string
// does.
const char* GetTexteBrutTexteStyle(const char* string)
{
    if (string == nullptr) return nullptr;
    return string + GetStringStyleSize(string);
}

int32_t GetStrlenBrutTexteStyle(const char* string)
{
    if (string == nullptr) return 0;
    return int32_t(std::strlen(GetTexteBrutTexteStyle(string)));
}

const char* GetTexteBrutTexteStyleAndSize(const char* string, int32_t totalSize, int32_t* outSize)
{
    if (string == nullptr) return nullptr;
    int32_t prefix = GetStringStyleSize(string);
    // A total size that ends inside the prefix gives a text size of 0, not a negative one.
    if (outSize != nullptr) *outSize = std::max<int32_t>(totalSize - prefix, 0);
    return string + prefix;
}

// Copies the text without a closing NUL, so the handle's size is the text length. A null string
// gives an empty handle.
Handle GetDataTextStyle(const char* string, int32_t totalSize)
{
    int32_t size = 0;
    const char* text = GetTexteBrutTexteStyleAndSize(string, totalSize, &size);
    Handle h = NewHandleMem(uint32_t(size), kTagText);
    if (h != nullptr && size > 0) std::memcpy(*h, text, size_t(size));
    return h;
}

// Builds a style handle from a prefix, or returns null for a plain string or on failed memory.
// Numbers are clamped, so damaged fields still give ordered runs that name existing styles. Sizes
// go through Zoom, and callers that want the stored sizes set an At72Dpi scope first. The caller
// owns the result.
StyleHandle CvtTextDataToStyleHandle(const char* string)
{
    if (!IsStyledString(string)) return nullptr;
    int32_t prefix = GetStringStyleSize(string);
    bool hasEnd = string[prefix - 1] == kEndPrefix && prefix > 1;
    int32_t fieldsEnd = hasEnd ? prefix - 1 : prefix;
    int32_t plainLength = PlainLength(string);
    StyleHandle styles = ExtendedNewStylHandle();
    if (styles == nullptr) return nullptr;
    FieldReader reader(string, fieldsEnd);

    // A style record takes at least one byte and a run at least two, so counts beyond what the
    // prefix could hold are cut to that.
    int32_t styleCount = std::clamp<int32_t>(reader.Short(), 0, 32767);
    int32_t runCount = std::clamp<int32_t>(reader.Short(), 0, 32766);
    styleCount = std::min(styleCount, reader.Left());
    Handle table = NewHandleMemClear(uint32_t(styleCount) * sizeof(STElement), kTagPrefix);
    if (table == nullptr) {
        ExtendedDisposeStylHandle(styles);
        return nullptr;
    }
    // From here the handle owns the table, so the later failure exit disposes of the handle alone.
    StyleHead(styles)->styleTab = table;
    StyleHead(styles)->nStyles = int16_t(styleCount);
    STElement previous = {};
    for (int32_t i = 0; i < styleCount; i++) {
        // The fields are read in the order in which AppendStyleRecord writes them; those whose bit
        // is off keep the value of the style before.
        int mask = reader.Byte();
        if (mask & 0x04) {
            previous.size = reader.Short();
            previous.height = reader.Short();
            previous.ascent = reader.Short();
        }
        if (mask & 0x01) {
            std::string name = reader.Field();
            short family = 0;
            GetClosestIDFontFromName(name.c_str(), &family, nullptr);
            previous.font = family;
        }
        if (mask & 0x02) previous.face = uint8_t(std::clamp<int16_t>(reader.Short(), 0, 255));
        if (mask & 0x08) {
            previous.colour.red = uint16_t(std::clamp<int64_t>(reader.Number(), 0, 65535));
            previous.colour.green = uint16_t(std::clamp<int64_t>(reader.Number(), 0, 65535));
            previous.colour.blue = uint16_t(std::clamp<int64_t>(reader.Number(), 0, 65535));
        }
        // The zoom and the default size are applied to a copy. Were previous itself zoomed, the
        // next style that leaves its size out would be scaled a second time.
        STElement entry = previous;
        entry.count = 0;
        if (entry.size == 0) entry.size = 12;
        entry.size = int16_t(std::clamp<int32_t>(Zoom(entry.size), -32768, 32767));
        entry.height = int16_t(std::clamp<int32_t>(Zoom(entry.height), -32768, 32767));
        entry.ascent = int16_t(std::clamp<int32_t>(Zoom(entry.ascent), -32768, 32767));
        reinterpret_cast<STElement*>(*table)[i] = entry;
    }
    runCount = std::min(runCount, reader.Left() / 2);
    // Runs need a style to name.
    if (styleCount == 0) runCount = 0;
    if (RetailleHandle(styles, int32_t(sizeof(StyleHeader) + size_t(runCount + 1) * sizeof(StyleRun))) == 0) {
        ExtendedDisposeStylHandle(styles);
        return nullptr;
    }
    StyleRun* runs = StyleRuns(styles);
    int32_t previousStart = 0;
    for (int32_t i = 0; i < runCount; i++) {
        // Starts never go down and never pass the text length, which Extended_NumRun needs for its
        // search.
        int32_t start = std::clamp(reader.Long(), previousStart, plainLength);
        int16_t style = reader.Short();
        if (style < 0 || style >= styleCount) style = 0;
        runs[i] = {start, style};
        previousStart = start;
    }
    // The stored closing run is read just to step over it. Its place is taken from the real length
    // of the text, which the stored number need not match.
    reader.Long();
    reader.Short();
    runs[runCount] = {plainLength + 1, -1};
    StyleHead(styles)->nRuns = int16_t(runCount);
    // Reports a prefix without its end byte or with bytes left over. The code below goes on with
    // the runs already read.
    if (!hasEnd || reader.Position() != fieldsEnd) Collapse("CvtTextDataToStyleHandle: bad end magic");

    // Merge: of runs at one start the later counts; of neighbours in one style the earlier.
    std::vector<StyleRun> kept;
    // With {0,A},{4,B},{4,A},{9,B} the second run gives way to the third, which then joins the
    // first, leaving {0,A},{9,B}.
    for (int32_t i = 0; i < runCount; i++) {
        if (!kept.empty() && kept.back().start == runs[i].start) kept.pop_back();
        if (!kept.empty() && kept.back().style == runs[i].style) continue;
        kept.push_back(runs[i]);
    }
    kept.push_back(runs[runCount]);
    // The kept list is never longer than the original, so it can be written back in place before
    // the block shrinks.
    for (size_t i = 0; i < kept.size(); i++) runs[i] = kept[i];
    int32_t keptRuns = int32_t(kept.size()) - 1;
    StyleHead(styles)->nRuns = int16_t(keptRuns);
    RetailleHandle(styles, int32_t(sizeof(StyleHeader) + size_t(keptRuns + 1) * sizeof(StyleRun)));
    runs = StyleRuns(styles);
    STElement* entries = reinterpret_cast<STElement*>(*table);
    for (int32_t i = 0; i < styleCount; i++) entries[i].count = 0;
    // Uses are counted after merging, so that they match the runs that remain. A style that no run
    // names keeps the count 0.
    for (int32_t i = 0; i < keptRuns; i++) entries[runs[i].style].count++;
    return styles;
}

// Appends one style record to the output. The same previous entry must be passed from call to call
// and must start zeroed, because each record holds just the differences from it.
void AddSTElementStyleHandle(Handle output, const STElement* style, STElement* previous)
{
    if (output == nullptr || style == nullptr || previous == nullptr) return;
    std::string record;
    AppendStyleRecord(&record, *style, previous);
    PtrAndHandMem(record.data(), output, uint32_t(record.size()));
}

// Collects runs and styles in two plain arrays. An equal style is reused and its count raised,
// otherwise a copy is appended. Runs are added as they come, without sorting, so calls must follow
// the order of the text.
void AddRunAndStyle(const STElement* style, int32_t start, Handle runs, Handle styles)
{
    if (style == nullptr || runs == nullptr || styles == nullptr) return;
    int32_t count = int32_t(GetTailleHandle(styles) / sizeof(STElement));
    int16_t index = -1;
    for (int32_t i = 0; i < count && index < 0; i++)
        if (SameStyle(reinterpret_cast<STElement*>(*styles)[i], *style)) index = int16_t(i);
    if (index >= 0) {
        reinterpret_cast<STElement*>(*styles)[index].count++;
    } else {
        STElement copy = *style;
        copy.count = 1;
        // If the style cannot be stored, the run is left out too, so that no run names a missing
        // entry.
        if (PtrAndHandMem(&copy, styles, sizeof copy) != noErr) return;
        index = int16_t(count);
    }
    StyleRun run = {start, index};
    PtrAndHandMem(&run, runs, sizeof run);
}

// The result belongs to the caller. With outTextStyle, the first run's style is handed back there,
// and a text in one single style then needs no prefix. Without it the full prefix is written.
Handle CvtStyleHandleToTextData(StyleHandle styles, TextStyle* outTextStyle)
{
    if (!ExtendedStylesUsable(styles)) return NewHandleMem(0, kTagPrefix);
    if (outTextStyle != nullptr) {
        const STElement* first = StyleHead(styles)->nRuns > 0 ? ExtendedStyleEntry(styles, StyleRuns(styles)[0].style)
                                                               : nullptr;
        if (first != nullptr) ExtendedTEStyleToTextStyle(first, outTextStyle);
        if (StyleHead(styles)->nRuns <= 1) return NewHandleMem(0, kTagPrefix);
    }
    return HandleOf(PrefixOf(styles), kTagPrefix);
}

// Writes the prefix for the bytes from..to, with starts counted from the beginning of the cut. For
// 3 to 8 over runs 0:A, 5:B, 12:C it writes 0:A, 2:B and a closing run at 6.
Handle CvtStyleHandleToTextDataRange(StyleHandle styles, int32_t from, int32_t to, const TextStyle* defaultStyle,
                                     TextStyle* outTextStyle)
{
    STElement fallback = EntryOfTextStyle(defaultStyle);
    std::vector<STElement> table;
    std::vector<StyleRun> runs;
    int32_t nRuns = ExtendedStylesUsable(styles) ? StyleHead(styles)->nRuns : 0;
    const STElement* first = &fallback;
    int32_t firstRun = -1;
    // When the range begins before the first run, or there are no runs, the fallback style stands
    // in for its first part.
    if (nRuns > 0 && from >= StyleRuns(styles)[0].start) {
        firstRun = 0;
        while (firstRun + 1 < nRuns && StyleRuns(styles)[firstRun + 1].start <= from) firstRun++;
        const STElement* e = ExtendedStyleEntry(styles, StyleRuns(styles)[firstRun].style);
        if (e != nullptr) first = e;
    }
    // The style at the start goes either to the caller or into the prefix as a run at 0, not to
    // both.
    if (outTextStyle != nullptr) ExtendedTEStyleToTextStyle(first, outTextStyle);
    else runs.push_back({0, IndexOfStyle(&table, *first)});
    // The closing run is visited as well. Its style of -1 has no entry, so if the range reaches
    // beyond it, the bytes from there on take the fallback style.
    for (int32_t i = firstRun + 1; i <= nRuns && nRuns > 0; i++) {
        const StyleRun& run = StyleRuns(styles)[i];
        if (run.start >= to) break;
        const STElement* e = ExtendedStyleEntry(styles, run.style);
        runs.push_back({std::max(run.start - from, 0), IndexOfStyle(&table, e != nullptr ? *e : fallback)});
    }
    // The table is still empty when the one style of the range was handed back through
    // outTextStyle, and no prefix is needed then.
    if (table.empty()) return NewHandleMem(0, kTagPrefix);
    runs.push_back({to - from + 1, -1});
    return HandleOf(WritePrefix(table, runs), kTagPrefix);
}

// Replaces the text and the styles of a record. A styled string brings its own runs; plain text
// gets one run in textStyle or, without it, in the port's font. If data has a prefix it must end
// in a NUL, because the parser does not look at length.
void CvtTextDataToTEHandle(ExtendedTEHandle te, const char* data, int32_t length, const TextStyle* textStyle)
{
    if (te == nullptr) return;
    ExtendedTE* t = *te;
    TextStyle style = textStyle != nullptr ? *textStyle
                                           : TextStyle{GetPortTextFont(t->port), uint8_t(GetPortTextFace(t->port)),
                                                       GetPortTextSize(t->port), {0, 0, 0}};
    if (data == nullptr || length <= 0) {
        // With no data the old text is selected and deleted through the record's own operations,
        // and the style is then set on the empty text.
        ExtendedTESetSelect(0, t->teLength, te);
        ExtendedTEDelete(te);
        CGrafPtr saved = GetQDGlobalsThePort();
        if (t->port != nullptr) SetPort(t->port);
        ExtendedTESetStyle(15, &style, 0, te);
        SetPort(saved);
        return;
    }
    const char* text = data;
    int32_t textLength = length;
    StyleHandle parsed = nullptr;
    if (IsStyledString(data)) {
        // The length may end inside the prefix; the text is then empty rather than of negative
        // length.
        int32_t prefix = std::min(GetStringStyleSize(data), length);
        text = data + prefix;
        textLength = length - prefix;
        parsed = CvtTextDataToStyleHandle(data);
    }
    // The new text block is made before the old one is freed, so failed memory leaves the record
    // as it was.
    Handle bytes = NewHandleMem(uint32_t(textLength), kTagText);
    if (bytes == nullptr) {
        ExtendedDisposeStylHandle(parsed);
        return;
    }
    if (textLength > 0) std::memcpy(*bytes, text, size_t(textLength));
    DisposeHandleMem(t->hText);
    t->hText = bytes;
    t->teLength = textLength;
    if (parsed != nullptr) {
        // The record holds the parsed styles from here on, so they are not disposed of in this
        // function.
        ExtendedSetStylHandle(parsed, te);
        // The closing run must agree with the text actually loaded, whatever the string said.
        FitRunsToLength(parsed, textLength);
    } else if (t->styles != nullptr) {
        // Mirrors what the parser does with a stored size, 0 becoming 12 and the rest going
        // through Zoom, so that plain and styled text come out at the same scale.
        if (style.tsSize == 0) style.tsSize = 12;
        style.tsSize = int16_t(Zoom(style.tsSize));
        ExtendedInitStylHandle(t->styles, &style, textLength);
    }
    // Done last, once text, length and runs agree again, because the selection still dates from
    // the old text.
    ExtendedAdjustStartEnd(te);
}

// Lays the runs of a styled string over text that is already in the record from offset on; no text
// is inserted here. A plain string, or one without a run at 0, needs defaultStyle, and without it
// nothing changes.
void AddStyleHandleRangeToText(ExtendedTEHandle te, const char* string, int32_t offset, const TextStyle* defaultStyle)
{
    if (te == nullptr || (*te)->styles == nullptr || string == nullptr) return;
    StyleHandle parsed = CvtTextDataToStyleHandle(string);
    bool usable = ExtendedStylesUsable(parsed) && StyleHead(parsed)->nRuns > 0 && StyleRuns(parsed)[0].start == 0;
    if (!usable) {
        if (defaultStyle == nullptr) {
            ExtendedDisposeStylHandle(parsed);
            return;
        }
        if (parsed != nullptr) {
            short index = ExtendedAddStyle(defaultStyle, parsed);
            // The string has styles but no run at its start, so the default style covers the bytes
            // before its first run.
            Extended_NewRun(0, index, parsed);
        } else {
            parsed = ExtendedNewStylHandle();
            if (parsed == nullptr) return;
            ExtendedInitStylHandle(parsed, defaultStyle, GetStrlenBrutTexteStyle(string));
        }
    }
    if (!ExtendedStylesUsable(parsed)) {
        ExtendedDisposeStylHandle(parsed);
        return;
    }
    StyleHandle styles = (*te)->styles;
    for (int32_t i = 0; i < StyleHead(parsed)->nRuns; i++) {
        // Style indexes hold for one table only. Each style is therefore taken by value and looked
        // up again in the record's own table.
        TextStyle style = TextStyleOf(ExtendedStyleEntry(parsed, StyleRuns(parsed)[i].style));
        short index = ExtendedAddStyle(&style, styles);
        int32_t start = std::clamp<int32_t>(offset + StyleRuns(parsed)[i].start, 0, (*te)->teLength);
        Extended_NewRun(start, index, styles);
    }
    Extended_CleanRun(styles, 0, StyleHead(styles)->nRuns - 1);
    ExtendedDisposeStylHandle(parsed);
}

// Returns a new string that the caller frees. When outTextStyle is given, it receives the style of
// the first run, and a text in one style is stored without a prefix.
char* CvtExtendedTEHandleToTextData(ExtendedTEHandle te, int32_t maxLength, TextStyle* outTextStyle)
{
    if (te == nullptr) return nullptr;
    if (outTextStyle != nullptr) ExtendedTEGetStyle(0, outTextStyle, nullptr, nullptr, te);
    std::string prefix;
    if ((*te)->styles != nullptr) {
        Handle h = CvtStyleHandleToTextData((*te)->styles, outTextStyle);
        prefix = HandleBytes(h);
        DisposeHandleMem(h);
    }
    ExtendedTE* t = *te;
    // The record's text has no closing NUL, so its length is passed along.
    std::string text(t->teLength > 0 ? *t->hText : "", size_t(t->teLength));
    // A NUL inside the text would end the stored string early; the stored form cannot carry it.
    // The runs lose the same bytes, so that every other byte keeps its style.
    if (text.find('\0') != std::string::npos) {
        if (!prefix.empty()) prefix = PrefixWithoutNuls((*te)->styles, text);
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    }
    // The limit counts the closing NUL, and 0 or less means no limit. Styles are given up before
    // text: with a limit of 256, a prefix of 40 and a text of 230, the prefix goes and the text
    // stays whole.
    if (maxLength > 0 && int64_t(prefix.size() + text.size()) >= maxLength) {
        prefix.clear();
        if (int32_t(text.size()) >= maxLength) text.resize(size_t(maxLength - 1));
    }
    return BlockOf(prefix + text, kTagString);
}

// Builds the string through a temporary text record, so text that already has a prefix and plain
// text take the same path. The caller frees the result.
char* CreeChaineStyle(const char* text, const TextStyle* textStyle)
{
    if (text == nullptr) text = "";
    At72Dpi at72;
    Rect box = {0, 0, 32000, 32000};
    ExtendedTEHandle te = ExtendedTEStylNew(&box, &box);
    if (te == nullptr) return nullptr;
    int32_t length = int32_t(std::strlen(text));
    if (length > 0) {
        CvtTextDataToTEHandle(te, text, length, textStyle);
    } else if (textStyle != nullptr) {
        // An empty text still gets one run in the given style. The result is then a prefix with
        // nothing behind it, which keeps the style for later.
        TextStyle style = *textStyle;
        if (style.tsSize == 0) style.tsSize = 12;
        ExtendedInitStylHandle((*te)->styles, &style, 0);
    }
    char* result = CvtExtendedTEHandleToTextData(te, -1, nullptr);
    ExtendedTEDispose(te);
    return result;
}

// Returns 1 and fills outTextStyle when a style is found, otherwise 0 with the output untouched.
// An offset equal to the text length gives the style of the last run.
short ExtraitStyleChaine(const char* string, int32_t offset, TextStyle* outTextStyle)
{
    if (!IsStyledString(string) || outTextStyle == nullptr) return 0;
    At72Dpi at72;
    StyleHandle styles = CvtTextDataToStyleHandle(string);
    if (styles == nullptr) return 0;
    int32_t r = Extended_NumRun(offset, styles);
    const STElement* e = r >= 0 ? ExtendedStyleEntry(styles, StyleRuns(styles)[r].style) : nullptr;
    if (e != nullptr) ExtendedTEStyleToTextStyle(e, outTextStyle);
    ExtendedDisposeStylHandle(styles);
    return e != nullptr ? 1 : 0;
}

// Offsets count bytes of the plain text, not of the prefix, and are clamped to it. A plain string
// or an empty cut comes back without a prefix. The caller frees the result.
char* ExtraitSousChaineStyle(const char* string, int32_t from, int32_t to, const TextStyle* defaultStyle)
{
    if (string == nullptr) string = "";
    const char* plain = GetTexteBrutTexteStyle(string);
    int32_t plainLength = int32_t(std::strlen(plain));
    from = std::clamp<int32_t>(from, 0, plainLength);
    to = std::clamp<int32_t>(to, from, plainLength);
    std::string bytes(plain + from, size_t(to - from));
    if (!IsStyledString(string) || to == from) return BlockOf(bytes, kTagSub);
    At72Dpi at72;
    StyleHandle styles = CvtTextDataToStyleHandle(string);
    // Stands in for text before the first run when the caller names no default. Its size 0 is read
    // back as 12 by the parser.
    TextStyle zero = {0, 0, 0, {0, 0, 0}};
    Handle prefix = CvtStyleHandleToTextDataRange(styles, from, to, defaultStyle != nullptr ? defaultStyle : &zero, nullptr);
    std::string result = HandleBytes(prefix) + bytes;
    DisposeHandleMem(prefix);
    ExtendedDisposeStylHandle(styles);
    return BlockOf(result, kTagSub);
}

// Returns a new string and leaves both inputs alone. Offset and lengths count plain bytes and are
// clamped, so an offset beyond the end appends. The runs of both strings are brought to the
// coordinates of the combined text and then written as one prefix.
char* InsereSousChaineStyle(const char* insert, int32_t insertLength, const char* target, int32_t offset,
                            int32_t targetLength)
{
    if (insert == nullptr) insert = "";
    if (target == nullptr) target = "";
    const char* insertText = GetTexteBrutTexteStyle(insert);
    const char* targetText = GetTexteBrutTexteStyle(target);
    insertLength = std::clamp<int32_t>(insertLength, 0, int32_t(std::strlen(insertText)));
    targetLength = std::clamp<int32_t>(targetLength, 0, int32_t(std::strlen(targetText)));
    // With nothing to insert, the result is a copy of the target's prefix and text.
    if (insertLength == 0) {
        std::string copy(target, size_t(GetStringStyleSize(target)));
        copy.append(targetText, size_t(targetLength));
        return BlockOf(copy, kTagSub);
    }
    offset = std::clamp<int32_t>(offset, 0, targetLength);
    At72Dpi at72;
    StyleHandle ins = CvtTextDataToStyleHandle(insert);
    StyleHandle tgt = CvtTextDataToStyleHandle(target);
    if (ins != nullptr && !ExtendedStylesUsable(ins)) {
        ExtendedDisposeStylHandle(ins);
        ins = nullptr;
    }
    if (tgt != nullptr && !ExtendedStylesUsable(tgt)) {
        ExtendedDisposeStylHandle(tgt);
        tgt = nullptr;
    }
    if (ins != nullptr) {
        FitRunsToLength(ins, insertLength);
        // The inserted text is all its own: bytes before its first run's start are that run's.
        if (StyleHead(ins)->nRuns > 0) StyleRuns(ins)[0].start = 0;
        // Moves the inserted runs, closing run included, to where their text will stand in the
        // result.
        for (int32_t i = 0; i <= StyleHead(ins)->nRuns; i++) StyleRuns(ins)[i].start += offset;
    }
    // The style of the target's text after the insertion point, taken before the runs move.
    TextStyle after = {0, 0, 12, {0, 0, 0}};
    if (tgt != nullptr) {
        FitRunsToLength(tgt, targetLength);
        int32_t r = Extended_NumRun(offset, tgt);
        after = TextStyleOf(r >= 0 ? ExtendedStyleEntry(tgt, StyleRuns(tgt)[r].style) : nullptr);
        // Opens the gap: target runs at or after the point move right by the inserted length.
        ExtendedRunOffset(offset, insertLength, tgt);
    }
    std::string prefix;
    if (ins != nullptr && tgt == nullptr) {
        // The inserted runs now serve the whole result, so their closing run must stand behind all
        // of it: 3 bytes put into 5 give 9.
        StyleRuns(ins)[StyleHead(ins)->nRuns].start = insertLength + targetLength + 1;
        prefix = PrefixOf(ins);
    } else if (ins != nullptr && tgt != nullptr) {
        // The target's text after the insertion keeps its style: its run is started at the end
        // of the inserted text before the inserted runs go in and neighbours merge, or an inserted
        // last run of the style before the point would take it over.
        int32_t resume = offset + insertLength;
        // With B-styled "XY" put at 3 into "abcdef" of style A, resume is 5 and no run starts
        // there, so {5,A} is added. The insertion then gives 0:A, 3:B, 5:A. At the end of the
        // target there is no text left to protect.
        if (offset < targetLength) {
            int32_t at = Extended_NumRun(resume, tgt);
            if (at < 0 || StyleRuns(tgt)[at].start != resume) Extended_NewRun(resume, ExtendedAddStyle(&after, tgt), tgt);
        }
        for (int32_t i = 0; i < StyleHead(ins)->nRuns; i++) {
            TextStyle style = TextStyleOf(ExtendedStyleEntry(ins, StyleRuns(ins)[i].style));
            // A run that already starts at this place has its style replaced, so the inserted
            // style wins at the insertion point.
            Extended_NewRun(StyleRuns(ins)[i].start, ExtendedAddStyle(&style, tgt), tgt);
        }
        Extended_CleanRun(tgt, 0, StyleHead(tgt)->nRuns - 1);
        prefix = PrefixOf(tgt);
    } else if (tgt != nullptr) {
        // Plain inserted text brings no style of its own, so the moved runs of the target are
        // written as they are.
        prefix = PrefixOf(tgt);
    }
    ExtendedDisposeStylHandle(ins);
    ExtendedDisposeStylHandle(tgt);
    std::string result = prefix;
    result.append(targetText, size_t(offset));
    result.append(insertText, size_t(insertLength));
    result.append(targetText + offset, size_t(targetLength - offset));
    return BlockOf(result, kTagSub);
}

// Returns a new string without the bytes from..to, which may be given in either order. Length cuts
// the text first. When nothing is left, the prefix is dropped as well.
char* SupprimeSousChaineStyle(const char* string, int32_t from, int32_t to, int32_t length)
{
    if (string == nullptr) string = "";
    const char* text = GetTexteBrutTexteStyle(string);
    length = std::clamp<int32_t>(length, 0, int32_t(std::strlen(text)));
    if (from > to) std::swap(from, to);
    from = std::clamp<int32_t>(from, 0, length);
    to = std::clamp<int32_t>(to, from, length);
    std::string rest(text, size_t(from));
    rest.append(text + to, size_t(length - to));
    if (!IsStyledString(string) || rest.empty()) return BlockOf(rest, kTagSub);
    At72Dpi at72;
    StyleHandle styles = CvtTextDataToStyleHandle(string);
    std::string prefix;
    if (styles != nullptr) {
        // The runs are cut to length before the gap is closed, because ExtendedRunAdjust works
        // from a closing run that agrees with the text. The delta from - to is negative, the
        // number of bytes removed.
        FitRunsToLength(styles, length);
        ExtendedRunAdjust(from, from - to, styles);
        prefix = PrefixOf(styles);
        ExtendedDisposeStylHandle(styles);
    }
    return BlockOf(prefix + rest, kTagSub);
}

// Takes over target, which must be a block that DisposePtrMem can free. On success it is freed and
// a new block returned; if memory fails, target itself comes back unchanged. The caller must go on
// with the returned pointer in either case.
char* ConcateneChaineAvecStyle(const char* text, const TextStyle* textStyle, char* target)
{
    char* piece = CreeChaineStyle(text, textStyle);
    if (target == nullptr) return piece;
    if (piece == nullptr) return target;
    char* result = InsereSousChaineStyle(piece, GetStrlenBrutTexteStyle(piece), target, kInsereEnFin,
                                         GetStrlenBrutTexteStyle(target));
    DisposePtrMem(piece);
    if (result == nullptr) return target;
    DisposePtrMem(target);
    return result;
}

// Follows the same ownership rule for target. Source may be target itself, since the piece is a
// copy made before target is freed.
char* ConcateneSousChaineStyle(const char* source, int32_t from, int32_t to, char* target)
{
    char* piece = ExtraitSousChaineStyle(source, from, to, nullptr);
    if (target == nullptr) return piece;
    if (piece == nullptr) return target;
    char* result = InsereSousChaineStyle(piece, GetStrlenBrutTexteStyle(piece), target, kInsereEnFin,
                                         GetStrlenBrutTexteStyle(target));
    DisposePtrMem(piece);
    if (result == nullptr) return target;
    DisposePtrMem(target);
    return result;
}

// Gives the plain text with a 0x03 after the bytes of each run, so that the text can be changed
// and its runs found again by RecupereRunsDansChaine. "Hello" with runs at 0 and 2 becomes "He",
// 0x03, "llo", 0x03. The handle's bytes end in a NUL.
Handle InjecteRunsDansChaine(const char* string, int32_t byteLength)
{
    if (string == nullptr) string = "";
    int32_t prefix = GetStringStyleSize(string);
    const char* text = string + prefix;
    int32_t length = int32_t(std::strlen(text));
    // The byte length covers the prefix too. A value smaller than the prefix is ignored and the
    // text is taken up to its NUL.
    if (byteLength >= prefix) length = std::min(length, byteLength - prefix);
    std::string out;
    if (!IsStyledString(string)) {
        out.assign(text, size_t(length));
    } else {
        At72Dpi at72;
        StyleHandle styles = CvtTextDataToStyleHandle(string);
        if (ExtendedStylesUsable(styles)) {
            FitRunsToLength(styles, length);
            int32_t n = StyleHead(styles)->nRuns;
            for (int32_t i = 0; i < n; i++) {
                int32_t start = StyleRuns(styles)[i].start;
                // The last run ends at the text length; the closing run's start is one more and
                // would take in the NUL.
                int32_t end = i + 1 < n ? StyleRuns(styles)[i + 1].start : length;
                out.append(text + start, size_t(std::max(end - start, 0)));
                out.push_back(kEndField);
            }
        }
        ExtendedDisposeStylHandle(styles);
    }
    out.push_back(0);
    return HandleOf(out, kTagRuns);
}

// Turns marked text back into a styled string, with the styles taken from model and the run starts
// from the marks. The marks are removed from markedText in place, so the caller's buffer changes
// when the model is styled. With a plain model the text is copied as it stands.
Handle RecupereRunsDansChaine(const char* model, int32_t, char* markedText)
{
    if (markedText == nullptr) return nullptr;
    if (!IsStyledString(model)) {
        std::string copy(markedText);
        copy.push_back(0);
        return HandleOf(copy, kTagRuns);
    }
    At72Dpi at72;
    StyleHandle styles = CvtTextDataToStyleHandle(model);
    if (styles != nullptr && !ExtendedStylesUsable(styles)) {
        ExtendedDisposeStylHandle(styles);
        styles = nullptr;
    }
    int32_t n = styles != nullptr ? StyleHead(styles)->nRuns : 0;
    // The k-th mark starts run k; marks beyond the runs (text that held the byte itself) are
    // dropped without moving anything.
    int32_t written = 0, mark = 0;
    for (int32_t read = 0; markedText[read] != 0; read++) {
        if (markedText[read] == kEndField) {
            mark++;
            // For "Hi", 0x03, "there", 0x03 and two runs, the first mark starts run 1 at 2 and the
            // second puts the closing run at 7. Run 0 keeps the start it has in the model.
            if (styles != nullptr && mark <= n) StyleRuns(styles)[mark].start = written;
            continue;
        }
        // The write position never passes the read position, so the text can be closed up within
        // its own buffer.
        markedText[written++] = markedText[read];
    }
    markedText[written] = 0;
    std::string out;
    if (styles != nullptr) {
        // Runs without a mark still have their start from the model, which may lie past the new
        // text. They are held to its length, and the closing run is set afresh.
        FitRunsToLength(styles, written);
        out = PrefixOf(styles);
        ExtendedDisposeStylHandle(styles);
    }
    out.append(markedText, size_t(written));
    out.push_back(0);
    return HandleOf(out, kTagRuns);
}

// Draws count bytes from plain offset from into the current port and returns the largest ascent
// used, or 0 without a string or port. Plain text is drawn in the port's present font.
short TraceChaineStyle(const char* string, int32_t from, int32_t count, short angle)
{
    CGrafPtr port = GetQDGlobalsThePort();
    if (string == nullptr || port == nullptr) return 0;
    if (!IsStyledString(string)) {
        int32_t length = int32_t(std::strlen(string));
        from = std::clamp<int32_t>(from, 0, length);
        count = std::clamp<int32_t>(count, 0, length - from);
        UTFDrawText(port, string, from, count, angle);
        FontInfo info = {0, 0, 0, 0};
        GetFontInfo(&info);
        return info.ascent;
    }
    char* cut = ExtraitSousChaineStyle(string, from, from + std::max<int32_t>(count, 0), nullptr);
    if (cut == nullptr) return 0;
    // No 72 dpi scope is set here. The cut carries the stored sizes, because
    // ExtraitSousChaineStyle worked at 72 dpi, and this parse scales them once for the real
    // destination.
    StyleHandle styles = CvtTextDataToStyleHandle(cut);
    const char* text = GetTexteBrutTexteStyle(cut);
    int32_t length = int32_t(std::strlen(text));
    short ascent = 0;
    if (ExtendedStylesUsable(styles)) {
        int32_t n = StyleHead(styles)->nRuns;
        for (int32_t i = 0; i < n; i++) {
            const STElement* e = ExtendedStyleEntry(styles, StyleRuns(styles)[i].style);
            if (e == nullptr) continue;
            // The port is set anew for each run and not put back, so afterwards it holds the font,
            // face, size and colour of the last run drawn.
            TextFont(e->font);
            TextFace(e->face);
            TextSize(e->size);
            RGBForeColor(&e->colour);
            int32_t start = std::clamp(StyleRuns(styles)[i].start, 0, length);
            // A run ends where the next one starts, the last one at the end of the text. Clamping
            // to start keeps the length passed on from being negative.
            int32_t end = i + 1 < n ? std::clamp(StyleRuns(styles)[i + 1].start, start, length) : length;
            UTFDrawText(port, text, start, end - start, angle);
            FontInfo info = {0, 0, 0, 0};
            GetFontInfo(&info);
            ascent = std::max(ascent, info.ascent);
        }
    } else {
        // Reached when the cut has no usable styles, for example for an empty range. The text goes
        // out in the port's present font and the returned ascent stays 0.
        UTFDrawText(port, text, 0, length, angle);
    }
    ExtendedDisposeStylHandle(styles);
    DisposePtrMem(cut);
    return ascent;
}
