// The key and clef change tables of staves.
#include "score/key_clef_table.h"

#include "platform/memory.h"
#include "score/time_conversions.h"

#include <cstring>

// stub: the clef's usual line is not set yet
void CvtTypeClefEnClefStandard(short type, Clef* clef)
{
    if (clef == nullptr) return;
    std::memset(clef, 0, sizeof(Clef));
    clef->type = uint8_t(type);
    clef->noteReference = type == 2 ? 43 : type == 3 ? 53 : 64;
}

// stub: the tonic of the key is not set yet
void CvtTonaliteStdEnTonalite(short index, short mode, Tonalite* tonalite)
{
    if (tonalite == nullptr) return;
    std::memset(tonalite, 0, sizeof(Tonalite));
    // Sharps come in the order F C G D A E B, flats in the order B E A D G C F.
    static const uint8_t kDieses[7] = {3, 0, 4, 1, 5, 2, 6};
    static const uint8_t kBemols[7] = {6, 2, 5, 1, 4, 0, 3};
    if (index >= 1 && index <= 7)
        for (int i = 0; i < index; i++) tonalite->alterations[kDieses[i]] = 1;
    else if (index >= 8 && index <= 14)
        for (int i = 0; i < index - 7; i++) tonalite->alterations[kBemols[i]] = 3;
    tonalite->mode = mode == 1 ? 1 : 0;
    tonalite->politiqueBecarres = 2;
}

void DisposeTabTonalite(PorteeHandle staff)
{
    if (staff == nullptr) return;
    LibereHandle(&(*staff)->tabTonalite);
    (*staff)->nbTonalites = 0;
}

// stub: the entries of the tables are not read yet
short GetMesureMaxTonalitePartition(PartitionHandle) { return 0; }

// stub: the entries of the table are not read yet; a staff without entries reads C major
void CvtMesureEnTonalite(PorteeHandle, short, Tonalite* tonalite) { CvtTonaliteStdEnTonalite(0, 1, tonalite); }

// stub: the entries of the table are not read yet; a staff without entries shows only the time signature
int32_t CvtMesureEnVisible(PorteeHandle staff, short mesure)
{
    if (staff == nullptr) return 0;
    return CvtMesureEnVisibiliteSignatureTemps((*staff)->partition, mesure) != 0 ? 4 : 0;
}

// stub: the entries of the table are not read yet; a staff without entries has no reminder
int32_t CvtMesureEnRappel(PorteeHandle, short) { return 0; }
