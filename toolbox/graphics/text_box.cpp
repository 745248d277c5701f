// TextEdit's text box over the port's text drawing.
#include "toolbox/graphics/text_box.h"

#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>

// Erases the box, then lays text out greedily in one pass: each turn of the loop measures a line,
// places it by the justification, draws it and steps the baseline down. The port's clip is
// narrowed meanwhile and put back at the end; the pen stays moved.
void TETextBox(const void* text, long length, const Rect* box, short justification)
{
    if (box == nullptr) return;
    EraseRect(box);
    if (text == nullptr || length <= 0) return;
    const char* p = static_cast<const char*>(text);
    // Offsets and counts go to the text calls as shorts, so longer text is cut here.
    length = std::min<long>(length, 32767);
    FontInfo info;
    GetFontInfo(&info);
    int lineHeight = std::max(1, info.ascent + info.descent + info.leading);
    int width = box->right - box->left;
    RgnHandle saved = NewRgn();
    GetClip(saved);
    RgnHandle clip = NewRgn();
    RectRgn(clip, box);
    // Intersecting with the caller's clip keeps drawing from spilling beyond either.
    SectRgn(saved, clip, clip);
    SetClip(clip);
    int baseline = box->top + info.ascent;
    long start = 0;
    while (start < length && baseline - info.ascent < box->bottom) {
        // The longest run of whole words that fits; at least one character on every line.
        long end = start, lastBreak = -1;
        while (end < length && p[end] != '\r' && p[end] != '\n') {
            if (TextWidth(p, short(start), short(end + 1 - start)) > width) break;
            if (p[end] == ' ') lastBreak = end;
            end++;
        }
        long next = end;
        if (end < length && p[end] != '\r' && p[end] != '\n') {
            // If "ab cd" fits only up to "ab c", lastBreak is 2: "ab" is drawn and the next line
            // starts at 3, dropping the space.
            if (lastBreak >= start) end = lastBreak, next = lastBreak + 1;
            else if (end == start) end = next = start + 1;
        } else if (end < length) {
            next = end + 1;
        }
        short w = TextWidth(p, short(start), short(end - start));
        int x = box->left;
        if (justification == teJustCenter) x += (width - w) / 2;
        else if (justification == teJustRight) x = box->right - w;
        MoveTo(short(x), short(baseline));
        DrawText(p, short(start), short(end - start));
        baseline += lineHeight;
        start = next;
    }
    SetClip(saved);
    DisposeRgn(clip);
    DisposeRgn(saved);
}
