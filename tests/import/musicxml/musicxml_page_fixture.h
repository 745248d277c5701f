// MusicXML documents read straight into a page-layout fixture's document, laid out as the plug-in
// lays out a document for print, and drawn page by page; and the zip writer that packs "mxl"
// archives for the tests.
#pragma once

#include "import/musicxml/musicxml_import.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/notation/pages/page_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <zip.h>

struct ZipEntry {
    std::string name;
    std::string data;
};

inline bool WriteZipFile(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info = {};
        ok = ok && zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION) == ZIP_OK &&
             zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size())) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The text of a file of the MusicXML test corpus; empty when it cannot be read.
inline std::string CorpusText(const std::string& name)
{
    std::ifstream in(std::string(ZV_MUSICXML_DATA) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drawn with the real music face, so that the pages written for a look show the notation.
class MusicXmlPageTest : public MusicFacePageTest {
protected:
    // A new score takes the user's engraving style, which start-up sets to the default one (bar
    // widths, volta lines drawn): imports are drawn with it as in the plug-in.
    void SetUp() override
    {
        MusicFacePageTest::SetUp();
        savedStyle_ = pref.modeGraphique;
        GetDefautModeGraphique(&pref.modeGraphique);
    }
    void TearDown() override
    {
        pref.modeGraphique = savedStyle_;
        MusicFacePageTest::TearDown();
    }

    // Reads the text into the fixture's document (`archive` names the zip it came from).
    void Import(const std::string& xml)
    {
        Handle h = NewHandleMem(uint32_t(xml.size()), FourCC('t', 'e', 's', 't'));
        ASSERT_NE(nullptr, h);
        std::memcpy(*h, xml.data(), xml.size());
        Read(h);
    }
    void ImportArchive(const std::string& path)
    {
        Handle h = LoadMXL(path.c_str());
        ASSERT_NE(nullptr, h);
        Read(h);
    }
    // As the plug-in does: print display, the page layout made by the table's update.
    void LayOut()
    {
        (*score)->resolutionImpression = 72;
        SetModeEcran(score, 2);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    }

private:
    ModeGraphique savedStyle_{};
    void Read(Handle h)
    {
        ASSERT_EQ(1, ChargeMusiqueXML(&doc, h));
        LibereHandle(&h);
        EXPECT_STREQ("", XMLGetDerniereErreur());
        score = doc.partitionEditee;
        ASSERT_NE(nullptr, score);
    }
};
