// The harmonica's hole choice and smoothing. Main thread.
#include "tablature_chords/tablature/harmonica_choice.h"

#include "tablature_chords/tablature/fingering_search.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMembresMax = 16;

// The holes an action gives a group's notes (-1 unplaced); the number of members placed.
int PlaceGroupe(const TableNotesHarmonica& table, int action, const int16_t* notes, int n, int* trous)
{
    for (int m = 0; m < n; m++) trous[m] = -1;
    const uint8_t* rangee = table.notes[action];
    if (n == 1) {
        for (int t = 0; t < table.trous; t++)
            if (rangee[t] != 0 && rangee[t] == notes[0]) {
                trous[0] = t;
                return 1;
            }
        return 0;
    }
    if (table.trous == 0) return 0;
    // The member each hole plays (the first of its pitch), and the runs of such holes.
    int membre[kNbTrousHarmonica];
    for (int t = 0; t < table.trous; t++) {
        membre[t] = -1;
        for (int m = 0; m < n && membre[t] < 0; m++)
            if (rangee[t] != 0 && rangee[t] == notes[m]) membre[t] = m;
    }
    int debut[kNbTrousHarmonica], longueur[kNbTrousHarmonica], nb = 0;
    for (int t = 0; t < table.trous;) {
        if (membre[t] < 0) {
            t++;
            continue;
        }
        debut[nb] = t;
        while (t < table.trous && membre[t] >= 0) t++;
        longueur[nb] = t - debut[nb];
        nb++;
    }
    if (nb == 0) return 0;
    int premier = debut[0], total = longueur[0];
    for (int k = 0; k + 1 < nb; k++)
        if (longueur[k] + longueur[k + 1] > total) {
            total = longueur[k] + longueur[k + 1];
            premier = debut[k];
        }
    for (int t = premier, pris = 0; t < table.trous && pris < total; t++)
        if (membre[t] >= 0) {
            trous[membre[t]] = t;
            pris++;
        }
    int places = 0;
    for (int m = 0; m < n; m++) places += trous[m] >= 0 ? 1 : 0;
    return places;
}

// The hole of an action's row nearest to `cible` that gives the pitch, -1 for none.
int TrouProche(const TableNotesHarmonica& table, int action, int hauteur, int cible)
{
    int meilleur = -1;
    for (int t = 0; t < table.trous; t++)
        if (table.notes[action][t] != 0 && table.notes[action][t] == hauteur &&
            (meilleur < 0 || std::abs(t - cible) < std::abs(meilleur - cible)))
            meilleur = t;
    return meilleur;
}

bool Placee(const Signe& s) { return s.hauteur >= 0 && FretteSigne(s) >= 0; }

}  // namespace

short CalculeNoteOptimiseHarmonica(const TableNotesHarmonica& table, Signe* signe, const Signe* voisin)
{
    if (signe == nullptr || voisin == nullptr || FretteSigne(*signe) < 0 || CordeSigne(*signe) < 0) return 0;
    const int b = CordeSigne(*voisin) & 1, g = FretteSigne(*voisin), h = signe->hauteur;
    int action = -1, trou = -1;
    if ((trou = TrouProche(table, b, h, g)) >= 0) action = b;
    for (int a = b + 2; action < 0 && a <= b + 12; a += 2)
        if (TrouProche(table, a, h, g) == g) action = a, trou = g;
    if (action < 0 && (trou = TrouProche(table, 1 - b, h, g)) >= 0) action = 1 - b;
    if (action < 0) {
        for (int a = 2; a <= 13; a++) {
            const int t = TrouProche(table, a, h, g);
            if (t >= 0 && (trou < 0 || std::abs(t - g) < std::abs(trou - g))) action = a, trou = t;
        }
    }
    if (action < 0 && (trou = TrouProche(table, kActionSurSouffle, h, g)) >= 0) action = kActionSurSouffle;
    if (action < 0 && (trou = TrouProche(table, kActionSurAspire, h, g)) >= 0) action = kActionSurAspire;
    if (action < 0) return 0;
    FretteSigne(*signe) = int8_t(trou);
    CordeSigne(*signe) = int8_t((CordeSigne(*signe) & 0xF0) | action);
    return 1;
}

void CalculeTablatureHarmonica(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    t->calculee = 1;
    if (staff == nullptr || (*staff)->signes == nullptr || (*staff)->nbSignes <= 0) return;
    const HarmonicaTablature h = t->harmonica;
    ModeleHarmonica m;
    if (!ModeleHarmonicaEnUsage(h, &m)) return;
    TableNotesHarmonica table;
    ConstruitTableNotesHarmonica(h, m, &table);
    const int32_t n = (*staff)->nbSignes;
    Signe* s = *(*staff)->signes;
    for (int32_t i = 0; i < n; i++)
        if ((s[i].flags & kFlagPositionFigee) == 0) FretteSigne(s[i]) = CordeSigne(s[i]) = -1;
    for (int32_t i = 0; i < n;) {
        // A group is a chord, cut after a member whose position is fixed.
        int32_t fin = i;
        while (fin + 1 < n && (s[fin].flags & kFlagAccord) != 0 && (s[fin].flags & kFlagPositionFigee) == 0) fin++;
        int16_t notes[kMembresMax];
        const int nb = int(std::min<int32_t>(fin - i + 1, kMembresMax));
        for (int k = 0; k < nb; k++) notes[k] = s[i + k].hauteur;
        int meilleure = 0, compte = 0;
        int trous[kMembresMax], gagnants[kMembresMax];
        for (int k = 0; k < nb; k++) gagnants[k] = -1;
        for (int a = 0; a < kActionsHarmonica && compte < nb; a++) {
            const int c = PlaceGroupe(table, a, notes, nb, trous);
            if (c > compte) {
                compte = c;
                meilleure = a;
                std::memcpy(gagnants, trous, sizeof(int) * size_t(nb));
            }
        }
        for (int k = 0; k < nb; k++) {
            Signe& membre = s[i + k];
            if ((membre.flags & kFlagPositionFigee) != 0) continue;
            FretteSigne(membre) = int8_t(gagnants[k]);
            CordeSigne(membre) = int8_t(meilleure + 16 * (nb - 1 - k));
        }
        i = fin + 1;
    }
    if ((h.options & kHarmonicaLissage) == 0) return;
    for (int32_t i = 0; i < n; i++) {
        if ((s[i].flags & kFlagAccord) != 0) {
            while (i + 1 < n && (s[i].flags & kFlagAccord) != 0) i++;
            continue;
        }
        if (s[i].hauteur < 0 || (s[i].flags & kFlagPositionFigee) != 0 || FretteSigne(s[i]) < 0) continue;
        if (i > 0 && Placee(s[i - 1]) && !(i > 1 && (s[i - 2].flags & kFlagAccord) != 0))
            CalculeNoteOptimiseHarmonica(table, &s[i], &s[i - 1]);
        else if (i + 1 < n && Placee(s[i + 1]) && (s[i + 1].flags & kFlagAccord) == 0)
            CalculeNoteOptimiseHarmonica(table, &s[i], &s[i + 1]);
    }
}
