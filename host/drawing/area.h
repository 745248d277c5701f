// The plug-in area: its cut into title bar, icon bar, position bar, play-list column and document
// area; the drawing pass that every drawing of an instance runs in; backgrounds in each look,
// relief frames, icons, the title bar, and the whole-area redraw. Coordinates are local to the
// plug-in's rectangle, (0, 0) at its top-left.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

struct PlugInInstance;

// What a drawing pass saves and restores; the caller owns it.
struct PlugDrawSave {
    CGrafPtr port;
    Rect portRect;
    RGBColor foreColor;
    RGBColor backColor;
    RgnHandle clip;
    short resFile;
};

// 1 when a drawing pass is open (draw, then EndDraw with the same record), 0 when nothing may be
// drawn.
short StartDraw(PlugInInstance* instance, PlugDrawSave* save);
void EndDraw(PlugInInstance* instance, PlugDrawSave* save);

void PlugInGetAireInstance(PlugInInstance* instance, Rect* area);
int16_t GetHauteurTitre(PlugInInstance* instance);
int16_t GetHauteurBarreIcones(PlugInInstance* instance);
int16_t GetHauteurBarrePos(PlugInInstance* instance);
int16_t GetTailleAireSystemePlugIn(PlugInInstance* instance);
void CalculeAireBarrePosMusique(PlugInInstance* instance, Rect* area);
void CalculeAireIconPlugIn(PlugInInstance* instance, short slot, Rect* area);
// Decides which areas fit in width x height; returns what the icon-bar choice returned.
int16_t PlugInCalculeAireAffichables(PlugInInstance* instance, int16_t width, int16_t height);
void PlugInCalculeAireAffichage(PlugInInstance* instance, Rect* area);
void PlugInCalculeAireAscenseurListe(PlugInInstance* instance, Rect* area);
// The icon bar's cells for `shown` icons in the current look (the last step of the icon choice).
void PlugCalculeGeometrieIcones(PlugInInstance* instance, int shown);
// The window's width and height, 0 without a window.
int16_t PlugLargeur(PlugInInstance* instance);
int16_t PlugHauteur(PlugInInstance* instance);

void StartDimmedColor(const RGBColor* colour);
void DrawIconInAire(short iconID, const Rect* area);
// Gives back the icons the two calls read and keep; the plug-in's shutdown calls it.
void ReleaseAreaIcons();
void DrawIconInAireWithShadow(short iconID, short size, short additive, const Rect* area, short softness, short opacity,
                              short dx, short dy, short red, short green, short blue);
void RemplitRectWithPattern(const Rect* area, short patternID);
void PlugFillRectShadow(const Rect* area, const RGBColor* colour);
void PlugFillRectLook(PlugInInstance* instance, const Rect* area, const RGBColor* colour1, const RGBColor* colour2);
void PlugTraceCadreRelief(const Rect* area, short raised);

void PlugInDrawTitle(PlugInInstance* instance);
void PlugInDrawStrTitle(PlugInInstance* instance, const char* text);
// Builds the title bar's text.
void PlugInTexteTitre(PlugInInstance* instance, char* text, size_t size, RGBColor* colour);
short PlugInClickTitle(PlugInInstance* instance, Point where);
void DisplayVersionPlugIn(PlugInInstance* instance);
void PlugRetraceListe(PlugInInstance* instance);
void PlugRetracePlayMode(PlugInInstance* instance);
short PlugInClickPlayMode(PlugInInstance* instance, Point where);
void PlugInDoDraw(PlugInInstance* instance, short full);
void PlugInRedrawInstance(PlugInInstance* instance);

void swaprect(Rect* r);
void RotateRectRelatif(Rect* r, const Rect* frame, short quarterTurns);

// The maker's page, opened by the link button of the title bar.
extern const char* kPageEditeur;
