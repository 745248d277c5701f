// Readers of the records of layout, tablatures and chords, playback and singing that the native
// score file stores inside staves and score sections, and the release of what they own.
#include "score/native/native_subsystem_records.h"

#include "platform/files/current_file.h"
#include "platform/core/errors.h"
#include "platform/files/sample_streams.h"
#include "score/native/native_primitives.h"
#include "score/native/native_score_records.h"
#include "score/native/native_score_section.h"
#include "score/native/native_signs.h"
#include "score/native/native_staff.h"
#include "score/native/native_staff_records.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "text/charsets/charsets.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <initializer_list>

namespace {
// Reads layout settings, necks, effects, curves, free objects, patterns, digital tracks and
// singers from the current position of the native score file, and releases what they own. Each
// reader follows the stored order exactly and branches on VersionSolfege for fields that came
// later. Counts are checked against the input before they size a block or drive a loop, and when a
// block cannot be had the simple tables are still read through, so the position stays right. Necks
// go into one program-wide sorted table, while the other records belong to their staff, score or
// caller. InstalleDisposeursNatifs connects the release functions to the shared upcall table.
constexpr uint32_t kTagCourbes = FourCC('c', 'r', 'b', 's');
constexpr uint32_t kTagPoints = FourCC('c', 'r', 'b', 'p');
constexpr uint32_t kTagEvts = FourCC('e', 'v', 't', 'h');
constexpr uint32_t kTagObjets = FourCC('o', 'b', 'j', 'l');
constexpr uint32_t kTagObjetDonnees = FourCC('o', 'b', 'j', 'd');
constexpr uint32_t kTagMarqueurs = FourCC('m', 'a', 'r', 'q');
constexpr uint32_t kTagSignesPattern = FourCC('p', 'a', 't', 's');
constexpr int32_t kTailleMorceau = 4096;  // samples moved at once into a stream

uint8_t Octet() { return uint8_t(ReadOctet() & 0xFF); }
}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// Kept sorted by identifier; never emptied while the program runs.
std::vector<Neck>& TableNecks()
{
    // Built on first use and shared by the neck functions below. Indexes and pointers into it hold
    // only until the next insertion or clearing.
    static std::vector<Neck> table;
    return table;
}

}  // namespace

// Returns the identifier in all cases, even when the description is missing or faulty, so the
// staff can keep its reference. A description follows only when the byte after the identifier is
// 1, and it enters the table through AjouteNeck.
int32_t ReadNeck()
{
    int32_t id = ReadLong();
    if (Octet() != 1) return id;
    Neck neck;
    std::memset(&neck, 0, sizeof neck);
    neck.defini = 1;
    neck.id = id;
    // The second name and text are stored ahead of the first pair.
    ReadString(neck.nom2, sizeof neck.nom2);
    ReadString(neck.texte2, sizeof neck.texte2);
    ReadString(neck.nom1, sizeof neck.nom1);
    ReadString(neck.texte1, sizeof neck.texte1);
    neck.octetSupplementaire = uint8_t(ReadShort() & 0xFF);
    neck.styleLabels = int8_t(ReadShort() & 0xFF);
    int16_t n = ReadShort();
    // A string takes three 16-bit values, hence 6 bytes. After a failure nothing enters the table.
    if (!CheckCompteLectureNative(n, 6, "neck string count out of range")) return id;
    neck.nbCordes = std::min<int16_t>(n, kMaxCordesNeck);
    // Runs over the stored count, not the limited one: strings beyond the table's room are read
    // and dropped.
    for (int k = 0; k < n; k++) {
        CordeNeck c;
        c.hauteurVide = ReadShort();
        c.caseHaute = std::min<int16_t>(ReadShort(), 127);
        c.premiereCase = std::min<int16_t>(ReadShort(), 127);
        if (k < kMaxCordesNeck) neck.cordes[k] = c;
    }
    // A neck cut short by the end of the input would otherwise stay in the table and block a
    // complete one with the same identifier.
    if (!IsErreurLectureNative()) AjouteNeck(neck);
    return id;
}

// The first description of an identifier wins; later ones, and necks not marked as defined, are
// ignored.
void AjouteNeck(const Neck& neck)
{
    if (neck.defini != 1 || RechercheIndexNeck(neck.id) >= 0) return;
    std::vector<Neck>& table = TableNecks();
    // Inserting at this place keeps the order that the binary search in RechercheIndexNeck needs.
    // Adding 5 to a table with 3 and 8 puts it at index 1 and moves 8 to index 2.
    auto place = std::upper_bound(table.begin(), table.end(), neck.id,
                                  [](int32_t v, const Neck& e) { return v < e.id; });
    table.insert(place, neck);
}

// Gives the current position or -1. An index should not be kept, since adding a neck with a
// smaller identifier shifts it.
int RechercheIndexNeck(int32_t id)
{
    const std::vector<Neck>& table = TableNecks();
    auto it = std::lower_bound(table.begin(), table.end(), id, [](const Neck& e, int32_t v) { return e.id < v; });
    return it != table.end() && it->id == id ? int(it - table.begin()) : -1;
}

// Accepts any index, including the -1 of a failed search, and answers null outside the table.
const Neck* GetNeck(int index)
{
    const std::vector<Neck>& table = TableNecks();
    return index >= 0 && size_t(index) < table.size() ? &table[size_t(index)] : nullptr;
}

int GetNbNecks() { return int(TableNecks().size()); }

int GetNbCordesNeck(int32_t id)
{
    // An unknown identifier goes through as index -1 and a null neck, and comes out as -1, which
    // stays distinct from a neck with 0 strings.
    const Neck* n = GetNeck(RechercheIndexNeck(id));
    return n != nullptr ? n->nbCordes : -1;
}

void FixeNeckPresent(int32_t id, uint8_t present)
{
    int k = RechercheIndexNeck(id);
    if (k >= 0) TableNecks()[size_t(k)].present = present;
}

// Invalidates all indexes and pointers obtained earlier from the table.
void ViderTableNecks() { TableNecks().clear(); }

// ---------------------------------------------------------------------------------------------

short ReadFXParam(FXParam* p)
{
    p->modeResonateur = ReadShort();
    p->modeDistorsion = ReadShort();
    p->modeFlanger = ReadShort();
    p->modePanning = ReadShort();
    p->modeReverb = ReadShort();
    p->frequenceFixe = ReadShort();
    p->lissageFrequenceFixe = Octet();
    p->resonanceFixe = ReadShort();
    p->lissageResonanceFixe = Octet();
    p->gainFixe = ReadShort();
    p->frequenceLFO = ReadShort();
    p->minimumLFO = ReadShort();
    p->maximumLFO = ReadShort();
    p->resonanceLFO = ReadShort();
    p->lissageResonanceLFO = Octet();
    p->gainLFO = ReadShort();
    p->periodeLFO = ReadShort();
    p->sensLFO = Octet();
    p->wahFrequenceMin = ReadShort();
    p->wahFrequenceMax = ReadShort();
    p->wahVolumeMin = ReadShort();
    p->wahVolumeMax = ReadShort();
    p->wahResonance = ReadShort();
    p->wahLissageResonance = Octet();
    p->wahGain = ReadShort();
    p->distorsionPuissance = ReadShort();
    p->distorsionGain = ReadShort();
    p->distorsionTon = ReadShort();
    p->overdrivePuissance = ReadShort();
    p->overdriveGain = ReadShort();
    p->overdriveTon = ReadShort();
    p->flangerDelaiMin = ReadShort();
    p->flangerDelaiMax = ReadShort();
    p->flangerPeriode = ReadShort();
    p->flangerPuissance = ReadShort();
    p->panFixe = ReadShort();
    // Stored in 16 bits although only the low byte is kept; reading it as one byte would shift the
    // rest of the record. Two of the ping-pong switches below are stored the same way.
    p->panLissage = uint8_t(ReadShort());
    p->panLFOPosition = ReadShort();
    p->panLFOMin = ReadShort();
    p->panLFOMax = ReadShort();
    p->panLFOPeriode = ReadShort();
    p->panLFOSens = Octet();
    p->delaiTemps = ReadShort();
    p->delaiPuissance = ReadShort();
    p->delaiPingPong = Octet();
    p->delaiMultipleTemps = ReadShort();
    p->delaiMultiplePuissance = ReadShort();
    p->delaiMultiplePingPong = uint8_t(ReadShort());
    p->reverbTemps = ReadShort();
    p->reverbPuissance = ReadShort();
    p->reverbPingPong = uint8_t(ReadShort());
    // Older files carry no equaliser: it keeps what the block held.
    if (VersionSolfege < 1808) return 1;
    p->modeEqualiseur = ReadShort();
    p->basses = ReadShort();
    p->aigus = ReadShort();
    p->lissageBassesAigus = Octet();
    p->gainEqualiseur = ReadShort();
    p->lissageGain = Octet();
    p->limiteur = ReadShort();
    return 1;
}

short ReadFX(FX* fx)
{
    // Because of this clearing, an effect from a file older than 1808 has an equaliser of zeros,
    // as ReadFXParam then leaves those fields alone.
    std::memset(fx, 0, sizeof *fx);
    ReadString(fx->nom, sizeof fx->nom);
    ReadString(fx->commentaire, sizeof fx->commentaire);
    ReadTextStyle(&fx->style);
    ReadBigRect(&fx->aire);
    if (VersionSolfege > 2047) {
        fx->dx = ReadShort();
        fx->dy = ReadShort();
    }
    fx->toujoursAffiche = Octet();
    ReadBlock(fx->icone, sizeof fx->icone);
    ReadBlock(fx->couleursIcone, sizeof fx->couleursIcone);
    ReadFXParam(&fx->param);
    return 1;
}

// ---------------------------------------------------------------------------------------------

Handle ReadCourbes()
{
    // The file gives no number of curves: the list ends with a kind of zero, and the table grows
    // by one entry a turn. It stays null for an empty list.
    Handle table = nullptr;
    int32_t n = 0;
    for (;;) {
        uint32_t sorte = uint32_t(ReadLong());
        if (sorte == 0 || IsErreurLectureNative()) break;
        Courbe c;
        std::memset(&c, 0, sizeof c);
        c.sorte = sorte;
        c.minimum = ReadShort();
        c.maximum = ReadShort();
        c.affichage = ReadShort();
        c.drapeaux = Octet();
        c.eteinte = Octet();
        ReadString(c.nom, sizeof c.nom);
        int32_t nb = ReadLong();
        // A point takes 4 + 2 + 1 = 7 bytes. When the check fails the curves read so far are still
        // returned.
        if (!CheckCompteLectureNative(nb, 7, "curve point count out of range")) break;
        c.valeurFixe = 0x8000;
        if (nb > 0) {
            c.points = NewHandleMemClear(uint32_t(nb) * sizeof(PointCourbe), kTagPoints);
            for (int32_t k = 0; k < nb; k++) {
                PointCourbe p;
                p.temps = ReadLong();
                p.valeur = ReadShort();
                p.rupture = Octet();
                // Without memory the points are read all the same, and the curve is kept with no
                // points and nbPoints at 0.
                if (c.points != nullptr) reinterpret_cast<PointCourbe*>(*c.points)[k] = p;
            }
            if (c.points != nullptr) c.nbPoints = nb;
        }
        ReadGap(16);
        if (table == nullptr)
            table = NewHandleMem(sizeof(Courbe), kTagCourbes);
        else if (RetailleHandle(table, int32_t(sizeof(Courbe)) * (n + 1)) == 0)
            table = nullptr;
        if (table == nullptr) {
            // This curve did not get into the table, so nobody else would release its points.
            LibereHandle(&c.points);
            SignaleErreurLectureNative("no memory for a curve");
            break;
        }
        // The copy hands the points block over to the table; from here LibereTableCourbes releases
        // it.
        reinterpret_cast<Courbe*>(*table)[n++] = c;
    }
    return table;
}

// The points blocks go before the table that holds their handles. The entry count is taken from
// the size of the block, so the table must hold whole entries only.
void LibereTableCourbes(Handle* table)
{
    if (*table == nullptr) return;
    int32_t n = int32_t(GetTailleHandle(*table) / sizeof(Courbe));
    for (int32_t k = 0; k < n; k++) LibereHandle(&reinterpret_cast<Courbe*>(**table)[k].points);
    LibereHandle(table);
}

void DisposeCourbesNatives(PorteeHandle staff)
{
    if (staff == nullptr) return;
    LibereTableCourbes(&(*staff)->courbes);
    // The staff's other blocks of the reader go with it: the curves are always released.
    LibereHandle(&(*staff)->fichier.marqueursPiste);
    LibereHandle(&(*staff)->fichier.collection);
}

// ---------------------------------------------------------------------------------------------

Handle ReadStaffHeightEvts()
{
    // The count is unsigned: 40000 events read as a short give -25536, and the cast brings back
    // 40000.
    uint16_t n = uint16_t(ReadShort());
    if (n == 0) return nullptr;
    // An event takes 2 + 2 + 4 = 8 bytes in the file, whatever its size in memory.
    if (!CheckCompteLectureNative(n, 8, "layout event count out of range")) return nullptr;
    Handle table = NewHandleMemClear(uint32_t(n) * sizeof(EvtMiseEnPage), kTagEvts);
    for (int32_t k = 0; k < n; k++) {
        EvtMiseEnPage e;
        // Widened through the unsigned type, so 0xFFFF becomes 65535 and not 0xFFFFFFFF.
        e.sorte = uint32_t(uint16_t(ReadShort()));
        e.mesure = ReadShort();
        e.valeur = ReadLong();
        if (table != nullptr) reinterpret_cast<EvtMiseEnPage*>(*table)[k] = e;
    }
    return table;
}

// No count is kept beside the table; its block size gives it, and a null table counts as empty.
int32_t GetNbStaffHeightEvts(Handle table)
{
    return table != nullptr ? int32_t(GetTailleHandle(table) / sizeof(EvtMiseEnPage)) : 0;
}

// ---------------------------------------------------------------------------------------------

short ReadEngraver(Engraver* e)
{
    e->actif = Octet();
    e->ajusteLargeurs = Octet();
    int16_t* v = e->espaces;  // v[k - 1] is value k
    for (int k = 1; k <= 5; k++) v[k - 1] = ReadShort();
    // The stored order is not that of the array: after values 1 to 5 come 8 to 12, then 13 to 15,
    // and 6 and 7 close the list.
    for (int k = 8; k <= 12; k++) v[k - 1] = ReadShort();
    v[12] = ReadShort();
    v[13] = ReadShort();
    v[14] = ReadShort();
    // A zero in an older file stands for a value not set and becomes 35; from 2048 on a zero is
    // kept.
    if (VersionSolfege < 2048 && v[14] == 0) v[14] = 35;
    v[5] = ReadShort();
    v[6] = ReadShort();
    // Value 6 decides for both: when it is zero in an older file, values 6 and 7 take value 5,
    // even if 7 was set. Value 5 has to be read before this point.
    if (VersionSolfege < 2368 && v[5] == 0) {
        v[5] = v[4];
        v[6] = v[4];
    }
    e->parPortee = Octet();
    ReadGap(9);
    return 1;
}

short ReadEngraverSetup(PartitionHandle score)
{
    if (VersionSolfege < 1920) return 1;
    // Read into a copy and stored back afterwards, so no pointer into the score's block is held
    // during the reads, and fields the reader does not set keep their values.
    Engraver e = (*score)->engraver;
    ReadEngraver(&e);
    (*score)->engraver = e;
    (*score)->modeEngraver = e.actif;
    return 1;
}

short ReadConfigGraphique(ModeGraphique* m, short)
{
    // Words are numbered from 3, so word 3 is m->w[0] and word 113 is m->w[110]. The calls below
    // follow the order of the file, which jumps between the numbers; they cannot be sorted.
    auto w = [m](int k) -> int16_t& { return m->w[k - 3]; };
    auto mot = [&](int k) { w(k) = ReadShort(); };
    // A style is copied over consecutive words. The numbering leaves six words for it, 98 to 103
    // for instance, so a TextStyle must not be larger than 12 bytes.
    auto style = [&](int k) {
        TextStyle s;
        ReadTextStyle(&s);
        std::memcpy(&w(k), &s, sizeof s);
    };
    m->drapeaux[0] = Octet();
    m->drapeaux[1] = Octet();
    m->drapeaux[2] = Octet();
    for (int k = 3; k <= 10; k++) mot(k);
    for (int k = 12; k <= 17; k++) mot(k);
    for (int k = 19; k <= 24; k++) mot(k);
    mot(26);
    mot(27);
    mot(32);
    mot(33);
    for (int k = 34; k <= 37; k++) mot(k);
    mot(44);
    for (int k = 45; k <= 48; k++) mot(k);
    mot(55);
    // A pair of single bytes, the higher word first; the two groups below begin the same way.
    w(57) = Octet();
    w(56) = Octet();
    for (int k = 58; k <= 69; k++) mot(k);
    // Two groups of eight words with the same layout, 70 to 77 and 78 to 85.
    for (int base : {70, 78}) {
        w(base + 1) = Octet();
        w(base) = Octet();
        for (int k = base + 2; k <= base + 6; k++) mot(k);
        mot(base + 7);
    }
    mot(86);
    mot(87);
    mot(91);
    mot(92);
    for (int k = 93; k <= 96; k++) mot(k);
    mot(97);
    style(98);
    for (int k = 104; k <= 109; k++) mot(k);
    mot(11);
    // A zero means not set and gets the default, in files of all versions; words 30 and 31 are
    // treated alike further down.
    if (w(11) == 0) w(11) = 100;
    mot(28);
    mot(25);
    mot(29);
    mot(88);
    mot(89);
    mot(90);
    // The defaults come as a set of three: word 90 is replaced too, whatever was read, but only
    // when both 88 and 89 are zero.
    if (w(88) == 0 && w(89) == 0) {
        w(88) = 25;
        w(89) = 40;
        w(90) = 50;
    }
    // The style is in the file only after a byte of 1; otherwise the words keep what the caller
    // had.
    if (Octet() == 1) style(38);
    if (Octet() == 1) style(49);
    mot(30);
    if (w(30) == 0) w(30) = 2;
    mot(31);
    if (w(31) == 0) w(31) = 6;
    m->drapeaux[3] = Octet();
    mot(18);
    if (VersionSolfege >= 2403)
        for (int k = 110; k <= 113; k++) mot(k);
    m->drapeaux[4] = Octet();
    ReadGap(40);
    return 1;
}

// ---------------------------------------------------------------------------------------------

void LibereObjetsLibresNatifs(PartitionHandle score)
{
    if (score == nullptr) return;
    Handle h = (*score)->objetsLibres;
    if (h != nullptr) {
        int32_t n = int32_t(GetTailleHandle(h) / sizeof(ObjetLibre));
        // Releases the data of each object first; afterwards the handles would be gone with the
        // table.
        for (int32_t k = 0; k < n; k++) LibereHandle(&reinterpret_cast<ObjetLibre*>(*h)[k].donnees);
    }
    LibereHandle(&(*score)->objetsLibres);
}

namespace {
// A text block in MacRoman made UTF-8 (the block grows to hold it); left as it was without memory.
void ConvertitDonneesMacRoman(Handle* donnees)
{
    uint32_t n = GetTailleHandle(*donnees);
    // Three UTF-8 bytes for a character at most, plus the terminator, which the stored data need
    // not have.
    std::vector<char> texte(size_t(n) * 3 + 1, 0);
    std::memcpy(texte.data(), **donnees, n);
    texte[n] = 0;
    MacRomanToUTF(texte.data(), long(texte.size()));
    size_t utf = std::strlen(texte.data());
    // The block takes the exact converted size with its terminator: the four MacRoman bytes of
    // "café" become five in UTF-8 and the block holds six. The address is fetched again after
    // resizing, because the block may have moved.
    if (!RetailleHandle(*donnees, int32_t(utf + 1))) return;
    std::memcpy(**donnees, texte.data(), utf + 1);
}
}  // namespace

// Replaces the score's free objects. Returns 0 when memory was short for the table or for an
// object's data, while faulty input is reported through the reading error.
short ReadObjetsLibres(PartitionHandle score)
{
    if (VersionSolfege <= 1919) return 1;
    LibereObjetsLibresNatifs(score);
    int32_t n = ReadShort();
    // 32767 is an escape: the real count follows in 32 bits. Smaller counts take just the two
    // bytes.
    if (n == 32767) n = ReadLong();
    if (n == 0) return 1;
    if (!CheckCompteLectureNative(n, 40, "free object count out of range")) return 1;
    Handle table = NewHandleMemClear(uint32_t(n) * sizeof(ObjetLibre), kTagObjets);
    short resultat = 1;
    // Goes on without a table so that the input stays aligned, and stops at the first reading
    // error; entries not reached stay zero from the allocation.
    for (int32_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        ObjetLibre o;
        std::memset(&o, 0, sizeof o);
        o.sorte = Octet();
        o.valeur1 = ReadLong();
        o.valeur2 = ReadLong();
        o.valeur3 = ReadShort();
        ReadString(o.texte1, sizeof o.texte1);
        ReadString(o.texte2, sizeof o.texte2);
        int32_t longueur = ReadLong();
        if (longueur < 0) {
            SignaleErreurLectureNative("negative free object data length");
            break;
        }
        short manque = 0;
        o.donnees = ReadHandleNative(longueur, kTagObjetDonnees, &manque);
        // A data block that could not be had fails the result but does not end the loop: the rest
        // of the object is still read.
        if (manque != 0) resultat = 0;
        o.reglePage = Octet();
        o.page = ReadShort();
        ReadRect(&o.aire);
        o.ancre = Octet();
        o.devant = Octet();
        ReadTextStyle(&o.style);
        o.justification = Octet();
        o.formatImage = Octet();
        o.couleur = ReadShort();
        o.epaisseur = ReadShort();
        o.valeur = ReadShort();
        o.uneLigne = Octet();
        // In files before 2336 the rotation is not stored and stays 0 from the clearing; the view
        // follows the same rule before 2368.
        if (VersionSolfege > 2335) o.rotation = ReadShort();
        if (VersionSolfege > 2367) o.vue = ReadLong();
        // Stored one higher than it is used: a 0 in the file means -1.
        o.valeurMoinsUn = int16_t(ReadShort() - 1);
        uint8_t b = Octet();
        o.ecranSeulement = b & 1;
        o.drapeau = (b >> 1) & 1;
        if (VersionSolfege > 2402) ReadUTFString(o.nom, sizeof o.nom);
        ReadGap(12);
        // Older files keep texts in MacRoman: they become UTF-8, marked so in the style.
        if (VersionSolfege <= 2335 && o.sorte == 0) {
            // The mark is set even on an object without data, since a text entered there later
            // follows the same style.
            o.style.tsFace = uint8_t(o.style.tsFace | 0x80);
            if (o.donnees != nullptr && GetTailleHandle(o.donnees) > 0) ConvertitDonneesMacRoman(&o.donnees);
        }
        // Either the table takes over the object's data block or it is released at once.
        if (table != nullptr)
            reinterpret_cast<ObjetLibre*>(*table)[k] = o;
        else
            LibereHandle(&o.donnees);
    }
    if (table == nullptr) resultat = 0;
    (*score)->objetsLibres = table;
    return resultat;
}

// ---------------------------------------------------------------------------------------------

short ReadPattern(PatternAccompagnement* p)
{
    // Returns 0 only when the name cannot be read. Later failures return 1 and are reported
    // through the reading error, so callers have to look at both.
    if (ReadString(p->nom, sizeof p->nom) == 0) return 0;
    if (VersionSolfege < 2336) MacRomanToUTF(p->nom, sizeof p->nom);
    if (VersionSolfege < 800) {
        // Lengths in these files are 16-bit counts of a unit of 420: 4 becomes 1680. Later
        // versions store the full 32-bit value.
        p->longueur = int32_t(ReadShort()) * 420;
        p->longueurMesure = int32_t(ReadShort()) * 420;
    } else {
        p->longueur = ReadLong();
        p->longueurMesure = ReadLong();
    }
    int16_t clef = ReadShort();
    // Up to 1551 only two clefs are told apart: 1 becomes 2, and all other values become 1.
    p->clef = VersionSolfege <= 1551 ? int16_t(clef == 1 ? 2 : 1) : clef;
    for (int k = 0; k < 3; k++) p->valeurs[k] = ReadShort();
    // The content comes in two forms: a bare list of signs before 2128, a complete staff from then
    // on. Only one of signes and portee is filled.
    if (VersionSolfege < 2128) {
        int16_t n = ReadShort();
        if (!CheckCompteLectureNative(n, 10, "pattern sign count out of range")) return 1;
        if (n > 0) p->signes = NewHandleMemClear(uint32_t(n) * sizeof(Signe), kTagSignesPattern);
        for (int32_t k = 0; k < n && !IsErreurLectureNative(); k++) {
            Signe s;
            ReadSignePortee(nullptr, k, &s, nullptr, nullptr);
            if (p->signes != nullptr) reinterpret_cast<Signe*>(*p->signes)[k] = s;
        }
        // Without memory the signs were read past, and the count must not promise entries that
        // have no block.
        p->nbSignes = p->signes != nullptr ? n : 0;
    } else {
        p->portee = ReadPortee(nullptr, 1, kDureeRonde);
        if (p->portee == nullptr) SignaleErreurLectureNative("pattern staff");
    }
    return 1;
}

// Handles both forms of the content and leaves the structure itself to the caller. The staff
// pointer is cleared by hand because DisposePortee receives only its value.
void LiberePatternNatif(PatternAccompagnement* p)
{
    if (p == nullptr) return;
    if (p->portee != nullptr) DisposePortee(p->portee);
    p->portee = nullptr;
    LibereHandle(&p->signes);
    p->nbSignes = 0;
}

// ---------------------------------------------------------------------------------------------

short ReadPisteNumerique(PorteeHandle staff)
{
    short lzw = GetLZWMode();
    PisteNumerique piste;
    std::memset(&piste, 0, sizeof piste);
    piste.volume = ReadShort();
    piste.pan = ReadShort();
    piste.longueur = ReadLong();
    piste.cadre = Octet();
    piste.couleurCadre = Octet();
    piste.couleurFond = Octet();
    piste.onde = Octet();
    piste.couleurOnde = Octet();
    piste.horodatage = Octet();
    ReadTextStyle(&piste.styleHorodatage);
    piste.nbMarqueurs = ReadShort();
    // Tested before the old stream is disposed of, so a bad header leaves the staff as it was.
    if (piste.longueur < 0 || piste.longueur > kMaxEchantillonsPiste ||
        !CheckCompteLectureNative(piste.nbMarqueurs, 4, "digital track marker count out of range")) {
        SignaleErreurLectureNative("digital track length out of range");
        return 0;
    }
    Handle marqueurs = nullptr;
    if (piste.nbMarqueurs > 0) {
        marqueurs = NewHandleMemClear(uint32_t(piste.nbMarqueurs) * 4, kTagMarqueurs);
        for (int32_t k = 0; k < piste.nbMarqueurs; k++) {
            int32_t v = ReadLong();
            if (marqueurs != nullptr) reinterpret_cast<int32_t*>(*marqueurs)[k] = v;
        }
    }
    if ((*staff)->flux != 0) DisposeFlux((*staff)->flux);
    // The stream grows as the samples come: its first size is what the input can hold, not what
    // the file claims.
    int64_t indication = OctetsRestantsLectureNative() / 2;
    (*staff)->flux = CreateFlux("FlxRead", long(indication < piste.longueur ? indication : piste.longueur), 1);
    short flux = (*staff)->flux;
    if (flux != 0) SeekFlux(flux, 0);
    // The samples are not LZW-packed even when the rest of the file is. The mode has to change
    // before the codec byte is read, and every way out of the loop passes the restoring call below
    // it.
    if (lzw != 0) SetLZWMode(0);
    if (VersionSolfege > 2047) piste.codec = Octet();
    short ok = flux != 0 ? 1 : 0;
    int16_t morceau[kTailleMorceau];
    int64_t fait = 0;
    // Chunks follow one another until the announced length is reached: kind 0 is silence, kind 1
    // holds samples, plain or coded as the track's codec says. fait counts samples, not bytes.
    while (ok && fait < piste.longueur) {
        int sorte = ReadOctet();
        if (sorte == 0) {
            // Taken as unsigned in 64 bits, so a count with its top bit set is large and not
            // negative. At 900 of 1000 samples a silence of 300 is cut to 100.
            int64_t n = uint32_t(ReadLong());
            // Silence never runs past the track's length.
            if (n > piste.longueur - fait) n = piste.longueur - fait;
            if (FillFlux(flux, long(n)) == 0) ok = 0;
            fait += n;
        } else if (sorte == 1 && piste.codec == 0) {
            int64_t n = uint32_t(ReadLong());
            if (!CheckCompteLectureNative(n, 2, "digital track chunk longer than the input")) {
                ok = 0;
                break;
            }
            while (n > 0 && ok) {
                // The samples pass through the fixed buffer in pieces: 10000 of them go as 4096,
                // 4096 and 1808.
                int32_t m = n < kTailleMorceau ? int32_t(n) : kTailleMorceau;
                for (int32_t k = 0; k < m; k++) morceau[k] = ReadShort();
                if (WriteFlux(morceau, m, flux) != m) ok = 0;
                n -= m;
                fait += m;
            }
        } else if (sorte == 1) {
            // First the number of samples the chunk decodes to, then the number of coded bytes
            // that follow.
            int64_t d = uint32_t(ReadLong());
            int64_t c = uint32_t(ReadLong());
            if (!CheckCompteLectureNative(c, 1, "coded chunk longer than the input")) {
                ok = 0;
                break;
            }
            // The samples a chunk declares never run past the track's length either.
            if (d > piste.longueur - fait) d = piste.longueur - fait;
            std::vector<uint8_t> code(static_cast<size_t>(c));
            if (c > 0) ReadBlock(code.data(), int32_t(c));
            // Tested before decoding, so a block cut off by the end of the input does not reach
            // the decoder.
            if (IsFinLectureNative()) {
                ok = 0;
                break;
            }
            long avant = TellFlux(flux);
            // Without a decoder the chunk becomes silence of the same length, which keeps the
            // later chunks at their right time.
            if (gScoreUpcalls.decodeMorceauPiste == nullptr) {
                if (FillFlux(flux, long(d)) == 0) ok = 0;
            } else if (!gScoreUpcalls.decodeMorceauPiste(flux, short(piste.codec), code.data(), int32_t(c),
                                                         int32_t(d), int32_t(piste.longueur - fait))) {
                SignaleErreurLectureNative("digital track chunk that does not decode");
                ok = 0;
            }
            // Progress is measured on the stream, because the decoder may write another number of
            // samples than the chunk declared.
            fait += TellFlux(flux) - avant;
        } else {
            Collapse("Read data digital track : bad chunk");
            SignaleErreurLectureNative("digital track chunk of an unknown kind");
            ok = 0;
        }
        if (IsFinLectureNative()) ok = 0;
    }
    if (lzw != 0) SetLZWMode(1);
    if (ok) {
        // The old markers are released only now that the new ones are complete. Pan and volume are
        // also copied to the staff's own fields.
        LibereHandle(&(*staff)->fichier.marqueursPiste);
        (*staff)->fichier.marqueursPiste = marqueurs;
        (*staff)->fichier.piste = piste;
        (*staff)->pan = piste.pan;
        (*staff)->volume = piste.volume;
    } else {
        LibereHandle(&marqueurs);
    }
    return ok;
}

void DisposePisteNumeriqueNative(PorteeHandle staff)
{
    if (staff == nullptr) return;
    if ((*staff)->flux != 0) DisposeFlux((*staff)->flux);
    (*staff)->flux = 0;
    // The markers are released here and also in DisposeCourbesNatives.
    LibereHandle(&(*staff)->fichier.marqueursPiste);
}

// ---------------------------------------------------------------------------------------------

short IsPorteeCantoril(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    int32_t type = (*staff)->typePortee;
    uint8_t paroles = (*staff)->fichier.ligneParolesAffichee;
    if (type == kPorteeGregorien) return 1;
    if (type == kPorteeSolfege || type == kPorteeTablature) return paroles != 0 || (*staff)->fichier.modeNomNotes != 0;
    if (type == kPorteeParole) return paroles != 0;
    return 0;
}

namespace {
constexpr uint32_t kTagVoix = FourCC('v', 'x', 'p', 'r');
constexpr int kPistesFormants = 22;
constexpr int kValeursPisteFormant = 9;

// One user fragment of a singer: read in full and dropped.
bool ReadFragment()
{
    char texte[64];
    ReadString(texte, 10);
    ReadString(texte, sizeof texte);
    ReadLong();
    ReadFloat();
    ReadShort();
    // Files before 1904 have no such byte, and their fragments are in the formant form.
    uint8_t formants = VersionSolfege >= 1904 ? Octet() : uint8_t(1);
    if (formants == 1) {
        // 22 tracks of 9 values of 4 bytes, 792 bytes in all.
        ReadGap(kPistesFormants * kValeursPisteFormant * 4);
        return !IsErreurLectureNative();
    }
    ReadShort();
    ReadShort();
    ReadShort();
    ReadFloat();
    ReadFloat();
    int16_t k = ReadShort();
    if (k < 0) {
        SignaleErreurLectureNative("singer fragment with a negative length");
        return false;
    }
    uint8_t compactage = 0;
    // k is the byte length of a header that grew over time, and each case uses up exactly k bytes.
    // For k = 10 these are 2 + 4 + 1 and a gap of 3; for k = 5, 2 and a gap of 3. The packing byte
    // exists only from 7 bytes on.
    if (k <= 1) {
        ReadGap(k);
    } else {
        ReadShort();
        if (k == 3) ReadOctet();
        if (k >= 6) ReadFloat();
        if (k >= 7) {
            compactage = Octet();
            ReadGap(k - 7);
        } else if (k > 3 && k < 6) {
            ReadGap(k - 2);
        }
    }
    int16_t nb = ReadShort();
    int16_t taille = ReadShort();
    if (nb < 0 || taille < 0) {
        SignaleErreurLectureNative("singer spectrum size out of range");
        return false;
    }
    if (compactage == 0) {
        // The product is formed in 64 bits: two sizes of 32767 times 4 would overflow 32.
        if (!CheckCompteLectureNative(int64_t(nb) * taille, 4, "singer spectra longer than the input")) return false;
        ReadGap(int64_t(nb) * taille * 4);
    } else {
        int32_t longueur = ReadLong();
        if (longueur < 0 || !CheckCompteLectureNative(longueur, 1, "packed spectra longer than the input"))
            return false;
        // The length above is read in the current mode, the packed bytes with LZW off; the
        // previous mode returned here is put back afterwards.
        short lzw = SetLZWMode(0);
        // stub: packed spectra are passed over (the fragment is not kept)
        ReadGap(longueur);
        SetLZWMode(lzw);
    }
    int16_t m = ReadShort();
    if (m < 0) {
        SignaleErreurLectureNative("singer fragment with a negative length");
        return false;
    }
    ReadGap(m);
    return !IsErreurLectureNative();
}
}  // namespace

namespace {
// The singer's defaults, from the singing layer (cleared when it is not there).
void DefautVoixParamNatif(PorteeHandle staff, VoixParam* v)
{
    std::memset(v, 0, sizeof *v);
    if (gScoreUpcalls.setDefautVoixParam == nullptr) return;
    Handle h = NewHandleMemClear(int32_t(sizeof *v), kTagVoix);
    if (h == nullptr) return;
    // The block is copied only when the call succeeded and left it large enough; otherwise the
    // cleared values stand.
    if (gScoreUpcalls.setDefautVoixParam(staff, h) != 0 && GetTailleHandle(h) >= sizeof *v)
        std::memcpy(v, *h, sizeof *v);
    LibereHandle(&h);
}
}  // namespace

// Starts from the singing layer's defaults and overwrites them with what the file has, so values
// an older version does not store keep their default. Returns 0 on a reading error, before the
// staff's singer block is replaced.
short ReadParamsCantoril(PorteeHandle staff)
{
    uint8_t premier = Octet();
    // With a 2 nothing more is stored, and the staff stays untouched.
    if (premier == 2) return 1;
    (*staff)->chant.chante = premier;
    if (IsPorteeCantoril(staff) == 0) return 1;
    VoixParam v;
    DefautVoixParamNatif(staff, &v);
    v.configure = 1;
    v.fragmentsDePortee = -1;
    v.volumePiste = ReadShort();
    v.panPiste = ReadShort();
    v.langue = ReadShort();
    // A 7-bit signed semitone shift; a byte with its top bit set stands for none.
    uint8_t demiTon = Octet();
    // 0x05 gives 5 and 0x7F gives 127 - 128 = -1; 0x85 has its top bit set and gives 0.
    v.decalageDemiTon = (demiTon & 0x80) != 0 ? int16_t(0) : (demiTon & 0x40) != 0 ? int16_t(demiTon - 128) : int16_t(demiTon);
    v.decalageOctave = int8_t(Octet());
    v.timeShiftMax = ReadFloat();
    if (VersionSolfege < 1904) {
        ReadFloat();
        ReadFloat();
    }
    // The order of this list is the order in the file, not that of the structure; the same holds
    // for the lists below.
    for (float* x : {&v.PitchAttaque, &v.RangeVelociteNotes, &v.F0_Jitter_max, &v.F0_Jitter_vitesse, &v.F1_Jitter_max,
                     &v.F1_Jitter_vitesse, &v.F2_Jitter_max, &v.F2_Jitter_vitesse, &v.volume_Jitter_max,
                     &v.volume_Jitter_vitesse, &v.F0_Drift_pourcentNoteStableMontee,
                     &v.F0_Drift_pourcentNoteStableDescente, &v.F0_Drift_maxDuree, &v.F0_Drift_minDuree})
        *x = ReadFloat();
    if (VersionSolfege >= 1904) {
        for (float* x : {&v.enveloppe_coeff_max, &v.enveloppe_coeff_consonne, &v.enveloppe_coeff_sustain,
                         &v.enveloppe_coeff_weak, &v.enveloppe_attaque_consonne, &v.enveloppe_attaque_voyelle,
                         &v.enveloppe_chute, &v.enveloppe_relache})
            *x = ReadFloat();
    } else {
        ReadGap(16);  // older files: the envelope keeps its defaults
    }
    for (float* x : {&v.F0_Vibrato_freqMinVibrato, &v.F0_Vibrato_ratioVibratoFrequence, &v.F0_Vibrato_delaiAvantVibrato,
                     &v.F0_Vibrato_dureeMonteeVibrato, &v.F0_Vibrato_puissanceVibrato,
                     &v.F0_Vibrato_ratioPuissanceFrequenceVibrato, &v.amplificationVoix, &v.coeffF1, &v.coeffF2,
                     &v.coeffF3, &v.coeffF4, &v.coeffF5, &v.coeffF6, &v.graveAigu})
        *x = ReadFloat();
    if (VersionSolfege >= 1904) {
        v.open_ratio = ReadFloat();
        v.clipping = ReadFloat();
    } else {
        // Older files lack the open ratio, so it is derived from the octave shift read above;
        // clipping keeps its default.
        v.open_ratio = OpenRatioParDecalage(v.decalageOctave);
    }
    v.Icone.valeur = ReadShort();
    ReadBlock(v.Icone.image2048, sizeof v.Icone.image2048);
    ReadBlock(v.Icone.image1024, sizeof v.Icone.image1024);
    v.DureeMinSilence = ReadShort();
    v.TailleChoeur = Octet();
    v.DephasageChoeur = Octet();
    v.reserveFichier[0] = ReadLong();
    uint8_t extension[23];
    uint8_t compte = Octet();
    // The 23 bytes are read whatever the count says, so the part always has the same length. Only
    // a count of 6 or more makes the first six valid: three 16-bit values, high byte first, where
    // 0x01 0x2C gives 300.
    ReadBlock(extension, sizeof extension);
    if (compte >= 6) {
        v.SingingFormantDureeMontee = int16_t((extension[0] << 8) | extension[1]);
        v.SingingFormantSharpness = int16_t((extension[2] << 8) | extension[3]);
        v.SingingFormantPower = int16_t((extension[4] << 8) | extension[5]);
    }
    if (v.TailleChoeur == 0) {
        // No choir: the singer is not sung and keeps the defaults, with the staff's own settings.
        VoixParam d;
        DefautVoixParamNatif(staff, &d);
        d.configure = 1;
        d.fragmentsDePortee = -1;
        d.volumePiste = v.volumePiste;
        d.panPiste = v.panPiste;
        d.langue = v.langue;
        d.reserveFichier[0] = v.reserveFichier[0];
        // Reading goes on after this: the fragments are stored for such a singer as well and have
        // to be consumed.
        v = d;
        (*staff)->chant.chante = 0;
    }
    int16_t nb = ReadShort();
    if (nb < 0) {
        SignaleErreurLectureNative("negative singer fragment count");
        return 0;
    }
    if (nb != 0) {
        // From 2128 on, a source of 0 or more names the staff whose fragments are used, and none
        // are stored here. With -1, which older files always get, nb fragments follow; they are
        // read past and only their number is kept.
        int16_t source = VersionSolfege >= 2128 ? ReadShort() : int16_t(-1);
        if (source >= 0) {
            v.fragmentsDePortee = source;
        } else {
            for (int16_t k = 0; k < nb; k++)
                if (!ReadFragment()) return 0;
            v.nbFragments = nb;
        }
        if (VersionSolfege >= 2128)
            for (int k = 0; k < 4; k++) v.reserveFichier[1 + k] = ReadShort();
    }
    if (IsErreurLectureNative()) return 0;
    Handle h = NewHandleMem(sizeof v, kTagVoix);
    // The old singer goes only once the new block exists, so a lack of memory leaves the staff
    // with its previous settings. The singing layer's own release is preferred when it is
    // installed.
    if (h != nullptr) {
        std::memcpy(*h, &v, sizeof v);
        if (gScoreUpcalls.disposeCantorilPortee != nullptr)
            gScoreUpcalls.disposeCantorilPortee(staff);
        else
            LibereHandle(&(*staff)->chant.voixParam);
        (*staff)->chant.voixParam = h;
        (*staff)->chant.parametresConfigures = 1;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------

void InstalleDisposeursNatifs()
{
    ScoreUpcalls& u = gScoreUpcalls;
    if (u.disposeTextes == nullptr) u.disposeTextes = DisposeTextesNatifs;
    if (u.disposeGraphiques == nullptr) u.disposeGraphiques = DisposeGraphiquesNatifs;
    if (u.disposeLoisPortee == nullptr) u.disposeLoisPortee = DisposeLoisNatives;
    if (u.disposeCourbes == nullptr) u.disposeCourbes = DisposeCourbesNatives;
    if (u.libereObjetsLibres == nullptr) u.libereObjetsLibres = LibereObjetsLibresNatifs;
    if (u.deleteToutAccompagnements == nullptr) u.deleteToutAccompagnements = DisposeAccompagnementsNatifs;
    InstalleDisposeursPartitionNatifs();
}
