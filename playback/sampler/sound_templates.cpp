// Templates read from the sound base into instruments, with the fallback to the nearest sound.
#include "playback/sampler/sound_templates.h"

#include "platform/core/errors.h"
#include "playback/mixer/effect_objects.h"
#include "playback/sampler/base_bytes.h"
#include "playback/sampler/samples.h"
#include "playback/sampler/sound_base.h"
#include "playback/sampler/velocity_filter.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
using namespace sonbase;

// Fills an instrument with the template, samples, modulation and effect preset of one sound id
// from the open sound base. A normal load enters through ChargeDigitStandard, which tries the
// instrument's own id and then the nearest one. Each attempt converts a template from one of three
// layouts to the common TmplDgig form, then loads the zones' samples into the SonsInstrument held
// by ins->sons. CvtDigitInstrumentEnSons fills the same structure from a DigitInstrument instead.
// Finding a sound's file changes the current resource file, so the readers hold a ResFileKeeper to
// put it back.
constexpr ResType kTypeDgig = FourCC('D', 'g', 'i', 'g');
constexpr ResType kTypeDgit = FourCC('D', 'g', 'i', 't');
constexpr ResType kTypeDGIT = FourCC('D', 'G', 'I', 'T');
constexpr ResType kTypeSon = FourCC('s', 'o', 'n', ' ');
constexpr ResType kTypeVibr = FourCC('V', 'i', 'b', 'r');
constexpr ResType kTypeTrem = FourCC('T', 'r', 'e', 'm');
constexpr ResType kTypeFXpr = FourCC('F', 'X', 'p', 'r');
constexpr uint32_t kTagSons = FourCC('S', 'o', 'n', 's');
constexpr long kEnteteTmpl = 92;

// Zones from the count on carry nothing.
void VideZones(TmplDgig* t, int from)
{
    // A negative start is raised to 0, so the loop cannot write before the array.
    for (int z = std::max(from, 0); z < kNbZonesDgig; z++) t->zones[z] = ZoneDgig{};
}

// A cleared template with the fields the older layouts share.
void TmplAncien(TmplDgig* t, int16_t fixedKey, int16_t group)
{
    *t = TmplDgig{};
    t->fixedKey = fixedKey;
    t->exclusiveGroup = group;
    // The older layouts carry no volume field, so their sounds get this fixed one.
    t->volume = 1000;
}

// Only the low 16 bits of idBase select the sound: 65541 (0x10005) gives id 5.
short IdSon(const Instrument* ins) { return short(ins->idBase & 0xFFFF); }

// Run before a zone is refilled, because overwriting a handle still held there would leak its
// block.
void LibereZone(SonsInstrument* s, int z)
{
    LibereHandle(&s->source[z]);
    LibereHandle(&s->jouable[z]);
    LibereHandle(&s->fort[z]);
    LibereHandle(&s->doux[z]);
}

// The four values of a 'Vibr' or 'Trem' anywhere in the resource chain; zeros without one.
void LitQuatre(ResType type, short id, int16_t values[4])
{
    // Zeroing first means that a missing resource, or one shorter than the 8 bytes of four 16-bit
    // values, leaves zeros rather than stale numbers.
    std::fill(values, values + 4, 0);
    Handle h = GetResourceMem(type, id);
    if (h == nullptr) return;
    if (GetTailleHandle(h) >= 8)
        for (int k = 0; k < 4; k++) values[k] = Be16(reinterpret_cast<const uint8_t*>(*h) + 2 * k);
    DisposeHandleMem(h);
}

// Reads one modulation group, 0 for 'Vibr' and 1 for 'Trem'. The sound's own file is made current
// first, so the chain search in LitQuatre starts there. When that file cannot be opened, the group
// keeps its values.
void LitModulation(ResType type, int which, short id, Instrument* ins, short check)
{
    // A group already active on the instrument keeps its own values.
    if (!SoundDigitInited || ins->groupesActifs[which]) return;
    ResFileKeeper keep;
    if (OuvreFichierSonSelonDigit(id) == 0) return;
    LitQuatre(type, id, ins->groupes[which]);
    if (check && ins->groupes[which][0] == 0 && ins->groupes[which][3] == 0) (void)IsIdStandardExisteDansBase(id);
}

}  // namespace

// Decodes the big-endian 'Dgig' layout: a 92-byte header, then the zone records. A null or shorter
// buffer returns false and leaves the template untouched.
bool CvtTmplDgigMoto2Intel(const uint8_t* b, size_t size, TmplDgig* t)
{
    if (b == nullptr || size < size_t(kEnteteTmpl)) return false;
    *t = TmplDgig{};
    t->refId = Be16(b + 0);
    t->fixedKey = Be16(b + 2);
    t->exclusiveGroup = Be16(b + 4);
    t->volume = Be16(b + 6);
    t->velMid = Be16(b + 8);
    t->velLo = Be16(b + 10);
    t->velHi = Be16(b + 12);
    t->velCurve = Be16(b + 14);
    t->velFilter = b[16];
    std::memcpy(t->filterSettings, b + 17, sizeof t->filterSettings);
    t->layerMode = b[74];
    std::memcpy(t->layers, b + 75, sizeof t->layers);
    // The stored count is clamped because later loops use it to index the fixed zone array.
    t->nbZones = std::clamp<int16_t>(Be16(b + 90), 0, kNbZonesDgig);
    // A resource shorter than its zone count says holds only the zones it has room for.
    int room = int((size - kEnteteTmpl) / kTailleZoneDgig);
    // Decodes each zone that has room in the resource, even past the stored count;
    // LitTmplDgigStandardDansInstrument clears the surplus later with VideZones.
    for (int z = 0; z < kNbZonesDgig && z < room; z++) {
        const uint8_t* p = b + kEnteteTmpl + z * kTailleZoneDgig;
        ZoneDgig& zone = t->zones[z];
        zone.sampleId = Be16(p);
        zone.attack = Be16(p + 2);
        zone.decay = Be16(p + 4);
        zone.release = Be16(p + 6);
        zone.keepLoop = Be16(p + 8);
        zone.startOffset = Be32(p + 10);
        zone.layer = p[14];
        zone.holdToLoop = p[15];
        zone.curve = int8_t(p[16]);
    }
    // A header announcing 5 zones in a resource with room for 2 ends with a count of 2.
    if (room < t->nbZones) t->nbZones = int16_t(room);
    return true;
}

// Writes the layout that CvtTmplDgigMoto2Intel reads, at the same offsets. The buffer must hold
// kTailleTmplDgig bytes, as the full zone array is written whatever nbZones says.
void CvtTmplDgigIntel2Moto(const TmplDgig& t, uint8_t* b)
{
    // Bytes that no field covers come out as zero.
    std::memset(b, 0, kTailleTmplDgig);
    PutBe16(b + 0, t.refId);
    PutBe16(b + 2, t.fixedKey);
    PutBe16(b + 4, t.exclusiveGroup);
    PutBe16(b + 6, t.volume);
    PutBe16(b + 8, t.velMid);
    PutBe16(b + 10, t.velLo);
    PutBe16(b + 12, t.velHi);
    PutBe16(b + 14, t.velCurve);
    b[16] = t.velFilter;
    std::memcpy(b + 17, t.filterSettings, sizeof t.filterSettings);
    b[74] = t.layerMode;
    std::memcpy(b + 75, t.layers, sizeof t.layers);
    PutBe16(b + 90, t.nbZones);
    for (int z = 0; z < kNbZonesDgig; z++) {
        uint8_t* p = b + kEnteteTmpl + z * kTailleZoneDgig;
        const ZoneDgig& zone = t.zones[z];
        PutBe16(p, zone.sampleId);
        PutBe16(p + 2, zone.attack);
        PutBe16(p + 4, zone.decay);
        PutBe16(p + 6, zone.release);
        PutBe16(p + 8, zone.keepLoop);
        PutBe32(p + 10, zone.startOffset);
        p[14] = zone.layer;
        p[15] = zone.holdToLoop;
        p[16] = uint8_t(zone.curve);
    }
}

// Converts 'Dgit', which stores its 12 zones as parallel arrays, one per field, where 'Dgig' has
// one record per zone.
bool CvtDgitEnTmplDgig(const uint8_t* b, size_t size, TmplDgig* t)
{
    if (b == nullptr || size < size_t(kTailleDgit)) return false;
    TmplAncien(t, Be16(b), Be16(b + 2));
    int last = -1;
    for (int z = 0; z < 12; z++) {
        ZoneDgig& zone = t->zones[z];
        zone.keepLoop = Be16(b + 4 + 2 * z);
        zone.decay = Be16(b + 28 + 2 * z);
        zone.release = Be16(b + 52 + 2 * z);
        zone.sampleId = Be16(b + 76 + 2 * z);
        // This layout has no attack field, so each zone gets the same fixed value.
        zone.attack = 9999;
        if (zone.sampleId >= 0) last = z;
    }
    // The count runs to the last zone with a sample, so gaps before it stay in place: samples in
    // zones 0 and 3 only give 4. With no sample at all the count is still 1.
    t->nbZones = int16_t(last < 0 ? 1 : last + 1);
    return true;
}

// Converts 'DGIT', where one loop, decay and release setting serves all six zones and only the
// sample id differs.
bool CvtDGITEnTmplDgig(const uint8_t* b, size_t size, TmplDgig* t)
{
    if (b == nullptr || size < size_t(kTailleDGIT)) return false;
    TmplAncien(t, Be16(b), Be16(b + 2));
    for (int z = 0; z < 6; z++) {
        ZoneDgig& zone = t->zones[z];
        zone.keepLoop = Be16(b + 4);
        zone.decay = Be16(b + 6);
        zone.release = Be16(b + 8);
        zone.sampleId = Be16(b + 10 + 2 * z);
        zone.attack = 9999;
    }
    t->nbZones = 6;
    return true;
}

// Returns a pointer into the block of ins->sons, so it must not be used once that handle is
// disposed of. The result is null when there is no block and create is false, or when allocation
// fails.
SonsInstrument* GetSonsInstrument(Instrument* ins, bool create)
{
    if (ins->sons == nullptr && create) {
        ins->sons = NewHandleMemClear(sizeof(SonsInstrument), kTagSons);
        if (ins->sons == nullptr) return nullptr;
        // Constructing in place applies the members' default values, which zeroed memory alone
        // would not give.
        new (*ins->sons) SonsInstrument{};
    }
    return ins->sons == nullptr ? nullptr : reinterpret_cast<SonsInstrument*>(*ins->sons);
}

void LibereDonneesInstrumentDigit(Instrument* ins)
{
    if (ins == nullptr) return;
    SonsInstrument* s = GetSonsInstrument(ins, false);
    EffaceFichierCacheVelocite(ins);
    // The zone handles must go before ins->sons, since that block holds the only pointers used
    // here to reach them.
    if (s != nullptr)
        for (int z = 0; z < kNbZonesDgig; z++) LibereZone(s, z);
    LibereHandle(&ins->sons);
    ins->charge = 0;
}

// Rebuilds the structure from an instrument that brings its own data, with no access to the sound
// base. Returns 0 when a sample cannot be converted.
short CvtDigitInstrumentEnSons(const DigitInstrument* d, SonsInstrument* s)
{
    for (int z = 0; z < kNbZonesDgig; z++) LibereZone(s, z);
    TmplDgig& t = s->tmpl;
    t = TmplDgig{};
    // The six base values: fixed key, exclusive group and the velocity cross-fade's mid, low and
    // high points and curve; the set has no volume of its own.
    t.fixedKey = d->valeursBase[0];
    t.exclusiveGroup = d->valeursBase[1];
    t.velMid = d->valeursBase[2];
    t.velLo = d->valeursBase[3];
    t.velHi = d->valeursBase[4];
    t.velCurve = d->valeursBase[5];
    // The filter flag, then the four filter stages, each its type byte and three 32-bit values,
    // laid out as the template stores them from byte 18 on (bytes 17..73).
    t.velFilter = d->octetsBase[0];
    const uint8_t types[4] = {d->octetsBase[1], d->octetsEnveloppes[0], d->octetsEnveloppes[1], d->octetsEnveloppes[2]};
    for (int stage = 0; stage < 4; stage++) {
        // Each stage takes 14 bytes: the type, one byte left as it is, then three big-endian
        // values. Stage 1 starts at index 15, so its last value fills indexes 25 to 28.
        uint8_t* p = t.filterSettings + 1 + 14 * stage;
        p[0] = types[stage];
        for (int k = 0; k < 3; k++) {
            uint32_t v = d->enveloppes[stage][k];
            uint8_t* q = p + 2 + 4 * k;
            q[0] = uint8_t(v >> 24), q[1] = uint8_t(v >> 16), q[2] = uint8_t(v >> 8), q[3] = uint8_t(v);
        }
    }
    t.layerMode = d->options[0];
    for (int k = 0; k < 14; k++) t.layers[k] = int8_t(d->options[1 + k]);
    t.nbZones = int16_t(std::clamp<int>(d->nbZones, 0, kNbZonesDgig));
    for (int z = 0; z < t.nbZones; z++) {
        const ZoneDigit& from = d->zones[z];
        ZoneDgig& to = t.zones[z];
        to.attack = from.valeurs[0];
        to.decay = from.valeurs[1];
        to.release = from.valeurs[2];
        to.keepLoop = from.valeurs[3];
        // The template's offset is unsigned, so a negative one becomes 0 instead of a huge number.
        to.startOffset = uint32_t(std::max<int32_t>(from.valeur32, 0));
        to.layer = from.octets[0];
        to.holdToLoop = from.octets[1];
        to.curve = int8_t(from.octets[2]);
        // A zone without a sample still keeps the settings copied above.
        if (d->avecEchantillons == 0 || d->echantillons[z] == nullptr) continue;
        s->source[z] = CvtEchantillonNatif(d->echantillons[z]);
        if (s->source[z] == nullptr) {
            // Zones converted before the failure are released too, so no partial set of samples
            // remains.
            for (int y = 0; y < z; y++) LibereHandle(&s->source[y]);
            t.nbZones = 0;
            return 0;
        }
        // The sample is already in memory, so its id is simply the zone's index.
        to.sampleId = int16_t(z);
    }
    VideZones(&t, t.nbZones);
    return 1;
}

// Returns -1 when the base is closed or the id's file cannot be opened, 0 when no template was
// loaded from the base, and otherwise the resource file in which to look for the samples.
short LitTmplDgigStandardDansInstrument(short id, Instrument* ins)
{
    if (!SoundDigitInited) return -1;
    // An embedded template takes precedence over the one in the base.
    if (ins->tmplEmbarque) return 0;
    ResFileKeeper keep;
    if (OuvreFichierSonSelonDigit(id) == 0) return -1;
    TmplDgig t;
    bool found = false;
    // The newest layout is tried first. The next is tried only when the resource is absent, not
    // when its conversion fails.
    if (Handle h = Get1ResourceMem(kTypeDgig, id)) {
        found = CvtTmplDgigMoto2Intel(reinterpret_cast<const uint8_t*>(*h), GetTailleHandle(h), &t);
        DisposeHandleMem(h);
    } else if (Handle h = Get1ResourceMem(kTypeDgit, id)) {
        found = CvtDgitEnTmplDgig(reinterpret_cast<const uint8_t*>(*h), GetTailleHandle(h), &t);
        DisposeHandleMem(h);
    } else if (Handle h = Get1ResourceMem(kTypeDGIT, id)) {
        found = CvtDGITEnTmplDgig(reinterpret_cast<const uint8_t*>(*h), GetTailleHandle(h), &t);
        DisposeHandleMem(h);
    }
    // Decoding went into a local template, so a failure up to here leaves the instrument's
    // existing sounds intact.
    if (!found) return 0;
    SonsInstrument* s = GetSonsInstrument(ins, true);
    if (s == nullptr) return 0;
    for (int z = 0; z < kNbZonesDgig; z++) LibereZone(s, z);
    s->tmpl = t;
    // A template with a reference id borrows only the zone count and sample ids from that sound;
    // its envelopes, volume and other settings stay its own.
    if (t.refId >= 0 && OuvreFichierSonSelonDigit(t.refId) != 0) {
        if (Handle h = Get1ResourceMem(kTypeDgig, t.refId)) {
            TmplDgig ref;
            if (CvtTmplDgigMoto2Intel(reinterpret_cast<const uint8_t*>(*h), GetTailleHandle(h), &ref)) {
                s->tmpl.nbZones = ref.nbZones;
                for (int z = 0; z < ref.nbZones; z++) s->tmpl.zones[z].sampleId = ref.zones[z].sampleId;
            }
            DisposeHandleMem(h);
        }
    }
    VideZones(&s->tmpl, s->tmpl.nbZones);
    // After a reference was followed this is the reference's file, where the borrowed sample ids
    // belong. The value is taken before the keeper restores the caller's file.
    return CurResFile();
}

// Loads template, samples, modulation and effects for one id; returns 1 on success. A template
// result of 0, as for an embedded one, skips the samples but still reads the rest.
short LitDigitStandardDansInstrument(short id, Instrument* ins)
{
    ResFileKeeper keep;
    short file = LitTmplDgigStandardDansInstrument(id, ins);
    if (file < 0) return 0;
    short ok = 1;
    SonsInstrument* s = GetSonsInstrument(ins, false);
    if (file > 0 && s != nullptr) {
        // The template reader restored the previous file on return, so the samples' file has to be
        // made current again.
        UseResFile(file);
        // External sample files are numbered by the sound that owns the samples, which is the
        // reference when there is one.
        short external = s->tmpl.refId >= 0 ? s->tmpl.refId : id;
        for (int z = 0; z < kNbZonesDgig; z++) {
            int16_t sampleId = s->tmpl.zones[z].sampleId;
            if (sampleId < 0) continue;
            LibereZone(s, z);
            Handle h = Get1ResourceMem(kTypeSon, sampleId);
            if (h == nullptr) {
                Collapse("Mauvaise definition de template DGIT %d (snd %d non trouve) Res error %d", int(ins->idBase),
                         int(sampleId), int(ResError()));
                // Samples loaded for earlier zones stay in place; the next successful template
                // read frees them.
                ok = 0;
                break;
            }
            EchantillonInfo info;
            if (!LitEnteteEchantillon(h, &info)) {
                DisposeHandleMem(h);
                ok = 0;
                break;
            }
            if (info.length == 0) {
                // The sample's data lives in the base's external file.
                DisposeHandleMem(h);
                h = ReadSonInDataFile(external, sampleId);
                if (h == nullptr || !LitEnteteEchantillon(h, &info)) {
                    LibereHandle(&h);
                    ok = 0;
                    break;
                }
            }
            // A header without a coding flag is marked as plain loaded data in the handle itself,
            // so later readers of the header see it.
            if (info.flags == 0) {
                info.flags = kCodagePlainLoaded;
                EcritEnteteEchantillon(h, info);
            }
            s->source[z] = h;
        }
    }
    LitVibratoStandardDansInstrument(id, ins, 0);
    LitTremoloStandardDansInstrument(id, ins, 0);
    LitFXParamStandardDansInstrument(id, ins, 0);
    return ok;
}

// Loads the instrument's sound, or a substitute when that fails. idBase is left alone, so a later
// call tries the original id again.
short ChargeDigitStandard(Instrument* ins)
{
    short id = IdSon(ins);
    ins->idCharge = id;
    if (!SoundDigitInited) return 0;
    if (LitDigitStandardDansInstrument(id, ins)) return 1;
    // The search gives 0 when it finds nothing, and id 0 is then tried like any other.
    int32_t substitute = RechercheIdMidiProche(id, 0);
    short ok = LitDigitStandardDansInstrument(short(substitute), ins);
    if (!ok) Collapse("Can't locate sound data # %d in the sound base.", int(substitute));
    // Records the id actually tried last, even when that load failed too.
    ins->idCharge = substitute;
    return ok;
}

void LitVibratoStandardDansInstrument(short id, Instrument* ins, short check)
{
    LitModulation(kTypeVibr, 0, id, ins, check);
}

void LitTremoloStandardDansInstrument(short id, Instrument* ins, short check)
{
    LitModulation(kTypeTrem, 1, id, ins, check);
}

// The sound's effect preset, from its own file only; a score that gave the instrument its effects
// keeps them.
void LitFXParamStandardDansInstrument(short id, Instrument* ins, short)
{
    if (!SoundDigitInited || ins->avecEffets) return;
    ResFileKeeper keep;
    if (OuvreFichierSonSelonDigit(id) == 0) return;
    // Defaults come first, so a sound without a preset does not keep the effects of the one loaded
    // before. They are set only once the file is open, so an unknown id changes nothing.
    SetDefaultParamFX(&ins->effets);
    Handle h = Get1ResourceMem(kTypeFXpr, id);
    if (h == nullptr) return;
    ChargeFXTagParamMem(h, &ins->effets);
    DisposeHandleMem(h);
}
