// The played-measure table: the walk over the repeat and jump records that writes the playing
// order, the lookups and durations the rest of the system reads from it, and the order set from a
// list.
#include "score/repeats/played_measures.h"

#include "platform/core/errors.h"
#include "platform/core/notation_hooks.h"
#include "score/document.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/conversions/millisecond_tables.h"
#include "score/repeats/repeats.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "text/styled/text_edit.h"
#include "toolbox/threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kTagTable = FourCC('T', '0', '9', '9');
constexpr uint32_t kTagPile = FourCC('r', 's', 'e', 'l');
constexpr uint32_t kTagGroupes = FourCC('g', 'r', 'p', 'i');
constexpr uint32_t kTagListe = FourCC('t', 'm', 'e', 's');
constexpr uint32_t kTagLogique = FourCC('c', 'v', 'j', 'p');
constexpr uint32_t kTagAjuste = FourCC('n', 't', 'c', 't');

// A growable array of plain records in a handle; a failed growth is remembered.
template <class T>
class Tableau {
public:
    explicit Tableau(uint32_t tag) : tag_(tag) {}
    ~Tableau() { Libere(); }
    Tableau(const Tableau&) = delete;
    Tableau& operator=(const Tableau&) = delete;
    int32_t Taille() const { return n_; }
    T& operator[](int32_t i) { return reinterpret_cast<T*>(*h_)[i]; }
    bool Ajoute(const T& v)
    {
        if (n_ == capacite_) {
            int32_t c = capacite_ == 0 ? 16 : capacite_ * 2;
            if (h_ == nullptr) {
                h_ = NewHandleMem(uint32_t(c) * sizeof(T), tag_);
                if (h_ == nullptr) return false;
            } else if (!RetailleHandle(h_, int32_t(uint32_t(c) * sizeof(T)))) {
                return false;
            }
            capacite_ = c;
        }
        (*this)[n_++] = v;
        return true;
    }
    void Retire() { n_--; }
    void Vide() { n_ = 0; }
    void Libere()
    {
        if (h_ != nullptr) DisposeHandleMem(h_);
        h_ = nullptr;
        n_ = capacite_ = 0;
    }

private:
    uint32_t tag_;
    Handle h_ = nullptr;
    int32_t n_ = 0;
    int32_t capacite_ = 0;
};

struct ElementPile {
    int16_t mesure;
    int16_t compte;  // -1 not repeated yet, 0 or more passes still to make, -2 governed by voltas
};

struct Case {
    int16_t mesure;  // -1 free
    uint8_t vu;
    uint8_t joue;
};

// The endings of one repeat: slot i is the volta played on pass i.
struct GroupeVolta {
    int16_t passage;
    uint8_t traverse;
    Case cases[kNbPassagesVolta];
};

// The working state of one computation. It lives only while the table is computed, on the main
// thread; the groups are kept oldest first and searched newest first.
struct Marche {
    PartitionHandle score = nullptr;
    Tableau<ElementPile> pile{kTagPile};
    Tableau<GroupeVolta> groupes{kTagGroupes};
    int32_t courant = -1;  // index of the group in force
    // The records of each measure in array order: those of measure x are ordre[debuts[x]] ..
    // ordre[debuts[x + 1] - 1]. Null when memory failed: the searches then scan the array.
    Handle debuts = nullptr;
    Handle ordre = nullptr;
    int32_t nbMesures = 0;

    ~Marche()
    {
        if (debuts != nullptr) DisposeHandleMem(debuts);
        if (ordre != nullptr) DisposeHandleMem(ordre);
    }
    void Indexe(const Rupture* r, int32_t nb, int32_t M)
    {
        nbMesures = M;
        debuts = NewHandleMemClear(uint32_t(M + 2) * sizeof(int32_t), kTagPile);
        ordre = NewHandleMem(uint32_t(std::max(nb, 1)) * sizeof(int32_t), kTagPile);
        if (debuts == nullptr || ordre == nullptr) {
            if (debuts != nullptr) DisposeHandleMem(debuts);
            if (ordre != nullptr) DisposeHandleMem(ordre);
            debuts = ordre = nullptr;
            return;
        }
        int32_t* d = reinterpret_cast<int32_t*>(*debuts);
        int32_t* o = reinterpret_cast<int32_t*>(*ordre);
        for (int32_t i = 0; i < nb; i++)
            if (r[i].mesure >= 0 && r[i].mesure < M) d[r[i].mesure + 1]++;
        for (int32_t x = 0; x <= M; x++) d[x + 1] += d[x];
        // Placed with the counts of the next measure, then shifted back: a stable counting sort.
        for (int32_t i = 0; i < nb; i++)
            if (r[i].mesure >= 0 && r[i].mesure < M) o[d[r[i].mesure]++] = i;
        for (int32_t x = M; x > 0; x--) d[x] = d[x - 1];
        d[0] = 0;
    }
    // The range of `ordre` holding measure x; false without an index.
    bool Plage(int32_t x, int32_t* a, int32_t* b) const
    {
        if (debuts == nullptr) return false;
        if (x < 0 || x >= nbMesures) {
            *a = *b = 0;
            return true;
        }
        const int32_t* d = reinterpret_cast<const int32_t*>(*debuts);
        *a = d[x];
        *b = d[x + 1];
        return true;
    }
    int32_t Ordre(int32_t k) const { return reinterpret_cast<const int32_t*>(*ordre)[k]; }
};

Marche* gMarche = nullptr;  // the computation in progress, for the action and group calls

PartitionHandle gIncoherenceLastPartition = nullptr;
int64_t gIncoherenceLastTickCount = 0;

int64_t Ticks()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 60 / 1000;
}

int32_t NbRuptures(PartitionHandle score)
{
    if (score == nullptr || (*score)->ruptures == nullptr) return 0;
    int32_t tenus = int32_t(GetTailleHandle((*score)->ruptures) / sizeof(Rupture));
    return std::clamp<int32_t>((*score)->nbRuptures, 0, tenus);
}

// The index of the first record of measure x (any measure when x is negative) with that action.
int32_t Trouve(PartitionHandle score, int32_t x, int32_t action)
{
    int32_t a = 0, b = 0;
    if (x >= 0 && gMarche != nullptr && gMarche->score == score && gMarche->Plage(x, &a, &b)) {
        // The array does not change size during a computation.
        const Rupture* r = reinterpret_cast<const Rupture*>(*(*score)->ruptures);
        const int32_t* o = reinterpret_cast<const int32_t*>(*gMarche->ordre);
        for (int32_t k = a; k < b; k++)
            if (r[o[k]].action == action) return o[k];
        return -1;
    }
    int32_t n = NbRuptures(score);
    const Rupture* r = GetRuptures(score);
    for (int32_t i = 0; i < n; i++)
        if (r[i].action == action && (x < 0 || r[i].mesure == x)) return i;
    return -1;
}

bool Existe(PartitionHandle score, int32_t x, int32_t action) { return Trouve(score, x, action) >= 0; }

// Whether a segno or coda sign is the one a Dal Segno or To Coda of that target pairs with: any
// sign for a jump without target (the first one met), else the sign of that number; a sign
// without a number of its own (negative) is the first one.
bool SignePourSaut(int32_t cibleSaut, const Rupture& signe)
{
    return cibleSaut < 0 || std::max<int32_t>(signe.cible, 0) == cibleSaut;
}

// Where a fired jump would go (as `TraiteActionRupture` finds it), -1 for no jump.
int32_t CibleSaut(PartitionHandle score, const Rupture& r, int32_t depart)
{
    switch (r.action) {
    case kActionSautMesure: return r.cible;
    case kActionDaCapo: return 0;
    case kActionSautDepart: return depart;
    case kActionDalSegno: {
        int32_t n = NbRuptures(score);
        const Rupture* tous = GetRuptures(score);
        for (int32_t i = 0; i < n; i++)
            if (tous[i].action == kActionSegno && SignePourSaut(r.cible, tous[i])) return tous[i].mesure;
        return -1;
    }
    default: return -1;
    }
}

// Whether a To Coda of the score leads to this coda sign (the first coda its number pairs it
// with). A coda that no jump can reach is only a sign: playing on goes through it.
bool CodaCibleDeSaut(PartitionHandle score, const Rupture& coda)
{
    int32_t n = NbRuptures(score);
    const Rupture* tous = GetRuptures(score);
    for (int32_t i = 0; i < n; i++) {
        if (tous[i].action != kActionToCoda) continue;
        for (int32_t j = 0; j < n; j++) {
            if (tous[j].action != kActionCoda || !SignePourSaut(tous[i].cible, tous[j])) continue;
            if (&tous[j] == &coda) return true;
            break;
        }
    }
    return false;
}

// Whether the record fires at this meeting; its pass counter moves on. `depart` is the start
// measure of the walk.
bool Declenche(PartitionHandle score, Rupture& r, const DrapeauxMarche& d, int32_t depart)
{
    bool tire;
    switch (r.regle) {
    case kRegleJusquA: tire = r.compteur <= r.nbPassages; break;
    case kRegleChaque:
        tire = r.compteur == r.nbPassages;
        if (tire) r.compteur = -1;  // restarts: it fires again N + 1 meetings later
        break;
    case kRegleVolta: tire = r.compteur >= 0 && r.compteur < kNbPassagesVolta && r.passagesVolta[r.compteur] != 0; break;
    case kRegleAl:
        tire = (r.action == kActionFine && d.alFine) || (r.action == kActionToCoda && d.alCoda);
        break;
    default: {
        // A jump back that fired every time it was met would play its section for ever: an
        // unconditional jump (a plain Dal Segno, a Da Capo or jump read without a pass rule) to
        // its own measure or before fires the first time only (a negative target, which stays
        // on the measure, counts as before). A jump forward cannot loop and fires on every pass,
        // as written.
        bool arriere = r.action >= kActionSautMesure && r.action <= kActionDalSegno &&
                       CibleSaut(score, r, depart) <= r.mesure;
        tire = !arriere || r.compteur == 0;
        break;
    }
    }
    if (r.compteur < INT16_MAX) r.compteur++;
    return tire;
}

void MarqueTraverses(Marche& w, int32_t a, int32_t b)
{
    int32_t bas = std::min(a, b), haut = std::max(a, b);
    for (int32_t g = 0; g < w.groupes.Taille(); g++) {
        GroupeVolta& grp = w.groupes[g];
        for (const Case& c : grp.cases)
            if (c.mesure >= 0 && c.mesure >= bas && c.mesure <= haut) {
                grp.traverse = 1;
                break;
            }
    }
}

bool Toutes(const Rupture& v, const GroupeVolta& g, bool (*test)(const Case&, int16_t))
{
    for (int p = 0; p < kNbPassagesVolta; p++)
        if (v.passagesVolta[p] != 0 && !test(g.cases[p], v.mesure)) return false;
    return true;
}

bool MemeMesure(const Case& c, int16_t m) { return c.mesure == m; }
bool Libre(const Case& c, int16_t) { return c.mesure == -1; }

void Enregistre(GroupeVolta& g, const Rupture& v)
{
    for (int p = 0; p < kNbPassagesVolta; p++)
        if (v.passagesVolta[p] != 0) {
            g.cases[p].mesure = v.mesure;
            g.cases[p].joue = 0;
        }
    for (int p = 0; p < kNbPassagesVolta; p++)
        if (v.passagesVolta[p] != 0) g.cases[p].vu = 1;
}

void TraiteRuptureInGroupeCourant(Marche& w, const Rupture& v)
{
    if (w.courant < 0) return;
    GroupeVolta& g = w.groupes[w.courant];
    for (Case& c : g.cases)
        if (c.mesure == v.mesure && c.vu != 0) {
            g.passage++;
            for (Case& d : g.cases) d.vu = 0;
            break;
        }
    bool resteAJouer = false;
    for (const Case& c : g.cases)
        if (c.mesure >= 0 && c.joue == 0) resteAJouer = true;
    if (!resteAJouer && g.traverse != 0) {
        for (int32_t i = 0; i < w.groupes.Taille(); i++) {
            GroupeVolta& autre = w.groupes[i];
            autre.passage = 0;
            autre.traverse = 0;
            for (Case& c : autre.cases) c.vu = c.joue = 0;
        }
    }
    for (int p = 0; p < kNbPassagesVolta; p++)
        if (v.passagesVolta[p] != 0) g.cases[p].vu = 1;
}

// The group a volta begin belongs to, made current (a new one when none fits); false when memory
// fails.
bool ChoisitGroupe(Marche& w, const Rupture& v)
{
    if (w.courant >= 0) {
        GroupeVolta& g = w.groupes[w.courant];
        if (Toutes(v, g, MemeMesure)) {
            TraiteRuptureInGroupeCourant(w, v);
            return true;
        }
        if (Toutes(v, g, Libre)) {
            Enregistre(g, v);
            return true;
        }
    }
    for (int32_t i = w.groupes.Taille() - 1; i >= 0; i--)
        if (Toutes(v, w.groupes[i], MemeMesure)) {
            w.courant = i;
            TraiteRuptureInGroupeCourant(w, v);
            return true;
        }
    GroupeVolta g{};
    for (Case& c : g.cases) c.mesure = -1;
    if (!w.groupes.Ajoute(g)) return false;
    w.courant = w.groupes.Taille() - 1;
    Enregistre(w.groupes[w.courant], v);
    return true;
}

int NbPassagesFlagges(const Rupture& v)
{
    int n = 0;
    for (uint8_t p : v.passagesVolta) n += p != 0;
    return n;
}

// The table being written: a block that grows by 16 entries up to the first capacity at or above
// kMaxEntreesJouees.
struct Sortie {
    Handle h = nullptr;
    int32_t capacite = 0;
    int32_t n = 0;
    int16_t* Entrees() { return reinterpret_cast<int16_t*>(*h); }
};

// Writes m; false when the walk must end (the bound is reached, or memory failed).
bool Ecrit(Sortie& s, int16_t m, bool& fini)
{
    if (s.n >= s.capacite) {
        if (s.capacite < kMaxEntreesJouees) {
            if (!RetailleHandle(s.h, int32_t(uint32_t(s.capacite + 16) * sizeof(int16_t)))) {
                fini = true;
                return false;
            }
            s.capacite += 16;
        } else {
            s.n--;
            fini = true;
        }
    }
    s.Entrees()[s.n++] = m;
    return true;
}

void Avertit(PartitionHandle score)
{
    int64_t maintenant = Ticks();
    if (gIncoherenceLastPartition == score && maintenant <= gIncoherenceLastTickCount + 600) return;
    gIncoherenceLastPartition = score;
    gIncoherenceLastTickCount = maintenant;
    (void)GFrontWindow();
    Avertissement(0, 0, "Numero de mesure incorrect lors d'un renvoi");
}

// Replaces the score's table by the one built (null: no table) and tells the other threads.
void Installe(PartitionHandle score, Handle table, int32_t n)
{
    Handle ancienne = (*score)->tabMesuresJouees;
    (*score)->tabMesuresJouees = table;
    (*score)->nbMesuresJouees = int16_t(std::clamp<int32_t>(n, 0, INT16_MAX));
    if (ancienne != nullptr && ancienne != table) DisposeHandleMem(ancienne);
    PublieTableTempsPartition(score);
    LibereTableauCvtSec(score);
}

// One computation. Returns the number of entries written in `s`.
void Calcule(PartitionHandle score, Sortie& s)
{
    const int32_t M = (*score)->nbMesures;
    Marche w;
    w.score = score;
    w.Indexe(GetRuptures(score), NbRuptures(score), M);
    gMarche = &w;

    int32_t depart = Trouve(score, -1, kActionDepart);
    const int16_t S = depart >= 0 ? GetRuptures(score)[depart].mesure : int16_t(0);
    int32_t m = S;
    int32_t debutMarche = 0;  // w: the first entry of the current walk
    DrapeauxMarche d;
    bool apresDaCapo = false, justeRepete = false;
    int32_t memoire = -1;

    for (int marche = 0; marche < kMaxMarches; marche++) {
        d.fini = false;
        d.alCoda = false;
        w.courant = -1;
        w.groupes.Vide();
        w.pile.Vide();
        if (!w.pile.Ajoute({0, -1})) break;
        const Rupture* active = nullptr;

        while (!d.fini) {
            bool arriveParSaut = d.saute;
            d.saute = false;
            if (m < 0 || m >= M) {  // a jump that leaves the score
                d.fini = true;
                break;
            }
            Rupture* r = GetRuptures(score);
            const int32_t nb = NbRuptures(score);

            // Repeat start.
            if (!justeRepete && !apresDaCapo && Existe(score, m, kActionDebutReprise))
                if (!w.pile.Ajoute({int16_t(m), -1})) {
                    d.fini = true;
                    break;
                }

            // Volta begin.
            int32_t iv = Trouve(score, m, kActionDebutVolta);
            if (iv >= 0) {
                const Rupture& v = r[iv];
                if (!ChoisitGroupe(w, v)) {
                    d.fini = true;
                    break;
                }
                int k = 0;
                if (w.courant >= 0) {
                    GroupeVolta& g = w.groupes[w.courant];
                    if (apresDaCapo) {
                        // After a Da Capo only the last ending of each group plays: the endings
                        // not met yet are placed, then the highest one is chosen.
                        for (int32_t i = 0; i < nb; i++) {
                            if (r[i].barre != 0 || r[i].action != kActionDebutVolta) continue;
                            bool place = false;
                            for (int32_t gi = 0; gi < w.groupes.Taille() && !place; gi++)
                                for (const Case& c : w.groupes[gi].cases)
                                    if (c.mesure == r[i].mesure) place = true;
                            if (place) continue;
                            for (int p = 0; p < kNbPassagesVolta; p++)
                                if (r[i].passagesVolta[p] != 0 && g.cases[p].mesure == -1) g.cases[p].mesure = r[i].mesure;
                        }
                        int haut = -1;
                        for (int p = 0; p < kNbPassagesVolta; p++)
                            if (g.cases[p].mesure >= 0) haut = p;
                        if (haut >= 0) {
                            k = haut;
                            g.cases[haut].joue = 0;
                            g.passage = int16_t(haut);
                        }
                    } else {
                        k = g.passage;
                    }
                }
                if (k >= 0 && k < kNbPassagesVolta && v.passagesVolta[k] != 0) {
                    active = &v;
                    if (w.courant >= 0) w.groupes[w.courant].cases[k].joue = 1;
                } else {
                    // Skipped: play on after the end of this ending, or at the next one.
                    int32_t x = m;
                    for (;;) {
                        if (Existe(score, x, kActionFinVolta) || Existe(score, x + 1, kActionDebutVolta)) {
                            m = x + 1;
                            active = nullptr;
                            d.saute = true;
                            if (m >= M) d.fini = true;
                            break;
                        }
                        if (x + 1 >= M) {
                            m = -1;
                            d.fini = true;
                            break;
                        }
                        x++;
                    }
                    continue;
                }
            }

            // Start-of-measure records.
            int32_t a = 0, b = nb;
            bool indexe = w.Plage(m, &a, &b);
            for (int32_t k = a; k < b && !d.fini; k++) {
                int32_t i = indexe ? w.Ordre(k) : k;
                if (r[i].mesure != m || r[i].position == kRuptureFin) continue;
                if (!Declenche(score, r[i], d, S)) continue;
                if (r[i].al == 1) d.alCoda = true;
                if (r[i].al == 2) d.alFine = true;
                // The coda a To Coda leads to plays after that jump only.
                if (r[i].action == kActionCoda && !arriveParSaut && CodaCibleDeSaut(score, r[i])) d.fini = true;
            }
            if (d.fini) break;

            if (!Ecrit(s, int16_t(m), d.fini)) break;

            // End-of-measure records.
            const int32_t ici = m;
            int32_t dernierTeste = -1;
            for (int32_t k = a; k < b && !d.saute && !d.fini; k++) {
                int32_t i = indexe ? w.Ordre(k) : k;
                if (r[i].mesure != ici || r[i].position != kRuptureFin) continue;
                dernierTeste = i;
                if (!Declenche(score, r[i], d, S)) continue;
                int32_t res = TraiteActionRupture(score, &r[i], S, &d);
                memoire = res;
                if (res >= 0) m = res;
                if (r[i].action == kActionDaCapo) apresDaCapo = true;
            }
            justeRepete = false;
            if (d.fini) break;

            if (!d.saute && !apresDaCapo && Existe(score, m, kActionFinReprise)) {
                auto saute = [&](int32_t cible, bool marque) {
                    if (marque) MarqueTraverses(w, m, cible);
                    m = cible;
                    d.saute = true;
                    justeRepete = true;
                };
                // A negative count from a file would read as a repeat not yet taken and loop.
                int16_t passes = dernierTeste >= 0 ? std::max<int16_t>(r[dernierTeste].nbPassages, 0) : int16_t(1);
                bool finVolta = Existe(score, m, kActionFinVolta), voltaSuivante = Existe(score, m + 1, kActionDebutVolta);
                if (active == nullptr || (!finVolta && !voltaSuivante)) {
                    int32_t c = -1;
                    bool vide = true;
                    if (active == nullptr) {
                        while (w.pile.Taille() > 0) {
                            ElementPile e = w.pile[w.pile.Taille() - 1];
                            w.pile.Retire();
                            memoire = e.mesure;
                            if (e.compte != -2) {
                                c = e.compte;
                                vide = false;
                                break;
                            }
                        }
                    } else if (w.pile.Taille() > 0) {
                        ElementPile e = w.pile[w.pile.Taille() - 1];
                        w.pile.Retire();
                        memoire = e.mesure;
                        c = e.compte;
                        vide = false;
                    }
                    // With an active volta and nothing to go back to, the repeat end is not taken.
                    if (active == nullptr || !vide) {
                        int32_t cible = memoire;
                        if (c < 0) {
                            if (cible >= 0) {
                                if (!w.pile.Ajoute({int16_t(cible), passes})) {
                                    d.fini = true;
                                    break;
                                }
                                saute(cible, active == nullptr);
                            }
                        } else if (--c > 0) {
                            if (!w.pile.Ajoute({int16_t(cible), int16_t(c)})) {
                                d.fini = true;
                                break;
                            }
                            saute(cible, true);
                        }
                    }
                } else {
                    int32_t ib = Trouve(score, m + 1, kActionDebutVolta);
                    if (ib >= 0 && w.courant >= 0 && Toutes(r[ib], w.groupes[w.courant], Libre)) {
                        GroupeVolta& g = w.groupes[w.courant];
                        for (int p = 0; p < kNbPassagesVolta; p++)
                            if (r[ib].passagesVolta[p] != 0) {
                                g.cases[p].mesure = r[ib].mesure;
                                g.cases[p].joue = 0;
                            }
                    }
                    bool toutJoue = false;
                    if (NbPassagesFlagges(*active) >= 2 && w.courant >= 0) {
                        toutJoue = true;
                        for (const Case& c : w.groupes[w.courant].cases)
                            if (c.mesure >= 0 && c.joue == 0) toutJoue = false;
                    }
                    if (!toutJoue && w.pile.Taille() > 0) {
                        ElementPile e = w.pile[w.pile.Taille() - 1];
                        w.pile.Retire();
                        memoire = e.mesure;
                        w.pile.Ajoute({e.mesure, -2});  // the slot just freed: cannot fail
                        active = nullptr;
                        saute(e.mesure, false);
                    }
                }
            }
            if (!d.saute) {
                if (Existe(score, m, kActionFinVolta)) {
                    active = nullptr;
                }
                if (Existe(score, m, kActionFinMusique)) d.fini = true;
                m++;
            }
            if (m >= M) d.fini = true;
        }

        // End of the walk.
        w.groupes.Libere();
        w.pile.Libere();
        w.courant = -1;
        d.saute = false;

        // A conditional instruction that never fired (a To Coda without al Coda) is taken the last
        // time it was passed.
        int32_t note[15];
        for (int32_t& p : note) p = -1;
        const Rupture* r = GetRuptures(score);
        const int32_t nb = NbRuptures(score);
        for (int32_t p = s.n - 1; p >= debutMarche; p--) {
            int16_t mesure = s.Entrees()[p];
            int32_t a = 0, b = nb;
            bool indexe = w.Plage(mesure, &a, &b);
            for (int32_t k = a; k < b; k++) {
                const Rupture& x = r[indexe ? w.Ordre(k) : k];
                if (x.mesure != mesure || x.position != kRuptureFin || x.regle != kRegleAl) continue;
                if (x.action == kActionFine || (x.action == kActionToCoda && d.alCoda)) continue;
                if (x.action < 0 || x.action > 14 || note[x.action] >= 0) continue;
                note[x.action] = p;
            }
        }
        int32_t choix = -1;
        for (int32_t a = 0; a < 15; a++)
            if (note[a] >= 0 && (choix < 0 || note[a] < note[choix])) choix = a;
        bool relance = false;
        if (choix >= 0) {
            int32_t p = note[choix];
            int32_t i = Trouve(score, s.Entrees()[p], choix);
            if (i >= 0) {
                int32_t res = TraiteActionRupture(score, &GetRuptures(score)[i], S, &d);
                if (d.saute) {
                    s.n = p + 1;
                    debutMarche = s.n;
                    m = res;
                    if (res < 0) {
                        Avertit(score);
                        break;
                    }
                    relance = s.n <= kMaxEntreesJouees - 3;
                    if (!relance) break;
                }
            }
        }
        if (relance) continue;
        if (!d.alFine)
            for (int32_t p = s.n - 1; p >= debutMarche; p--)
                if (Existe(score, s.Entrees()[p], kActionFine)) {
                    s.n = p + 1;
                    break;
                }
        break;
    }
    gMarche = nullptr;
}
}  // namespace

short CalculeIndexMesureSelonRupture(PartitionHandle score, int32_t k)
{
    if (score == nullptr) return -1;
    if (!ToolboxIsMainThread()) {
        LectureTableTemps copie(score);
        const TableTempsMesures* t = copie.table();
        if (t == nullptr || t->aTableJouee == 0) return short(k);
        if (k < 0 || k >= t->nbMesuresJouees) return -1;
        return t->mesuresJouees[k];
    }
    Handle table = (*score)->tabMesuresJouees;
    if (table == nullptr) return short(k);
    int32_t n = (*score)->nbMesuresJouees;
    int32_t tenus = int32_t(GetTailleHandle(table) / sizeof(int16_t));
    if (n > tenus) n = tenus;
    if (k < 0 || k >= n) return -1;
    return reinterpret_cast<const int16_t*>(*table)[k];
}

short TraiteActionRupture(PartitionHandle score, const Rupture* r, short depart, DrapeauxMarche* d)
{
    if (score == nullptr || r == nullptr || d == nullptr) return -1;
    if (r->al == 1) d->alCoda = true;
    if (r->al == 2) d->alFine = true;
    auto marque = [&](int32_t a, int32_t b) {
        if (gMarche != nullptr && gMarche->score == score) MarqueTraverses(*gMarche, a, b);
    };
    switch (r->action) {
    case kActionFine: d->fini = true; return -1;
    case kActionSautMesure:
        marque(r->mesure, r->cible);
        d->saute = true;
        return r->cible;
    case kActionDaCapo:
        marque(0, r->mesure);
        d->saute = true;
        return 0;
    case kActionSautDepart:
        marque(r->mesure, depart);
        d->saute = true;
        return depart;
    case kActionDalSegno:
    case kActionToCoda: {
        int32_t signe = r->action == kActionDalSegno ? kActionSegno : kActionCoda;
        int32_t n = NbRuptures(score);
        const Rupture* tous = GetRuptures(score);
        for (int32_t i = 0; i < n; i++) {
            if (tous[i].action != signe || !SignePourSaut(r->cible, tous[i])) continue;
            marque(r->mesure, tous[i].mesure);
            d->saute = true;
            return tous[i].mesure;
        }
        return -1;
    }
    default: return -1;
    }
}

void CalculeTabCvtMesure(PartitionHandle score)
{
    if (score == nullptr) return;
    if ((*score)->ruptures == nullptr) {
        if ((*score)->tabMesuresJouees != nullptr || (*score)->nbMesuresJouees != 0) Installe(score, nullptr, 0);
        return;
    }
    int32_t nb = NbRuptures(score);
    Rupture* r = GetRuptures(score);
    for (int32_t i = 0; i < nb; i++) r[i].compteur = 0;

    // Built aside: the table in the score stays whole until the new one replaces it.
    Sortie s;
    s.capacite = std::max<int32_t>((*score)->nbMesures, 1);
    s.h = NewHandleMem(uint32_t(s.capacite) * sizeof(int16_t), kTagTable);
    if (s.h == nullptr) return;  // the old table stays
    Calcule(score, s);
    if (s.n < 0) s.n = 0;
    RetailleHandle(s.h, int32_t(std::max<int32_t>(s.n, 1) * int32_t(sizeof(int16_t))));
    Installe(score, s.h, s.n);
}

short RemetRupturesEnForme(PartitionHandle score, short)
{
    if (score == nullptr) return 1;
    if ((*score)->ruptures != nullptr) {
        PauseMusique(score);
        ClasseRuptures(score, -1);
        if ((*score)->mesuresJoueesParListe == 0) CalculeTabCvtMesure(score);
        RemetsPorteesEnFormeQuandRuptureChange(score);
        DePauseMusique(score);
    } else {
        if ((*score)->mesuresJoueesParListe == 0) CalculeTabCvtMesure(score);
        RemetsPorteesEnFormeQuandRuptureChange(score);
    }
    return 1;
}

short CvtPosMesureEnNbPassages(PartitionHandle score, short mesure)
{
    if (score == nullptr || (*score)->tabMesuresJouees == nullptr) return 1;
    int32_t n = std::clamp<int32_t>((*score)->nbMesuresJouees, 0,
                                    int32_t(GetTailleHandle((*score)->tabMesuresJouees) / sizeof(int16_t)));
    const int16_t* t = reinterpret_cast<const int16_t*>(*(*score)->tabMesuresJouees);
    int32_t compte = 0;
    for (int32_t i = 0; i < n; i++) compte += t[i] == mesure;
    return short(std::min<int32_t>(compte, INT16_MAX));
}

int32_t DureeTotaleMusique(PartitionHandle score)
{
    if (score == nullptr) return -1;
    if ((*score)->tabMesuresJouees == nullptr) return CvtMesureEnTemps(score, (*score)->nbMesures) - 1;
    int32_t n = std::clamp<int32_t>((*score)->nbMesuresJouees, 0,
                                    int32_t(GetTailleHandle((*score)->tabMesuresJouees) / sizeof(int16_t)));
    if (n == 0) return -1;
    int64_t total = 0;
    for (int32_t i = 0; i < n; i++) {
        int16_t m = reinterpret_cast<const int16_t*>(*(*score)->tabMesuresJouees)[i];
        if (m >= 0) total += CvtMesureEnDureeMesure(score, m);
    }
    return int32_t(std::min<int64_t>(total - 1, INT32_MAX));
}

short CvtStringToTabMesures(PartitionHandle score, const char* texte, int32_t longueur, ExtendedTE** textEdit)
{
    if (score == nullptr || longueur < 0 || (texte == nullptr && longueur > 0)) return 0;
    auto refuse = [&](int32_t debut, int32_t fin) {
        if (textEdit != nullptr) ExtendedTESetSelect(debut, fin, textEdit);
        if (gScoreUpcalls.sysBeep != nullptr) gScoreUpcalls.sysBeep(60);
        return short(0);
    };
    // A text past the bound is refused whole rather than read up to it (which would cut an
    // item in two and take what is left of it); the part that does not fit is selected.
    if (longueur > kMaxTexteListeMesures) return refuse(kMaxTexteListeMesures, longueur);
    const int32_t M = (*score)->nbMesures;
    Handle liste = NewHandleMem(16 * sizeof(int16_t), kTagListe);
    if (liste == nullptr) return 0;
    int32_t n = 0, capacite = 16;
    auto separateur = [](char c) { return c == ',' || uint8_t(c) <= 32 || uint8_t(c) > 127; };
    bool pleine = false;
    auto ajoute = [&](int32_t m) {
        if (n >= kMaxEntreesJouees) {  // the played table holds no more: the list is refused
            pleine = true;
            return false;
        }
        if (n == capacite) {
            if (!RetailleHandle(liste, int32_t(uint32_t(capacite * 2) * sizeof(int16_t)))) return false;
            capacite *= 2;
        }
        reinterpret_cast<int16_t*>(*liste)[n++] = int16_t(m);
        return true;
    };
    for (int32_t i = 0; i < longueur;) {
        if (separateur(texte[i])) {
            i++;
            continue;
        }
        int32_t debutItem = i;
        while (i < longueur && !separateur(texte[i])) i++;
        char item[64];
        int32_t len = std::min<int32_t>(i - debutItem, int32_t(sizeof(item)) - 1);
        std::memcpy(item, texte + debutItem, size_t(len));
        item[len] = 0;
        // The first number and, after a minus sign, an optional last one; both 1-based. An item
        // too long for the buffer, or with anything else in it, is refused.
        long premier = 0, dernier = 0;
        bool tiret = false, bon = i - debutItem < int32_t(sizeof(item));
        char* fin = nullptr;
        if (bon) {
            premier = std::strtol(item, &fin, 10);
            bon = fin != item && (item[0] == '-' || item[0] == '+' || (item[0] >= '0' && item[0] <= '9'));
        }
        if (bon && *fin == '-') {
            tiret = true;
            char* suite = fin + 1;
            if (*suite == 0) {
                dernier = M;
                fin = suite;
            } else {
                dernier = std::strtol(suite, &fin, 10);
                // A range that runs backwards is a typing error, not an empty range.
                bon = fin != suite && dernier >= premier;
            }
        }
        if (bon) bon = *fin == 0;
        if (!bon || premier < 1 || premier > M) {
            DisposeHandleMem(liste);
            return refuse(debutItem, i);
        }
        if (!tiret) dernier = premier;
        dernier = std::min<long>(dernier, M);
        for (long m = premier; m <= dernier; m++)
            if (!ajoute(int32_t(m - 1))) {
                DisposeHandleMem(liste);
                return pleine ? refuse(debutItem, i) : short(0);
            }
    }
    RetailleHandle(liste, int32_t(std::max<int32_t>(n, 1) * int32_t(sizeof(int16_t))));
    Installe(score, liste, n);
    return 1;
}

Handle ConvertTabMesureLogiqueEnPhysique(PartitionHandle score, Handle liste)
{
    if (score == nullptr || liste == nullptr) return nullptr;
    const int32_t M = (*score)->nbMesures;
    Handle numeros = NewHandleMem(uint32_t(std::max<int32_t>(M, 1)) * sizeof(int16_t), kTagLogique);
    if (numeros == nullptr) return nullptr;
    // The displayed number minus 1 of every measure; -1 for an unnumbered one.
    EltMesureHandle elt = (*score)->tabEltMesure;
    int32_t tenus = elt != nullptr ? std::min<int32_t>((*score)->nbEltMesure,
                                                       int32_t(GetTailleHandle(reinterpret_cast<Handle>(elt)) / sizeof(EltMesure)))
                                   : 0;
    for (int32_t i = 0; i < M; i++)
        reinterpret_cast<int16_t*>(*numeros)[i] = i < tenus && (*elt)[i].numero > 0 ? int16_t((*elt)[i].numero - 1) : int16_t(-1);

    Handle sortie = NewHandleMem(0, kTagLogique);
    if (sortie == nullptr) {
        DisposeHandleMem(numeros);
        return nullptr;
    }
    int32_t nbListe = int32_t(GetTailleHandle(liste) / sizeof(int16_t));
    int32_t n = 0;
    for (int32_t k = 0; k < nbListe; k++) {
        int16_t valeur = reinterpret_cast<const int16_t*>(*liste)[k];
        const int16_t* num = reinterpret_cast<const int16_t*>(*numeros);
        int32_t i = 0;
        while (i < M && num[i] != valeur) i++;
        if (i >= M) continue;
        int32_t j = i + 1;
        while (j < M && num[j] < 0) j++;
        int32_t ajout = j - i;
        if (n + ajout > kMaxEntreesJouees ||
            !RetailleHandle(sortie, int32_t(uint32_t(n + ajout) * sizeof(int16_t))))
            break;
        for (int32_t x = i; x < j; x++) reinterpret_cast<int16_t*>(*sortie)[n++] = int16_t(x);
    }
    DisposeHandleMem(numeros);
    return sortie;
}

void AjusteTabMesuresJoueesQuandDeleteMesures(DialogPartition* document, short premiere, short nombre)
{
    if (document == nullptr || nombre <= 0) return;
    PartitionHandle score = document->partitionEditee;
    if (score == nullptr || (*score)->mesuresJoueesParListe == 0 || (*score)->tabMesuresJouees == nullptr) return;
    int32_t n = std::clamp<int32_t>((*score)->nbMesuresJouees, 0,
                                    int32_t(GetTailleHandle((*score)->tabMesuresJouees) / sizeof(int16_t)));
    Handle nouvelle = NewHandleMem(uint32_t(std::max<int32_t>(n, 1)) * sizeof(int16_t), kTagAjuste);
    if (nouvelle == nullptr) return;
    const int16_t* t = reinterpret_cast<const int16_t*>(*(*score)->tabMesuresJouees);
    int16_t* d = reinterpret_cast<int16_t*>(*nouvelle);
    int32_t k = 0;
    for (int32_t i = 0; i < n; i++) {
        if (t[i] < premiere)
            d[k++] = t[i];
        else if (t[i] >= premiere + nombre)
            d[k++] = int16_t(t[i] - nombre);
    }
    RetailleHandle(nouvelle, int32_t(std::max<int32_t>(k, 1) * int32_t(sizeof(int16_t))));
    Installe(score, nouvelle, k);
}

void RemetsPorteesEnFormeQuandRuptureChange(PartitionHandle score)
{
    if (score == nullptr || (*score)->portees == nullptr) return;
    const int32_t M = (*score)->nbMesures;
    bool concernee = false;
    for (int32_t s = 0; s < (*score)->nbPortees; s++) {
        PorteeHandle staff = (*score)->portees[s];
        if (staff != nullptr && ((*staff)->fichier.ligneParolesAffichee != 0 || (*staff)->typePortee == kPorteePisteNumerique))
            concernee = true;
    }
    if (!concernee) return;

    // The passes of every measure, counted once for all the staves.
    Handle passages = nullptr;
    if ((*score)->tabMesuresJouees != nullptr && M > 0) {
        passages = NewHandleMemClear(uint32_t(M) * sizeof(int16_t), kTagAjuste);
        if (passages == nullptr) return;
        int32_t n = std::clamp<int32_t>((*score)->nbMesuresJouees, 0,
                                        int32_t(GetTailleHandle((*score)->tabMesuresJouees) / sizeof(int16_t)));
        const int16_t* t = reinterpret_cast<const int16_t*>(*(*score)->tabMesuresJouees);
        int16_t* c = reinterpret_cast<int16_t*>(*passages);
        for (int32_t i = 0; i < n; i++)
            if (t[i] >= 0 && t[i] < M && c[t[i]] < INT16_MAX) c[t[i]]++;
    }
    for (int32_t s = 0; s < (*score)->nbPortees; s++) {
        PorteeHandle staff = (*score)->portees[s];
        if (staff == nullptr) continue;
        if ((*staff)->fichier.ligneParolesAffichee == 0 && (*staff)->typePortee != kPorteePisteNumerique) continue;
        int32_t plusHaute = 0;
        for (int32_t m = 0; m < M; m++) {
            int32_t nb = passages != nullptr ? reinterpret_cast<const int16_t*>(*passages)[m] : 1;
            int32_t ligne = -1;
            for (int32_t p = nb - 1; p >= 0 && ligne < 0; p--)
                ligne = CvtPassageKaraokeEnLigneAffichage(staff, short(m), short(p));
            plusHaute = std::max(plusHaute, ligne);
        }
        (*staff)->nbLignesKaraoke = int16_t(std::min<int32_t>(1 + plusHaute, INT16_MAX));
    }
    if (passages != nullptr) DisposeHandleMem(passages);
}
