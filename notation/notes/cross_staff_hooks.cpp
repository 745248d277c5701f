// Beams hooked across staves.
#include "notation/notes/cross_staff_hooks.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/beam_queue.h"
#include "notation/notes/link_points.h"
#include "notation/notes/note_heads.h"
#include "notation/notes/note_tables.h"
#include "notation/notes/tuplets.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/stem_lengths.h"
#include "platform/core/memory.h"
#include "platform/core/notation_hooks.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/links.h"
#include "score/saturation.h"
#include "score/upcalls.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Finds, reorders, measures and draws the beam segments that join notes on different staves. A
// chain has no list of its own: each link is an id held in the effect records of its two notes,
// and every walk resolves those ids staff by staff. Drawing a segment first puts the chain in
// left-to-right order, then lays the beam on the straight line between the stem tips of the first
// and last notes, and lastly fits the stems to it. Drawing is therefore not read-only, since it
// can rewrite links, stem directions and stem lengths in the score. The default beam counts of a
// segment are worked out separately and reach the score code through upcalls.
Accroche accrocheDefaut = {0, -1, 0, -1, 50, 1, 1, 12, 6, 0, 0, 0, 0};

namespace {
constexpr uint32_t kTagTableChaine = FourCC('n', 's', 't', 'b');
constexpr int32_t kDureeBlanche = kDureeNoire * 2;


// A note named by its staff and its sign index, so it holds only while no sign is inserted or
// removed before it. The default value fails Valide.
struct Maillon {
    PorteeHandle portee = nullptr;
    int32_t note = -1;
    bool operator==(const Maillon& o) const { return portee == o.portee && note == o.note; }
    bool operator!=(const Maillon& o) const { return !(*this == o); }
};

// Links store a staff index, with -1 for none; that and an index past the last staff both give
// null here.
PorteeHandle PorteeDeIndex(PartitionHandle score, int32_t index)
{
    if (score == nullptr || index < 0 || index >= (*score)->nbPortees || (*score)->portees == nullptr) return nullptr;
    return (*score)->portees[index];
}

// Null when the note has no effect record. The result points into that record, so writes through
// the record show here too.
const Accroche* Bloc(const Maillon& m)
{
    const ParamEffet* r = GetParamEffetIndexNote(m.portee, m.note);
    return r != nullptr ? &r->accroche : nullptr;
}

// The note after (apres) or before m in its chain; false at the chain's end.
bool Voisin(const Maillon& m, bool apres, Maillon* v)
{
    const Accroche* a = Bloc(m);
    if (a == nullptr) return false;
    // A link is one id shared by two notes: the earlier holds it in idSource, the later in idDest.
    // Going forward therefore reads this note's idSource and looks for the note that has the same
    // id as its idDest. Ids start at 1, so 0 ends the chain.
    const int32_t id = apres ? a->idSource : a->idDest;
    if (id <= 0) return false;
    // Only the staff named in the record is searched, so a wrong staff index breaks the chain even
    // when the id is right.
    PorteeHandle autre = PorteeDeIndex((*m.portee)->partition, apres ? a->porteeDest : a->porteeSource);
    const int32_t k = apres ? LocIdLiaisonDest(autre, id, nullptr, 1) : LocIdLiaisonSource(autre, id, nullptr, 1);
    if (k < 0) return false;
    *v = {autre, k};
    return true;
}
bool Precedent(const Maillon& m, Maillon* p) { return Voisin(m, false, p); }
bool Suivant(const Maillon& m, Maillon* s) { return Voisin(m, true, s); }

// No chain holds more notes than the score has signs: a longer walk is going round a cycle.
int32_t BorneChaine(PartitionHandle score)
{
    // Summed in 64 bits and capped, so that a large score cannot overflow the bound. Staves of 40,
    // 0 and 25 signs give 65.
    int64_t n = 0;
    if (score != nullptr && (*score)->portees != nullptr)
        for (int32_t k = 0; k < (*score)->nbPortees; k++)
            if ((*score)->portees[k] != nullptr) n += std::max<int32_t>(0, (*(*score)->portees[k])->nbSignes);
    return int32_t(std::min<int64_t>(n, INT32_MAX));
}

// The entry points test this before calling SigneDe or TigeBas, which dereference without any
// check of their own.
bool Valide(PorteeHandle staff, int32_t note)
{
    return staff != nullptr && (*staff)->signes != nullptr && (*staff)->partition != nullptr && note >= 0 &&
           note < (*staff)->nbSignes;
}

// The reference points straight into the staff's sign block; take it again after a call that may
// move or resize that block.
Signe& SigneDe(const Maillon& m) { return (*(*m.portee)->signes)[m.note]; }
bool TigeBas(const Maillon& m) { return (SigneDe(m).flags & kFlagTigeEnBas) != 0; }

bool EnNuplet(const Signe& s) { return NupletN(s.nuplet) > 1 || NupletM(s.nuplet[0]) > 1; }

// The notes of the chain from its first, at most `borne` of them.
template <typename F>
void ParcourtDepuis(Maillon m, int32_t borne, F&& visite)
{
    // The visitor sees a note before its successor is looked up, and can end the walk by returning
    // false. The bound also ends it when the links form a ring.
    for (int32_t n = 0; n < borne; n++) {
        if (!visite(m)) return;
        Maillon s;
        if (!Suivant(m, &s)) return;
        m = s;
    }
}

int16_t IndexPortee(PorteeHandle staff) { return staff != nullptr ? (*staff)->index : int16_t(-1); }
}  // namespace

// The staff indexes are set to -1 after the clearing because 0 is a real staff. Beam thickness and
// spacing follow the given staff, or fall back to 12 and 6 without one.
void ResetAccrocheDefaut(PorteeHandle staff)
{
    accrocheDefaut = Accroche{};
    accrocheDefaut.porteeDest = -1;
    accrocheDefaut.porteeSource = -1;
    accrocheDefaut.pourcentMilieu = 50;
    accrocheDefaut.nbBarresGauche = 1;
    accrocheDefaut.nbBarresDroite = 1;
    accrocheDefaut.epaisseurBarre = staff != nullptr ? (*staff)->affichage.epaisseurBarre : 12;
    accrocheDefaut.espaceBarre = staff != nullptr ? (*staff)->affichage.ecartBarres : 6;
}

// Walks back and then forward from the given note and returns the number of notes met, itself
// included: 1 means it has no link, 0 that the note is not valid. On 0 the ends are left
// unwritten, but aNolet is still cleared.
int32_t GetNoteFirstLastLiaisonAccroche(PorteeHandle staff, int32_t note, PorteeHandle* porteePremiere,
                                        int32_t* notePremiere, PorteeHandle* porteeDerniere, int32_t* noteDerniere,
                                        uint8_t* aNolet)
{
    if (aNolet != nullptr) *aNolet = 0;
    if (!Valide(staff, note)) return 0;
    const Maillon donnee{staff, note};
    const int32_t borne = BorneChaine((*staff)->partition);
    bool nolet = EnNuplet(SigneDe(donnee));
    int32_t nombre = 1;
    Maillon premiere = donnee, derniere = donnee;
    for (const bool apres : {false, true}) {
        Maillon& bout = apres ? derniere : premiere;
        for (int32_t pas = 0; pas < borne; pas++) {
            Maillon v;
            // Coming back to the starting note ends this direction only. In a ring A, B, C started
            // from A, the walk back meets C and B and the walk forward meets B and C, so the count
            // is 5 with B as first note; callers must accept the same note twice.
            if (!Voisin(bout, apres, &v) || v == donnee) break;
            bout = v;
            nombre++;
            nolet = nolet || EnNuplet(SigneDe(v));
        }
    }
    if (porteePremiere != nullptr) *porteePremiere = premiere.portee;
    if (notePremiere != nullptr) *notePremiere = premiere.note;
    if (porteeDerniere != nullptr) *porteeDerniere = derniere.portee;
    if (noteDerniere != nullptr) *noteDerniere = derniere.note;
    if (aNolet != nullptr) *aNolet = nolet ? 1 : 0;
    return nombre;
}

// Ties in x are settled by staff index and then by sign index, so equal results come only from the
// same note met twice. Such duplicates end up side by side, which the relinking relies on.
int ClasseNotesAccroche(const void* a, const void* b)
{
    const NoteAccroche& p = *static_cast<const NoteAccroche*>(a);
    const NoteAccroche& q = *static_cast<const NoteAccroche*>(b);
    if (p.x != q.x) return p.x < q.x ? -1 : 1;
    if (p.indexPortee != q.indexPortee) return p.indexPortee < q.indexPortee ? -1 : 1;
    if (p.note != q.note) return p.note < q.note ? -1 : 1;
    return 0;
}

// Makes the chain run left to right by sorting its notes on head x and giving every link a new id.
// Returns 1 only if it relinked; a chain already in order, a single note or a failed table
// allocation gives 0 and leaves the links as they were.
int32_t ReclasseLiaisonsAccroche(PorteeHandle staff, int32_t note)
{
    PorteeHandle pp = nullptr;
    int32_t np = -1;
    const int32_t n = GetNoteFirstLastLiaisonAccroche(staff, note, &pp, &np, nullptr, nullptr, nullptr);
    if (n <= 0) return 0;
    // One entry per note counted above; the walk below gets the same count as its bound, so it
    // cannot write past the table.
    Ptr table = NewPtrMemClear(uint32_t(n) * sizeof(NoteAccroche), kTagTableChaine);
    if (table == nullptr) return 0;
    NoteAccroche* r = reinterpret_cast<NoteAccroche*>(table);
    int32_t nb = 0;
    bool enOrdre = true;
    ParcourtDepuis({pp, np}, n, [&](const Maillon& m) {
        NoteAccroche& e = r[nb];
        e.ordre = nb;
        e.portee = m.portee;
        e.indexPortee = IndexPortee(m.portee);
        e.note = m.note;
        int32_t x = 0;
        if (GetCoordonneesTeteNoteAccroche(m.portee, m.note, TigeBas(m) ? 1 : 0, 0, 1, 0, 0, &x, nullptr) == 0)
            enOrdre = false;
        e.x = x;
        // Equal x counts as in order, so two notes on one vertical are not swapped at each
        // drawing. The same note twice in a row does force the relinking.
        if (nb > 0 && (x < r[nb - 1].x || (e.portee == r[nb - 1].portee && e.note == r[nb - 1].note))) enOrdre = false;
        nb++;
        return true;
    });
    // Leaving here keeps the existing ids and the beam settings of the notes, which is the usual
    // case when a segment is redrawn.
    if (enOrdre || nb == 0) {
        DisposePtrMem(table);
        return 0;
    }
    // The walk's order, to tell afterwards which notes changed neighbours.
    Ptr copie = NewPtrMem(uint32_t(nb) * sizeof(NoteAccroche), kTagTableChaine);
    if (copie != nullptr) std::memcpy(copie, r, size_t(nb) * sizeof(NoteAccroche));
    const NoteAccroche* marche = reinterpret_cast<const NoteAccroche*>(copie);
    std::qsort(r, size_t(nb), sizeof(NoteAccroche), ClasseNotesAccroche);
    PartitionHandle score = (*staff)->partition;
    int32_t id = 0;
    int16_t portee = -1;
    for (int32_t k = 0; k < nb; k++) {
        ParamEffet* e = GetParamEffetIndexNote(r[k].portee, r[k].note);
        if (e == nullptr) continue;
        // id and portee still describe the link made in the previous round, so each note receives
        // its incoming link before its outgoing one is created. The first note gets 0 and -1,
        // which marks the start of the chain.
        e->accroche.idDest = id;
        e->accroche.porteeSource = portee;
        // The last note must lose its outgoing link, otherwise its old id would still lead on and
        // a ring would stay closed. A duplicate followed by its twin makes no link, and the twin
        // then writes the same incoming id again.
        if (k + 1 == nb) {
            e->accroche.idSource = 0;
            e->accroche.porteeDest = -1;
        } else if (r[k + 1].portee != r[k].portee || r[k + 1].note != r[k].note) {
            id = NewIdLiaison(score);
            e->accroche.idSource = id;
            e->accroche.porteeDest = r[k + 1].indexPortee;
            portee = r[k].indexPortee;
        }
    }
    // Without the copy the links are still right; only the return to default settings is skipped.
    if (marche != nullptr) {
        auto meme = [](const NoteAccroche* a, const NoteAccroche* b) {
            if (a == nullptr || b == nullptr) return a == b;
            return a->portee == b->portee && a->note == b->note;
        };
        for (int32_t k = 0; k < nb; k++) {
            const int32_t o = r[k].ordre;
            const NoteAccroche* avantAvant = o > 0 ? &marche[o - 1] : nullptr;
            const NoteAccroche* avantApres = o + 1 < nb ? &marche[o + 1] : nullptr;
            const NoteAccroche* maintenantAvant = k > 0 ? &r[k - 1] : nullptr;
            const NoteAccroche* maintenantApres = k + 1 < nb ? &r[k + 1] : nullptr;
            // Settings are reset only where a neighbour on either side changed. If A, B, C, D is
            // sorted to B, A, C, D, then A, B and C are reset, while D still follows C and keeps
            // its own.
            if (!meme(avantAvant, maintenantAvant) || !meme(avantApres, maintenantApres))
                FixeDefautAccrocheNote(r[k].portee, r[k].note);
        }
    }
    DisposePtrMem(copie);
    DisposePtrMem(table);
    return 1;
}

// Turns a head's y into the y of its stem tip. The flag kFlagAccord ties a sign to the next one,
// so the chord is found by going back while the previous sign has it and forward while the current
// one has it.
int32_t AppliqueOffsetTige(PorteeHandle staff, int32_t note, uint8_t tablature, uint8_t ecran, int32_t y)
{
    if (!Valide(staff, note)) return y;
    const Signe* s = *(*staff)->signes;
    const int32_t nb = (*staff)->nbSignes;
    const bool bas = (s[note].flags & kFlagTigeEnBas) != 0;
    int32_t d = 0;
    int32_t debut = note, fin = note;
    while (debut > 0 && (s[debut - 1].flags & kFlagAccord) != 0) debut--;
    while (fin + 1 < nb && (s[fin].flags & kFlagAccord) != 0) fin++;
    if (fin > debut) {
        // The chord's extreme head on the stem's side: the highest for a stem up.
        int32_t extreme = 0;
        // The side argument is the reverse of the one used for the other head positions, which
        // gives the head at the far end of the chord. The stem has to cross that distance before
        // its own length begins.
        if (GetCoordonneesTeteNoteAccroche(staff, note, bas ? 0 : 1, 0, 1, tablature, ecran, nullptr, &extreme) != 0)
            d = std::abs(extreme - y);
    }
    // The sign block is fetched again because the position call above may have moved it.
    s = *(*staff)->signes;
    const int32_t longueur = ecran != 0 ? GetTailleEcranTigeNote(staff, &s[note], note, 0)
                                        : GetTailleRubanTigeNote(staff, &s[note], note);
    // y grows downwards. With the stem up, y 200, the far head at 180 and a length of 30, the tip
    // is at 200 - 20 - 30 = 150.
    return bas ? y + d + longueur : y - d - longueur;
}

// Gives the stem tips of the two ends of the chain, the points that fix the slope of the whole
// beam. A note without a link returns 0 and writes nothing.
int32_t GetPosFirstLastLiaisonAccroche(PorteeHandle staff, int32_t note, uint8_t accroche, uint8_t tablature,
                                       uint8_t ecran, int32_t* xPremiere, int32_t* yPremiere, int32_t* xDerniere,
                                       int32_t* yDerniere)
{
    PorteeHandle pp = nullptr, pd = nullptr;
    int32_t np = -1, nd = -1;
    if (GetNoteFirstLastLiaisonAccroche(staff, note, &pp, &np, &pd, &nd, nullptr) < 2) return 0;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    GetCoordonneesTeteNoteAccroche(pp, np, TigeBas({pp, np}) ? 1 : 0, accroche != 0 ? 1 : 0, 1, tablature, ecran, &x1,
                                   &y1);
    GetCoordonneesTeteNoteAccroche(pd, nd, TigeBas({pd, nd}) ? 1 : 0, 0, accroche != 0 ? 0 : 1, tablature, ecran, &x2,
                                   &y2);
    if (xPremiere != nullptr) *xPremiere = x1;
    if (yPremiere != nullptr) *yPremiere = AppliqueOffsetTige(pp, np, tablature, ecran, y1);
    if (xDerniere != nullptr) *xDerniere = x2;
    if (yDerniere != nullptr) *yDerniere = AppliqueOffsetTige(pd, nd, tablature, ecran, y2);
    return 1;
}

void TraceTige(PorteeHandle staff, const Signe* signe, int32_t x, int32_t yTete, int32_t yFin)
{
    if (signe == nullptr || signe->hauteur < 0) return;
    // Duration alone does not remove the stem: a half note reaches the limit too, and only a head
    // of shape kFormeValeurSuperieure goes without.
    if (signe->duree >= kDureeBlanche && FormeTeteSigne(*signe) == kFormeValeurSuperieure) return;
    SetForeColorSigne(staff, CouleurSigne(*signe) > 0 ? CouleurSigne(*signe) : CouleurNotesPortee(staff));
    FixeEpaisseurCouleur(LargeurTigeStyle(), -1, 288, -1);
    const bool bas = (signe->flags & kFlagTigeEnBas) != 0;
    const bool deplace = (signe->flags & (kFlagAutreCote | kFlagDeplace)) != 0;
    // The stem starts at an offset from the head's centre line that depends on the head shape, the
    // stem direction and whether the head is displaced to the other side.
    MoveTo(Sature16(x), Sature16(yTete + GetOffsetYEcranTigeFnCorps(FormeTeteSigne(*signe), bas ? 1 : 0, deplace ? 1 : 0)));
    LineTo(Sature16(x), Sature16(yFin));
    PenNormal();
}

// Computes the start, middle and end of the segment that leaves this note. An indexEffet of -1
// uses the note's own effect record, another value picks a record from the staff's table. On a
// late failure porteeDest and noteDest may already be written, so test the result before using
// them.
int32_t CalculeCoordonneesAccroche(uint8_t ecran, PorteeHandle staff, int32_t note, uint8_t tablature,
                                   int16_t indexEffet, BigPt* debut, BigPt* controle, BigPt* fin,
                                   PorteeHandle* porteeDest, int32_t* noteDest)
{
    if (!Valide(staff, note)) return 0;
    const ParamEffet* e = indexEffet != -1 ? nullptr : GetParamEffetIndexNote(staff, note);
    if (indexEffet != -1) {
        // The index is held to both the recorded count and the real size of the block, and a
        // record marked libre is not used.
        const int32_t tenus =
            (*staff)->paramEffets != nullptr ? int32_t(GetTailleHandle((*staff)->paramEffets) / sizeof(ParamEffet)) : 0;
        if (indexEffet >= 0 && indexEffet < std::min<int32_t>(tenus, (*staff)->nbParamEffets)) {
            const ParamEffet* t = reinterpret_cast<const ParamEffet*>(*(*staff)->paramEffets) + indexEffet;
            if (t->libre == 0) e = t;
        }
    }
    if (e == nullptr || e->accroche.idSource <= 0) return 0;
    // Copied because the calls below may move the record it comes from.
    const Accroche a = e->accroche;
    PorteeHandle dest = PorteeDeIndex((*staff)->partition, a.porteeDest);
    const int32_t j = LocIdLiaisonDest(dest, a.idSource, nullptr, 1);
    if (j < 0) return 0;
    if (porteeDest != nullptr) *porteeDest = dest;
    if (noteDest != nullptr) *noteDest = j;
    int32_t xs = 0, xd = 0;
    if (GetCoordonneesTeteNoteAccroche(staff, note, TigeBas({staff, note}) ? 1 : 0, 1, 1, tablature, ecran, &xs,
                                       nullptr) == 0 ||
        GetCoordonneesTeteNoteAccroche(dest, j, TigeBas({dest, j}) ? 1 : 0, 0, 1, tablature, ecran, &xd, nullptr) == 0)
        return 0;
    // The middle is where the left beam count gives way to the right one. From x 100 to 300 with
    // 25 percent it lies at 150.
    const int32_t xc = xs + int32_t(double(xd - xs) * double(a.pourcentMilieu) * 0.01);
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (GetPosFirstLastLiaisonAccroche(staff, note, 1, tablature, ecran, &x1, &y1, &x2, &y2) == 0) return 0;
    int32_t ys, yd, yc;
    // With both ends on one vertical the slope would divide by zero, so the ends keep their own y
    // and the middle takes the average.
    if (x1 == x2) {
        ys = y1;
        yd = y2;
        yc = (y1 + y2) / 2;
    } else {
        // All three points lie on the line between the chain's end tips, not between this
        // segment's own notes, so consecutive segments form one straight beam. With tips at (100,
        // 200) and (300, 240), x 150 gives y 210.
        auto hauteur = [&](int32_t x) { return y1 + LMulDiv(x - x1, y2 - y1, x2 - x1); };
        ys = hauteur(xs);
        yd = hauteur(xd);
        yc = hauteur(xc);
    }
    if (debut != nullptr) *debut = {xs, ys};
    if (controle != nullptr) *controle = {xc, yc};
    if (fin != nullptr) *fin = {xd, yd};
    return 1;
}

// Draws the segment leaving this note, the note's own stem, the destination's stem if nothing else
// will, and the tuplets when the note opens the chain. Returns 0 if there is no segment to draw.
int32_t TraceSegmentAccroche(PorteeHandle staff, int32_t xDebutMesure, int32_t note, uint8_t tablature,
                             int16_t indexEffet)
{
    if (!Valide(staff, note)) return 0;
    PartitionHandle score = (*staff)->partition;
    // This must come before any link or position is read, since it may give the note another
    // successor or make it the last of the chain.
    ReclasseLiaisonsAccroche(staff, note);
    PorteeHandle pp = nullptr;
    int32_t np = -1;
    uint8_t nolet = 0;
    if (GetNoteFirstLastLiaisonAccroche(staff, note, &pp, &np, nullptr, nullptr, &nolet) < 2) return 0;
    BigPt debut{}, controle{}, fin{};
    PorteeHandle dest = nullptr;
    int32_t j = -1;
    if (CalculeCoordonneesAccroche(1, staff, note, tablature, indexEffet, &debut, &controle, &fin, &dest, &j) == 0)
        return 0;
    const ParamEffet* e = GetParamEffetIndexNote(staff, note);
    if (e == nullptr) return 0;
    const Accroche a = e->accroche;
    // The page offset: the system's measure x against the note's own.
    int32_t dx = 0;
    // -32768 means no offset. Otherwise the whole segment moves by the difference: a measure
    // passed at 500 whose own position is 480 shifts all three points by 20.
    if (xDebutMesure != -32768) {
        const int32_t m1 = CvtTempsEnMesure(score, CvtIndexNoteEnTemps(staff, note));
        dx = xDebutMesure - CvtMesureEnPixelEcranDebutMesure(score, m1);
    }
    debut.h += dx;
    controle.h += dx;
    fin.h += dx;

    const Maillon source{staff, note}, premiere{pp, np};
    const int32_t borne = BorneChaine(score);
    int32_t decalage = 0;
    if (a.decaleBarres != 0) {
        // Beside the main stack: as far out as the main stack's extra beams reach.
        Maillon m = premiere, s;
        // The first note after the chain's opening one that is not itself set aside settles the
        // distance, even when it has a single beam and so gives none.
        for (int32_t pas = 0; pas < borne && Suivant(m, &s); pas++) {
            m = s;
            const Accroche* b = Bloc(m);
            if (b == nullptr || b->decaleBarres != 0) continue;
            if (b->nbBarresGauche > 1) {
                int16_t stylo = 0, ecart = 0;
                PrepareTraceBarres(b->epaisseurBarre, b->espaceBarre, false, &stylo, &ecart);
                // With a pen of 4, a gap of 3 and three beams this is 7 * 2 = 14, negated when the
                // source's stem points up.
                decalage = (stylo + ecart) * (b->nbBarresGauche - 1);
                if (!TigeBas(source)) decalage = -decalage;
            }
            break;
        }
    }
    debut.v += decalage;
    controle.v += decalage;
    fin.v += decalage;
    // Extra beams stack upwards, towards the heads, when the chain's first stem points down. A
    // segment set aside takes the opposite direction, away from the main stack.
    const bool versLeHaut = TigeBas(premiere) != (a.decaleBarres != 0);

    const Signe& signe = SigneDe(source);
    SetForeColorSigne(staff, CouleurSigne(signe) > 0 ? CouleurSigne(signe) : CouleurNotesPortee(staff));
    const int32_t retrait = Zoom(a.retraitBarre);
    // Each half has its own beam count. The inset applies to the two outer ends only, so the
    // halves still meet at the middle point.
    const int16_t h1 = TraceBarres(a.epaisseurBarre, a.espaceBarre, a.nbBarresGauche, Sature16(debut.h + retrait),
                                   Sature16(debut.v), Sature16(controle.h), Sature16(controle.v), versLeHaut ? 1 : 0);
    const int16_t h2 = TraceBarres(a.epaisseurBarre, a.espaceBarre, a.nbBarresDroite, Sature16(controle.h),
                                   Sature16(controle.v), Sature16(fin.h - retrait), Sature16(fin.v), versLeHaut ? 1 : 0);

    // The source's stem, which turns to reach the beam; every note but the first keeps the length.
    int32_t yTete = 0;
    if (GetCoordonneesTeteNoteAccroche(staff, note, TigeBas(source) ? 1 : 0, 1, 1, tablature, 1, nullptr, &yTete) != 0) {
        Signe& s = SigneDe(source);
        const bool bas = yTete < debut.v;
        // The direction is stored in the score, not just used for drawing: a head above the beam
        // gets its stem down. versLeHaut was computed before this on purpose of order, because the
        // source may be the first note whose flag it reads.
        s.flags = uint16_t(bas ? (s.flags | kFlagTigeEnBas) : (s.flags & ~kFlagTigeEnBas));
        // When the beams stack away from the head, the stem must run past the main beam to reach
        // the outermost one. With the beam at 300, a stack height of 14 and the head above, it
        // ends at 314.
        const bool allonge = (!bas && versLeHaut) || (bas && !versLeHaut);
        // The beam line is derived from the stem tip of the first note, so rewriting that length
        // here would move the beam at the next drawing. The others follow the line, their length
        // limited to 0 to 127 to fit its byte.
        if (source != premiere) {
            const int32_t ecart = std::min<int32_t>(std::abs(yTete - debut.v), INT16_MAX);
            s.miseEnPage1[2] = uint8_t(std::clamp<int32_t>(GetTailleTigeFnEcran(staff, short(ecart)), 0, 127));
        }
        const int32_t bout = debut.v + (allonge ? (bas ? h1 : -h1) : 0);
        TraceTige(staff, &SigneDe(source), debut.h, yTete, bout);
    }

    // The destination's stem, when no further segment draws it.
    Maillon apres;
    const Maillon destination{dest, j};
    // A destination that is the source of another segment normally has its stem drawn with that
    // segment. It is drawn here at the end of the chain, or when GetInfoNoteLiee reports something
    // for it.
    if (!Suivant(destination, &apres) || GetInfoNoteLiee(dest, j, nullptr, nullptr, nullptr, nullptr) != 0) {
        int32_t y = 0;
        if (GetCoordonneesTeteNoteAccroche(dest, j, TigeBas(destination) ? 1 : 0, 0, 1, tablature, 1, nullptr, &y) != 0) {
            const bool bas = y < fin.v;
            const int32_t bout = fin.v + (bas && !versLeHaut ? h2 : 0);
            // Unlike the source, the destination is turned on a copy, so its stored direction does
            // not change.
            Signe copie = SigneDe(destination);
            copie.flags = uint16_t(bas ? (copie.flags | kFlagTigeEnBas) : (copie.flags & ~kFlagTigeEnBas));
            TraceTige(dest, &copie, fin.h, y, bout);
        }
    }

    // The chain's tuplets, once, from its first note.
    if (nolet != 0 && source == premiere) {
        TextFontMusicale(staff, short((*staff)->affichage.tailleSymboles * GetTaillePourcentSigne(signe) / 100));
        struct Bout {
            int32_t x, y;
        };
        auto pointe = [&](const Maillon& m) -> Bout {
            int32_t x = 0, y = 0;
            GetCoordonneesTeteNoteAccroche(m.portee, m.note, TigeBas(m) ? 1 : 0, 0, 1, tablature, 1, &x, &y);
            return {x + dx, AppliqueOffsetTige(m.portee, m.note, tablature, 1, y)};
        };
        Maillon groupe = premiere, dernier = premiere, m = premiere;
        auto ferme = [&]() {
            const Nuplet n = NupletSigne(SigneDe(groupe));
            // A group without a tuplet is passed over, which lets the loop close every group in
            // the same way.
            if (NupletN(n) <= 1) return;
            const Bout b1 = pointe(groupe), b2 = pointe(dernier);
            TraceMultipleTuplet(1, Sature16(b1.x), Sature16(b1.y), Sature16(b2.x), Sature16(b2.y), TigeBas(groupe), 0, &n);
        };
        for (int32_t pas = 0; pas < borne; pas++) {
            Maillon s;
            if (!Suivant(m, &s)) break;
            const Accroche* b = Bloc(m);
            // A group ends where the note before asks for a cut or where the tuplet value differs
            // from that of the group's first note. If three notes share a value and the fourth
            // does not, the bracket spans the first to the third.
            const bool coupe = b == nullptr || b->coupeTuplet != 0 || SigneDe(s).nuplet[0] != SigneDe(groupe).nuplet[0];
            // The group is closed before dernier moves on, so its bracket ends on the note before
            // the cut. The call after the loop closes the last group, which no cut ends.
            if (coupe) {
                ferme();
                groupe = s;
            }
            dernier = s;
            m = s;
        }
        ferme();
    }
    return 1;
}

// True when the next note of the chain starts at or after temps; a note with no successor gives
// false.
bool AccrocheVersTemps(PorteeHandle staff, int32_t note, int32_t temps)
{
    if (!Valide(staff, note)) return false;
    Maillon s;
    return Suivant({staff, note}, &s) && CvtIndexNoteEnTemps(s.portee, s.note) >= temps;
}

// Chooses the beam counts on both halves of the segment from A to B, and on the outer sides of the
// two notes, from their durations and the counts already set on the neighbours. Any output may be
// null, and none is written if either note is not valid.
void CalculeNbBarresDefautLiaisonAccroche(PorteeHandle porteeA, int32_t noteA, PorteeHandle porteeB, int32_t noteB,
                                          int16_t* exterieurAvant, int16_t* pourcentAvant, int16_t* gauche,
                                          int16_t* droite, int16_t* milieu, int16_t* exterieurApres,
                                          int16_t* pourcentApres)
{
    if (!Valide(porteeA, noteA) || !Valide(porteeB, noteB)) return;
    const Maillon A{porteeA, noteA}, B{porteeB, noteB};
    // -2 stands for no neighbour; being below the neighbour counts it is compared with, it makes a
    // note put its extra beams inside the segment.
    int32_t p = -2, q = -2;
    Maillon m;
    if (Precedent(A, &m))
        if (const Accroche* b = Bloc(m)) p = b->nbBarresGauche;
    // A note leads on only through hook data of its own; without it the note after B counts as
    // having none.
    if (Suivant(B, &m))
        if (const Accroche* b = Bloc(m); b != nullptr && b->idSource > 0) q = b->nbBarresDroite;
    int32_t d = 0, dd = 0;
    int32_t dureeA = SigneDe(A).duree, dureeB = SigneDe(B).duree;
    // When this answers, the duration it supplies replaces the sign's own and the neighbour on the
    // outer side is ignored; B is treated likewise below.
    if (GetInfoNoteLiee(porteeA, noteA, nullptr, nullptr, nullptr, &dd) != 0) {
        dureeA = dd;
        p = -2;
    }
    if (GetInfoNoteLiee(porteeB, noteB, nullptr, &d, nullptr, nullptr) != 0) {
        dureeB = d;
        q = -2;
    }
    const int32_t nA = GetNbBarresSelonDureeNote(dureeA, SigneDe(A).nuplet[0]);
    const int32_t nB = GetNbBarresSelonDureeNote(dureeB, SigneDe(B).nuplet[0]);
    int32_t exterieur, g;
    // A's extra beams go to the side that can carry them. If the note before has 2, A has 2 and B
    // has 1, the outer side takes 2 and the segment starts with 1.
    if (p < nB && p < nA) exterieur = p, g = nA;
    else if (p < nB) exterieur = g = nA;
    else if (nA >= nB) exterieur = nA, g = nB;
    else exterieur = g = nA;
    int32_t dr, exterieurR;
    // The same choice for B. With 1 beam on the left and 2 for B, no note after gives 2 on the
    // right half, while a following count of 2 leaves the right half at 1 and puts 2 beyond B.
    if (q <= g && q <= nB) dr = nB, exterieurR = q;
    else if (q <= g) dr = exterieurR = nB;
    else if (nB > g) dr = g, exterieurR = nB;
    else dr = exterieurR = nB;
    if (exterieur == g) {
        if (p < dr) exterieur = p;
        else g = dr;
    }
    if (exterieurR == dr && q <= g) {
        dr = exterieurR;
        exterieurR = q;
    } else if (exterieurR == dr && q > g) {
        dr = g;
    }
    // The side with fewer beams gets the longer part: 1 on the left and 2 on the right change over
    // at 75 percent, so the second beam covers the last quarter.
    auto pourcent = [](int32_t u, int32_t v) -> int16_t { return u > v ? 25 : (u == v ? 50 : 75); };
    if (exterieurAvant != nullptr) *exterieurAvant = int16_t(exterieur);
    if (pourcentAvant != nullptr) *pourcentAvant = pourcent(p, exterieur);
    if (gauche != nullptr) *gauche = int16_t(g);
    if (droite != nullptr) *droite = int16_t(dr);
    if (milieu != nullptr) *milieu = pourcent(g, dr);
    if (exterieurApres != nullptr) *exterieurApres = int16_t(exterieurR);
    if (pourcentApres != nullptr) *pourcentApres = pourcent(exterieurR, q);
}

void RegisterCrossStaffHookScoreHooks()
{
    gScoreUpcalls.calculeNbBarresDefautLiaisonAccroche = [](PorteeHandle source, int32_t i, PorteeHandle dest,
                                                            int32_t j) {
        // These values stand if the calculation writes nothing, which happens when either note is
        // not valid.
        int16_t g = 1, d = 1, m = 50;
        CalculeNbBarresDefautLiaisonAccroche(source, i, dest, j, nullptr, nullptr, &g, &d, &m, nullptr, nullptr);
        // A segment's settings live on its source note, so the destination's record is not
        // touched.
        if (ParamEffet* e = GetParamEffetIndexNote(source, i)) {
            e->accroche.nbBarresGauche = g;
            e->accroche.nbBarresDroite = d;
            e->accroche.pourcentMilieu = m;
        }
    };
    gScoreUpcalls.reclasseLiaisonsAccroche = [](PorteeHandle staff, int32_t note) {
        ReclasseLiaisonsAccroche(staff, note);
    };
}
