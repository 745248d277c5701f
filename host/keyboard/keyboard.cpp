// The on-screen keyboard's settings, key geometry and key slots. Main thread.
#include "host/keyboard/keyboard.h"

#include "host/instances/instance.h"
#include "score/key_clef_table.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"

#include <cstdlib>
#include <cstring>

namespace {

int16_t Held(long value, int16_t low, int16_t high) { return int16_t(value < low ? low : value > high ? high : value); }

}  // namespace

int16_t CalculeNombreTouchesClavier(int16_t firstOctave, int16_t octaves)
{
    // Values that reached the record some other way are held too: no band divides by zero or
    // counts keys below nothing.
    firstOctave = Held(firstOctave, 0, kClavierOctaveMax);
    octaves = Held(octaves, 1, kClavierOctavesMax);
    int count = 12 * octaves;
    if (12 * firstOctave + count > 127) count = 127 - 12 * firstOctave;
    return int16_t(count);
}

void KeyboardFromComment(PlugInInstance* instance, const char* comment)
{
    if (std::strstr(comment, "key=on") != nullptr) instance->kbdDisplayed = instance->kbdEnabled = 1;
    if (std::strstr(comment, "key=off") != nullptr) {
        instance->kbdEnabled = 1;
        instance->kbdDisplayed = 0;
    }
    // The octave range is held where the keyboard can be drawn.
    if (const char* p = std::strstr(comment, "fo="))
        instance->kbdFirstOctave = Held(std::strtol(p + 3, nullptr, 10), 0, kClavierOctaveMax);
    if (const char* p = std::strstr(comment, "no="))
        instance->kbdNbOctaves = Held(std::strtol(p + 3, nullptr, 10), 1, kClavierOctavesMax);
}

bool CalculeRectToucheClavier(const Rect& band, int16_t octaves, int16_t key, Rect* bounds, bool* black)
{
    *bounds = Rect{0, 0, 0, 0};
    *black = false;
    octaves = Held(octaves, 1, kClavierOctavesMax);
    if (key < 0 || key >= 12 * octaves) return false;
    const int inside = band.right - 16 - (band.left + 16);
    // A band narrower than its margins has keys of no width, never of a negative one.
    const int w = inside > 0 ? inside / (7 * octaves) : 0;
    const int x0 = band.left + 16 + (inside > 0 ? (inside - w * 7 * octaves) / 2 : 0);
    const int height = band.bottom - 1 - (band.top + 1);
    const int blackHeight = height > 0 ? int(height * 0.625) : 0;
    const int octave = key / 12, semitone = key % 12;
    const int degree = DemiTon2NoteStd[semitone] + 7 * octave;
    *black = TabAlterationDemiTonDiese[semitone] == 1;  // the sharps are the black keys
    if (*black) {
        const int centre = x0 + w * (degree + 1), half = w / 3;
        *bounds = Rect{int16_t(band.top + 1), int16_t(centre - half), int16_t(band.top + 1 + blackHeight + 1),
                       int16_t(centre + half)};
    } else {
        *bounds = Rect{int16_t(band.top + 1), int16_t(x0 + w * degree), int16_t(band.bottom - 1),
                       int16_t(x0 + w * (degree + 1))};
    }
    return true;
}

RGBColor CouleurToucheClavier(bool black, int16_t state, bool left, double f)
{
    f = f > 0 ? (f < 1 ? f : 1) : 0;  // a clock going back reads as the state's start
    // 8-bit levels, widened into 16-bit components.
    auto rgb = [](double r, double g, double b) {
        return RGBColor{uint16_t(int(r) << 8), uint16_t(int(g) << 8), uint16_t(int(b) << 8)};
    };
    switch (state) {
    case kToucheFrappee:
        if (!left) return rgb(0xFF, 0, 0);
        return black ? rgb(0, 0x80, 0xFF) : rgb(0, 0, 0xFF);
    case kToucheTenue:
        if (black) return left ? rgb(0, 128 - 32 * f, 255 - 47 * f) : rgb(207 - 15 * f, 160 * f, 0);
        return left ? rgb(128 * f, 128 * f, 0xFF) : rgb(240 + 15 * f, 96 + 64 * f, 0);
    case kToucheRelachee:
        if (black) return left ? rgb(0, 96 - 32 * f, 208 - 80 * f) : rgb(192 - 64 * f, 160 - 32 * f, 128 * f);
        return left ? rgb(128 + 127 * f, 128 + 127 * f, 255 - 15 * f) : rgb(0xFF, 160 + 95 * f, 240 * f);
    default:
        // Idle: the system palette's light grey (entry 245) for a white key, black for a black one.
        return black ? rgb(0, 0, 0) : rgb(0xEE, 0xEE, 0xEE);
    }
}

void DessineToucheClavier(const Rect& band, int16_t octaves, int16_t key, int16_t state, bool left, double f)
{
    Rect bounds;
    bool black;
    if (!CalculeRectToucheClavier(band, octaves, key, &bounds, &black)) return;
    const RGBColor colour = CouleurToucheClavier(black, state, left, f);
    const RGBColor ink = {0, 0, 0};
    RGBForeColor(&colour);
    if (black) {
        PaintRect(&bounds);
        RGBForeColor(&ink);
        return;
    }
    // A white key is its rectangle less the black keys beside it, which lie over its corners.
    RgnHandle shape = NewRgn(), other = NewRgn();
    if (shape == nullptr || other == nullptr) {
        if (shape != nullptr) DisposeRgn(shape);
        if (other != nullptr) DisposeRgn(other);
        RGBForeColor(&ink);
        return;
    }
    RectRgn(shape, &bounds);
    for (int16_t near = int16_t(key - 1); near <= key + 1; near += 2) {
        Rect r;
        bool nearBlack;
        if (CalculeRectToucheClavier(band, octaves, near, &r, &nearBlack) && nearBlack) {
            RectRgn(other, &r);
            DiffRgn(shape, other, shape);
        }
    }
    PaintRgn(shape);
    RGBForeColor(&ink);
    PenSize(1, 1);
    FrameRgn(shape);
    DisposeRgn(other);
    DisposeRgn(shape);
}

void DessineBandeClavier(const Rect& band, int16_t octaves, const RGBColor& background)
{
    RGBForeColor(&background);
    PaintRect(&band);
    octaves = Held(octaves, 1, kClavierOctavesMax);
    // White keys first: a black key is drawn whole over the white keys' edges.
    for (int pass = 0; pass < 2; pass++)
        for (int16_t key = 0; key < 12 * octaves; key++) {
            Rect r;
            bool black;
            CalculeRectToucheClavier(band, octaves, key, &r, &black);
            if (black == (pass == 1)) DessineToucheClavier(band, octaves, key, kToucheAttente, false, 0);
        }
    const RGBColor ink = {0, 0, 0};
    RGBForeColor(&ink);
}

// stub: the on-screen keyboard's key slots are missing
void RazTouchesClavier(PlugInInstance*) {}

// stub: the on-screen keyboard is not drawn yet, so it shows no keys played
void PlugIdleClavier(PlugInInstance*) {}
