// Digital-track rings, their refill and repositioning, and the mixer's track step. Threads: see
// the header; the two ring indexes are atomics (acquire/release), each written by one side only.
#include "playback/tracks/track_playback.h"

#include "platform/core/memory.h"
#include "platform/files/sample_streams.h"
#include "playback/mixer/effect_channels.h"
#include "playback/output/audio_queue.h"
#include "playback/performance/curves.h"
#include "playback/performance/metronome.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/note_scheduling.h"
#include "playback/sequencer/pre_roll.h"
#include "score/conversions/millisecond_tables.h"
#include "score/conversions/time_conversions.h"
#include "score/partition.h"
#include "score/staff.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t kVolu = FourCC('V', 'o', 'l', 'u');
constexpr int kRemplissageMax = 100;  // blocks a refill call writes into one ring

// A stretch of the track in blocks; -1 none.
struct SegmentPiste {
    int32_t debut = -1, fin = -1;
};

struct AnneauPiste {
    int canal = 0;
    PorteeHandle staff = nullptr;
    int16_t* blocs = nullptr;                // kBlocsAnneauPiste × kEchantillonsBlocPiste
    std::atomic<int16_t> lecture{0};         // a negative value counts pre-roll blocks
    std::atomic<int16_t> ecriture{0};
    std::atomic<int32_t> positionPiste{0};   // next block the refill reads; negative: silence
    // Selection play: the selection's stretch, then silence. Written by the repositioning, read
    // by the refill, both under the stream lock.
    bool avecSegments = false;
    int16_t indexSegment = 0;
    SegmentPiste segments[2];
    int16_t dernierVolume = 0;
};

AnneauPiste* gAnneaux = nullptr;
int gNbAnneaux = 0;
PartitionHandle gPartition = nullptr;
std::atomic<bool> gEnRemplissage{false};
// A repositioning that found the stream lock taken: the audio task tries again at each chunk and
// plays silence meanwhile.
std::atomic<bool> gRepositionEnAttente{false};

// Fills one ring up to 100 blocks; the caller holds the stream lock.
void Remplit(AnneauPiste& a)
{
    for (int k = 0; k < kRemplissageMax; ++k) {
        int16_t e = a.ecriture.load(std::memory_order_relaxed);
        int16_t l = a.lecture.load(std::memory_order_acquire);
        int16_t suivant = int16_t((e + 1) % kBlocsAnneauPiste);
        if (suivant == l || (l < 0 && suivant == 0)) return;
        if (a.avecSegments && a.indexSegment == 0) {
            const SegmentPiste& s = a.segments[0];
            if (s.debut != -1 && s.fin != -1 && s.fin < a.positionPiste.load(std::memory_order_relaxed)) {
                a.indexSegment = 1;
                a.positionPiste.store(a.segments[1].debut, std::memory_order_relaxed);
            }
        }
        int16_t* slot = a.blocs + size_t(e) * kEchantillonsBlocPiste;
        int32_t p = a.positionPiste.load(std::memory_order_relaxed);
        if (p < 0) {
            std::memset(slot, 0, kEchantillonsBlocPiste * 2);
        } else {
            ReadDataPisteNumerique(a.staff, long(p) * kEchantillonsBlocPiste, slot, kEchantillonsBlocPiste);
            // The audio task moves the position on too, when the ring ran dry.
            a.positionPiste.fetch_add(1, std::memory_order_relaxed);
        }
        a.ecriture.store(suivant, std::memory_order_release);
    }
}

// Fills every ring; `essai`: only when the stream lock is free (the audio task).
void RemplitTout(bool essai)
{
    if (gEnRemplissage.exchange(true)) return;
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

// A score time in milliseconds: in selection play the clock counts written time.
int32_t MsDeTemps(PartitionHandle score, int32_t temps)
{
    if (score == nullptr) return 0;
    if (GetModeJeu() != 1) return CvtTempsJoueEnMs(score, temps, 1);
    if ((*score)->tabMesuresJouees != nullptr) return CvtTempsJoueEnMs(score, CvtTempsEcritEnTempsJoue(score, temps, 0), 1);
    return CvtTempsJoueEnMs(score, temps, 0);
}

int32_t BlocDeTemps(PartitionHandle score, int32_t temps)
{
    return int32_t(float(MsDeTemps(score, temps)) * 44.1f / float(kEchantillonsBlocPiste));
}

// The caller holds the stream lock, and the mixer does not read the ring meanwhile.
void Positionne(AnneauPiste& a, int32_t temps)
{
    const int32_t bloc = std::max(BlocDeTemps(gPartition, temps), 0);
    const int32_t retard = gPartition != nullptr ? GetRetardNegatifPartition200e(gPartition) : 0;
    a.positionPiste.store(bloc, std::memory_order_relaxed);
    a.ecriture.store(0, std::memory_order_relaxed);
    a.indexSegment = 0;
    a.avecSegments = GetModeJeu() == 1 && gPartition != nullptr;
    if (a.avecSegments) {
        // The selection's stretch, and silence once the refill has passed its end.
        const Partition* p = *gPartition;
        const int32_t fin = p->debutSelection < p->finSelection - 1 ? BlocDeTemps(gPartition, p->finSelection - 1) : -1;
        a.segments[0] = {bloc, fin};
        a.segments[1] = {-1, -1};
    }
    a.lecture.store(int16_t(-std::clamp<int32_t>(retard, 0, kBlocsAnneauPiste - 1)), std::memory_order_release);
}

// Repositions every ring and refills it, when the stream lock is free at once; else the
// repositioning waits for the next chunk. Audio task (or the channels' build).
bool TenteRepositionnement(int32_t temps)
{
    gRepositionEnAttente.store(true);
    if (gEnRemplissage.exchange(true)) return false;
    if (!TryStartFluxCriticalSection()) {
        gEnRemplissage.store(false);
        return false;
    }
    for (int i = 0; i < gNbAnneaux; ++i) Positionne(gAnneaux[i], temps);
    for (int i = 0; i < gNbAnneaux; ++i) Remplit(gAnneaux[i]);
    gRepositionEnAttente.store(false);
    EndFluxCriticalSection();
    gEnRemplissage.store(false);
    return true;
}

bool PeutSonner(PorteeHandle staff) { return staff != nullptr && IsPorteeJouable(staff); }

// One ring's next block into the channel's buffer at `pourcent` of the staff's volume; true when
// it sounded.
bool Suivant(AnneauPiste& a, FXDigitPortee& c, long n, int m, int32_t pourcent)
{
    // The count-in bars: the track waits for the music.
    if (IsInRealTimeMetronome()) return false;
    int16_t l = a.lecture.load(std::memory_order_relaxed);
    int16_t e = a.ecriture.load(std::memory_order_acquire);
    bool son = false;
    if (l >= 0 && l == e) {
        // The refill fell behind: silence, but the track keeps time with the music.
        a.positionPiste.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // A muted staff's ring goes on at the music's pace, so that it comes back in time.
    if (l >= 0 && PeutSonner(a.staff) && c.mono != nullptr) {
        const int16_t* bloc = a.blocs + size_t(l) * kEchantillonsBlocPiste;
        int32_t volume = (*a.staff)->volume;
        if (pourcent != 100) volume = volume * pourcent / 100;
        int32_t* out = c.mono;
        const long sorties = n * m;
        if (!c.contenu) std::fill(out, out + sorties, 0);
        if (n == kEchantillonsBlocPiste) {
            // A volume change ramps over the chunk.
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
    gRepositionEnAttente.store(false);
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
    // The channels are being built: the mixer does not run meanwhile; a refill of the main thread
    // may, and sees the rings under the stream lock.
    StartFluxCriticalSection();
    gAnneaux = anneaux;
    gNbAnneaux = i;
    gPartition = score;
    EndFluxCriticalSection();
    TenteRepositionnement(tempsJoue);
}

void ReinitPistesCanaux(int32_t tempsJoue)
{
    if (gAnneaux == nullptr) return;
    // The audio task repositions: it never waits for the stream lock (a drawing or the singer may
    // hold it while reading or rendering the stream).
    TenteRepositionnement(tempsJoue);
}

void IdlePlayPisteNumerique()
{
    if (PartitionHandle(partitionEnCours) == nullptr) return;
    RemplitTout(false);
}

void AjoutePistesTranche(FXDigitPortee* canaux, int nbCanaux, long n, int m)
{
    if (gAnneaux == nullptr || canaux == nullptr) return;
    // A repositioning still waiting: silence until it is made, at the time now played.
    if (gRepositionEnAttente.load() && !TenteRepositionnement(GetPosTempsJoueMusique())) return;
    bool bas = false;
    for (int i = 0; i < gNbAnneaux; ++i) {
        AnneauPiste& a = gAnneaux[i];
        if (a.canal >= nbCanaux) continue;
        // The staff's "Volu" curve, a percentage of its volume (100 without one).
        const int32_t pourcent = CalculeValeurCourbeAAppliquer(gPartition, a.staff, kVolu, 100);
        Suivant(a, canaux[a.canal], n, m, pourcent);
        int attente = (a.ecriture.load(std::memory_order_acquire) - a.lecture.load(std::memory_order_relaxed) +
                       kBlocsAnneauPiste) % kBlocsAnneauPiste;
        if (attente < kBlocsAnneauPiste / 2) bas = true;
    }
    // Offline nothing else may refill between chunks: keep about a second ready.
    if (bas) RemplitTout(true);
}
