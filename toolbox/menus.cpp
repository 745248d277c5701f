// Menus as lists of item records, and the menu list as a list of menu records. Main thread
// only.
#include "toolbox/menus.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

struct OpaqueMenuRef {
    struct Item {
        std::string text;
        bool enabled = true;
        unsigned char mark = 0, key = 0, icon = 0, style = 0;
    };
    short id = 0;
    std::string title;
    std::vector<Item> items;
};

namespace {

std::string FromPascal(ConstStringPtr text)
{
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
}

std::vector<MenuRef>& MenuList()
{
    static std::vector<MenuRef> list;
    return list;
}

PopUpMenuAnswerProc gPopUpHandler = nullptr;

OpaqueMenuRef::Item* ItemOf(MenuRef menu, MenuItemIndex item)
{
    if (menu == nullptr || item < 1 || item > menu->items.size()) return nullptr;
    return &menu->items[item - 1];
}

}  // namespace

MenuRef NewMenu(short menuID, ConstStringPtr title)
{
    auto* menu = new (std::nothrow) OpaqueMenuRef;
    if (menu == nullptr) return nullptr;
    menu->id = menuID;
    menu->title = FromPascal(title);
    return menu;
}

void DisposeMenu(MenuRef menu)
{
    if (menu == nullptr) return;
    // A menu freed while listed must not stay in the list.
    auto& list = MenuList();
    list.erase(std::remove(list.begin(), list.end(), menu), list.end());
    delete menu;
}

short GetMenuID(MenuRef menu) { return menu != nullptr ? menu->id : 0; }

void AppendMenu(MenuRef menu, ConstStringPtr data)
{
    if (menu == nullptr || data == nullptr) return;
    std::string text = FromPascal(data);
    OpaqueMenuRef::Item item;
    auto finish = [&] {
        menu->items.push_back(item);
        item = OpaqueMenuRef::Item();
    };
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char* target = nullptr;
        switch (c) {
        case ';':
        case '\r': finish(); continue;
        case '(': item.enabled = false; continue;
        case '^': target = &item.icon; break;
        case '!': target = &item.mark; break;
        case '<': target = &item.style; break;
        case '/': target = &item.key; break;
        default: item.text += char(c); continue;
        }
        // A metacharacter at the very end has nothing to take.
        if (i + 1 < text.size()) *target = static_cast<unsigned char>(text[++i]);
    }
    finish();
}

void SetMenuItemText(MenuRef menu, MenuItemIndex item, ConstStringPtr text)
{
    if (auto* record = ItemOf(menu, item)) record->text = FromPascal(text);
}

void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 text)
{
    text[0] = 0;
    if (auto* record = ItemOf(menu, item)) {
        size_t length = record->text.size() > 255 ? 255 : record->text.size();
        text[0] = static_cast<unsigned char>(length);
        std::memcpy(text + 1, record->text.data(), length);
    }
}

MenuItemIndex CountMenuItems(MenuRef menu) { return menu != nullptr ? MenuItemIndex(menu->items.size()) : 0; }

Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item)
{
    auto* record = ItemOf(menu, item);
    return record != nullptr && record->enabled;
}

short GetItemMark(MenuRef menu, MenuItemIndex item)
{
    auto* record = ItemOf(menu, item);
    return record != nullptr ? record->mark : 0;
}

short GetItemCmd(MenuRef menu, MenuItemIndex item)
{
    auto* record = ItemOf(menu, item);
    return record != nullptr ? record->key : 0;
}

void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked)
{
    if (auto* record = ItemOf(menu, item)) record->mark = checked ? kCheckMark : 0;
}

void InsertMenu(MenuRef menu, short beforeID)
{
    auto& list = MenuList();
    if (menu == nullptr || std::find(list.begin(), list.end(), menu) != list.end()) return;
    auto place = list.end();
    if (beforeID != kInsertHierarchicalMenu && beforeID != 0)
        place = std::find_if(list.begin(), list.end(), [&](MenuRef m) { return m->id == beforeID; });
    list.insert(place, menu);
}

void DeleteMenu(short menuID)
{
    auto& list = MenuList();
    auto it = std::find_if(list.begin(), list.end(), [&](MenuRef m) { return m->id == menuID; });
    if (it != list.end()) list.erase(it);
}

MenuRef GetMenuHandle(short menuID)
{
    for (MenuRef menu : MenuList())
        if (menu->id == menuID) return menu;
    return nullptr;
}

long PopUpMenuSelect(MenuRef menu, short top, short left, short popUpItem)
{
    (void)top;
    (void)left;
    if (menu == nullptr || menu->items.empty() || gPopUpHandler == nullptr) return 0;
    MenuItemIndex opening = popUpItem >= 1 && size_t(popUpItem) <= menu->items.size() ? MenuItemIndex(popUpItem) : 1;
    MenuItemIndex chosen = gPopUpHandler(menu, opening);
    // A disabled item cannot be chosen, and the handler may answer past the items.
    if (!IsMenuItemEnabled(menu, chosen)) return 0;
    return long(uint32_t(uint16_t(menu->id)) << 16 | chosen);
}

void ToolboxSetPopUpMenuHandler(PopUpMenuAnswerProc handler) { gPopUpHandler = handler; }
