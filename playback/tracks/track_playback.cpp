// Digital-track rings, their refill and repositioning, and the mixer's track step. Threads: see
// the header; the two ring indexes are atomics (acquire/release), each written by one side only.
#include "playback/tracks/track_playback.h"

#include "platform/core/memory.h"
#include "platform/files/sample_streams.h"
#include "playback/mixer/effect_channels.h"
#include "playback/performance/metronome.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/note_scheduling.h"
#include "playback/sequencer/pre_roll.h"
#include "score/conversions/millisecond_tables.h"
#include "score/partition.h"
#include "score/staff.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

struct AnneauPiste {
    int canal = 0;
    PorteeHandle staff = nullptr;
    int16_t* blocs = nullptr;                // kBlocsAnneauPiste × kEchantillonsBlocPiste
    std::atomic<int16_t> lecture{0};         // a negative value counts pre-roll blocks
    std::atomic<int16_t> ecriture{0};
    std::atomic<int32_t> positionPiste{0};   // next block the refill reads
    int16_t dernierVolume = 0;
};

AnneauPiste* gAnneaux = nullptr;
int gNbAnneaux = 0;
PartitionHandle gPartition = nullptr;
std::atomic<bool> gEnRemplissage{false};

// Fills one ring up to 100 blocks; the caller holds the stream lock.
void Remplit(AnneauPiste& a)
{
    for (int k = 0; k < 100; ++k) {
        int16_t e = a.ecriture.load(std::memory_order_relaxed);
        int16_t l = a.lecture.load(std::memory_order_acquire);
        int16_t suivant = int16_t((e + 1) % kBlocsAnneauPiste);
        if (suivant == l || (l < 0 && suivant == 0)) return;
        int16_t* slot = a.blocs + size_t(e) * kEchantillonsBlocPiste;
        int32_t p = a.positionPiste.load(std::memory_order_relaxed);
        if (p < 0) {
            std::memset(slot, 0, kEchantillonsBlocPiste * 2);
        } else {
            ReadDataPisteNumerique(a.staff, long(p) * kEchantillonsBlocPiste, slot, kEchantillonsBlocPiste);
            a.positionPiste.store(p + 1, std::memory_order_relaxed);
        }
        a.ecriture.store(suivant, std::memory_order_release);
    }
}

// Fills every ring; `essai`: only when the stream lock is free (the audio task).
void RemplitTout(bool essai)
{
    if (gAnneaux == nullptr || gEnRemplissage.exchange(true)) return;
    if (essai) {
        if (!TryStartFluxCriticalSection()) {
            gEnRemplissage.store(false);
            return;
        }
    } else {
        StartFluxCriticalSection();
    }
    for (int i = 0; i < gNbAnneaux; ++i) Remplit(gAnneaux[i]);
    EndFluxCriticalSection();
    gEnRemplissage.store(false);
}

void Positionne(AnneauPiste& a, int32_t tempsJoue)
{
    int32_t ms = gPartition != nullptr ? CvtTempsJoueEnMs(gPartition, tempsJoue, 1) : 0;
    int32_t bloc = int32_t(float(ms) * 44.1f / float(kEchantillonsBlocPiste));
    int32_t retard = gPartition != nullptr ? GetRetardNegatifPartition200e(gPartition) : 0;
    a.positionPiste.store(std::max(bloc, 0), std::memory_order_relaxed);
    a.ecriture.store(0, std::memory_order_relaxed);
    a.lecture.store(int16_t(-std::clamp<int32_t>(retard, 0, kBlocsAnneauPiste - 1)), std::memory_order_release);
}

bool PeutSonner(PorteeHandle staff) { return staff != nullptr && IsPorteeJouable(staff); }

// One ring's next block into the channel's buffer; true when it sounded.
bool Suivant(AnneauPiste& a, FXDigitPortee& c, long n, int m)
{
    if (IsInRealTimeMetronome()) return false;
    int16_t l = a.lecture.load(std::memory_order_relaxed);
    int16_t e = a.ecriture.load(std::memory_order_acquire);
    bool son = false;
    if (l >= 0 && l == e) {
        // The refill fell behind: silence, but the track keeps time with the music.
        a.positionPiste.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (l >= 0 && PeutSonner(a.staff) && c.mono != nullptr) {
        const int16_t* bloc = a.blocs + size_t(l) * kEchantillonsBlocPiste;
        int32_t volume = (*a.staff)->volume;
        int32_t* out = c.mono;
        const long sorties = n * m;
        if (!c.contenu) std::fill(out, out + sorties, 0);
        if (n == kEchantillonsBlocPiste) {
            const int32_t dernier = a.dernierVolume;
            for (long i = 0; i < n; ++i) {
                int32_t v = volume == dernier ? volume : dernier + (volume - dernier) * int32_t(i) / kEchantillonsBlocPiste;
                int32_t x = (v * bloc[i]) >> 4;
                for (int j = 0; j < m; ++j) out[i * m + j] += x;
            }
            a.dernierVolume = int16_t(volume);
        } else {
            for (long j = 0; j < sorties; ++j) out[j] += (volume * bloc[j * kEchantillonsBlocPiste / sorties]) >> 4;
        }
        c.contenu = 1;
        son = true;
    }
    if (l != e) a.lecture.store(int16_t(l + 1 >= kBlocsAnneauPiste ? 0 : l + 1), std::memory_order_release);
    return son;
}

}  // namespace

short ReadDataPisteNumerique(PorteeHandle staff, long position, int16_t* buffer, long count)
{
    short flux = staff != nullptr ? (*staff)->flux : 0;
    long longueur = flux != 0 ? GetLengthFlux(flux) : 0;
    long lus = 0;
    if (flux != 0 && position >= 0 && position < longueur && SeekFlux(flux, position) == 0)
        lus = ReadFlux(buffer, std::min(count, longueur - position), flux);
    if (lus < 0) lus = 0;
    if (lus < count) std::memset(buffer + lus, 0, size_t(count - lus) * 2);
    return 1;
}

void LiberePistesCanaux()
{
    StartFluxCriticalSection();
    for (int i = 0; i < gNbAnneaux; ++i) DisposePtrMem(reinterpret_cast<Ptr>(gAnneaux[i].blocs));
    delete[] gAnneaux;
    gAnneaux = nullptr;
    gNbAnneaux = 0;
    gPartition = nullptr;
    EndFluxCriticalSection();
}

void PreparePistesCanaux(PartitionHandle score, int nbCanaux, int32_t tempsJoue)
{
    LiberePistesCanaux();
    if (score == nullptr) return;
    int n = 0;
    for (int k = 1; k < nbCanaux && k - 1 < (*score)->nbPortees; ++k) {
        PorteeHandle s = (*score)->portees[k - 1];
        if (s != nullptr && (*s)->typePortee == kPorteePisteNumerique && (*s)->flux != 0) ++n;
    }
    if (n == 0) return;
    AnneauPiste* anneaux = new AnneauPiste[size_t(n)];
    int i = 0;
    for (int k = 1; k < nbCanaux && k - 1 < (*score)->nbPortees; ++k) {
        PorteeHandle s = (*score)->portees[k - 1];
        if (s == nullptr || (*s)->typePortee != kPorteePisteNumerique || (*s)->flux == 0) continue;
        anneaux[i].canal = k;
        anneaux[i].staff = s;
        anneaux[i].dernierVolume = (*s)->volume;
        anneaux[i].blocs = reinterpret_cast<int16_t*>(
            NewPtrMemClear(uint32_t(kBlocsAnneauPiste * kEchantillonsBlocPiste * 2), 0x50697374));  // 'Pist'
        if (anneaux[i].blocs != nullptr) ++i;
    }
    // The channels are being built: the mixer does not run meanwhile.
    gAnneaux = anneaux;
    gNbAnneaux = i;
    gPartition = score;
    for (int j = 0; j < gNbAnneaux; ++j) Positionne(gAnneaux[j], tempsJoue);
    RemplitTout(true);
}

void ReinitPistesCanaux(int32_t tempsJoue)
{
    // The audio task repositions: it never waits for the stream lock (the singer may hold it while
    // it renders); when the lock is busy the rings are repositioned at the next chunk.
    if (gAnneaux == nullptr || gEnRemplissage.exchange(true)) return;
    if (!TryStartFluxCriticalSection()) {
        gEnRemplissage.store(false);
        return;
    }
    for (int i = 0; i < gNbAnneaux; ++i) Positionne(gAnneaux[i], tempsJoue);
    for (int i = 0; i < gNbAnneaux; ++i) Remplit(gAnneaux[i]);
    EndFluxCriticalSection();
    gEnRemplissage.store(false);
}

void IdlePlayPisteNumerique()
{
    if (PartitionHandle(partitionEnCours) == nullptr) return;
    RemplitTout(false);
}

void AjoutePistesTranche(FXDigitPortee* canaux, int nbCanaux, long n, int m)
{
    if (gAnneaux == nullptr || canaux == nullptr) return;
    bool bas = false;
    for (int i = 0; i < gNbAnneaux; ++i) {
        AnneauPiste& a = gAnneaux[i];
        if (a.canal >= nbCanaux) continue;
        Suivant(a, canaux[a.canal], n, m);
        int attente = (a.ecriture.load(std::memory_order_acquire) - a.lecture.load(std::memory_order_relaxed) +
                       kBlocsAnneauPiste) % kBlocsAnneauPiste;
        if (attente < kBlocsAnneauPiste / 2) bas = true;
    }
    // Nothing else refills while a score plays offline: keep about a second ready.
    if (bas) RemplitTout(true);
}
