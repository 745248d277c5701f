// The chord-diagram library: loading, seals, searches and the string frets of a diagram. Main
// thread only.
#include "tablature_chords/diagrams/chord_library.h"

#include "platform/codecs/seal.h"
#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/core/string_utils.h"
#include "platform/files/current_file.h"
#include "platform/files/preferences.h"
#include "platform/files/resource_files.h"
#include "score/native/native_primitives.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/chords/chord_model.h"

#include <algorithm>
#include <cstring>

Handle _GlobalTabAccords = nullptr;
int16_t _GlobalNbAccords = 0;

namespace {
constexpr uint32_t kTagFichier = FourCC('T', '1', '3', '7');
constexpr uint32_t kTagVide = FourCC('g', 't', 'a', 'c');
constexpr short kListeNomsLatins = 1020;
constexpr short kListeNomsLettres = 1021;
// The smallest stored record: a named neck, a chord with an empty text, the marks, three bytes and
// the item count.
constexpr int64_t kTailleMinRecord = 5 + 9 + 1 + kMarquesDiagramme + 4;

DiagrammeAccord* Table() { return _GlobalTabAccords != nullptr ? reinterpret_cast<DiagrammeAccord*>(*_GlobalTabAccords) : nullptr; }

void TraceEchec(const char* path, const char* raison)
{
#ifndef NDEBUG
    PlugTrace("chord library %s not loaded: %s", path, raison);
#else
    (void)path;
    (void)raison;
#endif
}

// A chord text read in the other naming gets its root in this process's naming: the name of the
// file's list that begins it (without regard to case) is replaced by the same note of the other
// list, within the text's bytes.
void TraduitNomRacine(char texte[kTailleTexteAccord])
{
    const short listeFichier = pref.notationAnglaise ? kListeNomsLatins : kListeNomsLettres;
    const short listeVoulue = pref.notationAnglaise ? kListeNomsLettres : kListeNomsLatins;
    const short k = FindIndString(listeFichier, texte, kFindPrefixe | kFindMajuscules);
    if (k <= 0) return;
    // The names come in one buffer: the first is measured before the second is asked for.
    const char* ancien = GetOneString(listeFichier, k);
    if (ancien == nullptr) return;
    const size_t longueurAncien = std::min(std::strlen(ancien), std::strlen(texte));
    const char* nouveau = GetOneString(listeVoulue, k);
    if (nouveau == nullptr) return;
    char resultat[kTailleTexteAccord];
    strnzcpy(resultat, nouveau, sizeof resultat);
    const size_t place = sizeof resultat - 1 - std::strlen(resultat);
    std::strncat(resultat, texte + longueurAncien, place);
    std::memcpy(texte, resultat, kTailleTexteAccord);
}

void Octets16(uint8_t* dst, int32_t v)
{
    dst[0] = uint8_t((v >> 8) & 0xFF);
    dst[1] = uint8_t(v & 0xFF);
}

void Pousse16(std::vector<uint8_t>* out, int32_t v)
{
    out->push_back(uint8_t((v >> 8) & 0xFF));
    out->push_back(uint8_t(v & 0xFF));
}
void Pousse32(std::vector<uint8_t>* out, int32_t v)
{
    Pousse16(out, int32_t(uint32_t(v) >> 16));
    Pousse16(out, v & 0xFFFF);
}
void PousseTexte(std::vector<uint8_t>* out, const char* texte, size_t taille)
{
    const size_t n = strnlen(texte, taille);
    out->push_back(uint8_t(std::min<size_t>(n, 254)));
    out->insert(out->end(), texte, texte + std::min<size_t>(n, 254));
}
}  // namespace

// ---------------------------------------------------------------------------------------------

Handle ChargeDiagrammesAccord(const char* path, int16_t* nombre)
{
    *nombre = 0;
    if (path == nullptr || !SonarelOpenFile(path, "rb")) {
        TraceEchec(path != nullptr ? path : "(none)", "cannot open");
        return nullptr;
    }
    const uint16_t versionAvant = VersionSolfege;
    DebutLectureNative();
    const uint16_t format = uint16_t(ReadShort());
    int32_t version = 0;
    if (format == 256)
        version = 256;
    else if (format == 257)
        version = 1297;
    else if (format == 512)
        version = 2336;
    if (version == 0 || IsErreurLectureNative()) {
        CloseFile();
        TraceEchec(path, "unknown format");
        return nullptr;
    }
    SetVersionFichierSolfege(version);
    const uint16_t n = uint16_t(ReadShort());
    const uint8_t lettres = uint8_t(ReadShort() & 0xFF);
    Handle bloc = nullptr;
    if (n > 0 && CheckCompteLectureNative(n, kTailleMinRecord, "chord diagram count"))
        bloc = NewHandleMemClear(uint32_t(n) * sizeof(DiagrammeAccord), kTagFichier);
    if (n > 0 && bloc == nullptr) {
        CloseFile();
        VersionSolfege = versionAvant;
        TraceEchec(path, "diagram count beyond the file or memory");
        return nullptr;
    }
    short bon = 1;
    for (uint16_t k = 0; k < n && bon; k++) {
        DiagrammeAccord d;
        std::memset(&d, 0, sizeof d);
        bon = ReadDiagramme(&d) && !IsErreurLectureNative();
        if (!bon) break;
        if (lettres != (pref.notationAnglaise & 0xFF)) TraduitNomRacine(d.accord.texte);
        d.sceau = ScelleDiagrammeEditeAccord(&d);
        reinterpret_cast<DiagrammeAccord*>(*bloc)[k] = d;
        FixeNeckPresent(d.accord.neck, 1);
    }
    const uint16_t fin = uint16_t(ReadShort());
    const bool ok = bon && fin == kFinBibliothequeAccords && !IsErreurLectureNative();
    CloseFile();
    VersionSolfege = versionAvant;
    if (!ok) {
        LibereHandle(&bloc);
        TraceEchec(path, bon ? "no trailer" : "bad diagram record");
        return nullptr;
    }
    *nombre = int16_t(n);
    return bloc;
}

void DisposeAccords()
{
    LibereHandle(&_GlobalTabAccords);
    _GlobalNbAccords = 0;
}

short ChargeDiagrammesAccordGeneral(const char* path)
{
    DisposeAccords();
    int16_t n = 0;
    Handle bloc = ChargeDiagrammesAccord(path, &n);
    if (bloc == nullptr) return 0;
    _GlobalTabAccords = bloc;
    _GlobalNbAccords = n;
    return 1;
}

short CreeAccord()
{
    if (_GlobalNbAccords >= 32767) return -1;
    const int32_t n = _GlobalNbAccords;
    if (_GlobalTabAccords == nullptr) {
        _GlobalTabAccords = NewHandleMemClear(sizeof(DiagrammeAccord), kTagVide);
        if (_GlobalTabAccords == nullptr) return -1;
    } else if (RetailleHandle(_GlobalTabAccords, int32_t(sizeof(DiagrammeAccord)) * (n + 1)) == 0) {
        return -1;
    }
    DiagrammeAccord& d = Table()[n];
    std::memset(&d, 0, sizeof d);
    d.accord.septieme = kMembreAbsent;
    d.accord.neuvieme = kMembreAbsent;
    d.premiereFrette = 1;
    _GlobalNbAccords = int16_t(n + 1);
    return short(n);
}

DiagrammeAccord* GetDiagrammeAccord(short index)
{
    if (index < 0 || index >= _GlobalNbAccords || _GlobalTabAccords == nullptr) return nullptr;
    return &Table()[index];
}

short RechercheDiagrammeAccordParIdUnique(uint32_t sceau)
{
    const DiagrammeAccord* t = Table();
    for (short k = 0; t != nullptr && k < _GlobalNbAccords; k++)
        if (t[k].sceau == sceau) return k;
    return -1;
}

short RechercheDiagrammeAccordParSceau(uint32_t sceau, int32_t neck)
{
    const DiagrammeAccord* t = Table();
    for (short k = 0; t != nullptr && k < _GlobalNbAccords; k++)
        if (t[k].sceau == sceau && t[k].accord.neck == neck) return k;
    return -1;
}

short CvtDefAccordEnIndexBibliotheque(const DefAccord* accord, short* decalage)
{
    return CvtDefAccordEnIndexDiagramme(accord, Table(), _GlobalNbAccords, decalage);
}

uint32_t ScelleDiagrammeEditeAccord(const DiagrammeAccord* d)
{
    uint8_t octets[2];
    BeginScellement();
    Octets16(octets, int32_t(uint32_t(d->accord.neck) >> 16));
    AddScellement(octets, 2);
    const uint8_t racine[2] = {uint8_t(d->accord.pas), d->accord.alteration};
    AddScellement(racine, 2);
    for (int16_t code : {d->accord.tierce, d->accord.septieme, d->accord.quinte, d->accord.neuvieme}) {
        Octets16(octets, code);
        AddScellement(octets, 2);
    }
    AddScellement(&d->accord.litteral, 1);
    AddScellement(d->frettes, kMarquesDiagramme);
    const int nb = std::clamp<int>(d->nbBarres, 0, kItemsDiagramme);
    const uint8_t frette[2] = {d->premiereFrette, d->nbBarres};
    AddScellement(frette, 2);
    for (int k = 0; k < nb; k++) AddScellement(d->barres[k].octets, 3);
    return EndScellement();
}

short GetNbCordesDefAccord(const DefAccord* accord)
{
    if (accord->neck == 0) return 6;
    const int n = GetNbCordesNeck(accord->neck);
    return short(n < 0 ? 6 : n);
}

short GetNbCordesDiagrammeAccord(short index)
{
    const DiagrammeAccord* d = GetDiagrammeAccord(index);
    return d != nullptr ? GetNbCordesDefAccord(&d->accord) : 6;
}

short RecherchePremiereCaseDiagramme(const int8_t marques[kMarquesDiagramme], uint8_t premiereFrette, int nbItems,
                                     const Barre* items, short corde)
{
    if (corde < 0 || corde >= kMarquesDiagramme) return -1;
    if (marques[corde] == 'x' || marques[corde] == 'X') return -1;
    int haute = -1;
    for (int k = 0; k < std::clamp(nbItems, 0, kItemsDiagramme); k++) {
        const uint8_t* b = items[k].octets;
        if (b[1] <= corde && corde <= b[2]) haute = std::max<int>(haute, b[0]);
    }
    return short(haute < 0 ? 0 : haute + premiereFrette);
}

short RecherchePremiereCase(short index, short corde)
{
    const DiagrammeAccord* d = GetDiagrammeAccord(index);
    if (d == nullptr) return -1;
    return RecherchePremiereCaseDiagramme(d->frettes, d->premiereFrette, d->nbBarres, d->barres, corde);
}

std::vector<uint8_t> EcritBibliothequeAccords(const DiagrammeAccord* diagrammes, int nombre, uint16_t nomsLettres)
{
    std::vector<uint8_t> out;
    Pousse16(&out, 512);
    Pousse16(&out, nombre);
    Pousse16(&out, nomsLettres);
    std::vector<int32_t> definis;
    for (int k = 0; k < nombre; k++) {
        const DiagrammeAccord& d = diagrammes[k];
        const DefAccord& a = d.accord;
        const Neck* neck = GetNeck(RechercheIndexNeck(a.neck));
        const bool definir = neck != nullptr && std::find(definis.begin(), definis.end(), a.neck) == definis.end();
        Pousse32(&out, a.neck);
        out.push_back(definir ? 1 : 0);
        if (definir) {
            definis.push_back(a.neck);
            PousseTexte(&out, neck->nom2, sizeof neck->nom2);
            PousseTexte(&out, neck->texte2, sizeof neck->texte2);
            PousseTexte(&out, neck->nom1, sizeof neck->nom1);
            PousseTexte(&out, neck->texte1, sizeof neck->texte1);
            Pousse16(&out, neck->octetSupplementaire);
            Pousse16(&out, uint8_t(neck->styleLabels));
            Pousse16(&out, neck->nbCordes);
            for (int c = 0; c < neck->nbCordes; c++) {
                Pousse16(&out, neck->cordes[c].hauteurVide);
                Pousse16(&out, neck->cordes[c].caseHaute);
                Pousse16(&out, neck->cordes[c].premiereCase);
            }
        }
        out.push_back(uint8_t(a.pas));
        out.push_back(a.alteration);
        // The stored order of the codes is third, fifth, seventh, ninth.
        for (int16_t code : {a.tierce, a.quinte, a.septieme, a.neuvieme}) out.push_back(uint8_t(code));
        out.push_back(uint8_t((a.litteral & 1) | (a.renversement << 1)));
        out.push_back(uint8_t(a.octave));
        PousseTexte(&out, a.texte, sizeof a.texte);
        for (int8_t m : d.frettes) out.push_back(uint8_t(m));
        out.push_back(d.premiereFrette);
        out.push_back(d.prefere);
        out.push_back(d.mobile);
        const int nb = std::clamp<int>(d.nbBarres, 0, kItemsDiagramme);
        out.push_back(uint8_t(nb));
        for (int b = 0; b < nb; b++) out.insert(out.end(), d.barres[b].octets, d.barres[b].octets + 3);
    }
    Pousse16(&out, kFinBibliothequeAccords);
    return out;
}
