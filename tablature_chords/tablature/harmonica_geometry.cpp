// The harmonica kind's geometry slots. Main thread.
#include "tablature_chords/tablature/harmonica_geometry.h"

#include "platform/graphics/big_rect.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/effect_records.h"
#include "score/saturation.h"
#include "tablature_chords/tablature/accordion_geometry.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/fretted_labels.h"
#include "tablature_chords/tablature/harmonica_model.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kDureeCroche = 20160;  // an eighth note

PartitionHandle Score(PorteeHandle staff) { return (*staff)->partition; }
// With no score attached, the value comes back unscaled, so callers can use the result without
// testing the score first.
int32_t ZoomR(PorteeHandle staff, int32_t v) { return Score(staff) != nullptr ? ZoomRuban(Score(staff), v) : v; }

// A digit size from a file is held to what a label can be (0 to 255 points).
int TailleChiffres(const Tablature* t) { return std::clamp<int>(t->tailleChiffres, 0, 255); }

// Refreshes the spacing, height and top offset that the placement code below reads from the
// record. It must run again after a change of digit size, top offset or either zoom, otherwise
// lines and hit areas are placed with the old values.
void Recalcule(PorteeHandle staff, Tablature* t)
{
    // A row is the digit size plus 4: size 12 gives rows of 16 and a band of three rows, 48 before
    // zoom.
    const int pas = TailleChiffres(t) + 4;
    t->interligneEcran = float(Zoom(pas));
    t->interligneRuban = float(ZoomR(staff, pas));
    t->hauteurEcran = Sature16(int32_t(3.0f * t->interligneEcran));
    t->hauteurRuban = Sature16(int32_t(3.0f * t->interligneRuban));
    t->decalageHautEcran = Sature16(Zoom(t->decalageHaut));
    t->decalageHautRuban = Sature16(ZoomR(staff, t->decalageHaut));
}

}  // namespace

// Writes the label for a zero-based hole index. The buffer needs room for kTailleLabelTablature
// characters. It is emptied first, so an index out of range gives an empty text, or "?" when
// unplaced notes are shown.
void CalculeTexteTrouHarmonica(const Tablature* t, int trou, char* buffer)
{
    buffer[0] = 0;
    if (trou < 0 || trou >= kNbTrousHarmonica) {
        if (t->harmonica.afficherNonPlacees != 0) std::strcpy(buffer, "?");
        return;
    }
    const int numero = trou + 1;
    // A model of the user's own may number its first holes apart (primed), the others from 1 again.
    const int primes = t->harmonica.modele == -1 ? t->harmonica.trousB : 0;
    // trousB is the one-based number of the first unprimed hole. With 4, indexes 0 to 2 read 1',
    // 2' and 3', and index 3 reads 4 - 4 + 1 = 1.
    if (primes > 0 && numero < primes)
        std::snprintf(buffer, kTailleLabelTablature, "%d'", numero);
    else if (primes > 0)
        std::snprintf(buffer, kTailleLabelTablature, "%d", numero - primes + 1);
    else
        std::snprintf(buffer, kTailleLabelTablature, "%d", numero);
}

// Computes the band's anchored edge and its three lines for the screen (destination nonzero) or
// the ribbon, and returns 1 when the rows run down from that edge, -1 when they run up. The
// selector matters in symbol style 4 alone: negative keeps the three lines distinct, 0 puts the
// number line on the second, another value on the first. Without a record the lines are all 0 and
// the result is 1.
short CalculePosLigneHarmonica(short destination, PorteeHandle staff, short selecteur, LignesHarmonica* l)
{
    *l = {0, 0, 0, 0};
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return 1;
    const bool ecran = destination != 0;
    const HarmonicaTablature& h = t->harmonica;
    const float s = ecran ? t->interligneEcran : t->interligneRuban;
    const int32_t haut = ecran ? HautEcranTablature(staff, t) : HautRubanTablature(staff, t);
    const int32_t hauteur = ecran ? t->hauteurEcran : t->hauteurRuban;
    const int32_t decalage = ecran ? t->decalageHautEcran : t->decalageHautRuban;
    const int32_t base = ecran ? Zoom((*staff)->fichier.ligneBase) : ZoomR(staff, (*staff)->fichier.ligneBase);
    const int32_t decalageLabels = t->decalageLabels != 0 ? Zoom(t->decalageLabels) : 0;
    const bool autreCote = (h.options & kHarmonicaAutreCote) != 0;
    // Without the other-side switch the layout is anchored on the band's edge facing the notes.
    const bool montant = (base < decalage + hauteur) == autreCote;
    float bord, premiere, seconde, troisieme;
    // A line is the bottom of its row, so running up the first line lies on the edge itself, while
    // running down it lies one spacing below. With top 100, height 48 and spacing 16, layout 1
    // gives 148, 132, 116 upward and 116, 132, 148 downward. Layout 0 merges the first two lines,
    // giving 148, 148, 132 or 116, 116, 132. The label offset then pushes the third line further
    // from the edge.
    if (montant) {
        bord = premiere = float(haut + hauteur);
        seconde = h.styleDisposition == 0 ? bord : bord - s;
        troisieme = h.styleDisposition == 0 ? bord - s : bord - 2.0f * s;
        troisieme -= float(decalageLabels);
    } else {
        bord = float(haut);
        premiere = bord + s;
        seconde = h.styleDisposition == 0 ? premiere : premiere + s;
        troisieme = h.styleDisposition == 0 ? premiere + s : premiere + 2.0f * s;
        troisieme += float(decalageLabels);
    }
    // Running up, the three lines move one more spacing from the edge, but the edge stays put. The
    // selector is applied after this shift, so the number line takes the shifted position.
    if (h.styleSymboles == 4) {
        if (montant) {
            premiere -= s;
            seconde -= s;
            troisieme -= s;
        }
        if (selecteur >= 0) troisieme = selecteur == 0 ? seconde : premiere;
    }
    // Fractions are kept until here and dropped once per line, so rounding does not build up from
    // row to row.
    l->bord = Sature16(int32_t(bord));
    l->premiere = Sature16(int32_t(premiere));
    l->seconde = Sature16(int32_t(seconde));
    l->troisieme = Sature16(int32_t(troisieme));
    return montant ? short(-1) : short(1);
}

void ReCalculeInterneGraphTablatureHarmonica(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t != nullptr) Recalcule(staff, t);
}

// Works from the digit size rather than the stored height, so the answer does not depend on the
// recalculation slot having run.
short GetHauteurEcranTablatureHarmonica(PorteeHandle staff, short)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return 0;
    return Sature16(int32_t(3.0f * float(Zoom(TailleChiffres(t) + 4))));
}

namespace {
// Shared by the screen and ribbon conversions. Notes in layouts 0 and 1 sit on the number line; in
// layout 2 the low bit of the string value picks the first line when set, the second when clear.
// Rests, which have a negative pitch, and other layouts fall back to one staff spacing below the
// band's top.
short YSigne(PorteeHandle staff, const Signe* signe, bool ecran)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr) return 0;
    if (signe->hauteur >= 0 && t->harmonica.styleDisposition <= 2) {
        LignesHarmonica l;
        CalculePosLigneHarmonica(ecran ? 1 : 0, staff, 0, &l);
        if (t->harmonica.styleDisposition != 2) return l.troisieme;
        return (CordeSigne(*signe) & 1) == 0 ? l.seconde : l.premiere;
    }
    if (ecran) return Sature16(int32_t(float(HautEcranTablature(staff, t)) + (*staff)->miseEnPage.interligneEcran));
    return Sature16(int32_t(float(HautRubanTablature(staff, t)) + (*staff)->ruban.interligneRuban));
}
}  // namespace

short CvtNoteToEcrTablatureHarmonica(PorteeHandle staff, int32_t, int32_t, Signe* signe, uint8_t* code)
{
    if (code != nullptr) *code = 2;
    return YSigne(staff, signe, true);
}

short CvtNoteToRubanTablatureHarmonica(PorteeHandle staff, int32_t, int32_t, Signe* signe, uint8_t* code)
{
    if (code != nullptr) *code = 2;
    return YSigne(staff, signe, false);
}

// The result is 1 on every path, so it does not tell whether the rectangle was filled: with no
// record, no notes or an index out of range, the rectangle is left untouched.
short CvtIndexNoteTablatureHarmonicaEnAireRuban(PorteeHandle staff, int32_t index, BigRect* aire)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr || (*staff)->signes == nullptr || index < 0 || index >= (*staff)->nbSignes)
        return 1;
    const Signe s = (*(*staff)->signes)[index];
    const int32_t x = CvtIndexNoteEnPixelRuban(staff, index);
    if (s.hauteur < 0) {
        AireRubanSilenceTablature(staff, t, index, x, aire);
        return 1;
    }
    // The string value packs two things: its low bit selects the line, and the bits from 4 up give
    // the note's rank in its chord.
    const uint8_t corde = uint8_t(CordeSigne(s));
    LignesHarmonica l;
    const short sens = CalculePosLigneHarmonica(0, staff, short(corde & 1), &l);
    const float pas = t->interligneEcran;
    const int rang = corde >> 4;
    aire->left = x - Zoom(4);
    aire->right = x + Zoom(8);
    // Rank 0 covers everything from the anchored edge to its number row, symbols included. Higher
    // ranks get a single row further out.
    if (rang == 0) {
        if (sens > 0) {
            aire->top = l.bord + Zoom(2);
            aire->bottom = l.troisieme + Zoom(2);
        } else {
            aire->top = int32_t(float(l.troisieme) - pas) + Zoom(2);
            aire->bottom = l.bord + Zoom(2);
        }
    } else {
        // In symbol style 4 the stacking direction comes from the low bit and the other-side
        // switch instead of the layout, so notes with different low bits stack in opposite
        // directions.
        bool montant = sens < 0;
        if (t->harmonica.styleSymboles == 4) montant = ((t->harmonica.options & kHarmonicaAutreCote) != 0) != ((corde & 1) != 0);
        // With the number line at 132 and a spacing of 16, rank 2 spans 148 to 164 downward and 84
        // to 100 upward, before the 2-point shift.
        aire->top = montant ? int32_t(float(l.troisieme) - float(rang + 1) * pas) + Zoom(2)
                            : int32_t(float(l.troisieme) + float(rang - 1) * pas) + Zoom(2);
        aire->bottom = int32_t(float(aire->top) + pas);
    }
    return 1;
}

// The caller must have checked the index, the note list and the rectangle, since none is tested
// here. Hidden rests get a rectangle of -1s, which has no area.
void AireRubanSilenceTablature(PorteeHandle staff, const Tablature* t, int32_t index, int32_t x, BigRect* aire)
{
    const Signe s = (*(*staff)->signes)[index];
    if ((t->bitsAffichage & kTabAfficheSilences) == 0) {
        *aire = {-1, -1, -1, -1};
        return;
    }
    // The rest symbol's extent: a step above and below, and for each of its flags a third of a
    // head wider and a step higher.
    const float v = float(CvtIndexNoteEnPosRubanLin(staff, index));
    const float pas = (*staff)->ruban.interligneRuban;
    const int32_t u = (*staff)->ruban.largeurTeteRuban;
    aire->left = x;
    aire->right = x + u;
    aire->top = int32_t(v - pas - float(ZoomR(staff, 1)));
    aire->bottom = int32_t(v + pas + float(ZoomR(staff, 1)));
    int crochets = s.duree < kDureeCroche ? 1 : 0;
    // Each limit the duration falls under adds one flag. A duration of 8000 is under 20160 and
    // 10080, so two flags: with a head 10 wide, the right edge moves by 2 x 3 and the top rises
    // two spacings.
    for (int32_t limite : {10080, 5040, 2520})
        if (s.duree < limite) crochets++;
    for (int k = 0; k < crochets; k++) {
        aire->right += u / 3;
        aire->top = int32_t(float(aire->top) - pas);
    }
}

// Moves x and y from the note's position to the mark's. Both must hold that position on entry,
// because most cases add to them. The band height is expected in destination pixels, while the
// left offset is still to be zoomed. Returns 0, changing nothing, if an argument is missing.
short PlaceMarqueLabelTablature(short destination, PorteeHandle staff, int32_t largeur, int32_t hauteurBande,
                                int32_t decalageGauche, const Mark* placement, int32_t* x, int32_t* y)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || placement == nullptr || x == nullptr || y == nullptr) return 0;
    const bool ecran = destination != 0;
    const int32_t w = largeur;
    const int32_t s = int32_t(ecran ? t->interligneEcran : t->interligneRuban);
    auto Z = [&](int32_t v) { return ecran ? Zoom(v) : ZoomR(staff, v); };
    const int32_t dx = placement->dx, dy = placement->dy;
    const int32_t haut = ecran ? HautEcranTablature(staff, t) : HautRubanTablature(staff, t);
    // A positive dy raises the mark. Codes 0x80 and 0xC0 replace y, tying the mark to the band's
    // top or bottom whatever the note's row. An unknown code shifts x alone.
    switch (placement->placement) {
    case 0x00: *x += w / 2 + Z(dx); *y += -s / 2 + Z(-6 - dy); break;
    case 0x20: *x += Z(dx + decalageGauche); *y += Z(-dy); break;
    case 0x40: *x += w / 2 + Z(dx); *y += s + Z(-dy); break;
    case 0x60: *x += Z(dx + 6); *y += Z(-dy); break;
    case 0x80: *x += w / 2 + Z(dx); *y = haut - s / 2 - Z(dy); break;
    case 0xC0: *x += w / 2 + Z(dx); *y = haut + hauteurBande + s / 2 - Z(dy); break;
    default: *x += Z(dx); break;
    }
    return 1;
}

// Measures the hole's label as it would be written, so that marks centred on the number follow its
// real width, primes included.
short CalculePosEffetTablatureHarmonica(short destination, PorteeHandle staff, const Signe* signe,
                                        const Mark* placement, int32_t* x, int32_t* y)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr) return 0;
    const bool ecran = destination != 0;
    char texte[kTailleLabelTablature];
    CalculeTexteTrouHarmonica(t, FretteSigne(*signe), texte);
    const int32_t w = LargeurLabelTablature(staff, t, texte, ecran);
    const int32_t bande = int32_t(3.0f * (ecran ? t->interligneEcran : t->interligneRuban));
    // The harmonica's left marks stand 8 points right of the offset, not left as the other kinds'.
    return PlaceMarqueLabelTablature(destination, staff, w, bande, 8, placement, x, y);
}

// Turns a clicked position into a pitch from 0 to 127, or -2 if there is none. The hole and string
// globals must be set beforehand; the hole is one-based there.
short CvtRubanToNoteTablatureHarmonica(PorteeHandle staff, const BigPt* point, Signe* signe)
{
    const Tablature* t = GetTablatureRecord(staff);
    // Drops the chord rank and keeps the low four bits. This happens before the checks, so the
    // global changes even when -2 is returned.
    GlobalPosCordeTablature = int8_t(GlobalPosCordeTablature & 0x0F);
    const int trou = GlobalPosCaseTablature - 1;
    ModeleHarmonica m;
    if (t == nullptr || trou < 0 || trou >= kNbTrousHarmonica || !ModeleHarmonicaEnUsage(t->harmonica, &m)) return -2;
    if (t->harmonica.styleDisposition == 2 && point != nullptr) {
        LignesHarmonica l;
        CalculePosLigneHarmonica(0, staff, 0, &l);
        const float pas = t->interligneRuban;
        auto dans = [&](short ligne) { return float(point->v) >= float(ligne) - pas && point->v < ligne; };
        if (dans(l.premiere))
            GlobalPosCordeTablature = int8_t(GlobalPosCordeTablature | 1);
        else if (dans(l.seconde))
            GlobalPosCordeTablature = int8_t(GlobalPosCordeTablature & ~1);
    }
    const short hauteur = CalculeHauteurNoteHarmonica(t->harmonica, GlobalPosCordeTablature, trou);
    if (hauteur < 0 || hauteur > 127) return -2;
    if (signe != nullptr) signe->hauteur = int8_t(hauteur);
    return hauteur;
}

// Tells how far the largest chord reaches below the band on screen, 0 if it fits. An upward layout
// returns 0, since its chords stack away from the bottom.
short DepassementBasTablatureHarmonica(PorteeHandle staff)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || t->sorte != kTablatureHarmonica || (*staff)->signes == nullptr) return 0;
    // The members of a chord stack a spacing apart from the number line, the first the farthest.
    int32_t membres = 1, plus = 1;
    const Signe* s = *(*staff)->signes;
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        // The flag links a note to the next one, so two flagged notes followed by an unflagged one
        // make a chord of three.
        if ((s[i].flags & kFlagAccord) != 0) {
            plus++;
            continue;
        }
        membres = std::max(membres, plus);
        plus = 1;
    }
    LignesHarmonica l;
    if (CalculePosLigneHarmonica(1, staff, -1, &l) < 0) return 0;
    const int32_t bas = int32_t(HautEcranTablature(staff, t)) + t->hauteurEcran;
    // With the band from 100 to 148, spacing 16 and the number line at 132, three members reach
    // 164. Size 12 adds 12 / 5 = 2 for the descent, an overhang of 18.
    const int32_t y = int32_t(float(l.troisieme) + float(membres - 1) * t->interligneEcran);
    // The lowest number's descent, about a fifth of its size.
    return Sature16(std::max<int32_t>(0, y + Zoom(std::clamp<int>(t->tailleChiffres, 0, 255) / 5) - bas));
}

// Sets the geometry slots alone; the table's other entries keep what they held.
void InstalleVecteursGeometrieHarmonica(VecteursTablature* v)
{
    v->cvtRubanToNote = CvtRubanToNoteTablatureHarmonica;
    v->reCalculeInterneGraph = ReCalculeInterneGraphTablatureHarmonica;
    v->getHauteurEcran = GetHauteurEcranTablatureHarmonica;
    // The band's rectangles are the accordion's: the staff's width, the tablature's height.
    v->getRectEcran = GetRectEcranTablatureAccordeon;
    v->getRectRuban = GetRectRubanTablatureAccordeon;
    v->cvtNoteToEcr = CvtNoteToEcrTablatureHarmonica;
    v->cvtNoteToRuban = CvtNoteToRubanTablatureHarmonica;
    v->cvtIndexNoteEnAireRuban = CvtIndexNoteTablatureHarmonicaEnAireRuban;
    v->calculePosEffet = CalculePosEffetTablatureHarmonica;
}
