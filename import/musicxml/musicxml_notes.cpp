// Notes, rests and chords onto the staves, with their marks; the part groups of the part list;
// slash and measure-repeat measures; and the note stacks on which ties, slurs, beams, wedges,
// octave shifts and grace notes wait for the piece that closes them.
#include "import/musicxml/musicxml_internal.h"

#include "import/musicxml/sign_display.h"
#include "notation/marks/mark_glyphs.h"
#include "notation/marks/mark_placement.h"
#include "notation/notes/beam_queue.h"
#include "notation/notes/note_tables.h"
#include "notation/notes/tuplet_descriptor.h"
#include "notation/staves/accidentals.h"
#include "platform/core/string_utils.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/links.h"
#include "score/editing/part_groups.h"
#include "score/editing/sign_editing.h"
#include "score/editing/staff_management.h"
#include "score/effect_records.h"
#include "score/key_clef_table.h"
#include "score/mark_playback.h"
#include "score/native/native_staff_records.h"
#include "score/staff.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Walks the part list once, measure by measure, and turns each note element into a sign placed on
// its staff at an absolute time. XMLAddNotes drives the pass: LitNote builds and inserts a sign,
// then Notations and Beams add its marks and push spanning pieces on noteStack. Lyrics and grace
// notes are only queued while parts are read, and are applied once all the notes stand. The
// stacks, the lyric queue and the accidental memory are file-level state, released by
// XMLDisposeNoteStacks. Inserting a sign can shift the others, so indexes and sign pointers are
// looked up again after a step that may insert.
constexpr uint32_t kTagPile = FourCC('n', 's', 't', 'k');
constexpr uint16_t kFlagGroupe = 0x4000;        // beamed with the next sign or inside a tuplet
constexpr uint16_t kFlagTigeBas = 0x2000;
// Set at the end of XMLAddNotes on the rests that do not carry kFlagSilenceImporte, that is, those
// which only fill the time between the document's signs.
constexpr uint16_t kFlagSilenceRemplissage = 0x1000;
constexpr uint16_t kFlagSilenceImporte = 0x0020;  // a rest of the document, during the import only
constexpr int8_t kSigneRepetitionMesure = -3;      // 0xFD: the one-measure repeat sign
// The bits of a tuplet's option byte the file decides: bracket, its shape and the number shown.
constexpr uint8_t kOptionsNupletFichier = kNupletRatio | kNupletCrochet | kNupletCourbe | kNupletSansChiffre;

// One growing block per stack, holding NoteStackEntry records in the order they were pushed. A
// null handle counts as an empty stack; XMLPushNote creates it on first use.
Handle noteStack[kNbPilesNotes] = {};

// Accidentals met so far in the current measure of each staff, to know which accidental a note
// prints.
struct AlterationsMesure {
    PorteeHandle staff;
    // Set to -1 on a fresh slot, so that the first note of the staff clears the table whatever its
    // measure.
    int32_t bar;
    int8_t alteration[128];   // by 7 * octave + step; 127 nothing met
};
// When all 64 slots are taken, a further staff takes over the last one and starts with an empty
// memory.
constexpr int kNbSuivis = 64;
AlterationsMesure suivis[kNbSuivis];
int nbSuivis = 0;

// A lyric waiting for the end of the pass. It keeps a pointer into the document tree, which must
// therefore outlive the queue, and a time rather than a sign index, since later insertions shift
// indexes.
struct Lyrique {
    PorteeHandle staff;
    int32_t time;
    const XMLElement* lyric;
};
Handle lyriques = nullptr;

// The count is derived from the block's size, so there is no separate counter to keep in step. The
// stack number is not checked here; the public functions check it first.
int32_t PileNb(int s) { return noteStack[s] != nullptr ? int32_t(GetTailleHandle(noteStack[s]) / sizeof(NoteStackEntry)) : 0; }
// Points straight into the block: a push or a pop resizes it, so the pointer must not be kept
// across either.
NoteStackEntry* Pile(int s) { return PileNb(s) > 0 ? reinterpret_cast<NoteStackEntry*>(*noteStack[s]) : nullptr; }

// Semitones of a step above C. A letter that is not a step counts as C.
int32_t EtapeDemiTon(char c)
{
    switch (c) {
    case 'C': case 'c': return 0;
    case 'D': case 'd': return 2;
    case 'E': case 'e': return 4;
    case 'F': case 'f': return 5;
    case 'G': case 'g': return 7;
    case 'A': case 'a': return 9;
    case 'B': case 'b': return 11;
    default: return 0;
    }
}

int32_t EtapeDiatonique(char c)
{
    // A letter that is not a step comes back negative; it is turned into C so that the line
    // computed from it stays usable.
    int32_t e = XMLEtapeDiatonique(c);
    return e < 0 ? 0 : e;
}

int8_t DecalageCode(uint8_t code)
{
    // The low three bits hold the accidental and the higher ones its display options, hence the
    // mask. Codes 1 and 3 are sharp and flat, 4 and 5 their doubles; 0 (natural) and 2 (nothing
    // written) both shift the pitch by nothing.
    switch (code & 7) {
    case 1: return 1;
    case 3: return -1;
    case 4: return 2;
    case 5: return -2;
    default: return 0;
    }
}

// Start of the staff's sign array, or null where there is none. Fetch it again after an insertion
// rather than keeping the pointer, because the array may have moved.
Signe* Signes(PorteeHandle staff) { return staff != nullptr && (*staff)->signes != nullptr ? *(*staff)->signes : nullptr; }

// 1 when the note prints an accidental where the key and the measure put it: the alteration met
// last on that line in the measure, else the key's.
bool ImprimeAlteration(PorteeHandle staff, int32_t bar, int32_t ligne, int8_t alteration)
{
    AlterationsMesure* a = nullptr;
    for (int k = 0; k < nbSuivis && a == nullptr; k++)
        if (suivis[k].staff == staff) a = &suivis[k];
    if (a == nullptr) {
        a = &suivis[nbSuivis < kNbSuivis ? nbSuivis++ : kNbSuivis - 1];
        a->staff = staff;
        a->bar = -1;
    }
    // An accidental holds to the end of its measure only, so the first note of another measure
    // wipes the memory back to 127 on each line.
    if (a->bar != bar) {
        a->bar = bar;
        std::memset(a->alteration, 127, sizeof a->alteration);
    }
    // A line outside the table has no memory: its accidental prints whenever the note is altered,
    // whatever came before.
    if (ligne < 0 || ligne >= 128) return alteration != 0;
    int8_t attendu = a->alteration[ligne];
    if (attendu == 127) {
        Tonalite t;
        CvtMesureEnTonalite(staff, short(bar), &t);
        attendu = DecalageCode(t.alterations[ligne % 7]);
    }
    // Recorded even when nothing prints, so the function must be called once for each note, in
    // document order, or the next answer on this line is wrong.
    a->alteration[ligne] = alteration;
    return attendu != alteration;
}

// The note ends a tie (`<tie type="stop">` or a stopping `<tied>`).
bool FinDeLiaison(const XMLElement* note)
{
    auto arret = [](const XMLElement* e) { return XMLAttributEgal(e, "type", "stop"); };
    // The sounding tie stands directly under the note and the drawn one inside its notations.
    // Either is enough, since a document may give just one of them.
    for (int32_t k = 0; k < note->nbChildren; k++) {
        const XMLElement* c = note->children[k];
        if (std::strcmp(c->name, "tie") == 0 && arret(c)) return true;
        if (std::strcmp(c->name, "notations") != 0) continue;
        for (int32_t j = 0; j < c->nbChildren; j++)
            if (std::strcmp(c->children[j]->name, "tied") == 0 && arret(c->children[j])) return true;
    }
    return false;
}

void AjouteLyrique(PorteeHandle staff, int32_t time, const XMLElement* lyric)
{
    if (lyriques == nullptr) lyriques = NewHandleMem(0, FourCC('l', 'y', 'r', 'c'));
    // Without memory for the queue the lyric is dropped and the note itself is unaffected.
    if (lyriques == nullptr) return;
    Lyrique l = {staff, time, lyric};
    PtrAndHandMem(&l, lyriques, sizeof l);
}

// A mark on note `index`, positioned from its element; its index in the note's marks, or -1.
short AjouteMark(const XMLElement* element, PorteeHandle staff, int32_t index, short code)
{
    short j = AddMarkNote(staff, index, code, 0, 0, 0);
    // The new mark lives in the note's effect record, so it is fetched from there. A negative
    // index, a missing record or an index past the record's count all give -1, which callers read
    // as no mark.
    ParamEffet* e = j >= 0 ? GetParamEffetIndexNote(staff, index) : nullptr;
    if (e == nullptr || j >= GetNbMarks(e->marks)) return -1;
    Mark* m = &reinterpret_cast<Mark*>(*e->marks)[j];
    // The document places its marks itself: they do not follow the stem.
    m->suitTige = 0;
    // Inflections stand beside the head, level with it.
    if (code == kMarkScoop || code == kMarkPlop) m->placement = kPlaceGaucheTete;
    if (code == kMarkDoit || code == kMarkChute) m->placement = kPlaceDroiteTete;
    SetMarkPosition(element, staff, index, m);
    return j;
}

// Whether an earlier note of the chord at `index` already carries the chord's arpeggio.
bool ArpegeDejaDansAccord(PorteeHandle staff, int32_t index)
{
    const Signe* s = Signes(staff);
    // kFlagAccord on a sign joins it to the sign after it, so the last member of a chord does not
    // carry it. In a chord at signs 4, 5 and 6, signs 4 and 5 have the flag: from 6 the loop looks
    // at 5, then 4, and stops at 3.
    for (int32_t k = index - 1; s != nullptr && k >= 0 && (s[k].flags & kFlagAccord) != 0; k--) {
        const ParamEffet* e = GetParamEffetIndexNote(staff, k);
        if (e == nullptr) continue;
        for (short m = 0; m < GetNbMarks(e->marks); m++)
            if (reinterpret_cast<const Mark*>(*e->marks)[m].code == 98) return true;
    }
    return false;
}

short MarkOrnement(const XMLElement* c, uint8_t alteration)
{
    const char* n = c->name;
    // The accidental written with a trill picks its sign: sharp 33, flat 32, natural 34. No
    // accidental, or a double one, gives the plain trill 31. The other ornaments ignore it.
    if (std::strcmp(n, "trill-mark") == 0) return alteration == 1 ? 33 : alteration == 3 ? 32 : alteration == 0 ? 34 : 31;
    if (std::strcmp(n, "turn") == 0) return 29;
    if (std::strcmp(n, "delayed-turn") == 0) return 30;
    if (std::strcmp(n, "mordent") == 0) return XMLAttributEgal(c, "long", "yes") ? 39 : 37;
    if (std::strcmp(n, "inverted-mordent") == 0) return XMLAttributEgal(c, "long", "yes") ? 38 : 36;
    if (std::strcmp(n, "tremolo") == 0) {
        int32_t v = XMLGetTextLong(c);
        // Two, three or four strokes have their own code; any other text, one stroke included,
        // gives 51.
        return v == 2 ? 52 : v == 3 ? 53 : v == 4 ? 54 : 51;
    }
    // The caller tries each child of the ornaments element, so -1 also skips children that are no
    // mark in themselves, such as the accidental-mark.
    return -1;
}

short MarkTechnique(const XMLElement* c)
{
    const char* n = c->name;
    if (std::strcmp(n, "up-bow") == 0) return 15;
    if (std::strcmp(n, "down-bow") == 0) return 44;
    if (std::strcmp(n, "harmonic") == 0) return 20;
    if (std::strcmp(n, "open-string") == 0) return 22;
    if (std::strcmp(n, "fingering") == 0) {
        int32_t v = XMLGetTextLong(c);
        // Finger 0 shares code 22 with the open string, and fingers 1 to 5 follow it: finger 3
        // gives 25. Another number gives no mark.
        return v == 0 ? 22 : v >= 1 && v <= 5 ? short(22 + v) : -1;
    }
    if (std::strcmp(n, "thumb-position") == 0) return 83;
    if (std::strcmp(n, "hammer-on") == 0) return 1;
    if (std::strcmp(n, "pull-off") == 0) return 2;
    if (std::strcmp(n, "bend") == 0) return 8;
    if (std::strcmp(n, "tap") == 0) return 16;
    return -1;
}

short MarkArticulation(const XMLElement* c)
{
    const char* n = c->name;
    if (std::strcmp(n, "accent") == 0) return 94;
    // Only an explicit "down" turns the sign over; a missing type counts as up. The staccatissimo
    // below follows the same rule.
    if (std::strcmp(n, "strong-accent") == 0) return XMLAttributEgal(c, "type", "down") ? 56 : 55;
    if (std::strcmp(n, "staccato") == 0) return 60;
    if (std::strcmp(n, "tenuto") == 0) return 59;
    if (std::strcmp(n, "detached-legato") == 0) return 62;
    if (std::strcmp(n, "staccatissimo") == 0) return XMLAttributEgal(c, "type", "down") ? 102 : 101;
    if (std::strcmp(n, "breath-mark") == 0) return 95;
    if (std::strcmp(n, "caesura") == 0) return 96;
    if (std::strcmp(n, "scoop") == 0) return kMarkScoop;
    if (std::strcmp(n, "plop") == 0) return kMarkPlop;
    if (std::strcmp(n, "doit") == 0) return kMarkDoit;
    if (std::strcmp(n, "falloff") == 0) return kMarkChute;
    return -1;
}

// What one note leaves for the next. A single instance serves the whole pass: XMLAddNotes sets the
// part and the measure, and SuitTuplet and LitNote carry the tuplet from note to note.
struct EtatNotes {
    DialogPartition* document;
    PartitionHandle score;
    int32_t part;
    int32_t mesure;   // the measure's position in its part
    // True from a tuplet's start to its stop. It is cleared at each new part, so a tuplet left
    // open does not reach the next part's notes.
    bool tuplet;
    uint8_t optionsTuplet;   // the open tuplet's bracket and number options, given to each of its notes
};

// A note whose beam goes on to the next one.
bool PoutreVersSuivante(const XMLElement* note)
{
    for (int32_t k = 0; k < note->nbChildren; k++) {
        const XMLElement* c = note->children[k];
        if (std::strcmp(c->name, "beam") != 0) continue;
        // One beam of any level that begins or continues is enough. An ending beam or a hook does
        // not lead to the next note.
        const char* t = XMLGetText(c);
        if (t != nullptr && (std::strcmp(t, "begin") == 0 || std::strcmp(t, "continue") == 0)) return true;
    }
    return false;
}

// The options a tuplet's start gives: a bracket where the file asks for one, or, where it leaves
// it open, where the notes are not beamed together (a beam already shows the group); the number
// alone, as a ratio or not at all.
uint8_t OptionsTuplet(const XMLElement* tuplet, const XMLElement* note)
{
    uint8_t o = 0;
    const char* bracket = XMLGetAttributeValue(tuplet, "bracket");
    // A written bracket attribute decides alone. Without one, the first eighth of a beamed triplet
    // has a beam that begins and gets no bracket, while the first quarter of a quarter-note
    // triplet has no beam and gets one.
    if (bracket != nullptr ? std::strcmp(bracket, "yes") == 0 : !PoutreVersSuivante(note)) {
        o |= kNupletCrochet;
        // The curved shape is kept only along with a bracket, so it is not read when none is
        // drawn.
        if (XMLAttributEgal(tuplet, "line-shape", "curved")) o |= kNupletCourbe;
    }
    if (XMLAttributEgal(tuplet, "show-number", "none")) o |= kNupletSansChiffre;
    else if (XMLAttributEgal(tuplet, "show-number", "both")) o |= kNupletRatio;
    return o;
}

// A note read inside a tuplet, or carrying one of its ends (`tuplet`, or null), takes the options
// its start gave; the tuplet stays open up to its stop.
void SuitTuplet(EtatNotes& etat, const XMLElement* tuplet, const XMLElement* note, PorteeHandle staff, int32_t index)
{
    // The start is read before the options are written, so the first note of the tuplet already
    // gets its own tuplet's options and not those of the one before.
    if (tuplet != nullptr && XMLAttributEgal(tuplet, "type", "start")) {
        etat.optionsTuplet = OptionsTuplet(tuplet, note);
        etat.tuplet = true;
    }
    Signe* s = Signes(staff);
    // Only the bits the file decides are replaced; the others in the byte, put there by
    // FixeNuplet, are kept.
    if ((tuplet != nullptr || etat.tuplet) && s != nullptr && index >= 0 && index < (*staff)->nbSignes)
        s[index].nuplet[1] = uint8_t((s[index].nuplet[1] & ~kOptionsNupletFichier) | etat.optionsTuplet);
    // Closing comes last so that the note carrying the stop still takes the options.
    if (tuplet != nullptr && XMLAttributEgal(tuplet, "type", "stop")) etat.tuplet = false;
}

void Notations(EtatNotes& etat, XMLElement* note, PorteeHandle staff, int32_t index, int32_t time, int32_t divisions,
               int pitch)
{
    // Marks go on the note at once, while slurs and ties pass through the stacks. Closing a slur
    // can add a sign to the staff, so the caller must find the note's index again after this call.
    for (int32_t k = 0; k < note->nbChildren; k++) {
        XMLElement* notations = note->children[k];
        if (std::strcmp(notations->name, "notations") != 0) continue;
        // The tied elements are only counted in the loop and handled after it: whether the note
        // starts, ends or continues a tie depends on all of them together.
        int nbTied = 0;
        XMLElement* tied = nullptr;
        // Only the first tuplet element of the notations is followed, since EtatNotes holds a
        // single open tuplet.
        bool tupletVu = false;
        for (int32_t j = 0; j < notations->nbChildren; j++) {
            XMLElement* c = notations->children[j];
            const char* n = c->name;
            if (std::strcmp(n, "ornaments") == 0) {
                uint8_t alteration = 2;
                // Read before the loop over the ornaments, because the accidental may stand after
                // the trill it belongs to. Without it, 2 means no accidental.
                if (XMLElement* am = XMLEnfant(c, "accidental-mark")) alteration = XMLCvtAccidentalEnAlteration(XMLGetText(am));
                for (int32_t q = 0; q < c->nbChildren; q++) {
                    short code = MarkOrnement(c->children[q], alteration);
                    if (code >= 0) AjouteMark(c->children[q], staff, index, code);
                }
            } else if (std::strcmp(n, "technical") == 0) {
                for (int32_t q = 0; q < c->nbChildren; q++) {
                    XMLElement* t = c->children[q];
                    // Fret and string are values of the sign itself rather than marks, so they
                    // leave the loop before the search for a mark code.
                    if (std::strcmp(t->name, "fret") == 0 || std::strcmp(t->name, "string") == 0) {
                        int32_t v = XMLGetTextLong(t);
                        Signe* s = Signes(staff);
                        // Each value goes into one byte, so an absent or out-of-range number is
                        // left out instead of being cut to fit.
                        if (s == nullptr || v == kXMLLongAbsent || v < 0 || v > 255) continue;
                        // The first letter tells "fret" from "string". Strings count from 1 in the
                        // document and from 0 in the sign: string 6 is stored as 5, and string 0
                        // is ignored.
                        if (t->name[0] == 'f') SetFret(s[index], uint8_t(v));
                        else if (v >= 1) SetCorde(s[index], uint8_t(v - 1));
                        continue;
                    }
                    short code = MarkTechnique(t);
                    if (code >= 0) AjouteMark(t, staff, index, code);
                }
            } else if (std::strcmp(n, "articulations") == 0) {
                for (int32_t q = 0; q < c->nbChildren; q++) {
                    short code = MarkArticulation(c->children[q]);
                    if (code >= 0) AjouteMark(c->children[q], staff, index, code);
                }
            } else if (std::strcmp(n, "fermata") == 0) {
                ProcessFermata(c, staff, index);
            } else if (std::strcmp(n, "arpeggiate") == 0 || std::strcmp(n, "non-arpeggiate") == 0) {
                // One sign for the chord, on its first note that carries one, fitted to the chord
                // where it is drawn; the bracket of a chord not to be spread is not played.
                if (ArpegeDejaDansAccord(staff, index)) continue;
                // Only "non-arpeggiate" starts with an n, so one letter separates the bracket from
                // the spread chord.
                const bool crochet = n[0] == 'n';
                const short j = AjouteMark(c, staff, index, 98);
                ParamEffet* e = j >= 0 ? GetParamEffetIndexNote(staff, index) : nullptr;
                if (e != nullptr) {
                    e->arpegeRangees = crochet ? kArpegeCrochetAjuste : kArpegeAjuste;
                    if (crochet && j < GetNbMarks(e->marks)) reinterpret_cast<Mark*>(*e->marks)[j].joue = 0;
                    const char* d = crochet ? nullptr : XMLGetAttributeValue(c, "direction");
                    // A written direction adds an arrow. Any value other than "up" turns it
                    // downwards; without the attribute neither field is touched.
                    if (d != nullptr) {
                        e->arpegeFleche = 1;
                        if (std::strcmp(d, "up") != 0) e->arpegeSens = 1;
                    }
                }
            } else if (std::strcmp(n, "accidental-mark") == 0) {
                uint8_t a = XMLCvtAccidentalEnAlteration(XMLGetText(c));
                // Mark 99 shows its accidental as text: a sharp gives "#", a flat "b" and a
                // natural "n".
                short j = AjouteMark(c, staff, index, 99);
                ParamEffet* e = j >= 0 ? GetParamEffetIndexNote(staff, index) : nullptr;
                if (e != nullptr && j < GetNbMarks(e->marks))
                    strnzcpy(reinterpret_cast<Mark*>(*e->marks)[j].texte, a == 1 ? "#" : a == 3 ? "b" : a == 0 ? "n" : "",
                             kTailleTexteMark);
            } else if (std::strcmp(n, "tuplet") == 0 && !tupletVu) {
                tupletVu = true;
                SuitTuplet(etat, c, note, staff, index);
            } else if (std::strcmp(n, "glissando") == 0 || std::strcmp(n, "slide") == 0) {
                XMLProcessGlissando(c, staff, index, divisions, time);
            } else if (std::strcmp(n, "tied") == 0) {
                nbTied++;
                if (tied == nullptr) tied = c;
            } else if (std::strcmp(n, "slur") == 0) {
                const char* type = XMLGetAttributeValue(c, "type");
                // The number names the slur on its stack, which keeps overlapping slurs apart.
                const char* numero = XMLGetAttributeValue(c, "number");
                const char* nom = numero != nullptr ? numero : "";
                // A copy: closing a slur may add a silent note and move the staff's signs.
                const Signe copie = Signes(staff)[index];
                const Signe* signe = &copie;
                if (type == nullptr) continue;
                if (std::strcmp(type, "start") == 0) {
                    // A slur still open under the same number is resolved first. Otherwise its
                    // entries would mix with those of the new slur, which has the same name.
                    if (XMLNoteInStack(kPileCoules, nullptr, -2, nom, nullptr)) {
                        XMLErr("Malformed/nested slur", c);
                        XMLProcessSlur(nom);
                    }
                    // The second argument is the entry's kind. On the tie, slur and beam stacks 0
                    // is a start, 1 a continuation and 2 an end; on the grace stack 3 is a grace
                    // note, 4 a slur starting on one and 5 a slur ending on one.
                    XMLPushNote(kPileCoules, 0, c, staff, divisions, time, signe, nom);
                } else if (std::strcmp(type, "continue") == 0) {
                    // A continuation without a start is reported but still pushed.
                    if (!XMLNoteInStack(kPileCoules, nullptr, -2, nom, nullptr)) XMLErr("Slur continue w/out start", c);
                    XMLPushNote(kPileCoules, 1, c, staff, divisions, time, signe, nom);
                } else if (std::strcmp(type, "stop") == 0) {
                    if (XMLNoteInStack(kPileCoules, nullptr, -2, nom, nullptr)) {
                        XMLPushNote(kPileCoules, 2, c, staff, divisions, time, signe, nom);
                        XMLProcessSlur(nom);
                    } else {
                        // The slur began on a grace note.
                        for (int32_t q = 0; q < PileNb(kPileGraces); q++) {
                            NoteStackEntry& g = Pile(kPileGraces)[q];
                            if (g.kind != 4 || g.staff != staff || g.aFin) continue;
                            if (numero != nullptr && stricmp(g.name, numero) != 0) continue;
                            g.aFin = 1;
                            g.signFin = *signe;
                            g.timeFin = time;
                            g.elementFin = c;
                            break;
                        }
                    }
                }
            } else if (std::strcmp(n, "dynamics") == 0) {
                XMLProcessDynamic(c, staff, time, index, divisions, XMLGetPlacement(c));
            } else if (std::strcmp(n, "wedge") == 0) {
                XMLProcessWedge(c, staff, time, index, divisions, XMLGetPlacement(c));
            }
        }
        // A single tied element is an end of the chain or, with another type, a middle note. Only
        // a stop resolves the tie, and its entry must be pushed before XMLProcessTie so that the
        // last note is on the stack.
        if (nbTied == 1) {
            const char* type = XMLGetAttributeValue(tied, "type");
            const Signe* signe = &Signes(staff)[index];
            if (type != nullptr && std::strcmp(type, "start") == 0) {
                XMLPushNote(kPileLiaisons, 0, tied, staff, divisions, time, signe, "start");
            } else if (type != nullptr && std::strcmp(type, "stop") == 0) {
                XMLPushNote(kPileLiaisons, 2, tied, staff, divisions, time, signe, "stop");
                XMLProcessTie(staff, pitch);
            } else {
                XMLPushNote(kPileLiaisons, 1, tied, staff, divisions, time, signe, "cont");
            }
        } else if (nbTied >= 2) {
            // Two or more tied elements mean that the note ends one tie and starts the next. It
            // becomes one middle entry, and the chain waits for its final stop.
            XMLPushNote(kPileLiaisons, 1, tied, staff, divisions, time, &Signes(staff)[index], "");
        }
    }
}

// A secondary beam that begins on a note its main beam reaches breaks there: the beams below it
// go on from the note before, those from it on stop (the drawing otherwise joins every beam two
// beamed notes share).
void MarqueCoupureBarres(const XMLElement* note, Signe& signe)
{
    // True when the main beam comes from the note before, that is, when it continues, ends or is a
    // hook here. Where the main beam begins there is nothing to break.
    bool principaleArrive = false;
    int premiereOuverte = 0;
    for (int32_t k = 0; k < note->nbChildren; k++) {
        const XMLElement* beam = note->children[k];
        if (std::strcmp(beam->name, "beam") != 0) continue;
        const char* numero = XMLGetAttributeValue(beam, "number");
        // A beam without a number is the main beam.
        const int n = numero != nullptr ? std::atoi(numero) : 1;
        const char* t = XMLGetText(beam);
        const bool debut = t == nullptr || std::strcmp(t, "begin") == 0;
        if (n <= 1) principaleArrive = !debut;
        else if (debut && (premiereOuverte == 0 || n < premiereOuverte)) premiereOuverte = n;
    }
    // The value stored is the number of beams that run through from the note before. With beam 1
    // continuing and beams 2 and 3 beginning, the lowest new one is 2, so 1 is stored; 0 means no
    // break.
    FixeBarresCoupureSigne(signe, principaleArrive && premiereOuverte >= 2 ? premiereOuverte - 1 : 0);
}

void Beams(EtatNotes& etat, XMLElement* note, PorteeHandle staff, int32_t index, int32_t time, int32_t divisions,
           int32_t voix)
{
    for (int32_t k = 0; k < note->nbChildren; k++) {
        XMLElement* beam = note->children[k];
        if (std::strcmp(beam->name, "beam") != 0) continue;
        const char* numero = XMLGetAttributeValue(beam, "number");
        char cle[kTailleNomPile];
        // The key joins part, voice and beam number so that beams of different voices or levels do
        // not close each other. The second level of the second voice in the first part is "0-1-2".
        std::snprintf(cle, sizeof cle, "%d-%ld-%s", int(etat.part), long(voix), numero != nullptr ? numero : "");
        const char* t = XMLGetText(beam);
        // Fetched again for each beam, since the signs may have moved while the previous level was
        // being resolved.
        const Signe* signe = &Signes(staff)[index];
        if (t == nullptr || std::strcmp(t, "begin") == 0) {
            if (XMLNoteInStack(kPileBarres, nullptr, -2, cle, nullptr)) {
                XMLErr("Malformed/nested beam", beam);
                // Unlike a slur, an unfinished beam under the same key is thrown away. Each pop
                // removes one entry, so the loop ends once the key is gone from the stack.
                while (XMLPopNote(kPileBarres, nullptr, -2, cle, nullptr)) {}
            }
            XMLPushNote(kPileBarres, 0, beam, staff, divisions, time, signe, cle);
        } else if (std::strcmp(t, "continue") == 0) {
            if (!XMLNoteInStack(kPileBarres, nullptr, -2, cle, nullptr)) XMLErr("Beam continue w/out start", beam);
            XMLPushNote(kPileBarres, 1, beam, staff, divisions, time, signe, cle);
        } else if (std::strcmp(t, "end") == 0) {
            XMLPushNote(kPileBarres, 2, beam, staff, divisions, time, signe, cle);
            // Each level is resolved on its own when its end is read. Hooks match none of the
            // three words and push nothing.
            XMLProcessBeam(cle);
        }
    }
    // Runs after the loop, directly on the sign in the staff, because the break depends on all the
    // note's beams at once.
    MarqueCoupureBarres(note, Signes(staff)[index]);
}

// The note's tuplet numbers into its descriptor (none: 0 and 0): tuplets of up to 63 notes in
// the time of up to 15.
void Tuplet(const XMLElement* note, uint8_t* nuplet)
{
    // The attribute packs both numbers as 100 * n + m: 302 gives 3 in the time of 2. An absent or
    // negative value gives 0 and 0.
    int32_t t = XMLGetAttributeLong(note, "zqtuplet");
    const int32_t n = t == kXMLLongAbsent || t < 0 ? 0 : t / 100, m = t == kXMLLongAbsent || t < 0 ? 0 : t % 100;
    // A ratio the descriptor cannot hold is left out rather than shown as another one.
    if (n > 63 || m > 15) FixeNuplet(nuplet, 0, 0);
    else FixeNuplet(nuplet, int(n), int(m));
}

// The staves in a slash region after an attributes element: each of its measure-styles' slash
// starts or stops the region on its staff (on every staff without a number).
uint8_t MasqueSlashApres(XMLElement* attributes, uint8_t masque)
{
    for (int32_t i = 0; i < attributes->nbChildren; i++) {
        XMLElement* style = attributes->children[i];
        if (std::strcmp(style->name, "measure-style") != 0) continue;
        XMLElement* slash = XMLEnfant(style, "slash");
        if (slash == nullptr) continue;
        int32_t n = XMLGetAttributeLong(style, "number");
        // Number 2 gives the bits 0x02. A missing number, or one outside 1 to 8, gives 0xFF and so
        // touches all eight staves of the mask.
        uint8_t bits = n != kXMLLongAbsent && n >= 1 && n <= 8 ? uint8_t(1u << (n - 1)) : uint8_t(0xFF);
        // Any type other than "start" ends the region for those staves.
        if (XMLAttributEgal(slash, "type", "start")) masque |= bits;
        else masque &= uint8_t(~bits);
    }
    return masque;
}

// masqueSlash: the staves (bit 0 the first) whose notes show as slashes at this note's place;
// masqueRempli: those whose measure is drawn as beat slashes, which its own notes give way to.
void LitNote(EtatNotes& etat, XMLElement* note, int32_t debutBar, int32_t longueurBar, int32_t ib, uint8_t masqueSlash,
             uint8_t masqueRempli, bool chante)
{
    int32_t numero = XMLNombreEnfant(note, "staff", 1) - 1;
    if (numero < 0) numero = 0;
    // Leaves before anything is placed, so the measure stays free for the beat slashes that
    // XMLAddNotes adds once its notes are read.
    if (numero < 8 && (masqueRempli & (1u << numero)) != 0) return;
    const bool enSlash = numero < 8 && (masqueSlash & (1u << numero)) != 0;
    int32_t instrument = -1;
    if (const XMLElement* i = XMLEnfant(note, "instrument")) instrument = XMLGetInstrumentIdFromStr(XMLGetAttributeValue(i, "id"));
    // A part whose transposition changes plays each measure with the instrument of the
    // transposition in force there.
    const int32_t joue = XMLInstrumentEnVigueur(etat.part, numero, etat.mesure, instrument);
    int32_t v = XMLNombreEnfant(note, "voice", 1) - 1;
    if (v < 0) v = 0;
    // In a part with a lyric anywhere, all voices ask for the staff of voice 0, and no instrument
    // is asked for unless the transposition in force imposes another. Elsewhere the voice and the
    // instrument both choose the staff.
    PorteeHandle staff = XMLGetPorteeFromId(etat.part, numero, chante ? 0 : v, chante && joue == instrument ? -1 : joue);
    int32_t duree = XMLGetAttributeLong(note, "zqdur");
    int32_t pos = XMLGetAttributeLong(note, "zqpos");
    // Duration and position come from attributes on the note element. Without both of them the
    // note has no place in time and is skipped.
    if (duree == kXMLLongAbsent || pos == kXMLLongAbsent) return;
    int32_t time = debutBar + pos;
    // When the exact staff does not exist, the note falls back on the part's first staff instead
    // of being lost.
    if (staff == nullptr) staff = XMLGetPorteeFromId(etat.part, 0, 0, -1);
    if (staff == nullptr) return;
    int32_t divisions = XMLGetAttributeLong(note, "curdiv");
    // The attack and release offsets below are divided by this value, so it must be positive.
    if (divisions == kXMLLongAbsent || divisions <= 0) divisions = 8;

    Signe signe;
    if (XMLEnfant(note, "rest") != nullptr) {
        // A rest past the end of its bar (one that alone would overfill it: a measure rest
        // written twice) is cut at the bar's end, and one that starts there is left out: its
        // silence would otherwise lie over the next bar's notes.
        if (longueurBar > 0 && pos >= longueurBar) return;
        // In a bar of length 96, a rest at 72 that lasts 96 is cut to 24. A bar length of 0 turns
        // off both this cut and the test above it.
        if (longueurBar > 0 && duree > longueurBar - pos) duree = longueurBar - pos;
        RazNote(&signe, kSigneSilence, duree);
        Tuplet(note, signe.nuplet);
        // The document's measure rests (so marked, written as whole rests or given no value) show
        // as the whole-measure rest where they fill their measure, in any time signature; a rest
        // written with another value keeps that value's shape.
        const char* valeur = XMLGetChildText(note, "type");
        // Only a rest not marked as a measure rest, with a written value other than "whole", is
        // kept from showing as one.
        if (!XMLAttributEgal(XMLEnfant(note, "rest"), "measure", "yes") && valeur != nullptr && std::strcmp(valeur, "whole") != 0)
            signe.orthographe |= kOptionSansPauseMesure;
        const char* ds = XMLGetChildText(XMLEnfant(note, "rest"), "display-step");
        int32_t doct = XMLNombreEnfant(XMLEnfant(note, "rest"), "display-octave", kXMLLongAbsent);
        if (ds != nullptr && doct != kXMLLongAbsent && doct >= 0 && doct <= 9) {
            Clef c;
            CvtMesureEnClef(staff, short(ib >= 0 ? CvtTempsEnMesure(etat.score, time) : 0), &c);
            // Seven semitones above the clef's reference note, the pitch from which a displayed
            // rest is shifted.
            int32_t ref = c.noteReference + 7;
            int32_t refOct = ref / 12 - 1;
            static const int8_t diat[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
            int32_t d = 3 * ((7 * doct + EtapeDiatonique(ds[0])) - (7 * refOct + diat[ref % 12]));
            SetDecalageSilence(signe, int8_t(d < -127 ? -127 : d > 127 ? 127 : d));
        }
        // Marks the rest as the document's own, which keeps it out of the filler rests when
        // XMLAddNotes makes its last round of the staves.
        signe.flags |= kFlagSilenceImporte;
        int32_t index = InsereNote(staff, &signe, time, 0, 1);
        if (index < 0) return;
        SuitTuplet(etat, XMLEnfant(XMLEnfant(note, "notations"), "tuplet"), note, staff, index);
        if (XMLElement* notations = XMLEnfant(note, "notations")) {
            if (XMLElement* tuplet = XMLEnfant(notations, "tuplet")) {
                const char* b = XMLGetAttributeValue(tuplet, "bracket");
                // Inside the tuplet element only an explicit refusal of the bracket leaves the
                // rest ungrouped; a missing attribute groups it.
                if (b == nullptr || std::strcmp(b, "yes") == 0) Signes(staff)[index].flags |= kFlagGroupe;
            }
            // The fermata is the one notation that a rest takes as a mark.
            for (int32_t k = 0; k < notations->nbChildren; k++)
                if (std::strcmp(notations->children[k]->name, "fermata") == 0) ProcessFermata(notations->children[k], staff, index);
        }
        return;
    }

    // Pitch.
    int32_t hauteur = 60, alter = 0, ligne = -1;
    uint8_t code = 2;
    if (const XMLElement* u = XMLEnfant(note, "unpitched")) {
        const char* ds = XMLGetChildText(u, "display-step");
        int32_t oct = XMLNombreEnfant(u, "display-octave", 3);
        // The octave is brought back to a valid one before use, so a bad number cannot throw the
        // pitch and the line far away.
        if (oct < -1 || oct > 9) oct = 3;
        hauteur = 12 * (oct + 1) + EtapeDemiTon(ds != nullptr ? ds[0] : 'C');
        ligne = 7 * (oct + 1) + EtapeDiatonique(ds != nullptr ? ds[0] : 'C');
    } else {
        const XMLElement* p = XMLEnfant(note, "pitch");
        const char* step = XMLGetChildText(p, "step");
        int32_t oct = XMLNombreEnfant(p, "octave", 4);
        if (oct < -1 || oct > 9) oct = 4;
        const char* a = XMLGetChildText(p, "alter");
        // Only the whole part is read: an alteration of 0.5 gives 0, so quarter tones are written
        // as the plain step.
        if (a != nullptr) alter = int32_t(std::strtol(a, nullptr, 10));
        if (alter < -2 || alter > 2) alter = 0;
        hauteur = 12 * (oct + 1) + EtapeDemiTon(step != nullptr ? step[0] : 'C') + alter;
        ligne = 7 * (oct + 1) + EtapeDiatonique(step != nullptr ? step[0] : 'C');
        // Same codes as DecalageCode reads. An unaltered note starts at 2 and becomes 0 only by
        // the test against the key below.
        code = alter == 1 ? 1 : alter == 2 ? 4 : alter == -1 ? 3 : alter == -2 ? 5 : 2;
        if (code == 2 && hauteur >= 0 && hauteur <= 127) {
            // A note without alteration is spelt by the key, which may put it on another step (a
            // C in a key holding B sharp is a B sharp, a B in one holding C flat a C flat): such a
            // note is written natural, and stands on the step the document gives it.
            Tonalite t;
            CvtMesureEnTonalite(staff, CvtTempsEnMesure(etat.score, time), &t);
            uint8_t ecrite = 2;
            short pas = 0;
            CalcLigneEtAlterationTheoriques(staff, nullptr, &t, hauteur, &ecrite, nullptr, &pas);
            // Both values count lines as 7 * octave + step, so they differ exactly when the key
            // would put the pitch on another step.
            if (pas != ligne) code = 0;
        }
    }
    // A pitch outside the MIDI range is brought back into it by octaves.
    while (hauteur > 127) hauteur -= 12;
    while (hauteur < 0) hauteur += 12;

    // Pitch 1 only holds the place. A grace note gets its real pitch just before it is pushed, any
    // other note once AjouteNote has placed it.
    RazNote(&signe, 1, duree);
    Tuplet(note, signe.nuplet);
    // A ratio that only keeps the written value of a note played longer or shorter shows nothing.
    if (XMLGetAttributeLong(note, "zqsanschiffre") == 1) signe.nuplet[1] |= kNupletSansChiffre;
    double rx = XMLGetAttributeFloat(note, "relative-x");
    if (rx != kXMLFloatAbsent) {
        long d = std::lround(rx * 4);
        // The offset is kept in quarters of the document's unit, in a signed byte: 5 gives 20, and
        // larger shifts stop at 127 either way.
        SetDecalageHorizontal(signe, int8_t(d < -127 ? -127 : d > 127 ? 127 : d));
    }
    // The format counts a note's dynamics in percent of its forte, velocity 90.
    double dyn = XMLGetAttributeFloat(note, "dynamics");
    // 100 percent gives 90, and from 141 percent up the velocity stays at 127.
    if (dyn != kXMLFloatAbsent && dyn >= 0) signe.velocite = uint8_t(std::min<long>(127, std::lround(dyn * 0.9)));
    double attack = XMLGetAttributeFloat(note, "attack");
    // The bound on the size keeps the rounding below within the range of a long.
    if (attack != kXMLFloatAbsent && std::fabs(attack) < 1e6) {
        // The shift is stored in 256ths of a quarter note. With 8 divisions to the quarter, an
        // attack of 2 gives 64, a quarter of a beat late.
        long o = std::lround(attack * 256 / divisions);
        signe.decalageJeu = int16_t(o < -32000 ? -32000 : o > 32000 ? 32000 : o);
    }
    double release = XMLGetAttributeFloat(note, "release");
    if (release != kXMLFloatAbsent && duree > 0 && std::fabs(release) < 1e6) {
        // The played length is a percentage of the written one: the duration, less the late
        // attack, plus the release. With no attack shift, a quarter note released 2 divisions
        // early out of 8 plays at 75. The attack must be read first because it enters this sum.
        double joue = (duree - LMulDiv(signe.decalageJeu, kDureeNoire, 256) + release * kDureeNoire / divisions) * 100.0 / duree;
        signe.dureeJouee = int16_t(joue < 1 ? 1 : joue > 1000 ? 1000 : joue);
    }
    if (XMLEnfant(note, "cue") != nullptr) SetTaillePourcent(signe, 70);
    const XMLElement* accidental = XMLEnfant(note, "accidental");
    bool aAccidental = accidental != nullptr && XMLGetText(accidental) != nullptr;
    if (aAccidental) {
        uint8_t a = XMLCvtAccidentalEnAlteration(XMLGetText(accidental));
        // An accidental that has no code here leaves the spelling worked out from the pitch.
        if (a != 2) code = a;
        if (XMLAttributEgal(accidental, "editorial", "yes") || XMLAttributEgal(accidental, "parentheses", "yes"))
            code |= kAlterationParentheses;
    }
    if (const char* tete = XMLGetChildText(note, "notehead")) {
        static const struct {
            const char* nom;
            uint8_t forme;
            bool formeNote;
        } tetes[] = {{"slash", 6, false}, {"cross", 4, false},     {"triangle", 1, false}, {"diamond", 2, false},
                     {"square", 5, false}, {"x", 3, false},        {"circle-x", 22, false}, {"none", 7, false},
                     {"do", 1, true},      {"re", 9, true},        {"mi", 2, true},         {"fa", 8, true},
                     {"so", 0, true},      {"la", 5, true},        {"ti", 10, true}};
        for (const auto& t : tetes)
            if (std::strcmp(t.nom, tete) == 0) {
                SetFormeTete(signe, t.forme);
                // The seven shape-note heads also change a display setting of the whole staff, not
                // just this note. A name missing from the table leaves the normal head.
                if (t.formeNote) (*staff)->affichage.valeurs[0] = 2;
                break;
            }
    }
    // In a slash region the note keeps its pitch and sound and shows a slash head.
    if (enSlash && GetFormeTete(signe) == kTeteNormale) SetFormeTete(signe, kTeteBarre);
    // Assigns the whole field, so the flags that show or hide the accidental must be added after
    // this point.
    signe.orthographe = code;

    // A note without duration is a grace note: it takes no time on the staff and goes on its stack
    // until PasseGraces hangs it on a main note.
    if (duree == 0) {
        signe.hauteur = int8_t(hauteur);
        XMLPushNote(kPileGraces, 3, note, staff, divisions, time, &signe, nullptr);
        if (XMLElement* notations = XMLEnfant(note, "notations")) {
            for (int32_t k = 0; k < notations->nbChildren; k++) {
                XMLElement* slur = notations->children[k];
                if (std::strcmp(slur->name, "slur") != 0) continue;
                const char* type = XMLGetAttributeValue(slur, "type");
                const char* numero = XMLGetAttributeValue(slur, "number");
                const char* nom = numero != nullptr ? numero : "";
                if (type != nullptr && std::strcmp(type, "start") == 0) {
                    // Pushed right after the note itself, so that PasseGraces meets the slur while
                    // the note's group is still open.
                    XMLPushNote(kPileGraces, 4, slur, staff, divisions, time, &signe, nom);
                } else if (type != nullptr && std::strcmp(type, "stop") == 0) {
                    NoteStackEntry e;
                    // Takes entries off from the latest back to the slur's start and discards its
                    // continuations. The start's own staff, time and sign go on the grace stack,
                    // since they name the main note that these grace notes follow.
                    while (XMLPopNote(kPileCoules, staff, -2, nom, &e)) {
                        if (e.kind != 0) continue;
                        XMLPushNote(kPileGraces, 5, e.element, e.staff, e.divisions, e.time, &e.sign, nom);
                        break;
                    }
                }
            }
        }
        return;
    }

    // A note that cannot be placed is dropped whole, before its marks, stem and beams are read.
    int32_t index = AjouteNote(staff, &signe, time, 1);
    if (index < 0) return;
    Signe* s = Signes(staff);
    s[index].hauteur = int8_t(hauteur);
    // Only a value still equal to the placeholder is replaced; anything else put there during the
    // insertion is kept.
    if (s[index].hauteurSaisie == 1) s[index].hauteurSaisie = int8_t(hauteur);

    // What the score would print against what the document asks. A note the document leaves
    // without the accidental its pitch needs keeps it (a C natural in a key holding C sharp shows
    // its natural) unless it ends a tie, whose first note showed it.
    bool imprime = ImprimeAlteration(staff, CvtTempsEnMesure(etat.score, time), ligne, int8_t(alter));
    // The document writes an accidental that the measure would not call for, as a reminder, so it
    // is forced to show.
    if (aAccidental && !imprime) s[index].orthographe |= kAlterationAffichee;
    else if (!aAccidental && imprime && FinDeLiaison(note)) s[index].orthographe |= kAlterationCachee;

    if (const XMLElement* stem = XMLEnfant(note, "stem")) {
        const char* t = XMLGetText(stem);
        bool bas = t != nullptr && std::strcmp(t, "down") == 0;
        bool haut = t != nullptr && (std::strcmp(t, "up") == 0 || std::strcmp(t, "double") == 0);
        if (bas) {
            // The direction is stored both as the stem setting and as a flag; DupliqueNote flips
            // the flag and derives the setting from it, so the two must agree.
            SetSensTige(s[index], kTigeBas);
            s[index].flags |= kFlagTigeBas;
        } else if (haut) {
            SetSensTige(s[index], kTigeHaut);
            s[index].flags &= uint16_t(~kFlagTigeBas);
        }
        if (bas || haut) {
            double ry = XMLGetAttributeFloat(stem, "relative-y");
            double dy = XMLGetAttributeFloat(stem, "default-y");
            double l = 0;
            bool fixe = false;
            if (ry != kXMLFloatAbsent) {
                // A relative length is measured from a default of 18: a relative-y of 10 gives 25.
                // It wins over default-y when both are written.
                l = ry * 0.7 + 18;
                fixe = true;
            } else if (dy != kXMLFloatAbsent) {
                // The document gives the height of the stem's end, from which the note's own
                // height is taken off. A note 4 steps below the reference line, with a downward
                // stem ending at -80, gives -48 + 12 = -36, which the change of sign below makes a
                // length of 36.
                l = dy * 0.6 - 3 * XMLGetInterligneNote(staff, index, nullptr);
                if (bas) l = -l;
                fixe = true;
            }
            if (fixe) SetLongueurTige(Signes(staff)[index], int8_t(l < -127 ? -127 : l > 127 ? 127 : std::lround(l)));
        }
        if (t != nullptr && std::strcmp(t, "double") == 0) {
            int32_t j = DupliqueNote(staff, index, 1);
            // The copy with the opposite stem may be inserted at or before the note, which then
            // sits one place further on.
            if (j >= 0 && j <= index) index++;
        }
    }
    // Queued by time, since the sign's index may still change before the lyrics are placed.
    for (int32_t k = 0; k < note->nbChildren; k++)
        if (std::strcmp(note->children[k]->name, "lyric") == 0) AjouteLyrique(staff, time, note->children[k]);
    Notations(etat, note, staff, index, time, divisions, hauteur);
    // Notations may have added a silent note, so the note is found again by its time and pitch.
    index = RechercheSigne(staff, time, hauteur);
    if (index < 0) return;
    // Notations has already opened or closed the tuplet. The first and middle notes are flagged as
    // joined to the next sign, but the one carrying the stop is not, so the group ends on it.
    if (etat.tuplet) {
        Signes(staff)[index].flags |= kFlagGroupe;
        SuitTuplet(etat, nullptr, note, staff, index);
    }
    Beams(etat, note, staff, index, time, divisions, v);
}

// Grace notes onto their main notes.
struct GroupeGraces {
    PorteeHandle staff;
    int32_t time;
    // A run of entries on the grace stack. It can include the slur entries between the notes,
    // which FermeGroupe skips.
    int32_t premier, nb;         // entries of stack 4
    // nomme is set when a slur tells which note the group belongs to; timeNomme and pitchNomme
    // then replace the group's own time. apres puts the grace notes after that note instead of
    // before it.
    bool slash, tigeBas, apres, nomme;
    int32_t timeNomme;
    int pitchNomme;
};

// Whether sign i of the staff is a note that starts at t.
bool NoteA(PorteeHandle staff, int32_t i, int32_t t)
{
    // RechercheSigne settles for a nearby sign, so the exact start must be tested. The pitch test
    // leaves out rests and other signs with negative values.
    return i >= 0 && i < NbSignesTenus(staff) && Signes(staff)[i].hauteur >= 0 && CvtIndexNoteEnTemps(staff, i) == t;
}

void FermeGroupe(GroupeGraces& g)
{
    if (g.staff == nullptr || g.nb == 0) return;
    PorteeHandle staff = g.staff;
    const int32_t quand = g.nomme ? g.timeNomme : g.time;
    // A pitch of -2 accepts whatever sign stands at that time, for a group whose main note no slur
    // names.
    const int hauteur = g.nomme ? g.pitchNomme : -2;
    int32_t principal = RechercheSigne(staff, quand, hauteur);
    if (!NoteA(staff, principal, quand)) {
        // Grace notes written on another staff of the part than the note they lead to (a
        // cross-staff figure) go with the part's note that starts there.
        const PorteeReg* propre = XMLGetRegPortee(staff);
        for (const PorteeReg* r = XMLPremierPorteeReg(); propre != nullptr && r != nullptr; r = r->suivant) {
            if (r->part != propre->part || r->portee == staff) continue;
            int32_t i = RechercheSigne(r->portee, quand, hauteur);
            if (!NoteA(r->portee, i, quand)) continue;
            staff = r->portee;
            principal = i;
            break;
        }
    }
    // When no staff of the part has a note starting at that moment, the sign found first still
    // serves. Only an empty result drops the group.
    if (principal < 0 || principal >= NbSignesTenus(staff)) return;
    Signe* s = Signes(staff);
    int32_t stolen = 0, nominal = 0;
    int precedent = -1;  // the slot of the group's previous grace note
    for (int32_t k = g.premier; k < g.premier + g.nb; k++) {
        NoteStackEntry& e = Pile(kPileGraces)[k];
        if (e.kind != 3) continue;
        const XMLElement* note = e.element;
        uint8_t alteration = 2;
        if (const XMLElement* a = XMLEnfant(note, "accidental")) {
            alteration = XMLCvtAccidentalEnAlteration(XMLGetText(a));
            if (XMLAttributEgal(a, "editorial", "yes") || XMLAttributEgal(a, "parentheses", "yes")) alteration |= 0x10;
            if (XMLAttributEgal(a, "cautionary", "yes")) alteration |= 0x08;
        }
        // A grace note is stored as an interval from its main note: a grace note at 74 on a note
        // at 72 gives 2. The interval is held in a signed byte.
        int32_t intervalle = int32_t(e.sign.hauteur) - int32_t(s[principal].hauteur);
        if (intervalle < -127) intervalle = -127;
        if (intervalle > 127) intervalle = 127;
        if (!AddGraceNote(staff, principal, g.apres ? 1 : 0, int8_t(intervalle), alteration, 1, -1)) continue;
        s = Signes(staff);
        const char* type = XMLGetChildText(note, "type");
        // Each step halves the value, from 0 for an eighth to 4 for a 128th. A missing or longer
        // type counts as an eighth.
        uint8_t valeur = 0;
        if (type != nullptr) {
            if (std::strcmp(type, "16th") == 0) valeur = 1;
            else if (std::strcmp(type, "32nd") == 0) valeur = 2;
            else if (std::strcmp(type, "64th") == 0) valeur = 3;
            else if (std::strcmp(type, "128th") == 0) valeur = 4;
        }
        if (ParamEffet* p = GetParamEffetIndexNote(staff, principal)) {
            // The grace note just added is taken to be in the last used slot, and its value goes
            // there.
            int dernier = -1;
            for (int j = 0; j < kNbGraceNotes; j++)
                if (p->graceNotes[j].utilisee) dernier = j;
            if (dernier >= 0) {
                p->graceNotes[dernier].octet5 = valeur;
                // A grace note marked as a chord sounds with the one before it, on its stem: the
                // link is the earlier note's.
                if (XMLEnfant(note, "chord") != nullptr && precedent >= 0 && precedent < dernier)
                    p->graceNotes[precedent].octet7 = 1;
                precedent = dernier;
            }
        }
        const XMLElement* grace = XMLEnfant(note, "grace");
        double P = XMLGetAttributeFloat(grace, "steal-time-previous");
        double F = XMLGetAttributeFloat(grace, "steal-time-following");
        if (P == kXMLFloatAbsent) P = 0;
        if (F == kXMLFloatAbsent) F = 0;
        // Without steal-time attributes, each grace note takes a sixteenth of a quarter note.
        if (P == 0 && F == 0) {
            stolen += LMulDiv(kDureeNoire, 16, 256);
        } else {
            int32_t precedent = principal > 0 ? s[principal - 1].duree : 1;
            int32_t suivant = principal + 1 < NbSignesTenus(staff) ? s[principal + 1].duree : 1;
            // The percentages apply to the notes on either side of the grace notes: before the
            // main note these are the previous sign and the main note, after it the main note and
            // the next sign. A steal-time-following of 20 before a main note lasting 1000 takes
            // 200.
            if (!g.apres) stolen += int32_t(P * precedent / 100 + F * s[principal].duree / 100);
            else stolen += int32_t(P * s[principal].duree / 100 + F * suivant / 100);
        }
        nominal += kDureeNoire >> valeur;
    }
    if (ParamEffet* p = GetParamEffetIndexNote(staff, principal)) {
        // Ratio of time taken to written time, in 512ths. One 16th without steal times takes a
        // sixteenth of a quarter for half a quarter written, which gives 64. If no grace note
        // could be added, nominal is 0 and the division is skipped.
        if (nominal != 0) p->valeur32 = int16_t(LMulDiv(stolen, 512, nominal));
        // The grace bytes as the drawing reads them: value (an eighth), align stems (off), slur,
        // slash; and the group's stem direction.
        p->octets[0] = 32;
        p->octets[1] = 0;
        p->octets[2] = g.nomme ? 1 : 0;
        p->octets[3] = g.slash ? 1 : 0;
        p->graceTigesEnBas = g.tigeBas ? 1 : 0;
    }
}

void PasseGraces()
{
    // A zeroed group is an empty one: FermeGroupe ignores it, so closing it at the end needs no
    // test even when there were no grace notes.
    GroupeGraces g;
    std::memset(&g, 0, sizeof g);
    int32_t n = PileNb(kPileGraces);
    for (int32_t k = 0; k < n; k++) {
        NoteStackEntry& e = Pile(kPileGraces)[k];
        if (e.kind == 3) {
            // A change of staff or time starts a new group. This relies on the stack keeping the
            // order in which the notes were read.
            if (g.nb > 0 && (e.staff != g.staff || e.time != g.time)) {
                FermeGroupe(g);
                std::memset(&g, 0, sizeof g);
            }
            if (g.nb == 0) {
                g.staff = e.staff;
                g.time = e.time;
                g.premier = k;
            }
            g.nb = k - g.premier + 1;
            const XMLElement* grace = XMLEnfant(e.element, "grace");
            if (XMLAttributEgal(grace, "slash", "yes")) g.slash = true;
            const char* stem = XMLGetChildText(e.element, "stem");
            if (stem != nullptr && std::strcmp(stem, "down") == 0) g.tigeBas = true;
        } else if (g.nb > 0 && e.kind == 4 && e.aFin) {
            // The slur from these grace notes ended on an ordinary note, which becomes their main
            // note. An entry whose end was not found names nothing, and the group keeps its own
            // time.
            g.nomme = true;
            g.timeNomme = e.timeFin;
            g.pitchNomme = e.signFin.hauteur;
            g.nb = k - g.premier + 1;
        } else if (g.nb > 0 && e.kind == 5) {
            g.nomme = true;
            // The slur came from an ordinary note and ended here, so the grace notes come after
            // the note where it began.
            g.apres = true;
            g.timeNomme = e.time;
            g.pitchNomme = e.sign.hauteur;
            g.nb = k - g.premier + 1;
        }
    }
    FermeGroupe(g);
}

struct GroupeOuvert {
    // Cut to the field's size when copied, which is why the stop compares one character less than
    // the field holds.
    char numero[32];
    short index;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stacks

short XMLPushNote(int stack, short kind, XMLElement* element, PorteeHandle staff, int32_t divisions, int32_t time,
                  const Signe* sign, const char* name)
{
    if (stack < 0 || stack >= kNbPilesNotes) return 0;
    if (noteStack[stack] == nullptr) noteStack[stack] = NewHandleMem(0, kTagPile);
    if (noteStack[stack] == nullptr) return 0;
    NoteStackEntry e;
    // Clears the end fields too: aFin at 0 is what marks a slur from a grace note as still waiting
    // for its end.
    std::memset(&e, 0, sizeof e);
    if (name != nullptr) strnzcpy(e.name, name, sizeof e.name);
    // The sign is copied, not pointed to, so the entry survives later moves of the staff's array.
    // It also means that changes made to the sign afterwards do not show in the entry.
    if (sign != nullptr) e.sign = *sign;
    else e.sign.hauteur = kSigneSilence;
    e.divisions = divisions;
    e.time = time;
    e.staff = staff;
    e.kind = kind;
    e.element = element;
    return PtrAndHandMem(&e, noteStack[stack], sizeof e) == noErr ? 1 : 0;
}

short XMLIsStackMatch(int stack, int32_t index, PorteeHandle staff, int pitch, const char* name)
{
    if (stack < 0 || stack >= kNbPilesNotes || index < 0 || index >= PileNb(stack)) return 0;
    const NoteStackEntry& e = Pile(stack)[index];
    // Each criterion can be left open: a null staff, a pitch of -2 or less, or a null name matches
    // anything.
    if (staff != nullptr && e.staff != staff) return 0;
    if (pitch > -2 && e.sign.hauteur != pitch) return 0;
    // Compares only as many characters as an entry can hold, so a long name still matches its
    // shortened copy.
    if (name != nullptr && std::strncmp(e.name, name, kTailleNomPile - 1) != 0) return 0;
    return 1;
}

short XMLNoteInStack(int stack, PorteeHandle staff, int pitch, const char* name, NoteStackEntry* out)
{
    // Searches from the latest entry back, so when several match, the newest is found. The entry
    // stays on the stack.
    for (int32_t k = PileNb(stack) - 1; k >= 0; k--)
        if (XMLIsStackMatch(stack, k, staff, pitch, name)) {
            if (out != nullptr) *out = Pile(stack)[k];
            return 1;
        }
    return 0;
}

short XMLPopNote(int stack, PorteeHandle staff, int pitch, const char* name, NoteStackEntry* out)
{
    int32_t n = PileNb(stack);
    for (int32_t k = n - 1; k >= 0; k--) {
        // The newest match is removed even if others lie above it: those move down one place to
        // close the gap and keep their order.
        if (!XMLIsStackMatch(stack, k, staff, pitch, name)) continue;
        NoteStackEntry* p = Pile(stack);
        if (out != nullptr) *out = p[k];
        std::memmove(&p[k], &p[k + 1], size_t(n - k - 1) * sizeof(NoteStackEntry));
        RetailleHandle(noteStack[stack], int32_t((n - 1) * sizeof(NoteStackEntry)));
        return 1;
    }
    return 0;
}

NoteStackEntry* XMLGetNoteInStack(int stack, int32_t index)
{
    if (stack < 0 || stack >= kNbPilesNotes || index < 0 || index >= PileNb(stack)) return nullptr;
    // The pointer is good only until the next push or pop on this stack. Changes made through it
    // reach the entry itself.
    return &Pile(stack)[index];
}

int32_t XMLGetNbNoteInStack(int stack) { return stack >= 0 && stack < kNbPilesNotes ? PileNb(stack) : 0; }

void XMLDisposeNoteStacks()
{
    for (Handle& h : noteStack) LibereHandle(&h);
    LibereHandle(&lyriques);
    // Forgets the tracked staves, so that the next import does not take one of its staves for one
    // seen here.
    nbSuivis = 0;
}

// ---------------------------------------------------------------------------------------------
// Signs

int32_t RechercheSigne(PorteeHandle staff, int32_t time, int pitch)
{
    int32_t n = NbSignesTenus(staff);
    if (n == 0) return -1;
    int32_t i = CvtTempsEnIndexNote(staff, time);
    // A time past the end gives the last sign.
    if (i >= n) i = n - 1;
    // If the sign found starts after the time asked for, the search is made again from that time
    // less the length of the sign before.
    if (i > 0 && CvtIndexNoteEnTemps(staff, i) > time) i = CvtTempsEnIndexNote(staff, time - Signes(staff)[i - 1].duree);
    if (i < 0 || i >= n) return -1;
    if (pitch <= -2) return i;
    const Signe* s = Signes(staff);
    // Back to the first member of the chord, then along it.
    int32_t debut = i;
    while (debut > 0 && (s[debut - 1].flags & kFlagAccord) != 0) debut--;
    for (int32_t j = debut; j < n; j++) {
        if (s[j].hauteur == pitch) return j;
        if ((s[j].flags & kFlagAccord) == 0) break;
    }
    // No chord member has the pitch, so the sign found by time alone is returned. A caller that
    // needs the exact note must check it, as FermeGroupe does through NoteA.
    return i;
}

int32_t DupliqueNote(PorteeHandle staff, int32_t index, short flip)
{
    if (index < 0 || index >= NbSignesTenus(staff)) return -1;
    Signe copie = Signes(staff)[index];
    int32_t time = CvtIndexNoteEnTemps(staff, index);
    int8_t hauteur = copie.hauteur;
    // The copy is only there to be seen: its velocity is 0, so the note does not sound twice.
    copie.velocite = 0;
    // Without this the copy would point to the same effect record as the original.
    copie.indexParamEffet = -1;
    copie.flags &= uint16_t(~kFlagAccord);
    copie.hauteur = 1;
    // With flip at 0 the head shrinks to size 0; otherwise the copy keeps its head and takes the
    // opposite stem.
    if (flip == 0) {
        SetTaillePourcent(copie, 0);
    } else {
        copie.flags ^= kFlagTigeBas;
        SetSensTige(copie, (copie.flags & kFlagTigeBas) != 0 ? kTigeBas : kTigeHaut);
    }
    int32_t j = AjouteNote(staff, &copie, time, 0);
    if (j < 0) return -1;
    // The real pitch is written only after the insertion, which was made with the placeholder 1.
    // The index returned can be at or before the original, which then has moved on by one.
    Signes(staff)[j].hauteur = hauteur;
    return j;
}

uint8_t XMLCvtAccidentalEnAlteration(const char* text)
{
    if (text == nullptr) return 2;
    if (std::strcmp(text, "sharp") == 0) return 1;
    if (std::strcmp(text, "natural") == 0) return 0;
    if (std::strcmp(text, "flat") == 0) return 3;
    if (std::strcmp(text, "double-sharp") == 0 || std::strcmp(text, "sharp-sharp") == 0) return 4;
    if (std::strcmp(text, "flat-flat") == 0) return 5;
    // Anything else, quarter tones among them, counts as no accidental.
    return 2;
}

short XMLGetInterligneNote(PorteeHandle staff, int32_t index, uint8_t* alteration)
{
    if (index < 0 || index >= NbSignesTenus(staff)) return 0;
    const Signe& s = Signes(staff)[index];
    if (alteration != nullptr) *alteration = s.orthographe;
    static const int8_t diatonique[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    // Takes the accidental off to find the written step: a B flat at 70 with code 3 goes back to
    // 71, a B.
    int32_t naturel = s.hauteur - DecalageCode(s.orthographe);
    if (naturel < 0) naturel = 0;
    int32_t ligne = 7 * (naturel / 12) + diatonique[naturel % 12];
    int32_t ref = CvtTempsEnNoteDeBase(staff, CvtIndexNoteEnTemps(staff, index));
    if (ref < 0) ref = 64;
    int32_t ligneRef = 7 * (ref / 12) + diatonique[ref % 12];
    return short(ligne - (ligneRef + 8));
}

// ---------------------------------------------------------------------------------------------
// The note pass

void XMLAddNotes(XMLDocument* tree, DialogPartition* document, Handle barMap, short)
{
    PartitionHandle score = XMLGetPartition(document);
    XMLElement* liste = XMLGetFirstElt(tree, "part-list");
    if (score == nullptr || liste == nullptr) return;
    EtatNotes etat = {document, score, 0, 0, false, 0};
    GroupeOuvert ouverts[16];
    int nbOuverts = 0;
    constexpr int kMaxGroupesAutomatiques = 64;
    short automatiques[kMaxGroupesAutomatiques];
    int nbAutomatiques = 0;
    // Counts the score-parts already read, so when a group element is met it is the index of the
    // part that follows.
    int32_t p = 0;
    for (int32_t c = 0; c < liste->nbChildren; c++) {
        XMLElement* enfant = liste->children[c];
        if (stricmp(enfant->name, "part-group") == 0) {
            const char* numero = XMLGetAttributeValue(enfant, "number");
            if (numero == nullptr) numero = "";
            const char* type = XMLGetAttributeValue(enfant, "type");
            if (type != nullptr && std::strcmp(type, "start") == 0) {
                const XMLElement* symbole = XMLEnfant(enfant, "group-symbol");
                // A group without a symbol is left out, and its stop then finds nothing to close.
                if (symbole == nullptr) continue;
                const char* t = XMLGetText(symbole);
                int32_t sorte = t == nullptr ? 5 : std::strcmp(t, "bracket") == 0 ? 1 : std::strcmp(t, "brace") == 0 ? 0
                                                                                   : std::strcmp(t, "line") == 0      ? 4
                                                                                                                      : 5;
                const char* b = XMLGetChildText(enfant, "group-barline");
                int32_t barres = b == nullptr ? 0 : std::strcmp(b, "yes") == 0 ? 1 : std::strcmp(b, "Mensurstrich") == 0 || std::strcmp(b, "mensurstrich") == 0 ? 2 : 0;
                PorteeHandle premiere = XMLGetPorteeFromId(p, 0, 0, -1);
                if (premiere == nullptr) continue;
                premiere = CvtPorteeEnPorteeDebutFusion(premiere);
                short index = (*premiere)->index;
                double dx = XMLGetAttributeFloat(symbole, "default-x");
                // Tenths become millimetres, then points at 2.8346457 to the millimetre. The sign
                // is turned because the symbol stands to the left: -20 at 0.2 mm per tenth gives
                // 11. The result is kept from going below 0 further down.
                short decalage = dx != kXMLFloatAbsent && std::fabs(dx) < 10000
                                     ? short(std::lround(-dx * XMLGetCurMMParTenth() * 2.8346457))
                                     : CalculeDeltaXDefaultPartGroup(score, nullptr, index, short(index + 1));
                if (decalage < 0) decalage = 0;
                // The group starts out covering only its first staff; the stop extends it to its
                // last one.
                short g = NewPartGroup(score, sorte, barres, index, index, decalage, XMLTexteEnfant(enfant, "group-name"),
                                       XMLTexteEnfant(enfant, "group-abbreviation"));
                // Where the file does not place the symbol, its place comes once every group's
                // staves are known: a group opened before the group it holds stood inside it.
                if (g >= 0 && dx == kXMLFloatAbsent && nbAutomatiques < kMaxGroupesAutomatiques)
                    automatiques[nbAutomatiques++] = g;
                if (g >= 0 && nbOuverts < 16) {
                    strnzcpy(ouverts[nbOuverts].numero, numero, sizeof ouverts[nbOuverts].numero);
                    ouverts[nbOuverts++].index = g;
                }
            } else if (type != nullptr && std::strcmp(type, "stop") == 0) {
                // The group ends on the last staff of the part just before the stop. If that
                // cannot be found, the last staff of the score is used.
                PorteeHandle fin = p > 0 ? XMLGetPorteeFromId(p - 1, XMLGetNbStavesInPart(p - 1) - 1, 0, -1) : nullptr;
                short derniere = fin != nullptr ? (*fin)->index : short((*score)->nbPortees - 1);
                for (int k = 0; k < nbOuverts;) {
                    if (std::strncmp(ouverts[k].numero, numero, sizeof ouverts[k].numero - 1) != 0) {
                        k++;
                        continue;
                    }
                    PartGroup& groupe = reinterpret_cast<PartGroup*>(*(*score)->partGroups)[ouverts[k].index];
                    if (derniere >= groupe.premierePortee) groupe.dernierePortee = derniere;
                    // The last open group fills the freed place, and k does not advance, so that
                    // the moved group is tested as well.
                    ouverts[k] = ouverts[--nbOuverts];
                }
            }
            continue;
        }
        if (std::strcmp(enfant->name, "score-part") != 0) continue;
        etat.part = p;
        etat.tuplet = false;
        XMLElement* part = XMLGetPartParId(tree, XMLGetAttributeValue(enfant, "id"));
        long nbMesures = 0;
        XMLElement** mesures = XMLGetMesuresPart(part, &nbMesures);
        bool chante = false;
        // One lyric anywhere in the part changes how LitNote chooses the staff for all its notes,
        // so this must be known before the first is read.
        for (long j = 0; j < nbMesures && !chante; j++) chante = XMLGetFirstEltInChild(mesures[j], "note/@lyric") != nullptr;
        uint8_t masqueSlash = 0;
        bool repetition = false;
        int32_t precedent = -1;
        for (long j = 0; j < nbMesures; j++) {
            XMLElement* m = mesures[j];
            // A measure without a bar in the map is passed over and does not become the previous
            // bar for the next one.
            int32_t ib = XMLIndexBarMesure(barMap, int32_t(j), m, precedent);
            if (ib < 0) continue;
            precedent = ib;
            etat.mesure = int32_t(j);
            int32_t debutBar = XMLGetBars(barMap)[ib].debut;
            // A slash region starts and stops where its measure-style stands, which may be inside
            // a measure: the notes before a start keep their heads.
            const uint8_t slashAuDebut = masqueSlash;
            uint8_t slashAlaFin = masqueSlash, notesEcrites = 0;
            // A first look through the measure, without placing anything: whether a staff is
            // filled with slashes depends on its whole content and must be settled before LitNote
            // sees the first rest.
            for (int32_t k = 0; k < m->nbChildren; k++) {
                XMLElement* e = m->children[k];
                if (std::strcmp(e->name, "attributes") == 0) {
                    slashAlaFin = MasqueSlashApres(e, slashAlaFin);
                } else if (std::strcmp(e->name, "note") == 0 && XMLEnfant(e, "rest") == nullptr) {
                    int32_t numero = XMLNombreEnfant(e, "staff", 1) - 1;
                    if (numero >= 0 && numero < 8) notesEcrites |= uint8_t(1u << numero);
                }
            }
            // A staff in a slash region for the whole measure with no note written in it (a chord
            // chart's bar) shows a slash on each beat, silent, in place of its rests.
            const uint8_t masqueRempli = uint8_t(slashAuDebut & slashAlaFin & ~notesEcrites);
            if (XMLElement* rep = XMLGetFirstEltInChild(m, "attributes/measure-style/@measure-repeat")) {
                // The repeat stays on through the following measures until a stop, and the measure
                // carrying the stop is read normally.
                if (XMLAttributEgal(rep, "type", "start")) repetition = true;
                else if (XMLAttributEgal(rep, "type", "stop")) repetition = false;
            }
            short mesure = CvtTempsEnMesure(score, debutBar);
            if (repetition) {
                PorteeHandle staff = XMLGetPorteeFromId(p, 0, 0, -1);
                if (staff != nullptr && mesure >= 0) {
                    Signe s;
                    // One repeat sign as long as the measure, on the part's first staff, replaces
                    // all the notes written in the measure.
                    RazNote(&s, kSigneRepetitionMesure, CvtMesureEnDureeMesure(score, mesure));
                    SetDecalageHorizontal(s, 100);
                    s.flags |= kFlagSilenceImporte;
                    InsereNote(staff, &s, debutBar, 0, 1);
                }
                // The reading loop below is skipped, so the slash state at the end of the measure
                // is carried over from the first look.
                masqueSlash = slashAlaFin;
                continue;
            }
            const int32_t longueurBar = XMLGetBars(barMap)[ib].longueur;
            for (int32_t k = 0; k < m->nbChildren; k++) {
                XMLElement* e = m->children[k];
                // Updated in document order, so each note sees the regions as they stand at its
                // own place.
                if (std::strcmp(e->name, "attributes") == 0) masqueSlash = MasqueSlashApres(e, masqueSlash);
                else if (std::strcmp(e->name, "note") == 0)
                    LitNote(etat, e, debutBar, longueurBar, ib, masqueSlash, masqueRempli, chante);
            }
            for (int b = 0; b < 4 && mesure >= 0; b++) {
                if ((masqueRempli & (1u << b)) == 0) continue;
                PorteeHandle staff = XMLGetPorteeFromId(p, b, 0, -1);
                if (staff == nullptr) continue;
                int32_t longueur = CvtMesureEnDureeMesure(score, mesure);
                short temps = CvtMesureEnNbTemps(score, mesure);
                if (temps <= 0 || temps > 64) continue;
                int32_t precedent = -1;
                for (short t = 0; t < temps; t++) {
                    Signe s;
                    int hauteur = CvtMesureEnNoteDeBase(staff, mesure) + 7;
                    RazNote(&s, 1, longueur / temps);
                    s.velocite = 0;
                    SetFormeTete(s, kTeteBarre);
                    SetSensTige(s, 2);
                    SetLongueurTige(s, 2);
                    s.orthographe = kAlterationCachee;
                    // Each start is computed from the whole measure, so that rounding does not add
                    // up: with 7 beats in 1000, the last starts at 857, not at 6 * 142 = 852.
                    int32_t at = debutBar + LMulDiv(t, longueur, temps);
                    int32_t i = AjouteNote(staff, &s, at, 1);
                    if (i < 0) continue;
                    Signes(staff)[i].hauteur = int8_t(hauteur < 0 ? 0 : hauteur > 127 ? 127 : hauteur);
                    if (precedent >= 0) {
                        // The previous slash is found again by its time, because adding this one
                        // may have moved it.
                        int32_t avant = RechercheSigne(staff, at - longueur / temps, -2);
                        if (avant >= 0 && avant != i) SetLiaison(staff, avant, staff, i, 1);
                    }
                    precedent = i;
                }
            }
        }
        XMLDisposeElts(mesures);
        XMLSOSTies();
        p++;
    }
    XMLEmboiteGroupes(score, automatiques, nbAutomatiques);

    if (lyriques != nullptr) {
        int32_t n = int32_t(GetTailleHandle(lyriques) / sizeof(Lyrique));
        for (int32_t k = 0; k < n; k++) {
            // Copied out of the block first, so that the call does not depend on memory that may
            // move.
            Lyrique l = reinterpret_cast<Lyrique*>(*lyriques)[k];
            XMLProcessLyric(l.staff, l.time, l.lyric);
        }
    }
    // Needs the notes of every part in place, as a main note may be on another staff, and must run
    // before the stacks are released.
    PasseGraces();
    XMLEcarteSilencesDesVoix(kFlagSilenceImporte);
    for (int16_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        RecalculeArpeggio(staff);
        int32_t n = NbSignesTenus(staff);
        Signe* s = Signes(staff);
        for (int32_t k = 0; k < n; k++) {
            // The temporary flag is read for the last time here: rests without it become filler
            // rests, then it is cleared from every sign so that it does not stay in the score.
            if (s[k].hauteur == kSigneSilence && (s[k].flags & kFlagSilenceImporte) == 0) s[k].flags |= kFlagSilenceRemplissage;
            s[k].flags &= uint16_t(~kFlagSilenceImporte);
        }
    }
    XMLDisposeNoteStacks();
    for (int16_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if ((*staff)->modeFusion != 0 && (*staff)->modeFusion != 2) continue;
        for (int32_t k = 0; k < (*staff)->nbDynamiques; k++) {
            const Dynamique* d = XMLGetDynamique(staff, k);
            if (d == nullptr) break;
            short octaves = d->sorte == 18 ? 1 : d->sorte == 19 ? -1 : d->sorte == 20 ? 2 : d->sorte == 21 ? -2 : 0;
            // Kinds 18 and 19 shift by one octave up and down, 20 and 21 by two, and only where
            // the first switch bit is set. This comes after the grace notes, which look for their
            // main notes by the pitch read from the document.
            if (octaves != 0 && (d->interrupteurs[0] & 1) != 0) AppliqueUnOctaveShift(score, staff, k, octaves);
        }
    }
}
