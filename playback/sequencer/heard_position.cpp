// Heard position and levels. Threads: the audio task pushes the positions into the tick ring
// under the double-buffer lock; the main thread reads the heard position and the levels.
#include "playback/sequencer/heard_position.h"

#include "playback/output/audio_output.h"
#include "playback/output/audio_queue.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/pre_roll.h"
#include "playback/stubs/later_parts.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/time_conversions.h"
#include "score/native/native_score_records.h"
#include "platform/files/sample_streams.h"
#include "score/audio_access.h"
#include "toolbox/clock.h"
#include "toolbox/threads.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// Every history and the per-staff table; the audio task stamps and the main thread reads, each
// under this lock, so a reader never sees an entry half written nor a table being replaced.
std::mutex gVerrou;
TabCirc TabCircTick{kCircPositions, 0, 0, nullptr};
TabCirc TabActiviteGenerale{kCircNiveaux, 0, 0, nullptr};
// One level history per staff of the playing score, nbVoixActivite of them; the count stays 0
// while the table is null, so loops bounded by it need no null check.
TabCirc* TabActivite = nullptr;
int16_t nbVoixActivite = 0;

// The stamp 0xFFFFFFFF marks a slot that has not been written. Empile and GetDelayedEltVerrouille
// test it, so a ring must come through here before its first use.
void Vide(TabCirc* tab)
{
    tab->dernier = 0;
    for (int i = 0; i < tab->taille; i++) tab->elts[i] = {-1, -1, 0xFFFFFFFF};
}

// Keeps the block when the size already fits, but empties the ring in either case. After a failed
// allocation `taille` is 0, which the push and the search both take as "no history". The caller
// holds gVerrou.
void Dimensionne(TabCirc* tab, int16_t taille, uint16_t flags)
{
    tab->flags = flags;
    if (tab->taille != taille || (taille > 0 && tab->elts == nullptr)) {
        std::free(tab->elts);
        tab->elts = taille > 0 ? static_cast<EltCirc*>(std::malloc(sizeof(EltCirc) * size_t(taille))) : nullptr;
        tab->taille = tab->elts != nullptr ? taille : 0;
    }
    Vide(tab);
}

void Libere(TabCirc* tab)
{
    std::free(tab->elts);
    tab->elts = nullptr;
    tab->taille = 0;
    tab->dernier = 0;
    tab->flags = kCircLibere;
}

// Rebuilds the table when the number of staves changes, and otherwise resizes only the histories
// of another length, so those that fit keep their stamps. The caller holds gVerrou.
void CheckTabActiviteVoixVerrouille(int16_t n, int16_t taille)
{
    if (n != nbVoixActivite) {
        for (int i = 0; i < nbVoixActivite; i++) Libere(&TabActivite[i]);
        std::free(TabActivite);
        TabActivite = nullptr;
        nbVoixActivite = 0;
        if (n > 0) {
            // Zeroed entries have a null `elts` and a size of 0, so the loop below sees a
            // different size and allocates them.
            TabActivite = static_cast<TabCirc*>(std::calloc(size_t(n), sizeof(TabCirc)));
            if (TabActivite != nullptr) nbVoixActivite = n;
        }
    }
    for (int i = 0; i < nbVoixActivite; i++)
        if (TabActivite[i].taille != taille) Dimensionne(&TabActivite[i], taille, kCircNiveaux);
}

// Finds the entry stamped one output delay ago and returns its index, or -1 without a ring. The
// caller holds gVerrou and must keep it while reading the entry.
int16_t GetDelayedEltVerrouille(const TabCirc* tab)
{
    if (tab->taille <= 0 || tab->elts == nullptr) return -1;
    uint32_t maintenant = TickCount();
    // The delay is recovered from the ring's size, which TailleTabCircTick makes 16 times the
    // latency in ticks: 240 entries give 240 / 16 + 1 = 16 ticks.
    uint32_t delai = uint32_t(tab->taille / 16 + 1);
    if (maintenant < delai) return 0;
    uint32_t cible = maintenant - delai;
    int n = tab->taille;
    // Once the ring has gone round, the slot after the newest is the oldest. Before that it is an
    // unwritten slot, which the loop skips.
    int plusAncien = (tab->dernier + 1) % n;
    int i = plusAncien;
    // The first written entry at or after the target; the one before it when that one was written
    // and the target lies between them.
    bool premier = true;
    for (;;) {
        const EltCirc& e = tab->elts[i];
        if (e.temps != 0xFFFFFFFF) {
            if (e.temps >= cible) {
                int precedent = (i + n - 1) % n;
                if (premier || e.temps == cible || tab->elts[precedent].temps == 0xFFFFFFFF) return int16_t(i);
                return int16_t(precedent);
            }
            premier = false;
        }
        // Tested before advancing, so that the newest slot is examined too.
        if (i == tab->dernier) break;
        i = (i + 1) % n;
    }
    // Every written stamp is older than the target, as happens once pushes have stopped for longer
    // than the delay: the newest entry holds.
    return tab->dernier;
}

// Merges two values stamped in the same tick. The maximum flag wins over the minimum flag; with
// neither, the new value replaces the old one.
int32_t Combine(int32_t nouveau, int32_t ancien, uint16_t flags, uint16_t max, uint16_t min)
{
    if (flags & max) return std::max(nouveau, ancien);
    if (flags & min) return std::min(nouveau, ancien);
    return nouveau;
}

// Adds a stamped pair, filling the ticks skipped since the last one so that neighbouring stamps
// stay one tick apart. A stamp that is not later than the newest is merged into it. The caller
// holds gVerrou.
void Empile(TabCirc* tab, uint32_t t, int32_t a, int32_t b)
{
    if (tab->taille <= 0 || tab->elts == nullptr) return;
    EltCirc& dernier = tab->elts[tab->dernier];
    if (dernier.temps == 0xFFFFFFFF) {
        tab->dernier = 0;
        tab->elts[0] = {a, b, t};
        return;
    }
    if (dernier.temps < t) {
        // Copied first because filling a whole lap overwrites the slot `dernier` refers to.
        int32_t pa = dernier.a, pb = dernier.b;
        // Ticks without a stamp: at most one lap of the history is worth filling.
        uint32_t debut = dernier.temps + 1;
        // With 192 entries, a last stamp of 1000 and t = 2000, filling starts at 1808 instead of
        // 1001.
        if (t - debut > uint32_t(tab->taille)) debut = t - uint32_t(tab->taille);
        for (uint32_t k = debut; k < t; k++) {
            tab->dernier = int16_t((tab->dernier + 1) % tab->taille);
            // A value without its fill flag is stored as -1, which GetVolumePorteeEntendu shows as
            // level 0.
            tab->elts[tab->dernier] = {(tab->flags & kCircRemplitPremier) ? pa : -1,
                                       (tab->flags & kCircRemplitSecond) ? pb : -1, k};
        }
        tab->dernier = int16_t((tab->dernier + 1) % tab->taille);
        tab->elts[tab->dernier] = {a, b, t};
        return;
    }
    a = Combine(a, dernier.a, tab->flags, kCircMaxPremier, kCircMinPremier);
    b = Combine(b, dernier.b, tab->flags, kCircMaxSecond, kCircMinSecond);
    dernier = {a, b, t};
}

}  // namespace

// Sixteen entries per tick of latency; GetDelayedEltVerrouille divides by the same 16, so the two
// must change together. With 4 buffers totalling 200 ms and a configured latency of 100 ms, the
// latency used is 5 × 50 = 250 ms, that is 15 ticks and 240 entries.
int16_t TailleTabCircTick()
{
    // A buffer computed now is heard once the ring has gone round and the sound channel has
    // played the double buffer it went into: the ring's buffers plus one. Where the configured
    // latency is shorter than that, the heard cursor would run ahead of the sound.
    const ConfigSortieNumerique& c = GlobalDigitParam;
    int32_t msParTampon = c.nbTampons > 0 ? c.tailleTampon / c.nbTampons : 0;
    int32_t latence = std::max<int32_t>(c.latence, (c.nbTampons + 1) * msParTampon);
    int32_t ticks = GetValeurJeu(kValeurDelaiDigit) != 0 ? LMulDiv(latence, 60, 1000) : LMulDiv(int32_t(DeltaTimeStampMax()), 60, 200);
    // The size is held in 16 bits: from 2048 ticks on, 16 × ticks would no longer fit.
    return int16_t(std::clamp<int32_t>(16 * ticks, 0, 32767));
}

void CreeTabCircTick()
{
    int16_t taille = TailleTabCircTick();
    PartitionHandle score = partitionEnCours;
    int16_t n = score != nullptr ? (*score)->nbPortees : 0;
    std::lock_guard<std::mutex> guard(gVerrou);
    Dimensionne(&TabCircTick, taille, kCircPositions);
    CheckTabActiviteVoixVerrouille(n, taille);
    // The check above leaves histories of the right size untouched, so stamps from an earlier
    // performance have to be cleared here.
    for (int i = 0; i < nbVoixActivite; i++) Vide(&TabActivite[i]);
    Dimensionne(&TabActiviteGenerale, taille, kCircNiveaux);
}

// Afterwards pushes are ignored and searches answer -1, so the heard positions fall back to the
// clock's own.
void LibereTabCircTick()
{
    std::lock_guard<std::mutex> guard(gVerrou);
    Libere(&TabCircTick);
    Libere(&TabActiviteGenerale);
    for (int i = 0; i < nbVoixActivite; i++) Libere(&TabActivite[i]);
    std::free(TabActivite);
    TabActivite = nullptr;
    nbVoixActivite = 0;
}

// For callers that do not hold gVerrou. The mutex is not recursive, so code already under it must
// call the Verrouille variant.
void CheckTabActiviteVoix(int16_t n, int16_t taille)
{
    std::lock_guard<std::mutex> guard(gVerrou);
    CheckTabActiviteVoixVerrouille(n, taille);
}

void EmpileValeursTabCirc(TabCirc* tab, uint32_t temps, int32_t a, int32_t b)
{
    std::lock_guard<std::mutex> guard(gVerrou);
    Empile(tab, temps, a, b);
}

void EmpilePosTick(uint32_t temps)
{
    // Nothing is stamped during a pause or after the end; the readers work through what is already
    // in the ring and then stay on its newest entry.
    if (GetCptPause() != 0 || FinDeMusique) return;
    PartitionHandle score = partitionEnCours;
    int32_t tick = GetPosTickMusique();
    int32_t joue = GetPosTempsJoueMusique();
    int16_t n = score != nullptr ? (*score)->nbPortees : 0;
    // The levels are measured before the lock: they read the staves, not the histories.
    short niveaux[64][2];
    int mesurees = std::min<int>(n, 64);
    for (int i = 0; i < mesurees; i++) GetVuMetrePortee(score, (*score)->portees[i], &niveaux[i][0], &niveaux[i][1]);
    short g = 0, d = 0;
    GetVuMetrePortee(score, nullptr, &g, &d);
    std::lock_guard<std::mutex> guard(gVerrou);
    Empile(&TabCircTick, temps, tick, joue);
    // Without a position ring the level table is not created either, so a push after
    // LibereTabCircTick allocates nothing.
    if (TabCircTick.taille <= 0) return;
    // The staff count can change when playback moves on to another score; the table is then
    // rebuilt with empty histories.
    CheckTabActiviteVoixVerrouille(n, TabCircTick.taille);
    for (int i = 0; i < nbVoixActivite; i++) {
        short gg = 0, dd = 0;
        if (i < mesurees) {
            gg = niveaux[i][0];
            dd = niveaux[i][1];
        } else if (score != nullptr) {
            // Staves beyond the 64 measured in advance are measured here, under the lock.
            GetVuMetrePortee(score, (*score)->portees[i], &gg, &dd);
        }
        Empile(&TabActivite[i], temps, gg, dd);
    }
    Empile(&TabActiviteGenerale, temps, g, d);
}

int16_t GetDelayedElt(const TabCirc* tab)
{
    std::lock_guard<std::mutex> guard(gVerrou);
    return GetDelayedEltVerrouille(tab);
}

TabCirc* GetTabCircTickPourTest() { return &TabCircTick; }

namespace {

// The first or second value of the position history heard now, or the fallback.
bool PositionEntendue(int32_t* a, int32_t* b)
{
    // The search and the reading of the entry share one lock, so the ring cannot be replaced
    // between them.
    std::lock_guard<std::mutex> guard(gVerrou);
    int16_t i = GetDelayedEltVerrouille(&TabCircTick);
    if (i < 0) return false;
    *a = TabCircTick.elts[i].a;
    *b = TabCircTick.elts[i].b;
    return true;
}

}  // namespace

int32_t GetPosTickMusiqueEntendue()
{
    PartitionHandle score = partitionEnCours;
    if (score == nullptr) return 0;
    int32_t p = 0, q = 0;
    if (!PositionEntendue(&p, &q)) p = GetPosTickMusique();
    // The correction is looked up by written time, hence the conversion from ticks; it is then
    // subtracted from the position in ticks.
    return p - GetRetardNegatifPartitionTemps(score, CvtTickEnTempsEcrit(score, p), 0);
}

int32_t GetPosTempsMusiqueEntendue()
{
    PartitionHandle score = partitionEnCours;
    if (score == nullptr) return 0;
    int32_t p = 0, q = 0;
    if (!PositionEntendue(&p, &q)) q = GetPosTempsJoueMusique();
    return q - GetRetardNegatifPartitionTemps(score, CvtTempsJoueEnTempsEcrit(score, q), 0);
}

void GetVolumePorteeEntendu(PorteeHandle staff, short* gauche, short* droite)
{
    *gauche = *droite = 0;
    if (GetCptPause() != 0) return;
    if (GetValeurJeu(kValeurDelaiDigit) != 0) {
        std::lock_guard<std::mutex> guard(gVerrou);
        const TabCirc* tab = nullptr;
        if (staff == nullptr) {
            tab = &TabActiviteGenerale;
        } else {
            int16_t i = (*staff)->index;
            // The table may be missing or sized for another number of staves; such a staff falls
            // through to the instantaneous level.
            if (i >= 0 && i < nbVoixActivite) tab = &TabActivite[i];
        }
        if (tab != nullptr) {
            int16_t k = GetDelayedEltVerrouille(tab);
            if (k >= 0) {
                *gauche = short(tab->elts[k].a < 0 ? 0 : tab->elts[k].a);
                *droite = short(tab->elts[k].b < 0 ? 0 : tab->elts[k].b);
                return;
            }
        }
    }
    // The instantaneous level reads the delayed-note tables the audio task changes: the main
    // thread reads them between two buffers (unless it is inside a change of signs, which already
    // holds the lock).
    bool verrou = ToolboxIsMainThread() && !ModificationSignesEnCours();
    if (verrou) StartDblBuffCriticalSection();
    GetVuMetrePortee(partitionEnCours, staff, gauche, droite);
    if (verrou) EndDblBuffCriticalSection();
}

void GetVuMetrePortee(PartitionHandle score, PorteeHandle staff, short* gauche, short* droite)
{
    *gauche = *droite = 0;
    if (GetCptPause() != 0 || partitionEnCours == nullptr || score == nullptr) return;
    // A nonzero answer here is final; the estimate from the notes below serves only when there is
    // none.
    if (GetVolumeFXDigit(staff, gauche, droite) != 0) return;
    if (staff == nullptr) return;
    GetVolumePorteeMidi(staff, gauche, droite);
    int16_t index = (*staff)->index;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        Portee* s = *(*score)->portees[i];
        // Staves of these kinds that name this one as their source count towards its meter, by the
        // louder level on each side.
        if (s->sorteVolatile < 4 || s->sorteVolatile > 6 || s->porteeSource != index) continue;
        short g = 0, d = 0;
        GetVolumePorteeMidi((*score)->portees[i], &g, &d);
        *gauche = std::max(*gauche, g);
        *droite = std::max(*droite, d);
    }
}

// Estimates a level from the notes in the staff's zone: the velocity fades linearly to 0 at the
// note's end, and the loudest note wins. With a duration of 100, 50 ticks left and an adjusted
// velocity of 80, the level is 40.
void GetVolumePorteeMidi(PorteeHandle staff, short* gauche, short* droite)
{
    *gauche = *droite = 0;
    if (staff == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    short ins = (*staff)->instrument;
    if (score == nullptr || ins < 0 || ins >= (*score)->nbInstruments || (*score)->instruments == nullptr) return;
    const Instrument& instrument = reinterpret_cast<const Instrument*>(*(*score)->instruments)[ins];
    short decalage = 0, echelle = 127;
    GetCourbeVelociteInstrument(&instrument, &decalage, &echelle);
    const ZoneOrgane& zone = (*staff)->zoneOrgane;
    const Signe* signes = *(*staff)->signes;
    int32_t n = (*staff)->nbSignes;
    double tick = PosTick;
    int32_t niveau = 0;
    for (int k = 0; k < zone.nbNotes; k++) {
        const NoteRetardee& e = zone.notes[k];
        // The entry may point past the staff's current signs.
        if (e.indexNote >= n) continue;
        int32_t duree = signes[e.indexNote].duree;
        if (duree == 0) continue;
        int32_t r = std::clamp<int32_t>(int32_t(double(e.fin) - tick), 0, duree);
        for (int32_t j = e.indexNote; j < n; j++) {
            int32_t v = std::clamp<int32_t>(decalage + int32_t(signes[j].velocite) * echelle / 127, 0, 127);
            niveau = std::max<int32_t>(niveau, int32_t(int64_t(r) * v / duree));
            // The flag links a sign to the next one of its chord, so the first sign without it is
            // the last one counted.
            if ((signes[j].flags & kFlagAccord) == 0) break;
        }
    }
    // A value of 64 gives the same doubling as an inactive pair.
    if (instrument.paires[0].actif)
        niveau = std::min<int32_t>(niveau * instrument.paires[0].valeur / 32, 255);
    else
        niveau *= 2;
    if (!instrument.paires[1].actif) {
        *gauche = *droite = short(niveau);
        return;
    }
    int32_t pan = instrument.paires[1].valeur;
    // At 64 both sides are equal. At 32 the right side gets half the level, and at 96 the left
    // side does.
    if (pan < 65) {
        *gauche = short(niveau);
        *droite = short(pan * niveau / 64);
    } else {
        *droite = short(niveau);
        *gauche = short((128 - pan) * niveau / 64);
    }
}
