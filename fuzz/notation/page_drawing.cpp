// Fuzz target for the drawing of pages: the input is read as a native file, whatever score the
// reader made is paginated in print display at 72 dpi, and its pages are drawn into an offscreen
// with the music face the plug-in draws with (staves, clefs, keys, notes, beams, chords, tuplets,
// grace notes, marks, slurs, repeat signs); the document and the note drawing's kept tables are
// then freed and must give back every block.
#include "fuzz/notation/drawing_face.h"
#include "fuzz/notation/fuzzed_document.h"
#include "notation/notes/beam_queue.h"
#include "registration/layer_hooks.h"

#include <cstdlib>

namespace {
// Pages beyond these are not drawn: a fuzzed setup can ask for thousands, each as costly as any.
constexpr short kPagesDrawn = 8;
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rect bounds = {0, 0, 900, 640};
    GWorldPtr sheet = FuzzDrawingSheet(bounds);
    if (sheet == nullptr) return 0;
    long live = LiveBlockCount();
    DialogPartition document;
    if (PartitionHandle score = ReadFuzzedDocument(data, size, &document)) {
        LayOutFuzzedDocument(&document, score, 72);
        DrawFuzzedPages(&document, score, sheet, bounds, kPagesDrawn);
    }
    DisposeTabQueue();  // the note drawing keeps its stem table from one drawing to the next
    FreeFuzzedDocument(&document);
    if (LiveBlockCount() != live) std::abort();  // nothing the drawing made is left behind
    return 0;
}
