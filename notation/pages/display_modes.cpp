// Display modes, screen areas of the pages and page localisation.
#include "notation/pages/display_modes.h"

#include "notation/layout/graphic_mode.h"
#include "notation/layout/page_setup.h"
#include "notation/pages/pagination.h"
#include "notation/pages/printing_support.h"
#include "platform/graphics/printing.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/staff_management.h"
#include "score/measure_table.h"
#include "score/staff_lookup.h"
#include "score/conversions/ribbon.h"
#include "score/views.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
short Court(int64_t v) { return short(std::clamp<int64_t>(v, -32767, 32767)); }

bool ModeImpression(int32_t m) { return m == 2 || m == 3; }

int32_t Ascenseur(DialogPartition* document)
{
    if (document->ascenseurVertical == nullptr || gScoreUpcalls.getValeurAscenseurVertical == nullptr) return 0;
    return gScoreUpcalls.getValeurAscenseurVertical(document);
}

// The resolution of a display mode.
int32_t ResolutionMode(DialogPartition* document, PartitionHandle score)
{
    int32_t m = (*score)->modeEcran;
    if (ModeImpression(m)) return (*score)->resolutionImpression > 0 ? (*score)->resolutionImpression : 72;
    if (m == 1) {
        EtatPagesDocument* e = GetEtatPagesDocument(document);
        return e != nullptr && e->resolutionModePage > 0 ? e->resolutionModePage : 72;
    }
    return 72;
}

void EchelleRect(Rect* r, float f, int32_t dx, int32_t dy)
{
    r->top = Court(int64_t(float(r->top) * f) + dy);
    r->bottom = Court(int64_t(float(r->bottom) * f) + dy);
    r->left = Court(int64_t(float(r->left) * f) + dx);
    r->right = Court(int64_t(float(r->right) * f) + dx);
}

// The paper rectangle of the print information, or the custom paper.
void PapierDocument(DialogPartition* document, Rect* papier)
{
    DocumentNatif* natif = GetDocumentNatif(document);
    if (natif != nullptr && natif->papierPerso != 0) {
        *papier = natif->papier;
        return;
    }
    if (GlobalHPrint != nullptr) {
        *papier = reinterpret_cast<THPrint>(GlobalHPrint)[0]->rPaper;
        return;
    }
    PrInfo info;
    GetPrInfoDocument(document, &info);
    *papier = info.page;
}

void Oriente(DialogPartition* document, Rect* r)
{
    DocumentNatif* natif = GetDocumentNatif(document);
    int orientation = natif != nullptr ? natif->orientation[0] : 0;
    if (orientation == 0) return;
    int32_t h = r->bottom - r->top, l = r->right - r->left;
    bool portrait = h > l;
    if ((orientation == 1) == portrait) return;
    r->bottom = Court(int32_t(r->top) + l);
    r->right = Court(int32_t(r->left) + h);
}

Rect LigneVide() { return Rect{0, 0, 0, 0}; }
}  // namespace

int32_t XMesureEcran(PartitionHandle score, int32_t m, float echelleBase)
{
    // The table of the display mode as it stands: asking for it through the recomputation could
    // lay the pages out again under the caller's feet.
    EltMesureHandle table = nullptr;
    float f = 1.0f;
    switch ((*score)->modeEcran) {
    case 1: table = (*score)->tabEltMesurePage; break;
    case 2: table = (*score)->tabEltMesureImpression; break;
    default: break;
    }
    if (table == nullptr) {
        table = (*score)->tabEltMesureBase;
        f = echelleBase;
    }
    if (table == nullptr) return 0;
    int32_t n = int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure));
    if (n == 0) return 0;
    int32_t x = m < n ? (*table)[std::max<int32_t>(m, 0)].pixelDebut : (*table)[n - 1].pixelDebut + (*table)[n - 1].largeur;
    return int32_t(float(x) * f);
}

short GetModeEcran(PartitionHandle score) { return score != nullptr ? short((*score)->modeEcran) : 0; }
short IsModePagePartition(PartitionHandle score) { return score != nullptr && (*score)->modeEcran == 1; }
short IsModeImpressionPartition(PartitionHandle score) { return score != nullptr && ModeImpression((*score)->modeEcran); }
short IsModePageDocument(DialogPartition* d) { return d != nullptr ? IsModePagePartition(d->partitionEditee) : 0; }
short IsModeImpressionDocument(DialogPartition* d) { return d != nullptr ? IsModeImpressionPartition(d->partitionEditee) : 0; }

short IsTraceReperes(PartitionHandle score)
{
    if (score == nullptr || (*score)->modeEcran == 0) return 1;
    EtatPagesDocument* e = GetEtatPagesDocument((*score)->document);
    return e != nullptr ? e->afficheReperes : 0;
}

void SetModeEcran(PartitionHandle score, short mode)
{
    if (score == nullptr) return;
    int32_t voulu = mode == 1 ? 0 : mode;
    int32_t ancien = (*score)->modeEcran;
    DialogPartition* document = (*score)->document;
    EtatPagesDocument* etat = GetEtatPagesDocument(document);
    if (ancien != 0 && voulu == 0 && document != nullptr && etat != nullptr) {
        etat->vueGardee = GetIndexVueCourante(document);
        FixeVue(document, -1);
    }
    (*score)->modeEcran = voulu;
    if (voulu == 0) {
        (*score)->echelleEcran = 1.0f;
        InjecteZoomPartition(score, double((*score)->zoomRuban > 0 ? (*score)->zoomRuban : 72));
        InitPortees(score);
        return;
    }
    if (ancien == 0 && document != nullptr && etat != nullptr && etat->vueGardee >= 0) FixeVue(document, etat->vueGardee);
    // A mode whose measure table was never made (a score read from a file laid out in page
    // display, then printed), or a print at another resolution than the table's, is due for the
    // layout at the next update: the drawing takes the table as it stands, and without one every
    // measure of the staves finds no entry and draws nothing but the staff lines.
    const EltMesureHandle table = voulu == 2   ? (*score)->tabEltMesureImpression
                                  : voulu == 3 ? (*score)->tabEltMesureBase
                                               : (*score)->tabEltMesurePage;
    bool due = table == nullptr;
    if (ModeImpression(voulu) && (etat = GetEtatPagesDocument(document)) != nullptr) {
        const int16_t resolution = (*score)->resolutionImpression > 0 ? (*score)->resolutionImpression : int16_t(72);
        if (etat->partitionImpression != score || etat->resolutionImpression != resolution) due = true;
        etat->partitionImpression = score;
        etat->resolutionImpression = resolution;
    }
    if (due) SetTabEltMesureModifie(score, kTabEltMiseEnPage);
    (*score)->zoom = 72;
    MiseEnPage* m = GetMiseEnPageSorte(document, 0);
    if ((etat = GetEtatPagesDocument(document)) != nullptr && m != nullptr) etat->echelleCourante = m->echelle;
    float courante = etat != nullptr ? etat->echelleCourante : 1.0f;
    float res = float(ResolutionMode(document, score));
    (*score)->echelleEcran = ModeImpression(voulu) ? res / 72.0f : res * courante / 72.0f;
    InitPortees(score);
}

float CalculeEchelleVisualisationModePage(DialogPartition* document)
{
    if (document == nullptr || document->partitionEditee == nullptr) return 1.0f;
    PartitionHandle score = document->partitionEditee;
    float res = float(ResolutionMode(document, score));
    if (ModeImpression((*score)->modeEcran)) return res / 72.0f;
    EtatPagesDocument* e = GetEtatPagesDocument(document);
    float courante = e != nullptr ? e->echelleCourante : 1.0f;
    return res * courante * float((*score)->zoom) / 5184.0f;
}

void FixeMiseEnPageNonCalculee(DialogPartition* document)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    SetTabEltMesureModifie(document->partitionEditee, kTabEltMiseEnPage);
    // stub: the host's redraw of the document area (InvalideAireDocument) is not called from here
}

void GetPrInfoDocument(DialogPartition* document, PrInfo* info)
{
    if (info == nullptr) return;
    DocumentNatif* natif = GetDocumentNatif(document);
    if (natif != nullptr && natif->papierPerso != 0) {
        info->resolution1 = info->resolution2 = 576;
        // The custom page is at 72 dpi; times 8 it must still fit 16 bits.
        const Rect& p = natif->page;
        info->page = Rect{Court(int32_t(p.top) * 8), Court(int32_t(p.left) * 8), Court(int32_t(p.bottom) * 8),
                          Court(int32_t(p.right) * 8)};
    } else if (GlobalHPrint != nullptr) {
        const TPrint& t = *reinterpret_cast<THPrint>(GlobalHPrint)[0];
        info->resolution1 = t.vRes;
        info->resolution2 = t.hRes;
        info->page = t.rPage;
    } else {
        // No printer: an A4 page at 300 dpi, as the host assumes.
        info->resolution1 = info->resolution2 = 300;
        info->page = Rect{0, 0, 3504, 2475};
    }
    Oriente(document, &info->page);
}

void RecalculeMiseEnPage(DialogPartition* document)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    MiseEnPage* m = GetMiseEnPageSorte(document, 0);
    if (m == nullptr) return;
    PrInfo info;
    GetPrInfoDocument(document, &info);
    PrInfo agrandie = info;
    GetRectScale(m, &info, &agrandie.page);
    MetsEnPageDocument(document, m, &agrandie);
    ZoomeMiseEnPage(document, m, info.resolution2, info.resolution2, 72, 72);
    // The breaks found go into the score's own table (the first measure starts no line).
    EltMesureHandle base = (*score)->tabEltMesureBase, propre = (*score)->tabEltMesure;
    if (base == nullptr || propre == nullptr) return;
    int32_t n = std::min<int32_t>(int32_t(GetTailleHandle(reinterpret_cast<Handle>(base)) / sizeof(EltMesure)),
                                  int32_t(GetTailleHandle(reinterpret_cast<Handle>(propre)) / sizeof(EltMesure)));
    for (int32_t k = 1; k < n; k++) {
        (*propre)[k].debutSysteme = (*base)[k].debutSysteme;
        (*propre)[k].debutPage = (*base)[k].debutPage;
    }
    if (n > 0) (*propre)[0].debutLigne = 0;
}

namespace {
// A scaled width or position held to the 32-bit range (a damaged file can give any factor).
int32_t Sature(double v)
{
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}
}  // namespace

void ZoomeTabEltMesure(PartitionHandle, EltMesureHandle table, float f)
{
    if (table == nullptr) return;
    int32_t n = int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure));
    EltMesure* e = *table;
    double R = 0, Rp = 0;
    for (int32_t k = 0; k < n; k++) {
        double ancien = e[k].pixelDebut;
        int32_t debut = Sature(Rp + double(f) * (ancien - R));
        int32_t finNouvelle = Sature(std::floor(Rp + double(f) * (ancien - R + e[k].largeur)));
        e[k].pixelDebut = debut;
        e[k].largeur = Sature(double(finNouvelle) - double(debut));
        e[k].largeurRuptures = Sature(double(e[k].largeurRuptures) * f);
        e[k].largeurCle = Sature(double(e[k].largeurCle) * f);
        e[k].valeursMiseEnPage[0] = Sature(double(e[k].valeursMiseEnPage[0]) * f);
        e[k].partieGauche = Sature(double(e[k].partieGauche) * f);
        e[k].partieDroite = Sature(double(e[k].partieDroite) * f);
        e[k].largeurNotes = std::max(0, Sature(double(e[k].largeur) - e[k].partieGauche - e[k].partieDroite));
        // The next line starts its own reference, so that rounding does not build up.
        if (k + 1 < n && (e[k].finSysteme != 0 || e[k + 1].debutSysteme != 0)) {
            Rp = finNouvelle;
            R = e[k + 1].pixelDebut;
        }
    }
}

void ZoomeMiseEnPage(DialogPartition* document, MiseEnPage*, short deResolution, short, short versResolution, short)
{
    if (document == nullptr || document->partitionEditee == nullptr || deResolution <= 0) return;
    PartitionHandle score = document->partitionEditee;
    float f = float(versResolution) / float(deResolution);
    ZoomeTabEltMesure(score, (*score)->tabEltMesureBase, f);
    for (int32_t k = 0; k < NbPagesTable(score); k++) {
        Page* p = GetPageTable(score, k);
        for (BigRect& r : p->aires) AppliqueEchelleBigRect(&r, f);
        for (Rect& r : p->airesEcran) AppliqueEchelleRect(&r, f);
        p->hauteurRemplie = short(float(p->hauteurRemplie) * f);
        for (int32_t j = 0; j < NbSystemes(p); j++) {
            Systeme* s = GetSysteme(p, j);
            AppliqueEchelleRect(&s->aire, f);
            AppliqueEchelleRect(&s->aireTrace, f);
            for (int32_t i = 0; i < NbPorteesSysteme(s); i++) {
                PorteeSysteme* e = GetPorteeSysteme(s, i);
                AppliqueEchelleRect(&e->aire, f);
                AppliqueEchelleRect(&e->aireTrace, f);
            }
        }
    }
}

void CalculeAiresGlobalePageDocument(DialogPartition* document)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    EtatPagesDocument* etat = GetEtatPagesDocument(document);
    Rect papier;
    PapierDocument(document, &papier);
    PrInfo info;
    GetPrInfoDocument(document, &info);
    // The printable rectangle at 72 dpi, as the layout is after its rescaling.
    float vers72 = info.resolution2 > 0 ? 72.0f / float(info.resolution2) : 1.0f;
    Rect imprimable = info.page;
    AppliqueEchelleRect(&imprimable, vers72);
    DocumentNatif* natif = GetDocumentNatif(document);
    if (natif == nullptr || natif->papierPerso == 0) AppliqueEchelleRect(&papier, vers72);
    Oriente(document, &papier);
    bool page = (*score)->modeEcran == 1;
    int32_t x = page ? DeZoom(64) : 0, y = page ? DeZoom(64) : 0, xMax = x;
    for (int32_t k = 0; k < NbPagesTable(score); k++) {
        Page* p = GetPageTable(score, k);
        int32_t l = papier.right - papier.left, h = papier.bottom - papier.top;
        SetBigRect(&p->aires[0], x, y, x + l, y + h);
        SetBigRect(&p->aires[1], x + imprimable.left - papier.left, y + imprimable.top - papier.top,
                   x + imprimable.right - papier.left, y + imprimable.bottom - papier.top);
        if (!page) continue;
        if (etat != nullptr && etat->pagesVerticales != 0 && etat->deuxPages == 0) {
            y += h + 64;
        } else {
            x += l;
            bool paire = etat != nullptr && etat->deuxPages != 0;
            int32_t rang = k + (etat != nullptr && etat->premierePageADroite != 0 ? 1 : 0);
            if (!paire || (rang % 2) == 1) x += 64;
        }
        xMax = std::max(xMax, x);
    }
    if (etat != nullptr) etat->facteurDefilement = std::max(1.0f, float(xMax) / 32767.0f);
}

void GetOffsetDebutPageSurEcran(DialogPartition* document, short page, Point* point)
{
    if (point == nullptr) return;
    *point = Point{0, 0};
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    if (ModeImpression((*score)->modeEcran)) return;
    const Page* p = GetPageTable(score, page);
    if (p == nullptr) return;
    EtatPagesDocument* e = GetEtatPagesDocument(document);
    float facteur = e != nullptr ? e->facteurDefilement : 1.0f;
    float k = float((*score)->zoom) * float(ResolutionMode(document, score)) / 5184.0f;
    point->h = Court(int64_t(float(p->aires[1].left) * k) + document->aireAffichage.left - int64_t(0 * facteur));
    point->v = Court(int64_t(float(p->aires[1].top - Ascenseur(document)) * k) + document->aireAffichage.top);
}

void InitAiresEcran(DialogPartition* document, bool visiblesSeulement)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    short dpiAvant = GetDpiDest();
    bool impression = ModeImpression((*score)->modeEcran);
    float res = float(ResolutionMode(document, score));
    EtatPagesDocument* etat = GetEtatPagesDocument(document);
    float courante = etat != nullptr ? etat->echelleCourante : 1.0f;
    // In print display the music was laid out on a page enlarged by 1 / scale, and the page is
    // shown enlarged with it (the host reduces the whole picture by the scale).
    float reduction = courante < 0.1f ? 0.1f : courante;
    float echellePage = impression ? res / 72.0f / reduction : float((*score)->zoom) * res / 5184.0f;
    float echelleContenu = impression ? res / 72.0f : res * courante * float((*score)->zoom) / 5184.0f;
    int32_t defilH = 0, defilV = 0;
    if ((*score)->modeEcran == 1) defilV = Ascenseur(document);
    const Rect& zone = document->aireAffichage;
    (*score)->echelleEcran = echelleContenu * 72.0f / float((*score)->zoom > 0 ? (*score)->zoom : 72);
    InitPortees(score);
    SetDpiPartition(score);
    int32_t epaisseur = EpaisseurGraphiquePixels(kGraphiqueLigneSysteme, GetDpiDest());
    for (int32_t k = 0; k < NbPagesTable(score); k++) {
        Page* p = GetPageTable(score, k);
        auto place = [&](const BigRect& b, Rect* r, bool coin) {
            BigRect c = b;
            OffsetBigRect(&c, -defilH, -defilV);
            AppliqueEchelleBigRect(&c, echellePage);
            if (coin && impression) OffsetBigRect(&c, -c.left, -c.top);
            OffsetBigRect(&c, zone.left, zone.top);
            CvtBigRectToRect(&c, r);
        };
        place(p->aires[0], &p->airesEcran[0], false);
        if (visiblesSeulement && !impression) {
            Rect inter;
            if (!SectRect(&p->airesEcran[0], &zone, &inter)) {
                p->visible = 0;
                continue;
            }
        }
        p->visible = 1;
        place(p->aires[1], &p->airesEcran[1], true);
        BigRect marge = p->aires[2];
        AppliqueEchelleBigRect(&marge, echelleContenu);
        OffsetBigRect(&marge, p->airesEcran[1].left, p->airesEcran[1].top);
        CvtBigRectToRect(&marge, &p->airesEcran[2]);
        Point origine;
        GetOffsetDebutPageSurEcran(document, short(k), &origine);
        for (int32_t j = 0; j < NbSystemes(p); j++) {
            Systeme* s = GetSysteme(p, j);
            s->aireTrace = s->aire;
            EchelleRect(&s->aireTrace, echelleContenu, origine.h, origine.v);
            if (s->sorte != kSystemeMusique || NbPorteesSysteme(s) == 0) continue;
            // A music system spans its measures at the display scale.
            int32_t x0 = XMesureEcran(score, s->premiereMesure, echelleContenu);
            int32_t x1 = XMesureEcran(score, s->finMesure, echelleContenu);
            if (x1 > x0) s->aireTrace.right = Court(int32_t(s->aireTrace.left) + (x1 - x0) + std::max<int32_t>(epaisseur, 1));
            int32_t y = origine.v + int32_t(echelleContenu * float(GetPorteeSysteme(s, 0)->aire.top));
            for (int32_t i = 0; i < NbPorteesSysteme(s); i++) {
                PorteeSysteme* e = GetPorteeSysteme(s, i);
                int32_t h = Zoom(e->hauteur);
                e->aireTrace = Rect{Court(y), s->aireTrace.left, Court(y + h), s->aireTrace.right};
                e->aireNom = LigneVide();
                e->rotationNom = 0;
                // The name of a merged run is its first staff's, by its display mode: 2 on every
                // system, 1 on the first line only.
                PorteeHandle staff = e->indexPortee >= 0 && e->indexPortee < (*score)->nbPortees
                                         ? (*score)->portees[e->indexPortee]
                                         : nullptr;
                const bool premiere = i == 0 || GetPorteeSysteme(s, i - 1)->suiveuse == 0;
                if (staff != nullptr && premiere &&
                    ((*staff)->fichier.modeNom == 2 || ((*staff)->fichier.modeNom == 1 && s->premiereLigne != 0))) {
                    const int32_t yNom = y + Zoom(e->ligneBase - LigneBasePortee72(staff));
                    const uint8_t placement = (*staff)->fichier.placementNom;
                    CalculeAireNomPorteeModePage(staff, s, Court(yNom), placement == 0 ? 0 : placement == 255 ? -1 : 1,
                                                 &e->aireNom, &e->rotationNom);
                }
                if (e->suiveuse == 0) y += h;
            }
        }
    }
    SetDpiDest(dpiAvant);
}

void InitAiresEcranModePage(DialogPartition* document)
{
    EtatPagesDocument* e = GetEtatPagesDocument(document);
    MiseEnPage* m = GetMiseEnPageSorte(document, 0);
    if (e != nullptr && m != nullptr) e->echelleCourante = m->echelle;
    InitAiresEcran(document, true);
}

void InitAiresEcranImpression(DialogPartition* document)
{
    EtatPagesDocument* e = GetEtatPagesDocument(document);
    MiseEnPage* m = GetMiseEnPageSorte(document, 0);
    if (e != nullptr && m != nullptr) e->echelleCourante = m->echelle;
    InitAiresEcran(document, false);
}

void SetClipSysteme(DialogPartition* document, const LocalisationPage* loc)
{
    if (document == nullptr || document->partitionEditee == nullptr || loc == nullptr) return;
    const Systeme* s = GetSysteme(GetPageTable(document->partitionEditee, loc->page), loc->systeme);
    if (s == nullptr) return;
    Rect r;
    if (!SectRect(&document->aireAffichage, &s->aireTrace, &r)) r = Rect{0, 0, 0, 0};
    ClipRect(&r);
}

short CvtTempsPorteeEnLocalisationPage(DialogPartition* document, PorteeHandle staff, int32_t temps,
                                       bool visiblesSeulement, bool repli, LocalisationPage* loc)
{
    if (document == nullptr || document->partitionEditee == nullptr || loc == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    int32_t m = std::min<int32_t>(CvtTempsEnMesure(score, temps), std::max<int32_t>((*score)->nbMesures - 1, 0));
    int16_t index = staff != nullptr ? (*staff)->index : 0;
    int32_t repliPage = -1, repliSysteme = -1;
    for (int32_t k = 0; k < NbPagesTable(score); k++) {
        const Page* p = GetPageTable(score, k);
        if (visiblesSeulement && p->visible == 0) continue;
        for (int32_t j = 0; j < NbSystemes(p); j++) {
            const Systeme* s = GetSysteme(p, j);
            if (s->sorte != kSystemeMusique || NbPorteesSysteme(s) == 0) continue;
            if (s->premiereMesure <= m && m < s->finMesure) {
                loc->page = int16_t(k);
                loc->systeme = int16_t(j);
                loc->portee = 0;
                for (int32_t i = 0; i < NbPorteesSysteme(s); i++)
                    if (GetPorteeSysteme(s, i)->indexPortee >= index) {
                        loc->portee = int16_t(i);
                        break;
                    }
                loc->entree = *GetPorteeSysteme(s, loc->portee);
                return 1;
            }
            if (s->finMesure <= m) {
                repliPage = k;
                repliSysteme = j;
            }
        }
    }
    if (repli && repliPage >= 0) {
        const Systeme* s = GetSysteme(GetPageTable(score, repliPage), repliSysteme);
        loc->page = int16_t(repliPage);
        loc->systeme = int16_t(repliSysteme);
        loc->portee = 0;
        loc->entree = *GetPorteeSysteme(s, 0);
        return 1;
    }
    return 0;
}

short CvtPtRubanEnLocalisationPage(DialogPartition* document, const BigPt* point, LocalisationPage* loc)
{
    if (document == nullptr || document->partitionEditee == nullptr || point == nullptr || loc == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    if ((*score)->modeEcran == 0) return 0;
    short m = CvtPixelRubanEnMesure(score, point->h);
    short index = CvtPosYRubanEnIndexPortee(score, point->v);
    for (int32_t k = 0; k < NbPagesTable(score); k++) {
        const Page* p = GetPageTable(score, k);
        if (p->visible == 0) continue;
        for (int32_t j = 0; j < NbSystemes(p); j++) {
            const Systeme* s = GetSysteme(p, j);
            if (s->sorte != kSystemeMusique || m < s->premiereMesure || m >= s->finMesure) continue;
            for (int32_t i = 0; i < NbPorteesSysteme(s); i++)
                if (GetPorteeSysteme(s, i)->indexPortee == index) {
                    loc->page = int16_t(k);
                    loc->systeme = int16_t(j);
                    loc->portee = int16_t(i);
                    loc->entree = *GetPorteeSysteme(s, i);
                    return 1;
                }
        }
    }
    return 0;
}

short CvtPtRubanEnLocalisationPageRuban(DialogPartition* document, const BigPt* point, LocalisationRuban* sortie)
{
    LocalisationPage loc;
    if (sortie == nullptr || !CvtPtRubanEnLocalisationPage(document, point, &loc)) return 0;
    const Systeme* s = GetSysteme(GetPageTable(document->partitionEditee, loc.page), loc.systeme);
    sortie->page = loc.page;
    sortie->premiereMesureLigne = s->premiereMesure;
    sortie->indexPortee = loc.entree.indexPortee;
    sortie->aireEcran = loc.entree.aireTrace;
    sortie->decalageEcran = 0;
    sortie->decalageTablature = 0;
    return 1;
}

namespace {
// At depth 4, a point well above a standard staff's top line (more than one interline) belongs
// to the staff before it, and one more than half an interline below its bottom line to the staff
// after it, in the next music system when it is the system's last.
void DeplaceVersPorteeVoisine(PartitionHandle score, Point pt, LocalisationPage* l)
{
    const Page* p = GetPageTable(score, l->page);
    const Systeme* s = GetSysteme(p, l->systeme);
    const PorteeSysteme& e = l->entree;
    PorteeHandle staff = e.indexPortee >= 0 && e.indexPortee < (*score)->nbPortees ? (*score)->portees[e.indexPortee]
                                                                                    : nullptr;
    if (staff == nullptr || (*staff)->typePortee != kPorteeSolfege) return;
    const float f = (*staff)->miseEnPage.interligne * float(GetDpiDest()) / 72.0f;
    const float base = float(e.aireTrace.top) + float(Zoom(e.ligneBase));
    const float haut = base - 4 * f;
    if (float(pt.v) < haut - f) {
        if (l->portee > 0) {
            l->portee = int16_t(l->portee - 1);
            l->entree = *GetPorteeSysteme(s, l->portee);
        }
        return;
    }
    if (float(pt.v) <= base + f / 2) return;
    if (l->portee + 1 < NbPorteesSysteme(s)) {
        l->portee = int16_t(l->portee + 1);
        l->entree = *GetPorteeSysteme(s, l->portee);
        return;
    }
    for (int32_t k = l->page; k < NbPagesTable(score); k++) {
        const Page* q = GetPageTable(score, k);
        for (int32_t j = k == l->page ? l->systeme + 1 : 0; j < NbSystemes(q); j++) {
            const Systeme* t = GetSysteme(q, j);
            if (t->sorte != kSystemeMusique || NbPorteesSysteme(t) == 0) continue;
            l->page = int16_t(k);
            l->systeme = int16_t(j);
            l->portee = 0;
            l->entree = *GetPorteeSysteme(t, 0);
            return;
        }
    }
}
}  // namespace

short CvtPointEcranEnLocalisationPageSelonType(DialogPartition* document, Point pt, int32_t sorte,
                                               LocalisationPage* loc, short profondeur)
{
    if (document == nullptr || document->partitionEditee == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    LocalisationPage l{-1, -1, -1, {}};
    if (profondeur < 2) {
        double meilleure = 1e300;
        for (int32_t k = 0; k < NbPagesTable(score); k++) {
            const Page* p = GetPageTable(score, k);
            if (p->visible == 0) continue;
            const Rect& r = p->airesEcran[0];
            double dx = pt.h < r.left ? r.left - pt.h : pt.h > r.right ? pt.h - r.right : 0;
            double dy = pt.v < r.top ? r.top - pt.v : pt.v > r.bottom ? pt.v - r.bottom : 0;
            double d = dx * dx + dy * dy;
            if (d < meilleure) {
                meilleure = d;
                l.page = int16_t(k);
            }
        }
        if (loc != nullptr) *loc = l;
        return l.page >= 0;
    }
    auto entree = [&](int32_t k, int32_t j, int32_t i) {
        l.page = int16_t(k);
        l.systeme = int16_t(j);
        l.portee = int16_t(i);
        l.entree = *GetPorteeSysteme(GetSysteme(GetPageTable(score, k), j), i);
    };
    for (int32_t k = 0; k < NbPagesTable(score); k++) {
        const Page* p = GetPageTable(score, k);
        if (p->visible == 0) continue;
        for (int32_t j = 0; j < NbSystemes(p); j++) {
            const Systeme* s = GetSysteme(p, j);
            if (sorte != -1 && s->sorte != uint32_t(sorte)) continue;
            // stub: rotated systems are hit by their unrotated rectangle until rotation lands
            if (!PtInRect(pt, &s->aireTrace)) continue;
            l.page = int16_t(k);
            l.systeme = int16_t(j);
            if (profondeur > 2 && s->sorte == kSystemeMusique)
                for (int32_t i = 0; i < NbPorteesSysteme(s); i++)
                    if (PtInRect(pt, &GetPorteeSysteme(s, i)->aireTrace)) {
                        entree(k, j, i);
                        if (profondeur >= 4) DeplaceVersPorteeVoisine(score, pt, &l);
                        break;
                    }
            if (loc != nullptr) *loc = l;
            return 1;
        }
    }
    // Outside every system but on a page's printable area, at depth 4: the nearest staff, by the
    // distance to the top of a system's first entry or the bottom of its last.
    if (profondeur >= 4) {
        int32_t meilleure = INT32_MAX;
        for (int32_t k = 0; k < NbPagesTable(score); k++) {
            const Page* p = GetPageTable(score, k);
            if (p->visible == 0 || !PtInRect(pt, &p->airesEcran[1])) continue;
            for (int32_t j = 0; j < NbSystemes(p); j++) {
                const Systeme* s = GetSysteme(p, j);
                if (s->sorte != kSystemeMusique || NbPorteesSysteme(s) == 0) continue;
                if (sorte != -1 && s->sorte != uint32_t(sorte)) continue;
                const int32_t n = NbPorteesSysteme(s);
                const int32_t haut = std::abs(pt.v - GetPorteeSysteme(s, 0)->aireTrace.top);
                const int32_t bas = std::abs(pt.v - GetPorteeSysteme(s, n - 1)->aireTrace.bottom);
                if (haut < meilleure) {
                    meilleure = haut;
                    entree(k, j, 0);
                }
                if (bas < meilleure) {
                    meilleure = bas;
                    entree(k, j, n - 1);
                }
            }
        }
        if (l.portee >= 0) {
            if (loc != nullptr) *loc = l;
            return 1;
        }
    }
    if (loc != nullptr) *loc = l;
    return 0;
}
