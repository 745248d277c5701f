// Lyrics language detection: the syllable table and its counts, the cutting of sample words into
// syllables, the choice of a language (ties, a zero total), the statistics file and the one the
// build installs.
#include "singing/language/language_detection.h"
#include "tests/support/image_compare.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Drives the syllable statistics through their public functions and compares counts, word cuts and
// chosen languages with values worked out by hand. The table and its totals are shared by the
// whole module rather than held in an object, so tests fill them in one of three ways: syllable by
// syllable, from sample lyrics, or from statistics text or a file. After adding syllables by hand,
// the tests sort the table before they detect a language or write the statistics. Detection then
// looks up the words of a text and returns a language number, where 0 is both a real language and
// the answer when nothing is recognised.
const std::string kStatistiquesInstallees = ZV_BUNDLE_DIR "/Cantoril/Data/BayesLanguage.txt";

short Detecte(const std::string& texte)
{
    return DetermineLangageTexte(reinterpret_cast<const unsigned char*>(texte.data()), static_cast<long>(texte.size()));
}

// ASSERT_EQ leaves only this helper, so a failed read is reported but the calling test goes on. A
// read replaces the table and totals already in memory, which lets a test call this several times
// without emptying them.
void LitTexte(const std::string& texte)
{
    ASSERT_EQ(LitTexteBayesLanguage(reinterpret_cast<const unsigned char*>(texte.data()), texte.size()), noErr);
}

std::string TexteStatistiques()
{
    // The handle starts at 0 bytes and has its final size only after the write, so the length is
    // taken from it afterwards. The text is copied into the string before the handle is disposed.
    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    Handle h = NewHandleMem(0, FourCC('s', 'c', 'n', 't'));
    EXPECT_EQ(EcritTexteBayesLanguage(h), noErr);
    std::string texte(*h, GetTailleHandle(h));
    DisposeHandleMem(h);
    return texte;
}

// Binary mode keeps each \r\n and coded byte as stored. A file that cannot be opened gives an
// empty string, not an error, so callers must check for that themselves.
std::string Octets(const std::string& chemin)
{
    std::ifstream f(chemin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Callback for CoupeSyllabes: contexte is the vector that Coupe passes in, and exactly n bytes are
// copied from s, with no reliance on a terminator.
void AjouteCoupee(const char* s, size_t n, void* contexte)
{
    static_cast<std::vector<std::string>*>(contexte)->emplace_back(s, n);
}

// Joins the pieces with a bar so that one string shows both the cuts and their order; a word that
// yields no syllable gives "".
std::string Coupe(const char* mot)
{
    std::vector<std::string> syllabes;
    CoupeSyllabes(mot, std::strlen(mot), AjouteCoupee, &syllabes);
    std::string r;
    for (const std::string& s : syllabes) r += (r.empty() ? "" : "|") + s;
    return r;
}

class LanguageDetection : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so counts left by one test cannot shift
    // the indexes or totals of the next.
    void TearDown() override { VideBayesLanguage(); }
};

// ---------------------------------------------------------------------------------------------

TEST_F(LanguageDetection, CountsOfOneSyllable)
{
    ASSERT_EQ(AddSyllabeBayesLanguage("CHAN", 1), 0);
    const SyllabeBayes& r = SyllabesBayes()[0];
    for (int i = 0; i < kNbLanguesChant; ++i) {
        // A new record starts at 1 for every language and each occurrence adds 100, hence 1 + 100
        // = 101 for language 1. With a single record, the totals equal its counts.
        EXPECT_EQ(r.compte[i], i == 1 ? 101u : 1u) << i;
        EXPECT_EQ(TotauxBayes()[i], i == 1 ? 101u : 1u) << i;
    }
    EXPECT_EQ(AddSyllabeBayesLanguage("CHAN", 3), 0) << "the same record";
    EXPECT_EQ(SyllabesBayes()[0].compte[3], 101u);
    EXPECT_EQ(TotauxBayes()[3], 101u);
    EXPECT_EQ(AddSyllabeBayesLanguage("ABCDEFGHIJ", 1), -1) << "ten bytes are ignored";
    EXPECT_EQ(AddSyllabeBayesLanguage("ABCDEFGHI", 1), 1) << "nine are counted";
    EXPECT_EQ(AddSyllabeBayesLanguage("", 1), -1);
    // Languages run from 0 to 11, so 12 is the first number out of range.
    EXPECT_EQ(AddSyllabeBayesLanguage("ZO", 12), -1);
    // Only CHAN and the nine-letter syllable made records; the three refused calls left nothing
    // behind.
    EXPECT_EQ(NbSyllabesBayes(), 2u);
}

TEST_F(LanguageDetection, SearchSortedAndLinear)
{
    for (const char* s : {"SON", "AR", "BRE", "\xC9T\xC9", "CHAN"}) AddSyllabeBayesLanguage(s, 1);
    // Before sorting, records stand in the order they were added, so BRE, the third, is at index
    // 2. Only the linear search (false) is valid at this point.
    EXPECT_EQ(SearchSyllabeBayesLanguage("BRE", false), 2);
    ClasseBayesSyllabes();
    // The order depends on comparing bytes as unsigned: as a signed char, 0xC9 would be negative
    // and sort before A.
    const char* const kOrdre[] = {"AR", "BRE", "CHAN", "SON", "\xC9T\xC9"};  // byte order, 0xC9 last
    ASSERT_EQ(NbSyllabesBayes(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(SyllabesBayes()[i].syllabe, kOrdre[i]);
        EXPECT_EQ(SearchSyllabeBayesLanguage(kOrdre[i], true), i);
        EXPECT_EQ(SearchSyllabeBayesLanguage(kOrdre[i], false), i);
    }
    // BR is a prefix of BRE and must not match it; ZZZ falls between two records, after SON and
    // before the 0xC9 entry.
    EXPECT_EQ(SearchSyllabeBayesLanguage("BR", true), -1);
    EXPECT_EQ(SearchSyllabeBayesLanguage("ZZZ", true), -1);
}

TEST_F(LanguageDetection, WordsCutIntoSyllables)
{
    struct {
        const char* mot;
        const char* syllabes;
    } const kCas[] = {
        {"CHANSON", "CHAN|SON"}, {"ARBRE", "AR|BRE"},    {"PORTE", "POR|TE"},   {"MASQUE", "MAS|QUE"},
        {"STILLE", "STIL|LE"},   {"SAKURA", "SA|KU|RA"}, {"A", "A"},            {"BRR", "BRR"},
        {"AB12CD", "AB|CD"},     {"ABC2E", "ABC|E"},     {"2024", ""},          {"\xC9T\xC9", "\xC9|T\xC9"},
        {"YAYOI", "YAYOI"},      {"STRASSE", "STRAS|SE"},
    };
    // A single consonant between vowels opens the next syllable (SA|KU|RA), while in ARBRE the R
    // closes the first and BR stays together. Digits separate pieces and are dropped, so 2024
    // gives none, and a piece without a vowel, such as BRR, is kept whole.
    for (const auto& c : kCas) EXPECT_EQ(Coupe(c.mot), c.syllabes) << c.mot;
}

TEST_F(LanguageDetection, ReadStrWords)
{
    const std::string texte = "  l'ami, \"Dieu\" ABCDEFGHIJKLM\xE9t\xE9 42!";
    const auto* t = reinterpret_cast<const unsigned char*>(texte.data());
    size_t position = 0;
    // Ten bytes of word plus the terminator.
    char mot[11];
    std::vector<std::string> mots;
    for (;;) {
        ReadStr(t, texte.size(), &position, mot, 10);
        // An empty word marks the end of the text; until then, position carries the reading point
        // from one call to the next.
        if (mot[0] == '\0') break;
        mots.emplace_back(mot);
    }
    // The 16-byte word is split at the 10-byte limit and its rest comes back as the next word, so
    // nothing is lost. ASCII letters become capitals while the byte 0xE9 stays as it is.
    const std::vector<std::string> kAttendus = {"L", "AMI", "DIEU", "ABCDEFGHIJ", "KLM\xE9T\xE9", "42"};
    EXPECT_EQ(mots, kAttendus);
}

// The statistics the build installs pick the language of short texts that are not in the samples
// word for word, cut into syllables as the lyric cells are.
TEST_F(LanguageDetection, ShortTextsOfEachLanguage)
{
    ASSERT_EQ(LitFichierBayesLanguage(kStatistiquesInstallees.c_str()), noErr);
    // With an empty table every text would give 0, so the test stops here instead of failing once
    // per text.
    ASSERT_GT(NbSyllabesBayes(), 300u);
    struct {
        const char* texte;
        short langue;
    } const kCas[] = {
        {"Je suis dans la mai-son, ou-vre-moi la por-te", 1},
        {"Ma chan-del-le est mor-te et je chan-te pour toi", 1},
        {"The lit-tle lamb was lost, but now I see the light", 3},
        {"How I won-der where you are, my love", 3},
        {"Sanc-tus Do-mi-nus, o-ra pro no-bis, Ma-ri-a", 5},
        {"Ve-ni-te a-do-re-mus re-gem in cae-lis", 5},
        {"Cuan-do can-ta la ga-lli-na, los po-lli-tos duer-men", 6},
        {"Cie-li-to lin-do, no llo-res, can-ta", 6},
        {"Fra-tel-li, la bar-chet-ta e pron-ta, ve-ni-te", 7},
        {"Sul ma-re d'ar-gen-to, che bel-lo il ven-to", 7},
        {"Oi Suo-mi, kul-ta maa, soi-ta kel-lo-ja-si", 8},
        {"Lau-la-ma-han sa-nat suus-sa-ni", 8},
        {"Sa-ku-ra no so-ra wa ka-su-mi ka ku-mo ka", 9},
        {"Mo-mo-ta-ro san, ki-bi dan-go ku-da-sai", 9},
        {"Stil-le Nacht, al-les schlaft im Win-ter", 10},
        {"Der Wald steht schwarz, o Tan-nen-baum", 10},
        {"Se can-ta, que can-te, ma mi-a", 11},
        {"A-que-las mon-ta-nhas m'em-pa-chan de vei-re", 11},
    };
    for (const auto& c : kCas) EXPECT_EQ(Detecte(c.texte), c.langue) << c.texte;
}

TEST_F(LanguageDetection, NothingKnownGivesZero)
{
    EXPECT_EQ(Detecte("chanson"), 0) << "no statistics";
    AddSyllabeBayesLanguage("CHAN", 1);
    AddSyllabeBayesLanguage("SON", 1);
    AddSyllabeBayesLanguage("HI", 3);
    ClasseBayesSyllabes();
    EXPECT_EQ(Detecte(""), 0);
    EXPECT_EQ(Detecte(" ,;!? -- ... "), 0) << "punctuation only";
    EXPECT_EQ(Detecte("xyz qwerty"), 0) << "unknown words";
    EXPECT_EQ(Detecte("chan"), 1);
    EXPECT_EQ(Detecte("hi xyz"), 3);
}

// Equal scores go to the lower language number, language 0 included.
TEST_F(LanguageDetection, TiesGoToTheLowerLanguage)
{
    // Languages 3 and 7 know LA alike; 1 knows another syllable; the rest only the start-up 1s.
    AddSyllabeBayesLanguage("LA", 7);
    // Added after language 7, so the win of 3 comes from its number and not from the order of
    // insertion. Both have 101 for LA and a total of 101 + 1 = 102.
    AddSyllabeBayesLanguage("LA", 3);
    AddSyllabeBayesLanguage("BO", 1);
    ClasseBayesSyllabes();
    EXPECT_EQ(Detecte("la"), 3);
    EXPECT_EQ(Detecte("bo"), 1);
    VideBayesLanguage();
    AddSyllabeBayesLanguage("ZO", 0);
    AddSyllabeBayesLanguage("LA", 7);
    AddSyllabeBayesLanguage("BO", 1);
    ClasseBayesSyllabes();
    EXPECT_EQ(Detecte("zo"), 0) << "language 0 wins although a word was found";
    VideBayesLanguage();
    // The higher number goes first again. Each language ends with LA 201, SI 101 and a total of
    // 302, so the scores are equal.
    for (int langue : {5, 2})
        for (const char* s : {"LA", "LA", "SI"}) AddSyllabeBayesLanguage(s, langue);
    ClasseBayesSyllabes();
    EXPECT_EQ(Detecte("la si"), 2) << "a tie over several words";
    EXPECT_EQ(Detecte("la si bo"), 2) << "an unknown word changes nothing";
}

// A statistics file whose totals hold a zero: that language takes the floor (from the smallest
// total that is not zero) instead of scoring an infinite floor that ties every language at 0.
TEST_F(LanguageDetection, ZeroTotalTakesTheFloor)
{
    // The first 12 numbers are the totals, taken as written: language 7 keeps 300 although its
    // only record counts 1.
    LitTexte("0 0 0 200 0 0 0 300 0 0 0 0 \r\nHELLO 0 0 0 200 0 0 0 1 0 0 0 0 \r\n");
    EXPECT_EQ(Detecte("hello"), 3);
    LitTexte("0 0 0 0 0 0 0 0 0 0 0 0 \r\nHELLO 0 0 0 200 0 0 0 1 0 0 0 0 \r\n");
    EXPECT_EQ(Detecte("hello"), 0) << "no totals: nothing to go on";
    LitTexte("5 5 5 5 5 5 5 5 5 5 5 5 \r\nHELLO 0 0 0 0 0 0 0 0 0 0 0 0 \r\n");
    EXPECT_EQ(Detecte("hello"), 0) << "a record whose counts sum to 0 only marks the word found";
}

TEST_F(LanguageDetection, StatisticsTextRoundTrip)
{
    AddSyllabeBayesLanguage("SON", 1);
    AddSyllabeBayesLanguage("AR", 3);
    AddSyllabeBayesLanguage("SON", 1);
    ClasseBayesSyllabes();
    const std::string texte = TexteStatistiques();
    // The first line sums the records by language: 201 + 1 = 202 for language 1, 1 + 101 = 102 for
    // language 3, and 1 + 1 = 2 elsewhere. AR comes before SON because the table was sorted, not
    // because of the order of adding.
    EXPECT_EQ(texte,
              "2 202 2 102 2 2 2 2 2 2 2 2 \r\n"
              "AR 1 1 1 101 1 1 1 1 1 1 1 1 \r\n"
              "SON 1 201 1 1 1 1 1 1 1 1 1 1 \r\n");
    VideBayesLanguage();
    LitTexte(texte);
    EXPECT_EQ(TexteStatistiques(), texte);
    // A cut file reads what it holds, the missing counts as 0.
    LitTexte("7 7 7 7 7 7 7 7 7 7 7 7\r\nAR 3");
    ASSERT_EQ(NbSyllabesBayes(), 1u);
    EXPECT_EQ(TotauxBayes()[1], 7u);
    EXPECT_EQ(SyllabesBayes()[0].compte[0], 3u);
    EXPECT_EQ(SyllabesBayes()[0].compte[1], 0u);
    // AR is taken as the third total and reads as 0, then 3 becomes the fourth. No words remain
    // for a record.
    LitTexte("7 7\r\nAR 3");
    EXPECT_EQ(NbSyllabesBayes(), 0u) << "the totals line is 12 words, whatever the lines";
    EXPECT_EQ(TotauxBayes()[2], 0u) << "a word that is no number";
    EXPECT_EQ(TotauxBayes()[3], 3u);
}

TEST_F(LanguageDetection, FileRoundTripAndErrors)
{
    AddSyllabeBayesLanguage("CHAN", 1);
    AddSyllabeBayesLanguage("SON", 1);
    ClasseBayesSyllabes();
    const std::string texte = TexteStatistiques();
    const std::string chemin = ::testing::TempDir() + "zv_bayes_round_trip.txt";
    ASSERT_EQ(EcritFichierBayesLanguage(chemin.c_str()), noErr);
    EXPECT_NE(Octets(chemin), texte) << "written LZW-coded";
    VideBayesLanguage();
    ASSERT_EQ(LitFichierBayesLanguage(chemin.c_str()), noErr);
    EXPECT_EQ(TexteStatistiques(), texte);
    std::remove(chemin.c_str());
    EXPECT_EQ(LitFichierBayesLanguage(chemin.c_str()), fnfErr);
    // The two records are those of the successful read above, so a failed open must not empty the
    // table first.
    EXPECT_EQ(NbSyllabesBayes(), 2u) << "a missing file leaves the table";
}

// The sample files: the first 3 bytes passed over, comment lines left out, "FULL" files cut.
TEST_F(LanguageDetection, SampleFileCounting)
{
    // The first three bytes must be skipped before lines are examined, otherwise the first # would
    // not start its line and the source note would be counted.
    const std::string full = "\xEF\xBB\xBF# Source: nobody\nChanson d'arbre\n#not a word\n";
    CompteTexteLyrics(reinterpret_cast<const unsigned char*>(full.data()), full.size(), true, 1);
    ClasseBayesSyllabes();
    std::vector<std::string> syllabes;
    for (size_t i = 0; i < NbSyllabesBayes(); ++i) syllabes.emplace_back(SyllabesBayes()[i].syllabe);
    EXPECT_EQ(syllabes, (std::vector<std::string>{"AR", "BRE", "CHAN", "D", "SON"}));
    VideBayesLanguage();
    // The three bytes are passed over whatever they hold, here XYZ. With the flag false, words are
    // counted whole, so CHANSON is not cut.
    const std::string mots = "XYZchanson arbre";
    CompteTexteLyrics(reinterpret_cast<const unsigned char*>(mots.data()), mots.size(), false, 3);
    ClasseBayesSyllabes();
    ASSERT_EQ(NbSyllabesBayes(), 2u);
    EXPECT_STREQ(SyllabesBayes()[0].syllabe, "ARBRE");
    EXPECT_STREQ(SyllabesBayes()[1].syllabe, "CHANSON");
    EXPECT_EQ(SyllabesBayes()[1].compte[3], 101u);
}

// Counting the project's sample lyrics again gives the file the build installed, byte for byte.
TEST_F(LanguageDetection, RebuildEqualsInstalledFile)
{
    const std::string installe = Octets(kStatistiquesInstallees);
    ASSERT_FALSE(installe.empty());
    // Rebuilding also sets up the check by language further down: every record gives each language
    // a 1, so a language without samples totals exactly the number of records, and a single sample
    // syllable lifts it above that.
    EXPECT_GE(ConstruitBayesLanguage((RepositoryFolder() + "resources/singing/lyrics").c_str()), 27);
    const std::string chemin = ::testing::TempDir() + "zv_bayes_rebuild.txt";
    ASSERT_EQ(EcritFichierBayesLanguage(chemin.c_str()), noErr);
    EXPECT_EQ(Octets(chemin), installe);
    std::remove(chemin.c_str());
    // Every language that has a sample folder has samples.
    for (int i = 0; i < kNbLanguesChant; ++i)
        EXPECT_EQ(TotauxBayes()[i] > NbSyllabesBayes(), kLangName[i] != nullptr) << i;
    // The table still holds the full rebuild here, so the count of 0 that follows shows that each
    // build starts by discarding the old records.
    EXPECT_EQ(ConstruitBayesLanguage("/nonexistent/zv/lyrics"), 0) << "no folder contributes nothing";
    EXPECT_EQ(NbSyllabesBayes(), 0u);
}

}  // namespace
