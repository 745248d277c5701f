// A digital track read from hand-written native bytes with chunks of every kind and codec: the
// samples the stream gets, a coded chunk taking exactly its declared samples, ZPAK in host order,
// stereo chunks keeping their left channel, the bounds of the track's length, and bad chunks.
#include "platform/codecs/mpeg_audio.h"
#include "platform/files/current_file.h"
#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "playback/tracks/track_decoders.h"
#include "playback/tracks/track_playback.h"
#include "score/native/native_primitives.h"
#include "score/native/native_subsystem_records.h"
#include "score/staff.h"
#include "tests/score/score_fixture.h"
#include "tests/support/audio_encoders.h"
#include "tests/support/zpak_encoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Octets {
    std::string b;
    Octets& u8(int v)
    {
        b.push_back(char(uint8_t(v)));
        return *this;
    }
    Octets& u16(int v) { return u8(v >> 8).u8(v); }
    Octets& u32(uint32_t v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
    Octets& bytes(const std::vector<uint8_t>& v)
    {
        b.append(v.begin(), v.end());
        return *this;
    }
    // The track's fields up to the codec byte: volume, pan, length, display bytes, a text style of
    // font 0, and one marker.
    Octets& entete(uint32_t longueur)
    {
        u16(100).u16(64).u32(longueur);
        b.append(6, '\0');
        return style().u16(1).u32(7);
    }
    Octets& style() { return u16(0).u8(0).u8(0).u8(0).u16(12).u16(0).u16(0).u16(0); }
};

class TrackReaderTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        fluxAvant_ = nbFlux;
        RegisterPisteScoreHooks();
    }
    void TearDown() override
    {
        CloseFile();
        SetVersionFichierSolfege(0);
        if (fluxAvant_ == 0) ResetSampleStreamsForTests();
        ResetTempFilesForTests();
        ScoreTest::TearDown();
    }
    // Reads the bytes as a track of a file of that version; the stream's samples, or nothing when
    // the read failed.
    bool Lit(const Octets& o, int version, std::vector<int16_t>* samples)
    {
        CloseFile();
        std::string path = scratch_.write("t" + std::to_string(++n_) + ".mus", o.b);
        if (!SonarelOpenFile(path.c_str(), "rb")) return false;
        DebutLectureNative();
        SetVersionFichierSolfege(short(version));
        PorteeHandle staff = AllouePortee();
        InitPortee(nullptr, staff, kPorteePisteNumerique, 1);
        bool ok = ReadPisteNumerique(staff) == 1;
        if (ok) {
            short flux = (*staff)->flux;
            samples->assign(size_t(GetLengthFlux(flux)), 0);
            SeekFlux(flux, 0);
            ReadFlux(samples->data(), long(samples->size()), flux);
            position_ = GetPos();
        }
        DisposePisteNumeriqueNative(staff);
        DisposePortee(staff);
        return ok;
    }
    int16_t fluxAvant_ = 0;
    int n_ = 0;
    long position_ = 0;
};

TEST_F(TrackReaderTest, ChunksOfEachCodec)
{
    const uint32_t d = 22050;
    std::vector<int16_t> sine = SinusTest(d, 440, 10000);
    std::vector<uint8_t> ogg = EncodeOggTest(sine, 1, 44100);
    std::vector<uint8_t> mp3 = EncodeMp3Test(sine);
    std::vector<uint8_t> zpak = ZpakEncode(sine);
    struct Cas {
        const char* nom;
        int codec;
        const std::vector<uint8_t>* code;
        uint32_t declare;
    } cas[] = {
        {"Ogg Vorbis", kCodecPisteOgg, &ogg, d},
        {"Ogg Vorbis declared shorter", kCodecPisteOgg, &ogg, d - 5000},
        {"MP3", kCodecPisteMP3, &mp3, d},
        {"MP3 declared longer", kCodecPisteMP3, &mp3, d + 5000},
        {"ZPAK", 3, &zpak, d},
    };
    for (const Cas& c : cas) {
        // silence, the coded chunk, then 100 samples of silence: the chunk keeps its place.
        const uint32_t longueur = 1000 + c.declare + 100;
        Octets o;
        o.entete(longueur).u8(c.codec);
        o.u8(0).u32(1000);
        o.u8(1).u32(c.declare).u32(uint32_t(c.code->size())).bytes(*c.code);
        o.u8(0).u32(100).u8(0x42);
        std::vector<int16_t> v;
        ASSERT_TRUE(Lit(o, 2100, &v)) << c.nom;
        ASSERT_GE(v.size(), longueur) << c.nom;
        EXPECT_EQ(long(position_), long(o.b.size()) - 1) << c.nom;
        for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(v[i], 0) << c.nom;
        for (size_t i = longueur - 100; i < longueur; ++i) ASSERT_EQ(v[i], 0) << c.nom << " at " << i;
        const int16_t* morceau = v.data() + 1000;
        // The MP3 chunk starts after the decoder's first granule, which is never heard.
        EXPECT_NEAR(NiveauGoertzel(morceau + 4000, 8000, 440), 10000, 1000) << c.nom;
        if (c.codec == 3) {
            for (size_t i = 0; i < d; ++i) ASSERT_EQ(morceau[i], sine[i]) << c.nom << " at " << i;
        }
        if (c.codec == kCodecPisteMP3) {
            for (int i = 0; i < 104; ++i) ASSERT_LE(std::abs(morceau[i]), 10000 * i / 104 + 1) << "fade at " << i;
            // The encoder's delay and padding make the stream a little longer than the tone.
            for (size_t i = d + 3000; i < c.declare; ++i) ASSERT_EQ(morceau[i], 0) << "shortfall at " << i;
        }
    }
}

TEST_F(TrackReaderTest, StereoKeepsLeftAndBoundsHold)
{
    std::vector<int16_t> lr;
    std::vector<int16_t> l = SinusTest(22050, 440, 8000), r = SinusTest(22050, 660, 8000);
    for (size_t i = 0; i < l.size(); ++i) lr.push_back(l[i]), lr.push_back(r[i]);
    Mp3Options stereo{44100, 2, STEREO, 192, false};
    for (auto code : {EncodeOggTest(lr, 2, 44100), EncodeMp3Test(lr, stereo)}) {
        int codec = code[0] == 'O' ? kCodecPisteOgg : kCodecPisteMP3;
        Octets o;
        o.entete(22050).u8(codec).u8(1).u32(22050).u32(uint32_t(code.size())).bytes(code);
        std::vector<int16_t> v;
        ASSERT_TRUE(Lit(o, 2100, &v)) << codec;
        EXPECT_NEAR(NiveauGoertzel(v.data() + 4000, 11025, 440), 8000, 800) << codec;
        EXPECT_LT(NiveauGoertzel(v.data() + 4000, 11025, 660), 400) << codec;
    }

    // A chunk declaring four thousand million samples, and silence as long, take the track's rest.
    std::vector<uint8_t> ogg = EncodeOggTest(SinusTest(2000, 440, 8000), 1, 44100);
    Octets o;
    o.entete(3000).u8(kCodecPisteOgg).u8(0).u32(0xFFFFFFF0u).u8(0x42);
    std::vector<int16_t> v;
    ASSERT_TRUE(Lit(o, 2100, &v));
    EXPECT_EQ(v.size(), 3000u);
    Octets g;
    g.entete(3000).u8(kCodecPisteOgg).u8(1).u32(0xFFFFFFF0u).u32(uint32_t(ogg.size())).bytes(ogg).u8(0x42);
    ASSERT_TRUE(Lit(g, 2100, &v));
    EXPECT_EQ(v.size(), 3000u);
    EXPECT_EQ(long(position_), long(g.b.size()) - 1);
}

// A ZPAK stream announcing four thousand million bytes in silent blocks of a few bits each: the
// decoding stops at the track's length instead of running through output that is dropped.
TEST_F(TrackReaderTest, ZpakAnnouncingMoreThanTheTrackStopsAtItsLength)
{
    Octets z;
    z.u8('Z').u8('P').u8('A').u8('K').u16(1).u32(0xFFFFFFF0u).u32(1u << 20).u8(0);
    for (int i = 0; i < 64; i++) z.u8(0x7F);  // low byte last, the silent code
    Octets o;
    o.entete(3000).u8(3).u8(1).u32(0xFFFFFFF0u).u32(uint32_t(z.b.size())).bytes({z.b.begin(), z.b.end()});
    std::vector<int16_t> v;
    ASSERT_TRUE(Lit(o, 2100, &v));
    ASSERT_EQ(v.size(), 3000u);
    for (int16_t x : v) ASSERT_EQ(x, 0);
}

TEST_F(TrackReaderTest, VersionsAndBadChunks)
{
    struct Cas {
        const char* nom;
        Octets o;
        int version;
        bool ok;
        size_t longueur;
    };
    Octets avant, vide, inconnu, coupe, illisible;
    // Before the codec byte, a kind-1 chunk is plain samples whatever follows.
    avant.entete(2).u8(1).u32(2).u16(5).u16(0xFFFF);
    vide.entete(0).u8(kCodecPisteOgg);
    inconnu.entete(10).u8(0).u8(7).u32(10);
    coupe.entete(10).u8(kCodecPisteMP3).u8(1).u32(10).u32(5000).u32(0);
    illisible.entete(10).u8(kCodecPisteMP3).u8(1).u32(10).u32(8).u32(0x11111111).u32(0x11111111);
    Cas cas[] = {
        {"plain chunk before the codec byte", avant, 2000, true, 2},
        {"length 0", vide, 2100, true, 0},
        {"a chunk of an unknown kind", inconnu, 2100, false, 0},
        {"coded bytes past the input", coupe, 2100, false, 0},
        {"coded bytes that do not decode", illisible, 2100, false, 0},
    };
    for (const Cas& c : cas) {
        AlertCapture alertes;
        std::vector<int16_t> v;
        ASSERT_EQ(Lit(c.o, c.version, &v), c.ok) << c.nom;
        if (c.ok) { EXPECT_EQ(v.size(), c.longueur) << c.nom; }
    }
}

// What the rings are filled with: the track's samples from a position, silence past its end.
TEST_F(TrackReaderTest, RandomAccessGivesSilencePastTheEnd)
{
    PorteeHandle staff = AllouePortee();
    InitPortee(nullptr, staff, kPorteePisteNumerique, 1);
    short flux = CreateFlux("FlxTest", 1000, 1);
    ASSERT_NE(flux, 0);
    (*staff)->flux = flux;
    std::vector<int16_t> v(1000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(i + 1);
    ASSERT_EQ(WriteFlux(v.data(), 1000, flux), 1000);
    struct Cas {
        long position;
        long sons;  // samples of the track before the silence
        int16_t premier;
    } cas[] = {{0, 220, 1}, {900, 100, 901}, {1000, 0, 0}, {5000, 0, 0}, {-5, 0, 0}};
    for (const Cas& c : cas) {
        int16_t b[220];
        std::fill(b, b + 220, int16_t(-7));
        EXPECT_EQ(ReadDataPisteNumerique(staff, c.position, b, 220), 1);
        EXPECT_EQ(b[0], c.premier) << c.position;
        for (long i = 0; i < 220; ++i)
            ASSERT_EQ(b[i], i < c.sons ? int16_t(c.position + i + 1) : 0) << c.position << " at " << i;
    }
    DisposePisteNumeriqueNative(staff);
    DisposePortee(staff);
}

// The track-record fuzz target's seeds (fuzz/corpus/track_record), each read here first: the
// first byte chooses the version (0 before the codec byte, 3 a late one), the rest is a record.
TEST_F(TrackReaderTest, WritesFuzzSeeds)
{
    const char* folder = std::getenv("ZV_WRITE_TRACK_CORPUS");
    if (folder == nullptr) GTEST_SKIP() << "set ZV_WRITE_TRACK_CORPUS to write the seed files";
    const std::vector<int16_t> sine = SinusTest(3000, 440, 8000);
    auto graine = [&](const std::string& nom, int choix, const Octets& o) {
        std::vector<int16_t> v;
        ASSERT_TRUE(Lit(o, choix == 0 ? 1800 : 2400, &v)) << nom;
        FILE* f = std::fopen((std::string(folder) + "/" + nom).c_str(), "wb");
        ASSERT_NE(f, nullptr) << nom;
        std::fputc(choix, f);
        std::fwrite(o.b.data(), 1, o.b.size(), f);
        std::fclose(f);
    };
    Octets avant, brut, ogg, mp3, zpak;
    avant.entete(3).u8(1).u32(3).u16(5).u16(0xFFFF).u16(7);
    brut.entete(300).u8(0).u8(0).u32(100).u8(1).u32(200);
    for (int i = 0; i < 200; i++) brut.u16(i * 100);
    const std::vector<uint8_t> o = EncodeOggTest(sine, 1, 44100), m = EncodeMp3Test(sine), z = ZpakEncode(sine);
    ogg.entete(3000).u8(kCodecPisteOgg).u8(1).u32(3000).u32(uint32_t(o.size())).bytes(o);
    mp3.entete(3000).u8(kCodecPisteMP3).u8(1).u32(3000).u32(uint32_t(m.size())).bytes(m);
    zpak.entete(3100).u8(3).u8(0).u32(100).u8(1).u32(3000).u32(uint32_t(z.size())).bytes(z);
    graine("before_codec_byte.trk", 0, avant);
    graine("plain.trk", 3, brut);
    graine("ogg.trk", 3, ogg);
    graine("mp3.trk", 3, mp3);
    graine("zpak.trk", 3, zpak);
}

}  // namespace
