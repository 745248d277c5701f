// Record-level tests of the native score file reader from hand-written bytes: the primitives, sign
// and effect records, staff sub-records, score-level records, whole small files, and bad input
// (negative text lengths, counts and lengths out of range, cut files) that must fail cleanly.
#include "platform/files/current_file.h"
#include "platform/core/errors.h"
#include "platform/graphics/big_rect.h"
#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "toolbox/files.h"
#include "score/native/native_document.h"
#include "score/native/native_primitives.h"
#include "score/native/native_score_records.h"
#include "score/native/native_score_section.h"
#include "score/native/native_signs.h"
#include "score/native/native_staff.h"
#include "score/native/native_staff_records.h"
#include "score/native/native_subsystem_records.h"
#include "score/native/native_tablature.h"
#include "score/editing/part_groups.h"
#include "score/partition.h"
#include "score/repeats/repeats.h"
#include "score/editing/targets.h"
#include "score/views.h"
#include "tests/score/score_fixture.h"
#include "text/styled/styled_strings.h"

#include <chrono>
#include <cstring>
#include <string>

namespace {

// Big-endian bytes written by hand.
struct Octets {
    // Public on purpose: tests take b.size() as the position a reader must reach, overwrite single
    // bytes to damage a record, and cut the string to make short files.
    std::string b;
    // Keeps only the low eight bits, so callers may pass negative or oversized numbers: u8(-1)
    // stores 0xFF. Like the other writers it returns the object itself, so a chain of calls puts
    // the bytes down in reading order.
    Octets& u8(int v)
    {
        b.push_back(char(uint8_t(v)));
        return *this;
    }
    // The high byte goes first and u8 masks both halves. A negative value therefore comes out in
    // two's complement: u16(-5) writes FF FB, and u16(0xFFFF) writes the same bytes as u16(-1).
    Octets& u16(int v) { return u8(v >> 8).u8(v); }
    // Splits into two 16-bit halves, high half first: 0x12345678 is written as 0x1234 and then
    // 0x5678, giving the bytes 12 34 56 78. Floats are passed here as their IEEE bit pattern.
    Octets& u32(uint32_t v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
    // Stands for a run of fields that are all zero, whatever their widths, so a count given here
    // must equal the sum of those widths or each later field shifts.
    Octets& zeros(size_t n)
    {
        b.append(n, '\0');
        return *this;
    }
    // Writes no length and no terminator. Zero bytes inside s are kept because std::string carries
    // its own size, which the prebuilt instrument and grid records depend on.
    Octets& raw(const std::string& s)
    {
        b += s;
        return *this;
    }
    // A stored string: a length byte, or 255 and a 16-bit length.
    Octets& str(const std::string& s)
    {
        // A text of exactly 255 bytes already needs the long form, since a length byte of 255 is
        // the escape. 254 bytes start with FE; 300 bytes start with FF 01 2C and take 303 bytes in
        // all.
        if (s.size() < 255)
            u8(int(s.size()));
        else
            u8(255).u16(int(s.size()));
        return raw(s);
    }
    // A text style of a file from 1298 with font 0 (kept without a lookup).
    Octets& style(int taille = 12) { return u16(0).str("").u8(0).u8(0).u16(taille).u16(0).u16(0).u16(0); }
    // Appends a finished record, so the builders below can be nested: an effect inside a sign,
    // signs inside a staff, staves inside a section.
    Octets& operator+=(const Octets& o)
    {
        b += o.b;
        return *this;
    }
};

// Document and Document2400 write these bytes right after the version number. The header test
// changes the second one and expects the whole file to be refused, so they must match what the
// reader compares against.
const uint8_t kControle[10] = {0x0A, 0x56, 0x0D, 0x55, 0x0A, 0x0D, 0x52, 0xFF, 0x4F, 0x82};

// The reader works on global state: the current file, the file version and the split-duration
// switch. This fixture puts that state into a known condition before and after each test, so the
// order of the tests does not matter.
class NativeTest : public ScoreTest {
protected:
    // The switch is cleared here because loading a whole document can set it, as the small-file
    // test shows; a leftover 1 would change the durations of later sign tests.
    void SetUp() override
    {
        ScoreTest::SetUp();
        ConvertSplitNoteDuration = 0;
    }
    // Undoes the global state first and leaves the base class for last. Version 0 selects the
    // newest version again, which is the neutral setting for whatever runs next.
    void TearDown() override
    {
        CloseFile();
        SetVersionFichierSolfege(0);
        ConvertSplitNoteDuration = 0;
        ScoreTest::TearDown();
    }
    // Makes the bytes the current file and starts a watched read at that version.
    void Ouvre(const Octets& o, int version)
    {
        // A test may call this several times, so the file of the previous call is closed before
        // another becomes current.
        CloseFile();
        // The counter gives each call its own file name, f1.mus, f2.mus and so on, so a later call
        // within a test does not overwrite an earlier input.
        std::string path = scratch_.write("f" + std::to_string(++n_) + ".mus", o.b);
        // In a helper that returns void, a failed ASSERT leaves only the helper; the calling test
        // carries on with its next line, with the failure already recorded.
        ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        // The watched read begins once the file is open. The error and end states that the tests
        // query afterwards belong to this read, which is why a test that has provoked an error
        // opens its bytes again before going on.
        DebutLectureNative();
        SetVersionFichierSolfege(version);
    }
    // Comparing this with the size of the bytes shows that a reader consumed its record exactly.
    // One byte too few or too many would misplace all the records that follow it in a real file.
    long Position() { return GetPos(); }
    // Counts the files opened by this test and serves only to build their names.
    int n_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Primitives

TEST_F(NativeTest, IntegersFloatsAndRectanglesAreBigEndian)
{
    Octets o;
    // The bytes in order: 00 05 is 5, FF FE is -2 as a signed 16-bit value, and 0x3FC00000 is the
    // IEEE pattern of 1.5 (exponent 0, fraction one half).
    o.u8(0x00).u8(0x05).u8(0xFF).u8(0xFE).u32(0x12345678).u32(0x3FC00000);
    // Four different values, so a reader that swaps two sides is caught. The file order is left,
    // top, right, bottom, with 32-bit values here and 16-bit ones in the smaller rectangle after
    // it.
    for (uint32_t v : {1u, 2u, 3u, 4u}) o.u32(v);
    o.u16(10).u16(20).u16(30).u16(40);
    Ouvre(o, 2400);
    EXPECT_EQ(ReadShort(), 5);
    EXPECT_EQ(ReadShort(), -2);
    EXPECT_EQ(ReadLong(), 0x12345678);
    EXPECT_FLOAT_EQ(ReadFloat(), 1.5f);
    BigRect big;
    ReadBigRect(&big);
    EXPECT_EQ(big.left, 1);
    EXPECT_EQ(big.top, 2);
    EXPECT_EQ(big.right, 3);
    EXPECT_EQ(big.bottom, 4);
    Rect r;
    ReadRect(&r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 40);
    // All 36 bytes are used up at this point (12 + 16 + 8), and reaching the end exactly is no
    // error. Only the next read goes past it.
    EXPECT_EQ(IsErreurLectureNative(), 0);
    ReadShort();
    EXPECT_EQ(IsFinLectureNative(), 1) << "a read past the end is recorded";
}

TEST_F(NativeTest, VersionZeroMeansTheNewest)
{
    // An older version is set first so that the check on 0 has something to change; starting from
    // the newest would pass without any effect.
    SetVersionFichierSolfege(1500);
    EXPECT_EQ(VersionSolfege, 1500);
    SetVersionFichierSolfege(0);
    EXPECT_EQ(VersionSolfege, 2400);
}

TEST_F(NativeTest, LongStringIsCutButFullyConsumed)
{
    Octets o;
    // 300 characters take the long length form. The byte 0x42 after them is a marker: reading it
    // back proves that the part that did not fit the buffer was skipped as well.
    o.str(std::string(300, 'x')).u8(0x42);
    Ouvre(o, 2400);
    char buffer[256];
    // Cutting a text is not a failure, so the result is still 1. The 256-byte buffer keeps 255
    // characters and the terminating zero.
    EXPECT_EQ(ReadString(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(ReadOctet(), 0x42) << "the input stands just after the 300th byte";
}

TEST_F(NativeTest, NegativeStringLengthGivesEmptyTextAndRefusesTheRead)
{
    Octets o;
    // FF announces a 16-bit length and 80 00 is -32768 as a signed value. The reader has to stop
    // right there, at position 3, without touching 0x42.
    o.u8(0xFF).u8(0x80).u8(0x00).u8(0x42);
    Ouvre(o, 2400);
    // The buffer is filled beforehand so that the empty text checked below must have been written
    // by the reader and cannot be left over.
    char buffer[16] = "junk";
    EXPECT_EQ(ReadString(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Position(), 3);
    EXPECT_EQ(IsErreurLectureNative(), 1);
}

TEST_F(NativeTest, ControlBytesAndMacRomanDependOnTheVersion)
{
    // Version 2336 is the boundary. Below it control bytes are dropped and Mac Roman is converted,
    // so 8E, an é there, becomes C3 A9 in UTF-8; from it on the bytes stay as stored. The literal
    // "A\x03" "B" is in two pieces because a hexadecimal escape would otherwise swallow the B as
    // one more digit.
    struct Cas {
        int version;
        std::string stocke;
        std::string attendu;
    } cas[] = {
        {2335, std::string("A\x03" "B"), "AB"},
        {2336, std::string("A\x03" "B"), std::string("A\x03" "B")},
        {2335, "\x8E", "\xC3\xA9"},
        {2336, "\x8E", "\x8E"},
    };
    for (const Cas& c : cas) {
        Octets o;
        o.str(c.stocke);
        Ouvre(o, c.version);
        char buffer[32];
        EXPECT_EQ(ReadUTFString(buffer, sizeof buffer), 1);
        EXPECT_EQ(std::string(buffer), c.attendu) << "version " << c.version;
    }
}

TEST_F(NativeTest, ConvertedTextIsCutOnACharacterBoundary)
{
    // Four "é" need eight bytes in UTF-8: a 6-byte field keeps two and never half of a third.
    Octets o;
    // One byte for each character in Mac Roman, and version 2000 is old enough for the conversion
    // to take place.
    o.str("\x8E\x8E\x8E\x8E");
    Ouvre(o, 2000);
    // One of the six bytes is for the terminator, which leaves five. Two characters use four of
    // them, and a third would need a sixth.
    char buffer[6];
    ReadUTFString(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), "\xC3\xA9\xC3\xA9");
}

TEST_F(NativeTest, StyledStringsAreRebuiltAndKeepTheirText)
{
    TextStyle style = {};
    style.tsFont = 20;
    style.tsSize = 14;
    style.tsFace = 1;
    char* stylee = CreeChaineStyle("Allegro", &style);
    ASSERT_NE(stylee, nullptr);
    ASSERT_TRUE(IsStyledString(stylee));
    Octets o;
    // The styled text is copied into the input here, so the block made by CreeChaineStyle can be
    // released straight afterwards and must not be released any earlier.
    o.str(stylee).u8(0x42);
    DisposePtrMem(stylee);
    Ouvre(o, 2336);
    char buffer[256];
    EXPECT_EQ(ReadUTFString(buffer, sizeof buffer), 1);
    // The style has to survive the trip as well as the words: the result must still be recognised
    // as styled and yield its plain text through GetTexteBrutTexteStyle.
    EXPECT_TRUE(IsStyledString(buffer));
    EXPECT_STREQ(GetTexteBrutTexteStyle(buffer), "Allegro");
    EXPECT_EQ(ReadOctet(), 0x42);
}

TEST_F(NativeTest, TextStyleFixedFontIsKept)
{
    Octets o;
    // The stored name does not replace font number 20. The 0xAA before the face is a value that
    // would show at once if the reader were one byte off when it takes face 3 and size 14.
    o.u16(20).str("Whatever Font").u8(0xAA).u8(3).u16(14).u16(1).u16(2).u16(3);
    Ouvre(o, 2400);
    TextStyle s;
    ReadTextStyle(&s);
    EXPECT_EQ(s.tsFont, 20);
    EXPECT_EQ(s.tsFace, 3);
    EXPECT_EQ(s.tsSize, 14);
    EXPECT_EQ(s.tsColor.red, 1);
    EXPECT_EQ(s.tsColor.blue, 3);
}

TEST_F(NativeTest, GapsAndBlocksStopAtTheEndInBoundedTime)
{
    Octets o;
    o.u8(1).u8(2);
    Ouvre(o, 2400);
    auto debut = std::chrono::steady_clock::now();
    // 2^40 bytes are asked of a two-byte input. The length needs 64 bits, since cut down to 32 it
    // would be 0 and the end would not be reached; the clock check rules out stepping through the
    // whole distance.
    ReadGap(int64_t(1) << 40);
    EXPECT_EQ(IsFinLectureNative(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(1));
    // The gap used up the input, so the same two bytes are opened again for each of the next
    // checks.
    Ouvre(o, 2400);
    short manque = 0;
    // The requested size is far above the two bytes present, so no block may come back, and this
    // time the error state is set as well as the null result.
    EXPECT_EQ(ReadHandleNative(0x7FFFFFF0, 0, &manque), nullptr) << "a block longer than the input";
    EXPECT_EQ(IsErreurLectureNative(), 1);
    Ouvre(o, 2400);
    // Asking for exactly what is there succeeds. The block then belongs to the test, which
    // disposes of it below.
    Handle h = ReadHandleNative(2, 0, &manque);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((*h)[1], 2);
    DisposeHandleMem(h);
}

TEST_F(NativeTest, CountsAreHeldAgainstTheInput)
{
    Octets o;
    o.zeros(100);
    Ouvre(o, 2400);
    // The arguments are a count and the least size of an item. 10 items of 10 bytes fit the 100
    // bytes exactly and are accepted; 11 would need 110 and are refused, which also sets the error
    // state.
    EXPECT_EQ(CheckCompteLectureNative(10, 10, "ok"), 1);
    EXPECT_EQ(IsErreurLectureNative(), 0);
    EXPECT_EQ(CheckCompteLectureNative(11, 10, "too many"), 0);
    EXPECT_EQ(IsErreurLectureNative(), 1);
    Ouvre(o, 2400);
    // A negative count has to be refused for its sign: -1 item of one byte makes a product of -1,
    // which is smaller than the input and would pass a plain size comparison.
    EXPECT_EQ(CheckCompteLectureNative(-1, 1, "negative"), 0);
}

// ---------------------------------------------------------------------------------------------
// Signs and effect records

// A sign of a file from 2048 to 2127 (effect byte and delay as given).
Octets Signe2048(int code, uint32_t duree, uint32_t decoupe = 0, int effet = 0, int delai = 0, int partage = 100)
{
    // The record built here is 31 bytes long. The order of the fields is the order in which the
    // reader takes them.
    Octets o;
    o.u8(code).u8(64).u8(0);          // code, velocity, display value
    o.u8(1).u8(0).u8(1).u8(0);        // three flag bytes (chord, stem down), display byte
    o.u32(duree).u8(0).u8(0).u8(0);   // duration, two display nibbles, byte c
    o.u16(partage).u8(0).u8(0);       // sounding share, fret, string
    o.u8(0).u8(0).u8(0).u8(0);        // flag 0x1000 byte, the three ordered bytes
    o.u8(0).u8(0);                    // a byte, display kind
    // The effect byte is written last because a value of 1 is followed directly by an effect
    // record. The sign's closing byte comes after that point, so callers add it themselves with
    // u8(0).
    o.u32(decoupe).u16(delai).u8(effet);
    return o;
}

TEST_F(NativeTest, SignForms)
{
    {
        // Version 799: a one-byte flag form and a 16-bit duration in the old unit.
        Octets o;
        // The duration 96 becomes 40320, a factor of 420 between the old unit and the present one.
        // Of the four closing zeros only the first two belong to the sign, so reading stops two
        // bytes before the end of the input.
        o.u8(60).u8(80).u8(0).u8(0x03).u16(96).u16(100).zeros(4);
        Ouvre(o, 799);
        Signe s;
        ParamEffet e;
        std::memset(&e, 0, sizeof e);
        ReadSigne(nullptr, 0, &s, &e);
        EXPECT_EQ(s.duree, 40320);
        // The two low bits of the flag byte 0x03 end up as the two top bits of the flags. An index
        // of -1 in the next check means that the sign has no effect.
        EXPECT_EQ(s.flags & 0xC000, 0xC000);
        EXPECT_EQ(s.indexParamEffet, -1);
        EXPECT_EQ(Position(), long(o.b.size() - 2)) << "the sign ends after its fret and string";
    }
    {
        // From 2128 one flag byte sets seven flags.
        Octets o;
        // 0x7F has seven bits set, and they land in bits 9 to 15 of the flags, which is the mask
        // 0xFE00. This form is 29 bytes long with its closing byte.
        o.u8(60).u8(64).u8(0).u8(0x7F).u8(0).u32(40320).u8(0).u8(0).u8(0).u16(100).u8(0).u8(0);
        o.u8(0).u8(0).u8(0).u8(0).u8(0).u32(0).u16(0).u8(0).u8(0);
        Ouvre(o, 2128);
        Signe s;
        // No effect table is passed. That suffices here because the effect byte is 0 and nothing
        // has to be stored.
        ReadSignePortee(nullptr, 0, &s, nullptr, nullptr);
        EXPECT_EQ(s.flags & 0xFE00, 0xFE00);
        EXPECT_EQ(Position(), long(o.b.size()));
    }
}

TEST_F(NativeTest, StartDelaysOfOlderFiles)
{
    Octets o;
    o.u8(60).u8(64).u8(0).zeros(4).u32(40320).zeros(2).u16(100).zeros(2).zeros(4).zeros(2);
    // A one-byte delay is multiplied by 4, so 10 gives 40. The value 255 is special and gives
    // 32767 instead of 1020. In this version the effect byte is the last of the sign.
    o.u32(0).u8(255).u8(0);  // one-byte delay before 1904
    o.u8(60).u8(64).u8(0).zeros(4).u32(40320).zeros(2).u16(100).zeros(2).zeros(4).zeros(2);
    o.u32(0).u8(10).u8(0);
    Ouvre(o, 1900);
    Signe a, b;
    ReadSignePortee(nullptr, 0, &a, nullptr, nullptr);
    ReadSignePortee(nullptr, 1, &b, nullptr, nullptr);
    EXPECT_EQ(a.decalageJeu, 32767);
    EXPECT_EQ(b.decalageJeu, 40);
    EXPECT_EQ(Position(), long(o.b.size()));
}

TEST_F(NativeTest, EffectBytes)
{
    Octets o;
    o += Signe2048(60, 40320, 0, 2);
    o.u8(0);
    o += Signe2048(60, 40320, 0, 3);
    o.u8(0);
    Ouvre(o, 2048);
    // The table starts as a null handle with a count of 0. The reader creates it when the first
    // record is needed and reports the number of records through nb.
    Handle table = nullptr;
    int16_t nb = 0;
    Signe a, b;
    ReadSignePortee(nullptr, 0, &a, &table, &nb);
    // -2 marks an effect that has no record of its own, unlike -1 for a sign without any effect.
    // Code that uses the index must therefore test for a negative value and not just for -1.
    EXPECT_EQ(a.indexParamEffet, -2);
    ReadSignePortee(nullptr, 1, &b, &table, &nb);
    EXPECT_EQ(Position(), long(o.b.size())) << "no record follows either byte";
    ASSERT_GE(b.indexParamEffet, 0);
    ASSERT_EQ(nb >= 1, true);
    // The handle points to an array of records and the index counts whole records in it. The
    // ASSERT above guards this line, since a negative index would point before the array.
    const ParamEffet* p = reinterpret_cast<ParamEffet*>(*table) + b.indexParamEffet;
    EXPECT_EQ(p->marks, nullptr);
    EXPECT_EQ(p->effet1, 0) << "a cleared record";
    // The table belongs to the test. The count goes along so that the data held by each record can
    // be released too.
    DisposeParamEffetsHandle(table, nb);
}

TEST_F(NativeTest, SplitDurationIsCutWhenAsked)
{
    Octets o;
    // The split duration of 80640 is twice the sign's own duration of 40320; with the switch on it
    // has to come out as 40320.
    o += Signe2048(60, 40320, 80640);
    o.u8(0);
    Ouvre(o, 2048);
    // The switch is global and is consulted while the sign is read, so it must be set before the
    // call. The fixture clears it again afterwards.
    ConvertSplitNoteDuration = 1;
    Signe s;
    ReadSignePortee(nullptr, 0, &s, nullptr, nullptr);
    EXPECT_EQ(s.duree, 40320);
    EXPECT_EQ(s.dureeDecoupe, 40320);
}

// An effect record of a file of version 2200 (from 2128, before 2304): the fields in order.
struct GracesLues {
    // The values that one test varies inside an effect record. Zero defaults mean that a record
    // built without them has its grace switches off and no offset.
    uint8_t bitCache = 0, octets[4] = {0, 0, 0, 0}, bitTigesBas = 0;
    // Stored as a signed 16-bit word, so -12 is a valid offset and is written as FF F4.
    int16_t decalage = 0;
};

// Builds one complete effect record. g4premier is the first word of the first group, which the
// reader multiplies by 4; codes gives one mark for each entry; graceUtilisee switches the first of
// the ten grace slots on or off.
Octets Effet2200(int g4premier, const std::vector<int>& codes, int graceUtilisee = 1, const GracesLues& g = {})
{
    Octets o;
    o.u8(1).u16(g4premier).u16(0).u16(-5).u16(0).u16(0);  // G4
    o.u8(0).zeros(8);                                      // G5
    o.u8(0).u16(0).u16(0).u16(0);                          // G7 (third from 2128)
    o.u8(0).u16(0).u16(0);                                 // G8
    o.u8(0).u16(0);                                        // G9
    o.u8(0).u8(0).u8(0).u16(0).u16(0);                     // G10
    o.u16(0).u16(100).u16(0);                              // from 1552
    o.u8(0).zeros(8);                                      // G6
    o.u16(200);                                            // stretch from 1872
    o.u8(0).u8(0);
    // This count lies 61 bytes into the record: the groups before it take 11, 9, 7, 5, 3, 7, 6 and
    // 9 bytes, then come the stretch and two single bytes. NegativeMarkCountIsRefused overwrites
    // it by position, so a change above must be carried over there.
    o.u16(int(codes.size()));                              // marks from 1936
    for (int c : codes) {
        o.u8(c).u8(0).u8(0).u8(0).u8(1).u8(0);             // code, class, dx, dy, played, hidden
        o.u16(0).u8(0).u8(12).u8(0).u8(0).u16(0).str("");  // font 0, size, face, colour, text
    }
    // Ten slots are written whether used or not, five bytes each. An unused slot still carries 7,
    // 3, 1 and 9, so a reader that keeps or skips them wrongly is noticed.
    for (int k = 0; k < 10; k++) {                         // G14
        o.u8(k == 0 ? graceUtilisee : 0).u8(7).u8(3).u8(1).u8(9);  // five bytes before 2324
    }
    o.u8(g.bitCache).u16(32);                              // G13 from 2128
    for (uint8_t b : g.octets) o.u8(b);
    o.u32(0).u8(0).u8(0).u16(0).u16(0).u8(0).u8(0).u8(0).u8(0).u32(0);  // G17
    o.u8(0).u16(0).u16(-1).u16(-1);                        // link byte, drawing value, two staves
    o.u32(0).u16(0).u32(0).u16(0).zeros(10).u8(0).u8(0);   // hook (no further i16 before 2320)
    o.u16(0).u16(0).u16(20).u16(0);                        // G15 and G16
    o.u8(g.bitTigesBas).u16(g.decalage).u16(0).zeros(11);
    return o;
}

TEST_F(NativeTest, EffectRecordOfVersion2200)
{
    // Of the six codes only 5 and 7 survive: 0 appears twice and is dropped, 110 and 200 lie past
    // the table. The survivors close up, so 7 is found at index 1.
    Octets o = Effet2200(10000, {5, 0, 110, 200, 7, 0});
    Ouvre(o, 2200);
    ParamEffet e;
    // The record holds handles, such as the one for its marks. Clearing it first gives them a
    // defined null value before the reader fills in what the file supplies.
    std::memset(&e, 0, sizeof e);
    ReadParamEffet(nullptr, &e);
    EXPECT_EQ(Position(), long(o.b.size()));
    // Twice the ceiling for different reasons: 40000 does not fit a signed 16-bit field, and the
    // stored -5 is negative. Both end at 32767.
    EXPECT_EQ(e.paramEffet1[0], 32767) << "4 x 10000 is over the ceiling";
    EXPECT_EQ(e.paramEffet1[2], 32767) << "a negative value becomes the ceiling";
    EXPECT_EQ(GetNbMarks(e.marks), 2) << "codes 0 and codes past the mark table are dropped";
    EXPECT_EQ(reinterpret_cast<Mark*>(*e.marks)[1].code, 7);
    EXPECT_EQ(e.graceNotes[0].utilisee, 1);
    EXPECT_EQ(e.graceNotes[0].octet6, 255) << "the sixth byte is not stored before 2324";
    EXPECT_EQ(e.arpegePas, 20);
    // Releases what the record points to, such as the list of marks; the record itself is a local
    // variable.
    DeleteDataParamEffetPtr(&e);
}

// The grace notes' switches: value, align stems, slur and slash in the four bytes, hidden in bit 0
// of the byte before the playback value, stems down in bit 0 of the byte after the arpeggio and
// the series' offset in the value after it. Only bit 0 of each switch byte counts.
TEST_F(NativeTest, GraceSwitchesAreReadWhereTheFileKeepsThem)
{
    // The rows include bytes whose other bits are set: 0xFE has bit 0 clear and counts as off,
    // while 3 and 0x81 have it set and count as on. Testing a byte for being non-zero would get
    // the third row wrong.
    struct Cas {
        GracesLues g;
        bool cachees, aligne, liaison, barree, bas;
        int16_t decalage;
    } cas[] = {
        {{0, {32, 0, 1, 1}, 0, 0}, false, false, true, true, false, 0},
        {{1, {16, 1, 0, 0}, 1, -12}, true, true, false, false, true, -12},
        {{0xFE, {64, 0, 0, 1}, 0xFE, 300}, false, false, false, true, false, 300},
        {{3, {8, 1, 1, 0}, 0x81, 7}, true, true, true, false, true, 7},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "hidden byte " << int(c.g.bitCache) << " stems byte " << int(c.g.bitTigesBas));
        Octets o = Effet2200(0, {}, 1, c.g);
        Ouvre(o, 2200);
        ParamEffet e;
        std::memset(&e, 0, sizeof e);
        ReadParamEffet(nullptr, &e);
        EXPECT_EQ(Position(), long(o.b.size()));
        // The first of the four bytes is a value and is kept whole; only the three after it are
        // switches.
        EXPECT_EQ(c.g.octets[0], e.octets[0]);
        EXPECT_EQ(c.cachees, e.graceCachees != 0);
        EXPECT_EQ(c.aligne, e.octets[1] != 0);
        EXPECT_EQ(c.liaison, e.octets[2] != 0);
        EXPECT_EQ(c.barree, e.octets[3] != 0);
        EXPECT_EQ(c.bas, e.graceTigesEnBas != 0);
        EXPECT_EQ(c.decalage, e.graceDecalageX);
        // This word lies between the hidden byte and the four bytes. Finding 32 here shows that
        // the neighbouring fields were read from their proper places.
        EXPECT_EQ(32, e.valeur32);
        DeleteDataParamEffetPtr(&e);
    }
}

TEST_F(NativeTest, UnusedGraceSlotIsCleared)
{
    // The first slot is marked unused, yet its other four bytes are not zero. They must be read,
    // to keep the position right, and then thrown away.
    Octets o = Effet2200(0, {}, 0);
    Ouvre(o, 2200);
    ParamEffet e;
    std::memset(&e, 0, sizeof e);
    ReadParamEffet(nullptr, &e);
    GraceNote vide;
    // The comparison below covers the whole structure with any padding, so the reference is
    // cleared with memset and not merely value by value.
    std::memset(&vide, 0, sizeof vide);
    EXPECT_EQ(std::memcmp(&e.graceNotes[0], &vide, sizeof vide), 0);
    DeleteDataParamEffetPtr(&e);
}

TEST_F(NativeTest, NegativeMarkCountIsRefused)
{
    Octets o = Effet2200(0, {});
    // The mark count sits after G4..G6, the stretch and two bytes.
    size_t position = 11 + 9 + 7 + 5 + 3 + 7 + 6 + 9 + 2 + 2;
    // Offsets 61 and 62 hold the count, which was 0 because no codes were given. FF FF turns it
    // into -1.
    o.b[position] = char(0xFF);
    o.b[position + 1] = char(0xFF);
    Ouvre(o, 2200);
    ParamEffet e;
    std::memset(&e, 0, sizeof e);
    ReadParamEffet(nullptr, &e);
    EXPECT_EQ(IsErreurLectureNative(), 1);
    DeleteDataParamEffetPtr(&e);
}

// ---------------------------------------------------------------------------------------------
// Staff sub-records

Octets Rupture2300(int action, int dy, const std::string& texte)
{
    // The text of a repeat record has no length in front; it runs until its zero byte. After the
    // style come dy, the action and then the target, written here as 5.
    Octets o;
    o.u16(3).u16(1).u16(9).raw(texte).u8(0).style().u16(0).u16(dy).u16(action).u16(5).u16(0).u16(0).u16(0);
    o.zeros(16).u8(0);
    return o;
}

TEST_F(NativeTest, RepeatRecordConversions)
{
    // Two boundaries are tested from both sides. Before 2128 action 3 becomes 2 and the stored
    // target 5 is given up for 0; from 2128 both are kept. Action 12 with a dy of 0 is moved to -2
    // up to version 2369 and left alone from 2370.
    struct Cas {
        int version;
        int action;
        int dy;
        int actionAttendue;
        int cibleAttendue;
        int dyAttendu;
    } cas[] = {
        {2127, 3, 0, 2, 0, 0},
        {2128, 3, 0, 3, 5, 0},
        {2369, 12, 0, 12, 5, -2},
        {2370, 12, 0, 12, 5, 0},
    };
    for (const Cas& c : cas) {
        Octets o = Rupture2300(c.action, c.dy, "$S");
        Ouvre(o, c.version);
        Rupture r;
        std::memset(&r, 0, sizeof r);
        ReadRupture(&r);
        EXPECT_EQ(r.action, c.actionAttendue) << c.version;
        EXPECT_EQ(r.cible, c.cibleAttendue) << c.version;
        EXPECT_EQ(r.dy, c.dyAttendu) << c.version;
        EXPECT_EQ(Position(), long(o.b.size())) << c.version;
    }
}

TEST_F(NativeTest, RepeatTextNeverOverrunsItsField)
{
    // 500 characters are more than the field holds. The field keeps kTailleTexteRupture - 1 of
    // them and a terminator, but the reader still goes on to the zero byte, as the full position
    // shows.
    Octets o = Rupture2300(0, 0, std::string(500, 'a'));
    Ouvre(o, 2336);
    Rupture r;
    std::memset(&r, 0, sizeof r);
    ReadRupture(&r);
    EXPECT_EQ(std::strlen(r.texte), size_t(kTailleTexteRupture - 1));
    EXPECT_EQ(Position(), long(o.b.size()));
    // Without its zero byte the text ends with the input.
    Octets cut;
    // The input stops after 50 letters, so the search for the zero byte has to be ended by the end
    // of the file.
    cut.u16(3).u16(1).u16(9).raw(std::string(50, 'b'));
    Ouvre(cut, 2336);
    ReadRupture(&r);
    EXPECT_EQ(IsFinLectureNative(), 1);
}

// Builds a text object as the given version stores it, so one table of cases can cover several
// layouts. The name hides the record type of the same name within this namespace, which is why the
// test writes ::Texte for the type.
Octets Texte(int version, uint32_t debut, uint32_t fin, const std::string& texte, int ligne)
{
    Octets o;
    o.u32(debut).u32(0).u32(fin).u32(0);
    // Each version condition adds a field at its place in the record: two words from 2048, a style
    // with a font name from 1298, the line byte from 1298, one word from 2336 and a long from
    // 2368. Older styles are a fixed 12 bytes without a name.
    if (version >= 2048) o.u16(0).u16(0);
    if (version >= 1298)
        o.style();
    else
        o.u16(0).u8(0).u8(0).u16(12).zeros(6);
    // Here the length is a 16-bit word, with neither a length byte in front nor a zero byte
    // behind, unlike the other texts in these records.
    o.u16(int(texte.size())).raw(texte);
    if (version >= 1298) o.u8(ligne);
    if (version >= 2336) o.u16(0);
    if (version >= 2368) o.u32(0xFFFFFFFE);
    return o;
}

TEST_F(NativeTest, TextObjectConversions)
{
    struct Cas {
        int version;
        uint32_t debut, fin;
        std::string stocke;
        int ligne;
        int32_t debutAttendu, finAttendue;
        std::string attendu;
        int32_t ligneAttendue;
    } cas[] = {
        {799, 96, 192, "x", 0, 40320, 80640, "x", 0},
        {1823, 0, 0, "a[b]", 0, 0, 0, "a(b)", 0},
        {1500, 0, 0, "la_la", 1, 0, 0, "la^la", 1},
        {1500, 10, 5, "x", 2, 10, 10, "x", 1},
        {2336, 0, 0, "a[b]", 2, 0, 0, "a[b]", 2},
    };
    for (const Cas& c : cas) {
        Octets o = Texte(c.version, c.debut, c.fin, c.stocke, c.ligne);
        Ouvre(o, c.version);
        ::Texte t;
        Handle h = ReadTexte(&t);
        ASSERT_NE(h, nullptr);
        // The returned block holds the converted text with a terminating zero, so it can be read
        // as a C string. The caller owns it and disposes of it at the end of the loop.
        EXPECT_EQ(std::string(*h), c.attendu) << c.version;
        EXPECT_EQ(t.tempsDebut, c.debutAttendu) << c.version;
        EXPECT_EQ(t.tempsFin, c.finAttendue) << c.version;
        EXPECT_EQ(t.ligne, c.ligneAttendue) << c.version;
        EXPECT_EQ(Position(), long(o.b.size())) << c.version;
        DisposeHandleMem(h);
    }
    Octets negatif;
    // The length word FFF0 is -16. Version 2100 has the two extra words and the named style, so
    // the length stands just where the reader expects it.
    negatif.u32(0).u32(0).u32(0).u32(0).u16(0).u16(0).style().u16(0xFFF0);
    Ouvre(negatif, 2100);
    ::Texte t;
    EXPECT_EQ(ReadTexte(&t), nullptr);
    EXPECT_EQ(IsErreurLectureNative(), 1) << "a negative text length";
}

TEST_F(NativeTest, TablatureRecords)
{
    {
        // From 769 to 1871 the record is read in full even when it is absent.
        Octets o;
        // The first byte says that there is no tablature, and the result is accordingly 0. The
        // fields are filled all the same, as the string count and the second open pitch of 59
        // show.
        o.u8(0).u16(0).u16(2).u16(19).u16(64).u16(59).zeros(10).zeros(4).u8(0).u8(0).u8(0).u8(0);
        o.u16(0).u8(0).u8(0).u16(0);
        o.u16(0).u16(0).u16(0).u8(0).u8(0).u8(0).u8(0);  // harmonica (not the user's model)
        o.u8(0).zeros(4).zeros(27);
        Ouvre(o, 1000);
        Tablature t;
        std::memset(&t, 0, sizeof t);
        EXPECT_EQ(ReadTablature(&t), 0);
        EXPECT_EQ(Position(), long(o.b.size()));
        EXPECT_EQ(t.nbCordes, 2);
        EXPECT_EQ(t.cordes[1].hauteurVide, 59);
    }
    {
        Octets o;
        // Seventeen strings, the last two with frets past 127: the first sixteen are kept, the
        // seventeenth is read and skipped, and frets stop at 127.
        o.u8(1).u32(7).u16(17);
        // Open pitches rise from 40, so the sixteenth string must have 55. The third word is 200
        // only on the seventeenth string, which makes it visible if the skipped string leaks into
        // what follows.
        for (int k = 0; k < 17; k++) o.u16(k < 15 ? 12 : 300).u16(40 + k).u16(k == 16 ? 200 : 0);
        o.u8(9).u8(1);                                     // neck byte, lute labels
        o.u16(5).u16(20).u16(0).u16(1).u16(8);            // search costs and look-ahead
        o.u16(10).u16(17).u8(1).u8(2).u8(3).u8(0x13);      // size, face, grouping, colours, bits
        o.u16(30).u8(2).u8(0x01).u16(200);                 // top, capo, tuning shown / TAB shown, gap
        o.u16(0).u16(0).u16(0).u8(0).u8(0).u8(0).u8(0);  // harmonica (not the user's model)
        o.u8(0).u8(1).u8(0x01).u8(0xFE).u8(4).u8(5).u8(1).zeros(27);
        Ouvre(o, 2336);
        Tablature t;
        std::memset(&t, 0, sizeof t);
        EXPECT_EQ(ReadTablature(&t), 1);
        // More strings than the table holds is a matter of trimming and not an error: the excess
        // is read and dropped, and the read stays valid.
        EXPECT_EQ(IsErreurLectureNative(), 0);
        EXPECT_EQ(Position(), long(o.b.size()));
        EXPECT_EQ(t.sorte, 7u);
        EXPECT_EQ(t.nbCordes, 16);
        EXPECT_EQ(t.cordes[14].caseHaute, 12);
        EXPECT_EQ(t.cordes[15].caseHaute, 127);
        EXPECT_EQ(t.cordes[15].hauteurVide, 55);
        EXPECT_EQ(t.styleLabels, kLabelsLuth);
        // The file does not store these six values together. The first five words of the cost line
        // fill places 0 to 3 and 5; place 4 takes the 200 that comes later, with the display
        // settings.
        const int16_t attendus[kNbParametresRecherche] = {5, 20, 0, 1, 200, 8};
        for (int k = 0; k < kNbParametresRecherche; k++) EXPECT_EQ(t.parametresRecherche[k], attendus[k]) << k;
        EXPECT_EQ(t.tailleChiffres, 10);
        EXPECT_EQ(t.couleurChiffres, 3);
        EXPECT_EQ(t.bitsAffichage, 0x13);
        EXPECT_EQ(t.decalageHaut, 30);
        EXPECT_EQ(t.capo, 2);
        EXPECT_EQ(t.afficherAccordage, 1);
        EXPECT_EQ(t.afficherTAB, 1);
        EXPECT_EQ(t.tracerMarques, 1);
        EXPECT_EQ(t.effacerSousLabels, 1);
        EXPECT_EQ(t.afficherCapo, 1);
        EXPECT_EQ(t.decalageLabels, -2);
        EXPECT_EQ(t.sertGroupe, 1);
    }
    {
        Octets o;
        // FFFF is -1 as a string count, which is refused, in contrast to the seventeen strings
        // above.
        o.u8(1).u32(0).u16(0xFFFF);
        Ouvre(o, 2336);
        Tablature t;
        std::memset(&t, 0, sizeof t);
        EXPECT_EQ(ReadTablature(&t), 0);
        EXPECT_EQ(IsErreurLectureNative(), 1) << "a negative string count";
    }
}

TEST_F(NativeTest, NecksEnterOneSortedTableFirstDefinitionWins)
{
    // The table of necks is shared by the whole program. It is emptied here and again at the end
    // so that the counts are exact and nothing remains for other tests.
    ViderTableNecks();
    auto neck = [](int32_t id, int cordes, int vide) {
        Octets o;
        // The second name and text are stored before the first pair, which is why nom1 must come
        // out as "n1" and texte2 as "t2". The low byte of 0x1207 is the 7 expected as the extra
        // byte.
        o.u32(uint32_t(id)).u8(1).str("n2").str("t2").str("n1").str("t1").u16(0x1207).u16(0x0101).u16(cordes);
        for (int k = 0; k < cordes; k++) o.u16(vide + k).u16(k == 15 ? 400 : 19).u16(0);
        return o;
    };
    // The ids arrive unsorted and 10 comes twice. The string counts are 6, 7, 8 and 4 and the
    // lowest pitches 40 to 43, so the neck found under 10 tells which definition was kept: seven
    // strings from pitch 41 belong to the first.
    const int32_t ids[] = {30, 10, 20, 10};
    for (int k = 0; k < 4; k++) {
        Octets o = neck(ids[k], k == 3 ? 4 : 6 + k, 40 + k);
        Ouvre(o, 2336);
        // The id is returned even when the definition is ignored as a repetition, and the record
        // is still consumed to its last byte. A staff can thus refer to the neck either way.
        EXPECT_EQ(ReadNeck(), ids[k]);
        EXPECT_EQ(Position(), long(o.b.size())) << k;
    }
    ASSERT_EQ(GetNbNecks(), 3);
    for (int k = 0; k < 3; k++) EXPECT_EQ(GetNeck(k)->id, 10 * (k + 1)) << k;
    const Neck* dix = GetNeck(RechercheIndexNeck(10));
    ASSERT_NE(dix, nullptr);
    EXPECT_EQ(dix->nbCordes, 7) << "the second definition of 10 is ignored";
    EXPECT_EQ(dix->cordes[0].hauteurVide, 41);
    EXPECT_EQ(dix->octetSupplementaire, 7);
    EXPECT_EQ(dix->styleLabels, 1);
    EXPECT_STREQ(dix->nom1, "n1");
    EXPECT_STREQ(dix->texte2, "t2");
    EXPECT_EQ(GetNbCordesNeck(99), -1);
    // Marking an id that is not in the table must be tolerated; the next line shows the normal
    // effect on a known one.
    FixeNeckPresent(99, 1);
    FixeNeckPresent(20, 1);
    EXPECT_EQ(GetNeck(RechercheIndexNeck(20))->present, 1);

    // Seventeen strings keep sixteen, frets stop at 127; a bare name adds nothing.
    Octets large = neck(5, 17, 30);
    Ouvre(large, 2336);
    EXPECT_EQ(ReadNeck(), 5);
    EXPECT_EQ(Position(), long(large.b.size()));
    EXPECT_EQ(GetNbCordesNeck(5), 16);
    EXPECT_EQ(GetNeck(RechercheIndexNeck(5))->cordes[15].caseHaute, 127);
    Octets nom;
    // A zero after the id says that no definition follows. The reader returns the id and leaves
    // the table as it was.
    nom.u32(6).u8(0);
    Ouvre(nom, 2336);
    EXPECT_EQ(ReadNeck(), 6);
    EXPECT_EQ(RechercheIndexNeck(6), -1);
    Octets negatif;
    // A count of -1 must set the error and must not leave a half-read neck in the table.
    negatif.u32(7).u8(1).str("").str("").str("").str("").u16(0).u16(0).u16(0xFFFF);
    Ouvre(negatif, 2336);
    ReadNeck();
    EXPECT_EQ(IsErreurLectureNative(), 1);
    EXPECT_EQ(RechercheIndexNeck(7), -1);
    ViderTableNecks();
}

TEST_F(NativeTest, UserHarmonicaSwapsItsCounts)
{
    Octets o;
    // The model number FFFF, which is -1, announces the user's own harmonica. Only then do a name,
    // a byte and the two counts follow, 10 before 12, and they arrive in the fields in the
    // opposite order.
    o.u16(0xFFFF).u16(0).u16(0).u8(0).u8(0).u8(0).u8(0).str("mine").u8(1).u8(10).u8(12);
    // Twenty entries of eight bytes follow although the counts are 10 and 12; the number of
    // entries does not depend on them.
    for (int k = 0; k < 20; k++) o.u8(k < 10 ? 60 : 0).u8(0).u16(0).u8(0).u8(0).u16(0);
    Ouvre(o, 2000);
    Tablature t;
    std::memset(&t, 0, sizeof t);
    ReadHarmonica(&t);
    EXPECT_EQ(Position(), long(o.b.size()));
    EXPECT_EQ(t.harmonica.trousB, 12);
    EXPECT_EQ(t.harmonica.trousC, 10);
}

TEST_F(NativeTest, GraphicAndPlaybackObjects)
{
    {
        Octets o;
        // The stored resource number 5 becomes 10005, so the reader adds 10000. The data carries a
        // 32-bit length of 3 in front.
        o.u8(0).u8(2).u32(3).raw("abc").u16(5).u32(1).u32(2).u32(3).u32(4).u16(0).u16(0).u8(0).u8(1);
        Ouvre(o, 2300);
        Graphique g;
        ReadGraphique(&g);
        EXPECT_EQ(g.ressource, 10005);
        ASSERT_NE(g.donnees, nullptr);
        EXPECT_EQ(GetTailleHandle(g.donnees), 3u);
        EXPECT_EQ(Position(), long(o.b.size()));
        LibereHandle(&g.donnees);
    }
    {
        // Old times are converted without overflowing.
        Octets o;
        // Multiplying these times by 420 would leave the 32-bit range in both directions, so the
        // results have to stop at the largest and the smallest value and not wrap round.
        o.u8(0).u8(2).u32(0).u16(5).u32(0x7FFFFFFF).u32(0).u32(0x80000000).u32(0).u8(0).u8(0);
        Ouvre(o, 700);
        Graphique g;
        ReadGraphique(&g);
        EXPECT_EQ(g.gauche, INT32_MAX);
        EXPECT_EQ(g.droite, INT32_MIN);
        EXPECT_EQ(Position(), long(o.b.size()));
    }
    {
        Octets o;
        // The length promises about two gigabytes and nothing follows. The graphic is not cleared
        // beforehand, so the null checked below has to be set by the reader.
        o.u8(0).u8(2).u32(0x7FFFFFFF);
        Ouvre(o, 2300);
        Graphique g;
        ReadGraphique(&g);
        EXPECT_EQ(g.donnees, nullptr);
        EXPECT_EQ(IsErreurLectureNative(), 1) << "a data length beyond the input";
    }
    {
        Octets o;
        o.u16(23).str("ped").style().u8(0).u8(0).u32(0).u32(72).u32(0).u32(144);
        o.u16(0).u16(55).u16(0).u32(0).u16(0).u8(0).u8(0);
        Ouvre(o, 2000);
        Dynamique d;
        ReadDynamique(&d);
        // Neither 100 nor the 33 below stands in the bytes above; the reader derives both when it
        // converts the older record.
        EXPECT_EQ(d.valeurs[1], 100) << "a pedal-down of an older file";
        EXPECT_EQ(d.valeurD, 33);
        EXPECT_EQ(Position(), long(o.b.size()));
    }
}

TEST_F(NativeTest, SingerBlockOfASungStaff)
{
    PorteeHandle staff = AllouePortee();
    ASSERT_NE(staff, nullptr);
    // The staff is initialised before its lyrics line is switched on. The reader looks at that
    // setting to decide whether the block is there at all.
    InitPortee(nullptr, staff, kPorteeSolfege, 1);
    (*staff)->fichier.ligneParolesAffichee = 1;
    Octets o;
    // 0x3F800000 is the float 1.0, which must arrive in timeShiftMax.
    o.u8(1).u16(100).u16(64).u16(3).u8(0x7F).u8(1).u32(0x3F800000);
    o.zeros(4 * (14 + 8 + 6 + 8 + 2));
    o.u16(0).zeros(2048).zeros(1024).u16(5).u8(3).u8(0).u32(0);
    o.u8(6).u16(11).u16(22).u16(33).zeros(17);
    o.u16(1).u16(0xFFFF);                                        // one fragment of its own
    o.str("id").str("name").u32(0).u32(0).u16(0).u8(1).zeros(22 * 9 * 4);
    o.u16(0).u16(0).u16(0).u16(0).u8(0x42);
    Ouvre(o, 2200);
    EXPECT_EQ(ReadParamsCantoril(staff), 1);
    // The marker byte proves that the large fixed-size parts, several kilobytes of tables and
    // curves, were consumed to the byte.
    EXPECT_EQ(ReadOctet(), 0x42);
    ASSERT_NE((*staff)->chant.voixParam, nullptr);
    const VoixParam* v = reinterpret_cast<VoixParam*>(*(*staff)->chant.voixParam);
    EXPECT_EQ(v->decalageDemiTon, -1);
    EXPECT_FLOAT_EQ(v->timeShiftMax, 1.0f);
    EXPECT_EQ(v->SingingFormantPower, 33);
    EXPECT_EQ(v->nbFragments, 1);
    EXPECT_EQ((*staff)->chant.chante, 1);
    // A staff that is not sung stops after the first byte.
    (*staff)->fichier.ligneParolesAffichee = 0;
    Octets court;
    // The first byte is 1, just as for the sung staff, yet here nothing may be read after it. What
    // decides is the staff and not the byte.
    court.u8(1).u8(0x42);
    Ouvre(court, 2200);
    EXPECT_EQ(ReadParamsCantoril(staff), 1);
    EXPECT_EQ(ReadOctet(), 0x42);
    DisposePortee(staff);
}


TEST_F(NativeTest, OldRepeatRecordsMergeAtTheirMeasure)
{
    PartitionHandle score = NewPartition(nullptr);
    ASSERT_NE(score, nullptr);
    Octets o;
    // Each old record is five words, ten bytes in all; the first is the kind and the second the
    // measure.
    o.u16(0).u16(2).u16(0).u16(0).u16(0);    // kind 0: dropped
    o.u16(13).u16(2).u16(0).u16(0).u16(0);   // kind 13: dropped
    o.u16(5).u16(8).u16(2).u16(0).u16(0);    // kind 5 at measure 8, two passes
    o.u16(7).u16(4).u16(1).u16(0).u16(0);    // a volta on pass 1 ...
    o.u16(7).u16(4).u16(3).u16(0).u16(0);    // ... and one on pass 3 at the same measure
    Ouvre(o, 1800);
    // The reader takes one record a call and adds it to the score. Five calls leave two repeats:
    // two are dropped and the two voltas at measure 4 become one.
    for (int k = 0; k < 5; k++) ReadAncienneRupture(score);
    EXPECT_EQ(Position(), long(o.b.size()));
    ASSERT_EQ((*score)->nbRuptures, 2);
    const Rupture* r = GetRuptures(score);
    // The search goes by measure, so the test does not depend on the order in which the score
    // keeps its repeats. Kind 5 moves from measure 8 to 7 with its two passes as the rule, while
    // the voltas stay at 4.
    bool vu7 = false, vu4 = false;
    for (int k = 0; k < 2; k++) {
        if (r[k].mesure == 7) {
            vu7 = true;
            EXPECT_EQ(r[k].regle, 2);
        }
        if (r[k].mesure == 4) {
            vu4 = true;
            // Passes are counted from 1 in the file and from 0 in the array: passes 1 and 3 set
            // entries 0 and 2.
            EXPECT_EQ(r[k].passagesVolta[0], 1);
            EXPECT_EQ(r[k].passagesVolta[2], 1) << "the voltas' passes are merged";
        }
    }
    EXPECT_TRUE(vu7);
    EXPECT_TRUE(vu4);
    DisposePartition(score);
}


TEST_F(NativeTest, DigitalTrackSamplesAndSilence)
{
    // Streams and temporary files keep module state: what this test brings up, it takes down.
    const int16_t fluxAvant = nbFlux;
    // Taken before anything is loaded; at the end it tells whether the temporary files still hold
    // blocks that this test caused.
    const long blocsAvant = LiveBlockCount();
    struct Cas {
        const char* nom;
        int32_t longueur;
        int sorte;
        short attendu;
    } cas[] = {
        {"plain samples then silence", 6, 1, 1},
        {"a chunk of an unknown kind", 6, 7, 0},
        {"a length past the limit", kMaxEchantillonsPiste + 1, 1, 0},
    };
    for (const Cas& c : cas) {
        PorteeHandle staff = AllouePortee();
        ASSERT_NE(staff, nullptr);
        InitPortee(nullptr, staff, kPorteePisteNumerique, 1);
        Octets o;
        // The track length comes first, then a style, one marker with the value 44100 and a byte.
        // The marker is checked again after loading.
        o.u16(100).u16(64).u32(uint32_t(c.longueur)).zeros(6).style().u16(1).u32(44100).u8(0);
        // A chunk is a kind and a number of samples: kind 1 brings four samples here, kind 0 two
        // of silence without data. Together they make the six samples announced, and reading stops
        // there, just before the marker byte.
        o.u8(c.sorte).u32(4).u16(1).u16(2).u16(0xFFFF).u16(4).u8(0).u32(2).u8(0x42);
        Ouvre(o, 2100);
        AlertCapture alertes;
        EXPECT_EQ(ReadPisteNumerique(staff), c.attendu) << c.nom;
        if (c.attendu == 1) {
            EXPECT_EQ(ReadOctet(), 0x42) << c.nom;
            short flux = (*staff)->flux;
            ASSERT_NE(flux, 0);
            EXPECT_EQ(GetLengthFlux(flux), 6);
            // Filled with 9 so that the silent samples have to be delivered as real zeros.
            int16_t samples[6] = {9, 9, 9, 9, 9, 9};
            // Reading goes on from the stream's current position, so it is set to the start first.
            SeekFlux(flux, 0);
            ReadFlux(samples, 6, flux);
            EXPECT_EQ(samples[2], -1);
            EXPECT_EQ(samples[5], 0);
            ASSERT_NE((*staff)->fichier.marqueursPiste, nullptr);
            EXPECT_EQ(reinterpret_cast<int32_t*>(*(*staff)->fichier.marqueursPiste)[0], 44100);
        }
        // The track data is released while the staff it hangs from still exists, hence before the
        // staff itself. This also runs for the refused cases, which may have been partly read.
        DisposePisteNumeriqueNative(staff);
        DisposePortee(staff);
    }
    // Streams are taken down only when none existed before the test, so those of other users are
    // left alone.
    if (fluxAvant == 0) ResetSampleStreamsForTests();
    if (LiveBlockCount() > blocsAvant) ResetTempFilesForTests();
}


TEST_F(NativeTest, EffectParameterBlocks)
{
    Octets o;
    // These fields take 13 bytes, and the zeros after them fill the block up to 95. The equaliser
    // part adds 2 + 8 + 2 bytes, giving 107.
    o.u16(1).zeros(8).u16(440).u8(3);          // modes, fixed frequency and its smoothing
    o.zeros(95 - 13).u16(2).zeros(8).u16(-6);  // equaliser mode ... limiter
    for (int version : {1807, 1808}) {
        Ouvre(o, version);
        FXParam p;
        std::memset(&p, 0, sizeof p);
        // A value set beforehand tells the two versions apart: 1807 stops at byte 95 and must
        // leave the 77 alone, 1808 reads on and replaces it with -6.
        p.limiteur = 77;
        ReadFXParam(&p);
        EXPECT_EQ(p.modeResonateur, 1);
        EXPECT_EQ(p.frequenceFixe, 440);
        EXPECT_EQ(p.lissageFrequenceFixe, 3);
        EXPECT_EQ(Position(), version < 1808 ? 95 : 107);
        EXPECT_EQ(p.limiteur, version < 1808 ? 77 : -6) << "older blocks keep their equaliser";
    }
}


// ---------------------------------------------------------------------------------------------
// Score-level records

TEST_F(NativeTest, InstrumentRecords)
{
    {
        Octets o;
        o.u16(0).u8(0x42);
        Ouvre(o, 2000);
        Instrument ins;
        std::memset(&ins, 0, sizeof ins);
        EXPECT_EQ(ReadInstrument(&ins), 1);
        EXPECT_EQ(ins.utilise, 0);
        EXPECT_EQ(Position(), 2) << "an unused instrument is two bytes";
    }
    {
        Octets o;
        o.u16(1).str("Piano").u8(0).u8(0).u32(7).u16(3).u8(0).u8(0).u16(1).u16(2).u16(3);
        // Four pairs of a byte and a word; the second must come out as 101.
        for (int k = 0; k < 4; k++) o.u8(1).u16(100 + k);
        o.u8(0).u8(0);  // the two groups of 1280
        o.u8(0);        // no effect parameters (1808)
        // After its fixed part an instrument carries tagged blocks. The closing byte 9 becomes
        // instrument 10, counted from 1, and the bytes 3 and 5 give bank 133, which is 1 x 128 +
        // 5.
        o.raw("MIDI").u16(0x102).u16(5).u8(0x03).u8(0x05).u8(9);
        o.raw("ZZZZ");  // an unknown tag: only its four bytes
        // A tag of 0 ends the list. The marker after it shows that the unknown tag cost exactly
        // four bytes and did not disturb the search for the end.
        o.u32(0).u8(0x42);
        Ouvre(o, 2064);
        Instrument ins;
        std::memset(&ins, 0, sizeof ins);
        EXPECT_EQ(ReadInstrument(&ins), 1);
        EXPECT_EQ(ins.organe, 10);
        EXPECT_EQ(ins.bitBanque, 1);
        EXPECT_EQ(ins.banque, 133);
        EXPECT_EQ(ins.paires[1].valeur, 101);
        EXPECT_EQ(ReadOctet(), 0x42);
    }
}

TEST_F(NativeTest, MidiBankHalvesOfOlderFiles)
{
    Octets o;
    o.u16(0x102).u16(5).u8(0x03).u8(0x05).u8(0);
    // 2063 is the last version with the exchanged halves; the instrument test above uses 2064 and
    // gets 133 from the same two bytes.
    Ouvre(o, 2063);
    Instrument ins;
    std::memset(&ins, 0, sizeof ins);
    ReadMidi(&ins);
    // Bank 133 is 1 x 128 + 5. With its 7-bit halves exchanged it is 5 x 128 + 1 = 641; the mask
    // cuts off what the shift pushes beyond 14 bits.
    EXPECT_EQ(ins.banque, ((133 << 7) & 0x3F80) + (133 >> 7));
}

TEST_F(NativeTest, SampleSetsAreBoundedAndReadPlainInsideCodedFiles)
{
    {
        Octets o;
        // Everything before the last word is well formed, so only the 300 zones can cause the
        // refusal.
        o.u16(0x300).u16(0).zeros(12).u8(0).u8(0).zeros(4 * 12 + 3).u16(300);
        Ouvre(o, 2000);
        DigitInstrument d;
        std::memset(&d, 0, sizeof d);
        EXPECT_EQ(ReadDigit(&d), 0) << "more zones than a set holds";
        EXPECT_EQ(IsErreurLectureNative(), 1);
    }
    {
        // From 2048 the sample bytes are plain even inside a coded stretch.
        Octets avant;
        avant.u16(0x300).u16(1).zeros(12).u8(0).u8(0).zeros(4 * 12 + 3).u16(1);
        avant.u16(1).u16(2).u16(3).u16(4).u16(5);            // the zone
        // Two words that together form a 32-bit length of 4.
        avant.u16(0).u16(4);                                 // sample length 4
        avant.u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).zeros(12).zeros(16);
        std::string path = scratch_.file("digit.bin");
        // The file of the block above is still the current one and must be closed before another
        // is opened for writing.
        CloseFile();
        ASSERT_TRUE(SonarelOpenFile(path.c_str(), "wb"));
        // The program's own writer produces the coded stretch. The coding is switched off for
        // exactly the four sample bytes and on again for the marker, so the reader must switch at
        // the same two places.
        SetLZWMode(1);
        for (char c : avant.b) WriteCar(uint8_t(c));
        SetLZWMode(0);
        for (int c : {1, 2, 3, 4}) WriteCar(c);
        SetLZWMode(1);
        WriteCar(0x42);
        CloseFile();
        ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        // These lines repeat what Ouvre does, because here the file already exists on disk. The
        // coding is switched on by hand since no document header does it.
        DebutLectureNative();
        SetVersionFichierSolfege(2048);
        SetLZWMode(1);
        DigitInstrument d;
        std::memset(&d, 0, sizeof d);
        EXPECT_EQ(ReadDigit(&d), 1);
        EXPECT_EQ(ReadOctet(), 0x42) << "the coding goes on after the sample";
        ASSERT_NE(d.echantillons[0], nullptr);
        // A sample block begins with its header and the sample bytes follow directly. The header
        // is copied out with memcpy, so no assumption about alignment is needed.
        EnteteEchantillon e;
        std::memcpy(&e, *d.echantillons[0], sizeof e);
        EXPECT_EQ(e.drapeaux, 0x4000) << "plain samples are marked so";
        // The fourth sample byte, at offset 3 after the header, must be 4.
        EXPECT_EQ((*d.echantillons[0])[sizeof e + 3], 4);
        LibereHandle(&d.echantillons[0]);
    }
}

TEST_F(NativeTest, ChordRecords)
{
    {
        Octets o;
        o.u16(0).u8(2).u8(0).u8(4).u8(7).u8(0).u8(0).u8(0).u8(0).str("Dm");
        Ouvre(o, 2000);
        DefAccord a;
        EXPECT_EQ(ReadDefAccord(&a), 1);
        EXPECT_EQ(a.octave, 4);
        EXPECT_STREQ(a.texte, "Dm");
    }
    struct Cas {
        // Seven bars are more than a diagram keeps: all are read, three bytes each, and five are
        // kept. 64 is refused outright and leaves a count of 0.
        int barres;
        short resultat;
        int gardees;
    } cas[] = {{7, 1, 5}, {64, 0, 0}};
    for (const Cas& c : cas) {
        Octets o;
        o.u16(0).zeros(6).u8(0).u8(4).str("C").zeros(6).u8(0).u8(0).u8(0).u8(c.barres);
        // For the refused count no bars are written, because the reader has to stop at the count.
        if (c.barres < 64) o.zeros(size_t(c.barres) * 3);
        o.u8(0x42);
        Ouvre(o, 2000);
        DiagrammeAccord d;
        std::memset(&d, 0, sizeof d);
        EXPECT_EQ(ReadDiagramme(&d), c.resultat);
        EXPECT_EQ(d.nbBarres, c.gardees);
        if (c.barres < 64) {
            EXPECT_EQ(ReadOctet(), 0x42);
        }
    }
    {
        Octets o;
        // Version 799 still uses the old time unit, so 96 and 192 are multiplied by 420 here as
        // well.
        o.u8(0).u8(0).zeros(4).u8(0).u8(4).str("C").u32(96).u32(0).u32(192).u32(0).u16(0).u8(0);
        o.u8(0).u8(0).u8(0).u8(0);
        Ouvre(o, 799);
        Diagramme d;
        ReadDiagrammeAccord(&d);
        EXPECT_EQ(d.temps1, 40320);
        EXPECT_EQ(d.temps2, 80640);
        EXPECT_EQ(Position(), long(o.b.size()));
    }
}

TEST_F(NativeTest, TimeSignatureMaskWords)
{
    {
        Octets o;
        // Up to 2335 a time signature has a single mask word, which the reader copies into each
        // entry of the array.
        o.u16(4).u8(0).u8(4).u16(4).u16(4).u8(0).u8(1).u16(0x00F0);
        Ouvre(o, 2335);
        DivisionTemporelle d;
        ReadDivisionTemporelle(&d);
        for (uint16_t m : d.masqueAccroche) EXPECT_EQ(m, 0x00F0);
        EXPECT_EQ(Position(), long(o.b.size()));
    }
    {
        Octets o;
        o.u16(4).u8(0).u8(4).u16(4).u16(4).u8(0).u8(1);
        // From 2336 eight separate words are stored, each given its own index as its value so that
        // a shift shows, and 18 more bytes follow them.
        for (int k = 0; k < 8; k++) o.u16(k);
        o.zeros(18);
        Ouvre(o, 2336);
        DivisionTemporelle d;
        ReadDivisionTemporelle(&d);
        EXPECT_EQ(d.masqueAccroche[7], 7);
        EXPECT_EQ(Position(), long(o.b.size()));
    }
}

TEST_F(NativeTest, CollectionItems)
{
    {
        Octets o;
        // No items gives a null result without an error, which a caller must tell apart from the
        // refused count below.
        o.u32(0);
        Ouvre(o, 2200);
        EXPECT_EQ(ReadCollection(), nullptr);
    }
    {
        Octets o;
        // An item has a 16-byte head: type, number, size and one more long. The first item has
        // size 0 and so no data, the second has three bytes.
        o.u32(2).u32(FourCC('a', 'b', 'c', 'd')).u32(1).u32(0).u32(0);
        o.u32(FourCC('e', 'f', 'g', 'h')).u32(2).u32(3).u32(0).raw("xyz").u8(0x42);
        Ouvre(o, 2200);
        Handle h = ReadCollection();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetNbItemsCollection(h), 2) << "an item of size 0 is kept without data";
        EXPECT_EQ(ReadOctet(), 0x42);
        DisposeHandleMem(h);
    }
    {
        Octets o;
        // At 16 bytes a head this many items would need 2^34 bytes, a product that is 0 in 32-bit
        // arithmetic. The count has to be refused before any memory is sized from it.
        o.u32(0x40000000);
        Ouvre(o, 2200);
        EXPECT_EQ(ReadCollection(), nullptr);
        EXPECT_EQ(IsErreurLectureNative(), 1) << "more items than the input holds";
    }
}

TEST_F(NativeTest, LayoutRecords)
{
    {
        Octets o;
        // Two events of eight bytes each: a letter for the kind, a word and a 32-bit value.
        o.u16(2).u16('L').u16(3).u32(7).u16('G').u16(0).u32(1);
        Ouvre(o, 2400);
        Handle h = ReadStaffHeightEvts();
        ASSERT_EQ(GetNbStaffHeightEvts(h), 2);
        EXPECT_EQ(reinterpret_cast<EvtMiseEnPage*>(*h)[0].valeur, 7);
        LibereHandle(&h);
    }
    {
        Octets o;
        o.u8(1).u8(0);
        for (int k = 1; k <= 12; k++) o.u16(k);  // values 1-5, 8-12, 13 and 14
        o.u16(0).u16(0).u16(0).u8(1).zeros(9);
        Ouvre(o, 2000);
        Engraver e;
        std::memset(&e, 0, sizeof e);
        ReadEngraver(&e);
        // This length of 42 is what the section builders write as zeros(42) for their engraver
        // settings.
        EXPECT_EQ(Position(), 42);
        // The array counts from 0, so value 15 is at index 14 and values 5 and 6 are at 4 and 5.
        EXPECT_EQ(e.espaces[14], 35) << "value 15 of an older file";
        EXPECT_EQ(e.espaces[5], e.espaces[4]) << "values 6 and 7 take value 5";
        EXPECT_EQ(e.parPortee, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Whole files

struct Fichier {
    // The settings of a small document. The defaults describe a file that loads, so a test changes
    // one field and knows what caused the result. The version goes into the header and the
    // matrices only; the other records are written in the form of 2048 whatever it says.
    int version = 2048;
    std::string magic = "VURO";
    bool controleAbime = false;
    int nbPartitions = 1;
    // Counts from 0. A value equal to the number of scores is accepted and brought back to the
    // last one; anything beyond is refused.
    int courante = 0;
    int nbMesures = 2;
    int numerateur = 4;
    int nbPortees = 1;
    int nbSignes = 2;
    int compteSignes = -1;  // the stored count when it differs from the signs written
    // No text object is written for this count, so any value other than 0 announces more than is
    // there.
    int compteTextes = 0;
    std::string fin = "VURO";
    int typePortee = 0;
    int instrument = 0;
    int valeurGrille = 0;      // the staff's text-grid value
    // 13 comes back as the beam thickness; 0 makes the reader fall back to a thickness of 12 and a
    // gap of 6.
    int octetBarres = 13;      // the staff's beam byte
    std::vector<int> mesuresTonalites = {0};
    // The explicit length is needed: without it the literal would end at its first zero byte and
    // the string would be empty.
    std::vector<std::string> instruments = {std::string("\0\0", 2)};  // one unused instrument
    std::string grille = std::string("\0\0", 2);                      // no chord grid
    int lzw = 0;
    std::vector<int> crochets;  // each staff's old group byte
};

Octets Style() { return Octets().style(); }

Octets Modele()
{
    // A header or footer model: three texts, their three styles, and as the last word the distance
    // to the page edge, here 150.
    Octets o;
    o.str("").str("").str("").style().style().style().u8(0).u8(0).u8(0).u16(0).u16(0).u16(150);
    return o;
}

TEST_F(NativeTest, PageSetupForms)
{
    struct Cas {
        int version;
        float echelle;
        int distanceBord;
    } cas[] = {{1871, 0.5f, 58}, {1872, 0.5f, 150}, {2048, 0.75f, 150}};
    for (const Cas& c : cas) {
        Octets o;
        // Before 2048 the scale is a percentage in one word, so 50 means 0.5. From 2048 it is a
        // float in four bytes, and 0x3F400000 is 0.75.
        if (c.version < 2048)
            o.u16(50);
        else
            o.u32(0x3F400000);
        o.u16(100).u16(0).u16(0).u16(0).u16(1).u16(9999).zeros(9).u8(1);
        o.u8(0).u8(3).u8(0).u8(1).u8(4).u8(5).u8(2).u16(30);
        // The header comes first, then the footer, both written with a distance of 150. At 1871
        // the header must nevertheless come out as 58 while the footer keeps its 150.
        o += Modele();
        o += Modele();
        o.u16(0xFFF0);
        Ouvre(o, c.version);
        MiseEnPage m;
        // The settings start from the standard values, so fields that an old version does not
        // store have defined contents.
        FixeMiseEnPageStandardNative(&m, 0);
        ReadMiseEnPage(&m);
        EXPECT_EQ(Position(), long(o.b.size())) << c.version;
        EXPECT_FLOAT_EQ(m.echelle, c.echelle) << c.version;
        EXPECT_EQ(m.entete.distanceBord, c.distanceBord) << c.version;
        EXPECT_EQ(m.pied.distanceBord, 150) << c.version;
        EXPECT_EQ(m.reespace, 1);
        EXPECT_EQ(m.changementsCourtoisie, 1);
        EXPECT_EQ(m.margesMiroir, 1);
        EXPECT_EQ(m.pagesBlanches, 0) << "blank pages are forced to 0 before 2336";
        EXPECT_EQ(m.retraitPremierSysteme, 0) << "a negative indent becomes 0";
    }
}

Octets MiseEnPage2048()
{
    Octets o;
    // 0x3F333333 is the float nearest to 0.7, which the small-file test expects as the scale.
    o.u32(0x3F333333).u16(100).u16(0).u16(0).u16(0).u16(1).u16(9999).zeros(9).u8(0);
    o.u8(0).u8(1).u8(0).u8(1).u8(0).u8(0).u8(2).u16(0);
    o += Modele();
    o += Modele();
    o.u16(100);
    return o;
}

Octets Matrice(int version)
{
    Octets o;
    o.u16(0).u16(0).u8(0).zeros(128).zeros(12).u16(0);
    // The matrix grew by one word at 1584. Each section contains two matrices, so an error here
    // would shift it twice.
    if (version >= 1584) o.u16(0);
    return o;
}

// Builds one staff with all its sub-records in file order. Nothing in the file marks where a
// sub-record starts, so each width has to be right for the next one to be found.
Octets Portee2048(const Fichier& f, size_t index = 0)
{
    Octets o;
    o.u16(f.typePortee).str("Violin").style().u16(1).u16(0).u16(0).str("Vl.").u16(0).u16(0);
    o.u8(0).u8(1).u16(f.instrument);      // placement, playback, instrument
    // Staves beyond the end of the crochets list get 0, so a test need not supply a value for
    // each.
    o.u8(0).u8(index < f.crochets.size() ? f.crochets[index] : 0);  // hidden, old group words
    o.u8(1).u8(0).u8(0);                  // numbering, chord analysis, chord line
    o.zeros(7).u16(0).u16(0).style().style().u8(0).u8(0).u8(0).u16(f.valeurGrille).str("").style();
    o.style().u16(1).u8(0).u16(0).u8(0);  // numbers, neck
    o.u16(4).u16(32).u16(24).u16(40);     // drum subdivisions, height, base lines
    o.u16(72).zeros(5);                   // scale, colours
    // The stored count can be made to disagree with the signs actually written, to test a count
    // that the input cannot satisfy.
    o.u16(f.compteSignes >= 0 ? f.compteSignes : f.nbSignes);
    for (int k = 0; k < f.nbSignes; k++) {
        // The pitches rise from 60, so the second sign has 61 and the tests can tell the two
        // apart.
        o += Signe2048(60 + k, 161280, 0, 0);
        o.u8(0);
    }
    o.u8(0).str("").style().u16(0).u8(1);  // lyrics line, seven staff bytes
    o.u16(f.compteTextes);
    o += Style();
    o.u16(0).u16(0);                      // diagrams, graphic objects
    o.u8(0);                              // no tablature
    o.u8(0).style().style().u8(0).u8(0).u16(0);
    o.u16(0).u16(0).u16(0);               // rules, playback objects, effects
    o.u16(int(f.mesuresTonalites.size()));
    // One entry for each listed measure, in the order given. The reader is expected to sort out
    // repeated and backward measures itself.
    for (int m : f.mesuresTonalites) o.u16(m).u8(1).u8(0).u8(0).u8(64).u8(100).u8(7).u8(0).zeros(7).u8(0).u8(0).u8(1).u8(2);
    o.u16(1).u16(0).u8(0).u8(0).u16(0).u8(0).u8(0);
    o.zeros(16).u16(0).u16(0);            // line visibility, base lines
    o.u8(0).u8(0).u8(0).u8(0).u8(0);      // 1904
    o.u8(0).str("").u32(0);               // 2048: curves end at once
    o.u8(0).u8(0).u8(0).u8(0).u8(13).u8(f.octetBarres);  // ..., beam slope limit, beam thickness and gap
    o.u8(2);                              // no singer block
    return o;
}

// Builds one score: settings, staves, repeats, a matrix, instruments, chord grid, rhythms, a
// second matrix and the measure table. Instruments and grid are inserted as ready-made bytes so
// that tests can supply their own.
Octets Section2048(const Fichier& f)
{
    Octets o;
    o.u16(72).u8(0).u8(0).u16(72).u16(0).zeros(8).u16(100).u32(0).u16(10);
    o.u8(0).u16(1).u16(0);
    o.u8(0).u16(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    o.u8(0).u8(0).u16(0).u16(0xFFFF);
    o.u16(f.nbPortees);
    for (int k = 0; k < f.nbPortees; k++) o += Portee2048(f, size_t(k));
    o.u16(0).u16(0);                      // repeats
    o.u16(0);                             // accompaniments
    o += Matrice(f.version);
    o.u16(int(f.instruments.size()));
    for (const std::string& i : f.instruments) o.raw(i);
    o.raw(f.grille);
    o.u16(0);                             // rhythms
    o += Matrice(f.version);
    o.u8(0).u8(0).u8(0).zeros(3);
    o.u16(f.nbMesures);
    // The measures are really written even for the case with 8000 of them, so that case can be
    // refused only for the limit and not for lack of input.
    for (int k = 0; k < f.nbMesures; k++) {
        o.u16(1000).u8(0).u16(f.numerateur).u8(0).u8(4).u16(4).u16(4).u8(0).u8(1).u16(7);
        o.u8(0).u16(16).u16(0).u8(0).u8(0).u16(0);
    }
    o.u8(0);
    o.zeros(42);                          // engraver settings
    o.u16(0);                             // free objects
    return o;
}

// Puts the whole file together. The first 17 bytes, up to and including the coding switch, are
// plain in a coded file as well.
Octets Document(const Fichier& f)
{
    Octets o;
    o.raw(f.magic).u16(f.version);
    // The length is given because the check bytes have no terminating zero.
    std::string controle(reinterpret_cast<const char*>(kControle), 10);
    if (f.controleAbime) controle[1] = 0x0A;
    o.raw(controle).u8(f.lzw).u8(0).u8(0);
    for (int k = 0; k < 3; k++) o.str("Title").style().u8(1).u16(0).u16(0).u16(0).u16(0);
    o.zeros(15);
    o.u32(0).u32(0).u32(0).str("key=on").str("");
    o.zeros(4);
    for (int k = 0; k < 5; k++) o += MiseEnPage2048();
    o.u8(0).u8(0).u8(0).zeros(16).u8(0).u8(0);
    o.zeros(8);
    o.u8(0).u8(0).u8(0).u16(0).u16(0).zeros(11);
    o.u16(f.nbPartitions).u16(f.courante);
    for (int k = 0; k < f.nbPartitions; k++) o += Section2048(f);
    // The second byte says that no dates are stored. The reader then counts one save and takes the
    // time of loading as the creation date.
    o.u8(0).u8(0).u16(0).u32(0);          // option, no dates, empty block
    o.u16(0).u32(0).u32(0);               // the skipped block and value
    o.u16(100).zeros(21).zeros(32);       // output effects
    // The closing marker is the very last thing in the file. Any cut therefore damages it at
    // least, which the tests on shortened files count on.
    o.raw(f.fin);
    return o;
}

// Adds a document that the fixture owns. It is released before each load and after each test, so a
// load that fails half way can be followed directly by another.
class NativeFileTest : public NativeTest {
protected:
    void TearDown() override
    {
        // The document goes first, while the reader's state is still up; the parent class then
        // closes the file and resets the version.
        Libere();
        NativeTest::TearDown();
    }
    short Charge(const Octets& o)
    {
        Libere();
        // 2400 is only a starting value. The version in the file header replaces it, as the loaded
        // document's own version of 2048 shows.
        Ouvre(o, 2400);
        short r = ChargeMusiqueStandard(&doc_);
        CloseFile();
        return r;
    }
    // Can be called on an empty, a loaded or a half-loaded document, and more than once in a row:
    // the final clearing leaves null handles and a score count of 0. The scores go before the
    // array that lists them, and the contents of the views before their handle.
    void Libere()
    {
        while (doc_.nbPartitions > 0) SupprimePartition(&doc_, doc_.partitions[0]);
        LiberePtr(&doc_.partitions);
        DisposeVuesDocument(&doc_);
        LibereHandle(&doc_.vues);
        DisposeDocumentNatif(&doc_);
        std::memset(&doc_, 0, sizeof doc_);
    }
    // Zeroed from the start because Charge releases the document before its first load.
    DialogPartition doc_ = {};
};

TEST_F(NativeFileTest, SmallFileReadsEndToEnd)
{
    Fichier f;
    // On failure the reader's own reason is printed, which narrows down the record at fault in a
    // long file.
    ASSERT_EQ(Charge(Document(f)), 1) << GetRaisonErreurLectureNative();
    ASSERT_EQ(doc_.nbPartitions, 1);
    PartitionHandle score = doc_.partitions[0];
    EXPECT_EQ(doc_.partitionEditee, score);
    ASSERT_EQ((*score)->nbPortees, 1);
    PorteeHandle staff = (*score)->portees[0];
    EXPECT_STREQ((*staff)->nom, "Violin");
    EXPECT_STREQ((*staff)->nomAbrege, "Vl.");
    ASSERT_EQ((*staff)->nbSignes, 2);
    EXPECT_EQ((*(*staff)->signes)[1].hauteur, 61);
    EXPECT_EQ((*(*staff)->signes)[0].duree, 161280);
    EXPECT_EQ((*score)->nbMesures, 2);
    EXPECT_EQ((*score)->nbInstruments, 1);
    EXPECT_EQ((*staff)->affichage.epaisseurBarre, 13);
    DocumentNatif* d = GetDocumentNatif(&doc_);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version, 2048);
    EXPECT_STREQ(d->titres[0].texte, "Title");
    EXPECT_STREQ(d->commentaire, "key=on");
    EXPECT_EQ(d->nbSauvegardes, 1) << "no dates: one save";
    EXPECT_EQ(d->dateCreation, d->dateChargement);
    EXPECT_FLOAT_EQ(d->misesEnPage[0].echelle, 0.7f);
    EXPECT_EQ(d->misesEnPage[0].entete.distanceBord, 150) << "from 1872 the distance is kept";
    // Loading a file of 2048 turns the switch on; the newest-version test below ends with it off.
    EXPECT_EQ(ConvertSplitNoteDuration, 1);
}

TEST_F(NativeFileTest, HeaderAndCountsThatAreRefused)
{
    struct Cas {
        const char* nom;
        Fichier f;
    };
    std::vector<Cas> cas;
    Fichier base;
    // Copies the valid settings and applies one change, so each case differs from a loadable file
    // in a single respect.
    auto ajoute = [&](const char* nom, auto change) {
        Fichier f = base;
        change(f);
        cas.push_back({nom, f});
    };
    // The last character is the digit zero in place of the letter O.
    ajoute("wrong magic", [](Fichier& f) { f.magic = "VUR0"; });
    ajoute("damaged check", [](Fichier& f) { f.controleAbime = true; });
    ajoute("no score", [](Fichier& f) { f.nbPartitions = 0; });
    // There is one score, so 2 lies beyond even the value that would be brought back into range.
    ajoute("current score past the count", [](Fichier& f) { f.courante = 2; });
    ajoute("negative current score", [](Fichier& f) { f.courante = -1; });
    ajoute("zero-measure table", [](Fichier& f) { f.nbMesures = 0; });
    ajoute("measure table past the limit", [](Fichier& f) { f.nbMesures = 8000; });
    // Only two signs are written. The count has to be judged against what is left of the file
    // before memory is taken for it.
    ajoute("sign count beyond the input", [](Fichier& f) { f.compteSignes = 30000; });
    ajoute("long sign count beyond the input", [](Fichier& f) { f.compteSignes = 0xFFFF; });
    ajoute("text count beyond the input", [](Fichier& f) { f.compteTextes = 5000; });
    ajoute("negative text count", [](Fichier& f) { f.compteTextes = 0xFFF0; });
    ajoute("closing marker", [](Fichier& f) { f.fin = "VURX"; });
    ajoute("measure of no length", [](Fichier& f) { f.numerateur = 0; });
    for (Cas& c : cas) {
        AlertCapture alertes;
        EXPECT_EQ(Charge(Document(c.f)), 0) << c.nom;
    }
}

TEST_F(NativeFileTest, CurrentScoreEqualToTheCountIsClamped)
{
    Fichier f;
    f.nbPartitions = 2;
    // With two scores numbered 0 and 1, the value 2 equals the count and stands for the last one.
    f.courante = 2;
    ASSERT_EQ(Charge(Document(f)), 1) << GetRaisonErreurLectureNative();
    ASSERT_EQ(doc_.nbPartitions, 2);
    EXPECT_EQ(doc_.partitionEditee, doc_.partitions[1]);
}

TEST_F(NativeFileTest, VersionsTooRecentOrTooOld)
{
    FichierTropRecent = 0;
    Octets o;
    // One above the newest version, 2400. The separate flag lets the program tell a file that is
    // too recent from one that is damaged or too old.
    o.raw("VURO").u16(2401).zeros(64);
    EXPECT_EQ(Charge(o), 0);
    EXPECT_EQ(FichierTropRecent, 1);
    FichierTropRecent = 0;
    Octets ancien;
    // An old file under the other magic word is refused as well, but without raising the flag for
    // recent files.
    ancien.raw("EXPO").u16(400).zeros(64);
    EXPECT_EQ(Charge(ancien), 0);
    EXPECT_EQ(FichierTropRecent, 0);
    Octets recent;
    recent.raw("EXPO").u16(0x9400).zeros(4);
    // The result is ignored because only four bytes follow the header. The version that was worked
    // out from it is what counts here.
    Charge(recent);
    EXPECT_EQ(VersionSolfege, 2368) << "0x9400 stands for 2368";
    EXPECT_EQ(FichierTropRecent, 0);
}

TEST_F(NativeFileTest, EveryCutOfAFileFailsCleanly)
{
    Fichier f;
    Octets entier = Document(f);
    AlertCapture alertes;
    long avant = LiveBlockCount();
    // Runs over each length from the empty file to one byte short of the full one.
    for (size_t n = 0; n < entier.b.size(); n++) {
        Octets cut;
        cut.b = entier.b.substr(0, n);
        ASSERT_EQ(Charge(cut), 0) << "cut at " << n;
        // A refused load may leave a partly built document behind. It is released before counting,
        // so what remains above the starting level would be a leak.
        Libere();
        ASSERT_EQ(LiveBlockCount(), avant) << "blocks left by the cut at " << n;
    }
    // The full file must still load, which shows that the refusals above came from the cuts and
    // not from the bytes themselves.
    EXPECT_EQ(Charge(entier), 1);
}

TEST_F(NativeFileTest, CorruptBytesNeverCrash)
{
    Fichier f;
    Octets entier = Document(f);
    AlertCapture alertes;
    const long avant = LiveBlockCount();
    // A fixed seed makes the 300 damaged files the same on each run, so a failure can be repeated
    // from the number printed with it.
    uint32_t graine = 12345;
    for (int essai = 0; essai < 300; essai++) {
        Octets o = entier;
        for (int k = 0; k < 4; k++) {
            // Unsigned arithmetic wraps at 2^32 by definition, so the sequence is the same on each
            // platform.
            graine = graine * 1103515245u + 12345u;
            // The first 16 bytes are spared: magic, version and damage check would otherwise turn
            // most files away at once. Byte 16, the coding switch, can be hit, so plain bytes may
            // also be read as coded ones. Position and new value come from different bits of the
            // same number.
            size_t position = 16 + (graine >> 8) % (o.b.size() - 16);
            o.b[position] = char(graine >> 24);
        }
        // Read or refused, and either way nothing is left over once the document is freed.
        short r = Charge(o);
        EXPECT_TRUE(r == 0 || r == 1) << essai << ": " << r;
        Libere();
        EXPECT_EQ(avant, LiveBlockCount()) << "essai " << essai;
    }
}

TEST_F(NativeFileTest, CodedFileReadsAsThePlainOne)
{
    Fichier f;
    f.lzw = 1;
    Octets entier = Document(f);
    const size_t kEnClair = 4 + 2 + 10 + 1;  // magic, version, damage check, coding switch
    std::string path = scratch_.file("coded.mus");
    CloseFile();
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "wb"));
    // Magic, version, check and switch are written uncoded, because the reader has to see the
    // switch before it can start decoding.
    for (size_t k = 0; k < kEnClair; k++) WriteCar(uint8_t(entier.b[k]));
    SetLZWMode(1);
    for (size_t k = kEnClair; k < entier.b.size(); k++) WriteCar(uint8_t(entier.b[k]));
    // Closing ends the coded output; only then is the file complete and ready to be read back as
    // raw bytes.
    CloseFile();
    Octets code;
    code.b = ScratchFolder::read(path);
    // Makes sure that the coding changed something, since otherwise the test would merely repeat
    // the plain load.
    ASSERT_NE(code.b, entier.b);
    ASSERT_EQ(Charge(code), 1) << GetRaisonErreurLectureNative();
    ASSERT_EQ(doc_.nbPartitions, 1);
    PorteeHandle staff = (*doc_.partitions[0])->portees[0];
    EXPECT_EQ((*staff)->nbSignes, 2);
    EXPECT_EQ((*(*staff)->signes)[1].hauteur, 61);
    // A coded file cut short fails too.
    Octets cut;
    cut.b = code.b.substr(0, code.b.size() - 20);
    EXPECT_EQ(Charge(cut), 0);
}

TEST_F(NativeFileTest, StaffRecordConversions)
{
    {
        Fichier f;
        f.typePortee = 4;
        f.instrument = 3;
        // The second 3 repeats a measure and the 2 goes backwards. Entries at 0, 3 and 5 remain,
        // in ascending order.
        f.mesuresTonalites = {0, 3, 3, 5, 2};
        f.octetBarres = 0;
        // 161280 / 300 is 537, above the ceiling, so 256 is stored and the grid mode becomes 1.
        // The second block shows that 200 stays as it is.
        f.valeurGrille = 300;
        ASSERT_EQ(Charge(Document(f)), 1) << GetRaisonErreurLectureNative();
        PorteeHandle staff = (*doc_.partitions[0])->portees[0];
        EXPECT_EQ((*staff)->instrument, -1) << "a tempo staff plays no instrument";
        EXPECT_EQ((*staff)->nbTonalites, 3) << "of two entries at measure 3 the first stays; one out of order goes";
        ASSERT_GE((*staff)->nbTonalites, 3);
        const TabTonalite* e = reinterpret_cast<TabTonalite*>(*(*staff)->tabTonalite);
        EXPECT_EQ(e[0].mesure, 0);
        EXPECT_EQ(e[1].mesure, 3);
        EXPECT_EQ(e[2].mesure, 5);
        EXPECT_EQ((*staff)->affichage.epaisseurBarre, 12);
        EXPECT_EQ((*staff)->affichage.ecartBarres, 6);
        EXPECT_EQ((*staff)->fichier.modeGrille, 1);
        EXPECT_EQ((*staff)->fichier.valeurGrille, 256) << "161280 / 300, held to 256";
    }
    {
        Fichier f;
        f.typePortee = 2;
        f.valeurGrille = 200;
        ASSERT_EQ(Charge(Document(f)), 1);
        PorteeHandle staff = (*doc_.partitions[0])->portees[0];
        EXPECT_EQ((*staff)->fichier.valeurGrille, 200);
        EXPECT_EQ((*staff)->typePortee, 2);
    }
}

TEST_F(NativeFileTest, ChordGridDivisions)
{
    // Division 0 reads no chord, division 17 reads 17: both become one chord a measure.
    Octets chord;
    chord.u16(0).u8(0).u8(0).zeros(4).u8(0).u8(4).str("C");
    Octets grille;
    // Three measures with the divisions 0, 17 and 2. The reader must take exactly 0 and 17 chords
    // for the two bad divisions, or the third measure would not be found.
    grille.u16(3).u8(0).u8(17);
    for (int k = 0; k < 17; k++) grille += chord;
    grille.u8(2);
    grille += chord;
    grille += chord;
    Fichier f;
    f.grille = grille.b;
    AlertCapture alertes;
    ASSERT_EQ(Charge(Document(f)), 1) << GetRaisonErreurLectureNative();
    PartitionHandle score = doc_.partitions[0];
    ASSERT_NE((*score)->grilleAccord, nullptr);
    const MesureGrille* g = reinterpret_cast<MesureGrille*>(*(*score)->grilleAccord);
    EXPECT_EQ(g[0].division, 1);
    EXPECT_EQ(g[1].division, 1);
    EXPECT_EQ(g[2].division, 2);
    // The second chord of the last measure can be right only if all the chords before it were
    // consumed.
    EXPECT_STREQ(g[2].accords[1].texte, "C");
    // One message is expected for each of the two bad divisions and none for the good one.
    int messages = 0;
    for (const std::string& m : alertes.messages())
        if (m.find("Bad division number") != std::string::npos) messages++;
    EXPECT_EQ(messages, 2);
}

TEST_F(NativeFileTest, FailingInstrumentEndsTheSection)
{
    Octets bon;
    // A complete instrument whose list of tagged blocks ends at once with the zero tag.
    bon.u16(1).str("A").u8(0).u8(0).u32(0).u16(0).u8(0).u8(0).zeros(6).zeros(12).u8(0).u8(0).u8(0).u32(0);
    Octets mauvais;
    mauvais.u16(1).str("B").u8(0).u8(0).u32(0).u16(0).u8(0).u8(0).zeros(6).zeros(12).u8(0).u8(0).u8(0);
    // A sample block with a format number that the reader does not know. The record breaks off
    // there, since its further layout cannot be determined.
    mauvais.raw("DGIT").u16(0x999);
    Fichier f;
    f.instruments = {bon.b, bon.b};
    ASSERT_EQ(Charge(Document(f)), 1) << GetRaisonErreurLectureNative();
    EXPECT_EQ((*doc_.partitions[0])->nbInstruments, 2);
    // The bad instrument stands between two good ones. Its end cannot be found, so the reader must
    // give up the whole file and not look for the third.
    f.instruments = {bon.b, mauvais.b, bon.b};
    EXPECT_EQ(Charge(Document(f)), 0) << "an unknown sample format";
}

// ---------------------------------------------------------------------------------------------
// A file of the newest version

Octets Effet2400()
{
    // The newest layout of an effect record, with values placed so that the end-to-end test can
    // recognise single fields.
    Octets o;
    o.u8(0).zeros(10).u8(0).zeros(8).u8(0).u16(0).u16(0).u16(100).u8(0).zeros(4).u8(0).u16(0);
    o.u8(0).u8(0).u8(0).zeros(4).zeros(6).u8(0).zeros(8).u16(200).u8(0).u8(0);
    // Two marks follow. The first has a text and follows the stem; the second, code 106, is a
    // picture turned by 90 and is the only one with eight further bytes, the graphic's number and
    // its scale as a float.
    o.u16(2);
    o.u8(12).u8(64).u8(1).u8(2).u8(1).u8(0).u16(0).u8(0).u8(10).u8(0).u8(0).u16(0).str("txt").u16(0).u8(1);
    o.u8(106).u8(0).u8(0).u8(0).u8(1).u8(0).u16(0).u8(0).u8(10).u8(0).u8(0).u16(0).str("").u16(90).u8(0);
    o.u32(77).u32(0x40000000);                             // picture mark: graphic 77, scale 2
    // A slot has seven bytes in this version, against five before 2324. Only the first is in use;
    // its 0xFE is a signed offset of -2.
    for (int k = 0; k < 10; k++) o.u8(k == 0).u8(1).u8(0xFE).u8(2).u8(0).u8(0).u8(0);
    o.u8(0).u16(32).zeros(4);
    // The link starts with its source number 9. One of its staves is stored as FFFF, which the
    // reader replaces by the index of the staff itself, 0.
    o.u32(9).u8(0).u8(0).u16(0).u16(0).u8(0).u8(0).u8(0).u8(0).u32(0).u8(0x05).u16(0).u16(0).u16(0xFFFF).u16(3);
    o.u32(0).u16(0).u32(0).u16(0).zeros(10).u8(0).u8(0).u16(0);
    o.u16(0).u16(0).u16(20).u16(0);
    o.u8(0).u16(0).u16(0).zeros(11);
    o.u16(0).u16(4).u16(1);
    return o;
}

Octets Signe2400(int code, uint32_t duree, int effet)
{
    Octets o;
    o.u8(code).u8(64).u8(0).u8(0x01).u8(0).u32(duree).u8(0).u8(0).u8(0).zeros(4).u16(100).u8(0).u8(0);
    o.u8(0).u8(0).u8(0).u8(0).u8(0).u32(0).u16(0).u8(effet);
    // The effect record sits between the effect byte and the sign's closing byte, and only the
    // value 1 brings one along.
    if (effet == 1) o += Effet2400();
    o.u8(0);
    return o;
}

// The counterpart of Portee2048 for the newest version. It adds among other things a unique
// number, a concert offset, the karaoke lines, a layout event and the partial beam length.
Octets Portee2400()
{
    Octets o;
    o.u16(0).u32(4242).str("Flute").style().u16(2).u16(0).u16(0).u16(0).str("Fl.").u16(0).u16(0).u16(0).style();
    o.u8(0).u8(1).u16(0).u16(-2).u32(0).u8(1);             // ..., concert offset, no collection, hidden
    o.u8(1).u8(0).u8(0);
    o.zeros(7).u16(0).u16(0).u8(0).style().style().u8(0).u8(0).u8(0).u16(0).str("").style();
    o.style().u16(1).u8(0).u32(0).u8(0).u8(0);             // numbers, neck reference (named only)
    o.u16(4).u16(32).u16(24).u16(40).u16(72).zeros(5);
    o.u16(2);
    o += Signe2400(72, 161280, 1);
    o += Signe2400(74, 161280, 0);
    o.u8(0).str("").style().u16(0).zeros(7).zeros(32);
    o.u16(0).style().u16(0).u16(0).u8(0);
    o.u8(0).style().style().u8(0).u8(0).u16(0);
    o.u16(0).u16(0).u16(0);
    o.u16(2);
    for (int m : {0, 1}) {
        o.u16(m).u8(1).u8(0).u8(0).u8(64).u8(100).u8(0).u8(7).u8(0).u8(0).zeros(7).u8(0).u8(0).u8(1).u8(2);
        o.u8(0);
        // 256 words for each entry, falling from 255 to 0, so that the first one read back must be
        // 255 and a shift by even one word shows.
        for (int k = 0; k < 256; k++) o.u16(255 - k);
    }
    o.u16(1).u16(0).u8(0).u8(0).u16(0).u8(0).u8(0);
    o.zeros(16).u16(0).u16(0);
    o.zeros(6);
    o.u8(0).str("").u32(0);
    o.u8(0).u8(0).u8(0).u8(0).u8(13).u8(0);
    o.u8(2);
    o.u16(1).u16('L').u16(0).u32(5);                       // one layout event
    // 0xFD is -3 as a signed byte, the partial beam length expected after loading.
    o.u8(0).u8(1).u8(0).u8(0xFD);                          // partial beam -3
    o.u32(0).zeros(32);
    return o;
}

Octets Document2400()
{
    Octets o;
    // The 2 is the kind of writer and the word 7 a host value. Together with the build number 1000
    // further down, the kind decides that split durations are not converted.
    o.raw("VURO").u16(2400).raw(std::string(reinterpret_cast<const char*>(kControle), 10)).u8(0).u8(1).u8(2).u16(7);
    for (int k = 0; k < 3; k++) o.str(k == 0 ? "Sonata" : "").style().u8(1).u16(0).u16(0).u16(0).u16(0).u16(15);
    o.u32(10).u16(0xFFFF).u32(3).zeros(16).u16(0);         // views: none
    o.zeros(15).u32(0).u32(0).u32(0).str("").str("");
    o.zeros(4);
    for (int k = 0; k < 5; k++) {
        o.u32(0x3F800000).u16(100).u16(0).u16(0).u16(0).u16(1).u16(9999).zeros(9).u8(0);
        o.u8(0).u8(1).u8(0).u8(1).u8(0).u8(2).u8(2).u16(0);
        o += Modele();
        o += Modele();
        o.u16(100).u16(0).zeros(16);
    }
    o.u8(0).u8(0).u8(0).zeros(16).u8(0).u8(0);
    o.zeros(8);
    o.u8(0).u8(0).u8(0).u16(0).u16(1000).zeros(11);
    o.u16(1).u16(0);
    // The score section.
    o.u16(72).u8(0).u8(0).u16(72).u16(0).zeros(8).u16(100).u32(0).u16(10);
    o.u8(0).u16(1).u16(0);
    o.u8(0).u16(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    o.u8(0).u8(0).u32(0).u16(0xFFFF);
    o.u16(1);
    o += Portee2400();
    o.u16(1).u16(1);                                       // one repeat record
    o.u16(1).u16(3).u16(8).raw("rep").u8(0).style().u16(0).u16(0).u16(14).u16(0).u16(0).u16(1).u16(1).zeros(16).u8(0);
    // Three words of played order for a score of two measures: the second is played twice, so the
    // number of played measures is 3.
    o.u8(1).u16(3).u16(0).u16(1).u16(1);                   // played order 0 1 1
    o.u16(0);
    o += Matrice(2400);
    o.u16(0);                                              // no instrument
    o.u16(0).style();
    o.u16(0);
    o += Matrice(2400);
    o.u8(0).u8(0).u8(0).zeros(3).u8(1).u32(0);
    o.u16(2);
    for (int k = 0; k < 2; k++) {
        o.u16(1000).u8(0).u16(3).u8(0).u8(3).u16(4).u16(4).u8(0).u8(1);
        // Eight mask words and 18 more bytes for each measure, as TimeSignatureMaskWords checks
        // them for 2336 and later.
        for (int j = 0; j < 8; j++) o.u16(0);
        o.zeros(18).u8(0).u16(16).u16(0).u8(0).u8(0).u16(0);
    }
    o.u8(0).zeros(42).u16(0).u16(0);                       // option, engraver, free objects, part groups
    o.zeros(232);                                          // engraving style
    o.u16(1).str("A").u16(1).u8(0).zeros(15);               // one target
    o.u8(0).u16(0).u8(0).style().u16(0).u16(0).zeros(64);
    // The trailer.
    o.u8(0).u8(1).u32(100).u32(0).u32(200).u16(4).u16(1).u32(3).raw("abc");
    o.u16(0).u32(0).u32(0).u16(100).zeros(21).zeros(32).raw("VURO");
    return o;
}

TEST_F(NativeFileTest, NewestVersionReadsEndToEnd)
{
    ASSERT_EQ(Charge(Document2400()), 1) << GetRaisonErreurLectureNative();
    PartitionHandle score = doc_.partitions[0];
    PorteeHandle staff = (*score)->portees[0];
    EXPECT_EQ((*staff)->idUnique, 4242);
    EXPECT_EQ((*staff)->fichier.decalageConcert, -2);
    EXPECT_EQ((*staff)->cacheeEnPage, 1);
    EXPECT_EQ((*staff)->fichier.longueurBarrePartielle, -3);
    ASSERT_EQ((*staff)->nbSignes, 2);
    const Signe& s = (*(*staff)->signes)[0];
    ASSERT_GE(s.indexParamEffet, 0);
    const ParamEffet* e = GetParamEffetIndexNote(staff, 0);
    // The checks that follow use this pointer and its list of marks, so both are asserted before
    // anything is read through them.
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(GetNbMarks(e->marks), 2);
    const Mark* marks = reinterpret_cast<Mark*>(*e->marks);
    EXPECT_STREQ(marks[0].texte, "txt");
    EXPECT_EQ(marks[0].suitTige, 1);
    EXPECT_EQ(marks[1].idGraphique, 77);
    EXPECT_FLOAT_EQ(marks[1].echelleImage, 2.0f);
    EXPECT_EQ(marks[1].rotation, 90);
    EXPECT_EQ(e->liaison.idSource, 9);
    EXPECT_EQ(e->liaison.trace, 1);
    EXPECT_EQ(e->liaison.porteeDest, 0) << "an unknown link staff becomes the staff's own";
    EXPECT_EQ(e->arpegeRangees, 4);
    EXPECT_EQ(e->graceNotes[0].decalage, -2);
    EXPECT_EQ((*(*staff)->signes)[1].indexParamEffet, -1);
    ASSERT_EQ((*staff)->nbTonalites, 2);
    const TabTonalite* t = reinterpret_cast<TabTonalite*>(*(*staff)->tabTonalite);
    // Taken from the second entry, so the 512 bytes of lines in the first must have been consumed
    // correctly too.
    EXPECT_EQ(t[1].lignesKaraoke[0], 255);
    EXPECT_EQ(GetNbStaffHeightEvts((*staff)->evtHauteurs), 1);
    EXPECT_EQ((*score)->nbRuptures, 1);
    EXPECT_EQ((*score)->nbMesuresJouees, 3);
    EXPECT_EQ(GetNbCibles((*score)->cibles), 1);
    EXPECT_EQ((*score)->nbMesures, 2);
    EXPECT_EQ((*(*score)->tabEltMesure)[1].division.numerateur, 3);
    DocumentNatif* d = GetDocumentNatif(&doc_);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->valeurHote, 7);
    EXPECT_EQ(d->titres[0].rotation, 15);
    EXPECT_EQ(d->nbSauvegardes, 5);
    EXPECT_EQ(d->dateCreation, 100u);
    ASSERT_NE(d->bloc, nullptr);
    EXPECT_EQ(GetTailleHandle(d->bloc), 3u);
    EXPECT_EQ(d->buildEcrivain, 1000);
    EXPECT_EQ(ConvertSplitNoteDuration, 0) << "a writer of kind 2 past build 959";
}

TEST_F(NativeFileTest, NewestVersionCutsFailCleanly)
{
    Octets entier = Document2400();
    AlertCapture alertes;
    long avant = LiveBlockCount();
    // This file is far longer than the small one because of the karaoke lines. Steps of 7 bytes
    // keep the time down and still let the cuts fall at varying places within the fields.
    for (size_t n = 0; n < entier.b.size(); n += 7) {
        Octets cut;
        cut.b = entier.b.substr(0, n);
        ASSERT_EQ(Charge(cut), 0) << "cut at " << n;
        Libere();
        ASSERT_EQ(LiveBlockCount(), avant) << "blocks left by the cut at " << n;
    }
}

TEST_F(NativeFileTest, MemoryFailingAnywhereLeavesNothingBehind)
{
    Octets entier = Document2400();
    AlertCapture alertes;
    long avant = LiveBlockCount();
    bool reussi = false;
    // Each round allows one more allocation than the last, so memory runs out at each point of the
    // load in turn. The loop ends with the first load that succeeds; 400 only bounds it.
    for (long n = 0; n < 400 && !reussi; n++) {
        // Releasing the old document and opening the file happen before the failure is armed, so
        // only the load itself is affected. That is why Charge, which does all of this in one go,
        // is not used.
        Libere();
        Ouvre(entier, 2400);
        FailAllocationsAfter(n);
        short r = ChargeMusiqueStandard(&doc_);
        // Normal allocation is restored before closing and releasing, so that the clean-up is not
        // disturbed.
        StopAllocationFailure();
        CloseFile();
        reussi = r == 1;
        Libere();
        ASSERT_EQ(LiveBlockCount(), avant) << "blocks left when memory failed after " << n;
    }
    // Reaching a success proves that the loop went through the failing points up to the last one
    // and did not just stop at its bound.
    EXPECT_TRUE(reussi) << "the file reads once memory suffices";
}

TEST_F(NativeFileTest, OldGroupWordsBecomePartGroups)
{
    Fichier f;
    f.nbPortees = 3;
    // One value for each staff: the first opens the brace, the second closes it, and the third
    // staff stays outside. The result is a single group from staff 0 to staff 1.
    f.crochets = {0x01, 0x02, 0x00};  // a brace over the first two staves (the group code's bit masks)
    ASSERT_EQ(Charge(Document(f)), 1) << GetRaisonErreurLectureNative();
    PartitionHandle score = doc_.partitions[0];
    ASSERT_EQ((*score)->nbPortees, 3);
    ASSERT_EQ(GetNbPartGroups((*score)->partGroups), 1);
    const PartGroup& g = reinterpret_cast<PartGroup*>(*(*score)->partGroups)[0];
    EXPECT_EQ(g.sorte, kPartGroupAccolade);
    EXPECT_EQ(g.premierePortee, 0);
    EXPECT_EQ(g.dernierePortee, 1);
}

}  // namespace
