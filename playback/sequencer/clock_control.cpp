// The playback clock and the control of the performance.
#include "playback/sequencer/clock_control.h"

#include "playback/generator_hooks.h"

#include "platform/core/notation_hooks.h"
#include "platform/files/sample_streams.h"
#include "platform/graphics/offscreens.h"
#include "playback/output/audio_output.h"
#include "playback/output/audio_queue.h"
#include "playback/sequencer/heard_position.h"
#include "playback/sequencer/note_scheduling.h"
#include "playback/sequencer/pre_roll.h"
#include "playback/sampler/instruments.h"
#include "playback/sampler/sound_base.h"
#include "playback/sequencer/preparation.h"
#include "playback/stubs/later_parts.h"
#include "playback/tracks/track_decoders.h"
#include "playback/upcalls.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/staff_management.h"
#include "score/repeats/played_measures.h"
#include "score/upcalls.h"
#include "toolbox/clock.h"

#include <algorithm>

// One performance runs at a time, and its state lives in these globals. InitMusique prepares the
// scores, has InitJouePartition put every position at the start of the played order, and only then
// authorises the music; the hardware is started after that. AugmentePosTickInstant advances the
// clock by one step per call, and RecaleMusiqueSurTick moves all positions together when playing
// resumes or a selection is set. ArreteMusique undoes it in reverse, first forbidding further
// steps, then silencing, then removing what the preparation added to the scores.
CopieJeu<PartitionHandle, kObjetPartition> partitionEnCours;
CopieJeu<DialogPartition*, kObjetDocument> dialogPartitionEnCours;
int16_t NumeroPartitionEnCours = 0;
uint8_t JoueBoucle = 0;
CopieJeu<double, kObjetTempo> Tempo;
double LastTempo = 0.0;
// The computed clock before the no-going-back rule; PosTickInstant is the published value and may
// run ahead of it after a slowdown.
double RealPosTickInstant = 0.0;
Partage<double> PosTickInstant{-1.0};
Partage<double> PosTick{-1.0};
Partage<int32_t> PosTickDebutMesure{0}, PosTickDebutMesureSuivante{0};
Partage<int32_t> PosTempsJoueDebutMesure{0}, PosTempsJoueDebutMesureSuivante{0};
int32_t PosTempsJoueAct = -1;
// Index of the current bar in the played order, while numMesureEcriteEnCours is the written bar
// found there; the two differ once repeats are played.
int16_t nbMesuresJouees = 0;
int16_t numMesureEcriteEnCours = 0;
// Written times; TempsEcritFin is the last unit inside the selection, not the first one after it.
int32_t TempsEcritDepart = 0, TempsEcritFin = 0;
int32_t PosTickFinSelection = 0;
Partage<uint8_t> FinDeMusique{0};
Partage<uint8_t> IsMusiqueAutorisee{0};
int16_t NbPortees = 0;

// The last selection asked for through FixeJoueSelection, recorded whether or not music is
// playing.
uint8_t pendingJoueSelection = 0;
int32_t pendingFirstPart = 0, pendingLastPart = 0, pendingfirstBar = 0, pendinglastBar = 0;

namespace {

// Borrowed from SetDocumentJoueSelection; while it is null, FixeJoueSelection only records the
// request.
DialogPartition* gDocumentSelection = nullptr;

short MesureJouee(PartitionHandle score, int32_t k)
{
    // A selection plays bars in written order, so the played index is already the written bar and
    // repeats are ignored.
    if (GetModeJeu() == 1) return short(k);
    return CalculeIndexMesureSelonRupture(score, k);
}

// The written measure that starts the played order, with the generated staves removed on failure.
void AbandonneDepart(PartitionHandle score)
{
    // The current score is forgotten before its generated staves go, so IsPartitionMusiqueEnCours
    // already answers 0 while they are being removed.
    SetModeMusique(0);
    partitionEnCours = nullptr;
    dialogPartitionEnCours = nullptr;
    SupprimeToutesPorteesVolatiles(score);
    // The table of bar entry points the preparation made goes with the start: nothing frees it
    // with the score.
    DisposeTabFast(score);
}

PorteeHandle PorteeN(PartitionHandle score, int i) { return (*score)->portees[i]; }

void PositionneToutesPortees(PartitionHandle score, int32_t temps)
{
    for (int i = 0; i < (*score)->nbPortees; i++) FixePosSigneDepartPortee(score, PorteeN(score, i), temps);
}

}  // namespace

// Sets both tempos, so the next AugmentePosTickInstant sees no change and takes a plain step
// instead of recomputing from the cell start.
void FixeTempoMusique(PartitionHandle score, int32_t temps)
{
    double t = CvtTempsEnTempo(score, temps);
    Tempo = t;
    LastTempo = t;
}

// --- The clock ---

void AugmentePosTickInstant()
{
    const double K = kTicksParTrancheParTempo;
    double tempo = Tempo;
    double instant = PosTickInstant;
    // With a steady tempo each call simply adds one step of tempo × K.
    if (tempo == LastTempo) {
        RealPosTickInstant += tempo * K;
    } else {
        int32_t p = int32_t(instant);
        int32_t r = p % kCelluleTempo;
        if (r == 0) {
            RealPosTickInstant += tempo * K;
        } else {
            // The tempo changed inside a cell, so the part of the last step that lay past the
            // cell's start is redone at the new tempo, then one full step is added. With an old
            // step of 10, a new step of 20, a position of 104 and a cell starting at 100:
            // precedent is 94, rapport 0.6, reste 1.4, and the result is 100 + 28 = 128, where a
            // plain step would give 124.
            int32_t precedent = int32_t(instant - LastTempo * K);
            int32_t cellule = int32_t(instant - r);
            float rapport = float(double(cellule - precedent) / (LastTempo * K));
            float reste = 2.0f - rapport;
            RealPosTickInstant = double(cellule) + tempo * double(reste) * K;
        }
        LastTempo = tempo;
    }
    // A sharp slowdown can put the recomputed position behind the published one, which must not go
    // back. It then creeps by 1 per call until the real clock catches up. In the example above
    // with a new step of 2, the real clock gives 102.8, 104.8, 106.8 and the published one 105,
    // 106, 106.8.
    if (RealPosTickInstant < instant)
        PosTickInstant = instant + 1.0;
    else
        PosTickInstant = RealPosTickInstant;
}

// --- Starting ---

short InitJouePartition(PartitionHandle score, short)
{
    TempsEcritDepart = 0;
    // A provisional tempo; FixeTempoMusique replaces it below once the first bar is known.
    Tempo = LastTempo = GetTempoFinPartition(score);
    partitionEnCours = score;
    NbPortees = (*score)->nbPortees;
    dialogPartitionEnCours = (*score)->document;
    short m = GetModeJeu() == 1 ? 0 : CalculeIndexMesureSelonRupture(score, 0);
    // A negative bar means the played order is empty. The current score is already set by then, so
    // the caller has to go through AbandonneDepart.
    if (m < 0) return 0;
    TempsEcritDepart = CvtMesureEnTemps(score, m);
    PosTick = 0;
    PosTickFinSelection = 0;
    RealPosTickInstant = 0;
    PosTickInstant = 0;
    CreeTabCircTick();
    PosTickDebutMesure = 0;
    PosTempsJoueDebutMesure = 0;
    PosTempsJoueAct = -1;
    int32_t duree = CvtMesureEnDureeMesure(score, m);
    // The first bar starts at 0, so its length is also where the next one starts.
    PosTickDebutMesureSuivante = duree;
    PosTempsJoueDebutMesureSuivante = duree;
    numMesureEcriteEnCours = m;
    PositionneToutesPortees(score, TempsEcritDepart);
    FixeTempoMusique(score, TempsEcritDepart);
    nbMesuresJouees = 0;
    return 1;
}

// Returns 1 with everything ready but the hardware not started, or 0. The offscreen port is saved
// on entry and put back on each path that leaves after that.
short InitMusique(PartitionHandle score, short mode)
{
    if (score == nullptr) return 0;
    CGrafPtr port = QorbGetPortOffscreen();
    // A marked bar beyond the end of the score is dropped.
    if ((*score)->mesureMarquee >= (*score)->nbMesures) (*score)->mesureMarquee = -1;
    FixeFinDeMusique(0);
    FixeModeJeu((*score)->modeJeu);
    JoueBoucle = (*score)->fichier.boucle;
    PartitionHandle premiere = score;
    // Mode 2 plays the whole document: each of its scores is prepared up front, and playing begins
    // with the first, whichever score was passed in.
    if (GetModeJeu() == 2) {
        DialogPartition* document = (*score)->document;
        NumeroPartitionEnCours = 0;
        if (document == nullptr || document->nbPartitions <= 0) {
            QorbSetPortOffscreen(port);
            return 0;
        }
        for (int i = 0; i < document->nbPartitions; i++) {
            PartitionHandle s = document->partitions[i];
            if (PrepareJouePartition(s, mode) == 0) {
                AbandonneDepart(s);
                QorbSetPortOffscreen(port);
                return 0;
            }
        }
        premiere = document->partitions[0];
    } else if (PrepareJouePartition(score, mode) == 0) {
        QorbSetPortOffscreen(port);
        return 0;
    }
    if (InitJouePartition(premiere, mode) == 0) {
        AbandonneDepart(premiere);
        QorbSetPortOffscreen(port);
        return 0;
    }
    // InitJouePartition has set the clock to the start of the score; a selection now moves it. The
    // selection's bounds must be computed first, since the next two calls read TempsEcritDepart.
    // Bars play in written order here, so that written time serves directly as the tick.
    if (GetModeJeu() == 1) {
        ForceArreteToutesNotes(premiere);
        CalculeTempsDepartEtFinSelection(premiere);
        RecaleMusiqueSurTick(TempsEcritDepart);
        FixeTempoMusique(premiere, TempsEcritDepart);
        FixeFinDeMusique(0);
        // PosTick equals TempsEcritDepart at this point, so the end tick comes out as
        // TempsEcritFin itself.
        PosTickFinSelection = int32_t(double(TempsEcritFin - TempsEcritDepart) + PosTick);
    }
    QorbSetPortOffscreen(port);
    // Comes last, so that no sequencer step is allowed before the positions, staves and tempo are
    // all set.
    FixeMusiqueAutorisee(1);
    return 1;
}

short LanceMusique(DialogPartition* document)
{
    if (document == nullptr || document->partitionEditee == nullptr) return 0;
    FixeValeurJeu(kValeurCptPause, 0);
    if (InitMusique(document->partitionEditee, 1) == 0) return 0;
    StartDblBufferHardware();
    return 1;
}

short ReLanceMusiqueApresPause(DialogPartition* document)
{
    if (document == nullptr || document->partitionEditee == nullptr) return 0;
    FixeValeurJeu(kValeurCptPause, 0);
    if (InitMusique(document->partitionEditee, 1) == 0) return 0;
    // Has to follow InitMusique, which sets the current score this call needs and resets the clock
    // that it moves.
    RecaleMusiqueSurTick(document->posTickPause);
    document->posTickPause = 0;
    StartDblBufferHardware();
    return 1;
}

// --- Repositioning and selections ---

int32_t RecaleMusiqueSurTick(int32_t tick)
{
    PartitionHandle score = partitionEnCours;
    if (score == nullptr) return tick;
    PosTick = tick;
    PosTickInstant = tick;
    RealPosTickInstant = tick;
    CreeTabCircTick();
    int32_t position = tick;
    int32_t reste = tick;
    int32_t k = 0;
    short m = 0;
    for (;; k++) {
        m = MesureJouee(score, k);
        // Stops at the end of the played order, or after 9999 bars so that the walk is bounded. In
        // selection mode MesureJouee does not report an end, so the cap matters there too.
        if (m < 0 || k >= 9999) break;
        int32_t duree = CvtMesureEnDureeMesure(score, m);
        // A tick within 6 units of the bar's end counts as belonging to the next bar. With bars of
        // 1000 and a tick of 1996, the second bar leaves reste at -4; position becomes 2000 and
        // the third bar is chosen, starting at 2000.
        if (duree - 6 > reste) break;
        reste -= duree;
        if (reste < 0) {
            // The tick lay at most 6 units before the bar line: start at the bar line.
            position -= reste;
            reste = 0;
        }
    }
    // The same tolerance after the bar line: with bars of 1000, tick 2003 leaves 3, and the third
    // bar is still entered at its very start so that signs on the bar line are not skipped.
    if (reste <= 5) {
        position -= reste;
        reste = 0;
    }
    nbMesuresJouees = int16_t(k);
    int32_t debut = position - reste;
    PosTickDebutMesure = debut;
    PosTempsJoueDebutMesure = debut;
    // Past the end of the played order the bar gets zero length, and the staves and tempo stay
    // where they were.
    int32_t suivant = debut + (m >= 0 ? CvtMesureEnDureeMesure(score, m) : 0);
    PosTickDebutMesureSuivante = suivant;
    PosTempsJoueDebutMesureSuivante = suivant;
    numMesureEcriteEnCours = m;
    if (m >= 0) {
        int32_t temps = CvtMesureEnTemps(score, m) + reste;
        PositionneToutesPortees(score, temps);
        FixeTempoMusique(score, temps);
    }
    FXReinitPosToutesPortees();
    return tick;
}

void CalculeTempsDepartEtFinSelection(PartitionHandle score)
{
    Partition* p = *score;
    // The two ends may be stored in either order, and the start is never below 0.
    TempsEcritDepart = std::max<int32_t>(0, std::min(p->debutSelection, p->finSelection));
    TempsEcritFin = std::max(p->debutSelection, p->finSelection) - 1;
    int16_t premiere = int16_t(p->premierePortee);
    int16_t derniere = int16_t(p->dernierePortee);
    // Both ends at 0 give -1, meaning nothing is selected: every staff is then taken. NbPortees
    // must already be set for this score.
    if (TempsEcritFin < 0) {
        premiere = 0;
        derniere = int16_t(NbPortees - 1);
    }
    // A selection of 10080 units or less, including an empty one, plays on to the end of the
    // score. From 20160 to 30240 the end is 30239, below 30240, so it is extended.
    if (TempsEcritFin < TempsEcritDepart + 10080) TempsEcritFin = CvtMesureEnTemps(score, p->nbMesures) - 1;
    int n = (*score)->nbPortees;
    for (int i = 0; i < n; i++) (*PorteeN(score, i))->jouee = 0;
    for (int i = 0; i < n; i++) {
        Portee* s = *PorteeN(score, i);
        bool active = s->fichier.jeu != 0;
        bool dansPlage = int16_t(i) >= premiere && int16_t(i) <= derniere;
        bool joue = false;
        // An active tempo staff plays even outside the selected staves, since the tempo applies to
        // all of them.
        if (active && s->typePortee == kPorteeTempo) {
            joue = true;
        } else if (s->sorteVolatile == kVolatileAucun) {
            joue = active && dansPlage;
        } else if (s->sorteVolatile == kVolatileLoi || s->sorteVolatile == kVolatileAccompagnementAccords ||
                   s->sorteVolatile == kVolatileRepetitionMesure) {
            // These generated staves follow their source: they play only if the source staff is in
            // the range, exists and is itself active.
            int16_t source = s->porteeSource;
            joue = active && source >= premiere && source <= derniere && source >= 0 && source < n &&
                   (*PorteeN(score, source))->fichier.jeu != 0;
        } else {
            joue = active;
        }
        s->jouee = joue ? 1 : 0;
    }
}

void RecaleJoueSelection()
{
    PartitionHandle score = partitionEnCours;
    if (score == nullptr) return;
    // Notes are silenced before the jump, as the staves are about to be placed elsewhere and would
    // no longer reach their ends. The end-of-music mark is cleared too, so a selection already
    // played out can run again.
    ForceArreteToutesNotes(score);
    CalculeTempsDepartEtFinSelection(score);
    RecaleMusiqueSurTick(TempsEcritDepart);
    FixeTempoMusique(score, TempsEcritDepart);
    FixeFinDeMusique(0);
    PosTickFinSelection = int32_t(double(TempsEcritFin - TempsEcritDepart) + PosTick);
}

void SetDocumentJoueSelection(DialogPartition* document) { gDocumentSelection = document; }

void FixeJoueSelection(int32_t premierePortee, int32_t dernierePortee, int32_t premiereMesure, int32_t derniereMesure)
{
    DialogPartition* document = gDocumentSelection;
    PartitionHandle score = document != nullptr ? document->partitionEditee : nullptr;
    bool enJeu = score != nullptr && IsPartitionMusiqueEnCours(score);
    // A negative first bar cancels the selection. The playing mode is copied from the score by
    // InitMusique, so it is reset there before the restart, which begins from the top.
    if (premiereMesure < 0) {
        pendingJoueSelection = 0;
        if (enJeu) {
            (*score)->modeJeu = 0;
            ArreteMusique(1);
            if (InitMusique(score, 1)) StartMusiqueHardware();
        }
        return;
    }
    pendingFirstPart = premierePortee;
    pendingLastPart = dernierePortee;
    pendingfirstBar = premiereMesure;
    pendinglastBar = derniereMesure;
    pendingJoueSelection = 1;
    if (!enJeu) return;
    // Bar numbers go through the host's conversion when one is registered; otherwise they are
    // taken as they are, within 0 to kMaxMesures.
    auto mesure = [score](int32_t bar) -> short {
        if (gPlaybackUpcalls.cvtBarXMLEnBarSonarel != nullptr) return gPlaybackUpcalls.cvtBarXMLEnBarSonarel(score, bar);
        return short(std::clamp<int32_t>(bar, 0, kMaxMesures));
    };
    (*score)->modeJeu = 1;
    (*score)->premierePortee = premierePortee;
    (*score)->dernierePortee = dernierePortee;
    (*score)->debutSelection = CvtMesureEnTemps(score, mesure(premiereMesure));
    (*score)->finSelection = CvtMesureEnTemps(score, mesure(derniereMesure + 1));
    // The output is halted while the selection and positions are rewritten. The mode must be 1
    // before the repositioning, because MesureJouee reads it to choose the bar order.
    StopMusiqueHardware();
    FixeModeJeu(1);
    CalculeTempsDepartEtFinSelection(score);
    RecaleJoueSelection();
    StartMusiqueHardware();
}

// --- Stopping ---

void ArreteMusique(short immediate)
{
    PosTick = -1;
    // Synchronous: once the buffer being computed is done, no sequencer step follows.
    FixeMusiqueAutorisee(0);
    SynchroniseCommandesAudio();
    // Written only after the synchronisation, since a step still under way could otherwise advance
    // the clock again and overwrite the -1.
    PosTickInstant = -1;
    PartitionHandle score = partitionEnCours;
    // With nothing playing, the call ends here, so a repeated stop only sets the clock to -1
    // again.
    if (score == nullptr) return;
    FixeFinDeMusique(0);
    FixeModeJeu(0);
    NbPortees = (*score)->nbPortees;
    // No buffer is computed from here on: the devices are silenced while the mixer is not
    // running their voices.
    StopDblBufferHardware();
    ForceArreteToutesNotes(score);
    EndDblBuffer(immediate);
    // Done while the generated staves still exist, so their instruments are ended as well.
    for (int i = 0; i < (*score)->nbPortees; i++) TermineInstrumentPortee(score, PorteeN(score, i));
    GarbageFichierSons();
    // Kept locally because the globals are cleared before the clean-up, which must still reach
    // every score of the document: mode 2 prepared them all.
    DialogPartition* document = dialogPartitionEnCours;
    partitionEnCours = nullptr;
    dialogPartitionEnCours = nullptr;
    if (document != nullptr && document->partitions != nullptr) {
        for (int i = 0; i < document->nbPartitions; i++) {
            SupprimeToutesPorteesVolatiles(document->partitions[i]);
            DisposeTabFast(document->partitions[i]);
        }
    } else {
        SupprimeToutesPorteesVolatiles(score);
        DisposeTabFast(score);
    }
    if (gPlaybackUpcalls.libereCantoril != nullptr) gPlaybackUpcalls.libereCantoril();
    LibereTabCircTick();
}

void FinMusiqueForcee() { FixeFinDeMusique(1); }

// --- Observers ---

float GetPosTickInstant() { return float(double(PosTickInstant)); }
int32_t GetPosTickMusique() { return int32_t(double(PosTick)); }

int32_t GetPosTempsJoueMusique()
{
    // The distance into the current bar is measured in ticks and added to that bar's played start.
    return int32_t(double(PosTempsJoueDebutMesure) + (double(PosTick) - double(PosTickDebutMesure)));
}

int32_t GetTempsEcritJoue()
{
    PartitionHandle score = partitionEnCours;
    if (score == nullptr) return 0;
    int32_t joue = GetPosTempsMusiqueEntendue();
    // Passes on -1 when no heard position is available, distinct from the 0 given without a score.
    // For a selection the heard position is already a written time.
    if (joue < 0) return -1;
    if (GetModeJeu() == 1) return joue;
    return CvtTempsJoueEnTempsEcrit(score, joue);
}

float GetCurrentTempo() { return float(double(Tempo)); }
uint8_t IsFinDeMusique() { return LitFinDeMusique(nullptr); }
uint32_t GetTickCountMusiqueFinie()
{
    uint32_t tick = 0;
    LitFinDeMusique(&tick);
    return tick;
}

// The last computed sound is heard later than the sequencer's end, so this waits for the buffers,
// the effects' tails and the score's negative delay.
short IsFinDeMusiqueEntendue()
{
    uint32_t fini = 0;
    if (!LitFinDeMusique(&fini)) return 0;
    int32_t attente = 0;
    if (IsDblBufferEnCours() && ConfigEnCours.echantillonsParTranche > 0)
        attente = 350000 / ConfigEnCours.echantillonsParTranche + FXGetDelaiMaxEffets();
    PartitionHandle score = partitionEnCours;
    if (score != nullptr) attente = int32_t(float(attente) + 5.0f * float(GetRetardNegatifPartition200e(score)));
    // The wait is in milliseconds and TickCount runs at 60 per second: 350 ms gives 21 ticks, and
    // the answer turns 1 on the 22nd.
    return TickCount() > fini + uint32_t(attente * 60 / 1000) ? 1 : 0;
}

DialogPartition* GetDialogMusiqueEnCours() { return dialogPartitionEnCours; }

short IsPartitionMusiqueEnCours(PartitionHandle score)
{
    // Both the score and its document must match; in mode 2 the document's other scores therefore
    // answer 0.
    DialogPartition* document = dialogPartitionEnCours;
    return score != nullptr && score == PartitionHandle(partitionEnCours) && document != nullptr &&
                   (*score)->document == document
               ? 1
               : 0;
}

int16_t GetCptPause() { return int16_t(GetValeurJeu(kValeurCptPause)); }
void StartMusiqueHardware() { StartDblBufferHardware(); }
void StopMusiqueHardware() { StopDblBufferHardware(); }

// --- The score model's calls ---

namespace {
bool EstEnCours(PartitionHandle score) { return IsPartitionMusiqueEnCours(score) != 0; }
}  // namespace

void RegisterPlaybackScoreHooks()
{
    // Lets the score model ask whether a score is playing and stop it without depending on the
    // playback code.
    gScoreUpcalls.isPartitionMusiqueEnCours = EstEnCours;
    gScoreUpcalls.arreteMusique = ArreteMusique;
    RegisterInstrumentScoreHooks();
    RegisterTempoScoreHooks();
    RegisterDynamiquesScoreHooks();
    RegisterCourbesScoreHooks();
    RegisterFXScoreHooks();
    RegisterPisteScoreHooks();
    RegisterGenerateursHooks();
}
