// The free texts of a staff (words of directions, rehearsal marks, texts set on the staff), drawn
// in their areas over the staff: a stand-in for the lyrics layer's text drawing, used while that
// layer is not there to fill the staff pass's text hook. A free text's "$S" frames it tightly and
// "$X" frames its whole area; "$$" is a dollar sign; the other codes, which need the document's
// dates, views and rehearsal targets, are left out of the drawn text.
//
// Main thread only.
#pragma once

#include "score/native/native_staff_records.h"
#include "score/records.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>
#include <string>

// The text drawn for a free text's string and whether it is framed tightly ("$S") or framed over
// its area ("$X").
struct TexteLibreDeveloppe {
    std::string texte;
    bool cadreSerre = false;
    bool cadreAire = false;
    bool rythme = false;  // holds a "$(...)" rhythm, drawn as notes
};
TexteLibreDeveloppe DeveloppeTexteLibre(const char* chaine);
// The expansion with the document's values of the other codes: the lyrics layer above fills it at
// start-up; null leaves them out as above.
extern TexteLibreDeveloppe (*gDeveloppeTexteLibreDocument)(PorteeHandle staff, const Texte& texte, const char* chaine);

// Draws the staff's free texts whose time span meets [debut, fin] and whose area meets the clip
// (null: anywhere), a time t standing at the staff's x of t less xOrigine; 1.
short AfficheTextesLibresPortee(PorteeHandle staff, const Rect* clip, int32_t xOrigine, int32_t debut, int32_t fin);
