// Ogg Vorbis and MP3 decoding of streams the tests encode: pitch and level of a decoded sine,
// chained Ogg streams, non-Ogg data short and long, the capacities of a memory decode, and the
// MP3 frame scan across channel modes, CRC, the lower rates, filler, and MPEG-2.5 headers.
#include "platform/codecs/mpeg_audio.h"
#include "platform/codecs/ogg_vorbis.h"

#include "platform/core/memory.h"
#include "tests/support/audio_encoders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Copies the samples out, so they stay usable after the handle is released. The handle's size is
// in bytes and each sample takes two; the handle must not be null.
std::vector<int16_t> Pcm(Handle h)
{
    const int16_t* p = reinterpret_cast<const int16_t*>(*h);
    return std::vector<int16_t>(p, p + GetTailleHandle(h) / 2);
}

TEST(OggDecoding, SineKeepsPitchAndLevel)
{
    std::vector<int16_t> sine = SinusTest(44100, 440, 10000);
    std::vector<uint8_t> ogg = EncodeOggTest(sine, 1, 44100);
    ASSERT_FALSE(ogg.empty());
    uint32_t rate = 0;
    // The starting 9 is neither mono nor stereo, so the check below fails if the decoder leaves
    // the value untouched.
    uint8_t stereo = 9, flag = 0;
    uint16_t bits = 0;
    // One second of mono takes 44,100 x 2 = 88,200 bytes, well below the 200,000 allowed. The
    // negative sign makes the capacity an upper bound, so the handle ends up as long as the sound.
    Handle h = DecodeMemoryOgg(ogg.data(), long(ogg.size()), -200000, &rate, &stereo, &bits, &flag);
    ASSERT_NE(h, nullptr);
    // The rate is 16.16 fixed point. 44100 << 16 is 2,890,137,600, which fits 32 bits only when
    // unsigned, hence the u suffix.
    EXPECT_EQ(rate, 44100u << 16);
    EXPECT_EQ(stereo, 0);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(flag, 1);
    std::vector<int16_t> v = Pcm(h);
    EXPECT_NEAR(double(v.size()), 44100, 2048);
    // Measures half a second away from both ends. 22,050 samples hold exactly 220 cycles of 440 Hz
    // and 500 of 1000 Hz, so the first tone does not spill into the second measurement.
    EXPECT_NEAR(NiveauGoertzel(v.data() + 10000, 22050, 440), 10000, 800);
    EXPECT_LT(NiveauGoertzel(v.data() + 10000, 22050, 1000), 100);
    LibereHandle(&h);
}

TEST(OggDecoding, ChainedStreamsAndStereoDecodeInTurn)
{
    std::vector<uint8_t> a = EncodeOggTest(SinusTest(22050, 440, 8000), 1, 44100, 1);
    std::vector<uint8_t> b = EncodeOggTest(SinusTest(22050, 880, 8000), 1, 44100, 2);
    // Chaining is plain concatenation of two complete streams; the decode must run on into the
    // second, giving about 22,050 + 22,050 samples.
    a.insert(a.end(), b.begin(), b.end());
    Handle h = DecodeMemoryOgg(a.data(), long(a.size()), -400000, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> v = Pcm(h);
    ASSERT_NEAR(double(v.size()), 44100, 4096);
    // The first window covers samples 4,000 to 15,025, inside the first stream. The second starts
    // 15,000 samples before the end, inside the second stream, so each tone is measured alone.
    EXPECT_NEAR(NiveauGoertzel(v.data() + 4000, 11025, 440), 8000, 800);
    EXPECT_NEAR(NiveauGoertzel(v.data() + v.size() - 15000, 11025, 880), 8000, 800);
    LibereHandle(&h);

    // Two channels come interleaved.
    std::vector<int16_t> lr(2 * 22050);
    std::vector<int16_t> l = SinusTest(22050, 440, 8000), r = SinusTest(22050, 660, 4000);
    for (size_t i = 0; i < l.size(); ++i) lr[2 * i] = l[i], lr[2 * i + 1] = r[i];
    std::vector<uint8_t> s = EncodeOggTest(lr, 2, 44100);
    uint8_t stereo = 0;
    h = DecodeMemoryOgg(s.data(), long(s.size()), -400000, nullptr, &stereo, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(stereo, 1);
    std::vector<int16_t> g, d;
    v = Pcm(h);
    // Splits the pairs back into left and right. The tones differ in pitch and level, so swapped
    // or mixed channels would fail the two checks that follow.
    for (size_t i = 0; i + 1 < v.size(); i += 2) g.push_back(v[i]), d.push_back(v[i + 1]);
    EXPECT_NEAR(NiveauGoertzel(g.data() + 4000, 11025, 440), 8000, 800);
    EXPECT_NEAR(NiveauGoertzel(d.data() + 4000, 11025, 660), 4000, 400);
    LibereHandle(&h);
}

TEST(OggDecoding, NonOggDataAndCapacities)
{
    // Fewer than one read of data that holds no page is empty data; a whole read of it is refused.
    for (size_t n : {size_t(100), size_t(8191), size_t(8192), size_t(20000)}) {
        std::vector<uint8_t> bruit(n, 0x5A);
        Handle h = DecodeMemoryOgg(bruit.data(), long(n), -1000, nullptr, nullptr, nullptr, nullptr);
        if (n < 8192) {
            ASSERT_NE(h, nullptr) << n;
            EXPECT_EQ(GetTailleHandle(h), 0u) << n;
        } else {
            EXPECT_EQ(h, nullptr) << n;
        }
        // Also reached with a null handle, in the cases where the data was refused.
        LibereHandle(&h);
    }
    std::vector<uint8_t> ogg = EncodeOggTest(SinusTest(4410, 440, 8000), 1, 44100);
    Handle h = DecodeMemoryOgg(ogg.data(), long(ogg.size()), -1000000, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    // The full decode serves as the reference, in bytes, for the capacities below.
    const uint32_t decodes = GetTailleHandle(h);
    std::vector<int16_t> tout = Pcm(h);
    LibereHandle(&h);
    // Makes sure that the capacities of 400 really cut the sound short.
    ASSERT_GT(decodes, 1000u);
    struct Cas {
        // A negative capacity is a ceiling and the handle shrinks to the sound; a positive one is
        // the exact size. If the sound took 8,820 bytes, -9,220 would give 8,820 and 9,220 would
        // give 9,220. Both 400 and -400 cut it to 400.
        long capacite;
        uint32_t taille;
    } cas[] = {{-long(decodes) - 400, decodes}, {long(decodes) + 400, decodes + 400}, {400, 400}, {-400, 400}};
    for (const Cas& c : cas) {
        h = DecodeMemoryOgg(ogg.data(), long(ogg.size()), c.capacite, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(h, nullptr) << c.capacite;
        EXPECT_EQ(GetTailleHandle(h), c.taille) << c.capacite;
        std::vector<int16_t> v = Pcm(h);
        for (size_t i = 0; i < v.size(); ++i) {
            // Samples within the sound must equal the reference, and padding past its end must be
            // silence.
            ASSERT_EQ(v[i], i < tout.size() ? tout[i] : 0) << c.capacite << " at " << i;
        }
        LibereHandle(&h);
    }
}

// What an MP3 decode hands on, granule by granule.
std::vector<int16_t> gGranules;
// The channel count passed with each granule. Both lists are globals because the output callback
// has no context argument.
std::vector<short> gCanaux;
// A granule is 576 samples for each channel, so a stereo one holds 1,152 interleaved values.
// Returning 0 lets the decoding go on.
int Collecte(const int16_t* s, short channels)
{
    gCanaux.push_back(channels);
    gGranules.insert(gGranules.end(), s, s + 576 * channels);
    return 0;
}

// Clears the collected sound first, so the globals describe only the latest decode; a test that
// compares two must save what it needs in between.
short DecodeMp3(const std::vector<uint8_t>& data, long* rate, short* stereo)
{
    gGranules.clear();
    gCanaux.clear();
    return MP3DecodeMemory(data.data(), long(data.size()), Collecte, rate, stereo);
}

TEST(Mp3Decoding, ModesRatesAndCrc)
{
    struct Cas {
        const char* nom;
        Mp3Options o;
    } cas[] = {
        {"mono", {44100, 1, MONO, 128, false}},
        {"stereo", {44100, 2, STEREO, 192, false}},
        {"joint stereo", {44100, 2, JOINT_STEREO, 128, false}},
        {"dual channel", {44100, 2, DUAL_CHANNEL, 192, false}},
        {"CRC", {44100, 1, MONO, 128, true}},
        {"MPEG-2 low rate", {22050, 1, MONO, 64, false}},
        {"MPEG-2 stereo", {24000, 2, JOINT_STEREO, 96, false}},
    };
    for (const Cas& c : cas) {
        // As many samples as the rate makes each case one second long.
        const size_t n = size_t(c.o.rate);
        std::vector<int16_t> l = SinusTest(n, 440, 10000, c.o.rate), r = SinusTest(n, 660, 5000, c.o.rate);
        std::vector<int16_t> pcm;
        for (size_t i = 0; i < n; ++i) {
            pcm.push_back(l[i]);
            if (c.o.channels == 2) pcm.push_back(r[i]);
        }
        std::vector<uint8_t> mp3 = EncodeMp3Test(pcm, c.o);
        ASSERT_FALSE(mp3.empty()) << c.nom;
        long rate = 0;
        short stereo = 9;
        ASSERT_EQ(DecodeMp3(mp3, &rate, &stereo), 0) << c.nom;
        EXPECT_EQ(rate, c.o.rate) << c.nom;
        EXPECT_EQ(stereo, c.o.channels == 2 ? 1 : 0) << c.nom;
        ASSERT_FALSE(gCanaux.empty()) << c.nom;
        for (short k : gCanaux) ASSERT_EQ(k, c.o.channels) << c.nom;
        size_t frames = gGranules.size() / size_t(c.o.channels);
        EXPECT_GE(frames, n) << c.nom;
        // The encoder's delay and padding may lengthen the sound by less than four frames of 1,152
        // samples: at 44,100 Hz the count must stay below 48,708.
        EXPECT_LT(frames, n + 4 * 1152) << c.nom;
        std::vector<int16_t> g, d;
        for (size_t i = 0; i < frames; ++i) {
            g.push_back(gGranules[i * size_t(c.o.channels)]);
            // With one channel the added index is 0 and d repeats g; with two it is 1, the right
            // channel.
            d.push_back(gGranules[i * size_t(c.o.channels) + size_t(c.o.channels - 1)]);
        }
        const size_t fenetre = n / 2;
        // The middle half second holds 220 whole cycles of 440 Hz and 330 of 660 Hz whatever the
        // rate, since n equals the rate.
        EXPECT_NEAR(NiveauGoertzel(g.data() + n / 4, fenetre, 440, c.o.rate), 10000, 1000) << c.nom;
        if (c.o.channels == 2) { EXPECT_NEAR(NiveauGoertzel(d.data() + n / 4, fenetre, 660, c.o.rate), 5000, 600) << c.nom; }
    }
}

TEST(Mp3Decoding, FrameScan)
{
    std::vector<uint8_t> mp3 = EncodeMp3Test(SinusTest(22050, 440, 10000));
    long rate = 0;
    short stereo = 0;
    ASSERT_EQ(DecodeMp3(mp3, &rate, &stereo), 0);
    // The number of values from one clean copy, which the later streams are compared with.
    const size_t seul = gGranules.size();

    // 0xFF filler before the stream and between two copies is passed over, never a header.
    std::vector<uint8_t> rempli(300, 0xFF);
    rempli.insert(rempli.end(), mp3.begin(), mp3.end());
    rempli.insert(rempli.end(), 200, 0xFF);
    rempli.insert(rempli.end(), mp3.begin(), mp3.end());
    ASSERT_EQ(DecodeMp3(rempli, &rate, &stereo), 0);
    // Allows a difference of two mono granules around the joins.
    EXPECT_NEAR(double(gGranules.size()), 2.0 * double(seul), 2 * 576);

    // MPEG-2.5 ends the decoding: an error when it comes first, the end when it follows.
    Mp3Options bas{11025, 1, MONO, 32, false};
    std::vector<uint8_t> m25 = EncodeMp3Test(SinusTest(11025, 440, 10000, 11025), bas);
    ASSERT_FALSE(m25.empty());
    // A marker value: a decode that finds no acceptable header must leave the rate alone.
    rate = 7;
    EXPECT_EQ(DecodeMp3(m25, &rate, &stereo), -1);
    EXPECT_EQ(rate, 7) << "no header reported";
    std::vector<uint8_t> suite = mp3;
    suite.insert(suite.end(), m25.begin(), m25.end());
    ASSERT_EQ(DecodeMp3(suite, &rate, &stereo), 0);
    // An exact match, so the MPEG-2.5 frames add no granule to the sound before them.
    EXPECT_EQ(gGranules.size(), seul);
    EXPECT_EQ(rate, 44100);

    // No header at all, and an output that stops, fail.
    std::vector<uint8_t> bruit(5000, 0x11);
    EXPECT_EQ(DecodeMp3(bruit, &rate, &stereo), -1);
    // The callback returns 1 at its first granule, and that stop is reported as a failure although
    // the stream is good.
    EXPECT_EQ(MP3DecodeMemory(mp3.data(), long(mp3.size()), [](const int16_t*, short) { return 1; }, &rate, &stereo),
              -1);
    // A free-format header (bitrate index 0) is refused.
    std::vector<uint8_t> libre = {0xFF, 0xFB, 0x00, 0xC4};
    // Zeros after the header give it room for a frame body, so the data does not simply end after
    // four bytes.
    libre.resize(4000, 0);
    EXPECT_EQ(DecodeMp3(libre, &rate, &stereo), -1);
}

// The fuzz targets' seeds: small streams of each shape the decoders take.
TEST(AudioCodecCorpus, WritesSeeds)
{
    const char* folder = std::getenv("ZV_WRITE_CODEC_CORPUS");
    // GTEST_SKIP returns from the test, so the folder is known to be set below.
    if (folder == nullptr) GTEST_SKIP() << "set ZV_WRITE_CODEC_CORPUS to write the seed files";
    // A failed ASSERT inside the lambda leaves only the lambda, so the remaining seeds are still
    // attempted.
    auto ecrit = [&](const std::string& nom, const std::vector<uint8_t>& v) {
        FILE* f = std::fopen((std::string(folder) + "/" + nom).c_str(), "wb");
        ASSERT_NE(f, nullptr) << nom;
        std::fwrite(v.data(), 1, v.size(), f);
        std::fclose(f);
    };
    std::vector<int16_t> court = SinusTest(3000, 440, 8000), lr;
    // The right channel is the left one negated, which gives the stereo seeds two different
    // channels.
    for (int16_t s : court) lr.push_back(s), lr.push_back(int16_t(-s));
    ecrit("mono.mp3", EncodeMp3Test(court));
    ecrit("joint.mp3", EncodeMp3Test(lr, {44100, 2, JOINT_STEREO, 128, true}));
    ecrit("low.mp3", EncodeMp3Test(SinusTest(3000, 440, 8000, 22050), {22050, 1, MONO, 32, false}));
    ecrit("mono.ogg", EncodeOggTest(court, 1, 44100));
    ecrit("stereo.ogg", EncodeOggTest(lr, 2, 44100));
}

}  // namespace
