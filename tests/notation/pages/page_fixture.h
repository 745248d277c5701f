// Scores laid out into pages for the page-layout tests: a document whose current score the tests
// fill (staves of quarter notes, measures of 4/4), the notation layer's calls registered, and a
// check of what every layout must hold: each measure of the range on exactly one music system,
// in order; justified lines exactly as wide as their room; nothing outside the printable page.
// A laid-out page can be drawn on a sheet and written as PNG for a look.
#pragma once

#include "notation/layout/graphic_mode.h"
#include "notation/layout/page_setup.h"
#include "notation/notes/note_tables.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/pagination.h"
#include "notation/pages/printing_support.h"
#include "notation/score_hooks.h"
#include "platform/files/current_file.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/views.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/score/score_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/native_fixtures.h"
#include "text/charsets/platform_hooks.h"
#include "text/styled/text_edit.h"
#include "toolbox/graphics/pictures.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/recording.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

class PageLayoutTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        RegisterTextPlatformHooks();
        RegisterTextEditPlatformHooks();
        RegisterNotationScoreHooks();
        // Every music-font text is 10 pixels wide, so that the clef areas are known.
        gScoreUpcalls.largeurTexteMusical = [](const char*, short) -> int32_t { return 10; };
        SetDpiDest(72);
        std::memset(&doc, 0, sizeof doc);
        ASSERT_NE(nullptr, GetMisesEnPageDocument(&doc));
        score = NewPartition(&doc);
        ASSERT_NE(nullptr, score);
        GetDefautModeGraphique(&(*score)->modeGraphique);
        info = PrInfo{72, 72, Rect{0, 0, 842, 595}};
    }

    void TearDown() override
    {
        // The stem table of note drawing is kept from one drawing to the next.
        DisposeTabQueue();
        while (doc.nbPartitions > 0 && doc.partitions != nullptr) SupprimePartition(&doc, doc.partitions[0]);
        LiberePtr(&doc.partitions);
        DisposeVuesDocument(&doc);
        DisposeDocumentNatif(&doc);
        LibereHandle(&doc.miseEnPage);
        ScoreTest::TearDown();
    }

    // Staves of `measures` 4/4 measures of quarter notes; `empty(staff, measure)` leaves a
    // measure of a staff as a whole rest.
    template <typename F>
    void Build(int staves, int measures, F empty)
    {
        for (int s = 0; s < staves; s++) {
            PorteeHandle staff = NewPortee(score, kPorteeSolfege);
            ASSERT_NE(nullptr, staff);
            std::vector<Signe> signs;
            for (int m = 0; m < measures; m++) {
                if (empty(s, m)) {
                    signs.push_back(Note(kSigneSilence, kDureeRonde));
                    continue;
                }
                for (int b = 0; b < 4; b++) signs.push_back(Note(int8_t(60 + b), kDureeNoire));
            }
            FillSigns(staff, signs);
        }
        Refresh();
        ASSERT_EQ(measures, (*score)->nbMesures);
    }
    void Build(int staves, int measures)
    {
        Build(staves, measures, [](int, int) { return false; });
    }
    void Refresh()
    {
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    }

    // Lays the score out as the host does: print display at 72 dpi (or the resolution given) on
    // the printer's page.
    void LayOutForPrint(short resolution = 72)
    {
        (*score)->resolutionImpression = resolution;
        SetModeEcran(score, 2);
        RecalculeMiseEnPage(&doc);
        CalculeAiresGlobalePageDocument(&doc);
        InitAiresEcranImpression(&doc);
    }

    // Draws a page into a white sheet of the page's size (through `procs` when given) and writes
    // it; its pixels. `recorded`: the page is recorded into a picture, as the plug-in keeps its
    // pages, and the sheet shows the picture played back.
    TestImage Draw(short page, const std::string& name, CQDProcs* procs = nullptr, bool recorded = false)
    {
        const Page* p = GetPageTable(score, page - 1);
        EXPECT_NE(nullptr, p);
        if (p == nullptr) return {};
        Rect bounds = {0, 0, short(p->airesEcran[0].bottom - p->airesEcran[0].top),
                       short(p->airesEcran[0].right - p->airesEcran[0].left)};
        GWorldPtr sheet = nullptr;
        CGrafPtr before = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&before, &device);
        EXPECT_EQ(noErr, NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0));
        SetGWorld(sheet, nullptr);
        EraseRect(&bounds);
        if (procs != nullptr) SetPortGrafProcs(sheet, procs);
        if (drawnOps != nullptr) QDStartRecording(sheet);
        PicHandle picture = recorded ? OpenPicture(&bounds) : nullptr;
        EXPECT_EQ(recorded, picture != nullptr);
        short next = TracePageDocument(&doc, page, 1.0f, page, short(Pages()));
        if (picture != nullptr) {
            ClosePicture();
            EraseRect(&bounds);
            DrawPicture(picture, &bounds);
            EXPECT_STREQ("", QDPictureProblem());
            KillPicture(picture);
        }
        if (procs != nullptr) SetPortGrafProcs(sheet, nullptr);
        if (drawnOps != nullptr) {
            QDStopRecording(sheet);
            *drawnOps = QDRecordedOps(sheet);
        }
        EXPECT_EQ(page < Pages() ? page + 1 : -Pages(), next);
        std::string path = TestImageFolder() + name;
        EXPECT_EQ(noErr, QDWritePortPNG(sheet, path.c_str()));
        TestImage image = ImageOfPixMap(GetGWorldPixMap(sheet));
        SetGWorld(before, device);
        DisposeGWorld(sheet);
        return image;
    }

    // Frees the fixture's document and leaves it empty, for a file to be read into.
    void ClearDocument()
    {
        while (doc.nbPartitions > 0 && doc.partitions != nullptr) SupprimePartition(&doc, doc.partitions[0]);
        LiberePtr(&doc.partitions);
        DisposeVuesDocument(&doc);
        DisposeDocumentNatif(&doc);
        LibereHandle(&doc.miseEnPage);
        std::memset(&doc, 0, sizeof doc);
    }
    // Reads the file of `d` into a fresh document, whose edited score becomes `score`; 1 when the
    // reader took it.
    short ReadNative(const NativeDocument& d, const std::string& name)
    {
        ClearDocument();
        NativeWriter w = WriteNativeDocument(d);
        const std::string path = scratch_.file(name);
        if (!w.SaveFile(path) || !SonarelOpenFile(path.c_str(), "rb")) return 0;
        const short ok = ChargeMusiqueStandard(&doc);
        CloseFile();
        score = doc.partitionEditee;
        return ok;
    }

    // When set, what the next drawings of a page put on their sheet (the drawing record).
    std::vector<QDOpRecord>* drawnOps = nullptr;

    MiseEnPage* Setup(uint32_t kind = 0) { return GetMiseEnPageSorte(&doc, kind); }
    void Paginate(MiseEnPage* s = nullptr) { MetsEnPageDocument(&doc, s != nullptr ? s : Setup(), &info); }

    int Pages() const { return NbPagesTable(score); }
    std::vector<const Systeme*> Music(int page) const
    {
        std::vector<const Systeme*> r;
        const Page* p = GetPageTable(score, page);
        for (int32_t j = 0; j < NbSystemes(p); j++)
            if (GetSysteme(p, j)->sorte == kSystemeMusique) r.push_back(GetSysteme(p, j));
        return r;
    }
    std::vector<const Systeme*> AllMusic() const
    {
        std::vector<const Systeme*> r;
        for (int k = 0; k < Pages(); k++)
            for (const Systeme* s : Music(k)) r.push_back(s);
        return r;
    }
    const EltMesure& Base(int m) const { return (*(*score)->tabEltMesureBase)[m]; }

    // What every layout holds.
    void ExpectSound(const MiseEnPage* s)
    {
        ASSERT_NE(nullptr, (*score)->tabEltMesureBase);
        int next = s->indexPremiereMesure, premiere = -1, dernierePortee = -1;
        int32_t thickness = EpaisseurGraphiquePixels(kGraphiqueLigneSysteme, info.resolution2);
        for (int k = 0; k < Pages(); k++) {
            const Page* p = GetPageTable(score, k);
            const BigRect& m = p->aires[2];
            for (int32_t j = 0; j < NbSystemes(p); j++) {
                const Systeme* sys = GetSysteme(p, j);
                SCOPED_TRACE(testing::Message() << "page " << k << " system " << j << " kind " << sys->sorte);
                EXPECT_GE(sys->aire.left, info.page.left);
                EXPECT_LE(sys->aire.right, info.page.right);
                EXPECT_GE(sys->aire.top, info.page.top);
                EXPECT_LE(sys->aire.bottom, info.page.bottom);
                if (sys->sorte != kSystemeMusique) continue;
                // A system split between pages goes on with the same measures and the staves
                // that did not fit: each staff still shows each measure once.
                bool suite = s->systemesEntiers == 0 && sys->premiereMesure == premiere && sys->finMesure == next &&
                             NbPorteesSysteme(sys) > 0 && GetPorteeSysteme(sys, 0)->indexPortee > dernierePortee;
                if (!suite) {
                    EXPECT_EQ(next, sys->premiereMesure);
                }
                EXPECT_LT(sys->premiereMesure, sys->finMesure);
                premiere = sys->premiereMesure;
                next = sys->finMesure;
                if (NbPorteesSysteme(sys) > 0) dernierePortee = GetPorteeSysteme(sys, NbPorteesSysteme(sys) - 1)->indexPortee;
                EXPECT_GE(sys->aire.left, m.left);
                EXPECT_LE(sys->aire.right, m.right);
                EXPECT_GE(sys->aire.top, m.top);
                EXPECT_LE(sys->aire.bottom, m.bottom);
                EXPECT_GT(NbPorteesSysteme(sys), 0);
                for (int32_t i = 0; i < NbPorteesSysteme(sys); i++) {
                    const PorteeSysteme* e = GetPorteeSysteme(sys, i);
                    EXPECT_GE(e->aire.top, sys->aire.top);
                    EXPECT_LE(e->aire.bottom, sys->aire.bottom);
                }
                bool justified = s->justifie != 0 && (sys->derniereLigne == 0 || s->justifieDerniere != 0);
                int32_t measures = Base(sys->finMesure - 1).pixelDebut + Base(sys->finMesure - 1).largeur -
                                   Base(sys->premiereMesure).pixelDebut;
                if (justified) {
                    EXPECT_EQ(sys->aire.right - sys->aire.left, measures + thickness);
                }
                // A justified line fills its room: the room left after it is less than the next
                // measure would need.
                if (justified && sys->derniereLigne == 0) {
                    int32_t room = int32_t(m.right - m.left) - 1 - (sys->aire.left - m.left);
                    EXPECT_EQ(room, sys->aire.right - sys->aire.left);
                }
            }
        }
        EXPECT_EQ(next, s->indexFinMesure);
    }

    DialogPartition doc;
    PartitionHandle score = nullptr;
    PrInfo info;
};

// A page-layout test drawing with the real music face (pinned fonts, the printing face, Unicode
// text), the clef areas measured on it; the face state is put back afterwards.
class MusicFacePageTest : public PageLayoutTest {
protected:
    void SetUp() override
    {
        ASSERT_GE(PinFonts(), 10);
        PageLayoutTest::SetUp();
        savedUnicode_ = IsUnicodeApplication();
        pref.renduLisse = 0;
        quintaraScreen54 = quintaraScreen72 = quintaraScreen108 = 0;
        InitQuintara();
        ASSERT_EQ(IsZudavoPrintDansDossierSysteme, 1);
        SetModeQuintaraPrint(1);
        SetUnicodeApplication(1);
        RegisterMusicFontScoreHooks();
    }
    void TearDown() override
    {
        SetModeQuintaraPrint(0);
        quintaraPrint = -1;
        quintaraScreen54 = quintaraScreen72 = quintaraScreen108 = 0;
        // Later tests of the same run draw with the text mode they found (the wave line, for
        // one, takes the music font only in Unicode mode).
        SetUnicodeApplication(savedUnicode_);
        PageLayoutTest::TearDown();
        PinTestFonts();
    }

    uint8_t savedUnicode_ = 0;
};
