// Phoneme elements: a syllable sized against the voice's fragments (its nucleus and parts), cut
// into elements stretched or in proportion, the transitions between fragments, lead-ins and the
// silence elements.
#include "platform/core/memory.h"
#include "singing/language/phoneme_elements.h"
#include "singing/language/phoneme_tables.h"
#include "singing/language/phonemes.h"
#include "singing/singer/voice_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A voice of a few fragments: consonants k (kind 1) and s (kind 2), the vowel a, a kind-5 glide
// j, a murmur m of kind 4, the silence Q and the transition fragment "k/a".
const char kVoix[] = "DebutFichierVoix DebutFichierFragment\n"
                     "DebutFragment ID \"k\" Poids 40 Duree 5 TypeFrag 1 PRM_F1 Val 300 FinPrm FinFragment\n"
                     "DebutFragment ID \"s\" Poids 30 Duree 8 TypeFrag 2 PRM_AF Val 60 FinPrm FinFragment\n"
                     "DebutFragment ID \"a\" Poids 10 Duree 10 TypeFrag 0 PRM_F1 Val 700 FinPrm FinFragment\n"
                     "DebutFragment ID \"j\" Poids 20 Duree 4 TypeFrag 5 PRM_F1 Val 260 FinPrm FinFragment\n"
                     "DebutFragment ID \"m\" Poids 20 Duree 6 TypeFrag 4 PRM_F1 Val 250 FinPrm FinFragment\n"
                     "DebutFragment ID \"Q\" Poids 5 Duree 10 TypeFrag 2 PRM_AV Val 0 FinPrm FinFragment\n"
                     "DebutFragment ID \"k/a\" Poids 1 Duree 2 TypeFrag 3 PRM_F1 Val 500 FinPrm FinFragment\n"
                     "FinFichierFragment FinFichierVoix\n";
// Its phoneme table: one character a fragment, and "K" sung as k then a.
const char kTable[] = "k _ k k [k]\ns _ s s [s]\na _ a a [a]\nj _ j j [j]\nm _ m m [m]\nK _ ka k a [ka]\n";
constexpr int kLangue = 7;

// The milliseconds that make that many frames.
int32_t Ms(int32_t frames) { return int32_t(std::lround(frames * 44000.0 / 44100.0)); }

class PhonemeElements : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitVoixChanteur(&voix);
        ASSERT_TRUE(ChargeVoixChanteurTexte(&voix, nullptr, kVoix, uint32_t(sizeof kVoix - 1)));
        std::vector<UniChar> table(kTable, kTable + sizeof kTable - 1);
        ASSERT_GT(LitLutPhonemeTexte(&voix, kLangue, table.data(), long(table.size())), 0);
        InitTableauElements(&elements);
    }
    void TearDown() override
    {
        LibereTableauElements(&elements);
        DisposeVoixChanteur(&voix);
    }
    // A syllable of the phonemes over that many frames (of 44 samples: 1000 ms are 1002), with a
    // lead-in and one note.
    SyllabePhonexa Syllabe(const char* phonemes, int32_t frames, bool etirable = true, int32_t silence = 0)
    {
        const int32_t dureeMs = Ms(frames);
        const int32_t silenceMs = Ms(silence);
        SyllabePhonexa s;
        std::memset(&s, 0, sizeof s);
        s.langue = kLangue;
        for (int i = 0; phonemes[i] != 0; i++) s.phonemes[i] = UniChar(phonemes[i]);
        s.dureeMs = dureeMs;
        s.silenceMs = silenceMs;
        s.etirable = etirable ? 1 : 0;
        s.nbNotes = 1;
        s.notes[0].nbVoix = 1;
        s.notes[0].dureeMs = dureeMs;
        s.notes[0].frequence[0] = 440.0f;
        s.octetSyllabe = 0x1A7;
        s.finMot = 1;
        s.valeurA = 3;
        s.valeurB = 9;
        CalculeTailleSyllabe(&voix, &s);
        return s;
    }
    std::string Fragments() const
    {
        std::string s;
        for (int32_t i = 0; i < elements.nb; i++) {
            const int16_t f = elements.elements[i].fragment;
            s += std::string(f < 0 ? "-" : voix.fragments[f].ID) + ":" + std::to_string(elements.elements[i].longueur) + " ";
        }
        return s;
    }
    VoixChanteur voix;
    TableauElementsPhoneme elements;
};

// The nucleus is the fragment of the highest rank (a vowel; kinds 4 and 5; 1; 2; the rest), the
// first of it; what comes before it, after it at its rank and after it lower, in tenths of frames.
TEST_F(PhonemeElements, SizingFindsTheNucleusAndItsParts)
{
    struct {
        const char* phonemes;
        int16_t position;
        int32_t type, avant, noyau, apres, inferieure;
        uint8_t voyelle;
    } const kCas[] = {
        {"ka", 1, 0, 50, 100, 0, 0, 1},
        {"kas", 1, 0, 50, 100, 0, 80, 1},
        {"aka", 0, 0, 0, 100, 100, 50, 1},
        {"sk", 1, 1, 80, 50, 0, 0, 0},
        {"mjs", 0, 4, 0, 60, 40, 80, 1},
        {"sxk", 1, 1, 80, 50, 0, 0, 0},  // x has no entry: skipped
        {"", 0, -1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : kCas) {
        SyllabePhonexa s = Syllabe(c.phonemes, 300);
        EXPECT_EQ(s.dureeFrames, 300) << c.phonemes;
        EXPECT_EQ(CalculeTailleSyllabe(&voix, &s), 300);
        EXPECT_EQ(s.positionNoyau, c.position) << c.phonemes;
        EXPECT_EQ(s.typeNoyau, c.type) << c.phonemes;
        EXPECT_EQ(s.partAvant, c.avant) << c.phonemes;
        EXPECT_EQ(s.partNoyau, c.noyau) << c.phonemes;
        EXPECT_EQ(s.partApres, c.apres) << c.phonemes;
        EXPECT_EQ(s.partApresInferieure, c.inferieure) << c.phonemes;
        EXPECT_EQ(s.aVoyelle, c.voyelle) << c.phonemes;
    }
    SyllabePhonexa s = Syllabe("ka", 1002, true, 100);
    EXPECT_EQ(s.dureeMs, 1000);
    EXPECT_EQ(s.silenceFrames, 100);
}

// A stretchable syllable keeps its consonants and stretches its nucleus; one that may not stretch
// (or is shorter than its fragments) scales everything in proportion. The elements add up to the
// syllable, each carries its own copy of the notes, the first the syllable's copied values.
TEST_F(PhonemeElements, StretchAndProportion)
{
    struct {
        const char* phonemes;
        int32_t ms;
        bool etirable;
        const char* attendu;
        float etirement;
    } const kCas[] = {
        {"ka", 300, true, "k:50 a:250 Q:20 ", 1.0f},
        {"ka", 300, false, "k:100 a:200 Q:20 ", 2.0f},
        {"ka", 100, true, "k:33 a:67 Q:20 ", 100.0f / 150.0f},  // shorter than its fragments
        {"kas", 400, true, "k:50 a:270 s:80 Q:20 ", 1.0f},
        {"aka", 500, true, "a:225 k:50 a:225 Q:20 ", 1.0f},  // both vowels share the stretch
    };
    for (const auto& c : kCas) {
        LibereTableauElements(&elements);
        SyllabePhonexa s = Syllabe(c.phonemes, c.ms, c.etirable);
        int32_t attaque = -1;
        const int32_t frames = SyllabesPhonexaToElementsPhoneme(&voix, &s, 1, true, &elements, &attaque);
        EXPECT_EQ(Fragments(), c.attendu) << c.phonemes << " " << c.ms;
        EXPECT_EQ(frames, s.dureeFrames + 20) << c.phonemes;
        EXPECT_EQ(attaque, 0);
        ASSERT_GE(elements.nb, 2);
        const ElementPhoneme& e0 = elements.elements[0];
        EXPECT_FLOAT_EQ(e0.etirement, c.etirement) << c.phonemes;
        EXPECT_EQ(e0.octetSyllabe, 0xA7);
        EXPECT_EQ(e0.finDeMot, 1);
        EXPECT_EQ(e0.valeurA, 3);
        EXPECT_EQ(e0.valeurB, 9);
        EXPECT_EQ(elements.elements[1].valeurA, 0) << "only the first element";
        EXPECT_EQ(e0.syllabe, &s);
        EXPECT_EQ(e0.longueurSyllabe, s.dureeFrames);
        ASSERT_EQ(e0.nbNotes, 1);
        EXPECT_NE(e0.notes, s.notes);
        EXPECT_NE(e0.notes, elements.elements[1].notes);
        EXPECT_FLOAT_EQ(e0.notes[0].frequence[0], 440.0f);
    }
    LibereTableauElements(&elements);
    SyllabePhonexa s = Syllabe("ka", 300, true);
    SyllabesPhonexaToElementsPhoneme(&voix, &s, 1, true, &elements, nullptr);
    EXPECT_EQ(elements.elements[0].noyau, 0);
    EXPECT_EQ(elements.elements[1].noyau, 1) << "the stretched nucleus";
}

// "previous/current" transition fragments go into both elements; a kind-5 fragment notes half
// the element before it.
TEST_F(PhonemeElements, TransitionsAndHalfThePreviousElement)
{
    SyllabePhonexa s[2] = {Syllabe("K", 300), Syllabe("ja", 300)};
    SyllabesPhonexaToElementsPhoneme(&voix, s, 2, true, &elements, nullptr);
    EXPECT_EQ(Fragments(), "k:50 a:250 j:40 a:260 Q:20 ");
    const int16_t ka = RechercheIndexFragmentVoix(&voix, "k/a");
    EXPECT_EQ(elements.elements[0].fragmentTransition, ka);
    EXPECT_EQ(elements.elements[1].fragmentTransition, ka);
    EXPECT_EQ(elements.elements[2].fragmentTransition, -1);
    EXPECT_EQ(elements.elements[2].demiPrecedent, 125);
    EXPECT_EQ(elements.elements[1].demiPrecedent, -1);
    EXPECT_EQ(elements.elements[4].fragmentTransition, -1) << "silence has no transition";
}

// A lead-in of 40 frames or more leaves all but 20 to the caller; within a group each lead-in is
// silence before its syllable; the group before a long lead-in ends with 20 frames of it.
TEST_F(PhonemeElements, LeadInsAndTheSilenceBetweenGroups)
{
    SyllabePhonexa courte = Syllabe("a", 100, true, 30);
    int32_t attaque = -1;
    SyllabesPhonexaToElementsPhoneme(&voix, &courte, 1, true, &elements, &attaque);
    EXPECT_EQ(attaque, 0);
    EXPECT_EQ(Fragments(), "Q:30 a:100 Q:20 ");
    LibereTableauElements(&elements);
    SyllabePhonexa s[3] = {Syllabe("a", 100, true, 100), Syllabe("a", 100, true, 10), Syllabe("a", 100, true, 60)};
    const int32_t frames = SyllabesPhonexaToElementsPhoneme(&voix, s, 2, false, &elements, &attaque);
    EXPECT_EQ(attaque, 80);
    EXPECT_EQ(Fragments(), "Q:20 a:100 Q:10 a:100 Q:20 ");
    EXPECT_EQ(frames, 250);
    EXPECT_EQ(s[2].silenceFrames, 40) << "the next group's lead-in gave 20 frames";
}

// Silences below 41 frames are one element; longer ones two of 20 frames with one 20 ms note and
// the rest as pure silence. A syllable without any fragment is silence of its length.
TEST_F(PhonemeElements, SilenceElements)
{
    SyllabePhonexa s = Syllabe("a", 100);
    EXPECT_EQ(AddFragmentSilence(&voix, &elements, &s, 40), 40);
    EXPECT_EQ(AddFragmentSilence(&voix, &elements, &s, 41), 41);
    EXPECT_EQ(AddFragmentSilence(&voix, &elements, &s, 0), 0);
    EXPECT_EQ(Fragments(), "Q:40 Q:20 Q:20 ");
    const ElementPhoneme& seule = elements.elements[0];
    EXPECT_EQ(seule.longueurSyllabe, 40);
    EXPECT_EQ(seule.syllabe, nullptr);
    EXPECT_EQ(seule.silenceSupplementaire, 0);
    ASSERT_EQ(seule.nbNotes, 1);
    EXPECT_EQ(seule.notes[0].dureeMs, 100);
    EXPECT_EQ(elements.elements[1].silenceSupplementaire, 0);
    EXPECT_EQ(elements.elements[2].silenceSupplementaire, 1);
    ASSERT_EQ(elements.elements[2].nbNotes, 1);
    EXPECT_EQ(elements.elements[2].notes[0].dureeMs, 20);
    EXPECT_EQ(elements.elements[2].notes[0].nbVoix, 1);
    LibereTableauElements(&elements);
    SyllabePhonexa vide = Syllabe("xy", 100, false);
    EXPECT_EQ(SyllabesPhonexaToElementsPhoneme(&voix, &vide, 1, true, &elements, nullptr), 120);
    EXPECT_EQ(Fragments(), "Q:20 Q:20 Q:20 ");
    EXPECT_EQ(elements.elements[1].silenceSupplementaire, 60);
}

// A voice without "Q": silences keep their length with no fragment.
TEST_F(PhonemeElements, SilenceWithoutTheSilenceFragment)
{
    VoixChanteur sans;
    InitVoixChanteur(&sans);
    const char texte[] = "DebutFichierVoix DebutFichierFragment DebutFragment ID \"a\" FinFragment "
                         "FinFichierFragment FinFichierVoix";
    ASSERT_TRUE(ChargeVoixChanteurTexte(&sans, nullptr, texte, uint32_t(sizeof texte - 1)));
    EXPECT_EQ(AddFragmentSilence(&sans, &elements, nullptr, 30), 30);
    ASSERT_EQ(elements.nb, 1);
    EXPECT_EQ(elements.elements[0].fragment, -1);
    EXPECT_EQ(elements.elements[0].longueur, 30);
    EXPECT_EQ(elements.elements[0].nbNotes, 0);
    DisposeVoixChanteur(&sans);
}

// The element array counts past 32767 elements.
TEST_F(PhonemeElements, ManyElements)
{
    for (int i = 0; i < 40000; i++) AddFragmentSilence(&voix, &elements, nullptr, 1);
    EXPECT_EQ(elements.nb, 40000);
    EXPECT_GE(elements.capacite, 40000);
}

}  // namespace
