// Lyrics into the karaoke cells of the staves: each syllable goes into the slot of its note in
// the cell of its measure and verse, and the notes a verse leaves without syllable are filled so
// that every syllable stays on its note ("-" inside a word, " " elsewhere).
//
// The lyrics of a part are read after its notes, and written once the measures of the whole score
// are known: the cells are placed by their measure's times.
#include "import/musicxml/musicxml_internal.h"

#include "notation/staves/staff_metrics.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "platform/core/memory.h"
#include "score/upcalls.h"
#include "score/native/native_score_records.h"
#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/staff_texts.h"
#include "singing/lyrics/text_lines.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Every imported document is laid out at this page-setup scale: the lyrics are made larger by it
// so that they print at the size the document gives.
constexpr double kEchellePageXML = 0.6;
constexpr int32_t kMaxPassages = 256;

struct LyriqueEnAttente {
    PorteeHandle staff;
    int32_t temps;
    std::string numero;       // the lyric's "number", empty when absent
    std::string syllabe;      // with its substitutions and its trailing hyphen or line ends
    bool style;               // styled (else a plain filler)
    TextStyle texteStyle;
    std::string langue;       // the text's xml:lang, empty when absent
};
std::vector<LyriqueEnAttente> gEnAttente;

// A verse "number" is a token ("1", "2", "part1verse1"): numbers give their verse, others a verse
// of their own in the order they first appear after the numbered ones.
std::vector<std::string> gNumeros;

int32_t PassageDeNumero(const std::string& numero)
{
    if (numero.empty()) return -1;
    bool chiffres = numero.size() <= 9;
    for (char c : numero) chiffres = chiffres && c >= '0' && c <= '9';
    if (chiffres) return std::clamp<int32_t>(int32_t(std::strtol(numero.c_str(), nullptr, 10)) - 1, 0, kMaxPassages - 1);
    auto it = std::find(gNumeros.begin(), gNumeros.end(), numero);
    int32_t k = int32_t(it - gNumeros.begin());
    if (it == gNumeros.end()) gNumeros.push_back(numero);
    return std::clamp<int32_t>(k, 0, kMaxPassages - 1);
}

// The slot of the note at a time in its measure's slots (one per note or chord).
int32_t IndexTaquet(PorteeHandle staff, int32_t temps, short* mesure)
{
    PartitionHandle score = (*staff)->partition;
    const short m = CvtTempsEnMesure(score, temps);
    *mesure = m;
    static TaquetKaraoke table[kMaxTaquets];
    const int32_t n = CalculeTableauTaquetKaraokeMesure(table, staff, 3, 0, m, 0, 1, 0);
    const int32_t offset = temps - CvtMesureEnTemps(score, m);
    if (n == 0 || table[0].temps >= offset) return 0;
    for (int32_t k = 0; k < n; k++)
        if (table[k].temps >= offset) return k;
    return n;
}

// The syllable at the note of that time in a pass; "" when none.
std::string GetLyricCell(PorteeHandle staff, int32_t passage, int32_t temps)
{
    short m;
    const int32_t n = IndexTaquet(staff, temps, &m);
    char cellule[kMaxTexteCellule + 1];
    GetTexteKaraokeCellule(staff, kLigneParoles, m, short(passage), cellule, nullptr);
    int32_t a, b, reste;
    GetBoundsStringTaquet(cellule, n, &a, &b, &reste);
    if (reste > 0) return "";
    return std::string(cellule + a, size_t(b - a));
}

bool FinSeparateur(char c) { return c == ' ' || c == '-' || c == '\r'; }

// Writes a syllable at the note of that time.
void SetLyricCell(PorteeHandle staff, int32_t temps, int32_t passage, const std::string& texte, const TextStyle* style)
{
    short m;
    const int32_t n = IndexTaquet(staff, temps, &m);
    char buffer[kMaxTexteCellule + 1];
    TextStyle ancien{};
    GetTexteKaraokeCellule(staff, kLigneParoles, m, short(passage), buffer, &ancien);
    std::string cellule = buffer;
    int32_t a, b, reste;
    GetBoundsStringTaquet(cellule.c_str(), n, &a, &b, &reste);
    std::string nouveau = texte;
    std::string vieux = cellule.substr(size_t(a), size_t(b - a));
    if (vieux.size() > 1) {
        // A second lyric of the same verse on one note joins the first, before its separator.
        while (!nouveau.empty() && FinSeparateur(nouveau.back())) nouveau.pop_back();
        size_t l = vieux.size();
        while (l > 0 && FinSeparateur(vieux[l - 1])) l--;
        nouveau = vieux.substr(0, l) + nouveau + vieux.substr(l);
    }
    cellule.erase(size_t(a), size_t(b - a));
    if (reste > 0) {
        cellule.insert(size_t(a), size_t(reste), ' ');
        a += reste;
    }
    if (nouveau.empty() || (nouveau.back() != ' ' && nouveau.back() != '-' && nouveau.back() != '_'))
        if (vieux.size() <= 1 || vieux.empty() || !FinSeparateur(vieux.back())) nouveau += ' ';
    cellule.insert(size_t(a), nouveau);
    if (cellule.size() > size_t(kMaxTexteCellule)) cellule.resize(size_t(kMaxTexteCellule));
    const TextStyle* s = style;
    if (s == nullptr && buffer[0] != 0) s = &ancien;
    SetTexteKaraokeCellule(staff, m, short(passage), kLigneParoles, cellule.c_str(), s);
}

// The language numbers of the lyric commands, by the code of an xml:lang (its primary part, in
// either case); 0 for another code.
int16_t LangueDeCode(const std::string& code)
{
    static const char* const kCodes[] = {"fr", "fs", "en", "us", "la", "es", "it", "fi", "ja", "de", "oc"};
    std::string c = code.substr(0, code.find_first_of("-_"));
    for (char& x : c) x = char(std::tolower(static_cast<unsigned char>(x)));
    for (size_t k = 0; k < std::size(kCodes); k++)
        if (c == kCodes[k]) return int16_t(k + 1);
    return 0;
}

// A choir voice's staff gets its singer's voice when its lyrics line comes on.
void ChargeVoixChoeur(PartitionHandle score, PorteeHandle staff)
{
    struct Choeur {
        uint32_t idBase;
        const char* fichier;
    };
    static const Choeur kChoeurs[] = {{5210, ":Classical:Soprano.prv"},
                                      {5220, ":Classical:Alto.prv"},
                                      {5230, ":Classical:Tenor.prv"},
                                      {5240, ":Classical:Bass.prv"}};
    const int16_t i = (*staff)->instrument;
    if (i < 0 || i >= (*score)->nbInstruments || (*score)->instruments == nullptr) return;
    if (GetTailleHandle((*score)->instruments) < sizeof(Instrument) * size_t(i + 1)) return;
    const uint32_t id = reinterpret_cast<const Instrument*>(*(*score)->instruments)[i].idBase;
    for (const Choeur& c : kChoeurs) {
        if (c.idBase != id) continue;
        if (VoixParamPortee(staff, true) == nullptr) return;
        if (gScoreUpcalls.doChargeExpressionVoix != nullptr &&
            gScoreUpcalls.doChargeExpressionVoix(staff, (*staff)->chant.voixParam, c.fichier) != 0)
            (*staff)->chant.parametresConfigures = 1;
        if (gScoreUpcalls.cantorilPorteeACalculer != nullptr) gScoreUpcalls.cantorilPorteeACalculer(staff);
        return;
    }
}
}  // namespace

void XMLProcessLyric(PorteeHandle staff, int32_t time, const XMLElement* lyric)
{
    if (staff == nullptr || lyric == nullptr) return;
    LyriqueEnAttente l;
    l.staff = staff;
    l.temps = time;
    if (const char* n = XMLGetAttributeValue(lyric, "number")) l.numero = n;
    l.style = true;
    std::memset(&l.texteStyle, 0, sizeof l.texteStyle);
    const XMLElement* texte = XMLGetFirstEltInChild(lyric, "text");
    if (texte != nullptr)
        if (const char* lg = XMLGetAttributeValue(texte, "xml:lang")) l.langue = std::string(lg, strnlen(lg, 16));
    const char* t = texte != nullptr ? XMLGetText(texte) : nullptr;
    if (t == nullptr || t[0] == 0) {
        // Only its place in the verses counts: the note keeps its verse's pass.
        l.syllabe.clear();
    } else {
        short j = 0, ha = 0, va = 0, fonte = 0, taille = 0;
        uint8_t face = 0;
        RGBColor couleur = {0, 0, 0};
        XMLGetColor(XMLGetAttributeValue(lyric, "color"), &couleur);
        XMLGetTextStyle(texte, &j, &ha, &va, &fonte, &taille, &face, &couleur);
        const XMLElement* note = lyric->parent;
        const char* imprime = note != nullptr ? XMLGetAttributeValue(note, "print-lyric") : nullptr;
        if (imprime != nullptr && std::strcmp(imprime, "no") == 0) couleur = RGBColor{65535, 65535, 65535};
        for (const char* c = t; *c != 0; c++) {
            if (*c == ' ' || *c == '_') l.syllabe += '^';
            else if (*c == '-') l.syllabe += '=';
            else if (*c == '\r' || *c == '\n') l.syllabe += '^';
            else l.syllabe += *c;
        }
        const char* syllabic = XMLGetChildText(lyric, "syllabic");
        if (syllabic != nullptr && (std::strcmp(syllabic, "begin") == 0 || std::strcmp(syllabic, "middle") == 0))
            l.syllabe += '-';
        if (XMLGetFirstEltInChild(lyric, "end-line") != nullptr) l.syllabe += '\r';
        if (XMLGetFirstEltInChild(lyric, "end-paragraph") != nullptr) l.syllabe += "\r\r";
        l.texteStyle.tsFont = fonte;
        l.texteStyle.tsSize = short(std::max<int32_t>(1, int32_t(taille / kEchellePageXML)));
        l.texteStyle.tsFace = face;
        l.texteStyle.tsColor = couleur;
    }
    gEnAttente.push_back(std::move(l));
}

void XMLFinalizeLyrics(DialogPartition* document)
{
    std::vector<LyriqueEnAttente> attente;
    attente.swap(gEnAttente);
    gNumeros.clear();
    PartitionHandle score = document != nullptr ? document->partitionEditee : nullptr;
    if (score == nullptr) return;
    std::vector<PorteeHandle> chantees;
    // The token verses come after the numbered ones, in the order they first appear.
    for (const LyriqueEnAttente& l : attente) {
        bool chiffres = !l.numero.empty();
        for (char c : l.numero) chiffres = chiffres && c >= '0' && c <= '9';
        if (!chiffres && !l.numero.empty() && std::find(gNumeros.begin(), gNumeros.end(), l.numero) == gNumeros.end())
            gNumeros.push_back(l.numero);
    }
    int32_t plusHautNumero = 0;
    for (const LyriqueEnAttente& l : attente) {
        bool chiffres = !l.numero.empty() && l.numero.size() <= 9;
        for (char c : l.numero) chiffres = chiffres && c >= '0' && c <= '9';
        if (chiffres) plusHautNumero = std::max<int32_t>(plusHautNumero, int32_t(std::strtol(l.numero.c_str(), nullptr, 10)));
    }
    for (const LyriqueEnAttente& l : attente) {
        PorteeHandle staff = l.staff;
        bool present = false;
        for (int16_t i = 0; i < (*score)->nbPortees; i++) present = present || (*score)->portees[i] == staff;
        if (!present) continue;
        if ((*staff)->fichier.ligneParolesAffichee == 0) {
            AllumeLigneParoles(staff);
            chantees.push_back(staff);
            ChargeVoixChoeur(score, staff);
        }
        // The first language given stays the staff's.
        if (!l.langue.empty())
            if (const int16_t langue = LangueDeCode(l.langue); langue != 0)
                if (VoixParam* v = VoixParamPortee(staff, true); v != nullptr && v->langue == 0) v->langue = langue;
        int32_t passage = -1;
        if (!l.numero.empty()) {
            bool chiffres = l.numero.size() <= 9;
            for (char c : l.numero) chiffres = chiffres && c >= '0' && c <= '9';
            if (chiffres) {
                passage = PassageDeNumero(l.numero);
            } else {
                const int32_t k = int32_t(std::find(gNumeros.begin(), gNumeros.end(), l.numero) - gNumeros.begin());
                passage = std::clamp<int32_t>(plusHautNumero + k, 0, kMaxPassages - 1);
            }
        } else {
            for (passage = 0; passage < kMaxPassages - 1; passage++)
                if (GetLyricCell(staff, passage, l.temps).empty()) break;
        }
        if (l.syllabe.empty()) continue;
        SetLyricCell(staff, l.temps, passage, l.syllabe, &l.texteStyle);
        LigneTexteKaraoke* ligne = GetLigneTexteKaraoke(staff, kLigneParoles);
        if (ligne != nullptr && l.texteStyle.tsSize > 0) {
            ligne->styleCellule = l.texteStyle;
            ligne->styleCellule.tsFace = uint8_t(ligne->styleCellule.tsFace | 0x80);
        }
    }
    // The notes a verse leaves without syllable.
    for (PorteeHandle staff : chantees) {
        SetStyleCellulesKaraoke(staff, kLigneParoles, 0);
        CalculePassageTextesPortee(staff);
        const short rangs = CalculeNbLignesTexte(staff, kLigneParoles);
        for (short p = 0; p < rangs; p++) {
            std::string bouche = " ";
            const int32_t nb = (*staff)->nbSignes;
            for (int32_t i = 0; i < nb; i++) {
                const Signe s = (*(*staff)->signes)[i];
                if (s.hauteur < 0) continue;
                if (i > 0 && ((*(*staff)->signes)[i - 1].flags & kFlagAccord) != 0) continue;
                const int32_t debut = CvtIndexNoteEnTemps(staff, i);
                const short m = CvtTempsEnMesure(score, debut);
                std::string syllabe = GetLyricCell(staff, p, debut);
                // A separator alone is the room kept for a note a later syllable passed over.
                if (syllabe.size() == 1 && IsSeparateurKaraoke(syllabe[0])) syllabe.clear();
                if (!syllabe.empty()) {
                    bouche = syllabe.back() == '-' ? "-" : " ";
                    continue;
                }
                char cellule[kMaxTexteCellule + 1];
                GetTexteKaraokeCellule(staff, kLigneParoles, m, p, cellule, nullptr);
                if (p == 0 || cellule[0] != 0) SetLyricCell(staff, debut, p, bouche, nullptr);
            }
        }
        TermineLigneParoles(staff);
    }
}
