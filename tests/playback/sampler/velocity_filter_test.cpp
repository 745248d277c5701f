// Velocity-filtered copies: the filter stages' responses, the normalised filtering, and the cache
// file that keeps the copies from one load to the next (read back, rebuilt when damaged, dropped
// when older than its base file, named per instrument for a score's own templates).
#include "playback/sampler/velocity_filter.h"

#include "playback/sampler/samples.h"
#include "playback/sampler/sound_templates.h"
#include "tests/playback/sampler/sound_base_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <complex>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// |H| of a stage at frequency f.
double Gain(short type, double cutoff, double q, double rate, double f)
{
    // The numerator uses a1 twice, for the current sample and for the one two back, which is why
    // CalculeParamsFiltre fills four coefficients and not five. Here z stands for a one-sample
    // delay, e^(-2πif/rate), so powers of z are delays.
    float a1, a2, b1, b2;
    CalculeParamsFiltre(type, cutoff, q, rate, &a1, &a2, &b1, &b2);
    std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / rate);
    return std::abs((double(a1) + double(a2) * z + double(a1) * z * z) / (1.0 + double(b1) * z + double(b2) * z * z));
}

// The amplitude of frequency f in the signal (one DFT bin).
double Amplitude(const std::vector<int16_t>& s, double f, double rate)
{
    // The factor 2/N turns the sum into the sine's own amplitude when the signal holds a whole
    // number of its cycles; otherwise other tones leak into the result.
    std::complex<double> sum = 0;
    for (size_t i = 0; i < s.size(); i++) sum += double(s[i]) * std::polar(1.0, -2 * std::numbers::pi * f * double(i) / rate);
    return 2 * std::abs(sum) / double(s.size());
}

// Assigning a fresh FiltreBiquad first drops whatever an earlier signal left in the stage, so a
// result depends on these coefficients alone.
void SetStage(FiltreBiquad* f, short type, double cutoff, double q, double rate)
{
    *f = FiltreBiquad{};
    CalculeParamsFiltre(type, cutoff, q, rate, &f->a1, &f->a2, &f->b1, &f->b2);
}

}  // namespace

TEST(VelocityFilter, StagesPassTheirBandAndCutAtTheirCutoff)
{
    // 1 Hz and 22049 Hz stand in for DC and for the Nyquist frequency of 22050 Hz. With q = 1.3
    // the gain at the cutoff is 1/1.3, about 0.77, so a larger q here means more damping, not a
    // sharper peak.
    struct Case {
        short type;
        double f, gain;
    } cases[] = {
        {0, 1, 1.0}, {0, 22049, 0.0}, {0, 2000, 1 / 1.3},  // low-pass: DC whole, Nyquist gone, 1/q at the cutoff
        {1, 1, 0.0}, {1, 22049, 1.0}, {1, 2000, 1 / 1.3},  // high-pass the other way round
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Gain(c.type, 2000, 1.3, 44100, c.f), c.gain, 0.01) << "type " << c.type << " at " << c.f << " Hz";
    // 8000 Hz is two octaves above the cutoff; a second-order slope leaves about 0.06 there, under
    // the limit of 0.1.
    EXPECT_LT(Gain(0, 2000, 1.3, 44100, 8000), 0.1);
}

TEST(VelocityFilter, FilteringKeepsTheInputsRangeAndSilenceStaysSilent)
{
    const double rate = 44100;
    // 4410 samples are 0.1 s, which holds exactly 20 cycles of 200 Hz and 600 of 6000 Hz, so
    // Amplitude measures the two tones without leakage. Their sum stays within ±16000 and fits 16
    // bits.
    std::vector<int16_t> input(4410), output(input.size());
    for (size_t i = 0; i < input.size(); i++)
        input[i] = int16_t(8000 * std::sin(2 * std::numbers::pi * 200 * double(i) / rate) +
                           8000 * std::sin(2 * std::numbers::pi * 6000 * double(i) / rate));
    int inRange = *std::max_element(input.begin(), input.end()) - *std::min_element(input.begin(), input.end());

    // FiltreVelocite takes its stages and mix weights from globals, so they must be set before the
    // call. Both tones start equally strong; at six times the cutoff the low-pass leaves about
    // 1/36 of the high one, below the 5 % allowed.
    SetStage(&filtre1_, 0, 1000, 1.3, rate);
    multFiltre1 = 1, multFiltre2 = 0;
    ASSERT_EQ(FiltreVelocite(long(input.size()), input.data(), output.data()), 1);
    int outRange = *std::max_element(output.begin(), output.end()) - *std::min_element(output.begin(), output.end());
    EXPECT_NEAR(outRange, inRange, 1) << "scaled to the input's peak-to-peak range";
    EXPECT_LT(Amplitude(output, 6000, rate), 0.05 * Amplitude(output, 200, rate)) << "the high tone filtered out";

    // The weight decides how much of the stage is heard: with both weights at 0 the output must
    // equal the input to within one rounding step, although the stage still has its coefficients.
    multFiltre1 = 0;
    ASSERT_EQ(FiltreVelocite(long(input.size()), input.data(), output.data()), 1);
    for (size_t i = 0; i < input.size(); i++) ASSERT_NEAR(output[i], input[i], 1) << "no mix: the input itself";

    // The output starts filled with 77, so the zeros counted below prove that the function wrote
    // all 500 samples and did not just return early.
    std::vector<int16_t> constant(500, 1234), out(500, 77);
    multFiltre1 = 1;
    SetStage(&filtre1_, 1, 1000, 1.3, rate);
    ASSERT_EQ(FiltreVelocite(500, constant.data(), out.data()), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 500) << "a constant input gives silence";
}

// Instruments loaded from an open sound base. The velocity cache files go to the process's
// temporary folder and can outlive a test, so tests that depend on a fresh calculation delete the
// file or ask for a rebuild first.
class VelocityCache : public SoundBase {
protected:
    void SetUp() override
    {
        SoundBase::SetUp();
        Install(Font());
        ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    }
    void TearDown() override
    {
        // The instruments are freed while the base is still open, before the parent closes its
        // files. An instrument that a test has already freed comes through here a second time, so
        // the call must accept one with nothing left to free.
        for (Instrument& ins : instruments) LibereDonneesInstrumentDigit(&ins);
        SoundBase::TearDown();
    }
    // Program 1 loaded with plain samples and a template that filters: soft low-pass, loud
    // high-pass, both at twice the root frequency.
    Instrument* Load(bool embedded = false)
    {
        instruments.emplace_back();
        Instrument* ins = &instruments.back();
        ins->utilise = 1;
        // Id 100 is program 1 of bank 0: melodic ids go up by 100 per program.
        ins->idBase = 100;
        EXPECT_EQ(ChargeDigitStandard(ins), 1);
        ins->tmplEmbarque = embedded;
        SonsInstrument* s = GetSonsInstrument(ins, false);
        // The plain 16-bit copy is made from the source at the source's own rate, so the source
        // handle can be released only after the conversion. Zones that have no source are left
        // alone.
        for (int z = 0; z < kNbZonesDgig; z++) {
            if (s->source[z] == nullptr) continue;
            EchantillonInfo info;
            LitEnteteEchantillon(s->source[z], &info);
            s->jouable[z] = CvtBuffDigit(s->source[z], 16, info.rate, 0);
            LibereHandle(&s->source[z]);
        }
        s->tmpl.velFilter = 1;
        // The first three values are the filter type, the mix in percent and the cutoff as a
        // multiple of the root frequency: {0, 50, 10, 0} at a root of 440 Hz gives a low-pass at
        // 4400 Hz with weight 0.5. The boolean picks the loud side, the index after it the stage.
        SetReglageFiltre(s->tmpl.filterSettings, false, 0, {0, 100, 2, 30});
        SetReglageFiltre(s->tmpl.filterSettings, true, 0, {1, 100, 2, 30});
        return ins;
    }
    static SonsInstrument* Sons(Instrument* ins) { return GetSonsInstrument(ins, false); }
    static std::string Bytes(Handle h)
    {
        // A null handle gives an empty string, so a missing copy shows up as a failed comparison
        // instead of a crash.
        return h == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(*h), GetTailleHandle(h));
    }
    static std::string TmpFile(const char* name)
    {
        // This moves the current folder to the temporary one. A test that needs another current
        // folder must set it after calling TmpFile.
        char folder[kTailleCheminComplet];
        SetPathTmp();
        return std::string(GetNomCheminCourant(folder)) + name;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // A deque, because Load returns pointers to its elements: adding a second instrument at the
    // end leaves the first where it is, which a vector would not guarantee.
    std::deque<Instrument> instruments;
};

TEST_F(VelocityCache, CopiesAreWrittenOnceAndReadBack)
{
    Instrument* ins = Load();
    std::string file = TmpFile("Zarno-100.tmp");
    // A file left by an earlier test would be read back in place of a calculation.
    std::remove(file.c_str());
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 0), 1);
    SonsInstrument* s = Sons(ins);
    ASSERT_NE(s->doux[0], nullptr);
    ASSERT_NE(s->fort[0], nullptr);
    EXPECT_EQ(s->doux[1], nullptr) << "one zone";
    EchantillonInfo plain, soft;
    LitEnteteEchantillon(s->jouable[0], &plain);
    LitEnteteEchantillon(s->doux[0], &soft);
    EXPECT_EQ(soft.length, plain.length);
    EXPECT_EQ(soft.rootKey, plain.rootKey);
    EXPECT_EQ(soft.loopEnd, plain.loopEnd);
    EXPECT_NE(Bytes(s->doux[0]), Bytes(s->jouable[0]));
    EXPECT_NE(Bytes(s->doux[0]), Bytes(s->fort[0]));

    std::string stored = Read(file);
    std::string softBytes = Bytes(s->doux[0]), loudBytes = Bytes(s->fort[0]);
    // The layout is a four-byte tag, then for the one zone the soft copy and the loud copy, each
    // preceded by its length in four bytes.
    ASSERT_EQ(stored.size(), 4 + 4 + softBytes.size() + 4 + loudBytes.size());
    EXPECT_EQ(stored.substr(0, 4), "C100");

    // A changed byte in the file shows that the next load reads the file instead of filtering.
    std::string marked = stored;
    // The first 8 bytes are the tag and the soft copy's length, so this alters byte 30 of the soft
    // copy and leaves the sizes intact.
    marked[8 + 30] ^= 0x55;
    Write(file, marked);
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 0), 1);
    EXPECT_EQ(Bytes(s->doux[0]), marked.substr(8, softBytes.size()));
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 1), 1) << "asked to rebuild";
    EXPECT_EQ(Bytes(s->doux[0]), softBytes);
    EXPECT_EQ(Read(file), stored);
}

TEST_F(VelocityCache, DamagedFilesAreRebuilt)
{
    Instrument* ins = Load();
    std::string file = TmpFile("Zarno-100.tmp");
    std::remove(file.c_str());
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 0), 1);
    const std::string stored = Read(file);
    // The length is stored high byte first at offset 4: 30 becomes 0, 0, 0, 30.
    auto withLength = [&](uint32_t length) {
        std::string s = stored;
        for (int i = 0; i < 4; i++) s[size_t(4 + i)] = char(length >> (24 - 8 * i));
        return s;
    };
    std::string otherRate = stored;
    otherRate[8 + 4] ^= 1;  // the soft copy's rate no longer the sample's
    // "Cut short" still holds a whole soft copy, so the reader must not settle for half a file.
    // 0x7FFFFFF0 stays positive as a signed 32-bit number, so a test for negative lengths would
    // not catch it.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"another magic", "C101" + stored.substr(4)},
        {"cut short", stored.substr(0, stored.size() - 7)},
        {"cut in a length", stored.substr(0, 6)},
        {"a length past the end", withLength(0x7FFFFFF0)},
        {"a length shorter than its header says", withLength(30)},
        {"a copy of another sample", otherRate},
    };
    for (const Case& c : cases) {
        Write(file, c.bytes);
        ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 0), 1) << c.what;
        EXPECT_EQ(Read(file), stored) << c.what << ": written again";
        EXPECT_NE(Sons(ins)->doux[0], nullptr) << c.what;
    }
    EXPECT_TRUE(alerts.messages().empty());
}

TEST_F(VelocityCache, RatesRootKeysAndCutoffsAboveHalfTheRate)
{
    Instrument* ins = Load();
    SonsInstrument* s = Sons(ins);
    EchantillonInfo info;
    LitEnteteEchantillon(s->jouable[0], &info);
    info.rootKey = 0;  // taken as 69: 440 Hz
    // The rate is 16.16 fixed point, hence the shift.
    info.rate = 22050u << 16;
    EcritEnteteEchantillon(s->jouable[0], info);
    // Loud side: stage 1 at 10 × 440 Hz, stage 2 beyond half the rate (switched off).
    SetReglageFiltre(s->tmpl.filterSettings, true, 0, {0, 50, 10, 0});
    SetReglageFiltre(s->tmpl.filterSettings, true, 1, {1, 80, 100, 0});
    // A rebuild is forced so that the filters really run. The loud side is calculated last, which
    // is why the globals checked below hold its settings.
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 1), 1);
    FiltreBiquad expected;
    CalculeParamsFiltre(0, 4400, 1.3, 22050, &expected.a1, &expected.a2, &expected.b1, &expected.b2);
    EXPECT_FLOAT_EQ(filtre1_.a1, expected.a1);
    EXPECT_FLOAT_EQ(filtre1_.b1, expected.b1);
    EXPECT_FLOAT_EQ(multFiltre1, 0.5f);
    EXPECT_FLOAT_EQ(multFiltre2, 0.0f) << "the cutoff above half the rate switches the stage off";
    // The switched-off stage still gets coefficients, with its cutoff held at half the rate: 100 ×
    // 440 = 44000 Hz becomes 11025 Hz.
    CalculeParamsFiltre(1, 11025, 1.3, 22050, &expected.a1, &expected.a2, &expected.b1, &expected.b2);
    EXPECT_FLOAT_EQ(filtre2_.a1, expected.a1);

    EchantillonInfo loud;
    ASSERT_TRUE(LitEnteteEchantillon(s->fort[0], &loud));
    EXPECT_EQ(loud.rate, info.rate) << "filtered at 44100 Hz and brought back";
    EXPECT_NEAR(double(loud.length), double(info.length), 2);
}

TEST_F(VelocityCache, NoFilterFlagOrLayerModeMeansNoCopies)
{
    Instrument* ins = Load();
    SonsInstrument* s = Sons(ins);
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 0), 1);
    ASSERT_NE(s->doux[0], nullptr);
    // Layer mode alone is enough to suppress the copies, with velFilter still set. The call
    // returns 1 all the same: having nothing to filter is not a failure.
    s->tmpl.layerMode = 1;
    EXPECT_EQ(CalculeVelociteSampleCacheInstrument(ins, 0), 1);
    EXPECT_EQ(s->doux[0], nullptr) << "the old copies freed";
    s->tmpl.layerMode = 0;
    s->tmpl.velFilter = 0;
    EXPECT_EQ(CalculeVelociteSampleCacheInstrument(ins, 0), 1);
    EXPECT_EQ(s->fort[0], nullptr);
}

TEST_F(VelocityCache, AFileOlderThanItsBaseFileIsDropped)
{
    Instrument* ins = Load();
    std::string file = TmpFile("Zarno-100.tmp");
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 1), 1);
    ASSERT_TRUE(fs::exists(file));
    std::string base = UserBase() + "Melodic01.rsr";
    ASSERT_TRUE(fs::exists(base));
    // Setting the times an hour apart keeps the comparison independent of the clock and of the
    // file system's time resolution.
    fs::last_write_time(file, fs::last_write_time(base) + std::chrono::hours(1));
    // As the base's indexing calls it: in the base's folder, with the file's name.
    ASSERT_EQ(SetPath(UserBase().c_str(), 0), noErr);
    VerifieDateFichierCache("Melodic01.rsr", 100);
    EXPECT_TRUE(fs::exists(file)) << "newer than the base file";
    fs::last_write_time(file, fs::last_write_time(base) - std::chrono::hours(1));
    VerifieDateFichierCache("Melodic01.rsr", 100);
    EXPECT_FALSE(fs::exists(file));
    char folder[kTailleCheminComplet];
    EXPECT_EQ(std::string(GetNomCheminCourant(folder)), UserBase()) << "the current folder kept";
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 0), 1);
    EXPECT_TRUE(fs::exists(file)) << "the next load writes it again";
}

TEST_F(VelocityCache, AScoresOwnTemplatesFilesAreNamedPerInstrumentAndRemovedWithIt)
{
    // Both instruments have idBase 100, so a file named after the id would be shared between them.
    Instrument* first = Load(true);
    Instrument* second = Load(true);
    char a[300], b[300], again[300];
    ASSERT_TRUE(NomFichierCacheVelocite(first, a, sizeof a));
    ASSERT_TRUE(NomFichierCacheVelocite(second, b, sizeof b));
    ASSERT_TRUE(NomFichierCacheVelocite(first, again, sizeof again));
    EXPECT_STREQ(a, again) << "an instrument keeps its index";
    unsigned long seedA = 0, seedB = 0, indexA = 0, indexB = 0;
    ASSERT_EQ(std::sscanf(a, "Play-%08lx-%08lx.tmp", &seedA, &indexA), 2) << a;
    ASSERT_EQ(std::sscanf(b, "Play-%08lx-%08lx.tmp", &seedB, &indexB), 2) << b;
    EXPECT_EQ(seedA, seedB);
    EXPECT_EQ(indexB, indexA + 1);

    // The name has no folder in it; the file itself is written in the temporary folder.
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(first, 0), 1);
    std::string path = TmpFile(a);
    EXPECT_TRUE(fs::exists(path));
    LibereDonneesInstrumentDigit(first);
    EXPECT_FALSE(fs::exists(path)) << "freed with the instrument's samples";
}
