/*
 * Turns the bytes of a SoundFont into samples and presets whose regions carry final generator
 * values. Read walks the RIFF chunks, copies the sample points and headers, has Zones group the
 * flat generator tables by header, then crosses the zones of a preset with those of the
 * instruments they name. Defaults, instrument values and preset offsets are merged there, in that
 * order. ReadFile only loads the bytes and passes them to Read. Failures return false with a
 * message in the error string, and the font may then be partly filled.
 */
#include "tools/sound_base/sf2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sf2 {
namespace {

// The file is little-endian; building values byte by byte works at odd addresses and on any host.
// Bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool Tag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

std::string Name(const uint8_t* p)  // a 20-byte name, NUL-padded (or not terminated at all)
{
    size_t n = 0;
    while (n < 20 && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A view into the caller's bytes that owns nothing. The zero default size makes an absent chunk
// read as a table without records.
struct Chunk {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The sub-chunks of one LIST body, by tag; false when a chunk runs past the body.
bool Chunks(const uint8_t* p, size_t size, std::vector<std::pair<std::string, Chunk>>* out)
{
    size_t at = 0;
    while (at + 8 <= size) {
        uint32_t n = U32(p + at + 4);
        // The loop condition keeps size - at - 8 from wrapping below zero, and comparing by
        // subtraction means a huge n cannot overflow a sum.
        if (n > size - at - 8) return false;
        out->push_back({std::string(reinterpret_cast<const char*>(p + at), 4), {p + at + 8, n}});
        // Chunks are padded to an even length: a body of 5 bytes advances by 8 + 5 + 1 = 14. If
        // the last pad byte is absent, the position passes the end by one and the loop stops.
        at += 8 + size_t(n) + (n & 1);
    }
    return true;
}

struct Bag {
    uint16_t gen, mod;
};
// The operand's two bytes serve as a range (lo, hi), an unsigned index or a signed amount,
// depending on oper. Bytes 0x9C 0xFF are 65436 as word() and -100 as amount().
struct Gen {
    uint16_t oper;
    uint8_t lo, hi;
    uint16_t word() const { return uint16_t(lo | hi << 8); }
    int16_t amount() const { return int16_t(word()); }
};
struct Zone {
    std::vector<Gen> gens;
    bool has(uint16_t oper) const
    {
        return std::any_of(gens.begin(), gens.end(), [&](const Gen& g) { return g.oper == oper; });
    }
};

// The zones of every header of a phdr/inst-style table: header i owns bags [bag(i), bag(i+1)),
// bag j owns generators [gen(j), gen(j+1)).
bool Zones(const std::vector<uint16_t>& headerBags, const std::vector<Bag>& bags, const std::vector<Gen>& gens,
           std::vector<std::vector<Zone>>* out, std::string* error, const char* what)
{
    // The last header only marks where the previous one ends, so one real entry takes two records.
    // Header bags 0, 2, 5 give two entries, with bags 0 to 1 and 2 to 4.
    if (headerBags.size() < 2) {
        *error = std::string("no ") + what;
        return false;
    }
    if (bags.empty() || headerBags.back() >= bags.size() || bags.back().gen > gens.size()) {
        *error = std::string("the ") + what + " zones point outside their tables";
        return false;
    }
    for (size_t i = 0; i + 1 < headerBags.size(); ++i) {
        uint16_t from = headerBags[i], to = headerBags[i + 1];
        // Keeping to below the bag count is what lets the loop read bags[b + 1] for its last bag.
        if (from > to || to >= bags.size()) {
            *error = std::string("the ") + what + " zone indexes go backwards or past their table";
            return false;
        }
        std::vector<Zone> zones;
        for (uint16_t b = from; b < to; ++b) {
            uint16_t g0 = bags[b].gen, g1 = bags[b + 1].gen;
            if (g0 > g1 || g1 > gens.size()) {
                *error = std::string("the ") + what + " generator indexes go backwards";
                return false;
            }
            zones.push_back({std::vector<Gen>(gens.begin() + g0, gens.begin() + g1)});
        }
        // A header without bags still adds an empty list, so positions here match header numbers;
        // Read looks up names and instruments by that position.
        out->push_back(std::move(zones));
    }
    return true;
}

bool ReadBags(const Chunk& c, std::vector<Bag>* bags)
{
    if (c.size % 4 != 0) return false;
    for (uint32_t i = 0; i < c.size; i += 4) bags->push_back({U16(c.data + i), U16(c.data + i + 2)});
    return true;
}

bool ReadGens(const Chunk& c, std::vector<Gen>* gens)
{
    if (c.size % 4 != 0) return false;
    for (uint32_t i = 0; i < c.size; i += 4) gens->push_back({U16(c.data + i), c.data[i + 2], c.data[i + 3]});
    return true;
}

// Generators a preset zone may not change (sample addresses, fixed key and velocity, modes, the
// exclusive class, the root key): the instrument's values stand.
bool InstrumentOnly(uint16_t oper)
{
    switch (oper) {
    case kStartAddrsOffset: case kEndAddrsOffset: case kStartloopAddrsOffset: case kEndloopAddrsOffset:
    case kStartAddrsCoarseOffset: case kEndAddrsCoarseOffset: case kStartloopAddrsCoarseOffset:
    case kEndloopAddrsCoarseOffset: case 46: case 47: case kSampleModes: case kExclusiveClass:
    case kOverridingRootKey:
        return true;
    default:
        return false;
    }
}

// Narrows a range in place. 0 to 127 cut by 36 to 60 and then 48 to 72 leaves 48 to 60; ranges
// that do not meet leave lo above hi, which means empty.
void Intersect(int* lo, int* hi, const Gen& g)
{
    *lo = std::max(*lo, int(g.lo));
    *hi = std::min(*hi, int(g.hi));
}

}  // namespace

// Values for generators that no instrument zone sets. Times are in timecents, so -12000 is 2^-10
// second, about 1 ms. The -1 entries lie outside 0 to 127 and so cannot be taken for a key or
// velocity; InstrumentOnly keeps preset offsets from shifting them.
std::array<int32_t, kGeneratorCount> DefaultGenerators()
{
    std::array<int32_t, kGeneratorCount> g{};
    for (int i : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) g[i] = -12000;
    g[8] = 13500;
    g[46] = -1;
    g[47] = -1;
    g[kScaleTuning] = 100;
    g[kOverridingRootKey] = -1;
    return g;
}

bool Read(const uint8_t* bytes, size_t size, SoundFont* font, std::string* error)
{
    *font = SoundFont{};
    if (size < 12 || !Tag(bytes, "RIFF") || !Tag(bytes + 8, "sfbk")) {
        *error = "not a SoundFont (no RIFF sfbk header)";
        return false;
    }
    // A declared size larger than the buffer is cut to the bytes present; a smaller one leaves the
    // trailing bytes unread. The size includes the four bytes of "sfbk", hence the - 4 below.
    size_t riffSize = std::min<size_t>(U32(bytes + 4), size - 8);
    if (riffSize < 4) {
        *error = "the RIFF chunk is empty";
        return false;
    }
    std::vector<std::pair<std::string, Chunk>> top;
    if (!Chunks(bytes + 12, riffSize - 4, &top)) {
        *error = "a chunk runs past the end of the file";
        return false;
    }
    Chunk smpl, phdr, pbag, pgen, inst, ibag, igen, shdr;
    bool havePdta = false;
    for (const auto& [tag, chunk] : top) {
        // A LIST body opens with its four-byte type, which must be there before Tag reads it and
        // before 4 is subtracted from the size.
        if (tag != "LIST" || chunk.size < 4) continue;
        std::vector<std::pair<std::string, Chunk>> sub;
        if (!Chunks(chunk.data + 4, chunk.size - 4, &sub)) {
            *error = "a chunk runs past the end of its list";
            return false;
        }
        for (const auto& [t, c] : sub) {
            if (Tag(chunk.data, "sdta") && t == "smpl") smpl = c;
            if (!Tag(chunk.data, "pdta")) continue;
            havePdta = true;
            if (t == "phdr") phdr = c;
            else if (t == "pbag") pbag = c;
            else if (t == "pgen") pgen = c;
            else if (t == "inst") inst = c;
            else if (t == "ibag") ibag = c;
            else if (t == "igen") igen = c;
            else if (t == "shdr") shdr = c;
        }
    }
    // Empty tables pass this test, since 0 is a multiple of any record size; Zones later rejects
    // empty preset and instrument tables.
    if (!havePdta || phdr.size % 38 != 0 || inst.size % 22 != 0 || shdr.size % 46 != 0) {
        *error = "the preset data is missing or has records of the wrong size";
        return false;
    }

    // Sample positions count 16-bit points, not bytes, so the data is stored by point and an odd
    // last byte is dropped.
    font->data.resize(smpl.size / 2);
    for (size_t i = 0; i < font->data.size(); ++i) font->data[i] = int16_t(U16(smpl.data + 2 * i));

    // The last record of each header table only closes the one before it.
    for (uint32_t at = 0; at + 46 <= shdr.size; at += 46) {
        const uint8_t* p = shdr.data + at;
        Sample s;
        s.name = Name(p);
        s.start = U32(p + 20);
        s.end = U32(p + 24);
        s.loopStart = U32(p + 28);
        s.loopEnd = U32(p + 32);
        s.rate = U32(p + 36);
        s.originalKey = p[40];
        s.correction = int8_t(p[41]);
        s.link = U16(p + 42);
        s.type = U16(p + 44);
        font->samples.push_back(s);
    }
    if (!font->samples.empty()) font->samples.pop_back();

    std::vector<Bag> pbags, ibags;
    std::vector<Gen> pgens, igens;
    if (!ReadBags(pbag, &pbags) || !ReadBags(ibag, &ibags) || !ReadGens(pgen, &pgens) || !ReadGens(igen, &igens)) {
        *error = "a bag or generator table has records of the wrong size";
        return false;
    }
    std::vector<uint16_t> presetBags, instrumentBags;
    std::vector<std::string> presetNames;
    std::vector<std::pair<int, int>> presetIds;
    for (uint32_t at = 0; at + 38 <= phdr.size; at += 38) {
        presetNames.push_back(Name(phdr.data + at));
        presetIds.push_back({U16(phdr.data + at + 22), U16(phdr.data + at + 20)});
        // The closing record is kept here, unlike for samples, because Zones needs its bag index
        // to end the last preset.
        presetBags.push_back(U16(phdr.data + at + 24));
    }
    for (uint32_t at = 0; at + 22 <= inst.size; at += 22) instrumentBags.push_back(U16(inst.data + at + 20));

    std::vector<std::vector<Zone>> presetZones, instrumentZones;
    if (!Zones(presetBags, pbags, pgens, &presetZones, error, "preset") ||
        !Zones(instrumentBags, ibags, igens, &instrumentZones, error, "instrument"))
        return false;

    const auto defaults = DefaultGenerators();
    for (size_t p = 0; p < presetZones.size(); ++p) {
        Preset preset;
        preset.name = presetNames[p];
        preset.bank = presetIds[p].first;
        preset.program = presetIds[p].second;
        const std::vector<Zone>& pz = presetZones[p];
        // A first zone that names no instrument is global: it yields no regions itself but
        // supplies values to the other zones.
        const Zone* presetGlobal = !pz.empty() && !pz.front().has(kInstrument) ? &pz.front() : nullptr;
        for (const Zone& zone : pz) {
            if (&zone == presetGlobal) continue;
            int instrument = -1;
            for (const Gen& g : zone.gens)
                if (g.oper == kInstrument) instrument = g.word();
            if (instrument < 0) continue;  // a zone without an instrument after the first is ignored
            if (size_t(instrument) >= instrumentZones.size()) {
                *error = "preset \"" + preset.name + "\" names an instrument that does not exist";
                return false;
            }
            // Preset-level offsets: the global zone's, replaced by the zone's own.
            std::array<int32_t, kGeneratorCount> offsets{};
            int pKeyLo = 0, pKeyHi = 127, pVelLo = 0, pVelHi = 127;
            // The global zone comes first so that the zone's own values overwrite it: a global 100
            // and an own 30 give 30, not 130.
            for (const Zone* z : {presetGlobal, &zone}) {
                if (z == nullptr) continue;
                int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
                bool keys = false, vels = false;
                for (const Gen& g : z->gens) {
                    if (g.oper == kKeyRange) { Intersect(&keyLo, &keyHi, g); keys = true; }
                    else if (g.oper == kVelRange) { Intersect(&velLo, &velHi, g); vels = true; }
                    else if (g.oper < kGeneratorCount && !InstrumentOnly(g.oper) && g.oper != kInstrument)
                        offsets[g.oper] = g.amount();
                }
                // A range replaces the global one only when the zone states it. Global keys 0 to
                // 60 with own keys 40 to 80 give 40 to 80, not 40 to 60.
                if (keys) { pKeyLo = keyLo; pKeyHi = keyHi; }
                if (vels) { pVelLo = velLo; pVelHi = velHi; }
            }
            const std::vector<Zone>& iz = instrumentZones[size_t(instrument)];
            const Zone* instrumentGlobal = !iz.empty() && !iz.front().has(kSampleID) ? &iz.front() : nullptr;
            for (const Zone& izone : iz) {
                if (&izone == instrumentGlobal || !izone.has(kSampleID)) continue;
                Region r;
                r.gen = defaults;
                r.keyLo = pKeyLo, r.keyHi = pKeyHi, r.velLo = pVelLo, r.velHi = pVelHi;
                int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
                // Same order as for presets, but written over the defaults, so these are absolute
                // values and not offsets.
                for (const Zone* z : {instrumentGlobal, &izone}) {
                    if (z == nullptr) continue;
                    for (const Gen& g : z->gens) {
                        if (g.oper == kKeyRange) { keyLo = g.lo; keyHi = g.hi; }
                        else if (g.oper == kVelRange) { velLo = g.lo; velHi = g.hi; }
                        else if (g.oper == kSampleID) r.sample = g.word();
                        else if (g.oper < kGeneratorCount) r.gen[g.oper] = g.amount();
                    }
                }
                r.keyLo = std::max(r.keyLo, keyLo), r.keyHi = std::min(r.keyHi, keyHi);
                r.velLo = std::max(r.velLo, velLo), r.velHi = std::min(r.velHi, velHi);
                // Zones that share no key or velocity are dropped before the sample check, so a
                // bad sample number in one of them is no error.
                if (r.keyLo > r.keyHi || r.velLo > r.velHi) continue;
                if (size_t(r.sample) >= font->samples.size()) {
                    *error = "an instrument zone names a sample that does not exist";
                    return false;
                }
                // Preset amounts are added to the instrument's: -1200 with an offset of 600 gives
                // -600. The sum of two 16-bit amounts fits the 32-bit field and is not clamped.
                for (int i = 0; i < kGeneratorCount; ++i) r.gen[size_t(i)] += offsets[size_t(i)];
                preset.regions.push_back(r);
            }
        }
        font->presets.push_back(std::move(preset));
    }
    for (const Sample& s : font->samples) {
        // ROM samples have their points outside the file, so their addresses cannot be compared
        // with the data read.
        if (s.type & kRomSample) continue;
        if (s.start > s.end || s.end > font->data.size()) {
            *error = "sample \"" + s.name + "\" lies outside the sample data";
            return false;
        }
    }
    return true;
}

bool ReadFile(const std::string& path, SoundFont* font, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration. An empty file gives size 0, which Read refuses before touching the pointer.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Read(bytes.data(), bytes.size(), font, error);
}

}  // namespace sf2
