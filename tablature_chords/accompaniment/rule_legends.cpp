// Rule legends (see rule_legends.h). Main thread, after a score is loaded.
#include "tablature_chords/accompaniment/rule_legends.h"

#include "platform/core/string_utils.h"
#include "platform/files/preferences.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/offscreens.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/staff_management.h"
#include "score/effect_records.h"
#include "score/mark_playback.h"
#include "score/measure_table.h"
#include "tablature_chords/accompaniment/rules.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The legends are written in the effect marks' text style.
const TextStyle& StyleLegende() { return pref.stylesTexte[kStyleEffets]; }

int32_t Borne127(int32_t v) { return std::clamp(v, int32_t(-127), int32_t(127)); }

// Removes every legend of the staff's notes (and the records left holding nothing).
void SupprimeLegendes(PorteeHandle staff)
{
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        for (;;) {
            const ParamEffet* e = GetParamEffetIndexNote(staff, i);
            if (e == nullptr || e->marks == nullptr) break;
            const Mark* m = reinterpret_cast<const Mark*>(*e->marks);
            short j = 0;
            const short nb = GetNbMarks(e->marks);
            while (j < nb && m[j].code != kMarkLegende) j++;
            if (j == nb) break;
            SupprimeOrnementNote(staff, i, j);
        }
    }
}

// For each measure, how many measures up to it start a system.
std::vector<int32_t> DebutsSysteme(PartitionHandle score)
{
    EltMesureHandle table = (*score)->tabEltMesure;
    const short n = table != nullptr ? std::max<short>((*score)->nbMesures, 0) : 0;
    std::vector<int32_t> r(size_t(n) + 1, 0);
    for (short m = 0; m < n; m++) r[size_t(m) + 1] = r[size_t(m)] + ((*table)[m].debutSysteme != 0 ? 1 : 0);
    return r;
}

// Whether a measure that starts a system lies after measure `apres` up to measure `jusque`.
bool DebutSystemeEntre(const std::vector<int32_t>& debuts, short apres, short jusque)
{
    auto compte = [&](int m) { return debuts[size_t(std::clamp<int>(m + 1, 0, int(debuts.size()) - 1))]; };
    return compte(jusque) > compte(apres);
}

// Whether a placed rectangle keeps the candidate from being taken, in its band.
bool Gene(const Legende& p, int32_t gauche, int32_t droite, int32_t haut, int32_t bas, bool bandeHaute, int32_t ligne)
{
    if (p.droite <= gauche || p.gauche >= droite) return false;
    if (bandeHaute) return p.haut < ligne && p.bas > haut;
    return p.haut >= ligne && p.haut < bas;
}

// The comparisons a layout may spend on the search of places: a hostile file (a legend on every
// note, a ribbon band of millions of points) must not hang the reading. Past it, the legends left
// stay at their first position.
constexpr int64_t kBudgetPlacement = 20000000;

// Finds the legend's rectangle among those already placed: down the band above the staff, then
// up the band below it, then one legend width to the right, for at most 127 points.
void Place(Legende* l, const std::vector<Legende>& places, PorteeHandle staff, PartitionHandle score, int32_t largeur,
           int32_t h, int32_t w, int64_t* budget)
{
    const BlocRuban& r = (*staff)->ruban;
    const int32_t T = r.aireRubanHaut, B = r.aireRubanBas, L = r.aireRubanHaut + r.decalageHaut;
    const int32_t limiteHaute = L - int32_t(4.5f * r.interligneRuban) - h;
    const int32_t x0 = l->x + w / 2;
    const int32_t course = ZoomRuban(score, 127);
    // An empty name or a font without ascent still moves on.
    const int32_t pasX = std::max<int32_t>(largeur, 1), pasY = std::max<int32_t>(h, 1);
    int32_t gauche = x0, haut = T;
    bool bandeHaute = true;
    // The legends are placed from the right: those placed before lie at or right of their note's
    // x, so once one note lies past the farthest right this search reaches, all earlier ones do.
    const int64_t portee = int64_t(x0) + course + pasX + largeur;
    while (gauche - x0 <= course && *budget > 0) {
        bool libre = true;
        for (size_t k = places.size(); k-- > 0;) {
            const Legende& p = places[k];
            --*budget;
            if (int64_t(p.x) > portee) break;
            if (Gene(p, gauche, gauche + largeur, haut, haut + h, bandeHaute, L)) {
                libre = false;
                break;
            }
        }
        --*budget;
        if (libre) {
            l->gauche = gauche, l->droite = gauche + largeur, l->haut = haut, l->bas = haut + h;
            return;
        }
        if (bandeHaute) {
            haut += pasY;
            if (haut + h > limiteHaute) bandeHaute = false, haut = B - h;
        } else {
            haut -= pasY;
            if (haut < L + h) gauche += pasX, bandeHaute = true, haut = T;
        }
    }
    l->gauche = x0, l->haut = l->y, l->droite = gauche + largeur, l->bas = l->y + h;
}

// Writes the legend into the note's legend mark, adding the mark when it has none.
void EcritLegende(PorteeHandle staff, int32_t index, const char* nom, int32_t dx, int32_t dy)
{
    ParamEffet* e = GetParamEffetIndexNote(staff, index);
    Mark* m = nullptr;
    if (e != nullptr && e->marks != nullptr) {
        Mark* marks = reinterpret_cast<Mark*>(*e->marks);
        for (short j = 0; j < GetNbMarks(e->marks) && m == nullptr; j++)
            if (marks[j].code == kMarkLegende) m = &marks[j];
    }
    if (m == nullptr) {
        const short j = AddMarkNote(staff, index, kMarkLegende, short(dx), short(dy), 0);
        e = GetParamEffetIndexNote(staff, index);
        if (j < 0 || e == nullptr || e->marks == nullptr) return;
        m = &reinterpret_cast<Mark*>(*e->marks)[j];
    }
    const TextStyle& style = StyleLegende();
    strnzcpy(m->texte, nom, sizeof m->texte);
    m->fonte = style.tsFont;
    m->taille = uint8_t(std::clamp<int>(style.tsSize, 1, 255));
    m->style = style.tsFace;
    m->dx = int8_t(dx);
    m->dy = int8_t(dy);
}

}  // namespace

bool CompareLegende(const Legende& a, const Legende& b)
{
    if ((a.aPlacer != 0) != (b.aPlacer != 0)) return a.aPlacer == 0;
    if (a.x != b.x) return a.x > b.x;
    return a.y > b.y;
}

void CalculeLegendesLoisPortee(PartitionHandle score, PorteeHandle staff)
{
    if (score == nullptr || staff == nullptr) return;
    const short premiere = CvtIndexPorteeEnIndexPorteeDebutFusion(score, (*staff)->index);
    const short derniere = CvtIndexPorteeEnIndexPorteeFinFusion(score, (*staff)->index);
    if (premiere < 0 || derniere < premiere || derniere >= (*score)->nbPortees) return;
    bool regles = false;
    for (short p = premiere; p <= derniere; p++) {
        PorteeHandle s = (*score)->portees[p];
        SupprimeLegendes(s);
        short nb = 0;
        regles = regles || (GetLois(s, &nb) != nullptr && nb > 0);
    }
    if (!regles) return;

    // The legend font, at the ribbon's zoom, in the work port when no port is current.
    GrafPtr courant = nullptr;
    GetPort(&courant);
    CGrafPtr ancien = courant == nullptr ? SetPortTemporaire() : nullptr;
    GrafPtr port = nullptr;
    GetPort(&port);
    const TextStyle& style = StyleLegende();
    TextLookZoom(score, style.tsFont, style.tsSize, style.tsFace);
    FontInfo info{};
    GetFontInfo(&info);
    const int32_t h = info.ascent;

    std::vector<Legende> legendes;
    const std::vector<int32_t> debuts = DebutsSysteme(score);
    GardeFondamentale(true);
    for (short p = premiere; p <= derniere; p++) {
        PorteeHandle s = (*score)->portees[p];
        short nbLois = 0;
        if (GetLois(s, &nbLois) == nullptr || nbLois <= 0) continue;
        std::vector<uint8_t> montree(size_t(std::min(nbLois, kMaxLoisJouees)), 0);
        std::vector<short> derniereMesure(montree.size(), -1);
        const int32_t w = (*s)->ruban.largeurTeteRuban;
        int64_t t = 0;  // a damaged file's durations may pass 32 bits; times are held there
        for (int32_t i = 0; i < (*s)->nbSignes; i++) {
            const Signe signe = (*(*s)->signes)[i];
            const int32_t temps = int32_t(std::min<int64_t>(t, INT32_MAX));
            if (!(signe.flags & kFlagAccord)) t += signe.duree;
            if (signe.hauteur < 0) continue;
            const short r = RechercheLoiSelonNote(s, 0, i, &signe, temps);
            if (r < 0 || size_t(r) >= montree.size()) continue;
            const int32_t mode = ModeLegendeLoi(GetLois(s, &nbLois)[r]);
            const short mesure = CvtTempsEnMesure(score, temps);
            bool montre = mode == kLegendeToutes || (mode == kLegendePremiere && !montree[size_t(r)]);
            if (mode == kLegendeSysteme)
                montre = !montree[size_t(r)] || DebutSystemeEntre(debuts, derniereMesure[size_t(r)], mesure);
            if (!montre) continue;
            montree[size_t(r)] = 1;
            derniereMesure[size_t(r)] = mesure;
            Legende l{};
            l.x = CvtIndexNoteEnPixelRubanSelonSensCorps(s, i) + w;
            l.y = CvtIndexNoteEnPosRubanLin(s, i);
            l.index = i, l.loi = r, l.portee = p, l.aPlacer = 1;
            legendes.push_back(l);
        }
    }
    GardeFondamentale(false);

    std::stable_sort(legendes.begin(), legendes.end(), CompareLegende);
    std::vector<Legende> places;
    int64_t budget = kBudgetPlacement;
    for (Legende& l : legendes) {
        if (l.aPlacer == 0) continue;
        PorteeHandle s = (*score)->portees[l.portee];
        short nbLois = 0;
        const char* nom = GetLois(s, &nbLois)[l.loi].nom;
        const int32_t largeur = UTFTextWidth(port, nom, 0, long(strnlen(nom, sizeof(Loi::nom))));
        Place(&l, places, s, score, largeur, h, (*s)->ruban.largeurTeteRuban, &budget);
        places.push_back(l);
    }
    TextSize(0);
    TextFace(0);
    TextFont(0);
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);

    for (const Legende& l : places) {
        PorteeHandle s = (*score)->portees[l.portee];
        short nbLois = 0;
        const Loi& loi = GetLois(s, &nbLois)[l.loi];
        const int32_t dx = Borne127(DeZoomRuban(score, l.gauche - l.x) + 8);
        const int32_t dy = Borne127(DeZoomRuban(score, l.y - l.bas));
        EcritLegende(s, l.index, loi.nom, dx, dy);
    }
}

void CalculeLegendesLoisPartition(PartitionHandle score)
{
    if (score == nullptr) return;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    for (short p = 0; p < (*score)->nbPortees; p++) {
        PorteeHandle s = (*score)->portees[p];
        // A merged run is laid out once, from its first staff.
        if ((*s)->sorteVolatile != 0 || CvtIndexPorteeEnIndexPorteeDebutFusion(score, p) != p) continue;
        CalculeLegendesLoisPortee(score, s);
    }
}
