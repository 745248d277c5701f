// The icon bar's help texts in the plug-in's resource file: the English list, the fall-back of
// every language, holds both texts of every command.
#include "host/menu/icon_bar.h"
#include "host/startup/startup.h"
#include "platform/files/resource_files.h"
#include "tests/host/host_fixture.h"
#include "toolbox/resources.h"

#include <set>
#include <string>

namespace {

class ContextualHelpTest : public HostTest {};

TEST_F(ContextualHelpTest, TheEnglishListHasBothTextsOfEveryCommand)
{
    short saved = CurResFile();
    UseResFile(resFilePlugIn);
    ASSERT_EQ(2 * int(std::size(PlugMenuList)), GetNbStr(301));
    std::set<std::string> helps;
    for (short c = 0; c < short(std::size(PlugMenuList)); c++) {
        const std::string help = GetOneString(301, short(2 * c + 1));
        const std::string pressed = GetOneString(301, short(2 * c + 2));
        EXPECT_FALSE(help.empty()) << c;
        EXPECT_FALSE(pressed.empty()) << c;
        EXPECT_LT(help.size(), 256u) << c;
        helps.insert(help);
    }
    EXPECT_EQ(std::size(PlugMenuList), helps.size()) << "each command says what it does";
    EXPECT_EQ("Plays the score from the current position.", std::string(GetOneString(301, 3)));
    UseResFile(saved);
}

}  // namespace
