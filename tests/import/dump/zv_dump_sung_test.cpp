// zv-dump's lines of a sung staff: its syllables in played order with their times, texts and
// pitches, the same at every dump.
#include "tests/import/musicxml/musicxml_fixture.h"

#include <string>

namespace {

class ZvDumpSung : public MusicXmlTest {};

TEST_F(ZvDumpSung, SyllablesOfTheLyricsLine)
{
    auto lyric = [](const std::string& text, const std::string& syllabic) {
        return "<lyric number=\"1\"><syllabic>" + syllabic + "</syllabic><text>" + text + "</text></lyric>";
    };
    const std::string m1 = Note("C", 5, 2, "half", lyric("Hal", "begin")) + Note("E", 5, 2, "half", lyric("lo", "end"));
    const std::string m2 = Note("G", 5, 4, "whole", lyric("you", "single"));
    const std::string xml = Document({Measure(1, m1, kQuarter) + Measure(2, m2)});
    const JsonValue doc = LoadXml(xml);
    const JsonValue& sung = Staff(doc, 0)["sung"];
    ASSERT_EQ(sung["syllables"].items().size(), 3u);
    // One capital in the text: it starts a phrase ("$").
    const char* const kTextes[] = {"$Hal-", "lo ", "you "};
    const int kHauteurs[] = {72, 76, 79};
    for (int k = 0; k < 3; k++) {
        const JsonValue& s = sung["syllables"][k];
        EXPECT_EQ(s["text"].Str(), kTextes[k]) << k;
        EXPECT_EQ(s["pitches"][0].Int(), kHauteurs[k]) << k;
        EXPECT_GT(s["duration"].Int(), 0) << k;
    }
    EXPECT_LT(sung["syllables"][0]["start"].Int(), sung["syllables"][1]["start"].Int());
    const JsonValue again = LoadXml(xml);
    EXPECT_EQ(Staff(again, 0)["sung"]["syllables"][1]["start"].Int(), sung["syllables"][1]["start"].Int());
}

}  // namespace
