// One score as plain "xml", as "mxl" with and without its container, and as "xmz" gives one
// model; damaged packages and documents fail with their reason, on the command line too.
#include "tests/import/musicxml/musicxml_fixture.h"
#include "tests/import/musicxml/musicxml_page_fixture.h"

#include <cstdio>
#include <sys/wait.h>
#include <zlib.h>

namespace {

std::string Gzip(const std::string& data)
{
    z_stream z = {};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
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

std::string Container(const std::string& rootfile)
{
    return "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"" + rootfile +
           "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>";
}

int RunCommand(const std::string& command, std::string* out)
{
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MusicXmlPackagingTest : public MusicXmlTest {};

TEST_F(MusicXmlPackagingTest, EveryPackageGivesTheSameModel)
{
    std::string xml = ScratchFolder::read(Corpus("42b-MultiVoice-MidMeasureClefChange.xml"));
    ASSERT_FALSE(xml.empty());
    std::string plain = LoadText(scratch_.write("score.xml", xml));
    ASSERT_FALSE(plain.empty());
    ASSERT_NE(std::string::npos, plain.find("{\"kind\": 13,")) << "the model holds the fp dynamic";

    // The container may name an entry in a folder; without a container the archive's own name.
    std::string packed = scratch_.file("packed.mxl");
    ASSERT_TRUE(WriteZipFile(packed, {{"META-INF/container.xml", Container("music/inside.xml")},
                                      {"music/other.xml", "<not-this/>"},
                                      {"music/inside.xml", xml}}));
    std::string bare = scratch_.file("bare.mxl");
    ASSERT_TRUE(WriteZipFile(bare, {{"bare.xml", xml}}));
    std::string gz = scratch_.write("score.xmz", Gzip(xml));
    EXPECT_EQ(plain, LoadText(packed));
    EXPECT_EQ(plain, LoadText(bare));
    EXPECT_EQ(plain, LoadText(gz));
}

TEST_F(MusicXmlPackagingTest, DamagedPackagesFailWithTheirReason)
{
    std::string xml = ScratchFolder::read(Corpus("21a-Chord-Basic.xml"));
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    std::string noContainer = scratch_.file("nocontainer.mxl");
    ASSERT_TRUE(WriteZipFile(noContainer, {{"elsewhere.xml", xml}}));
    std::string badContainer = scratch_.file("badcontainer.mxl");
    ASSERT_TRUE(WriteZipFile(badContainer, {{"META-INF/container.xml", "<container><rootfiles>"}, {"badcontainer.xml", xml}}));
    std::string gz = Gzip(xml);
    const Case cases[] = {
        {"zip without container or named entry", noContainer, "zip archive"},
        {"not a zip at all", scratch_.write("text.mxl", xml), "zip archive"},
        {"gzip cut short", scratch_.write("short.xmz", gz.substr(0, gz.size() / 2)), "gzip"},
        {"malformed XML", scratch_.write("bad.xml", "<score-partwise><part-list></score-partwise>"), "line"},
        {"not XML", scratch_.write("empty.xml", ""), ""},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_TRUE(Load(c.path, &reason).IsNull()) << c.name;
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << c.name << ": " << reason;
    }
    // A container that cannot be parsed falls back to the entry named after the archive.
    std::string reason;
    EXPECT_FALSE(Load(badContainer, &reason).IsNull()) << reason;
}

TEST_F(MusicXmlPackagingTest, CommandPrintsTheModelOrTheReason)
{
    std::string out;
    ASSERT_EQ(0, RunCommand(std::string(ZV_DUMP_PATH) + " " + Corpus("21a-Chord-Basic.xml"), &out));
    bool ok = false;
    JsonValue doc = JsonValue::Parse(out, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ("musicxml", doc["format"].Str());
    std::string err;
    std::string bad = scratch_.write("broken.xml", "<score-partwise><part-list>");
    EXPECT_EQ(1, RunCommand(std::string(ZV_DUMP_PATH) + " " + bad + " 2>&1 >/dev/null", &err));
    EXPECT_NE(std::string::npos, err.find("broken.xml")) << err;
    EXPECT_NE(std::string::npos, err.find("line")) << err;
}

}  // namespace
