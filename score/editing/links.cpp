// Ties, slurs and hooks between notes: making, reading and removing links, their staff
// references, orientation and numbering, and the merge of tied notes.
#include "score/editing/links.h"

#include "platform/core/errors.h"
#include "score/document.h"
#include "score/measure_table.h"
#include "score/conversions/sign_conversions.h"
#include "score/editing/sign_editing.h"
#include "score/staff.h"
#include "score/upcalls.h"

#include <algorithm>

namespace {
// The four identifier fields of a link or hook block.
struct Cote {
    // These point into the record itself, so writing through them changes it. They hold only while
    // the record table stays in place: build them again after a call that may add or delete
    // records. idSource goes with porteeDest (a link leaving the note and the staff it reaches),
    // idDest with porteeSource (a link arriving and the staff it left).
    int32_t* idSource;
    int16_t* porteeDest;
    int32_t* idDest;
    int16_t* porteeSource;
};

Cote Bloc(ParamEffet* r, short accroche)
{
    // Links and hooks have the same four fields in separate blocks, so choosing the block here
    // lets one set of functions serve both.
    if (accroche) return {&r->accroche.idSource, &r->accroche.porteeDest, &r->accroche.idDest, &r->accroche.porteeSource};
    return {&r->liaison.idSource, &r->liaison.porteeDest, &r->liaison.idDest, &r->liaison.porteeSource};
}

int32_t Nb(PorteeHandle staff) { return NbSignesTenus(staff); }
// A raw pointer into the handle's block. Fetch it again after any insertion or removal of signs
// instead of keeping it.
Signe* S(PorteeHandle staff) { return *(*staff)->signes; }

// The records of a staff's table that the handle holds.
int32_t NbRecords(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->paramEffets == nullptr) return 0;
    // The stored count is held to what the block really contains: a count of 10 over a block of 8
    // records gives 8.
    int32_t tenus = int32_t(GetTailleHandle((*staff)->paramEffets) / sizeof(ParamEffet));
    return std::clamp<int32_t>((*staff)->nbParamEffets, 0, tenus);
}

// Record k when it is in use, else null.
ParamEffet* Record(PorteeHandle staff, int32_t k)
{
    // Signs without a record carry -1, so callers can pass a sign's index here unchecked and test
    // only the result.
    if (k < 0 || k >= NbRecords(staff)) return nullptr;
    ParamEffet* r = reinterpret_cast<ParamEffet*>(*(*staff)->paramEffets) + k;
    return r->libre == 0 ? r : nullptr;
}

PorteeHandle PorteeIndex(PartitionHandle score, int32_t index)
{
    // An index of -1, used when a link has no staff, gives null here.
    if (score == nullptr || index < 0 || index >= (*score)->nbPortees || (*score)->portees == nullptr) return nullptr;
    return (*score)->portees[index];
}

int16_t IndexDe(PorteeHandle staff) { return staff != nullptr ? (*staff)->index : int16_t(-1); }

// The chord flag on a sign ties it to the next one, and the last note of a chord has it clear.
// Flags set, set, clear on signs 4, 5, 6 make one chord, so sign 6 leads back to 4 by looking at
// the flag before each.
int32_t DebutAccord(PorteeHandle staff, int32_t i)
{
    while (i > 0 && (S(staff)[i - 1].flags & kFlagAccord) != 0) i--;
    return i;
}

int32_t FinAccord(PorteeHandle staff, int32_t i)
{
    // The bound at n - 1 stops the walk even if the last sign of the staff has its chord flag set.
    int32_t n = Nb(staff);
    while (i < n - 1 && (S(staff)[i].flags & kFlagAccord) != 0) i++;
    return i;
}

// The sign's record with its side fields, or null.
ParamEffet* RecordNote(PorteeHandle staff, int32_t note)
{
    // A note of -1 is accepted, so the result of a failed identifier search can be passed straight
    // in.
    if (staff == nullptr || note < 0 || note >= Nb(staff)) return nullptr;
    return Record(staff, S(staff)[note].indexParamEffet);
}

// The note whose record holds the identifier on the side chosen, naming `autre` when given.
int32_t LocId(PorteeHandle staff, int32_t id, PorteeHandle autre, short accroche, bool source)
{
    // Identifier 0 means no link, so searching for it would match the first note with an unused
    // side.
    if (staff == nullptr || id == 0 || NbRecords(staff) == 0) return -1;
    int32_t n = Nb(staff);
    for (int32_t i = 0; i < n; i++) {
        ParamEffet* r = Record(staff, S(staff)[i].indexParamEffet);
        if (r == nullptr) continue;
        Cote c = Bloc(r, accroche);
        if ((source ? *c.idSource : *c.idDest) != id) continue;
        // The record must also name the other staff as its far end. With a null staff the
        // identifier alone decides.
        if (autre != nullptr && (source ? *c.porteeDest : *c.porteeSource) != IndexDe(autre)) continue;
        return i;
    }
    return -1;
}

// Writes one side of a link only. The caller must write the matching side on the other note, or
// the link has a single end. An identifier of 0 clears the side.
void SetCote(PorteeHandle staff, int32_t note, int32_t id, PorteeHandle autre, short accroche, bool source)
{
    LiaisonsModifiees();
    if (staff == nullptr || note < 0 || note >= Nb(staff)) return;
    // A null other staff stands for a link inside the same staff.
    int16_t indexAutre = IndexDe(autre != nullptr ? autre : staff);
    int16_t k = S(staff)[note].indexParamEffet;
    if (ParamEffet* r = Record(staff, k)) {
        r->reference = note;
        Cote c = Bloc(r, accroche);
        // Read before the identifier is overwritten, since the hook flag is removed only when a
        // hook that really left this note is cleared.
        bool avaitAccroche = source && accroche && *c.idSource != 0;
        if (source) {
            *c.idSource = id;
            *c.porteeDest = indexAutre;
        } else {
            *c.idDest = id;
            *c.porteeSource = indexAutre;
        }
        if (avaitAccroche && id == 0) S(staff)[note].flags &= uint16_t(~kFlagAccroche);
        // Once the record is deleted the sign must forget its index, or it would point at a free
        // record that another note could take later.
        if (DeleteParamEffetSiInutile(staff, k)) S(staff)[note].indexParamEffet = -1;
        return;
    }
    // The index led to no usable record, so it is dropped before a new one is made.
    if (k != -1) S(staff)[note].indexParamEffet = -1;
    // Clearing a side of a note without a record needs nothing, and creating one would leave it
    // empty.
    if (id == 0) return;
    short nouveau = NewParamEffet(staff);
    ParamEffet* r = Record(staff, nouveau);
    // The sign receives the index only after the new record is known to be usable. On failure it
    // stays without a record.
    if (r == nullptr) return;
    S(staff)[note].indexParamEffet = nouveau;
    r->reference = note;
    Cote c = Bloc(r, accroche);
    if (source) {
        *c.idSource = id;
        *c.porteeDest = indexAutre;
    } else {
        *c.idDest = id;
        *c.porteeSource = indexAutre;
    }
}

// Clears both ends of the link that leaves (source) or reaches the note.
void Defait(PorteeHandle staff, int32_t note, short accroche, bool source, int32_t* id)
{
    PorteeHandle autre = nullptr;
    int32_t ident = source ? GetLiaisonSourceNote(staff, note, &autre, accroche)
                           : GetLiaisonDestNote(staff, note, &autre, accroche);
    // Handed back even when the far end cannot be found, so that SetLiaison can reuse the
    // identifier.
    if (id != nullptr) *id = ident;
    if (ident == 0 || autre == nullptr) return;
    // The far end is the note with the same identifier on its opposite side and this staff as its
    // reference. Both ends are cleared only when it is found.
    int32_t q = source ? LocIdLiaisonDest(autre, ident, staff, accroche) : LocIdLiaisonSource(autre, ident, staff, accroche);
    if (q < 0) return;
    if (source) {
        SetLiaisonDestNote(autre, q, 0, nullptr, accroche);
        SetLiaisonSourceNote(staff, note, 0, nullptr, accroche);
    } else {
        SetLiaisonSourceNote(autre, q, 0, nullptr, accroche);
        SetLiaisonDestNote(staff, note, 0, nullptr, accroche);
    }
}
}  // namespace

int32_t NewIdLiaison(PartitionHandle score)
{
    if (score == nullptr) return 0;
    // The counter is increased before use, so a restart from 0 gives 1 and a score never hands out
    // 0, the value for no link.
    if ((*score)->compteurLiaison < 0 || (*score)->compteurLiaison == INT32_MAX) (*score)->compteurLiaison = 0;
    return ++(*score)->compteurLiaison;
}

int32_t GetLiaisonSourceNote(PorteeHandle staff, int32_t note, PorteeHandle* autre, short accroche)
{
    // Nulled first, so the caller never keeps an old staff when the note has no record.
    if (autre != nullptr) *autre = nullptr;
    ParamEffet* r = RecordNote(staff, note);
    if (r == nullptr) return 0;
    Cote c = Bloc(r, accroche);
    // This may be null beside a nonzero identifier when the stored staff index is out of range, so
    // callers test both.
    if (autre != nullptr) *autre = PorteeIndex((*staff)->partition, *c.porteeDest);
    return *c.idSource;
}

int32_t GetLiaisonDestNote(PorteeHandle staff, int32_t note, PorteeHandle* autre, short accroche)
{
    if (autre != nullptr) *autre = nullptr;
    ParamEffet* r = RecordNote(staff, note);
    if (r == nullptr) return 0;
    Cote c = Bloc(r, accroche);
    // The arriving side: the staff returned is the one the link comes from.
    if (autre != nullptr) *autre = PorteeIndex((*staff)->partition, *c.porteeSource);
    return *c.idDest;
}

int32_t GetLiaisonSourceParamEffet(PorteeHandle staff, int32_t k, PorteeHandle* autre, short accroche)
{
    if (autre != nullptr) *autre = nullptr;
    // The same reading as GetLiaisonSourceNote by record index, with no need to know which sign
    // owns the record.
    ParamEffet* r = staff != nullptr ? Record(staff, k) : nullptr;
    if (r == nullptr) return 0;
    Cote c = Bloc(r, accroche);
    if (autre != nullptr) *autre = PorteeIndex((*staff)->partition, *c.porteeDest);
    return *c.idSource;
}

int32_t LocIdLiaisonSource(PorteeHandle staff, int32_t id, PorteeHandle autre, short accroche)
{
    // Finds the note the link leaves; a given other staff is compared with the destination the
    // note names.
    return LocId(staff, id, autre, accroche, true);
}

int32_t LocIdLiaisonDest(PorteeHandle staff, int32_t id, PorteeHandle autre, short accroche)
{
    // Finds the note the link reaches; a given other staff is compared with the origin the note
    // names.
    return LocId(staff, id, autre, accroche, false);
}

void SetLiaisonSourceNote(PorteeHandle staff, int32_t note, int32_t id, PorteeHandle autre, short accroche)
{
    SetCote(staff, note, id, autre, accroche, true);
}

void SetLiaisonDestNote(PorteeHandle staff, int32_t note, int32_t id, PorteeHandle autre, short accroche)
{
    SetCote(staff, note, id, autre, accroche, false);
}

short SetLiaison(PorteeHandle source, int32_t i, PorteeHandle dest, int32_t j, short accroche)
{
    if (source == nullptr || dest == nullptr) return 0;
    // A note cannot be linked to itself.
    if (source == dest && i == j) return 0;
    bool valides = i >= 0 && i < Nb(source) && j >= 0 && j < Nb(dest);
    if (valides) {
        int32_t a = GetLiaisonSourceNote(source, i, nullptr, accroche);
        // The two notes already share this link, so it is left alone with the rest of its block.
        if (a != 0 && a == GetLiaisonDestNote(dest, j, nullptr, accroche)) return 1;
    }
    // A note can have one link leaving and one arriving in each block, so old ones are undone
    // first. A negative index on one side makes the call only unlink the other.
    if (i >= 0) Defait(source, i, accroche, true, nullptr);
    int32_t garde = 0;
    if (j >= 0) Defait(dest, j, accroche, false, &garde);
    if (i < 0 || j < 0 || !valides) return 1;
    // The identifier that reached the destination is reused. If note j held 7 from another note,
    // that note is cleared and the new link is 7 again; otherwise a new number is taken.
    int32_t id = garde != 0 ? garde : NewIdLiaison((*source)->partition);
    SetLiaisonSourceNote(source, i, id, dest, accroche);
    SetLiaisonDestNote(dest, j, id, source, accroche);
    // Runs after both ends are written, so the upcall finds a complete link.
    if (gScoreUpcalls.setLiaisonCouleDefautNote != nullptr) gScoreUpcalls.setLiaisonCouleDefautNote(source, i, accroche);
    if (accroche) {
        // The record can be missing here if none could be created for the source, so the hook's
        // bar count is computed only when it exists.
        if (RecordNote(source, i) == nullptr)
            BigBadError("SolLiaison", 264);
        else if (gScoreUpcalls.calculeNbBarresDefautLiaisonAccroche != nullptr)
            gScoreUpcalls.calculeNbBarresDefautLiaisonAccroche(source, i, dest, j);
    }
    return 1;
}

short GetDataLiaisonNote(PorteeHandle staff, int32_t note, LiaisonCoule* bloc)
{
    ParamEffet* r = RecordNote(staff, note);
    // Only a note that a link leaves has data to give. For a note that is merely reached, the
    // result is 0 and the caller's block is untouched.
    if (r == nullptr || bloc == nullptr || r->liaison.idSource < 1) return 0;
    *bloc = r->liaison;
    return 1;
}

short GetDataAccrocheNote(PorteeHandle staff, int32_t note, Accroche* bloc)
{
    ParamEffet* r = RecordNote(staff, note);
    if (r == nullptr || bloc == nullptr || r->accroche.idSource < 1) return 0;
    *bloc = r->accroche;
    return 1;
}

void SetDataLiaisonNote(PorteeHandle staff, int32_t note, const LiaisonCoule* bloc)
{
    LiaisonsModifiees();
    ParamEffet* r = RecordNote(staff, note);
    if (r == nullptr) {
        BigBadError("SolLiaison", 264);
        return;
    }
    // The whole block is replaced, identifiers and staff references included. Start from the block
    // read by GetDataLiaisonNote to keep the link intact.
    if (bloc != nullptr) r->liaison = *bloc;
}

void SetDataAccrocheNote(PorteeHandle staff, int32_t note, const Accroche* bloc)
{
    ParamEffet* r = RecordNote(staff, note);
    if (r == nullptr) {
        BigBadError("SolLiaison", 264);
        return;
    }
    // This too overwrites the identifiers, so a block filled from scratch would break the hook's
    // pairing.
    if (bloc != nullptr) r->accroche = *bloc;
}

Boolean IsTremoloStart(PorteeHandle staff, int32_t note)
{
    if (staff == nullptr || note < 0 || note >= Nb(staff)) return false;
    // The hook may hang on any note of the chord, so each is tried whichever note was asked about.
    for (int32_t j = DebutAccord(staff, note), fin = FinAccord(staff, note); j <= fin; j++) {
        ParamEffet* r = RecordNote(staff, j);
        if (r != nullptr && r->accroche.idSource > 0 && r->accroche.tremolo != 0) return true;
    }
    return false;
}

Boolean IsTremoloEnd(PorteeHandle staff, int32_t note)
{
    if (staff == nullptr || note < 0 || note >= Nb(staff)) return false;
    for (int32_t j = DebutAccord(staff, note), fin = FinAccord(staff, note); j <= fin; j++) {
        ParamEffet* r = RecordNote(staff, j);
        if (r == nullptr || r->accroche.idDest <= 0) continue;
        PorteeHandle autre = PorteeIndex((*staff)->partition, r->accroche.porteeSource);
        if (autre == nullptr) continue;
        // The tremolo value is read from the hook's source, so the end of a tremolo is recognised
        // by going back to the note the hook leaves.
        int32_t q = LocIdLiaisonSource(autre, r->accroche.idDest, nullptr, 1);
        ParamEffet* rs = RecordNote(autre, q);
        if (rs != nullptr && rs->accroche.tremolo != 0) return true;
    }
    return false;
}

void CalculeIndexSignePerePartition(PartitionHandle score)
{
    if (score == nullptr) return;
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = PorteeIndex(score, k);
        if (staff == nullptr) continue;
        int32_t n = Nb(staff);
        // Sign indexes shift when signs are inserted or removed, so each record's back reference
        // is set again from the sign that owns it.
        for (int32_t i = 0; i < n; i++)
            if (ParamEffet* r = Record(staff, S(staff)[i].indexParamEffet)) r->reference = i;
    }
}

namespace {
// The first staff, in score order, with a used record whose link or hook identifier on the side
// chosen equals id; -1 when id is not positive or none does.
int16_t PremierePorteeAvec(PartitionHandle score, int32_t id, bool dest)
{
    if (id <= 0) return -1;
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = PorteeIndex(score, k);
        int32_t nr = NbRecords(staff);
        for (int32_t m = 0; m < nr; m++) {
            ParamEffet* r = Record(staff, m);
            if (r == nullptr) continue;
            // Links and hooks are numbered from the same score counter, so an identifier is looked
            // for in both blocks.
            if (dest ? (r->liaison.idDest == id || r->accroche.idDest == id)
                     : (r->liaison.idSource == id || r->accroche.idSource == id))
                return k;
        }
    }
    return -1;
}
}  // namespace

void RecalculePorteesLiaison(PartitionHandle score)
{
    LiaisonsModifiees();
    // While the document blocks the recalculation, staff references stay as they are and no
    // cleanup runs either.
    if (score == nullptr || (*score)->document == nullptr || (*score)->document->bloqueRecalculLiaisons != 0) return;
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = PorteeIndex(score, k);
        int32_t nr = NbRecords(staff);
        for (int32_t m = 0; m < nr; m++) {
            ParamEffet* r = Record(staff, m);
            if (r == nullptr) continue;
            int16_t v;
            // Identifiers are taken as right and staff indexes are derived from them. A link 5
            // leaving staff 0 and arriving on staff 2 gets porteeDest 2 on one side and
            // porteeSource 0 on the other; an unmatched side gets -1.
            v = PremierePorteeAvec(score, r->liaison.idSource, true);
            r = Record(staff, m);
            r->liaison.porteeDest = v;
            r->liaison.porteeSource = PremierePorteeAvec(score, r->liaison.idDest, false);
            r->accroche.porteeDest = PremierePorteeAvec(score, r->accroche.idSource, true);
            r->accroche.porteeSource = PremierePorteeAvec(score, r->accroche.idDest, false);
        }
    }
    // Must come after the loop, because the cleanup finds the far ends through the staff
    // references just rebuilt.
    GarbageLiaisonsPartition(score);
}

namespace {
// The identifier a link turned round takes, past the largest one of its staff: held to the
// largest identifier (a file's identifiers near it would otherwise overflow the sum).
int32_t IdApres(int32_t plusGrand, int32_t marque)
{
    // The mark is negative, so subtracting it adds: a largest identifier of 40 and a mark of -3
    // give 43.
    const int64_t id = int64_t(plusGrand) - int64_t(marque);
    return id > INT32_MAX ? INT32_MAX : int32_t(id);
}
}  // namespace

void ReclasseSensLiaison(PartitionHandle score, PorteeHandle staff, short accroche)
{
    LiaisonsModifiees();
    if (score == nullptr || staff == nullptr) return;
    // Gathered from both sides of all the notes, before the last loop uses it to number negative
    // identifiers.
    int32_t plusGrand = 0;
    int32_t n = Nb(staff);
    for (int32_t i = 0; i < n; i++) {
        ParamEffet* r = RecordNote(staff, i);
        if (r == nullptr) continue;
        Cote c = Bloc(r, accroche);
        int32_t id = *c.idSource;
        plusGrand = std::max(plusGrand, std::max(id, *c.idDest));
        if (id <= 0) continue;
        PorteeHandle dest = PorteeIndex(score, *c.porteeDest);
        int32_t q = LocIdLiaisonDest(dest, id, staff, accroche);
        if (q < 0) continue;
        // Inside a staff sign order decides. Between staves indexes cannot be compared, so ribbon
        // positions are used, and notes at the same position keep their direction.
        bool arriere = dest != staff ? CvtIndexNoteEnPixelRuban(dest, q) < CvtIndexNoteEnPixelRuban(staff, i) : q < i;
        if (!arriere) continue;
        if (accroche) {
            if (gScoreUpcalls.reclasseLiaisonsAccroche != nullptr) gScoreUpcalls.reclasseLiaisonsAccroche(staff, i);
            // Turning a hook is left to the upcall, and the records read before it are not used
            // again.
            continue;
        }
        ParamEffet* rd = RecordNote(dest, q);
        r = RecordNote(staff, i);
        if (rd == nullptr || r == nullptr) continue;
        // The whole block moves to the earlier note, so the link's other settings follow its new
        // source. If note 9 linked back to note 4, note 4 now holds the source identifier and note
        // 9 the destination one.
        rd->liaison = r->liaison;
        rd->liaison.idSource = id;
        rd->liaison.porteeDest = IndexDe(staff);
        rd->liaison.idDest = 0;
        rd->liaison.porteeSource = -1;
        r->liaison.idDest = id;
        r->liaison.porteeSource = IndexDe(dest);
        r->liaison.idSource = 0;
        r->liaison.porteeDest = -1;
    }
    int32_t nr = NbRecords(staff);
    for (int32_t m = 0; m < nr; m++) {
        ParamEffet* r = Record(staff, m);
        if (r == nullptr) continue;
        Cote c = Bloc(r, accroche);
        // No negative identifier may remain afterwards, because the cleanup uses a negative sign
        // to mark the links it has kept. This loop covers all used records, even those that no
        // sign points to.
        if (*c.idSource < 0) *c.idSource = IdApres(plusGrand, *c.idSource);
        if (*c.idDest < 0) *c.idDest = IdApres(plusGrand, *c.idDest);
    }
}

namespace {
void MarqueLiaisonsUtilisees(PartitionHandle score, PorteeHandle staff, short accroche)
{
    int32_t n = Nb(staff);
    for (int32_t i = 0; i < n; i++) {
        ParamEffet* r = RecordNote(staff, i);
        if (r == nullptr) continue;
        Cote c = Bloc(r, accroche);
        int32_t id = *c.idSource;
        // Skips empty sides and links already marked, whose identifiers are negative.
        if (id <= 0) continue;
        PorteeHandle dest = PorteeIndex(score, *c.porteeDest);
        int32_t q = LocIdLiaisonDest(dest, id, staff, accroche);
        if (q >= 0) {
            // Both ends take a new number, written negative so that it cannot match an old
            // identifier still waiting. The first link becomes -1, the next -2.
            int32_t v = -(*score)->compteurLiaison;
            *Bloc(RecordNote(staff, i), accroche).idSource = v;
            *Bloc(RecordNote(dest, q), accroche).idDest = v;
            (*score)->compteurLiaison++;
        } else {
            // No note receives this link, so its source side is cleared.
            SetLiaisonSourceNote(staff, i, 0, nullptr, accroche);
        }
    }
}

void SupprimeLiaisonsInutiles(PorteeHandle staff, short accroche)
{
    int32_t n = Nb(staff);
    for (int32_t i = 0; i < n; i++) {
        ParamEffet* r = RecordNote(staff, i);
        if (r == nullptr) continue;
        Cote c = Bloc(r, accroche);
        // Negative means paired by the marking pass, and restoring the sign gives the final
        // number. A positive identifier was never paired and is removed.
        if (*c.idSource < 0)
            *c.idSource = -*c.idSource;
        else if (*c.idSource > 0)
            SetLiaisonSourceNote(staff, i, 0, nullptr, accroche);
        // Fetched again because clearing the source side may have deleted the record.
        r = RecordNote(staff, i);
        if (r == nullptr) continue;
        c = Bloc(r, accroche);
        if (*c.idDest < 0)
            *c.idDest = -*c.idDest;
        else if (*c.idDest > 0)
            SetLiaisonDestNote(staff, i, 0, nullptr, accroche);
    }
}
}  // namespace

void GarbageLiaisonsPartition(PartitionHandle score)
{
    LiaisonsModifiees();
    if (score == nullptr) return;
    CalculeIndexSignePerePartition(score);
    short nb = (*score)->nbPortees;
    // Directions are settled on all staves before numbering starts, since turning a link changes
    // which note holds its source.
    for (short k = 0; k < nb; k++) {
        ReclasseSensLiaison(score, PorteeIndex(score, k), 0);
        ReclasseSensLiaison(score, PorteeIndex(score, k), 1);
    }
    (*score)->compteurLiaison = 1;
    // All staves are marked before any is cleaned. A link from staff 2 to staff 0 is marked only
    // when staff 2 is reached; cleaning staff 0 earlier would take its end for an orphan.
    for (short k = 0; k < nb; k++) {
        if (PorteeIndex(score, k) == nullptr) continue;
        MarqueLiaisonsUtilisees(score, PorteeIndex(score, k), 0);
        MarqueLiaisonsUtilisees(score, PorteeIndex(score, k), 1);
    }
    for (short k = 0; k < nb; k++) {
        if (PorteeIndex(score, k) == nullptr) continue;
        SupprimeLiaisonsInutiles(PorteeIndex(score, k), 0);
        SupprimeLiaisonsInutiles(PorteeIndex(score, k), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Tie merge

namespace {
// Sorts a chord longest first, then highest first (rests behind notes); the chord bits stay with
// the positions.
void TrieAccord(PorteeHandle staff, int32_t a)
{
    int32_t b = FinAccord(staff, a);
    bool echange = true;
    while (echange) {
        echange = false;
        Signe* s = S(staff);
        for (int32_t x = a; x < b; x++) {
            // Rests have a negative pitch, so at equal length they sink behind the notes. The
            // strict comparisons leave equal signs in place, which lets the loop end.
            if (!(s[x].duree < s[x + 1].duree || (s[x].duree == s[x + 1].duree && s[x + 1].hauteur > s[x].hauteur)))
                continue;
            std::swap(s[x], s[x + 1]);
            // The swap carried all the flags along. The chord bits are exchanged back so that the
            // last position still closes the chord.
            uint16_t fx = s[x].flags, fy = s[x + 1].flags;
            s[x].flags = uint16_t((fx & ~kFlagAccord) | (fy & kFlagAccord));
            s[x + 1].flags = uint16_t((fy & ~kFlagAccord) | (fx & kFlagAccord));
            echange = true;
        }
    }
    ClrTurboCvtTempsEnIndexNote(staff, a);
}

// Looks for the next note of the same pitch that starts no later than note i ends, and merges it
// into i. Returns false with nothing changed when there is none. Durations are counted from the
// start of i's chord.
bool TraiteLiaisonUneNote(PorteeHandle staff, int32_t i, int32_t* debutAccord, int32_t* fin)
{
    int32_t n = Nb(staff);
    if (i < 0 || i >= n) return false;
    const int32_t D = S(staff)[i].duree;
    const int8_t P = S(staff)[i].hauteur;
    int32_t l = FinAccord(staff, i);
    // The last sign of a chord sets how far time advances to the next sign; the others may ring
    // longer.
    const int32_t A = S(staff)[l].duree;
    if (P < 0 || l + 1 >= n || S(staff)[l + 1].hauteur < 0 || D < A || l + 1 >= *fin) return false;
    int64_t cours = A;
    int32_t k = l + 1;
    for (;; k++) {
        if (k >= *fin || k >= n) return false;
        const Signe& s = S(staff)[k];
        // A rest, or a sign starting after note i has ended, breaks the tie.
        if (s.hauteur < 0 || cours > D) return false;
        if (s.hauteur == P) break;
        // Only a sign that closes its chord moves time forward.
        if ((s.flags & kFlagAccord) == 0) cours += s.duree > 0 ? s.duree : 0;
    }
    // The end of note k counted from the chord. With D and A of 480 and k lasting 240 right after,
    // cours is 480 and both E and M are 720.
    const int32_t E = int32_t(std::min<int64_t>(cours + S(staff)[k].duree, INT32_MAX));
    const int32_t M = std::max(D, E);
    {
        Signe& si = S(staff)[i];
        const Signe& sk = S(staff)[k];
        // The merged note now ends where k ended, so it takes k's hook flag and low display byte
        // while keeping its own other flags and high byte.
        si.flags = uint16_t((si.flags & ~kFlagAccroche) | (sk.flags & kFlagAccroche));
        si.bitsAffichage = uint16_t((si.bitsAffichage & 0xFF00) | (sk.bitsAffichage & 0x00FF));
        si.affichageLiaison = sk.affichageLiaison;
        for (int b = 0; b < 4; b++) si.miseEnPage2[b] = sk.miseEnPage2[b];
    }
    // These four are read before any edit, since removing or inserting a sign changes the chord
    // limits.
    const bool kEnAccord = DebutAccord(staff, k) != FinAccord(staff, k);
    const bool kFerme = kEnAccord && FinAccord(staff, k) == k;
    const bool iSeul = DebutAccord(staff, i) == FinAccord(staff, i);
    const bool iFerme = l == i;
    // Where note k was: the time it held is given back there when it goes.
    const int32_t placeK = k;
    // When k closes a chord it becomes a rest instead of going away: its duration still spaces the
    // next sign, and the chord bit of the note before it still needs a sign to follow.
    if (kFerme) {
        Signe& sk = S(staff)[k];
        if (sk.indexParamEffet >= 0) DeleteParamEffet(staff, sk.indexParamEffet);
        sk.indexParamEffet = -1;
        sk.hauteur = kSigneSilence;
    } else {
        SupprimeSigne(staff, k);
        (*fin)--;
    }
    // Keeps the length the note had before it was extended.
    if (M > D) S(staff)[i].dureeDecoupe = D;
    if (kEnAccord) {
        S(staff)[i].duree = M;
        // Note i closed its chord, so its longer duration would push the following signs later. A
        // rest of the old length closes the chord instead: 480 extended to 720 is followed, in the
        // same chord, by a rest of 480.
        if (iFerme) {
            Signe copie = S(staff)[i];
            copie.duree = D;
            copie.hauteur = kSigneSilence;
            copie.indexParamEffet = -1;
            copie.flags &= uint16_t(~kFlagAccord);
            copie.dureeDecoupe = 0;
            if (InsereSigne(staff, i + 1)) {
                S(staff)[i + 1] = copie;
                S(staff)[i].flags |= kFlagAccord;
                (*fin)++;
            }
        }
    } else if (iSeul) {
        // Both notes stood alone and k started when i ended, so the longer note fills exactly the
        // time the two took.
        S(staff)[i].duree = M;
    } else {
        // The duration that will close the chord once it is sorted longest first: the present
        // closing sign's, or the previous note's when i itself closes and grows past it.
        int32_t R = !iFerme ? S(staff)[l].duree : std::min(M, S(staff)[i - 1].duree);
        S(staff)[i].duree = M;
        // The rest holds the time note k held, at the place it held it (right after the chord
        // when nothing came between them), so that the signs between keep their times.
        int32_t entre = int32_t(cours - A);
        // For a chord of two 480 notes with one tied to a lone 240, E is 720, R is 480 and entre
        // is 0, so a rest of 240 replaces k.
        int32_t lg = E - R - entre;
        if (R != 0 && R < E && lg > 0) {
            Signe r;
            RazNote(&r, kSigneSilence, lg);
            if (InsereSigne(staff, placeK)) {
                S(staff)[placeK] = r;
                (*fin)++;
            }
        }
    }
    ClrTurboCvtTempsEnIndexNote(staff, *debutAccord);
    // The lengthened note may now outlast the others, so the chord is sorted again to bring the
    // longest first.
    TrieAccord(staff, *debutAccord);
    *fin = SolfegePurgeAccord(staff, *debutAccord, *fin);
    FixeTablatureEtAccordsNonCalcules(staff);
    return true;
}
}  // namespace

void LieDeuxNotes(PorteeHandle staff, int32_t premiere, int32_t derniere, bool termine)
{
    if (staff == nullptr || premiere < 0 || premiere >= Nb(staff)) return;
    int32_t debut = DebutAccord(staff, premiere);
    // The end is exclusive and held to the staff. Each merge updates it as signs come and go.
    int32_t fin = std::min(derniere + 1, Nb(staff));
    // A merge changes indexes and chord order, so the search starts again from the chord after
    // each one. That also lets a chain of three tied notes collapse into one; the count bounds the
    // loop.
    for (int garde = 0; garde < 4096; garde++) {
        bool fusion = false;
        for (int32_t m = FinAccord(staff, debut); m >= debut; m--) {
            if (TraiteLiaisonUneNote(staff, m, &debut, &fin)) {
                fusion = true;
                break;
            }
        }
        if (!fusion) break;
    }
    PartitionHandle score = (*staff)->partition;
    // A caller merging several ties can pass false and must then bring the measure times and links
    // up to date itself.
    if (!termine) return;
    SetTabEltMesureModifie(score, kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);
    // Merged notes may have taken a link's end with them, so the remaining halves are dropped and
    // the links renumbered.
    GarbageLiaisonsPartition(score);
}
