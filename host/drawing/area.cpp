// The plug-in area's layout, the drawing pass, the backgrounds of the looks, relief frames and
// icons, the title bar and the whole-area redraw.
#include "host/drawing/area.h"

#include "host/commands/play.h"
#include "host/drawing/page_pictures.h"
#include "host/entry/entry_points.h"
#include "host/events/events.h"
#include "host/instances/instance.h"
#include "host/loading/document_loading.h"
#include "host/menu/icon_bar.h"
#include "host/mixer/mixer.h"
#include "host/playlist/play_list.h"
#include "host/position_bar/position_bar.h"
#include "host/print/print.h"
#include "host/startup/startup.h"
#include "platform/core/errors.h"
#include "platform/curves/shadows.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/unicode_text.h"
#include "platform/images/icons.h"
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

const char* kPageEditeur = "https://www.zelvane-music.example/";

namespace {

const RGBColor kBlack = {0, 0, 0};
const RGBColor kWhite = {0xFFFF, 0xFFFF, 0xFFFF};

void SetRectLTRB(Rect* r, int left, int top, int right, int bottom)
{
    r->left = short(left);
    r->top = short(top);
    r->right = short(right);
    r->bottom = short(bottom);
}

void BlackPen()
{
    Pattern black;
    PenPat(GetQDGlobalsBlack(&black));
    RGBForeColor(&kBlack);
    RGBBackColor(&kWhite);
}

uint16_t Scale(double k, uint16_t c)
{
    double v = k * c;
    return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

int CeilDiv(int a, int b) { return b <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

int16_t PlugLargeur(PlugInInstance* instance)
{
    return instance->window != nullptr ? int16_t(std::min<uint32_t>(instance->window->width, 32767)) : 0;
}

int16_t PlugHauteur(PlugInInstance* instance)
{
    return instance->window != nullptr ? int16_t(std::min<uint32_t>(instance->window->height, 32767)) : 0;
}

short StartDraw(PlugInInstance* instance, PlugDrawSave* save)
{
    std::memset(save, 0, sizeof *save);
    if (instance->window == nullptr) return 0;
    if (instance->cocoa) {
        if (instance->CocoaOffscreen == nullptr) return 0;
        QorbGetPortOffscreen(&save->port);
        QorbSetPortOffscreen(instance->CocoaOffscreen);
    } else {
        auto* port = static_cast<NP_Port*>(instance->window->window);
        const NPRect& clip = instance->window->clipRect;
        if (port == nullptr || port->port == nullptr || clip.left > clip.right) {
            PlugTrace("Impossible to StartDraw port %p left %d right %d", port != nullptr ? port->port : nullptr,
                      clip.left, clip.right);
            return 0;
        }
        QorbGetPortOffscreen(&save->port);
        QorbSetPortOffscreen(static_cast<CGrafPtr>(port->port));
    }
    CGrafPtr current = QorbGetPortOffscreen();
    GetPortBounds(current, &save->portRect);
    GetForeColor(&save->foreColor);
    GetBackColor(&save->backColor);
    save->clip = NewRgn();
    if (save->clip != nullptr) GetClip(save->clip);
    if (!instance->cocoa) {
        auto* port = static_cast<NP_Port*>(instance->window->window);
        const NPRect& clip = instance->window->clipRect;
        SetOrigin(short(port->portx), short(port->porty));
        Rect r;
        SetRectLTRB(&r, clip.left + port->portx, clip.top + port->porty, clip.right + port->portx,
                    clip.bottom + port->porty);
        ClipRect(&r);
    }
    TextSize(12);
    TextFont(3);
    TextMode(srcOr);
    RGBForeColor(&kBlack);
    RGBBackColor(&kWhite);
    PenNormal();
    save->resFile = CurResFile();
    UseResFile(resFilePlugIn);
    if (instance->cocoa) instance->repaintNeeded = 1;
    return 1;
}

void EndDraw(PlugInInstance* instance, PlugDrawSave* save)
{
    if (!instance->cocoa) {
        auto* port = instance->window != nullptr ? static_cast<NP_Port*>(instance->window->window) : nullptr;
        CGrafPtr current = QorbGetPortOffscreen();
        if (port != nullptr && current != port->port) PlugTrace("Reentrance: myPort=%p", static_cast<void*>(current));
        if (current == nullptr) Collapse("qd.thePort NUL");
        else if (save->clip == nullptr) Collapse("EndDraw : clipRgn NUL");
    }
    if (QorbGetPortOffscreen() != nullptr) {
        SetOrigin(save->portRect.left, save->portRect.top);
        if (save->clip != nullptr) SetClip(save->clip);
        RGBForeColor(&save->foreColor);
        RGBBackColor(&save->backColor);
    }
    if (save->clip != nullptr) DisposeRgn(save->clip);
    save->clip = nullptr;
    QorbSetPortOffscreen(save->port);
    UseResFile(save->resFile);
    if (instance->cocoa && instance->repaintNeeded) {
        instance->repaintNeeded = 0;
        // The whole rectangle: the play-list column left of the score area is drawn too.
        NPRect r = {0, 0, uint16_t(PlugHauteur(instance)), uint16_t(PlugLargeur(instance))};
        NPN_InvalidateRect(instance->browserInstance, &r);
    }
}

void PlugInGetAireInstance(PlugInInstance* instance, Rect* area)
{
    if (instance->window == nullptr) {
        *area = Rect{0, 0, 0, 0};
        return;
    }
    const NPRect& c = instance->window->clipRect;
    area->top = short(c.top);
    area->left = short(c.left);
    area->bottom = short(c.bottom);
    area->right = short(c.right);
}

int16_t GetHauteurTitre(PlugInInstance* instance) { return instance->titleShown ? instance->titleHeight : 0; }

int16_t GetHauteurBarreIcones(PlugInInstance* instance)
{
    return instance->menuShown ? int16_t(instance->cellHeight * instance->iconRows + 2 * instance->iconMargin) : 0;
}

int16_t GetHauteurBarrePos(PlugInInstance* instance)
{
    return instance->timeSliderShown ? (instance->playedMeasures != nullptr ? 16 : 8) : 0;
}

int16_t GetTailleAireSystemePlugIn(PlugInInstance* instance)
{
    return int16_t(GetHauteurTitre(instance) + GetHauteurBarreIcones(instance) + GetHauteurBarrePos(instance));
}

void CalculeAireBarrePosMusique(PlugInInstance* instance, Rect* area)
{
    if (instance->window == nullptr) {
        *area = Rect{0, 0, 0, 0};
        return;
    }
    int top = instance->areaTop + GetHauteurTitre(instance) + GetHauteurBarreIcones(instance);
    SetRectLTRB(area, instance->areaLeft, top, PlugLargeur(instance), top + GetHauteurBarrePos(instance));
}

void PlugInCalculeAireAffichage(PlugInInstance* instance, Rect* area)
{
    int bottom = PlugHauteur(instance);
    if (instance->kbdDisplayed) bottom -= 134;
    SetRectLTRB(area, instance->areaLeft, instance->areaTop + GetTailleAireSystemePlugIn(instance), PlugLargeur(instance),
                bottom);
}

void PlugInCalculeAireAscenseurListe(PlugInInstance* instance, Rect* area)
{
    SetRectLTRB(area, instance->areaLeft - 14, 0, instance->areaLeft, PlugHauteur(instance) - 22);
}

void PlugCalculeGeometrieIcones(PlugInInstance* instance, int shown)
{
    static const int16_t cells[4][3] = {{32, 14, 0}, {20, 16, 0}, {40, 32, 0}, {27, 22, 4}};
    int look = instance->look >= 0 && instance->look <= 3 ? instance->look : kLookShadow;
    int cellWidth = cells[look][0];
    instance->cellHeight = cells[look][1];
    instance->iconMargin = cells[look][2];
    int width = PlugLargeur(instance);
    // A split wider than the window leaves no room, never a wrapped-round one.
    int available = std::max(0, width - std::max<int>(0, instance->areaLeft));
    if (shown <= 0) {
        instance->cellWidth = int16_t(cellWidth);
        instance->iconsPerRow = 1;
        instance->iconRows = 0;
        return;
    }
    if (look == kLookShadow && width != 0) {
        int p = available / 27;
        if (p > 0 && CeilDiv(shown, p) > 1) {
            int q = available / 24;
            if (q > 0 && p > CeilDiv(shown, q)) cellWidth = 24;
        }
    }
    if (instance->window == nullptr || cellWidth < 1) {
        instance->cellWidth = int16_t(cellWidth);
        instance->iconsPerRow = 32;
        instance->iconRows = int16_t(CeilDiv(shown, 32));
        return;
    }
    int p = available / cellWidth;
    if (p == 0) {
        instance->cellWidth = int16_t(cellWidth);
        instance->iconsPerRow = 1;
        return;
    }
    int rows0 = CeilDiv(shown, p);
    int perRow = CeilDiv(shown, rows0);
    instance->iconsPerRow = int16_t(perRow);
    instance->cellWidth = int16_t(available / perRow);
    instance->iconRows = int16_t(CeilDiv(shown, perRow));
}

void CalculeAireIconPlugIn(PlugInInstance* instance, short slot, Rect* area)
{
    int perRow = std::max<int>(1, instance->iconsPerRow);
    int row = slot / perRow, column = slot % perRow;
    int top = instance->areaTop + GetHauteurTitre(instance) + instance->iconMargin + row * instance->cellHeight;
    int left = instance->areaLeft + column * instance->cellWidth;
    switch (instance->look) {
    case kLookOcean: SetRectLTRB(area, left, top, left + 20, top + 16); break;
    case kLookEverest: SetRectLTRB(area, left, top, left + 40, top + 32); break;
    default: SetRectLTRB(area, left, top, left + instance->cellWidth, top + instance->cellHeight); break;
    }
}

int16_t PlugInCalculeAireAffichables(PlugInInstance* instance, int16_t width, int16_t height)
{
    instance->titleShown = instance->titleWanted;
    instance->menuShown = instance->menuWanted;
    instance->pageShown = instance->pageWanted;
    instance->timeSliderShown = instance->timeSliderWanted;
    instance->titleFontSize = instance->titleFontSizeWanted;
    instance->titleHeight = instance->titleHeightWanted;
    instance->look = instance->lookWanted;
    if (height < 50 && instance->lookWanted == kLookShadow) {
        instance->look = kLookMoon;
        instance->titleFontSize = 9;
        instance->titleHeight = 14;
    }
    // The icon bar is laid out in the look the area ends up with, so that its cells are those
    // it is drawn with.
    int16_t result = PlugInAdjustMenu(instance);
    int rest = height - GetHauteurBarreIcones(instance);
    if (instance->titleShown && rest < instance->titleHeight) {
        instance->titleFontSize = 10;
        instance->titleHeight = 14;
        if (rest < 14) {
            instance->titleFontSize = 8;
            instance->titleHeight = 12;
        }
        if (rest < 12) instance->titleShown = 0;
    }
    rest -= GetHauteurTitre(instance);
    int bar = GetHauteurBarrePos(instance);
    if (width >= 100 && rest >= bar) {
        if (rest >= 60 && rest - bar < 60) {
            instance->timeSliderShown = 0;
            return result;
        }
        rest -= bar;
    } else {
        instance->timeSliderShown = 0;
    }
    if (rest < 60) instance->pageShown = 0;
    return result;
}

void StartDimmedColor(const RGBColor* colour)
{
    // On a screen of few colours the pen mixes the colour with its complement around the nearest
    // colour shown; the ports here are of 32 bits, where the nearest colour is the colour.
    RGBColor nearest = *colour;
    uint16_t channels[3];
    const uint16_t c[3] = {colour->red, colour->green, colour->blue};
    const uint16_t n[3] = {nearest.red, nearest.green, nearest.blue};
    for (int i = 0; i < 3; i++) {
        long v = 2L * c[i] - n[i];
        channels[i] = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
    RGBColor fore = {channels[0], channels[1], channels[2]};
    RGBForeColor(&fore);
    RGBBackColor(colour);
    Pattern grey;
    PenPat(GetQDGlobalsGray(&grey));
}

namespace {
// The icons the area draws, each read once from the plug-in's resources and kept until the
// plug-in shuts down (main thread): the icon bar draws its icons and their shadows at every
// redraw of the area, and reading each anew (its resource, colours and pixel map made again)
// was a tenth of the time of a fuzzed instance's key presses. An icon never changes once read.
// A plain table with no destructor: the shutdown may come from an exit handler, after the
// process's static objects are gone.
struct KeptIcon {
    short id;
    CIconHandle icon;
};
constexpr int kKeptIcons = 48;
KeptIcon gKeptIcons[kKeptIcons];
int gKeptIconCount = 0;

// The icon and whether it is kept (else the caller disposes of it: the table is full).
CIconHandle AreaIcon(short iconID, bool* kept)
{
    for (int i = 0; i < gKeptIconCount; i++)
        if (gKeptIcons[i].id == iconID) {
            *kept = true;
            return gKeptIcons[i].icon;
        }
    CIconHandle icon = GetCIcon(iconID);
    *kept = icon != nullptr && gKeptIconCount < kKeptIcons;
    if (*kept) gKeptIcons[gKeptIconCount++] = {iconID, icon};
    return icon;
}
}  // namespace

void ReleaseAreaIcons()
{
    for (int i = 0; i < gKeptIconCount; i++) DisposeCIcon(gKeptIcons[i].icon);
    gKeptIconCount = 0;
}

void DrawIconInAire(short iconID, const Rect* area)
{
    bool kept = false;
    CIconHandle icon = AreaIcon(iconID, &kept);
    if (icon == nullptr) return;
    PlotCIcon(area, icon);
    if (!kept) DisposeCIcon(icon);
}

void DrawIconInAireWithShadow(short iconID, short size, short additive, const Rect* area, short softness, short opacity,
                              short dx, short dy, short red, short green, short blue)
{
    bool kept = false;
    CIconHandle icon = AreaIcon(iconID, &kept);
    if (icon == nullptr) return;
    PlotCicnShadow(icon, area->left, area->top, softness, opacity, dx, dy);
    if (red == 0 && green == 0 && blue == 0) {
        PlotCIcon(area, icon);
        if (!kept) DisposeCIcon(icon);
        return;
    }
    // The tint: the icon plotted over pure red in an offscreen, every other pixel recoloured, and
    // the result copied with red as the transparent colour.
    GWorldPtr world = QorbCreatePortOffscreen(size, size, 24);
    if (world != nullptr) {
        CGrafPtr saved = QorbGetPortOffscreen();
        QorbSetPortOffscreen(world);
        Rect all = {0, 0, size, size};
        RGBColor key = {0xFFFF, 0, 0};
        RGBBackColor(&key);
        EraseRect(&all);
        PlotCIcon(&all, icon);
        long rowBytes = 0;
        auto* base = reinterpret_cast<uint8_t*>(QorbGetInfoOffscreen(world, nullptr, &rowBytes, nullptr));
        for (int y = 0; base != nullptr && y < size; y++) {
            auto* row = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(rowBytes));
            for (int x = 0; x < size; x++) {
                uint32_t p = row[x] & 0xFFFFFF;
                if (p == 0xFF0000) continue;
                int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
                if (additive) {
                    r = std::min(255, r + red);
                    g = std::min(255, g + green);
                    b = std::min(255, b + blue);
                } else {
                    r = red;
                    g = green;
                    b = blue;
                }
                row[x] = 0xFF000000u | uint32_t(r << 16) | uint32_t(g << 8) | uint32_t(b);
            }
        }
        QorbSetPortOffscreen(saved);
        Rect destination = {area->top, area->left, short(area->top + size), short(area->left + size)};
        RGBColor savedBack;
        GetBackColor(&savedBack);
        RGBBackColor(&key);
        CopyBits(GetPortBitMapForCopyBits(world), GetPortBitMapForCopyBits(saved), &all, &destination, transparent,
                 nullptr);
        RGBBackColor(&savedBack);
        QorbClosePortOffscreen(world);
    }
    if (!kept) DisposeCIcon(icon);
}

void RemplitRectWithPattern(const Rect* area, short patternID)
{
    PixPatHandle pattern = GetPixPat(patternID);
    if (pattern == nullptr) return;
    PenMode(patCopy);
    PenPixPat(pattern);
    PaintRect(area);
    Pattern black;
    PenPat(GetQDGlobalsBlack(&black));
    DisposePixPat(pattern);
}

void PlugFillRectShadow(const Rect* area, const RGBColor* c)
{
    RGBColor savedFore, savedBack;
    GetForeColor(&savedFore);
    GetBackColor(&savedBack);
    Pattern black;
    PenPat(GetQDGlobalsBlack(&black));
    PenSize(1, 1);
    int top = area->top + 2, bottom = area->bottom - 2;
    int h = bottom - top, half = h / 2;
    const uint16_t channels[3] = {c->red, c->green, c->blue};
    double k = 1.0;
    for (int i = 0; i < h; i++) {
        double f;
        RGBColor line;
        uint16_t* out[3] = {&line.red, &line.green, &line.blue};
        if (i < half) {
            f = 1.0 - 2.0 * i / h;
            if (h > 10) f *= f;
            if (h > 20) f *= f;
            double kk = 1.0 - f;
            for (int j = 0; j < 3; j++) *out[j] = uint16_t(65535.0 - kk * (65535.0 - channels[j]));
        } else {
            f = 1.0 - 2.0 * (h - i) / h;
            if (h > 10) f *= f;
            if (h > 20) f *= f;
            k = 0.3 * (1.0 - f) + 0.7;
            for (int j = 0; j < 3; j++) *out[j] = Scale(k, channels[j]);
        }
        RGBForeColor(&line);
        MoveTo(area->left, short(top + i));
        LineTo(short(area->right - 1), short(top + i));
    }
    // The bevel.
    auto colour = [&](double factor) {
        RGBColor r = {Scale(factor, c->red), Scale(factor, c->green), Scale(factor, c->blue)};
        RGBForeColor(&r);
    };
    int l = area->left, t = area->top, r = area->right, b = area->bottom;
    colour(0.5);
    MoveTo(short(l), short(b - 1));
    LineTo(short(l), short(t));
    LineTo(short(r - 1), short(t));
    colour(1.0);
    MoveTo(short(l + 1), short(b - 2));
    LineTo(short(l + 1), short(t + 1));
    LineTo(short(r - 2), short(t + 1));
    RGBColor white = {0xFF00, 0xFF00, 0xFF00};
    RGBForeColor(&white);
    MoveTo(short(l + 2), short(b - 3));
    LineTo(short(l + 2), short(t + 2));
    LineTo(short(r - 3), short(t + 2));
    colour(k * 0.5882353);
    MoveTo(short(l + 1), short(b - 1));
    LineTo(short(r - 1), short(b - 1));
    LineTo(short(r - 1), short(t + 1));
    colour(k * 0.8333333);
    MoveTo(short(l + 2), short(b - 2));
    LineTo(short(r - 2), short(b - 2));
    LineTo(short(r - 2), short(t + 2));
    colour(k);
    MoveTo(short(l + 3), short(b - 3));
    LineTo(short(r - 3), short(b - 3));
    LineTo(short(r - 3), short(t + 3));
    RGBForeColor(&savedFore);
    RGBBackColor(&savedBack);
}

void PlugFillRectLook(PlugInInstance* instance, const Rect* area, const RGBColor* colour1, const RGBColor* colour2)
{
    if (instance->look == kLookShadow) {
        PlugFillRectShadow(area, colour1);
        return;
    }
    RGBColor savedFore, savedBack;
    GetForeColor(&savedFore);
    GetBackColor(&savedBack);
    StartDimmedColor(colour1);
    PaintRect(area);
    StartDimmedColor(colour2);
    for (int y = area->top + 1; y < area->bottom; y += 3) {
        MoveTo(area->left, short(y));
        LineTo(short(area->right - 1), short(y));
    }
    BlackPen();
    RGBForeColor(&savedFore);
    RGBBackColor(&savedBack);
}

void PlugTraceCadreRelief(const Rect* area, short raised)
{
    PenSize(1, 1);
    RGBColor face;
    CvtIndexEnRGB(raised ? 247 : 252, &face);
    Rect inside = *area;
    InsetRect(&inside, 2, 2);
    RGBBackColor(&face);
    EraseRect(&inside);
    RGBBackColor(&kWhite);
    auto edge = [](short index, int h1, int v1, int h2, int v2) {
        RGBColor c;
        CvtIndexEnRGB(index, &c);
        RGBForeColor(&c);
        MoveTo(short(h1), short(v1));
        LineTo(short(h2), short(v2));
    };
    int l = area->left, t = area->top, r = area->right - 1, b = area->bottom - 1;
    edge(255, l, b, l, t);
    edge(255, l, t, r, t);
    edge(251, r, t, r, b);
    edge(251, r, b, l, b);
    edge(246, l + 1, b - 1, l + 1, t + 1);
    edge(246, l + 1, t + 1, r - 1, t + 1);
    edge(249, r - 1, t + 1, r - 1, b - 1);
    edge(249, r - 1, b - 1, l + 1, b - 1);
    RGBForeColor(&kBlack);
}

void PlugInTexteTitre(PlugInInstance* instance, char* text, size_t size, RGBColor* colour)
{
    bool playing = plugInInstancePlay == instance;
    *colour = instance->colours[playing ? kTitleFrColPlay : kTitleFrColor];
    if (instance->downloadError) {
        *colour = RGBColor{0xF000, 0, 0};
        if (instance->dispFileName) std::snprintf(text, size, "Download error on '%s'.", instance->documentName);
        else std::snprintf(text, size, "Download error.");
        return;
    }
    if (!instance->documentCached) {
        *colour = RGBColor{0, 0xA000, 0};
        if (!instance->dispFileName) std::snprintf(text, size, "Downloading ...");
        else if (instance->bytesExpected > 0)
            std::snprintf(text, size, "Downloading '%s' (%ldkb of %ldkb)", instance->documentName,
                          long(instance->bytesReceived / 1024), long(instance->bytesExpected / 1024));
        else
            std::snprintf(text, size, "Downloading '%s' (%ldkb)", instance->documentName,
                          long(instance->bytesReceived / 1024));
        return;
    }
    if (instance->displayedTitle[0] == 0) {
        *colour = RGBColor{0xF000, 0, 0};
        std::snprintf(text, size, "<%s not found>", instance->documentName);
        return;
    }
    size_t n = size_t(std::snprintf(text, size, "%s", instance->displayedTitle));
    auto append = [&](const char* format, auto... values) {
        if (n >= size) return;
        int written = std::snprintf(text + n, size - n, format, values...);
        if (written > 0) n += size_t(written);
    };
    if (instance->karaokeActive && instance->karaokeTitle[0] != 0) append(" / %s", instance->karaokeTitle);
    if (instance->viewName[0] != 0) append(" / %s", instance->viewName);
    if (instance->displayTime && instance->document != nullptr) {
        long s = (long(PlugCalculePosTempsJoue(instance)) + 500) / 1000;
        if (s >= 0) append(" %02ld:%02ld", (s / 60) % 60, s % 60);
    }
    if (instance->duration)
        append(" (%02ld:%02ld)", long(instance->totalDuration / 60000) % 60, long(instance->totalDuration / 1000) % 60);
    if (instance->pageShown && !instance->karaokeActive) append(" page %d/%d", instance->page, instance->pageCount);
    if (instance->displaySize) append(" [%ldKb]", long(instance->bytesReceived / 1024));
}

void PlugInDrawTitle(PlugInInstance* instance)
{
    if (!instance->titleShown) return;
    bool playing = plugInInstancePlay == instance;
    char text[1200];
    RGBColor colour;
    PlugInTexteTitre(instance, text, sizeof text, &colour);
    RGBForeColor(&colour);
    RGBBackColor(&instance->colours[playing ? kTitleBkColPlay : kTitleBkColor]);
    PlugInDrawStrTitle(instance, text);
    RGBBackColor(&kWhite);
}

void PlugInDrawStrTitle(PlugInInstance* instance, const char* source)
{
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    char text[1200];
    std::snprintf(text, sizeof text, "%s", source);
    for (char* p = text; *p; p++)
        if (*p >= 1 && *p <= 31) *p = ' ';

    int width = PlugLargeur(instance);
    Rect r;
    SetRectLTRB(&r, instance->areaLeft, instance->areaTop, width, instance->areaTop + instance->titleHeight);
    if (instance->look == kLookShadow) {
        PlugFillRectLook(instance, &r, &back, &back);
        // The link button only when the resource file has its icon (a missing one would paint a
        // black square).
        if (CIconHandle link = GetCIcon(1040)) {
            DisposeCIcon(link);
            DrawIconXY(1040, short(width - 24), 1);
        }
    } else {
        Pattern white;
        BackPat(GetQDGlobalsWhite(&white));
        RGBBackColor(&back);
        EraseRect(&r);
    }
    TextFont(3);
    TextFace(1);
    TextSize(instance->titleFontSize);
    FontInfo info;
    GetFontInfo(&info);
    int y = (r.top + r.bottom) / 2 + (info.ascent - info.descent) / 2;
    CGrafPtr port = QorbGetPortOffscreen();
    long length = long(std::strlen(text));
    RGBColor light = {uint16_t(back.red + 0.7 * (65535 - back.red)), uint16_t(back.green + 0.7 * (65535 - back.green)),
                      uint16_t(back.blue + 0.7 * (65535 - back.blue))};
    RGBForeColor(&light);
    MoveTo(short(r.left + 5), short(y + 1));
    UTFDrawText(port, text, 0, length, 0);
    RGBForeColor(&fore);
    RGBBackColor(&back);
    MoveTo(short(r.left + 4), short(y));
    UTFDrawText(port, text, 0, length, 0);
    if (instance->look == kLookShadow) {
        Point pen;
        GetPen(&pen);
        if (pen.h < r.right - 80) {
            char version[64];
            GetVersionPlugIn(version, sizeof version);
            TextFont(3);
            TextFace(0);
            TextSize(9);
            RGBColor grey = {0xA000, 0xA000, 0xA000};
            RGBForeColor(&grey);
            int w = UTFTextWidth(port, version, 0, long(std::strlen(version)));
            MoveTo(short(r.right - 28 - w), short(r.bottom - 6));
            UTFDrawText(port, version, 0, long(std::strlen(version)), 0);
        }
    }
    TextFace(0);
    RGBForeColor(&fore);
    RGBBackColor(&back);
}

short PlugInClickTitle(PlugInInstance* instance, Point where)
{
    if (instance->look != kLookShadow) return 0;
    int width = PlugLargeur(instance);
    Rect button;
    SetRectLTRB(&button, width - 24, 1, width - 4, 18);
    if (!PtInRect(where, &button)) return 0;
    NPN_GetURL(instance->browserInstance, kPageEditeur, "_new");
    return 1;
}

void DisplayVersionPlugIn(PlugInInstance* instance)
{
    char version[64];
    GetVersionPlugIn(version, sizeof version);
    char text[256];
    std::snprintf(text, sizeof text, "Zelvane Music Plug-in V%s, Sound base %s,compiled %s %s", version,
                  PlugNomBaseSons(), __DATE__, __TIME__);
    NPN_Status(instance->browserInstance, text);
}

void PlugRetraceListe(PlugInInstance* instance)
{
    if (instance->playList == nullptr) return;
    int height = PlugHauteur(instance), split = instance->areaLeft;
    Rect strip;
    SetRectLTRB(&strip, 0, height - 22, split, height);
    Rect list;
    SetRectLTRB(&list, 0, 0, split - 14, height - 22);
    couleurFondAscenseurListe = instance->colours[kListColor];
    RGBBackColor(&instance->colours[kListColor]);
    EraseRect(&list);
    PlugAfficheListe(instance, &list);
    Rect bar;
    SetRectLTRB(&bar, split - 14, 0, split, height - 22);
    PlugAfficheFlechesAscenseur(&bar);
    bar.top = short(bar.top + 14);
    bar.bottom = short(bar.bottom - 28);
    PlugAfficheAscenseurListe(instance->playList, &bar);
    RGBBackColor(&kBlack);
    EraseRect(&strip);
    RGBBackColor(&kWhite);
    PlugRetracePlayMode(instance);
}

void PlugRetracePlayMode(PlugInInstance* instance)
{
    if (instance->playList == nullptr) return;
    static const short icons[6] = {147, 148, 149, 150, 151, 146};
    int height = PlugHauteur(instance), cx = (instance->areaLeft - 14) / 2;
    Rect button;
    SetRectLTRB(&button, cx - 16, height - 22, cx + 16, height);
    RGBBackColor(&instance->colours[kListColor]);
    EraseRect(&button);
    RGBBackColor(&kWhite);
    int mode = instance->playList->mode;
    DrawIconInAire(icons[mode >= 0 && mode <= 5 ? mode : 0], &button);
}

short PlugInClickPlayMode(PlugInInstance* instance, Point where)
{
    if (instance->playList == nullptr) return 0;
    int height = PlugHauteur(instance), cx = (instance->areaLeft - 14) / 2;
    Rect button;
    SetRectLTRB(&button, cx - 16, height - 22, cx + 16, height);
    if (!PtInRect(where, &button)) return 0;
    int mode = instance->playList->mode + 1;
    if (mode == 4) CleareListeOneShot(instance->playList);
    if (mode > 5) mode = 0;
    instance->playList->mode = int16_t(mode);
    PlugRetracePlayMode(instance);
    return 1;
}

void PlugInDoDraw(PlugInInstance* instance, short full)
{
    PlugTrace("PlugInDoDraw");
    if (instance->tutorial) {
        PlugInDoDrawDocument(instance);
        return;
    }
    if (full) {
        Rect all;
        SetRectLTRB(&all, instance->areaLeft, instance->areaTop, PlugLargeur(instance), PlugHauteur(instance));
        PlugFillRectLook(instance, &all, &instance->colours[kImgBkColor], &instance->colours[kImgBkColor]);
    }
    PlugInDrawTitle(instance);
    PlugInDrawMenu(instance);
    PlugInDrawBarrePosMusique(instance);
    if (instance->loadedOnce) PlugInDoDrawDocument(instance);
    if (instance->infoShown && !instance->infoInDialog) PlugInInformationDocument(instance);
    if (instance->mixerOpen) PlugInMixerDocument(instance);
}

void PlugInRedrawInstance(PlugInInstance* instance)
{
    PlugDrawSave save;
    if (!StartDraw(instance, &save)) return;
    PlugInDoDraw(instance, 1);
    EndDraw(instance, &save);
}

void swaprect(Rect* r)
{
    std::swap(r->top, r->left);
    std::swap(r->bottom, r->right);
}

void RotateRectRelatif(Rect* r, const Rect* frame, short q)
{
    Rect s = *r;
    switch (q) {
    case 1:
        r->top = s.left;
        r->left = short(frame->bottom - s.bottom);
        r->bottom = s.right;
        r->right = short(frame->bottom - s.top);
        break;
    case 2:
        r->top = short(frame->bottom - s.bottom);
        r->left = short(frame->right - s.right);
        r->bottom = short(frame->bottom - s.top);
        r->right = short(frame->right - s.left);
        break;
    case 3:
        r->top = short(frame->right - s.right);
        r->left = s.top;
        r->bottom = short(frame->right - s.left);
        r->right = s.bottom;
        break;
    default: break;
    }
}
