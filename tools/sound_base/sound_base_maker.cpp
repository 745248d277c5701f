/*
 * Turns a parsed SoundFont into resource files on disk. MakeSoundBase walks the presets in bank
 * and program order and asks MelodicSound or DrumSound for a Sound, whose zones each carry a cut
 * and tuned sample and an envelope. A FileSeries packs the sounds into SoundFile objects held in
 * memory, and the disk is touched only after the last preset is placed. Sample ids count from 1
 * within each file, so a template and the samples it names have to be added to the same SoundFile.
 */
#include "tools/sound_base/sound_base_maker.h"

#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

namespace soundbase {
namespace {

namespace fs = std::filesystem;
using sf2::Region;

constexpr ResType kTemplate = FourCC('D', 'g', 'i', 'g');
constexpr ResType kSample = FourCC('s', 'o', 'n', ' ');
constexpr ResType kString = FourCC('S', 'T', 'R', 'c');
constexpr ResType kVibrato = FourCC('V', 'i', 'b', 'r');
constexpr ResType kTremolo = FourCC('T', 'r', 'e', 'm');
// A template is 92 bytes of fields followed by 256 zones of 18 bytes: 92 + 256 * 18 = 4700.
// TemplateBytes fills exactly this layout, so the three numbers change together.
constexpr size_t kTemplateSize = 4700, kZoneOffset = 92, kZoneSize = 18, kSampleHeader = 22;
// SoundFonts keep percussion in bank 128. MelodicSoundId refuses that bank, so MakeSoundBase
// branches on it first.
constexpr int kDrumBank = 128;

// Big-endian, as resources are stored. A negative value keeps its two's complement bits, so -1
// becomes FF FF. The buffer must already reach past `at + 1`; nothing grows here.
void Put16(std::vector<uint8_t>* b, size_t at, int v)
{
    (*b)[at] = uint8_t(unsigned(v) >> 8);
    (*b)[at + 1] = uint8_t(v);
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// 1200 timecents double the time and 0 is one second. The clamp holds the result between about 1
// ms (-12000) and about 102 s (8000), so callers can divide by it.
double Seconds(int32_t timecents) { return std::pow(2.0, std::clamp(timecents, -12000, 8000) / 1200.0); }

// Rounds first and clamps after, so a value just over the limit lands on it. Both limits must fit
// 16 bits.
int16_t Clamp16(double v, int lo, int hi) { return int16_t(std::clamp(int(std::lround(v)), lo, hi)); }

// One sample as the base stores it, made from a region for one sound (its data cut, scaled and
// tuned); equal variants in one file are written once.
struct SampleVariant {
    int source = 0;
    // start and end index the font's whole data; the loop points count from start, as the stored
    // sample needs them. Both loop points are 0 when there is no loop.
    uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    // highest is the top key the sample serves; 0 marks the last zone of a sound, which has no
    // upper limit.
    int root = 60, highest = 0, attenuation = 0;
    uint32_t rate = 0;  // 16.16
    // Must name every field that changes the written bytes. A field left out would make two
    // different samples compare equal, and SoundFile would store only the first of them.
    auto key() const { return std::tie(source, start, end, loopStart, loopEnd, root, highest, attenuation, rate); }
    bool operator<(const SampleVariant& o) const { return key() < o.key(); }
};

struct Zone {
    SampleVariant sample;
    Envelope envelope;
    int keepLoop = 0;
};

struct Sound {
    // The template, the name and the modulation resources all carry this id and differ only in
    // type.
    int id = 0;
    std::string name;
    int fixedKey = 60, exclusive = 0;
    std::vector<Zone> zones;
    // Left empty when no region asks for the modulation; SoundFile::add then writes no such
    // resource.
    std::optional<std::array<int16_t, 4>> vibrato, tremolo;
};

// Rejects samples with no data of their own in the file, empty ones, and a zero rate, which would
// give a stored rate of 0. The region's sample index must already be within the table.
bool Usable(const sf2::SoundFont& font, const Region& r)
{
    const sf2::Sample& s = font.samples[size_t(r.sample)];
    return !(s.type & sf2::kRomSample) && s.end > s.start && s.rate > 0;
}

// The region a key sounds with: the one whose velocity range covers 100, else the nearest; a
// mono or left sample before a right half; the first of equals.
int ChooseRegion(const sf2::SoundFont& font, const std::vector<Region>& regions, int key)
{
    int best = -1;
    std::pair<int, int> bestRank{};
    for (size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        if (key < r.keyLo || key > r.keyHi || !Usable(font, r)) continue;
        // How far the velocity range lies from 100: 0..63 gives 37, 101..127 gives 1, and a range
        // holding 100 gives 0.
        int distance = r.velLo > 100 ? r.velLo - 100 : r.velHi < 100 ? 100 - r.velHi : 0;
        int right = (font.samples[size_t(r.sample)].type & sf2::kRightSample) ? 1 : 0;
        std::pair<int, int> rank{distance, right};
        // Pairs compare distance first, so a right half that covers velocity 100 still beats a
        // left half that misses it. The strict comparison keeps the earlier region on a tie.
        if (best < 0 || rank < bestRank) best = int(i), bestRank = rank;
    }
    return best;
}

// The sample of a region, tuned so that playing `key` at the base's rule (root key and rate)
// sounds as the SoundFont would at `key`; `bakeKey` for drum sounds, which play one fixed key.
SampleVariant MakeVariant(const sf2::SoundFont& font, const Region& r, int key, bool bakeKey, int highest,
                          Report* report)
{
    const sf2::Sample& s = font.samples[size_t(r.sample)];
    const auto& g = r.gen;
    SampleVariant v;
    v.source = r.sample;
    int64_t size = int64_t(font.data.size());
    // A coarse offset step is 32768 samples, so the sums are made in 64 bits. Clamping start to
    // the data and end to no less than start keeps `end - start` from wrapping in SampleBytes,
    // even when the offsets cross; the length is then 0.
    int64_t start = std::clamp<int64_t>(int64_t(s.start) + g[sf2::kStartAddrsOffset] +
                                            32768LL * g[sf2::kStartAddrsCoarseOffset], 0, size);
    int64_t end = std::clamp<int64_t>(int64_t(s.end) + g[sf2::kEndAddrsOffset] +
                                          32768LL * g[sf2::kEndAddrsCoarseOffset], start, size);
    int64_t loopStart = int64_t(s.loopStart) + g[sf2::kStartloopAddrsOffset] +
                        32768LL * g[sf2::kStartloopAddrsCoarseOffset];
    int64_t loopEnd = int64_t(s.loopEnd) + g[sf2::kEndloopAddrsOffset] + 32768LL * g[sf2::kEndloopAddrsCoarseOffset];
    v.start = uint32_t(start), v.end = uint32_t(end);
    // A loop that leaves the cut data is dropped whole rather than trimmed, since trimming would
    // change its period and so its pitch. The last test keeps the loop end within the 24 bits
    // SampleBytes has for it.
    bool loops = (g[sf2::kSampleModes] & 1) != 0 && loopStart >= start && loopEnd <= end && loopStart < loopEnd &&
                 loopEnd - start < (1 << 24);
    // Without a loop the loop end equals the loop start.
    v.loopStart = loops ? uint32_t(loopStart - start) : 0;
    v.loopEnd = loops ? uint32_t(loopEnd - start) : 0;
    // In centibels, so 1440 is 144 dB. Negative values, which would amplify, become 0.
    v.attenuation = std::clamp(g[sf2::kInitialAttenuation], 0, 1440);

    // -1 stands for no override, so key 0 is a valid one. An original key above 127 is no key at
    // all and falls back to 60.
    int root = g[sf2::kOverridingRootKey] >= 0 ? g[sf2::kOverridingRootKey] : s.originalKey <= 127 ? s.originalKey : 60;
    int32_t tune = g[sf2::kCoarseTune] * 100 + g[sf2::kFineTune] + s.correction;  // cents
    // Whole semitones move the root key and the remainder, at most 50 cents, moves the rate. A
    // melodic region at root 60 tuned up 130 cents gets root 59 and a rate raised by 30 cents:
    // 44100 becomes about 44871. Drum key 38 on root 60 at scale tuning 100 is -2200 cents, which
    // gives root 38 + 22 = 60 and an unchanged rate.
    int32_t cents = bakeKey ? (key - root) * g[sf2::kScaleTuning] + tune : tune;
    int semitones = int(std::lround(cents / 100.0));
    int newRoot = bakeKey ? key - semitones : root - semitones;
    double rate = s.rate * std::pow(2.0, (cents - semitones * 100) / 1200.0);
    // The rate field stops below 65536 Hz: an octave lower at half the rate plays the same.
    while (rate >= 65535.0) rate /= 2, newRoot -= 12;
    // Clamping the root shifts the pitch by as many semitones, hence the warning.
    if (newRoot < 0 || newRoot > 127) {
        report->warnings.push_back("sample \"" + s.name + "\": root key out of range, clamped");
        newRoot = std::clamp(newRoot, 0, 127);
    }
    v.root = newRoot;
    v.rate = uint32_t(std::lround(rate * 65536.0));
    v.highest = highest;
    return v;
}

// Joins the region's sample and its envelope. The loop flag is taken from the finished variant and
// not from the generators alone, because MakeVariant may have dropped the loop.
Zone MakeZone(const sf2::SoundFont& font, const Region& r, int key, bool bakeKey, int highest, Report* report)
{
    Zone z;
    z.sample = MakeVariant(font, r, key, bakeKey, highest, report);
    const auto& g = r.gen;
    z.envelope = ConvertEnvelope(g[sf2::kAttackVolEnv], g[sf2::kDecayVolEnv], g[sf2::kSustainVolEnv],
                                 g[sf2::kReleaseVolEnv]);
    // Mode 1 loops through the release, mode 3 plays the tail after it.
    z.keepLoop = (g[sf2::kSampleModes] & 3) == 1 && z.sample.loopEnd > z.sample.loopStart ? 1 : 0;
    return z;
}

// Modulation belongs to the whole sound, not to a zone, so the first region in the list that sets
// a depth decides for all keys. Vibrato and tremolo are settled separately and may come from
// different regions.
void AddModulations(const std::vector<const Region*>& used, Sound* sound)
{
    for (const Region* r : used) {
        const auto& g = r->gen;
        if (!sound->vibrato && g[sf2::kVibLfoToPitch] != 0) {
            // 0 cents is 8.176 Hz. The stored value is the period in hundredths of a second: 100 /
            // 8.176 rounds to 12. It is held to at least 1, which the fastest rates, near 110 Hz,
            // would otherwise round down towards.
            double hz = 8.176 * std::pow(2.0, std::clamp(g[sf2::kFreqVibLFO], -16000, 4500) / 1200.0);
            sound->vibrato = std::array<int16_t, 4>{Clamp16(100 * Seconds(g[sf2::kDelayVibLFO]), 0, 32767), 0,
                                                    Clamp16(100 / hz, 1, 32767),
                                                    Clamp16(std::abs(g[sf2::kVibLfoToPitch]), 0, 32767)};
        }
        if (!sound->tremolo && g[sf2::kModLfoToVolume] != 0) {
            double hz = 8.176 * std::pow(2.0, std::clamp(g[sf2::kFreqModLFO], -16000, 4500) / 1200.0);
            // Turns centibels into the percentage of amplitude lost: 60 cB leaves 10^-0.3, about
            // 0.50, so the depth is 50. The sign of the generator is ignored.
            double depth = 100 * (1 - std::pow(10.0, -std::abs(g[sf2::kModLfoToVolume]) / 200.0));
            sound->tremolo = std::array<int16_t, 4>{Clamp16(100 * Seconds(g[sf2::kDelayModLFO]), 0, 32767), 0,
                                                    Clamp16(100 / hz, 1, 32767), Clamp16(depth, 0, 100)};
        }
    }
}

// A melodic preset: one zone per run of keys that sound with the same region, in key order, each
// sample serving up to the run's top key, the last one every key above.
std::optional<Sound> MelodicSound(const sf2::SoundFont& font, const sf2::Preset& p, int id, Report* report)
{
    std::vector<std::pair<int, int>> runs;  // region, top key
    for (int key = 0; key < 128; ++key) {
        int r = ChooseRegion(font, p.regions, key);
        if (r < 0) continue;
        // A run ends where the region changes or a key has none. Region 0 on keys 0 to 59 and
        // region 1 on 60 to 127 give {0, 59} and {1, 127}, stored with highest 59 and 0. At most
        // 128 runs can arise, which fits the template's 256 zones.
        if (!runs.empty() && runs.back().first == r && runs.back().second == key - 1) runs.back().second = key;
        else runs.push_back({r, key});
    }
    if (runs.empty()) return std::nullopt;
    Sound sound;
    sound.id = id;
    sound.name = p.name;
    std::vector<const Region*> used;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Region& r = p.regions[size_t(runs[i].first)];
        int highest = i + 1 == runs.size() ? 0 : runs[i].second;
        // The key passed here has no effect on a melodic zone: MakeVariant reads it only when it
        // bakes the pitch.
        sound.zones.push_back(MakeZone(font, r, runs[i].second, false, highest, report));
        // The sound has one exclusive class, so the lowest run with a nonzero one sets it.
        if (sound.exclusive == 0) sound.exclusive = std::clamp(r.gen[sf2::kExclusiveClass], 0, 32767);
        used.push_back(&r);
    }
    AddModulations(used, &sound);
    return sound;
}

// One sound with a single zone for one key of a kit, or nothing when no usable region covers the
// key. The caller keeps the program to 63 and the key to 124, beyond which DrumSoundId gives -1.
std::optional<Sound> DrumSound(const sf2::SoundFont& font, const sf2::Preset& p, int key, Report* report)
{
    int r = ChooseRegion(font, p.regions, key);
    if (r < 0) return std::nullopt;
    const Region& region = p.regions[size_t(r)];
    Sound sound;
    sound.id = DrumSoundId(p.program, key);
    sound.name = p.name + " " + std::to_string(key);
    sound.fixedKey = key;
    sound.exclusive = std::clamp(region.gen[sf2::kExclusiveClass], 0, 32767);
    sound.zones.push_back(MakeZone(font, region, key, true, 0, report));
    AddModulations({&region}, &sound);
    return sound;
}

// `sampleIds` runs parallel to the zones: entry i is the id of zone i's sample in the file that
// receives the template.
std::vector<uint8_t> TemplateBytes(const Sound& s, const std::vector<int>& sampleIds)
{
    std::vector<uint8_t> t(kTemplateSize, 0);
    Put16(&t, 0, -1);  // no reference sound
    Put16(&t, 2, s.fixedKey);
    Put16(&t, 4, s.exclusive);
    Put16(&t, 6, 1000);  // the level as recorded
    Put16(&t, 90, int(s.zones.size()));
    for (size_t i = 0; i < 256; ++i) {
        size_t at = kZoneOffset + i * kZoneSize;
        // All 256 slots are written; a free one is marked by sample id -1 and not left as zeros.
        if (i >= s.zones.size()) {
            Put16(&t, at, -1);
            Put16(&t, at + 2, 9999);
            continue;
        }
        const Zone& z = s.zones[i];
        Put16(&t, at, sampleIds[i]);
        Put16(&t, at + 2, z.envelope.attack);
        Put16(&t, at + 4, z.envelope.decay);
        Put16(&t, at + 6, z.envelope.release);
        Put16(&t, at + 8, z.keepLoop);
        t[at + 16] = 100;  // near dB-linear ramps, as SoundFont envelopes are
    }
    return t;
}

std::vector<uint8_t> SampleBytes(const sf2::SoundFont& font, const SampleVariant& v)
{
    uint32_t length = v.end - v.start;
    // The header, the 16-bit data, and the two bytes past the end that the resampler may read.
    std::vector<uint8_t> b(kSampleHeader + size_t(length) * 2 + 2, 0);
    Put16(&b, 0, 0);
    Put16(&b, 2, 16);
    Put32(&b, 4, v.rate);
    b[8] = uint8_t(v.root);
    b[9] = uint8_t(v.highest);
    Put32(&b, 10, v.loopStart);
    Put32(&b, 14, v.loopEnd & 0xFFFFFF);  // fraction 0, then the 24-bit loop end
    Put32(&b, 18, length);
    // Attenuation is baked into the data, since neither the template nor the sample header gets a
    // field for it here. 60 cB gives a gain of about 0.50.
    double gain = std::pow(10.0, -v.attenuation / 200.0);
    for (uint32_t i = 0; i < length; ++i) {
        int value = font.data[v.start + i];
        // Without attenuation the samples are copied bit for bit.
        if (v.attenuation != 0) value = std::clamp(int(std::lround(value * gain)), -32768, 32767);
        Put16(&b, kSampleHeader + 2 * size_t(i), value);
    }
    return b;
}

std::vector<uint8_t> CString(const std::string& text)
{
    std::vector<uint8_t> b(text.begin(), text.end());
    // Names are stored in the resources' 8-bit system encoding: anything outside ASCII becomes '?'.
    for (uint8_t& c : b)
        if (c < 0x20 || c > 0x7E) c = '?';
    b.push_back(0);
    return b;
}

// One resource file being filled: its resources in order, its samples by variant.
class SoundFile {
public:
    explicit SoundFile(std::string name) : name_(std::move(name)) {}

    size_t bytes() const { return bytes_; }
    size_t count() const { return resources_.size(); }
    bool empty() const { return resources_.empty(); }
    const std::string& name() const { return name_; }

    // What adding the sound would cost, in bytes and resources.
    std::pair<size_t, size_t> cost(const Sound& s) const
    {
        size_t bytes = kTemplateSize + 64, count = 2;
        std::map<SampleVariant, int> seen;
        for (const Zone& z : s.zones) {
            // A sample already in this file, or met earlier in the same sound, adds nothing. The
            // test mirrors the lookup in add, so both agree on what is shared.
            if (samples_.count(z.sample) || seen.count(z.sample)) continue;
            seen[z.sample] = 0;
            bytes += kSampleHeader + 2 * size_t(z.sample.end - z.sample.start) + 2;
            ++count;
        }
        return {bytes, count};
    }

    // Stores the samples not yet in the file, then the template that refers to them by id, then
    // the name and any modulation.
    void add(const sf2::SoundFont& font, const Sound& s, Report* report)
    {
        std::vector<int> ids;
        for (const Zone& z : s.zones) {
            auto it = samples_.find(z.sample);
            if (it == samples_.end()) {
                // Taken before the insertion, so ids run 1, 2, 3 in order of first use within this
                // file.
                int id = int(samples_.size()) + 1;
                it = samples_.emplace(z.sample, id).first;
                put(kSample, int16_t(id), SampleBytes(font, z.sample));
                ++report->samples;
            }
            ids.push_back(it->second);
        }
        put(kTemplate, int16_t(s.id), TemplateBytes(s, ids));
        put(kString, int16_t(s.id), CString(s.name));
        for (auto [type, values] : {std::pair{kVibrato, s.vibrato}, std::pair{kTremolo, s.tremolo}}) {
            if (!values) continue;
            std::vector<uint8_t> b(8);
            for (size_t i = 0; i < 4; ++i) Put16(&b, 2 * i, (*values)[i]);
            put(type, int16_t(s.id), b);
        }
    }

    bool write(const std::string& folder, std::string* error) const;

private:
    void put(ResType type, int16_t id, std::vector<uint8_t> data)
    {
        // The 4 is the length word that precedes each resource's data in the file.
        bytes_ += data.size() + 4;
        resources_.push_back({type, id, std::move(data)});
    }

    struct Resource {
        ResType type;
        int16_t id;
        std::vector<uint8_t> data;
    };
    std::string name_;
    std::vector<Resource> resources_;
    std::map<SampleVariant, int> samples_;
    size_t bytes_ = 0;
};

// Creates the file, adds the resources in list order and closes it. The list only borrows its
// data, which must outlive the call. An empty list is valid and gives a file without resources, as
// GMParams.rsr is written.
bool WriteResourceFile(const std::string& path,
                       const std::vector<std::tuple<ResType, int16_t, const std::vector<uint8_t>*>>& resources,
                       std::string* error)
{
    FSSpec spec;
    OSErr err = ToolboxSpecForPath(path.c_str(), &spec);
    // File not found is the expected answer for a new file; the spec is still filled in.
    if (err != noErr && err != fnfErr) {
        *error = "cannot name " + path;
        return false;
    }
    FSpCreateResFile(&spec, FourCC('Z', 'e', 'l', 'v'), FourCC('r', 's', 'r', 'c'), 0);
    short refNum = ResError() == noErr ? FSpOpenResFile(&spec, fsRdWrPerm) : -1;
    if (refNum < 0) {
        *error = "cannot create " + path + " (error " + std::to_string(ResError()) + ")";
        return false;
    }
    for (const auto& [type, id, data] : resources) {
        SysHandle h = NewHandle(Size(data->size()));
        if (h == nullptr) {
            CloseResFile(refNum);
            *error = "out of memory writing " + path;
            return false;
        }
        if (!data->empty()) std::memcpy(*h, data->data(), data->size());
        // From here the handle belongs to the open resource file. WriteResource is skipped when
        // the add failed, so ResError still tells of the first failure.
        AddResource(h, type, id, nullptr);
        if (ResError() == noErr) WriteResource(h);
        if (ResError() != noErr) {
            *error = "cannot write a resource of " + path + " (error " + std::to_string(ResError()) + ")";
            // Closes only after the message is built, because closing sets ResError anew.
            CloseResFile(refNum);
            return false;
        }
        // The data is already on disk, so its memory is given back at once and a large file is not
        // held twice.
        ReleaseResource(h);
    }
    CloseResFile(refNum);
    // Closing writes the resource map, so a full disk may show up only here.
    if (ResError() != noErr) {
        *error = "cannot finish " + path;
        return false;
    }
    return true;
}

bool SoundFile::write(const std::string& folder, std::string* error) const
{
    std::vector<std::tuple<ResType, int16_t, const std::vector<uint8_t>*>> list;
    for (const Resource& r : resources_) list.emplace_back(r.type, r.id, &r.data);
    return WriteResourceFile(folder + "/" + name_, list, error);
}

// Sounds go into files of one kind ("Melodic", "Drums") numbered from 01, a new file whenever the
// next sound would pass a limit of the resource layout.
class FileSeries {
public:
    FileSeries(std::string prefix, const Options& options) : prefix_(std::move(prefix)), options_(options) {}

    void add(const sf2::SoundFont& font, const Sound& s, Report* report)
    {
        // The cost depends on the samples the last file already holds, so a sound that shares them
        // may still fit where an unrelated one would not. Earlier files are not tried again. A
        // sound larger than the limit by itself still goes into a file of its own.
        auto [bytes, count] = files_.empty() ? std::pair<size_t, size_t>{} : files_.back().cost(s);
        if (files_.empty() || (!files_.back().empty() && (files_.back().bytes() + bytes > options_.maxFileBytes ||
                                                          files_.back().count() + count >
                                                              size_t(options_.maxResourcesPerFile)))) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.rsr", prefix_.c_str(), int(files_.size()) + 1);
            files_.emplace_back(name);
        }
        files_.back().add(font, s, report);
    }

    bool write(const std::string& folder, Report* report, std::string* error) const
    {
        for (const SoundFile& f : files_) {
            if (!f.write(folder, error)) return false;
            // Counts the sound files alone; Zarno.rsr and GMParams.rsr are not included.
            ++report->files;
        }
        return true;
    }

private:
    std::string prefix_;
    Options options_;
    std::vector<SoundFile> files_;
};

}  // namespace

int MelodicSoundId(int bank, int program)
{
    if (bank < 0 || bank > 99 || program < 0 || program > 127) return -1;
    // The bank's two digits are swapped, so bank 12 of program 5 is 500 + 20 + 1 = 521 and bank 0
    // gives round hundreds. The highest id is 12799, well below the drum ids.
    return program * 100 + (bank % 10) * 10 + (bank / 10) % 10;
}

int DrumSoundId(int kit, int key)
{
    if (kit < 0 || kit > 63 || key < 0 || key > 124) return -1;
    // Each kit takes 125 ids: kit 1, key 36 is 20161. A key of 125 would collide with key 0 of the
    // next kit. The highest id, 27999, fits a signed 16-bit resource id.
    return 20000 + kit * 125 + key;
}

Envelope ConvertEnvelope(int32_t attackTimecents, int32_t decayTimecents, int32_t sustainCentibels,
                         int32_t releaseTimecents)
{
    constexpr double kChunk = 1.0 / 200;
    Envelope e;
    // The rise takes 32767 / (4 a) chunks; 9999 is kept for "immediate" and never produced.
    double attack = Seconds(attackTimecents);
    // A rise of one second gives 32767 / 800, about 41. One shorter than a chunk of 1/200 s is
    // stored as 0.
    e.attack = attack < kChunk ? 0 : Clamp16(32767 / (800 * attack), 1, 8191);
    // A ramp to silence takes 32767 / d chunks. The SoundFont's decay and release times are those
    // of a fall of 96 dB; the base's curved ramp is heard out once the SoundFont would be 50 dB down.
    double sustainDb = std::clamp(sustainCentibels, 0, 1440) / 10.0;
    // Close enough to full level to be held there; a decay of 0 means no fall.
    if (sustainDb <= 10) {
        e.decay = 0;
    } else {
        // With a decay time of 1 s, a sustain 20 dB down gives t = 20 / 96, about 0.208 s, and a
        // step of 786. Beyond 50 dB the time stops growing, and the step is 315. The floor of one
        // chunk caps the step at 32767.
        double t = std::max(Seconds(decayTimecents) * std::min(sustainDb, 50.0) / 96, kChunk);
        e.decay = Clamp16(32767 / (200 * t), 2, 32767);
    }
    double t = std::max(Seconds(releaseTimecents) * 50 / 96, kChunk);
    e.release = Clamp16(32767 / (200 * t), 2, 32767);
    return e;
}

bool MakeSoundBase(const sf2::SoundFont& font, const std::string& folder, const Options& options, Report* report,
                   std::string* error)
{
    *report = Report{};
    FileSeries melodic("Melodic", options), drums("Drums", options);
    std::vector<const sf2::Preset*> presets;
    for (const sf2::Preset& p : font.presets) presets.push_back(&p);
    // Stable, so of two presets with the same bank and program the one earlier in the font comes
    // first and wins below.
    std::stable_sort(presets.begin(), presets.end(), [](const sf2::Preset* a, const sf2::Preset* b) {
        return std::tie(a->bank, a->program) < std::tie(b->bank, b->program);
    });
    // Ids already given out, for melodic and drum sounds alike. Looking up a missing id inserts
    // false, which reads the same as absent.
    std::map<int, bool> ids;
    for (const sf2::Preset* p : presets) {
        if (p->bank == kDrumBank) {
            if (p->program > 63) {
                report->warnings.push_back("drum kit " + std::to_string(p->program) + " dropped (kits stop at 63)");
                continue;
            }
            for (int key = 0; key <= 124; ++key) {
                std::optional<Sound> s = DrumSound(font, *p, key, report);
                // With two presets for the same kit, the later one fills only the keys the first
                // left silent.
                if (!s || ids[s->id]) continue;
                ids[s->id] = true;
                drums.add(font, *s, report);
                ++report->drumSounds;
            }
            continue;
        }
        int id = MelodicSoundId(p->bank, p->program);
        if (id < 0) {
            report->warnings.push_back("preset \"" + p->name + "\" dropped (bank " + std::to_string(p->bank) + ")");
            continue;
        }
        if (ids[id]) continue;  // the first preset of a bank and program stands
        std::optional<Sound> s = MelodicSound(font, *p, id, report);
        if (!s) continue;
        // Marked only once a sound exists, so a preset without usable regions leaves its id free
        // for a later one of the same bank and program.
        ids[id] = true;
        melodic.add(font, *s, report);
        ++report->melodicSounds;
    }
    // Checked before anything is written, so a font with nothing to convert leaves an earlier base
    // untouched.
    if (report->melodicSounds + report->drumSounds == 0) {
        *error = "the SoundFont holds no playable preset";
        return false;
    }
    for (int program = 0; program < 128; ++program)
        if (!ids[MelodicSoundId(0, program)])
            report->warnings.push_back("General MIDI program " + std::to_string(program + 1) + " is missing");

    // Everything is written into a fresh folder beside the target, which replaces it at the end.
    std::error_code ec;
    fs::path target(folder), partial(folder + ".partial");
    // Clears what an interrupted run may have left, so no old numbered file ends up in the new
    // base.
    fs::remove_all(partial, ec);
    fs::create_directories(partial / "Zarno.sdb", ec);
    if (ec) {
        *error = "cannot make the folder " + partial.string();
        return false;
    }
    std::vector<uint8_t> version = CString(options.version);
    std::string base = (partial / "Zarno.sdb").string();
    // The chain stops at the first failure, whose message stays in `error`. `version` is only
    // pointed to by the list, so it has to live until the write returns.
    bool ok = WriteResourceFile((partial / "GMParams.rsr").string(), {}, error) &&
              WriteResourceFile(base + "/Zarno.rsr", {{kString, int16_t(1000), &version}}, error) &&
              melodic.write(base, report, error) && drums.write(base, report, error);
    if (!ok) {
        fs::remove_all(partial, ec);
        return false;
    }
    // A rename cannot take the place of a folder with content, so the old base goes first, and
    // only after every write has succeeded.
    fs::remove_all(target, ec);
    fs::rename(partial, target, ec);
    if (ec) {
        *error = "cannot move the base into " + target.string();
        return false;
    }
    return true;
}

}  // namespace soundbase
