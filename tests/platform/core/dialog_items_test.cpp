// Dialogs made from their resources: items' kinds, rectangles and texts, and resources that are
// missing or malformed.
#include "platform/core/dialog_items.h"
#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "toolbox/dialogs.h"
#include "toolbox/files.h"
#include "toolbox/resources.h"

#include <gtest/gtest.h>

namespace {

// Hand-made big-endian DLOG and DITL bytes go into a resource file in a scratch folder, and
// GetNewDialog then builds dialogs from them by resource id. The file has to be written, named by
// volume and directory, and opened before any dialog is asked for; it is closed last. One good
// dialog shows how items are counted, placed and given texts, while the flawed resources must give
// nullptr instead of a dialog. The menu test at the end needs no file: it appends texts and reads
// them back.
std::string Be16(int v) { return std::string{char((v >> 8) & 0xFF), char(v & 0xFF)}; }

// The rectangle comes first, then the window kind, visible and close-box words, four bytes of
// reference value, the id of the item list and an empty Pascal title: 21 bytes. The items argument
// is that id, not a count.
std::string DialogResource(int top, int left, int bottom, int right, int items)
{
    return Be16(top) + Be16(left) + Be16(bottom) + Be16(right) + Be16(1) + std::string(2, 0) + std::string(2, 0) +
           std::string(4, 0) + Be16(items) + std::string(1, 0);
}

// The length is a single byte, so the text must stay within 255 characters.
std::string Item(int type, int top, int left, int bottom, int right, const std::string& text)
{
    std::string item = std::string(4, 0) + Be16(top) + Be16(left) + Be16(bottom) + Be16(right) + char(type) +
                       char(text.size()) + text;
    // The part before the text takes 14 bytes, so only an odd text makes an odd item: "Title"
    // gives 19 bytes, padded to 20, and the next item starts at an even offset.
    if (text.size() & 1) item += char(0);
    return item;
}

TEST(DialogsTest, ItemsFromTheResources)
{
    ScratchFolder scratch;
    // A DITL stores its count less one, so 2 announces three items. Types 8, 4 and 16 are static
    // text, button and editable text; 128 is the bit that disables an item.
    std::string items = Be16(2) + Item(8, 10, 20, 30, 200, "Title") + Item(4, 40, 20, 60, 100, "OK") +
                        Item(16 | 128, 70, 20, 90, 200, "edit");
    std::string bad = Be16(5) + Item(8, 0, 0, 1, 1, "x");  // says six items, holds one
    std::string dlog = DialogResource(40, 40, 240, 440, 301);
    // Top and bottom are both 40, so the height is zero.
    std::string flat = DialogResource(40, 40, 40, 440, 301);
    std::string badRef = DialogResource(40, 40, 240, 440, 302);
    auto bytes = [](const std::string& s) { return s; };
    // The ids cross: dialog 302 has a good item list but a flat rectangle, while dialog 303 has a
    // good rectangle and uses item list 302, the malformed one. Each failure thus has one cause.
    ASSERT_TRUE(WriteResourceFile(scratch.file("d.rsrc"),
                                  {{FourCC('D', 'L', 'O', 'G'), 301, bytes(dlog), ""},
                                   {FourCC('D', 'I', 'T', 'L'), 301, bytes(items), ""},
                                   {FourCC('D', 'L', 'O', 'G'), 302, bytes(flat), ""},
                                   {FourCC('D', 'L', 'O', 'G'), 303, bytes(badRef), ""},
                                   {FourCC('D', 'I', 'T', 'L'), 302, bytes(bad), ""}}));
    short volume = 0;
    long dirID = 0;
    ASSERT_TRUE(ToolboxFolderReference(scratch.path().c_str(), &volume, &dirID));
    ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, dirID));
    FSSpec spec;
    ASSERT_EQ(noErr, FSMakeFSSpec(volume, dirID, "d.rsrc", &spec));
    short refNum = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_GT(refNum, 0);

    DialogRef dialog = GetNewDialog(301, nullptr, nullptr);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(3, CountDITL(dialog));
    Rect box;
    // Items are numbered from 1, so 2 is the "OK" button.
    GetRectItem(dialog, 2, &box);
    EXPECT_EQ(40, box.top);
    EXPECT_EQ(100, box.right);
    EXPECT_EQ(1, SetValItem(dialog, 1, "A new title"));
    short type = 0;
    SysHandle handle = nullptr;
    GetDialogItem(dialog, 1, &type, &handle, &box);
    unsigned char text[256];
    GetDialogItemText(handle, text);
    EXPECT_EQ("A new title", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    SetValItem(dialog, 3, std::string(300, 'x').c_str());
    GetDialogItem(dialog, 3, &type, &handle, &box);
    GetDialogItemText(handle, text);
    EXPECT_EQ(254, text[0]) << "texts are cut to 254 characters";
    // The result is 1 for a missing item too, so it does not tell a caller whether a text was
    // changed.
    EXPECT_EQ(1, SetValItem(dialog, 9, "no such item"));
    DisposeDialog(dialog);

    EXPECT_EQ(nullptr, GetNewDialog(302, nullptr, nullptr)) << "an empty rectangle";
    EXPECT_EQ(nullptr, GetNewDialog(303, nullptr, nullptr)) << "an item list that lies about its count";
    EXPECT_EQ(nullptr, GetNewDialog(999, nullptr, nullptr)) << "no resource";
    CloseResFile(refNum);
}

}  // namespace

namespace {

// The Menu Manager's AppendMenu reads some characters as commands: a semicolon splits items, "("
// disables one, "/" gives a key. Here they must come through as plain text.
TEST(MenuItems, TextsAreShownAsTheyAre)
{
    MenuRef menu = NewMenu(1, reinterpret_cast<const unsigned char*>("\0"));
    ASSERT_NE(nullptr, menu);
    const char* texts[] = {"Piano; right hand", "(Muted) / soft", "!^<", "", "plain"};
    for (const char* text : texts) JISAppendMenu(menu, text);
    ASSERT_EQ(5, CountMenuItems(menu)) << "one item for each text, whatever it holds";
    for (int i = 0; i < 5; i++) {
        Str255 shown;
        GetMenuItemText(menu, MenuItemIndex(i + 1), shown);
        EXPECT_EQ(texts[i], std::string(reinterpret_cast<char*>(shown + 1), shown[0]));
        EXPECT_TRUE(IsMenuItemEnabled(menu, MenuItemIndex(i + 1)));
    }
    // A Str255 has one length byte, so 300 characters come back as 255.
    JISAppendMenu(menu, std::string(300, 'y').c_str());
    Str255 shown;
    GetMenuItemText(menu, 6, shown);
    EXPECT_EQ(255, shown[0]);
    DisposeMenu(menu);
}

}  // namespace
