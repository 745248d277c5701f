// The effect records of notes and their marks: the per-staff table with its free slots, copies
// that own their mark lists, and the summary flags derived from the played marks.
#include "score/effect_records.h"

#include "platform/core/memory.h"
#include "score/key_clef_table.h"
#include "score/mark_playback.h"
#include "score/conversions/sign_conversions.h"
#include "score/upcalls.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
constexpr uint32_t kTagTable = FourCC('T', '2', '3', '0');
constexpr uint32_t kTagMarks = FourCC('t', 'm', 'r', 'k');

// Beam thickness and gap of a hook without a staff.
constexpr int16_t kEpaisseurBarreDefaut = 12;
constexpr int16_t kEspaceBarreDefaut = 6;

// Records the table's handle really holds.
int32_t Capacite(Handle table) { return int32_t(GetTailleHandle(table) / sizeof(ParamEffet)); }

// The records of a table that can be read: the count, when the handle holds that many; -1 when
// the count and the handle disagree (a count from outside that the table does not back).
int32_t NbLisibles(Handle table, int32_t nb)
{
    if (nb < 0) return -1;
    if (nb == 0) return 0;
    if (table == nullptr || Capacite(table) < nb) return -1;
    return nb;
}

// Record k of the staff's table when it is a record in use, else null.
ParamEffet* RecordEnUsage(PorteeHandle staff, int32_t k)
{
    if (staff == nullptr || k < 0) return nullptr;
    Handle table = (*staff)->paramEffets;
    int32_t nb = NbLisibles(table, (*staff)->nbParamEffets);
    if (k >= nb) return nullptr;
    ParamEffet* r = reinterpret_cast<ParamEffet*>(*table) + k;
    return r->libre == 0 ? r : nullptr;
}

// Sign i of the staff, or null when the index is outside the staff or its sign array.
Signe* SigneDe(PorteeHandle staff, int32_t i)
{
    if (staff == nullptr || i < 0 || i >= (*staff)->nbSignes || (*staff)->signes == nullptr) return nullptr;
    int32_t tenus = int32_t(GetTailleHandle(reinterpret_cast<Handle>((*staff)->signes)) / sizeof(Signe));
    if (i >= tenus) return nullptr;
    return *(*staff)->signes + i;
}

const Mark* MarksDe(Handle marks) { return marks != nullptr ? reinterpret_cast<const Mark*>(*marks) : nullptr; }

// A new copy of a mark list in `copie` (null for an empty or missing list); false when memory fails.
bool CopieMarks(Handle source, Handle* copie)
{
    *copie = nullptr;
    if (GetNbMarks(source) == 0) return true;
    uint32_t taille = uint32_t(GetNbMarks(source)) * uint32_t(sizeof(Mark));
    Handle h = NewHandleMem(taille, kTagMarks);
    if (h == nullptr) return false;
    std::memcpy(*h, *source, taille);
    *copie = h;
    return true;
}

// A text fits its field when it ends within it.
bool TexteTermine(const char* texte) { return std::memchr(texte, 0, kTailleTexteMark) != nullptr; }

// Appends `nb` marks to the record's list in one step; false with the list unchanged when it would
// exceed kMaxMarks or memory fails.
bool AjouteMarks(ParamEffet* record, const Mark* marks, int32_t nb)
{
    if (nb <= 0) return true;
    int32_t avant = GetNbMarks(record->marks);
    if (avant + nb > kMaxMarks) return false;
    int32_t apres = avant + nb;
    if (record->marks == nullptr) {
        Handle h = NewHandleMem(uint32_t(apres) * sizeof(Mark), kTagMarks);
        if (h == nullptr) return false;
        record->marks = h;
    } else if (!RetailleHandle(record->marks, apres * int32_t(sizeof(Mark)))) {
        return false;
    }
    std::memcpy(*record->marks + size_t(avant) * sizeof(Mark), marks, size_t(nb) * sizeof(Mark));
    return true;
}

// Whether a record still holds something: marks, a grace note, a link or hook end, or its keep byte.
bool TientQuelqueChose(const ParamEffet* r)
{
    if (GetNbMarks(r->marks) > 0 || r->garde != 0) return true;
    for (const GraceNote& g : r->graceNotes)
        if (g.utilisee != 0) return true;
    return r->liaison.idSource != 0 || r->liaison.idDest != 0 || r->accroche.idSource != 0 ||
           r->accroche.idDest != 0;
}

void Libere(ParamEffet* r)
{
    DeleteTabMark(&r->marks);
    r->libre = 1;
}
}  // namespace

namespace {
std::atomic<uint64_t> gSerieLiaisons{0};
}  // namespace

uint64_t GetSerieLiaisons() { return gSerieLiaisons.load(std::memory_order_relaxed); }
void LiaisonsModifiees() { gSerieLiaisons.fetch_add(1, std::memory_order_relaxed); }

// --- The table of a staff ---

void InitDefaultParamEffet(PorteeHandle staff, ParamEffet* r)
{
    if (r == nullptr) return;
    std::memset(r, 0, sizeof(ParamEffet));
    r->reference = -1;
    r->longueurTrille = 1;
    for (int16_t& v : r->intervallesGruppetto) v = 127;
    r->valeur100 = 100;
    r->valeur32 = 32;
    r->octets[0] = ' ';
    r->octets[2] = 1;
    r->octets[3] = 1;
    for (GraceNote& g : r->graceNotes) g.alteration = 2;
    r->arpegePas = 20;
    r->arpegeRangees = 4;
    r->liaison.porteeDest = -1;
    r->liaison.porteeSource = -1;
    r->accroche.porteeDest = -1;
    r->accroche.porteeSource = 0;
    r->accroche.pourcentMilieu = 50;
    r->accroche.nbBarresGauche = 1;
    r->accroche.nbBarresDroite = 1;
    // The staff's beam thickness and gap are its second and third sizes (12 and 6 by default).
    r->accroche.epaisseurBarre = staff != nullptr ? (*staff)->affichage.tailles[1] : kEpaisseurBarreDefaut;
    r->accroche.espaceBarre = staff != nullptr ? (*staff)->affichage.tailles[2] : kEspaceBarreDefaut;
}

short NewParamEffetBrt(Handle* table, int16_t* nb)
{
    LiaisonsModifiees();
    if (table == nullptr || nb == nullptr) return -1;
    int32_t n = NbLisibles(*table, *nb);
    if (n < 0) return -1;
    // The first free slot from 0 up.
    ParamEffet* records = n > 0 ? reinterpret_cast<ParamEffet*>(**table) : nullptr;
    for (int32_t k = 0; k < n; k++) {
        if (records[k].libre == 0) continue;
        // A free slot owns nothing; a list left in one (from outside) is freed, not leaked.
        DeleteTabMark(&records[k].marks);
        InitDefaultParamEffet(nullptr, &records[k]);
        return short(k);
    }
    // Indexes and the count are 16-bit: a full table takes no more.
    if (n >= kMaxParamEffets) return -1;
    if (*table == nullptr) {
        Handle h = NewHandleMem(sizeof(ParamEffet), kTagTable);
        if (h == nullptr) return -1;
        *table = h;
    } else if (Capacite(*table) <= n) {
        int32_t capacite = std::min<int32_t>(n + kBlocParamEffets, kMaxParamEffets);
        int32_t avant = Capacite(*table);
        if (!RetailleHandle(*table, capacite * int32_t(sizeof(ParamEffet)))) return -1;
        std::memset(**table + size_t(avant) * sizeof(ParamEffet), 0, size_t(capacite - avant) * sizeof(ParamEffet));
    }
    InitDefaultParamEffet(nullptr, reinterpret_cast<ParamEffet*>(**table) + n);
    *nb = int16_t(n + 1);
    return short(n);
}

short NewParamEffet(PorteeHandle staff)
{
    if (staff == nullptr) return -1;
    // The table handle may be replaced: work on copies and store them back.
    Handle table = (*staff)->paramEffets;
    int16_t nb = (*staff)->nbParamEffets;
    short k = NewParamEffetBrt(&table, &nb);
    (*staff)->paramEffets = table;
    (*staff)->nbParamEffets = nb;
    return k;
}

short GetDataParamEffet(PorteeHandle staff, short k, ParamEffet* destination)
{
    if (destination == nullptr) return 0;
    const ParamEffet* r = RecordEnUsage(staff, k);
    Handle copie = nullptr;
    if (r == nullptr || !CopieMarks(r->marks, &copie)) {
        InitDefaultParamEffet(staff, destination);
        return 0;
    }
    std::memcpy(destination, r, sizeof(ParamEffet));
    destination->marks = copie;
    return 1;
}

short SetDataParamEffet(PorteeHandle staff, short k, const ParamEffet* source)
{
    LiaisonsModifiees();
    if (source == nullptr || RecordEnUsage(staff, k) == nullptr) return 0;
    // The source may be the slot itself: keep it aside before the slot is written.
    ParamEffet copie;
    std::memcpy(&copie, source, sizeof copie);
    Handle marks = nullptr;
    if (!CopieMarks(copie.marks, &marks)) return 0;
    ParamEffet* r = RecordEnUsage(staff, k);
    DeleteTabMark(&r->marks);
    std::memcpy(r, &copie, sizeof copie);
    r->marks = marks;
    r->libre = 0;  // the slot holds a record: a source marked free must not make it reusable
    return 1;
}

short AddParamEffetToNote(PorteeHandle staff, Signe* signe, const ParamEffet* source)
{
    LiaisonsModifiees();
    if (staff == nullptr || signe == nullptr || source == nullptr) return -1;
    short k = signe->indexParamEffet;
    if (ParamEffet* r = RecordEnUsage(staff, k)) {
        // The source's marks join the record's; a source list that is the record's own is copied
        // first, so that appending reads a list that does not move.
        Handle ajout = nullptr;
        if (!CopieMarks(source->marks, &ajout)) return -1;
        bool fait = AjouteMarks(r, MarksDe(ajout), GetNbMarks(ajout));
        DeleteTabMark(&ajout);
        if (!fait) return -1;
        ReajusteParamEffet(RecordEnUsage(staff, k));
        return k;
    }
    ParamEffet copie;
    std::memcpy(&copie, source, sizeof copie);
    k = NewParamEffet(staff);
    if (k < 0) return -1;
    if (!SetDataParamEffet(staff, k, &copie)) {
        DeleteParamEffet(staff, k);
        return -1;
    }
    signe->indexParamEffet = k;
    ReajusteParamEffet(RecordEnUsage(staff, k));
    return k;
}

void DeleteParamEffet(PorteeHandle staff, short k)
{
    LiaisonsModifiees();
    if (ParamEffet* r = RecordEnUsage(staff, k)) Libere(r);
}

short DeleteParamEffetSiInutile(PorteeHandle staff, short k)
{
    ParamEffet* r = RecordEnUsage(staff, k);
    if (r == nullptr || TientQuelqueChose(r)) return 0;
    Libere(r);
    return 1;
}

void DeleteDataParamEffetPtr(ParamEffet* record)
{
    if (record != nullptr) DeleteTabMark(&record->marks);
}

void DisposeParamEffetsHandle(Handle table, short nb)
{
    if (table == nullptr) return;
    // Only the records the handle holds have lists to free.
    int32_t n = std::clamp<int32_t>(nb, 0, Capacite(table));
    ParamEffet* records = reinterpret_cast<ParamEffet*>(*table);
    for (int32_t k = 0; k < n; k++) DeleteTabMark(&records[k].marks);
    DisposeHandleMem(table);
}

void DisposeParamEffetsPortee(PorteeHandle staff)
{
    LiaisonsModifiees();
    if (staff == nullptr) return;
    DisposeParamEffetsHandle((*staff)->paramEffets, (*staff)->nbParamEffets);
    (*staff)->paramEffets = nullptr;
    (*staff)->nbParamEffets = 0;
}

Handle DupliqueParamsEffetsPortee(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->paramEffets == nullptr) return nullptr;
    int32_t n = NbLisibles((*staff)->paramEffets, (*staff)->nbParamEffets);
    if (n < 0) return nullptr;
    Handle copie = DupHandle((*staff)->paramEffets);
    if (copie == nullptr) return nullptr;
    ParamEffet* records = reinterpret_cast<ParamEffet*>(*copie);
    // The copies share the originals' lists until each gets its own; on failure the copies made so
    // far are freed and the rest are cleared, so nothing of the original is freed.
    for (int32_t k = 0; k < n; k++) {
        Handle marks = nullptr;
        if (!CopieMarks(records[k].marks, &marks)) {
            for (int32_t j = k; j < n; j++) records[j].marks = nullptr;
            DisposeParamEffetsHandle(copie, short(n));
            return nullptr;
        }
        records[k].marks = marks;
    }
    // Slots past the count are not records: their bytes carry no list of their own.
    int32_t capacite = Capacite(copie);
    for (int32_t k = n; k < capacite; k++) records[k].marks = nullptr;
    return copie;
}

ParamEffet* GetParamEffetIndexNote(PorteeHandle staff, int32_t i)
{
    const Signe* s = SigneDe(staff, i);
    return s != nullptr ? RecordEnUsage(staff, s->indexParamEffet) : nullptr;
}

void CheckLeakParamEffetsPortee(PorteeHandle) {}

// --- Marks ---

short GetNbMarks(Handle marks)
{
    // A list never holds more than kMaxMarks marks; a larger handle is read as that many.
    return short(std::min<uint32_t>(GetTailleHandle(marks) / sizeof(Mark), uint32_t(kMaxMarks)));
}

short GetNbMarksParamEffetPtr(const ParamEffet* record) { return record != nullptr ? GetNbMarks(record->marks) : 0; }

void DeleteTabMark(Handle* marks) { LibereHandle(marks); }

short AjouteMarkParamEffet(ParamEffet* record, const Mark* mark)
{
    if (record == nullptr || mark == nullptr) return -1;
    if (mark->code > kMaxCodeMark || !TexteTermine(mark->texte) || !TexteTermine(mark->texte2)) return -1;
    short index = GetNbMarks(record->marks);
    Mark copie;
    std::memcpy(&copie, mark, sizeof copie);  // the mark may lie in the list that grows
    return AjouteMarks(record, &copie, 1) ? index : -1;
}

short AddMarkNote(PorteeHandle staff, int32_t i, short code, short dx, short dy, short placement)
{
    if (SigneDe(staff, i) == nullptr) return -1;
    if (code < 0 || code > kMaxCodeMark || dx < INT8_MIN || dx > INT8_MAX || dy < INT8_MIN || dy > INT8_MAX ||
        placement < 0 || placement > UINT8_MAX)
        return -1;
    // 1. The sign's record, made and linked when it has none.
    short k = SigneDe(staff, i)->indexParamEffet;
    bool cree = false;
    if (RecordEnUsage(staff, k) == nullptr) {
        k = NewParamEffet(staff);
        if (k < 0) return -1;
        SigneDe(staff, i)->indexParamEffet = k;
        cree = true;
    }
    // 2. The mark.
    Mark m;
    std::memset(&m, 0, sizeof m);
    m.code = uint8_t(code);
    m.placement = uint8_t(placement);
    m.dx = int8_t(dx);
    m.dy = int8_t(dy);
    m.suitTige = 1;
    m.joue = 1;
    short j = AjouteMarkParamEffet(RecordEnUsage(staff, k), &m);
    if (j < 0) {
        if (cree) {
            DeleteParamEffet(staff, k);
            SigneDe(staff, i)->indexParamEffet = -1;
        }
        return -1;
    }
    // 3. Its playback effect, 4. the summary flags.
    AppliqueParamEffetSelonMark(RecordEnUsage(staff, k), *(*staff)->signes, i, (*staff)->nbSignes, code);
    ReajusteParamEffet(RecordEnUsage(staff, k));
    return j;
}

short IsMarkInParamEffet(const ParamEffet* record, short code, uint8_t* joue)
{
    if (record == nullptr) return 0;
    const Mark* marks = MarksDe(record->marks);
    short n = GetNbMarks(record->marks);
    for (short j = 0; j < n; j++) {
        if (marks[j].code != code) continue;
        if (joue != nullptr) *joue = marks[j].joue;
        return 1;
    }
    return 0;
}

short SupprimeMark(PorteeHandle staff, Handle marks, short j)
{
    short n = GetNbMarks(marks);
    if (j < 0 || j >= n) return 0;
    Mark retiree;
    std::memcpy(&retiree, MarksDe(marks) + j, sizeof retiree);
    // The list shrinks first, so that a failure leaves both the list and the graphic object whole.
    if (n == 1) {
        RetailleHandle(marks, 0);
    } else {
        Mark* m = reinterpret_cast<Mark*>(*marks);
        std::memmove(m + j, m + j + 1, size_t(n - 1 - j) * sizeof(Mark));
        if (!RetailleHandle(marks, (n - 1) * int32_t(sizeof(Mark)))) {
            m = reinterpret_cast<Mark*>(*marks);
            std::memmove(m + j + 1, m + j, size_t(n - 1 - j) * sizeof(Mark));
            std::memcpy(m + j, &retiree, sizeof retiree);
            return 0;
        }
    }
    if (retiree.code == kMarkImage && staff != nullptr && gScoreUpcalls.deleteGraphiqueFromID != nullptr)
        gScoreUpcalls.deleteGraphiqueFromID(staff, retiree.idGraphique);
    return 1;
}

short ReajusteParamEffet(ParamEffet* r)
{
    if (r == nullptr) return 0;
    r->effet1 = r->effet2 = r->effet3 = 0;
    r->trille = r->gruppetto = r->tremolo = 0;
    r->effetLie = r->effetDuree = r->effetSoufflet = 0;
    r->liaisonSorte = 0;
    const Mark* marks = MarksDe(r->marks);
    short n = GetNbMarks(r->marks);
    for (short j = 0; j < n; j++) {
        if (marks[j].joue == 0) continue;
        switch (uint8_t c = marks[j].code) {
        case 1:
        case 2: r->effetLie = 1; break;
        case 8:
        case 9:
        case 10: r->effet1 = 1; break;
        case 13:
        case 35: r->effet2 = 1; break;
        case 21: r->effet3 = 1; break;
        case 29:
        case 30:
        case 36:
        case 37:
        case 38:
        case 39:
            r->gruppetto = 1;
            r->codeGruppetto = c;
            break;
        case 31:
        case 32:
        case 33:
        case 34:
            r->trille = 1;
            r->codeTrille = c;
            break;
        case 43:
        case 57:
        case 58: r->effetSoufflet = 1; break;
        case 51:
        case 52:
        case 53:
        case 54: r->tremolo = 1; break;
        case 59:
        case 65:
        case 66:
        case 69:
        case 70:
        case 73:
        case 74: r->effetDuree = 1; break;
        default: break;
        }
    }
    return 1;
}

short GetDoigtePiano(PorteeHandle staff, const Signe* signe)
{
    if (signe == nullptr) return 0;
    const ParamEffet* r = RecordEnUsage(staff, signe->indexParamEffet);
    if (r == nullptr) return 0;
    const Mark* marks = MarksDe(r->marks);
    short n = GetNbMarks(r->marks);
    for (short j = 0; j < n; j++)
        if (marks[j].code >= 22 && marks[j].code <= 27) return marks[j].code;
    return 0;
}

void SuppprimeToutesMarkNotesPortee(PorteeHandle staff)
{
    if (staff == nullptr) return;
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        Signe* s = SigneDe(staff, i);
        if (s == nullptr) break;
        ParamEffet* r = RecordEnUsage(staff, s->indexParamEffet);
        if (r == nullptr) continue;
        DeleteTabMark(&r->marks);
        if (DeleteParamEffetSiInutile(staff, s->indexParamEffet))
            s->indexParamEffet = -1;
        else
            ReajusteParamEffet(r);  // the flags follow the list, now empty
    }
}

short GetDemiTonNoteDelta(PorteeHandle staff, const Signe* signe, int32_t i, short pas, short modeAlteration,
                          Tonalite* tonalite)
{
    if (signe == nullptr) return 0;
    const ScoreUpcalls& u = gScoreUpcalls;
    if (staff == nullptr || u.calcPosAlterationFnNote == nullptr || u.calcNoteFnPosAlteration == nullptr)
        return signe->hauteur;
    Signe note;
    std::memcpy(&note, signe, sizeof note);
    int32_t temps = CvtIndexNoteEnTemps(staff, i);
    short position = 0;
    uint8_t affichee = 2;
    u.calcPosAlterationFnNote(staff, &note, &position, &affichee, i, temps);
    Signe resultat;
    std::memcpy(&resultat, signe, sizeof resultat);
    u.calcNoteFnPosAlteration(staff, short(position + pas), temps, modeAlteration, tonalite, &resultat);
    return resultat.hauteur;
}
