// The one registration of the calls each layer makes upward: every layer fills the tables of the
// layers below it (the platform's, the text boxes', the score model's, the notation's and the
// playback's) with its own entries. Every program that builds a score model calls it before it
// reads a file: the plug-in, zv-dump, zv-play, the fuzz targets and the benchmarks, so that they
// all build and draw the same model. The plug-in adds its own entries (document readers, the
// view and scroll bar) on top.
//
// Main thread, before any score exists. A second call fills the same entries again.
#pragma once

void RegisterLayerHooks();
