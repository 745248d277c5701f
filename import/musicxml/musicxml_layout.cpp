// The document's layout: scaling, page and system layout, breaks, measure widths and staff
// heights, kept in millimetres while the import runs and applied to the page setup at its end.
//
// The layout is kept as the document states it (pages of systems of staff layouts, each system
// starting at a document measure) and turned into the score's own terms only once the measures
// exist: break flags on the measures that end systems and pages, indents and staff heights as
// layout events, and horizontal scales from the measure widths. Lengths of the score's layout are
// points at a page-setup scale of 0.6, hence 4.7244096 units per millimetre.
#include "import/musicxml/musicxml_internal.h"

#include "notation/layout/engraver.h"
#include "notation/layout/graphic_mode.h"
#include "notation/layout/layout_events.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/headers_footers.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "notation/pages/scale_search.h"
#include "notation/layout/page_setup.h"
#include "notation/marks/dynamics_display.h"
#include "notation/marks/repeat_signs.h"
#include "notation/staves/sign_bytes.h"
#include "playback/performance/dynamics.h"
#include "notation/staves/staff_metrics.h"
#include "import/musicxml/collection_items.h"
#include "platform/core/string_utils.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/zoom_partition.h"
#include "score/native/native_staff_records.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/time_conversions.h"
#include "score/measure_table.h"
#include "score/staff.h"
#include "score/repeats/repeats.h"
#include "score/editing/part_groups.h"
#include "score/effect_records.h"
#include "score/native/native_document.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kNonDonne = 1e20f;
inline bool Donne(double v) { return v < 1e19; }

constexpr double kUnitesParMM = 4.7244096;
constexpr double kMMParUnite = 0.21166666661375;
constexpr double kPointsParMM = 2.83464567;
constexpr double kRapportPorteeStandard = 0.19685039375;   // 1 / 5.08 mm, the standard staff
constexpr int32_t kSansNumero = 0x7FFFFFFF;
constexpr uint32_t kTagXML = FourCC('X', 'M', 'L', ' ');
// Words of the engraving style the appearance sets besides those drawing names.
constexpr int kGraphiqueBarreEpaisse = 12;
constexpr int kGraphiqueLignesSupplementaires = 58;
constexpr int kGraphiqueTailleGraces = 26;
constexpr int kGraphiqueCadreTexte = 104;   // the frame line of framed texts
constexpr int16_t kMargeGaucheMesure = 5;   // points after a bar line

struct Marges {
    float gauche, haut, droite, bas;
};

struct StaffLayoutXML {
    int32_t part;
    int32_t staff;   // from 1
    float gauche, haut, droite, bas;
    float zoneGauche, zoneHaut, zoneDroite, zoneBas;
    float distance;   // kNonDonne when not given
};

struct SystemeXML {
    int32_t premiere;   // document measure index
    int32_t derniere;
    float gauche, haut, droite, bas;
    Marges marges;
    float distance;
    float distanceHaut;
    std::vector<StaffLayoutXML> portees;
};

struct PageXML {
    int32_t numero;
    float largeur, hauteur;
    float interieur[4];   // left, top, right, bottom
    Marges paires, impaires;
    std::vector<SystemeXML> systemes;
};

struct EtatMiseEnPage {
    double mmParDixieme = 0.1;
    PageXML pageDefaut{};
    SystemeXML systemeDefaut{};
    double espacementPortees = 6.0;   // millimetres
    std::vector<PageXML> pages;
    int32_t page = 0, systeme = 0;
    std::vector<float> largeurs;             // per document measure, mm; kNonDonne when not given
    std::vector<StaffLayoutXML> hauteurs;    // `distance` holds the staff's height
    short silencesMultiples = 0;
};
EtatMiseEnPage etat;

// Line widths in tenths, 0 when not given.
struct Apparence {
    double tige, barre, portee, barreFine, barreEpaisse, ligneSupplementaire, cadre, graces;
};
Apparence apparence{};

// A length in tenths given as the text of a child, in millimetres; `courant` when absent or
// unreasonable.
float LitDixiemes(const XMLElement* element, const char* nom, float courant)
{
    const XMLElement* c = XMLEnfant(element, nom);
    if (c == nullptr) return courant;
    double v = XMLGetTextFloat(c);
    if (v == kXMLFloatAbsent || !std::isfinite(v) || std::fabs(v) > 1e6) return courant;
    return float(v * etat.mmParDixieme);
}

void ClearSysteme(SystemeXML* s)
{
    s->premiere = s->derniere = 0;
    s->gauche = s->haut = s->droite = s->bas = 0;
    s->marges = Marges{0, 0, 0, 0};
    s->distance = s->distanceHaut = 0;
    s->portees.clear();
}

void ClearPage(PageXML* p)
{
    p->numero = kSansNumero;
    p->largeur = p->hauteur = 0;
    for (float& v : p->interieur) v = 0;
    p->paires = p->impaires = Marges{0, 0, 0, 0};
    p->systemes.clear();
}

PageXML* PageCourante()
{
    if (etat.pages.empty()) return nullptr;
    if (etat.page < 0 || etat.page >= int32_t(etat.pages.size())) etat.page = int32_t(etat.pages.size()) - 1;
    return &etat.pages[size_t(etat.page)];
}

SystemeXML* SystemeCourant()
{
    PageXML* p = PageCourante();
    if (p == nullptr || p->systemes.empty()) return nullptr;
    if (etat.systeme < 0 || etat.systeme >= int32_t(p->systemes.size())) etat.systeme = int32_t(p->systemes.size()) - 1;
    return &p->systemes[size_t(etat.systeme)];
}

int32_t NewPrintPage()
{
    PageXML p = etat.pageDefaut;
    p.numero = kSansNumero;
    p.systemes.clear();
    etat.pages.push_back(p);
    return int32_t(etat.pages.size()) - 1;
}

void AssurePremierePage()
{
    if (etat.pages.empty()) {
        etat.page = NewPrintPage();
        etat.systeme = 0;
    }
}

// Appends a system starting at the bar to the current page, keeping the systems in bar order;
// it becomes current.
void AjouteSysteme(int32_t bar)
{
    PageXML* p = PageCourante();
    if (p == nullptr) return;
    SystemeXML s = etat.systemeDefaut;
    s.premiere = bar;
    s.portees.clear();
    size_t k = 0;
    while (k < p->systemes.size() && p->systemes[k].premiere < bar) k++;
    p->systemes.insert(p->systemes.begin() + std::ptrdiff_t(k), s);
    etat.systeme = int32_t(k);
}

// 1 and the page and system of the system that starts exactly at the bar, else 0 with the page
// and system where the bar falls.
short FindPageAndSystemFromMeasure(int32_t bar, int32_t* page, int32_t* systeme)
{
    *page = 0;
    *systeme = 0;
    for (size_t i = 0; i < etat.pages.size(); i++) {
        const PageXML& p = etat.pages[i];
        for (size_t j = 0; j < p.systemes.size(); j++) {
            if (p.systemes[j].premiere == bar) {
                *page = int32_t(i);
                *systeme = int32_t(j);
                return 1;
            }
            if (p.systemes[j].premiere < bar) {
                *page = int32_t(i);
                *systeme = int32_t(j);
            }
        }
    }
    return 0;
}

void XMLGetMargins(const XMLElement* element, Marges* m)
{
    m->gauche = LitDixiemes(element, "left-margin", m->gauche);
    m->droite = LitDixiemes(element, "right-margin", m->droite);
    m->haut = LitDixiemes(element, "top-margin", m->haut);
    m->bas = LitDixiemes(element, "bottom-margin", m->bas);
}

void XMLGetPageRect(const XMLElement* element, PageXML* p)
{
    p->largeur = LitDixiemes(element, "page-width", p->largeur);
    p->hauteur = LitDixiemes(element, "page-height", p->hauteur);
    for (int32_t k = 0; k < element->nbChildren; k++) {
        const XMLElement* c = element->children[k];
        if (std::strcmp(c->name, "page-margins") != 0) continue;
        const char* type = XMLGetAttributeValue(c, "type");
        if (type == nullptr || std::strcmp(type, "both") == 0) {
            XMLGetMargins(c, &p->paires);
            XMLGetMargins(c, &p->impaires);
        } else if (std::strcmp(type, "even") == 0) {
            XMLGetMargins(c, &p->paires);
        } else if (std::strcmp(type, "odd") == 0) {
            XMLGetMargins(c, &p->impaires);
        }
    }
}

void XMLGetSystemRect(const XMLElement* element, SystemeXML* s)
{
    if (const XMLElement* m = XMLEnfant(element, "system-margins")) XMLGetMargins(m, &s->marges);
    s->distance = LitDixiemes(element, "system-distance", s->distance);
    s->distanceHaut = LitDixiemes(element, "top-system-distance", s->distanceHaut);
}

double LitNombre(const XMLElement* e)
{
    double v = XMLGetTextFloat(e);
    return v != kXMLFloatAbsent && std::isfinite(v) && v > 0 && v < 1e4 ? v : 0;
}

// Pages without a number count on from the page before them, the first being 1.
std::vector<int32_t> NumerosPages()
{
    std::vector<int32_t> n(etat.pages.size());
    int32_t precedent = 0;
    for (size_t k = 0; k < etat.pages.size(); k++) {
        int32_t v = etat.pages[k].numero;
        n[k] = v != kSansNumero ? v : precedent + 1;
        precedent = n[k];
    }
    return n;
}

const Marges& MargesParite(const PageXML& p, int32_t numero)
{
    return (numero & 1) != 0 ? p.impaires : p.paires;
}

// The staff's part and (0-based) staff number from its items; false for a staff the importer did
// not make.
bool PartStaffPortee(PorteeHandle staff, int32_t* part, int32_t* numero)
{
    if (staff == nullptr) return false;
    Handle c = (*staff)->fichier.collection;
    return GetItemCollectionLong(c, kTagXML, FourCC('p', 'a', 'r', 't'), part) &&
           GetItemCollectionLong(c, kTagXML, FourCC('s', 't', 'a', 'f'), numero);
}

int16_t Court(double v)
{
    if (!(v == v)) return 0;
    return int16_t(std::clamp(v, -32767.0, 32767.0));
}

int32_t Long(double v)
{
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -2e9, 2e9));
}

// The score measure where a document measure starts; the measure count past the map.
int32_t MesureDeBar(Handle barMap, int32_t bar, int32_t nbMesures)
{
    int32_t n = XMLNbBars(barMap);
    if (bar < 0) return 0;
    if (bar >= n) return nbMesures;
    int32_t m = XMLGetBars(barMap)[bar].mesure;
    return std::clamp(m, 0, nbMesures);
}

// The bottom of the lowest document title, in millimetres from the printable top; 0 without
// titles.
double BasTitres(DialogPartition* document, const Rect& page)
{
    DocumentNatif* natif = GetDocumentNatif(document);
    if (natif == nullptr) return 0;
    double bas = 0;
    short avant = GetDpiDest();
    SetDpiDest(72);
    for (const TitreDocument& t : natif->titres) {
        if (t.texte[0] == 0) continue;
        Rect r{};
        int32_t h = TraceChaineTitre(false, &page, 0, &t, &r);
        double fond = double(t.decalages[1]) * 0.1 + double(h) * kMMParUnite;
        bas = std::max(bas, fond);
    }
    SetDpiDest(avant);
    return bas;
}

// Every staff of the document in each system, top to bottom: the staff layouts a system's print
// gave, and for the other staves a layout at the distance in force. A system that names only some
// of its staves (or none) still stacks all of them at the document's distances.
void CompleteStaffLayouts(SystemeXML* s)
{
    std::vector<StaffLayoutXML> liste;
    auto ajoute = [&](int32_t part, int32_t staff) {
        for (const StaffLayoutXML& l : liste)
            if (l.part == part && l.staff == staff) return;
        for (const StaffLayoutXML& l : s->portees)
            if (l.part == part && l.staff == staff) {
                liste.push_back(l);
                return;
            }
        StaffLayoutXML r{};
        r.part = part;
        r.staff = staff;
        r.distance = kNonDonne;
        liste.push_back(r);
    };
    for (const StaffLayoutXML& h : etat.hauteurs) ajoute(h.part, h.staff);
    // Layouts of staves the parts did not declare keep their place after the others.
    for (const StaffLayoutXML& l : s->portees) ajoute(l.part, l.staff);
    if (liste.empty()) ajoute(0, 1);
    s->portees = std::move(liste);
}

// The vertical offsets the importer gave marks, links and repeat signs were measured on a staff of
// standard line spacing; they follow the staves' own spacing.
void EchelleDecalagesVerticaux(PartitionHandle score, double facteur)
{
    if (facteur == 1.0 || !(facteur > 0)) return;
    auto octet = [&](int8_t& v) { v = int8_t(std::clamp(std::trunc(double(v) * facteur), -127.0, 127.0)); };
    if (Rupture* r = GetRuptures(score))
        for (int16_t k = 0; k < (*score)->nbRuptures; k++) r[k].dy = Court(std::trunc(double(r[k].dy) * facteur));
    for (int16_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (staff == nullptr || (*staff)->paramEffets == nullptr) continue;
        int32_t n = std::min<int32_t>((*staff)->nbParamEffets,
                                      int32_t(GetTailleHandle((*staff)->paramEffets) / sizeof(ParamEffet)));
        for (int32_t k = 0; k < n; k++) {
            ParamEffet& e = reinterpret_cast<ParamEffet*>(*(*staff)->paramEffets)[k];
            if (e.libre != 0) continue;
            octet(e.liaison.dyDebut);
            octet(e.liaison.dyFin);
            if (e.marks == nullptr) continue;
            int32_t nbMarks = std::min<int32_t>(GetNbMarks(e.marks), int32_t(GetTailleHandle(e.marks) / sizeof(Mark)));
            for (int32_t j = 0; j < nbMarks; j++) octet(reinterpret_cast<Mark*>(*e.marks)[j].dy);
        }
    }
}

// Dynamics and pedal marks below a staff (below its middle line) stand clear of the notes over
// them: a mark placed at the file's height (or the default one, two interlines under the staff)
// that would sit on a low head, a stem down or its flag is lowered until half an interline
// separates them. Marks are only
// ever lowered, so a file that placed them clear keeps its heights; consecutive ones are then
// aligned.
bool MarqueSousLaPortee(const Dynamique& d)
{
    const bool lettres = (d.sorte >= 3 && d.sorte <= 17) || (d.sorte >= 25 && d.sorte <= 33);
    return (lettres && d.texte[0] == 0) || d.sorte == 23 || d.sorte == 24;
}

// Consecutive dynamics and pedal marks under a staff, each starting within a whole note's length
// of the one before, stand on one line, the lowest of theirs, as engravers align the marks of a
// phrase: files nudge each one by a few tenths of its own, and the marks stepped up and down
// along the phrase. A mark is only ever lowered.
void AligneMarquesSousLaPortee(PorteeHandle staff, int32_t milieu)
{
    const int32_t n = std::min<int32_t>((*staff)->nbDynamiques,
                                        int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)));
    std::vector<int32_t> sous;
    for (int32_t k = 0; k < n; k++) {
        Dynamique d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[k];
        if (MarqueSousLaPortee(d) && DynVisible(d) != 0 && d.position1 + d.position2 >= 2 * milieu) sous.push_back(k);
    }
    auto marque = [&](int32_t k) -> Dynamique& { return reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[k]; };
    std::stable_sort(sous.begin(), sous.end(), [&](int32_t a, int32_t b) { return marque(a).tempsDebut < marque(b).tempsDebut; });
    for (size_t debut = 0; debut < sous.size();) {
        size_t fin = debut + 1;
        int32_t plusBas = marque(sous[debut]).position1;
        while (fin < sous.size() && int64_t(marque(sous[fin]).tempsDebut) - marque(sous[fin - 1]).tempsDebut <= kDureeRonde) {
            plusBas = std::max(plusBas, marque(sous[fin]).position1);
            fin++;
        }
        for (size_t k = debut; k < fin; k++) {
            Dynamique& d = marque(sous[k]);
            d.position2 += plusBas - d.position1;
            d.position1 = plusBas;
        }
        debut = fin;
    }
}

// Octave lines stand clear of the notes they span: a line over the staff is raised until half an
// interline separates it from the highest head, stem or beam under it, a line under the staff
// lowered likewise under the lowest (the 8va of a file stood on the beam of its eighths, its 8vb
// under a beam's stems). Lines are only ever moved away from the staff.
template <class Note>
void DegageLignesOctave(PartitionHandle score, PorteeHandle staff, const std::vector<Note>& notes, float interligne)
{
    const int32_t n = std::min<int32_t>((*staff)->nbDynamiques,
                                        int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)));
    const int32_t air = int32_t(std::lround(interligne / 2));
    const int32_t tete = int32_t(std::lround(1.3 * interligne));
    for (int32_t k = 0; k < n; k++) {
        Dynamique d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[k];
        if (d.sorte < 18 || d.sorte > 21 || DynVisible(d) == 0) continue;
        const bool dessus = d.sorte == 18 || d.sorte == 20;  // its hook points down to the notes
        const int32_t gauche = CvtTempsEnPixelRuban(score, d.tempsDebut) - tete;
        const int32_t droite = CvtTempsEnPixelRuban(score, std::max(d.tempsFin, d.tempsDebut)) + tete;
        int32_t extreme = dessus ? INT32_MAX : INT32_MIN;
        for (auto b = std::lower_bound(notes.begin(), notes.end(), gauche, [](const Note& a, int32_t x) { return a.x < x; });
             b != notes.end() && b->x <= droite; ++b)
            extreme = dessus ? std::min(extreme, b->haut) : std::max(extreme, b->y);
        if (extreme == INT32_MAX || extreme == INT32_MIN) continue;
        const int32_t decalage = dessus ? std::min(0, extreme - air - d.position2) : std::max(0, extreme + air - d.position1);
        if (decalage == 0) continue;
        Dynamique& ecrit = reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[k];
        ecrit.position1 += decalage;
        ecrit.position2 += decalage;
    }
}

// A staff's words stand clear of the notes they span as its marks do: words under the staff go
// down until half an interline separates them from the lowest head or stem under them, words
// over it up likewise over the highest (the file's height put a long direction under a staff on a
// low note's ledger lines). Words are only ever moved away from the staff.
template <class Note>
void DegageTextesDesNotes(PartitionHandle score, PorteeHandle staff, const std::vector<Note>& notes, float interligne,
                          int32_t base)
{
    // The notes' heights count from the top of the staff's area, the words' from its bottom line.
    if ((*staff)->textes == nullptr) return;
    const int32_t n = std::min<int32_t>((*staff)->nbTextes, int32_t(GetTailleHandle((*staff)->textes) / sizeof(EnregTexte)));
    const int32_t air = int32_t(std::lround(interligne / 2));
    const int32_t tete = int32_t(std::lround(1.3 * interligne));
    const short dpi = GetDpiDest();
    SetDpiDest(72);
    CGrafPtr port = SetPortTemporaire();
    for (int32_t k = 0; k < n; k++) {
        // Copied: measuring the text may move the table's block.
        const EnregTexte e = reinterpret_cast<const EnregTexte*>(*(*staff)->textes)[k];
        if (e.texte.ligne != kTexteLigneLibre || e.chaine == nullptr || *e.chaine == nullptr) continue;
        const std::string texte(*e.chaine, strnlen(*e.chaine, GetTailleHandle(e.chaine)));
        const char* brut = GetTexteBrutTexteStyle(texte.c_str());
        if (brut == nullptr || brut[0] == 0) continue;
        int32_t largeur = 0, hauteur = 0;
        TextBoxStyleSize(brut, int32_t(std::strlen(brut)), &e.texte.style, &largeur, &hauteur, 1);
        const bool dessous = e.texte.haut + e.texte.bas > -int32_t(std::lround(4 * interligne));
        const int32_t gauche = CvtTempsEnPixelRuban(score, e.texte.tempsDebut) + ZoomRuban(score, e.texte.valeurs[0]);
        int32_t extreme = dessous ? INT32_MIN : INT32_MAX;
        for (auto b = std::lower_bound(notes.begin(), notes.end(), gauche - tete + 1, [](const Note& a, int32_t x) { return a.x < x; });
             b != notes.end() && b->x < gauche + std::max<int32_t>(largeur, 1); ++b)
            extreme = dessous ? std::max(extreme, b->y - base) : std::min(extreme, b->haut - base);
        if (extreme == INT32_MIN || extreme == INT32_MAX) continue;
        const int32_t decalage = dessous ? std::max(0, extreme + air - e.texte.haut) : std::min(0, extreme - air - e.texte.bas);
        if (decalage == 0) continue;
        EnregTexte& ecrit = reinterpret_cast<EnregTexte*>(*(*staff)->textes)[k];
        ecrit.texte.haut += decalage;
        ecrit.texte.bas += decalage;
    }
    if (port != nullptr) QorbSetPortOffscreen(port);
    SetDpiDest(dpi);
}

void DegageMarquesSousNotes(PartitionHandle score)
{
    for (int16_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        // A staff without playback objects still has its words to clear of its notes.
        if (staff == nullptr || (*staff)->signes == nullptr) continue;
        const float interligne = (*staff)->miseEnPage.interligne > 0 ? (*staff)->miseEnPage.interligne : 6.0f;
        const int32_t base = LigneBasePortee72(staff);
        // Each note's start, its ribbon x and the lowest point of its ink, in points from the top
        // of the staff's area. A stem goes down when the file says so or, left to the automatic
        // direction, from the middle line up.
        struct Bas {
            int32_t x;
            int32_t y;
            int32_t haut;  // the highest point of its ink
        };
        std::vector<Bas> bas;
        const int32_t nbSignes = std::min<int32_t>(NbSignesTenus(staff), (*staff)->nbSignes);
        int32_t t = 0;
        for (int32_t k = 0; k < nbSignes; k++) {
            const Signe s = (*(*staff)->signes)[k];
            if (s.hauteur >= 0) {
                const int32_t marches = XMLGetInterligneNote(staff, k, nullptr) + 8;  // steps above the bottom line
                const float tete = float(base) - float(marches) * interligne / 2;
                const uint8_t sens = GetSensTigeSigne(s);
                const bool tigeBas = TigeBasSigne(s) || sens == kSensTigeBas || (sens == kSensTigeAuto && marches >= 4);
                const float y = tigeBas && s.duree < kDureeRonde ? tete + 3.5f * interligne : tete + interligne / 2;
                const float h = !tigeBas && s.duree < kDureeRonde ? tete - 3.5f * interligne : tete - interligne / 2;
                bas.push_back({CvtTempsEnPixelRuban(score, t), int32_t(std::ceil(y)), int32_t(std::floor(h))});
            }
            if ((s.flags & kFlagAccord) == 0 || k + 1 >= nbSignes) t += std::max(s.duree, 0);
        }
        if (bas.empty()) continue;
        std::sort(bas.begin(), bas.end(), [](const Bas& a, const Bas& b) { return a.x < b.x; });
        const int32_t nbDynamiques = std::min<int32_t>((*staff)->nbDynamiques,
                                                     int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)));
        for (int32_t k = 0; k < nbDynamiques; k++) {
            Dynamique d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[k];
            // A mark below the middle line is a mark below the staff: one a file places on the
            // lower lines still stands over the ledger-line notes under them.
            const int32_t milieu = base - int32_t(std::lround(2 * interligne));
            if (!MarqueSousLaPortee(d) || DynVisible(d) == 0 || d.position1 + d.position2 < 2 * milieu) continue;
            Rect r = {0, 0, 0, 0};
            GetRectStdDynamique(staff, &d, &r);
            // The standard box holds 12 points of room beside the glyphs.
            const int32_t largeur = std::max<int32_t>(int32_t(r.right) - r.left - 12, 4);
            const int32_t gauche = CvtTempsEnPixelRuban(score, d.tempsDebut) + ZoomRuban(score, d.valeurs2048[0]);
            const int32_t tete = int32_t(std::lround(1.3 * interligne));  // a head's width, and some air
            int32_t plusBas = INT32_MIN;
            auto b = std::lower_bound(bas.begin(), bas.end(), gauche - tete + 1, [](const Bas& a, int32_t x) { return a.x < x; });
            for (; b != bas.end() && b->x < gauche + largeur; ++b) plusBas = std::max(plusBas, b->y);
            // The tallest glyphs (an f's stem, the pedal sign's) reach an eighth of the box's
            // height above its top.
            const int32_t encre = (d.position2 - d.position1 + 7) / 8;
            const int32_t voulu = plusBas + int32_t(std::lround(interligne / 2)) + encre;
            if (plusBas == INT32_MIN || d.position1 >= voulu) continue;
            Dynamique& ecrit = reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[k];
            ecrit.position2 += voulu - ecrit.position1;
            ecrit.position1 = voulu;
        }
        AligneMarquesSousLaPortee(staff, base - int32_t(std::lround(2 * interligne)));
        DegageLignesOctave(score, staff, bas, interligne);
        DegageTextesDesNotes(score, staff, bas, interligne, base);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// State

void XMLClearAppearance()
{
    apparence = Apparence{};
}

void XMLClearPagination(DialogPartition* document)
{
    etat.pages.clear();
    etat.largeurs.clear();
    etat.hauteurs.clear();
    etat.page = etat.systeme = 0;
    etat.mmParDixieme = 0.1;
    ClearPage(&etat.pageDefaut);
    ClearSysteme(&etat.systemeDefaut);
    etat.silencesMultiples = 0;
    etat.espacementPortees = 6.0;
    if (document != nullptr) {
        PageXML& p = etat.pageDefaut;
        p.largeur = 210;
        p.hauteur = 297;
        p.paires = p.impaires = Marges{5, 5, 5, 5};
        SystemeXML& s = etat.systemeDefaut;
        s.marges = Marges{5, 0, 0, 0};
        s.distance = 10;
        s.distanceHaut = 20;
    }
}

void XMLGetScaling(XMLDocument* tree)
{
    etat.mmParDixieme = 7.0 / 40;
    XMLSetCurMMParTenth(7.0 / 40);
    etat.espacementPortees = 60 * etat.mmParDixieme;
    if (tree == nullptr) return;
    long n = 0;
    XMLElement** liste = XMLGetElts(tree, "@defaults", &n);
    if (n > 1) XMLErr("Multiple defaults", liste[1]);
    const XMLElement* defaults = n > 0 ? liste[0] : nullptr;
    XMLDisposeElts(liste);
    if (defaults == nullptr) return;
    for (int32_t k = 0; k < defaults->nbChildren; k++) {
        const XMLElement* c = defaults->children[k];
        if (std::strcmp(c->name, "scaling") == 0) {
            double mm = XMLGetTextFloat(XMLEnfant(c, "millimeters"));
            double dixiemes = XMLGetTextFloat(XMLEnfant(c, "tenths"));
            if (mm != kXMLFloatAbsent && dixiemes != kXMLFloatAbsent && std::isfinite(mm) && std::isfinite(dixiemes) &&
                dixiemes > 0 && mm > 0) {
                double v = mm / dixiemes;
                // An absurd scale would put every length out of range; the default stands then.
                if (v > 1e-4 && v < 10) {
                    etat.mmParDixieme = v;
                    XMLSetCurMMParTenth(v);
                    // A file that states no staff distance has the standard one at its scale.
                    etat.espacementPortees = 60 * v;
                }
            }
        } else if (std::strcmp(c->name, "page-layout") == 0) {
            XMLGetPageRect(c, &etat.pageDefaut);
        } else if (std::strcmp(c->name, "system-layout") == 0) {
            XMLGetSystemRect(c, &etat.systemeDefaut);
        } else if (std::strcmp(c->name, "staff-layout") == 0) {
            XMLSetStaffSpacing(XMLGetTextFloat(XMLEnfant(c, "staff-distance")), 0);
            // The defaults' staff layout without a distance is the standard one.
            if (XMLEnfant(c, "staff-distance") == nullptr) etat.espacementPortees = 60 * etat.mmParDixieme;
        } else if (std::strcmp(c->name, "appearance") == 0) {
            for (int32_t j = 0; j < c->nbChildren; j++) {
                const XMLElement* a = c->children[j];
                const char* type = XMLGetAttributeValue(a, "type");
                if (type == nullptr) continue;
                double v = LitNombre(a);
                if (std::strcmp(a->name, "line-width") == 0) {
                    if (stricmp(type, "stem") == 0) apparence.tige = v;
                    else if (stricmp(type, "beam") == 0) apparence.barre = v;
                    else if (stricmp(type, "staff") == 0) apparence.portee = v;
                    else if (stricmp(type, "light barline") == 0) apparence.barreFine = v;
                    else if (stricmp(type, "heavy barline") == 0) apparence.barreEpaisse = v;
                    else if (stricmp(type, "leger") == 0) apparence.ligneSupplementaire = v;
                    else if (stricmp(type, "enclosure") == 0) apparence.cadre = v;
                } else if (std::strcmp(a->name, "note-size") == 0 && stricmp(type, "grace") == 0) {
                    apparence.graces = v;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Commands of the print elements and measures

void XMLNewSystemCommand(int32_t bar)
{
    AssurePremierePage();
    int32_t page = 0, systeme = 0;
    if (FindPageAndSystemFromMeasure(bar, &page, &systeme)) {
        etat.page = page;
        etat.systeme = systeme;
        return;
    }
    PageXML* p = PageCourante();
    if (etat.page == 0 && p->systemes.empty() && bar > 0) AjouteSysteme(0);
    AjouteSysteme(bar);
}

void XMLNewPageCommand(int32_t bar, int32_t numero)
{
    int32_t page = 0, systeme = 0;
    if (!etat.pages.empty() && FindPageAndSystemFromMeasure(bar, &page, &systeme)) {
        etat.page = page;
        etat.systeme = 0;
        if (numero >= 0 && numero != kXMLLongAbsent) {
            PageXML& p = etat.pages[size_t(page)];
            if (p.numero != kSansNumero && p.numero != numero) std::fprintf(stderr, "Inconsistency in page numbers\n");
            p.numero = numero;
        }
        return;
    }
    // A first page break after the start: the music before it is the first page.
    if (etat.pages.empty() && bar > 0) {
        AssurePremierePage();
        AjouteSysteme(0);
    }
    etat.page = NewPrintPage();
    etat.systeme = 0;
    AjouteSysteme(bar);
}

void XMLNewPageLayout(const XMLElement* element, int32_t)
{
    AssurePremierePage();
    if (element != nullptr) XMLGetPageRect(element, PageCourante());
}

void XMLNewSystemLayout(const XMLElement* element, int32_t)
{
    AssurePremierePage();
    if (PageCourante()->systemes.empty()) AjouteSysteme(0);
    if (element != nullptr) XMLGetSystemRect(element, SystemeCourant());
}

void XMLNewStaffLayout(const XMLElement* element, int32_t numero, int32_t part, int32_t)
{
    float distance = element != nullptr ? LitDixiemes(element, "staff-distance", float(etat.espacementPortees)) : kNonDonne;
    AssurePremierePage();
    if (PageCourante()->systemes.empty()) AjouteSysteme(0);
    SystemeXML* s = SystemeCourant();
    if (numero == kXMLLongAbsent || numero < 1) numero = 1;
    StaffLayoutXML r{};
    r.distance = kNonDonne;
    if (s->portees.empty() && !(part == 0 && numero == 1)) {
        r.part = 0;
        r.staff = 1;
        s->portees.push_back(r);
    }
    for (StaffLayoutXML& l : s->portees) {
        if (l.part != part || l.staff != numero) continue;
        if (Donne(distance)) {
            if (Donne(l.distance) && l.distance != distance) std::fprintf(stderr, "Inconsistency in staff top dist \n");
            l.distance = distance;
        }
        return;
    }
    r.part = part;
    r.staff = numero;
    r.distance = distance;
    s->portees.push_back(r);
}

void XMLNewMeasureLayout(const XMLElement*, int32_t) {}

void XMLSetStaffSpacing(double dixiemes, int32_t)
{
    // A print element without staff spacing keeps the distance in force: the defaults state it
    // once for the whole document and most prints do not repeat it.
    if (dixiemes == kXMLFloatAbsent || !std::isfinite(dixiemes) || std::fabs(dixiemes) > 1e6) return;
    etat.espacementPortees = dixiemes * etat.mmParDixieme;
}

void XMLSetBarWidth(int32_t bar, double dixiemes)
{
    if (bar < 0 || bar > kMaxMesures * 4) return;
    float largeur = dixiemes != kXMLFloatAbsent && std::isfinite(dixiemes) && std::fabs(dixiemes) < 1e6
                        ? float(dixiemes * etat.mmParDixieme)
                        : kNonDonne;
    if (size_t(bar) >= etat.largeurs.size()) {
        etat.largeurs.resize(size_t(bar) + 1, kNonDonne);
        etat.largeurs[size_t(bar)] = largeur;
        return;
    }
    float& l = etat.largeurs[size_t(bar)];
    if (!Donne(largeur)) return;
    if (Donne(l) && l != largeur) std::fprintf(stderr, "Inconsistency in bar width, bar #%ld\n", long(bar));
    l = largeur;
}

void XMLSetSilenceMultiple(short count)
{
    if (count <= 0) return;
    if (etat.silencesMultiples == 0 || count < etat.silencesMultiples) etat.silencesMultiples = count;
}

void XMLSetStaffHeight(int32_t part, int32_t staff, double dixiemes)
{
    if (!(dixiemes > 0) || dixiemes > 1e5) return;
    float mm = float(dixiemes * etat.mmParDixieme);
    for (StaffLayoutXML& h : etat.hauteurs)
        if (h.part == part && h.staff == staff) {
            h.distance = mm;
            return;
        }
    StaffLayoutXML h{};
    h.part = part;
    h.staff = staff;
    h.distance = mm;
    etat.hauteurs.push_back(h);
}

double XMLGetTaillePortee(PorteeHandle staff)
{
    int32_t part = 0, numero = 0;
    if (!PartStaffPortee(staff, &part, &numero)) return 1.0;
    for (const StaffLayoutXML& h : etat.hauteurs)
        if (h.part == part && h.staff == numero + 1) return h.distance * kRapportPorteeStandard;
    return 1.0;
}

void XMLGetPageParameters(DialogPartition*, short page, float* largeur, float* hauteur)
{
    XMLGetPageParametersMarges(page, largeur, hauteur, nullptr);
}

void XMLGetPageParametersMarges(short page, float* largeur, float* hauteur, float marges[4])
{
    const PageXML* p = &etat.pageDefaut;
    int32_t numero = page;
    std::vector<int32_t> numeros = NumerosPages();
    for (size_t k = 0; k < etat.pages.size(); k++)
        if (numeros[k] == page) {
            p = &etat.pages[k];
            break;
        }
    *largeur = p->largeur > 0 ? p->largeur : 210.0f;
    *hauteur = p->hauteur > 0 ? p->hauteur : 297.0f;
    if (marges != nullptr) {
        const Marges& m = MargesParite(*p, numero);
        marges[0] = m.gauche;
        marges[1] = m.haut;
        marges[2] = m.droite;
        marges[3] = m.bas;
    }
}

// ---------------------------------------------------------------------------------------------
// The page setup

void PaginationSetPartitionParams(DialogPartition* document, const float page[4], const float interieur[4])
{
    PartitionHandle score = XMLGetPartition(document);
    DocumentNatif* natif = XMLGetValeursDocument(document);
    if (score == nullptr || natif == nullptr) return;
    MiseEnPage* m = &natif->misesEnPage[0];
    if (page[2] != 0) {
        natif->papierPerso = 3;
        Rect r{0, 0, Court(page[3] * kPointsParMM), Court(page[2] * kPointsParMM)};
        natif->papier = r;
        natif->page = r;
        m->marges[0] = Court((interieur[0] - page[0]) * 10);
        m->marges[1] = Court((interieur[1] - page[1]) * 10);
        m->marges[2] = Court((page[2] - interieur[2]) * 10);
        m->marges[3] = Court((page[3] - interieur[3]) * 10);
    } else {
        natif->papierPerso = 0;
    }
    // The document's credits take the place of headers and footers.
    std::memset(&m->entete, 0, sizeof m->entete);
    std::memset(&m->pied, 0, sizeof m->pied);
    // The document's measure widths include the room after each bar line: the notes start close
    // to it. A sign drawn at the start of a measure (a start repeat, after the clef and key) stands
    // in that room, so the room grows by its width: the notes follow it instead of standing on it.
    if ((*score)->tabEltMesure != nullptr) {
        int32_t n = std::min<int32_t>((*score)->nbEltMesure,
                                      int32_t(GetTailleHandle(reinterpret_cast<Handle>((*score)->tabEltMesure)) / sizeof(EltMesure)));
        for (int32_t k = 0; k < n; k++) (*(*score)->tabEltMesure)[k].margeGauche = kMargeGaucheMesure;
        const Rupture* r = GetRuptures(score);
        for (int16_t k = 0; r != nullptr && k < (*score)->nbRuptures; k++) {
            if (r[k].position != kRuptureDebut || r[k].mesure < 0 || r[k].mesure >= n) continue;
            const int32_t signe = (LargeurSigneRupture((*score)->modeGraphique, r[k].barre) + 3) / 4;
            int16_t& marge = (*(*score)->tabEltMesure)[r[k].mesure].margeGauche;
            marge = int16_t(std::max<int32_t>(marge, kMargeGaucheMesure + signe));
        }
    }
    // The document options of a fresh import: its pages print scaled into the printer's page (the
    // document's paper rarely is the printer's), hidden staves stay hidden on pages, and the other
    // display options are off.
    for (uint8_t& o : natif->options) o = 0;
    natif->montreCachesEnPage = 0;
    natif->optionObjetsLibres = 0;
    natif->optionHote = 1;
    // Engraver spacing, on: the notes stand in the engraver's columns. A document that states its
    // measure widths keeps them (the engraver's fitted widths would replace them).
    SetEngraverUsinePartition(score);
    (*score)->engraver.actif = 1;
    (*score)->engraver.ecartsSelonContenu = 1;
    (*score)->modeEngraver = 1;
    for (float w : etat.largeurs)
        if (Donne(w) && w > 0) (*score)->engraver.ajusteLargeurs = 0;
    m->echelle = 0.6f;
    m->justifieDerniere = 0;
    if (EtatPagesDocument* e = GetEtatPagesDocument(document)) e->retraitDroit = 0;
    SetTabEltMesureModifie(score, kTabEltPixels);
    UpdateTabEltMesure(score, kTabEltPixels);
}

void XMLRetraitPremierSystemePourNoms(DialogPartition* document)
{
    PartitionHandle score = XMLGetPartition(document);
    DocumentNatif* natif = XMLGetValeursDocument(document);
    if (score == nullptr || natif == nullptr) return;


    MiseEnPage* mep = &natif->misesEnPage[0];
    // The names are measured at 72 dpi, where a layout pixel is a point of the page before its
    // scale; the indent is kept in tenths of a millimetre on paper.
    const short dpi = GetDpiDest();
    SetDpiDest(72);
    CGrafPtr avant = SetPortTemporaire();
    // How far left of the system each staff's name reaches, on the first system (full names) and
    // on the others (short names; the full one where there is none); 0 for a staff without one.
    const short nbPortees = (*score)->nbPortees;
    std::vector<int32_t> pleins(size_t(std::max<short>(nbPortees, 0)), 0), abreges(pleins);
    for (short i = 0; i < nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (staff == nullptr || (*staff)->fichier.modeNom == 0 || (*staff)->visible == 0) continue;
        for (const bool complet : {true, false}) {
            const bool abrege = !complet && (*staff)->nomAbrege[0] != 0;
            const char* nom = abrege ? (*staff)->nomAbrege : (*staff)->nom;
            const size_t n = strnlen(nom, sizeof (*staff)->nom);
            if (n == 0 || (!complet && (*staff)->fichier.modeNom != 2)) continue;
            const TextStyle style = abrege ? (*staff)->affichage.styleNomAbrege : (*staff)->styleNom;
            SetTextStyleHauteurZoom(&style, style.tsSize);
            const int16_t decalage = abrege ? (*staff)->fichier.decalagesNomAbrege[0] : (*staff)->fichier.decalagesNom[0];
            // Clear of the part-group brackets, with the air the name keeps before the system.
            (complet ? pleins : abreges)[size_t(i)] = LargeurNomPortee(nom, n) +
                                                       CalculeDeltaXDefaultPartGroup(score, nullptr, i, i) - decalage;
        }
    }
    // A group's name stands left of the names of its staves, not over them: its offset takes it
    // there from beside its bracket, innermost groups first, so that an enclosing group's name
    // stands left of the names inside it too.
    if (Handle h = (*score)->partGroups; h != nullptr && GetNbPartGroups(h) > 0) {
        const short nb = GetNbPartGroups(h);
        std::vector<short> ordre(static_cast<size_t>(nb));
        for (short k = 0; k < nb; k++) ordre[size_t(k)] = k;
        const PartGroup* groupes = reinterpret_cast<const PartGroup*>(*h);
        std::stable_sort(ordre.begin(), ordre.end(), [groupes](short a, short b) {
            return groupes[a].dernierePortee - groupes[a].premierePortee <
                   groupes[b].dernierePortee - groupes[b].premierePortee;
        });
        for (const short k : ordre) {
            for (const bool complet : {true, false}) {
                // The record is read again each time: measuring text may move memory.
                PartGroup g = reinterpret_cast<const PartGroup*>(*h)[k];
                const char* texte = complet ? g.nom : g.nomAbrege;
                const int32_t longueur = int32_t(strnlen(texte, sizeof g.nom));
                if (longueur == 0 || (complet ? g.rotationNom : g.rotationNomAbrege) != 0 || g.premierePortee < 0 ||
                    g.dernierePortee >= nbPortees || g.premierePortee > g.dernierePortee)
                    continue;
                std::vector<int32_t>& gauches = complet ? pleins : abreges;
                int32_t plusLoin = 0;
                for (short i = g.premierePortee; i <= g.dernierePortee; i++) plusLoin = std::max(plusLoin, gauches[size_t(i)]);
                if (plusLoin <= 0) continue;
                int32_t largeur = 0, hauteur = 0;
                TextBoxStyleSize(texte, longueur, complet ? &g.styleNom : &g.styleNomAbrege, &largeur, &hauteur, 1);
                // Drawn ending the bracket's width, its offset and 6 points left of the system, less
                // the name's own offset.
                const int32_t signe = g.sorte == kPartGroupAccolade ? 10 : 4;
                const int32_t dx = std::clamp<int32_t>(signe + g.decalageH + 6 - plusLoin - kAirNomPortee, INT16_MIN, 0);
                PartGroup& ecrit = reinterpret_cast<PartGroup*>(*h)[k];
                int16_t& decalage = complet ? ecrit.nomDx : ecrit.nomAbregeDx;
                decalage = int16_t(std::min<int32_t>(decalage, dx));
                for (short i = g.premierePortee; i <= g.dernierePortee; i++)
                    gauches[size_t(i)] = std::max(gauches[size_t(i)], plusLoin + kAirNomPortee + largeur);
            }
        }
    }
    int32_t place = 0;
    for (const int32_t gauche : pleins) place = std::max(place, gauche);
    if (avant != nullptr) QorbSetPortOffscreen(avant);
    SetDpiDest(dpi);
    const float echelle = mep->echelle < 0.1f ? 1.0f : mep->echelle;
    const double parDixieme = double(echelle) * 100.0 / (72.0 * 0.39370078740157477);  // tenths a layout pixel
    // The later systems' names stand in the page's left margin: where it cannot hold them (they
    // reached past the paper's edge and were cut), it widens to hold them a couple of points clear
    // of the edge, and the first system's indent takes the widening off what its names need.
    int32_t reste = 0;
    for (const int32_t gauche : abreges) reste = std::max(reste, gauche);
    const int32_t marge = int32_t(std::floor(double(mep->marges[0]) / parDixieme));
    int32_t elargie = 0;
    if (reste > 0 && reste + 2 > marge) {
        elargie = reste + 2 - marge;
        mep->marges[0] = Court(std::ceil(double(reste + 2) * parDixieme));
    }
    const double dixiemes = std::ceil(double(std::max(place - elargie, 0)) * parDixieme);
    if (dixiemes > mep->retraitPremierSysteme) mep->retraitPremierSysteme = Court(dixiemes);
    SetTabEltMesureModifie(score, kTabEltMiseEnPage);
    FixeMiseEnPageNonCalculee(document);
}

namespace {
// The staff's base line at 72 dpi: the offset of its bottom line below the top of its area.
short LigneBase72(PorteeHandle staff)
{
    return (*staff)->ruban.decalageHaut72 > 0 ? (*staff)->ruban.decalageHaut72
           : (*staff)->fichier.ligneBase > 0  ? (*staff)->fichier.ligneBase
                                              : 30;
}

// The staff's height and base line at 72 dpi, their ribbon forms following; the lines placed from
// the base line (chord names, lyrics, measure numbers) move with it.
void FixeHauteurPortee(PartitionHandle score, PorteeHandle staff, short hauteur, short base)
{
    const int16_t ecart = int16_t(base - LigneBase72(staff));
    (*staff)->fichier.hauteur = hauteur;
    (*staff)->ruban.hauteur72 = hauteur;
    (*staff)->fichier.ligneBase = base;
    (*staff)->ruban.decalageHaut72 = base;
    (*staff)->fichier.baseAccords = Court((*staff)->fichier.baseAccords + ecart);
    (*staff)->fichier.baseParoles = Court((*staff)->fichier.baseParoles + ecart);
    (*staff)->fichier.ligneNumeros = Court((*staff)->fichier.ligneNumeros + ecart);
    InitTailleRubanPortee(score, staff);
    // A tablature's strings hang from the staff's base line.
    if ((*staff)->typePortee == kPorteeTablature) SetLigneBaseTablature(staff, Court(Zoom(base)));
}

// Each staff drawn at its file's size (the scaling and its staff-size). Without a page layout of
// the document's own nothing else places the staff's lines that far apart, so the room the staff
// takes grows with it as well: its height and its base line.
void FixeTaillesPortees(PartitionHandle score, bool avecHauteurs)
{
    for (int16_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (staff == nullptr) continue;
        const double f = XMLGetTaillePortee(staff);
        (*staff)->fichier.echelle = Court(f * 72);
        if (!avecHauteurs || f == 1.0) continue;
        const short hauteur = (*staff)->ruban.hauteur72 > 0 ? (*staff)->ruban.hauteur72 : (*staff)->fichier.hauteur;
        if (hauteur <= 0) continue;
        FixeHauteurPortee(score, staff, Court(std::lround(hauteur * f)), Court(std::lround(LigneBase72(staff) * f)));
    }
}
}  // namespace

void XMLAppliquePagination(DialogPartition* document, Handle barMap)
{
    PartitionHandle score = XMLGetPartition(document);
    DocumentNatif* natif = XMLGetValeursDocument(document);
    if (score == nullptr || natif == nullptr) return;
    MiseEnPage* mep = &natif->misesEnPage[0];
    DisableCalculTabElt(score);
    const int32_t nbMesures = (*score)->nbMesures;

    if (etat.pages.empty()) {
        // A: the default page alone.
        const PageXML& d = etat.pageDefaut;
        float page[4] = {0, 0, d.largeur, d.hauteur};
        float interieur[4] = {std::min(d.paires.gauche, d.impaires.gauche), std::min(d.paires.haut, d.impaires.haut),
                              d.largeur - std::min(d.paires.droite, d.impaires.droite),
                              d.hauteur - std::min(d.paires.bas, d.impaires.bas)};
        EnableCalculTabElt(score);
        PaginationSetPartitionParams(document, page, interieur);
        DisableCalculTabElt(score);
        FixeTaillesPortees(score, true);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
        FixeMiseEnPageNonCalculee(document);
    } else {
        // B: pages, systems and staves in millimetres.
        std::vector<int32_t> numeros = NumerosPages();
        SystemeXML* precedent = nullptr;
        for (size_t i = 0; i < etat.pages.size(); i++) {
            PageXML& p = etat.pages[i];
            p.numero = numeros[i];
            const Marges& m = MargesParite(p, p.numero);
            p.interieur[0] = m.gauche;
            p.interieur[1] = m.haut;
            p.interieur[2] = p.largeur - m.droite;
            p.interieur[3] = p.hauteur - m.bas;
            float hauteur = 0;
            for (size_t j = 0; j < p.systemes.size(); j++) {
                SystemeXML& s = p.systemes[j];
                if (precedent != nullptr) precedent->derniere = s.premiere - 1;
                hauteur += j == 0 ? s.distanceHaut : (s.distance != 0 ? s.distance : float(etat.espacementPortees));
                s.haut = hauteur;
                s.gauche = p.interieur[0] + s.marges.gauche;
                s.droite = p.interieur[2] - s.marges.droite;
                CompleteStaffLayouts(&s);
                for (size_t k = 0; k < s.portees.size(); k++) {
                    StaffLayoutXML& l = s.portees[k];
                    l.gauche = s.gauche;
                    l.droite = s.droite;
                    l.haut = hauteur + (k == 0 ? 0.0f : Donne(l.distance) ? l.distance : float(etat.espacementPortees));
                    float h = float(40 * etat.mmParDixieme);
                    for (const StaffLayoutXML& sh : etat.hauteurs)
                        if (sh.part == l.part && sh.staff == l.staff) h = sh.distance;
                    l.bas = l.haut + h;
                    hauteur = l.bas;
                }
                s.bas = s.portees.back().bas;
                s.derniere = 0x7FFFFFF;   // to the end until a following system starts
                precedent = &s;
            }
        }

        // C: the document's page setup covers every page.
        float page[4] = {0, 0, 0, 0};
        float interieur[4] = {1000, 1000, 0, 0};
        for (const PageXML& p : etat.pages) {
            page[2] = std::max(page[2], p.largeur);
            page[3] = std::max(page[3], p.hauteur);
            interieur[0] = std::min(interieur[0], p.interieur[0]);
            interieur[1] = std::min(interieur[1], p.interieur[1]);
            interieur[2] = std::max(interieur[2], p.interieur[2]);
            interieur[3] = std::max(interieur[3], p.interieur[3]);
        }
        EnableCalculTabElt(score);
        PaginationSetPartitionParams(document, page, interieur);
        DisableCalculTabElt(score);
        FixeTaillesPortees(score, false);

        // D: breaks and indents. Each system's measures, in the score's measures: from the one
        // where its first document measure starts to the one before the next system's.
        struct Etendue {
            int32_t premiere, derniere;
        };
        std::vector<std::vector<Etendue>> etendues(etat.pages.size());
        bool coupures = false;
        EltMesure* table = nullptr;
        int32_t nbElt = 0;
        // The widths and positions of the measures computed again (the table may move).
        auto Recalcule = [&](bool calcule = true) {
            if (calcule) {
                EnableCalculTabElt(score);
                SetTabEltMesureModifie(score, kTabEltTemps | kTabEltPixels);
                UpdateTabEltMesure(score, kTabEltTemps | kTabEltPixels);
                DisableCalculTabElt(score);
            }
            table = (*score)->tabEltMesure != nullptr ? *(*score)->tabEltMesure : nullptr;
            nbElt = std::min<int32_t>(nbMesures, (*score)->nbEltMesure);
        };
        Recalcule(false);
        for (size_t i = 0; i < etat.pages.size(); i++) {
            const PageXML& p = etat.pages[i];
            for (size_t j = 0; j < p.systemes.size(); j++) {
                const SystemeXML& s = p.systemes[j];
                Etendue e{MesureDeBar(barMap, s.premiere, nbMesures),
                          s.derniere >= 0x7FFFFFF ? nbMesures - 1 : MesureDeBar(barMap, s.derniere + 1, nbMesures) - 1};
                e.derniere = std::min(e.derniere, nbMesures - 1);
                etendues[i].push_back(e);
                if (e.derniere < e.premiere || table == nullptr || e.derniere >= nbElt) continue;
                bool dernierSysteme = j + 1 == p.systemes.size();
                bool dernierePage = i + 1 == etat.pages.size();
                EltMesure& fin = table[e.derniere];
                if (!dernierSysteme) {
                    fin.finSysteme = 1;
                    coupures = true;
                } else if (!dernierePage) {
                    fin.finSystemeAjuste = 1;
                    coupures = true;
                }
                fin.pasFinSysteme = 0;
            }
        }
        for (size_t i = 0; i < etat.pages.size(); i++) {
            const PageXML& p = etat.pages[i];
            for (size_t j = 0; j < p.systemes.size(); j++) {
                const SystemeXML& s = p.systemes[j];
                const Etendue& e = etendues[i][j];
                if (e.derniere < e.premiere) continue;
                double L = s.gauche - interieur[0], R = interieur[2] - s.droite;
                bool premier = i == 0 && j == 0;
                if (premier) mep->retraitPremierSysteme = Court(L * 10);
                for (int16_t k = 0; k < (*score)->nbPortees; k++) {
                    PorteeHandle staff = (*score)->portees[k];
                    if (staff == nullptr) continue;
                    if (!premier)
                        AddEventStaffHeighRange(staff, kEvtRetraitGauche, short(e.premiere), short(e.derniere),
                                                Long(L * kUnitesParMM));
                    AddEventStaffHeighRange(staff, kEvtRetraitDroit, short(e.premiere), short(e.derniere),
                                            Long(R * kUnitesParMM));
                }
            }
        }

        // E: measure widths become horizontal scales.
        Recalcule();
        for (size_t b = 0; b < etat.largeurs.size() && table != nullptr; b++) {
            double w = etat.largeurs[b];
            if (!(w > 0) || !Donne(w)) continue;
            int32_t m0 = MesureDeBar(barMap, int32_t(b), nbMesures);
            int32_t m1 = MesureDeBar(barMap, int32_t(b) + 1, nbMesures) - 1;
            if (int32_t(b) + 1 >= XMLNbBars(barMap)) m1 = nbMesures - 1;
            m1 = std::min(m1, nbElt - 1);
            if (m0 > m1) continue;
            double fixes = 0, duree = 0;
            for (int32_t m = m0; m <= m1; m++) {
                fixes += table[m].partieGauche;
                duree += CvtMesureEnDureeMesure(score, m);
            }
            if (duree <= 0) continue;
            double echelle = (w * kUnitesParMM - fixes) * 1000 / (duree * 0.0009920635);
            echelle = std::max(echelle, 20.0);
            for (int32_t m = m0; m <= m1; m++) SetEchelleMesureOrig(score, short(m), Court(std::min(echelle, 8000.0)));
        }

        // F: each system's measures fill the system's width.
        if (coupures) {
            Recalcule();
            for (size_t i = 0; i < etat.pages.size() && table != nullptr; i++) {
                for (size_t j = 0; j < etat.pages[i].systemes.size(); j++) {
                    const SystemeXML& s = etat.pages[i].systemes[j];
                    const Etendue& e = etendues[i][j];
                    if (e.derniere < e.premiere || e.derniere >= nbElt) continue;
                    double W = 0, Q = 0;
                    for (int32_t m = e.premiere; m <= e.derniere; m++) {
                        W += table[m].partieGauche + table[m].partieDroite;
                        Q += table[m].largeurNotes;
                    }
                    if (Q <= 0) continue;
                    double facteur = ((s.droite - s.gauche) - W * kMMParUnite) / (Q * kMMParUnite) * 0.5;
                    if (!(facteur > 0)) continue;
                    for (int32_t m = e.premiere; m <= e.derniere; m++) {
                        double v = double(GetEchelleMesureOrig(score, short(m))) * facteur;
                        SetEchelleMesureOrig(score, short(m), Court(std::clamp(v, 20.0, 8000.0)));
                    }
                }
            }
        }
        EnableCalculTabElt(score);
        SetTabEltMesureModifie(score, kTabEltPixels);
        UpdateTabEltMesure(score, kTabEltPixels);
        DisableCalculTabElt(score);

        // G: the band each staff owns in its page.
        for (PageXML& p : etat.pages) {
            StaffLayoutXML* avant = nullptr;
            for (SystemeXML& s : p.systemes)
                for (StaffLayoutXML& l : s.portees) {
                    l.zoneGauche = l.gauche;
                    l.zoneDroite = l.droite;
                    l.zoneHaut = l.haut;
                    l.zoneBas = l.bas;
                    if (avant != nullptr) {
                        float milieu = (avant->bas + l.haut) / 2;
                        avant->zoneBas = milieu;
                        l.zoneHaut = milieu;
                    }
                    avant = &l;
                }
            if (p.systemes.empty()) continue;
            StaffLayoutXML& premier = p.systemes.front().portees.front();
            float ecart = std::clamp(premier.zoneBas - premier.bas, 5.0f, 40.0f);
            premier.zoneHaut = std::max(premier.haut - ecart, -(interieur[1]));
            StaffLayoutXML& dernier = p.systemes.back().portees.back();
            dernier.zoneBas = dernier.bas + std::clamp(dernier.haut - dernier.zoneHaut, 5.0f, 40.0f);
        }

        // H: staff heights from the bands.
        for (int16_t k = 0; k < (*score)->nbPortees; k++) {
            PorteeHandle staff = (*score)->portees[k];
            int32_t part = 0, numero = 0;
            if (!PartStaffPortee(staff, &part, &numero)) continue;
            double zones = 0, bases = 0;
            int n = 0;
            for (const PageXML& p : etat.pages)
                for (const SystemeXML& s : p.systemes)
                    for (const StaffLayoutXML& l : s.portees)
                        if (l.part == part && l.staff == numero + 1) {
                            zones += l.zoneBas - l.zoneHaut;
                            bases += l.bas - l.zoneHaut;
                            n++;
                        }
            if (n == 0 || zones == 0) continue;
            zones /= n;
            bases /= n;
            short hauteur = Court(std::lround(zones * 4.7244094500000005));
            short base = Court(bases * kUnitesParMM);
            FixeHauteurPortee(score, staff, hauteur, base);
            for (size_t i = 0; i < etat.pages.size(); i++)
                for (size_t j = 0; j < etat.pages[i].systemes.size(); j++) {
                    const Etendue& e = etendues[i][j];
                    if (e.derniere < e.premiere) continue;
                    for (const StaffLayoutXML& l : etat.pages[i].systemes[j].portees) {
                        if (l.part != part || l.staff != numero + 1) continue;
                        int32_t h = Long((l.zoneBas - l.zoneHaut) * kUnitesParMM - 1);
                        if (h == 0 || h == hauteur) continue;
                        AddEventStaffHeighRange(staff, kEvtHauteur, short(e.premiere), short(e.derniere), h - hauteur);
                        int32_t b = Long((l.bas - l.zoneHaut) * kUnitesParMM);
                        if (b == base) continue;
                        AddEventStaffHeighRange(staff, kEvtBase, short(e.premiere), short(e.derniere), b - base);
                        if ((*staff)->typePortee == kPorteeTablature)
                            AddEventStaffHeighRange(staff, kEvtTablature, short(e.premiere), short(e.derniere), b - base);
                        AddEventStaffHeighRange(staff, kEvtParoles, short(e.premiere), short(e.derniere), b - base);
                        AddEventStaffHeighRange(staff, kEvtAccords, short(e.premiere), short(e.derniere), b - base);
                    }
                }
        }

        // I: the first system of each page at its distance from the top margin, below the titles
        // on the first page of music.
        Rect pagePoints = natif->page;
        for (size_t i = 0; i < etat.pages.size(); i++) {
            const PageXML& p = etat.pages[i];
            if (p.systemes.empty()) continue;
            const SystemeXML& s = p.systemes.front();
            const Etendue& e = etendues[i].front();
            if (e.derniere < e.premiere) continue;
            double haut = s.distanceHaut + (s.portees.front().zoneHaut - s.haut);
            // The pages set the first system under the title block only when it is drawn: a page
            // that shows its credits alone keeps the file's distance from its top margin.
            if (int32_t(i) == mep->pagesBlanches && mep->blocTitre != 0) {
                Rect largeur{0, 0, Court((pagePoints.bottom - pagePoints.top) / 0.6),
                             Court((pagePoints.right - pagePoints.left) / 0.6)};
                double bas = BasTitres(document, largeur);
                // A distance that does not reach past the titles (the file drew none there)
                // leaves the system under them, not over them.
                if (bas > 0) haut = std::max(haut - bas - 7, 0.0);
            }
            for (int16_t k = 0; k < (*score)->nbPortees; k++)
                if (PorteeHandle staff = (*score)->portees[k])
                    AddEventStaffHeighRange(staff, kEvtMargeHaut, short(e.premiere), short(e.derniere),
                                            Long(haut * kUnitesParMM));
        }
        // The document places its systems itself: they are not spread over the pages.
        mep->etaleSystemes = 0;
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
        FixeMiseEnPageNonCalculee(document);
    }

    // The pages keep the document's indents and the last line its width.
    if (EtatPagesDocument* e = GetEtatPagesDocument(document)) e->retraitDroit = 1;
    mep->justifieDerniere = etat.pages.empty() ? 0 : 1;
    // A last page of few systems keeps them at the top.
    mep->saufDernierePage = 1;
    if (etat.silencesMultiples > 0) {
        mep->groupeBarres |= 1;
        mep->groupeMinimum = etat.silencesMultiples;
    }
    EnableCalculTabElt(score);
}

void XMLFinalizeAppearance(DialogPartition* document)
{
    PartitionHandle score = XMLGetPartition(document);
    if (score == nullptr) return;
    double S = 0;
    int n = 0;
    for (int16_t k = 0; k < (*score)->nbPortees; k++)
        if (PorteeHandle staff = (*score)->portees[k]) {
            if ((*staff)->miseEnPage.interligne > 0) {
                S += (*staff)->miseEnPage.interligne;
                n++;
            }
        }
    S = n > 0 ? S / n : 7.6;
    ModeGraphique& m = (*score)->modeGraphique;
    auto largeur = [&](int mot, double w) {
        if (w > 0) MotGraphique(m, mot) = int16_t(std::clamp<long>(std::lround(S * w * 0.54), 1, 400));
    };
    largeur(kGraphiqueLargeurTige, apparence.tige);
    largeur(kGraphiqueLignesPortee, apparence.portee);
    largeur(kGraphiqueBarreFine, apparence.barreFine);
    largeur(kGraphiqueBarreEpaisse, apparence.barreEpaisse);
    largeur(kGraphiqueLignesSupplementaires, apparence.ligneSupplementaire);
    largeur(kGraphiqueCadreTexte, apparence.cadre);
    if (apparence.graces > 0)
        MotGraphique(m, kGraphiqueTailleGraces) = int16_t(std::clamp(apparence.graces * 0.8333333333333334, 1.0, 400.0));
    // Beams are a staff's own setting, five bits of quarter points.
    if (apparence.barre > 0) {
        int8_t barre = int8_t(std::clamp<long>(std::lround(S * apparence.barre * 0.54), 1, 31));
        for (int16_t k = 0; k < (*score)->nbPortees; k++)
            if (PorteeHandle staff = (*score)->portees[k]) (*staff)->affichage.epaisseurBarre = barre;
    }
    EchelleDecalagesVerticaux(score, S * 0.13157894736842105);
    DegageMarquesSousNotes(score);
}

bool XMLGetHautPremierSysteme(float* mm)
{
    if (etat.pages.empty() || etat.pages[0].systemes.empty()) return false;
    const PageXML& p = etat.pages[0];
    const std::vector<int32_t> numeros = NumerosPages();
    const float haut = MargesParite(p, numeros.empty() ? 1 : numeros[0]).haut + p.systemes[0].distanceHaut;
    if (!std::isfinite(haut)) return false;
    *mm = haut;
    return true;
}

void XMLGetOrigineObjetsPage(float origine[2])
{
    const PageXML& d = etat.pageDefaut;
    origine[0] = std::min(d.paires.gauche, d.impaires.gauche);
    origine[1] = std::min(d.paires.haut, d.impaires.haut);
    if (etat.pages.empty()) return;
    origine[0] = origine[1] = 1000;
    std::vector<int32_t> numeros = NumerosPages();
    for (size_t k = 0; k < etat.pages.size(); k++) {
        const Marges& m = MargesParite(etat.pages[k], numeros[k]);
        origine[0] = std::min(origine[0], m.gauche);
        origine[1] = std::min(origine[1], m.haut);
    }
}

short XMLNombreDePagesVoulu(DialogPartition* document)
{
    PartitionHandle score = document != nullptr ? document->partitionEditee : nullptr;
    DocumentNatif* natif = GetDocumentNatif(document);
    if (score == nullptr || natif == nullptr) return 1;
    int32_t pages = 1 + std::max<int32_t>(natif->misesEnPage[0].pagesBlanches, 0);
    if (EltMesureHandle t = (*score)->tabEltMesure) {
        int32_t n = std::min<int32_t>((*score)->nbEltMesure, int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure)));
        for (int32_t k = 0; k < n; k++)
            if ((*t)[k].finSystemeAjuste != 0) pages++;
    }
    return short(std::min<int32_t>(pages, 9998));
}

void XMLAjusteNombreDePages(DialogPartition* document)
{
    short voulues = XMLNombreDePagesVoulu(document);
    DocumentNatif* natif = GetDocumentNatif(document);
    if (voulues < 2 || natif == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    // The count of the layout as it stands (the import leaves it to be laid out again).
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    if (CombienDePages(score) == voulues) return;
    PrInfo info;
    GetPrInfoDocument(document, &info);
    RecalculeEchellePourNombreDePage(document, false, &natif->misesEnPage[0], 0, &info, ImprimePartition, GetMiseEnPage,
                                     voulues);
    DisposeMiseEnPagePartition(score);
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    FixeMiseEnPageNonCalculee(document);
}

// Each staff text ends where its text does, so that the layout keeps room for it.
void XMLPaginationRecalculeLargeurObjetsTexte(DialogPartition* document)
{
    PartitionHandle score = XMLGetPartition(document);
    if (score == nullptr) return;
    short avant = GetDpiDest();
    SetDpiPartition(score);
    for (int16_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (staff == nullptr || (*staff)->textes == nullptr) continue;
        int32_t n = std::min<int32_t>((*staff)->nbTextes, int32_t(GetTailleHandle((*staff)->textes) / sizeof(EnregTexte)));
        for (int32_t k = 0; k < n; k++) {
            EnregTexte e = reinterpret_cast<EnregTexte*>(*(*staff)->textes)[k];
            if (e.texte.ligne != kTexteLigneLibre || e.chaine == nullptr) continue;
            std::string texte(*e.chaine, strnlen(*e.chaine, GetTailleHandle(e.chaine)));
            int32_t largeur = 0, hauteur = 0;
            TextBoxStyleSize(texte.c_str(), int32_t(texte.size()), &e.texte.style, &largeur, &hauteur,
                             (e.texte.style.tsFace & 0x80) != 0 ? 1 : 0);
            int32_t fin = CvtPixelRubanEnTemps(score, CvtTempsEnPixelRuban(score, e.texte.tempsDebut) + largeur + 8);
            reinterpret_cast<EnregTexte*>(*(*staff)->textes)[k].texte.tempsFin = std::max(fin, e.texte.tempsDebut + 1);
        }
    }
    SetDpiDest(avant);
}
// stub: chord diagram widths are not recomputed yet
void XMLPaginationRecalculeLargeurDiagrammes(DialogPartition*) {}

// The header's work title (else the movement title), composer and poet become the document's
// title, composer and remarks; the credits may later replace them by their placed copies.
void XMLGetInfos(XMLDocument* tree, DialogPartition* document)
{
    if (tree == nullptr) return;
    DocumentNatif* d = XMLGetValeursDocument(document);
    if (d == nullptr) return;
    char* titre = d->titres[0].texte;
    if (const char* t = XMLGetChildText(XMLGetFirstElt(tree, "@work"), "work-title"))
        strnzcpy(titre, t, kTailleTexteTitre);
    if (titre[0] == 0)
        if (const char* t = XMLGetText(XMLGetFirstElt(tree, "@movement-title"))) strnzcpy(titre, t, kTailleTexteTitre);
    XMLElement* identification = XMLGetFirstElt(tree, "@identification");
    if (identification == nullptr) return;
    for (int32_t k = 0; k < identification->nbChildren; k++) {
        const XMLElement* creator = identification->children[k];
        if (std::strcmp(creator->name, "creator") != 0) continue;
        const char* type = XMLGetAttributeValue(creator, "type");
        const char* texte = XMLGetText(creator);
        if (texte == nullptr) texte = "";
        if (type == nullptr || std::strcmp(type, "composer") == 0) strnzcpy(d->titres[1].texte, texte, kTailleTexteTitre);
        else if (std::strcmp(type, "poet") == 0) strnzcpy(d->titres[2].texte, texte, kTailleTexteTitre);
    }
}
