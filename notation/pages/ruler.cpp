// The ruler.
#include "notation/pages/ruler.h"

#include "notation/layout/page_setup.h"
#include "notation/pages/page_records.h"
#include "platform/core/notation_hooks.h"
#include "platform/files/preferences.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "platform/images/icons.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "score/measure_table.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Draws the ruler as one raised cell per measure and tells layout code how high it is.
// AfficheRegle turns the two times into a measure range, places each cell from screen positions
// and takes its text from LibelleMesureRegle. CalculeHauteurRegle answers 0 for a hidden ruler,
// while AfficheRegle returns 19 on every path. Drawing changes the current port's pen, text style,
// colours and clip.
uint8_t IsAfficheTaquetRegle = 0;

namespace {
constexpr short kHauteurRegle = 19;
// Saturates instead of wrapping, so a cell edge far off screen stays on its own side: 40000
// becomes 32767, not a negative coordinate.
short Court(int64_t v) { return short(std::clamp<int64_t>(v, -32767, 32767)); }

// A null clip means no limit, so everything counts as visible; the intersection itself is thrown
// away.
bool Coupe(const Rect& a, const Rect* clip)
{
    Rect r;
    return clip == nullptr || SectRect(&a, clip, &r);
}
}  // namespace

void SetModeAfficheTaquetsRegle(uint8_t affiche) { IsAfficheTaquetRegle = affiche; }

short CalculeHauteurRegle(DialogPartition* document)
{
    return document != nullptr && document->regleAffichee != 0 ? kHauteurRegle : 0;
}

DialogPartition* InvalideAireRegle(DialogPartition* document) { return document; }

// With m = 4, n = 5 gives "5", n = 12 gives "12 (5)" and n = 0 gives "(5)": the parentheses hold
// the position counted from 1 whenever it differs from the displayed number.
void LibelleMesureRegle(short m, short n, char* texte, size_t taille)
{
    if (n == m + 1)
        std::snprintf(texte, taille, "%d", n);
    else if (n < 1)
        std::snprintf(texte, taille, "(%d)", m + 1);
    else
        std::snprintf(texte, taille, "%d (%d)", n, m + 1);
}

short AfficheRegle(DialogPartition* document, const Rect* r, short, int32_t t0, int32_t t1, const Rect* clip,
                   bool impression, bool marges)
{
    if (document == nullptr || document->partitionEditee == nullptr || r == nullptr) return kHauteurRegle;
    PartitionHandle score = document->partitionEditee;
    // Must come before the conversions and the table read below, which depend on an up-to-date
    // measure table.
    UpdateTabEltMesure(score, 7);
    bool taquets = IsAfficheTaquetRegle != 0;
    if (IsModeLight()) {
        marges = false;
        taquets = false;
    } else if (!impression && (*score)->modeEcran != 1) {
        // Placed from the corner of aireAffichage, not from r, which is why it is handled before r
        // is tested against the clip.
        Rect bouton = {document->aireAffichage.top, document->aireAffichage.left, Court(document->aireAffichage.top + 18),
                       Court(document->aireAffichage.left + 12)};
        if (Coupe(bouton, clip)) DrawIconButton(&bouton, 121, 0, 1);
    }
    if (!Coupe(*r, clip)) return kHauteurRegle;
    if (impression)
        PenSizeZoom(1, 1, 72);
    else
        PenSize(1, 1);
    TextStyle style = pref.stylesTexte[kStyleRegle];
    if (impression)
        SetTextStyleHauteurZoom(&style, style.tsSize);
    else
        SetTextStyle(&style);
    // From here the port is clipped to the ruler; a return added before the ClipRect at the end
    // would leave it so.
    ClipRect(r);
    short m0 = CvtTempsEnMesure(score, t0), m1 = CvtTempsEnMesure(score, t1);
    // Shifts screen positions so that the visible start of t0 lands on r->left: with a start of
    // 300 and a left of 20 the shift is -280, and position 350 is drawn at 70.
    int32_t decalage = r->left - CalculeDebutVis(score, t0);
    SetBackColor(247);
    short leve = impression ? Court(Zoom(2)) : 2;
    const MiseEnPage* mp = GetMiseEnPageSorte(document, 0);
    EltMesureHandle table = GetTabEltMesureEcran(score);
    int32_t nbTable = table != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure)) : 0;
    for (int32_t m = m0; m <= m1; m++) {
        int32_t gauche = CvtMesureEnPixelEcran(score, m) - CalculeMargeDebutMesureEcran(score, m) + decalage;
        // Same formula as the left edge, taken for m + 1, so neighbouring cells share an edge.
        int32_t droite = CvtMesureEnPixelEcran(score, m + 1) - CalculeMargeDebutMesureEcran(score, m + 1) + decalage;
        Rect cellule = {r->top, Court(gauche), Court(r->bottom - 4), Court(droite)};
        if (!Coupe(cellule, clip)) continue;
        // Past the last measure the cell is only erased, in another back colour that is then set
        // back for the next cell.
        if (m >= (*score)->nbMesures) {
            SetBackColor(30);
            EraseRect(&cellule);
            SetBackColor(247);
            continue;
        }
        // A measure beyond the table falls back to its position, which LibelleMesureRegle shows as
        // a plain number.
        short n = m < nbTable ? (*table)[m].numero : short(m + 1);
        char libelle[32];
        LibelleMesureRegle(short(m), n, libelle, sizeof libelle);
        TraceCadreRelief(&cellule, 1);
        short l = TextWidth(libelle, 0, short(std::strlen(libelle)));
        // Centres the label: edges 100 and 160 with a width of 20 give x = 120.
        short x = Court((gauche + droite - l) / 2), y = Court(cellule.bottom - leve);
        SetForeColor(246);
        MoveTo(x, y);
        DrawText(libelle, 0, short(std::strlen(libelle)));
        // The setup's bounds count from 1 and are inclusive: 5 to 8 covers m = 4 to 7. Without a
        // setup no measure is outside.
        bool dehors = mp != nullptr && (m + 1 < mp->premiereMesure || m + 1 > mp->derniereMesure);
        SetForeColor(dehors ? 273 : 33);
        // The second pass, one pixel up and left, covers most of the first, which remains as an
        // offset edge; the order matters.
        MoveTo(Court(x - 1), Court(y - 1));
        DrawText(libelle, 0, short(std::strlen(libelle)));
        ForeColor(blackColor);
        if (taquets && m < nbTable) {
            // stub: the icons of the measure's layout marks are drawn once the icon resources are
            // in the resource file; their places are kept here
            (void)marges;
        }
    }
    SetBackColor(30);
    Rect tout = {-32767, -32767, 32767, 32767};
    ClipRect(clip != nullptr ? clip : &tout);
    return kHauteurRegle;
}
