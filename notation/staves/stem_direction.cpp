// Stem directions by beam group.
#include "notation/staves/stem_direction.h"

#include "notation/staves/accidentals.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/stem_lengths.h"
#include "score/conversions/sign_conversions.h"
#include "score/score_hooks.h"
#include "score/staff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

CrochetsSensTige gCrochetsSensTige = {};

namespace {
constexpr uint16_t kFlagTigeBas = 0x2000;
constexpr uint16_t kFlagMarque = 0x0040;

// A chord: signs joined by the chord flag, cut at the end of the range.
int32_t FinAccord(const Signe* s, int32_t i, int32_t fin)
{
    while (i < fin - 1 && (s[i].flags & kFlagAccord) != 0) i++;
    return i;
}

void AjusteCoules(PorteeHandle staff, int32_t debut, int32_t fin)
{
    if (gCrochetsSensTige.ajusteCouleRange != nullptr) gCrochetsSensTige.ajusteCouleRange(staff, debut, fin, 0);
}
}  // namespace

int32_t EcartMilieuPortee(PorteeHandle staff, const Signe& signe, int32_t index)
{
    if (staff == nullptr) return 0;
    const Portee* p = *staff;
    if (p->vecteurs.note2Ruban == nullptr || !(p->ruban.interligneRuban > 0.0f)) return 0;
    int32_t temps = signe.tempsDebut;
    if (temps <= 0) temps = CvtIndexNoteEnTemps(staff, index);
    Signe copie = signe;
    uint8_t flags = 0;
    // Only the head's step is read: the measure's accidental state is left as it is.
    const uint8_t prise = SetPriseEnCompteAlterations(0);
    const short y = p->vecteurs.note2Ruban(staff, temps, index, &copie, &flags);
    SetPriseEnCompteAlterations(prise);
    const BlocRuban& r = (*staff)->ruban;
    const float ecart = float(int64_t(y) - r.aireRubanHaut - r.decalageHaut);
    return -4 - int32_t(std::lround(ecart / (r.interligneRuban / 2.0f)));
}

void RecalculeSensTigesAutomatiqueZone(PorteeHandle staff, int32_t debut, int32_t fin)
{
    if (staff == nullptr) return;
    const int32_t nb = NbSignesTenus(staff);
    const int32_t d0 = std::max<int32_t>(debut, 0);
    const int32_t f0 = std::min(fin, nb);
    if (f0 <= d0) {
        AjusteCoules(staff, debut, fin);
        return;
    }
    // The placing slot may redraw nothing but may read the sign block: positions are taken first.
    std::vector<int32_t> ecarts(size_t(f0 - d0));
    for (int32_t k = d0; k < f0; k++) ecarts[size_t(k - d0)] = EcartMilieuPortee(staff, (*(*staff)->signes)[k], k);
    auto e = [&](int32_t k) { return ecarts[size_t(k - d0)]; };

    const uint8_t modeTige = (*staff)->fichier.modeTige;
    int32_t i = d0;
    while (i < f0) {
        const int32_t groupe = i;
        int sens = modeTige == 1 ? 1 : modeTige == 2 ? 0 : -1;  // 1 down, 0 up, -1 automatic
        int32_t somme = 0;
        for (;;) {
            const Signe* s = *(*staff)->signes;
            const int32_t dernier = FinAccord(s, i, f0);
            const int32_t duree = s[dernier].duree;
            if (sens < 0) {
                for (int32_t k = i; k <= dernier; k++) {
                    if (sens < 0) {
                        const uint8_t force = GetSensTigeSigne(s[k]);
                        if (force == kSensTigeBas) sens = 1;
                        else if (force == kSensTigeHaut) sens = 0;
                    }
                    // A forcing sign of another voice forces the voice it stands against the other way.
                    if (sens >= 0 && s[k].duree != duree) sens = 1 - sens;
                }
            }
            int32_t valeur = e(dernier);
            bool accroche = (s[dernier].flags & kFlagAccroche) != 0;
            for (int32_t k = dernier - 1; k >= i; k--) {
                accroche = accroche || (s[k].flags & kFlagAccroche) != 0;
                if (s[k].duree != duree) {
                    valeur = valeur < e(k) ? 99 : -99;
                    break;
                }
                if (std::abs(e(k)) > std::abs(valeur)) valeur = e(k);
            }
            somme += valeur;
            i = dernier + 1;
            if (!accroche || i >= f0) break;
        }
        if (sens < 0) sens = somme >= 0 ? 1 : 0;
        for (int32_t c = groupe; c < i;) {
            const int32_t dernier = FinAccord(*(*staff)->signes, c, f0);
            int courant = sens;
            int32_t dureePrecedente = (*(*staff)->signes)[dernier].duree;
            for (int32_t k = dernier; k >= c; k--) {
                Signe& s = (*(*staff)->signes)[k];
                if (s.duree != dureePrecedente) courant = 1 - courant;
                dureePrecedente = s.duree;
                const bool bas = (s.flags & kFlagTigeBas) != 0;
                if (GetSensTigeSigne(s) == kSensTigeAuto && bas != (courant == 1)) {
                    s.flags = uint16_t(s.flags ^ kFlagTigeBas);
                    if (gCrochetsSensTige.muteOrnementsSelonSensTigeNote != nullptr)
                        gCrochetsSensTige.muteOrnementsSelonSensTigeNote(staff, k);
                }
            }
            c = dernier + 1;
        }
    }
    AjusteCoules(staff, debut, fin);
}

void RecalculeSensTigeAccrocheEtCouleSelection(PartitionHandle score)
{
    if (score == nullptr) return;
    const Partition* p = *score;
    const int32_t premiere = std::max<int32_t>(p->premierePortee, 0);
    const int32_t derniere = std::min<int32_t>(p->dernierePortee, int32_t(p->nbPortees) - 1);
    if ((*score)->selectionMarques != 0) {
        // The staves of the selection are those its marks are on.
        for (int32_t n = premiere; n <= derniere; n++) {
            PorteeHandle staff = (*score)->portees[n];
            if (staff == nullptr) continue;
            for (int32_t k = NbSignesTenus(staff) - 1; k >= 0; k--)
                if (((*(*staff)->signes)[k].flags & kFlagMarque) != 0) RecalculeSensTigesAutomatiqueZone(staff, k, k + 1);
        }
        return;
    }
    for (int32_t n = premiere; n <= derniere; n++) {
        PorteeHandle staff = (*score)->portees[n];
        if (staff == nullptr) continue;
        int32_t debut = 0, fin = 0;
        LocaliseIndexStartEnd(score, short(n), &debut, &fin);
        RecalculeSensTigesAutomatiqueZone(staff, debut, fin);
    }
    if (gCrochetsSensTige.ajusteCoulesSelection != nullptr) gCrochetsSensTige.ajusteCoulesSelection(score);
}
