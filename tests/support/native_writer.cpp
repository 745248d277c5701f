// The test-side writer of native score files: primitives, the offset map, the coded stretches
// and one writer per stored record, all for files of version 2400.
#include "tests/support/native_writer.h"

#include "platform/files/current_file.h"

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Filler of the bytes the reader skips: a reader that takes one of them for a value sees an odd
// number rather than a harmless zero.
constexpr uint8_t kSentinel = 0xA5;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Primitives

void NativeWriter::Byte(uint8_t v) { bytes_.push_back(v); }

// Stores the high byte first, as do the wider numbers. Going through an unsigned value keeps the
// shift well defined for negatives: -2 becomes FF FE.
void NativeWriter::I16(int16_t v)
{
    uint16_t u = uint16_t(v);
    Byte(uint8_t(u >> 8));
    Byte(uint8_t(u));
}

// Most significant byte first: 0x12345678 becomes 12 34 56 78 whatever the byte order of the
// machine running the tests.
void NativeWriter::I32(int32_t v)
{
    uint32_t u = uint32_t(v);
    Byte(uint8_t(u >> 24));
    Byte(uint8_t(u >> 16));
    Byte(uint8_t(u >> 8));
    Byte(uint8_t(u));
}

void NativeWriter::Float(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
}

void NativeWriter::Bytes(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
}

// Takes exactly four characters with no length or terminator, so the tag must be at least four
// bytes long.
void NativeWriter::Text4(const char* tag) { Bytes(tag, 4); }

void NativeWriter::Fill(size_t n, uint8_t v) { bytes_.insert(bytes_.end(), n, v); }

// The length comes first: one byte below 255, otherwise FF and a 16-bit count. Four characters
// start with 04, 255 start with FF 00 FF and 300 with FF 01 2C. Lengths must fit 16 bits.
void NativeWriter::String(const std::string& s)
{
    if (s.size() < 255) {
        Byte(uint8_t(s.size()));
    } else {
        Byte(0xFF);
        I16(int16_t(s.size()));
    }
    Bytes(s.data(), s.size());
}

// The corners go out in argument order, left, top, right, bottom; callers with an array pass its
// elements 0 to 3 in that order.
void NativeWriter::Rect(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    I16(left);
    I16(top);
    I16(right);
    I16(bottom);
}

// ---------------------------------------------------------------------------------------------
// Offset map

std::string NativeWriter::Path(const std::string& name) const
{
    // Joins the open scopes and the name with slashes, such as score0/staff1/keys. An empty name
    // gives the path of the innermost scope itself, and with no scope open the result is empty.
    std::string path;
    for (const std::string& s : scopes_) {
        if (!path.empty()) path += '/';
        path += s;
    }
    if (!name.empty()) {
        if (!path.empty()) path += '/';
        path += name;
    }
    return path;
}

void NativeWriter::Mark(const std::string& name)
{
    // Records where the next byte will go, so a mark has to come before the bytes it names. With
    // neither a scope nor a name there is nothing to record.
    std::string path = Path(name);
    if (!path.empty()) offsets_.emplace(path, bytes_.size());   // the first start wins
}

// Takes the full path from the top of the file, whatever scope is open at the time of the call.
size_t NativeWriter::Offset(const std::string& name) const
{
    auto it = offsets_.find(name);
    if (it == offsets_.end()) {
        // A misspelt path stops the test run with its name. Returning some offset instead would
        // let a test alter the wrong bytes and still seem to work.
        std::fprintf(stderr, "native writer: no record named '%s'\n", name.c_str());
        std::abort();
    }
    return it->second;
}

// ---------------------------------------------------------------------------------------------
// Coding

void NativeWriter::BeginCoded()
{
    // Coding starts at the next byte and is not ended again by the writer; Plain and EndPlain only
    // cut islands out of it. A second call changes nothing.
    if (coded_) return;
    coded_ = true;
    switches_.push_back({bytes_.size(), true});
}

void NativeWriter::Plain()
{
    // Only the outermost call on a coded file adds a switch. On a plain file the depth is still
    // counted, but no switch is recorded, so SaveFile can take its simple path.
    if (coded_ && plainDepth_ == 0) switches_.push_back({bytes_.size(), false});
    plainDepth_++;
}

void NativeWriter::EndPlain()
{
    // The depth stops at 0, so an extra call cannot upset later pairs. Coding resumes when the
    // outermost island closes.
    if (plainDepth_ > 0) plainDepth_--;
    if (coded_ && plainDepth_ == 0) switches_.push_back({bytes_.size(), true});
}

bool NativeWriter::SavePlain(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // An empty vector may have a null data pointer, so the write is skipped for it and counts as a
    // success.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the test so that it happens after a failed write too. Its result
    // matters because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

bool NativeWriter::SaveFile(const std::string& path) const
{
    // Without switches the bytes are the file. Otherwise they pass one by one through the
    // platform's current file, which does the coding. The offset map counts uncoded bytes, so its
    // positions are not places in a coded file.
    if (switches_.empty()) return SavePlain(path, bytes_);
    if (!SonarelOpenFile(path.c_str(), "wb")) return false;
    bool ok = true;
    size_t next = 0;
    for (size_t i = 0; i < bytes_.size(); i++) {
        // Several switches can share a position, as when a plain island is empty. The loop applies
        // them in order, so the last one decides how the byte at i is written.
        while (next < switches_.size() && switches_[next].first == i) {
            SetLZWMode(switches_[next].second ? 1 : 0);
            next++;
        }
        // A failed write is remembered but does not leave the loop, so the mode is still reset and
        // the file closed.
        if (WriteCar(bytes_[i]) == 0) ok = false;
    }
    // The coding mode belongs to the current file's shared state, not to this writer, so it is put
    // back to plain before the file is closed.
    SetLZWMode(0);
    CloseFile();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Records shared by several parts of the file

void WriteTextStyle(NativeWriter& w, const NativeTextStyle& s)
{
    // The name makes the record's length vary, and many records contain one or more styles. A
    // reader that gets a style wrong therefore loses its place in whatever follows.
    w.I16(s.font);
    w.String(s.name);
    w.Byte(kSentinel);   // dropped
    w.Byte(s.face);
    w.I16(s.size);
    w.U16(s.red);
    w.U16(s.green);
    w.U16(s.blue);
}

void WriteDocumentHeader(NativeWriter& w, const NativeHeader& h)
{
    w.Mark("header");
    w.Mark("magic");
    w.Text4(h.magic);
    w.Mark("version");
    w.U16(h.version);
    w.Mark("check");
    w.Bytes(h.check, sizeof h.check);
    w.Mark("coding");
    w.Byte(h.lzw);
    // The coding byte itself has to stay readable without decoding, so the switch comes right
    // after it and takes effect from the writer bytes on.
    if (h.lzw != 0) w.BeginCoded();
    w.Mark("writer");
    w.Byte(h.writerFamily);
    w.Byte(h.writerKind);
    w.I16(h.hostValue);
}

void WriteTitleRecord(NativeWriter& w, const NativeTitle& t)
{
    w.Mark();
    w.String(t.text);
    WriteTextStyle(w, t.style);
    w.I8(t.justification);
    for (int16_t o : t.offsets) w.I16(o);
    w.I16(t.rotation);
}

void WriteHeaderFooter(NativeWriter& w, const NativeHeaderFooter& t)
{
    w.Mark();
    // The texts are stored together ahead of the styles, not in pairs of text and style.
    for (const std::string& s : t.texts) w.String(s);
    for (const NativeTextStyle& s : t.styles) WriteTextStyle(w, s);
    w.Byte(t.mirror);
    w.Byte(t.ruleAbove);
    w.Byte(t.ruleBits);
    w.I16(t.distanceLeft);
    w.I16(t.distanceRight);
    w.I16(t.distanceEdge);
}

void WritePageSetup(NativeWriter& w, const NativePageSetup& p)
{
    w.Mark();
    w.Float(p.scale);
    for (int16_t m : p.margins) w.I16(m);
    w.I16(p.firstMeasure);
    w.I16(p.lastMeasure);
    w.Bytes(p.switches, sizeof p.switches);
    w.Byte(p.groupBars);
    w.Byte(p.drawFlag);
    w.Bytes(p.bits, sizeof p.bits);
    w.Byte(p.blankPages);
    w.Byte(p.minimumGroup);
    w.I16(p.systemSpacing);
    {
        // The braces close this scope before the next opens. Both blocks use one writer, and only
        // the scope keeps pageSetup/footer and pageSetup/header apart in the map. The footer comes
        // first in the file.
        NativeWriter::Scope s(w, "footer");
        WriteHeaderFooter(w, p.footer);
    }
    {
        NativeWriter::Scope s(w, "header");
        WriteHeaderFooter(w, p.header);
    }
    w.I16(p.indent);
    w.I16(p.reserved);
    w.Fill(16, kSentinel);
}

void WriteMeasureEntry(NativeWriter& w, const NativeMeasure& m)
{
    w.Mark();
    w.I16(m.width);
    w.Byte(m.byte);
    w.Mark("division");
    // The counted numerator is a word while the shown one is a byte, and both denominators are
    // words. A reader that assumes equal widths goes wrong from here on.
    w.I16(m.numerator);
    w.Byte(m.added);
    w.Byte(m.shownNumerator);
    w.I16(m.denominator);
    w.I16(m.shownDenominator);
    w.Byte(m.symbol);
    w.Byte(m.divisionBits);
    for (uint16_t v : m.mask) w.U16(v);
    w.Fill(18, kSentinel);
    w.Byte(m.breaks);
    w.I16(m.marginLeft);
    w.I16(m.marginRight);
    w.Byte(m.numberBits);
    w.Byte(m.splitState);
    w.I16(m.shownNumber);
}

void WriteEngraver(NativeWriter& w, const NativeEngraver& e)
{
    w.Mark();
    w.Byte(e.on);
    w.Byte(e.fitWidths);
    // The record's order is not the order of the numbers: 1 to 5, then 8 to 15, and 6 and 7 last.
    for (int16_t v : e.values1to5) w.I16(v);
    for (int16_t v : e.values8to12) w.I16(v);
    for (int16_t v : e.values13and14) w.I16(v);
    w.I16(e.value15);
    w.I16(e.value6);
    w.I16(e.value7);
    w.Byte(e.perStaff);
    w.Fill(9, kSentinel);
}

// The factory engraving style, word for word in the record's order: what a new score starts with,
// so that a file written this way draws as a freshly made score does.
namespace {
// The two tie records (below the heads, then above) a new score's style starts with: thickness 10
// points, no curvature, no offsets. Both styles write them, since a thickness of 0 hides every tie
// between the pieces of a note that crosses a bar line.
void WriteNewTieShapes(NativeWriter& w)
{
    // Fourteen bytes per tie record, two single bytes and six words, so the pair takes up 28.
    for (int k = 0; k < 2; k++) {
        w.Byte(0);                             // w71 / w79: curvature
        w.Byte(10);                            // w70 / w78: thickness
        for (int i = 0; i < 6; i++) w.I16(0);  // w72 .. w77 / w80 .. w85: end and middle offsets
    }
}

// The layout has to match the other branch of WriteGraphicSettings byte for byte; just the values
// differ. A field added to one of them must be added to the other at the same place.
void WriteFactoryGraphicSettings(NativeWriter& w)
{
    // Writes a run of consecutive words. The number of values in each list is part of the record's
    // layout, so none may be dropped even where it is 0.
    auto words = [&w](std::initializer_list<int16_t> v) {
        for (int16_t x : v) w.I16(x);
    };
    w.Mark();
    w.Byte(0);                                 // flag byte 0
    w.Byte(0);
    w.Byte(1);                                 // flag bytes 1, 2: volta lines drawn
    words({0, 4, 35, 12, 12, 12, 24, 0});      // w3 .. w10
    words({14, 3, 4, 8, 2, 2});                // w12 .. w17: thick and thin bars, gaps, dashes
    words({2, 0, 3, 3, 7, 0});                 // w19 .. w24
    words({50, 3, 16, 0});                     // w26, w27 (stem width), w32, w33
    words({0, 16, 8, 32, 0, 0, 0, 32, 100, 3}); // w34 .. w37, w44, w45 .. w48, w55 (staff lines)
    w.Byte(0);                                 // w57
    w.Byte(3);                                 // w56: the system's opening line
    words({3, 4, 4, 4, 4, 4, 1, 120, 3, 3, 3, 2}); // w58 .. w69
    WriteNewTieShapes(w);                      // w70 .. w85
    words({7, 10, 2, 3});                      // w86, w87, w91, w92
    words({100, 80, 60, 100});                 // w93 .. w96
    words({100});                              // w97
    WriteTextStyle(w, NativeTextStyle{});
    words({4, 2, 30, 0, 10, 4});               // w104 .. w109: text objects, group brackets
    // The words do not follow their numbers: w11 was passed over between w10 and w12 above and is
    // stored here, as is w18 near the end.
    w.I16(100);                                // w11
    words({0, 0, 2});                          // w28, w25, w29
    words({25, 40, 50});                       // w88, w89, w90
    // A 1 here is followed by a text style, while the 0 after that style is followed by none.
    w.Byte(1);
    WriteTextStyle(w, NativeTextStyle{});
    w.Byte(0);                                 // no second text style
    words({2, 6});                             // w30, w31
    w.Byte(0);                                 // flag byte 3
    w.I16(0);                                  // w18: bracket wings
    w.Byte(0);                                 // flag byte 4
    w.Fill(40, kSentinel);
}
}  // namespace

void WriteGraphicSettings(NativeWriter& w, bool factory)
{
    if (factory) {
        WriteFactoryGraphicSettings(w);
        return;
    }
    // Plausible widths everywhere but the ties; the values a stored 0 would replace are written as
    // they are.
    auto words = [&w](int n, int16_t v) {
        // Repeats one value over a run of n words, so here the count alone carries the layout.
        for (int i = 0; i < n; i++) w.I16(v);
    };
    w.Mark();
    w.Byte(0);             // flag byte 0
    w.Byte(0);
    w.Byte(0);             // flag bytes 1, 2
    words(8, 4);           // w3 .. w10
    words(12, 4);          // w12 .. w17, w19 .. w24
    words(4, 4);           // w26, w27, w32, w33
    words(10, 4);          // w34 .. w37, w44, w45 .. w48, w55
    w.Byte(0);             // w57
    w.Byte(0);
    words(12, 4);          // w56, w58 .. w69
    WriteNewTieShapes(w);  // w70 .. w85
    words(4, 4);           // w86, w87, w91, w92
    words(4, 4);           // w93 .. w96
    words(1, 4);           // w97
    WriteTextStyle(w, NativeTextStyle{});
    words(6, 4);           // w104 .. w109
    w.I16(100);            // w11
    words(3, 4);           // w28, w25, w29
    w.I16(25);
    w.I16(40);
    w.I16(50);             // w88, w89, w90
    w.Byte(1);
    WriteTextStyle(w, NativeTextStyle{});
    w.Byte(0);             // no second text style
    w.I16(2);
    w.I16(6);              // w30, w31
    w.Byte(0);             // flag byte 3
    w.I16(4);              // w18
    w.Byte(0);             // flag byte 4
    w.Fill(40, kSentinel);
}

void WritePartGroups(NativeWriter& w, const std::vector<NativePartGroup>& groups)
{
    w.Mark();
    // The count has to equal the number of records that follow, as nothing marks the end of the
    // list. An empty list is just the word 0.
    w.I16(int16_t(groups.size()));
    for (const NativePartGroup& g : groups) {
        w.I16(g.kind);
        w.I16(g.bars);
        w.I16(g.first);
        w.I16(g.last);
        w.I16(g.offset);
        w.I16(g.topExtension);
        w.I16(g.bottomExtension);
        w.String(g.name);
        w.I16(g.nameOffsets[0]);
        w.I16(g.nameOffsets[1]);
        w.String(g.abbreviation);
        w.I16(g.abbreviationOffsets[0]);
        w.I16(g.abbreviationOffsets[1]);
        WriteTextStyle(w, g.nameStyle);
        WriteTextStyle(w, g.abbreviationStyle);
        w.I16(g.nameRotation);
        w.I16(g.abbreviationRotation);
        // The filler after this byte completes the group's record and is repeated for each group,
        // not once for the list.
        w.Byte(g.singleStaff);
        w.Fill(15, kSentinel);
    }
}

void WriteStaffHeightEvents(NativeWriter& w)
{
    w.Mark("heights");
    // A count of 0: the list of height events is present but empty, both in staff records and in
    // views.
    w.U16(0);
}

// The look of a staff as a view keeps it (base line to measure-number line).
void WriteStaffLook(NativeWriter& w)
{
    // Takes no data, so the staves of a view differ only in their ids. The field order resembles
    // that of WriteStaff without being the same, so a change to one cannot simply be copied to the
    // other.
    w.Mark("look");
    w.I16(32);                               // base line
    w.I16(40);                               // staff height
    w.I16(0);                                // first field of the lyrics line
    w.String("");                            // lyrics line text
    WriteTextStyle(w, NativeTextStyle{});
    WriteTextStyle(w, NativeTextStyle{});
    WriteTextStyle(w, NativeTextStyle{});    // the two lyrics styles
    w.Byte(0);                               // lyrics-line setting
    w.I16(0);                                // lyrics base line
    w.Byte(0);                               // lyrics setting
    w.Byte(0);                               // lyrics-line switch
    w.Byte(0);
    w.I16(0);
    w.String("");                            // 32-byte text
    w.Fill(2, kSentinel);
    // A text of its own, so a test can tell a name taken from the view's look from the name in the
    // staff record.
    w.String("Look name");
    w.I16(0);
    w.I16(0);
    WriteTextStyle(w, NativeTextStyle{});
    w.I16(0);
    w.String("");
    w.I16(0);
    w.I16(0);
    WriteTextStyle(w, NativeTextStyle{});
    w.I16(0);
    w.Byte(0);                               // name justification
    w.Byte(0);                               // name placement
    w.I16(1);                                // name display mode
    w.I16(72);                               // staff scale
    w.Fill(5, 0);                            // colours
    w.I16(0);
    w.Fill(3, 0);
    w.Byte(0);
    w.Fill(4, 0);
    w.Fill(7, 0);                            // staff bytes
    w.Fill(32, kSentinel);
    w.I16(0);
    w.Byte(0);
    w.Byte(0);
    w.Fill(5, 0);                            // line visibility: lines 0 .. 4 of -5 .. 10
    w.Fill(5, 1);
    w.Fill(6, 0);
    w.I16(0);
    w.I16(0);
    w.Byte(0);                               // partial beam
    w.Byte(0);
    w.Byte(0);
    w.Byte(25);                              // beam slope limit
    w.Byte(12);                              // beam thickness
    w.Byte(6);                               // beam gap
    w.Byte(0);                               // stem switch
    w.Byte(0);                               // stem-direction mode
    w.Byte(1);                               // measure-number mode
    WriteTextStyle(w, NativeTextStyle{});
    w.I16(1);                                // first numbered measure
    w.I16(0);                                // number offset
    w.Byte(0);
    w.Byte(0);                               // prefix
    w.I16(1);                                // interval
    w.Fill(3, 0);
    w.I16(0);                                // measure-number line
}

void WriteViews(NativeWriter& w, const NativeViews& v)
{
    NativeWriter::Scope scope(w, "views");
    w.Mark();
    // The two ids are 32 bits wide with a 16-bit index between them, so the three values take ten
    // bytes ahead of the filler.
    w.I32(v.counter);
    w.I16(v.viewIndex);
    w.I32(v.ownId);
    w.Fill(16, kSentinel);
    w.Mark("count");
    w.I16(int16_t(v.views.size()));
    for (size_t i = 0; i < v.views.size(); i++) {
        const NativeView& view = v.views[i];
        // Numbered scopes make the records of several views distinct, as in
        // views/view0/staff1/look.
        NativeWriter::Scope s(w, "view" + std::to_string(i));
        w.Mark();
        w.I32(view.id);
        w.String(view.name);
        w.Bytes(view.unused, 3);
        w.Bytes(view.defines, 8);
        w.Fill(16, kSentinel);
        w.Mark("staves");
        w.I16(int16_t(view.staves.size()));
        for (size_t k = 0; k < view.staves.size(); k++) {
            NativeWriter::Scope st(w, "staff" + std::to_string(k));
            w.Mark();
            w.I32(view.staves[k].id);
            // Both records for a staff follow its id whatever the view's defines bytes say; the
            // bytes set in a fixture do not change the layout.
            WriteStaffHeightEvents(w);
            WriteStaffLook(w);
        }
        {
            NativeWriter::Scope ps(w, "pageSetup");
            WritePageSetup(w, view.pageSetup);
        }
        w.Mark("measures");
        w.I16(int16_t(view.measures.size()));
        for (size_t k = 0; k < view.measures.size(); k++) {
            NativeWriter::Scope m(w, "measure" + std::to_string(k));
            // The same entry the score section writes, so a view carries a complete measure list
            // of its own with its own count.
            WriteMeasureEntry(w, view.measures[k]);
        }
        {
            NativeWriter::Scope e(w, "engraver");
            WriteEngraver(w, view.engraver);
        }
        {
            NativeWriter::Scope g(w, "graphic");
            WriteGraphicSettings(w, view.factoryEngraving);
        }
        w.Byte(view.concertKey);
        {
            NativeWriter::Scope g(w, "partGroups");
            WritePartGroups(w, view.partGroups);
        }
        for (int t = 0; t < 3; t++) {
            NativeWriter::Scope ts(w, "title" + std::to_string(t));
            WriteTitleRecord(w, view.titles[t]);
        }
        w.Fill(16, kSentinel);
    }
}

// ---------------------------------------------------------------------------------------------
// Signs and their effect records

void WriteMark(NativeWriter& w, const NativeMark& m)
{
    w.Mark();
    w.Byte(m.code);
    w.Byte(m.placement);
    w.I8(m.dx);
    w.I8(m.dy);
    w.Byte(m.played);
    w.Byte(m.hidden);
    w.I16(m.font);
    // The font name is present only with a nonzero font number. Writing it regardless would shift
    // the rest of the mark by at least one byte.
    if (m.font != 0) w.String(m.fontName);
    w.Byte(kSentinel);   // dropped
    w.Byte(m.size);
    w.Byte(kSentinel);   // dropped
    w.Byte(m.face);
    w.I16(m.colour);
    w.String(m.text);
    w.I16(m.rotation);
    w.Byte(m.followsStem);
    // Marks of code 106 end with a graphic id and a scale, eight more bytes; the others stop after
    // followsStem.
    if (m.code == 106) {
        w.U32(m.graphicId);
        w.Float(m.scale);
    }
}

void WriteEffectRecord(NativeWriter& w, const NativeEffect& e)
{
    w.Mark();
    // The flag bytes do not decide what is stored: each group's values are written even when its
    // flag is 0. What varies in this record is the list of marks.
    w.Byte(e.g4Flag);
    for (int16_t v : e.g4) w.I16(v);
    w.Byte(e.g5Flag);
    for (int16_t v : e.g5) w.I16(v);
    w.Byte(e.g7Flag);
    w.I16(e.g7Code);
    w.I16(e.g7Second);
    w.I16(e.g7Third);
    w.Byte(e.g8Flag);
    w.I16(e.g8Code);
    w.I16(e.g8Param);
    w.Byte(e.g9Flag);
    w.I16(e.g9Value);
    w.Bytes(e.g10Flags, 3);
    w.I16(e.swells[0]);
    w.I16(e.swells[1]);
    for (int16_t v : e.g10g11) w.I16(v);
    w.Byte(e.g6Flag);
    for (int16_t v : e.g6) w.I16(v);
    w.I16(e.stretch);
    w.Bytes(e.beforeMarks, 2);
    w.Mark("marks");
    // The marks are the one counted list here, so the offsets of the graces, links and hook move
    // with them. Tests should find those through the map, not by adding a fixed distance.
    w.I16(int16_t(e.marks.size()));
    for (size_t i = 0; i < e.marks.size(); i++) {
        NativeWriter::Scope s(w, "mark" + std::to_string(i));
        WriteMark(w, e.marks[i]);
    }
    w.Mark("graces");
    // Seven bytes for each grace entry and no count in front of them, so a reader must know their
    // number beforehand.
    for (const NativeGrace& g : e.graces) w.Bytes(g.bytes, 7);
    w.Byte(e.g13Bit);
    w.I16(e.g13Value);
    w.Bytes(e.g13, 4);
    w.Mark("links");
    // The two link numbers join a pair of signs: the first sign of a tie has the number here, the
    // second has it in linkDest. In the rich file both hold 1.
    w.U32(e.linkSource);
    w.Bytes(e.slurBytes, 2);
    w.I16(e.slurValues[0]);
    w.I16(e.slurValues[1]);
    w.Byte(e.slurByte);
    w.Byte(e.slurByte16);
    w.Bytes(e.slurTail, 2);
    w.U32(e.linkDest);
    w.Byte(e.linkByte);
    w.I16(e.drawingValue);
    w.I16(e.linkStaves[0]);
    w.I16(e.linkStaves[1]);
    w.I16(e.slurValue2400);
    w.Mark("hook");
    // The hook keeps source and destination together, each number with its staff, unlike the links
    // above, where other fields lie between the two.
    w.U32(e.hook.source);
    w.I16(e.hook.sourceStaff);
    w.U32(e.hook.dest);
    w.I16(e.hook.destStaff);
    for (int16_t v : e.hook.values) w.I16(v);
    w.Byte(e.hook.byte);
    w.Byte(e.hook.switches);
    w.I16(e.hook.further);
    w.I16(e.microtone);
    w.I16(e.arpeggioDelay);
    w.I16(e.arpeggioStep);
    w.I16(e.arpeggioDown);
    w.Byte(e.after13Bit);
    w.I16(e.after13Value);
    w.I16(e.afterHook);
    w.Fill(11, kSentinel);
    w.I16(e.arrow);
    w.I16(e.rows);
    w.I16(e.trillLength);
}

void WriteSign(NativeWriter& w, const NativeSign& s)
{
    w.Mark();
    w.I8(s.code);
    w.Byte(s.velocity);
    w.Byte(s.byte16);
    w.Byte(s.flagBits);
    w.I8(s.display);
    w.Mark("duration");
    w.U32(s.duration);
    w.Byte(s.high4);
    w.Byte(s.low4);
    w.Byte(s.bitsByte);
    w.Bytes(s.four, 4);
    w.I16(s.share);
    w.Byte(s.fret);
    w.Byte(s.string);
    // Rests store these three bytes in reverse, so ordered {a, b, c} is written c, b, a for a rest
    // and a, b, c for a note. The order in memory stays the same for both.
    if (s.code < 0) {
        w.Byte(s.ordered[2]);
        w.Byte(s.ordered[1]);
        w.Byte(s.ordered[0]);
    } else {
        w.Bytes(s.ordered, 3);
    }
    w.Byte(s.byteAfter);
    w.Byte(s.displayKind);
    w.U32(s.secondDuration);
    w.I16(s.delay);
    w.Mark("effectByte");
    w.Byte(s.effectByte);
    // The record follows on exactly 1. Another value is stored as given, but with no effect record
    // behind it, and the last byte then comes at once.
    if (s.effectByte == 1) {
        NativeWriter::Scope e(w, "effect");
        WriteEffectRecord(w, s.effect);
    }
    w.Byte(s.last);
}

// ---------------------------------------------------------------------------------------------
// Staff record and its sub-records

void WriteRule(NativeWriter& w, const NativeRule& r)
{
    w.Mark();
    w.String(r.name);
    w.I16(r.ruleClass);
    w.I16(r.legend);
    w.I16(r.pitch);
    w.I16(r.colour);
    w.I16(r.instrument);
    w.Mark("template");
    // Written without a scope of its own, so its duration is found as rule0/duration. Its unnamed
    // mark repeats the rule's path, which keeps the earlier offset.
    WriteSign(w, r.templateSign);
    w.Mark("parameters");
    // Stored without a flag in front, unlike a sign's effect: a rule has its parameters even when
    // they are at their defaults.
    WriteEffectRecord(w, r.parameters);
    w.Mark("options");
    for (uint8_t b : {r.routeOff, r.pitchClass, r.keyRelative, r.accidentalTest, r.accidental, r.options, r.velocityTest})
        w.Byte(b);
    for (int16_t v : r.velocities) w.I16(v);
    // The constant 0 fills a byte for which NativeRule has no field. It is cast because the
    // elements of the list must share one type.
    for (uint8_t b : {r.givesFundamental, r.interval, r.markTest, uint8_t(0), r.markCode, r.removeMark}) w.Byte(b);
}

void WriteTextObject(NativeWriter& w, const NativeTextObject& t)
{
    w.Mark();
    // Times and heights alternate: start, top, end, bottom. Reading start and end as neighbours
    // would take a height for a time.
    w.U32(t.start);
    w.U32(t.top);
    w.U32(t.end);
    w.U32(t.bottom);
    w.I16(t.values[0]);
    w.I16(t.values[1]);
    WriteTextStyle(w, t.style);
    w.Mark("length");
    // A nonzero override is stored in place of the real length, while the text's actual bytes
    // still follow, so a test can make the two disagree. An override of 0 means none.
    w.I16(t.lengthOverride != 0 ? t.lengthOverride : int16_t(t.text.size()));
    w.Bytes(t.text.data(), t.text.size());
    w.Byte(t.line);
    w.I16(t.pass);
    w.U32(t.anchor);
}

void WriteKeyClef(NativeWriter& w, const NativeKeyClef& k)
{
    w.Mark();
    w.I16(k.measure);
    w.Byte(k.clefType);
    w.I8(k.clefLine);
    w.I8(k.clefOctave);
    w.Byte(k.clefNote);
    w.Byte(k.clefSize);
    w.Byte(k.clefByte);
    w.Byte(k.visibility);
    w.Byte(k.byte2368);
    w.Byte(k.byte2);
    w.Bytes(k.accidentals, 7);
    w.Byte(k.tonic);
    w.Byte(k.tonicAccidental);
    w.Byte(k.mode);
    w.Byte(k.cancellation);
    w.Byte(k.effectFlag);
    // As with signs, the effect record follows only on the value 1; the table below comes in
    // either case.
    if (k.effectFlag == 1) {
        NativeWriter::Scope e(w, "effect");
        WriteEffectRecord(w, k.effect);
    }
    w.Mark("karaoke");
    // The table has 256 words. Values past the end of k.karaoke are filled with their own index,
    // so an empty list gives 0 to 255 and a list of two is followed by 2, 3 and so on. Extra
    // values are ignored.
    for (int i = 0; i < 256; i++) w.I16(i < int(k.karaoke.size()) ? k.karaoke[size_t(i)] : int16_t(i));
}

void WriteNeckReference(NativeWriter& w, const NativeNeck& n)
{
    // The id alone, without a definition: five bytes in total, used by staves and chords alike.
    w.I32(n.id);
    w.Byte(0);   // not defined here: the neck is only named
}

void WriteCurves(NativeWriter& w, const std::vector<NativeCurve>& curves)
{
    w.Mark("curves");
    // No count is written for the curves. Each starts with its four-character kind, and the zero
    // word after the loop stands where the next kind would be, so a kind of four zero bytes would
    // end the list early.
    for (const NativeCurve& c : curves) {
        w.Text4(c.kind);
        w.I16(c.minimum);
        w.I16(c.maximum);
        w.I16(c.display);
        w.Byte(c.flags);
        w.Byte(c.off);
        w.String(c.name);
        // The points have a 32-bit count, and each takes seven bytes: a 32-bit value, a word and a
        // zero byte.
        w.U32(uint32_t(c.points.size()));
        for (const auto& p : c.points) {
            w.I32(p.first);
            w.I16(p.second);
            w.Byte(0);
        }
        w.Fill(16, kSentinel);
    }
    w.U32(0);
}

void WriteDigitalTrack(NativeWriter& w, const NativeDigitalTrack& t)
{
    w.Mark("track");
    w.I16(t.volume);
    w.I16(t.pan);
    // The whole length in samples, silence included: 50 + 100 = 150 in the rich file. No end mark
    // follows the chunks, so this total is what tells a reader that they are complete.
    w.I32(int32_t(t.silence + t.samples.size()));
    w.Byte(t.frame);
    w.Byte(t.frameColour);
    w.Byte(t.background);
    w.Byte(t.waveform);
    w.Byte(t.waveColour);
    w.Byte(t.timeStamp);
    WriteTextStyle(w, t.timeStampStyle);
    w.I16(int16_t(t.markers.size()));
    for (int32_t m : t.markers) w.I32(m);
    // The codec byte and the chunks are never coded.
    w.Plain();
    w.Mark("trackChunks");
    w.Byte(t.codec);
    // A chunk is a kind byte and a 32-bit length: kind 0 is silence with no data behind it, kind 1
    // is followed by its samples. An empty part is left out, so no chunk has length 0.
    if (t.silence != 0) {
        w.Byte(0);
        w.U32(t.silence);
    }
    if (!t.samples.empty()) {
        w.Byte(1);
        w.U32(uint32_t(t.samples.size()));
        for (int16_t s : t.samples) w.I16(s);
    }
    // Ends the island opened before the codec byte. On a coded file the staff's tail is coded
    // again; on a plain one this changes nothing.
    w.EndPlain();
}

// Also used for the staff inside an accompaniment's pattern, so a change to the layout affects
// both places. The optional parts are the tablature, the digital track and whatever its counted
// lists hold.
void WriteStaff(NativeWriter& w, const NativeStaff& s)
{
    w.Mark();
    w.I16(s.type);
    w.U32(s.id);
    w.String(s.name);
    WriteTextStyle(w, s.nameStyle);
    w.I16(s.nameMode);
    w.I16(s.nameOffsets[0]);
    w.I16(s.nameOffsets[1]);
    w.I16(s.nameAttribute);
    w.String(s.abbreviation);
    w.I16(s.abbreviationOffsets[0]);
    w.I16(s.abbreviationOffsets[1]);
    w.I16(s.abbreviationAttribute);
    WriteTextStyle(w, s.abbreviationStyle);
    w.Byte(s.placement);
    w.Byte(s.playback);
    w.I16(s.instrument);
    w.I16(s.concertOffset);
    w.U32(0);                                   // no collection
    w.Byte(s.hidden);
    w.Byte(s.numberMode);
    w.Byte(s.chordAnalysis);
    w.Byte(s.chordLine);
    // The eighth setting is stored apart from the first seven, after the two chord values, which
    // is why the array is written in two steps.
    w.Bytes(s.chordSettings, 7);
    w.I16(s.chordValues[0]);
    w.I16(s.chordValues[1]);
    w.Byte(s.chordSettings[7]);
    WriteTextStyle(w, s.chordStyles[0]);
    WriteTextStyle(w, s.chordStyles[1]);
    w.Byte(s.chordLineShown);
    w.Byte(s.textLineSetting);
    w.Byte(s.gridMode);
    w.I16(s.gridValue);
    w.String(s.chordLineText);
    WriteTextStyle(w, s.chordLineStyle);
    WriteTextStyle(w, s.numberStyle);
    w.I16(s.numberInterval);
    w.Byte(s.numberBits);
    WriteNeckReference(w, NativeNeck{});
    w.Byte(s.neckByte);
    w.I16(s.drumSubdivisions);
    w.I16(s.height);
    w.I16(s.baseLine);
    w.I16(s.chordBaseLine);
    w.I16(s.scale);
    w.Bytes(s.colours, 5);
    w.Mark("signs");
    // The count is normally a word. The long form writes -1 and then a 32-bit count, which a staff
    // with more than 32767 signs needs; a short staff can use it too, so a test can cover that
    // form cheaply.
    if (s.longSignCount) {
        w.I16(-1);
        w.U32(uint32_t(s.signs.size()));
    } else {
        w.I16(int16_t(s.signs.size()));
    }
    for (size_t i = 0; i < s.signs.size(); i++) {
        // Gives each sign a name such as score0/staff0/sign8. The scope ends with each pass of the
        // loop, so afterSigns belongs to the staff again.
        NativeWriter::Scope sc(w, "sign" + std::to_string(i));
        WriteSign(w, s.signs[i]);
    }
    w.Mark("afterSigns");
    w.Byte(s.lyricsByte);
    w.String(s.lyricsText);
    WriteTextStyle(w, s.lyricsTextStyle);
    w.I16(s.lyricsValue);
    w.Bytes(s.staffBytes, 7);
    w.Fill(32, kSentinel);
    w.Mark("texts");
    w.I16(int16_t(s.texts.size()));
    for (size_t i = 0; i < s.texts.size(); i++) {
        NativeWriter::Scope sc(w, "text" + std::to_string(i));
        WriteTextObject(w, s.texts[i]);
    }
    WriteTextStyle(w, s.textStyle);
    w.Mark("diagrams");
    w.I16(int16_t(s.diagrams.size()));
    for (size_t i = 0; i < s.diagrams.size(); i++) {
        NativeWriter::Scope sc(w, "diagram" + std::to_string(i));
        WriteDiagram(w, s.diagrams[i]);
    }
    w.Mark("graphics");
    w.I16(0);
    w.Mark("tablature");
    // A staff without a tablature stores the single byte 0; otherwise WriteTablature starts with
    // 1. The first byte thus tells a reader whether the long record follows.
    if (s.tablature.has_value())
        WriteTablature(w, *s.tablature);
    else
        w.Byte(0);                              // no tablature: the record ends at once
    w.Byte(s.lyricsShown);
    WriteTextStyle(w, s.lyricsStyles[0]);
    WriteTextStyle(w, s.lyricsStyles[1]);
    w.Byte(s.setting1536);
    w.Byte(s.lyricsSetting);
    w.I16(s.lyricsBaseLine);
    w.Mark("rules");
    w.I16(int16_t(s.rules.size()));
    for (size_t i = 0; i < s.rules.size(); i++) {
        NativeWriter::Scope r(w, "rule" + std::to_string(i));
        WriteRule(w, s.rules[i]);
    }
    w.Mark("dynamics");
    w.I16(0);
    w.Mark("effects");
    w.I16(int16_t(s.fxObjects.size()));
    // The effect objects get no scopes, so the map knows just the start of their list. Each one
    // has a block of 2048 bytes for the icon and its colours, filled without reading anything from
    // the object.
    for (const NativeFXObject& fx : s.fxObjects) {
        w.String(fx.name);
        w.String("");
        WriteTextStyle(w, NativeTextStyle{});
        w.I32(fx.start);
        w.I32(fx.top);
        w.I32(fx.end);
        w.I32(fx.bottom);
        w.I16(0);                  // the two offsets
        w.I16(0);
        w.Byte(fx.shown);
        w.Fill(1024);              // the icon and its colours
        w.Fill(1024);
        w.Bytes(fx.param, sizeof fx.param);
    }
    w.Mark("keys");
    w.I16(int16_t(s.keys.size()));
    for (size_t i = 0; i < s.keys.size(); i++) {
        NativeWriter::Scope sc(w, "key" + std::to_string(i));
        WriteKeyClef(w, s.keys[i]);
    }
    w.Mark("numbering");
    w.I16(s.firstNumbered);
    w.I16(s.numberOffset);
    w.Byte(s.prefix);
    w.Byte(s.numbersAtSystemStarts);
    w.I16(s.numberLine);
    w.Byte(s.mergedNext);
    w.Byte(s.mergedPrevious);
    // Present for type 10 and no other. No flag or length announces it, so a reader has to decide
    // by the type at the start of the record.
    if (s.type == 10) WriteDigitalTrack(w, s.track);
    w.Mark("tail");
    w.Bytes(s.lineVisibility, 16);
    w.I16(s.baseValues[0]);
    w.I16(s.baseValues[1]);
    w.Byte(s.switches1904);
    w.Byte(s.byte1904);
    w.Byte(s.switches2128);
    w.Byte(s.byte1904b);
    w.Byte(s.byte1904c);
    w.Byte(s.byte1904d);
    w.Byte(s.byte2048);
    w.String(s.text32);
    WriteCurves(w, s.curves);
    w.Mark("beams");
    w.Byte(s.byte42a);
    w.Byte(s.stemByte);
    w.Byte(s.byte42b);
    w.Byte(s.nameJustification);
    w.Byte(s.slope);
    w.Byte(s.beam);
    w.Mark("singer");
    w.Byte(s.singer);
    WriteStaffHeightEvents(w);
    w.Byte(kSentinel);                          // dropped
    w.Byte(s.textLine2368);
    w.Byte(kSentinel);                          // dropped
    w.I8(s.partialBeam);
    // The last value of the record. Staff gives it a pattern of four different bytes, so a slip of
    // even one byte earlier in the staff shows here.
    w.U32(s.value2400);
    w.Fill(32, kSentinel);
    w.Mark("end");
}

void WriteRepeat(NativeWriter& w, const NativeRepeat& r)
{
    w.Mark();
    w.I16(r.measure);
    w.I16(r.position);
    w.I16(r.bar);
    // This text ends with a zero byte and has no length in front, unlike the strings elsewhere, so
    // it must not contain a zero itself. The text $C is stored as 24 43 00.
    w.Bytes(r.text.data(), r.text.size());
    w.Byte(0);
    WriteTextStyle(w, r.style);
    w.I16(r.dx);
    w.I16(r.dy);
    w.I16(r.action);
    w.I16(r.target);
    w.I16(r.al);
    w.I16(r.rule);
    w.I16(r.passes);
    // Sixteen flags, one per pass: the first ending of the rich file has flag 0 set, the second
    // has flag 1.
    w.Bytes(r.volta, 16);
    w.Byte(r.colour);
}

// An empty range matrix (no ranges, no effects).
void WriteMatrix(NativeWriter& w, const NativeMatrix& m)
{
    w.Mark();
    w.I16(0);
    w.I16(0);
    w.Byte(0);
    // The list of switched-off rows becomes 128 bytes, one per row. Row 3 in the list sets byte 3,
    // and numbers from 128 up are passed over so that they cannot write outside the array.
    uint8_t rows[128] = {};
    for (uint8_t r : m.rowsOff)
        if (r < 128) rows[r] = 1;
    w.Bytes(rows, sizeof rows);
    // The highest last measure over the ranges, 7 for the lead sheet. With no ranges it stays 0.
    int16_t last = 0;
    for (const NativeMatrixRange& r : m.ranges) last = std::max(last, r.last);
    w.I16(last);
    for (int i = 0; i < 5; i++) w.I16(0);
    w.I16(int16_t(m.ranges.size()));
    for (const NativeMatrixRange& r : m.ranges) {
        // Seven words per range, these five and two zeros. The item is an index into the list of
        // accompaniments or rhythms that the matrix belongs to.
        for (int16_t v : {r.row, r.first, r.last, r.start, r.item}) w.I16(v);
        w.I16(0);
        w.I16(0);
    }
    w.I16(0);   // effects
}

namespace {
void WriteAccompaniment(NativeWriter& w, const NativeAccompaniment& a)
{
    w.Mark();
    w.String(a.name);
    w.I16(a.source);
    w.I16(a.style);
    w.I16(a.hasPattern ? 1 : 0);
    // The pattern depends on the word just written. It contains a complete staff record with
    // tablature byte, keys and tail, not just its signs, and the fields after this block follow it
    // directly.
    if (a.hasPattern) {
        const NativePattern& p = a.pattern;
        w.String(p.name);
        w.I32(p.length);
        w.I32(p.barLength);
        w.I16(p.clef);
        for (int i = 0; i < 3; i++) w.I16(0);
        WriteStaff(w, p.staff);
    }
    w.I16(a.octave);
    // The zero byte after this one has no field in NativeAccompaniment; it keeps the instrument
    // index at its place.
    w.Byte(a.gridVoicing);
    w.Byte(0);
    w.I16(a.instrument);
}

void WriteRhythm(NativeWriter& w, const NativeRhythm& r)
{
    w.Mark();
    w.Byte(r.flag);
    w.String(r.name);
    w.I16(r.length);
    w.I16(r.numerator);
    w.I16(r.denominator);
    w.I16(int16_t(r.tracks.size()));
    for (const NativeRhythmTrack& t : r.tracks) {
        w.String(t.name);
        w.I16(t.instrument);
        w.I16(0);
        w.I16(int16_t(t.notes.size()));
        // The notes are written without scopes, so they share one path and the map keeps the
        // position of the first note's fields in the rhythm.
        for (const NativeSign& n : t.notes) WriteSign(w, n);
    }
}
}  // namespace

void WriteInstrument(NativeWriter& w, const NativeInstrument& i)
{
    w.Mark();
    w.I16(i.present);
    // An empty slot is this word alone. It still counts in the list, so the instruments after it
    // keep the indexes by which staves refer to them.
    if (i.present == 0) return;
    w.String(i.name);
    w.Byte(i.option);
    w.Byte(i.drum);
    w.U32(i.soundBase);
    w.I16(i.device);
    w.Byte(0);                     // no private data
    w.I8(i.transposition);
    for (int16_t v : i.values) w.I16(v);
    // Each switch is followed by its own value, four pairs of a byte and a word, not four switches
    // and then four values.
    for (int k = 0; k < 4; k++) {
        w.Byte(i.switches[k]);
        w.I16(i.switchValues[k]);
    }
    w.Byte(0);                     // the two optional groups are off
    w.Byte(0);
    w.Byte(0);                     // no effect parameters
    w.Mark("chunks");
    // Sound data comes in chunks named by four characters. Either or both can be missing, and the
    // zero word at the end closes the list, so an instrument without chunks has just that zero.
    if (i.midiChunk) {
        w.Text4("MIDI");
        w.I16(0x102);
        w.I16(i.program);
        w.Byte(i.bankHi);
        w.Byte(i.bankLo);
        w.Byte(i.midiByte);
    }
    if (i.digitChunk) {
        w.Text4("DGIT");
        WriteDigit(w, i.digit);
    }
    w.U32(0);
}

// Shared by the chord grid and the diagrams. The mark names whatever scope the caller has open, so
// the record needs no name of its own.
void WriteChordDefinition(NativeWriter& w, const NativeChord& c)
{
    w.Mark();
    WriteNeckReference(w, c.neck);
    w.Byte(c.step);
    w.Byte(c.accidental);
    w.I8(c.third);
    w.I8(c.fifth);
    w.I8(c.seventh);
    w.I8(c.ninth);
    w.Byte(c.flags);
    w.Byte(c.octave);
    w.String(c.text);
}

void WriteTablature(NativeWriter& w, const NativeTablature& t)
{
    w.Byte(1);
    w.U32(t.kind);
    // A count of 0 or more replaces the real number of strings, while the strings themselves are
    // still written, so a test can store a count that does not fit. A negative count means none is
    // set.
    w.I16(t.count >= 0 ? t.count : int16_t(t.strings.size()));
    for (const NativeTablature::String& c : t.strings) {
        w.I16(c.topFret);
        w.I16(c.openPitch);
        w.I16(c.firstFret);
    }
    w.Byte(t.neckByte);
    w.Byte(t.labelStyle);
    for (int16_t v : {t.handSpan, t.moveCost, t.openCost, t.changeCost, t.lookAhead, t.digitSize, t.textFace}) w.I16(v);
    w.Byte(t.groupSlurred);
    w.Byte(t.lineColour);
    w.Byte(t.digitColour);
    w.Byte(t.display);
    w.I16(t.topOffset);
    w.Byte(t.capo);
    // Two switches in one byte, the second inverted: bit 0 is set when the tuning is shown, bit 1
    // when TAB is hidden. The guitar shows both and stores 1; hiding both would store 2.
    w.Byte(uint8_t((t.showTuning != 0 ? 1 : 0) | (t.showTAB != 0 ? 0 : 2)));
    w.I16(t.gapCost);
    // A reference harmonica model (no model of its own).
    for (int16_t v : {t.harmonica.model, t.harmonica.key, t.harmonica.symbols}) w.I16(v);
    w.Byte(t.harmonica.layout);
    w.Byte(t.harmonica.switches);
    w.Byte(t.harmonica.showUnplaced);
    w.Byte(t.harmonica.lines);
    // A single 0 when there is no accordion layout. With one, the tables below are sized by its
    // row counts and not by the lengths of its lists.
    if (!t.accordion) {
        w.Byte(0);
    } else {
        const NativeTablature::Accordion& a = *t.accordion;
        w.Byte(1);
        w.I16(a.display);
        w.Byte(0);
        w.Byte(a.lines);
        w.I16(a.span);
        for (const std::string& texte : a.texts) w.String(texte);
        w.I16(a.firstButton);
        w.I16(a.rows);
        w.I16(a.bassRows);
        for (const std::string& nom : a.rowNames) w.String(nom);
        // Sixteen buttons per row, missing ones as zeros, four bytes each: 0, pushed pitch, 0,
        // pulled pitch. Two rows take 128 bytes. A negative row count is stored as given but
        // brings no buttons.
        for (int k = 0; k < 16 * std::max<int>(a.rows, 0); k++) {
            const auto b = size_t(k) < a.buttons.size() ? a.buttons[size_t(k)] : std::pair<int8_t, int8_t>{0, 0};
            w.Byte(0), w.Byte(uint8_t(b.first)), w.Byte(0), w.Byte(uint8_t(b.second));
        }
        // Eight cells of four strings for each bass row. Cells missing from the list become empty
        // strings of one byte each, so the number of strings matches the stored row count.
        for (int k = 0; k < 8 * std::max<int>(a.bassRows, 0); k++)
            for (int i = 0; i < 4; i++) w.String(size_t(k) < a.cells.size() ? a.cells[size_t(k)][size_t(i)] : "");
    }
    w.Byte(t.drawMarks);
    // Here too the second bit is inverted: bit 0 is set when the digits erase what lies under
    // them, bit 1 when the capo is not shown.
    w.Byte(uint8_t((t.eraseUnder != 0 ? 1 : 0) | (t.showCapo != 0 ? 0 : 2)));
    w.Byte(uint8_t(t.labelShift));
    w.Fill(2, 0);
    w.Byte(t.servesGroup);
    w.Fill(27, 0);
}

void WriteDiagram(NativeWriter& w, const NativeDiagram& d)
{
    // Comes first, and its mark names the diagram's start, so this function sets no unnamed mark
    // itself.
    WriteChordDefinition(w, d.chord);
    w.Mark("times");
    w.I32(d.time1);
    w.U32(d.value1);
    w.I32(d.time2);
    w.U32(d.value2);
    w.I16(d.values2048[0]);
    w.I16(d.values2048[1]);
    w.I16(d.value);
    w.Byte(d.byte);
    w.Bytes(d.values515, 3);
    w.Byte(d.keepTime);
    w.U32(d.seal);
    w.Mark("frets");
    for (int8_t f : d.frets) w.I8(f);
    w.Byte(d.firstFret);
    // The number of barres is one signed byte, so it must stay at or below 127; each barre then
    // takes three bytes.
    w.I8(int8_t(d.barres.size()));
    for (const auto& b : d.barres) w.Bytes(b.data(), 3);
}

void WriteDigit(NativeWriter& w, const NativeDigit& d)
{
    w.Mark("digit");
    w.I16(d.format);
    // Says whether sample data follows the zones. With 0 the record ends after them, as the return
    // further down shows.
    w.I16(d.samples.empty() ? 0 : 1);
    // Two of the formats have a fixed number of zones, 6 for 0x101 and 12 for 0x200, and d.zones
    // is not used for them. The value kept here also controls the sample loop at the end.
    int zones = d.zones;
    if (d.format == 0x101) {
        zones = 6;
        w.I16(60);                       // base value, then the three values every zone shares
        w.I16(127);
        w.I16(0);
        w.I16(100);
        w.Fill(32);
    } else if (d.format == 0x200) {
        zones = 12;
        w.I16(60);
        // The zones get different values so that mixed-up entries show: zone 0 has 127 and 0, zone
        // 11 has 116 and 110.
        for (int k = 0; k < zones; k++) {
            w.I16(int16_t(127 - k));
            w.I16(int16_t(10 * k));
            w.I16(100);
        }
    } else if (d.playable) {
        for (int16_t v : {60, 0, 64, 0, 127, 0}) w.I16(v);
        w.Byte(d.filter ? 1 : 0);
        w.Byte(0);
        for (int g = 0; g < 4; g++) {
            w.Float(100.0f);
            w.Float(2.0f);
            w.Float(0.0f);
            // A byte separates the groups, so four groups have three of them. The branch for
            // sounds that are not playable has the same layout with other values.
            if (g < 3) w.Byte(0);
        }
    }
    if (d.format != 0x101 && d.format != 0x200) {
        if (!d.playable) {
            for (int k = 0; k < 6; k++) w.I16(int16_t(60 + k));
            w.Byte(1);
            w.Byte(2);
            for (int g = 0; g < 4; g++) {
                // Each number tells its place: group 0 holds 1000 to 1002 and group 3 holds 4000
                // to 4002, so a reader that mixes up groups or fields is easy to spot.
                for (int k = 0; k < 3; k++) w.U32(uint32_t(1000 * (g + 1) + k));
                if (g < 3) w.Byte(uint8_t(g));
            }
        }
        if (d.format == 0x400) w.Fill(15, 7);
        w.I16(d.zones);
        for (int k = 0; k < d.zones; k++) {
            // Each zone covers an octave without overlap: zone 0 is keys 0 to 11 and zone 1 keys
            // 12 to 23. The third value rises along with them, 60 and then 72.
            w.I16(int16_t(12 * k));      // the zone's key range and values
            w.I16(int16_t(12 * k + 11));
            w.I16(int16_t(60 + 12 * k));
            w.I16(0);
            w.I16(int16_t(k));
            if (d.format == 0x400) {
                const uint8_t extra[3] = {1, 2, 3};
                w.Bytes(extra, 3);
                // This byte counts the bytes after it, so a reader has to skip by its value. The
                // 0xEE bytes make a skip that was left out visible.
                w.Byte(2);               // two bytes to skip
                w.Fill(2, 0xEE);
            }
        }
    }
    if (d.samples.empty()) return;
    for (int k = 0; k < zones; k++) {
        NativeWriter::Scope sc(w, "sample" + std::to_string(k));
        const std::vector<uint8_t> none;
        // A zone without an entry in d.samples gets an empty sample, stored as the length 0 and
        // nothing more. The number of samples in the file thus stays equal to the number of zones.
        const std::vector<uint8_t>& bytes = size_t(k) < d.samples.size() ? d.samples[size_t(k)] : none;
        w.U32(uint32_t(bytes.size()));
        if (bytes.empty()) continue;
        w.U16(d.sampleFlags);
        if (d.playable) {
            // The samples are 16 bits wide, so the number of frames is half the number of bytes.
            uint32_t n = uint32_t(bytes.size() / 2);
            w.I16(16);
            // The rate is in 16.16 fixed point. The product 2890137600 does not fit a signed
            // 32-bit integer, which is why the constant is unsigned.
            w.U32(44100u << 16);
            w.I16(60);
            w.I16(0);
            for (uint32_t v : {0u, n, n}) w.U32(v);
        } else {
            w.I16(0);
            w.U32(22050);
            w.I16(1);
            w.I16(16);
            // Here the last two values differ, the number of 16-bit samples and the number of
            // bytes, while the playable form above gives the sample count twice.
            for (uint32_t v : {0u, uint32_t(bytes.size() / 2), uint32_t(bytes.size())}) w.U32(v);
        }
        w.Fill(16);
        w.Plain();                       // sample bytes stay plain inside a coded stretch
        w.Bytes(bytes.data(), bytes.size());
        w.EndPlain();
    }
}

// The targets have no scopes, so the map gives just the start of the list; a single target has to
// be found by counting from there.
void WriteTargets(NativeWriter& w, const std::vector<NativeTarget>& targets)
{
    w.Mark("targets");
    w.I16(int16_t(targets.size()));
    for (const NativeTarget& t : targets) {
        w.String(t.name);
        w.I16(t.measure);
        w.Byte(t.hidden);
        w.Fill(15, kSentinel);
    }
}

// Writes one score from its settings to its labels. The parts have no lengths of their own, so a
// reader reaches each by reading those before it, and a new field must go exactly where the format
// has it.
void WriteScoreSection(NativeWriter& w, const NativeScore& s)
{
    w.Mark();
    w.I16(s.zoom);
    w.Byte(s.displayMode);
    w.Byte(kSentinel);
    w.I16(s.pageZoom);
    w.I16(s.value);
    w.Fill(8, kSentinel);
    w.I16(s.tempoPercent);
    w.U32(s.value1584);
    w.I16(s.widthFactor);
    w.Byte(s.metronome);
    w.I16(s.click);
    w.I16(s.clickInstrument);
    w.Byte(s.clickNote);
    w.I16(s.bellInstrument);
    w.Byte(s.drawFlag);
    w.Byte(s.bellNote);
    w.Byte(s.accompaniments);
    w.Byte(s.option);
    w.Byte(s.loop);
    w.Byte(s.rhythms);
    w.Byte(s.viewPlayback);
    w.Byte(s.option2);
    w.Byte(s.gridOption);
    w.U32(s.gridNeck);
    w.I16(s.markedMeasure);
    w.Mark("staves");
    w.I16(int16_t(s.staves.size()));
    for (size_t i = 0; i < s.staves.size(); i++) {
        NativeWriter::Scope sc(w, "staff" + std::to_string(i));
        WriteStaff(w, s.staves[i]);
    }
    w.Mark("repeats");
    w.I16(int16_t(s.repeats.size()));
    // A value of 0 or more is stored as given, so a test can make it disagree with the list. A
    // negative one asks for the real highest measure, 7 in the rich file and 0 without repeats.
    int16_t highest = s.repeatHighest;
    if (highest < 0) {
        highest = 0;
        for (const NativeRepeat& r : s.repeats) highest = std::max(highest, r.measure);
    }
    w.I16(highest);
    for (size_t i = 0; i < s.repeats.size(); i++) {
        NativeWriter::Scope sc(w, "repeat" + std::to_string(i));
        WriteRepeat(w, s.repeats[i]);
    }
    w.Mark("played");
    // The list of played measures is optional and has no count when the byte is 0. An empty list
    // with the byte set is a different case, stored as a count of 0.
    w.Byte(s.playedOrder ? 1 : 0);
    if (s.playedOrder) {
        w.I16(int16_t(s.played.size()));
        for (int16_t m : s.played) w.I16(m);
    }
    w.Mark("accompaniments");
    w.I16(int16_t(s.accompanimentList.size()));
    for (size_t k = 0; k < s.accompanimentList.size(); k++) {
        NativeWriter::Scope sc(w, "accompaniment" + std::to_string(k));
        WriteAccompaniment(w, s.accompanimentList[k]);
    }
    {
        // The two matrices have the same layout and the same unnamed mark; their scopes keep this
        // one apart from the rhythms' matrix further down.
        NativeWriter::Scope sc(w, "accompanimentMatrix");
        WriteMatrix(w, s.accompanimentMatrix);
    }
    w.Mark("instruments");
    w.I16(int16_t(s.instruments.size()));
    for (size_t i = 0; i < s.instruments.size(); i++) {
        NativeWriter::Scope sc(w, "instrument" + std::to_string(i));
        WriteInstrument(w, s.instruments[i]);
    }
    w.Mark("grid");
    w.I16(int16_t(s.grid.size()));
    for (size_t m = 0; m < s.grid.size(); m++) {
        NativeWriter::Scope sc(w, "grid" + std::to_string(m));
        w.Mark("division");
        // The number of chords in a measure is one byte, so a measure can hold at most 255.
        // Measure 6 of the lead sheet stores 2, and a measure without chords would be a single 0.
        w.Byte(uint8_t(s.grid[m].size()));
        for (size_t k = 0; k < s.grid[m].size(); k++) {
            NativeWriter::Scope ch(w, "chord" + std::to_string(k));
            WriteChordDefinition(w, s.grid[m][k]);
        }
    }
    WriteTextStyle(w, s.gridStyle);
    w.Mark("rhythms");
    w.I16(int16_t(s.rhythmList.size()));
    for (size_t k = 0; k < s.rhythmList.size(); k++) {
        NativeWriter::Scope sc(w, "rhythm" + std::to_string(k));
        WriteRhythm(w, s.rhythmList[k]);
    }
    {
        NativeWriter::Scope sc(w, "rhythmMatrix");
        WriteMatrix(w, s.rhythmMatrix);
    }
    w.Mark("further");
    w.Byte(kSentinel);
    w.Byte(s.docDisplay);
    w.Byte(s.option3);
    w.Fill(3, kSentinel);
    w.Byte(s.concertKey);
    w.U32(0);                                   // no collection
    w.Mark("measures");
    const std::vector<NativeMeasure>& measures = s.measures;
    // The grid, the repeats and this list are counted separately. The rich file has eight measures
    // but a grid of two, so a reader must not take one count for another.
    w.I16(int16_t(measures.size()));
    for (size_t m = 0; m < measures.size(); m++) {
        NativeWriter::Scope sc(w, "measure" + std::to_string(m));
        WriteMeasureEntry(w, measures[m]);
    }
    w.Mark("last");
    w.Byte(s.lastOption);
    {
        NativeWriter::Scope sc(w, "engraver");
        WriteEngraver(w, s.engraver);
    }
    w.Mark("freeObjects");
    // The long form writes 32767 as a sign that a 32-bit count follows. The short form must
    // therefore stay below that number, or a reader would take it for the long one.
    if (s.longFreeObjectCount) {
        w.I16(32767);
        w.I32(int32_t(s.freeObjects.size()));
    } else {
        w.I16(int16_t(s.freeObjects.size()));
    }
    for (size_t k = 0; k < s.freeObjects.size(); k++) {
        const NativeFreeObject& o = s.freeObjects[k];
        // These paths are built by hand in place of a scope, so the marks inside the loop spell
        // out the full name, as in freeObject0/length.
        w.Mark("freeObject" + std::to_string(k));
        w.Byte(o.kind);
        w.I32(o.values[0]);
        w.I32(o.values[1]);
        w.I16(o.value3);
        w.String(o.strings[0]);
        w.String(o.strings[1]);
        w.Mark("freeObject" + std::to_string(k) + "/length");
        // As with text objects, a nonzero override is stored in place of the data's size and the
        // real bytes follow unchanged.
        w.I32(o.lengthOverride != 0 ? o.lengthOverride : int32_t(o.data.size()));
        w.Bytes(o.data.data(), o.data.size());
        w.Byte(o.rule);
        w.I16(o.page);
        w.Rect(o.rect[0], o.rect[1], o.rect[2], o.rect[3]);
        w.Byte(o.anchor);
        w.Byte(o.front);
        WriteTextStyle(w, o.style);
        w.Byte(o.justification);
        w.Byte(o.pictureFormat);
        w.I16(o.colour);
        w.I16(o.thickness);
        w.I16(o.value);
        w.Byte(o.singleLine);
        w.I16(o.rotation);            // from 2336
        w.I32(o.view);                // from 2368
        w.I16(o.valuePlusOne);
        w.Byte(o.flags);
        w.Fill(12, kSentinel);
    }
    {
        NativeWriter::Scope sc(w, "partGroups");
        WritePartGroups(w, s.partGroups);
    }
    {
        NativeWriter::Scope sc(w, "graphic");
        WriteGraphicSettings(w, s.factoryEngraving);
    }
    WriteTargets(w, s.targets);
    w.Mark("labels");
    // The labels are written with fixed values, as NativeScore has no fields for them.
    w.Byte(0);
    w.I16(0);
    w.Byte(0);
    WriteTextStyle(w, NativeTextStyle{});
    w.I16(0);
    w.I16(0);
    w.Fill(64, kSentinel);
    w.Mark("end");
}

void WriteOutputConfig(NativeWriter& w, int16_t level)
{
    w.Mark("output");
    w.I16(level);
    // Each block starts with its switch, off in all five. Noise reduction and automatic gain have
    // one value where the others have two, so the blocks are not of equal length.
    w.Byte(0); w.I16(0); w.I16(0);   // echo
    w.Byte(0); w.I16(0); w.I16(0);   // surround
    w.Byte(0); w.I16(0);             // noise reduction
    w.Byte(0); w.I16(0); w.I16(0);   // bass boost
    w.Byte(0); w.I16(0);             // automatic gain
    w.Fill(32, kSentinel);
}

void WriteDocumentTrailer(NativeWriter& w, const NativeDocument& d)
{
    NativeWriter::Scope sc(w, "trailer");
    w.Mark();
    w.Byte(d.trailerDisplay);
    w.Mark("dates");
    w.Byte(d.dates);
    // The three dates and the save count are present only for the value 1; otherwise the block
    // follows directly after the byte.
    if (d.dates == 1) {
        w.U32(d.created);
        w.U32(d.secondDate);
        w.U32(d.modified);
        w.I16(d.saveCount);
    }
    w.Mark("block");
    w.I16(d.blockKind);
    // The block's size is taken from the data itself, so an empty block is its kind and a zero
    // length.
    w.U32(uint32_t(d.block.size()));
    w.Bytes(d.block.data(), d.block.size());
    w.Mark("skipped");
    w.I16(0);
    w.U32(0);
    w.U32(0);
    WriteOutputConfig(w, d.outputLevel);
    w.Mark("closing");
    // Four characters after the output settings end the file. A reader that finds them here has
    // consumed the right number of bytes on the way.
    w.Text4(d.closing);
}

// Writes the whole document in file order. The header has to come first because it decides whether
// the rest is coded; the views and page setups are stored ahead of the scores they apply to.
void WriteNativeFile(NativeWriter& w, const NativeDocument& d)
{
    WriteDocumentHeader(w, d.header);
    w.Mark("titles");
    for (int t = 0; t < 3; t++) {
        NativeWriter::Scope sc(w, "title" + std::to_string(t));
        WriteTitleRecord(w, d.titles[t]);
    }
    WriteViews(w, d.views);
    w.Mark("document");
    w.Fill(7, kSentinel);
    w.Fill(4, kSentinel);
    // The same byte as the filler around it, four times, so these fifteen bytes look alike
    // wherever a reader begins.
    w.U32(0xA5A5A5A5u);
    for (uint32_t v : d.values) w.U32(v);
    w.Mark("comment");
    w.String(d.comment);
    w.String(d.email);
    w.Bytes(d.options, 4);
    for (int p = 0; p < 5; p++) {
        NativeWriter::Scope sc(w, "pageSetup" + std::to_string(p));
        WritePageSetup(w, d.pageSetups[p]);
    }
    w.Mark("paper");
    w.Byte(d.hostDisplay);
    w.Byte(d.showHidden);
    w.Byte(d.customPaper);
    w.Rect(d.paper[0], d.paper[1], d.paper[2], d.paper[3]);
    w.Rect(d.page[0], d.page[1], d.page[2], d.page[3]);
    w.Bytes(d.orientation, 2);
    w.Fill(8, kSentinel);
    w.Byte(d.freeObjectOption);
    w.Byte(d.option1920);
    w.Byte(d.pairByte);
    w.I16(d.pairValue);
    w.U16(d.writerBuild);
    w.Fill(11, kSentinel);
    // Works on a copy because the document is const and a score may have to be added: a document
    // without scores is written with one default score.
    std::vector<NativeScore> scores = d.scores;
    if (scores.empty()) scores.push_back(NativeScore{});
    w.Mark("scoreCount");
    // A nonzero override changes just the stored count. The loop below still writes the scores
    // that exist, so the two can be made to disagree.
    w.I16(d.scoreCountOverride != 0 ? d.scoreCountOverride : int16_t(scores.size()));
    w.Mark("currentScore");
    w.I16(d.currentScore);
    for (size_t i = 0; i < scores.size(); i++) {
        NativeWriter::Scope sc(w, "score" + std::to_string(i));
        WriteScoreSection(w, scores[i]);
    }
    // Follows the last score directly, so an error in the length of a score shows up in the
    // trailer at the latest.
    WriteDocumentTrailer(w, d);
}
