// The graphics start-up checks.
#include "platform/graphics/graphics_startup.h"

#include "platform/graphics/offscreens.h"
#include "platform/files/paths.h"
#include "platform/graphics/unicode_text.h"
#include "toolbox/alerts.h"
#include "toolbox/gestalt.h"
#include "toolbox/graphics/ports.h"

// This system is of the Mac OS X kind; the start-up confirms it from the system version.
uint8_t isMacOsX = 1;
int32_t MacOsXVersion = 0;
uint8_t haveAppearanceMgr = 0;

namespace {
constexpr short kAlertOldGraphics = 140;
}

void CarboniseInitQuickdDraw()
{
    long answer = 0;
    haveAppearanceMgr = 0;
    if (Gestalt(FourCC('a', 'p', 'p', 'r'), &answer) == noErr && (answer & 1) != 0) {
        long version = 0;
        if (Gestalt(FourCC('a', 'p', 'v', 'r'), &version) == noErr && version > 0x10F) haveAppearanceMgr = 1;
    }
    if (haveAppearanceMgr) RegisterAppearanceClient();
    long system = 0;
    OSErr err = Gestalt(FourCC('s', 'y', 's', 'v'), &system);
    MacOsXVersion = err == noErr ? int32_t(system) : 0;
    isMacOsX = err == noErr && system > 0xFFF ? 1 : 0;
    InitSeparateurChemin();
    SetUnicodeApplication(1);
    if (!isMacOsX) {
        long carbon = 0;
        if (!(Gestalt(FourCC('c', 'b', 'o', 'n'), &carbon) == noErr && carbon > 0x124)) {
            // A graphics system too old. The original ended the process on item 1; a plug-in
            // never ends the browser's process, so the answer only goes on.
            Alert(kAlertOldGraphics, nullptr);
        }
    }
    QorbInitOffscreenSystem(nullptr);
}

Boolean CarboniseIsMacOsX() { return isMacOsX; }
Boolean CarboniseIsApparenceManager() { return haveAppearanceMgr; }
