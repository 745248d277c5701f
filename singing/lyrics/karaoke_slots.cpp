// Slots of the measures of a text line, syllables of a cell, and the karaoke text of a staff.
#include "singing/lyrics/karaoke_slots.h"

#include "notation/layout/engraver.h"
#include "notation/staves/gregorian_staff.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/measure_table.h"
#include "score/repeats/played_measures.h"
#include "singing/lyrics/staff_texts.h"
#include "text/styled/styled_strings.h"
#include "text/styled/text_edit.h"

#include <algorithm>
#include <cstring>

namespace {
PartitionHandle Score(PorteeHandle staff) { return (*staff)->partition; }

// The screen x of a sign from its measure's start, as the notes are drawn.
int32_t XSigneDansMesure(PorteeHandle staff, const Signe& s, int32_t t, short m)
{
    PartitionHandle score = Score(staff);
    const int32_t xm = CvtMesureEnPixelEcranDebutMesure(score, m);
    if (IsModeEngraver(score, staff) == 0) return CvtTempsEnPixelEcran(score, t) - xm;
    EltMesureHandle table = GetTabEltMesureEcran(score);
    const int32_t n = table != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure)) : 0;
    const int32_t total = m >= 0 && m < n ? (*table)[m].totalEngraver : 0;
    int32_t x = CalculeMargeDebutMesureEcran(score, m);
    if (total >= 1)
        x += int32_t(float(CvtMesureEnTailleUtileMesureEcran(score, m)) * float(s.posEngraver) / float(total));
    return x;
}

int32_t TaquetsNotes(TaquetKaraoke* table, PorteeHandle staff, short mesure, bool positions, bool temps)
{
    PartitionHandle score = Score(staff);
    if ((*staff)->signes == nullptr || (*staff)->nbSignes <= 0) return 0;
    const int32_t t0 = CvtMesureEnTemps(score, mesure), t1 = CvtMesureEnTemps(score, mesure + 1);
    const int32_t nb = (*staff)->nbSignes;
    int32_t i = CvtTempsEnIndexNote(staff, t0);
    if (i < 0 || i >= nb) return 0;
    const int32_t xr0 = CvtMesureEnPixelRubanDebutMesure(score, mesure);
    int32_t n = 0;
    int32_t t = CvtIndexNoteEnTemps(staff, i);
    while (i < nb && t < t1 && n < kMaxTaquets) {
        const Signe* signes = *(*staff)->signes;
        const int32_t premier = i;
        bool note = signes[i].hauteur >= 0;
        while ((signes[i].flags & kFlagAccord) != 0 && i + 1 < nb) {
            i++;
            note = note || signes[i].hauteur >= 0;
        }
        const Signe& dernier = signes[i];
        if (t >= t0) {
            if (!note) {
                if (n > 0 && table[n - 1].sorte == kTaquetNote) table[n - 1].sorte = kTaquetNoteAvantSilence;
            } else {
                TaquetKaraoke& q = table[n++];
                std::memset(&q, 0, sizeof q);
                q.sorte = kTaquetNote;
                if (temps) {
                    q.temps = t - t0;
                    q.duree = int32_t(int64_t(dernier.duree) * dernier.dureeJouee / 100);
                }
                q.traverseBarre = int64_t(t) + dernier.duree > t1 ? 1 : 0;
                if (positions) {
                    q.xEcran = int16_t(std::clamp<int32_t>(XSigneDansMesure(staff, signes[premier], t, mesure), -32767, 32767));
                    q.xRuban = int16_t(std::clamp<int32_t>(CvtTempsEnPixelRuban(score, t) - xr0, -32767, 32767));
                    q.extension = int16_t(std::clamp<int32_t>(dernier.decalageFin - dernier.decalageTete, 0, 32767));
                }
            }
        }
        t += dernier.duree;
        i++;
    }
    return n;
}
// Plainchant, whatever the line's mode: one slot per neume starting in the measure.
int32_t TaquetsNeumes(TaquetKaraoke* table, PorteeHandle staff, short mesure, bool positions)
{
    static TaquetNeume neumes[kMaxTaquetsNeumes];
    const int32_t n = std::min<int32_t>(
        GregorienCalculeTableauTaquetKaraokeMesure(neumes, staff, mesure, positions ? 1 : 0, 1), kMaxTaquets);
    auto sature = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32767, 32767)); };
    for (int32_t k = 0; k < n; k++) {
        TaquetKaraoke& q = table[k];
        std::memset(&q, 0, sizeof q);
        q.sorte = kTaquetAutre;
        q.temps = neumes[k].temps;
        if (positions) {
            q.xRuban = sature(neumes[k].xRuban);
            q.xEcran = sature(neumes[k].xEcran);
        }
    }
    return n;
}
}  // namespace

int32_t CalculeTableauTaquetKaraokeMesure(TaquetKaraoke* table, PorteeHandle staff, int32_t mode, int32_t nombre,
                                          short mesure, short withPositions, short withTimes, short fallback)
{
    if (table == nullptr || staff == nullptr || Score(staff) == nullptr || mesure < 0) return 0;
    PartitionHandle score = Score(staff);
    int32_t n = 0;
    if (mode == 3 && (*staff)->typePortee != kPorteeParole && (*staff)->typePortee != kPorteeGregorien)
        n = TaquetsNotes(table, staff, mesure, withPositions != 0, true);
    else if ((*staff)->typePortee == kPorteeGregorien)
        n = TaquetsNeumes(table, staff, mesure, withPositions != 0);
    if (n == 0) {
        if (fallback == 0) return 0;
        const int32_t D = CvtMesureEnDureeMesure(score, mesure);
        int32_t parts = 0;
        if (mode == 2 || mode == 3) {
            parts = CvtMesureEnNbTemps(score, mesure);
        } else if (mode == 4) {
            DivisionTemporelle d{};
            d.numerateur = 4;
            CvtMesureEnDivisionTemporelle(score, mesure, &d);
            parts = d.numerateur;
        } else if (mode == 1) {
            parts = nombre;
        } else if (mode == 0) {
            parts = nombre != 0 && mesure % nombre == 0 ? 1 : 0;
        }
        parts = std::clamp<int32_t>(parts, 0, kMaxTaquets);
        const int32_t t0 = CvtMesureEnTemps(score, mesure);
        const int32_t xr0 = CvtMesureEnPixelRubanDebutMesure(score, mesure);
        const int32_t xe0 = CvtMesureEnPixelEcranDebutMesure(score, mesure);
        for (int32_t k = 0; k < parts; k++) {
            TaquetKaraoke& q = table[k];
            std::memset(&q, 0, sizeof q);
            q.sorte = kTaquetAutre;
            q.temps = int32_t(int64_t(D) * k / parts);
            if (withPositions != 0) {
                q.xRuban = int16_t(std::clamp<int32_t>(CvtTempsEnPixelRuban(score, t0 + q.temps) - xr0, -32767, 32767));
                q.xEcran = int16_t(std::clamp<int32_t>(CvtTempsEnPixelEcran(score, t0 + q.temps) - xe0, -32767, 32767));
            }
        }
        n = parts;
    }
    if (withPositions != 0 && n > 0) {
        const int32_t utileR = CvtMesureEnTailleUtileMesureRuban(score, mesure);
        const int32_t utileE = CvtMesureEnTailleUtileMesureEcran(score, mesure);
        for (int32_t k = 0; k < n; k++) {
            const bool dernier = k + 1 == n;
            table[k].largeurRuban = int16_t(std::clamp<int32_t>((dernier ? utileR : table[k + 1].xRuban) - table[k].xRuban, 0, 32767));
            table[k].largeurEcran = int16_t(std::clamp<int32_t>((dernier ? utileE : table[k + 1].xEcran) - table[k].xEcran, 0, 32767));
        }
    }
    if (withTimes == 0)
        for (int32_t k = 0; k < n; k++) table[k].temps = table[k].duree = 0;
    return n;
}

int32_t CalculeTaquetsLigne(TaquetKaraoke* table, PorteeHandle staff, short ligne, short mesure, short withPositions)
{
    const LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, ligne);
    if (l == nullptr) return 0;
    return CalculeTableauTaquetKaraokeMesure(table, staff, l->modeCellule, l->nbCellules, mesure, withPositions, 1, 1);
}

// ---------------------------------------------------------------------------------------------
// The slot walk

namespace {
struct MarcheTaquets {
    PorteeHandle staff = nullptr;
    short ligne = 0;
    short mesure = -1;
    int32_t nbTaquets = 0;
    int32_t indexDebutMesure = 0;
    int32_t indexDemande = 0;
    bool texteAJour = false;
    short passageTexte = -1;
    char texte[kMaxTexteCellule + 1] = {};
};
MarcheTaquets gMarche;

short PlaceMarche(TaquetKaraoke* table, TaquetKaraoke* taquet, short* mesure, short* index)
{
    MarcheTaquets& w = gMarche;
    PartitionHandle score = Score(w.staff);
    const int32_t nbMesures = (*score)->nbMesures;
    while (w.indexDemande >= w.indexDebutMesure + w.nbTaquets) {
        w.indexDebutMesure += w.nbTaquets;
        w.mesure++;
        w.texteAJour = false;
        if (w.mesure >= nbMesures) {
            w.nbTaquets = 0;
            if (mesure != nullptr) *mesure = short(nbMesures);
            if (index != nullptr) *index = 0;
            return 0;
        }
        w.nbTaquets = CalculeTaquetsLigne(table, w.staff, w.ligne, w.mesure, 1);
    }
    const int32_t k = w.indexDemande - w.indexDebutMesure;
    if (taquet != nullptr) {
        *taquet = table[k];
        taquet->temps += CvtMesureEnTemps(score, w.mesure);
        taquet->xRuban = int16_t(std::clamp<int32_t>(taquet->xRuban + CvtMesureEnPixelRubanDebutMesure(score, w.mesure), -32767, 32767));
        taquet->xEcran = int16_t(std::clamp<int32_t>(taquet->xEcran + CvtMesureEnPixelEcranDebutMesure(score, w.mesure), -32767, 32767));
    }
    if (mesure != nullptr) *mesure = w.mesure;
    if (index != nullptr) *index = short(k);
    return 1;
}
}  // namespace

short GetTaquetIndex(TaquetKaraoke* table, PorteeHandle staff, short ligne, int32_t n, TaquetKaraoke* taquet, short* mesure,
                     short* index)
{
    gMarche = MarcheTaquets{};
    if (table == nullptr || staff == nullptr || Score(staff) == nullptr || GetLigneTexteKaraokeAffichee(staff, ligne) == nullptr ||
        n < 0) {
        if (mesure != nullptr) *mesure = staff != nullptr && Score(staff) != nullptr ? short((*Score(staff))->nbMesures) : 0;
        if (index != nullptr) *index = 0;
        return 0;
    }
    gMarche.staff = staff;
    gMarche.ligne = ligne;
    gMarche.mesure = -1;
    gMarche.indexDemande = n;
    return PlaceMarche(table, taquet, mesure, index);
}

short GetNextTaquet(TaquetKaraoke* table, TaquetKaraoke* taquet, short* mesure, short* index)
{
    if (gMarche.staff == nullptr || table == nullptr) return 0;
    gMarche.indexDemande++;
    return PlaceMarche(table, taquet, mesure, index);
}

void GetTexteLastTaquet(char* buffer, short passage)
{
    if (buffer == nullptr) return;
    buffer[0] = 0;
    MarcheTaquets& w = gMarche;
    if (w.staff == nullptr || w.mesure < 0) return;
    if (!w.texteAJour || w.passageTexte != passage) {
        GetTexteKaraokeCellule(w.staff, w.ligne, w.mesure, passage, w.texte, nullptr);
        w.texteAJour = true;
        w.passageTexte = passage;
    }
    const int32_t k = w.indexDemande - w.indexDebutMesure;
    const char* s = w.texte;
    int32_t vus = 0;
    size_t p = 0;
    while (s[p] != 0 && vus < k) {
        if (IsSeparateurKaraoke(s[p])) vus++;
        p++;
    }
    if (vus < k) return;
    size_t q = p;
    while (s[q] != 0 && !IsSeparateurKaraoke(s[q])) q++;
    std::memcpy(buffer, s + p, q - p);
    buffer[q - p] = 0;
}

void GetBoundsStringTaquet(const char* texte, int32_t n, int32_t* debut, int32_t* fin, int32_t* reste)
{
    const char* s = texte != nullptr ? GetTexteBrutTexteStyle(texte) : "";
    const int32_t L = int32_t(std::strlen(s));
    int32_t a = 0, vus = 0;
    if (n > 0) {
        a = L;
        for (int32_t p = 0; p < L; p++)
            if (IsSeparateurKaraoke(s[p]) && ++vus == n) {
                a = p + 1;
                break;
            }
    }
    int32_t b = a;
    if (a < L) {
        if (IsSeparateurKaraoke(s[a])) {
            b = a + 1;
        } else {
            b = L;
            for (int32_t p = a; p < L; p++)
                if (IsSeparateurKaraoke(s[p])) {
                    b = p + 1;
                    break;
                }
        }
    }
    if (debut != nullptr) *debut = a;
    if (fin != nullptr) *fin = b;
    if (reste != nullptr) *reste = n > 0 ? n - vus : 0;
}

// ---------------------------------------------------------------------------------------------
// The karaoke text

namespace {
// The played measures of a line: the played order for the lyrics line, every measure for the
// other one.
std::vector<short> MesuresJouees(PorteeHandle staff, short ligne)
{
    PartitionHandle score = Score(staff);
    std::vector<short> r;
    const int32_t nb = (*score)->nbMesures;
    if (ligne != kLigneParoles) {
        for (int32_t m = 0; m < nb; m++) r.push_back(short(m));
        return r;
    }
    for (int32_t k = 0; k < kMaxEntreesJouees * 4; k++) {
        const short m = CalculeIndexMesureSelonRupture(score, k);
        if (m < 0 || m >= nb) break;
        r.push_back(m);
    }
    return r;
}

// A cell's text for the panel: no commands, '^' and '_' as spaces, hyphens kept ('=' as '^') or
// dropped ('=' as '-').
std::string Nettoie(const std::string& s, bool tirets)
{
    std::string r;
    for (size_t k = 0; k < s.size(); k++) {
        const char c = s[k];
        if (c == '[') {
            const size_t f = s.find(']', k);
            if (f == std::string::npos) break;
            k = f;
            continue;
        }
        if (c == '^' || c == '_') r += ' ';
        else if (c == '=') r += tirets ? '^' : '-';
        else if (c == '-') {
            if (tirets) r += '-';
        } else r += c;
    }
    return r;
}
}  // namespace

std::string ConstruitTexteKaraoke(PorteeHandle staff, short ligne, short marques, short tirets,
                                  std::vector<IndexTexteKaraoke>* index, short filtrePassage, int32_t de, int32_t a)
{
    std::string texte;
    if (index != nullptr) index->clear();
    if (staff == nullptr || Score(staff) == nullptr || GetLigneTexteKaraokeAffichee(staff, ligne) == nullptr) return texte;
    PartitionHandle score = Score(staff);
    PurgeTextesVides(staff);
    const std::vector<short> ordre = MesuresJouees(staff, ligne);
    std::vector<int16_t> compte(size_t(std::max<int32_t>((*score)->nbMesures, 0)) + 1, 0);
    if (de < a) {
        de = std::clamp<int32_t>(de, 0, int32_t(ordre.size()));
        a = std::clamp<int32_t>(a, 0, int32_t(ordre.size()));
    }
    bool duplique = true;
    int32_t debutJoue = 0;
    char buffer[kMaxTexteCellule + 1];
    for (int32_t k = 0; k < int32_t(ordre.size()); k++) {
        const short m = ordre[size_t(k)];
        const short passage = compte[size_t(m)]++;
        const int32_t duree = CvtMesureEnDureeMesure(score, m);
        const bool garde = (filtrePassage < 1 || compte[size_t(m)] == filtrePassage) && (de >= a || (k >= de && k <= a));
        if (!garde) {
            debutJoue += duree;
            continue;
        }
        const int32_t cellule = CvtCelluleKaraokeEnIndexTexte(staff, ligne, m, passage);
        std::string s;
        if (cellule >= 0) {
            const char* brut = GetTexteBrutTexteStyle(GetChaineTexte(staff, cellule));
            s.assign(brut, strnlen(brut, size_t(kMaxTexteCellule)));
            if (index != nullptr) {
                if (s.rfind("[!dup]", 0) == 0) duplique = true;
                else if (s.rfind("[!nodup]", 0) == 0) duplique = false;
            }
        }
        if (s.empty() && duplique && ligne == kLigneParoles && marques == 0)
            for (short p = short(passage - 1); p >= 0; p--) {
                GetTexteKaraokeCellule(staff, ligne, m, p, buffer, nullptr);
                if (buffer[0] != 0) {
                    s = buffer;
                    break;
                }
            }
        if (index != nullptr)
            index->push_back(IndexTexteKaraoke{int16_t(cellule), int16_t(std::min<int32_t>(k, INT16_MAX)), m,
                                               uint32_t(texte.size()), debutJoue, debutJoue + duree - 1});
        debutJoue += duree;
        if (marques != 0)
            texte += s + '/';
        else
            texte += Nettoie(s, tirets != 0);
    }
    return texte;
}

ExtendedTE** CreeTexteKaraoke(PorteeHandle staff, short ligne, short marques, short tirets,
                              std::vector<IndexTexteKaraoke>* index, short filtrePassage, int32_t de, int32_t a)
{
    if (staff == nullptr || GetLigneTexteKaraokeAffichee(staff, ligne) == nullptr) return nullptr;
    const std::string texte = ConstruitTexteKaraoke(staff, ligne, marques, tirets, index, filtrePassage, de, a);
    const short dpi = GetDpiDest();
    SetDpiDest(72);
    const Rect r = {0, 0, 32000, 32000};
    ExtendedTEHandle te = ExtendedTEStylNew(&r, &r);
    if (te != nullptr) {
        const LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, ligne);
        TextStyle style = l != nullptr ? l->styleCellule : TextStyle{};
        style.tsFace &= 0x7F;
        if (style.tsSize <= 0) style.tsSize = 12;
        ExtendedSetUnicodeMode(te, 1);
        ExtendedTESetStyle(15, &style, 0, te);
        if (!texte.empty()) ExtendedTEFastAddData(texte.data(), int32_t(texte.size()), te);
        ExtendedTECalText(te);
        ExtendedTESetSelect(0, 0, te);
    }
    SetDpiDest(dpi);
    return te;
}

int32_t ExtraitTexteKaraokeMesure(int32_t indexJoue, const std::vector<IndexTexteKaraoke>& index)
{
    auto it = std::lower_bound(index.begin(), index.end(), indexJoue,
                               [](const IndexTexteKaraoke& e, int32_t v) { return e.indexJoue < v; });
    return it != index.end() && it->indexJoue == indexJoue ? int32_t(it - index.begin()) : -1;
}

int32_t ExtraitTexteKaraokeMesureFromTempsJoue(int32_t tempsJoue, const std::vector<IndexTexteKaraoke>& index)
{
    auto it = std::lower_bound(index.begin(), index.end(), tempsJoue,
                               [](const IndexTexteKaraoke& e, int32_t v) { return e.fin < v; });
    return it != index.end() && it->debut <= tempsJoue && tempsJoue <= it->fin ? int32_t(it - index.begin()) : -1;
}

int32_t CalculePosTexteKaraoke(PorteeHandle staff, int32_t tempsJoue, int32_t* longueur,
                               const std::vector<IndexTexteKaraoke>& index)
{
    if (longueur != nullptr) *longueur = 0;
    const int32_t r = ExtraitTexteKaraokeMesureFromTempsJoue(tempsJoue, index);
    if (staff == nullptr || r < 0 || index[size_t(r)].indexTexte < 0) return -1;
    const IndexTexteKaraoke& e = index[size_t(r)];
    static TaquetKaraoke table[kMaxTaquets];
    const int32_t n = CalculeTaquetsLigne(table, staff, kLigneParoles, e.mesure, 0);
    const int32_t t = tempsJoue - e.debut;
    // The cell's text as the panel shows it is read back from the cell itself, so that the walk
    // sees the separators the panel's text lost.
    char buffer[kMaxTexteCellule + 1];
    const EnregTexte* enreg = GetEnregTexte(staff, e.indexTexte);
    if (enreg == nullptr) return -1;
    const char* brut = GetTexteBrutTexteStyle(GetChaineTexte(staff, e.indexTexte));
    const size_t L = strnlen(brut, size_t(kMaxTexteCellule));
    std::memcpy(buffer, brut, L);
    buffer[L] = 0;
    int32_t offset = int32_t(e.offset);
    int32_t k = 0;
    size_t p = 0;
    // A note's syllable is sung from the note's very start.
    while (p < L && k < n - 1 && t >= table[k + 1].temps) {
        const char c = buffer[p];
        if (c == '[') {
            const char* f = std::strchr(buffer + p, ']');
            if (f == nullptr) break;
            p = size_t(f - buffer) + 1;
            continue;
        }
        if (c != '-') offset++;
        if (IsSeparateurKaraoke(c)) k++;
        p++;
    }
    if (n == 0 || t < table[k].temps) return -1;
    int32_t l = 0;
    for (; p < L; p++) {
        const char c = buffer[p];
        if (c == '[') {
            const char* f = std::strchr(buffer + p, ']');
            if (f == nullptr) break;
            p = size_t(f - buffer);
            continue;
        }
        if (c != '-') l++;
        if (IsSeparateurKaraoke(c) && k < n - 1) break;
    }
    if (longueur != nullptr) *longueur = l;
    return offset;
}
