// Graphics ports and offscreen worlds: the current port, port creation, pixel maps and their
// pixels, devices, origin and clipping, the pen, colours and patterns, the text fields of a port,
// the bottleneck procedure record and its standard procedures' hooks, the cairo surface of a
// port, the theme drawing state and the cursor.
//
// There is one current port (`SetPort`, `SetGWorld`), as on the original system: every drawing
// call draws into it, and does nothing when there is none. Ports, worlds and their pixels are for
// the main thread.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// ---- The current port ----

void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
GrafPtr GetQDGlobalsThePort();
// Makes `port` current, gives the previous current port in `previous`; true when they differ.
Boolean QDSwapPort(CGrafPtr port, CGrafPtr* previous);

// ---- Ports without pixels of their own (windows, dialogs, work ports) ----

// A colour port drawing into the main screen's pixel map, which has no pixels here: drawing into
// it changes no pixel but goes through the bottleneck procedures and the recording like any other.
CGrafPtr CreateNewPort();
void DisposePort(CGrafPtr port);
Boolean IsValidPort(CGrafPtr port);

// ---- Offscreen worlds ----

// A world of the rectangle's size at `pixelDepth` (8, 16, 24 or 32; 0 takes the main device's 32;
// 24 makes 32-bit pixels). 8-bit worlds take `cTable` (copied) or the classic 256-colour system
// table. `aGDevice` is ignored (the stand-in keeps one device). The world's port rectangle and
// pixel bounds are the rectangle; its pixels are white (0xFFFFFFFF), its clip and visible regions
// the rectangle. With `useTempMem` the pixels come from temporary memory; with `unsetPix` 32-bit pixels
// are not made white (the caller paints every one before reading any). Result noErr, paramErr
// (null out pointer, empty or too wide rectangle), cDepthErr or cNoMemErr; *offscreenGWorld is
// null on failure.
OSErr NewGWorld(GWorldPtr* offscreenGWorld, short pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                GDHandle aGDevice, GWorldFlags flags);
void DisposeGWorld(GWorldPtr offscreenWorld);
// Changes the world's rectangle or depth. With clipPix the pixels that still fit keep their place,
// with stretchPix the old image is scaled into the new size; otherwise the new pixels are white.
// Returns the flags of what changed (reallocPix, newDepth ...) or gwFlagErr (the world is as it
// was).
GWorldFlags UpdateGWorld(GWorldPtr* offscreenGWorld, short pixelDepth, const Rect* boundsRect,
                         CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags);
void GetGWorld(CGrafPtr* port, GDHandle* gdh);
// Makes the port current; `gdh` becomes the current device when the port is not a world.
void SetGWorld(CGrafPtr port, GDHandle gdh);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld);
Boolean IsGWorld(CGrafPtr port);

// Pixels never move nor get purged here: locking succeeds and changes nothing but the state flag.
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
GWorldFlags GetPixelsState(PixMapHandle pm);
void SetPixelsState(PixMapHandle pm, GWorldFlags state);
void AllowPurgePixels(PixMapHandle pm);
void NoPurgePixels(PixMapHandle pm);
Ptr GetPixBaseAddr(PixMapHandle pm);
// The row bytes with the pixel-map flag 0x8000 set, as the field holds them; mask with 0x7FFF.
long GetPixRowBytes(PixMapHandle pm);
short GetPixDepth(PixMapHandle pm);
Rect* GetPixBounds(PixMapHandle pm, Rect* bounds);
Boolean PixMap32Bit(PixMapHandle pm);
// The one-bit colour table of `id` (1, 2, 4 or 8: the classic system tables); the caller disposes
// of it. 8 is the classic 256-colour table (white at 0, black at 255).
CTabHandle GetCTable(short ctID);
void DisposeCTable(CTabHandle table);
// The classic 256-colour system table's colour of an index (0..255).
RGBColor QDSystemColour(int index);

// ---- Devices and the screen ----

GDHandle GetGDevice();
void SetGDevice(GDHandle gd);
GDHandle GetMainDevice();
// Gives back the main device and the screen's pixel map; the next use makes them again.
void QDReleaseMainDevice();
// The main screen's size (1024 x 768 unless set); its pixel map is 32 bits deep and has no pixels.
void ToolboxSetScreenBounds(const Rect* bounds);
BitMap* GetQDGlobalsScreenBits(BitMap* screenBits);
Cursor* GetQDGlobalsArrow(Cursor* arrow);
long GetQDGlobalsRandomSeed();
void SetQDGlobalsRandomSeed(long seed);
// The classic pseudo-random sequence: -32767 .. 32767, from the seed above.
short Random();
// Remembers the cursor shape (there is no pointer to draw here); `ToolboxCurrentCursor` tells it.
void SetCursor(const Cursor* crsr);
void InitCursor();
const Cursor* ToolboxCurrentCursor();

// ---- Port fields ----

Rect* GetPortBounds(CGrafPtr port, Rect* rect);
void SetPortBounds(CGrafPtr port, const Rect* rect);
PixMapHandle GetPortPixMap(CGrafPtr port);
// The port's pixel map as the bit copy calls take it (a PixMap seen through a BitMap pointer).
const BitMap* GetPortBitMapForCopyBits(CGrafPtr port);
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn);  // copies into visRgn
void SetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn);
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clipRgn);    // copies into clipRgn
void SetPortClipRegion(CGrafPtr port, RgnHandle clipRgn);
RGBColor* GetPortForeColor(CGrafPtr port, RGBColor* color);
RGBColor* GetPortBackColor(CGrafPtr port, RGBColor* color);
RGBColor* GetPortOpColor(CGrafPtr port, RGBColor* color);
RGBColor* GetPortHiliteColor(CGrafPtr port, RGBColor* color);
Point* GetPortPenLocation(CGrafPtr port, Point* penLocation);
Point* GetPortPenSize(CGrafPtr port, Point* penSize);
void SetPortPenSize(CGrafPtr port, Point penSize);
short GetPortPenMode(CGrafPtr port);
void SetPortPenMode(CGrafPtr port, short penMode);
short GetPortPenVisibility(CGrafPtr port);
Pattern* GetPortPenPattern(CGrafPtr port, Pattern* pattern);  // stand-in: the one-bit pen pattern
short GetPortTextFont(CGrafPtr port);
Style GetPortTextFace(CGrafPtr port);
short GetPortTextMode(CGrafPtr port);
short GetPortTextSize(CGrafPtr port);
short GetPortChExtra(CGrafPtr port);
Fixed GetPortSpExtra(CGrafPtr port);
short GetPortFracHPenLocation(CGrafPtr port);
void SetPortFracHPenLocation(CGrafPtr port, short penLocation);
Boolean IsPortColor(CGrafPtr port);
Boolean IsPortOffscreen(CGrafPtr port);
Boolean IsPortPictureBeingDefined(CGrafPtr port);
Boolean IsPortRegionBeingDefined(CGrafPtr port);
Boolean IsPortPolyBeingDefined(CGrafPtr port);
void SetPortGrafProcs(CGrafPtr port, CQDProcsPtr procs);
CQDProcsPtr GetPortGrafProcs(CGrafPtr port);
// Fills the record with the standard procedures.
void SetStdCProcs(CQDProcs* procs);
void SetStdProcs(QDProcs* procs);

// ---- Coordinates ----

// Moves the local coordinates of the current port so that its top-left is (h, v): portRect, the
// pixel bounds and the visible region move; the clip region keeps its local coordinates.
void SetOrigin(short h, short v);
// Local to global: through the port's pixel bounds (a world's global coordinates are its pixels').
void LocalToGlobal(Point* pt);
void GlobalToLocal(Point* pt);

// ---- Clipping (the current port) ----

void GetClip(RgnHandle rgn);           // copies the clip into rgn
void SetClip(RgnHandle rgn);           // copies rgn into the clip
void ClipRect(const Rect* r);

// ---- Pen (the current port) ----

void HidePen();
void ShowPen();
void GetPen(Point* pt);
void GetPenState(PenState* pnState);
void SetPenState(const PenState* pnState);
void PenSize(short width, short height);
void PenMode(short mode);
void PenPat(const Pattern* pat);
void PenPixPat(PixPatHandle pp);
void PenNormal();  // 1 x 1, patCopy, black pattern
void MoveTo(short h, short v);
void Move(short dh, short dv);

// ---- Colours and patterns (the current port) ----

void ForeColor(long color);   // one of the classic constants (blackColor ...)
void BackColor(long color);
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void OpColor(const RGBColor* color);
void HiliteColor(const RGBColor* color);
void BackPat(const Pattern* pat);
void BackPixPat(PixPatHandle pp);
// The highlight-mode byte: bit 7 (0x80) set means plain inversion. Clearing it makes the next
// Invert call (InvertRect, InvertRgn, ...) exchange the background and the highlight colours
// instead; that call sets the bit again.
uint8_t LMGetHiliteMode();
void LMSetHiliteMode(uint8_t value);
enum : uint8_t { pHiliteBit = 0, kHiliteBitMask = 0x80 };

// The standard patterns.
extern const Pattern kQDWhitePattern;   // all clear
extern const Pattern kQDLtGrayPattern;  // 88 22 88 22 ...
extern const Pattern kQDGrayPattern;    // AA 55 AA 55 ...
extern const Pattern kQDDkGrayPattern;  // 77 DD 77 DD ...
extern const Pattern kQDBlackPattern;   // all set
Pattern* GetQDGlobalsWhite(Pattern* pat);
Pattern* GetQDGlobalsLightGray(Pattern* pat);
Pattern* GetQDGlobalsGray(Pattern* pat);
Pattern* GetQDGlobalsDarkGray(Pattern* pat);
Pattern* GetQDGlobalsBlack(Pattern* pat);

// Colour patterns. `NewPixPat` makes an empty 8 x 8 32-bit colour pattern; `MakeRGBPat` a solid
// one. `GetPixPat` reads resource 'ppat' `patID` (the classic layout, 8- or 32-bit pixel data);
// null when missing or malformed. `CopyPixPat` copies the pattern and its pixels.
PixPatHandle NewPixPat();
void DisposePixPat(PixPatHandle pp);
void CopyPixPat(PixPatHandle source, PixPatHandle target);
void MakeRGBPat(PixPatHandle pp, const RGBColor* color);
PixPatHandle GetPixPat(short patID);

// ---- Text fields of the current port (drawing text belongs to the text stand-in) ----

void TextFont(short font);
void TextFace(short face);
void TextMode(short mode);
void TextSize(short size);
void SpaceExtra(Fixed extra);
void CharExtra(Fixed extra);

// The drawing of text: the text stand-in installs its functions here. `StdText` (the standard
// text procedure) hands its text to `drawText` and `StdTxMeas` to `measureText`; without hooks
// text draws nothing and measures 0. The hooks draw into the current port (through
// `QDBeginCairo`), move the pen, and append their own recording entry (`QDRecordBegin` with
// kQDOpText and the glyph codes).
struct QDTextHooks {
    void (*drawText)(short byteCount, const void* textBuf, Point numer, Point denom);
    short (*measureText)(short byteCount, const void* textAddr, Point* numer, Point* denom, FontInfo* info);
};
void ToolboxSetTextHooks(const QDTextHooks* hooks);  // null removes them
const QDTextHooks* ToolboxTextHooks();

// The picture recorder: while the current port's `picSave` is set, each standard procedure first
// hands its arguments to the recorder's procedure of the same name (when it has one), then draws
// as usual (the recorder hides the pen while recording, so that nothing is drawn). A line hands
// the new point while the port's pen location is still the line's start. Null removes it.
void ToolboxSetPictureRecorder(const CQDProcs* recorder);
const CQDProcs* ToolboxPictureRecorder();

// ---- Drawing with cairo into a port ----

// A cairo context on the port's pixels, in the port's local coordinates (one unit a pixel, the
// origin where the port's local (0, 0) is), clipped to the port's clip and visible regions, with
// the port's foreground colour as source and cairo's default antialiasing. Null for a port
// without 32-bit pixels. Every context is handed back to `QDEndCairo`, which flushes it.
cairo_t* QDBeginCairo(CGrafPtr port);
// The same, clipped only to the parts of the drawable region that meet `area` (local
// coordinates): for drawing known to stay inside it, which is then as fast under a region of
// many rectangles as under one. Ink outside the area may be lost, never drawn outside the clip.
cairo_t* QDBeginCairoIn(CGrafPtr port, const Rect* area);
void QDEndCairo(CGrafPtr port, cairo_t* cr);
// A context kept on the port for drawing that comes in many small pieces (music is drawn glyph
// by glyph, and making a context, its clip and its scaled font for each costs more than the
// glyph): in the map's pixel coordinates (no translation to the port's local ones), clipped to
// the drawable region, nothing else set. It is made again whenever the clip, the visible region,
// the pixel map, its bounds (the origin) or its surface changed, or `key` (the caller's own
// state, such as the fonts listed) differs from the one it was made with. Callers leave it as
// they found it (their changes between cairo_save and cairo_restore, or set again at each use).
// Null when the port has no 32-bit pixels or its drawable region is not a single rectangle.
// Each use ends with `QDEndKeptCairo`, which flushes it.
cairo_t* QDKeptCairo(CGrafPtr port, uint32_t key);
void QDEndKeptCairo(cairo_t* cr);
void QDDropKeptCairo(CGrafPtr port);
// The cairo image surface over a 32-bit pixel map (CAIRO_FORMAT_RGB24: the alpha byte is not
// read); null for other depths. It belongs to the map.
cairo_surface_t* QDPixMapSurface(PixMapHandle pm);
// A new premultiplied ARGB32 surface holding a copy of a 32-bit map whose alpha bytes are
// straight alpha (images with transparency); the caller destroys it. Null on failure.
cairo_surface_t* QDCreateAlphaSurface(PixMapHandle pm);
// The map's region (in the map's coordinates) that the current port's clip and visible regions
// leave drawable, as used by every drawing call; into `rgn`.
void QDGetDrawableRegion(CGrafPtr port, RgnHandle rgn);

// ---- The theme drawing state (Appearance) ----

// A saved drawing state of the current port: pen state, colours, patterns and text mode.
typedef struct OpaqueThemeDrawingState* ThemeDrawingState;
OSStatus GetThemeDrawingState(ThemeDrawingState* state);
// Restores the state; with `disposeNow` the state is disposed of.
OSStatus SetThemeDrawingState(ThemeDrawingState state, Boolean disposeNow);
OSStatus DisposeThemeDrawingState(ThemeDrawingState state);
// The normal state: pen normal, black on white, white background pattern, text mode srcOr.
OSStatus NormalizeThemeDrawingState();
OSStatus RegisterAppearanceClient();
