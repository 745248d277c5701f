// Repeat and jump signs, special bar lines and volta lines.
#include "notation/marks/repeat_signs.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/pages/display_modes.h"
#include "platform/files/resource_files.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/curves/braces.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "score/upcalls.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Engraving-style words of the bar signs, in quarter points.
constexpr int kBarreEpaisse = 12;
constexpr int kBarreFine = 13;
constexpr int kEcartDouble = 14;
constexpr int kEcartEpaisseFine = 15;
constexpr int kLongueurTiret = 16;
constexpr int kEcartTiret = 17;
constexpr int kAilesCrochet = 18;

constexpr char kSegno = char(0x25);
constexpr char kCoda = char(0xDE);

int W(int k) { return MotGraphique(GModeGraphique, k); }
int W(const ModeGraphique& m, int k) { return MotGraphique(m, k); }


// A length in quarter points at the destination resolution, at least one pixel.
int32_t Px(int32_t quarts) { return std::max<int32_t>(1, LMulDiv(quarts, GetDpiDest(), 288)); }

bool VoltaLinesDrawn() { return GModeGraphique.drapeaux[2] != 0; }

int32_t gPixelVue = 1;  // see FixePixelVue

// The width of a kind's sign area, in quarter points of an engraving style.
int32_t LargeurSigne(int32_t barre, const ModeGraphique& m = GModeGraphique)
{
    switch (barre) {
    case 1:
    case 3: return 2 * W(m, kBarreFine) + W(m, kEcartDouble);
    case 2:
    case 9: return W(m, kBarreFine);
    case 4: return W(m, kBarreEpaisse);
    case 5:
    case 7: return W(m, kBarreEpaisse) + W(m, kEcartEpaisseFine) + W(m, kBarreFine);
    case 6:
    case 8: return W(m, kBarreEpaisse) + W(m, kEcartEpaisseFine) + W(m, kBarreFine) + 20;
    default: return 0;
    }
}

int16_t TailleMusique(PorteeHandle staff) { return staff != nullptr ? (*staff)->affichage.tailleSymboles : 72; }

bool EnFin(const Rupture* r) { return r->position == kRuptureFin; }

// The measure-table entry, or null.
const EltMesure* Entree(PartitionHandle score, short mesure)
{
    EltMesureHandle table = score != nullptr ? GetTabEltMesureEcran(score) : nullptr;
    if (table == nullptr || mesure < 0) return nullptr;
    size_t n = GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure);
    return size_t(mesure) < n ? &(*table)[mesure] : nullptr;
}

// The plain text a walk has collected, drawn or measured at once.
struct Morceau {
    std::string texte;
    short trace;
    int32_t largeur = 0;
    explicit Morceau(short t) : trace(t) {}
    void Vide()
    {
        if (texte.empty()) return;
        largeur += AfficheMorceauTexteRupture(texte.c_str(), trace);
        texte.clear();
    }
};

// The set volta passes, from 1.
std::string PassagesVolta(const Rupture* r, const char* apres)
{
    std::string s;
    for (int k = 0; k < kNbPassagesVolta; k++) {
        if (r->passagesVolta[k] == 0) continue;
        if (!s.empty() && apres == nullptr) s += ", ";
        s += std::to_string(k + 1);
        if (apres != nullptr) s += apres;
    }
    return s;
}

}  // namespace

void GetSuffixeEtFois(int n, char* tampon, size_t taille)
{
    if (tampon == nullptr || taille == 0) return;
    tampon[0] = 0;
    if (n == 0) return;
    const char* s;
    switch (Langue) {
    case 0: s = n == 1 ? "ere fois" : "eme fois"; break;
    case 2: s = "\xC2\xB0 volte"; break;  // the degree sign
    case 3: s = ".te"; break;
    case 4: s = "o veces"; break;
    case 5: s = ""; break;
    case 6: s = "\xC2\xAA vez"; break;    // the feminine ordinal sign
    case 7: s = "e keer"; break;
    default: {
        int k = std::abs(n) % 100;
        if (k > 20) k %= 10;
        s = k == 1 ? "st time" : k == 2 ? "nd time" : k == 3 ? "rd time" : "th time";
    }
    }
    std::snprintf(tampon, taille, "%s", s);
}

int32_t AfficheMorceauTexteRupture(const char* texte, short trace)
{
    if (texte == nullptr || texte[0] == 0) return 0;
    long n = long(std::strlen(texte));
    CGrafPtr port = QorbGetPortOffscreen();
    if (trace) {
        Point avant;
        GetPen(&avant);
        UTFDrawText(port, texte, 0, n, 0);
        Point apres;
        GetPen(&apres);
        return apres.h - avant.h;
    }
    return UTFTextWidth(port, texte, 0, n);
}

int32_t AfficheTexteRupture(PartitionHandle score, PorteeHandle staff, Rupture* rupture, short taille, short trace,
                            short place)
{
    if (rupture == nullptr) return 0;
    CGrafPtr ancien = trace ? nullptr : SetPortTemporaire();
    short ancienneResolution = GetDpiDest();
    // On a page the text is drawn at the resolution its area was measured at.
    score = PartitionTextesRuban(score);
    if (score != nullptr) SetDpiPartition(score);
    SetTextStyleZoom(score, &rupture->style);
    Morceau m(trace);
    float echelle = 1.0f;
    int retenu = 0;  // the pass number "$T" speaks of
    const bool crochets = place == 0 || !VoltaLinesDrawn();
    auto symboles = [&](const std::string& codes, int32_t monte) {
        m.Vide();
        short t = Sature16(int32_t(taille * echelle));
        TextFontMusicale(staff, t);
        if (trace) {
            if (monte != 0) Move(0, short(-monte));
            DrawTextMusical(codes.c_str());
            if (monte != 0) Move(0, short(monte));
        }
        m.largeur += TextWidth(codes.data(), 0, short(codes.size()));
        SetTextStyleZoom(score, &rupture->style);
    };
    const char* p = rupture->texte;
    const char* fin = p + strnlen(rupture->texte, sizeof rupture->texte);
    while (p < fin) {
        if (*p != '$') {
            m.texte += *p++;
            continue;
        }
        if (p + 1 >= fin) break;  // a lone "$" at the end shows nothing
        char c = p[1];
        p += 2;
        switch (c == '{' ? '[' : c == '}' ? ']' : char(std::toupper(static_cast<unsigned char>(c)))) {
        case 'S': symboles(std::string(1, kSegno), 0); break;
        case 'C': symboles(std::string(1, kCoda), 0); break;
        case 'N': m.texte += std::to_string(rupture->cible + 1); break;
        case 'P':
            if (rupture->regle == kRegleVolta) {
                m.texte += PassagesVolta(rupture, nullptr);
            } else if (rupture->regle == kRegleJusquA || rupture->regle == kRegleChaque) {
                retenu = rupture->nbPassages + 1;
                m.texte += std::to_string(retenu);
            } else {
                retenu = 0;
            }
            break;
        case 'T': {
            char suffixe[32];
            GetSuffixeEtFois(retenu, suffixe, sizeof suffixe);
            m.texte += suffixe;
            break;
        }
        case '#': symboles(PassagesVolta(rupture, "."), Zoom(taille) / 14); break;
        case '$': m.texte += '$'; break;
        case '[':
        case ']': {
            m.Vide();
            const bool gauche = c == '[' || c == '{';
            const int32_t avance = gauche ? Zoom(taille * 7 / 72) : Zoom(12);
            if (!trace) {
                if (gauche) rupture->decalageCrochet = Sature16(DeZoom(m.largeur));
            } else {
                Point pen;
                GetPen(&pen);
                if (crochets) {
                    const int32_t cote = Zoom(taille) / 4;
                    PenSizeZoom(short(taille / 9), short(taille / 9), 288);
                    if (gauche) {
                        MoveTo(Sature16(pen.h + Zoom(2)), Sature16(pen.v + Zoom(taille) / 30));
                        Line(0, Sature16(-cote));
                        Line(Sature16(cote), 0);
                    } else {
                        MoveTo(Sature16(pen.h + Zoom(10)), Sature16(pen.v + Zoom(taille) / 30));
                        Line(0, Sature16(-cote));
                        Line(Sature16(-cote), 0);
                    }
                    PenSize(1, 1);
                }
                MoveTo(Sature16(pen.h + avance), pen.v);
            }
            m.largeur += avance;
            break;
        }
        default:
            if ((c >= '0' && c <= '9') || c == '.') {
                // A scale for the symbols that follow.
                const char* debut = p - 1;
                while (p < fin && ((*p >= '0' && *p <= '9') || *p == '.')) p++;
                std::string nombre(debut, p);
                echelle = float(std::atof(nombre.c_str()));
                if (!(echelle > 0.0f) || echelle > 100.0f) echelle = 1.0f;
            }
            // Any other character is dropped with its "$".
            break;
        }
    }
    m.Vide();
    SetDpiDest(ancienneResolution);
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
    return m.largeur;
}

short IsPrintRupture(PartitionHandle score, PorteeHandle staff)
{
    if (score == nullptr) return 0;
    if ((*score)->rupturesPorteesChoisies == 0 || (*score)->rupturesPartout != 0) return 1;
    return staff != nullptr && *staff != nullptr && (*staff)->montreRuptures != 0 ? 1 : 0;
}

short CouleurRupture(PorteeHandle staff, const Rupture* rupture)
{
    if (rupture != nullptr && rupture->couleur != 0) return rupture->couleur;
    if (staff != nullptr && *staff != nullptr) {
        // The staff's repeat-sign colour, else the colour of its bar lines.
        const BlocFichierPortee& f = (*staff)->fichier;
        if (f.couleurs[4] > 0) return f.couleurs[4];
        if (f.couleurs[0] > 0) return f.couleurs[0];
    }
    // Index 0 is the palette's white: no colour set means black.
    return kCouleurRuptureNoire;
}

namespace {
// The screen geometry of the tablature serving a staff, through the score's tablature call.
struct TablatureServie {
    short haut = 0, utile = 0, hauteur = 0, flags = 0;
};
constexpr short kTabAfficheSolfegeBit = 0x02;  // the tablature staff shows its notation too
bool Tablature(PorteeHandle staff, TablatureServie* t)
{
    return gScoreUpcalls.geometrieTablatureEcran != nullptr &&
           gScoreUpcalls.geometrieTablatureEcran(staff, &t->haut, &t->utile, &t->hauteur, &t->flags) != 0;
}
}  // namespace

void CalculeAiresEcranRelativesRupture(PartitionHandle score, PorteeHandle staff, Rupture* rupture, Rect* aireSigne,
                                       Rect* aireTexte)
{
    if (rupture == nullptr) return;
    const int16_t taille = TailleMusique(staff);
    const float interligne = staff != nullptr ? (*staff)->miseEnPage.interligneEcran : float(Zoom(72)) / 8;
    const EltMesure* e = Entree(score, rupture->mesure);
    int32_t x0 = 0;
    if (e != nullptr && rupture->position == kRuptureDebut) x0 = e->largeurRuptures + e->largeurCle;
    else if (e != nullptr && rupture->position == kRuptureDessus) x0 = e->partieGauche;
    const int32_t w = Zoom(LargeurSigne(rupture->barre)) / 4;
    TablatureServie tab;
    const bool surTablature = staff != nullptr && (*staff)->typePortee == kPorteeTablature && Tablature(staff, &tab);
    // On a tablature staff the sign spans the tablature's lines down from its top.
    Rect signe = surTablature ? Rect{0, Sature16(x0), tab.hauteur, Sature16(x0 + w)}
                              : Rect{Sature16(-Zoom(taille / 3)), Sature16(x0), 0, Sature16(x0 + w)};
    if (EnFin(rupture)) OffsetRect(&signe, Sature16(-w), 0);
    if (aireSigne != nullptr) *aireSigne = signe;
    if (aireTexte == nullptr) return;
    // One interline above the top line of a five-line staff; on a tablature without notation, just
    // above its top.
    const int32_t base = surTablature && (tab.flags & kTabAfficheSolfegeBit) == 0
                             ? -2 * Zoom(4)
                             : int32_t(-5 * interligne + Zoom(4)) - Zoom(4);
    const int32_t largeur = AfficheTexteRupture(nullptr, staff, rupture, taille, 0, 1);
    // stub: a text moved along its measure keeps its screen offset; the ribbon-to-screen mapping of
    // the measure's zones comes with the ribbon's measure tables
    int32_t x = x0 + Zoom(rupture->dx);
    if (EnFin(rupture)) x -= largeur;
    const int32_t y = base + Zoom(rupture->dy);
    CGrafPtr ancien = SetPortTemporaire();
    SetTextStyleZoom(nullptr, &rupture->style);
    FontInfo info;
    GetFontInfo(&info);
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
    *aireTexte = Rect{Sature16(y - info.ascent), Sature16(x), Sature16(y), Sature16(x + largeur)};
}

void CalculeAireEcranRupture(PartitionHandle score, PorteeHandle staff, short xOrigine, Rupture* rupture, short mesure,
                             Rect* aire)
{
    if (aire == nullptr || staff == nullptr || rupture == nullptr) return;
    CalculeAiresEcranRelativesRupture(score, staff, rupture, nullptr, aire);
    int32_t dx = (*staff)->miseEnPage.aireEcran.left - xOrigine;
    if (score != nullptr) {
        // The measure's start where the staff pass puts its bar line; an end record's text ends at
        // the next bar line.
        DialogPartition* document = (*score)->document;
        const float echelle = document != nullptr ? CalculeEchelleVisualisationModePage(document) : 1.0f;
        dx += XMesureEcran(score, EnFin(rupture) ? mesure + 1 : mesure, echelle);
    }
    const int32_t dy = (*staff)->miseEnPage.aireEcran.top + (*staff)->miseEnPage.basLigneEcran;
    OffsetRect(aire, Sature16(dx), Sature16(dy));
}

int32_t CalculeTailleEcranRuptureMesure(PartitionHandle score, short mesure)
{
    Rupture* r = score != nullptr ? GetRuptures(score) : nullptr;
    if (r == nullptr) return 0;
    // Pagination asks this for every measure: its records are found by halving (they are kept
    // sorted by measure), where a scan of every record per measure grew with the square of the
    // score's length. The count is bounded by what the handle holds.
    const int32_t n = std::clamp<int32_t>((*score)->nbRuptures, 0,
                                          int32_t(GetTailleHandle((*score)->ruptures) / sizeof(Rupture)));
    int32_t largest = 0;
    for (int32_t k = PremiereRuptureDesLaMesure(score, mesure); k < n && r[k].mesure == mesure; k++) {
        if (r[k].position != kRuptureSurBarre) continue;
        int32_t w = 0;
        switch (r[k].barre) {
        case 3: w = Zoom(W(kEcartDouble)); break;
        case 4: w = Zoom(W(kBarreEpaisse)); break;
        case 5:
        case 6: w = Zoom(W(kBarreEpaisse) + W(kEcartEpaisseFine) + W(kBarreFine)) / 2; break;
        case 9: w = Zoom(W(kBarreFine) - 1); break;
        default: break;
        }
        largest = std::max(largest, w);
    }
    return largest;
}

int32_t LargeurSigneRupture(const ModeGraphique& style, int32_t barre) { return LargeurSigne(barre, style); }

void FixePixelVue(int32_t pixels) { gPixelVue = std::max<int32_t>(1, pixels); }

void AutoPositionRupture(PartitionHandle score, short index)
{
    Rupture* r = score != nullptr ? GetRuptures(score) : nullptr;
    if (r == nullptr || index < 0 || index >= (*score)->nbRuptures) return;
    const short mesure = r[index].mesure;
    const bool fin = EnFin(&r[index]);
    auto meme = [&](const Rupture& x) { return x.mesure == mesure && EnFin(&x) == fin; };
    auto volta = [](const Rupture& x) { return x.action == kActionDebutVolta || x.action == kActionFinVolta; };
    int32_t t = 0, h = 0;
    for (int k = 0; k < (*score)->nbRuptures; k++) {
        if (!meme(r[k]) || !volta(r[k])) continue;
        Rect texte;
        CalculeAiresEcranRelativesRupture(score, nullptr, &r[k], nullptr, &texte);
        if (!EmptyRect(&texte)) t = texte.top;
    }
    for (int k = 0; k < (*score)->nbRuptures; k++) {
        if (!meme(r[k]) || volta(r[k])) continue;
        r[k].dy = Sature16(t);
        int32_t classe = GetTypeRupture(&r[k]);
        if (classe == 0 || classe == 5) {
            Rect texte;
            CalculeAiresEcranRelativesRupture(score, nullptr, &r[k], nullptr, &texte);
            if (!EmptyRect(&texte)) h = texte.bottom - texte.top;
        }
    }
    if (h == 0) return;
    for (int k = 0; k < (*score)->nbRuptures; k++) {
        int32_t classe = GetTypeRupture(&r[k]);
        if (meme(r[k]) && (classe == 2 || classe == 3)) r[k].dy = Sature16(r[k].dy - h);
    }
}

// Bar signs.

int32_t AfficheBarlineDebutMusique(const Rect* rect, short yHaut, short yBas, short trace)
{
    const int32_t epaisse = Px(W(kBarreEpaisse)), fine = Px(W(kBarreFine));
    const int32_t decalage = Px(W(kEcartEpaisseFine) + W(kBarreEpaisse));
    if (trace) {
        if (W(kAilesCrochet) == 0) {
            PenSize(Sature16(epaisse), 1);
            MoveTo(rect->left, yHaut);
            LineTo(rect->left, yBas);
        } else {
            Rect r{yHaut, rect->left, yBas, Sature16(rect->left + epaisse)};
            DrawBracket(&r, Sature16(W(kAilesCrochet)), Sature16(W(kAilesCrochet)), Sature16(epaisse), 0);
        }
        PenSize(Sature16(fine), 1);
        MoveTo(Sature16(rect->left + decalage), yHaut);
        LineTo(Sature16(rect->left + decalage), yBas);
        PenSize(1, 1);
    }
    return decalage + fine;
}

int32_t AfficheBarlineFinMusique(const Rect* rect, short yHaut, short yBas, short trace)
{
    const int32_t epaisse = Px(W(kBarreEpaisse)), fine = Px(W(kBarreFine));
    const int32_t ecart = Px(W(kBarreFine) + W(kEcartEpaisseFine));
    if (trace) {
        // The thick pen ends at the right edge; the thin line stands the gap further left.
        const short xEpaisse = Sature16(rect->right - epaisse);
        PenSize(Sature16(epaisse), 1);
        MoveTo(xEpaisse, yHaut);
        LineTo(xEpaisse, yBas);
        PenSize(Sature16(fine), 1);
        MoveTo(Sature16(xEpaisse - ecart), yHaut);
        LineTo(Sature16(xEpaisse - ecart), yBas);
        PenSize(1, 1);
        if (W(kAilesCrochet) != 0) {
            Rect r{yHaut, xEpaisse, yBas, rect->right};
            DrawBracketInverse(&r, Sature16(W(kAilesCrochet)), Sature16(W(kAilesCrochet)), Sature16(epaisse), 0);
        }
    }
    return epaisse + ecart;
}

void AffichePointsBarline(const Rect* rect, short dx, short diametre, short demiEcart, short quatre)
{
    const int x = rect->left + dx;
    auto paire = [&](int milieu) {
        Rect haut{Sature16(milieu - diametre - demiEcart), Sature16(x), Sature16(milieu - demiEcart), Sature16(x + diametre)};
        Rect bas{Sature16(milieu + demiEcart), Sature16(x), Sature16(milieu + demiEcart + diametre), Sature16(x + diametre)};
        PaintOval(&haut);
        PaintOval(&bas);
    };
    const int hauteur = rect->bottom - rect->top;
    paire(rect->top + hauteur / 2);
    if (!quatre) return;
    // Four dots: one more over the quarter height and one under the three-quarter height, so that
    // a five-line staff has a dot in each of its spaces.
    const int q1 = rect->top + hauteur / 4, q3 = rect->top + 3 * hauteur / 4;
    Rect haut{Sature16(q1 - diametre - demiEcart), Sature16(x), Sature16(q1 - demiEcart), Sature16(x + diametre)};
    Rect bas{Sature16(q3 + demiEcart), Sature16(x), Sature16(q3 + demiEcart + diametre), Sature16(x + diametre)};
    PaintOval(&haut);
    PaintOval(&bas);
}

int32_t AfficheBarLine(PorteeHandle staff, const Rupture* rupture, short yHaut, short yBas, short sautSimple,
                       const Rect* rect, short trace)
{
    if (rupture == nullptr || rect == nullptr) return 0;
    if (yHaut == yBas) {
        yHaut = rect->top;
        yBas = rect->bottom;
    }
    const int16_t taille = TailleMusique(staff);
    const short diametre = Sature16(Zoom(taille * 3) / 72), demiEcart = Sature16(Zoom(taille * 2) / 72);
    const short quatre = staff != nullptr && *staff != nullptr && (*staff)->repriseQuatrePoints != 0 ? 1 : 0;
    const Rect points{yHaut, rect->left, yBas, rect->right};
    switch (rupture->barre) {
    case 0:
    case 1:
        // Nothing of its own: the staff's plain bar line stands, or none for the hidden kind.
        (void)sautSimple;
        return 0;
    case 2: {
        if (!trace) return 0;
        int32_t tiret = Zoom(W(kLongueurTiret)), ecart = Zoom(W(kEcartTiret));
        if (tiret == 0 && ecart == 0) tiret = ecart = 1;
        PenSize(Sature16(Px(W(kBarreFine))), 1);
        int y = yHaut;
        const int periode = std::max<int32_t>(1, tiret + ecart);
        for (; y + periode <= yBas; y += periode) {
            MoveTo(rect->left, Sature16(y));
            LineTo(rect->left, Sature16(y + tiret - 1));
        }
        MoveTo(rect->left, Sature16(y));
        LineTo(rect->left, yBas);
        PenSize(1, 1);
        return Px(W(kBarreFine));
    }
    case 3: {
        // The second line stands at least a pixel of the view clear of the first: at a small
        // resolution, or on a page shown smaller than it was drawn, the gap rounds to nothing and
        // the two showed as one thicker bar.
        const int32_t fine = Px(W(kBarreFine));
        const int32_t pas = std::max(Px(W(kBarreFine) + W(kEcartDouble)), std::max(fine, gPixelVue) + gPixelVue);
        if (trace) {
            PenSize(Sature16(fine), 1);
            MoveTo(rect->left, yHaut);
            LineTo(rect->left, yBas);
            const short x2 = Sature16(rect->left + pas);
            MoveTo(x2, yHaut);
            LineTo(x2, yBas);
            PenSize(1, 1);
        }
        return pas + fine;
    }
    case 4: {
        const int32_t epaisse = Px(W(kBarreEpaisse));
        if (trace) {
            PenSize(Sature16(epaisse), 1);
            MoveTo(Sature16(rect->right - epaisse), yHaut);
            LineTo(Sature16(rect->right - epaisse), yBas);
            PenSize(1, 1);
        }
        return epaisse;
    }
    case 5: return AfficheBarlineDebutMusique(rect, yHaut, yBas, trace);
    case 7: return AfficheBarlineFinMusique(rect, yHaut, yBas, trace);
    case 6: {
        const int32_t w = AfficheBarlineDebutMusique(rect, yHaut, yBas, trace);
        AffichePointsBarline(&points, Sature16(w + Zoom(2)), diametre, demiEcart, quatre);
        return w;
    }
    case 8: {
        const int32_t w = AfficheBarlineFinMusique(rect, yHaut, yBas, 0);
        if (trace) AfficheBarlineFinMusique(rect, yHaut, yBas, 1);
        // The dots stand left of the end bar, which takes the rightmost part of the rectangle.
        AffichePointsBarline(&points, Sature16(rect->right - rect->left - w - diametre - Zoom(2)), diametre, demiEcart,
                             quatre);
        return w;
    }
    case 9:
        if (trace) {
            FixeEpaisseurCouleur(short(W(kBarreFine)), -1, 288, -1);
            MoveTo(rect->left, yHaut);
            LineTo(rect->left, Sature16(yBas - 1));
            PenNormal();
        }
        return Px(W(kBarreFine));
    default: return 0;
    }
}

void AfficheUneRupture(PartitionHandle score, PorteeHandle staff, Rupture* rupture, short x, short y, short yHaut,
                       short yBas, short place)
{
    Rect signe, texte;
    CalculeAiresEcranRelativesRupture(score, staff, rupture, &signe, &texte);
    if (place) {
        OffsetRect(&texte, x, y);
        int32_t decale = 0;
        if (rupture->barre == 4 || rupture->barre == 7 || rupture->barre == 8)
            decale = std::lround(Zoom(W(kBarreFine)) * 0.25);
        else if (EnFin(rupture))
            decale = std::lround(Zoom(W(kBarreFine)) * 0.125);
        OffsetRect(&signe, Sature16(x + decale), y);
    } else {
        const short dx = Sature16(x - signe.left), dy = Sature16(y - signe.bottom);
        OffsetRect(&signe, dx, dy);
        OffsetRect(&texte, dx, dy);
    }
    SetForeColor(CouleurRupture(staff, rupture));
    AfficheBarLine(staff, rupture, yHaut, yBas, place, &signe, 1);
    MoveTo(texte.left, texte.bottom);
    // A tablature staff showing its notation leaves the texts to it.
    TablatureServie tab;
    const bool sansTexte = staff != nullptr && (*staff)->typePortee == kPorteeTablature && Tablature(staff, &tab) &&
                           (tab.flags & kTabAfficheSolfegeBit) != 0;
    if (!sansTexte) AfficheTexteRupture(score, staff, rupture, TailleMusique(staff), 1, place);
    TextFontMusicale(staff, TailleMusique(staff));
    ForeColor(blackColor);
}

short AfficheRuptures(PartitionHandle score, PorteeHandle staff, short mesure, short x, short y, short strict,
                      uint8_t* finPresente)
{
    Rupture* r = score != nullptr ? GetRuptures(score) : nullptr;
    if (finPresente != nullptr) *finPresente = 0;
    if (r == nullptr || staff == nullptr) return 0;
    short resultat = 0;
    const bool textes = IsPrintRupture(score, staff) != 0;
    const short yHaut = (*staff)->miseEnPage.hautBarre, yBas = (*staff)->miseEnPage.basBarre;
    // The records are kept sorted by measure: the strict search starts at the measure's own, the
    // other at the end of the measure before.
    short k = PremiereRuptureDesLaMesure(score, strict ? mesure : short(std::max(mesure - 1, -32768)));
    while (k >= 0 && k < (*score)->nbRuptures) {
        r = GetRuptures(score);
        Rupture& rec = r[k];
        // Strict: the records of the measure itself, not those at its end (a line start leaves
        // the previous measure's end to the line before); bar lines, volta begins and texts alike.
        const bool ici = strict ? (rec.mesure == mesure && !EnFin(&rec))
                                : (EnFin(&rec) ? rec.mesure + 1 == mesure : rec.mesure == mesure);
        if (!ici) {
            // Records are sorted by measure: past the measure there are no more.
            if (rec.mesure > mesure) break;
            k++;
            continue;
        }
        const bool barre = rec.barre != 0;  // a hidden bar (1) replaces the plain one too
        const short fond = EnFin(&rec) ? short(rec.mesure) : mesure;
        if ((barre || textes) && CvtMesureEnFondVisible(staff, fond) != 0) {
            AfficheUneRupture(score, staff, &rec, x, y, yHaut, yBas, 1);
            if (barre) {
                resultat = 1;
                if (finPresente != nullptr && !((rec.barre == 5 || rec.barre == 6) && !EnFin(&rec))) *finPresente = 1;
            }
        }
        // The tablature under a staff repeats the repeat dots between its own lines.
        TablatureServie tab;
        if (barre && (*staff)->typePortee != kPorteeTablature && CvtMesureEnFondVisible(staff, fond) != 0 &&
            Tablature(staff, &tab)) {
            Rect signe;
            CalculeAiresEcranRelativesRupture(score, staff, &GetRuptures(score)[k], &signe, nullptr);
            const Rupture copie = GetRuptures(score)[k];
            int32_t dx = x;
            if (copie.barre == 7 || copie.barre == 8) dx = int32_t(x + 0.25 * Zoom(W(kBarreFine)));
            OffsetRect(&signe, Sature16(dx), 0);
            const int32_t haut = int32_t((*staff)->miseEnPage.aireEcran.top) + tab.haut;
            SetForeColor(CouleurRupture(staff, &copie));
            AfficheBarLine(staff, &copie, Sature16(haut), Sature16(haut + tab.utile), 1, &signe, 0);
            ForeColor(blackColor);
        }
        k++;
    }
    return resultat;
}

void AfficheLignesPartRuptures(PorteeHandle staff, short xOrigine, short dx, int32_t tDebut, int32_t tFin)
{
    if (staff == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr || (*score)->nbRuptures == 0 || !IsPrintRupture(score, staff) || !VoltaLinesDrawn()) return;
    // A staff that draws no bar lines (a digital audio track) shows none of the records' signs
    // and texts: brackets of its own would hang over the staff above it, measured from lines it
    // does not have.
    if ((*staff)->vecteurs.traceBarreMesure == nullptr) return;
    const float k = TailleMusique(staff) / 72.0f;
    const short plume = short(6 * k);
    auto aire = [&](Rupture* r, Rect* a) {
        CalculeAireEcranRupture(score, staff, xOrigine, r, short(r->mesure), a);
        OffsetRect(a, dx, 0);
    };
    // An ending left open (no end record: the last ending of a section, whose music runs on) has
    // no closing hook, but its line still spans the measure it opens, stopping short of the bar
    // line that ends it; a short stub read as a bracket that lost its measure.
    auto ouverte = [&](Rupture* debut) {
        Rect a;
        aire(debut, &a);
        int32_t droite = a.left + Zoom(int32_t(17 * k));
        if (score != nullptr && *score != nullptr) {
            DialogPartition* document = (*score)->document;
            const float echelle = document != nullptr ? CalculeEchelleVisualisationModePage(document) : 1.0f;
            const int32_t barre = (*staff)->miseEnPage.aireEcran.left - xOrigine + dx +
                                  XMesureEcran(score, debut->mesure + 1, echelle) - Zoom(int32_t(4 * k));
            droite = std::max(droite, barre);
        }
        SetForeColor(CouleurRupture(staff, debut));
        PenSizeZoom(plume, plume, 288);
        MoveTo(a.left, Sature16(a.top + Zoom(int32_t(10 * k))));
        LineTo(a.left, Sature16(a.top - Zoom(int32_t(7 * k))));
        LineTo(Sature16(droite), Sature16(a.top - Zoom(int32_t(7 * k))));
        PenNormal();
    };
    auto fermee = [&](Rupture* debut, Rupture* finR) {
        Rect a, b;
        aire(debut, &a);
        aire(finR, &b);
        SetForeColor(CouleurRupture(staff, finR));
        PenSizeZoom(plume, plume, 288);
        const short haut = Sature16(a.top - Zoom(int32_t(7 * k))), bas = Sature16(a.top + Zoom(int32_t(10 * k)));
        MoveTo(a.left, bas);
        LineTo(a.left, haut);
        LineTo(b.right, haut);
        LineTo(b.right, bas);
        PenNormal();
    };
    Rupture* ouvert = nullptr;
    int32_t debutOuvert = 0;
    auto dansSysteme = [&](int32_t t) { return t >= tDebut && t <= tFin; };
    // The records are sorted by measure: the walk starts at the measure whose end can reach the
    // system (an ending closing at the system's first bar line draws there), or at the volta
    // still open there, and stops past the system once nothing open can reach back into it; a
    // walk over every record for every staff of every system grew with the score's length.
    const int32_t n = std::clamp<int32_t>((*score)->nbRuptures, 0,
                                          int32_t(GetTailleHandle((*score)->ruptures) / sizeof(Rupture)));
    int32_t premiere = CvtTempsEnMesure(score, tDebut) - 1;
    while (premiere > 0 && CvtMesureEnTemps(score, premiere) >= tDebut) premiere--;
    if (premiere <= 0) premiere = INT16_MIN;  // records of negative measures too
    const int32_t apres = std::max(tDebut, tFin);
    for (int32_t i = DebutParcoursVoltas(score, Sature16(premiere)); i < n; i++) {
        Rupture* r = &GetRuptures(score)[i];
        if ((ouvert == nullptr || debutOuvert > apres) &&
            int64_t(CvtMesureEnTemps(score, r->mesure)) > int64_t(tFin) + 2)
            break;
        if (r->action == kActionDebutVolta) {
            if (ouvert != nullptr && dansSysteme(debutOuvert)) ouverte(ouvert);
            ouvert = r;
            debutOuvert = CvtMesureEnTemps(score, r->mesure);
        } else if (r->action == kActionFinVolta) {
            const int32_t fin = CvtMesureEnTemps(score, r->mesure + 1);
            if (ouvert == nullptr) {
                if (tDebut < fin && fin <= tFin + 2) {
                    Rect a;
                    aire(r, &a);
                    SetForeColor(CouleurRupture(staff, r));
                    FrameRect(&a);
                }
            } else {
                if (dansSysteme(debutOuvert) || dansSysteme(fin) || (debutOuvert <= tDebut && tDebut <= fin))
                    fermee(ouvert, r);
                ouvert = nullptr;
            }
        }
    }
    if (ouvert != nullptr && dansSysteme(debutOuvert)) ouverte(ouvert);
    ForeColor(blackColor);
}

bool BandeVoltaDebutMesure(PorteeHandle staff, short mesure, int32_t gauche, int32_t droite, int32_t* haut,
                           int32_t* bas)
{
    if (staff == nullptr || haut == nullptr || bas == nullptr) return false;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr || (*score)->nbRuptures == 0 || !IsPrintRupture(score, staff)) return false;
    // The lines as AfficheLignesPartRuptures draws them; without them only the begin's text shows.
    const bool lignes = VoltaLinesDrawn() && (*staff)->vecteurs.traceBarreMesure != nullptr;
    const float k = TailleMusique(staff) / 72.0f;
    bool trouve = false;
    auto retiens = [&](Rupture* debut, bool saTexte) {
        Rect texte;
        CalculeAiresEcranRelativesRupture(score, staff, debut, nullptr, &texte);
        if (saTexte) {
            // The bracket starts at the begin's text, in this measure: only what lies right of
            // it can meet the bracket, only what lies over the text can meet the text.
            const int32_t fin = lignes ? std::max<int32_t>(texte.right, texte.left + Zoom(int32_t(17 * k))) : texte.right;
            if (texte.left >= droite || fin <= gauche || EmptyRect(&texte)) return;
        } else if (!lignes) {
            return;
        }
        const int32_t h = lignes ? texte.top - Zoom(int32_t(7 * k)) : texte.top;
        const int32_t b = lignes ? std::max<int32_t>(texte.bottom, texte.top + Zoom(int32_t(10 * k))) : texte.bottom;
        *haut = trouve ? std::min(*haut, h) : h;
        *bas = trouve ? std::max(*bas, b) : b;
        trouve = true;
    };
    Rupture* ouvert = nullptr;
    auto ferme = [&](short finMesure) {
        if (ouvert == nullptr) return;
        if (ouvert->mesure == mesure) retiens(ouvert, true);
        else if (ouvert->mesure < mesure && finMesure > mesure) retiens(ouvert, false);
        ouvert = nullptr;
    };
    // Sorted records: only the volta open at the measure and the records from the measure on
    // count, up to the first past it with nothing open at or before it.
    const int32_t n = std::clamp<int32_t>((*score)->nbRuptures, 0,
                                          int32_t(GetTailleHandle((*score)->ruptures) / sizeof(Rupture)));
    for (int32_t i = DebutParcoursVoltas(score, mesure); i < n; i++) {
        Rupture* r = &GetRuptures(score)[i];
        if (r->mesure > mesure && (ouvert == nullptr || ouvert->mesure > mesure)) break;
        if (r->action == kActionDebutVolta) {
            if (ouvert != nullptr) ferme(ouvert->mesure);   // left open: only its begin shows
            ouvert = r;
        } else if (r->action == kActionFinVolta) {
            ferme(short(r->mesure + (EnFin(r) ? 1 : 0)));
        }
    }
    ferme(ouvert != nullptr ? ouvert->mesure : 0);
    return trouve;
}

void RegisterRepeatSignScoreHooks() { gScoreUpcalls.calculeTailleEcranRuptureMesure = CalculeTailleEcranRuptureMesure; }
