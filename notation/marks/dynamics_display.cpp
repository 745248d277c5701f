// Playback objects drawn on their staff.
#include "notation/marks/dynamics_display.h"

#include "notation/fonts/music_fonts.h"
#include "notation/marks/mark_glyphs.h"
#include "notation/notes/note_driver.h"
#include "notation/notes/rhythm_text.h"
#include "notation/pages/display_modes.h"
#include "platform/curves/antialiased_lines.h"
#include "platform/curves/braces.h"
#include "platform/files/preferences.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/ribbon_screen.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "score/upcalls.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Longest first, in pairs: an even index is the dotted value, the odd one after it the plain value
// (241920 is 1.5 times 161280). FigureTempo relies on both the falling order and the pairing, so a
// new value needs its pair and a glyph in FormeNoteRefTempo.
const int32_t DureeNoteRefTempo[kNbDureesNoteRefTempo] = {241920, 161280, 120960, 80640, 60480, 40320, 30240,
                                                          20160,  15120,  10080,  7560,  5040,  3780,  2520};
// One glyph for two neighbouring durations, found at half the duration's index; the dot is drawn
// apart.
const uint8_t FormeNoteRefTempo[kNbDureesNoteRefTempo / 2] = {'w', 'h', 'q', 'e', 'x', 'r', 0xC6};

namespace {

constexpr int32_t kSorteCrescendo = 1;
constexpr int32_t kSorteDecrescendo = 2;
constexpr int32_t kSorteTempo = 22;
constexpr short kCouleurForcee = 247;  // the grey of merged staves and of objects without a colour


// The fields of the record the drawing reads, by role (the order of the stored record).
int16_t Couleur(const Dynamique* d) { return d->valeurs[0]; }
// 0 stands for no value, which TexteValeurTempo writes as a question mark.
int16_t ValeurTempo(const Dynamique* d) { return d->valeurs[1]; }
int32_t DureeReference(const Dynamique* d) { return int32_t(d->valeur32); }
// Where a tempo mark puts its note figure: 0 draws neither figure nor value, 2 packs both against
// the right edge, any other value puts them right after the words.
int32_t PlacementFigure(const Dynamique* d) { return d->valeur16; }
bool LigneSuite(const Dynamique* d) { return d->octets[1] != 0; }
// Scales a tempo mark's figure; TraceTempo and GetRectStdDynamique both apply it, and must do so
// alike for the measured box to fit the drawing.
int16_t PourcentTaille(const Dynamique* d) { return d->valeurA; }
// A hidden record is still drawn while the score shows its markers (see AfficheDynamiquesPortee).
bool Visible(const Dynamique* d) { return d->interrupteurs[1] != 0; }
// The stored record keeps no flag of its own for a colour: palette index 0 (white) is none.
bool ACouleur(const Dynamique* d) { return Couleur(d) > 0; }

// Tells the kind apart, not the way it is drawn: a hairpin that carries a text goes through the
// text drawing, so callers test the text as well.
bool Hairpin(const Dynamique* d) { return d->sorte == kSorteCrescendo || d->sorte == kSorteDecrescendo; }

// Without a staff the size is 72, which makes Facteur 1.
int16_t TailleMusique(PorteeHandle staff) { return staff != nullptr ? (*staff)->affichage.tailleSymboles : 72; }
float Facteur(PorteeHandle staff) { return TailleMusique(staff) / 72.0f; }

PartitionHandle Score(PorteeHandle staff) { return staff != nullptr ? (*staff)->partition : nullptr; }

bool Forcee(PorteeHandle staff) { return staff != nullptr && (*staff)->modeFusion == 1; }

short CouleurDynamique(PorteeHandle staff, const Dynamique* d)
{
    // The staff's merged state wins over the record's own colour; a record with colour 0 gets the
    // grey too.
    return (Forcee(staff) || !ACouleur(d)) ? kCouleurForcee : Couleur(d);
}

void Ligne(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // The smooth line gets its width here, a hundredth of the resolution and one pixel at least: 3
    // at 300 dpi, 1 at 72. The plain line below takes the width of the current pen.
    if (pref.renduLisse != 0) {
        const double l = std::max(1.0, GetDpiDest() * 0.01);
        AntialiasedLine(1, double(x0), double(y0), double(x1), double(y1), l, l);
        return;
    }
    MoveTo(Sature16(x0), Sature16(y0));
    LineTo(Sature16(x1), Sature16(y1));
}

// Draws the two arms of a hairpin. `ouverture` is the whole gap at the narrow end: 0 closes it to
// a point, 8 starts the arms 4 above and 4 below the middle. A piece continued from another system
// is given a gap so that it does not look like a new hairpin.
void Soufflet(bool crescendo, short couleur, const Rect& r, short ouverture)
{
    FixeEpaisseurCouleur(3, 3, 300, couleur);
    // The wide end stays z inside the rectangle at top and bottom, so the arms open to its height
    // less about Zoom(4); OuvertureSuivante counts on that.
    const int32_t mid = (int32_t(r.top) + r.bottom) / 2, g = ouverture / 2, z = Zoom(2);
    const int32_t droite = r.right - z;
    if (crescendo) {
        Ligne(r.left, mid - g, droite, r.top + z);
        Ligne(r.left, mid + g, droite, r.bottom - z);
    } else {
        Ligne(r.left, r.top + z, droite, mid - g);
        Ligne(r.left, r.bottom - z, droite, mid + g);
    }
    // Puts the pen's size and pattern back but not the colour, which the callers reset with
    // ForeColor.
    PenNormal();
}

// The measure table of the current display mode, with its entry count.
const EltMesure* Table(PartitionHandle score, int32_t* n)
{
    *n = 0;
    // Without a score or a table the count stays 0, so loops bounded by it do nothing and the null
    // pointer is not read.
    EltMesureHandle t = score != nullptr ? GetTabEltMesureEcran(score) : nullptr;
    if (t == nullptr) return nullptr;
    *n = int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure));
    return *t;
}

// What stands between the end of a system's notes and the start of the next system's measure m:
// the repeat and jump signs at m's start and the courtesy signs closing measure m - 1.
int32_t EcartCoupure(const EltMesure* t, int32_t n, int32_t m)
{
    // The two terms are bounded apart: at measure 0 there is no measure before to add, and at m ==
    // n the last measure's courtesy signs still count.
    int32_t e = 0;
    if (m >= 0 && m < n) e += t[m].largeurRuptures;
    if (m - 1 >= 0 && m - 1 < n) e += t[m - 1].largeurRappel;
    return e;
}

// A rectangle h high centred on the middle of `r`, from x0 to x1.
Rect Piece(const Rect& r, int32_t x0, int32_t x1, int32_t h)
{
    // The bottom is taken from the top plus h rather than from the middle, so an odd height is
    // kept: h = 11 gives 5 above the middle and 6 below.
    const int32_t mid = (int32_t(r.top) + r.bottom) / 2;
    return Rect{Sature16(mid - h / 2), Sature16(x0), Sature16(mid - h / 2 + h), Sature16(x1)};
}

// The gap a hairpin has when it goes on in the next piece: three quarters of the opening the piece
// of height h reached, Zoom(4) at least. With Zoom(4) = 4, a height of 40 gives 36 * 0.75 = 27.
int32_t OuvertureSuivante(int32_t h) { return std::max<int32_t>(Zoom(4), int32_t(float(h - Zoom(4)) * 0.75f)); }

// The music glyphs of the kind, drawn from the pen; `recul` steps back between two glyphs.
void TraceGlyphes(int32_t sorte, short recul)
{
    uint8_t g[3];
    int n = GlyphesDynamique(sorte, g);
    for (int k = 0; k < n; k++) {
        // The step back goes before each glyph but the first, so a single glyph stays at the pen.
        if (k > 0) Move(short(-recul), 0);
        DrawCharMusical(g[k]);
    }
}

// Sums the full advances without the steps back taken in drawing, so the width can be larger than
// the ink. The music font must be set on the port beforehand.
int32_t LargeurGlyphes(int32_t sorte)
{
    uint8_t g[3];
    int n = GlyphesDynamique(sorte, g);
    int32_t w = 0;
    for (int k = 0; k < n; k++) w += CharWidthCaractereMusical(g[k]);
    return w;
}

// Draws the label, then dashes up to the right edge and a hook at their end. Kinds 18 and 19 have
// a one-glyph label; 20 and 21 have two digits followed by small raised letters.
void TraceLigneOctave(PorteeHandle staff, const Dynamique* d, const Rect& r)
{
    TextFontMusicale(staff, TailleMusique(staff));
    MoveTo(r.left, Sature16(r.bottom - Zoom(4)));
    const bool quinze = d->sorte == 20 || d->sorte == 21;
    const bool bas = d->sorte == 18 || d->sorte == 20;  // the line's end hook points down
    if (quinze) {
        DrawCharMusical(0xC1);
        DrawCharMusical(0xB0);
        Point p;
        GetPen(&p);
        const short w = DrawTexteEffet(staff, p.h - Zoom(2), p.v - Zoom(2), d->sorte == 20 ? "ma" : "mb", 10, 20, 2, 0);
        // The line starts past the letters: from the digits' end its dashes and a short line's
        // hook ran through them.
        MoveTo(Sature16(int32_t(p.h) + w + Zoom(2)), Sature16(p.v + Zoom(2)));
    } else {
        DrawCharMusical(d->sorte == 18 ? 0xC3 : 0xD7);
    }
    // Lifts the pen from the label's baseline to the height of the dashes.
    Move(0, Sature16(-Zoom(4)));
    Point p;
    GetPen(&p);
    const int32_t pas = Zoom(6);
    int32_t x = p.h;
    // A line shorter than its label still shows a dash past it before its hook, as a longer one
    // does: over one short note it showed the label and a hook alone.
    const int32_t fin = std::max<int32_t>(r.right, x + 3 * pas);
    // Each turn skips one step and draws one. With a step of 6 and a label ending at 100, a right
    // edge of 105 becomes 118: one dash from 106 to 112, then the hook at 112. The minimum set
    // above makes the loop run at least once.
    while (x < fin - 2 * pas) {
        MoveTo(Sature16(x + pas), p.v);
        x += 2 * pas;
        LineTo(Sature16(x), p.v);
    }
    // The pen is at the end of the last dash, so this stroke is the vertical hook.
    LineTo(Sature16(x), Sature16(p.v + (bas ? Zoom(4) : -Zoom(4))));
}

// The value text of a tempo mark: " = n", or "= ?" for no value.
std::string TexteValeurTempo(const Dynamique* d)
{
    // The drawing and the size computation share this text, so that the box measured is the one
    // filled.
    if (ValeurTempo(d) == 0) return "= ?";
    char t[16];
    std::snprintf(t, sizeof t, " = %d", int(ValeurTempo(d)));
    return t;
}

void StyleTexte(PartitionHandle score, const TextStyle& s)
{
    // The mask drops bit 0x80, which TraceTempo sets in a face for the rhythm drawing and which is
    // no part of the font's look.
    TextLookZoom(PartitionTextesRuban(score), short(s.tsFont), short(s.tsSize), short(s.tsFace & 0x7F));
}

int16_t LargeurTexte(const std::string& s)
{
    // Measures with the font set on the current port, so StyleTexte has to be called first, above
    // all after a music glyph was measured or drawn.
    return UTFTextWidth(QorbGetPortOffscreen(), s.c_str(), 0, long(s.size()));
}
void TraceTexte(const std::string& s)
{
    if (!s.empty()) UTFDrawText(QorbGetPortOffscreen(), s.c_str(), 0, long(s.size()), 0);
}

// Lays a tempo mark out from left to right: the words, the note figure with its value, then an
// optional line over the room left. `finTexte`, `debutLigne` and `finLigne` carry the limits from
// one part to the next.
void TraceTempo(PorteeHandle staff, const Dynamique* d, const Rect& r)
{
    PartitionHandle score = Score(staff);
    // The figure is drawn at half this size: symbols of 72 at 50 percent give 36, hence a figure
    // of 18.
    const int32_t tailleTexte = staff != nullptr ? TailleMusique(staff) * PourcentTaille(d) / 100 : 72;
    const int32_t droite = r.right - Zoom(1);
    const short couleur = CouleurDynamique(staff, d);
    TextStyle style = d->style;
    // The value text takes the styled string's own style when it has one.
    if (IsStyledString(d->texte)) ExtraitStyleChaine(d->texte, 0, &style);
    StyleTexte(score, style);
    SetForeColor(couleur);
    FontInfo fi;
    GetFontInfo(&fi);
    // One baseline for the figure, its value and the line; the box given to the rhythm drawing is
    // worked out from it so that the words stand on it as well.
    const short base = Sature16(r.top + fi.ascent);
    const char* brut = GetTexteBrutTexteStyle(d->texte);
    int32_t finTexte = r.left;
    if (brut != nullptr && brut[0] != 0) {
        // The text may hold "$(...)" rhythms (a metronome figure written as notes); it is drawn
        // over what is there, grey when the mark has no colour of its own or is greyed.
        TextStyle texte = d->style;
        texte.tsFace |= 0x80;
        if (!ACouleur(d) || Couleur(d) == kCouleurForcee || Forcee(staff)) texte.tsColor = {0x8000, 0x8000, 0x8000};
        // The rhythm drawing puts its baseline near the box's bottom, raised for small type to
        // leave the rhythm's heads room: the box given ends where that baseline is the figure's.
        TextLookZoom(nullptr, texte.tsFont, texte.tsSize, short(texte.tsFace & 0x7F));
        FontInfo ft;
        GetFontInfo(&ft);
        // With Zoom(8) = 8, an ascent of 12 raises by 8 - 3 = 5; from an ascent of 32 on, nothing
        // is added.
        const int32_t leve = ft.ascent / 4 < Zoom(8) ? Zoom(8) - ft.ascent / 4 : 0;
        const Rect zone = {r.top, r.left, Sature16(base + ft.descent + leve), r.right};
        // The count stops at the size of the field, even if no zero ends the text there.
        const int32_t longueur = int32_t(strnlen(d->texte, sizeof d->texte));
        finTexte = r.left + DrawTextWithRhythmicPattern(&texte, d->texte, longueur, &zone, 0.75f);
        // The words were drawn in their own look and perhaps in grey: the mark's colour and the
        // value's style are set again for what follows.
        SetForeColor(couleur);
        StyleTexte(score, style);
    }
    int32_t debutLigne = finTexte, finLigne = droite;
    if (PlacementFigure(d) != 0) {
        bool pointee = false;
        const uint8_t figure = FigureTempo(DureeReference(d), &pointee);
        const std::string valeur = TexteValeurTempo(d);
        const short tailleFigure = Sature16(tailleTexte / 2);
        // Figure and value use different fonts, so the font is switched before each is measured,
        // and again before each is drawn.
        TextFontMusicale(staff, tailleFigure);
        int32_t largeurFigure = CharWidthCaractereMusical(figure) + (pointee ? CharWidthCaractereMusical('.') : 0);
        StyleTexte(score, style);
        const int32_t largeurValeur = LargeurTexte(valeur);
        int32_t xFigure;
        // Packed to the right, the line fills the space between words and figure. With a right
        // edge of 300, a value 40 wide and a figure 10 wide, the figure starts at 250 and the line
        // stops Zoom(8) before it.
        if (PlacementFigure(d) == 2) {
            xFigure = droite - largeurValeur - largeurFigure;
            finLigne = xFigure - Zoom(8);
        } else {
            xFigure = finTexte;
        }
        TextFontMusicale(staff, tailleFigure);
        MoveTo(Sature16(xFigure), base);
        DrawCharMusical(figure);
        if (pointee) DrawCharMusical('.');
        StyleTexte(score, style);
        TraceTexte(valeur);
        // Here the line follows the value, so its start is read from the pen once the value is
        // drawn.
        if (PlacementFigure(d) != 2) {
            Point p;
            GetPen(&p);
            debutLigne = p.h + Zoom(8);
        }
    } else {
        debutLigne = finTexte + Zoom(8);
    }
    // When words and figure leave no room the line is dropped rather than drawn backwards.
    if (LigneSuite(d) && debutLigne < finLigne) {
        MoveTo(Sature16(debutLigne), base);
        LineTo(Sature16(finLigne), base);
    }
}

// A "$" code of an object's text as music glyphs: F, P, Z, M single letters, X the object's own
// glyphs; an empty text for any other letter.
std::string GlyphesCode(const Dynamique* d, char c)
{
    // L has no glyph here: it asks for a dotted line, which both text drawings handle themselves
    // before or beside this call.
    switch (c) {
    case 'F': case 'f': return "\x66";
    case 'P': case 'p': return "\x70";
    case 'Z': case 'z': return "\x7A";
    case 'M': case 'm': return "\xBD";
    case 'X': case 'x': {
        // The glyph bytes have no closing zero, so the text is built from their count.
        uint8_t g[3];
        int n = GlyphesDynamique(d->sorte, g);
        return std::string(reinterpret_cast<const char*>(g), size_t(n));
    }
    default: return "";
    }
}

// Draws a text without styles, gathering plain characters in `run` and drawing them whenever a "$"
// code, a line end or the end of the text comes. `x` follows the pen from piece to piece.
void TraceTextePlain(PorteeHandle staff, const Dynamique* d, const Rect& r)
{
    PartitionHandle score = Score(staff);
    auto look = [&]() { StyleTexte(score, d->style); };
    look();
    FontInfo fi;
    GetFontInfo(&fi);
    const int32_t interligne = fi.ascent + fi.descent + fi.leading;
    // The first line stands at the bottom of the rectangle; each carriage return moves down one
    // line from there. Letters and music glyphs have separate baselines, which must move together.
    int32_t base = r.bottom - fi.descent - fi.leading - Zoom(2);
    int32_t ligneGlyphes = r.bottom - Zoom(6);
    int32_t x = r.left + Zoom(2);
    const char* t = d->texte;
    std::string run;
    // Draws what is waiting and moves x past it. It uses the font on the port, so the text's look
    // has to be set whenever it is called.
    auto vide = [&]() {
        if (run.empty()) return;
        MoveTo(Sature16(x), Sature16(base));
        TraceTexte(run);
        Point p;
        GetPen(&p);
        x = p.h;
        run.clear();
    };
    for (size_t k = 0; t[k] != 0; k++) {
        const char c = t[k];
        if (c == '\r') {
            vide();
            base += interligne;
            ligneGlyphes += interligne;
            x = r.left + Zoom(2);
            continue;
        }
        if (c != '$') {
            run += c;
            continue;
        }
        // The letters before a code are drawn first, since the code's glyph starts where they end.
        vide();
        const char code = t[k + 1];
        // A "$" that ends the text is dropped; stepping over it would read past the closing zero.
        if (code == 0) break;
        k++;
        if (code == 'L' || code == 'l') {
            TraceLignePointillee(Sature16(x + Zoom(2)), Sature16(base), r.right, Sature16(base), Sature16(Zoom(4)));
            continue;
        }
        const std::string g = GlyphesCode(d, code);
        // An unknown code disappears with its letter: "a$qb" shows as "ab".
        if (g.empty()) continue;
        TextFontMusicale(staff, TailleMusique(staff));
        MoveTo(Sature16(x), Sature16(ligneGlyphes));
        // X can stand for several glyphs, which are drawn closer together; the other codes have
        // exactly one.
        if (code == 'X' || code == 'x') {
            TraceGlyphes(d->sorte, short(Zoom(4)));
        } else {
            DrawCharMusical(uint8_t(g[0]));
        }
        Point p;
        GetPen(&p);
        x = p.h;
        // Back to the text's font, or the next letters would come out as music glyphs.
        look();
    }
    vide();
}

// Rebuilds the styled text with its "$" codes replaced by music glyphs in a style of their own,
// then draws the result in one go, so the letters keep their styles around the glyphs.
void TraceTexteStyle(PorteeHandle staff, const Dynamique* d, const Rect& r)
{
    // The codes are looked for in the bare characters, and the positions found there are the ones
    // used to cut pieces from the styled text.
    const char* brut = GetTexteBrutTexteStyle(d->texte);
    const int32_t n = brut != nullptr ? int32_t(std::strlen(brut)) : 0;
    TextStyle musique = d->style;
    musique.tsFont = uint16_t(GetFontQuintaraSelonTaille(Sature16(Zoom(TailleMusique(staff)))));
    musique.tsSize = uint16_t(TailleMusique(staff));
    musique.tsFace = 0;
    char* s = nullptr;
    bool pointilles = false;
    int32_t debut = 0;
    for (int32_t k = 0; k < n; k++) {
        // A "$" in last place is no code: it stays in the piece copied after the loop, whereas
        // TraceTextePlain drops it.
        if (brut[k] != '$' || k + 1 >= n) continue;
        // With "p$Fab" the code is met at k = 1: piece 0..1 is copied, the glyph added, and
        // `debut` becomes 3, so the last piece is 3..5.
        if (k > debut) s = ConcateneSousChaineStyle(d->texte, debut, k, s);
        const char code = brut[k + 1];
        if (code == 'L' || code == 'l') pointilles = true;
        const std::string g = GlyphesCode(d, code);
        if (!g.empty()) s = ConcateneChaineAvecStyle(g.c_str(), &musique, s);
        k++;
        debut = k + 1;
    }
    if (debut < n) s = ConcateneSousChaineStyle(d->texte, debut, n, s);
    if (s == nullptr) return;
    TextBoxStyleZoom(s, int32_t(std::strlen(s)), &r, 0, &d->style, 0, 0, 0);
    // The dotted line starts at the pen after the whole text, wherever its code stood in it.
    if (pointilles) {
        Point p;
        GetPen(&p);
        TraceLignePointillee(Sature16(p.h + Zoom(2)), p.v, r.right, p.v, Sature16(Zoom(4)));
    }
    // The string built here belongs to this function; the record's own text is left as it was.
    DisposePtrMem(s);
}

// Draws the mark's own glyphs. They are set closer than their advances by steps that depend on the
// pair, so the kinds with three glyphs, 16 and 33, are written out by hand.
void TraceSansTexte(PorteeHandle staff, const Dynamique* d, const Rect& r)
{
    const float k = Facteur(staff);
    TextFontMusicale(staff, TailleMusique(staff));
    // Offsets follow the symbol size and are cut to whole points before Zoom: at size 36 the 6
    // becomes 3 and the 2 becomes 1.
    MoveTo(Sature16(r.left + Zoom(int32_t(2 * k))), Sature16(r.bottom - Zoom(int32_t(6 * k))));
    uint8_t g[3];
    const int n = GlyphesDynamique(d->sorte, g);
    if (d->sorte == 16) {
        DrawCharMusical(0x53);
        Move(Sature16(-Zoom(int32_t(7 * k))), 0);
        DrawCharMusical(0x66);
        Move(Sature16(-Zoom(int32_t(4 * k))), 0);
        DrawCharMusical(0x7A);
    } else if (d->sorte == 33) {
        DrawCharMusical(0xF3);
        Move(Sature16(-Zoom(int32_t(4 * k))), 0);
        DrawCharMusical(0x66);
        Move(Sature16(-Zoom(5)), 0);
        // The three-glyph kinds are dealt with above, so two glyphs or one remain; the step is
        // wider after 0x66 and 0x53.
        DrawCharMusical(0x7A);
    } else if (n == 2) {
        DrawCharMusical(g[0]);
        Move(Sature16(-((g[0] == 0x66 || g[0] == 0x53) ? Zoom(5) : Zoom(4))), 0);
        DrawCharMusical(g[1]);
    } else {
        TraceGlyphes(d->sorte, short(Zoom(4)));
    }
}

}  // namespace

// Fills `g` with the glyphs of a kind and returns their count, 1 to 3. Rows start at kind 3 and a
// zero ends a short row: kind 12 reads row 9, {0x66, 0x7A}, and gives 2. New kinds go at the end,
// with the upper bound below raised to match.
int GlyphesDynamique(int32_t sorte, uint8_t g[3])
{
    static const uint8_t table[][3] = {
        {0xB8}, {0xB9}, {0x70}, {0x50}, {0x46}, {0x66}, {0xC4}, {0xEC}, {0x53},  // 3..11
        {0x66, 0x7A}, {0x66, 0x70}, {0x66, 0xB9}, {0x53, 0x7A}, {0x53, 0x66, 0x7A}, {0x53, 0xB9},  // 12..17
        {0xC3}, {0xD7}, {0xC1, 0xB0}, {0xC1, 0xB0}, {0},  // 18..22 (22: the tempo mark)
        {0xA1}, {0x2A}, {0x53, 0x70}, {0xB8, 0xB8}, {0xB8, 0xB9}, {0xB9, 0xB9},  // 23..28
        {0xEC, 0xEC}, {0xEC, 0xC4}, {0xC4, 0xC4}, {0xF3, 0x66}, {0xF3, 0x66, 0x7A},  // 29..33
    };
    // Hairpins, the tempo mark and unknown kinds have no row; they get the one code 0xFF, so
    // callers can count on at least one glyph.
    if (sorte < 3 || sorte > 33 || sorte == kSorteTempo) {
        g[0] = 0xFF;
        return 1;
    }
    const uint8_t* e = table[sorte - 3];
    int n = 0;
    // The bound of 3 matters for full rows, which have no zero to stop at.
    while (n < 3 && e[n] != 0) {
        g[n] = e[n];
        n++;
    }
    return n;
}

// Takes the longest listed duration that is not above the reference. 80640 stops at index 3: 'h'
// without a dot; 70000 falls to 60480 at index 4: 'q' with a dot. Above the list the first entry
// is used; below 2520 the result is 0x3B without a dot.
uint8_t FigureTempo(int32_t dureeReference, bool* pointee)
{
    for (int k = 0; k < kNbDureesNoteRefTempo; k++) {
        if (DureeNoteRefTempo[k] > dureeReference) continue;
        if (pointee != nullptr) *pointee = (k % 2) == 0;
        return FormeNoteRefTempo[k / 2];
    }
    if (pointee != nullptr) *pointee = false;
    return 0x3B;
}

// Leaves the drawing colour changed; callers that go on drawing have to set theirs again.
void AfficheDynamiqueCrescendo(PorteeHandle staff, const Dynamique* d, const Rect* rect, short ouverture)
{
    if (d == nullptr || rect == nullptr) return;
    Soufflet(true, CouleurDynamique(staff, d), *rect, ouverture);
}

void AfficheDynamiqueDecrescendo(PorteeHandle staff, const Dynamique* d, const Rect* rect, short ouverture)
{
    if (d == nullptr || rect == nullptr) return;
    Soufflet(false, CouleurDynamique(staff, d), *rect, ouverture);
}

// Draws a hairpin without text, cut into one piece per system it crosses, and returns 1; returns 0
// with nothing drawn for any other mark, which the caller then hands to AfficheDynamique. A
// piece's height follows its share of the width, and each piece opens at part of the height its
// neighbour reached.
short AfficheDynamiqueSplite(PorteeHandle staff, const Dynamique* d, const Rect* rect, int32_t xOrigine)
{
    if (staff == nullptr || d == nullptr || rect == nullptr || !Hairpin(d) || d->texte[0] != 0) return 0;
    PartitionHandle score = Score(staff);
    if (score == nullptr) return 0;
    int32_t n = 0;
    const EltMesure* t = Table(score, &n);
    // With no table this is 0: neither loop draws a piece and the hairpin comes out whole.
    const int32_t nbMesures = std::min<int32_t>(n, (*score)->nbMesures);
    const int32_t m1 = CvtTempsEnMesure(score, d->tempsDebut);
    int32_t m2 = CvtTempsEnMesure(score, d->tempsFin);
    // The width is at least 1 because `hauteur` divides by it.
    const int32_t H = int32_t(rect->bottom) - rect->top, W = std::max<int32_t>(1, int32_t(rect->right) - rect->left);
    DialogPartition* document = (*score)->document;
    // The page x of measure m's start, in the coordinates of the system being drawn.
    auto debutMesure = [&](int32_t m) {
        // A negative origin asks for the conversion of the ribbon position to the page; otherwise
        // x is worked out from the staff's screen area and the origin.
        if (xOrigine < 0) {
            Point p;
            CvtPtRubanEnPtEcranDansPorteeOffset(document, staff, xOrigine,
                                                BigPt{CvtMesureEnPixelRubanDebutMesure(score, m), 0}, &p);
            return int32_t(p.h);
        }
        // Where the staff pass draws the measure's bar line.
        const float echelle = document != nullptr ? CalculeEchelleVisualisationModePage(document) : 1.0f;
        return int32_t((*staff)->miseEnPage.aireEcran.left) + XMesureEcran(score, m, echelle) - xOrigine;
    };
    // A continuation opens after the clef, key and time signature that start its system, not
    // over them.
    auto apresCle = [&](int32_t m) { return debutMesure(m) + t[m].largeurCle; };
    // With H = 20 and W = 200, a piece 100 wide is 10 high. Zoom(10) is the floor, which keeps
    // short pieces readable.
    auto hauteur = [&](int32_t largeur) {
        return std::max<int32_t>(Zoom(10), int32_t(int64_t(H) * largeur / W));
    };
    // The part not drawn yet: its left or right edge moves as pieces are cut off, while top and
    // bottom keep the full height for the piece drawn last.
    Rect courant = *rect;
    int32_t o = 0;
    // A decrescendo is worked from its last system backwards: its closed end is at the right, and
    // the gap of each earlier piece depends on the height of the one after it.
    if (d->sorte == kSorteDecrescendo) {
        m2 = std::min(m2, nbMesures - 1);
        // Start and end in one measure: there is no system start to cut at.
        if (m1 >= m2) {
            AfficheDynamiqueDecrescendo(staff, d, rect, 0);
            ForeColor(33);
            return 1;
        }
        // m1 is left out: a system starting there holds the beginning of the mark, so it is not a
        // break.
        for (int32_t m = m2; m > m1; m--) {
            if (m < 0 || m >= n || t[m].debutSysteme == 0) continue;
            const int32_t px = debutMesure(m), gauche = apresCle(m);
            const int32_t h = hauteur(courant.right - gauche);
            Rect piece = Piece(courant, gauche, courant.right, h);
            AfficheDynamiqueDecrescendo(staff, d, &piece, short(o));
            // The earlier piece ends where its system's notes end, before the repeat, jump and
            // courtesy signs at the break.
            courant.right = Sature16(px - EcartCoupure(t, n, m));
            o = OuvertureSuivante(h);
        }
        // What remains is the piece in the first system, drawn at the full height.
        AfficheDynamiqueDecrescendo(staff, d, &courant, short(o));
        ForeColor(33);
        return 1;
    }
    // A crescendo goes forwards from its closed left end. With H = 24, W = 200, Zoom(4) = 4 and a
    // first piece 100 wide, that piece is 12 high and the next opens at (12 - 4) * 0.75 = 6.
    for (int32_t m = std::max(0, m1 + 1); m <= m2 && m < nbMesures; m++) {
        if (t[m].debutSysteme == 0) continue;
        const int32_t px = debutMesure(m);
        const int32_t droite = px - EcartCoupure(t, n, m);
        const int32_t h = hauteur(droite - courant.left);
        Rect piece = Piece(courant, courant.left, droite, h);
        AfficheDynamiqueCrescendo(staff, d, &piece, short(o));
        courant.left = Sature16(apresCle(m));
        o = OuvertureSuivante(h);
    }
    // The last piece takes the rectangle's full height, so the hairpin ends as wide as an uncut
    // one.
    AfficheDynamiqueCrescendo(staff, d, &courant, short(o));
    ForeColor(33);
    return 1;
}

// Chooses the drawing of a mark, and the order of the tests counts: tempo marks and octave lines
// have layouts of their own whether or not they hold a text, and a hairpin with a text falls
// through to the text drawings.
void AfficheDynamique(PorteeHandle staff, const Dynamique* d, const Rect* rect)
{
    if (d == nullptr || rect == nullptr) return;
    const Rect& r = *rect;
    const short couleur = CouleurDynamique(staff, d);
    SetForeColor(couleur);
    if (Hairpin(d) && d->texte[0] == 0) {
        Soufflet(d->sorte == kSorteCrescendo, couleur, r, 0);
    } else if (d->sorte == kSorteTempo) {
        TraceTempo(staff, d, r);
    } else if (d->sorte >= 18 && d->sorte <= 21) {
        TraceLigneOctave(staff, d, r);
    } else if (d->texte[0] != 0 && !IsStyledString(d->texte)) {
        TraceTextePlain(staff, d, r);
    } else if (d->texte[0] != 0) {
        TraceTexteStyle(staff, d, r);
    } else {
        TraceSansTexte(staff, d, r);
    }
    // 33 is QuickDraw's black: the mark's colour must not reach what is drawn next.
    ForeColor(33);
    PenNormal();
}

// Gives the default size of a mark as a rectangle at the origin, empty without a record. Hairpins
// have a fixed size; the others are measured with the fonts they are drawn in.
short GetRectStdDynamique(PorteeHandle staff, const Dynamique* d, Rect* rect)
{
    if (rect == nullptr) return 1;
    *rect = {0, 0, 0, 0};
    if (d == nullptr) return 1;
    if (Hairpin(d)) {
        rect->right = 50;
        rect->bottom = 12;
        return 1;
    }
    if (d->sorte == kSorteTempo) {
        int32_t w = 0, h = 0;
        TextBoxStyleSize(d->texte, int32_t(std::strlen(d->texte)), &d->style, &w, &h, 1);
        // The figure and its value, drawn after the words, as wide as the drawing makes them.
        if (PlacementFigure(d) != 0 && staff != nullptr) {
            // Measuring changes the font of the port, so it is done on a temporary one and the
            // port in use before is put back after.
            CGrafPtr ancien = SetPortTemporaire();
            bool pointee = false;
            const uint8_t figure = FigureTempo(DureeReference(d), &pointee);
            // Must stay the same size as the figure in TraceTempo, half the scaled symbol size, or
            // the box and the drawing part ways.
            TextFontMusicale(staff, Sature16(TailleMusique(staff) * PourcentTaille(d) / 100 / 2));
            w += CharWidthCaractereMusical(figure) + (pointee ? CharWidthCaractereMusical('.') : 0);
            TextStyle style = d->style;
            if (IsStyledString(d->texte)) ExtraitStyleChaine(d->texte, 0, &style);
            StyleTexte(Score(staff), style);
            w += LargeurTexte(TexteValeurTempo(d));
            if (ancien != nullptr) QorbSetPortOffscreen(ancien);
        }
        rect->right = Sature16(w);
        rect->bottom = Sature16(h);
        return 1;
    }
    const float k = Facteur(staff);
    CGrafPtr ancien = SetPortTemporaire();
    TextFontMusicale(staff, TailleMusique(staff));
    TextFace(0);
    int32_t w;
    switch (d->sorte) {
    // Octave lines get Zoom(16) more than their label, room for some dashes and the hook.
    case 18:
    case 19: w = LargeurGlyphes(d->sorte) + Zoom(16); break;
    case 20:
    case 21: w = CharWidthCaractereMusical(0xC1) + CharWidthCaractereMusical(0xB0) + Zoom(16); break;
    default: w = LargeurGlyphes(d->sorte); break;
    }
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
    // At symbol size 72, glyphs 18 wide give a box of 30 by 20; the margin and the height shrink
    // with the symbols.
    rect->right = Sature16(int32_t(12 * k + float(w)));
    rect->bottom = Sature16(int32_t(20 * k));
    return 1;
}

// Gives a record's area in ribbon pixels: its times make the x, shifted by its two offsets, and
// its positions are counted from the staff's ribbon top. An invalid index leaves the area empty.
// The staff height computations use it as well as the drawing.
short CalculeAireDynamiqueRuban(PorteeHandle staff, int32_t index, BigRect* aire)
{
    if (aire == nullptr) return 1;
    *aire = {};
    if (staff == nullptr || (*staff)->dynamiques == nullptr || index < 0) return 1;
    // The count is held to what the block really contains, so a count too large does not read past
    // its end.
    const int32_t n = std::min<int32_t>((*staff)->nbDynamiques,
                                        int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)));
    if (index >= n) return 1;
    const Dynamique& d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[index];
    PartitionHandle score = Score(staff);
    const int32_t haut = (*staff)->ruban.aireRubanHaut;
    aire->left = CvtTempsEnPixelRuban(score, d.tempsDebut) + ZoomRuban(score, d.valeurs2048[0]);
    aire->right = CvtTempsEnPixelRuban(score, d.tempsFin) + ZoomRuban(score, d.valeurs2048[1]);
    aire->top = haut + ZoomRuban(score, d.position1);
    aire->bottom = haut + ZoomRuban(score, d.position2);
    const int64_t hauteur = int64_t(aire->bottom) - aire->top;
    // A mark is at least as wide as it is high, which also covers an end at or before its start:
    // left 100, right 104 and height 20 give right 120. The sum is made in 64 bits and held to the
    // 32-bit maximum.
    if (int64_t(aire->right) - aire->left < hauteur) aire->right = int32_t(std::min<int64_t>(INT32_MAX, aire->left + hauteur));
    return 1;
}

namespace {

// Whether the record over [debut, fin] shows in a system over [de, a].
bool DansSysteme(int32_t debut, int32_t fin, int32_t de, int32_t a)
{
    // Three cases: the record starts in the system, ends in it, or runs across its start. Both
    // ends of the system count as inside.
    return (debut >= de && debut <= a) || (fin >= de && fin <= a) || (debut <= de && fin >= de);
}

// A staff's records by their start, for the systems of one page: each system looks only at those
// that can reach it instead of at every record of the staff. Kept for the page it was made or last
// checked for; at the next page it is checked against the records' times (edits change them in
// place) and made again when they differ.
struct DynamiquesTriees {
    PorteeHandle staff = nullptr;
    Handle table = nullptr;
    uint64_t page = 0;
    std::vector<std::pair<int32_t, int32_t>> temps;  // each record's start and end, as they were
    std::vector<int32_t> ordre;                      // the records ending after they start, by start
    std::vector<int32_t> debuts;                     // their starts, in that order
    std::vector<int32_t> plusLoin;                   // the latest end up to each of them
    std::vector<int32_t> autres;                     // records ending before they start
};
// One entry a staff, kept from one call to the next; the staff's handle is the key.
std::vector<DynamiquesTriees> gDynamiquesTriees;
constexpr size_t kMaxDynamiquesTriees = 64;

// Returns the staff's sorted records, made again when they are out of date. The reference is into
// the shared list, so it must not be kept across another call, which may add or remove entries.
const DynamiquesTriees& Triees(PorteeHandle staff, const Dynamique* records, int32_t n, uint64_t page)
{
    auto it = std::find_if(gDynamiquesTriees.begin(), gDynamiquesTriees.end(),
                           [staff](const DynamiquesTriees& t) { return t.staff == staff; });
    if (it == gDynamiquesTriees.end()) {
        // The list is full: the entry added first makes room.
        if (gDynamiquesTriees.size() >= kMaxDynamiquesTriees) gDynamiquesTriees.erase(gDynamiquesTriees.begin());
        gDynamiquesTriees.push_back(DynamiquesTriees{});
        it = gDynamiquesTriees.end() - 1;
    }
    DynamiquesTriees& t = *it;
    // Within one page the entry is taken as it is, without comparing the records.
    if (t.staff == staff && t.page == page) return t;
    // A new block or another count is enough to rebuild; otherwise the times are compared one by
    // one. Other fields can change freely, since the entry holds nothing but times and indices.
    bool memes = t.staff == staff && t.table == (*staff)->dynamiques && t.temps.size() == size_t(n);
    for (int32_t i = 0; memes && i < n; i++)
        memes = t.temps[size_t(i)].first == records[i].tempsDebut && t.temps[size_t(i)].second == records[i].tempsFin;
    // Marks the entry as checked, so the other systems of this page skip the comparison.
    t.page = page;
    if (memes) return t;
    t = DynamiquesTriees{staff, (*staff)->dynamiques, page, {}, {}, {}, {}, {}};
    for (int32_t i = 0; i < n; i++) {
        t.temps.push_back({records[i].tempsDebut, records[i].tempsFin});
        (records[i].tempsFin >= records[i].tempsDebut ? t.ordre : t.autres).push_back(i);
    }
    std::stable_sort(t.ordre.begin(), t.ordre.end(),
                     [&t](int32_t x, int32_t y) { return t.temps[size_t(x)].first < t.temps[size_t(y)].first; });
    // The running maximum cannot fall, which is what lets RecordsDuSysteme search it by halves:
    // ends 5, 50, 30 give 5, 50, 50.
    for (int32_t i : t.ordre) {
        t.debuts.push_back(t.temps[size_t(i)].first);
        t.plusLoin.push_back(t.plusLoin.empty() ? t.temps[size_t(i)].second
                                                : std::max(t.plusLoin.back(), t.temps[size_t(i)].second));
    }
    return t;
}

// The records a system over [de, a] shows, in the table's order.
void RecordsDuSysteme(PorteeHandle staff, int32_t n, int32_t de, int32_t a, std::vector<int32_t>* r)
{
    r->clear();
    const Dynamique* records = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques);
    const uint64_t page = PageSignesOuverte();
    // With no page open there is nothing to tell how long an entry holds, so every record is
    // tested.
    if (page == 0) {
        for (int32_t i = 0; i < n; i++)
            if (DansSysteme(records[i].tempsDebut, records[i].tempsFin, de, a)) r->push_back(i);
        return;
    }
    const DynamiquesTriees& t = Triees(staff, records, n, page);
    // A record that ends after it starts and shows starts no later than the later of de and a,
    // and ends at de or after.
    const size_t fin = size_t(std::upper_bound(t.debuts.begin(), t.debuts.end(), std::max(de, a)) - t.debuts.begin());
    // Up to here all records end before `de`: with latest ends 5, 50, 50 and de = 40 the search
    // starts at 1. Some later ones may still end too early, hence the full test in the loop.
    const size_t debut = size_t(std::lower_bound(t.plusLoin.begin(), t.plusLoin.end(), de) - t.plusLoin.begin());
    for (size_t k = debut; k < fin; k++) {
        const int32_t i = t.ordre[k];
        if (DansSysteme(t.temps[size_t(i)].first, t.temps[size_t(i)].second, de, a)) r->push_back(i);
    }
    // Records that end before they start break the reasoning behind the two bounds, so each is
    // tested.
    for (int32_t i : t.autres)
        if (DansSysteme(t.temps[size_t(i)].first, t.temps[size_t(i)].second, de, a)) r->push_back(i);
    // Back to the table's order, so marks that overlap are drawn in the same order as by the plain
    // scan.
    std::sort(r->begin(), r->end());
}

}  // namespace

// Draws the records of a staff that show in the system over times de..a. Each goes from ribbon
// area to screen rectangle, is dropped when outside the clip, and is offered first to the hairpin
// cutting, then to the general drawing.
short AfficheDynamiquesPortee(PorteeHandle staff, const Rect* clip, int32_t xOrigine, int32_t de, int32_t a)
{
    if (staff == nullptr || (*staff)->dynamiques == nullptr || (*staff)->nbDynamiques <= 0) return 1;
    PartitionHandle score = Score(staff);
    DialogPartition* document = score != nullptr ? (*score)->document : nullptr;
    // When the score shows its markers, hidden records are drawn too.
    const bool reperes = score != nullptr && IsTraceReperes(score) != 0;
    const int32_t n = std::min<int32_t>((*staff)->nbDynamiques,
                                        int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)));
    std::vector<int32_t> montres;
    RecordsDuSysteme(staff, n, de, a, &montres);
    for (int32_t i : montres) {
        // The drawing can move memory (texts, styled strings): the record is copied.
        if ((*staff)->dynamiques == nullptr || i >= int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique))) break;
        const Dynamique d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[i];
        if (!Visible(&d) && !reperes) continue;
        BigRect ruban;
        CalculeAireDynamiqueRuban(staff, i, &ruban);
        // CalculeAireDynamiqueRuban widens a mark to its height, which does not help when that
        // height is zero or negative; two pixels keep the rectangle from being empty in width.
        if (ruban.right <= ruban.left) ruban.right = ruban.left + 2;
        Rect ecran;
        if (xOrigine < 0)
            CvtAireRubanEnAireEcran(document, &ruban, &ecran);
        else
            CvtAireRubanEnAireEcranDansPorteeOffset(document, staff, xOrigine, &ruban, &ecran);
        Rect inter;
        // Without a clip every selected record is drawn.
        if (clip != nullptr && !SectRect(&ecran, clip, &inter)) continue;
        if (AfficheDynamiqueSplite(staff, &d, &ecran, xOrigine) == 0) AfficheDynamique(staff, &d, &ecran);
    }
    return 1;
}

// Lets the score layer ask for a mark's default size through its table of calls; this has to run
// before that entry is used.
void RegisterDynamiquesDisplayScoreHooks()
{
    gScoreUpcalls.getRectStdDynamique = [](PorteeHandle staff, const Dynamique* d, Rect* rect) {
        return GetRectStdDynamique(staff, d, rect);
    };
}
