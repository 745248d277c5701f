// Lyrics into the karaoke cells of the staves.
#include "import/musicxml/musicxml_internal.h"

// stub: lyrics are gathered with their notes and not yet written into cells
void XMLProcessLyric(PorteeHandle, int32_t, const XMLElement*) {}
// stub: no lyric cells to close yet
void XMLFinalizeLyrics(DialogPartition*) {}
