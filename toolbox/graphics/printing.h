// The printing system as the program sees it: print sessions, page formats, print settings, the
// current printer and its resolutions, the page-setup and print dialogs, documents and pages.
//
// "The printer" is a PDF file: a document's pages are drawn, each into a 32-bit port at the page
// format's resolution, and written into the file as pages of the paper's size when they end.
// The dialogs are not shown: they take their answers from the settings below, which a host (the
// headless browser, a test) sets beforehand. Page formats and print settings are numbered
// references (32-bit, as the print record keeps them), valid until released.
#pragma once

#include "toolbox/mac_types.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>
#include <string>

typedef struct OpaquePMPrintSession* PMPrintSession;
typedef uint32_t PMPageFormat;     // 0: none
typedef uint32_t PMPrintSettings;  // 0: none
typedef uint32_t PMPrinter;

enum : OSStatus {
    kPMGeneralError = -30870,
    kPMNoDefaultPrinter = -30872,
    kPMNotImplemented = -30873,  // the printer cannot tell
    kPMNoSuchEntry = -30874,
    kPMInvalidPrintSession = -30879,
    kPMInvalidPageFormat = -30876,
    kPMInvalidPrintSettings = -30877,
    kPMCancel = 128,              // the user cancelled
    kPMOutOfScope = -30871,       // a call made outside its document or page
};

enum : uint16_t { kPMPortrait = 1, kPMLandscape = 2 };

struct PMRect {
    double top, left, bottom, right;
};

struct PMResolution {
    double hRes, vRes;
};

// What the printing system answers. Paper sizes and margins are in points (1/72 inch).
struct ToolboxPrinterSettings {
    bool printerAvailable = true;   // false: no default printer
    bool sessionValid = true;       // false: sessions cannot be created (no working driver)
    double paperWidth = 612;        // US letter
    double paperHeight = 792;
    double marginLeft = 18, marginTop = 18, marginRight = 18, marginBottom = 18;
    double maxResolution = 300;     // 0: the printer cannot tell
    double defaultResolution = 300; // 0: the printer cannot tell
    // The dialogs' answers: accepted, and what the print dialog asks for.
    bool pageSetupAccepted = true;
    bool printAccepted = true;
    uint16_t orientation = kPMPortrait;  // chosen in the page-setup dialog
    uint32_t firstPage = 1;
    uint32_t lastPage = 9999;
    uint32_t copies = 1;
    // Where documents are written; a document replaces the file.
    std::string outputPath = "print.pdf";
};
void ToolboxSetPrinterSettings(const ToolboxPrinterSettings& settings);
const ToolboxPrinterSettings& ToolboxPrinterSettingsNow();
// The job name given last to print settings (the print dialog names the job).
std::string ToolboxLastJobName();

OSStatus PMCreateSession(PMPrintSession* session);
OSStatus PMRelease(PMPrintSession session);
OSStatus PMReleasePageFormat(PMPageFormat format);
OSStatus PMReleasePrintSettings(PMPrintSettings settings);
OSStatus PMSessionError(PMPrintSession session);
OSStatus PMSessionSetError(PMPrintSession session, OSStatus error);

OSStatus PMCreatePageFormat(PMPageFormat* format);
OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format);
OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, Boolean* changed);
OSStatus PMCreatePrintSettings(PMPrintSettings* settings);
OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings);

// Rectangles of the page format, in dots of its resolution: the paper (top and left negative:
// the sheet's corner seen from the printable area's) and the printable page (top and left 0).
OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect* rect);
OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect* rect);
OSStatus PMGetResolution(PMPageFormat format, PMResolution* resolution);
OSStatus PMSetResolution(PMPageFormat format, const PMResolution* resolution);
OSStatus PMGetOrientation(PMPageFormat format, uint16_t* orientation);
OSStatus PMSetOrientation(PMPageFormat format, uint16_t orientation, Boolean lock);

OSStatus PMGetFirstPage(PMPrintSettings settings, uint32_t* first);
OSStatus PMGetLastPage(PMPrintSettings settings, uint32_t* last);
OSStatus PMGetCopies(PMPrintSettings settings, uint32_t* copies);
OSStatus PMSetJobName(PMPrintSettings settings, const char* name);

OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter* printer);
// The tags 'maxs' (the maximum square resolution) and 'dftr' (the default resolution).
OSStatus PMPrinterGetPrinterResolution(PMPrinter printer, OSType tag, PMResolution* resolution);

// The dialogs: accepted is the setting's answer; an accepted page setup takes the settings'
// orientation, an accepted print dialog their page range and copies.
OSStatus PMSessionPageSetupDialog(PMPrintSession session, PMPageFormat format, Boolean* accepted);
OSStatus PMSessionPrintDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format,
                              Boolean* accepted);

// Documents and pages. A page's port is current for drawing between BeginPage and EndPage (in
// the page rectangle's coordinates, at the page format's resolution).
OSStatus PMSessionBeginDocument(PMPrintSession session, PMPrintSettings settings, PMPageFormat format);
OSStatus PMSessionEndDocument(PMPrintSession session);
OSStatus PMSessionBeginPage(PMPrintSession session, PMPageFormat format, const PMRect* pageFrame);
OSStatus PMSessionEndPage(PMPrintSession session);
OSStatus PMSessionGetGraphicsContext(PMPrintSession session, CGrafPtr* port);
// Pages written into the session's open document so far.
long ToolboxPrintedPageCount(PMPrintSession session);

// Page formats and print settings as bytes (the saved print setup): a short text of this
// system's own form. Unflattening malformed bytes gives kPMInvalidPageFormat or
// kPMInvalidPrintSettings and no reference.
OSStatus PMFlattenPageFormat(PMPageFormat format, std::string* bytes);
OSStatus PMUnflattenPageFormat(const void* bytes, long size, PMPageFormat* format);
OSStatus PMFlattenPrintSettings(PMPrintSettings settings, std::string* bytes);
OSStatus PMUnflattenPrintSettings(const void* bytes, long size, PMPrintSettings* settings);
