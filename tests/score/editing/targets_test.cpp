// Rehearsal targets: their file block checked before use, the lookup by measure and the labels;
// and the length and scale-degree conversions that live with them.
#include "platform/files/current_file.h"
#include "platform/graphics/zoom.h"
#include "score/measure_table.h"
#include "score/native/native_primitives.h"
#include "score/editing/target_labels.h"
#include "score/editing/targets.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/unit_conversions.h"
#include "tests/score/score_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh 40-measure score in its own document. Targets are either placed straight
// in the score's handle, for the lookup and label tests, or encoded as file bytes by Target and
// decoded by Read, for the tests of the file block.
class TargetsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        document_ = {};
        score = NewPartition(&document_);
        ASSERT_NE(nullptr, score);
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, 40));
        (*score)->nbMesures = 40;
    }
    void TearDown() override
    {
        SupprimePartition(&document_, score);
        // The file version set by Read outlives the test's score, so it is put back to 0 here.
        SetVersionFichierSolfege(0);
        ScoreTest::TearDown();
    }

    // Targets at the given measures, named "T<measure>".
    void Targets(const std::vector<std::pair<int, bool>>& list)
    {
        // A test may call this more than once, so the earlier list is released before its handle
        // is replaced.
        DisposeCibles(score);
        Handle h = NewHandleMemClear(int32_t(sizeof(Cible) * list.size()), FourCC('c', 'i', 'b', 'l'));
        ASSERT_NE(nullptr, h);
        for (size_t k = 0; k < list.size(); k++) {
            Cible& c = reinterpret_cast<Cible*>(*h)[k];
            std::snprintf(c.nom, sizeof c.nom, "T%d", list[k].first);
            c.mesure = int16_t(list[k].first);
            c.cachee = list[k].second;
        }
        (*score)->cibles = h;
    }
    std::string Label(char style, int mesure)
    {
        char out[256];
        // The label is asked for by time, not by measure, and the added offset puts that time past
        // the measure's start. A zero return becomes "none", and the buffer is then not read.
        if (!CalculeLibelleCible(&document_, style, CvtMesureEnTemps(score, mesure) + 20160, out)) return "none";
        return out;
    }

    // Writes the bytes to a new numbered file and reads them back as the current file. The version
    // and DebutLectureNative must come before ReadCibles, and the error state is taken before the
    // file is closed. The caller disposes of the returned handle.
    Handle Read(const std::vector<uint8_t>& bytes, int version, bool* refuse)
    {
        std::string path = scratch_.file("targets" + std::to_string(++n_) + ".bin");
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        EXPECT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        SetVersionFichierSolfege(version);
        DebutLectureNative();
        Handle h = ReadCibles();
        *refuse = IsErreurLectureNative() != 0;
        CloseFile();
        return h;
    }
    // Appends one target as the file stores it: name length, name bytes, measure as two bytes with
    // the high one first, hidden flag, then 15 zero bytes. Measure -2 is thus written as FF FE.
    static void Target(std::vector<uint8_t>& b, const std::string& name, int mesure, int hidden)
    {
        // 255 in the length byte announces a two-byte length, so a name of exactly 255 bytes
        // already needs the long form: 255, 0, 255.
        if (name.size() >= 255) {
            b.push_back(255);
            b.push_back(uint8_t(name.size() >> 8));
            b.push_back(uint8_t(name.size() & 0xFF));
        } else {
            b.push_back(uint8_t(name.size()));
        }
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(uint8_t((mesure >> 8) & 0xFF));
        b.push_back(uint8_t(mesure & 0xFF));
        b.push_back(uint8_t(hidden));
        b.insert(b.end(), 15, 0);
    }

    DialogPartition document_;
    PartitionHandle score = nullptr;
    int n_ = 0;
};

TEST_F(TargetsTest, LookupAndLabelsCountOnlyShownTargets)
{
    Targets({{4, false}, {8, true}, {12, false}});
    document_.partitionEditee = score;
    // The result is an index in the list, 0 for the first target, and -1 means that no target is
    // at that measure.
    EXPECT_EQ(0, CvtMesureEnCible(&document_, 4));
    EXPECT_EQ(-1, CvtMesureEnCible(&document_, 5));
    EXPECT_EQ("A", Label('A', 4));
    // Measure 12 holds the third entry but the second shown one, hence "B" and "2". A lower-case
    // style still gives a capital letter here.
    EXPECT_EQ("B", Label('a', 12));
    EXPECT_EQ("2", Label('#', 12));
    EXPECT_EQ("T12", Label('n', 12));
    EXPECT_EQ("none", Label('A', 8));  // hidden
    EXPECT_EQ("none", Label('A', 5));
    // Letters go on past Z.
    std::vector<std::pair<int, bool>> many;
    for (int m = 0; m < 30; m++) many.push_back({m, false});
    Targets(many);
    EXPECT_EQ("Z", Label('A', 25));
    EXPECT_EQ("AA", Label('A', 26));
    EXPECT_EQ("AB", Label('A', 27));
    EXPECT_EQ("27", Label('#', 26));
    DisposeCibles(score);
    EXPECT_EQ(-1, CvtMesureEnCible(&document_, 4));
    EXPECT_EQ("none", Label('A', 4));
}

TEST_F(TargetsTest, FileBlockOlderNamesAndBadEntries)
{
    // The block opens with its target count on two bytes, high byte first.
    std::vector<uint8_t> b = {0, 4};
    Target(b, "Intro", 0, 0);
    Target(b, std::string(255, '\x8E'), 3, 1);  // Mac Roman: each byte becomes two UTF-8 bytes
    Target(b, "past the end", 9000, 0);         // a measure no score has: dropped
    Target(b, "negative", -2, 0);               // dropped
    bool refuse = true;
    // Version 2367 is the last whose names are converted. The two entries with impossible measures
    // are dropped without refusing the block, so two of the four remain.
    Handle h = Read(b, 2367, &refuse);
    EXPECT_FALSE(refuse);
    ASSERT_EQ(2, GetNbCibles(h));
    const Cible* c = reinterpret_cast<const Cible*>(*h);
    EXPECT_STREQ("Intro", c[0].nom);
    EXPECT_EQ(3, c[1].mesure);
    EXPECT_EQ(1, c[1].cachee);
    // Cut on a whole character inside the field: 127 accented letters.
    EXPECT_EQ(254u, std::strlen(c[1].nom));
    EXPECT_EQ(0, std::memcmp(c[1].nom, "\xC3\xA9", 2));
    DisposeHandleMem(h);
    // From 2368 names are kept as read.
    std::vector<uint8_t> u = {0, 1};
    Target(u, "\xC3\xA9t\xC3\xA9", 1, 0);
    h = Read(u, 2368, &refuse);
    ASSERT_EQ(1, GetNbCibles(h));
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", reinterpret_cast<const Cible*>(*h)[0].nom);
    DisposeHandleMem(h);
}

TEST_F(TargetsTest, BadCountsRefuseTheBlock)
{
    bool refuse = false;
    // An empty list also gives a null handle, so only the error state tells it from a refused
    // block.
    EXPECT_EQ(nullptr, Read({0, 0}, 2400, &refuse));
    EXPECT_FALSE(refuse);
    EXPECT_EQ(nullptr, Read({0xFF, 0xF0}, 2400, &refuse));  // negative count
    EXPECT_TRUE(refuse);
    std::vector<uint8_t> b = {0x7F, 0xFF};  // 32767 targets announced, one there
    Target(b, "x", 1, 0);
    EXPECT_EQ(nullptr, Read(b, 2400, &refuse));
    EXPECT_TRUE(refuse);
    // 0x8000 reads as -32768. The zeros added after it keep the file from being merely too short,
    // so the length itself has to cause the refusal.
    std::vector<uint8_t> neg = {0, 1, 255, 0x80, 0x00};  // a negative name length
    neg.insert(neg.end(), 30, 0);
    EXPECT_EQ(nullptr, Read(neg, 2400, &refuse));
    EXPECT_TRUE(refuse);
    std::vector<uint8_t> good = {0, 2};
    Target(good, "One", 1, 0);
    Target(good, "Two", 2, 0);
    // The whole block is 46 bytes, and every shorter cut that keeps the count is refused. From 24
    // bytes on the first target is complete, yet no partial list comes back.
    for (size_t n = 2; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_EQ(nullptr, Read(cut, 2400, &refuse)) << n;
        EXPECT_TRUE(refuse) << n;
    }
}

TEST(UnitConversions, TenthsOfAMillimetre)
{
    // The destination resolution is shared state, so it is saved here and restored once the length
    // checks are done.
    short dpi = GetDpiDest();
    SetDpiDest(72);
    // 72 pixels at 72 dpi make one inch, or 254 tenths of a millimetre. Going back truncates, so
    // the round trip loses a pixel: 72, 254, 71.
    EXPECT_EQ(254, CvtPixel72EnPosDixiemeMM(nullptr, 72));
    EXPECT_EQ(71, CvtPosDixiemeMMEnPixel(nullptr, 254));  // 71.999... truncated
    EXPECT_EQ(254, CvtPixelEnPosDixiemeMM(nullptr, 72));
    EXPECT_EQ(-254, CvtPixel72EnPosDixiemeMM(nullptr, -72));
    SetDpiDest(144);
    EXPECT_EQ(127, CvtPixel72EnPosDixiemeMM(nullptr, 72));
    SetDpiDest(dpi);
    // The codes are not ordered by size: 1 raises and 3 lowers by a semitone, 4 and 5 do so by
    // two, and 2 leaves the pitch alone.
    EXPECT_EQ(1, CvtAlterationEnDecalageDemiTon(1));
    EXPECT_EQ(-1, CvtAlterationEnDecalageDemiTon(3));
    EXPECT_EQ(2, CvtAlterationEnDecalageDemiTon(4));
    EXPECT_EQ(-2, CvtAlterationEnDecalageDemiTon(5));
    EXPECT_EQ(0, CvtAlterationEnDecalageDemiTon(2));
}

TEST(UnitConversions, ScaleDegreesInTheKey)
{
    Tonalite c, am, g;
    CvtTonaliteStdEnTonalite(0, 1, &c);
    CvtTonaliteStdEnTonalite(0, 0, &am);
    CvtTonaliteStdEnTonalite(1, 1, &g);
    // Degrees count from 0 at the tonic, and the octave number changes at the tonic rather than at
    // C: pitch 66 is in octave 5 in C major but in octave 4 in G major, just below the tonic 67.
    struct Case {
        const Tonalite* key;
        int8_t pitch;
        uint8_t spelling;
        short ok, degree, alteration, octave;
    } cases[] = {
        {&c, 64, 2, 1, 2, 0, 5},   // E natural
        {&c, 60, 0, 1, 0, 0, 5},
        {&c, 66, 1, 1, 3, 1, 5},   // F sharp: F raised
        {&c, 70, 3, 1, 6, -1, 5},  // B flat: B lowered
        {&am, 68, 1, 1, 6, 1, 4},  // G sharp in A minor: the seventh raised
        {&am, 57, 2, 1, 0, 0, 4},
        {&g, 66, 1, 1, 6, 0, 4},   // F sharp is G major's seventh
        {&g, 66, 0, 0, 0, 0, 0},   // without a written sharp no degree fits
    };
    for (const Case& k : cases) {
        Signe s;
        RazNote(&s, k.pitch, kDureeNoire);
        s.orthographe = k.spelling;
        // No case expects -9, so an output left unwritten by a successful call shows up as a
        // mismatch.
        short d = -9, a = -9, o = -9;
        EXPECT_EQ(k.ok, CvtDiatoniqueNoteEnDegre(&s, k.key, &d, &a, &o)) << int(k.pitch);
        if (!k.ok) continue;
        EXPECT_EQ(k.degree, d) << int(k.pitch);
        EXPECT_EQ(k.alteration, a) << int(k.pitch);
        EXPECT_EQ(k.octave, o) << int(k.pitch);
    }
    // A rest has no pitch to place in the key, so the conversion must return 0.
    Signe rest;
    RazNote(&rest, kSigneSilence, kDureeNoire);
    short d, a, o;
    EXPECT_EQ(0, CvtDiatoniqueNoteEnDegre(&rest, &c, &d, &a, &o));
}

}  // namespace
