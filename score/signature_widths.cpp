// The screen widths of clefs, keys and time signatures, and the clef and key a line starts with.
#include "score/signature_widths.h"

#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/measure_table.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr char kCleSol = 38;  // the G-clef glyph of the music font: every clef block takes its width

// The engraving style's spacings of the block, in points: words 19 to 25 of the record.
struct Espacements {
    int32_t cle;              // before the clef glyph (the gap after the bar line)
    int32_t avantTonalite;
    int32_t apresTonalite;
    int32_t avantDivision;
    int32_t apresDivision;
    int32_t entreAlterations;
    int32_t apresBecarres;    // added once when cancelling naturals are drawn
};

Espacements EspacementsDe(PorteeHandle staff)
{
    // The style that drawing makes current is the score's own; its spacings are never changed on
    // the way (only line widths are, for printing).
    PartitionHandle score = (*staff)->partition;
    const ModeGraphique& m = score != nullptr ? (*score)->modeGraphique : pref.modeGraphique;
    auto w = [&m](int k) { return int32_t(m.w[k - 3]); };
    return {w(19), w(20), w(21), w(22), w(23), w(24), w(25)};
}

short Sature16(int64_t v) { return short(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Typical widths of the music face's glyphs, in thousandths of the font size: the measure of a
// score model running without the notation layer (which registers the face's own measure)
int32_t LargeurTypique(const char* codes, short taille)
{
    int64_t total = 0;
    for (const char* c = codes; *c != 0; c++) {
        int32_t milliemes = 100;
        switch (*c) {
        case kCleSol: milliemes = 170; break;
        case 'c':
        case 'C': milliemes = 120; break;
        case '+': milliemes = 110; break;
        default:
            if (*c >= '0' && *c <= '9') milliemes = 110;
            break;
        }
        total += (int64_t(milliemes) * taille + 500) / 1000;
    }
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

int32_t LargeurTexte(const char* codes, short taille)
{
    if (codes[0] == 0) return 0;
    if (gScoreUpcalls.largeurTexteMusical != nullptr) return gScoreUpcalls.largeurTexteMusical(codes, taille);
    return LargeurTypique(codes, taille);
}

// The font size of the staff's symbols at the destination resolution.
short TailleZoomee(PorteeHandle staff) { return Sature16(Zoom((*staff)->affichage.tailleSymboles)); }

// The G-clef glyph is measured once for each symbol size, print-font mode and resolution (and
// measuring function, which only changes while the layers register).
struct CacheCleSol {
    bool valide = false;
    int16_t taille = 0;
    short modeImpression = 0;
    short dpi = 0;
    int32_t (*mesure)(const char*, short) = nullptr;
    int32_t largeur = 0;
};
CacheCleSol gCacheCleSol;

int32_t LargeurCleSol(PorteeHandle staff)
{
    int16_t taille = (*staff)->affichage.tailleSymboles;
    short mode = gScoreUpcalls.getModeQuintaraPrint != nullptr ? gScoreUpcalls.getModeQuintaraPrint() : 0;
    short dpi = GetDpiDest();
    CacheCleSol& c = gCacheCleSol;
    if (!c.valide || c.taille != taille || c.modeImpression != mode || c.dpi != dpi ||
        c.mesure != gScoreUpcalls.largeurTexteMusical) {
        const char glyphe[2] = {kCleSol, 0};
        c.largeur = LargeurTexte(glyphe, TailleZoomee(staff));
        c.taille = taille;
        c.modeImpression = mode;
        c.dpi = dpi;
        c.mesure = gScoreUpcalls.largeurTexteMusical;
        c.valide = true;
    }
    return c.largeur;
}

// The two texts of a time signature.
void TextesDivision(const DivisionTemporelle* d, char* haut, char* bas)
{
    haut[0] = bas[0] = 0;
    if (gScoreUpcalls.cvtDivisionTemporelleEnString != nullptr) {
        gScoreUpcalls.cvtDivisionTemporelleEnString(d, haut, bas);
        haut[kTailleTexteDivision - 1] = bas[kTailleTexteDivision - 1] = 0;
        return;
    }
    // Without the notation layer: the texts the time-signature drawing would write
    if (d->symbole != 0 && d->numerateurAffiche == d->denominateurAffiche && d->numerateurAjoute == 0 &&
        (d->denominateurAffiche == 4 || d->denominateurAffiche == 2)) {
        haut[0] = d->denominateurAffiche == 4 ? 'c' : 'C';
        haut[1] = 0;
        return;
    }
    if (d->denominateurAffiche >= 1) std::snprintf(bas, kTailleTexteDivision, "%d", int(d->denominateurAffiche));
    if (d->numerateurAffiche > 0) {
        int n = std::snprintf(haut, kTailleTexteDivision, "%d", int(d->numerateurAffiche));
        if (d->numerateurAjoute > 0 && n > 0 && n < kTailleTexteDivision)
            std::snprintf(haut + n, size_t(kTailleTexteDivision - n), "+%d", int(d->numerateurAjoute));
    }
}

// The key and clef entries the staff's handle really holds.
const TabTonalite* Entrees(PorteeHandle staff, int32_t* nb) { return GetEntreesTabTonalite(staff, nb); }


short MesurePrecedente(short mesure) { return short(std::max<int32_t>(int32_t(mesure) - 1, INT16_MIN)); }

bool Imprimable(Handle vue, PorteeHandle staff)
{
    if (gScoreUpcalls.isPorteeImprimable != nullptr) return gScoreUpcalls.isPorteeImprimable(vue, staff);
    return (*staff)->cacheeEnPage == 0;
}

// The staff of the score at index i, or null.
PorteeHandle PorteeDe(PartitionHandle score, short i)
{
    if ((*score)->portees == nullptr || i < 0 || i >= (*score)->nbPortees) return nullptr;
    return (*score)->portees[i];
}

void DivisionDe(PartitionHandle score, short mesure, DivisionTemporelle* d)
{
    InitDivisionTemporelleStd(d);
    CvtMesureEnDivisionTemporelle(score, mesure, d);
}

// The per-measure entry of a measure in the score's working table, or null.
const EltMesure* EntreeMesure(PartitionHandle score, short mesure)
{
    EltMesureHandle t = (*score)->tabEltMesure;
    int32_t tenues = int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure));
    int32_t n = std::clamp<int32_t>((*score)->nbEltMesure, 0, tenues);
    return mesure >= 0 && mesure < n ? *t + mesure : nullptr;
}

// Whether a shown and printable staff has an entry at the measure whose field is not 0.
short ChangementMesure(PartitionHandle score, Handle vue, short mesure, int32_t TabTonalite::*champ)
{
    if (score == nullptr) return 0;
    for (short p = 0; p < (*score)->nbPortees; p++) {
        PorteeHandle staff = PorteeDe(score, p);
        if (staff == nullptr || (*staff)->visible == 0 || !Imprimable(vue, staff)) continue;
        int32_t nb = 0;
        const TabTonalite* e = Entrees(staff, &nb);
        const short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
        if (k >= 0 && e[k].*champ != 0) return 1;
    }
    return 0;
}
}  // namespace

short CalculeLargeurEcranArmatureComplete(PorteeHandle staff, const Tonalite* tonalite, const Tonalite* precedente,
                                          int32_t flags, const DivisionTemporelle* division)
{
    if (staff == nullptr) return 0;
    int32_t type = (*staff)->typePortee;
    if (type == kPorteeBatterie || type == kPorteeTempo || (*staff)->sorteVolatile != kVolatileAucun) return 0;
    const Espacements esp = EspacementsDe(staff);
    int64_t largeur = 0;

    if ((flags & kArmatureCle) != 0) largeur += Zoom(esp.cle) + LargeurCleSol(staff);

    if ((flags & kArmatureTonalite) != 0 && tonalite != nullptr) {
        int32_t n = 0;
        bool becarres = false;
        for (int d = 0; d < 7; d++) {
            uint8_t nouveau = tonalite->alterations[d];
            if (nouveau != 0) n++;
            if (precedente == nullptr) continue;
            uint8_t ancien = precedente->alterations[d];
            bool annule = false;
            if (tonalite->politiqueBecarres == 2)
                annule = ancien != 0 && nouveau != ancien;
            else if (tonalite->politiqueBecarres == 1)
                annule = ancien != 0 && nouveau == 0;
            if (annule) {
                n++;
                becarres = true;
            }
        }
        if (n > 0) {
            largeur += Zoom(esp.avantTonalite) + int64_t(n) * (TailleZoomee(staff) / 12) +
                       Zoom((n - 1) * esp.entreAlterations) + (becarres ? Zoom(esp.apresBecarres) : 0) +
                       Zoom(esp.apresTonalite);
        }
    }

    if ((flags & kArmatureDivision) != 0 && division != nullptr) {
        char haut[kTailleTexteDivision];
        char bas[kTailleTexteDivision];
        TextesDivision(division, haut, bas);
        short taille = TailleZoomee(staff);
        largeur += Zoom(esp.avantDivision) + std::max(LargeurTexte(haut, taille), LargeurTexte(bas, taille)) +
                   Zoom(esp.apresDivision);
    }
    // A staff drawn at its file's size (a 7 mm staff) draws its clef, key and digits that much
    // larger; the room kept for them grows with them, or the digits would sit on the clef.
    const int16_t echelle = (*staff)->fichier.echelle;
    if (echelle > 0 && echelle != 72) largeur = std::llround(double(largeur) * std::clamp(double(echelle) / 72.0, 0.1, 10.0));
    return Sature16(largeur);
}

void GetPrevTonaliteVisible(PorteeHandle staff, short mesure, Tonalite* tonalite)
{
    if (staff == nullptr || tonalite == nullptr) return;
    int32_t nb = 0;
    const TabTonalite* e = Entrees(staff, &nb);
    if (nb == 0) return;
    for (int32_t k = CvtNumMesureEnLastIndxTabTonalite(staff, mesure); k >= 0; k--) {
        if ((e[k].visible & kArmatureTonalite) != 0) {
            CvtMesureEnTonalite(staff, e[k].mesure, tonalite);
            return;
        }
    }
    CvtMesureEnTonalite(staff, 0, tonalite);
}

void CalculeTonaliteCleAfficheMesure(PorteeHandle staff, short mesure, Tonalite* tonalite, Tonalite* precedente,
                                     short* afficheTonalite, Clef* clef, short* afficheCle)
{
    if (afficheTonalite != nullptr) *afficheTonalite = 0;
    if (afficheCle != nullptr) *afficheCle = 0;
    if (staff == nullptr) return;
    int32_t nb = 0;
    const TabTonalite* e = Entrees(staff, &nb);
    if (nb == 0) return;
    if (clef != nullptr) *clef = e[0].clef;
    int32_t i = std::max<int32_t>(CvtNumMesureEnLastIndxTabTonalite(staff, mesure), 0);
    bool cleTrouvee = false;
    bool tonaliteTrouvee = false;
    for (int32_t k = i; k >= 0 && !(cleTrouvee && tonaliteTrouvee); k--) {
        if (!cleTrouvee && (e[k].visible & kArmatureCle) != 0) {
            cleTrouvee = true;
            if (clef != nullptr) *clef = e[k].clef;
            if (afficheCle != nullptr) *afficheCle = 1;
        }
        if (!tonaliteTrouvee && (e[k].visible & kArmatureTonalite) != 0) {
            tonaliteTrouvee = true;
            if (tonalite != nullptr) *tonalite = e[k].tonalite;
            if (afficheTonalite != nullptr) *afficheTonalite = 1;
            GetPrevTonaliteVisible(staff, MesurePrecedente(mesure), precedente);
        }
    }
}

short CalculeLargeurEcranCleRappel(PartitionHandle score, short mesure)
{
    if (score == nullptr || mesure < 1) return 0;
    DivisionTemporelle division;
    DivisionDe(score, mesure, &division);
    short plusLarge = 0;
    for (short p = 0; p < (*score)->nbPortees; p++) {
        PorteeHandle staff = PorteeDe(score, p);
        if (staff == nullptr || (*staff)->typePortee == kPorteeBatterie) continue;
        int32_t rappel = CvtMesureEnRappel(staff, mesure);
        if (rappel == 0) continue;
        Tonalite tonalite;
        Tonalite precedente;
        CvtMesureEnTonalite(staff, mesure, &tonalite);
        CvtMesureEnTonalite(staff, MesurePrecedente(mesure), &precedente);
        plusLarge = std::max(plusLarge,
                             CalculeLargeurEcranArmatureComplete(staff, &tonalite, &precedente, rappel, &division));
    }
    return plusLarge;
}

short CalculeLargeurEcranCleDebutLigneImpression(PartitionHandle score, short mesure)
{
    if (score == nullptr) return 0;
    DivisionTemporelle division;
    DivisionDe(score, mesure, &division);
    short plusLarge = 0;
    for (short p = 0; p < (*score)->nbPortees; p++) {
        PorteeHandle staff = PorteeDe(score, p);
        if (staff == nullptr || (*staff)->typePortee == kPorteeBatterie || (*staff)->visible == 0 ||
            !Imprimable(nullptr, staff))
            continue;
        Tonalite tonalite;
        Tonalite precedente;
        CvtTonaliteStdEnTonalite(0, 1, &tonalite);
        CvtTonaliteStdEnTonalite(0, 1, &precedente);
        Clef clef;
        CvtTypeClefEnClefStandard(1, &clef);
        short afficheTonalite = 0;
        short afficheCle = 0;
        CalculeTonaliteCleAfficheMesure(staff, mesure, &tonalite, &precedente, &afficheTonalite, &clef, &afficheCle);
        int32_t flags = (afficheTonalite != 0 ? kArmatureTonalite : 0) | (afficheCle != 0 ? kArmatureCle : 0) |
                        (CvtMesureEnVisible(staff, mesure) & kArmatureDivision);
        plusLarge = std::max(plusLarge,
                             CalculeLargeurEcranArmatureComplete(staff, &tonalite, &precedente, flags, &division));
    }
    return plusLarge;
}

short CalculeTailleClePixelEcranPorteeMesure(PartitionHandle score, Handle vue, short mesure)
{
    if (score == nullptr) return 0;
    const EltMesure* entree = EntreeMesure(score, mesure);
    if (entree != nullptr && entree->debutLigne != 0) return CalculeLargeurEcranCleDebutLigneImpression(score, mesure);
    DivisionTemporelle division;
    DivisionDe(score, mesure, &division);
    short plusLarge = 0;
    for (short p = 0; p < (*score)->nbPortees; p++) {
        PorteeHandle staff = PorteeDe(score, p);
        if (staff == nullptr || (*staff)->visible == 0 || (vue != nullptr && !Imprimable(vue, staff))) continue;
        int32_t nb = 0;
        const TabTonalite* e = Entrees(staff, &nb);
        const short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
        if (k < 0 || e[k].visible == 0) continue;
        Tonalite tonalite = e[k].tonalite;
        Tonalite precedente = k > 0 ? e[k - 1].tonalite : tonalite;
        short l = CalculeLargeurEcranArmatureComplete(staff, &tonalite, k > 0 ? &precedente : nullptr, e[k].visible,
                                                      &division);
        plusLarge = std::max(plusLarge, l);
    }
    return plusLarge;
}

short IsClefTonaliteChangeMesure(PartitionHandle score, Handle vue, short mesure)
{
    return ChangementMesure(score, vue, mesure, &TabTonalite::visible);
}

short IsRappelMesure(PartitionHandle score, Handle vue, short mesure)
{
    return ChangementMesure(score, vue, mesure, &TabTonalite::rappel);
}

short CalculeMaxTailleClePixelEcran(PartitionHandle score)
{
    if (score == nullptr) return 0;
    EltMesureHandle t = (*score)->tabEltMesure;
    int32_t tenues = int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure));
    int32_t n = std::clamp<int32_t>((*score)->nbEltMesure, 0, tenues);
    if (n == 0) return 0;
    int32_t plusLarge = (*t)[0].largeurCle;
    for (int32_t m = 1; m < n; m++) plusLarge = std::max(plusLarge, (*t)[m].largeurCle);
    return Sature16(plusLarge);
}

short IsKeyDebordePortee(PorteeHandle) { return 0; }
