// Header and footer template defaults.
#include "notation/layout/page_setup.h"

#include "platform/graphics/fonts.h"

#include <cstring>

namespace {
constexpr uint8_t kFaceGras = 1;
constexpr uint8_t kFaceItalique = 2;
constexpr int16_t kDistanceStd = 60;

void FixeStyle(TextStyle* style, short font, uint8_t face, short size)
{
    std::memset(style, 0, sizeof *style);
    style->tsFont = font;
    style->tsFace = face;
    style->tsSize = size;
}

void CopieTexte(char* field, const char* text)
{
    std::strncpy(field, text, sizeof(EntetePiedPage::texteCentre) - 1);
}
}  // namespace

short FixePiedStandard(EntetePiedPage* element, short avecTextes)
{
    std::memset(element, 0, sizeof *element);
    element->marqueModele = avecTextes != 0 ? 1 : 0;
    short font = 0;
    GetClosestIDFontFromName("Times", &font, nullptr);
    FixeStyle(&element->styleGauche, font, kFaceGras | kFaceItalique, 10);
    FixeStyle(&element->styleCentre, font, 0, 12);
    FixeStyle(&element->styleDroite, font, kFaceGras | kFaceItalique, 10);
    element->distanceGauche = kDistanceStd;
    element->distanceDroite = kDistanceStd;
    element->distanceBord = kDistanceStd;
    if (avecTextes != 0) {
        CopieTexte(element->texteCentre, "\xC2\xA9 $Y <name>");
        CopieTexte(element->texteDroite, "$Q");
        element->miroirPagesPaires = 1;
    } else {
        element->pasPremierePage = 1;
    }
    return font;
}
