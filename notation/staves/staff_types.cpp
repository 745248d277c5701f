// The standard staff types and their slots.
#include "notation/marks/mark_drawing.h"
#include "notation/marks/repeat_signs.h"
#include "notation/staves/staff_types.h"

#include "notation/staves/staff_pass.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/layout/measure_numbers.h"
#include "notation/layout/staff_height.h"
#include "notation/notes/note_driver.h"
#include "notation/staves/accidentals.h"
#include "notation/staves/drum_grid.h"
#include "notation/staves/gregorian_staff.h"
#include "notation/staves/lyrics_staff.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/signatures.h"
#include "notation/staves/staff_metrics.h"
#include "notation/staves/stem_direction.h"
#include "notation/staves/stem_lengths.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/big_rect.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/staff_management.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/native/native_tablature.h"
#include "score/saturation.h"
#include "score/signature_widths.h"
#include "score/upcalls.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kGraphiqueEcartApresBarre = 19;
constexpr int kGraphiqueLigneDebut = 56;

int32_t Mot(int k) { return MotGraphique(GModeGraphique, k); }

// Whether the staff's background is shown at a measure; a negative measure counts as shown.
bool FondVisible(PorteeHandle staff, short mesure)
{
    return mesure < 0 || CvtMesureEnFondVisible(staff, mesure) != 0;
}

// The vertical position of a sign in a frame: base of the bottom line, interline and the zoom of
// the rest offsets.
short NoteEnY(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags, float base,
              float interligne, bool ecran)
{
    uint8_t f = 0;
    if (signe == nullptr) {
        if (flags != nullptr) *flags = 0;
        return Sature16(int32_t(base));
    }
    const int32_t reference = PasDiatonique(NoteDeBaseParcours(staff, temps));
    float y;
    if (!EstNote(*signe)) {
        f = 2;
        // The rest's offset is in points, raised on the page or the ribbon scale.
        const int32_t points = GetDecalageSilenceSigne(*signe);
        const float decalage = float(ecran || (*staff)->partition == nullptr ? Zoom(points)
                                                                             : ZoomRuban((*staff)->partition, points));
        if (CodeTypeSigne(*signe) == kCodeTypeRepetitionMesure)
            y = base - interligne - decalage;
        else
            y = base - 2 * interligne - decalage;
    } else {
        short pas = short(PasDiatonique(CodeTypeSigne(*signe)));
        uint8_t affichee = 0;
        CalcPosAlterationFnNote(staff, signe, &pas, &affichee, index, temps);
        f = affichee;
        const uint8_t choix = GetSensTigeSigne(*signe);
        const uint8_t mode = (*staff)->fichier.modeTige;
        if (choix == kSensTigeBas || (choix == kSensTigeAuto && (mode == 1 || (mode == 0 && pas >= reference + 4))))
            f |= 0x80;
        y = base + float(reference - pas) * interligne * 0.5f;
    }
    if (flags != nullptr) *flags = f;
    return Sature16(int32_t(y));
}

// Slots 5 and 6 of the standard type: the standard staff is not written on by pointing.
short HauteurRuban2NoteStd(PorteeHandle, int32_t, int32_t, uint8_t, Signe*, short) { return 0; }
short Ruban2NoteStd(PorteeHandle, const BigPt*, uint8_t, Signe*, short) { return 0; }

void InstalleStd(PorteeHandle staff, int32_t type)
{
    Portee* p = *staff;
    p->typePortee = type;
    p->avecHauteurs = type == kPorteeSolfege ? 1 : 0;
    p->miseEnPage.lignesHaut = 4;
    VecteursPortee& v = p->vecteurs;
    v.init = VectInitPorteeStd;
    v.traceFond = TraceFondPorteeSolfege;
    v.traceArmature = type == kPorteeSolfege ? VectTraceArmatureStd : VectTraceArmatureBatterieStd;
    v.note2Ecr = VectNoteToEcrCleSol;
    v.note2Ruban = VectNoteToRubanCleSol;
    v.hauteurRuban2Note = type == kPorteeSolfege ? HauteurRuban2NoteStd : nullptr;
    v.ruban2Note = Ruban2NoteStd;
    v.traceNotes = TraceNotesStd;
    v.traceBarreMesure = TraceBarreMesureSolfege;
    v.aireRubanNote = VectCvtIndexNoteEnAireRuban;
    // Editing menus are not part of this system: slots 9 to 11 are left as they are.
    (*staff)->reglageType1 = 4;
    (*staff)->reglageType2 = 1;
    (*staff)->reglageType3 = 4;
}
}  // namespace

void InitPorteeSolfege(PorteeHandle staff)
{
    if (staff != nullptr) InstalleStd(staff, kPorteeSolfege);
}

void InitPorteeBatterieStd(PorteeHandle staff)
{
    if (staff != nullptr) InstalleStd(staff, kPorteeBatterieStd);
}

short IsAfficheLignePortee(PorteeHandle staff, short ligne)
{
    if (staff == nullptr || ligne < -5 || ligne > 10) return 0;
    return (*staff)->affichage.lignesVisibles[ligne + 5];
}

void SetAfficheLignePortee(PorteeHandle staff, short ligne, short affiche)
{
    if (staff == nullptr || ligne < -5 || ligne > 10) return;
    (*staff)->affichage.lignesVisibles[ligne + 5] = uint8_t(affiche != 0 ? 1 : 0);
}

float BaseEcranPortee(PorteeHandle staff)
{
    const BlocMiseEnPage& m = (*staff)->miseEnPage;
    return float(m.aireEcran.top) + float(m.basLigneEcran);
}

void VectInitPorteeStd(PorteeHandle staff)
{
    if (staff == nullptr) return;
    CGrafPtr ancien = SetPortTemporaire();
    InitTaillePortee(staff);
    TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
    (*staff)->affichage.largeurZoneCle = Sature16(Zoom(59));
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
}

namespace {
// The palette colour of a staff's lines and bar lines: its first colour setting, black (255) when
// the staff has none. Left to the colour in force, the first staff of a page took whatever an
// earlier drawing had set (the page's light colour: lines all but invisible).
short CouleurPortee(PorteeHandle staff)
{
    const int16_t c = (*staff)->fichier.couleurs[0];
    return c > 0 ? c : 255;
}

// The tablature that serves a staff drawn in standard notation under it (a tablature staff draws
// its own through its type's slots), or null.
const Tablature* TablatureSousPortee(PorteeHandle staff)
{
    if ((*staff)->typePortee == kPorteeTablature) return nullptr;
    Handle h = gScoreUpcalls.getTablature != nullptr ? gScoreUpcalls.getTablature(staff) : (*staff)->tablature;
    return h != nullptr && *h != nullptr ? reinterpret_cast<const Tablature*>(*h) : nullptr;
}

short HautTablature(PorteeHandle staff, const Tablature* t)
{
    return Sature16(int32_t((*staff)->miseEnPage.aireEcran.top) + t->decalageHautEcran);
}
}  // namespace

void TraceFondPorteeSolfege(PorteeHandle staff, const Rect* aire, short, const Rect* clip, int32_t, short debutSysteme)
{
    if (staff == nullptr || aire == nullptr) return;
    Rect visible = *aire;
    if (clip != nullptr && !SectRect(aire, clip, &visible)) return;
    const float i = (*staff)->miseEnPage.interligneEcran;
    const short couleur = CouleurPortee(staff);
    FixeEpaisseurCouleur(-1, short(Mot(kGraphiqueLignesPortee)), 288, couleur);
    const float hauteurPlume = float(GetLastPnSizeV());
    const float y0 = BaseEcranPortee(staff) + (hauteurPlume - 0.5f) * -0.5f + 5 * i;
    const float epaisseur = float(Mot(kGraphiqueLignesPortee)) * float(GetDpiDest()) / 288.0f;
    for (int k = 0; k < 16; k++) {
        if ((*staff)->affichage.lignesVisibles[k] == 0) continue;
        TraceLigneHorizontale(staff, visible.left, y0 - float(k) * i, short(visible.right - visible.left - 1), epaisseur,
                              i, couleur);
    }
    if (const Tablature* t = TablatureSousPortee(staff); t != nullptr && t->vecteurs.traceFond != nullptr)
        t->vecteurs.traceFond(staff, aire, &visible, HautTablature(staff, t), debutSysteme);
    const short debut = short(Mot(kGraphiqueLigneDebut));
    if (debutSysteme != 0 && debut != 0) {
        FixeEpaisseurCouleur(debut, -1, 288, couleur);
        MoveTo(aire->left, (*staff)->miseEnPage.hautBarre);
        LineTo(aire->left, (*staff)->miseEnPage.basBarre);
    }
    PenNormal();
}

short VectTraceArmatureStd(PorteeHandle staff, const Rect* aire, const Rect*, int32_t temps, short traceDivision)
{
    if (staff == nullptr || aire == nullptr) return 0;
    PartitionHandle score = (*staff)->partition;
    const short mesure = CvtTempsEnMesure(score, temps);
    Tonalite tonalite;
    CvtMesureEnTonalite(staff, mesure, &tonalite);
    DivisionTemporelle division;
    InitDivisionTemporelleStd(&division);
    CvtMesureEnDivisionTemporelle(score, mesure, &division);
    Clef clef;
    CvtMesureEnClef(staff, mesure, &clef);
    const int16_t taille = (*staff)->affichage.tailleSymboles;
    short x = TraceTonaliteArmature(staff, nullptr, &tonalite, &clef, Sature16(aire->left + Zoom(5)),
                                    Sature16(Zoom(taille) / 12), 1, 1);
    if (traceDivision != 0) {
        const BlocMiseEnPage& m = (*staff)->miseEnPage;
        x = TraceDivisionTemps(staff, x, Sature16(int32_t(BaseEcranPortee(staff) - 2 * m.interligneEcran)), -9999,
                               &division);
    }
    if (const Tablature* t = TablatureSousPortee(staff); t != nullptr && t->vecteurs.traceArmature != nullptr)
        t->vecteurs.traceArmature(staff, aire, temps, HautTablature(staff, t), traceDivision);
    TextSize(0);
    TextFont(0);
    return x;
}

short VectTraceArmatureBatterieStd(PorteeHandle staff, const Rect* aire, const Rect*, int32_t, short)
{
    if (staff == nullptr || aire == nullptr) return 0;
    Clef clef;
    CvtTypeClefEnClefStandard(1, &clef);
    Tonalite tonalite;
    CvtTonaliteStdEnTonalite(0, 1, &tonalite);
    const int16_t taille = (*staff)->affichage.tailleSymboles;
    short x = TraceTonaliteArmature(staff, &tonalite, &tonalite, &clef, Sature16(aire->left + Zoom(5)),
                                    Sature16(Zoom(taille) / 12), 1, 1);
    TextSize(0);
    TextFont(0);
    return x;
}

short VectNoteToEcrCleSol(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags)
{
    if (staff == nullptr) return 0;
    return NoteEnY(staff, temps, index, signe, flags, BaseEcranPortee(staff), (*staff)->miseEnPage.interligneEcran,
                   true);
}

short VectNoteToRubanCleSol(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags)
{
    if (staff == nullptr) return 0;
    const BlocRuban& r = (*staff)->ruban;
    return NoteEnY(staff, temps, index, signe, flags, float(int64_t(r.aireRubanHaut) + r.decalageHaut),
                   r.interligneRuban, false);
}

namespace {
// The ribbon x of a screen offset from the start of a measure (the drawn offsets a sign keeps).
int32_t RubanDepuisDebutMesure(PartitionHandle score, int32_t mesure, int32_t decalage)
{
    return CvtPixelEcranEnPixelRuban(score, CvtMesureEnPixelEcranDebutMesure(score, mesure) + decalage);
}
}  // namespace

short VectCvtIndexNoteEnAireRuban(PorteeHandle staff, int32_t index, BigRect* aire)
{
    if (staff == nullptr || aire == nullptr || index < 0 || index >= (*staff)->nbSignes) return 0;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return 0;
    const int32_t x = CvtIndexNoteEnPixelRubanSelonSensCorps(staff, index);
    const int32_t y = CvtIndexNoteEnPosRubanLin(staff, index);
    const Signe signe = (*(*staff)->signes)[index];
    const int32_t h = (*staff)->ruban.largeurTeteRuban;
    const float i = (*staff)->ruban.interligneRuban;
    const short mesure = CvtIndexNoteEnMesure(staff, index);
    const uint8_t code = CodeTypeSigne(signe);
    if (EstNote(signe)) {
        aire->left = x;
        aire->top = int32_t(float(y - 1) - i / 3.0f);
        aire->right = x + h;
        aire->bottom = int32_t(float(y + 2) + i / 3.0f);
    } else if (code == kCodeTypeRepetitionMesure) {
        aire->left = x;
        aire->top = int32_t(float(y) - 2.0f * i);
        aire->right = x + 2 * h;
        aire->bottom = y;
    } else if (code == kCodeTypeRepetitionDeuxMesures) {
        // It stands across the bar line that ends its measure.
        const int32_t b = RubanDepuisDebutMesure(score, mesure + 1, 0);
        aire->left = b - h;
        aire->top = int32_t(float(y) - 2.0f * i);
        aire->right = b + h;
        aire->bottom = y;
    } else {
        aire->left = x;
        aire->right = x + h;
        aire->top = int32_t(float(y) - i - float(Zoom(1)));
        aire->bottom = int32_t(float(y) + i + float(Zoom(1)));
        // Each flag of a shorter rest adds a step up and a third of a head to the right.
        const int pas = signe.duree < kDureeQuadrupleCroche ? 4 : signe.duree < 2 * kDureeQuadrupleCroche ? 3
                        : signe.duree < 4 * kDureeQuadrupleCroche ? 2 : signe.duree < 8 * kDureeQuadrupleCroche ? 1 : 0;
        for (int k = 0; k < pas; k++) {
            aire->right += h / 3;
            aire->top = int32_t(float(aire->top) - i);
        }
    }
    // A sign drawn in pieces (tied across a bar inside its measure) reaches its last piece.
    if (signe.decalageTete != signe.decalageFin) aire->right = RubanDepuisDebutMesure(score, mesure, signe.decalageFin) + h;
    return 1;
}

short TraceBarreMesureSolfege(PorteeHandle staff, short mesure, short x, short, short traceLigne, uint8_t)
{
    if (staff == nullptr || CvtPorteeEnPorteeDebutFusion(staff) != staff) return 0;
    PartitionHandle score = (*staff)->partition;
    EltMesureHandle table = score != nullptr ? GetTabEltMesureEcran(score) : nullptr;
    if (table == nullptr) return 0;
    const int32_t n = int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / int32_t(sizeof(EltMesure)));
    const EltMesure* e = mesure >= 0 && mesure < n ? &(*table)[mesure] : nullptr;
    int32_t xCle = x;
    if (e != nullptr) xCle = Sature16(int64_t(x) + e->largeurRuptures);
    const BlocMiseEnPage& m = (*staff)->miseEnPage;
    const int16_t taille = (*staff)->affichage.tailleSymboles;
    const bool dansPartition = mesure >= 0 && mesure < (*score)->nbMesures;
    if (dansPartition) {
        const int32_t visible = CvtMesureEnVisible(staff, mesure);
        // Changes take the clef entry's colour, the staff's when it has none.
        const short couleurCle = CvtMesureEnCouleurClef(staff, mesure);
        SetForeColor(couleurCle >= 1 ? couleurCle : CouleurPortee(staff));
        TraceMarksChangementTonalite(staff, mesure, x + Zoom(Mot(kGraphiqueEcartApresBarre)));
        const bool reespace = e != nullptr && (e->reespace != 0 || e->debutLigne != 0);
        if (reespace || visible != 0) {
            const short xSigne = Sature16(x + Zoom(Mot(kGraphiqueEcartApresBarre)));
            const short pas = Sature16(Zoom(taille) / 12);
            if (reespace && FondVisible(staff, mesure)) {
                Tonalite tonalite, precedente;
                CvtMesureEnTonalite(staff, mesure, &tonalite);
                precedente = tonalite;
                Clef clef;
                CvtMesureEnClef(staff, mesure, &clef);
                short afficheTonalite = 0, afficheCle = 0;
                CalculeTonaliteCleAfficheMesure(staff, mesure, &tonalite, &precedente, &afficheTonalite, &clef,
                                                &afficheCle);
                // A clef shown small is a change inside the line; repeated at a line start it is
                // the staff's own clef, at full size.
                if ((visible & 1) == 0) clef.octetFichier = 0;
                // A line start after a key change shows the key alone; naturals belong to the change.
                const bool changement = CvtNumMesureEnIndxTabTonalite(staff, mesure) >= 0 && (visible & 2) != 0;
                xCle = TraceTonaliteArmature(staff, changement ? &precedente : nullptr, &tonalite, &clef, xSigne, pas,
                                             afficheCle, afficheTonalite);
            } else if ((visible & 3) != 0) {
                Tonalite tonalite, precedente;
                CvtMesureEnTonalite(staff, short(mesure - 1), &precedente);
                GetPrevTonaliteVisible(staff, short(mesure - 1), &precedente);
                CvtMesureEnTonalite(staff, mesure, &tonalite);
                Clef clef;
                CvtMesureEnClef(staff, mesure, &clef);
                xCle = TraceTonaliteArmature(staff, &precedente, &tonalite, &clef, xSigne, pas, short(visible & 1),
                                             short(visible & 2));
            }
            if ((visible & 4) != 0) {
                DivisionTemporelle division;
                InitDivisionTemporelleStd(&division);
                CvtMesureEnDivisionTemporelle(score, mesure, &division);
                const int32_t xMin = e != nullptr ? x + e->largeurCle : -9999;
                xCle = TraceDivisionTemps(staff, Sature16(xCle), Sature16(int32_t(BaseEcranPortee(staff) - 2 * m.interligneEcran)),
                                          Sature16(xMin), &division);
            }
        }
        if (const Tablature* t = TablatureSousPortee(staff);
            mesure == 0 && t != nullptr && t->vecteurs.traceArmature != nullptr) {
            const Rect aire = {m.aireEcran.top, x, m.aireEcran.bottom, m.aireEcran.right};
            t->vecteurs.traceArmature(staff, &aire, 0, HautTablature(staff, t), short((visible & 4) != 0 ? 1 : 0));
        }
        ForeColor(blackColor);
        if ((*staff)->fichier.modeNumeros != 0) AfficheNumeroMesure(staff, x, mesure);
    }
    // Repeats, jumps and special bar lines; a special bar replaces the plain one, except at a line
    // start where only its end half (an end bar, an end repeat) belongs to the previous line.
    uint8_t finPresente = 0;
    const short special = AfficheRuptures(score, staff, mesure, x, Sature16(int32_t(BaseEcranPortee(staff))),
                                          short(traceLigne == 0), &finPresente);
    const bool debutLigne = dansPartition && e != nullptr && e->debutLigne != 0;
    const short epaisseur = short(Mot(kGraphiqueBarreFine));
    const bool plain = special == 0 || (dansPartition && finPresente == 0 && debutLigne);
    // A line start's own bar line is never drawn: the system opens with its clef (the pass draws
    // its first bar line without the line). Drawn with the line, the bar of a line-start measure
    // is the one that closes the system before it.
    if (traceLigne != 0 && plain && epaisseur != 0 &&
        (FondVisible(staff, short(mesure - 1)) || FondVisible(staff, mesure))) {
        FixeEpaisseurCouleur(epaisseur, -1, 288, CouleurPortee(staff));
        MoveTo(x, m.hautBarre);
        LineTo(x, m.basBarre);
        PenNormal();
        if (const Tablature* t = TablatureSousPortee(staff); t != nullptr && t->vecteurs.traceBarre != nullptr)
            t->vecteurs.traceBarre(staff, mesure, x, 0, 0);
    }
    if (traceLigne != 0 && gTextesPorteeHooks.traceBarreMesureLigneTextes != nullptr)
        gTextesPorteeHooks.traceBarreMesureLigneTextes(staff, x);
    return Sature16(xCle);
}

void RegisterStaffTypeScoreHooks()
{
    ScoreUpcalls& u = gScoreUpcalls;
    u.initPorteeSolfege = InitPorteeSolfege;
    u.initPorteeBatterieStd = InitPorteeBatterieStd;
    u.initPorteeBatterie = InitPorteeBatterie;
    u.initPorteeGregorien = InitPorteeGregorien;
    u.initPorteeParole = InitPorteeParole;
    u.setAfficheLignePortee = SetAfficheLignePortee;
    u.cvtDivisionTemporelleEnString = CvtDivisionTemporelleEnString;
    // The clef areas the score model lays out are measured on the music face the staves draw with.
    RegisterMusicFontScoreHooks();
    u.getTailleRubanTigeNote = GetTailleRubanTigeNote;
    u.calcPosAlterationFnNote = CalcPosAlterationFnNote;
    u.calcNoteFnPosAlteration = CalcNoteFnPosAlteration;
    u.setDefaultLignesInternesPortees = [](PorteeHandle staff) { SetDefaultLignesInternesPortees(staff); };
    u.metsEnFormeLigneTexteAccords = MetsEnFormeLigneTexteAccords;
    u.recalculeSensTigeAccrocheEtCouleSelection = RecalculeSensTigeAccrocheEtCouleSelection;
}
