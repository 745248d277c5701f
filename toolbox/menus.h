// The Menu Manager as far as the program builds menus: a menu is a title and a list of items,
// each with its text and whether it is enabled. Nothing is shown.
#pragma once

#include "toolbox/mac_types.h"

typedef struct OpaqueMenuRef* MenuRef;
typedef MenuRef MenuHandle;
typedef uint16_t MenuItemIndex;  // items count from 1

// A menu with the given identifier and title (a length-prefixed string); null when memory fails.
MenuRef NewMenu(short menuID, ConstStringPtr title);
void DisposeMenu(MenuRef menu);
short GetMenuID(MenuRef menu);

// Appends the items that `data` describes. The text is read with the menu metacharacters: ';'
// and a return separate items, '(' disables the item, and '^', '!', '<' and '/' each take the
// character after them as the item's icon, mark, style or key; none of these is shown.
void AppendMenu(MenuRef menu, ConstStringPtr data);
// Sets an item's text literally: metacharacters are shown as they are. Nothing for an item the
// menu does not have.
void SetMenuItemText(MenuRef menu, MenuItemIndex item, ConstStringPtr text);
// The item's text; an empty string for an item the menu does not have.
void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 text);
MenuItemIndex CountMenuItems(MenuRef menu);
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
// The character after '!', '/' and '^' of an item's description, 0 when none was given.
short GetItemMark(MenuRef menu, MenuItemIndex item);
short GetItemCmd(MenuRef menu, MenuItemIndex item);
