// The plainchant staff's slots.
#include "notation/staves/gregorian_staff.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/layout/measure_numbers.h"
#include "notation/staves/neumes.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/signatures.h"
#include "notation/staves/staff_metrics.h"
#include "notation/staves/staff_types.h"
#include "platform/files/paths.h"
#include "platform/graphics/big_rect.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/links.h"
#include "score/editing/staff_management.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "score/signature_widths.h"
#include "score/upcalls.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>

namespace {
// Gives a plainchant staff its behaviour: InitPorteeGregorien clears the staff's slot table and
// points it at the functions here, which draw the lines, clef, key, custos and measure number and
// turn pitches into heights and back. Screen and ribbon share one height formula, NoteEnY, fed
// with the base and interline of the scale wanted, and Ruban2NoteGregorien runs it backwards. The
// functions that walk the slurs forward carry the identifier of the one open slur from sign to
// sign, 0 meaning none. ValidePartitionGregorienne removes nested slurs, which that single
// identifier could not follow.
int32_t Mot(int k) { return MotGraphique(GModeGraphique, k); }
short CouleurNotes(PorteeHandle staff) { return (*staff)->fichier.couleurs[1]; }
short CouleurLignes(PorteeHandle staff) { return (*staff)->fichier.couleurs[0]; }

void InitGregorien(PorteeHandle staff)
{
    // The font calls below act on the current port, so a temporary one takes them and the former
    // port is put back at the end when there was one.
    CGrafPtr ancien = SetPortTemporaire();
    InitTaillePortee(staff);
    TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
    (*staff)->affichage.largeurZoneCle = Sature16(Zoom(59));
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
}

void TraceFondGregorien(PorteeHandle staff, const Rect* aire, short, const Rect* clip, int32_t, short)
{
    if (staff == nullptr || aire == nullptr) return;
    Rect visible = *aire;
    if (clip != nullptr && !SectRect(aire, clip, &visible)) return;
    FixeEpaisseurCouleur(1, short(Mot(kGraphiqueLignesPortee)), 288, CouleurLignes(staff));
    const int32_t i = int32_t((*staff)->miseEnPage.interligneEcran);
    int32_t y = int32_t(BaseEcranPortee(staff)) + 5 * i;
    for (short ligne = -5; ligne <= 10; ligne++, y -= i) {
        if (IsAfficheLignePortee(staff, ligne) == 0) continue;
        MoveTo(visible.left, Sature16(y));
        LineTo(visible.right, Sature16(y));
    }
    PenNormal();
}

// Height of a sign on either scale: base and i carry the scale, and ecran only chooses how a
// rest's offset is zoomed. A null sign gives the base itself with flags 0. Callers read the low
// three bits of flags as the accidental to show.
short NoteEnY(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags, float base, float i,
              bool ecran)
{
    if (signe == nullptr) {
        if (flags != nullptr) *flags = 0;
        return Sature16(int32_t(base));
    }
    float y;
    uint8_t f = 2;
    if (!EstNote(*signe)) {
        // The rest's offset is in points, raised on the page or the ribbon scale.
        const int32_t points = GetDecalageSilenceSigne(*signe);
        const int32_t decalage =
            ecran || (*staff)->partition == nullptr ? Zoom(points) : ZoomRuban((*staff)->partition, points);
        // A rest stands two interlines above the base before its own offset: base 100, interline 8
        // and no offset give 84.
        y = base - 2 * i - float(decalage);
    } else {
        // The pitch of the base line is looked up at temps, so the same note moves when that
        // reference changes along the staff. Callers must pass the time whose reference they want,
        // which need not be the sign's own time.
        const int32_t reference = PasDiatonique(CvtTempsEnNoteDeBase(staff, temps));
        short pas = short(PasDiatonique(CodeTypeSigne(*signe)));
        // Without the note spelling a note stands on its sharp-spelled step and shows nothing.
        uint8_t affichee = 2;
        if (gScoreUpcalls.calcPosAlterationFnNote != nullptr)
            gScoreUpcalls.calcPosAlterationFnNote(staff, signe, &pas, &affichee, index, temps);
        f = affichee;
        // One diatonic step is half an interline, and higher steps get a smaller y. With base 100,
        // interline 8, reference 28 and step 30, y is 100 - 2 * 4 = 92.
        y = base + float(reference - pas) * i * 0.5f;
    }
    if (flags != nullptr) *flags = f;
    return Sature16(int32_t(y));
}

short Note2EcrGregorien(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags)
{
    if (staff == nullptr) return 0;
    return NoteEnY(staff, temps, index, signe, flags, BaseEcranPortee(staff), (*staff)->miseEnPage.interligneEcran,
                   true);
}

float BaseRuban(PorteeHandle staff)
{
    const BlocRuban& r = (*staff)->ruban;
    // The two parts are added in 64 bits so that the sum cannot overflow before it becomes a
    // float.
    return float(int64_t(r.aireRubanHaut) + r.decalageHaut);
}

short Note2RubanGregorien(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags)
{
    if (staff == nullptr) return 0;
    return NoteEnY(staff, temps, index, signe, flags, BaseRuban(staff), (*staff)->ruban.interligneRuban, false);
}

// The pitch of a step in C major with an accidental code (1 sharp, 3 flat, 4 double sharp, 5
// double flat), for when the note spelling is not there.
int8_t HauteurDuPas(int32_t pas, uint8_t alteration)
{
    static constexpr int8_t kDemiTons[7] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int8_t kDecalage[8] = {0, 1, 0, -1, 2, -2, 0, 0};
    // Seven steps make an octave of twelve semitones: step 30 is 4 * 12 + 4 = 52, or 53 with code
    // 1. The step must not be negative, since its remainder indexes the table; the mask keeps the
    // accidental code within its eight entries.
    const int32_t h = (pas / 7) * 12 + kDemiTons[pas % 7] + kDecalage[alteration & 7];
    // The accidental can push an end step out of range: step 0 with a flat gives -1 and becomes 0,
    // step 74 with a sharp gives 128 and becomes 127.
    return int8_t(std::clamp<int32_t>(h, 0, 127));
}

short Ruban2NoteGregorien(PorteeHandle staff, const BigPt* point, uint8_t code, Signe* signe, short)
{
    // Code 99 asks for a rest, and missing arguments are answered the same way: the sign becomes a
    // rest whose low spelling bits are 2, its other spelling bits are kept, and -1 is returned.
    if (code == 99 || staff == nullptr || point == nullptr || (*staff)->partition == nullptr) {
        if (signe != nullptr) {
            signe->hauteur = kSigneSilence;
            signe->orthographe = uint8_t((signe->orthographe & ~7) | 2);
        }
        return -1;
    }
    const int32_t t = CvtPixelRubanEnTemps((*staff)->partition, point->h);
    const float i = (*staff)->ruban.interligneRuban;
    const int32_t reference = PasDiatonique(CvtTempsEnNoteDeBase(staff, t));
    // Inverse of the formula in NoteEnY: with base 100 and interline 8, a point at 92 gives -8 /
    // -4 = 2 steps above the reference. A zero interline would divide by zero, so the reference
    // step is used instead.
    int32_t pas = i > 0.0f ? reference + int32_t((float(point->v) - BaseRuban(staff)) / (i * -0.5f)) : reference;
    // Step 74 is the highest that fits a pitch: 10 * 12 + 7 = 127. The lower bound also keeps
    // HauteurDuPas from indexing its table with a negative remainder.
    pas = std::clamp<int32_t>(pas, 0, 74);
    // The work is done on a copy, so a caller that only wants the pitch may pass a null sign.
    Signe resultat = signe != nullptr ? *signe : Signe{};
    if (gScoreUpcalls.calcNoteFnPosAlteration != nullptr) {
        // The spelling is computed against a fixed key, not the staff's key at t, so the
        // accidental code stands by itself; the fallback below likewise counts from the natural
        // step.
        Tonalite doMajeur;
        CvtTonaliteStdEnTonalite(0, 1, &doMajeur);
        gScoreUpcalls.calcNoteFnPosAlteration(staff, short(pas), t, short(code & 7), &doMajeur, &resultat);
    } else {
        resultat.hauteur = HauteurDuPas(pas, code & 7);
        resultat.orthographe = uint8_t((resultat.orthographe & ~7) | (code & 7));
    }
    if (signe != nullptr) *signe = resultat;
    return resultat.hauteur;
}

short TraceArmatureGregorien(PorteeHandle staff, const Rect* aire, const Rect*, int32_t temps, short)
{
    if (staff == nullptr || aire == nullptr || (*staff)->partition == nullptr) return 0;
    const short m = CvtTempsEnMesure((*staff)->partition, temps);
    Clef clef;
    CvtMesureEnClef(staff, m, &clef);
    Tonalite precedente, tonalite;
    CvtMesureEnTonalite(staff, short(m - 1), &precedente);
    CvtMesureEnTonalite(staff, m, &tonalite);
    SetForeColor(CouleurNotes(staff));
    // TraceClef returns the x after the clef, and the key is drawn from there, so the two calls
    // cannot change places.
    short x = TraceClef(staff, &clef, Sature16(aire->left + Zoom(5)));
    const int16_t taille = (*staff)->affichage.tailleSymboles;
    TextFontMusicale(staff, taille);
    x = TraceTonalite(staff, &precedente, &tonalite, &clef, x, Sature16(Zoom(taille) / 12));
    // The music font was set on the port for the key; size and font go back to 0 so that later
    // text does not inherit it.
    TextSize(0);
    TextFont(0);
    return x;
}

// Whether each sign lies inside a slur begun before it: walks the slurs of the staff's signs up
// to `jusque` (excluded) and gives the identifier still open there, 0 none.
int32_t LiaisonOuverteAvant(PorteeHandle staff, int32_t jusque)
{
    int32_t ouverte = 0;
    for (int32_t k = 0; k < jusque && k < (*staff)->nbSignes; k++) {
        const Signe& s = (*(*staff)->signes)[k];
        if (CodeTypeSigneSigne(s) < 0) {
            ouverte = 0;
            continue;
        }
        // The end is handled before the start because one note may close a slur and open the next:
        // if slur 5 ends and slur 6 starts on it, ouverte goes from 5 to 0 and then to 6. An end
        // with another identifier changes nothing.
        const int32_t fin = GetLiaisonDestNote(staff, k, nullptr, 0);
        if (fin != 0 && fin == ouverte) ouverte = 0;
        const int32_t debut = GetLiaisonSourceNote(staff, k, nullptr, 0);
        if (debut != 0) ouverte = debut;
    }
    return ouverte;
}

// Draws at x, the end of a line, a small square with a stem at the height of the first note that
// begins a new neume from measure mesure on. Nothing is drawn when the signs run out or the sign
// found is not a note.
void TraceCustos(PorteeHandle staff, short mesure, short x)
{
    PartitionHandle score = (*staff)->partition;
    const int32_t debut = CvtMesureEnTemps(score, mesure);
    int32_t k = CvtTempsEnIndexNote(staff, debut);
    if (k < 0 || k >= (*staff)->nbSignes) return;
    int32_t ouverte = LiaisonOuverteAvant(staff, k);
    // The first sign of the next line that no slur from this line carries over.
    while (k < (*staff)->nbSignes && ouverte != 0) {
        const Signe& s = (*(*staff)->signes)[k];
        if (CodeTypeSigneSigne(s) < 0) break;
        const int32_t fin = GetLiaisonDestNote(staff, k, nullptr, 0);
        // The index moves on before the slur is closed, because the note that ends the slur still
        // belongs to the neume carried over; the custos announces the one after it.
        k++;
        if (fin == ouverte) ouverte = 0;
    }
    if (k >= (*staff)->nbSignes) return;
    // A copy is used because the height conversion hands the sign to an outside function through a
    // writable pointer.
    Signe signe = (*(*staff)->signes)[k];
    if (CodeTypeSigneSigne(signe) <= 0) return;
    const short y = Note2EcrGregorien(staff, debut, k, &signe, nullptr);
    SetForeColor(CouleurNotes(staff));
    // The square ends at x and is centred on y: with no zoom, y 100 and x 300, it spans 296 to 300
    // across and 98 to 102 down.
    const Rect carre = {Sature16(y - Zoom(2)), Sature16(x - Zoom(4)), Sature16(y + Zoom(2)), x};
    PaintRect(&carre);
    PenSizeZoom(2, 2, 72);
    MoveTo(Sature16(carre.right - Zoom(2)), carre.bottom);
    Line(0, Sature16(-int32_t((*staff)->miseEnPage.interligneEcran)));
    PenNormal();
}

// Draws what belongs at a measure boundary of a staff without bar lines: a clef or key change, the
// custos and the measure number. It returns x unchanged whatever was drawn.
short TraceBarreMesureGregorien(PorteeHandle staff, short mesure, short x, short, short, uint8_t)
{
    if (staff == nullptr || (*staff)->partition == nullptr) return x;
    PartitionHandle score = (*staff)->partition;
    if (mesure < 0 || mesure >= (*score)->nbMesures) return x;
    EltMesureHandle table = GetTabEltMesureEcran(score);
    // The table's length comes from its handle's size. A measure beyond it gets a null entry,
    // which below means no respacing and no custos.
    const int32_t n = table != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / int32_t(sizeof(EltMesure))) : 0;
    const EltMesure* e = mesure < n ? &(*table)[mesure] : nullptr;
    const int32_t visible = CvtMesureEnVisible(staff, mesure);
    const bool reespace = e != nullptr && (e->reespace != 0 || e->debutLigne != 0);
    if (reespace || visible != 0) {
        const short couleur = CvtMesureEnCouleurClef(staff, mesure);
        SetForeColor(couleur != 0 ? couleur : CouleurNotes(staff));
        short xs = Sature16(x + Zoom(2));
        const int16_t taille = (*staff)->affichage.tailleSymboles;
        Tonalite tonalite, precedente;
        Clef clef;
        short afficheTonalite = 0, afficheCle = 0;
        CvtMesureEnTonalite(staff, mesure, &tonalite);
        CvtMesureEnClef(staff, mesure, &clef);
        if (reespace) {
            precedente = tonalite;
            // At a respaced measure or a line start this call decides what is shown. The former
            // key is preset to the current one, so it holds a value even if the call leaves it
            // alone.
            CalculeTonaliteCleAfficheMesure(staff, mesure, &tonalite, &precedente, &afficheTonalite, &clef, &afficheCle);
            if (visible == 0) clef.octetFichier = 0;
        } else {
            CvtMesureEnTonalite(staff, short(mesure - 1), &precedente);
            // Elsewhere the bits of visible decide, 1 for the clef and 2 for the key: 3 shows
            // both, 2 the key alone.
            afficheCle = short(visible & 1);
            afficheTonalite = short(visible & 2);
        }
        if (afficheCle != 0) xs = TraceClef(staff, &clef, xs);
        if (afficheTonalite != 0) {
            TextFontMusicale(staff, taille);
            TraceTonalite(staff, &precedente, &tonalite, &clef, xs, Sature16(Zoom(taille) / 12));
            TextSize(0);
            TextFont(0);
        }
    }
    // A custos needs a line before this one and a sign at or after the measure's start. If the
    // measure starts at 1000, a last sign at 1000 passes (1000 < 1001) and one at 999 does not.
    if (mesure > 0 && e != nullptr && e->debutLigne != 0 && (*staff)->nbSignes > 0 &&
        CvtMesureEnTemps(score, mesure) < CvtIndexNoteEnTemps(staff, (*staff)->nbSignes - 1) + 1)
        TraceCustos(staff, mesure, x);
    if ((*staff)->fichier.modeNumeros != 0) AfficheNumeroMesure(staff, x, mesure);
    PenNormal();
    return x;
}

// Fills the two menu slots, which would otherwise stay empty after the table is cleared.
void SansMenu() {}
}  // namespace

void InitPorteeGregorien(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Portee* p = *staff;
    p->typePortee = kPorteeGregorien;
    p->avecHauteurs = 1;
    p->miseEnPage.lignesHaut = 3;
    p->miseEnPage.lignesBas = 0;
    VecteursPortee& v = p->vecteurs;
    // Clearing the whole table first keeps slots of a former staff type from surviving where this
    // type sets none.
    v = VecteursPortee{};
    v.init = InitGregorien;
    v.traceFond = TraceFondGregorien;
    v.traceArmature = TraceArmatureGregorien;
    v.note2Ecr = Note2EcrGregorien;
    v.note2Ruban = Note2RubanGregorien;
    v.ruban2Note = Ruban2NoteGregorien;
    v.traceNotes = TraceNotesGregorien;
    v.traceBarreMesure = TraceBarreMesureGregorien;
    v.installeMenu = SansMenu;
    v.traiteOptionMenu = SansMenu;
    v.aireRubanNote = VectCvtIndexNoteEnAireRubanGregorien;
    // stub: the hidden-bar-line, no-bar-split and karaoke flags of the staff come with the staff
    // metrics and the singing settings that name them
    SetPathCantorilVoices();
    InitChantConfigPortee(staff);
    if (gScoreUpcalls.setStyleCellulesKaraoke != nullptr) gScoreUpcalls.setStyleCellulesKaraoke(staff, 1, 1);
    if (gScoreUpcalls.calculeHauteurCelluleLigneTexte != nullptr) gScoreUpcalls.calculeHauteurCelluleLigneTexte(staff, 1);
    // The staff is reached through its handle again, not through p, so the write lands in the
    // right block even if the calls above moved it.
    std::memset((*staff)->affichage.traceLignes, 1, sizeof (*staff)->affichage.traceLignes);
}

short TraceClef(PorteeHandle staff, const Clef* clef, short x)
{
    if (staff == nullptr || clef == nullptr) return x;
    const float i = (*staff)->miseEnPage.interligneEcran;
    // With an interline of 12 the squares have a side of 8 and d is -4, which centres them on
    // their reference height. From x 100, xp is 108 and the function returns 124, the same advance
    // for a type that draws nothing.
    const int32_t s = int32_t(i * 0.7f);
    const int32_t y = int32_t(BaseEcranPortee(staff) - float(clef->decalageLigne) * i);
    const int32_t xp = x + s;
    const int32_t d = -s / 2;
    auto carre = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        const Rect rc = {Sature16(t + d), Sature16(l + d), Sature16(b + d), Sature16(r + d)};
        PaintRect(&rc);
    };
    if (clef->type == 2) {
        const int32_t y3 = int32_t(float(y) - 3 * i);
        carre(xp + s, y3 - s, xp + 2 * s, y3);
        carre(xp, y3, xp + s, y3 + s);
        carre(xp + s, y3 + s, xp + 2 * s, y3 + 2 * s);
    } else if (clef->type == 3) {
        const int32_t y2 = int32_t(float(y) - 2 * i);
        carre(xp, y2 - s, xp + s, y2);
        carre(xp, y2 + s, xp + s, y2 + 2 * s);
        PenSizeZoom(4, 4, 288);
        MoveTo(Sature16(xp - s / 2), Sature16(int32_t(float(y2) - i)));
        Line(0, Sature16(int32_t(2 * i)));
        PenNormal();
    }
    return Sature16(xp + 2 * s);
}

short GregorienCalculeTableauTaquetKaraokeMesure(TaquetNeume* taquets, PorteeHandle staff, short mesure,
                                                 short avecPositions, short avecTemps)
{
    if (taquets == nullptr || staff == nullptr || (*staff)->partition == nullptr || (*staff)->nbSignes <= 0) return 0;
    PartitionHandle score = (*staff)->partition;
    const int32_t t0 = CvtMesureEnTemps(score, mesure), t1 = CvtMesureEnTemps(score, mesure + 1);
    short n = 0;
    int32_t ouverte = 0;
    int32_t indexes[kMaxTaquetsNeumes];
    // The walk starts at the staff's first sign, not at the measure, because a slur opened earlier
    // decides whether the measure's first note begins a neume or continues one.
    for (int32_t k = 0; k < (*staff)->nbSignes && n < kMaxTaquetsNeumes; k++) {
        const Signe& s = (*(*staff)->signes)[k];
        const int32_t t = CvtIndexNoteEnTemps(staff, k);
        if (CodeTypeSigneSigne(s) < 0) {
            ouverte = 0;
        } else {
            const int32_t fin = GetLiaisonDestNote(staff, k, nullptr, 0);
            // Read before the slur is closed, so that the note ending a slur still counts as
            // inside it and gets no slot.
            const bool dedans = ouverte != 0;
            if (fin != 0 && fin == ouverte) ouverte = 0;
            const int32_t debut = GetLiaisonSourceNote(staff, k, nullptr, 0);
            if (!dedans && t >= t0 && t < t1) {
                indexes[n] = k;
                TaquetNeume& q = taquets[n++];
                q = TaquetNeume{};
                if (avecTemps != 0) q.temps = t - t0;
            }
            if (debut != 0) ouverte = debut;
        }
        if (t >= t1) break;
    }
    if (avecPositions != 0) {
        const int32_t xr = CvtMesureEnPixelRuban(score, mesure), xe = CvtMesureEnPixelEcran(score, mesure);
        for (short j = 0; j < n; j++) {
            taquets[j].xRuban = CvtIndexNoteEnPixelRuban(staff, indexes[j]) - xr;
            taquets[j].xEcran = CvtIndexNoteEnPixelEcran(staff, indexes[j]) - xe;
        }
        // Widths need a second pass, as each slot runs to the start of the next and the last to
        // the end of the measure's useful width: starts 0, 40, 100 and a useful width of 160 give
        // 40, 60, 60.
        for (short j = 0; j < n; j++) {
            const int32_t finR = j + 1 < n ? taquets[j + 1].xRuban : CvtMesureEnTailleUtileMesureRuban(score, mesure);
            const int32_t finE = j + 1 < n ? taquets[j + 1].xEcran : CvtMesureEnTailleUtileMesureEcran(score, mesure);
            taquets[j].largeurRuban = finR - taquets[j].xRuban;
            taquets[j].largeurEcran = finE - taquets[j].xEcran;
        }
    }
    return n;
}

void ValidePartitionGregorienne(PartitionHandle score)
{
    if (score == nullptr) return;
    for (int16_t p = 0; p < (*score)->nbPortees; p++) {
        PorteeHandle staff = (*score)->portees[p];
        if (staff == nullptr || (*staff)->typePortee != kPorteeGregorien || (*staff)->nbSignes <= 0) continue;
        int32_t ouverte = 0;
        for (int32_t k = 0; k < (*staff)->nbSignes; k++) {
            // If slur 1 covers signs 0 to 3 and slur 2 signs 1 to 2, the start of 2 is dropped
            // because 1 is open, its end is dropped because it does not match, and 1 closes on
            // sign 3. Testing ends first lets two slurs meet on one note.
            const int32_t fin = GetLiaisonDestNote(staff, k, nullptr, 0);
            if (fin != 0) {
                if (fin == ouverte)
                    ouverte = 0;
                else
                    SetLiaisonDestNote(staff, k, 0, nullptr, 0);
            }
            const int32_t debut = GetLiaisonSourceNote(staff, k, nullptr, 0);
            if (debut != 0) {
                if (ouverte != 0)
                    SetLiaisonSourceNote(staff, k, 0, nullptr, 0);
                else
                    ouverte = debut;
            }
        }
    }
}

short VectCvtIndexNoteEnAireRubanGregorien(PorteeHandle staff, int32_t index, BigRect* aire)
{
    if (staff == nullptr || aire == nullptr || index < 0 || index >= (*staff)->nbSignes) return 0;
    Signe* signes = *(*staff)->signes;
    if (!EstNote(signes[index])) return 0;
    int32_t debut = index;
    while (debut > 0) {
        if (GetLiaisonSourceNote(staff, debut, nullptr, 0) != 0) break;
        if (GetLiaisonDestNote(staff, debut - 1, nullptr, 0) != 0) break;
        debut--;
    }
    Neume neume;
    ExtraitNeumeRuban(staff, signes, debut, (*staff)->nbSignes, CvtIndexNoteEnPixelRuban(staff, debut), &neume);
    if (neume.premier < 0 || index < neume.premier || index >= neume.premier + neume.nbNotes) return 0;
    *aire = neume.notes[index - neume.premier].aire;
    // The neume's rectangles are measured from the top of the staff's ribbon strip; adding that
    // top gives ribbon coordinates.
    aire->top += (*staff)->ruban.aireRubanHaut;
    aire->bottom += (*staff)->ruban.aireRubanHaut;
    return 1;
}
