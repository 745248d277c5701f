// The page's scripts: an object's properties and methods through its class, variants both ways,
// reference counts that balance, errors with their lines, the budget that stops a script without
// end, timers on the browser's clock; and the headless browser running a page's scripts with the
// plug-in's own objects.
#include "browser/browser.h"
#include "browser/page_scripts.h"
#include "browser/script_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An object of the tests' own class: "count" (a number that can be written and deleted),
// "name", "child" (a fresh object each read); methods "add", "echo" (gives its argument back)
// and "fail" (refuses).
struct Probe {
    NPObject header;
    int32_t count;
};

bool Is(NPIdentifier id, const char* name) { return script_runtime::IdentifierName(id) == name; }
NPObject* Allocate(NPP, NPClass*) { return static_cast<NPObject*>(std::calloc(1, sizeof(Probe))); }
void Deallocate(NPObject* o) { std::free(o); }
bool HasMethod(NPObject*, NPIdentifier id) { return Is(id, "add") || Is(id, "echo") || Is(id, "fail"); }
bool HasProperty(NPObject*, NPIdentifier id) { return Is(id, "count") || Is(id, "name") || Is(id, "child"); }
NPObject* NewProbe();

void Text(NPVariant* v, const std::string& text)
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    v->type = NPVariantType_String;
    v->value.stringValue = {copy, uint32_t(text.size())};
}

double Number(const NPVariant& v)
{
    return v.type == NPVariantType_Int32 ? v.value.intValue : v.type == NPVariantType_Double ? v.value.doubleValue : 0;
}

bool GetProperty(NPObject* o, NPIdentifier id, NPVariant* result)
{
    auto* p = reinterpret_cast<Probe*>(o);
    if (Is(id, "count")) {
        result->type = NPVariantType_Int32;
        result->value.intValue = p->count;
    } else if (Is(id, "name")) {
        Text(result, "probe");
    } else if (Is(id, "child")) {
        result->type = NPVariantType_Object;
        result->value.objectValue = NewProbe();
    } else {
        return false;
    }
    return true;
}

bool SetProperty(NPObject* o, NPIdentifier id, const NPVariant* value)
{
    if (!Is(id, "count")) return false;
    reinterpret_cast<Probe*>(o)->count = int32_t(Number(*value));
    return true;
}

bool RemoveProperty(NPObject* o, NPIdentifier id)
{
    if (!Is(id, "count")) return false;
    reinterpret_cast<Probe*>(o)->count = -1;
    return true;
}

bool Invoke(NPObject*, NPIdentifier id, const NPVariant* args, uint32_t count, NPVariant* result)
{
    if (Is(id, "add")) {
        result->type = NPVariantType_Double;
        result->value.doubleValue = (count > 0 ? Number(args[0]) : 0) + (count > 1 ? Number(args[1]) : 0);
        return true;
    }
    if (Is(id, "echo") && count == 1) {
        const NPVariant& a = args[0];
        static const char* const kTypes[] = {"void", "null", "bool", "int", "double", "string", "object"};
        if (a.type == NPVariantType_String) Text(result, std::string(a.value.stringValue.UTF8characters, a.value.stringValue.UTF8length));
        else if (a.type == NPVariantType_Object) {
            *result = a;
            script_runtime::Retain(a.value.objectValue);
        } else Text(result, kTypes[a.type]);
        return true;
    }
    return false;
}

NPClass gProbeClass = {3,           Allocate,    Deallocate,  nullptr,        HasMethod, Invoke, nullptr,
                       HasProperty, GetProperty, SetProperty, RemoveProperty, nullptr,   nullptr};

NPObject* NewProbe() { return script_runtime::CreateObject(nullptr, &gProbeClass); }

// Scripts over two probes ("a" and "b"), with what they logged.
struct Scripts {
    std::vector<std::string> lines;
    std::unique_ptr<PageScripts> scripts;
    size_t liveBefore = script_runtime::LiveObjects();

    explicit Scripts(double budget = 1.0, size_t bytes = size_t(64) << 20)
    {
        PageScriptHost host;
        host.userAgent = "test agent";
        host.language = "sv";
        host.budgetSeconds = budget;
        host.budgetBytes = bytes;
        host.log = [this](const char* kind, const std::string& text) { lines.push_back(std::string(kind) + " " + text); };
        std::vector<PageScriptEmbed> embeds(2);
        embeds[0].id = "a";
        embeds[0].object = NewProbe();
        embeds[1].id = "b";
        embeds[1].object = NewProbe();
        scripts = std::make_unique<PageScripts>(std::move(host), std::move(embeds));
    }
    std::string Last() const { return lines.empty() ? "" : lines.back(); }
};

TEST(PageScripts, PropertiesAndMethodsGoThroughTheObjectsClass)
{
    struct Case {
        const char* script;
        const char* logged;
    };
    const Case cases[] = {
        {"console.log(document.embeds.length, document.getElementById('b') === document.embeds[1])", "console 2 true"},
        {"console.log(document.getElementById('c'), typeof document.embeds[0])", "console null object"},
        {"var a = document.embeds[0]; a.count = 41; a.count++; console.log(a.count, a.name)", "console 42 probe"},
        {"var a = document.embeds[0]; delete a.count; console.log(a.count)", "console -1"},
        // A name the class does not know stays the script's own.
        {"var a = document.embeds[0]; a.mine = 'x'; console.log(a.mine, a.other)", "console x undefined"},
        {"console.log(document.embeds[0].add(2, 0.5), document.embeds[0].add())", "console 2.5 0"},
        {"var e = document.embeds[0].echo; console.log(e('t\\u00e9'), e(null), e(true), e(7), e(1.5), e(undefined))",
         "console t\xc3\xa9 null bool int double void"},
        {"var a = document.embeds[0]; console.log(a.echo(a) === a, a.echo(a.child).name)", "console false probe"},
        {"try { document.embeds[0].fail() } catch (e) { console.log(e.message) }", "console fail() failed"},
        {"console.log(navigator.language, navigator.userAgent, window === this)", "console sv test agent true"},
        {"open('http://example.org/', '_blank')", "open http://example.org/ -> _blank"},
        // The scripts' own sort: as texts or by the comparison, undefined values last.
        {"var a = [3, 1, 10, undefined, , 2]; a.sort(); console.log(a.join(), a[4] === undefined, 4 in a, "
         "[3, 1, 10, 2].sort(function (x, y) { return x - y; }).join())",
         "console 1,10,2,3,, true true 1,2,3,10"},
    };
    for (const Case& c : cases) {
        Scripts s;
        EXPECT_TRUE(s.scripts->Run("page", c.script)) << c.script << ": " << s.Last();
        EXPECT_EQ(c.logged, s.Last()) << c.script;
        s.scripts->Stop();
        EXPECT_EQ(s.liveBefore, script_runtime::LiveObjects()) << c.script << ": an object was not released";
    }
}

// Objects read into variables, methods kept, objects given back by calls and cycles through the
// scripts' own objects are all released when the scripts stop, and none twice.
TEST(PageScripts, ObjectsBalanceWhenTheScriptsStop)
{
    const size_t bad = script_runtime::BadReleases();
    Scripts s;
    ASSERT_TRUE(s.scripts->Run("page", R"(
        var a = document.embeds[0], kept = [], add = a.add;
        for (var i = 0; i < 500; i++) { kept.push(a.child); kept.push(a.echo(a.child)); a.child.add(i, i); }
        var cycle = {}; cycle.self = cycle; cycle.o = a.child;
        console.log(kept.length, add(1, 2)))"));
    EXPECT_EQ("console 1000 3", s.Last());
    EXPECT_GT(script_runtime::LiveObjects(), s.liveBefore + 2);
    s.scripts->Stop();
    EXPECT_EQ(s.liveBefore, script_runtime::LiveObjects());
    EXPECT_EQ(bad, script_runtime::BadReleases());
}

TEST(PageScripts, ErrorsAreLoggedWithTheirLineAndEndOnlyTheirScript)
{
    struct Case {
        const char* script;
        int firstLine;
        const char* logged;
    };
    const Case cases[] = {
        {"var x = ;", 7, "script SyntaxError: page:7: unexpected token in expression: ';'"},
        {"\nvar x = 1;\nundefined.y;", 10, "script page:12: TypeError: cannot convert undefined to object"},
        {"function f() {\n  null.y;\n}\nf();", 3, "script page:4: TypeError: cannot convert null to object"},
        {"throw 'plain';", 1, "script plain"},
        {"setTimeout(3)", 2, "script page:2: TypeError: setTimeout needs a function"},
    };
    for (const Case& c : cases) {
        Scripts s;
        EXPECT_FALSE(s.scripts->Run("page", c.script, c.firstLine)) << c.script;
        EXPECT_EQ(0u, std::string(s.Last()).find(c.logged)) << c.script << ": " << s.Last();
        EXPECT_TRUE(s.scripts->Run("page", "console.log('next')")) << "the next script runs";
        EXPECT_EQ("console next", s.Last());
    }
}

// A script without end, or one that would take all the memory, is stopped; the page's other
// scripts do not run after it, and everything the scripts held is given back.
TEST(PageScripts, TheBudgetStopsAScriptWithoutEnd)
{
    const char* const scripts[] = {
        "for (;;) {}",
        "var a = document.embeds[0]; for (;;) { a.count = a.count + 1; }",
        "function f() { try { f(); } catch (e) { f(); } } f();",
        "var s = 'x'; for (;;) { try { s = s + s; } catch (e) {} }",
        "var a = []; for (;;) { try { a.push([a.length, {}]); } catch (e) {} }",
        "setInterval(function () { for (;;) {} }, 10);",
        "[3, 1, 2].sort(function () { for (;;) {} });",
        // Much of its time in the C library (the local time's conversion takes a lock there).
        "for (;;) { new Date().getHours(); String(Math.random()).split(''); }",
    };
    for (const char* script : scripts) {
        {
            Scripts s(0.2, size_t(16) << 20);
            s.scripts->Run("page", script);
            for (uint64_t t = 0; t <= 200000 && !s.scripts->Stopped(); t += 10000) s.scripts->FireTimers(t);
            // Memory taken faster than time may end the script with the interpreter's own error
            // (the memory stays taken by the page's variables).
            if (s.Last() == "script out of memory") {
                s.scripts->Stop();
            } else {
                EXPECT_TRUE(s.scripts->Stopped()) << script;
                EXPECT_NE(std::string::npos, s.Last().find("budget")) << script << ": " << s.Last();
                EXPECT_FALSE(s.scripts->Run("page", "console.log('after')"));
            }
            EXPECT_EQ(s.liveBefore, script_runtime::LiveObjects()) << script;
        }
    }
}

TEST(PageScripts, TimersRunOnTheBrowsersClock)
{
    Scripts s;
    s.scripts->SetClock(1000000);
    ASSERT_TRUE(s.scripts->Run("page", R"(
        setTimeout(function () { console.log('thirty') }, 30);
        var gone = setTimeout(function () { console.log('never') }, 20);
        setTimeout(function () { console.log('ten'); setTimeout(function () { console.log('then') }, 0); }, 10);
        var n = 0, every = setInterval(function () { console.log('tick ' + (++n)); if (n == 3) clearInterval(every); }, 25);
        clearTimeout(gone);)"));
    std::vector<std::string> seen;
    for (uint64_t t = 1000000; t <= 1200000; t += 10000) {
        const size_t before = s.lines.size();
        s.scripts->FireTimers(t);
        for (size_t i = before; i < s.lines.size(); i++) seen.push_back(std::to_string((t - 1000000) / 1000) + " " + s.lines[i]);
    }
    const std::vector<std::string> expected = {"10 console ten",    "20 console then",   "30 console tick 1",
                                               "30 console thirty", "50 console tick 2", "80 console tick 3"};
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(0u, s.scripts->TimerCount());

    Scripts many;
    ASSERT_TRUE(many.scripts->Run("page", "var ids = []; for (var i = 0; i < 1200; i++) ids.push(setTimeout(function () {}, 5)); "
                                          "console.log(ids[999] > 0, ids[1000])"));
    EXPECT_EQ("console true 0", many.Last());
    EXPECT_EQ(kMaxPageTimers, many.scripts->TimerCount());
}

TEST(ScriptRuntime, IdentifiersObjectsAndTheWindow)
{
    EXPECT_EQ(script_runtime::StringIdentifier("loaded"), script_runtime::StringIdentifier("loaded"));
    EXPECT_NE(script_runtime::StringIdentifier("loaded"), script_runtime::StringIdentifier("Loaded"));
    NPNetscapeFuncs f = {};
    script_runtime::Fill(&f);
    NPIdentifier seven = f.getintidentifier(7);
    EXPECT_EQ(seven, f.getintidentifier(7));
    EXPECT_FALSE(f.identifierisstring(seven));
    EXPECT_EQ(7, f.intfromidentifier(seven));
    EXPECT_EQ(nullptr, f.utf8fromidentifier(seven));
    char* name = f.utf8fromidentifier(f.getstringidentifier("playedposition"));
    EXPECT_STREQ("playedposition", name);
    std::free(name);

    // The window the plug-in reads its language from, and the page it opens.
    const size_t live = script_runtime::LiveObjects();
    std::string opened;
    script_runtime::WindowInfo info{"pt-BR", "agent", [&](const std::string& url, const std::string& target) {
                                        opened = url + " " + target;
                                    }};
    NPObject* window = script_runtime::CreateWindowObject(&info);
    NPVariant navigator = {}, language = {};
    ASSERT_TRUE(f.getproperty(nullptr, window, f.getstringidentifier("navigator"), &navigator));
    ASSERT_EQ(NPVariantType_Object, navigator.type);
    ASSERT_TRUE(f.getproperty(nullptr, navigator.value.objectValue, f.getstringidentifier("language"), &language));
    EXPECT_EQ("pt-BR", std::string(language.value.stringValue.UTF8characters, language.value.stringValue.UTF8length));
    f.releasevariantvalue(&language);
    f.releasevariantvalue(&navigator);
    NPVariant args[2] = {};
    args[0].type = args[1].type = NPVariantType_String;
    args[0].value.stringValue = {"http://a.b/", 11};
    args[1].value.stringValue = {"_blank", 6};
    NPVariant result = {};
    EXPECT_TRUE(f.invoke(nullptr, window, f.getstringidentifier("open"), args, 2, &result));
    EXPECT_EQ("http://a.b/ _blank", opened);
    f.releaseobject(window);
    EXPECT_EQ(live, script_runtime::LiveObjects());

    // A release of an object already freed is counted, never carried out.
    const size_t bad = script_runtime::BadReleases();
    f.releaseobject(window);
    EXPECT_EQ(bad + 1, script_runtime::BadReleases());
}

struct PageRun {
    std::vector<std::string> log;
    size_t leaked = 1, badReleases = 1, failures = 0;
};

PageRun RunPage(const std::string& html, const std::string& agent = "", double seconds = 0.5)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    setenv("ZELVANE_SOUND", "null", 1);
    PageRun run;
    Page page;
    std::string error;
    EXPECT_TRUE(ParsePage(html, &page, &error)) << error;
    BrowserOptions options;
    options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
    options.seconds = seconds;
    options.log = false;
    if (!agent.empty()) options.userAgent = agent;
    HeadlessBrowser browser(options);
    EXPECT_TRUE(browser.Load(&error)) << error;
    EXPECT_TRUE(browser.Open(page, ZV_EXAMPLES_DIR, &error)) << error;
    run.failures = browser.Failures().size();
    browser.Close();
    run.log = browser.ScriptLog();
    run.leaked = browser.LeakedObjects();
    run.badReleases = browser.BadReleases();
    return run;
}

// The example page's script: the score's duration, and its position rising while it plays.
TEST(PageScripts, TheExamplePageFollowsThePlayingScore)
{
    std::string html;
    std::string error;
    ASSERT_TRUE(ReadBoundedFile(std::string(ZV_EXAMPLES_DIR) + "/script.html", 1 << 20, &html, &error)) << error;
    PageRun run = RunPage(html, "", 2.2);
    EXPECT_EQ(0u, run.failures);
    ASSERT_GE(run.log.size(), 5u);
    EXPECT_EQ("console version 1.0, loaded yes", run.log[0]) << "before the document";
    long last = -2;
    for (size_t i = 1; i < run.log.size(); i++) {
        long duration = 0, position = 0;
        ASSERT_EQ(2, std::sscanf(run.log[i].c_str(), "console duration %ld ms, position %ld ms", &duration, &position))
            << run.log[i];
        EXPECT_EQ(6000, duration);
        EXPECT_GE(position, last);
        last = position;
    }
    EXPECT_GT(last, 900) << "the position rises while the score plays";
    EXPECT_EQ(0u, run.leaked);
    EXPECT_EQ(0u, run.badReleases);
}

// The plug-in's objects as scripts see them, under an early WebKit agent that took the object
// without a reference (and gave none back) and a later one that takes and gives one.
TEST(PageScripts, ThePlugInsObjectsBalanceUnderEitherAgent)
{
    const std::string html = R"(<embed id="s" src="minimal.mus" width="300" height="200">
        <script>
        var s = document.getElementById('s');
        console.log(s.LOADED, s.playedPosition, s.nothing, typeof s.totalduration);
        s.loaded = 'no'; console.log(s.loaded);
        setTimeout(function () { console.log(document.embeds[0].TotalDuration > 0); }, 100);
        </script>)";
    for (const char* agent : {"Mozilla/5.0 (Macintosh) AppleWebKit/412 (KHTML, like Gecko) Safari/412",
                              "Mozilla/5.0 (Macintosh) AppleWebKit/525 (KHTML, like Gecko) Safari/525"}) {
        PageRun run = RunPage(html, agent);
        const std::vector<std::string> expected = {"console yes -1 undefined string", "console yes", "console true"};
        EXPECT_EQ(expected, run.log) << agent;
        EXPECT_EQ(0u, run.leaked) << agent;
        EXPECT_EQ(0u, run.badReleases) << agent;
    }
}

// An object still referenced when the plug-in has shut down is counted: the run fails.
TEST(PageScripts, AnObjectLeftReferencedIsReportedAtShutdown)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    BrowserOptions options;
    options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
    options.log = false;
    HeadlessBrowser browser(options);
    std::string error;
    ASSERT_TRUE(browser.Load(&error)) << error;
    NPObject* kept = NewProbe();
    browser.Close();
    EXPECT_EQ(1u, browser.LeakedObjects());
    script_runtime::Release(kept);
}

}  // namespace
