// The Dialog Manager as far as the program uses it: dialogs made from their 'DLOG' and 'DITL'
// resources (or from given bounds), their items' kinds, rectangles and texts. Nothing is shown:
// a dialog is a window with a port of its own size, and its items are records.
#pragma once

#include "toolbox/mac_types.h"
#include "toolbox/windows.h"

// Item kinds (the item type byte without the disabled bit 128).
enum : short {
    kUserDialogItem = 0,
    kControlDialogItem = 4,
    kButtonDialogItem = 4,
    kCheckBoxDialogItem = 5,
    kRadioButtonDialogItem = 6,
    kStaticTextDialogItem = 8,
    kEditTextDialogItem = 16,
    kIconDialogItem = 32,
    kPictureDialogItem = 64,
    kItemDisableBit = 128,
};

// A dialog from resource 'DLOG' `dialogID` and its item list; null when the resource is missing,
// malformed, or memory fails. `storage` and `behind` are accepted for the classic signature.
DialogRef GetNewDialog(short dialogID, void* storage, WindowRef behind);
// A dialog of the given bounds and title; `items` (a 'DITL' resource handle, or null for none)
// is read, not kept.
DialogRef NewDialog(void* storage, const Rect* bounds, const char* title, Boolean visible, short procID,
                    WindowRef behind, Boolean goAwayFlag, long refCon, SysHandle items);
void DisposeDialog(DialogRef dialog);

short CountDITL(DialogRef dialog);
// The item's kind, a handle naming it (for the text calls) and its rectangle; nothing is written
// for an item the dialog does not have.
void GetDialogItem(DialogRef dialog, short item, short* itemType, SysHandle* itemHandle, Rect* box);
// Texts of static and edit text items, as length-prefixed strings of at most 255 bytes.
void SetDialogItemText(SysHandle itemHandle, ConstStringPtr text);
void GetDialogItemText(SysHandle itemHandle, StringPtr text);
// The title of a control item.
void SetControlTitle(SysHandle control, ConstStringPtr title);
