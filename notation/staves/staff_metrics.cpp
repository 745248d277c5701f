// Staff heights, base lines, sizes, names and merged colours.
#include "notation/staves/staff_metrics.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/staff_height.h"
#include "notation/pages/display_modes.h"
#include "platform/core/notation_hooks.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_areas.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "score/staff.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>

// Keeps a staff's heights and base lines consistent between a 72-dpi master and the screen and
// ribbon values derived from it. A setter turns a screen length into the master with `DeZoom`,
// derives the other forms from that and marks the page layout stale; `InitTaillePortee` goes the
// other way, from the masters to new screen values. Tablature measures come through a table of
// function pointers that may be null, so each is tested before its call. The minimal height
// depends on the base lines and the tablature, so it is checked again once those have moved. Name
// drawing and `PrepareDraw` work on the same screen fields.
CrochetsTablaturePortee gCrochetsTablaturePortee = {};
void (*gMetsEnFormeLigneTexteAccords)(PorteeHandle staff) = nullptr;

namespace {
constexpr short kCouleursFusion[8] = {235, 35, 225, 17, 96, 239, 229, 95};


PartitionHandle Score(PorteeHandle staff) { return (*staff)->partition; }

// A staff without a score has no ribbon scale, so the 72-dpi value comes back unchanged.
int32_t ZoomR(PorteeHandle staff, int32_t v)
{
    PartitionHandle score = Score(staff);
    return score != nullptr ? ZoomRuban(score, v) : v;
}

// Marks the layout part of the measure table as stale; the `UpdateTabEltMesure` call in
// `PrepareDraw` asks for that same part before it locates a measure. A staff outside a score has
// nothing to mark.
void Perime(PorteeHandle staff)
{
    if (Score(staff) != nullptr) SetTabEltMesureModifie(Score(staff), kTabEltMiseEnPage);
}

float Interligne(PorteeHandle staff) { return (*staff)->miseEnPage.interligneEcran; }

short HauteurTablatureEcran(PorteeHandle staff)
{
    return AvecTablature(staff) ? gCrochetsTablaturePortee.hauteurEcran(staff) : short(0);
}

// Has to run after a size change and before the tablature's height is read again, as
// `SetHauteurPortee` and `CheckHauteurPortee` do ahead of the minimal height.
void RecalculeTablature(PorteeHandle staff)
{
    if (AvecTablature(staff) && gCrochetsTablaturePortee.reCalculeInterneGraph != nullptr)
        gCrochetsTablaturePortee.reCalculeInterneGraph(staff);
}

short TailleStyle(const TextStyle& style) { return style.tsSize > 0 ? style.tsSize : short(12); }

bool KaraokeAffiche(PorteeHandle staff) { return (*staff)->fichier.ligneParolesAffichee != 0; }
bool AccordsAffiches(PorteeHandle staff) { return (*staff)->fichier.ligneAccordsAffichee != 0; }
// The chord line is one line of names, the staff's text line 2.
constexpr int kNbLignesAccords = 1;
constexpr short kLigneAccords = 2;

// The screen height of the staff from its 72-dpi height, with its ribbon form.
void FixeHauteur72(PorteeHandle staff, int32_t h72)
{
    Portee* p = *staff;
    p->ruban.hauteur72 = Sature16(h72);
    p->ruban.hauteur = ZoomR(staff, h72);
    p->miseEnPage.hauteurEcran = Sature16(Zoom(h72));
}

// The 72-dpi form of a screen length at the score's resolution, the destination's put back after.
template <class F>
void AvecDpiPartition(PorteeHandle staff, F f)
{
    const short ancien = GetDpiDest();
    if (Score(staff) != nullptr) SetDpiPartition(Score(staff));
    f();
    SetDpiDest(ancien);
}
}  // namespace

// The `hauteurEcran` entry is part of the test, so code behind this check may call it directly;
// the other entries still need their own null test.
bool AvecTablature(PorteeHandle staff)
{
    return staff != nullptr && (*staff)->tablature != nullptr && gCrochetsTablaturePortee.hauteurEcran != nullptr;
}

short DepassementBasTablatureEcran(PorteeHandle staff)
{
    if (!AvecTablature(staff) || gCrochetsTablaturePortee.depassementBasEcran == nullptr) return 0;
    // A negative overhang counts as 0, so it cannot reduce the minimal height.
    return std::max<short>(gCrochetsTablaturePortee.depassementBasEcran(staff), 0);
}

// These three need a non-null staff and answer in points, so a caller working in pixels passes the
// result through `Zoom`.
short HauteurLigneKaraoke(PorteeHandle staff) { return TailleStyle((*staff)->fichier.styleTexteParoles); }
short HauteurLigneAccords(PorteeHandle staff) { return TailleStyle((*staff)->fichier.styleLigneAccords); }
short HauteurLigneNumeros(PorteeHandle staff) { return TailleStyle((*staff)->affichage.styleNumeros); }

short GetHauteurLigneRubanPortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    const float i = (*staff)->ruban.interligneRuban;
    switch ((*staff)->typePortee) {
    case kPorteeBatterie: return Sature16(int64_t(2.0f * i) + ZoomR(staff, 2));
    case kPorteeParole: return Sature16(ZoomR(staff, 24));
    // The tablature gives only a screen height, so it is brought back to 72 dpi before the ribbon
    // scale is applied.
    case kPorteeTablature: return AvecTablature(staff) ? Sature16(ZoomR(staff, DeZoom(HauteurTablatureEcran(staff)))) : short(0);
    case kPorteeGregorien: return Sature16(int64_t(5.0f * i));
    case kPorteePisteNumerique: return Sature16(ZoomR(staff, 64));
    default: return Sature16(int64_t(6.0f * i));
    }
}

// Works in screen pixels. Each text line shown adds four times its zoomed height, except on a
// tablature staff, whose height is the tablature's alone. With an interline of 8 pixels, no text
// line and no tablature, an ordinary staff gets 12 x 8 = 96 and a `kPorteeGregorien` one 8 x 8 =
// 64.
short HauteurNormalePortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    int32_t extra = 0;
    if (KaraokeAffiche(staff)) extra += 4 * Zoom(HauteurLigneKaraoke(staff));
    if (AccordsAffiches(staff)) extra += 4 * Zoom(HauteurLigneAccords(staff));
    const float i = Interligne(staff);
    switch ((*staff)->typePortee) {
    case kPorteeBatterie: return Sature16(extra + int64_t(2.0f * i) + Zoom(2));
    case kPorteeParole: return Sature16(extra + Zoom(24));
    case kPorteeTablature: return HauteurTablatureEcran(staff);
    case kPorteeGregorien: return Sature16(int64_t(8.0f * i) + extra + HauteurTablatureEcran(staff));
    case kPorteePisteNumerique: return Sature16(extra + Zoom(64));
    default: return Sature16(int64_t(12.0f * i) + extra + HauteurTablatureEcran(staff));
    }
}

// Starts from what the staff type needs, then raises the result to the bottom of each text line
// shown, all in points. With a base line at 60 and no tablature an ordinary staff needs 64; a
// karaoke line based at 80 with a style size of 0, counted as 12, raises that to 92.
short HauteurMinimalePortee72(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    // The tablature's bottom edge: its base line plus its height and overhang. The two screen
    // lengths are added before `DeZoom`, so they are rounded once.
    const int32_t tablature = AvecTablature(staff) && gCrochetsTablaturePortee.ligneBase72 != nullptr
                                  ? gCrochetsTablaturePortee.ligneBase72(staff) +
                                        DeZoom(HauteurTablatureEcran(staff) + DepassementBasTablatureEcran(staff))
                                  : 0;
    const Portee* p = *staff;
    const int32_t bas = p->ruban.decalageHaut72;
    int32_t h;
    switch (p->typePortee) {
    case kPorteeBatterie: h = bas + 2; break;
    case kPorteeParole: h = 24; break;
    case kPorteeTempo: h = 32; break;
    case kPorteeTablature: h = tablature; break;
    case kPorteePisteNumerique: h = 2; break;
    default: h = std::max(bas + 4, tablature); break;
    }
    if (KaraokeAffiche(staff)) h = std::max<int32_t>(h, p->ruban.baseKaraoke72 + HauteurLigneKaraoke(staff));
    if (AccordsAffiches(staff)) {
        // The names stand in the line's cells, each a cell high two points under the base line.
        int32_t ligne = HauteurLigneAccords(staff);
        // A cell of 14 gives 16, which replaces a style size of 12; with the chord base line at 10
        // the staff then needs at least 26.
        if (const LigneTexte* l = GetLigneTextePortee(staff, kLigneAccords); l != nullptr && l->hauteurCellule > 0)
            ligne = std::max<int32_t>(ligne, l->hauteurCellule + 2);
        // Dereferenced again after the call above, since a handle's block may move.
        p = *staff;
        h = std::max<int32_t>(h, ligne * kNbLignesAccords + p->ruban.baseAccords72);
    }
    if (p->fichier.modeNumeros != 0) h = std::max<int32_t>(h, p->fichier.ligneNumeros + HauteurLigneNumeros(staff));
    return Sature16(h);
}

// The tablature is recomputed first because the minimum reads its height. The staff is only ever
// raised here: a height already at or above the minimum is kept and the answer is 0.
short CheckHauteurPortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    RecalculeTablature(staff);
    const short minimum = HauteurMinimalePortee72(staff);
    if ((*staff)->ruban.hauteur72 >= minimum) return 0;
    FixeHauteur72(staff, minimum);
    return 1;
}

// The screen form is computed back from the rounded 72-dpi value, so it can differ slightly from
// `y`: at a scale of 2, a `y` of 31 is stored as 30 or 32. Taking `y` directly would make the line
// shift at the next `InitTaillePortee`.
void SetLigneBasePortee(PorteeHandle staff, short y)
{
    if (staff == nullptr) return;
    const int32_t v = DeZoom(std::max<short>(y, 0));
    Portee* p = *staff;
    p->ruban.decalageHaut72 = Sature16(v);
    p->miseEnPage.basLigneEcran = Sature16(Zoom(v));
    p->ruban.decalageHaut = ZoomR(staff, v);
    Perime(staff);
}

// Does nothing, not even marking the layout, when there is no tablature or it cannot take a base
// line.
void SetLigneBaseTablature(PorteeHandle staff, short y)
{
    if (!AvecTablature(staff) || gCrochetsTablaturePortee.setLigneBase == nullptr) return;
    const int32_t v = DeZoom(std::max<short>(y, 0));
    gCrochetsTablaturePortee.setLigneBase(staff, Sature16(v), Sature16(Zoom(v)), ZoomR(staff, v));
    Perime(staff);
}

namespace {
// A text line's base line from a screen y read at the score's resolution (the destination's put
// back after): its 72-dpi master, screen and ribbon forms.
void FixeLigneTexte(PorteeHandle staff, short y, int16_t BlocRuban::*l72, int16_t BlocRuban::*ecran,
                    int32_t BlocRuban::*ruban)
{
    AvecDpiPartition(staff, [&] {
        const int32_t v = DeZoom(std::max<short>(y, 0));
        BlocRuban& r = (*staff)->ruban;
        r.*l72 = Sature16(v);
        r.*ecran = Sature16(Zoom(v));
        // Computed before the staff is dereferenced for the store, so the value is written through
        // a fresh address.
        const int32_t z = ZoomR(staff, v);
        (*staff)->ruban.*ruban = z;
    });
    Perime(staff);
}
}  // namespace

void SetLigneBaseKaraoke(PorteeHandle staff, short y)
{
    if (staff == nullptr) return;
    FixeLigneTexte(staff, y, &BlocRuban::baseKaraoke72, &BlocRuban::baseKaraokeEcran, &BlocRuban::baseKaraoke);
}

void SetLigneAccordPortee(PorteeHandle staff, short y)
{
    if (staff == nullptr) return;
    FixeLigneTexte(staff, y, &BlocRuban::baseAccords72, &BlocRuban::baseAccordsPage, &BlocRuban::baseAccords);
    // Called last, because the layout of the chord line depends on the base line just stored.
    if (gMetsEnFormeLigneTexteAccords != nullptr) gMetsEnFormeLigneTexteAccords(staff);
}

// Lyrics and digital-track staves put the line at 0; otherwise it goes below the tablature or,
// without one, below the staff. With the staff's base line at 70 and an interline of 8, it lands
// at 70 + 16 = 86. The base lines it reads must therefore be set first.
void SetDefaultLignesBaseKaraoke(PorteeHandle staff)
{
    if (staff == nullptr) return;
    const int32_t type = (*staff)->typePortee;
    int32_t y;
    if (type == kPorteeParole || type == kPorteePisteNumerique)
        y = 0;
    else if (AvecTablature(staff) && gCrochetsTablaturePortee.ligneBaseEcran != nullptr)
        y = gCrochetsTablaturePortee.ligneBaseEcran(staff) + HauteurTablatureEcran(staff) +
            int32_t(3.0f * Interligne(staff));
    else
        y = (*staff)->miseEnPage.basLigneEcran + int32_t(2.0f * Interligne(staff));
    SetLigneBaseKaraoke(staff, Sature16(y));
}

void SetDefaultLignesAccordPortee(PorteeHandle staff)
{
    if (staff == nullptr) return;
    int32_t y;
    if ((*staff)->typePortee == kPorteeTablature && AvecTablature(staff) &&
        gCrochetsTablaturePortee.ligneBaseEcran != nullptr) {
        y = gCrochetsTablaturePortee.ligneBaseEcran(staff) + HauteurTablatureEcran(staff);
    } else {
        // Six interlines and 4 points above the base line. At a scale of 1 with an interline of 8,
        // a base line at 70 gives 70 - 48 - 4 = 18; one at 40 gives -12, which is replaced by 4 so
        // that the line stays inside the staff.
        y = (*staff)->miseEnPage.basLigneEcran - int32_t(6.0f * Interligne(staff)) - Zoom(4);
        if (y < 0) y = Zoom(4);
    }
    SetLigneAccordPortee(staff, Sature16(y));
}

// Reads the 72-dpi masters and leaves them as they are, so repeated zoom changes do not add up
// rounding errors. It must run again whenever the zoom or the destination resolution changes.
short InitTaillePortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    if (Score(staff) != nullptr) InitTailleRubanPortee(Score(staff), staff);
    InitTailleCaracteresSelonFonte(staff);
    Portee* p = *staff;
    const int32_t z = Zoom(p->affichage.tailleSymboles);
    // Integer divisions: a zoomed symbol size of 60 gives 4 and 7, and one below 8 gives 0 for
    // both.
    p->affichage.pasTraitsCrochets = Sature16(z / 15);
    p->affichage.huitiemeTaille = Sature16(z / 8);
    p->miseEnPage.hauteurEcran = Sature16(Zoom(p->ruban.hauteur72));
    p->miseEnPage.basLigneEcran = Sature16(Zoom(p->ruban.decalageHaut72));
    p->ruban.baseAccordsPage = Sature16(Zoom(p->ruban.baseAccords72));
    if (AvecTablature(staff) && gCrochetsTablaturePortee.ligneBase72 != nullptr &&
        gCrochetsTablaturePortee.setLigneBase != nullptr) {
        // The tablature's own 72-dpi line is handed back unchanged; only its screen and ribbon
        // forms are new. Its geometry is recomputed afterwards because it depends on them.
        const short l = gCrochetsTablaturePortee.ligneBase72(staff);
        gCrochetsTablaturePortee.setLigneBase(staff, l, Sature16(Zoom(l)), ZoomR(staff, l));
        RecalculeTablature(staff);
    }
    p = *staff;
    p->ruban.baseKaraokeEcran = Sature16(Zoom(p->ruban.baseKaraoke72));
    p->ruban.baseAccordsPage = Sature16(Zoom(p->ruban.baseAccords72));
    return p->ruban.baseAccordsPage;
}

// The requested height is stored first and raised afterwards if it is too small, so the returned
// screen height can exceed `hauteur`.
short SetHauteurPortee(PorteeHandle staff, short hauteur)
{
    if (staff == nullptr) return 0;
    FixeHauteur72(staff, DeZoom(hauteur));
    Perime(staff);
    RecalculeTablature(staff);
    const short minimum = HauteurMinimalePortee72(staff);
    if ((*staff)->ruban.hauteur72 < minimum) FixeHauteur72(staff, minimum);
    return (*staff)->miseEnPage.hauteurEcran;
}

// The order matters: the height comes first, then the staff's base line, then the tablature line
// placed from these, then the chord and karaoke lines placed from both. The closing check makes
// room for lines that ended up lower than the height allowed.
short SetDefaultLignesInternesPortees(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    const short normale = HauteurNormalePortee(staff);
    SetHauteurPortee(staff, normale);
    const float i = Interligne(staff);
    int32_t bas;
    switch ((*staff)->typePortee) {
    case kPorteeBatterie: bas = int32_t(2.0f * i); break;
    case kPorteeParole:
    case kPorteePisteNumerique: bas = 16; break;
    case kPorteeTempo: bas = 0; break;
    case kPorteeGregorien: bas = int32_t(8.0f * i); break;
    default: bas = int32_t(10.0f * i) - Zoom(11); break;
    }
    // A staff raised above its normal height keeps its lines in the middle of the room.
    bas += ((*staff)->miseEnPage.hauteurEcran - normale) / 2;
    SetLigneBasePortee(staff, Sature16(std::max<int32_t>(bas, 0)));
    if ((*staff)->typePortee == kPorteeTablature) {
        SetLigneBaseTablature(staff, Sature16(std::max<int32_t>((*staff)->miseEnPage.basLigneEcran + Zoom(16), 0)));
    } else if (AvecTablature(staff)) {
        const float ecart = gCrochetsTablaturePortee.ecartCordesEcran != nullptr
                                ? gCrochetsTablaturePortee.ecartCordesEcran(staff)
                                : 0.0f;
        // Puts the tablature one string spacing below the current bottom of the staff;
        // `CheckHauteurPortee` at the end then enlarges the staff to contain it.
        SetLigneBaseTablature(staff, Sature16(std::max<int32_t>((*staff)->miseEnPage.hauteurEcran + int32_t(ecart), 0)));
    }
    SetDefaultLignesAccordPortee(staff);
    SetDefaultLignesBaseKaraoke(staff);
    RecalculeTablature(staff);
    CheckHauteurPortee(staff);
    return (*staff)->miseEnPage.hauteurEcran;
}

void AfficheNomPortee(PorteeHandle staff, const Rect* clip, short premierSysteme, short gauche, short droite)
{
    if (staff == nullptr) return;
    // The name, its mode and its position are all taken from the staff that starts the merged
    // group, whichever member was passed in.
    staff = CvtPorteeEnPorteeDebutFusion(staff);
    if (staff == nullptr || Score(staff) == nullptr) return;
    PartitionHandle score = Score(staff);
    const Portee* p = *staff;
    // The name display mode: 2 on every system, 1 on the first only, anything else never; the
    // systems after the first show the abbreviated name.
    const int32_t mode = p->fichier.modeNom;
    if (mode != 2 && (mode != 1 || premierSysteme == 0)) return;
    const char* nom = premierSysteme != 0 ? p->nom : p->nomAbrege;
    int32_t taille = 0;
    const char* brut = GetTexteBrutTexteStyleAndSize(nom, int32_t(strnlen(nom, sizeof p->nom)), &taille);
    if (brut == nullptr || taille <= 0) return;
    const size_t longueur = size_t(taille);
    const TextStyle style = premierSysteme != 0 ? p->styleNom : p->affichage.styleNomAbrege;
    const BlocMiseEnPage& m = p->miseEnPage;
    Rect boite;
    if (premierSysteme != 0) {
        droite = Sature16(droite - Zoom(CalculeDeltaXDefaultPartGroup(score, nullptr, p->index, p->index)));
        // The style has to be set before measuring, since `TextWidth` and `GetFontInfo` answer for
        // the port's current font.
        SetTextStyleZoom(score, &style);
        const short w = TextWidth(brut, 0, short(std::min<size_t>(longueur, 32767)));
        // At a scale of 1 with `gauche` 0 and `droite` 100, a name 60 wide starts at 34. One 120
        // wide would start at -26, so it starts at 3 instead and runs out of room on the right. If
        // even that lies past `droite`, the box is opened 64 points to its left.
        int32_t g = droite - w - Zoom(6);
        if (g < gauche) g = gauche + Zoom(3);
        if (g > droite) g = droite - Zoom(64);
        FontInfo info;
        GetFontInfo(&info);
        // Middle of the staff's lines: up from the base line by half of `lignesHaut` interlines.
        // With the top at 100, the base line at 70, `lignesHaut` 4 and an interline of 8, this is
        // 170 - 16 = 154.
        const float milieu = float(m.aireEcran.top + m.basLigneEcran) -
                             float(m.lignesHaut) * m.interligneEcran * 0.5f;
        boite = {Sature16(int32_t(milieu) - info.ascent), Sature16(g), Sature16(int32_t(milieu) + info.descent), droite};
    } else {
        boite = {m.aireEcran.top, Sature16(gauche + Zoom(2)), Sature16(m.aireEcran.top + m.hauteurEcran),
                 Sature16(m.aireEcran.left + (*score)->largeurZoneCle)};
    }
    Rect dedans;
    if (clip != nullptr && !SectRect(&boite, clip, &dedans)) return;
    // The visibility test above used the one-line box; the box now extends to the bottom of the
    // staff, so text that wraps has room, and the clip is computed again to match.
    boite.bottom = Sature16(m.aireEcran.top + m.hauteurEcran);
    if (clip != nullptr) SectRect(&boite, clip, &dedans);
    else dedans = boite;
    RgnHandle garde = AddRectAuClip(&dedans);
    TextBoxStyleZoom(brut, int32_t(longueur), &boite, short(int8_t(p->fichier.justificationNom)), &style, 0, 0, 1);
    RestaureClip(garde);
}

// Outside page and print modes only `x` and the clip are set and the staff's fields stay as they
// are. In page mode the staff's screen rectangle and base lines are overwritten with those of the
// system holding `mesure`, and they keep these values after the return. Each return of 0 comes
// before `x`, the clip or those fields are changed.
short PrepareDraw(PorteeHandle staff, short mesure, short setClip, short* x)
{
    if (staff == nullptr || Score(staff) == nullptr) return 0;
    PartitionHandle score = Score(staff);
    DialogPartition* document = GetDialogPortee(staff);
    if (document == nullptr) return 0;
    if (IsModePagePartition(score) == 0 && IsModeImpressionPartition(score) == 0) {
        if (x != nullptr)
            *x = Sature16(int64_t((*staff)->miseEnPage.aireEcran.left) + (*score)->largeurZoneCle -
                       GetPosPixelScroll(document));
        if (setClip != 0) {
            Rect aire;
            CalculeAireSelonMode(document, 1, &aire);
            ClipRect(&aire);
        }
        return 1;
    }
    // The location below is read from this table, so stale pixels or layout would place the
    // measure in the wrong system.
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage);
    LocalisationPage lieu;
    if (CvtTempsPorteeEnLocalisationPage(document, staff, CvtMesureEnTemps(score, mesure), false, false, &lieu) == 0)
        return 0;
    const Rect r = lieu.entree.aireTrace;
    if (EmptyRect(&r)) return 0;
    const Page* page = GetPageTable(score, lieu.page);
    const Systeme* systeme = page != nullptr ? GetSysteme(page, lieu.systeme) : nullptr;
    if (systeme == nullptr) return 0;
    // Offset to add to a measure's pixel position to get its screen x. If the system starts at 40
    // and its first measure is at pixel 500, `x` is -460, and a measure at pixel 620 is drawn at
    // 160.
    if (x != nullptr) *x = Sature16(int64_t(r.left) - CvtMesureEnPixelEcranDebutMesure(score, systeme->premiereMesure));
    if (setClip != 0) SetClipSysteme(document, &lieu);
    BlocMiseEnPage& m = (*staff)->miseEnPage;
    m.aireEcran = r;
    // The located line is at 72 dpi. Only the screen form takes it, so `decalageHaut72` keeps the
    // staff's own offset and `InitTaillePortee` can restore it.
    m.basLigneEcran = Sature16(Zoom(lieu.entree.ligneBase));
    // Only the screen form: the located offset is this system's, the staff's own stays.
    if (AvecTablature(staff) && gCrochetsTablaturePortee.setLigneBaseEcran != nullptr)
        gCrochetsTablaturePortee.setLigneBaseEcran(staff, Sature16(Zoom(lieu.entree.ligneTablature)));
    return 1;
}

short CalculeCouleurPorteeFusionnee(short n)
{
    // Negative numbers take the first colour, and the eight colours repeat: 9 gives 9 % 8 = 1, the
    // second entry, 35.
    if (n < 0) n = 0;
    return kCouleursFusion[n % 8];
}
