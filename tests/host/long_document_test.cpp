// A document with more measures than a score holds is shown up to the limit, with one alert that
// says its end is not shown.
#include "score/records.h"
#include "tests/host/host_fixture.h"

#include <string>

namespace {

class LongDocumentTest : public HostTest {};

TEST_F(LongDocumentTest, ItsEndLeftOutIsSaidOnce)
{
    std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\">"
                      "<part-name>P</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes>"
                      "<divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>"
                      "<note><rest/><duration>4</duration></note></measure>";
    for (int m = 2; m <= kMaxMesures + 10; m++)
        xml += "<measure number=\"" + std::to_string(m) + "\"><note><rest/><duration>4</duration></note></measure>";
    xml += "</part></score-partwise>";
    auto instance = New({{"SRC", "long.xml"}});
    Stream(instance.get(), "long.xml", xml, 1 << 16);
    EXPECT_EQ(1, instance->record()->loadedOnce);
    Draw(instance.get());
    Draw(instance.get());
    std::vector<std::string> shown = alerts_.messages();
    ASSERT_EQ(1u, shown.size());
    EXPECT_NE(std::string::npos, shown[0].find("long.xml has more measures than a score holds")) << shown[0];
    Destroy(instance);
}

}  // namespace
