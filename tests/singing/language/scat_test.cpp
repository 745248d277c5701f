// Spelled capitals, scat syllables, the note-name table and the automatic lyrics written into a
// staff's lyrics cells.
#include "singing/language/scat.h"
#include "singing/language/syllables.h"
#include "platform/core/errors.h"
#include "platform/files/paths.h"
#include "score/effect_records.h"
#include "score/editing/links.h"
#include "notation/marks/slur_params.h"
#include "tests/singing/lyrics/lyrics_fixture.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "toolbox/graphics/ports.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string Spell(uint16_t lettre, int32_t langue, bool sequence)
{
    char sampa[16];
    if (!CvtNoteIsoleeSelonLangue(lettre, langue, sampa, sequence)) return "<none>";
    return sampa;
}

// The `sequence` flag matters for capitals that are also words: A in British English is "eI"
// inside a sequence, while a lone A in American English or E in Occitan is refused. Languages
// outside the known range, such as 99 and -1, must be refused too.
TEST(ScatAndSpelling, SpelledCapitals)
{
    struct {
        uint16_t lettre;
        int32_t langue;
        bool sequence;
        const char* sampa;
    } const kCas[] = {
        {'W', kLangueFrancaisNord, false, "dubl@ve"},
        {'W', kLangueFrancaisSud, false, "dubl@ve"},
        {0xDF, kLangueAllemand, false, "estsE:t"},
        {0xDF, kLangueFrancaisNord, false, "<none>"},
        {'A', kLangueAnglaisGb, true, "eI"},
        {'A', kLangueAnglaisUs, false, "<none>"},  // alone, "A" is a word
        {'H', kLangueAnglaisUs, false, "eItS"},
        {'E', kLangueOccitan, false, "<none>"},
        {'E', kLangueOccitan, true, "e"},
        {'K', kLangueOccitan, true, "<none>"},
        {'W', kLangueItalien, false, "<none>"},
        {'Y', kLangueOccitan, false, " "},
        {'J', kLangueItalien, false, "ilungo"},
        {'Q', kLangueFinnois, false, "Kuu"},
        {'V', kLangueAllemand, false, "faU"},
        {'Z', kLangueAllemand, false, "tsE:t"},
        {'B', kLangueLatin, false, "<none>"},
        {'B', kLangueEspagnol, false, "<none>"},
        {'B', kLangueJaponais, false, "<none>"},
        {'B', kLangueIndeterminee, false, "<none>"},
        {'a', kLangueFrancaisNord, false, "<none>"},
        {'B', 99, false, "<none>"},
        {'B', -1, false, "<none>"},
    };
    for (const auto& c : kCas)
        EXPECT_EQ(Spell(c.lettre, c.langue, c.sequence), c.sampa) << char(c.lettre) << " in " << c.langue;
    // A null destination must give false rather than a write.
    EXPECT_FALSE(CvtNoteIsoleeSelonLangue('B', kLangueFrancaisNord, nullptr, false));
}

// The accepted set is narrower than the letters of Latin script. Accented vowels, æ, œ and ß pass,
// even beyond 0xFF, but ç, ñ, å, ø and þ are refused along with × and ÷, which sit among the
// letters in the 0xC0 to 0xFF range.
TEST(ScatAndSpelling, LatinLetters)
{
    for (uint16_t c : {uint16_t('a'), uint16_t('Z'), uint16_t(0xE0), uint16_t(0xC9), uint16_t(0xE6), uint16_t(0xFF),
                       uint16_t(0x178), uint16_t(0x153), uint16_t(0x152), uint16_t(0xDF), uint16_t(0x1EBD),
                       uint16_t(0x1EF8), uint16_t(0x129), uint16_t(0x177)})
        EXPECT_TRUE(IsLettreLatine(c)) << std::hex << c;
    for (uint16_t c : {uint16_t('1'), uint16_t('-'), uint16_t('\''), uint16_t(0xE7), uint16_t(0xC7), uint16_t(0xF1),
                       uint16_t(0xD1), uint16_t(0xF7), uint16_t(0xD7), uint16_t(0xF8), uint16_t(0xE5), uint16_t(0xFE),
                       uint16_t(0x3B1), uint16_t(0)})
        EXPECT_FALSE(IsLettreLatine(c)) << std::hex << c;
}

// The alternatives a group can give: every draw over many seeds.
std::set<std::string> Draws(TableSkat table, int16_t hauteur)
{
    // Callers compare this set for equality, so a test fails both when an alternative is never
    // drawn and when an unexpected syllable turns up.
    std::set<std::string> vus;
    for (long seed = 1; seed < 200; seed++) {
        // Reseeding before each draw ties the result to the seed alone, so the 199 draws are the
        // same on every run.
        SetQDGlobalsRandomSeed(seed);
        char syllabe[64];
        CalculeSkatUtf8(table, hauteur, syllabe, sizeof syllabe);
        vus.insert(syllabe);
    }
    return vus;
}

// Up to seven groups, a pitch picks its group by scale step: 74 is a D, step 1, hence the second
// group. With eight groups it picks by semitone: 71 is class 11, beyond the last group, so the
// syllable is empty. In ";a;b" the empty group takes no number, so a is group 0 and b group 1,
// which D reaches.
TEST(ScatAndSpelling, ScatGroups)
{
    struct {
        const char* texte;
        int16_t hauteur;
        std::set<std::string> attendu;
    } const kCas[] = {
        {"tu,da;ba", 60, {"tu", "da"}},       // C: step 0
        {"tu,da;ba", 61, {"tu", "da"}},       // C sharp counts with C
        {"tu,da;ba", 62, {"ba"}},             // D: step 1
        {"tu,da;ba", 64, {""}},               // E: no group
        {"tu, da ;ba]ignored", 74, {"ba"}},   // up to ']'
        {"", 67, {"La"}},                     // no group: La for every note
        {";;", 67, {"La"}},
        {"doo", 71, {"doo"}},                 // one group serves every pitch
        {";a;b", 62, {"b"}},                  // an empty group is passed over
        {"0;1;2;3;4;5;6;7", 61, {"1"}},       // eight groups: by pitch class
        {"0;1;2;3;4;5;6;7", 72, {"0"}},
        {"0;1;2;3;4;5;6;7", 71, {""}},
        {"0;1;2;3;4;5;6", 71, {"6"}},         // seven groups: by step
        {"tu,da;ba", -1, {""}},               // a rest
    };
    for (const auto& c : kCas) {
        TableSkat table = CreeSkatUtf8(c.texte);
        ASSERT_NE(table, nullptr) << c.texte;
        EXPECT_EQ(Draws(table, c.hauteur), c.attendu) << c.texte << " on " << c.hauteur;
        LibereSkat(table);
    }
    TableSkat table = CreeSkatUtf8("tu,da;ba");
    // The table is a handle to a packed array of groups with no header or end mark, so its size
    // gives the count. This pointer looks into that block and must not be used after LibereSkat.
    const GroupeSkat* groupes = reinterpret_cast<const GroupeSkat*>(*table);
    EXPECT_EQ(GetTailleHandle(table), 2 * sizeof(GroupeSkat));
    EXPECT_EQ(groupes[0].numero, 0);
    EXPECT_EQ(groupes[0].nbAlternatives, 2);
    EXPECT_EQ(groupes[1].numero, 1);
    EXPECT_EQ(groupes[1].nbAlternatives, 1);
    LibereSkat(table);
    // Freeing a null table is allowed.
    LibereSkat(nullptr);
}

// Both runs use the same table, so one that kept a trace of earlier draws would fail here as well
// as a generator that ignored the seed.
TEST(ScatAndSpelling, ScatDrawsRepeatWithTheSeed)
{
    TableSkat table = CreeSkatUtf8("a,b,c,d,e,f,g,h");
    auto suite = [&] {
        SetQDGlobalsRandomSeed(1234);
        std::string s;
        for (int k = 0; k < 20; k++) {
            char syllabe[8];
            CalculeSkatUtf8(table, 60, syllabe, sizeof syllabe);
            s += syllabe;
        }
        return s;
    };
    const std::string premiere = suite();
    EXPECT_EQ(suite(), premiere);
    // Without this, a draw stuck on one syllable would also repeat perfectly.
    EXPECT_GT(std::set<char>(premiere.begin(), premiere.end()).size(), 3u);
    LibereSkat(table);
}

TEST(ScatAndSpelling, NoteNameTable)
{
    const char texte[] = "# comment\r\n\r\n Do Re\nDo Re Mi Fa Sol La Si\nA B C D E F G\n"
                         "abcdefghijklmnopqrstuvwxyz0123456789 2 3 4 5 6 7\n";
    EXPECT_EQ(LitNomsNotes(texte, sizeof texte - 1, "FaSoLa.txt"), 3) << "lines starting below '$' are passed over";
    EXPECT_STREQ(GetNomNoteFaSoLa(0, 4), "Sol");
    EXPECT_STREQ(GetNomNoteFaSoLa(1, 6), "G");
    EXPECT_EQ(std::string(GetNomNoteFaSoLa(2, 0)).size(), size_t(kMaxNomNote)) << "a long name is cut";
    // A line or degree out of range gives an empty string, never null, so callers can append it
    // unchecked.
    EXPECT_STREQ(GetNomNoteFaSoLa(3, 0), "");
    EXPECT_STREQ(GetNomNoteFaSoLa(-1, 0), "");
    EXPECT_STREQ(GetNomNoteFaSoLa(0, 7), "");
    OublieNomsNotes();

    struct {
        int mode;
        bool alterations;
        int alteration;
        int ligne;
    } const kLignes[] = {
        {1, true, 0, 0}, {1, true, 1, 1}, {1, true, -1, 2}, {1, false, 1, 0},
        {2, true, 0, 4}, {2, true, 1, 5}, {2, true, -1, 6}, {2, false, -1, 3}, {0, false, 0, 3},
    };
    for (const auto& c : kLignes) {
        gNomsNotesAvecAlterations = c.alterations;
        EXPECT_EQ(LigneNomsNotes(c.mode, c.alteration), c.ligne) << c.mode << " " << c.alteration;
    }
    // The switch is global, and the lyrics tests below expect it on.
    gNomsNotesAvecAlterations = true;
}

// The installed table gives seven names on each of its seven lines.
TEST(ScatAndSpelling, InstalledNoteNames)
{
    CheminCourantGarde garde;
    // The open below names no folder, so the Data folder has to be current first.
    ASSERT_EQ(SetPath(ZV_BUNDLE_DIR "/Cantoril/Data", 0), noErr);
    FILE* f = ToolboxOpenFile(kFichierNomsNotes, "rb");
    ASSERT_NE(f, nullptr);
    std::string texte;
    char bloc[512];
    size_t n;
    while ((n = std::fread(bloc, 1, sizeof bloc, f)) > 0) texte.append(bloc, n);
    std::fclose(f);
    ASSERT_EQ(LitNomsNotes(texte.data(), texte.size(), kFichierNomsNotes), kNbLignesNomsNotes);
    for (int ligne = 0; ligne < kNbLignesNomsNotes; ligne++)
        for (int degre = 0; degre < 7; degre++) EXPECT_STRNE(GetNomNoteFaSoLa(ligne, degre), "") << ligne << degre;
    EXPECT_STREQ(GetNomNoteFaSoLa(0, 0), "Do");
    EXPECT_STREQ(GetNomNoteFaSoLa(5, 3), "Fis");
    OublieNomsNotes();
}

class ScatAndSpellingLyrics : public LyricsTest {
protected:
    void TearDown() override
    {
        // The names are global and would otherwise reach the next test.
        OublieNomsNotes();
        LyricsTest::TearDown();
    }
};

TEST_F(ScatAndSpellingLyrics, FixedScatAndNoteNames)
{
    // Durations add up to 64 for each lyrics cell: 60, 62, the rest and 64 fill the first, the
    // other three notes the second. The rest gets no syllable, so each cell holds three.
    Remplit("60:16 62:16 R:16 64:16 66:16 67:16 69:32");
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, false, nullptr);
    EXPECT_EQ(Cell(0), "La La La ");
    EXPECT_EQ(Cell(1), "La La La ");
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, false, nullptr, "doo");
    EXPECT_EQ(Cell(0), "Doo Doo Doo ") << "the first letter in upper case";

    // Seven groups go by step, so F sharp (66) takes "be", the fourth, and "bz" is not used as
    // there is no B.
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, false, "ba;bi;bu;be;bo;by;bz");
    EXPECT_EQ(Cell(0), "Ba Bi Bu ");
    EXPECT_EQ(Cell(1), "Be Bo By ");

    const char noms[] = "do re mi fa sol la ti\ndi ri mi fi si li ti\nra ra me fa se le te\n"
                        "C D E F G A B\nC D E F G A B\nCis Dis Eis Fis Gis Ais His\nCes Des Es Fes Ges As Bes\n";
    LitNomsNotes(noms, sizeof noms - 1, "FaSoLa.txt");
    (*staff)->fichier.modeNomNotes = 2;
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, true, nullptr);
    EXPECT_EQ(Cell(0), "C D E ");
    EXPECT_EQ(Cell(1), "Fis G A ");
    gNomsNotesAvecAlterations = false;
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, true, nullptr);
    EXPECT_EQ(Cell(1), "F G A ") << "without names for the alterations the natural line";
    gNomsNotesAvecAlterations = true;
    (*staff)->fichier.modeNomNotes = 1;
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, true, nullptr);
    EXPECT_EQ(Cell(0), "Do Re Mi ") << "degrees in C major";
}

// A note that continues a tie sings nothing of its own.
TEST_F(ScatAndSpellingLyrics, TiedNotesAddASpace)
{
    Remplit("60:32 60:32 62:64");
    ASSERT_EQ(1, SetLiaison(staff, 0, staff, 1, 0));
    GetParamEffetIndexNote(staff, 0)->liaison.mode = 2;  // a slur drawn as a tie
    GetParamEffetIndexNote(staff, 0)->liaison.forme = 0;
    // Checks the setup first: the result below means something only if the slur really counts as a
    // tie.
    ASSERT_EQ(1, IsCoulePourLie(staff, 0));
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, false, nullptr);
    // The first note writes "La " and the tied one a lone space, hence two spaces.
    EXPECT_EQ(Cell(0), "La  ");
    EXPECT_EQ(Cell(1), "La ");
}

// A missing note-name file is reported once; its names are then empty.
TEST_F(ScatAndSpellingLyrics, MissingNoteNamesReportedOnce)
{
    ScratchFolder vide;
    short volume = 0;
    long dossier = 0;
    ASSERT_TRUE(ToolboxFolderReference(vide.path().c_str(), &volume, &dossier));
    const long avant = PathCantorilData;
    const short volumeAvant = volumeCantoril;
    PathCantorilData = dossier;
    volumeCantoril = volume;
    // Names already loaded would hide the missing file.
    OublieNomsNotes();
    AlertCapture alertes;
    Remplit("60:32 62:32");
    (*staff)->fichier.modeNomNotes = 2;
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, true, nullptr);
    // The second call must stay silent, as must the lookup after it: the alerts are counted only
    // afterwards.
    CreeParolesAutomatiques(staff, kLangueAnglaisUs, true, nullptr);
    EXPECT_STREQ(GetNomNoteFaSoLa(0, 0), "");
    ASSERT_EQ(alertes.messages().size(), 1u);
    EXPECT_NE(alertes.messages()[0].find("Can't find 'FaSoLa.txt'"), std::string::npos);
    // Each of the two notes writes an empty name and its space.
    EXPECT_EQ(Cell(0), "  ");
    PathCantorilData = avant;
    volumeCantoril = volumeAvant;
}

}  // namespace
