// A white 32-bit offscreen made current for a curve or shape test, the preferences and modes the
// curve code reads put back afterwards, and the reference-image check of the curve pictures.
#pragma once

#include "platform/graphics/offscreens.h"
#include "platform/files/preferences.h"
#include "platform/graphics/unicode_text.h"
#include "platform/core/upcalls.h"
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class CurvesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetGWorld(&savedPort_, &savedDevice_);
        savedSmoothing_ = pref.lissageCourbes;
        savedRendering_ = pref.renduLisse;
        savedUnicode_ = IsUnicodeApplication();
        savedUpcalls_ = gPlatformUpcalls;
        pref.lissageCourbes = 1;
        pref.renduLisse = 0;
        MakeWorld(120, 80);
    }
    void TearDown() override
    {
        SetGWorld(savedPort_, savedDevice_);
        QorbClosePortOffscreen(world_);
        pref.lissageCourbes = savedSmoothing_;
        pref.renduLisse = savedRendering_;
        SetUnicodeApplication(savedUnicode_);
        gPlatformUpcalls = savedUpcalls_;
    }
    void MakeWorld(short width, short height)
    {
        if (world_ != nullptr) {
            QorbSetPortOffscreen(savedPort_);
            QorbClosePortOffscreen(world_);
        }
        world_ = QorbCreatePortOffscreen(width, height, 32);
        ASSERT_NE(world_, nullptr);
        QorbSetPortOffscreen(world_);
        PenNormal();
        ForeColor(blackColor);
        BackColor(whiteColor);
    }
    // The pixel as 0x00RRGGBB.
    uint32_t Pixel(short h, short v) const
    {
        RGBColor c;
        GetCPixel(h, v, &c);
        return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    }
    int Red(short h, short v) const { return int(Pixel(h, v) >> 16); }
    // The rows of column h that are darker than mid-grey.
    int DarkRowsInColumn(short h) const
    {
        int n = 0;
        Rect b;
        GetPortBounds(world_, &b);
        for (short v = b.top; v < b.bottom; ++v) n += Red(h, v) < 0x80;
        return n;
    }
    long DarkPixels() const
    {
        Rect b;
        GetPortBounds(world_, &b);
        long n = 0;
        for (short v = b.top; v < b.bottom; ++v)
            for (short h = b.left; h < b.right; ++h) n += Red(h, v) < 0x80;
        return n;
    }
    // Compares the world with tests/data/curves/<name>.png: antialiased edges may move slightly
    // between cairo versions, everything else is exact. Regenerate the reference with
    // ZV_WRITE_REFERENCE_IMAGES=1 after a deliberate change, and look at it.
    void ExpectReference(const std::string& name, long allowedOver = 30)
    {
        ScratchFolder folder;
        std::string written = folder.file(name + ".png");
        ASSERT_EQ(QDWritePortPNG(world_, written.c_str()), noErr);
        std::string referencePath = TestDataFolder() + "curves/" + name + ".png";
        if (std::getenv("ZV_WRITE_REFERENCE_IMAGES") != nullptr) QDWritePortPNG(world_, referencePath.c_str());
        TestImage drawn, reference;
        std::string error;
        ASSERT_TRUE(ReadPNGFile(written, &drawn, &error)) << error;
        ASSERT_TRUE(ReadPNGFile(referencePath, &reference, &error)) << error;
        ImageDifference d = CompareImages(drawn, reference, 48);
        EXPECT_FALSE(d.sizesDiffer);
        EXPECT_LE(d.pixelsOver, allowedOver) << name << ": largest channel difference " << d.largest;
    }

    GWorldPtr world_ = nullptr;
    CGrafPtr savedPort_ = nullptr;
    GDHandle savedDevice_ = nullptr;
    uint8_t savedSmoothing_ = 1, savedRendering_ = 0, savedUnicode_ = 1;
    PlatformUpcalls savedUpcalls_ = {};
};

inline Rect R(short top, short left, short bottom, short right) { return Rect{top, left, bottom, right}; }
