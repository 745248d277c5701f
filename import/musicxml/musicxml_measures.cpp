// Measures and everything in them that is not a note: one walk over every measure of every part
// gives each child its place in time (written on the notes for the note pass), measures the bars
// and gathers the measure events; the bars are then made, and the events sorted and applied:
// keys, clefs, time signatures, bar lines, repeats and endings, and the directions (jumps,
// dynamics, wedges, pedals, octave shifts, tempo).
#include "import/musicxml/musicxml_internal.h"

#include "platform/core/string_utils.h"
#include "platform/graphics/zoom.h"
#include "playback/performance/dynamics.h"
#include "playback/performance/tempo.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/key_clef_setting.h"
#include "score/editing/measure_insertion.h"
#include "score/editing/part_groups.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/native/native_staff_records.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kTagEvents = FourCC('a', 't', 't', 'c');

// Lengths a document may state: a note or a forward of more than this, or a measure whose content
// runs past the larger bound, is read at the bound (a fuzzed duration must not make bars of
// billions of units).
constexpr int32_t kDureeMaxNote = 16 * kDureeRonde;
constexpr int32_t kPositionMax = 64 * kDureeRonde;

// Clef types past G (1), F (2) and C (3) draw the neutral clef.
constexpr int32_t kCleNeutrePercussion = 4;
constexpr int32_t kCleNeutreTablature = 5;
constexpr int32_t kCleNeutreAucune = 6;

int32_t ArrondiFacteur(float facteur, int32_t v) { return int32_t(std::floor(double(facteur) * v + 0.5)); }

// A `duration` in units, unrounded: values no unit count holds (a 1024th is 157.5 units) are
// rounded only where they are placed, so that a measure of them adds up to its length.
double Converti(float facteur, const XMLElement* duree, int32_t divisions)
{
    int32_t d = XMLGetTextLong(duree);
    if (d == kXMLLongAbsent || d < 0) return 0;
    if (divisions <= 0) divisions = kDivisionsParDefaut;
    double u = double(facteur) * double(d) * kDureeNoire / divisions;
    return u > kDureeMaxNote ? kDureeMaxNote : u;
}

int32_t Place(double position) { return int32_t(std::floor(position + 0.5)); }

// A tuplet's notes in divisions that cannot hold them (three triplet sixteenths at 256 divisions
// written 42, 43 and 43) take the length their value implies and the start of its grid in the
// measure, where the file's start and end each lie within a division of them: left at the
// file's rounding, their heads fell off the tuplet's grid, and the drawing, finding no value for
// such lengths, piled them up. The file's own timeline goes on unchanged, so nothing drifts.
void AjusteNuplet(int32_t valeur, double division, double debut, double exacte, int32_t* place, int32_t* duree)
{
    if (valeur <= 0 || division <= 0 || debut < 0 || (*duree == valeur && *place % valeur == 0)) return;
    const double grille = std::floor(debut / valeur + 0.5) * valeur;
    if (std::fabs(grille - debut) >= division || std::fabs(grille + valeur - (debut + exacte)) >= division) return;
    *place = int32_t(grille);
    *duree = valeur;
}

short AjouteEvent(Handle events, int32_t type, int32_t part, int32_t bar, int32_t position, int32_t divisions,
                  XMLElement* element)
{
    XMLEvent e = {type, part, bar, position, divisions, element};
    return PtrAndHandMem(&e, events, sizeof e) == noErr ? 1 : 0;
}

int CompareEvents(const void* a, const void* b)
{
    return ClasseEvents(static_cast<const XMLEvent*>(a), static_cast<const XMLEvent*>(b));
}

// ----- key -----

void TonaliteDeKey(const XMLElement* key, Tonalite* t)
{
    std::memset(t, 0, sizeof *t);
    int32_t quintes = XMLNombreEnfant(key, "fifths", 0);
    const char* mode = XMLGetChildText(key, "mode");
    bool mineur = mode != nullptr && stricmp(mode, "minor") == 0;
    static const int8_t degreMajeur[15] = {0, 4, 1, 5, 2, 6, 3, 0, 4, 1, 5, 2, 6, 3, 0};
    static const int8_t altMajeur[15] = {3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 1, 1};
    static const int8_t degreMineur[15] = {5, 2, 6, 3, 0, 4, 1, 5, 2, 6, 3, 0, 4, 1, 5};
    static const int8_t altMineur[15] = {3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1};
    t->mode = mineur ? 0 : 1;
    if (quintes >= -7 && quintes <= 7) {
        t->degreTonique = mineur ? degreMineur[quintes + 7] : degreMajeur[quintes + 7];
        t->alterationTonique = mineur ? altMineur[quintes + 7] : altMajeur[quintes + 7];
    } else {
        t->degreTonique = 0;
        t->alterationTonique = 2;
    }
    CalculeArmureFnFondamentaleEtMode(t);
    if (XMLNombreEnfant(key, "cancel", 0) != 0) t->politiqueBecarres = 1;
    // Non-traditional keys: key-step and key-alter pairs override single degrees.
    for (int32_t k = 0; k < key->nbChildren; k++) {
        const XMLElement* c = key->children[k];
        if (std::strcmp(c->name, "key-step") != 0) continue;
        const char* s = XMLGetText(c);
        int32_t degre = s != nullptr ? XMLEtapeDiatonique(s[0]) : -1;
        if (degre < 0) continue;
        uint8_t code = 2;
        for (int32_t j = k + 1; j < key->nbChildren && std::strcmp(key->children[j]->name, "key-step") != 0; j++) {
            if (std::strcmp(key->children[j]->name, "key-alter") != 0) continue;
            int32_t a = XMLGetTextLong(key->children[j]);
            switch (a) {
            case 0: code = 2; break;
            case 1: code = 1; break;
            case 2: code = 4; break;
            case -1: code = 3; break;
            case -2: code = 5; break;
            default: break;
            }
        }
        // In the key record 0 is "none": a natural degree stays without accidental.
        t->alterations[degre] = code == 2 ? 0 : code;
    }
}

void AppliqueKey(DialogPartition* document, Handle barMap, const XMLEvent* e, const XMLElement* key, int32_t temps)
{
    PartitionHandle score = XMLGetPartition(document);
    short bar = GetOrCreateBar(document, barMap, temps);
    if (bar < 0) return;
    Tonalite t;
    TonaliteDeKey(key, &t);
    // A key with a number is that staff's only; without one it is every staff's of the part.
    int32_t numero = XMLGetAttributeLong(key, "number");
    for (const PorteeReg* r = XMLPremierPorteeReg(); r != nullptr; r = r->suivant) {
        if (r->part != e->part || (numero != kXMLLongAbsent && r->staff != numero - 1)) continue;
        FixeVisibleMesure(score, r->portee, bar, 2, 2);
        FixeTonaliteMesure(score, r->portee, bar, &t, 0);
    }
}

void AppliqueClef(DialogPartition* document, Handle barMap, const XMLEvent* e, const XMLElement* clef, int32_t temps)
{
    const char* signe = XMLGetChildText(clef, "sign");
    if (signe == nullptr) return;
    PartitionHandle score = XMLGetPartition(document);
    short bar = GetOrCreateBar(document, barMap, temps);
    if (bar < 0) return;
    int32_t numero = XMLGetAttributeLong(clef, "number");
    int32_t staff = numero == kXMLLongAbsent ? 0 : numero - 1;
    Clef c;
    std::memset(&c, 0, sizeof c);
    int32_t ligne = XMLNombreEnfant(clef, "line", kXMLLongAbsent);
    bool aLigne = ligne != kXMLLongAbsent && ligne > -10 && ligne < 20;
    // Signs without pitch (percussion, TAB, none and any other) are neutral clefs, centred on the
    // staff and read as the treble clef; each keeps a type of its own so that a change between
    // them is a change. "none" shows no clef.
    bool montre = true;
    c.type = kCleNeutrePercussion;
    if (stricmp(signe, "G") == 0) {
        c.type = 1;
        if (aLigne) c.decalageLigne = int8_t(ligne - 2);
    } else if (stricmp(signe, "F") == 0) {
        c.type = 2;
        if (aLigne) c.decalageLigne = int8_t(ligne - 4);
    } else if (stricmp(signe, "C") == 0) {
        c.type = 3;
        if (aLigne) c.decalageLigne = int8_t(ligne - 3);
    } else if (stricmp(signe, "TAB") == 0) {
        c.type = kCleNeutreTablature;
    } else if (stricmp(signe, "none") == 0) {
        c.type = kCleNeutreAucune;
        montre = false;
    }
    int32_t octave = XMLNombreEnfant(clef, "clef-octave-change", 0);
    if (octave >= -3 && octave <= 3 && c.type <= 3) c.decalageOctave = int8_t(octave);
    c.noteReference = uint8_t(CvtClefEnNoteDeBase(&c));
    for (const PorteeReg* r = XMLPremierPorteeReg(); r != nullptr; r = r->suivant) {
        if (r->part != e->part || r->staff != staff) continue;
        FixeClefMesure(score, r->portee, bar, &c, 0);
        FixeVisibleMesure(score, r->portee, bar, montre ? 1 : 0, 1);
    }
}

// A bar of the signature's length takes it whole; a pickup or an incomplete bar keeps its real
// length and grouping and shows the written signature.
void PrendSignature(DivisionTemporelle* d, const DivisionTemporelle& lu)
{
    if (GetDureeDivision(d) == GetDureeDivision(&lu)) *d = lu;
    else XMLMontreSignature(d, lu);
}

void AppliqueTime(DialogPartition* document, Handle barMap, const XMLElement* time, int32_t temps)
{
    PartitionHandle score = XMLGetPartition(document);
    short bar = GetOrCreateBar(document, barMap, temps);
    if (bar < 0) return;
    DivisionTemporelle lu, actuel;
    GetDivisionFromXMLTime(time, &lu);
    CvtMesureEnDivisionTemporelle(score, bar, &actuel);
    DivisionTemporelle d = actuel;
    PrendSignature(&d, lu);
    FixeDivisionMesurePartition(score, bar, &d, 1, 0, 1);
    FixeVisibleMesure(score, nullptr, bar, 4, 4);
}

// ----- bar lines -----

void AppliqueBarline(DialogPartition* document, Handle barMap, const XMLEvent* e, int32_t temps)
{
    PartitionHandle score = XMLGetPartition(document);
    const XMLElement* barline = e->element;
    const BarXML& b = XMLGetBars(barMap)[e->bar];
    int32_t t;
    if (XMLAttributEgal(barline, "location", "right")) {
        t = b.debut + b.longueur - 2;
    } else if (XMLAttributEgal(barline, "location", "left")) {
        t = b.debut;
    } else {
        short m = GetOrCreateBar(document, barMap, temps);
        if (m < 0) return;
        t = CvtMesureEnTemps(score, m);
    }
    for (int32_t k = 0; k < barline->nbChildren; k++) {
        const XMLElement* c = barline->children[k];
        short sorte = -1;
        if (std::strcmp(c->name, "bar-style") == 0) {
            const char* s = XMLGetText(c);
            if (s == nullptr) continue;
            if (std::strcmp(s, "light-heavy") == 0) sorte = 2;
            else if (std::strcmp(s, "heavy-light") == 0) sorte = 1;
            else if (std::strcmp(s, "light-light") == 0) sorte = 6;
            else if (std::strcmp(s, "dotted") == 0 || std::strcmp(s, "dashed") == 0) sorte = 8;
            else if (std::strcmp(s, "heavy") == 0 || std::strcmp(s, "heavy-heavy") == 0) sorte = 7;
            else if (std::strcmp(s, "none") == 0) sorte = 5;  // the hidden bar line
            if (sorte >= 0) AjouteRupture(score, sorte, t);
        } else if (std::strcmp(c->name, "segno") == 0) {
            AjouteRupture(score, 11, t);
        } else if (std::strcmp(c->name, "coda") == 0) {
            AjouteRupture(score, 12, t);
        } else if (std::strcmp(c->name, "ending") == 0) {
            const char* type = XMLGetAttributeValue(c, "type");
            if (type != nullptr && std::strcmp(type, "start") == 0) {
                short i = AjouteRupture(score, 9, t);
                Rupture* r = i >= 0 ? GetRuptures(score) : nullptr;
                if (r == nullptr) continue;
                std::memset(r[i].passagesVolta, 0, sizeof r[i].passagesVolta);
                r[i].regle = kRegleVolta;
                r[i].nbPassages = 0;
                r[i].compteur = 0;
                if (const char* numeros = XMLGetAttributeValue(c, "number")) {
                    for (const char* q = numeros; *q != 0;) {
                        char* fin = nullptr;
                        long n = std::strtol(q, &fin, 10);
                        if (fin == q) {
                            q++;
                            continue;
                        }
                        if (n >= 1 && n <= 15) r[i].passagesVolta[n - 1] = 1;
                        q = fin;
                    }
                }
            } else if (type != nullptr && std::strcmp(type, "stop") == 0) {
                AjouteRupture(score, 10, t);
            }
        } else if (std::strcmp(c->name, "repeat") == 0) {
            const char* direction = XMLGetAttributeValue(c, "direction");
            if (direction == nullptr || std::strcmp(direction, "forward") == 0) {
                AjouteRupture(score, 3, t);
            } else if (std::strcmp(direction, "backward") == 0) {
                short i = AjouteRupture(score, 4, t);
                Rupture* r = i >= 0 ? GetRuptures(score) : nullptr;
                if (r == nullptr) continue;
                // "times" counts every pass of the section, the record the passes after the first
                // (its "$P" shows them plus one): a plain repeat plays twice and shows no count.
                int32_t fois = XMLGetAttributeLong(c, "times");
                if (fois == kXMLLongAbsent || fois < 1) fois = 2;
                if (fois > 100) fois = 100;
                r[i].nbPassages = int16_t(fois - 1);
                if (fois >= 3) strnzcpy(r[i].texte, "x$P", sizeof r[i].texte);
                else r[i].texte[0] = 0;
            }
        }
    }
}

// Each multi-measure rest of the file is grouped alone: the pages group runs of empty measures,
// and a break after the measure before each group and after its last measure keeps a group from
// running into empty measures or another group beside it.
void SepareSilencesMultiples(PartitionHandle score, const std::vector<std::pair<int32_t, int32_t>>& groupes)
{
    EltMesure* table = (*score)->tabEltMesure != nullptr ? *(*score)->tabEltMesure : nullptr;
    const int32_t nb = std::min<int32_t>((*score)->nbEltMesure, (*score)->nbMesures);
    if (table == nullptr) return;
    for (const auto& [premiere, compte] : groupes) {
        const int32_t derniere = std::min(premiere + compte - 1, nb - 1);
        if (premiere > 0 && premiere - 1 < nb) table[premiere - 1].quatriemeCoupure = 1;
        if (derniere >= 0) table[derniere].quatriemeCoupure = 1;
    }
}

// A bar that states no signature shows the one in force and no signature of its own: a chorale's
// phrase split into a bar of 3 and a bar of 1 in 4/4 stays in 4/4 (the bars keep their lengths).
// Bar k is record k here: no bar has been split yet.
void MontreSignaturesEnVigueur(PartitionHandle score, const std::vector<const XMLElement*>& signatures, int32_t n)
{
    EltMesure* e = (*score)->tabEltMesure != nullptr ? *(*score)->tabEltMesure : nullptr;
    if (e == nullptr) return;
    n = std::min<int32_t>({n, int32_t(signatures.size()), (*score)->nbEltMesure});
    bool enVigueur = false;
    DivisionTemporelle lu;
    for (int32_t k = 0; k < n; k++) {
        if (signatures[size_t(k)] != nullptr) {
            GetDivisionFromXMLTime(signatures[size_t(k)], &lu);
            enVigueur = true;
            continue;
        }
        if (!enVigueur) continue;
        PrendSignature(&e[k].division, lu);
        e[k].divisionAffichee = 0;
    }
    SetTabEltMesureModifie(score, kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);
}

// ----- directions -----

// A sound's tempo (quarters a minute) that no mark shows sets the tempo at its place all the same,
// through a hidden tempo mark: objects of the staff from `depuis` on are the marks of its own
// direction, and one of them that is a tempo mark already plays it.
void TempoSonore(const XMLElement* sound, PorteeHandle staff, int32_t temps, int32_t depuis)
{
    const double tempo = sound != nullptr ? XMLGetAttributeFloat(sound, "tempo") : kXMLFloatAbsent;
    if (staff == nullptr || tempo == kXMLFloatAbsent || !(tempo > 0)) return;
    for (int32_t k = depuis < 0 ? 0 : depuis; k < (*staff)->nbDynamiques; k++) {
        const Dynamique* d = XMLGetDynamique(staff, k);
        if (d != nullptr && d->sorte == kSorteDynamiqueTempo) return;
    }
    Dynamique* d = XMLGetDynamique(staff, XMLNouvelleDynamique(staff, kSorteDynamiqueTempo));
    if (d == nullptr) return;
    DynVisible(*d) = 0;
    d->tempsDebut = temps;
    d->tempsFin = temps + kDureeNoire;
    d->valeur32 = uint32_t(kDureeNoire);
    d->valeur16 = 0;
    d->valeurA = 100;
    InjecteTempoDansDynamique(d, float(tempo));
}

Rupture* Record(PartitionHandle score, short index)
{
    Rupture* r = index >= 0 ? GetRuptures(score) : nullptr;
    return r != nullptr && index < (*score)->nbRuptures ? &r[index] : nullptr;
}

}  // namespace

void ProcessDirection(DialogPartition* document, Handle barMap, const XMLEvent* e)
{
    PartitionHandle score = XMLGetPartition(document);
    const XMLElement* direction = e->element;
    int32_t voix = XMLNombreEnfant(direction, "voice", 1) - 1;
    int32_t staffNo = XMLNombreEnfant(direction, "staff", 1) - 1;
    short placement = XMLGetPlacement(direction);
    PorteeHandle staff = XMLGetPorteeFromId(e->part, staffNo, voix, -1);
    if (staff == nullptr) return;
    int32_t temps = XMLGetBars(barMap)[e->bar].debut + e->position;

    // Jumps and marks of the sound child.
    short fait = -1, segno = -1;
    if (const XMLElement* sound = XMLEnfant(direction, "sound")) {
        int32_t seulement = XMLGetAttributeLong(sound, "time-only");
        if (const char* v = XMLGetAttributeValue(sound, "segno")) {
            short n = GetValueFromJumpDict("SEGN", v);
            fait = segno = AjouteRupture(score, 11, temps);
            if (Rupture* r = Record(score, fait)) {
                r->texte[0] = 0;
                r->action = kActionSegno;
                r->cible = n;
            }
        }
        if (const char* v = XMLGetAttributeValue(sound, "coda")) {
            short n = GetValueFromJumpDict("CODA", v);
            short i = segno;
            if (i < 0) {
                i = AjouteRupture(score, 12, temps);
                if (Rupture* r = Record(score, i)) r->texte[0] = 0;
            }
            if (Rupture* r = Record(score, i)) {
                r->action = kActionCoda;
                r->cible = n;
            }
            fait = i;
        }
        struct Saut {
            const char* attribut;
            const char* cle;
            short sorte;
        };
        static const Saut sauts[] = {{"dalsegno", "SEGN", 16}, {"tocoda", "CODA", 14}, {"dacapo", "CAPO", 15}, {"fine", "FINE", 13}};
        for (const Saut& s : sauts) {
            const char* v = XMLGetAttributeValue(sound, s.attribut);
            if (v == nullptr) continue;
            short n = GetValueFromJumpDict(s.cle, v);
            short i = AjouteRupture(score, s.sorte, temps);
            if (Rupture* r = Record(score, i)) {
                r->texte[0] = 0;
                r->cible = n;
                if (s.sorte == 16) r->al = 2;
                fait = i;
            }
        }
        if (seulement != kXMLLongAbsent && seulement > 0 && seulement < 100)
            if (Rupture* r = Record(score, fait)) {
                r->regle = kRegleChaque;
                r->nbPassages = int16_t(seulement);
            }
    }

    const int32_t objetsAvant = (*staff)->nbDynamiques;
    const XMLElement* metronome = nullptr;
    const char* motsMetronome = nullptr;
    for (int32_t k = 0; k < direction->nbChildren; k++) {
        const XMLElement* dt = direction->children[k];
        if (std::strcmp(dt->name, "direction-type") != 0) continue;
        for (int32_t j = 0; j < dt->nbChildren; j++) {
            XMLElement* c = dt->children[j];
            short place = XMLGetPlacement(c);
            if (place < 0) place = placement;
            if (std::strcmp(c->name, "dynamics") == 0) {
                XMLProcessDynamic(c, staff, temps, -1, e->divisions, place);
            } else if (std::strcmp(c->name, "wedge") == 0) {
                XMLProcessWedge(c, staff, temps, -1, e->divisions, place);
            } else if (std::strcmp(c->name, "pedal") == 0) {
                XMLProcessPedal(c, staff, temps, -1, e->divisions, place);
            } else if (std::strcmp(c->name, "octave-shift") == 0) {
                XMLProcessOctaveShift(c, staff, temps, -1, e->divisions, place);
            } else if (std::strcmp(c->name, "bracket") == 0 || std::strcmp(c->name, "dashes") == 0) {
                XMLProcessLigneDirection(c, staff, temps, e->divisions, place);
            } else if (std::strcmp(c->name, "metronome") == 0) {
                metronome = c;
            } else if (std::strcmp(c->name, "words") == 0) {
                const char* mots = XMLGetText(c);
                if (metronome != nullptr) {
                    motsMetronome = mots;
                } else if (Rupture* r = Record(score, fait)) {
                    strnzcpy(r->texte, mots != nullptr ? mots : "", sizeof r->texte);
                    if ((r->action == kActionDaCapo || r->action == kActionDalSegno) && mots != nullptr) {
                        if (stristr(mots, "fine") != nullptr) r->al = 2;
                        if (stristr(mots, "coda") != nullptr) r->al = 1;
                    }
                } else {
                    XMLProcessWord(c, staff, temps, e->divisions, place);
                }
            } else if (std::strcmp(c->name, "rehearsal") == 0) {
                XMLProcessRehearsal(c, staff, temps, e->divisions, place);
            } else if (std::strcmp(c->name, "segno") == 0 || std::strcmp(c->name, "coda") == 0) {
                bool estSegno = c->name[0] == 's';
                short i = fait >= 0 ? fait : AjouteRupture(score, estSegno ? 11 : 12, temps);
                if (Rupture* r = Record(score, i)) {
                    if (estSegno) strnzcpy(r->texte, r->cible != 0 ? "$S$N" : "$S", sizeof r->texte);
                    else strnzcpy(r->texte, r->cible != 0 ? "$C$N" : "$C", sizeof r->texte);
                }
            } else if (std::strcmp(c->name, "image") == 0) {
                XMLProcessLocalImage(document, c, staff, temps, -1, e->divisions, place);
            }
        }
    }

    // The sound's dynamics is the level the direction plays at, whatever its marks show, and its
    // tempo the tempo when no words or metronome show it.
    if (const XMLElement* sound = XMLEnfant(direction, "sound")) {
        XMLNiveauSonore(sound, staff, temps, objetsAvant);
        if (metronome == nullptr) TempoSonore(sound, staff, temps, objetsAvant);
    }

    if (metronome != nullptr) {
        float x = 0, y = 0, dx = 0;
        // A tempo mark that says nowhere where it goes stands above the staff, as tempo marks do.
        short place = XMLGetPlacement(metronome);
        if (place < 0) place = placement < 0 ? 1 : placement;
        XMLCalculePosXY(metronome, staff, -1, temps, e->divisions, &x, &y, place, &dx);
        int32_t i = XMLNouvelleDynamique(staff, 22);
        Dynamique* d = XMLGetDynamique(staff, i);
        if (d == nullptr) return;
        d->tempsDebut = int32_t(x);
        d->tempsFin = int32_t(x) + 20160;
        d->position1 = int32_t(y);
        d->position2 = int32_t(y) + 16;
        d->valeurs2048[0] = d->valeurs2048[1] = int16_t(dx < -32767 ? -32767 : dx > 32767 ? 32767 : std::lround(dx));
        const char* unite = XMLGetChildText(metronome, "beat-unit");
        const int32_t base = unite != nullptr ? XMLNoteNameToDuration(unite) : kDureeNoire;
        // The dots right after the first unit lengthen it: a dotted quarter is 1.5 quarters.
        int32_t duree = base;
        bool apresUnite = false;
        for (int32_t k = 0, ajout = base; k < metronome->nbChildren; k++) {
            const char* nom = metronome->children[k]->name;
            if (std::strcmp(nom, "beat-unit") == 0) {
                if (apresUnite) break;
                apresUnite = true;
            } else if (apresUnite && std::strcmp(nom, "beat-unit-dot") == 0) {
                ajout /= 2;
                duree += ajout;
            } else if (apresUnite) {
                break;
            }
        }
        // The sound's tempo counts quarters per minute; the figure's value counts its unit.
        double tempo = kXMLFloatAbsent;
        if (const XMLElement* sound = XMLEnfant(direction, "sound")) {
            tempo = XMLGetAttributeFloat(sound, "tempo");
            if (tempo != kXMLFloatAbsent) tempo = tempo * kDureeNoire / duree;
        }
        if (tempo == kXMLFloatAbsent) {
            if (const char* pm = XMLGetChildText(metronome, "per-minute")) tempo = std::atof(pm);
        }
        if (tempo == kXMLFloatAbsent || !(tempo > 0)) {
            // A mark without a tempo (one unit set equal to another) keeps the tempo in force.
            float noires = GetTempoFinPartition(XMLGetPartition(document));
            int32_t avant = -1;
            for (int32_t k = 0; k < i; k++) {
                const Dynamique* p = XMLGetDynamique(staff, k);
                if (p != nullptr && p->sorte == kSorteDynamiqueTempo && p->tempsDebut <= d->tempsDebut &&
                    p->tempsDebut >= avant) {
                    avant = p->tempsDebut;
                    noires = CvtDynamiqueEnTempoALaNoire(p);
                }
            }
            tempo = double(noires) * kDureeNoire / duree;
        }
        // The tempo counts beat units per minute (with its hundredths); playback turns it into
        // quarters from the beat unit's length in time units. The figure "unit = n" is drawn only
        // when the document names the unit.
        InjecteTempoDansDynamique(d, float(tempo));
        d->valeur32 = uint32_t(duree);
        d->valeur16 = unite != nullptr ? 1 : 0;
        d->valeurA = 100;
        // The words stand before the figure: the object draws the figure and its value itself
        // right after its text, so a unit written into the text as well would show twice, and the
        // words end with a space that keeps them off the figure.
        if (motsMetronome != nullptr) {
            strnzcpy(d->texte, motsMetronome, sizeof d->texte);
            if (d->valeur16 != 0) strnzcat(d->texte, " ", sizeof d->texte);
        }
    }
}

void XMLApplyEvents(DialogPartition* document, Handle barMap, XMLEvent* events, int32_t count)
{
    for (int32_t k = 0; k < count; k++) {
        XMLEvent e = events[k];
        if (e.bar < 0 || e.bar >= XMLNbBars(barMap)) continue;
        int32_t temps = XMLGetBars(barMap)[e.bar].debut + e.position;
        switch (e.type) {
        case kEvtDirection: ProcessDirection(document, barMap, &e); break;
        case kEvtPrint: ProcessPrint(document, barMap, &e); break;
        case kEvtHarmony: XMLProcessHarmony(document, barMap, &e); break;
        case kEvtBarline: AppliqueBarline(document, barMap, &e, temps); break;
        case kEvtSound:
            // A sound standing in the measure sets the part's level and the tempo (its first
            // staff's marks serve the part's other staves).
            if (PorteeHandle staff = XMLGetPorteeFromId(e.part, 0, 0, -1)) {
                XMLNiveauSonore(e.element, staff, temps, (*staff)->nbDynamiques);
                TempoSonore(e.element, staff, temps, (*staff)->nbDynamiques);
            }
            break;
        case kEvtAttributes:
            for (int32_t j = 0; j < e.element->nbChildren; j++) {
                const XMLElement* c = e.element->children[j];
                if (std::strcmp(c->name, "key") == 0) AppliqueKey(document, barMap, &e, c, temps);
                else if (std::strcmp(c->name, "clef") == 0) AppliqueClef(document, barMap, &e, c, temps);
                else if (std::strcmp(c->name, "time") == 0) AppliqueTime(document, barMap, c, temps);
                // transpose: the instruments carry their transposition
            }
            break;
        default: break;
        }
    }
}

void XMLChoisitPorteesRuptures(PartitionHandle score)
{
    // With several staves the repeat and jump texts and the volta lines show over the top staff
    // of the score and of each outermost bracketed group, as printed scores have them, and not
    // over every staff.
    if (score == nullptr || (*score)->nbPortees < 2) return;
    (*score)->rupturesPorteesChoisies = 1;
    for (int16_t i = 0; i < (*score)->nbPortees; i++) (*(*score)->portees[i])->montreRuptures = i == 0 ? 1 : 0;
    Handle h = (*score)->partGroups;
    const short n = GetNbPartGroups(h);
    const PartGroup* g = n > 0 ? reinterpret_cast<const PartGroup*>(*h) : nullptr;
    auto crochet = [](const PartGroup& x) { return x.sorte >= kPartGroupCrochet && x.sorte <= kPartGroupCrochetSimple; };
    for (short k = 0; k < n; k++) {
        if (!crochet(g[k]) || g[k].premierePortee < 0 || g[k].premierePortee >= (*score)->nbPortees) continue;
        bool dedans = false;
        for (short j = 0; j < n && !dedans; j++)
            dedans = j != k && crochet(g[j]) && g[j].premierePortee <= g[k].premierePortee &&
                     g[j].dernierePortee >= g[k].dernierePortee &&
                     (g[j].premierePortee < g[k].premierePortee || g[j].dernierePortee > g[k].dernierePortee || j < k);
        if (!dedans) (*(*score)->portees[g[k].premierePortee])->montreRuptures = 1;
    }
}

void XMLCreateMusicFrame(XMLDocument* tree, DialogPartition* document, Handle barMap)
{
    PartitionHandle score = XMLGetPartition(document);
    if (score == nullptr) return;
    if (XMLElement* reserve = XMLGetFirstElt(tree, "@reserved-pages")) {
        int32_t n = XMLGetTextLong(reserve);
        if (n != kXMLLongAbsent && n >= 0 && n < 100 && document->valeursFichier != nullptr)
            document->valeursFichier->misesEnPage[0].pagesBlanches = int16_t(n);
    }
    Handle events = NewHandleMem(0, kTagEvents);
    if (events == nullptr) return;

    // The signature each record states first (null for a record that states none): the records
    // after it that state none show it and run at their own length.
    std::vector<const XMLElement*> signatures(size_t(XMLNbBars(barMap)), nullptr);
    long nbParts = 0;
    XMLElement** parts = XMLGetElts(tree, "part-list/@score-part", &nbParts);
    for (long p = 0; p < nbParts; p++) {
        XMLElement* part = XMLGetPartParId(tree, XMLGetAttributeValue(parts[p], "id"));
        long nbMesures = 0;
        XMLElement** mesures = XMLGetMesuresPart(part, &nbMesures);
        int32_t divisions = kDivisionsParDefaut;
        float facteur = 1.0f;
        int32_t precedent = -1;
        for (long j = 0; j < nbMesures; j++) {
            XMLElement* m = mesures[j];
            int32_t ib = XMLIndexBarMesure(barMap, int32_t(j), m, precedent);
            if (ib < 0) continue;
            precedent = ib;
            double largeur = XMLGetAttributeFloat(m, "width");
            XMLSetBarWidth(ib, largeur);
            double position = 0, debutDernier = 0;
            // The written value, place and length of the latest note that is no chord member.
            int32_t valeurDernier = 0, placeDernier = 0, dureeDernier = 0;
            for (int32_t k = 0; k < m->nbChildren; k++) {
                XMLElement* c = m->children[k];
                const char* nom = c->name;
                // Rests and forwards lengthen the bar only up to its signature (see the fix-up).
                bool silence = false;
                if (std::strcmp(nom, "attributes") == 0) {
                    int32_t d = XMLNombreEnfant(c, "divisions", 0);
                    if (d > 0) divisions = d;
                    AjouteEvent(events, kEvtAttributes, int32_t(p), ib, position, divisions, c);
                    if (XMLElement* time = XMLEnfant(c, "time")) {
                        DivisionTemporelle dt;
                        GetDivisionFromXMLTime(time, &dt);
                        int32_t nominal = LMulDiv(kDureeRonde, dt.numerateur, dt.denominateur);
                        BarXML& b = XMLGetBars(barMap)[ib];
                        if (b.longueurNominale == 0) {
                            b.longueurNominale = nominal;
                            if (size_t(ib) < signatures.size()) signatures[size_t(ib)] = time;
                        } else if (nominal != b.longueurNominale && nominal > 0) {
                            facteur = float(b.longueurNominale) / float(nominal);
                        } else {
                            facteur = 1.0f;
                        }
                        b.denominateur = dt.denominateur;
                    }
                } else if (std::strcmp(nom, "direction") == 0) {
                    AjouteEvent(events, kEvtDirection, int32_t(p), ib, Place(position), divisions, c);
                } else if (std::strcmp(nom, "harmony") == 0) {
                    AjouteEvent(events, kEvtHarmony, int32_t(p), ib, Place(position), divisions, c);
                } else if (std::strcmp(nom, "figured-bass") == 0) {
                    AjouteEvent(events, kEvtFiguredBass, int32_t(p), ib, Place(position), divisions, c);
                } else if (std::strcmp(nom, "print") == 0) {
                    AjouteEvent(events, kEvtPrint, int32_t(p), ib, Place(position), divisions, c);
                } else if (std::strcmp(nom, "sound") == 0) {
                    AjouteEvent(events, kEvtSound, int32_t(p), ib, Place(position), divisions, c);
                } else if (std::strcmp(nom, "barline") == 0) {
                    AjouteEvent(events, kEvtBarline, int32_t(p), ib, Place(position), divisions, c);
                } else if (std::strcmp(nom, "grouping") == 0) {
                    AjouteEvent(events, kEvtGrouping, int32_t(p), ib, Place(position), divisions, c);
                } else if (std::strcmp(nom, "forward") == 0 || std::strcmp(nom, "backup") == 0) {
                    double d = Converti(facteur, XMLEnfant(c, "duration"), divisions);
                    position += nom[0] == 'f' ? d : -d;
                    silence = nom[0] == 'f';
                } else if (std::strcmp(nom, "note") == 0) {
                    const double exacte = Converti(facteur, XMLEnfant(c, "duration"), divisions);
                    const bool accord = XMLEnfant(c, "chord") != nullptr;
                    const double debut = accord ? debutDernier : position;
                    silence = XMLEnfant(c, "rest") != nullptr;
                    // The sounding length is the span between the rounded start and end.
                    int32_t D = Place(debut + exacte) - Place(debut);
                    int32_t W = 0;
                    if (const char* type = XMLGetChildText(c, "type")) {
                        W = XMLNoteNameToDuration(type);
                        int32_t ajout = W;
                        for (int32_t q = 0; q < c->nbChildren; q++)
                            if (std::strcmp(c->children[q]->name, "dot") == 0) {
                                ajout /= 2;
                                W += ajout;
                            }
                    }
                    bool nuplet = false, nupletEntier = false;
                    if (XMLElement* tm = XMLEnfant(c, "time-modification")) {
                        int32_t A = XMLNombreEnfant(tm, "actual-notes", 3);
                        int32_t N = XMLNombreEnfant(tm, "normal-notes", 2);
                        if (A < 1 || A > 63) A = 3;  // the descriptor holds up to 63 notes
                        if (N < 1 || N > 15) N = 2;
                        XMLAddUserAttrLong(c, "zqtuplet", N + 100 * A);
                        // Only a value the units hold whole has a grid to stand on.
                        nupletEntier = (int64_t(N) * W) % A == 0 && facteur == 1.0f;
                        W = int32_t(int64_t(N) * W / A);
                        nuplet = true;
                    }
                    W = ArrondiFacteur(facteur, W);
                    // The duration is the time; a written value that disagrees (swung or
                    // shortened notes) stays the drawn one, through a tuplet ratio that shows
                    // no number when the two lengths are in a small ratio.
                    if (D != 0 && W != 0 && D != W && !nuplet && XMLEnfant(c, "rest") == nullptr) {
                        const int64_t g = std::gcd(int64_t(W), int64_t(D));
                        const int64_t a = W / g, b = D / g;
                        if (a >= 1 && a <= 15 && b >= 1 && b <= 15 && a != b) {
                            XMLAddUserAttrLong(c, "zqtuplet", int32_t(b + 100 * a));
                            XMLAddUserAttrLong(c, "zqsanschiffre", 1);
                        }
                    }
                    int32_t P = Place(debut < 0 ? 0 : debut);
                    if (nupletEntier) AjusteNuplet(W, double(facteur) * kDureeNoire / divisions, debut, exacte, &P, &D);
                    // A chord member of its chord's written value lasts as the chord does: some
                    // writers give the members of a triplet chord another duration than its first
                    // note, and each became a note of its own beside the chord, its stem and
                    // flags drawn over the heads.
                    if (accord && W != 0 && W == valeurDernier && dureeDernier != 0) {
                        P = placeDernier;
                        D = dureeDernier;
                    } else if (!accord) {
                        valeurDernier = W;
                        placeDernier = P;
                        dureeDernier = D;
                    }
                    XMLAddUserAttrLong(c, "zqdur", D);
                    if (D == 0 && W != 0) XMLAddUserAttrLong(c, "zqdispdur", W);
                    XMLAddUserAttrLong(c, "zqpos", P);
                    if (!accord) {
                        debutDernier = position;
                        position += exacte;
                    }
                    XMLAddUserAttrLong(c, "curdiv", divisions);
                }
                if (position < 0) position = 0;
                if (position > kPositionMax) position = kPositionMax;
                BarXML& b = XMLGetBars(barMap)[ib];
                int32_t& fin = silence ? b.longueurSilences : b.longueur;
                if (Place(position) > fin) fin = Place(position);
            }
        }
        XMLDisposeElts(mesures);
    }
    XMLDisposeElts(parts);

    // Fix-up: start times, lengths, beat-types carried over, multiple rests.
    int32_t n = XMLNbBars(barMap);
    if (n > kMaxMesures - 1) n = kMaxMesures - 1;
    FixeMesuresNonLues(XMLNbBars(barMap) - n);
    int32_t debut = 0, denominateur = 0, couverts = 0, nominale = 0;
    std::vector<std::pair<int32_t, int32_t>> groupes;   // the file's multi-measure rests: first bar, count
    for (int32_t k = 0; k < n; k++) {
        BarXML& b = XMLGetBars(barMap)[k];
        b.debut = debut;
        if (b.denominateur == 0) b.denominateur = int16_t(denominateur);
        else denominateur = b.denominateur;
        if (b.longueurNominale > 0) nominale = b.longueurNominale;
        // Rests make the bar as long as they reach within its signature: past it, where no note
        // of any part goes, they are an error of the document (a measure rest written twice), and
        // a bar made longer by them would leave every other part silent there.
        int32_t silences = b.longueurSilences;
        if (nominale > 0) silences = std::min(silences, std::max(nominale, b.longueur));
        b.longueur = std::max(b.longueur, silences);
        int32_t l = (b.longueur + kUnitesArrondiBar - 1) / kUnitesArrondiBar * kUnitesArrondiBar;
        if (l == 0) l = b.longueurNominale;
        if (l == 0) l = k > 0 ? XMLGetBars(barMap)[k - 1].longueur : kDureeRonde;
        b.longueur = l;
        int16_t compte = b.silenceMultiple;
        if (couverts > 0) {
            b.silenceMultiple = 1;
            couverts--;
        } else {
            b.silenceMultiple = 0;
            if (compte > 1) {
                couverts = compte - 1;
                groupes.push_back({k, compte});
            }
        }
        debut += l;
        if (debut > INT32_MAX / 2) debut = INT32_MAX / 2;
    }

    // The bars, in runs of equal length.
    Tonalite ut;
    std::memset(&ut, 0, sizeof ut);
    ut.mode = 1;
    ut.alterationTonique = 2;
    FixeTonaliteMesure(score, nullptr, 0, &ut, 0);
    DoDeleteMesures(score, 0, (*score)->nbMesures, 1, 1, 0xFFFF, 1);
    for (int32_t k = 0; k < n;) {
        int32_t fin = k + 1;
        while (fin < n && XMLGetBars(barMap)[fin].longueur == XMLGetBars(barMap)[k].longueur) fin++;
        DivisionTemporelle d;
        CalculeDivisionTemps(&d, XMLGetBars(barMap)[k].longueur, XMLGetBars(barMap)[k].denominateur);
        if (!InsereMesureChangeEchelleMesure(score, short(k), short(fin - k), 1, &d, 1)) break;
        FixeVisibleMesure(score, nullptr, short(k), 0, 7);
        for (int32_t j = k; j < fin; j++)
            if (XMLGetBars(barMap)[j].implicite) FixeEtatComptageMesurePartition(score, short(j), 1);
        k = fin;
    }
    SetTabEltMesureModifie(score, kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);
    for (short m = 0; m < (*score)->nbMesures; m++) FixeVisibleMesure(score, nullptr, m, 0, 7);
    // A part that states no clef is read in the treble clef its staves start with, which is
    // shown: the format's default.
    if ((*score)->nbMesures > 0) FixeVisibleMesure(score, nullptr, 0, 1, 1);
    if (n > 0 && (*score)->nbMesures > n) DoDeleteMesures(score, short((*score)->nbMesures - 1), 1, 1, 1, 0xFFFF, 1);
    SetTabEltMesureModifie(score, kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);
    MontreSignaturesEnVigueur(score, signatures, n);

    int32_t nbEvents = int32_t(GetTailleHandle(events) / sizeof(XMLEvent));
    if (nbEvents > 0) {
        std::qsort(*events, size_t(nbEvents), sizeof(XMLEvent), CompareEvents);
        XMLApplyEvents(document, barMap, reinterpret_cast<XMLEvent*>(*events), nbEvents);
    }
    LibereHandle(&events);

    XMLProcessCredits(document, tree);
    XMLAppliquePagination(document, barMap);
    XMLConvertFreeObjectsToDocumentInfo(document);
    XMLAppliquePagination(document, barMap);
    SepareSilencesMultiples(score, groupes);
    XMLProcessImages(document, tree);
    XMLProcessExtraGraphics(document, tree);
    CalculeTabCvtMesure(score);

    if (XMLElement* jouees = XMLGetFirstElt(tree, "@played-measures")) {
        const char* texte = XMLGetText(jouees);
        if (texte != nullptr && texte[0] != 0) {
            short ancien = (*score)->mesuresJoueesParListe;
            (*score)->mesuresJoueesParListe = 1;
            if (!CvtStringToTabMesures(score, texte, int32_t(std::strlen(texte)), nullptr)) {
                (*score)->mesuresJoueesParListe = uint8_t(ancien);
            } else if (Handle physique = ConvertTabMesureLogiqueEnPhysique(score, (*score)->tabMesuresJouees)) {
                LibereHandle(&(*score)->tabMesuresJouees);
                (*score)->tabMesuresJouees = physique;
                (*score)->nbMesuresJouees = int16_t(GetTailleHandle(physique) / 2);
            }
        }
    }
}
