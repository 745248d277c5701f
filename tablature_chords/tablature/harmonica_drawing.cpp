// The harmonica kind's drawing slots and symbols. Main thread (drawing).
#include "tablature_chords/tablature/harmonica_drawing.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/grace_positions.h"
#include "notation/notes/note_driver.h"
#include "notation/notes/note_tables.h"
#include "notation/staves/signatures.h"
#include "notation/staves/stem_lengths.h"
#include "platform/files/preferences.h"
#include "platform/files/resource_files.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/patterns.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon_screen.h"
#include "score/conversions/screen_areas.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/fretted_labels.h"
#include "tablature_chords/tablature/harmonica_geometry.h"
#include "tablature_chords/tablature/harmonica_model.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_pens.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr short kCouleurSelection = 225;
constexpr uint16_t kFlagSelectionne = 0x0040;
constexpr short kNoirQuickDraw = 33;
constexpr short kListeLegendes = 1042;
constexpr int kNiveauSurSouffle = 7;

// The thicknesses the drawing takes from the engraving style, in quarter points: the tablature's
// lines as the staff lines, its bar lines as the thin bar lines, the symbols' strokes as stems
// (A) and, for the triangles, as staff lines (B).
constexpr int kGraphiqueLignesTablature = kGraphiqueLignesPortee;
constexpr int kGraphiqueSymboleA = kGraphiqueLargeurTige;
constexpr int kGraphiqueSymboleB = kGraphiqueLignesPortee;

void CouleurSigneHarmonica(PorteeHandle staff, const Tablature* t, const Signe* signe, bool grace)
{
    if (grace && (signe->flags & kFlagSelectionne) != 0) {
        SetForeColor(kCouleurSelection);
        return;
    }
    const short c = t->couleurChiffres != 0 ? t->couleurChiffres : CouleurSigne(*signe);
    SetForeColorSigne(staff, c > 0 ? c : CouleurPorteeTablature(staff));
}

void FonteLabels(const Tablature* t, int taille)
{
    TextLookZoom(nullptr, pref.stylesTexte[kStyleChiffresTablature].tsFont, short(taille), t->styleTexte);
}

bool ModeleACoulisse(const Tablature* t)
{
    ModeleHarmonica m;
    return ModeleHarmonicaEnUsage(t->harmonica, &m) && m.coulisse != 0;
}

// A length of k symbol units in pixels, the unit being a twelfth of the spacing in points.
struct Unites {
    float u;
    int32_t operator()(float k) const { return Zoom(int32_t(k * u)); }
};

void Trait(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    MoveTo(Sature16(x0), Sature16(y0));
    LineTo(Sature16(x1), Sature16(y1));
}

void Ovale(int32_t gauche, int32_t haut, int32_t droite, int32_t bas)
{
    Rect r{Sature16(haut), Sature16(gauche), Sature16(bas), Sature16(droite)};
    FrameOval(&r);
}

void Triangle(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy, bool plein)
{
    PolyHandle p = OpenPoly();
    if (p == nullptr) return;
    MoveTo(Sature16(ax), Sature16(ay));
    LineTo(Sature16(bx), Sature16(by));
    LineTo(Sature16(cx), Sature16(cy));
    LineTo(Sature16(ax), Sature16(ay));
    ClosePoly();
    if (plein) PaintPoly(p);
    FramePoly(p);
    KillPoly(p);
}

// The symbol and the slide circle of an action at x, as a note and the cursor draw them.
void TraceActionHarmonica(PorteeHandle staff, const Tablature* t, const LignesHarmonica& l, short montant,
                          int souffle, int niveau, const char* texte, short xTexte, short yTexte, short x)
{
    short coulisse = 0;
    if (niveau != 0 && ModeleACoulisse(t)) {
        if ((t->harmonica.options & kHarmonicaCercleCoulisse) != 0) {
            AfficheTigeCercle(texte, xTexte, yTexte);
            niveau = 0;
        } else {
            coulisse = 1;
        }
    }
    short y;
    switch (t->harmonica.styleDisposition) {
    case 0: y = l.premiere; break;
    case 1: y = niveau != 0 ? l.premiere : l.seconde; break;
    case 2: y = souffle != 0 ? l.premiere : l.seconde; break;
    default: return;
    }
    (void)staff;
    TraceSymbole(short(t->harmonica.styleSymboles), short(t->interligneEcran), short(souffle), x, y, coulisse,
                 short(niveau), montant);
}

}  // namespace

void AfficheTigeCercle(const char* texte, short x, short y)
{
    const int16_t a = MotGraphique(GModeGraphique, kGraphiqueSymboleA);
    PenSizeZoom(a, a, 288);
    FontInfo info{};
    GetFontInfo(&info);
    const int32_t w = LargeurTexteTablature(texte);
    const int32_t d = std::max<int32_t>(w, info.ascent + info.descent);
    const int32_t diametre = d + Zoom(4);
    const int32_t cx = x + (w + Zoom(2)) / 2, cy = y - (info.descent + Zoom(2) / 2);
    Ovale(cx - diametre / 2, cy - diametre / 2, cx + diametre / 2, cy + diametre / 2);
    PenNormal();
}

void TraceSymbole(short style, short interligne, short souffle, short x, short y, short coulisse, short niveau,
                  short montant)
{
    const Unites U{float(DeZoom(interligne)) / 12.0f};
    const int16_t epaisseur =
        MotGraphique(GModeGraphique, style == 2 || style == 3 ? kGraphiqueSymboleB : kGraphiqueSymboleA);
    const short plume = short(U.u * float(epaisseur));
    PenSizeZoom(plume, plume, 288);
    const int32_t x0 = x - U(5);
    const int32_t s = interligne;
    if (niveau < 0 || niveau > kNiveauSurSouffle) niveau = 0;
    if (coulisse != 0) {
        // The slide pushed in: a bar one spacing high with an arrow pointing left from its middle.
        const int32_t bx = x0 + (style == 3 && souffle == 0 ? U(20) : U(16));
        Trait(bx, y, bx, y - s);
        const int32_t my = y - s / 2, pointe = bx - U(4);
        Trait(bx - U(2), my, pointe, my);
        Trait(pointe, my, pointe + U(2), my - U(2));
        Trait(pointe, my, pointe + U(2), my + U(2));
        niveau = 0;
    }
    const bool cercle = niveau == kNiveauSurSouffle;
    const int barres = cercle ? 0 : niveau;
    switch (style) {
    case 0: {
        const int32_t X = x0 + U(5);
        const int32_t ySigne = cercle ? y - U(3) : y - U(3.0f * float(niveau));
        DessineTexteTablature(souffle != 0 ? "+" : "-", souffle != 0 ? X : X + U(1), ySigne);
        for (int k = 1; k <= barres; k++) Trait(X - U(3), y - U(2.0f * float(k)), X - U(3) + U(10), y - U(2.0f * float(k)));
        if (cercle) Ovale(X + U(2), y - U(2), X + U(6), y + U(2));
        break;
    }
    case 1: {
        const int32_t X = x0 + U(8), Y = y + U(4), haut = Y - s;
        Trait(X, Y, X, haut);
        if (souffle == 0) {
            Trait(X, Y, X - U(3), Y - U(3));
            Trait(X, Y, X + U(3), Y - U(3));
            for (int k = 1; k <= barres; k++) Trait(X - U(4), haut + U(2.0f * float(k)), X - U(4) + U(5), haut + U(2.0f * float(k)));
            if (cercle) Ovale(X - U(2), haut - U(4), X + U(2), haut);
        } else {
            Trait(X, haut, X - U(3), haut + U(3));
            Trait(X, haut, X + U(3), haut + U(3));
            for (int k = 1; k <= barres; k++) Trait(X - U(4), Y - U(2.0f * float(k)), X - U(4) + U(5), Y - U(2.0f * float(k)));
            if (cercle) Ovale(X - U(2), Y, X + U(2), Y + U(4));
        }
        break;
    }
    case 2:
    case 3: {
        const int32_t X = x0 + U(1), Y = y + U(2), haut = Y - s;
        // Style 2 fills the draw's triangle, style 3 the blow's.
        const bool plein = (souffle == 0) == (style == 2);
        if (souffle == 0) {
            Triangle(X, haut, X + U(7), Y, X + U(14), haut, plein);
            for (int k = 1; k <= barres; k++) Trait(X, haut - U(2.0f * float(k)), X + U(14), haut - U(2.0f * float(k)));
            if (cercle) Ovale(X + U(5), haut - U(6), X + U(9), haut - U(2));
        } else {
            Triangle(X, Y, X + U(7), haut, X + U(14), Y, plein);
            for (int k = 1; k <= barres; k++) Trait(X, Y + U(2.0f * float(k)), X + U(14), Y + U(2.0f * float(k)));
            if (cercle) Ovale(X + U(5), Y + U(2), X + U(9), Y + U(6));
        }
        break;
    }
    case 4: {
        const int32_t X = x0 + U(5);
        const bool descend = (souffle != 0) == (montant != 0);
        const int32_t Y = descend ? y + U(4) : y - s + Zoom(2);
        for (int k = 0; k < barres; k++) {
            const int32_t yb = descend ? Y + U(2.0f * float(k)) : Y - U(2.0f * float(k));
            Trait(X - U(3), yb, X - U(3) + U(10), yb);
        }
        if (cercle) Ovale(X + U(2), Y - U(2), X + U(6), Y + U(2));
        break;
    }
    default: break;
    }
    PenNormal();
}

void TraceFondTablatureHarmonica(PorteeHandle staff, const Rect*, const Rect* clip, short, short)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || clip == nullptr) return;
    ReCalculeInterneGraphTablatureHarmonica(staff);
    if (t->harmonica.lignesAffichees == 0) return;
    CouleurLignesTablature(staff, t);
    PenSizeZoom(1, MotGraphique(GModeGraphique, kGraphiqueLignesTablature), 288);
    LignesHarmonica l;
    const short sens = CalculePosLigneHarmonica(1, staff, 0, &l);
    const int32_t z = Zoom(2);
    auto Ligne = [&](int32_t y) { Trait(clip->left, y + z, clip->right, y + z); };
    if (t->harmonica.styleSymboles == 4) {
        Ligne(sens < 0 ? l.seconde : l.premiere);
    } else {
        CarboniseSetPatGray();
        Ligne(l.bord);
        if (l.premiere != l.bord) Ligne(l.premiere);
        if (l.seconde != l.premiere) Ligne(l.seconde);
        if (sens < 0) Ligne(l.troisieme);
    }
    PenNormal();
}

void TraceBarreTablatureHarmonica(PorteeHandle staff, short mesure, short x, short yDe, short yA)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || t->harmonica.lignesAffichees == 0) return;
    if (!PrepareBarreTablature(staff, t, mesure)) return;
    if (yDe == yA) {
        LignesHarmonica l;
        const short sens = CalculePosLigneHarmonica(1, staff, 0, &l);
        yDe = Sature16(int32_t(l.bord) + Zoom(2));
        yA = Sature16(int32_t(yDe) + sens * t->hauteurEcran);
    }
    Trait(x, yDe, x, yA);
    PenNormal();
}

void TraceArmatureTablatureHarmonica(PorteeHandle staff, const Rect* aire, int32_t temps, short, short traceDivision)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr) return;
    int32_t x = aire->left;
    if (t->afficherCapo != 0 && temps == 0) {
        CouleurLignesTablature(staff, t);
        ReCalculeInterneGraphTablatureHarmonica(staff);
        const TextStyle& entete = pref.stylesTexte[kStyleArmureTablature];
        TextLookZoom(nullptr, entete.tsFont, entete.tsSize, 0);
        LignesHarmonica l;
        const short sens = CalculePosLigneHarmonica(1, staff, 0, &l);
        const HarmonicaTablature& h = t->harmonica;
        short premiere = 0, seconde = 0;
        if (h.styleDisposition != 0) {
            if (h.styleSymboles == 4) {
                premiere = 6, seconde = 7;
                if (h.lignesAffichees != 0) {
                    PenSizeZoom(MotGraphique(GModeGraphique, kGraphiqueLignesTablature), 1, 288);
                    const int32_t y0 = (sens < 0 ? l.seconde : l.premiere) - Zoom(3);
                    Trait(x + Zoom(20), y0, x + Zoom(20), y0 + Zoom(12));
                    PenNormal();
                }
            } else if (h.styleDisposition == 1) {
                premiere = 1, seconde = 2;
            } else if (h.styleDisposition == 2) {
                premiere = 3, seconde = 4;
            }
        }
        if (premiere != 0) {
            DessineTexteTablature(GetOneString(kListeLegendes, premiere), x + Zoom(2), l.premiere);
            DessineTexteTablature(GetOneString(kListeLegendes, seconde), x + Zoom(2), l.seconde);
        }
        const char* trou = GetOneString(kListeLegendes, 5);
        const short largeur = LargeurTexteTablature(trou);
        if (h.styleSymboles != 4) DessineTexteTablature(trou, x + Zoom(2), l.troisieme);
        x += largeur;
        TextSize(9);
        TextFace(0);
    }
    if (traceDivision != 0 && (*staff)->typePortee == kPorteeTablature && (t->bitsAffichage & kTabAfficheSolfege) == 0) {
        ReCalculeInterneGraphTablatureHarmonica(staff);
        LignesHarmonica l;
        CalculePosLigneHarmonica(1, staff, 0, &l);
        PartitionHandle score = (*staff)->partition;
        DivisionTemporelle division;
        InitDivisionTemporelleStd(&division);
        CvtMesureEnDivisionTemporelle(score, CvtTempsEnMesure(score, temps), &division);
        TraceDivisionTemps(staff, Sature16(x + Zoom(6)), Sature16((int32_t(l.premiere) + l.seconde) / 2), -9999,
                           &division);
    }
    ResetTexteTablature();
}

void TraceNoteTablatureHarmonica(PorteeHandle staff, short x, short xMesure, int32_t index, Signe* signe,
                                 short indexEffet)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr) return;
    if (signe->hauteur == kSigneSilence) {
        if ((*staff)->typePortee != kPorteeTablature && (t->bitsAffichage & kTabAfficheSilences) != 0) {
            TextFontMusicale(staff, 72);
            TraceSilence(x, Sature16(int32_t(float(HautEcranTablature(staff, t)) + t->interligneEcran)), signe->duree);
        }
        ResetTexteTablature();
        return;
    }
    if (signe->hauteur <= 0) return;
    CouleurSigneHarmonica(staff, t, signe, false);
    FonteLabels(t, t->tailleChiffres);
    const uint8_t corde = uint8_t(CordeSigne(*signe));
    const int souffle = corde & 1, niveau = (corde >> 1) & 7, rang = corde >> 4;
    LignesHarmonica l;
    short sens = CalculePosLigneHarmonica(1, staff, short(souffle), &l);
    if (t->harmonica.styleSymboles == 4)
        sens = ((t->harmonica.options & kHarmonicaAutreCote) != 0) == (souffle != 0) ? 1 : -1;
    const float pas = t->interligneEcran;
    const short y = Sature16(int32_t(float(l.troisieme) + float(sens) * float(rang) * pas));
    char texte[kTailleLabelTablature];
    const int trou = FretteSigne(*signe);
    CalculeTexteTrouHarmonica(t, trou, texte);
    const short debut = Sature16(int32_t(x) + Zoom(3) - LargeurTexteTablature(texte) / 2);
    if (texte[0] != 0) DessineTexteTablature(texte, debut, y);
    // Only a chord's last member (or a single note) with a hole shows its action.
    if (rang == 0 && trou >= 0) TraceActionHarmonica(staff, t, l, short(sens < 0 ? 1 : 0), souffle, niveau, texte, debut, y, x);
    TraceExtraGraphiquesNote(staff, CvtIndexNoteEnTemps(staff, index), x, xMesure, 0,
                             CvtIndexNoteEnPosEcranLinTablature(staff, index), index, signe, 1, indexEffet,
                             (t = GetTablatureRecord(staff)) != nullptr ? t->tracerMarques : 0);
    ResetTexteTablature();
}

void TraceGraceNotesTablatureHarmonica(PorteeHandle staff, short x, short, short, int32_t, Signe* signe,
                                       short indexEffet)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr || t->harmonica.styleSymboles != 4) return;
    int16_t nbAvant = 0, nbApres = 0;
    TabGraceNote avant[kNbGraceNotes], apres[kNbGraceNotes];
    if (CalculeTabGraceNotes(staff, indexEffet, &nbAvant, &nbApres, avant, apres) == 0 || nbAvant <= 0) return;
    ModeleHarmonica m;
    if (!ModeleHarmonicaEnUsage(t->harmonica, &m)) return;
    TableNotesHarmonica table;
    ConstruitTableNotesHarmonica(t->harmonica, m, &table);
    FonteLabels(t, 2 * t->tailleChiffres / 3);
    CouleurSigneHarmonica(staff, t, signe, true);
    const int b = CordeSigne(*signe) & 1, g = FretteSigne(*signe);
    // The nearest hole of an action giving a pitch (the lowest on a tie), -1 for none.
    auto Proche = [&](int action, int hauteur) {
        int meilleur = -1;
        for (int h = 0; h < table.trous; h++)
            if (hauteur > 0 && table.notes[action][h] == hauteur &&
                (meilleur < 0 || std::abs(h - g) < std::abs(meilleur - g)))
                meilleur = h;
        return meilleur;
    };
    const int n = nbAvant < kNbGraceNotes ? nbAvant : kNbGraceNotes;
    int trous[kNbGraceNotes], actions[kNbGraceNotes];
    bool bends[kNbGraceNotes];
    for (int i = 0; i < n; i++) {
        const int p = signe->hauteur + avant[i].intervalle;
        bends[i] = false;
        actions[i] = b;
        trous[i] = p < 0 ? -1 : Proche(b, p);
        if (trous[i] < 0 && p >= 0 && (trous[i] = Proche(b, p + 1)) >= 0) bends[i] = true;
        if (trous[i] < 0 && p >= 0) {
            actions[i] = 1 - b;
            trous[i] = Proche(actions[i], p);
        }
    }
    const Unites U{float(DeZoom(short(t->interligneEcran))) / 12.0f};
    int32_t plume = x;
    for (int i = n - 1; i >= 0; i--) {
        char texte[kTailleLabelTablature];
        CalculeTexteTrouHarmonica(t, trous[i], texte);
        if (trous[i] < 0) std::strcpy(texte, "?");
        LignesHarmonica l;
        const short sens = CalculePosLigneHarmonica(1, staff, short(actions[i]), &l);
        plume -= LargeurTexteTablature(texte) + Zoom(4);
        DessineTexteTablature(texte, plume, actions[i] == 0 ? l.seconde : l.premiere);
        if (bends[i]) {
            const short e = short(float(MotGraphique(GModeGraphique, kGraphiqueSymboleA)) * U.u);
            PenSizeZoom(e, e, 288);
            const int32_t yb = sens < 0 ? l.troisieme - Zoom(8) : l.troisieme + Zoom(2);
            Trait(plume, yb, plume + Zoom(4), yb);
            PenNormal();
        }
    }
    ResetTexteTablature();
}

void AfficheCurseurTablatureHarmonica(PorteeHandle staff, const BigPt* point, Signe* signe, short look)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || point == nullptr || signe == nullptr || (*staff)->partition == nullptr) return;
    Point ecran{};
    CvtPtRubanEnPtEcran((*(*staff)->partition)->document, *point, &ecran, nullptr);
    if (signe->hauteur < 0) {
        TextFontMusicale(staff, 72);
        TraceSilence(ecran.h, Sature16(int32_t(float(HautEcranTablature(staff, t)) + t->interligneEcran)),
                     signe->duree);
        ResetTexteTablature();
        return;
    }
    const uint8_t corde = uint8_t(GlobalPosCordeTablature);
    const int souffle = corde & 1, niveau = (corde >> 1) & 7;
    LignesHarmonica l;
    short sens = CalculePosLigneHarmonica(1, staff, short(souffle), &l);
    if (t->harmonica.styleSymboles == 4)
        sens = ((t->harmonica.options & kHarmonicaAutreCote) != 0) == (souffle != 0) ? 1 : -1;
    char texte[kTailleLabelTablature];
    const int trou = GlobalPosCaseTablature;
    if (trou >= 1 && trou <= kNbTrousHarmonica)
        CalculeTexteTrouHarmonica(t, trou - 1, texte);
    else
        std::strcpy(texte, "?");
    if (look == 0) {
        TextLookZoom(nullptr, pref.stylesTexte[kStyleChiffresTablature].tsFont, t->tailleChiffres, 0);
        ForeColor(kNoirQuickDraw);
    } else {
        SetForeColorSigne(staff, t->couleurChiffres);
        FonteLabels(t, t->tailleChiffres);
    }
    DessineTexteTablature(texte, ecran.h, l.troisieme);
    TraceActionHarmonica(staff, t, l, short(sens < 0 ? 1 : 0), souffle, niveau, texte, ecran.h, l.troisieme, ecran.h);
    ResetTexteTablature();
}

void InstalleVecteursTraceHarmonica(VecteursTablature* v)
{
    v->traceArmature = TraceArmatureTablatureHarmonica;
    v->traceFond = TraceFondTablatureHarmonica;
    v->traceBarre = TraceBarreTablatureHarmonica;
    v->traceNote = TraceNoteTablatureHarmonica;
    v->traceGraceNotes = TraceGraceNotesTablatureHarmonica;
    v->afficheCurseur = AfficheCurseurTablatureHarmonica;
}
