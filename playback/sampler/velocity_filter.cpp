// Velocity-filtered copies of an instrument's samples and their cache files.
#include "playback/sampler/velocity_filter.h"

#include "platform/core/memory.h"
#include "platform/files/current_file.h"
#include "platform/files/paths.h"
#include "playback/sampler/base_bytes.h"
#include "playback/sampler/samples.h"
#include "playback/sampler/sound_base.h"
#include "playback/sampler/sound_templates.h"
#include "toolbox/clock.h"
#include "toolbox/files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

FiltreBiquad filtre1_, filtre2_;
float multFiltre1 = 0, multFiltre2 = 0;

namespace {
using namespace sonbase;

constexpr uint32_t kTagFiltre = FourCC('F', 'i', 'l', 't');
constexpr uint32_t kFrequence44100 = 44100u << 16;

// Embedded templates' files: a seed taken once per run, and indexes counted from 1.
uint32_t gGraine = 0;
int32_t gIndexFichierUtilisateur = 0;

uint32_t Graine()
{
    if (gGraine == 0) gGraine = TickCount() | 1;  // never 0, which means "not taken yet"
    return gGraine;
}

float BeFloat(const uint8_t* p) { return std::bit_cast<float>(Be32(p)); }

int OffsetReglage(bool loud, int stage) { return (loud ? 46 : 18) + stage * 14 - 17; }

// One stage on one value, with its state shifted.
inline float Etage(FiltreBiquad& f, float x)
{
    float y = f.a1 * (x + f.in2) + f.a2 * f.in1 - f.b1 * f.out1 - f.b2 * f.out2;
    f.in2 = f.in1, f.in1 = x;
    f.out2 = f.out1, f.out1 = y;
    return y;
}

// Sets the filter state for one side of the template at the sample's root frequency and rate;
// false when that side has no filtering.
bool PrepareFiltre(const TmplDgig& t, bool loud, double f0, double rate)
{
    ReglageFiltre s[2] = {GetReglageFiltre(t.filterSettings, loud, 0), GetReglageFiltre(t.filterSettings, loud, 1)};
    if (!(s[0].mix > 0) && !(s[1].mix > 0)) return false;
    FiltreBiquad* stages[2] = {&filtre1_, &filtre2_};
    float* mixes[2] = {&multFiltre1, &multFiltre2};
    for (int k = 0; k < 2; ++k) {
        float m = std::clamp(s[k].mix, 0.0f, 100.0f) * 0.01f;
        double cutoff = f0 * double(s[k].cutoff);
        if (cutoff > rate / 2) {
            cutoff = rate / 2;
            m = 0;
        } else if (!(cutoff > 0)) {
            cutoff = 50;
        }
        *mixes[k] = m;
        *stages[k] = FiltreBiquad{};
        CalculeParamsFiltre(s[k].type, cutoff, 1.3 - 0.013 * double(s[k].resonance), rate, &stages[k]->a1,
                            &stages[k]->a2, &stages[k]->b1, &stages[k]->b2);
    }
    return true;
}

// Filters the 16-bit big-endian data of a plain sample in place.
bool FiltreEchantillon(Handle h)
{
    EchantillonInfo info;
    if (!LitEnteteEchantillon(h, &info)) return false;
    uint32_t count = std::min<uint32_t>(info.length, (GetTailleHandle(h) - uint32_t(kEchantillonHeaderSize)) / 2);
    if (count == 0) return true;
    auto* values = reinterpret_cast<int16_t*>(NewPtrMem(count * sizeof(int16_t), kTagFiltre));
    if (values == nullptr) return false;
    uint8_t* p = reinterpret_cast<uint8_t*>(*h) + kEchantillonHeaderSize;
    for (uint32_t i = 0; i < count; ++i) values[i] = Be16(p + 2 * i);
    bool ok = FiltreVelocite(long(count), values, values) != 0;
    if (ok)
        for (uint32_t i = 0; i < count; ++i) PutBe16(p + 2 * i, values[i]);
    DisposePtrMem(values);
    return ok;
}

// The filtered copy of a playable sample with the current filter state; null when memory runs
// out. Filtering runs on 44100 Hz data, so other rates go there and back.
Handle CopieFiltree(Handle playable)
{
    EchantillonInfo info;
    if (!LitEnteteEchantillon(playable, &info)) return nullptr;
    if (info.flags == 0 && info.bits == 16 && info.rate == kFrequence44100) {
        Handle copy = DupHandle(playable);
        if (copy != nullptr && !FiltreEchantillon(copy)) LibereHandle(&copy);
        return copy;
    }
    Handle work = CvtBuffDigit(playable, 16, kFrequence44100, 0);
    if (work == nullptr) return nullptr;
    Handle back = FiltreEchantillon(work) ? CvtBuffDigit(work, 16, info.rate, 0) : nullptr;
    DisposeHandleMem(work);
    return back;
}

// A cached copy must still belong to its zone: plain 16-bit data of the playable sample's root
// key and rate, as long as the handle holds.
bool CopieValide(Handle copy, Handle playable)
{
    EchantillonInfo c, p;
    if (!LitEnteteEchantillon(copy, &c) || !LitEnteteEchantillon(playable, &p)) return false;
    uint64_t needed = uint64_t(kEchantillonHeaderSize) + uint64_t(c.length) * 2;
    return c.flags == 0 && c.bits == 16 && c.rate == p.rate && c.rootKey == p.rootKey && c.length > 0 &&
           needed <= GetTailleHandle(copy);
}

void LibereCopies(SonsInstrument* s)
{
    for (int z = 0; z < kNbZonesDgig; ++z) {
        LibereHandle(&s->doux[z]);
        LibereHandle(&s->fort[z]);
    }
}

// Reads the copies from the whole file in `h`; false (nothing kept) when it is not a complete
// cache of these zones.
bool LitCache(SonsInstrument* s, Handle h)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*h);
    size_t size = GetTailleHandle(h), at = 4;
    if (size < 4 || Be32(p) != kMagicCacheVelocite) return false;
    for (int z = 0; z < kNbZonesDgig; ++z) {
        if (s->jouable[z] == nullptr) continue;
        for (Handle* slot : {&s->doux[z], &s->fort[z]}) {
            if (size - at < 4) return LibereCopies(s), false;
            int32_t length = int32_t(Be32(p + at));
            at += 4;
            if (length <= 0) continue;
            if (size_t(length) > size - at) return LibereCopies(s), false;
            *slot = NewHandleMem(uint32_t(length), kTagFiltre);
            if (*slot == nullptr) return LibereCopies(s), false;
            std::memcpy(**slot, p + at, size_t(length));
            at += size_t(length);
            if (!CopieValide(*slot, s->jouable[z])) return LibereCopies(s), false;
        }
    }
    return true;
}

bool EcritLong(FILE* f, uint32_t v)
{
    uint8_t b[4];
    PutBe32(b, v);
    return std::fwrite(b, 1, 4, f) == 4;
}

bool EcritCopie(FILE* f, Handle h)
{
    uint32_t n = h == nullptr ? 0 : GetTailleHandle(h);
    return EcritLong(f, n) && (n == 0 || std::fwrite(*h, 1, n, f) == n);
}

// Makes the instrument's file folder current: the temporary folder for a template that came with
// the score, the base's cache folder otherwise.
void FixeDossierCache(const Instrument* ins)
{
    if (ins->tmplEmbarque) SetPathTmp();
    else FixePathSoundBaseCache();
}

}  // namespace

ReglageFiltre GetReglageFiltre(const uint8_t settings[57], bool loud, int stage)
{
    const uint8_t* p = settings + OffsetReglage(loud, stage);
    return {p[0], BeFloat(p + 2), BeFloat(p + 6), BeFloat(p + 10)};
}

void SetReglageFiltre(uint8_t settings[57], bool loud, int stage, const ReglageFiltre& r)
{
    uint8_t* p = settings + OffsetReglage(loud, stage);
    p[0] = r.type;
    PutBe32(p + 2, std::bit_cast<uint32_t>(r.mix));
    PutBe32(p + 6, std::bit_cast<uint32_t>(r.cutoff));
    PutBe32(p + 10, std::bit_cast<uint32_t>(r.resonance));
}

void CalculeParamsFiltre(short type, double cutoff, double q, double sampleRate, float* a1, float* a2, float* b1,
                         float* b2)
{
    double x = sampleRate > 0 ? cutoff * 3.1416927 / sampleRate : 0;
    double k = type != 0 ? std::tan(x) : 1.0 / std::tan(x);
    double c = 1.0 / (q * k + k * k + 1.0);
    *a1 = float(c);
    *a2 = float(type != 0 ? -2.0 * c : 2.0 * c);
    *b1 = float(type != 0 ? 2.0 * (k * k - 1.0) * c : 2.0 * (1.0 - k * k) * c);
    *b2 = float((k * k - q * k + 1.0) * c);
}

short FiltreVelocite(long count, const int16_t* input, int16_t* output)
{
    if (count <= 0) return 1;
    auto* results = reinterpret_cast<float*>(NewPtrMem(uint32_t(count) * sizeof(float), kTagFiltre));
    if (results == nullptr) return 0;
    int32_t inMax = -32768, inMin = 32767;
    for (long i = 0; i < count; ++i) inMax = std::max<int32_t>(inMax, input[i]), inMin = std::min<int32_t>(inMin, input[i]);
    float outMax = 0, outMin = 0;
    for (long i = 0; i < count; ++i) {
        float x = float(input[i]) / 32768.0f;
        float z = x * (1 - multFiltre1) + Etage(filtre1_, x) * multFiltre1;
        if (multFiltre2 != 0) z = z * (1 - multFiltre2) + multFiltre2 * multFiltre2 * Etage(filtre2_, z);
        if (std::fabs(z) < 1e-10f || !std::isfinite(z)) z = 0;
        results[i] = z;
        if (i == 0 || z > outMax) outMax = z;
        if (i == 0 || z < outMin) outMin = z;
    }
    float range = outMax - outMin;
    float inRange = float(inMax - inMin);
    for (long i = 0; i < count; ++i) {
        float v = range > 0 ? std::round(inRange * results[i] / range) : 0.0f;
        output[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
    DisposePtrMem(results);
    return 1;
}

bool NomFichierCacheVelocite(Instrument* ins, char* buffer, size_t size)
{
    SonsInstrument* s = GetSonsInstrument(ins, false);
    if (s == nullptr) return false;
    if (ins->tmplEmbarque) {
        if (s->indexFichierUtilisateur == 0) s->indexFichierUtilisateur = ++gIndexFichierUtilisateur;
        std::snprintf(buffer, size, "%s-%08lx-%08lx.tmp", "Play", (unsigned long)Graine(),
                      (unsigned long)uint32_t(s->indexFichierUtilisateur));
    } else {
        CreeNomFichierCacheStandard(ins->idCharge, buffer, size);
    }
    return true;
}

short CalculeVelociteSampleCacheInstrument(Instrument* ins, short rebuild)
{
    SonsInstrument* s = GetSonsInstrument(ins, false);
    if (s == nullptr) return 1;
    LibereCopies(s);
    const TmplDgig& t = s->tmpl;
    if (t.velFilter == 0 || t.layerMode != 0) return 1;
    char name[300];
    NomFichierCacheVelocite(ins, name, sizeof name);
    FolderKeeper keep;
    FixeDossierCache(ins);
    if (!rebuild) {
        Handle h = ReadDataFileDansHandle(name);
        bool read = h != nullptr && LitCache(s, h);
        LibereHandle(&h);
        if (read) return 1;
    }
    FILE* f = OuvreFichier(name, "wb");
    if (f == nullptr) return 0;
    bool ok = EcritLong(f, kMagicCacheVelocite);
    for (int z = 0; z < kNbZonesDgig && ok; ++z) {
        if (s->jouable[z] == nullptr) continue;
        EchantillonInfo info;
        if (!LitEnteteEchantillon(s->jouable[z], &info)) continue;
        int key = info.rootKey == 0 ? 69 : info.rootKey;
        double f0 = 8.175798915644 * std::pow(1.0594630943592953, key);
        double rate = double(info.rate) / 65536.0;
        if (PrepareFiltre(t, false, f0, rate)) s->doux[z] = CopieFiltree(s->jouable[z]);
        if (PrepareFiltre(t, true, f0, rate)) s->fort[z] = CopieFiltree(s->jouable[z]);
        ok = EcritCopie(f, s->doux[z]) && EcritCopie(f, s->fort[z]);
    }
    ok = std::fclose(f) == 0 && ok;
    // A file that could not be written whole would be read back as short and rebuilt; removing
    // it spares the next load that work.
    if (!ok) ToolboxRemove(name);
    return 1;
}

void VerifieDateFichierCache(const char* path, short id)
{
    long modified = GetFileModifiedTime(path);
    if (modified <= 0) return;
    char name[300];
    CreeNomFichierCacheStandard(id, name, sizeof name);
    FolderKeeper keep;
    FixePathSoundBaseCache();
    long cached = GetFileModifiedTime(name);
    if (cached > 0 && cached < modified) ToolboxRemove(name);
}

void EffaceFichierCacheVelocite(Instrument* ins)
{
    SonsInstrument* s = GetSonsInstrument(ins, false);
    // An instrument without a file index never wrote a file.
    if (s == nullptr || s->tmpl.velFilter == 0 || !ins->tmplEmbarque || s->indexFichierUtilisateur == 0) return;
    char name[300];
    NomFichierCacheVelocite(ins, name, sizeof name);
    FolderKeeper keep;
    SetPathTmp();
    ToolboxRemove(name);
}
