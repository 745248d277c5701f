// A writer of small SoundFont 2 files for the tests: samples, instruments of zones with their
// generators, presets of one zone per instrument (with preset generators of their own).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sf2test {

struct Gen {
    uint16_t oper;
    uint16_t amount;  // a signed value cast, or lo | hi << 8 for a range
};
// The low bound goes in the low byte and so comes first in the file: 36 to 60 gives 0x3C24,
// written as 24 3C. Both bounds must fit in a byte.
inline Gen Range(uint16_t oper, int lo, int hi) { return {oper, uint16_t(lo | hi << 8)}; }
// Negative amounts keep their two's complement bits: -1 becomes 0xFFFF.
inline Gen Value(uint16_t oper, int v) { return {oper, uint16_t(int16_t(v))}; }

struct Sample {
    std::string name;
    std::vector<int16_t> data;
    uint32_t loopStart = 0, loopEnd = 0;  // relative to the sample's first point
    uint32_t rate = 44100;
    uint8_t key = 60;
    int8_t correction = 0;
    uint16_t type = 1;
};

struct Instrument {
    std::string name;
    std::vector<std::vector<Gen>> zones;  // the generators of each zone (end each with sampleID)
};

struct Preset {
    std::string name;
    int program = 0, bank = 0;
    // Index into Writer::instruments; it is written as given, without a range check.
    int instrument = 0;
    std::vector<Gen> gens;  // preset generators of its one zone (the instrument is added last)
};

// A sine of `periods` whole periods of `length` points at the given amplitude.
inline std::vector<int16_t> Sine(size_t length, double periods, double amplitude)
{
    std::vector<int16_t> v(length);
    // The point after the last would fall on the phase of the first, so a whole number of periods
    // loops without a jump. The cast does not clamp, so the amplitude must stay within 32767.
    for (size_t i = 0; i < length; ++i)
        v[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * periods * double(i) / double(length))));
    return v;
}

// Fill the three lists, then call `bytes`, which derives all offsets and indexes from their order
// and leaves the lists unchanged. Records refer to each other by position, so reordering
// instruments changes what the presets play.
class Writer {
public:
    std::vector<Sample> samples;
    std::vector<Instrument> instruments;
    std::vector<Preset> presets;

    std::string bytes() const
    {
        std::string smpl, shdr;
        for (const Sample& s : samples) {
            // Positions count points, not bytes, from the start of the shared sample data. After a
            // first sample of 100 points and its 46 zeros the next starts at 146, and its
            // loopStart of 10 is written as 156.
            uint32_t start = uint32_t(smpl.size() / 2);
            for (int16_t v : s.data) put16(&smpl, uint16_t(v));
            for (int i = 0; i < 46; ++i) put16(&smpl, 0);  // the 46 zero points after each sample
            header(&shdr, s.name, start, start + uint32_t(s.data.size()), start + s.loopStart, start + s.loopEnd,
                   s.rate, s.key, s.correction, s.type);
        }
        header(&shdr, "EOS", 0, 0, 0, 0, 0, 0, 0, 0);

        std::string inst, ibag, igen;
        for (const Instrument& in : instruments) {
            name(&inst, in.name);
            // The index of this instrument's first zone, at four bytes a zone record. The number
            // of zones is not stored: a reader subtracts this index from that of the next record,
            // so it must be taken before the zones are added.
            put16(&inst, uint16_t(ibag.size() / 4));
            for (const auto& zone : in.zones) {
                put16(&ibag, uint16_t(igen.size() / 4));
                put16(&ibag, 0);
                for (const Gen& g : zone) put16(&igen, g.oper), put16(&igen, g.amount);
            }
        }
        // The closing records give the last instrument and the last zone an end: their indexes are
        // the totals. Without them a reader could not tell how many zones or generators the last
        // ones have.
        name(&inst, "EOI");
        put16(&inst, uint16_t(ibag.size() / 4));
        put16(&ibag, uint16_t(igen.size() / 4)), put16(&ibag, 0);
        put32(&igen, 0);

        std::string phdr, pbag, pgen;
        for (const Preset& p : presets) {
            name(&phdr, p.name);
            put16(&phdr, uint16_t(p.program));
            put16(&phdr, uint16_t(p.bank));
            put16(&phdr, uint16_t(pbag.size() / 4));
            put32(&phdr, 0), put32(&phdr, 0), put32(&phdr, 0);
            put16(&pbag, uint16_t(pgen.size() / 4));
            put16(&pbag, 0);
            for (const Gen& g : p.gens) put16(&pgen, g.oper), put16(&pgen, g.amount);
            // Generator 41 names the instrument and must be the last in a preset zone, so it
            // follows the preset's own generators.
            put16(&pgen, 41), put16(&pgen, uint16_t(p.instrument));
        }
        name(&phdr, "EOP");
        put16(&phdr, 0), put16(&phdr, 0), put16(&phdr, uint16_t(pbag.size() / 4));
        put32(&phdr, 0), put32(&phdr, 0), put32(&phdr, 0);
        put16(&pbag, uint16_t(pgen.size() / 4)), put16(&pbag, 0);
        put32(&pgen, 0);

        // The lengths are passed because the literals hold zero bytes, at which a plain conversion
        // to std::string would stop.
        std::string info = chunk("ifil", std::string("\x02\x00\x01\x00", 4)) + chunk("INAM", std::string("Test\0\0", 6));
        // The format fixes the order of these chunks. No modulators are written, so `pmod` and
        // `imod` hold just their closing record of ten zero bytes.
        std::string pdta = chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", std::string(10, '\0')) +
                           chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                           chunk("imod", std::string(10, '\0')) + chunk("igen", igen) + chunk("shdr", shdr);
        std::string body = "sfbk" + list("INFO", info) + list("sdta", chunk("smpl", smpl)) + list("pdta", pdta);
        return chunk("RIFF", body);
    }

private:
    static void put16(std::string* b, uint16_t v) { b->push_back(char(v & 0xFF)), b->push_back(char(v >> 8)); }
    static void put32(std::string* b, uint32_t v) { put16(b, uint16_t(v)), put16(b, uint16_t(v >> 16)); }
    static void name(std::string* b, const std::string& n)
    {
        // Cut to 19 characters so that the 20-byte field ends in at least one zero.
        std::string padded = n.substr(0, 19);
        padded.resize(20, '\0');
        *b += padded;
    }
    static void header(std::string* b, const std::string& n, uint32_t start, uint32_t end, uint32_t loopStart,
                       uint32_t loopEnd, uint32_t rate, uint8_t key, int8_t correction, uint16_t type)
    {
        name(b, n);
        put32(b, start), put32(b, end), put32(b, loopStart), put32(b, loopEnd), put32(b, rate);
        b->push_back(char(key)), b->push_back(char(correction));
        put16(b, 0), put16(b, type);
    }
    static std::string chunk(const char* tag, const std::string& data)
    {
        std::string b(tag, 4);
        put32(&b, uint32_t(data.size()));
        b += data;
        // Chunks start at even offsets. The pad byte is left out of the chunk's own size, yet
        // counts in that of the enclosing one: 3 bytes of data give size 3 and 12 bytes in all.
        if (data.size() & 1) b.push_back('\0');
        return b;
    }
    static std::string list(const char* tag, const std::string& data) { return chunk("LIST", tag + data); }
};

}  // namespace sf2test
