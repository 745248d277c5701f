// The table of `Gestalt` answers.
#include "toolbox/gestalt.h"

#include <map>
#include <mutex>

namespace {
std::mutex gLock;

std::map<OSType, long> DefaultAnswers()
{
    return {
        {FourCC('f', 'o', 'l', 'd'), 1},       // the Folder Manager is present
        {FourCC('s', 'y', 's', 'v'), 0x1049},  // system 10.4.9
        // Sound: stereo, mixing, 16-bit output and double-buffered play (bits 0, 1, 7, 10, 12).
        {FourCC('s', 'n', 'd', ' '), (1 << 0) | (1 << 1) | (1 << 7) | (1 << 10) | (1 << 12)},
        {FourCC('h', 'd', 'w', 'r'), 1 << 3},  // a sound chip
    };
}

std::map<OSType, long>& Answers()
{
    static std::map<OSType, long> answers = DefaultAnswers();
    return answers;
}
}  // namespace

OSErr Gestalt(OSType selector, long* response)
{
    std::lock_guard<std::mutex> guard(gLock);
    auto it = Answers().find(selector);
    if (it == Answers().end()) return gestaltUndefSelectorErr;
    if (response != nullptr) *response = it->second;
    return noErr;
}

void ToolboxSetGestalt(OSType selector, long response, bool known)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (known)
        Answers()[selector] = response;
    else
        Answers().erase(selector);
}

void ToolboxResetGestalt()
{
    std::lock_guard<std::mutex> guard(gLock);
    Answers() = DefaultAnswers();
}
