// Registration of the playback layer's calls in the platform's table.
#include "playback/platform_hooks.h"

#include "platform/core/upcalls.h"
#include "playback/output/audio_output.h"
#include "playback/sampler/sound_base.h"

void RegisterPlaybackPlatformHooks()
{
    gPlatformUpcalls.initCheminDigitUser = InitCheminDigitUser;
    gPlatformUpcalls.initDefautConfigSortieNumerique = InitDefautConfigSortieNumerique;
}
