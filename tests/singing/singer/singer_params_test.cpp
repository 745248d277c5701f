// The singer parameters: the default record, the voice-parameter files and their presets, the
// singer block of the native file and the installed state of singing.
#include "platform/files/current_file.h"
#include "platform/files/paths.h"
#include "score/native/native_primitives.h"
#include "score/native/native_score_records.h"
#include "score/native/native_subsystem_records.h"
#include "score/upcalls.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "tests/singing/singer/data_folder.h"
#include "tests/singing/lyrics/lyrics_fixture.h"
#include "tests/support/native_writer.h"
#include "toolbox/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

VoixParam Lit(const std::string& texte)
{
    VoixParam v;
    std::memset(&v, 0, sizeof v);
    EXPECT_EQ(LitExpressionVoixTexte(texte.data(), texte.size(), &v), 1);
    return v;
}

std::string Bloc(const std::string& corps) { return "DebutParamVoix\n" + corps + "\nFinParamVoix\n"; }

// ---------------------------------------------------------------------------------------------

TEST(SingerParams, DefaultRecord)
{
    const VoixParam& d = VoixParamDefaut();
    struct {
        const char* nom;
        float valeur;
        float attendue;
    } const kFlottants[] = {
        {"timeShiftMax", d.timeShiftMax, 15.0f},
        {"PitchAttaque", d.PitchAttaque, -0.3f},
        {"RangeVelociteNotes", d.RangeVelociteNotes, 16.0f},
        {"F2_Jitter_vitesse", d.F2_Jitter_vitesse, 6.4f},
        {"volume_Jitter_vitesse", d.volume_Jitter_vitesse, 2.2f},
        {"F0_Drift_maxDuree", d.F0_Drift_maxDuree, 750.0f},
        {"enveloppe_coeff_weak", d.enveloppe_coeff_weak, 40.0f},
        {"enveloppe_relache", d.enveloppe_relache, 30.0f},
        {"F0_Vibrato_dureeMonteeVibrato", d.F0_Vibrato_dureeMonteeVibrato, 670.0f},
        {"amplificationVoix", d.amplificationVoix, 1.99f},
        {"coeffF6", d.coeffF6, 1.0f},
        {"graveAigu", d.graveAigu, 0.0f},
        {"open_ratio", d.open_ratio, 90.0f},
    };
    for (const auto& c : kFlottants) EXPECT_FLOAT_EQ(c.valeur, c.attendue) << c.nom;
    EXPECT_EQ(d.DureeMinSilence, 100);
    EXPECT_EQ(d.TailleChoeur, 1);
    EXPECT_EQ(d.DephasageChoeur, 30);
    EXPECT_EQ(d.decalageOctave, 0);
    EXPECT_EQ(d.voixTest, 0);
    VoixParam v;
    std::memset(&v, 0x55, sizeof v);
    SetDefautVoixParam(&v);
    EXPECT_EQ(std::memcmp(&v, &d, sizeof v), 0);
}

// The installed state follows the voice file alone: without it singing is off and the message
// is given once, however often the start-up runs.
TEST(SingerParams, InstalledOnlyWhenTheVoiceFileOpens)
{
    DossierDataChanteur data;
    ASSERT_TRUE(data.Pret());
    ScratchFolder& dossier = data.dossier;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(InitCantoril());
    EXPECT_FALSE(InitCantoril());
    const std::string dit = testing::internal::GetCapturedStderr();
    EXPECT_NE(dit.find(kFichierVoixDefaut), std::string::npos);
    EXPECT_EQ(dit.find(kFichierVoixDefaut), dit.rfind(kFichierVoixDefaut)) << "said once: " << dit;
    EXPECT_FALSE(IsCantoril());
    // A file that opens but gives no fragment does not install singing either.
    dossier.write(kFichierVoixDefaut, "DebutFragment\nFinFragment\n");
    EXPECT_FALSE(InitCantoril());
    dossier.write(kFichierVoixDefaut, "DebutFichierVoix DebutFichierFragment DebutFragment ID \"Q\" FinFragment "
                                      "FinFichierFragment FinFichierVoix\n");
    EXPECT_TRUE(InitCantoril());
    EXPECT_TRUE(IsCantoril());
    FixeCantorilInstalle(false);
}

// ---------------------------------------------------------------------------------------------

TEST(VoiceParamFiles, EveryKindOfKey)
{
    const VoixParam v = Lit(Bloc("timeShiftMax 3.5\nF0_Jitter_max 0.25\nenveloppe_chute 12\n"
                                 "F0_Vibrato_ratioPuissanceFrequenceVibrato 99.5\namplificationVoix 2.5\n"
                                 "coeffF3 1.25\ngraveAigu -3\nclipping 0.5\nopen_ratio 55\n"
                                 "SingingFormantPower 7\nDureeMinSilence 250\n"
                                 "TailleChoeur 260\nDephasageChoeur 12\n"
                                 "decalageOctave -1.7\ndecalageDemiTon 5.9\n"
                                 "inconnu 1234\nclipping 0.75\n"));
    EXPECT_FLOAT_EQ(v.timeShiftMax, 3.5f);
    EXPECT_FLOAT_EQ(v.F0_Jitter_max, 0.25f);
    EXPECT_FLOAT_EQ(v.enveloppe_chute, 12.0f);
    EXPECT_FLOAT_EQ(v.F0_Vibrato_ratioPuissanceFrequenceVibrato, 99.5f);
    EXPECT_FLOAT_EQ(v.amplificationVoix, 2.5f);
    EXPECT_FLOAT_EQ(v.coeffF3, 1.25f);
    EXPECT_FLOAT_EQ(v.graveAigu, -3.0f);
    EXPECT_FLOAT_EQ(v.open_ratio, 55.0f);
    EXPECT_FLOAT_EQ(v.clipping, 0.75f) << "a later value overwrites, the unknown key's value is passed over";
    EXPECT_EQ(v.SingingFormantPower, 7);
    EXPECT_EQ(v.DureeMinSilence, 250);
    EXPECT_EQ(v.TailleChoeur, 4) << "the low byte of 260";
    EXPECT_EQ(v.DephasageChoeur, 12);
    EXPECT_EQ(v.decalageOctave, -1) << "truncated";
    EXPECT_EQ(v.decalageDemiTon, 5);
    // Keys not given keep the defaults.
    EXPECT_FLOAT_EQ(v.F0_Drift_minDuree, 70.0f);
    EXPECT_FLOAT_EQ(v.coeffF1, 1.0f);
}

TEST(VoiceParamFiles, OnlyInsideBlocksAndEveryBlock)
{
    const VoixParam v = Lit("timeShiftMax 9\n" + Bloc("timeShiftMax 2\nclipping 0.5") + "clipping 7\n" +
                            Bloc("timeShiftMax 4"));
    EXPECT_FLOAT_EQ(v.timeShiftMax, 4.0f);
    EXPECT_FLOAT_EQ(v.clipping, 0.5f);
    // A block left open still gives what it holds.
    EXPECT_FLOAT_EQ(Lit("DebutParamVoix timeShiftMax 6").timeShiftMax, 6.0f);
}

TEST(VoiceParamFiles, OpenRatioFromTheOctaveShift)
{
    struct {
        const char* corps;
        float attendue;
    } const kCas[] = {
        {"decalageOctave -1", 90.0f},
        {"decalageOctave 0", 60.0f},
        {"", 60.0f},
        {"decalageOctave 2", 40.0f},
        {"decalageOctave 2\nopen_ratio 75", 75.0f},
    };
    for (const auto& c : kCas) EXPECT_FLOAT_EQ(Lit(Bloc(c.corps)).open_ratio, c.attendue) << c.corps;
}

// The velocity range follows the file's efficacy when the file gives the weak coefficient; the
// weak coefficient alone keeps the range (it once became -1, which silenced the velocity effect).
TEST(VoiceParamFiles, VelocityRange)
{
    struct {
        const char* corps;
        float attendue;
    } const kCas[] = {
        {"", 16.0f},
        {"CoeffVelociteWeak 0.5", 16.0f},
        {"CoeffVelociteWeak 0.5\nEfficaciteVelociteNotes 8", 8.0f},
        {"EfficaciteVelociteNotes 8", 16.0f},
        {"RangeVelociteNotes 12\nCoeffVelociteWeak 0.5", 12.0f},
    };
    for (const auto& c : kCas) EXPECT_FLOAT_EQ(Lit(Bloc(c.corps)).RangeVelociteNotes, c.attendue) << c.corps;
    Lit(Bloc("CoeffVelociteWeak 0.25\nCoeffVelociteStrong 0.75"));
    EXPECT_FLOAT_EQ(GlobalCoeffVelociteWeak, 0.25f);
    EXPECT_FLOAT_EQ(GlobalCoeffVelociteStrong, 0.75f);
    EXPECT_FLOAT_EQ(GlobalEfficaciteVelociteNotes, -1.0f);
}

TEST(VoiceParamFiles, IconBlockAndUserFragments)
{
    std::string hex = "<0102";
    for (int k = 0; k < 1024; k++) hex += "AB";
    hex += "CD>";
    VoixParam v = Lit(Bloc("Icone " + hex +
                           "\nDebutFragment ID \"a\" Poids 3 timeShiftMax 99 FinFragment\ntimeShiftMax 5"));
    EXPECT_EQ(v.Icone.valeur & 0xFFFF, 0x0201) << "the bytes in their order";
    EXPECT_EQ(v.Icone.image1024[0], 0xAB);
    EXPECT_EQ(v.Icone.image1024[1023], 0xAB);
    EXPECT_EQ(v.Icone.image2048[0], 0xCD);
    EXPECT_EQ(v.Icone.image2048[1], 0) << "zero-filled past the block";
    EXPECT_FLOAT_EQ(v.timeShiftMax, 5.0f) << "a fragment's words are its own";
    ASSERT_NE(v.fragmentsUser, nullptr);
    ASSERT_EQ(GetTailleHandle(v.fragmentsUser), sizeof(Fragment));
    EXPECT_STREQ(reinterpret_cast<const Fragment*>(*v.fragmentsUser)->ID, "a");
    EXPECT_EQ(reinterpret_cast<const Fragment*>(*v.fragmentsUser)->Poids, 3);
    DisposeFragmentsUser(&v);
}

TEST(VoiceParamFiles, StaffSettingsKeptAndMissingFile)
{
    VoixParam v;
    SetDefautVoixParam(&v);
    v.langue = 4;
    v.volumePiste = 90;
    v.configure = 1;
    const std::string texte = Bloc("timeShiftMax 1");
    ASSERT_EQ(LitExpressionVoixTexte(texte.data(), texte.size(), &v), 1);
    EXPECT_EQ(v.langue, 4);
    EXPECT_EQ(v.volumePiste, 90);
    EXPECT_EQ(v.configure, 1);
    v.timeShiftMax = 42.0f;
    EXPECT_EQ(DoChargeExpressionVoix(":NoSuchFolder:NoSuch.prv", &v), 0);
    EXPECT_FLOAT_EQ(v.timeShiftMax, 42.0f) << "unchanged";
}

// The presets the bundle installs, read through the staff's upward call from the Voices folder.
TEST(VoiceParamFiles, InstalledPresets)
{
    RegisterSingingHooks();
    short volume = 0;
    long dirID = 0;
    ASSERT_TRUE(ToolboxFolderReference(ZV_BUNDLE_DIR "/Cantoril/Voices", &volume, &dirID));
    const short volumeAvant = volumeCantoril;
    const long voicesAvant = PathCantorilVoices;
    volumeCantoril = volume;
    PathCantorilVoices = dirID;
    struct {
        const char* chemin;
        int octave;
    } const kPresets[] = {
        {":Classical:Gregorian.prv", 0}, {":Classical:Soprano.prv", 1}, {":Classical:Alto.prv", 0},
        {":Classical:Tenor.prv", 0},     {":Classical:Bass.prv", -1},
    };
    for (const auto& p : kPresets) {
        Handle h = NewHandleMemClear(0, FourCC('v', 'x', 'c', 'f'));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(gScoreUpcalls.doChargeExpressionVoix(nullptr, h, p.chemin), 1) << p.chemin;
        ASSERT_GE(GetTailleHandle(h), sizeof(VoixParam));
        const VoixParam* v = reinterpret_cast<const VoixParam*>(*h);
        EXPECT_EQ(v->decalageOctave, p.octave) << p.chemin;
        EXPECT_GT(v->open_ratio, 0.0f) << p.chemin;
        EXPECT_GE(v->TailleChoeur, 1) << p.chemin;
        DisposeHandleMem(h);
    }
    volumeCantoril = volumeAvant;
    PathCantorilVoices = voicesAvant;
}

// ---------------------------------------------------------------------------------------------
// The singer block of the native file.

// A block after its first byte: volume, pan, language, the semitone and octave bytes, the floats
// (the version's count, each 1.0), the icon and the choir, and no user fragment.
NativeWriter BlocNatif(int demiTon, int octave, int version, int choeur)
{
    NativeWriter w;
    w.Byte(1);
    w.I16(100);
    w.I16(64);
    w.I16(3);
    w.Byte(uint8_t(demiTon));
    w.Byte(uint8_t(octave));
    const int flottants = version >= 1904 ? 1 + 14 + 8 + 6 + 8 + 2 : 1 + 2 + 14 + 4 + 6 + 8;
    for (int k = 0; k < flottants; k++) w.Float(1.0f);
    w.I16(0);
    w.Fill(2048 + 1024);
    w.I16(5);
    w.Byte(uint8_t(choeur));
    w.Byte(7);
    w.I32(0);
    w.Fill(1 + 23);
    w.I16(0);
    w.Byte(0x42);
    return w;
}

class NativeSingerBlock : public LyricsTest {
protected:
    void TearDown() override
    {
        CloseFile();
        SetVersionFichierSolfege(0);
        LyricsTest::TearDown();
    }
    const VoixParam* LitBloc(const NativeWriter& o, int version)
    {
        CloseFile();
        std::string path = scratch_.write("s" + std::to_string(++n_) + ".mus",
                                          std::string(o.Data().begin(), o.Data().end()));
        EXPECT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        DebutLectureNative();
        SetVersionFichierSolfege(version);
        EXPECT_EQ(ReadParamsCantoril(staff), 1);
        EXPECT_EQ(ReadOctet(), 0x42) << "the whole block read";
        if ((*staff)->chant.voixParam == nullptr) return nullptr;
        return reinterpret_cast<const VoixParam*>(*(*staff)->chant.voixParam);
    }
    int n_ = 0;
};

TEST_F(NativeSingerBlock, SemitoneByte)
{
    struct {
        int octet;
        int attendu;
    } const kCas[] = {{0x45, -59}, {0x85, 0}, {0x05, 5}, {0x7F, -1}};
    for (const auto& c : kCas) {
        const VoixParam* v = LitBloc(BlocNatif(c.octet, 0, 2200, 1), 2200);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->decalageDemiTon, c.attendu) << c.octet;
    }
}

// Files before 1904 have no open ratio: it follows the octave shift, 90 for a low voice and 40
// for a high one (it was the other way round).
TEST_F(NativeSingerBlock, OlderFilesDeriveTheOpenRatio)
{
    struct {
        int octave;
        float attendue;
    } const kCas[] = {{0xFF, 90.0f}, {0, 60.0f}, {1, 40.0f}};
    for (const auto& c : kCas) {
        const VoixParam* v = LitBloc(BlocNatif(0, c.octave, 1800, 1), 1800);
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(v->open_ratio, c.attendue) << c.octave;
        EXPECT_FLOAT_EQ(v->enveloppe_coeff_max, 60.0f) << "older files keep the envelope's defaults";
        EXPECT_FLOAT_EQ(v->F0_Drift_minDuree, 1.0f);
        EXPECT_FLOAT_EQ(v->graveAigu, 1.0f);
    }
}

TEST_F(NativeSingerBlock, FieldsInFileOrderAndNoChoir)
{
    const VoixParam* v = LitBloc(BlocNatif(0, 0, 2200, 1), 2200);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->enveloppe_relache, 1.0f);
    EXPECT_FLOAT_EQ(v->clipping, 1.0f);
    EXPECT_EQ(v->DephasageChoeur, 7);
    EXPECT_EQ(v->DureeMinSilence, 5);
    EXPECT_EQ(v->langue, 3);
    EXPECT_EQ((*staff)->chant.chante, 1);
    // No choir: the staff is not sung and its singer is the default one.
    v = LitBloc(BlocNatif(0, 0, 2200, 0), 2200);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ((*staff)->chant.chante, 0);
    EXPECT_EQ(v->TailleChoeur, 1);
    EXPECT_FLOAT_EQ(v->timeShiftMax, 15.0f);
    EXPECT_EQ(v->langue, 3) << "the staff's own settings stay";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Copies of a record and the set-up of sung staves after a load.

TEST(SingerParams, ACopyOwnsItsOwnFragments)
{
    VoixParam source = VoixParamDefaut(), copie;
    Fragment f;
    std::memset(&f, 0, sizeof f);
    std::strcpy(f.ID, "a");
    ASSERT_TRUE(AddFragmentPtrToFragmentHandle(&source.fragmentsUser, &f));
    ASSERT_TRUE(DupliqueVoixParam(&source, &copie));
    ASSERT_NE(copie.fragmentsUser, nullptr);
    EXPECT_NE(copie.fragmentsUser, source.fragmentsUser);
    LibereVoixParam(&source);
    EXPECT_EQ(source.fragmentsUser, nullptr);
    EXPECT_STREQ(reinterpret_cast<const Fragment*>(*copie.fragmentsUser)->ID, "a");
    LibereVoixParam(&copie);
}

class SungStaffSetUp : public LyricsTest {
protected:
    void TearDown() override
    {
        FixeCantorilInstalle(false);
        LyricsTest::TearDown();
    }
    const VoixParam* Voix() const
    {
        Handle h = (*staff)->chant.voixParam;
        return h != nullptr && GetTailleHandle(h) >= sizeof(VoixParam) ? reinterpret_cast<const VoixParam*>(*h)
                                                                       : nullptr;
    }
    Instrument& Instr(int i) { return reinterpret_cast<Instrument*>(*(*score)->instruments)[i]; }
};

// The staff's range moves the singer by whole octaves towards middle C; the language defaults to
// British English when the lyrics tell none; instruments play under the singer when asked.
TEST_F(SungStaffSetUp, SetUpOnceFromTheRangeAndInstrumentsUnderTheSinger)
{
    Remplit("72:16 84:16 R:16 79:16");
    EXPECT_EQ(CantorilAdapteDocument(score, 1), 0) << "singing not installed";
    EXPECT_EQ(Voix(), nullptr);

    FixeCantorilInstalle(true);
    (*score)->instruments = NewHandleMemClear(2 * sizeof(Instrument), FourCC('t', 'e', 's', 't'));
    ASSERT_NE((*score)->instruments, nullptr);
    (*score)->nbInstruments = 2;
    (*staff)->instrument = 0;
    Instr(0).utilise = 1;
    Instr(0).paires[0].valeur = 90;
    Instr(0).paires[1].valeur = 20;
    Instr(1).utilise = 1;
    Instr(1).paires[0].valeur = 101;

    EXPECT_EQ(CantorilAdapteDocument(score, 1), 1);
    const VoixParam* v = Voix();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ((*staff)->chant.chante, 1);
    EXPECT_EQ(v->configure, 1);
    EXPECT_EQ(v->langue, 3);
    // (72 + 84) / 2 = 78: (60 - 78) / 12 truncates to one octave down.
    EXPECT_EQ(v->decalageOctave, VoixParamDefaut().decalageOctave - 1);
    EXPECT_EQ(Instr(1).paires[0].valeur, 40);
    EXPECT_EQ(Instr(1).paires[0].actif, 1);
    EXPECT_EQ(Instr(0).paires[0].valeur, 127) << "the singer's own instrument";
    EXPECT_EQ(v->panPiste, 20);

    // A second load's set-up keeps what the first one did.
    EXPECT_EQ(CantorilAdapteDocument(score, 0), 0);
    EXPECT_EQ(Voix()->decalageOctave, VoixParamDefaut().decalageOctave - 1);
    EXPECT_EQ(Instr(1).paires[0].valeur, 40);
}
