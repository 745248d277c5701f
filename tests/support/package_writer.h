// Zip archives and gzip files as bytes, written by the tests' own writer so that every shape the
// readers meet can be made: stored or deflated entries, sizes and check sums after the data (the
// data descriptors of archives written as a stream), folder entries, names as stored.
#pragma once

#include <string>
#include <vector>

struct PackedEntry {
    std::string name;
    std::string data;
    bool stored = false;  // else deflated
};

// A zip archive of the entries in their order. With `descriptors`, each entry's local header
// leaves its check sum and sizes at 0 and a data descriptor after the data gives them.
std::string ZipBytes(const std::vector<PackedEntry>& entries, bool descriptors = false);
// The data as a gzip file.
std::string GzipBytes(const std::string& data);
// The data as a raw deflate stream.
std::string DeflateBytes(const std::string& data);
