// Setting keys and clefs on staves.
#include "score/key_clef_setting.h"

// stub: no entry is written yet; a staff without entries reads C major and the G clef
void FixeTonaliteEtClefMesure(PartitionHandle, PorteeHandle, short, const Tonalite*, const Clef*, short, short, short,
                              short)
{
}
