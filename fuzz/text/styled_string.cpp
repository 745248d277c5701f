// Fuzz target for styled strings, the stored form of every score text: the input (made
// zero-terminated) is read into a style handle and written back, cut, inserted into itself,
// shortened, marked and rebuilt run by run, and loaded into a text record that is laid out and
// hit-tested. The first two bytes choose the offsets; the rest is the string.
#include "platform/graphics/fonts.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "text/styled/styled_strings.h"
#include "text/styled/text_edit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// The font registry is built on the first name lookup and kept for the process: build it before
// the runs, so that its one-time blocks are not taken for a run's leak.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    short family = 0;
    GetClosestIDFontFromName("Geneva", &family, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192) return 0;
    SetDpiDest(72);
    int32_t a = data[0] % 40, b = data[1] % 40;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* s = text.c_str();  // stops at the first NUL, as stored strings do
    int32_t length = GetStrlenBrutTexteStyle(s);

    StyleHandle styles = CvtTextDataToStyleHandle(s);
    if (styles != nullptr) {
        DisposeHandleMem(CvtStyleHandleToTextData(styles, nullptr));
        TextStyle first;
        DisposeHandleMem(CvtStyleHandleToTextData(styles, &first));
        DisposeHandleMem(CvtStyleHandleToTextDataRange(styles, a, b, nullptr, nullptr));
        ExtendedDisposeStylHandle(styles);
    }
    TextStyle style;
    ExtraitStyleChaine(s, a, &style);
    DisposePtrMem(ExtraitSousChaineStyle(s, a, b, nullptr));
    DisposePtrMem(InsereSousChaineStyle(s, b, s, a, length));
    DisposePtrMem(SupprimeSousChaineStyle(s, a, b, length));
    Handle marked = InjecteRunsDansChaine(s, int32_t(std::strlen(s)));
    if (marked != nullptr && GetTailleHandle(marked) > 0) {
        (*marked)[GetTailleHandle(marked) - 1] = 0;
        DisposeHandleMem(RecupereRunsDansChaine(s, 0, *marked));
    }
    DisposeHandleMem(marked);

    Rect box = {0, 0, 200, short(20 + a * 4)};
    ExtendedTEHandle te = ExtendedTEStylNew(&box, &box);
    if (te != nullptr) {
        CvtTextDataToTEHandle(te, s, int32_t(std::strlen(s)), nullptr);
        ExtendedTECalText(te);
        BigPt p;
        ExtendedTEGetPoint(b, te, &p);
        ExtendedTEGetOffset(Point{short(b * 3), short(a * 5)}, te);
        DisposePtrMem(CvtExtendedTEHandleToTextData(te, 0, nullptr));
        ExtendedTEDispose(te);
    }
    return 0;
}
