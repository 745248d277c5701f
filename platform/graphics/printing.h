// Printing: the classic print record and Printing Manager calls (`PrOpen`, `PrOpenDoc`,
// `PrOpenPage` ... `PrClose`) on top of print sessions, page formats and print settings, and the
// printer layer the plug-in host uses: opening the printer with the saved print setup
// "TPRINT.PRM", the page-setup and print dialogs, the printer's maximum or standard resolution
// (one cached print record for each), and the page and document brackets. Pages are drawn in the
// port the session gives for each page, at the record's resolution.
//
// Main thread only; the dialogs are modal.
#pragma once

#include "platform/core/memory.h"
#include "toolbox/graphics/printing.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>
#include <cstdio>

#pragma pack(push, 2)
// The print record, 54 bytes, in a handle created zero-filled.
struct TPrint {
    int16_t vRes;               // dots per inch
    int16_t hRes;
    Rect rPage;                 // the printable area, in dots of the record's resolution
    Rect rPaper;                // the sheet, same units (top and left usually negative)
    int16_t iFstPage;           // at least 1
    int16_t iLstPage;           // 9999 when the settings give a last page below the first
    int16_t iCopies;            // 1 .. 29
    uint8_t bSpool;             // always 0 here
    uint8_t spare1;
    PMPageFormat pageFormat;
    PMPrintSettings printSettings;
    int16_t travel1;            // two fields that travel with the resolution of a cached record
    int16_t travel2;
    int16_t savedVRes;          // the saved resolution and page, set with the built-in defaults
    int16_t savedHRes;
    Rect savedPage;
    int16_t spare2;
};
#pragma pack(pop)
static_assert(sizeof(TPrint) == 54, "the print record is 54 bytes");
typedef TPrint** THPrint;

extern Handle GlobalHPrint;     // the print record, null until made
extern Handle GlobalHPrintMax;  // copies made after setting the maximum or standard resolution
extern Handle GlobalHPrintStd;
extern PMPrintSession gPrintSession;
extern uint8_t isOpen;          // a session is open
extern Handle PrtPort;          // the print record while a document is open, else null
extern int16_t orientationBak;  // the page orientation found when the document was opened
extern short gPrintResFile;     // the resource file current when the printer was opened
extern uint8_t kPMNoDefaultPrinterdisplayed;  // the no-printer message was shown once
extern uint8_t DejaAtexitWritePrmPrint;       // set after the first successful opening

// The printer layer.
short DoMiseEnPage();
Handle DoJobImprimante(short useMaximum, short pageCount, short withDialog);
short NouvellePageImprimante(Handle record, short orientation);
short ImprimePageImprimante(long unused1 = 0, long unused2 = 0);
short FermeImprimante();
short FixeResolutionMaxImprimante();
short FixeResolutionStdImprimante();
void JeTePreviensConfigImprimanteChange();
OSErr OuvrePrinterDriver();
void ReadPrmPrint();
// Gives back the print record and its cached copies, at shutdown.
void ReleasePrintRecord();
OSErr CarboniseReadHPrint(FILE* file, Handle record);

// The Printing Manager interface, on the session of `gPrintSession`.
void PrOpen();
void PrClose();
short PrError();
void PrSetError(short error);
void PrintDefault(Handle record);
Boolean PrValidate(Handle record);
Boolean PrStlDialog(Handle record);
Boolean PrJobDialog(Handle record);
Handle PrOpenDoc(Handle record, void* unused1, void* unused2);
void PrOpenPage(Handle document);
void PrClosePage(Handle document);
void PrCloseDoc(Handle document);
OSStatus PrSetOrientation(Handle document, Handle record, int16_t orientation, int16_t* oldOrientation);
void PrPicFile();
void AjusteThPrint(Handle record);
void CalculeAirePagePrint(Handle record);
OSErr CarboniseSetPrinterMaxResolution(Handle record);
OSErr CarboniseSetPrinterStdResolution(Handle record);
