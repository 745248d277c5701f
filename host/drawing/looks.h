// The colour themes an instance can take (COLOR_THEME).
#pragma once

struct PlugInInstance;

// Sets the 14 colours of the instance from a theme's table of "RRGGBB" strings.
void ApplyColorStyle(PlugInInstance* instance, const char* const theme[14]);
// Applies the named theme: 0, or non-zero (and nothing changed) for an unknown name.
short ApplyColorCommand(PlugInInstance* instance, const char* name);
