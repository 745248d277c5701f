// Lengths between pixels and tenths of a millimetre (page setups and free objects), and the scale
// degree of a note in its key (automatic lyrics, key changes).
#pragma once

#include "score/key_clef_table.h"
#include "score/records.h"

// Tenths of a millimetre of a 72-dpi pixel length, at the destination resolution.
short CvtPixel72EnPosDixiemeMM(Handle inutilise, short pixels);
// Pixels of a length in tenths of a millimetre under a page setup's scale, and back.
short CvtPosDixiemeMMEnPixel(Handle miseEnPage, short dixiemes);
short CvtPixelEnPosDixiemeMM(Handle miseEnPage, short pixels);
// Semitone shift of an accidental code: sharp +1, flat -1, double sharp +2, double flat -2, else 0.
short CvtAlterationEnDecalageDemiTon(short alteration);
// The note's degree in the key (0 the tonic), its alteration in semitones and its octave; 1, or 0
// when no degree fits.
short CvtDiatoniqueNoteEnDegre(const Signe* signe, const Tonalite* tonalite, short* degre, short* alteration,
                               short* octave);
// The same for sign i of a staff in the key at its time; 0 for a rest or an index outside the staff.
short GetDiatonicInfo(PorteeHandle staff, int32_t index, short* degre, short* alteration, short* octave);
