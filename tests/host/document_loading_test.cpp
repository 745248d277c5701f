// Documents read by the reader their name chooses: one MusicXML score in every package gives the
// plug-in one model, with the music zv-dump reads from the same files; damaged packages give no
// document, the reader's reason and no file left in the cache.
#include "host/loading/document_loading.h"
#include "host/streams/streams.h"
#include "tests/host/host_fixture.h"
#include "tests/import/json_value.h"
#include "tests/import/musicxml/musicxml_packages.h"
#include "toolbox/files.h"
#include "tools/zv_dump/score_dump.h"

#include <dirent.h>
#include <set>
#include <sys/wait.h>

namespace {

class DocumentLoadingTest : public HostTest {
protected:
    std::set<std::string> CacheFiles()
    {
        std::set<std::string> names;
        std::string folder;
        if (!ToolboxFolderPath(volumeCache, PathCache, &folder)) return names;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                // The chord library the start-up writes there stays: it is no document's.
                if (e->d_name[0] != '.' && std::string(e->d_name) != "Chords.dat") names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }

    // The model of the document streamed under `name`, "" when it did not load (`reason` then
    // holds the loader's reason, and the plug-in answers the end of the stream with an error).
    std::string StreamedModel(const std::string& name, const std::string& bytes, std::string* reason = nullptr,
                              NPError answer = NPERR_NO_ERROR)
    {
        auto instance = New({{"SRC", name}});
        PlugInInstance* p = instance->record();
        p->purgeOff = 1;  // the document stays for the dump
        Stream(instance.get(), name, bytes, 1000, NPRES_DONE, true, answer);
        std::string model = p->document != nullptr ? DumpDocument(&p->document->partition, "musicxml") : "";
        if (reason != nullptr) *reason = PlugInRaisonEchecLecture();
        Destroy(instance);
        return model;
    }
};

// What zv-dump prints for the file.
std::string ToolModel(const std::string& path)
{
    std::string out;
    FILE* p = popen((std::string(ZV_DUMP_PATH) + " '" + path + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// The music a model holds: each measure's start and length, each sign's pitch, start and length
// (the plug-in places stems and marks with the notation's rules, which the tools may not run).
std::string Music(const std::string& model)
{
    bool ok = false;
    JsonValue v = JsonValue::Parse(model, &ok);
    EXPECT_TRUE(ok) << model.substr(0, 200);
    std::string music;
    for (const JsonValue& score : v["scores"].items()) {
        for (const JsonValue& m : score["measures"].items())
            music += "m" + std::to_string(m["start"].Int()) + "+" + std::to_string(m["duration"].Int()) + " ";
        for (const JsonValue& staff : score["staves"].items()) {
            music += "\nstaff " + std::to_string(staff["index"].Int()) + ":";
            for (const JsonValue& sign : staff["signs"].items())
                music += " " + (sign.Has("pitch") ? std::to_string(sign["pitch"].Int()) : sign["kind"].Str()) + "@" +
                         std::to_string(sign["start"].Int()) + "+" + std::to_string(sign["duration"].Int());
        }
    }
    return music;
}

TEST_F(DocumentLoadingTest, EveryPackageGivesThePlugInOneModel)
{
    std::string plain = StreamedModel("score.xml", kSmallScore);
    ASSERT_NE("", plain) << PlugInRaisonEchecLecture();
    EXPECT_STREQ("", PlugInRaisonEchecLecture());
    std::string music = Music(plain);
    EXPECT_NE(std::string::npos, music.find("74@0+40320 78@40320+20160 81@40320+20160 rest@60480+40320 59@100800+120960"))
        << music;
    EXPECT_EQ(music, Music(ToolModel(scratch_.write("score.xml", kSmallScore))));
    for (const Package& p : Packages(kSmallScore)) {
        SCOPED_TRACE(p.name);
        std::string reason;
        EXPECT_EQ(plain, StreamedModel(p.name, p.bytes, &reason)) << reason;
        EXPECT_EQ(music, Music(ToolModel(scratch_.write(p.name, p.bytes))));
    }
    EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(DocumentLoadingTest, DamagedPackagesGiveTheReaderReasonAndLeaveNothing)
{
    long before = LiveBlockCount();
    for (const Package& p : DamagedPackages(kSmallScore)) {
        SCOPED_TRACE(p.name);
        std::string reason;
        EXPECT_EQ("", StreamedModel(p.name, p.bytes, &reason, NPERR_GENERIC_ERROR));
        EXPECT_NE(std::string::npos, reason.find(p.reason)) << reason;
        EXPECT_TRUE(CacheFiles().empty());
    }
    EXPECT_EQ(before, LiveBlockCount());
}

}  // namespace
