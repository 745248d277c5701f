// The SoundFont converter: a tiny SoundFont made here converted into a base and read back through
// the Resource Manager (templates, samples, tuning, loops, drum kits), the envelope rule, the
// splitting of large bases, malformed SoundFonts, and Debian's General MIDI SoundFont.
#include "tools/sound_base/sf2.h"
#include "tools/sound_base/sound_base_maker.h"

#include "tests/support/scratch.h"
#include "tests/support/sf2_writer.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

namespace {

constexpr ResType kTemplate = FourCC('D', 'g', 'i', 'g');
constexpr ResType kSample = FourCC('s', 'o', 'n', ' ');
constexpr ResType kString = FourCC('S', 'T', 'R', 'c');
constexpr ResType kVibrato = FourCC('V', 'i', 'b', 'r');

int16_t I16(const std::vector<uint8_t>& b, size_t at) { return int16_t(b[at] << 8 | b[at + 1]); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The resources of one file of a base, read through the Resource Manager.
class BaseFile {
public:
    explicit BaseFile(const std::string& path)
    {
        FSSpec spec;
        if (ToolboxSpecForPath(path.c_str(), &spec) == noErr) refNum_ = FSpOpenResFile(&spec, fsRdPerm);
    }
    ~BaseFile()
    {
        if (refNum_ > 0) CloseResFile(refNum_);
    }
    bool open() const { return refNum_ > 0; }
    std::vector<uint8_t> get(ResType type, short id) const
    {
        UseResFile(refNum_);
        SysHandle h = Get1Resource(type, id);
        if (h == nullptr) return {};
        std::vector<uint8_t> b(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
        ReleaseResource(h);
        return b;
    }
    std::vector<short> ids(ResType type) const
    {
        UseResFile(refNum_);
        std::vector<short> out;
        for (short i = 1, n = Count1Resources(type); i <= n; ++i) {
            SysHandle h = Get1IndResource(type, i);
            short id;
            ResType t;
            Str255 name;
            GetResInfo(h, &id, &t, name);
            out.push_back(id);
            ReleaseResource(h);
        }
        return out;
    }

private:
    short refNum_ = -1;
};

struct SampleHeader {
    int bits, root, highest;
    double rate;
    uint32_t loopStart, loopEnd, length;
    std::vector<int16_t> data;
};

SampleHeader ReadSample(const std::vector<uint8_t>& b)
{
    SampleHeader s{};
    if (b.size() < 22) return s;
    s.bits = I16(b, 2);
    s.rate = U32(b, 4) / 65536.0;
    s.root = int8_t(b[8]);
    s.highest = int8_t(b[9]);
    s.loopStart = U32(b, 10);
    s.loopEnd = U32(b, 14) & 0xFFFFFF;
    s.length = U32(b, 18);
    for (size_t i = 0; i < s.length && 22 + 2 * i + 1 < b.size(); ++i) s.data.push_back(I16(b, 22 + 2 * i));
    return s;
}

// Generator numbers, for writing the fixtures.
enum : uint16_t {
    gAttack = 34, gDecay = 36, gSustain = 37, gRelease = 38, gKeyRange = 43, gVelRange = 44, gAttenuation = 48,
    gCoarse = 51, gFine = 52, gSampleID = 53, gModes = 54, gScale = 56, gExclusive = 57, gVibToPitch = 6,
};

// Two sines (a 441 Hz one looped over its whole periods, a 882 Hz one unlooped), a piano-like
// instrument split at key 64 with a soft and a loud layer on its upper half, the same on bank 8,
// and a drum kit of two keys sharing an exclusive class.
sf2test::Writer TinyFont()
{
    using namespace sf2test;
    Writer w;
    Sample a{"sine441", Sine(1000, 10, 12000)};
    a.loopStart = 100, a.loopEnd = 900;
    a.key = 69;
    Sample b{"sine882", Sine(500, 10, 8000)};
    b.key = 81, b.correction = -20;
    w.samples = {a, b};
    w.instruments.push_back({"Piano",
                             {{Range(gKeyRange, 0, 63), Value(gModes, 1), Value(gAttack, -12000), Value(gSustain, 1000),
                               Value(gDecay, 1200), Value(gRelease, -1200), Value(gSampleID, 0)},
                              {Range(gKeyRange, 64, 127), Range(gVelRange, 0, 63), Value(gAttenuation, 60),
                               Value(gSampleID, 1)},
                              {Range(gKeyRange, 64, 127), Range(gVelRange, 64, 127), Value(gCoarse, 2),
                               Value(gFine, 30), Value(gVibToPitch, 50), Value(gSampleID, 1)}}});
    w.instruments.push_back({"Kit",
                             {{Range(gKeyRange, 42, 42), Value(gScale, 0), Value(gExclusive, 1), Value(gSampleID, 1)},
                              {Range(gKeyRange, 46, 46), Value(gScale, 0), Value(gExclusive, 1), Value(gCoarse, -3),
                               Value(gSampleID, 1)}}});
    w.presets = {{"Piano", 0, 0, 0, {}}, {"Piano bank 8", 24, 8, 0, {Value(gAttenuation, 0)}}, {"Kit", 0, 128, 1, {}}};
    return w;
}

class SoundBaseMaker : public ::testing::Test {
protected:
    bool convert(const std::string& bytes, soundbase::Options options = {})
    {
        sf2::SoundFont font;
        std::string error;
        if (!sf2::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &font, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        bool ok = soundbase::MakeSoundBase(font, scratch.file("GMDigit"), options, &report, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    std::string base(const char* file) const { return scratch.file("GMDigit/Zarno.sdb/") + file; }

    ScratchFolder scratch;
    soundbase::Report report;
};

TEST_F(SoundBaseMaker, TheTinyFontBecomesAFolderBase)
{
    ASSERT_TRUE(convert(TinyFont().bytes()));
    EXPECT_EQ(report.melodicSounds, 2);
    EXPECT_EQ(report.drumSounds, 2);
    EXPECT_TRUE(ScratchFolder::exists(scratch.file("GMDigit/GMParams.rsr")));
    {
        BaseFile main(base("Zarno.rsr"));
        ASSERT_TRUE(main.open());
        std::vector<uint8_t> version = main.get(kString, 1000);
        EXPECT_EQ(std::string(version.begin(), version.end()), std::string("1.0.0", 6));
        EXPECT_TRUE(main.ids(kTemplate).empty());  // the main file holds the version alone
    }
    BaseFile melodic(base("Melodic01.rsr"));
    ASSERT_TRUE(melodic.open());
    EXPECT_EQ(melodic.ids(kTemplate), (std::vector<short>{0, 2480}));  // program 24 of bank 8 is 2480

    std::vector<uint8_t> t = melodic.get(kTemplate, 0);
    ASSERT_EQ(t.size(), 4700u);
    EXPECT_EQ(I16(t, 0), -1);   // no reference sound
    EXPECT_EQ(I16(t, 6), 1000);  // the level as recorded
    ASSERT_EQ(I16(t, 90), 2);   // keys 0-63, then 64 and up with the layer that velocity 100 plays
    const size_t z0 = 92, z1 = 92 + 18;
    SampleHeader low = ReadSample(melodic.get(kSample, I16(t, z0)));
    SampleHeader high = ReadSample(melodic.get(kSample, I16(t, z1)));
    EXPECT_EQ(I16(t, z0 + 8), 1);  // loop mode 1 keeps looping in the release
    EXPECT_EQ(I16(t, z1 + 8), 0);
    EXPECT_EQ(I16(t, z0 + 2), 0);  // a one-millisecond attack is immediate
    // A sustain 100 dB down: the 2 s decay is heard out after 1.04 s (208 chunks); 0.5 s release.
    EXPECT_EQ(I16(t, z0 + 4), 157);
    EXPECT_EQ(I16(t, z0 + 6), 629);
    EXPECT_EQ(t[z0 + 16], 100);
    EXPECT_EQ(I16(t, 92 + 2 * 18), -1);  // zones past the count name no sample

    EXPECT_EQ(low.bits, 16);
    EXPECT_EQ(low.highest, 63);
    EXPECT_EQ(high.highest, 0);  // the last zone serves every key above
    EXPECT_EQ(low.root, 69);
    EXPECT_DOUBLE_EQ(low.rate, 44100);
    EXPECT_EQ(low.loopStart, 100u);
    EXPECT_EQ(low.loopEnd, 900u);
    ASSERT_EQ(low.length, 1000u);
    EXPECT_EQ(low.data, sf2test::Sine(1000, 10, 12000));
    // Coarse +2 and fine +30 with the sample's -20 cents: two semitones lower root, +10 cents in the rate.
    EXPECT_EQ(high.root, 79);
    EXPECT_NEAR(high.rate, 44100 * std::pow(2.0, 10 / 1200.0), 0.01);
    EXPECT_EQ(high.loopEnd, high.loopStart);  // no loop
    EXPECT_EQ(melodic.get(kVibrato, 0).size(), 8u);
    EXPECT_EQ(I16(melodic.get(kVibrato, 0), 6), 50);  // the depth in cents

    BaseFile drums(base("Drums01.rsr"));
    ASSERT_TRUE(drums.open());
    EXPECT_EQ(drums.ids(kTemplate), (std::vector<short>{20042, 20046}));
    for (int key : {42, 46}) {
        std::vector<uint8_t> d = drums.get(kTemplate, short(20000 + key));
        ASSERT_EQ(d.size(), 4700u);
        EXPECT_EQ(I16(d, 2), key);  // the fixed key
        EXPECT_EQ(I16(d, 4), 1);    // the exclusive class becomes the exclusive group
        SampleHeader s = ReadSample(drums.get(kSample, I16(d, 92)));
        // At scale tuning 0 every key plays the sample at its own pitch, tuned by the zone:
        // played at the fixed key, root = key plays it as recorded, 3 semitones down for key 46.
        EXPECT_EQ(s.root, key == 42 ? 42 : 49) << key;
        EXPECT_NEAR(s.rate, 44100 * std::pow(2.0, -20 / 1200.0), 0.01) << key;
    }
}

TEST_F(SoundBaseMaker, AttenuationScalesTheSampleData)
{
    sf2test::Writer w = TinyFont();
    // Only the soft layer covers velocity 100 now: its 6 dB attenuation halves the data.
    w.instruments[0].zones[1][1] = sf2test::Range(gVelRange, 0, 110);
    w.instruments[0].zones[2][1] = sf2test::Range(gVelRange, 111, 127);
    ASSERT_TRUE(convert(w.bytes()));
    BaseFile melodic(base("Melodic01.rsr"));
    std::vector<uint8_t> t = melodic.get(kTemplate, 0);
    SampleHeader high = ReadSample(melodic.get(kSample, I16(t, 92 + 18)));
    std::vector<int16_t> source = sf2test::Sine(500, 10, 8000);
    ASSERT_EQ(high.data.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) EXPECT_NEAR(high.data[i], source[i] * 0.501187, 1) << i;
}

TEST(SoundBaseEnvelope, TimesBecomeChunkRates)
{
    struct Case {
        int32_t attack, decay, sustain, release;
        int16_t a, d, r;
    } cases[] = {
        // 0.5 s attack: 32767 / (4 a) chunks = 100 chunks; sustain full: no decay; 1 s release
        // reaches -50 dB at 0.52 s = 104 chunks: r = 32767 / 104.2.
        {-1200, 0, 0, 0, 82, 0, 315},
        {-12000, 0, 100, -12000, 0, 0, 32767},  // a sustain within 10 dB holds; the shortest release is a chunk
        {0, 1200, 1000, 1200, 41, 157, 157},     // 2 s to fall 96 dB: heard out in 1.04 s
        {0, 0, 200, 0, 41, 786, 315},            // a sustain 20 dB down: 1 s for 96 dB, 0.21 s for 20
        {8000, 8000, 1440, 8000, 1, 3, 3},       // the longest times
    };
    for (const Case& c : cases) {
        soundbase::Envelope e = soundbase::ConvertEnvelope(c.attack, c.decay, c.sustain, c.release);
        EXPECT_EQ(e.attack, c.a) << c.attack;
        EXPECT_EQ(e.decay, c.d) << c.decay << " " << c.sustain;
        EXPECT_EQ(e.release, c.r) << c.release;
    }
}

TEST(SoundBaseIds, MelodicAndDrumIds)
{
    EXPECT_EQ(soundbase::MelodicSoundId(0, 0), 0);
    EXPECT_EQ(soundbase::MelodicSoundId(8, 24), 2480);
    EXPECT_EQ(soundbase::MelodicSoundId(16, 1), 100 + 60 + 1);
    EXPECT_EQ(soundbase::MelodicSoundId(100, 1), -1);
    EXPECT_EQ(soundbase::DrumSoundId(0, 35), 20035);
    EXPECT_EQ(soundbase::DrumSoundId(2, 0), 20250);
    EXPECT_EQ(soundbase::DrumSoundId(64, 0), -1);
    EXPECT_EQ(soundbase::DrumSoundId(0, 125), -1);
}

// A small file limit splits the sounds over several files, each holding its templates' samples.
TEST_F(SoundBaseMaker, LargeBasesAreSplitKeepingEachSoundWithItsSamples)
{
    sf2test::Writer w = TinyFont();
    for (int program = 1; program < 20; ++program) w.presets.push_back({"More", program, 0, 0, {}});
    soundbase::Options options;
    options.maxFileBytes = 20000;
    ASSERT_TRUE(convert(w.bytes(), options));
    EXPECT_EQ(report.melodicSounds, 21);
    int files = 0, templates = 0;
    for (int n = 1; ScratchFolder::exists(base(("Melodic" + std::string(n < 10 ? "0" : "") + std::to_string(n) +
                                                 ".rsr").c_str()));
         ++n) {
        BaseFile f(base(("Melodic" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".rsr").c_str()));
        ASSERT_TRUE(f.open());
        ++files;
        for (short id : f.ids(kTemplate)) {
            ++templates;
            std::vector<uint8_t> t = f.get(kTemplate, id);
            for (int z = 0; z < I16(t, 90); ++z)
                EXPECT_FALSE(f.get(kSample, I16(t, 92 + 18 * size_t(z))).empty()) << n << " " << id << " " << z;
        }
    }
    EXPECT_GT(files, 3);
    EXPECT_EQ(templates, 21);
}

TEST(SoundFontReader, MalformedFilesAreRefused)
{
    const std::string good = TinyFont().bytes();
    auto withByte = [&](size_t at, uint8_t v) {
        std::string s = good;
        s[at] = char(v);
        return s;
    };
    size_t pdta = good.find("pdta");
    size_t shdr = good.find("shdr");
    size_t igen = good.find("igen");
    size_t pgen = good.find("pgen");
    size_t phdr = good.find("phdr");
    ASSERT_NE(pdta, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"not a SoundFont", good.substr(0, 8) + "WAVE" + good.substr(12)},
        {"a list longer than the file", withByte(pdta - 2, 0x7F)},
        {"a sample past the data", withByte(shdr + 8 + 24 + 3, 0x40)},
        {"a zone naming a missing sample", withByte(igen + 8 + 6 * 4 + 2, 0x33)},
        {"a preset naming a missing instrument", withByte(pgen + 8 + 2, 0x09)},
        {"a preset's zones past the bag table", withByte(phdr + 8 + 38 + 24 + 1, 0x70)},
    };
    for (const Case& c : cases) {
        sf2::SoundFont font;
        std::string error;
        EXPECT_FALSE(sf2::Read(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &font, &error))
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Every truncation reads or refuses without reading past the end (the sanitizers watch).
    for (size_t n = 0; n < good.size(); n += 7) {
        sf2::SoundFont font;
        std::string error;
        sf2::Read(reinterpret_cast<const uint8_t*>(good.data()), n, &font, &error);
    }
}

// Debian's General MIDI SoundFont, when installed: every program and the drum kit's keys, each
// template's samples in its file, rates below the field's limit and loops inside the samples.
TEST_F(SoundBaseMaker, TheGeneralMidiFontCoversEveryProgram)
{
    const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    sf2::SoundFont font;
    std::string error;
    ASSERT_TRUE(sf2::ReadFile(path, &font, &error)) << error;
    ASSERT_TRUE(soundbase::MakeSoundBase(font, scratch.file("GMDigit"), {}, &report, &error)) << error;
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    std::set<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.file("GMDigit/Zarno.sdb"))) {
        std::string name = entry.path().filename().string();
        if (name == "Zarno.rsr") continue;
        BaseFile f(entry.path().string());
        ASSERT_TRUE(f.open()) << name;
        for (short id : f.ids(kTemplate)) {
            ids.insert(id);
            std::vector<uint8_t> t = f.get(kTemplate, id);
            int zones = I16(t, 90);
            ASSERT_TRUE(zones >= 1 && zones <= 256) << id;
            int previousTop = -1;
            for (int z = 0; z < zones; ++z) {
                SampleHeader s = ReadSample(f.get(kSample, I16(t, 92 + 18 * size_t(z))));
                ASSERT_EQ(s.bits, 16) << id << " zone " << z;
                EXPECT_GT(s.length, 0u);
                EXPECT_LT(s.rate, 65536.0);
                EXPECT_LE(s.loopStart, s.loopEnd);
                EXPECT_LE(s.loopEnd, s.length);
                // Zones rise by their top key; the last one has none.
                if (z + 1 < zones) {
                    EXPECT_GT(s.highest, previousTop) << id;
                    previousTop = s.highest;
                } else {
                    EXPECT_EQ(s.highest, 0) << id;
                }
            }
        }
    }
    for (int program = 0; program < 128; ++program) EXPECT_TRUE(ids.count(program * 100)) << program;
    for (int key = 35; key <= 81; ++key) EXPECT_TRUE(ids.count(20000 + key)) << key;
}

}  // namespace
