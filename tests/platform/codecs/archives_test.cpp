// Zip entries and gzip expansion, over archives and gzip files the tests write with the writing
// side of minizip and zlib or with their own writer: found, missing, empty and folder entries, the
// shapes other tools write, sizes an entry lies about, damaged data, expansions beyond the limit,
// memory failures, reasons given and nothing printed, the pieces and closing of gzip output, and
// relative names taken from the current folder.
#include "platform/codecs/archives.h"

#include "platform/core/memory.h"
#include "platform/files/paths.h"
#include "tests/support/package_writer.h"
#include "tests/support/scratch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace {
// The method comes last with a default, so most entries can be written as {name, data}; 0 stores
// the bytes uncompressed.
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
        // Every step is guarded by ok, so after the first failure no further minizip call is made
        // on the entry, yet the loop ends normally and the archive is still closed. A stored entry
        // is given level 0 to match its method.
        ok = ok && zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                       e.method == 0 ? 0 : Z_DEFAULT_COMPRESSION) == ZIP_OK;
        // Written in slices: minizip takes at most 4 GB a call and the test data can be large.
        for (size_t at = 0; ok && at < e.data.size(); at += 1 << 20) {
            // The last slice takes what is left: 2,500,000 bytes go out as 1,048,576, 1,048,576
            // and 402,848. An empty entry makes no write at all.
            unsigned n = unsigned(std::min<size_t>(1 << 20, e.data.size() - at));
            ok = zipWriteInFileInZip(zip, e.data.data() + at, n) == ZIP_OK;
        }
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first in the condition so that it runs even when ok is already false; the
    // other order would leave the archive open after a failed entry.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// An archive of one deflated entry whose headers declare `declaredSize` and `crc`.
bool WriteLyingZip(const std::string& path, const std::string& data, uLong declaredSize, uLong crc)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    zip_fileinfo info = {};
    // The data is deflated beforehand because the entry is opened in raw mode, where minizip
    // copies the bytes as they come.
    std::string packed = DeflateBytes(data);
    // The final argument, 1, selects raw mode. Minizip then works out neither size nor CRC itself,
    // and zipCloseFileInZipRaw records the two values it is handed, which is how the headers can
    // disagree with the data.
    bool ok = zipOpenNewFileInZip2(zip, "score.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 1) == ZIP_OK &&
              zipWriteInFileInZip(zip, packed.data(), unsigned(packed.size())) == ZIP_OK &&
              zipCloseFileInZipRaw(zip, declaredSize, crc) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

uLong Crc(const std::string& data)
{
    // A running CRC starts from 0, so one call over the whole string gives the value a zip header
    // holds for it.
    return crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
}

// The length comes from the handle and not from a terminator, so zero bytes inside the data
// survive. The handle itself must not be null; only the block it points to may be, and that reads
// as an empty text.
std::string Contents(Handle h) { return std::string(*h != nullptr ? *h : "", GetTailleHandle(h)); }

// Builds the same bytes on every run. One byte in three is pseudo-random and the rest repeat a
// short text, so the result compresses but stays large enough for the tests that cut or damage the
// packed form.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence well defined. The top
        // byte is the one used, since the low bits of such a generator repeat quickly.
        x = x * 1103515245 + 12345;
        // Position 0 is random, 1 is 'n', 2 is 'o', 3 is random and 4 is 'e'. The remainder by 7
        // stays within the seven characters of the text and never reaches its terminator.
        s[i] = i % 3 == 0 ? char(x >> 24) : "<note/>"[i % 7];
    }
    return s;
}

// Counts live memory blocks around each test, so a handle that a test forgets to dispose of, or
// that a failing call leaves behind, fails that test.
class ArchivesTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = LiveBlockCount(); }
    void TearDown() override
    {
        // Comes before the count because a test that ends early could leave allocation failures
        // switched on for the next one.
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
    // The stored entry is built with an explicit length of 3, as a plain literal would end at its
    // zero byte and lose the 'b'. The name ending in a slash makes the folder entry.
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
        // An ASSERT rather than an EXPECT, because Contents dereferences the handle on the next
        // line.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Contents(h), c.contents);
        DisposeZipHandle(h);
    }
}

TEST_F(ArchivesTest, MissingArchivesAndEntriesGiveNullAndTheirReason)
{
    std::string path = scratch.file("doc.mxl");
    ASSERT_TRUE(WriteZip(path, {{"score.xml", "<score/>"}}));
    // Far longer than the 300-byte reason buffer, so the message has to shorten the name; the case
    // below looks only for its beginning.
    const std::string longName(5000, 'n');
    const std::string plain = scratch.write("plain.txt", "not a zip archive");
    const std::string absent = scratch.file("absent.mxl");
    struct Case {
        const char* what;
        const char* archive;
        const char* entry;
        const char* reason;
    };
    // The cases hold pointers into path, longName, absent and plain, so those strings must stay
    // alive and unchanged while the table is in use.
    const Case cases[] = {
        {"missing entry", path.c_str(), "container.xml", "the archive holds no entry container.xml"},
        {"long missing name", path.c_str(), longName.c_str(), "the archive holds no entry nnn"},
        {"missing archive", absent.c_str(), "score.xml", "cannot be found"},
        {"not an archive", plain.c_str(), "score.xml", "not a zip archive"},
        {"no archive", nullptr, "score.xml", "no archive"},
        {"no entry", path.c_str(), nullptr, "no archive or entry"},
    };
    // Nothing reaches standard output: a tool's output there is its result.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty for each case, so a call that fails without giving a reason is caught by
        // the search below and no text is carried over from the case before.
        char reason[300] = "";
        EXPECT_EQ(ExtraitEntreeZip(c.archive, c.entry, reason, sizeof reason), nullptr);
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
        EXPECT_LT(std::strlen(reason), 300u);  // the name in the message is bounded
        // The same arguments go through the call that takes no reason buffer, which must fail
        // alike and also print nothing.
        EXPECT_EQ(UnzipFile(c.archive, c.entry), nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ArchivesTest, EveryShapeOfArchiveIsRead)
{
    const std::string data = Pattern(40000);
    struct Case {
        const char* what;
        std::string archive;
        const char* entry;
    };
    // These archives come from the tests' own writer, which can place sizes after the data and
    // keep backslashes in names. The last case stores a backslash and asks for the entry with a
    // forward slash.
    const std::vector<Case> cases = {
        {"deflated", ZipBytes({{"score.xml", data}}), "score.xml"},
        {"stored", ZipBytes({{"score.xml", data, true}}), "score.xml"},
        {"sizes after the data", ZipBytes({{"META-INF/", ""}, {"score.xml", data}}, true), "score.xml"},
        {"stored, sizes after the data", ZipBytes({{"score.xml", data, true}}, true), "score.xml"},
        {"folders stored with backslashes", ZipBytes({{"music\\score.xml", data}}), "music/score.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = scratch.write("shape.mxl", c.archive);
        Handle h = UnzipFile(path.c_str(), c.entry);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Contents(h), data);
        DisposeZipHandle(h);
    }
}

TEST_F(ArchivesTest, EntriesAreWalkedInOrderUntilTheVisitStops)
{
    std::string path = scratch.write("doc.mxl", ZipBytes({{"META-INF/", ""}, {"a\\b.xml", "b"}, {"c.xml", "c"}, {"d.xml", "d"}}));
    // The visitor's state, reached through the context pointer: the names met so far and how many
    // to accept before stopping.
    struct Walk {
        std::vector<std::string> names;
        size_t stopAfter;
    };
    auto visit = [](const char* name, void* context) {
        auto* w = static_cast<Walk*>(context);
        // Stored as a std::string, so the list keeps its own copy of the name after the visit
        // returns.
        w->names.push_back(name);
        // True asks for the next entry. With stopAfter at 2 the first visit gives 1 < 2 and goes
        // on, the second gives 2 < 2 and ends the walk.
        return w->names.size() < w->stopAfter;
    };
    Walk all{{}, 100};
    char reason[200] = "";
    ASSERT_TRUE(ParcourtEntreesZip(path.c_str(), visit, &all, reason, sizeof reason));
    // Folder entries are visited too, and the name stored as a\b.xml arrives with a forward slash.
    EXPECT_EQ(all.names, (std::vector<std::string>{"META-INF/", "a/b.xml", "c.xml", "d.xml"}));
    Walk two{{}, 2};
    // A walk that the visitor ends early still counts as a success, so the result is true here as
    // well.
    ASSERT_TRUE(ParcourtEntreesZip(path.c_str(), visit, &two, reason, sizeof reason));
    EXPECT_EQ(two.names.size(), 2u);

    Walk none{{}, 100};
    // The path is a temporary that lives until the end of the full expression, long enough for the
    // call to use its characters.
    EXPECT_FALSE(ParcourtEntreesZip(scratch.write("text.mxl", "<score/>").c_str(), visit, &none, reason, sizeof reason));
    EXPECT_NE(std::string(reason).find("not a zip archive"), std::string::npos) << reason;
    EXPECT_TRUE(none.names.empty());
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
        // Each cut loses the end record, which a zip file without a comment carries in its last 22
        // bytes; even the mildest cut takes 10 of them.
        std::string cutPath = scratch.write("cut.mxl", archive.substr(0, cut));
        EXPECT_EQ(UnzipFile(cutPath.c_str(), "score.xml"), nullptr);
    }
    // Damaged compressed data: an inflate error or a CRC that does not match, never a success.
    for (size_t at : {size_t(100), size_t(1000), size_t(5000)}) {
        SCOPED_TRACE(at);
        std::string damaged = archive;
        // Offset 100 already lies in the compressed data, as the local header takes 30 bytes and
        // the name 9. An XOR with a non-zero value is certain to change the byte, and each pass
        // starts from an intact copy.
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
    // The CRC given is the right one, so the declared size is the only false value: 1,000,000 for
    // 20,000 bytes.
    Handle h = UnzipFile(path.c_str(), "score.xml");
    ASSERT_NE(h, nullptr);
    // Contents takes its length from the handle, so this also checks that the handle has 20,000
    // bytes and not the declared million.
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
    char reason[300] = "";
    EXPECT_EQ(ExtraitEntreeZip(path.c_str(), "score.xml", reason, sizeof reason), nullptr);
    EXPECT_STREQ(reason, "the entry score.xml expands to more than 64 MB");
    Handle h = UnzipFile(path.c_str(), "fits.xml");
    ASSERT_NE(h, nullptr);
    // The limit is inclusive: an entry of exactly kTailleMaxEntreeZip bytes comes out whole, while
    // one byte more is refused above.
    EXPECT_EQ(GetTailleHandle(h), kTailleMaxEntreeZip);
    DisposeZipHandle(h);
}

TEST_F(ArchivesTest, MemoryFailuresGiveNullAndLeaveNothing)
{
    const std::string data = Pattern(200000);
    std::string path = scratch.file("doc.mxl");
    ASSERT_TRUE(WriteZip(path, {{"score.xml", data}}));
    bool succeeded = false;
    // Each turn moves the failure one allocation further on, so every allocation UnzipFile makes
    // is the failing one once, until a turn gets through. The bound of 40 ends the loop if none
    // does.
    for (long n = 0; n < 40 && !succeeded; n++) {
        SCOPED_TRACE(n);
        FailAllocationsAfter(n);
        Handle h = UnzipFile(path.c_str(), "score.xml");
        // Switched off as soon as the call returns, so that the failure applies to UnzipFile and
        // not to the checks.
        StopAllocationFailure();
        // Null is an accepted answer on any turn, but a handle must hold everything; partial
        // contents would fail the comparison.
        if (h != nullptr) {
            EXPECT_EQ(Contents(h), data);
            DisposeZipHandle(h);
            succeeded = true;
        }
    }
    // Without this check, a call that returned null on all 40 turns would pass.
    EXPECT_TRUE(succeeded);
}

// An output stream that records the size of every write reaching it.
struct Recorder {
    std::vector<size_t> writes;
    std::string data;
    size_t failAfter = SIZE_MAX;  // bytes accepted before writes fail
    bool closed = false;
};

// Makes a FILE whose writes and close land in the recorder, by way of glibc's fopencookie. The
// recorder must outlive the stream, since the callbacks write through its address.
FILE* RecordingStream(Recorder* r)
{
    cookie_io_functions_t io = {};
    io.write = [](void* cookie, const char* buffer, size_t size) -> ssize_t {
        auto* rec = static_cast<Recorder*>(cookie);
        // A write is taken whole or not at all: with failAfter at 1000, a first write of 204,800
        // bytes records nothing. Returning 0 is how a cookie stream reports a failed write to
        // stdio.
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
    // The write is skipped for empty data, but gzclose still produces a valid gzip file that
    // expands to nothing.
    if (!data.empty()) gzwrite(gz, data.data(), unsigned(data.size()));
    gzclose(gz);
    return path;
}

TEST_F(ArchivesTest, GzipIsExpandedInPiecesAndTheOutputClosed)
{
    const std::string data = Pattern(300000);
    std::string path = WriteGzip(scratch, "score.xmz", data);
    Recorder r;
    // The call takes over the output stream and closes it, so the test keeps no pointer to it and
    // checks the closing through the recorder.
    ASSERT_EQ(ZLibDecompressWithHeader(path.c_str(), RecordingStream(&r)), 0);
    // 300,000 bytes come as one full piece of 204,800 and the remaining 95,200.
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
    // The trailer is the last 8 bytes, four of CRC and then four of length, so size - 6 is the
    // third byte of the CRC.
    badCrc[good.size() - 6] = char(badCrc[good.size() - 6] ^ 1);  // the trailer's CRC

    struct Case {
        const char* what;
        std::string path;
        size_t failAfter;
        int result;
    };
    // Input that cannot be read or verified gives -1, and an output that refuses a write gives -2.
    // Dropping the last 4 bytes removes the trailer's length and leaves its CRC, so an incomplete
    // trailer counts as a failure too.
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
        // A fresh recorder for each case, since the bytes already recorded count towards failAfter
        // and closed would stay true.
        Recorder r;
        r.failAfter = c.failAfter;
        EXPECT_EQ(ZLibDecompressWithHeader(c.path.c_str(), RecordingStream(&r)), c.result);
        EXPECT_TRUE(r.closed);
    }
    Recorder r;
    EXPECT_EQ(ZLibDecompressWithHeader(nullptr, RecordingStream(&r)), -1);
    EXPECT_TRUE(r.closed);
    // The input exists here, so the missing output alone causes the failure.
    EXPECT_EQ(ZLibDecompressWithHeader(scratch.file("score.xmz").c_str(), nullptr), -1);
}

TEST_F(ArchivesTest, GzipExpansionIsBoundedLikeAnEntry)
{
    // A file of 64 kB that expands to more than the limit is refused once the limit is reached.
    Recorder fits, bomb;
    std::string path = scratch.write("fits.xmz", GzipBytes(std::string(kTailleMaxEntreeZip, ' ')));
    EXPECT_EQ(ZLibDecompressWithHeader(path.c_str(), RecordingStream(&fits)), 0);
    EXPECT_EQ(fits.data.size(), size_t(kTailleMaxEntreeZip));
    path = scratch.write("bomb.xmz", GzipBytes(std::string(kTailleMaxEntreeZip + 1, ' ')));
    // Shows that the size on disk gives no warning: under 100,000 bytes expand past the limit, so
    // the count has to be kept while expanding.
    EXPECT_LT(ScratchFolder::read(path).size(), 100000u);
    EXPECT_EQ(ZLibDecompressWithHeader(path.c_str(), RecordingStream(&bomb)), -4);
    // Pieces written before the limit was met may remain in the output, but their total never
    // passes it.
    EXPECT_LE(bomb.data.size(), size_t(kTailleMaxEntreeZip));
    EXPECT_TRUE(bomb.closed);
    EXPECT_STREQ(RaisonEchecGzip(-4), "the gzip file expands to more than 64 MB");
    for (int result : {-1, -2, -3}) EXPECT_STRNE(RaisonEchecGzip(result), "") << result;
}

TEST_F(ArchivesTest, GzipWithoutMemoryFailsAndClosesTheOutput)
{
    // Written before allocations start to fail, so only the expansion meets the failure.
    std::string path = WriteGzip(scratch, "score.xmz", Pattern(1000));
    Recorder r;
    FailAllocationsAfter(0);
    EXPECT_EQ(ZLibDecompressWithHeader(path.c_str(), RecordingStream(&r)), -1);
    StopAllocationFailure();
    EXPECT_TRUE(r.closed);
}

// A relative name is a file of the current folder, as for every file call: never one of the
// process's working directory, where anyone may have left a file of that name.
TEST_F(ArchivesTest, RelativeNamesAreFilesOfTheCurrentFolder)
{
    std::string current = scratch.mkdir("current");
    std::string planted = scratch.mkdir("planted");
    for (const std::string& folder : {current, planted}) {
        // Each file contains the path of its own folder, so the contents tell which copy was
        // opened. The scratch prefix is removed because write takes a name relative to the scratch
        // folder.
        scratch.write(folder.substr(scratch.path().size()) + "doc.mxl", ZipBytes({{"score.xml", folder}}));
        scratch.write(folder.substr(scratch.path().size()) + "doc.xmz", GzipBytes(folder));
    }
    // With a null buffer, getcwd allocates the result with malloc, hence the std::free below.
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(0, chdir(planted.c_str()));
    PreservePath();
    ASSERT_EQ(noErr, SetPath(current.c_str(), 0));
    // The results are only stored here and checked once both folders are restored, because a
    // failed ASSERT returns at once and would leave the process in the planted folder.
    Handle h = UnzipFile("doc.mxl", "score.xml");
    Recorder r;
    int expanded = ZLibDecompressWithHeader("doc.xmz", RecordingStream(&r));
    RestorePath();
    EXPECT_EQ(0, chdir(saved));
    std::free(saved);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Contents(h), current);
    DisposeZipHandle(h);
    EXPECT_EQ(expanded, 0);
    EXPECT_EQ(r.data, current);
}
}  // namespace
