// The small dialog operations of the editor hooks: an item's rectangle and its text.
#pragma once

#include "toolbox/dialogs.h"

// The item's rectangle.
void GetRectItem(DialogRef dialog, short item, Rect* box);
// Sets the text (at most 254 characters) of a static or edit text item, or the title of a
// control item. Returns 1.
short SetValItem(DialogRef dialog, short item, const char* text);
