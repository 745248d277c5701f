// Staff height, text lines and display parameters.
#include "notation/layout/staff_height.h"

#include "notation/layout/measure_numbers.h"
#include "notation/marks/dynamics_display.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/staff_metrics.h"
#include "notation/staves/stem_lengths.h"

#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/effect_records.h"
#include "score/native/native_tablature.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/mac_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

LignesTexteHooks gLignesTexteHooks = {};

namespace {
constexpr uint32_t kTagParametres = FourCC('p', 'r', 'm', 'a');
constexpr uint32_t kTagParametresPortees = FourCC('p', 'r', 'm', 'b');
constexpr short kLigneParoles = 1;
constexpr short kLigneAccords = 2;
// A text line holds as many cells in one measure as the cell table of the lyrics layer.
constexpr int32_t kMaxCellulesMesure = 256;

// Each sign of a staff with its written time, its ribbon y and the ribbon y of its stem's end.
template <class F>
void ParcourtSignesRuban(PorteeHandle staff, F f)
{
    if ((*staff)->vecteurs.note2Ruban == nullptr || (*staff)->signes == nullptr) return;
    int32_t t = 0;
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        Signe s = (*(*staff)->signes)[i];
        const int32_t duree = s.duree, flags = s.flags;
        uint8_t octets = 0;
        const float y = float((*staff)->vecteurs.note2Ruban(staff, t, i, &s, &octets));
        // Copied: the ribbon's slots may move the sign block.
        const Signe original = (*(*staff)->signes)[i];
        const float tige = float(GetTailleRubanTigeNote(staff, &original, i));
        f(t, y, TigeBasSigne(original) ? y + tige : y - tige);
        if ((flags & kFlagAccord) == 0) t += std::max(duree, 0);
    }
}

PorteeHandle PorteeA(PartitionHandle score, int32_t i)
{
    if (score == nullptr || (*score)->portees == nullptr || i < 0 || i >= (*score)->nbPortees) return nullptr;
    return (*score)->portees[i];
}

Tablature* TablaturePropre(PorteeHandle staff)
{
    Handle h = (*staff)->tablature;
    return h != nullptr && *h != nullptr ? reinterpret_cast<Tablature*>(*h) : nullptr;
}

bool LigneAffichee(PorteeHandle staff, short ligne)
{
    if (ligne == kLigneParoles) return (*staff)->fichier.ligneParolesAffichee != 0;
    if (ligne == kLigneAccords) return (*staff)->fichier.ligneAccordsAffichee != 0;
    return false;
}

// What the display parameters keep of a score, then one `ParametresPortee` a staff.
struct ParametresPartition {
    int16_t largeurZoneCle;
    int16_t dpi;
    int16_t zoomRuban;
    float echelleEcran;
    int16_t nbPortees;
    Handle portees;
};

struct ParametresPortee {
    BlocMiseEnPage miseEnPage;     // the staff's screen geometry
    int16_t decalageHautEcran;
    float taillePorteeEcran;
    int16_t decalageTablature;     // the staff's own tablature: its top offset, height and string
    int16_t hauteurTablature;      // spacing at the destination
    float interligneTablature;
    int16_t ligneAccords;          // the chord line's y offset, destination pixels
    int16_t ecartAccords;          // the gap before the chord diagrams
    int16_t hauteurCelluleParoles; // of text line 1, when the lyrics layer gives its record
};
// The staff keeps its playback objects in points from its top: when its lines move down from
// the top by `ecart`, the objects go with them and stay where they were against the music.
void DeplaceDynamiques(PorteeHandle staff, int32_t ecart)
{
    if (ecart == 0 || (*staff)->dynamiques == nullptr) return;
    const int32_t n = std::min<int32_t>((*staff)->nbDynamiques,
                                        int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)));
    auto decale = [ecart](int32_t v) { return int32_t(std::clamp<int64_t>(int64_t(v) + ecart, INT32_MIN, INT32_MAX)); };
    for (int32_t i = 0; i < n; i++) {
        Dynamique& d = reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[i];
        d.position1 = decale(d.position1);
        d.position2 = decale(d.position2);
    }
}
}  // namespace

LigneTexte* GetLigneTextePortee(PorteeHandle staff, short ligne)
{
    if (staff == nullptr || !LigneAffichee(staff, ligne) || gLignesTexteHooks.ligneTexte == nullptr) return nullptr;
    return gLignesTexteHooks.ligneTexte(staff, ligne);
}

void MetsEnFormeLigneTexteAccords(PorteeHandle staff)
{
    if (staff == nullptr) return;
    if (LigneAffichee(staff, kLigneAccords)) {
        if (gLignesTexteHooks.calculeHauteurCelluleLigneTexte != nullptr)
            gLignesTexteHooks.calculeHauteurCelluleLigneTexte(staff, kLigneAccords);
        if (LigneTexte* l = GetLigneTextePortee(staff, kLigneAccords)) l->nbVers = 1;
    } else if (gLignesTexteHooks.disposeTextesKaraoke != nullptr) {
        gLignesTexteHooks.disposeTextesKaraoke(staff, kLigneAccords);
    }
    CheckHauteurPortee(staff);
}

// The room between the chord line and the diagrams below it, in points.
constexpr int32_t kEcartDiagrammesLigneAccords = 2;

short VectTraiteTaquetLigneTexteAccord(PorteeHandle staff, short mesure, short cellule)
{
    if (staff == nullptr) return 1;
    const BlocFichierPortee& f = (*staff)->fichier;
    // Chord-line settings: the second shows the diagrams, the third puts them above the line, the
    // fourth shows the chord name with each diagram.
    if (f.reglagesAccords[1] == 0 || gLignesTexteHooks.accordTaquetMesure == nullptr ||
        gLignesTexteHooks.cvtDefAccordEnIndexDiagramme == nullptr || gLignesTexteHooks.afficheDiagrammeAccord == nullptr)
        return 1;
    const AccordCellule* accord = gLignesTexteHooks.accordTaquetMesure(staff, mesure, cellule);
    if (accord == nullptr) return 1;
    short decalage = 0;
    short index = gLignesTexteHooks.cvtDefAccordEnIndexDiagramme(accord, f.neck, &decalage);
    if (index < 0) return 1;
    Point pen;
    GetPen(&pen);
    const bool avecNom = f.reglagesAccords[3] != 0;
    const int32_t y0 = int32_t((*staff)->miseEnPage.aireEcran.top) + (*staff)->ruban.baseAccordsPage;
    const int32_t h = Zoom(48) + (avecNom ? Zoom(12) : 0);
    Rect aire;
    aire.left = short(pen.h - Zoom(24));
    aire.right = short(pen.h + Zoom(22));
    if (f.reglagesAccords[2] != 0) {
        aire.top = short(y0 - h);
        aire.bottom = short(y0);
    } else {
        // Right below the line: the staff's second chord-line value is the default arpeggio
        // step of its chords, not a gap.
        aire.top = short(y0 + Zoom(kEcartDiagrammesLigneAccords));
        aire.bottom = short(aire.top + h);
    }
    RgnHandle avant = NewRgn();
    GetClip(avant);
    Rect clip = aire;
    if (avant != nullptr) {
        Rect actuel = (*avant)->rgnBBox;
        SectRect(&actuel, &aire, &clip);
    }
    ClipRect(&clip);
    gLignesTexteHooks.afficheDiagrammeAccord(index, decalage, &aire, avecNom ? 1 : 0, (*staff)->fichier.couleurs[2]);
    SetClip(avant);
    DisposeRgn(avant);
    return 1;
}

int32_t GetChordIndexAtTime(PorteeHandle staff, int32_t temps)
{
    if (staff == nullptr || !LigneAffichee(staff, kLigneAccords)) return 0;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr || gLignesTexteHooks.cellulesMesure == nullptr) return 0;
    if (gLignesTexteHooks.calculeAccordsPortee != nullptr) gLignesTexteHooks.calculeAccordsPortee(score, staff);
    short m = CvtTempsEnMesure(score, std::max(temps, 0));
    int32_t o = temps - CvtMesureEnTemps(score, m);
    std::vector<int32_t> debuts(kMaxCellulesMesure);
    int32_t c = 0;
    for (short k = 0; k < m; k++)
        c += std::max(0, gLignesTexteHooks.cellulesMesure(staff, kLigneAccords, k, debuts.data(), kMaxCellulesMesure));
    int32_t n = gLignesTexteHooks.cellulesMesure(staff, kLigneAccords, m, debuts.data(), kMaxCellulesMesure);
    n = std::min(n, kMaxCellulesMesure);
    if (n < 1 || debuts[0] > o) return c;
    int32_t i = 1;
    for (int32_t k = 1; k < n; k++)
        if (debuts[size_t(k)] <= o) i = k + 1;
    return c + i;
}

void AjusteHauteurPortee(PorteeHandle staff, short basMin, bool avecDynamiques, bool avecTiges)
{
    if (staff == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    if ((*staff)->typePortee == kPorteeBatterie) {
        SuppprimeToutesMarkNotesPortee(staff);
        SetLigneBasePortee(staff, short(Zoom(12)));
        if ((*staff)->vecteurs.init != nullptr) (*staff)->vecteurs.init(staff);
        CheckHauteurPortee(staff);
        return;
    }
    if ((*staff)->typePortee != kPorteeSolfege || score == nullptr) return;
    const BlocRuban& r = (*staff)->ruban;
    const float f = r.interligneRuban;
    // Ribbon y: the bottom line lies at the staff's ribbon top plus its base offset.
    const float basLignes = float(int64_t(r.aireRubanHaut) + r.decalageHaut);
    const float hautLignes = basLignes - 4 * f;
    float haut = hautLignes, bas = basLignes;
    auto etend = [&](float y) {
        haut = std::min(haut, y);
        bas = std::max(bas, y);
    };
    ParcourtSignesRuban(staff, [&](int32_t, float y, float tige) {
        etend(y);
        if (avecTiges) etend(tige);
    });
    if (avecDynamiques) {
        // Tempo marks, dynamics, pedal and octave lines above and below the lines.
        const int32_t n = (*staff)->dynamiques != nullptr ? (*staff)->nbDynamiques : 0;
        for (int32_t i = 0; i < n; i++) {
            BigRect aire;
            CalculeAireDynamiqueRuban(staff, i, &aire);
            etend(float(aire.top));
            etend(float(aire.bottom));
        }
    }

    float H = std::trunc(bas - haut + 2 * f);
    float base = std::trunc(f + (basLignes - haut));
    if (base < f * basMin) {
        H += std::trunc(f * basMin - base);
        base = std::trunc(f * basMin);
    }
    const float karaoke = std::max(base, bas - float(r.aireRubanHaut));
    const float numeros = std::trunc(base - 4 * f - 2 * f);
    auto ecran = [&](float ruban) { return short(std::clamp<int32_t>(Zoom(DeZoomRuban(score, int32_t(ruban))), 0, 32767)); };
    const int32_t avant72 = (*staff)->ruban.decalageHaut72;
    SetLigneBasePortee(staff, ecran(base));
    DeplaceDynamiques(staff, int32_t((*staff)->ruban.decalageHaut72) - avant72);
    SetLigneBaseKaraoke(staff, ecran(karaoke));
    SetLigneNumMesure(staff, ecran(std::max(numeros, 0.0f)));
    int32_t hauteur = ecran(H);
    if (const LigneTexte* l = GetLigneTextePortee(staff, kLigneParoles)) {
        hauteur += Zoom(std::min<int32_t>(l->nbVers, 8) * l->hauteurCellule);
        if (avecTiges) hauteur += int32_t(std::trunc(3 * f));
    }
    SetHauteurPortee(staff, short(std::clamp<int32_t>(hauteur, 0, 32767)));
    if ((*staff)->vecteurs.init != nullptr) (*staff)->vecteurs.init(staff);
}

void DepassementsLignesParMesure(PorteeHandle staff, int32_t nbMesures, float* dessus, float* dessous,
                                 float* notesDessous)
{
    if (dessus == nullptr || dessous == nullptr || nbMesures <= 0) return;
    std::fill(dessus, dessus + nbMesures, 0.0f);
    std::fill(dessous, dessous + nbMesures, 0.0f);
    if (notesDessous != nullptr) std::fill(notesDessous, notesDessous + nbMesures, 0.0f);
    if (staff == nullptr || (*staff)->typePortee != kPorteeSolfege) return;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return;
    const BlocRuban& r = (*staff)->ruban;
    const float f = r.interligneRuban;
    if (!(f > 0)) return;
    const float basLignes = float(int64_t(r.aireRubanHaut) + r.decalageHaut);
    const float hautLignes = basLignes - 4 * f;
    const int32_t dernier = std::min<int32_t>(nbMesures, (*score)->nbMesures) - 1;
    if (dernier < 0) return;
    auto mesure = [&](int32_t temps) {
        return std::clamp<int32_t>(CvtTempsEnMesure(score, std::max(temps, 0)), 0, dernier);
    };
    auto etend = [&](int32_t m, float y) {
        dessus[m] = std::max(dessus[m], (hautLignes - y) / f);
        dessous[m] = std::max(dessous[m], (y - basLignes) / f);
    };
    ParcourtSignesRuban(staff, [&](int32_t t, float y, float tige) {
        const int32_t m = mesure(t);
        // The head reaches half an interline either side of its line or space.
        etend(m, y - f / 2);
        etend(m, y + f / 2);
        etend(m, tige);
        if (notesDessous != nullptr)
            notesDessous[m] = std::max(notesDessous[m], (std::max(y + f / 2, tige) - basLignes) / f);
    });
    const int32_t n = (*staff)->dynamiques != nullptr
                          ? std::min<int32_t>((*staff)->nbDynamiques,
                                              int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)))
                          : 0;
    for (int32_t i = 0; i < n; i++) {
        const Dynamique d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[i];
        BigRect aire;
        CalculeAireDynamiqueRuban(staff, i, &aire);
        // Hairpins and octave lines run to their end; a mark stands at its start (the end of a
        // velocity mark is open). A line is counted over 64 measures at most.
        const bool ligne = d.sorte == 1 || d.sorte == 2 || (d.sorte >= 18 && d.sorte <= 21);
        const int32_t de = mesure(d.tempsDebut);
        const int32_t a = ligne ? std::clamp(mesure(d.tempsFin), de, std::min(de + 63, dernier)) : de;
        for (int32_t m = de; m <= a; m++) {
            etend(m, float(aire.top));
            etend(m, float(aire.bottom));
            if (notesDessous != nullptr) notesDessous[m] = std::max(notesDessous[m], (float(aire.bottom) - basLignes) / f);
        }
    }
    // The lyrics under the staff, from their base to their lowest row, where they are sung.
    if (gLignesTexteHooks.basParolesParMesure != nullptr && GetLigneTextePortee(staff, 1) != nullptr) {
        const float i72 = (*staff)->miseEnPage.interligne > 0 ? (*staff)->miseEnPage.interligne : 6.0f;
        std::vector<int16_t> bas(size_t(dernier) + 1, 0);
        gLignesTexteHooks.basParolesParMesure(staff, dernier + 1, bas.data());
        const float base = float(r.baseKaraoke72) - float(r.decalageHaut72);
        for (int32_t m = 0; m <= dernier; m++)
            if (bas[size_t(m)] > 0) dessous[m] = std::max(dessous[m], (base + float(bas[size_t(m)])) / i72);
    }
}

short DeltaPixelSelonTypePortee(int32_t type, float b, float f)
{
    switch (type) {
    case kPorteeSolfege:
    case kPorteeBatterieStd:
        return short(std::trunc(b - 4 * f));
    case kPorteeBatterie:
        return short(std::trunc(b - 2 * f));
    case kPorteeGregorien:
        return short(std::trunc(b - 3 * f));
    case kPorteeTablature:
        // Without its record a tablature staff stands as five lines.
        return short(std::trunc(b - 4 * f));
    default:
        return 0;
    }
}

short CalculeDeltaPixelSelonTypePortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    // A tablature staff that shows no standard notation has its top line at the tablature's top.
    if (const Tablature* t = TablaturePropre(staff);
        t != nullptr && (*staff)->typePortee == kPorteeTablature && (t->bitsAffichage & kTabAfficheSolfege) == 0)
        return t->decalageHautEcran;
    return DeltaPixelSelonTypePortee((*staff)->typePortee, float((*staff)->miseEnPage.basLigneEcran),
                                     (*staff)->miseEnPage.interligneEcran);
}

Handle GetParamAffichage(PartitionHandle score)
{
    if (score == nullptr) return nullptr;
    Handle h = NewHandleMemClear(uint32_t(sizeof(ParametresPartition)), kTagParametres);
    if (h == nullptr) return nullptr;
    int16_t n = std::max<int16_t>((*score)->nbPortees, 0);
    Handle portees = n > 0 ? NewHandleMemClear(uint32_t(sizeof(ParametresPortee)) * uint32_t(n), kTagParametresPortees)
                           : nullptr;
    if (n > 0 && portees == nullptr) {
        LibereHandle(&h);
        return nullptr;
    }
    auto* p = reinterpret_cast<ParametresPartition*>(*h);
    p->largeurZoneCle = (*score)->largeurZoneCle;
    p->dpi = GetDpiDest();
    p->zoomRuban = (*score)->zoomRuban;
    p->echelleEcran = (*score)->echelleEcran;
    p->nbPortees = n;
    p->portees = portees;
    for (int16_t i = 0; i < n; i++) {
        PorteeHandle staff = PorteeA(score, i);
        if (staff == nullptr) continue;
        ParametresPortee& e = reinterpret_cast<ParametresPortee*>(*portees)[i];
        e.miseEnPage = (*staff)->miseEnPage;
        e.decalageHautEcran = (*staff)->ruban.decalageHautEcran;
        e.taillePorteeEcran = (*staff)->ruban.taillePorteeEcran;
        e.ligneAccords = (*staff)->ruban.baseAccordsPage;
        e.ecartAccords = (*staff)->fichier.valeursAccords[1];
        if (const Tablature* t = TablaturePropre(staff)) {
            e.decalageTablature = t->decalageHautEcran;
            e.hauteurTablature = t->hauteurEcran;
            e.interligneTablature = t->interligneEcran;
        }
        if (gLignesTexteHooks.ligneTexte != nullptr)
            if (const LigneTexte* l = gLignesTexteHooks.ligneTexte(staff, kLigneParoles))
                e.hauteurCelluleParoles = l->hauteurCellule;
    }
    return h;
}

void SetParamAffichage(PartitionHandle score, Handle parametres)
{
    if (parametres == nullptr) return;
    auto* p = reinterpret_cast<ParametresPartition*>(*parametres);
    Handle portees = p->portees;
    if (score != nullptr) {
        SetDpiDest(p->dpi);
        (*score)->largeurZoneCle = p->largeurZoneCle;
        (*score)->zoomRuban = p->zoomRuban;
        (*score)->echelleEcran = p->echelleEcran;
        // Staves are put back by their place in the score: a staff list changed meanwhile (one
        // added or removed) gets back only the entries both lists have.
        int32_t n = portees != nullptr ? int32_t(GetTailleHandle(portees) / sizeof(ParametresPortee)) : 0;
        n = std::min<int32_t>({n, p->nbPortees, (*score)->nbPortees});
        for (int32_t i = 0; i < n; i++) {
            PorteeHandle staff = PorteeA(score, i);
            if (staff == nullptr) continue;
            const ParametresPortee& e = reinterpret_cast<const ParametresPortee*>(*portees)[i];
            (*staff)->miseEnPage = e.miseEnPage;
            (*staff)->ruban.decalageHautEcran = e.decalageHautEcran;
            (*staff)->ruban.taillePorteeEcran = e.taillePorteeEcran;
            (*staff)->ruban.baseAccordsPage = e.ligneAccords;
            (*staff)->fichier.valeursAccords[1] = e.ecartAccords;
            if (Tablature* t = TablaturePropre(staff)) {
                t->decalageHautEcran = e.decalageTablature;
                t->hauteurEcran = e.hauteurTablature;
                t->interligneEcran = e.interligneTablature;
            }
            if (gLignesTexteHooks.ligneTexte != nullptr)
                if (LigneTexte* l = gLignesTexteHooks.ligneTexte(staff, kLigneParoles))
                    l->hauteurCellule = e.hauteurCelluleParoles;
        }
    }
    LibereHandle(&portees);
    LibereHandle(&parametres);
}
