// Credits and words into texts, text styles and colours, and the instruments of the parts.
#include "import/musicxml/musicxml_internal.h"

#include "platform/core/memory.h"
#include "platform/graphics/fonts.h"
#include "platform/core/string_utils.h"
#include "score/native/native_score_records.h"
#include "text/charsets/charsets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kTagInstrumentsXML = FourCC('i', 'n', 's', 't');
constexpr int16_t kOrganeEchantillons = 6;   // the sampled device
constexpr int kCanalBatterie = 10;

// The MusicXML identifiers of the instruments met, each with the score's instrument it made. The
// name points into the document tree (which outlives the import's registries) unless `possede`
// says it was copied.
struct InstrumentReg {
    const char* nom;
    int32_t index;
    int16_t possede;
    InstrumentReg* suivant;
};
InstrumentReg* firstInstrumentReg = nullptr;

void Enregistre(const char* nom, int32_t index, bool copie)
{
    auto* r = reinterpret_cast<InstrumentReg*>(NewPtrMemClear(sizeof(InstrumentReg), kTagInstrumentsXML));
    if (r == nullptr) return;
    if (copie) {
        size_t n = std::strlen(nom) + 1;
        char* c = NewPtrMem(uint32_t(n), kTagInstrumentsXML);
        if (c == nullptr) {
            DisposePtrMem(r);
            return;
        }
        std::memcpy(c, nom, n);
        nom = c;
    }
    r->nom = nom;
    r->index = index;
    r->possede = copie ? 1 : 0;
    // Appended, so that the first instrument of a repeated identifier keeps it.
    InstrumentReg** fin = &firstInstrumentReg;
    while (*fin != nullptr) fin = &(*fin)->suivant;
    *fin = r;
}

// The sound-base identifier of a melodic sound: the program's hundreds and the bank number with
// its two decimal digits swapped.
uint32_t IdentifiantInstrument(int32_t programme, int32_t banque)
{
    int32_t b = (banque >> 7) & 0x7F;
    return uint32_t(programme * 100 + (b % 10) * 10 + (b / 10) % 10);
}

// The identifier of a drum sound: kits of 125 keys from 20000.
uint32_t IdentifiantBatterie(int32_t kit, int32_t touche)
{
    if (kit < 0 || kit > 63) kit = 0;
    if (touche < 0) touche = 0;
    if (touche > 124) touche = 124;
    return uint32_t(20000 + kit * 125 + touche);
}

// A new used instrument at the end of the score's table, with the defaults of a fresh slot; its
// index, or -1 when memory fails.
int32_t NouvelInstrument(PartitionHandle score)
{
    int32_t n = (*score)->nbInstruments;
    if (n < 0) n = 0;
    if (n >= 0x7FFF) return -1;
    Handle& h = (*score)->instruments;
    uint32_t taille = uint32_t(n + 1) * sizeof(Instrument);
    if (h == nullptr) {
        h = NewHandleMemClear(taille, kTagInstrumentsXML);
        if (h == nullptr) return -1;
    } else if (GetTailleHandle(h) < taille) {
        uint32_t avant = GetTailleHandle(h);
        if (!RetailleHandle(h, int32_t(taille))) return -1;
        std::memset(reinterpret_cast<char*>(*h) + avant, 0, taille - avant);
    }
    Instrument& ins = reinterpret_cast<Instrument*>(*h)[n];
    std::memset(&ins, 0, sizeof ins);
    ins.utilise = 1;
    ins.paires[0].valeur = 127;
    ins.paires[1].valeur = 64;
    (*score)->nbInstruments = int16_t(n + 1);
    return n;
}

Instrument* InstrumentDe(PartitionHandle score, int32_t index)
{
    if (score == nullptr || (*score)->instruments == nullptr || index < 0 || index >= (*score)->nbInstruments) return nullptr;
    return &reinterpret_cast<Instrument*>(*(*score)->instruments)[index];
}

// The score-part's midi-instrument of that id, compared as a string.
const XMLElement* MidiInstrument(const XMLElement* scorePart, const char* id)
{
    if (scorePart == nullptr) return nullptr;
    for (int32_t k = 0; k < scorePart->nbChildren; k++) {
        const XMLElement* e = scorePart->children[k];
        if (std::strcmp(e->name, "midi-instrument") != 0) continue;
        const char* i = XMLGetAttributeValue(e, "id");
        if (i != nullptr && std::strcmp(i, id) == 0) return e;
    }
    return nullptr;
}

bool Nombre(const XMLElement* parent, const char* nom, double* valeur)
{
    double v = XMLGetTextFloat(XMLEnfant(parent, nom));
    if (v == kXMLFloatAbsent) return false;
    *valeur = v;
    return true;
}

int16_t Borne127(double v) { return int16_t(v < 0 ? 0 : v > 127 ? 127 : v); }

}  // namespace

int32_t XMLCreeInstrument(DialogPartition* document, const XMLElement* scoreInstrument, short transposition, int32_t rang)
{
    PartitionHandle score = XMLGetPartition(document);
    int32_t index = score != nullptr ? NouvelInstrument(score) : -1;
    Instrument* ins = InstrumentDe(score, index);
    if (ins != nullptr) {
        ins->organe = kOrganeEchantillons;
        ins->transposition = transposition;
        strnzcpy(ins->nom, XMLTexteEnfant(scoreInstrument, "instrument-name"), sizeof ins->nom);
        UTFToMacRoman(ins->nom);
    }
    const char* id = XMLGetAttributeValue(scoreInstrument, "id");
    if (id == nullptr) {
        char nom[32];
        std::snprintf(nom, sizeof nom, "def %ld", long(rang));
        if (ins != nullptr) strnzcpy(ins->nom, nom, sizeof ins->nom);
        std::snprintf(nom, sizeof nom, "default %ld", long(rang));
        Enregistre(nom, index, true);
        return index;
    }
    if (ins != nullptr) {
        int32_t canal = 0, programme = 0, banque = -1;
        double v = 0;
        if (const XMLElement* midi = MidiInstrument(scoreInstrument->parent, id)) {
            if (Nombre(midi, "midi-channel", &v)) canal = int32_t(v);
            if (Nombre(midi, "midi-bank", &v) && v >= 1 && v <= 16384) banque = int32_t(v) - 1;
            if (Nombre(midi, "midi-program", &v)) programme = v - 1 < 0 ? 0 : v > 128 ? 127 : int32_t(v) - 1;
            if (Nombre(midi, "midi-volume", &v)) {
                ins->paires[0].valeur = Borne127(v);
                ins->paires[0].actif = 1;
            }
            if (Nombre(midi, "volume", &v)) {
                ins->paires[0].valeur = Borne127(v * 127 / 100);
                ins->paires[0].actif = 1;
            }
            // The pan is given in degrees, -90 (left) to 90 (right); worked in whole tenths so that
            // hard right comes out at 126, not one below.
            if (Nombre(midi, "midi-panning", &v) || Nombre(midi, "pan", &v)) {
                ins->paires[1].valeur = Borne127((v + 90) * 7 / 10);
                ins->paires[1].actif = 1;
            }
            if (Nombre(midi, "midi-unpitched", &v)) {
                ins->transposition = int16_t(v < 1 ? 0 : v > 128 ? 127 : int32_t(v) - 1);
                ins->batterie = 1;
            }
        }
        ins->programme = int16_t(programme);
        ins->banque = int16_t(banque < 0 ? 0 : banque);
        ins->bitBanque = banque >= 0 ? 1 : 0;
        if (canal == kCanalBatterie) {
            ins->batterie = 1;
            ins->idBase = IdentifiantBatterie(programme, ins->transposition);
        } else {
            ins->idBase = IdentifiantInstrument(programme, banque >= 0 ? banque * 128 : 0);
        }
    }
    Enregistre(id, index, false);
    return index;
}

int32_t XMLGetInstrumentIdFromStr(const char* nom)
{
    if (nom == nullptr) return -1;
    for (const InstrumentReg* r = firstInstrumentReg; r != nullptr; r = r->suivant)
        if (std::strcmp(r->nom, nom) == 0) return r->index;
    return -1;
}

void XMLDisposeInstrumentReg()
{
    while (firstInstrumentReg != nullptr) {
        InstrumentReg* r = firstInstrumentReg;
        firstInstrumentReg = r->suivant;
        if (r->possede) DisposePtrMem(const_cast<char*>(r->nom));
        DisposePtrMem(r);
    }
}

namespace {

int Hexa(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

constexpr short kFonteSerif = 20;
constexpr short kFonteSansSerif = 21;

short FonteDeFamille(const char* liste)
{
    if (liste == nullptr) return kFonteSerif;
    const char* p = liste;
    for (;;) {
        while (*p == ' ') p++;
        const char* fin = std::strchr(p, ',');
        size_t n = fin != nullptr ? size_t(fin - p) : std::strlen(p);
        while (n > 0 && p[n - 1] == ' ') n--;
        if (n == 0) return kFonteSerif;
        char nom[256];
        strnzcpy(nom, p, n + 1 < sizeof nom ? n + 1 : sizeof nom);
        if (std::strcmp(nom, "serif") == 0) return kFonteSerif;
        if (std::strcmp(nom, "sans-serif") == 0) return kFonteSansSerif;
        short famille = 0;
        if (CarboniseGetIDFontFromName(nom, &famille)) return famille;
        if (fin == nullptr) return kFonteSerif;
        p = fin + 1;
    }
}

}  // namespace

short XMLGetColor(const char* texte, RGBColor* couleur)
{
    if (texte == nullptr || texte[0] != '#') return 0;
    size_t n = std::strlen(texte + 1);
    if (n != 6 && n != 8) return 0;
    const char* p = texte + 1 + (n == 8 ? 2 : 0);
    uint16_t v[3];
    for (int k = 0; k < 3; k++) v[k] = uint16_t((Hexa(p[2 * k]) * 16 + Hexa(p[2 * k + 1])) * 257);
    couleur->red = v[0];
    couleur->green = v[1];
    couleur->blue = v[2];
    return 1;
}

void XMLGetTextStyle(const XMLElement* e, short* justification, short* halign, short* valign, short* fonte, short* taille,
                     uint8_t* face, RGBColor* couleur)
{
    auto cote = [](const char* v, short autre) -> short {
        if (v == nullptr) return autre;
        if (std::strcmp(v, "left") == 0) return 0;
        if (std::strcmp(v, "center") == 0) return 1;
        if (std::strcmp(v, "right") == 0) return -1;
        return autre;
    };
    *justification = cote(XMLGetAttributeValue(e, "justify"), 0);
    *halign = cote(XMLGetAttributeValue(e, "halign"), *justification);
    const char* va = XMLGetAttributeValue(e, "valign");
    if (va == nullptr) *valign = 0;
    else if (std::strcmp(va, "top") == 0) *valign = 0;
    else if (std::strcmp(va, "middle") == 0) *valign = 1;
    else if (std::strcmp(va, "baseline") == 0) *valign = 3;
    else *valign = 2;
    *fonte = FonteDeFamille(XMLGetAttributeValue(e, "font-family"));
    *face = 128;
    if (XMLAttributEgal(e, "font-style", "italic")) *face |= 2;
    if (XMLAttributEgal(e, "font-weight", "bold")) *face |= 1;
    const char* t = XMLGetAttributeValue(e, "font-size");
    if (t == nullptr) *taille = 8;
    else if (*t >= '0' && *t <= '9') {
        long v = std::strtol(t, nullptr, 10);
        *taille = short(v > 0x7FFF ? 0x7FFF : v);
    } else {
        *taille = 9;   // the CSS size names
    }
    if (couleur != nullptr) XMLGetColor(XMLGetAttributeValue(e, "color"), couleur);
}

// stub: credits are not read yet
void XMLProcessCredits(DialogPartition*, XMLDocument*) {}
// stub: no free objects to turn into document texts yet
void XMLConvertFreeObjectsToDocumentInfo(DialogPartition*) {}
// stub: direction words are not made into staff texts yet
void XMLProcessWord(const XMLElement*, PorteeHandle, int32_t, int32_t, short) {}
