// The event script's reader: every line checked before anything runs.
#include "browser/event_script.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
// Turns the text of an event script into a list of timed events, and matches an answer's words
// against a popup menu's items. ParseEventScript cuts the text into lines and the lines into
// words, works out the time, and hands the words to ReadVerb, which fills the event or returns the
// reason it cannot. The first bad line empties the list, so a failed parse leaves no partial
// script behind. PopupChoice and PopupItemsText share no state with the parser and work only on
// what they are passed.
struct NamedKey {
    const char* name;
    int code;
    const char* characters;  // as a key event carries them (the function keys' private characters)
};

// The keys a script names, with the classic virtual key codes of a US keyboard.
const NamedKey kNamedKeys[] = {
    {"home", 115, "\xEF\x9C\xA9"},     {"end", 119, "\xEF\x9C\xAB"},   {"pageup", 116, "\xEF\x9C\xAC"},
    {"pagedown", 121, "\xEF\x9C\xAD"}, {"left", 123, "\xEF\x9C\x82"},  {"right", 124, "\xEF\x9C\x83"},
    {"up", 126, "\xEF\x9C\x80"},       {"down", 125, "\xEF\x9C\x81"},  {"space", 49, " "},
};

// These carry no characters because hold and release only set or clear a bit in the key map; no
// key event is sent for them.
const NamedKey kHeldKeys[] = {
    {"command", 55, ""}, {"shift", 56, ""}, {"control", 59, ""}, {"keypad5", 87, ""}, {"keypad6", 88, ""},
};

// The virtual key code of the key that types `c` on a US keyboard (the shifted characters give
// their key's code; `*` and `+` the keypad's).
int CharacterKeyCode(char c)
{
    // Index = code; \x01 marks the keys that type no character here.
    static const char* const kByCode = "asdfhgzxcv" "\x01" "bqweryt123465=97-80]ou[ip" "\x01" "lj'k;\\,/nm." "\x01\x01" "`";
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    switch (c) {
    case '*': return 67;
    case '+': return 69;
    case ' ': return 49;
    case '!': c = '1'; break;
    case '@': c = '2'; break;
    case '#': c = '3'; break;
    case '$': c = '4'; break;
    case '%': c = '5'; break;
    case '^': c = '6'; break;
    case '&': c = '7'; break;
    case '(': c = '9'; break;
    case ')': c = '0'; break;
    case '_': c = '-'; break;
    case '{': c = '['; break;
    case '}': c = ']'; break;
    case ':': c = ';'; break;
    case '"': c = '\''; break;
    case '<': c = ','; break;
    case '>': c = '.'; break;
    case '?': c = '/'; break;
    case '|': c = '\\'; break;
    case '~': c = '`'; break;
    default: break;
    }
    // The offset of the match is the code: '?' has become '/', found at 44. strchr also matches
    // the terminating NUL, and \x01 is the filler, so both are turned away below instead of
    // yielding a code.
    const char* at = std::strchr(kByCode, c);
    return at != nullptr && c != 0 && c != '\x01' ? int(at - kByCode) : -1;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
        // Trailing blanks leave start at the line's end. Skipping that empty piece means no word
        // is ever empty, which lets the callers read a word's first character unchecked.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A plain decimal number of seconds (digits, at most one point): no sign, exponent, hex, "inf"
// or "nan" gets through.
bool Seconds(const std::string& text, double* seconds)
{
    if (text.empty() || text.size() > 32) return false;
    int digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits++;
        else if (c == '.') points++;
        else return false;
    }
    // "5." and ".5" pass; a lone "." has no digit and does not.
    if (digits == 0 || points > 1) return false;
    *seconds = std::strtod(text.c_str(), nullptr);
    return std::isfinite(*seconds) && *seconds <= kScriptLongestSeconds;
}

// A whole number from 0 to `most`, digits only.
bool Whole(const std::string& text, int most, int* value)
{
    // Nine digits at most keep n within even a 32-bit long, so the range check below never sees an
    // overflowed number. Leading zeros are accepted: "007" is 7.
    if (text.empty() || text.size() > 9) return false;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > most) return false;
    *value = int(n);
    return true;
}

const NamedKey* Find(const NamedKey* table, size_t count, const std::string& name)
{
    // Key names match in any letter case, so "PageUp" works, while the verbs must be in lower
    // case.
    for (size_t i = 0; i < count; i++)
        if (strcasecmp(table[i].name, name.c_str()) == 0) return &table[i];
    return nullptr;
}

// Reads the words after TIME into `event`; the reason when they do not make a line.
std::string ReadVerb(const std::vector<std::string>& words, ScriptEvent* event)
{
    const std::string& verb = words[1];
    // The caller has made sure of a time and a verb; with fewer than two words this subtraction
    // would wrap.
    const size_t n = words.size() - 2;  // the arguments
    // Reads two words without looking at the count, so each caller checks n first.
    auto point = [&](size_t at) -> std::string {
        if (!Whole(words[at], 32767, &event->x) || !Whole(words[at + 1], 32767, &event->y))
            return "X and Y are page pixels, whole numbers from 0 to 32767";
        return "";
    };
    if (verb == "down" || verb == "click") {
        event->verb = verb == "down" ? ScriptVerb::Down : ScriptVerb::Click;
        if (n < 2) return verb + " needs X Y";
        if (std::string why = point(2); !why.empty()) return why;
        // Options may come in either order. A second "secondary", or a "ticks" with no number
        // after it, drops through to the error.
        for (size_t i = 4; i < words.size(); i++) {
            if (words[i] == "secondary" && !event->secondary) event->secondary = true;
            else if (words[i] == "ticks" && verb == "click" && i + 1 < words.size()) {
                // The increment consumes the number, so the loop does not meet it again as an
                // option. The player counts a tick as 16,666 microseconds: 30 ticks hold the
                // button for 499,980.
                if (!Whole(words[++i], kScriptLongestClickTicks, &event->ticks) || event->ticks == 0)
                    return "ticks is a whole number from 1 to " + std::to_string(kScriptLongestClickTicks);
            } else
                return "unexpected '" + words[i] + "' after " + verb + " X Y";
        }
        return "";
    }
    if (verb == "move") {
        event->verb = ScriptVerb::Move;
        if (n != 2) return "move needs X Y and nothing more";
        return point(2);
    }
    if (verb == "up") {
        event->verb = ScriptVerb::Up;
        return n == 0 ? "" : "up takes nothing";
    }
    if (verb == "key") {
        event->verb = ScriptVerb::Key;
        if (n != 1) return "key needs one key";
        const std::string& k = words[2];
        if (const NamedKey* named = Find(kNamedKeys, std::size(kNamedKeys), k)) {
            event->keyCode = named->code;
            event->characters = named->characters;
            return "";
        }
        // Bytes from 0x80 up fail here whether char is signed or not. A blank can never be a word,
        // which is why the space key has a name.
        if (k.size() == 1 && k[0] > ' ' && k[0] < 0x7F) {
            event->keyCode = CharacterKeyCode(k[0]);
            event->characters = k;
            // PlayEvent uses the code to index and shift the key map without a range check, so a
            // negative one must not get out of here.
            if (event->keyCode >= 0) return "";
        }
        return "unknown key '" + k + "' (a character or home, end, pageup, pagedown, left, right, up, down, space)";
    }
    if (verb == "hold" || verb == "release") {
        event->verb = verb == "hold" ? ScriptVerb::Hold : ScriptVerb::Release;
        if (n != 1) return verb + " needs one key";
        // A number here is a key code, not a character: "hold 5" holds the key that types g,
        // whereas "key 5" gives code 23. The limit of 127 matches the key map's four 32-bit words.
        if (const NamedKey* named = Find(kHeldKeys, std::size(kHeldKeys), words[2])) event->keyCode = named->code;
        else if (!Whole(words[2], 127, &event->keyCode))
            return "unknown key '" + words[2] + "' (shift, control, command, keypad5, keypad6 or a code 0..127)";
        return "";
    }
    if (verb == "shot") {
        event->verb = ScriptVerb::Shot;
        if (n != 1) return "shot needs one FILE.png";
        event->file = words[2];
        // The length test comes first because size() - 4 would wrap on a shorter name; it also
        // demands at least one character before the extension.
        if (event->file.size() < 5 || strcasecmp(event->file.c_str() + event->file.size() - 4, ".png") != 0)
            return "shot writes a .png file";
        return "";
    }
    if (verb == "answer") {
        event->verb = ScriptVerb::Answer;
        if (n < 1) return "answer needs a KIND";
        event->kind = words[2];
        for (char c : event->kind)
            if (!((c >= 'a' && c <= 'z') || c == '-')) return "an answer's KIND is a lower-case word";
        // May be empty: an answer with only a KIND is valid.
        event->arguments.assign(words.begin() + 3, words.end());
        return "";
    }
    return "unknown verb '" + verb + "'";
}
}  // namespace

bool ParseEventScript(const std::string& text, EventScript* script, std::string* error)
{
    script->events.clear();
    double previous = 0;
    int number = 0;
    // The <= gives the text after the last newline a turn even when it is empty; at then becomes
    // size + 1 and the loop ends. An empty text is thus one blank line and parses to no events.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's place in the text.
        number++;
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            script->events.clear();
            return false;
        };
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Later uses go through c_str(), where a NUL would silently cut the word short.
        if (line.find('\0') != std::string::npos) return fail("a NUL byte");
        std::vector<std::string> words = Words(line);
        // A comment runs from a word that starts with '#' to the end of the line, save the
        // character a key line types.
        for (size_t i = 0; i < words.size(); i++)
            if (words[i][0] == '#' && !(i == 2 && words.size() >= 3 && words[1] == "key" && words[i] == "#")) {
                // In "1 key # # note" the first # is the key and the second starts the comment.
                words.resize(i);
                break;
            }
        if (words.empty()) continue;
        if (words.size() < 2) return fail("a line is TIME VERB ARGS");
        ScriptEvent event;
        event.line = number;
        const bool relative = words[0][0] == '+';
        double seconds = 0;
        if (!Seconds(relative ? words[0].substr(1) : words[0], &seconds))
            return fail("bad time '" + words[0] + "' (seconds, as 2.5 or +0.3)");
        // Relative times add up from the last line that had one, or from 0: 2.5, +0.3, +0.3 fall
        // at 2.5, 2.8 and 3.1.
        if (relative) seconds += previous;
        // Seconds bounds each number by itself; a sum of relative times can still pass the limit.
        if (seconds > kScriptLongestSeconds) return fail("the script runs past 24 hours");
        // Equal times are allowed and keep the order of their lines. The player depends on this
        // order, since it stops looking at the first event not yet due.
        if (seconds < previous) return fail("time " + words[0] + " comes before the line above");
        previous = seconds;
        // Rounded, because a decimal fraction times 1e6 can land just under the whole number and
        // truncation would lose a microsecond.
        event.microseconds = uint64_t(std::llround(seconds * 1e6));
        if (std::string why = ReadVerb(words, &event); !why.empty()) return fail(why);
        // Rebuilt from the words, so log lines show the event without its comment and with single
        // blanks.
        for (size_t i = 0; i < words.size(); i++) event.text += (i > 0 ? " " : "") + words[i];
        script->events.push_back(std::move(event));
    }
    return true;
}

// Returns the item's number counted from 1, or 0 for no choice with the reason in `why`, which is
// left untouched on success.
uint32_t PopupChoice(const std::vector<std::string>& words, const std::vector<PopupItem>& items, std::string* why)
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    if (text.empty() || text == "cancel") {
        *why = "cancelled";
        return 0;
    }
    uint64_t number = 0;
    // Text of up to nine digits is always a position, so an item whose own text is "3" cannot be
    // picked by that text.
    bool digits = text.size() <= 9;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        for (char c : text) number = number * 10 + uint64_t(c - '0');
    } else {
        // An item named by its text: the first that has it.
        for (size_t i = 0; i < items.size() && number == 0; i++)
            if (items[i].text == text) number = i + 1;
        if (number == 0) {
            *why = "no item \"" + text + "\"; cancelled";
            return 0;
        }
    }
    // Catches "0" as well, which would otherwise wrap in the index below.
    if (number < 1 || number > items.size()) {
        *why = "item " + text + " is past the menu's " + std::to_string(items.size()) + "; cancelled";
        return 0;
    }
    // A name settles on the first item bearing it; if that one is disabled, a later enabled item
    // with the same text is not tried.
    if (!items[number - 1].enabled) {
        *why = "item " + text + " is disabled; cancelled";
        return 0;
    }
    return uint32_t(number);
}

std::string PopupItemsText(const std::vector<PopupItem>& items)
{
    std::string text;
    for (const PopupItem& item : items) {
        if (!text.empty()) text += ", ";
        // Marks combine: a checked, disabled Grid is written "*(Grid)".
        text += item.checked ? "*" : "";
        text += item.enabled ? item.text : "(" + item.text + ")";
    }
    return text;
}
