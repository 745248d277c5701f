// The headless browser's reading of pages: which elements become instances, with which
// arguments in which order, and where their documents are.
#include "browser/page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

TEST(PageTest, EmbedAndObjectElementsInPageOrder)
{
    const std::string html = R"(<html><head><title>Scores</title></head><body>
        <p>Before <embed src="a.mus" width="300" height="200" LOOK="MOON" type="application/x-zelvane-music"></p>
        <object width="320" height="240">
          <param name="SRC" value="b.xml"><param name="AUTOPLAY" value="on">
        </object>
        <embed src="movie.swf" type="application/x-shockwave-flash">
        <object classid="clsid:1234"><param name="src" value="c.abc">
          <embed src="c.abc" width="100" height="90" TEMPO="off"></object>
        <div><embed src="d.zva"></div>
        </body></html>)";
    Page page;
    std::string error;
    ASSERT_TRUE(ParsePage(html, &page, &error)) << error;
    EXPECT_EQ("Scores", page.title);
    ASSERT_EQ(4u, page.elements.size());

    const PageElement& a = page.elements[0];
    EXPECT_EQ("a.mus", a.source);
    EXPECT_EQ(300, a.width);
    EXPECT_EQ(200, a.height);
    ASSERT_EQ(5u, a.arguments.size());
    // The HTML parser gives attribute names in lower case; the plug-in reads them without case.
    EXPECT_EQ((std::pair<std::string, std::string>{"look", "MOON"}), a.arguments[3]);

    const PageElement& b = page.elements[1];
    EXPECT_EQ("b.xml", b.source);
    EXPECT_EQ(320, b.width);
    EXPECT_EQ((std::pair<std::string, std::string>{"AUTOPLAY", "on"}), b.arguments.back());

    const PageElement& c = page.elements[2];  // an object around an embed is the embed
    EXPECT_EQ("c.abc", c.source);
    EXPECT_EQ(100, c.width);
    EXPECT_EQ("off", c.arguments.back().second);

    EXPECT_EQ("d.zva", page.elements[3].source);
    EXPECT_EQ(0, page.elements[3].width);
}

// An object the browser runs shows its own document, whatever it wraps (an inner object or embed
// is its fallback); one it does not run gives way to what it wraps.
TEST(PageTest, NestedObjectsShowTheOuterDocumentTheBrowserRuns)
{
    struct Case {
        const char* html;
        const char* source;
    };
    const Case cases[] = {
        {R"(<object data="outer.mus" type="application/x-zelvane-music">
              <object data="inner.mus" type="application/x-zelvane-music"><embed src="innermost.mus"></object>
            </object>)", "outer.mus"},
        {R"(<object type="application/x-zelvane-music"><param name="src" value="outer.xml">
              <embed src="inner.xml"></object>)", "outer.xml"},
        {R"(<object classid="clsid:1234" data="activex.mus"><object data="inner.mus"><embed src="innermost.mus">
            </object></object>)", "inner.mus"},
        {R"(<object type="application/x-shockwave-flash" data="movie.swf"><embed src="fallback.abc"></object>)",
         "fallback.abc"},
        {R"(<object width="10"><embed src="plain.mus"></object>)", "plain.mus"},
    };
    for (const Case& c : cases) {
        Page page;
        std::string error;
        ASSERT_TRUE(ParsePage(c.html, &page, &error)) << error;
        ASSERT_EQ(1u, page.elements.size()) << c.html;
        EXPECT_EQ(c.source, page.elements[0].source) << c.html;
    }
}

// The page's encoding is the one it declares: a UTF-16 page with its byte-order mark, a Latin-1
// page with its meta element, or UTF-8 by default.
TEST(PageTest, PagesAreReadInTheirOwnEncoding)
{
    auto utf16 = [](const std::string& ascii, bool little) {
        std::string out = little ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
        for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    const std::string embed = R"(<html><body><embed src="song.mus" width="200"></body></html>)";
    struct Case {
        std::string html;
        const char* source;
    };
    const Case cases[] = {
        {utf16(embed, true), "song.mus"},
        {utf16(embed, false), "song.mus"},
        {"<meta charset=\"iso-8859-1\"><embed src=\"caf\xE9.mus\">", "caf\xC3\xA9.mus"},
        {"<embed src=\"caf\xC3\xA9.mus\">", "caf\xC3\xA9.mus"},
        {"\xEF\xBB\xBF<embed src=\"caf\xC3\xA9.mus\">", "caf\xC3\xA9.mus"},
    };
    for (const Case& c : cases) {
        Page page;
        std::string error;
        ASSERT_TRUE(ParsePage(c.html, &page, &error)) << error;
        ASSERT_EQ(1u, page.elements.size()) << c.source;
        EXPECT_EQ(c.source, page.elements[0].source);
    }
}

TEST(PageTest, MalformedPagesStillRead)
{
    Page page;
    std::string error;
    EXPECT_TRUE(ParsePage("<embed src=x.mus <object><param name=src value=y.mus", &page, &error));
    EXPECT_TRUE(ParsePage("", &page, &error) || !error.empty());
    EXPECT_TRUE(ParsePage(std::string("\0\0<embed src=z.mus>", 18), &page, &error));
}

TEST(PageTest, DocumentReferences)
{
    struct Case {
        const char* reference;
        const char* folder;
        const char* path;
    };
    const Case cases[] = {
        {"/abs/a.mus", "/page", "/abs/a.mus"},
        {"file:///abs/My%20Song.mus", "/page", "/abs/My Song.mus"},
        {"file://localhost/abs/b.mus", "/page", "/abs/b.mus"},
        {"http://example.org/c.mus", "/page", ""},
        {"", "/page", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.path, ResolveDocumentPath(c.reference, c.folder)) << c.reference;
    EXPECT_EQ("/page/sub/d.mus", ResolveDocumentPath("sub/d.mus", "/page"));
    // A page in a folder named relative to the working folder: its missing document's path is
    // still whole.
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(nullptr, here);
    EXPECT_EQ(std::string(here) + "/no-such-folder/e.mus", ResolveDocumentPath("e.mus", "no-such-folder"));
    std::free(here);
}

TEST(PageTest, WhatLiesInsideThePagesFolder)
{
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(nullptr, here);
    const std::string cwd = here;
    std::free(here);
    struct Case {
        std::string path;
        std::string folder;
        bool inside;
    };
    const Case cases[] = {
        {cwd + "/a.mus", ".", true},
        {cwd + "/sub/deeper/a.mus", cwd, true},
        {cwd + "/../a.mus", cwd, false},
        {cwd + "x/a.mus", cwd, false},  // a folder whose name only begins like the page's
        {cwd, cwd, false},
        {"/etc/passwd", cwd, false},
        {"/etc/passwd", "/", true},
        {cwd + "/a.mus", "/no/such/folder", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.inside, IsInsideFolder(c.path, c.folder)) << c.path << " in " << c.folder;
}

TEST(PageTest, AScoreAloneIsShownFullWindow)
{
    Page page = FullWindowPage("/scores/x.mxl", 800, 1000);
    ASSERT_EQ(1u, page.elements.size());
    EXPECT_EQ("/scores/x.mxl", page.elements[0].source);
    EXPECT_EQ(800, page.elements[0].width);
    EXPECT_EQ(1000, page.elements[0].height);
}

}  // namespace

namespace {
// The page's scripts in page order, with the line each text begins on; another language's and
// modules are not run. An element's id is kept for getElementById.
TEST(PageTest, ScriptElementsInPageOrder)
{
    const std::string html = "<html><head><script>var a = 1;</script></head>\n<body>\n"
                             "<embed id=\"first\" src=\"a.mus\"><object id=\"second\" data=\"b.xml\"></object>\n"
                             "<script type=\"text/vbscript\">x</script><script type=\"module\">y</script>\n"
                             "<script src=\"lib.js\"></script>\n<script type=\"text/javascript\">\n  b();\n</script>\n"
                             "</body></html>";
    Page page;
    std::string error;
    ASSERT_TRUE(ParsePage(html, &page, &error)) << error;
    ASSERT_EQ(3u, page.scripts.size());
    EXPECT_EQ("var a = 1;", page.scripts[0].text);
    EXPECT_EQ(1, page.scripts[0].line);
    EXPECT_EQ("lib.js", page.scripts[1].source);
    EXPECT_EQ("", page.scripts[1].text);
    EXPECT_EQ("\n  b();\n", page.scripts[2].text);
    EXPECT_EQ(6, page.scripts[2].line);
    ASSERT_EQ(2u, page.elements.size());
    EXPECT_EQ("first", page.elements[0].id);
    EXPECT_EQ("second", page.elements[1].id);
}
}  // namespace
