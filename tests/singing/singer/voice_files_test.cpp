// Voice files: the fragment keys, the three spectrum codings, sorting and lookup, the singer's own
// fragments with formant scaling and brightness, the counts held to the spectrum block, and the
// voice file of the installation.
#include "platform/core/memory.h"
#include "platform/files/paths.h"
#include "platform/files/tag_text.h"
#include "score/native/native_subsystem_records.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "tests/singing/singer/data_folder.h"
#include "tests/support/rice_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// The 6-bit text packing of bytes, most significant bit first.
std::string Packe(const std::vector<uint8_t>& octets)
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+";
    const size_t nbCaracteres = (8 * octets.size() + 5) / 6;
    std::string texte;
    for (size_t i = 0; i < nbCaracteres; i++) {
        unsigned v = 0;
        for (size_t b = 0; b < 6; b++) {
            const size_t bit = 6 * i + b;
            const unsigned un = bit < 8 * octets.size() ? (octets[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
            v = (v << 1) | un;
        }
        texte += kAlphabet[v];
    }
    return texte;
}

void GrosBoutiste32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}

std::string Voix(const std::string& fragments, const std::string& entete = "")
{
    return "DebutFichierVoix\n" + entete + "DebutFichierFragment\n" + fragments + "FinFichierFragment\nFinFichierVoix\n";
}

std::string Frag(const std::string& id, int poids, const std::string& corps)
{
    return "DebutFragment ID \"" + id + "\" Poids " + std::to_string(poids) + " " + corps + " FinFragment\n";
}

class VoiceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitVoixChanteur(&voix);
        blocsAvant = LiveBlockCount();
    }
    void TearDown() override
    {
        DisposeVoixChanteur(&voix);
        EXPECT_EQ(LiveBlockCount(), blocsAvant) << "every block is given back";
    }
    bool Charge(const std::string& texte, const VoixParam* p = nullptr)
    {
        return ChargeVoixChanteurTexte(&voix, p, texte.data(), uint32_t(texte.size()));
    }
    const Fragment& F(const char* id)
    {
        const int16_t i = RechercheIndexFragmentVoix(&voix, id);
        EXPECT_GE(i, 0) << id;
        return voix.fragments[i < 0 ? 0 : i];
    }
    VoixChanteur voix;
    long blocsAvant = 0;
};

// Four characters give three bytes; a block of n bytes takes (8n + 5) / 6 characters, read raw
// right after the one character ending the key word.
TEST_F(VoiceFiles, SixBitPacking)
{
    struct {
        const char* texte;
        std::vector<uint8_t> octets;
    } const kCas[] = {
        {"0000", {0x00, 0x00, 0x00}},
        {"++++", {0xFF, 0xFF, 0xFF}},
        {"0123", {0x00, 0x10, 0x83}},
        {"+m", {0xFF}},                    // 2 characters for 1 byte
        {"zzzzzm", {0xF7, 0xDF, 0x7D, 0xF7}},  // 6 characters for 4 bytes
    };
    for (const auto& c : kCas) {
        const std::string source = std::string("K ") + c.texte + " suite";
        Handle h = NewHandleMem(uint32_t(source.size()), FourCC('t', 'e', 's', 't'));
        std::memcpy(*h, source.data(), source.size());
        Handle avant = TagSetMemory(h);
        char mot[kTagTailleMot];
        TagReadMotScan(mot, kTagMaxMot);
        std::vector<uint8_t> lus(c.octets.size(), 0x55);
        EXPECT_EQ(TagReadPackedBlock(lus.data(), int32_t(lus.size())), 1) << c.texte;
        EXPECT_EQ(lus, c.octets) << c.texte;
        EXPECT_EQ(Packe(c.octets), c.texte);
        TagReadMotScan(mot, kTagMaxMot);
        EXPECT_STREQ(mot, "suite") << "the block ends where its characters do";
        // Cut short: the destination is left as it was.
        TagSetMemory(h);
        RetailleHandle(h, 3);
        TagReadMotScan(mot, kTagMaxMot);
        std::vector<uint8_t> garde(c.octets.size(), 0x55);
        EXPECT_EQ(TagReadPackedBlock(garde.data(), int32_t(garde.size())), 0);
        EXPECT_EQ(garde, std::vector<uint8_t>(c.octets.size(), 0x55));
        TagSetMemory(avant);
        DisposeHandleMem(h);
    }
}

// Header, names, weights, kinds and the 22 tracks with their nine values; unknown track blocks and
// words are passed over; the table keeps the file's order without singer parameters.
TEST_F(VoiceFiles, FormantFragmentsAndTheHeader)
{
    const std::string texte = Voix(
        "DebutFragment ID \"aa_long_identifier\" Nom \"open a\" Poids 12.7 Duree 14.5 TypeFrag 0\n"
        "  PRM_F1 Val 730.5 RaAv 50 OfDe -10 DurTAv 2 DutTDeb 3 RaAp 40 OfFi 5 DurTFi 4 DurTAp 1.5 FinPrm\n"
        "  PRM_AF Val 12 bruit FinPrm\n"
        "  PRM_XX Val 999 FinPrm\n"
        "FinFragment\n" +
            Frag("Q", 1, "Duree 5 TypeFrag 2 PRM_AV Val 0 FinPrm"),
        "DebutEnteteVoix Version 7 FinEnteteVoix\n");
    ASSERT_TRUE(Charge(texte));
    EXPECT_EQ(voix.version, 8);
    ASSERT_EQ(voix.nbFragments, 2);
    const Fragment& a = voix.fragments[0];
    EXPECT_STREQ(a.ID, "aa_long_i") << "at most 9 characters";
    EXPECT_STREQ(a.Nom, "open a");
    EXPECT_EQ(a.Poids, 12);
    EXPECT_FLOAT_EQ(a.Duree, 14.5f);
    EXPECT_EQ(a.FragFormant, 1);
    const PisteFragment& f1 = a.piste[PRM_F1];
    const float attendu[] = {730.5f, 50, -10, 2, 3, 40, 5, 4, 1.5f};
    for (int k = 0; k < kNbValeursPiste; k++) EXPECT_FLOAT_EQ((&f1.Val)[k], attendu[k]) << kNomsValeursPiste[k];
    EXPECT_FLOAT_EQ(a.piste[PRM_AF].Val, 12.0f);
    EXPECT_FLOAT_EQ(a.piste[PRM_F2].Val, 0.0f);
    EXPECT_EQ(RechercheIndexFragmentVoix(&voix, "Q"), 1);
    EXPECT_EQ(RechercheIndexFragmentVoix(&voix, "q"), -1);
    EXPECT_TRUE(IsFragmentVocalise(&voix, 0));
    EXPECT_FALSE(IsFragmentVocalise(&voix, 1));
    EXPECT_EQ(GetDureeStdFragment(&voix, 0), 14);
    EXPECT_EQ(GetDureeStdFragment(&voix, 5), 0);
    // A later block of fragments replaces the table; a file without fragments loads nothing.
    ASSERT_TRUE(Charge(Voix(Frag("b", 1, "PRM_F1 Val 1 FinPrm"))));
    EXPECT_EQ(voix.nbFragments, 1);
    EXPECT_FALSE(Charge("DebutFichierVoix DebutEnteteVoix Version 2 FinEnteteVoix FinFichierVoix"));
    EXPECT_EQ(RechercheIndexFragmentVoix(&voix, "b"), -1);
}

// Spectra as words, as packed big-endian floats (rounded), and as Rice-coded two-dimensional
// differences, with the spectral keys.
TEST_F(VoiceFiles, SpectraInTheirThreeCodings)
{
    std::vector<uint8_t> flottants;
    for (float v : {1.4f, -2.6f, 3.5f, 100.49f}) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        GrosBoutiste32(flottants, bits);
    }
    // Rows: 10 12 15 / 11 14 16 / 9 13 20.
    const int32_t s[3][3] = {{10, 12, 15}, {11, 14, 16}, {9, 13, 20}};
    RiceWriter premier(3);
    premier.Signed(s[0][0]).Signed(s[0][1] - s[0][0]).Signed(s[0][2] - s[0][1]);
    RiceWriter second(2);
    for (int i = 1; i < 3; i++) {
        second.Signed(s[i][0] - s[i - 1][0]);
        for (int j = 1; j < 3; j++) second.Signed(s[i][j] - (s[i][j - 1] + s[i - 1][j] - s[i - 1][j - 1]));
    }
    const std::vector<uint8_t> flux1 = premier.bytes(), flux2 = second.bytes();
    std::vector<uint8_t> rice;
    GrosBoutiste32(rice, uint32_t(flux1.size()));
    rice.insert(rice.end(), flux1.begin(), flux1.end());
    GrosBoutiste32(rice, 0);
    rice.insert(rice.end(), flux2.begin(), flux2.end());

    const std::string texte = Voix(
        Frag("w", 5, "BeginTrans 3 EndTrans 9 NoiseRatio 4 PowerStart 0.5 PowerMax 2.25 CloseLips 0.125 "
                     "StepLength 40000 NbSpectre 2 TailleSpectre 3 DebutDataSpectre 1 2 3 4.5 5 6") +
        Frag("p", 5, "NbSpectre 2 TailleSpectre 2 DebutPackedSpectre " + Packe(flottants)) +
        Frag("r", 5, "NbSpectre 3 TailleSpectre 3 RicePackedSpectreSize " + std::to_string(rice.size()) +
                         " DebutRicePackedSpectre " + Packe(rice)) +
        Frag("d", 5, "NbSpectre 0 TailleSpectre 4 DebutDataSpectre"));
    ASSERT_TRUE(Charge(texte));
    const Fragment& w = F("w");
    EXPECT_EQ(w.FragFormant, 0);
    EXPECT_EQ(w.spectral.BeginTrans, 3);
    EXPECT_EQ(w.spectral.EndTrans, 9);
    EXPECT_EQ(w.spectral.NoiseRatio, 4);
    EXPECT_FLOAT_EQ(w.spectral.PowerStart, 0.5f);
    EXPECT_FLOAT_EQ(w.spectral.PowerMax, 2.25f);
    EXPECT_FLOAT_EQ(w.spectral.CloseLips, 0.125f);
    EXPECT_EQ(w.spectral.StepLength, 40000) << "an unsigned 16-bit hop";
    ASSERT_NE(w.spectral.spectres, nullptr);
    EXPECT_EQ(std::vector<float>(w.spectral.spectres, w.spectral.spectres + 6), (std::vector<float>{1, 2, 3, 4.5f, 5, 6}));
    const Fragment& p = F("p");
    ASSERT_NE(p.spectral.spectres, nullptr);
    EXPECT_EQ(std::vector<float>(p.spectral.spectres, p.spectral.spectres + 4), (std::vector<float>{1, -3, 4, 100}));
    const Fragment& r = F("r");
    ASSERT_NE(r.spectral.spectres, nullptr);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(r.spectral.spectres[3 * i + j], float(s[i][j])) << i << "," << j;
    const Fragment& d = F("d");
    EXPECT_EQ(d.spectral.spectres, nullptr);
    EXPECT_EQ(d.spectral.StepLength, 256);
    EXPECT_EQ(NbSpectresValides(&d), 0);
}

// A single spectrum decodes the first Rice stream alone; a block too short for its streams fails
// and leaves zeros, never reading past it.
TEST_F(VoiceFiles, RiceBlocksOfOneRowAndShortBlocks)
{
    RiceWriter premier(4);
    premier.Signed(-5).Signed(3).Signed(-1);
    const std::vector<uint8_t> flux = premier.bytes();
    std::vector<uint8_t> rice;
    GrosBoutiste32(rice, uint32_t(flux.size()));
    rice.insert(rice.end(), flux.begin(), flux.end());
    Fragment f;
    std::memset(&f, 0, sizeof f);
    f.spectral.NbSpectre = 1;
    f.spectral.TailleSpectre = 3;
    ASSERT_TRUE(AlloueTimbrexParam(&f));
    EXPECT_EQ(CvtBlockPackeEnSpectreTX(rice.data(), int32_t(rice.size()), &f), 1);
    EXPECT_EQ(std::vector<float>(f.spectral.spectres, f.spectral.spectres + 3), (std::vector<float>{-5, -2, -3}));
    // The stated first-stream length runs past the block.
    std::vector<uint8_t> court = rice;
    court[3] = 200;
    EXPECT_EQ(CvtBlockPackeEnSpectreTX(court.data(), int32_t(court.size()), &f), 0);
    // Two rows but no second stream.
    f.spectral.NbSpectre = 2;
    f.spectral.TailleSpectre = 3;
    ASSERT_TRUE(AlloueTimbrexParam(&f));
    EXPECT_EQ(CvtBlockPackeEnSpectreTX(rice.data(), int32_t(rice.size()), &f), 0);
    for (int j = 0; j < 3; j++) EXPECT_EQ(f.spectral.spectres[3 + j], f.spectral.spectres[j]) << "zero residuals repeat the row above";
    // A formant fragment has no spectrum block.
    Fragment g;
    std::memset(&g, 0, sizeof g);
    g.FragFormant = 1;
    EXPECT_FALSE(AlloueTimbrexParam(&g));
    DisposeDataFragment(&f);
}

// Counts restated after the block was allocated, or a block that was refused, never let a
// reader of NbSpectre x TailleSpectre values past the block; an over-long Rice size is refused.
TEST_F(VoiceFiles, CountsAreHeldToTheSpectrumBlock)
{
    const std::string texte = Voix(
        Frag("plus", 1, "NbSpectre 2 TailleSpectre 2 DebutDataSpectre 1 2 3 4 NbSpectre 100") +
        Frag("large", 1, "NbSpectre 2 TailleSpectre 2 DebutDataSpectre 1 2 3 4 TailleSpectre 3") +
        Frag("enorme", 1, "NbSpectre 32000 TailleSpectre 32000 DebutDataSpectre 1 2 3") +
        Frag("rice", 1, "NbSpectre 1 TailleSpectre 2 RicePackedSpectreSize 2000000000 DebutRicePackedSpectre 00") +
        Frag("neg", 1, "NbSpectre 2 TailleSpectre -4 DebutDataSpectre 1"));
    ASSERT_TRUE(Charge(texte));
    const Fragment& plus = F("plus");
    EXPECT_EQ(plus.spectral.NbSpectre, 2);
    EXPECT_EQ(plus.spectral.spectres[3], 4.0f);
    const Fragment& large = F("large");
    EXPECT_EQ(large.spectral.TailleSpectre, 3);
    EXPECT_EQ(large.spectral.NbSpectre, 1) << "4 values hold one row of 3";
    const Fragment& enorme = F("enorme");
    EXPECT_EQ(enorme.spectral.spectres, nullptr);
    EXPECT_EQ(enorme.spectral.NbSpectre, 0);
    // The refused block is not read: its characters are words of the fragment, which then has no spectra.
    EXPECT_EQ(NbSpectresValides(&F("rice")), 0);
    EXPECT_EQ(F("neg").spectral.TailleSpectre, 0);
    EXPECT_EQ(F("neg").spectral.NbSpectre, 0);
}

// Heavier first; equal weights by ID in byte order.
TEST_F(VoiceFiles, SortingByWeightThenIdentifier)
{
    ASSERT_TRUE(Charge(Voix(Frag("B", 5, "") + Frag("A", 5, "") + Frag("Z", 9, "") + Frag("a", 5, ""))));
    TrieFragments(&voix);
    std::string ordre;
    for (int i = 0; i < voix.nbFragments; i++) ordre += voix.fragments[i].ID;
    EXPECT_EQ(ordre, "ZABa");
}

// The singer's own fragments: an ID already in the voice is replaced in place, a new one is
// appended, each copy owns its spectra and is marked custom, and the table is sorted; the singer's
// formant scaling and brightness then apply to every formant fragment.
TEST_F(VoiceFiles, TheSingersOwnFragmentsScalingAndBrightness)
{
    const std::string prv = "DebutParamVoix coeffF1 1.2 coeffF2 0.8 coeffF5 2 graveAigu 30\n"
                            "DebutFragment ID \"a\" Poids 3 PRM_F1 Val 500 FinPrm PRM_A1 Val 60 FinPrm FinFragment\n"
                            "DebutFragment ID \"s\" Poids 8 NbSpectre 1 TailleSpectre 2 DebutDataSpectre 7 8 FinFragment\n"
                            "FinParamVoix\n";
    VoixParam params;
    SetDefautVoixParam(&params);
    ASSERT_EQ(LitExpressionVoixTexte(prv.data(), prv.size(), &params), 1);
    ASSERT_NE(params.fragmentsUser, nullptr);
    ASSERT_EQ(GetTailleHandle(params.fragmentsUser) / sizeof(Fragment), 2u);
    const std::string texte = Voix(Frag("e", 5,
                                        "PRM_F1 Val 400 FinPrm PRM_B1 Val 100 FinPrm PRM_F2 Val 2000 FinPrm "
                                        "PRM_B2 Val 100 FinPrm PRM_F5 Val 4000 FinPrm PRM_F6 Val 5000 FinPrm "
                                        "PRM_B6 Val 10 FinPrm PRM_A1 Val 60 FinPrm PRM_A2 Val 30 FinPrm "
                                        "PRM_A3 Val 30 FinPrm PRM_A4 Val -20 FinPrm") +
                                   Frag("a", 1, "PRM_F1 Val 1 FinPrm"));
    ASSERT_TRUE(Charge(texte, &params));
    ASSERT_EQ(voix.nbFragments, 3);
    EXPECT_STREQ(voix.fragments[0].ID, "s");
    EXPECT_STREQ(voix.fragments[1].ID, "e");
    EXPECT_STREQ(voix.fragments[2].ID, "a");
    const Fragment& e = F("e");
    EXPECT_EQ(e.FragCustom, 0);
    EXPECT_FLOAT_EQ(e.piste[PRM_F1].Val, 480.0f);
    EXPECT_FLOAT_EQ(e.piste[PRM_B1].Val, 130.0f) << "1 + (1.2 - 1) x 1.5";
    EXPECT_FLOAT_EQ(e.piste[PRM_F2].Val, 1600.0f);
    EXPECT_FLOAT_EQ(e.piste[PRM_B2].Val, 80.0f) << "a coefficient below 1 scales the bandwidth alike";
    EXPECT_FLOAT_EQ(e.piste[PRM_F5].Val, 8000.0f);
    EXPECT_FLOAT_EQ(e.piste[PRM_F6].Val, 10000.0f);
    EXPECT_FLOAT_EQ(e.piste[PRM_B6].Val, 25.0f);
    EXPECT_FLOAT_EQ(e.piste[PRM_A1].Val, 78.0f) << "60 + 60 held to 78";
    EXPECT_FLOAT_EQ(e.piste[PRM_A2].Val, 40.0f);
    EXPECT_FLOAT_EQ(e.piste[PRM_A3].Val, 20.0f);
    EXPECT_FLOAT_EQ(e.piste[PRM_A4].Val, -30.0f) << "-20 - 30 held to -30";
    const Fragment& a = F("a");
    EXPECT_EQ(a.FragCustom, 1);
    EXPECT_EQ(a.Poids, 3);
    EXPECT_FLOAT_EQ(a.piste[PRM_F1].Val, 600.0f);
    const Fragment& s = F("s");
    EXPECT_EQ(s.FragCustom, 1);
    const Fragment* u = reinterpret_cast<const Fragment*>(*params.fragmentsUser);
    ASSERT_NE(s.spectral.spectres, nullptr);
    EXPECT_NE(s.spectral.spectres, u[1].spectral.spectres) << "the voice owns its copy";
    EXPECT_EQ(s.spectral.spectres[1], 8.0f);
    // Reading the parameters again gives the fragments anew, the old ones freed.
    ASSERT_EQ(LitExpressionVoixTexte(prv.data(), prv.size(), &params), 1);
    EXPECT_EQ(GetTailleHandle(params.fragmentsUser) / sizeof(Fragment), 2u);
    DisposeFragmentsUser(&params);
    EXPECT_EQ(params.fragmentsUser, nullptr);
}

TEST_F(VoiceFiles, MillisecondsAndFrames)
{
    struct {
        float ms;
        float frames;
    } const kCas[] = {{0, 0}, {1000, 1002}, {1.9f, 1}, {100, 100}, {-1000, -1002}};
    for (const auto& c : kCas) EXPECT_EQ(CvtMsToDureeChant(c.ms), c.frames) << c.ms;
    EXPECT_EQ(CvtDureeChantToMs(1002), 1000);
    EXPECT_EQ(CvtDureeChantToMs(1.9f), 1);
}

// From the singer Data folder: a missing file is said once per load and loads nothing; the
// installation's voice file gives every fragment its phoneme tables name, and "Q".
TEST_F(VoiceFiles, TheDataFolderAndTheInstalledVoice)
{
    {
        DossierDataChanteur data;
        ASSERT_TRUE(data.Pret());
        EXPECT_FALSE(ChargeVoixChanteur(&voix, nullptr, "absent.ktv"));
        data.dossier.write("petit.ktv", Voix(Frag("Q", 1, "PRM_AV Val 0 FinPrm")));
        EXPECT_TRUE(ChargeVoixChanteur(&voix, nullptr, "petit.ktv"));
        EXPECT_EQ(RechercheIndexFragmentVoix(&voix, "Q"), 0);
    }

    const std::string installe = std::string(ZV_BUNDLE_DIR) + "/Cantoril/Data/" + kFichierVoixDefaut;
    FILE* f = std::fopen(installe.c_str(), "rb");
    ASSERT_NE(f, nullptr) << installe;
    std::string texte;
    char morceau[4096];
    size_t lu = 0;
    while ((lu = std::fread(morceau, 1, sizeof morceau, f)) > 0) texte.append(morceau, lu);
    std::fclose(f);
    EXPECT_FALSE(std::regex_search(texte, std::regex("[0-9.][eE][-+0-9]"))) << "no exponent in the numbers";
    ASSERT_TRUE(Charge(texte));
    EXPECT_GE(RechercheIndexFragmentVoix(&voix, "Q"), 0);
    EXPECT_GT(voix.nbFragments, 20);
    for (int i = 0; i < voix.nbFragments; i++) {
        const Fragment& fr = voix.fragments[i];
        EXPECT_EQ(fr.FragFormant, 1) << fr.ID;
        EXPECT_GT(fr.Duree, 0.0f) << fr.ID;
        if (fr.TypeFrag == 0) {
            EXPECT_GT(fr.piste[PRM_AV].Val, 0.0f) << fr.ID;
            EXPECT_LT(fr.piste[PRM_F1].Val, fr.piste[PRM_F2].Val) << fr.ID;
            EXPECT_LT(fr.piste[PRM_F2].Val, fr.piste[PRM_F3].Val) << fr.ID;
        }
    }
}

}  // namespace
