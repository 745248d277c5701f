// Note values, dots and tied pieces.
#include "notation/notes/note_values.h"

#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/measure_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// Finds the written value, dots and tuplet ratio that show a duration, and cuts a length that no
// single value shows, or that crosses a bar line, into a chain of pieces. CalculeNotePossible
// chooses one piece, trying exact matches in a fixed order before it settles for a shorter one.
// The two list builders call it in a loop, taking each piece off the remaining length, with
// PlaceJusquaBarre giving the room before a split. The lists are new handles that the caller must
// free.
constexpr uint32_t kTagListeLiees = FourCC('n', 'l', 't', 'l');
constexpr uint32_t kTagAffCorps = FourCC('a', 'f', 'c', 'o');
constexpr int32_t kPointUn = 967680;     // four whole notes, dotted
constexpr int32_t kPointDeux = 1128960;  // double-dotted
constexpr int32_t kPointTrois = 1209600;  // triple-dotted
constexpr int32_t kPointQuatre = 1249920; // quadruple-dotted
constexpr int32_t kTriolet = 430080;     // two thirds of four whole notes

struct Recherche {
    int32_t affichee;
    int32_t base;
    int16_t barres;
};

// Halves from v0 until the value fits d, stopping at an odd value (which shows d as it is). The
// halvings are counted without stepping: v0 can be halved while it and the base both stay even
// (the trailing zero bits they share), and the first halving that fits d is found from the two
// bit lengths.
Recherche Divise(int32_t d, int32_t v0)
{
    constexpr int32_t kBase = kDureeQuadrupleRonde;
    Recherche r{v0, kBase, 0};
    int pas = 0;
    if (d < v0) {
        const int pairs = std::min(std::countr_zero(uint32_t(v0)), std::countr_zero(uint32_t(kBase)));
        int premier = pairs + 1;  // no halving within the even ones fits
        if (d > 0) {
            // For d = 18000 and v0 = 645120 the bit lengths 15 and 20 give k = 5; 645120 >> 5 is
            // 20160, still above 18000, so k becomes 6 and the value 10080.
            int k = std::bit_width(uint32_t(v0)) - std::bit_width(uint32_t(d));
            if ((v0 >> k) > d) k++;
            premier = std::max(k, 1);
        }
        if (premier <= pairs) {
            pas = premier;
            r.affichee = v0 >> pas;
        } else {
            // Past the last even halving the length is shown as it is, and Essaie then accepts it:
            // d = 100 from 645120 stops after 11 halvings with base 315.
            pas = pairs;
            r.affichee = d;
        }
    }
    // Four halvings make a quarter (40320) with no flag, five an eighth with 1. Below four the
    // count is shifted by one, so a half also gets 0, a whole note -1 and a breve -2.
    const int index = pas - 4;
    r.base = kBase >> pas;
    r.barres = int16_t(index < 0 ? index + 1 : index);
    if (pas == 0) r.barres = 0;
    return r;
}

// Succeeds only when the value found is exactly d, and leaves out untouched otherwise, so tries
// can be chained.
bool Essaie(int32_t d, int32_t v0, int points, AffCorps* out)
{
    if (v0 <= 0) return false;
    Recherche r = Divise(d, v0);
    if (r.affichee != d) return false;
    out->affichee = r.affichee;
    out->base = r.base;
    out->nbBarres = r.barres;
    out->nbPoints = int16_t(points);
    return true;
}

// Three or four dots only for a value they show exactly: no odd value stands in for the rest, so
// a length the plain and one- or two-dot values cannot show keeps its tied pieces.
bool EssaieExact(int32_t d, int32_t v0, int points, AffCorps* out)
{
    for (int pas = 0; pas < 12 && (v0 >> pas) >= d; pas++) {
        if ((v0 >> pas) != d) continue;
        // A match that lost bits in the shift is a rounded value, so it is refused.
        if ((v0 >> pas) << pas != v0) return false;
        return Essaie(d, v0, points, out);
    }
    return false;
}

void Garde(int32_t d, int32_t v0, int points, AffCorps* out)
{
    // Unlike Essaie, this accepts a value shorter than d; the list builders' loops then cover the
    // rest with further pieces.
    Recherche r = Divise(d, std::max<int32_t>(v0, 1));
    out->affichee = r.affichee;
    out->base = r.base;
    out->nbBarres = r.barres;
    out->nbPoints = int16_t(points);
}

int32_t NbMesuresTable(PartitionHandle score)
{
    EltMesureHandle t = score != nullptr ? (*score)->tabEltMesure : nullptr;
    return t != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure)) : 0;
}

bool Joint(PartitionHandle score, int32_t m)
{
    EltMesureHandle t = (*score)->tabEltMesure;
    return m >= 0 && m < NbMesuresTable(score) && (*t)[m].decoupe != 0;
}
}  // namespace

void CalculeNotePossible(int32_t place, int32_t reste, uint8_t* atteint, const uint8_t* nuplet, AffCorps* out,
                         int16_t type)
{
    if (atteint != nullptr) *atteint = 0;
    uint8_t sien[9] = {0x11, 0, 0, 0, 0, 0, 0, 0, 0};
    if (nuplet != nullptr) std::memcpy(sien, nuplet, 9);
    // These two signs take the whole remaining time as one piece, whatever the room, and report
    // the room as reached.
    if (type == -4 || type == -3) {
        out->affichee = reste;
        out->nbPoints = 0;
        out->base = -1;
        std::memcpy(out->nuplet, sien, 9);
        FixeNuplet(out->nuplet, 1, 1);
        out->nbBarres = -20;
        if (atteint != nullptr) *atteint = 1;
        return;
    }
    const int32_t d = std::min(place, reste);
    const int n = NupletN(sien), m = NupletM(sien[0]);
    const bool tuplet = n > 1 || m > 1;
    const bool vrai = n > 1 && m > 1;
    bool trouve = false;
    if (vrai && (int64_t(m) * kDureeQuadrupleRonde) % n != 0) {
        // A ratio whose values are no whole number of time units (17 in the time of 2): the
        // notes' lengths are rounded, so the written value is the power-of-two value nearest
        // to what the ratio makes of the length, without dots.
        std::memcpy(out->nuplet, sien, 9);
        // With 17 in the time of 2 and d = 2372, ecrite is 20162. Halving goes on while one and a
        // half times the next value, the midpoint, still reaches it: 30240 does, 15120 does not,
        // so five halvings give 20160, an eighth.
        const int64_t ecrite = (int64_t(d) * n + m / 2) / m;
        int pas = 0;
        while (pas < 12 && (int64_t(kDureeQuadrupleRonde >> (pas + 1)) * 3) / 2 >= ecrite) pas++;
        out->affichee = d;
        out->base = kDureeQuadrupleRonde >> pas;
        const int index = pas - 4;
        out->nbBarres = int16_t(pas == 0 ? 0 : index < 0 ? index + 1 : index);
        out->nbPoints = 0;
        trouve = true;
    }
    if (!trouve && tuplet && n > 0) {
        // With 3 in the time of 2 the top value is 430080, and five halvings give 13440, written
        // as an eighth (20160). Dots are tried only when both sides of the ratio exceed 1.
        std::memcpy(out->nuplet, sien, 9);
        trouve = Essaie(d, int32_t(int64_t(m) * kDureeQuadrupleRonde / n), 0, out);
        if (!trouve && vrai) trouve = Essaie(d, int32_t(int64_t(m) * kPointUn / n), 1, out);
        if (!trouve && vrai) trouve = Essaie(d, int32_t(int64_t(m) * kPointDeux / n), 2, out);
    }
    if (!trouve) {
        std::memcpy(out->nuplet, sien, 9);
        FixeNuplet(out->nuplet, 1, 1);
        // The order decides the spelling: plain, then fewer dots before more, then a triplet. A
        // length of 26880 matches no plain or dotted value and becomes a 3:2 quarter.
        trouve = Essaie(d, kDureeQuadrupleRonde, 0, out) || Essaie(d, kPointUn, 1, out) ||
                 Essaie(d, kPointDeux, 2, out) || EssaieExact(d, kPointTrois, 3, out) ||
                 EssaieExact(d, kPointQuatre, 4, out);
        if (!trouve && Essaie(d, kTriolet, 0, out)) {
            FixeNuplet(out->nuplet, 3, 2);
            trouve = true;
        }
    }
    if (!trouve) {
        if (vrai) {
            std::memcpy(out->nuplet, sien, 9);
            Garde(d, int32_t(int64_t(m) * kDureeQuadrupleRonde / n), 0, out);
        } else {
            // The larger of the plain and the dotted piece that fit.
            AffCorps point = *out, simple = *out;
            // For 70000 the dotted piece is 60480 and the plain one 40320, both on base 40320, and
            // equal bases take the dotted one. For 50400 the bases are 20160 and 40320, so the
            // plain piece wins.
            Garde(d, kPointUn, 1, &point);
            Garde(d, kDureeQuadrupleRonde, 0, &simple);
            *out = simple.base > point.base ? simple : point;
            FixeNuplet(out->nuplet, 1, 1);
        }
    }
    if (type < 0) out->nbBarres = -20;
    if (atteint != nullptr && out->affichee == place) *atteint = 1;
}

int32_t PlaceJusquaBarre(PorteeHandle staff, int32_t mesure, int32_t temps)
{
    if (staff == nullptr || SansCoupureBarrePortee(staff)) return kSansLimite;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return kSansLimite;
    int32_t m = mesure;
    // If measures 3 and 4 both join the next, m ends at 5 and the limit is the start of 6. A
    // joined run that reaches the last measure has no limit.
    if (m >= 0 && m < (*score)->nbMesures && Joint(score, m)) {
        while (m < (*score)->nbMesures && Joint(score, m)) m++;
        if (m >= (*score)->nbMesures - 1) return kSansLimite;
    }
    // This is 0 or negative for a time at or past that bar line; both list builders test for it.
    return CvtMesureEnTemps(score, m + 1) - temps;
}

Handle CvtNoteEnListeNotesLieesBorne(PorteeHandle staff, int32_t index, int32_t, int32_t, int32_t)
{
    Handle liste = NewHandleMem(0, kTagListeLiees);
    if (liste == nullptr) return nullptr;
    if (staff == nullptr || index < 0 || index >= (*staff)->nbSignes || (*staff)->partition == nullptr) return liste;
    PartitionHandle score = (*staff)->partition;
    Signe copie = (*(*staff)->signes)[index];
    copie.tempsDebut = CvtIndexNoteEnTemps(staff, index);
    if (copie.hauteur < -1) {
        if (PtrAndHandMem(&copie, liste, sizeof copie) != noErr) LibereHandle(&liste);
        return liste;
    }
    int32_t reste = copie.duree;
    int32_t limite = DureeAfficheeSigne(copie) > 0 ? DureeAfficheeSigne(copie) : 0;
    // Every piece is at least one unit long, so the chain ends; the count bounds it anyway.
    for (int garde = 0; reste > 0 && garde < 100000; garde++) {
        const int32_t m = CvtTempsEnMesure(score, copie.tempsDebut);
        // With a bar line at 161280, a half note of 80640 starting at 120960 has room for 40320:
        // it gives one quarter before the bar line and a second one starting on it.
        int32_t place = PlaceJusquaBarre(staff, m, copie.tempsDebut);
        if (place <= 0) place = reste;
        if (limite > 0 && limite < place) place = limite;
        AffCorps piece{};
        CalculeNotePossible(place, reste, nullptr, copie.nuplet, &piece, copie.hauteur);
        if (piece.affichee <= 0) break;
        Signe s = copie;
        s.duree = piece.affichee;
        std::memcpy(s.nuplet, piece.nuplet, 9);
        if (PtrAndHandMem(&s, liste, sizeof s) != noErr) {
            LibereHandle(&liste);
            return nullptr;
        }
        reste -= piece.affichee;
        copie.tempsDebut += piece.affichee;
        // The sign's own ratio and display limit count for the first piece only; later pieces
        // start from 1:1, though CalculeNotePossible may still find a triplet.
        FixeNuplet(copie.nuplet, 1, 1);
        limite = 0;
    }
    return liste;
}

Handle CvtNoteEnListeNotesLiees(PorteeHandle staff, int32_t index)
{
    return CvtNoteEnListeNotesLieesBorne(staff, index, -1, -1, -1);
}

short IsNoteLiee(PorteeHandle staff, int32_t index)
{
    Handle h = CvtNoteEnListeNotesLiees(staff, index);
    if (h == nullptr) return 0;
    DisposeHandleMem(h);
    return 1;
}

Handle CvtNoteEnAffCorps(PorteeHandle staff, int32_t index, int32_t temps, int32_t mesure)
{
    if (staff == nullptr || index < 0 || index >= (*staff)->nbSignes) return nullptr;
    Signe* s = *(*staff)->signes;
    const int32_t nb = (*staff)->nbSignes;
    const Signe signe = s[index];
    // kFlagAccord links a sign to the one after it, so the walk back tests the previous sign and
    // the walk forward the current one. The forward walk also stops at another duration or a
    // negative hauteur.
    int32_t debut = index, fin = index;
    while (debut > 0 && (s[debut - 1].flags & kFlagAccord) != 0) debut--;
    while (fin + 1 < nb && (s[fin].flags & kFlagAccord) != 0 && s[fin + 1].duree == signe.duree && s[fin + 1].hauteur >= 0)
        fin++;
    int32_t place = mesure < 0 ? kSansLimite : PlaceJusquaBarre(staff, mesure, temps);
    if (place <= 0) place = kSansLimite;
    int32_t limite = kSansLimite;
    // The shortest display length set on a member of the same duration and stem direction limits
    // the first piece, so such members split at the same place.
    for (int32_t k = debut; k <= fin; k++)
        if (s[k].duree == signe.duree && (s[k].flags & kFlagTigeEnBas) == (signe.flags & kFlagTigeEnBas) &&
            DureeAfficheeSigne(s[k]) > 0)
            limite = std::min(limite, DureeAfficheeSigne(s[k]));
    Handle liste = NewHandleMem(0, kTagAffCorps);
    if (liste == nullptr) return nullptr;
    const uint8_t sans[9] = {0x11, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t reste = signe.duree;
    for (int garde = 0; reste > 0 && garde < 100000; garde++) {
        AffCorps piece{};
        uint8_t atteint = 0;
        CalculeNotePossible(std::min(place, limite), reste, &atteint, sans, &piece, signe.hauteur);
        if (piece.affichee <= 0) break;
        // Here the cut came from limite, before the bar line: with place 80640 and limite 40320,
        // the first piece leaves 40320 up to the bar.
        if (atteint != 0 && place > limite) place -= piece.affichee;
        piece.piece = int16_t(std::min(garde, 32767));
        if (PtrAndHandMem(&piece, liste, sizeof piece) != noErr) {
            LibereHandle(&liste);
            return nullptr;
        }
        reste -= piece.affichee;
        limite = kSansLimite;
    }
    return liste;
}

short CalculePointeNote(PorteeHandle staff, const Signe* signe)
{
    if (signe == nullptr || signe->hauteur < -1) return 0;
    if (signe->hauteur == -1 && SilencesNonPointesPortee(staff)) return 0;
    AffCorps piece{};
    // Room and remaining time are both the full duration, so bar lines play no part; a length that
    // needs several pieces gets the dots of its first.
    CalculeNotePossible(signe->duree, signe->duree, nullptr, signe->nuplet, &piece, signe->hauteur);
    return short(std::min<int16_t>(piece.nbPoints, 4));
}
