// The user's answers to the program's dialogs (page setup, print, save, alerts) and pop-up menus, given by the
// browser that shows the page: the headless browser takes them from its event script.
#pragma once

#include <string>
#include <vector>

// The words of the answer to a dialog of `kind` ("print", "pagesetup", "save", "dialog"); false
// when the browser gives none, and the dialog counts as cancelled.
bool PlugReponseDialogue(const char* kind, std::vector<std::string>* words);

// Has the toolbox's pop-up menus answered by the browser's user; a browser that gives no choices
// cancels every pop-up.
void PlugInstallPopupAnswers();
