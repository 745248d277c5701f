// Plainchant neumes.
#include "notation/staves/neumes.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/note_tables.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/signatures.h"
#include "notation/staves/staff_types.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/links.h"
#include "score/effect_records.h"
#include "platform/graphics/palette.h"
#include "score/saturation.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Groups the signs under a slur into a neume and draws it with square notes. TraceNotesGregorien
// receives a sign index and returns the next one to draw; for a note, ExtraitNeumeRuban fills a
// Neume, TypeNeume picks its type from the number of notes, their lengths and their rises and
// falls, and CalculePosNotesNeumeRuban places them on the ribbon with the offsets of that type.
// AfficheNeume then converts the rectangles to the screen through a converter it is given and
// draws shapes, stems, accidentals, ledger lines and episemas. Rectangles in a Neume are relative
// to the top of the staff's ribbon strip, so that top is added before conversion.
constexpr int kGraphiqueEpiseme = 86;
constexpr int32_t kDureeBreve = 20160;  // an eighth note


// One row of the table below. TypeNeume returns the row's position, so rows cannot be moved or
// inserted without changing its arithmetic. Entries past the notes of a type are zero.
struct FormeType {
    float pas[kMaxNotesNeume];
    uint8_t forme[kMaxNotesNeume];
};
// Steps in note widths (less two ribbon points) and forms of each note, per neume type.
constexpr FormeType kTypes[kNbTypesNeume] = {
    {{0}, {0x01}},                                     // 0 punctum
    {{0}, {0x41}},                                     // 1 virga
    {{0, 0}, {0x41, 0x01}},                            // 2 pes
    {{0, 1.2f}, {0x49, 0x01}},                         // 3 clivis
    {{0, 1, 1}, {0x41, 0x41, 0x01}},                   // 4 scandicus
    {{0, 1, 2}, {0x41, 0x41, 0x01}},                   // 5 torculus
    {{-1, 1, 1}, {0x0C, 0x40, 0x01}},                  // 6 porrectus
    {{0, 1.5f, 2.5f}, {0x41, 0x02, 0x02}},             // 7 climacus
    {{0, 0, 1, 1}, {0x41, 0x01, 0x41, 0x01}},          // 8
    {{0, 0, 1.8f, 3}, {0x41, 0x01, 0x49, 0x01}},       // 9
    {{0, 1, 2, 3}, {0x41, 0x41, 0x41, 0x41}},          // 10
    {{0, 0, 1.5f, 2.5f}, {0x41, 0x01, 0x02, 0x02}},    // 11
    {{0, 1, 2.5f, 2.5f}, {0x49, 0x01, 0x41, 0x01}},    // 12
    {{-2, 0, 1.4f, 2.5f}, {0x0C, 0x40, 0x41, 0x01}},   // 13
    {{0, 1.5f, 2.5f, 4}, {0x41, 0x02, 0x02, 0x01}},    // 14
    {{0, 1.5f, 2.5f, 3.5f}, {0x41, 0x02, 0x02, 0x02}}, // 15
    {{0, 0}, {0x49, 0x01}},                            // 16 falling, short notes
    {{0, 0}, {0x41, 0x01}},                            // 17 rising, short notes
    {{0, 1, 1}, {0x41, 0x41, 0x01}},                   // 18
    {{0, 1.5f, 1.5f}, {0x41, 0x41, 0x01}},             // 19
    {{0, 1, 1}, {0x49, 0x41, 0x01}},                   // 20
    {{0, 1, 1}, {0x41, 0x41, 0x01}},                   // 21
    {{0, 0.8f, 2}, {0x41, 0x41, 0x01}},                // 22 short middle note
};

bool AEpiseme(PorteeHandle staff, int32_t index)
{
    const ParamEffet* e = GetParamEffetIndexNote(staff, index);
    return e != nullptr && IsMarkInParamEffet(e, kMarkEpiseme, nullptr) != 0;
}

float InterligneRuban(PorteeHandle staff) { return (*staff)->ruban.interligneRuban; }
float BaseRuban(PorteeHandle staff)
{
    const BlocRuban& r = (*staff)->ruban;
    return float(int64_t(r.aireRubanHaut) + r.decalageHaut);
}
short CouleurNotes(PorteeHandle staff) { return (*staff)->fichier.couleurs[1]; }

void Remplit(const Rect& r) { PaintRect(&r); }

// The screen top a note's square has at its pitch, before a column moves it.
int32_t HautNoteEcran(PorteeHandle staff, const Neume* neume, int k, const Rect& r)
{
    // The time is that of the neume's first note, as in the ribbon placement, so all its notes are
    // measured from the same reference pitch. Without a usable slot or index the drawn top is
    // returned.
    const int32_t index = neume->premier + k;
    if ((*staff)->vecteurs.note2Ecr == nullptr || index < 0 || index >= (*staff)->nbSignes) return r.top;
    Signe signe = (*(*staff)->signes)[index];
    const int32_t y = (*staff)->vecteurs.note2Ecr(staff, CvtIndexNoteEnTemps(staff, neume->premier), index, &signe, nullptr);
    // The slot gives the note's centre: with y 80 and a square 8 high the top is 76.
    return y - (int32_t(r.bottom) - r.top) / 2;
}
}  // namespace

int32_t TypeNeume(int n, const int16_t* hauteurs, const uint8_t* breves, uint8_t choixTige)
{
    if (n < 1 || n > kMaxNotesNeume) return -1;
    int courtes = 0;
    for (int k = 0; k < n; k++) courtes += breves[k] != 0;
    int contour = 0;
    // One bit per interval, the first interval highest, 1 for a fall; a repeated pitch counts as
    // 0. Pitches 60, 64, 62 give 01, so three long notes get type 4 + 1 = 5.
    for (int k = 0; k + 1 < n; k++) contour = (contour << 1) | (hauteurs[k + 1] < hauteurs[k] ? 1 : 0);
    switch (n) {
    // A single note takes the stemmed form only when its stem choice is 1.
    case 1: return choixTige == 1 ? 1 : 0;
    case 2:
        if (contour == 0) return courtes > 0 ? 17 : 2;
        return courtes > 0 ? 16 : 3;
    case 3:
        if (courtes == 0) return 4 + contour;
        // Among three notes a short middle one has its own type whatever the contour; a short
        // first or last note alone gives 18 to 21.
        return breves[1] != 0 ? 22 : 18 + contour;
    // Four notes give 8 to 15 from their three interval bits, and short notes make no difference
    // to the type.
    default: return 8 + contour;
    }
}

float PasNoteNeume(int32_t type, int k)
{
    // An empty neume has type -1, so it ends here with no offset instead of indexing the table.
    if (type < 0 || type >= kNbTypesNeume || k < 0 || k >= kMaxNotesNeume) return 0;
    return kTypes[type].pas[k];
}

uint8_t FormeNoteNeume(int32_t type, int k)
{
    // A form of 0 has no bit set, so nothing is drawn for it.
    if (type < 0 || type >= kNbTypesNeume || k < 0 || k >= kMaxNotesNeume) return 0;
    return kTypes[type].forme[k];
}

// Fills neume from the sign at index and returns the index after the last sign used, which is at
// least index + 1, so a caller looping on the result moves forward. A neume that gathered no note
// keeps premier at -1, which the placing and drawing functions take as nothing to do.
int32_t ExtraitNeumeRuban(PorteeHandle staff, Signe* signes, int32_t index, int32_t nbSignes, int32_t x, Neume* neume)
{
    if (neume == nullptr) return index + 1;
    *neume = Neume{};
    neume->type = -1;
    neume->premier = -1;
    if (staff == nullptr || signes == nullptr || index < 0 || index >= nbSignes) return index + 1;
    // Only a slur that starts on this very sign makes a group. With none, lien is 0 and the loop
    // below stops after one sign.
    const int32_t lien = GetLiaisonSourceNote(staff, index, nullptr, 0);
    neume->idLiaison = int16_t(lien);
    int32_t k = index;
    while (k < nbSignes) {
        const Signe& s = signes[k];
        int32_t fin = 0;
        if (CodeTypeSigneSigne(s) > 0) {
            if ((s.flags & kFlagInsertionExacte) == 0 && neume->nbNotes < kMaxNotesNeume) {
                if (neume->premier < 0) neume->premier = k;
                NoteNeume& n = neume->notes[neume->nbNotes++];
                n.hauteur = CodeTypeSigne(s);
                // Two length marks come from the duration. Below 20160 a note is short, and from
                // 15120 up it is also lengthened; a longer note is lengthened from 30240. So 16000
                // is short and lengthened, 25000 is neither, and 30240 is lengthened only.
                n.breve = s.duree < kDureeBreve ? 1 : 0;
                n.allongee = s.duree >= (n.breve != 0 ? 15120 : 30240) ? 1 : 0;
                n.choixTige = GetSensTigeSigne(s);
                // Zero or less is stored as 0, which the drawing reads as the staff's own note
                // colour.
                n.couleur = CouleurSigne(s) > 0 ? CouleurSigne(s) : 0;
                n.taille = GetTaillePourcentSigne(s);
                n.episeme = AEpiseme(staff, k) ? 1 : 0;
            }
            fin = GetLiaisonDestNote(staff, k, nullptr, 0);
        }
        k++;
        // The index has already moved past the sign, so k is the next one to read. A slur with
        // more notes than a neume holds is cut here, and the rest is left to the following calls.
        if (lien == 0 || (fin != 0 && fin == lien) || neume->nbNotes >= kMaxNotesNeume) break;
    }
    if (neume->premier >= 0) {
        neume->dernier = int16_t(neume->premier + neume->nbNotes - 1);
        int16_t hauteurs[kMaxNotesNeume];
        uint8_t breves[kMaxNotesNeume];
        for (int j = 0; j < neume->nbNotes; j++) {
            hauteurs[j] = neume->notes[j].hauteur;
            breves[j] = neume->notes[j].breve;
        }
        // The stem choice of the first note stands for the neume; TypeNeume uses it for a single
        // note only.
        neume->type = TypeNeume(neume->nbNotes, hauteurs, breves, neume->notes[0].choixTige);
    }
    CalculePosNotesNeumeRuban(staff, signes, k, nbSignes, x, neume);
    return k;
}

void CalculePosNotesNeumeRuban(PorteeHandle staff, Signe* signes, int32_t, int32_t nbSignes, int32_t x, Neume* neume)
{
    if (staff == nullptr || neume == nullptr || neume->premier < 0 || signes == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    const float i = InterligneRuban(staff);
    // Two points at the ribbon's scale, used to draw the notes closer together and as the gap in a
    // column; a staff outside a score takes them unscaled.
    const int32_t z2 = score != nullptr ? ZoomRuban(score, 2) : 2;
    const int32_t temps = CvtIndexNoteEnTemps(staff, neume->premier);
    const int32_t haut = (*staff)->ruban.aireRubanHaut;
    for (int k = 0; k < neume->nbNotes; k++) {
        NoteNeume& n = neume->notes[k];
        // A full size note is 0.7 of an interline wide: size 100 and interline 12 give 8.
        const int32_t size = int32_t(float(n.taille) * i * 0.7f / 100.0f);
        const int32_t h = size / 2;
        const int32_t index = neume->premier + k;
        uint8_t flags = 0;
        int32_t y = 0;
        if (index < nbSignes && (*staff)->vecteurs.note2Ruban != nullptr)
            y = (*staff)->vecteurs.note2Ruban(staff, temps, index, &signes[index], &flags) - haut;
        n.flags = flags;
        // Offsets count in note widths less that gap: with size 8, z2 2 and an offset of 1.2, the
        // note stands 7 pixels to the right of x.
        n.x = x + int32_t(PasNoteNeume(neume->type, k) * float(size - z2));
        n.y = y;
        BigRect r{n.x, n.x + size, y, y + size};
        if (n.breve != 0) {
            const int32_t q = size / 4;
            // A short note becomes half as wide and high, pushed to the right edge and centred in
            // height. With size 8, q is 2 and the rectangle spans x + 4 to x + 8 and y + 2 to y +
            // 6.
            r = BigRect{r.left + q + q, r.right - q + q, r.top + q, r.bottom - q};
        }
        // Moving back by half a size makes y the centre of the square, and x too for a full size
        // note.
        r.left -= h;
        r.right -= h;
        r.top -= h;
        r.bottom -= h;
        n.aire = r;
        if (k > 0) {
            NoteNeume& p = neume->notes[k - 1];
            // Two notes share a column when their right edges are less than half a note apart.
            // Right edges are compared because a short note keeps the right edge of a long one.
            const bool colonne = std::abs(r.right - p.aire.right) < h;
            const bool chevauche = r.left < p.aire.right && p.aire.left < r.right && r.top < p.aire.bottom &&
                                   p.aire.top < r.bottom;
            if (colonne && chevauche) {
                n.aire.top -= z2;
                n.aire.bottom -= z2;
                n.y -= z2;
                // The current note has gone up by z2, and the previous one is now put z2 below it.
                // If the current note spans 96 to 104, the previous one 98 to 106 and z2 is 2, the
                // current one moves to 94 to 102, d is 6 and the previous one ends at 104 to 112.
                const int32_t d = n.aire.bottom + z2 - p.aire.top;
                p.aire.top += d;
                p.aire.bottom += d;
                p.y += d;
            }
        }
    }
}

// Converts a ribbon rectangle to the screen, keeping only its left and top. Width and height are
// worked out from the note size, so a note stays square when the two scales stretch differently.
// Returns 0 with sortie untouched when an argument is null, the staff has no score or an interline
// is not positive.
short CvtAireRubanEnAireEcranNeume(PorteeHandle staff, short xMesure, short mesure, const BigRect* ruban, Rect* sortie,
                                   short taille, short breve)
{
    if (staff == nullptr || ruban == nullptr || sortie == nullptr || (*staff)->partition == nullptr) return 0;
    PartitionHandle score = (*staff)->partition;
    const float ir = InterligneRuban(staff);
    const float ie = (*staff)->miseEnPage.interligneEcran;
    if (ir <= 0.0f || ie <= 0.0f) return 0;
    // Vertically the staff's ribbon lines map onto its screen lines, base onto base.
    const float baseEcran = BaseEcranPortee(staff);
    // A height keeps its distance from the base counted in interlines: 24 above the base with a
    // ribbon interline of 12 is 12 above it on a screen interline of 6.
    const float top = baseEcran + (float(ruban->top) - BaseRuban(staff)) * ie / ir;
    const int32_t left = xMesure + CvtPixelRubanEnPixelEcran(score, ruban->left) -
                         CvtMesureEnPixelEcranDebutMesure(score, mesure);
    int32_t s = int32_t(float(taille) * ie * 0.7f / 100.0f);
    if (breve != 0) s /= 2;
    sortie->left = Sature16(left);
    // Rounding down treats tops above and below zero alike, where a plain cast would move negative
    // ones downwards.
    sortie->top = Sature16(int32_t(std::floor(top)));
    sortie->right = Sature16(left + s);
    sortie->bottom = Sature16(int32_t(sortie->top) + s);
    return 1;
}

void DrawEpiseme(PorteeHandle staff, short xMesure, short mesure, int32_t gauche, int32_t droite, int32_t haut,
                 ConvertisseurNeume cvt)
{
    if (staff == nullptr || cvt == nullptr || (*staff)->partition == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    const float i = InterligneRuban(staff);
    PenSizeZoom(MotGraphique(GModeGraphique, kGraphiqueEpiseme), MotGraphique(GModeGraphique, kGraphiqueEpiseme), 576);
    int32_t y = haut - int32_t(i / 2);
    // Off the staff lines: an episema on a line would read as part of it.
    const float base = BaseRuban(staff) - float((*staff)->ruban.aireRubanHaut);
    for (int k = 0; k < 16; k++) {
        const float ligne = base + 5 * i - float(k) * i;
        // Lines are tried from five below the base upwards, so a bar that has moved up is still
        // compared with the lines above it. With interline 12 and a line at 100, a bar at 101 is
        // within 3 of it and moves to 95, clear of the next line at 88.
        if (std::fabs(float(y) - ligne) < i / 4) y -= int32_t(i / 2);
    }
    const int32_t decale = (*staff)->ruban.aireRubanHaut;
    BigRect r{gauche, droite, y + decale, y + decale + 1};
    Rect e;
    if (cvt(staff, xMesure, mesure, &r, &e, 100, 0) == 0) return;
    // The converter gives a rectangle one note wide, not as wide as the bar, so the right end is
    // converted on its own. The larger of the two ends is used below.
    const int32_t droiteEcran = xMesure + CvtPixelRubanEnPixelEcran(score, droite) -
                                CvtMesureEnPixelEcranDebutMesure(score, mesure);
    MoveTo(e.left, e.top);
    LineTo(Sature16(std::max<int32_t>(e.right, droiteEcran)), e.top);
    PenNormal();
}

void AfficheNeume(PorteeHandle staff, const Neume* neume, short xMesure, short mesure, ConvertisseurNeume cvt)
{
    if (staff == nullptr || neume == nullptr || cvt == nullptr || neume->premier < 0) return;
    const BlocMiseEnPage& m = (*staff)->miseEnPage;
    TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
    const int32_t haut = (*staff)->ruban.aireRubanHaut;
    const int n = neume->nbNotes;
    Rect ecran[kMaxNotesNeume] = {};
    bool converti[kMaxNotesNeume] = {};
    int32_t gauche = INT32_MAX;
    for (int k = 0; k < n; k++) {
        const NoteNeume& note = neume->notes[k];
        BigRect r = note.aire;
        r.top += haut;
        r.bottom += haut;
        converti[k] = cvt(staff, xMesure, mesure, &r, &ecran[k], note.taille, note.breve) != 0;
    }
    // The notes of a neume stand their steps apart in note widths: from the first note on, each
    // is placed as the ribbon places it, with the screen's note size and `Zoom(2)`, so that the
    // steps follow the staff's size and not the stretch of the measure from the ribbon to the page
    // (which pulled the squares of a torculus into each other or apart).
    auto decalage = [&](int k) {
        // Same offset, size and short note shift as in CalculePosNotesNeumeRuban. With size 8,
        // Zoom(2) equal to 2 and an offset of 1, the second note gives 2 and the first -4, so it
        // stands 6 pixels after the first.
        const NoteNeume& note = neume->notes[k];
        const int32_t size = int32_t(float(note.taille) * m.interligneEcran * 0.7f / 100.0f);
        int32_t x = int32_t(PasNoteNeume(neume->type, k) * float(size - Zoom(2))) - size / 2;
        if (note.breve != 0) x += 2 * (size / 4);
        return x;
    };
    if (converti[0])
        for (int k = 1; k < n; k++) {
            if (!converti[k]) continue;
            // The width is taken before left is overwritten, so moving a note does not resize it.
            const int32_t largeur = ecran[k].right - ecran[k].left;
            ecran[k].left = Sature16(int32_t(ecran[0].left) + decalage(k) - decalage(0));
            ecran[k].right = Sature16(int32_t(ecran[k].left) + largeur);
        }
    for (int k = 0; k < n; k++)
        if (converti[k]) gauche = std::min<int32_t>(gauche, ecran[k].left);
    const float i = m.interligneEcran;
    const float base = BaseEcranPortee(staff);
    bool episeme = false;
    int32_t eGauche = 0, eDroite = 0, eHaut = 0;
    for (int k = 0; k < n; k++) {
        const NoteNeume& note = neume->notes[k];
        if (note.taille > 0 && converti[k]) {
            SetForeColor(note.couleur != 0 ? note.couleur : CouleurNotes(staff));
            const Rect& r = ecran[k];
            const uint8_t forme = FormeNoteNeume(neume->type, k);
            const uint8_t alteration = note.flags & 7;
            // Code 3 draws a flat and 0 a natural; the other codes draw nothing. The glyph is set
            // off from the leftmost note of the neume, not from its own note, so that it does not
            // land on the squares before it.
            if (alteration == 3 || alteration == 0) {
                MoveTo(Sature16(gauche - Zoom(8)), r.top);
                DrawChar(alteration == 3 ? char(kGlypheBemol) : char(kGlypheBecarre));
            }
            if ((forme & kFormeQueueGauche) != 0) {
                PenSizeZoom(4, 4, 288);
                MoveTo(r.left, r.bottom);
                Line(0, Sature16(int32_t(2 * i)));
                PenNormal();
            }
            if ((forme & kFormeCarre) != 0) Remplit(r);
            if ((forme & kFormeLosange) != 0) {
                const short cx = Sature16((int32_t(r.left) + r.right) / 2), cy = Sature16((int32_t(r.top) + r.bottom) / 2);
                PolyHandle p = OpenPoly();
                MoveTo(cx, r.top);
                LineTo(r.right, cy);
                LineTo(cx, r.bottom);
                LineTo(r.left, cy);
                LineTo(cx, r.top);
                ClosePoly();
                PaintPoly(p);
                KillPoly(p);
            }
            if (note.allongee != 0) {
                MoveTo(Sature16(r.right + Zoom(10)), Sature16((int32_t(r.top) + r.bottom) / 2));
                DrawChar('.');
            }
            // An oblique form is one band from this note's left edge to the next note's right
            // edge. Without a next note it falls through to the stem test.
            if ((forme & kFormeOblique) != 0 && k + 1 < n && converti[k + 1]) {
                const Rect& s = ecran[k + 1];
                PolyHandle p = OpenPoly();
                MoveTo(r.left, r.top);
                LineTo(s.right, s.top);
                LineTo(s.right, s.bottom);
                LineTo(r.left, r.bottom);
                LineTo(r.left, r.top);
                ClosePoly();
                PaintPoly(p);
                KillPoly(p);
            } else if ((forme & kFormeLienDroit) != 0) {
                PenSizeZoom(4, 4, 288);
                const short x = Sature16(r.right - Zoom(1));
                // The last note has no successor and takes note 0, which the test below reads as a
                // free stem and not a link.
                const int j = k + 1 < n ? k + 1 : 0;
                const Rect& s = ecran[j];
                const bool carre = (FormeNoteNeume(neume->type, j) & kFormeCarre) != 0;
                const bool plusHaut = s.top < r.top;
                // The stem hangs free when there is no next note or the next is not a square. A
                // lone note compares with itself, so it is not higher, and its stem runs two
                // interlines down from its top: from 100 to 124 with an interline of 12.
                if (j == 0 || !carre) {
                    if (plusHaut) {
                        MoveTo(x, r.bottom);
                        LineTo(x, Sature16(int32_t(float(s.top) - i)));
                    } else {
                        MoveTo(x, r.top);
                        LineTo(x, Sature16(int32_t(float(s.top) + 2 * i)));
                    }
                } else if (plusHaut) {
                    // A link to a square goes from top to top when rising and from bottom to
                    // bottom when falling, so that it spans both squares.
                    MoveTo(x, r.top);
                    LineTo(x, s.top);
                } else {
                    MoveTo(x, r.bottom);
                    LineTo(x, s.bottom);
                }
                PenNormal();
            }
            const int16_t extension = ExtensionLignesSupp(staff);
            if (extension > 0 && i > 0.0f) {
                const int32_t e = std::max(Zoom(extension), Zoom(1));
                FixeEpaisseurCouleur(-1, MotGraphique(GModeGraphique, kGraphiqueLignesPortee), 288, -1);
                // The lines a note needs follow its pitch: a square moved up to clear its
                // neighbour in a column needs no line its pitch does not.
                const int ligne = int((base - float(HautNoteEcran(staff, neume, k, r))) / i);
                const int cible = ligne <= 3 ? 4 : 0;
                const int pas = ligne <= 3 ? 1 : -1;
                for (int l = ligne; l >= -5 && l <= 10; l += pas) {
                    if (IsAfficheLignePortee(staff, short(l)) != 0 || l == cible) break;
                    const short y = Sature16(int32_t(base - float(l) * i));
                    // Across the square, standing out by the extension on each side.
                    MoveTo(Sature16(r.left - e), y);
                    LineTo(Sature16(r.right + e), y);
                }
                PenNormal();
            }
        }
        if (note.episeme != 0) {
            if (!episeme) {
                // These bounds stay in ribbon units relative to the strip, not in the screen
                // rectangles above, because DrawEpiseme does its own conversion.
                eGauche = note.aire.left;
                eHaut = note.aire.top;
            }
            episeme = true;
            eDroite = note.aire.right;
            eHaut = std::min(eHaut, note.aire.top);
        }
        // Neighbouring marked notes share one bar, drawn at the first unmarked note or at the
        // neume's end. With notes marked, marked, unmarked, a single bar covers the first two at
        // the height of the topmost.
        if (episeme && (note.episeme == 0 || k + 1 == n)) {
            DrawEpiseme(staff, xMesure, mesure, eGauche, eDroite, eHaut, cvt);
            episeme = false;
        }
    }
    PenNormal();
}

// Draws the pause for a run of barres rests as one vertical stroke, or as two strokes from four
// rests up. Zero or fewer draws nothing, and a colour of 0 means the staff's note colour.
void AffichePause(PorteeHandle staff, short x, short barres, short couleur)
{
    if (staff == nullptr || barres <= 0) return;
    const float i = (*staff)->miseEnPage.interligneEcran;
    const int32_t s = int32_t(i);
    SetForeColor(couleur != 0 ? couleur : CouleurNotes(staff));
    PenSizeZoom(1, 1, 72);
    const int32_t haut = int32_t(BaseEcranPortee(staff)) - 3 * s;
    auto trait = [&](short xx, int32_t y, int32_t h) {
        MoveTo(xx, Sature16(y));
        LineTo(xx, Sature16(y + h));
    };
    switch (barres) {
    case 1: trait(x, haut - s / 2, s); break;
    case 2: trait(x, haut + s / 2, 2 * s); break;
    case 3: trait(x, haut, 3 * s); break;
    default:
        trait(x, haut, int32_t(3 * i));
        trait(Sature16(x + Zoom(4)), haut, int32_t(3 * i));
        break;
    }
    PenNormal();
}

int32_t TraceNotesGregorien(PorteeHandle staff, short x, short xMesure, Signe* signes, int32_t temps, int32_t index,
                            int32_t nbSignes, short mesure, short, short)
{
    if (staff == nullptr || signes == nullptr || index < 0 || index >= nbSignes) return index + 1;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr || (*score)->document == nullptr) return index + 1;
    if (CodeTypeSigneSigne(signes[index]) <= 0) {
        // Moves the pause left by half the ribbon distance from the sign before it; the staff's
        // first sign has none before it and is not moved.
        const int32_t h = index > 0 ? (CvtIndexNoteEnPixelRuban(staff, index) - CvtIndexNoteEnPixelRuban(staff, index - 1)) / 2
                                    : 0;
        int32_t k = index;
        short pauses = 0, couleur = 0;
        // A run of signs that are not notes becomes one pause. Only rests add to the count, the
        // last sign read sets the colour, and the index returned lies after the run, so the same
        // rests are not drawn twice.
        while (k < nbSignes && CodeTypeSigneSigne(signes[k]) <= 0) {
            if (CodeTypeSigneSigne(signes[k]) == kSigneSilence) pauses++;
            couleur = CouleurSigne(signes[k]) > 0 ? CouleurSigne(signes[k]) : 0;
            k++;
        }
        if (pauses > 0) AffichePause(staff, Sature16(x - h), pauses, couleur);
        return k;
    }
    // A note whose time falls in another measure is passed over one sign at a time and not drawn
    // here.
    if (CvtTempsEnMesure(score, temps) != mesure) return index + 1;
    Neume neume;
    // The neume is placed from the ribbon x of its first note, and the index returned lies after
    // the signs it took in, so drawing resumes there.
    const int32_t suivant = ExtraitNeumeRuban(staff, signes, index, nbSignes, CvtIndexNoteEnPixelRuban(staff, index), &neume);
    AfficheNeume(staff, &neume, xMesure, mesure, CvtAireRubanEnAireEcranNeume);
    return suivant;
}
