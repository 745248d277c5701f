// Dialogs and their item lists.
#include "toolbox/dialogs.h"

#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
// Keeps dialogs as item records in a table keyed by dialog reference. GetNewDialog and NewDialog
// decode an item list with ReadItems and pass it to MakeDialog, which creates the window, the
// dialog and one handle per item before storing the records. The text calls receive only such a
// handle and search the table for its item, so a handle stops resolving once DisposeDialog has
// dropped its record.
struct Item {
    short type = 0;
    Rect box = {0, 0, 0, 0};
    std::string text;
    // The handle that names the item to the text calls: its first byte is the item's place.
    SysHandle handle = nullptr;
};

struct DialogItems {
    std::vector<Item> items;
};

std::map<DialogRef, DialogItems>& Dialogs()
{
    static std::map<DialogRef, DialogItems> dialogs;
    return dialogs;
}

// Matches the handle's own value, not its contents, across all dialogs. The result points into the
// stored vector, so it must not be kept past the dialog's disposal.
Item* ItemOfHandle(SysHandle handle)
{
    if (handle == nullptr) return nullptr;
    for (auto& [dialog, record] : Dialogs())
        for (Item& item : record.items)
            if (item.handle == handle) return &item;
    return nullptr;
}

// Big-endian and signed: bytes FF FE give -2, so rectangles may have negative coordinates.
short Be16(const uint8_t* p) { return short((p[0] << 8) | p[1]); }

// Reads an item list: the count less one, then per item a 4-byte placeholder, the rectangle, the
// type byte and the data (a length byte and that many bytes, padded to an even length).
bool ReadItems(SysHandle ditl, std::vector<Item>* items)
{
    if (ditl == nullptr) return true;
    long size = GetHandleSize(ditl);
    const auto* bytes = reinterpret_cast<const uint8_t*>(*ditl);
    if (size < 2) return false;
    // A stored FFFF reads as -1 and gives a count of 0, an empty list.
    int count = Be16(bytes) + 1;
    long at = 2;
    for (int i = 0; i < count; i++) {
        // The fixed part is 4 + 8 + 1 + 1 = 14 bytes, checked before any of it is read.
        if (at + 14 > size) return false;
        Item item;
        item.box = Rect{Be16(bytes + at + 4), Be16(bytes + at + 6), Be16(bytes + at + 8), Be16(bytes + at + 10)};
        item.type = bytes[at + 12];
        int length = bytes[at + 13];
        at += 14;
        if (at + length > size) return false;
        item.text.assign(reinterpret_cast<const char*>(bytes + at), size_t(length));
        // A 5-byte text advances 6. A pad byte missing after the last item does no harm, since the
        // size is checked again only if another item follows.
        at += length + (length & 1);
        items->push_back(item);
    }
    return true;
}

DialogRef MakeDialog(const Rect* bounds, std::vector<Item> items)
{
    WindowRef window = ToolboxNewWindow(bounds, nullptr);
    if (window == nullptr) return nullptr;
    DialogRef dialog = ToolboxNewDialog(window);
    if (dialog == nullptr) {
        ToolboxDisposeWindow(window);
        return nullptr;
    }
    for (Item& item : items) {
        // One byte is enough, because the handle serves only as a unique name for the item.
        item.handle = NewHandleClear(1);
        if (item.handle == nullptr) {
            for (Item& made : items) DisposeHandle(made.handle);
            ToolboxDisposeWindow(window);
            return nullptr;
        }
    }
    // Stored only after every handle exists, so a failure above leaves no table entry.
    Dialogs()[dialog].items = std::move(items);
    return dialog;
}
}  // namespace

DialogRef GetNewDialog(short dialogID, void*, WindowRef)
{
    SysHandle dlog = GetResource(FourCC('D', 'L', 'O', 'G'), dialogID);
    // 20 bytes reach just past the item list's ID at offsets 18 and 19, the last field read here.
    if (dlog == nullptr || GetHandleSize(dlog) < 20) return nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(*dlog);
    Rect bounds = {Be16(bytes), Be16(bytes + 2), Be16(bytes + 4), Be16(bytes + 6)};
    short itemsID = Be16(bytes + 18);
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return nullptr;
    std::vector<Item> items;
    if (!ReadItems(GetResource(FourCC('D', 'I', 'T', 'L'), itemsID), &items)) return nullptr;
    return MakeDialog(&bounds, std::move(items));
}

DialogRef NewDialog(void*, const Rect* bounds, const char*, Boolean, short, WindowRef, Boolean, long, SysHandle items)
{
    if (bounds == nullptr || bounds->right <= bounds->left || bounds->bottom <= bounds->top) return nullptr;
    std::vector<Item> list;
    if (!ReadItems(items, &list)) return nullptr;
    return MakeDialog(bounds, std::move(list));
}

void DisposeDialog(DialogRef dialog)
{
    if (dialog == nullptr) return;
    auto found = Dialogs().find(dialog);
    if (found != Dialogs().end()) {
        for (Item& item : found->second.items) DisposeHandle(item.handle);
        Dialogs().erase(found);
    }
    // Runs for a dialog without a table entry too.
    ToolboxDisposeWindow(GetDialogWindow(dialog));
}

short CountDITL(DialogRef dialog)
{
    auto found = Dialogs().find(dialog);
    return found == Dialogs().end() ? 0 : short(found->second.items.size());
}

void GetDialogItem(DialogRef dialog, short item, short* itemType, SysHandle* itemHandle, Rect* box)
{
    auto found = Dialogs().find(dialog);
    // Item numbers start at 1: with three items, 1 to 3 pass and 0 or 4 leave the outputs
    // untouched.
    if (found == Dialogs().end() || item < 1 || size_t(item) > found->second.items.size()) return;
    const Item& it = found->second.items[size_t(item - 1)];
    if (itemType != nullptr) *itemType = it.type;
    if (itemHandle != nullptr) *itemHandle = it.handle;
    if (box != nullptr) *box = it.box;
}

void SetDialogItemText(SysHandle itemHandle, ConstStringPtr text)
{
    Item* item = ItemOfHandle(itemHandle);
    if (item == nullptr || text == nullptr) return;
    item->text.assign(reinterpret_cast<const char*>(text + 1), text[0]);
}

void GetDialogItemText(SysHandle itemHandle, StringPtr text)
{
    if (text == nullptr) return;
    // Set first, so an unknown handle yields an empty string.
    text[0] = 0;
    Item* item = ItemOfHandle(itemHandle);
    if (item == nullptr) return;
    // The length must fit one byte, so the caller's buffer needs up to 256 bytes; no terminator is
    // added.
    size_t length = std::min<size_t>(item->text.size(), 255);
    text[0] = uint8_t(length);
    std::memcpy(text + 1, item->text.data(), length);
}

// A control's title is its item text, so GetDialogItemText reads it back.
void SetControlTitle(SysHandle control, ConstStringPtr title) { SetDialogItemText(control, title); }
