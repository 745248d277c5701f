// Printing: print jobs written as PDF files, the record's resolutions, page and paper rectangles,
// page ranges and copies, the dialogs' answers, missing printers, and the saved print setup.
#include "platform/graphics/printing.h"

#include "platform/files/paths.h"
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Runs a shell command and returns what it printed, with stderr folded in so a failing tool's
// message lands in the test output. If popen fails the result is empty and *status stays as the
// caller set it.
std::string RunTool(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    // pclose waits for the command to end, so its status exists only from here on; the output must
    // be read to its end first.
    int rc = pclose(p);
    if (status != nullptr) *status = rc;
    return out;
}

bool HaveTool(const char* name)
{
    // "command -v" exits with 0 when the shell can find the tool, and that is what std::system
    // hands back as 0.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Appends v with its most significant byte first, the byte order of the lengths in the setup file:
// 0xFFFFFFF0 is added as FF FF FF F0.
void Be32(std::string& s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

// Reads the current record through its handle, so GlobalHPrint must not be null. A reference kept
// from here is no longer valid once the record is freed, as Reset does.
const TPrint& Record() { return *reinterpret_cast<TPrint*>(*GlobalHPrint); }

// Points the preferences folder and the output file into a scratch folder and captures the alerts.
// The printing code keeps its state in globals, so it is put back to a closed, record-free state
// on both sides of a test.
class Printing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that a job or record left in the globals cannot leak into this test's
        // settings.
        Reset();
        savedVolume_ = volumePref;
        savedDir_ = PathPref;
        prefs_ = scratch_.mkdir("Prefs");
        // ReadPrmPrint finds its file through these two globals. With them on the scratch folder,
        // it reads the TPRINT.PRM that WritePrm puts there and not the user's own.
        ASSERT_TRUE(ToolboxFolderReference(prefs_.c_str(), &volumePref, &PathPref));
        settings_.outputPath = scratch_.file("job.pdf");
        settings_.maxResolution = 150;  // small pages keep the tests quick
        // Differs from the maximum, so a test can tell from the record which of the two
        // resolutions was taken.
        settings_.defaultResolution = 100;
        ToolboxSetPrinterSettings(settings_);
        GetPort(&savedPort_);
    }
    void TearDown() override
    {
        // The job is closed while the test's printer settings still hold; the port, folder and
        // default settings are restored after that.
        Reset();
        SetPort(savedPort_);
        volumePref = savedVolume_;
        PathPref = savedDir_;
        ToolboxSetPrinterSettings(ToolboxPrinterSettings());
    }
    // Works from the outside in: an open document is ended first, then the session, then the
    // cached records, and last the record itself.
    static void Reset()
    {
        if (PrtPort != nullptr) FermeImprimante();
        PrClose();
        JeTePreviensConfigImprimanteChange();
        LibereHandle(&GlobalHPrint);
        PrtPort = nullptr;
        // The alert about an absent printer is held back once this is set; clearing it lets the
        // next test see the message again.
        kPMNoDefaultPrinterdisplayed = 0;
    }
    // The tests edit their own copy in settings_; a change reaches the printing code when this
    // hands the copy over.
    void Apply() { ToolboxSetPrinterSettings(settings_); }
    void WritePrm(const std::string& bytes) { scratch_.write("Prefs/TPRINT.PRM", bytes); }
    // Builds a setup file: a 15-byte signature, then two blocks (page format, print settings),
    // each led by its length in 4 bytes. The tests cut and patch this layout by byte offset.
    static std::string Prm(const std::string& format, const std::string& settings)
    {
        std::string s = "HPrintCarbon1.1";
        Be32(s, uint32_t(format.size()));
        s += format;
        Be32(s, uint32_t(settings.size()));
        return s + settings;
    }

    ScratchFolder scratch_;
    AlertCapture alerts_;
    ToolboxPrinterSettings settings_;
    std::string prefs_;
    short savedVolume_ = 0;
    long savedDir_ = 0;
    CGrafPtr savedPort_ = nullptr;
};

TEST_F(Printing, ATwoPageJobIsWrittenAsAPdfOfThePapersSize)
{
    // The first argument asks for the maximum resolution, hence 150 below and not the default 100.
    Handle record = DoJobImprimante(1, 2, 1);
    ASSERT_NE(record, nullptr);
    const TPrint& r = Record();
    EXPECT_EQ(r.hRes, 150);
    EXPECT_EQ(r.vRes, 150);
    // Letter paper with 18-point margins, at 150 dpi.
    EXPECT_EQ(r.rPage.bottom, 1575);
    // 612 points less two margins of 18 leave 576, and 576 * 150 / 72 = 1200. In the same way the
    // height is 756 points, or 1575.
    EXPECT_EQ(r.rPage.right, 1200);
    // The paper is measured from the printable area's corner, so its top is negative: -18 * 150 /
    // 72 = -37.5, cut to -37. The right edge is 1200 + 37.5, cut to 1237.
    EXPECT_EQ(r.rPaper.top, -37);
    EXPECT_EQ(r.rPaper.right, 1237);
    // Page 1: a block at the top-left of the printable area; page 2: one at the bottom-right.
    Rect blocks[2] = {{0, 0, 300, 300}, {1275, 900, 1575, 1200}};
    for (int page = 0; page < 2; ++page) {
        // Opening the page makes a port current, and the drawing calls below go to that port.
        // ImprimePageImprimante must close this page before the next one is opened.
        ASSERT_TRUE(NouvellePageImprimante(record, 0)) << page;
        CGrafPtr port = nullptr;
        GetPort(&port);
        ASSERT_NE(port, nullptr);
        ForeColor(blackColor);
        PaintRect(&blocks[page]);
        EXPECT_EQ(ImprimePageImprimante(), 0);
    }
    // Ends the document; the PDF is looked for after this call, not between the pages.
    EXPECT_EQ(FermeImprimante(), 1);
    EXPECT_TRUE(alerts_.messages().empty()) << alerts_.messages()[0];
    EXPECT_EQ(ToolboxLastJobName(), "NoName");
    ASSERT_TRUE(ScratchFolder::exists(settings_.outputPath));

    // The record and the job have been checked by now, so a machine without these tools loses just
    // the rendering checks.
    if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm"))
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftoppm) is not installed: the PDF's pages are not checked";
    std::string info = RunTool("pdfinfo '" + settings_.outputPath + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;
    // Rendered at 18 dpi, a point is a quarter of a pixel; the printable area starts 18 points in.
    for (int page = 1; page <= 2; ++page) {
        // With -singlefile, pdftoppm adds ".png" to the prefix and no page number, so the name
        // read back below is known.
        std::string prefix = scratch_.file("page" + std::to_string(page));
        int status = 0;
        std::string out = RunTool("pdftoppm -r 18 -png -singlefile -f " + std::to_string(page) + " -l " +
                                  std::to_string(page) + " '" + settings_.outputPath + "' '" + prefix + "'",
                              &status);
        ASSERT_EQ(status, 0) << out;
        TestImage image;
        std::string error;
        ASSERT_TRUE(ReadPNGFile(prefix + ".png", &image, &error)) << error;
        // 612 points * 18 / 72 = 153 pixels, and 792 points give 198.
        EXPECT_EQ(image.width, 153);
        EXPECT_EQ(image.height, 198);
        auto dark = [&](int x, int y) { return (image.at(x, y) & 0xFF) < 80; };
        // Block centres: page 1 at (18 + 72) points, page 2 at the bottom-right corner less 72.
        int near = (18 + 72) / 4, far1 = (18 + 504) / 4, far2 = (18 + 684) / 4;
        // Both spots are looked at on both pages, which catches swapped pages as well as a block
        // carried over from page 1. The spots are pixel (22, 22) and pixel (130, 175).
        EXPECT_EQ(dark(near, near), page == 1) << "page " << page;
        EXPECT_EQ(dark(far1, far2), page == 2) << "page " << page;
        // Pixel 2 covers points 8 to 12, well inside the 18-point margin.
        EXPECT_FALSE(dark(2, 2)) << "the paper's margin stays white";
    }
}

TEST_F(Printing, ResolutionsOfThePrinter)
{
    struct Case {
        const char* what;
        double maximum, standard;
        short useMaximum;
        short expected;
    };
    // A maximum of 1200 is held to 600, a standard of 200 is taken as it is, and zeros leave the
    // 72 of a new record.
    for (Case c : {Case{"a 1200 dpi printer prints at 600 x 600", 1200, 300, 1, 600},
                   Case{"the standard resolution", 1200, 200, 0, 200},
                   Case{"a printer that cannot tell keeps the record's", 0, 0, 1, 72}}) {
        // Drops the cached records; otherwise the second case would be answered from the first
        // one's resolution.
        Reset();
        settings_.maxResolution = c.maximum;
        settings_.defaultResolution = c.standard;
        Apply();
        ASSERT_NE(DoJobImprimante(c.useMaximum, 1, 0), nullptr) << c.what;
        EXPECT_EQ(Record().hRes, c.expected) << c.what;
        EXPECT_EQ(Record().vRes, c.expected) << c.what;
    }
    EXPECT_TRUE(alerts_.messages().empty());
    // The cached record is applied again without asking the printer.
    settings_.maxResolution = 300;
    Apply();
    EXPECT_EQ(FixeResolutionStdImprimante(), 1);
    EXPECT_EQ(Record().hRes, 72);
}

TEST_F(Printing, TheCachedMaximumRecordIsReusedUntilTheConfigurationChanges)
{
    ASSERT_NE(DoJobImprimante(1, 1, 0), nullptr);
    EXPECT_NE(GlobalHPrintMax, nullptr);
    // New settings alone do not empty the cache. The record stays at 150 until
    // JeTePreviensConfigImprimanteChange drops GlobalHPrintMax, and the next call then asks again
    // and gets 600.
    settings_.maxResolution = 600;
    Apply();
    EXPECT_EQ(FixeResolutionMaxImprimante(), 0) << "the cache: nothing changed";
    EXPECT_EQ(Record().hRes, 150);
    JeTePreviensConfigImprimanteChange();
    EXPECT_EQ(GlobalHPrintMax, nullptr);
    EXPECT_EQ(FixeResolutionMaxImprimante(), 1);
    EXPECT_EQ(Record().hRes, 600);
}

// The three jobs share one record, with no Reset between them, because a refused copy count falls
// back on the count already held there.
TEST_F(Printing, PageRangeAndCopiesFromThePrintDialog)
{
    settings_.copies = 50;
    settings_.firstPage = 2;
    settings_.lastPage = 1;
    Apply();
    ASSERT_NE(DoJobImprimante(1, 3, 1), nullptr);
    EXPECT_EQ(Record().iCopies, 1) << "50 copies keep the previous count (1 for a new record)";
    EXPECT_EQ(Record().iFstPage, 2);
    // The range 2 to 1 is empty, so the end is opened up to 9999 and the chosen first page is
    // kept.
    EXPECT_EQ(Record().iLstPage, 9999) << "a last page below the first";
    settings_.copies = 3;
    settings_.firstPage = 0;
    settings_.lastPage = 4;
    Apply();
    ASSERT_NE(DoJobImprimante(1, 3, 1), nullptr);
    EXPECT_EQ(Record().iCopies, 3);
    // A first page of 0 is raised to 1.
    EXPECT_EQ(Record().iFstPage, 1);
    EXPECT_EQ(Record().iLstPage, 4);
    settings_.copies = 50;
    Apply();
    ASSERT_NE(DoJobImprimante(1, 3, 1), nullptr);
    EXPECT_EQ(Record().iCopies, 3) << "the previous count";
}

TEST_F(Printing, ThePageRectangleAtTheRecordsResolution)
{
    settings_.paperWidth = 560;
    settings_.paperHeight = 800;
    settings_.marginLeft = settings_.marginTop = settings_.marginRight = settings_.marginBottom = 0;
    Apply();
    // No setup file has been written, so the record is built from the printer's paper: 560 x 800
    // points without margins, which at 72 dpi are the same numbers in pixels.
    ReadPrmPrint();
    ASSERT_NE(GlobalHPrint, nullptr);
    EXPECT_EQ(Record().hRes, 72);
    EXPECT_EQ(Record().rPage.bottom, 800);
    EXPECT_EQ(Record().rPage.right, 560);
    auto* r = reinterpret_cast<TPrint*>(*GlobalHPrint);
    // Record() is read-only, so the resolution is changed through the handle itself. The rectangle
    // follows when CalculeAirePagePrint is called.
    r->hRes = r->vRes = 300;
    CalculeAirePagePrint(GlobalHPrint);
    EXPECT_EQ(Record().rPage.top, 0);
    EXPECT_EQ(Record().rPage.left, 0);
    // 800 * 300 / 72 = 3333.3 and 560 * 300 / 72 = 2333.3, both cut to whole pixels.
    EXPECT_EQ(Record().rPage.bottom, 3333);
    EXPECT_EQ(Record().rPage.right, 2333);
}

TEST_F(Printing, CancelledDialogsPrintNothing)
{
    settings_.printAccepted = false;
    Apply();
    EXPECT_EQ(DoJobImprimante(1, 2, 1), nullptr);
    EXPECT_FALSE(ScratchFolder::exists(settings_.outputPath));
    EXPECT_EQ(isOpen, 0) << "the session is closed again";
    settings_.pageSetupAccepted = false;
    Apply();
    // Frees the record so that the second job starts without one, the case in which the page setup
    // has to be answered.
    LibereHandle(&GlobalHPrint);
    EXPECT_EQ(DoJobImprimante(1, 2, 1), nullptr) << "without a record the page setup must be accepted first";
    EXPECT_TRUE(alerts_.messages().empty());
}

TEST_F(Printing, CancellingDuringPrintingEndsTheDocumentSilently)
{
    Handle record = DoJobImprimante(1, 1, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(NouvellePageImprimante(record, 0));
    EXPECT_EQ(ImprimePageImprimante(), 0);
    // Set after a page has been printed, so closing the document is what meets the error. A cancel
    // still counts as a normal close: the result is 1 and no alert appears.
    PrSetError(kPMCancel);  // what the printing system says when the user cancels
    EXPECT_EQ(FermeImprimante(), 1);
    EXPECT_TRUE(alerts_.messages().empty());
    EXPECT_EQ(PrtPort, nullptr);
    EXPECT_EQ(isOpen, 0);
    // Pages outside a document are refused.
    EXPECT_EQ(ImprimePageImprimante(), 0);
    // The call returns 0 here just as it does for a printed page, so the alert is what tells a
    // refusal apart.
    ASSERT_EQ(alerts_.messages().size(), 1u);
    EXPECT_EQ(alerts_.messages()[0], "ImprimePageImprimante: Printer not open");
}

TEST_F(Printing, AnOrientationChosenInThePageSetupTurnsThePage)
{
    settings_.orientation = kPMLandscape;
    Apply();
    // A stand-alone block put in the cache as a marker; its contents do not matter. The accepted
    // page setup has to drop it, or a later job could bring back a record with the old
    // orientation.
    GlobalHPrintMax = NewHandleMemClear(sizeof(TPrint), FourCC('t', 'e', 's', 't'));
    EXPECT_EQ(DoMiseEnPage(), 1);
    EXPECT_EQ(GlobalHPrintMax, nullptr) << "an accepted page setup forgets the cached records";
    // Turned, the printable area is 756 points wide and 576 high.
    EXPECT_GT(Record().rPage.right, Record().rPage.bottom);
    Handle record = DoJobImprimante(1, 1, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(NouvellePageImprimante(record, 0));
    EXPECT_EQ(orientationBak, kPMLandscape);
    EXPECT_EQ(ImprimePageImprimante(), 0);
    EXPECT_EQ(FermeImprimante(), 1);
    if (HaveTool("pdfinfo")) {
        std::string info = RunTool("pdfinfo '" + settings_.outputPath + "'");
        EXPECT_NE(info.find("792 x 612 pts"), std::string::npos) << info;
    }
}

TEST_F(Printing, WithoutAPrinterTheMessageIsShownOnce)
{
    settings_.printerAvailable = false;
    Apply();
    EXPECT_EQ(DoJobImprimante(1, 1, 1), nullptr);
    ASSERT_FALSE(alerts_.messages().empty());
    EXPECT_EQ(alerts_.messages()[0],
              "PRERR001 : No default printer selected, please select a default printer in your system setup.");
    // Cleared so that the check below counts new messages; both later attempts must fail silently.
    alerts_.clear();
    EXPECT_EQ(DoMiseEnPage(), 0);
    EXPECT_EQ(DoJobImprimante(1, 1, 1), nullptr);
    EXPECT_TRUE(alerts_.messages().empty());
    EXPECT_EQ(PrError(), kPMNoDefaultPrinter) << "a printer that did not open does not look opened";
    // The printer is back but its session is not valid. This is another error with its own
    // message, and it is shown although the first one has been used up.
    settings_.printerAvailable = true;
    settings_.sessionValid = false;
    Apply();
    EXPECT_EQ(OuvrePrinterDriver(), kPMInvalidPrintSession);
    ASSERT_EQ(alerts_.messages().size(), 1u);
    EXPECT_EQ(alerts_.messages()[0].substr(0, 8), "PRERR002");
}

TEST_F(Printing, TheSavedSetupIsReadOrReplacedByTheDefaults)
{
    struct Case {
        const char* what;
        std::string file;
        short expectedRight;     // the page rectangle's right at 72 dpi
        const char* alert;       // "" for none
    };
    // Turned Letter paper gives 792 - 36 = 756 at 72 dpi and the default upright page 612 - 36 =
    // 576, so the right edge alone shows whether the file was used.
    std::string landscape = "ZPF1 612 792 18 18 18 18 72 72 2", settings = "ZPS1 1 9999 2";
    std::string huge = "HPrintCarbon1.1";
    // A length close to 4 GB with 4 bytes behind it: the reader has to give up and use the
    // defaults, not act on the number.
    Be32(huge, 0xFFFFFFF0u);
    // The signature case keeps both blocks intact, so the signature alone rejects it. The cut file
    // holds 15 + 4 bytes and then 11 of the format's 32. Damaged settings cost just the settings:
    // the landscape format before them is kept.
    std::vector<Case> cases = {
        {"a saved landscape setup", Prm(landscape, settings), 756, ""},
        {"another signature", "HPrintCarbon1.0" + Prm(landscape, settings).substr(15), 576, ""},
        {"a length past any setup", huge + "ZPF1", 576, ""},
        {"a cut block", Prm(landscape, settings).substr(0, 30), 576, ""},
        {"a damaged page format", Prm("ZPF1 nonsense", settings), 576, "PMUnflattenPageFormat err -30876"},
        {"damaged print settings", Prm(landscape, "ZPS1 x"), 756, "PMUnflattenPrintSettings err -30877"},
        {"an empty file", "", 576, ""},
    };
    for (const Case& c : cases) {
        Reset();
        alerts_.clear();
        WritePrm(c.file);
        ReadPrmPrint();
        ASSERT_NE(GlobalHPrint, nullptr) << c.what;
        EXPECT_EQ(Record().rPage.right, c.expectedRight) << c.what;
        // Whatever the file held, the record ends up with both a format and settings; the defaults
        // fill in what could not be read.
        EXPECT_NE(Record().pageFormat, 0u) << c.what;
        EXPECT_NE(Record().printSettings, 0u) << c.what;
        if (c.alert[0] == 0) {
            EXPECT_TRUE(alerts_.messages().empty()) << c.what;
        } else {
            ASSERT_EQ(alerts_.messages().size(), 1u) << c.what;
            EXPECT_EQ(alerts_.messages()[0], c.alert) << c.what;
        }
        EXPECT_EQ(isOpen, 0) << c.what;
    }
    // The reader's own result for a file of another kind.
    FILE* f = std::fopen(scratch_.write("other.prm", "HPrintCarbon2.0xxxx").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The reader leaves the file open on failure; closing it is up to the caller.
    EXPECT_EQ(CarboniseReadHPrint(f, GlobalHPrint), -1);
    std::fclose(f);
}

TEST_F(Printing, WithoutAnyValidPaperTheBuiltInDefaultsApply)
{
    // Margins of 400 + 400 exceed the 612 points of the width, which leaves no printable area.
    settings_.marginLeft = settings_.marginRight = 400;  // wider than the paper: no valid format
    Apply();
    ReadPrmPrint();
    ASSERT_NE(GlobalHPrint, nullptr);
    EXPECT_EQ(Record().hRes, 72);
    EXPECT_EQ(Record().rPage.bottom, 800);
    // 560 and not Letter's 576: these are fixed numbers and owe nothing to the printer's paper.
    EXPECT_EQ(Record().rPage.right, 560);
    EXPECT_EQ(Record().rPaper.top, -14);
    EXPECT_EQ(Record().rPaper.right, 582);
    EXPECT_EQ(Record().savedPage.right, 560);
}
}  // namespace
