// Start-up and shutdown in one process: a second start-up after a shutdown finds everything the
// first gave back, and the text styles the start-up resolves by name find their faces.
#include "tests/host/host_fixture.h"

#include "host/startup/startup.h"
#include "platform/files/preferences.h"
#include "platform/graphics/fonts.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/diagrams/chord_library.h"

#include <vector>

namespace {

// The staff names' style asks for "Times", which this system has under other names: the start-up
// resolves it through the font substitutions, which must be read before. (Read after, a first
// start-up gave staff names the fallback sans face; only a later start-up in the same process,
// finding the table the first had left, gave the serif one.)
TEST_F(HostTest, StaffNamesGetTheFaceTheSubstitutionsGiveTimes)
{
    short times = 0;
    ASSERT_EQ(1, GetClosestIDFontFromName("Times", &times, nullptr)) << "the substitutions name Times's equivalent";
    EXPECT_EQ(times, pref.stylesTexte[kStyleNomsPortees].tsFont);
    EXPECT_NE(GetStdFont(), times);
}

// Shut down and started again, the plug-in opens its resource file again, resolves the same styles
// and draws a score as the first start-up did.
TEST_F(HostTest, AStartUpAfterAShutdownWorksAsTheFirst)
{
    auto draw = [this] {
        auto instance = New({{"SRC", "rich.mus"}}, 400, 300);
        Stream(instance.get(), "rich.mus", NativeScore(), 4096);
        Draw(instance.get());
        std::vector<uint32_t> pixels = instance->pixels;
        Destroy(instance);
        return pixels;
    };
    const std::vector<uint32_t> first = draw();
    const short staffNames = pref.stylesTexte[kStyleNomsPortees].tsFont;

    NP_Shutdown();
    EXPECT_EQ(0, resFilePlugIn);
    ASSERT_EQ(NPERR_NO_ERROR, NP_Initialize(&browser_.functions));
    ASSERT_EQ(NPERR_NO_ERROR, NP_GetEntryPoints(&browser_.plugin));
    EXPECT_NE(0, resFilePlugIn);
    EXPECT_EQ(staffNames, pref.stylesTexte[kStyleNomsPortees].tsFont);

    const std::vector<uint32_t> second = draw();
    ASSERT_EQ(first.size(), second.size());
    size_t differing = 0, ink = 0;
    for (size_t i = 0; i < first.size(); i++) {
        differing += (first[i] & 0xFFFFFF) != (second[i] & 0xFFFFFF) ? 1 : 0;
        ink += (second[i] & 0xFFFFFF) == 0 ? 1 : 0;
    }
    EXPECT_EQ(0u, differing);
    EXPECT_GT(ink, 100u);
}

// The start-up loads the chord-diagram library the resource file carries, and with it the guitar
// neck new tablature staves take; the shutdown gives the library back, and a start-up again loads it
// again.
TEST_F(HostTest, TheStartUpLoadsTheChordLibraryAndTheShutdownReleasesIt)
{
    ASSERT_GT(_GlobalNbAccords, 100);
    EXPECT_EQ(6, GetNbCordesNeck(0));
    const short n = _GlobalNbAccords;
    NP_Shutdown();
    EXPECT_EQ(0, _GlobalNbAccords);
    EXPECT_EQ(nullptr, _GlobalTabAccords);
    ASSERT_EQ(NPERR_NO_ERROR, NP_Initialize(&browser_.functions));
    ASSERT_EQ(NPERR_NO_ERROR, NP_GetEntryPoints(&browser_.plugin));
    EXPECT_EQ(n, _GlobalNbAccords);
}

}  // namespace
