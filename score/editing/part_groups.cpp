// Part groups of a score: records, the file block, the conversion from the older per-staff words,
// and the renumbering that follows staff changes.
#include "score/editing/part_groups.h"

#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "platform/core/string_utils.h"
#include "score/native/native_primitives.h"
#include "score/editing/staff_management.h"
#include "score/views.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kTagPartGroups = FourCC('g', 'r', 'o', 'u');
// The fewest bytes one group takes in a file: eleven 16-bit values, two empty strings, a text
// style, the single-staff byte and the 15 reserved bytes.
constexpr int64_t kTailleMinPartGroupFichier = 11 * 2 + 2 + 10 + 1 + 15;

// The pointer aims into a block that can move, so it holds only until the handle is resized or
// memory moves; the removal loops below fetch it again on each pass. A null or empty handle gives
// a count of 0 and a null pointer, so a loop bounded by nb never dereferences it.
PartGroup* Groupes(Handle h, short* nb)
{
    *nb = GetNbPartGroups(h);
    return *nb > 0 ? reinterpret_cast<PartGroup*>(*h) : nullptr;
}

DialogPartition* DocumentDe(PartitionHandle score) { return score != nullptr ? (*score)->document : nullptr; }

// A negative nbPortees skips the upper bound, for a caller that does not know the staff count yet.
// Group 2..5 passes with -1 or with 6 staves and fails with 5.
bool GroupeValide(const PartGroup& g, short nbPortees)
{
    if (g.sorte < kPartGroupAccolade || g.sorte > kPartGroupBande) return false;
    if (g.barres < 0 || g.barres > 2) return false;
    if (g.premierePortee < 0 || g.dernierePortee < g.premierePortee) return false;
    return nbPortees < 0 || g.dernierePortee < nbPortees;
}

// Removes the group at k from the handle (the later records move down, the handle shrinks).
void RetireGroupe(Handle h, short k)
{
    short nb;
    PartGroup* g = Groupes(h, &nb);
    if (k < 0 || k >= nb) return;
    // With 4 groups and k = 1, two records move down; for the last group the size is 0 and nothing
    // moves. The move has to come before the shrink, which would otherwise cut off the last
    // record.
    std::memmove(g + k, g + k + 1, sizeof(PartGroup) * size_t(nb - k - 1));
    RetailleHandle(h, int32_t(sizeof(PartGroup)) * (nb - 1));
}

// Groups that cover a single staff go unless they may.
void RetireGroupesDegeneres(PartitionHandle score)
{
    Handle h = (*score)->partGroups;
    short nb;
    Groupes(h, &nb);
    // Going backwards, a removal only shifts records already examined. With no groups the loop
    // starts at -1 and does not run.
    for (short k = short(nb - 1); k >= 0; k--) {
        PartGroup* g = Groupes(h, &nb);
        // The <= also catches a range turned inside out: deleting the only staff of group 3..3
        // leaves 3..2.
        if (!g[k].uneSeulePorteePermise && g[k].dernierePortee <= g[k].premierePortee) RetireGroupe(h, k);
    }
}

// The group of kind 0 (brace) that holds the staff at index, by the test given.
template <typename Test>
Boolean ChercheAccolade(PorteeHandle staff, Test test)
{
    if (staff == nullptr || (*staff)->partition == nullptr) return false;
    PartitionHandle score = (*staff)->partition;
    short nb;
    const PartGroup* g = Groupes((*score)->partGroups, &nb);
    short i = (*staff)->index;
    for (short k = 0; k < nb; k++)
        if (g[k].sorte == kPartGroupAccolade && test(g[k], score, i)) return true;
    return false;
}

// The index a staff has after the one at `de` moves to `vers`, worked out as a removal followed by
// an insertion. With de = 1 and vers = 3, 1 becomes 3, 2 becomes 1, 3 becomes 2, and 4 drops to 3
// and then returns to 4. `vers` is thus the place in the final order.
int16_t Decale(int16_t i, short de, short vers)
{
    if (i == de) return vers;
    int32_t r = i;
    if (de < r) {
        r--;
        if (r >= vers) r++;
    } else if (r >= vers) {
        r++;
    }
    return int16_t(r);
}
}  // namespace

// No count is stored anywhere: the handle's size is the count, so adding or removing a record must
// resize the handle by exactly one PartGroup.
short GetNbPartGroups(Handle groupes)
{
    if (groupes == nullptr) return 0;
    return short(std::min<int32_t>(GetTailleHandle(groupes) / int32_t(sizeof(PartGroup)), INT16_MAX));
}

// Neither the kind nor the staff range is checked here; the caller must pass valid ones. The
// single-staff flag stays 0, so a group made over one staff goes at the next staff removal or
// move.
short NewPartGroup(PartitionHandle score, int32_t sorte, int32_t barres, short premiere, short derniere,
                   short decalageH, const char* nom, const char* nomAbrege)
{
    if (score == nullptr) return -1;
    PartGroup g;
    std::memset(&g, 0, sizeof g);
    g.sorte = sorte;
    g.barres = barres;
    g.premierePortee = premiere;
    g.dernierePortee = derniere;
    g.decalageH = int16_t(std::max<short>(decalageH, 0));
    strnzcpy(g.nom, nom != nullptr ? nom : "", sizeof g.nom);
    strnzcpy(g.nomAbrege, nomAbrege != nullptr ? nomAbrege : "", sizeof g.nomAbrege);
    g.styleNom = pref.stylesTexte[kStyleNomsPortees];
    g.styleNomAbrege = pref.stylesTexte[kStyleNomsPortees];
    Handle h = (*score)->partGroups;
    short nb = GetNbPartGroups(h);
    // Keeps both the returned index and the new count within a short.
    if (nb >= INT16_MAX - 1) return -1;
    if (h == nullptr) {
        // The first group creates an empty handle, stored in the score before the append. If the
        // append then fails, the score keeps a handle of size 0, which counts as no groups.
        h = NewHandleMem(0, kTagPartGroups);
        if (h == nullptr) return -1;
        (*score)->partGroups = h;
    }
    if (PtrAndHandMem(&g, h, sizeof g) != noErr) return -1;
    return nb;
}

// The reads follow the order of the block, and each field must be consumed even for a group that
// is then dropped, or the next group would start at the wrong byte.
Handle ReadPartGroups()
{
    int16_t nb = ReadShort();
    if (nb == 0 || IsErreurLectureNative()) return nullptr;
    if (nb < 0) {
        SignaleErreurLectureNative("part groups: negative count");
        return nullptr;
    }
    // Refuses an absurd count before it sizes an allocation: each group takes at least 50 bytes,
    // so 1000 groups need 50,000. The minimum leaves out the fields that only newer files carry.
    if (!CheckCompteLectureNative(nb, kTailleMinPartGroupFichier, "part groups: count beyond the input")) return nullptr;
    // When this fails the loop still runs without storing, so that the block is read through; null
    // is returned after it.
    Handle h = NewHandleMemClear(int32_t(sizeof(PartGroup)) * nb, kTagPartGroups);
    // Counts the groups kept, which are packed at the front: if the second of three is dropped,
    // the third goes to slot 1 and garde ends at 2.
    short garde = 0;
    for (int16_t k = 0; k < nb && !IsErreurLectureNative(); k++) {
        PartGroup g;
        std::memset(&g, 0, sizeof g);
        g.sorte = ReadShort();
        g.barres = ReadShort();
        g.premierePortee = ReadShort();
        g.dernierePortee = ReadShort();
        g.decalageH = int16_t(std::max<int16_t>(ReadShort(), 0));
        g.extensionHaut = ReadShort();
        g.extensionBas = ReadShort();
        bool textes = ReadUTFString(g.nom, sizeof g.nom) != 0;
        g.nomDx = ReadShort();
        g.nomDy = ReadShort();
        // The read stands first in the condition so that the second name is consumed even when the
        // first one failed.
        textes = ReadUTFString(g.nomAbrege, sizeof g.nomAbrege) != 0 && textes;
        g.nomAbregeDx = ReadShort();
        g.nomAbregeDy = ReadShort();
        ReadTextStyle(&g.styleNom);
        // Files at or below this version lack these three fields, which then keep the zeros of the
        // memset.
        if (VersionSolfege > 2335) {
            ReadTextStyle(&g.styleNomAbrege);
            g.rotationNom = ReadShort();
            g.rotationNomAbrege = ReadShort();
        }
        g.uneSeulePorteePermise = uint8_t(ReadOctet() != 0);
        ReadGap(15);
        if (!textes) {
            // A negative text length leaves the rest of the input unreadable.
            SignaleErreurLectureNative("part groups: bad text length");
            break;
        }
        // A group naming staves or forms that cannot be is dropped; its bytes are read.
        if (h != nullptr && GroupeValide(g, -1)) reinterpret_cast<PartGroup*>(*h)[garde++] = g;
    }
    if (h == nullptr) return nullptr;
    // An error discards the groups already read as well. A block with no usable group gives null
    // rather than an empty handle.
    if (IsErreurLectureNative() || garde == 0) {
        DisposeHandleMem(h);
        return nullptr;
    }
    // Cuts the unused slots at the end, since the size is what gives the count.
    RetailleHandle(h, int32_t(sizeof(PartGroup)) * garde);
    return h;
}

// A group reaching past the last staff is dropped whole, not trimmed: 0..7 goes from a score of 6
// staves. ReadPartGroups cannot test this, as it does not know the staff count.
void ValidePartGroups(Handle groupes, short nbPortees)
{
    short nb;
    Groupes(groupes, &nb);
    for (short k = short(nb - 1); k >= 0; k--) {
        PartGroup* g = Groupes(groupes, &nb);
        if (!GroupeValide(g[k], nbPortees)) RetireGroupe(groupes, k);
    }
}

void DisposePartGroups(PartitionHandle score)
{
    if (score != nullptr) LibereHandle(&(*score)->partGroups);
}

Handle DupliquePartGroups(PartitionHandle score)
{
    if (score == nullptr || (*score)->partGroups == nullptr) return nullptr;
    return DupHandle((*score)->partGroups);
}

// motsGroupes must have a row for each staff of the score. The new groups are added to those the
// score already has.
void ConvertitOldPartGroupToNewPartGroup(PartitionHandle score, const int32_t (*motsGroupes)[2],
                                         const uint8_t barresJointes[2])
{
    if (score == nullptr || motsGroupes == nullptr) return;
    short n = (*score)->portees != nullptr ? (*score)->nbPortees : short(0);
    // The brackets first, then the braces.
    for (int passe = 0; passe < 2; passe++) {
        // Brackets go first because each default offset is computed from the groups already
        // present. A bracket over 0..2 in a score without groups gets offset 2, then a brace over
        // 0..1 gets 2 + 6 = 8 and lands to its left.
        int mot = passe == 0 ? 1 : 0;
        int32_t sorte = passe == 0 ? kPartGroupCrochet : kPartGroupAccolade;
        int32_t barres = barresJointes != nullptr && barresJointes[mot] ? 1 : 0;
        for (short i = 0; i < n; i++) {
            if ((motsGroupes[i][mot] & 1) == 0) continue;
            // The search starts on the opening staff itself, so a word with both bits gives a
            // one-staff group. Words 1, 0, 2 give 0..2; an opening without an end is ignored.
            short j = i;
            while (j < n && (motsGroupes[j][mot] & 2) == 0) j++;
            if (j >= n) continue;
            NewPartGroup(score, sorte, barres, i, j, CalculeDeltaXDefaultPartGroup(score, nullptr, i, j), "", "");
        }
    }
}

// For group 2..4, an insertion at 2 shifts it to 3..5, one at 3 widens it to 2..5, and one at 5
// leaves it alone.
void AjustePartGroupsQuandInserePortee(PartitionHandle score, short index)
{
    if (score == nullptr) return;
    short nb;
    PartGroup* g = Groupes((*score)->partGroups, &nb);
    for (short k = 0; k < nb; k++) {
        if (g[k].premierePortee >= index) g[k].premierePortee++;
        if (g[k].dernierePortee >= index) g[k].dernierePortee++;
    }
    AjustePartGroupsVuesQuandInserePortee(DocumentDe(score), index);
}

// Call it while the staff still has its score and its old index, since both are read from it.
void AjustePartGroupsQuandSupprimePortee(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->partition == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    short s = (*staff)->index;
    short nb;
    PartGroup* g = Groupes((*score)->partGroups, &nb);
    for (short k = 0; k < nb; k++) {
        // The first staff moves only when the removed one lies before it, the last also when it is
        // the one removed. Group 2..4 becomes 1..3 when staff 1 goes and 2..3 when staff 2 or 4
        // goes.
        if (g[k].premierePortee > s && g[k].premierePortee > 0) g[k].premierePortee--;
        if (g[k].dernierePortee >= s) g[k].dernierePortee--;
    }
    RetireGroupesDegeneres(score);
    AjustePartGroupsVuesQuandSupprimePortee(DocumentDe(score), s);
}

// Only the two ends are mapped, and the range between them follows. For group 1..3, moving staff 2
// to 5 gives 1..2, and moving staff 5 to 2 gives 1..4.
void AjustePartGroupsQdDeplacePortee(PartitionHandle score, short de, short vers)
{
    if (score == nullptr) return;
    short nb;
    PartGroup* g = Groupes((*score)->partGroups, &nb);
    for (short k = 0; k < nb; k++) {
        g[k].premierePortee = Decale(g[k].premierePortee, de, vers);
        g[k].dernierePortee = Decale(g[k].dernierePortee, de, vers);
    }
    AjustePartGroupsVuesQuandDeplacePortee(DocumentDe(score), de, vers);
    RetireGroupesDegeneres(score);
}

// stub: with a system given, the groups are not yet passed over by the staves the system lists
// (page systems belong to page layout); every touching group is considered
short CalculeDeltaXDefaultPartGroup(PartitionHandle score, const void*, short premiere, short derniere)
{
    short resultat = 2;
    if (score == nullptr) return resultat;
    short nb;
    const PartGroup* g = Groupes((*score)->partGroups, &nb);
    for (short k = 0; k < nb; k++) {
        // Together the three tests accept any overlap: the group holds one end of the new range,
        // or lies strictly inside it.
        bool contientPremiere = g[k].premierePortee <= premiere && premiere <= g[k].dernierePortee;
        bool contientDerniere = g[k].premierePortee <= derniere && derniere <= g[k].dernierePortee;
        bool entre = g[k].premierePortee > premiere && g[k].dernierePortee < derniere;
        if (!contientPremiere && !contientDerniere && !entre) continue;
        // The existing offset plus room for the sign, 12 for a brace and 6 for the others. A brace
        // at 2 proposes 14 and a bracket at 14 proposes 20, so the new group gets 20. The sum is
        // made in 32 bits, as an offset near 32767 would overflow a short.
        int32_t proposition = int32_t(g[k].decalageH) + (g[k].sorte == kPartGroupAccolade ? 12 : 6);
        resultat = short(std::max<int32_t>(resultat, std::min<int32_t>(proposition, INT16_MAX)));
    }
    return resultat;
}

Boolean IsPremierePorteeAccolade(PorteeHandle staff)
{
    return ChercheAccolade(staff, [](const PartGroup& g, PartitionHandle, short i) { return g.premierePortee == i; });
}

// Both indices go through the same fusion-end conversion, so every staff that maps to the same end
// as the group's last staff counts as last.
Boolean IsDernierePorteeAccolade(PorteeHandle staff)
{
    return ChercheAccolade(staff, [](const PartGroup& g, PartitionHandle score, short i) {
        return CvtIndexPorteeEnIndexPorteeFinFusion(score, g.dernierePortee) == CvtIndexPorteeEnIndexPorteeFinFusion(score, i);
    });
}

Boolean IsPorteeInAccolade(PorteeHandle staff)
{
    return ChercheAccolade(staff, [](const PartGroup& g, PartitionHandle, short i) {
        return g.premierePortee <= i && i <= g.dernierePortee;
    });
}

