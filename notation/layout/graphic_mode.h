// The engraving style (`ModeGraphique`): line thicknesses, gaps, spacings, flags and text styles
// of a score's notation. One copy is current at a time (`GModeGraphique`); every drawing reads it.
#pragma once

#include "platform/files/preferences.h"
#include "score/records.h"

extern ModeGraphique GModeGraphique;

// Word k of a style (k from 3 to 113, as the drawing code names them).
inline int16_t& MotGraphique(ModeGraphique& m, int k) { return m.w[k - 3]; }
inline int16_t MotGraphique(const ModeGraphique& m, int k) { return m.w[k - 3]; }

// Words that drawing names.
constexpr int kGraphiqueBarreFine = 13;
constexpr int kGraphiqueLargeurTige = 27;
constexpr int kGraphiqueLigneSysteme = 56;  // the line that opens a system, quarter points
constexpr int kGraphiqueLignesPortee = 55;

// The factory values.
void GetDefautModeGraphique(ModeGraphique* mode);
// The user's preferred style (the preference record's).
void GetUserModeGraphique(ModeGraphique* mode);
// Makes the score's style current; in a print mode thin lines are raised to the printer minimums
// of the preferences. Whether the score is in a print mode.
bool SetCurrentModeGraphique(PartitionHandle score);
// The printer minimums, in quarter points: thick lines (stems, thin bars) and thin lines.
extern int16_t gMinimumTraitEpais;
extern int16_t gMinimumTraitFin;
// A line thickness of the current style in pixels at a resolution (quarter points), at least 1.
int32_t EpaisseurGraphiquePixels(int mot, int32_t dpi);
