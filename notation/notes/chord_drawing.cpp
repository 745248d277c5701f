// Chord drawing: heads, shape notes, dots and accidentals.
#include "notation/notes/chord_drawing.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/engraver.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/mark_drawing.h"
#include "notation/notes/measure_rests.h"
#include "notation/notes/note_driver.h"
#include "notation/notes/note_heads.h"
#include "notation/notes/note_values.h"
#include "notation/pages/display_modes.h"
#include "notation/staves/accidentals.h"
#include "notation/staves/signatures.h"
#include "notation/staves/staff_types.h"
#include "notation/staves/stem_lengths.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/sign_conversions.h"
#include "score/editing/links.h"
#include "score/editing/staff_management.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

const uint8_t kFormesNotes[6][7] = {
    {8, 0, 5, 8, 0, 5, 2},      // four shapes
    {1, 9, 2, 8, 0, 5, 10},     // seven shapes of the first system
    {11, 12, 2, 8, 0, 5, 1},
    {14, 15, 2, 8, 0, 5, 16},
    {17, 18, 2, 8, 0, 5, 19},
    {20, 21, 2, 8, 0, 5, 11},
};

namespace {
constexpr int kMotEcartColonnes = 4;   // sixteenths of an interline
constexpr int kMotEcartVertical = 5;
constexpr int kMotEspacePoints = 8;    // sixths of a point
constexpr int kMotDecalagePoints = 9;
constexpr int kMotChutePoints = 10;
constexpr int kMotTaillePoints = 11;

constexpr uint8_t kGlyphePoint = 0x2E;
constexpr uint8_t kGlyphePauseVide = 0xB7;
constexpr uint8_t kGlyphesAlteration[6] = {0x6E, 0x23, 0, 0x62, 0xDC, 0xBA};
constexpr uint8_t kOptionSansAlteration = 0x20;

int32_t Mot(int k) { return MotGraphique(GModeGraphique, k); }

bool DirectionSigne(const Signe& s) { return (s.flags & kFlagTigeEnBas) != 0; }

int32_t NbEntrees(EltMesureHandle t)
{
    return t != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure)) : 0;
}

// The beat unit at which secondary beams break.
int32_t UniteDecoupe(PartitionHandle score, int32_t mesure)
{
    DivisionTemporelle d;
    std::memset(&d, 0, sizeof d);
    CvtMesureEnDivisionTemporelle(score, mesure, &d);
    const int32_t a = d.numerateurAffiche, b = d.numerateurAjoute, c = d.denominateurAffiche;
    const int32_t longueur = c != 0 ? LMulDiv(a + b, kDureeRonde, c) : CvtMesureEnDureeMesure(score, mesure);
    const int32_t temps = GetNbBeat(a) + GetNbBeat(b);
    const int32_t beat = temps != 0 ? longueur / temps : longueur;
    int32_t unite = c != 0 ? kDureeRonde / c : 2 * beat;
    if (unite != 0 && beat / unite == 1) unite /= 2;
    return unite;
}

// A sign that leaves its beam to the next chord unjoined: in a tuplet that asks for it.
bool TupletNonLie(const Signe& s)
{
    const Nuplet& n = NupletSigne(s);
    return EstNupletVrai(n) && (n.options & kNupletNonLie) != 0;
}

// The accidental's width in points at the current music font.
int16_t LargeurAlteration(uint8_t code)
{
    if (code > 5 || code == 2) return 0;
    return Sature16(DeZoom(CharWidthCaractereMusical(kGlyphesAlteration[code])));
}

// The shape a note takes on a staff with shape notes.
uint8_t FormeNote(PorteeHandle staff, Signe* s, int32_t index, int32_t temps)
{
    const short systeme = FormesNotesPortee(staff);
    if (systeme == 0 || FormeTeteSigne(*s) != 0 || s->hauteur < 0) return FormeTeteSigne(*s);
    Tonalite tonalite;
    CvtTempsEnTonalite(staff, temps, &tonalite);
    const short standard = CvtTonaliteEnTonaliteStd(&tonalite);
    if (standard >= 0) CvtTonaliteStdEnTonalite(standard, 1, &tonalite);
    short pas = short(PasDiatonique(s->hauteur));
    uint8_t affichee = 2;
    CalcPosAlterationFnNote(staff, s, &pas, &affichee, index, temps);
    const int degre = ((pas - tonalite.degreTonique) % 7 + 7) % 7;
    return kFormesNotes[systeme - 1][degre];
}

// Dots of one piece line up at the piece's rightmost dot start; then dots that would touch a
// neighbour's move down one interline.
void PlacePoints(float interligne)
{
    Corps* c = Corps0();
    if (c == nullptr || nbCorps == 0) return;
    if (nbCorps > 1) {
        for (int16_t piece = 0;; piece++) {
            bool trouve = false;
            float xMax = -1e9f;
            for (int k = 0; k < nbCorps; k++) {
                if (c[k].piece != piece) continue;
                trouve = true;
                if (c[k].nbPoints > 0) xMax = std::max(xMax, std::trunc(c[k].xPoints));
            }
            if (!trouve) break;
            if (xMax > -1e9f)
                for (int k = 0; k < nbCorps; k++)
                    if (c[k].piece == piece && c[k].nbPoints > 0) c[k].xPoints = xMax;
        }
    }
    // Each record moves at most once, so the walk ends.
    for (bool bouge = true; bouge;) {
        bouge = false;
        for (int i = 0; i < nbCorps && !bouge; i++) {
            if (c[i].marque != 0 || c[i].nbPoints == 0) continue;
            for (int j = 0; j < nbCorps; j++) {
                if (j == i || c[j].nbPoints == 0) continue;
                if (std::fabs(c[j].xCorps - c[i].xCorps) < 2 * interligne && c[j].yCorps <= c[i].yCorps &&
                    std::fabs(std::trunc(c[j].yPoints) - std::trunc(c[i].yPoints)) < 2.0f * interligne / 3.0f) {
                    c[i].yPoints += interligne;
                    c[i].marque = 1;
                    bouge = true;
                    break;
                }
            }
        }
    }
}

// Accidentals in columns: each column takes, top down, the accidentals far enough below the last
// one placed; the others open a column further left.
void PlaceAlterations(float interligne)
{
    Corps* c = Corps0();
    if (c == nullptr || nbCorps == 0) return;
    float xMinCorps = 1e9f;
    for (int k = 0; k < nbCorps; k++) xMinCorps = std::min(xMinCorps, std::trunc(c[k].xCorps));
    struct Candidat {
        int k;
        float x, y;
        bool place;
    };
    Candidat cand[512];
    int n = 0;
    for (int k = 0; k < nbCorps && n < 512; k++)
        if (c[k].alteration != 2) cand[n++] = {k, c[k].xAlteration + (xMinCorps - c[k].xCorps), c[k].yAlteration, false};
    if (n == 0) return;
    float colonne = 1e9f;
    for (int k = 0; k < n; k++) colonne = std::min(colonne, cand[k].x);
    const float degagement = interligne * float(Mot(kMotEcartVertical)) / 16.0f;
    const float pasColonne = interligne * (float(Mot(kMotEcartColonnes)) / 16.0f + 1.0f);
    int restants = n;
    float dernier = -32767.0f;
    while (restants > 0) {
        int choix = -1;
        for (int k = 0; k < n; k++) {
            if (cand[k].place || cand[k].x < colonne || cand[k].y <= dernier + degagement) continue;
            if (choix < 0 || std::fabs(cand[k].y - dernier) < std::fabs(cand[choix].y - dernier)) choix = k;
        }
        if (choix < 0) {
            colonne -= pasColonne;
            dernier = -32767.0f;
            continue;
        }
        cand[choix].place = true;
        cand[choix].x = colonne;
        dernier = std::trunc(cand[choix].y);
        restants--;
    }
    for (int k = 0; k < n; k++) c[cand[k].k].xAlteration = cand[k].x;
}

// The dot shift past a flag is skipped when a stem-down voice of the first staff of the merged
// group shares the time with the same value.
bool VoixBasMemeTemps(PorteeHandle staff, const Signe* signes, int32_t index, int32_t temps)
{
    if (staff == nullptr || (*staff)->signes == nullptr || signes != *(*staff)->signes) return false;
    const int32_t nb = (*staff)->nbSignes;
    if (index < 0 || index >= nb) return false;
    const Signe& s = signes[index];
    if (PorteeHandle premiere = CvtPorteeEnPorteeDebutFusion(staff); premiere != nullptr && premiere != staff) {
        // A later staff of a merged run looks at its first staff's signs starting at the time.
        if ((*premiere)->signes == nullptr) return false;
        const int32_t n = (*premiere)->nbSignes;
        int32_t k = CvtTempsEnIndexNote(premiere, temps);
        if (k >= n || CvtIndexNoteEnTemps(premiere, k) != temps) return false;
        for (const Signe* o = *(*premiere)->signes; k < n; k++) {
            if (o[k].hauteur == s.hauteur && o[k].duree == s.duree && DirectionSigne(o[k]) &&
                FormeTeteSigne(o[k]) != kFormeAucune)
                return true;
            if ((o[k].flags & kFlagAccord) == 0) break;
        }
        return false;
    }
    auto pareil = [&](int32_t k) {
        const Signe& o = signes[k];
        return k != index && o.hauteur == s.hauteur && o.duree == s.duree && DirectionSigne(o) &&
               FormeTeteSigne(o) != kFormeAucune;
    };
    // Only the signs around this one can start at its time: walk out from it both ways while the
    // start times stay at `temps` (a chord's time moves on after its last member), rather than
    // summing the staff from its first sign at every chord.
    int64_t t = temps;
    for (int32_t k = index - 1; k >= 0; k--) {
        if ((signes[k].flags & kFlagAccord) == 0) t -= signes[k].duree;
        if (t < temps) break;
        if (t == temps && pareil(k)) return true;
    }
    t = temps;
    for (int32_t k = index + 1; k < nb; k++) {
        if ((signes[k - 1].flags & kFlagAccord) == 0) t += signes[k - 1].duree;
        if (t > temps) break;
        if (t == temps && pareil(k)) return true;
    }
    return false;
}

void DessinePointsEtAlterations(PorteeHandle staff, bool decalePoints)
{
    Corps* c = Corps0();
    const int32_t taille = (*staff)->affichage.tailleSymboles;
    const float u = (*staff)->miseEnPage.interligne / 6.0f;
    for (int k = 0; k < nbCorps; k++) {
        c = Corps0();
        const Corps r = c[k];
        SetForeColor(r.couleur);
        TextFontMusicale(staff, Sature16(taille * r.taille / 100));
        if (r.nbPoints > 0) {
            float x = r.xPoints;
            if (decalePoints && r.dureeAffichee < kDureeNoire) x += float(Zoom(Mot(kMotDecalagePoints)) / 6);
            const float y = r.yPoints + float(Zoom(Mot(kMotChutePoints)) / 6);
            const int16_t taillePoints = int16_t(Mot(kMotTaillePoints));
            if (taillePoints != 100 && taillePoints > 0)
                TextFontMusicale(staff, Sature16(int64_t(taille) * r.taille * taillePoints / 10000));
            MoveTo(Sature16(int32_t(x)), Sature16(int32_t(y)));
            for (int d = 0; d < r.nbPoints; d++) {
                DrawCharMusical(kGlyphePoint);
                Move(short(Zoom(Mot(kMotEspacePoints)) / 6), 0);
            }
            TextFontMusicale(staff, Sature16(taille * r.taille / 100));
        }
        if (r.alteration != 2 && r.alteration <= 5) {
            // A parenthesised accidental steps back by its closing parenthesis, which stood on the
            // head where the accidental alone would end.
            const int32_t ferme = r.parentheses != 0 ? CharWidthCaractereMusical(0x29) : 0;
            MoveTo(Sature16(int32_t(r.xAlteration) - r.largeurAlteration - ferme), Sature16(int32_t(r.yAlteration)));
            const short d6 = short(Zoom(int32_t(6 * u)));
            if (r.parentheses != 0) {
                if (r.becarreAvant != 0)
                    Move(short(Zoom(int32_t(-14 * u))), d6);
                else
                    Move(short(Zoom(int32_t(-8 * u))), d6);
                DrawCharMusical(0x28);
                Move(r.becarreAvant != 0 ? d6 : short(0), short(-d6));
            }
            if (r.becarreAvant != 0) {
                Move(short(-d6), 0);
                DrawCharMusical(kGlyphesAlteration[0]);
                Move(short(Zoom(int32_t(u))), 0);
            }
            if (r.alteration == 5) Move(short(-Zoom(int32_t(u))), 0);
            DrawCharMusical(kGlyphesAlteration[r.alteration]);
            if (r.parentheses != 0) {
                Move(0, d6);
                DrawCharMusical(0x29);
            }
        }
    }
}

// The left edge of the chord's accidentals as DessinePointsEtAlterations draws them, with their
// parentheses and naturals in front (INT32_MAX when none is drawn).
int32_t GaucheAlterations(PorteeHandle staff)
{
    const Corps* c = Corps0();
    const float u = (*staff)->miseEnPage.interligne / 6.0f;
    int32_t gauche = INT32_MAX;
    for (int k = 0; c != nullptr && k < nbCorps; k++) {
        const Corps& r = c[k];
        if (r.alteration == 2 || r.alteration > 5) continue;
        int32_t x = int32_t(r.xAlteration) - r.largeurAlteration;
        if (r.parentheses != 0)
            x -= CharWidthCaractereMusical(0x29) + Zoom(int32_t((r.becarreAvant != 0 ? 14 : 8) * u));
        else if (r.becarreAvant != 0)
            x -= Zoom(int32_t(6 * u));
        gauche = std::min(gauche, x);
    }
    return gauche;
}

// The x of a whole rest centred in its measure, from the x of the measure's first position, at the
// sign's size (the music font is left at it).
int32_t XPauseCentree(PorteeHandle staff, int32_t x, const Signe& s, int32_t mesure)
{
    PartitionHandle score = (*staff)->partition;
    const int32_t largeur = CvtMesureEnTaillePixelEcran(score, mesure);
    const int32_t cle = CvtMesureEnTailleEcranClePixel(score, mesure);
    TextFontMusicale(staff, Sature16((*staff)->affichage.tailleSymboles * std::max<int>(GetTaillePourcentSigne(s), 1) / 100));
    return (largeur - cle) / 2 + cle + (x - CvtMesureEnMargeGaucheMesureEcran(score, mesure)) + Zoom(5) -
           CharWidthCaractereMusical(kGlyphePauseVide);
}

// The rest of an empty measure, centred in it.
void TracePauseVide(PorteeHandle staff, int16_t x, Signe* s, int32_t index, int32_t temps, int32_t mesure,
                    NoteVersEcran noteVersEcran)
{
    const int32_t xg = XPauseCentree(staff, x, *s, mesure);
    Signe pause = *s;
    pause.hauteur = kSigneSilence;
    pause.duree = kDureeRonde;
    uint8_t flags = 0;
    const short y = noteVersEcran(staff, temps, index, &pause, &flags);
    SetForeColor(CouleurNotesPortee(staff));
    MoveTo(Sature16(xg), Sature16(y + 1));
    DrawCharMusical(kGlyphePauseVide);
}
}  // namespace

short TraceCorpsAccord(PorteeHandle staff, int16_t x, int16_t xMesure, Signe* signes, int32_t* index, int32_t fin,
                       int32_t temps, int32_t mesure, uint8_t traceCorps, uint8_t sens, uint8_t passeAccroche,
                       uint8_t optionGrace, NoteVersEcran noteVersEcran, int16_t indexEffet, uint8_t etranger,
                       short precedentLie, Handle rectsCorps, uint8_t avecTablature, uint8_t* passes)
{
    (void)avecTablature;
    uint8_t sansPasses = 0;
    uint8_t& lesPasses = passes != nullptr ? *passes : sansPasses;
    lesPasses = 0;
    if (staff == nullptr || signes == nullptr || index == nullptr || *index >= fin || *index < 0) return 0;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr || noteVersEcran == nullptr) return 0;
    const int32_t i0 = *index;
    const bool propre = (*staff)->signes != nullptr && signes == *(*staff)->signes;

    // Measure context: the room to the bar line and the beat unit are looked up once the chord
    // is known to be drawn by this pass (three passes of four leave it to the others).
    int32_t place = 645120;
    int32_t unite = 0;
    bool placeMesure = mesure >= 0;
    const float interligne = (*staff)->miseEnPage.interligneEcran > 0 ? (*staff)->miseEnPage.interligneEcran : 6.0f;

    // Special signs.
    Signe& premier = signes[i0];
    if (premier.hauteur == kSigneBlanc) {
        *index = i0 + 1;
        lesPasses = 1 << 1;
        if (sens == 1 && passeAccroche == 0 && mesure >= 0 && PauseMesureVidePortee(staff) && !GrisePortee(staff) &&
            CvtMesureEnFondVisible(staff, short(mesure)) != 0 && temps == CvtMesureEnTemps(score, mesure) &&
            (*staff)->typePortee == kPorteeSolfege)
            TracePauseVide(staff, x, &premier, i0, temps, mesure, noteVersEcran);
        // stub: the grey bar of a blank, with the engraving style's grey-blanks flag, comes with the
        // marker drawing
        return 0;
    }
    if (premier.hauteur == kSigneRepeteDeuxMesures) {
        // At the end of the measure, half an interline below where the staff puts the sign.
        int32_t xFin = x;
        if (mesure >= 0) {
            const bool lineaire = IsModeEngraver(score, staff) == 0;
            const EltMesureHandle table = GetTabEltMesureEcran(score);
            const int32_t T = mesure < NbEntrees(table) ? (*table)[mesure].totalEngraver : 0;
            if (lineaire)
                xFin = x + CvtMesureEnPixelEcranDebutMesure(score, mesure + 1) - CvtMesureEnPixelEcran(score, mesure);
            else if (T > 0)
                xFin = x + int32_t(int64_t(CvtMesureEnTailleUtileMesureEcran(score, mesure)) * (T - premier.posEngraver) / T);
        }
        lesPasses = 0xF;
        uint8_t flags = 0;
        const short y = noteVersEcran(staff, temps, i0, &premier, &flags);
        TraceSymboleRepeteDeuxDernieresMesures(staff, Sature16(xFin), Sature16(y + interligne / 2));
        *index = i0 + 1;
        return 0;
    }
    const bool cachee = premier.hauteur == kSigneSilence && (premier.flags & kFlagAutreCote) != 0;
    if (cachee && IsTraceReperes(score) == 0) {
        *index = i0 + 1;
        return (premier.flags & kFlagBarreSuivante) != 0 && i0 + 1 < fin ? 1 : 0;
    }

    // Chord gathering.
    int32_t d = premier.duree;
    if (DureeAfficheeSigne(premier) > d) {
        d = DureeAfficheeSigne(premier);
        place = kSansLimite;
        placeMesure = false;
    }
    int32_t dernier = i0;
    while (dernier + 1 < fin && (signes[dernier].flags & kFlagAccord) != 0 && signes[dernier + 1].duree == d &&
           signes[dernier + 1].hauteur >= 0)
        dernier++;
    // The linked group around the chord, for the hook and beam questions.
    int32_t debutGroupe = i0, finGroupe = dernier;
    while (debutGroupe > 1 && (signes[debutGroupe - 1].flags & kFlagAccord) != 0) debutGroupe--;
    while (finGroupe + 1 < fin && (signes[finGroupe].flags & kFlagAccord) != 0) finGroupe++;
    bool accroche = false, lie = false;
    // Every sign of a run of like notes gets the same hook answer: it is asked once per run, and
    // not again once one run has a hook.
    int32_t finDemande = debutGroupe - 1;
    for (int32_t k = debutGroupe; k <= finGroupe; k++) {
        if (propre && fin > 1 && !accroche && k > finDemande) {
            int32_t finRun = k;
            if (HasAccrocheSpeciale(staff, signes, k, &finRun) != 0) accroche = true;
            finDemande = std::max(finRun, k);
        }
        const Signe& s = signes[k];
        if ((s.flags & kFlagBarreSuivante) != 0 && k + 1 < fin && signes[k + 1].hauteur != kSigneBlanc && !TupletNonLie(s))
            lie = true;
    }
    if (accroche) lie = false;
    if (rectsCorps != nullptr) {
        RetailleHandle(rectsCorps, int32_t(8 * (dernier - i0 + 1)));
        if (GetTailleHandle(rectsCorps) > 0) std::memset(*rectsCorps, 0, GetTailleHandle(rectsCorps));
    }

    // Pass filter: the passes that draw the chord, then whether this is one of them.
    {
        bool courant = DirectionSigne(signes[debutGroupe]);
        for (int32_t k = i0; k <= dernier; k++) {
            const Signe& s = signes[k];
            if (s.hauteur >= 0) courant = DirectionSigne(s);
            lesPasses = uint8_t(lesPasses | (1 << ((courant ? 1 : 0) + (accroche ? 2 : 0))));
        }
        if (fin <= 1) lesPasses &= 0x3;
        // Every sign of the chord was asked and none is a hook's end.
        if (propre && fin > 1 && !accroche) lesPasses |= kPassesSansAccroche;
    }
    const bool dessine = sens <= 1 && (lesPasses & (1 << (sens + (passeAccroche != 0 ? 2 : 0)))) != 0;
    if (!dessine) {
        *index = dernier + 1;
        return lie ? 1 : 0;
    }
    if (placeMesure) place = PlaceJusquaBarre(staff, mesure, temps);

    // Preparing.
    bool remetAccord = false;
    if (dernier == fin - 1 && (signes[dernier].flags & kFlagAccord) != 0) {
        signes[dernier].flags = uint16_t(signes[dernier].flags & ~kFlagAccord);
        remetAccord = true;
    }
    int16_t decalage = propre && etranger == 0 ? CalculeDecalageCorpsAccord(nullptr, staff, dernier) : 0;
    uint8_t nuplet[9];
    std::memcpy(nuplet, premier.nuplet, 9);
    for (int32_t k = i0 + 1; k <= dernier; k++)
        if (NupletN(signes[k].nuplet) > NupletN(nuplet) && NupletM(signes[k].nuplet[0]) != 0)
            std::memcpy(nuplet, signes[k].nuplet, 9);
    int32_t limite = kSansLimite;
    {
        bool toutes = true;
        int32_t plusPetite = kSansLimite;
        for (int32_t k = i0; k <= dernier; k++) {
            if (DureeAfficheeSigne(signes[k]) <= 0) toutes = false;
            else plusPetite = std::min(plusPetite, DureeAfficheeSigne(signes[k]));
        }
        if (toutes) limite = plusPetite;
    }
    uint8_t source = 0, dest = 0;
    if (propre && etranger == 0) {
        PorteeHandle autre = nullptr;
        source = GetLiaisonSourceNote(staff, i0, &autre, 1) != 0 ? 1 : 0;
        dest = GetLiaisonDestNote(staff, i0, &autre, 1) != 0 ? 1 : 0;
    }
    if (place <= 0) place = d;

    // Pieces. The chord's fitted arpeggio waits for the accidentals, to stand left of them.
    ArpegeRetenu arpege;
    ArpegeRetenu* const arpegeAvant = RetientArpeges(&arpege);
    nbCorps = 0;
    xMaxCorpsTrace = -32767;
    int32_t reste = d;
    int16_t numero = 0;
    int32_t tPiece = temps;
    int32_t mPiece = mesure;
    int32_t xPiece = x;
    int32_t xMesurePiece = xMesure;
    // In engraver spacing a later piece stands in the engraver's column for its time, moved from the
    // engraver's window x to this drawing's x by the measure start's difference.
    // Without the measure's x the correction is unknown and the time's distance stands in.
    const bool engraver = IsModeEngraver(score, staff) != 0 && mesure >= 0 && xMesure != -32768 &&
                          (*score)->document != nullptr;
    const int32_t correction = engraver ? xMesure - CvtMesureEnPosEcrDebutMesure((*score)->document, mesure) : 0;
    Handle listePieces = nullptr;  // the sign's pieces, made once for the chord when needed
    (void)precedentLie;
    int32_t derniereEntree = -1;
    int32_t tDebutPrecedent = tPiece;
    const int32_t finSysteme = FinSystemeSignes();
    for (int garde = 0; reste > 0 && garde < 1000; garde++) {
        // The first piece past the system's end is drawn, for the tie that runs to it; none after.
        if (numero > 0 && tDebutPrecedent > finSysteme) break;
        tDebutPrecedent = tPiece;
        AffCorps aff{};
        uint8_t atteint = 0;
        const int32_t voulu = std::min(reste, numero == 0 ? limite : kSansLimite);
        CalculeNotePossible(place, voulu, &atteint, nuplet, &aff, premier.hauteur);
        aff.piece = numero;
        if (FormeTeteSigne(premier) == kFormeValeurSuperieure && premier.duree >= kDureeRonde / 2) aff.nbBarres--;
        if (aff.affichee <= 0) break;
        const int32_t finPiece = tPiece + aff.affichee;
        const int32_t mFin = mPiece >= 0 ? CvtTempsEnMesure(score, finPiece - 1) : mPiece;
        FixeNuplet(nuplet, 1, 1);
        uint8_t barreSigne = (premier.flags & kFlagBarreSuivante) != 0 ? 1 : 0;
        uint8_t barreSuivante = barreSigne != 0 && !TupletNonLie(premier) ? 1 : 0;
        if (mFin != mPiece) barreSigne = barreSuivante = 0;
        uint8_t coupure = 0;
        // stub: the score keeps no secondary-beam setting yet; secondary beams never break
        const int16_t modeDecoupe = 0;
        // The beat unit is looked up only where a break may fall.
        if (modeDecoupe != 0 && unite == 0 && mesure >= 0) unite = UniteDecoupe(score, mesure);
        if (modeDecoupe != 0 && aff.nbBarres >= 3 && unite > 0 && mPiece >= 0 &&
            (tPiece - CvtMesureEnTemps(score, mPiece)) % unite == 0)
            coupure = 1;
        int32_t placeSuivante;
        if (DureeAfficheeSigne(premier) > premier.duree || SansCoupureBarrePortee(staff))
            placeSuivante = kSansLimite;
        else
            placeSuivante = mPiece >= 0 ? PlaceJusquaBarre(staff, mFin, finPiece) : 645120;

        // Heads.
        int16_t entree = -1;
        int32_t yHaut = 999999, yBas = -999999;
        bool premierTrace = true;
        const int32_t n = dernier - i0 + 1;
        for (int32_t pas = 0; pas < n; pas++) {
            const int32_t k = sens == 0 ? dernier - pas : i0 + pas;
            Signe& s = signes[k];
            const bool estNote = s.hauteur >= 0;
            const bool trace = accroche ? (passeAccroche != 0 && DirectionSigne(s) == (sens != 0))
                                        : (DirectionSigne(s) == (sens != 0) || !estNote);
            int16_t xTete = Sature16(xPiece + decalage);
            if (trace) {
                uint8_t position = 2;
                const short y = noteVersEcran(staff, tPiece, k, &s, &position);
                int16_t couleur;
                if ((s.flags & kFlagMarque) != 0)
                    couleur = kCouleurNoire;
                else if (GrisePortee(staff) || cachee)
                    couleur = kCouleurGrisee;
                else
                    couleur = CouleurSigne(s) > 0 ? CouleurSigne(s) : CouleurNotesPortee(staff);
                uint8_t forme;
                bool remplitMesure = false;
                if (!estNote) {
                    forme = 0;
                    const int32_t dureeMesure = mPiece >= 0 ? CvtMesureEnDureeMesure(score, mPiece) : 0;
                    const bool debutMesure = mPiece >= 0 && tPiece == CvtMesureEnTemps(score, mPiece);
                    // A rest whose one piece fills its measure is the measure's rest, whether or
                    // not the staff turns longer ones into whole rests: it stands in the middle.
                    remplitMesure = debutMesure && dureeMesure > 0 && aff.affichee == dureeMesure;
                    if (PauseMesurePortee(staff) && (OptionsSigne(s) & kOptionSansPauseMesure) == 0 && debutMesure &&
                        (aff.affichee == dureeMesure || reste == dureeMesure)) {
                        forme = 1;
                        if (aff.affichee < dureeMesure && placeSuivante <= reste) {
                            reste -= placeSuivante;
                            tPiece += placeSuivante;
                            placeSuivante = 0;
                        }
                    }
                } else {
                    forme = FormeNote(staff, &s, k, tPiece);
                }
                ParamCorps p;
                p.pointsAutreCote = (s.flags & kFlagPointsAutreCote) != 0;
                p.placeAlteration = 0;
                p.tracer = traceCorps;
                p.autreCote = (s.flags & kFlagAutreCote) != 0 && estNote;
                p.coteLiaison = (s.flags & kFlagPorteTige) != 0;
                p.type = s.hauteur;
                p.taille = GetTaillePourcentSigne(s);
                p.lieePrecedent = numero > 0 ? 1 : 0;
                p.option20 = (OptionsSigne(s) & kOptionSansAlteration) != 0 ? 1 : 0;
                p.forme = estNote ? forme : uint8_t(forme == 1 ? 1 : 0);
                p.largeurAlteration = LargeurAlteration(uint8_t(position & 7));
                int16_t deplacement = 0;
                p.deplacement = &deplacement;
                p.optionAccord = optionGrace;
                p.couleur = couleur;
                // A rest that stands for the whole measure stands in its middle, as the rest of an
                // empty measure does, not at the measure's first position.
                const int32_t xCorps = !estNote && (forme == 1 || remplitMesure) ? XPauseCentree(staff, xPiece, s, mPiece)
                                                                                 : xPiece + decalage;
                if (GetTaillePourcentSigne(s) != 0) {
                    xTete = TraceEtAjouteCorps(staff, mPiece, Sature16(xCorps), Sature16(y), &aff, position,
                                               (OptionsSigne(s) & 0x10) != 0 ? 1 : 0, sens, p);
                    if (rectsCorps != nullptr && GetTailleHandle(rectsCorps) >= uint32_t(8 * (k - i0 + 1))) {
                        const int32_t w = LargeurTetePortee(staff) * GetTaillePourcentSigne(s) / 100;
                        Rect r = {Sature16(y - w / 2 - 1), Sature16(xMaxCorpsTrace - w), Sature16(y + w / 2 + 1),
                                  Sature16(xMaxCorpsTrace)};
                        std::memcpy(*rectsCorps + 8 * (k - i0), &r, 8);
                    }
                }
                if (numero == 0 && xMesure != -32768) {
                    s.decalageTete = Sature16(xTete - xMesure);
                    s.flags = uint16_t(deplacement != 0 ? (s.flags | kFlagDeplace) : (s.flags & ~kFlagDeplace));
                }
                if (premierTrace && GetTaillePourcentSigne(s) > 0) {
                    int16_t xq = xTete;
                    if (TigeCentreePortee(staff)) xq = Sature16(sens == 0 ? xq - aff.largeurCorps / 2 : xq + aff.largeurCorps / 2);
                    // A hook segment arrives at the first piece and leaves from the last, and
                    // draws the stem there; the pieces between keep their own.
                    const bool derniere = reste - aff.affichee <= 0;
                    uint8_t seule = 1;
                    if ((numero == 0 && dest != 0) || (source != 0 && derniere)) seule = 0;
                    // The longa's glyph carries its stem: its entry draws none (a whole note's count).
                    const int16_t barres = aff.base >= kDureeQuadrupleRonde ? int16_t(-1) : aff.nbBarres;
                    entree = AjouteQueue(aff.largeurCorps, xq, barres, aff.base, sens, barreSuivante, barreSigne,
                                         coupure, modeDecoupe, source, dest, seule, k,
                                         CouleurSigne(s) > 0 ? CouleurSigne(s) : CouleurNotesPortee(staff),
                                         GetTaillePourcentSigne(s), (s.flags & kFlagMarque) != 0, &s);
                    derniereEntree = entree;
                }
                if (traceCorps != 0 && numero == 0 && estNote) {
                    const int16_t effet = propre ? s.indexParamEffet : indexEffet;
                    TraceExtraGraphiquesNote(staff, tPiece, xTete, xMesure, (position & 7) != 2 ? 1 : 0, y, k, &s, 0,
                                             effet, MarquesPortee(staff) ? 1 : 0);
                    TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
                }
                if (estNote) {
                    const bool deplace = (s.flags & (kFlagAutreCote | kFlagDeplace)) != 0;
                    const int32_t attache = y + GetOffsetYEcranTigeFnCorps(forme, sens, deplace ? 1 : 0);
                    const int32_t L = int32_t(float(GetTailleStdTigeNote(staff, &s, k, 0)) * float(GetTaillePourcentSigne(s)) *
                                              interligne / 620.0f);
                    int32_t bout = sens == 0 ? y - (L + Zoom(1)) : y + (L + Zoom(1));
                    if (GetLongueurTigeSigne(s) == 0 && TigesAuMilieuPortee(staff, optionGrace != 0)) {
                        const int32_t milieu = int32_t(BaseEcranPortee(staff) - 2 * interligne);
                        if (sens == 0 && bout > milieu) bout = milieu;
                        if (sens != 0 && bout < milieu) bout = milieu;
                    }
                    bool compte = true;
                    if ((source != 0 || dest != 0) && (s.flags & kFlagBarreSuivante) != 0 && !TupletNonLie(s))
                        compte = premierTrace && entree >= 0 && TabQueue[entree].tigeSeule != 0;
                    if (compte) {
                        yHaut = std::min({yHaut, attache, bout});
                        yBas = std::max({yBas, attache, bout});
                    }
                }
                if (s.duree == aff.affichee && NupletN(aff.nuplet) > 1 && NupletN(s.nuplet) < 2)
                    std::memcpy(s.nuplet, aff.nuplet, 9);
                premierTrace = false;
            }
            if (xMesure != -32768) {
                const int32_t dx = xTete - xMesure;
                s.decalageFin = Sature16(dx >= 32000 ? 32000 : dx);
            }
        }
        if (entree >= 0 && TabQueue != nullptr) {
            Queue& q = TabQueue[entree];
            q.yMin = yHaut;
            q.yMax = yBas;
            if (NupletN(aff.nuplet) < 2 && NupletM(aff.nuplet[0]) < 2)
                FixeNuplet(q.nuplet, 0, 0);
            else
                std::memcpy(&q.nuplet, aff.nuplet, 9);
        }

        reste -= aff.affichee;
        if (reste > 0) {
            const bool aLaBarre = atteint != 0 && mPiece >= 0;
            const EltMesureHandle table = GetTabEltMesureEcran(score);
            const bool suivanteTracee = !aLaBarre || mFin + 1 >= (*score)->nbMesures || mFin + 1 >= NbEntrees(table) ||
                                        (*table)[mFin + 1].etatGroupe != 1;
            if (suivanteTracee) {
                if (entree >= 0 && TabQueue != nullptr) TabQueue[entree].barreSuivante = 0;
                if (aLaBarre && xMesurePiece != -32768) xMesurePiece += CvtMesureEnTaillePixelEcran(score, mPiece);
                if (engraver && propre && mPiece >= 0) {
                    if (listePieces == nullptr) listePieces = CvtNoteEnListeNotesLieesBorne(staff, i0, 0, 0, 0);
                    int32_t tSuivant = finPiece;
                    if (listePieces != nullptr) {
                        const int32_t n = int32_t(GetTailleHandle(listePieces) / sizeof(Signe));
                        if (numero + 1 < n) tSuivant = reinterpret_cast<const Signe*>(*listePieces)[numero + 1].tempsDebut;
                    }
                    const int32_t mSuivante = CvtTempsEnMesure(score, tSuivant);
                    if (aLaBarre || mSuivante != mPiece) decalage = 0;
                    xPiece = EngraverCalculePosColEcrSelonListeNote(score, short(mSuivante), 0, 0, 0, tSuivant) +
                             correction;
                } else {
                    xPiece += CvtTempsEnPixelEcran(score, finPiece) - CvtTempsEnPixelEcran(score, tPiece);
                    if (aLaBarre) decalage = 0;
                }
            } else {
                reste = 0;
            }
        }
        tPiece = finPiece;
        // The next piece's measure, when there is a next piece.
        if (mPiece >= 0 && reste > 0) mPiece = CvtTempsEnMesure(score, tPiece);
        place = placeSuivante > 0 ? placeSuivante : reste;
        numero++;
    }
    (void)derniereEntree;
    if (listePieces != nullptr) DisposeHandleMem(listePieces);

    // Dots and accidentals.
    if (nbCorps > 0) {
        PlacePoints(interligne);
        PlaceAlterations(interligne);
        if (traceCorps != 0) {
            const bool lieAutour = lie || precedentLie != 0;
            const bool decale = sens == 0 && !lieAutour && !(accroche && passeAccroche != 0) &&
                                !VoixBasMemeTemps(staff, signes, i0, temps);
            DessinePointsEtAlterations(staff, decale);
        }
    }
    RetientArpeges(arpegeAvant);
    TraceArpegeRetenu(&arpege, nbCorps > 0 ? GaucheAlterations(staff) : INT32_MAX);
    if (remetAccord) signes[dernier].flags = uint16_t(signes[dernier].flags | kFlagAccord);
    *index = dernier + 1;
    return lie ? 1 : 0;
}
