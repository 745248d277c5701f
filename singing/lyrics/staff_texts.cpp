// The staff's text table and its karaoke cells.
#include "singing/lyrics/staff_texts.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/core/notation_hooks.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/offscreens.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "score/key_clef_table.h"
#include "score/upcalls.h"
#include "singing/lyrics/text_lines.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kTagTable = FourCC('T', '2', '5', '4');
constexpr uint32_t kTagChaine = FourCC('T', '2', '5', '3');

int32_t Capacite(PorteeHandle staff)
{
    if ((*staff)->textes == nullptr) return 0;
    return std::min<int32_t>(std::max<int32_t>((*staff)->nbTextes, 0),
                             int32_t(GetTailleHandle((*staff)->textes) / sizeof(EnregTexte)));
}

Handle CopieChaine(const char* texte)
{
    const size_t n = texte != nullptr ? std::strlen(texte) : 0;
    Handle h = NewHandleMem(uint32_t(n + 1), kTagChaine);
    if (h == nullptr) return nullptr;
    if (n > 0) std::memcpy(*h, texte, n);
    (*h)[n] = 0;
    return h;
}

PartitionHandle Score(PorteeHandle staff) { return (*staff)->partition; }

int32_t DebutMesure(PorteeHandle staff, int32_t m) { return CvtMesureEnTemps(Score(staff), m); }

void MarqueModifiee(PorteeHandle staff, short ligne)
{
    if (ligne == kLigneParoles && gScoreUpcalls.cantorilPorteeACalculer != nullptr)
        gScoreUpcalls.cantorilPorteeACalculer(staff);
    FixePorteeModifiee(staff);
}
}  // namespace

int32_t NbTextes(PorteeHandle staff) { return staff != nullptr ? Capacite(staff) : 0; }

EnregTexte* GetEnregTexte(PorteeHandle staff, int32_t index)
{
    if (staff == nullptr || index < 0 || index >= Capacite(staff)) return nullptr;
    return reinterpret_cast<EnregTexte*>(*(*staff)->textes) + index;
}

const char* GetChaineTexte(PorteeHandle staff, int32_t index)
{
    const EnregTexte* e = GetEnregTexte(staff, index);
    if (e == nullptr || e->chaine == nullptr || *e->chaine == nullptr) return "";
    return *e->chaine;
}

int32_t SetEnregTexte(PorteeHandle staff, int32_t index, const Texte* record, const char* texte)
{
    if (staff == nullptr || record == nullptr) return -1;
    if (index < 0 || index >= Capacite(staff)) {
        const int32_t n = Capacite(staff);
        const uint32_t taille = uint32_t(n + 1) * sizeof(EnregTexte);
        if ((*staff)->textes == nullptr) {
            (*staff)->textes = NewHandleMemClear(taille, kTagTable);
            if ((*staff)->textes == nullptr) return -1;
        } else if (RetailleHandle((*staff)->textes, int32_t(taille)) == 0) {
            return -1;
        }
        EnregTexte* e = reinterpret_cast<EnregTexte*>(*(*staff)->textes) + n;
        std::memset(e, 0, sizeof *e);
        (*staff)->nbTextes = int16_t(n + 1);
        index = n;
    }
    Handle chaine = CopieChaine(texte);
    EnregTexte* e = reinterpret_cast<EnregTexte*>(*(*staff)->textes) + index;
    LibereHandle(&e->chaine);
    e->texte = *record;
    e->chaine = chaine;
    return index;
}

int32_t CreeObjetTexte(PorteeHandle staff, const char* texte, short font, short size, short face, int32_t debut,
                       int32_t haut)
{
    if (staff == nullptr || texte == nullptr) return -1;
    Texte t;
    std::memset(&t, 0, sizeof t);
    t.ancreNote = -2;
    t.style.tsFont = font;
    t.style.tsFace = uint8_t(face);
    t.style.tsSize = size;
    const char* brut = GetTexteBrutTexteStyle(texte);
    const int32_t marge = std::strstr(brut, "$X") != nullptr || std::strstr(brut, "$x") != nullptr ? 2 * (1 + 2) + 4 : 4;
    TextFont(font);
    TextSize(size);
    TextFace(short(face & 0x7F));
    FontInfo fi{};
    GetFontInfo(&fi);
    const int32_t largeur = TextWidth(brut, 0, short(std::min<size_t>(std::strlen(brut), 32767)));
    t.tempsDebut = debut;
    t.tempsFin = debut + std::max<int32_t>(1, CvtPixelEcranEnDuree(Score(staff), largeur + marge));
    t.haut = haut;
    t.bas = haut + fi.ascent + marge;
    TextFace(0);
    TextFont(0);
    TextSize(0);
    return SetEnregTexte(staff, -1, &t, texte);
}

void SupprimeEnregTexte(PorteeHandle staff, int32_t index)
{
    const int32_t n = staff != nullptr ? Capacite(staff) : 0;
    if (index < 0 || index >= n) {
        BigBadError("RidEzuz", 1);
        return;
    }
    EnregTexte* e = reinterpret_cast<EnregTexte*>(*(*staff)->textes);
    LibereHandle(&e[index].chaine);
    std::memmove(e + index, e + index + 1, size_t(n - index - 1) * sizeof(EnregTexte));
    (*staff)->nbTextes = int16_t(n - 1);
    if (n - 1 == 0)
        LibereHandle(&(*staff)->textes);
    else
        RetailleHandle((*staff)->textes, int32_t(size_t(n - 1) * sizeof(EnregTexte)));
}

void DisposeTextes(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Handle h = (*staff)->textes;
    if (h != nullptr) {
        const int32_t n = int32_t(GetTailleHandle(h) / sizeof(EnregTexte));
        for (int32_t k = 0; k < n; k++) LibereHandle(&reinterpret_cast<EnregTexte*>(*h)[k].chaine);
    }
    LibereHandle(&(*staff)->textes);
    (*staff)->nbTextes = 0;
}

void DisposeTextesKaraoke(PorteeHandle staff, short ligne)
{
    if (staff == nullptr) return;
    for (int32_t k = Capacite(staff) - 1; k >= 0; k--)
        if (GetEnregTexte(staff, k)->texte.ligne == ligne) SupprimeEnregTexte(staff, k);
}

void PurgeTextesVides(PorteeHandle staff)
{
    if (staff == nullptr) return;
    for (int32_t k = Capacite(staff) - 1; k >= 0; k--)
        if (GetChaineTexte(staff, k)[0] == 0) SupprimeEnregTexte(staff, k);
}

int32_t NbTextesKaraoke(PorteeHandle staff, short ligne)
{
    int32_t c = 0;
    for (int32_t k = 0; k < NbTextes(staff); k++)
        if (GetEnregTexte(staff, k)->texte.ligne == ligne) c++;
    return c;
}

void DeleteMesuresTextesPortee(PorteeHandle staff, short premiere, short nombre)
{
    if (staff == nullptr || Score(staff) == nullptr || nombre <= 0) return;
    const int32_t t0 = DebutMesure(staff, premiere), t1 = DebutMesure(staff, premiere + nombre);
    const int32_t ecart = t1 - t0;
    for (int32_t k = Capacite(staff) - 1; k >= 0; k--) {
        Texte& t = GetEnregTexte(staff, k)->texte;
        if (t.tempsDebut >= t1) {
            t.tempsDebut -= ecart;
            t.tempsFin -= ecart;
        } else if (t.tempsDebut >= t0) {
            SupprimeEnregTexte(staff, k);
        }
    }
}

short HauteurCelluleLigne(PorteeHandle staff, short ligne)
{
    const LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, ligne);
    return l != nullptr ? l->base.hauteurCellule : 0;
}

int32_t CvtCelluleKaraokeEnIndexTexte(PorteeHandle staff, short ligne, short mesure, short passage)
{
    if (staff == nullptr || Score(staff) == nullptr) return -1;
    if (GetLigneTexteKaraokeAffichee(staff, ligne) == nullptr) return -1;
    const int32_t h = HauteurCelluleLigne(staff, ligne);
    const int32_t debut = DebutMesure(staff, mesure);
    const int32_t tm = debut + (DebutMesure(staff, mesure + 1) - debut) / 2;
    const short rang = ligne == kLigneParoles ? CvtPassageKaraokeEnLigneAffichage(staff, mesure, passage) : passage;
    const int32_t y = rang >= 0 ? int32_t(rang) * h + 4 : rang;
    // The table is read once: every lookup of a karaoke text walks it.
    const int32_t n = NbTextes(staff);
    const EnregTexte* e = n > 0 ? reinterpret_cast<const EnregTexte*>(*(*staff)->textes) : nullptr;
    for (int32_t k = 0; k < n; k++) {
        const Texte& t = e[k].texte;
        if (t.ligne == ligne && t.tempsDebut <= tm && tm <= t.tempsFin && t.haut <= y && y < t.bas) return k;
    }
    return -1;
}

char* GetTexteKaraokeCellule(PorteeHandle staff, short ligne, short mesure, short passage, char* buffer,
                             TextStyle* style)
{
    if (buffer == nullptr) return nullptr;
    buffer[0] = 0;
    const int32_t k = CvtCelluleKaraokeEnIndexTexte(staff, ligne, mesure, passage);
    if (k < 0) return buffer;
    const char* brut = GetTexteBrutTexteStyle(GetChaineTexte(staff, k));
    const size_t n = strnlen(brut, size_t(kMaxTexteCellule));
    std::memcpy(buffer, brut, n);
    buffer[n] = 0;
    if (style != nullptr) *style = GetEnregTexte(staff, k)->texte.style;
    return buffer;
}

void EnleveCommandes(char* texte)
{
    if (texte == nullptr) return;
    char* w = texte;
    for (const char* r = texte; *r != 0; r++) {
        if (*r == '[') {
            const char* fin = std::strchr(r, ']');
            if (fin == nullptr) break;
            r = fin;
            continue;
        }
        *w++ = *r;
    }
    *w = 0;
}

char* GetTexteKaraokeCelluleStrippe(PorteeHandle staff, short ligne, short mesure, short passage, char* buffer,
                                    TextStyle* style)
{
    GetTexteKaraokeCellule(staff, ligne, mesure, passage, buffer, style);
    EnleveCommandes(buffer);
    return buffer;
}

int32_t SetTexteKaraokeCellule(PorteeHandle staff, short mesure, short passage, short ligne, const char* texte,
                               const TextStyle* style)
{
    if (staff == nullptr || Score(staff) == nullptr) return -1;
    if (GetLigneTexteKaraokeAffichee(staff, ligne) == nullptr) return -1;
    int32_t k = CvtCelluleKaraokeEnIndexTexte(staff, ligne, mesure, passage);
    if (texte == nullptr || texte[0] == 0) {
        if (k >= 0) SupprimeEnregTexte(staff, k);
        MarqueModifiee(staff, ligne);
        return k;
    }
    Texte t;
    std::memset(&t, 0, sizeof t);
    t.ancreNote = -2;
    if (k >= 0) t = GetEnregTexte(staff, k)->texte;
    k = SetEnregTexte(staff, k, &t, texte);
    if (k < 0) return -1;
    Texte& r = GetEnregTexte(staff, k)->texte;
    r.tempsDebut = DebutMesure(staff, mesure);
    r.tempsFin = DebutMesure(staff, mesure + 1) - 1;
    const short rang = ligne == kLigneParoles ? CvtPassageKaraokeEnLigneAffichage(staff, mesure, passage) : passage;
    if (rang < 0) {
        r.haut = rang;
        r.bas = r.haut + 1;
    } else {
        const int32_t h = HauteurCelluleLigne(staff, ligne);
        r.haut = int32_t(rang) * h + 2;
        r.bas = r.haut + h;
    }
    if (style != nullptr) r.style = *style;
    r.ligne = ligne;
    r.passage = passage;
    r.style.tsFace = uint8_t(r.style.tsFace | 0x80);
    MarqueModifiee(staff, ligne);
    return k;
}

void CalculePassageTextesPortee(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->textes == nullptr || Score(staff) == nullptr) return;
    const int32_t h = HauteurCelluleLigne(staff, kLigneParoles);
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        Texte& t = GetEnregTexte(staff, k)->texte;
        if (t.ligne != kLigneParoles) continue;
        const short m = CvtTempsEnMesure(Score(staff), t.tempsDebut);
        const int32_t r = t.haut < 0 ? t.haut : h > 0 ? t.haut / h : 0;
        t.passage = CvtLigneAffichageKaraokeEnPassage(staff, m, short(std::clamp<int32_t>(r, -256, 255)));
    }
}

void CalculePassageTextesPartition(PartitionHandle score)
{
    if (score == nullptr) return;
    for (int16_t i = 0; i < (*score)->nbPortees; i++) CalculePassageTextesPortee((*score)->portees[i]);
}
