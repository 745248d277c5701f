// Titles, headers and footers.
#include "notation/pages/headers_footers.h"

#include "notation/layout/page_setup.h"
#include "notation/pages/pagination.h"
#include "notation/pages/printing_support.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/millisecond_tables.h"
#include "score/repeats/played_measures.h"
#include "score/saturation.h"
#include "score/view_records.h"
#include "score/views.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {
constexpr uint32_t kDecalageCreation = 817500;      // the placeholder dates without a document
constexpr uint32_t kDecalageModification = 87500;


std::string TexteBrut(const char* s) { return s != nullptr ? std::string(GetTexteBrutTexteStyle(s)) : std::string(); }

// The output, held below its limit: an insertion that would pass it is dropped.
struct Sortie {
    std::string texte;
    size_t limite;
    void Ajoute(const std::string& s)
    {
        if (texte.size() + s.size() <= limite) texte += s;
    }
    void AjouteCoupe(const std::string& s)
    {
        size_t place = limite > texte.size() ? limite - texte.size() : 0;
        texte += s.substr(0, place);
    }
    void Car(char c)
    {
        if (texte.size() < limite) texte += c;
    }
};

std::string Nombre(long v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%ld", v);
    return b;
}

int32_t Annee(uint32_t secondes)
{
    std::time_t t = std::time_t(int64_t(secondes) - 2082844800LL);
    std::tm d{};
    localtime_r(&t, &d);
    return d.tm_year + 1900;
}

// The document's creation or modification date; without a document the placeholder dates, and
// a document that was never saved (no date) is dated now.
uint32_t DateDocument(const DocumentNatif* natif, bool creation)
{
    if (natif == nullptr) return SecondesMaintenant() - (creation ? kDecalageCreation : kDecalageModification);
    uint32_t d = creation ? natif->dateCreation : natif->dateModification;
    return d != 0 ? d : SecondesMaintenant();
}

std::string Date(uint32_t secondes, bool heure)
{
    char b[256];
    CvtSecsDateToString(secondes, b, sizeof b, heure);
    return b;
}

// The expansion of a plain text (the style-run marks, 0x03, are ordinary characters here).
std::string Developpe(DialogPartition* doc, const std::string& modele, short decalage, int32_t pageMontree,
                      int32_t pagesMontrees, int32_t pageMiseEnPage, int32_t pagesMiseEnPage, int32_t maxLength)
{
    Sortie out{std::string(), size_t(std::max<int32_t>(maxLength - 1, 0))};
    DocumentNatif* natif = doc != nullptr ? GetDocumentNatif(doc) : nullptr;
    PartitionHandle score = doc != nullptr ? doc->partitionEditee : nullptr;
    size_t i = 0;
    const size_t n = modele.size();
    while (i < n) {
        char c = modele[i++];
        if (c != '$') {
            out.Car(c);
            continue;
        }
        if (i >= n) break;  // a dollar sign at the end disappears
        char code = char(std::toupper(static_cast<unsigned char>(modele[i])));
        char original = modele[i];
        i++;
        switch (code) {
        case '$': out.Car('$'); break;
        case 'A':
            out.Ajoute(Date(DateDocument(natif, true), true));
            break;
        case 'B':
        case 'W': break;
        case 'C': out.Ajoute(doc != nullptr ? TexteBrut(natif != nullptr ? natif->titres[1].texte : "") : "[Composer]"); break;
        case 'D': {
            char b[256];
            GetStringDate(b, sizeof b);
            out.Ajoute(b);
            break;
        }
        case 'F': {
            EtatPagesDocument* e = doc != nullptr ? GetEtatPagesDocument(doc) : nullptr;
            out.Ajoute(doc == nullptr ? std::string("[File name]") : std::string(e != nullptr ? e->nomFichier : ""));
            break;
        }
        case 'H': {
            char b[32];
            GetStringHeure(b, sizeof b);
            out.Ajoute(b);
            break;
        }
        case 'L': {
            // The staff name and verse are read and passed over.
            if (i < n && modele[i] == '"') {
                size_t fin = modele.find('"', i + 1);
                i = fin == std::string::npos ? n : fin + 1;
            }
            if (i < n && modele[i] == ',') {
                i++;
                while (i < n && (std::isdigit(static_cast<unsigned char>(modele[i])) || modele[i] == '-')) i++;
            }
            // stub: the lyrics text of a staff is built by the lyrics code; nothing is inserted yet
            break;
        }
        case 'M': {
            long ms = 0;
            if (score != nullptr) ms = CvtTempsJoueEnMs(score, DureeTotaleMusique(score), 1);
            char b[32];
            std::snprintf(b, sizeof b, "%02ld:%02ld", ms / 60000, (ms / 1000) % 60);
            out.Ajoute(b);
            break;
        }
        case 'N': out.Ajoute(Nombre(long(pagesMontrees) - decalage)); break;
        case 'O': {
            bool negatif = i < n && modele[i] == '-';
            if (negatif) i++;
            long v = 0;
            while (i < n && std::isdigit(static_cast<unsigned char>(modele[i])) && v < 100000) v = v * 10 + (modele[i++] - '0');
            if (negatif) v = -v;
            pageMontree += int32_t(v);
            pagesMontrees += int32_t(v);
            break;
        }
        case 'P':
            if (pageMontree >= decalage) out.Ajoute(Nombre(long(pageMontree) - decalage));
            break;
        case 'Q':
            if (pageMontree >= decalage && pagesMontrees - decalage >= 2) out.Ajoute(Nombre(long(pageMontree) - decalage));
            break;
        case 'R': out.Ajoute(doc != nullptr ? TexteBrut(natif != nullptr ? natif->titres[2].texte : "") : "[Remarks]"); break;
        case 'T': out.Ajoute(doc != nullptr ? TexteBrut(natif != nullptr ? natif->titres[0].texte : "") : "[Title]"); break;
        case 'U':
            out.Ajoute(Date(DateDocument(natif, false), true));
            break;
        case 'V': {
            char suivant = i < n ? char(std::toupper(static_cast<unsigned char>(modele[i]))) : 0;
            if (suivant == 'N') {
                i++;
                out.Ajoute(Nombre(long(pagesMiseEnPage) - decalage));
            } else if (suivant == 'P') {
                i++;
                if (pageMontree >= decalage) out.Ajoute(Nombre(long(pageMiseEnPage) - decalage));
            } else if (doc == nullptr) {
                out.Ajoute("Piano");
            } else if (const Vue* v = GetVueCourante(doc)) {
                out.Ajoute(std::string(v->nom, strnlen(v->nom, sizeof v->nom)));
            }
            break;
        }
        case 'Y': out.Ajoute(Nombre(Annee(DateDocument(natif, true)))); break;
        default:
            out.Car('$');
            out.Car(original);
            break;
        }
    }
    return out.texte;
}

// The tallest ascent plus descent of the three styles at the destination resolution.
int32_t HauteurBande(const EntetePiedPage& m)
{
    CGrafPtr avant = SetPortTemporaire();
    int32_t h = 0;
    for (const TextStyle* s : {&m.styleGauche, &m.styleCentre, &m.styleDroite}) {
        SetTextStyleHauteurZoom(s, s->tsSize);
        FontInfo f = {0, 0, 0, 0};
        GetFontInfo(&f);
        h = std::max<int32_t>(h, f.ascent + f.descent);
    }
    if (avant != nullptr) QorbSetPortOffscreen(avant);
    return h;
}

// The widest line of a plain text in a style at the destination resolution.
int32_t LargeurTexte(const char* texte, const TextStyle& style)
{
    CGrafPtr avant = SetPortTemporaire();
    SetTextStyleHauteurZoom(&style, style.tsSize);
    int32_t large = 0;
    const char* debut = texte;
    for (const char* c = texte;; c++) {
        if (*c == '\r' || *c == '\n' || *c == 0) {
            large = std::max<int32_t>(large, TextWidth(debut, 0, short(std::min<ptrdiff_t>(c - debut, 32767))));
            if (*c == 0) break;
            debut = c + 1;
        }
    }
    if (avant != nullptr) QorbSetPortOffscreen(avant);
    return large;
}

const TitreDocument* Titre(DialogPartition* doc, uint32_t sorte)
{
    DocumentNatif* natif = GetDocumentNatif(doc);
    if (natif == nullptr || sorte < kSystemeTitre || sorte > kSystemeRemarques) return nullptr;
    return &natif->titres[sorte - kSystemeTitre];
}
}  // namespace

std::string CreeChainePiedDePage(DialogPartition* document, const char* modele, short decalage, short pageMontree,
                                 short pagesMontrees, short pageMiseEnPage, short pagesMiseEnPage, int32_t maxLength)
{
    if (modele == nullptr || modele[0] == 0) return std::string();
    int32_t longueur = int32_t(std::strlen(modele));
    if (!IsStyledString(modele))
        return Developpe(document, modele, decalage, pageMontree, pagesMontrees, pageMiseEnPage, pagesMiseEnPage, maxLength);
    // A styled template: its plain text with a mark after each style run is expanded, and the
    // styles are put back on the result.
    Handle marque = InjecteRunsDansChaine(modele, longueur + 1);
    if (marque == nullptr) return std::string();
    std::string texte(*marque, strnlen(*marque, GetTailleHandle(marque)));
    LibereHandle(&marque);
    std::string sortie =
        Developpe(document, texte, decalage, pageMontree, pagesMontrees, pageMiseEnPage, pagesMiseEnPage, maxLength);
    std::vector<char> tampon(sortie.begin(), sortie.end());
    tampon.push_back(0);
    Handle style = RecupereRunsDansChaine(modele, longueur + 1, tampon.data());
    if (style == nullptr) return sortie;
    std::string resultat(*style, strnlen(*style, GetTailleHandle(style)));
    LibereHandle(&style);
    return resultat;
}

void DoTraceElementPiedDePageEtEntete(DialogPartition* document, const EntetePiedPage* m, short decalage,
                                      short pageMontree, short pagesMontrees, short pageMiseEnPage,
                                      short pagesMiseEnPage, const Rect* rect)
{
    if (m == nullptr || rect == nullptr) return;
    if (pageMontree < 0) pageMontree = 1;
    if (m->pasPremierePage != 0 && pageMontree == 1) return;
    Rect r = *rect;
    r.bottom = 32000;
    bool miroir = m->miroirPagesPaires != 0 && (pageMontree % 2) == 0;
    struct Partie {
        const char* texte;
        const TextStyle* style;
        short justification;
    } parties[3] = {{m->texteGauche, &m->styleGauche, short(miroir ? -1 : 0)},
                    {m->texteCentre, &m->styleCentre, 1},
                    {m->texteDroite, &m->styleDroite, short(miroir ? 0 : -1)}};
    int32_t plusHaute = 0;
    for (const Partie& p : parties) {
        std::string t = CreeChainePiedDePage(document, std::string(p.texte, strnlen(p.texte, 512)).c_str(), decalage,
                                             pageMontree, pagesMontrees, pageMiseEnPage, pagesMiseEnPage, 512);
        if (t.empty()) continue;
        TextBoxStyleZoom(t.data(), int32_t(t.size()), &r, p.justification, p.style, 0, 0, 0);
        if (m->filetDessous != 0)
            plusHaute = std::max(plusHaute, TextBoxStyleHeightWrap(t.data(), int32_t(t.size()), 32000, p.style, 1));
        ForeColor(blackColor);
        TextFace(0);
    }
    if (m->filetDessus != 0) {
        MoveTo(r.left, Sature16(int32_t(r.top) - Zoom(2)));
        LineTo(r.right, Sature16(int32_t(r.top) - Zoom(2)));
    }
    if (m->filetDessous != 0) {
        MoveTo(r.left, Sature16(int32_t(r.top) + Zoom(plusHaute + 1)));
        LineTo(r.right, Sature16(int32_t(r.top) + Zoom(plusHaute + 1)));
    }
}

void AjouteEltPiedEtEnteteDocument(DialogPartition* document, uint32_t sorte, const PrInfo* info)
{
    if (document == nullptr || document->partitionEditee == nullptr || info == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    int32_t dpi = info->resolution2 > 0 ? info->resolution2 : 72;
    for (int32_t k = 0; k < NbPagesTable(score); k++) {
        MiseEnPage* m = GetMiseEnPage(document, short(k + 1));
        if (m == nullptr || k < m->pagesBlanches) continue;
        const EntetePiedPage& modele = sorte == kSystemeEntete ? m->entete : m->pied;
        int32_t h = HauteurBande(modele);
        float e = EchelleMiseEnPageBornee(m);
        Systeme s;
        std::memset(&s, 0, sizeof s);
        s.sorte = sorte;
        s.objet = -1;
        s.aire.left = Sature16(int32_t(info->page.left) + DixiemesEnPixels(modele.distanceGauche, dpi, e));
        s.aire.right = Sature16(int32_t(info->page.right) - DixiemesEnPixels(modele.distanceDroite, dpi, e));
        if (sorte == kSystemeEntete) {
            s.aire.top = Sature16(int32_t(info->page.top) + DixiemesEnPixels(modele.distanceBord, dpi, e));
            s.aire.bottom = Sature16(int32_t(s.aire.top) + h);
        } else {
            s.aire.bottom = Sature16(int32_t(info->page.bottom) - DixiemesEnPixels(modele.distanceBord, dpi, e));
            s.aire.top = Sature16(int32_t(s.aire.bottom) - h);
        }
        // The band does not change how far the page is filled.
        Page* page = GetPageTable(score, k);
        short rempli = page->hauteurRemplie;
        AjouteSysteme(score, short(k), &s, 0, false);
        GetPageTable(score, k)->hauteurRemplie = rempli;
    }
}

int32_t TraceChaineTitre(bool dessine, const Rect* page, int32_t haut, const TitreDocument* titre, Rect* rect)
{
    if (titre == nullptr || rect == nullptr) return 0;
    int32_t longueur = int32_t(strnlen(titre->texte, sizeof titre->texte));
    if (dessine) {
        short j = titre->justification == 0 ? 0 : titre->justification == -1 ? -1 : 1;
        TextBoxStyleZoom(titre->texte, longueur, rect, j, &titre->style, titre->rotation, 0, 1);
        return 0;
    }
    int32_t largeur = 0, hauteur = 0;
    TextBoxStyleSize(titre->texte, longueur, &titre->style, &largeur, &hauteur, 1);
    if (largeur <= 1) largeur = LargeurTexte(GetTexteBrutTexteStyle(titre->texte), titre->style);
    largeur = std::min<int32_t>(largeur + 1, page->right - page->left);
    int32_t gauche;
    if (titre->justification == 0)
        gauche = page->left;
    else if (titre->justification == -1)
        gauche = page->right - largeur;
    else
        gauche = (page->left + page->right - largeur) / 2;
    *rect = Rect{Sature16(haut), Sature16(gauche), Sature16(haut + hauteur), Sature16(gauche + largeur)};
    return hauteur;
}

int32_t TraiteStrTitreDocument(DialogPartition* document, short indexPage, const PrInfo* marge, uint32_t sorte)
{
    const TitreDocument* t = Titre(document, sorte);
    if (t == nullptr || GetTexteBrutTexteStyle(t->texte)[0] == 0) return -1;
    MiseEnPage* m = GetMiseEnPageSorte(document, 0);
    int32_t dpi = marge->resolution2 > 0 ? marge->resolution2 : 72;
    float e = EchelleMiseEnPageBornee(m);
    int32_t dx = DixiemesEnPixels(t->decalages[0], dpi, e);
    int32_t haut = int32_t(marge->page.top) + DixiemesEnPixels(t->decalages[1], dpi, e);
    Rect r;
    TraceChaineTitre(false, &marge->page, haut, t, &r);
    r.left = Sature16(r.left + dx);
    r.right = Sature16(r.right + dx);
    Systeme s;
    std::memset(&s, 0, sizeof s);
    s.sorte = sorte;
    s.objet = -1;
    s.aire = r;
    s.rotation = uint16_t(t->rotation);
    Page* page = GetPageTable(document->partitionEditee, indexPage);
    short rempli = page != nullptr ? page->hauteurRemplie : 0;
    AjouteSysteme(document->partitionEditee, indexPage, &s, 0, false);
    if ((page = GetPageTable(document->partitionEditee, indexPage)) != nullptr) page->hauteurRemplie = rempli;
    return r.bottom;
}

void FixeNomFichierDocument(DialogPartition* document, const char* nom)
{
    EtatPagesDocument* e = GetEtatPagesDocument(document);
    if (e == nullptr || nom == nullptr) return;
    std::strncpy(e->nomFichier, nom, sizeof e->nomFichier - 1);
    e->nomFichier[sizeof e->nomFichier - 1] = 0;
}
