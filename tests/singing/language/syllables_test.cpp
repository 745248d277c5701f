// Lyrics to sung syllables: the punctuation test, the commands and marks of one syllable, the walk over a staff's cells
// in played order, the gaps between syllables and the seeded timing shift.
#include "singing/language/syllables.h"
#include "singing/language/punctuation.h"
#include "platform/core/memory.h"
#include "score/conversions/millisecond_tables.h"
#include "score/effect_records.h"
#include "score/editing/links.h"
#include "score/repeats/played_measures.h"
#include "score/upcalls.h"
#include "singing/singer/singer_params.h"
#include "tests/singing/lyrics/lyrics_fixture.h"
#include "toolbox/graphics/ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Texte(const SyllabeChanson& s)
{
    std::string r;
    for (int k = 0; k < kTailleTexteSyllabe && s.texte[k] != 0; k++) {
        const uint16_t u = s.texte[k];
        if (u < 0x80) {
            r.push_back(char(u));
        } else {
            r += "\\u" + std::to_string(u);
        }
    }
    return r;
}

class SungSyllables : public LyricsTest {
protected:
    void SetUp() override
    {
        LyricsTest::SetUp();
        syllabes = NewHandleMem(sizeof(SyllabeChanson), FourCC('t', 'e', 's', 't'));
        RetailleHandle(syllabes, 0);
        DebutSyllabesPortee();
        // A quarter note every 500 ms.
        tempoAvant = gScoreUpcalls.cvtTempsEnTempo;
        gScoreUpcalls.cvtTempsEnTempo = [](PartitionHandle, int32_t) { return 120.0f; };
        LibereTableauCvtSec(score);
    }
    void TearDown() override
    {
        LibereHandle(&syllabes);
        LibereHandle(&chantees);
        gScoreUpcalls.isKeyShift = nullptr;
        gScoreUpcalls.cvtTempsEnTempo = tempoAvant;
        LyricsTest::TearDown();
    }
    // One syllable on note `signe` (60 by default), in language `langue`.
    const SyllabeChanson& Ajoute(const char* texte, int32_t* langue, int32_t signe = 0, int16_t hauteur = 60)
    {
        const int16_t hauteurs[] = {hauteur, -1};
        AjouteSyllabeChanson(staff, signe, syllabes, 0, 0, texte, 500, hauteurs, nullptr, nullptr, -1, 500, langue);
        return Dernier();
    }
    // A new effect record for the staff's first sign, and a copy of it to change.
    short RecordDeLaNote(ParamEffet* e)
    {
        const short k = NewParamEffet(staff);
        if (k < 0 || GetDataParamEffet(staff, k, e) != 1) return -1;
        Sg(0).indexParamEffet = k;
        return k;
    }
    const SyllabeChanson& Dernier() { return SyllabesChanson(syllabes)[NbSyllabesChanson(syllabes) - 1]; }
    // The staff's sung syllables.
    std::vector<SyllabeChanson> Chante()
    {
        LibereHandle(&chantees);
        int32_t n = -1;
        chantees = CvtPorteeParoleToSyllabes(nullptr, staff, &n);
        EXPECT_EQ(n, NbSyllabesChanson(chantees));
        std::vector<SyllabeChanson> r;
        for (int32_t k = 0; k < n; k++) r.push_back(SyllabesChanson(chantees)[k]);
        return r;
    }
    Handle syllabes = nullptr;
    Handle chantees = nullptr;
    float (*tempoAvant)(PartitionHandle, int32_t) = nullptr;
};

// The marks that end a sung group of words.
TEST_F(SungSyllables, PunctuationMarks)
{
    for (char c : std::string("!$,.:;?")) EXPECT_EQ(IsPonctuation(uint16_t(uint8_t(c))), 1) << c;
    for (uint16_t c : {uint16_t('a'), uint16_t(' '), uint16_t('-'), uint16_t('\''), uint16_t(0xBF), uint16_t(0xA1),
                       uint16_t('"'), uint16_t(0), uint16_t(0x2026), uint16_t(0x0121)})
        EXPECT_EQ(IsPonctuation(c), 0) << c;
}

TEST_F(SungSyllables, CommandsAndMarks)
{
    struct {
        const char* texte;
        int32_t langueAvant;
        const char* attendu;
        const char* phonemes;
        int32_t langue;
        int16_t choeur;
        int16_t taille;
    } const kCas[] = {
        {"[!de]Lie-", kLangueAnglaisGb, "Lie-", "", kLangueAllemand, 0, 0},
        {"[!FRNORD]nuit", kLangueAnglaisGb, "nuit", "", kLangueFrancaisNord, 0, 0},
        {"[!oc]", kLangueAnglaisGb, "", "", kLangueOccitan, 0, 0},
        {"[!xx]la", kLangueAnglaisGb, "[!xxla", "", kLangueAnglaisGb, 0, 0},  // not a command: read as text
        {"[choir:4]", kLangueAnglaisGb, "", "", kLangueAnglaisGb, 1, 4},
        {"[#aI]", kLangueAnglaisGb, "@ ", "aI", kLangueAnglaisGb, 0, 0},
        {"[$#aI]la", kLangueAnglaisGb, "la", "aI", kLangueAnglaisGb, 0, 0},
        {"[%a comment]la", kLangueAnglaisGb, "la", "", kLangueAnglaisGb, 0, 0},
        {"la*", kLangueAnglaisGb, "la ", "", kLangueAnglaisGb, 0, 0},
        {"a_^b  c3", kLangueAnglaisGb, "a b c ", "", kLangueAnglaisGb, 0, 0},
        {"oh!-", kLangueAnglaisGb, "oh!", "", kLangueAnglaisGb, 0, 0},
        {"\xC5\x93il", kLangueFrancaisNord, "oeil", "", kLangueFrancaisNord, 0, 0},
        {"A B", kLangueAnglaisGb, "@ B", "eI", kLangueAnglaisGb, 0, 0},
        {"A b", kLangueAnglaisGb, "A b", "", kLangueAnglaisGb, 0, 0},
        {"W.", kLangueFrancaisNord, "@.", "dubl@ve", kLangueFrancaisNord, 0, 0},
        {"OK-", kLangueAnglaisGb, "OK-", "", kLangueAnglaisGb, 0, 0},  // not alone
        {"B.C.", kLangueAnglaisGb, "@.", "bisi", kLangueAnglaisGb, 0, 0},
    };
    for (const auto& c : kCas) {
        DebutSyllabesPortee();
        int32_t langue = c.langueAvant;
        const SyllabeChanson& s = Ajoute(c.texte, &langue);
        EXPECT_EQ(Texte(s), c.attendu) << c.texte;
        EXPECT_STREQ(s.phonemes, c.phonemes) << c.texte;
        EXPECT_EQ(s.langue, c.langue) << c.texte;
        EXPECT_EQ(langue, c.langue) << c.texte;
        EXPECT_EQ(s.choeur, c.choeur) << c.texte;
        EXPECT_EQ(s.tailleChoeur, c.taille) << c.texte;
        EXPECT_EQ(s.transition, -1);
        EXPECT_EQ(s.nbVoix, 1);
        EXPECT_EQ(s.voix[0].hauteur, 60);
    }
}

// The language and the choir hold for the staff's following syllables; a new word gets a space.
TEST_F(SungSyllables, CommandsHoldForTheFollowingSyllables)
{
    int32_t langue = kLangueAnglaisGb;
    Ajoute("[!de][choir:3]Lie-", &langue);
    EXPECT_EQ(Texte(Ajoute("der ", &langue)), "der ") << "after a hyphen: no space";
    EXPECT_EQ(Texte(Ajoute("Nacht", &langue)), "Nacht") << "the space before it ended the word";
    const SyllabeChanson& s = Ajoute("hei-", &langue);
    EXPECT_EQ(Texte(s), " hei-") << "a new word";
    EXPECT_EQ(s.langue, kLangueAllemand);
    EXPECT_EQ(s.choeur, 1);
    EXPECT_EQ(s.tailleChoeur, 3);
    EXPECT_EQ(s.index, 3);
    const int16_t sans[] = {-1};
    AjouteSyllabeChanson(staff, 0, syllabes, 0, 0, "la", 100, sans, nullptr, nullptr, -1, 500, &langue);
    AjouteSyllabeChanson(staff, 0, syllabes, 0, 0, "la", 100, nullptr, nullptr, nullptr, -1, 500, &langue);
    EXPECT_EQ(NbSyllabesChanson(syllabes), 4) << "no pitches on a sung staff: nothing added";
}

// Literal phonemes and spelled capitals never pass their record's room; a long text is cut.
TEST_F(SungSyllables, LiteralPhonemesAndTextCapped)
{
    int32_t langue = kLangueFrancaisNord;
    const std::string longs = "[#" + std::string(300, 'a') + "]";
    EXPECT_EQ(std::string(Ajoute(longs.c_str(), &langue).phonemes), std::string(kTaillePhonemesSyllabe - 1, 'a'));
    std::string lettres;
    for (int k = 0; k < 40; k++) lettres += "W ";
    isLastCarSkip = true;
    const SyllabeChanson& s = Ajoute(lettres.c_str(), &langue);
    EXPECT_EQ(std::strlen(s.phonemes), size_t(kTaillePhonemesSyllabe - 1));
    isLastCarSkip = true;
    EXPECT_EQ(Texte(Ajoute(std::string(400, 'x').c_str(), &langue)).size(), size_t(kTailleTexteSyllabe - 1));
}

TEST_F(SungSyllables, UnicodeCompare)
{
    const uint16_t choir[] = {'C', 'h', 'O', 'i', 'r', ':', 0};
    EXPECT_EQ(UnicodeStrnCmp(choir, "choir:", 6), 0);
    EXPECT_EQ(UnicodeStrnCmp(choir, "chorus", 6), -1);
    EXPECT_EQ(UnicodeStrnCmp(choir, "cha", 3), 1);
    EXPECT_EQ(UnicodeStrnCmp(choir, "choir:", 0), -1);
    EXPECT_EQ(UnicodeStrnCmp(nullptr, "a", 1), -1);
    EXPECT_EQ(UnicodeStrnCmp(choir, nullptr, 1), -1);
    const uint16_t court[] = {'d', 'e', 0};
    EXPECT_EQ(UnicodeStrnCmp(court, "de", 6), 0) << "both end together";
}

// An empty slot after a note goes on with the vowel; after a rest the silence is sung.
TEST_F(SungSyllables, EmptySlotsContinueOrRest)
{
    Remplit("60:16 62:16 R:16 64:16");
    int32_t langue = kLangueAnglaisGb;
    Ajoute("la", &langue, 0);
    const SyllabeChanson& suite = Ajoute(" ", &langue, 1, 62);
    EXPECT_EQ(Texte(suite), "*");
    EXPECT_EQ(Texte(SyllabesChanson(syllabes)[0]), "la ");
    const SyllabeChanson& silence = Ajoute(" ", &langue, 3, 64);
    EXPECT_EQ(Texte(silence), "@ ");
    EXPECT_STREQ(silence.phonemes, "+Q");
}

// A trill over half of its note alternates steps of its period from the main note up a step,
// then holds the last pitch for the rest; a grace note before takes its own time first.
TEST_F(SungSyllables, TrillAndGraceNotesSplitTheSyllable)
{
    Remplit("60:64");
    ParamEffet e;
    const short k = RecordDeLaNote(&e);
    ASSERT_GE(k, 0);
    e.trille = 1;
    e.codeTrille = 0x20;
    e.paramTrille[0] = 0;   // starts on the main note
    e.paramTrille[1] = 64;  // a sixteenth: 125 ms at 500 ms a quarter
    e.paramTrille[2] = 50;  // over half the note
    ASSERT_EQ(1, SetDataParamEffet(staff, k, &e));
    int32_t langue = kLangueAnglaisGb;
    const int16_t hauteurs[] = {60, -1};
    AjouteSyllabeChanson(staff, 0, syllabes, 1000, 0, "la", 1000, hauteurs, nullptr, nullptr, k, 500, &langue);
    ASSERT_EQ(NbSyllabesChanson(syllabes), 5);
    const SyllabeChanson* t = SyllabesChanson(syllabes);
    const int32_t kDurees[] = {125, 125, 125, 125, 500};
    const int16_t kDecalages[] = {0, 200, 0, 200, 0};
    int32_t debut = 1000;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(t[i].dureeMs, kDurees[i]) << i;
        EXPECT_EQ(t[i].decalageCents, kDecalages[i]) << i;
        EXPECT_EQ(t[i].debutMs, debut) << i;
        EXPECT_EQ(Texte(t[i]), i == 0 ? "la" : "*") << i;
        EXPECT_EQ(t[i].index, i);
        debut += t[i].dureeMs;
    }

    // A grace note a step below, before the note.
    RetailleHandle(syllabes, 0);
    e.trille = 0;
    e.graceNotes[0].utilisee = 1;
    e.graceNotes[0].sorte = 0;
    e.graceNotes[0].decalage = -2;
    ASSERT_EQ(1, SetDataParamEffet(staff, k, &e));
    AjouteSyllabeChanson(staff, 0, syllabes, 0, 0, "la", 1000, hauteurs, nullptr, nullptr, k, 500, &langue);
    ASSERT_EQ(NbSyllabesChanson(syllabes), 2);
    t = SyllabesChanson(syllabes);
    EXPECT_EQ(t[0].decalageCents, -200);
    EXPECT_GT(t[0].dureeMs, 0);
    EXPECT_EQ(t[0].dureeMs + t[1].dureeMs, 1000);
    EXPECT_EQ(t[1].decalageCents, 0);
    EXPECT_EQ(Texte(t[1]), "*");
}

// A bend: held for its delay, sliding up over its rise and hold, then back for the rest.
TEST_F(SungSyllables, BendSplitsTheSyllable)
{
    Remplit("60:64");
    ParamEffet e;
    const short k = RecordDeLaNote(&e);
    ASSERT_GE(k, 0);
    e.effet1 = 1;
    const int16_t kBend[5] = {128, 10, 64, 20, 100};  // half a quarter, 100 ms, a sixteenth, 200 ms, a semitone
    for (int i = 0; i < 5; i++) e.paramEffet1[i] = kBend[i];
    ASSERT_EQ(1, SetDataParamEffet(staff, k, &e));
    int32_t langue = kLangueAnglaisGb;
    const int16_t hauteurs[] = {60, -1};
    AjouteSyllabeChanson(staff, 0, syllabes, 0, 0, "la", 1000, hauteurs, nullptr, nullptr, k, 500, &langue);
    ASSERT_EQ(NbSyllabesChanson(syllabes), 3);
    const SyllabeChanson* t = SyllabesChanson(syllabes);
    EXPECT_EQ(t[0].dureeMs, 250);
    EXPECT_EQ(t[0].decalageCents, 0);
    EXPECT_EQ(t[1].dureeMs, 100 + 125);
    EXPECT_EQ(t[1].decalageCents, 100);
    EXPECT_EQ(t[1].transition, 100 * 100 / 225);
    EXPECT_EQ(t[2].dureeMs, 1000 - 250 - 225);
    EXPECT_EQ(t[2].transition, 200 * 100 / 525);
    EXPECT_EQ(t[2].debutMs, 475);
    EXPECT_EQ(Texte(t[2]), "*");
}

// The cells in played order: a repeated measure sings its second pass's cell, each slot on its
// note with the note's time.
TEST_F(SungSyllables, PlayedOrderThroughRepeats)
{
    Remplit("60:32 62:32 64:32 65:32");
    const std::string liste = "1-2,1";
    ASSERT_EQ(1, CvtStringToTabMesures(score, liste.c_str(), int32_t(liste.size()), nullptr));
    (*score)->mesuresJoueesParListe = 1;
    SetCell(0, "one two");
    SetCell(1, "three four");
    SetCell(0, "five six", 1);
    const std::vector<SyllabeChanson> s = Chante();
    ASSERT_EQ(s.size(), 6u);
    const char* const kTextes[] = {"one ", "two", " three ", "four", " five ", "six"};
    const int16_t kHauteurs[] = {60, 62, 64, 65, 60, 62};
    for (size_t k = 0; k < s.size(); k++) {
        EXPECT_EQ(Texte(s[k]), kTextes[k]) << k;
        EXPECT_EQ(s[k].voix[0].hauteur, kHauteurs[k]) << k;
        EXPECT_EQ(s[k].numero, int32_t(k));
    }
    // Each starts where its half note is played (the last after the repeat).
    const int32_t demi = CvtTempsJoueEnMs(score, 2 * 40320, 1);
    EXPECT_GT(demi, 0);
    // Within the default timing shift of 15 ms either way.
    for (size_t k = 1; k < s.size(); k++) EXPECT_NEAR(s[k].debutMs - s[k - 1].debutMs, demi, 31) << k;
    EXPECT_EQ(s[0].langue, VoixParamDefaut().langue);
}

// A short gap is closed by lengthening the previous syllable; a gap over 250 ms in punctuated
// lyrics gets a comma after it.
TEST_F(SungSyllables, GapsUnderAndOverAQuarterSecond)
{
    // A quarter and a quarter rest, then short notes that do not sound their whole length.
    Remplit("60:16 R:16 62:16 64:16 65:64");
    for (int i : {2, 3}) Sg(i).dureeJouee = 90;
    // A minimum silence of 100 ms, no timing shift.
    Handle h = NewHandleMem(sizeof(VoixParam), FourCC('t', 'e', 's', 't'));
    ASSERT_NE(h, nullptr);
    VoixParam v = VoixParamDefaut();
    v.DureeMinSilence = 10;
    v.timeShiftMax = 0;
    *reinterpret_cast<VoixParam*>(*h) = v;
    (*staff)->chant.voixParam = h;
    SetCell(0, "Ah, oh, eh,");
    SetCell(1, "ih.");
    std::vector<SyllabeChanson> s = Chante();
    ASSERT_EQ(s.size(), 4u);
    const int32_t quart = CvtTempsJoueEnMs(score, 40320, 1);
    ASSERT_GT(quart, kSilencePhraseMs) << "the rest is longer than a phrase break";
    EXPECT_EQ(Texte(s[0]), "Ah, ") << "already ends with a comma";
    // The second note's 10 % gap is below the minimum silence: the syllable is held to the next.
    EXPECT_EQ(s[1].debutMs + s[1].dureeMs, s[2].debutMs);

    SetCell(0, "Ah oh, eh,");
    s = Chante();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(Texte(s[0]), "Ah, ") << "a comma before the rest";
    EXPECT_EQ(Texte(s[1]), "oh, ");
    (*staff)->chant.voixParam = nullptr;
    LibereHandle(&h);
}

// The timing shift is drawn from the seeded generator, within the singer's bound.
TEST_F(SungSyllables, SeededTimingShift)
{
    Remplit("60:16 62:16 64:16 65:16 67:16 69:16 71:16 72:16");
    SetCell(0, "a b c d");
    SetCell(1, "e f g h");
    Handle h = NewHandleMem(sizeof(VoixParam), FourCC('t', 'e', 's', 't'));
    ASSERT_NE(h, nullptr);
    VoixParam v = VoixParamDefaut();
    v.timeShiftMax = 30.0f;
    *reinterpret_cast<VoixParam*>(*h) = v;
    (*staff)->chant.voixParam = h;
    auto debuts = [&](long graine) {
        SetQDGlobalsRandomSeed(graine);
        std::vector<int32_t> r;
        for (const SyllabeChanson& s : Chante()) r.push_back(s.debutMs);
        return r;
    };
    const std::vector<int32_t> a = debuts(7), b = debuts(7), c = debuts(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    ASSERT_EQ(a.size(), 8u);
    for (size_t k = 0; k < a.size(); k++) {
        const int32_t exact = CvtTempsJoueEnMs(score, int32_t(k) * 40320, 1);
        EXPECT_LE(std::abs(a[k] - exact), 30 + 30) << k;  // a negative start mirrors its shift
    }
    (*staff)->chant.voixParam = nullptr;
    LibereHandle(&h);
}

// A staff without lyrics sings "La" on every note; the cells are given back afterwards unless
// Shift is held.
TEST_F(SungSyllables, AutomaticLyricsRemovedUnlessShift)
{
    Remplit("60:32 62:32 64:64");
    std::vector<SyllabeChanson> s = Chante();
    ASSERT_EQ(s.size(), 3u);
    // Each automatic syllable starts a phrase of its own ('$' before its capital).
    EXPECT_EQ(Texte(s[0]), "$La ");
    EXPECT_EQ(Texte(s[2]), "$La ");
    EXPECT_EQ(NbTextesKaraoke(staff, kLigneParoles), 0);
    gScoreUpcalls.isKeyShift = [] { return true; };
    Chante();
    EXPECT_EQ(Cell(0), "La La ");
    DisposeTextesKaraoke(staff, kLigneParoles);
    gScoreUpcalls.isKeyShift = nullptr;
    SetCell(0, "[doo]");
    s = Chante();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(Texte(s[1]), "$Doo ");
    EXPECT_EQ(Cell(0), "[doo]");
}

// Scat syllables for the empty slots after a "[scat:...]" cell.
TEST_F(SungSyllables, ScatInTheLyrics)
{
    Remplit("60:16 62:16 60:16 62:16 60:32 62:32");
    SetCell(0, "[scat:du;ba]");
    SetCell(1, "[noscat] la");
    const std::vector<SyllabeChanson> s = Chante();
    ASSERT_EQ(s.size(), 5u);
    // C draws from the first group, D from the second; the cell that starts the scat sings too.
    EXPECT_EQ(Texte(s[0]), "du ");
    EXPECT_EQ(Texte(s[1]), "ba ");
    EXPECT_EQ(Texte(s[2]), "du ");
    EXPECT_EQ(Texte(s[3]), "ba ");
    EXPECT_EQ(Texte(s[4]), "la") << "the scat ended";
}

// Plainchant: a neume's syllable on its first note, its other notes going on with the vowel.
TEST_F(SungSyllables, NeumesHoldTheirVowel)
{
    Remplit("60:16 62:16 64:16 65:16");
    (*staff)->typePortee = kPorteeGregorien;
    ASSERT_EQ(1, SetLiaison(staff, 0, staff, 2, 0));
    SetCell(0, "a-men");
    const std::vector<SyllabeChanson> s = Chante();
    (*staff)->typePortee = kPorteeSolfege;
    ASSERT_EQ(s.size(), 4u);
    const char* const kTextes[] = {"a-", "-", "-", "men"};
    const int16_t kHauteurs[] = {60, 62, 64, 65};
    for (size_t k = 0; k < s.size(); k++) {
        EXPECT_EQ(Texte(s[k]), kTextes[k]) << k;
        EXPECT_EQ(s[k].voix[0].hauteur, kHauteurs[k]) << k;
    }
    EXPECT_LT(s[1].debutMs, s[2].debutMs);

    // With its lyrics line hidden, a plainchant staff sings "La" in Latin on every neume, and its
    // line is hidden again afterwards; any other staff then sings nothing.
    (*staff)->typePortee = kPorteeGregorien;
    InverseEtatPorteeKaraoke(staff);
    ASSERT_EQ((*staff)->fichier.ligneParolesAffichee, 0);
    const std::vector<SyllabeChanson> la = Chante();
    ASSERT_EQ(la.size(), 4u);
    EXPECT_EQ(Texte(la[0]), "La ");
    EXPECT_EQ(Texte(la[1]), "-");
    EXPECT_EQ(Texte(la[3]), "La ");
    EXPECT_EQ(la[0].langue, kLangueLatin);
    EXPECT_EQ((*staff)->fichier.ligneParolesAffichee, 0);
    (*staff)->typePortee = kPorteeSolfege;
    EXPECT_TRUE(Chante().empty());
}

// A lyrics staff: one record per played measure with its whole cell.
TEST_F(SungSyllables, SpokenStaffOneRecordPerMeasure)
{
    (*staff)->typePortee = kPorteeParole;
    SetCell(0, "Once upon a time");
    SetCell(2, "the end.");
    const std::vector<SyllabeChanson> s = Chante();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(Texte(s[0]), "Once upon a time");
    EXPECT_EQ(Texte(s[1]), " ") << "an empty cell";
    EXPECT_EQ(Texte(s[2]), "the end.");
    EXPECT_EQ(s[1].parle, 1);
    EXPECT_EQ(s[1].nbVoix, 0);
    EXPECT_EQ(s[3].numero, 3);
    EXPECT_EQ(s[1].debutMs, s[0].debutMs + s[0].dureeMs);
    (*staff)->typePortee = kPorteeSolfege;
}

}  // namespace
