/*
 * Reads and changes dialog items and appends menu items through the Toolbox, turning C strings
 * into length-prefixed ones on the way. The functions share no state, and the dialog ones fetch
 * their item afresh on each call.
 */
#include "platform/core/dialog_items.h"

#include <cstring>

void GetRectItem(DialogRef dialog, short item, Rect* box)
{
    short type = 0;
    SysHandle handle = nullptr;
    GetDialogItem(dialog, item, &type, &handle, box);
}

short SetValItem(DialogRef dialog, short item, const char* text)
{
    short type = 0;
    SysHandle handle = nullptr;
    Rect box = {0, 0, 0, 0};
    GetDialogItem(dialog, item, &type, &handle, &box);
    // Without a handle or a text nothing is changed, yet the result is still 1, so it says nothing
    // of success.
    if (handle == nullptr || text == nullptr) return 1;
    unsigned char pascal[256];
    size_t length = std::strlen(text);
    if (length > 254) length = 254;
    pascal[0] = static_cast<unsigned char>(length);
    std::memcpy(pascal + 1, text, length);
    short kind = short(type & ~kItemDisableBit);
    if (kind & (kStaticTextDialogItem | kEditTextDialogItem)) SetDialogItemText(handle, pascal);
    else if (kind & kControlDialogItem) SetControlTitle(handle, pascal);
    return 1;
}

void JISAppendMenu(MenuRef menu, const char* text)
{
    if (menu == nullptr) return;
    // A placeholder first: given to AppendMenu, the text's ';', '(' or '/' would cut or change
    // the item.
    static const unsigned char placeholder[] = {1, ' '};
    AppendMenu(menu, placeholder);
    unsigned char pascal[256];
    size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > 255) length = 255;
    pascal[0] = static_cast<unsigned char>(length);
    if (length > 0) std::memcpy(pascal + 1, text, length);
    // The placeholder item is the last one, so the count is its number: after 3 existing items,
    // item 4 gets the text.
    SetMenuItemText(menu, CountMenuItems(menu), pascal);
}
