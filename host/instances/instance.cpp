// Instance records: creation from an element's arguments, the defaults, the PARAM table and the
// value forms it reads, and the instance list's validity test.
#include "host/instances/instance.h"

#include "host/drawing/area.h"
#include "host/drawing/looks.h"
#include "host/entry/entry_points.h"
#include "host/keyboard/keyboard.h"
#include "host/scripting/script_object.h"
#include "host/startup/startup.h"
#include "platform/core/errors.h"
#include "platform/core/string_utils.h"
#include "platform/files/paths.h"
#include "platform/files/resource_files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

PlugInInstance* PremiereInstance = nullptr;
int16_t GlobalVolume = 64;
int16_t IsRecordMixer = 1;
uint8_t DoitRetracerTout = 0;

namespace {

bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Copies a text into a field, cut to the field's size less the terminating zero.
void CopyField(char* field, size_t size, const char* text)
{
    size_t n = strnlen(text, size - 1);
    std::memcpy(field, text, n);
    field[n] = 0;
}

// A signed decimal number: leading blanks skipped, reading stops at the first character that is
// not a digit. False when the text does not begin with a number. Values beyond 16 bits are held
// at the nearest end instead of wrapping round.
bool ReadNumber(const char* text, long* value)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); p++)
        if (n < 100000) n = n * 10 + (*p - '0');
    if (negative) n = -n;
    *value = n < SHRT_MIN ? SHRT_MIN : n > SHRT_MAX ? SHRT_MAX : n;
    return true;
}

// A number kept within [low, high]; the setting is left alone when there is no number.
void ReadClamped(const char* text, int16_t* setting, long low, long high)
{
    long n = 0;
    if (!ReadNumber(text, &n)) return;
    *setting = int16_t(n < low ? low : n > high ? high : n);
}

// Reads a word from a list: its index, or -1.
int WordIndex(const char* text, const char* const* words, int count)
{
    for (int i = 0; i < count; i++)
        if (EqualNoCase(text, words[i])) return i;
    return -1;
}

int HexDigit(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void SetDocumentName(PlugInInstance* instance, const char* value, bool isSrc)
{
    char decoded[kTailleNomDocument];
    if (!DecodeEscapes(value, decoded, sizeof decoded)) {
        PlugTrace("Error: bad escape in document name [%s]", value);
        return;
    }
    const char* name = decoded;
    if (isSrc) {
        // Only what follows the last "/", a "/" in the last place not counting.
        size_t length = std::strlen(decoded);
        for (size_t i = 0; i + 1 < length; i++)
            if (decoded[i] == '/') name = decoded + i + 1;
        const char* dot = std::strrchr(name, '.');
        instance->tutorial = dot != nullptr && EqualNoCase(dot + 1, "zvt");
    }
    CopyField(instance->documentName, sizeof instance->documentName, name);
}

void SetColour(PlugInInstance* instance, CouleurInstance which, const char* value)
{
    PlugCvtStrToRGBColor(value, &instance->colours[which]);
}

struct ColourParam {
    const char* name;
    CouleurInstance colour;
};
constexpr ColourParam kColourParams[] = {
    {"IMGBKCOLOR", kImgBkColor},
    {"TITLEFRCOLOR", kTitleFrColor},
    {"TITLEBKCOLOR", kTitleBkColor},
    {"SCROLLBKCOLOR", kScrollBkColor},
    {"SCROLLTHUMBCOLOR", kScrollThumbColor},
    {"MENUBKCOLOR1", kMenuBkColor1},
    {"MENUBKCOLOR2", kMenuBkColor2},
    {"TIMESLIDERBKCOLOR1", kTimeSliderBkColor1},
    {"TIMESLIDERBKCOLOR2", kTimeSliderBkColor2},
    {"TITLEBKCOLPLAY", kTitleBkColPlay},
    {"TITLEFRCOLPLAY", kTitleFrColPlay},
    {"DESKTOPCOLOR", kDesktopColor},
    {"TEXTSELECTCOLOR", kTextSelectColor},
    {"LISTCOLOR", kListColor},
};

// A switch that the page turns off: set is the value the setting takes for an off word.
struct OffParam {
    const char* name;
    size_t offset;
    uint8_t valueWhenOff;
};
#define FIELD(f) offsetof(PlugInInstance, f)
const OffParam kOffParams[] = {
    {"PRINT", FIELD(printOff), 1},       {"SAVE", FIELD(saveOff), 1},
    {"TRANSP", FIELD(transpOff), 1},     {"TEMPO", FIELD(tempoOff), 1},
    {"FULLSCREEN", FIELD(fullScreen), 0}, {"ZOOM", FIELD(zoomOff), 1},
    {"PLAY", FIELD(playOn), 0},          {"PAUSE", FIELD(pauseOn), 0},
    {"STOP", FIELD(stopOn), 0},          {"CHANGE_VOLUME", FIELD(changeVolumeOn), 0},
    {"FORWARD", FIELD(forwardOn), 0},    {"BACKWARD", FIELD(backwardOn), 0},
    {"MIXER", FIELD(mixerOff), 1},       {"DISPFILENAME", FIELD(dispFileName), 0},
    {"RATIO", FIELD(ratio), 0},          {"DISPLAYSIZE", FIELD(displaySize), 0},
    {"DISPLAYTIME", FIELD(displayTime), 0}, {"DOCINFO", FIELD(docInfo), 0},
    {"DURATION", FIELD(duration), 0},    {"PURGE", FIELD(purgeOff), 1},
    {"ACCALLOCTAVE", FIELD(accAllOctave), 0}, {"ANGLONOT", FIELD(anglonot), 0},
    {"SOUNDBASELOGO", FIELD(soundBaseLogoOff), 1}, {"ALLOW_VIEWS", FIELD(allowViews), 0},
};
// Wanted and shown pairs that the page turns off.
const OffParam kAreaParams[] = {
    {"TITLE", FIELD(titleWanted), 0},
    {"MENU", FIELD(menuWanted), 0},
    {"TIMESLIDER", FIELD(timeSliderWanted), 0},
    {"PAGE", FIELD(pageWanted), 0},
};
// Switches set by an on word (and, for some, cleared by any other word).
struct OnParam {
    const char* name;
    size_t offset;
    bool otherWordClears;
};
const OnParam kOnParams[] = {
    {"FULLWIDTH", 0, false},  // fit mode, handled apart
    {"AUTOPLAY", FIELD(autoPlay), false},
    {"LOOP", FIELD(loop), false},
    {"NEXT", FIELD(next), false},
    {"DISPLAYNAME", FIELD(displayName), false},
    {"INVERT_VIDEO", FIELD(invertVideo), true},
    {"ALLOW_TWO_PAGES", FIELD(allowTwoPages), true},
    {"TWO_PAGES", FIELD(twoPages), true},
    {"DISPLAY_POS", FIELD(displayPos), true},
    {"MIXER_SCISSOR", FIELD(mixerScissor), true},
    {"KBD_ENABLED", FIELD(kbdEnabled), true},
};
#undef FIELD

uint8_t* ByteAt(PlugInInstance* instance, size_t offset) { return reinterpret_cast<uint8_t*>(instance) + offset; }

}  // namespace

Boolean IsOn(const char* text)
{
    static const char* const words[] = {"ON", "OK", "YES", "TRUE", "OUI", "1"};
    return text != nullptr && WordIndex(text, words, 6) >= 0;
}

Boolean IsOff(const char* text)
{
    static const char* const words[] = {"OFF", "NONE", "NO", "FALSE", "NON", "0"};
    return text != nullptr && WordIndex(text, words, 6) >= 0;
}

bool DecodeEscapes(const char* text, char* out, size_t size)
{
    size_t n = 0;
    for (const char* p = text; *p; p++) {
        int c = static_cast<unsigned char>(*p);
        if (c == '%') {
            int high = HexDigit(static_cast<unsigned char>(p[1]));
            int low = high < 0 ? -1 : HexDigit(static_cast<unsigned char>(p[2]));
            if (low < 0 || (high == 0 && low == 0)) return false;
            c = high * 16 + low;
            p += 2;
        }
        if (n + 1 < size) out[n++] = char(c);
    }
    out[n] = 0;
    return true;
}

bool PlugCvtStrToRGBColor(const char* text, RGBColor* colour)
{
    if (text == nullptr) return false;
    const char* p = text;
    if (*p == '#') p++;
    int bytes[3];
    for (int i = 0; i < 3; i++) {
        int high = HexDigit(static_cast<unsigned char>(p[2 * i]));
        int low = high < 0 ? -1 : HexDigit(static_cast<unsigned char>(p[2 * i + 1]));
        if (low < 0) return false;
        bytes[i] = high * 16 + low;
    }
    colour->red = uint16_t(bytes[0] << 8);
    colour->green = uint16_t(bytes[1] << 8);
    colour->blue = uint16_t(bytes[2] << 8);
    return true;
}

void CvtRGBColorToStr(const RGBColor* colour, char* text)
{
    std::snprintf(text, 7, "%02x%02x%02x", colour->red >> 8, colour->green >> 8, colour->blue >> 8);
}

void PlugInDefaultColor(PlugInInstance* instance)
{
    static const char* const defaults[kNbCouleursInstance] = {
        "FFFFEE", "E0E0E0", "000000", "E0E0E0", "A0A0A0", "a0a0a0", "0000FF",
        "D0D0D0", "E0E0E0", "D0D0D0", "E0E0E0", "808080", "00ff80", "000000",
    };
    for (int i = 0; i < kNbCouleursInstance; i++) PlugCvtStrToRGBColor(defaults[i], &instance->colours[i]);
}

void PlugInDefaultInstance(PlugInInstance* instance, NPP browserInstance)
{
    instance->browserInstance = browserInstance;
    instance->documentEdition = -1;
    instance->soundBase = 999;
    instance->playOn = instance->pauseOn = instance->stopOn = 1;
    instance->changeVolumeOn = instance->forwardOn = instance->backwardOn = 1;
    instance->informationIcon = 1;
    instance->titleWanted = instance->titleShown = 1;
    instance->dispFileName = 1;
    instance->menuWanted = instance->menuShown = 1;
    instance->timeSliderWanted = instance->timeSliderShown = 1;
    instance->pageWanted = instance->pageShown = 1;
    instance->duration = instance->displayTime = instance->docInfo = instance->displaySize = 1;
    instance->titleHeightWanted = instance->titleHeight = 20;
    instance->titleFontSizeWanted = instance->titleFontSize = 12;
    instance->anglonot = instance->accAllOctave = 1;
    instance->lyricsScale = 1.2f;
    instance->lookWanted = instance->look = kLookShadow;
    instance->antiAlias = 1;
    instance->quality = 2;
    instance->page = 1;
    instance->ratio = 1;
    instance->fullScreen = 1;
    instance->zoom = 1.0f;
    instance->paperMargin = 16;
    instance->allowViews = 1;
    instance->startView = -1;
    instance->currentView = -1;
    instance->displayMetronome = 1;
    instance->metronomeBars = 2;
    instance->currentEntry = 1;
    instance->listSplit = instance->posSplit = 200;
    instance->listPlayMode = 2;
    instance->allowTwoPages = 1;
    instance->rotateHidden = 1;
    instance->selectionFirst = instance->selectionLast = -1;
    instance->kbdFirstOctave = 3;
    instance->kbdNbOctaves = 7;
    instance->pictures[0] = instance->pictures[1] = nullptr;
    instance->karaokeText[0] = instance->karaokeText[1] = nullptr;
    instance->language = browserInstance != nullptr ? GetBrowserLanguage(browserInstance) : 0;
    PlugInDefaultColor(instance);
    RazTouchesClavier(instance);
}

bool PlugInApplyParam(PlugInInstance* instance, const char* name, const char* value, int16_t* width,
                      int16_t* height)
{
    if (name == nullptr) return false;
    if (value == nullptr) value = "";
    long n = 0;

    for (const OffParam& p : kOffParams)
        if (EqualNoCase(name, p.name)) {
            if (IsOff(value)) *ByteAt(instance, p.offset) = p.valueWhenOff;
            return true;
        }
    for (const OffParam& p : kAreaParams)
        if (EqualNoCase(name, p.name)) {
            if (IsOff(value)) *ByteAt(instance, p.offset) = *ByteAt(instance, p.offset + 1) = 0;
            return true;
        }
    for (const OnParam& p : kOnParams)
        if (EqualNoCase(name, p.name)) {
            if (p.offset == 0) {
                if (IsOn(value)) instance->fitMode = 1;
            } else if (IsOn(value)) {
                *ByteAt(instance, p.offset) = 1;
            } else if (p.otherWordClears) {
                *ByteAt(instance, p.offset) = 0;
            }
            return true;
        }
    for (const ColourParam& p : kColourParams)
        if (EqualNoCase(name, p.name)) {
            SetColour(instance, p.colour, value);
            return true;
        }

    if (EqualNoCase(name, "SETTEMPO")) {
        // 0 keeps the score's own tempo; any other value is a playable tempo.
        if (ReadNumber(value, &n)) instance->tempo = int16_t(n <= 0 ? 0 : n < 10 ? 10 : n > 300 ? 300 : n);
    } else if (EqualNoCase(name, "ZOOMVALUE")) {
        if (ReadNumber(value, &n)) {
            float zoom = float(n) / 100.0f;
            instance->zoom = zoom < 0.5f || zoom > 4.0f ? 1.0f : zoom;
        }
    } else if (EqualNoCase(name, "RECORD_MIXER")) {
        if (IsOff(value)) IsRecordMixer = 0;
    } else if (EqualNoCase(name, "HEIGHT")) {
        ReadClamped(value, height, 0, SHRT_MAX);
    } else if (EqualNoCase(name, "WIDTH")) {
        ReadClamped(value, width, 0, SHRT_MAX);
    } else if (EqualNoCase(name, "TITLEHEIGHT")) {
        ReadClamped(value, &instance->titleHeightWanted, 0, 200);
        instance->titleHeight = instance->titleHeightWanted;
    } else if (EqualNoCase(name, "TITLEFONTSIZE")) {
        ReadClamped(value, &instance->titleFontSizeWanted, 1, 96);
        instance->titleFontSize = instance->titleFontSizeWanted;
    } else if (EqualNoCase(name, "NUMPAGE")) {
        ReadClamped(value, &instance->page, 1, SHRT_MAX);  // the page count holds it at the read
    } else if (EqualNoCase(name, "QUALITY")) {
        static const char* const words[] = {"LOW", "MEDIUM", "HIGH"};
        int i = WordIndex(value, words, 3);
        if (i >= 0) instance->quality = int16_t(i);
    } else if (EqualNoCase(name, "ANTIALIAS")) {
        static const char* const words[] = {"MEDIUM", "HIGH"};
        int i = WordIndex(value, words, 2);
        if (IsOff(value)) instance->antiAlias = 0;
        else if (i >= 0) instance->antiAlias = i + 1;
    } else if (EqualNoCase(name, "VOLUME")) {
        ReadClamped(value, &GlobalVolume, 0, 200);
    } else if (EqualNoCase(name, "DEBUG")) {
        if (IsOn(value)) IsPlugTrace = 1;
    } else if (EqualNoCase(name, "SING")) {
        if (IsOff(value)) instance->singOff = 1;
        if (EqualNoCase(value, "INACTIVE")) instance->singInactive = 1;
    } else if (EqualNoCase(name, "LYRICS")) {
        if (IsOff(value)) instance->lyricsOff = 1;
        if (EqualNoCase(value, "DEFAULT")) instance->karaokeActive = 1;
    } else if (EqualNoCase(name, "LYRICSTAFFNUMBER")) {
        ReadClamped(value, &instance->lyricStaffNumber, 0, SHRT_MAX);
    } else if (EqualNoCase(name, "LYRICSSCALE")) {
        // A scale of 0 or below would give text of no size; the zoom slider's range holds it.
        if (ReadNumber(value, &n)) instance->lyricsScale = n < 50 ? 0.5f : n > 400 ? 4.0f : float(n) / 100.0f;
    } else if (EqualNoCase(name, "PAPERMARGIN")) {
        ReadClamped(value, &instance->paperMargin, 0, 200);
    } else if (EqualNoCase(name, "COLOR_THEME")) {
        ApplyColorCommand(instance, value);
    } else if (EqualNoCase(name, "LOOK")) {
        static const char* const words[] = {"MOON", "OCEAN", "EVEREST", "SHADOW"};
        int i = WordIndex(value, words, 4);
        if (i >= 0) instance->lookWanted = instance->look = i;
    } else if (EqualNoCase(name, "SOUNDBASE")) {
        static const char* const words[] = {"KA", "KB", "KC", "KD", "KE", "KF", "ZARNO", "PLENOR"};
        int i = WordIndex(value, words, 8);
        if (i >= 0) instance->soundBase = int16_t(i > 6 ? 6 : i);
    } else if (EqualNoCase(name, "LANG")) {
        static const char* const words[] = {"FR", "IT", "DL", "ES", "PT", "NL"};
        static const int16_t codes[] = {0, 2, 3, 4, 6, 7};
        int i = WordIndex(value, words, 6);
        if (i >= 0) instance->language = codes[i];
    } else if (EqualNoCase(name, "SRC")) {
        SetDocumentName(instance, value, true);
    } else if (EqualNoCase(name, "FILENAME")) {
        SetDocumentName(instance, value, false);
    } else if (EqualNoCase(name, "DISPLAY_METRONOME")) {
        instance->displayMetronome = !IsOff(value);
    } else if (EqualNoCase(name, "METRONOME")) {
        instance->metronomeGiven = 1;
        instance->metronomeValue = !IsOff(value);
    } else if (EqualNoCase(name, "METRONOME_BARS")) {
        ReadClamped(value, &instance->metronomeBars, 1, 6);
    } else if (EqualNoCase(name, "START_VIEW")) {
        long view = 0;
        if (ReadNumber(value, &view)) {
            instance->startViewGiven = 1;
            instance->startView = int16_t(view < -1 ? -1 : view);  // the view count holds it at the read
        }
    } else if (EqualNoCase(name, "PLAY_VIEW_ONLY")) {
        instance->playViewOnly = !IsOff(value);
    } else if (EqualNoCase(name, "POS_SPLIT")) {
        ReadClamped(value, &instance->posSplit, 14, 4000);
    } else if (EqualNoCase(name, "LIST_PLAY_MODE")) {
        ReadClamped(value, &instance->listPlayMode, 0, 5);
    } else if (EqualNoCase(name, "ROTATE")) {
        instance->rotateHidden = IsOff(value) ? 1 : 0;
    } else if (EqualNoCase(name, "ANGLE")) {
        // Quarter turns are drawn only as 0..3: other angles are reduced modulo a full turn.
        if (ReadNumber(value, &n)) instance->quarterTurns = int16_t(((n / 90) % 4 + 4) % 4);
    } else if (EqualNoCase(name, "TRANSP_OFFSET")) {
        ReadClamped(value, &instance->transpOffset, -127, 127);
    } else if (EqualNoCase(name, "KBD_DISPLAYED")) {
        instance->kbdEnabled = 1;
        instance->kbdDisplayed = IsOn(value) ? 1 : 0;
    } else if (EqualNoCase(name, "KBD_FIRST_OCTAVE")) {
        ReadClamped(value, &instance->kbdFirstOctave, 0, 10);
    } else if (EqualNoCase(name, "KBD_NB_OCTAVES")) {
        ReadClamped(value, &instance->kbdNbOctaves, 1, 9);
    } else if (EqualNoCase(name, "pluginspage")) {
        CopyField(instance->pagesAddress, sizeof instance->pagesAddress, value);
    } else if (EqualNoCase(name, "playinstrument") || EqualNoCase(name, "type") || EqualNoCase(name, "codebase")) {
        // accepted without effect
    } else {
        return false;
    }
    return true;
}

NPError MyNPP_New(NPMIMEType, NPP browserInstance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                  NPSavedData*)
{
    if (browserInstance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    auto* instance = static_cast<PlugInInstance*>(NPN_MemAlloc(sizeof(PlugInInstance), FourCC('p', 'l', 'u', 'g')));
    browserInstance->pdata = instance;
    PlugTrace("NPP_New Instance %p This=%p", static_cast<void*>(browserInstance), static_cast<void*>(instance));
    IsRecordMixer = 1;
    if (instance == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;

    std::memset(instance, 0, sizeof *instance);
    instance->mode = int16_t(mode);
    instance->window = nullptr;
    PlugInDefaultInstance(instance, browserInstance);

    int16_t width = 0, height = 0;
    for (int16_t i = 0; i < argc; i++) {
        const char* name = argn != nullptr ? argn[i] : nullptr;
        const char* value = argv != nullptr ? argv[i] : nullptr;
        if (!PlugInApplyParam(instance, name, value, &width, &height))
            PlugTrace("Error: Illegal command [%s][%s]", name != nullptr ? name : "", value != nullptr ? value : "");
    }
    PlugInCalculeAireAffichables(instance, width, height);

    char version[64];
    GetVersionPlugIn(version, sizeof version);
    PlugTrace("**** Zelvane Music Plug-In V %s Compiled %s,%s ****", version, __DATE__, __TIME__);
    if (const char* agent = NPN_UserAgent(browserInstance)) PlugTrace("**** User Agent '%s'", agent);

    instance->scriptObject = CreatePluginObject(browserInstance);
    Langue = instance->language;
    return NPERR_NO_ERROR;
}

Boolean IsInstanceValid(const void* pointer)
{
    if (pointer == nullptr) return false;
    for (PlugInInstance* p = PremiereInstance; p != nullptr; p = p->next_)
        if (p == pointer) return true;
    return false;
}

PlugInInstance* GetInstance(NPP browserInstance)
{
    return browserInstance != nullptr ? static_cast<PlugInInstance*>(browserInstance->pdata) : nullptr;
}

void GetVersionPlugIn(char* text, size_t size)
{
    if (size == 0) return;
    text[0] = 0;
    short saved = CurResFile();
    UseResFile(resFilePlugIn);
    SysHandle vers = resFilePlugIn != 0 ? Get1Resource(FourCC('v', 'e', 'r', 's'), 1) : nullptr;
    // The version record: version, stage, revision, region, then the short version string.
    if (vers != nullptr && GetHandleSize(vers) > 6) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(*vers);
        size_t length = bytes[6];
        if (7 + length > size_t(GetHandleSize(vers))) length = size_t(GetHandleSize(vers)) - 7;
        if (length >= size) length = size - 1;
        std::memcpy(text, bytes + 7, length);
        text[length] = 0;
        if (IsApplicationOnUSBDevice() && std::strlen(text) + 3 <= size) std::strcat(text, " N");
    }
    UseResFile(saved);
}

NPObject* RetrievePlugInObject(NPP browserInstance)
{
    PlugInInstance* instance = GetInstance(browserInstance);
    return instance != nullptr ? instance->scriptObject : nullptr;
}

void PlugInFixeMiseEnPageNonCalculee() { DoitRetracerTout = 1; }
