// Clefs, keys and time signatures on a staff's screen lines.
#include "notation/staves/signatures.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Sharps and flats in the order a key signature writes them (degrees, C = 0).
constexpr int8_t kOrdreDieses[7] = {3, 0, 4, 1, 5, 2, 6};
constexpr int8_t kOrdreBemols[7] = {6, 2, 5, 1, 4, 0, 3};
constexpr int8_t kDegreDemiTon[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

constexpr int kGraphiqueAvantTonalite = 20;
constexpr int kGraphiqueApresTonalite = 21;
constexpr int kGraphiqueAvantDivision = 22;
constexpr int kGraphiqueApresDivision = 23;
constexpr int kGraphiqueEntreAlterations = 24;
constexpr int kGraphiqueApresBecarres = 25;

int32_t Mot(int k) { return MotGraphique(GModeGraphique, k); }

// The screen frame of the staff: y of the bottom line and the interline.
struct Cadre {
    float base;
    float i;
};
Cadre CadreEcran(PorteeHandle staff)
{
    const BlocMiseEnPage& m = (*staff)->miseEnPage;
    return {float(m.aireEcran.top) + float(m.basLigneEcran), m.interligneEcran};
}

void Glyphe(int32_t x, int32_t y, uint8_t code)
{
    MoveTo(Sature16(x), Sature16(y));
    DrawCharMusical(code);
}

// The staff line a clef sits on (0 the bottom line): the clef's usual line moved by its shift.
int32_t LigneCle(const Clef* clef)
{
    int32_t usuelle = clef->type == 2 ? 3 : clef->type == 3 ? 2 : 1;
    return usuelle + clef->decalageLigne;
}
// The line the clef's glyph is drawn on. The face's neutral clef is centred on its origin, and it
// stands over the middle line of the staff whatever line its notes are read from.
int32_t LigneGlypheCle(const Clef* clef)
{
    const bool neutre = clef->type != 1 && clef->type != 2 && clef->type != 3;
    return neutre ? 2 + clef->decalageLigne : LigneCle(clef);
}
// The clef's size in percent, 0 for the staff's own size: the byte files store after the
// reference note.
uint8_t TailleCle(const Clef* clef) { return clef->octetFichier; }
}  // namespace

int32_t PasDiatonique(int32_t hauteur)
{
    if (hauteur < 0) hauteur = 0;
    return (hauteur / 12) * 7 + kDegreDemiTon[hauteur % 12];
}

void PositionsAlterationsArmure(const Clef* clef, int8_t bemols[7], int8_t dieses[7])
{
    int32_t reference = CvtClefEnNoteDeBase(clef);
    int32_t r = PasDiatonique(reference);
    int32_t plusHaute = clef->type == 1 ? 9 : clef->type == 2 ? 7 : 8;
    // Only the G, F and C clefs are named by type; every other type places like the neutral clef.
    if (clef->type != 1 && clef->type != 2 && clef->type != 3) plusHaute = 8;
    for (int sorte = 0; sorte < 2; sorte++) {
        const int8_t* ordre = sorte == 0 ? kOrdreBemols : kOrdreDieses;
        int8_t* sortie = sorte == 0 ? bemols : dieses;
        int32_t o = reference / 12 + 3;
        while (ordre[0] + 7 * o - r > 8) o--;
        int32_t octaves[2] = {o, o + 1};  // accidentals 0, 2, 4, 6 and 1, 3, 5
        for (int k = 0; k < 7; k++) {
            int32_t& oct = octaves[k & 1];
            int32_t p = ordre[k] + 7 * oct - r;
            if (p > plusHaute) {
                oct--;
                p -= 7;
            } else if (p < -1) {
                oct++;
                p += 7;
            }
            sortie[k] = int8_t(std::clamp<int32_t>(p, INT8_MIN, INT8_MAX));
        }
    }
}

short TraceTonalite(PorteeHandle staff, const Tonalite* precedente, const Tonalite* tonalite, const Clef* clef,
                    short x, short pas)
{
    if (staff == nullptr || tonalite == nullptr || clef == nullptr) return x;
    const Cadre c = CadreEcran(staff);
    int32_t etape = pas + Zoom(Mot(kGraphiqueEntreAlterations));
    int32_t xc = x + Zoom(Mot(kGraphiqueAvantTonalite));
    int8_t bemols[7], dieses[7];
    PositionsAlterationsArmure(clef, bemols, dieses);
    auto y = [&c](int8_t p) { return int32_t(c.base - float(p) * c.i / 2.0f); };
    bool dessine = false;

    if (tonalite->politiqueBecarres != 0 && precedente != nullptr) {
        const bool tout = tonalite->politiqueBecarres == 2;
        bool becarre = false;
        for (int k = 0; k < 7; k++) {
            int d = kOrdreBemols[k];
            uint8_t avant = precedente->alterations[d], apres = tonalite->alterations[d];
            if (avant == 3 && apres != 3 && (tout || apres != 1)) {
                Glyphe(xc, y(bemols[k]), kGlypheBecarre);
                xc += etape;
                becarre = true;
            }
        }
        for (int k = 0; k < 7; k++) {
            int d = kOrdreDieses[k];
            uint8_t avant = precedente->alterations[d], apres = tonalite->alterations[d];
            if (avant == 1 && apres != 1 && (tout || apres != 3)) {
                Glyphe(xc, y(dieses[k]), kGlypheBecarre);
                xc += etape;
                becarre = true;
            }
        }
        if (becarre) {
            xc += Zoom(Mot(kGraphiqueApresBecarres));
            dessine = true;
        }
    }
    for (int k = 0; k < 7; k++)
        if (tonalite->alterations[kOrdreBemols[k]] == 3) {
            Glyphe(xc, y(bemols[k]), kGlypheBemol);
            xc += etape;
            dessine = true;
        }
    for (int k = 0; k < 7; k++)
        if (tonalite->alterations[kOrdreDieses[k]] == 1) {
            Glyphe(xc, y(dieses[k]), kGlypheDiese);
            xc += etape;
            dessine = true;
        }
    return dessine ? Sature16(xc + Zoom(Mot(kGraphiqueApresTonalite))) : x;
}

short TraceTonaliteArmature(PorteeHandle staff, const Tonalite* precedente, const Tonalite* tonalite,
                            const Clef* clef, short x, short pas, short dessineCle, short dessineTonalite)
{
    if (staff == nullptr) return x;
    const Cadre c = CadreEcran(staff);
    const int16_t taille = (*staff)->affichage.tailleSymboles;
    if ((*staff)->typePortee == kPorteeBatterieStd) {
        // The percussion sign: two short bars over the middle three spaces, and never a key.
        if (dessineCle == 0) return Sature16(x + Zoom(4));
        PenSizeZoom(4, 1, 288);
        Rect r = {Sature16(int32_t(c.base - 3 * c.i)), Sature16(x + Zoom(2)), Sature16(int32_t(c.base - c.i + 1)),
                  Sature16(x + Zoom(6) + 1)};
        FrameRect(&r);
        PenNormal();
        return Sature16(x + Zoom(6));
    }
    int32_t xc = x;
    if (dessineCle != 0 && clef != nullptr) {
        float s = clef->type == 3 ? 0.92f : 1.0f;
        const int32_t ligne = LigneGlypheCle(clef);
        float yf = c.base - float(ligne) * c.i;
        const uint8_t octetTaille = TailleCle(clef);
        if (octetTaille != 0) {
            s = float(octetTaille) / 100.0f;
            float k = clef->type == 2 ? -0.1f : clef->type == 3 ? 2.0f : 1.0f;
            yf += k * (s - 1.0f) * c.i;
            if (clef->type == 3) s *= 0.92f;
        }
        const short tailleCle = Sature16(int32_t(s * float(taille)));
        TextFontMusicale(staff, tailleCle);
        int32_t y = int32_t(yf);
        float haut = 0, bas = 0;
        uint8_t glyphe = kGlypheCleNeutre;
        // The reaches above and below the clef's line are the face's: an octave mark hangs just
        // past them.
        switch (clef->type) {
        case 1:
            // The face's G clef ends its tail 1.54 interlines under the bottom line (2.54 under
            // its own line): an octave mark hung under a reach of 1.5 would sit on the tail.
            glyphe = kGlypheCleSol;
            haut = 5 * c.i;
            bas = -2.6f * c.i;
            break;
        case 2:
            // Its top is the line above its own, a reach of 4 would float the mark three
            // interlines over the staff.
            glyphe = kGlypheCleFa;
            haut = c.i;
            bas = c.i;
            y += int32_t((float(Zoom(int32_t(s * float(taille)))) * 0.09f - c.i) * 3.0f + 0.5f);
            break;
        case 3:
            // It spans the staff, two interlines each side of its line.
            glyphe = kGlypheCleUt;
            haut = 2 * c.i;
            bas = 0;
            break;
        default: break;
        }
        Glyphe(xc, y, glyphe);
        if (clef->decalageOctave != 0 && clef->type >= 1 && clef->type <= 3) {
            float l = float(ligne) * c.i;
            float dessus = s * haut + l;
            // Never inside the staff: at least its top line.
            if (dessus < 4 * c.i) dessus = 4 * c.i;
            float dessous = std::min(s * bas + l, 0.0f);
            float u = s * float(taille) / 72.0f;
            int32_t yBas = int32_t(c.base - dessous + float(Zoom(int32_t(11 * u))));
            int32_t yHaut = int32_t(c.base - dessus - float(Zoom(int32_t(5 * u))));
            switch (clef->decalageOctave) {
            case -1: Glyphe(xc + Zoom(int32_t(6 * u)), yBas, kGlypheOctave8); break;
            case -2:
                Glyphe(xc + Zoom(int32_t(4 * u)), yBas, kGlypheOctave15a);
                DrawCharMusical(kGlypheOctave15b);
                break;
            case 1: Glyphe(xc + Zoom(int32_t(6 * u)), yHaut, kGlypheOctave8); break;
            case 2:
                Glyphe(xc + Zoom(int32_t(4 * u)), yHaut, kGlypheOctave15a);
                DrawCharMusical(kGlypheOctave15b);
                break;
            default: break;
            }
        }
        // Every clef takes the G clef's advance, so that keys line up across the staves.
        TextFontMusicale(staff, tailleCle);
        xc += CharWidthCaractereMusical(kGlypheCleSol);
    }
    if (dessineTonalite != 0) {
        TextFontMusicale(staff, taille);
        Clef sol;
        if (clef == nullptr) {
            CvtTypeClefEnClefStandard(1, &sol);
            clef = &sol;
        }
        xc = TraceTonalite(staff, precedente, tonalite, clef, Sature16(xc), pas);
    }
    return Sature16(xc);
}

short CvtDivisionTemporelleEnString(const DivisionTemporelle* d, char* haut, char* bas)
{
    haut[0] = bas[0] = 0;
    if (d == nullptr) return 0;
    if (d->denominateurAffiche >= 1) std::snprintf(bas, 16, "%hd", d->denominateurAffiche);
    if (d->symbole != 0 && d->numerateurAffiche == d->denominateurAffiche && d->numerateurAjoute == 0 &&
        (d->denominateurAffiche == 4 || d->denominateurAffiche == 2)) {
        haut[0] = d->denominateurAffiche == 4 ? char(kGlypheMesureC) : char(kGlypheMesureCBarre);
        haut[1] = 0;
        bas[0] = 0;
        return 1;
    }
    if (d->numerateurAffiche > 0) {
        int n = std::snprintf(haut, 16, "%hd", d->numerateurAffiche);
        if (d->numerateurAjoute > 0 && n > 0 && n < 16) std::snprintf(haut + n, size_t(16 - n), "+%hd", d->numerateurAjoute);
    }
    return 0;
}

short CanDivisionTemporelleGroupBy4(const DivisionTemporelle* d)
{
    if (d == nullptr) return 0;
    return d->numerateur == 4 && d->denominateur == 4 && d->numerateurAffiche == 4 && d->denominateurAffiche == 4 &&
                   d->numerateurAjoute == 0 && (d->masqueAccroche[0] & 7) == 7
               ? 1
               : 0;
}

short TraceDivisionTemps(PorteeHandle staff, short x, short y, short xMin, const DivisionTemporelle* division)
{
    if (staff == nullptr || division == nullptr) return x;
    const Cadre c = CadreEcran(staff);
    TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
    int32_t xc = x + Zoom(Mot(kGraphiqueAvantDivision));
    char haut[16], bas[16];
    const bool symbole = CvtDivisionTemporelleEnString(division, haut, bas) != 0;
    const int32_t lHaut = haut[0] != 0 ? TextWidthCaractereMusical(haut) : 0;
    const int32_t lBas = bas[0] != 0 ? TextWidthCaractereMusical(bas) : 0;
    const int32_t w = std::max(lHaut, lBas);
    const int32_t apres = Zoom(Mot(kGraphiqueApresDivision));
    if (xc < xMin) xc = xMin - (w + apres);
    if (symbole) {
        Glyphe(xc, y, uint8_t(haut[0]));
        return Sature16(xc + apres);
    }
    const int32_t centre = xc + w / 2;
    MoveTo(Sature16(centre - lHaut / 2), Sature16(int32_t(float(y) - c.i)));
    DrawTextMusical(haut);
    if (bas[0] != 0) {
        MoveTo(Sature16(centre - lBas / 2), Sature16(int32_t(float(y) + c.i) + Zoom(1)));
        DrawTextMusical(bas);
    }
    return Sature16(centre + w / 2 + apres);
}
