// Playback objects: their table and upkeep, and the dynamic events and played pitches that
// preparation builds from them.
#include "playback/performance/dynamics.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/core/notation_hooks.h"
#include "playback/performance/tempo.h"
#include "score/conversions/ribbon_anchors.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "score/upcalls.h"
#include "toolbox/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Manages each staff's table of Dynamique objects and turns it into what playback reads: played
// pitches and a time-ordered list of velocity events. PrepareDynamiquesPartition rebuilds it all,
// first from objects that apply to the whole score, then from each staff's own, and finally
// settles restores and relative levels. Playback then asks CvtTempsJoueEnRatioVelocite for the
// velocity factor at a played time. Events keep pointers into the object table, so adding,
// deleting or reordering objects calls for a new preparation. An event table that is null means
// not prepared, while an empty one means prepared with nothing to play.
constexpr uint32_t kTagDynamiques = FourCC('D', 'Y', 'N', 'A');
constexpr uint32_t kTagEvtDynamiques = FourCC('E', 'D', 'Y', 'N');
constexpr int32_t kNoire = 40320;

// Makes no bounds check: i must lie between 0 and nbPortees - 1.
PorteeHandle PorteeN(PartitionHandle score, int i) { return (*score)->portees[i]; }

// Events of a staff: the block holds whole records only.
EvenementDynamique* Evenements(PorteeHandle staff, int32_t* nb)
{
    Handle h = (*staff)->evtDynamiques;
    *nb = h == nullptr ? 0 : int32_t(GetTailleHandle(h) / sizeof(EvenementDynamique));
    return h == nullptr ? nullptr : reinterpret_cast<EvenementDynamique*>(*h);
}

// Removing the last event leaves an empty block rather than a null one, so the staff still counts
// as prepared.
void RetireEvenement(PorteeHandle staff, int32_t k)
{
    int32_t n = 0;
    EvenementDynamique* e = Evenements(staff, &n);
    if (k < 0 || k >= n) return;
    std::copy(e + k + 1, e + n, e + k);
    RetailleHandle((*staff)->evtDynamiques, int32_t(size_t(n - 1) * sizeof(EvenementDynamique)));
}

bool EstTempo(int32_t sorte) { return sorte == kSorteDynamiqueTempo; }

// A staff that step 1 of the velocity application admits: the score's own, or a staff generated
// from one.
bool Admise(PorteeHandle staff) { return (*staff)->sorteVolatile == kVolatileAucun || (*staff)->porteeSource >= 0; }

// Octave lines shift the played pitch of the notes they cover.
void OctavePortee(PorteeHandle staff, const Dynamique* d, short octaves)
{
    if ((*staff)->signes == nullptr) return;
    int32_t premier = 0, dernier = 0;
    CvtDynamiqueEnIndexNotes(staff, d, &premier, &dernier);
    // The note range excludes dernier, and both ends are held to the staff's notes.
    dernier = std::min(dernier, (*staff)->nbSignes);
    for (int32_t i = std::max(premier, 0); i < dernier; i++) {
        Signe& s = (*(*staff)->signes)[i];
        // Read as signed, stored values from 128 to 255 are negative and stay as they are.
        if (int8_t(s.hauteurJouee) < 0) continue;
        int v = int(s.hauteurJouee) + 12 * octaves;
        // A shift that would go below 0 is dropped, not cut: 60 down an octave gives 48, but 5
        // stays 5.
        if (v >= 0 && v <= 255) s.hauteurJouee = uint8_t(v);
    }
}

void AppliqueOctave(PartitionHandle score, PorteeHandle staff, const Dynamique* d, short octaves)
{
    if (staff == nullptr) {
        for (int i = 0; i < (*score)->nbPortees; i++) AppliqueOctave(score, PorteeN(score, i), d, octaves);
        return;
    }
    // An octave line on a merged staff covers the group from its first staff up to the first one
    // that is not merged with the next. The flag is cleared around each call, so the note lookup
    // sees it off, and is then put back.
    if ((*staff)->fusionneAvecSuivante) {
        for (int i = CvtIndexPorteeEnIndexPorteeDebutFusion(score, (*staff)->index); i >= 0 && i < (*score)->nbPortees; i++) {
            PorteeHandle s = PorteeN(score, i);
            uint8_t suit = (*s)->fusionneAvecSuivante;
            (*s)->fusionneAvecSuivante = 0;
            OctavePortee(s, d, octaves);
            (*s)->fusionneAvecSuivante = suit;
            if (!suit) break;
        }
        return;
    }
    OctavePortee(staff, d, octaves);
}

// The events of one object on one staff, along the played order.
void EvenementsPortee(PartitionHandle score, PorteeHandle staff, const Dynamique* d)
{
    // The Dyn accessors take a non-const object; this function only reads through them.
    Dynamique& o = const_cast<Dynamique&>(*d);
    short classe = CalculeClasseDynamique(d->sorte);
    int32_t t0 = d->tempsDebut;
    // An end before the start is treated as equal to it, so an event never has a negative length.
    int32_t t1 = std::max(d->tempsFin, t0);
    int nbMesures = (*score)->nbMesures;
    if (nbMesures <= 0) return;
    // Counts how often each written measure has been reached, which gives the number of the
    // current pass.
    std::vector<uint16_t> passages(size_t(nbMesures), 0);
    short m0 = CvtTempsEnMesure(score, t0);
    int32_t s0 = CvtMesureEnTemps(score, m0);
    // Distance of the object from the start of its measure. An object at 500 in a measure starting
    // at 400 has 100, and if that measure is reached at played time 1200 its event falls at 1300.
    int32_t decalage = t0 - s0;
    bool table = (*score)->tabMesuresJouees != nullptr && (*score)->nbMesuresJouees > 0;
    int nbJouees = table ? std::min<int>((*score)->nbMesuresJouees,
                                         int(GetTailleHandle((*score)->tabMesuresJouees) / sizeof(int16_t)))
                         : 0;
    int borne = table ? nbJouees : nbMesures;
    const int16_t* jouees = table ? reinterpret_cast<const int16_t*>(*(*score)->tabMesuresJouees) : nullptr;
    uint32_t masque = DynPassages(o);
    int32_t p = 0;
    // Walks the measures in played order, with p as the played time reached so far. Past the end
    // of the played table, entry i stands for written measure i.
    for (int i = 0; i < borne || i < nbMesures; i++) {
        int m = i < nbJouees ? jouees[i] : i;
        if (m < 0 || m >= nbMesures) {
            // A number outside the score produces no event, but its length still moves the clock.
            p += CvtMesureEnDureeMesure(score, m);
            continue;
        }
        if (m == m0) {
            uint16_t n = passages[size_t(m)];
            // Bit n of the mask enables pass n, counted from 0. From pass 30 on the object is
            // active whatever the mask says, which also keeps the shift below 32.
            bool actif = n >= 30 || (n < 32 && (masque >> n) & 1);
            if (actif) {
                if (classe == kClasseDynamiqueSoufflet)
                    AjouteEvenementDynamique(staff, d, 0, DynRelatif(o), DynValeur1(o), DynValeur2(o), p + decalage,
                                             p + (t1 - s0));
                else
                    AjouteEvenementDynamique(staff, d, 0, DynRelatif(o), DynValeur1(o), DynValeur1(o), p + decalage,
                                             p + decalage);
            } else if (n > 0 && n - 1 < 32 && (masque >> (n - 1)) & 1) {
                AjouteEvenementDynamique(staff, d, 1, DynRelatif(o), 0, 0, p + decalage, p + decalage);
            }
        }
        passages[size_t(m)]++;
        p += CvtMesureEnDureeMesure(score, m);
    }
}

// Works out which staves an object reaches and calls itself for each, until a single staff is
// left. Applying an object twice to one staff does no harm, as AjouteEvenementDynamique replaces
// an event with the same start.
void AppliqueVelocite(PartitionHandle score, PorteeHandle staff, const Dynamique* d, bool sansGroupe)
{
    Dynamique& o = const_cast<Dynamique&>(*d);
    int n = (*score)->nbPortees;
    if (staff == nullptr) {
        for (int i = 0; i < n; i++)
            if (Admise(PorteeN(score, i))) AppliqueVelocite(score, PorteeN(score, i), d, sansGroupe);
        return;
    }
    // An object for the whole brace is spread from its first staff to its last. Within a merged
    // group only the first staff is called, because the merge branch below reaches the others.
    if (!DynPartition(o) && DynGroupe(o) && !sansGroupe && IsPorteeInAccolade(staff)) {
        int premier = (*staff)->index;
        while (premier > 0 && !IsPremierePorteeAccolade(PorteeN(score, premier))) premier--;
        if (premier == 0 && !IsPremierePorteeAccolade(PorteeN(score, 0))) premier = 0;
        for (int i = premier; i < n; i++) {
            PorteeHandle s = PorteeN(score, i);
            // Passing true for sansGroupe keeps the inner call from spreading over the brace again
            // without end.
            if ((i == premier || CvtPorteeEnPorteeDebutFusion(s) == s) && Admise(s)) AppliqueVelocite(score, s, d, true);
            if (IsDernierePorteeAccolade(s)) break;
        }
        return;
    }
    if ((*staff)->fusionneAvecSuivante && !DynPartition(o) && !DynPorteeSeule(o)) {
        for (int i = CvtIndexPorteeEnIndexPorteeDebutFusion(score, (*staff)->index); i >= 0 && i < n; i++) {
            PorteeHandle s = PorteeN(score, i);
            // The flag must be off during the inner call, which would otherwise enter this branch
            // again and never finish. It also marks where the group ends, so its old value is kept
            // for the test below.
            uint8_t suit = (*s)->fusionneAvecSuivante;
            (*s)->fusionneAvecSuivante = 0;
            AppliqueVelocite(score, s, d, sansGroupe);
            (*s)->fusionneAvecSuivante = suit;
            if (!suit) break;
        }
        return;
    }
    // Staves generated from this one get the same events as their source.
    for (int i = 0; i < n; i++) {
        PorteeHandle s = PorteeN(score, i);
        if (s == staff || ((*s)->sorteVolatile != kVolatileAucun && (*s)->porteeSource == (*staff)->index))
            EvenementsPortee(score, s, d);
    }
}

}  // namespace

// --- The object table ---

Dynamique* GetDynamiques(PorteeHandle staff, int32_t* nb)
{
    *nb = 0;
    if (staff == nullptr) return nullptr;
    Handle h = (*staff)->dynamiques;
    // Both the count and the block must hold something; the smaller of the two limits the loops of
    // the callers.
    if (h == nullptr || (*staff)->nbDynamiques <= 0) return nullptr;
    *nb = std::min<int32_t>((*staff)->nbDynamiques, int32_t(GetTailleHandle(h) / sizeof(Dynamique)));
    return reinterpret_cast<Dynamique*>(*h);
}

int32_t NewDynamique(PorteeHandle staff)
{
    // The count is stored in 16 bits, so the table stops at INT16_MAX objects.
    if (staff == nullptr || (*staff)->nbDynamiques >= INT16_MAX) return -1;
    int32_t n = std::max<int32_t>((*staff)->nbDynamiques, 0);
    uint32_t taille = uint32_t(size_t(n + 1) * sizeof(Dynamique));
    if ((*staff)->dynamiques == nullptr) {
        n = 0;
        (*staff)->dynamiques = NewHandleMemClear(sizeof(Dynamique), kTagDynamiques);
        if ((*staff)->dynamiques == nullptr) return -1;
    } else {
        // A count the block does not hold is brought back to what it holds.
        n = std::min<int32_t>(n, int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)));
        taille = uint32_t(size_t(n + 1) * sizeof(Dynamique));
        if (RetailleHandle((*staff)->dynamiques, int32_t(taille)) == 0) return -1;
    }
    // Growing a block does not promise cleared memory, so the new record is zeroed here. Callers
    // must fetch their pointers again, since the block may have moved.
    std::memset(&reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[n], 0, sizeof(Dynamique));
    (*staff)->nbDynamiques = int16_t(n + 1);
    return n;
}

void SetDefaultDynamique(Dynamique* d, int32_t sorte)
{
    // Wipes the whole record, times included, so callers set their own values after this call.
    std::memset(d, 0, sizeof *d);
    d->sorte = sorte;
    d->style.tsFont = 20;
    d->style.tsFace = 3;
    d->style.tsSize = 12;
    DynActif(*d) = 1;
    DynVisible(*d) = 1;
    DynPassages(*d) = kTousPassages;
    d->valeurD = 33;
    d->valeurE = 66;
    switch (sorte) {
    case kSorteCrescendo:
        DynValeur1(*d) = 50;
        DynValeur2(*d) = 100;
        break;
    case kSorteDiminuendo:
        DynValeur1(*d) = 100;
        DynValeur2(*d) = 50;
        break;
    case kSorteDynamiqueTempo:
        d->valeur32 = uint32_t(kNoire);
        d->valeur16 = 1;
        d->valeurA = 100;
        InjecteTempoDansDynamique(d, 120.0f);
        break;
    case kSortePedaleHaut: DynValeur1(*d) = 0; break;
    // Kinds outside 3 to 10 get 100 here, the neutral level.
    default: DynValeur1(*d) = CvtTypeDynamiqueEnPourcentVelocite(sorte); break;
    }
}

int32_t GetBasRectStdDynamique(PorteeHandle staff, const Dynamique* d)
{
    // The drawing of playback objects knows each kind's standard rectangle; without it (no
    // notation layer) a kind takes the height of a dynamic letter line.
    Rect r = {0, 0, 16, 0};
    if (gScoreUpcalls.getRectStdDynamique != nullptr) gScoreUpcalls.getRectStdDynamique(staff, d, &r);
    return r.bottom;
}

int32_t AjouteObjetVelocite(PartitionHandle, PorteeHandle staff, int32_t debut, int32_t fin, short pourcent1,
                            short pourcent2)
{
    // Equal percentages make a fixed level, a falling pair a diminuendo and a rising pair a
    // crescendo. For 70 and 70 the kind is 6, whose usual level is 80, but the 70 asked for is
    // stored below.
    int32_t sorte = pourcent1 == pourcent2 ? CvtPourcentVelociteEnTypeDynamique(pourcent2)
                                           : (pourcent1 > pourcent2 ? kSorteDiminuendo : kSorteCrescendo);
    int32_t i = NewDynamique(staff);
    if (i < 0) return -1;
    Dynamique* d = &reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[i];
    SetDefaultDynamique(d, sorte);
    DynValeur1(*d) = pourcent1;
    DynValeur2(*d) = pourcent2;
    d->tempsDebut = debut;
    // A fixed level ignores fin and gets a set length. Without one, DeleteMesureDynamiques would
    // remove it as an object of no length.
    d->tempsFin = pourcent1 == pourcent2 ? debut + kNoire : fin;
    DynHaut(*d) = (*staff)->fichier.ligneParolesAffichee ? -46 : 5;
    // The height is asked for after the kind is set, because it can depend on the object.
    DynBas(*d) = DynHaut(*d) + GetBasRectStdDynamique(staff, d);
    return i;
}

// Returns 255 for a bad index, 1 when a tempo object went and 0 for any other kind. Pass
// reconstruit = 0 when deleting several, then rebuild the tempo once at the end.
short DeleteDynamique(PorteeHandle staff, int32_t index, short reconstruit)
{
    int32_t n = 0;
    Dynamique* d = GetDynamiques(staff, &n);
    if (d == nullptr || index < 0 || index >= n) {
        BigBadError("SolDynamics", 1);
        return 255;
    }
    // Read before the shift, which puts the next object in this place.
    bool tempo = EstTempo(d[index].sorte);
    std::copy(d + index + 1, d + n, d + index);
    (*staff)->nbDynamiques = int16_t(n - 1);
    if (n - 1 == 0)
        LibereHandle(&(*staff)->dynamiques);
    else
        RetailleHandle((*staff)->dynamiques, int32_t(size_t(n - 1) * sizeof(Dynamique)));
    if (tempo) {
        PartitionHandle score = (*staff)->partition;
        if (reconstruit && score != nullptr) AjouteNotesDynamiquesTempo(score);
        JeTePreviensDureeMusiqueChange(score);
    }
    return tempo ? 1 : 0;
}

// Needs a staff that is not null, and must run before the measures leave the score, since it takes
// their times from it.
void DeleteMesureDynamiques(PorteeHandle staff, short premiere, short nombre)
{
    PartitionHandle score = (*staff)->partition;
    int32_t n = 0;
    Dynamique* d = GetDynamiques(staff, &n);
    if (d == nullptr || score == nullptr || nombre <= 0) return;
    int32_t t1 = CvtMesureEnTemps(score, premiere);
    int32_t t2 = CvtMesureEnTemps(score, premiere + nombre);
    int32_t ecart = t2 - t1;
    // Times after the deleted span move back and those inside it fall on its start. For a span of
    // 400 to 600, an object at 300 to 500 becomes 300 to 400, one at 450 to 700 becomes 400 to
    // 500, and one at 450 to 550 becomes 400 to 400.
    auto deplace = [&](int32_t& t) {
        if (t >= t2)
            t -= ecart;
        else if (t > t1)
            t = t1;
    };
    for (int32_t k = 0; k < n; k++) {
        deplace(d[k].tempsDebut);
        deplace(d[k].tempsFin);
    }
    bool tempo = false;
    // Goes from the last to the first, so a deletion does not move the objects still to be
    // checked. The pointer is fetched again because each deletion resizes the block.
    for (int32_t k = n - 1; k >= 0; k--) {
        d = GetDynamiques(staff, &n);
        // Objects left without length are removed, including one that had none before, wherever it
        // stands.
        if (d[k].tempsFin > d[k].tempsDebut) continue;
        tempo |= DeleteDynamique(staff, k, 0) == 1;
    }
    if (tempo) AjouteNotesDynamiquesTempo(score);
}

// Stores each start as an anchor in ancre and ancreDetail, which RestaurePositionDynamiques later
// turns back into a time. Call this before the score's times change and the other after.
void PreservePositionDynamiques(PartitionHandle score, short mode)
{
    if (score == nullptr) return;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        int32_t n = 0;
        Dynamique* d = GetDynamiques(staff, &n);
        for (int32_t k = 0; k < n; k++) {
            int32_t detail = 0;
            int32_t ancre = AireAbsolueToRelative(score, staff, 0, d[k].tempsDebut, mode, &detail);
            d = GetDynamiques(staff, &n);
            d[k].ancre = ancre;
            d[k].ancreDetail = detail;
        }
    }
}

void RestaurePositionDynamiques(PartitionHandle score, short mode)
{
    if (score == nullptr) return;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        int32_t n = 0;
        Dynamique* d = GetDynamiques(staff, &n);
        for (int32_t k = 0; k < n; k++) {
            int32_t debut = d[k].tempsDebut;
            // debut goes in holding the current start, so an object stays where it is if the
            // conversion leaves the value alone.
            AireRelativeToAbsolue(score, staff, 0, mode, d[k].ancre, d[k].ancreDetail, &debut);
            d = GetDynamiques(staff, &n);
            // The end moves by the same amount as the start, which keeps the length: 400 to 600
            // with a new start of 500 ends at 700. It must come before the start is overwritten.
            d[k].tempsFin += debut - d[k].tempsDebut;
            d[k].tempsDebut = debut;
        }
    }
}

Handle DupliqueDynamiques(PorteeHandle staff)
{
    int32_t n = 0;
    Dynamique* d = GetDynamiques(staff, &n);
    if (d == nullptr) return nullptr;
    // Copies just the counted objects, not the whole block, which may be larger. The caller owns
    // the result, and null means either no objects or no memory.
    Handle h = NewHandleMem(uint32_t(size_t(n) * sizeof(Dynamique)), kTagDynamiques);
    if (h != nullptr) std::memcpy(*h, *(*staff)->dynamiques, size_t(n) * sizeof(Dynamique));
    return h;
}

void DisposeDynamiques(PorteeHandle staff)
{
    if (staff == nullptr) return;
    (*staff)->nbDynamiques = 0;
    LibereHandle(&(*staff)->dynamiques);
}

// Compares starts only, so objects that begin together count as equal and a stable sort keeps
// their order.
short CompareDynamique(const Dynamique* a, const Dynamique* b)
{
    return a->tempsDebut < b->tempsDebut ? -1 : (a->tempsDebut > b->tempsDebut ? 1 : 0);
}

void CvtDynamiqueEnIndexNotes(PorteeHandle staff, const Dynamique* d, int32_t* premier, int32_t* dernier)
{
    *premier = CvtTempsEnIndexNote(staff, d->tempsDebut);
    *dernier = CvtTempsEnIndexNote(staff, d->tempsFin);
}

short CalculeClasseDynamique(int32_t sorte)
{
    switch (sorte) {
    case 0: return kClasseDynamiqueAucune;
    case kSorteCrescendo:
    case kSorteDiminuendo: return kClasseDynamiqueSoufflet;
    case 18:
    case 19:
    case 20:
    case 21: return kClasseDynamiqueOctave;
    case kSorteDynamiqueTempo: return kClasseDynamiqueTempo;
    case kSortePedaleBas:
    case kSortePedaleHaut: return kClasseDynamiquePedale;
    // Any kind not named above, known or not, counts as a velocity object.
    default: return kClasseDynamiqueVelocite;
    }
}

short CvtTypeDynamiqueEnPourcentVelocite(int32_t sorte)
{
    static const short pourcents[] = {20, 40, 60, 80, 100, 120, 160, 200};
    return sorte >= 3 && sorte <= 10 ? pourcents[sorte - 3] : 100;
}

int32_t CvtPourcentVelociteEnTypeDynamique(short pourcent)
{
    // Each bound is one above the percentage of its kind, so the levels of
    // CvtTypeDynamiqueEnPourcentVelocite map back to the same kind: 20 gives 3 and 160 gives 9. A
    // value in between goes up, so 21 gives 4, and anything from 161 gives 10.
    static const short bornes[] = {21, 41, 61, 81, 101, 121, 161};
    for (int k = 0; k < 7; k++)
        if (pourcent < bornes[k]) return 3 + k;
    return 10;
}

// --- Playing ---

void AjouteEvenementDynamique(PorteeHandle staff, const Dynamique* d, uint8_t sorte, uint8_t relatif,
                              int16_t pourcentDebut, int16_t pourcentFin, int32_t debut, int32_t fin)
{
    if ((*staff)->evtDynamiques == nullptr) {
        (*staff)->evtDynamiques = NewHandleMem(0, kTagEvtDynamiques);
        if ((*staff)->evtDynamiques == nullptr) return;
    }
    EvenementDynamique e = {d, sorte, relatif, debut, fin, pourcentDebut, pourcentFin};
    int32_t n = 0;
    EvenementDynamique* t = Evenements(staff, &n);
    int32_t k = 0;
    while (k < n && t[k].debut < debut) k++;
    // One event per start time: the last one added wins. This is how a staff's own object
    // overrides one of the whole score, which is applied earlier.
    if (k < n && t[k].debut == debut) {
        t[k] = e;
        return;
    }
    if (RetailleHandle((*staff)->evtDynamiques, int32_t(size_t(n + 1) * sizeof(EvenementDynamique))) == 0) return;
    t = Evenements(staff, &n);
    // Evenements now returns the enlarged count, so n - 1 is the old end of the table.
    std::copy_backward(t + k, t + n - 1, t + n);
    t[k] = e;
}

const EvenementDynamique* GetEvenementsDynamiques(PorteeHandle staff, int32_t* nb)
{
    *nb = 0;
    if (staff == nullptr) return nullptr;
    return Evenements(staff, nb);
}

void AppliqueOctaveDynamique(PartitionHandle score, PorteeHandle staff, const Dynamique* d, short octaves)
{
    AppliqueOctave(score, staff, d, octaves);
}

void AppliqueVelociteDynamique(PartitionHandle score, PorteeHandle staff, const Dynamique* d)
{
    AppliqueVelocite(score, staff, d, false);
}

void PrepareDynamiquePortee(PartitionHandle score, PorteeHandle staff, short passePartition)
{
    // Even a staff without objects gets an empty table, so that it counts as prepared.
    if ((*staff)->evtDynamiques == nullptr) (*staff)->evtDynamiques = NewHandleMem(0, kTagEvtDynamiques);
    (*staff)->facteurVelocite = 1.0f;
    int32_t n = 0;
    Dynamique* d = GetDynamiques(staff, &n);
    if (d == nullptr) return;
    // This runs in both passes, and events from the first already point at the records. The second
    // sort finds them in order and, being stable, leaves them in place.
    std::stable_sort(d, d + n, [](const Dynamique& a, const Dynamique& b) { return CompareDynamique(&a, &b) < 0; });
    // Octave shifts for kinds 18 to 21, in that order.
    static const short octaves[] = {1, -1, 2, -2};
    // In the score pass a null target sends the object to the staves of the whole score.
    PorteeHandle cible = passePartition ? nullptr : staff;
    for (int32_t k = 0; k < n; k++) {
        if (!DynActif(d[k]) || DynPartition(d[k]) != (passePartition ? 1 : 0)) continue;
        if (d[k].sorte >= 18 && d[k].sorte <= 21) AppliqueOctave(score, cible, &d[k], octaves[d[k].sorte - 18]);
    }
    for (int32_t k = 0; k < n; k++) {
        if (!DynActif(d[k]) || DynPartition(d[k]) != (passePartition ? 1 : 0)) continue;
        short classe = CalculeClasseDynamique(d[k].sorte);
        // Tempo objects are left to PrepareDynamiquesTempoPartition, and pedals give no velocity
        // event.
        if (classe == kClasseDynamiqueVelocite || classe == kClasseDynamiqueSoufflet)
            AppliqueVelocite(score, cible, &d[k], false);
    }
}

void PrepareDynamiquesPartition(PartitionHandle score)
{
    if (score == nullptr) return;
    LibereEvtDynamiquesPartition(score);
    int n = (*score)->nbPortees;
    for (int i = 0; i < n; i++) {
        PorteeHandle staff = PorteeN(score, i);
        if ((*staff)->signes == nullptr) continue;
        for (int32_t k = 0; k < (*staff)->nbSignes; k++) {
            Signe& s = (*(*staff)->signes)[k];
            // Octave lines change the played pitch in place, so it starts again from the written
            // one; otherwise each preparation would shift it further.
            s.hauteurJouee = uint8_t(s.hauteur);
        }
    }
    // The score pass must finish on all staves before any staff pass starts, because an object
    // stored on one staff can write events on another.
    for (int i = 0; i < n; i++) PrepareDynamiquePortee(score, PorteeN(score, i), 1);
    for (int i = 0; i < n; i++) PrepareDynamiquePortee(score, PorteeN(score, i), 0);
    for (int i = 0; i < n; i++) {
        PorteeHandle staff = PorteeN(score, i);
        int32_t nb = 0;
        EvenementDynamique* e = Evenements(staff, &nb);
        // A restore brings back the level of the nearest earlier event of another object; one
        // right after another object's event has nothing to restore.
        for (int32_t k = nb - 1; k >= 1; k--) {
            e = Evenements(staff, &nb);
            if (e[k].sorte != 1) continue;
            if (e[k - 1].objet == e[k].objet) {
                int16_t v = 100;
                for (int32_t j = k - 2; j >= 0; j--)
                    if (e[j].objet != e[k].objet) {
                        v = e[j].pourcentFin;
                        break;
                    }
                e[k].pourcentDebut = e[k].pourcentFin = v;
            } else {
                RetireEvenement(staff, k);
            }
        }
        e = Evenements(staff, &nb);
        // Goes forwards so that each relative level multiplies one already settled: after 80, a
        // relative 50 becomes 40 and another 50 becomes 20. The first event has nothing before it
        // and is kept as written.
        for (int32_t k = 1; k < nb; k++) {
            if (!e[k].relatif) continue;
            e[k].pourcentDebut = int16_t(float(e[k].pourcentDebut) * float(e[k - 1].pourcentDebut) * 0.01f);
            e[k].pourcentFin = int16_t(float(e[k].pourcentFin) * float(e[k - 1].pourcentFin) * 0.01f);
        }
    }
    PrepareDynamiquesTempoPartition(score);
}

// t is a played time, not a written one. The last event that has started by then decides, and
// before the first one the factor is 1.
float CvtTempsJoueEnRatioVelocite(PorteeHandle staff, int32_t t)
{
    if (staff == nullptr) return 1.0f;
    // Preparing builds every staff's table: only the main thread may do it, the audio task reads.
    if ((*staff)->evtDynamiques == nullptr && (*staff)->partition != nullptr && ToolboxIsMainThread())
        PrepareDynamiquesPartition((*staff)->partition);
    int32_t n = 0;
    const EvenementDynamique* e = Evenements(staff, &n);
    int32_t k = -1;
    for (int32_t j = 0; j < n && e[j].debut <= t; j++) k = j;
    if (k < 0) return 1.0f;
    const EvenementDynamique& x = e[k];
    // The end level holds until the next event. Fixed levels have equal start and end and return
    // here, so the division below never meets a zero length.
    if (t >= x.fin) return float(x.pourcentFin) / 100.0f;
    // Along a hairpin from 50 to 100 between 1000 and 2000, t = 1500 gives 0.75.
    float f = float(t - x.debut) / float(x.fin - x.debut);
    return (float(x.pourcentDebut) + f * float(x.pourcentFin - x.pourcentDebut)) / 100.0f;
}

void DoTraiteEvtDynamiques(PartitionHandle score, int32_t t)
{
    if (score == nullptr) return;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        // Staves without a table are skipped, so this call never sets off a preparation.
        if ((*staff)->evtDynamiques != nullptr) (*staff)->facteurVelocite = CvtTempsJoueEnRatioVelocite(staff, t);
    }
}

short AppliquePourcentVelocite(PorteeHandle staff, short velocite, int32_t t)
{
    // The product loses its fraction before it is held to 0 to 127: 64 at 0.75 gives 48, and 100
    // at 1.5 gives 127.
    int16_t v = int16_t(int32_t(float(velocite) * CvtTempsJoueEnRatioVelocite(staff, t)));
    return std::clamp<short>(v, 0, 127);
}

// Once the table is gone, the next ratio asked for on the main thread prepares the score again,
// while other threads get 1.
void LibereEvtDynamiquesPortee(PorteeHandle staff)
{
    if (staff != nullptr) LibereHandle(&(*staff)->evtDynamiques);
}

void LibereEvtDynamiquesPartition(PartitionHandle score)
{
    if (score == nullptr) return;
    for (int i = 0; i < (*score)->nbPortees; i++) LibereEvtDynamiquesPortee(PorteeN(score, i));
}

// --- Loading ---

void ConvertitNuancesAncienFormat(PartitionHandle score)
{
    if (score == nullptr || (*score)->tabMesuresJouees == nullptr || (*score)->nbMesuresJouees <= 0) return;
    int nbJouees = std::min<int>((*score)->nbMesuresJouees,
                                 int(GetTailleHandle((*score)->tabMesuresJouees) / sizeof(int16_t)));
    // Works on a copy of the played order, because adding objects allocates memory and could move
    // the block.
    std::vector<int16_t> jouees(reinterpret_cast<const int16_t*>(*(*score)->tabMesuresJouees),
                                reinterpret_cast<const int16_t*>(*(*score)->tabMesuresJouees) + nbJouees);
    int nbMesures = (*score)->nbMesures;
    auto velociteDeNuance = [](const Dynamique& d) { return DynActif(const_cast<Dynamique&>(d)) && d.sorte < 18; };
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        int32_t n = 0;
        Dynamique* d = GetDynamiques(staff, &n);
        if (d == nullptr || nbMesures <= 0) continue;
        // Marks the measures in which an active object of a kind below 18 starts.
        std::vector<uint8_t> marquee(size_t(nbMesures), 0);
        for (int32_t k = 0; k < n; k++) {
            if (!velociteDeNuance(d[k])) continue;
            short m = CvtTempsEnMesure(score, d[k].tempsDebut);
            if (m >= 0 && m < nbMesures) marquee[size_t(m)] = 1;
        }
        // The level in force at the start of each played measure by written order, 100 when
        // nothing comes before. It is worked out before any addition, since the loop stops at the
        // first later start and new objects are appended at the end.
        std::vector<short> niveau(size_t(nbJouees), 100);
        for (int e = 0; e < nbJouees; e++) {
            int32_t t = CvtMesureEnTemps(score, jouees[size_t(e)]);
            for (int32_t k = 0; k < n && d[k].tempsDebut <= t; k++)
                if (velociteDeNuance(d[k])) niveau[size_t(e)] = DynValeur1(d[k]);
        }
        // Remembers that a marked measure has been played since the last jump that was handled.
        bool drapeau = false;
        for (int e = 1; e < nbJouees; e++) {
            int m = jouees[size_t(e)];
            bool estMarquee = m >= 0 && m < nbMesures && marquee[size_t(m)];
            if (estMarquee) drapeau = true;
            if (!drapeau && !estMarquee) continue;
            // No jump here, so the flag stays set for the next one. With the order 0, 1, 2, 1 and
            // a mark in measure 2, the return to measure 1 gets an object with the level written
            // for measure 1.
            if (jouees[size_t(e - 1)] == m - 1) continue;
            int32_t debut = CvtMesureEnTemps(score, m);
            d = GetDynamiques(staff, &n);
            bool deja = false;
            for (int32_t k = 0; k < n; k++)
                if (velociteDeNuance(d[k]) && d[k].tempsDebut == debut) deja = true;
            if (!deja) {
                short v = niveau[size_t(e)];
                int32_t j = AjouteObjetVelocite(score, staff, debut, debut, v, v);
                d = GetDynamiques(staff, &n);
                if (j >= 0) {
                    std::snprintf(d[j].texte, sizeof d[j].texte, "($X)");
                    // The new object lines up with the top of the staff's first one and keeps its
                    // own height, which must be read before its top changes.
                    int32_t hauteur = DynBas(d[j]) - DynHaut(d[j]);
                    DynHaut(d[j]) = DynHaut(d[0]);
                    DynBas(d[j]) = DynHaut(d[j]) + hauteur;
                }
            }
            drapeau = false;
        }
    }
}

void RegisterDynamiquesScoreHooks()
{
    // Disposal, measure deletion and position keeping are reached by the score layer through these
    // pointers.
    gScoreUpcalls.disposeDynamiques = DisposeDynamiques;
    gScoreUpcalls.libereEvtDynamiquesPortee = LibereEvtDynamiquesPortee;
    gScoreUpcalls.libereEvtDynamiquesPartition = LibereEvtDynamiquesPartition;
    gScoreUpcalls.deleteMesureDynamiques = DeleteMesureDynamiques;
    gScoreUpcalls.preservePositionsDynamiques = PreservePositionDynamiques;
    gScoreUpcalls.restaurePositionsDynamiques = RestaurePositionDynamiques;
}
