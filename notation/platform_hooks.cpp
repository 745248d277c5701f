// Registration of the notation layer's calls in the platform's table.
#include "notation/platform_hooks.h"

#include "notation/layout/engraver.h"
#include "notation/marks/mark_placement.h"
#include "notation/fonts/music_fonts.h"
#include "notation/layout/page_setup.h"
#include "platform/core/upcalls.h"

// Stores this layer's functions in gPlatformUpcalls, so the platform code below can call them
// without including notation headers; it must run before the platform uses those entries.
void RegisterNotationPlatformHooks()
{
    gPlatformUpcalls.fixePiedStandard = FixePiedStandard;
    gPlatformUpcalls.setEngraverUsine = SetEngraverUsine;
    gPlatformUpcalls.calculePositionDefautEffetStandard = CalculePositionDefautEffetStandard;
    RegisterMusicFontPlatformHooks();
}
