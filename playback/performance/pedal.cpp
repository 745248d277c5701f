// Pedal marks and their scheduling.
#include "playback/performance/pedal.h"

#include "playback/performance/dynamics.h"
#include "score/conversions/sign_conversions.h"

#include <cstdlib>

namespace {

constexpr int32_t kLongueurPedale = 10079;  // a sixteenth note less one unit

bool EstPedale(const Dynamique& d) { return d.sorte == kSortePedaleBas || d.sorte == kSortePedaleHaut; }

// The first active pedal mark, in table order, whose start is after `apres` (at or after it with
// `inclus`); -1 none.
int32_t Prochaine(PorteeHandle staff, int32_t apres, bool inclus)
{
    int32_t n = 0;
    Dynamique* d = GetDynamiques(staff, &n);
    for (int32_t k = 0; k < n; k++) {
        if (!EstPedale(d[k]) || !DynActif(d[k])) continue;
        if (d[k].tempsDebut > apres || (inclus && d[k].tempsDebut == apres)) return k;
    }
    return -1;
}

void Place(PorteeHandle staff, int32_t k)
{
    ZoneOrgane* zone = &(*staff)->zoneOrgane;
    if (k < 0) {
        zone->prochainePedale = -1;
        return;
    }
    int32_t n = 0;
    Dynamique* d = GetDynamiques(staff, &n);
    zone->prochainePedale = d[k].tempsDebut;
    zone->pedaleEnAttente = DynValeur1(d[k]);
}

}  // namespace

int32_t AjouteObjetPedale(PorteeHandle staff, int32_t t, short profondeur, int32_t haut)
{
    if (staff == nullptr) return -1;
    bool haute = profondeur < 1;
    int32_t n = 0;
    Dynamique* d = GetDynamiques(staff, &n);
    for (int32_t k = 0; k < n; k++) {
        bool memeSorte = d[k].sorte == (haute ? kSortePedaleHaut : kSortePedaleBas);
        bool autreSorte = d[k].sorte == (haute ? kSortePedaleBas : kSortePedaleHaut);
        if (autreSorte && d[k].tempsDebut == t) {
            // An up and a down at one time: the up goes one unit before, so the release comes first.
            t += haute ? -1 : 1;
        } else if (memeSorte && std::abs(int64_t(d[k].tempsDebut) - int64_t(t)) <= kLongueurPedale) {
            DynValeur1(d[k]) = profondeur;
            return -1;
        }
    }
    int32_t i = NewDynamique(staff);
    if (i < 0) return -1;
    d = GetDynamiques(staff, &n);
    SetDefaultDynamique(&d[i], haute ? kSortePedaleHaut : kSortePedaleBas);
    d[i].tempsDebut = t;
    d[i].tempsFin = t + kLongueurPedale;
    DynHaut(d[i]) = haut;
    DynValeur1(d[i]) = profondeur;
    DynBas(d[i]) = haut + GetBasRectStdDynamique(staff, &d[i]);
    return i;
}

void CvtOldParamEffetPedaleEnDynamique(PartitionHandle)
{
    // stub: the native reader keeps no pedal flags of notes yet (the effect record has no field
    // for them); once it does, a down mark of depth 100 and then an up mark of depth 0 at the
    // note's start (top 16) stand for each flag.
}

void PreparePedalePortee(PartitionHandle, PorteeHandle staff, int32_t t)
{
    if (staff == nullptr) return;
    Place(staff, Prochaine(staff, t, true));
}

void TraitePedaleSurPortees(PartitionHandle score, int32_t t)
{
    if (score == nullptr) return;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        ZoneOrgane* zone = &(*staff)->zoneOrgane;
        while (zone->prochainePedale >= 0 && zone->prochainePedale <= t) {
            int32_t fait = zone->prochainePedale;
            if (zone->organe.pedale != nullptr) zone->organe.pedale(staff, zone, zone->pedaleEnAttente);
            zone->pedaleCourante = zone->pedaleEnAttente;
            Place(staff, Prochaine(staff, fait, false));
        }
    }
}
