// Chord diagrams drawn into a rectangle (see chord_drawing.h). Main thread (drawing).
#include "tablature_chords/diagrams/chord_drawing.h"

#include "platform/files/preferences.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/zoom_partition.h"
#include "score/key_clef_table.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/chords/chord_model.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

uint8_t gDiagrammesMiroir = 0;
uint8_t gDoigteCouleur = 0;
ReglagesDiagramme gReglagesDiagramme = {4, 2, 90, 55, 45, 90, 100};

namespace {
// The font number of the signs in coloured fingers: the serif family of the classic number.
constexpr short kFonteSignes = 20;

struct Couleur {
    RGBColor rgb;
    char signe;
    bool blanc;
};

constexpr RGBColor kFondamentale = {0, 0, 0};
constexpr RGBColor kDeuxiemeNeuvieme = {0, 65535, 0};
constexpr RGBColor kTroisieme = {44800, 1792, 20992};
constexpr RGBColor kQuatriemeOnzieme = {0, 0, 65535};
constexpr RGBColor kCinquieme = {65535, 37376, 5632};
constexpr RGBColor kSixiemeTreizieme = {35328, 41216, 52224};
constexpr RGBColor kSeptieme = {65280, 65280, 0};
const Couleur kParDegre[12] = {
    {kFondamentale, 0, false},     {kDeuxiemeNeuvieme, '-', false}, {kDeuxiemeNeuvieme, 0, false},
    {kTroisieme, '-', true},       {kTroisieme, 0, false},          {kQuatriemeOnzieme, 0, false},
    {kCinquieme, '-', false},      {kCinquieme, 0, false},          {kCinquieme, '+', false},
    {kSixiemeTreizieme, 0, false}, {kSeptieme, 0, false},           {kSeptieme, '+', false},
};

constexpr RGBColor kDo = {65280, 0, 0};
constexpr RGBColor kRe = {46336, 28672, 5888};
constexpr RGBColor kMi = {65280, 48128, 26112};
constexpr RGBColor kFa = {44800, 58624, 9728};
constexpr RGBColor kSol = {0, 47104, 65280};
constexpr RGBColor kLa = {24320, 3840, 37120};
constexpr RGBColor kSi = {65280, 0, 65280};
const Couleur kParNote[12] = {
    {kDo, 0, false},   {kDo, '+', true},  {kRe, 0, false},  {kRe, '+', true},  {kMi, 0, false}, {kFa, 0, false},
    {kFa, '+', false}, {kSol, 0, false},  {kSol, '+', false}, {kLa, 0, false}, {kLa, '+', true}, {kSi, 0, false},
};

RGBColor DeTable(const Couleur* table, int valeur, char* signe, bool* blanc)
{
    // A remainder of a division truncated toward zero: negative ones take the first row.
    const int r = valeur % 12;
    const Couleur& c = table[r < 0 ? 0 : r];
    if (signe != nullptr) *signe = c.signe;
    if (blanc != nullptr) *blanc = c.blanc;
    return c.rgb;
}

// The port's text, pen, colour and clip, given back at the end of a drawing.
class EtatPort {
public:
    EtatPort()
    {
        CGrafPtr port = CarboniseGetCurrentPort();
        police_ = GetPortTextFont(port);
        taille_ = GetPortTextSize(port);
        style_ = GetPortTextFace(port);
        GetPenState(&plume_);
        GetForeColor(&couleur_);
    }
    ~EtatPort()
    {
        TextFont(police_);
        TextSize(taille_);
        TextFace(style_);
        SetPenState(&plume_);
        RGBForeColor(&couleur_);
    }
    EtatPort(const EtatPort&) = delete;
    EtatPort& operator=(const EtatPort&) = delete;

private:
    short police_, taille_;
    Style style_;
    PenState plume_;
    RGBColor couleur_;
};

void ChoisitTexte(short taille)
{
    const TextStyle& s = pref.stylesTexte[kStyleAccords];
    TextLookZoom(nullptr, s.tsFont, std::max<short>(taille, 1), short(s.tsFace));
}

short HauteurLigne(FontInfo* info)
{
    GetFontInfo(info);
    return short(info->ascent + info->descent);
}

short LargeurTexte(const char* t) { return TextWidth(t, 0, short(std::strlen(t))); }

void DessineTexte(const char* t, int32_t x, int32_t y)
{
    MoveTo(short(x), short(y));
    DrawText(t, 0, short(std::strlen(t)));
}

void Placeholder(const Rect* aire)
{
    Rect r = *aire;
    InsetRect(&r, 1, 1);
    FrameRect(&r);
    MoveTo(r.left, r.top);
    LineTo(short(r.right - 1), short(r.bottom - 1));
    MoveTo(short(r.right - 1), r.top);
    LineTo(r.left, short(r.bottom - 1));
    FontInfo info;
    GetFontInfo(&info);
    const short l = CharWidth('?');
    MoveTo(short((r.left + r.right - l) / 2), short((r.top + r.bottom + info.ascent - info.descent) / 2));
    DrawChar('?');
}

Rect Centre(int32_t x, int32_t y, int32_t taille)
{
    Rect r;
    r.left = short(x - taille / 2);
    r.top = short(y - taille / 2);
    r.right = short(r.left + taille);
    r.bottom = short(r.top + taille);
    return r;
}
}  // namespace

RGBColor CvtComposanteEnCouleurRelative(int intervalle, char* signe, bool* blanc)
{
    return DeTable(kParDegre, intervalle, signe, blanc);
}

RGBColor CvtNoteEnCouleurAbsolue(int hauteur, char* signe, bool* blanc)
{
    return DeTable(kParNote, hauteur, signe, blanc);
}

void TraceDoigteCouleur(short index, short frette, short corde, short contourNoir, const Rect* r)
{
    const DiagrammeAccord* d = GetDiagrammeAccord(index);
    if (d == nullptr) return;
    const Neck* neck = GetNeck(RechercheIndexNeck(d->accord.neck));
    if (neck == nullptr) return;
    // The diagram's strings run from the neck's last string to its first.
    const int n = std::clamp<int>(GetNbCordesDiagrammeAccord(index), 1, kMarquesDiagramme);
    const int cordeNeck = n - 1 - corde;
    if (corde < 0 || cordeNeck < 0 || cordeNeck >= neck->nbCordes) return;
    const int hauteur = neck->cordes[cordeNeck].hauteurVide + frette + 1;
    char signe = 0;
    bool blanc = false;
    RGBColor c;
    if (gDoigteCouleur == 1) {
        c = CvtNoteEnCouleurAbsolue(hauteur, &signe, &blanc);
    } else {
        int racine = Note2DemiTonStd[std::clamp<int>(d->accord.pas, 0, 6)];
        if (d->accord.alteration == 1) racine++;
        if (d->accord.alteration == 3) racine--;
        c = CvtComposanteEnCouleurRelative(hauteur - racine, &signe, &blanc);
    }
    RGBForeColor(&c);
    PaintOval(r);
    if (contourNoir && c.red == 0 && c.green == 0 && c.blue == 0) {
        Rect contour = *r;
        InsetRect(&contour, -1, -1);
        const RGBColor blancRGB = {65535, 65535, 65535};
        RGBForeColor(&blancRGB);
        FrameOval(&contour);
    }
    if (signe != 0) {
        TextLook(kFonteSignes, short(std::max(1, r->bottom - r->top)), 1);
        FontInfo info;
        GetFontInfo(&info);
        const RGBColor noir = {0, 0, 0}, blancRGB = {65535, 65535, 65535};
        RGBForeColor(blanc ? &blancRGB : &noir);
        const short l = CharWidth(signe);
        MoveTo(short((r->left + r->right - l) / 2), short((r->top + r->bottom) / 2 + info.descent));
        DrawChar(signe);
    }
}

void AfficheDiagrammeAccord(short index, const CorpsDiagramme* corps, short decalage, const Rect* aire, short avecNom,
                            short couleurGrille, short couleurDoigts, short couleurTexte, short tailleMin)
{
    if (aire == nullptr) return;
    EtatPort etat;
    RgnHandle clip = AddRectAuClip(aire);
    const ReglagesDiagramme& g = gReglagesDiagramme;
    const int32_t hauteurAire = aire->bottom - aire->top;
    const int32_t largeurAire = aire->right - aire->left;

    const int32_t u = DeZoom(hauteurAire / (avecNom ? 7 : 6));
    const short tailleMarque = short(std::max<int32_t>(u * g.pourcentMarques / 100, tailleMin));
    const short tailleNumero = short(u * g.pourcentNumero / 100);
    const short tailleNom = short(std::max<int32_t>(u * g.pourcentNom / 100, tailleMin));
    FontInfo info;
    ChoisitTexte(tailleNom);
    const short ligneNom = HauteurLigne(&info);
    ChoisitTexte(tailleMarque);
    FontInfo infoMarque;
    const short ligneMarque = HauteurLigne(&infoMarque);

    const DiagrammeAccord* d = GetDiagrammeAccord(index);
    CorpsDiagramme propre;
    if (corps == nullptr) {
        if (d == nullptr) {
            SetForeColor(couleurTexte);
            Placeholder(aire);
            RestaureClip(clip);
            return;
        }
        std::memcpy(propre.marques, d->frettes, sizeof propre.marques);
        propre.premiereFrette = d->premiereFrette;
        propre.nbItems = int8_t(d->nbBarres);
        std::memcpy(propre.items, d->barres, sizeof propre.items);
        corps = &propre;
    } else if (d == nullptr) {
        RestaureClip(clip);
        return;
    }
    // A neck of no string or of more than the six marks is drawn within them.
    const int n = std::clamp<int>(GetNbCordesDiagrammeAccord(index), 1, kMarquesDiagramme);
    const int nbItems = std::clamp<int>(corps->nbItems, 0, kItemsDiagramme);

    int32_t montre = 0, deplacement = 0;
    bool sillet = false;
    if (corps->premiereFrette == 1) {
        deplacement = decalage;
        sillet = true;
    } else {
        montre = decalage + corps->premiereFrette;
        sillet = montre < 2;
    }
    char numero[16];
    std::snprintf(numero, sizeof numero, "%d", int(montre));
    ChoisitTexte(tailleNumero);
    FontInfo infoNumero;
    GetFontInfo(&infoNumero);
    const int32_t reserve = LargeurTexte(sillet ? "9" : numero);
    const int32_t epaisseurSillet = sillet ? Zoom(g.epaisseurSillet) : 0;

    const int32_t w = (largeurAire - reserve) / n;
    const int32_t haut = ligneMarque + (avecNom ? ligneNom : 0) + epaisseurSillet;
    const int32_t h = (hauteurAire - haut) / 5;
    const int32_t point = h * g.pourcentPoints / 100;
    const int32_t barre = h * g.pourcentBarres / 100;
    const int32_t m = std::max(point, barre);
    const int32_t x0 = aire->left + reserve + m / 2;
    const int32_t y0 = aire->top + ligneMarque + epaisseurSillet + (hauteurAire - 5 * h - haut) / 2;
    PenSizeZoom(g.largeurGrille, g.largeurGrille, 288);
    auto xCorde = [&](int s) { return x0 + (gDiagrammesMiroir ? n - 1 - s : s) * w; };
    auto sonne = [&](int s) {
        return RecherchePremiereCaseDiagramme(corps->marques, corps->premiereFrette, nbItems, corps->items, short(s));
    };

    if (montre >= 0) {
        SetForeColor(couleurGrille);
        for (int k = 0; k <= 5; k++) {
            MoveTo(short(x0), short(y0 + k * h));
            LineTo(short(x0 + (n - 1) * w), short(y0 + k * h));
        }
        for (int s = 0; s < n; s++) {
            MoveTo(short(x0 + s * w), short(y0));
            LineTo(short(x0 + s * w), short(y0 + 5 * h));
        }
        SetForeColor(couleurDoigts);
        for (int k = 0; k < nbItems; k++) {
            const uint8_t* it = corps->items[k].octets;
            const int32_t f = deplacement + it[0];
            if (f < 0) continue;
            const int32_t yMilieu = y0 + f * h + h / 2;
            const int de = std::min<int>(it[1], n - 1), a = std::min<int>(it[2], n - 1);
            if (de < a) {
                const int32_t xa = std::min(xCorde(de), xCorde(a)), xb = std::max(xCorde(de), xCorde(a));
                Rect r;
                r.left = short(xa - barre / 2);
                r.right = short(xb + barre / 2);
                r.top = short(yMilieu - barre / 2);
                r.bottom = short(r.top + barre);
                if (gDoigteCouleur == 0) {
                    PaintRect(&r);
                    continue;
                }
                const RGBColor gris = {0x5000, 0x5000, 0x5000};
                RGBForeColor(&gris);
                PaintRect(&r);
                for (int s = de; s <= a; s++) {
                    if (sonne(s) != corps->premiereFrette + f) continue;
                    Rect p;
                    p.left = short(r.left + 1 + (xCorde(s) - xa));
                    p.right = short(p.left + point - 2);
                    p.top = short(r.top - (point - barre) / 2);
                    p.bottom = short(r.bottom + (point - barre) / 2);
                    TraceDoigteCouleur(index, short(corps->premiereFrette + f - 1), short(s), 1, &p);
                }
                SetForeColor(couleurDoigts);
            } else if (de == a) {
                Rect r = Centre(xCorde(de), yMilieu, point);
                if (gDoigteCouleur == 0) {
                    PaintOval(&r);
                } else {
                    TraceDoigteCouleur(index, short(f + corps->premiereFrette - 1), short(de), 0, &r);
                    SetForeColor(couleurDoigts);
                }
            }
        }
        if (!sillet) {
            SetForeColor(couleurTexte);
            ChoisitTexte(tailleNumero);
            DessineTexte(numero, aire->left, y0 + infoNumero.ascent);
        } else {
            SetForeColor(couleurDoigts);
            Rect r;
            r.left = short(x0);
            r.right = short(x0 + (n - 1) * w + g.largeurGrille / 4 + 1);
            r.top = short(y0 - epaisseurSillet);
            r.bottom = short(y0);
            PaintRect(&r);
        }
        if (gDoigteCouleur != 0) {
            for (int s = 0; s < n; s++) {
                if (sonne(s) != 0) continue;
                Rect r = Centre(xCorde(s), y0 - point / 2, point);
                TraceDoigteCouleur(index, -1, short(s), 1, &r);
            }
        }
        SetForeColor(couleurTexte);
        ChoisitTexte(tailleMarque);
        for (int s = 0; s < n; s++) {
            const char marque[2] = {char(corps->marques[s]), 0};
            if (marque[0] == 0) continue;
            DessineTexte(marque, xCorde(s) - LargeurTexte(marque) / 2, y0 - infoMarque.descent - epaisseurSillet);
        }
    }

    if (avecNom) {
        SetForeColor(couleurTexte);
        char nom[kTailleTexteAccord];
        if (decalage == 0) {
            strncpy(nom, d->accord.texte, sizeof nom);
            nom[sizeof nom - 1] = 0;
        } else {
            Tonalite doMajeur;
            CvtTonaliteStdEnTonalite(0, 1, &doMajeur);
            CvtDefAccordToStrDemiTon(&d->accord, nom, &doMajeur, decalage);
        }
        const int32_t place = largeurAire - reserve;
        short taille = tailleNom;
        ChoisitTexte(taille);
        while (LargeurTexte(nom) > place && taille >= 1) {
            taille--;
            if (taille < 1) break;
            ChoisitTexte(taille);
        }
        DessineTexte(nom, aire->left + reserve + (place - LargeurTexte(nom)) / 2, aire->bottom - infoMarque.descent);
    }
    RestaureClip(clip);
}
