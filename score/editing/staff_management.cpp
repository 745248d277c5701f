// The staff array of a score, merged runs, generated and empty staves, and per-staff queries.
#include "score/editing/staff_management.h"

#include "platform/core/memory.h"
#include "platform/core/notation_hooks.h"
#include "platform/core/string_utils.h"
#include "platform/graphics/zoom.h"
#include "score/editing/key_clef_setting.h"
#include "score/layout_modes.h"
#include "score/editing/links.h"
#include "score/measure_table.h"
#include "score/editing/part_groups.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/sign_conversions.h"
#include "score/signature_widths.h"
#include "score/staff.h"
#include "score/editing/transposition.h"
#include "score/upcalls.h"
#include "score/views.h"
#include "score/conversions/zoom_partition.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
constexpr uint32_t kTagTabPortees = FourCC('T', '0', '6', '0');
constexpr uint32_t kTagAnciensIndex = FourCC('l', 'u', 't', 'p');
constexpr uint32_t kTagVoixParam = FourCC('v', 'x', 'c', 'f');

// A score whose array pointer is null counts as having no staves whatever nbPortees says, so loops
// bounded by this count never index a null array.
short NbPortees(PartitionHandle score)
{
    return score != nullptr && (*score)->portees != nullptr ? (*score)->nbPortees : short(0);
}

// Callers may ask for a neighbour with i - 1 or i + 1 without testing the ends of the array: an
// index outside it gives null, which Fusionnee accepts as well.
PorteeHandle PorteeA(PartitionHandle score, int32_t i)
{
    if (i < 0 || i >= NbPortees(score)) return nullptr;
    return (*score)->portees[i];
}

// The position of the staff in its score's array (its index field when that is right); -1.
short PositionPortee(PartitionHandle score, PorteeHandle staff)
{
    if (staff == nullptr) return -1;
    short i = (*staff)->index;
    // The index field counts only when the array slot agrees with it; otherwise the array is
    // searched, which also finds a staff whose number is out of date.
    if (PorteeA(score, i) == staff) return i;
    for (short k = 0; k < NbPortees(score); k++)
        if ((*score)->portees[k] == staff) return k;
    return -1;
}

bool Fusionnee(PorteeHandle staff) { return staff != nullptr && (*staff)->fusionneAvecSuivante != 0; }

// Copies a name, cut on a character boundary so that the stored text stays whole UTF-8.
void CopieNom(char* destination, const char* texte)
{
    if (texte == nullptr) {
        destination[0] = 0;
        return;
    }
    size_t n = strnlen(texte, 255);
    // Byte 255 is the first one left out. If it is a continuation byte, the cut falls inside a
    // character, and n backs up to that character's lead byte. With a two-byte character at bytes
    // 254 and 255, n goes from 255 to 254 and the whole character is dropped.
    if (n == 255 && (static_cast<unsigned char>(texte[n]) & 0xC0) == 0x80)
        while (n > 0 && (static_cast<unsigned char>(texte[n]) & 0xC0) == 0x80) n--;
    std::memcpy(destination, texte, n);
    destination[n] = 0;
}

// The score-wide hook is preferred, then the hook for one staff, and with neither installed the
// handle of each staff is freed directly.
void LibereEvtDynamiquesPartition(PartitionHandle score)
{
    if (gScoreUpcalls.libereEvtDynamiquesPartition != nullptr) {
        gScoreUpcalls.libereEvtDynamiquesPartition(score);
        return;
    }
    for (short i = 0; i < NbPortees(score); i++) {
        PorteeHandle s = (*score)->portees[i];
        if (gScoreUpcalls.libereEvtDynamiquesPortee != nullptr)
            gScoreUpcalls.libereEvtDynamiquesPortee(s);
        else
            LibereHandle(&(*s)->evtDynamiques);
    }
}

// Removes the entry at i from the array and follows the staff range; the staff is freed.
void RetireEntree(PartitionHandle score, short i)
{
    PorteeHandle staff = (*score)->portees[i];
    // The part groups are adjusted first because the call takes the staff itself, which is freed
    // on the next line.
    AjustePartGroupsQuandSupprimePortee(staff);
    DisposePortee(staff);
    Partition* p = *score;
    short n = short(p->nbPortees - 1);
    std::memmove(p->portees + i, p->portees + i + 1, sizeof(PorteeHandle) * size_t(n - i));
    p->nbPortees = n;
    // The start moves only for a removal before it, the end also for a removal at it. From a range
    // 2 to 4, removing 0 gives 1 to 3, while removing 2 or 4 gives 2 to 3. A range 2 to 2 losing
    // entry 2 would end before it starts, so the last test brings the start down to 1.
    if (p->premierePortee > i) p->premierePortee--;
    if (p->dernierePortee >= i) p->dernierePortee--;
    if (p->premierePortee < 0) p->premierePortee = 0;
    if (p->dernierePortee < 0) p->dernierePortee = 0;
    if (p->premierePortee > p->dernierePortee) p->premierePortee = p->dernierePortee;
}

// Empty means no texts, graphics, diagrams or dynamics, and no sign other than kSigneSilence and
// kSigneBlanc. A digital track never counts as empty, since its content is not in the signs.
bool PorteeVide(PorteeHandle s)
{
    const Portee* p = *s;
    if (p->nbTextes > 0 || p->nbGraphiques > 0 || p->nbDiagrammes > 0 || p->nbDynamiques > 0) return false;
    if (p->typePortee == kPorteePisteNumerique) return false;
    int32_t n = NbSignesTenus(s);
    const Signe* signes = n > 0 ? *p->signes : nullptr;
    for (int32_t i = 0; i < n; i++)
        if (signes[i].hauteur != kSigneSilence && signes[i].hauteur != kSigneBlanc) return false;
    return true;
}

bool VuesSurRuban()
{
    // The switch is read by setting it and putting it back.
    short avant = EnableVuesEnModeRuban();
    // The enabling call has just switched the mode on, so it is switched off again only if it was
    // off before.
    if (!avant) DisableVuesEnModeRuban();
    return avant != 0;
}
}  // namespace

// A negative index or one past the end appends. The return value is 0 for a null argument, a full
// array or lack of memory, and the score is then unchanged.
short InserePorteeDansTabPortee(PartitionHandle score, PorteeHandle staff, short index)
{
    if (score == nullptr || staff == nullptr) return 0;
    short n = NbPortees(score);
    // The count is stored in a short, so one more staff than INT16_MAX could not be represented.
    if (n >= INT16_MAX) return 0;
    // The larger array is obtained before anything is modified, so a failed allocation leaves the
    // old array in use.
    auto* tab = reinterpret_cast<PorteeHandle*>(NewPtrMem(uint32_t(sizeof(PorteeHandle)) * uint32_t(n + 1),
                                                          kTagTabPortees));
    if (tab == nullptr) return 0;
    bool explicite = index >= 0;
    if (index < 0 || index > n) index = n;
    if (n > 0) std::memcpy(tab, (*score)->portees, sizeof(PorteeHandle) * size_t(n));
    DisposePtrMem((*score)->portees);
    // The regions overlap, hence memmove. With three staves and index 1, entries 1 and 2 move to 2
    // and 3, and slot 1 is free for the new staff.
    std::memmove(tab + index + 1, tab + index, sizeof(PorteeHandle) * size_t(n - index));
    tab[index] = staff;
    (*score)->portees = tab;
    (*score)->nbPortees = short(n + 1);
    (*staff)->index = index;
    (*staff)->partition = score;
    AjustePartGroupsQuandInserePortee(score, index);
    // Staves after the insertion point still carry their old index, which CreeIndexPortees uses to
    // move the accompaniments. The new staff already has its final index, so it claims none of
    // them. A negative index appends and shifts no staff, so no renumbering is needed.
    if (explicite) CreeIndexPortees(score);
    return 1;
}

// Returns the position actually taken, after clamping to the array, or -1 when the staff is not in
// the score.
short SolfegeDeplacePortee(PartitionHandle score, PorteeHandle staff, short vers)
{
    short de = PositionPortee(score, staff);
    if (de < 0) return -1;
    short n = NbPortees(score);
    vers = short(std::clamp<int32_t>(vers, 0, n - 1));
    PauseMusique(score);
    // The accompaniments, part groups and hook receive the old and new positions while the array
    // is still in its old order; the entries move only afterwards.
    AjusteAccompagnementQdDeplacePortee(score, de, vers);
    AjustePartGroupsQdDeplacePortee(score, de, vers);
    if (gScoreUpcalls.ajustePorteesLoiQdDeplacePortee != nullptr)
        gScoreUpcalls.ajustePorteesLoiQdDeplacePortee(score, de, vers);
    PorteeHandle* t = (*score)->portees;
    // Only the entries between the two positions slide by one. Moving staff 1 to 3 shifts entries
    // 2 and 3 down to 1 and 2, then slot 3 takes the staff.
    if (de < vers)
        std::memmove(t + de, t + de + 1, sizeof(PorteeHandle) * size_t(vers - de));
    else if (de > vers)
        std::memmove(t + vers + 1, t + vers, sizeof(PorteeHandle) * size_t(de - vers));
    t[vers] = staff;
    CreeIndexPortees(score);
    DePauseMusique(score);
    return vers;
}

// With entierFusion the whole merged run around index goes, otherwise only that staff and the run
// is mended. An index outside the score counts as already done and returns 1.
short DisposePorteeIndex(PartitionHandle score, short index, short entierFusion)
{
    if (score == nullptr || index < 0 || index >= NbPortees(score)) return 1;
    PauseMusique(score);
    short premier = index, dernier = index;
    PorteeHandle staff = (*score)->portees[index];
    if (entierFusion) {
        premier = CvtIndexPorteeEnIndexPorteeDebutFusion(score, index);
        dernier = CvtIndexPorteeEnIndexPorteeFinFusion(score, index);
    } else if ((*staff)->modeFusion != 0 || Fusionnee(staff) || Fusionnee(PorteeA(score, index - 1))) {
        // The run closes over the gap, and a master that goes hands its role to the member before it.
        if (GetNbPorteesFusion(staff) == 2) {
            // A run of two leaves a single staff, which must not stay marked as merged, so both
            // members lose their link and their mode before the removal.
            short d = CvtIndexPorteeEnIndexPorteeDebutFusion(score, index);
            for (short k = d; k <= d + 1; k++) {
                PorteeHandle s = (*score)->portees[k];
                (*s)->fusionneAvecSuivante = 0;
                (*s)->modeFusion = 0;
            }
        } else if (PorteeHandle avant = PorteeA(score, index - 1); Fusionnee(avant)) {
            // The link is held by the earlier member. If the staff that goes was the last of its
            // run, the link before it must be cut, or the run would take in the next unrelated
            // staff. If it was in the middle, the link stays and reaches the following member once
            // the array closes up.
            if (!Fusionnee(staff)) (*avant)->fusionneAvecSuivante = 0;
            // A preceding member of mode 1 takes the mode of the staff that goes. If that was 2,
            // the mode CvtPorteeEnPorteeMaitreDebutFusion looks for, the run keeps a master.
            if ((*avant)->modeFusion == 1) (*avant)->modeFusion = (*staff)->modeFusion;
        }
    }
    // Going from the last to the first keeps the lower positions valid while entries behind them
    // are removed.
    for (short k = dernier; k >= premier; k--) RetireEntree(score, k);
    short n = NbPortees(score);
    if (n == 0) {
        LiberePtr(&(*score)->portees);
        (*score)->nbPortees = 0;
    } else {
        auto* tab = reinterpret_cast<PorteeHandle*>(NewPtrMem(uint32_t(sizeof(PorteeHandle)) * uint32_t(n),
                                                              kTagTabPortees));
        // Shrinking the array is optional: when memory fails, the larger block stays in use with
        // nbPortees already reduced.
        if (tab != nullptr) {
            std::memcpy(tab, (*score)->portees, sizeof(PorteeHandle) * size_t(n));
            DisposePtrMem((*score)->portees);
            (*score)->portees = tab;
        }
        // When the removed staves were at the end, no remaining staff changed position and the
        // indexes are still right.
        if (premier < n) CreeIndexPortees(score);
    }
    JeTePreviensLoisChangent(score);
    LibereEvtDynamiquesPartition(score);
    DePauseMusique(score);
    return 1;
}

// Staves go from the last one down, so no removal shifts another staff or triggers a renumbering.
// Music playing on this score is stopped first.
void DisposeToutesPortees(PartitionHandle score)
{
    if (score == nullptr) return;
    if (gScoreUpcalls.isPartitionMusiqueEnCours != nullptr && gScoreUpcalls.isPartitionMusiqueEnCours(score) &&
        gScoreUpcalls.arreteMusique != nullptr)
        gScoreUpcalls.arreteMusique(1);
    // The views are taken away while the staves go, so that they are not adjusted one by one.
    DialogPartition* document = (*score)->document;
    Handle vues = nullptr;
    if (document != nullptr) {
        vues = document->vues;
        document->vues = nullptr;
    }
    while (NbPortees(score) > 0) DisposePorteeIndex(score, short(NbPortees(score) - 1), 0);
    LiberePtr(&(*score)->portees);
    (*score)->nbPortees = 0;
    // The same views handle is put back once the staves are gone; until then the document shows no
    // views to the code called during the removals.
    if (document != nullptr) document->vues = vues;
}

// Call this after a change of the array and before the index fields are touched: the old values
// are what links each accompaniment to its staff. It overwrites them with the array positions.
void CreeIndexPortees(PartitionHandle score)
{
    short n = NbPortees(score);
    if (n == 0) return;
    // When this allocation fails the staves are still renumbered, but the accompaniments are left
    // as they are.
    auto* anciens = reinterpret_cast<int16_t*>(NewPtrMem(uint32_t(sizeof(int16_t)) * uint32_t(n), kTagAnciensIndex));
    for (short i = 0; i < n; i++) {
        PorteeHandle s = (*score)->portees[i];
        if (anciens != nullptr) anciens[i] = (*s)->index;
        (*s)->index = i;
    }
    const ScoreUpcalls& u = gScoreUpcalls;
    short nbAcc = (*score)->nbAccompagnements;
    if (anciens != nullptr && nbAcc > 0 && u.getIndexPorteeAccompagnement != nullptr &&
        u.setIndexPorteeAccompagnement != nullptr) {
        // Each accompaniment is moved once, by the first staff whose old index it names.
        auto* fait = reinterpret_cast<uint8_t*>(NewPtrMemClear(uint32_t(nbAcc), kTagAnciensIndex));
        if (fait != nullptr) {
            for (short i = 0; i < n; i++) {
                PorteeHandle s = (*score)->portees[i];
                // Staves that did not move need no change, and volatile staves do not carry
                // accompaniments along.
                if (anciens[i] == i || (*s)->sorteVolatile != kVolatileAucun) continue;
                for (short k = 0; k < nbAcc; k++) {
                    // The mark prevents a double move. After an insertion at 0, the staves at 1
                    // and 2 have old indexes 0 and 1. An accompaniment on 0 is set to 1 by the
                    // first, and without the mark the second would match that 1 and push it on to
                    // 2.
                    if (fait[k] || u.getIndexPorteeAccompagnement(score, k) != anciens[i]) continue;
                    u.setIndexPorteeAccompagnement(score, k, i);
                    fait[k] = 1;
                }
            }
            DisposePtrMem(fait);
        }
    }
    DisposePtrMem(anciens);
    RecalculePorteesLiaison(score);
}

// Works in two passes: the first clears repeated identifiers, the second gives new ones to the
// staves left at 0. With identifiers 5, 0, 5 the first staff keeps 5 and the other two are
// renewed.
void RetablitCoherenceIDPortees(DialogPartition* document)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    short n = NbPortees(score);
    int32_t maximum = 1;
    for (short i = 0; i < n; i++) {
        int32_t id = (*(*score)->portees[i])->idUnique;
        if (id == 0) continue;
        maximum = std::max(maximum, id);
        // Identifiers are compared on their whole width.
        for (short j = short(i + 1); j < n; j++)
            if ((*(*score)->portees[j])->idUnique == id) (*(*score)->portees[j])->idUnique = 0;
    }
    int32_t vues = CheckCoherenceIDVues(document);
    // The document's last identifier is raised to cover those of the staves and the value returned
    // by the view check before NewIdUnique is called; it is never lowered.
    document->dernierIdUnique = std::max({document->dernierIdUnique, vues, maximum});
    for (short i = 0; i < n; i++) {
        PorteeHandle s = (*score)->portees[i];
        if ((*s)->idUnique == 0) (*s)->idUnique = NewIdUnique(document);
    }
}

// Reads the index field without checking it against the array, so it is right only while the
// indexes are up to date.
short RechercheIndexPortee(PartitionHandle, PorteeHandle staff) { return staff != nullptr ? (*staff)->index : short(-1); }

// For a volatile staff this gives the index of the ordinary staff it derives from, following
// porteeSource through intermediate volatile staves. If a source lies outside the score, the index
// of the last staff reached is returned.
short GetIndexPortee(PartitionHandle score, PorteeHandle staff)
{
    if (staff == nullptr) return -1;
    // A chain of sources is at most as long as the staff array; a cycle stops there.
    for (short pas = 0; pas <= NbPortees(score); pas++) {
        if ((*staff)->sorteVolatile == kVolatileAucun || (*staff)->porteeSource < 0) break;
        short source = (*staff)->porteeSource;
        if (source == (*staff)->index) return source;
        PorteeHandle suivante = PorteeA(score, source);
        if (suivante == nullptr) break;
        staff = suivante;
    }
    return (*staff)->index;
}

// Null for the last staff as well as for a staff that is not in its score.
PorteeHandle PorteeSuivante(PorteeHandle staff)
{
    if (staff == nullptr) return nullptr;
    PartitionHandle score = (*staff)->partition;
    short i = PositionPortee(score, staff);
    return i < 0 ? nullptr : PorteeA(score, i + 1);
}

void SetNomPortee(PorteeHandle staff, const char* texte)
{
    if (staff != nullptr) CopieNom((*staff)->nom, texte);
}

void SetNomAbregePortee(PorteeHandle staff, const char* texte)
{
    if (staff != nullptr) CopieNom((*staff)->nomAbrege, texte);
}

// The buffer must hold 256 bytes, the limit passed to the copy.
void GetNomPortee(PorteeHandle staff, char* buffer)
{
    if (buffer == nullptr) return;
    if (staff == nullptr) {
        buffer[0] = 0;
        return;
    }
    strnzcpy(buffer, (*staff)->nom, 256);
}

// Walks back while the staff before is linked to its successor. With links 0, 1, 1, 0 on staves 0
// to 3, index 3 gives 1. An index past the end is first brought to the last staff, and a negative
// one gives 0.
short CvtIndexPorteeEnIndexPorteeDebutFusion(PartitionHandle score, short index)
{
    short n = NbPortees(score);
    if (n == 0) return 0;
    int32_t i = std::min<int32_t>(index, n - 1);
    while (i > 0 && Fusionnee((*score)->portees[i - 1])) i--;
    return short(std::max<int32_t>(i, 0));
}

// Walks forward while the current staff is linked to the next; with links 0, 1, 1, 0, index 1
// gives 3. Unlike the search for the start, it returns an index outside the score unchanged.
short CvtIndexPorteeEnIndexPorteeFinFusion(PartitionHandle score, short index)
{
    short n = NbPortees(score);
    if (index < 0 || index >= n) return index;
    while (index < n - 1 && Fusionnee((*score)->portees[index])) index++;
    return index;
}

PorteeHandle CvtPorteeEnPorteeDebutFusion(PorteeHandle staff)
{
    if (staff == nullptr) return nullptr;
    PartitionHandle score = (*staff)->partition;
    short i = PositionPortee(score, staff);
    if (i < 0) return staff;
    return (*score)->portees[CvtIndexPorteeEnIndexPorteeDebutFusion(score, i)];
}

// Returns the staff itself when it is not in the score.
PorteeHandle CvtPorteeEnPorteeMaitreDebutFusion(PartitionHandle score, PorteeHandle staff)
{
    short i = PositionPortee(score, staff);
    if (i < 0) return staff;
    short d = CvtIndexPorteeEnIndexPorteeDebutFusion(score, i);
    PorteeHandle premier = (*score)->portees[d];
    // A first member of mode 0 or 2 answers for the run itself; with another mode the master is
    // searched for further on, by mode 2.
    if ((*premier)->modeFusion == 0 || (*premier)->modeFusion == 2) return premier;
    short n = NbPortees(score);
    for (short k = d; k < n; k++)
        if ((*(*score)->portees[k])->modeFusion == 2) return (*score)->portees[k];
    return (*score)->portees[n - 1];
}

// Counts both ends of the run, so staves 1 to 3 give 3. A staff that is not merged, null or not in
// its score gives 1.
short GetNbPorteesFusion(PorteeHandle staff)
{
    if (staff == nullptr) return 1;
    PartitionHandle score = (*staff)->partition;
    short i = PositionPortee(score, staff);
    if (i < 0) return 1;
    return short(CvtIndexPorteeEnIndexPorteeFinFusion(score, i) - CvtIndexPorteeEnIndexPorteeDebutFusion(score, i) + 1);
}

// The page layout is always copied, the tablature settings only when both staves have a tablature.
void AppliquePorteeFusionne(PorteeHandle maitre, PorteeHandle staff)
{
    if (maitre == nullptr || staff == nullptr || maitre == staff) return;
    (*staff)->miseEnPage = (*maitre)->miseEnPage;
    if ((*maitre)->tablature != nullptr && (*staff)->tablature != nullptr &&
        gScoreUpcalls.appliqueTablatureFusionnee != nullptr)
        gScoreUpcalls.appliqueTablatureFusionnee(maitre, staff);
}

// Resets the screen areas, runs each staff's own initialiser and works out largeurZoneCle, the
// width shared by the whole score. It starts at 16 and grows to the widest visible staff.
void InitPortees(PartitionHandle score)
{
    if (score == nullptr) return;
    SetDpiPartition(score);
    (*score)->largeurZoneCle = 16;
    if (NbPortees(score) == 0) return;
    for (short i = 0; i < NbPortees(score); i++) {
        PorteeHandle staff = (*score)->portees[i];
        Rect vide = {-32767, -32767, -32767, -32767};
        (*staff)->miseEnPage.aireEcran = vide;
        if ((*staff)->vecteurs.init != nullptr) (*staff)->vecteurs.init(staff);
        if ((*staff)->visible != 0 && (*staff)->affichage.largeurZoneCle > (*score)->largeurZoneCle)
            (*score)->largeurZoneCle = (*staff)->affichage.largeurZoneCle;
        PorteeHandle avant = PorteeA(score, i - 1);
        // Each merged staff takes its settings from the one just before it. As the loop goes
        // forward, that staff has already received those of its own predecessor, so the first
        // member's settings reach the end of the run.
        if (Fusionnee(avant)) {
            AppliquePorteeFusionneRuban(avant, staff);
            AppliquePorteeFusionne(avant, staff);
        }
    }
    // Outside page and print modes the width must also hold the widest clef in pixels plus a
    // margin, and it is limited to what an int16_t can store. In page and print modes the shared
    // width is 0.
    if (!EstModePage(score) && !EstModeImpression(score)) {
        int32_t largeur = CalculeMaxTailleClePixelEcran(score) + Zoom(16) + 10;
        if (largeur > (*score)->largeurZoneCle) (*score)->largeurZoneCle = int16_t(std::min<int32_t>(largeur, INT16_MAX));
    } else {
        (*score)->largeurZoneCle = 0;
    }
}

// cacheeEnPage hides a staff only in page mode, in print mode or while the views in ribbon mode
// are enabled; otherwise only the visible field decides. An index outside the score is not
// visible.
Boolean IsPorteeVisible(PartitionHandle score, short index)
{
    PorteeHandle staff = PorteeA(score, index);
    if (staff == nullptr || (*staff)->visible == 0) return false;
    if ((*staff)->cacheeEnPage && (EstModePage(score) || EstModeImpression(score) || VuesSurRuban())) return false;
    return true;
}

// With joue at 0 this is the written duration, otherwise the played one, which applies dureeJouee
// as a percentage. A digital track gets its length from the hook, or 0 without it.
int32_t CalculeDureePortee(PorteeHandle staff, short joue)
{
    if (staff == nullptr) return 0;
    if ((*staff)->typePortee == kPorteePisteNumerique)
        return gScoreUpcalls.dureePisteNumerique != nullptr ? gScoreUpcalls.dureePisteNumerique(staff) : 0;
    int32_t n = NbSignesTenus(staff);
    if (n <= 0) return 0;
    // The audio task may compute it too (under the double-buffer lock): the cached value is one
    // word read and written whole; both threads compute it from the same signs.
    std::atomic_ref<int32_t> cache((*staff)->dureeCache);
    if (joue == 0) {
        int32_t c = cache.load(std::memory_order_relaxed);
        // Only a positive value counts as cached, so 0 means that the duration has to be computed.
        if (c > 0) return c;
    }
    // The position after the last sign is the least possible result, but not always the end. A
    // chord advances by its last and shortest member, so with a final chord of 960 and 480 at time
    // 0 this gives 480, while the loop finds the end at 960.
    int64_t d = CvtIndexNoteEnTemps(staff, n);
    for (int32_t i = n - 1; i >= 0; i--) {
        int64_t debut = CvtIndexNoteEnTemps(staff, i);
        const Signe& s = (*(*staff)->signes)[i];
        int64_t duree = std::max<int32_t>(s.duree, 0);
        int64_t fin = debut + duree;
        // Signs with a negative pitch keep their written length. A note of 480 at time 960 played
        // at 200 percent ends at 960 + 480 * 200 / 100 = 1920. The 64-bit type keeps the product
        // from overflowing.
        if (joue != 0 && s.hauteur >= 0) fin = debut + duree * s.dureeJouee / 100;
        d = std::max(d, fin);
    }
    int32_t r = int32_t(std::min<int64_t>(d, INT32_MAX));
    // The played variant differs with the played lengths; only the written one is cached.
    if (joue == 0) cache.store(r, std::memory_order_relaxed);
    return r;
}

// Adds the instrument's transposition: 60 with a transposition of -2 gives 58. Negative pitches
// stand for signs such as rests and come back unchanged, as does any pitch when the instrument is
// outside the list or has no transposition to give.
short GetVraieHauteurFnTranspositeur(PartitionHandle score, PorteeHandle staff, short hauteur)
{
    if (hauteur < 0 || staff == nullptr || score == nullptr) return hauteur;
    short instrument = (*staff)->instrument;
    if (instrument < 0 || instrument >= (*score)->nbInstruments) return hauteur;
    short transposition = 0;
    if (gScoreUpcalls.getTranspositionInstrument == nullptr ||
        !gScoreUpcalls.getTranspositionInstrument(score, instrument, &transposition))
        return hauteur;
    return short(hauteur + transposition);
}

// Builds a staff, aligns its keys with the score where a model exists, and sets its clef at
// measure 0. Null when the staff cannot be created.
PorteeHandle CreePorteeVide(PartitionHandle score, int32_t typePortee, short typeClef, short majPremiere)
{
    PorteeHandle staff = NewPortee(score, typePortee);
    if (staff == nullptr) return nullptr;
    if (gScoreUpcalls.setDefaultLignesInternesPortees != nullptr) gScoreUpcalls.setDefaultLignesInternesPortees(staff);
    if (typePortee != kPorteeGregorien && NbPortees(score) > 1) {
        PorteeHandle modele = nullptr;
        for (short i = 0; i < NbPortees(score) && modele == nullptr; i++) {
            PorteeHandle s = (*score)->portees[i];
            // The model is the first standard-notation staff other than the new one. Gregorian
            // staves and a staff alone in its score skip this and keep the keys they were created
            // with.
            if (s != staff && IsTypePorteeNotationStandard(s)) modele = s;
        }
        if (modele != nullptr) {
            // The new staff takes the sounding keys of the score; hidden, it does not vote.
            (*staff)->visible = 0;
            DisposeTabTonalite(staff);
            Handle copie = DupliqueTabTonalite(modele, 0);
            if (copie != nullptr) {
                (*staff)->tabTonalite = copie;
                (*staff)->nbTonalites = int16_t(GetTailleHandle(copie) / int32_t(sizeof(TabTonalite)));
                int32_t nb;
                GetEntreesTabTonalite(staff, &nb);
                for (int32_t k = 0; k < nb; k++) {
                    Tonalite t;
                    // The copied table supplies the measures where the key changes; each key is
                    // then recomputed from the score. The entries are fetched again for reading
                    // and for writing, so no pointer into the table is kept across the call.
                    CvtMesureEnTonaliteProbable(score, GetEntreesTabTonalite(staff, &nb)[k].mesure, &t);
                    GetEntreesTabTonalite(staff, &nb)[k].tonalite = t;
                }
            }
            (*staff)->visible = 1;
        }
    }
    if (majPremiere) UpdateTabEltMesure(score, kTabEltPixels);
    Clef clef;
    CvtTypeClefEnClefStandard(typeClef, &clef);
    FixeClefMesure(score, staff, 0, &clef, 0);
    return staff;
}

PorteeHandle CreePorteeVideNonEditable(PartitionHandle score, int32_t typePortee, short typeClef)
{
    // The stale marks of the measure table are saved before the creation and restored after it, so
    // adding this hidden staff does not by itself cause a recomputation.
    uint16_t modifie = score != nullptr ? (*score)->tabEltModifie : uint16_t(0);
    PorteeHandle staff = CreePorteeVide(score, typePortee, typeClef, 0);
    if (staff != nullptr) (*staff)->visible = 0;
    if (score != nullptr) (*score)->tabEltModifie = modifie;
    return staff;
}

// With garderPremieres the first staff of each merged run is kept even when empty; a staff that is
// not merged is its own first, so it is kept too.
void SupprimePorteesVides(PartitionHandle score, short garderPremieres)
{
    if (score == nullptr) return;
    PauseMusique(score);
    for (short i = 0; i < NbPortees(score);) {
        PorteeHandle s = (*score)->portees[i];
        // The position advances only when the staff stays, because after a removal the next staff
        // has slid into the same place.
        if (!PorteeVide(s) || (garderPremieres && CvtIndexPorteeEnIndexPorteeDebutFusion(score, i) == i)) {
            i++;
            continue;
        }
        // The accompaniments and then the views must both accept the removal; if either answers 0,
        // the staff is kept and skipped.
        if (AjusteAccompagnementQdSupprimePortee(score, i) && AjusteVuesQdSupprimePortee(score, i))
            DisposePorteeIndex(score, i, 0);
        else
            i++;
    }
    // The measure table is marked and recomputed once, after all the removals.
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage);
    DePauseMusique(score);
}

void SupprimePorteesVolatilesType(PartitionHandle score, int32_t sorte)
{
    if (score == nullptr) return;
    // Goes from the end to the start, so a removal only shifts staves that were already examined.
    for (short i = short(NbPortees(score) - 1); i >= 0; i--)
        if ((*(*score)->portees[i])->sorteVolatile == sorte) DisposePorteeIndex(score, i, 0);
    JeTePreviensPorteesEffacees(score);
}

// For accompaniments, rhythms and laws, an installed hook replaces the plain removal by kind; the
// last two kinds are always removed here.
void SupprimeToutesPorteesVolatiles(PartitionHandle score)
{
    if (score == nullptr) return;
    const ScoreUpcalls& u = gScoreUpcalls;
    if (u.supprimePorteesVolatilesAccompagnements != nullptr) u.supprimePorteesVolatilesAccompagnements(score);
    else SupprimePorteesVolatilesType(score, kVolatileAccompagnement);
    if (u.supprimePorteesVolatilesRythmes != nullptr) u.supprimePorteesVolatilesRythmes(score);
    else SupprimePorteesVolatilesType(score, kVolatileRythme);
    if (u.supprimePorteesVolatilesLois != nullptr) u.supprimePorteesVolatilesLois(score);
    else SupprimePorteesVolatilesType(score, kVolatileLoi);
    SupprimePorteesVolatilesType(score, kVolatileAccompagnementAccords);
    SupprimePorteesVolatilesType(score, kVolatileCopieRepetition);
}

// 0 for a staff that is not sung or when memory fails, 1 when it already had its parameters;
// otherwise the result of loading the Gregorian preset (0 when the synthesiser is not ready) or
// of the default parameters.
short InitChantConfigPortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    const ScoreUpcalls& u = gScoreUpcalls;
    if (u.isPorteeCantoril == nullptr || !u.isPorteeCantoril(staff)) return 0;
    if ((*staff)->chant.voixParam != nullptr) return 1;
    (*staff)->chant.chante = 1;
    // The singing layer sizes the block when it writes the defaults.
    Handle parametres = NewHandleMemClear(0, kTagVoixParam);
    if (parametres == nullptr) return 0;
    (*staff)->chant.voixParam = parametres;
    // The block is already attached to the staff at this point and still has size 0; without the
    // hook it stays empty and the result is 1.
    short r = u.setDefautVoixParam != nullptr ? u.setDefautVoixParam(staff, parametres) : short(1);
    if ((*staff)->typePortee == kPorteeGregorien) {
        // For a Gregorian staff the preset's result replaces that of the defaults, which stay in
        // place when the synthesiser is not ready.
        r = 0;
        if (u.isCantoril != nullptr && u.isCantoril() && u.doChargeExpressionVoix != nullptr)
            r = u.doChargeExpressionVoix(staff, (*staff)->chant.voixParam, ":Classical:Gregorian.prv");
    }
    (*staff)->chant.parametresConfigures = 1;
    return r;
}
