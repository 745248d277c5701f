// The tablature record's ownership and the choice of the tablature serving a staff. Main thread.
#include "tablature_chords/tablature/tablature_record.h"

#include "notation/marks/mark_placement.h"
#include "notation/notes/grace_positions.h"
#include "notation/notes/link_points.h"
#include "notation/staves/staff_metrics.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/staff_management.h"
#include "score/upcalls.h"
#include "tablature_chords/tablature/accordion_drawing.h"
#include "tablature_chords/tablature/fretted_labels.h"
#include "tablature_chords/tablature/harmonica_geometry.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "tablature_chords/tablature/tablature_staff_type.h"

#include <algorithm>
#include <cstdint>

// Both the handle and the pointer it holds are tested. The result points into the handle's block,
// which is why callers here fetch it again after calling a slot.
Tablature* GetRecordTablature(Handle tablature)
{
    return tablature != nullptr && *tablature != nullptr ? reinterpret_cast<Tablature*>(*tablature) : nullptr;
}

Handle GetTablature(PorteeHandle staff)
{
    if (staff == nullptr) return nullptr;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return nullptr;
    const short n = (*score)->nbPortees;
    const short index = (*staff)->index;
    if (index < 0 || index >= n || (*score)->portees == nullptr) return nullptr;
    // A staff that is not the one listed at its own index has no usable neighbours, so only its
    // own record counts.
    if ((*score)->portees[index] != staff) return (*staff)->tablature;
    // The walk starts at the head of the run, so an earlier record that serves the group wins over
    // the staff's own. It does not stop at the staff asked about: a later staff of the same run
    // can serve it too.
    for (short k = CvtIndexPorteeEnIndexPorteeDebutFusion(score, index); k < n; k++) {
        PorteeHandle s = (*score)->portees[k];
        if (s == nullptr) return nullptr;
        Handle t = (*s)->tablature;
        // A record that does not serve the group counts only for the staff that holds it; for the
        // others the walk passes over it.
        if (t != nullptr && (s == staff || GetRecordTablature(t)->sertGroupe != 0)) return t;
        // A staff not merged with the next one ends the run, so the search never reaches into the
        // following group.
        if ((*s)->fusionneAvecSuivante == 0) return nullptr;
    }
    return nullptr;
}

Tablature* GetTablatureRecord(PorteeHandle staff) { return GetRecordTablature(GetTablature(staff)); }

PorteeHandle GetPorteeFromTablature(PartitionHandle score, Handle tablature)
{
    if (score == nullptr || tablature == nullptr || (*score)->portees == nullptr) return nullptr;
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle s = (*score)->portees[k];
        // Handles are compared with each staff's own field, with no regard to fusion: the answer
        // is the owner, not a staff the tablature merely serves.
        if (s != nullptr && (*s)->tablature == tablature) return s;
    }
    return nullptr;
}

int IsTablatureVisible(PorteeHandle staff) { return GetTablature(staff) != nullptr ? 1 : 0; }

void FixeTablatureNonCalculee(PorteeHandle staff)
{
    // The flag sits in the serving record, so an edit on one merged staff marks the tablature for
    // all the staves that share it.
    if (Tablature* t = GetTablatureRecord(staff)) t->calculee = 0;
}

int IsNecessaireCalculTablature(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->typePortee == kPorteeTablature) return 0;
    Tablature* t = GetTablatureRecord(staff);
    return t != nullptr && t->calculee == 0 ? 1 : 0;
}

bool IsTablatureMontrantNotes(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    return t != nullptr && (t->bitsAffichage & kTabAfficheSolfege) != 0;
}

void DisposeTablature(PorteeHandle staff)
{
    // Only the staff's own field is freed. A staff served by another's tablature must not release
    // that one, since its owner still refers to it.
    if (staff != nullptr) LibereHandle(&(*staff)->tablature);
}

namespace {
// The staff's own record, for the staff metrics (which lay out the record the staff holds).
Tablature* Propre(PorteeHandle staff) { return staff != nullptr ? GetRecordTablature((*staff)->tablature) : nullptr; }

// Gives 0 for a staff without a record of its own, even when another staff's tablature serves it.
short HauteurEcranPropre(PorteeHandle staff)
{
    Tablature* t = Propre(staff);
    return t != nullptr && t->vecteurs.getHauteurEcran != nullptr ? t->vecteurs.getHauteurEcran(staff, 1) : short(0);
}
}  // namespace

void DecaleFretNoteTablature(PorteeHandle staff, Signe* signe, short demiTons)
{
    if (signe == nullptr || IsTablatureVisible(staff) == 0) return;
    // The sum is made in int and bounded at both ends before going back into a signed byte: fret 2
    // moved down 5 gives 0, fret 120 moved up 12 gives 127.
    const int f = std::max(0, int(FretteSigne(*signe)) + demiTons);
    FretteSigne(*signe) = int8_t(std::min(f, 127));
}

short TransposeNoteTablature(PorteeHandle staff, Signe* signe, short demiTons)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr || signe->hauteur < 0) return 0;
    DecaleFretNoteTablature(staff, signe, demiTons);
    // The record is fetched again after the call rather than relying on the earlier pointer.
    t = GetTablatureRecord(staff);
    if (t != nullptr && t->vecteurs.calculeHauteurNote != nullptr) {
        const short h = t->vecteurs.calculeHauteurNote(staff, CordeSigne(*signe), FretteSigne(*signe));
        // A string the tablature does not have gives no pitch: the note keeps its own.
        if (h >= 0 && h <= 127) signe->hauteur = int8_t(h);
    }
    // Also reached when the pitch was kept: 1 means that a tablature handled the note, 0 that the
    // caller gets nothing from here.
    return 1;
}

// Each output may be null, and none is written when the result is 0.
short GeometrieTablatureEcran(PorteeHandle staff, short* haut, short* utile, short* hauteur, short* flags)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return 0;
    if (haut != nullptr) *haut = t->decalageHautEcran;
    if (utile != nullptr) *utile = GetHauteurUtileTablature(t);
    if (hauteur != nullptr) *hauteur = t->hauteurEcran;
    if (flags != nullptr) *flags = t->bitsAffichage;
    return 1;
}

// Both staves need a record of their own; otherwise nothing is copied. Only the screen offset,
// height and line spacing pass over, and the staff's record keeps its kind and its settings.
void AppliqueTablatureFusionnee(PorteeHandle maitre, PorteeHandle staff)
{
    const Tablature* m = Propre(maitre);
    Tablature* t = Propre(staff);
    if (m == nullptr || t == nullptr || m == t) return;
    t->decalageHautEcran = m->decalageHautEcran;
    t->hauteurEcran = m->hauteurEcran;
    t->interligneEcran = m->interligneEcran;
}

void AppliqueTablatureFusionneeRuban(PorteeHandle maitre, PorteeHandle staff)
{
    const Tablature* m = Propre(maitre);
    Tablature* t = Propre(staff);
    if (m == nullptr || t == nullptr || m == t) return;
    // The unzoomed offset is copied along with the ribbon one because InitTailleRubanTablature
    // derives the second from the first; a later call then starts from the master's value.
    t->decalageHaut = m->decalageHaut;
    t->decalageHautRuban = m->decalageHautRuban;
    t->hauteurRuban = m->hauteurRuban;
    t->interligneRuban = m->interligneRuban;
}

short AireTablaturePortee(PorteeHandle staff, BigRect* ruban, Rect* ecran)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || t->vecteurs.getRectRuban == nullptr || t->vecteurs.getRectEcran == nullptr) return 0;
    // Both areas go into locals first, so the caller's rectangles stay untouched if the record or
    // a slot is gone after the first call.
    BigRect r{};
    Rect e{};
    t->vecteurs.getRectRuban(staff, &r);
    t = GetTablatureRecord(staff);
    if (t == nullptr || t->vecteurs.getRectEcran == nullptr) return 0;
    t->vecteurs.getRectEcran(staff, &e);
    if (ruban != nullptr) *ruban = r;
    if (ecran != nullptr) *ecran = e;
    return 1;
}

void InitTailleRubanTablature(PartitionHandle score, PorteeHandle staff)
{
    Tablature* t = Propre(staff);
    if (t == nullptr) return;
    // Without a score the offset is taken unzoomed. The clamp below keeps a large zoom from
    // wrapping in the 16-bit field.
    const int32_t v = score != nullptr ? ZoomRuban(score, t->decalageHaut) : t->decalageHaut;
    t->decalageHautRuban = int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
    // Comes last, so that the new offset is already in the record when the kind recomputes its
    // inner geometry.
    if (t->vecteurs.reCalculeInterneGraph != nullptr) t->vecteurs.reCalculeInterneGraph(staff);
}

void FixeDecalageEcranTablature(PorteeHandle staff, short decalage)
{
    if (Tablature* t = Propre(staff)) t->decalageHautEcran = decalage;
}

// The spacing is the screen one whichever position is asked for; a nonzero `ecran` selects only
// the y. Either output may be null, and both are left alone when no tablature serves the staff.
bool PositionNoteTablature(PorteeHandle staff, int32_t index, uint8_t ecran, int32_t* y, float* ecart)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return false;
    if (ecart != nullptr) *ecart = t->interligneEcran;
    if (y != nullptr)
        *y = ecran != 0 ? CvtIndexNoteEnPosEcranLinTablature(staff, index)
                        : CvtIndexNoteEnPosRubanLinTablature(staff, index);
    return true;
}

// Fills global tables of function pointers through which the score model and the staff metrics
// reach this code without including it. It has to run before any of these entries is called.
// Entries not named here are left as they were.
void RegisterTablatureHooks()
{
    ScoreUpcalls& u = gScoreUpcalls;
    u.disposeTablature = DisposeTablature;
    u.fixeTablatureNonCalculee = FixeTablatureNonCalculee;
    u.tablatureMontreNotes = IsTablatureMontrantNotes;
    u.initPorteeTablature = InitPorteeTablature;
    // The kind passes through uint16_t so that a negative short is not sign-extended: -1 arrives
    // as 65535, not as 0xFFFFFFFF.
    u.newTablature = [](PorteeHandle staff, short sorte) { NewTablature(staff, uint32_t(uint16_t(sorte))); };
    u.clearVecteursTablature = ClearVecteursTablature;
    u.initVecteursTablature = InitVecteursTablature;
    u.getTablature = GetTablature;
    u.decaleFretNoteTablature = DecaleFretNoteTablature;
    u.transposeNoteTablature = TransposeNoteTablature;
    u.geometrieTablatureEcran = GeometrieTablatureEcran;
    u.appliqueTablatureFusionnee = AppliqueTablatureFusionnee;
    u.appliqueTablatureFusionneeRuban = AppliqueTablatureFusionneeRuban;
    u.aireTablaturePortee = AireTablaturePortee;
    u.initTailleRubanTablature = InitTailleRubanTablature;
    u.fixeDecalageEcranTablature = FixeDecalageEcranTablature;
    gPositionNoteTablature = PositionNoteTablature;

    // These entries work on the record the staff itself holds, not on the one serving it. Those
    // that read or set the offsets and the spacing, and the recompute entry, require a staff that
    // has such a record.
    CrochetsTablaturePortee& c = gCrochetsTablaturePortee;
    c.hauteurEcran = HauteurEcranPropre;
    c.ligneBase72 = [](PorteeHandle staff) -> short { return Propre(staff)->decalageHaut; };
    // The three offsets are one position in three scales and are set together. The ribbon value is
    // held to 16 bits: 40000 is stored as 32767.
    c.setLigneBase = [](PorteeHandle staff, short ligne72, short ecran, int32_t ruban) {
        Tablature* t = Propre(staff);
        t->decalageHaut = ligne72;
        t->decalageHautEcran = ecran;
        t->decalageHautRuban = int16_t(ruban < INT16_MIN ? INT16_MIN : (ruban > INT16_MAX ? INT16_MAX : ruban));
    };
    c.ligneBaseEcran = [](PorteeHandle staff) -> short { return Propre(staff)->decalageHautEcran; };
    c.setLigneBaseEcran = [](PorteeHandle staff, short ecran) { Propre(staff)->decalageHautEcran = ecran; };
    c.ecartCordesEcran = [](PorteeHandle staff) -> float { return Propre(staff)->interligneEcran; };
    c.reCalculeInterneGraph = [](PorteeHandle staff) {
        Tablature* t = Propre(staff);
        if (t->vecteurs.reCalculeInterneGraph != nullptr) t->vecteurs.reCalculeInterneGraph(staff);
    };
    c.depassementBasEcran = [](PorteeHandle staff) -> short {
        const Tablature* t = Propre(staff);
        if (t == nullptr) return 0;
        // Asked whatever the kind of the tablature; the result is the starting value that the stem
        // case below can only raise.
        int32_t d = DepassementBasTablatureHarmonica(staff);
        // Rhythm stems fixed below the tablature of a standard staff hang from an interline under
        // its band to four, their beams at the end.
        const uint8_t tiges = kTabAfficheRythme | kTabQueuesFixes | kTabQueuesEnBas;
        // All three bits must be set. With a staff line spacing of 7.3 the stems need 29 pixels,
        // 29.2 being cut before Zoom(2) is added. The larger of the two reaches is kept, not their
        // sum, as both start from the same edge.
        if ((*staff)->typePortee != kPorteeTablature && (t->bitsAffichage & tiges) == tiges)
            d = std::max<int32_t>(d, int32_t(4.0f * (*staff)->miseEnPage.interligneEcran) + Zoom(2));
        return short(std::min<int32_t>(d, INT16_MAX));
    };
    c.initAffichageNotes = InitDisplayTablatureAccordeon;
    c.finAffichageNotes = EndDisplayTablatureAccordeon;

    gCalculePosEffetTablature = [](short mode, PorteeHandle staff, const Signe* note, const Mark* mark, int32_t* x,
                                   int32_t* y, short) -> short {
        // The serving tablature's kind places the mark. Page placement becomes destination 1 and
        // every other mode 0, the ribbon. On a result of 0 from here x and y have not been
        // written.
        Tablature* t = GetTablatureRecord(staff);
        if (t == nullptr || t->vecteurs.calculePosEffet == nullptr) return 0;
        return t->vecteurs.calculePosEffet(short(mode == kPlacementPage ? 1 : 0), staff, note, mark, x, y);
    };
    gGeometrieTablatureAssociee = [](PorteeHandle staff, const Signe* signe, float* ligneBase, float* ecart,
                                     int16_t* corde) -> bool {
        Tablature* t = GetTablatureRecord(staff);
        if (t == nullptr) return false;
        *ecart = t->interligneEcran;
        // The accordion's and the harmonica's string bytes are no line numbers (rows and bellows,
        // actions and a chord's stacking): their notes stand where their own slot puts them.
        if ((t->sorte == kTablatureAccordeon || t->sorte == kTablatureHarmonica) && t->vecteurs.cvtNoteToEcr != nullptr) {
            // The slot takes a sign it may modify, while the caller's is const, so it works on a
            // copy.
            Signe copie = *signe;
            // The slot's y is on the screen, and the base line is wanted from the top of the
            // staff's area: y 340 with a top of 300 gives 40. The string is set to 0 because the
            // note's height is already entirely in the base line.
            const short y = t->vecteurs.cvtNoteToEcr(staff, 0, 0, &copie, nullptr);
            *ligneBase = float(int32_t(y) - int32_t((*staff)->miseEnPage.aireEcran.top));
            *corde = 0;
            return true;
        }
        *ligneBase = float(t->decalageHautEcran);
        // Here the base line is the tablature's top offset and the string picks the line. A note
        // without a string, below 0, is put on the line of string 0.
        const int c = CordeSigne(*signe);
        *corde = int16_t(GetLigneCordeTablature(t, c < 0 ? 0 : c));
        return true;
    };
}
