// The chord diagrams placed over a staff (see staff_diagrams.h). Main thread only.
#include "tablature_chords/diagrams/staff_diagrams.h"

#include "platform/codecs/seal.h"
#include "platform/core/memory.h"
#include "platform/graphics/big_rect.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/ribbon_anchors.h"
#include "score/conversions/ribbon_screen.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "tablature_chords/diagrams/chord_drawing.h"
#include "tablature_chords/diagrams/chord_library.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kTagDiagrammes = FourCC('T', '1', '6', '7');

// Looks the record up afresh at each call, because the records lie in a movable block: callers
// fetch it again after a call that may move memory instead of keeping the old pointer. An index
// outside the count gives null.
Diagramme* Record(PorteeHandle staff, int32_t k)
{
    int32_t n = 0;
    Diagramme* d = GetDiagrammes(staff, &n);
    return d != nullptr && k >= 0 && k < n ? &d[k] : nullptr;
}

void SupprimeDiagramme(PorteeHandle staff, int32_t k)
{
    int32_t n = 0;
    Diagramme* d = GetDiagrammes(staff, &n);
    if (d == nullptr || k < 0 || k >= n) return;
    // The ranges overlap, hence memmove. Removing the last record moves 0 bytes; removing record 1
    // of 4 moves records 2 and 3 down by one, so higher indexes held by a caller shift.
    std::memmove(&d[k], &d[k + 1], size_t(n - k - 1) * sizeof(Diagramme));
    (*staff)->nbDiagrammes = int16_t(n - 1);
    // An empty list is kept as a null block, the state GetDiagrammes reports as no placements and
    // from which NewDiagramme starts again.
    if (n - 1 == 0)
        LibereHandle(&(*staff)->diagrammes);
    else
        RetailleHandle((*staff)->diagrammes, int32_t(size_t(n - 1) * sizeof(Diagramme)));
}

// Turns a ribbon position in 32nds into a time. Zooming before the division keeps the fraction: at
// a zoom of 2, 48 gives 96 / 32 = 3, where dividing first would give 2.
int32_t TempsPosition(PartitionHandle score, int32_t x32) { return CvtPixelRubanEnTemps(score, ZoomRuban(score, x32) / 32); }

// The staff's colour of its chord diagrams, black (255) when it has none (palette index 0 is the
// paper's white).
short CouleurDiagrammesPortee(PorteeHandle staff)
{
    const int16_t c = (*staff)->fichier.couleurs[2];
    return c > 0 ? c : 255;
}

// Brings a 64-bit sum back to the 32 bits of a stored position, stopping at the limits instead of
// wrapping round.
int32_t Sature(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

Diagramme* GetDiagrammes(PorteeHandle staff, int32_t* nb)
{
    // Cleared before the tests, so that callers which look only at the count get 0 on the null
    // returns as well.
    if (nb != nullptr) *nb = 0;
    if (staff == nullptr || (*staff)->diagrammes == nullptr || (*staff)->nbDiagrammes <= 0) return nullptr;
    // The stored count is held to what the block really contains: a count of 5 over a block of 3
    // records gives 3, and loops over the result stay inside the block.
    const int32_t n = std::min<int32_t>((*staff)->nbDiagrammes,
                                        int32_t(GetTailleHandle((*staff)->diagrammes) / sizeof(Diagramme)));
    if (nb != nullptr) *nb = n;
    return n > 0 ? reinterpret_cast<Diagramme*>(*(*staff)->diagrammes) : nullptr;
}

// The steps run so that a failure leaves the count as it was: the block is made, checked and
// enlarged first, and the count rises last, once the new record is filled.
short NewDiagramme(PorteeHandle staff)
{
    if (staff == nullptr) return -1;
    const int32_t n = std::max<int32_t>(0, (*staff)->nbDiagrammes);
    // The index is returned as a short and the count is stored in 16 bits, so the list stops at
    // 32767 placements.
    if (n >= INT16_MAX) return -1;
    Handle& h = (*staff)->diagrammes;
    if (h == nullptr && (h = NewHandleMem(0, kTagDiagrammes)) == nullptr) return -1;
    // A block shorter than its count is refused: enlarging it would bring records that were never
    // written into the counted range.
    if (GetTailleHandle(h) < uint32_t(n) * sizeof(Diagramme)) return -1;
    if (!RetailleHandle(h, int32_t(size_t(n + 1) * sizeof(Diagramme)))) return -1;
    Diagramme& d = reinterpret_cast<Diagramme*>(*h)[n];
    std::memset(&d, 0, sizeof d);
    // 0 is a valid library index, so the cleared record needs -1 to mean that no diagram is
    // attached yet; CalculeDiagrammeAccordPortee looks one up later.
    d.indexBibliotheque = -1;
    (*staff)->nbDiagrammes = int16_t(n + 1);
    return short(n);
}

void DisposeDiagrammes(PorteeHandle staff)
{
    if (staff == nullptr) return;
    LibereHandle(&(*staff)->diagrammes);
    (*staff)->nbDiagrammes = 0;
}

// The bytes and their order make up the seal: adding, dropping or moving one changes the result,
// and placements would no longer match the seals already stored. Everything goes in between the
// Begin and End calls, which share one running state.
uint32_t ScelleDiagrammeAccord(const Diagramme* d)
{
    uint8_t octets[2];
    BeginScellement();
    // Only the high half of the neck identifier counts: necks 0x00120001 and 0x00120002 both put
    // in the bytes 0x00, 0x12.
    const uint32_t neck = uint32_t(d->accord.neck) >> 16;
    octets[0] = uint8_t(neck >> 8);
    octets[1] = uint8_t(neck);
    AddScellement(octets, 2);
    const uint8_t racine[2] = {uint8_t(d->accord.pas), d->accord.alteration};
    AddScellement(racine, 2);
    for (int16_t code : {d->accord.tierce, d->accord.septieme, d->accord.quinte, d->accord.neuvieme}) {
        // High byte first by explicit shifts, so the seal does not depend on the byte order of the
        // machine.
        octets[0] = uint8_t(uint16_t(code) >> 8);
        octets[1] = uint8_t(code);
        AddScellement(octets, 2);
    }
    AddScellement(&d->accord.litteral, 1);
    // The marks as a text, within their six bytes.
    const void* marques = std::memchr(d->frettes, 0, sizeof d->frettes);
    const uint32_t nbMarques =
        marques != nullptr ? uint32_t(static_cast<const int8_t*>(marques) - d->frettes) : uint32_t(sizeof d->frettes);
    AddScellement(d->frettes, nbMarques);
    // The finger count goes in as stored, while the loop below is held to the array: a count of 7
    // seals the byte 7 and then five fingers.
    const uint8_t frette[2] = {d->premiereFrette, uint8_t(d->nbBarres)};
    AddScellement(frette, 2);
    for (int k = 0; k < std::clamp<int>(d->nbBarres, 0, kItemsDiagramme); k++) AddScellement(d->barres[k].octets, 3);
    return EndScellement();
}

// Tries the seal first, since it names an exact fingering, and the chord only when no library
// diagram carries that seal. A placement that neither finds is left with index -1 and a decalage
// of 0.
short CalculeDiagrammeAccordPortee(PorteeHandle staff)
{
    int32_t n = 0;
    GetDiagrammes(staff, &n);
    short change = 0;
    for (int32_t k = 0; k < n; k++) {
        Diagramme* d = Record(staff, k);
        const int16_t avant = d->indexBibliotheque;
        short decalage = 0;
        short index = RechercheDiagrammeAccordParSceau(d->sceau, d->accord.neck);
        if (index < 0) {
            index = CvtDefAccordEnIndexBibliotheque(&d->accord, &decalage);
            if (index >= 0) d->sceau = GetDiagrammeAccord(index)->sceau;
        }
        d->indexBibliotheque = index;
        d->decalage = index >= 0 ? decalage : 0;
        // Compares indexes only: a new seal or decalage with the same index is not reported.
        if (index != avant) change = 1;
    }
    return change;
}

void PreservePositionDiagrammes(PartitionHandle score, short parNote)
{
    if (score == nullptr) return;
    int16_t& niveau = (*score)->imbricationDiagrammes;
    // Counted before the test, so inner calls still raise the level and each needs its own
    // RestaurePositionDiagrammes. Anchors are taken at level 1 alone; an inner call would
    // overwrite them with positions from the middle of the change.
    if (++niveau != 1) return;
    for (int s = 0; s < (*score)->nbPortees; s++) {
        PorteeHandle staff = (*score)->portees[s];
        int32_t n = 0;
        GetDiagrammes(staff, &n);
        for (int32_t k = 0; k < n; k++) {
            int32_t decalage = 0;
            const Diagramme* d = Record(staff, k);
            const int32_t ancre =
                AireAbsolueToRelative(score, staff, d->gardeTemps != 0 ? 1 : 0, d->temps1, parNote, &decalage);
            // Fetched again, as the conversion above may have moved the block; the results wait in
            // locals until then.
            Diagramme* e = Record(staff, k);
            e->ancreSauvee[0] = ancre;
            e->ancreSauvee[1] = decalage;
        }
    }
}

// Must get the same parNote as the matching PreservePositionDiagrammes, because the saved anchors
// are read back in the form they were taken in.
void RestaurePositionDiagrammes(PartitionHandle score, short parNote)
{
    if (score == nullptr) return;
    int16_t& niveau = (*score)->imbricationDiagrammes;
    // At level 2 or more this closes an inner pair and only lowers the level. At 0 there is no
    // open pair, and nothing is touched.
    if (niveau != 1) {
        if (niveau > 0) niveau--;
        return;
    }
    niveau--;
    for (int s = 0; s < (*score)->nbPortees; s++) {
        PorteeHandle staff = (*score)->portees[s];
        int32_t n = 0;
        GetDiagrammes(staff, &n);
        for (int32_t k = 0; k < n; k++) {
            const Diagramme* d = Record(staff, k);
            int32_t debut = d->temps1;
            // Taken before the start changes, and in 64 bits so that the difference cannot
            // overflow. A placement from 1000 to 1600 whose start comes back as 1400 ends at 2000.
            const int64_t longueur = int64_t(d->temps2) - d->temps1;
            AireRelativeToAbsolue(score, staff, d->gardeTemps != 0 ? 1 : 0, parNote, d->ancreSauvee[0],
                                  d->ancreSauvee[1], &debut);
            Diagramme* e = Record(staff, k);
            e->temps1 = debut;
            e->temps2 = Sature(debut + longueur);
        }
    }
}

// Has to run while the measure table still holds the measures to be deleted, since all bounds are
// computed from it. A placement is judged by its start alone: one that begins earlier and reaches
// into the deleted measures stays unchanged.
void DeleteMesuresDiagrammesPortee(PorteeHandle staff, short premiere, short nombre)
{
    if (staff == nullptr || nombre <= 0) return;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return;
    const int32_t t1 = CvtMesureEnTemps(score, premiere), t2 = CvtMesureEnTemps(score, premiere + nombre);
    // Ribbon positions are compared in measure form (measure x 10000 + the place in it), from the
    // measure table as it stood before the deletion, and move back, start and end alike, by the
    // ribbon length of the deleted measures.
    const int64_t m1 = int64_t(premiere) * 10000, m2 = int64_t(premiere + nombre) * 10000;
    // Ribbon positions are stored unzoomed and in 32nds, so the pixel position is unzoomed and
    // multiplied by 32 to be subtracted from them.
    const int64_t x1 = int64_t(DeZoomRuban(score, CvtMesureEnPixelRubanDebutMesure(score, premiere))) * 32;
    const int64_t x2 = int64_t(DeZoomRuban(score, CvtMesureEnPixelRubanDebutMesure(score, premiere + nombre))) * 32;
    int32_t n = 0;
    GetDiagrammes(staff, &n);
    // The index advances only when the record stays: after a removal the next placement has taken
    // index k and must be examined too.
    for (int32_t k = 0; k < n;) {
        Diagramme* d = Record(staff, k);
        int64_t debutObjet, debut, fin, recul;
        if (d->gardeTemps == 0) {
            debutObjet = d->temps1, debut = t1, fin = t2, recul = int64_t(t2) - t1;
        } else {
            // With measures 4 and 5 deleted the bounds are 40000 and 60000: a start at 45000 is
            // removed, one at 60000 moves back, one at 39999 stays.
            debutObjet = AireAbsolueToRelative(score, staff, 1, d->temps1, 0, nullptr);
            d = Record(staff, k);
            debut = m1, fin = m2, recul = x2 - x1;
        }
        if (debutObjet >= fin) {
            d->temps1 = Sature(d->temps1 - recul);
            d->temps2 = Sature(d->temps2 - recul);
        } else if (debutObjet >= debut) {
            SupprimeDiagramme(staff, k);
            GetDiagrammes(staff, &n);
            continue;
        }
        k++;
    }
}

short AfficheDiagrammesPortee(PorteeHandle staff, const Rect* clip, int32_t x, int32_t debut, int32_t fin)
{
    int32_t n = 0;
    if (GetDiagrammes(staff, &n) == nullptr) return 1;
    PartitionHandle score = (*staff)->partition;
    DialogPartition* document = score != nullptr ? (*score)->document : nullptr;
    ForeColor(blackColor);
    for (int32_t k = 0; k < n; k++) {
        // A copy: the drawing may move memory.
        const Diagramme d = *Record(staff, k);
        int32_t t1 = d.temps1, t2 = d.temps2;
        if (d.gardeTemps != 0) {
            // These times serve the visibility test only; the area below is computed from the
            // stored ribbon positions.
            t1 = TempsPosition(score, d.temps1);
            t2 = TempsPosition(score, d.temps2);
        }
        // Kept when the start or the end falls in the visible times, or when the placement spans
        // their beginning, which covers one that starts before and ends after them.
        if (!((debut <= t1 && t1 <= fin) || (debut <= t2 && t2 <= fin) || (t1 <= debut && debut <= t2))) continue;
        const AireObjet aire{d.temps1, d.temps2, int32_t(d.valeur1), int32_t(d.valeur2)};
        const short forme = d.gardeTemps != 0 ? 1 : 0;
        Rect r;
        if (x < 0) {
            BigRect ruban;
            CalculeAireObjetRuban(staff, &aire, forme, d.valeurs2048[0], d.valeurs2048[1], &ruban);
            CvtAireRubanEnAireEcran(document, &ruban, &r);
        } else {
            CvtAireObjetEnAireEcran(document, staff, x, &aire, d.valeurs2048[0], d.valeurs2048[1], forme, &r);
        }
        Rect inter;
        if (clip != nullptr && !SectRect(&r, clip, &inter)) continue;
        // A colour of 0 takes the one before it: grid from the staff, fingers from the grid, text
        // from the fingers. With 0, 12, 0 on a staff whose colour is 255, they become 255, 12 and
        // 12.
        const short grille = d.valeurs515[0] != 0 ? d.valeurs515[0] : CouleurDiagrammesPortee(staff);
        const short doigts = d.valeurs515[1] != 0 ? d.valeurs515[1] : grille;
        const short texte = d.valeurs515[2] != 0 ? d.valeurs515[2] : doigts;
        // The body comes from the placement's own marks and fingers, not from the library diagram,
        // whose index is passed beside it and may be -1.
        CorpsDiagramme corps;
        std::memcpy(corps.marques, d.frettes, sizeof corps.marques);
        corps.premiereFrette = d.premiereFrette;
        corps.nbItems = d.nbBarres;
        std::memcpy(corps.items, d.barres, sizeof corps.items);
        AfficheDiagrammeAccord(d.indexBibliotheque, &corps, d.decalage, &r, d.octet, grille, doigts, texte, 2);
    }
    return 1;
}
