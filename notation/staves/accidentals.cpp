// Note spelling and the measure's accidental state.
#include "notation/staves/accidentals.h"

#include "notation/layout/graphic_mode.h"
#include "notation/staves/staff_types.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/staff_management.h"
#include "score/effect_records.h"
#include "score/measure_table.h"
#include "score/staff.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

uint8_t AlterationCourante[kNbPasDiatoniques];

namespace {
uint8_t priseEnCompteAlterations = 1;

// By pitch class: the step of a natural pitch (-1 for the black keys), and the default spelling.
constexpr int8_t kPasNaturel[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
constexpr int8_t kPasDefaut[12] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6};
constexpr uint8_t kAlterationDefaut[12] = {0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 3, 0};
constexpr int8_t kDemiTonsDegre[7] = {0, 2, 4, 5, 7, 9, 11};
// The semitones of an accidental code (its low three bits), as AlterationEnDemiTons gives them.
constexpr int8_t kDemiTonsCode[8] = {0, 1, 0, -1, 2, -2, 0, 0};

// By pitch class, the degree of a key that sounds it (the last one when two do), -1 for none.
// Every note is spelt against its key, and a score keeps its key for long: the classes of the
// last key seen are kept.
struct ClassesTonalite {
    bool valide = false;
    uint8_t alterations[7] = {};
    int8_t degre[12] = {};
};

const ClassesTonalite& ClassesDe(const Tonalite& tonalite)
{
    thread_local ClassesTonalite k;
    if (k.valide && std::equal(k.alterations, k.alterations + 7, tonalite.alterations)) return k;
    std::copy(tonalite.alterations, tonalite.alterations + 7, k.alterations);
    std::fill(k.degre, k.degre + 12, int8_t(-1));
    for (int d = 0; d < 7; d++) {
        const int c = (kDemiTonsDegre[d] + kDemiTonsCode[tonalite.alterations[d] & 7] + 12) % 12;
        k.degre[c] = int8_t(d);
    }
    k.valide = true;
    return k;
}

short PasTenu(int32_t pas) { return short(std::clamp<int32_t>(pas, 0, kNbPasDiatoniques - 1)); }

bool TousOctaves() { return GModeGraphique.drapeaux[1] != 0; }
bool BecarreAvant() { return GModeGraphique.drapeaux[4] != 0; }

void MetsAJourEtat(short pas, uint8_t ecrite)
{
    if (priseEnCompteAlterations == 0) return;
    if (TousOctaves()) {
        for (int s = pas % 7; s < kNbPasDiatoniques; s += 7) AlterationCourante[s] = ecrite;
    } else {
        AlterationCourante[pas] = ecrite;
    }
}

void EtatDepuisTonalite(const Tonalite& tonalite)
{
    if (priseEnCompteAlterations == 0) return;
    // One octave from the key, then copied up (every sign's state starts here).
    for (int s = 0; s < 7; s++) AlterationCourante[s] = tonalite.alterations[s];
    for (int fait = 7; fait < kNbPasDiatoniques; fait *= 2)
        std::copy_n(AlterationCourante, std::min(fait, kNbPasDiatoniques - fait), AlterationCourante + fait);
}

// Spells a pitch with a written byte against the current state and adds it.
void AjouteHauteur(PorteeHandle staff, const Tonalite& tonalite, int32_t hauteur, uint8_t ecrite)
{
    uint8_t affichee = 0;
    short pas = 0;
    CalcLigneEtAlterationTheoriques(staff, AlterationCourante, &tonalite, hauteur, &ecrite, &affichee, &pas);
    if (hauteur >= 0) MetsAJourEtat(pas, ecrite);
}

// The grace notes of sign index placed before (apres 0) or after (1) it.
void AjouteGraces(PorteeHandle staff, const Tonalite& tonalite, const ParamEffet* r, int32_t hauteur, uint8_t apres)
{
    if (r == nullptr) return;
    for (int k = 0; k < kNbGraceNotes && r->graceNotes[k].utilisee != 0; k++) {
        const GraceNote& g = r->graceNotes[k];
        if ((g.sorte != 0) != (apres != 0)) continue;
        AjouteHauteur(staff, tonalite, hauteur + g.decalage, g.alteration);
    }
}

// The states kept by an open walk, for one measure of one staff: after the signs before `index`
// were added, for times in [finMax3, finMin2) (those signs' modes, which the time decides, stay
// what they were then).
struct EtatGarde {
    int32_t index;
    int64_t finMax3, finMin2;
    uint8_t etat[kNbPasDiatoniques];
};
struct Parcours {
    int ouverts = 0;
    PorteeHandle staff = nullptr;
    short mesure = -1;
    uint8_t tousOctaves = 0;
    int32_t debutMesure = -1;  // the measure's first sign on the staff, once found
    std::vector<EtatGarde> gardes;
};
Parcours gParcours;
constexpr size_t kEtatsGardes = 64;

// While a walk is open, the last chord's state: every note of a chord, and the stem length asking
// again for a note's step, starts from the same state (the chord's grace notes added to the state
// the signs before it leave), so it is built once per chord. The key holds what picks the signs
// and the time; the signs themselves stay as they are while a page is drawn.
struct EtatAccord {
    bool valide = false;
    PorteeHandle staff = nullptr;
    const Signe* signes = nullptr;
    int32_t premier = 0, fin = 0, temps = 0;
    uint8_t tousOctaves = 0;
    Tonalite tonalite;
    uint8_t etat[kNbPasDiatoniques];
};
EtatAccord gEtatAccord;

// The key of the measure that holds the time, as CalculeAlterationsJusquaNous finds it, kept
// with the chord's state for the notes asked about without the measure's state.
struct TonaliteGardee {
    bool valide = false;
    PorteeHandle staff = nullptr;
    int32_t temps = 0;
    Tonalite tonalite;
};
TonaliteGardee gTonaliteGardee;

// While a walk is open, the measure it is in on one staff: the times that fall in it, its key, its
// clef's reference note and whether the staff is drawn alone (not merged with another). Every
// note asks for its clef, and every chord for its measure and key: one lookup each per measure.
// The table's address and the stale bit are checked on each use, though nothing should change
// them while a walk is open.
struct MesureGardee {
    bool valide = false;
    PorteeHandle staff = nullptr;
    const EltMesure* table = nullptr;
    int32_t debut = 0, fin = 0;  // the times [debut, fin) of the measure
    short mesure = 0;
    short noteBase = 0;
    bool seule = true;
    Tonalite tonalite;
};
// One per staff for the last few staves asked about: slurs and merged staves ask about another
// staff between the notes of the one drawn.
constexpr int kMesuresGardees = 4;
MesureGardee gMesuresGardees[kMesuresGardees];
int gProchaineGardee = 0;

void OublieMesuresGardees()
{
    for (MesureGardee& g : gMesuresGardees) g.valide = false;
}

// The staff drawn alone: not merged, or no merge group can be found for it.
bool PorteeSeule(PorteeHandle staff)
{
    PorteeHandle tete = CvtPorteeEnPorteeDebutFusion(staff);
    return tete == nullptr || (tete == staff && (*staff)->fusionneAvecSuivante == 0);
}

// The measure of the walk holding the time on the staff; null while no walk is open, for a
// negative time or a staff without a score.
const MesureGardee* MesureDuParcours(PorteeHandle staff, int32_t temps, bool ouvert)
{
    if (!ouvert || staff == nullptr || temps < 0) return nullptr;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return nullptr;
    const EltMesure* table = (*score)->tabEltMesure != nullptr ? *(*score)->tabEltMesure : nullptr;
    MesureGardee* place = nullptr;
    for (MesureGardee& g : gMesuresGardees) {
        if (!g.valide || g.staff != staff) continue;
        if (temps >= g.debut && temps < g.fin && g.table == table && ((*score)->tabEltModifie & kTabEltTemps) == 0)
            return &g;
        place = &g;
        break;
    }
    if (place == nullptr) {
        place = &gMesuresGardees[gProchaineGardee];
        gProchaineGardee = (gProchaineGardee + 1) % kMesuresGardees;
    }
    MesureGardee& g = *place;
    g.mesure = CvtTempsEnMesureEtEtendue(score, temps, &g.debut, &g.fin);
    // The recomputation the lookup may have run can move the table.
    g.table = (*score)->tabEltMesure != nullptr ? *(*score)->tabEltMesure : nullptr;
    g.staff = staff;
    CvtMesureEnTonalite(staff, g.mesure, &g.tonalite);
    g.noteBase = CvtMesureEnNoteDeBase(staff, g.mesure);
    g.seule = PorteeSeule(staff);
    g.valide = true;
    return &g;
}

bool EstNoteIndex(PorteeHandle staff, int32_t index)
{
    return index >= 0 && index < NbSignesTenus(staff) && EstNote((*(*staff)->signes)[index]);
}

int32_t Debut(PorteeHandle staff, int32_t k) { return CvtIndexNoteEnTemps(staff, k); }

// A sign still sounding at the time counts with its grace notes after it left out.
short ModeSelonTemps(PorteeHandle staff, int32_t k, int32_t temps)
{
    const int64_t fin = int64_t(Debut(staff, k)) + std::max<int32_t>((*(*staff)->signes)[k].duree, 0);
    return fin > temps ? 2 : 3;
}

// The signs [debut, premier) of a staff that is not merged added to the state (already reset
// from the key) for the time; while a walk is open, from the nearest state it kept.
void AjouteSignesMesure(PorteeHandle staff, short mesure, const Tonalite& t, int32_t debut, int32_t premier,
                        int32_t temps)
{
    if (gParcours.ouverts == 0) {
        for (int32_t k = debut; k < premier; k++) PrendEnCompteSignePourAlteration(staff, &t, k, ModeSelonTemps(staff, k, temps));
        return;
    }
    const uint8_t tous = TousOctaves() ? 1 : 0;
    if (gParcours.staff != staff || gParcours.mesure != mesure || gParcours.tousOctaves != tous) {
        if (gParcours.staff != staff || gParcours.mesure != mesure) gParcours.debutMesure = -1;
        gParcours.gardes.clear();
        gParcours.staff = staff;
        gParcours.mesure = mesure;
        gParcours.tousOctaves = tous;
    }
    const EtatGarde* depart = nullptr;
    for (const EtatGarde& g : gParcours.gardes)
        if (g.index >= debut && g.index <= premier && temps >= g.finMax3 && temps < g.finMin2 &&
            (depart == nullptr || g.index > depart->index))
            depart = &g;
    int32_t k = debut;
    int64_t finMax3 = INT64_MIN, finMin2 = INT64_MAX;
    if (depart != nullptr) {
        std::copy(depart->etat, depart->etat + kNbPasDiatoniques, AlterationCourante);
        k = depart->index;
        finMax3 = depart->finMax3;
        finMin2 = depart->finMin2;
        if (k == premier) return;
    }
    for (; k < premier; k++) {
        // ModeSelonTemps, the sign's start looked up once.
        const int64_t fin = int64_t(Debut(staff, k)) + std::max<int32_t>((*(*staff)->signes)[k].duree, 0);
        const short mode = fin > temps ? 2 : 3;
        if (mode == 3)
            finMax3 = std::max(finMax3, fin);
        else
            finMin2 = std::min(finMin2, fin);
        PrendEnCompteSignePourAlteration(staff, &t, k, mode);
    }
    if (gParcours.gardes.size() >= kEtatsGardes) gParcours.gardes.clear();
    EtatGarde g;
    g.index = premier;
    g.finMax3 = finMax3;
    g.finMin2 = finMin2;
    std::copy(AlterationCourante, AlterationCourante + kNbPasDiatoniques, g.etat);
    gParcours.gardes.push_back(g);
}

// The staves drawn as one with the staff (itself alone when it is not merged).
std::vector<PorteeHandle> GroupeFusion(PorteeHandle staff)
{
    std::vector<PorteeHandle> groupe;
    PorteeHandle premiere = CvtPorteeEnPorteeDebutFusion(staff);
    PartitionHandle score = (*staff)->partition;
    if (premiere == nullptr || score == nullptr) return {staff};
    for (int32_t i = (*premiere)->index; i >= 0 && i < (*score)->nbPortees; i++) {
        PorteeHandle p = (*score)->portees[i];
        if (p == nullptr) break;
        groupe.push_back(p);
        if ((*p)->fusionneAvecSuivante == 0) break;
    }
    if (std::find(groupe.begin(), groupe.end(), staff) == groupe.end()) return {staff};
    return groupe;
}
}  // namespace

void OuvreParcoursAlterations()
{
    if (gParcours.ouverts++ == 0) {
        gEtatAccord.valide = gTonaliteGardee.valide = false;
        OublieMesuresGardees();
    }
}

short NoteDeBaseParcours(PorteeHandle staff, int32_t temps)
{
    if (const MesureGardee* g = MesureDuParcours(staff, temps, gParcours.ouverts > 0)) return g->noteBase;
    return CvtTempsEnNoteDeBase(staff, temps);
}

void FermeParcoursAlterations()
{
    if (gParcours.ouverts > 0 && --gParcours.ouverts == 0) {
        gParcours.gardes.clear();
        gParcours.staff = nullptr;
        gParcours.mesure = -1;
        gParcours.debutMesure = -1;
        gEtatAccord.valide = gTonaliteGardee.valide = false;
        OublieMesuresGardees();
    }
}

uint8_t SetPriseEnCompteAlterations(uint8_t on)
{
    const uint8_t avant = priseEnCompteAlterations;
    priseEnCompteAlterations = on;
    return avant;
}

int AlterationEnDemiTons(uint8_t code)
{
    switch (code & 7) {
    case kAltDiese: return 1;
    case kAltBemol: return -1;
    case kAltDoubleDiese: return 2;
    case kAltDoubleBemol: return -2;
    default: return 0;
    }
}

short CalcLigneEtAlterationTheoriques(PorteeHandle, const uint8_t* etat, const Tonalite* tonalite, int32_t hauteur,
                                      uint8_t* ecrite, uint8_t* affichee, short* pas)
{
    const uint8_t octet = ecrite != nullptr ? *ecrite : uint8_t(kAltAucune);
    if (hauteur < 0) {
        if (affichee != nullptr) *affichee = kAltAucune;
        if (pas != nullptr) *pas = 0;
        return 1;
    }
    uint8_t demande = uint8_t(octet & 7);
    int32_t p = -1;
    if (demande != kAltAucune) {
        const int32_t naturelle = hauteur - AlterationEnDemiTons(demande);
        if (naturelle >= 0 && kPasNaturel[naturelle % 12] >= 0) p = (naturelle / 12) * 7 + kPasNaturel[naturelle % 12];
    }
    if (p < 0) {
        const int32_t classe = hauteur % 12;
        bool trouve = false;
        if (tonalite != nullptr) {
            const ClassesTonalite& k = ClassesDe(*tonalite);
            if (k.degre[classe] >= 0) {
                const int d = k.degre[classe];
                const int a = kDemiTonsCode[tonalite->alterations[d] & 7];
                p = d + ((hauteur - a) / 12) * 7;
                demande = uint8_t(tonalite->alterations[d] & 7);
                trouve = true;
            }
        }
        if (!trouve) {
            p = (hauteur / 12) * 7 + kPasDefaut[classe];
            demande = kAlterationDefaut[classe];
        }
    }
    // Pitches raised by a grace note's offset reach past the highest step.
    const short s = PasTenu(p);
    const uint8_t etatPas = etat != nullptr ? etat[s] : uint8_t(0);
    uint8_t a = (etatPas == demande && (octet & kAltToujoursAffichee) == 0) ? uint8_t(kAltAucune) : demande;
    if (BecarreAvant() && etatPas != 0 &&
        std::abs(AlterationEnDemiTons(demande) - AlterationEnDemiTons(etatPas)) >= 2)
        a |= kAltBecarreAvant;
    if (ecrite != nullptr) *ecrite = demande;
    if (affichee != nullptr) *affichee = a;
    if (pas != nullptr) *pas = s;
    return 1;
}

void PrendEnCompteSignePourAlteration(PorteeHandle staff, const Tonalite* tonalite, int32_t index, short mode)
{
    if (staff == nullptr || tonalite == nullptr || mode == 0 || !EstNoteIndex(staff, index)) return;
    const Signe s = (*(*staff)->signes)[index];
    const ParamEffet* r = GetParamEffetIndexNote(staff, index);
    if (mode >= 1) AjouteGraces(staff, *tonalite, r, CodeTypeSigne(s), 0);
    if (mode >= 2 && (s.orthographe & kAltHorsEtat) == 0) AjouteHauteur(staff, *tonalite, CodeTypeSigne(s), s.orthographe);
    if (mode >= 3) AjouteGraces(staff, *tonalite, r, CodeTypeSigne(s), 1);
}

int32_t CalculeAlterationsJusquaNous(PorteeHandle staff, int32_t index, int32_t temps, Tonalite* tonalite, short mode)
{
    Tonalite t;
    if (staff == nullptr || (*staff)->partition == nullptr) {
        CvtTonaliteStdEnTonalite(0, 1, &t);
        if (tonalite != nullptr) *tonalite = t;
        return index;
    }
    PartitionHandle score = (*staff)->partition;
    const MesureGardee* gardee = MesureDuParcours(staff, temps, gParcours.ouverts > 0);
    const short mesure = gardee != nullptr ? gardee->mesure : CvtTempsEnMesure(score, temps);
    if (gardee != nullptr)
        t = gardee->tonalite;
    else
        CvtMesureEnTonalite(staff, mesure, &t);
    if (tonalite != nullptr) *tonalite = t;
    EtatDepuisTonalite(t);
    const int32_t nb = NbSignesTenus(staff);
    int32_t premier = std::clamp<int32_t>(index, 0, nb);
    while (premier > 0 && premier <= nb && ((*(*staff)->signes)[premier - 1].flags & kFlagAccord) != 0) premier--;
    // While the state is left alone, the signs before would change nothing.
    if (premier > 0 && priseEnCompteAlterations != 0) {
        const bool seule = gardee != nullptr ? gardee->seule : PorteeSeule(staff);
        std::vector<PorteeHandle> groupe = seule ? std::vector<PorteeHandle>{} : GroupeFusion(staff);
        if (groupe.size() <= 1) {
            // An open walk stays in a measure for many notes: its first sign is found once.
            const bool connu = gParcours.ouverts > 0 && gParcours.staff == staff && gParcours.mesure == mesure &&
                               gParcours.debutMesure >= 0;
            const int32_t debut =
                connu ? gParcours.debutMesure : std::max<int32_t>(CvtMesureEnIndexNote(score, staff, mesure), 0);
            AjouteSignesMesure(staff, mesure, t, debut, premier, temps);
            if (gParcours.ouverts > 0) gParcours.debutMesure = debut;
        } else {
            // The staves' signs of the measure in the order they sound, the first staff first on ties.
            const int32_t debutMesure = CvtMesureEnTemps(score, mesure);
            std::vector<int32_t> suivant(groupe.size());
            for (size_t g = 0; g < groupe.size(); g++)
                suivant[g] = std::max<int32_t>(CvtMesureEnIndexNote(score, groupe[g], mesure), 0);
            for (;;) {
                int meilleur = -1;
                int32_t tMeilleur = temps;
                for (size_t g = 0; g < groupe.size(); g++) {
                    if (suivant[g] >= NbSignesTenus(groupe[g])) continue;
                    const int32_t d = Debut(groupe[g], suivant[g]);
                    if (d < debutMesure || d >= tMeilleur) continue;
                    meilleur = int(g);
                    tMeilleur = d;
                }
                if (meilleur < 0) break;
                PorteeHandle p = groupe[size_t(meilleur)];
                const int32_t k = suivant[size_t(meilleur)]++;
                PrendEnCompteSignePourAlteration(p, &t, k, ModeSelonTemps(p, k, temps));
            }
        }
    }
    if (mode != 0) PrendEnCompteSignePourAlteration(staff, &t, index, mode);
    return premier;
}

short CalcPosAlterationFnNote(PorteeHandle staff, Signe* signe, short* pas, uint8_t* affichee, int32_t index,
                              int32_t temps)
{
    if (staff == nullptr || signe == nullptr) return kAltAucune;
    Tonalite t;
    const int32_t nb = NbSignesTenus(staff);
    const bool gardee = gParcours.ouverts > 0 && (*staff)->partition != nullptr;
    if (gardee && priseEnCompteAlterations == 0) {
        // Without the state only the key counts: the signs before and the chord's grace notes
        // would change nothing.
        if (!gTonaliteGardee.valide || gTonaliteGardee.staff != staff || gTonaliteGardee.temps != temps) {
            CalculeAlterationsJusquaNous(staff, index, temps, &gTonaliteGardee.tonalite, 0);
            gTonaliteGardee.staff = staff;
            gTonaliteGardee.temps = temps;
            gTonaliteGardee.valide = true;
        }
        t = gTonaliteGardee.tonalite;
    } else if (gardee) {
        // The chord: back to its first member, on to its last (as the walk and the loop below
        // take them).
        const Signe* signes = *(*staff)->signes;
        int32_t premier = std::clamp<int32_t>(index, 0, nb);
        while (premier > 0 && (signes[premier - 1].flags & kFlagAccord) != 0) premier--;
        int32_t fin = premier;
        while (fin < nb && (signes[fin].flags & kFlagAccord) != 0) fin++;
        const uint8_t tous = TousOctaves() ? 1 : 0;
        EtatAccord& e = gEtatAccord;
        if (e.valide && e.staff == staff && e.signes == signes && e.premier == premier && e.fin == fin &&
            e.temps == temps && e.tousOctaves == tous) {
            t = e.tonalite;
            std::copy(e.etat, e.etat + kNbPasDiatoniques, AlterationCourante);
        } else {
            CalculeAlterationsJusquaNous(staff, index, temps, &t, 0);
            for (int32_t k = premier; k < nb; k++) {
                PrendEnCompteSignePourAlteration(staff, &t, k, 1);
                if (((*(*staff)->signes)[k].flags & kFlagAccord) == 0) break;
            }
            e.valide = true;
            e.staff = staff;
            e.signes = *(*staff)->signes;
            e.premier = premier;
            e.fin = fin;
            e.temps = temps;
            e.tousOctaves = tous;
            e.tonalite = t;
            std::copy(AlterationCourante, AlterationCourante + kNbPasDiatoniques, e.etat);
        }
        gTonaliteGardee.valide = true;
        gTonaliteGardee.staff = staff;
        gTonaliteGardee.temps = temps;
        gTonaliteGardee.tonalite = t;
    } else {
        const int32_t premier = CalculeAlterationsJusquaNous(staff, index, temps, &t, 0);
        for (int32_t k = premier; k < nb; k++) {
            PrendEnCompteSignePourAlteration(staff, &t, k, 1);
            if (((*(*staff)->signes)[k].flags & kFlagAccord) == 0) break;
        }
    }
    uint8_t ecrite = signe->orthographe;
    uint8_t a = kAltAucune;
    short s = 0;
    CalcLigneEtAlterationTheoriques(staff, AlterationCourante, &t, EstNote(*signe) ? CodeTypeSigne(*signe) : -1,
                                    &ecrite, &a, &s);
    if (pas != nullptr) *pas = s;
    if (affichee != nullptr) *affichee = a;
    return a;
}

void CalcNoteFnPosAlteration(PorteeHandle staff, short pas, int32_t temps, short alteration, Tonalite* tonalite,
                             Signe* resultat)
{
    if (resultat == nullptr) return;
    const int32_t p = std::max<int32_t>(pas, 0);
    int32_t hauteur = (p / 7) * 12 + kDemiTonsDegre[p % 7];
    uint8_t code = uint8_t(alteration);
    if (alteration == kAltAucune) {
        Tonalite t;
        CvtTonaliteStdEnTonalite(0, 1, &t);
        if (temps < 0) {
            if (tonalite != nullptr) t = *tonalite;
            code = t.alterations[p % 7];
        } else if (staff != nullptr) {
            const int32_t index = CvtTempsEnIndexNote(staff, temps);
            CalculeAlterationsJusquaNous(staff, index, temps, &t, 0);
            if (tonalite != nullptr) *tonalite = t;
            code = AlterationCourante[PasTenu(p)];
        }
    }
    hauteur += AlterationEnDemiTons(code);
    if (hauteur < 0 || hauteur > 127) {
        hauteur = std::clamp<int32_t>(hauteur, 0, 127);
        code = kAltAucune;
    }
    resultat->hauteur = int8_t(hauteur);
    resultat->orthographe = uint8_t((resultat->orthographe & ~7u) | (code & 7));
}

void CalcPosAlterationGraceNote(PorteeHandle staff, int32_t hauteurNote, int8_t decalage, uint8_t alteration,
                                int32_t temps, short* pas, uint8_t* affichee)
{
    Tonalite t;
    CvtTonaliteStdEnTonalite(0, 1, &t);
    if (staff != nullptr && (*staff)->partition != nullptr)
        CvtMesureEnTonalite(staff, CvtTempsEnMesure((*staff)->partition, temps), &t);
    uint8_t ecrite = alteration;
    short s = 0;
    const int32_t hauteur = hauteurNote + decalage;
    CalcLigneEtAlterationTheoriques(staff, AlterationCourante, &t, hauteur, &ecrite, affichee, &s);
    if (hauteur >= 0) MetsAJourEtat(s, ecrite);
    if (pas != nullptr) *pas = s;
}

void InitAlterationGraceNote(PorteeHandle staff, int32_t index, short mode)
{
    if (staff == nullptr) return;
    Tonalite t;
    CalculeAlterationsJusquaNous(staff, index, CvtIndexNoteEnTemps(staff, index), &t, mode);
}

void CalculeNoteFnTonalite(int32_t hauteur, const Tonalite* tonalite, short* degre, uint8_t* alteration)
{
    if (tonalite != nullptr) EtatDepuisTonalite(*tonalite);
    uint8_t ecrite = kAltAucune;
    short s = 0;
    CalcLigneEtAlterationTheoriques(nullptr, AlterationCourante, tonalite, ((hauteur % 12) + 12) % 12, &ecrite,
                                    nullptr, &s);
    if (degre != nullptr) *degre = short(s % 7);
    if (alteration != nullptr) *alteration = ecrite;
}
