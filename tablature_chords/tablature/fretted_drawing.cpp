// The fretted kind's drawing slots. Main thread (drawing).
#include "tablature_chords/tablature/fretted_drawing.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/grace_positions.h"
#include "notation/notes/measure_rests.h"
#include "notation/notes/note_driver.h"
#include "notation/notes/note_tables.h"
#include "notation/notes/note_values.h"
#include "notation/staves/signatures.h"
#include "notation/staves/stem_lengths.h"
#include "platform/files/preferences.h"
#include "platform/graphics/big_rect.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/ribbon_screen.h"
#include "score/conversions/screen_areas.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "tablature_chords/chords/chord_model.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/fretted_labels.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_pens.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "text/charsets/charsets.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr short kCouleurSelection = 225;
constexpr uint16_t kFlagSelectionne = 0x0040;
constexpr uint8_t kSymboleRepetitionMesure = 0xD4;
constexpr uint8_t kSymboleCroix = 0xC0;  // a head of shape 3 on a tablature
constexpr uint8_t kFormeTeteCroix = 3;

// The lines the header and the drawing count (lute at most six, kountigui one).
int LignesTracees(const Tablature* t)
{
    int lignes = GetNbLignesTablature(t);
    if (t->styleLabels == kLabelsLuth && lignes > kMaxLignesLuth) lignes = kMaxLignesLuth;
    return lignes;
}

void TraceDivisionMesure(PorteeHandle staff, const Tablature* t, short mesure, short x)
{
    PartitionHandle score = (*staff)->partition;
    DivisionTemporelle division;
    InitDivisionTemporelleStd(&division);
    CvtMesureEnDivisionTemporelle(score, mesure, &division);
    const int32_t y = int32_t((*staff)->miseEnPage.aireEcran.top) + t->decalageHautEcran + GetHauteurUtileTablature(t) / 2;
    TraceDivisionTemps(staff, Sature16(int32_t(x) + Zoom(6)), Sature16(y), -9999, &division);
}

// The colour of a sign's label: the selection's, else the tablature's digit colour or the sign's,
// the staff's when neither gives one.
void CouleurSigne(PorteeHandle staff, const Tablature* t, const Signe* signe)
{
    if ((signe->flags & kFlagSelectionne) != 0) {
        SetForeColor(kCouleurSelection);
        return;
    }
    short c = t->couleurChiffres != 0 ? t->couleurChiffres : CouleurSigne(*signe);
    SetForeColorSigne(staff, c > 0 ? c : CouleurPorteeTablature(staff));
}

void FonteLabels(const Tablature* t)
{
    TextLookZoom(nullptr, pref.stylesTexte[kStyleChiffresTablature].tsFont, t->tailleChiffres, t->styleTexte);
}

}  // namespace

int LignesSousLuth(PorteeHandle staff, const Tablature* t, int32_t index)
{
    if (t->styleLabels != kLabelsLuth || (*staff)->signes == nullptr || index < 1 || index >= (*staff)->nbSignes)
        return 0;
    const Signe* s = *(*staff)->signes;
    if (CordeSigne(s[index]) <= 5) return 0;
    // Walking back, each earlier member of the chord that is written past the sixth line pushes
    // this one a spacing lower; a member on the six lines stops the walk (its chord part above
    // stands on the lines).
    int n = 0;
    for (int32_t k = index - 1; k >= 0; k--) {
        if ((s[k].flags & kFlagAccord) == 0 || CordeSigne(s[k]) <= 5) break;
        n++;
    }
    return n;
}

void TraceArmatureTablatureGuitare(PorteeHandle staff, const Rect* aire, int32_t temps, short haut, short traceDivision)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr) return;
    int32_t x = aire->left;
    if (temps == 0) {
        CouleurLignesTablature(staff, t);
        ReCalculeInterneGraphTablatureGuitare(staff);
        t = GetTablatureRecord(staff);
        TextFont(GetStdFont());
        const TextStyle& entete = pref.stylesTexte[kStyleArmureTablature];
        const float pas = t->interligneEcran;
        if (t->afficherCapo != 0 && t->capo != 0) {
            TextLookZoom(nullptr, entete.tsFont, entete.tsSize, 1);
            char texte[32];
            std::snprintf(texte, sizeof texte, "Capo %d", t->capo);
            DessineTexteTablature(texte, x + Zoom(2), int32_t(float(haut) - pas));
        }
        if (t->afficherTAB != 0) {
            TextLookZoom(nullptr, entete.tsFont, entete.tsSize, t->styleTexte);
            const int32_t t0 =
                int32_t(float(haut) + pas + (pas * float(LignesTracees(t)) - 3.0f * float(Zoom(20))) / 2.0f);
            const char* lettres[3] = {"T", "A", "B"};
            for (int k = 0; k < 3; k++) DessineTexteTablature(lettres[k], x + Zoom(4), t0 + k * Zoom(18));
            x += LargeurTexteTablature("T");
        }
        if (t->afficherAccordage != 0) {
            TextLookZoom(nullptr, entete.tsFont, entete.tsSize, 0);
            const int n = t->nbCordes < kMaxCordesTablature ? t->nbCordes : kMaxCordesTablature;
            for (int s = 0; s < n; s++) {
                char nom[3 * 32 + 1];
                CvtHauteurNoteToStr(t->cordes[s].hauteurVide, 2, -1, nom);
                MacRomanToUTF(nom, long(sizeof nom));
                MoveTo(Sature16(x + Zoom(8)), Sature16(int32_t(float(haut) + float(s) * pas)));
                UTFDrawText(CarboniseGetCurrentPort(), nom, 0, long(std::strlen(nom)), 0);
            }
            x += Zoom(8) + Zoom(8);
        }
        x += Zoom(8);
    }
    if (traceDivision != 0 && (*staff)->typePortee == kPorteeTablature && (t->bitsAffichage & kTabAfficheSolfege) == 0)
        TraceDivisionMesure(staff, t, CvtTempsEnMesure((*staff)->partition, temps), Sature16(x));
    TextSize(0);
    TextFace(0);
}

void TraceClefChangeTablatureGuitare(PorteeHandle staff, short mesure, short x)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || mesure <= 0 || (CvtMesureEnVisible(staff, mesure) & 4) == 0) return;
    const short c = CvtMesureEnCouleurClef(staff, mesure);
    SetForeColor(c >= 1 ? c : CouleurPorteeTablature(staff));
    TraceDivisionMesure(staff, t, mesure, x);
}

void TraceFondTablatureGuitare(PorteeHandle staff, const Rect* aire, const Rect* clip, short haut, short bordGauche)
{
    if (GetTablatureRecord(staff) == nullptr || aire == nullptr || clip == nullptr) return;
    ReCalculeInterneGraphTablatureGuitare(staff);
    const Tablature* t = GetTablatureRecord(staff);
    const int16_t largeur = MotGraphique(GModeGraphique, kGraphiqueLignesPortee);
    PenSizeZoom(1, largeur, 288);
    CouleurLignesTablature(staff, t);
    const int lignes = LignesTracees(t);
    if (bordGauche != 0) {
        MoveTo(aire->left, haut);
        LineTo(aire->left, Sature16(int32_t(float(haut) + float(lignes - 1) * t->interligneEcran)));
    }
    const float epaisseur = float(largeur) * float(GetDpiDest()) / 288.0f;
    for (int i = 0; i < lignes; i++)
        TraceLigneHorizontale(staff, clip->left, float(haut) + float(i) * t->interligneEcran,
                              short(clip->right - clip->left - 1), epaisseur, t->interligneEcran,
                              t->couleurLignes > 0 ? t->couleurLignes : CouleurPorteeTablature(staff));
    PenNormal();
}

void TraceBarreTablatureGuitare(PorteeHandle staff, short mesure, short x, short yDe, short yA)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    if (!PrepareBarreTablature(staff, t, mesure)) return;
    if (yDe == yA) {
        yDe = HautEcranTablature(staff, t);
        yA = Sature16(int32_t(yDe) + GetHauteurUtileTablature(t));
    }
    MoveTo(x, yDe);
    LineTo(x, yA);
    PenNormal();
}

void TraceNoteTablatureGuitare(PorteeHandle staff, short x, short xMesure, int32_t index, Signe* signe, short indexEffet)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr) return;
    CouleurSigne(staff, t, signe);
    FonteLabels(t);
    const int32_t haut = HautEcranTablature(staff, t);
    const float pas = t->interligneEcran;
    const bool seul = (*staff)->typePortee == kPorteeTablature && (t->bitsAffichage & kTabAfficheSolfege) == 0;
    const int32_t milieu = haut + int32_t(float(t->nbCordes) * pas / 2.0f);
    if (signe->hauteur < 0) {
        if (signe->hauteur == kSigneRepeteMesure && seul) {
            TextFontMusicale(staff, 72);
            MoveTo(x, Sature16(milieu));
            DrawCharMusical(kSymboleRepetitionMesure);
        } else if (signe->hauteur == kSigneRepeteDeuxMesures && seul) {
            PartitionHandle score = (*staff)->partition;
            const short m = CvtIndexNoteEnMesure(staff, index);
            const int32_t dx = CvtMesureEnPixelEcran(score, short(m + 1)) - CvtMesureEnPixelEcran(score, m) -
                               CalculeMargeRubanApresCle(score, short(m + 1));
            TraceSymboleRepeteDeuxDernieresMesures(staff, Sature16(int32_t(x) + dx), Sature16(milieu));
        } else if (signe->hauteur == kSigneSilence && (*staff)->typePortee != kPorteeTablature &&
                   (t->bitsAffichage & kTabAfficheSilences) != 0) {
            TextFontMusicale(staff, 72);
            TraceSilence(x, Sature16(int32_t(float(haut) + pas)), signe->duree);
        }
        ResetTexteTablature();
        return;
    }
    if (FretteSigne(*signe) < 0) {
        DessineTexteTablature("?", x, haut);
        ResetTexteTablature();
        return;
    }
    char texte[kTailleLabelTablature];
    const short cercle = CalculeTexteNoteTablature(staff, signe, texte);
    t = GetTablatureRecord(staff);
    FonteLabels(t);
    int32_t y = CvtIndexNoteEnPosEcranLinTablature(staff, index);
    y += int32_t(float(LignesSousLuth(staff, t, index)) * pas);
    Rect r;
    r.left = x;
    r.right = Sature16(int32_t(x) + LargeurTexteTablature(texte));
    r.top = Sature16(int32_t(float(y) - pas / 2.0f + 2.0f));
    r.bottom = Sature16(int32_t(float(y) + pas / 2.0f));
    BackColor(whiteColor);
    FontInfo info{};
    if (t->styleLabels == kLabelsLuth) GetFontInfo(&info);
    if (t->effacerSousLabels != 0) {
        Rect efface = r;
        InsetRect(&efface, Sature16(-Zoom(2)), 0);
        EraseRect(&efface);
    }
    if (FormeTeteSigne(*signe) == kFormeTeteCroix) {
        TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
        MoveTo(r.left, Sature16(int32_t(r.top) + Zoom(5)));
        DrawCharMusical(kSymboleCroix);
    } else {
        DessineTexteTablature(texte, r.left, int32_t(r.bottom) - info.descent);
    }
    if (cercle != 0) {
        Rect ovale = r;
        InsetRect(&ovale, Sature16(-Zoom(3)), Sature16(-Zoom(3)));
        FrameOval(&ovale);
    }
    if ((t->bitsAffichage & 0x0D) == 1) {
        const short points = CalculePointeNote(staff, signe);
        if (points > 0) {
            TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
            MoveTo(r.right, r.bottom);
            for (short k = 0; k < points; k++) {
                DrawCharMusical('.');
                MoveZoom(1, 0);
            }
        }
    }
    TraceExtraGraphiquesNote(staff, CvtIndexNoteEnTemps(staff, index), x, xMesure, 0, y, index, signe, 1, indexEffet, 1);
    if ((t = GetTablatureRecord(staff)) != nullptr) FonteLabels(t);
    ResetTexteTablature();
}

void TraceGraceNotesTablatureGuitare(PorteeHandle staff, short x, short, short y, int32_t, Signe* signe,
                                     short indexEffet)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr) return;
    int16_t nbAvant = 0, nbApres = 0;
    TabGraceNote avant[kNbGraceNotes], apres[kNbGraceNotes];
    if (CalculeTabGraceNotes(staff, indexEffet, &nbAvant, &nbApres, avant, apres) == 0) return;
    SetTextStyleZoom(nullptr, &pref.stylesTexte[kStyleGraceTablature]);
    CouleurSigne(staff, t, signe);
    char texte[kNbGraceNotes * (kTailleLabelTablature + 1) + 1];
    texte[0] = 0;
    for (int16_t k = 0; k < nbAvant && k < kNbGraceNotes; k++) {
        if (k > 0) std::strcat(texte, ",");
        char label[kTailleLabelTablature];
        label[0] = 0;
        if (t->styleLabels == kLabelsKountigui) {
            const int hauteur = signe->hauteur + avant[k].intervalle;
            int corde = -1;
            const int n = t->nbCordes < kMaxCordesTablature ? t->nbCordes : kMaxCordesTablature;
            for (int s = 0; s < n && corde < 0; s++) {
                const CordeTablature& c = t->cordes[s];
                if (c.hauteurVide + t->capo <= hauteur && hauteur < c.hauteurVide + c.caseHaute) corde = s;
            }
            if (corde >= 0)
                CvtShortToStringTablature(t, label, 0, corde);
            else
                std::strcpy(label, "?");
        } else if (FretteSigne(*signe) + avant[k].intervalle >= 0) {
            CvtShortToStringTablature(t, label, FretteSigne(*signe) + avant[k].intervalle, CordeSigne(*signe));
        }
        std::strcat(texte, label);
    }
    if (texte[0] != 0) DessineTexteTablature(texte, int32_t(x) - LargeurTexteTablature(texte), y);
    texte[0] = 0;
    for (int16_t k = 0; k < nbApres && k < kNbGraceNotes; k++) {
        const int frette = FretteSigne(*signe) + apres[k].intervalle;
        if (frette < 0) continue;
        char label[16];
        std::snprintf(label, sizeof label, "%s%d", k > 0 ? "," : "", frette);
        std::strcat(texte, label);
    }
    if (texte[0] != 0) DessineTexteTablature(texte, int32_t(x) + Zoom(8), y);
    ResetTexteTablature();
}

void AfficheCurseurTablatureGuitare(PorteeHandle staff, const BigPt* point, Signe* signe, short look)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || point == nullptr || signe == nullptr || (*staff)->partition == nullptr) return;
    Point ecran{};
    CvtPtRubanEnPtEcran((*(*staff)->partition)->document, *point, &ecran, nullptr);
    const int32_t haut = HautEcranTablature(staff, t);
    const float pas = t->interligneEcran;
    if (signe->hauteur < 0) {
        TextFontMusicale(staff, 72);
        TraceSilence(ecran.h, Sature16(int32_t(float(haut) + pas)), signe->duree);
        ResetTexteTablature();
        return;
    }
    Signe essai = *signe;
    const short hauteur = CvtRubanToNoteTablatureGuitare(staff, point, &essai);
    (void)hauteur;
    const int corde = GlobalPosCordeTablature;
    char texte[kTailleLabelTablature];
    CvtShortToStringTablature(t, texte, GlobalPosCaseTablature, corde);
    const TextStyle& style = pref.stylesTexte[kStyleChiffresTablature];
    FontInfo info{};
    if (look == 0) {
        TextLookZoom(nullptr, style.tsFont, short(t->tailleChiffres + 2), short(t->styleTexte & ~(8 | 16)));
        GetFontInfo(&info);
    } else {
        SetForeColorSigne(staff, t->couleurChiffres);
        TextLookZoom(nullptr, style.tsFont, t->tailleChiffres, t->styleTexte);
        if (t->styleLabels == kLabelsLuth) GetFontInfo(&info);
    }
    int32_t y = int32_t(float(haut) + float(corde) * pas + pas / 2.0f) - info.descent;
    if (t->decalageLabels != 0) y += Zoom(t->decalageLabels);
    DessineTexteTablature(texte, ecran.h, y);
    ResetTexteTablature();
}

void InstalleVecteursTraceGuitare(VecteursTablature* v)
{
    v->traceArmature = TraceArmatureTablatureGuitare;
    v->traceClefChange = TraceClefChangeTablatureGuitare;
    v->traceFond = TraceFondTablatureGuitare;
    v->traceBarre = TraceBarreTablatureGuitare;
    v->traceNote = TraceNoteTablatureGuitare;
    v->traceGraceNotes = TraceGraceNotesTablatureGuitare;
    v->afficheCurseur = AfficheCurseurTablatureGuitare;
}
