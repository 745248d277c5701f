// The repeat and jump records of a score: the predefined kinds, the sorted array, adding, finding,
// deleting and renumbering records, and the $ codes of their texts.
#include "score/repeats/repeats.h"

#include "platform/core/notation_hooks.h"
#include "platform/graphics/zoom.h"
#include "score/measure_table.h"
#include "score/repeats/played_measures.h"
#include "score/conversions/time_conversions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kTagRuptures = FourCC('T', '0', '9', '8');

constexpr TextStyle kStyleRupture = {20, 2, 12, {0, 0, 0}};  // Times, italic, 12, black

// The record starts zeroed, so the copy can stop at 127 bytes and still leave a terminator, and
// the fields not passed here (measure, volta passes, pass counter, dx, colour) stay 0.
constexpr Rupture Predef(const char* texte, int32_t position, int32_t barre, int32_t action, int16_t cible = 0,
                         int32_t al = 0, int32_t regle = 0, int16_t nbPassages = 0, int16_t dy = 0)
{
    Rupture r{};
    for (int i = 0; texte[i] != 0 && i < kTailleTexteRupture - 1; i++) r.texte[i] = texte[i];
    r.style = kStyleRupture;
    r.position = position;
    r.barre = barre;
    r.action = action;
    r.cible = cible;
    r.al = al;
    r.regle = regle;
    r.nbPassages = nbPassages;
    r.dy = dy;
    return r;
}

// Predef has no parameter for the pass flags, so the first pass is flagged here. With that flag,
// the text "$[$#" expands to "1.".
Rupture PredefVolta()
{
    Rupture r = Predef("$[$#", kRuptureDebut, 0, kActionDebutVolta, 0, 0, kRegleVolta);
    r.passagesVolta[0] = 1;
    return r;
}

// Counts the records that can really be read: the stored count, limited to the whole records the
// block holds. With a count of 5 and a block of 3 records it gives 3, so a loop bounded by it
// stays inside the block. A null score or a missing array counts as 0.
int32_t Nb(PartitionHandle score)
{
    if (score == nullptr || (*score)->ruptures == nullptr) return 0;
    int32_t tenus = int32_t(GetTailleHandle((*score)->ruptures) / sizeof(Rupture));
    return std::clamp<int32_t>((*score)->nbRuptures, 0, tenus);
}

// The measure a record counts for when searched by bar line: end-of-measure records belong to the
// bar line before the next measure.
int32_t MesureBarre(const Rupture& r) { return r.position == kRuptureFin ? r.mesure + 1 : r.mesure; }

// The text's codes: whether the text holds "$x" (case ignored), stepping over "$$" and every
// other dollar pair.
bool ContientCode(const char* texte, char code)
{
    // Setting bit 0x20 on both sides makes the comparison ignore case. Skipping the character
    // after each dollar keeps "$$N" from being read as "$N": the pair is a literal dollar and the
    // N is plain text. A dollar at the very end is no code.
    for (size_t i = 0; texte[i] != 0; i++) {
        if (texte[i] != '$') continue;
        if (texte[i + 1] == 0) return false;
        if ((texte[i + 1] | 0x20) == (code | 0x20)) return true;
        i++;
    }
    return false;
}

// Compacts the text in place: j never passes i, so no byte is overwritten before it is read. Other
// dollar pairs are copied whole, which keeps their second character from being mistaken for the
// start of a code. Removing N from "$C$N" leaves "$C".
void RetireCode(char* texte, char code)
{
    size_t j = 0;
    for (size_t i = 0; texte[i] != 0;) {
        if (texte[i] == '$' && texte[i + 1] != 0) {
            if ((texte[i + 1] | 0x20) == (code | 0x20)) {
                i += 2;
                continue;
            }
            texte[j++] = texte[i++];
            texte[j++] = texte[i++];
            continue;
        }
        texte[j++] = texte[i++];
    }
    texte[j] = 0;
}

// Appends or prepends a code; nothing when the field would overflow (the text stays whole).
void AjouteFin(char* texte, const char* ajout)
{
    // The strict comparison keeps one byte for the terminator: at most 127 bytes of text fit in
    // the field. The terminator is copied along with the addition.
    size_t n = std::strlen(texte), a = std::strlen(ajout);
    if (n + a < size_t(kTailleTexteRupture)) std::memcpy(texte + n, ajout, a + 1);
}

void AjouteDebut(char* texte, const char* ajout)
{
    // The old text moves first, terminator included, and with memmove because source and
    // destination overlap. Only then is the front free for the addition.
    size_t n = std::strlen(texte), a = std::strlen(ajout);
    if (n + a >= size_t(kTailleTexteRupture)) return;
    std::memmove(texte + a, texte, n + 1);
    std::memcpy(texte, ajout, a);
}

// "$N" after every "$S" of the text; false when there is none or the field is too short.
bool InsereNApresS(char* texte)
{
    // An insertion turns two bytes into four, so a text of 127 bytes grows to at most 253, and the
    // doubled buffer holds the result with its terminator.
    char copie[kTailleTexteRupture * 2];
    size_t j = 0;
    bool trouve = false;
    for (size_t i = 0; texte[i] != 0 && j < sizeof(copie) - 3;) {
        if (texte[i] == '$' && texte[i + 1] != 0) {
            bool segno = (texte[i + 1] | 0x20) == 's';
            copie[j++] = texte[i++];
            copie[j++] = texte[i++];
            if (segno) {
                copie[j++] = '$';
                copie[j++] = 'N';
                trouve = true;
            }
            continue;
        }
        copie[j++] = texte[i++];
    }
    copie[j] = 0;
    // The text is rewritten only when the longer version fits in the field with its terminator;
    // otherwise it stays as it was.
    if (!trouve || j >= size_t(kTailleTexteRupture)) return trouve;
    std::memcpy(texte, copie, j + 1);
    return true;
}

// Highest 0-based pass flagged. The result 0 means either that only the first pass is flagged or
// that none is, and callers add 1 to get the pass of the next ending.
int PlusHautPassage(const Rupture& r)
{
    for (int i = kNbPassagesVolta - 1; i >= 1; i--)
        if (r.passagesVolta[i] != 0) return i;
    return 0;
}

int16_t LargeurBarre(int32_t barre)
{
    if (barre == 6) return 24;
    if (barre == 5 || barre == 7 || barre == 8) return 16;
    return 4;
}

// The entry of a measure, or null when the table is missing, the measure is out of range, or the
// block is too short for it. Checking the block size as well as the count guards against a count
// that is ahead of the allocation. The pointer leads into the table's block, so use it before
// anything can resize that table.
EltMesure* Elt(PartitionHandle score, short mesure)
{
    if ((*score)->tabEltMesure == nullptr || mesure < 0 || mesure >= (*score)->nbEltMesure) return nullptr;
    if (uint32_t(mesure + 1) * sizeof(EltMesure) > GetTailleHandle(reinterpret_cast<Handle>((*score)->tabEltMesure)))
        return nullptr;
    return &(*(*score)->tabEltMesure)[mesure];
}

// A new bar line needs room: the margin on its side grows to its width (24 for a repeat start,
// 16 for the other heavy bar lines, kept in points).
void ElargitMarges(PartitionHandle score, const Rupture& r)
{
    if (r.barre == 0 || r.barre == -1) return;
    EltMesure* e = Elt(score, r.mesure);
    if (e == nullptr) return;
    int16_t largeur = LargeurBarre(r.barre);
    if (r.position == kRuptureSurBarre || r.position == kRuptureDebut) {
        // On the left, a margin found too small goes straight to 16 for every kind but the repeat
        // start. A double bar line needs 4: a margin of 2 becomes 16, while a margin of 10 is
        // kept.
        if (e->margeGauche < largeur) e->margeGauche = r.barre == 6 ? 24 : 16;
    } else if (r.position == kRuptureFin) {
        if (e->margeDroite < largeur) e->margeDroite = largeur;
    }
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
}

void RetrecitMarges(PartitionHandle score, const Rupture& r)
{
    if (r.barre == -1) return;
    EltMesure* e = Elt(score, r.mesure);
    if (e == nullptr) return;
    int16_t largeur = LargeurBarre(r.barre);
    if (r.position == kRuptureSurBarre || r.position == kRuptureDebut) {
        // A reduced left margin stops at 16: removing a repeat start from a margin of 24 gives 16,
        // not 0. The right margin has no such floor, so removing a repeat end from 20 leaves 4.
        if (e->margeGauche >= largeur) e->margeGauche = int16_t(std::max<int32_t>(16, e->margeGauche - largeur));
    } else if (r.position == kRuptureFin) {
        if (e->margeDroite >= largeur) e->margeDroite = int16_t(e->margeDroite - largeur);
    }
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
}

// Appends bytes to the expanded text, never cutting a UTF-8 character.
struct Sortie {
    // The size counts the terminator, while n counts only the text bytes written so far.
    char* d;
    size_t taille;
    size_t n = 0;
    // Stays set once a piece did not fit, so later and shorter pieces are dropped too. The output
    // is therefore a plain beginning of the full text, with no gap in the middle.
    bool plein = false;
    void Ajoute(const char* s, size_t len)
    {
        if (plein || taille == 0) return;
        if (n + len >= taille) {
            plein = true;
            return;
        }
        std::memcpy(d + n, s, len);
        n += len;
        d[n] = 0;
    }
    void Ajoute(const char* s) { Ajoute(s, std::strlen(s)); }
};

const char* Ordinal(int n)
{
    // The last two digits come first because 11, 12 and 13 take "th" although they end in 1, 2 and
    // 3; 111 follows the same rule, while 21 gives "st".
    int d = n % 100;
    if (d >= 11 && d <= 13) return "th";
    switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}
}  // namespace

// The position in this table is the `sorte` number callers pass. AjouteRuptureEnMesure tests 5 to
// 8, 9 and 21 by value, so moving or inserting an entry means changing those tests too. The -1
// target of the segno and coda is a placeholder, replaced by a free number when the sign is added.
const Rupture TabPredefRupture[kNbRupturesPredefinies] = {
    Predef("", kRuptureSurBarre, 0, kActionAucune),
    Predef("", kRuptureSurBarre, 5, kActionDepart),
    Predef("", kRuptureFin, 7, kActionFinMusique),
    Predef("", kRuptureDebut, 6, kActionDebutReprise),
    Predef("", kRuptureFin, 8, kActionFinReprise, 0, 0, kRegleJusquA, 1),
    Predef("", kRuptureSurBarre, 1, kActionAucune),
    Predef("", kRuptureSurBarre, 3, kActionAucune),
    Predef("", kRuptureSurBarre, 4, kActionAucune),
    Predef("", kRuptureSurBarre, 2, kActionAucune),
    PredefVolta(),
    Predef("$]", kRuptureFin, 0, kActionFinVolta, 0, 0, 0, 0, -2),
    Predef("$S", kRuptureDessus, 0, kActionSegno, -1),
    Predef("$C", kRuptureDessus, 0, kActionCoda, -1),
    Predef("Fine", kRuptureFin, 0, kActionFine, 0, 0, kRegleAl),
    Predef("Da $C", kRuptureFin, 0, kActionToCoda, 0, 0, kRegleAl),
    Predef("Da Capo", kRuptureFin, 0, kActionDaCapo, 0, 0, kRegleJusquA, 0),
    Predef("Dal Segno $S", kRuptureFin, 0, kActionDalSegno),
    Predef("Da Capo Al Fine", kRuptureFin, 0, kActionDaCapo, 0, 2, kRegleJusquA, 0),
    Predef("Dal Segno $S Al Fine", kRuptureFin, 0, kActionDalSegno, 0, 2),
    Predef("Da Capo Al Coda $C", kRuptureFin, 0, kActionDaCapo, 0, 1, kRegleJusquA, 0),
    Predef("Dal Segno $S Al Coda $C", kRuptureFin, 0, kActionDalSegno, 0, 1),
    Predef("", kRuptureDebut, 9, kActionAucune),
};

// The pointer leads into a block that NewRupture and DeleteRupture resize, so callers fetch it
// again after either one. A null result goes with a count of 0, which is why loops bounded by Nb
// need no null test of their own.
Rupture* GetRuptures(PartitionHandle score)
{
    if (Nb(score) == 0) return nullptr;
    return reinterpret_cast<Rupture*>(*(*score)->ruptures);
}

short NewRupture(PartitionHandle score)
{
    if (score == nullptr) return -1;
    int32_t n = Nb(score);
    // Indexes and the stored count are 16-bit, so the array stops at 32767 records.
    if (n >= INT16_MAX) return -1;
    Handle h = (*score)->ruptures;
    uint32_t taille = uint32_t(n + 1) * sizeof(Rupture);
    if (h == nullptr) {
        h = NewHandleMemClear(taille, kTagRuptures);
        if (h == nullptr) return -1;
        (*score)->ruptures = h;
    } else if (!RetailleHandle(h, int32_t(taille))) {
        // When growing fails, the count has not been touched yet and the existing records remain
        // in use.
        return -1;
    }
    // Growing a block does not promise cleared bytes, so the new record is zeroed here. The count
    // is raised last, once the record is ready.
    std::memset(reinterpret_cast<Rupture*>(*h) + n, 0, sizeof(Rupture));
    (*score)->nbRuptures = int16_t(n + 1);
    return short(n);
}

// The class does two jobs. It orders records within a measure, and AjouteRuptureEnMesure treats it
// as a slot: Fine and Da Capo are both class 3, so adding one where the other stands replaces it.
// A bar line outweighs the action, so a repeat start is 0 and a repeat end is 5. A record with
// neither bar line nor action is -1 and sorts first.
int32_t GetTypeRupture(const Rupture* r)
{
    if (r->barre != 0) return r->position == kRuptureFin ? 5 : 0;
    if (r->action == kActionDebutVolta) return 1;
    if (r->action == kActionFinVolta) return 4;
    if (r->action == kActionAucune) return -1;
    return r->position == kRuptureFin ? 3 : 2;
}

short ClasseRuptures(PartitionHandle score, short suivi)
{
    if (score == nullptr || (*score)->ruptures == nullptr) return -1;
    int32_t n = Nb(score);
    Rupture* r = reinterpret_cast<Rupture*>(*(*score)->ruptures);
    // Records come from files and edits nearly sorted: a stable sort by (measure, class).
    bool echange = true;
    while (echange) {
        echange = false;
        // Exchanges neighbours until a pass changes nothing. A sorted array costs one pass, and
        // the strict comparison leaves equal records in their order, which also guarantees that
        // the loop ends.
        for (int32_t i = 0; i + 1 < n; i++) {
            bool apres = r[i].mesure > r[i + 1].mesure ||
                         (r[i].mesure == r[i + 1].mesure && GetTypeRupture(&r[i]) > GetTypeRupture(&r[i + 1]));
            if (!apres) continue;
            std::swap(r[i], r[i + 1]);
            // The followed record may be on either side of an exchange, so both cases are tracked.
            // Callers must go on with the returned index, not the one they passed in.
            if (suivi == i)
                suivi = short(i + 1);
            else if (suivi == i + 1)
                suivi = short(i);
            echange = true;
        }
    }
    return suivi;
}

// Looks at the records one by one because the measure used here is not the one the array is sorted
// by: a record at the end of measure 3 is found when asking for 4. To get the next match, call
// again with the last result plus 1.
short RechercheRupture(PartitionHandle score, short depuis, short mesure)
{
    int32_t n = Nb(score);
    if (depuis < 0) depuis = 0;
    const Rupture* r = GetRuptures(score);
    for (int32_t i = depuis; i < n; i++)
        if (MesureBarre(r[i]) == mesure) return short(i);
    return -1;
}

short RechercheRuptureStrict(PartitionHandle score, short depuis, short mesure, short mode)
{
    if (mode < -1 || mode > 1) return -1;
    int32_t n = Nb(score);
    if (depuis < 0) depuis = 0;
    const Rupture* r = GetRuptures(score);
    for (int32_t i = depuis; i < n; i++) {
        if (r[i].mesure != mesure) continue;
        if (mode == -1 || (mode == 0 && r[i].position != kRuptureFin) || (mode == 1 && r[i].position == kRuptureFin))
            return short(i);
    }
    return -1;
}

short PremiereRuptureDesLaMesure(PartitionHandle score, short mesure)
{
    const Rupture* r = GetRuptures(score);
    if (r == nullptr) return 0;
    const Rupture* fin = r + Nb(score);
    // Halving gives a right answer only on an array sorted by measure, so ClasseRuptures must have
    // run after any change to the records' measures.
    return short(std::partition_point(r, fin, [mesure](const Rupture& x) { return x.mesure < mesure; }) - r);
}

short DebutParcoursVoltas(PartitionHandle score, short mesure)
{
    // Take a volta begin at measure 2, its end at 3 and another begin at 5, as records 0, 1 and 2.
    // For measure 4, k is 2 and the end at record 1 stops the search, so 2 is returned. For
    // measure 6, k is 3 and the begin at record 2 is still open, so the walk starts at 2.
    const short k = PremiereRuptureDesLaMesure(score, mesure);
    const Rupture* r = GetRuptures(score);
    if (r == nullptr) return 0;
    // Only the last begin or end before the measure decides what is open there.
    for (int32_t i = k - 1; i >= 0; i--) {
        if (r[i].action == kActionDebutVolta) return short(i);
        if (r[i].action == kActionFinVolta) break;
    }
    return k;
}

short GetIndexTypeRupturePresent(PartitionHandle score, int32_t classe, short mesure)
{
    int32_t n = Nb(score);
    const Rupture* r = GetRuptures(score);
    for (int32_t i = 0; i < n; i++)
        if (r[i].mesure == mesure && GetTypeRupture(&r[i]) == classe) return short(i);
    return -1;
}

void SetActionParamRupture(Rupture* r, short n)
{
    // The searches and appends below read up to the terminator, so one is forced into the last
    // byte whatever the record held.
    r->texte[kTailleTexteRupture - 1] = 0;
    r->cible = n;
    if (r->action == kActionSautMesure) {
        if (!ContientCode(r->texte, 'N')) AjouteFin(r->texte, "$N");
    } else if (r->action >= kActionDalSegno && r->action <= kActionCoda) {
        // Numbers are 0-based and shown plus 1. The first sign, and a jump without a number, show
        // none; the second sign shows 2.
        if (n < 1) {
            RetireCode(r->texte, 'N');
        } else if (!ContientCode(r->texte, 'N')) {
            // For a Dal Segno, the number belongs beside the sign, not at the end: "Dal Segno $S
            // Al Coda $C" becomes "Dal Segno $S$N Al Coda $C". A text without "$S" gets it at the
            // end, as the other actions do.
            if (r->action != kActionDalSegno || !InsereNApresS(r->texte)) AjouteFin(r->texte, "$N");
        }
    }
}

// Only the two rules that use a count change the record's count or add a code. The code shows the
// count plus 1, so under rule 1 a count of 2 reads "x3", and under rule 2 a count of 1 reads "2nd
// time,". A text that already holds "$P" is left alone, wherever the user put it.
void SetNbPassageRupture(Rupture* r, short n)
{
    r->texte[kTailleTexteRupture - 1] = 0;
    if (r->regle == kRegleJusquA) {
        r->nbPassages = n;
        // A repeat end with one extra pass is the ordinary repeat played twice, which needs no
        // number.
        if (r->action == kActionFinReprise && n <= 1)
            RetireCode(r->texte, 'P');
        else if (!ContientCode(r->texte, 'P'))
            AjouteDebut(r->texte, "x$P");
    } else if (r->regle == kRegleChaque) {
        r->nbPassages = n;
        if (!ContientCode(r->texte, 'P')) AjouteDebut(r->texte, "$P$T,");
    }
}

// End-of-measure records count for their own measure here, not the next one. The result is 0 both
// without records and when they all belong to measure 0.
void RecalculeMesureMaxRuptures(PartitionHandle score)
{
    if (score == nullptr) return;
    int32_t n = Nb(score);
    const Rupture* r = GetRuptures(score);
    int16_t max = 0;
    for (int32_t i = 0; i < n; i++) max = std::max(max, r[i].mesure);
    (*score)->mesureMaxRuptures = max;
}

short AjouteRuptureEnMesure(PartitionHandle score, short sorte, short mesure, short debut)
{
    if (score == nullptr || sorte < 0 || sorte >= kNbRupturesPredefinies || mesure < 0) return -1;
    const Rupture& predef = TabPredefRupture[sorte];
    // These kinds stay in the measure given. Kinds 5 to 8 can sit at either end of it, chosen
    // further down from `debut`, and 21 keeps its place at the start.
    bool fixe = (sorte >= 5 && sorte <= 8) || sorte == 21;
    bool verifie = true;
    if (!fixe) {
        // The other kinds go to the nearest bar line that suits them. A repeat end placed in the
        // first half of measure 4 goes to the end of 3, and a repeat start placed in the second
        // half of 4 goes to the start of 5. At measure 0 there is no earlier measure, so an end
        // kind stays there.
        if (predef.position == kRuptureFin && debut) {
            if (mesure > 0) {
                mesure--;
                debut = 0;
            } else {
                verifie = false;
            }
        } else if (predef.position != kRuptureFin && !debut) {
            mesure++;
            debut = 1;
        }
    }
    if (verifie && mesure > kMesureMaxRupture) return -1;

    Rupture nouveau = predef;
    int32_t classe = GetTypeRupture(&nouveau);
    // A measure holds one record per class when filled through this function: a match is either
    // merged with the new kind or overwritten by it, and a record is appended only when there is
    // no match.
    short index = GetIndexTypeRupturePresent(score, classe, mesure);
    bool fusion = false, ajoute = false;
    if (index >= 0) {
        Rupture* r = GetRuptures(score) + index;
        if (sorte == 9 && r->action == kActionDebutVolta && r->barre == 0) {
            // Adding a volta where one begins already gives it one more pass: "1." becomes "1.2.".
            // At the last of the 16 passes, the flag is simply set again.
            r->passagesVolta[std::min(PlusHautPassage(*r) + 1, kNbPassagesVolta - 1)] = 1;
            fusion = true;
        } else if (predef.action == kActionFinReprise && r->action == kActionFinReprise) {
            // Adding a repeat end again means one more pass: a count of 1 becomes 2, and an empty
            // text becomes "x$P", shown as "x3". The count stops at the 16-bit maximum instead of
            // wrapping.
            r->nbPassages = int16_t(std::min<int32_t>(r->nbPassages + 1, INT16_MAX));
            if (r->texte[0] == 0) std::strcpy(r->texte, "x$P");
            fusion = true;
        } else {
            *r = nouveau;
        }
    } else {
        index = NewRupture(score);
        if (index < 0) return -1;
        // The array is fetched again because appending may have moved its block.
        GetRuptures(score)[index] = nouveau;
        ajoute = true;
    }

    if (!fusion) {
        Rupture* r = GetRuptures(score) + index;
        r->mesure = mesure;
        if (sorte >= 5 && sorte <= 8) r->position = debut ? kRuptureSurBarre : kRuptureFin;
        if (r->action == kActionSegno || r->action == kActionCoda) {
            int32_t n = Nb(score);
            const Rupture* tous = GetRuptures(score);
            // Finds the smallest number no other sign of the same action holds: with segnos 0 and
            // 2 present, the new one gets 1. Segnos and codas are numbered separately. Each
            // restart follows an increase of the number, so the search ends.
            short numero = 0;
            for (int32_t i = 0; i < n; i++) {
                if (i != index && tous[i].action == r->action && tous[i].cible == numero) {
                    numero++;
                    i = -1;  // look again from the start for the next number
                }
            }
            SetActionParamRupture(r, numero);
        }
        if (ajoute && sorte == 9) {
            // The next ending's number follows the last volta begin before it.
            int32_t n = Nb(score);
            const Rupture* tous = GetRuptures(score);
            const Rupture* precedent = nullptr;
            // The new record is still last in the array and is skipped by its index. The others
            // are in sorted order, so the last match is the closest volta begin before this
            // measure.
            for (int32_t i = 0; i < n; i++)
                if (i != index && tous[i].mesure < mesure && tous[i].action == kActionDebutVolta && tous[i].barre == 0)
                    precedent = &tous[i];
            // After an ending marked "1.2.", the new one gets pass index 2 and shows "3."; without
            // an earlier ending it gets index 0.
            int passage = precedent != nullptr ? std::min(PlusHautPassage(*precedent) + 1, kNbPassagesVolta - 1) : 0;
            Rupture* v = GetRuptures(score) + index;
            std::memset(v->passagesVolta, 0, sizeof(v->passagesVolta));
            v->passagesVolta[passage] = 1;
        }
    }

    RecalculeMesureMaxRuptures(score);
    // From here on the index is the one the sort returns, and the margins below are taken from
    // that record. Pointers obtained before the sort may now lead to another record.
    index = ClasseRuptures(score, index);
    RecalculeNbMesures(score, 0);
    if (index >= 0) ElargitMarges(score, GetRuptures(score)[index]);
    return index;
}

short AjouteRupture(PartitionHandle score, short sorte, int32_t temps)
{
    if (score == nullptr) return -1;
    short mesure = CvtTempsEnMesure(score, temps);
    if (mesure < 0) return -1;
    // The subtraction is done in 64 bits so that it cannot overflow. In a measure of 400 units, an
    // offset of 199 is the first half and 200 already the second.
    int64_t ecart = int64_t(temps) - CvtMesureEnTemps(score, mesure);
    short debut = ecart < CvtMesureEnDureeMesure(score, mesure) / 2 ? 1 : 0;
    if (sorte != 21) return AjouteRuptureEnMesure(score, sorte, mesure, debut);

    // The single bar line goes by the nearest bar line, named by the measure it opens. The same
    // bar line may be held by a record at the start of this measure or at the end of the one
    // before, so both are searched, in that order.
    if (!debut) mesure++;
    int32_t n = Nb(score);
    const Rupture* r = GetRuptures(score);
    short efface = -1;
    for (int32_t i = 0; i < n && efface < 0; i++)
        if (r[i].barre != 0 && r[i].mesure == mesure && r[i].position != kRuptureFin) efface = short(i);
    if (efface < 0 && mesure >= 1)
        for (int32_t i = 0; i < n && efface < 0; i++)
            if (r[i].barre != 0 && r[i].mesure == mesure - 1 && r[i].position == kRuptureFin) efface = short(i);
    if (efface < 0) return AjouteRuptureEnMesure(score, 21, mesure, 1);
    // Whatever bar line was found goes, of any kind, and the whole record with it: for a repeat
    // start or end, the repeat goes too.
    DeleteRupture(score, efface, 1);
    RecalculeMesureMaxRuptures(score);
    ClasseRuptures(score, -1);
    RecalculeNbMesures(score, 0);
    return -1;
}

void DeleteRupture(PartitionHandle score, short index, short ajusteMarges)
{
    int32_t n = Nb(score);
    if (index < 0 || index >= n) return;
    // The margins are given back first because the record's bar-line kind and measure are lost
    // once the later records move over it.
    if (ajusteMarges) RetrecitMarges(score, GetRuptures(score)[index]);
    Rupture* r = GetRuptures(score);
    std::memmove(r + index, r + index + 1, sizeof(Rupture) * size_t(n - index - 1));
    (*score)->nbRuptures = int16_t(n - 1);
    // The last deletion frees the block and clears the pointer, so the score is back to having no
    // array and NewRupture creates a fresh one.
    if (n - 1 == 0) {
        DisposeHandleMem((*score)->ruptures);
        (*score)->ruptures = nullptr;
    } else {
        // A failed shrink does no harm: the block is then larger than needed, and Nb goes by the
        // smaller count.
        RetailleHandle((*score)->ruptures, int32_t(sizeof(Rupture) * size_t(n - 1)));
    }
    RecalculeMesureMaxRuptures(score);
}

void DeleteMesuresRuptures(PartitionHandle score, short premiere, short nombre)
{
    if (score == nullptr || nombre <= 0) return;
    // Goes from the end because deleting closes the gap: the records that shift down have already
    // been handled. The record is fetched anew each time since a deletion resizes the array.
    for (int32_t i = Nb(score) - 1; i >= 0; i--) {
        Rupture* r = GetRuptures(score) + i;
        if (r->mesure < premiere) continue;
        // Deleting 2 measures from measure 3 removes the records of 3 and 4 and moves those of 5
        // to 3.
        if (r->mesure < premiere + nombre)
            DeleteRupture(score, short(i), 1);
        else
            r->mesure = int16_t(r->mesure - nombre);
    }
    RemetRupturesEnForme(score, 0);
    RecalculeMesureMaxRuptures(score);
    JeTePreviensRuptureChange(score);
}

void ReporteRuptureFinMesureSurMesureSuivante(PartitionHandle score, short mesure)
{
    // The upper bound keeps the moved records within the highest measure allowed, 7998.
    if (mesure < 1 || mesure >= kMesureMaxRupture) return;
    int32_t n = Nb(score);
    Rupture* r = GetRuptures(score);
    for (int32_t i = 0; i < n; i++)
        if (r[i].mesure == mesure && r[i].position == kRuptureFin) r[i].mesure = int16_t(mesure + 1);
    RecalculeMesureMaxRuptures(score);
    // The moved records now belong among those of the next measure, so the order has to be
    // restored before anything searches by halving.
    ClasseRuptures(score, -1);
}

size_t ExpandTexteRupture(const Rupture* r, char* destination, size_t taille)
{
    if (destination == nullptr || taille == 0) return 0;
    destination[0] = 0;
    if (r == nullptr) return 0;
    Sortie s{destination, taille};
    char nombre[96];
    int dernier = -1;  // the number "$P" last showed
    const char* t = r->texte;
    // The length is bounded by the field, so a text without a terminator is not read past its end.
    size_t longueur = strnlen(t, kTailleTexteRupture);
    for (size_t i = 0; i < longueur; i++) {
        if (t[i] != '$' || i + 1 >= longueur) {
            // A whole UTF-8 character at a time, so the cut never splits one.
            size_t fin = i + 1;
            while (fin < longueur && (uint8_t(t[fin]) & 0xC0) == 0x80) fin++;
            s.Ajoute(t + i, fin - i);
            i = fin - 1;
            continue;
        }
        char c = t[i + 1];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        i++;
        switch (c) {
        case 's': s.Ajoute("\xF0\x9D\x84\x8B"); break;
        case 'c': s.Ajoute("\xF0\x9D\x84\x8C"); break;
        case 'n':
            std::snprintf(nombre, sizeof(nombre), "%d", r->cible + 1);
            s.Ajoute(nombre);
            break;
        case 'p':
            // Both forms of "$P" remember the last number they show, for a "$T" later in the text.
            // A volta lists its passes with commas, as in "1, 3", and the last one decides the
            // ordinal.
            if (r->regle == kRegleJusquA || r->regle == kRegleChaque) {
                dernier = r->nbPassages + 1;
                std::snprintf(nombre, sizeof(nombre), "%d", dernier);
                s.Ajoute(nombre);
            } else if (r->regle == kRegleVolta) {
                bool premier = true;
                for (int k = 0; k < kNbPassagesVolta; k++) {
                    if (r->passagesVolta[k] == 0) continue;
                    std::snprintf(nombre, sizeof(nombre), premier ? "%d" : ", %d", k + 1);
                    s.Ajoute(nombre);
                    premier = false;
                    dernier = k + 1;
                }
            }
            break;
        case 't':
            // Without a number shown earlier in the text, "$T" shows nothing, so the order of the
            // codes matters.
            if (dernier >= 0) {
                std::snprintf(nombre, sizeof(nombre), "%s time", Ordinal(dernier));
                s.Ajoute(nombre);
            }
            break;
        case '#':
            for (int k = 0; k < kNbPassagesVolta; k++) {
                if (r->passagesVolta[k] == 0) continue;
                std::snprintf(nombre, sizeof(nombre), "%d.", k + 1);
                s.Ajoute(nombre);
            }
            break;
        case '$': s.Ajoute("$"); break;
        case '[':
        case ']': break;
        default:
            // Digits and dots after the dollar are skipped together: "$1.5Fine" shows "Fine".
            if (t[i] >= '0' && t[i] <= '9') {
                // A scale factor for the text that follows: drawing's business, shown as nothing.
                while (i + 1 < longueur && ((t[i + 1] >= '0' && t[i + 1] <= '9') || t[i + 1] == '.')) i++;
            } else {
                // An unknown code is shown as typed, dollar included and in its original case, so
                // a user's stray dollar does not disappear.
                s.Ajoute("$");
                s.Ajoute(t + i, 1);
            }
            break;
        }
    }
    return s.n;
}
