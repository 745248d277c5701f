// Reading an instance's cache file into a document, preparing the score, and freeing it again.
#include "host/loading/document_loading.h"

#include "notation/pages/headers_footers.h"

#include "host/commands/play.h"
#include "host/events/events.h"
#include "host/instances/instance.h"
#include "host/karaoke/karaoke.h"
#include "host/keyboard/keyboard.h"
#include "host/playlist/play_list.h"
#include "host/playlist/zva_archive.h"
#include "host/startup/startup.h"
#include "host/streams/streams.h"
#include "host/tutorial/tutorial.h"
#include "platform/codecs/archives.h"
#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/files/current_file.h"
#include "platform/files/paths.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/printing.h"
#include "platform/graphics/zoom.h"
#include "playback/performance/tempo.h"
#include "score/conversions/millisecond_tables.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/measure_insertion.h"
#include "score/editing/staff_management.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/repeats/played_measures.h"
#include "score/views.h"
#include "text/styled/styled_strings.h"
#include "toolbox/alerts.h"
#include "toolbox/dialogs.h"
#include "toolbox/files.h"
#include "toolbox/resources.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

LecteursDocuments gLecteursDocuments = {};
uint8_t DejaAlertFichierTropRecent = 0;

namespace {

constexpr short kDialogDocument = 303;
constexpr short kAlertFichierTropRecent = 304;

char raisonEchec[256] = "";

void NoteEchec(const char* raison)
{
    std::strncpy(raisonEchec, raison != nullptr && raison[0] != 0 ? raison : "the document cannot be read", sizeof raisonEchec - 1);
    raisonEchec[sizeof raisonEchec - 1] = 0;
}

}  // namespace

short VerdictMusiqueXML()
{
    const char* erreur = gLecteursDocuments.erreurMusiqueXML != nullptr ? gLecteursDocuments.erreurMusiqueXML() : "";
    if (erreur == nullptr || erreur[0] == 0) return 1;
    NoteEchec(erreur);
    return 0;
}

namespace {

const char* Extension(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : "";
}

void CopyCut(char* field, size_t size, const char* text)
{
    if (text == nullptr) text = "";
    size_t n = strnlen(text, size - 1);
    std::memmove(field, text, n);
    field[n] = 0;
}

void FreeScores(DocumentHote* document)
{
    DialogPartition* d = &document->partition;
    while (d->nbPartitions > 0 && d->partitions != nullptr) SupprimePartition(d, d->partitions[0]);
    LiberePtr(&d->partitions);
    d->nbPartitions = 0;
    d->partitionEditee = nullptr;
}

void FreeDocument(DocumentHote* document)
{
    FreeScores(document);
    DialogPartition* d = &document->partition;
    DisposeVuesDocument(d);
    LibereHandle(&d->vues);
    LibereHandle(&d->miseEnPage);
    DisposeDocumentNatif(d);
    if (document->dialog != nullptr) DisposeDialog(document->dialog);
    DisposePtrMem(document);
}

// The document's dialog: resource 303, tried twice, else a plain dialog (and the plain look).
bool CreateDocumentDialog(PlugInInstance* instance, DocumentHote* document)
{
    document->dialog = GetNewDialog(kDialogDocument, nullptr, reinterpret_cast<WindowRef>(-1));
    if (document->dialog == nullptr) document->dialog = GetNewDialog(kDialogDocument, nullptr, reinterpret_cast<WindowRef>(-1));
    if (document->dialog == nullptr) {
        PlugTrace("Pas de ressource, solution de secours");
        Rect bounds = {0, 0, 100, 100};
        document->dialog = NewDialog(nullptr, &bounds, "", false, 0, reinterpret_cast<WindowRef>(-1), false, 0, nullptr);
        instance->look = 0;
    }
    if (document->dialog == nullptr) {
        PlugTrace("Can't find DLOG 303");
        Collapse("PlugIn Error : # 25648: Can't create dialog");
        return false;
    }
    CarboniseSetPortDialog(document->dialog);
    return true;
}

// A packed MusicXML document: the gzip data of the cache file expanded into a new "xml" file of
// the cache folder, which becomes the instance's cache file. A later read finds the expanded
// file and reads it as it is.
short LoadPackedMusicXML(PlugInInstance* instance, DocumentHote* document)
{
    if (gLecteursDocuments.chargeMusiqueXML == nullptr) return 0;
    CloseFile();
    char expanded[kTailleNomCache];
    NewCacheFile(expanded, sizeof expanded, "xml");
    FILE* out = ToolboxOpenFile(expanded, "wbx");
    if (out == nullptr) {
        NoteEchec("the expanded document cannot be written to the cache");
        return 0;
    }
    // The expansion closes the output file itself; the packed file is the cache folder's, which
    // is current, not one of the process's working directory.
    int expansion = ZLibDecompressWithHeader(instance->cacheName, out);
    if (expansion != 0 || !SonarelOpenFile(expanded, "rb")) {
        NoteEchec(expansion != 0 ? RaisonEchecGzip(expansion) : "the expanded document cannot be read");
        ToolboxRemove(expanded);
        return 0;
    }
    short result = gLecteursDocuments.chargeMusiqueXML(&document->partition, nullptr);
    if (result) result = VerdictMusiqueXML();
    CloseFile();
    ToolboxRemove(instance->cacheName);
    CopyCut(instance->cacheName, sizeof instance->cacheName, expanded);
    return result;
}

short ReadDocument(PlugInInstance* instance, DocumentHote* document, const char** name)
{
    const char* extension = Extension(instance->documentName);
    *name = instance->documentName;
    bool expanded = strcasecmp(Extension(instance->cacheName), "xml") == 0;
    if (strcasecmp(extension, "xml") == 0 || strcasecmp(extension, "musicxml") == 0 ||
        strcasecmp(extension, "mxl") == 0 || (strcasecmp(extension, "xmz") == 0 && expanded)) {
        if (gLecteursDocuments.chargeMusiqueXML == nullptr) return 0;
        Handle data = nullptr;
        if (strcasecmp(extension, "mxl") == 0) {
            if (gLecteursDocuments.loadMXL == nullptr) return 0;
            data = gLecteursDocuments.loadMXL(instance->cacheName);
            if (data == nullptr) {
                VerdictMusiqueXML();
                return 0;
            }
        }
        PlugTrace("Loading MusicXML");
        document->volumeMaitre = 64;
        short result = gLecteursDocuments.chargeMusiqueXML(&document->partition, data);
        LibereHandle(&data);
        return result ? VerdictMusiqueXML() : 0;
    }
    if (strcasecmp(extension, "xmz") == 0) {
        PlugTrace("Loading packed MusicXML");
        document->volumeMaitre = 64;
        return LoadPackedMusicXML(instance, document);
    }
    if (strcasecmp(extension, "abc") == 0) {
        if (instance->playList == nullptr && PlugInLoadAbc(document, 1)) {
            instance->playList = NewPlayList(instance->listPlayMode);
            if (instance->playList != nullptr) {
                instance->listSplit = instance->areaLeft = instance->posSplit;
                for (short n = 0; PlugInLoadAbc(document, n); n++) {
                    PartitionHandle score = GetPartitionDocument(document);
                    int32_t seconds = score != nullptr ? CvtTempsJoueEnMs(score, DureeTotaleMusique(score), 1) / 1000 : 0;
                    const char* title = "";
                    if (gLecteursDocuments.titresDocument != nullptr) {
                        const char* ignored = nullptr;
                        gLecteursDocuments.titresDocument(&document->partition, &title, &ignored, &ignored);
                    }
                    AjouteFichierJukeBox(instance->playList, n + 1, GetTexteBrutTexteStyle(title != nullptr ? title : ""),
                                         seconds, 0);
                }
            }
            instance->currentEntry = 1;
        } else if (instance->playList == nullptr) {
            instance->currentEntry = 1;
        }
        if (!PlugInLoadAbc(document, short(instance->currentEntry - 1))) return 0;
        if (instance->playList != nullptr) {
            instance->bytesReceived = PlayListEntryLength(instance->playList, instance->currentEntry - 1);
            *name = PlayListEntryName(instance->playList, instance->currentEntry - 1);
        }
        return 1;
    }
    if (strcasecmp(extension, "zva") == 0) return ChargeMusiqueZvaInstance(instance, document, name);
    return ChargeMusiqueStandard(&document->partition);
}

// Copies the measure and played-measure tables of the score into the instance.
void CopyTables(PlugInInstance* instance, PartitionHandle score)
{
    instance->measureCount = (*score)->nbMesures;
    LibereHandle(&instance->measureTable);
    if ((*score)->tabEltMesure != nullptr)
        instance->measureTable = DupHandle(reinterpret_cast<Handle>((*score)->tabEltMesure));
    LibereHandle(&instance->playedMeasures);
    instance->playedMeasureCount = 0;
    Handle played = (*score)->tabMesuresJouees;
    int16_t count = (*score)->nbMesuresJouees;
    if (played == nullptr || count <= 0 || GetTailleHandle(played) < uint32_t(count) * 2) return;
    const auto* entries = reinterpret_cast<const int16_t*>(*played);
    bool identity = true;
    for (int16_t k = 0; k < count && identity; k++) identity = entries[k] == k;
    if (identity) return;
    instance->playedMeasures = DupHandle(played);
    if (instance->playedMeasures != nullptr) instance->playedMeasureCount = count;
}

void PrepareScore(PlugInInstance* instance, DocumentHote* document)
{
    FixeResolutionMaxImprimante();
    PartitionHandle score = GetPartitionDocument(document);
    if (score == nullptr) {
        Collapse("No partition");
        return;
    }
    DialogPartition* d = &document->partition;
    InitVueCourante(d);
    if (instance->tempo == 0) instance->tempo = (*score)->tempo;
    else if (instance->tempo != (*score)->tempo) FixeTempoPartition(score, instance->tempo);
    instance->documentVolume = document->volumeMaitre;
    if (!instance->loadedOnce) {
        instance->viewCount = GetNbVuesDocument(d);
        instance->currentView = instance->startViewGiven ? instance->startView : -1;
        if (instance->currentView >= instance->viewCount) instance->currentView = -1;
        instance->metronomeOn = instance->metronomeGiven ? instance->metronomeValue : (*score)->fichier.metronome;
    }
    EnableVuesEnModeRuban();
    FixeVue(d, instance->currentView);
    document->vueMiseEnPage = document->vueCourante = instance->currentView;
    DisableVuesEnModeRuban();
    instance->loadedOnce = 1;

    // The printable page of the first page setup, at 300 dpi at least; an A4 page until the
    // layout says otherwise.
    int16_t* info = instance->printInfo;
    info[0] = info[1] = 300;
    info[2] = info[3] = 0;
    info[4] = 3504;
    info[5] = 2475;
    if (gLecteursDocuments.getPrInfoDocument != nullptr) gLecteursDocuments.getPrInfoDocument(d, info);
    if (info[0] < 300 && info[0] > 0 && info[1] > 0) {
        info[4] = int16_t(long(info[4]) * 300 / info[0]);
        info[5] = int16_t(long(info[5]) * 300 / info[1]);
        info[0] = info[1] = 300;
    } else if (info[0] <= 0 || info[1] <= 0) {
        info[0] = info[1] = 300;
    }
    (*score)->resolutionImpression = info[1];
    InjecteZoomPartition(score, 72.0);
    (*score)->modeEcran = 2;
    SetDpiDest(info[1]);
    InitPortees(score);
    SetTabEltMesureModifie(score, 2);
    if (gLecteursDocuments.metsEnPageDocument != nullptr) gLecteursDocuments.metsEnPageDocument(d, info);

    const char* title = "";
    const char* composer = "";
    const char* remarks = "";
    if (DocumentNatif* natif = GetDocumentNatif(d)) {
        title = natif->titres[0].texte;
        composer = natif->titres[1].texte;
        remarks = natif->titres[2].texte;
        CopyCut(document->commentaire, sizeof document->commentaire, natif->commentaire);
        CopyCut(document->email, sizeof document->email, natif->email);
        document->edition = natif->valeurHote;
    } else if (gLecteursDocuments.titresDocument != nullptr) {
        gLecteursDocuments.titresDocument(d, &title, &composer, &remarks);
    }
    CopyCut(instance->title, sizeof instance->title, GetTexteBrutTexteStyle(title ? title : ""));
    CopyCut(instance->composer, sizeof instance->composer, GetTexteBrutTexteStyle(composer ? composer : ""));
    CopyCut(instance->remarks, sizeof instance->remarks, GetTexteBrutTexteStyle(remarks ? remarks : ""));
    if (instance->title[0] == 0 || instance->displayName) CopyCut(instance->displayedTitle, 255, document->nom);
    else CopyCut(instance->displayedTitle, 121, instance->title);
    instance->viewName[0] = 0;

    instance->pageCount = gLecteursDocuments.combienDePages != nullptr ? gLecteursDocuments.combienDePages(score) : 1;
    if (instance->pageCount < 1) instance->pageCount = 1;
    if (instance->page > instance->pageCount) instance->page = instance->pageCount;
    instance->totalTicks = DureeTotaleMusique(score);
    instance->totalDuration = CvtTempsJoueEnMs(score, instance->totalTicks, 1);
    instance->documentEdition = document->edition;
    instance->sungStaves = 0;
    instance->kbdState = -1;
    CopyTables(instance, score);
    PlugCalculeCvtSec(instance);
    KeyboardFromComment(instance, document->commentaire);
}

// The port that was current before a read, unless it went with a document freed meanwhile.
void RestorePort(CGrafPtr saved, DocumentHote*)
{
    QorbSetPortOffscreen(saved);
}

}  // namespace

PartitionHandle GetPartitionDocument(DocumentHote* document)
{
    if (document == nullptr) return nullptr;
    DialogPartition* d = &document->partition;
    if (d->partitionEditee != nullptr) return d->partitionEditee;
    return d->nbPartitions > 0 && d->partitions != nullptr ? d->partitions[0] : nullptr;
}

namespace {
// What the loads of this process spent reading documents into scores and preparing them for
// their first view, in milliseconds (main thread); the browser's --timings reads them.
double gMsImport = 0, gMsLayout = 0;

double MsDepuis(std::chrono::steady_clock::time_point debut)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void ZV_GetStageTimes(double* importMs, double* layoutMs)
{
    if (importMs != nullptr) *importMs = gMsImport;
    if (layoutMs != nullptr) *layoutMs = gMsLayout;
}

void PlugInLoadDoc(PlugInInstance* instance)
{
    // Documents are read again at each use; one that failed would fail, and be reported, again.
    if (instance->documentCached && instance->loadFailed == instance->currentEntry + 1) return;
    raisonEchec[0] = 0;
    OublieErreurGrave();
    if (!instance->documentCached) {
        PlugTrace("** File not in cache");
        return;
    }
    short savedResFile = CurResFile();
    UseResFile(resFilePlugIn);
    PlugTrace("PlugInLoadDoc on %p '%s' '%s' %d", static_cast<void*>(instance), instance->cacheName,
              instance->documentName, instance->currentEntry);
    short volume = 0;
    long dirID = 0;
    bool folderSaved = SaisitChemin(&volume, nullptr, &dirID) != 0;
    CGrafPtr savedPort = CarboniseGetCurrentPort();

    if (SetPathCache() == noErr && SonarelOpenFile(instance->cacheName, "rb")) {
        auto* document = reinterpret_cast<DocumentHote*>(NewPtrMemClear(sizeof(DocumentHote), FourCC('d', 'l', 'o', 'g')));
        if (document == nullptr) {
            Collapse("PlugIn Error : # 54878: Not enough memory.");
        } else if (CreateDocumentDialog(instance, document)) {
            document->edition = -1;
            document->volumeMaitre = 64;
            document->vueCourante = document->vueMiseEnPage = -1;
            instance->document = document;
            FichierTropRecent = 0;
            const char* name = instance->documentName;
            FixeMesuresNonLues(0);
            // Read at 72 dpi, as every read after the first finds it (the page drawing leaves
            // it there): a reader that measures before it sets its own resolution would
            // otherwise lay the first read out at the start-up resolution.
            SetDpiDest(72);
            const auto debutLecture = std::chrono::steady_clock::now();
            short read = ReadDocument(instance, document, &name);
            gMsImport += MsDepuis(debutLecture);
            CopyCut(document->nom, sizeof document->nom, name);
            FixeNomFichierDocument(&document->partition, document->nom);  // the pages' "$F"
            if (!read || GetPartitionDocument(document) == nullptr) {
                instance->loadFailed = int16_t(instance->currentEntry + 1);
                if (read) Collapse("No partition");
                // A reader that stopped on a fatal error names the cause itself.
                const std::string grave = DerniereErreurGrave();
                if (raisonEchec[0] == 0 && !read && !grave.empty()) NoteEchec(grave.c_str());
                if (raisonEchec[0] == 0) NoteEchec(read ? "it holds no score" : "it is not a score this plug-in reads, or it is damaged");
                PlugTrace("** Impossible to load file (bad format): %s", raisonEchec);
                if (!read && !FichierTropRecent)
                    Collapse("%s cannot be read: %s", instance->documentName[0] != 0 ? instance->documentName : "The document",
                             raisonEchec);
                instance->document = nullptr;
                FreeDocument(document);
                if (FichierTropRecent && !DejaAlertFichierTropRecent) {
                    DejaAlertFichierTropRecent = 1;
                    if (Alert(kAlertFichierTropRecent, nullptr) == 1)
                        PlugInSetCommanServer(instance, instance->pagesAddress, "updt=1", 0);
                }
                instance->titleWanted = instance->titleShown = 1;
            } else {
                // Said once, when the document is first shown (it is read again at each use).
                if (GetMesuresNonLues() > 0 && !instance->loadedOnce)
                    Collapse("%s has more measures than a score holds (%d): its last %d are not shown.",
                             instance->documentName[0] != 0 ? instance->documentName : "The document", int(kMaxMesures),
                             int(GetMesuresNonLues()));
                const auto debutPreparation = std::chrono::steady_clock::now();
                PrepareScore(instance, document);
                gMsLayout += MsDepuis(debutPreparation);
            }
        } else {
            DisposePtrMem(document);
        }
        RestorePort(savedPort, document);
        CloseFile();
    } else {
        NoteEchec("the document's cache file cannot be opened");
    }
    instance->karaokePossible = PlugInIskaraokePossible(instance);
    instance->karaokeStaves = PlugInNbPorteesKaraoke(instance);
    if (instance->document != nullptr) CopyCut(instance->email, sizeof instance->email, instance->document->email);
    if (folderSaved) FixeVolPath(volume, dirID);
    UseResFile(savedResFile);
}

const char* PlugInRaisonEchecLecture() { return raisonEchec; }

Boolean PlugInLoadAbc(DocumentHote* document, short n)
{
    if (gLecteursDocuments.chargeMusiqueABC == nullptr) return false;
    SetPos(0);
    FreeScores(document);
    DialogPartition* d = &document->partition;
    PartitionHandle score = CreePartitionVide(d);
    if (score == nullptr) return false;
    if (!gLecteursDocuments.chargeMusiqueABC(d, n, nullptr)) return false;
    document->volumeMaitre = 64;
    return true;
}

void PlugInDisposeDoc(PlugInInstance* instance)
{
    if (instance->tutorial) PlugZvtDisposeFichier(instance);
    DocumentHote* document = instance->document;
    if (document == nullptr) return;
    instance->appliedTransposition = 0;
    instance->document = nullptr;
    CGrafPtr saved = CarboniseGetCurrentPort();
    bool savedIsDialog = document->dialog != nullptr && saved == GetDialogPort(document->dialog);
    FreeDocument(document);
    if (!savedIsDialog) QorbSetPortOffscreen(saved);
    PlugTrace("PlugInDisposeDoc '%s'", instance->documentName);
}
