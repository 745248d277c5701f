// The offscreen world the picture fuzz targets draw into: 32 bits deep, made once per process,
// with a text procedure that draws nothing (drawing text is the text stand-in's, and its font list,
// read once per process, would be counted against the first input).
#pragma once

#include "toolbox/graphics/quickdraw.h"

#include <cstdlib>

inline GWorldPtr FuzzDrawingWorld(short width, short height)
{
    static CQDProcs procs;
    static GWorldPtr world = [width, height] {
        GWorldPtr w = nullptr;
        Rect bounds = {0, 0, height, width};
        if (NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0) != noErr) std::abort();
        SetStdCProcs(&procs);
        procs.textProc = [](short, const void*, Point, Point) {};
        SetPortGrafProcs(w, &procs);
        return w;
    }();
    return world;
}
