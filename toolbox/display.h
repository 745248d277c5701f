// What the system knows of the screen.
#pragma once

// The screen resolution in dots per inch (72 by 72 unless set).
void ScreenRes(short* horizontal, short* vertical);
void ToolboxSetScreenRes(short horizontal, short vertical);
