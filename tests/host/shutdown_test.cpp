// The plug-in gives back at NP_Shutdown what a program gives back at exit: a browser may unload
// the library then, and a handler of its code left for the C library's exit would run after the
// code is gone. A start-up after the shutdown registers its handlers anew.
#include "tests/host/host_fixture.h"

#include "toolbox/process_state.h"

namespace {

int gReleases = 0;
void CountRelease() { gReleases++; }

TEST_F(HostTest, ShutdownRunsTheReleaseHandlersOnceAndAStartUpAfterItRegistersThemAgain)
{
    gReleases = 0;
    ToolboxAtExit(CountRelease);
    ToolboxAtExit(CountRelease);  // waiting already: registered once
    NP_Shutdown();
    EXPECT_EQ(1, gReleases) << "run by the shutdown, not left for the exit";

    ASSERT_EQ(NPERR_NO_ERROR, NP_Initialize(&browser_.functions));
    ASSERT_EQ(NPERR_NO_ERROR, NP_GetEntryPoints(&browser_.plugin));
    ToolboxAtExit(CountRelease);
    NP_Shutdown();
    EXPECT_EQ(2, gReleases) << "registered again after it ran";
    EXPECT_EQ(NPERR_NO_ERROR, NP_Initialize(&browser_.functions));
    EXPECT_EQ(NPERR_NO_ERROR, NP_GetEntryPoints(&browser_.plugin));
}

}  // namespace
