// Calls from the playback layer into the layers built above it (singing, import, the plug-in
// host). Each fills its entries at start-up; an empty entry is skipped and the caller goes on
// with the value written beside it.
#pragma once

#include "score/records.h"

struct PlaybackUpcalls {
    // Import: the written measure of a bar as an imported MusicXML document numbers it. Empty:
    // the bar is taken as the measure index itself.
    short (*cvtBarXMLEnBarSonarel)(PartitionHandle score, int32_t bar);
    // Singing: synthesises the sung staves into their digital tracks; 0 when aborted or failed.
    // Empty: 1 (nothing to sing).
    short (*cantorilCreePistesNumeriques)(PartitionHandle score, short flag);
    // Singing: frees the songs still pending. Empty: nothing.
    void (*libereCantoril)();
    // Host: resets the on-screen keyboard's keys (-1: every key); audio task too. Empty: nothing.
    void (*clavierReset)(short touche);
};

extern PlaybackUpcalls gPlaybackUpcalls;
