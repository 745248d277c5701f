// Credits and words into texts, text styles and colours, and the instruments of the parts.
#include "import/musicxml/musicxml_internal.h"

#include "notation/pages/free_objects.h"
#include "platform/core/memory.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "playback/performance/tempo.h"
#include "playback/sampler/instruments.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/unit_conversions.h"
#include "score/native/native_document.h"
#include "score/native/native_staff_records.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"
#include "platform/core/string_utils.h"
#include "score/native/native_score_records.h"
#include "text/charsets/charsets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    ins.index = int16_t(n);
    // Shareable, at full velocity scale: the sampler plays velocity x scale / 127, so a zero
    // scale silences every note.
    ins.option = 1;
    ins.echelleVelocite = 127;
    ins.melodique = 1;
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
            ins->idBase = uint32_t(RsrcDgitBatterie(short(programme), ins->transposition));
        } else {
            // Only the bank's low seven bits name the sound.
            ins->idBase = uint32_t(RsrcDgitInstrument(short(programme), short(banque >= 0 ? (banque & 0x7F) * 128 : 0)));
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

namespace {

// Every imported document is laid out at this page-setup scale (the layout sets it): texts are
// made larger by it so that they print at the sizes the document gives.
constexpr double kEchellePageXML = 0.6;
constexpr uint32_t kTagTexteXML = FourCC('x', 'm', 'l', 't');

short TailleALEchelle(short taille)
{
    return short(std::clamp(double(taille) / kEchellePageXML, 1.0, 32767.0));
}

// A new block holding the string and its closing NUL; null without memory.
Handle BlocTexte(const char* texte)
{
    size_t n = std::strlen(texte) + 1;
    Handle h = NewHandleMem(uint32_t(n), kTagTexteXML);
    if (h != nullptr) std::memcpy(*h, texte, n);
    return h;
}

// The string of a text block (empty when none).
std::string TexteBloc(Handle h)
{
    if (h == nullptr || *h == nullptr) return "";
    return std::string(*h, strnlen(*h, GetTailleHandle(h)));
}

TextStyle StyleTexte(short fonte, short taille, uint8_t face, const RGBColor& couleur)
{
    TextStyle s{};
    s.tsFont = fonte;
    s.tsSize = taille;
    s.tsFace = face;
    s.tsColor = couleur;
    return s;
}

// The ascent of a font at the destination resolution, in pixels.
int32_t AscentFonte(short fonte, short taille, uint8_t face)
{
    CGrafPtr avant = SetPortTemporaire();
    TextFont(fonte);
    TextFace(face & 0x7F);
    TextSize(short(std::clamp<int32_t>(Zoom(taille), 1, 32767)));
    FontInfo fi{};
    GetFontInfo(&fi);
    if (avant != nullptr) QorbSetPortOffscreen(avant);
    return fi.ascent;
}

}  // namespace

int32_t XMLNouveauTexte(PorteeHandle staff, const char* texte, const TextStyle& style, int32_t temps, int32_t haut,
                        int16_t decalage)
{
    if (staff == nullptr) return -1;
    int32_t n = (*staff)->nbTextes;
    if (n < 0 || n >= INT16_MAX - 1) return -1;
    Handle chaine = BlocTexte(texte);
    if (chaine == nullptr) return -1;
    Handle& h = (*staff)->textes;
    if (h == nullptr) h = NewHandleMem(0, kTagTexteXML);
    if (h == nullptr || GetTailleHandle(h) < uint32_t(n) * sizeof(EnregTexte) ||
        !RetailleHandle(h, int32_t((n + 1) * sizeof(EnregTexte)))) {
        LibereHandle(&chaine);
        return -1;
    }
    EnregTexte e{};
    e.texte.tempsDebut = temps;
    e.texte.tempsFin = temps + kDureeNoire / 2;   // until the layout measures the text
    e.texte.haut = haut;
    e.texte.bas = haut + style.tsSize;
    e.texte.valeurs[0] = e.texte.valeurs[1] = decalage;
    e.texte.ligne = kTexteLigneLibre;
    e.texte.style = style;
    e.texte.ancreNote = -2;
    e.chaine = chaine;
    reinterpret_cast<EnregTexte*>(*h)[n] = e;
    (*staff)->nbTextes = int16_t(n + 1);
    return n;
}

void XMLAdjustPosXYText(const char* texte, short fonte, short taille, uint8_t face, const RGBColor* couleur,
                        short justification, short, short valign, float* x, float* y, float* largeur, float* hauteur)
{
    short avant = GetDpiDest();
    SetDpiDest(254);
    RGBColor noir = {0, 0, 0};
    TextStyle style = StyleTexte(fonte, taille, uint8_t(face & 0x7F), couleur != nullptr ? *couleur : noir);
    int32_t w = 0, h = 0;
    TextBoxStyleSize(texte, int32_t(std::strlen(texte)), &style, &w, &h, (face & 0x80) != 0 ? 1 : 0);
    // At 254 dots per inch a pixel is a tenth of a millimetre of the laid-out page; the page is
    // printed at the layout's scale.
    *largeur = float(w * 0.1 * kEchellePageXML);
    *hauteur = float(h * 0.1 * kEchellePageXML);
    if (justification == -1) *x -= *largeur;
    else if (justification == 1) *x -= *largeur / 2;
    if (valign == 1) *y -= *hauteur / 2;
    else if (valign == 2) *y -= *hauteur;
    else if (valign == 3) *y -= float(AscentFonte(fonte, taille, face) * 0.1 * kEchellePageXML);
    SetDpiDest(avant);
}

namespace {
// The page a credit stands on, from 0.
int32_t PageCredit(const XMLElement* credit, const XMLElement* premier)
{
    int32_t page = XMLGetAttributeLong(credit, "page");
    if (page == kXMLLongAbsent) page = XMLGetAttributeLong(premier, "page");
    return page == kXMLLongAbsent || page < 1 || page > 9999 ? 0 : page - 1;
}

// Whether the file measured its credits' heights from the top of the paper, not from the bottom
// as the format has it (some writers do): read from the bottom, every credit of the first page
// stands under the top of its first system, one of them over the bottom margin, among the music,
// while read from the top every one stands above that system, where the file left room for them.
bool CreditsDepuisLeHaut(XMLElement** credits, long n)
{
    float haut = 0;
    if (!XMLGetHautPremierSysteme(&haut)) return false;
    float largeur = 0, hauteur = 0, marges[4] = {0, 0, 0, 0};
    XMLGetPageParametersMarges(1, &largeur, &hauteur, marges);
    const double mm = XMLGetCurMMParTenth();
    int32_t vus = 0;
    bool dansLaMusique = false;
    for (long c = 0; c < n; c++) {
        const XMLElement* premier = XMLEnfant(credits[c], "credit-words");
        if (premier == nullptr || PageCredit(credits[c], premier) != 0) continue;
        const double dy = XMLGetAttributeFloat(premier, "default-y");
        if (dy == kXMLFloatAbsent || !std::isfinite(dy)) continue;
        const double depuisLeBas = hauteur - dy * mm, depuisLeHaut = dy * mm;
        if (depuisLeBas <= haut || depuisLeHaut >= haut) return false;
        dansLaMusique = dansLaMusique || depuisLeBas < hauteur - marges[3];
        vus++;
    }
    return vus > 0 && dansLaMusique;
}
}  // namespace

void XMLProcessCredits(DialogPartition* document, XMLDocument* tree)
{
    PartitionHandle score = XMLGetPartition(document);
    if (score == nullptr || tree == nullptr) return;
    long n = 0;
    XMLElement** credits = XMLGetElts(tree, "@credit", &n);
    const bool depuisLeHaut = CreditsDepuisLeHaut(credits, n);
    for (long c = 0; c < n; c++) {
        const XMLElement* credit = credits[c];
        const XMLElement* premier = XMLEnfant(credit, "credit-words");
        if (premier == nullptr) {
            if (XMLEnfant(credit, "credit-image") != nullptr) XMLProcessGlobalImage(document, credit);
            continue;
        }
        int32_t index = NewObjetLibre(document, 0);
        if (index < 0) continue;
        // The first words give the text and its style; each further one is a styled run of its own.
        char* texte = nullptr;
        TextStyle styleObjet{};
        bool avecStyles = false;
        for (int32_t k = 0; k < credit->nbChildren; k++) {
            const XMLElement* mots = credit->children[k];
            if (std::strcmp(mots->name, "credit-words") != 0) continue;
            const char* t = XMLGetText(mots);
            if (t == nullptr || t[0] == 0) continue;
            short j = 0, ha = 0, va = 0, fonte = 0, taille = 0;
            uint8_t face = 0;
            RGBColor couleur = {0, 0, 0};
            XMLGetTextStyle(mots, &j, &ha, &va, &fonte, &taille, &face, &couleur);
            TextStyle style = StyleTexte(fonte, TailleALEchelle(taille), uint8_t(face | 0x80), couleur);
            if (texte == nullptr) {
                size_t l = std::strlen(t) + 1;
                texte = NewPtrMem(uint32_t(l), kTagTexteXML);
                if (texte == nullptr) break;
                std::memcpy(texte, t, l);
                styleObjet = style;
                continue;
            }
            if (!avecStyles) {
                char* s = CreeChaineStyle(texte, &styleObjet);
                if (s == nullptr) break;
                DisposePtrMem(texte);
                texte = s;
                avecStyles = true;
            }
            char* ajout = CreeChaineStyle(t, &style);
            if (ajout == nullptr) break;
            int32_t longueur = GetStrlenBrutTexteStyle(texte);
            char* joint = InsereSousChaineStyle(ajout, int32_t(std::strlen(t)), texte, longueur, longueur);
            DisposePtrMem(ajout);
            if (joint == nullptr) break;
            DisposePtrMem(texte);
            texte = joint;
        }
        if (texte == nullptr) {
            LibereObjetLibre(score, index);
            continue;
        }
        Handle bloc = BlocTexte(texte);
        std::string plain = texte;
        DisposePtrMem(texte);
        ObjetLibre* o = GetObjetLibre(score, index);
        if (bloc == nullptr || o == nullptr) {
            LibereHandle(&bloc);
            LibereObjetLibre(score, index);
            continue;
        }
        LibereHandle(&o->donnees);
        o->donnees = bloc;
        o->style = styleObjet;

        const int32_t page = PageCredit(credit, premier);
        short j = 0, ha = 0, va = 0, fonte = 0, taille = 0;
        uint8_t face = 0;
        RGBColor couleur = styleObjet.tsColor;
        XMLGetTextStyle(premier, &j, &ha, &va, &fonte, &taille, &face, &couleur);
        float x = 0, y = 0, largeur = 0, hauteur = 0;
        XMLCalculePosXYGlobale(document, short(page + 1), premier, &x, &y);
        if (depuisLeHaut) {
            float l = 0, h = 0;
            XMLGetPageParameters(document, short(page + 1), &l, &h);
            y = h - y;
        }
        XMLAdjustPosXYText(plain.c_str(), fonte, TailleALEchelle(taille), uint8_t(face | 0x80), &couleur, j, ha, va, &x,
                           &y, &largeur, &hauteur);
        // Free objects are placed from the page's margins.
        float origine[2] = {0, 0};
        XMLGetOrigineObjetsPage(origine);
        o = GetObjetLibre(score, index);
        o->justification = uint8_t(int8_t(j));
        o->aire.left = CourtXML((x - origine[0]) * 10);
        o->aire.top = CourtXML((y - origine[1]) * 10);
        o->aire.right = CourtXML((x + largeur - origine[0]) * 10);
        o->aire.bottom = CourtXML((y + hauteur - origine[1]) * 10);
        o->page = int16_t(page);
        o->devant = 1;
        o->uneLigne = 1;
    }
    XMLDisposeElts(credits);
}

short ProcessFreeObjectAsDocumentInfo(DialogPartition* document, int32_t index, TitreDocument* titre)
{
    PartitionHandle score = XMLGetPartition(document);
    DocumentNatif* natif = XMLGetValeursDocument(document);
    ObjetLibre* o = GetObjetLibre(score, index);
    if (o == nullptr || natif == nullptr || titre->texte[0] == 0) return 0;
    std::string texte = TexteBloc(o->donnees);
    if (std::strcmp(GetTexteBrutTexteStyle(texte.c_str()), GetTexteBrutTexteStyle(titre->texte)) != 0) return 0;
    strnzcpy(titre->texte, texte.c_str(), sizeof titre->texte);
    titre->style = o->style;
    titre->justification = int8_t(o->justification);
    // Titles are justified within the margins and moved from there.
    const MiseEnPage& m = natif->misesEnPage[0];
    int32_t papier = CvtPixel72EnPosDixiemeMM(nullptr, short(natif->papier.right - natif->papier.left));
    int32_t largeur = papier - m.marges[0] - m.marges[2];
    int32_t dx = o->aire.left;
    if (titre->justification == -1) dx = o->aire.right - largeur;
    else if (titre->justification == 1) dx = (o->aire.left + o->aire.right - largeur) / 2;
    titre->decalages[0] = titre->decalages[2] = CourtXML(dx);
    titre->decalages[1] = titre->decalages[3] = o->aire.top;
    LibereObjetLibre(score, index);
    return 1;
}

void XMLConvertFreeObjectsToDocumentInfo(DialogPartition* document)
{
    PartitionHandle score = XMLGetPartition(document);
    DocumentNatif* natif = XMLGetValeursDocument(document);
    if (score == nullptr || natif == nullptr) return;
    int16_t musique = natif->misesEnPage[0].pagesBlanches;
    bool credits = false, titres = false;
    for (int32_t k = 0; k < NbObjetsLibres(score);) {
        const ObjetLibre* o = GetObjetLibre(score, k);
        bool pris = false;
        if (o->sorte == 0 && o->page == musique) {
            credits = true;
            for (TitreDocument& t : natif->titres)
                if (ProcessFreeObjectAsDocumentInfo(document, k, &t)) {
                    pris = true;
                    break;
                }
        }
        titres = titres || pris;
        if (!pris) k++;
    }
    // A first page whose credits say none of the header's texts prints what its credits say: the
    // header's title and composer (a work title that is the file's name, say) stay the document's
    // but are not drawn as well, over or beside the credit that stands in their place.
    if (credits && !titres)
        for (MiseEnPage& m : natif->misesEnPage) m.blocTitre = 0;
}

namespace {
// A text direction (words, or a rehearsal mark with its frame code and default weight) as a free
// text of its staff, or, words with a tempo, as a tempo mark drawn as its words.
int32_t TexteDirection(const XMLElement* words, PorteeHandle staff, int32_t time, int32_t divisions, short placement,
                       bool repere)
{
    if (words == nullptr || staff == nullptr) return -1;
    const char* texte = XMLGetText(words);
    if (texte == nullptr || texte[0] == 0) return -1;
    float x = 0, y = 0, dx = 0;
    XMLCalculePosXY(words, staff, -1, time, divisions, &x, &y, placement, &dx);
    short j = 0, ha = 0, va = 0, fonte = 0, taille = 0;
    uint8_t face = 0;
    RGBColor couleur = {0, 0, 0};
    XMLGetTextStyle(words, &j, &ha, &va, &fonte, &taille, &face, &couleur);
    std::string marque;
    if (repere) {
        if (XMLGetAttributeValue(words, "font-weight") == nullptr) face |= 1;
        marque = texte;
        if (!XMLAttributEgal(words, "enclosure", "none")) marque += "$S";
        texte = marque.c_str();
    }
    const XMLElement* direction = words->parent != nullptr ? words->parent->parent : nullptr;
    const XMLElement* sound = repere ? nullptr : XMLEnfant(direction, "sound");
    double tempo = sound != nullptr ? XMLGetAttributeFloat(sound, "tempo") : kXMLFloatAbsent;
    int16_t decalage = CourtXML(dx);
    if (!repere && tempo == kXMLFloatAbsent && XMLCompleteDynamique(words, staff, time, divisions, placement)) return -1;
    if (tempo != kXMLFloatAbsent) {
        int32_t i = XMLNouvelleDynamique(staff, 22);
        Dynamique* d = XMLGetDynamique(staff, i);
        if (d == nullptr) return -1;
        d->tempsDebut = int32_t(x);
        d->tempsFin = int32_t(x) + kDureeNoire;
        d->position1 = int32_t(y);
        d->position2 = int32_t(y) + 16;
        d->valeurs2048[0] = d->valeurs2048[1] = decalage;
        // Counted in quarters, drawn as its words alone (no "unit = n" figure), at full size.
        d->valeur32 = uint32_t(kDureeNoire);
        d->valeur16 = 0;
        d->valeurA = 100;
        InjecteTempoDansDynamique(d, float(tempo));
        strnzcpy(d->texte, texte, sizeof d->texte);
        return i;
    }
    return XMLNouveauTexteAuStyle(staff, texte, fonte, taille, face, couleur, x, y, decalage);
}
}  // namespace

int32_t XMLNouveauTexteAuStyle(PorteeHandle staff, const char* texte, short fonte, short taille, uint8_t face,
                               const RGBColor& couleur, float x, float y, int16_t decalage)
{
    taille = TailleALEchelle(taille);
    short avant = GetDpiDest();
    SetDpiDest(72);
    int32_t ascent = AscentFonte(fonte, taille, face);
    SetDpiDest(avant);
    return XMLNouveauTexte(staff, texte, StyleTexte(fonte, taille, face, couleur), int32_t(x), int32_t(y) - ascent, decalage);
}

int32_t XMLProcessWord(const XMLElement* words, PorteeHandle staff, int32_t time, int32_t divisions, short placement)
{
    return TexteDirection(words, staff, time, divisions, placement, false);
}

int32_t XMLProcessRehearsal(const XMLElement* rehearsal, PorteeHandle staff, int32_t time, int32_t divisions,
                            short placement)
{
    return TexteDirection(rehearsal, staff, time, divisions, placement < 0 ? 1 : placement, true);
}
