// Registration of the notation layer's calls in the platform's table.
#include "notation/platform_hooks.h"

#include "notation/engraver.h"
#include "notation/mark_placement.h"
#include "notation/music_fonts.h"
#include "notation/page_setup.h"
#include "platform/upcalls.h"

void RegisterNotationPlatformHooks()
{
    gPlatformUpcalls.fixePiedStandard = FixePiedStandard;
    gPlatformUpcalls.setEngraverUsine = SetEngraverUsine;
    gPlatformUpcalls.calculePositionDefautEffetStandard = CalculePositionDefautEffetStandard;
    RegisterMusicFontPlatformHooks();
}
