// A document with more measures than a score holds (or, in ABC, more music than its times reach):
// the tools refuse it and say why, rather than print a model without its end.
#include "import/musicxml/musicxml_import.h"
#include "platform/core/memory.h"
#include "score/editing/measure_insertion.h"
#include "tests/import/musicxml/musicxml_fixture.h"

#include <cstring>

namespace {

class MeasureLimitTest : public MusicXmlTest {
protected:
    // One part of `count` measures of one whole rest each.
    static std::string Rests(int count)
    {
        std::string measures = "<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats>"
                               "<beat-type>4</beat-type></time></attributes><note><rest/><duration>4</duration></note></measure>";
        for (int m = 2; m <= count; m++)
            measures += "<measure number=\"" + std::to_string(m) + "\"><note><rest/><duration>4</duration></note></measure>";
        return Document({measures});
    }
    // A tune of `count` 4/4 measures.
    static std::string Tune(int count)
    {
        std::string abc = "X:1\nT:Long\nM:4/4\nL:1/4\nK:G\n";
        for (int m = 0; m < count; m++) abc += m % 8 == 7 ? "CDEF|\n" : "CDEF|";
        return abc + "\n";
    }
};

TEST_F(MeasureLimitTest, ALongerDocumentIsRefusedWithTheReason)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {{"long.xml", Rests(kMaxMesures + 10)}, {"long.abc", Tune(kMaxMesures + 10)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        JsonValue v = Load(scratch_.write(c.name, c.text), &reason);
        EXPECT_TRUE(v.IsNull());
        EXPECT_NE(std::string::npos, reason.find("more measures than a score holds")) << reason;
        EXPECT_GE(GetMesuresNonLues(), 10);
    }
    // The count goes with the next read.
    JsonValue court = LoadXml(Rests(12), "short.xml");
    ASSERT_FALSE(court.IsNull());
    EXPECT_EQ(12u, court["scores"][0]["measures"].size());
    EXPECT_EQ(0, GetMesuresNonLues());
}

// The measures past the ones a score holds are not built, and what they hold goes nowhere: their
// key change and notes landed on the first and the last measure built.
TEST_F(MeasureLimitTest, WhatTheLostMeasuresHoldIsLeftOut)
{
    std::string measures = "<measure number=\"1\"><attributes><divisions>1</divisions><key><fifths>0</fifths></key><time>"
                           "<beats>4</beats><beat-type>4</beat-type></time></attributes><note><rest/><duration>4</duration></note></measure>";
    for (int m = 2; m <= kMaxMesures + 3; m++) {
        std::string contenu = "<note><rest/><duration>4</duration></note>";
        if (m > kMaxMesures)
            contenu = "<attributes><key><fifths>5</fifths></key></attributes><note><pitch><step>C</step><octave>5</octave></pitch>"
                      "<duration>4</duration><type>whole</type></note>";
        measures += "<measure number=\"" + std::to_string(m) + "\">" + contenu + "</measure>";
    }
    const std::string xml = Document({measures});
    Handle texte = NewHandleMem(uint32_t(xml.size()), FourCC('t', 'e', 's', 't'));
    ASSERT_NE(nullptr, texte);
    std::memcpy(*texte, xml.data(), xml.size());
    DialogPartition document;
    std::memset(&document, 0, sizeof document);
    ChargeMusiqueXML(&document, texte);
    LibereHandle(&texte);
    ASSERT_NE(nullptr, document.partitionEditee);
    bool ok = false;
    JsonValue v = JsonValue::Parse(DumpDocument(&document, "musicxml"), &ok);
    LibereDocument(&document);
    ASSERT_TRUE(ok);
    const JsonValue& score = v["scores"][0];
    EXPECT_EQ(size_t(kMaxMesures - 1), score["measures"].size());
    const JsonValue& staff = score["staves"][0];
    for (const JsonValue& c : staff["changes"].items())
        EXPECT_EQ(std::vector<int64_t>(7, 0), c["key"].Ints()) << "measure " << c["measure"].Int();
    for (const JsonValue& s : staff["signs"].items()) EXPECT_TRUE(s.Has("kind")) << "a note at sign " << s["i"].Int();
}

}  // namespace
