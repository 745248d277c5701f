/*
 * Builds deflate streams, gzip files and whole zip archives in memory with zlib. Numbers go out
 * low byte first, and one compression routine serves both the raw and the gzip form. The archive
 * writer passes over the entries once, appending local headers and data to the output while it
 * gathers the directory records in a second string, which follows the last entry and is closed by
 * the end record.
 */
#include "tests/support/package_writer.h"

#include <cstdint>
#include <zlib.h>

namespace {
void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A negative `windowBits` makes zlib write a bare deflate stream; 16 added to it gives a gzip
// header and trailer. The buffer is sized from deflateBound so that one Z_FINISH call can take the
// whole input, and total_out then cuts off the unused tail.
std::string Deflate(const std::string& data, int windowBits)
{
    z_stream z = {};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
}  // namespace

std::string DeflateBytes(const std::string& data) { return Deflate(data, -MAX_WBITS); }

std::string GzipBytes(const std::string& data) { return Deflate(data, MAX_WBITS + 16); }

std::string ZipBytes(const std::vector<PackedEntry>& entries, bool descriptors)
{
    constexpr uint32_t kTime = 0x6000, kDate = 0x5A21;  // 2025-01-01 12:00
    std::string out, central;
    for (const PackedEntry& e : entries) {
        bool folder = !e.name.empty() && e.name.back() == '/';
        bool stored = e.stored || folder;
        std::string packed = stored ? e.data : DeflateBytes(e.data);
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        uint32_t flags = descriptors ? 8 : 0;
        // Taken before the local header goes out, because the directory record must point at that
        // header's first byte.
        uint32_t offset = uint32_t(out.size());
        auto header = [&](std::string& to, bool local) {
            Put32(to, local ? 0x04034b50 : 0x02014b50);
            if (!local) Put16(to, 20);  // made by
            Put16(to, 20);
            Put16(to, flags);
            Put16(to, stored ? 0 : 8);
            Put16(to, kTime);
            Put16(to, kDate);
            // The directory record carries the real figures in either case; zeros go into the
            // local header alone.
            bool later = local && descriptors;
            Put32(to, later ? 0 : crc);
            Put32(to, later ? 0 : uint32_t(packed.size()));
            Put32(to, later ? 0 : uint32_t(e.data.size()));
            Put16(to, uint32_t(e.name.size()));
            Put16(to, 0);  // extra field
            if (!local) {
                Put16(to, 0);  // comment
                Put16(to, 0);  // disk
                Put16(to, 0);  // internal attributes
                Put32(to, folder ? 0x10 : 0);
                Put32(to, offset);
            }
            to += e.name;
        };
        header(out, true);
        out += packed;
        if (descriptors) {
            Put32(out, 0x08074b50);
            Put32(out, crc);
            Put32(out, uint32_t(packed.size()));
            Put32(out, uint32_t(e.data.size()));
        }
        header(central, false);
    }
    // Must be read before the directory is appended, or it would point past it.
    uint32_t centralOffset = uint32_t(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}
