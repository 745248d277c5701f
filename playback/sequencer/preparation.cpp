// Preparing a score for playing, in a fixed order of steps.
#include "playback/sequencer/preparation.h"

#include "platform/core/notation_hooks.h"
#include "playback/output/audio_queue.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/heard_position.h"
#include "playback/sequencer/note_scheduling.h"
#include "playback/sequencer/output_devices.h"
#include "playback/sequencer/pre_roll.h"
#include "playback/stubs/later_parts.h"
#include "playback/upcalls.h"
#include "score/conversions/screen_areas.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/staff_management.h"
#include "score/mark_playback.h"
#include "score/native/native_score_records.h"
#include "score/repeats/played_measures.h"
#include "score/views.h"

namespace {

// Makes a score ready for the sequencer: it resets the clock, decides which staves sound, rebuilds
// the generated staves, prepares repeats, effects and the table of measure starts, installs a
// device for each staff and finally makes the score the playing one. The order matters, since
// later steps read what earlier ones wrote. From the repeat step on, a failure goes through
// Abandonne, which undoes the start and gives the 0 that PrepareJouePartition returns.
PorteeHandle PorteeN(PartitionHandle score, int i) { return (*score)->portees[i]; }

// These two kinds of generated staff play in place of the staff named by porteeSource, which is
// why that source is muted.
bool EstCopieJouante(int32_t sorte) { return sorte == kVolatileLoi || sorte == kVolatileRepetitionMesure; }

short Abandonne(PartitionHandle score)
{
    SetModeMusique(0);
    partitionEnCours = nullptr;
    dialogPartitionEnCours = nullptr;
    SupprimeToutesPorteesVolatiles(score);
    // The table of bar entry points the preparation made goes with the start: nothing frees it
    // with the score.
    DisposeTabFast(score);
    return 0;
}

}  // namespace

// Works in four passes whose order matters. Staves outside the played view are muted, copies take
// over their source's state, the sources are then muted, and last a measure-repeat copy gives way
// to a kVolatileLoi copy of the same source. A source inside the view thus ends muted with its
// copy sounding; for one outside it, both are silent.
void FixePorteesJoueesSelonVue(PartitionHandle score)
{
    int n = (*score)->nbPortees;
    DialogPartition* document = (*score)->document;
    bool vue = document != nullptr && GetIndexVueCourante(document) >= 0 && (*score)->fichier.vueCouranteJouee == 1;
    for (int i = 0; i < n; i++) {
        PorteeHandle staff = PorteeN(score, i);
        (*staff)->muette = 0;
        if (vue && (*staff)->sorteVolatile == kVolatileAucun && !IsPorteeDansVueCourante(document, staff))
            (*staff)->muette = 1;
    }
    // This must run before the sources are muted below, or every copy would inherit that silence.
    // A copy whose source index is out of range is left sounding.
    for (int i = 0; i < n; i++) {
        Portee* s = *PorteeN(score, i);
        if (!EstCopieJouante(s->sorteVolatile)) continue;
        int16_t source = s->porteeSource;
        s->muette = source >= 0 && source < n && (*PorteeN(score, source))->muette == 1 ? 1 : 0;
    }
    for (int i = 0; i < n; i++) {
        Portee* s = *PorteeN(score, i);
        if (EstCopieJouante(s->sorteVolatile) && s->porteeSource >= 0 && s->porteeSource < n)
            (*PorteeN(score, s->porteeSource))->muette = 1;
    }
    for (int i = 0; i < n; i++) {
        Portee* s = *PorteeN(score, i);
        if (s->sorteVolatile != kVolatileRepetitionMesure) continue;
        for (int j = 0; j < n; j++) {
            Portee* r = *PorteeN(score, j);
            if (r->sorteVolatile == kVolatileLoi && r->porteeSource == s->porteeSource) s->muette = 1;
        }
    }
}

void LockPartition(PartitionHandle) {}

short PrepareJouePartition(PartitionHandle score, short)
{
    if (score == nullptr) return 0;
    // 1.
    PosTick = 0;
    RealPosTickInstant = 0;
    PosTickInstant = 0;
    CreeTabCircTick();
    // 2-4.
    FixePorteesJoueesSelonVue(score);
    CheckUtiliteInstrument(score);
    SupprimeToutesPorteesVolatiles(score);
    // 5.
    if (((*score)->fichier.accompagnementJoue && AjoutePorteesVolatilesAccompagnements(score) == 0) ||
        ((*score)->fichier.rythmesJoues && AjoutePorteesVolatilesRythmes(score) == 0)) {
        SetModeMusique(0);
        // Staves added before the failure are removed again. The table of measure starts is not
        // built until a later step.
        SupprimeToutesPorteesVolatiles(score);
        return 0;
    }
    // 6.
    AjoutePorteesVirtuellesLois(score);
    // NbPortees is read after the staff additions above because the stop and send passes are
    // bounded by it.
    GenereAccompagnementSelonToutesPortees(score);
    if ((*score)->document != nullptr) CalculeAirePorteesInvisibles((*score)->document);
    // 7.
    NbPortees = (*score)->nbPortees;
    // 8.
    if (RemetRupturesEnForme(score, 1) == 0) return Abandonne(score);
    // 9.
    for (int i = 0; i < (*score)->nbPortees; i++) (*PorteeN(score, i))->jouee = (*PorteeN(score, i))->fichier.jeu != 0;
    // 10.
    PrepareDynamiquesPartition(score);
    PrepareFXsPartition(score);
    PrepareParamEffetsPartition(score);
    PrepareCourbesPartition(score);
    // Built after the repeat marks have been put in order, because the measures it enters are
    // taken from those marks.
    CalculeTabFast(score);
    // 11.
    if (gPlaybackUpcalls.cantorilCreePistesNumeriques != nullptr &&
        gPlaybackUpcalls.cantorilCreePistesNumeriques(score, 0) == 0)
        return Abandonne(score);
    // 12.
    for (int i = 0; i < (*score)->nbPortees; i++) {
        if (InitOrganePortee(score, PorteeN(score, i)) != 0) continue;
        // The staff that failed is included, as its instrument may already have been set up when
        // its device refused.
        for (int j = 0; j <= i; j++) TermineInstrumentPortee(score, PorteeN(score, j));
        // An output a digital track opened for this start closes with it.
        if (partitionEnCours == nullptr) EndDblBuffer(1);
        return Abandonne(score);
    }
    // 13.
    uint8_t delai = 0;
    // Runs after the devices are installed, since it reads organeInstalle. A single digital track,
    // sung staff or non-tempo staff with an instrument and an installed device is enough to set
    // the value.
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        const Instrument* instrument = (*staff)->zoneOrgane.instrument;
        if ((*staff)->typePortee == kPorteePisteNumerique || IsPorteeChanteeJouee(staff) ||
            (instrument != nullptr && (*staff)->organeInstalle && (*staff)->typePortee != kPorteeTempo))
            delai = 1;
    }
    FixeValeurJeu(kValeurDelaiDigit, delai);
    // 14.
    partitionEnCours = score;
    // The score becomes the playing one only now, when none of the remaining steps can return a
    // failure. DoJoueMusique does nothing while partitionEnCours is null.
    dialogPartitionEnCours = (*score)->document;
    // 15.
    int32_t depuis;
    // Mode 1 starts at the chosen written time, or at the first measure when that time is
    // negative. Other modes start at the first measure in played order, with a negative answer
    // taken as measure 0.
    if ((*score)->modeJeu == 1 && TempsEcritDepart >= 0)
        depuis = TempsEcritDepart;
    else
        depuis = CvtMesureEnTemps(score, (*score)->modeJeu == 1 ? 0 : std::max<short>(0, CalculeIndexMesureSelonRupture(score, 0)));
    // Only notes from the starting point on are looked at, so an early note before it does not
    // lengthen the wait.
    SetRetardNegatifPartition200e(score, CalculeRetardNegatifPartition200e(score, depuis));
    // 16.
    PrepareFXsPartition(score);
    LockPartition(score);
    return 1;
}
