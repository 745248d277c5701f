// Which thread is the browser's main thread. Everything that shows something to the user, and
// every call of the platform that the classic system allowed only at task level, belongs there;
// the audio task is the only other thread.
#pragma once

// The main thread is the one that loaded the program, unless a host says otherwise.
void ToolboxSetMainThread();
bool ToolboxIsMainThread();
