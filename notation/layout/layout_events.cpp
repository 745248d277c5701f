// Staff layout events.
#include "notation/layout/layout_events.h"

#include "notation/layout/staff_height.h"
#include "notation/pages/page_records.h"
#include "platform/core/memory.h"
#include "score/key_clef_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr uint32_t kTagEvenements = FourCC('e', 'v', 't', 's');

int32_t Nb(PorteeHandle staff)
{
    return staff != nullptr ? GetNbStaffHeightEvts((*staff)->evtHauteurs) : 0;
}

EvtMiseEnPage* Evts(PorteeHandle staff) { return reinterpret_cast<EvtMiseEnPage*>(*(*staff)->evtHauteurs); }

void Retire(PorteeHandle staff, int32_t k)
{
    int32_t n = Nb(staff);
    if (k < 0 || k >= n) return;
    if (n == 1) {
        LibereHandle(&(*staff)->evtHauteurs);
        return;
    }
    EvtMiseEnPage* e = Evts(staff);
    std::memmove(e + k, e + k + 1, sizeof(EvtMiseEnPage) * size_t(n - k - 1));
    RetailleHandle((*staff)->evtHauteurs, int32_t(sizeof(EvtMiseEnPage)) * (n - 1));
}

// The staves of the merged run that starts at the staff (the staff alone when not merged).
template <typename F>
void SurRunFusionne(PorteeHandle staff, F f)
{
    PartitionHandle score = (*staff)->partition;
    f(staff);
    if (score == nullptr || (*score)->portees == nullptr) return;
    short i = (*staff)->index;
    for (short k = i; k >= 0 && k < (*score)->nbPortees - 1; k++) {
        if ((*(*score)->portees[k])->fusionneAvecSuivante == 0) break;
        f((*score)->portees[k + 1]);
    }
}
}  // namespace

void DisposeStaffHeightEvts(PorteeHandle staff)
{
    if (staff != nullptr) LibereHandle(&(*staff)->evtHauteurs);
}

int32_t ExtractStaffHeightEvt(PorteeHandle staff, uint32_t sorte, short premiere, short derniere)
{
    int32_t n = Nb(staff);
    for (int32_t k = 0; k < n; k++) {
        const EvtMiseEnPage& e = Evts(staff)[k];
        if (e.sorte == sorte && e.mesure >= premiere && e.mesure <= derniere) return e.valeur;
    }
    return 0;
}

int32_t StaffHeightEvtIndex::Valeur(PorteeHandle staff, uint32_t sorte, short premiere, short derniere)
{
    // A few events are read faster than indexed.
    constexpr int32_t kPeuDEvenements = 32;
    const int32_t n = Nb(staff);
    if (n < kPeuDEvenements || premiere < 0 || derniere >= nbMesures_ || premiere > derniere)
        return ExtractStaffHeightEvt(staff, sorte, premiere, derniere);
    auto [it, nouvelle] = tables_.try_emplace({staff, sorte});
    Table& t = it->second;
    if (nouvelle) {
        t.rang.assign(size_t(nbMesures_), -1);
        t.valeur.assign(size_t(nbMesures_), 0);
        const EvtMiseEnPage* e = Evts(staff);
        for (int32_t k = 0; k < n; k++) {
            if (e[k].sorte != sorte || e[k].mesure < 0 || e[k].mesure >= nbMesures_ || t.rang[size_t(e[k].mesure)] >= 0)
                continue;
            t.rang[size_t(e[k].mesure)] = k;
            t.valeur[size_t(e[k].mesure)] = e[k].valeur;
        }
    }
    int32_t premier = -1, valeur = 0;
    for (int32_t m = premiere; m <= derniere; m++) {
        const int32_t r = t.rang[size_t(m)];
        if (r >= 0 && (premier < 0 || r < premier)) premier = r, valeur = t.valeur[size_t(m)];
    }
    return valeur;
}

short SearchEventAndCreate(PorteeHandle staff, uint32_t sorte, short mesure, int32_t valeur)
{
    if (staff == nullptr) return -1;
    int32_t n = Nb(staff);
    for (int32_t k = 0; k < n; k++) {
        EvtMiseEnPage& e = Evts(staff)[k];
        if (e.sorte == sorte && e.mesure == mesure) {
            e.valeur = valeur;
            return short(k);
        }
    }
    if (n >= INT16_MAX) return -1;
    uint32_t taille = uint32_t(sizeof(EvtMiseEnPage)) * uint32_t(n + 1);
    if (!AgranditTable(&(*staff)->evtHauteurs, taille, kTagEvenements)) return -1;
    Evts(staff)[n] = EvtMiseEnPage{sorte, mesure, valeur};
    return short(n);
}

void AddEventStaffHeighRange(PorteeHandle staff, uint32_t sorte, short premiere, short derniere, int32_t valeur)
{
    if (staff == nullptr) return;
    auto pose = [&](PorteeHandle p) {
        for (int32_t m = premiere; m <= derniere; m++) SearchEventAndCreate(p, sorte, short(m), valeur);
    };
    if (sorte == kEvtParoles || sorte == kEvtAccords)
        pose(staff);
    else
        SurRunFusionne(staff, pose);
}

namespace {
// The hidden-lyrics events: over each run of measures with the same non-zero value, every pass
// whose bit is set is hidden (each mapped to its row at the run's first measure as the rows stand
// after the passes hidden before it).
void CacheRangeesParolesSelonEvts(PartitionHandle score, PorteeHandle staff, short nbMesures)
{
    if (gLignesTexteHooks.cacheRangeeParoles == nullptr) return;
    bool aucun = true;
    for (int32_t k = 0; k < Nb(staff) && aucun; k++) aucun = Evts(staff)[k].sorte != kEvtParolesCachees;
    if (aucun) return;
    std::vector<int32_t> valeurs(size_t(std::max<short>(nbMesures, 0)), 0);
    for (int32_t k = Nb(staff) - 1; k >= 0; k--) {
        const EvtMiseEnPage& e = Evts(staff)[k];
        if (e.sorte == kEvtParolesCachees && e.mesure >= 0 && e.mesure < nbMesures) valeurs[size_t(e.mesure)] = e.valeur;
    }
    int32_t valeur = 0;
    short debut = 0;
    for (short m = 0; m <= nbMesures; m++) {
        const int32_t v = m < nbMesures ? valeurs[size_t(m)] : -1;
        if (v == valeur) continue;
        if (valeur != 0)
            for (short b = 0; b < 32; b++) {
                if ((uint32_t(valeur) & (1u << b)) == 0) continue;
                const short rangee = CvtPassageKaraokeEnLigneAffichage(staff, debut, b);
                if (rangee >= 0) gLignesTexteHooks.cacheRangeeParoles(score, staff, debut, short(m - 1), rangee);
            }
        valeur = v;
        debut = m;
    }
}
}  // namespace

void CheckStaffHeightEventsPartition(PartitionHandle score)
{
    if (score == nullptr || (*score)->portees == nullptr) return;
    short nbMesures = (*score)->nbMesures;
    for (short i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (staff == nullptr) continue;
        for (int32_t k = Nb(staff) - 1; k >= 0; k--) {
            const EvtMiseEnPage& e = Evts(staff)[k];
            if (e.mesure < 0 || e.mesure >= nbMesures) Retire(staff, k);
        }
        CacheRangeesParolesSelonEvts(score, staff, nbMesures);
        for (int32_t k = Nb(staff) - 1; k >= 0; k--)
            if (Evts(staff)[k].sorte == kEvtParolesCachees) Retire(staff, k);
    }
}

void AjusteStaffHeightEvtQuandDeleteMesures(PartitionHandle score, short premiere, short nombre)
{
    if (score == nullptr || (*score)->portees == nullptr || nombre <= 0) return;
    for (short i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (staff == nullptr) continue;
        int32_t garde = premiere == 0 ? ExtractStaffHeightEvt(staff, kEvtRetraitGauche, 0, 0) : 0;
        bool avaitG = premiere == 0 && garde != 0;
        for (int32_t k = Nb(staff) - 1; k >= 0; k--) {
            EvtMiseEnPage& e = Evts(staff)[k];
            if (e.mesure >= premiere && e.mesure < premiere + nombre)
                Retire(staff, k);
            else if (e.mesure >= premiere + nombre)
                e.mesure = int16_t(e.mesure - nombre);
        }
        if (avaitG) SurRunFusionne(staff, [&](PorteeHandle p) { SearchEventAndCreate(p, kEvtRetraitGauche, 0, garde); });
    }
}
