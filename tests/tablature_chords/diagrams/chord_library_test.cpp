// The chord-diagram library: the shipped file (made by the build from resources/), the search of a
// chord's diagram in it, seals, the strings' frets, the note names, and broken files.
#include "tablature_chords/diagrams/chord_library.h"

#include "platform/files/preferences.h"
#include "platform/files/resource_files.h"
#include "score/native/native_subsystem_records.h"
#include "tests/support/scratch.h"
#include "toolbox/resources.h"
#include "tablature_chords/chords/chord_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {
std::vector<uint8_t> LitOctets(const std::string& chemin)
{
    std::ifstream in(chemin, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ChordLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        refNum_ = OuvreResFile(ZV_BUNDLE_DIR "/Zelvane Music Plugin.rsrc");
        ASSERT_GT(refNum_, 0);
        pref.notationAnglaise = 1;
        InitTabNomNote();
        ViderTableNecks();
        DisposeAccords();
        livre_ = LitOctets(ZV_CHORD_LIBRARY);
        ASSERT_GT(livre_.size(), 100u);
    }
    void TearDown() override
    {
        DisposeAccords();
        ViderTableNecks();
        CloseResFile(refNum_);
        pref.notationAnglaise = 1;
        InitTabNomNote();
    }
    short Charge(const std::vector<uint8_t>& octets)
    {
        const std::string chemin = scratch_.file("Chords.dat");
        std::ofstream(chemin, std::ios::binary).write(reinterpret_cast<const char*>(octets.data()),
                                                      std::streamsize(octets.size()));
        return ChargeDiagrammesAccordGeneral(chemin.c_str());
    }
    static DefAccord Accord(const char* nom, int32_t neck = 0)
    {
        DefAccord a{};
        CvtChaineEnAccord(nom, &a);
        a.neck = neck;
        return a;
    }
    // The pitch classes the diagram sounds moved by `decalage` frets.
    static std::set<int> Classes(short index, short decalage)
    {
        const DiagrammeAccord* d = GetDiagrammeAccord(index);
        const Neck* neck = GetNeck(RechercheIndexNeck(d->accord.neck));
        std::set<int> c;
        const int n = neck->nbCordes;
        for (short s = 0; s < n; s++) {
            const short f = RecherchePremiereCase(index, s);
            if (f >= 0) c.insert((neck->cordes[n - 1 - s].hauteurVide + f + (f > 0 ? decalage : 0)) % 12);
        }
        return c;
    }
    static short Index(const char* nom, int32_t neck = 0, short* decalage = nullptr)
    {
        const DefAccord a = Accord(nom, neck);
        return CvtDefAccordEnIndexBibliotheque(&a, decalage);
    }
    static std::set<int> ClassesAccord(const DefAccord& a)
    {
        int16_t liste[kTailleListeNotes];
        CvtDefAccordEnListeNotes(&a, liste);
        std::set<int> c;
        for (int k = 0; liste[k] >= 0; k++) c.insert(liste[k] % 12);
        return c;
    }
    short refNum_ = 0;
    ScratchFolder scratch_;
    std::vector<uint8_t> livre_;
};

TEST_F(ChordLibraryTest, TheShippedLibraryDefinesTheGuitarNeckFirst)
{
    ASSERT_EQ(1, Charge(livre_));
    EXPECT_GT(_GlobalNbAccords, 100);
    const Neck* guitare = GetNeck(RechercheIndexNeck(0));
    ASSERT_NE(nullptr, guitare);
    ASSERT_EQ(6, guitare->nbCordes);
    const int16_t cordes[6] = {64, 59, 55, 50, 45, 40};
    for (int k = 0; k < 6; k++) EXPECT_EQ(cordes[k], guitare->cordes[k].hauteurVide);
    EXPECT_EQ(1, guitare->present);
    for (int32_t neck : {1, 2, 3, 4}) EXPECT_GT(GetNbCordesNeck(neck), 0) << neck;
    EXPECT_EQ(5, GetNeck(RechercheIndexNeck(4))->cordes[4].premiereCase) << "the banjo's short string";
    // The open C: muted low string, open strings marked, the nut.
    const short c = Index("C");
    ASSERT_GE(c, 0);
    const DiagrammeAccord* d = GetDiagrammeAccord(c);
    EXPECT_STREQ("C", d->accord.texte);
    EXPECT_EQ(1, d->premiereFrette);
    EXPECT_EQ(0, std::memcmp(d->frettes, "x\0\0o\0o", 6));
    const short attendu[6] = {-1, 3, 2, 0, 1, 0};
    for (short s = 0; s < 6; s++) EXPECT_EQ(attendu[s], RecherchePremiereCase(c, s)) << s;
}

// Every root of every quality the chord lines read finds a guitar diagram, exact or moved, that
// sounds the chord's notes.
TEST_F(ChordLibraryTest, EveryRootOfEveryQualityFindsAGuitarDiagramThatSoundsIt)
{
    ASSERT_EQ(1, Charge(livre_));
    const char* racines[] = {"C", "C#", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    const char* qualites[] = {"", "m", "7", "m7", "M7", "6", "m6", "9", "sus4", "sus", "add9", "m7-5", "7dim", "+5"};
    for (const char* q : qualites) {
        for (const char* r : racines) {
            const std::string nom = std::string(r) + q;
            const DefAccord a = Accord(nom.c_str());
            short decalage = -99;
            const short k = CvtDefAccordEnIndexBibliotheque(&a, &decalage);
            ASSERT_GE(k, 0) << nom;
            EXPECT_LE(std::abs(decalage), 3) << nom << ": movable shapes lie at several roots";
            EXPECT_EQ(ClassesAccord(a), Classes(k, decalage)) << nom << " shifted " << decalage;
            if (decalage != 0) {
                EXPECT_GT(GetDiagrammeAccord(k)->premiereFrette + decalage, 0) << nom;
            }
        }
    }
    // Other necks: a chord of the ukulele is not one of the guitar.
    const short uke = Index("F", 2);
    ASSERT_GE(uke, 0);
    EXPECT_EQ(2, GetDiagrammeAccord(uke)->accord.neck);
    EXPECT_EQ(4, GetNbCordesDiagrammeAccord(uke));
}

TEST_F(ChordLibraryTest, SealsCoverTheFingeringAndTheHighHalfOfTheNeck)
{
    DiagrammeAccord a{};
    a.accord = Accord("Am7");
    std::memcpy(a.frettes, "xo\0o\0o", 6);
    a.premiereFrette = 1;
    a.nbBarres = 1;
    a.barres[0] = Barre{{1, 2, 2}};
    const uint32_t sceau = ScelleDiagrammeEditeAccord(&a);
    DiagrammeAccord b = a;
    std::strcpy(b.accord.texte, "autre");
    b.accord.octave = 6;
    b.accord.renversement = 3;
    b.prefere = 1;
    b.mobile = 1;
    b.accord.neck = 7;  // the low half of the identifier is not sealed
    EXPECT_EQ(sceau, ScelleDiagrammeEditeAccord(&b));
    for (auto change : std::vector<void (*)(DiagrammeAccord*)>{
             [](DiagrammeAccord* d) { d->accord.neck = 0x10000; },
             [](DiagrammeAccord* d) { d->accord.septieme = 0; },
             [](DiagrammeAccord* d) { d->frettes[5] = 'x'; },
             [](DiagrammeAccord* d) { d->premiereFrette = 2; },
             [](DiagrammeAccord* d) { d->barres[0].octets[0] = 2; },
         }) {
        DiagrammeAccord c = a;
        change(&c);
        EXPECT_NE(sceau, ScelleDiagrammeEditeAccord(&c));
    }
    // A seal found on another neck is not this chord's diagram.
    const short k = CreeAccord();
    *GetDiagrammeAccord(k) = b;
    GetDiagrammeAccord(k)->sceau = sceau;
    EXPECT_EQ(k, RechercheDiagrammeAccordParIdUnique(sceau));
    EXPECT_EQ(-1, RechercheDiagrammeAccordParSceau(sceau, 0));
    EXPECT_EQ(k, RechercheDiagrammeAccordParSceau(sceau, 7));
}

TEST_F(ChordLibraryTest, BlankDiagramsAndTheFretsOfTheStrings)
{
    EXPECT_EQ(-1, RecherchePremiereCase(0, 0)) << "no library";
    const short k = CreeAccord();
    ASSERT_EQ(0, k);
    DiagrammeAccord* d = GetDiagrammeAccord(k);
    EXPECT_EQ(0, d->accord.pas);
    EXPECT_EQ(0, d->accord.tierce);
    EXPECT_EQ(kMembreAbsent, d->accord.septieme);
    EXPECT_EQ(kMembreAbsent, d->accord.neuvieme);
    EXPECT_EQ(1, d->premiereFrette);
    EXPECT_EQ(6, GetNbCordesDiagrammeAccord(k));
    d->accord.neck = 99;  // not in the table
    EXPECT_EQ(6, GetNbCordesDiagrammeAccord(k));
    // A barre at the first fret space over strings 1-4 and a dot two spaces lower on string 2,
    // from fret 3.
    d->premiereFrette = 3;
    std::memcpy(d->frettes, "X\0\0\0\0\0", 6);
    d->nbBarres = 2;
    d->barres[0] = Barre{{0, 1, 4}};
    d->barres[1] = Barre{{2, 2, 2}};
    const struct {
        short corde, frette;
    } cas[] = {{0, -1}, {1, 3}, {2, 5}, {4, 3}, {5, 0}, {6, -1}, {-1, -1}};
    for (const auto& c : cas) EXPECT_EQ(c.frette, RecherchePremiereCase(k, c.corde)) << c.corde;
}

// The root names of texts written in the other naming are translated, bounded to the text.
TEST_F(ChordLibraryTest, RootNamesComeInThisProcesssNaming)
{
    ViderTableNecks();
    DiagrammeAccord d[2] = {};
    d[0].accord = Accord("C7");
    std::strcpy(d[0].accord.texte, "C7");
    d[1].accord = Accord("G");
    std::memset(d[1].accord.texte, 0, sizeof d[1].accord.texte);
    std::memset(d[1].accord.texte, 'g', 31);  // a longer root name would not fit
    for (DiagrammeAccord& x : d) x.premiereFrette = 1;
    pref.notationAnglaise = 0;
    ASSERT_EQ(1, Charge(EcritBibliothequeAccords(d, 2, 1)));
    EXPECT_STREQ("Do7", GetDiagrammeAccord(0)->accord.texte);
    EXPECT_EQ(std::string("Sol") + std::string(28, 'g'), GetDiagrammeAccord(1)->accord.texte);
    // And back, into letters.
    pref.notationAnglaise = 1;
    std::strcpy(d[0].accord.texte, "sol7");
    ASSERT_EQ(1, Charge(EcritBibliothequeAccords(d, 1, 0)));
    EXPECT_STREQ("G7", GetDiagrammeAccord(0)->accord.texte);
    // Same naming: nothing changes.
    std::strcpy(d[0].accord.texte, "sol7");
    ASSERT_EQ(1, Charge(EcritBibliothequeAccords(d, 1, 1)));
    EXPECT_STREQ("sol7", GetDiagrammeAccord(0)->accord.texte);
}

TEST_F(ChordLibraryTest, ExtraFingersAreSkippedAndTooManyDropTheFile)
{
    DiagrammeAccord d[2] = {};
    for (DiagrammeAccord& x : d) {
        x.accord = Accord("E");
        x.premiereFrette = 1;
        x.nbBarres = 5;
        for (uint8_t k = 0; k < 5; k++) x.barres[k] = Barre{{k, k, k}};
    }
    std::strcpy(d[1].accord.texte, "second");
    const std::vector<uint8_t> un = EcritBibliothequeAccords(d, 1, 1);
    std::vector<uint8_t> octets = EcritBibliothequeAccords(d, 2, 1);
    // The first record ends before the trailer of the one-record file: its count byte comes 15
    // bytes earlier. Seven items, two of them past the five kept.
    const size_t fin = un.size() - 2;
    ASSERT_EQ(5, octets[fin - 16]);
    octets[fin - 16] = 7;
    octets.insert(octets.begin() + long(fin), {9, 9, 9, 8, 8, 8});
    ASSERT_EQ(1, Charge(octets));
    ASSERT_EQ(2, _GlobalNbAccords);
    EXPECT_EQ(5, GetDiagrammeAccord(0)->nbBarres);
    EXPECT_EQ(4, GetDiagrammeAccord(0)->barres[4].octets[0]);
    EXPECT_STREQ("second", GetDiagrammeAccord(1)->accord.texte);
    octets[fin - 16] = 64;
    EXPECT_EQ(0, Charge(octets));
}

// Any fault of the file leaves no library; lookups answer -1.
TEST_F(ChordLibraryTest, BrokenFilesLeaveNoLibrary)
{
    std::vector<std::vector<uint8_t>> cas;
    auto avec = [&](size_t position, uint8_t octet) {
        std::vector<uint8_t> v = livre_;
        v[position] = octet;
        cas.push_back(v);
    };
    avec(1, 2);                           // format 514
    avec(0, 1), cas.back()[1] = 2;        // format 258
    avec(livre_.size() - 1, 1);           // trailer 257
    avec(2, 0xFF);                        // more records than the file holds
    cas.push_back({});                    // empty
    for (size_t n = 1; n < livre_.size(); n += 97) cas.push_back({livre_.begin(), livre_.begin() + long(n)});
    cas.push_back({livre_.begin(), livre_.end() - 1});
    for (size_t k = 0; k < cas.size(); k++) {
        ASSERT_EQ(1, Charge(livre_));
        EXPECT_EQ(0, Charge(cas[k])) << k;
        EXPECT_EQ(0, _GlobalNbAccords) << k;
        EXPECT_EQ(nullptr, _GlobalTabAccords) << k;
        EXPECT_EQ(-1, Index("C")) << k;
        EXPECT_EQ(-1, RechercheDiagrammeAccordParIdUnique(0)) << k;
    }
    EXPECT_EQ(0, ChargeDiagrammesAccordGeneral(scratch_.file("missing").c_str()));
}
}  // namespace
