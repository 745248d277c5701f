// Start-up in a fixed order: graphics and paths, the resource file found from the library's own
// place, the application and preferences folders, fonts, charsets, palette and preferences, the
// chord library, the fixed settings, then the sound base; and the shutdown that undoes it.
#include "host/startup/startup.h"

#include "host/commands/play.h"
#include "host/drawing/area.h"
#include "host/drawing/page_pictures.h"
#include "host/events/events.h"
#include "host/instances/instance.h"
#include "host/loading/document_loading.h"
#include "host/streams/streams.h"
#include "import/abc/abc_reader.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/fonts/music_charsets.h"
#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/graphic_objects.h"
#include "notation/notes/note_tables.h"
#include "notation/pages/page_drawing.h"
#include "host/commands/transport.h"
#include "score/upcalls.h"
#include "platform/core/errors.h"
#include "platform/core/process_state.h"
#include "platform/files/file_system.h"
#include "platform/files/paths.h"
#include "platform/files/preferences.h"
#include "platform/files/resource_files.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/graphics_startup.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/printing.h"
#include "platform/graphics/unicode_text.h"
#include "playback/output/audio_output.h"
#include "playback/performance/metronome.h"
#include "playback/sampler/sound_base.h"
#include "playback/sequencer/clock_control.h"
#include "notation/score_hooks.h"
#include "registration/layer_hooks.h"
#include "score/native/native_document.h"
#include "singing/singer/singer_params.h"
#include "tablature_chords/diagrams/chord_library.h"
#include "text/styled/text_edit.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/process_state.h"
#include "toolbox/resources.h"

#include <cstdio>
#include <string>

short resFilePlugIn = 0;

namespace {
constexpr const char* kNomRessources = "Zelvane Music Plugin.rsrc";

bool MusicFontInstalled() { return IsZudavoPrintDansDossierSysteme != 0; }
}  // namespace

void PlugInRegisterReaders()
{
    // The native reader is called directly; the others come with their own layers.
    gLecteursDocuments.loadMXL = LoadMXL;
    gLecteursDocuments.chargeMusiqueXML = ChargeMusiqueXML;
    gLecteursDocuments.erreurMusiqueXML = XMLGetDerniereErreur;
    gLecteursDocuments.chargeMusiqueABC = [](DialogPartition* document, short tune, short* outTune) {
        return ChargeMusiqueABC(document, tune, outTune);
    };
    // The ABC reader leaves the tune's texts where the native reader leaves a file's.
    if (gLecteursDocuments.titresDocument == nullptr)
        gLecteursDocuments.titresDocument = [](DialogPartition* document, const char** title, const char** composer,
                                               const char** remarks) {
            const DocumentNatif* natif = GetDocumentNatif(document);
            *title = natif != nullptr ? natif->titres[0].texte : "";
            *composer = natif != nullptr ? natif->titres[1].texte : "";
            *remarks = natif != nullptr ? natif->titres[2].texte : "";
        };
    // The page layout lays documents out and draws their pages into the page pictures.
    gLecteursDocuments.getPrInfoDocument = GetPrInfoDocumentHote;
    gLecteursDocuments.metsEnPageDocument = MetsEnPageDocumentHote;
    gLecteursDocuments.combienDePages = CombienDePagesHote;
    gTracePageDocument = [](float scale, DocumentHote* document, short page) {
        PartitionHandle score = document->partition.partitionEditee;
        short count = score != nullptr ? CombienDePagesHote(score) : 1;
        TracePageDocument(&document->partition, page, scale, page, count);
    };
    gIsMusicFontInstalled = MusicFontInstalled;
}

void PlugInRegisterHooks()
{
    RegisterLayerHooks();
    // The plug-in's own answers to the score model: a change of view restarts what plays.
    gScoreUpcalls.jeTePreviensVueChange = JeTePreviensVueChange;
    gScoreUpcalls.isKeyShift = IsKeyShift;
}

NPError NPP_Initialize()
{
    PlugTrace("-------------------------------------");
    PlugTrace("NPP_Initialize.");
    PlugTrace("NPP_Initialize calls PluginInit.");
    PlugInInit();
    PlugTrace("NPP_Initialize OK.");
    return NPERR_NO_ERROR;
}

NPError NPP_Shutdown()
{
    PlugTrace("NPP_Shutdown");
    PlugInDispose();
    return NPERR_NO_ERROR;
}

short PlugInInit()
{
    ToolboxKeepLibrariesLoaded();
    PlugInRegisterHooks();

    CarboniseInitQuickdDraw();
    InitPortTemporaire();
    InitSeparateurChemin();
    PreservePath();
    SetUnicodeApplication(1);

    // The resource file lies in the installation folder, the folder of the library itself (or
    // $ZELVANE_HOME); the application folders are found from there.
    OSErr err = SetPathInstallation();
    if (err != noErr) PlugTrace("1 FixeCheminRelatif %d", err);
    char folder[kTailleCheminComplet];
    PlugTrace(">>%s (%c) %d", GetNomCheminCourant(folder), SeparateurChemin(), 1);
    resFilePlugIn = 0;
    short refNum = OuvreResFile(kNomRessources);
    if (refNum > 0) {
        resFilePlugIn = refNum;
        idSonarelGrafFile = refNum;
        PlugTrace("Resource opened");
    } else {
        PlugTrace("**** Error can't open main resource.");
    }
    InitChemins(nullptr);
    RestorePath();
    if (resFilePlugIn != 0) UseResFile(resFilePlugIn);

    InitFontesMusicales();
    InitQuintara();
    InitCharSets();
    InitPalette256Couleurs();
    // The substitutions come before the preferences: the default styles name their faces ("Times"
    // for staff names), which this system has under other names.
    InitFontSubstitution();
    FixePrefStd();
    PlugInInitDiagrammesAccords();

    Langue = 1;
    SetModeQuintaraPrint(1);
    InitPathCache();
    PlugInRegisterReaders();
    // Scores made here (imported, or new) take the preferences' engraving style: without it their
    // stems, bar lines and ledger lines had no width and did not show.
    GetDefautModeGraphique(&pref.modeGraphique);
    // Singing is installed only when its voice file opens; without it the start says so once.
    InitCantoril();
    // stub: the sound base is not set up here yet (the base opens when a score first plays)
    return 1;
}

void PlugInInitDiagrammesAccords()
{
    SysHandle chords = resFilePlugIn != 0 ? Get1Resource(FourCC('C', 'h', 'o', 'r'), 128) : nullptr;
    if (chords == nullptr) return;
    short volume = 0;
    long dirID = 0;
    bool saved = SaisitChemin(&volume, nullptr, &dirID) != 0;
    std::string path;
    if (SetPathCache() == noErr && ToolboxResolvePath("Chords.dat", &path, true)) {
        // Written whole or not at all, as every file written for the user, but not waited on to
        // reach the disk: the cache folder is this process's own and goes with it, and the wait
        // was most of a page shot's time on a busy machine (up to 110 ms at every start).
        std::string partial;
        if (FILE* file = ToolboxOpenReplacement(path, &partial)) {
            const size_t size = size_t(GetHandleSize(chords));
            ToolboxFinishOutputReplacement(file, partial, path, std::fwrite(*chords, 1, size, file) == size);
        }
        // A library the file does not give leaves none: chords show no diagram.
        ChargeDiagrammesAccordGeneral(path.c_str());
    }
    ReleaseResource(chords);
    if (saved) FixeVolPath(volume, dirID);
}

void PlugInDispose()
{
    PlugTrace("PlugInDispose");
    // The music stops and its output closes, so that a sound file being written is complete.
    ArreteMusique(1);
    EndDblBuffer(1);
    ExitMetroPattern();
    CloseFichiersRessourcesDigit();
    PlugInSoundBaseInstalled = 0;
    JeTePreviensConfigImprimanteChange();
    DisposePalette256Couleurs();
    DisposeTabQueue();
    ReleaseAreaIcons();
    ClosePortTemporaire();
    if (resFilePlugIn != 0) CloseResFile(resFilePlugIn);
    resFilePlugIn = 0;
    // What the layers made for the whole process goes last, the upper layers first (the toolbox's
    // fonts and devices serve them all): a browser may unload the library now, and a start-up
    // that follows in the same process makes it all again.
    LibereFontesMusicales();
    PlatformReleaseProcessState();
    ToolboxReleaseProcessState();
    DisposeAccords();
    // stub: the heard-position ring and the drawing queue are released with their layers
}
