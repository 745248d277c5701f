// The note drawing driver.
#include "notation/notes/note_driver.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/engraver.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/mark_drawing.h"
#include "notation/marks/ties_slurs.h"
#include "notation/notes/beamed_groups.h"
#include "notation/notes/cross_staff_hooks.h"
#include "notation/notes/grace_notes.h"
#include "notation/notes/grace_positions.h"
#include "notation/notes/note_values.h"
#include "notation/notes/single_stems.h"
#include "notation/notes/tuplets.h"
#include "notation/staves/accidentals.h"
#include "notation/staves/staff_types.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/links.h"
#include "score/measure_table.h"
#include "score/native/native_tablature.h"
#include "score/saturation.h"
#include "score/upcalls.h"
#include "toolbox/graphics/ports.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The engraving style's dot size (percent) and the dots' spacing (sixths of a point).
constexpr int kMotTaillePointsRythme = 11;
constexpr int kMotEcartPointsRythme = 6;

int32_t NbEntrees(EltMesureHandle t)
{
    return t != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure)) : 0;
}

int32_t TotalEngraver(EltMesureHandle t, int32_t m)
{
    return m >= 0 && m < NbEntrees(t) ? (*t)[m].totalEngraver : 0;
}

int32_t DebutSigne(const Queue& q) { return q.signe != nullptr ? q.signe->tempsDebut : 0; }
int32_t FinSigne(const Queue& q) { return q.signe != nullptr ? q.signe->tempsDebut + q.signe->duree : 0; }

// The tuplet records in time order; those of one tuplet appended by the two stem directions are
// joined into one run.
void FusionneTuplets()
{
    const int32_t n = NbTuplets();
    if (n <= 0) return;
    EltTuplet* t = Tuplets0();
    std::qsort(t, size_t(n), sizeof(EltTuplet), ClasseTupletsPosTemps);
    for (int32_t i = 0; i < n; i++) {
        const int32_t e = FinSigne(t[i].entry);
        if (t[i].entry.barreSigne == 0) continue;
        if (i + 1 < n && t[i + 1].first == 0 && DebutSigne(t[i + 1].entry) == e &&
            t[i + 1].entry.tigeEnBas == t[i].entry.tigeEnBas)
            continue;
        int32_t j = -1;
        for (int32_t k = i + 1; k < n; k++)
            if (DebutSigne(t[k].entry) == e && t[k].moved == 0) {
                j = k;
                break;
            }
        if (j < 0) continue;
        t[j].moved = 1;
        if (j != i + 1) {
            const EltTuplet m = t[j];
            std::memmove(&t[i + 2], &t[i + 1], sizeof(EltTuplet) * size_t(j - i - 1));
            t[i + 1] = m;
        }
        EltTuplet& m = t[i + 1];
        if (m.first != 0) m.entry.dxTige = m.largeur;
        m.first = 0;
        if (m.entry.tigeEnBas != t[i].entry.tigeEnBas && t[i].inverse == 0) {
            int16_t d = int16_t(m.entry.yMax - m.entry.yMin);
            if (m.entry.tigeEnBas == 1) d = int16_t(-d);
            m.entry.yMin += d;
            m.entry.yMax += d;
        }
        m.entry.tigeEnBas = t[i].entry.tigeEnBas;
        m.inverse = t[i].inverse;
        m.beamed = 1;
    }
}

void DessineTuplets()
{
    const int32_t n = NbTuplets();
    int32_t s = -1;
    for (int32_t k = 0; k <= n; k++) {
        if (k < n && Tuplets0()[k].first == 0) continue;
        if (s >= 0 && k - s == 1 && RetientTupletIsole(Tuplets0()[s])) {
            s = k;
            continue;
        }
        if (s >= 0 && AlloueTabQueue()) {
            const int32_t nb = std::min<int32_t>(k - s, kTailleTabQueue);
            for (int32_t r = 0; r < nb; r++) TabQueue[r] = Tuplets0()[s + r].entry;
            nbQueue = int16_t(nb);
            const EltTuplet h = Tuplets0()[s];
            TraceNupletMultiple(h.beamed, h.largeur, 0, int16_t(nbQueue - 1), true, h.inverse, h.crochet);
        }
        s = k;
    }
}

// The hook segments that leave the signs first..end - 1 of the staff, each from its measure's x.
void TraceSegmentsAccrocheRun(PorteeHandle staff, int32_t xMesure, int32_t measure, int32_t first, int32_t end)
{
    PartitionHandle score = (*staff)->partition;
    for (int32_t k = first; k < end && k < (*staff)->nbSignes; k++) {
        PorteeHandle autre = nullptr;
        if (GetLiaisonSourceNote(staff, k, &autre, 1) == 0) continue;
        int32_t xm = -32768;
        if (xMesure != -32768) {
            const int32_t m = CvtTempsEnMesure(score, CvtIndexNoteEnTemps(staff, k));
            xm = xMesure + CvtMesureEnPixelEcranDebutMesure(score, m) - CvtMesureEnPixelEcranDebutMesure(score, measure);
        }
        DiffereSegmentAccroche(staff, k, xm);
    }
}

// The chords of one group as the first pass walked them: the four passes walk the same chords to
// the same x, and each pass draws only the chords stemmed its way (most groups have no hooked
// chord at all), so the later passes replay the walk and call only the chords they draw instead
// of walking and gathering every chord again. A group longer than the table is walked afresh.
constexpr int32_t kPasParcours = 48;
struct PasAccord {
    int32_t index, temps, mesure;
    int16_t x, xMesure;
    short precedent;
    uint8_t passes;
};
struct ParcoursAccords {
    PasAccord pas[kPasParcours];
    int32_t nb = 0;
    int32_t fin = 0, xMesureFin = 0;
    bool complet = false;
    bool sansAccroche = false;  // no sign walked is a hook's source or end
};
bool gGardeParcours = true;

// The stems and beams of the entries drawn by one pass.
void TraceTiges(PorteeHandle staff, uint8_t collecteTuplets, uint8_t passeAccroche, bool parSigne, Handle tablature)
{
    for (int16_t i = 0; i < nbQueue;) {
        int16_t j = i;
        while (j + 1 < nbQueue &&
               (TabQueue[j].barreSuivante != 0 || (parSigne && TabQueue[j].barreSigne != 0)))
            j++;
        if (passeAccroche != 0) {
            for (int16_t k = i; k <= j; k++)
                if ((TabQueue[k].accrocheSource != 0 || TabQueue[k].accrocheDest != 0) && TabQueue[k].tigeSeule != 0)
                    TraceQueueUneSeuleNote(staff, k, k, 1, collecteTuplets, tablature);
        } else if (i == j) {
            TraceQueueUneSeuleNote(staff, i, i, 1, collecteTuplets, tablature);
        } else {
            TraceQueuePlusieursNote(staff, i, j, collecteTuplets, tablature);
        }
        i = int16_t(j + 1);
    }
}

// The rhythm of a tablature: every stem runs from one to four interlines above its top line
// (`tiges` 1) or below its bottom line (-1), whatever the notes' heights, then each dotted value
// gets its dots at the stem's end next to the tablature.
void TraceTigesRythmeTablature(PorteeHandle staff, uint8_t collecteTuplets, int16_t tiges, const Tablature& t)
{
    const float interligne = (*staff)->miseEnPage.interligneEcran;
    const float haut = float((*staff)->miseEnPage.aireEcran.top) + float(t.decalageHautEcran);
    const bool bas = tiges < 0;
    const float depart = bas ? haut + float(t.hauteurEcran) + interligne : haut - 4 * interligne;
    const int32_t yMin = int32_t(depart), yMax = int32_t(depart + 3 * interligne);
    for (int16_t k = 0; k < nbQueue; k++) {
        TabQueue[k].tigeEnBas = bas ? 1 : 0;
        TabQueue[k].yMin = yMin;
        TabQueue[k].yMax = yMax;
    }
    const int16_t taille = (*staff)->affichage.tailleSymboles;
    const int16_t taillePoints = int16_t(MotGraphique(GModeGraphique, kMotTaillePointsRythme));
    const int32_t ecart = MotGraphique(GModeGraphique, kMotEcartPointsRythme);
    for (int16_t i = 0; i < nbQueue;) {
        int16_t j = i;
        while (j + 1 < nbQueue && TabQueue[j].barreSuivante != 0) j++;
        if (i == j)
            TraceQueueUneSeuleNote(staff, i, i, 1, collecteTuplets, nullptr);
        else
            TraceQueuePlusieursNote(staff, i, j, collecteTuplets, nullptr);
        for (int16_t k = i; k <= j; k++) {
            const Queue& q = TabQueue[k];
            const short points = CalculePointeNote(staff, q.signe);
            if (points <= 0) continue;
            const int32_t x = int32_t(q.x) + q.dxTige + Zoom(nbQueue == 1 ? 12 : 2);
            MoveTo(Sature16(x), Sature16(bas ? q.yMin : q.yMax));
            if (taillePoints != 100 && taillePoints > 0)
                TextFontMusicale(staff, Sature16(int32_t(taille) * taillePoints / 100));
            for (short d = 0; d < points; d++) {
                DrawCharMusical(0x2E);
                Move(short(Zoom(ecart) / 6), 0);
            }
            TextFontMusicale(staff, taille);
        }
        i = int16_t(j + 1);
    }
}
}  // namespace

namespace {
// One pass; `parcours` null walks alone, else the first pass of a group records its walk there and
// the later ones replay it.
int32_t TraceNotesUnePasse(PorteeHandle staff, int32_t x, int32_t xMesure, Signe* signs, int32_t first, int32_t end,
                           int32_t measure, uint8_t traceCorps, uint8_t collecteTuplets, uint8_t sens,
                           uint8_t passeAccroche, uint8_t propreNoteEcran, int16_t indexEffet, uint8_t lineaire,
                           int16_t tigesTab, Handle tablature, ParcoursAccords* parcours)
{
    if (staff == nullptr || signs == nullptr || (*staff)->partition == nullptr) return first;
    PartitionHandle score = (*staff)->partition;
    TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
    AlloueTabQueue();
    nbQueue = 0;
    const bool propre = (*staff)->signes != nullptr && signs == *(*staff)->signes;
    const bool rejoue = parcours != nullptr && parcours->complet;
    // What only the walk reads is looked up when the pass walks.
    EltMesureHandle table = rejoue ? nullptr : GetTabEltMesureEcran(score);
    int32_t temps = rejoue ? 0 : propre ? CvtIndexNoteEnTemps(staff, first) : CvtMesureEnTemps(score, measure);
    // The rhythm stems of a tablature drawn under a staff start between the tablature's strings.
    NoteVersEcran noteVersEcran = propreNoteEcran != 0 ? (*staff)->vecteurs.note2Ecr : Note2EcrTablatureAssociee;
    const bool lineaireEspacement = !rejoue && (lineaire != 0 || IsModeEngraver(score, staff) == 0);

    float fx = float(x);
    float base = fx;
    int32_t ecoule = 0;
    bool apresBarre = false;
    int32_t index = first;
    int32_t m = measure;
    // The end of the current measure, looked up when the walk enters it rather than at each chord.
    int32_t mFin = INT32_MIN, tFinMesure = 0;
    short r = 0;
    const bool enregistre = parcours != nullptr && !rejoue;
    if (enregistre) parcours->nb = 0;
    bool deborde = false;
    bool sansAccroche = propre;
    const uint8_t bitPasse = uint8_t(1 << ((sens != 0 ? 1 : 0) + (passeAccroche != 0 ? 2 : 0)));
    if (rejoue) {
        for (int32_t k = 0; k < parcours->nb; k++) {
            const PasAccord& p = parcours->pas[k];
            if ((p.passes & bitPasse) == 0) continue;
            int32_t i = p.index;
            TraceCorpsAccord(staff, p.x, p.xMesure, signs, &i, end, p.temps, p.mesure, traceCorps, sens, passeAccroche, 0,
                             noteVersEcran, indexEffet, propre ? 0 : 1, p.precedent, nullptr, tablature != nullptr ? 1 : 0);
        }
        index = parcours->fin;
        xMesure = parcours->xMesureFin;
    }
    if (!rejoue) do {
        const int32_t avant = index;
        const int16_t xAccord = Sature16(std::lround(fx)), xMesureAccord = Sature16(xMesure);
        const short precedent = r;
        uint8_t passes = 0;
        r = TraceCorpsAccord(staff, xAccord, xMesureAccord, signs, &index, end, temps, m, traceCorps, sens,
                             passeAccroche, 0, noteVersEcran, indexEffet, propre ? 0 : 1, r, nullptr,
                             tablature != nullptr ? 1 : 0, &passes);
        if ((passes & kPassesSansAccroche) == 0) sansAccroche = false;
        if (enregistre && !deborde) {
            if (parcours->nb < kPasParcours)
                parcours->pas[parcours->nb++] = {avant, temps, m, xAccord, xMesureAccord, precedent, passes};
            else
                deborde = true;
        }
        if (index <= avant) break;
        const Signe& s = signs[index - 1];
        if ((s.flags & kFlagAccord) != 0) continue;
        int32_t d = s.duree;
        const int32_t p = s.posEngraver;
        if (d <= 0) continue;
        bool finMesure = false;
        const int32_t finSysteme = FinSystemeSignes();
        for (int garde = 0; garde < 10000; garde++) {
            if (mFin != m + 1) {
                mFin = m + 1;
                tFinMesure = CvtMesureEnTemps(score, mFin);
            }
            const int32_t restant = tFinMesure - temps;
            if (restant <= 0 || d < restant) break;
            d -= restant;
            temps += restant;
            // A note still sounding past the system's end: nothing after it in this run is seen
            // here, and stepping on through its measures would cost as many as it lasts.
            if (d > 0 && temps > finSysteme) {
                r = 0;
                break;
            }
            if (xMesure != -32768)
                xMesure += CvtMesureEnPixelEcranDebutMesure(score, m + 1) - CvtMesureEnPixelEcranDebutMesure(score, m);
            if (lineaireEspacement) {
                fx = base + float(CvtDureeEnPixelEcranDansMesure(score, ecoule + restant, m)) +
                     float(CvtMesureEnMargeDroiteMesureEcran(score, m));
            } else {
                const int32_t T = TotalEngraver(table, m);
                if (T > 0)
                    fx = fx + float(CvtMesureEnMargeDroiteMesureEcran(score, m)) +
                         float(CvtMesureEnTailleUtileMesureEcran(score, m)) * float(T - p) / float(T);
                apresBarre = true;
            }
            fx += float(CalculeMargeDebutMesureEcran(score, m + 1));
            m++;
            ecoule = 0;
            if (d == 0) {
                base = fx;
                finMesure = true;
                break;
            }
        }
        if (finMesure) continue;
        temps += d;
        if (lineaireEspacement || end <= index) {
            ecoule += d;
            fx = base + float(CvtDureeEnPixelEcranDansMesure(score, ecoule, m));
        } else {
            const int32_t T = TotalEngraver(table, m);
            if (m < (*score)->nbMesures && T > 0) {
                const int32_t w = apresBarre ? signs[index].posEngraver : signs[index].posEngraver - p;
                fx = fx + float(CvtMesureEnTailleUtileMesureEcran(score, m)) * float(w) / float(T);
            }
            base = fx;
            ecoule += d;
            apresBarre = false;
        }
    } while (r != 0);
    if (enregistre) {
        parcours->fin = index;
        parcours->xMesureFin = xMesure;
        parcours->sansAccroche = sansAccroche;
        parcours->complet = !deborde;
    }

    LargeurBarre = (*staff)->affichage.epaisseurBarre;
    EcartBarre = (*staff)->affichage.ecartBarres;
    if (TabQueue != nullptr) {
        if (tigesTab != 0 && tablature != nullptr && *tablature != nullptr)
            TraceTigesRythmeTablature(staff, collecteTuplets, tigesTab,
                                      *reinterpret_cast<const Tablature*>(*tablature));
        else
            TraceTiges(staff, collecteTuplets, passeAccroche, true, tablature);
    }
    LibereTabCorps();
    // The hooked chords' beams: the segments leaving them, once, after both hooked passes drew
    // the heads (a segment turns its source's stem, which would move it to the other pass); they
    // are drawn when every staff of the system is placed.
    if (passeAccroche != 0 && sens == 1 && propre && tigesTab == 0 && !(rejoue && parcours->sansAccroche))
        TraceSegmentsAccrocheRun(staff, xMesure, measure, first, index);
    return index;
}
}  // namespace

int32_t TraceNotesDansUnSens(PorteeHandle staff, int32_t x, int32_t xMesure, Signe* signs, int32_t first, int32_t end,
                             int32_t measure, uint8_t traceCorps, uint8_t collecteTuplets, uint8_t sens,
                             uint8_t passeAccroche, uint8_t propreNoteEcran, int16_t indexEffet, uint8_t lineaire,
                             int16_t tigesTab, Handle tablature)
{
    return TraceNotesUnePasse(staff, x, xMesure, signs, first, end, measure, traceCorps, collecteTuplets, sens,
                              passeAccroche, propreNoteEcran, indexEffet, lineaire, tigesTab, tablature, nullptr);
}

void GardeParcoursAccords(bool oui) { gGardeParcours = oui; }

int32_t TraceNotes(PorteeHandle staff, int32_t x, int32_t xMesure, Signe* signs, int32_t first, int32_t end,
                   int32_t measure, uint8_t traceCorps, int16_t indexEffet, uint8_t lineaire, int16_t tigesTab,
                   Handle tablature)
{
    int32_t resultat = first;
    const uint8_t passes[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Kept on this call's stack: a note's grace notes draw their own chords meanwhile.
    ParcoursAccords parcours;
    for (int k = 0; k < 4; k++) {
        const int32_t r = TraceNotesUnePasse(staff, x, xMesure, signs, first, end, measure, traceCorps, 1, passes[k][0],
                                             passes[k][1], 1, indexEffet, lineaire, tigesTab, tablature,
                                             gGardeParcours ? &parcours : nullptr);
        if (k == 1) resultat = r;
    }
    if (tupletList != nullptr) {
        FusionneTuplets();
        DessineTuplets();
        LibereTupletList();
    }
    return resultat;
}

int32_t AfficheQueuesTablature(PorteeHandle staff, int32_t x, int32_t xMesure, Signe* signs, int32_t first,
                               int32_t end, int32_t measure, uint8_t lineaire)
{
    if (staff == nullptr || (*staff)->typePortee == kPorteeTablature) return first;
    Handle h = gScoreUpcalls.getTablature != nullptr ? gScoreUpcalls.getTablature(staff) : (*staff)->tablature;
    if (h == nullptr || *h == nullptr) return first;
    const uint8_t bits = reinterpret_cast<const Tablature*>(*h)->bitsAffichage;
    if ((bits & kTabAfficheRythme) == 0) return first;
    int16_t tiges = 0;
    if ((bits & kTabQueuesFixes) != 0) tiges = (bits & kTabQueuesEnBas) != 0 ? int16_t(-1) : int16_t(1);
    TraceNotesUnePasse(staff, x, xMesure, signs, first, end, measure, 0, 1, 0, 0, 0, -1, lineaire, tiges, h, nullptr);
    return TraceNotesUnePasse(staff, x, xMesure, signs, first, end, measure, 0, 1, 1, 0, 0, -1, lineaire, tiges, h,
                              nullptr);
}

void TraceExtraGraphiquesNote(PorteeHandle staff, int32_t temps, int32_t x, int32_t xMesure, uint8_t aAlteration,
                              int32_t y, int32_t index, Signe* signe, uint8_t surTablature, int16_t indexEffet,
                              uint8_t traceMarques)
{
    if (staff == nullptr || indexEffet == -1) return;
    if (surTablature == 0) {
        TraceGraceNotes(staff, temps, x, aAlteration, y, index, signe, indexEffet, nullptr, 0);
    } else {
        // On a tablature the grace notes are labels, drawn by the tablature serving the staff.
        Handle h = gScoreUpcalls.getTablature != nullptr ? gScoreUpcalls.getTablature(staff) : (*staff)->tablature;
        const Tablature* t = h != nullptr && *h != nullptr ? reinterpret_cast<const Tablature*>(*h) : nullptr;
        if (t != nullptr && t->vecteurs.traceGraceNotes != nullptr)
            t->vecteurs.traceGraceNotes(staff, Sature16(x), aAlteration, Sature16(y), index, signe, indexEffet);
    }
    TraceLiaisonEntreDeuxNotes(staff, xMesure, index, signe, surTablature, indexEffet);
    if (traceMarques != 0) TraceMarksNote(staff, x, y, index, signe, surTablature, indexEffet);
}

namespace {
int32_t gFinSysteme = INT32_MAX;
int gPagesOuvertes = 0;
uint64_t gPagesTracees = 0, gPageSignes = 0;

// The first sign before `premier` whose link reaches past tDebut (`premier` when none): while a
// page is drawn from the links each staff keeps, otherwise by a search from the staff's first sign.
int32_t PremiereSourceEntrante(PorteeHandle staff, int32_t premier, int32_t tDebut, bool* gardees)
{
    *gardees = gPagesOuvertes > 0;
    if (*gardees) return PremiereSourceLiaisonEntrante(staff, premier, tDebut);
    int32_t i = premier;
    for (int32_t k = premier - 1; k >= 0; k--)
        if ((*(*staff)->signes)[k].indexParamEffet != -1 && IsLiaisonEntrante(staff, k, CvtIndexNoteEnTemps(staff, k), tDebut))
            i = k;
    return i;
}

bool EstSourceEntrante(PorteeHandle staff, bool gardees, int32_t i, int32_t t, int32_t tDebut)
{
    if (!gardees) return IsLiaisonEntrante(staff, i, t, tDebut) != 0;
    return EstSourceLiaisonEntrante(staff, i, tDebut);
}
}  // namespace

void OuvrePageSignes()
{
    if (gPagesOuvertes++ == 0) gPageSignes = ++gPagesTracees;
}

int32_t FinSystemeSignes() { return gFinSysteme; }

uint64_t PageSignesOuverte() { return gPagesOuvertes > 0 ? gPageSignes : 0; }

void FermePageSignes()
{
    if (gPagesOuvertes > 0) gPagesOuvertes--;
}

int32_t TraceNotesStd(PorteeHandle staff, short x, short xMesure, Signe* signes, int32_t, int32_t index,
                      int32_t nbSignes, short mesure, short indexEffet, short lineaire)
{
    return TraceNotes(staff, x, xMesure, signes, index, nbSignes, mesure, 1, indexEffet, uint8_t(lineaire & 0xFF), 0,
                      nullptr);
}

namespace {
// The labels of a run of signs on the tablature that serves the staff, each at the x of its time.
void TraceNotesTablatureRun(PorteeHandle staff, int32_t x0, int32_t xOrigine, int32_t debut, int32_t fin, int32_t temps,
                            bool engraver, EltMesureHandle table)
{
    Handle h = gScoreUpcalls.getTablature != nullptr ? gScoreUpcalls.getTablature(staff) : (*staff)->tablature;
    const Tablature* t = h != nullptr && *h != nullptr ? reinterpret_cast<const Tablature*>(*h) : nullptr;
    if (t == nullptr || t->vecteurs.traceNote == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    for (int32_t k = debut; k < fin && k < (*staff)->nbSignes; k++) {
        Signe s = (*(*staff)->signes)[k];
        const int32_t m = CvtTempsEnMesure(score, temps);
        const int32_t xm = x0 + CvtMesureEnPixelEcranDebutMesure(score, m) - xOrigine;
        int32_t x = x0 + CvtTempsEnPixelEcran(score, temps) - xOrigine;
        if (engraver) {
            const int32_t T = TotalEngraver(table, m);
            x = xm + CalculeMargeDebutMesureEcran(score, m);
            if (T >= 1) x += int32_t(float(CvtMesureEnTailleUtileMesureEcran(score, m)) * float(s.posEngraver) / float(T));
        }
        h = gScoreUpcalls.getTablature != nullptr ? gScoreUpcalls.getTablature(staff) : (*staff)->tablature;
        t = h != nullptr && *h != nullptr ? reinterpret_cast<const Tablature*>(*h) : nullptr;
        if (t == nullptr || t->vecteurs.traceNote == nullptr) return;
        t->vecteurs.traceNote(staff, Sature16(x), Sature16(xm), k, &s, s.indexParamEffet);
        if ((s.flags & kFlagAccord) == 0) temps += s.duree;
    }
}
}  // namespace

void TraceSignesPortee(PorteeHandle staff, int32_t x0, int32_t xOrigine, int32_t debut, int32_t fin)
{
    if (staff == nullptr || (*staff)->partition == nullptr || (*staff)->signes == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    const VecteursPortee& v = (*staff)->vecteurs;
    if (v.traceNotes == nullptr || fin <= 0) return;
    const int32_t nb = (*staff)->nbSignes;
    if (nb <= 0) return;
    const int32_t mDebut = CvtTempsEnMesure(score, debut);
    const int32_t tDebut = CvtMesureEnTemps(score, mDebut);
    const int32_t tFin = CvtMesureEnTemps(score, CvtTempsEnMesure(score, fin - 3) + 1) - 1;
    EltMesureHandle table = GetTabEltMesureEcran(score);
    const bool engraver = IsModeEngraver(score, staff) != 0;
    // Start at the first chord sounding into the system: the first sign at or after the system's
    // start, or the chord before it while that one lasts past the start. Walking the staff from its
    // first sign at every system made drawing a long score grow with the square of its length.
    int32_t i = std::min(CvtTempsEnIndexNote(staff, tDebut), nb);
    while (i > 0) {
        const Signe* signes = *(*staff)->signes;
        int32_t j = i - 1;
        while (j > 0 && (signes[j - 1].flags & kFlagAccord) != 0) j--;
        if (int64_t(CvtIndexNoteEnTemps(staff, j)) + signes[i - 1].duree <= tDebut &&
            !AccrocheVersTemps(staff, i - 1, tDebut))
            break;
        i = j;
    }
    // A link from an earlier sign into the system is drawn from its source: the walk starts there.
    const int32_t premier = i;
    bool gardees = false;
    i = PremiereSourceEntrante(staff, premier, tDebut, &gardees);
    int32_t t = CvtIndexNoteEnTemps(staff, i);
    // The notes slot sees the signs up to the system's end: a beamed run that goes on past it is
    // drawn as far as the system's last chord, and the next system draws the rest from its own
    // first chord. Given the whole staff, each system walked a long run to its end.
    int32_t finSignesSysteme = i;
    {
        const Signe* signes = *(*staff)->signes;
        for (int64_t tk = t; finSignesSysteme < nb && tk <= tFin; finSignesSysteme++)
            if ((signes[finSignesSysteme].flags & kFlagAccord) == 0) tk += signes[finSignesSysteme].duree;
    }
    // Each note's accidental depends on the notes before it in its measure, and every pass over a
    // run asks for it again: the states are carried along the walk instead of rebuilt each time.
    OuvreParcoursAlterations();
    const int32_t finSystemeAvant = gFinSysteme;
    gFinSysteme = tFin;
    OuvreTupletsIsoles(staff);
    while (i < nb && t < tFin) {
        Signe* signes = *(*staff)->signes;
        const Signe& s = signes[i];
        const bool commence = int64_t(t) + s.duree > tDebut || AccrocheVersTemps(staff, i, tDebut) ||
                              (i < premier && EstSourceEntrante(staff, gardees, i, t, tDebut));
        if (!commence) {
            if ((s.flags & kFlagAccord) == 0) t += s.duree;
            i++;
            continue;
        }
        const int32_t m = CvtTempsEnMesure(score, t);
        const int32_t xm = x0 + CvtMesureEnPixelEcranDebutMesure(score, m) - xOrigine;
        int32_t x;
        if (!engraver) {
            x = x0 + CvtTempsEnPixelEcran(score, t) - xOrigine;
        } else {
            const int32_t T = TotalEngraver(table, m);
            x = xm + CalculeMargeDebutMesureEcran(score, m);
            if (T >= 1) x += int32_t(float(CvtMesureEnTailleUtileMesureEcran(score, m)) * float(s.posEngraver) / float(T));
        }
        Signe& dernier = signes[nb - 1];
        dernier.flags = uint16_t(dernier.flags & ~kFlagAccord);
        int32_t suivant = i + 1;
        if (m < NbEntrees(table) && (*table)[m].etatGroupe == 0)
            suivant = v.traceNotes(staff, Sature16(x), Sature16(xm), signes, t, i, std::max(finSignesSysteme, i + 1), short(m),
                                   s.indexParamEffet, 0);
        AfficheQueuesTablature(staff, x, xm, *(*staff)->signes, i, std::max(finSignesSysteme, i + 1), m, 0);
        if (suivant <= i) suivant = i + 1;
        TraceNotesTablatureRun(staff, x0, xOrigine, i, std::min(suivant, nb), t, engraver, table);
        signes = *(*staff)->signes;
        for (int32_t k = i; k < suivant && k < nb; k++)
            if ((signes[k].flags & kFlagAccord) == 0) t += signes[k].duree;
        i = suivant;
    }
    gFinSysteme = finSystemeAvant;
    FermeTupletsIsoles();
    FermeParcoursAlterations();
}
