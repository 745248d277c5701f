// The Menu Manager as far as the program builds menus: a menu is a title and a list of items,
// each with its text and whether it is enabled, and the list of menus inserted for use. Nothing is
// shown: a pop-up menu is answered by the handler the plug-in installs (the browser's user).
// Main thread only.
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

// The mark `CheckMenuItem` gives an item.
constexpr short kCheckMark = 0x12;
// `InsertMenu`'s place for a pop-up menu or a submenu.
constexpr short kInsertHierarchicalMenu = -1;

// Marks the item with the check mark, or takes its mark away. Nothing for an item the menu does
// not have.
void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked);
// Puts the menu in the menu list (once: a menu already there stays where it is); `beforeID` is
// kInsertHierarchicalMenu for a pop-up, else the menu it goes before (0 or an identifier the list
// does not hold: at the end).
void InsertMenu(MenuRef menu, short beforeID);
// Takes the menu of that identifier out of the list without freeing it; nothing when none is
// there. `DisposeMenu` takes a listed menu out as well.
void DeleteMenu(short menuID);
// The listed menu of that identifier, or null.
MenuRef GetMenuHandle(short menuID);

// Pops the menu up at a global point, opening on `popUpItem`: the menu's identifier in the high 16
// bits and the item chosen in the low 16, or 0 when the user chose nothing (no handler, a choice
// the menu does not have, or a disabled item).
long PopUpMenuSelect(MenuRef menu, short top, short left, short popUpItem);

// The handler that answers pop-up menus: the item chosen (from 1), 0 for none. It reads the
// menu's items with the calls above.
typedef MenuItemIndex (*PopUpMenuAnswerProc)(MenuRef menu, MenuItemIndex popUpItem);
void ToolboxSetPopUpMenuHandler(PopUpMenuAnswerProc handler);
