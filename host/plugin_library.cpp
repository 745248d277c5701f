// The plug-in library is the host's archive linked whole; its entry points are in
// host/entry/entry_points.cpp. This file gives the library a source of its own.
