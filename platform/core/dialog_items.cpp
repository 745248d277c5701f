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
