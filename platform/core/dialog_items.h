// The small dialog and menu operations of the editor hooks: an item's rectangle and its text, and
// menu items whose text is taken literally.
#pragma once

#include "toolbox/dialogs.h"
#include "toolbox/menus.h"

// The item's rectangle.
void GetRectItem(DialogRef dialog, short item, Rect* box);
// Sets the text (at most 254 characters) of a static or edit text item, or the title of a
// control item. Returns 1.
short SetValItem(DialogRef dialog, short item, const char* text);
// Appends an item showing `text` (a C string; at most 255 bytes are kept) as it is, menu
// metacharacters included.
void JISAppendMenu(MenuRef menu, const char* text);
