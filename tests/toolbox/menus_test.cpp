// Menus: items appended from descriptions with metacharacters, and texts set literally.
#include "toolbox/menus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(MenuRef menu, MenuItemIndex item)
{
    Str255 text;
    GetMenuItemText(menu, item, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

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
    SetMenuItemText(menu, 9, Pascal("nothing").c_str());
    EXPECT_EQ(5, CountMenuItems(menu));
    DisposeMenu(menu);
    EXPECT_EQ(0, CountMenuItems(nullptr));
}

}  // namespace
