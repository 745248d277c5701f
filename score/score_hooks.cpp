// The score operations of the notation core.
#include "score/score_hooks.h"

#include "score/editing/staff_management.h"
#include "score/upcalls.h"

#include <algorithm>

void LocaliseIndexStartEnd(PartitionHandle score, short indexPortee, int32_t* debut, int32_t* fin)
{
    if (debut != nullptr) *debut = 0;
    if (fin == nullptr) return;
    *fin = 0;
    if (score != nullptr && indexPortee >= 0 && indexPortee < (*score)->nbPortees)
        *fin = (*(*score)->portees[indexPortee])->nbSignes;
}

int32_t CalculeDureePartition(PartitionHandle score)
{
    if (score == nullptr) return 0;
    bool trouve = false;
    int32_t plusLongue = 0;
    for (short i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if ((*staff)->typePortee == kPorteeTempo) continue;
        int32_t d = CalculeDureePortee(staff, 0);
        d = d > INT32_MIN + 2 ? d - 2 : INT32_MIN;
        plusLongue = trouve ? std::max(plusLongue, d) : d;
        trouve = true;
    }
    return plusLongue;
}

void InitPorteeTempo(PorteeHandle staff)
{
    if (staff == nullptr) return;
    (*staff)->typePortee = kPorteeTempo;
    (*staff)->instrument = -1;
    (*staff)->octetEntete = 0;
}

uint8_t AppliqueAuxSymbolesSelectionnes(PartitionHandle score, ActionSigne action, ActionApresPortee apresPortee,
                                        void* argument, short marquage, void* argument2)
{
    if (score == nullptr || action == nullptr) return 0;
    uint8_t resultat = 0;
    for (int32_t p = (*score)->premierePortee; p <= (*score)->dernierePortee; p++) {
        if (p < 0 || p >= (*score)->nbPortees) continue;
        PorteeHandle staff = (*score)->portees[p];
        bool agi = false;
        if (!marquage) {
            for (int32_t i = (*staff)->nbSignes - 1; i >= 0; i--) {
                uint8_t change = 0;
                if (action(staff, i, argument, &change, argument2) != 0) agi = true;
                resultat = uint8_t(resultat | change);
            }
        } else {
            // Every sign present now carries the waiting mark; the mark goes before the action
            // runs, so a sign the action moves or inserts (marks are clear on new signs) is not
            // taken a second time. The scan starts again from the first sign after each action,
            // because the action may have moved the signs still waiting.
            for (int32_t i = 0; i < (*staff)->nbSignes; i++) (*(*staff)->signes)[i].flags |= kFlagMarqueTraite;
            for (;;) {
                int32_t i = 0;
                while (i < (*staff)->nbSignes && ((*(*staff)->signes)[i].flags & kFlagMarqueTraite) == 0) i++;
                if (i >= (*staff)->nbSignes) break;
                (*(*staff)->signes)[i].flags &= uint16_t(~kFlagMarqueTraite);
                uint8_t change = 0;
                if (action(staff, i, argument, &change, argument2) != 0) agi = true;
                resultat = uint8_t(resultat | change);
            }
        }
        if (agi && apresPortee != nullptr) apresPortee(staff);
    }
    return resultat;
}

short JeTePreviensNbPorteesChange(PartitionHandle score)
{
    if (gScoreUpcalls.isPartitionMusiqueEnCours == nullptr) return 0;
    return gScoreUpcalls.isPartitionMusiqueEnCours(score) ? 1 : 0;
}
