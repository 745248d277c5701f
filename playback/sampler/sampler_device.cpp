// The sample-playback device.
#include "playback/sampler/sampler_device.h"

#include "playback/performance/curves.h"
#include "playback/sampler/samples.h"
#include "playback/sampler/sound_base.h"
#include "playback/sampler/sound_templates.h"
#include "playback/sampler/velocity_filter.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/output_devices.h"
#include "playback/stubs/later_parts.h"
#include "score/editing/links.h"
#include "score/effect_records.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

uint8_t OverlowDigitalVoices = 0;

namespace {

constexpr uint32_t kVolu = FourCC('V', 'o', 'l', 'u');

std::atomic<InstalleOrganeProc> gInstalleOrgane{nullptr};

int32_t Maintenant() { return int32_t(GetPosTickInstant()); }

int16_t ValeurCourante(const VoixDigit& v)
{
    if (v.sample == nullptr) return 0;
    uint32_t size = GetTailleHandle(v.sample);
    uint32_t at = uint32_t(kEchantillonHeaderSize) + uint32_t(std::max(v.position, 0));
    if (at + 2 > size) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*v.sample) + at;
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}


SonsInstrument* Sons(Instrument* ins) { return ins == nullptr ? nullptr : GetSonsInstrument(ins, false); }

// The effect record of a sign of the staff, or null.
const ParamEffet* EffetDe(PorteeHandle staff, const Signe* signe)
{
    if (staff == nullptr || signe == nullptr || signe->indexParamEffet < 0 || (*staff)->signes == nullptr) return nullptr;
    const Signe* base = *(*staff)->signes;
    if (signe < base || signe >= base + (*staff)->nbSignes) return nullptr;
    return GetParamEffetIndexNote(staff, int32_t(signe - base));
}

// The pitch fields of a record: the outgoing link's kind, parameter (the glide's delay) and
// interval with the linked note's microtonal offset (the glide's target); effect 1 the bend
// (delay, rise, hold, return, depth); the note's own microtonal offset.
GlissadeNote GlissadeDe(const ParamEffet* e)
{
    GlissadeNote g;
    if (e->liaison.idSource != 0) {
        g.glideKind = e->liaisonSorte;
        g.glideDelay = e->liaisonParametre;
        g.targetSemitones = e->liaisonIntervalle;
        g.targetCents = e->liaisonMicroTon;
    }
    g.bend = e->effet1 != 0;
    g.bendDelay = e->paramEffet1[0];
    g.bendRise = e->paramEffet1[1];
    g.bendHold = e->paramEffet1[2];
    g.bendReturn = e->paramEffet1[3];
    g.bendDepth = e->paramEffet1[4];
    g.baseOffset = e->microTon;
    return g;
}

bool Glisse(const ParamEffet* e) { return e != nullptr && e->liaison.idSource != 0 && e->liaisonSorte == 2; }

// Chunks of a note: played (c), written (f, the played share undone) and per quarter note (q).
struct DureesNote {
    int32_t c = 0, f = 0, q = 0;
};
DureesNote Durees(const Signe* signe, int32_t dureeMs)
{
    DureesNote d;
    d.c = int32_t(int64_t(dureeMs) * 200 / 1000);
    int32_t percent = signe != nullptr ? signe->dureeJouee : 100;
    d.f = percent == 0 ? 0 : int32_t(int64_t(d.c) * 100 / percent);
    d.q = signe != nullptr && signe->duree != 0 ? int32_t(int64_t(d.f) * 40320 / signe->duree) : 0;
    return d;
}

// A note that a glide leads into: the voices playing the glide's source note go on into it, at
// its pitch, with its own pitch program. False when no voice plays the source (the performance
// started between the two notes, or the voice was taken): the note then starts as any other.
bool ContinueGlissade(PorteeHandle staff, Signe* signe, int16_t pitch, int32_t dureeMs)
{
    const ParamEffet* e = EffetDe(staff, signe);
    if (e == nullptr || e->liaison.idDest == 0) return false;
    int32_t j = LocIdLiaisonSource(staff, e->liaison.idDest, nullptr, 0);
    if (j < 0 || j >= (*staff)->nbSignes) return false;
    Signe* source = &(*(*staff)->signes)[j];
    if (!Glisse(GetParamEffetIndexNote(staff, j))) return false;
    // The record may have moved while the source was looked up: read it again.
    e = EffetDe(staff, signe);
    if (e == nullptr) return false;
    DureesNote d = Durees(signe, dureeMs);
    GlissadeNote g = GlissadeDe(e);
    bool suivante = Glisse(e);
    uint32_t outputRate = ConfigEnCours.frequence != 0 ? ConfigEnCours.frequence : kFrequence44100;
    bool continued = false;
    VoixDigit* table = VoixDigitTable();
    for (int i = 0, n = VoixDigitCount(); i < n; i++) {
        VoixDigit& v = table[i];
        if (v.state == kVoixLibre || v.signe != source) continue;
        EchantillonInfo info;
        if (!LitEnteteEchantillon(v.sample, &info)) continue;
        v.signe = signe;
        v.pitch = pitch;
        v.tick = Maintenant();
        v.baseIncrement = v.increment = CalculeIncrementVoix(info.rate, pitch - info.rootKey, 0, outputRate, ConfigEnCours.qualite);
        if (v.loopReleaseCountdown >= 0) v.loopReleaseCountdown = int32_t(0.4 * dureeMs);
        ConstruitEnveloppeGlissade(&v.pitchEnv, &g, d.f, d.c, d.f == 0 || signe->duree == 0 ? 0 : int32_t(int64_t(d.f) * 40320 / signe->duree));
        v.holdCountdown = int16_t(suivante ? std::min(d.f + 1, 32767) : 0);
        v.state = kVoixJoue;
        continued = true;
    }
    return continued;
}

// --- Slots ---

// A loaded instrument of the score that can lend this one its sound: used, shareable, loaded
// from the base (not the score's own template) and of the same sound.
Instrument* PreteurDe(PorteeHandle staff, const Instrument* ins)
{
    PartitionHandle score = staff != nullptr ? (*staff)->partition : nullptr;
    if (score == nullptr || (*score)->instruments == nullptr) return nullptr;
    Instrument* table = reinterpret_cast<Instrument*>(*(*score)->instruments);
    for (int k = 0; k < (*score)->nbInstruments; k++) {
        Instrument* other = &table[k];
        if (other != ins && other->utilise && other->option && other->charge && !other->tmplEmbarque &&
            other->idBase == ins->idBase && GetSonsInstrument(other, false) != nullptr)
            return other;
    }
    return nullptr;
}

// An instrument whose template and samples the score supplied: its sample set converted once
// (the converted sources stay with the instrument), each source made plain 16-bit data, then
// the velocity-filtered copies.
short ChargeEmbarque(Instrument* ins)
{
    ins->idCharge = int32_t(ins->idBase);
    SonsInstrument* s = GetSonsInstrument(ins, true);
    if (s == nullptr || ins->digit == nullptr) return 0;
    bool sources = false;
    for (int z = 0; z < kNbZonesDgig && !sources; z++) sources = s->source[z] != nullptr;
    if (!sources && GetTailleHandle(ins->digit) >= sizeof(DigitInstrument) &&
        CvtDigitInstrumentEnSons(reinterpret_cast<const DigitInstrument*>(*ins->digit), s) == 0)
        return 0;
    for (int z = 0; z < kNbZonesDgig; z++) {
        if (s->jouable[z] != nullptr || s->source[z] == nullptr) continue;
        EchantillonInfo info;
        if (!LitEnteteEchantillon(s->source[z], &info)) return 0;
        s->jouable[z] = CvtBuffDigit(s->source[z], 16, info.rate, 0);
        if (s->jouable[z] == nullptr) return 0;
    }
    ins->charge = 1;
    if (s->fort[0] != nullptr && s->doux[0] != nullptr) return 1;
    return CalculeVelociteSampleCacheInstrument(ins, 0);
}

short Nouveau(PorteeHandle staff, ZoneOrgane* zone, Signe*, int32_t)
{
    Instrument* ins = zone->instrument;
    if (ins == nullptr) return 0;
    if (ins->tmplEmbarque) return ChargeEmbarque(ins);
    if (!SoundDigitInited) return 0;
    if (ins->charge) return 1;
    if (Instrument* other = PreteurDe(staff, ins)) {
        SonsInstrument* from = GetSonsInstrument(other, false);
        SonsInstrument* to = GetSonsInstrument(ins, true);
        if (to == nullptr) return 0;
        to->tmpl = from->tmpl;
        ins->idCharge = other->idCharge;
        short id = short(ins->idBase & 0xFFFF);
        LitVibratoStandardDansInstrument(id, ins, 0);
        LitTremoloStandardDansInstrument(id, ins, 0);
        LitFXParamStandardDansInstrument(id, ins, 0);
        if (DupliqueInstrumentDigit(other, ins, 1) == 0) return 0;
        ins->charge = 1;
        return 1;
    }
    if (ChargeDigitStandard(ins) == 0) return 0;
    ins->charge = 1;
    SonsInstrument* s = Sons(ins);
    if (s == nullptr) return 1;  // a sound without a template plays nothing
    for (int z = 0; z < kNbZonesDgig; z++) {
        if (s->jouable[z] != nullptr || s->source[z] == nullptr) continue;
        EchantillonInfo info;
        if (!LitEnteteEchantillon(s->source[z], &info)) return 0;
        s->jouable[z] = CvtBuffDigit(s->source[z], 16, info.rate, 0);
        LibereHandle(&s->source[z]);
        if (s->jouable[z] == nullptr) return 0;
    }
    return CalculeVelociteSampleCacheInstrument(ins, 0);
}

void EnvoieNotes(PorteeHandle staff, ZoneOrgane* zone, Signe* signe, int8_t hauteur, int8_t velocite, short kind,
                 int32_t dureeMs)
{
    Instrument* ins = zone->instrument;
    SonsInstrument* s = Sons(ins);
    if (ins == nullptr || s == nullptr || signe == nullptr || signe->hauteur < 0) return;
    const TmplDgig& t = s->tmpl;
    int16_t pitch;
    short transposition;
    if (ins->hauteurFixe) {
        pitch = t.fixedKey;
        transposition = 0;
    } else {
        pitch = hauteur >= 0 ? hauteur : HauteurJoueeSigne(signe);
        transposition = ins->transposition;
    }
    int16_t v = velocite >= 0 ? velocite : int16_t(signe->velocite);
    // The dynamics in force on the staff scale every note it starts.
    if (staff != nullptr) v = int16_t(std::clamp(float(v) * (*staff)->facteurVelocite, -32768.0f, 32767.0f));
    uint16_t p = uint16_t(pitch);
    ReajusteNoteVelocite(&p, &v, transposition, ins->decalageVelocite, ins->echelleVelocite);
    pitch = int16_t(p);
    if (kind == 0 && staff != nullptr && ContinueGlissade(staff, signe, pitch, dureeMs)) return;
    for (int layer = 0;; layer++) {
        VoixDigit* voice = RechercheVoixLibre(ins, pitch);
        if (voice == nullptr) break;
        int zoneIndex = -1;
        for (int z = 0; z < t.nbZones && s->jouable[z] != nullptr; z++) {
            EchantillonInfo info;
            if (!LitEnteteEchantillon(s->jouable[z], &info)) break;
            if ((info.highestKey <= 0 || info.highestKey >= pitch) && t.zones[z].layer == layer) {
                zoneIndex = z;
                break;
            }
        }
        if (zoneIndex < 0) break;
        voice->staff = staff;
        voice->instrument = ins;
        if (t.layerMode == 1) {
            int32_t level = NiveauCoucheVelocite(t, layer, v);
            if (level >= 0)
                InitVoixFnNoteEtInstrument(voice, signe, ins, s->jouable[zoneIndex], 256, nullptr, pitch,
                                           int16_t(std::min(level, 127)), dureeMs, &t.zones[zoneIndex], kind);
            else
                LibereVoix(voice);
            continue;
        }
        int16_t x = 256;
        Handle second = nullptr;
        if (t.velFilter) {
            int32_t m = t.velMid, lo = t.velLo, hi = t.velHi;
            if (v < m) {
                if (m >= 1) {
                    x = int16_t(v >= lo && m > lo ? (v - lo) * 256 / (m - lo) : 0);
                    second = s->doux[zoneIndex];
                }
            } else if (m < 127) {
                x = int16_t(v < hi && hi > m ? 256 - (v - m) * 256 / (hi - m) : 0);
                second = s->fort[zoneIndex];
            }
            if (second == nullptr) x = 256;
        }
        InitVoixFnNoteEtInstrument(voice, signe, ins, s->jouable[zoneIndex], x, second, pitch, v, dureeMs,
                                   &t.zones[zoneIndex], kind);
        break;
    }
}

void ArreteNotes(PorteeHandle staff, ZoneOrgane*, Signe* signe, short force)
{
    VoixDigit* table = VoixDigitTable();
    int n = VoixDigitCount();
    if (staff == nullptr || force) {
        for (int i = 0; i < n; i++) LibereVoix(&table[i]);
        return;
    }
    if (signe == nullptr || signe->hauteur < 0) return;
    for (int i = 0; i < n; i++)
        if (table[i].state == kVoixJoue && table[i].signe == signe) StopVoix(&table[i]);
}

short Acquitement(PorteeHandle, ZoneOrgane*) { return 1; }

short Detruit(PorteeHandle, ZoneOrgane* zone)
{
    Instrument* ins = zone->instrument;
    if (ins == nullptr) return 1;
    VoixDigit* table = VoixDigitTable();
    for (int i = 0, n = VoixDigitCount(); i < n; i++)
        if (table[i].state != kVoixLibre && table[i].instrument == ins) LibereVoix(&table[i]);
    if (SonsInstrument* s = Sons(ins))
        for (int z = 0; z < kNbZonesDgig; z++) {
            LibereHandle(&s->jouable[z]);
            LibereHandle(&s->fort[z]);
            LibereHandle(&s->doux[z]);
        }
    ins->charge = 0;
    return 1;
}

void Pedale(PorteeHandle, ZoneOrgane* zone, short value)
{
    Instrument* ins = zone->instrument;
    if (ins == nullptr) return;
    ins->pedaleSustain = value;
    VoixDigit* table = VoixDigitTable();
    for (int i = 0, n = VoixDigitCount(); i < n; i++) {
        VoixDigit& v = table[i];
        if (v.instrument != ins || v.state == kVoixLibre) continue;
        if (value == 0)
            ForceNouvelleRelache(&v.volumeEnv, v.release);
        else if (v.state == kVoixJoue)
            ForceNouvelleRelache(&v.volumeEnv, (v.pedalRelease * value + v.release * (100 - value)) / 100);
    }
}

void Rien() {}

// A layer's rise and fall between its breakpoints.
int32_t Monte(int32_t v, int32_t from, int32_t to, int32_t level)
{
    return to == from ? level : (v - from) * level / (to - from);
}
int32_t Entre(int32_t v, int32_t from, int32_t to, int32_t a, int32_t b)
{
    return to == from ? b : a + (v - from) * (b - a) / (to - from);
}
int32_t Descend(int32_t v, int32_t from, int32_t to, int32_t level)
{
    return to == from ? 0 : level - level * (v - from) / (to - from);
}

}  // namespace

void LibereVoix(VoixDigit* v)
{
    v->state = kVoixLibre;
    v->instrument = nullptr;
    v->staff = nullptr;
}

VoixDigit* VoixDigitTable() { return static_cast<VoixDigit*>(TabVoixDigit); }
int VoixDigitCount() { return TabVoixDigit == nullptr ? 0 : std::max<int>(ConfigEnCours.nbVoixUtilisees, 0); }

int32_t NiveauCoucheVelocite(const TmplDgig& t, int layer, int32_t v)
{
    const int8_t* b = t.layers;  // bytes 75..89
    int32_t B1 = b[0], l0a = b[1], l0b = b[2], B2 = b[3], B3 = b[4], l1a = b[5], l1b = b[6], B4 = b[7], B5 = b[8],
            l2a = b[9], l2b = b[10], B6 = b[11], l3a = b[12], l3b = b[13];
    switch (layer) {
    case 0:
        if (v <= B1) return B1 == 0 ? l0b : l0a + v * (l0b - l0a) / B1;
        if (v < B2) return Descend(v, B1, B2, l0b);
        return -1;
    case 1:
        if (v <= B1 || v > B4) return -1;
        if (v <= B2) return Monte(v, B1, B2, l1a);
        if (v <= B3) return Entre(v, B2, B3, l1a, l1b);
        return Descend(v, B3, B4, l1b);
    case 2:
        if (v <= B3 || v > B6) return -1;
        if (v <= B4) return Monte(v, B3, B4, l2a);
        if (v <= B5) return Entre(v, B4, B5, l2a, l2b);
        return Descend(v, B5, B6, l2b);
    case 3:
        if (v <= B5) return -1;
        if (v <= B6) return Monte(v, B5, B6, l3a);
        return Entre(v, B6, 127, l3a, l3b);
    default:
        return -1;
    }
}

short DupliqueInstrumentDigit(Instrument* source, Instrument* destination, short all)
{
    SonsInstrument* from = GetSonsInstrument(source, false);
    SonsInstrument* to = GetSonsInstrument(destination, true);
    if (from == nullptr || to == nullptr) return 0;
    Handle* arrays[4][2] = {{from->source, to->source}, {from->jouable, to->jouable}, {from->fort, to->fort},
                            {from->doux, to->doux}};
    for (int a = 0; a < 4; a++) {
        Handle* in = arrays[a][0];
        Handle* out = arrays[a][1];
        for (int z = 0; z < kNbZonesDgig; z++) LibereHandle(&out[z]);
        if (!all && a != 0) continue;
        for (int z = 0; z < kNbZonesDgig; z++) {
            if (in[z] == nullptr) continue;
            out[z] = DupHandle(in[z]);
            if (out[z] == nullptr) {
                for (int y = 0; y < z; y++) LibereHandle(&out[y]);
                return 0;
            }
        }
    }
    return 1;
}

void InitParamDefautDigit(Instrument* ins)
{
    LibereDonneesInstrumentDigit(ins);
    ins->charge = 0;
    SetDefaultParamFX(&ins->effets);
}

size_t TailleVoixDigit() { return sizeof(VoixDigit); }
void ClearDebordementVoixDigit() { OverlowDigitalVoices = 0; }

void RegisterOrganeEchantillons(InstalleOrganeProc installe) { gInstalleOrgane.store(installe); }

short FixeOrganeDigit(PorteeHandle staff, ZoneOrgane* zone)
{
    // A test or a tool may stand in for the sampler (to log what the sequencer sends).
    if (InstalleOrganeProc installe = gInstalleOrgane.load()) return installe(staff, zone);
    // Voices without a staff play with the effects of the last instrument installed.
    SetInstrumentDefautPourFx(zone->instrument);
    if (InitDblBuffer(partitionEnCours, &GlobalDigitParam) == 0) {
        DisposeTabIncrementDigit();
        zone->instrument = nullptr;
        return 0;
    }
    CalculeTabIncrementDigit(ConfigEnCours.diapason > 0 ? ConfigEnCours.diapason : 4400);
    Organe& o = zone->organe;
    o = Organe{};
    o.nouveau = Nouveau;
    o.envoieNotes = EnvoieNotes;
    o.arreteNotes = ArreteNotes;
    o.acquitement = Acquitement;
    o.detruit = Detruit;
    o.pedale = Pedale;
    o.installeMenu = Rien;
    o.traiteOptionMenu = Rien;
    return 1;
}

VoixDigit* RechercheVoixLibre(Instrument* ins, int16_t)
{
    VoixDigit* table = VoixDigitTable();
    int n = VoixDigitCount();
    if (table == nullptr || n == 0) return nullptr;
    SonsInstrument* s = Sons(ins);
    int16_t group = s != nullptr ? s->tmpl.exclusiveGroup : 0;
    if (group != 0)
        for (int i = 0; i < n; i++)
            if (table[i].state != kVoixLibre && table[i].exclusiveGroup == group) return &table[i];
    for (int i = 0; i < n; i++)
        if (table[i].state == kVoixLibre) return &table[i];
    OverlowDigitalVoices = 1;
    int32_t now = Maintenant();
    VoixDigit* best = nullptr;
    // Its own oldest releasing voice (the last of equals), any oldest releasing voice, its own
    // oldest voice, any oldest voice.
    for (int i = 0; i < n; i++)
        if (table[i].state == kVoixRelache && table[i].instrument == ins && (best == nullptr || table[i].tick <= best->tick))
            best = &table[i];
    for (int i = 0; i < n && best == nullptr; i++) {
        VoixDigit* c = nullptr;
        for (int j = 0; j < n; j++)
            if (table[j].state == kVoixRelache && (c == nullptr || table[j].tick < c->tick)) c = &table[j];
        best = c;
    }
    for (int pass = 0; pass < 2 && best == nullptr; pass++)
        for (int i = 0; i < n; i++) {
            VoixDigit& v = table[i];
            if ((pass == 0 && v.instrument != ins) || v.tick >= now) continue;
            if (best == nullptr || v.tick < best->tick) best = &v;
        }
    if (best != nullptr) best->pendingOffset = (int32_t(best->previousVolume) * ValeurCourante(*best)) >> 13;
    return best;
}

void InitVoixFnNoteEtInstrument(VoixDigit* v, Signe* signe, Instrument* ins, Handle sample, int16_t crossFade,
                                Handle secondSample, int16_t pitch, int16_t velocity, int32_t duration,
                                const ZoneDgig* zone, short kind)
{
    SonsInstrument* s = Sons(ins);
    EchantillonInfo info;
    if (s == nullptr || zone == nullptr || !LitEnteteEchantillon(sample, &info) || info.length == 0) {
        LibereVoix(v);
        return;
    }
    const TmplDgig& t = s->tmpl;
    // The note's own record gives its glide, bend, vibrato and tremolo. stub: the record has no
    // envelope fields yet, so the zone's envelope serves every note.
    const ParamEffet* effet = kind == 0 ? EffetDe(v->staff, signe) : nullptr;
    const bool glisse = Glisse(effet);
    v->state = kVoixLibre;
    v->holdCountdown = 0;
    v->instrumentIndex = ins->index;
    v->signe = signe;
    v->sample = sample;
    v->crossFade = crossFade;
    v->secondSample = secondSample;
    v->instrument = ins;

    int32_t m = ins->paires[0].actif ? ins->paires[0].valeur : 127;
    int32_t vel = velocity;
    if (t.velFilter && t.layerMode != 1 && vel != 0) {
        int32_t pivot = (t.velCurve * 127 + 12700) / 200, k = 127 - pivot;
        if (pivot > 0 && k > 0) vel = vel > k ? 127 - (127 - vel) * k / pivot : vel * pivot / k;
    }
    int32_t level = int16_t(m * vel * 2);
    if (t.volume >= 1 && t.volume <= 999) level = level * t.volume / 1000;
    v->level = int16_t(level);

    uint32_t outputRate = ConfigEnCours.frequence != 0 ? ConfigEnCours.frequence : kFrequence44100;
    short quality = ConfigEnCours.qualite;
    v->pitch = pitch;
    v->fraction = 0;
    v->lastValue = 0;
    v->baseIncrement = v->increment = CalculeIncrementVoix(info.rate, pitch - info.rootKey, 0, outputRate, quality);
    // The loop and end, held inside the data whatever the header says.
    uint32_t loopEnd = std::min(info.loopEnd, info.length - 1);
    uint32_t loopStart = std::min(info.loopStart, loopEnd);
    int32_t loopSamples = int32_t(loopEnd - loopStart);
    if (loopSamples == 0) {
        v->endPosition = int32_t(info.length - 1) * 2;
        v->loopLength = 0;
    } else {
        v->endPosition = int32_t(loopEnd) * 2;
        v->loopLength = loopSamples * 2;
    }
    v->loopFraction = uint16_t(info.loopFraction << 8);
    if (v->endPosition < v->loopLength) v->loopLength = std::max(v->endPosition, 0);

    // A zone's opening part is cut so that it ends with a note shorter than it.
    v->position = 0;
    double o = zone->startOffset;
    double ms = o * 1000.0 / ((double(v->increment) / 65536.0) * (double(outputRate) / 65536.0));
    if (o != 0 && v->increment != 0 && duration < ms)
        v->position = int32_t(float(o - o * duration / ms)) * 2;

    v->loopReleaseCountdown = -1;
    uint32_t tail = info.length > loopEnd ? info.length - loopEnd : 0;
    if (loopSamples > 0 && (zone->keepLoop & 0xFF) == 0 && tail > 0 && v->increment != 0) {
        double q = (IsPhysicalOversampling(quality) ? 2.0 : 1.0) / 65536.0;
        double c = glisse ? 0.4 * duration
                          : duration * 0.2 - tail * 200.0 / (double(v->increment) * q * double(outputRate) / 65536.0);
        v->loopReleaseCountdown = std::max(0, int32_t(c));
    }
    v->exclusiveGroup = t.exclusiveGroup;
    v->keepLoop = uint8_t(zone->keepLoop & 0xFF);
    v->tick = Maintenant();

    DureesNote d = Durees(signe, duration);
    int32_t initial = ConstruitEnveloppeVolume(&v->volumeEnv, zone->attack, zone->decay, zone->release, zone->curve,
                                               zone->holdToLoop != 0, nullptr, d.c, d.q, &v->pedalRelease, &v->release);
    int32_t volume = int32_t((int64_t(initial) * level) >> 16);
    PartitionHandle score = partitionEnCours;
    if (score == nullptr && v->staff != nullptr) score = (*v->staff)->partition;
    if (score != nullptr || v->staff != nullptr) volume = CalculeValeurCourbeAAppliquer(score, v->staff, kVolu, int16_t(volume));
    v->volume = v->previousVolume = int16_t(std::clamp<int32_t>(volume, 0, 32767));
    int32_t pedal = ins->pedaleSustain;
    ForceNouvelleRelache(&v->volumeEnv, (v->pedalRelease * pedal + v->release * (100 - pedal)) / 100);

    GlissadeNote g;
    if (effet != nullptr) g = GlissadeDe(effet);
    ConstruitEnveloppeGlissade(&v->pitchEnv, effet != nullptr ? &g : nullptr, d.f, d.c, d.q);
    if (glisse) v->holdCountdown = int16_t(std::min(d.f + 1, 32767));
    // Vibrato and tremolo: delay, fade-in (units of 2 chunks), half period (chunks), depth.
    const int16_t* vib = effet != nullptr && effet->effet2 ? effet->paramEffet2 : ins->groupes[0];
    const int16_t* trem = effet != nullptr && effet->effet3 ? effet->paramEffet3 : ins->groupes[1];
    v->vibrato = SuiveurVibrato{};
    v->vibrato.step = vib[2] == 0 ? 0 : 131072 / vib[2];
    v->vibrato.maxDepth = int16_t(std::clamp<int32_t>(vib[3] * 100, -32768, 32767));
    ConstruitEnveloppeVibrato(&v->vibratoEnv, vib[0] * 2, vib[1] * 2);
    v->tremolo = SuiveurVibrato{};
    v->tremolo.step = trem[2] == 0 ? 0 : 131072 / trem[2];
    v->tremolo.maxDepth = int16_t(std::clamp<int32_t>(trem[3] * 32767 / 100, -32768, 32767));
    ConstruitEnveloppeVibrato(&v->tremoloEnv, trem[0] * 2, trem[1] * 2);
    v->state = kVoixJoue;
}

void StopVoix(VoixDigit* v)
{
    if (v->holdCountdown >= 1) {
        v->state = kVoixTenue;
        return;
    }
    if (!v->keepLoop) {
        EchantillonInfo info;
        if (LitEnteteEchantillon(v->sample, &info)) v->endPosition = std::max<int32_t>(int32_t(info.length) * 2 - 2, 0);
        v->loopLength = 0;
    }
    v->state = kVoixRelache;
    v->tick = Maintenant();
}
