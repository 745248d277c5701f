// The toolbox's process-wide state made on first use, given back in one call.
#pragma once

// Keeps the drawing libraries (cairo, fontconfig, FreeType) and the sound library loaded for the life of the process,
// even when this program is a library unloaded between uses: their caches hold the faces it made
// and their own state, which nothing can give back while another part of the process may use
// them, and which unloading them with this library would lose. Called at start-up.
void ToolboxKeepLibrariesLoaded();

// Gives back the drawing options, the font registry, the main device and the resource chain
// (closing the files still open), then runs the release handlers a library keeps (below). Called
// at shutdown, after every port and handle that uses them is gone; the next call into the toolbox
// makes them again.
void ToolboxReleaseProcessState();

// A handler that gives back process-wide state made on first use (a private folder, a lock, the
// font lists). In a program it runs when the program exits (std::atexit). A library that a host
// unloads between uses (the plug-in) calls ToolboxReleaseAtShutdown first: its handlers then run
// in ToolboxReleaseProcessState, for after the unload its code is gone, and a handler the C
// library ran at exit would jump into nothing. A handler waiting to run is registered once; once
// it has run it may be registered again. Any thread.
void ToolboxAtExit(void (*handler)());
void ToolboxReleaseAtShutdown();
