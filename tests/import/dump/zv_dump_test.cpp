// zv-dump on native files: the JSON it prints holds what the rich test file holds (staves,
// measures and their signatures, signs with their links and marks, repeats and the played order),
// and the command reports a file it cannot read on standard error with a failure status.
#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tests/import/json_value.h"
#include "tests/score/score_fixture.h"
#include "tests/support/native_fixtures.h"
#include "tools/zv_dump/formats.h"
#include "tools/zv_dump/score_dump.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

// Each test saves a native document to a scratch file, turns it into JSON and compares fields with
// the values the document was built from. The tests of content go through Dump, which loads, dumps
// and parses in this process; the command test runs the built executable through a shell to see
// its exit status and output streams. The tablature tests first alter a common document's notes
// and instrument record, which together decide the fields expected. Sample streams and temporary
// files are state shared between tests, so the fixture resets them before and after each one.
class ZvDumpNativeTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ResetSampleStreamsForTests();
        ResetTempFilesForTests();
        // Creating and disposing one stream here means that whatever the first stream sets up and
        // keeps already exists when the base set-up runs.
        DisposeFlux(CreateFlux("warm-up", 0, 1));
        ScoreTest::SetUp();
        OpenStaffNames();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the base fixture finishes while the streams and temporary files
        // it may still use are in place.
        ScoreTest::TearDown();
        ResetSampleStreamsForTests();
        ResetTempFilesForTests();
    }

    JsonValue Dump(const std::string& path)
    {
        DialogPartition document;
        std::string reason;
        const char* format = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return no value and this method
        // must return one.
        EXPECT_TRUE(ChargeDocument(&document, path.c_str(), &reason, &format)) << reason;
        std::string text = DumpDocument(&document, format);
        // The dump is already held in its own string, so the document can go before the parse.
        LibereDocument(&document);
        bool ok = false;
        JsonValue v = JsonValue::Parse(text, &ok);
        EXPECT_TRUE(ok) << text.substr(0, 400);
        return v;
    }

    AlertCapture alerts_;
};

TEST_F(ZvDumpNativeTest, RichFileAsJson)
{
    std::string path = scratch_.file("rich.mus");
    ASSERT_TRUE(WriteNativeDocument(RichNativeDocument(false)).SaveFile(path));
    JsonValue doc = Dump(path);
    EXPECT_EQ("native", doc["format"].Str());
    const JsonValue& score = doc["scores"][0];
    ASSERT_EQ(size_t(rich::kStaves), score["staves"].size());
    ASSERT_EQ(size_t(rich::kMeasures), score["measures"].size());
    EXPECT_EQ((std::vector<int64_t>{3, 4}), score["measures"][rich::kMeasure34]["time"].Ints());
    // Three quarters of 40320 units each: 3 * 40320 = 120960.
    EXPECT_EQ(120960, score["measures"][rich::kMeasure34]["duration"].Int());
    EXPECT_EQ(size_t(rich::kRepeats), score["repeats"].size());
    // Repeated measures appear again in the played order, so it is longer than the written one.
    EXPECT_GT(score["played"].size(), size_t(rich::kMeasures));

    const JsonValue& violin = score["staves"][0];
    ASSERT_EQ(size_t(rich::kViolinSigns), violin["signs"].size());
    const JsonValue& from = violin["signs"][rich::kTieFrom];
    // A link names its target by staff index and sign index, here another sign of the same staff.
    EXPECT_EQ(0, from["slur"]["staff"].Int());
    EXPECT_EQ(rich::kTieTo, from["slur"]["sign"].Int());
    EXPECT_EQ(rich::kMarkCode, violin["signs"][rich::kMarkedSign]["marks"][0]["code"].Int());
    // Signs follow one another in time.
    int64_t last = -1;
    for (const JsonValue& s : violin["signs"].items()) {
        // Equal starts are accepted; beginning at -1 lets the first sign start at 0.
        EXPECT_GE(s["start"].Int(), last);
        last = s["start"].Int();
    }
    EXPECT_FALSE(violin["changes"].items().empty());
}

// Runs a shell command and appends its standard output to out, reading to the end before pclose
// collects the status. Returns the exit code, or -1 if the pipe cannot be opened or the command
// did not exit normally.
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

TEST_F(ZvDumpNativeTest, CommandPrintsJsonOrTheReason)
{
    std::string path = scratch_.file("minimal.mus");
    ASSERT_TRUE(WriteNativeDocument(MinimalNativeDocument()).SaveFile(path));
    std::string out;
    ASSERT_EQ(0, RunCommand(std::string(ZV_DUMP_PATH) + " " + path, &out));
    bool ok = false;
    JsonValue doc = JsonValue::Parse(out, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(1u, doc["scores"].size());

    std::string err;
    std::string bad = scratch_.write("bad.mus", "not a score");
    // The order of redirections matters: standard error takes over the pipe first, then standard
    // output is dropped, so err receives only the error text.
    EXPECT_EQ(1, RunCommand(std::string(ZV_DUMP_PATH) + " " + bad + " 2>&1 >/dev/null", &err));
    EXPECT_NE(std::string::npos, err.find("bad.mus")) << err;
    // RunCommand appends, so the previous message would otherwise remain and could satisfy the
    // next search.
    err.clear();
    EXPECT_EQ(1, RunCommand(std::string(ZV_DUMP_PATH) + " " + scratch_.file("missing.mus") + " 2>&1 >/dev/null", &err));
    EXPECT_NE(std::string::npos, err.find("cannot be opened")) << err;
}

}  // namespace

namespace {

// An accordion tablature under a staff: each note's button, row and bellows direction, -1 in all
// three for a note no button plays.
TEST_F(ZvDumpNativeTest, AccordionNotesShowTheirButtons)
{
    RegisterTablatureHooks();
    NativeDocument d = TablatureNativeDocument();
    NativeStaff& g = d.scores.front().staves[0];
    g.signs = {NativeNote(60, 40320), NativeNote(62, 40320), NativeNote(61, 40320)};
    NativeTablature& t = *g.tablature;
    t.kind = 3000;
    NativeTablature::Accordion a;
    a.rows = 1;
    a.buttons.assign(16, {0, 0});
    // Only the first button sounds: 60 in one direction, 62 in the other. The dump counts buttons
    // from 1 and rows from 0, so 60 gives {1, 0, 1}, 62 gives {1, 0, 2}, and 61 matches nothing.
    a.buttons[0] = {60, 62};
    t.accordion = a;
    std::string path = scratch_.file("accordion.mus");
    ASSERT_TRUE(WriteNativeDocument(d).SaveFile(path));
    JsonValue doc = Dump(path);
    const JsonValue& s = doc["scores"][0]["staves"][0]["signs"];
    const int attendus[3][3] = {{1, 0, 1}, {1, 0, 2}, {-1, -1, -1}};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(s[k]["button"].Int(), attendus[k][0]) << k;
        EXPECT_EQ(s[k]["row"].Int(), attendus[k][1]) << k;
        EXPECT_EQ(s[k]["direction"].Int(), attendus[k][2]) << k;
        EXPECT_FALSE(s[k].Has("fret")) << k;
    }
}

// A harmonica tablature on the Diatonic Major model in C: each note's hole and action.
TEST_F(ZvDumpNativeTest, HarmonicaNotesShowTheirHoles)
{
    RegisterTablatureHooks();
    NativeDocument d = TablatureNativeDocument();
    NativeStaff& g = d.scores.front().staves[0];
    g.signs = {NativeNote(67, 40320), NativeNote(60, 40320), NativeNote(61, 40320), NativeNote(59, 40320)};
    NativeTablature& t = *g.tablature;
    t.kind = 2000;
    t.harmonica.key = 60;
    t.harmonica.switches = 0x01;  // bends
    std::string path = scratch_.file("harmonica.mus");
    ASSERT_TRUE(WriteNativeDocument(d).SaveFile(path));
    JsonValue doc = Dump(path);
    const JsonValue& s = doc["scores"][0]["staves"][0]["signs"];
    // In C, 67 is hole 2 drawn (action 0), 60 is hole 1 blown (1), and 61 is hole 1's drawn 62
    // bent down a semitone (2). 59 lies below the lowest note, so its hole is -1; its action is
    // also 0, so only the hole tells it from a drawn note.
    const int attendus[4][2] = {{2, 0}, {1, 1}, {1, 2}, {-1, 0}};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(s[k]["hole"].Int(), attendus[k][0]) << k;
        EXPECT_EQ(s[k]["action"].Int(), attendus[k][1]) << k;
    }
}

}  // namespace
