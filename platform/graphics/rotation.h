// The geometry of rotated text records: a vector or a point turned by a record's angle about the
// centre of its destination rectangle, the region of a rectangle turned the same way, and the
// setter of a record's view zoom.
//
// Angles are in degrees; with the vertical axis pointing down, a positive angle turns
// counter-clockwise on the screen. The centre of a record is ((left + right) / 2, (top + bottom) / 2)
// of its 32-bit destination rectangle, halves kept.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

struct BigRect;
struct ExtendedTE;

// What the geometry reads and writes of a text record. The record belongs to the styled-text
// layer above this one, which fills the table at start-up; while an entry is empty a record reads
// as unrotated, with an empty destination and no style handle.
struct RotationRecordAccess {
    int16_t (*rotation)(ExtendedTE* te);                  // the record's angle in degrees
    void (*destination)(ExtendedTE* te, BigRect* rect);   // its destination rectangle
    float* (*viewZoom)(ExtendedTE* te);                   // the view zoom of its style handle;
                                                          // null for a record without one
};
extern RotationRecordAccess gRotationRecordAccess;

// The vector (dx, dy) turned by the record's angle, each coordinate truncated toward zero (and
// held to the 16-bit range).
void ExtendedRotateTransformXYMove(ExtendedTE* te, float dx, float dy, Point* out);
// The point turned about the record's centre.
void ExtendedRotateTransformPoint(ExtendedTE* te, Point point, Point* out);
// A new region: the rectangle turned about the record's centre (the caller disposes of it); null
// when no region can be made. It is outlined in the current port.
RgnHandle ExtendedRotateGetRgnFromRect(ExtendedTE* te, const Rect* rect);
// Sets the view zoom of the record's style handle; nothing for a record without one.
void ExtendedSetViewZoom(ExtendedTE* te, float zoom);
