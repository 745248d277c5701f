// Registration of the importers' calls in the playback layer's table.
#include "import/playback_hooks.h"

#include "import/musicxml/musicxml_import.h"
#include "playback/upcalls.h"
#include "score/records.h"

#include <algorithm>

void RegisterImportPlaybackHooks()
{
    // A played-bar range names bars as the imported document numbers them; other scores keep
    // the bar as their measure index.
    gPlaybackUpcalls.cvtBarXMLEnBarSonarel = [](PartitionHandle score, int32_t bar) {
        return CvtBarXMLEnBarSonarel(score, short(std::clamp<int32_t>(bar, 0, kMaxMesures)));
    };
}
