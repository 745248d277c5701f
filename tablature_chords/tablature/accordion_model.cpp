// The accordion kind's layout, slots and left-hand notes. Main thread.
#include "tablature_chords/tablature/accordion_model.h"

#include "notation/staves/staff_metrics.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/time_conversions.h"
#include "score/saturation.h"
#include "score/staff.h"
#include "tablature_chords/chords/chord_model.h"
#include "tablature_chords/tablature/accordion_choice.h"
#include "tablature_chords/tablature/accordion_drawing.h"
#include "tablature_chords/tablature/accordion_geometry.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

const AccordeonTablature* Disposition(PorteeHandle staff)
{
    const Tablature* t = GetTablatureRecord(staff);
    return t != nullptr ? &t->accordeon : nullptr;
}

int8_t GetPosCaseAccordeon(PorteeHandle) { return GlobalPosCaseTablature; }
void SetPosCaseAccordeon(PorteeHandle, short frette) { GlobalPosCaseTablature = int8_t(frette & 0xFF); }
short CvtRubanToNoteAccordeon(PorteeHandle, const BigPt*, Signe*) { return 0; }
short GetDeltaXNoteAccordeon(PorteeHandle, int32_t, Signe*) { return 0; }

short CalculeHauteurNoteSlot(PorteeHandle staff, short corde, short frette)
{
    const AccordeonTablature* a = Disposition(staff);
    return a != nullptr ? CalculeHauteurNoteAccordeon(*a, corde, frette) : short(-1);
}

void CalculeCordeCaseNoteSlot(PorteeHandle staff, short hauteur, int8_t* corde, uint8_t* frette)
{
    int8_t c = -1, f = -1;
    if (const AccordeonTablature* a = Disposition(staff)) CalculeCordeCaseNoteAccordeon(*a, hauteur, &c, &f);
    if (corde != nullptr) *corde = c;
    if (frette != nullptr) *frette = uint8_t(f);
}

// The side of a left-hand cell: its name and its note text.
struct Cote {
    const char* nom;
    const char* notes;
};
Cote CoteBasse(const CelluleAccordeon& c, int sens)
{
    return sens == 0 ? Cote{c.nom1, c.note1} : Cote{c.nom2, c.note2};
}
// The stored texts may lack their end: they are read within their fields.
bool MemeNom(const char* champ, size_t taille, const char* nom)
{
    const size_t n = strnlen(champ, taille);
    return std::strlen(nom) == n && std::memcmp(champ, nom, n) == 0;
}
short NotesCote(const char* champ, size_t taille, int16_t* notes)
{
    char texte[64];
    const size_t n = std::min(strnlen(champ, taille), sizeof texte - 1);
    std::memcpy(texte, champ, n);
    texte[n] = 0;
    return CvtTexteEnListeNotesAccordeon(texte, notes);
}

}  // namespace

int NbRangeesAccordeon(const AccordeonTablature& a)
{
    return std::clamp<int>(a.nbRangees, 0, kMaxRangeesAccordeon);
}

int NbRangeesBassesAccordeon(const AccordeonTablature& a)
{
    return std::clamp<int>(a.nbRangeesBasses, 0, kMaxRangeesAccordeon);
}

void InitVecteursTablatureAccordeon(Tablature* tab)
{
    if (tab == nullptr) return;
    VecteursTablature& v = tab->vecteurs;
    std::memset(&v, 0, sizeof v);
    // The header, lines and bar lines are drawn; the note labels (joined in columns when the
    // staff is finished) and the cursor are not yet, and their callers skip the empty slots.
    InstalleVecteursGeometrieAccordeon(&v);
    InstalleVecteursTraceAccordeon(&v);
    v.calculeTablature = CalculeTablatureAccordeon;
    v.cvtRubanToNote = CvtRubanToNoteAccordeon;
    v.getDeltaXNote = GetDeltaXNoteAccordeon;
    v.getPosCase = GetPosCaseAccordeon;
    v.setPosCase = SetPosCaseAccordeon;
    v.calculeHauteurNote = CalculeHauteurNoteSlot;
    v.calculeCordeCaseNote = CalculeCordeCaseNoteSlot;
    v.isPosCompatibles = IsPosCompatiblesAccordeon;
}

void NewTablatureAccordeon(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    t->tailleChiffres = 10;
    t->styleTexte = 0;
    t->sorte = kTablatureAccordeon;
    AccordeonTablature& a = t->accordeon;
    a.modeAffichage = 0;
    a.etendueSoufflet = 1;
    a.lignesAffichees = 1;
    InitVecteursTablatureAccordeon(t);
    if (t->vecteurs.reCalculeInterneGraph != nullptr) t->vecteurs.reCalculeInterneGraph(staff);
    // No accordion preset is shipped: a new layout stays empty (no rows) until a document brings
    // one.
    // The chord line names the left hand's buttons, one a measure, recognised freely.
    BlocFichierPortee& f = (*staff)->fichier;
    f.reglagesAccords[0] = 1;
    f.ligneAccordsAffichee = 1;
    f.reglagesAccords[4] = 1;
    f.reglagesAccords[5] = 1;
    f.valeursAccords[0] = (*staff)->instrument;
    (*staff)->accordsTextes.analyseAccords[2] = 5;
    t = GetTablatureRecord(staff);
    SetLigneAccordPortee(staff, Sature16(int32_t(t->decalageHautEcran) + Zoom(40)));
    t = GetTablatureRecord(staff);
    const size_t n = strnlen(t->accordeon.texte255b, sizeof t->accordeon.texte255b);
    const size_t m = std::min(n, sizeof f.texteLigneAccords - 1);
    std::memcpy((*staff)->fichier.texteLigneAccords, t->accordeon.texte255b, m);
    (*staff)->fichier.texteLigneAccords[m] = 0;
    if (gMetsEnFormeLigneTexteAccords != nullptr) gMetsEnFormeLigneTexteAccords(staff);
    FixeAccordsNonCalcules(staff);
}

short CalculeHauteurNoteAccordeon(const AccordeonTablature& a, int corde, int frette)
{
    const int rangee = corde & 0x0F;
    const int bouton = int(int16_t(frette - a.premierBouton));
    if (rangee >= NbRangeesAccordeon(a) || bouton < 0 || bouton >= kBoutonsAccordeon) return -1;
    const int8_t h = a.boutons[bouton][rangee][(corde & kSecondSensAccordeon) != 0 ? 1 : 0];
    return h != 0 ? short(h) : short(-1);
}

void CalculeCordeCaseNoteAccordeon(const AccordeonTablature& a, short hauteur, int8_t* corde, int8_t* frette)
{
    *corde = *frette = -1;
    if (hauteur <= 0) return;
    constexpr int kPositions = kBoutonsAccordeon * kMaxRangeesAccordeon * 2;
    for (int k = 1; k <= kPositions; k++) {
        const int p = k % kPositions;
        const int bouton = p / (kMaxRangeesAccordeon * 2), rangee = (p / 2) % kMaxRangeesAccordeon, sens = p % 2;
        if (rangee >= NbRangeesAccordeon(a) || a.boutons[bouton][rangee][sens] != hauteur) continue;
        *corde = int8_t(rangee + (sens != 0 ? kSecondSensAccordeon : 0));
        *frette = int8_t(a.premierBouton + bouton);
        return;
    }
}

PositionAccordeon MeilleurePositionAccordeon(const AccordeonTablature& a, int hauteur, int prefere, int bonus,
                                             int prefere2, int bonus2)
{
    PositionAccordeon p;
    int meilleur = -1;
    const int rangees = NbRangeesAccordeon(a);
    for (int b = 0; b < kBoutonsAccordeon; b++)
        for (int r = 0; r < rangees; r++)
            for (int s = 0; s < 2; s++) {
                if (a.boutons[b][r][s] == 0 || a.boutons[b][r][s] != hauteur) continue;
                const int code = s + 1;
                int score = 1000 - r;
                if (prefere == 0 || (prefere & code) != 0) score += bonus;
                if (prefere2 == 0 || (prefere2 & code) != 0) score += bonus2;
                if (score > meilleur) {
                    meilleur = score;
                    p = {b, r, code};
                }
            }
    return p;
}

short IsPosCompatiblesAccordeon(PorteeHandle, short, short cordeA, short, short cordeB)
{
    return ((cordeA ^ cordeB) & kSecondSensAccordeon) == 0 ? 1 : 0;
}

short CvtTexteEnListeNotesAccordeon(const char* texte, int16_t* notes)
{
    short n = 0;
    if (texte != nullptr) {
        char copie[255];
        std::strncpy(copie, texte, sizeof copie - 1);
        copie[sizeof copie - 1] = 0;
        for (const char* p = copie; *p != 0 && n < kNotesTexteAccordeon;) {
            auto dansMot = [](char c) {
                const unsigned char u = static_cast<unsigned char>(c);
                return std::isalpha(u) || std::isdigit(u) || c == '#';
            };
            while (*p != 0 && !dansMot(*p)) p++;
            char mot[64];
            size_t l = 0;
            for (; *p != 0 && dansMot(*p); p++)
                if (l + 1 < sizeof mot) mot[l++] = char(std::toupper(static_cast<unsigned char>(*p)));
            mot[l] = 0;
            if (l == 0) continue;
            // The note names are read in both namings alike, so the preference is left alone.
            const short h = CvtStrToHauteurNote(mot, nullptr);
            if (h >= 0) notes[n++] = h;
        }
    }
    notes[n] = -1;
    return n;
}

short CvtAccordAccordeonEnListeNotes(PorteeHandle staff, const char* nom, int16_t* notes)
{
    notes[0] = -1;
    const AccordeonTablature* a = Disposition(staff);
    if (a == nullptr || nom == nullptr) return 0;
    for (int g = 0; g < kColonnesBassesAccordeon; g++)
        for (int k = 0; k < NbRangeesBassesAccordeon(*a); k++)
            for (int sens = 0; sens < 2; sens++) {
                const Cote c = CoteBasse(a->cellules[g][k], sens);
                if (MemeNom(c.nom, sizeof a->cellules[g][k].nom1, nom))
                    return NotesCote(c.notes, sizeof a->cellules[g][k].note1, notes);
            }
    return 0;
}

void CalculeAccordAccordeonSelonNotes(PartitionHandle score, PorteeHandle staff, int32_t temps, const int16_t* notes,
                                      char* nom)
{
    nom[0] = 0;
    const AccordeonTablature* a = Disposition(staff);
    if (a == nullptr || score == nullptr || notes == nullptr) return;
    const short mesure = CvtTempsEnMesure(score, temps);
    const int32_t debut = CvtMesureEnTemps(score, mesure), duree = CvtMesureEnDureeMesure(score, mesure);
    const int n = CvtMesureEnNbTemps(score, mesure);
    const int64_t temp = duree > 0 ? (int64_t(temps) - debut) * n / duree : 0;
    const bool fort = (n == 2 || n == 3) ? temp == 0 : temp % 2 == 0;
    int32_t meilleur = 0;
    for (int g = 0; g < kColonnesBassesAccordeon; g++)
        for (int k = 0; k < NbRangeesBassesAccordeon(*a); k++)
            for (int sens = 0; sens < 2; sens++) {
                a = Disposition(staff);
                const CelluleAccordeon& cellule = a->cellules[g][k];
                const Cote c = CoteBasse(cellule, sens);
                int16_t q[kNotesTexteAccordeon + 1];
                const short nq = NotesCote(c.notes, sizeof cellule.note1, q);
                if (fort ? nq != 1 : nq < 2) continue;
                int32_t score = 0;
                bool touchees[kNotesTexteAccordeon] = {};
                for (const int16_t* h = notes; *h >= 0; h++) {
                    int trouve = -1;
                    for (int i = 0; i < nq; i++)
                        if (q[i] % 12 == *h % 12) trouve = i;
                    if (trouve < 0) {
                        score -= 1;
                        continue;
                    }
                    touchees[trouve] = true;
                    score += score == 0 ? 110 : 100;
                }
                if (touchees[0]) score += 5;
                for (int i = 0; i < nq; i++)
                    if (touchees[i]) score += 1000;
                if (score > meilleur) {
                    meilleur = score;
                    const size_t l = std::min(strnlen(c.nom, sizeof cellule.nom1), size_t(kTailleNomBasseAccordeon - 1));
                    std::memcpy(nom, c.nom, l);
                    nom[l] = 0;
                }
            }
}
