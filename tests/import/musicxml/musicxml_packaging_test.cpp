// One score as plain "xml" or "musicxml", as "mxl" in every shape other tools write, and as "xmz"
// gives one model; damaged packages and documents fail with their reason, on the command line too,
// where the model alone reaches the standard output.
#include "tests/import/musicxml/musicxml_fixture.h"
#include "tests/import/musicxml/musicxml_packages.h"

#include <cstdio>
#include <sys/wait.h>

namespace {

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

    for (const Package& p : Packages(xml)) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(plain, LoadText(scratch_.write(p.name, p.bytes)));
    }
}

TEST_F(MusicXmlPackagingTest, DamagedPackagesFailWithTheirReason)
{
    std::string xml = ScratchFolder::read(Corpus("21a-Chord-Basic.xml"));
    std::string badContainer = scratch_.write(
        "badcontainer.mxl", ZipBytes({{"META-INF/container.xml", "<container><rootfiles>"}, {"badcontainer.xml", xml}}));
    for (const Package& p : DamagedPackages(xml)) {
        std::string reason;
        EXPECT_TRUE(Load(scratch_.write(p.name, p.bytes), &reason).IsNull()) << p.name;
        EXPECT_NE(std::string::npos, reason.find(p.reason)) << p.name << ": " << reason;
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

    // An archive is unpacked in the process: the standard output holds the model alone.
    std::string xml = ScratchFolder::read(Corpus("21a-Chord-Basic.xml"));
    std::string archive = scratch_.write("chords.mxl", ZipBytes({{"META-INF/container.xml", Container("chords.xml")},
                                                                 {"chords.xml", xml}}));
    out.clear();
    ASSERT_EQ(0, RunCommand(std::string(ZV_DUMP_PATH) + " " + archive, &out));
    JsonValue::Parse(out, &ok);
    EXPECT_TRUE(ok) << out.substr(0, 200);
    err.clear();
    std::string outside = scratch_.write("outside.mxl", ZipBytes({{"META-INF/container.xml", Container("../chords.xml")}}));
    EXPECT_EQ(1, RunCommand(std::string(ZV_DUMP_PATH) + " " + outside + " 2>&1 >/dev/null", &err));
    EXPECT_NE(std::string::npos, err.find("outside.mxl")) << err;
    EXPECT_NE(std::string::npos, err.find("outside the archive")) << err;
}

}  // namespace
