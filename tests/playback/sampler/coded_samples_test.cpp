// Sound-base samples stored as MP3 or Ogg Vorbis decode to plain 16-bit samples: pitch and level
// kept, the MP3 decoder's delay dropped with the loop points lowered, the left channel of a
// stereo stream kept, and the Ogg record's length kept.
#include "playback/sampler/samples.h"

#include "tests/support/audio_encoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t k44100 = 0xAC440000u;

// A coded record: header, the coded bytes, and the two bytes every record has past its data.
Handle Code(uint16_t flags, uint32_t length, const std::vector<uint8_t>& data, uint32_t loopStart, uint32_t loopEnd)
{
    Handle h = NewHandleMemClear(uint32_t(kEchantillonHeaderSize + data.size() + 2), 0x736F6E20);
    EchantillonInfo info{};
    info.flags = flags;
    info.bits = 16;
    info.rate = k44100;
    info.rootKey = 69;
    info.length = length;
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
    EcritEnteteEchantillon(h, info);
    std::memcpy(*h + kEchantillonHeaderSize, data.data(), data.size());
    return h;
}

std::vector<int16_t> Data16(Handle h, EchantillonInfo* info)
{
    EXPECT_TRUE(LitEnteteEchantillon(h, info));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*h) + kEchantillonHeaderSize;
    std::vector<int16_t> v(std::min<size_t>(info->length, (GetTailleHandle(h) - kEchantillonHeaderSize) / 2));
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(p[2 * i] << 8 | p[2 * i + 1]);
    return v;
}

TEST(CodedSamples, Mp3AndOggDecodeToPlainSamples)
{
    const uint32_t n = 22050;
    std::vector<int16_t> sine = SinusTest(n, 440, 10000), autre = SinusTest(n, 660, 10000);
    std::vector<int16_t> lr;
    for (size_t i = 0; i < n; ++i) lr.push_back(sine[i]), lr.push_back(autre[i]);
    Mp3Options stereo{44100, 2, JOINT_STEREO, 192, false};
    struct Cas {
        const char* nom;
        uint16_t flags;
        std::vector<uint8_t> code;
        uint32_t longueur, debutBoucle, finBoucle;
    } cas[] = {
        {"MP3", kCodageMP3, EncodeMp3Test(sine), n - 1048, 2000 - 1048, 20000 - 1048},
        {"MP3 stereo", kCodageMP3, EncodeMp3Test(lr, stereo), n - 1048, 2000 - 1048, 20000 - 1048},
        {"Ogg Vorbis", kCodageOgg, EncodeOggTest(sine, 1, 44100), n, 2000, 20000},
        {"Ogg Vorbis stereo", kCodageOgg, EncodeOggTest(lr, 2, 44100), n, 2000, 20000},
    };
    for (const Cas& c : cas) {
        Handle h = Code(c.flags, n, c.code, 2000, 20000);
        Handle r = CvtBuffDigit(h, 16, k44100, 0);
        ASSERT_NE(r, nullptr) << c.nom;
        EchantillonInfo info;
        std::vector<int16_t> v = Data16(r, &info);
        EXPECT_EQ(info.flags, 0) << c.nom;
        EXPECT_EQ(info.length, c.longueur) << c.nom;
        EXPECT_EQ(info.loopStart, c.debutBoucle) << c.nom;
        EXPECT_EQ(info.loopEnd, c.finBoucle) << c.nom;
        ASSERT_EQ(v.size(), c.longueur) << c.nom;
        EXPECT_NEAR(NiveauGoertzel(v.data() + 4000, 11025, 440), 10000, 1000) << c.nom;
        EXPECT_LT(NiveauGoertzel(v.data() + 4000, 11025, 660), 500) << c.nom;
        DisposeHandleMem(r);
        DisposeHandleMem(h);
    }
    // Fewer decoded samples than the decoder's delay leave an empty sample, loop at 0.
    Handle h = Code(kCodageMP3, 500, EncodeMp3Test(SinusTest(400, 440, 1000)), 100, 400);
    Handle r = CvtBuffDigit(h, 16, k44100, 0);
    ASSERT_NE(r, nullptr);
    EchantillonInfo info;
    Data16(r, &info);
    EXPECT_EQ(info.length, 0u);
    EXPECT_EQ(info.loopEnd, 0u);
    DisposeHandleMem(r);
    DisposeHandleMem(h);
}

// An Ogg record claiming more samples than its coded bytes can give is refused before anything is
// made for it; one claiming a little more than its stream holds keeps its length, the rest silent.
TEST(CodedSamples, AnOggRecordClaimingMoreThanItsBytesCanHoldIsRefused)
{
    std::vector<uint8_t> code = EncodeOggTest(SinusTest(4000, 440, 10000), 1, 44100);
    Handle lie = Code(kCodageOgg, 0x1FFFFFFF, code, 0, 0);
    EXPECT_EQ(CvtBuffDigit(lie, 16, k44100, 0), nullptr);
    DisposeHandleMem(lie);

    Handle longer = Code(kCodageOgg, 8000, code, 0, 0);
    Handle r = CvtBuffDigit(longer, 16, k44100, 0);
    ASSERT_NE(r, nullptr);
    EchantillonInfo info;
    std::vector<int16_t> v = Data16(r, &info);
    EXPECT_EQ(info.length, 8000u);
    ASSERT_EQ(v.size(), 8000u);
    EXPECT_EQ(v[7999], 0);
    DisposeHandleMem(r);
    DisposeHandleMem(longer);
}

}  // namespace
