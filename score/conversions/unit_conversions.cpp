// Lengths between pixels and tenths of a millimetre, and scale degrees of notes.
#include "score/conversions/unit_conversions.h"

#include "platform/graphics/zoom.h"
#include "score/conversions/sign_conversions.h"
#include "score/staff.h"
#include "score/upcalls.h"

namespace {
constexpr double kPouceEnCm = 0.39370078740157477;  // inches per centimetre

float EchelleMiseEnPage(Handle miseEnPage)
{
    if (miseEnPage == nullptr || gScoreUpcalls.getEchelleMiseEnPage == nullptr) return 1.0f;
    return gScoreUpcalls.getEchelleMiseEnPage(miseEnPage);
}

short Tronque16(double v)
{
    if (v > 32767.0) return 32767;
    if (v < -32768.0) return -32768;
    return short(int32_t(v));
}

short Mod12(int v) { return short(((v % 12) + 12) % 12); }
}  // namespace

short CvtPixel72EnPosDixiemeMM(Handle, short pixels)
{
    float dpi = float(GetDpiDest());
    return Tronque16(double(float(pixels)) * 100.0 / (double(dpi) * kPouceEnCm));
}

short CvtPosDixiemeMMEnPixel(Handle miseEnPage, short dixiemes)
{
    float dpi = float(GetDpiDest());
    double echelle = double(EchelleMiseEnPage(miseEnPage));
    if (echelle == 0.0) return 0;
    return Tronque16(double(float(dixiemes)) * double(dpi) * kPouceEnCm / (echelle * 100.0));
}

short CvtPixelEnPosDixiemeMM(Handle miseEnPage, short pixels)
{
    float dpi = float(GetDpiDest());
    float produit = float(pixels) * EchelleMiseEnPage(miseEnPage);
    return Tronque16(double(produit) * 100.0 / (double(dpi) * kPouceEnCm));
}

short CvtAlterationEnDecalageDemiTon(short alteration)
{
    switch (alteration) {
    case 1: return 1;
    case 3: return -1;
    case 4: return 2;
    case 5: return -2;
    default: return 0;
    }
}

short CvtDiatoniqueNoteEnDegre(const Signe* signe, const Tonalite* tonalite, short* degre, short* alteration,
                               short* octave)
{
    if (signe == nullptr || tonalite == nullptr || signe->hauteur < 0) return 0;
    static const int8_t kNaturelles[7] = {0, 2, 4, 5, 7, 9, 11};
    int tonique = CvtTonaliteEnFondamentale(tonalite);
    const int8_t* pas = tonalite->mode == 1 ? tabProgressionMajeur : tabProgressionMineur;
    int classe[7];
    int alterationDegre[7];
    bool aAlteration[7];
    for (int d = 0; d < 7; d++) {
        classe[d] = Mod12(tonique + pas[d]);
        aAlteration[d] = false;
        alterationDegre[d] = 0;
        for (int k = 0; k < 7; k++) {
            int decalage = CvtAlterationEnDecalageDemiTon(tonalite->alterations[k]);
            if (Mod12(kNaturelles[k] + decalage) == classe[d]) {
                alterationDegre[d] = decalage;
                aAlteration[d] = true;
            }
        }
    }
    int p = signe->hauteur;
    int classeNote = p % 12;
    int orthographe = signe->orthographe & 7;
    int decalageNote = CvtAlterationEnDecalageDemiTon(short(orthographe));
    bool naturel = orthographe == 2;
    for (int d = 0; d < 7; d++) {
        if (classe[d] != classeNote) continue;
        if (naturel || (aAlteration[d] && alterationDegre[d] == decalageNote)) {
            if (degre != nullptr) *degre = short(d);
            if (alteration != nullptr) *alteration = 0;
            if (octave != nullptr) *octave = short((p - tonique) / 12);
            return 1;
        }
    }
    static const int kDecalages[4] = {1, -1, 2, -2};
    for (int s : kDecalages) {
        for (int d = 0; d < 7; d++) {
            if (Mod12(classe[d] + s) != classeNote) continue;
            if (!naturel && !(aAlteration[d] && alterationDegre[d] + s == decalageNote)) continue;
            if (degre != nullptr) *degre = short(d);
            if (alteration != nullptr) *alteration = short(s);
            if (octave != nullptr) *octave = short((p - tonique - s) / 12);
            return 1;
        }
    }
    return 0;
}

short GetDiatonicInfo(PorteeHandle staff, int32_t index, short* degre, short* alteration, short* octave)
{
    if (staff == nullptr || index < 0 || index >= NbSignesTenus(staff)) return 0;
    Signe s = (*(*staff)->signes)[index];
    if (s.hauteur < 0) return 0;
    Tonalite t;
    CvtTempsEnTonalite(staff, CvtIndexNoteEnTemps(staff, index), &t);
    if (CvtDiatoniqueNoteEnDegre(&s, &t, degre, alteration, octave)) return 1;
    s.orthographe = uint8_t((s.orthographe & ~7) | 2);
    return CvtDiatoniqueNoteEnDegre(&s, &t, degre, alteration, octave);
}
