// The play request and the transport commands over the sequencer, on the virtual clock with the
// sound thrown away: AUTOPLAY, one instance playing at a time, pause and resume a little before
// the pause, stop, the end of the music, and the output each QUALITY asks for. Until the sampler
// exists a silent stand-in device opens the output for every staff, as the sampled device does.
#include "host/commands/play.h"
#include "host/commands/transport.h"
#include "host/playlist/play_list.h"
#include "host/streams/streams.h"
#include "toolbox/events.h"
#include "host/drawing/area.h"
#include "host/drawing/page_pictures.h"
#include "notation/pages/page_records.h"
#include "score/conversions/time_conversions.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "host/events/events.h"
#include "host/loading/document_loading.h"
#include "playback/output/audio_output.h"
#include "playback/sequencer/clock_control.h"
#include "playback/stubs/later_parts.h"
#include "score/native/native_score_records.h"
#include "tests/host/host_fixture.h"
#include "toolbox/clock.h"
#include "toolbox/sound/sound_manager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>

#include "tests/host/play_fixture.h"

namespace {

TEST_F(PlayTest, AutoplayPlaysAndTheClockMovesThePerformance)
{
    auto instance = Loaded({{"AUTOPLAY", "on"}});
    PlugInInstance* p = instance->record();
    ASSERT_EQ(p, plugInInstancePlay);
    ASSERT_NE(nullptr, p->document) << "the playing document stays loaded";
    EXPECT_EQ(&p->document->partition, GetDialogMusiqueEnCours());
    // The installation's sound base, when the build could make one: the sampled device, else none.
    bool base = std::filesystem::exists(std::string(ZV_BUNDLE_DIR) + "/GMDigit");
    EXPECT_EQ(base ? 1 : 0, PlugInSoundBaseInstalled);
    PartitionHandle score = GetPartitionDocument(p->document);
    ASSERT_GT((*score)->nbInstruments, 0);
    EXPECT_EQ(base ? 6 : 7, reinterpret_cast<Instrument*>(*(*score)->instruments)[0].organe);
    int32_t before = GetPosTickMusique();
    Wait(2.0);
    EXPECT_GT(GetPosTickMusique(), before + 40320) << "two seconds play more than a quarter note";
    Destroy(instance);
    EXPECT_EQ(nullptr, plugInInstancePlay);
    EXPECT_EQ(nullptr, GetDialogMusiqueEnCours());
}

TEST_F(PlayTest, PauseKeepsThePlaceAndResumesALittleBeforeIt)
{
    auto instance = Loaded();
    PlugInInstance* p = instance->record();
    EXPECT_EQ(nullptr, p->document) << "a document that does not play is released";
    ASSERT_EQ(1, PlugInJoueMusique(p));
    Wait(3.0);
    int32_t heard = GetPosTickMusique();
    PlugInPauseMusique(p);
    EXPECT_EQ(nullptr, plugInInstancePlay);
    EXPECT_EQ(heard, p->pausePosition);
    ASSERT_GT(heard, 35000);
    PlugInPauseMusique(p);  // the pause command again resumes
    EXPECT_EQ(p, plugInInstancePlay);
    EXPECT_EQ(0, p->pausePosition);
    EXPECT_NEAR(heard - 35000, GetPosTickMusique(), 6) << "a bar line within 6 units takes the start";

    // Paused at the very start: the resume starts at 0.
    PlugInArreteMusique(p, 1);
    ASSERT_EQ(1, PlugInJoueMusique(p));
    Wait(0.1);
    PlugInPauseMusique(p);
    ASSERT_GT(p->pausePosition, 0);
    ASSERT_LT(p->pausePosition, 35000);
    PlugInJoueMusique(p);
    EXPECT_EQ(0, GetPosTickMusique());

    EXPECT_EQ(1, PlugInArreteMusique(p, 1));
    EXPECT_EQ(nullptr, plugInInstancePlay);
    EXPECT_EQ(0, p->pausePosition);
    EXPECT_EQ(nullptr, p->document);
    EXPECT_EQ(0, PlugInArreteMusique(p, 1)) << "nothing to stop";
    Destroy(instance);
}

TEST_F(PlayTest, OneInstancePlaysAtATime)
{
    auto first = Loaded();
    auto second = Loaded();
    auto silent = Loaded({{"PLAY", "off"}});
    ASSERT_EQ(1, PlugInJoueMusique(first->record()));
    ASSERT_EQ(1, PlugInJoueMusique(second->record()));
    EXPECT_EQ(second->record(), plugInInstancePlay);
    EXPECT_EQ(first->record(), redrawInstance) << "the silenced instance is redrawn at the next idle";
    EXPECT_EQ(&second->record()->document->partition, GetDialogMusiqueEnCours());
    EXPECT_EQ(0, PlugInJoueMusique(silent->record())) << "PLAY off";
    EXPECT_EQ(second->record(), plugInInstancePlay);
    redrawInstance = nullptr;
    Destroy(silent);
    Destroy(second);
    Destroy(first);
}

TEST_F(PlayTest, TheEndOfTheMusicStopsTheInstance)
{
    auto instance = Loaded({{"AUTOPLAY", "on"}});
    PlugInInstance* p = instance->record();
    ASSERT_EQ(p, plugInInstancePlay);
    int32_t duration = p->totalDuration;
    ASSERT_GT(duration, 0);
    Wait(duration / 1000.0 / 2);
    PlugInIdle(p);
    EXPECT_EQ(p, plugInInstancePlay) << "half-way it plays on";
    Wait(duration / 1000.0 / 2 + 3.0);  // the output's delay heard too
    PlugInIdle(p);
    EXPECT_EQ(nullptr, plugInInstancePlay);
    EXPECT_EQ(nullptr, p->document);
    Destroy(instance);
}

TEST_F(PlayTest, TheTempoParamSetsTheSpeed)
{
    int32_t played[2] = {0, 0};
    const char* tempi[2] = {"60", "120"};
    for (int i = 0; i < 2; i++) {
        auto instance = Loaded({{"SETTEMPO", tempi[i]}});
        ASSERT_EQ(1, PlugInJoueMusique(instance->record()));
        int32_t start = GetPosTickMusique();
        Wait(2.0);
        played[i] = GetPosTickMusique() - start;
        Destroy(instance);
    }
    ASSERT_GT(played[0], 0);
    EXPECT_NEAR(2.0, double(played[1]) / played[0], 0.05);
    EXPECT_NEAR(2 * 40320, played[0], 40320 / 10) << "60 quarter notes a minute: two in two seconds";
}

TEST_F(PlayTest, QualityChoosesTheOutput)
{
    struct Case {
        const char* quality;
        uint32_t rate;
        uint8_t stereo;
        int16_t voices;
    };
    const Case cases[] = {
        {"LOW", kFrequence11127, 0, 32}, {"MEDIUM", kFrequence22254, 0, 64}, {"HIGH", kFrequence44100, 1, 512}};
    for (const Case& c : cases) {
        auto instance = New({{"QUALITY", c.quality}}, 200, 100);
        PlugInConfigureSortie(instance->record());
        EXPECT_EQ(c.rate, GlobalDigitParam.frequence) << c.quality;
        EXPECT_EQ(c.stereo, GlobalDigitParam.stereo) << c.quality;
        EXPECT_EQ(c.voices, GlobalDigitParam.nbVoix) << c.quality;
        EXPECT_EQ(16, GlobalDigitParam.bits);
        EXPECT_EQ(4400, GlobalDigitParam.diapason);
        Destroy(instance);
    }
    auto instance = New({{"QUALITY", "MEDIUM"}}, 200, 100);
    PlugInConfigureSortie(instance->record());
    instance->record()->quality = 7;
    PlugInConfigureSortie(instance->record());
    EXPECT_EQ(kFrequence22254, GlobalDigitParam.frequence) << "another value keeps the settings";
    Destroy(instance);
}

// Drags run from the idle step: the handler follows the mouse while the button is held and
// gets its release once. The plug-in reads the mouse from its last Cocoa event here.
void Drag(PlugInInstance* p, int x, bool down)
{
    p->cocoa = 1;
    p->mouseH = int16_t(x);
    p->mouseV = 5;
    ToolboxSetMouse(Point{5, int16_t(x)}, down);
    PlugInIdle(p);
}

TEST_F(PlayTest, FastPlayMovesTheResumePointAndRestartsThere)
{
    auto instance = Loaded();
    PlugInInstance* p = instance->record();
    ASSERT_EQ(1, PlugInJoueMusique(p));
    Wait(2.0);
    int32_t heard = GetPosTickMusique();
    PlugInFastMusique(p, 1);
    ASSERT_EQ(PlugInStillDownFastMusique, p->stillDown);
    EXPECT_EQ(nullptr, GetDialogMusiqueEnCours()) << "stopped while moved";
    EXPECT_EQ(1, p->purgeOff) << "the document is kept meanwhile";
    for (int i = 0; i < 3; i++) Drag(p, 0, true);
    int32_t expected = heard + 2048 + 2058 + 2068;
    EXPECT_EQ(expected, p->document->partition.posTickPause);
    Drag(p, 0, false);
    EXPECT_EQ(nullptr, p->stillDown);
    EXPECT_EQ(0, p->purgeOff);
    EXPECT_EQ(&p->document->partition, GetDialogMusiqueEnCours()) << "playing again";
    EXPECT_NEAR(expected, GetPosTickMusique(), 6);

    // Backward never passes the start.
    PlugInFastMusique(p, -1);
    for (int i = 0; i < 40; i++) Drag(p, 0, true);
    EXPECT_EQ(1, p->document->partition.posTickPause);
    Drag(p, 0, false);
    PlugInArreteMusique(p, 1);
    Destroy(instance);
}

TEST_F(PlayTest, TheTempoSliderSetsTheTempoAndTheDuration)
{
    auto instance = Loaded();
    PlugInInstance* p = instance->record();
    ASSERT_TRUE(PlugBeginFile(p));
    PartitionHandle score = GetPartitionDocument(p->document);
    int16_t own = (*score)->tempo;
    int32_t duration = p->totalDuration;
    ASSERT_GT(duration, 0);
    PlugEndFile(p);

    Drag(p, 100, false);  // the mouse where the press was
    PlugInTempo(p);
    ASSERT_EQ(PlugInStillDownTempo, p->stillDown);
    // The knob lies under the mouse: the tab starts (tempo - 10) / 2 + 8 to its left.
    EXPECT_EQ(100 - (own - 10) / 2 - 8, aireOnglet.left);
    int wanted = 2 * own;
    Drag(p, aireOnglet.left + (wanted + 6) / 2, true);
    EXPECT_EQ(wanted, p->tempo);
    Drag(p, aireOnglet.left + 1000, true);
    EXPECT_EQ(300, p->tempo) << "held to 10..300";
    Drag(p, aireOnglet.left + (wanted + 6) / 2, true);
    Drag(p, aireOnglet.left + (wanted + 6) / 2, false);
    EXPECT_EQ(nullptr, p->stillDown);
    EXPECT_NEAR(duration / 2.0, p->totalDuration, duration / 100.0) << "twice the tempo, half the time";
    ASSERT_TRUE(PlugBeginFile(p));
    EXPECT_EQ(wanted, GetPartitionDocument(p->document)[0]->tempo);
    PlugEndFile(p);
    Destroy(instance);
}

TEST_F(PlayTest, VolumeMetronomeAndZoomSliders)
{
    auto instance = Loaded();
    PlugInInstance* p = instance->record();

    // Volume: two steps a pixel from 16 pixels into the tab, within 0..200.
    Drag(p, 150, false);
    PlugInVolume(p);
    int left = AireStillDown.left;
    EXPECT_EQ(150 - GlobalVolume / 2 - 8, left);
    Drag(p, left + 58, true);
    EXPECT_EQ(100, GlobalVolume);
    Drag(p, left - 50, true);
    EXPECT_EQ(0, GlobalVolume);
    Drag(p, left + 500, true);
    EXPECT_EQ(200, GlobalVolume);
    Drag(p, left + 48, false);
    ASSERT_TRUE(PlugBeginFile(p));
    p->documentVolume = 100;
    SetRestitutionVolumePlugIn(p, 150);
    EXPECT_EQ(127, p->document->volumeMaitre) << "the document's level stays within 0..127";
    SetRestitutionVolumePlugIn(p, 50);
    EXPECT_EQ(50, p->document->volumeMaitre);
    PlugEndFile(p);
    SetRestitutionVolumePlugIn(p, 64);

    // Metronome: a short press switches it, a long one opens the bar count.
    uint8_t on = p->metronomeOn;
    PlugInClickMetronome(p);
    Drag(p, 200, false);
    EXPECT_EQ(!on, p->metronomeOn);
    p->metronomeOn = 0;
    p->metronomeBars = 2;
    PlugInClickMetronome(p);
    Drag(p, 200, true);
    EXPECT_EQ(PlugInStillDownMetronome, p->stillDown) << "not yet held long enough";
    Wait(0.6);
    Drag(p, 200, true);
    ASSERT_EQ(PlugInStillDownSelectMetronome, p->stillDown);
    EXPECT_EQ(200 - 16 - 8, aireOnglet.left);
    Drag(p, aireOnglet.left + 1 + 8 * 4, true);
    EXPECT_EQ(4, p->metronomeBars);
    Drag(p, aireOnglet.left + 400, true);
    EXPECT_EQ(6, p->metronomeBars);
    Drag(p, aireOnglet.left, false);
    EXPECT_EQ(1, p->metronomeOn) << "choosing a count switches the metronome on";

    // Zoom: the keys step by 0.02 within 0.5..4.0; the slider maps 7/256 a pixel.
    p->zoom = 3.99f;
    PlugInIncrementZoom(p, 1);
    PlugInIncrementZoom(p, 1);
    EXPECT_FLOAT_EQ(4.0f, p->zoom);
    p->zoom = 1.0f;
    p->antiAlias = 2;
    Drag(p, 100, false);
    PlugInChangeZoom(p);
    EXPECT_EQ(1, p->antiAlias) << "lighter while dragging";
    Drag(p, aireOnglet.left + 8 + 128, true);
    EXPECT_NEAR(0.5 + 128 * 7.0 / 256, p->zoom, 1e-3);
    Drag(p, aireOnglet.left - 100, true);
    EXPECT_FLOAT_EQ(0.5f, p->zoom);
    Drag(p, aireOnglet.left, false);
    EXPECT_EQ(2, p->antiAlias);
    Destroy(instance);
}

TEST_F(PlayTest, PagesViewsAndTransposition)
{
    auto instance = Loaded();
    PlugInInstance* p = instance->record();
    p->purgeOff = 1;  // kept in memory, so that drawing does not load it again and recount its pages
    ASSERT_TRUE(PlugBeginFile(p));
    p->pageCount = 3;
    p->page = 1;
    struct Step {
        int step;
        short moved;
        int page;
    };
    for (Step s : {Step{1, 1, 2}, Step{1, 1, 3}, Step{1, 0, 3}, Step{-3, 0, 3}, Step{-2, 1, 1}, Step{-1, 0, 1}}) {
        EXPECT_EQ(s.moved, PlugInChangePage(p, short(s.step))) << s.step;
        EXPECT_EQ(s.page, p->page);
    }
    EXPECT_EQ(0, PlugInFixePage(p, 4));
    EXPECT_EQ(1, PlugInFixePage(p, 2));
    EXPECT_EQ(2, p->page);
    p->purgeOff = 0;
    PlugEndFile(p);

    // Views wrap: past the last comes the full score, before the full score the last view.
    p->viewCount = 2;
    p->currentView = -1;
    for (int expected : {0, 1, -1}) {
        PlugInChangeView(p, 1);
        EXPECT_EQ(expected, p->currentView);
        EXPECT_EQ(1, p->page);
    }
    PlugInChangeView(p, -1);
    EXPECT_EQ(1, p->currentView);
    p->viewCount = 0;
    p->currentView = -1;

    // Transposition while playing: applied at once, and the music goes on from where it was.
    ASSERT_EQ(1, PlugInJoueMusique(p));
    Wait(2.0);
    int32_t heard = GetPosTickMusique();
    PlugInTranspose(p, 14);
    EXPECT_EQ(14, p->transpOffset);
    EXPECT_EQ(14, p->appliedTransposition);
    EXPECT_EQ(&p->document->partition, GetDialogMusiqueEnCours());
    EXPECT_NEAR(heard, GetPosTickMusique(), 200);
    PlugInArreteMusique(p, 1);
    // Not in memory: the next load applies it.
    PlugInTranspose(p, -2);
    EXPECT_EQ(12, p->transpOffset);
    EXPECT_EQ(nullptr, p->document);
    EXPECT_EQ(0, p->appliedTransposition) << "a document read again is not transposed yet";
    ASSERT_TRUE(PlugBeginFile(p));
    EXPECT_EQ(12, p->appliedTransposition);
    PlugEndFile(p);

    // The score's view changed under the music: it restarts where it was.
    ASSERT_EQ(1, PlugInJoueMusique(p));
    Wait(1.5);
    heard = GetPosTickMusique();
    JeTePreviensVueChange(GetPartitionDocument(p->document));
    EXPECT_EQ(&p->document->partition, GetDialogMusiqueEnCours());
    EXPECT_NEAR(heard, GetPosTickMusique(), 200);
    PlugInArreteMusique(p, 1);
    Destroy(instance);
}

TEST_F(PlayTest, ThePlayListEntryStaysInViewAndTheSplitInTheWindow)
{
    auto instance = Loaded();
    PlugInInstance* p = instance->record();  // a 400 x 300 window: the list shows 15 rows
    p->areaLeft = 150;
    PlayList* list = NewPlayList(2);
    for (int i = 0; i < 40; i++) ASSERT_TRUE(AjouteFichierJukeBox(list, int16_t(i + 1), "tune", 10, 100));
    struct Case {
        short entry;
        int first, current;
    };
    for (Case c : {Case{3, 0, 3}, Case{20, 6, 20}, Case{10, 6, 10}, Case{2, 2, 2}, Case{99, 25, 39}, Case{-5, 0, 0}}) {
        SetCurElement(p, list, c.entry);
        EXPECT_EQ(c.first, list->firstVisible) << c.entry;
        EXPECT_EQ(c.current, list->current) << c.entry;
        EXPECT_EQ(c.current + 1, p->currentEntry);
    }
    DisposePlayList(list);

    p->stillDown = PlugInStillDownSplit;
    Drag(p, 3, true);
    EXPECT_EQ(14, p->areaLeft);
    Drag(p, 390, true);
    EXPECT_EQ(300, p->areaLeft) << "a hundred pixels stay for the score";
    Drag(p, 200, true);
    EXPECT_EQ(200, p->areaLeft);
    Drag(p, 200, false);
    EXPECT_EQ(nullptr, p->stillDown);
    Destroy(instance);
}

TEST_F(PlayTest, TheTempoSliderIsDrawnUnderTheMouse)
{
    auto instance = Loaded({{"LOOK", "MOON"}});
    PlugInInstance* p = instance->record();
    Drag(p, 200, false);
    PlugDrawSave save;
    ASSERT_TRUE(StartDraw(p, &save));
    PlugInTempo(p);
    EndDraw(p, &save);
    Drag(p, 230, true);
    std::filesystem::path folder = std::filesystem::path(ZV_BUNDLE_DIR).parent_path() / "test-images";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(noErr, QDWritePortPNG(p->CocoaOffscreen, (folder / "tempo_slider.png").string().c_str()));
    // The value box: its pale background, grey figures and frame, under the tab.
    CGrafPtr saved;
    GDHandle device;
    GetGWorld(&saved, &device);
    SetGWorld(p->CocoaOffscreen, nullptr);
    auto at = [&](int x, int y) {
        RGBColor c;
        GetCPixel(short(x), short(y), &c);
        return c;
    };
    int grey = 0, pale = 0;
    for (int y = aireTexte.top + 1; y < aireTexte.bottom - 1; y++)
        for (int x = aireTexte.left + 1; x < aireTexte.right - 1; x++) {
            RGBColor c = at(x, y);
            if (c.red == 0xFFFF && c.green == 0xFFFF && (c.blue >> 8) == 0xEF) pale++;
            if ((c.red >> 8) < 0xA0 && (c.red >> 8) == (c.blue >> 8)) grey++;
        }
    EXPECT_GT(pale, 100);
    EXPECT_GT(grey, 10) << "the tempo's figures";
    SetGWorld(saved, device);
    Drag(p, 230, false);
    Destroy(instance);
}

}  // namespace

// The page of a played moment: the first page whose music system holds the measure played then,
// in the order the repeats play; none before the music.
TEST_F(PlayTest, APlayedMomentIsOnThePageOfItsMeasure)
{
    auto instance = Loaded();
    PlugInInstance* p = instance->record();
    p->purgeOff = 1;
    ASSERT_TRUE(PlugBeginFile(p));
    DocumentHote* document = p->document;
    PartitionHandle score = GetPartitionDocument(document);
    ASSERT_GE(NbPagesTable(score), 2);
    // Where each written measure first stands, from the page table.
    std::vector<int> pageOf((*score)->nbMesures, 0);
    for (int32_t k = 0; k < NbPagesTable(score); k++)
        for (int32_t j = 0; j < NbSystemes(GetPageTable(score, k)); j++) {
            const Systeme* s = GetSysteme(GetPageTable(score, k), j);
            if (s->sorte == kSystemeMusique)
                for (int m = s->premiereMesure; m < s->finMesure; m++)
                    if (pageOf[m] == 0) pageOf[m] = k + 1;
        }
    ASSERT_NE(nullptr, (*score)->tabMesuresJouees);
    const int16_t* played = reinterpret_cast<const int16_t*>(*(*score)->tabMesuresJouees);
    for (int m = 0; m < (*score)->nbMesuresJouees; m++) {
        SCOPED_TRACE(m);
        const int32_t start = CvtMesureJoueeEnTempsJoue(score, m);
        EXPECT_EQ(pageOf[played[m]], CvtPosTempsJoueEnPage(document, start));
        EXPECT_EQ(pageOf[played[m]], CvtPosTempsJoueEnPage(document, start + 10)) << "inside the measure";
    }
    EXPECT_EQ(2, *std::max_element(pageOf.begin(), pageOf.end()));
    EXPECT_EQ(0, CvtPosTempsJoueEnPage(document, -1)) << "before the music";
    EXPECT_EQ(0, CvtPosTempsJoueEnPage(nullptr, 0));
    p->purgeOff = 0;
    PlugEndFile(p);
    Destroy(instance);
}
