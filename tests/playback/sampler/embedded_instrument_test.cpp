// Instruments whose sound a native score carries itself: the file's sample set read, converted
// into a template and plain samples when the sampler loads it, and played by the sequencer into
// a WAV (pitch by zero crossings, level, no clipping); the velocity-filtered copies made for a
// set that asks for them; sample sets whose blocks do not hold refused with nothing kept.
#include "platform/files/current_file.h"
#include "playback/sampler/instruments.h"
#include "playback/sampler/samples.h"
#include "playback/sampler/sound_templates.h"
#include "playback/sequencer/output_devices.h"
#include "score/native/native_document.h"
#include "score/native/native_primitives.h"
#include "tests/playback/sequencer/playback_fixture.h"
#include "tests/support/native_fixtures.h"
#include "tests/support/native_writer.h"
#include "tests/support/wav_reader.h"
#include "toolbox/sound/sound_manager.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Turns seconds into frame indexes and crossings into hertz, so the pitch figures below hold only
// for a WAV written at this rate.
constexpr double kRate = 44100;

// 400 big-endian 16-bit values, 8 periods of a sine: 882 Hz at its own rate of 44100 Hz.
std::vector<uint8_t> SineBytes()
{
    std::vector<uint8_t> b;
    for (int i = 0; i < 400; i++) {
        // The cast through int16_t gives negative values their two's complement bits: -12000 would
        // become 0xD120, pushed as D1 and then 20. Eight whole periods fit in the 400 values, so
        // the end joins the start without a step when looped.
        auto v = uint16_t(int16_t(std::lround(12000 * std::sin(2 * M_PI * 8 * i / 400.0))));
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    return b;
}

class EmbeddedInstrument : public NativePlaybackTest {
protected:
    void SetUp() override
    {
        NativePlaybackTest::SetUp();
        RetireJournal();  // the real sampler and mixer
        RegisterInstrumentScoreHooks();
    }
    // A file of one measure of four quarters (C4, G4, C5, C4) played by a sampled instrument of
    // the file with one looped zone.
    PartitionHandle Load(bool filter)
    {
        NativeDocument d = MinimalNativeDocument();
        d.scores[0].measures.assign(2, NativeMeasure{});
        // At 120 a quarter lasts 0.5 s, the spacing the pitch test uses to find each note.
        d.scores[0].value = 120;
        NativeStaff staff;
        staff.signs.assign(4, NativeSign{});
        const int8_t pitches[4] = {60, 67, 72, 60};
        for (int k = 0; k < 4; k++) staff.signs[size_t(k)].code = pitches[k];
        d.scores[0].staves.push_back(staff);
        NativeInstrument instrument;
        instrument.device = kOrganeEchantillons;
        instrument.digitChunk = true;
        instrument.digit.format = 0x300;
        instrument.digit.zones = 1;
        instrument.digit.playable = true;
        instrument.digit.filter = filter;
        instrument.digit.samples = {SineBytes()};
        d.scores[0].instruments.push_back(instrument);
        std::string path = scratch_.file("embedded.mus");
        EXPECT_TRUE(WriteNativeDocument(d).SaveFile(path));
        // ChargeMusiqueStandard takes no path: it reads the file opened here, which must stay open
        // until the load returns.
        EXPECT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        EXPECT_EQ(1, ChargeMusiqueStandard(&document_)) << GetRaisonErreurLectureNative();
        CloseFile();
        // The EXPECTs above do not stop a failed load, so this keeps partitions[0] from being read
        // in an empty document; callers assert on the null.
        if (document_.nbPartitions < 1) return nullptr;
        PartitionHandle s = document_.partitions[0];
        partitions_.push_back(s);
        return s;
    }
};

TEST_F(EmbeddedInstrument, PlaysTheScoresOwnSamplesAtPitch)
{
    PartitionHandle s = Load(false);
    ASSERT_NE(s, nullptr);
    Instrument* ins = GetInstrument(s, 0);
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(ins->tmplEmbarque, 1) << "the file's set carries samples";
    std::string wav = scratch_.file("embedded.wav");
    // The path and the back end are set before LanceMusique starts the output.
    ToolboxSetSoundFile(wav.c_str());
    ToolboxSetSoundBackEnd("wav");
    ASSERT_EQ(1, LanceMusique(&document_));
    SonsInstrument* sons = GetSonsInstrument(ins, false);
    ASSERT_NE(sons, nullptr);
    EXPECT_EQ(sons->tmpl.nbZones, 1);
    EXPECT_EQ(sons->tmpl.fixedKey, 60);
    EXPECT_NE(sons->source[0], nullptr) << "the converted source is kept";
    EXPECT_EQ(sons->fort[0], nullptr) << "no filtered copies without the filter flag";
    JoueJusquALaFin(20);
    ArreteMusique(1);
    // Closed before ReadWav opens the same path.
    ToolboxCloseSoundFile();

    WavContents w = ReadWav(wav);
    ASSERT_TRUE(w.ok);
    // Leading silence is dropped so that index 0 is the start of the first note; once a non-zero
    // frame is seen, later zeros are kept, or the timing would shift.
    std::vector<int> left;
    for (size_t f = 0; f < w.Frames(); f++)
        if (!left.empty() || w.At(f, 0) != 0) left.push_back(w.At(f, 0));
    // The last window below ends at frame 83790, so 88200 frames keep its unchecked indexing
    // inside the vector.
    ASSERT_GT(left.size(), size_t(2 * kRate));
    int peak = 0;
    for (int v : left) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 3000);
    EXPECT_LT(peak, 32767);
    // The zone's key is 60, so C4 plays at the sample's own 882 Hz; G4, 7 semitones up, is about
    // 1321.5 Hz, and C5 is double.
    const double expected[4] = {882.0, 882.0 * std::pow(2.0, 7 / 12.0), 1764.0, 882.0};
    for (int k = 0; k < 4; k++) {
        // Each window starts 0.1 s into its note and lasts 0.3 s, clear of the attack and of the
        // next note: for k = 1 it covers frames 26460 to 39690.
        size_t from = size_t((0.5 * k + 0.1) * kRate), to = from + size_t(0.3 * kRate);
        int crossings = 0;
        // A sine changes sign twice a period, so 882 Hz gives about 529 changes in 13230 frames,
        // and 529 / 2 * 44100 / 13230 is 881.7 Hz, well within the 1% allowed.
        for (size_t i = from + 1; i < to; i++) crossings += (left[i - 1] < 0) != (left[i] < 0);
        double hz = crossings / 2.0 * kRate / double(to - from);
        EXPECT_NEAR(hz, expected[k], expected[k] * 0.01) << "note " << k;
    }
}

TEST_F(EmbeddedInstrument, ASetWithTheVelocityFilterGetsItsFilteredCopies)
{
    PartitionHandle s = Load(true);
    ASSERT_NE(s, nullptr);
    ToolboxSetSoundBackEnd("null");
    ASSERT_EQ(1, LanceMusique(&document_));
    SonsInstrument* sons = GetSonsInstrument(GetInstrument(s, 0), false);
    ASSERT_NE(sons, nullptr);
    EXPECT_EQ(sons->tmpl.velFilter, 1);
    EXPECT_NE(sons->fort[0], nullptr);
    EXPECT_NE(sons->doux[0], nullptr);
    ArreteMusique(1);
}

// A set as the reader leaves it, with one zone holding `block` as its sample.
struct Set {
    DigitInstrument d{};
    explicit Set(const std::vector<uint8_t>& header, uint32_t dataBytes, int16_t zones = 1)
    {
        d.avecEchantillons = 1;
        d.nbZones = zones;
        // The bytes after the header stay zero; only their number matters to the checks. A 10-byte
        // header with no data makes a block too short to hold a header.
        Handle h = NewHandleMemClear(uint32_t(header.size()) + dataBytes, FourCC('t', 'e', 's', 't'));
        std::memcpy(*h, header.data(), header.size());
        d.echantillons[0] = h;
    }
    // Frees the set's own block only; handles put in sons.source are freed by each test.
    ~Set() { LibereHandle(&d.echantillons[0]); }
};

std::vector<uint8_t> Header(int16_t bits, uint32_t rate, uint32_t length, uint16_t flags = 0x4000)
{
    EnteteEchantillon e{};
    e.drapeaux = flags;
    e.valeur = bits;
    // The rate is 16.16 fixed point, hence the shifts by 16 in the callers.
    e.valeur32 = rate;
    e.octets[0] = 60;
    e.valeurs[0] = 0;
    e.valeurs[1] = length;
    e.valeurs[2] = length;
    std::vector<uint8_t> b(sizeof e);
    // Copied in the machine's own byte order, unlike the big-endian sample values of SineBytes.
    std::memcpy(b.data(), &e, sizeof e);
    return b;
}

TEST(EmbeddedSampleSets, BlocksThatDoNotHoldAreRefused)
{
    // 100 samples of 16 bits need 200 bytes, so a length of 101 needs 202 and is refused.
    // 0x80000000 samples doubled would wrap to 0 in 32 bits and seem to fit. The cases with wrong
    // bits or no rate have ample data, so only that field can cause the refusal.
    struct Case {
        const char* what;
        std::vector<uint8_t> header;
        uint32_t dataBytes;
        bool ok;
    } cases[] = {
        {"a plain 16-bit sample", Header(16, 44100u << 16, 100), 200, true},
        {"an 8-bit sample", Header(8, 22050u << 16, 100), 100, true},
        {"plain data shorter than its length", Header(16, 44100u << 16, 101), 200, false},
        {"a length near the 32-bit limit", Header(16, 44100u << 16, 0x80000000u), 200, false},
        {"bits that are neither 8 nor 16", Header(12, 44100u << 16, 10), 200, false},
        {"no rate", Header(16, 0, 10), 200, false},
        {"a block shorter than its header", std::vector<uint8_t>(10, 0), 0, false},
    };
    for (const Case& c : cases) {
        Set set(c.header, c.dataBytes);
        // Zeroed, so a null source after a refusal shows that nothing was stored.
        SonsInstrument sons{};
        EXPECT_EQ(CvtDigitInstrumentEnSons(&set.d, &sons), c.ok ? 1 : 0) << c.what;
        EXPECT_EQ(sons.source[0] != nullptr, c.ok) << c.what;
        if (c.ok) {
            EchantillonInfo info;
            ASSERT_TRUE(LitEnteteEchantillon(sons.source[0], &info));
            EXPECT_EQ(info.length, 100u);
            EXPECT_EQ(info.rootKey, 60);
            // The 8-bit case is also asked for 16 bits here, at its own rate.
            Handle plain = CvtBuffDigit(sons.source[0], 16, info.rate, 0);
            EXPECT_NE(plain, nullptr) << c.what;
            LibereHandle(&plain);
        }
        for (Handle& h : sons.source) LibereHandle(&h);
    }
    // Zone counts out of range are held to the template's 0..256.
    for (int16_t zones : {int16_t(-5), int16_t(300)}) {
        // Only the first slot holds a block, whatever the zone count claims; a wrong count is
        // brought into range and the set still converts.
        Set set(Header(16, 44100u << 16, 100), 200, zones);
        SonsInstrument sons{};
        EXPECT_EQ(CvtDigitInstrumentEnSons(&set.d, &sons), 1);
        EXPECT_GE(sons.tmpl.nbZones, 0);
        EXPECT_LE(sons.tmpl.nbZones, 256);
        for (Handle& h : sons.source) LibereHandle(&h);
    }
}

}  // namespace
