// A white 32-bit offscreen world made current for the length of a drawing test.
#pragma once

#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

// Gives each test a fresh world as the current port and puts the earlier port back afterwards.
// MakeWorld can be called again to swap in another size: saved_ is read only while world_ is null,
// so it still holds the port from before the first world.
class WorldFixture : public ::testing::Test {
protected:
    void SetUp() override { MakeWorld(32, 40, 32); }
    void TearDown() override
    {
        SetGWorld(saved_, nullptr);
        if (world_ != nullptr) DisposeGWorld(world_);
        LMSetHiliteMode(0xFF);
    }
    void MakeWorld(short width, short height, short depth)
    {
        if (world_ != nullptr) DisposeGWorld(world_);
        else GetGWorld(&saved_, nullptr);
        Rect bounds = {0, 0, height, width};
        ASSERT_EQ(NewGWorld(&world_, depth, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world_, nullptr);
    }
    uint32_t Pixel(short h, short v) const
    {
        RGBColor c;
        GetCPixel(h, v, &c);
        // Keeps the high byte of each 16-bit component: red 0xFFFF with no green or blue gives
        // 0xFF0000.
        return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    }
    const BitMap* Bits() const { return GetPortBitMapForCopyBits(world_); }

    GWorldPtr world_ = nullptr;
    CGrafPtr saved_ = nullptr;
};

inline Rect R(short top, short left, short bottom, short right) { return Rect{top, left, bottom, right}; }
