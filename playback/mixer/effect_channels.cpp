// Building and freeing the mixing channels, their command lists and the value conversions.
// Threads: a set of channels is built on the main thread (or in the audio task when the sequencer
// starts the next score itself) apart from the set playing, and handed over in one exchange: the
// audio task makes it at the start of a buffer and answers, and the main side then frees the set
// given up. The exchange is made under the double-buffer lock itself, with `CptStopFX` raised, by
// a thread that already holds the lock, when a score has digital-track staves (their rings are
// rebuilt with it) and when the pitch table is retuned.
#include "playback/mixer/effect_channels.h"

#include "playback/mixer/channel_processing.h"
#include "platform/core/memory.h"
#include "platform/files/sample_streams.h"
#include "platform/graphics/zoom.h"
#include "playback/mixer/channel_processing.h"
#include "playback/mixer/effect_commands.h"
#include "playback/mixer/output_effects.h"
#include "playback/mixer/reverb.h"
#include "playback/output/audio_queue.h"
#include "playback/performance/curves.h"
#include "playback/sampler/instruments.h"
#include "playback/sampler/sampler_voices.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/pre_roll.h"
#include "playback/tracks/track_playback.h"
#include "score/audio_access.h"
#include "toolbox/mac_types.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

GlobalFXMasterRecord GlobalFXMaster{};
std::atomic<int16_t> CptStopFX{0};

namespace {

constexpr int16_t kOrganeDefaut = -1, kOrganeEchantillons = 6;
constexpr long kMaxTranche = 220;

Instrument gInstrumentDefaut{};
bool gAvecInstrumentDefaut = false;

// The double-buffer lock for a change of the channels, unless this thread already holds it (the
// audio task, or the main thread inside a change of signs).
bool VerrouTenu() { return IsDansTacheAudio() || ModificationSignesEnCours(); }

class VerrouCanaux {
public:
    VerrouCanaux() : pris_(!VerrouTenu())
    {
        if (pris_) StartDblBuffCriticalSection();
        CptStopFX.fetch_add(1);
    }
    ~VerrouCanaux()
    {
        if (CptStopFX.load() > 0) CptStopFX.fetch_sub(1);
        if (pris_) EndDblBuffCriticalSection();
    }
    VerrouCanaux(const VerrouCanaux&) = delete;
    VerrouCanaux& operator=(const VerrouCanaux&) = delete;

private:
    bool pris_;
};

// A whole set of channels: all the mixer reads of them (the channels and the master mix, the
// reverb units, the output effects' state), built apart from the set playing and handed to the
// audio task in one exchange; the set given up in return is freed on the main side once the task
// has answered.
struct JeuCanauxFX {
    GlobalFXMasterRecord maitre;
    TableReverbs reverbs;
    EtatEffetsSortie sortie;
    uint32_t echange;       // the exchange that gave it up
    JeuCanauxFX* suivant;   // the next set given up and not yet freed
};

// The channels' record this thread is building, if any.
thread_local GlobalFXMasterRecord* tConstruction = nullptr;

// Points this thread's set-up calls at a set (its record, its reverb table, its output effects'
// state) for as long as it lives, then back at the set playing.
class CibleConstruction {
public:
    explicit CibleConstruction(JeuCanauxFX* jeu) { Vise(jeu); }
    ~CibleConstruction() { Vise(nullptr); }
    CibleConstruction(const CibleConstruction&) = delete;
    CibleConstruction& operator=(const CibleConstruction&) = delete;

private:
    static void Vise(JeuCanauxFX* jeu)
    {
        tConstruction = jeu != nullptr ? &jeu->maitre : nullptr;
        ReverbConstruitDans(jeu != nullptr ? &jeu->reverbs : nullptr);
        EffetsSortieConstruitDans(jeu != nullptr ? &jeu->sortie : nullptr);
    }
};

// Main side: the sets given up whose exchange the audio task has not answered yet.
JeuCanauxFX* gRendus = nullptr;
// Whether the last build served a score with digital-track staves (their rings are kept apart).
std::atomic<bool> gAvecPistes{false};

void DisposeFXDigitPortee(FXDigitPortee* c)
{
    if (c->alias) return;
    LiberePtr(&c->commandes);
    c->nbCommandes = c->capaciteCommandes = c->prochaineCommande = 0;
    LiberePtr(&c->mono);
    LiberePtr(&c->stereo);
}

void LibereCanaux()
{
    GlobalFXMasterRecord& g = MaitreFX();
    FXDigitPortee* canaux = g.canaux;
    for (int k = 0; canaux != nullptr && k < g.nbCanaux; k++) DisposeFXDigitPortee(&canaux[k]);
    LiberePtr(&g.canaux);
    g.nbCanaux = 0;
    LiberePtr(&g.master);
    g.partition = nullptr;
}

void LibereJeu(JeuCanauxFX* jeu)
{
    {
        CibleConstruction cible(jeu);
        LibereCanaux();
        ReverbDispose();
        DisposeEffetsNumeriques();
    }
    delete jeu;
}

// Frees the sets given up whose exchange is made.
void RamasseJeux()
{
    if (gRendus == nullptr) return;
    const uint32_t fait = LitEchangesFaits();
    for (JeuCanauxFX** p = &gRendus; *p != nullptr;) {
        JeuCanauxFX* jeu = *p;
        if (int32_t(fait - jeu->echange) < 0) {
            p = &jeu->suivant;
            continue;
        }
        *p = jeu->suivant;
        LibereJeu(jeu);
    }
}

// The set playing becomes `jeu`'s, and `jeu` holds the one it replaces. The lock holder.
void EchangeJeu(JeuCanauxFX* jeu)
{
    std::swap(GlobalFXMaster, jeu->maitre);
    ReverbEchange(&jeu->reverbs);
    EffetsSortieEchange(&jeu->sortie);
    // The tails begin again with the new channels.
    PublieDelaiMaxEffets(0);
}

void AppliqueEchange(uint64_t bits) { EchangeJeu(reinterpret_cast<JeuCanauxFX*>(uintptr_t(bits))); }

bool AvecPistes(PartitionHandle score)
{
    for (int i = 0; score != nullptr && i < (*score)->nbPortees; i++)
        if ((*(*score)->portees[i])->typePortee == kPorteePisteNumerique) return true;
    return false;
}

// A staff playing through a device other than the sampler needs no buffers.
bool SansTampons(PartitionHandle score, PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->typePortee == kPorteePisteNumerique) return false;
    const Instrument* ins = (*staff)->zoneOrgane.instrument;
    if (ins == nullptr && score != nullptr && (*staff)->instrument >= 0) ins = GetInstrument(score, (*staff)->instrument);
    return ins != nullptr && ins->organe != kOrganeDefaut && ins->organe != kOrganeEchantillons;
}

short InitFXDigitPortee(PartitionHandle score, PorteeHandle staff, int k, FXDigitPortee* c, long parTranche)
{
    if (c->alias) return 1;
    c->indexPortee = int16_t(k - 1);
    c->reverbObjet = -1;
    c->reverbCourbe = -1;
    c->panPos = c->panPrec = 16384;
    BalayeTableauFX(score, k - 1, -1, FXProcAnalyseConstructionCommandes, nullptr);
    c->indexPortee = int16_t(k - 1);
    c->reverbObjet = -1;
    if (SansTampons(score, staff)) return 1;
    const GlobalFXMasterRecord& g = MaitreFX();
    const int m = IsPhysicalOversampling(g.qualite) ? 2 : 1;
    c->mono = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(parTranche * m * 4), FourCC('F', 'X', 'T', 'M')));
    if (c->mono == nullptr) return 0;
    if (g.stereo) {
        c->stereo = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(parTranche * 8), FourCC('F', 'X', 'T', 'S')));
        if (c->stereo == nullptr) {
            DisposeFXDigitPortee(c);
            return 0;
        }
    }
    return 1;
}

// Units the "Revp" curves may ask for are made now, never in the audio task.
void PrepareReverbsCourbes(PartitionHandle score)
{
    if (score == nullptr) return;
    for (int i = 0; i < (*score)->nbPortees; i++)
        if (CvtTypeCourbeEnIndex((*score)->portees[i], FourCC('R', 'e', 'v', 'p')) >= 0) {
            ReverbGetID(kReverbReverb, 1800, 0, 1);
            return;
        }
}

// Builds the channels, the reverbs and the output effects of `score` into the set this thread
// builds; 1, or 0 with the channels and reverbs freed.
short ConstruitCanaux(PartitionHandle score, const ConfigSortieNumerique* config)
{
    GlobalFXMasterRecord& g = MaitreFX();
    g.dernierTempsJoue = 0;
    g.frequence = int32_t(config->frequence >> 16);
    g.stereo = config->stereo != 0 ? 1 : 0;
    long parTranche = config->echantillonsParTranche > 0 ? std::min<long>(config->echantillonsParTranche, kMaxTranche) : kMaxTranche;
    g.echantillonsParTranche = int16_t(parTranche);
    g.qualite = config->qualite;
    g.effetsNumeriques = config->effetsNumeriques;
    g.partition = score;
    ReverbInit(g.frequence, g.stereo);
    int n = 1 + (score != nullptr ? std::max<int16_t>((*score)->nbPortees, 0) : 0);
    g.canaux = reinterpret_cast<FXDigitPortee*>(NewPtrMemClear(uint32_t(n * sizeof(FXDigitPortee)), FourCC('T', 'P', 'F', 'X')));
    bool ok = g.canaux != nullptr;
    if (ok) g.nbCanaux = int16_t(n);
    for (int k = 0; ok && k < n; k++)
        ok = InitFXDigitPortee(score, k > 0 ? (*score)->portees[k - 1] : nullptr, k, &g.canaux[k], parTranche) != 0;
    if (ok) {
        g.master = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(parTranche * (g.stereo ? 8 : 4)),
                                                             g.stereo ? FourCC('F', 'X', 'F', 'S') : FourCC('F', 'X', 'F', 'M')));
        ok = g.master != nullptr;
    }
    if (!ok) {
        LibereCanaux();
        ReverbDispose();
        return 0;
    }
    PrepareReverbsCourbes(score);
    InitEffetsNumeriques(g.frequence, g.stereo);
    return 1;
}

// Makes `jeu` (null: an empty set) the set playing. The digital tracks' rings, kept apart and
// read by the audio task without a lock, are rebuilt for `score` under the double-buffer lock with
// the exchange, as is a retuned pitch table; otherwise a main side that does not hold the lock
// sends the exchange through the audio queue, and frees what it gave up once answered.
void InstalleJeu(JeuCanauxFX* jeu, PartitionHandle score, bool ok, ConfigSortieNumerique* config)
{
    const bool pistes = gAvecPistes.load() || (ok && AvecPistes(score));
    const bool diapason = ok && config != nullptr && config->diapason == 0;
    if (jeu != nullptr && !pistes && !diapason && !VerrouTenu()) {
        jeu->echange = EnvoieEchangeAudio(AppliqueEchange, uint64_t(reinterpret_cast<uintptr_t>(jeu)));
        jeu->suivant = gRendus;
        gRendus = jeu;
        RamasseJeux();
        return;
    }
    {
        VerrouCanaux verrou;
        // An exchange the main side sent before goes first, so that this set stays.
        TraiteCommandesAudio();
        if (jeu != nullptr) {
            EchangeJeu(jeu);
        } else {
            LibereCanaux();
            ReverbDispose();
            DisposeEffetsNumeriques();
            PublieDelaiMaxEffets(0);
        }
        if (ok && pistes)
            PreparePistesCanaux(score, GlobalFXMaster.nbCanaux, GetPosTempsJoueMusique());
        else if (pistes)
            LiberePistesCanaux();
        gAvecPistes.store(ok && AvecPistes(score));
        if (diapason) {
            config->diapason = 4400;
            CalculeTabIncrementDigit(4400);
        }
    }
    if (jeu != nullptr) LibereJeu(jeu);
    if (!VerrouTenu()) RamasseJeux();
}

}  // namespace

GlobalFXMasterRecord& MaitreFX() { return tConstruction != nullptr ? *tConstruction : GlobalFXMaster; }

// The tail goes back to the main side as an answer of the audio queue.
void PublieDelaiMaxEffets(int32_t chunks) { RepondDelaiEffets(chunks); }

short InitFX(PartitionHandle score, ConfigSortieNumerique* config)
{
    if (!VerrouTenu()) RamasseJeux();
    JeuCanauxFX* jeu = new (std::nothrow) JeuCanauxFX{};
    short ok = 0;
    if (jeu != nullptr) {
        CibleConstruction cible(jeu);
        ok = ConstruitCanaux(score, config);
    }
    InstalleJeu(jeu, score, ok != 0, config);
    return ok;
}

void DisposeFX() { InstalleJeu(nullptr, nullptr, false, nullptr); }

void WriteCommand(PartitionHandle score, int32_t temps, FXDigitPortee* canal, int16_t champ, int32_t valeur, int16_t largeur)
{
    GlobalFXMasterRecord& g = MaitreFX();
    if (canal == nullptr) {
        for (int k = 0; g.canaux != nullptr && k < g.nbCanaux; k++)
            if (!g.canaux[k].alias) WriteCommand(score, temps, &g.canaux[k], champ, valeur, largeur);
        return;
    }
    if (canal->alias) {
        int k = canal->indexPortee + 1;
        if (g.canaux == nullptr || k < 0 || k >= g.nbCanaux || g.canaux[k].alias) return;
        canal = &g.canaux[k];
    }
    if (champ < 0 || largeur <= 0 || size_t(champ) + size_t(largeur) > sizeof(FXDigitPortee)) return;
    if (canal->nbCommandes == canal->capaciteCommandes) {
        int32_t capacite = std::max<int32_t>(16, canal->capaciteCommandes * 2);
        auto* liste = reinterpret_cast<FXCommande*>(NewPtrMem(uint32_t(capacite) * sizeof(FXCommande), FourCC('F', 'X', 'C', 'L')));
        // A list that cannot grow drops the command.
        if (liste == nullptr) return;
        if (canal->commandes != nullptr) std::memcpy(liste, canal->commandes, size_t(canal->nbCommandes) * sizeof(FXCommande));
        LiberePtr(&canal->commandes);
        canal->commandes = liste;
        canal->capaciteCommandes = capacite;
    }
    canal->commandes[canal->nbCommandes++] = FXCommande{temps, champ, valeur, largeur};
}

void ReinitCanauxFX()
{
    GlobalFXMasterRecord& g = GlobalFXMaster;
    for (int k = 0; g.canaux != nullptr && k < g.nbCanaux; k++) {
        FXDigitPortee& c = g.canaux[k];
        if (c.alias) continue;
        c.panOn = c.resOn = c.distOn = c.eqOn = c.flaOn = 0;
        c.reverbObjet = -1;
        c.prochaineCommande = 0;
    }
}

void FXReinitPosToutesPortees()
{
    VerrouCanaux verrou;
    ReinitCanauxFX();
}

int32_t FXGetDelaiMaxEffets() { return LMulDiv(std::min(LitDelaiEffets(), 1000), 1000, 200); }

void SetInstrumentDefautPourFx(const Instrument* instrument)
{
    if (instrument == nullptr) {
        gInstrumentDefaut = Instrument{};
        gAvecInstrumentDefaut = false;
        return;
    }
    gInstrumentDefaut = *instrument;
    gAvecInstrumentDefaut = true;
}

const Instrument* GetInstrumentDefautPourFx() { return gAvecInstrumentDefaut ? &gInstrumentDefaut : nullptr; }

// The resonator's spring constant: its filter rings at ω with f = 16384 ω², that is h² / 2954 at
// 44100 Hz. (A further quarter would put every resonance an octave below the frequency asked.)
int32_t FrequenceFX()
{
    const GlobalFXMasterRecord& g = MaitreFX();
    return g.frequence > 0 ? g.frequence : 44100;
}

int32_t FXCoefFrequence(int32_t hz)
{
    int64_t h = LMulDiv(hz, 44100, FrequenceFX());
    return int32_t(std::min<int64_t>(h * h / 2954, 32767));
}

int32_t FXCoefResonance(int32_t r)
{
    const uint32_t q0 = uint32_t(int64_t(r) * 65535 / 400 + 48000);
    uint32_t q = q0;
    for (int64_t f = FrequenceFX(); f < 44100; f *= 2) q = uint32_t((uint64_t(q0) * q) >> 16);
    return int32_t(q);
}

int32_t FXNiveau(int32_t p) { return LMulDiv(p, 256, 100); }
int32_t FXPourcent(int32_t p) { return p * 256 / 100; }
int32_t FXPosition(int32_t s) { return LMulDiv(s + 100, 32767, 200); }
