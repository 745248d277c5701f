// Words to phonemes, phoneme tables and the installed singer language files.
#include "platform/files/paths.h"
#include "singing/language/dictionary.h"
#include "singing/language/phoneme_elements.h"
#include "singing/language/phoneme_tables.h"
#include "singing/language/phonemes.h"
#include "singing/singer/voice_files.h"
#include "text/charsets/charsets.h"
#include "toolbox/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::u16string U(const char* utf8)
{
    std::u16string s;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    long n = long(std::strlen(utf8));
    for (long i = 0; i < n;) {
        UniChar u = 0;
        long k = UTFCharToUnicode(p + i, &u, n - i);
        if (k <= 0) break;
        s += char16_t(u);
        i += k;
    }
    return s;
}

const UniChar* P(const std::u16string& s) { return reinterpret_cast<const UniChar*>(s.c_str()); }

std::string Utf8(const UniChar* s)
{
    std::string r;
    for (; *s != 0; s++) {
        UniChar c = *s;
        if (c < 0x80) r += char(c);
        else if (c < 0x800) {
            r += char(0xC0 | (c >> 6));
            r += char(0x80 | (c & 0x3F));
        } else {
            r += char(0xE0 | (c >> 12));
            r += char(0x80 | ((c >> 6) & 0x3F));
            r += char(0x80 | (c & 0x3F));
        }
    }
    return r;
}

// Replaces the dictionary by a text and makes it the one of `langue`.
void DicoDeTest(int langue, const char* texte)
{
    LibereDico();
    std::u16string t = U(texte);
    ASSERT_TRUE(LitDicoTexte(P(t), long(t.size())));
    lastLangue = langue;
}

struct Conversion {
    bool ok;
    std::string cellules;  // the cells as they are, 4 characters a letter
    std::string phonemes;  // the cells without spaces
    std::string liaison;
};

Conversion Convertit(VoixChanteur* voix, int langue, const char* mot, const char* precedent = nullptr,
                     const char* suivant = nullptr, const char* cellulesPrecedentes = nullptr,
                     const int16_t* syllabes = nullptr)
{
    std::u16string m = U(mot), p = U(precedent ? precedent : ""), s = U(suivant ? suivant : ""),
                   c = U(cellulesPrecedentes ? cellulesPrecedentes : "");
    std::vector<UniChar> cellules(kTailleCellulesMot);
    UniChar liaison[kTailleLiaison];
    Conversion r;
    r.ok = CvtMotEnPhonemesPhonexa(voix, langue, P(m), syllabes, precedent ? P(p) : nullptr, suivant ? P(s) : nullptr,
                                   cellulesPrecedentes ? P(c) : nullptr, cellules.data(), liaison);
    r.cellules = Utf8(cellules.data());
    for (UniChar* q = cellules.data(); *q != 0; q++) {
        const UniChar un[2] = {*q, 0};
        if (*q != ' ') r.phonemes += Utf8(un);
    }
    r.liaison = Utf8(liaison);
    return r;
}

// A voice of a few fragments: vowels voiced (kind 0), the rest of kind 2.
struct VoixDeTest {
    VoixChanteur voix;
    std::vector<Fragment> fragments;
    explicit VoixDeTest(const std::vector<std::string>& ids)
    {
        InitVoixChanteur(&voix);
        for (const std::string& id : ids) {
            Fragment f;
            std::memset(&f, 0, sizeof f);
            std::strncpy(f.ID, id.c_str(), sizeof f.ID - 1);
            f.TypeFrag = std::strchr("aeiouyEO@2936IUVA{~", id[0]) != nullptr && id.size() == 1 ? 0 : 2;
            f.Duree = float(id.size() * 3 + 2);
            f.FragFormant = 1;
            fragments.push_back(f);
        }
        voix.fragments = fragments.data();
        voix.nbFragments = int16_t(fragments.size());
    }
    ~VoixDeTest()
    {
        LibereLutPhonemeFragment(&voix);
        voix.fragments = nullptr;
        voix.nbFragments = 0;
    }
    int32_t Table(int langue, const char* texte)
    {
        std::u16string t = U(texte);
        return LitLutPhonemeTexte(&voix, langue, P(t), long(t.size()));
    }
};

// The installed Languages folder made the singer's for the test's length.
class SingingData : public ::testing::Test {
protected:
    short volumeAvant = 0;
    long languagesAvant = 0;
    void SetUp() override
    {
        volumeAvant = volumeCantoril;
        languagesAvant = PathCantorilLanguages;
        short volume = 0;
        long dirID = 0;
        ASSERT_TRUE(ToolboxFolderReference(ZV_BUNDLE_DIR "/Cantoril/Languages", &volume, &dirID));
        volumeCantoril = volume;
        PathCantorilLanguages = dirID;
        LibereDico();
    }
    void TearDown() override
    {
        LibereDico();
        volumeCantoril = volumeAvant;
        PathCantorilLanguages = languagesAvant;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The line and word readers.

TEST(WordsToPhonemes, LineAndWordReaders)
{
    std::u16string t = U("\r\n  ab c\r\rde\n");
    UniChar ligne[kMaxLigneUnicode + 1];
    long n = 0;
    long p = GetLigneUnicode(P(t), 0, long(t.size()), ligne, &n);
    EXPECT_EQ(Utf8(ligne), "  ab c");
    EXPECT_EQ(n, 6);
    p = GetLigneUnicode(P(t), p, long(t.size()), ligne, &n);
    EXPECT_EQ(Utf8(ligne), "de");
    p = GetLigneUnicode(P(t), p, long(t.size()), ligne, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p, long(t.size()));

    UniChar mot[kMaxLigneUnicode + 1];
    std::u16string l = U("  ab\tc ");
    long q = GetWordUnicode(P(l), 0, long(l.size()), mot, &n);
    EXPECT_EQ(Utf8(mot), "ab");
    q = GetWordUnicode(P(l), q, long(l.size()), mot, &n);
    EXPECT_EQ(Utf8(mot), "c");
    GetWordUnicode(P(l), q, long(l.size()), mot, &n);
    EXPECT_EQ(n, 0);

    // A line longer than 254 characters is cut there; the rest is the next line.
    std::u16string longue(300, u'x');
    p = GetLigneUnicode(P(longue), 0, long(longue.size()), ligne, &n);
    EXPECT_EQ(n, kMaxLigneUnicode);
    EXPECT_EQ(p, kMaxLigneUnicode);
}

// ---------------------------------------------------------------------------------------------
// The rule dictionary.

// A group of width 2 sees one letter each side: the c of "chat" is matched against "*.h", its h
// against "c.a".
TEST(WordsToPhonemes, ContextOfAGroup)
{
    DicoDeTest(3,
               "#T 2 0\n"
               "#L c 0\n"
               "*.h S\n"
               "?.? k\n"
               "#L h 0\n"
               "c.a\n"
               "?.? h\n");
    Conversion c = Convertit(nullptr, 3, "chat");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.cellules, "S       a   t   ") << "h silent, a and t unmatched keep themselves";
    EXPECT_EQ(Convertit(nullptr, 3, "ach").cellules, "a   k   h   ");
    LibereDico();
}

// Groups are tried from the last to the first; in a letter entry the first matching rule wins;
// a rule of another length never matches; '?' matches outside the word too.
TEST(WordsToPhonemes, RulePriorities)
{
    DicoDeTest(3,
               "# a comment\n"
               "#T 0 0\n"
               "#L a 0\n"
               ". A\n"
               "#L b 0\n"
               ". B\n"
               "#T 4 0\n"
               "#L a 0\n"
               "??.b? 1\n"
               "?b.?? 2\n"
               "#L a 0\n"
               "??.?? never\n"
               "#L b 0\n"
               "?.? wrong-length\n");
    struct {
        const char* mot;
        const char* cellules;
    } const kCas[] = {
        {"ab", "1   B   "},          // width 4 first: a before b
        {"ba", "B   2   "},          // the second rule of the entry
        {"aa", "A   A   "},          // the group of width 4 has nothing: width 0
        {"abba", "1   B   B   2   "},
    };
    for (const auto& k : kCas) EXPECT_EQ(Convertit(nullptr, 3, k.mot).cellules, k.cellules) << k.mot;
    LibereDico();
}

TEST(WordsToPhonemes, MalformedDictionaries)
{
    struct {
        const char* texte;
        bool ok;
        bool regles;
    } const kCas[] = {
        {"#L a 0\n. a\n", false, false},                 // a letter entry before any group
        {"#T 0 0\n. a\n", false, false},                 // a rule before any letter entry
        {"#T 0 0\n#L a 0\n. a\n. b\n#T 2\n", true, true},
        {"#T 99 0\n#L a 0\n", true, false},              // a width beyond 12 is held to 12
        {"", true, false},
        {"#T 0 0\n#L a 0\n. a\nno-letter-yet\n", true, true},
    };
    for (const auto& k : kCas) {
        std::u16string t = U(k.texte);
        EXPECT_EQ(LitDicoTexte(P(t), long(t.size())), k.ok) << k.texte;
        EXPECT_EQ(DicoNonVide(), k.regles) << k.texte;
    }
    LibereDico();
    EXPECT_EQ(lastLangue, -1);
}

// ---------------------------------------------------------------------------------------------
// German respelling.

TEST(WordsToPhonemes, GermanRespelling)
{
    struct {
        const char* mot;
        const char* respelt;
    } const kCas[] = {
        {"blaue", "blaue"}, {"gruen", "grün"}, {"strasse", "straße"}, {"schoen", "schön"},
        {"aepfel", "äpfel"}, {"euer", "euer"}, {"muessen", "müßen"},
    };
    for (const auto& k : kCas) {
        std::u16string m = U(k.mot);
        std::vector<UniChar> b(m.begin(), m.end());
        b.push_back(0);
        RespelleAllemand(b.data());
        EXPECT_EQ(Utf8(b.data()), k.respelt) << k.mot;
    }
    // The converter keeps one cell a letter: the second letter of a pair is silent.
    DicoDeTest(10, "#T 0 0\n#L \xc3\xbc 0\n. y\n#L e 0\n. E\n");
    EXPECT_EQ(Convertit(nullptr, 10, "gruen").cellules, "g   r   y       n   ");
    EXPECT_EQ(Convertit(nullptr, 10, "blaue").cellules, "b   l   a   u   E   ");
    LibereDico();
}

// ---------------------------------------------------------------------------------------------
// English fixed forms and the linking r.

TEST(WordsToPhonemes, EnglishFixedFormsAndLinkingR)
{
    DicoDeTest(3, "#T 0 0\n#L r 0\n. ?\n");
    struct {
        const char* mot;
        const char* suivant;
        const char* cellules;
    } const kCas[] = {
        {"the", "apple", "D   I       "},
        {"the", "cat", "t   h   e   "},
        {"don", "t", "d   @U  n   "},
        {"won", "t", "w   @U  n   "},
        {"can", "t", "k   A   n   "},
        {"can", "do", "c   a   n   "},
        {"they", "re", "D   e           "},
        {"you", "re", "j   O       "},
        {"you", "are", "y   o   u   "},
    };
    for (const auto& k : kCas) EXPECT_EQ(Convertit(nullptr, 3, k.mot, nullptr, k.suivant).cellules, k.cellules) << k.mot;

    // "far away": the final r of the previous word (written '?') links before a vowel.
    Conversion far = Convertit(nullptr, 3, "far");
    EXPECT_EQ(far.cellules, "f   a   ?   ");
    EXPECT_EQ(Convertit(nullptr, 3, "away", "far", nullptr, far.cellules.c_str()).liaison, "r");
    EXPECT_EQ(Convertit(nullptr, 3, "be", "far", nullptr, far.cellules.c_str()).liaison, "");
    DicoDeTest(4, "#T 0 0\n#L r 0\n. r\n");
    EXPECT_EQ(Convertit(nullptr, 4, "away", "far", nullptr, "f   a   r   ").liaison, "");
    LibereDico();
}

// Language 0 (undetermined) converts as British English does, and loads its dictionary.
TEST_F(SingingData, UndeterminedLanguageConvertsAsBritishEnglish)
{
    Conversion a = Convertit(nullptr, 0, "singing");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(lastLangue, 3);
    EXPECT_EQ(a.phonemes, Convertit(nullptr, 3, "singing").phonemes);
    EXPECT_EQ(std::string(FichierDicoLangue(0)), FichierDicoLangue(3));
    EXPECT_EQ(std::string(FichierLutLangue(0)), FichierLutLangue(3));
}

// ---------------------------------------------------------------------------------------------
// French mute e and liaison.

TEST(WordsToPhonemes, FrenchMuteE)
{
    VoixDeTest v({"a", "e", "@", "t", "b", "l", "R", "s"});
    ASSERT_GT(v.Table(1, "a _ a a\n@ _ @ @\n? _ @ @\nt _ t t\nb _ b b\nl _ l l\nR _ R R\n"), 0);
    const char* dico = "#T 0 0\n#L e 0\n.\n#L s 0\n.\n";
    DicoDeTest(2, dico);
    // Language 2 sings every mute e after a consonant.
    EXPECT_EQ(Convertit(&v.voix, 2, "table").cellules, "t   a   b   l   ?   ");
    // Between two vowels (not after i) it stays silent; the first letter is never a mute e.
    EXPECT_EQ(Convertit(&v.voix, 2, "aea").cellules, "a       a   ");
    EXPECT_EQ(Convertit(&v.voix, 2, "iea").cellules, "i   ?   a   ");
    EXPECT_EQ(Convertit(&v.voix, 2, "et").cellules, "    t   ");
    DicoDeTest(1, dico);
    // Language 1: only when its syllable has no other voiced letter.
    const int16_t unSeul[] = {0, 0, 0, 0, 0};
    const int16_t deux[] = {0, 0, 1, 1, 1};
    EXPECT_EQ(Convertit(&v.voix, 1, "table", nullptr, nullptr, nullptr, unSeul).cellules, "t   a   b   l       ");
    EXPECT_EQ(Convertit(&v.voix, 1, "table", nullptr, nullptr, nullptr, deux).cellules, "t   a   b   l   ?   ");
    LibereDico();
}

TEST(WordsToPhonemes, FrenchLiaison)
{
    DicoDeTest(1, "#T 2 0\n#L s 0\n?.* \n#L t 0\n?.*\n#L d 0\n?.*\n#L x 0\n?.*\n#L e 0\n?.?\n");
    std::u16string h = U("h\xc3\xa9ros\nHache\n"), n = U("et\n");
    LitExceptionsTexte(kExceptionsEnH, P(h), long(h.size()));
    LitExceptionsTexte(kExceptionsLiaisons, P(n), long(n.size()));
    struct {
        const char* precedent;
        const char* mot;
        const char* cellulesPrecedentes;  // null: converted
        const char* liaison;
    } const kCas[] = {
        {"les", "amis", nullptr, "z"},
        {"les", "h\xc3\xa9ros", nullptr, ""},
        {"les", "hache", nullptr, ""},       // the list is read in lower case
        {"les", "hommes", nullptr, "z"},
        {"grand", "ami", nullptr, "t"},
        {"quand", "il", nullptr, "t"},
        {"et", "un", nullptr, ""},
        {"les", "ou", nullptr, ""},
        {"tous", "les", nullptr, ""},
        {"tous", "partis", nullptr, "s"},
        {"un", "ami", nullptr, "n"},
        {"chantent", "ils", "S   a~  n       t               ", "t"},
        {"vent", "au", "v   a~          ", ""},
        {"petit", "ami", nullptr, "t"},
        {"pr\xc3\xaat", "\xc3\xa0", nullptr, "t"},
        {"devant", "une", nullptr, "t"},
        {"devant", "elle", nullptr, ""},
        {"premier", "amour", nullptr, "R"},
        {"dernier", "acte", "d   E   R   n   j   e       ", "R"},
        {"chanter", "avec", nullptr, ""},
        {"trop", "aimer", "t   R   o       ", "p"},
        {"cap", "est", "k   a   p   ", ""},
        {"deux", "enfants", nullptr, "z"},
        {"gros", "ours", "g   R   o   s   ", ""},  // a sounded s makes none
        {"les", "", nullptr, ""},
    };
    for (const auto& k : kCas) {
        std::string cp;
        if (k.cellulesPrecedentes != nullptr) {
            cp = k.cellulesPrecedentes;
        } else {
            cp = Convertit(nullptr, 1, k.precedent).cellules;
        }
        EXPECT_EQ(Convertit(nullptr, 1, k.mot, k.precedent, nullptr, cp.c_str()).liaison, k.liaison)
            << k.precedent << " " << k.mot;
    }
    LibereDico();
}

// ---------------------------------------------------------------------------------------------
// Phoneme tables.

TEST(PhonemeTables, ReadingATable)
{
    VoixDeTest v({"a", "I", "t", "S", "Q"});
    const char* texte =
        "# a comment\n"
        "\n"
        "a _ a a [father]\n"
        "\xc3\x81 _ aI a I # the diphthong\n"
        "\xc2\xba _ tS t S\n"
        "t _ t t nosuch t\n"
        "ab _ x a\n"           // a Phonexa character of two: nothing
        "b cd b a\n"           // a half character of two: the line stops there, the entry stays
        "_ _ sp Q\n"           // '_' is a space
        "I _ I a a a a a a a a a a a a a a a a a\n"  // a sixteenth fragment stops the line
        "c _ c a # t\n";
    ASSERT_EQ(v.Table(3, texte), 8);
    int32_t n = 0;
    const LienPhoneme* e = EntreesLutPhoneme(&v.voix, &n);
    ASSERT_EQ(n, 8);
    // Longest SAMPA first; equal lengths in file order.
    EXPECT_STREQ(e[0].sampa, "aI");
    EXPECT_STREQ(e[1].sampa, "tS");
    EXPECT_STREQ(e[2].sampa, "sp");
    EXPECT_STREQ(e[3].sampa, "a");
    EXPECT_EQ(Utf8(e[3].motExemple), "father");
    EXPECT_EQ(e[0].caractere, 0x00C1);
    EXPECT_EQ(e[0].fragments[0], 0);
    EXPECT_EQ(e[0].fragments[1], 1);
    EXPECT_EQ(e[0].fragments[2], -1);
    EXPECT_EQ(e[2].caractere, ' ');
    EXPECT_EQ(e[4].caractere, 't');
    EXPECT_EQ(e[4].fragments[0], 2) << "an unknown fragment is passed over";
    EXPECT_EQ(e[4].fragments[1], 2);
    EXPECT_EQ(e[5].caractere, 'I');
    EXPECT_EQ(e[6].caractere, 'c');
    EXPECT_EQ(e[6].fragments[0], 0);
    EXPECT_EQ(e[7].caractere, 'b') << "a line stopped at its half character still makes an entry";
    EXPECT_EQ(e[7].sampa[0], 0);
    int f = 0;
    while (f < 16 && e[5].fragments[f] >= 0) f++;
    EXPECT_EQ(f, kMaxFragmentsPhoneme);
}

TEST(PhonemeTables, LongestMatchConversion)
{
    VoixDeTest v({"a", "I", "t", "S", "Q"});
    ASSERT_GT(v.Table(3, "a _ a a\nI _ I I\n\xc3\x81 _ aI a I\n\xc2\xba _ tS t S\nt _ t t\nS _ S S\n"), 0);
    struct {
        const char* sampa;
        const char* phonexa;
    } const kCas[] = {
        {"aIa", "\xc3\x81" "a"},
        {"a!I", "aI"},          // a byte no symbol starts is skipped
        {"tSat", "\xc2\xba" "at"},
        {"", ""},
        {"+Q+a", "+Q+a"},       // literal fragment names are copied
    };
    for (const auto& k : kCas) {
        UniChar d[32];
        CvtStrSampaToStrPhonexa(&v.voix, 3, k.sampa, d, 32);
        EXPECT_EQ(Utf8(d), k.phonexa) << k.sampa;
    }
    const char* s = "zz";
    EXPECT_EQ(CvtSampaToPhonexa(&v.voix, 3, &s), 0);
    EXPECT_STREQ(s, "zz") << "no advance";
    // The destination is never overrun.
    UniChar petit[3];
    CvtStrSampaToStrPhonexa(&v.voix, 3, "aaaaaa", petit, 3);
    EXPECT_EQ(Utf8(petit), "aa");
}

TEST(PhonemeTables, LookupsVoicingAndDurations)
{
    VoixDeTest v({"a", "I", "t", "S", "Q"});  // Duree: 5 for one character
    ASSERT_GT(v.Table(3, "a _ a a\nt _ t t\n\xc3\x81 _ aI a I\nt _ tt a\n"), 0);
    std::u16string s = U("ta?+Q");
    const UniChar* c = P(s);
    const LienPhoneme* e = RechercheLienPhoneme(&v.voix, 3, &c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->caractere, 't');
    EXPECT_EQ(c, P(s) + 1);
    e = RechercheLienPhoneme(&v.voix, 3, &c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->caractere, 'a');
    EXPECT_EQ(RechercheLienPhoneme(&v.voix, 3, &c), nullptr) << "no entry for ?";
    EXPECT_EQ(c, P(s) + 2) << "unchanged";
    c++;
    e = RechercheLienPhoneme(&v.voix, 3, &c);
    ASSERT_EQ(e, &lienGlobal);
    EXPECT_EQ(e->fragments[0], 4) << "the fragment Q";
    EXPECT_EQ(e->fragments[1], -1);
    EXPECT_EQ(*c, 0) << "the cursor stops at the end";

    // Every entry of a character counts: the second "t" entry has a voiced fragment.
    EXPECT_TRUE(IsPhonemeVocalise(&v.voix, 3, P(U("t"))));
    EXPECT_TRUE(IsPhonemeVocalise(&v.voix, 3, P(U("\xc3\x81"))));
    EXPECT_FALSE(IsPhonemeVocalise(&v.voix, 3, P(U("?"))));

    std::u16string d = U("\xc3\x81?+S+nosuchfragment");
    c = P(d);
    EXPECT_EQ(GetDureeStandardPhonexa(&v.voix, 3, &c), 10) << "a and I";
    EXPECT_EQ(GetDureeStandardPhonexa(&v.voix, 3, &c), 0) << "no entry: one character on";
    EXPECT_EQ(*c, '+');
    EXPECT_EQ(GetDureeStandardPhonexa(&v.voix, 3, &c), 5) << "the literal S";
    EXPECT_EQ(*c, '+');
    EXPECT_EQ(GetDureeStandardPhonexa(&v.voix, 3, &c), 0) << "a name of more than 9 characters";
    EXPECT_EQ(*c, 0);
}

// The table follows the language asked for: another language reloads, 0 is 3's table.
TEST_F(SingingData, TablesReloadForAnotherLanguage)
{
    VoixDeTest v({"a", "e", "r", "Q"});
    std::u16string s = U("a");
    const UniChar* c = P(s);
    RechercheLienPhoneme(&v.voix, 3, &c);
    EXPECT_EQ(v.voix.langue, 3);
    c = P(s);
    RechercheLienPhoneme(&v.voix, 4, &c);
    EXPECT_EQ(v.voix.langue, 4);
    c = P(s);
    EXPECT_NE(RechercheLienPhoneme(&v.voix, 0, &c), nullptr) << "undetermined: the British table";
    EXPECT_EQ(v.voix.langue, 3);
    LibereLutPhonemeFragment(&v.voix);
    EXPECT_EQ(v.voix.langue, 0);
    EXPECT_EQ(v.voix.lutPhonemes, nullptr);
    EXPECT_FALSE(ChargeLutPhonemeFragment(&v.voix, 12)) << "no file for an unknown language";
    EXPECT_EQ(v.voix.langue, 12);
}

// ---------------------------------------------------------------------------------------------
// The installed language files.

TEST_F(SingingData, EveryLanguageLoads)
{
    for (int langue = 0; langue <= 11; langue++) {
        EXPECT_TRUE(ChargeDico(langue)) << langue;
        VoixChanteur voix;
        InitVoixChanteur(&voix);
        EXPECT_TRUE(ChargeLutPhonemeFragment(&voix, langue)) << langue;
        int32_t n = 0;
        EntreesLutPhoneme(&voix, &n);
        EXPECT_GT(n, 10) << langue;
        LibereLutPhonemeFragment(&voix);
    }
    // The French word lists come with the French dictionary.
    ASSERT_TRUE(ChargeDico(1));
    EXPECT_TRUE(EstDansExceptions(kExceptionsEnH, P(U("h\xc3\xa9ros"))));
    EXPECT_TRUE(EstDansExceptions(kExceptionsLiaisons, P(U("et"))));
    EXPECT_FALSE(EstDansExceptions(kExceptionsEnH, P(U("homme"))));
}

// Every fragment the tables name is in the voice file, and so is the silence.
TEST_F(SingingData, EveryFragmentNamedIsInTheVoice)
{
    std::ifstream f(ZV_BUNDLE_DIR "/Cantoril/Data/VoiceFragments.ktv", std::ios::binary);
    ASSERT_TRUE(f.good());
    std::stringstream ss;
    ss << f.rdbuf();
    std::string ktv = ss.str();
    VoixChanteur voix;
    InitVoixChanteur(&voix);
    ASSERT_TRUE(ChargeVoixChanteurTexte(&voix, nullptr, ktv.data(), uint32_t(ktv.size())));
    EXPECT_GE(RechercheIndexFragmentVoix(&voix, "Q"), 0);
    for (int langue = 1; langue <= 11; langue++) {
        const char* chemin = FichierLutLangue(langue);
        long n = 0;
        UniChar* texte = LitFichierLangue(chemin, &n);
        ASSERT_NE(texte, nullptr) << chemin;
        UniChar ligne[kMaxLigneUnicode + 1], mot[kMaxLigneUnicode + 1];
        for (long p = 0; p < n;) {
            long m = 0;
            p = GetLigneUnicode(texte, p, n, ligne, &m);
            if (m == 0 || ligne[0] == '#') continue;
            long q = 0, k = 0;
            for (int w = 0; q < m; w++) {
                q = GetWordUnicode(ligne, q, m, mot, &k);
                if (k == 0 || mot[0] == '#') break;
                if (w < 3 || mot[0] == '[') continue;
                std::string id = Utf8(mot);
                EXPECT_GE(RechercheIndexFragmentVoix(&voix, id.c_str()), 0) << chemin << ": " << id;
            }
        }
        DisposePtrMem(texte);
    }
    DisposeVoixChanteur(&voix);
}

// Words of every language through the installed rules (the cells without spaces).
TEST_F(SingingData, WordsOfEachLanguage)
{
    struct {
        int langue;
        const char* mot;
        const char* phonemes;
    } const kCas[] = {
        {3, "sing", "sIN"},
        {3, "night", "naIt"},
        {3, "make", "meIk"},
        {3, "father", "fAD@?"},
        {3, "ship", "SIp"},
        {3, "thing", "TIN"},
        {3, "hot", "hOt"},
        {4, "hot", "hAt"},
        {4, "father", "fAD@r"},
        {3, "rose", "r@Uz"},
        {3, "cheese", "\xc2\xbaiz"},
        {3, "judge", "JVJ"},
        {1, "chanson", "Sa~so~"},
        {1, "maison", "mEzo~"},
        {1, "beau", "bo"},
        {1, "gens", "Za~"},
        {1, "oiseau", "wazo"},
        {1, "champagne", "Sa~paJ?"}  /* no voice: the mute e is sung */,
        {1, "coeur", "k9R"},
        {1, "mer", "mER"},
        {1, "chanter", "Sa~te"},
        {1, "oui", "wi"},
        {1, "vient", "vjE~"},
        {5, "gloria", "glOria"},
        {5, "excelsis", "EkstSElsis"},
        {5, "agnus", "aJus"},
        {5, "coeli", "tSEli"},
        {6, "ciudad", "Tjudad"},
        {6, "llamar", "Lamar"},
        {6, "guerra", "gera"},
        {7, "ciao", "tSao"},
        {7, "figlio", "fiLo"},
        {7, "chiesa", "kjeza"},
        {8, "kiitos", "kiitos"},
        {8, "p\xc3\xa4iv\xc3\xa4", "p{iv{"},
        {9, "sushi", "suSi"},
        {9, "tsunami", "tsunami"},
        {9, "konnichiwa", "koNnitSiwa"},
        {10, "schoen", "S2n"},
        {10, "ich", "IC"},
        {10, "nacht", "naxt"},
        {10, "strasse", "StRas@"},
        {10, "sonne", "zOn@"},
        {10, "leben", "leb@n"},
        {10, "weihnachten", "vaInaxt@n"},
        {11, "canta", "kantO"},
        {11, "filha", "fiLO"},
        {11, "nuech", "nyetS"},
    };
    for (const auto& k : kCas) {
        Conversion c = Convertit(nullptr, k.langue, k.mot);
        EXPECT_TRUE(c.ok) << k.mot;
        EXPECT_EQ(c.phonemes, k.phonemes) << k.langue << " " << k.mot << " cells [" << c.cellules << "]";
    }
}

// ---------------------------------------------------------------------------------------------
// The English repairs of vowel-less syllables.

TEST(WordsToPhonemes, EnglishRepairsOfVowellessSyllables)
{
    VoixDeTest v({"a", "@", "t", "l", "n", "z", "b", "Q"});
    const char* table = "a a a a\n@ @ @ @\nt _ t t\nl l l l\nn n n n\nz _ z z\nb _ b b\n";
    struct {
        int langue;           // of both syllables
        const char* premiere;
        uint8_t finMot;       // of the first
        const char* seconde;
        const char* premiereApres;
        const char* secondeApres;
    } const kCas[] = {
        {3, "ba", 0, "tl", "ba", "t@l"},    // "bottle": a schwa before the l
        {3, "bat", 0, "n", "bat", "@n"},    // the consonant before the ending is in the syllable before
        {3, "ba", 0, "tlz", "ba", "t@lz"},
        {3, "ba", 0, "al", "ba", "al"},     // a vowel already
        {3, "ba", 0, "lz", "ba", "alz"},    // a before the ending carries none: the vowel moves over
        {4, "ba", 0, "tl", "ba", "atl"},    // the schwa is British English's; the move is every language's
        {3, "ba", 1, "tl", "ba", "t@l"},    // the first repair does not look at words
        {3, "ba", 1, "lz", "ba", "lz"},     // the second makes no move across words
        {4, "bat", 0, "z", "bat", "z"},     // the last phoneme before is not voiced
        {0, "ba", 0, "tl", "ba", "tl"},     // undetermined language: neither
    };
    for (const auto& k : kCas) {
        // The table of the syllables' language (a lookup of another would load its file).
        ASSERT_GT(v.Table(k.langue, table), 0);
        SyllabePhonexa s[2];
        std::memset(s, 0, sizeof s);
        const char* textes[2] = {k.premiere, k.seconde};
        for (int i = 0; i < 2; i++) {
            s[i].langue = k.langue;
            for (int j = 0; textes[i][j] != 0; j++) s[i].phonemes[j] = UniChar(textes[i][j]);
            CalculeTailleSyllabe(&v.voix, &s[i]);
        }
        s[0].finMot = k.finMot;
        CorrigeSyllabeNonEtirables(&v.voix, s, 2, nullptr);
        EXPECT_EQ(Utf8(s[0].phonemes), k.premiereApres) << k.premiere << "-" << k.seconde;
        EXPECT_EQ(Utf8(s[1].phonemes), k.secondeApres) << k.premiere << "-" << k.seconde;
    }
    // A syllable full to its 95 phonemes is left as it is.
    ASSERT_GT(v.Table(3, table), 0);
    SyllabePhonexa plein[1];
    std::memset(plein, 0, sizeof plein);
    plein[0].langue = 3;
    for (int j = 0; j < kMaxPhonemesSyllabe - 1; j++) plein[0].phonemes[j] = 't';
    plein[0].phonemes[kMaxPhonemesSyllabe - 1] = 'l';
    CorrigeSyllabeNonEtirables(&v.voix, plein, 1, nullptr);
    EXPECT_EQ(Utf8(plein[0].phonemes).size(), size_t(kMaxPhonemesSyllabe));
}
