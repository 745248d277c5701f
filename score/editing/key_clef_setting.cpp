// Setting keys and clefs on staves, and the notes that follow a change.
#include "score/editing/key_clef_setting.h"

#include "platform/graphics/big_rect.h"
#include "platform/core/notation_hooks.h"
#include "score/measure_table.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/sign_conversions.h"
#include "score/effect_records.h"
#include "score/staff.h"
#include "score/editing/staff_management.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// A key change from major to minor moves each step of the major scale onto the minor one.
const int8_t DemiTonMajeur2Mineur[12] = {0, 1, 2, 3, 3, 5, 6, 7, 8, 8, 9, 10};

void FixeToutAccordNonCalcule(PartitionHandle score)
{
    if (score == nullptr || (*score)->portees == nullptr) return;
    for (short i = 0; i < (*score)->nbPortees; i++) FixeAccordsNonCalcules((*score)->portees[i]);
}

short NbMesures(PartitionHandle score) { return score != nullptr ? (*score)->nbMesures : 0; }

// The effect index of the entry at the measure, so that rewriting its flags keeps its record.
short EffetEntree(PorteeHandle staff, short mesure)
{
    short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
    if (k < 0) return -1;
    int32_t nb;
    return GetEntreesTabTonalite(staff, &nb)[k].indexParamEffet;
}

// The vertical origin of a staff on the ribbon, from which sign positions are counted.
int32_t OrigineVerticale(PorteeHandle staff) { return (*staff)->ruban.aireRubanHaut + (*staff)->ruban.decalageHaut; }

// Mode 3: every note of the measures the change reaches keeps its place on the staff and is read
// again under the new clef and key, measure by measure, through a scratch staff that carries the
// new state. The measure's signs are copied into the scratch staff behind a rest that keeps their
// times, chords included, so that its slots see them where they stand.
void RelitMesures(PartitionHandle score, PorteeHandle staff, short mesure, const Clef* clef, const Tonalite* tonalite)
{
    VecteursPortee v = (*staff)->vecteurs;
    if (v.note2Ruban == nullptr) return;
    short fin = RechercheMesureEndChangeClefTonalite(score, staff, mesure, clef, tonalite);
    Tonalite ancienne, appliquee;
    Clef ancienneCle, cleAppliquee;
    CvtMesureEnTonalite(staff, mesure, &ancienne);
    CvtMesureEnClef(staff, mesure, &ancienneCle);
    appliquee = tonalite != nullptr ? *tonalite : ancienne;
    cleAppliquee = clef != nullptr ? *clef : ancienneCle;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    DisableCalculTabElt(score);
    PorteeHandle brouillon = NewPortee(score, (*staff)->typePortee);
    if (brouillon == nullptr) {
        EnableCalculTabElt(score);
        return;
    }
    // Sized and lined like the staff.
    if (gScoreUpcalls.initTaillePorteeComme != nullptr) {
        gScoreUpcalls.initTaillePorteeComme(staff, brouillon);
    } else {
        (*brouillon)->ruban = (*staff)->ruban;
        (*brouillon)->miseEnPage = (*staff)->miseEnPage;
    }
    std::memcpy((*brouillon)->affichage.lignesVisibles, (*staff)->affichage.lignesVisibles,
                sizeof((*staff)->affichage.lignesVisibles));
    VecteursPortee vb = (*brouillon)->vecteurs;
    bool tonaliteSuivie = false, cleSuivie = false;
    for (int32_t m = mesure; m < fin; m++) {
        Tonalite t;
        Clef c;
        CvtMesureEnTonalite(staff, short(m), &t);
        CvtMesureEnClef(staff, short(m), &c);
        if (tonaliteSuivie || !CmpTonalite(&t, &ancienne)) {
            tonaliteSuivie = true;
            appliquee = t;
        }
        if (!CmpClef(&c, &ancienneCle)) cleSuivie = true;
        if (cleSuivie && (CvtMesureEnVisible(staff, short(m)) & 1) != 0) cleAppliquee = c;
        int32_t debut = CvtMesureEnIndexNote(score, staff, m);
        int32_t arret = std::min(CvtMesureEnIndexNote(score, staff, m + 1), NbSignesTenus(staff));
        if (debut >= arret) continue;
        // 1. The scratch staff holds the new state and the measure's signs at their times.
        DisposeNotes(brouillon);
        FixeTonaliteEtClefMesure(score, brouillon, short(m), &appliquee, &cleAppliquee, 0, 7,
                                 CvtMesureEnRappel(staff, short(m)), -1);
        int32_t t0 = CvtIndexNoteEnTemps(staff, debut);
        std::vector<Signe> copie;
        if (t0 > 0) copie.push_back([t0] {
            Signe r;
            RazNote(&r, kSigneSilence, t0);
            return r;
        }());
        int32_t decalage = int32_t(copie.size());
        for (int32_t i = debut; i < arret; i++) {
            const Signe& o = (*(*staff)->signes)[i];
            Signe n;
            RazNote(&n, o.hauteur, o.duree);
            n.flags = uint16_t(o.flags & kFlagAccord);
            copie.push_back(n);
        }
        int32_t blocs = (int32_t(copie.size()) + kBlocSignes - 1) / kBlocSignes;
        if (!RetailleHandle(reinterpret_cast<Handle>((*brouillon)->signes), int32_t(sizeof(Signe)) * blocs * kBlocSignes))
            break;
        std::memcpy(*(*brouillon)->signes, copie.data(), sizeof(Signe) * copie.size());
        (*brouillon)->nbSignes = int32_t(copie.size());
        ClrTurboCvtTempsEnIndexNote(brouillon, 0);
        // 2. Each note's place on the staff, read back under the new state.
        for (int32_t i = debut; i < arret; i++) {
            int32_t j = decalage + (i - debut);
            Signe o = (*(*staff)->signes)[i];
            if (o.hauteur < 0) continue;
            int32_t temps = CvtIndexNoteEnTemps(staff, i);
            uint8_t flags = 0;
            int32_t y = v.note2Ruban(staff, temps, i, &o, &flags);
            y = y - OrigineVerticale(staff) + OrigineVerticale(brouillon);
            Signe lu = (*(*brouillon)->signes)[j];
            if (vb.hauteurRuban2Note != nullptr) {
                vb.hauteurRuban2Note(brouillon, y, temps, flags, &lu, 0);
            } else if (vb.ruban2Note != nullptr) {
                BigPt point = {CvtTempsEnPixelRuban(score, temps), y};
                vb.ruban2Note(brouillon, &point, flags, &lu, 0);
            } else {
                continue;
            }
            Signe& d = (*(*brouillon)->signes)[j];
            d.hauteur = lu.hauteur;
            d.orthographe = lu.orthographe;
        }
        // 3. The staff's signs take the pitches and spellings read.
        for (int32_t i = debut; i < arret; i++) {
            const Signe& d = (*(*brouillon)->signes)[decalage + (i - debut)];
            Signe& o = (*(*staff)->signes)[i];
            if (o.hauteur < 0 || d.hauteur < 0) continue;
            o.hauteur = d.hauteur;
            o.orthographe = d.orthographe;
        }
    }
    short index = (*brouillon)->index;
    DisposePorteeIndex(score, index, 0);
    EnableCalculTabElt(score);
    FixeTablatureEtAccordsNonCalcules(staff);
}

// The first measure after `mesure`, before the score's end n, that shows a change of the kind
// (bit 2 a key, 1 a clef) or holds a key (clef) other than the one at `mesure`; n when none (and
// never before mesure + 1). A measure without an entry shows no key or clef and keeps the state
// of the one before it, so only the entries after `mesure` are looked at.
int32_t FinEtatMesure(PorteeHandle staff, short mesure, int32_t n, bool cle)
{
    int32_t nb;
    const TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
    const int32_t bit = cle ? 1 : 2;
    Tonalite t0;
    Clef c0;
    CvtMesureEnTonalite(staff, mesure, &t0);
    CvtMesureEnClef(staff, mesure, &c0);
    // A drum staff keeps the default key and clef whatever its entries hold.
    const bool defauts = staff == nullptr || (*staff)->typePortee == kPorteeBatterieStd;
    for (int32_t k = CvtNumMesureEnLastIndxTabTonalite(staff, mesure) + 1; k < nb && e[k].mesure < n; k++) {
        bool change = (e[k].visible & bit) != 0;
        if (!change && !defauts) change = cle ? !CmpClef(&e[k].clef, &c0) : !CmpTonalite(&e[k].tonalite, &t0);
        if (change) return e[k].mesure;
    }
    return std::max<int32_t>(int32_t(mesure) + 1, n);
}
}  // namespace

short RechercheMesureEndChangeClefTonalite(PartitionHandle score, PorteeHandle staff, short mesure, const Clef* clef,
                                           const Tonalite* tonalite)
{
    int32_t fin = mesure;
    int32_t n = NbMesures(score);
    if (tonalite != nullptr) fin = std::max(fin, FinEtatMesure(staff, mesure, n, false));
    if (clef != nullptr) fin = std::max(fin, FinEtatMesure(staff, mesure, n, true));
    return short(std::min<int32_t>(fin, INT16_MAX));
}

void TransposeMesures(PartitionHandle score, PorteeHandle staff, short mesure, const Clef* clef,
                      const Tonalite* tonalite, short mode)
{
    if (score == nullptr || staff == nullptr || mode == kTranspositionAucune) return;
    if ((*staff)->typePortee != kPorteeSolfege) return;
    if (mode == kTranspositionRelecture) {
        RelitMesures(score, staff, mesure, clef, tonalite);
        return;
    }
    if (mode != kTranspositionHaut && mode != kTranspositionBas) return;
    short fin = RechercheMesureEndChangeClefTonalite(score, staff, mesure, clef, tonalite);
    Tonalite ancienne;
    CvtMesureEnTonalite(staff, mesure, &ancienne);

    int carte[128];
    if (tonalite == nullptr || CmpTonalite(tonalite, &ancienne)) {
        for (int p = 0; p < 128; p++) carte[p] = p + (mode == kTranspositionHaut ? 12 : -12);
    } else {
        int o = CvtTonaliteEnDemiTonTonique(&ancienne);
        int t = CvtTonaliteEnDemiTonTonique(tonalite);
        bool majeurVersMineur = ancienne.mode != 0 && tonalite->mode == 0;
        for (int p = 0; p < 128; p++) {
            // Below the old tonic there is no whole scale step to map; those notes move as the tonic.
            if (majeurVersMineur && p >= o)
                carte[p] = t + DemiTonMajeur2Mineur[(p - o) % 12] + 12 * ((p - o) / 12);
            else
                carte[p] = p + t - o;
        }
        int d = t - o;
        for (int p = 0; p < 128; p++) {
            if (d < 0 && mode == kTranspositionHaut) carte[p] += 12;
            if (d > 0 && mode == kTranspositionBas) carte[p] -= 12;
        }
    }
    for (int p = 0; p < 128; p++) carte[p] = std::clamp(carte[p], 0, 127);

    int32_t debut = CvtMesureEnIndexNote(score, staff, mesure);
    int32_t arret = CvtMesureEnIndexNote(score, staff, fin);
    int32_t nb = NbSignesTenus(staff);
    arret = std::min(arret, nb);
    Signe* s = *(*staff)->signes;
    for (int32_t i = std::max<int32_t>(debut, 0); i < arret; i++)
        if (s[i].hauteur >= 0) s[i].hauteur = int8_t(carte[s[i].hauteur]);
    FixeTablatureEtAccordsNonCalcules(staff);
}

void FixeTonaliteEtClefMesure(PartitionHandle score, PorteeHandle staff, short mesure, const Tonalite* tonalite,
                              const Clef* clef, short mode, int32_t visible, int32_t rappel, short indexEffet)
{
    if (staff == nullptr || mesure < 0) return;
    PauseMusique(score);
    int32_t nb;
    GetEntreesTabTonalite(staff, &nb);
    if (nb == 0) {
        InsereEltTabTonalite(staff, mesure, tonalite, clef, visible, rappel, indexEffet);
    } else {
        // A key or clef equal to the one in force counts as not given.
        Tonalite enVigueur;
        Clef cleEnVigueur;
        CvtMesureEnTonalite(staff, mesure, &enVigueur);
        CvtMesureEnClef(staff, mesure, &cleEnVigueur);
        Tonalite nouvelle;
        Clef nouvelleCle;
        const Tonalite* t = nullptr;
        const Clef* c = nullptr;
        if (tonalite != nullptr && !CmpTonalite(tonalite, &enVigueur)) {
            nouvelle = *tonalite;
            t = &nouvelle;
        }
        if (clef != nullptr && !CmpClef(clef, &cleEnVigueur)) {
            nouvelleCle = *clef;
            c = &nouvelleCle;
        }
        short finTonalite = RechercheMesureEndChangeClefTonalite(score, staff, mesure, nullptr, t);
        short finCle = RechercheMesureEndChangeClefTonalite(score, staff, mesure, c, nullptr);
        TransposeMesures(score, staff, mesure, c, t, mode);
        InsereEltTabTonalite(staff, mesure, t, c, visible, rappel, indexEffet);
        // Later entries inside the reach of the new state carry it.
        short fin = std::max(finTonalite, finCle);
        // An import sets a key on a table that holds an entry for each measure, so each entry is
        // rewritten in place: it keeps its flags, colour and lyric lines, takes the reminder
        // flags given and loses its effect record (as writing it again at its measure would).
        for (int32_t k = CvtNumMesureEnLastIndxTabTonalite(staff, mesure) + 1;; k++) {
            TabTonalite* entrees = GetEntreesTabTonalite(staff, &nb);
            if (k >= nb || entrees[k].mesure >= fin) break;
            TabTonalite& e = entrees[k];
            if (t != nullptr && e.mesure < finTonalite) e.tonalite = *t;
            if (c != nullptr && e.mesure < finCle) e.clef = *c;
            e.rappel = rappel;
            const short effet = e.indexParamEffet;
            e.indexParamEffet = -1;
            if (effet != -1) DeleteParamEffet(staff, effet);
        }
    }
    SetGrilleAccordNonCalculee(score);
    FixeToutAccordNonCalcule(score);
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
    DePauseMusique(score);
}

short FixeTonaliteMesure(PartitionHandle score, PorteeHandle staff, short mesure, const Tonalite* tonalite, short mode)
{
    if (staff == nullptr) {
        if (score == nullptr || (*score)->portees == nullptr) return 0;
        short fait = 0;
        for (short i = 0; i < (*score)->nbPortees; i++) {
            PorteeHandle s = (*score)->portees[i];
            if (!IsTypePorteeChangeTonalite(s)) continue;
            fait |= FixeTonaliteMesure(score, s, mesure, tonalite, IsTypePorteeTablature(s) ? short(0) : mode);
        }
        return fait;
    }
    if (!IsTypePorteeChangeTonalite(staff)) return 0;
    FixeTonaliteEtClefMesure(score, staff, mesure, tonalite, nullptr, mode, CvtMesureEnVisible(staff, mesure),
                             CvtMesureEnRappel(staff, mesure), EffetEntree(staff, mesure));
    return 1;
}

short FixeClefMesure(PartitionHandle score, PorteeHandle staff, short mesure, const Clef* clef, short mode)
{
    if (staff == nullptr || clef == nullptr || !IsTypePorteeChangeClef(staff)) return 0;
    Clef c = *clef;
    c.noteReference = uint8_t(CvtClefEnNoteDeBase(&c));
    FixeTonaliteEtClefMesure(score, staff, mesure, nullptr, &c, mode, CvtMesureEnVisible(staff, mesure),
                             CvtMesureEnRappel(staff, mesure), EffetEntree(staff, mesure));
    return 1;
}

void FixeVisibleMesure(PartitionHandle score, PorteeHandle staff, short mesure, int32_t valeur, int32_t masque)
{
    if (staff == nullptr) {
        if (score == nullptr || (*score)->portees == nullptr) return;
        for (short i = 0; i < (*score)->nbPortees; i++)
            if (IsTypePorteeContientNote((*score)->portees[i]))
                FixeVisibleMesure(score, (*score)->portees[i], mesure, valeur, masque);
        return;
    }
    int32_t flags = (CvtMesureEnVisible(staff, mesure) & ~masque) | (valeur & masque);
    Tonalite t;
    Clef c;
    CvtMesureEnTonalite(staff, mesure, &t);
    CvtMesureEnClef(staff, mesure, &c);
    FixeTonaliteEtClefMesure(score, staff, mesure, &t, &c, 0, flags, CvtMesureEnRappel(staff, mesure),
                             EffetEntree(staff, mesure));
}

void SetTonalitePartition(PartitionHandle score, const Tonalite* tonalite, int32_t visible)
{
    if (score == nullptr) return;
    if ((*score)->portees != nullptr)
        for (short i = 0; i < (*score)->nbPortees; i++) {
            PorteeHandle s = (*score)->portees[i];
            if (IsTypePorteeContientNote(s))
                FixeTonaliteEtClefMesure(score, s, 0, tonalite, nullptr, 0, visible, 0, EffetEntree(s, 0));
        }
    InitPortees(score);
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
}
