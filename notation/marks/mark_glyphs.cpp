// Mark texts and the primitives of marks that are not a single music-font glyph.
#include "notation/marks/mark_glyphs.h"

#include "platform/files/preferences.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/zoom_partition.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>

CrochetsGraphiquesMarks gCrochetsGraphiquesMarks{};

namespace {

const TextStyle& StyleEffets() { return pref.stylesTexte[kStyleEffets]; }

// The size a mark text is set in: its own, else the staff's size / 8 (at least 4).
short TailleTexteMark(PorteeHandle staff, short size)
{
    if (size == 0 && staff != nullptr && *staff != nullptr) size = short(std::max(4, (*staff)->affichage.tailleSymboles / 8));
    return size;
}

int32_t LongueurTexte(const char* s) { return int32_t(strnlen(s, kTailleTexteMark)); }

}  // namespace

short GetCadreMarkGraphique(PorteeHandle staff, int32_t id, Rect* frame)
{
    if (staff == nullptr || frame == nullptr || gCrochetsGraphiquesMarks.getRecPict == nullptr) return 0;
    return gCrochetsGraphiquesMarks.getRecPict(staff, id, frame) != 0 ? 1 : 0;
}

short SetFontEffet(PartitionHandle score, PorteeHandle staff, short size, short font, short face)
{
    size = TailleTexteMark(staff, size);
    if (font == 0) font = StyleEffets().tsFont;
    if (size != 0) {
        TextLookZoom(score, font, size, face);
    } else if (score != nullptr) {
        TextFont(StyleEffets().tsFont);
        TextSizeZoom(score, 0);
        TextFace(StyleEffets().tsFace);
    } else {
        RGBColor couleur;
        GetForeColor(&couleur);
        SetTextStyleHauteurZoom(&StyleEffets(), StyleEffets().tsSize);
        RGBForeColor(&couleur);
    }
    FontInfo info{};
    GetFontInfo(&info);
    return short(info.ascent + info.descent);
}

void GetTailleTexteEffetUser(PorteeHandle staff, const Mark* mark, int32_t x, int32_t y, BigRect* rect)
{
    if (rect == nullptr) return;
    SetBigRect(rect, x, y, x, y);
    if (mark == nullptr) return;
    SetFontEffet(nullptr, staff, mark->taille, mark->fonte, mark->style);
    FontInfo info{};
    GetFontInfo(&info);
    int32_t a = info.ascent;
    // The printing music face reports ascents four times its drawn height.
    if (mark->fonte != 0 && mark->fonte == quintaraPrint) a /= 4;
    TextStyle style{};
    style.tsFont = mark->fonte != 0 ? mark->fonte : StyleEffets().tsFont;
    style.tsSize = TailleTexteMark(staff, mark->taille);
    style.tsFace = mark->style;
    GetForeColor(&style.tsColor);
    int32_t w = 0, h = 0;
    TextBoxStyleSize(mark->texte, LongueurTexte(mark->texte), &style, &w, &h, 1);
    SetBigRect(rect, x, y - a, x + w, y - a + h);
}
