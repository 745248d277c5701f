// Sign index and written time: the per-staff time cache, the searches through it, and the
// horizontal places of signs.
#include "score/conversions/sign_conversions.h"

#include "score/audio_access.h"
#include "score/conversions/ribbon.h"
#include "score/saturation.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "toolbox/threads.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {
static_assert(offsetof(Signe, tempsDebut) % alignof(int32_t) == 0, "the cached start time is read atomically");
static_assert(offsetof(Portee, estampilleTurbo) % std::atomic_ref<uint64_t>::required_alignment == 0,
              "the stamp is read atomically");

// A time inside a filler rest finds the rest unless it lies within this of the rest's end.
constexpr int64_t kToleranceBlanc = kDureeQuadrupleCroche;
// Signs walked from the last pair before the search jumps.
constexpr int kPasDirects = 16;

// The staff's signs as one conversion sees them: the count held to what the handle holds.
struct Signes {
    Signe* s = nullptr;
    int32_t n = 0;
};

Signes SignesDe(const Portee* p)
{
    Signes r;
    if (p->signes == nullptr || *p->signes == nullptr || p->nbSignes <= 0) return r;
    uint32_t tenus = GetTailleHandle(reinterpret_cast<Handle>(p->signes)) / uint32_t(sizeof(Signe));
    r.n = p->nbSignes < 0 ? 0 : (uint32_t(p->nbSignes) > tenus ? int32_t(tenus) : p->nbSignes);
    r.s = *p->signes;
    return r;
}

// The start time cached in a sign, -1 when unknown. Other threads read and write it at the same
// time, one word at a time.
int32_t LitDebut(const Signe& s)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(s.tempsDebut)).load(std::memory_order_relaxed);
}

void EcritDebut(Signe& s, int32_t v) { std::atomic_ref<int32_t>(s.tempsDebut).store(v, std::memory_order_relaxed); }

// A sign's share of the time line: the duration, never negative, so that start times never go
// back.
int64_t Duree(const Signe& s) { return s.duree > 0 ? s.duree : 0; }

// The first of the signs that start where sign i starts: the chord members before it, and signs
// without duration.
int32_t PremierAuMemeDebut(const Signe* s, int32_t i)
{
    while (i > 0 && ((s[i - 1].flags & kFlagAccord) != 0 || Duree(s[i - 1]) == 0)) i--;
    return i;
}

// --- The other threads' own pairs ---

// Stamps are unique in the process, so a pair kept for a staff that was freed never matches the
// staff that later takes its handle.
std::atomic<uint64_t> gEstampilles{0};

uint64_t NouvelleEstampille() { return gEstampilles.fetch_add(1, std::memory_order_relaxed) + 1; }

// The staff's current stamp; a staff never cleared gets its first one here.
uint64_t EstampilleCourante(Portee* p)
{
    std::atomic_ref<uint64_t> e(p->estampilleTurbo);
    uint64_t v = e.load(std::memory_order_seq_cst);
    if (v == 0) {
        uint64_t nouvelle = NouvelleEstampille();
        if (e.compare_exchange_strong(v, nouvelle, std::memory_order_seq_cst)) v = nouvelle;
    }
    return v;
}

struct PaireFil {
    PorteeHandle staff;
    uint64_t estampille;
    int32_t index;
    int32_t temps;
};

constexpr int kPairesFil = 64;
thread_local PaireFil tPaires[kPairesFil];
thread_local int32_t tDernierTemps = 0;

PaireFil& PaireDe(PorteeHandle staff) { return tPaires[(reinterpret_cast<uintptr_t>(staff) >> 4) % kPairesFil]; }

struct Trouve {
    int32_t index;
    int64_t temps;
};

// The search itself, from the pair (j, s): s is the start time of sign j, and j is the first sign
// starting there.
Trouve Cherche(const Signe* sg, int32_t n, int32_t t, int32_t j, int64_t s, bool blancs)
{
    int32_t i = j;
    // A time a few signs after the pair (the usual forward scan) is reached by walking on; any
    // state of the walk lies on the walk from sign 0, so it finds what the search would.
    for (int pas = 0; pas < kPasDirects && s < t && i < n; pas++) {
        if ((sg[i].flags & kFlagAccord) == 0) s += Duree(sg[i]);
        i++;
    }
    if (s < t && i < n) {
        // Jump over the known start times.
        int32_t lo = i, hi = n;
        while (hi > lo + 2) {
            int32_t mid = lo + (hi - lo) / 2;
            int32_t d = LitDebut(sg[mid]);
            if (d < 0 || d > t)
                hi = mid;
            else
                lo = mid;
        }
        int32_t d = LitDebut(sg[lo]);
        if (d >= 0 && d <= t && int64_t(d) >= s) {
            i = PremierAuMemeDebut(sg, lo);
            s = d;
        }
    }
    while (s < t && i < n) {
        if ((sg[i].flags & kFlagAccord) == 0) s += Duree(sg[i]);
        i++;
    }
    if (blancs && i > 0 && sg[i - 1].hauteur == kSigneBlanc && s > int64_t(t) + kToleranceBlanc) {
        i--;
        s -= Duree(sg[i]);
    }
    return {i, s};
}
}  // namespace

int32_t CvtTempsEnIndexNote(PorteeHandle staff, int32_t t)
{
    if (staff == nullptr) {
        tDernierTemps = 0;
        return 0;
    }
    Portee* p = *staff;
    Signes sg = SignesDe(p);
    bool principal = ToolboxIsMainThread();
    uint64_t estampille = 0;
    int32_t j = 0, s = 0;
    if (principal) {
        j = p->turboIndex;
        s = p->turboTemps;
    } else {
        estampille = EstampilleCourante(p);
        const PaireFil& pf = PaireDe(staff);
        if (pf.staff == staff && pf.estampille == estampille) {
            j = pf.index;
            s = pf.temps;
        }
    }
    if (s > t || j > sg.n || j < 0 || s < 0) j = s = 0;

    Trouve r = Cherche(sg.s, sg.n, t, j, s, p->typePortee != kPorteeBatterie);

    // The pair kept is the first sign that starts at the time found, so that a later search from
    // it finds what a search from the first sign would.
    int32_t ji = sg.n > 0 ? PremierAuMemeDebut(sg.s, r.index < sg.n ? r.index : sg.n) : 0;
    int32_t st = Sature32(r.temps);
    if (principal) {
        p->turboIndex = ji;
        p->turboTemps = st;
    } else {
        PaireDe(staff) = {staff, estampille, ji, st};
    }
    tDernierTemps = st;
    return r.index;
}

int32_t RechercheSignePrecedent(PorteeHandle staff, int32_t t)
{
    int32_t i = CvtTempsEnIndexNote(staff, t);
    return i > 0 ? i - 1 : 0;
}

int32_t CvtMesureEnIndexNote(PartitionHandle score, PorteeHandle staff, int32_t mesure)
{
    return CvtTempsEnIndexNote(staff, CvtMesureEnTemps(score, mesure));
}

int32_t CvtIndexNoteEnTemps(PorteeHandle staff, int32_t index)
{
    if (staff == nullptr || index < 0) return 0;
    Portee* p = *staff;
    Signes sg = SignesDe(p);
    if (sg.n <= 0) return 0;
    int32_t cible = index >= sg.n ? sg.n - 1 : index;
    int64_t ajout = index >= sg.n ? Duree(sg.s[sg.n - 1]) : 0;
    int32_t d = LitDebut(sg.s[cible]);
    if (d >= 0) return Sature32(int64_t(d) + ajout);

    // Another thread walks here under the double-buffer lock, so no edit (and no clear) of the
    // signs can happen until it is done: what it writes comes from the signs as they stand.
    int32_t k = 0;
    int64_t s = 0;
    if (LitDebut(sg.s[0]) != 0) {
        EcritDebut(sg.s[0], 0);
    } else {
        k = cible;
        while (k > 0) {
            d = LitDebut(sg.s[k]);
            if (d >= 0) break;
            k--;
        }
        s = k > 0 ? d : 0;
    }
    for (int32_t m = k; m < cible; m++) {
        if ((sg.s[m].flags & kFlagAccord) == 0) s += Duree(sg.s[m]);
        EcritDebut(sg.s[m + 1], Sature32(s));
    }
    return Sature32(s + ajout);
}

short CvtIndexNoteEnMesure(PorteeHandle staff, int32_t index)
{
    if (staff == nullptr) return 0;
    int32_t t = CvtIndexNoteEnTemps(staff, index);
    return CvtTempsEnMesure((*staff)->partition, t);
}

void ClrTurboCvtTempsEnIndexNote(PorteeHandle staff, int32_t index)
{
    if (staff == nullptr) return;
    // Inside the bracket of the edit that called it (or its own): no other thread is walking the
    // signs, so nothing it wrote from the signs before the edit can outlive the clear.
    ModificationSignes bracket;
    Portee* p = *staff;
    if (index < 0) index = 0;
    // A new stamp: the pairs other threads keep for this staff no longer count.
    std::atomic_ref<uint64_t>(p->estampilleTurbo).store(NouvelleEstampille(), std::memory_order_seq_cst);
    if (p->turboIndex > index) {
        p->turboIndex = 0;
        p->turboTemps = 0;
    }
    Signes sg = SignesDe(p);
    for (int32_t i = index; i < sg.n; i++) EcritDebut(sg.s[i], -1);
    std::atomic_ref<int32_t>(p->dureeCache).store(-1, std::memory_order_relaxed);
}

int32_t GetTempsLastCvtTempsEnIndxNote() { return tDernierTemps; }

uint64_t EstampilleSignesPortee(PorteeHandle staff) { return staff != nullptr ? EstampilleCourante(*staff) : 0; }

// ---------------------------------------------------------------------------------------------

int32_t CvtIndexNoteEnPixelEcran(PorteeHandle staff, int32_t index)
{
    if (staff == nullptr) return 0;
    int64_t x = CvtTempsEnPixelEcran((*staff)->partition, CvtIndexNoteEnTemps(staff, index));
    if (gScoreUpcalls.calculeDecalageCorpsAccord != nullptr)
        x += gScoreUpcalls.calculeDecalageCorpsAccord(nullptr, staff, index);
    return Sature32(x);
}

int32_t CvtIndexNoteEnPixelRuban(PorteeHandle staff, int32_t index)
{
    if (staff == nullptr) return 0;
    PartitionHandle score = (*staff)->partition;
    int64_t x = CvtTempsEnPixelRuban(score, CvtIndexNoteEnTemps(staff, index));
    if (gScoreUpcalls.calculeDecalageCorpsAccord != nullptr)
        x += gScoreUpcalls.calculeDecalageCorpsAccord(score, staff, index);
    return Sature32(x);
}

int32_t CvtIndexNoteEnPixelRubanSelonSensCorps(PorteeHandle staff, int32_t index)
{
    int32_t x = CvtIndexNoteEnPixelRuban(staff, index);
    if (staff == nullptr) return x;
    Signes sg = SignesDe(*staff);
    if (index < 0 || index >= sg.n) return x;
    uint16_t f = sg.s[index].flags;
    if ((f & (0x0100 | 0x1000)) == 0) return x;
    int32_t w = (*staff)->ruban.largeurTeteRuban;
    return Sature32((f & 0x2000) == 0 ? int64_t(x) + w : int64_t(x) - w);
}

namespace {
typedef short (*SlotNote)(PorteeHandle, int32_t, int32_t, Signe*, uint8_t*);

short AppelleSlotNote(PorteeHandle staff, int32_t index, SlotNote slot)
{
    if (staff == nullptr || slot == nullptr) return 0;
    int32_t t = CvtIndexNoteEnTemps(staff, index);
    Signes sg = SignesDe(*staff);
    Signe* signe = index >= 0 && index < sg.n ? &sg.s[index] : nullptr;
    uint8_t brouillon[16];
    std::memset(brouillon, 0, sizeof brouillon);
    return slot(staff, t, 0, signe, brouillon);
}
}  // namespace

short CvtIndexNoteEnPosRubanLin(PorteeHandle staff, int32_t index)
{
    return AppelleSlotNote(staff, index, staff != nullptr ? (*staff)->vecteurs.note2Ruban : nullptr);
}

short CvtIndexNoteEnPosEcranLin(PorteeHandle staff, int32_t index)
{
    return AppelleSlotNote(staff, index, staff != nullptr ? (*staff)->vecteurs.note2Ecr : nullptr);
}
