// Staff texts and the syllables of karaoke cells drawn at their slots.
#include "singing/lyrics/lyric_drawing.h"

#include "notation/marks/ties_slurs.h"
#include "notation/pages/display_modes.h"
#include "notation/staves/staff_texts.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "score/key_clef_table.h"
#include "score/repeats/played_measures.h"
#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/staff_texts.h"
#include "score/saturation.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The staff's show flags (`affichage.traceLignes`) of its texts.
constexpr int kAfficheLigneTexte2 = 1;
constexpr int kAfficheTextesLibres = 2;

CGrafPtr Port()
{
    GrafPtr p = nullptr;
    GetPort(&p);
    return p;
}

int32_t Largeur(const std::string& s)
{
    if (s.empty()) return 0;
    return UTFTextWidth(Port(), s.data(), 0, long(s.size()));
}

void Dessine(const std::string& s)
{
    if (!s.empty()) UTFDrawText(Port(), s.data(), 0, long(s.size()), 0);
}

// A cell's text cut at its slots: each slot's syllable as drawn and the separator that ends it
// (0 at the end of the text). The first separator met in the last slot ends its syllable; the
// text after it follows in that slot, its separators drawn as characters.
struct Syllabe {
    std::string texte;       // as drawn
    std::vector<int32_t> elisions;  // byte offsets of the elisions ('^') inside it
    char separateur = 0;
};

struct Decoupe {
    std::vector<Syllabe> syllabes;
    bool fond = false;
    RGBColor couleurFond{};
};

char Affiche(char c, bool commandes)
{
    if (c == '^') return ' ';
    if (c == '=') return '-';
    if (!commandes) {
        if (c == '{') return '[';
        if (c == '}') return ']';
        if (c == '\\') return '/';
    }
    return c;
}

Decoupe DecoupeCellule(const char* texte, int32_t nbTaquets, bool commandes)
{
    Decoupe d;
    if (nbTaquets <= 0) return d;
    d.syllabes.emplace_back();
    const std::string s = texte != nullptr ? texte : "";
    for (size_t k = 0; k < s.size(); k++) {
        const char c = s[k];
        if (c == '[' && !commandes) {
            const size_t f = s.find(']', k);
            if (f == std::string::npos) break;
            if (k + 1 < s.size() && s[k + 1] == '%') {
                RGBColor couleur;
                if (CvtStrToRGBColor(s.c_str() + k + 2, &couleur) != 0) {
                    d.fond = true;
                    d.couleurFond = couleur;
                }
            }
            k = f;
            continue;
        }
        if (c == '\r' || c == '\n') continue;
        Syllabe& courante = d.syllabes.back();
        if (IsSeparateurKaraoke(c)) {
            if (int32_t(d.syllabes.size()) < nbTaquets) {
                courante.separateur = c;
                d.syllabes.emplace_back();
                continue;
            }
            // In the last slot every separator is an ordinary character, the first one too (the
            // words after it stay with the last syllable, a space or a hyphen apart); only one
            // that ends the text is kept as the syllable's separator, for the hyphen or line
            // drawn on from there.
            if (courante.separateur != 0) courante.texte += Affiche(courante.separateur, commandes);
            courante.separateur = c;
            continue;
        }
        if (d.syllabes.size() == size_t(nbTaquets) && courante.separateur != 0) {
            courante.texte += Affiche(courante.separateur, commandes);
            courante.separateur = 0;
        }
        if (c == '^') courante.elisions.push_back(int32_t(courante.texte.size()));
        courante.texte += Affiche(c, commandes);
    }
    return d;
}

// The cell's screen rectangle in the system: its measure across, its row down.
bool AireCellule(PorteeHandle staff, const LigneTexteKaraoke* l, const Texte& t, int32_t x0, int32_t xOrigine,
                 Rect* r, short* mesure)
{
    PartitionHandle score = (*staff)->partition;
    const short m = CvtTempsEnMesure(score, t.tempsDebut + (t.tempsFin - t.tempsDebut) / 2);
    *mesure = m;
    const short rang = t.haut < 0 ? short(-1) : short(t.haut / std::max<int32_t>(1, l->base.hauteurCellule));
    if (rang < 0) return false;
    const int32_t h = l->base.hauteurCellule;
    // Each line from its own base: the lyrics under the staff, the chord names on the chord line.
    const int32_t base = int32_t((*staff)->miseEnPage.aireEcran.top) +
                         (l->numero == kLigneSecondaire ? (*staff)->ruban.baseAccordsPage : (*staff)->ruban.baseKaraokeEcran);
    r->left = Sature16(x0 + CvtMesureEnPixelEcranDebutMesure(score, m) - xOrigine);
    r->right = Sature16(x0 + CvtMesureEnPixelEcranDebutMesure(score, m + 1) - xOrigine - 1);
    r->top = Sature16(base + Zoom(l->originePage + rang * h + 2));
    r->bottom = Sature16(base + Zoom(l->originePage + (rang + 1) * h + 2));
    return r->bottom - r->top >= 2;
}

void StyleCellule(PorteeHandle staff, const TextStyle& s)
{
    TextStyle style = s;
    style.tsFace &= 0x7F;
    short taille = style.tsSize > 0 ? style.tsSize : 12;
    (void)staff;
    SetTextStyleHauteurZoom(&style, taille);
}

// The alignment offset of a syllable of width w against its slot.
int32_t Decalage(PorteeHandle staff, const LigneTexteKaraoke* l, int32_t w)
{
    if (l->alignement == 1) {
        if (w == 0) return 0;
        if ((*staff)->typePortee == kPorteeGregorien) return -w / 2;
        return ((*staff)->miseEnPage.largeurTeteEcran - w) / 2;
    }
    if (l->alignement == -1) return -w;
    return 0;
}

std::string PremiereSyllabe(const char* texte)
{
    std::string r;
    for (const char* c = texte; *c != 0 && !IsSeparateurKaraoke(*c); c++) {
        if (*c == '[') {
            const char* f = std::strchr(c, ']');
            if (f == nullptr) break;
            c = f;
            continue;
        }
        r += Affiche(*c, false);
    }
    return r;
}

char DernierVisible(const char* texte)
{
    char d = 0;
    for (const char* c = texte; *c != 0; c++) {
        if (*c == '[') {
            const char* f = std::strchr(c, ']');
            if (f == nullptr) break;
            c = f;
            continue;
        }
        if (*c != '\r' && *c != '\n') d = *c;
    }
    return d;
}

// The last syllable of a text, not counting its separators: whether a word ends there.
bool DerniereSyllabeVide(const char* texte)
{
    std::string s = texte;
    EnleveCommandes(s.data());
    s.resize(std::strlen(s.c_str()));
    while (!s.empty() && IsSeparateurKaraoke(s.back())) {
        const char c = s.back();
        s.pop_back();
        if (c != ' ') break;
    }
    return s.empty() || IsSeparateurKaraoke(s.back());
}

// The staves keep no elision slur size of their own yet: a slur a little lighter than a tie (whose
// default is ten tenths of a point); four tenths came out as two stray dots at the ends.
constexpr int32_t kEpaisseurElision = 8;

void TraceElision(int32_t xDebut, int32_t xFin, int32_t y)
{
    const int32_t milieu = (xDebut + xFin) / 2;
    TraceLiaisonCoule(0.5f, 0, xDebut - Zoom(2), y + Zoom(2), xFin + Zoom(2), y + Zoom(2), milieu, y + Zoom(4),
                      Zoom(kEpaisseurElision));
}
}  // namespace

int32_t PlaceSyllabesMesure(PorteeHandle staff, short ligne, short mesure, int32_t* temps, int16_t* avant,
                            int16_t* apres, int32_t max)
{
    const LigneTexteKaraoke* l = GetLigneTexteKaraokeAffichee(staff, ligne);
    if (l == nullptr || (*staff)->partition == nullptr || max <= 0) return 0;
    PartitionHandle score = (*staff)->partition;
    static TaquetKaraoke taquets[kMaxTaquets];
    const int32_t n =
        std::min(max, CalculeTableauTaquetKaraokeMesure(taquets, staff, l->modeCellule, l->nbCellules, mesure, 0, 1, 1));
    if (n <= 0) return 0;
    std::vector<int32_t> largeurs(size_t(n), 0);
    CGrafPtr port = SetPortTemporaire();
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        const Texte t = GetEnregTexte(staff, k)->texte;
        if (t.ligne != ligne || t.haut < 0 ||
            CvtTempsEnMesure(score, t.tempsDebut + (t.tempsFin - t.tempsDebut) / 2) != mesure)
            continue;
        StyleCellule(staff, t.style);
        const Decoupe d = DecoupeCellule(GetTexteBrutTexteStyle(GetChaineTexte(staff, k)), n, false);
        const int32_t espace = Largeur(" "), tiret = Zoom(kLongueurTiret + 2 * kMargeTiret);
        for (size_t j = 0; j < d.syllabes.size() && j < size_t(n); j++) {
            const Syllabe& y = d.syllabes[j];
            if (y.texte.empty()) continue;
            const int32_t w = Largeur(y.texte) + (y.separateur == '-' ? tiret : espace);
            largeurs[j] = std::max(largeurs[j], w);
        }
    }
    if (port != nullptr) QorbSetPortOffscreen(port);
    for (int32_t k = 0; k < n; k++) {
        const int32_t w = largeurs[size_t(k)];
        const int32_t gauche = w > 0 ? std::max<int32_t>(0, -Decalage(staff, l, w)) : 0;
        temps[k] = taquets[k].temps;
        avant[k] = Sature16(gauche);
        apres[k] = Sature16(std::max<int32_t>(0, w - gauche));
    }
    return n;
}

void TraceTiret(int32_t x1, int32_t x2, int32_t y, short raise, short unique)
{
    const int32_t w = x2 - x1;
    int32_t L = Zoom(kLongueurTiret);
    const int32_t marge = Zoom(kMargeTiret);
    if (w < Zoom(kEspaceMinTiret)) return;
    if (w < 2 * marge + L) L = std::max<int32_t>(1, w - 2 * marge);
    const int32_t t = std::max<int32_t>(1, int32_t(int64_t(kEpaisseurTiret) * GetDpiDest() / 288));
    const int32_t yh = y - raise - t / 2;
    auto tiret = [&](int32_t x) {
        const Rect r = {Sature16(yh), Sature16(x), Sature16(yh + t), Sature16(x + L)};
        PaintRect(&r);
    };
    if (unique != 0) {
        tiret(x1 + marge);
        return;
    }
    const int32_t nombre = DeZoom(w) / kPasTirets + 1;
    const int32_t pas = w / nombre;
    for (int32_t k = 0; k < nombre; k++) tiret((2 * x1 + pas - L) / 2 + k * pas);
}

void TraceExtension(int32_t x1, int32_t x2, int32_t y)
{
    if (x2 - x1 < Zoom(kEspaceMinTiret)) return;
    const int32_t t = std::max<int32_t>(1, int32_t(int64_t(kEpaisseurExtension) * GetDpiDest() / 288));
    const Rect r = {Sature16(y - t), Sature16(x1), Sature16(y), Sature16(x2)};
    PaintRect(&r);
}

void AfficheLigneTexte(PorteeHandle staff, const LigneTexteKaraoke* ligne, short mesure, const Rect* rect,
                       const char* texte, const TextStyle* style, short showCommands, const ContexteCellule& c)
{
    if (staff == nullptr || ligne == nullptr || rect == nullptr || texte == nullptr) return;
    static TaquetKaraoke taquets[kMaxTaquets];
    const int32_t n = CalculeTableauTaquetKaraokeMesure(taquets, staff, ligne->modeCellule, ligne->nbCellules, mesure,
                                                        1, 1, 1);
    if (n <= 0) return;
    const Decoupe d = DecoupeCellule(GetTexteBrutTexteStyle(texte), n, showCommands != 0);
    PenState pen;
    GetPenState(&pen);
    StyleCellule(staff, ligne->styleCellule);
    FontInfo fi{};
    GetFontInfo(&fi);
    const int32_t y = rect->bottom - fi.descent;
    const short raise = short(fi.ascent * 2 / 7);
    StyleCellule(staff, style != nullptr ? *style : ligne->styleCellule);
    if ((*staff)->affichage.valeurTexte == 1) ForeColor(33);
    if (d.fond) {
        Rect fond = *rect;
        fond.right = Sature16(fond.right + Zoom(2));
        fond.bottom = Sature16(fond.bottom + Zoom(1));
        EraseRGBRect(&fond, d.couleurFond.red, d.couleurFond.green, d.couleurFond.blue);
    }
    const int32_t a = Zoom(kMargeTiret), b = Zoom(kEcartExtension);
    const int32_t tete = (*staff)->miseEnPage.largeurTeteEcran;
    const bool paroles = ligne->numero == kLigneParoles;
    int32_t tiretDe = -1;       // a hyphen waiting for the next syllable, from this x
    int32_t extensionDe = -1;   // an extension line under held notes, from this x ...
    int32_t extensionA = -1;    // ... to this one
    int32_t fin = rect->left;   // the end of the last syllable drawn
    bool dessine = false;
    for (int32_t k = 0; k < int32_t(d.syllabes.size()) && k < n; k++) {
        const Syllabe& s = d.syllabes[size_t(k)];
        const int32_t xt = rect->left + taquets[k].xEcran;
        const int32_t w = Largeur(s.texte);
        if (!s.texte.empty()) {
            const int32_t xs = xt + Decalage(staff, ligne, w);
            if (tiretDe >= 0 && paroles) TraceTiret(tiretDe, xs, y, raise, 0);
            tiretDe = -1;
            if (extensionDe >= 0 && paroles) TraceExtension(extensionDe, std::min(extensionA, xs - a), y);
            extensionDe = -1;
            MoveTo(Sature16(xs), Sature16(y));
            Dessine(s.texte);
            for (int32_t e : s.elisions) {
                const int32_t xe = xs + Largeur(s.texte.substr(0, size_t(e)));
                const int32_t we = Largeur(" ");
                TraceElision(xe, xe + we, y);
            }
            fin = xs + w;
            dessine = true;
            if (s.separateur == '-') tiretDe = fin;
            if (s.separateur == '_') {
                extensionDe = fin + b;
                extensionA = fin + b;
            }
        } else if (paroles && tiretDe < 0 && dessine && taquets[k].sorte != kTaquetAutre) {
            // A note without a syllable after a word holds it: the line runs under it.
            if (extensionDe < 0) extensionDe = fin + b;
            extensionA = xt + taquets[k].extension + tete;
            if (taquets[k].sorte == kTaquetNoteAvantSilence) {
                TraceExtension(extensionDe, extensionA, y);
                extensionDe = -1;
                dessine = false;
            }
        }
    }
    if (paroles) {
        if (tiretDe >= 0) {
            if (c.finSysteme || c.derniereMesure) {
                TraceTiret(tiretDe, rect->right, y, raise, 1);
            } else {
                TraceTiret(tiretDe, c.xMesureSuivante, y, raise, 0);
            }
        }
        if (extensionDe >= 0) TraceExtension(extensionDe, extensionA, y);
    }
    SetPenState(&pen);
}

short AfficheTextesPortee(PorteeHandle staff, const Rect* clip, int32_t x0, int32_t xOrigine, int32_t debut,
                          int32_t fin, short ligne1)
{
    if (staff == nullptr || (*staff)->partition == nullptr) return 1;
    PartitionHandle score = (*staff)->partition;
    const uint8_t* montre = (*staff)->affichage.traceLignes;
    if (ligne1 == 0) {
        if (montre[kAfficheTextesLibres] != 0) AfficheTextesLibresPortee(staff, clip, xOrigine, debut, fin);
    }
    const short numero = ligne1 != 0 ? kLigneParoles : kLigneSecondaire;
    if (numero == kLigneSecondaire && montre[kAfficheLigneTexte2] == 0) return 1;
    const LigneTexteKaraoke* l = GetLigneTexteKaraokeAffichee(staff, numero);
    if (l == nullptr) return 1;
    const LigneTexteKaraoke ligne = *l;
    const short premiere = CvtTempsEnMesure(score, debut);
    const short derniere = CvtTempsEnMesure(score, fin - 3);
    const int32_t nbMesures = (*score)->nbMesures;
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        const Texte t = GetEnregTexte(staff, k)->texte;
        if (t.ligne != numero) continue;
        const bool rencontre = (t.tempsDebut >= debut && t.tempsDebut <= fin) || (t.tempsFin >= debut && t.tempsFin <= fin) ||
                               (t.tempsDebut < debut && t.tempsFin > fin);
        if (!rencontre) continue;
        Rect r;
        short m;
        if (!AireCellule(staff, &ligne, t, x0, xOrigine, &r, &m)) continue;
        if (m < premiere || m > derniere) continue;
        Rect inter;
        if (clip != nullptr && !SectRect(&r, clip, &inter)) continue;
        if (numero == kLigneParoles && t.passage >= CvtPosMesureEnNbPassages(score, m) && IsTraceReperes(score) != 0)
            EraseRGBRect(&r, 0xE000, 0xE000, 0xE000);
        ContexteCellule c;
        c.xMesure = r.left;
        c.xMesureSuivante = r.right + 1;
        c.debutSysteme = m == premiere;
        c.finSysteme = m == derniere;
        c.derniereMesure = m + 1 >= nbMesures;
        const std::string texte = GetChaineTexte(staff, k);
        // Carry-over from the previous measure: a word cut by the system break shows its hyphen
        // again before its next syllable.
        if (numero == kLigneParoles && c.debutSysteme && m >= 1) {
            char avant[kMaxTexteCellule + 1];
            const short rang = t.haut / std::max<int32_t>(1, ligne.base.hauteurCellule);
            const short passagePrecedent = CvtLigneAffichageKaraokeEnPassage(staff, short(m - 1), rang);
            GetTexteKaraokeCellule(staff, kLigneParoles, short(m - 1), passagePrecedent, avant, nullptr);
            if (DernierVisible(avant) == '-' || (DernierVisible(avant) == ' ' && !DerniereSyllabeVide(avant) && false)) {
                static TaquetKaraoke taquets[kMaxTaquets];
                const int32_t n = CalculeTableauTaquetKaraokeMesure(taquets, staff, ligne.modeCellule, ligne.nbCellules, m,
                                                                    1, 1, 1);
                const std::string premier = PremiereSyllabe(GetTexteBrutTexteStyle(texte.c_str()));
                if (n > 0 && !premier.empty()) {
                    StyleCellule(staff, t.style);
                    const int32_t xs = r.left + taquets[0].xEcran + Decalage(staff, &ligne, Largeur(premier));
                    FontInfo fi{};
                    GetFontInfo(&fi);
                    const int32_t debutTiret = std::max<int32_t>(r.left, xs - Zoom(kLongueurTiret) - 3 * Zoom(kMargeTiret));
                    TraceTiret(debutTiret, xs, r.bottom - fi.descent, short(fi.ascent * 2 / 7), 1);
                }
            }
        }
        // The hyphen that ends a measure runs up to the next measure's first syllable.
        if (!c.finSysteme && !c.derniereMesure) {
            char apres[kMaxTexteCellule + 1];
            const short rang = t.haut / std::max<int32_t>(1, ligne.base.hauteurCellule);
            const short passageSuivant = numero == kLigneParoles
                                             ? CvtLigneAffichageKaraokeEnPassage(staff, short(m + 1), rang)
                                             : t.passage;
            GetTexteKaraokeCellule(staff, numero, short(m + 1), passageSuivant, apres, nullptr);
            const std::string premier = PremiereSyllabe(apres);
            static TaquetKaraoke taquets[kMaxTaquets];
            const int32_t n = CalculeTableauTaquetKaraokeMesure(taquets, staff, ligne.modeCellule, ligne.nbCellules,
                                                                short(m + 1), 1, 1, 1);
            if (n > 0 && !premier.empty()) {
                StyleCellule(staff, t.style);
                c.xMesureSuivante = r.right + 1 + taquets[0].xEcran + Decalage(staff, &ligne, Largeur(premier));
            }
        }
        AfficheLigneTexte(staff, &ligne, m, &r, texte.c_str(), &t.style, ligne.montreCommandes, c);
    }
    TextFont(0);
    TextSize(10);
    TextFace(0);
    ForeColor(33);
    return 1;
}
