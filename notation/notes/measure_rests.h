// The symbols of grouped measures: the bar of a multi-measure rest and the measure-repeat sign
// with the number of measures they stand for, and the sign that repeats the last two measures
// (a picture recorded once and kept for the run). Placement comes from the engraving style.
//
// Main thread only.
#pragma once

#include "score/records.h"
#include "toolbox/graphics/pictures.h"

#include <cstdint>

// The two-measure repeat sign, recorded at the first call (null until then or when recording failed).
extern PicHandle pictRepeteDeuxDerniereMesures;

// A multi-measure rest between x1 and x2 numbered autres + 1.
void TraceMultiRest(PorteeHandle staff, int16_t autres, int16_t x1, int16_t x2);
// A measure-repeat sign between x1 and x2 numbered autres + 1.
void TraceMultiBar(PorteeHandle staff, int16_t autres, int16_t x1, int16_t x2);
// The two-measure repeat sign centred on (x, y) with its digit; with no staff only builds the picture.
void TraceSymboleRepeteDeuxDernieresMesures(PorteeHandle staff, int16_t x, int16_t y);
// Frees the picture (at shutdown and between tests).
void DisposeSymboleRepeteDeuxDernieresMesures();
