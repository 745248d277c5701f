// The effect records of notes (`ParamEffet`) and their marks (`Mark`). A note that carries marks,
// grace notes or links gets a record in its staff's table (a 16-bit count and a handle of records
// in the staff), and its sign holds the record's index (-1 none). Freed records stay in the table
// as free slots and are reused first. Each record owns its mark list: copies always duplicate it,
// and freeing a record or a loose copy frees it.
//
// Records and indexes also come from files, so every operation checks the index it is given
// (negative, past the count, beyond what the handle holds, a free slot) and answers its failure
// value rather than reading outside the table. The table never grows past what a 16-bit index and
// count can hold.
#pragma once

#include "score/records.h"

#include <cstdint>

struct Tonalite;

constexpr int16_t kMaxParamEffets = INT16_MAX;  // records a table can hold (indexes 0 .. 32766)
constexpr int kBlocParamEffets = 32;            // the table grows by this many records
constexpr int16_t kMaxMarks = INT16_MAX;        // marks a list can hold
constexpr int kNbGraceNotes = 10;
constexpr int kTailleTexteMark = 128;           // bytes of each text of a mark, terminator included
constexpr short kMaxCodeMark = 113;       // the codes a mark may take
constexpr short kMaxCodeMarkStocke = 109; // the codes stored files hold: the others are read as none
constexpr uint8_t kMarkImage = 106;             // the picture mark, tied to a graphic object

// One articulation, ornament, technique sign, fingering, text or picture of a note.
struct Mark {
    uint8_t code;        // 0 .. 109
    uint8_t placement;   // 0 above the note, 64 below, 32 left of the head, 96 right of it, 128 above
                         // the staff, 192 below it
    int8_t dx;           // offsets in points
    int8_t dy;
    uint8_t suitTige;    // follows the stem direction (1 on creation)
    uint8_t joue;        // played: only played marks count for the summary flags (1 on creation)
    uint8_t cache;       // hidden
    int16_t fonte;       // text font; 0 the preference's mark-text font
    uint8_t taille;      // text size
    uint8_t style;       // text face
    int16_t couleur;     // palette index; 0 the staff's colour
    int16_t rotation;    // degrees
    char texte[kTailleTexteMark];   // user text: a styled string, NUL-terminated
    int32_t idGraphique; // picture mark: the identifier of its graphic object in the staff
    float echelleImage;  // picture mark: its scale
    char texte2[kTailleTexteMark];  // second text, NUL-terminated
};

// One grace note of a note.
struct GraceNote {
    uint8_t utilisee;    // the slot holds a grace note
    uint8_t sorte;       // kind byte (0 before the note, 1 after it)
    int8_t decalage;     // pitch offset from the main note in semitones
    uint8_t alteration;  // 0 natural, 1 sharp, 2 none, 3 flat, 4 double sharp, 5 double flat; plus
                         // 0x08 cautionary and 0x10 in parentheses (2)
    uint8_t octet5;
    uint8_t octet6;      // 255 in a stored grace note
    uint8_t octet7;
};

// The tie and slur link of a note: the link that starts here and the one that ends here, with the
// playback kind and the drawn shape of the link that starts here.
struct LiaisonCoule {
    int32_t idSource;       // the link that starts at this note; 0 none
    int16_t porteeDest;     // index of the staff holding its destination; -1 unknown
    int32_t idDest;         // the link that ends at this note; 0 none
    int16_t porteeSource;   // index of the staff holding its source; -1 unknown
    uint32_t mode;          // playback kind of the link; 2 a slur that may stand for a tie
    uint32_t forme;         // curve kind (0 curve, 1 bracket, 2 dotted bracket, 3 wavy, 4 dotted curve,
                            // 5 straight line)
    uint8_t parametre;      // playback parameter of the link
    uint8_t trace;          // drawing switch
    int8_t dxDebut;         // start point offset from the start note's head, in points
    int8_t dyDebut;
    int16_t ratioX;         // control point: thousandths of the way from start to end
    int16_t ratioY;         // control point height in thousandths of the interline; negative above
    int8_t epaisseur;       // thickness in points; 0 or less draws nothing
    int16_t tension;        // hundredths
    int16_t couleur;        // palette index; 0 the note's or the staff's
    int8_t dxFin;           // end point offset from the end note's head
    int8_t dyFin;
    uint8_t bloque;         // placed by hand: automatic placement leaves it alone
    uint8_t reserve;
};

// The hook of a note: the beam segments that lead to the next note of a chain and from the
// previous one, possibly on other staves.
struct Accroche {
    int32_t idSource;       // the segment to the next note; 0 none
    int16_t porteeDest;     // index of the next note's staff; -1 none
    int32_t idDest;         // the segment from the previous note; 0 none
    int16_t porteeSource;   // index of the previous note's staff
    int16_t pourcentMilieu; // where the beams break between the two notes, in percent (50)
    int16_t nbBarresGauche; // beams from this note to the break (1)
    int16_t nbBarresDroite; // beams from the break to the next note (1)
    int16_t epaisseurBarre; // beam thickness, quarter points (the staff's)
    int16_t espaceBarre;    // beam gap (the staff's)
    int16_t retraitBarre;   // inset of both beam ends, points
    uint8_t decaleBarres;   // the segment's beams sit beside the main stack
    uint8_t coupeTuplet;    // a tuplet group ends after this note
    uint8_t tremolo;        // not 0: the hook is a two-note tremolo
};

// The effect record of a note. Fields without a stated default start at zero. The summary flags
// are derived from the played marks and recomputed after every change of the mark list.
struct ParamEffet {
    uint8_t libre;                // 1: the slot is free for reuse
    int32_t reference;            // the owner note's index (-1); kept by the link code

    // Link values prepared before playback.
    int32_t liaisonSorte;         // link playback kind
    uint8_t liaisonSimultanee;    // the linked notes start together
    int16_t liaisonParametre;
    int16_t liaisonIntervalle;    // to the linked note, semitones
    int16_t liaisonMicroTon;      // the linked note's microtonal offset

    uint8_t effet1;               // marks 8, 9, 10 (bends)
    int16_t paramEffet1[5];
    uint8_t effet2;               // marks 13, 35
    int16_t paramEffet2[4];
    uint8_t effet3;               // mark 21
    int16_t paramEffet3[4];

    uint8_t trille;               // marks 31 to 34
    int16_t codeTrille;           // the trill's mark code
    int16_t paramTrille[3];
    int16_t longueurTrille;       // trill-line length in wave segments (1)
    int16_t intervalleTrille;     // prepared interval of the auxiliary note

    uint8_t gruppetto;            // turns and mordents: marks 29, 30, 36 to 39
    int16_t codeGruppetto;
    int16_t paramGruppetto;
    int16_t intervallesGruppetto[4];  // prepared neighbour intervals; 127 none

    uint8_t tremolo;              // marks 51 to 54
    int16_t valeurTremolo;

    uint8_t effetLie;             // marks 1 and 2 (hammer-on, pull-off)
    uint8_t effetDuree;           // marks 59, 65, 66, 69, 70, 73, 74
    uint8_t effetSoufflet;        // marks 43, 57, 58 (swells)
    int16_t souffletMontee;       // swell rise and fall, in units of 1260 time units
    int16_t souffletDescente;

    int16_t valeur100;            // (100)
    int16_t etirement;            // stretch value (200 from marks 49 and 50)

    Handle marks;                 // the mark list, or null

    int16_t valeur32;             // (32)
    uint8_t octets[4];            // (' ', 0, 1, 1)
    // The grace notes' display switches that the file keeps apart from the four bytes: hidden,
    // stems down (bit 0) and the horizontal offset of the series in logical points.
    uint8_t graceCachees;
    uint8_t graceTigesEnBas;
    int16_t graceDecalageX;

    GraceNote graceNotes[kNbGraceNotes];

    int16_t microTon;             // microtonal offset in hundredths of a semitone (marks 77 to 82)

    int16_t arpegeDelai;          // arpeggio: first delay (0)
    int16_t arpegePas;            // step between notes (20)
    int16_t arpegeSens;           // 0 up, 1 down
    int16_t arpegeFleche;         // arrow flag (0)
    int16_t arpegeRangees;        // row count (4)

    LiaisonCoule liaison;
    Accroche accroche;

    uint8_t garde;                // not 0: the record stays in use even when it holds nothing
};

// A number raised by every change the score model makes to a link or to the effect records that
// hold links (new, replaced, freed records; link ends set or cleared; links turned round or
// renumbered): what keeps links found for drawing compares it to drop what it kept.
uint64_t GetSerieLiaisons();
void LiaisonsModifiees();

// --- The table of a staff ---

// A record set to the defaults in the table, reusing the first free slot; its index, or -1 when
// the table cannot grow (memory, or a table already holding kMaxParamEffets records) or the count
// does not match the handle. The table is created with one record (tag 'T230') and grows by 32.
short NewParamEffetBrt(Handle* table, int16_t* nb);
// The same on the staff's table; the caller links the sign.
short NewParamEffet(PorteeHandle staff);
// Fills a loose record with the defaults; the hook takes the staff's beam thickness and gap (12
// and 6 without a staff). Any mark list the record held is not freed.
void InitDefaultParamEffet(PorteeHandle staff, ParamEffet* record);
// 1 and a copy of record k with a new copy of its mark list; 0 and the defaults for an index that
// is not a record in use, or when the list cannot be copied.
short GetDataParamEffet(PorteeHandle staff, short k, ParamEffet* destination);
// Replaces record k (in use) by a copy of the source with a new copy of its mark list; 1, or 0 with
// nothing changed for an index that is not a record in use or when the list cannot be copied.
short SetDataParamEffet(PorteeHandle staff, short k, const ParamEffet* source);
// Gives the sign the source's record: when the sign has one, the source's marks are appended to
// it (nothing else is merged); otherwise a new record, a copy of the source, is linked to the
// sign. The summary flags are recomputed. The record's index, or -1 with nothing changed.
short AddParamEffetToNote(PorteeHandle staff, Signe* signe, const ParamEffet* source);
// Frees slot k and its mark list (the caller unlinks the sign); an index that is not a record in
// use is ignored.
void DeleteParamEffet(PorteeHandle staff, short k);
// Frees record k, as DeleteParamEffet, when it holds no mark, grace note, link or hook identifier
// and its keep byte is 0; 1 when it was freed, else 0.
short DeleteParamEffetSiInutile(PorteeHandle staff, short k);
// Frees the mark list of a loose record and clears its handle.
void DeleteDataParamEffetPtr(ParamEffet* record);
// Frees the mark lists of the first nb records, then the table.
void DisposeParamEffetsHandle(Handle table, short nb);
// The same for the staff's table: its count becomes 0 and its handle null.
void DisposeParamEffetsPortee(PorteeHandle staff);
// A copy of the staff's table whose records each own a new copy of their mark list; null when the
// staff has no table or memory fails.
Handle DupliqueParamsEffetsPortee(PorteeHandle staff);
// The record of sign i in the table (valid until the table changes size), or null: no staff, an
// index outside the staff, no record, or an index that is not a record in use.
ParamEffet* GetParamEffetIndexNote(PorteeHandle staff, int32_t i);
// Does nothing.
void CheckLeakParamEffetsPortee(PorteeHandle staff);

// --- Marks ---

// Marks in a list; 0 for null.
short GetNbMarks(Handle marks);
short GetNbMarksParamEffetPtr(const ParamEffet* record);
// Frees the list and sets the handle to null.
void DeleteTabMark(Handle* marks);
// Appends a copy of the mark (creating the list, tag 'tmrk'); its index, or -1 with nothing
// appended when the list cannot be had, is full, or the mark's code or a text does not fit.
short AjouteMarkParamEffet(ParamEffet* record, const Mark* mark);
// A new mark on sign i: code, offsets and placement class, follows-stem and played set; the
// sign gets a record when it has none; the mark's playback effect is applied and the summary
// flags recomputed. The mark's index, or -1 with nothing changed (an index outside the staff, a
// value that does not fit its field, memory).
short AddMarkNote(PorteeHandle staff, int32_t i, short code, short dx, short dy, short placement);
// 1 when the list holds a mark of that code, the first one's played flag then written to `joue`
// (may be null); else 0.
short IsMarkInParamEffet(const ParamEffet* record, short code, uint8_t* joue);
// Removes mark j of the list, and the graphic object of a picture mark; 1, or 0 for an index
// outside the list. The record's summary flags are left to the caller.
short SupprimeMark(PorteeHandle staff, Handle marks, short j);
// Recomputes the summary flags from the played marks; 1 (0 for null).
short ReajusteParamEffet(ParamEffet* record);
// The code of the sign's first piano fingering mark (22 to 27), else 0.
short GetDoigtePiano(PorteeHandle staff, const Signe* signe);
// Removes every mark of every note; records left holding nothing are freed and unlinked.
void SuppprimeToutesMarkNotesPortee(PorteeHandle staff);
// The pitch reached by moving sign i that many staff steps within the key, with the accidental
// mode given (2: from the context); the sign's own pitch when the spelling is not available.
short GetDemiTonNoteDelta(PorteeHandle staff, const Signe* signe, int32_t i, short pas, short modeAlteration,
                          Tonalite* tonalite);
