// The staff array of a score.
#include "score/staff_management.h"

#include "platform/memory.h"
#include "platform/zoom.h"
#include "score/staff.h"
#include "score/zoom_partition.h"

#include <cstring>

namespace {
constexpr uint32_t kTagTabPortees = FourCC('T', '0', '6', '0');

void RenumerotePortees(PartitionHandle score)
{
    for (short i = 0; i < (*score)->nbPortees; i++) (*(*score)->portees[i])->index = i;
}
}  // namespace

// stub: part groups and accompaniments do not follow the insertion yet
short InserePorteeDansTabPortee(PartitionHandle score, PorteeHandle staff, short index)
{
    if (score == nullptr || staff == nullptr) return 0;
    short n = (*score)->nbPortees;
    if (n >= 32767) return 0;
    auto* tab = reinterpret_cast<PorteeHandle*>(NewPtrMem(uint32_t(sizeof(PorteeHandle)) * uint32_t(n + 1),
                                                          kTagTabPortees));
    if (tab == nullptr) return 0;
    if (index < 0 || index > n) index = n;
    if (n > 0) std::memcpy(tab, (*score)->portees, sizeof(PorteeHandle) * size_t(n));
    DisposePtrMem((*score)->portees);
    std::memmove(tab + index + 1, tab + index, sizeof(PorteeHandle) * size_t(n - index));
    tab[index] = staff;
    (*score)->portees = tab;
    (*score)->nbPortees = short(n + 1);
    (*staff)->index = index;
    (*staff)->partition = score;
    if (index != n) RenumerotePortees(score);
    return 1;
}

// stub: merged runs, part groups, rules and evaluated dynamics do not follow the removal yet
short DisposePorteeIndex(PartitionHandle score, short index, short /*entierFusion*/)
{
    if (score == nullptr || index < 0 || index >= (*score)->nbPortees) return 1;
    PorteeHandle staff = (*score)->portees[index];
    DisposePortee(staff);
    short n = short((*score)->nbPortees - 1);
    std::memmove((*score)->portees + index, (*score)->portees + index + 1, sizeof(PorteeHandle) * size_t(n - index));
    (*score)->nbPortees = n;
    Partition* p = *score;
    if (p->premierePortee > index) p->premierePortee--;
    if (p->dernierePortee >= index) p->dernierePortee--;
    if (p->premierePortee < 0) p->premierePortee = 0;
    if (p->dernierePortee < 0) p->dernierePortee = 0;
    if (p->premierePortee > p->dernierePortee) p->premierePortee = p->dernierePortee;
    if (n == 0) {
        LiberePtr(&(*score)->portees);
    } else {
        auto* tab = reinterpret_cast<PorteeHandle*>(NewPtrMem(uint32_t(sizeof(PorteeHandle)) * uint32_t(n),
                                                              kTagTabPortees));
        if (tab != nullptr) {
            std::memcpy(tab, (*score)->portees, sizeof(PorteeHandle) * size_t(n));
            DisposePtrMem((*score)->portees);
            (*score)->portees = tab;
        }
        if (index != n) RenumerotePortees(score);
    }
    return 1;
}

// stub: the music is not stopped and the views are not detached while the staves go
void DisposeToutesPortees(PartitionHandle score)
{
    if (score == nullptr) return;
    while ((*score)->nbPortees > 0) DisposePorteeIndex(score, short((*score)->nbPortees - 1), 0);
    LiberePtr(&(*score)->portees);
}

// stub: the page rectangles, merged runs and the widest clef area are not laid out yet
void InitPortees(PartitionHandle score)
{
    if (score == nullptr) return;
    SetDpiPartition(score);
    (*score)->largeurZoneCle = 16;
    for (short i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if ((*staff)->vecteurs.init != nullptr) (*staff)->vecteurs.init(staff);
    }
}

// stub: digital tracks and the played lengths of notes are not counted yet
int32_t CalculeDureePortee(PorteeHandle staff, short joue)
{
    if (staff == nullptr || (*staff)->nbSignes <= 0 || (*staff)->signes == nullptr) return 0;
    if (joue == 0 && (*staff)->dureeCache > 0) return (*staff)->dureeCache;
    // A chord advances by the duration of its last member; a longer member may end later.
    int64_t temps = 0, fin = 0;
    const Signe* s = *(*staff)->signes;
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        int64_t d = s[i].duree > 0 ? s[i].duree : 0;
        if (temps + d > fin) fin = temps + d;
        if ((s[i].flags & kFlagAccord) == 0) temps += d;
    }
    int32_t d = fin > INT32_MAX ? INT32_MAX : int32_t(fin);
    (*staff)->dureeCache = d;
    return d;
}
