// The icon bar: the command table, which icons are shown, enabled and pressed or switched on,
// the bar's geometry, and its drawing in each look.
#pragma once

#include <cstdint>

struct PlugInInstance;

// The icon commands, in the bar's order.
enum CommandeIcone : int16_t {
    kCmdInformation, kCmdPlay, kCmdFastBackward, kCmdFastForward, kCmdPause, kCmdStop, kCmdVolume, kCmdMixer,
    kCmdTwoPages, kCmdTempo, kCmdMetronome, kCmdPageSetup, kCmdPrint, kCmdPreviousPage, kCmdNextPage, kCmdZoom,
    kCmdTransposeDown, kCmdTransposeUp, kCmdSave, kCmdVersion, kCmdSinging, kCmdKaraoke, kCmdEmail, kCmdFullScreen,
    kCmdPreviousView, kCmdPlayView, kCmdNextView, kCmdRotate, kCmdKeyboard,
};

struct PlugMenuEntry {
    int32_t command;     // the entry's index
    int16_t icon;        // OCEAN and EVEREST: + 1 pressed, + 2 disabled
    int16_t shadowIcon;  // SHADOW
};
extern const PlugMenuEntry PlugMenuList[29];

// Sets every icon's record and the bar's geometry: 1, or 0 (nothing changed) when the bar is
// hidden.
int16_t PlugInAdjustMenu(PlugInInstance* instance);
// Draws the bar's background and its shown icons, numbering their slots.
void PlugInDrawMenu(PlugInInstance* instance);
// Draws one icon in its slot.
void PlugInTraceItemMenu(PlugInInstance* instance, int16_t slot, int16_t entry);
