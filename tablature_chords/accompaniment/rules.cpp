// Note-matching rules (see rules.h).
#include "tablature_chords/accompaniment/rules.h"

#include "notation/staves/accidentals.h"
#include "platform/core/memory.h"
#include "score/conversions/sign_conversions.h"
#include "score/effect_records.h"
#include "score/key_clef_table.h"
#include "score/staff.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kTagLois = FourCC('l', 'o', 'i', 's');
// A file may hold thousands of rules on a staff: the matching tries the first ones only, and the
// fundamental is looked for on the first staves that give one, so that preparing to play stays
// bounded by the size of the score.
constexpr short kMaxPorteesFondamentale = 8;

// The fundamental found last, kept while the rule staves are made (the staves it is read from do
// not change then).
struct CacheFondamentale {
    int profondeur = 0;
    PartitionHandle score = nullptr;
    int32_t temps = -1;
    short hauteur = -1;
};
CacheFondamentale gCache;
constexpr int kDemiTonsDegre[7] = {0, 2, 4, 5, 7, 9, 11};

// An accidental code in semitones (natural and none 0).
int DemiTons(uint8_t code)
{
    switch (code) {
    case 1: return 1;
    case 3: return -1;
    case 4: return 2;
    case 5: return -2;
    default: return 0;
    }
}

bool AlterationConvient(PorteeHandle staff, int32_t index, const Signe* signe, const Loi& loi, int32_t temps,
                        const Tonalite& tonalite)
{
    if (staff == nullptr || index < 0 || index >= (*staff)->nbSignes) return true;
    Signe copie = *signe;
    short pas = 0;
    uint8_t affichee = 0;
    CalcPosAlterationFnNote(staff, &copie, &pas, &affichee, index, temps);
    const int degre = ((pas % 7) + 7) % 7;
    const int s = DemiTons(tonalite.alterations[degre]) + DemiTons(AlterationLoi(loi));
    switch (copie.orthographe & 7) {
    case 0: return s == 0;
    case 1: return s == 1;
    case 3: return s == -1;
    case 4: return s == 2;
    case 5: return s == -2;
    case 2: return AlterationLoi(loi) == 2 || AlterationLoi(loi) == 0;
    default: return true;
    }
}

bool HauteurConvient(PorteeHandle staff, int32_t index, const Signe* signe, const Loi& loi, int32_t temps)
{
    if (signe->hauteur < 0) return false;
    if (!IsLoiClasseHauteur(loi) && !IsLoiRelativeTonalite(loi) && !IsLoiTesteAlteration(loi))
        return signe->hauteur == HauteurLoi(loi);
    Tonalite tonalite;
    if (staff != nullptr && (*staff)->partition != nullptr) CvtTempsEnTonalite(staff, temps, &tonalite);
    else CvtTonaliteStdEnTonalite(0, 1, &tonalite);
    int p = HauteurLoi(loi);
    if (IsLoiRelativeTonalite(loi)) {
        const int degre = std::clamp<int>(tonalite.degreTonique, 0, 6);
        int tonique = kDemiTonsDegre[degre] + (tonalite.alterationTonique == 1 ? 1 : tonalite.alterationTonique == 3 ? -1 : 0);
        tonique = ((tonique + 6) % 12 + 12) % 12 - 6;
        p += tonique;
    }
    const bool ok = IsLoiClasseHauteur(loi) ? ((signe->hauteur - p) % 12 + 12) % 12 == 0 : signe->hauteur == p;
    if (!ok) return false;
    return !IsLoiTesteAlteration(loi) || AlterationConvient(staff, index, signe, loi, temps, tonalite);
}

bool Correspond(PorteeHandle staff, int32_t index, const Signe* signe, const Loi& loi, int32_t temps, bool fondamentale)
{
    if (ClasseLoi(loi) != kLoiQuelconque && signe->hauteur != kLoiQuelconque && ClasseLoi(loi) != signe->hauteur)
        return false;
    if (IsLoiIntervalle(loi)) {
        // Inside the search of the fundamental an interval rule would search it again.
        if (fondamentale || temps < 0 || staff == nullptr || (*staff)->partition == nullptr) return false;
        PartitionHandle score = (*staff)->partition;
        short f;
        if (gCache.profondeur > 0 && gCache.score == score && gCache.temps == temps) {
            f = gCache.hauteur;
        } else {
            f = RechercheHauteurFondamentale(score, temps);
            if (gCache.profondeur > 0) gCache = {gCache.profondeur, score, temps, f};
        }
        if (f < 0 || signe->hauteur < 0) return false;
        if (((signe->hauteur - f + 240) % 12) != (((HauteurLoi(loi) - 60) % 12) + 12) % 12) return false;
    } else if (HauteurLoi(loi) != kLoiQuelconque && !HauteurConvient(staff, index, signe, loi, temps)) {
        return false;
    }
    const int16_t couleur = int16_t(signe->affichage3);
    if (CouleurLoi(loi) != kLoiQuelconque && couleur != -1 && CouleurLoi(loi) != couleur) return false;
    if (IsLoiTesteVelocite(loi) && signe->hauteur >= 0 &&
        (signe->velocite < loi.valeurs2048[0] || signe->velocite > loi.valeurs2048[1]))
        return false;
    if (IsLoiTesteMark(loi)) {
        const ParamEffet* e = staff != nullptr ? GetParamEffetIndexNote(staff, index) : nullptr;
        if (e == nullptr || !IsMarkInParamEffet(e, CodeMarkLoi(loi), nullptr)) return false;
    }
    return true;
}

short Recherche(PorteeHandle staff, short de, int32_t index, const Signe* signe, int32_t temps, bool fondamentale)
{
    short nb = 0;
    GetLois(staff, &nb);
    const short fin = std::min(nb, kMaxLoisJouees);
    for (short r = std::max<short>(de, 0); r < fin; r++) {
        // The rule is copied: the matching may walk other staves' signs.
        const Loi loi = GetLois(staff, &nb)[r];
        if (fondamentale && !IsLoiDonneFondamentale(loi)) continue;
        if (Correspond(staff, index, signe, loi, temps, fondamentale)) return r;
    }
    return -1;
}

}  // namespace

Loi* GetLois(PorteeHandle staff, short* nb)
{
    Handle h = staff != nullptr ? (*staff)->lois : nullptr;
    const int32_t n = h != nullptr ? int32_t(GetTailleHandle(h) / sizeof(Loi)) : 0;
    *nb = short(std::clamp<int32_t>(std::min<int32_t>(n, staff != nullptr ? (*staff)->nbLois : 0), 0, INT16_MAX));
    return *nb > 0 ? reinterpret_cast<Loi*>(*h) : nullptr;
}

short NewLoi(PorteeHandle staff)
{
    if (staff == nullptr) return -1;
    short nb = 0;
    GetLois(staff, &nb);
    if (nb == INT16_MAX) return -1;
    Loi loi;
    std::memset(&loi, 0, sizeof loi);
    if (nb == 0) {
        loi.valeur1 = kLoiQuelconque;
        loi.valeurs[0] = kLoiQuelconque;
        loi.valeurs[1] = kLoiQuelconque;
        loi.valeurs[2] = (*staff)->instrument;
        loi.interrupteurs2048[1] = 1;
        RazNote(&loi.signe, 60, 2 * kDureeNoire);
        loi.signe.velocite = 255;
        loi.signe.dureeJouee = int16_t(0xFFFF);
        loi.signe.decalageJeu = 32767;
        loi.signe.indexParamEffet = -1;
        loi.valeur2 = kLegendePremiere;
        loi.octets1904[4] = 2;
        loi.valeurs2048[1] = 127;
        loi.valeurs2048[3] = 127;
    } else {
        loi = GetLois(staff, &nb)[nb - 1];
        loi.nom[0] = 0;
        loi.effet.marks = nullptr;
        const Handle marques = GetLois(staff, &nb)[nb - 1].effet.marks;
        if (marques != nullptr && (loi.effet.marks = DupHandle(marques)) == nullptr) return -1;
    }
    const int32_t taille = int32_t(nb + 1) * int32_t(sizeof(Loi));
    bool ok = (*staff)->lois == nullptr ? ((*staff)->lois = NewHandleMemClear(uint32_t(taille), kTagLois)) != nullptr
                                        : RetailleHandle((*staff)->lois, taille) != 0;
    if (!ok) {
        DeleteTabMark(&loi.effet.marks);
        return -1;
    }
    reinterpret_cast<Loi*>(*(*staff)->lois)[nb] = loi;
    (*staff)->nbLois = short(nb + 1);
    return nb;
}

Handle DupliqueLois(PorteeHandle staff)
{
    short nb = 0;
    if (GetLois(staff, &nb) == nullptr) return nullptr;
    Handle copie = NewHandleMem(uint32_t(nb) * sizeof(Loi), kTagLois);
    if (copie == nullptr) return nullptr;
    std::memcpy(*copie, *(*staff)->lois, size_t(nb) * sizeof(Loi));
    Loi* l = reinterpret_cast<Loi*>(*copie);
    for (short k = 0; k < nb; k++) {
        if (l[k].effet.marks == nullptr) continue;
        if ((l[k].effet.marks = DupHandle(l[k].effet.marks)) != nullptr) continue;
        for (short j = 0; j < k; j++) DeleteTabMark(&l[j].effet.marks);
        LibereHandle(&copie);
        return nullptr;
    }
    return copie;
}

void DisposeLoisPortee(PorteeHandle staff)
{
    if (staff == nullptr) return;
    short nb = 0;
    Loi* l = GetLois(staff, &nb);
    for (short k = 0; k < nb; k++) DeleteTabMark(&l[k].effet.marks);
    LibereHandle(&(*staff)->lois);
    (*staff)->nbLois = 0;
}

bool IsPorteeLois(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->typePortee == kPorteeBatterie) return false;
    return (*staff)->nbLois > 0 || (*staff)->typePortee == kPorteeBatterieStd;
}

bool IsNoteMatchLoi(PorteeHandle staff, int32_t index, const Signe* signe, const Loi* loi, int32_t temps)
{
    return signe != nullptr && loi != nullptr && Correspond(staff, index, signe, *loi, temps, false);
}

short RechercheLoiSelonNote(PorteeHandle staff, short de, int32_t index, const Signe* signe, int32_t temps)
{
    if (staff == nullptr || signe == nullptr) return -1;
    return Recherche(staff, de, index, signe, temps, false);
}

short RechercheHauteurFondamentale(PartitionHandle score, int32_t temps)
{
    if (score == nullptr || temps < 0) return -1;
    short vues = 0;
    for (short p = 0; p < (*score)->nbPortees && vues < kMaxPorteesFondamentale; p++) {
        PorteeHandle staff = (*score)->portees[p];
        short nb = 0;
        const Loi* lois = GetLois(staff, &nb);
        bool donne = false;
        for (short r = 0; r < std::min(nb, kMaxLoisJouees) && !donne; r++) donne = IsLoiDonneFondamentale(lois[r]);
        if (!donne || (*staff)->nbSignes <= 0) continue;
        vues++;
        int32_t i = CvtTempsEnIndexNote(staff, temps);
        if (i >= (*staff)->nbSignes || (i > 0 && GetTempsLastCvtTempsEnIndxNote() > temps)) i--;
        if (i < 0) continue;
        while (i > 0 && ((*(*staff)->signes)[i - 1].flags & kFlagAccord)) i--;
        for (int32_t j = i; j < (*staff)->nbSignes; j++) {
            const Signe s = (*(*staff)->signes)[j];
            if (Recherche(staff, 0, j, &s, temps, true) >= 0) return s.hauteur;
            if (!(s.flags & kFlagAccord)) break;
        }
    }
    return -1;
}

void MarqueLoisUtiles(PorteeHandle staff, std::vector<bool>* utiles)
{
    short nb = 0;
    GetLois(staff, &nb);
    utiles->assign(size_t(std::min(nb, kMaxLoisJouees)), false);
    if (staff == nullptr || utiles->empty()) return;
    int64_t t = 0;  // a damaged file's durations may pass 32 bits; times are held there
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        const Signe s = (*(*staff)->signes)[i];
        const int32_t temps = int32_t(std::min<int64_t>(t, INT32_MAX));
        for (short r = RechercheLoiSelonNote(staff, 0, i, &s, temps); r >= 0;) {
            (*utiles)[size_t(r)] = true;
            if (!IsLoiContinue(GetLois(staff, &nb)[r])) break;
            r = RechercheLoiSelonNote(staff, short(r + 1), i, &s, temps);
        }
        if (!(s.flags & kFlagAccord)) t += s.duree;
    }
}

bool IsLoiUtile(PorteeHandle staff, short loi)
{
    std::vector<bool> utiles;
    MarqueLoisUtiles(staff, &utiles);
    return loi >= 0 && loi < short(utiles.size()) && utiles[size_t(loi)];
}

void GardeFondamentale(bool debut)
{
    gCache.profondeur += debut ? 1 : -1;
    if (gCache.profondeur <= 0) gCache = CacheFondamentale{};
}
