// The notations that span or decorate notes: ties, slurs and beams closed from the pieces left on
// the note stacks; playback objects for dynamics, wedges, pedals and octave shifts; positions
// from the document's tenths; fermatas and the side of marks.
#include "import/musicxml/musicxml_internal.h"

#include "import/musicxml/sign_display.h"
#include "notation/marks/slur_params.h"
#include "notation/marks/ties_slurs.h"
#include "notation/pages/pagination.h"
#include "platform/core/string_utils.h"
#include "playback/performance/dynamics.h"
#include "score/conversions/sign_conversions.h"
#include "score/editing/links.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "score/effect_records.h"
#include "score/native/native_staff_records.h"
#include "score/staff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTagDynamiques = FourCC('d', 'y', 'n', 'a');
constexpr uint16_t kFlagGroupe = 0x4000;
constexpr uint16_t kFlagTigeBas = 0x2000;
constexpr int32_t kFinOuverte = 0x3FFFFFFF;

Signe* Signes(PorteeHandle staff) { return staff != nullptr && (*staff)->signes != nullptr ? *(*staff)->signes : nullptr; }

bool TigeBas(const Signe& s) { return (s.flags & kFlagTigeBas) != 0; }

// The member of the chord at `index` with the pitch that does not yet start (end) a link, else a
// silent copy of the note.
int32_t ExtremiteLibre(PorteeHandle staff, int32_t index, bool source)
{
    auto occupe = [&](int32_t i) {
        PorteeHandle autre = nullptr;
        return source ? GetLiaisonSourceNote(staff, i, &autre, 0) != 0 : GetLiaisonDestNote(staff, i, &autre, 0) != 0;
    };
    if (!occupe(index)) return index;
    Signe* s = Signes(staff);
    int32_t n = NbSignesTenus(staff);
    int8_t hauteur = s[index].hauteur;
    for (int32_t j = index + 1; j < n && (s[j - 1].flags & kFlagAccord) != 0; j++)
        if (s[j].hauteur == hauteur && !occupe(j)) return j;
    return DupliqueNote(staff, index, 0);
}

bool Lie(PorteeHandle sStaff, int32_t src, PorteeHandle dStaff, int32_t dst)
{
    if (src < 0 || dst < 0) return false;
    return SetLiaison(sStaff, src, dStaff, dst, 0) != 0;
}

void FormeLiaison(PorteeHandle staff, int32_t src, const XMLElement* element, const Signe& plusTard, bool dessusForce,
                  bool aDessus)
{
    LiaisonCoule d;
    if (!GetDataLiaisonNote(staff, src, &d)) return;
    const Signe& s = Signes(staff)[src];
    short position = XMLGetInterligneNote(staff, src, nullptr);
    bool dessus = aDessus ? dessusForce : position >= -3;
    const char* orientation = XMLGetAttributeValue(element, "orientation");
    if (!aDessus && orientation != nullptr) dessus = std::strcmp(orientation, "over") == 0;
    AdjustTie(&d, dessus, TigeBas(s), TigeBas(plusTard), (s.flags & kFlagAccord) != 0, position);
    SetDataLiaisonNote(staff, src, &d);
}

constexpr int16_t kNoir = 255;   // palette index of black

Dynamique Nouvelle(int32_t sorte)
{
    Dynamique d;
    std::memset(&d, 0, sizeof d);
    d.sorte = sorte;
    d.interrupteurs[0] = 1;   // applied
    d.interrupteurs[1] = 1;   // shown
    d.valeurB = uint32_t(kFinOuverte);
    return d;
}

struct TexteDynamique {
    const char* texte;
    short sorte;
};
constexpr TexteDynamique kTextesDynamiques[] = {
    {"ppp", 3},  {"pp", 4},     {"p", 5},      {"mp", 6},     {"mf", 7},     {"f", 8},
    {"ff", 9},   {"fff", 10},   {"sf", 11},    {"fz", 12},    {"fp", 13},    {"fpp", 14},
    {"sfz", 15}, {"sffz", 16},  {"sfpp", 17},  {"sfp", 25},   {"pppppp", 26}, {"ppppp", 27},
    {"pppp", 28}, {"ffffff", 29}, {"fffff", 30}, {"ffff", 31}, {"rf", 32},    {"rfz", 33}};

short KindDynamique(const char* t)
{
    for (const auto& e : kTextesDynamiques)
        if (std::strcmp(e.texte, t) == 0) return e.sorte;
    return -1;
}

// The letters of a known mark's kind; null for any other kind.
const char* TexteDeKindDynamique(int32_t sorte)
{
    for (const auto& e : kTextesDynamiques)
        if (e.sorte == sorte) return e.texte;
    return nullptr;
}

// The lasting level a mark of that kind sets, in percent of the notes' velocity, as playback
// reads the kinds from ppp to fff; the softer and louder marks beyond them take the ends of that
// range, and an accent followed by a level (fp, fpp, sfp, sfpp) that level. A lone accent (sf,
// fz, sfz, sffz, rf, rfz) sets none: -1, and the level in force is kept (see the end of import).
short PourcentDynamique(int32_t sorte)
{
    switch (sorte) {
    case 26: case 27: case 28: return CvtTypeDynamiqueEnPourcentVelocite(3);
    case 29: case 30: case 31: return CvtTypeDynamiqueEnPourcentVelocite(10);
    case 13: case 25: return CvtTypeDynamiqueEnPourcentVelocite(5);
    case 14: case 17: return CvtTypeDynamiqueEnPourcentVelocite(4);
    case 11: case 12: case 15: case 16: case 32: case 33: return -1;
    default: return CvtTypeDynamiqueEnPourcentVelocite(sorte);
    }
}

// A start (any type but "stop") waits on its stack under its number; a stop takes its start
// back: true and the start, or false.
bool DebutOuFin(int pile, XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                const char* incoherence, NoteStackEntry* debut)
{
    const char* type = XMLGetAttributeValue(element, "type");
    const char* numero = XMLGetAttributeValue(element, "number");
    const char* nom = numero != nullptr ? numero : "";
    if (type == nullptr || std::strcmp(type, "stop") != 0) {
        const Signe* s = note >= 0 && note < NbSignesTenus(staff) ? &Signes(staff)[note] : nullptr;
        XMLPushNote(pile, 0, element, staff, divisions, time, s, nom);
        return false;
    }
    if (XMLPopNote(pile, staff, -2, nom, debut)) return true;
    XMLErr(incoherence, element);
    return false;
}

int16_t Arrondi16(double v) { return int16_t(v < -32767 ? -32767 : v > 32767 ? 32767 : std::lround(v)); }
int32_t Arrondi32(double v) { return int32_t(v < -1e9 ? -1e9 : v > 1e9 ? 1e9 : std::lround(v)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Playback objects

int32_t XMLNouvelleDynamique(PorteeHandle staff, int32_t sorte)
{
    if (staff == nullptr) return -1;
    if ((*staff)->nbDynamiques >= INT16_MAX - 1) return -1;
    Dynamique d = Nouvelle(sorte);
    // The format draws directions in black unless it says otherwise, while a stored object with no
    // colour of its own is drawn greyed, light grey on a print: an imported object
    // takes its staff's colour as its own.
    const int16_t couleur = (*staff)->fichier.couleurs[0];
    d.valeurs[0] = couleur > 0 ? couleur : kNoir;
    Handle& h = (*staff)->dynamiques;
    int32_t n = (*staff)->nbDynamiques;
    if (h == nullptr) {
        h = NewHandleMem(0, kTagDynamiques);
        if (h == nullptr) return -1;
    }
    if (GetTailleHandle(h) < uint32_t(n) * sizeof(Dynamique)) return -1;
    if (!RetailleHandle(h, int32_t((n + 1) * sizeof(Dynamique)))) return -1;
    reinterpret_cast<Dynamique*>(*h)[n] = d;
    (*staff)->nbDynamiques = int16_t(n + 1);
    return n;
}

Dynamique* XMLGetDynamique(PorteeHandle staff, int32_t index)
{
    if (staff == nullptr || (*staff)->dynamiques == nullptr || index < 0 || index >= (*staff)->nbDynamiques) return nullptr;
    if (GetTailleHandle((*staff)->dynamiques) < uint32_t(index + 1) * sizeof(Dynamique)) return nullptr;
    return &reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[index];
}

// ---------------------------------------------------------------------------------------------
// Ties, slurs, beams

void XMLProcessTie(PorteeHandle staff, int pitch)
{
    NoteStackEntry plusTard, avant;
    if (!XMLPopNote(kPileLiaisons, staff, pitch, nullptr, &plusTard)) {
        XMLErr("Orphan tie", nullptr);
        return;
    }
    bool lie = false;
    while (XMLPopNote(kPileLiaisons, staff, pitch, nullptr, &avant)) {
        int32_t src = RechercheSigne(staff, avant.time, pitch);
        int32_t dst = RechercheSigne(staff, plusTard.time, pitch);
        if (src >= 0 && dst >= 0 && src != dst) {
            src = ExtremiteLibre(staff, src, true);
            if (src >= 0 && src <= dst) dst = RechercheSigne(staff, plusTard.time, pitch);
            dst = dst >= 0 ? ExtremiteLibre(staff, dst, false) : -1;
            if (dst >= 0 && src >= 0 && Lie(staff, src, staff, dst)) {
                lie = true;
                FormeLiaison(staff, src, avant.element, plusTard.sign, false, false);
            }
        }
        if (std::strcmp(avant.name, "start") == 0) break;
        plusTard = avant;
    }
    if (!lie) XMLErr("Orphan tie", nullptr);
}

void XMLSOSTies()
{
    NoteStackEntry e;
    while (XMLPopNote(kPileLiaisons, nullptr, -2, nullptr, &e)) {
        int32_t src = RechercheSigne(e.staff, e.time, e.sign.hauteur);
        if (src < 0) continue;
        int32_t fin = e.time + Signes(e.staff)[src].duree;
        int32_t dst = RechercheSigne(e.staff, fin, e.sign.hauteur);
        if (dst < 0 || dst == src || Signes(e.staff)[dst].hauteur != e.sign.hauteur ||
            CvtIndexNoteEnTemps(e.staff, dst) != fin)
            continue;
        Lie(e.staff, src, e.staff, dst);
    }
}

void XMLProcessSlur(const char* number)
{
    NoteStackEntry plusTard, avant;
    if (!XMLPopNote(kPileCoules, nullptr, -2, number, &plusTard)) {
        XMLErr("Orphan slur", nullptr);
        return;
    }
    bool trouve = false;
    while (XMLPopNote(kPileCoules, nullptr, -2, number, &avant)) {
        if (avant.time <= plusTard.time) {
            trouve = true;
            int32_t src = RechercheSigne(avant.staff, avant.time, avant.sign.hauteur);
            if (src >= 0) src = ExtremiteLibre(avant.staff, src, true);
            int32_t dst = RechercheSigne(plusTard.staff, plusTard.time, plusTard.sign.hauteur);
            if (dst >= 0) dst = ExtremiteLibre(plusTard.staff, dst, false);
            if (src >= 0 && dst >= 0 && !(avant.staff == plusTard.staff && src == dst) &&
                Lie(avant.staff, src, plusTard.staff, dst)) {
                const char* placement = XMLGetAttributeValue(avant.element, "placement");
                const char* orientation = XMLGetAttributeValue(avant.element, "orientation");
                const char* trait = XMLGetAttributeValue(avant.element, "line-type");
                const bool pointille = trait != nullptr && (std::strcmp(trait, "dashed") == 0 || std::strcmp(trait, "dotted") == 0);
                LiaisonCoule d;
                if ((placement != nullptr || orientation != nullptr || pointille) && GetDataLiaisonNote(avant.staff, src, &d)) {
                    if (placement != nullptr || orientation != nullptr) {
                        bool dessus = placement != nullptr ? std::strcmp(placement, "above") == 0
                                                           : std::strcmp(orientation, "over") == 0;
                        int16_t h = int16_t(std::abs(d.ratioY != 0 ? d.ratioY : 500));
                        d.ratioY = int16_t(dessus ? -h : h);
                    }
                    // A dashed or dotted slur is drawn as the dotted curve.
                    if (pointille) d.forme = kFormeCourbePointillee;
                    SetDataLiaisonNote(avant.staff, src, &d);
                }
            }
        }
        plusTard = avant;
    }
    if (!trouve) XMLErr("Orphan slur", nullptr);
}

void XMLProcessGlissando(XMLElement* element, PorteeHandle staff, int32_t index, int32_t divisions, int32_t time)
{
    const char* type = XMLGetAttributeValue(element, "type");
    if (type == nullptr || index < 0 || index >= NbSignesTenus(staff)) return;
    const char* numero = XMLGetAttributeValue(element, "number");
    char cle[kTailleNomPile];
    std::snprintf(cle, sizeof cle, "%s-%s", element->name, numero != nullptr ? numero : "1");
    const Signe copie = Signes(staff)[index];
    if (std::strcmp(type, "start") == 0) {
        while (XMLPopNote(kPileCoules, nullptr, -2, cle, nullptr)) {}
        XMLPushNote(kPileCoules, 0, element, staff, divisions, time, &copie, cle);
        return;
    }
    if (std::strcmp(type, "stop") != 0) return;
    NoteStackEntry debut;
    if (!XMLPopNote(kPileCoules, nullptr, -2, cle, &debut)) return;  // a line whose start the file lost
    int32_t src = RechercheSigne(debut.staff, debut.time, debut.sign.hauteur);
    if (src >= 0) src = ExtremiteLibre(debut.staff, src, true);
    int32_t dst = RechercheSigne(staff, time, copie.hauteur);
    if (dst >= 0) dst = ExtremiteLibre(staff, dst, false);
    if (src < 0 || dst < 0 || (debut.staff == staff && src == dst) || !Lie(debut.staff, src, staff, dst)) return;
    LiaisonCoule d;
    if (!GetDataLiaisonNote(debut.staff, src, &d)) return;
    // A glissando is wavy unless the file says otherwise, a slide straight.
    const char* trait = XMLGetAttributeValue(debut.element, "line-type");
    const bool glissando = std::strcmp(debut.element->name, "glissando") == 0;
    if (trait == nullptr) trait = glissando ? "wavy" : "solid";
    d.forme = std::strcmp(trait, "wavy") == 0                                             ? kFormeOnde
              : std::strcmp(trait, "dashed") == 0 || std::strcmp(trait, "dotted") == 0 ? kFormeDroitePointillee
                                                                                        : kFormeDroite;
    // From just right of the first head to just left of the second, at the heads' heights.
    const int32_t tete = std::max<int32_t>(int32_t((*debut.staff)->ruban.largeurTeteRuban), 1);
    d.dxDebut = int8_t(std::clamp<int32_t>(tete + tete / 4, -127, 127));
    d.dxFin = int8_t(std::clamp<int32_t>(-tete / 4, -127, 127));
    d.dyDebut = d.dyFin = 0;
    d.ratioX = 500;
    d.ratioY = 0;
    d.epaisseur = 5;  // a thin line: the pen is a fifth of it
    SetDataLiaisonNote(debut.staff, src, &d);
}

void XMLEcarteSilencesDesVoix(uint16_t importe)
{
    // A document's rest that sounds while another voice of its staff has a sign stands out of
    // the way: over the other voices when its voice is the staff's upper one, under them when
    // they are, at least two interlines from the middle line and clear of their heads and of
    // the stems and flags on its side (a rest the document places keeps its place). Rests of
    // two voices at one time were drawn over each other, and a lower voice's rest at the fixed
    // two interlines fell on the heads or the stem of the voice above it. Voices resting
    // together on the same value show that rest once.
    constexpr int32_t kEcart = 4;       // steps (half interlines) from the middle line at least
    constexpr int32_t kDemiSilence = 4;  // steps from a rest's middle to clear: its half height and air
    constexpr int32_t kTige = 7;        // steps from a head to its stem's end
    for (const PorteeReg* r = XMLPremierPorteeReg(); r != nullptr; r = r->suivant) {
        PorteeHandle staff = r->portee;
        const int32_t n = NbSignesTenus(staff);
        for (int32_t k = 0; k < n; k++) {
            Signe& silence = Signes(staff)[k];
            if (silence.hauteur != kSigneSilence || (silence.flags & importe) == 0 || GetDecalageSilence(silence) != 0)
                continue;
            const int32_t debut = CvtIndexNoteEnTemps(staff, k), fin = debut + std::max<int32_t>(silence.duree, 1);
            // A rest of another voice at the same time and of the same value is the same rest:
            // the voices share one, the first voice's, in its place, as engravers merge them.
            bool partage = false, memeAvant = false, dessus = true;
            // The reach of the other voices' signs, in steps over the middle line.
            int32_t haut = INT32_MIN, bas = INT32_MAX;
            for (const PorteeReg* o = XMLPremierPorteeReg(); o != nullptr; o = o->suivant) {
                if (o == r || o->part != r->part || o->staff != r->staff || o->voice == r->voice) continue;
                PorteeHandle autre = o->portee;
                const int32_t m = NbSignesTenus(autre);
                // The other voice's signs from the last one starting before the rest's end.
                for (int32_t j = std::max<int32_t>(CvtTempsEnIndexNote(autre, fin) - 1, 0); j >= 0 && j < m; j--) {
                    const Signe& a = Signes(autre)[j];
                    const int32_t t = CvtIndexNoteEnTemps(autre, j);
                    if (t + std::max<int32_t>(a.duree, 1) <= debut) break;
                    if (t >= fin) continue;
                    const bool silenceImporte = a.hauteur == kSigneSilence && (a.flags & importe) != 0;
                    if (silenceImporte && t == debut && a.duree == silence.duree && GetDecalageSilence(a) == 0 &&
                        GetTaillePourcent(a) != 0) {
                        memeAvant = memeAvant || o->voice < r->voice;
                        continue;
                    }
                    if (a.hauteur >= 0 || silenceImporte) {
                        partage = true;
                        if (o->voice < r->voice) dessus = false;
                    }
                    if (a.hauteur >= 0) {
                        const int32_t pas = XMLGetInterligneNote(autre, j, nullptr) + 4;
                        const bool tigeBas = TigeBas(a);
                        haut = std::max(haut, pas + (a.duree < kDureeRonde && !tigeBas ? kTige : 1));
                        bas = std::min(bas, pas - (a.duree < kDureeRonde && tigeBas ? kTige : 1));
                    }
                }
            }
            if (partage) {
                // Held to whole interlines, where the rests of one voice stand alike.
                int32_t pas = dessus ? std::max(kEcart, haut == INT32_MIN ? kEcart : haut + kDemiSilence)
                                     : std::min(-kEcart, bas == INT32_MAX ? -kEcart : bas - kDemiSilence);
                pas = std::clamp(pas, -40, 40);
                pas += pas > 0 ? pas % 2 : -(-pas % 2);
                SetDecalageSilence(Signes(staff)[k], int8_t(3 * pas));
            } else if (memeAvant) {
                SetTaillePourcent(Signes(staff)[k], 0);
            }
        }
    }
}

void XMLEmboiteGroupes(PartitionHandle score, const short* groupes, int nb)
{
    short total = 0;
    PartGroup* g = score != nullptr && (*score)->partGroups != nullptr
                       ? reinterpret_cast<PartGroup*>(*(*score)->partGroups) : nullptr;
    if (g == nullptr || nb <= 0) return;
    total = short(GetTailleHandle((*score)->partGroups) / sizeof(PartGroup));
    // Innermost first: the fewest staves, and of two on the same staves the one opened later.
    std::vector<short> ordre;
    for (int k = nb - 1; k >= 0; k--)
        if (groupes[k] >= 0 && groupes[k] < total) ordre.push_back(groupes[k]);
    auto taille = [&](short i) { return g[i].dernierePortee - g[i].premierePortee; };
    std::stable_sort(ordre.begin(), ordre.end(), [&](short a, short b) { return taille(a) < taille(b); });
    std::vector<bool> place(size_t(total), true);
    for (short i : ordre) place[size_t(i)] = false;
    // Each stands clear of every group it holds that is already in place (the part's own
    // braces, those the file places, the inner groups just placed).
    for (short i : ordre) {
        int32_t decalage = 2;
        for (short h = 0; h < total; h++) {
            if (h == i || !place[size_t(h)]) continue;
            if (g[h].premierePortee < g[i].premierePortee || g[h].dernierePortee > g[i].dernierePortee) continue;
            decalage = std::max<int32_t>(decalage, int32_t(g[h].decalageH) + (g[h].sorte == kPartGroupAccolade ? 12 : 6));
        }
        g[i].decalageH = int16_t(std::min<int32_t>(decalage, INT16_MAX));
        place[size_t(i)] = true;
    }
}

namespace {
// The notes of one staff from `premier` to `dernier` (stacked entries) beamed as one group, every
// stem one way when `versLeBas` is to be forced on stems pointing both ways.
void GroupeBarres(const NoteStackEntry& premier, const NoteStackEntry& dernier, bool sensMelanges, bool versLeBas)
{
    PorteeHandle staff = premier.staff;
    int32_t i = RechercheSigne(staff, premier.time, premier.sign.hauteur);
    int32_t j = RechercheSigne(staff, dernier.time, dernier.sign.hauteur);
    if (i < 0 || j < 0) return;
    // The whole chord of the last note ends the group.
    while (j > 0 && (Signes(staff)[j - 1].flags & kFlagAccord) != 0) j--;
    for (int32_t k = i; k < j; k++) Signes(staff)[k].flags |= kFlagGroupe;
    if (!sensMelanges) return;
    int32_t fin = j;
    const int32_t nbSignes = (*staff)->nbSignes;
    while (fin + 1 < nbSignes && (Signes(staff)[fin].flags & kFlagAccord) != 0) fin++;
    for (int32_t k = i; k <= fin && k < nbSignes; k++) {
        Signe& t = Signes(staff)[k];
        if (TigeBas(t) == versLeBas) continue;
        SetSensTige(t, versLeBas ? kTigeBas : kTigeHaut);
        t.flags = uint16_t(versLeBas ? t.flags | kFlagTigeBas : t.flags & ~kFlagTigeBas);
        SetLongueurTige(t, 0);  // a length the file gave for the other way
    }
}

// Consecutive stacked notes of a beam on two staves joined as a beam between staves.
void LieBarresEntrePortees(const std::vector<NoteStackEntry>& notes, size_t de, size_t a)
{
    for (size_t k = de + 1; k < a; k++) {
        const NoteStackEntry& avant = notes[k - 1];
        const NoteStackEntry& plusTard = notes[k];
        if (avant.time == plusTard.time && avant.staff == plusTard.staff) continue;
        int32_t x = RechercheSigne(avant.staff, avant.time, avant.sign.hauteur);
        int32_t y = RechercheSigne(plusTard.staff, plusTard.time, plusTard.sign.hauteur);
        if (x >= 0 && y >= 0 && !(x == y && avant.staff == plusTard.staff)) SetLiaison(avant.staff, x, plusTard.staff, y, 1);
    }
}
}  // namespace

void XMLProcessBeam(const char* key)
{
    int32_t n = XMLGetNbNoteInStack(kPileBarres);
    int32_t nb = 0, bas = 0;
    bool premierBas = false;
    for (int32_t k = 0; k < n; k++) {
        if (!XMLIsStackMatch(kPileBarres, k, nullptr, -2, key)) continue;
        const NoteStackEntry* e = XMLGetNoteInStack(kPileBarres, k);
        if (nb == 0) premierBas = TigeBas(e->sign);
        nb++;
        bas += TigeBas(e->sign) ? 1 : 0;
    }
    if (nb == 0) {
        XMLErr("Orphan beam", nullptr);
        return;
    }
    // A beam on one staff whose notes' stems the file points both ways is drawn with every stem
    // one way, as most of them go (the first note's where they are as many): joined as a beam
    // between staves, it crossed the heads from one note's stem end to the other's, stems lost.
    const bool versLeBas = 2 * bas > nb || (2 * bas == nb && premierBas);
    std::vector<NoteStackEntry> notes;
    NoteStackEntry e;
    while (XMLPopNote(kPileBarres, nullptr, -2, key, &e)) notes.push_back(e);
    std::reverse(notes.begin(), notes.end());
    // The beam joins notes that follow each other: where the file leaves a gap (a beam begun and
    // left open while longer notes pass, ended measures later) each run of notes beams on its own
    // and a note alone stays unbeamed; it was joined as a beam between staves, a thick line across
    // the notes between.
    for (size_t de = 0; de < notes.size();) {
        size_t a = de + 1;
        bool uneSeule = true, sensMelanges = false;
        while (a < notes.size()) {
            const NoteStackEntry& p = notes[a - 1];
            const NoteStackEntry& q = notes[a];
            if (q.time != p.time && q.time != p.time + p.sign.duree) break;
            uneSeule = uneSeule && q.staff == notes[de].staff;
            sensMelanges = sensMelanges || TigeBas(q.sign) != TigeBas(p.sign);
            a++;
        }
        if (notes[a - 1].time != notes[de].time) {
            if (uneSeule) GroupeBarres(notes[de], notes[a - 1], sensMelanges, versLeBas);
            else LieBarresEntrePortees(notes, de, a);
        }
        de = a;
    }
}

// ---------------------------------------------------------------------------------------------
// Positions

void XMLCalculePosXY(const XMLElement* element, PorteeHandle staff, int32_t note, int32_t time, int32_t divisions,
                     float* x, float* y, short placement, float* dx)
{
    double yy = placement == 1 ? 2 : placement == 0 ? -6 : (staff != nullptr && (*staff)->fichier.ligneParolesAffichee ? 2 : -6);
    double ry = XMLGetAttributeFloat(element, "relative-y");
    double dy = XMLGetAttributeFloat(element, "default-y");
    if (ry != kXMLFloatAbsent) {
        double base = note >= 0 ? XMLGetInterligneNote(staff, note, nullptr) : yy;
        yy = base + ry * 0.1;
    } else if (dy != kXMLFloatAbsent) {
        yy = dy * 0.1;
    }
    if (yy > 1e6) yy = 1e6;
    if (yy < -1e6) yy = -1e6;
    *y = float((yy + 4) * -6);
    double xx = time;
    if (divisions <= 0) divisions = kDivisionsParDefaut;
    const XMLElement* porteur = nullptr;
    if (element != nullptr && element->parent != nullptr && std::strcmp(element->parent->name, "direction-type") == 0)
        porteur = element->parent->parent;
    else if (element != nullptr && std::strcmp(element->name, "harmony") == 0)
        porteur = element;
    if (porteur != nullptr) {
        int32_t offset = XMLNombreEnfant(porteur, "offset", 0);
        if (offset > -100000 && offset < 100000) xx += double(offset) * kDureeNoire / divisions;
    }
    *x = float(xx);
    if (dx != nullptr) {
        double rx = XMLGetAttributeFloat(element, "relative-x");
        *dx = rx != kXMLFloatAbsent && std::fabs(rx) < 1e5 ? float(rx * XMLGetTaillePortee(staff) * 0.6) : 0.0f;
    }
}

void XMLCalculePosXYGlobale(DialogPartition* document, short page, const XMLElement* element, float* x, float* y)
{
    float largeur = 0, hauteur = 0;
    XMLGetPageParameters(document, page, &largeur, &hauteur);
    double mm = XMLGetCurMMParTenth();
    double dx = XMLGetAttributeFloat(element, "default-x");
    double dy = XMLGetAttributeFloat(element, "default-y");
    *x = dx != kXMLFloatAbsent && std::fabs(dx) < 1e6 ? float(dx * mm) : 0.0f;
    *y = dy != kXMLFloatAbsent && std::fabs(dy) < 1e6 ? float(hauteur - dy * mm) : hauteur;
}

void XMLProcessDynamic(const XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                       short placement)
{
    float x = 0, y = 0, dx = 0;
    XMLCalculePosXY(element, staff, note, time, divisions, &x, &y, placement, &dx);
    char texte[256] = "", autre[256] = "";
    for (int32_t k = 0; element != nullptr && k < element->nbChildren; k++) {
        const XMLElement* c = element->children[k];
        if (std::strcmp(c->name, "other-dynamics") != 0) strnzcat(texte, c->name, sizeof texte);
        else if (const char* t = XMLGetText(c)) strnzcat(autre, t, sizeof autre);
    }
    short sorte = KindDynamique(texte);
    char affiche[512] = "";
    if (sorte < 0 || autre[0] != 0) {
        if (sorte < 0) sorte = 7;
        // Unknown dynamics are drawn letter by letter in the music font, and so are the words of
        // dynamics' letters in a mark the file spells itself (other-dynamics; it showed as the mf
        // of its kind); its other words ("poco") stay in the text font.
        const std::string lettres = std::string(texte) + autre;
        for (size_t de = 0; de < lettres.size();) {
            size_t a = lettres.find(' ', de);
            if (a == std::string::npos) a = lettres.size();
            const std::string mot = lettres.substr(de, a - de);
            const bool glyphes = !mot.empty() && mot.find_first_not_of("fmnprsz") == std::string::npos;
            for (const char c : mot) {
                const char code[3] = {'$', c, 0};
                strnzcat(affiche, glyphes ? code : code + 1, sizeof affiche);
            }
            if (a < lettres.size()) strnzcat(affiche, " ", sizeof affiche);
            de = a + 1;
        }
    }
    int32_t i = XMLNouvelleDynamique(staff, sorte);
    Dynamique* d = XMLGetDynamique(staff, i);
    if (d == nullptr) return;
    // A known mark is drawn from its kind's glyphs; only an unknown one shows its letters.
    strnzcpy(d->texte, affiche, sizeof d->texte);
    DynValeur1(*d) = DynValeur2(*d) = PourcentDynamique(sorte);
    d->tempsDebut = Arrondi32(x);
    d->tempsFin = Arrondi32(x) + 20160;
    d->position1 = Arrondi32(y - 8);
    d->position2 = Arrondi32(y + 8);
    d->valeurs2048[0] = d->valeurs2048[1] = Arrondi16(dx);
}

bool XMLCompleteDynamique(const XMLElement* words, PorteeHandle staff, int32_t time, int32_t divisions, short placement)
{
    if (words == nullptr || staff == nullptr || (*staff)->nbDynamiques <= 0) return false;
    const char* mots = XMLGetText(words);
    if (mots == nullptr) return false;
    std::string lettres;
    for (const char* c = mots; *c != 0; c++) {
        if (*c == ' ') continue;
        if (std::strchr("fmprsz", *c) == nullptr || lettres.size() >= 4) return false;
        lettres += *c;
    }
    if (lettres.empty()) return false;
    Dynamique* d = XMLGetDynamique(staff, (*staff)->nbDynamiques - 1);
    const char* avant = d != nullptr && d->texte[0] == 0 ? TexteDeKindDynamique(d->sorte) : nullptr;
    if (avant == nullptr) return false;
    float x = 0, y = 0, dx = 0;
    XMLCalculePosXY(words, staff, -1, time, divisions, &x, &y, placement, &dx);
    // Beside the mark: at its time, and within four interlines of where it is moved to.
    const float proche = std::fabs(40.0f * XMLGetTaillePortee(staff) * 0.6f);
    if (d->tempsDebut != Arrondi32(x) || std::fabs(dx - float(d->valeurs2048[0])) > proche) return false;
    const short sorte = KindDynamique((std::string(avant) + lettres).c_str());
    if (sorte < 0) return false;
    d->sorte = sorte;
    DynValeur1(*d) = DynValeur2(*d) = PourcentDynamique(sorte);
    return true;
}

void XMLNiveauSonore(const XMLElement* sound, PorteeHandle staff, int32_t time, int32_t depuis)
{
    double v = XMLGetAttributeFloat(sound, "dynamics");
    if (staff == nullptr || v == kXMLFloatAbsent || !(v >= 0) || v > 1000) return;
    // Percent of the notes' own velocity (64, a mezzo-forte) that plays at 0.9 x v.
    const short pourcent = short(std::lround(v * 90.0 / 64.0));
    bool marque = false;
    for (int32_t k = depuis < 0 ? 0 : depuis; k < (*staff)->nbDynamiques; k++) {
        Dynamique* d = XMLGetDynamique(staff, k);
        if (d == nullptr || CalculeClasseDynamique(d->sorte) != kClasseDynamiqueVelocite) continue;
        DynValeur1(*d) = DynValeur2(*d) = pourcent;
        marque = true;
    }
    if (marque) return;
    int32_t i = XMLNouvelleDynamique(staff, CvtPourcentVelociteEnTypeDynamique(pourcent));
    Dynamique* d = XMLGetDynamique(staff, i);
    if (d == nullptr) return;
    DynVisible(*d) = 0;
    DynValeur1(*d) = DynValeur2(*d) = pourcent;
    d->tempsDebut = time;
    d->tempsFin = time + 20160;
}

void XMLProcessPedal(const XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                     short placement)
{
    float x = 0, y = 0, dx = 0;
    XMLCalculePosXY(element, staff, note, time, divisions, &x, &y, placement, &dx);
    const char* type = XMLGetAttributeValue(element, "type");
    int32_t i = XMLNouvelleDynamique(staff, type == nullptr || stricmp(type, "start") == 0 ? 23 : 24);
    Dynamique* d = XMLGetDynamique(staff, i);
    if (d == nullptr) return;
    d->interrupteurs[0] = 0;
    d->valeurB = 0;
    d->tempsDebut = Arrondi32(x);
    d->tempsFin = Arrondi32(x) + 20160;
    d->position1 = Arrondi32(y - 10);
    d->position2 = Arrondi32(y + 6);
    d->valeurs2048[0] = d->valeurs2048[1] = Arrondi16(dx);
}

namespace {
// Where the start of a spanning direction was placed: its own placement, else its direction's;
// -1 when neither says.
short PlacementDebut(const XMLElement* element)
{
    short place = XMLGetPlacement(element);
    const XMLElement* direction = element != nullptr && element->parent != nullptr ? element->parent->parent : nullptr;
    if (place < 0 && direction != nullptr && std::strcmp(direction->name, "direction") == 0) place = XMLGetPlacement(direction);
    return place;
}
}  // namespace

void XMLProcessWedge(XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                     short placement)
{
    NoteStackEntry debut;
    if (!DebutOuFin(kPileSoufflets, element, staff, time, note, divisions, "Wedge inconsistency", &debut)) return;
    int32_t noteDebut = debut.sign.hauteur >= 0 ? RechercheSigne(staff, debut.time, debut.sign.hauteur) : -1;
    float x1 = 0, y1 = 0, dx1 = 0, x2 = 0, y2 = 0, dx2 = 0;
    XMLCalculePosXY(debut.element, staff, noteDebut, debut.time, debut.divisions, &x1, &y1, PlacementDebut(debut.element), &dx1);
    XMLCalculePosXY(element, staff, note, time, divisions, &x2, &y2, placement, &dx2);
    bool crescendo = XMLAttributEgal(debut.element, "type", "crescendo");
    int32_t i = XMLNouvelleDynamique(staff, crescendo ? 1 : 2);
    Dynamique* d = XMLGetDynamique(staff, i);
    if (d == nullptr) return;
    double spread = XMLGetAttributeFloat(crescendo ? element : debut.element, "spread");
    double echelle = 1;
    if (PorteeHandle s = staff; s != nullptr && (*s)->partition != nullptr && (*(*s)->partition)->document != nullptr) {
        DocumentNatif* v = (*(*s)->partition)->document->valeursFichier;
        if (v != nullptr && v->misesEnPage[0].echelle > 0) echelle = v->misesEnPage[0].echelle;
    }
    double hauteur = spread != kXMLFloatAbsent && spread != 0 && std::fabs(spread) < 1e5 ? spread * 0.6 / echelle : 12;
    d->tempsDebut = Arrondi32(x1);
    d->tempsFin = Arrondi32(x2);
    d->position1 = Arrondi32(y1);
    d->position2 = Arrondi32(y1 + hauteur);
    d->valeurs2048[0] = Arrondi16(dx1);
    d->valeurs2048[1] = Arrondi16(dx2);
    d->valeurs[1] = int16_t(crescendo ? 50 : 100);
    d->valeurs[2] = int16_t(crescendo ? 100 : 50);
}

void XMLProcessOctaveShift(XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                           short)
{
    NoteStackEntry debut;
    if (!DebutOuFin(kPileOctaves, element, staff, time, note, divisions, "Octave-shift inconsistency", &debut)) return;
    bool quinze = XMLGetAttributeLong(debut.element, "size") == 15;
    const bool haut = !XMLAttributEgal(debut.element, "type", "up");
    short sorte = haut ? (quinze ? 20 : 18) : (quinze ? 21 : 19);
    // The line is placed where its start says; without a word of it, an octave-up line stands
    // above the staff and an octave-down line below, where their hooks point to the notes.
    short place = PlacementDebut(debut.element);
    if (place < 0) place = haut ? 1 : 0;
    float x = 0, y = 0;
    XMLCalculePosXY(debut.element, staff, -1, debut.time, debut.divisions, &x, &y, place, nullptr);
    int32_t i = XMLNouvelleDynamique(staff, sorte);
    Dynamique* d = XMLGetDynamique(staff, i);
    if (d == nullptr) return;
    d->tempsDebut = debut.time;
    d->tempsFin = time - 2;
    d->position1 = Arrondi32(y);
    d->position2 = Arrondi32(y) + 10;
}

namespace {
// A line end of the format as a graphic line's end: a tick up or down, a bar across, an arrow head.
int32_t ExtremiteLigne(const XMLElement* element)
{
    const char* fin = XMLGetAttributeValue(element, "line-end");
    if (fin == nullptr) return 0;
    if (std::strcmp(fin, "up") == 0) return 1;
    if (std::strcmp(fin, "down") == 0) return 2;
    if (std::strcmp(fin, "both") == 0) return 3;
    if (std::strcmp(fin, "arrow") == 0) return 4;
    return 0;
}
}  // namespace

void XMLProcessLigneDirection(XMLElement* element, PorteeHandle staff, int32_t time, int32_t divisions,
                              short placement)
{
    const char* type = XMLGetAttributeValue(element, "type");
    if (staff == nullptr || type == nullptr) return;
    const char* numero = XMLGetAttributeValue(element, "number");
    char cle[kTailleNomPile];
    std::snprintf(cle, sizeof cle, "%s-%s", element->name, numero != nullptr ? numero : "1");
    if (std::strcmp(type, "start") == 0) {
        // A start the file never stopped gives way to the next one of the same name.
        while (XMLPopNote(kPileOctaves, nullptr, -2, cle, nullptr)) {}
        XMLPushNote(kPileOctaves, 0, element, staff, divisions, time, nullptr, cle);
        return;
    }
    if (std::strcmp(type, "stop") != 0) return;  // "continue" changes nothing drawn
    NoteStackEntry debut;
    if (!XMLPopNote(kPileOctaves, nullptr, -2, cle, &debut) || debut.staff != staff) {
        XMLErr("Line without its start", element);
        return;
    }
    // Where the start says, else where its direction says, else above the staff.
    short place = PlacementDebut(debut.element);
    if (place < 0) place = placement >= 0 ? placement : 1;
    float x1 = 0, y1 = 0, dx1 = 0, x2 = 0, y2 = 0, dx2 = 0;
    XMLCalculePosXY(debut.element, staff, -1, debut.time, debut.divisions, &x1, &y1, place, &dx1);
    XMLCalculePosXY(element, staff, -1, time, divisions, &x2, &y2, place, &dx2);
    Graphique g{};
    g.sorte = 0;
    g.ressource = kResourceLigne;
    g.gauche = Arrondi32(x1);
    g.droite = std::max(g.gauche, Arrondi32(x2));
    // The line stands at its start's height (a line of the format is level); the area is a
    // staff space high around it.
    g.haut = Arrondi32(y1) - 3;
    g.bas = Arrondi32(y1) + 3;
    // A stop stands before the last note the line covers: the line reaches past that note's head.
    g.decalageDebut = Arrondi16(dx1);
    g.decalageFin = Arrondi16(double(dx2) + 7);
    const int16_t couleur = (*staff)->fichier.couleurs[0];
    g.couleur = couleur > 0 ? couleur : kNoir;
    const bool tirets = std::strcmp(debut.element->name, "dashes") == 0;
    const char* trait = XMLGetAttributeValue(debut.element, "line-type");
    g.styleLigne = tirets || (trait != nullptr && std::strcmp(trait, "dashed") == 0) ? 1
                   : trait != nullptr && std::strcmp(trait, "dotted") == 0          ? 2
                   : trait != nullptr && std::strcmp(trait, "wavy") == 0            ? 3
                                                                                    : 0;
    // Dashes have no ends; a bracket's end has the hook its element asks for, a staff space
    // long unless the element gives its length (in tenths of a staff space).
    g.styleDebut = tirets ? 0 : ExtremiteLigne(debut.element);
    g.styleFin = tirets ? 0 : ExtremiteLigne(element);
    double longueur = XMLGetAttributeFloat(element, "end-length");
    if (longueur == kXMLFloatAbsent) longueur = XMLGetAttributeFloat(debut.element, "end-length");
    g.tailleExtremite = longueur != kXMLFloatAbsent && longueur > 0 && longueur < 1000 ? Arrondi16(longueur * 0.6) : 6;
    g.epaisseur = 1;
    XMLNouveauGraphique(staff, &g);
}

void XMLFinalizeDynamics(DialogPartition* document)
{
    PartitionHandle score = document != nullptr && document->nbPartitions > 0 ? document->partitions[0] : nullptr;
    if (score == nullptr) return;
    for (int16_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        bool groupe = IsPorteeInAccolade(staff);
        bool premiere = groupe && IsPremierePorteeAccolade(staff);
        bool derniere = groupe && IsDernierePorteeAccolade(staff);
        // The middle line of a five-line staff, in the import's unit (sixths of an interline from
        // the bottom line, upwards negative).
        const int32_t milieu = -12;
        // The staff keeps its objects in points from its top, where the staff's metrics and the
        // layout (done by now) put its bottom line; a point is a sixth of a standard interline.
        const float interligne = (*staff)->miseEnPage.interligne > 0 ? (*staff)->miseEnPage.interligne : 6.0f;
        const float echelle = interligne / 6.0f;
        const int32_t base = LigneBasePortee72(staff);
        for (int32_t k = 0; k < (*staff)->nbDynamiques; k++) {
            Dynamique* d = XMLGetDynamique(staff, k);
            if (d == nullptr) break;
            if (CalculeClasseDynamique(d->sorte) == kClasseDynamiqueVelocite && DynValeur1(*d) < 0) {
                // A lone accent keeps the level of the latest earlier mark of the staff.
                int16_t niveau = 100;
                int32_t quand = INT32_MIN;
                for (int32_t j = 0; j < (*staff)->nbDynamiques; j++) {
                    const Dynamique* e = XMLGetDynamique(staff, j);
                    if (e == nullptr || j == k || CalculeClasseDynamique(e->sorte) != kClasseDynamiqueVelocite) continue;
                    if (e->valeurs[1] < 0 || e->tempsDebut > d->tempsDebut || e->tempsDebut < quand) continue;
                    quand = e->tempsDebut;
                    niveau = e->valeurs[1];
                }
                DynValeur1(*d) = DynValeur2(*d) = niveau;
            }
            d->interrupteurs[3] = 0;
            if (groupe) {
                bool sert = (premiere && d->position1 >= milieu) || (derniere && d->position1 < milieu) || (!premiere && !derniere);
                if (sert) d->interrupteurs[3] = 1;
            }
            const int32_t haut = Arrondi32(float(base) + float(d->position1) * echelle);
            d->position2 = Arrondi32(float(haut) + float(int64_t(d->position2) - d->position1) * echelle);
            d->position1 = haut;
        }
    }
}

void SetMarkPosition(const XMLElement* element, PorteeHandle staff, int32_t note, Mark* mark)
{
    if (mark == nullptr) return;
    const char* placement = XMLGetAttributeValue(element, "placement");
    if (placement != nullptr) mark->placement = std::strcmp(placement, "above") == 0 ? 0 : 0x40;
    double mm = XMLGetCurMMParTenth();
    double rx = XMLGetAttributeFloat(element, "relative-x");
    if (rx != kXMLFloatAbsent) {
        double v = rx * mm * 3;
        mark->dx = int8_t(v < -127 ? -127 : v > 127 ? 127 : std::lround(v));
    }
    double ry = XMLGetAttributeFloat(element, "relative-y");
    if (ry != kXMLFloatAbsent) {
        bool bas = note >= 0 && note < NbSignesTenus(staff) && TigeBas(Signes(staff)[note]);
        if (mark->placement == 0 && bas) ry += 5;
        if (mark->placement == 0x40 && !bas) ry -= 5;
        double v = ry * mm * 3;
        mark->dy = int8_t(v < -127 ? -127 : v > 127 ? 127 : std::lround(v));
    }
}

void ProcessFermata(const XMLElement* element, PorteeHandle staff, int32_t note)
{
    // A fermata without a type is upright, as the format defines it.
    bool inverse = XMLAttributEgal(element, "type", "inverted");
    short code = inverse ? 50 : 49;
    short j = AddMarkNote(staff, note, code, 0, 0, 0);
    ParamEffet* e = j >= 0 ? GetParamEffetIndexNote(staff, note) : nullptr;
    if (e == nullptr || j >= GetNbMarks(e->marks)) return;
    Mark* m = &reinterpret_cast<Mark*>(*e->marks)[j];
    m->placement = inverse ? 0x40 : 0;
    m->suitTige = 0;
    SetMarkPosition(element, staff, note, m);
}

void AppliqueUnOctaveShift(PartitionHandle, PorteeHandle staff, int32_t objet, short octaves)
{
    const Dynamique* d = XMLGetDynamique(staff, objet);
    if (d == nullptr) return;
    int32_t debut = d->tempsDebut, fin = d->tempsFin;
    PorteeHandle courante = (*staff)->modeFusion != 0 ? CvtPorteeEnPorteeDebutFusion(staff) : staff;
    PartitionHandle score = (*staff)->partition;
    while (courante != nullptr) {
        int32_t n = NbSignesTenus(courante);
        for (int32_t k = 0; k < n; k++) {
            int32_t t = CvtIndexNoteEnTemps(courante, k);
            if (t < debut || t > fin) continue;
            Signe& s = Signes(courante)[k];
            if (s.hauteur <= 0) continue;
            int32_t h = s.hauteur - 12 * octaves;
            if (h < 0 || h > 127) continue;
            s.hauteur = int8_t(h);
            int8_t l = GetLongueurTige(s);
            if (l != 0 && l != 21) {
                int32_t v = TigeBas(s) ? l - 21 * octaves : l + 21 * octaves;
                SetLongueurTige(s, int8_t(v < -127 ? -127 : v > 127 ? 127 : v));
            }
        }
        if ((*staff)->modeFusion == 0 || !(*courante)->fusionneAvecSuivante || score == nullptr) break;
        short i = short((*courante)->index + 1);
        courante = i < (*score)->nbPortees ? (*score)->portees[i] : nullptr;
    }
}
