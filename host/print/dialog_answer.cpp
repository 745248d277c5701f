// The user's answers to the program's dialogs, asked of the browser's services record. Main
// thread only.
#include "host/print/dialog_answer.h"

#include "host/entry/entry_points.h"
#include "npapi/npapi.h"
#include "platform/core/errors.h"
#include "toolbox/menus.h"

#include <cstddef>
#include <string>
#include <vector>

bool PlugReponseDialogue(const char* kind, std::vector<std::string>* words)
{
    words->clear();
    const NPZvHostServices* s = browserHostServices;
    if (s == nullptr || s->version < kZvHostServicesAnswerVersion ||
        s->size < offsetof(NPZvHostServices, answer) + sizeof s->answer || s->answer == nullptr) {
        PlugTrace("dialog %s: the browser gives no answers; cancelled", kind);
        return false;
    }
    char text[2048];
    if (s->answer(kind, text, sizeof text) != 1) return false;
    text[sizeof text - 1] = 0;
    std::string word;
    for (const char* p = text;; p++) {
        if (*p == ' ' || *p == 0) {
            if (!word.empty()) words->push_back(word);
            word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return true;
}

namespace {

MenuItemIndex AnswerPopup(MenuRef menu, MenuItemIndex opening)
{
    const NPZvHostServices* s = browserHostServices;
    if (s == nullptr || s->version < kZvHostServicesPopupVersion ||
        s->size < offsetof(NPZvHostServices, popup) + sizeof s->popup || s->popup == nullptr) {
        PlugTrace("popup %d: the browser gives no choices; cancelled", GetMenuID(menu));
        return 0;
    }
    const MenuItemIndex count = CountMenuItems(menu);
    std::vector<std::string> texts(count);
    std::vector<const char*> items(count);
    std::vector<uint8_t> flags(count);
    for (MenuItemIndex i = 1; i <= count; i++) {
        Str255 text;
        GetMenuItemText(menu, i, text);
        texts[i - 1].assign(reinterpret_cast<const char*>(text + 1), text[0]);
        items[i - 1] = texts[i - 1].c_str();
        flags[i - 1] = uint8_t((GetItemMark(menu, i) == kCheckMark ? kZvPopupItemChecked : 0) |
                               (IsMenuItemEnabled(menu, i) ? 0 : kZvPopupItemDisabled));
    }
    const int32_t chosen = s->popup(GetMenuID(menu), items.data(), flags.data(), count, opening);
    return chosen >= 1 && chosen <= int32_t(count) ? MenuItemIndex(chosen) : 0;
}

}  // namespace

void PlugInstallPopupAnswers() { ToolboxSetPopUpMenuHandler(AnswerPopup); }
