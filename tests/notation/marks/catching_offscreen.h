// A white offscreen made current for a test's drawing, with the port's bottleneck procedures set
// (a test catches text or lines through them); the previous port comes back and the offscreen is
// freed when it goes.
#pragma once

#include "tests/support/image_compare.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

class CatchingOffscreen {
public:
    CatchingOffscreen(Rect bounds, CQDProcs* procs)
    {
        GetGWorld(&before_, &device_);
        EXPECT_EQ(noErr, NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0));
        if (world_ == nullptr) return;
        SetGWorld(world_, nullptr);
        EraseRect(&bounds);
        if (procs != nullptr) SetPortGrafProcs(world_, procs);
    }
    ~CatchingOffscreen()
    {
        if (world_ == nullptr) return;
        SetPortGrafProcs(world_, nullptr);
        SetGWorld(before_, device_);
        DisposeGWorld(world_);
    }
    CatchingOffscreen(const CatchingOffscreen&) = delete;
    CatchingOffscreen& operator=(const CatchingOffscreen&) = delete;

    bool Ready() const { return world_ != nullptr; }
    TestImage Pixels() const { return ImageOfPixMap(GetGWorldPixMap(world_)); }

private:
    GWorldPtr world_ = nullptr;
    CGrafPtr before_ = nullptr;
    GDHandle device_ = nullptr;
};
