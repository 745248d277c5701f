// A document with more measures than a score holds (or, in ABC, more music than its times reach):
// the tools refuse it and say why, rather than print a model without its end.
#include "score/editing/measure_insertion.h"
#include "tests/import/musicxml/musicxml_fixture.h"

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

}  // namespace
