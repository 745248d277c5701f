// Bezier shapes in pictures: shapes recorded as text comments of kind 5479 beside fallback lines,
// and the replay that draws them again in place of the lines.
#pragma once

#include "toolbox/pictures.h"

// Draws the picture scaled into `destination` in the current port with the Bezier comment and
// line procedures put in front of the port's own, which receive whatever those do not consume.
// stub: the Bezier comments are not read yet; the picture is drawn as it is.
void QorbDrawPicture(PicHandle picture, const Rect* destination);
