// One plug-in element of the page as the browser keeps it: its instance, its window and its
// framebuffer.
#pragma once

#include "browser/browser.h"

#include <cstdint>
#include <vector>

struct HeadlessBrowser::Instance {
    size_t element = 0;  // its place among the page's elements
    NPP_t npp = {};
    NPWindow window = {};
    NPZvDrawContext context = {};
    std::vector<uint32_t> pixels;
    int x = 0;
    int y = 0;
    bool created = false;
    bool dirty = true;
    bool cocoa = false;
    bool coreGraphics = false;
};
