// Measure numbers.
#include "notation/layout/measure_numbers.h"

#include "notation/marks/repeat_signs.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_pixels.h"
#include "score/measure_table.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
short Court(int64_t v) { return short(std::clamp<int64_t>(v, -32767, 32767)); }
}  // namespace

void SetLigneNumMesure(PorteeHandle staff, short y)
{
    if (staff != nullptr) (*staff)->fichier.ligneNumeros = Court(DeZoom(std::max<short>(y, 0)));
}

std::string LettresNumero(int32_t n)
{
    std::string s;
    for (int32_t v = n; v > 0; v = (v - 1) / 26) s.insert(s.begin(), char('A' + (v - 1) % 26));
    return s;
}

bool LibelleNumeroMesure(PorteeHandle staff, short mesure, char* texte, size_t taille)
{
    if (staff == nullptr || texte == nullptr || taille == 0) return false;
    texte[0] = 0;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr || (*score)->tabEltMesure == nullptr || mesure < 0 || mesure >= (*score)->nbEltMesure) return false;
    const EltMesure e = (*(*score)->tabEltMesure)[mesure];
    BlocFichierPortee& f = (*staff)->fichier;
    int32_t n = e.numero;
    if (e.numeroteQuandMeme == 0) {
        if (n < f.premiereMesureNumerotee) return false;
        if (f.numerosDebutSysteme != 0) {
            EltMesureHandle ecran = GetTabEltMesureEcran(score);
            bool debut = ecran != nullptr && mesure < int32_t(GetTailleHandle(reinterpret_cast<Handle>(ecran)) / sizeof(EltMesure)) &&
                         (*ecran)[mesure].debutSysteme != 0;
            if (!debut) return false;
        } else {
            if (f.intervalleNumeros < 1) f.intervalleNumeros = 1;
            if ((n - f.premiereMesureNumerotee) % f.intervalleNumeros != 0) return false;
        }
    }
    n += f.decalageNumeros;
    if (n <= 0) return false;
    std::string corps = f.modeNumeros == 1 ? std::to_string(n) : LettresNumero(n);
    if (f.prefixeNumeros != 0)
        std::snprintf(texte, taille, "%c%s", char(f.prefixeNumeros), corps.c_str());
    else
        std::snprintf(texte, taille, "%s", corps.c_str());
    return true;
}

void AfficheNumeroMesure(PorteeHandle staff, short x, short mesure)
{
    char texte[64];
    if (!LibelleNumeroMesure(staff, mesure, texte, sizeof texte)) return;
    PartitionHandle score = (*staff)->partition;
    const BlocFichierPortee f = (*staff)->fichier;
    TextStyle style = (*staff)->affichage.styleNumeros;
    style.tsColor = RGBColor{0, 0, 0};
    const short debutMesure = x;
    if (f.interrupteursNumeros[1] != 0) x = Court(x + CvtMesureEnTailleEcranClePixel(score, mesure));
    x = Court(x + Zoom(1));
    SetTextStyleHauteurZoom(&style, style.tsSize);
    FontInfo fi = {0, 0, 0, 0};
    GetFontInfo(&fi);
    short longueur = short(std::strlen(texte));
    short largeur = TextWidth(texte, 0, longueur);
    short haut = Court((*staff)->miseEnPage.aireEcran.top + Zoom(f.ligneNumeros));
    Rect boite = {haut, Court(x + Zoom(1)), Court(haut + fi.ascent + fi.descent), Court(x + largeur + Zoom(4))};
    // A volta starting at the bar line has its number and bracket where the label stands: the
    // label goes over the bracket, clear of it, as an engraver stacks them.
    int32_t hautVolta = 0, basVolta = 0;
    if (BandeVoltaDebutMesure(staff, mesure, boite.left - debutMesure, boite.right - debutMesure, &hautVolta,
                              &basVolta)) {
        const int32_t ligne = int32_t((*staff)->miseEnPage.aireEcran.top) + (*staff)->miseEnPage.basLigneEcran;
        const int32_t sommet = ligne + hautVolta - Zoom(2);
        if (boite.bottom > sommet && boite.top < ligne + basVolta) OffsetRect(&boite, 0, Court(sommet - boite.bottom));
    }
    ForeColor(blackColor);
    if (f.interrupteursNumeros[0] != 0) {
        SetBackColor(30);
        EraseRect(&boite);
        TextBoxSansFond(texte, longueur, &boite, 1, 0);
        FrameRect(&boite);
    } else {
        MoveTo(Court(x + Zoom(2)), Court(boite.top + fi.ascent + Zoom(1)));
        DrawText(texte, 0, longueur);
    }
}
