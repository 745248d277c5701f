// The on-screen keyboard: its settings, its keys' geometry and its key slots. Main thread.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

struct PlugInInstance;

// The first octave and the octave count are held where a band can be drawn: key 0 is note
// 12 x first octave (0..10), the band shows 1..9 octaves.
constexpr int16_t kClavierOctaveMax = 10;
constexpr int16_t kClavierOctavesMax = 9;
// 12 keys an octave, never past note 127: at most 109 keys (nine octaves from octave 0 less
// the notes past 127 when the first octave is high).
int16_t CalculeNombreTouchesClavier(int16_t firstOctave, int16_t octaves);

// Keyboard settings a document's comment may carry: "key=on", "key=off", "fo=N" (first octave)
// and "no=N" (octave count), the numbers held as above.
void KeyboardFromComment(PlugInInstance* instance, const char* comment);

// Key `key`'s rectangle in a band of `octaves` octaves; true for a black key. A white key's
// rectangle still holds the black keys over it (its region leaves them out). False with an
// empty rectangle for a key past the band.
bool CalculeRectToucheClavier(const Rect& band, int16_t octaves, int16_t key, Rect* bounds, bool* black);

// Key states of a key slot: waiting (or idle), struck, held, released (fading out).
enum : int16_t { kToucheAttente = 0, kToucheFrappee = 1, kToucheTenue = 2, kToucheRelachee = 3 };

// A key's colour in `state`: the left hand's family (blue, the instrument panned below 64) or
// the right hand's (red-orange); `f` is the share of the state's duration gone, held within 0..1.
// The idle white key is the system palette's light grey; the idle black key is black.
RGBColor CouleurToucheClavier(bool black, int16_t state, bool left, double f);
// Draws key `key` of a band of `octaves` octaves into the current port in `state`: a black key
// painted, a white key painted less the black keys over it and framed in black (one pixel).
void DessineToucheClavier(const Rect& band, int16_t octaves, int16_t key, int16_t state, bool left, double f);
// The band erased with `background` and every key drawn idle.
void DessineBandeClavier(const Rect& band, int16_t octaves, const RGBColor& background);

void RazTouchesClavier(PlugInInstance* instance);
// The on-screen keyboard's idle work while it is shown: the keys the music plays.
void PlugIdleClavier(PlugInInstance* instance);
