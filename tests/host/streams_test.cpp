// Documents arriving as streams: cache files and their names, chunks of any size, failed
// downloads, a second stream over an open one, documents that fail to load, the instance list,
// the draw event, and the whole life of many instances without a block left behind.
#include "host/commands/play.h"
#include "host/drawing/area.h"
#include "host/drawing/page_pictures.h"
#include "host/loading/document_loading.h"
#include "host/playlist/play_list.h"
#include "host/streams/streams.h"
#include "notation/layout/graphic_mode.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "tests/host/host_fixture.h"
#include "toolbox/files.h"

#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace {

class StreamsTest : public HostTest {
protected:
    std::string CacheFolder()
    {
        std::string path;
        EXPECT_TRUE(ToolboxFolderPath(volumeCache, PathCache, &path));
        return path;
    }
    std::set<std::string> CacheFiles()
    {
        std::set<std::string> names;
        if (DIR* d = opendir(CacheFolder().c_str())) {
            while (dirent* e = readdir(d))
                // The chord library the start-up writes there stays: it is no document's.
                if (e->d_name[0] != '.' && std::string(e->d_name) != "Chords.dat") names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
};

TEST_F(StreamsTest, ChunksOfAnySizeGiveTheSameDocument)
{
    std::string score = NativeScore();
    ASSERT_FALSE(score.empty());
    for (size_t chunk : {size_t(1), size_t(7), size_t(4096), score.size()}) {
        auto instance = New({{"SRC", "rich.mus"}});
        Stream(instance.get(), "http://host/scores/rich.mus", score, chunk);
        PlugInInstance* p = instance->record();
        EXPECT_EQ(1, p->documentCached) << chunk;
        EXPECT_EQ(1, p->loadedOnce) << chunk;
        EXPECT_EQ(int32_t(score.size()), p->bytesReceived) << chunk;
        EXPECT_STREQ("http://host/scores/", p->baseURL);
        EXPECT_GT(p->totalTicks, 0) << chunk;
        EXPECT_EQ(nullptr, p->document) << "freed after its first use";
        EXPECT_EQ(1, CacheFiles().count(p->cacheName)) << chunk;
        Destroy(instance);
    }
    EXPECT_TRUE(CacheFiles().empty()) << "every cache file deleted with its instance";
}

// The read that checks a streamed document also records its page's picture, so that the first
// drawing needs not read it again; and that first read lays the page out as every later read
// does, whatever resolution the process was left at (a process's first read finds the start-up
// one).
TEST_F(StreamsTest, TheCheckingReadMakesThePagePictureAsLaterReadsMakeIt)
{
    SetDpiDest(144);
    auto instance = New({{"SRC", "rich.mus"}}, 500, 700);
    Stream(instance.get(), "http://host/scores/rich.mus", NativeScore(), 4096);
    PlugInInstance* p = instance->record();
    EXPECT_NE(nullptr, p->pictures[0]);
    EXPECT_EQ(nullptr, p->document) << "freed after its first use";
    Draw(instance.get());
    const std::vector<uint32_t> first = instance->pixels;
    PlugInDeletePicture(p);  // the next drawing reads the document again
    PlugInRedrawInstance(p);
    Draw(instance.get());
    EXPECT_EQ(first, instance->pixels);
    Destroy(instance);
}

TEST_F(StreamsTest, CacheNamesCountUpAndSkipNamesInUse)
{
    ASSERT_EQ(noErr, SetPathCache());
    FILE* taken = ToolboxOpenFile("F00000001.mxl", "wb");
    ASSERT_NE(nullptr, taken);
    std::fclose(taken);
    struct Case {
        const char* url;
        const char* cache;
    };
    const Case cases[] = {{"a.xml", "F00000000.xml"}, {"b.MXL", "F00000002.mxl"}, {"c.abc", "F00000003.zvr"},
                          {"noextension", "F00000004.zvr"}};
    std::vector<std::unique_ptr<BrowserInstance>> instances;
    for (const Case& c : cases) {
        instances.push_back(New({{"SRC", c.url}}));
        NPStream stream = {};
        stream.url = c.url;
        uint16_t type = 0;
        ASSERT_EQ(NPERR_NO_ERROR, browser_.plugin.newstream(&instances.back()->npp, nullptr, &stream, 0, &type));
        EXPECT_STREQ(c.cache, instances.back()->record()->cacheName) << c.url;
        browser_.plugin.destroystream(&instances.back()->npp, &stream, NPRES_USER_BREAK);
    }
    for (auto& instance : instances) Destroy(instance);
}

TEST_F(StreamsTest, DownloadErrorDeletesTheCacheFileAndSaysSo)
{
    auto instance = New({{"SRC", "song.mus"}});
    std::string score = NativeScore();
    Stream(instance.get(), "song.mus", score.substr(0, 100), 50, NPRES_NETWORK_ERR);
    PlugInInstance* p = instance->record();
    EXPECT_EQ(1, p->downloadError);
    EXPECT_EQ(0, p->documentCached);
    EXPECT_TRUE(CacheFiles().empty());
    char text[512];
    RGBColor colour;
    PlugInTexteTitre(p, text, sizeof text, &colour);
    EXPECT_STREQ("Download error on 'song.mus'.", text);
    EXPECT_EQ(0xF000, colour.red);
    Destroy(instance);
}

TEST_F(StreamsTest, ProgressWithAndWithoutAnnouncedLength)
{
    auto instance = New({{"SRC", "big.mus"}});
    PlugInInstance* p = instance->record();
    NPStream stream = {};
    stream.url = "big.mus";
    stream.end = 10240;
    uint16_t type = 0;
    ASSERT_EQ(NPERR_NO_ERROR, browser_.plugin.newstream(&instance->npp, nullptr, &stream, 0, &type));
    std::string bytes(3000, 'x');
    browser_.plugin.write(&instance->npp, &stream, 0, int32_t(bytes.size()), bytes.data());
    char text[512];
    RGBColor colour;
    PlugInTexteTitre(p, text, sizeof text, &colour);
    EXPECT_STREQ("Downloading 'big.mus' (2kb of 10kb)", text);
    p->bytesExpected = 0;
    PlugInTexteTitre(p, text, sizeof text, &colour);
    EXPECT_STREQ("Downloading 'big.mus' (2kb)", text);
    browser_.plugin.destroystream(&instance->npp, &stream, NPRES_DONE);
    Destroy(instance);
}

TEST_F(StreamsTest, SecondStreamReplacesAnOpenOne)
{
    auto instance = New({{"SRC", "rich.mus"}});
    NPStream first = {};
    first.url = "rich.mus";
    uint16_t type = 0;
    ASSERT_EQ(NPERR_NO_ERROR, browser_.plugin.newstream(&instance->npp, nullptr, &first, 0, &type));
    std::string firstName = instance->record()->cacheName;
    browser_.plugin.write(&instance->npp, &first, 0, 5, const_cast<char*>("VURO?"));
    std::string score = NativeScore();
    Stream(instance.get(), "rich.mus", score, 1000);
    EXPECT_EQ(0, CacheFiles().count(firstName)) << "the first stream's file is not left behind";
    EXPECT_EQ(1, instance->record()->loadedOnce);
    EXPECT_EQ(1u, CacheFiles().size());
    // The first stream's end, arriving late, finds no file and changes nothing.
    EXPECT_EQ(NPERR_NO_ERROR, browser_.plugin.destroystream(&instance->npp, &first, NPRES_NETWORK_ERR));
    EXPECT_EQ(0, instance->record()->downloadError);
    Destroy(instance);
}

// A document the readers refuse leaves no document, ends its stream with an error and is
// reported once, by an alert that names the document and the cause (MusicXML text the parser
// rejects once loaded as an empty score, with no word to the page).
TEST_F(StreamsTest, DocumentsThatFailToLoadLeaveNoDocument)
{
    std::string score = NativeScore();
    struct Case {
        const char* name;
        std::string bytes;
        const char* cause;  // words of the alert
    };
    const Case cases[] = {
        {"empty.mus", "", "not a score"},
        {"text.mus", "this is not a score", "not a score"},
        {"cut.mus", score.substr(0, score.size() / 2), "not a score"},
        // The version asks for the check block, which is not the one a score file holds.
        {"damaged.mus", std::string("VURO\x09\x40", 6) + std::string(10, '\0'), "damaged (its check block"},
        {"song.mxl", "<score-partwise/>", "not a zip archive"},
        {"tune.abc", "T:no X field, so no tune\nK:C\nCDE|\n", "not a score"},
        {"packed.xmz", "not gzip", "syntax error"},  // read as the plain text it is
        {"cut.xml", "<?xml version=\"1.0\"?>\n<score-partwise><part-list><score-part id=\"P1\">", "at line"},
        {"notes.xml", "<score-partwise><part id=\"P1\"><measure><note></measure></part>", "mismatched tag"},
    };
    auto first = New({{"SRC", "rich.mus"}});
    Stream(first.get(), "rich.mus", score, 4096);
    Destroy(first);
    long before = LiveBlockCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts_.clear();
        auto instance = New({{"SRC", c.name}});
        Stream(instance.get(), c.name, c.bytes, 64, NPRES_DONE, true, NPERR_GENERIC_ERROR);
        PlugInInstance* p = instance->record();
        EXPECT_EQ(nullptr, p->document);
        EXPECT_EQ(0, p->loadedOnce);
        EXPECT_EQ(1, p->titleShown);
        Draw(instance.get());
        Draw(instance.get());
        std::vector<std::string> shown = alerts_.messages();
        ASSERT_EQ(1u, shown.size()) << "one alert, however often the instance is drawn";
        EXPECT_NE(std::string::npos, shown[0].find(std::string(c.name) + " cannot be read: ")) << shown[0];
        EXPECT_NE(std::string::npos, shown[0].find(c.cause)) << shown[0];
        Destroy(instance);
    }
    EXPECT_EQ(before, LiveBlockCount());
    EXPECT_TRUE(CacheFiles().empty());
}

// The byte count of a stream is 32-bit: a document that would pass it fails as a download, never
// wraps the count round.
TEST_F(StreamsTest, AStreamPastWhatItsCountHoldsFails)
{
    auto instance = New({{"SRC", "big.mus"}});
    NPStream stream = {};
    stream.url = "big.mus";
    uint16_t type = 0;
    ASSERT_EQ(NPERR_NO_ERROR, browser_.plugin.newstream(&instance->npp, const_cast<char*>(kZvMimeType), &stream, 0, &type));
    PlugInInstance* p = instance->record();
    p->bytesReceived = INT32_MAX - 10;
    char bytes[64] = {};
    EXPECT_EQ(10, browser_.plugin.write(&instance->npp, &stream, 0, 10, bytes));
    EXPECT_EQ(-1, browser_.plugin.write(&instance->npp, &stream, 10, 64, bytes));
    EXPECT_EQ(INT32_MAX, p->bytesReceived);
    browser_.plugin.destroystream(&instance->npp, &stream, NPRES_NETWORK_ERR);
    EXPECT_EQ(1, p->downloadError);
    EXPECT_EQ(nullptr, p->document);
    Destroy(instance);
}

TEST_F(StreamsTest, AbcFileBecomesAPlayListOfItsTunes)
{
    auto instance = New({{"SRC", "tunes.abc"}});
    Stream(instance.get(), "tunes.abc", "X:1\nT:Reel\nK:G\nGABc dBGB|\n\nX:2\nT:Jig\nM:6/8\nK:D\nDFA dAF|\n", 64);
    PlugInInstance* p = instance->record();
    EXPECT_EQ(1, p->loadedOnce);
    ASSERT_NE(nullptr, p->playList);
    ASSERT_EQ(2, p->playList->count);
    EXPECT_STREQ("Reel", PlayListEntryName(p->playList, 0));
    EXPECT_STREQ("Jig", PlayListEntryName(p->playList, 1));
    EXPECT_STREQ("Reel", p->title);
    EXPECT_GT(p->totalTicks, 0);
    Destroy(instance);
}

TEST_F(StreamsTest, TheCacheFolderIsPrivateToTheProcess)
{
    ToolboxSetTemporaryRoot(nullptr);
    ResetCacheForTests();
    InitPathCache();
    struct stat status = {};
    ASSERT_EQ(0, stat(CacheFolder().c_str(), &status));
    EXPECT_EQ(0, int(status.st_mode & 077)) << "no one else may read or write it";
    EXPECT_EQ(0, int(status.st_uid != getuid()));
}

TEST_F(StreamsTest, InstancesAreListedByTopThenLeft)
{
    auto a = New({}, 100, 100, false);
    auto b = New({}, 100, 100, false);
    auto c = New({}, 100, 100, false);
    SetWindow(a.get(), 300, 50, 100, 100);
    SetWindow(b.get(), 10, 50, 100, 100);
    SetWindow(c.get(), 10, 0, 100, 100);
    std::vector<PlugInInstance*> order;
    for (PlugInInstance* p = PremiereInstance; p != nullptr; p = p->next_) order.push_back(p);
    EXPECT_EQ((std::vector<PlugInInstance*>{c->record(), b->record(), a->record()}), order);
    SetWindow(a.get(), 10, 50, 100, 100);  // the same place as b: re-inserted before it
    EXPECT_EQ(a->record(), PremiereInstance->next_);
    Destroy(a);
    Destroy(b);
    Destroy(c);
    EXPECT_EQ(nullptr, PremiereInstance);
}

TEST_F(StreamsTest, DrawEventCopiesTheAreaUpright)
{
    auto early = New({}, 50, 40, false);
    early->pixels.assign(50 * 40, 0);
    early->context = {early->pixels.data(), 50, 40, 50, 0xFF123456u};
    early->window.width = 50;
    early->window.height = 40;
    Draw(early.get());
    EXPECT_EQ(0xFF123456u, early->pixels[0]) << "before any window: the context's fill colour";

    auto instance = New({{"TITLEBKCOLOR", "FF0000"}, {"LOOK", "MOON"}}, 300, 200);
    PlugInRedrawInstance(instance->record());
    Draw(instance.get());
    uint32_t top = instance->pixels[size_t(5) * 300 + 150];
    uint32_t bottom = instance->pixels[size_t(195) * 300 + 150];
    EXPECT_EQ(0xFFFF0000u, top) << "the title bar at the top";
    EXPECT_NE(0xFFFF0000u, bottom);
    // A draw rectangle reaching past the offscreen copies only what exists.
    NPCocoaEvent event = {};
    event.type = NPCocoaEventDrawRect;
    event.data.draw.context = &instance->context;
    event.data.draw.x = -20;
    event.data.draw.y = 150;
    event.data.draw.width = 1000;
    event.data.draw.height = 1000;
    browser_.plugin.event(&instance->npp, &event);
    Destroy(early);
    Destroy(instance);
}

TEST_F(StreamsTest, TimerUnderTheCocoaModelOnly)
{
    auto cocoa = New({});
    EXPECT_EQ(1u, browser_.timers.size());
    browser_.offerCocoa = false;
    auto classic = New({});
    EXPECT_EQ(1u, browser_.timers.size());
    EXPECT_EQ(0, classic->record()->cocoa);
    browser_.timers[0].func(browser_.timers[0].npp, browser_.timers[0].id);
    Destroy(cocoa);
    EXPECT_TRUE(browser_.timers.empty());
    Destroy(classic);
}

TEST_F(StreamsTest, ARedrawLeftForADestroyedInstanceGoesWithIt)
{
    auto gone = New({});
    auto other = New({});
    redrawInstance = gone->record();  // as a play moving to another instance leaves it
    Destroy(gone);
    EXPECT_EQ(nullptr, redrawInstance);
    ASSERT_FALSE(browser_.timers.empty());
    browser_.timers[0].func(browser_.timers[0].npp, browser_.timers[0].id);  // the other's idle
    Destroy(other);
}

// A window of more pixels than an instance may have gets no offscreen (its 4 bytes a pixel would
// exhaust the memory) and an alert that says why; the next window of a fair size is drawn again.
TEST_F(StreamsTest, AWindowOfTooManyPixelsIsRefused)
{
    auto instance = New({}, 400, 300);
    ASSERT_NE(nullptr, instance->record()->CocoaOffscreen);
    NPWindow huge = instance->window;
    huge.width = 5000;
    huge.height = 4000;
    alerts_.clear();
    EXPECT_EQ(NPERR_GENERIC_ERROR, browser_.plugin.setwindow(&instance->npp, &huge));
    EXPECT_EQ(nullptr, instance->record()->CocoaOffscreen);
    ASSERT_EQ(1u, alerts_.messages().size());
    EXPECT_NE(std::string::npos, alerts_.messages()[0].find("5000 x 4000 pixels")) << alerts_.messages()[0];
    EXPECT_EQ(NPERR_NO_ERROR, browser_.plugin.setwindow(&instance->npp, &instance->window));
    EXPECT_NE(nullptr, instance->record()->CocoaOffscreen);
    Destroy(instance);
}

TEST_F(StreamsTest, EntryPointsAndRefusedValues)
{
    NPPluginFuncs table = {};
    table.javaClass = reinterpret_cast<void*>(0x1234);
    ASSERT_EQ(NPERR_NO_ERROR, NP_GetEntryPoints(&table));
    EXPECT_EQ(reinterpret_cast<void*>(0x1234), table.javaClass);
    EXPECT_EQ(11, table.version);
    EXPECT_NE(nullptr, table.write);
    EXPECT_EQ(NPERR_GENERIC_ERROR, table.setvalue(nullptr, NPNVWindowNPObject, nullptr));
    EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, table.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, table.destroy(nullptr, nullptr));
    NPP_t empty = {};
    EXPECT_EQ(-1, table.write(&empty, nullptr, 0, 1, nullptr));
}

TEST_F(StreamsTest, ManyInstancesLeaveNoBlockBehind)
{
    std::string score = NativeScore();
    // The first document made tables that live as long as the process (the temporary files').
    auto first = New({{"SRC", "rich.mus"}});
    Stream(first.get(), "rich.mus", score, 4096);
    Destroy(first);
    long before = LiveBlockCount();
    for (int i = 0; i < 50; i++) {
        auto instance = New({{"SRC", "rich.mus"}, {"LOOK", i % 2 ? "MOON" : "SHADOW"}}, 320, 240);
        Stream(instance.get(), "rich.mus", score, size_t(97 + i * 31));
        Draw(instance.get());
        Destroy(instance);
    }
    EXPECT_EQ(before, LiveBlockCount());
    EXPECT_TRUE(CacheFiles().empty());
}

}  // namespace

// A score the plug-in imports takes the preferences' engraving style, which start-up sets to the
// factory one: with none, its stems, bar lines and ledger lines had no width and never showed.
TEST_F(StreamsTest, AnImportedScoreHasTheFactoryEngravingStyle)
{
    ModeGraphique factory;
    GetDefautModeGraphique(&factory);
    ASSERT_GT(MotGraphique(factory, kGraphiqueLargeurTige), 0);
    EXPECT_EQ(0, std::memcmp(&factory, &pref.modeGraphique, sizeof factory));
    const std::string xml =
        R"(<?xml version="1.0"?><score-partwise version="3.1"><part-list><score-part id="P1"><part-name>P</part-name>)"
        R"(</score-part></part-list><part id="P1"><measure number="1"><attributes><divisions>1</divisions></attributes>)"
        R"(<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note>)"
        R"(</measure></part></score-partwise>)";
    auto instance = New({{"SRC", "one.xml"}});
    Stream(instance.get(), "one.xml", xml, 100);
    PlugInInstance* p = instance->record();
    p->purgeOff = 1;
    ASSERT_TRUE(PlugBeginFile(p));
    PartitionHandle score = GetPartitionDocument(p->document);
    ASSERT_NE(nullptr, score);
    for (int word : {kGraphiqueLargeurTige, kGraphiqueBarreFine, kGraphiqueLignesPortee})
        EXPECT_GT(MotGraphique((*score)->modeGraphique, word), 0) << word;
    p->purgeOff = 0;
    PlugEndFile(p);
    Destroy(instance);
}
