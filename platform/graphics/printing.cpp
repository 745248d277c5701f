// The print record, the Printing Manager calls over print sessions, and the printer layer: the
// saved setup, the dialogs, the cached resolutions and the page and document brackets.
#include "platform/graphics/printing.h"

#include "platform/files/current_file.h"
#include "platform/core/errors.h"
#include "platform/files/paths.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

Handle GlobalHPrint = nullptr;
Handle GlobalHPrintMax = nullptr;
Handle GlobalHPrintStd = nullptr;
PMPrintSession gPrintSession = nullptr;
uint8_t isOpen = 0;
Handle PrtPort = nullptr;
int16_t orientationBak = 0;
short gPrintResFile = 0;
uint8_t kPMNoDefaultPrinterdisplayed = 0;
uint8_t DejaAtexitWritePrmPrint = 0;

namespace {
constexpr char kPrmName[] = "TPRINT.PRM";
constexpr char kPrmSignature[] = "HPrintCarbon1.1";
// The flattened blocks of the saved setup are small texts; anything larger is damage.
constexpr uint32_t kMaxBlocPrm = 64 * 1024;

// The error of the last session creation, which `PrError` reports while no session exists: a
// printer that could not be opened must not look opened.
short gErreurSansSession = 0;

TPrint* Rec(Handle record) { return record != nullptr ? reinterpret_cast<TPrint*>(*record) : nullptr; }

short Clamp16(double value)
{
    if (!(value > -32767)) return -32767;
    if (value > 32767) return 32767;
    return short(value);
}

Rect Truncated(const PMRect& r, float factor)
{
    Rect out;
    out.top = Clamp16(std::trunc(float(r.top) * factor));
    out.left = Clamp16(std::trunc(float(r.left) * factor));
    out.bottom = Clamp16(std::trunc(float(r.bottom) * factor));
    out.right = Clamp16(std::trunc(float(r.right) * factor));
    return out;
}

bool PaperValid(const TPrint* r) { return r->rPaper.right > r->rPaper.left && r->rPaper.bottom > r->rPaper.top; }

void BuiltInDefaults(TPrint* r)
{
    r->vRes = r->hRes = 72;
    r->rPage = {0, 0, 800, 560};
    r->rPaper = {-14, -14, 828, 582};
    r->savedVRes = r->savedHRes = 72;
    r->savedPage = r->rPage;
}

void ReportSessionError(OSStatus err, const char* what)
{
    if (err == kPMNoDefaultPrinter) {
        if (!kPMNoDefaultPrinterdisplayed)
            Collapse("PRERR001 : No default printer selected, please select a default printer in your system setup.");
        kPMNoDefaultPrinterdisplayed = 1;
    } else if (err == kPMInvalidPrintSession) {
        Collapse("PRERR002 :Invalid print session, check a valid printer driver is installed and selected in your "
                 "system setup.");
    } else {
        Collapse("%s Err # %d", what, int(err));
    }
}

// The session error is what `PrError` answers: each call leaves its failure there.
void Keep(OSStatus err)
{
    if (err != noErr) PrSetError(short(err));
}

void CloseAndRestore()
{
    PrClose();
    PrError();
    UseResFile(gPrintResFile);
}

void FreeCaches()
{
    LibereHandle(&GlobalHPrintMax);
    LibereHandle(&GlobalHPrintStd);
}

void ForgetReferences(TPrint* r)
{
    if (r->pageFormat != 0) PMReleasePageFormat(r->pageFormat);
    if (r->printSettings != 0) PMReleasePrintSettings(r->printSettings);
    r->pageFormat = 0;
    r->printSettings = 0;
}

// Copies the resolution part of a cached record into the print record.
void ApplyCache(Handle cache)
{
    TPrint* to = Rec(GlobalHPrint);
    const TPrint* from = Rec(cache);
    to->travel1 = from->travel1;
    to->travel2 = from->travel2;
    to->vRes = from->vRes;
    to->hRes = from->hRes;
    to->rPage = from->rPage;
    to->rPaper = from->rPaper;
    to->savedVRes = from->savedVRes;
    to->savedHRes = from->savedHRes;
    to->savedPage = from->savedPage;
}

bool ReadBig32(FILE* file, uint32_t* value)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4) return false;
    *value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return true;
}

OSErr SetPrinterResolution(Handle record, bool maximum)
{
    const char* name = maximum ? "CarboniseSetPrinterMaxResolution" : "CarboniseSetPrinterStdResolution";
    TPrint* r = Rec(record);
    if (r == nullptr) {
        Collapse("%s hprint null", name);
        return paramErr;
    }
    PMPrinter printer = 0;
    OSStatus err = PMSessionGetCurrentPrinter(gPrintSession, &printer);
    if (err != noErr) {
        Collapse("%s:PMSessionGetCurrentPrinter err %d", name, int(err));
        return OSErr(err);
    }
    PMResolution resolution;
    err = PMPrinterGetPrinterResolution(printer, maximum ? FourCC('m', 'a', 'x', 's') : FourCC('d', 'f', 't', 'r'),
                                        &resolution);
    if (err == kPMNotImplemented || err == kPMGeneralError || err == kPMNoSuchEntry) {
        // The printer cannot tell: the record keeps its resolution.
        PrSetError(0);
        return noErr;
    }
    if (err != noErr) {
        if (maximum) Collapse("CarboniseSetPrinterMaxResolution:PMGetPrinterResolution:err %d", int(err));
        return OSErr(err);
    }
    r = Rec(record);
    if (maximum) {
        double v = std::min(resolution.vRes, 600.0);
        r->vRes = r->hRes = Clamp16(std::trunc(v));
    } else {
        r->vRes = Clamp16(std::trunc(resolution.vRes));
        r->hRes = Clamp16(std::trunc(resolution.hRes));
    }
    CalculeAirePagePrint(record);
    return noErr;
}
}  // namespace

// ---- The Printing Manager interface ----

void PrOpen()
{
    if (isOpen) return;
    PMPrintSession session = nullptr;
    OSStatus err = PMCreateSession(&session);
    gErreurSansSession = short(err);
    if (session != nullptr) PMSessionSetError(session, err);
    if (err == noErr && session != nullptr) {
        gPrintSession = session;
        isOpen = 1;
        return;
    }
    ReportSessionError(err, "PrOpen:PMCreateSession");
}

void PrClose()
{
    if (!isOpen) return;
    OSStatus err = PMRelease(gPrintSession);
    if (err != noErr) Collapse("PrClose:PMRelease err %d", int(err));
    gPrintSession = nullptr;
    isOpen = 0;
}

short PrError()
{
    if (gPrintSession == nullptr) return gErreurSansSession;
    return short(PMSessionError(gPrintSession));
}

void PrSetError(short error)
{
    if (gPrintSession == nullptr) {
        gErreurSansSession = error;
        return;
    }
    OSStatus err = PMSessionSetError(gPrintSession, error);
    if (err != noErr) Collapse("PrSetError: err %d", int(err));
}

void PrintDefault(Handle record)
{
    TPrint* r = Rec(record);
    if (r == nullptr) return;
    OSStatus err = noErr;
    if (r->pageFormat == 0) {
        PMPageFormat format = 0;
        err = PMCreatePageFormat(&format);
        if (err == noErr) {
            r->pageFormat = format;
            err = PMSessionDefaultPageFormat(gPrintSession, format);
        }
    }
    if (err == noErr && r->printSettings == 0) {
        PMPrintSettings settings = 0;
        err = PMCreatePrintSettings(&settings);
        if (err == noErr) {
            r->printSettings = settings;
            err = PMSessionDefaultPrintSettings(gPrintSession, settings);
        }
    }
    Boolean changed = false;
    if (err == noErr && PMSessionValidatePageFormat(gPrintSession, r->pageFormat, &changed) == noErr)
        AjusteThPrint(record);
}

Boolean PrValidate(Handle record)
{
    TPrint* r = Rec(record);
    if (r == nullptr) return false;
    Boolean changed = false;
    if (PMSessionValidatePageFormat(gPrintSession, r->pageFormat, &changed) != noErr) {
        ForgetReferences(r);
        return false;
    }
    AjusteThPrint(record);
    return true;
}

Boolean PrStlDialog(Handle record)
{
    TPrint* r = Rec(record);
    if (r == nullptr) return false;
    Boolean accepted = false;
    OSStatus err = PMSessionPageSetupDialog(gPrintSession, r->pageFormat, &accepted);
    if (err != noErr) {
        ReportSessionError(err, "PMPageSetupDialog ");
        return false;
    }
    if (accepted) AjusteThPrint(record);
    return accepted;
}

Boolean PrJobDialog(Handle record)
{
    TPrint* r = Rec(record);
    if (r == nullptr) return false;
    // The job takes the front window's title; the plug-in has no front window of its own (the
    // hook answers none), so every job is "NoName".
    PMSetJobName(r->printSettings, "NoName");
    Boolean accepted = false;
    OSStatus err = PMSessionPrintDialog(gPrintSession, r->printSettings, r->pageFormat, &accepted);
    Keep(err);
    if (err != noErr || !accepted) return false;
    AjusteThPrint(record);
    return true;
}

Handle PrOpenDoc(Handle record, void*, void*)
{
    TPrint* r = Rec(record);
    if (r == nullptr) return nullptr;
    PMResolution resolution = {double(r->hRes), double(r->vRes)};
    Keep(PMSetResolution(r->pageFormat, &resolution));
    Keep(PMSessionBeginDocument(gPrintSession, r->printSettings, r->pageFormat));
    return record;
}

void PrOpenPage(Handle document)
{
    TPrint* r = Rec(document);
    if (r == nullptr) return;
    OSStatus err = PMSessionBeginPage(gPrintSession, r->pageFormat, nullptr);
    Keep(err);
    if (err != noErr) return;
    CGrafPtr port = nullptr;
    err = PMSessionGetGraphicsContext(gPrintSession, &port);
    Keep(err);
    if (err == noErr) SetPort(port);
}

void PrClosePage(Handle) { Keep(PMSessionEndPage(gPrintSession)); }

void PrCloseDoc(Handle) { Keep(PMSessionEndDocument(gPrintSession)); }

OSStatus PrSetOrientation(Handle, Handle record, int16_t orientation, int16_t* oldOrientation)
{
    TPrint* r = Rec(record);
    if (r == nullptr) return paramErr;
    OSStatus err = noErr;
    if (oldOrientation != nullptr) {
        uint16_t old = 0;
        err = PMGetOrientation(r->pageFormat, &old);
        *oldOrientation = int16_t(old);
    }
    if (orientation != 0) {
        err = PMSetOrientation(r->pageFormat, uint16_t(orientation), false);
        Boolean changed = false;
        if (err == noErr) err = PMSessionValidatePageFormat(gPrintSession, r->pageFormat, &changed);
        if (err == noErr) AjusteThPrint(record);
        else ForgetReferences(Rec(record));
    }
    return err;
}

void PrPicFile() { Collapse("PrPicFile:obsolete"); }

void AjusteThPrint(Handle record)
{
    TPrint* r = Rec(record);
    if (r == nullptr) return;
    if (r->pageFormat == 0) {
        Collapse("AjusteThPrint : kPMNoPageFormat");
        return;
    }
    PMRect paper;
    OSStatus err = PMGetAdjustedPaperRect(r->pageFormat, &paper);
    if (err != noErr) Collapse("PMGetAdjustedPaperRect err %d", int(err));
    else r->rPaper = Truncated(paper, 1.0f);
    r->bSpool = 0;
    uint32_t first = 0, last = 0, copies = 0;
    if (PMGetFirstPage(r->printSettings, &first) == noErr) r->iFstPage = short(std::clamp<uint32_t>(first, 1, 32767));
    if (r->iFstPage < 1) r->iFstPage = 1;
    if (PMGetLastPage(r->printSettings, &last) == noErr) {
        long l = long(std::min<uint32_t>(last, 32767));
        r->iLstPage = l < r->iFstPage ? 9999 : short(l);
    }
    if (PMGetCopies(r->printSettings, &copies) == noErr && copies < 30) r->iCopies = short(copies);
    if (r->iCopies < 1) r->iCopies = 1;
    if (r->vRes > 1 && r->hRes > 1) {
        CalculeAirePagePrint(record);
        return;
    }
    PMResolution resolution;
    err = PMGetResolution(r->pageFormat, &resolution);
    if (err != noErr) {
        Collapse("PMGetResolution err %d", int(err));
    } else {
        r->vRes = Clamp16(std::trunc(resolution.vRes));
        r->hRes = Clamp16(std::trunc(resolution.hRes));
    }
    PMRect page;
    err = PMGetAdjustedPageRect(r->pageFormat, &page);
    if (err != noErr) Collapse("PMGetAdjustedPageRect err %d", int(err));
    else r->rPage = Truncated(page, 1.0f);
    CalculeAirePagePrint(record);
}

void CalculeAirePagePrint(Handle record)
{
    TPrint* r = Rec(record);
    if (r == nullptr) return;
    PMResolution resolution;
    OSStatus err = PMGetResolution(r->pageFormat, &resolution);
    if (err != noErr || !(resolution.hRes > 0)) {
        Collapse("PMGetResolution : err %d", int(err));
        return;
    }
    float factor = float(r->hRes) / float(resolution.hRes);
    PMRect rect;
    err = PMGetAdjustedPageRect(r->pageFormat, &rect);
    if (err != noErr) Collapse("PMGetAdjustedPageRect : err %d", int(err));
    else r->rPage = Truncated(rect, factor);
    err = PMGetAdjustedPaperRect(r->pageFormat, &rect);
    if (err != noErr) Collapse("PMGetAdjustedPaperRect : err %d", int(err));
    else r->rPaper = Truncated(rect, factor);
}

OSErr CarboniseSetPrinterMaxResolution(Handle record) { return SetPrinterResolution(record, true); }
OSErr CarboniseSetPrinterStdResolution(Handle record) { return SetPrinterResolution(record, false); }

// ---- The printer layer ----

OSErr OuvrePrinterDriver()
{
    if (GlobalHPrint == nullptr) ReadPrmPrint();
    gPrintResFile = CurResFile();
    short volume = 0;
    long dirID = 0;
    bool saved = SaisitChemin(&volume, nullptr, &dirID) != 0;
    PrSetError(0);
    PrOpen();
    OSErr err = PrError();
    if (saved) FixeVolPath(volume, dirID);
    if (err == noErr) DejaAtexitWritePrmPrint = 1;
    return err;
}

OSErr CarboniseReadHPrint(FILE* file, Handle record)
{
    TPrint* r = Rec(record);
    if (file == nullptr || r == nullptr) return -1;
    char signature[15];
    if (std::fread(signature, 1, 15, file) != 15 || std::memcmp(signature, kPrmSignature, 15) != 0) return -1;
    uint32_t length = 0;
    if (!ReadBig32(file, &length) || length == 0 || length > kMaxBlocPrm) return -1;
    Handle block = NewHandleMem(length, FourCC('P', 'R', 'M', '1'));
    if (block == nullptr) return memFullErr;
    if (std::fread(*block, 1, length, file) != length) {
        LibereHandle(&block);
        return -1;
    }
    PMPageFormat format = 0;
    OSStatus err = PMUnflattenPageFormat(*block, long(length), &format);
    LibereHandle(&block);
    if (err != noErr) {
        Collapse("PMUnflattenPageFormat err %d", int(err));
        return OSErr(err);
    }
    r = Rec(record);
    if (r->pageFormat != 0) PMReleasePageFormat(r->pageFormat);
    r->pageFormat = format;
    if (!ReadBig32(file, &length) || length == 0 || length > kMaxBlocPrm) return -1;
    block = NewHandleMem(length, FourCC('P', 'R', 'M', '2'));
    if (block == nullptr) return noErr;
    if (std::fread(*block, 1, length, file) != length) {
        LibereHandle(&block);
        return -1;
    }
    PMPrintSettings settings = 0;
    err = PMUnflattenPrintSettings(*block, long(length), &settings);
    LibereHandle(&block);
    if (err != noErr) {
        Collapse("PMUnflattenPrintSettings err %d", int(err));
        return OSErr(err);
    }
    r = Rec(record);
    if (r->printSettings != 0) PMReleasePrintSettings(r->printSettings);
    r->printSettings = settings;
    return noErr;
}

void ReleasePrintRecord()
{
    FreeCaches();
    LibereHandle(&GlobalHPrint);
}

void ReadPrmPrint()
{
    if (GlobalHPrint == nullptr) {
        GlobalHPrint = NewHandleMemClear(sizeof(TPrint), FourCC('P', 'R', 'N', 'T'));
        if (GlobalHPrint == nullptr) return;
    }
    PrOpen();
    bool read = false;
    FILE* file = OuvreFichierPref(kPrmName, "rb");
    if (file != nullptr) {
        if (CarboniseReadHPrint(file, GlobalHPrint) == noErr) read = PrValidate(GlobalHPrint);
        std::fclose(file);
    }
    if (!read) PrintDefault(GlobalHPrint);
    if (!PaperValid(Rec(GlobalHPrint))) BuiltInDefaults(Rec(GlobalHPrint));
    PrClose();
}

short FixeResolutionMaxImprimante()
{
    if (GlobalHPrint == nullptr) ReadPrmPrint();
    if (GlobalHPrint == nullptr) return 0;
    if (GlobalHPrintMax != nullptr) {
        short before = Rec(GlobalHPrint)->hRes;
        ApplyCache(GlobalHPrintMax);
        return Rec(GlobalHPrint)->hRes != before;
    }
    OuvrePrinterDriver();
    PrintDefault(GlobalHPrint);
    if (!PaperValid(Rec(GlobalHPrint))) BuiltInDefaults(Rec(GlobalHPrint));
    OSErr err = CarboniseSetPrinterMaxResolution(GlobalHPrint);
    CloseAndRestore();
    if (err == noErr) GlobalHPrintMax = DupHandle(GlobalHPrint);
    return 1;
}

short FixeResolutionStdImprimante()
{
    if (GlobalHPrint == nullptr) ReadPrmPrint();
    if (GlobalHPrint == nullptr) return 0;
    if (GlobalHPrintStd != nullptr) {
        ApplyCache(GlobalHPrintStd);
        return 1;
    }
    OuvrePrinterDriver();
    OSErr err = CarboniseSetPrinterStdResolution(GlobalHPrint);
    CloseAndRestore();
    if (err != noErr) return 0;
    GlobalHPrintStd = DupHandle(GlobalHPrint);
    return 1;
}

void JeTePreviensConfigImprimanteChange() { FreeCaches(); }

short DoMiseEnPage()
{
    OSErr err = OuvrePrinterDriver();
    if (err != noErr || GlobalHPrint == nullptr) {
        Avertissement(0, 0, "Can't open 'Printer Setup'.: Error # %d", int(err));
        CloseAndRestore();
        return 0;
    }
    Boolean accepted = PrStlDialog(GlobalHPrint);
    CloseAndRestore();
    if (accepted) FreeCaches();
    return accepted;
}

Handle DoJobImprimante(short useMaximum, short, short withDialog)
{
    if (GlobalHPrint == nullptr && !DoMiseEnPage()) return nullptr;
    if (OuvrePrinterDriver() != noErr) {
        CloseAndRestore();
        return nullptr;
    }
    if (withDialog && !PrJobDialog(GlobalHPrint)) {
        CloseAndRestore();
        return nullptr;
    }
    if (useMaximum) FixeResolutionMaxImprimante();
    else FixeResolutionStdImprimante();
    return GlobalHPrint;
}

short NouvellePageImprimante(Handle record, short orientation)
{
    if (record == nullptr) return 0;
    if (PrtPort == nullptr) {
        if (OuvrePrinterDriver() != noErr) {
            CloseAndRestore();
            return 0;
        }
        PrtPort = PrOpenDoc(record, nullptr, nullptr);
        PrSetOrientation(PrtPort, record, 0, &orientationBak);
        if (PrError() != noErr) {
            // The document did not open: nothing is left half-open for the next page to find.
            PrtPort = nullptr;
            CloseAndRestore();
            return 0;
        }
    }
    PrSetOrientation(PrtPort, record, orientation != 0 ? orientation : orientationBak, nullptr);
    PrOpenPage(PrtPort);
    return PrError() == noErr;
}

short ImprimePageImprimante(long, long)
{
    if (PrtPort == nullptr) {
        Collapse("ImprimePageImprimante: Printer not open");
        return 0;
    }
    PrClosePage(PrtPort);
    short err = PrError();
    if (err != noErr) {
        Collapse("PrClosePage:Printer error : %d", int(err));
        PrtPort = nullptr;
        CloseAndRestore();
        return err;
    }
    return 0;
}

short FermeImprimante()
{
    short done = 1;
    if (PrtPort != nullptr) {
        PrSetOrientation(PrtPort, PrtPort, orientationBak, nullptr);
        PrCloseDoc(PrtPort);
        PrtPort = nullptr;
        short err = PrError();
        if (err != noErr && err != kPMCancel) {
            Collapse("PrCloseDoc : error %d", int(err));
            done = 0;
        }
    }
    CloseAndRestore();
    return done;
}
