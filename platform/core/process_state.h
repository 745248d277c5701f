// The platform layer's process-wide state made on first use, given back in one call.
#pragma once

// Gives back the sample streams and temporary files left, the text layout cache, the print record
// and the font tables, and forgets the saved main device. Called at shutdown, when nothing plays
// and before the toolbox gives back its own; the next start-up makes them again.
void PlatformReleaseProcessState();
