// The print session stand-in: page formats and print settings by reference, the dialogs answered
// from settings, and documents written as PDF files through cairo, one raster page port a page.
#include "toolbox/graphics/printing.h"

#include "toolbox/graphics/ports.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

// Runs a print job from page format to finished PDF. Page formats and print settings live in two
// maps and are known to callers by number, while a session is a heap object that holds the open
// document and the open page. The order is begin document, then begin page, draw and end page for
// each sheet, then end document; a call out of that order gets kPMOutOfScope. Beginning a page
// makes an offscreen world the size of the sheet, and ending it paints those pixels onto a PDF
// page. The shared printer settings supply the paper, the dialog answers, the output path and
// whether a session can be created at all.
struct OpaquePMPrintSession {
    OSStatus error = noErr;
    cairo_surface_t* pdf = nullptr;  // the open document
    GWorldPtr page = nullptr;        // the open page's port
    // Copied from the page format when the page begins, like the size below, so changing or
    // releasing the format while the page is open does not affect how it is written.
    PMResolution pageResolution = {72, 72};
    double pageWidth = 0, pageHeight = 0;  // the open page's paper, in points
    // Counts the pages that ended without error. Beginning a document sets it to 0 and ending one
    // leaves it, so the total can still be read afterwards.
    long pages = 0;
};

namespace {
// Sizes and margins stay those of the upright sheet whatever the orientation; SheetOf turns them
// when they are read, so switching the orientation back and forth loses nothing.
struct PageFormatRecord {
    double paperWidth = 0, paperHeight = 0;  // portrait, points; 0 until defaulted
    double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    PMResolution resolution = {72, 72};
    uint16_t orientation = kPMPortrait;
};

struct PrintSettingsRecord {
    uint32_t firstPage = 1;
    uint32_t lastPage = 9999;
    uint32_t copies = 1;
    std::string jobName;
};

ToolboxPrinterSettings gPrinter;
std::map<uint32_t, PageFormatRecord> gFormats;
std::map<uint32_t, PrintSettingsRecord> gSettings;
// Formats and settings draw from this one counter, so a number given to a format is not also given
// to a settings record. It starts at 1, which leaves 0 for "none", the value the unflatten calls
// give on failure.
uint32_t gNextReference = 1;
// Kept apart from the settings records, so the name can still be read after its record is
// released.
std::string gLastJobName;

// Null for an unknown or released reference. The pointer stays good while other formats are added,
// since map entries do not move, but not after this one is erased.
PageFormatRecord* FormatOf(PMPageFormat format)
{
    auto found = gFormats.find(format);
    return found == gFormats.end() ? nullptr : &found->second;
}

PrintSettingsRecord* SettingsOf(PMPrintSettings settings)
{
    auto found = gSettings.find(settings);
    return found == gSettings.end() ? nullptr : &found->second;
}

// The sheet as oriented, and its margins, in points.
struct Sheet {
    double width, height, left, top, right, bottom;
};

// Landscape turns the sheet a quarter: width and height swap and each margin moves to the next
// edge. A 612 x 792 sheet with margins left 10, top 20, right 30, bottom 40 becomes 792 x 612 with
// left 20, top 30, right 40, bottom 10.
Sheet SheetOf(const PageFormatRecord& f)
{
    if (f.orientation == kPMLandscape)
        return {f.paperHeight, f.paperWidth, f.marginTop, f.marginRight, f.marginBottom, f.marginLeft};
    return {f.paperWidth, f.paperHeight, f.marginLeft, f.marginTop, f.marginRight, f.marginBottom};
}

// A new record fails here until it has been defaulted, because its paper is 0 x 0. Margins must
// leave some printable area: 306 + 306 on a 612 wide sheet is refused. A NaN fails too, since each
// comparison with it is false.
bool Valid(const PageFormatRecord& f)
{
    return f.paperWidth > 0 && f.paperHeight > 0 && f.resolution.hRes > 0 && f.resolution.vRes > 0 &&
           f.marginLeft + f.marginRight < f.paperWidth && f.marginTop + f.marginBottom < f.paperHeight;
}

// Drops the open page without writing it; does nothing when there is none. If the page is the
// current port, that is cleared first, or later drawing calls would go to a disposed world.
void ReleasePage(PMPrintSession session)
{
    if (session->page != nullptr) {
        CGrafPtr current = nullptr;
        GetPort(&current);
        if (current == session->page) SetPort(nullptr);
        DisposeGWorld(session->page);
        session->page = nullptr;
    }
}

// False for NaN, the infinities and magnitudes of a million or more.
bool Finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e6; }
}  // namespace

void ToolboxSetPrinterSettings(const ToolboxPrinterSettings& settings) { gPrinter = settings; }
const ToolboxPrinterSettings& ToolboxPrinterSettingsNow() { return gPrinter; }
std::string ToolboxLastJobName() { return gLastJobName; }

OSStatus PMCreateSession(PMPrintSession* session)
{
    if (session == nullptr) return paramErr;
    *session = nullptr;
    // The result is already null here, so both refusals leave the caller with no session. On
    // success the caller owns it and hands it back to PMRelease.
    if (!gPrinter.sessionValid) return kPMInvalidPrintSession;
    if (!gPrinter.printerAvailable) return kPMNoDefaultPrinter;
    *session = new OpaquePMPrintSession;
    return noErr;
}

// A document still open is finished, keeping the pages already ended; a page still open is
// dropped. Errors from cairo are not reported on this path, so call PMSessionEndDocument first to
// learn of them.
OSStatus PMRelease(PMPrintSession session)
{
    if (session == nullptr) return paramErr;
    ReleasePage(session);
    if (session->pdf != nullptr) {
        cairo_surface_finish(session->pdf);
        cairo_surface_destroy(session->pdf);
    }
    delete session;
    return noErr;
}

OSStatus PMReleasePageFormat(PMPageFormat format)
{
    return gFormats.erase(format) ? OSStatus(noErr) : kPMInvalidPageFormat;
}

OSStatus PMReleasePrintSettings(PMPrintSettings settings)
{
    return gSettings.erase(settings) ? OSStatus(noErr) : kPMInvalidPrintSettings;
}

OSStatus PMSessionError(PMPrintSession session) { return session == nullptr ? kPMInvalidPrintSession : session->error; }

// Only stores the value for PMSessionError; the document and page calls here neither read nor
// change it.
OSStatus PMSessionSetError(PMPrintSession session, OSStatus error)
{
    if (session == nullptr) return kPMInvalidPrintSession;
    session->error = error;
    return noErr;
}

OSStatus PMCreatePageFormat(PMPageFormat* format)
{
    if (format == nullptr) return paramErr;
    *format = gNextReference++;
    gFormats[*format] = PageFormatRecord();
    return noErr;
}

OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format)
{
    PageFormatRecord* f = FormatOf(format);
    if (session == nullptr) return kPMInvalidPrintSession;
    if (f == nullptr) return kPMInvalidPageFormat;
    // The values are copied, so later changes to the printer settings do not reach formats already
    // defaulted. Resolution and orientation are reset as well, so set them after this call, not
    // before.
    f->paperWidth = gPrinter.paperWidth;
    f->paperHeight = gPrinter.paperHeight;
    f->marginLeft = gPrinter.marginLeft;
    f->marginTop = gPrinter.marginTop;
    f->marginRight = gPrinter.marginRight;
    f->marginBottom = gPrinter.marginBottom;
    f->resolution = {72, 72};
    f->orientation = kPMPortrait;
    return noErr;
}

// Checks without repairing: an unusable format gives an error, and `changed` is false in every
// case.
OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, Boolean* changed)
{
    if (changed != nullptr) *changed = false;
    PageFormatRecord* f = FormatOf(format);
    if (session == nullptr) return kPMInvalidPrintSession;
    if (f == nullptr || !Valid(*f)) return kPMInvalidPageFormat;
    return noErr;
}

OSStatus PMCreatePrintSettings(PMPrintSettings* settings)
{
    if (settings == nullptr) return paramErr;
    *settings = gNextReference++;
    gSettings[*settings] = PrintSettingsRecord();
    return noErr;
}

OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings)
{
    PrintSettingsRecord* s = SettingsOf(settings);
    if (session == nullptr) return kPMInvalidPrintSession;
    if (s == nullptr) return kPMInvalidPrintSettings;
    *s = PrintSettingsRecord();
    return noErr;
}

// The origin is the corner of the printable area, so the paper's top and left are negative or
// zero. For 612 x 792 points with 18 point margins at 144 dpi the factor is 2, giving top -36,
// left -36, bottom 1548, right 1188.
OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect* rect)
{
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr || rect == nullptr) return kPMInvalidPageFormat;
    Sheet s = SheetOf(*f);
    double h = f->resolution.hRes / 72, v = f->resolution.vRes / 72;
    *rect = {-s.top * v, -s.left * h, (s.height - s.top) * v, (s.width - s.left) * h};
    return noErr;
}

// The printable area in the same coordinates as the paper rectangle, so it starts at 0, 0. The
// sheet of 612 x 792 with 18 point margins at 144 dpi gives bottom 1512 and right 1152.
OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect* rect)
{
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr || rect == nullptr) return kPMInvalidPageFormat;
    Sheet s = SheetOf(*f);
    double h = f->resolution.hRes / 72, v = f->resolution.vRes / 72;
    *rect = {0, 0, (s.height - s.top - s.bottom) * v, (s.width - s.left - s.right) * h};
    return noErr;
}

OSStatus PMGetResolution(PMPageFormat format, PMResolution* resolution)
{
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr || resolution == nullptr) return kPMInvalidPageFormat;
    *resolution = f->resolution;
    return noErr;
}

OSStatus PMSetResolution(PMPageFormat format, const PMResolution* resolution)
{
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr || resolution == nullptr) return kPMInvalidPageFormat;
    // Written as a negated range test so that a NaN is refused along with values outside 1 to
    // 2400.
    if (!(resolution->hRes >= 1 && resolution->hRes <= 2400 && resolution->vRes >= 1 && resolution->vRes <= 2400))
        return paramErr;
    f->resolution = *resolution;
    return noErr;
}

OSStatus PMGetOrientation(PMPageFormat format, uint16_t* orientation)
{
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr || orientation == nullptr) return kPMInvalidPageFormat;
    *orientation = f->orientation;
    return noErr;
}

// Changes only the flag; the stored paper and margins stay upright. The last argument is ignored.
OSStatus PMSetOrientation(PMPageFormat format, uint16_t orientation, Boolean)
{
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr) return kPMInvalidPageFormat;
    if (orientation != kPMPortrait && orientation != kPMLandscape) return paramErr;
    f->orientation = orientation;
    return noErr;
}

OSStatus PMGetFirstPage(PMPrintSettings settings, uint32_t* first)
{
    PrintSettingsRecord* s = SettingsOf(settings);
    if (s == nullptr || first == nullptr) return kPMInvalidPrintSettings;
    *first = s->firstPage;
    return noErr;
}

OSStatus PMGetLastPage(PMPrintSettings settings, uint32_t* last)
{
    PrintSettingsRecord* s = SettingsOf(settings);
    if (s == nullptr || last == nullptr) return kPMInvalidPrintSettings;
    *last = s->lastPage;
    return noErr;
}

OSStatus PMGetCopies(PMPrintSettings settings, uint32_t* copies)
{
    PrintSettingsRecord* s = SettingsOf(settings);
    if (s == nullptr || copies == nullptr) return kPMInvalidPrintSettings;
    *copies = s->copies;
    return noErr;
}

OSStatus PMSetJobName(PMPrintSettings settings, const char* name)
{
    PrintSettingsRecord* s = SettingsOf(settings);
    if (s == nullptr) return kPMInvalidPrintSettings;
    // A null name is stored as an empty one.
    s->jobName = name != nullptr ? name : "";
    gLastJobName = s->jobName;
    return noErr;
}

OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter* printer)
{
    if (session == nullptr) return kPMInvalidPrintSession;
    if (printer == nullptr) return paramErr;
    // Asked again here because the settings may have changed since the session was created. The
    // one printer has the reference 1, the only value PMPrinterGetPrinterResolution accepts.
    if (!gPrinter.printerAvailable) return kPMNoDefaultPrinter;
    *printer = 1;
    return noErr;
}

OSStatus PMPrinterGetPrinterResolution(PMPrinter printer, OSType tag, PMResolution* resolution)
{
    if (printer != 1 || resolution == nullptr) return paramErr;
    // An unknown tag becomes -1 and reports no such entry, while a setting of 0 for a known tag
    // reports not implemented. Either way `resolution` is left untouched.
    double dpi = tag == FourCC('m', 'a', 'x', 's') ? gPrinter.maxResolution
                 : tag == FourCC('d', 'f', 't', 'r') ? gPrinter.defaultResolution
                                                     : -1;
    if (dpi < 0) return kPMNoSuchEntry;
    if (dpi == 0) return kPMNotImplemented;
    *resolution = {dpi, dpi};
    return noErr;
}

OSStatus PMSessionPageSetupDialog(PMPrintSession session, PMPageFormat format, Boolean* accepted)
{
    if (accepted != nullptr) *accepted = false;
    PageFormatRecord* f = FormatOf(format);
    if (session == nullptr) return kPMInvalidPrintSession;
    if (f == nullptr) return kPMInvalidPageFormat;
    // Cancelling is not an error: the result is noErr, `accepted` is false and the format keeps
    // its orientation.
    if (gPrinter.pageSetupAccepted) f->orientation = gPrinter.orientation;
    if (accepted != nullptr) *accepted = gPrinter.pageSetupAccepted;
    return noErr;
}

OSStatus PMSessionPrintDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format,
                              Boolean* accepted)
{
    if (accepted != nullptr) *accepted = false;
    PrintSettingsRecord* s = SettingsOf(settings);
    if (session == nullptr) return kPMInvalidPrintSession;
    if (s == nullptr) return kPMInvalidPrintSettings;
    if (FormatOf(format) == nullptr) return kPMInvalidPageFormat;
    // Range and copies are written only on acceptance, so a cancelled dialog leaves the settings
    // as they were.
    if (gPrinter.printAccepted) {
        s->firstPage = gPrinter.firstPage;
        s->lastPage = gPrinter.lastPage;
        s->copies = gPrinter.copies;
    }
    if (accepted != nullptr) *accepted = gPrinter.printAccepted;
    return noErr;
}

// The settings must exist, but their page range and copies are not applied here. One document may
// be open per session.
OSStatus PMSessionBeginDocument(PMPrintSession session, PMPrintSettings settings, PMPageFormat format)
{
    if (session == nullptr) return kPMInvalidPrintSession;
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr || !Valid(*f)) return kPMInvalidPageFormat;
    if (SettingsOf(settings) == nullptr) return kPMInvalidPrintSettings;
    if (session->pdf != nullptr) return kPMOutOfScope;
    Sheet s = SheetOf(*f);
    cairo_surface_t* pdf = cairo_pdf_surface_create(gPrinter.outputPath.c_str(), s.width, s.height);
    // cairo reports failure through the status of the surface it returns, not through null, so
    // even a failed surface is destroyed.
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pdf);
        return kPMGeneralError;
    }
    session->pdf = pdf;
    session->pages = 0;
    return noErr;
}

OSStatus PMSessionEndDocument(PMPrintSession session)
{
    if (session == nullptr) return kPMInvalidPrintSession;
    if (session->pdf == nullptr) return kPMOutOfScope;
    // A page not ended by now is discarded, not written.
    ReleasePage(session);
    cairo_surface_finish(session->pdf);
    // Read between finish and destroy: finishing writes the last of the file and can fail, and
    // after the destroy the surface may no longer be asked.
    cairo_status_t status = cairo_surface_status(session->pdf);
    cairo_surface_destroy(session->pdf);
    session->pdf = nullptr;
    return status == CAIRO_STATUS_SUCCESS ? OSStatus(noErr) : kPMGeneralError;
}

// The format may differ from the one the document began with, since each page sets its own size
// when it ends. The last argument is ignored.
OSStatus PMSessionBeginPage(PMPrintSession session, PMPageFormat format, const PMRect*)
{
    if (session == nullptr) return kPMInvalidPrintSession;
    if (session->pdf == nullptr || session->page != nullptr) return kPMOutOfScope;
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr || !Valid(*f)) return kPMInvalidPageFormat;
    PMRect paper, page;
    PMGetAdjustedPaperRect(format, &paper);
    PMGetAdjustedPageRect(format, &page);
    if (!Finite(paper.top) || !Finite(paper.left) || !Finite(paper.bottom) || !Finite(paper.right)) return paramErr;
    // Rounded outwards so that the pixels cover the whole sheet: a left edge of -18.5 becomes -19.
    // With 612 x 792 points and 18 point margins at 72 dpi the world runs from (-18, -18) to right
    // 594, bottom 774, so local (0, 0) is the printable corner.
    Rect bounds = {short(std::floor(paper.top)), short(std::floor(paper.left)), short(std::ceil(paper.bottom)),
                   short(std::ceil(paper.right))};
    GWorldPtr world = nullptr;
    // No flags are given, so the world starts white and the margins print blank.
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || world == nullptr) return memFullErr;
    // Drawing stays inside the printable area, as on paper.
    CGrafPtr saved = nullptr;
    GDHandle savedDevice = nullptr;
    // ClipRect works on the current port, so the world is made current just for that and the
    // caller's port and device are put back. The caller gets the page's port from
    // PMSessionGetGraphicsContext.
    GetGWorld(&saved, &savedDevice);
    SetGWorld(world, nullptr);
    Rect printable = {0, 0, short(page.bottom), short(page.right)};
    ClipRect(&printable);
    SetGWorld(saved, savedDevice);
    Sheet s = SheetOf(*f);
    // The session takes the world only once everything has succeeded; an earlier return leaves no
    // page open.
    session->page = world;
    session->pageResolution = f->resolution;
    session->pageWidth = s.width;
    session->pageHeight = s.height;
    return noErr;
}

OSStatus PMSessionEndPage(PMPrintSession session)
{
    if (session == nullptr) return kPMInvalidPrintSession;
    if (session->pdf == nullptr || session->page == nullptr) return kPMOutOfScope;
    // Must come before any drawing on this page, as cairo applies the size to the current page
    // only while it is empty.
    cairo_pdf_surface_set_size(session->pdf, session->pageWidth, session->pageHeight);
    cairo_t* cr = cairo_create(session->pdf);
    cairo_surface_t* pixels = QDPixMapSurface(GetGWorldPixMap(session->page));
    OSStatus result = noErr;
    if (pixels == nullptr) {
        result = kPMGeneralError;
    } else {
        cairo_surface_flush(pixels);
        // Turns pixels into points: at 144 dpi the factor is 0.5, so 1224 pixels across become 612
        // points. The source is placed at 0, 0 because the first pixel is the corner of the sheet,
        // not of the printable area.
        cairo_scale(cr, 72.0 / session->pageResolution.hRes, 72.0 / session->pageResolution.vRes);
        cairo_set_source_surface(cr, pixels, 0, 0);
        cairo_paint(cr);
        cairo_show_page(cr);
        // A cairo context keeps its first error, so one check covers the scaling, the painting and
        // the page output.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) result = kPMGeneralError;
    }
    // The context holds the pixel surface as its source, so it goes before the world that owns
    // those pixels. The page is closed even after a failure, which lets the next one begin.
    cairo_destroy(cr);
    ReleasePage(session);
    if (result == noErr) session->pages++;
    return result;
}

// Gives null along with kPMOutOfScope when no page is open. The session keeps ownership, and the
// port is gone once the page ends.
OSStatus PMSessionGetGraphicsContext(PMPrintSession session, CGrafPtr* port)
{
    if (session == nullptr) return kPMInvalidPrintSession;
    if (port == nullptr) return paramErr;
    *port = session->page;
    return session->page != nullptr ? OSStatus(noErr) : kPMOutOfScope;
}

long ToolboxPrintedPageCount(PMPrintSession session) { return session != nullptr ? session->pages : 0; }

OSStatus PMFlattenPageFormat(PMPageFormat format, std::string* bytes)
{
    PageFormatRecord* f = FormatOf(format);
    if (f == nullptr || bytes == nullptr) return kPMInvalidPageFormat;
    char text[256];
    // Three decimals are kept, so 595.2756 reads back as 595.276.
    std::snprintf(text, sizeof text, "ZPF1 %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %u", f->paperWidth, f->paperHeight,
                  f->marginLeft, f->marginTop, f->marginRight, f->marginBottom, f->resolution.hRes,
                  f->resolution.vRes, unsigned(f->orientation));
    *bytes = text;
    return noErr;
}

OSStatus PMUnflattenPageFormat(const void* bytes, long size, PMPageFormat* format)
{
    if (format == nullptr) return paramErr;
    *format = 0;
    // At most 255 bytes, leaving room in the buffer for the terminating zero that sscanf needs and
    // the input may lack.
    if (bytes == nullptr || size <= 0 || size > 255) return kPMInvalidPageFormat;
    char text[256];
    std::memcpy(text, bytes, size_t(size));
    text[size] = 0;
    PageFormatRecord f;
    unsigned orientation = 0;
    int end = 0;
    // %n stores how many characters were read and is not counted in the result, hence 9. Comparing
    // it with the size refuses trailing bytes, and also an embedded zero, where the scan stops
    // early.
    if (std::sscanf(text, "ZPF1 %lf %lf %lf %lf %lf %lf %lf %lf %u%n", &f.paperWidth, &f.paperHeight, &f.marginLeft,
                    &f.marginTop, &f.marginRight, &f.marginBottom, &f.resolution.hRes, &f.resolution.vRes,
                    &orientation, &end) != 9 ||
        end != size)
        return kPMInvalidPageFormat;
    double values[] = {f.paperWidth, f.paperHeight, f.marginLeft, f.marginTop, f.marginRight, f.marginBottom};
    // Zero passes, so a format flattened before it was defaulted still reads back; Valid turns it
    // away later, when it is validated or printed with.
    for (double v : values)
        if (!Finite(v) || v < 0 || v > 14400) return kPMInvalidPageFormat;
    if (!(f.resolution.hRes >= 1 && f.resolution.hRes <= 2400 && f.resolution.vRes >= 1 && f.resolution.vRes <= 2400) ||
        (orientation != kPMPortrait && orientation != kPMLandscape))
        return kPMInvalidPageFormat;
    f.orientation = uint16_t(orientation);
    *format = gNextReference++;
    // Stored only after every check, so refused bytes leave no record behind and the reference
    // stays 0.
    gFormats[*format] = f;
    return noErr;
}

// The job name is not part of the text, so settings read back have an empty one.
OSStatus PMFlattenPrintSettings(PMPrintSettings settings, std::string* bytes)
{
    PrintSettingsRecord* s = SettingsOf(settings);
    if (s == nullptr || bytes == nullptr) return kPMInvalidPrintSettings;
    char text[96];
    std::snprintf(text, sizeof text, "ZPS1 %u %u %u", s->firstPage, s->lastPage, s->copies);
    *bytes = text;
    return noErr;
}

OSStatus PMUnflattenPrintSettings(const void* bytes, long size, PMPrintSettings* settings)
{
    if (settings == nullptr) return paramErr;
    *settings = 0;
    if (bytes == nullptr || size <= 0 || size > 95) return kPMInvalidPrintSettings;
    char text[96];
    std::memcpy(text, bytes, size_t(size));
    text[size] = 0;
    PrintSettingsRecord s;
    int end = 0;
    // As for page formats, all the bytes must be used up: "ZPS1 1 5 2" is 10 bytes and gives pages
    // 1 to 5 in 2 copies, while one more byte after it is refused.
    if (std::sscanf(text, "ZPS1 %u %u %u%n", &s.firstPage, &s.lastPage, &s.copies, &end) != 3 || end != size)
        return kPMInvalidPrintSettings;
    *settings = gNextReference++;
    gSettings[*settings] = s;
    return noErr;
}
