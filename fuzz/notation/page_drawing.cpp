// Fuzz target for the drawing of pages: the input is read as a native file, whatever score the
// reader made is paginated in print display at 72 dpi, and its pages are drawn into an offscreen
// with the music face the plug-in draws with (staves, clefs, keys, notes, beams, chords, tuplets,
// grace notes, marks, slurs, repeat signs); the document and the note drawing's kept tables are
// then freed and must give back every block.
#include "fuzz/notation/fuzzed_document.h"
#include "notation/fonts/music_fonts.h"
#include "notation/notes/beam_queue.h"
#include "notation/pages/page_drawing.h"
#include "notation/score_hooks.h"
#include "platform/graphics/unicode_text.h"
#include "text/charsets/platform_hooks.h"
#include "text/styled/text_edit.h"
#include "toolbox/graphics/quickdraw.h"

#include <cstdlib>
#include <string>

namespace {
// Pages beyond these are not drawn: a fuzzed setup can ask for thousands, each as costly as any.
constexpr short kPagesDrawn = 8;

// The music face of the installation folder, activated and chosen for printing as the plug-in's
// start-up does: without it the notes come out in whatever text face stands in, and the glyph
// measures the drawing goes by are not the face's.
void MusicFace()
{
    SetUnicodeApplication(1);
    InitFontesMusicalesDossier((std::string(ZV_BUNDLE_DIR) + "/Fonts/").c_str());
    InitQuintara();
    SetModeQuintaraPrint(1);
    RegisterMusicFontScoreHooks();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GWorldPtr sheet = nullptr;
    static Rect bounds = {0, 0, 900, 640};
    if (sheet == nullptr) {
        RegisterTextPlatformHooks();
        RegisterTextEditPlatformHooks();
        RegisterNotationScoreHooks();
        MusicFace();
        if (NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0) != noErr) return 0;
    }
    long live = LiveBlockCount();
    DialogPartition document;
    if (PartitionHandle score = ReadFuzzedDocument(data, size, &document)) {
        LayOutFuzzedDocument(&document, score, 72);
        const short pages = short(CombienDePages(score));
        for (short page = 1; page <= pages && page <= kPagesDrawn; page++) {
            SetGWorld(sheet, nullptr);
            EraseRect(&bounds);
            TracePageDocument(&document, page, 1.0f, page, pages);
        }
        SetModeEcran(score, 0);
    }
    DisposeTabQueue();  // the note drawing keeps its stem table from one drawing to the next
    FreeFuzzedDocument(&document);
    if (LiveBlockCount() != live) std::abort();  // nothing the drawing made is left behind
    return 0;
}
