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

// The audio side (the lock holder): the epoch of the last command taken, the last tail answered
// and the answers that found the queue full, the latest of each kind.
uint32_t gEpoqueAudio = 0;
int32_t gValeursJeuAudio[kNbValeursJeu] = {};
int32_t gDelaiEffetsRepondu = 0;
ReponseAudio gEnAttente[3] = {};
bool gEnAttenteValide[3] = {false, false, false};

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
    default: break;
    }
}

void Repond(const ReponseAudio& r)
{
    if (r.sorte >= 3) return;
    // An older answer of the same kind still waiting would arrive after this one: it goes.
    if (gEnAttenteValide[r.sorte] || !gReponses.Pousse(r)) {
        gEnAttente[r.sorte] = r;
        gEnAttenteValide[r.sorte] = true;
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
    Envoie({kCommandeMusiqueAutorisee, 0, autorisee});
}

void FixeFinDeMusique(uint8_t fin)
{
    uint32_t tick = TickCount();
    if (IsDansTacheAudio()) {
        FinDeMusique = fin;
        Repond({kReponseFinDeMusique, gEpoqueAudio, fin, tick});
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
    Envoie({kCommandeFinDeMusique, epoque, fin});
}

void FixeValeurJeu(ValeurJeu quoi, int32_t valeur)
{
    if (quoi >= kNbValeursJeu) return;
    if (IsDansTacheAudio()) {
        gValeursJeuAudio[quoi] = valeur;
        return;
    }
    gValeursJeuMain[quoi].store(valeur, std::memory_order_relaxed);
    Envoie({kCommandeValeurJeu, quoi, valeur});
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
    Repond({kReponseDelaiEffets, 0, chunks, 0});
}

void RenvoieReponsesAudio()
{
    for (int k = 0; k < 3; k++) {
        if (!gEnAttenteValide[k]) continue;
        if (!gReponses.Pousse(gEnAttente[k])) return;
        gEnAttenteValide[k] = false;
    }
}
