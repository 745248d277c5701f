// One plug-in instance per embedded element of a page: its record with every setting the page's
// PARAMs can give, the list of live instances, and the small operations other parts of the host
// use on instances (the on and off words, the validity test, the version string, colours).
#pragma once

#include "npapi/npapi.h"
#include "platform/core/memory.h"
#include "toolbox/graphics/pictures.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>

struct DocumentHote;      // host/loading/document_loading.h
struct PlugInInstance;
struct Projet;            // host/tutorial/tutorial_format.h
struct PlayList;          // host/playlist/play_list.h
struct PlugMixer;         // host/mixer/mixer.h

// Instances.
extern PlugInInstance* PremiereInstance;  // sorted by the top, then the left, of their areas
extern int16_t GlobalVolume;              // 0..200, shared by every instance (64)
extern int16_t IsRecordMixer;
extern uint8_t DoitRetracerTout;          // a page setup changed: redraw every instance

// Looks.
constexpr int32_t kLookMoon = 0;
constexpr int32_t kLookOcean = 1;
constexpr int32_t kLookEverest = 2;
constexpr int32_t kLookShadow = 3;

constexpr int kNbIcones = 29;
struct IconeBarre {
    uint8_t enabled;
    uint8_t shown;
    uint8_t state;  // 1 pressed, 2 switched on
    uint8_t spare;
    int16_t slot;   // position in the bar
};

// The 14 colours of an instance, in the order of the colour themes' columns.
enum CouleurInstance {
    kImgBkColor,
    kTitleBkColor,
    kTitleFrColor,
    kScrollBkColor,
    kScrollThumbColor,
    kTitleBkColPlay,
    kTitleFrColPlay,
    kMenuBkColor1,
    kMenuBkColor2,
    kTimeSliderBkColor1,
    kTimeSliderBkColor2,
    kDesktopColor,
    kTextSelectColor,
    kListColor,
    kNbCouleursInstance
};

typedef void (*StillDownProc)(PlugInInstance* instance, short buttonDown);

constexpr int kTailleNomDocument = 255;
constexpr int kTailleTitreAffiche = 255;
constexpr int kTailleTexteTitreInstance = 1024;
constexpr int kTailleUrlBase = 512;
constexpr int kTailleNomCache = 32;
// Pages whose pictures an instance keeps after it turned away from them, and what they may take.
constexpr int kPagesGardees = 8;
constexpr long kOctetsPagesGardees = 16L << 20;

struct PlugInInstance {
    NPWindow* window;
    int16_t areaLeft, areaTop;          // the score area's origin (left = the play-list split)
    int16_t mode;                       // NP_EMBED or NP_FULL
    FILE* downloadFile;                 // the cache file being written, or null
    int32_t bytesReceived;
    int32_t bytesExpected;              // 0 when the stream gives no length
    uint8_t downloadError;
    // The play-list entry (from 1, or 0 for the document alone) plus one whose document could not
    // be read, 0 when none failed: it is not read again until a new stream or another entry.
    int16_t loadFailed;
    uint8_t loadedOnce;
    NPP browserInstance;
    uint8_t printOff, saveOff, transpOff, tempoOff;
    uint8_t singOff;
    uint8_t sungStaves;
    uint8_t singInactive;
    uint8_t autoPlay;
    uint8_t zoomOff;
    int16_t documentEdition;            // -1 when the document does not say
    uint8_t soundBaseLogoOff;
    int16_t soundBase;                  // 0..6, 999 when the page asks none
    uint8_t playOn, loop, next, pauseOn, stopOn, changeVolumeOn, forwardOn, backwardOn;
    uint8_t mixerOff;
    uint8_t kbdEnabled;
    int16_t language;
    uint8_t informationIcon;
    uint8_t titleWanted, titleShown;
    uint8_t dispFileName;
    uint8_t menuWanted, menuShown;
    uint8_t timeSliderWanted, timeSliderShown;
    uint8_t pageWanted, pageShown;
    uint8_t displayName;
    uint8_t duration, displayTime, docInfo, displaySize;
    uint8_t displayPos;
    int16_t titleHeightWanted, titleHeight;
    int16_t titleFontSizeWanted, titleFontSize;
    uint8_t anglonot, accAllOctave;
    char email[64];
    uint8_t lyricsOff;
    uint8_t karaokePossible;
    uint8_t karaokeActive;
    void* karaokeText[2];
    int16_t lyricStaffNumber;
    int16_t karaokeStaves;
    float lyricsScale;
    int32_t lookWanted, look;
    IconeBarre icons[kNbIcones];
    int16_t cellWidth, cellHeight, iconsPerRow, iconRows, iconMargin;
    int32_t pausePosition;
    uint8_t infoShown, infoInDialog, mixerOpen, mixerState;
    DocumentHote* document;
    int32_t antiAlias;                  // 0 off, 1 medium, 2 high
    // The page pictures (page drawing).
    Rect pageRect, paperRect, cachedRect, currentPageDest, secondPageDest;
    PicHandle pictures[2];
    int16_t picturePages[2];            // the page each picture shows, 0 for none
    Rect pictureFrame;
    // Pictures of pages turned away from, kept for a turn back to them (the most recent first):
    // a page turn then needs not read the document again. Freed with the pictures.
    int16_t keptPages[kPagesGardees];   // 0 for a free slot
    PicHandle keptPictures[kPagesGardees];
    int16_t centreH, centreV;
    uint8_t centred;
    uint8_t noPartner;
    uint8_t purgeOff;
    int16_t transpOffset;
    int16_t appliedTransposition;
    int16_t tempo;                      // 0: the score's own
    int16_t quality;                    // 0 low, 1 medium, 2 high
    char displayedTitle[kTailleTitreAffiche];
    char title[kTailleTexteTitreInstance], composer[kTailleTexteTitreInstance], remarks[kTailleTexteTitreInstance];
    char pagesAddress[255];
    uint8_t documentCached;
    char documentName[kTailleNomDocument];
    char baseURL[kTailleUrlBase];
    char cacheName[kTailleNomCache], secondCacheName[kTailleNomCache];
    int32_t totalDuration;              // milliseconds
    int32_t totalTicks;
    int16_t page;                       // from 1
    int16_t pageCount;
    int16_t printInfo[6];               // vertical, horizontal resolution; page top, left, bottom, right
    uint8_t ratio;
    int16_t fitMode;                    // 0 none, 1 fit the width, 2 fit the page, 3 fitted
    uint8_t fullScreen;
    float zoom;
    float scales[4];                    // horizontal and vertical display scales, scroll offsets
    int16_t scroll[4];                  // horizontal value, maximum, vertical value, maximum
    RGBColor colours[kNbCouleursInstance];
    int16_t cursorOffset;
    Rect cursorRect;
    int16_t documentVolume;
    uint32_t singingTick;
    float singingPace;
    int16_t lastPendingSong;
    int16_t paperMargin;
    uint8_t allowViews, startViewGiven, playViewOnly;
    char viewName[255];
    char karaokeTitle[256];
    int16_t startView;
    int16_t viewCount, currentView;
    uint8_t tutorial;
    Projet* tutorialProject;            // the tutorial being downloaded and played, or null
    uint8_t metronomeOn, displayMetronome, metronomeGiven, metronomeValue;
    int16_t metronomeBars;
    int16_t currentEntry;               // play-list entry shown, from 1
    PlugInInstance* next_;
    StillDownProc stillDown;
    int16_t measureCount;
    Handle measureTable;
    int16_t playedMeasureCount;
    Handle playedMeasures;
    PlayList* playList;
    int16_t listSplit, posSplit;
    PlugMixer* mixer;
    int16_t listPlayMode;
    uint8_t invertVideo, allowTwoPages, twoPages;
    uint8_t rotateHidden;
    int16_t quarterTurns;               // 0..3
    uint8_t printing;
    int16_t selectionFirst, selectionLast;  // -1 for none
    Handle msTables[2];
    uint8_t singlePage;
    uint8_t helpShown;
    uint8_t kbdDisplayed;
    int16_t kbdState;
    int16_t kbdFirstOctave, kbdNbOctaves;
    NPObject* scriptObject;
    uint8_t mixerScissor;
    uint8_t cocoa;
    CGContextRef context;
    GWorldPtr CocoaOffscreen;
    int16_t mouseV, mouseH;
    uint8_t timerGuard;
    uint32_t timer;                     // the browser's timer id, 0 for none
    uint8_t balloonDrawn;
    Rect delayedInval;
    uint32_t delayedInvalTick;
    uint8_t repaintNeeded;
};

// Creation with the element's arguments: 0, 2 (null browser instance) or 5 (no memory).
NPError MyNPP_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                  NPSavedData* saved);
void PlugInDefaultInstance(PlugInInstance* instance, NPP browserInstance);
void PlugInDefaultColor(PlugInInstance* instance);
// Applies one PARAM: false when the name is not one the plug-in knows.
bool PlugInApplyParam(PlugInInstance* instance, const char* name, const char* value, int16_t* width,
                      int16_t* height);

Boolean IsOn(const char* text);
Boolean IsOff(const char* text);
Boolean IsInstanceValid(const void* pointer);
void GetVersionPlugIn(char* text, size_t size);
void CvtRGBColorToStr(const RGBColor* colour, char* text);
// "RRGGBB" into a colour whose bytes are the high bytes of its channels; false (and the colour
// left as it was) when the text is not six hexadecimal digits.
bool PlugCvtStrToRGBColor(const char* text, RGBColor* colour);
NPObject* RetrievePlugInObject(NPP browserInstance);
void PlugInFixeMiseEnPageNonCalculee();

// A document name from a page's text: "%" and two hexadecimal digits become that byte. False
// when an escape is malformed or gives a zero byte (the name would be cut or undefined).
bool DecodeEscapes(const char* text, char* out, size_t size);

// The record behind a browser instance, or null.
PlugInInstance* GetInstance(NPP browserInstance);
