// Bezier shapes in pictures.
#include "platform/bezier_shapes.h"

// stub: no Bezier comment procedure yet; every comment and line reaches the port's procedures.
void QorbDrawPicture(PicHandle picture, const Rect* destination) { DrawPicture(picture, destination); }
