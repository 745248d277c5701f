// The ABC reader: lines and their escapes and comments, tunes chosen by the order of their X
// fields, header fields and their bounds, and the key, meter and tempo values.
#include "tests/import/abc/abc_fixture.h"

#include "score/key_clef_table.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class AbcReaderTest : public AbcTest {
protected:
    // Every line GetLineABC gives for the bytes.
    std::vector<std::string> Lines(const std::string& bytes)
    {
        std::string path = scratch_.write("lines.abc", bytes);
        EXPECT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        std::vector<std::string> lines;
        char buffer[kTailleLigneABC];
        for (int guard = 0; guard < 100000; guard++) {
            short more = GetLineABC(buffer);
            std::string line(buffer);
            if (more || !line.empty()) lines.push_back(line);
            if (!more) break;
        }
        CloseFile();
        return lines;
    }
};

TEST_F(AbcReaderTest, LinesEscapesAndComments)
{
    const struct {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {
        // Every line end is one CR, whatever the file uses; a blank line is a lone CR.
        {"ab\ncd\n", {"ab\r", "cd\r"}},
        {"ab\r\ncd\r\n\r\n", {"ab\r", "cd\r", "\r"}},
        {"ab\rcd\r\r", {"ab\r", "cd\r", "\r"}},
        {"last", {"last"}},
        // Tab is a space; "%%" and "%!" keep one "%".
        {"a\tb\n", {"a b\r"}},
        {"%%STAVE 1 'x'\n", {"%STAVE 1 'x'\r"}},
        {"%!x\n", {"%x\r"}},
        // A trailing comment keeps the music before it and no line end; a comment line is 0xFF.
        {"abc % chords\n", {"abc "}},
        {"% a comment\nA\n", {"\xFF", "A\r"}},
        // Escapes into Windows-1252 letters; an unknown letter after an accent keeps the accent.
        {"\\'e\\`a\\'A\\cc\\~N\\ss\n", {"\xE9\xE0\xE1\xE7\xD1\xDF\r"}},
        {"\\'x!\n", {"'!\r"}},
        {"\\251 \\12b\n", {"\xA9 b\r"}},
        {"a\\-b\n", {"a=b\r"}},
        // A backslash before any other character drops the rest of the line; at the line's end
        // it joins the next line without a line end.
        {"ab\\qcd\nef\n", {"ab", "ef\r"}},
        {"ab\\\ncd\n", {"ab", "cd\r"}},
        // Control characters end lines; the bytes 14 to 31 are kept.
        {"a\x01" "b\x0B" "c\x1F" "d\n", {"a", "b", "c\x1F", "d\r"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lines, Lines(c.bytes)) << c.bytes;
}

TEST_F(AbcReaderTest, EndlessLineIsCut)
{
    std::string endless(1 << 20, 'a');
    std::vector<std::string> lines = Lines(endless + "\nB\n");
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(2046u, lines[0].size());
    EXPECT_EQ("B\r", lines[1]);
}

TEST_F(AbcReaderTest, TunesChosenByTheirXOrder)
{
    const std::string file =
        "Some text before the tunes\n\n"
        "X:5\nT:First\nL:1/4\nK:G\nGABc|\n\n"
        "X:2\nT:Second\nABcd|\n\n"
        "X:9\nT:Third\nL:1/8\nK:D\nDEFG|\n";
    const char* titles[] = {"First", "Second", "Third"};
    for (int k = 0; k < 3; k++) {
        short r = 0;
        JsonValue doc = Load(file, k, &r);
        EXPECT_EQ(1, r);
        EXPECT_EQ(titles[k], doc["texts"]["title"].Str());
    }
    // The second tune has no L field: the first tune's stands in it. Its part starts in C, as
    // every part does without a K field of its own tune.
    JsonValue second = Load(file, 1);
    EXPECT_EQ((std::vector<int64_t>(4, 40320)), [&] {
        std::vector<int64_t> d;
        for (const Sign& s : Signs(second)) d.push_back(s.duration);
        return d;
    }());
    EXPECT_EQ(72, Signs(second)[2].pitch);

    short r = 1;
    Load(file, 3, &r);
    EXPECT_EQ(0, r);
    Load("T:No X field\nK:C\nCDEF|\n", 0, &r);
    EXPECT_EQ(0, r);
    Load("", 0, &r);
    EXPECT_EQ(0, r);
}

TEST_F(AbcReaderTest, EarlierTunesFieldsReadAlikeWhereverTheyFall)
{
    // Each way of writing the first tune's L field stands in the last tune, which has none, and
    // reads the same wherever the line falls against the reader's 64 KiB blocks.
    const std::string lines[] = {
        "L:1/16\n", "L:1/16\r\n", "L:1/16\n\r", "L:1/16\r", "L:1/16 % short\n", "L:1/16\t\n",
        "L:1/16" + std::string(1100, ' ') + "\n",
    };
    for (const std::string& l : lines) {
        const std::string tunes = "X:1\nT:A\n" + l + "K:G\nGABc|\n\nX:2\nT:B\nK:D\nDEFG|\n\nX:3\nT:C\nK:C\nCDEF|\n";
        std::string plain;
        JsonValue doc = Load(tunes, 2, nullptr, &plain);
        std::vector<int64_t> durations;
        for (const Sign& s : Signs(doc)) durations.push_back(s.duration);
        EXPECT_EQ(std::vector<int64_t>(4, 10080), durations) << l;
        for (size_t before = 0; before <= l.size() + 1; before++) {
            // A comment line before the tunes puts the L line's start `before` bytes ahead of
            // the block's end.
            const size_t start = 65536 - before - 8;
            std::string shifted;
            Load("%" + std::string(start - 2, 'x') + "\n" + tunes, 2, nullptr, &shifted);
            EXPECT_EQ(plain, shifted) << l << " " << before;
        }
    }
}

TEST_F(AbcReaderTest, LineEndsGiveTheSameTunes)
{
    const std::string tune =
        "X:1\nT:The Kesh\nR:jig\nM:6/8\nL:1/8\nK:G\n"
        "|:GAG GAB|ABA ABd|edd gdd|edB dBA|\n"
        "GAG GAB|ABA ABd|edd gdB|AGF G3:|\n"
        "\n"
        "X:2\nT:Second\nK:D\nDEFG|\n";
    std::string crlf, cr;
    for (char c : tune) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    for (int k = 0; k < 2; k++) {
        std::string lf, a, b;
        Load(tune, k, nullptr, &lf);
        Load(crlf, k, nullptr, &a);
        Load(cr, k, nullptr, &b);
        EXPECT_EQ(lf, a);
        EXPECT_EQ(lf, b);
    }
    JsonValue doc = Load(cr, 1);
    EXPECT_EQ("Second", doc["texts"]["title"].Str());
}

TEST_F(AbcReaderTest, HeaderTextsAndTheirBounds)
{
    std::string longText(2000, 'x');
    std::string file = "X:1\nT:Morrison's\nT:Jig\nC:Trad.\nI:Played slowly\nN:A note\nS:A session\nB:A book\n"
                       "D:A record\nA:Sligo\nO:Ireland\nZ:Typed in\nR:jig\nT:" +
                       longText + "\nK:" + std::string(2040, 'G') + "\nM:" + std::string(2040, '3') + "\nCDE|\n";
    JsonValue doc = Load(file);
    EXPECT_EQ("Morrison's\rJig", doc["texts"]["title"].Str());
    // The origin is printed with the composer; the background fields and comments are not printed.
    EXPECT_EQ("Trad. (Ireland)", doc["texts"]["composer"].Str());
    EXPECT_EQ("", doc["texts"]["remarks"].Str());
    JsonValue commented = Load("X:1\n% a remark\nT:Tune\nH:Its history\nG:Group\nN:A note\nK:C\nCDE|% another\n");
    EXPECT_EQ("Tune", commented["texts"]["title"].Str());
    EXPECT_EQ("", commented["texts"]["remarks"].Str());
    // A title field filled up drops the lines that no longer fit.
    std::string many = "X:1\n";
    for (int k = 0; k < 300; k++) many += "T:Title line\n";
    JsonValue full = Load(many + "K:C\nC|\n");
    EXPECT_LE(full["texts"]["title"].Str().size(), 1023u);
    EXPECT_GT(full["texts"]["title"].Str().size(), 1000u);
}

TEST_F(AbcReaderTest, OriginStandsAfterTheComposer)
{
    struct Case {
        const char* header;
        const char* composer;
    } cases[] = {
        {"C:Trad.\nO:Ireland\n", "Trad. (Ireland)"},
        {"O:Ireland\n", "(Ireland)"},
        {"C:Trad.\n", "Trad."},
        {"C:Words: Burns\nC:Music: Gow\nO:Scotland\n", "Words: Burns\rMusic: Gow (Scotland)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        JsonValue doc = Load(std::string("X:1\nT:Tune\n") + c.header + "K:C\nCDE|\n");
        EXPECT_EQ(c.composer, doc["texts"]["composer"].Str()) << c.header;
        EXPECT_EQ(std::string::npos, doc["texts"]["remarks"].Str().find("Orig")) << c.header;
    }
    // A composer that fills its field keeps it whole rather than a cut origin.
    std::string full = "X:1\nT:Tune\n";
    for (int k = 0; k < 100; k++) full += "C:Composer\n";
    JsonValue doc = Load(full + "O:" + std::string(200, 'o') + "\nK:C\nC|\n");
    EXPECT_EQ(std::string::npos, doc["texts"]["composer"].Str().find('('));
    EXPECT_EQ(899u, doc["texts"]["composer"].Str().size());
}

TEST_F(AbcReaderTest, KeyNamesOfTheTable)
{
    static const char* const names[15][6] = {
        {"Am", "Amin", "C", "CMaj", "Gmix", "DDor"},       {"Em", "Emin", "G", "GMaj", "Dmix", "ADor"},
        {"Bm", "Bmin", "D", "DMaj", "Amix", "EDor"},       {"F#m", "F#min", "A", "AMaj", "Emix", "BDor"},
        {"C#m", "C#min", "E", "EMaj", "Bmix", "F#Dor"},    {"G#m", "G#min", "B", "BMaj", "F#mix", "C#Dor"},
        {"D#m", "D#min", "F#", "F#Maj", "C#mix", "G#Dor"}, {"A#m", "A#min", "C#", "C#Maj", "G#mix", "D#Dor"},
        {"Dm", "Dmin", "F", "FMaj", "Cmix", "GDor"},       {"Gm", "Gmin", "Bb", "BbMaj", "Fmix", "CDor"},
        {"Cm", "Cmin", "Eb", "EbMaj", "Bbmix", "FDor"},    {"Fm", "Fmin", "Ab", "AbMaj", "Ebmix", "BbDor"},
        {"Bbm", "Bbmin", "Db", "DbMaj", "Abmix", "EbDor"}, {"Ebm", "Ebmin", "Gb", "GbMaj", "Dbmix", "AbDor"},
        {"Abm", "Abmin", "Cb", "CbMaj", "Gbmix", "DbDor"},
    };
    for (int r = 0; r < 15; r++)
        for (int c = 0; c < 6; c++) {
            Tonalite expected, got;
            Clef clef;
            CvtTonaliteStdEnTonalite(short(r), c >= 2 ? 1 : 0, &expected);
            uint8_t gregorian = 0;
            EXPECT_EQ(0, CvtStrAbcEnTonalite(nullptr, names[r][c], &got, &clef, &gregorian));
            EXPECT_TRUE(CmpTonalite(&expected, &got)) << names[r][c];
            // Case does not matter.
            std::string lower = names[r][c];
            for (char& ch : lower) ch = char(std::tolower(ch));
            CvtStrAbcEnTonalite(nullptr, lower.c_str(), &got, &clef, &gregorian);
            EXPECT_EQ(expected.mode, got.mode) << lower;
        }
}

TEST_F(AbcReaderTest, KeyModifiers)
{
    Tonalite aMinor, dMajor, cMajor, k;
    CvtTonaliteStdEnTonalite(0, 0, &aMinor);
    CvtTonaliteStdEnTonalite(2, 1, &dMajor);
    CvtTonaliteStdEnTonalite(0, 1, &cMajor);
    Clef clef;
    uint8_t gregorian = 0;
    for (const char* v : {"A min", "am", "  A minor  "}) {
        CvtStrAbcEnTonalite(nullptr, v, &k, &clef, &gregorian);
        EXPECT_TRUE(CmpTonalite(&aMinor, &k)) << v;
    }
    EXPECT_EQ(1, CvtStrAbcEnTonalite(nullptr, "D clef=bass", &k, &clef, &gregorian));
    EXPECT_TRUE(CmpTonalite(&dMajor, &k));
    EXPECT_EQ(2, clef.type);
    EXPECT_EQ(0, gregorian);
    EXPECT_EQ(1, CvtStrAbcEnTonalite(nullptr, "C clef=tenor", &k, &clef, &gregorian));
    EXPECT_EQ(3, clef.type);
    EXPECT_EQ(1, CvtStrAbcEnTonalite(nullptr, "D Doh2", &k, &clef, &gregorian));
    EXPECT_EQ(3, clef.type);
    EXPECT_EQ(-1, clef.decalageLigne);
    EXPECT_EQ(1, gregorian);
    gregorian = 0;
    EXPECT_EQ(1, CvtStrAbcEnTonalite(nullptr, "D Fa3", &k, &clef, &gregorian));
    EXPECT_EQ(2, clef.type);
    EXPECT_EQ(-1, clef.decalageLigne);
    EXPECT_EQ(1, gregorian);
    // Explicit accidentals; unknown names and modes give C major.
    EXPECT_EQ(0, CvtStrAbcEnTonalite(nullptr, "C ^f _b", &k, &clef, &gregorian));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 0, 0, 3}), std::vector<int>(k.alterations, k.alterations + 7));
    for (const char* v : {"none", "H", "", "Xyz clef=alto"}) {
        CvtStrAbcEnTonalite(nullptr, v, &k, &clef, &gregorian);
        EXPECT_TRUE(CmpTonalite(&cMajor, &k)) << v;
    }
}

TEST_F(AbcReaderTest, MeterValues)
{
    const struct {
        const char* value;
        int num, den, symbol;
        int32_t unit;
    } cases[] = {
        {"C|", 2, 2, 1, 20160},   {"C", 4, 4, 1, 20160},     {"none", 4, 4, 1, 20160}, {" 2/4", 2, 4, 0, 10080},
        {"6/8", 6, 8, 0, 20160},  {"3/4", 3, 4, 0, 20160},   {"0/4", 4, 4, 1, 20160},  {"3", 3, 4, 0, 20160},
        {"2+3/8", 2, 8, 0, 10080}, {"99999/0", 99, 4, 0, 20160}, {"7/999999", 7, 64, 0, 10080},
    };
    for (const auto& c : cases) {
        DivisionTemporelle d;
        EXPECT_EQ(c.unit, ExtraitDivision(c.value, &d)) << c.value;
        EXPECT_EQ(c.num, d.numerateur) << c.value;
        EXPECT_EQ(c.den, d.denominateur) << c.value;
        EXPECT_EQ(c.symbol, d.symbole) << c.value;
    }
}

TEST_F(AbcReaderTest, TempoValues)
{
    ABCTune tune;
    std::memset(&tune, 0, sizeof tune);
    tune.transfert.longueurUnite = 20160;
    tune.transfert.tempo = 90;
    const struct {
        const char* value;
        int tempo;
    } cases[] = {
        {"120", 60}, {"1/4=100", 100}, {"3/8=80", 120}, {"C=120", 60}, {"C2=60", 60}, {"C2=C3", 135},
        {"0", 90},   {"C", 90},        {"1/0=80", 40},  {"999999999999", 32767}, {"", 90},
    };
    for (const auto& c : cases) EXPECT_EQ(c.tempo, ExtraitTempo(&tune, c.value)) << c.value;
}

// The list of a file's tunes in one pass: X numbers and titles, in the load's order; titles are
// UTF-8 as written, Latin-1 bytes converted, and a tune can declare its charset.
TEST_F(AbcReaderTest, TuneListAndTitleCharsets)
{
    const std::string text = "%abc-2.1\n\nX:7\nT:Caf\xC3\xA9 \xE2\x99\xAA\nT:second title\nK:C\nCDE|\n\n"
                                      "X:3\nT:Caf\xE9\nK:C\nCDE|\n\nX:9\nI:abc-charset iso-8859-1\nT:\xC3\xA9\nK:C\nC|\n";
    std::string path = scratch_.write("list.abc", text);
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    EntreeListeABC list[4];
    int32_t n = ListeMusiquesABC(list, 4);
    CloseFile();
    ASSERT_EQ(3, n);
    EXPECT_EQ(7, list[0].numeroX);
    EXPECT_STREQ("Caf\xC3\xA9 \xE2\x99\xAA", list[0].titre);
    EXPECT_EQ(3, list[1].numeroX);
    EXPECT_STREQ("Caf\xC3\xA9", list[1].titre);
    EXPECT_EQ(9, list[2].numeroX);
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    EXPECT_EQ(1, IndexMusiqueABC(3));
    CloseFile();
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    EXPECT_EQ(-1, IndexMusiqueABC(4));
    CloseFile();
    // The loaded tunes' titles read the same way; the declared charset wins over the bytes.
    EXPECT_EQ("Caf\xC3\xA9 \xE2\x99\xAA\rsecond title", Load(text, 0)["texts"]["title"].Str());
    EXPECT_EQ("Caf\xC3\xA9", Load(text, 1)["texts"]["title"].Str());
    EXPECT_EQ("\xC3\x83\xC2\xA9", Load(text, 2)["texts"]["title"].Str());
}

}  // namespace
