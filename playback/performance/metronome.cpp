// Metronome staves, instruments, beat and count-in patterns and the delayed event queue.
#include "playback/performance/metronome.h"

#include "platform/core/memory.h"
#include "playback/sampler/instruments.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/note_scheduling.h"
#include "playback/sequencer/output_devices.h"
#include "playback/sequencer/pre_roll.h"
#include "playback/stubs/later_parts.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/staff_management.h"
#include "score/native/native_score_records.h"
#include "score/score_hooks.h"
#include "score/staff.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Gap between a beat's note on and its note off in the pattern, and also the length given to the
// notes themselves.
constexpr int32_t kDureeSon = 10080;
// Marks a remembered value as forgotten. Measure numbers are clamped to 0 or more before the
// comparison, so the next BuildMetroPattern cannot take this for the current measure.
constexpr int16_t kOublie = -9999;
constexpr int kSonClic = 0;
constexpr int kSonCloche = 1;
const char* const kNomCloche = "Metronome Bell";
const char* const kNomClic = "Metronome Click";

// One per sound, indexed by kSonClic and kSonCloche. sonne is set once a note on has been sent and
// cleared with its note off.
struct SonMetronome {
    PartitionHandle score;
    PorteeHandle staff;
    uint8_t sonne;
};

// A delayed event. pas is the value of CurFrameMetronome at which it falls due, so the delay is
// counted in calls of ProcessMetroPattern and not in musical time.
struct EntreePile {
    uint32_t pas;
    uint32_t evenement;
    uint16_t son;
};

EntreeMetroPattern metroPattern[kTailleMetroPattern];
int sizeMetroPattern = 0;
// Index of the next entry to queue; the entries before it have been handled.
int posMetroPattern = 0;
int32_t dureeMetroPattern = 0;
// The measure and mode last built let BuildMetroPattern return at once on a repeated call; the
// beat count and duration further down let successive measures of the same shape share one
// pattern.
int16_t curNumMesure = kOublie;
uint8_t curIsBeforeStart = 0;
int16_t curNbTemps = kOublie;
int32_t curDureeMetroPattern = kOublie;
uint32_t CurFrameMetronome = 0;
SonMetronome MetroSounds[2] = {};
// Ring buffer: equal read and write indices mean empty, so one slot stays unused and it holds at
// most kTaillePileJeu - 1 events.
EntreePile* PileJeu = nullptr;
int posLectPileJeu = 0;
int posEcrPileJeu = 0;
uint8_t isMetroPatternEnabled = 0;
// Number of count-in bars. Above 0 it makes the staves sound even when the pattern is disabled or
// the staves are switched off.
std::atomic<int16_t> NbMesuresMetronome{0};

Instrument* Instruments(PartitionHandle score)
{
    // This points inside a handle's block, so it is fetched again after each AjouteInstrument
    // instead of being kept across the call.
    return (*score)->instruments != nullptr ? reinterpret_cast<Instrument*>(*(*score)->instruments) : nullptr;
}

int16_t HauteurSon(int son, PartitionHandle score)
{
    if (score == nullptr) return 0;
    return son == kSonCloche ? (*score)->fichier.noteCloche : (*score)->fichier.noteClic;
}

bool PeutSonner(PorteeHandle staff)
{
    if (staff == nullptr) return false;
    // The count-in overrides both staff switches; otherwise the staff must be set to play and be
    // among those played.
    return NbMesuresMetronome > 0 || ((*staff)->fichier.jeu && (*staff)->jouee);
}

Signe* NoteSon(int son, PartitionHandle score)
{
    // One static note per sound, refilled on every call: the pointer outlives the call, but the
    // next request for the same sound overwrites what it points to.
    static Signe notes[2];
    RazNote(&notes[son], int8_t(HauteurSon(son, score)), kDureeSon);
    return &notes[son];
}

void ArreteSons()
{
    // Sends a note off for both sounds whatever sonne says. It is needed before a pattern is
    // replaced, because the note offs still waiting in the old one would be lost.
    for (int son = 0; son < 2; son++) {
        SonMetronome& e = MetroSounds[son];
        if (e.staff != nullptr && (*e.staff)->zoneOrgane.instrument != nullptr &&
            (*e.staff)->zoneOrgane.organe.arreteNotes != nullptr)
            (*e.staff)->zoneOrgane.organe.arreteNotes(e.staff, &(*e.staff)->zoneOrgane, NoteSon(son, e.score), 0);
        e.sonne = 0;
    }
}

// The position for a time: the entry before the first one at or after it, so that an entry just
// passed (a beat at the very start of a measure) still sounds.
void RetrouvePosition(int32_t t)
{
    posMetroPattern = 0;
    if (sizeMetroPattern == 0 || t <= metroPattern[0].temps) return;
    int k = 0;
    while (k < sizeMetroPattern && metroPattern[k].temps < t) k++;
    // With entries at 0, 10080, 40320 and 50400, a time of 40330 stops at index 3 and gives
    // position 2, so the click at 40320 is still queued. A time past every entry gives the last
    // one.
    posMetroPattern = k - 1;
}

void Ecrit(int32_t temps, uint32_t evenement, uint16_t son)
{
    // The array is fixed because it is filled in the audio task; entries beyond its end are
    // dropped.
    if (sizeMetroPattern >= kTailleMetroPattern) return;
    metroPattern[sizeMetroPattern++] = {temps, evenement, son};
}

void ViderPile() { posLectPileJeu = posEcrPileJeu = 0; }

void Joue(const EntreePile& e)
{
    if (e.son > 1) return;
    SonMetronome& s = MetroSounds[e.son];
    // Checked when the event is played and not when it is queued, since the staff's switches may
    // change during the delay.
    if (!PeutSonner(s.staff)) return;
    ZoneOrgane* zone = &(*s.staff)->zoneOrgane;
    Signe* note = NoteSon(e.son, s.score);
    if (e.evenement == 1 && zone->organe.envoieNotes != nullptr) {
        zone->organe.envoieNotes(s.staff, zone, note, -1, -1, 0, 10);
        s.sonne = 1;
    } else if (e.evenement == 2 && zone->organe.arreteNotes != nullptr) {
        zone->organe.arreteNotes(s.staff, zone, note, 0);
        s.sonne = 0;
    }
}

void RegleInstrument(Instrument& ins, uint32_t id, int16_t touche, int16_t pan)
{
    ins.utilise = 1;
    ins.batterie = 1;
    ins.idBase = id;
    ins.toucheBatterie = touche;
    ins.transposition = touche;
    ins.paires[1] = {1, pan};
    ins.paires[0] = {1, 127};
    ins.option = 1;  // shareable
    ins.hauteurFixe = 1;
    // Counted from 0, this is MIDI channel 10, the percussion channel of General MIDI.
    ins.canalMidi = 9;
    ins.echelleVelocite = 127;
    ins.organe = MeilleurOrganeSortie(-1);
}

// The index comes from the score's saved fields, so it is checked against the table's presence,
// its bounds and the slot's use before being relied on.
bool InstrumentValide(PartitionHandle score, int16_t i)
{
    Instrument* t = Instruments(score);
    return t != nullptr && i >= 0 && i < (*score)->nbInstruments && t[i].utilise;
}

// Makes a hidden staff already switched on. The sorteVolatile and typePortee values set here are
// the pair by which SupprimePorteeMetronome recognises its staves, so both places must change
// together.
PorteeHandle NouvellePortee(PartitionHandle score, const char* nom, int16_t instrument)
{
    PorteeHandle staff = CreePorteeVideNonEditable(score, 0, 1);
    if (staff == nullptr) return nullptr;
    (*staff)->jouee = 1;
    (*staff)->fichier.jeu = 1;
    (*staff)->sorteVolatile = kVolatileMetronome;
    (*staff)->typePortee = -1;
    (*staff)->idUnique = -1;
    std::strncpy((*staff)->nom, nom, sizeof((*staff)->nom) - 1);
    (*staff)->instrument = instrument;
    return staff;
}

}  // namespace

// Gives 1 on success, -1 without a score or a click instrument, and -2 when only the bell failed;
// the click's index is by then already stored in the score.
short CreeInstrumentsMetronome(PartitionHandle score)
{
    if (score == nullptr) return -1;
    (*score)->fichier.clic = 1;
    short clic = AjouteInstrument(score);
    if (clic < 0) return -1;
    SetNomInstrument(score, clic, kNomClic);
    RegleInstrument(Instruments(score)[clic], 20033, 33, 96);
    (*score)->fichier.instrumentClic = clic;
    short cloche = AjouteInstrument(score);
    if (cloche < 0) return -2;
    SetNomInstrument(score, cloche, kNomCloche);
    RegleInstrument(Instruments(score)[cloche], 20034, 34, 32);
    (*score)->fichier.instrumentCloche = cloche;
    return 1;
}

short IsInstrumentMetronome(PartitionHandle score, short instrument)
{
    if (score == nullptr) return 0;
    return instrument == (*score)->fichier.instrumentCloche || instrument == (*score)->fichier.instrumentClic;
}

short CreePorteeMetronome(PartitionHandle score)
{
    if (score == nullptr) return 0;
    // Removing the old pair first keeps repeated calls from piling up staves.
    SupprimePorteeMetronome(score);
    if (!InstrumentValide(score, (*score)->fichier.instrumentClic) || !InstrumentValide(score, (*score)->fichier.instrumentCloche))
        if (CreeInstrumentsMetronome(score) < 0) return 0;
    PorteeHandle cloche = NouvellePortee(score, kNomCloche, (*score)->fichier.instrumentCloche);
    PorteeHandle clic = cloche != nullptr ? NouvellePortee(score, kNomClic, (*score)->fichier.instrumentClic) : nullptr;
    // Either staff may have failed; the removal also disposes of a bell staff left alone.
    if (clic == nullptr) {
        SupprimePorteeMetronome(score);
        return 0;
    }
    // Must come before FixeEtatActivitePorteeMetronome, which finds the two staves through
    // MetroSounds.
    InitMetroPattern(score, clic, cloche);
    SetStateMetroPattern(score, (*score)->fichier.metronome);
    FixeEtatActivitePorteeMetronome(score);
    JeTePreviensNbPorteesChange(score);
    return 1;
}

short SupprimePorteeMetronome(PartitionHandle score)
{
    if (score == nullptr) return 0;
    // Sounds are stopped while MetroSounds still points to live staves; ExitMetroPattern then
    // forgets the pointers before the staves are disposed of.
    SetStateMetroPattern(score, 0);
    ExitMetroPattern();
    short supprime = 0;
    // Runs from the last staff down, so that disposing of one does not shift the indices still to
    // be visited.
    for (int i = (*score)->nbPortees - 1; i >= 0; i--) {
        PorteeHandle staff = (*score)->portees[i];
        if ((*staff)->sorteVolatile != kVolatileMetronome || (*staff)->typePortee != -1) continue;
        if (IsPartitionMusiqueEnCours(score)) {
            ArreteNotesLancees(staff, 1);
            TermineInstrumentPortee(score, staff);
        }
        DisposePorteeIndex(score, short(i), 0);
        supprime = 1;
    }
    return supprime;
}

void InitMetroPattern(PartitionHandle score, PorteeHandle clic, PorteeHandle cloche)
{
    curNumMesure = kOublie;
    curNbTemps = kOublie;
    curDureeMetroPattern = kOublie;
    MetroSounds[kSonClic] = {score, clic, 0};
    MetroSounds[kSonCloche] = {score, cloche, 0};
    dureeMetroPattern = 0;
    CurFrameMetronome = 0;
    // The queue is allocated here, on the main thread, and kept if it already exists. When memory
    // fails it stays null and ProcessMetroPattern queues nothing.
    if (PileJeu == nullptr) PileJeu = reinterpret_cast<EntreePile*>(NewPtrMemClear(sizeof(EntreePile) * kTaillePileJeu, FourCC('m', 'e', 't', 'r')));
    ViderPile();
}

void ExitMetroPattern()
{
    MetroSounds[0] = MetroSounds[1] = {};
    curNumMesure = kOublie;
    curNbTemps = kOublie;
    curDureeMetroPattern = kOublie;
    sizeMetroPattern = posMetroPattern = 0;
    dureeMetroPattern = 0;
    CurFrameMetronome = 0;
    isMetroPatternEnabled = 0;
    LiberePtr(&PileJeu);
    ViderPile();
}

void SetStateMetroPattern(PartitionHandle, short actif)
{
    // Only the change from on to off sends note offs; switching off twice does nothing more.
    if (actif == 0 && isMetroPatternEnabled) ArreteSons();
    isMetroPatternEnabled = actif != 0 ? 1 : 0;
}

// Only ever switches staves off: they start switched on in NouvellePortee. Without the metronome
// both fall silent; with the score's clic at 0 only the bell remains.
void FixeEtatActivitePorteeMetronome(PartitionHandle score)
{
    if (score == nullptr) return;
    PorteeHandle clic = MetroSounds[kSonClic].staff, cloche = MetroSounds[kSonCloche].staff;
    if (!(*score)->fichier.metronome) {
        if (clic != nullptr) (*clic)->fichier.jeu = 0;
        if (cloche != nullptr) (*cloche)->fichier.jeu = 0;
    } else if ((*score)->fichier.clic == 0 && clic != nullptr) {
        (*clic)->fichier.jeu = 0;
    }
}

void BuildMetroPattern(PartitionHandle score, short mesure, int32_t t, short decompte)
{
    if (score == nullptr) return;
    if (mesure < 0) mesure = 0;
    uint8_t mode = decompte ? 1 : 0;
    if (mesure == curNumMesure && mode == curIsBeforeStart) return;
    curNumMesure = mesure;
    curIsBeforeStart = mode;
    if (!decompte) {
        int n = CvtMesureEnNbTemps(score, mesure);
        int32_t d = CvtMesureEnDureeMesure(score, mesure);
        dureeMetroPattern = d;
        // The entries depend only on beat count and duration, so a following measure of the same
        // shape keeps them and is merely repositioned. A count-in forgets both values, which
        // forces a rebuild at the first real measure.
        if (n != curNbTemps || d != curDureeMetroPattern) {
            curDureeMetroPattern = d;
            // A duration of 161280 with 4 beats gives 40320: the bell at 0, then clicks at 40320,
            // 80640 and 120960, each with its note off 10080 later.
            int32_t temps = n > 0 ? d / n : 0;
            if (isMetroPatternEnabled) ArreteSons();
            // Two entries a beat make 128 beats fill the table exactly. The spacing is worked out
            // before this cap, so the beats kept stay at their right times.
            n = std::min(n, 128);
            curNbTemps = int16_t(n);
            sizeMetroPattern = 0;
            for (int i = 0; i < n; i++) {
                uint16_t son = i == 0 ? kSonCloche : kSonClic;
                Ecrit(i * temps, 1, son);
                Ecrit(i * temps + kDureeSon, 2, son);
            }
        }
        RetrouvePosition(t);
        return;
    }
    if (isMetroPatternEnabled) ArreteSons();
    int n = CvtMesureEnNbTemps(score, mesure);
    int32_t d = CvtMesureEnDureeMesure(score, 0);
    int mesures = NbMesuresMetronome;
    // With no count-in bars the duration is 0 and the loop below writes nothing.
    dureeMetroPattern = d * std::max(mesures, 0);
    curNbTemps = kOublie;
    curDureeMetroPattern = kOublie;
    sizeMetroPattern = 0;
    posMetroPattern = 0;
    int32_t temps = 0;
    for (int b = 0; b < mesures; b++) {
        // An even beat count is halved in all bars but the last. Two bars of 4 beats give 2
        // clicks, then 4; bars of 3 beats keep 3 each.
        int battements = n % 2 == 0 && b != mesures - 1 ? n / 2 : n;
        // A measure without beats counts in with one beat a bar rather than dividing by zero.
        if (battements <= 0) battements = 1;
        int32_t battement = d / battements;
        for (int k = 0; k < battements; k++) {
            // Leaves room for a note on together with its note off, so no click is written without
            // its end. The time still advances when the table is full.
            if (sizeMetroPattern < 254) {
                Ecrit(temps, 1, kSonClic);
                Ecrit(temps + kDureeSon, 2, kSonClic);
            }
            temps += battement;
        }
    }
}

short ProcessMetroPattern(PartitionHandle score, int32_t t, short boucle)
{
    if (!isMetroPatternEnabled && NbMesuresMetronome <= 0) return 0;
    short resultat = 1;
    CurFrameMetronome++;
    if (t > dureeMetroPattern) {
        resultat = 0;
        // With a duration of 161280, a looped time of 161290 becomes 10; a time equal to the
        // duration has not yet run past it.
        if (boucle && dureeMetroPattern != 0) t %= dureeMetroPattern;
    }
    // An entry already handled lies ahead of the time, so playing has jumped back or looped: the
    // position is found again.
    if (posMetroPattern > 0 && posMetroPattern <= sizeMetroPattern && t < metroPattern[posMetroPattern - 1].temps) {
        RetrouvePosition(t);
        resultat = 0;
    }
    for (const SonMetronome& s : MetroSounds)
        if (PeutSonner(s.staff) && (*s.staff)->zoneOrgane.organe.tempsJoue != nullptr)
            (*s.staff)->zoneOrgane.organe.tempsJoue(s.staff, &(*s.staff)->zoneOrgane, 0);
    // The delay is added to a count of steps; a negative one is taken as 0.
    uint32_t retard = uint32_t(std::max<int32_t>(0, GetRetardNegatifPartition200e(score)));
    while (posMetroPattern < sizeMetroPattern && t >= metroPattern[posMetroPattern].temps) {
        int suivante = (posEcrPileJeu + 1) % kTaillePileJeu;
        // With a full or missing queue the event is dropped, but the position still moves on, so
        // the loop ends and later entries keep their time.
        if (PileJeu != nullptr && suivante != posLectPileJeu) {
            const EntreeMetroPattern& e = metroPattern[posMetroPattern];
            PileJeu[posEcrPileJeu] = {CurFrameMetronome + retard, e.evenement, e.son};
            posEcrPileJeu = suivante;
        }
        posMetroPattern++;
    }
    // Runs after the queueing loop, so an event with no delay plays in the same step. Only the
    // front is tested: events leave in the order they entered, even if the delay changes between
    // them.
    while (PileJeu != nullptr && posLectPileJeu != posEcrPileJeu && CurFrameMetronome >= PileJeu[posLectPileJeu].pas) {
        EntreePile e = PileJeu[posLectPileJeu];
        posLectPileJeu = (posLectPileJeu + 1) % kTaillePileJeu;
        Joue(e);
    }
    return resultat;
}

// Set the count before building the count-in: BuildMetroPattern reads it once and returns early
// while measure and mode are unchanged.
void SetRealTimeMetronome(short mesures) { NbMesuresMetronome = mesures; }
short IsInRealTimeMetronome() { return NbMesuresMetronome > 0 ? 1 : 0; }

// Hands out the live array, not a copy; the next build overwrites it.
const EntreeMetroPattern* GetMetroPattern(int* taille, int* position, int32_t* duree)
{
    *taille = sizeMetroPattern;
    *position = posMetroPattern;
    *duree = dureeMetroPattern;
    return metroPattern;
}
