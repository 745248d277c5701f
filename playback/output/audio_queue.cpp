// The command queue to the audio task and the answer queue back.
//
// Threads: see the header. The main side's pushes and drains are serialised by a mutex of the
// main side only, which the audio task never takes; the audio side runs under the double-buffer
// lock.
#include "playback/output/audio_queue.h"

#include "platform/files/sample_streams.h"
#include "playback/output/audio_output.h"
#include "playback/sequencer/clock_control.h"
#include "toolbox/clock.h"

#include <mutex>

namespace {

FileSansVerrou<CommandeAudio, kTailleFileCommandesAudio> gCommandes;
FileSansVerrou<ReponseAudio, kTailleFileReponsesAudio> gReponses;

// The main side: pushes, drains and its copy.
std::mutex gCoteMain;
uint32_t gEpoqueMain = 0;
uint8_t gFinMain = 0;
uint32_t gTickFinMain = 0;
int32_t gDelaiEffetsMain = 0;
// Written by the main side only; read there and by threads other than the audio task.
std::atomic<int32_t> gValeursJeuMain[kNbValeursJeu] = {};
// The main side's copy of the playing score, its document and the tempo, and the epoch of each:
// how many times the main side set it.
uint64_t gObjetsMain[kNbObjetsJeu] = {};
uint32_t gEpoqueObjetsMain[kNbObjetsJeu] = {};
// The exchanges sent and the last one the audio task answered as made.
uint32_t gEchangesEnvoyes = 0;
uint32_t gEchangesFaitsMain = 0;

// The audio side (the lock holder): the epoch of the last command taken, the last tail answered
// and the answers that found the queue full, the latest of each kind.
uint32_t gEpoqueAudio = 0;
int32_t gValeursJeuAudio[kNbValeursJeu] = {};
int32_t gDelaiEffetsRepondu = 0;
uint64_t gObjetsAudio[kNbObjetsJeu] = {};
uint32_t gEpoqueObjetsAudio[kNbObjetsJeu] = {};
// The last value of each object the main side knows of (set by it or answered back).
uint64_t gObjetsRepondus[kNbObjetsJeu] = {};
// One place an answer kind (each object its own), for the answers that found the queue full.
constexpr int kNbCasesAttente = 4 + kNbObjetsJeu;
ReponseAudio gEnAttente[kNbCasesAttente] = {};
bool gEnAttenteValide[kNbCasesAttente] = {};

int CaseAttente(const ReponseAudio& r)
{
    if (r.sorte == kReponseObjetJeu) return r.valeur >= 0 && r.valeur < kNbObjetsJeu ? 4 + r.valeur : -1;
    if (r.sorte == kReponseEchange) return 3;
    return r.sorte < 3 ? r.sorte : -1;
}

void Repond(const ReponseAudio& r);

void Applique(const CommandeAudio& c)
{
    switch (c.sorte) {
    case kCommandeMusiqueAutorisee: IsMusiqueAutorisee = uint8_t(c.valeur != 0); break;
    case kCommandeFinDeMusique:
        gEpoqueAudio = c.epoque;
        FinDeMusique = uint8_t(c.valeur != 0);
        break;
    case kCommandeValeurJeu:
        if (c.epoque < kNbValeursJeu) gValeursJeuAudio[c.epoque] = c.valeur;
        break;
    case kCommandeObjetJeu:
        if (c.valeur < 0 || c.valeur >= kNbObjetsJeu) break;
        gObjetsAudio[c.valeur] = gObjetsRepondus[c.valeur] = c.bits;
        gEpoqueObjetsAudio[c.valeur] = c.epoque;
        break;
    case kCommandeEchange:
        if (c.appel != nullptr) c.appel(c.bits);
        // The numbers only grow: the latest answer kept says every earlier one was made too.
        Repond({kReponseEchange, c.epoque, 0, 0, 0});
        break;
    default: break;
    }
}

void Repond(const ReponseAudio& r)
{
    int k = CaseAttente(r);
    if (k < 0) return;
    // An older answer of the same kind still waiting would arrive after this one: it goes.
    if (gEnAttenteValide[k] || !gReponses.Pousse(r)) {
        gEnAttente[k] = r;
        gEnAttenteValide[k] = true;
    }
}

// Main side, under gCoteMain.
void VideReponses()
{
    ReponseAudio r;
    while (gReponses.Retire(&r)) {
        switch (r.sorte) {
        case kReponseFinDeMusique:
            // An answer about a performance the main side has reset since is stale.
            if (r.epoque != gEpoqueMain) break;
            gFinMain = uint8_t(r.valeur != 0);
            if (r.valeur != 0) gTickFinMain = r.tick;
            break;
        case kReponseDelaiEffets: gDelaiEffetsMain = r.valeur; break;
        case kReponseObjetJeu:
            // The main side set the object again since the audio task changed it: stale.
            if (r.valeur < 0 || r.valeur >= kNbObjetsJeu || r.epoque != gEpoqueObjetsMain[r.valeur]) break;
            gObjetsMain[r.valeur] = r.bits;
            break;
        case kReponseEchange:
            if (int32_t(r.epoque - gEchangesFaitsMain) > 0) gEchangesFaitsMain = r.epoque;
            break;
        default: break;
        }
    }
}

// Pushes from the main side; a full queue is drained under the lock first. While the output is
// not started no buffer will drain it, so the command is taken at once.
void Envoie(const CommandeAudio& c)
{
    bool envoyee;
    {
        std::lock_guard<std::mutex> guard(gCoteMain);
        envoyee = gCommandes.Pousse(c);
    }
    if (!envoyee || IsDblBufferDemarre() == 0) {
        StartDblBuffCriticalSection();
        TraiteCommandesAudio();
        if (!envoyee) Applique(c);
        EndDblBuffCriticalSection();
    }
}

}  // namespace

void FixeMusiqueAutorisee(uint8_t autorisee)
{
    if (IsDansTacheAudio()) {
        IsMusiqueAutorisee = autorisee;
        return;
    }
    Envoie({kCommandeMusiqueAutorisee, 0, autorisee, 0, nullptr});
}

void FixeFinDeMusique(uint8_t fin)
{
    uint32_t tick = TickCount();
    if (IsDansTacheAudio()) {
        FinDeMusique = fin;
        Repond({kReponseFinDeMusique, gEpoqueAudio, fin, tick, 0});
        return;
    }
    uint32_t epoque;
    {
        std::lock_guard<std::mutex> guard(gCoteMain);
        VideReponses();
        epoque = ++gEpoqueMain;
        gFinMain = fin;
        if (fin != 0) gTickFinMain = tick;
    }
    Envoie({kCommandeFinDeMusique, epoque, fin, 0, nullptr});
}

void FixeValeurJeu(ValeurJeu quoi, int32_t valeur)
{
    if (quoi >= kNbValeursJeu) return;
    if (IsDansTacheAudio()) {
        gValeursJeuAudio[quoi] = valeur;
        return;
    }
    gValeursJeuMain[quoi].store(valeur, std::memory_order_relaxed);
    Envoie({kCommandeValeurJeu, quoi, valeur, 0, nullptr});
}

void FixeObjetJeu(ObjetJeu quoi, uint64_t bits)
{
    if (quoi >= kNbObjetsJeu) return;
    if (IsDansTacheAudio()) {
        gObjetsAudio[quoi] = bits;
        if (bits == gObjetsRepondus[quoi]) return;
        gObjetsRepondus[quoi] = bits;
        Repond({kReponseObjetJeu, gEpoqueObjetsAudio[quoi], quoi, 0, bits});
        return;
    }
    uint32_t epoque;
    {
        std::lock_guard<std::mutex> guard(gCoteMain);
        VideReponses();
        gObjetsMain[quoi] = bits;
        epoque = ++gEpoqueObjetsMain[quoi];
    }
    Envoie({kCommandeObjetJeu, epoque, quoi, bits, nullptr});
}

uint32_t EnvoieEchangeAudio(void (*appel)(uint64_t bits), uint64_t bits)
{
    uint32_t numero;
    {
        std::lock_guard<std::mutex> guard(gCoteMain);
        numero = ++gEchangesEnvoyes;
    }
    Envoie({kCommandeEchange, numero, 0, bits, appel});
    return numero;
}

uint32_t LitEchangesFaits()
{
    std::lock_guard<std::mutex> guard(gCoteMain);
    VideReponses();
    return gEchangesFaitsMain;
}

uint64_t GetObjetJeu(ObjetJeu quoi)
{
    if (quoi >= kNbObjetsJeu) return 0;
    if (IsDansTacheAudio()) return gObjetsAudio[quoi];
    std::lock_guard<std::mutex> guard(gCoteMain);
    VideReponses();
    return gObjetsMain[quoi];
}

int32_t GetValeurJeu(ValeurJeu quoi)
{
    if (quoi >= kNbValeursJeu) return 0;
    return IsDansTacheAudio() ? gValeursJeuAudio[quoi] : gValeursJeuMain[quoi].load(std::memory_order_relaxed);
}

void SynchroniseCommandesAudio()
{
    StartDblBuffCriticalSection();
    TraiteCommandesAudio();
    EndDblBuffCriticalSection();
}

uint8_t LitFinDeMusique(uint32_t* tick)
{
    std::lock_guard<std::mutex> guard(gCoteMain);
    VideReponses();
    if (tick != nullptr) *tick = gTickFinMain;
    return gFinMain;
}

int32_t LitDelaiEffets()
{
    std::lock_guard<std::mutex> guard(gCoteMain);
    VideReponses();
    return gDelaiEffetsMain;
}

void TraiteCommandesAudio()
{
    RenvoieReponsesAudio();
    CommandeAudio c;
    while (gCommandes.Retire(&c)) Applique(c);
}

void RepondDelaiEffets(int32_t chunks)
{
    if (chunks == gDelaiEffetsRepondu) return;
    gDelaiEffetsRepondu = chunks;
    Repond({kReponseDelaiEffets, 0, chunks, 0, 0});
}

void RenvoieReponsesAudio()
{
    for (int k = 0; k < kNbCasesAttente; k++) {
        if (!gEnAttenteValide[k]) continue;
        if (!gReponses.Pousse(gEnAttente[k])) return;
        gEnAttenteValide[k] = false;
    }
}
