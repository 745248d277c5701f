/*
 * Turns a loaded document into one JSON text, walking from the document to its scores, their
 * staves and the signs of each staff. Every Dump function writes its own key and value into the
 * same JsonWriter, so the order of the calls is the order of the output. DumpStaff prepares what
 * its signs share, the serving tablature and a map of syllables by time, and DumpSign takes
 * entries out of that map as it prints them. Some sections are left out when the staff or score
 * has nothing for them, while others are written as empty arrays.
 */
#include "tools/zv_dump/score_dump.h"

#include "import/musicxml/collection_items.h"
#include "import/musicxml/sign_display.h"
#include "platform/core/string_utils.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/links.h"
#include "score/editing/part_groups.h"
#include "score/effect_records.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/native/native_score_records.h"
#include "score/native/native_staff_records.h"
#include "score/native/native_tablature.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "score/native/native_subsystem_records.h"
#include "singing/language/syllables.h"
#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/staff_texts.h"
#include "singing/lyrics/text_lines.h"
#include "tablature_chords/chords/chord_grid.h"
#include "tablature_chords/chords/chord_lines.h"
#include "tablature_chords/diagrams/staff_diagrams.h"
#include "text/charsets/charsets.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text_runs.h"
#include "tools/zv_dump/json_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The tag under which DumpStaff looks up the part, staff and voice numbers in a staff's
// collection.
constexpr uint32_t kTagXML = FourCC('X', 'M', 'L', ' ');

// The three keys are written in any case: a document without a native record gives three empty
// strings, so a reader of the dump need not test for them.
void DumpTexts(JsonWriter& w, DialogPartition* document)
{
    const DocumentNatif* natif = GetDocumentNatif(document);
    const char* cles[3] = {"title", "composer", "remarks"};
    w.Key("texts");
    w.BeginObject(true);
    for (int i = 0; i < 3; i++) w.Field(cles[i], natif != nullptr ? natif->titres[i].texte : "");
    w.EndObject();
}

// Writes one line per measure, in written order. Start and duration come from the conversion
// functions rather than from a stored field, so they agree with the times printed for the signs.
void DumpMeasures(JsonWriter& w, PartitionHandle score)
{
    w.Key("measures");
    w.BeginArray();
    int16_t n = (*score)->nbMesures;
    for (int16_t m = 0; m < n; m++) {
        DivisionTemporelle d;
        // Cleared first, so that a field the conversion leaves alone prints as 0 and not as
        // whatever was on the stack.
        std::memset(&d, 0, sizeof d);
        CvtMesureEnDivisionTemporelle(score, m, &d);
        w.BeginObject(true);
        w.Field("start", CvtMesureEnTemps(score, m));
        w.Field("duration", CvtMesureEnDureeMesure(score, m));
        w.Key("time");
        w.BeginArray(true);
        w.Int(d.numerateur);
        w.Int(d.denominateur);
        w.EndArray();
        w.Key("shown");
        w.BeginArray(true);
        w.Int(d.numerateurAffiche);
        w.Int(d.numerateurAjoute);
        w.Int(d.denominateurAffiche);
        w.EndArray();
        w.Field("symbol", d.symbole);
        w.Field("timeShown", CvtMesureEnVisibiliteSignatureTemps(score, m));
        EltMesureHandle table = (*score)->tabEltMesure;
        // The measure table can be absent or shorter than the score. A measure beyond its end
        // simply has no "counted" and "number" keys, so their absence is not the same as false or
        // 0.
        if (table != nullptr && m < (*score)->nbEltMesure) {
            const EltMesure& e = (*table)[m];
            // The record stores the opposite sense, "not counted", hence the comparison with 0.
            w.FieldBool("counted", e.nonCompte == 0);
            w.Field("number", e.numero);
        }
        w.EndObject();
    }
    w.EndArray();
}

// Writes the repeat records in stored order; a score without any gives an empty array.
void DumpRepeats(JsonWriter& w, PartitionHandle score)
{
    static const char* const places[] = {"bar", "start", "above", "end"};
    w.Key("repeats");
    w.BeginArray();
    const Rupture* r = GetRuptures(score);
    for (int16_t i = 0; r != nullptr && i < (*score)->nbRuptures; i++) {
        const Rupture& x = r[i];
        w.BeginObject(true);
        w.Field("measure", x.mesure);
        // The position indexes the table of names above, so a value outside 0 to 3 must not reach
        // it and prints as "?".
        w.Field("place", x.position >= 0 && x.position <= 3 ? places[x.position] : "?");
        w.Field("bar", x.barre);
        w.Field("action", x.action);
        w.Field("target", x.cible);
        w.Field("rule", x.regle);
        w.Field("passes", x.nbPassages);
        // The passes are stored as one flag per pass, counted from 0, and printed as numbers
        // counted from 1: flags set at indexes 0 and 2 give [1, 3].
        w.Key("volta");
        w.BeginArray(true);
        for (int p = 0; p < kNbPassagesVolta; p++)
            if (x.passagesVolta[p] != 0) w.Int(p + 1);
        w.EndArray();
        w.Field("al", x.al);
        char texte[kTailleTexteRupture];
        // The text is copied and its last byte forced to 0, so that a field filled to its end
        // cannot make the writer read on into the next bytes.
        std::memcpy(texte, x.texte, sizeof texte);
        texte[sizeof texte - 1] = 0;
        w.Field("text", texte);
        w.EndObject();
    }
    w.EndArray();
}

// Lists measure indexes, counted from 0, in the order they are played. A measure that is played
// twice appears twice.
void DumpPlayed(JsonWriter& w, PartitionHandle score)
{
    w.Key("played");
    w.BeginArray(true);
    // Without a table of played measures, the playing order is taken to be the written order.
    if ((*score)->tabMesuresJouees == nullptr) {
        for (int16_t m = 0; m < (*score)->nbMesures; m++) w.Int(m);
    } else {
        for (int32_t k = 0;; k++) {
            // The position k is asked for one at a time until the answer is negative, which is the
            // only end of this loop. Answers 0, 1, 0, 1, -1 print [0, 1, 0, 1].
            short m = CalculeIndexMesureSelonRupture(score, k);
            if (m < 0) break;
            w.Int(m);
        }
    }
    w.EndArray();
}

// The handle is dereferenced only inside the loop, once the count has said that there is an entry
// to read. First and last are staff indexes.
void DumpGroups(JsonWriter& w, PartitionHandle score)
{
    w.Key("groups");
    w.BeginArray();
    Handle h = (*score)->partGroups;
    short n = GetNbPartGroups(h);
    for (short i = 0; i < n; i++) {
        const PartGroup& g = reinterpret_cast<const PartGroup*>(*h)[i];
        w.BeginObject(true);
        w.Field("kind", g.sorte);
        w.Field("barlines", g.barres);
        w.Field("first", g.premierePortee);
        w.Field("last", g.dernierePortee);
        w.Field("name", g.nom);
        w.EndObject();
    }
    w.EndArray();
}

// Writes the key and clef entries of the staff, each with the measure it is attached to. A null
// table gives an empty array.
void DumpChanges(JsonWriter& w, PorteeHandle staff)
{
    w.Key("changes");
    w.BeginArray();
    int32_t nb = 0;
    TabTonalite* t = GetEntreesTabTonalite(staff, &nb);
    for (int32_t i = 0; t != nullptr && i < nb; i++) {
        const TabTonalite& e = t[i];
        w.BeginObject(true);
        w.Field("measure", e.mesure);
        w.Key("key");
        w.BeginArray(true);
        // The key is written as its seven separate alterations, not as a number of sharps or
        // flats, so an unusual mixture is kept exactly.
        for (int d = 0; d < 7; d++) w.Int(e.tonalite.alterations[d]);
        w.EndArray();
        w.Key("tonic");
        w.BeginArray(true);
        w.Int(e.tonalite.degreTonique);
        w.Int(e.tonalite.alterationTonique);
        w.EndArray();
        w.Field("mode", e.tonalite.mode);
        w.Key("clef");
        w.BeginArray(true);
        w.Int(e.clef.type);
        w.Int(e.clef.decalageLigne);
        w.Int(e.clef.decalageOctave);
        w.Int(e.clef.noteReference);
        w.EndArray();
        w.Field("shown", e.visible);
        w.EndObject();
    }
    w.EndArray();
}

// The other end of the link (or hook) that starts at the sign, as (staff index, sign index).
bool AutreBout(PorteeHandle staff, int32_t i, short accroche, short* indexPortee, int32_t* j)
{
    PorteeHandle autre = nullptr;
    // The last argument picks the kind of link: DumpSign passes 0 for slurs and ties and 1 for
    // beams. An id of 0 means that nothing starts at this sign.
    int32_t id = GetLiaisonSourceNote(staff, i, &autre, accroche);
    if (id == 0) return false;
    // A null staff here means that the link stays on its own staff.
    if (autre == nullptr) autre = staff;
    *j = LocIdLiaisonDest(autre, id, staff, accroche);
    *indexPortee = (*autre)->index;
    // The outputs are already written when the destination is not found, with a negative sign
    // index, so the caller may use them only after true.
    return *j >= 0;
}

// The syllables sung on each slot of the staff's lyrics line, by the slot's written time: the
// verse (the cell's pass) and the syllable as shown ('^' a space, '=' a hyphen, without its
// separator or commands). A cell's syllables beyond its last slot stand in that slot.
using SyllabesParTemps = std::map<int32_t, std::vector<std::pair<int32_t, std::string>>>;
// Works cell by cell: finds the cell's measure, computes the slots of that measure, cuts the text
// into syllables and files each under its slot's time. The map stays empty when the lyrics line is
// not shown. Several verses at one time collect in the same entry, in the order of the text
// records.
SyllabesParTemps SyllabesPortee(PorteeHandle staff)
{
    SyllabesParTemps r;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr || GetLigneTexteKaraokeAffichee(staff, kLigneParoles) == nullptr) return r;
    // One buffer serves every call and is overwritten for each cell, so its slots hold only until
    // the next computation, and the function cannot run in two threads at once.
    static TaquetKaraoke taquets[kMaxTaquets];
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        const Texte& t = GetEnregTexte(staff, k)->texte;
        if (t.ligne != kLigneParoles || t.haut < 0) continue;
        // The middle of the cell is used because its ends lie on or near the measure's limits,
        // where a time could fall in the neighbouring measure. A cell from 1000 to 2000 is looked
        // up at 1500.
        const short m = CvtTempsEnMesure(score, t.tempsDebut + (t.tempsFin - t.tempsDebut) / 2);
        const int32_t n = CalculeTaquetsLigne(taquets, staff, kLigneParoles, m, 0);
        if (n <= 0) continue;
        // Starts with one empty syllable, so that back() is valid before the first separator.
        std::vector<std::string> syllabes(1);
        for (const char* c = GetTexteBrutTexteStyle(GetChaineTexte(staff, k)); *c != 0; c++) {
            if (*c == '[') {
                // Skips a bracketed command to its closing bracket; one that is never closed ends
                // the text there.
                const char* f = std::strchr(c, ']');
                if (f == nullptr) break;
                c = f;
            } else if (IsSeparateurKaraoke(*c)) {
                // No more than n syllables are made, which keeps the index into taquets below n.
                // With n = 2, three syllables a, b and c come out as a and bc.
                if (int32_t(syllabes.size()) < n) syllabes.emplace_back();
            } else if (*c != '\r' && *c != '\n') {
                syllabes.back() += *c == '^' ? ' ' : *c == '=' ? '-' : *c;
            }
        }
        // Slot times count from the start of the measure, so this is added to give a score time
        // that can be compared with a note's. Empty syllables are not stored but still use up
        // their slot: two separators in a row leave one slot silent.
        const int32_t debut = CvtMesureEnTemps(score, m);
        for (size_t j = 0; j < syllabes.size(); j++)
            if (!syllabes[j].empty()) r[debut + taquets[j].temps].emplace_back(t.passage, syllabes[j]);
    }
    return r;
}

// The tablature that serves the staff, its positions computed first when they are stale (the
// staff drawing computes them for a standard staff; a tablature staff keeps its own).
const Tablature* TablatureServante(PorteeHandle staff)
{
    // The hook, when one is registered, decides which tablature serves the staff; without it the
    // staff's own is used. Null means that there is none.
    Handle h = gScoreUpcalls.getTablature != nullptr ? gScoreUpcalls.getTablature(staff) : (*staff)->tablature;
    Tablature* t = h != nullptr && *h != nullptr ? reinterpret_cast<Tablature*>(*h) : nullptr;
    if (t != nullptr && t->calculee == 0 && (*staff)->typePortee != kPorteeTablature &&
        t->vecteurs.calculeTablature != nullptr) {
        t->vecteurs.calculeTablature(staff);
        // Fetched again after the computation, which may have moved or replaced the block that t
        // pointed to.
        h = gScoreUpcalls.getTablature != nullptr ? gScoreUpcalls.getTablature(staff) : (*staff)->tablature;
        t = h != nullptr && *h != nullptr ? reinterpret_cast<Tablature*>(*h) : nullptr;
    }
    return t;
}

void DumpTablature(JsonWriter& w, const Tablature& t)
{
    w.Key("tablature");
    w.BeginObject(true);
    w.Field("kind", int32_t(t.sorte));
    w.Field("labels", int32_t(t.styleLabels));
    w.Field("capo", t.capo);
    w.Key("strings");
    w.BeginArray(true);
    // The count is held between 0 and the size of the string array, so a bad value in a file
    // cannot lead the loop outside it.
    const int n = t.nbCordes < 0 ? 0 : (t.nbCordes > kMaxCordesTablature ? kMaxCordesTablature : t.nbCordes);
    for (int k = 0; k < n; k++) w.Int(t.cordes[k].hauteurVide);
    w.EndArray();
    w.EndObject();
}

// Prints one sign on one line. Keys that would only repeat a default are left out, so a plain note
// stays short. Printed syllables are removed from the map passed in, so signs must be dumped once
// each and in ascending order.
void DumpSign(JsonWriter& w, PorteeHandle staff, int32_t i, int32_t voix, SyllabesParTemps& syllabes,
              const Tablature* tablature)
{
    // A copy, not a reference: the many calls below cannot change or move the values being
    // printed.
    const Signe s = (*(*staff)->signes)[i];
    w.BeginObject(true);
    w.Field("i", i);
    // A pitch of 0 or more is a note; negative values are codes for the other kinds of sign.
    if (s.hauteur >= 0)
        w.Field("pitch", s.hauteur);
    else
        w.Field("kind", s.hauteur == kSigneSilence ? "rest" : s.hauteur == kSigneBlanc ? "filler" : "repeat");
    w.Field("start", CvtIndexNoteEnTemps(staff, i));
    w.Field("duration", s.duree);
    w.Field("voice", voix);
    w.Field("velocity", s.velocite);
    if (s.hauteur >= 0) w.Field("accidental", s.orthographe);
    if (tablature != nullptr && s.hauteur >= 0) {
        // The two bytes are read as signed, so that 0xFF becomes -1, the mark of a note without a
        // position. They are current only because TablatureServante ran before the signs.
        const int8_t frette = int8_t(s.miseEnPage1[0]), corde = int8_t(s.miseEnPage1[1]);
        if (tablature->sorte == kTablatureAccordeon) {
            // The button number, its row and the bellows direction (1 the first, 2 the second);
            // -1 in all three for a note no button plays.
            w.Field("button", corde < 0 ? int8_t(-1) : frette);
            // The low four bits hold the row and the bit 0x10 the direction: 0x13 gives row 3,
            // direction 2. The sign must be tested first, as -1 has all these bits set.
            w.Field("row", corde < 0 ? -1 : corde & 0x0F);
            w.Field("direction", corde < 0 ? -1 : (corde & 0x10) != 0 ? 2 : 1);
        } else if (tablature->sorte == kTablatureHarmonica) {
            // The hole (1 the first), -1 for a note without hole, and the action: 0 draw, 1 blow,
            // 2..13 bent (or the slide at 2 and 3), 14 overdraw, 15 overblow.
            w.Field("hole", frette < 0 ? -1 : frette + 1);
            w.Field("action", corde < 0 ? -1 : corde & 0x0F);
        } else {
            // String (0 the top line) and fret, -1 for a note without a position.
            w.Field("string", corde);
            w.Field("fret", frette);
        }
    }
    static const struct {
        uint16_t bit;
        const char* nom;
    } flags[] = {{0x8000, "chord"}, {0x4000, "beam"}, {0x2000, "stemDown"}, {0x1000, "filler"}};
    w.Key("flags");
    w.BeginArray(true);
    // Only the names of the bits that are set are written: 0xC000 gives ["chord", "beam"].
    for (const auto& f : flags)
        if (s.flags & f.bit) w.String(f.nom);
    w.EndArray();
    // One byte packs both numbers of the tuplet, four bits each: 0x32 prints [3, 2]. Both 0 and
    // 0x11, one in the time of one, mean no tuplet and write nothing.
    uint8_t n = s.nuplet[0];
    if (n != 0 && n != 0x11) {
        w.Key("tuplet");
        w.BeginArray(true);
        w.Int(n >> 4);
        w.Int(n & 15);
        w.EndArray();
    }
    // Each of these four is written only when it differs from its neutral value: 0 for the head,
    // stem and length, 100 for the size in percent.
    if (GetFormeTete(s) != 0) w.Field("head", GetFormeTete(s));
    if (GetTaillePourcent(s) != 100) w.Field("size", GetTaillePourcent(s));
    if (GetSensTige(s) != 0) w.Field("stem", GetSensTige(s));
    if (GetLongueurTige(s) != 0) w.Field("length", GetLongueurTige(s));

    short autre = 0;
    int32_t j = 0;
    if (AutreBout(staff, i, 0, &autre, &j)) {
        w.Key("slur");
        w.BeginObject(true);
        w.Field("staff", autre);
        w.Field("sign", j);
        // The same kind of link serves slurs and ties. It counts as a tie when both ends are notes
        // of one staff with the same pitch and the second starts exactly where the first ends: a
        // note at 0 lasting 480 needs its partner at 480.
        bool lie = false;
        if (autre == (*staff)->index && j < (*staff)->nbSignes) {
            const Signe& d = (*(*staff)->signes)[j];
            lie = d.hauteur == s.hauteur && s.hauteur >= 0 &&
                  CvtIndexNoteEnTemps(staff, i) + s.duree == CvtIndexNoteEnTemps(staff, j);
        }
        w.FieldBool("tie", lie);
        w.EndObject();
    }
    if (AutreBout(staff, i, 1, &autre, &j)) {
        w.Key("beam");
        w.BeginObject(true);
        w.Field("staff", autre);
        w.Field("sign", j);
        w.EndObject();
    }
    // Null for a sign without effects, which then has no marks, graces or arpeggio.
    const ParamEffet* e = GetParamEffetIndexNote(staff, i);
    if (e != nullptr) {
        short nm = GetNbMarks(e->marks);
        if (nm > 0) {
            w.Key("marks");
            w.BeginArray(true);
            for (short k = 0; k < nm; k++) {
                const Mark& m = reinterpret_cast<const Mark*>(*e->marks)[k];
                w.BeginObject(true);
                w.Field("code", m.code);
                w.Field("placement", m.placement);
                w.EndObject();
            }
            w.EndArray();
        }
        // The grace note slots are scanned once beforehand, because the key must not be written if
        // none is in use.
        bool graces = false;
        for (const GraceNote& g : e->graceNotes) graces = graces || g.utilisee;
        if (graces) {
            w.Key("graces");
            w.BeginArray(true);
            for (const GraceNote& g : e->graceNotes) {
                if (!g.utilisee) continue;
                w.BeginObject(true);
                w.Field("interval", g.decalage);
                w.Field("after", g.sorte);
                w.Field("accidental", g.alteration);
                w.Field("value", g.octet5);
                w.EndObject();
            }
            w.EndArray();
        }
        uint8_t joue = 0;
        if (IsMarkInParamEffet(e, 98, &joue)) w.FieldBool("arpeggio", true);
    }
    // The first note at a slot's time (of a chord, its first sign) carries the slot's syllables.
    auto sur = s.hauteur >= 0 ? syllabes.find(CvtIndexNoteEnTemps(staff, i)) : syllabes.end();
    // Only the times of notes are looked up, so syllables on a slot where no note starts stay in
    // the map and are not printed.
    if (sur != syllabes.end()) {
        w.Key("lyrics");
        w.BeginArray(true);
        for (const auto& [vers, texte] : sur->second) {
            w.BeginObject(true);
            w.Field("verse", vers);
            w.Field("text", texte.c_str());
            w.EndObject();
        }
        w.EndArray();
        // Removed once printed, so that the other notes of the chord, which have the same start,
        // do not repeat the syllables.
        syllabes.erase(sur);
    }
    w.EndObject();
}

// Times are score times, as for the signs. The two values come from entries 1 and 2 of the
// record's array.
void DumpDynamics(JsonWriter& w, PorteeHandle staff)
{
    w.Key("dynamics");
    w.BeginArray();
    const Dynamique* d = reinterpret_cast<const Dynamique*>((*staff)->dynamiques != nullptr ? *(*staff)->dynamiques : nullptr);
    // The number of whole records the block can hold. The loop stops at this or at the stored
    // count, whichever is smaller: a count of 5 over a block of 3 prints 3.
    int32_t tenus = (*staff)->dynamiques != nullptr ? int32_t(GetTailleHandle((*staff)->dynamiques) / sizeof(Dynamique)) : 0;
    for (int32_t k = 0; d != nullptr && k < (*staff)->nbDynamiques && k < tenus; k++) {
        w.BeginObject(true);
        w.Field("kind", d[k].sorte);
        char texte[sizeof d[k].texte];
        std::memcpy(texte, d[k].texte, sizeof texte);
        texte[sizeof texte - 1] = 0;
        w.Field("text", texte);
        w.Field("start", d[k].tempsDebut);
        w.Field("end", d[k].tempsFin);
        w.Field("top", d[k].position1);
        w.Field("bottom", d[k].position2);
        w.Key("values");
        w.BeginArray(true);
        w.Int(d[k].valeurs[1]);
        w.Int(d[k].valeurs[2]);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
}

// The staff's free texts and the cells of its two text lines (line, pass, measure, text and its
// syllables as the slots take them).
void DumpStaffTexts(JsonWriter& w, PorteeHandle staff)
{
    w.Key("staffTexts");
    w.BeginArray();
    PartitionHandle score = (*staff)->partition;
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        const Texte& t = GetEnregTexte(staff, k)->texte;
        const char* brut = GetTexteBrutTexteStyle(GetChaineTexte(staff, k));
        w.BeginObject(true);
        w.Field("line", t.ligne);
        // A free text is placed by times and a height, a cell of a text line by its pass and
        // measure, so the two kinds have different keys.
        if (t.ligne != kTexteLigneLibre) {
            w.Field("pass", t.passage);
            w.Field("measure", score != nullptr ? CvtTempsEnMesure(score, t.tempsDebut) : 0);
        } else {
            w.Field("start", t.tempsDebut);
            w.Field("end", t.tempsFin);
            w.Field("top", t.haut);
        }
        // The text as stored, still with its bracketed commands, which only SyllabesPortee takes
        // out.
        w.Field("text", brut);
        if (t.ligne != kTexteLigneLibre) {
            w.Key("syllables");
            w.BeginArray(true);
            std::string s;
            // Cuts after each separator and keeps it with the syllable before it: "la-le lu" gives
            // "la-", "le " and "lu". The number of slots plays no part here, unlike in the lyrics
            // printed with the notes.
            for (const char* c = brut; *c != 0; c++) {
                s += *c;
                if (*c == ' ' || *c == '-' || *c == '_') {
                    w.String(s.c_str());
                    s.clear();
                }
            }
            if (!s.empty()) w.String(s.c_str());
            w.EndArray();
        }
        w.EndObject();
    }
    w.EndArray();
    // Null when the lyrics line is not shown; the key is then absent.
    if (const LigneTexteKaraoke* l = GetLigneTexteKaraokeAffichee(staff, kLigneParoles)) {
        w.Key("lyricsLine");
        w.BeginObject(true);
        w.Field("rows", l->base.nbVers);
        w.Field("cellHeight", l->base.hauteurCellule);
        w.Field("mode", l->modeCellule);
        w.Field("alignment", l->alignement);
        w.EndObject();
    }
}

// The chords of the staff's chord line that are chords (its slot, time, text and pitches).
void DumpChordLine(JsonWriter& w, PorteeHandle staff)
{
    // A staff whose chord line is hidden has no key at all, while a shown line without chords
    // gives an empty array.
    if (!IsLigneAccordsAffichee(staff)) return;
    w.Key("chordLine");
    w.BeginArray();
    const int32_t n = GetNbAccordsTaquet(staff);
    for (int32_t k = 0; k < n; k++) {
        AccordTaquet a;
        // A slot that cannot be read or whose chord has a negative step is passed over, so the
        // printed entries need not be consecutive slots.
        if (!GetAccordTaquet(staff, k, &a) || a.accord.pas < 0) continue;
        w.BeginObject(true);
        w.Field("measure", a.mesure);
        w.Field("cell", a.cellule);
        w.Field("time", a.temps);
        // Twice the stored size, because the conversion is done in place and an accented letter
        // that takes one byte in Mac Roman takes two in UTF-8.
        char texte[2 * kTailleTexteAccord];
        strnzcpy(texte, a.accord.texte, sizeof texte);
        MacRomanToUTF(texte, sizeof texte);
        w.Field("text", texte);
        w.Key("pitches");
        w.BeginArray(true);
        // The list ends at the first negative pitch or at its full size: 60, 64, 67, -1 prints
        // [60, 64, 67].
        for (int j = 0; j < kTailleListeNotes && a.notes[j] >= 0; j++) w.Int(a.notes[j]);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
}

// The chord diagrams placed over the staff: each one's chord, span and the library diagram it
// shows (-1 none) with the frets it is moved by.
void DumpDiagrams(JsonWriter& w, PorteeHandle staff)
{
    int32_t n = 0;
    const Diagramme* d = GetDiagrammes(staff, &n);
    if (d == nullptr) return;
    w.Key("diagrams");
    w.BeginArray();
    for (int32_t k = 0; k < n; k++) {
        w.BeginObject(true);
        char texte[2 * kTailleTexteAccord];
        strnzcpy(texte, d[k].accord.texte, sizeof texte);
        MacRomanToUTF(texte, sizeof texte);
        w.Field("text", texte);
        w.Field("start", d[k].temps1);
        w.Field("end", d[k].temps2);
        // Any non-zero value is printed as 1, so the dump does not depend on how the flag was
        // stored.
        w.Field("byRibbon", d[k].gardeTemps != 0 ? 1 : 0);
        w.Field("library", d[k].indexBibliotheque);
        w.Field("shift", d[k].decalage);
        w.EndObject();
    }
    w.EndArray();
}

// The chord grid: each measure's chords, by their texts.
void DumpGrid(JsonWriter& w, PartitionHandle score)
{
    const short n = GetNbMesuresGrilleAccord(score);
    // A score without a chord grid has no "grid" key.
    if (n == 0) return;
    w.Key("grid");
    w.BeginArray();
    for (short m = 0; m < n; m++) {
        const MesureGrille* g = GetMesureGrilleAccord(score, m);
        w.BeginArray(true);
        // The division says how many chords the measure has and is held to 1 to 16: 0 still prints
        // one text, and 40 prints sixteen.
        for (int k = 0; k < std::clamp<int>(g->division, 1, 16); k++) {
            char texte[2 * kTailleTexteAccord];
            strnzcpy(texte, g->accords[k].texte, sizeof texte);
            MacRomanToUTF(texte, sizeof texte);
            w.String(texte);
        }
        w.EndArray();
    }
    w.EndArray();
}

// What a sung staff sings: its singer's language and its syllables in played order (start and
// duration in ms, text, literal phonemes, pitch offset and chord pitches), with the timing shift
// drawn from a fixed seed so that the dump repeats.
void DumpSung(JsonWriter& w, PorteeHandle staff)
{
    if (!IsPorteeCantoril(staff)) return;
    w.Key("sung");
    w.BeginObject();
    const Handle parametres = (*staff)->chant.voixParam;
    // The language is read only when the block is large enough for a whole VoixParam; otherwise
    // the key is left out.
    if (parametres != nullptr && GetTailleHandle(parametres) >= sizeof(VoixParam))
        w.Field("language", reinterpret_cast<const VoixParam*>(*parametres)->langue);
    // The generator is shared by the whole program, so its seed is kept here and put back straight
    // after the conversion. Both steps must enclose the call, or later random draws would follow
    // from the fixed seed.
    const long graine = GetQDGlobalsRandomSeed();
    SetQDGlobalsRandomSeed(1);
    int32_t n = 0;
    Handle syllabes = CvtPorteeParoleToSyllabes(nullptr, staff, &n);
    SetQDGlobalsRandomSeed(graine);
    w.Key("syllables");
    w.BeginArray();
    for (int32_t k = 0; k < n; k++) {
        const SyllabeChanson& s = SyllabesChanson(syllabes)[k];
        std::string texte;
        // Characters are converted one by one up to a zero or the end of the field, so a text that
        // fills the field needs no terminator.
        for (int i = 0; i < kTailleTexteSyllabe && s.texte[i] != 0; i++) ZAppendUTF8(s.texte[i], &texte);
        w.BeginObject(true);
        w.Field("start", s.debutMs);
        w.Field("duration", s.dureeMs);
        w.Field("text", texte.c_str());
        // Phonemes, cents and choir appear only when the syllable has them.
        if (s.phonemes[0] != 0) w.Field("phonemes", s.phonemes);
        w.Field("language", s.langue);
        if (s.decalageCents != 0) w.Field("cents", s.decalageCents);
        if (s.choeur != 0) w.Field("choir", s.tailleChoeur);
        w.Key("pitches");
        w.BeginArray(true);
        for (int v = 0; v < s.nbVoix; v++) w.Int(s.voix[v].hauteur);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    // The list belongs to this function once converted. It can be released here because the writer
    // has already copied all its texts.
    LibereHandle(&syllabes);
    w.EndObject();
}

// Writes everything about one staff, the general fields first and then the signs and the lines
// around them. Two steps must come before the signs: the tablature, whose computation fills the
// positions they print, and the syllable map.
void DumpStaff(JsonWriter& w, PorteeHandle staff)
{
    w.BeginObject();
    w.Field("index", (*staff)->index);
    w.Field("name", (*staff)->nom);
    w.Field("abbreviation", (*staff)->nomAbrege);
    w.Field("type", (*staff)->typePortee);
    w.Key("fusion");
    w.BeginArray(true);
    w.Int((*staff)->modeFusion);
    w.Int((*staff)->fusionneAvecSuivante);
    w.EndArray();
    w.Field("volume", (*staff)->volume);
    w.Field("pan", (*staff)->pan);
    w.Field("instrument", (*staff)->instrument);
    Handle items = (*staff)->fichier.collection;
    int32_t part = 0, portee = 0, voix = 0;
    // The three numbers count only as a set: if one is missing, the "xml" key is not written.
    bool xml = GetItemCollectionLong(items, kTagXML, FourCC('p', 'a', 'r', 't'), &part) &&
               GetItemCollectionLong(items, kTagXML, FourCC('s', 't', 'a', 'f'), &portee) &&
               GetItemCollectionLong(items, kTagXML, FourCC('v', 'o', 'i', 'c'), &voix);
    if (xml) {
        w.Key("xml");
        w.BeginObject(true);
        w.Field("part", part);
        w.Field("staff", portee);
        w.Field("voice", voix);
        w.EndObject();
    } else {
        // Put back to 0, as a value from an incomplete set would otherwise be printed as the voice
        // of every sign.
        voix = 0;
    }
    DumpChanges(w, staff);
    const Tablature* tablature = TablatureServante(staff);
    if (tablature != nullptr) DumpTablature(w, *tablature);
    w.Key("signs");
    w.BeginArray();
    int32_t n = NbSignesTenus(staff);
    SyllabesParTemps syllabes = SyllabesPortee(staff);
    for (int32_t i = 0; i < n; i++) DumpSign(w, staff, i, voix, syllabes, tablature);
    w.EndArray();
    DumpDynamics(w, staff);
    DumpStaffTexts(w, staff);
    DumpChordLine(w, staff);
    DumpDiagrams(w, staff);
    DumpSung(w, staff);
    w.EndObject();
}

void DumpInstruments(JsonWriter& w, PartitionHandle score)
{
    w.Key("instruments");
    w.BeginArray();
    // A null handle gives a null table and so an empty array.
    const auto* table = (*score)->instruments != nullptr ? reinterpret_cast<const Instrument*>(*(*score)->instruments) : nullptr;
    for (int16_t i = 0; table != nullptr && i < (*score)->nbInstruments; i++) {
        const Instrument& ins = table[i];
        w.BeginObject(true);
        w.Field("name", ins.nom);
        w.Field("used", ins.utilise);
        w.Field("id", int64_t(ins.idBase));
        w.Field("device", ins.organe);
        w.Field("drum", ins.batterie);
        w.Field("program", ins.programme);
        // The bank number means something only when its flag is set; -1 says that no bank is
        // chosen, which differs from bank 0.
        w.Field("bank", ins.bitBanque ? ins.banque : -1);
        w.Field("transposition", ins.transposition);
        w.Field("volume", ins.paires[0].valeur);
        w.Field("pan", ins.paires[1].valeur);
        w.EndObject();
    }
    w.EndArray();
}

void DumpScore(JsonWriter& w, PartitionHandle score)
{
    w.BeginObject();
    w.Key("tempo");
    // The tempo is a whole part and a fraction in 65535ths: 120 and 32768 give about 120.50001,
    // which the writer's six digits print as 120.5.
    w.Double(double((*score)->tempo) + double((*score)->tempoFraction) / 65535.0);
    DumpMeasures(w, score);
    DumpRepeats(w, score);
    DumpPlayed(w, score);
    DumpGroups(w, score);
    DumpInstruments(w, score);
    DumpGrid(w, score);
    w.Key("staves");
    w.BeginArray();
    // The staves may be missing altogether, which gives an empty array.
    for (int16_t i = 0; (*score)->portees != nullptr && i < (*score)->nbPortees; i++) DumpStaff(w, (*score)->portees[i]);
    w.EndArray();
    w.EndObject();
}

}  // namespace

// Only reads the titles and scores for printing and frees nothing of the document, which stays
// with the caller. A null format name is written as null. The text is returned as a copy, so it
// outlives the writer.
std::string DumpDocument(DialogPartition* document, const char* format)
{
    JsonWriter w;
    w.BeginObject();
    w.Field("format", format);
    DumpTexts(w, document);
    w.Key("scores");
    w.BeginArray();
    for (int16_t k = 0; document->partitions != nullptr && k < document->nbPartitions; k++) DumpScore(w, document->partitions[k]);
    w.EndArray();
    w.EndObject();
    return w.Text();
}
