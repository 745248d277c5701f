// The edit buffer of one cell and the operations on a whole text line.
#include "singing/lyrics/lyric_editing.h"

#include "notation/pages/display_modes.h"
#include "notation/layout/engraver.h"
#include "platform/core/memory.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/repeats/played_measures.h"
#include "score/upcalls.h"
#include "singing/lyrics/text_lines.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/ports.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
PartitionHandle Score(PorteeHandle staff) { return (*staff)->partition; }

int32_t NbJouees(PartitionHandle score)
{
    int32_t k = 0;
    while (k < kMaxEntreesJouees * 4) {
        const short m = CalculeIndexMesureSelonRupture(score, k);
        if (m < 0 || m >= (*score)->nbMesures) break;
        k++;
    }
    return k;
}

// The pass of the measure played at index k: how many times it was played before.
short PassageAIndex(PartitionHandle score, int32_t k, short mesure)
{
    short p = 0;
    for (int32_t i = 0; i < k; i++)
        if (CalculeIndexMesureSelonRupture(score, i) == mesure) p++;
    return p;
}
}  // namespace

short CvtPosMesureLigneEnMesureJouee(PartitionHandle score, short mesure, short passage)
{
    if (score == nullptr || passage < 0 || mesure < 0) return -1;
    short vus = 0;
    const int32_t n = NbJouees(score);
    for (int32_t k = 0; k < n; k++)
        if (CalculeIndexMesureSelonRupture(score, k) == mesure && vus++ == passage) return short(std::min<int32_t>(k, INT16_MAX));
    return -1;
}

BufferTexteCellule* NewBufferTexteCellule(PorteeHandle staff, short ligne, short mesure, short passage)
{
    if (staff == nullptr || Score(staff) == nullptr) return nullptr;
    auto* b = static_cast<BufferTexteCellule*>(std::calloc(1, sizeof(BufferTexteCellule)));
    if (b == nullptr) return nullptr;
    b->staff = staff;
    b->ligne = ligne;
    b->mesure = mesure;
    b->passage = passage;
    if (ActiveBufferTexte(b) == 0) {
        std::free(b);
        return nullptr;
    }
    return b;
}

void DisposeBufferTexteCellule(BufferTexteCellule* buffer) { std::free(buffer); }

short ActiveBufferTexte(BufferTexteCellule* b)
{
    if (b == nullptr) return 0;
    const LigneTexteKaraoke* l = GetLigneTexteKaraoke(b->staff, b->ligne);
    if (l == nullptr) return 0;
    b->nbTaquets = short(CalculeTableauTaquetKaraokeMesure(b->taquets, b->staff, l->modeCellule, l->nbCellules, b->mesure,
                                                           1, 1, 1));
    b->style = l->styleCellule;
    TextStyle precedent;
    char avant[kMaxTexteCellule + 1];
    if (b->mesure > 0 && CvtCelluleKaraokeEnIndexTexte(b->staff, b->ligne, short(b->mesure - 1), b->passage) >= 0) {
        GetTexteKaraokeCellule(b->staff, b->ligne, short(b->mesure - 1), b->passage, avant, &precedent);
        b->style = precedent;
    }
    TextStyle propre;
    if (CvtCelluleKaraokeEnIndexTexte(b->staff, b->ligne, b->mesure, b->passage) >= 0) {
        GetTexteKaraokeCellule(b->staff, b->ligne, b->mesure, b->passage, b->texte, &propre);
        b->style = propre;
    } else {
        b->texte[0] = 0;
    }
    b->indexJoue = CvtPosMesureLigneEnMesureJouee(Score(b->staff), b->mesure, b->passage);
    return b->nbTaquets > 0 ? 1 : 0;
}

short ChangeMesureEditeKaraoke(BufferTexteCellule* b, short delta)
{
    if (b == nullptr || delta == 0) return 0;
    PartitionHandle score = Score(b->staff);
    short mesure = b->mesure, passage = b->passage;
    if (b->ligne == kLigneParoles && NbJouees(score) > 0) {
        const int32_t n = NbJouees(score);
        int32_t k = CvtPosMesureLigneEnMesureJouee(score, b->mesure, b->passage);
        if (k < 0) return 0;
        for (;;) {
            k += delta;
            if (k < 0 || k >= n) return 0;
            mesure = CalculeIndexMesureSelonRupture(score, k);
            passage = PassageAIndex(score, k, mesure);
            if (IsCelluleKaraokeVisible(b->staff, mesure, passage) != 0) break;
        }
    } else {
        const int32_t m = int32_t(b->mesure) + delta;
        if (m < 0 || m >= (*score)->nbMesures) return 0;
        mesure = short(m);
        passage = 0;
    }
    b->mesure = mesure;
    b->passage = passage;
    ActiveBufferTexte(b);
    return 1;
}

void JoinsSeparateursAuDela(char* texte, int32_t nbTaquets)
{
    if (texte == nullptr) return;
    int32_t vus = 0;
    const size_t L = std::strlen(texte);
    for (size_t k = 0; k < L; k++) {
        const char c = texte[k];
        if (!IsSeparateurKaraoke(c)) continue;
        if (vus < nbTaquets - 1) {
            vus++;
            continue;
        }
        if (k + 1 == L) break;
        if (c == ' ') texte[k] = '^';
        else if (c == '-') texte[k] = '=';
    }
}

void ValideBuffer(BufferTexteCellule* b)
{
    if (b == nullptr) return;
    b->texte[kMaxTexteCellule] = 0;
    JoinsSeparateursAuDela(b->texte, b->nbTaquets);
    SetTexteKaraokeCellule(b->staff, b->mesure, b->passage, b->ligne, b->texte, &b->style);
    CalculePassageTextesPortee(b->staff);
}

bool ConsolideTexte(char* texte, int32_t n)
{
    if (texte == nullptr || texte[0] == 0 || n <= 0) return false;
    texte[kMaxTexteCellule] = 0;
    size_t L = std::strlen(texte);
    bool ajoute = false;
    if (!IsSeparateurKaraoke(texte[L - 1])) {
        // The appended space keeps the text within its room: the last character gives way.
        if (L >= size_t(kMaxTexteCellule)) L = size_t(kMaxTexteCellule) - 1;
        texte[L++] = ' ';
        texte[L] = 0;
        ajoute = true;
    }
    int32_t s = 0;
    for (size_t k = 0; k < L; k++)
        if (IsSeparateurKaraoke(texte[k])) s++;
    if (s > n) {
        int32_t reste = s - n;
        for (int32_t k = int32_t(L) - 2; k >= 0 && reste > 0; k--) {
            const char c = texte[k];
            if (c == ' ' || c == '_') texte[k] = '^', reste--;
            else if (c == '-') texte[k] = '=', reste--;
        }
        return true;
    }
    if (s < n) {
        // Padded to one separator a slot, as far as the room goes: never past its 511 bytes.
        const char remplissage = !ajoute && texte[L - 1] == '-' ? '-' : ' ';
        while (s < n && L < size_t(kMaxTexteCellule)) {
            texte[L++] = remplissage;
            s++;
        }
        texte[L] = 0;
        return true;
    }
    return ajoute;
}

void ConsolideTextePortee(PorteeHandle staff, short ligne)
{
    BufferTexteCellule* b = NewBufferTexteCellule(staff, ligne, 0, 0);
    if (b == nullptr) return;
    do {
        if (b->texte[0] != 0 && ConsolideTexte(b->texte, b->nbTaquets)) ValideBuffer(b);
    } while (ChangeMesureEditeKaraoke(b, 1) != 0);
    DisposeBufferTexteCellule(b);
}

short InjecteTexteCompletDansPorteeKaraoke(PorteeHandle staff, short ligne, const char* texte, int32_t longueur)
{
    if (staff == nullptr || Score(staff) == nullptr || GetLigneTexteKaraokeAffichee(staff, ligne) == nullptr) return 0;
    PartitionHandle score = Score(staff);
    RemetRupturesEnForme(score, 1);
    CalculeHauteurCelluleLigneTexte(staff, ligne);
    DisposeTextesKaraoke(staff, ligne);
    const LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, ligne);
    const TextStyle style = l != nullptr ? l->styleCellule : TextStyle{};
    const char* brut = texte != nullptr ? GetTexteBrutTexteStyle(texte) : "";
    const size_t L = std::min<size_t>(std::strlen(brut), size_t(std::max<int32_t>(longueur, 0)));
    std::vector<int16_t> compte(size_t(std::max<int32_t>((*score)->nbMesures, 0)) + 1, 0);
    size_t debut = 0;
    for (int32_t k = 0; debut < L; k++) {
        size_t fin = debut;
        while (fin < L && brut[fin] != '/') fin++;
        short m;
        if (ligne == kLigneParoles) {
            m = CalculeIndexMesureSelonRupture(score, k);
            if (m < 0 || m >= (*score)->nbMesures) break;
        } else {
            if (k >= (*score)->nbMesures) break;
            m = short(k);
        }
        std::string morceau(brut + debut, std::min(fin - debut, size_t(kMaxTexteCellule)));
        const short p = compte[size_t(m)]++;
        if (!morceau.empty()) SetTexteKaraokeCellule(staff, m, p, ligne, morceau.c_str(), &style);
        debut = fin + 1;
    }
    ConsolideTextePortee(staff, ligne);
    PurgeTextesVides(staff);
    CalculePassageTextesPortee(staff);
    l = GetLigneTexteKaraoke(staff, ligne);
    if (l != nullptr && l->ajusteMesures != 0) CalculeEchelleIdealePorteeKaraoke(0, staff, ligne);
    if (ligne == kLigneParoles && gScoreUpcalls.cantorilPorteeACalculer != nullptr) gScoreUpcalls.cantorilPorteeACalculer(staff);
    return 1;
}

short CalculeEchelleIdealePorteeKaraoke(short reset, PorteeHandle staff, short ligne)
{
    if (staff == nullptr || Score(staff) == nullptr) return 0;
    PartitionHandle score = Score(staff);
    DialogPartition* document = (*score)->document;
    if (IsModeEngraver(score, staff) != 0) {
        SetTabEltMesureModifie(score, 3);
        if (document != nullptr) FixeMiseEnPageNonCalculee(document);
        return 0;
    }
    if (reset != 0)
        for (short m = 0; m < (*score)->nbMesures; m++) FixeEchelleMesureBrut(score, m, 1000);
    const LigneTexteKaraoke* l = GetLigneTexteKaraokeAffichee(staff, ligne);
    if (l == nullptr) return 0;
    const LigneTexteKaraoke copie = *l;
    CGrafPtr avant = SetPortTemporaire();
    TextStyle s = copie.styleCellule;
    s.tsFace &= 0x7F;
    TextFont(s.tsFont);
    TextSize(s.tsSize > 0 ? s.tsSize : 12);
    TextFace(s.tsFace);
    GrafPtr port = nullptr;
    GetPort(&port);
    bool change = false;
    std::vector<int16_t> compte(size_t(std::max<int32_t>((*score)->nbMesures, 0)) + 1, 0);
    const int32_t n = ligne == kLigneParoles ? NbJouees(score) : (*score)->nbMesures;
    static TaquetKaraoke taquets[kMaxTaquets];
    for (int32_t k = 0; k < n; k++) {
        const short m = ligne == kLigneParoles ? CalculeIndexMesureSelonRupture(score, k) : short(k);
        if (m < 0 || m >= (*score)->nbMesures) break;
        const short p = compte[size_t(m)]++;
        const int32_t nb = CalculeTableauTaquetKaraokeMesure(taquets, staff, copie.modeCellule, copie.nbCellules, m, 1, 1, 1);
        if (nb <= 0) continue;
        char texte[kMaxTexteCellule + 1];
        GetTexteKaraokeCellule(staff, ligne, m, p, texte, nullptr);
        if (texte[0] == 0) continue;
        // Each syllable's width, padded.
        std::vector<int32_t> w(size_t(nb), 0);
        int32_t s2 = 0;
        std::string courant;
        auto range = [&]() {
            if (s2 < nb) w[size_t(s2)] = (courant.empty() ? 0 : UTFTextWidth(port, courant.data(), 0, long(courant.size()))) + Zoom(4);
        };
        for (const char* c = texte; *c != 0 && s2 < nb; c++) {
            if (*c == '[') {
                const char* f = std::strchr(c, ']');
                if (f == nullptr) break;
                c = f;
                continue;
            }
            if (*c == '\r' || *c == '\n') continue;
            if (IsSeparateurKaraoke(*c)) {
                range();
                s2++;
                courant.clear();
            } else {
                courant += *c;
            }
        }
        range();
        double r = 1.0;
        if (copie.alignement != 1) {
            for (int32_t i = 0; i < nb; i++)
                if (taquets[i].largeurEcran > 0) r = std::max(r, double(w[size_t(i)]) / taquets[i].largeurEcran);
        } else {
            for (int32_t i = 1; i < nb; i++) {
                const int32_t d = taquets[i].xEcran - taquets[i - 1].xEcran;
                if (d > 0) r = std::max(r, double((w[size_t(i - 1)] + w[size_t(i)]) / 2) / d);
            }
            const int32_t place = CvtMesureEnTaillePixelEcran(score, m) - taquets[nb - 1].xEcran;
            if (place > 0) r = std::max(r, double(w[size_t(nb - 1)] / 2) / place);
        }
        if (r > 1.0) {
            const short base = GetEchelleMesureOrig(score, m);
            const short nouvelle = short(std::clamp<int64_t>(int64_t(r * base), 20, 6000));
            if (nouvelle > base) {
                SetEchelleMesureOrig(score, m, nouvelle);
                change = true;
            }
        }
    }
    if (avant != nullptr) QorbSetPortOffscreen(avant);
    if (change) {
        SetTabEltMesureModifie(score, 3);
        if (document != nullptr) FixeMiseEnPageNonCalculee(document);
    }
    return change ? 1 : 0;
}

void EditeRangeesKaraoke(int16_t* t, short action, short rangee)
{
    if (t == nullptr || rangee < 0) return;
    constexpr int n = kNbPassagesKaraoke;
    // A table whose first two entries are 0 means every pass on the row of its number: the edit
    // starts from that numbering (as they stand, a deleted row would hide every pass).
    if (t[0] == 0 && t[1] == 0)
        for (int p = 0; p < n; p++) t[p] = int16_t(p);
    auto premiereDes = [&](int from) {
        for (int p = from; p < n; p++)
            if (t[p] >= rangee) return p;
        return n;
    };
    switch (action) {
    case kRangeeInsere:
        for (int p = premiereDes(0); p < n; p++)
            if (t[p] >= 0 && t[p] < INT16_MAX) t[p]++;
        break;
    case kRangeeSupprime: {
        int p = premiereDes(0);
        if (p >= n) break;
        if (t[p] == rangee) {
            t[p] = int16_t(-(p + 1));
            p++;
        }
        for (; p < n; p++)
            if (t[p] >= 0) t[p]--;
        break;
    }
    case kRangeeCompacte: {
        int16_t r = 0;
        for (int p = 0; p < n; p++)
            if (t[p] >= 0) t[p] = r++;
        break;
    }
    case kRangeeMontreTout: {
        int32_t decalage = 0, derniere = -1;
        for (int p = 0; p < n; p++) {
            if (t[p] < 0) {
                t[p] = int16_t(std::min<int32_t>(derniere + 1, INT16_MAX));
                decalage++;
            } else {
                t[p] = int16_t(std::min<int32_t>(t[p] + decalage, INT16_MAX));
            }
            derniere = t[p];
        }
        break;
    }
    default: break;
    }
}

short DoActionCellulesParoles(PartitionHandle score, PorteeHandle staff, short action, short premiere, short derniere,
                              short rangee)
{
    if (score == nullptr || staff == nullptr || action < kRangeeInsere || action > kRangeeMontreTout) return 0;
    const short nbMesures = (*score)->nbMesures;
    premiere = std::max<short>(premiere, 0);
    derniere = std::min<short>(derniere, short(nbMesures - 1));
    if (premiere > derniere) return 0;
    // The cells are placed again from the whole text once the rows changed.
    const std::string texte = ConstruitTexteKaraoke(staff, kLigneParoles, 1, 1, nullptr, 0, 0, 0);
    // Entries of their own at the range's ends, so that the rows change exactly over it.
    if (CvtNumMesureEnIndxTabTonalite(staff, premiere) < 0) InsereEltTabTonalite(staff, premiere, nullptr, nullptr, 0, 0, -1);
    if (derniere + 1 < nbMesures && CvtNumMesureEnIndxTabTonalite(staff, short(derniere + 1)) < 0)
        InsereEltTabTonalite(staff, short(derniere + 1), nullptr, nullptr, 0, 0, -1);
    int32_t nb = 0;
    TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
    for (int32_t k = 0; k < nb; k++)
        if (e[k].mesure >= premiere && e[k].mesure <= derniere) EditeRangeesKaraoke(e[k].lignesKaraoke, action, rangee);
    if (!texte.empty()) InjecteTexteCompletDansPorteeKaraoke(staff, kLigneParoles, texte.c_str(), int32_t(texte.size()));
    return GarbageEltTabTonalite(staff);
}
