// Pop-up menus answered by the browser's user: the plug-in hands the browser the menu's items
// with their checks, and takes back the item chosen; a browser that gives no choices cancels.
#include "tests/host/answer_fixture.h"
#include "toolbox/menus.h"

#include <string>
#include <vector>

namespace {

class PopupMenus : public AnswerTest {
protected:
    static int32_t Choose(int32_t menuID, const char* const* items, const uint8_t* flags, uint32_t count,
                          uint32_t opening)
    {
        Seen().clear();
        Seen() += std::to_string(menuID) + " at " + std::to_string(opening) + ":";
        for (uint32_t i = 0; i < count; i++)
            Seen() += std::string(" ") + items[i] + "/" + std::to_string(int(flags[i]));
        return Choice();
    }
    static std::string& Seen()
    {
        static std::string seen;
        return seen;
    }
    static int32_t& Choice()
    {
        static int32_t choice = 0;
        return choice;
    }
    MenuRef Menu()
    {
        static const unsigned char empty[1] = {0};
        static const unsigned char items[] = "\x16" "All;Piano;Violin;(Harp";
        MenuRef menu = NewMenu(310, empty);
        AppendMenu(menu, items);
        CheckMenuItem(menu, 2, true);
        return menu;
    }
};

TEST_F(PopupMenus, TheBrowsersChoiceComesBackAsMenuAndItem)
{
    record_.version = kZvHostServicesPopupVersion;
    record_.popup = Choose;
    MenuRef menu = Menu();
    struct Case {
        int32_t choice;
        long result;
    } cases[] = {{3, 310L << 16 | 3}, {0, 0}, {5, 0}, {-1, 0}, {4, 0}};
    for (const Case& c : cases) {
        Choice() = c.choice;
        EXPECT_EQ(c.result, PopUpMenuSelect(menu, 10, 10, 2)) << c.choice;
        EXPECT_EQ("310 at 2: All/0 Piano/1 Violin/0 Harp/2", Seen()) << "the items go with their checks";
    }
    DisposeMenu(menu);
}

TEST_F(PopupMenus, ABrowserWithoutChoicesCancels)
{
    record_.version = kZvHostServicesAnswerVersion;
    record_.popup = Choose;  // present but not offered by the version
    Choice() = 1;
    Seen().clear();
    MenuRef menu = Menu();
    EXPECT_EQ(0, PopUpMenuSelect(menu, 10, 10, 1));
    EXPECT_EQ("", Seen());
    DisposeMenu(menu);
}

}  // namespace
