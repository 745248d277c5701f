// The on-screen keyboard's settings, key geometry and key slots. Main thread.
#include "host/keyboard/keyboard.h"

#include "host/instances/instance.h"
#include "score/key_clef_table.h"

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

// stub: the on-screen keyboard's key slots are missing
void RazTouchesClavier(PlugInInstance*) {}

// stub: the on-screen keyboard is not drawn yet, so it shows no keys played
void PlugIdleClavier(PlugInInstance*) {}
