// Grace notes, trills, repetitions, runs and two-note tremolos written out for the sequencer.
#include "playback/performance/ornaments.h"

#include "platform/graphics/zoom.h"
#include "playback/sequencer/note_scheduling.h"
#include "playback/sequencer/output_devices.h"
#include "score/editing/links.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Length of a quarter note. The effect records give their periods in 256ths of it, so 64 stands
// for 10080.
constexpr int32_t kNoire = 40320;

int8_t Hauteur(int v) { return int8_t(std::clamp(v, 0, 127)); }
// 255 means no velocity of its own and becomes -1, the value passed wherever an entry states none.
int8_t Velocite(uint8_t v) { return v == 255 ? int8_t(-1) : int8_t(std::min<int>(v, 127)); }
// The flag on an entry ties it to the next one, so the last note of a chord does not carry it.
bool AvecSuivante(const Signe& s) { return (s.flags & kFlagAccord) != 0; }

Signe Grace(int touche, uint8_t velocite, bool avecSuivante, int32_t duree)
{
    Signe s;
    std::memset(&s, 0, sizeof s);
    s.hauteur = int8_t(uint8_t(touche));
    s.velocite = velocite;
    s.flags = avecSuivante ? kFlagAccord : 0;
    s.duree = duree;
    return s;
}

int32_t LongueurGrace(int32_t u, const GraceNote& g)
{
    // The low six bits count halvings: with u at 40320, a 2 gives 10080. From 32 up the result is
    // 0, because shifting a 32-bit value that far is undefined.
    int decalage = g.octet5 & 63;
    return decalage >= 32 ? 0 : u >> decalage;
}

uint8_t VelociteGrace(const GraceNote& g) { return int8_t(g.octet6) < 0 ? 255 : g.octet6; }

int32_t DebutAccord(PorteeHandle staff, int32_t i)
{
    while (i > 0 && AvecSuivante((*(*staff)->signes)[i - 1])) i--;
    return i;
}

// The black keys (pitch classes 1, 3, 6, 8, 10) and the white ones.
constexpr uint16_t kNoires = 0x54A;
// Bit n stands for pitch class n, with C at bit 0; the two masks share no bit and together cover
// all twelve.
constexpr uint16_t kBlanches = 0xAB5;

}  // namespace

// Shares the length L between the grace notes before, the turn and the grace notes after, in that
// order of priority; T is the time already taken. avant needs kNbGraceNotes + 4 places and apres
// kNbGraceNotes.
void ConstruitTableauAppoggiaturesAJouer(const ParamEffet* effet, int32_t L, int32_t noire, int16_t touche,
                                         short* nbAvant, Signe* avant, short* nbApres, Signe* apres)
{
    *nbAvant = 0;
    *nbApres = 0;
    if (effet == nullptr) return;
    int32_t u = LMulDiv(noire, effet->valeur32, 256);
    const GraceNote* g = effet->graceNotes;
    int dernierAvant = -1;
    for (int k = 0; k < kNbGraceNotes; k++)
        if (g[k].utilisee && g[k].sorte == 0) dernierAvant = k;
    int32_t T = 0;
    for (int k = 0; k < kNbGraceNotes; k++) {
        if (!g[k].utilisee || g[k].sorte != 0) continue;
        int32_t l = LongueurGrace(u, g[k]);
        // A grace note tied to the next takes no time of its own, so a chord counts once, at its
        // last note. The last one before the note counts even if tied, having nothing to lean on.
        bool compte = k == dernierAvant || g[k].octet7 == 0;
        if (compte) T += l;
        if (T > L) break;
        avant[(*nbAvant)++] = Grace(touche + g[k].decalage, VelociteGrace(g[k]), g[k].octet7 != 0, l);
    }
    if (effet->gruppetto) {
        int32_t u2 = LMulDiv(noire, effet->paramGruppetto, 256);
        for (int k = 0; k < 4; k++) {
            // 127 marks an unused step of the turn. The test is strict, so a turn never uses up
            // the whole length.
            if (effet->intervallesGruppetto[k] == 127 || u2 + T >= L) continue;
            avant[(*nbAvant)++] = Grace(touche + effet->intervallesGruppetto[k], 255, false, u2);
            T += u2;
        }
    }
    // Read from last to first and inserted at the front, which keeps apres in playing order; when
    // room runs out, the ones nearest the note's end are those kept.
    for (int k = kNbGraceNotes - 1; k >= 0; k--) {
        if (!g[k].utilisee || g[k].sorte == 0) continue;
        int32_t l = LongueurGrace(u, g[k]);
        bool compte = *nbApres > 0 && g[k].octet7 == 0;
        if (compte) T += l;
        if (T > L) break;
        std::copy_backward(apres, apres + *nbApres, apres + *nbApres + 1);
        apres[0] = Grace(touche + g[k].decalage, VelociteGrace(g[k]), g[k].octet7 != 0, l);
        (*nbApres)++;
    }
}

void CvtParamEffetEnOrnements(const ParamEffet* e, ParamOrnements* o)
{
    // The cleared run fields leave sorteTrait at 0, so AjouteOrnements skips its run branch for
    // these records.
    std::memset(o, 0, sizeof *o);
    if (e == nullptr) return;
    o->trille = e->trille;
    o->trilleSurAuxiliaire = e->paramTrille[0];
    o->periodeTrille = e->paramTrille[1];
    o->longueurTrille = e->paramTrille[2];
    o->intervalleTrille = e->intervalleTrille;
    // A one-note tremolo repeats the note at its period.
    o->repetition = e->tremolo;
    o->periodeRepetition = e->valeurTremolo;
    // stub: runs have no field in the effect record yet; the expansion takes them from here.
}

// Writes the ornaments and narrows the caller's span to what is left for the note itself. It
// returns 1 only for a repetition, where the note has already been written as its repeats.
short AjouteOrnements(ZoneOrgane* zone, int32_t index, const Signe* signe, const ParamOrnements& o, short nbAvant,
                      const Signe* avant, short nbApres, const Signe* apres, uint32_t* debutOut, uint32_t* finOut)
{
    // 64-bit signed, so that taking lengths off the end may go below 0 without wrapping; the
    // results are clamped before they are stored.
    int64_t debut = *debutOut, fin = *finOut;
    int64_t L = fin - debut;
    auto entree = [&](uint8_t sorte, int8_t hauteur, int8_t velocite, int64_t a, int64_t b) {
        AjouteEntreeNote(zone, index, sorte, hauteur, velocite, uint32_t(a), uint32_t(b));
    };
    for (short k = 0; k < nbAvant; k++) {
        entree(1, Hauteur(uint8_t(avant[k].hauteur)), Velocite(avant[k].velocite), debut, debut + avant[k].duree);
        // Notes of one chord share a start; the start moves on only after the chord's last note.
        if (k == nbAvant - 1 || !AvecSuivante(avant[k])) debut += avant[k].duree;
    }
    // Works backwards from the end: each chord ends where the following one begins.
    for (short k = short(nbApres - 1); k >= 0; k--) {
        entree(1, Hauteur(uint8_t(apres[k].hauteur)), Velocite(apres[k].velocite), fin - apres[k].duree, fin);
        if (k == 0 || !AvecSuivante(apres[k - 1])) fin -= apres[k].duree;
    }
    int pitch = HauteurJoueeSigne(signe);
    if (o.trille) {
        int64_t P = LMulDiv(o.periodeTrille, kNoire, 256), H = P / 2;
        // A minimum period of 2 keeps the trill loop advancing.
        if (P <= 1) {
            P = 2;
            H = 1;
        }
        H = std::min<int64_t>(H, 2520);
        // A percentage of the time left after the grace notes; 0 trills to the end.
        int64_t E = o.longueurTrille != 0 ? debut + (fin - debut) * o.longueurTrille / 100 : fin;
        int8_t aux = Hauteur(pitch + o.intervalleTrille);
        if (E - debut >= (o.trilleSurAuxiliaire ? H + P : H + 2 * P)) {
            if (o.trilleSurAuxiliaire) {
                entree(1, aux, -1, debut, debut + P);
                debut += P;
            }
            // Keeps at least H for the main note, which is held from the new start. With P 5040, H
            // 2520 and 40320 to fill, three pairs are written and the last 10080 are held.
            while (E - debut >= H + 2 * P) {
                entree(1, -1, -1, debut, debut + P);
                entree(1, aux, -1, debut + P, debut + 2 * P);
                debut += 2 * P;
            }
        }
    } else if (o.repetition && o.periodeRepetition != 0) {
        int64_t P = std::max<int64_t>(2, LMulDiv(o.periodeRepetition, kNoire, 256));
        while (fin - debut > P) {
            entree(1, -1, -1, debut, debut + P);
            debut += P;
        }
        // A remainder of at least half a period becomes a last, shorter repeat; anything less is
        // left silent.
        if (fin - debut >= P / 2) entree(0, -1, -1, debut, fin);
        *debutOut = uint32_t(debut);
        *finOut = uint32_t(fin);
        return 1;
    } else if ((o.sorteTrait == 1 || o.sorteTrait == 3) && std::abs(o.etendueTrait) - 1 >= 1) {
        // The run stops short of its far pitch: an extent of 12 from 60 covers 61 to 71.
        int S = std::abs(o.etendueTrait) - 1;
        int sens = o.etendueTrait > 0 ? 1 : -1;
        int hauteurs[128];
        int N = 0;
        // The starting key picks the mask: from 60, a white key, kind 3 keeps 62, 64, 65, 67, 69
        // and 71. The double modulo keeps the class positive for a negative pitch.
        uint16_t masque = ((kNoires >> (((pitch % 12) + 12) % 12)) & 1) ? kNoires : kBlanches;
        for (int k = 1; k <= S && N < 128; k++) {
            int h = pitch + sens * k;
            if (h < 0 || h > 127) break;
            if (o.sorteTrait == 1 || ((masque >> (h % 12)) & 1)) hauteurs[N++] = h;
        }
        if (N > 0 && o.traitEnsemble) {
            if (L > 1) {
                for (int k = 0; k < N; k++) entree(1, int8_t(hauteurs[k]), -1, debut, debut + L);
                // The run's notes sound in the note's place.
                fin = debut;
            }
        } else if (N > 0) {
            int64_t s0 = debut + LMulDiv(o.decalageTrait, kNoire, 256);
            // One share more than the run has notes, the first being for the main note: 3 notes
            // over 40320 give steps of 10080, with the run starting at 10080. If the steps are too
            // small, the note keeps its whole span.
            int64_t pas = (fin - s0) / (N + 1);
            if (pas > 1) {
                for (int k = 1; k <= N; k++) entree(1, int8_t(hauteurs[k - 1]), -1, s0 + k * pas, s0 + (k + 1) * pas);
                fin = s0 + pas;
            }
        }
    }
    *debutOut = uint32_t(std::max<int64_t>(debut, 0));
    *finOut = uint32_t(std::max<int64_t>(fin, 0));
    return 0;
}

short AddOrnementsNote(PorteeHandle staff, ZoneOrgane* zone, int32_t index, Signe* signe, uint32_t* debut,
                       uint32_t* fin)
{
    ParamEffet* e = GetParamEffetIndexNote(staff, index);
    if (e == nullptr) return 0;
    ParamOrnements o;
    CvtParamEffetEnOrnements(e, &o);
    // Four places beyond the grace notes leave room for the turn.
    Signe avant[kNbGraceNotes + 4], apres[kNbGraceNotes];
    short nbAvant = 0, nbApres = 0;
    ConstruitTableauAppoggiaturesAJouer(e, int32_t(*fin - *debut), kNoire, HauteurJoueeSigne(signe), &nbAvant, avant, &nbApres, apres);
    return AjouteOrnements(zone, index, signe, o, nbAvant, avant, nbApres, apres, debut, fin);
}

short AddTremoloNote(PorteeHandle staff, ZoneOrgane* zone, int32_t index, Signe*, uint32_t debut, uint32_t fin)
{
    // The tremolo's record may hang on any note of the chord, so the search starts from its first
    // note whichever one was asked for.
    int32_t premier = DebutAccord(staff, index);
    const ParamEffet* t = nullptr;
    for (int32_t j = premier; j < (*staff)->nbSignes; j++) {
        const ParamEffet* r = GetParamEffetIndexNote(staff, j);
        if (r != nullptr && r->accroche.idSource > 0 && r->accroche.tremolo) {
            t = r;
            break;
        }
        if (!AvecSuivante((*(*staff)->signes)[j])) break;
    }
    // A tremolo start without its record writes nothing.
    if (t == nullptr) return 1;
    int k = std::max(t->accroche.nbBarresGauche, t->accroche.nbBarresDroite);
    // Each bar halves the stroke: 3 bars give 5040. The shifts are capped to stay within the width
    // of their types.
    int64_t P = k >= 0 ? kNoire >> std::min(k, 30) : int64_t(kNoire) << std::min(-k, 16);
    P = std::max<int64_t>(P, 1);
    // The tremolo also covers the partner chord's time, taken as equal to the length of this
    // chord's first note.
    int64_t E = int64_t(fin) + (*(*staff)->signes)[premier].duree;
    // This chord takes every other stroke and leaves the gaps to its partner. A stroke is written
    // only if more than half a stroke remains after it for the answer.
    for (int64_t p = debut; E * 2 > 2 * p + 3 * P; p += 2 * P) AjouteEntreeNote(zone, index, 0, -1, -1, uint32_t(p), uint32_t(p + P));
    // Each note of the chord writes its own strokes, but only the first writes the partner's;
    // otherwise they would be repeated for every chord note.
    if (index != premier) return 1;
    PartitionHandle score = (*staff)->partition;
    int16_t indexPartenaire = t->accroche.porteeDest;
    int32_t id = t->accroche.idSource;
    if (score == nullptr || indexPartenaire < 0 || indexPartenaire >= (*score)->nbPortees) return 1;
    PorteeHandle autre = (*score)->portees[indexPartenaire];
    int32_t q = LocIdLiaisonDest(autre, id, nullptr, 1);
    if (q < 0) return 1;
    q = DebutAccord(autre, q);
    for (int32_t j = q; j < (*autre)->nbSignes; j++) {
        const Signe& s = (*(*autre)->signes)[j];
        if (uint8_t(s.hauteur) < 128) {
            // An index is only meaningful within its own staff, so a partner on another staff is
            // entered under this note with its pitch and velocity spelled out; on the same staff
            // its own index is enough.
            bool ailleurs = autre != staff;
            int32_t qui = ailleurs ? index : j;
            uint8_t sorte = ailleurs ? 1 : 0;
            int8_t h = ailleurs ? Hauteur(HauteurJoueeSigne(&s)) : int8_t(-1);
            int8_t v = ailleurs ? int8_t(std::min<int>(s.velocite, 127)) : int8_t(-1);
            int64_t p = debut;
            for (; E > p + 2 * P; p += 2 * P) AjouteEntreeNote(zone, qui, sorte, h, v, uint32_t(p + P), uint32_t(p + 2 * P));
            // The last answer is cut at the tremolo's end, and left out if under half a stroke
            // remains.
            if (E - (p + P) >= P / 2) AjouteEntreeNote(zone, qui, sorte, h, v, uint32_t(p + P), uint32_t(E));
        }
        if (!AvecSuivante(s)) break;
    }
    return 1;
}
