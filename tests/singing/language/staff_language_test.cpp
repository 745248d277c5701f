// The language of a staff's lyrics, from the statistics the build installs, and the start-up
// load of the statistics.
#include "singing/language/language_detection.h"
#include "singing/lyrics/lyric_editing.h"
#include "platform/files/paths.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "tests/singing/lyrics/lyrics_fixture.h"

#include <string>

namespace {

class LanguageDetectionStaff : public LyricsTest {
protected:
    void TearDown() override
    {
        VideBayesLanguage();
        LyricsTest::TearDown();
    }
};

TEST_F(LanguageDetectionStaff, LyricsOfTheStaff)
{
    ASSERT_EQ(LitFichierBayesLanguage(ZV_BUNDLE_DIR "/Cantoril/Data/BayesLanguage.txt"), noErr);
    Remplit("60:32 62:32 64:64 65:64 67:64");
    EXPECT_EQ(DetermineLangagePortee(staff), 0) << "no lyrics";
    struct {
        const char* texte;
        short langue;
    } const kCas[] = {
        {"Stil-le/Nacht,/hei-li-ge/Nacht/", 10},
        {"Sa-ku-ra/sa-ku-ra/ya-yoi/no/", 9},
        {"Au/clair/de/la/lu-ne/", 1},
    };
    for (const auto& c : kCas) {
        const std::string texte = c.texte;
        ASSERT_EQ(1, InjecteTexteCompletDansPorteeKaraoke(staff, kLigneParoles, texte.c_str(), int32_t(texte.size())));
        EXPECT_EQ(DetermineLangagePortee(staff), c.langue) << c.texte;
    }
    EXPECT_EQ(DetermineLangagePortee(nullptr), 0);
}

}  // namespace

namespace {

// Start-up: without a statistics file in the Data folder the sample lyrics beside the program are
// counted and written there, and the next start reads them back; the current folder is kept.
TEST(LanguageDetectionStartUp, RebuildsWhenMissingThenReads)
{
    ScratchFolder application, donnees;
    application.write("Lyrics/de/FULL_lied.txt", "\xEF\xBB\xBF# Source: test\nStil-le Nacht\n");
    application.write("Lyrics/fr/mots.txt", "\xEF\xBB\xBFnuit\n");
    short volume = 0;
    long dossierApplication = 0, dossierDonnees = 0;
    ASSERT_TRUE(ToolboxFolderReference(application.path().c_str(), &volume, &dossierApplication));
    ASSERT_TRUE(ToolboxFolderReference(donnees.path().c_str(), &volume, &dossierDonnees));
    const short volumeApplicationAvant = volumeApplication, volumeCantorilAvant = volumeCantoril;
    const long applicationAvant = PathApplication, donneesAvant = PathCantorilData;
    volumeApplication = volumeCantoril = volume;
    PathApplication = dossierApplication;
    PathCantorilData = dossierDonnees;
    char avant[1024], apres[1024];
    GetNomCheminCourant(avant);

    LoadBayesLanguage();
    ASSERT_EQ(NbSyllabesBayes(), 4u);  // LE NACHT NUIT STIL
    ASSERT_EQ(SearchSyllabeBayesLanguage("NUIT", true), 2);
    EXPECT_EQ(SyllabesBayes()[2].compte[1], 101u);
    EXPECT_EQ(SyllabesBayes()[1].compte[10], 101u);
    ASSERT_TRUE(ScratchFolder::exists(donnees.file(kFichierBayesLanguage)));
    EXPECT_STREQ(GetNomCheminCourant(apres), avant);

    application.write("Lyrics/fr/plus.txt", "\xEF\xBB\xBFjour\n");
    VideBayesLanguage();
    LoadBayesLanguage();
    EXPECT_EQ(NbSyllabesBayes(), 4u) << "the file is read, the lyrics not counted again";
    EXPECT_EQ(SearchSyllabeBayesLanguage("JOUR", true), -1);

    VideBayesLanguage();
    volumeApplication = volumeApplicationAvant;
    volumeCantoril = volumeCantorilAvant;
    PathApplication = applicationAvant;
    PathCantorilData = donneesAvant;
}

}  // namespace
