// Pagination into pages and systems.
#include "notation/pages/pagination.h"

#include "notation/layout/graphic_mode.h"
#include "notation/layout/layout_events.h"
#include "notation/layout/page_setup.h"
#include "notation/layout/staff_height.h"
#include "notation/notes/note_tables.h"
#include "notation/pages/free_objects.h"
#include "notation/pages/headers_footers.h"
#include "notation/pages/printing_support.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "toolbox/graphics/text.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/offscreens.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "score/native/native_tablature.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/native/native_staff_records.h"
#include "score/repeats/repeats.h"
#include "score/score_hooks.h"
#include "score/signature_widths.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {
constexpr uint32_t kTagPages = FourCC('p', 'g', 'e', 's');
constexpr uint32_t kTagSystemes = FourCC('s', 'y', 's', 't');
constexpr uint32_t kTagPortees = FourCC('s', 'y', 'p', 't');
constexpr short kHauteurTexteSeul = 4;
constexpr short kHauteurPorteeStd = 36;  // a five-line staff of 6-point spacing with its margins
constexpr short kLigneBaseStd = 30;


PorteeHandle PorteeA(PartitionHandle score, int32_t i)
{
    if (score == nullptr || (*score)->portees == nullptr || i < 0 || i >= (*score)->nbPortees) return nullptr;
    return (*score)->portees[i];
}

// A staff pagination lays out at all: not a tempo staff, not generated, shown, printable.
bool PorteePaginable(PorteeHandle p, const MiseEnPage* s)
{
    if (p == nullptr) return false;
    if ((*p)->typePortee == kPorteeTempo || (*p)->sorteVolatile != kVolatileAucun || (*p)->visible == 0) return false;
    return IsPorteeImprimable(s, p);
}

// Everything one run of pagination works with.
struct Pagination {
    DialogPartition* document;
    PartitionHandle score;
    MiseEnPage* s;
    PrInfo info;
    PrInfo marge;              // the margin rectangle of the page being filled
    int32_t dpi;
    short espacement;          // system spacing in pixels
    std::vector<std::vector<uint8_t>> usages;  // per staff
    std::vector<uint8_t> placee;               // per staff: placed in a system once
    PorteeHandle reference;                    // the staff whose events G and D count
    StaffHeightEvtIndex* evenements;           // the staves' layout events, for this run
    float etirement = 0.0f;                    // the stretch of the last justified line before the last
    // Per staff, how far its signs reach past its lines in each measure (interlines), made when
    // the staves stand apart by what stands between them; empty until a staff is first asked.
    std::vector<std::vector<float>> dessus, dessous;
    // Per staff as well, the reach below its lines of all but its lyrics, and the measures where
    // its lyrics show a syllable (made with the reaches).
    std::vector<std::vector<float>> notesDessous;
    std::vector<std::vector<int16_t>> paroles;
    // Per staff, how far its lyrics reach below its lines (interlines) in the last system that
    // lowered them under its notes; 0 where that system kept them where they were.
    std::vector<float> parolesAbaissees;

    EltMesure* E() const { return *(*score)->tabEltMesure; }
    int32_t NbE() const { return (*score)->nbEltMesure; }
    int32_t X(int32_t m) const
    {
        if (m < NbE()) return E()[m].pixelDebut;
        if (NbE() == 0) return 0;
        return E()[NbE() - 1].pixelDebut + E()[NbE() - 1].largeur;
    }
};

int32_t Usage(const Pagination& p, int32_t staff, int32_t m)
{
    if (staff < 0 || staff >= int32_t(p.usages.size())) return 0;
    const std::vector<uint8_t>& u = p.usages[size_t(staff)];
    return m >= 0 && m < int32_t(u.size()) ? u[size_t(m)] : 0;
}

// The union of the usage of a staff and its merged followers over [first, end).
int32_t UsageLigne(const Pagination& p, int32_t i, int32_t first, int32_t end)
{
    int32_t bits = 0;
    for (int32_t k = i; PorteeA(p.score, k) != nullptr; k++) {
        for (int32_t m = first; m < end; m++) bits |= Usage(p, k, m);
        if ((*PorteeA(p.score, k))->fusionneAvecSuivante == 0) break;
    }
    return bits;
}

bool RuptureDansLigne(PartitionHandle score, int32_t first, int32_t end)
{
    for (int32_t m = first; m < end; m++)
        if (RechercheRupture(score, 0, short(m)) >= 0) return true;
    return false;
}

int32_t HauteurSlot(StaffHeightEvtIndex& evts, PorteeHandle staff, int32_t first, int32_t end, bool texteSeul)
{
    if (texteSeul) return Zoom(kHauteurTexteSeul);
    int32_t h = HauteurPortee72(staff) + evts.Valeur(staff, kEvtHauteur, short(first), short(end - 1));
    return Zoom(h);
}

PorteeHandle PremierePorteeImprimable(const Pagination& p)
{
    for (int32_t i = 0; i < (*p.score)->nbPortees; i++)
        if (PorteePaginable(PorteeA(p.score, i), p.s)) return PorteeA(p.score, i);
    return nullptr;
}

// A staff's interline on the page, 72 dpi: its file's staff size spaces its lines.
float Interligne72(PorteeHandle staff)
{
    const float interligne = (*staff)->miseEnPage.interligne > 0.0f ? (*staff)->miseEnPage.interligne : 6.0f;
    const int16_t echelle = (*staff)->fichier.echelle;
    if (echelle <= 0 || echelle == 72) return interligne;
    return interligne * std::clamp(float(echelle) / 72.0f, 0.1f, 10.0f);
}

// How far staff i's signs reach above (haut) or below its lines over measures [first, fin), in
// interlines.
float Depassement(Pagination& p, int32_t i, int32_t first, int32_t fin, bool haut)
{
    const int32_t n = (*p.score)->nbMesures;
    if (i < 0 || n <= 0) return 0;
    if (p.dessus.size() <= size_t(i)) {
        p.dessus.resize(size_t(i) + 1);
        p.dessous.resize(size_t(i) + 1);
        p.notesDessous.resize(size_t(i) + 1);
        p.paroles.resize(size_t(i) + 1);
    }
    if (p.dessus[size_t(i)].empty()) {
        p.dessus[size_t(i)].assign(size_t(n), 0.0f);
        p.dessous[size_t(i)].assign(size_t(n), 0.0f);
        p.notesDessous[size_t(i)].assign(size_t(n), 0.0f);
        p.paroles[size_t(i)].assign(size_t(n), 0);
        PorteeHandle staff = PorteeA(p.score, i);
        DepassementsLignesParMesure(staff, n, p.dessus[size_t(i)].data(), p.dessous[size_t(i)].data(),
                                    p.notesDessous[size_t(i)].data());
        if (staff != nullptr && gLignesTexteHooks.basParolesParMesure != nullptr && GetLigneTextePortee(staff, 1) != nullptr)
            gLignesTexteHooks.basParolesParMesure(staff, n, p.paroles[size_t(i)].data());
    }
    const std::vector<float>& v = haut ? p.dessus[size_t(i)] : p.dessous[size_t(i)];
    float r = 0;
    for (int32_t m = std::max(first, 0); m < std::min(fin, n); m++) r = std::max(r, v[size_t(m)]);
    return r;
}

// The reach below staff i's lines, its lyrics counted where its system lowered them.
float DepassementDessous(Pagination& p, int32_t i, int32_t first, int32_t fin)
{
    const float r = Depassement(p, i, first, fin, false);
    return i >= 0 && size_t(i) < p.parolesAbaissees.size() ? std::max(r, p.parolesAbaissees[size_t(i)]) : r;
}

// Where the staves stand apart by what stands between them: the room (72 dpi) to add under the
// system's last staff (with the staves merged with it) so that staff i and its merged followers,
// which come next, stand an interline clear of it: the lowest reach of the staff above, the
// highest of the staff below and an interline between them. The staves' own distance is the
// least.
int32_t EcartManquant(Pagination& p, const std::vector<PorteeSysteme>& entrees, int32_t i, int32_t first, int32_t fin)
{
    if (entrees.empty() || (*p.score)->engraver.ecartsSelonContenu == 0) return 0;
    size_t debut = entrees.size() - 1;
    while (debut > 0 && entrees[debut].independante == 0) debut--;
    const PorteeSysteme& avant = entrees.back();
    PorteeHandle haut = PorteeA(p.score, avant.indexPortee);
    PorteeHandle bas = PorteeA(p.score, i);
    if (haut == nullptr || bas == nullptr || avant.texteSeulement != 0) return 0;
    float dessous = 0;
    for (size_t k = debut; k < entrees.size(); k++)
        dessous = std::max(dessous, DepassementDessous(p, entrees[k].indexPortee, first, fin));
    float dessus = 0;
    for (int32_t k = i; k < (*p.score)->nbPortees; k++) {
        dessus = std::max(dessus, Depassement(p, k, first, fin, true));
        PorteeHandle s = PorteeA(p.score, k);
        if (s == nullptr || (*s)->fusionneAvecSuivante == 0) break;
    }
    const float ih = Interligne72(haut), ib = Interligne72(bas);
    const float ecart = float(avant.hauteur - avant.ligneBase) + float(LigneBasePortee72(bas)) +
                        float(p.evenements->Valeur(bas, kEvtBase, short(first), short(fin - 1))) - 4 * ib;
    const float besoin = dessous * ih + dessus * ib + (ih + ib) / 2;
    if (!std::isfinite(besoin) || besoin <= ecart) return 0;
    return std::min<int32_t>(int32_t(std::ceil(besoin - ecart)), 2000);
}

// Room added under the system's last staff and the staves merged with it.
void AgranditDernierePortee(Systeme* sys, std::vector<PorteeSysteme>& entrees, int32_t plus)
{
    if (plus <= 0 || entrees.empty()) return;
    size_t debut = entrees.size() - 1;
    while (debut > 0 && entrees[debut].independante == 0) debut--;
    const int32_t ecran = Zoom(plus);
    for (size_t k = debut; k < entrees.size(); k++) {
        entrees[k].hauteur = Sature16(int32_t(entrees[k].hauteur) + plus);
        entrees[k].aire.bottom = Sature16(int32_t(entrees[k].aire.bottom) + ecran);
    }
    sys->aire.bottom = Sature16(int32_t(sys->aire.bottom) + ecran);
}

// The lyrics of the staff just placed stand under its notes and marks: where the system's heads,
// stems, dynamics or lines under the staff reach lower than the lyrics line kept under the staff's
// lines, the line is lowered half an interline clear of them in that system, and the staff grows
// by as much (imported staves, spaced by what they hold; merged staves keep their line).
void AbaisseParolesSousNotes(Pagination& p, Systeme* sys, std::vector<PorteeSysteme>& entrees, int32_t first, int32_t fin)
{
    if ((*p.score)->engraver.ecartsSelonContenu == 0 || entrees.empty()) return;
    PorteeSysteme& e = entrees.back();
    if (e.texteSeulement != 0 || e.independante == 0 || e.suiveuse != 0) return;
    PorteeHandle staff = PorteeA(p.score, e.indexPortee);
    if (staff == nullptr || e.indexPortee < 0 || GetLigneTextePortee(staff, 1) == nullptr) return;
    Depassement(p, e.indexPortee, first, fin, false);
    if (size_t(e.indexPortee) >= p.notesDessous.size()) return;
    if (p.parolesAbaissees.size() <= size_t(e.indexPortee)) p.parolesAbaissees.resize(size_t(e.indexPortee) + 1, 0.0f);
    p.parolesAbaissees[size_t(e.indexPortee)] = 0;
    const std::vector<float>& notes = p.notesDessous[size_t(e.indexPortee)];
    const std::vector<int16_t>& paroles = p.paroles[size_t(e.indexPortee)];
    float plusBas = 0;
    int16_t rangees = 0;
    for (int32_t m = std::max(first, 0); m < std::min<int32_t>(fin, int32_t(notes.size())); m++)
        if (paroles[size_t(m)] > 0) {
            plusBas = std::max(plusBas, notes[size_t(m)]);
            rangees = std::max(rangees, paroles[size_t(m)]);
        }
    const float ih = Interligne72(staff);
    const float besoin = plusBas * ih + ih / 2, ecart = float(e.ligneParoles - e.ligneBase);
    if (!(plusBas > 0) || !(ih > 0) || !std::isfinite(besoin) || besoin <= ecart) return;
    const int32_t plus = std::min<int32_t>(int32_t(std::ceil(besoin - ecart)), 2000);
    // What stands under the staff is measured with the lyrics where they now stand.
    p.parolesAbaissees[size_t(e.indexPortee)] = (ecart + float(plus) + float(rangees)) / ih;
    e.ligneParoles = Sature16(int32_t(e.ligneParoles) + plus);
    e.hauteur = Sature16(int32_t(e.hauteur) + plus);
    e.aire.bottom = Sature16(int32_t(e.aire.bottom) + Zoom(plus));
    sys->aire.bottom = Sature16(int32_t(sys->aire.bottom) + Zoom(plus));
}

// One staff entry appended to the system under construction.
void AjoutePorteeSysteme(StaffHeightEvtIndex& evts, Systeme* sys, std::vector<PorteeSysteme>& entrees, PorteeHandle staff,
                         bool avance, bool independante, bool texteSeul, std::vector<uint8_t>& placee)
{
    PorteeSysteme e;
    std::memset(&e, 0, sizeof e);
    int32_t first = sys->premiereMesure, last = sys->finMesure - 1;
    const BlocFichierPortee& f = (*staff)->fichier;
    e.suiveuse = (*staff)->fusionneAvecSuivante != 0 ? 1 : 0;
    e.independante = independante ? 1 : 0;
    e.indexPortee = (*staff)->index;
    e.texteSeulement = texteSeul ? 1 : 0;
    static const uint32_t kSortes[] = {kEvtHauteur, kEvtBase, kEvtAccords, kEvtTablature, kEvtParoles, kEvtNumeros};
    int32_t v[6];
    for (int i = 0; i < 6; i++) v[i] = evts.Valeur(staff, kSortes[i], short(first), short(last));
    e.hauteur = texteSeul ? kHauteurTexteSeul : Sature16(HauteurPortee72(staff) + v[0]);
    e.ligneBase = Sature16(LigneBasePortee72(staff) + v[1]);
    e.ligneAccords = Sature16(f.baseAccords + v[2]);
    // The staff's own tablature keeps its top offset; the events move it.
    const Handle tab = (*staff)->tablature;
    const int32_t tablature72 = tab != nullptr && *tab != nullptr ? reinterpret_cast<const Tablature*>(*tab)->decalageHaut : 0;
    e.ligneTablature = Sature16(tablature72 + v[3]);
    e.ligneParoles = Sature16(f.baseParoles + v[4]);
    e.ligneNumeros = Sature16(f.ligneNumeros + v[5]);
    e.fondTexte = (*staff)->affichage.valeurTexte;
    e.aire = Rect{sys->aire.bottom, sys->aire.left, Sature16(int32_t(sys->aire.bottom) + Zoom(e.hauteur)), sys->aire.right};
    if (!independante && !entrees.empty()) {
        const PorteeSysteme& prec = entrees.back();
        e.hauteur = prec.hauteur;
        e.ligneBase = prec.ligneBase;
        e.aire = prec.aire;
        e.barres[0] = prec.barres[0];
        e.barres[1] = prec.barres[1];
    }
    entrees.push_back(e);
    if (avance) sys->aire.bottom = Sature16(int32_t(sys->aire.bottom) + Zoom(e.hauteur));
    if (e.indexPortee >= 0 && e.indexPortee < int32_t(placee.size())) placee[size_t(e.indexPortee)] = 1;
}

Handle EntreesEnHandle(const std::vector<PorteeSysteme>& entrees)
{
    if (entrees.empty()) return nullptr;
    Handle h = NewHandleMem(uint32_t(entrees.size() * sizeof(PorteeSysteme)), kTagPortees);
    if (h != nullptr) std::memcpy(*h, entrees.data(), entrees.size() * sizeof(PorteeSysteme));
    return h;
}

void DeplaceSysteme(Systeme* sys, std::vector<PorteeSysteme>& entrees, int32_t dy)
{
    sys->aire.top = Sature16(sys->aire.top + dy);
    sys->aire.bottom = Sature16(sys->aire.bottom + dy);
    for (PorteeSysteme& e : entrees) {
        e.aire.top = Sature16(e.aire.top + dy);
        e.aire.bottom = Sature16(e.aire.bottom + dy);
    }
}

short AjouteSystemeSiPortee(Pagination& p, short indexPage, Systeme* sys, std::vector<PorteeSysteme>& entrees,
                            short espacement, int32_t largeurLigne)
{
    if (entrees.empty()) return -1;
    Page* page = GetPageTable(p.score, indexPage);
    if (page == nullptr) return -1;
    if (page->premierSystemeMusique < 0) {
        sys->premierSurPage = 1;
        PorteeHandle premiere = PorteeA(p.score, entrees.front().indexPortee);
        int32_t marge = premiere != nullptr ? p.evenements->Valeur(premiere, kEvtMargeHaut, sys->premiereMesure,
                                                                    short(sys->finMesure - 1))
                                            : 0;
        if (marge != 0) {
            page->decalageHaut = Sature16(marge);
            DeplaceSysteme(sys, entrees, Zoom(marge));
        }
    }
    sys->aire.right = Sature16(int32_t(sys->aire.left) + largeurLigne);
    for (PorteeSysteme& e : entrees) e.aire.right = sys->aire.right;
    sys->portees = EntreesEnHandle(entrees);
    short index = AjouteSysteme(p.score, indexPage, sys, espacement, false);
    page = GetPageTable(p.score, indexPage);
    if (index >= 0 && page != nullptr && page->premierSystemeMusique < 0) page->premierSystemeMusique = index;
    return index;
}

short DernierePage(const Pagination& p) { return short(NbPagesTable(p.score) - 1); }

bool PageASystemeMusique(const Pagination& p)
{
    const Page* page = GetPageTable(p.score, DernierePage(p));
    return page != nullptr && page->premierSystemeMusique >= 0;
}

int32_t HautPage(const Pagination& p)
{
    const Page* page = GetPageTable(p.score, DernierePage(p));
    return page != nullptr ? page->hauteurRemplie : p.marge.page.top;
}

// Where the staves stand apart by what stands between them, a system stands clear of the one
// above it on its page likewise: the room (screen) to move the system under construction down so
// that the lowest reach of the last staff above (with the staves merged with it) and the highest
// of staff i (with its merged followers), which starts the system, stand an interline apart. The
// distance the file gives between the systems stays the least.
int32_t EcartManquantSysteme(Pagination& p, const Systeme& sys, int32_t i, int32_t first, int32_t fin)
{
    if ((*p.score)->engraver.ecartsSelonContenu == 0) return 0;
    const Page* page = GetPageTable(p.score, DernierePage(p));
    if (page == nullptr || page->premierSystemeMusique < 0 || NbSystemes(page) == 0) return 0;
    const Systeme* avant = GetSysteme(page, NbSystemes(page) - 1);
    if (avant == nullptr || avant->sorte != kSystemeMusique) return 0;
    const int32_t n = NbPorteesSysteme(avant);
    if (n <= 0) return 0;
    int32_t debut = n - 1;
    while (debut > 0 && GetPorteeSysteme(avant, debut)->independante == 0) debut--;
    // Copied: measuring the reaches walks the signs, which may move the page's tables.
    std::vector<PorteeSysteme> dessous;
    for (int32_t k = debut; k < n; k++) dessous.push_back(*GetPorteeSysteme(avant, k));
    const int32_t m0 = avant->premiereMesure, m1 = avant->finMesure;
    const PorteeSysteme dernier = dessous.front();
    PorteeHandle haut = PorteeA(p.score, dernier.indexPortee);
    PorteeHandle bas = PorteeA(p.score, i);
    if (haut == nullptr || bas == nullptr || dernier.texteSeulement != 0) return 0;
    float sous = 0;
    for (const PorteeSysteme& e : dessous) sous = std::max(sous, DepassementDessous(p, e.indexPortee, m0, m1));
    float sur = 0;
    for (int32_t k = i; k < (*p.score)->nbPortees; k++) {
        sur = std::max(sur, Depassement(p, k, first, fin, true));
        if ((*PorteeA(p.score, k))->fusionneAvecSuivante == 0) break;
    }
    const float ih = Interligne72(haut), ib = Interligne72(bas);
    // From the bottom line above to its slot's bottom, and from the new slot's top to its top line.
    const float lignes = float(dernier.hauteur - dernier.ligneBase) + float(LigneBasePortee72(bas)) +
                         float(p.evenements->Valeur(bas, kEvtBase, short(first), short(fin - 1))) - 4 * ib;
    const float besoin = sous * ih + sur * ib + (ih + ib) / 2;
    if (!std::isfinite(besoin) || !std::isfinite(lignes)) return 0;
    const int32_t ecart = int32_t(sys.aire.bottom) - int32_t(dernier.aire.bottom) + Zoom(int32_t(std::lround(lignes)));
    const int32_t voulu = Zoom(int32_t(std::ceil(std::min(besoin, 2000.0f))));
    return voulu > ecart ? voulu - ecart : 0;
}

// A new system for a line on the last page.
void NouveauSysteme(const Pagination& p, Systeme* sys, int32_t first, int32_t fin, short indent)
{
    std::memset(sys, 0, sizeof *sys);
    sys->sorte = kSystemeMusique;
    sys->premiereMesure = short(first);
    sys->finMesure = short(fin);
    sys->objet = -1;
    int32_t haut = HautPage(p);
    sys->aire.top = Sature16(haut);
    sys->aire.bottom = Sature16(haut + (p.s->bandeRegle != 0 ? Zoom(20) : 0));
    sys->aire.left = Sature16(int32_t(p.marge.page.left) + indent);
    sys->aire.right = p.marge.page.right;
}

// Whether a staff is shown in a line, and whether only for its "$" texts.
bool PorteeVisibleLigne(const Pagination& p, int32_t i, int32_t first, int32_t fin, bool* texteSeul)
{
    *texteSeul = false;
    if (p.s->cacheVides == 0) return true;
    if (p.s->garderJusquPlace != 0 && i < int32_t(p.placee.size()) && p.placee[size_t(i)] == 0) return true;
    int32_t bits = UsageLigne(p, i, first, fin) & ~kUsageSilenceEcrit;
    if ((bits & ~8) != 0) return true;
    if ((bits & 8) != 0) {
        *texteSeul = true;
        return true;
    }
    return false;
}

// One line of measures [first, end) as a music system; the line's end.
short TraiteLigneMesure(Pagination& p, int32_t first, int32_t end, bool premiereLigne, bool derniereLigne,
                        short indent, short espacement, int32_t largeurLigne)
{
    PartitionHandle score = p.score;
    // The first page, with the blank pages and the titles.
    if (NbPagesTable(score) == 0) {
        for (int32_t k = 0; k < p.s->pagesBlanches; k++) AjoutePage(score, p.s, &p.info, &p.marge);
        AjoutePage(score, p.s, &p.info, &p.marge);
        int32_t y = p.marge.page.top;
        if (p.s->blocTitre != 0) {
            int32_t bas = y;
            bool titre = false;
            for (uint32_t sorte = kSystemeTitre; sorte <= kSystemeRemarques; sorte++) {
                int32_t b = TraiteStrTitreDocument(p.document, DernierePage(p), &p.marge, sorte);
                if (b >= 0) {
                    titre = true;
                    bas = std::max(bas, b);
                }
            }
            y = bas + (titre ? espacement : 0);
        }
        Page* page = GetPageTable(score, DernierePage(p));
        if (page != nullptr) page->hauteurRemplie = Sature16(y);
        // The titles stay alone on their page when the first system's staves do not fit under them.
        int32_t somme = 0;
        for (int32_t i = 0; i < (*score)->nbPortees; i++) {
            PorteeHandle staff = PorteeA(score, i);
            if (!PorteePaginable(staff, p.s)) continue;
            bool texteSeul = false;
            if (!PorteeVisibleLigne(p, i, first, end, &texteSeul)) continue;
            somme += HauteurSlot(*p.evenements, staff, first, end, texteSeul);
            if (p.s->systemesEntiers == 0) break;
        }
        if (y > p.marge.page.top && somme + y >= p.marge.page.bottom) AjoutePage(score, p.s, &p.info, &p.marge);
    }
    int32_t fin = first + 1;
    while (fin < end && p.E()[fin].debutLigne == 0) fin++;

    Systeme sys;
    std::vector<PorteeSysteme> entrees;
    NouveauSysteme(p, &sys, first, fin, indent);
    bool repriseDansLigne = RuptureDansLigne(score, first, fin);
    auto premiereImprimable = [&]() {
        if (PorteeHandle f = PremierePorteeImprimable(p))
            AjoutePorteeSysteme(*p.evenements, &sys, entrees, f, true, true, false, p.placee);
    };

    for (int32_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeA(score, i);
        if (!PorteePaginable(staff, p.s)) continue;
        bool texteSeul = false;
        if (!PorteeVisibleLigne(p, i, first, fin, &texteSeul)) {
            // A hidden staff goes with its merged followers.
            while (i < (*score)->nbPortees - 1 && (*PorteeA(score, i))->fusionneAvecSuivante != 0) i++;
            continue;
        }
        int32_t h = HauteurSlot(*p.evenements, staff, first, fin, texteSeul);
        if (!texteSeul && entrees.empty()) DeplaceSysteme(&sys, entrees, EcartManquantSysteme(p, sys, i, first, fin));
        if (!texteSeul) AgranditDernierePortee(&sys, entrees, EcartManquant(p, entrees, i, first, fin));
        if (int32_t(sys.aire.bottom) + h >= p.marge.page.bottom && (!entrees.empty() || PageASystemeMusique(p))) {
            if (p.s->systemesEntiers != 0 && PageASystemeMusique(p)) {
                // The whole system moves to a new page.
                int32_t avant = sys.aire.top;
                AjoutePage(score, p.s, &p.info, &p.marge);
                DeplaceSysteme(&sys, entrees, HautPage(p) - avant);
                if (p.s->margesMiroir != 0) {
                    int32_t dx = int32_t(p.marge.page.left) + indent - sys.aire.left;
                    sys.aire.left = Sature16(sys.aire.left + dx);
                    for (PorteeSysteme& e : entrees) e.aire.left = sys.aire.left;
                }
            } else {
                // The system is split: what is placed stays on this page.
                if (p.s->systemesEntiers == 1 && entrees.empty() &&
                    !(p.s->videSeulementReprises != 0 && !repriseDansLigne))
                    premiereImprimable();
                sys.premiereLigne = premiereLigne ? 1 : 0;
                sys.derniereLigne = derniereLigne ? 1 : 0;
                AjouteSystemeSiPortee(p, DernierePage(p), &sys, entrees, espacement, largeurLigne);
                entrees.clear();
                AjoutePage(score, p.s, &p.info, &p.marge);
                NouveauSysteme(p, &sys, first, fin, indent);
            }
        }
        bool fusion = (*staff)->fusionneAvecSuivante != 0 && i < (*score)->nbPortees - 1;
        AjoutePorteeSysteme(*p.evenements, &sys, entrees, staff, !fusion, true, texteSeul, p.placee);
        if (!fusion) AbaisseParolesSousNotes(p, &sys, entrees, first, fin);
        while (fusion) {
            i++;
            PorteeHandle suivante = PorteeA(score, i);
            fusion = (*suivante)->fusionneAvecSuivante != 0 && i < (*score)->nbPortees - 1;
            AjoutePorteeSysteme(*p.evenements, &sys, entrees, suivante, !fusion, false, texteSeul, p.placee);
        }
    }
    if (entrees.empty() && PremierePorteeImprimable(p) != nullptr &&
        (p.s->videSeulementReprises == 0 || repriseDansLigne)) {
        PorteeHandle f = PremierePorteeImprimable(p);
        if (int32_t(sys.aire.bottom) + HauteurSlot(*p.evenements, f, first, fin, false) >= p.marge.page.bottom && PageASystemeMusique(p)) {
            AjoutePage(score, p.s, &p.info, &p.marge);
            NouveauSysteme(p, &sys, first, fin, indent);
        }
        premiereImprimable();
    }
    sys.premiereLigne = premiereLigne ? 1 : 0;
    sys.derniereLigne = derniereLigne ? 1 : 0;
    AjouteSystemeSiPortee(p, DernierePage(p), &sys, entrees, espacement, largeurLigne);
    return short(fin);
}

bool Coupure(const EltMesure& e) { return e.finSysteme != 0 || e.finSystemeAjuste != 0; }

// Grouping of runs of empty or repeated measures.
void GroupeMesures(Pagination& p, int32_t first, int32_t end)
{
    const MiseEnPage* s = p.s;
    std::vector<uint8_t> usage(size_t(std::max(end, 0)) + 1, 0);
    for (int32_t i = 0; i < (*p.score)->nbPortees; i++) {
        PorteeHandle staff = PorteeA(p.score, i);
        if (!PorteePaginable(staff, s) || (*staff)->typePortee == kPorteeParole) continue;
        for (int32_t m = first; m < end; m++) usage[size_t(m)] |= uint8_t(Usage(p, i, m));
    }
    int32_t minimum = std::max<int32_t>(s->groupeMinimum, 2);
    EltMesure* e = p.E();
    int32_t m0 = first;
    // A measure of rests written with their own values is not an empty measure: it groups with
    // nothing, like a measure of notes.
    auto sorte = [&](int32_t m) { return (usage[size_t(m)] & kUsageSilenceEcrit) != 0 ? 2 : usage[size_t(m)] & 3; };
    while (m0 < end) {
        int32_t bas = sorte(m0);
        if (bas == 2) {
            m0++;
            continue;
        }
        int32_t m1 = m0 + 1;
        if (!Coupure(e[m0]) && e[m0].quatriemeCoupure == 0)
            while (m1 < end && sorte(m1) == bas && (usage[size_t(m1)] & 4) == 0 &&
                   RechercheRupture(p.score, 0, short(m1)) < 0) {
                bool ferme = Coupure(e[m1]) || e[m1].quatriemeCoupure != 0;
                m1++;
                if (ferme) break;
            }
        bool permis = (bas == 0 && (s->groupeBarres & 1) != 0) || (bas == 1 && (s->groupeBarres & 2) != 0);
        if (permis && m1 - m0 >= minimum) {
            e[m0].etatGroupe = bas == 0 ? 2 : 3;
            for (int32_t m = m0 + 1; m < m1; m++) e[m].etatGroupe = 1;
        }
        m0 = m1;
    }
}

// Justification factor of a line: each measure's stored width scaled in the page table.
// Stretches measures [m, fin) to `disponible` pixels; the stretch given.
float EtireLigne(Pagination& p, int32_t m, int32_t fin, int32_t disponible, EltMesureHandle tableScore)
{
    EltMesure* e = p.E();
    int64_t gauches = 0, droites = 0, utiles = 0;
    for (int32_t k = m; k < fin; k++) {
        gauches += e[k].partieGauche;
        droites += e[k].partieDroite;
        utiles += e[k].largeurNotes;
    }
    float f = utiles == 0 ? 1.0f : float(double(disponible - gauches) / double(droites + utiles));
    if (!(f > 0.0f)) f = 0.1f;
    int32_t nbScore = int32_t(GetTailleHandle(reinterpret_cast<Handle>(tableScore)) / sizeof(EltMesure));
    for (int32_t k = m; k < fin; k++) {
        int16_t base = k < nbScore ? (*tableScore)[k].echelleOrig : e[k].echelleOrig;
        e[k].echelleOrig = Sature16(std::lround(double(f) * double(base)));
        e[k].echelleEcran = CalculeEchelleEcranMesure(p.score, &e[k]);
    }
    return f;
}

// The width of measures [m, fin) at stretch `f`.
int64_t LargeurEtiree(const Pagination& p, int32_t m, int32_t fin, float f)
{
    const EltMesure* e = p.E();
    int64_t gauches = 0, reste = 0;
    for (int32_t k = m; k < fin; k++) {
        gauches += e[k].partieGauche;
        reste += int64_t(e[k].partieDroite) + e[k].largeurNotes;
    }
    return gauches + std::llround(double(f) * double(reste));
}

// Positions and widths of measures [m, fin) at the run's resolution, from m's start, stopping
// early once `largeur` pixels are passed (-1: no such stop).
void Positions(Pagination& p, int32_t m, int32_t fin, int32_t largeur)
{
    fin = std::min(fin, p.NbE());
    if (m >= fin) return;
    CalculePosTempsPixelTabElt(p.score, p.document->miseEnPage, (*p.score)->tabEltMesure, short(m), short(fin),
                               short(p.dpi), largeur);
}

// The excess of a line's natural width over the available width is taken from its measures, from
// the last back (a shortfall is given to the last).
void AjusteExces(Pagination& p, int32_t m, int32_t fin, int32_t exces)
{
    EltMesure* e = p.E();
    if (exces < 0) {
        for (int32_t k = fin - 1; k >= m; k--)
            if (e[k].etatGroupe != 1) {
                e[k].largeurNotes -= exces;
                e[k].largeur -= exces;
                break;
            }
    } else {
        for (int32_t k = fin - 1; k >= m && exces > 0; k--) {
            if (e[k].etatGroupe == 1) continue;
            int32_t pris = std::min(exces, std::max(e[k].largeurNotes, 0));
            e[k].largeurNotes -= pris;
            e[k].largeur -= pris;
            exces -= pris;
        }
    }
    for (int32_t k = m + 1; k < fin + 1 && k < p.NbE(); k++) e[k].pixelDebut = e[k - 1].pixelDebut + e[k - 1].largeur;
}

void EtaleSystemes(Pagination& p)
{
    int32_t nb = NbPagesTable(p.score);
    for (int32_t k = 0; k < nb; k++) {
        if (p.s->saufDernierePage != 0 && k == nb - 1) break;
        Page* page = GetPageTable(p.score, k);
        int32_t n = 0, haut = INT32_MAX, h = 0;
        for (int32_t j = 0; j < NbSystemes(page); j++) {
            const Systeme* s = GetSysteme(page, j);
            if (s->sorte != kSystemeMusique) continue;
            n++;
            haut = std::min<int32_t>(haut, s->aire.top);
            h += s->aire.bottom - s->aire.top;
        }
        if (n == 0) continue;
        h -= page->decalageHaut;
        int32_t bas = page->aires[2].bottom;
        int32_t ecart = (bas - haut - h - p.espacement * (n - 1)) / (n + 1);
        if (ecart <= 0) continue;
        int32_t rang = 0;
        for (int32_t j = 0; j < NbSystemes(page); j++) {
            Systeme* s = GetSysteme(page, j);
            if (s->sorte != kSystemeMusique) continue;
            rang++;
            int32_t dy = rang * ecart;
            s->aire.top = Sature16(s->aire.top + dy);
            s->aire.bottom = Sature16(s->aire.bottom + dy);
            for (int32_t i = 0; i < NbPorteesSysteme(s); i++) {
                PorteeSysteme* e = GetPorteeSysteme(s, i);
                e->aire.top = Sature16(e->aire.top + dy);
                e->aire.bottom = Sature16(e->aire.bottom + dy);
            }
        }
    }
}

// The staff's text tables and graphic objects, measured by measure.
template <typename F>
void PourTextes(PorteeHandle staff, F f)
{
    if ((*staff)->textes == nullptr) return;
    int32_t n = std::min<int32_t>((*staff)->nbTextes, int32_t(GetTailleHandle((*staff)->textes) / sizeof(EnregTexte)));
    for (int32_t k = 0; k < n; k++) {
        const EnregTexte& t = reinterpret_cast<const EnregTexte*>(*(*staff)->textes)[k];
        if (t.texte.ligne == kTexteLigneParoles || t.texte.ligne == kTexteLigneAccords) continue;
        f(t);
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------

short HauteurPortee72(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    if ((*staff)->ruban.hauteur72 > 0) return (*staff)->ruban.hauteur72;
    if ((*staff)->fichier.hauteur > 0) return (*staff)->fichier.hauteur;
    return kHauteurPorteeStd;
}

short LigneBasePortee72(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    // The staff metrics keep the base line in force; the file's value until they set one.
    if ((*staff)->ruban.decalageHaut72 > 0) return (*staff)->ruban.decalageHaut72;
    if ((*staff)->fichier.ligneBase > 0) return (*staff)->fichier.ligneBase;
    return kLigneBaseStd;
}

std::vector<uint8_t> CalculeTabMesureUtiliseesPortee(PorteeHandle staff, short nbMesures, bool avecSorte4,
                                                     bool repetitions)
{
    std::vector<uint8_t> u(size_t(std::max<short>(nbMesures, 0)) + 1, 0);
    if (staff == nullptr) return u;
    PartitionHandle score = (*staff)->partition;
    auto mesure = [&](int32_t t) -> int32_t {
        int32_t m = score != nullptr ? CvtTempsEnMesure(score, t) : 0;
        return std::clamp<int32_t>(m, 0, nbMesures);
    };
    if ((*staff)->typePortee == kPorteePisteNumerique) {
        int32_t duree = gScoreUpcalls.dureePisteNumerique != nullptr ? gScoreUpcalls.dureePisteNumerique(staff) : 0;
        int32_t fin = duree > 0 ? mesure(duree - 1) : -1;
        for (int32_t m = 0; m <= fin; m++) u[size_t(m)] |= 2;
    } else if ((*staff)->signes != nullptr) {
        const Signe* s = *(*staff)->signes;
        int64_t t = 0;
        int32_t m = 0;
        int32_t finMesure = score != nullptr ? CvtMesureEnTemps(score, 1) : kDureeRonde;
        for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
            while (t >= finMesure && m < nbMesures) {
                m++;
                finMesure = CvtMesureEnTemps(score, m + 1);
            }
            int8_t h = s[i].hauteur;
            if (h == -3 || h == -4) {
                if (repetitions) u[size_t(m)] |= 1;
            } else if (h != kSigneSilence && h != kSigneBlanc) {
                u[size_t(m)] |= 2;
            } else if (h == kSigneSilence && (OptionsSigne(s[i]) & kOptionSansPauseMesure) != 0) {
                u[size_t(m)] |= kUsageSilenceEcrit;
            }
            if ((s[i].flags & kFlagAccord) == 0) t += std::max(s[i].duree, 0);
        }
    }
    PourTextes(staff, [&](const EnregTexte& t) {
        const char* texte = t.chaine != nullptr ? *t.chaine : nullptr;
        if (texte == nullptr) return;
        bool vide = true;
        for (const char* c = texte; *c != 0; c++)
            if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') vide = false;
        if (vide) return;
        u[size_t(mesure(t.texte.tempsDebut))] |= texte[0] == '$' ? 8 : 4;
    });
    if ((*staff)->graphiques != nullptr) {
        int32_t n = std::min<int32_t>((*staff)->nbGraphiques, int32_t(GetTailleHandle((*staff)->graphiques) / sizeof(Graphique)));
        for (int32_t k = 0; k < n; k++)
            u[size_t(mesure(reinterpret_cast<const Graphique*>(*(*staff)->graphiques)[k].gauche))] |= 4;
    }
    if ((*staff)->tabTonalite != nullptr) {
        int32_t n = std::min<int32_t>((*staff)->nbTonalites, int32_t(GetTailleHandle((*staff)->tabTonalite) / sizeof(TabTonalite)));
        const TabTonalite* k = reinterpret_cast<const TabTonalite*>(*(*staff)->tabTonalite);
        for (int32_t j = 1; j < n; j++) {
            if (k[j].mesure <= 0 || k[j].mesure > nbMesures) continue;
            // A time-signature-only entry keeps its clef and key; it counts when asked for, before
            // the same-key test would pass it over.
            if (k[j].visible == 4) {
                if (avecSorte4) u[size_t(k[j].mesure)] |= 4;
                continue;
            }
            bool memeCle = std::memcmp(&k[j].clef, &k[j - 1].clef, sizeof(Clef)) == 0;
            bool memeTon = std::memcmp(&k[j].tonalite, &k[j - 1].tonalite, sizeof(Tonalite)) == 0;
            if (memeCle && memeTon && (k[j].visible & 1) == 0) continue;
            u[size_t(k[j].mesure)] |= 4;
        }
    }
    return u;
}

short AjoutePage(PartitionHandle score, MiseEnPage* s, const PrInfo* info, PrInfo* marge)
{
    if (score == nullptr) return -1;
    int32_t n = NbPagesTable(score);
    if (n >= INT16_MAX) return -1;
    if (s != nullptr && s->margesMiroir != 0) AppliqueMargePrintInfo(s, n, info, marge);
    uint32_t taille = uint32_t(sizeof(Page)) * uint32_t(n + 1);
    if (!AgranditTable(&(*score)->pages, taille, kTagPages)) return -1;
    Page* p = GetPageTable(score, n);
    if (p == nullptr) return -1;
    std::memset(p, 0, sizeof *p);
    p->miseEnPage = s;
    p->premierSystemeMusique = -1;
    CvtRectToBigRect(&marge->page, &p->aires[2]);
    CvtRectToBigRect(&info->page, &p->aires[0]);
    p->aires[1] = p->aires[0];
    p->airesEcran[2] = marge->page;
    p->hauteurRemplie = marge->page.top;
    return short(n);
}

short AjouteSysteme(PartitionHandle score, short indexPage, Systeme* systeme, short espacement, bool enTete)
{
    Page* page = GetPageTable(score, indexPage);
    if (page == nullptr || systeme == nullptr) {
        if (systeme != nullptr) LibereHandle(&systeme->portees);
        return -1;
    }
    if (systeme->sorte == kSystemeMusique) {
        CalculeLignesBarreMesureSystemeSelonPartGroups(score, systeme);
        if (NbSystemes(page) == 0 || page->premierSystemeMusique < 0) {
            EltMesureHandle t = (*score)->tabEltMesure;
            if (t != nullptr && systeme->premiereMesure >= 0 && systeme->premiereMesure < (*score)->nbEltMesure)
                (*t)[systeme->premiereMesure].debutPage = 1;
        }
    }
    int32_t n = NbSystemes(page);
    uint32_t taille = uint32_t(sizeof(Systeme)) * uint32_t(n + 1);
    if (!AgranditTable(&page->systemes, taille, kTagSystemes)) {
        LibereHandle(&systeme->portees);
        return -1;
    }
    page = GetPageTable(score, indexPage);
    Systeme* s = reinterpret_cast<Systeme*>(*page->systemes);
    int32_t index = n;
    if (enTete) {
        std::memmove(s + 1, s, sizeof(Systeme) * size_t(n));
        index = 0;
        if (page->premierSystemeMusique >= 0) page->premierSystemeMusique++;
    }
    s[index] = *systeme;
    systeme->portees = nullptr;
    if (!enTete) page->hauteurRemplie = Sature16(int32_t(espacement) + systeme->aire.bottom);
    return short(index);
}

short CombienDePages(PartitionHandle score) { return short(NbPagesTable(score)); }

void DisposeMiseEnPagePartition(PartitionHandle score)
{
    if (score == nullptr) return;
    for (int32_t k = 0; k < NbPagesTable(score); k++) {
        Page* page = GetPageTable(score, k);
        for (int32_t j = 0; j < NbSystemes(page); j++) LibereHandle(&GetSysteme(page, j)->portees);
        LibereHandle(&GetPageTable(score, k)->systemes);
    }
    LibereHandle(&(*score)->pages);
    LibereHandle(&(*score)->miseEnPage);
    LibereHandle(reinterpret_cast<Handle*>(&(*score)->tabEltMesureBase));
}

void CalculeLignesBarreMesureSystemeSelonPartGroups(PartitionHandle score, Systeme* systeme)
{
    if (score == nullptr || systeme == nullptr || systeme->portees == nullptr) return;
    int32_t n = NbPorteesSysteme(systeme);
    for (int32_t i = 0; i < n; i++) {
        PorteeSysteme* e = GetPorteeSysteme(systeme, i);
        e->barres[0] = 1;
        e->barres[1] = 2;
        e->barres[2] = 1;
        e->barres[3] = 2;
    }
    short nb = GetNbPartGroups((*score)->partGroups);
    for (short g = 0; g < nb; g++) {
        const PartGroup grp = reinterpret_cast<const PartGroup*>(*(*score)->partGroups)[g];
        if (grp.barres == 0) continue;
        PorteeSysteme* chaine = nullptr;
        for (int32_t i = 0; i < n; i++) {
            PorteeSysteme* e = GetPorteeSysteme(systeme, i);
            if (e->texteSeulement != 0 || e->indexPortee < grp.premierePortee || e->indexPortee > grp.dernierePortee)
                continue;
            if (grp.barres == 2) {
                if (e->indexPortee == grp.premierePortee) {
                    e->barres[0] = 2;
                    e->barres[1] = 3;
                } else {
                    e->barres[0] = 4;
                    e->barres[1] = 1;
                }
                continue;
            }
            if (chaine != nullptr) {
                if (e->indexPortee > grp.premierePortee && i > 0) e->barres[0] = e->barres[2] = 0;
                chaine->barres[1] = chaine->barres[3] = 3;
                chaine = nullptr;
            }
            if (e->indexPortee < grp.dernierePortee && i < n - 1) chaine = e;
        }
    }
}

std::vector<std::pair<size_t, size_t>> LignesNomPortee(const char* nom, size_t n)
{
    std::vector<std::pair<size_t, size_t>> lignes;
    size_t debut = 0;
    for (size_t k = 0; k < n; k++) {
        if (nom[k] != '\r' && nom[k] != '\n') continue;
        lignes.emplace_back(debut, k - debut);
        if (nom[k] == '\r' && k + 1 < n && nom[k + 1] == '\n') k++;
        debut = k + 1;
    }
    lignes.emplace_back(debut, n - debut);
    return lignes;
}

int32_t LargeurNomPortee(const char* nom, size_t n)
{
    int32_t largeur = 0;
    for (const auto& [debut, longueur] : LignesNomPortee(nom, n))
        largeur = std::max<int32_t>(largeur, TextWidth(nom + debut, 0, short(std::min<size_t>(longueur, 32767))));
    return largeur;
}

void CalculeAireNomPorteeModePage(PorteeHandle staff, const Systeme* systeme, short y, short justification, Rect* aire,
                                  short* rotation)
{
    if (aire == nullptr) return;
    *aire = Rect{0, 0, 0, 0};
    if (rotation != nullptr) *rotation = 0;
    if (staff == nullptr || systeme == nullptr) return;
    const Portee* p = *staff;
    const bool complet = systeme->premiereLigne != 0 || p->nomAbrege[0] == 0;
    const char* nom = complet ? p->nom : p->nomAbrege;
    const size_t n = strnlen(nom, sizeof p->nom);
    if (n == 0) return;
    const TextStyle& style = complet ? p->styleNom : p->affichage.styleNomAbrege;
    const int16_t* decalages = complet ? p->fichier.decalagesNom : p->fichier.decalagesNomAbrege;
    CGrafPtr avant = SetPortTemporaire();
    SetTextStyleHauteurZoom(&style, style.tsSize);
    // A name broken into lines takes the width of its widest line and the height of them all.
    const int32_t largeur = LargeurNomPortee(nom, n);
    FontInfo fonte;
    GetFontInfo(&fonte);
    const int32_t hauteur = (fonte.ascent + fonte.descent) * int32_t(LignesNomPortee(nom, n).size());
    if (avant != nullptr) QorbSetPortOffscreen(avant);
    // The name stands left of the system as drawn, clear of the part-group brackets of its staff
    // (the layout rectangle is in the page's own units, not where the page is drawn).
    PartitionHandle score = p->partition;
    const int32_t bord = int32_t(systeme->aireTrace.left) -
                         Zoom(CalculeDeltaXDefaultPartGroup(score, systeme, p->index, p->index));
    int32_t gauche;
    if (justification == 0)
        gauche = bord - largeur;
    else if (justification == -1)
        gauche = bord;
    else
        gauche = bord - largeur / 2;
    // The staff's middle line: its top line plus half the span down to its bottom line, from the
    // staff's base line and interline at the destination resolution (its screen geometry is only
    // set while it is drawn).
    const float b = float(Zoom(LigneBasePortee72(staff)));
    const float f = p->miseEnPage.interligne * float(GetDpiDest()) / 72.0f;
    const int32_t delta = DeltaPixelSelonTypePortee(p->typePortee, b, f);
    const int32_t milieu = int32_t(y) + delta + (int32_t(b) - delta) / 2;
    const int32_t haut = milieu - hauteur / 2;
    gauche += Zoom(decalages[0]);
    const int32_t dy = Zoom(decalages[1]);
    *aire = Rect{Sature16(haut + dy), Sature16(gauche), Sature16(haut + dy + hauteur), Sature16(gauche + largeur)};
    if (rotation != nullptr) *rotation = complet ? p->fichier.attributNom : p->fichier.attributNomAbrege;
}

void AjustePositionNomPorteeModePage(PorteeHandle staff)
{
    if (staff == nullptr) return;
    // Names used to be drawn in a text box as wide as the text-box engine measures them, 6 points
    // off the system: their offsets are kept relative to the name's own width now.
    short dpi = GetDpiDest();
    SetDpiDest(72);
    for (int k = 0; k < 2; k++) {
        Portee* p = *staff;
        const char* nom = k == 0 ? p->nom : p->nomAbrege;
        const size_t n = strnlen(nom, sizeof p->nom);
        if (n == 0) continue;
        const TextStyle style = k == 0 ? p->styleNom : p->affichage.styleNomAbrege;
        const std::string texte(nom, n);
        int32_t boite = 0;
        TextBoxStyleSize(texte.c_str(), int32_t(n), &style, &boite, nullptr, 1);
        CGrafPtr avant = SetPortTemporaire();
        SetTextStyleHauteurZoom(&style, style.tsSize);
        const int32_t largeur = TextWidth(texte.c_str(), 0, short(std::min<size_t>(n, 32767)));
        if (avant != nullptr) QorbSetPortOffscreen(avant);
        int16_t* decalages = k == 0 ? (*staff)->fichier.decalagesNom : (*staff)->fichier.decalagesNomAbrege;
        decalages[0] = Sature16(int32_t(decalages[0]) + DeZoom(boite - largeur + Zoom(6)));
    }
    (*staff)->fichier.decalagesNomAbrege[1] = Sature16(int32_t((*staff)->fichier.decalagesNomAbrege[1]) + 4);
    SetDpiDest(dpi);
}

short MetsEnPageDocument(DialogPartition* document, MiseEnPage* s, const PrInfo* info)
{
    if (document == nullptr || document->partitionEditee == nullptr || s == nullptr || info == nullptr) return 1;
    PartitionHandle score = document->partitionEditee;
    EtatPagesDocument* etat = GetEtatPagesDocument(document);
    if (etat == nullptr) return 1;
    etat->miseEnPage = *s;

    // Keep what the run changes.
    short dpiAvant = GetDpiDest();
    int16_t zoomAvant = (*score)->zoom;
    float echelleAvant = (*score)->echelleEcran;
    int32_t modeAvant = (*score)->modeEcran;
    DisposeMiseEnPagePartition(score);
    EltMesureHandle tableScore = (*score)->tabEltMesure;
    if (tableScore == nullptr) return 1;
    DisableCalculTabElt(score);
    // The staves' screen geometry and the score's display values, put back at the end.
    Handle affichage = GetParamAffichage(score);

    Pagination p{};
    // Pagination changes no staff's layout events: they are indexed once for the run.
    StaffHeightEvtIndex evenements((*score)->nbMesures);
    p.evenements = &evenements;
    p.document = document;
    p.score = score;
    p.s = s;
    p.info = *info;
    p.dpi = info->resolution2 > 0 ? info->resolution2 : 72;
    SetDpiDest(short(p.dpi));
    (*score)->zoom = 72;
    (*score)->echelleEcran = float(p.dpi) / 72.0f;
    SetCurrentModeGraphique(score);
    AppliqueMargePrintInfo(s, 0, info, &p.marge);
    etat = GetEtatPagesDocument(document);
    etat->echelleCourante = s->echelle;
    {
        double e = s->echelle < 0.1f ? 1.0 : double(s->echelle);
        p.espacement = Sature16(int64_t(double(p.dpi) * (double(s->espacementSystemes) / e) / 254.0));
    }

    // The page copy of the per-measure table stands as the working table for the whole run.
    EltMesureHandle page = reinterpret_cast<EltMesureHandle>(DupHandle(reinterpret_cast<Handle>(tableScore)));
    if (page == nullptr) {
        SetParamAffichage(score, affichage);
        (*score)->zoom = zoomAvant;
        (*score)->echelleEcran = echelleAvant;
        EnableCalculTabElt(score);
        SetDpiDest(dpiAvant);
        return 1;
    }
    (*score)->tabEltMesure = page;
    (*score)->modeEcran = 3;

    int32_t nbMesures = std::min<int32_t>((*score)->nbMesures, (*score)->nbEltMesure);
    int32_t end = std::min<int32_t>(s->derniereMesure, nbMesures);
    int32_t first = std::max(0, s->premiereMesure - 1);
    end = std::max(end, first);
    end = std::min(end, nbMesures);
    first = std::min(first, end);
    s->indexPremiereMesure = short(first);
    s->indexFinMesure = short(end);
    for (int32_t m = 0; m < p.NbE(); m++) {
        EltMesure& e = p.E()[m];
        e.etatGroupe = m < first || m >= end ? 1 : 0;
        e.debutLigne = e.debutSysteme = e.debutPage = e.reespace = 0;
        e.valeursMiseEnPage[0] = 0;
    }

    // The usage of every staff's measures.
    bool sorte4 = true;
    p.usages.resize(size_t(std::max<short>((*score)->nbPortees, 0)));
    p.placee.assign(p.usages.size(), 0);
    for (int32_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeA(score, i);
        p.usages[size_t(i)] = CalculeTabMesureUtiliseesPortee(staff, short(nbMesures), sorte4, (s->groupeBarres & 2) != 0);
        // Time-signature-only entries count until the first staff that has one.
        for (uint8_t b : p.usages[size_t(i)])
            if (b & 4) sorte4 = false;
    }
    if (s->groupeBarres != 0) GroupeMesures(p, first, end);

    p.reference = PremierePorteeImprimable(p);
    if (p.reference == nullptr) p.reference = PorteeA(score, 0);

    Positions(p, 0, p.NbE(), -1);
    const int32_t largeurMarge = p.marge.page.right - p.marge.page.left - 1;
    int32_t m = first;
    bool premiereLigne = true;
    while (m < end) {
        EltMesure* e = p.E();
        e[m].debutLigne = e[m].debutSysteme = 1;
        if (premiereLigne) e[m].debutPage = 1;
        // Re-spacing a line recomputes its first measure, now a line start (the clef and key it
        // opens with); the widths of the measures after it do not depend on the lines before, and
        // stand as the first pass computed them, so recomputing them for every line (the width
        // limit does not stop that over measures without width) would make the run quadratic.
        if (s->reespace != 0) {
            e[m].reespace = 1;
            Positions(p, m, m + 1, largeurMarge);
        }
        int32_t indent = Zoom(p.evenements->Valeur(p.reference, kEvtRetraitGauche, short(m), short(m))) +
                         CalculeDecalageXPremierGroupe(s, &p.info, premiereLigne);
        int32_t disponible = largeurMarge - indent;
        if (etat->retraitDroit != 0)
            disponible -= Zoom(p.evenements->Valeur(p.reference, kEvtRetraitDroit, short(m), short(m)));

        // Fill the line.
        e = p.E();
        int32_t place = disponible;
        int32_t fin = m;
        while (fin < end) {
            place -= e[fin].largeur;
            if (place < 0) break;
            fin++;
            if (Coupure(e[fin - 1])) break;
        }
        while (fin < end && fin - m > 1 && e[fin - 1].pasFinSysteme != 0) fin--;
        bool derniere = fin >= end;
        bool etire = s->justifie != 0 && (!derniere || s->justifieDerniere != 0);
        if (fin == m) {
            fin = m + 1;
            derniere = fin >= end;
            etire = true;
        }
        if (etire) {
            const float f = EtireLigne(p, m, fin, disponible, tableScore);
            if (!derniere) p.etirement = f;
        }

        // Room for the courtesy changes of the next line.
        e = p.E();
        if (fin < end) {
            bool change = s->changementsCourtoisie != 0 && IsClefTonaliteChangeMesure(score, nullptr, short(fin));
            if (change || IsRappelMesure(score, nullptr, short(fin))) {
                int32_t reserve = (s->changementsCourtoisie != 0 ? e[fin].largeurCle : e[fin].largeurRappel) + 1 +
                                  e[fin].largeurRuptures;
                e[fin].valeursMiseEnPage[0] = reserve;
                if (s->justifie != 0) {
                    disponible -= reserve;
                    EtireLigne(p, m, fin, disponible, tableScore);
                }
            }
        }

        // The line's measures and the start of the next one.
        Positions(p, m, fin + 1, largeurMarge);
        int32_t naturelle = p.X(fin) - p.X(m) + EpaisseurGraphiquePixels(kGraphiqueLigneSysteme, p.dpi);
        // A line never passes its room: one that would (a lone measure wider than the page, the
        // system's opening line, or the clef and key its first measure opens with, which the fill
        // did not count unless lines are re-spaced) is fitted like a justified one: its measures
        // are narrowed by the stretch, so their notes keep inside them, and the rounding left is
        // taken from their widths.
        bool justifiee = s->justifie != 0 && (!derniere || s->justifieDerniere != 0);
        // A last line left unjustified is laid at the spacing of the stretched lines above it,
        // not at the natural widths, which count the measures' durations alone and squeeze dense
        // measures; it is justified when that spacing nearly fills it.
        if (!justifiee && !etire && derniere && s->justifie != 0 && p.etirement > 1.0f && naturelle < disponible) {
            int64_t cible = LargeurEtiree(p, m, fin, p.etirement);
            if (cible * 10 >= int64_t(disponible) * 9) {
                cible = disponible;
                justifiee = true;
            }
            EtireLigne(p, m, fin, int32_t(std::min<int64_t>(cible, disponible)), tableScore);
            Positions(p, m, fin + 1, largeurMarge);
            naturelle = p.X(fin) - p.X(m) + EpaisseurGraphiquePixels(kGraphiqueLigneSysteme, p.dpi);
        }
        if (!justifiee && !etire && naturelle > disponible) {
            EtireLigne(p, m, fin, disponible, tableScore);
            Positions(p, m, fin + 1, largeurMarge);
            naturelle = p.X(fin) - p.X(m) + EpaisseurGraphiquePixels(kGraphiqueLigneSysteme, p.dpi);
        }
        int32_t largeurLigne = naturelle;
        if (justifiee || naturelle > disponible) {
            AjusteExces(p, m, fin, naturelle - disponible);
            largeurLigne = disponible;
        }
        TraiteLigneMesure(p, m, fin, premiereLigne, derniere, short(indent), p.espacement, largeurLigne);
        if (!derniere && p.E()[fin - 1].finSystemeAjuste != 0) AjoutePage(score, s, &p.info, &p.marge);
        m = fin;
        premiereLigne = false;
    }
    // Positions past the range follow the last line.
    if (end < p.NbE()) Positions(p, end, p.NbE(), -1);

    if (s->etaleSystemes != 0) EtaleSystemes(p);
    // stub: the pages of lyrics texts come with the lyrics code (the lyrics text of each staff)
    AjouteSystemesObjetsLibresDocument(document, s, &p.info, &p.marge);
    AjouteEltPiedEtEnteteDocument(document, kSystemeEntete, &p.info);
    AjouteEltPiedEtEnteteDocument(document, kSystemePied, &p.info);

    // The page copy becomes the score's base copy; the score's own table is put back.
    (*score)->tabEltMesure = tableScore;
    LibereHandle(reinterpret_cast<Handle*>(&(*score)->tabEltMesureBase));
    (*score)->tabEltMesureBase = page;
    (*score)->modeEcran = modeAvant;
    (*score)->zoom = zoomAvant;
    (*score)->echelleEcran = echelleAvant;
    SetParamAffichage(score, affichage);
    EnableCalculTabElt(score);
    SetDpiDest(dpiAvant);
    return 1;
}
