// What a drawn page shows, sign by sign, for the engraving checks: every text run of a drawing
// record with the box of its ink on the page and the kind of sign it draws (for the music face,
// the group of its symbol: "noteheads", "accidentals", "dynamics", "pedal", "scripts", "digits",
// ...; for any other face "text"), and the pairs of boxes of different kinds that overlap.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"
#include "toolbox/graphics/recording.h"

#include <cstdint>
#include <string>
#include <vector>

struct DrawnSign {
    std::string kind;
    short font = 0;
    uint32_t character = 0;  // the first character of the run
    std::string text;        // the run's bytes
    Rect box = {0, 0, 0, 0};  // the ink, local coordinates of the drawing's port
};

// The text runs of the record that leave ink, in the order drawn. Turned runs are left out.
std::vector<DrawnSign> SignsDrawn(const std::vector<QDOpRecord>& ops);

struct SignOverlap {
    size_t first, second;  // indexes into the signs, first < second
};
// The pairs of signs of different kinds whose boxes share more than `margin` pixels each way (a
// flag and the head of its note, parts of one sign, are not counted).
std::vector<SignOverlap> OverlapsBetweenKinds(const std::vector<DrawnSign>& signs, int margin = 1);

// "noteheads 'w' (10,20)-(30,40) / dynamics ..." for test messages.
std::string DescribeOverlap(const std::vector<DrawnSign>& signs, const SignOverlap& overlap);

// The kind of a character of the music face ("" for a code the face has no symbol for).
std::string MusicSymbolKind(uint32_t character);
