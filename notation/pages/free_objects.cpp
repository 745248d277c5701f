// Free page objects: the table, placement by page rule and drawing.
#include "notation/pages/free_objects.h"

#include "notation/layout/graphic_mode.h"
#include "notation/layout/page_setup.h"
#include "notation/pages/headers_footers.h"
#include "notation/pages/pagination.h"
#include "notation/pages/printing_support.h"
#include "platform/core/memory.h"
#include "platform/curves/braces.h"
#include "platform/curves/splines.h"
#include "platform/files/preferences.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "score/views.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// An arc drawn as one curve of 20 segments from one side of an object's rectangle to the other
// through the middle of the opposite side, `largeur` tenths of a pixel wide.
void Arc(int x0, int y0, int x1, int y1, int x2, int y2, int largeur)
{
    // The value closes the list of x, y, width triples, so it must stay the last argument.
    constexpr int kFin = -32768;
    CSplineList(pref.renduLisse, 20, x0, y0, largeur, x1, y1, largeur, x2, y2, largeur, kFin);
}
int Milieu(int a, int b) { return (a + b) / 2; }
constexpr uint32_t kTagObjets = FourCC('o', 'b', 'j', 'l');
constexpr uint32_t kTagDonnees = FourCC('o', 'b', 'j', 'd');


// The 0-based pages an object's rule selects among n pages (music pages counted as `musique`).
std::vector<int32_t> PagesRegle(const ObjetLibre& o, int32_t n, int32_t musique)
{
    // Rules 0, 1 and 7 give one page without comparing it with n, so the caller must drop a result
    // at or beyond n. A rule outside 0 to 7 selects no page.
    std::vector<int32_t> pages;
    switch (o.reglePage) {
    case 0: pages.push_back(std::max<int32_t>(o.page, 0)); break;
    // Counts back from the last music page: with 5 music pages, o.page 0 gives index 4 and o.page
    // 2 gives index 2.
    case 1: pages.push_back(std::max<int32_t>(musique - o.page - 1, 0)); break;
    // Counts on from the end of the music: with 5 music pages, o.page 0 gives index 5, the first
    // page after them.
    case 7: pages.push_back(std::max<int32_t>(musique + o.page, 0)); break;
    case 2:
        for (int32_t k = 0; k < n; k++) pages.push_back(k);
        break;
    case 3:
        // Odd 0-based indices are the second, fourth and following even-numbered pages; rule 4
        // takes the others.
        for (int32_t k = 1; k < n; k += 2) pages.push_back(k);
        break;
    case 4:
        for (int32_t k = 0; k < n; k += 2) pages.push_back(k);
        break;
    case 5:
        for (int32_t k = std::max<int32_t>(o.page, 0); k < n; k++) pages.push_back(k);
        break;
    case 6:
        for (int32_t k = 0; k <= o.page && k < n; k++) pages.push_back(k);
        break;
    default: break;
    }
    return pages;
}

bool Filtre(DialogPartition* document, const ObjetLibre& o)
{
    // Filter 3 rejects each object, 1 keeps those in front of the music and 2 those behind it.
    // Another value, or a document without page state, lets the object through.
    EtatPagesDocument* e = GetEtatPagesDocument(document);
    uint32_t f = e != nullptr ? e->filtreObjets : 0;
    if (f == 3) return false;
    if (f == 1 && o.devant == 0) return false;
    if (f == 2 && o.devant != 0) return false;
    return true;
}

void AjouteObjetLibreSysteme(DialogPartition* document, MiseEnPage* m, const PrInfo* info, int32_t index,
                             short page, bool enTete)
{
    PartitionHandle score = document->partitionEditee;
    // A copy of the record, which stays usable if the table's block moves during the calls below.
    const ObjetLibre o = *GetObjetLibre(score, index);
    if (!Filtre(document, o)) return;
    const Page* p = GetPageTable(score, page);
    if (p == nullptr) return;
    Rect P = p->airesEcran[2];
    int32_t dpi = info->resolution2 > 0 ? info->resolution2 : 72;
    float e = EchelleMiseEnPageBornee(m);
    auto d = [&](int16_t v) { return DixiemesEnPixels(v, dpi, e); };
    // Cleared first so that the fields not set here, including the rotation of shapes, are zero.
    Systeme s;
    std::memset(&s, 0, sizeof s);
    s.sorte = kSystemeObjetLibre;
    s.objet = index;
    // Bit 2 anchors the object to the right edge. Its distances then run inwards, so left and
    // right change places: with P.right 600 and converted distances 20 and 100, the rectangle
    // spans 500 to 580.
    if ((o.ancre & 2) != 0) {
        s.aire.left = Sature16(int32_t(P.right) - d(o.aire.right));
        s.aire.right = Sature16(int32_t(P.right) - d(o.aire.left));
    } else {
        s.aire.left = Sature16(int32_t(P.left) + d(o.aire.left));
        s.aire.right = Sature16(int32_t(P.left) + d(o.aire.right));
    }
    // Bit 1 does the same vertically from the bottom edge; with both bits set the object hangs
    // from the bottom right corner.
    if ((o.ancre & 1) != 0) {
        s.aire.top = Sature16(int32_t(P.bottom) - d(o.aire.bottom));
        s.aire.bottom = Sature16(int32_t(P.bottom) - d(o.aire.top));
    } else {
        s.aire.top = Sature16(int32_t(P.top) + d(o.aire.top));
        s.aire.bottom = Sature16(int32_t(P.top) + d(o.aire.bottom));
    }
    if (o.sorte == 0 || o.sorte == 1) s.rotation = uint16_t(o.rotation);
    // The filled height is saved before the system is added and put back after, so a free object
    // takes no room from the music. The page is looked up again because adding a system may move
    // the table.
    short rempli = p->hauteurRemplie;
    AjouteSysteme(score, page, &s, 0, enTete);
    if (Page* q = GetPageTable(score, page)) q->hauteurRemplie = rempli;
}
}  // namespace

int32_t NbObjetsLibres(PartitionHandle score)
{
    if (score == nullptr || (*score)->objetsLibres == nullptr) return 0;
    // No separate count is kept: the handle's size is the count, so the table must be resized to
    // exactly its number of records.
    return int32_t(GetTailleHandle((*score)->objetsLibres) / sizeof(ObjetLibre));
}

ObjetLibre* GetObjetLibre(PartitionHandle score, int32_t index)
{
    if (index < 0 || index >= NbObjetsLibres(score)) return nullptr;
    // The pointer goes into a relocatable block; fetch it again after anything that may allocate
    // or resize.
    return reinterpret_cast<ObjetLibre*>(*(*score)->objetsLibres) + index;
}

int32_t NewObjetLibre(DialogPartition* document, uint8_t sorte)
{
    if (document == nullptr || document->partitionEditee == nullptr) return -1;
    PartitionHandle score = document->partitionEditee;
    int32_t n = NbObjetsLibres(score);
    uint32_t taille = uint32_t(sizeof(ObjetLibre)) * uint32_t(n + 1);
    if (!AgranditTable(&(*score)->objetsLibres, taille, kTagObjets)) return -1;
    // Allocated before the record's address is taken, since an allocation may move the table.
    Handle donnees = NewHandleMemClear(0, kTagDonnees);
    ObjetLibre* o = GetObjetLibre(score, n);
    std::memset(o, 0, sizeof *o);
    o->sorte = sorte;
    o->donnees = donnees;
    // In top, left, bottom, right order: a square of 200 tenths of a millimetre, 100 from the left
    // edge. The zeroed rule and page place it on the first page.
    o->aire = Rect{0, 100, 200, 300};
    // This bit marks the text as UTF-8; drawing tests it and strips it from the style.
    o->style.tsFace = 0x80;
    o->valeurMoinsUn = -1;
    return n;
}

void LibereObjetLibre(PartitionHandle score, int32_t index)
{
    int32_t n = NbObjetsLibres(score);
    if (index < 0 || index >= n) return;
    // The object's own data goes first, while its record still holds the handle.
    LibereHandle(&GetObjetLibre(score, index)->donnees);
    if (n == 1) {
        LibereHandle(&(*score)->objetsLibres);
        return;
    }
    ObjetLibre* o = GetObjetLibre(score, 0);
    // Later objects move down one index: removing 1 of 5 shifts three records. Systems refer to
    // objects by index, so those laid out earlier no longer match.
    std::memmove(o + index, o + index + 1, sizeof(ObjetLibre) * size_t(n - index - 1));
    RetailleHandle((*score)->objetsLibres, int32_t(sizeof(ObjetLibre)) * (n - 1));
}

void LibereObjetsLibres(PartitionHandle score)
{
    // Going from last to first keeps the remaining indices valid and leaves no records to shift.
    for (int32_t k = NbObjetsLibres(score) - 1; k >= 0; k--) LibereObjetLibre(score, k);
}

void AjouteSystemesObjetsLibresDocument(DialogPartition* document, MiseEnPage* m, const PrInfo* info, PrInfo* marge)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    int32_t nb = NbObjetsLibres(score);
    if (nb == 0) return;
    // Taken before pages are added, so that rules 1 and 7 count from the music and not from the
    // added pages.
    const int32_t musique = NbPagesTable(score);
    auto dansVue = [&](int32_t k) { return IsObjetLibreDansVueCourante(document, GetObjetLibre(score, k)->vue); };
    // Pages the rules name beyond the layout are added first (bounded by the page table's range).
    for (int32_t k = 0; k < nb; k++) {
        if (!dansVue(k)) continue;
        const ObjetLibre& o = *GetObjetLibre(score, k);
        // Rules 0 and 7 can ask for new pages; the others give -1 and add none. With 4 music
        // pages, rule 7 and o.page 1 ask for index 5, so the table grows to 6 pages.
        int32_t voulue = o.reglePage == 7 ? musique + std::max<int32_t>(o.page, 0)
                         : o.reglePage == 0 ? std::max<int32_t>(o.page, 0)
                                            : -1;
        voulue = std::min<int32_t>(voulue, INT16_MAX - 1);
        while (NbPagesTable(score) <= voulue)
            if (AjoutePage(score, m, info, marge) < 0) break;
    }
    // Counted again so that the rules covering a range of pages include those just added.
    int32_t n = NbPagesTable(score);
    // Objects in front are appended after the music in table order. The page test matters when a
    // wanted page could not be added.
    for (int32_t k = 0; k < nb; k++) {
        if (!dansVue(k) || GetObjetLibre(score, k)->devant == 0) continue;
        for (int32_t page : PagesRegle(*GetObjetLibre(score, k), n, musique))
            if (page < n) AjouteObjetLibreSysteme(document, m, info, k, short(page), false);
    }
    // Objects behind are put at the head of the page's list, hence the reverse order: for objects
    // 0 and 2, inserting 2 and then 0 leaves 0, 2, music.
    for (int32_t k = nb - 1; k >= 0; k--) {
        if (!dansVue(k) || GetObjetLibre(score, k)->devant != 0) continue;
        for (int32_t page : PagesRegle(*GetObjetLibre(score, k), n, musique))
            if (page < n) AjouteObjetLibreSysteme(document, m, info, k, short(page), true);
    }
}

void TraceSystemeObjetLibre(DialogPartition* document, short page, const MiseEnPage* m, const Systeme* systeme)
{
    if (document == nullptr || document->partitionEditee == nullptr || systeme == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    ObjetLibre* po = GetObjetLibre(score, systeme->objet);
    if (po == nullptr) return;
    const ObjetLibre o = *po;
    if (o.ecranSeulement != 0 && IsPrintingInProgress()) return;
    // A working copy: the text case changes it, while the guide frame at the end uses the system's
    // own rectangle.
    Rect r = systeme->aireTrace;
    int32_t dpi = GetDpiDest();
    // Tenths of a millimetre to pixels, 254 to the inch: 10 at 72 dpi gives 2, and 1 gives 0,
    // which is raised to 1 so that the line stays visible.
    short epaisseur = Sature16(std::max<int32_t>(int32_t(std::max<int16_t>(o.epaisseur, 1)) * dpi / 254, 1));
    switch (o.sorte) {
    case 0: {
        if (o.donnees == nullptr) break;
        // Stops at the first zero byte or at the end of the block, so the text need not be
        // terminated.
        std::string texte(*o.donnees, strnlen(*o.donnees, GetTailleHandle(o.donnees)));
        if (texte.find('$') != std::string::npos) {
            short pages = short(NbPagesTable(score));
            // stub: a text holding "$(" is drawn with its rhythm figures by the rhythm-pattern code;
            // until then its codes are expanded like any other
            texte = CreeChainePiedDePage(document, texte.c_str(), m != nullptr ? m->pagesBlanches : 0, short(page + 1),
                                         pages, short(page + 1), pages, 32767);
        }
        bool utf8 = (o.style.tsFace & 0x80) != 0;
        // Unrotated UTF-8 text gets a very low bottom edge, so the box's height does not limit it.
        if (utf8 && o.rotation == 0) r.bottom = 32000;
        TextStyle style = o.style;
        style.tsFace &= 0x7F;
        TextBoxStyleZoom(texte.data(), int32_t(texte.size()), &r, short(int8_t(o.justification)), &style, o.rotation, 0,
                         o.uneLigne);
        break;
    }
    case 1:
    case 2:
        // stub: pictures and images are drawn by the picture code; their place is framed with both
        // diagonals until then
        FrameRect(&r);
        MoveTo(r.left, r.top);
        LineTo(r.right, r.bottom);
        MoveTo(r.left, r.bottom);
        LineTo(r.right, r.top);
        break;
    default: {
        SetForeColor(o.couleur);
        PenSize(epaisseur, epaisseur);
        // The pen draws to the right of and below its position, so line ends are pulled in by its
        // thickness: with right 100 and thickness 3, the line ends at 97 and its ink at 100.
        Rect cadre = r;
        cadre.right = Sature16(cadre.right - epaisseur);
        cadre.bottom = Sature16(cadre.bottom - epaisseur);
        short coin = Sature16(Zoom(24));
        const int largeurArc = int(Zoom(2 * o.epaisseur));
        switch (o.sorte) {
        case 3: FrameRect(&r); break;
        case 4: PaintRect(&r); break;
        case 5: FrameOval(&r); break;
        case 6: PaintOval(&r); break;
        case 7: FrameRoundRect(&r, coin, coin); break;
        case 8: PaintRoundRect(&r, coin, coin); break;
        case 9: MoveTo(r.left, r.top); LineTo(cadre.right, r.top); break;
        case 10: MoveTo(r.left, r.top); LineTo(r.left, cadre.bottom); break;
        case 11: MoveTo(r.left, r.top); LineTo(cadre.right, cadre.bottom); break;
        case 12: MoveTo(r.left, cadre.bottom); LineTo(cadre.right, r.top); break;
        // The middle point sets the bulge: 13 arches upwards, 14 downwards, 15 to the left and 16
        // to the right.
        case 13: Arc(r.left, r.bottom, Milieu(r.left, r.right), r.top, r.right, r.bottom, largeurArc); break;
        case 14: Arc(r.left, r.top, Milieu(r.left, r.right), r.bottom, r.right, r.top, largeurArc); break;
        case 15: Arc(r.right, r.top, r.left, Milieu(r.top, r.bottom), r.right, r.bottom, largeurArc); break;
        case 16: Arc(r.left, r.top, r.right, Milieu(r.top, r.bottom), r.left, r.bottom, largeurArc); break;
        case 17: DrawAccolade(&r, Sature16(Zoom(4 * o.epaisseur)), Sature16(Zoom(MotGraphique(GModeGraphique, 107)))); break;
        case 18: DrawBracket(&r, 1, 1, MotGraphique(GModeGraphique, 108), MotGraphique(GModeGraphique, 109)); break;
        case 19: DrawAccoladeInverse(&r, Sature16(Zoom(4 * o.epaisseur)), Sature16(Zoom(MotGraphique(GModeGraphique, 107)))); break;
        case 20: DrawBracketInverse(&r, 1, 1, MotGraphique(GModeGraphique, 108), MotGraphique(GModeGraphique, 109)); break;
        default:
            FrameRect(&r);
            break;
        }
        // Pen size and colour belong to the port and would carry over into whatever is drawn next.
        PenSize(1, 1);
        ForeColor(blackColor);
        break;
    }
    }
    EtatPagesDocument* e = GetEtatPagesDocument(document);
    // The green guide frame needs the markers on and object frames not hidden, and is left out
    // when printing.
    if (e != nullptr && e->afficheReperes != 0 && e->masqueCadresObjets == 0 && !IsPrintingInProgress()) {
        RGBColor vert = {0, 0xC000, 0};
        RGBForeColor(&vert);
        FrameRect(&systeme->aireTrace);
        ForeColor(blackColor);
    }
}
