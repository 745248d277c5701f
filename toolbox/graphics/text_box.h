// TextEdit's one-call text box: text drawn in a rectangle in the port's font, broken into lines
// at spaces (a word wider than the box is broken where it no longer fits), each line placed by
// the justification; what falls below the box is not drawn. The box is erased first.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

enum : short { teJustLeft = 0, teJustCenter = 1, teJustRight = -1 };

void TETextBox(const void* text, long length, const Rect* box, short justification);
