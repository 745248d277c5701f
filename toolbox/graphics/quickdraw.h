// The drawing stand-in in one include: records, ports and worlds, geometry, regions, shapes, bit
// copies, the drawing record, PNG output, palettes, and windows and dialogs as drawing sees them.
//
// Calls the system's code makes of it (all built): ports GetPort/SetPort, GetGWorld/SetGWorld,
// NewGWorld/UpdateGWorld/DisposeGWorld, GetGWorldPixMap, LockPixels, GetPixBaseAddr,
// GetPixRowBytes, CreateNewPort/DisposePort, SetPortGrafProcs/GetPortGrafProcs, SetStdCProcs,
// GetPortBounds, GetPortBitMapForCopyBits, GetPortClipRegion, GetPortPenLocation,
// GetPortPenVisibility, GetPortForeColor/BackColor, GetPortText*, IsPortPictureBeingDefined,
// GetQDGlobalsThePort/ScreenBits/Arrow, GetGDevice; SetOrigin, ClipRect, GetClip/SetClip,
// LocalToGlobal/GlobalToLocal; pen PenSize, PenMode, PenPat, PenPixPat, PenNormal, HidePen/ShowPen,
// GetPenState/SetPenState, MoveTo/Move, LineTo/Line; colours ForeColor/BackColor (33 black, 30
// white, 205 red, 341 green, 409 blue ...), RGBForeColor/RGBBackColor, OpColor, HiliteColor,
// LMGetHiliteMode/LMSetHiliteMode, BackPat; shapes Frame/Paint/Erase/Invert/Fill of Rect, Oval,
// RoundRect, Arc, Poly, Rgn; OpenPoly/ClosePoly/KillPoly/OffsetPoly; regions NewRgn/DisposeRgn,
// RectRgn, SetRectRgn, CopyRgn, Sect/Union/Diff/XorRgn, OffsetRgn, InsetRgn, PtInRgn, RectInRgn,
// EmptyRgn, EqualRgn, GetRegionBounds, OpenRgn/CloseRgn; geometry SetRect, OffsetRect, InsetRect,
// SectRect, UnionRect, PtInRect, Pt2Rect, EqualRect, EmptyRect, MapRect, MapPt, PtToAngle; bits
// CopyBits (modes 0-7, 32-39 with blend and transparent, 50, + 64 ditherCopy), CopyMask,
// CopyDeepMask, ScrollRect, SetCPixel/GetCPixel; colour patterns NewPixPat, GetPixPat ('ppat'),
// MakeRGBPat, PenPixPat, BackPixPat, FillC*; PicComment; Random; SetCursor; the theme drawing
// state; palettes GetNewPalette ('pltt'), GetEntryColor; windows GetWindowPort, GetDialogWindow,
// GetDialogPort, GetWindowFromPort, ShowWindow, InvalWindowRect. Text drawing (DrawText,
// TextWidth ...) and pictures (OpenPicture, DrawPicture ...) are built on top of this through
// QDTextHooks and the picture recorder of ports.h.
#pragma once

#include "toolbox/graphics/copybits.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/palettes.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_types.h"
#include "toolbox/graphics/recording.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/windows.h"
