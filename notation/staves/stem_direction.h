// Automatic stem directions: the stems of the notes that force no direction are chosen per beam
// group from how far the heads lie from the staff's middle line, after pitches changed.
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

// What a stem change moves with it: the slurs of a range, the ornaments that follow a stem, the
// slurs of a selection. Filled by the slur and ornament placement at start-up; an empty entry is
// skipped.
struct CrochetsSensTige {
    void (*ajusteCouleRange)(PorteeHandle staff, int32_t debut, int32_t fin, short mode);
    void (*muteOrnementsSelonSensTigeNote)(PorteeHandle staff, int32_t index);
    void (*ajusteCoulesSelection)(PartitionHandle score);
};
extern CrochetsSensTige gCrochetsSensTige;

// The distance of a sign's head from the staff's middle line in half-spaces, positive above it,
// from where the staff type puts it on the ribbon (0 without that slot).
int32_t EcartMilieuPortee(PorteeHandle staff, const Signe& signe, int32_t index);

// Recomputes the stem direction (flag 0x2000) of the signs debut .. fin - 1, then places the slurs
// of the range again.
void RecalculeSensTigesAutomatiqueZone(PorteeHandle staff, int32_t debut, int32_t fin);
// The same for the selection of the score (its marked signs, or every sign of its staves).
void RecalculeSensTigeAccrocheEtCouleSelection(PartitionHandle score);
