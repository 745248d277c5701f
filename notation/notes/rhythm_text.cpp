// Rhythms in texts: layout on one baseline, heads, rests, dots, stems, flags, beams and tuplets.
#include "notation/notes/rhythm_text.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/ties_slurs.h"
#include "notation/notes/beam_queue.h"
#include "notation/notes/beamed_groups.h"
#include "notation/notes/note_heads.h"
#include "notation/notes/note_tables.h"
#include "notation/notes/note_values.h"
#include "notation/notes/tuplets.h"
#include "notation/staves/sign_bytes.h"
#include "platform/curves/antialiased_lines.h"
#include "platform/files/preferences.h"
#include "platform/graphics/erasing.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/zoom_partition.h"
#include "score/saturation.h"
#include "score/staff.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
// Turns a rhythm code into an array of signs and draws it in line with the text around it.
// DrawTextWithRhythmicPattern walks the raw text, draws the plain runs and hands what stands
// between "$(" and ")" to TraceRythme, which has LitSignesRythme read the code and
// TraceSignesRhythmicPattern draw the result. The QuickDraw pen carries the position from one step
// to the next, so runs and rhythms must be drawn in text order. Drawing works in the shared stem
// table TabQueue and changes LargeurBarre and EcartBarre, so the caller's state is saved first and
// put back at the end.
constexpr uint32_t kTagCorpsRythme = FourCC('c', 'r', 'p', 't');
constexpr int32_t kPlaceRythme = 1290240;  // room for any value
constexpr uint16_t kFlagBarre = 0x4000;
constexpr uint16_t kFlagMarqueSigne = 0x0040;
// With this accidental code the layout reserves no room before the head and no glyph is drawn.
constexpr uint8_t kAlterationAucune = 2;
constexpr uint8_t kCodePoint = 0x2E;


// A sign at 75 percent gets 72 * 75 / 100 = 54.
int16_t TailleFonte(const Signe& s) { return Sature16(72 * int32_t(GetTaillePourcentSigne(s)) / 100); }

// Gives 0 for a code without a glyph, 2 among them; the sign drawing tests for that 0 before it
// draws.
uint8_t CodeAlteration(uint8_t alteration)
{
    switch (alteration) {
    case 0: return 0x6E;
    case 1: return 0x23;
    case 3: return 0x62;
    case 4: return 0xDC;
    case 5: return 0xBA;
    default: return 0;
    }
}

// The rest glyph of a base value, 0 for values that have none.
uint8_t CodeSilence(int32_t base)
{
    // Values are counted with 40320 for a quarter, so 20160 is an eighth and 161280 a whole note.
    switch (base) {
    case 2520: return 0xF4;
    case 5040: return 0xA8;
    case 10080: return 0xC5;
    case 20160: return 0xE4;
    case 40320: return GModeGraphique.drapeaux[3] != 0 ? 0xD5 : 0xCE;
    case 80640: return 0xEE;
    case 161280: return 0xB7;
    default: return 0;
    }
}

void Couleur(const Signe& s)
{
    // An index of 0 or less changes nothing: the foreground colour already in force stays.
    if (CouleurSigne(s) > 0) SetForeColor(CouleurSigne(s));
}

// A tuplet is shown as soon as one of its two numbers exceeds 1, so a cleared descriptor shows
// nothing.
bool MontreNuplet(const uint8_t* nuplet) { return NupletN(nuplet) > 1 || NupletM(nuplet[0]) > 1; }
}  // namespace

void TraceSignesRhythmicPattern(Handle signs, int16_t count, int16_t beamThickness, int16_t beamGap,
                                int16_t straightFlags)
{
    if (signs == nullptr || count <= 0) return;
    // The handle's real size bounds the count, so a count too large for it cannot lead to reads
    // past its end.
    count = int16_t(std::min<uint32_t>(uint32_t(count), GetTailleHandle(signs) / sizeof(Signe)));
    // A rhythm keeps to the stem table.
    count = int16_t(std::min<int>(count, kTailleTabQueue));
    if (count <= 0) return;
    AffCorps* aff = reinterpret_cast<AffCorps*>(NewPtrMemClear(uint32_t(sizeof(AffCorps)) * uint32_t(count), kTagCorpsRythme));
    if (aff == nullptr) return;
    // A rhythm may be drawn from inside a note pass: that pass's tables are set aside meanwhile.
    TablesNotes sauve;
    // This must come before AlloueTabQueue, which sets up the table this rhythm fills; from here
    // on every way out has to restore.
    SauveTablesNotes(&sauve);
    // These two globals are overwritten for each beamed sign below, so their values are kept here
    // for the end.
    const int16_t largeurBarre = LargeurBarre, ecartBarre = EcartBarre;
    Signe* s = reinterpret_cast<Signe*>(*signs);
    for (int16_t i = 0; i < count; i++)
        CalculeNotePossible(kPlaceRythme, s[i].duree, nullptr, s[i].nuplet, &aff[i], s[i].hauteur);
    if (!AlloueTabQueue()) {
        LiberePtr(&aff);
        RestaureTablesNotes(&sauve);
        return;
    }
    nbQueue = 0;
    Point pen;
    GetPen(&pen);
    const int32_t y0 = pen.v;
    // Glyphs stand two zoomed points above the pen's line; y0 keeps the line itself, to which the
    // pen returns at the end.
    const int32_t y = y0 - Zoom(2);
    int32_t x = pen.h;
    // Layout: one stem entry per sign.
    for (int16_t i = 0; i < count; i++) {
        TextFontMusicale(nullptr, TailleFonte(s[i]));
        // The advance is 613/713 of the quarter glyph's width; adding 356, half the divisor,
        // rounds it. A width of 20 gives 12616 / 713 = 17.
        const int32_t w = (int32_t(CharWidthCaractereMusical(kCodeNoireMusique)) * 613 + 356) / 713;
        // Shifts the head one width to the right, leaving the slot in which the accidental is
        // drawn later.
        if ((OptionsSigne(s[i]) & 7) != kAlterationAucune) x += w;
        const uint8_t barre = (s[i].flags & kFlagBarre) != 0 ? 1 : 0;
        // The later loops use one index for TabQueue, s and aff alike, so entries must be added in
        // sign order, one per sign.
        int16_t k = AjouteQueue(Sature16(w - 1), Sature16(x), aff[i].nbBarres, aff[i].base, 0, barre, barre, 0, 0, 0, 0, 0, i,
                                CouleurSigne(s[i]), GetTaillePourcentSigne(s[i]), (s[i].flags & kFlagMarqueSigne) != 0,
                                &s[i]);
        if (k >= 0) {
            // yMax is the stem's end at the head and yMin its tip. Vertical coordinates grow
            // downwards, so yMin is the higher point on screen.
            TabQueue[k].yMax = y - w / 4;
            TabQueue[k].yMin = y - Zoom(TailleFonte(s[i])) / 4;
            // The tuplet drawing and the beam test below read the descriptor from the stem entry,
            // so it is copied there from the computed value.
            std::memcpy(&TabQueue[k].nuplet, aff[i].nuplet, sizeof(Nuplet));
        }
        x += w + Zoom(5 + EspacementRythmeSigne(s[i]));
    }
    const int16_t n = nbQueue;
    // Heads, rests, dots.
    for (int16_t i = 0; i < n; i++) {
        const Queue& e = TabQueue[i];
        TextFontMusicale(nullptr, TailleFonte(s[i]));
        Couleur(s[i]);
        const uint8_t alteration = OptionsSigne(s[i]) & 7;
        // Both tests are needed: a code can differ from "none" and still have no glyph.
        if (alteration != kAlterationAucune && CodeAlteration(alteration) != 0) {
            MoveTo(Sature16(e.x - e.largeurCorps - (alteration == 5 ? Zoom(1) : 0)), Sature16(y));
            DrawCharMusical(CodeAlteration(alteration));
        }
        if (s[i].hauteur < 0) {
            const uint8_t code = CodeSilence(aff[i].base);
            // The rest is raised by half the stem height, then the pen comes back down by the same
            // amount so that the dots do not follow at the raised level. With yMax 100 and yMin
            // 87, dy is 6 and the glyph is drawn at 94.
            const int32_t dy = (e.yMax - e.yMin) / 2;
            MoveTo(e.x, Sature16(y));
            if (code != 0) {
                MoveTo(e.x, Sature16(e.yMax - dy));
                DrawCharMusical(code);
                Move(0, Sature16(dy));
            }
        } else {
            TraceFormeCorps(nullptr, FormeTeteSigne(s[i]), aff[i].base, 0, GetTaillePourcentSigne(s[i]), e.x, Sature16(y));
        }
        // Each dot starts from where the previous glyph left the pen, so nothing may move the pen
        // between the head or rest and this loop.
        for (int16_t p = 0; p < aff[i].nbPoints; p++) {
            Move(Sature16(Zoom(1) / 2), 0);
            DrawCharMusical(kCodePoint);
        }
        // A tie needs a following sign to reach, so one asked for on the last sign is not drawn.
        if (i + 1 < n && s[i].indexParamEffet != -1) {
            // A tie to the next sign, under the heads, in the style's rhythm tie shape.
            const Queue& f = TabQueue[i + 1];
            const int32_t w = e.largeurCorps, wf = f.largeurCorps;
            TraceLiaisonCoule(float(MotGraphique(GModeGraphique, 71)) / 100.0f, 0, e.x + w / 2 + Zoom(1),
                              e.yMax + w / 2 + Zoom(3), f.x + wf / 2 - Zoom(1), f.yMax + wf / 2 + Zoom(3),
                              (e.x + f.x) / 2 + w / 2, e.yMax + w / 2 + Zoom(5), Zoom(MotGraphique(GModeGraphique, 70)));
        }
    }
    // Stems, flags, beams, tuplets.
    const int16_t largeurTige = MotGraphique(GModeGraphique, kGraphiqueLargeurTige);
    // The style's stem width is in quarters of a unit, hence the division after zooming; at small
    // zooms the result can be 0.
    const int32_t st = Zoom(largeurTige) / 4;
    int16_t groupe = -1, nuplet = -1;
    for (int16_t i = 0; i < n; i++) {
        const Queue& e = TabQueue[i];
        const int16_t taille = TailleFonte(s[i]);
        TextFontMusicale(nullptr, taille);
        Couleur(s[i]);
        // A negative flag count means a value without a stem; 0 is a stem without flags.
        if (e.nbBarres >= 0) {
            FixeEpaisseurCouleur(LargeurTigeStyle(), -1, 288, -1);
            MoveTo(Sature16(e.x - st + e.largeurCorps), Sature16(e.yMax + Zoom(1)));
            LineTo(Sature16(e.x - st + e.largeurCorps), Sature16(e.yMin));
        }
        const bool barreSigne = (s[i].flags & kFlagBarre) != 0;
        // The flag joins a sign to the next one, so the first sign that does not continue still
        // belongs to the group and closes it. In "[8 8]" sign 0 carries the flag and opens the
        // group; sign 1 was finished after the "]", has no flag, and triggers the drawing of beams
        // from 0 to 1.
        const bool continue_ = barreSigne && (e.nuplet.options & kNupletNonLie) == 0 && i + 1 < n;
        if (continue_) {
            if (groupe < 0) groupe = i;
        } else if (groupe < 0) {
            if (e.nbBarres > 0) {
                const int32_t fx = e.x + e.largeurCorps - std::max<int32_t>(st, 1);
                const int32_t y1 = e.yMin + Zoom(taille) / 4;
                const int32_t u = Zoom(taille) / 15;
                if (straightFlags == 0) {
                    if (e.nbBarres <= 2) {
                        MoveTo(Sature16(fx), Sature16(y1));
                        DrawCharMusical(e.nbBarres == 1 ? 0x6A : 0x6B);
                    } else {
                        // Three flags and more are stacked from single segments, one step u apart
                        // and going down from 4u above y1. At size 54 without zoom u is 3, so
                        // three flags stand at -12, -9 and -6.
                        for (int16_t b = 0; b < e.nbBarres; b++) {
                            MoveTo(Sature16(fx), Sature16(y1 - 4 * u + b * u));
                            DrawCharMusical(0xFB);
                        }
                    }
                } else {
                    const float f = float(Zoom(taille)) / 15.0f;
                    // At size 54 without zoom f is 3.6, which gives strokes 5 long, 2 thick and 3
                    // apart. The thickness is held to at least 1 when drawn.
                    const int32_t longueur = int32_t(1.5f * f), epaisseur = int32_t(0.7f * f), pas = int32_t(0.9f * f);
                    int32_t yc = e.yMin;
                    for (int16_t b = 0; b < e.nbBarres; b++) {
                        AntialiasedLine(pref.renduLisse, fx + 1, yc, fx + 1 + longueur, yc, 0, std::max(epaisseur, 1));
                        yc += pas;
                    }
                }
            }
        } else {
            // Beams wait until the group is closed because each half needs the neighbouring stem's
            // position and GetBeamLeftRight needs both ends of the group.
            for (int16_t k = groupe; k <= i; k++) {
                const Queue& q = TabQueue[k];
                const int16_t tk = GetTaillePourcentSigne(s[k]);
                // LargeurBarre stays in quarter points while EcartBarre becomes pixels, which is
                // why the step below converts the first and adds the second as it is. For
                // thickness 12 and gap 6 at 75 percent without zoom: 9 and 1, so a step of 9 / 4 +
                // 1 = 3.
                LargeurBarre = Sature16(int32_t(beamThickness) * tk / 100);
                EcartBarre = Sature16(std::max<int32_t>(Zoom(int32_t(beamGap) * tk / 100) / 4, 1));
                FixeEpaisseurCouleur(-1, LargeurBarre, 288, CouleurSigne(s[k]) > 0 ? CouleurSigne(s[k]) : int16_t(-1));
                // Starting below zero means that no beam is drawn on a side for which no count is
                // given.
                int16_t gauche = -2, droite = -2;
                GetBeamLeftRight(groupe, i, k, false, &gauche, &droite);
                const int32_t pas = Zoom(LargeurBarre) / 4 + EcartBarre;
                const int32_t xf = q.x + q.largeurCorps;
                // The two halves of a beam meet half-way between the stems.
                if (k > groupe) {
                    const Queue& a = TabQueue[k - 1];
                    for (int16_t b = 0; b < gauche; b++) {
                        // This midpoint is the same formula as the one sign k - 1 uses for its
                        // right half, so the two halves join even when the stem tips differ in
                        // height. Change both together.
                        MoveTo(Sature16((a.x + q.x) / 2 + a.largeurCorps), Sature16((a.yMin + q.yMin) / 2 + b * pas));
                        LineTo(Sature16(xf), Sature16(q.yMin + b * pas));
                    }
                }
                if (k < i) {
                    const Queue& c = TabQueue[k + 1];
                    for (int16_t b = 0; b < droite; b++) {
                        MoveTo(Sature16((q.x + c.x) / 2 + q.largeurCorps), Sature16((q.yMin + c.yMin) / 2 + b * pas));
                        LineTo(Sature16(xf), Sature16(q.yMin + b * pas));
                    }
                }
            }
            // Puts the pen back to one pixel before the stems and tuplets that follow.
            PenSize(1, 1);
            groupe = -1;
        }
        // A tuplet runs on while the beam flag is set and the next sign has the same numbers. In
        // "[8:3 8:3 8:3]" it opens at sign 0 and closes at sign 2, which has no flag; without the
        // brackets each sign closes its own.
        const bool ferme = i + 1 == n || !barreSigne || aff[i].nuplet[0] != aff[i + 1].nuplet[0];
        if (!ferme) {
            if (nuplet < 0 && MontreNuplet(aff[i].nuplet)) nuplet = i;
        } else {
            // With no run open, the closing sign is a tuplet of its own.
            const int16_t premier = nuplet >= 0 ? nuplet : i;
            if (MontreNuplet(aff[premier].nuplet)) {
                const Queue& p = TabQueue[premier];
                TextFontMusicale(nullptr, TailleFonte(s[premier]));
                Couleur(s[premier]);
                const uint8_t inverse = (p.nuplet.options & kNupletInverse) != 0 ? 1 : 0;
                const int16_t crochet = (p.nuplet.options & kNupletCourbe) != 0 ? int16_t(5) : int16_t(p.nuplet.crochet);
                TraceNupletMultiple(0, e.largeurCorps, premier, i, true, inverse, crochet);
            }
            nuplet = -1;
        }
    }
    // x already lies past the last sign and its spacing; that sign's own spacing is added once
    // more, and the pen returns to the line it came in on.
    MoveTo(Sature16(x + Zoom(EspacementRythmeSigne(s[count - 1]))), Sature16(y0));
    LiberePtr(&aff);
    // The rhythm's own table has to go before the saved ones come back, or the restored table
    // would be the one disposed of.
    DisposeTabQueue();
    LargeurBarre = largeurBarre;
    EcartBarre = ecartBarre;
    RestaureTablesNotes(&sauve);
}

namespace {
constexpr uint32_t kTagSignesRythme = FourCC('s', 'r', 'p', 't');
constexpr uint32_t kTagCodeRythme = FourCC('r', 'p', 'a', 't');

// The digits from code[*k] on, as a number held below 10000 (a longer run of digits only ever
// meant a value with no table entry); *k is left on the last digit read.
int32_t LitNombre(const char* code, int32_t length, int32_t* k)
{
    // Precondition: *k is on a digit. Otherwise nothing is read and *k ends one step too far back.
    int32_t v = 0;
    while (*k < length && std::isdigit(static_cast<unsigned char>(code[*k]))) {
        // The cap is applied at every digit, so a long run cannot overflow: 16128 becomes 9999 and
        // stays there.
        v = std::min(v * 10 + (code[*k] - '0'), 9999);
        (*k)++;
    }
    (*k)--;
    // Stepping back suits the callers' loop, whose own k++ then lands on the first character after
    // the number.
    return v;
}

int32_t DureeChiffre(int32_t d)
{
    // Zero is the double whole note, twice 161280. A number that is not a listed power of two,
    // such as 3, counts as a quarter.
    if (d == 0) return 322560;
    switch (d) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128: return 161280 / d;
    default: return 40320;
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint8_t TailleRythme(float scale, int pourcent)
{
    // The size must fit a byte and not be 0: scale 1.5 at 75 percent gives 112, scale 3 at 100
    // percent gives 255.
    return uint8_t(std::clamp(int32_t(scale * float(pourcent)), 1, 255));
}
}  // namespace

Handle LitSignesRythme(const char* code, int32_t length, float scale, RythmeTexte* reglages, int16_t* count)
{
    RythmeTexte r;
    if (count != nullptr) *count = 0;
    if (code == nullptr || length <= 0) {
        if (reglages != nullptr) *reglages = r;
        return nullptr;
    }
    // Every sign ends at a character of the code or at its end: never more signs than characters.
    const int32_t place = std::min<int32_t>(length, kTailleTabQueue);
    Handle h = NewHandleMemClear(uint32_t(sizeof(Signe)) * uint32_t(place), kTagSignesRythme);
    if (h == nullptr) return nullptr;
    int16_t n = 0;
    int16_t couleur = 0, tete = 0;
    int8_t decalage = 0;
    bool crochet = false, enCours = false;
    uint8_t taille = TailleRythme(scale, 75);
    Signe s;
    // s is the sign being built. Marks read ahead of the duration already go into it, and it is
    // reset only when a sign with a duration is finished.
    RazNote(&s, 60, 40320);
    // Ends the pending sign, if a duration has opened one. Size, colour, head and beam state are
    // running settings taken at this moment, so "S2 8" and "8S2" both give the eighth the 100
    // percent size.
    auto fin = [&]() {
        if (!enCours) return;
        s.affichage3 = uint16_t(couleur);
        s.longueurTige = taille;
        if (crochet) s.flags |= 0x4000;
        // Signs of a rhythm all stand on the text's baseline: the line offset is only kept.
        s.miseEnPage1[4] = uint8_t(decalage);
        s.affichage1 = uint8_t(tete);
        // Signs beyond the room in the handle are dropped.
        if (n < place) reinterpret_cast<Signe*>(*h)[n++] = s;
        RazNote(&s, 60, 40320);
        enCours = false;
    };
    // Looks one character ahead and gives 0 past the end, so the tests below need no bounds check
    // of their own.
    auto suivant = [&](int32_t k) -> char { return k + 1 < length ? code[k + 1] : '\0'; };
    for (int32_t k = 0; k < length && code[k] != 0; k++) {
        const char c = code[k];
        switch (c) {
        case ' ': case '+': fin(); break;
        case ':': {
            if (!std::isdigit(static_cast<unsigned char>(suivant(k)))) break;
            int32_t j = k + 1;
            // Both numbers live in one nibble each of the descriptor, and the duration follows
            // what it keeps.
            const int32_t nb = std::min(LitNombre(code, length, &j), 15);
            k = j;
            if (nb == 0) break;
            // The second number is 2 unless the code gives one: ":3" means 3 in the time of 2, and
            // ":5" alone 5 in the time of 2.
            int32_t m = 2;
            bool mDonne = false;
            if (suivant(k) == ':' && std::isdigit(static_cast<unsigned char>(suivant(k + 1)))) {
                j = k + 2;
                const int32_t lu = std::min(LitNombre(code, length, &j), 15);
                k = j;
                // "In the time of none" would make a note without duration: taken as not given.
                if (lu > 0) m = lu, mDonne = true;
            }
            // The first number takes the high nibble and the second the low one: ":5:4" gives
            // 0x54.
            s.nuplet[0] = uint8_t((nb << 4) | m);
            s.nuplet[1] |= uint8_t(0x40 | (mDonne ? 0x80 : 0));
            // The tuplet must follow its duration, since a duration read later overwrites this
            // one. An eighth with ":3" becomes 2 * 20160 / 3 = 13440.
            s.duree = int32_t(int64_t(m) * s.duree / nb);
            break;
        }
        case 'R': s.hauteur = kSigneSilence; break;
        // Accidentals go to the sign and also to r, so that a code without a duration can still
        // show one.
        case '#': s.orthographe = 1, r.alteration = 1; break;
        case 'b': s.orthographe = 3, r.alteration = 3; break;
        case 'd': s.orthographe = 5, r.alteration = 5; break;
        case 'n': s.orthographe = 0, r.alteration = 0; break;
        case 'x': s.orthographe = 4, r.alteration = 4; break;
        case '/':
            // Marks the sign as not joined to the next, which splits a beam inside brackets, and
            // then ends the sign.
            s.nuplet[1] |= 0x08;
            fin();
            break;
        case '_':
            s.indexParamEffet = 1;
            fin();
            break;
        // Brackets just switch a state that fin reads. The "]" has to touch the last sign, before
        // the space, for that sign to be the end of the beam.
        case '[': crochet = true; break;
        case ']': crochet = false; break;
        case 'C': case 'c': {
            // Six hexadecimal digits must follow. If they do not, k stays put and the next
            // characters are read as ordinary code.
            if (k + 6 >= length) break;
            int v[6];
            bool ok = true;
            for (int i = 0; i < 6; i++) ok = ok && (v[i] = HexDigit(code[k + 1 + i])) >= 0;
            if (!ok) break;
            // Multiplying by 257 spreads 0..255 over the full 16-bit range: 255 * 257 = 65535.
            const RGBColor rgb = {uint16_t((v[0] * 16 + v[1]) * 257), uint16_t((v[2] * 16 + v[3]) * 257),
                                  uint16_t((v[4] * 16 + v[5]) * 257)};
            couleur = CvtRGBEnIndexProche(&rgb);
            k += 6;
            break;
        }
        case 'H': case 'h': {
            const char l = suivant(k);
            if (l == 0) break;
            k++;
            const int i = std::isupper(static_cast<unsigned char>(l)) ? l - 'A' : l - 'a';
            tete = int16_t(i < 0 || i > 27 ? 0 : i);
            break;
        }
        case 'L': case 'l': case '-':
            if (std::isdigit(static_cast<unsigned char>(suivant(k)))) {
                decalage = int8_t((c == '-' ? -1 : 1) * (suivant(k) - '0'));
                k++;
            }
            break;
        case 'S': case 's': {
            static const int kTailles[4] = {50, 75, 100, 150};
            const char d = suivant(k);
            if (d >= '0' && d <= '3') {
                taille = TailleRythme(scale, kTailles[d - '0']);
                k++;
            }
            break;
        }
        case 'V': case 'v': {
            int32_t j = k + 1;
            int signe = 1;
            if (j < length && (code[j] == '-' || code[j] == '+')) signe = code[j++] == '-' ? -1 : 1;
            if (j < length && std::isdigit(static_cast<unsigned char>(code[j]))) {
                const int32_t v = LitNombre(code, length, &j);
                k = j;
                // Reading moves the pen at once, so the code has to be read before the signs are
                // drawn from the pen. Positive values go down, and several shifts add up;
                // TraceRythme returns the pen to the baseline afterwards.
                Move(0, Sature16(signe * Zoom(v)));
            }
            break;
        }
        case 'W': case 'w': case 'G': case 'g': {
            const char d = suivant(k);
            if (!std::isdigit(static_cast<unsigned char>(d))) break;
            k++;
            (c == 'W' || c == 'w' ? r.epaisseurBarre : r.ecartBarre) = int16_t(2 * (d - '0') + 1);
            break;
        }
        case 'B': r.groupe = 1; break;
        default: {
            // Any other character opens a duration with the digits from it on (none: 0).
            int32_t d = 0;
            if (std::isdigit(static_cast<unsigned char>(c))) {
                int32_t j = k;
                d = LitNombre(code, length, &j);
                k = j;
            } else {
                int32_t j = k + 1;
                // Digits right after such a character are skipped without using their value, so
                // they do not open a duration themselves; d stays 0.
                if (std::isdigit(static_cast<unsigned char>(suivant(k)))) {
                    LitNombre(code, length, &j);
                    k = j;
                }
            }
            int32_t duree = DureeChiffre(d);
            // One dot makes 40320 into 60480, two dots into 70560.
            if (suivant(k) == '.') {
                k++;
                if (suivant(k) == '.') {
                    k++;
                    duree = int32_t(duree * 1.75);
                } else {
                    duree = int32_t(duree * 1.5);
                }
            }
            s.duree = duree;
            enCours = true;
            break;
        }
        }
    }
    // The last sign usually has no separator after it and is stored here.
    fin();
    r.couleur = couleur;
    r.taille = taille;
    // The settings are handed over even when there is no sign, because TraceRythme then draws a
    // lone accidental from them.
    if (reglages != nullptr) *reglages = r;
    if (count != nullptr) *count = n;
    if (n == 0) {
        LibereHandle(&h);
        return nullptr;
    }
    return h;
}

namespace {
void StyleTexteRythme(const TextStyle& style)
{
    // Bit 7 of the face is this code's own mark for not erasing, so it is masked off before the
    // face is used.
    TextLookZoom(nullptr, style.tsFont, style.tsSize, short(style.tsFace & 0x7F));
    RGBForeColor(&style.tsColor);
}

// One rhythm at the pen; the pen ends at the rhythm's right on `base`. The rightmost x reached.
int32_t TraceRythme(const char* code, int32_t length, float scale, const TextStyle& style, int32_t base)
{
    Point debut;
    GetPen(&debut);
    RythmeTexte r;
    int16_t n = 0;
    // r and n keep their initial values if no memory is available, and then nothing is drawn.
    Handle signes = LitSignesRythme(code, length, scale, &r, &n);
    if (signes != nullptr) {
        TraceSignesRhythmicPattern(signes, n, r.epaisseurBarre, r.ecartBarre, r.groupe);
        LibereHandle(&signes);
    } else if (r.alteration >= 0) {
        // A lone accidental, as in "sharp" written as a sign.
        TextFontMusicale(nullptr, Sature16(int32_t(r.taille) * 72 / 100));
        if (r.couleur > 0) SetForeColor(r.couleur);
        if (r.alteration == 5) Move(Sature16(-Zoom(1)), 0);
        // No test for 0 is needed: the reader stores just 0, 1, 3, 4 or 5, and each has a glyph.
        DrawCharMusical(CodeAlteration(uint8_t(r.alteration)));
    }
    Point p;
    GetPen(&p);
    // The pen does not end left of where it began, whatever negative spacing the signs carry.
    const int32_t x = std::max<int32_t>(p.h, debut.h);
    MoveTo(Sature16(x), Sature16(base));
    // The music font and the signs' colours are still set, so the text style is put back for the
    // run that follows.
    StyleTexteRythme(style);
    return x;
}
}  // namespace

int32_t DrawTextWithRhythmicPattern(const TextStyle* style, const char* text, int32_t length, const Rect* rect,
                                    float scale)
{
    if (style == nullptr || text == nullptr || rect == nullptr || length <= 0) return 0;
    int32_t n = 0;
    const char* brut = GetTexteBrutTexteStyleAndSize(text, length, &n);
    // The stored length is not trusted past the string's end.
    n = int32_t(strnlen(brut, size_t(n)));
    char* code = reinterpret_cast<char*>(NewPtrMem(uint32_t(std::max<int32_t>(length, 1)), kTagCodeRythme));
    if (code == nullptr) return 0;
    if ((style->tsFace & 0x80) == 0) CarboniseEraseRect(rect);
    StyleTexteRythme(*style);
    FontInfo fi;
    GetFontInfo(&fi);
    int32_t base = rect->bottom - fi.descent;
    // Lifts the baseline for small text, to leave room under it. With an ascent of 12 and no zoom,
    // 12 / 4 = 3 is below 8, so the base rises by 5.
    if (fi.ascent / 4 < Zoom(8)) base -= Zoom(8) - fi.ascent / 4;
    MoveTo(rect->left, Sature16(base));
    int32_t droite = rect->left;
    auto note = [&]() {
        Point p;
        GetPen(&p);
        droite = std::max<int32_t>(droite, p.h);
    };
    int32_t attente = 0;  // start of the text not drawn yet
    // Draws the pending run up to k and notes how far right the pen got. Positions are counted in
    // the raw characters, while TraceChaineStyle receives the styled data itself.
    auto trace = [&](int32_t k) {
        short h = 0;
        if (k > attente) h = TraceChaineStyle(text, attente, k - attente, 0);
        note();
        return h;
    };
    for (int32_t k = 0; k < n; k++) {
        if (brut[k] == '\r') {
            const short h = trace(k);
            base += h;
            MoveTo(rect->left, Sature16(base));
            attente = k + 1;
        } else if (brut[k] == '$' && k + 3 <= n && brut[k + 1] == '(') {
            // The text before the rhythm goes first, because the rhythm starts where that run
            // leaves the pen.
            trace(k);
            int32_t j = k + 2;
            while (j < n && brut[j] != ')') j++;
            // The copy is held to the size code was allocated with.
            const int32_t longueur = std::min(j - (k + 2), std::max<int32_t>(length, 1));
            std::memcpy(code, brut + k + 2, size_t(longueur));
            droite = std::max(droite, TraceRythme(code, longueur, scale, *style, base));
            k = j;
            // Without a closing ")" the rhythm takes the rest of the text and j equals n; the
            // limit keeps the pending start from passing the end.
            attente = std::min(j + 1, n);
        }
    }
    trace(n);
    DisposePtrMem(code);
    // droite is the furthest right reached on any line, so this is the width of the widest one.
    return droite - rect->left;
}
