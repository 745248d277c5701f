// The platform layer's process-wide state given back at shutdown, so that a program unloaded
// between uses leaves nothing behind.
#include "platform/core/process_state.h"

#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/printing.h"
#include "platform/graphics/unicode_text.h"

void PlatformReleaseProcessState()
{
    // Streams first: one kept in a temporary file closes that file.
    ReleaseSampleStreams();
    ReleaseTempFiles();
    ReleaseUnicodeTextCache();
    ReleasePrintRecord();
    ReleaseFontTables();
    OriginalGDevice = nullptr;
}
