// Automation curves: evaluation of every interpolation, the value slots a step fills and the
// values applied to volume, panning and pitch, the upkeep, and curves read from a file whose
// point count runs past the bytes left.
#include "playback/performance/curves.h"

#include "platform/files/current_file.h"
#include "playback/output/audio_output.h"
#include "score/native/native_primitives.h"
#include "tests/playback/sequencer/playback_fixture.h"

#include <cstring>

namespace {

constexpr int32_t R = 161280;
constexpr uint32_t kVolu = FourCC('V', 'o', 'l', 'u');
constexpr uint32_t kSter = FourCC('S', 't', 'e', 'r');
constexpr uint32_t kFreq = FourCC('F', 'r', 'e', 'q');
constexpr uint32_t kRevp = FourCC('R', 'e', 'v', 'p');
constexpr uint32_t kMid1 = FourCC('M', 'i', 'd', '1');

class CourbesTest : public PlaybackTest {
protected:
    // The score layer frees a staff's curve table; their point lists are the playback layer's.
    void TearDown() override
    {
        for (PartitionHandle s : partitions_)
            for (int i = 0; i < (*s)->nbPortees; i++) DisposeCourbes((*s)->portees[i]);
        PlaybackTest::TearDown();
    }
    PorteeHandle Portee()
    {
        PartitionHandle s = NouvellePartition(4, 120);
        score_ = s;
        PorteeHandle p = AjoutePortee(s, std::vector<Signe>(4, Note(60, R)));
        (*p)->fichier.jeu = 1;
        return p;
    }
    int32_t Courbe(PorteeHandle p, uint32_t sorte, std::vector<std::pair<int32_t, int16_t>> points, bool paliers = false)
    {
        int32_t k = RechercheEtCreeCourbeDefaut(p, sorte);
        for (auto [t, v] : points) AddValeurCourbe(p, k, t, v, 0);
        if (paliers) GetCourbes(p, &n_)[k].drapeaux |= 0x80;
        return k;
    }
    // The value at a time, or 0x8000 for none.
    int16_t Valeur(PorteeHandle p, int32_t k, int32_t t)
    {
        int16_t v = 0;
        return ExtraitValeurCourbe(p, k, t, &v) ? v : kSansValeurCourbe;
    }
    PartitionHandle score_ = nullptr;
    int32_t n_ = 0;
};

TEST_F(CourbesTest, EveryInterpolation)
{
    PorteeHandle p = Portee();
    int32_t lineaire = Courbe(p, kVolu, {{0, 100}, {R, 50}});
    int32_t paliers = Courbe(p, kRevp, {{0, 100}, {R, 50}}, true);
    int32_t rupture = Courbe(p, kSter, {{0, 0}, {R, 100}, {2 * R, 0}});
    // A break at the second point: nothing from it to the third.
    reinterpret_cast<PointCourbe*>(*GetCourbes(p, &n_)[rupture].points)[1].rupture = 1;
    int32_t fixe = RechercheEtCreeCourbeDefaut(p, kFreq);
    GetCourbes(p, &n_)[fixe].valeurFixe = 80;
    struct Cas {
        int32_t courbe, temps;
        int16_t attendu;
    } cas[] = {{lineaire, 0, kSansValeurCourbe},  {lineaire, R / 2, 75},    {lineaire, R, 50},
               {lineaire, R + 1, kSansValeurCourbe}, {paliers, 0, kSansValeurCourbe}, {paliers, R / 2, 100},
               {paliers, R, 100},                  {paliers, 3 * R, 50},    {rupture, R / 2, 50},
               {rupture, R + R / 2, kSansValeurCourbe}, {fixe, 0, 80},      {fixe, 5 * R, 80}};
    for (const Cas& c : cas) EXPECT_EQ(Valeur(p, c.courbe, c.temps), c.attendu) << c.courbe << " at " << c.temps;
    // An off curve yields nothing.
    GetCourbes(p, &n_)[lineaire].eteinte = 1;
    EXPECT_EQ(Valeur(p, lineaire, R / 2), kSansValeurCourbe);
    EXPECT_EQ(RechercheIndexTabValCourbe((*p)->courbes, paliers, -5), 0);
    EXPECT_EQ(RechercheIndexTabValCourbe((*p)->courbes, paliers, 1), 1);
    EXPECT_EQ(RechercheIndexTabValCourbe((*p)->courbes, paliers, 9 * R), 2);
    EXPECT_EQ(RechercheIndexTabValCourbe((*p)->courbes, fixe, 0), -1);
}

TEST_F(CourbesTest, PointsAreHeldToTheRangeAndKeptInOrder)
{
    PorteeHandle p = Portee();
    int32_t k = Courbe(p, kVolu, {{R, 500}, {0, -3}, {R / 2, 40}});
    int32_t n = 0;
    const ::Courbe& c = GetCourbes(p, &n)[k];
    ASSERT_EQ(c.nbPoints, 3);
    const PointCourbe* pts = reinterpret_cast<const PointCourbe*>(*c.points);
    EXPECT_EQ(pts[0].valeur, 0);
    EXPECT_EQ(pts[1].valeur, 40);
    EXPECT_EQ(pts[2].valeur, 200);
    // A point at a time already there only takes the value.
    reinterpret_cast<PointCourbe*>(*c.points)[1].rupture = 1;
    EXPECT_EQ(AddValeurCourbe(p, k, R / 2, 60, 0), 1);
    EXPECT_EQ(pts[1].valeur, 60);
    EXPECT_EQ(pts[1].rupture, 1);
    // An unknown kind takes the any-kind defaults; a kind already there is found.
    int32_t autre = RechercheEtCreeCourbeDefaut(p, FourCC('Z', 'z', 'z', 'z'));
    EXPECT_EQ(GetCourbes(p, &n)[autre].maximum, 16383);
    EXPECT_EQ(RechercheEtCreeCourbeDefaut(p, kVolu), k);
    int nb = 0;
    const CourbeDefaut* t = TabCourbeDefaut(&nb);
    EXPECT_EQ(nb, 39);
    EXPECT_EQ(t[nb - 1].sorte, 0u);
    EXPECT_EQ(CvtTypeCourbeEnSlot(FourCC('V', 'I', '0', '1')), 141);
    EXPECT_EQ(CvtTypeCourbeEnSlot(FourCC('V', 'I', '0', 'F')), 155);
    EXPECT_EQ(CvtTypeCourbeEnSlot(FourCC('V', 'I', '1', '6')), 162);
    // Deleting measures 1 and 2: the points inside go, the later ones move back.
    int32_t d = Courbe(p, kRevp, {{0, 10}, {R, 20}, {2 * R, 30}, {3 * R, 40}});
    DeleteMesureCourbes(p, 1, 2);
    const ::Courbe& x = GetCourbes(p, &n)[d];
    ASSERT_EQ(x.nbPoints, 2);
    EXPECT_EQ(reinterpret_cast<const PointCourbe*>(*x.points)[1].temps, R);
    EXPECT_EQ(reinterpret_cast<const PointCourbe*>(*x.points)[1].valeur, 40);
    Handle copie = DupliqueCourbes(p);
    ASSERT_NE(copie, nullptr);
    EXPECT_NE(reinterpret_cast<::Courbe*>(*copie)[d].points, x.points);
    for (int32_t i = 0; i < n; i++) LibereHandle(&reinterpret_cast<::Courbe*>(*copie)[i].points);
    LibereHandle(&copie);
    DisposeCourbeIndex(p, 0);
    EXPECT_EQ(GetNbCourbesPortee(p), n - 1);
    DisposeCourbes(p);
    EXPECT_EQ((*p)->courbes, nullptr);
}

TEST_F(CourbesTest, TheStepFillsTheSlotsAndTheValuesApplied)
{
    PorteeHandle p = Portee();
    GlobalDigitParam.effetsNumeriques = 1;
    Courbe(p, kVolu, {{0, 100}, {R, 50}});
    Courbe(p, kMid1, {{0, 100}, {R, 50}});
    int32_t global = Courbe(p, kSter, {{0, 200}, {R, -200}});
    GetCourbes(p, &n_)[global].drapeaux |= 1;
    InterpreteCourbePortees(score_, R / 2);
    EXPECT_EQ((*p)->valeursCourbes[CvtTypeCourbeEnSlot(kVolu)], 75);
    EXPECT_EQ((*score_)->valeursCourbes[CvtTypeCourbeEnSlot(kSter)], 0);
    EXPECT_EQ((*p)->valeursCourbes[CvtTypeCourbeEnSlot(kSter)], kSansValeurCourbe);
    EXPECT_EQ((*p)->valeursCourbes[13], 0);
    EXPECT_EQ(CalculeValeurCourbeAAppliquer(score_, p, kVolu, 100), 75);
    EXPECT_EQ(CalculeValeurCourbeAAppliquer(score_, p, kVolu, kSansValeurCourbe), 75);
    // Values applied, as (kind, slot value, base, expected).
    struct Cas {
        uint32_t sorte;
        int16_t valeur, base, attendu;
    } cas[] = {{kSter, 200, 64, 127},  {kSter, -200, 64, 0},   {kSter, 50, 64, 96},   {kSter, 50, kSansValeurCourbe, 50},
               {kVolu, 50, 100, 50},   {kVolu, 150, 100, 150}, {kVolu, -10, 100, 0},  {kFreq, 100, 7, 256},
               {kFreq, -1200, 7, -3072}, {kRevp, 30, 0, 30}};
    for (const Cas& c : cas) {
        (*p)->valeursCourbesPresentes = 1;
        (*p)->valeursCourbes[CvtTypeCourbeEnSlot(c.sorte)] = c.valeur;
        EXPECT_EQ(CalculeValeurCourbeAAppliquer(score_, p, c.sorte, c.base), c.attendu) << c.valeur;
    }
    EXPECT_EQ(CalculeValeurCourbeAAppliquer(score_, p, kMid1, 33), 33);  // no slot
    // A staff switched off, or effects and curves off, fills nothing.
    (*p)->fichier.jeu = 0;
    InterpreteCourbePortees(score_, R / 2);
    EXPECT_EQ((*p)->valeursCourbesPresentes, 0);
    EXPECT_EQ(CalculeValeurCourbeAAppliquer(score_, p, kVolu, 100), 100);
    (*p)->fichier.jeu = 1;
    GlobalDigitParam.effetsNumeriques = 0;
    InterpreteCourbePortees(score_, R / 2);
    EXPECT_EQ(CalculeValeurCourbeAAppliquer(score_, p, kVolu, 100), 100);
    // A fixed-value curve without points is passed over by the step.
    GlobalDigitParam.effetsNumeriques = 1;
    DisposeCourbes(p);
    int32_t fixe = RechercheEtCreeCourbeDefaut(p, kVolu);
    GetCourbes(p, &n_)[fixe].valeurFixe = 80;
    InterpreteCourbePortees(score_, R / 2);
    EXPECT_EQ(CalculeValeurCourbeAAppliquer(score_, p, kVolu, 100), 100);
    InitDefautConfigSortieNumerique();
}

// A stored curve block: one curve of two points, then one whose point count runs far past the
// bytes left. The first is kept; the second stops the read with an error, nothing allocated for
// its count.
TEST_F(CourbesTest, ACountPastTheBytesLeftStopsTheRead)
{
    std::string b;
    auto u8 = [&](int v) { b.push_back(char(uint8_t(v))); };
    auto u16 = [&](int v) { u8(v >> 8); u8(v); };
    auto u32 = [&](uint32_t v) { u16(int(v >> 16)); u16(int(v & 0xFFFF)); };
    u32(kVolu);
    u16(0), u16(200), u16(35), u8(0), u8(0);
    u8(3), b += "vol";
    u32(2);
    u32(0), u16(100), u8(0);
    u32(uint32_t(R)), u16(50), u8(0);
    b.append(16, '\0');
    u32(kSter);
    u16(0), u16(200), u16(35), u8(0), u8(0), u8(0);
    u32(0x7FFFFFFF);
    b.append(40, '\0');
    std::string path = scratch_.write("curves.bin", b);
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    DebutLectureNative();
    SetVersionFichierSolfege(2400);
    Handle table = ReadCourbes();
    EXPECT_EQ(IsErreurLectureNative(), 1);
    CloseFile();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(GetTailleHandle(table), sizeof(::Courbe));
    PorteeHandle p = Portee();
    (*p)->courbes = table;
    EXPECT_STREQ(GetCourbes(p, &n_)[0].nom, "vol");
    EXPECT_EQ(Valeur(p, 0, R / 2), 75);
}

}  // namespace
