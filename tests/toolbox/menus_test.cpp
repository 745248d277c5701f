// Menus: items appended from descriptions with metacharacters, and texts set literally.
#include "toolbox/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Str255 keeps its length in byte 0 and its characters from byte 1, so the string is built from an
// explicit count and needs no terminator. The buffer starts uninitialised: the empty results
// expected for items 0 and 9 depend on GetMenuItemText writing a zero length.
std::string Text(MenuRef menu, MenuItemIndex item)
{
    Str255 text;
    GetMenuItemText(menu, item, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

// Puts the length byte in front of the characters. It holds at most 255; a 256-character string
// would wrap to length 0. Callers pass c_str() of the temporary, which lives only until the end of
// that call's statement.
std::basic_string<unsigned char> Pascal(const std::string& s)
{
    std::basic_string<unsigned char> p(1, static_cast<unsigned char>(s.size()));
    p.append(s.begin(), s.end());
    return p;
}

TEST(Menus, DescriptionsWithMetacharacters)
{
    MenuRef menu = NewMenu(200, Pascal("Staff").c_str());
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(200, GetMenuID(menu));
    // Both the semicolon and the return separate items, which gives four: "Open/O", "(Close",
    // "!*Marked" and "Icon^1<B".
    AppendMenu(menu, Pascal("Open/O;(Close;!*Marked\rIcon^1<B").c_str());
    ASSERT_EQ(4, CountMenuItems(menu));
    EXPECT_EQ("Open", Text(menu, 1));
    EXPECT_EQ('O', GetItemCmd(menu, 1));
    EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
    EXPECT_EQ("Close", Text(menu, 2));
    EXPECT_FALSE(IsMenuItemEnabled(menu, 2));
    EXPECT_EQ("Marked", Text(menu, 3));
    EXPECT_EQ('*', GetItemMark(menu, 3));
    EXPECT_EQ("Icon", Text(menu, 4));
    AppendMenu(menu, Pascal("Trailing/").c_str());
    EXPECT_EQ("Trailing", Text(menu, 5)) << "a metacharacter with nothing after it takes nothing";

    SetMenuItemText(menu, 2, Pascal("A; (literal)/x").c_str());
    EXPECT_EQ("A; (literal)/x", Text(menu, 2));
    EXPECT_EQ("", Text(menu, 0));
    EXPECT_EQ("", Text(menu, 9));
    // Item 9 is past the five present, so setting its text must not add an item.
    SetMenuItemText(menu, 9, Pascal("nothing").c_str());
    EXPECT_EQ(5, CountMenuItems(menu));
    DisposeMenu(menu);
    EXPECT_EQ(0, CountMenuItems(nullptr));
}

// The answer the next pop-up gets, and what the handler was shown.
MenuItemIndex gAnswer = 0;
MenuItemIndex gOpenedOn = 0;
MenuItemIndex Answer(MenuRef, MenuItemIndex opening)
{
    gOpenedOn = opening;
    return gAnswer;
}

TEST(PopupMenus, ChoiceIsTheMenuAndItem)
{
    MenuRef menu = NewMenu(310, Pascal("").c_str());
    // The parenthesis disables Flute, item 3, which the disabled case below answers with.
    AppendMenu(menu, Pascal("All;Piano;(Flute").c_str());
    InsertMenu(menu, kInsertHierarchicalMenu);
    struct Case {
        const char* what;
        bool handler;
        MenuItemIndex answer;
        short opening;
        // Menu ID in the high word, item in the low: 310 and 2 give 20316162. Zero means no
        // choice.
        long result;
        MenuItemIndex openedOn;
    } cases[] = {
        {"an item chosen", true, 2, 2, 310L << 16 | 2, 2},
        {"cancelled", true, 0, 1, 0, 1},
        {"no handler: cancelled", false, 2, 1, 0, 0},
        {"past the count", true, 4, 1, 0, 1},
        {"a disabled item", true, 3, 1, 0, 1},
        {"opening past the count opens on the first", true, 1, 9, 310L << 16 | 1, 1},
    };
    for (const Case& c : cases) {
        gAnswer = c.answer;
        // Items count from 1, so a 0 left here shows the handler was not called.
        gOpenedOn = 0;
        ToolboxSetPopUpMenuHandler(c.handler ? Answer : nullptr);
        EXPECT_EQ(c.result, PopUpMenuSelect(menu, 100, 40, c.opening)) << c.what;
        EXPECT_EQ(c.openedOn, gOpenedOn) << c.what;
    }
    // With a handler ready to answer 1, the zeros below cannot come from a missing handler.
    ToolboxSetPopUpMenuHandler(Answer);
    gAnswer = 1;
    MenuRef empty = NewMenu(311, Pascal("").c_str());
    EXPECT_EQ(0, PopUpMenuSelect(empty, 0, 0, 1)) << "a menu without items offers nothing";
    EXPECT_EQ(0, PopUpMenuSelect(nullptr, 0, 0, 1));
    // The handler outlives this test unless it is cleared.
    ToolboxSetPopUpMenuHandler(nullptr);
    DisposeMenu(empty);
    DeleteMenu(310);
    DisposeMenu(menu);
}

TEST(PopupMenus, CheckedItemsAndTheMenuList)
{
    MenuRef a = NewMenu(310, Pascal("").c_str());
    MenuRef b = NewMenu(320, Pascal("").c_str());
    AppendMenu(a, Pascal("All;Piano;Violin").c_str());
    CheckMenuItem(a, 2, true);
    CheckMenuItem(a, 3, true);
    CheckMenuItem(a, 3, false);
    // Item 7 does not exist; the marks of items 1 to 3 must stay as they were.
    CheckMenuItem(a, 7, true);
    EXPECT_EQ(0, GetItemMark(a, 1));
    EXPECT_EQ(kCheckMark, GetItemMark(a, 2));
    EXPECT_EQ(0, GetItemMark(a, 3));

    EXPECT_EQ(nullptr, GetMenuHandle(310));
    InsertMenu(a, kInsertHierarchicalMenu);
    InsertMenu(a, 0);  // a second insertion changes nothing
    InsertMenu(b, 310);
    EXPECT_EQ(a, GetMenuHandle(310));
    EXPECT_EQ(b, GetMenuHandle(320));
    DeleteMenu(310);
    EXPECT_EQ(nullptr, GetMenuHandle(310));
    EXPECT_EQ(3, CountMenuItems(a)) << "deleting takes the menu out of the list, it does not free it";
    // Menu 310 is already out of the list, so this repeat must be harmless.
    DeleteMenu(310);
    // Disposed while still in the list, unlike menu a, which was deleted first.
    DisposeMenu(b);
    EXPECT_EQ(nullptr, GetMenuHandle(320)) << "a freed menu leaves the list";
    DisposeMenu(a);
}

}  // namespace
