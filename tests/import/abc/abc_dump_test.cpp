// zv-dump on an ABC file: the command prints the first tune's model as JSON, and a file without a
// tune gives the reason and a failure status.
#include "tests/import/json_value.h"
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

int RunDump(const std::string& command, std::string* out)
{
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AbcDumpTest, CommandPrintsTheFirstTune)
{
    std::string out;
    ASSERT_EQ(0, RunDump(std::string(ZV_DUMP_PATH) + " " + RepositoryFolder() + "tests/data/abc/session.abc", &out));
    bool ok = false;
    JsonValue doc = JsonValue::Parse(out, &ok);
    ASSERT_TRUE(ok) << out.substr(0, 400);
    EXPECT_EQ("abc", doc["format"].Str());
    EXPECT_EQ("The Kesh\rKesh Jig", doc["texts"]["title"].Str());
    const JsonValue& score = doc["scores"][0];
    EXPECT_EQ(116 * 3 / 2, score["tempo"].Int());
    EXPECT_EQ((std::vector<int64_t>{6, 8}), score["measures"][0]["time"].Ints());
    // Parts A A B B follow one another, each with its repeat and endings.
    EXPECT_GT(score["played"].size(), score["measures"].size());
    EXPECT_EQ(1u, score["staves"].size());

    ScratchFolder scratch;
    std::string bad = scratch.write("none.abc", "T:no tune here\nCDE|\n");
    std::string err;
    EXPECT_EQ(1, RunDump(std::string(ZV_DUMP_PATH) + " " + bad + " 2>&1 >/dev/null", &err));
    EXPECT_NE(std::string::npos, err.find("no ABC tune")) << err;
}

// A tune is chosen by its X number, with --tune or after a "#" of the file name.
TEST(AbcDumpTest, TuneSelector)
{
    ScratchFolder scratch;
    std::string file = scratch.write("three.abc", "X:5\nT:Five\nK:C\nC|\n\nX:7\nT:Seven\nK:C\nD|\n\nX:9\nT:Nine\nK:C\nE|\n");
    const struct {
        std::string arguments;
        const char* title;
    } cases[] = {{"--tune 7 " + file, "Seven"}, {file + "#9", "Nine"}, {file, "Five"}};
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(0, RunDump(std::string(ZV_DUMP_PATH) + " " + c.arguments, &out)) << c.arguments;
        bool ok = false;
        JsonValue doc = JsonValue::Parse(out, &ok);
        ASSERT_TRUE(ok) << c.arguments;
        EXPECT_EQ(c.title, doc["texts"]["title"].Str()) << c.arguments;
    }
    std::string err;
    EXPECT_EQ(1, RunDump(std::string(ZV_DUMP_PATH) + " --tune 8 " + file + " 2>&1 >/dev/null", &err));
    EXPECT_NE(std::string::npos, err.find("no tune of that X number")) << err;
    EXPECT_EQ(2, RunDump(std::string(ZV_DUMP_PATH) + " --tune x " + file + " 2>/dev/null", &err));
}

}  // namespace
