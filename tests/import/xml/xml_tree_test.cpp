// The XML element tree: what the handlers keep of a document (texts, white space, line ends,
// entities), the private instruction and what it grafts, the path queries, the getters' missing
// values, user attributes, and failures (malformed text, memory) that leave nothing behind.
#include "import/xml/xml_tree.h"

#include "platform/core/memory.h"
#include "tests/support/scratch.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Fixture that owns a single parsed tree at a time. Every test doubles as a leak test, because the
// live block count taken in SetUp has to be reached again once TearDown has disposed of the
// document. Whatever a test obtains beyond doc_, such as a query's result list, it must free
// itself.
class XMLTreeTest : public ::testing::Test {
protected:
    void SetUp() override { blocks_ = LiveBlockCount(); }
    // Disposal comes before the count, otherwise the tree itself would show up as a leak. It also
    // runs after an ASSERT has cut a test short, which is why a still armed allocation failure is
    // switched off here too.
    void TearDown() override
    {
        XMLBrowserDispose(doc_);
        doc_ = nullptr;
        StopAllocationFailure();
        EXPECT_EQ(blocks_, LiveBlockCount()) << "blocks left behind";
    }

    // Replaces the current document, so element pointers taken from an earlier Parse are dead
    // after this call. On a failed parse doc_ becomes null and the reason is left in error_.
    XMLDocument* Parse(const std::string& text, bool noTextWhenChild = true)
    {
        // doc_ is still null on a test's first call, so the fixture relies on the disposal
        // accepting null.
        XMLBrowserDispose(doc_);
        // Emptied so that a message read afterwards can only come from this parse.
        error_[0] = 0;
        doc_ = BrowseXMLBytes(text.data(), text.size(), error_, sizeof error_, noTextWhenChild ? 1 : 0);
        return doc_;
    }

    XMLElement* First(const char* query) const { return XMLGetFirstElt(doc_, query); }

    // Runs a query and turns each match into a label, in the order the query returns them:
    // "note:a" for an element with an id, plain "measure" for one without. Given an element in
    // `inside`, it uses the subtree search, which follows other rules than the whole-document one.
    std::vector<std::string> Names(const char* query, const XMLElement* inside = nullptr) const
    {
        long n = 0;
        XMLElement** list = inside != nullptr ? XMLGetEltsInChild(inside, query, &n) : XMLGetElts(doc_, query, &n);
        std::vector<std::string> names;
        for (long i = 0; i < n; i++) {
            const char* id = XMLGetAttributeValue(list[i], "id");
            names.push_back(std::string(list[i]->name) + (id != nullptr ? std::string(":") + id : ""));
        }
        // Frees the list while the elements stay with the document. The labels are copies, so they
        // outlive it. A query without a match hands back a null list, which also ends up here.
        XMLDisposeElts(list);
        return names;
    }

    XMLDocument* doc_ = nullptr;
    char error_[256] = {};
    AlertCapture alerts_;
    long blocks_ = 0;
};

TEST_F(XMLTreeTest, ElementsKeepStartTagOrderParentsAndAttributes)
{
    ASSERT_NE(nullptr, Parse("<a x='1' y='2'><b/><c><d/></c></a>"));
    ASSERT_EQ(4, doc_->nbElements);
    const char* order[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(order[i], doc_->elements[i]->name);
        // An element's index is its position in the document's flat array, which follows the start
        // tags: c opens before its child d, so they get 2 and 3.
        EXPECT_EQ(i, doc_->elements[i]->index);
    }
    // The top element's parent is the document's own root node, not null. That node is not counted
    // in nbElements.
    EXPECT_EQ(&doc_->root, doc_->elements[0]->parent);
    EXPECT_EQ(doc_->elements[2], doc_->elements[3]->parent);
    ASSERT_EQ(2, doc_->elements[0]->nbAttributes);
    EXPECT_STREQ("y", doc_->elements[0]->attributes[1].name);
    EXPECT_STREQ("2", doc_->elements[0]->attributes[1].value);
}

TEST_F(XMLTreeTest, WhiteSpaceBetweenTagsIsDroppedOnlyWithTheFlag)
{
    const std::string text = "<a>\n  <b>x</b>\n</a>";
    ASSERT_NE(nullptr, Parse(text, true));
    EXPECT_EQ(nullptr, First("a")->text);
    ASSERT_NE(nullptr, Parse(text, false));
    ASSERT_NE(nullptr, First("a")->text);
    // With the flag off, the text before the child and the text after it are joined: a line end
    // and two spaces, then a line end, each line end stored as a carriage return.
    EXPECT_STREQ("\r  \r", First("a")->text);
    // Only bytes up to 0x20 are blanks: a text of non-ASCII characters after a child stays.
    ASSERT_NE(nullptr, Parse("<a><b/>\xC3\xA9\xC3\xA9</a>", true));
    // These bytes are negative where char is signed, so a plain signed comparison with 0x20 would
    // take them for blanks and drop the text.
    EXPECT_STREQ("\xC3\xA9\xC3\xA9", First("a")->text);
}

TEST_F(XMLTreeTest, LineEndsBecomeOneCarriageReturnAndEscapedEntitiesAreDecoded)
{
    // Character references keep the CRs that expat would otherwise turn into LFs.
    ASSERT_NE(nullptr, Parse("<t>a&#13;&#10;b&#10;&#13;c&#10;d&#13;e&#13;&#10;&#13;&#10;f</t>"));
    // CR LF and LF CR each count as one line end, as do a lone LF and a lone CR. The last run, CR
    // LF CR LF, is two line ends and so leaves two carriage returns.
    EXPECT_STREQ("a\rb\rc\rd\re\r\rf", First("t")->text);
    ASSERT_NE(nullptr, Parse("<t>caf&amp;eacute; &amp;amp; &lt;br&gt;</t>"));
    // Decoding happens twice: expat turns &amp;amp;eacute; into &amp;eacute;, and the tree then
    // turns that into the letter. In the same way an escaped br tag ends up as a carriage return.
    EXPECT_STREQ("caf\xC3\xA9 & \r", First("t")->text);
    ASSERT_NE(nullptr, Parse("<t></t>"));
    EXPECT_EQ(nullptr, First("t")->text);
}

TEST_F(XMLTreeTest, GetChildCountsOnlyMatchingChildren)
{
    ASSERT_NE(nullptr, Parse("<a><b id='1'/><c/><b id='2'/><b id='3'/></a>"));
    XMLElement* a = First("a");
    // The number is zero-based and counts only the b children: number 2 is the third b, which sits
    // in slot 3 because c takes slot 1.
    EXPECT_EQ(a->children[3], XMLGetChild(a, "b", 2));
    EXPECT_EQ(nullptr, XMLGetChild(a, "b", 3));
    EXPECT_EQ(nullptr, XMLGetChild(nullptr, "b", 0));
}

TEST_F(XMLTreeTest, WholeDocumentSearchFindsNestedMatchesSubtreeSearchStopsAtAMatch)
{
    ASSERT_NE(nullptr, Parse("<measure><note id='outer'><note id='inner'/></note><x><note id='n3'/></x></measure>"));
    EXPECT_EQ((std::vector<std::string>{"note:outer", "note:inner", "note:n3"}), Names("@note"));
    // The subtree search does not look inside an element that matched, so the inner note is
    // missing here although the whole-document search above finds it.
    EXPECT_EQ((std::vector<std::string>{"note:outer", "note:n3"}), Names("@note", First("measure")));
    // An element that matches is its own result.
    EXPECT_EQ((std::vector<std::string>{"note:outer"}), Names("note", First("note")));
    // Starts at a value that cannot be the answer, to show that the count is written even when
    // nothing matches.
    long n = 7;
    EXPECT_EQ(nullptr, XMLGetElts(doc_, "@missing", &n));
    EXPECT_EQ(0, n);
}

TEST_F(XMLTreeTest, SegmentsTestAncestorsAndDescendants)
{
    ASSERT_NE(nullptr, Parse("<score><part id='P1'><measure><note id='a'><staff>1</staff></note>"
                             "<note id='b'/><note id='c'><staff>2</staff></note></measure></part>"
                             "<part id='P2'><measure><note id='d'><staff>1</staff></note></measure></part>"
                             "<note id='e'/></score>"));
    // The @ marks the segment whose element is returned. Segments before it test its ancestors,
    // and those after it test what it contains. Adjacent segments are parent and child:
    // score/@note finds only e, since the other notes sit in measures.
    struct Case {
        const char* query;
        std::vector<std::string> found;
    } cases[] = {
        {"measure/@note", {"note:a", "note:b", "note:c", "note:d"}},
        {"measure/@note/!staff", {"note:b"}},            // no child named staff (none at all)
        {"measure/@note/staff", {"note:a", "note:c", "note:d"}},
        {"measure/@note/staff[2]", {"note:c"}},
        {"part<id=P2>/measure/@note/staff[1]", {"note:d"}},
        {"/part/measure/@note", {"note:a", "note:b", "note:c", "note:d"}},  // a leading "/" is no root
        {"score/@note", {"note:e"}},
        {"@note<id=b>", {"note:b"}},
        {"part/@measure/note/staff[2]", {"measure"}},     // a child with a matching child of its own
        {"@!note<id>", {"part:P1", "part:P2"}},           // any name but note, with an id
    };
    for (const Case& c : cases) EXPECT_EQ(c.found, Names(c.query)) << c.query;
}

TEST_F(XMLTreeTest, TextPatterns)
{
    ASSERT_NE(nullptr, Parse("<r><t id='equal'>abc</t><t id='end'>xxabc</t><t id='start'>abcxx</t>"
                             "<t id='short'>ab</t><t id='none'/></r>"));
    // The place of the star says where other text may stand: [abc*] accepts abcxx but not xxabc. A
    // lone star asks for some text. A negated pattern also accepts an element without any text,
    // hence t:none under [!abc].
    struct Case {
        const char* query;
        std::vector<std::string> found;
    } cases[] = {
        {"@t[*abc*]", {"t:equal", "t:end", "t:start"}},
        {"@t[abc*]", {"t:equal", "t:start"}},
        {"@t[*abc]", {"t:equal", "t:end"}},
        {"@t[abc]", {"t:equal"}},
        {"@t[*]", {"t:equal", "t:end", "t:start", "t:short"}},
        {"@t[!abc]", {"t:end", "t:start", "t:short", "t:none"}},
        {"@t[!*]", {"t:none"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.found, Names(c.query)) << c.query;
}

TEST_F(XMLTreeTest, AttributeTestsSeeUserAttributesAndAllQualifiersMustHold)
{
    ASSERT_NE(nullptr, Parse("<r><e id='1' type='a'>t</e><e id='2' type='b'>t</e><e id='3'>u</e></r>"));
    // The flat array starts with r at 0, so element 3 is the e whose id is 3.
    XMLAddUserAttr(doc_->elements[3], "zqpos", "0");
    EXPECT_EQ((std::vector<std::string>{"e:3"}), Names("@e<zqpos>"));
    EXPECT_EQ((std::vector<std::string>{"e:3"}), Names("@e<zqpos=0>"));
    EXPECT_TRUE(Names("@e<zqpos=1>").empty());
    EXPECT_EQ((std::vector<std::string>{"e:2"}), Names("@e<type=b>[t]"));
    EXPECT_TRUE(Names("@e<type=b>[u]").empty());
    EXPECT_EQ((std::vector<std::string>{"e:1", "e:2"}), Names("@e<!zqpos>"));
    // Negating a value test also accepts an element that lacks the attribute: e:3 has no type at
    // all.
    EXPECT_EQ((std::vector<std::string>{"e:1", "e:3"}), Names("@e<!type=b>"));
}

TEST_F(XMLTreeTest, GettersAnswerTheirMissingValues)
{
    ASSERT_NE(nullptr, Parse("<r><n v=' 12' w='-7' x='abc' f='2.5' e=''> 12</n><m>abc</m><k/></r>"));
    XMLElement* n = First("n");
    // An absent attribute, an empty one and one that is not a number all give the same missing
    // value, so a caller cannot tell them apart by the result.
    EXPECT_EQ(kXMLLongAbsent, XMLGetAttributeLong(n, "v"));  // the attribute must begin with the number
    EXPECT_EQ(-7, XMLGetAttributeLong(n, "w"));
    EXPECT_EQ(kXMLLongAbsent, XMLGetAttributeLong(n, "x"));
    EXPECT_EQ(kXMLLongAbsent, XMLGetAttributeLong(n, "e"));
    EXPECT_EQ(kXMLLongAbsent, XMLGetAttributeLong(n, "missing"));
    EXPECT_EQ(12, XMLGetTextLong(n));                        // the text may begin with blanks
    EXPECT_EQ(kXMLLongAbsent, XMLGetTextLong(First("m")));
    EXPECT_EQ(kXMLLongAbsent, XMLGetTextLong(First("k")));
    EXPECT_DOUBLE_EQ(2.5, XMLGetAttributeFloat(n, "f"));
    EXPECT_EQ(kXMLFloatAbsent, XMLGetAttributeFloat(n, "x"));
    EXPECT_EQ(kXMLFloatAbsent, XMLGetTextFloat(First("k")));
    EXPECT_EQ(kXMLLongAbsent, XMLGetAttributeLong(nullptr, "v"));
    EXPECT_EQ(nullptr, XMLGetText(nullptr));
}

TEST_F(XMLTreeTest, UserAttributesKeepTheFirstAndReplaceOwnOnes)
{
    ASSERT_NE(nullptr, Parse("<note type='quarter'/>"));
    XMLElement* note = First("note");
    XMLAddUserAttrLong(note, "zqdur", 40320);
    XMLAddUserAttrLong(note, "zqdur", 20160);
    EXPECT_STREQ("40320", XMLGetAttributeValue(note, "zqdur"));
    // The second add does not overwrite: both entries are stored, and a lookup returns the first,
    // 40320.
    EXPECT_EQ(2, note->nbUserAttributes);
    EXPECT_STREQ("eighth", XMLAddUserAttr(note, "type", "eighth"));
    EXPECT_STREQ("eighth", XMLGetAttributeValue(note, "type"));
    // The element's own type attribute is changed in place, so the number of user attributes stays
    // at 2.
    EXPECT_EQ(2, note->nbUserAttributes);
}

TEST_F(XMLTreeTest, PrivateInstructionGraftsItsElements)
{
    ASSERT_NE(nullptr, Parse("<score-partwise><?Zelvane <reserved-pages>2</reserved-pages>?><part/></score-partwise>"));
    XMLElement* reserved = First("score-partwise/@reserved-pages");
    ASSERT_NE(nullptr, reserved);
    EXPECT_EQ(2, XMLGetTextLong(reserved));
    // The grafted element counts as an ordinary child beside part.
    EXPECT_EQ(2, First("score-partwise")->nbChildren);
    // Other targets are ignored.
    ASSERT_NE(nullptr, Parse("<a><?other <b/>?></a>"));
    EXPECT_EQ(1, doc_->nbElements);
    EXPECT_TRUE(alerts_.messages().empty());
}

TEST_F(XMLTreeTest, MalformedPrivateDataIsReportedAndTheDocumentKeepsItsShape)
{
    // Two top-level elements: the first stays grafted, the error names the private tag.
    ASSERT_NE(nullptr, Parse("<a><?Zelvane <x/><y/>?><b/></a>"));
    ASSERT_EQ(1u, alerts_.messages().size());
    EXPECT_NE(std::string::npos, alerts_.messages()[0].find("in private tag"));
    EXPECT_NE(nullptr, First("a/@x"));
    EXPECT_EQ(nullptr, First("@y"));
    // Cleared so that the next count covers the second document alone.
    alerts_.clear();
    // Private data that leaves elements open: they are closed where the data ends, so the
    // document's following elements keep their own parent and names.
    ASSERT_NE(nullptr, Parse("<a><?Zelvane <open><deeper>?><b>t</b></a>"));
    EXPECT_EQ(1u, alerts_.messages().size());
    XMLElement* b = First("@b");
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("a", b->parent->name);
    EXPECT_STREQ("t", b->text);
    EXPECT_NE(nullptr, First("a/open/@deeper"));
    // An XML name cannot begin with a star, so such a name could only have been put there by the
    // tree builder itself.
    for (int32_t i = 0; i < doc_->nbElements; i++) EXPECT_NE('*', doc_->elements[i]->name[0]);
}

TEST_F(XMLTreeTest, MalformedDocumentsFailWithTheLine)
{
    const char* texts[] = {"<a><b></a>", "<a>", "", "<a/><b/>", "<a x='1' x='2'/>", "\xFF\xFE<"};
    for (const char* t : texts) {
        // The block count in TearDown also covers these failures: a partly built tree left behind
        // would fail the test.
        EXPECT_EQ(nullptr, Parse(t)) << t;
        EXPECT_NE(nullptr, std::strstr(error_, " at line ")) << t << ": " << error_;
    }
    ASSERT_EQ(nullptr, Parse("<a>\n<b>\n</a>"));
    EXPECT_NE(nullptr, std::strstr(error_, "at line 3")) << error_;
}

// At 200000 levels, a walk using one call frame per level would risk running out of stack.
// Parsing, both kinds of search and the disposal in TearDown all have to cope with this depth.
TEST_F(XMLTreeTest, DeepNestingIsWalkedWithoutRecursion)
{
    std::string text;
    const int depth = 200000;
    for (int i = 0; i < depth; i++) text += "<d>";
    text += "<note/>";
    for (int i = 0; i < depth; i++) text += "</d>";
    ASSERT_NE(nullptr, Parse(text));
    long n = 0;
    XMLElement** found = XMLGetEltsInChild(First("d"), "@note", &n);
    EXPECT_EQ(1, n);
    XMLDisposeElts(found);
    EXPECT_EQ(1u, Names("d/@note").size());
}

TEST_F(XMLTreeTest, EveryMemoryFailureGivesNullOrAWholeDocumentAndNoLeak)
{
    const std::string text = "<r a='1'><?Zelvane <p q='2'>text</p>?><c>x&amp;amp;y</c><c/>\n</r>";
    int whole = 0, failed = 0;
    // Each round lets n allocations succeed before they fail, moving the failure point through the
    // whole parse, private data included.
    for (long n = 0; n < 80; n++) {
        FailAllocationsAfter(n);
        XMLDocument* d = BrowseXMLBytes(text.data(), text.size(), error_, sizeof error_, 1);
        // Switched off before the checks and the disposal, so only the parse runs with failing
        // allocations.
        StopAllocationFailure();
        if (d != nullptr) {
            // r, the grafted p and the two c elements: a document that is returned must not lack
            // any part.
            EXPECT_EQ(4, d->nbElements);
            whole++;
            XMLBrowserDispose(d);
        } else {
            failed++;
        }
    }
    // Both outcomes have to occur. A whole document shows that 80 rounds reach past the parse's
    // last needed allocation, and the failures show that the injection really takes effect.
    EXPECT_GT(whole, 0);
    EXPECT_GT(failed, 10);
    alerts_.clear();
}

TEST_F(XMLTreeTest, FileSourceIsReadWhole)
{
    ScratchFolder scratch;
    std::string path = scratch.write("doc.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::fseek(f, 3, SEEK_SET);  // the read starts at the beginning whatever the position
    doc_ = BrowseXMLFile(nullptr, f, error_, sizeof error_, 1);
    // The caller keeps ownership of the file and closes it. The tree is read only afterwards, so
    // it must not depend on the open file.
    std::fclose(f);
    ASSERT_NE(nullptr, doc_) << error_;
    EXPECT_STREQ("\xC3\xA9", First("a")->text);  // the declared encoding, as UTF-8
    EXPECT_EQ(nullptr, BrowseXMLFile(nullptr, nullptr, error_, sizeof error_, 1));
}

}  // namespace
