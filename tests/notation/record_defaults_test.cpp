// The defaults the notation layer gives the records of the preference record: engraver settings,
// header and footer templates and the default offsets of effect marks, alone and through the
// platform's preference defaults.
#include "notation/layout/engraver.h"
#include "notation/marks/mark_placement.h"
#include "notation/layout/page_setup.h"
#include "notation/platform_hooks.h"
#include "platform/graphics/fonts.h"
#include "platform/files/preferences.h"
#include "platform/core/upcalls.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Every byte is set to 0x5A before the call, so a 16-bit entry that SetEngraverUsine left
// untouched would read 23130 and fail, rather than pass on a lucky zero.
TEST(NotationDefaults, EngraverFactorySettings)
{
    Engraver e;
    std::memset(&e, 0x5A, sizeof e);
    SetEngraverUsine(&e);
    EXPECT_EQ(e.actif, 0);
    EXPECT_EQ(e.ajusteLargeurs, 1);
    EXPECT_EQ(e.parPortee, 1);
    // The fifteen entries are compared as one ordered list, so a swap fails as well as a wrong
    // value.
    const std::vector<int16_t> factory = {200, 160, 120, 72, 56, 48, 40, 8, 40, 35, 8, 300, 9999, 600, 35};
    EXPECT_EQ(std::vector<int16_t>(e.espaces, e.espaces + 15), factory);
}

TEST(NotationDefaults, HeaderAndFooterTemplates)
{
    // The expected font number is looked up by name instead of written as a constant;
    // FixePiedStandard must return this same number and put it in all three styles.
    short times = 0;
    GetClosestIDFontFromName("Times", &times, nullptr);
    for (short avecTextes : {1, 0}) {
        SCOPED_TRACE(avecTextes);
        EntetePiedPage e;
        std::memset(&e, 0x5A, sizeof e);
        EXPECT_EQ(FixePiedStandard(&e, avecTextes), times);
        EXPECT_EQ(e.marqueModele, avecTextes);
        for (const TextStyle* s : {&e.styleGauche, &e.styleDroite}) {
            EXPECT_EQ(s->tsFont, times);
            EXPECT_EQ(s->tsFace, 3);  // bold italic
            EXPECT_EQ(s->tsSize, 10);
            // The OR of the three components is zero only when each one is zero, so one check
            // covers black.
            EXPECT_EQ(s->tsColor.red | s->tsColor.green | s->tsColor.blue, 0);
        }
        EXPECT_EQ(e.styleCentre.tsFont, times);
        EXPECT_EQ(e.styleCentre.tsFace, 0);
        EXPECT_EQ(e.styleCentre.tsSize, 12);
        EXPECT_EQ(e.distanceGauche, 60);
        EXPECT_EQ(e.distanceDroite, 60);
        EXPECT_EQ(e.distanceBord, 60);
        EXPECT_STREQ(e.texteGauche, "");
        EXPECT_EQ(e.filetDessus | e.filetDessous, 0);
        if (avecTextes != 0) {
            EXPECT_STREQ(e.texteCentre, "\xC2\xA9 $Y <name>");
            EXPECT_STREQ(e.texteDroite, "$Q");
            EXPECT_EQ(e.miroirPagesPaires, 1);
            EXPECT_EQ(e.pasPremierePage, 0);
        } else {
            EXPECT_STREQ(e.texteCentre, "");
            EXPECT_STREQ(e.texteDroite, "");
            EXPECT_EQ(e.miroirPagesPaires, 0);
            EXPECT_EQ(e.pasPremierePage, 1);
        }
    }
}

// Class and code choose the offsets together: code 98 gives -4, 15 in class 32 but 0, 0 in class
// 64.
TEST(NotationDefaults, EffectMarkOffsetsByClassAndCode)
{
    struct Case {
        uint8_t classe;
        short code;
        int16_t dx, dy;
    };
    const Case cases[] = {
        {0, 6, 0, 4},     {0, 107, 0, 4},   {0, 7, 5, -3},   {0, 17, -2, 6},    {0, 90, -2, 6},
        {0, 51, 3, -13},  {0, 54, 3, -10},  {0, 80, -10, -24}, {0, 97, -2, 2},  {0, 87, 0, 0},
        {64, 1, -6, -5},  {64, 3, 0, 0},    {64, 4, 7, 17},  {64, 9, 4, 6},     {64, 53, 3, 18},
        {64, 96, -5, -9}, {64, 98, 0, 0},   {32, 98, -4, 15}, {32, 77, 0, 0},   {96, 1, 0, 0},
        {128, 29, 0, 0},  {192, 14, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.classe) << " " << c.code);
        // No row expects 99, so even the 0, 0 rows prove that both offsets were written, while
        // classe and suitTige must come back unchanged.
        EffetDefaut e = {c.classe, 1, 99, 99};  // earlier offsets do not survive
        CalculePositionDefautEffetStandard(&e, c.code, 0);
        EXPECT_EQ(e.dx, c.dx);
        EXPECT_EQ(e.dy, c.dy);
        EXPECT_EQ(e.classe, c.classe);
        EXPECT_EQ(e.suitTige, 1);
    }
}

TEST(NotationDefaults, ThePreferenceDefaultsUseThem)
{
    PlatformUpcalls saved = gPlatformUpcalls;
    // The hooks must be registered before FixePrefStd runs, since the values checked below are to
    // come through them.
    RegisterNotationPlatformHooks();
    FixePrefStd();
    EXPECT_EQ(pref.piedDePage.marqueModele, 1);
    EXPECT_STREQ(pref.piedDePage.texteDroite, "$Q");
    EXPECT_EQ(pref.enteteDePage.pasPremierePage, 1);
    EXPECT_EQ(pref.engraver.espaces[12], 9999);
    // Each mark's offsets follow the kind the preference defaults gave it.
    const struct {
        // No class is passed here, so code 98 yielding -4, 15 shows it was filed under class 32.
        int code;
        int16_t dx, dy;
    } marks[] = {{51, 3, -13}, {17, -2, 6}, {12, 6, 6}, {22, 2, -6}, {98, -4, 15}, {77, 0, 0}, {1, 0, 0}, {14, 0, 0}};
    for (const auto& m : marks) {
        EXPECT_EQ(pref.tabEffetDefaut[m.code].dx, m.dx) << m.code;
        EXPECT_EQ(pref.tabEffetDefaut[m.code].dy, m.dy) << m.code;
    }
    // pref is global too, so it is refilled once the saved hooks are back. The checks above are
    // EXPECTs, which let a failing test still reach this cleanup.
    gPlatformUpcalls = saved;
    FixePrefStd();
}
}  // namespace
