// Engraver spacing: the settings, the columns of a measure with the per-score cache, and the
// conversions between times and x inside a measure.
#include "notation/layout/engraver.h"
#include "notation/layout/graphic_mode.h"

#include "notation/layout/staff_height.h"

#include "notation/notes/note_values.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/staff_texts.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/effect_records.h"
#include "score/measure_table.h"
#include "score/native/native_staff_records.h"
#include "score/upcalls.h"
#include "platform/core/errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int16_t kEspacesUsine[15] = {200, 160, 120, 72, 56, 48, 40, 8, 40, 35, 8, 300, 9999, 600, 35};
constexpr uint32_t kTagCache = FourCC('c', 't', 'q', '1');
constexpr uint32_t kTagPositions = FourCC('e', 'p', 'o', 's');
constexpr size_t kCroissance = 100;
// A text line holds as many slots in one measure as the cell table of the lyrics layer.
constexpr int32_t kMaxCellulesMesure = 256;

// Room for what stands at a column, in space units at the standard staff size. The measure's
// fitted scale makes 1,000 units the nominal width of a whole note, 160 pixels at 72 dpi, so an
// interline of 6 pixels is 37.5 units. The factory values alone leave a sixty-fourth note
// 40 units, less than its head: short values, dots and flags then ran into the next note. The
// body is a floor: an eighth's factory room (72, and 8 for its flag) already holds it.
constexpr int32_t kUnitesParPixel72 = 1000 / 160;  // 6.25, kept in the products below
constexpr int32_t kTete = 44;        // a note head, 1.18 interline
constexpr int32_t kPoint = 22;       // each augmentation dot
constexpr int32_t kAvantPoints = 12; // between the head and its first dot
constexpr int32_t kDrapeau = 22;     // the flag of an unbeamed note with its stem up, right of the head
constexpr int32_t kJeu = 12;         // the least air after a body (a third of an interline); the next column adds its own
constexpr int32_t kArpege = 64;     // an arpeggio's wave (an interline) and its air to the chord
constexpr size_t kMaxAlterationsArpege = 64;  // accidentals of a measure's staff counted for arpeggios
constexpr int32_t kAirObjets = 37;   // an interline between dynamics or pedal marks side by side

std::vector<Taquet> gTaquets;

int16_t V(const Engraver& e, int k) { return e.espaces[k - 1]; }

PorteeHandle PorteeA(PartitionHandle score, int32_t i)
{
    if (score == nullptr || (*score)->portees == nullptr || i < 0 || i >= (*score)->nbPortees) return nullptr;
    return (*score)->portees[i];
}

// Index entry of the cache.
struct EntreeCache {
    int32_t decalage;  // offset of the measure's columns in the handle, 0 when not cached
    int32_t nombre;
};

float Arrondi(float v) { return std::round(v); }  // halves away from zero

int32_t TailleStaves(PartitionHandle score)
{
    int32_t taille = 0;
    for (int32_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle p = PorteeA(score, i);
        if (IsModeEngraver(score, p)) taille = std::max<int32_t>(taille, (*p)->fichier.echelle);
    }
    return taille > 0 ? taille : 72;
}

// Whether sign i shows an accidental, by the spelling code or, without it, by its written one.
bool AlterationAffichee(PorteeHandle staff, Signe* s, int32_t i, int32_t t, bool* seconde)
{
    *seconde = false;
    if (gScoreUpcalls.calcPosAlterationFnNote != nullptr) {
        short pos = 0;
        uint8_t affichee = 2;
        short code = gScoreUpcalls.calcPosAlterationFnNote(staff, s, &pos, &affichee, i, t);
        *seconde = (code & 0x40) != 0;
        return code != 2;
    }
    int a = s->orthographe & 7;
    return a == 1 || a == 3 || a == 4 || a == 5;
}
}  // namespace

bool GridDrumFollowEngraver = true;

void SetEngraverUsine(Engraver* reglages)
{
    std::memset(reglages, 0, sizeof *reglages);
    reglages->actif = 0;
    reglages->ajusteLargeurs = 1;
    reglages->parPortee = 1;
    std::memcpy(reglages->espaces, kEspacesUsine, sizeof kEspacesUsine);
}

void SetEngraverUsinePartition(PartitionHandle score)
{
    if (score == nullptr) return;
    SetEngraverUsine(&(*score)->engraver);
    (*score)->modeEngraver = 0;
}

void SetDefaultEngraverPartition(PartitionHandle score, short garder)
{
    if (score == nullptr) return;
    (*score)->engraver = pref.engraver;
    if (garder == 0) (*score)->engraver.actif = 0;
    (*score)->modeEngraver = (*score)->engraver.actif;
}

short IsModeEngraver(PartitionHandle score, PorteeHandle staff)
{
    if (score == nullptr || (*score)->engraver.actif == 0) return 0;
    if (staff == nullptr) return 1;
    int32_t type = (*staff)->typePortee;
    if (type == kPorteeGregorien || type == kPorteeTempo || type == kPorteeParole || type == kPorteePisteNumerique)
        return 0;
    if (type == kPorteeBatterie && !GridDrumFollowEngraver) return 0;
    return (*staff)->visible != 0 ? 1 : 0;
}

int32_t CvtDureeNoteEnSpaceUnit(const Engraver* e, int32_t d)
{
    if (e == nullptr) return 0;
    if (d >= 161280) return V(*e, 1);
    // Between the two note values that bracket the duration, from the half note down.
    int32_t haut = 161280;
    for (int k = 2; k <= 7; k++) {
        int32_t bas = haut / 2;
        if (d >= bas) return V(*e, k) + (d - bas) * (V(*e, k - 1) - V(*e, k)) / bas;
        haut = bas;
    }
    return V(*e, 7);
}

int32_t AjoutePositionTaquet(int32_t temps, int16_t portee, bool parPortee)
{
    for (size_t k = 0; k < gTaquets.size(); k++) {
        const Taquet& t = gTaquets[k];
        if (t.temps != temps) continue;
        if (!parPortee || portee < 0 || t.portee == portee) return int32_t(k);
    }
    if (gTaquets.size() == gTaquets.capacity()) {
        try {
            gTaquets.reserve(gTaquets.size() + kCroissance);
        } catch (...) {
            Collapse("Engrave mode : AddPositionTaquet overflow");
            return 0;
        }
    }
    Taquet t;
    std::memset(&t, 0, sizeof t);
    t.portee = portee;
    t.temps = temps;
    gTaquets.push_back(t);
    return int32_t(gTaquets.size() - 1);
}

const std::vector<Taquet>& TaquetsCourants() { return gTaquets; }

namespace {
// A dynamic, pedal mark or free text of a measure: its staff and the side of it where it stands
// (0 below the middle line, 1 above; only marks of one side run into each other), the time of the
// note it stands at (the last column at or before its own time) and the room it takes from there,
// scaled as the columns are.
struct ObjetTaquet {
    int32_t portee;
    int32_t cote;
    int32_t temps;
    int32_t largeur;
};

// A staff's records of one table by their start, so that a measure looks only at its own: the
// columns of every measure of a long score would otherwise read every record of the staff. Made
// again when the table or its count changes, and at each pass from the first measure (records are
// edited in place); each record found is read again and checked against the measure.
struct IndexDebuts {
    PorteeHandle staff = nullptr;
    Handle table = nullptr;
    int32_t nombre = 0;
    std::vector<std::pair<int32_t, int32_t>> parDebut;  // start, index
};
std::vector<IndexDebuts> gIndexDebuts;
constexpr size_t kMaxIndexDebuts = 128;

template <typename Record, typename Debut>
std::vector<int32_t> RecordsMesure(PorteeHandle staff, Handle table, int32_t n, bool refaire, int32_t t0, int32_t t1,
                                   Debut debut)
{
    auto it = std::find_if(gIndexDebuts.begin(), gIndexDebuts.end(),
                           [&](const IndexDebuts& x) { return x.staff == staff && x.table == table; });
    if (it == gIndexDebuts.end()) {
        if (gIndexDebuts.size() >= kMaxIndexDebuts) gIndexDebuts.erase(gIndexDebuts.begin());
        gIndexDebuts.push_back(IndexDebuts{staff, table, -1, {}});
        it = gIndexDebuts.end() - 1;
    }
    IndexDebuts& x = *it;
    if (refaire || x.nombre != n) {
        x.nombre = n;
        x.parDebut.clear();
        const Record* records = reinterpret_cast<const Record*>(*table);
        for (int32_t k = 0; k < n; k++) x.parDebut.push_back({debut(records[k]), k});
        std::sort(x.parDebut.begin(), x.parDebut.end());
    }
    std::vector<int32_t> siens;
    for (auto e = std::lower_bound(x.parDebut.begin(), x.parDebut.end(), std::make_pair(t0, INT32_MIN));
         e != x.parDebut.end() && e->first < t1; ++e)
        siens.push_back(e->second);
    return siens;
}

// How far the staff's middle line stands above its bottom line, the reference line of its free
// texts, at 72 dpi; and the bottom line below the top of its area, the reference of its marks.
int32_t DemiPortee72(PorteeHandle staff)
{
    const float interligne = (*staff)->miseEnPage.interligne > 0 ? (*staff)->miseEnPage.interligne : 6.0f;
    return int32_t(2 * interligne);
}
int32_t LigneBase72(PorteeHandle staff)
{
    return (*staff)->ruban.decalageHaut72 > 0 ? (*staff)->ruban.decalageHaut72
           : (*staff)->fichier.ligneBase > 0  ? (*staff)->fichier.ligneBase
                                              : 30;
}

std::vector<ObjetTaquet> ObjetsMesure(PartitionHandle score, short m, int32_t t0, int32_t t1, int32_t taille)
{
    std::vector<ObjetTaquet> objets;
    // The object stands at the last column at or before its time.
    auto ajoute = [&](int32_t i, int32_t cote, int32_t quand, int32_t unites) {
        int32_t temps = t0;
        for (const Taquet& c : gTaquets)
            if (c.portee == i || c.portee < 0)
                if (c.temps <= quand && c.temps > temps) temps = c.temps;
        objets.push_back({i, cote, temps, unites * taille / 72});
    };
    for (int32_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeA(score, i);
        if (!IsModeEngraver(score, staff)) continue;
        const int32_t demi = DemiPortee72(staff), milieu = LigneBase72(staff) - demi;
        if ((*staff)->dynamiques != nullptr && gScoreUpcalls.getRectStdDynamique != nullptr) {
            const int32_t n = std::min<int32_t>((*staff)->nbDynamiques,
                                                int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)));
            for (const int32_t k : RecordsMesure<Dynamique>(staff, (*staff)->dynamiques, n, m == 0, t0, t1,
                                                            [](const Dynamique& d) { return d.tempsDebut; })) {
                // Measuring the mark can move memory: the record is read again each time.
                if ((*staff)->dynamiques == nullptr || k >= int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)))
                    break;
                const Dynamique d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[k];
                // Hairpins and lines stretch over their span; a tempo mark shown takes its room
                // as a mark does (consecutive marks ran into each other's figures).
                if (d.sorte < 3 || d.sorte > 33 || d.tempsDebut < t0 || d.tempsDebut >= t1) continue;
                if (d.sorte == 22 && d.interrupteurs[1] == 0) continue;  // a tempo only played
                Rect r = {0, 0, 0, 0};
                gScoreUpcalls.getRectStdDynamique(staff, &d, &r);
                // The standard rectangle holds the glyphs and 12 points of room about them.
                const int32_t boite = int32_t(r.right) - r.left;
                const int32_t largeur = std::max(boite - 12 * taille / 72, boite / 2);
                if (largeur <= 0) continue;
                // The advance of italic letters falls short of their ink by up to an eighth; an
                // interline of air then keeps the marks apart as letters of one word are not.
                ajoute(i, d.position1 + d.position2 > 2 * milieu ? 0 : 1, d.tempsDebut,
                       largeur * 9 / 8 * kUnitesParPixel72 + kAirObjets);
            }
        }
        if ((*staff)->textes != nullptr) {
            const int32_t n = std::min<int32_t>((*staff)->nbTextes,
                                                int32_t(GetTailleHandle((*staff)->textes) / sizeof(EnregTexte)));
            for (const int32_t k : RecordsMesure<EnregTexte>(staff, (*staff)->textes, n, m == 0, t0, t1,
                                                             [](const EnregTexte& e) { return e.texte.tempsDebut; })) {
                if ((*staff)->textes == nullptr || k >= int32_t(GetTailleHandle((*staff)->textes) / sizeof(EnregTexte))) break;
                const EnregTexte e = reinterpret_cast<const EnregTexte*>(*(*staff)->textes)[k];
                const Texte& t = e.texte;
                if (t.ligne != kTexteLigneLibre || e.chaine == nullptr || *e.chaine == nullptr || t.tempsDebut < t0 ||
                    t.tempsDebut >= t1)
                    continue;
                const std::string chaine(*e.chaine, strnlen(*e.chaine, GetTailleHandle(e.chaine)));
                const TexteLibreDeveloppe texte = DeveloppeTexteLibre(chaine.c_str());
                if (texte.texte.empty()) continue;
                int32_t largeur = 0, hauteur = 0;
                TextStyle style = t.style;
                style.tsFace &= 0x7F;
                TextBoxStyleSize(texte.texte.data(), int32_t(texte.texte.size()), &style, &largeur, &hauteur, 1);
                if (largeur <= 0) continue;
                ajoute(i, t.haut + t.bas > -2 * demi ? 0 : 1, t.tempsDebut, largeur * kUnitesParPixel72 + kAirObjets);
            }
        }
    }
    std::stable_sort(objets.begin(), objets.end(), [](const ObjetTaquet& a, const ObjetTaquet& b) { return a.temps < b.temps; });
    return objets;
}
// The lyrics under a staff's notes and the chord names over them: each syllable or name keeps
// its width clear on either side of its note's column, so that neither the next one nor the
// previous one runs into it. Value 15 scales that room; at its factory value the room is the
// syllable's own width.
constexpr int32_t kFacteurParolesUsine = 35;
void PlaceLigne(PorteeHandle staff, short ligne, short m, int32_t t0, int16_t portee, bool parPortee, int32_t facteur)
{
    if (facteur <= 0 || gLignesTexteHooks.placeSyllabesMesure == nullptr || GetLigneTextePortee(staff, ligne) == nullptr)
        return;
    static int32_t temps[kMaxCellulesMesure];
    static int16_t avant[kMaxCellulesMesure], apres[kMaxCellulesMesure];
    const int32_t n = std::min(
        gLignesTexteHooks.placeSyllabesMesure(staff, ligne, m, temps, avant, apres, kMaxCellulesMesure), kMaxCellulesMesure);
    auto unites = [facteur](int32_t pixels) {
        return int16_t(std::clamp<int64_t>(int64_t(pixels) * kUnitesParPixel72 * facteur / kFacteurParolesUsine, 0, INT16_MAX));
    };
    for (int32_t k = 0; k < n; k++) {
        // Only the columns of notes: a slot between them (beats, divisions) makes none.
        for (Taquet& c : gTaquets) {
            if (c.temps != t0 + temps[k] || (parPortee && c.portee != portee)) continue;
            c.paroleAvant = std::max(c.paroleAvant, unites(avant[k]));
            c.paroleApres = std::max(c.paroleApres, unites(apres[k]));
            break;
        }
    }
}
// How many columns the accidentals of a chord take, heights top down on the ribbon: as the chord
// drawing sets them, each column takes the accidentals more than `seuil` below the last one placed.
int32_t ColonnesAlterations(const std::vector<int32_t>& hauteurs, double seuil)
{
    const size_t n = hauteurs.size();
    if (n == 0) return 0;
    std::vector<bool> place(n, false);
    size_t restants = n;
    int32_t colonnes = 1;
    double dernier = -1e9;
    while (restants > 0) {
        size_t choix = n;
        for (size_t k = 0; k < n; k++) {
            if (place[k] || hauteurs[k] <= dernier + seuil) continue;
            if (choix == n || std::fabs(hauteurs[k] - dernier) < std::fabs(hauteurs[choix] - dernier)) choix = k;
        }
        if (choix == n) {
            colonnes++;
            dernier = -1e9;
            continue;
        }
        place[choix] = true;
        dernier = hauteurs[choix];
        restants--;
    }
    return colonnes;
}
}  // namespace

short CreeTaquetsEngraverMesure(PartitionHandle score, short m, short premiere)
{
    if (score == nullptr) return short(m + 1);
    short dpi = GetDpiDest();
    SetDpiDest(72);
    gTaquets.clear();
    const Engraver e = (*score)->engraver;
    const bool parPortee = e.parPortee != 0;
    const int32_t t0 = CvtMesureEnTemps(score, m), t1 = CvtMesureEnTemps(score, m + 1);
    const int32_t taille = TailleStaves(score);
    short resultat = short(m + 1);
    bool musique = false;
    for (int32_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeA(score, i);
        if (!IsModeEngraver(score, staff)) continue;
        AjoutePositionTaquet(t0, int16_t(i), parPortee);
        AjoutePositionTaquet(t1, int16_t(i), parPortee);
        // The layout keeps the standard interline; the page draws a staff of its file's size
        // (a 7 mm staff) that much larger, its heads and dots with it.
        const int16_t echelleFichier = (*staff)->fichier.echelle;
        const double tailleDessin = echelleFichier > 0 && echelleFichier != 72 ? std::clamp(double(echelleFichier) / 72.0, 0.1, 10.0) : 1.0;
        const double interligne = double((*staff)->miseEnPage.interligne) * tailleDessin;
        const double corpsEchelle =
            interligne > 0 && taille > 0 ? std::clamp(interligne * 12.0 / double(taille), 0.25, 4.0) : 1.0;
        // The accidentals shown at each column (its index, their ribbon height) and the columns of
        // chords with a fitted arpeggio, which stands left of all their accidentals.
        std::vector<std::pair<size_t, int32_t>> alterations;
        std::vector<size_t> arpeges;
        int32_t debut = CvtTempsEnIndexNote(staff, CvtMesureEnTemps(score, premiere));
        int32_t t = CvtIndexNoteEnTemps(staff, debut);
        for (int32_t k = debut; k < (*staff)->nbSignes; k++) {
            Signe s = (*(*staff)->signes)[k];
            bool accord = (s.flags & kFlagAccord) != 0 && k + 1 < (*staff)->nbSignes;
            int32_t fin = t + std::max(s.duree, 0);
            if (t >= t1) break;
            if (fin > t0) {
                if (fin > t1) resultat = std::min<short>(resultat, CvtTempsEnMesure(score, t));
                if (s.hauteur != kSigneBlanc && s.hauteur != -4) musique = true;
                // stub: a note tied on is one piece here until the tied-note lists land; its piece
                // in the measure starts where it enters it
                int32_t piece = std::max(t, t0);
                int32_t duree = std::min(fin, t1) - piece;
                int32_t c = AjoutePositionTaquet(piece, int16_t(i), parPortee);
                Taquet& col = gTaquets[size_t(c)];
                if (duree < kDureeNoire && s.hauteur >= 0 && (s.flags & kFlagAccroche) == 0) col.drapeau = 1;
                if (s.hauteur >= 0 || s.hauteur == kSigneSilence) {
                    // The note's body: its head (or rest), its dots, its flag, at the size the
                    // staff draws its music (a staff of the file's size draws larger heads than
                    // its layout size says).
                    int32_t corps = kTete;
                    const short points = CalculePointeNote(staff, &s);
                    if (points > 0) corps += kAvantPoints + points * kPoint;
                    if (s.hauteur >= 0 && duree < kDureeNoire && (s.flags & kFlagAccroche) == 0 &&
                        !TigeBasSigne(s))
                        corps = std::max(corps, kTete + kDrapeau);
                    corps = int32_t(std::lround(double(corps) * corpsEchelle));
                    col.corps = int16_t(std::clamp<int32_t>(std::max<int32_t>(col.corps, corps), 0, INT16_MAX));
                }
                if (piece == t) {
                    bool seconde = false;
                    if (AlterationAffichee(staff, &s, k, t, &seconde)) {
                        if (alterations.size() < kMaxAlterationsArpege)
                            alterations.push_back({size_t(c), CvtIndexNoteEnPosRubanLin(staff, k)});
                        col.alteration = 1;
                        if (seconde) col.alteration2 = 1;
                        if ((s.affichage1 & 0x10) != 0) col.troisieme = 1;
                        // Parentheses around it take an accidental's room more.
                        if ((s.orthographe & 0x10) != 0) col.troisieme = 1;
                    }
                    if (const ParamEffet* p = GetParamEffetIndexNote(staff, k)) {
                        int16_t avant = 0, apres = 0;
                        for (const GraceNote& g : p->graceNotes) {
                            if (g.utilisee == 0) break;
                            (g.sorte == 0 ? avant : apres)++;
                        }
                        col.gracesAvant = std::max(col.gracesAvant, avant);
                        col.gracesApres = std::max(col.gracesApres, apres);
                        // An arpeggio fitted to its chord is drawn in front of it.
                        for (short j = 0; p->arpegeRangees < 0 && j < GetNbMarks(p->marks); j++)
                            if (reinterpret_cast<const Mark*>(*p->marks)[j].code == 98) arpeges.push_back(size_t(c));
                    }
                }
            }
            if (!accord) t = fin;
        }
        for (const size_t c : arpeges) {
            std::vector<int32_t> hauteurs;
            for (const auto& a : alterations)
                if (a.first == c) hauteurs.push_back(a.second);
            const double seuil = double((*staff)->ruban.interligneRuban) * MotGraphique(GModeGraphique, 5) / 16.0;
            const int32_t colonnes = ColonnesAlterations(hauteurs, seuil);
            // Columns past the first stand an accidental's width and their gap further left.
            const int32_t pas = 75 * (MotGraphique(GModeGraphique, 4) + 16) / 32;
            const int32_t place = int32_t(std::lround(double(kArpege + std::max(colonnes - 1, 0) * pas) * corpsEchelle));
            gTaquets[c].arpege = int16_t(std::clamp<int32_t>(std::max<int32_t>(gTaquets[c].arpege, place), 0, INT16_MAX));
        }
        for (short ligne = 1; ligne <= 2; ligne++) PlaceLigne(staff, ligne, m, t0, int16_t(i), parPortee, V(e, 15));
    }
    std::stable_sort(gTaquets.begin(), gTaquets.end(), [](const Taquet& a, const Taquet& b) { return a.temps < b.temps; });
    auto avant = [&](const Taquet& c, bool premiere) {
        int32_t v = c.gracesAvant * V(e, 10);
        if (c.alteration) v += V(e, 9) + (parPortee && c.alteration2 ? V(e, 9) : 0);
        else if (!premiere) v += V(e, 8);
        if (c.troisieme) v += V(e, 9);
        // The arpeggio stands left of the accidentals, the air before the column kept before it.
        v += c.arpege;
        return std::max<int32_t>(v, c.paroleAvant);
    };
    auto apres = [&](const Taquet& c, int32_t duree) {
        int32_t v = CvtDureeNoteEnSpaceUnit(&e, duree) + (c.drapeau ? V(e, 11) : 0) + c.gracesApres * V(e, 10);
        if (c.corps > 0) v = std::max<int32_t>(v, c.corps + kJeu);
        return std::max<int32_t>(v, c.paroleApres);
    };
    // Dynamics, pedal marks and words side by side on a staff: each one's column stands at least
    // the previous one's width (and a gap) after that one's column, so that neither runs into the
    // other.
    const std::vector<ObjetTaquet> objets = ObjetsMesure(score, m, t0, t1, taille);
    auto place = [&](const Taquet& c, int32_t portee, int32_t x) {
        // Where the column of an object stands, this column left aside.
        auto apresObjet = [&](const ObjetTaquet& p) {
            for (const Taquet& d : gTaquets)
                if (d.temps == p.temps && (portee < 0 || d.portee == portee) && &d != &c)
                    x = std::max<int32_t>(x, d.x + p.largeur);
        };
        if (c.temps == t1) {
            // The measure ends after its objects: a mark at its last note does not run over the
            // bar line into the next measure's first signs.
            for (const ObjetTaquet& p : objets)
                if (portee < 0 || p.portee == portee) apresObjet(p);
            return x;
        }
        for (size_t k = 1; k < objets.size(); k++) {
            const ObjetTaquet& o = objets[k];
            if (o.temps != c.temps || (portee >= 0 && o.portee != portee)) continue;
            // The previous object of the same staff and side.
            for (size_t j = k; j-- > 0;) {
                const ObjetTaquet& p = objets[j];
                if (p.portee != o.portee || p.cote != o.cote || p.temps >= o.temps) continue;
                apresObjet(p);
                break;
            }
        }
        return x;
    };
    if (!parPortee) {
        int32_t x = 0;
        for (size_t j = 0; j < gTaquets.size(); j++) {
            Taquet& c = gTaquets[j];
            if (j + 1 == gTaquets.size()) {
                c.x = int16_t(std::min<int32_t>(place(c, -1, x), INT16_MAX));
                break;
            }
            x += taille * avant(c, j == 0) / 72;
            x = place(c, -1, x);
            c.x = int16_t(std::min<int32_t>(x, INT16_MAX));
            x += taille * apres(c, gTaquets[j + 1].temps - c.temps) / 72;
        }
    } else {
        // Each staff's columns, then the staves aligned on their common times. A staff's columns
        // are listed in time order (the sort above), one a time, so a time is found among them
        // by a binary search.
        int32_t nbPortees = (*score)->nbPortees;
        std::vector<std::vector<size_t>> colonnes(size_t(std::max(nbPortees, 0)));
        for (size_t j = 0; j < gTaquets.size(); j++)
            if (gTaquets[j].portee >= 0 && gTaquets[j].portee < nbPortees) colonnes[size_t(gTaquets[j].portee)].push_back(j);
        for (int32_t s = 0; s < nbPortees; s++) {
            const std::vector<size_t>& siennes = colonnes[size_t(s)];
            int32_t x = 0;
            for (size_t a = 0; a < siennes.size(); a++) {
                Taquet& c = gTaquets[siennes[a]];
                if (a + 1 == siennes.size()) {
                    c.x = int16_t(std::min<int32_t>(place(c, s, x), INT16_MAX));
                    break;
                }
                int32_t b = taille * avant(c, a == 0) / 72;
                int32_t f = taille * apres(c, gTaquets[siennes[a + 1]].temps - c.temps) / 72;
                b = place(c, s, x + b) - x;
                c.x = int16_t(std::min<int32_t>(x + b, INT16_MAX));
                x += b + f;
            }
        }
        // The first of a staff's columns at or after a time.
        auto depuis = [&](int32_t s, int32_t temps) {
            const std::vector<size_t>& siennes = colonnes[size_t(s)];
            return size_t(std::partition_point(siennes.begin(), siennes.end(), [&](size_t j) { return gTaquets[j].temps < temps; }) -
                          siennes.begin());
        };
        std::vector<int32_t> xs(size_t(std::max(nbPortees, 0)));
        for (size_t j = 0; j < gTaquets.size(); j++) {
            int32_t temps = gTaquets[j].temps;
            std::fill(xs.begin(), xs.end(), -1);
            int32_t plus = 0;
            for (int32_t s = 0; s < nbPortees; s++) {
                const std::vector<size_t>& siennes = colonnes[size_t(s)];
                size_t a = depuis(s, temps);
                if (a < siennes.size() && gTaquets[siennes[a]].temps == temps) {
                    xs[size_t(s)] = gTaquets[siennes[a]].x;
                } else if (a > 0 && a < siennes.size()) {
                    const Taquet& avantT = gTaquets[siennes[a - 1]];
                    const Taquet& apresT = gTaquets[siennes[a]];
                    xs[size_t(s)] = avantT.x + LMulDiv(apresT.x - avantT.x, temps - avantT.temps, apresT.temps - avantT.temps);
                }
                plus = std::max(plus, xs[size_t(s)]);
            }
            for (int32_t s = 0; s < nbPortees; s++) {
                const std::vector<size_t>& siennes = colonnes[size_t(s)];
                size_t a = depuis(s, temps);
                bool aColonne = a < siennes.size() && gTaquets[siennes[a]].temps == temps;
                if (!aColonne || xs[size_t(s)] < 0 || xs[size_t(s)] >= plus) continue;
                int32_t d = plus - xs[size_t(s)];
                for (size_t b = a; b < siennes.size(); b++) {
                    Taquet& c = gTaquets[siennes[b]];
                    c.x = int16_t(std::min<int32_t>(c.x + d, INT16_MAX));
                }
            }
        }
    }
    // The signs take the x of their column; the measure its width.
    int32_t largeur = 1;
    for (const Taquet& c : gTaquets) largeur = std::max<int32_t>(largeur, c.x);
    for (int32_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = PorteeA(score, i);
        if (!IsModeEngraver(score, staff)) continue;
        int32_t debut = CvtTempsEnIndexNote(staff, t0), fin = CvtTempsEnIndexNote(staff, t1);
        int32_t t = CvtIndexNoteEnTemps(staff, debut);
        for (int32_t k = debut; k < fin && k < (*staff)->nbSignes; k++) {
            Signe& s = (*(*staff)->signes)[k];
            for (const Taquet& c : gTaquets)
                if (c.temps == t && (!parPortee || c.portee == i)) {
                    s.posEngraver = c.x;
                    break;
                }
            if ((s.flags & kFlagAccord) == 0 || k + 1 >= (*staff)->nbSignes) t += std::max(s.duree, 0);
        }
    }
    if ((*score)->tabEltMesure != nullptr && m >= 0 && m < (*score)->nbEltMesure) {
        // The note drawing spreads the signs' positions over the measure's usable width by this
        // total: the span of the measure's columns.
        (*(*score)->tabEltMesure)[m].largeurEngraver = largeur;
        (*(*score)->tabEltMesure)[m].totalEngraver = largeur;
        if (e.ajusteLargeurs != 0) {
            int32_t duree = std::max<int32_t>(t1 - t0, 1);
            int32_t echelle = musique ? std::clamp<int32_t>(int32_t(int64_t(largeur) * 161280 / duree), V(e, 12), V(e, 13))
                                      : V(e, 14);
            FixeEchelleMesureBrut(score, m, short(std::clamp<int32_t>(echelle, INT16_MIN, INT16_MAX)));
        }
    }
    SetDpiDest(dpi);
    return resultat;
}

void DisposeEngraverTaquets(PartitionHandle score)
{
    if (score == nullptr) return;
    LibereHandle(&(*score)->cacheEngraver);
    (*score)->nbCacheEngraver = 0;
}

namespace {
void StockeCache(PartitionHandle score, short m)
{
    Handle h = (*score)->cacheEngraver;
    if (h == nullptr || m < 0 || m >= (*score)->nbCacheEngraver) return;
    uint32_t avant = GetTailleHandle(h);
    uint32_t ajout = uint32_t(gTaquets.size() * sizeof(Taquet));
    if (!RetailleHandle(h, int32_t(avant + ajout))) return;
    std::memcpy(*h + avant, gTaquets.data(), ajout);
    EntreeCache* index = reinterpret_cast<EntreeCache*>(*h);
    index[m].decalage = int32_t(avant);
    index[m].nombre = int32_t(gTaquets.size());
}

bool CreeIndexCache(PartitionHandle score)
{
    if ((*score)->cacheEngraver != nullptr) return true;
    int32_t n = std::max<int32_t>((*score)->nbMesures, 1);
    (*score)->cacheEngraver = NewHandleMemClear(uint32_t(n) * sizeof(EntreeCache), kTagCache);
    if ((*score)->cacheEngraver == nullptr) return false;
    (*score)->nbCacheEngraver = n;
    return true;
}
}  // namespace

short RecalculeEngraverDocument(DialogPartition* document)
{
    if (document == nullptr || document->partitionEditee == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    DisposeEngraverTaquets(score);
    if ((*score)->nbPortees == 0) return 0;
    short premiere = 0;
    for (short m = 0; m < (*score)->nbMesures; m++) {
        premiere = std::min<short>(CreeTaquetsEngraverMesure(score, m, premiere), short(m + 1));
        if (m == 0 && !CreeIndexCache(score)) return 0;
        StockeCache(score, m);
    }
    return 0;
}

void GetCachedEngraverTaquets(PartitionHandle score, short m)
{
    if (score == nullptr) return;
    if ((*score)->nbCacheEngraver > 0) m = short(std::clamp<int32_t>(m, 0, (*score)->nbCacheEngraver - 1));
    Handle h = (*score)->cacheEngraver;
    if (h != nullptr && m >= 0 && m < (*score)->nbCacheEngraver) {
        const EntreeCache e = reinterpret_cast<const EntreeCache*>(*h)[m];
        if (e.decalage != 0 && uint32_t(e.decalage) + uint32_t(e.nombre) * sizeof(Taquet) <= GetTailleHandle(h)) {
            gTaquets.assign(reinterpret_cast<const Taquet*>(*h + e.decalage),
                            reinterpret_cast<const Taquet*>(*h + e.decalage) + e.nombre);
            return;
        }
    }
    CreeTaquetsEngraverMesure(score, m, 0);
    if (CreeIndexCache(score)) StockeCache(score, m);
}

namespace {
// Every sign of measure m on the staves taking part, with its offset in the measure; the walk
// stops when the visit returns true (and then returns true).
template <typename F>
bool PourSignesMesure(PartitionHandle score, short m, F visite)
{
    int32_t t0 = CvtMesureEnTemps(score, m), duree = CvtMesureEnDureeMesure(score, m);
    for (int32_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (!IsModeEngraver(score, staff)) continue;
        int32_t debut = CvtTempsEnIndexNote(staff, t0), fin = CvtTempsEnIndexNote(staff, t0 + duree);
        int32_t t = CvtIndexNoteEnTemps(staff, debut) - t0;
        for (int32_t k = debut; k < fin && k < (*staff)->nbSignes; k++) {
            const Signe s = (*(*staff)->signes)[k];
            if (visite(s, t)) return true;
            if ((s.flags & kFlagAccord) == 0 || k + 1 >= (*staff)->nbSignes) t += std::max(s.duree, 0);
        }
    }
    return false;
}

// The engraver width of measure m in a table, at least 1.
int32_t LargeurEngraver(EltMesureHandle table, short m)
{
    if (table == nullptr || m < 0 || m >= int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure)))
        return 1;
    return std::max<int32_t>((*table)[m].largeurEngraver, 1);
}
}  // namespace

int32_t EngraverCalculePosGraphiqueIntermediaire(float W, PartitionHandle score, bool ruban, short m, int32_t o)
{
    if (score == nullptr || m < 0) return 0;
    int32_t duree = CvtMesureEnDureeMesure(score, m);
    auto proportionnel = [&]() -> int32_t {
        if (duree == 0) return int32_t(W) != 0 && o != 0 ? 0x7fffffff : 0;
        return int32_t(Arrondi(float(int32_t(W)) * float(o) / float(duree)));
    };
    if (m >= (*score)->nbMesures || o < 0) return proportionnel();
    int32_t E = LargeurEngraver(ruban ? (*score)->tabEltMesure : GetTabEltMesureEcran(score), m);
    int32_t t0 = CvtMesureEnTemps(score, m);
    int32_t dp = o, xp = 0, dn = duree - o, xn = E;
    int32_t exact = -1;
    if (PourSignesMesure(score, m, [&](const Signe& s, int32_t t) {
            if (std::abs(t - o) <= 2) {
                exact = s.posEngraver;
                return true;
            }
            if (t < o && o - t < dp) {
                dp = o - t;
                xp = s.posEngraver;
            }
            if (t > o && t - o < dn) {
                dn = t - o;
                xn = s.posEngraver;
            }
            return false;
        }))
        return int32_t(Arrondi(W * float(exact) / float(E)));
    float x;
    if (dp < 3 || dn < 3) {
        x = float(xp) + float(dp) * float(xn - xp) / float(std::max(dp + dn, 1));
        return int32_t(Arrondi(x * W / float(E)));
    }
    GetCachedEngraverTaquets(score, m);
    if (gTaquets.empty()) return proportionnel();
    int32_t abs = t0 + o;
    size_t j = 0;
    bool trouve = false;
    for (size_t k = 0; k < gTaquets.size(); k++)
        if (gTaquets[k].temps <= abs) {
            j = k;
            trouve = true;
        }
    if (!trouve) return proportionnel();
    const Taquet& c = gTaquets[j];
    if (c.temps == abs || j + 1 >= gTaquets.size()) {
        if (c.temps != abs) return proportionnel();
        x = float(c.x);
    } else {
        const Taquet& d = gTaquets[j + 1];
        x = d.temps == c.temps ? float(c.x) : float(c.x + (d.x - c.x) * (abs - c.temps) / (d.temps - c.temps));
    }
    return int32_t(Arrondi(x * W / float(E)));
}

int32_t EngraverCalculePosTempsIntermediaire(PartitionHandle score, EltMesureHandle table, short m, float f)
{
    if (score == nullptr || f <= 0.0001f) return 0;
    int32_t duree = CvtMesureEnDureeMesure(score, m);
    int32_t E = LargeurEngraver(table, m);
    float dBas = f, dHaut = 1.0f - f;
    int32_t oBas = 0, oHaut = duree, exact = 0;
    if (PourSignesMesure(score, m, [&](const Signe& s, int32_t t) {
            float g = float(s.posEngraver) / float(E);
            if (std::fabs(g - f) < 0.0001f) {
                exact = t;
                return true;
            }
            if (g < f && f - g < dBas) {
                dBas = f - g;
                oBas = t;
            }
            if (g > f && g - f < dHaut) {
                dHaut = g - f;
                oHaut = t;
            }
            return false;
        }))
        return exact;
    return int32_t(float(oBas) + float(oHaut - oBas) * dBas / (dBas + dHaut));
}

int32_t EngraverCvtTempsEnPixelEcran(PartitionHandle score, int32_t temps)
{
    if (score == nullptr) return -1;
    EltMesureHandle table = GetTabEltMesureEcran(score);
    if (table == nullptr) return -1;
    short m = CvtTempsEnMesure(score, temps);
    int32_t n = int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure));
    if (temps < 0 || m < 0 || m >= n || temps >= CvtMesureEnTemps(score, (*score)->nbMesures)) return -1;
    float W = float((*table)[m].largeurNotes);
    return CvtMesureEnPixelEcran(score, m) +
           EngraverCalculePosGraphiqueIntermediaire(W, score, false, m, temps - CvtMesureEnTemps(score, m));
}

int32_t EngraverCvtTempsEnPixelRuban(PartitionHandle score, int32_t temps)
{
    if (score == nullptr || (*score)->tabEltMesure == nullptr) return 0;
    short m = CvtTempsEnMesure(score, temps);
    float W = m >= 0 && m < (*score)->nbEltMesure ? float((*(*score)->tabEltMesure)[m].largeurNotes) : 0.0f;
    return CvtMesureEnPixelRuban(score, m) +
           EngraverCalculePosGraphiqueIntermediaire(W, score, true, m, temps - CvtMesureEnTemps(score, m));
}

int32_t EngraverCvtPixelRubanEnTemps(PartitionHandle score, int32_t x)
{
    if (score == nullptr || (*score)->tabEltMesure == nullptr) return 0;
    short m = CvtPixelRubanEnMesure(score, x);
    if (m < 0 || m >= (*score)->nbEltMesure) return CvtMesureEnTemps(score, std::max<short>(m, 0));
    const EltMesure& e = (*(*score)->tabEltMesure)[m];
    int32_t x0 = CvtMesureEnPixelRuban(score, m);
    if (x < x0 - e.partieGauche / 2) return CvtMesureEnTemps(score, m) - 2;
    if (x >= x0 + e.largeurNotes) return CvtMesureEnTemps(score, m + 1) - 3;
    float f = e.largeurNotes > 0 ? std::clamp(float(x - x0) / float(e.largeurNotes), 0.0f, 1.0f) : 0.0f;
    return CvtMesureEnTemps(score, m) + EngraverCalculePosTempsIntermediaire(score, (*score)->tabEltMesure, m, f);
}

int32_t EngraverCvtPosTempsEnPosColEcr(PartitionHandle score, int32_t temps)
{
    if (score == nullptr || (*score)->document == nullptr) return 0;
    EltMesureHandle table = GetTabEltMesureEcran(score);
    short m = CvtTempsEnMesure(score, temps);
    int32_t n = table != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure)) : 0;
    float W = m >= 0 && m < n ? float((*table)[m].largeurNotes) : 0.0f;
    return CvtMesureEnPosEcr((*score)->document, m) +
           EngraverCalculePosGraphiqueIntermediaire(W, score, false, m, temps - CvtMesureEnTemps(score, m));
}

int32_t EngraverCalculePosColEcrSelonListeNote(PartitionHandle score, short m, int32_t, int32_t, int32_t, int32_t temps)
{
    if (score == nullptr || (*score)->document == nullptr) return 0;
    DisableCalculTabElt(score);
    GetCachedEngraverTaquets(score, m);
    int32_t x = 0;
    if (!gTaquets.empty()) {
        // The column at that time exactly, else the measure's first one.
        const Taquet* c = &gTaquets.front();
        for (const Taquet& t : gTaquets)
            if (t.temps <= temps) c = &t;
        if (c->temps != temps) c = &gTaquets.front();
        int32_t E = LargeurEngraver(GetTabEltMesureEcran(score), m);
        x = int32_t(int64_t(CvtMesureEnTailleUtileMesureEcran(score, m)) * c->x / E);
    }
    x += CvtMesureEnPosEcr((*score)->document, m);
    EnableCalculTabElt(score);
    (*score)->tabEltModifie = 0;
    return x;
}

int32_t InsereEngraverPosDansHandle(const PosEngraver& entree, Handle liste, int32_t nombre)
{
    if (liste == nullptr) return nombre;
    auto* e = reinterpret_cast<PosEngraver*>(*liste);
    int32_t k = 0;
    while (k < nombre && e[k].temps < entree.temps) k++;
    if (k < nombre && e[k].temps == entree.temps) {
        e[k].x = std::max(e[k].x, entree.x);
        return nombre;
    }
    if (!RetailleHandle(liste, int32_t(sizeof(PosEngraver)) * (nombre + 1))) return nombre;
    e = reinterpret_cast<PosEngraver*>(*liste);
    std::memmove(e + k + 1, e + k, sizeof(PosEngraver) * size_t(nombre - k));
    e[k] = entree;
    return nombre + 1;
}

Handle EngraverCalculeHandlePos(PartitionHandle score, bool tableRuban, short m)
{
    if (score == nullptr || m < 0 || m >= (*score)->nbMesures) return nullptr;
    Handle liste = NewHandleMemClear(uint32_t(sizeof(PosEngraver)), kTagPositions);
    if (liste == nullptr) return nullptr;
    int32_t nombre = 1;  // {0, 0}
    const int32_t duree = CvtMesureEnDureeMesure(score, m);
    PourSignesMesure(score, m, [&](const Signe& s, int32_t t) {
        if (t >= 0 && t < duree) nombre = InsereEngraverPosDansHandle(PosEngraver{t, float(s.posEngraver)}, liste, nombre);
        return false;
    });
    EltMesureHandle table = tableRuban ? (*score)->tabEltMesure : GetTabEltMesureEcran(score);
    InsereEngraverPosDansHandle(PosEngraver{duree, float(LargeurEngraver(table, m))}, liste, nombre);
    return liste;
}
