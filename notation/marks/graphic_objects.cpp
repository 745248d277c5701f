// Graphic objects of staves.
#include "notation/marks/graphic_objects.h"

#include "notation/marks/mark_glyphs.h"
#include "notation/marks/ties_slurs.h"
#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/curves/braces.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/picture_comments.h"
#include "platform/graphics/zoom.h"
#include "platform/images/platform_images.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/ribbon_anchors.h"
#include "score/conversions/ribbon_screen.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/effect_records.h"
#include "score/saturation.h"
#include "score/upcalls.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps the graphic records of a staff in one growable handle, with their count beside it, and
// draws them. A record shows its own data (a picture or an image decoded on first need), a picture
// resource of the plug-in's file, or a line with decorated ends. Records with a zero identifier
// are placed and drawn by the staff; the others belong to effect marks, which reach them by
// identifier through the hooks installed at the end. Edits that shift the music bracket their work
// with the preserve and restore calls, which share a nesting counter on the score.
short idSonarelGrafFile = -1;

namespace {

constexpr uint32_t kTagGraphiques = FourCC('G', 'r', 'p', 'h');
constexpr int16_t kMarkGraphique = 106;


// Frees what the record owns, its data and its decoded image. It must run before the record's
// bytes are overwritten or dropped, as nothing else in the record leads to them.
void LibereRecord(Graphique& g)
{
    LibereHandle(&g.donnees);
    QorbClosePortOffscreen(g.image);
    g.image = nullptr;
}

// Kinds 2 to 6 hold image data that must be decoded before drawing; kind 1 is a picture drawn
// directly from its handle.
bool EstImage(int32_t sorte) { return sorte >= 2 && sorte <= 6; }

// Fills the cached image only when it is still null, so repeated draws decode once. After a failed
// conversion the cache stays null and the next call tries again.
void Decode(Graphique* g)
{
    if (g->image == nullptr && g->donnees != nullptr && EstImage(g->sorte))
        g->image = ConvertDataToOffscreen(short(g->sorte), g->donnees, 254, g->rotation);
}

// The placeholder of a picture that cannot be had: the frame and both its diagonals.
void Remplacant(const Rect& r)
{
    FrameRect(&r);
    MoveTo(r.left, r.top);
    LineTo(Sature16(r.right - 1), Sature16(r.bottom - 1));
    MoveTo(r.left, Sature16(r.bottom - 1));
    LineTo(Sature16(r.right - 1), r.top);
}

// A picture resource of the plug-in's file, searched in that file alone; null when missing.
Handle RessourcePlugIn(ResType type, short id)
{
    if (idSonarelGrafFile < 0) return nullptr;
    // The current resource file is global state, so it is saved here and put back after the
    // search, whether or not the resource was found.
    const short avant = CurResFile();
    UseResFile(idSonarelGrafFile);
    Handle h = Get1Resource(type, id);
    UseResFile(avant);
    return h;
}

void TraceImage(const Rect& cadre, Graphique* g)
{
    Decode(g);
    DrawOffscreenImage(g->image, &cadre, 1);
}

void TraceLigne(const Rect& cadre, const Graphique* g)
{
    SetForeColor(g->couleur);
    PenSizeZoom(g->epaisseur, g->epaisseur, 72);
    const int32_t W = Zoom(g->epaisseur), E = Zoom(g->tailleExtremite);
    // Both ends are measured from the vertical middle of the frame: with top 10 and bottom 30 the
    // middle is 20, and a start height of -5 at no zoom puts the start at 15.
    const int32_t m = (int32_t(cadre.top) + cadre.bottom) / 2;
    Point p1{Sature16(m + Zoom(g->hauteurDebut)), cadre.left};
    // The pen hangs to the right of its position, so the end is pulled in by the line's width to
    // stay inside the frame.
    Point p2{Sature16(m + Zoom(g->hauteurFin)), Sature16(cadre.right - W)};
    // The direction is taken before the ends are drawn, because an arrow head moves its point and
    // the second end must still see the original slope.
    const int32_t dh = p2.h - p1.h, dv = p2.v - p1.v;
    // The ends come before the line: style 4 moves p1 or p2 to the base of its arrow head, and the
    // line then runs between the moved points.
    DisplayExtremite(0, g->styleDebut, &p1, dh, dv, W, E);
    DisplayExtremite(1, g->styleFin, &p2, dh, dv, W, E);
    // The pen also hangs below its position, so the solid line is raised by half its width to be
    // centred on the two points.
    const short demi = Sature16(W / 2);
    MoveTo(p1.h, Sature16(p1.v - demi));
    switch (g->styleLigne) {
    case 0: LineTo(p2.h, Sature16(p2.v - demi)); break;
    case 1: TraceLignePointillee(p1.h, p1.v, p2.h, p2.v, Sature16(Zoom(8))); break;
    case 2: TraceLigneDotted(p1.h, p1.v, p2.h, p2.v, Sature16(Zoom(2))); break;
    case 3: TraceLigneOnde(p1.h, p1.v, p2.h, p2.v, Sature16(Zoom(16))); break;
    case 4:
    case 5: {
        // The slur's own curve: tapered (4) or dotted (5), thicker with the line's width.
        const int32_t xc = (p1.h + p2.h) / 2 + Zoom(g->courbeDx), yc = (p1.v + p2.v) / 2 + Zoom(g->courbeDy);
        TraceLiaisonCoule(0.0f, g->styleLigne == 4 ? kFormeCourbe : kFormeCourbePointillee, p1.h, p1.v, p2.h, p2.v,
                          xc, yc, Zoom(8 * int32_t(g->epaisseur)));
        PenSizeZoom(g->epaisseur, g->epaisseur, 72);
        break;
    }
    default: break;
    }
    ForeColor(33);
    PenNormal();
}

// Looks the record up again by index. Callers use it after calls that may move the staff's block,
// since a pointer held across such a call could be stale.
Graphique* Record(PorteeHandle staff, int32_t index)
{
    int32_t n = 0;
    Graphique* g = GetGraphiques(staff, &n);
    return (g != nullptr && index >= 0 && index < n) ? &g[index] : nullptr;
}

// Ribbon x in 1/32 point to the ribbon pixel, and back to a time.
int32_t TempsPosition(PartitionHandle score, int32_t x32) { return CvtPixelRubanEnTemps(score, ZoomRuban(score, x32) / 32); }

}  // namespace

// Returns a pointer into the handle's block, valid only until the block moves or is resized.
// Without a staff, a handle or a record it returns null and a count of 0.
Graphique* GetGraphiques(PorteeHandle staff, int32_t* nb)
{
    if (nb != nullptr) *nb = 0;
    if (staff == nullptr || (*staff)->graphiques == nullptr || (*staff)->nbGraphiques <= 0) return nullptr;
    // The count is cut to the whole records the handle really holds, so a stored count of 5 over a
    // block of 3 records gives 3.
    const int32_t n = std::min<int32_t>((*staff)->nbGraphiques,
                                        int32_t(GetTailleHandle((*staff)->graphiques) / sizeof(Graphique)));
    if (nb != nullptr) *nb = n;
    return n > 0 ? reinterpret_cast<Graphique*>(*(*staff)->graphiques) : nullptr;
}

// Appends a zeroed record and returns its index, or -1 on failure. The count is raised only once
// the block has grown, so a failed allocation leaves the list as it was.
int32_t NewGraphique(PorteeHandle staff)
{
    if (staff == nullptr) return -1;
    const int32_t n = std::max<int32_t>(0, (*staff)->nbGraphiques);
    // The count is stored in 16 bits and could not go past this value.
    if (n >= INT16_MAX) return -1;
    Handle& h = (*staff)->graphiques;
    if (h == nullptr && (h = NewHandleMem(0, kTagGraphiques)) == nullptr) return -1;
    // A block shorter than its count is refused, because the new record would otherwise land after
    // bytes that were never filled.
    if (GetTailleHandle(h) < uint32_t(n) * sizeof(Graphique)) return -1;
    if (!RetailleHandle(h, int32_t(size_t(n + 1) * sizeof(Graphique)))) return -1;
    std::memset(&reinterpret_cast<Graphique*>(*h)[n], 0, sizeof(Graphique));
    (*staff)->nbGraphiques = int16_t(n + 1);
    return n;
}

void DeleteGraphique(PorteeHandle staff, int32_t index)
{
    int32_t n = 0;
    Graphique* g = GetGraphiques(staff, &n);
    if (g == nullptr || index < 0 || index >= n) {
        BigBadError("SGraphix", 1);
        return;
    }
    // The order matters: the owned data is freed first, then the later records slide down over the
    // slot, then the block shrinks. Indexes above the deleted one drop by one.
    LibereRecord(g[index]);
    std::memmove(g + index, g + index + 1, size_t(n - index - 1) * sizeof(Graphique));
    RetailleHandle((*staff)->graphiques, int32_t(size_t(n - 1) * sizeof(Graphique)));
    (*staff)->nbGraphiques = int16_t(n - 1);
}

Graphique* GetGraphiqueFromID(PorteeHandle staff, uint32_t id)
{
    // Zero marks a graphic without an identifier, and many records may share it, so it never
    // matches.
    if (id == 0) return nullptr;
    int32_t n = 0;
    Graphique* g = GetGraphiques(staff, &n);
    for (int32_t k = 0; k < n; k++)
        if (g[k].identifiant == id) return &g[k];
    return nullptr;
}

void DeleteGraphiqueFromID(PorteeHandle staff, uint32_t id)
{
    Graphique* g = GetGraphiqueFromID(staff, id);
    if (g != nullptr) DeleteGraphique(staff, int32_t(g - reinterpret_cast<Graphique*>(*(*staff)->graphiques)));
}

void DisposeGraphiques(PorteeHandle staff)
{
    if (staff == nullptr) return;
    // Deletes from the front until none is left, so each record frees its own data before the
    // handle itself goes. The count is read again on each turn.
    int32_t n = 0;
    while (GetGraphiques(staff, &n) != nullptr && n > 0) DeleteGraphique(staff, 0);
    LibereHandle(&(*staff)->graphiques);
    (*staff)->nbGraphiques = 0;
}

void DeleteRelatedGraphiques(PorteeHandle staff, short indexEffet)
{
    if (staff == nullptr || indexEffet < 0 || indexEffet >= (*staff)->nbParamEffets || (*staff)->paramEffets == nullptr)
        return;
    // The block must reach the end of the wanted entry: index 2 needs at least three whole
    // entries.
    if (GetTailleHandle((*staff)->paramEffets) < size_t(indexEffet + 1) * sizeof(ParamEffet)) return;
    Handle marks = reinterpret_cast<ParamEffet*>(*(*staff)->paramEffets)[indexEffet].marks;
    const short n = GetNbMarks(marks);
    for (short j = 0; j < n; j++) {
        // Only the marks that refer to a graphic own one here; their identifier leads to the
        // record, and one that is not found is skipped.
        const Mark& m = reinterpret_cast<const Mark*>(*marks)[j];
        if (m.code == kMarkGraphique) DeleteGraphiqueFromID(staff, uint32_t(m.idGraphique));
    }
}

void DeleteMesureGraphiques(PorteeHandle staff, short premiere, short nombre)
{
    if (staff == nullptr || nombre <= 0) return;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return;
    // The range is half open: t1 is the start of the first deleted measure, t2 the start of the
    // first one kept after them.
    const int32_t t1 = CvtMesureEnTemps(score, premiere), t2 = CvtMesureEnTemps(score, premiere + nombre);
    const int32_t d = t2 - t1;
    // Ribbon positions are compared in measure form (measure x 10000 + the place in it), taken
    // from the measure table as it stood before the deletion, and move by the deleted measures.
    const int64_t m1 = int64_t(premiere) * 10000, m2 = int64_t(premiere + nombre) * 10000;
    int32_t x1 = 0, x2 = 0;
    {
        // The ribbon pixels are unzoomed and multiplied by 32 to match the stored unit of
        // ribbon-anchored graphics, 1/32 point.
        x1 = DeZoomRuban(score, CvtMesureEnPixelRubanDebutMesure(score, premiere)) * 32;
        x2 = DeZoomRuban(score, CvtMesureEnPixelRubanDebutMesure(score, premiere + nombre)) * 32;
    }
    int32_t n = 0;
    GetGraphiques(staff, &n);
    for (int32_t k = 0; k < n;) {
        Graphique* g = Record(staff, k);
        // A graphic with an identifier follows its effect mark and not the measures, so it is left
        // alone.
        if (g->identifiant != 0) {
            k++;
            continue;
        }
        int64_t gauche, debut, fin, decalage;
        // With anchor 0 the left edge is a time and is compared and moved in time. Otherwise it is
        // compared in measure form but moved in 1/32 point.
        if (g->ancrage == 0) {
            gauche = g->gauche, debut = t1, fin = t2, decalage = d;
        } else {
            gauche = AireAbsolueToRelative(score, staff, 1, g->gauche, 0, nullptr);
            debut = m1, fin = m2, decalage = int64_t(x2) - x1;
        }
        // The left edge alone decides. Deleting measures 3 and 4 gives the range 30000 to 50000: a
        // graphic at 42500 goes, one at 50000 moves back, and one at 29000 stays even if it
        // reaches into the range.
        if (gauche >= fin) {
            g->gauche = int32_t(std::clamp<int64_t>(g->gauche - decalage, INT32_MIN, INT32_MAX));
            g->droite = int32_t(std::clamp<int64_t>(g->droite - decalage, INT32_MIN, INT32_MAX));
        } else if (gauche >= debut) {
            // The next record now sits at index k, so k is not advanced, and the count is read
            // again, becoming 0 when the last record has gone.
            DeleteGraphique(staff, k);
            GetGraphiques(staff, &n);
            continue;
        }
        k++;
    }
}

void PreservePositionGraphiques(PartitionHandle score, short parNote)
{
    if (score == nullptr) return;
    int16_t& niveau = (*score)->imbricationGraphiques;
    // Only the outermost call saves positions. An inner call just raises the level, so it cannot
    // overwrite the saved anchors with positions from the middle of an edit.
    if (++niveau != 1) return;
    for (int s = 0; s < (*score)->nbPortees; s++) {
        PorteeHandle staff = (*score)->portees[s];
        int32_t n = 0;
        Graphique* g = GetGraphiques(staff, &n);
        for (int32_t k = 0; k < n; k++) {
            int32_t decalage = 0;
            g = Record(staff, k);
            const int32_t ancre = AireAbsolueToRelative(score, staff, g->ancrage != 0 ? 1 : 0, g->gauche, parNote, &decalage);
            g = Record(staff, k);
            g->ancreSauvee = ancre;
            g->decalageSauve = decalage;
        }
    }
}

void RestaurePositionGraphiques(PartitionHandle score, short parNote)
{
    if (score == nullptr) return;
    int16_t& niveau = (*score)->imbricationGraphiques;
    // After two preserve calls the level is 2: the first restore only lowers it to 1, and the
    // second moves the graphics. A restore without a matching preserve does nothing.
    if (niveau != 1) {
        if (niveau > 0) niveau--;
        return;
    }
    niveau--;
    for (int s = 0; s < (*score)->nbPortees; s++) {
        PorteeHandle staff = (*score)->portees[s];
        int32_t n = 0;
        GetGraphiques(staff, &n);
        for (int32_t k = 0; k < n; k++) {
            Graphique* g = Record(staff, k);
            // The width is taken before the left edge changes and added back afterwards: a graphic
            // from 100 to 160 whose left edge becomes 250 ends at 310.
            const int64_t largeur = int64_t(g->droite) - g->gauche;
            int32_t gauche = g->gauche;
            AireRelativeToAbsolue(score, staff, g->ancrage != 0 ? 1 : 0, parNote, g->ancreSauvee, g->decalageSauve, &gauche);
            g = Record(staff, k);
            g->gauche = gauche;
            g->droite = int32_t(std::clamp<int64_t>(gauche + largeur, INT32_MIN, INT32_MAX));
        }
    }
}

// Gives the natural size with the top-left at (0, 0). The frame is preset to 32 by 32, so a caller
// that gets 0 for a missing picture still has a usable rectangle.
short GetRecPictGraphique(Graphique* g, Rect* cadre)
{
    if (cadre == nullptr) return 0;
    *cadre = {0, 0, 32, 32};
    if (g == nullptr) return 0;
    if (g->donnees != nullptr) {
        if (EstImage(g->sorte)) {
            Decode(g);
            if (g->image == nullptr) return 0;
            GetAireImage(g->image, cadre);
            return 1;
        }
        if (g->sorte == 1) {
            CarboniseGetPicFrame(reinterpret_cast<Picture**>(g->donnees), cadre);
            // Brings the frame to the origin without changing its size: left 10, top 20, right
            // 110, bottom 70 becomes 0, 0, 100, 50.
            OffsetRect(cadre, short(-cadre->left), short(-cadre->top));
            return 1;
        }
        return 0;
    }
    if (g->ressource == kResourceLigne) {
        *cadre = {0, 0, 8, 120};
        return 1;
    }
    Handle image = RessourcePlugIn(FourCC('P', 'I', 'C', 'T'), g->ressource);
    if (image == nullptr) return 0;
    Handle taille = RessourcePlugIn(FourCC('T', 'p', 'i', 'c'), g->ressource);
    if (taille != nullptr && GetTailleHandle(taille) >= 4) {
        // The size resource stores the width, then the height, each in two bytes with the high
        // byte first: 00 60 00 30 reads as 96 wide and 48 high. It takes precedence over the
        // picture's own frame.
        const uint8_t* b = reinterpret_cast<const uint8_t*>(*taille);
        const short largeur = short((b[0] << 8) | b[1]), hauteur = short((b[2] << 8) | b[3]);
        *cadre = {0, 0, hauteur, largeur};
        return 1;
    }
    CarboniseGetPicFrame(reinterpret_cast<Picture**>(image), cadre);
    OffsetRect(cadre, short(-cadre->left), short(-cadre->top));
    return 1;
}

void SetRotationPictGraphique(Graphique* g, short rotation)
{
    if (g == nullptr) return;
    g->rotation = rotation;
    // The decoded image carries the old rotation, so it is dropped here; the next draw or size
    // request decodes it again with the new one.
    QorbClosePortOffscreen(g->image);
    g->image = nullptr;
}

void AfficheGraphique(const Rect* cadre, Graphique* g)
{
    if (cadre == nullptr || g == nullptr) return;
    const Rect& r = *cadre;
    if (g->opaque != 0) EraseWhiteRect(&r);
    // The record's own data wins over its resource number, which is looked at only when there is
    // no data. The line is the last case.
    if (g->donnees != nullptr) {
        if (EstImage(g->sorte)) {
            TraceImage(r, g);
        } else if (g->sorte == 1) {
            PicHandle p = reinterpret_cast<PicHandle>(g->donnees);
            if (g->couleur != 0) DrawColorPicture(p, &r, g->couleur);
            else DrawUTFPicture(p, &r, 0);
        } else {
            Remplacant(r);
        }
        return;
    }
    if (g->ressource != kResourceLigne) {
        Handle p = RessourcePlugIn(FourCC('P', 'I', 'C', 'T'), g->ressource);
        if (p == nullptr) {
            Remplacant(r);
            return;
        }
        if (g->couleur != 0) DrawColorPicture(reinterpret_cast<PicHandle>(p), &r, g->couleur);
        else DrawUTFPicture(reinterpret_cast<PicHandle>(p), &r, 0);
        return;
    }
    TraceLigne(r, g);
}

// Draws one end of a line, with W the line's width and E the length of the end stroke, both
// already zoomed. Only style 4 changes the point.
void DisplayExtremite(short fin, int32_t style, Point* p, int32_t dh, int32_t dv, int32_t W, int32_t E)
{
    if (p == nullptr) return;
    const double len = std::sqrt(double(dh) * dh + double(dv) * dv);
    // The unit vector along the line; when both points coincide it falls back to horizontal, which
    // avoids a division by zero.
    const double ux = len > 0 ? dh / len : 1.0, uy = len > 0 ? dv / len : 0.0;
    const short y = Sature16(p->v - W / 2);
    switch (style) {
    case 1:
        MoveTo(p->h, y);
        // A stroke at right angles to the line, from the line outwards. On a line going right, ux
        // is 1 and uy 0, so it goes up by E, since v grows downwards; style 2 goes down, and style
        // 3 crosses the line.
        Line(Sature16(int32_t(uy * E)), Sature16(int32_t(-ux * E)));
        break;
    case 2:
        MoveTo(p->h, y);
        Line(Sature16(int32_t(-uy * E)), Sature16(int32_t(ux * E)));
        break;
    case 3:
        MoveTo(Sature16(p->h + int32_t(uy * E)), Sature16(y - int32_t(ux * E)));
        Line(Sature16(int32_t(-2 * uy * E)), Sature16(int32_t(2 * ux * E)));
        break;
    case 4: {
        // The head is 8 points long at the current zoom. At the far end the vector is reversed, so
        // that each head points away from the line.
        int32_t a = int32_t(Zoom(8) * ux), b = int32_t(Zoom(8) * uy);
        if (fin) a = -a, b = -b;
        const int32_t x0 = p->h + int32_t(std::fabs(len > 0 ? dv * W / (2 * len) : 0.0));
        PolyHandle poly = OpenPoly();
        MoveTo(Sature16(x0), p->v);
        // For a horizontal start with a = 8 and b = 0 the triangle goes from the tip to (8, 4),
        // then to (8, -4), then back to the tip: 8 long and 8 wide.
        Line(Sature16(a - b / 2), Sature16(a / 2 + b));
        Line(Sature16(b), Sature16(-a));
        LineTo(Sature16(x0), p->v);
        ClosePoly();
        ForeColor(33);
        PaintPoly(poly);
        KillPoly(poly);
        // The point moves to the middle of the head's base, where the line then begins or ends, so
        // that a thick line does not blunt the tip.
        p->h = Sature16(p->h + a);
        p->v = Sature16(p->v + b);
        break;
    }
    default: break;
    }
}

short CalculeAireGraphiqueEcran(DialogPartition* document, PorteeHandle staff, int32_t index, int32_t xOrigine, Rect* rect)
{
    if (rect == nullptr) return 1;
    *rect = {0, 0, 0, 0};
    const Graphique* g = Record(staff, index);
    if (g == nullptr) return 1;
    const AireObjet aire{g->gauche, g->droite, g->haut, g->bas};
    if (xOrigine < 0) {
        BigRect ruban;
        CalculeAireObjetRuban(staff, &aire, g->ancrage != 0 ? 1 : 0, g->decalageDebut, g->decalageFin, &ruban);
        CvtAireRubanEnAireEcran(document, &ruban, rect);
        // The width of a ribbon-anchored graphic is computed from its own extent, not from its
        // converted edges: 3200 units are 100 points, then zoomed.
        if (g->ancrage != 0) rect->right = Sature16(rect->left + Zoom(int32_t((int64_t(g->droite) - g->gauche) / 32)));
        // A minimum of 2 pixels across and 4 down keeps a flat or tiny graphic from ending up with
        // an empty rectangle.
        if (rect->right <= rect->left + 1) rect->right = Sature16(rect->left + 2);
        if (rect->bottom <= rect->top + 4) rect->bottom = Sature16(rect->top + 4);
        return 1;
    }
    CvtAireObjetEnAireEcran(document, staff, xOrigine, &aire, g->decalageDebut, g->decalageFin, g->ancrage != 0 ? 1 : 0,
                            rect);
    // Heights of a staff whose reference size was never set are points of its ribbon: on a page
    // they scale as the interline does from the ribbon to the page, or a zoomed page draws them
    // at their 72 dpi distances from the bottom line, a line meant above the staff inside it.
    const BlocRuban& b = (*staff)->ruban;
    if (!(b.tailleReference > 0.0f) && b.taillePortee > 0.0f && b.taillePorteeEcran > 0.0f) {
        // For a staff 40 high in the ribbon and 60 on screen the scale is 1.5; a top of -20 with
        // the origin at 100 then lands at 70.
        const double echelle = double(b.taillePorteeEcran) / b.taillePortee;
        const double origine = double((*staff)->miseEnPage.aireEcran.top) + b.decalageHautEcran;
        rect->top = Sature16(int64_t(std::lround(g->haut * echelle + origine)));
        rect->bottom = Sature16(int64_t(std::lround(g->bas * echelle + origine)));
    }
    return 1;
}

short AfficheGraphiquesPortee(PorteeHandle staff, const Rect* clip, int32_t xOrigine, int32_t debut, int32_t fin)
{
    int32_t n = 0;
    if (GetGraphiques(staff, &n) == nullptr) return 1;
    PartitionHandle score = (*staff)->partition;
    DialogPartition* document = score != nullptr ? (*score)->document : nullptr;
    for (int32_t k = 0; k < n; k++) {
        Graphique* g = Record(staff, k);
        if (g == nullptr) break;
        int32_t t1 = g->gauche, t2 = g->droite;
        if (g->ancrage != 0) {
            // Ribbon positions are turned into times so that both kinds of anchor can be tested
            // against the same time range.
            t1 = TempsPosition(score, g->gauche);
            t2 = TempsPosition(score, g->droite);
        }
        // Either edge lies in the range, or the graphic covers its start. For the range 100 to
        // 200, a graphic from 50 to 300 passes by the last test alone.
        const bool candidat = (t1 >= debut && t1 <= fin) || (t2 >= debut && t2 <= fin) || (t1 <= debut && t2 >= debut);
        // Graphics with an identifier are drawn by their marks through the hook, and drawing them
        // here too would show them twice.
        if (!candidat || g->identifiant != 0) continue;
        Rect r;
        CalculeAireGraphiqueEcran(document, staff, k, xOrigine, &r);
        Rect inter;
        g = Record(staff, k);
        if (g->cache != 0 || (clip != nullptr && !SectRect(&r, clip, &inter))) continue;
        AfficheGraphique(&r, g);
    }
    return 1;
}

void RegisterGraphiquesScoreHooks()
{
    ScoreUpcalls& u = gScoreUpcalls;
    u.disposeGraphiques = DisposeGraphiques;
    u.deleteGraphiqueFromID = [](PorteeHandle staff, int32_t id) { DeleteGraphiqueFromID(staff, uint32_t(id)); };
    u.deleteRelatedGraphiques = DeleteRelatedGraphiques;
    u.deleteMesureGraphiques = DeleteMesureGraphiques;
    u.preservePositionsGraphiques = PreservePositionGraphiques;
    u.restaurePositionsGraphiques = RestaurePositionGraphiques;
    // Returns 1 as soon as the graphic exists, even when its picture cannot be had; the frame is
    // then the preset 32 by 32.
    gCrochetsGraphiquesMarks.getRecPict = [](PorteeHandle staff, int32_t id, Rect* frame) -> short {
        Graphique* g = GetGraphiqueFromID(staff, uint32_t(id));
        if (g == nullptr) return 0;
        GetRecPictGraphique(g, frame);
        return 1;
    };
    gCrochetsGraphiquesMarks.affiche = [](PorteeHandle staff, int32_t id, const Rect* frame, short rotation) {
        Graphique* g = GetGraphiqueFromID(staff, uint32_t(id));
        if (g == nullptr) return;
        // The rotation is set only when it differs, because setting it discards the decoded image
        // and would force a new decoding at each draw.
        if (g->rotation != rotation) SetRotationPictGraphique(g, rotation);
        AfficheGraphique(frame, g);
    };
}
