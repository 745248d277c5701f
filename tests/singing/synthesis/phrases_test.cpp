// The sung phrases: note frequencies, rests, words to Phonexa syllables with their notes, the
// timing of gaps, and the chord voices of a whole song.
#include "singing/language/dictionary.h"
#include "singing/language/phonemes.h"
#include "singing/language/syllables.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/phrases.h"
#include "platform/files/paths.h"
#include "toolbox/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a syllable the way the song reader would hand it over, with one voice per entry of
// hauteurs and all three velocities of each voice at 100. The default pitch 69 is the 440 Hz note
// and -1 stands for a rest. The whole text goes in one syllable, so its last characters decide how
// it joins the next: "ba-" continues a word, "by " ends one.
SyllabeChanson Syllabe(int16_t index, const char* texte, int32_t debutMs, int32_t dureeMs,
                       std::vector<int16_t> hauteurs = {69})
{
    SyllabeChanson s;
    // Clears what is not set below, so detune and decalageCents start at 0 and the frequency comes
    // from the pitch alone. It also supplies the terminating zero of texte, which the copy loop
    // never writes: the loop stops at kTailleTexteSyllabe - 1 at the latest.
    std::memset(&s, 0, sizeof s);
    s.index = index;
    s.debutMs = debutMs;
    s.dureeMs = dureeMs;
    for (int i = 0; texte[i] != 0 && i < kTailleTexteSyllabe - 1; i++) s.texte[i] = uint8_t(texte[i]);
    s.nbVoix = int16_t(hauteurs.size());
    for (size_t j = 0; j < hauteurs.size() && j < size_t(kMaxVoixChant); j++) {
        s.voix[j].hauteur = hauteurs[j];
        s.voix[j].velocites[0] = s.voix[j].velocites[1] = s.voix[j].velocites[2] = 100;
    }
    s.transition = -1;
    s.langue = kLangueAnglaisGb;
    return s;
}

// Signed distance from b up to a: 880 against 440 gives 1200, 220 against 440 gives -1200. Both
// frequencies must be above zero for the logarithm to be finite.
float Cents(float a, float b) { return float(1200.0 * std::log2(double(a) / double(b))); }

// Points the global folder references at the bundle's Cantoril folders for one test and puts them
// back afterwards. Tests either fill tab by hand through the Add functions or let
// ConstruitSyllabesPhonexa do it from whole lyrics; TearDown releases both tab and chanson.
class SungPhrases : public ::testing::Test {
protected:
    void SetUp() override
    {
        volumeAvant = volumeCantoril;
        languagesAvant = PathCantorilLanguages;
        dataAvant = PathCantorilData;
        short volume = 0;
        long dirID = 0;
        ASSERT_TRUE(ToolboxFolderReference(ZV_BUNDLE_DIR "/Cantoril/Languages", &volume, &dirID));
        volumeCantoril = volume;
        PathCantorilLanguages = dirID;
        ASSERT_TRUE(ToolboxFolderReference(ZV_BUNDLE_DIR "/Cantoril/Data", &volume, &dirID));
        PathCantorilData = dirID;
        LibereDico();
        // Must come before InitVoixChanteur, which is given only the voice: the other members of
        // chanson would otherwise hold indeterminate values when TearDown passes it to
        // LibereChanson.
        std::memset(&chanson, 0, sizeof chanson);
        InitVoixChanteur(&chanson.voice);
        chanson.voiceCount = 1;
    }
    void TearDown() override
    {
        LibereTableauSyllabes(&tab);
        LibereChanson(&chanson);
        LibereDico();
        volumeCantoril = volumeAvant;
        PathCantorilLanguages = languagesAvant;
        PathCantorilData = dataAvant;
    }
    // A failed ASSERT in a helper returns from the helper only, so the calling test is marked
    // failed but still runs on.
    void ChargeVoix() { ASSERT_TRUE(ChargeVoixChanteur(&chanson.voice, nullptr, nullptr)); }
    short volumeAvant = 0;
    long languagesAvant = 0;
    long dataAvant = 0;
    // A Phonexa syllable to add notes to.
    void UneSyllabePhonexa()
    {
        UniChar a[2] = {'a', 0};
        SyllabeChanson s = Syllabe(0, "a", 0, 100);
        ASSERT_EQ(AddPhonemeToPhrase(&chanson, &tab, kLangueAnglaisGb, a, &s, true, false), 100);
    }
    Chanson chanson;
    TableauSyllabesPhonexa tab = {nullptr, 0, 0};
};

// Expected values follow 440 x 2^((hauteur - 69) / 12 + (detune + decalage) / 1200). For example
// 69 with a detune of -50 cents gives 440 x 2^(-50 / 1200) = 427.47 Hz, and an offset of 1200
// cents doubles 440 to 880.
TEST_F(SungPhrases, NoteFrequencies)
{
    struct {
        int16_t hauteur;
        int16_t detune;
        int16_t decalage;
        float hz;
    } const kCas[] = {
        {69, 0, 0, 440.0f},      {69, 0, 1200, 880.0f},  {57, 0, 0, 220.0f},   {60, 0, 0, 261.6256f},
        {69, 100, 0, 466.1638f}, {69, -50, 0, 427.4741f}, {69, 0, -1200, 220.0f}, {0, 0, 0, 8.175799f},
        {127, 0, 0, 12543.85f},
    };
    UneSyllabePhonexa();
    for (const auto& c : kCas) {
        SyllabeChanson s = Syllabe(0, "a", 0, 100, {c.hauteur});
        s.voix[0].valeurEffet = c.detune;
        s.decalageCents = c.decalage;
        // Empties the syllable so that each case lands in notes[0]; otherwise the notes would pile
        // up and every check would read the first case again.
        tab.syllabes[0].nbNotes = 0;
        AddNoteToPhoneme(&tab, &s, 250);
        const NoteChanson& n = tab.syllabes[0].notes[0];
        EXPECT_NEAR(Cents(n.frequence[0], c.hz), 0.0f, 0.05f) << c.hauteur << " " << c.detune << " " << c.decalage;
        EXPECT_EQ(n.nbVoix, 1);
        // The note takes the length passed to AddNoteToPhoneme, not the 100 ms held in the
        // syllable.
        EXPECT_EQ(n.dureeMs, 250);
        EXPECT_EQ(tab.syllabes[0].derniereNoteChantee, 1);
    }
}

TEST_F(SungPhrases, RestsAndChordsAndTheNoteLimit)
{
    UneSyllabePhonexa();
    SyllabeChanson repos = Syllabe(0, "a", 0, 300, {-1});
    AddNoteToPhoneme(&tab, &repos, 300);
    const NoteChanson& n = tab.syllabes[0].notes[0];
    // A rest still stores a one-voice note, with a placeholder of 100 Hz and velocity 64 in place
    // of the syllable's 100. What tells it from a sung note here is derniereNoteChantee, which
    // stays 0.
    EXPECT_EQ(n.frequence[0], 100.0f);
    EXPECT_EQ(n.nbVoix, 1);
    EXPECT_EQ(n.velocite[0][0], 64);
    EXPECT_EQ(n.velocite[0][2], 64);
    EXPECT_EQ(tab.syllabes[0].derniereNoteChantee, 0);
    EXPECT_EQ(tab.syllabes[0].dureeMs, 300);

    SyllabeChanson accord = Syllabe(0, "a", 300, 200, {72, 67, 64, 60});
    AddNoteToPhoneme(&tab, &accord, 200);
    const NoteChanson& a = tab.syllabes[0].notes[1];
    EXPECT_EQ(a.nbVoix, 4);
    // Voices keep the order of the chord: index 3 is pitch 60 and index 0 is pitch 72.
    EXPECT_NEAR(Cents(a.frequence[3], 261.6256f), 0.0f, 0.05f);
    EXPECT_NEAR(Cents(a.frequence[0], 523.2511f), 0.0f, 0.05f);

    // The rest and the chord already take two places, so only kMaxNotesSyllabe - 2 of these notes
    // fit. A refused note adds nothing to dureeMs either, which keeps the length equal to the sum
    // of the stored notes.
    for (int i = 0; i < 100; i++) AddNoteToPhoneme(&tab, &accord, 10);
    EXPECT_EQ(tab.syllabes[0].nbNotes, kMaxNotesSyllabe);
    EXPECT_EQ(tab.syllabes[0].dureeMs, 300 + 200 + (kMaxNotesSyllabe - 2) * 10);
}

// A gap shorter than 50 ms before a syllable is sung through; from 50 ms on it is silence.
TEST_F(SungPhrases, GapsUnderFiftyMillisecondsAreDropped)
{
    struct {
        int32_t debutMs;
        int32_t silenceMs;
    } const kCas[] = {{0, 0}, {49, 0}, {50, 50}, {1000, 1000}, {-20, 0}};
    UniChar a[2] = {'a', 0};
    for (const auto& c : kCas) {
        // Restarts the table, so the next syllable added becomes entry 0 again.
        tab.nb = 0;
        SyllabeChanson s = Syllabe(0, "a", c.debutMs, 100);
        AddPhonemeToPhrase(&chanson, &tab, kLangueAnglaisGb, a, &s, true, false);
        AddNoteToPhoneme(&tab, &s, 100);
        CalculeTempsSyllabes(&tab);
        EXPECT_EQ(tab.syllabes[0].silenceMs, c.silenceMs) << c.debutMs;
        // Holds even for the 1000 ms gap: a syllable's own leading silence is kept in silenceMs
        // and is not part of debutFrames.
        EXPECT_EQ(tab.syllabes[0].debutFrames, 0);
    }
    // The second syllable starts after the first's notes and its own gap.
    tab.nb = 0;
    SyllabeChanson s0 = Syllabe(0, "a", 100, 1000);
    SyllabeChanson s1 = Syllabe(1, "a", 2000, 500);
    AddPhonemeToPhrase(&chanson, &tab, kLangueAnglaisGb, a, &s0, true, false);
    AddNoteToPhoneme(&tab, &s0, 1000);
    AddPhonemeToPhrase(&chanson, &tab, kLangueAnglaisGb, a, &s1, true, false);
    AddNoteToPhoneme(&tab, &s1, 500);
    CalculeTempsSyllabes(&tab);
    EXPECT_EQ(tab.syllabes[0].silenceMs, 100);
    // Each length is converted and truncated to whole frames before the addition; adding the
    // milliseconds first could differ by a frame.
    EXPECT_EQ(tab.syllabes[1].debutFrames,
              int32_t(CvtMsToDureeChant(1000.0f)) + int32_t(CvtMsToDureeChant(100.0f)));
    // The first syllable ends at 100 + 1000 = 1100 ms and the second starts at 2000, a gap of 900
    // ms, with 1 ms allowed either way for rounding.
    EXPECT_GE(tab.syllabes[1].silenceMs, 899);
    EXPECT_LE(tab.syllabes[1].silenceMs, 901);
}

// Words of English syllables: the word's syllables each make a Phonexa syllable on its note, a
// melisma adds notes to the syllable before, a sentence ends a group and a rest at a sentence end
// sings 10 Hz lower.
TEST_F(SungPhrases, WordsToPhonexaSyllables)
{
    // Five lyric syllables make four Phonexa ones because "*" only adds its note to "by ". The
    // last one is a rest, 100 ms after "sleep." ends.
    std::vector<SyllabeChanson> s = {
        Syllabe(0, "ba-", 0, 500, {60}),    Syllabe(1, "by ", 500, 500, {62}), Syllabe(2, "*", 1000, 500, {64}),
        Syllabe(3, "sleep.", 1500, 500, {65}), Syllabe(4, "la ", 2100, 400, {-1}),
    };
    ChargeVoix();
    ASSERT_EQ(ConstruitSyllabesPhonexa(&chanson, s.data(), int32_t(s.size()), &tab), 1);
    ASSERT_EQ(tab.nb, 4);
    EXPECT_EQ(tab.syllabes[0].idSyllabe, 0);
    EXPECT_EQ(tab.syllabes[0].debutMot, 1);
    EXPECT_EQ(tab.syllabes[0].finMot, 0);
    EXPECT_EQ(tab.syllabes[1].idSyllabe, 1);
    EXPECT_EQ(tab.syllabes[1].finMot, 1);
    EXPECT_EQ(tab.syllabes[1].nbNotes, 2) << "the melisma goes on with the syllable before";
    EXPECT_NEAR(Cents(tab.syllabes[1].notes[1].frequence[0], 329.6276f), 0.0f, 0.05f);
    // 500 ms of its own note plus 500 ms of the melisma.
    EXPECT_EQ(tab.syllabes[1].dureeMs, 1000);
    EXPECT_EQ(tab.syllabes[2].finGroupe, 1) << "the full stop ends a group";
    // This text has no punctuation; the end of the lyrics closes the group.
    EXPECT_EQ(tab.syllabes[3].finGroupe, 1);
    EXPECT_EQ(tab.syllabes[3].derniereNoteChantee, 0);
    // The 100 Hz placeholder of a rest, less the 10 Hz drop.
    EXPECT_EQ(tab.syllabes[3].notes[0].frequence[0], 90.0f);
    for (int32_t i = 0; i < tab.nb; i++) EXPECT_NE(tab.syllabes[i].phonemes[0], 0) << i;
}

// A run of letters longer than the word buffer without '-' is cut, not written past the buffer;
// a syllable of punctuation alone still makes a word.
TEST_F(SungPhrases, LongLettersAreCutAndPunctuationAloneIsAWord)
{
    // The longest text a syllable can hold. Four in a row, with neither '-' nor space, run on as
    // one word.
    std::string longue(kTailleTexteSyllabe - 1, 'a');
    std::vector<SyllabeChanson> s;
    for (int16_t i = 0; i < 4; i++) s.push_back(Syllabe(i, longue.c_str(), i * 100, 100));
    s.push_back(Syllabe(4, ",", 400, 100));
    s.push_back(Syllabe(5, "la", 500, 100));
    ChargeVoix();
    EXPECT_EQ(ConstruitSyllabesPhonexa(&chanson, s.data(), int32_t(s.size()), &tab), 1);
    ASSERT_GE(tab.nb, 1);
    // The last entry comes from "la", so the lyrics after the cut word and the lone comma are
    // still reached.
    EXPECT_EQ(tab.syllabes[tab.nb - 1].idSyllabe, 5);
    for (int32_t i = 0; i < tab.nb; i++) EXPECT_LE(tab.nb, 6);
}

// Lyrics without any word build nothing.
TEST_F(SungPhrases, NoWordNoSong)
{
    std::vector<SyllabeChanson> s = {Syllabe(0, "", 0, 100)};
    EXPECT_EQ(ConstruitSyllabesPhonexa(&chanson, s.data(), 1, &tab), 0);
}

// A whole song: its elements in the first voice, a three-note chord giving three chord voices,
// each voice's notes reduced to its own pitch, silent where the chord is thinner; the song is
// appended to the pending list.
TEST_F(SungPhrases, AWholeSongWithChordVoices)
{
    VoixParam params;
    SetDefautVoixParam(&params);
    std::vector<SyllabeChanson> s = {
        Syllabe(0, "sing ", 0, 600, {67}),
        Syllabe(1, "a ", 600, 600, {72, 67, 64}),
        Syllabe(2, "song.", 1200, 900, {69, 65}),
    };
    // The pending list is global, and the checks below read its entry 0, so it has to be empty
    // beforehand.
    ASSERT_EQ(tab_super_deffered.nb, 0);
    // The result is the number of voices, set by the thickest chord: one, three and two pitches
    // give 3.
    ASSERT_EQ(SingJoueChanson(nullptr, &params, 0, s.data(), int32_t(s.size())), 3);
    ASSERT_EQ(tab_super_deffered.nb, 1);
    Chanson& c = tab_super_deffered.chansons[0];
    EXPECT_EQ(c.voiceCount, 3);
    EXPECT_GT(c.elementCount, 3);
    EXPECT_EQ(c.voices[0].elements.nb, c.elementCount);
    EXPECT_EQ(c.voices[0].elements.elements[0].debutPhrase, 1);
    EXPECT_EQ(c.voices[0].elements.elements[c.elementCount - 1].finPhrase, 1);
    EXPECT_EQ(c.voices[0].enveloppe.phase, -1);
    EXPECT_FLOAT_EQ(c.voices[0].enveloppe.valeur, 2.0f * params.enveloppe_coeff_weak);
    EXPECT_FLOAT_EQ(klatt_global.outputGain, params.amplificationVoix * 0.85f);
    // Each voice sings its own note of the chord, the top voice first.
    const float attendu[3] = {523.2511f, 391.9954f, 329.6276f};
    for (int16_t k = 0; k < 3; k++) {
        const TableauElementsPhoneme& t = c.voices[k].elements;
        ASSERT_EQ(t.nb, c.elementCount);
        bool chante = false, muette = false;
        for (int32_t i = 0; i < t.nb; i++) {
            const ElementPhoneme& e = t.elements[i];
            if (e.notes == nullptr || e.nbNotes < 1) continue;
            EXPECT_LE(e.notes[0].nbVoix, 1);
            if (e.notes[0].nbVoix == 1 && std::fabs(Cents(e.notes[0].frequence[0], attendu[k])) < 0.05f) chante = true;
            if (e.notes[0].nbVoix == 0) muette = true;
            // A voice coming back after a silent element has to open a new phrase. The third
            // voice, for instance, is silent on "sing " and enters on "a ".
            if (k > 0 && i > 0 && t.elements[i - 1].notes != nullptr && t.elements[i - 1].notes[0].nbVoix == 0) {
                EXPECT_EQ(e.debutPhrase, 1) << k << " " << i;
            }
        }
        EXPECT_TRUE(chante) << k;
        // The first voice is left out because every syllable has at least one pitch for it.
        if (k > 0) {
            EXPECT_TRUE(muette) << k;
            // Each added voice needs its own element array, since its notes are reduced to a
            // different pitch from the first voice's.
            EXPECT_NE(t.elements, c.voices[0].elements.elements);
        }
    }
    // The fixture releases only its own chanson, so the songs queued here are released by hand and
    // the count reset for whatever test uses the list next.
    for (int32_t i = 0; i < tab_super_deffered.nb; i++) LibereChanson(&tab_super_deffered.chansons[i]);
    tab_super_deffered.nb = 0;
}

}  // namespace
