// The accordion's button choice. Main thread.
#include "tablature_chords/tablature/accordion_choice.h"

#include "score/editing/links.h"
#include "score/native/native_tablature.h"
#include "tablature_chords/chords/chord_lines.h"
#include "tablature_chords/tablature/accordion_model.h"
#include "tablature_chords/tablature/fingering_search.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"

#include <cstring>

namespace {

constexpr int32_t kNoire = 40320;
constexpr int32_t kRonde = 4 * kNoire;
// Being single bits, the codes also work as masks: 3 allows both directions, and sens ^ 3 turns 1
// into 2 and 2 into 1.
constexpr int kPremierSens = 1, kSecondSens = 2;  // direction codes; a set of them is their or

using Position = PositionAccordeon;

// The string field carries the row plus a flag for the second direction, and the fret field the
// button number as shown: with a first button of 1, button index 4 is stored as 5.
void Place(Signe& s, const AccordeonTablature& a, const Position& p)
{
    CordeSigne(s) = int8_t(p.rangee + (p.sens == kSecondSens ? kSecondSensAccordeon : 0));
    FretteSigne(s) = int8_t(uint8_t(a.premierBouton + p.bouton));
}

// The direction mask of a chord-line word: 1 when it names a first-direction left-hand side, 2
// a second-direction one.
int MasqueAccord(const AccordeonTablature& a, const char* texte, size_t taille)
{
    int m = 0;
    // Bounded lengths, because a text may fill its field without a final zero. Comparing lengths
    // first keeps "C" from matching "Cm".
    const size_t n = strnlen(texte, taille);
    for (int g = 0; g < kColonnesBassesAccordeon; g++)
        for (int k = 0; k < NbRangeesBassesAccordeon(a); k++) {
            const CelluleAccordeon& c = a.cellules[g][k];
            if (strnlen(c.nom1, sizeof c.nom1) == n && std::memcmp(c.nom1, texte, n) == 0) m |= kPremierSens;
            if (strnlen(c.nom2, sizeof c.nom2) == n && std::memcmp(c.nom2, texte, n) == 0) m |= kSecondSens;
        }
    // The search runs through all cells instead of stopping at a match, so a name found in both
    // directions gives 3.
    return m;
}

// Whether the note ends a link from a note of the same pitch.
bool LieeDeMemeHauteur(PorteeHandle staff, int32_t i)
{
    PorteeHandle autre = nullptr;
    const int32_t id = GetLiaisonDestNote(staff, i, &autre, 0);
    if (id == 0) return false;
    // A null staff from the look-up means that the link starts on this same staff.
    PorteeHandle p = autre != nullptr ? autre : staff;
    const int32_t j = LocIdLiaisonSource(p, id, staff, 0);
    // The index is checked before the pitches are compared; a link between different pitches does
    // not count, as only a held note must keep its direction.
    return j >= 0 && j < (*p)->nbSignes && (*(*p)->signes)[j].hauteur == (*(*staff)->signes)[i].hauteur;
}

}  // namespace

// One pass in time order. Each chord's first note chooses the direction from the state left by the
// notes before it, and the other members follow.
void CalculeTablatureAccordeon(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    t->calculee = 1;
    if (staff == nullptr || (*staff)->signes == nullptr || (*staff)->nbSignes <= 0) return;
    // The layout is copied: the chord line's look-ups may move the tablature's block.
    const AccordeonTablature a = t->accordeon;
    const int32_t n = (*staff)->nbSignes;
    for (int32_t i = 0; i < n; i++) {
        Signe& s = (*(*staff)->signes)[i];
        // Cleared before the pass, so that a note for which no button is found ends at -1 and not
        // with an older choice. Fixed positions are left alone.
        if ((s.flags & kFlagPositionFigee) == 0) FretteSigne(s) = CordeSigne(s) = -1;
    }
    const int32_t etendue = a.etendueSoufflet;
    int64_t temps = 0, changement = 0, finAccord = 0;
    int32_t precedente = kRonde;
    int sens = 0, preference = 0, masque = 0;
    int32_t curseur = 0;
    // Past the line's last cell no cell is in force any more: times only grow.
    bool epuisee = false;
    for (int32_t i = 0; i < n; i++) {
        // The chord line's cell in force at this time.
        while (!epuisee && temps >= finAccord) {
            AccordTaquet cellule;
            if (GetAccordTaquet(staff, curseur, &cellule) == 0) {
                curseur = 0, finAccord = 0, masque = 0;
                epuisee = true;
                break;
            }
            masque = MasqueAccord(a, cellule.accord.texte, sizeof cellule.accord.texte);
            curseur++;
            AccordTaquet suivante;
            // A cell holds until one unit before the next one: with the next at 80640 it ends at
            // 80639. The last cell holds for a whole note.
            finAccord = GetAccordTaquet(staff, curseur, &suivante) != 0 ? int64_t(suivante.temps) - 1
                                                                         : int64_t(cellule.temps) + kRonde;
        }
        // A copy, taken after the chord-line look-ups, which may move memory.
        Signe note = (*(*staff)->signes)[i];
        if (note.hauteur < 0 || (note.flags & kFlagPositionFigee) != 0) {
            // A chord with a fixed or silent head is passed over whole.
            while ((note.flags & kFlagAccord) != 0 && i + 1 < n) note = (*(*staff)->signes)[++i];
            temps += note.duree;
            // Forgetting the previous length as a whole note lets a following note of a half or
            // less count as short in the turning test below.
            precedente = kRonde;
            continue;
        }
        // With a span of 2, the direction is kept for 80640 units (two quarters) after a turn.
        // Past that, a turn is preferred on a note at most half as long as the one before, or on
        // any note from 322560 units (two whole notes). Otherwise the last preference stands.
        if (temps - changement < int64_t(etendue) * kNoire) preference = sens;
        else if (note.duree <= precedente / 2 || temps - changement >= int64_t(etendue) * kRonde)
            preference = sens ^ 3;
        if (LieeDeMemeHauteur(staff, i)) preference = sens;
        const Position p = MeilleurePositionAccordeon(a, note.hauteur, masque, 100, preference, 10);
        if (p.bouton < 0) {
            // No button plays the note: the direction becomes open, and the first playable member
            // of the chord may set it.
            sens = 0;
        } else {
            // Once a direction is chosen, the cell weighs for that direction only: a mask of 3
            // becomes 1 or 2. If the note went against the cell, it becomes 0 until the next cell.
            masque &= p.sens;
            if (p.sens != sens) {
                changement = temps;
                sens = p.sens;
            }
            Place((*(*staff)->signes)[i], a, p);
        }
        Signe dernier = note;
        while ((dernier.flags & kFlagAccord) != 0 && i + 1 < n) {
            dernier = (*(*staff)->signes)[++i];
            if ((dernier.flags & kFlagPositionFigee) != 0 || dernier.hauteur < 0) continue;
            const Position q = MeilleurePositionAccordeon(a, dernier.hauteur, sens, 110, 3, 0);
            Signe& membre = (*(*staff)->signes)[i];
            // All members sound on the same bellows movement, so a button in the other direction
            // is refused and the member stays without a position.
            if (q.bouton >= 0 && (sens == 0 || q.sens == sens)) {
                Place(membre, a, q);
                if (sens == 0) sens = q.sens;
            } else {
                FretteSigne(membre) = CordeSigne(membre) = -1;
            }
        }
        // The members sound together, so time advances once, by the last member's length.
        temps += dernier.duree;
        precedente = dernier.duree;
    }
}
