// The temporary work port: a hidden port that text is measured in, made on first use.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

extern CGrafPtr portTravail;

// Makes the work port current (creating it when needed) and returns the port that was current;
// the caller puts that one back with QorbSetPortOffscreen. Null (and nothing changed) when the
// port cannot be made.
CGrafPtr SetPortTemporaire();
