// The headless browser's event script: what a user does to a page, line by line, on the virtual
// clock.
//
//     # a comment (also after a line's last word)
//     TIME VERB ARGS
//
// TIME is in virtual seconds, absolute (`2.5`) or after the previous line (`+0.3`); a line never
// goes back before the one above it. X and Y are page pixels, as in the page's picture.
//
//     down X Y [secondary]               a button goes down at the point
//     move X Y                           the mouse moves (a drag while a button is down)
//     up                                 the buttons come up
//     click X Y [secondary] [ticks N]    down, held N ticks (1 by default), up
//     key K                              a key is typed: one character, or home, end, pageup,
//                                        pagedown, left, right, up, down, space
//     hold K / release K                 a key held down or let go: shift, control, command,
//                                        keypad5, keypad6 or a virtual key code 0..127
//     shot FILE.png                      the page's picture at that instant
//     answer KIND ARGS...                an answer queued for the next dialog of that kind: print
//                                        FILE.pdf [copies N] [pages A-B], pagesetup ok [landscape],
//                                        save PATH, popup ITEM (its number from 1, or its
//                                        text); cancel for any
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ScriptVerb { Down, Move, Up, Click, Key, Hold, Release, Shot, Answer };

struct ScriptEvent {
    int line = 0;
    uint64_t microseconds = 0;  // when, on the browser's clock
    ScriptVerb verb = ScriptVerb::Up;
    int x = 0;
    int y = 0;
    bool secondary = false;
    int ticks = 1;               // click: how long the button stays down
    int keyCode = -1;            // key, hold, release: the classic virtual key code
    std::string characters;      // key: the characters the key types (UTF-8)
    std::string file;            // shot
    std::string kind;            // answer
    std::vector<std::string> arguments;  // answer
    std::string text;            // the line as written, without its comment
};

struct EventScript {
    std::vector<ScriptEvent> events;
};

// The longest a script may run, in seconds, and the longest a click may be held, in ticks.
constexpr double kScriptLongestSeconds = 24 * 3600;
constexpr int kScriptLongestClickTicks = 60 * 3600;

// One item of a pop-up menu the plug-in shows.
struct PopupItem {
    std::string text;
    bool checked = false;
    bool enabled = true;
};
// The item a "popup" answer's words choose (from 1), or 0 with `why` set: "cancel", an item the
// menu does not have or a disabled one.
uint32_t PopupChoice(const std::vector<std::string>& words, const std::vector<PopupItem>& items, std::string* why);
// The menu's items as the log shows them: "All, *Piano, (Flute)" (checked starred, disabled in
// brackets).
std::string PopupItemsText(const std::vector<PopupItem>& items);

// Reads a whole script. False with `error` as "line N: why" at the first bad line; nothing of
// the script is then run.
bool ParseEventScript(const std::string& text, EventScript* script, std::string* error);
