// Grace-note and linked-tablature note positions, and the lists of a note's grace notes.
#include "notation/notes/grace_positions.h"

#include "notation/staves/accidentals.h"
#include "notation/staves/staff_types.h"
#include "platform/core/memory.h"
#include "score/key_clef_table.h"
#include "score/saturation.h"

#include <algorithm>

// Reads the grace notes of an effect record into lists and gives the screen y of grace and
// linked-tablature notes. Both the list reader and the drawing code reach records through
// ParamEffetLu, which yields null for an index that is not a record in use. Note2EcrGraceNotes
// depends on positionNoteGraced having been set by the drawing code beforehand.
int32_t positionNoteGraced = 0;
int32_t LastYGrace = 0;
bool (*gGeometrieTablatureAssociee)(PorteeHandle, const Signe*, float*, float*, int16_t*) = nullptr;

namespace {
constexpr uint8_t kAlterationAucune = 2;
constexpr uint16_t kFlagTigeEnBas = 0x2000;

}  // namespace

const ParamEffet* ParamEffetLu(PorteeHandle staff, int16_t effet)
{
    if (staff == nullptr || effet < 0 || effet >= (*staff)->nbParamEffets || (*staff)->paramEffets == nullptr)
        return nullptr;
    // The staff's count alone is not enough: the handle must really hold the record, or the read
    // would run past its block.
    if (GetTailleHandle((*staff)->paramEffets) < uint32_t(effet + 1) * sizeof(ParamEffet)) return nullptr;
    // The result points into the handle's block, so it must be copied before anything that may
    // move that block.
    const ParamEffet* e = reinterpret_cast<const ParamEffet*>(*(*staff)->paramEffets) + effet;
    return e->libre != 0 ? nullptr : e;
}

short Note2EcrGraceNotes(PorteeHandle staff, int32_t temps, int32_t, Signe* signe, uint8_t* drapeaux)
{
    if (staff == nullptr || signe == nullptr) return 0;
    // Spelled under the key at the main note, against the accidentals met so far in its measure.
    short pas = 0;
    uint8_t affichee = kAlterationAucune;
    CalcPosAlterationGraceNote(staff, CodeTypeSigne(*signe), 0, signe->orthographe, positionNoteGraced, &pas, &affichee);
    if (drapeaux != nullptr) *drapeaux = affichee;
    // Holding r at 0 or more keeps r % 12 a valid table index. For r = 60 the reference is 5 * 7 =
    // 35 steps plus the table's entry for 0.
    const int32_t r = std::max<int32_t>(CvtTempsEnNoteDeBase(staff, temps), 0);
    const int32_t reference = (r / 12) * 7 + DemiTon2NoteStd[r % 12];
    // Each step is half a staff space, so a note two steps above the reference lies one full space
    // higher.
    const float y = BaseEcranPortee(staff) + float(reference - pas) * (*staff)->miseEnPage.interligneEcran / 2.0f;
    LastYGrace = int32_t(y);
    return Sature16(LastYGrace);
}

short Note2EcrTablatureAssociee(PorteeHandle staff, int32_t, int32_t, Signe* signe, uint8_t* drapeaux)
{
    if (drapeaux != nullptr) *drapeaux = kAlterationAucune;
    if (staff == nullptr || signe == nullptr) return 0;
    float ligneBase = 0, ecart = 0;
    int16_t corde = 0;
    // Without a geometry the staff's top serves as the y.
    if (gGeometrieTablatureAssociee == nullptr || !gGeometrieTablatureAssociee(staff, signe, &ligneBase, &ecart, &corde))
        return Sature16((*staff)->miseEnPage.aireEcran.top);
    const float base = float((*staff)->miseEnPage.aireEcran.top) + ligneBase + float(corde) * ecart;
    // The stem starts between the strings.
    const bool bas = (signe->flags & kFlagTigeEnBas) != 0;
    return Sature16(int64_t(bas ? base + ecart / 2.0f : base - ecart / 2.0f));
}

short CalculeTabGraceNotes(PorteeHandle staff, int16_t effet, int16_t* nbAvant, int16_t* nbApres,
                           TabGraceNote* avant, TabGraceNote* apres)
{
    if (staff == nullptr || nbAvant == nullptr || nbApres == nullptr || avant == nullptr || apres == nullptr) return 0;
    const ParamEffet* r = ParamEffetLu(staff, effet);
    if (r == nullptr) return 0;
    const ParamEffet& e = *r;
    short lu = 0;
    if (!GraceCachees(e)) {
        *nbAvant = 0;
        *nbApres = 0;
        for (int16_t k = 0; k < kNbGraceNotes; k++) {
            const GraceNote& g = e.graceNotes[k];
            // The first unused slot ends the list, even if later slots are filled.
            if (g.utilisee == 0) break;
            // The fields are filled by position and the names do not match: the record's
            // `decalage` goes into `intervalle`, while octet5, read as signed, becomes the value
            // shift.
            TabGraceNote t{k, g.decalage, int8_t(g.octet5), g.alteration, g.octet7, 0};
            if (g.sorte != 0)
                apres[(*nbApres)++] = t;
            else
                avant[(*nbAvant)++] = t;
            lu = 1;
        }
    }
    return lu;
}
