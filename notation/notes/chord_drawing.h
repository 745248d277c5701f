// One position of a staff: a chord (the signs sounding together on one stem), a rest or a special
// sign. The chord is split into tied pieces at bar lines and into values that can be written; each
// head is drawn with its shape (shape notes included) and recorded, each piece leaves a stem entry
// covering its heads, and the dots and accidentals of all heads drawn are placed last, the
// accidentals stacked in columns so that none collide.
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

typedef short (*NoteVersEcran)(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags);

// Shape-note tables: the head shape of each scale degree (do .. ti) for each system 1 .. 6.
extern const uint8_t kFormesNotes[6][7];

// Handles the position at *index and advances *index past it; 1 while the beam group goes on.
// passes, when given, receives the passes of the note driver that draw the position: bit
// sens + 2 * passeAccroche for each (sens, passeAccroche) whose call would draw something, and
// kPassesSansAccroche when every sign of the position is known to be no hook's source or end.
constexpr uint8_t kPassesSansAccroche = 0x10;
short TraceCorpsAccord(PorteeHandle staff, int16_t x, int16_t xMesure, Signe* signes, int32_t* index, int32_t fin,
                       int32_t temps, int32_t mesure, uint8_t traceCorps, uint8_t sens, uint8_t passeAccroche,
                       uint8_t optionGrace, NoteVersEcran noteVersEcran, int16_t indexEffet, uint8_t etranger,
                       short precedentLie, Handle rectsCorps, uint8_t avecTablature, uint8_t* passes = nullptr);
