// Mark placement, exact areas, reach of a note's marks and the rewriting of marks after stem
// changes.
#include "notation/marks/mark_placement.h"

#include "notation/marks/mark_glyphs.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/stem_lengths.h"
#include "platform/core/memory.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

short (*gCalculePosEffetTablature)(short mode, PorteeHandle staff, const Signe* note, const Mark* mark, int32_t* x,
                                   int32_t* y, short code) = nullptr;

namespace {

constexpr uint8_t kCodeNoteEtouffee = 11;
constexpr uint8_t kCodeCercleArche = 6;

// Effect record k of the staff's table, or null (outside the table, a free slot).
ParamEffet* RecordEffet(PorteeHandle staff, short k)
{
    if (staff == nullptr || *staff == nullptr || k < 0) return nullptr;
    const Portee* p = *staff;
    if (p->paramEffets == nullptr || k >= p->nbParamEffets) return nullptr;
    if (uint64_t(k + 1) * sizeof(ParamEffet) > GetTailleHandle(p->paramEffets)) return nullptr;
    ParamEffet* r = reinterpret_cast<ParamEffet*>(*p->paramEffets) + k;
    return r->libre != 0 ? nullptr : r;
}

Mark* MarksDe(const ParamEffet* r, short* n)
{
    *n = r != nullptr ? GetNbMarks(r->marks) : 0;
    return *n > 0 ? reinterpret_cast<Mark*>(*r->marks) : nullptr;
}

bool SurTablature(PorteeHandle staff) { return (*staff)->typePortee == kPorteeTablature; }

PartitionHandle ScoreDe(PorteeHandle staff) { return staff != nullptr ? (*staff)->partition : nullptr; }

// The lengths of one coordinate space: page (mode 1) or ribbon (mode 0).
struct Metrique {
    int32_t largeurTete;
    int32_t interligne;   // truncated
    int32_t basLigne;     // y of the bottom line
};

Metrique MetriqueDe(short mode, PorteeHandle staff)
{
    const Portee* p = *staff;
    Metrique m{};
    if (mode == kPlacementPage) {
        m.largeurTete = p->miseEnPage.largeurTeteEcran;
        m.interligne = int32_t(p->miseEnPage.interligneEcran);
        m.basLigne = int32_t(p->miseEnPage.aireEcran.top) + p->miseEnPage.basLigneEcran;
    } else {
        m.largeurTete = p->ruban.largeurTeteRuban;
        m.interligne = int32_t(p->ruban.interligneRuban);
        m.basLigne = int32_t(std::clamp<int64_t>(int64_t(p->ruban.aireRubanHaut) + p->ruban.decalageHaut, INT32_MIN,
                                                 INT32_MAX));
    }
    return m;
}

// The note's stem length in the coordinate space: asked only by the places at the stem's end, as
// it is the dearest part of a mark's placement.
int32_t TigeDe(short mode, PorteeHandle staff, const Signe* note, int32_t noteIndex)
{
    return mode == kPlacementPage ? GetTailleEcranTigeNote(staff, note, noteIndex, 0)
                                  : GetTailleRubanTigeNote(staff, note, noteIndex);
}

int32_t Echelle(short mode, PorteeHandle staff, int32_t v)
{
    return mode == kPlacementPage ? Zoom(v) : ZoomRuban(ScoreDe(staff), v);
}

bool TigeEnBas(const Signe* note) { return note != nullptr && TigeBasSigne(*note); }

// The note's ribbon y, as its staff type places it.
int32_t YRubanNote(PorteeHandle staff, int32_t noteIndex) { return CvtIndexNoteEnPosRubanLin(staff, noteIndex); }

// The mark's ribbon point for a note whose ribbon y is yNote (x is of no interest here).
void PointRubanMark(PorteeHandle staff, const Signe* note, int32_t noteIndex, const Mark* mark, int32_t yNote,
                    int32_t* x, int32_t* y)
{
    *x = 0;
    *y = yNote;
    if (SurTablature(staff)) {
        if (gCalculePosEffetTablature != nullptr)
            gCalculePosEffetTablature(kPlacementRuban, staff, note, mark, x, y, mark->code);
    } else {
        CalculePosEffetPorteeStandard(kPlacementRuban, staff, note, noteIndex, mark, x, y);
    }
}

bool EviteLignes(uint8_t code)
{
    return code == 28 || (code >= 59 && code <= 62) || (code >= 77 && code <= 82) || code == 94;
}

// How far the chord of sign `noteIndex` reaches on the ribbon: its highest and lowest heads and
// the ends of its stem drawn up and drawn down. The chord's stem runs from its far head past its
// near head, so a mark on any of its notes must clear that end, not the end a stem of its own
// note alone would have.
struct EtendueAccord {
    int64_t teteHaute, teteBasse;
    int64_t boutHaut, boutBas;
};

EtendueAccord EtendueAccordRuban(PorteeHandle staff, const Signe* note, int32_t noteIndex)
{
    const int64_t n = YRubanNote(staff, noteIndex);
    const int64_t S = GetTailleRubanTigeNote(staff, note, noteIndex);
    EtendueAccord e{n, n, n - S, n + S};
    const Portee* p = *staff;
    if (p->signes == nullptr || noteIndex < 0 || noteIndex >= p->nbSignes) return e;
    // A sign whose chord flag is set is followed by another head of its chord.
    int32_t premier = noteIndex, dernier = noteIndex;
    while (premier > 0 && ((*p->signes)[premier - 1].flags & kFlagAccord) != 0) premier--;
    while (dernier + 1 < p->nbSignes && ((*p->signes)[dernier].flags & kFlagAccord) != 0) dernier++;
    for (int32_t k = premier; k <= dernier; k++) {
        if (k == noteIndex) continue;
        // The slots may move the sign block: each member is copied before it is measured.
        const Signe membre = (*(*staff)->signes)[k];
        const int64_t y = YRubanNote(staff, k);
        const int64_t s = GetTailleRubanTigeNote(staff, &membre, k);
        e.teteHaute = std::min(e.teteHaute, y);
        e.teteBasse = std::max(e.teteBasse, y);
        e.boutHaut = std::min(e.boutHaut, y - s);
        e.boutBas = std::max(e.boutBas, y + s);
    }
    return e;
}

// Pairs of codes: the form for a stem-up note first, the form for a stem-down note second.
constexpr short kInverseOrnement[][2] = {{56, 55}, {65, 66}, {67, 68}, {69, 70}, {71, 72},  {73, 74}, {75, 76},
                                         {102, 101}, {61, 62}, {63, 64}, {49, 50}, {45, 46}, {44, 105}};

}  // namespace

int8_t BorneDecalageMark(int32_t v) { return int8_t(std::clamp<int32_t>(v, INT8_MIN, INT8_MAX)); }

short InverseOrnementSelonSensTige(short code, bool tigeEnBas)
{
    for (const auto& paire : kInverseOrnement) {
        if (tigeEnBas && code == paire[0]) return paire[1];
        if (!tigeEnBas && code == paire[1]) return paire[0];
    }
    return code;
}

short CalculePosEffet(short mode, PorteeHandle staff, const Signe* note, int32_t noteIndex, short markIndex, int32_t x,
                      int32_t y, short onTablature, int32_t* outX, int32_t* outY, short effectIndex)
{
    if (effectIndex == -1) return 1;
    if (staff == nullptr || *staff == nullptr || outX == nullptr || outY == nullptr) return 0;
    const ParamEffet* r = RecordEffet(staff, effectIndex);
    short n = 0;
    Mark* marks = MarksDe(r, &n);
    if (marks == nullptr || markIndex < 0 || markIndex >= n) return 0;
    const Mark& mark = marks[markIndex];
    if (mark.code == kCodeNoteEtouffee) return 0;
    if (onTablature != 0 && mark.code == kCodeCercleArche) return 0;
    // The link that starts here writes these techniques as its own labels.
    const bool technique = (mark.code >= 1 && mark.code <= 5) || (mark.code >= 7 && mark.code <= 10);
    if (technique && r->liaison.idSource != 0) return 0;
    *outX = x;
    *outY = y;
    if (onTablature != 0) {
        if (gCalculePosEffetTablature != nullptr) gCalculePosEffetTablature(mode, staff, note, &mark, outX, outY, mark.code);
    } else {
        CalculePosEffetPorteeStandard(mode, staff, note, noteIndex, &mark, outX, outY);
    }
    return 1;
}

void CalculePosEffetPorteeStandard(short mode, PorteeHandle staff, const Signe* note, int32_t noteIndex,
                                   const Mark* mark, int32_t* x, int32_t* y)
{
    if (staff == nullptr || *staff == nullptr || mark == nullptr || x == nullptr || y == nullptr) return;
    const Metrique m = MetriqueDe(mode, staff);
    const bool bas = TigeEnBas(note);
    const bool suit = mark->suitTige != 0;
    int32_t classe = mark->placement, dx = mark->dx, dy = mark->dy;
    // Marks that follow the stem are stored as for a stem-up note.
    if (suit && bas) {
        classe ^= kBitMiroirPlacement;
        dx = -dx;
        dy = -dy;
    }
    const bool autreCote = note != nullptr && (note->flags & 0x1000) != 0;
    // A fermata stands outside the staff, at least where a mark above or under the staff stands:
    // at its note's height inside the staff it lay across the lines and the accidentals there.
    const bool pointOrgue = mark->code == 49 || mark->code == 50;
    int32_t h = dx, v = 0;
    switch (classe) {
    case kPlaceSurNote:
        *x += m.largeurTete / 2;
        if (!bas) *y -= TigeDe(mode, staff, note, noteIndex);
        v = -6 - dy;
        if (pointOrgue) {
            // Over a stem-down note it also clears an accidental beside the head, which reaches
            // an interline and a half above it.
            int32_t yp = *y + Echelle(mode, staff, -6);
            if (bas) yp = std::min(yp, *y - 2 * m.interligne);
            *y = std::min(yp, m.basLigne - 5 * m.interligne);
            v = -dy;
        }
        break;
    case kPlaceSousNote:
        *x += m.largeurTete / 2;
        if (!bas) {
            *y += m.interligne;
            v = -dy;
        } else {
            *y += TigeDe(mode, staff, note, noteIndex);
            v = -dy + (suit ? 6 : 4);
        }
        if (pointOrgue) {
            *y = std::max(*y + Echelle(mode, staff, v + dy), m.basLigne + m.interligne);
            v = -dy;
        }
        break;
    case kPlaceGaucheTete:
        if (autreCote) *x += m.largeurTete;
        h = dx - 8;
        v = -dy;
        break;
    case kPlaceDroiteTete:
        if (!autreCote) *x += m.largeurTete;
        h = dx + 6;
        v = -dy;
        break;
    case kPlaceSurPortee:
        *x += m.largeurTete / 2;
        *y = m.basLigne - 5 * m.interligne - Echelle(mode, staff, dy);
        break;
    case kPlaceSousPortee:
        *x += m.largeurTete / 2;
        *y = m.basLigne + m.interligne - Echelle(mode, staff, dy);
        break;
    default:
        break;
    }
    *x += Echelle(mode, staff, h);
    *y += Echelle(mode, staff, v);
}

short IsEffectOnLigne(PorteeHandle staff, const Signe* note, int32_t noteIndex, const Mark* mark, short trialDy)
{
    if (staff == nullptr || *staff == nullptr || mark == nullptr) return 0;
    // The trial offset is tried on a copy, so the stored mark never changes.
    Mark essai = *mark;
    essai.dy = BorneDecalageMark(trialDy);
    const int32_t yNote = YRubanNote(staff, noteIndex);
    int32_t mx = 0, my = 0;
    PointRubanMark(staff, note, noteIndex, &essai, yNote, &mx, &my);

    const Portee* p = *staff;
    const float interligne = p->ruban.interligneRuban;
    const float basLigne = float(int64_t(p->ruban.aireRubanHaut) + p->ruban.decalageHaut);
    const bool bas = TigeEnBas(note);
    // Ledger-line positions count only between the note and the staff, on the side the mark lies.
    const bool cachesComptent = bas ? (my < yNote && float(yNote) > basLigne) : (my > yNote && float(yNote) < basLigne);
    for (int i = -5; i <= 10; i++) {
        const float yLigne = basLigne - float(i) * interligne;
        const bool montree = p->affichage.lignesVisibles[i + 5] != 0;
        if (!montree && !cachesComptent) continue;
        if (std::fabs(float(my) - yLigne) < interligne / 4.0f) return 1;
    }
    return 0;
}

void AjustePositionEffetPourEviterLesLignes(PorteeHandle staff, const Signe* note, int32_t noteIndex, Mark* mark)
{
    if (staff == nullptr || *staff == nullptr || mark == nullptr) return;
    PartitionHandle score = ScoreDe(staff);
    const bool bas = TigeEnBas(note);
    const bool suit = mark->suitTige != 0;
    if (mark->placement < kPlaceSurPortee) {
        if (!EviteLignes(mark->code)) return;
        const int32_t demi = DeZoomRuban(score, int32_t((*staff)->ruban.interligneRuban)) / 2;
        if (IsEffectOnLigne(staff, note, noteIndex, mark, mark->dy) == 1) {
            const int32_t yNote = YRubanNote(staff, noteIndex);
            int32_t mx = 0, my = 0;
            PointRubanMark(staff, note, noteIndex, mark, yNote, &mx, &my);
            int32_t dy = demi;
            if (my > yNote) dy = -dy;        // away from the note
            if (suit && bas) dy = -dy;       // the drawing negates it back
            mark->dy = BorneDecalageMark(dy);
        } else if (IsEffectOnLigne(staff, note, noteIndex, mark, 0) == 0) {
            mark->dy = 0;
        }
        return;
    }
    if (SurTablature(staff)) return;

    mark->dy = 0;
    if (suit) mark->code = uint8_t(InverseOrnementSelonSensTige(mark->code, bas));
    const int32_t n = YRubanNote(staff, noteIndex);
    int32_t mx = 0, m = 0;
    PointRubanMark(staff, note, noteIndex, mark, n, &mx, &m);
    BigRect aire{};
    CalculeAireExacteMarkRuban(staff, mark, mx, m, &aire, nullptr);
    const Portee* p = *staff;
    // The interline the placement itself uses, so that the push lands where it is meant to.
    const int64_t I = int32_t(p->ruban.interligneRuban);
    const int64_t B = int64_t(p->ruban.aireRubanHaut) + p->ruban.decalageHaut;
    // For a lone note these are its head and its stem's end; a chord's reach all its heads.
    const EtendueAccord accord = EtendueAccordRuban(staff, note, noteIndex);
    auto P = [&](int64_t v) {
        return DeZoomRuban(score, int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
    };
    int64_t dy = 0;
    if (aire.top < B - 2 * I) {
        // Above the staff: the area's bottom is held one interline over the highest head (stem
        // down) or the stem's end (stem up).
        const int64_t e = int64_t(aire.bottom) - m;
        const int64_t signe = suit && mark->placement != kPlaceSurPortee ? -1 : 1;
        const int64_t haut = bas ? accord.teteHaute : accord.boutHaut;
        if (aire.bottom < haut - I) return;
        dy = signe * P(I + (B - 5 * I) - haut + e);
    } else {
        // Below the staff: the area's top is held one interline under the lowest head (stem up)
        // or the stem's end (stem down).
        const int64_t e = int64_t(m) - aire.top;
        const int64_t signe = suit && mark->placement == kPlaceSurPortee ? -1 : 1;
        const int64_t bas2 = bas ? accord.boutBas : accord.teteBasse;
        if (bas2 + I < aire.top) return;
        dy = signe * P(B - bas2 - e);
    }
    // The offset is a signed byte: a push beyond it is held at the bound rather than wrapped.
    mark->dy = BorneDecalageMark(int32_t(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)));
}

void MuteOrnementsSelonSensTigeNote(PorteeHandle staff, int32_t noteIndex)
{
    if (staff == nullptr || *staff == nullptr || pref.ornementsSuiventTige == 0) return;
    if (noteIndex < 0 || noteIndex >= (*staff)->nbSignes || (*staff)->signes == nullptr) return;
    const Signe note = (*(*staff)->signes)[noteIndex];
    ParamEffet* r = RecordEffet(staff, note.indexParamEffet);
    short n = 0;
    if (MarksDe(r, &n) == nullptr) return;
    const bool bas = TigeEnBas(&note);
    for (short k = 0; k < n; k++) {
        // The area computation may move blocks: the record and its list are found again each time.
        r = RecordEffet(staff, note.indexParamEffet);
        short nb = 0;
        Mark* marks = MarksDe(r, &nb);
        if (marks == nullptr || k >= nb) return;
        Mark mark = marks[k];
        if (mark.suitTige != 0) mark.code = uint8_t(InverseOrnementSelonSensTige(mark.code, bas));
        AjustePositionEffetPourEviterLesLignes(staff, &note, noteIndex, &mark);
        r = RecordEffet(staff, note.indexParamEffet);
        marks = MarksDe(r, &nb);
        if (marks == nullptr || k >= nb) return;
        marks[k] = mark;
    }
}

void MuteOrnementsSelonSensTigeRange(PorteeHandle staff, int32_t first, int32_t last)
{
    if (staff == nullptr || *staff == nullptr || pref.ornementsSuiventTige == 0) return;
    last = std::min(last, (*staff)->nbSignes - 1);
    first = std::min(first, last);
    if (first < 0) return;
    for (int32_t i = first; i <= last; i++) MuteOrnementsSelonSensTigeNote(staff, i);
}

void CalculeAireExacteMarkRuban(PorteeHandle staff, const Mark* mark, int32_t x, int32_t y, BigRect* rect,
                                const ParamEffet* effectRecord)
{
    if (rect == nullptr) return;
    SetBigRect(rect, x, y, x, y);
    if (mark == nullptr) return;
    PartitionHandle score = ScoreDe(staff);
    CGrafPtr ancien = SetPortTemporaire();
    const int32_t H = SetFontEffet(score, staff, mark->taille, mark->fonte, mark->style);
    auto Z = [&](int32_t v) { return ZoomRuban(score, v); };
    const int32_t W = staff != nullptr ? (*staff)->ruban.largeurTeteRuban : 0;
    auto largeur = [](const char* s) { return int32_t(TextWidth(s, 0, short(std::strlen(s)))); };
    const int c = mark->code;
    auto R = [&](int32_t l, int32_t t, int32_t r, int32_t b) { SetBigRect(rect, l, t, r, b); };
    if (c == 1) R(x, y - H + Z(2), x + largeur("H") + Z(2), y + Z(2));
    else if (c >= 2 && c <= 5) R(x, y - Z(2), x + largeur("88") + Z(2), y + Z(2));
    else if (c == 6 || c == 13) R(x - Z(6), y, x + Z(6), y + Z(8));
    else if (c == 7) R(x, y - Z(4), x + Z(12), y + Z(4));
    else if (c == 8 || c == 10) R(x + Z(2), y - Z(12), x + Z(12), y + Z(4));
    else if (c == 9) R(x + Z(2), y - Z(4), x + Z(12), y + Z(12));
    else if (c == 12) R(x, y - Z(4), x + Z(30), y + Z(4));
    else if (c == 14 || c == 15 || c == 55 || c == 56 || (c >= 65 && c <= 72) || c == 75 || c == 76 || c == 94)
        R(x - Z(6), y - Z(6), x + Z(6), y + Z(6));
    else if ((c >= 16 && c <= 18) || (c >= 22 && c <= 27) || (c >= 83 && c <= 93))
        R(x, y - H / 2 + Z(2), x + largeur("8"), y + H / 2 + Z(2));
    else if (c == 19) R(x, y - Z(12), x + Z(6), y + Z(4));
    else if (c == 20 || c == 40 || c == 41) R(x - Z(6), y - Z(4), x + Z(6), y + Z(4));
    else if (c == 21 || c == 35) R(x - Z(6), y - Z(4), x - Z(4) + 2 * W, y + Z(6));
    else if (c == 28) R(x - Z(4), y - Z(4), x + Z(12), y + Z(2));
    else if (c == 29 || c == 30) R(x - Z(8), y - Z(4), x - Z(8) + 2 * W, y + Z(6));
    else if (c >= 31 && c <= 34) {
        int32_t droite = x + Z(14);
        if (effectRecord != nullptr) droite += Z(int32_t(float(effectRecord->longueurTrille + 1) * 6.5f));
        R(x, y - Z(12), droite, y + Z(4));
    } else if (c >= 36 && c <= 39) R(x - Z(8), y - Z(4), x + Z(8), y + Z(4));
    else if (c == 42) R(x - Z(3), y - Z(3), x + Z(3), y + Z(3));
    else if (c == 43 || c == 57 || c == 58) R(x - Z(6), y - Z(4), x + Z(6), y + Z(2));
    else if (c == 44) R(x - Z(6), y - Z(6), x + Z(6), y + Z(4));
    else if (c == 45 || c == 49) R(x - W, y - Z(10), x + W, y + Z(2));
    else if (c == 46 || c == 50) R(x - W, y - Z(4), x + W, y + Z(4));
    else if (c >= 51 && c <= 54) R(x - Z(4), y - Z(4), x + Z(8), y + Z(4));
    else if (c == 59 || c == 61 || c == 62 || c == 73 || c == 74) R(x - Z(6), y - Z(2), x + Z(6), y + Z(2));
    else if (c == 60 || c == 63 || c == 64) R(x - Z(2), y - Z(2), x + Z(2), y + Z(2));
    else if (c >= 77 && c <= 82) R(x - Z(2), y - Z(10), x + Z(6), y + Z(10));
    else if (c == 98) {
        int32_t basArpege = y + Z(4);
        if (effectRecord != nullptr) basArpege += Z(7 * int32_t(effectRecord->arpegeRangees));
        R(x + Z(6), y, x + Z(10), basArpege);
    } else if (c == 99 || c == 100) {
        GetTailleTexteEffetUser(staff, mark, x, y, rect);
        if (c == 100) {
            rect->left += Zoom(9);
            rect->right += Zoom(9);
        }
    } else if (c == 101) R(x, y - Z(6), x + Z(4), y);
    else if (c == 102) R(x, y, x + Z(4), y + Z(6));
    else if (c == 103 || c == 104) R(x - Z(4), y - Z(4), x + Z(4), y + Z(4));
    else if (c == 105) R(x - Z(6), y - Z(3), x + Z(6), y + Z(7));
    else if (c == 107) R(x - Z(6), y - Z(8), x + Z(6), y);
    else if (c == 108 || c == 109) R(x - Z(4), y - Z(12), x + Z(4), y);
    else {
        Rect cadre{};
        if (c == kMarkImage && GetCadreMarkGraphique(staff, mark->idGraphique, &cadre))
            R(x, y, x + int32_t(float(cadre.right) * mark->echelleImage),
              y + int32_t(float(cadre.bottom) * mark->echelleImage));
        else
            R(x, y - Z(4), x + Z(12), y + Z(4));
    }
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
}

void CalculeDeltaYMarks(PorteeHandle staff, int32_t noteIndex, int32_t* top, int32_t* bottom)
{
    int32_t haut = 999, bas = 0;
    if (top != nullptr) *top = 0;
    if (bottom != nullptr) *bottom = 0;
    if (staff == nullptr || *staff == nullptr || noteIndex < 0 || noteIndex >= (*staff)->nbSignes ||
        (*staff)->signes == nullptr)
        return;
    const Signe note = (*(*staff)->signes)[noteIndex];
    const short k = note.indexParamEffet;
    short n = 0;
    if (MarksDe(RecordEffet(staff, k), &n) == nullptr) return;
    const int32_t yNote = YRubanNote(staff, noteIndex);
    for (short i = 0; i < n; i++) {
        const ParamEffet* r = RecordEffet(staff, k);
        short nb = 0;
        const Mark* marks = MarksDe(r, &nb);
        if (marks == nullptr || i >= nb) break;
        const Mark mark = marks[i];
        const ParamEffet record = *r;
        if (mark.cache != 0) continue;
        int32_t x = 0, y = 0;
        if (CalculePosEffet(kPlacementRuban, staff, &note, noteIndex, i, 0, yNote, 0, &x, &y, k) == 0) continue;
        BigRect aire{};
        CalculeAireExacteMarkRuban(staff, &mark, x, y, &aire, &record);
        haut = std::min(haut, aire.top - yNote);
        bas = std::max(bas, aire.bottom - yNote);
    }
    PartitionHandle score = ScoreDe(staff);
    if (top != nullptr) *top = haut == 999 ? 0 : DeZoomRuban(score, haut);
    if (bottom != nullptr) *bottom = haut == 999 ? 0 : DeZoomRuban(score, bas);
}

short GetPosMarkStd(short code)
{
    if ((code >= 77 && code <= 82) || code == kMarkScoop || code == kMarkPlop) return kPlaceGaucheTete;
    if (code == kMarkDoit || code == kMarkChute) return kPlaceDroiteTete;
    if (code >= 1 && code <= 10) return kPlaceDroiteTete;
    if ((code >= 29 && code <= 39) || code == 49 || code == 98) return kPlaceSurPortee;
    if (code == 50) return kPlaceSousPortee;
    if ((code >= 57 && code <= 60) || code == 101 || code == 103 || code == 104) return kPlaceSurNote;
    if (code == 102) return kPlaceSousNote;
    return -1;
}

namespace {
struct DecalageDefaut {
    uint8_t classe;
    uint8_t premier;
    uint8_t dernier;
    int8_t dx;
    int8_t dy;
};

// By placement class and code range, the default (dx, dy) in points.
constexpr DecalageDefaut kDecalages[] = {
    {0, 6, 6, 0, 4}, {0, 46, 46, 0, 4}, {0, 55, 56, 0, 4}, {0, 65, 72, 0, 4}, {0, 75, 76, 0, 4},
    {0, 107, 107, 0, 4}, {0, 7, 7, 5, -3}, {0, 13, 13, 0, 6}, {0, 14, 15, 0, 3}, {0, 21, 21, 0, 3},
    {0, 28, 28, 0, 3}, {0, 35, 35, 0, 3}, {0, 40, 40, 0, 3}, {0, 50, 50, 0, 3}, {0, 16, 18, -2, 6},
    {0, 22, 27, -2, 6}, {0, 83, 86, -2, 6}, {0, 88, 93, -2, 6}, {0, 19, 19, -3, 0}, {0, 20, 20, 0, 1},
    {0, 59, 59, 0, 1}, {0, 94, 94, 0, 1}, {0, 29, 30, 3, 2}, {0, 43, 43, 0, -1}, {0, 57, 58, 0, -1},
    {0, 51, 53, 3, -13}, {0, 54, 54, 3, -10}, {0, 61, 61, 0, 2}, {0, 64, 64, 0, 2},
    {0, 77, 82, -10, -24}, {0, 95, 96, -3, 4}, {0, 97, 97, -2, 2},
    {64, 1, 1, -6, -5}, {64, 2, 2, -8, -5}, {64, 4, 4, 7, 17}, {64, 5, 5, 7, 10}, {64, 6, 6, -1, -7},
    {64, 7, 7, 6, 8}, {64, 8, 10, 4, 6}, {64, 12, 12, 6, 6}, {64, 14, 15, 0, -5}, {64, 16, 18, -2, 0},
    {64, 19, 19, -4, 10}, {64, 21, 21, 0, 1}, {64, 35, 35, 0, 1}, {64, 22, 27, 2, -6},
    {64, 83, 86, 2, -6}, {64, 88, 93, 2, -6}, {64, 31, 34, -10, -8}, {64, 40, 40, 0, -8},
    {64, 49, 49, 0, -8}, {64, 43, 43, 0, -2}, {64, 57, 58, 0, -2}, {64, 50, 50, 0, -4},
    {64, 51, 52, 3, 17}, {64, 53, 53, 3, 18}, {64, 54, 54, 3, 20}, {64, 55, 55, 0, -3},
    {64, 56, 56, 0, -10}, {64, 95, 95, -3, 0}, {64, 96, 96, -5, -9}, {64, 97, 97, -2, -8},
    {32, 98, 98, -4, 15},
};
}  // namespace

void CalculePositionDefautEffetStandard(EffetDefaut* effet, short code, short)
{
    effet->dx = 0;
    effet->dy = 0;
    for (const DecalageDefaut& d : kDecalages) {
        if (d.classe == effet->classe && code >= d.premier && code <= d.dernier) {
            effet->dx = d.dx;
            effet->dy = d.dy;
            return;
        }
    }
}
