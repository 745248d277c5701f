// Free texts of a staff drawn over it.
#include "notation/staves/staff_texts.h"

#include "notation/layout/graphic_mode.h"
#include "notation/notes/rhythm_text.h"
#include "platform/core/memory.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon_screen.h"
#include "score/native/native_staff_records.h"
#include "score/saturation.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The engraving style's frame of framed texts: its line width in quarter points and its margin in
// points.
constexpr int kGraphiqueCadreLargeur = 104;
constexpr int kGraphiqueCadreMarge = 105;

void AfficheTexteLibre(PorteeHandle staff, const Texte& t, const char* chaine, Rect r)
{
    const TexteLibreDeveloppe d = gDeveloppeTexteLibreDocument != nullptr ? gDeveloppeTexteLibreDocument(staff, t, chaine)
                                                                          : DeveloppeTexteLibre(chaine);
    if (d.texte.empty()) return;
    TextStyle style = t.style;
    style.tsFace &= 0x7F;
    const int16_t largeur = MotGraphique(GModeGraphique, kGraphiqueCadreLargeur);
    const short marge = Sature16(Zoom(largeur / 4 + MotGraphique(GModeGraphique, kGraphiqueCadreMarge)));
    if (d.cadreSerre || d.cadreAire) InsetRect(&r, marge, marge);
    const int32_t n = int32_t(d.texte.size());
    const bool efface = !d.cadreSerre && (t.style.tsFace & 0x80) == 0;
    if (d.rythme) {
        // Face bit 7 keeps the rhythm drawing from erasing the text's rectangle.
        TextStyle s = style;
        if (!efface) s.tsFace = uint8_t(s.tsFace | 0x80);
        DrawTextWithRhythmicPattern(&s, d.texte.data(), n, &r, 1.0f);
    } else {
        TextBoxStyleZoom(d.texte.data(), n, &r, 0, &style, 0, efface ? 1 : 0, 1);
    }
    if (!d.cadreSerre && !d.cadreAire) return;
    Rect cadre = r;
    if (d.cadreSerre) {
        TextBoxStyleArea(d.texte.data(), n, &style, &cadre, 0);
        OffsetRect(&cadre, short(r.left - cadre.left), short(r.top - cadre.top));
    }
    InsetRect(&cadre, short(-marge), short(-marge));
    PenState avant;
    GetPenState(&avant);
    PenSizeZoom(largeur, largeur, 288);
    ForeColor(33);
    FrameRect(&cadre);
    SetPenState(&avant);
}
}  // namespace

TexteLibreDeveloppe (*gDeveloppeTexteLibreDocument)(PorteeHandle, const Texte&, const char*) = nullptr;

TexteLibreDeveloppe DeveloppeTexteLibre(const char* chaine)
{
    TexteLibreDeveloppe d;
    const char* brut = chaine != nullptr ? GetTexteBrutTexteStyle(chaine) : nullptr;
    if (brut == nullptr) return d;
    while (*brut == ' ') brut++;
    for (const char* c = brut; *c != 0; c++) {
        if (*c != '$') {
            d.texte += *c;
            continue;
        }
        if (c[1] == 0) break;
        c++;
        if (*c == '$') d.texte += '$';
        else if (*c == '(') {
            // A rhythm, kept to its ')' for the rhythm drawing.
            d.rythme = true;
            d.texte += "$(";
            while (c[1] != 0 && c[1] != ')') d.texte += *++c;
            if (c[1] == ')') d.texte += *++c;
        }
        else if (*c == 'S' || *c == 's') d.cadreSerre = true;
        else if (*c == 'X' || *c == 'x') d.cadreAire = true;
        else if (*c == '!' && c[1] != 0) c++;   // a rehearsal target's label: its letter goes too
    }
    while (!d.texte.empty() && d.texte.back() == ' ') d.texte.pop_back();
    return d;
}

short AfficheTextesLibresPortee(PorteeHandle staff, const Rect* clip, int32_t xOrigine, int32_t debut, int32_t fin)
{
    if (staff == nullptr || (*staff)->textes == nullptr) return 1;
    PartitionHandle score = (*staff)->partition;
    DialogPartition* document = score != nullptr ? (*score)->document : nullptr;
    const int32_t n =
        std::min<int32_t>((*staff)->nbTextes, int32_t(GetTailleHandle((*staff)->textes) / sizeof(EnregTexte)));
    for (int32_t k = 0; k < n; k++) {
        // A copy: the drawing may move the table's block.
        const EnregTexte e = reinterpret_cast<const EnregTexte*>(*(*staff)->textes)[k];
        const Texte& t = e.texte;
        if (t.ligne != kTexteLigneLibre || e.chaine == nullptr || *e.chaine == nullptr) continue;
        const bool rencontre = (t.tempsDebut >= debut && t.tempsDebut <= fin) || (t.tempsFin >= debut && t.tempsFin <= fin) ||
                               (t.tempsDebut < debut && t.tempsFin > fin);
        if (!rencontre) continue;
        const AireObjet aire{t.tempsDebut, t.tempsFin, t.haut, t.bas};
        Rect r;
        if (CvtAireObjetEnAireEcran(document, staff, xOrigine, &aire, t.valeurs[0], t.valeurs[1], 0, &r) == 0) continue;
        // Heights given in points of a staff whose size in which they were measured was never
        // set: they scale as the staff's interline does from its ribbon to the screen, as every
        // offset from the reference line does, or a zoomed page draws them at their 72 dpi
        // distances from the line, inside the staff.
        const BlocRuban& b = (*staff)->ruban;
        if (!(b.tailleReference > 0.0f) && b.taillePortee > 0.0f && b.taillePorteeEcran > 0.0f) {
            const double echelle = double(b.taillePorteeEcran) / b.taillePortee;
            const double origine = double((*staff)->miseEnPage.aireEcran.top) + b.decalageHautEcran;
            r.top = Sature16(int64_t(std::lround(t.haut * echelle + origine)));
            r.bottom = Sature16(int64_t(std::lround(t.bas * echelle + origine)));
        }
        Rect inter;
        if (clip != nullptr && !SectRect(&r, clip, &inter)) continue;
        const std::string chaine(*e.chaine, strnlen(*e.chaine, GetTailleHandle(e.chaine)));
        AfficheTexteLibre(staff, t, chaine.c_str(), r);
        if ((*staff)->textes == nullptr) break;
    }
    TextFont(0);
    TextSize(10);
    TextFace(0);
    ForeColor(33);
    return 1;
}
