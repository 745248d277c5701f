// Zip entries and gzip expansion, over archives and gzip files the tests write with the writing
// side of minizip and zlib: found, missing, empty and folder entries, sizes an entry lies about,
// damaged data, memory failures, and the pieces and closing of gzip output.
#include "platform/codecs/archives.h"

#include "platform/core/memory.h"
#include "tests/support/scratch.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace {
struct Entry {
    std::string name;
    std::string data;
    int method = Z_DEFLATED;
};

// Writes a zip archive holding the entries; true when it was written.
bool WriteZip(const std::string& path, const std::vector<Entry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const Entry& e : entries) {
        zip_fileinfo info = {};
        ok = ok && zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                       e.method == 0 ? 0 : Z_DEFAULT_COMPRESSION) == ZIP_OK;
        // Written in slices: minizip takes at most 4 GB a call and the test data can be large.
        for (size_t at = 0; ok && at < e.data.size(); at += 1 << 20) {
            unsigned n = unsigned(std::min<size_t>(1 << 20, e.data.size() - at));
            ok = zipWriteInFileInZip(zip, e.data.data() + at, n) == ZIP_OK;
        }
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::string RawDeflate(const std::string& data)
{
    z_stream z = {};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An archive of one deflated entry whose headers declare `declaredSize` and `crc`.
bool WriteLyingZip(const std::string& path, const std::string& data, uLong declaredSize, uLong crc)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    zip_fileinfo info = {};
    std::string packed = RawDeflate(data);
    bool ok = zipOpenNewFileInZip2(zip, "score.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 1) == ZIP_OK &&
              zipWriteInFileInZip(zip, packed.data(), unsigned(packed.size())) == ZIP_OK &&
              zipCloseFileInZipRaw(zip, declaredSize, crc) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

uLong Crc(const std::string& data)
{
    return crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
}

std::string Contents(Handle h) { return std::string(*h != nullptr ? *h : "", GetTailleHandle(h)); }

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245 + 12345;
        s[i] = i % 3 == 0 ? char(x >> 24) : "<note/>"[i % 7];
    }
    return s;
}

class ArchivesTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = LiveBlockCount(); }
    void TearDown() override
    {
        StopAllocationFailure();
        EXPECT_EQ(LiveBlockCount(), liveBefore) << "blocks left behind";
    }

    ScratchFolder scratch;
    AlertCapture alerts;  // memory failures show alerts
    long liveBefore = 0;
};

TEST_F(ArchivesTest, EntriesComeOutWhole)
{
    const std::string big = Pattern(300000);
    std::string path = scratch.file("doc.mxl");
    ASSERT_TRUE(WriteZip(path, {{"META-INF/container.xml", "<container/>"},
                                {"Score.xml", big},
                                {"stored.bin", std::string("a\0b", 3), 0},
                                {"empty.txt", ""},
                                {"images/", ""}}));
    struct Case {
        const char* name;
        std::string contents;
    };
    const std::vector<Case> cases = {
        {"META-INF/container.xml", "<container/>"},
        {"Score.xml", big},
        {"score.XML", big},  // names are compared without regard to case
        {"stored.bin", std::string("a\0b", 3)},
        {"empty.txt", ""},  // an empty handle, not a failure
        {"images/", ""},    // a folder counts as an empty entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h = UnzipFile(path.c_str(), c.name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Contents(h), c.contents);
        DisposeZipHandle(h);
    }
}

TEST_F(ArchivesTest, MissingArchivesAndEntriesGiveNullAndLeaveNothing)
{
    std::string path = scratch.file("doc.mxl");
    ASSERT_TRUE(WriteZip(path, {{"score.xml", "<score/>"}}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(UnzipFile(path.c_str(), "container.xml"), nullptr);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("file container.xml not found in the zipfile"), std::string::npos) << console;

    // The name in the message is bounded, whatever the caller passes.
    std::string longName(5000, 'n');
    testing::internal::CaptureStdout();
    EXPECT_EQ(UnzipFile(path.c_str(), longName.c_str()), nullptr);
    console = testing::internal::GetCapturedStdout();
    EXPECT_LT(console.size(), 400u);

    EXPECT_EQ(UnzipFile(scratch.file("absent.mxl").c_str(), "score.xml"), nullptr);
    EXPECT_EQ(UnzipFile(scratch.write("plain.txt", "not a zip archive").c_str(), "score.xml"), nullptr);
    EXPECT_EQ(UnzipFile(nullptr, "score.xml"), nullptr);
    EXPECT_EQ(UnzipFile(path.c_str(), nullptr), nullptr);
}

TEST_F(ArchivesTest, DamagedArchivesFail)
{
    const std::string data = Pattern(50000);
    std::string path = scratch.file("doc.mxl");
    ASSERT_TRUE(WriteZip(path, {{"score.xml", data}}));
    std::string archive = ScratchFolder::read(path);

    // Cut anywhere, the archive cannot be read.
    for (size_t cut : {size_t(0), size_t(10), archive.size() / 2, archive.size() - 10}) {
        SCOPED_TRACE(cut);
        std::string cutPath = scratch.write("cut.mxl", archive.substr(0, cut));
        EXPECT_EQ(UnzipFile(cutPath.c_str(), "score.xml"), nullptr);
    }
    // Damaged compressed data: an inflate error or a CRC that does not match, never a success.
    for (size_t at : {size_t(100), size_t(1000), size_t(5000)}) {
        SCOPED_TRACE(at);
        std::string damaged = archive;
        damaged[at] = char(damaged[at] ^ 0x5A);
        std::string damagedPath = scratch.write("damaged.mxl", damaged);
        EXPECT_EQ(UnzipFile(damagedPath.c_str(), "score.xml"), nullptr);
    }
}

TEST_F(ArchivesTest, DeclaredSizesAreNotTrusted)
{
    const std::string data = Pattern(20000);
    std::string path = scratch.file("lying.mxl");

    // Declared larger than the data: what is really there, no more.
    ASSERT_TRUE(WriteLyingZip(path, data, 1000000, Crc(data)));
    Handle h = UnzipFile(path.c_str(), "score.xml");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Contents(h), data);
    DisposeZipHandle(h);

    // Declared smaller: the entry is cut there and its CRC no longer matches.
    ASSERT_TRUE(WriteLyingZip(path, data, 100, Crc(data)));
    EXPECT_EQ(UnzipFile(path.c_str(), "score.xml"), nullptr);
}

TEST_F(ArchivesTest, EntriesBeyondTheLimitAreRefused)
{
    std::string path = scratch.file("bomb.mxl");
    // A few kilobytes in the archive, more than the limit once expanded.
    ASSERT_TRUE(WriteZip(path, {{"score.xml", std::string(kTailleMaxEntreeZip + 1, ' ')},
                                {"fits.xml", std::string(kTailleMaxEntreeZip, ' ')}}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(UnzipFile(path.c_str(), "score.xml"), nullptr);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("entry larger than"), std::string::npos) << console;
    Handle h = UnzipFile(path.c_str(), "fits.xml");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetTailleHandle(h), kTailleMaxEntreeZip);
    DisposeZipHandle(h);
}

TEST_F(ArchivesTest, MemoryFailuresGiveNullAndLeaveNothing)
{
    const std::string data = Pattern(200000);
    std::string path = scratch.file("doc.mxl");
    ASSERT_TRUE(WriteZip(path, {{"score.xml", data}}));
    bool succeeded = false;
    for (long n = 0; n < 40 && !succeeded; n++) {
        SCOPED_TRACE(n);
        FailAllocationsAfter(n);
        Handle h = UnzipFile(path.c_str(), "score.xml");
        StopAllocationFailure();
        if (h != nullptr) {
            EXPECT_EQ(Contents(h), data);
            DisposeZipHandle(h);
            succeeded = true;
        }
    }
    EXPECT_TRUE(succeeded);
}

// An output stream that records the size of every write reaching it.
struct Recorder {
    std::vector<size_t> writes;
    std::string data;
    size_t failAfter = SIZE_MAX;  // bytes accepted before writes fail
    bool closed = false;
};

FILE* RecordingStream(Recorder* r)
{
    cookie_io_functions_t io = {};
    io.write = [](void* cookie, const char* buffer, size_t size) -> ssize_t {
        auto* rec = static_cast<Recorder*>(cookie);
        if (rec->data.size() + size > rec->failAfter) return 0;
        rec->writes.push_back(size);
        rec->data.append(buffer, size);
        return ssize_t(size);
    };
    io.close = [](void* cookie) -> int {
        static_cast<Recorder*>(cookie)->closed = true;
        return 0;
    };
    FILE* f = ::fopencookie(r, "w", io);
    // Unbuffered, so that each write of the expander reaches the recorder as it was made.
    if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

std::string WriteGzip(const ScratchFolder& scratch, const std::string& name, const std::string& data)
{
    std::string path = scratch.file(name);
    gzFile gz = gzopen(path.c_str(), "wb");
    if (gz == nullptr) return "";
    if (!data.empty()) gzwrite(gz, data.data(), unsigned(data.size()));
    gzclose(gz);
    return path;
}

TEST_F(ArchivesTest, GzipIsExpandedInPiecesAndTheOutputClosed)
{
    const std::string data = Pattern(300000);
    std::string path = WriteGzip(scratch, "score.xmz", data);
    Recorder r;
    ASSERT_EQ(ZLibDecompressWithHeader(path.c_str(), RecordingStream(&r)), 0);
    EXPECT_EQ(r.writes, (std::vector<size_t>{204800, 95200}));
    EXPECT_EQ(r.data, data);
    EXPECT_TRUE(r.closed);

    Recorder empty;
    ASSERT_EQ(ZLibDecompressWithHeader(WriteGzip(scratch, "empty.xmz", "").c_str(), RecordingStream(&empty)), 0);
    EXPECT_TRUE(empty.writes.empty());
    EXPECT_TRUE(empty.closed);
}

TEST_F(ArchivesTest, GzipFailuresCloseTheOutput)
{
    const std::string data = Pattern(300000);
    std::string good = ScratchFolder::read(WriteGzip(scratch, "score.xmz", data));
    std::string damagedData = good;
    damagedData[good.size() / 2] = char(damagedData[good.size() / 2] ^ 0x5A);
    std::string badCrc = good;
    badCrc[good.size() - 6] = char(badCrc[good.size() - 6] ^ 1);  // the trailer's CRC

    struct Case {
        const char* what;
        std::string path;
        size_t failAfter;
        int result;
    };
    const std::vector<Case> cases = {
        {"truncated", scratch.write("cut.xmz", good.substr(0, good.size() / 2)), SIZE_MAX, -1},
        {"trailer cut", scratch.write("cut8.xmz", good.substr(0, good.size() - 4)), SIZE_MAX, -1},
        {"damaged data", scratch.write("damaged.xmz", damagedData), SIZE_MAX, -1},
        {"bad CRC", scratch.write("crc.xmz", badCrc), SIZE_MAX, -1},
        {"missing file", scratch.file("absent.xmz"), SIZE_MAX, -1},
        {"short write", scratch.write("good.xmz", good), 1000, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        r.failAfter = c.failAfter;
        EXPECT_EQ(ZLibDecompressWithHeader(c.path.c_str(), RecordingStream(&r)), c.result);
        EXPECT_TRUE(r.closed);
    }
    Recorder r;
    EXPECT_EQ(ZLibDecompressWithHeader(nullptr, RecordingStream(&r)), -1);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(ZLibDecompressWithHeader(scratch.file("score.xmz").c_str(), nullptr), -1);
}

TEST_F(ArchivesTest, GzipWithoutMemoryFailsAndClosesTheOutput)
{
    std::string path = WriteGzip(scratch, "score.xmz", Pattern(1000));
    Recorder r;
    FailAllocationsAfter(0);
    EXPECT_EQ(ZLibDecompressWithHeader(path.c_str(), RecordingStream(&r)), -1);
    StopAllocationFailure();
    EXPECT_TRUE(r.closed);
}
}  // namespace
