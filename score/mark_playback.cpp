// What marks do to playback: the mapping from mark code to sign and effect-record values and its
// undoing, arpeggio delays, grace-note slots, microtonal offsets, and the preparation pass that
// turns ornaments and links into intervals before playback.
#include "score/mark_playback.h"

#include "score/effect_records.h"
#include "score/key_clef_table.h"
#include "score/editing/links.h"
#include "score/conversions/sign_conversions.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {
// Hundredths of a semitone of the comma marks.
constexpr int32_t TabComma100eDemiton[9] = {0, 25, 50, 75, 100, 120, 140, 160, 180};

// Set on a sign, this flag joins it to the sign after it, so the last sign of a chord is the one
// without it.
constexpr uint16_t kSonneAvecSuivant = kFlagAccord;

void Duree(Signe* s, int16_t pourcent) { s->dureeJouee = pourcent; }

// The chord holding sign i: the signs that sound together with it.
void Accord(const Signe* signes, int32_t i, int32_t n, int32_t* premier, int32_t* dernier)
{
    // Going back tests the sign before, going forward tests the sign itself. With the flag on
    // signs 4 and 5 but not on 3 or 6, any start from 4 to 6 gives the range 4 to 6; a lone sign
    // gives itself.
    int32_t a = i;
    while (a > 0 && (signes[a - 1].flags & kSonneAvecSuivant) != 0) a--;
    int32_t b = i;
    while (b < n - 1 && (signes[b].flags & kSonneAvecSuivant) != 0) b++;
    *premier = a;
    *dernier = b;
}

const Mark* Marks(const ParamEffet* r) { return r->marks != nullptr ? reinterpret_cast<const Mark*>(*r->marks) : nullptr; }

// The pitch of the note moved `pas` staff steps, spelled with that accidental mode, minus its own.
int16_t Voisin(PorteeHandle staff, const Signe* signe, int32_t i, short pas, short mode, Tonalite* tonalite)
{
    // A signed distance in semitones: a neighbour at 62 above a note at 60 gives 2, one at 59
    // gives -1.
    return int16_t(GetDemiTonNoteDelta(staff, signe, i, pas, mode, tonalite) - signe->hauteur);
}
}  // namespace

short GetValCommaStd(short code)
{
    // Upward commas are read straight from the table; the others are the table value less a whole
    // tone (200). So 77, 80 and 81 give 25, 120 and 180, while 78, 79 and 82 give -20, -80 and
    // -175.
    switch (code) {
    case 77: return short(TabComma100eDemiton[1]);
    case 78: return short(TabComma100eDemiton[8] - 200);
    case 79: return short(TabComma100eDemiton[5] - 200);
    case 80: return short(TabComma100eDemiton[5]);
    case 81: return short(TabComma100eDemiton[8]);
    case 82: return short(TabComma100eDemiton[1] - 200);
    default: return code;
    }
}

// Works in two stages: codes stored in the record are handled first and return 0 even when the
// record changed, then the codes that act on the sign. Either pointer may be null; the codes that
// need it then do nothing.
short AppliqueParamEffetSelonMark(ParamEffet* r, Signe* signes, int32_t i, int32_t n, short code)
{
    Signe* s = signes != nullptr && i >= 0 && i < n ? &signes[i] : nullptr;
    // Writes from the start of the array and leaves any elements past the list as they were; the
    // list must not be longer than the array.
    auto params = [](int16_t* dest, std::initializer_list<int16_t> valeurs) {
        int k = 0;
        for (int16_t v : valeurs) dest[k++] = v;
    };
    // Codes that change the record: nothing without one.
    switch (code) {
    case 3:
    case 4:
    case 5:
        if (r != nullptr) {
            r->liaison.mode = 2;
            r->liaison.parametre = 0;
        }
        return 0;
    case 8: if (r != nullptr) params(r->paramEffet1, {0, 25, 32000, 0, 100}); return 0;
    case 9: if (r != nullptr) params(r->paramEffet1, {0, 0, 0, 35, 100}); return 0;
    case 10: if (r != nullptr) params(r->paramEffet1, {32, 12, 32, 12, 100}); return 0;
    case 13: if (r != nullptr) params(r->paramEffet2, {0, 10, 20, 50}); return 0;
    case 35: if (r != nullptr) params(r->paramEffet2, {25, 10, 20, 30}); return 0;
    case 21: if (r != nullptr) params(r->paramEffet3, {0, 60, 20, 50}); return 0;
    // The record keeps the code itself, because PrepareParamEffetsSigne later chooses the turn's
    // intervals from it.
    case 29:
    case 30:
    case 36:
    case 37:
    case 38:
    case 39:
        if (r != nullptr) {
            r->codeGruppetto = code;
            r->paramGruppetto = 32;
        }
        return 0;
    case 31:
    case 32:
    case 33:
    case 34:
        if (r != nullptr) {
            r->codeTrille = code;
            params(r->paramTrille, {1, 32, 100});
        }
        return 0;
    case 43:
    case 57:
    case 58:
        if (r != nullptr && s != nullptr) {
            // Code 43 splits the swell into two halves, 57 only rises and 58 only falls, so the
            // total is the same. A duration of 40320 gives 16 and 16 for 43, 32 and 0 for 57, 0
            // and 32 for 58. Negative durations count as 0, and long ones are held to 16 bits.
            int32_t d = std::max<int32_t>(s->duree, 0);
            int16_t longueur = int16_t(std::min<int32_t>(code == 43 ? d / 2520 : d / 1260, INT16_MAX));
            r->souffletMontee = code == 58 ? int16_t(0) : longueur;
            r->souffletDescente = code == 57 ? int16_t(0) : longueur;
        }
        return 0;
    case 49:
    case 50: if (r != nullptr) r->etirement = 200; return 0;
    case 51:
    case 52:
    case 53:
    // Each code halves the value of the one before: 51 gives 128, 52 gives 64, 53 gives 32 and 54
    // gives 16.
    case 54: if (r != nullptr) r->valeurTremolo = int16_t(128 >> (code - 51)); return 0;
    case 77:
    case 78:
    case 79:
    case 80:
    case 81:
    case 82: if (r != nullptr) r->microTon = GetValCommaStd(code); return 0;
    default: break;
    }
    // Codes that change the sign.
    if (s == nullptr) return 0;
    switch (code) {
    case 11:
        s->affichage1 = 3;
        s->velocite = 30;
        return 1;
    case 55:
    case 56: s->velocite = 100; return 1;
    case 59: Duree(s, 100); return 1;
    case 60: Duree(s, 50); return 1;
    case 61:
    case 62: Duree(s, 75); return 1;
    case 63:
    case 64:
    case 73:
    case 74: Duree(s, 25); return 1;
    case 65:
    case 66: Duree(s, 100); s->velocite = 80; return 1;
    case 67:
    case 68: Duree(s, 35); s->velocite = 80; return 1;
    case 69:
    case 70: Duree(s, 20); s->velocite = 127; return 1;
    case 75:
    case 76: Duree(s, 10); s->velocite = 127; return 1;
    case 94: s->velocite = 80; return 1;
    case 95: Duree(s, 80); return 1;
    case 98:
        if (r == nullptr) return 0;
        // The delays go to the whole chord around sign i, so signs other than i change as well.
        AppliqueArpeggio(signes, i, n, r->arpegeDelai, r->arpegePas, r->arpegeSens == 1 ? 1 : 0);
        return 1;
    case 101:
    case 102: Duree(s, 10); return 1;
    default: return 0;
    }
}

// Puts back fixed defaults, 100 percent and velocity 64, rather than the values the note had
// before the mark; a value set by hand on the same field is lost.
void EnleveMarkSurNote(Signe* signes, int32_t i, int32_t n, short code)
{
    if (signes == nullptr || i < 0 || i >= n) return;
    Signe* s = &signes[i];
    switch (code) {
    case 11:
        s->affichage1 = 0;
        s->velocite = 64;
        break;
    case 49:
    case 50:
    case 59:
    case 63:
    case 64:
    case 73:
    case 74:
    case 95: Duree(s, 100); break;
    case 55:
    case 56:
    case 94: s->velocite = 64; break;
    case 60:
    case 61:
    case 62:
    case 65:
    case 66:
    case 67:
    case 68:
    case 69:
    case 70:
    case 75:
    case 76:
    case 101:
    case 102:
        Duree(s, 100);
        s->velocite = 64;
        break;
    case 98: {
        // Applying the arpeggio wrote a delay into signs across the chord, so the delays of the
        // whole chord are cleared, not just that of sign i.
        int32_t a, b;
        Accord(signes, i, n, &a, &b);
        for (int32_t k = a; k <= b; k++) signes[k].decalageJeu = 0;
        break;
    }
    default: break;
    }
}

void SupprimeOrnementNote(PorteeHandle staff, int32_t i, short j)
{
    ParamEffet* r = GetParamEffetIndexNote(staff, i);
    if (r == nullptr) return;
    // The record's index is kept now because the deletion test below works by index.
    short k = (*(*staff)->signes)[i].indexParamEffet;
    // An index out of range removes no mark, but the clean-up of the record below still runs.
    if (j >= 0 && j < GetNbMarks(r->marks)) {
        // The code must be read before the mark is removed, as the entry at j is gone or replaced
        // afterwards. The sign is reset only if the removal succeeded.
        short code = Marks(r)[j].code;
        if (SupprimeMark(staff, r->marks, j)) EnleveMarkSurNote(*(*staff)->signes, i, (*staff)->nbSignes, code);
    }
    // Once the record is deleted, the note must stop pointing at it; -1 is the index of a note
    // without a record.
    if (DeleteParamEffetSiInutile(staff, k)) {
        (*(*staff)->signes)[i].indexParamEffet = -1;
        return;
    }
    r = GetParamEffetIndexNote(staff, i);
    ReajusteParamEffet(r);
    // A note can carry more than one comma mark, so the offset is cleared only when none of the
    // codes 77 to 82 is left.
    bool comma = false;
    for (short m = 0; m < GetNbMarks(r->marks); m++)
        if (Marks(r)[m].code >= 77 && Marks(r)[m].code <= 82) comma = true;
    if (!comma) r->microTon = 0;
}

void AppliqueArpeggio(Signe* signes, int32_t i, int32_t n, short premier, short pas, short descendant)
{
    if (signes == nullptr || i < 0 || i >= n) return;
    int32_t a, b;
    Accord(signes, i, n, &a, &b);
    int32_t delai = premier, etape = pas;
    // The loop below runs from the lowest pitch up in both directions. Downward, it starts at the
    // largest delay and steps back: for 60, 64 and 67 with a first delay of 0 and a step of 10,
    // upward gives 0, 10, 20 and downward gives 20, 10, 0.
    if (descendant) {
        delai = premier + (b - a) * pas;
        etape = -pas;
    }
    // Starting from 0 leaves out signs whose pitch is 0 or negative; they get no delay and use up
    // no step.
    int32_t precedente = 0;
    for (;;) {
        int32_t choisi = -1;
        // Picks the lowest pitch strictly above the last one handled. This needs no sorting of the
        // signs, and it guarantees that the loop ends, since the pitch rises at each pass.
        for (int32_t k = a; k <= b; k++)
            if (signes[k].hauteur > precedente && (choisi < 0 || signes[k].hauteur < signes[choisi].hauteur)) choisi = k;
        if (choisi < 0) break;
        signes[choisi].decalageJeu = int16_t(std::clamp<int32_t>(delai, INT16_MIN, INT16_MAX));
        delai += etape;
        precedente = signes[choisi].hauteur;
    }
}

void RecalculeArpeggio(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->signes == nullptr) return;
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        const ParamEffet* r = GetParamEffetIndexNote(staff, i);
        if (r == nullptr) continue;
        const Mark* m = Marks(r);
        for (short j = 0; j < GetNbMarks(r->marks); j++) {
            if (m[j].code != 98) continue;
            // A mark that is not played leaves the delays alone. When several notes of a chord
            // carry a played mark, the last one decides, because each call rewrites the chord.
            if (m[j].joue != 0)
                AppliqueArpeggio(*(*staff)->signes, i, (*staff)->nbSignes, r->arpegeDelai, r->arpegePas,
                                 r->arpegeSens == 1 ? 1 : 0);
            // Only the first arpeggio mark of a note is looked at.
            break;
        }
    }
}

short AddGraceNote(PorteeHandle staff, int32_t i, uint8_t sorte, int8_t decalage, uint8_t alteration, short,
                   short position)
{
    if (staff == nullptr || (*staff)->signes == nullptr || i < 0 || i >= (*staff)->nbSignes) return 0;
    if ((*(*staff)->signes)[i].hauteur < 0) return 0;
    // The note gets a record on demand; if none can be made, nothing has been changed and 0 is
    // returned.
    if (GetParamEffetIndexNote(staff, i) == nullptr) {
        short k = NewParamEffet(staff);
        if (k < 0) return 0;
        (*(*staff)->signes)[i].indexParamEffet = k;
    }
    ParamEffet* r = GetParamEffetIndexNote(staff, i);
    GraceNote* g = r->graceNotes;
    if (position >= 0) {
        // Finds the first free slot, which bounds what has to move. A position at or past it needs
        // no shift, and the grace note then simply takes that free slot.
        int libre = 0;
        while (libre < kNbGraceNotes && g[libre].utilisee != 0) libre++;
        if (libre <= kNbGraceNotes - 1 && position < libre) {
            // Moving the slots up by one and clearing the gap makes the gap the first free slot
            // for the loop below. With slots 0 to 2 used and position 1, slots 1 and 2 go to 2 and
            // 3, and the new note lands in 1. With all slots used nothing moves.
            std::memmove(g + position + 1, g + position, sizeof(GraceNote) * size_t(libre - position));
            std::memset(&g[position], 0, sizeof(GraceNote));
        }
    }
    for (int k = 0; k < kNbGraceNotes; k++) {
        if (g[k].utilisee != 0) continue;
        std::memset(&g[k], 0, sizeof(GraceNote));
        g[k].utilisee = 1;
        g[k].sorte = sorte;
        g[k].decalage = decalage;
        g[k].alteration = alteration;
        g[k].octet6 = 255;
        return 1;
    }
    return 0;
}

void PrepareParamEffetsSigne(PartitionHandle, PorteeHandle staff, Signe* signe, int32_t i)
{
    if (staff == nullptr || signe == nullptr || signe->hauteur <= 0) return;
    ParamEffet* r = GetParamEffetIndexNote(staff, i);
    if (r == nullptr) return;
    Tonalite tonalite{};
    // The key is looked up at the note's own start time, and only when a trill or turn will use
    // it.
    if (r->trille != 0 || r->gruppetto != 0) CvtTempsEnTonalite(staff, CvtIndexNoteEnTemps(staff, i), &tonalite);

    if (r->trille != 0) {
        short mode = 2;  // 31: the accidental of the key
        if (r->codeTrille == 33) mode = 1;
        if (r->codeTrille == 34) mode = 0;
        if (r->codeTrille == 32) mode = 3;
        r->intervalleTrille = Voisin(staff, signe, i, 1, mode, &tonalite);
    }
    if (r->gruppetto != 0) {
        // Entries that a turn does not use stay at 127: codes 36 and 37 set just two. For a note
        // at 60 with neighbours at 59 and 62, code 29 gives -1, 0, 2.
        for (int16_t& v : r->intervallesGruppetto) v = 127;
        const int16_t dessous = Voisin(staff, signe, i, -1, 2, &tonalite);
        const int16_t dessus = Voisin(staff, signe, i, 1, 2, &tonalite);
        int16_t* v = r->intervallesGruppetto;
        switch (r->codeGruppetto) {
        case 29: v[0] = dessous; v[1] = 0; v[2] = dessus; break;
        case 30: v[0] = dessus; v[1] = 0; v[2] = dessous; break;
        case 36: v[0] = 0; v[1] = dessus; break;
        case 37: v[0] = 0; v[1] = dessous; break;
        case 38: v[0] = dessus; v[1] = 0; v[2] = dessus; break;
        case 39: v[0] = dessous; v[1] = 0; v[2] = dessous; break;
        default: break;
        }
    }

    if (r->liaison.idSource == 0) {
        r->liaisonMicroTon = 0;
        r->liaisonIntervalle = 0;
        return;
    }
    r->liaisonSorte = int32_t(r->liaison.mode);
    if (r->liaisonSorte == 0) return;
    // Cleared before the search for the other end, so that a link whose destination is not found
    // does not keep an old value.
    r->liaisonSimultanee = 0;
    r->liaisonParametre = r->liaison.parametre;
    PorteeHandle autre = nullptr;
    int32_t id = GetLiaisonSourceParamEffet(staff, (*(*staff)->signes)[i].indexParamEffet, &autre, 0);
    // When no other staff is given, the destination is looked for on the note's own staff.
    if (autre == nullptr) autre = staff;
    int32_t j = id != 0 ? LocIdLiaisonDest(autre, id, nullptr, 0) : -1;
    if (j < 0 || (*autre)->signes == nullptr || j >= (*autre)->nbSignes) return;
    // The record may have moved if the other staff is this one: read it again.
    r = GetParamEffetIndexNote(staff, i);
    r->liaisonMicroTon = 0;
    const Signe& dest = (*(*autre)->signes)[j];
    // A destination with a negative pitch gives nothing to slide to, so interval and parameter
    // become 0.
    if (dest.hauteur < 0) {
        r->liaisonIntervalle = 0;
        r->liaisonParametre = 0;
        return;
    }
    const ParamEffet* rd = GetParamEffetIndexNote(autre, j);
    if (rd != nullptr) r->liaisonMicroTon = rd->microTon;
    // Positive when the destination is higher: from 60 to 64 gives 4. The destination's own
    // microtonal offset is kept apart in liaisonMicroTon.
    r->liaisonIntervalle = int16_t(dest.hauteur - signe->hauteur);
    if ((r->liaisonSorte == 1 || r->liaisonSorte == 3) && CvtIndexNoteEnTemps(staff, i) == CvtIndexNoteEnTemps(autre, j))
        r->liaisonSimultanee = 1;
}

short PrepareParamEffetsPartition(PartitionHandle score)
{
    if (score == nullptr) return 0;
    CalculeIndexSignePerePartition(score);
    for (int32_t p = 0; p < (*score)->nbPortees && (*score)->portees != nullptr; p++) {
        PorteeHandle staff = (*score)->portees[p];
        if (staff == nullptr || (*staff)->signes == nullptr) continue;
        int32_t type = (*staff)->typePortee;
        // Staves of these types are passed over; their signs get no intervals.
        if (type == kPorteeParole || type == kPorteeTempo || type == kPorteePisteNumerique || type == -1) continue;
        for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
            Signe* s = &(*(*staff)->signes)[i];
            if (s->indexParamEffet >= 0) PrepareParamEffetsSigne(score, staff, s, i);
        }
    }
    if (gScoreUpcalls.relachePedaleInstruments != nullptr) gScoreUpcalls.relachePedaleInstruments(score);
    return 0;
}
