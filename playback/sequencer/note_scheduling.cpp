// The sequencer step and the delayed-note tables.
#include "playback/sequencer/note_scheduling.h"

#include "platform/core/memory.h"
#include "playback/output/audio_queue.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/pre_roll.h"
#include "playback/stubs/later_parts.h"
#include "playback/upcalls.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/links.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "toolbox/clock.h"

#include <algorithm>
#include <cstring>

namespace {

// Each step turns the clock's position into device calls: DoJoueMusique drops the entries whose
// end has come, moves to the next measure when the current one is used up, and lets Planifie walk
// the staff cursors and write due signs as table entries through AddDelayedNote. PasseEnvoi then
// hands the started entries to the devices. Stops come before starts, so an ending note frees its
// slot before a new one needs it. Cursor times count from the start of the written measure in
// numMesureEcriteEnCours, so the two change together. A packed table of measure starts spares
// FixePosSigneDepartPortee a search after a jump.
constexpr uint32_t kTagTabFast = FourCC('T', 'F', 'S', 'T');

Signe* Signes(PorteeHandle staff) { return *(*staff)->signes; }
PorteeHandle PorteeN(PartitionHandle score, int i) { return (*score)->portees[i]; }

// Closes the gap by moving the later entries down one place, so table order is kept. With 4
// entries and i = 1, two entries move, slot 3 is marked free and the count becomes 3.
void RetireEntree(ZoneOrgane* zone, int i)
{
    int n = zone->nbNotes;
    if (i < n - 1) std::memmove(&zone->notes[i], &zone->notes[i + 1], sizeof(NoteRetardee) * size_t(n - 1 - i));
    zone->notes[n - 1].indexNote = kNoteLibre;
    zone->nbNotes = int16_t(n - 1);
}

// Stop pass: the entries whose end has come.
void PasseArret(PorteeHandle staff, short force)
{
    ZoneOrgane* zone = &(*staff)->zoneOrgane;
    double tick = PosTick;
    int32_t nbSignes = (*staff)->nbSignes;
    // The index advances only when nothing was removed, because RetireEntree puts the next entry
    // in the same slot.
    for (int i = 0; i < zone->nbNotes;) {
        NoteRetardee& e = zone->notes[i];
        // An end equal to the current tick already counts as reached. The index test keeps the
        // sign lookup inside the staff's array.
        if (e.indexNote < nbSignes && double(e.fin) <= tick) {
            if (zone->organe.arreteNotes != nullptr) zone->organe.arreteNotes(staff, zone, &Signes(staff)[e.indexNote], force);
            RetireEntree(zone, i);
            continue;
        }
        i++;
    }
}

// Send pass: the entries whose start has come.
void PasseEnvoi(PorteeHandle staff)
{
    ZoneOrgane* zone = &(*staff)->zoneOrgane;
    if (zone->nbNotes == 0 || zone->organe.envoieNotes == nullptr || !IsPorteeJouable(staff)) return;
    double tick = PosTick;
    float tempo = float(double(Tempo));
    int32_t nbSignes = (*staff)->nbSignes;
    for (int i = 0; i < zone->nbNotes; i++) {
        NoteRetardee& e = zone->notes[i];
        if (e.indexNote >= nbSignes || e.envoyee || double(e.debut) > tick) continue;
        // The subtraction is done in 64 bits because both ticks are unsigned and would wrap if the
        // end came before the start.
        float duree = float(int64_t(e.fin) - int64_t(e.debut));
        // One beat is 40320 ticks, so at tempo 120 an entry of 20160 ticks lasts 20160 × 60000 /
        // (120 × 40320) = 250 ms.
        int32_t ms = int32_t(duree * 60000.0f / (tempo * 40320.0f));
        zone->organe.envoieNotes(staff, zone, &Signes(staff)[e.indexNote], e.hauteur, e.velocite, e.sorte, ms);
        // The entry stays in the table until PasseArret finds its end; this mark keeps later steps
        // from sending it again.
        e.envoyee = 1;
    }
}

// The test differs from IsPorteeJouable: a staff for which IsPorteeChanteeJouee holds is still
// called here, while one for which IsPorteeLois holds is not.
void PasseAcquitement(PorteeHandle staff)
{
    Portee* s = *staff;
    if (!s->jouee || s->muette || IsPorteeLois(staff)) return;
    if (s->zoneOrgane.organe.acquitement != nullptr) s->zoneOrgane.organe.acquitement(staff, &s->zoneOrgane);
}

void PassesArret(PartitionHandle score)
{
    // NbPortees is the count taken at preparation or at an earlier step, so the score's own count
    // is tested too, in case it has become smaller.
    for (int i = 0; i < NbPortees && i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        if ((*staff)->zoneOrgane.nbNotes > 0) PasseArret(staff, 0);
    }
}

// Two separate loops, so that the notes of all staves have been sent before the first device is
// asked for its acknowledgement.
void PassesEnvoiAcquitement(PartitionHandle score)
{
    for (int i = 0; i < NbPortees && i < (*score)->nbPortees; i++) PasseEnvoi(PorteeN(score, i));
    for (int i = 0; i < NbPortees && i < (*score)->nbPortees; i++) PasseAcquitement(PorteeN(score, i));
}

// Gives the written measure for the k-th played one. Mode 1 plays in written order and ignores
// repeats; otherwise the repeat marks decide, and the caller takes a negative answer as the end of
// the music.
short MesureSuivante(PartitionHandle score, int32_t k)
{
    if (GetModeJeu() == 1) return short(k);
    return CalculeIndexMesureSelonRupture(score, k);
}

void FinPassee() { FixeFinDeMusique(1); }

void RearmeDecompte()
{
    short mesures = GetNbMesuresDecompte();
    if (mesures != 0) SetRealTimeMetronome(mesures);
}

// Schedules the signs of every staff whose time has come inside the current measure.
void Planifie(PartitionHandle score)
{
    int32_t pos = int32_t(double(PosTick) - double(PosTickDebutMesure));
    // Added to a cursor time, this gives back the written time in the score, which the pre-roll
    // lookup needs.
    int32_t debutMesure = CvtMesureEnTemps(score, numMesureEcriteEnCours);
    bool avecPreRoll = GetRetardNegatifPartition200e(score) != 0;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        ZoneOrgane* zone = &(*staff)->zoneOrgane;
        if (zone->instrument != nullptr && zone->organe.tempsJoue != nullptr)
            zone->organe.tempsJoue(staff, zone, PosTempsJoueAct);
        // A staff that may not sound still has its cursor moved below; only the writing of entries
        // depends on this.
        bool sonne = IsPorteeJouable(staff) && zone->organe.envoieNotes != nullptr;
        int32_t n = (*staff)->nbSignes;
        // The loop catches up: when a step spans several short signs, all of those due by pos are
        // scheduled in this one step.
        while (zone->curseurIndex >= 0 && zone->curseurIndex < n && zone->curseurTemps <= pos) {
            int32_t j = zone->curseurIndex;
            int32_t dernier = j;
            // Signs flagged kFlagAccord are joined to the sign after them and share one start
            // time. For two flagged signs followed by an unflagged one of duration 10080, three
            // entries start together, then the cursor moves three signs and 10080 ticks.
            for (;;) {
                Signe* signe = &Signes(staff)[j];
                if (signe->hauteur >= 0 && sonne) {
                    int32_t decalage = 0;
                    if (avecPreRoll) decalage = GetRetardNegatifPartitionTemps(score, debutMesure + zone->curseurTemps, 1);
                    AddDelayedNote(staff, zone, j, signe, decalage, 1);
                }
                dernier = j++;
                // The bound on j ends the group when the staff's last sign itself carries the
                // flag.
                if ((Signes(staff)[dernier].flags & kFlagAccord) == 0 || j >= n) break;
            }
            zone->curseurIndex = j;
            zone->curseurTemps += Signes(staff)[dernier].duree;
        }
    }
}

}  // namespace

bool IsPorteeJouable(PorteeHandle staff)
{
    Portee* s = *staff;
    return s->jouee && !s->muette && !IsPorteeChanteeJouee(staff);
}

// The entry starts as not sent, so PasseEnvoi picks it up once its start has come. The sign index
// is kept in 16 bits, and 65535 is reserved for kNoteLibre.
bool AjouteEntreeNote(ZoneOrgane* zone, int32_t index, uint8_t sorte, int8_t hauteur, int8_t velocite, uint32_t debut,
                      uint32_t fin)
{
    if (zone->nbNotes >= kNbNotesRetardees) return false;
    NoteRetardee& e = zone->notes[zone->nbNotes++];
    e.indexNote = uint16_t(index);
    e.envoyee = 0;
    e.sorte = sorte;
    e.hauteur = hauteur;
    e.velocite = velocite;
    e.debut = debut;
    e.fin = fin;
    return true;
}

// Works out start and end first, then offers the sign to the ornament and tremolo code, either of
// which can take it over; only a sign neither of them takes gets the plain entry on the last line.
// A drum sign without an effect parameter lasts a fixed 10080 ticks, a quarter of a beat. For
// others the duration is scaled in percent: 40320 at 80 gives 32256, and never less than 1.
void AddDelayedNote(PorteeHandle staff, ZoneOrgane* zone, int32_t index, Signe* signe, int32_t decalage, short tremolo)
{
    int32_t type = (*staff)->typePortee;
    int32_t longueur;
    if ((type == kPorteeBatterie || type == kPorteeBatterieStd) && signe->indexParamEffet < 0)
        longueur = 10080;
    else
        longueur = std::max<int32_t>(1, LMulDiv(signe->duree, signe->dureeJouee, 100));
    // The pre-roll span delays every note, which leaves room for negative delays. The sign's own
    // delay is in 1/256 of a beat: −64 is −10080 ticks, so with a span of 15000 the note starts
    // 4920 ticks after the cursor.
    int32_t retard = decalage;
    // 32767 marks a sign without a delay of its own.
    if (type != kPorteeTempo && signe->decalageJeu != 32767) retard += LMulDiv(signe->decalageJeu, 40320, 256);
    // A note cannot start before its cursor time, because an advance larger than the pre-roll is
    // cut to zero.
    if (retard < 0) retard = 0;
    uint32_t debut = uint32_t(PosTickDebutMesure + zone->curseurTemps + retard);
    uint32_t fin = debut + uint32_t(longueur);
    // The ornament code receives pointers to both ticks and may change them even when it leaves
    // the note to be written here, hence the length test that follows.
    if (signe->indexParamEffet >= 0 && AddOrnementsNote(staff, zone, index, signe, &debut, &fin)) return;
    if (fin <= debut) return;
    if (tremolo && IsTremoloStart(staff, index) && AddTremoloNote(staff, zone, index, signe, debut, fin)) return;
    if (IsTremoloEnd(staff, index)) return;
    AjouteEntreeNote(zone, index, 0, -1, -1, debut, fin);
}

void ArreteNotesLancees(PorteeHandle staff, short force) { PasseArret(staff, force); }

void ForceArreteToutesNotes(PartitionHandle score)
{
    if (score == nullptr) return;
    for (int i = 0; i < NbPortees && i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        ZoneOrgane* zone = &(*staff)->zoneOrgane;
        if (zone->organe.arreteNotes != nullptr) {
            // The device is first called with null staff, zone and sign, then once for each entry
            // already sent, so an arreteNotes function must accept nulls.
            zone->organe.arreteNotes(nullptr, nullptr, nullptr, 1);
            for (int k = 0; k < zone->nbNotes; k++) {
                NoteRetardee& e = zone->notes[k];
                if (e.envoyee && e.indexNote < (*staff)->nbSignes)
                    zone->organe.arreteNotes(staff, zone, &Signes(staff)[e.indexNote], 1);
            }
        }
        // The table is emptied even when the staff has no stop function, so no old entry can be
        // sent later.
        for (int k = 0; k < zone->nbNotes; k++) zone->notes[k].indexNote = kNoteLibre;
        zone->nbNotes = 0;
        if (zone->organe.pedale != nullptr && zone->pedaleCourante != 0) {
            zone->pedaleCourante = 0;
            zone->organe.pedale(staff, zone, 0);
        }
    }
    if (gPlaybackUpcalls.clavierReset != nullptr) gPlaybackUpcalls.clavierReset(-1);
}

void DoJoueMusique()
{
    PartitionHandle score = partitionEnCours;
    if (score == nullptr) return;
    // 1. Count-in: only the metronome plays.
    if (IsInRealTimeMetronome()) {
        // During the count-in PosTick stands still while PosTickInstant runs on, and their
        // difference is the time counted so far.
        PassesArret(score);
        BuildMetroPattern(score, numMesureEcriteEnCours, int32_t(double(PosTickInstant)), 1);
        // The count-in does not loop: the pattern answers 0 once the time runs past its bars.
        if (ProcessMetroPattern(score, int32_t(double(PosTickInstant) - double(PosTick)), 0) == 0) {
            SetRealTimeMetronome(0);
            // The clock goes back to where the music was waiting, so the bars counted in do not
            // shift the score position.
            PosTickInstant = double(PosTick);
            RealPosTickInstant = PosTick;
        }
        PassesEnvoiAcquitement(score);
        return;
    }
    // 2.
    PosTick = double(PosTickInstant);
    PosTempsJoueAct = int32_t(double(PosTempsJoueDebutMesure) + (double(PosTickInstant) - double(PosTickDebutMesure)));
    // 3.
    PassesArret(score);
    // 4.
    int32_t pos = int32_t(double(PosTick) - double(PosTickDebutMesure));
    // 5.
    if (FinDeMusique) {
        // With the end flag set, no measure or cursor moves any more, but entries already in the
        // table still start and stop at their ticks.
        PassesEnvoiAcquitement(score);
        return;
    }
    // 6.
    NbPortees = (*score)->nbPortees;
    // 7. Measure advance.
    short mesureMetronome = numMesureEcriteEnCours;
    int32_t longueur = PosTempsJoueDebutMesureSuivante - PosTempsJoueDebutMesure;
    // At most one measure is passed in a step. The overshoot is kept: with a length of 161280 and
    // pos at 161300, the new measure begins at pos 20.
    if (pos >= longueur) {
        pos -= longueur;
        // The length of the measure being left is read before numMesureEcriteEnCours changes,
        // since the cursors are moved back by it.
        int32_t d = CvtMesureEnDureeMesure(score, numMesureEcriteEnCours);
        nbMesuresJouees++;
        short n = MesureSuivante(score, nbMesuresJouees);
        if (n >= 0) {
            // The new start is the planned boundary, not the current tick, so step sizes do not
            // add up to a drift.
            PosTickDebutMesure = int32_t(PosTickDebutMesureSuivante);
            PosTempsJoueDebutMesure = int32_t(PosTempsJoueDebutMesureSuivante);
            int32_t duree = CvtMesureEnDureeMesure(score, n);
            PosTickDebutMesureSuivante = duree + PosTickDebutMesure;
            PosTempsJoueDebutMesureSuivante = duree + PosTempsJoueDebutMesure;
        }
        if (n < 0 || n >= (*score)->nbMesures) {
            FinPassee();
            mesureMetronome = n >= 0 ? n : short(numMesureEcriteEnCours + 1);
        } else {
            // Cursors become relative to the new measure. One that stood at 171360 after a measure
            // of 161280 now stands at 10080, which keeps a note held over the bar line in place.
            for (int i = 0; i < (*score)->nbPortees; i++) (*PorteeN(score, i))->zoneOrgane.curseurTemps -= d;
            short ancienne = numMesureEcriteEnCours;
            numMesureEcriteEnCours = n;
            mesureMetronome = n;
            // In sequence the cursors are already right. After a repeat or jump they are set
            // again, and only after numMesureEcriteEnCours has changed, because
            // FixePosSigneDepartPortee subtracts that measure's start.
            if (n != ancienne + 1) {
                int32_t debut = CvtMesureEnTemps(score, n);
                for (int i = 0; i < (*score)->nbPortees; i++) FixePosSigneDepartPortee(score, PorteeN(score, i), debut);
                FixeTempoMusique(score, debut);
            }
        }
    }
    // 8. Metronome.
    BuildMetroPattern(score, mesureMetronome, pos, 0);
    ProcessMetroPattern(score, pos, 1);
    // 9. Tempo, dynamics, pedal and curves at the written time of the step.
    int32_t ecrit = CvtTickEnTempsEcrit(score, int32_t(double(PosTick)));
    Tempo = double(CvtTempsEnTempo(score, ecrit));
    DoTraiteEvtDynamiques(score, int32_t(double(PosTick)));
    TraitePedaleSurPortees(score, ecrit);
    InterpreteCourbePortees(score, ecrit);
    // 10. Selection end.
    bool planifie = false;
    // Zero means that no selection end is set. The flag planifie records that playing simply goes
    // on, so the two end-of-music steps below are passed over.
    if (PosTickFinSelection != 0) {
        if (double(PosTick) >= 0 && double(PosTick) < PosTickFinSelection && !FinDeMusique) {
            planifie = true;
        } else if (!JoueBoucle) {
            FinPassee();
        } else {
            Tempo = LastTempo = GetTempoFinPartition(score);
            ForceArreteToutesNotes(score);
            CalculeTempsDepartEtFinSelection(score);
            RecaleMusiqueSurTick(TempsEcritDepart);
            FixeTempoMusique(score, TempsEcritDepart);
            FixeFinDeMusique(0);
            // The new end lies one selection length after the current tick: a selection of 322560
            // ticks restarted at tick 1000000 ends at 1322560.
            PosTickFinSelection = int32_t(double(TempsEcritFin - TempsEcritDepart) + double(PosTick));
            RearmeDecompte();
        }
    }
    if (!planifie) {
        // 11. The next score of the document.
        DialogPartition* document = (*score)->document;
        // Mode 2 plays the document's scores one after another. Past the last one the number
        // returns to 0 if looping is on; otherwise the end is handled below.
        if (FinDeMusique && GetModeJeu() == 2 && document != nullptr) {
            NumeroPartitionEnCours++;
            if (NumeroPartitionEnCours < document->nbPartitions || JoueBoucle) {
                // The old score's notes are stopped while score still points to it, since its
                // entries refer to its own signs.
                ForceArreteToutesNotes(score);
                if (NumeroPartitionEnCours >= document->nbPartitions) NumeroPartitionEnCours = 0;
                score = document->partitions[NumeroPartitionEnCours];
                InitJouePartition(score, 1);
                FixeFinDeMusique(0);
                RearmeDecompte();
                planifie = true;
            }
        }
    }
    // Without a loop the step ends here, with no scheduling and no send pass. With one, playing
    // restarts at TempsEcritDepart and the tick clock returns to zero.
    if (!planifie && FinDeMusique) {
        // 12. End, or restart with the loop.
        if (!JoueBoucle) return;
        Tempo = LastTempo = GetTempoFinPartition(score);
        nbMesuresJouees = 0;
        numMesureEcriteEnCours = CvtTempsEnMesure(score, TempsEcritDepart);
        for (int i = 0; i < (*score)->nbPortees; i++) FixePosSigneDepartPortee(score, PorteeN(score, i), TempsEcritDepart);
        FixeTempoMusique(score, TempsEcritDepart);
        FixeFinDeMusique(0);
        // Notes still in the table are carried over the restart by moving them back with the
        // clock. At tick 500000, an entry from 480000 to 510000 becomes 0 to 10000; the comparison
        // prevents unsigned wrap-around.
        uint32_t recul = uint32_t(int32_t(double(PosTick)));
        for (int i = 0; i < (*score)->nbPortees; i++) {
            PorteeHandle staff = PorteeN(score, i);
            ZoneOrgane* zone = &(*staff)->zoneOrgane;
            for (int k = 0; k < zone->nbNotes; k++) {
                NoteRetardee& e = zone->notes[k];
                if (e.indexNote >= (*staff)->nbSignes) continue;
                e.debut = e.debut > recul ? e.debut - recul : 0;
                e.fin = e.fin > recul ? e.fin - recul : 0;
            }
        }
        PosTickDebutMesure = 0;
        PosTempsJoueDebutMesure = 0;
        RealPosTickInstant = 0;
        PosTickInstant = 0;
        PosTick = 0;
        int32_t duree = CvtMesureEnDureeMesure(score, numMesureEcriteEnCours);
        // Both starts are zero at this point, so the next measure starts at exactly the first
        // one's length in ticks and in played time.
        PosTickDebutMesureSuivante = duree;
        PosTempsJoueDebutMesureSuivante = duree;
    }
    // 13. Scheduling.
    if (!IsInRealTimeMetronome()) Planifie(score);
    // 14.
    PassesEnvoiAcquitement(score);
}

// --- Cursors and the table of measure entry points ---

namespace {

// An entry is a 2-byte measure number, then for each staff a 2-byte sign index and a 4-byte start
// time: 26 bytes for 4 staves. Fields are read and written with memcpy because the packing does
// not align them.
size_t TailleEntreeTabFast(int16_t nbPortees) { return 2 + 6 * size_t(nbPortees); }

// The entry of a measure, or null.
const uint8_t* EntreeTabFast(PartitionHandle score, short mesure)
{
    Handle h = (*score)->tabFast;
    if (h == nullptr) return nullptr;
    // The stride uses the staff count stored when the table was built, as the score's current
    // count may differ.
    size_t taille = TailleEntreeTabFast((*score)->nbPorteesTabFast);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*h);
    for (int k = 0; k < (*score)->nbTabFast; k++, p += taille) {
        uint16_t m;
        std::memcpy(&m, p, 2);
        if (m == uint16_t(mesure)) return p;
    }
    return nullptr;
}

}  // namespace

void DisposeTabFast(PartitionHandle score)
{
    if (score == nullptr) return;
    LibereHandle(&(*score)->tabFast);
    (*score)->nbTabFast = 0;
    (*score)->nbPorteesTabFast = 0;
}

short AddTabFast(PartitionHandle score, short mesure)
{
    // A negative measure or one already in the table counts as success and adds nothing.
    if (mesure < 0 || EntreeTabFast(score, mesure) != nullptr) return 1;
    int16_t nbPortees = (*score)->nbPorteesTabFast;
    size_t taille = TailleEntreeTabFast(nbPortees);
    int32_t nouvelle = int32_t(taille * size_t((*score)->nbTabFast + 1));
    if ((*score)->tabFast == nullptr) {
        (*score)->tabFast = NewHandleMem(nouvelle, kTagTabFast);
        if ((*score)->tabFast == nullptr) return 0;
    } else if (RetailleHandle((*score)->tabFast, nouvelle) == 0) {
        return 0;
    }
    // The address is taken only after the table has grown, because resizing may move the block.
    uint8_t* p = reinterpret_cast<uint8_t*>(*(*score)->tabFast) + taille * size_t((*score)->nbTabFast);
    uint16_t m = uint16_t(mesure);
    std::memcpy(p, &m, 2);
    int32_t debut = CvtMesureEnTemps(score, mesure);
    for (int i = 0; i < nbPortees; i++) {
        PorteeHandle staff = PorteeN(score, i);
        uint16_t index = uint16_t(CvtTempsEnIndexNote(staff, debut));
        // This time is left behind by the CvtTempsEnIndexNote call just above, so no other such
        // search may come between the two.
        int32_t temps = GetTempsLastCvtTempsEnIndxNote();
        std::memcpy(p + 2 + 6 * i, &index, 2);
        std::memcpy(p + 4 + 6 * i, &temps, 4);
    }
    (*score)->nbTabFast++;
    return 1;
}

// Keeps the measures where playing can land after a break in sequence. The start of the score is
// always entered; for the end of a volta it is the measure after, so one ending at 7 adds 8, and
// for a jump it is the target.
void CalculeTabFast(PartitionHandle score)
{
    DisposeTabFast(score);
    (*score)->nbPorteesTabFast = (*score)->nbPortees;
    AddTabFast(score, 0);
    const Rupture* r = GetRuptures(score);
    for (int k = 0; r != nullptr && k < (*score)->nbRuptures; k++) {
        r = GetRuptures(score);  // the handle may move while the table grows
        const Rupture& x = r[k];
        switch (x.action) {
        case kActionSegno:
        case kActionCoda:
        case kActionDepart:
        case kActionDebutVolta:
        case kActionDebutReprise: AddTabFast(score, x.mesure); break;
        case kActionFinVolta: AddTabFast(score, short(x.mesure + 1)); break;
        case kActionSautMesure: AddTabFast(score, x.cible); break;
        default: break;
        }
    }
}

void FixePosSigneDepartPortee(PartitionHandle score, PorteeHandle staff, int32_t temps)
{
    ZoneOrgane* zone = &(*staff)->zoneOrgane;
    if (temps < 0) {
        zone->curseurIndex = 0;
        zone->curseurTemps = 0;
        return;
    }
    short m = CvtTempsEnMesure(score, temps);
    int32_t debutMesure = CvtMesureEnTemps(score, m);
    // The table holds measure starts only, so a time inside a measure needs the search.
    if (temps != debutMesure) {
        zone->curseurIndex = CvtTempsEnIndexNote(staff, temps);
        zone->curseurTemps = GetTempsLastCvtTempsEnIndxNote() - debutMesure;
    } else {
        int32_t index = -1;
        int32_t debut = 0;
        const uint8_t* entree = EntreeTabFast(score, m);
        int16_t i = (*staff)->index;
        // A staff beyond the count the table was built with has no place in it and falls back to
        // the search.
        if (entree != nullptr && i >= 0 && i < (*score)->nbPorteesTabFast) {
            uint16_t x;
            std::memcpy(&x, entree + 2 + 6 * i, 2);
            std::memcpy(&debut, entree + 4 + 6 * i, 4);
            index = x;
        } else {
            index = CvtTempsEnIndexNote(staff, temps);
            debut = GetTempsLastCvtTempsEnIndxNote();
        }
        zone->curseurIndex = index;
        // The time is relative to the current written measure, so callers set
        // numMesureEcriteEnCours to the target measure first.
        zone->curseurTemps = debut - CvtMesureEnTemps(score, numMesureEcriteEnCours);
    }
    PreparePedalePortee(score, staff, temps);
}
