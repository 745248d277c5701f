// What the importers provide to the playback layer below them.
#pragma once

// Fills the playback layer's upward calls with the MusicXML bar numbering.
void RegisterImportPlaybackHooks();
