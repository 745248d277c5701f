// What the pieces of the MusicXML importer share: the bar map that ties the document's measures to
// the score's bars, the staff registry that ties (part, staff, voice, instrument) to a score
// staff, the measure events, the note stacks on which spanning notations wait for their end, the
// conversions of durations and time signatures, and the calls between the steps of an import.
//
// One import runs at a time, on the main thread; the registries are statics of the importer.
#pragma once

#include "import/musicxml/musicxml_import.h"
#include "import/xml/xml_tree.h"
#include "score/document.h"
#include "score/native/native_document.h"
#include "score/records.h"

#include <cstdint>

constexpr int32_t kUnitesArrondiBar = 1260;   // bar lengths are whole multiples of this
constexpr int32_t kDivisionsParDefaut = 1;    // divisions per quarter before a part gives any, as readers of the format take it

// ---------------------------------------------------------------------------------------------
// Bar map: one record per distinct measure of the document, in the order the parts introduce
// them. In the score's collection each record is stored as 50 bytes, big-endian fields.

// Points between a staff's name and its system's start (or the part-group bracket before it).
constexpr int16_t kAirNomPortee = 6;
constexpr int kTailleNumeroBar = 20;   // the "number" attribute, 19 bytes kept
constexpr uint32_t kTailleRecordBar = 50;

struct BarXML {
    char numero[kTailleNumeroBar];
    uint8_t implicite;
    int32_t mesure;             // the score bar
    int32_t debut;              // start time in units
    int32_t longueur;           // the longest content, then the bar's length
    int32_t longueurSilences;   // the longest content of rests and forwards (not kept in the score)
    int32_t longueurNominale;   // from the first time signature met; 0 none
    int16_t denominateur;       // beat-type of that signature
    int16_t silenceMultiple;    // see the fix-up of the measures
};

int32_t XMLNbBars(Handle barMap);
// The records, valid until the map grows; null for an empty map.
BarXML* XMLGetBars(Handle barMap);
// Appends a record; 1, or 0 when memory fails.
short XMLAjouteBar(Handle barMap, const BarXML* bar);
// `hint` when that record bears the number, else the first record bearing it; -1 when none.
int32_t XMLGetBarNumberingIndexFromIndexAndName(Handle barMap, int32_t hint, const char* numero);
// The record of a measure at position j of its part: by its number, or record j for a measure
// without one (-1 when neither exists). `precedent` is the record of the part's measure before
// (-1 for its first): a part's measures go forward, so a number met again (a part that numbers
// two measures alike) takes record j, or the record after `precedent`.
int32_t XMLIndexBarMesure(Handle barMap, int32_t j, const XMLElement* measure, int32_t precedent);
// Copies the map into the score's collection as items "bnum" 0 .. n-1.
void XMLRangeBarsDansPartition(PartitionHandle score, Handle barMap);
void XMLSerialiseBar(const BarXML* bar, uint8_t out[kTailleRecordBar]);

// ---------------------------------------------------------------------------------------------
// Staff registry

struct PorteeReg {
    int32_t part;
    int32_t staff;      // from 0
    int32_t voice;      // from 0
    int32_t instrument;
    PorteeHandle portee;
    PorteeReg* suivant;
};

short XMLAjoutePorteeReg(int32_t part, int32_t staff, int32_t voice, int32_t instrument, PorteeHandle portee);
int32_t XMLGetNbStavesInPart(int32_t part);
// The first staff created that matches; a negative instrument matches any.
PorteeHandle XMLGetPorteeFromId(int32_t part, int32_t staff, int32_t voice, int32_t instrument);
// The registry entry of a staff, or null.
const PorteeReg* XMLGetRegPortee(PorteeHandle portee);
const PorteeReg* XMLPremierPorteeReg();
// Also empties the transposition changes.
void XMLDisposePorteeReg();

// A part whose transposition changes (an instrument change, or staves transposed apart) has one
// instrument per transposition for each of its instruments, and one fused staff per instrument:
// from measure `mesure` (position in the part) on, the notes of `staff` with instrument
// `instrumentBase` (-1: notes naming none) go to the staff of `instrument`.
void XMLAjouteTransposition(int32_t part, int32_t staff, int32_t mesure, int32_t instrumentBase, int32_t instrument);
// The instrument a note of the part's staff at that measure plays with: `instrument` (-1 any)
// unless a change says otherwise.
int32_t XMLInstrumentEnVigueur(int32_t part, int32_t staff, int32_t mesure, int32_t instrument);

// ---------------------------------------------------------------------------------------------
// Measure events

enum : int32_t {
    kEvtDirection = 0,
    kEvtAttributes = 1,
    kEvtHarmony = 2,
    kEvtFiguredBass = 3,
    kEvtPrint = 4,
    kEvtSound = 5,
    kEvtBarline = 6,
    kEvtGrouping = 7,
};

struct XMLEvent {
    int32_t type;
    int32_t part;
    int32_t bar;        // index in the bar map
    int32_t position;   // units from the start of the measure
    int32_t divisions;
    XMLElement* element;
};

int ClasseEvents(const XMLEvent* a, const XMLEvent* b);

// ---------------------------------------------------------------------------------------------
// Conversions and small readers

// d divisions at `divisions` per quarter, in units.
int32_t XMLCvtDivisionsEnUnites(int32_t d, int32_t divisions);
int32_t XMLNoteNameToDuration(const char* type);
// 1 above, 0 below, -1 none.
short XMLGetPlacement(const XMLElement* element);
short GetDivisionFromXMLTime(const XMLElement* time, DivisionTemporelle* division);
void CalculeDivisionTemps(DivisionTemporelle* division, int32_t longueur, int32_t hint);
// The signature `lu` as `division` shows it (numerators, denominator, symbol), its length kept.
void XMLMontreSignature(DivisionTemporelle* division, const DivisionTemporelle& lu);
// The ordinal of `value` among the distinct values met for `key`.
short GetValueFromJumpDict(const char* key, const char* value);
void XMLDisposeJumpDict();
// The warning sink of the whole importer: malformed notation never stops an import.
void XMLErr(const char* message, const XMLElement* element);
double XMLGetCurMMParTenth();
void XMLSetCurMMParTenth(double mm);

// The diatonic step of a note letter (C 0 .. B 6, either case), -1 for another character.
int32_t XMLEtapeDiatonique(char c);
// The text of the first child of that name, or "" (never null).
const char* XMLTexteEnfant(const XMLElement* element, const char* name);
// The first child with that name, or null.
XMLElement* XMLEnfant(const XMLElement* element, const char* name);
// The number of the first child of that name; `defaut` when absent or not a number.
int32_t XMLNombreEnfant(const XMLElement* element, const char* name, int32_t defaut);
// The attribute compared without regard to case; false when absent.
bool XMLAttributEgal(const XMLElement* element, const char* name, const char* value);
// The `part` element whose "id" is `id`, compared as a string (never through a query); null.
XMLElement* XMLGetPartParId(const XMLDocument* tree, const char* id);
// The `measure` children of a part, in order; the caller frees the list with XMLDisposeElts.
XMLElement** XMLGetMesuresPart(const XMLElement* part, long* count);

// The document's score (made when missing) and its file values (made when missing).
PartitionHandle XMLGetPartition(DialogPartition* document);
DocumentNatif* XMLGetValeursDocument(DialogPartition* document);

// ---------------------------------------------------------------------------------------------
// The steps of an import

// Parts and staves: the bar map, possibly empty, or null when memory fails.
Handle XMLCreePortees(XMLDocument* tree, DialogPartition* document, short partwise);
// The score bar that starts at t, made by a split when t falls inside a bar; negative outside.
short GetOrCreateBar(DialogPartition* document, Handle barMap, int32_t t);

void XMLCreateMusicFrame(XMLDocument* tree, DialogPartition* document, Handle barMap);
void XMLApplyEvents(DialogPartition* document, Handle barMap, XMLEvent* events, int32_t count);
void ProcessDirection(DialogPartition* document, Handle barMap, const XMLEvent* event);
void ProcessPrint(DialogPartition* document, Handle barMap, const XMLEvent* event);

void XMLAddNotes(XMLDocument* tree, DialogPartition* document, Handle barMap, short partwise);

// ---------------------------------------------------------------------------------------------
// Note stacks

enum : int {
    kPileLiaisons = 0,     // tie pieces: 0 start, 1 continue, 2 stop
    kPileCoules = 1,       // slur pieces: 0 start, 1 continue, 2 stop
    kPileBarres = 2,       // beam pieces: 0 begin, 1 continue, 2 end
    kPileSoufflets = 3,    // wedge starts
    kPileGraces = 4,       // 3 grace note, 4 slur from a grace note, 5 slur ending on one
    kPileOctaves = 5,      // octave-shift starts
    kNbPilesNotes = 6,
};

constexpr int kTailleNomPile = 256;

struct NoteStackEntry {
    char name[kTailleNomPile];   // cut to fit: keys longer than this compare on what is kept
    Signe sign;
    int32_t divisions;
    int32_t time;
    PorteeHandle staff;
    int16_t kind;
    XMLElement* element;
    // A slur from a grace note keeps the note it ends on here.
    uint8_t aFin;
    Signe signFin;
    int32_t timeFin;
    XMLElement* elementFin;
};

short XMLPushNote(int stack, short kind, XMLElement* element, PorteeHandle staff, int32_t divisions, int32_t time,
                  const Signe* sign, const char* name);
short XMLPopNote(int stack, PorteeHandle staff, int pitch, const char* name, NoteStackEntry* out);
short XMLNoteInStack(int stack, PorteeHandle staff, int pitch, const char* name, NoteStackEntry* out);
short XMLIsStackMatch(int stack, int32_t index, PorteeHandle staff, int pitch, const char* name);
NoteStackEntry* XMLGetNoteInStack(int stack, int32_t index);
int32_t XMLGetNbNoteInStack(int stack);
void XMLDisposeNoteStacks();

int32_t RechercheSigne(PorteeHandle staff, int32_t time, int pitch);
int32_t DupliqueNote(PorteeHandle staff, int32_t index, short flip);
uint8_t XMLCvtAccidentalEnAlteration(const char* text);
// Staff steps of the sign from the staff's bottom-line reference; the written accidental out.
short XMLGetInterligneNote(PorteeHandle staff, int32_t index, uint8_t* alteration);

// ---------------------------------------------------------------------------------------------
// Spanning notations and positions

void XMLProcessTie(PorteeHandle staff, int pitch);
void XMLSOSTies();
void XMLProcessSlur(const char* number);
// A glissando or slide element of a note: the line from its start note to its stop note.
void XMLProcessGlissando(XMLElement* element, PorteeHandle staff, int32_t index, int32_t divisions, int32_t time);
// Offsets the document's rests (those whose flags hold `importe`) that sound beside another
// voice of their staff; the same rest in two voices at one time is shown once.
void XMLEcarteSilencesDesVoix(uint16_t importe);
// Places the symbols of the part groups given (indexes into the score's groups, in the order the
// file opened them) clear of the groups each holds, innermost nearest the staves.
void XMLEmboiteGroupes(PartitionHandle score, const short* groupes, int nb);
void XMLProcessBeam(const char* key);
void XMLCalculePosXY(const XMLElement* element, PorteeHandle staff, int32_t note, int32_t time, int32_t divisions,
                     float* x, float* y, short placement, float* dx);
void XMLProcessDynamic(const XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                       short placement);
// Words of a dynamic's letters standing right after the staff's last dynamic, at its time (some
// writers spell "fz" as the mark f and the words "z"), complete that mark when together they make a
// known one: true, and the mark changed; false, and nothing changed, otherwise.
bool XMLCompleteDynamique(const XMLElement* words, PorteeHandle staff, int32_t time, int32_t divisions, short placement);
void XMLProcessPedal(const XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                     short placement);
void XMLProcessWedge(XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                     short placement);
void XMLProcessOctaveShift(XMLElement* element, PorteeHandle staff, int32_t time, int32_t note, int32_t divisions,
                           short placement);
// A bracket or dashes direction: its start waits under its name and number; its stop draws the line
// from the start to it as a graphic object of the staff, with the hooks its ends ask for.
void XMLProcessLigneDirection(XMLElement* element, PorteeHandle staff, int32_t time, int32_t divisions,
                              short placement);
// The page position, in millimetres from the page's top left, of an element placed on a page.
void XMLCalculePosXYGlobale(DialogPartition* document, short page, const XMLElement* element, float* x, float* y);
void XMLFinalizeDynamics(DialogPartition* document);
// A sound's "dynamics" (percent of the format's forte, velocity 90) as the level from `time` on:
// given to the level marks the staff gained from object `depuis` on, else to a new hidden mark.
void XMLNiveauSonore(const XMLElement* sound, PorteeHandle staff, int32_t time, int32_t depuis);
struct Mark;
void SetMarkPosition(const XMLElement* element, PorteeHandle staff, int32_t note, Mark* mark);
void ProcessFermata(const XMLElement* element, PorteeHandle staff, int32_t note);
void AppliqueUnOctaveShift(PartitionHandle score, PorteeHandle staff, int32_t objet, short octaves);
// A playback object appended to the staff's table with the importer's defaults; its index, or -1.
int32_t XMLNouvelleDynamique(PorteeHandle staff, int32_t sorte);
struct Dynamique;
Dynamique* XMLGetDynamique(PorteeHandle staff, int32_t index);

// ---------------------------------------------------------------------------------------------
// Calls into the steps that later work fills (harmony, layout, lyrics, credits, images)

// A harmony waits for its staff's notes; XMLFinalizeHarmonies puts the harmonies on their staves
// once the notes and measures are in (null: forgets them).
void XMLProcessHarmony(DialogPartition* document, Handle barMap, const XMLEvent* event);
void XMLFinalizeHarmonies(DialogPartition* document);
// A harmony's kind and degrees: the kind's code (its place among the 24 kinds, "major" 0 to
// "suspended-fourth" 23) and up to eight degrees, each of type 0 add, 1 alter or 2 subtract.
constexpr int32_t kNbSortesHarmonie = 24;
constexpr int32_t kMaxDegresHarmonie = 8;
constexpr int kNbComposantesAccord = 14;
struct DegreHarmonie {
    int16_t valeur;
    int32_t type;
    int16_t alteration;
};
struct HarmonieXML {
    int32_t sorte;
    int32_t nbDegres;
    DegreHarmonie degres[kMaxDegresHarmonie];
};
// The code of a kind's text, compared without regard to case; 0 (major) for any other text.
int32_t XMLSorteHarmonie(const char* texte);
// The chord's degrees 0 .. 13 (2 the second ... 13 the thirteenth) as alterations in semitones
// from the major scale's, -9 for a degree it lacks; a kind without a row leaves them untouched.
void CvtXMLHarmonyToComposants(const HarmonieXML* harmonie, int16_t composantes[kNbComposantesAccord]);
// The chord a harmony element names: its text (the name in the user's naming, UTF-8) and the
// chord the vocabulary reads from it. 1; 0 when the harmony has no readable root (the text is
// then empty), or names no chord ("none": root -1, its text kept).
struct DefAccord;
short XMLAccordHarmonie(const XMLElement* harmony, DefAccord* accord);
void XMLClearAppearance();
// Null closes the pagination state.
void XMLClearPagination(DialogPartition* document);
void XMLGetInfos(XMLDocument* tree, DialogPartition* document);
void XMLGetScaling(XMLDocument* tree);
void XMLSetBarWidth(int32_t bar, double width);
void XMLSetSilenceMultiple(short count);
void XMLSetStaffHeight(int32_t part, int32_t staff, double height);
void XMLNewPageCommand(int32_t bar, int32_t pageNumber);
void XMLNewSystemCommand(int32_t bar);
void XMLNewPageLayout(const XMLElement* element, int32_t bar);
void XMLNewSystemLayout(const XMLElement* element, int32_t bar);
void XMLNewStaffLayout(const XMLElement* element, int32_t number, int32_t part, int32_t bar);
void XMLSetStaffSpacing(double spacing, int32_t bar);
void XMLNewMeasureLayout(const XMLElement* element, int32_t bar);
void XMLAppliquePagination(DialogPartition* document, Handle barMap);
// Without a page of the document's own, widens the first system's indent to the room the staff
// names shown before it take; called once the staves have their names and part groups.
void XMLRetraitPremierSystemePourNoms(DialogPartition* document);
void XMLFinalizeAppearance(DialogPartition* document);
double XMLGetTaillePortee(PorteeHandle staff);
// The page's width and height in millimetres: the page of that number (pages without a number
// count on from the page before), else the document's default page.
void XMLGetPageParameters(DialogPartition* document, short page, float* largeur, float* hauteur);
// The same with the page's margins of its parity (left, top, right, bottom; may be null).
void XMLGetPageParametersMarges(short page, float* largeur, float* hauteur, float marges[4]);
void XMLPaginationRecalculeLargeurObjetsTexte(DialogPartition* document);
void XMLPaginationRecalculeLargeurDiagrammes(DialogPartition* document);
// The pages the document fills: one, plus one for each page break it states, plus the blank
// pages before the music. When the score's layout gives another count (of two or more wanted),
// the first page setup's scale is searched so that the score fills that many.
short XMLNombreDePagesVoulu(DialogPartition* document);
void XMLAjusteNombreDePages(DialogPartition* document);
void XMLProcessLyric(PorteeHandle staff, int32_t time, const XMLElement* lyric);
void XMLFinalizeLyrics(DialogPartition* document);
// "#RRGGBB" or "#AARRGGBB" (the alpha is skipped), each pair times 257; 1, or 0 and the colour
// untouched for any other text.
short XMLGetColor(const char* text, RGBColor* colour);
// The style of a text element: justification and horizontal alignment (0 left, 1 centre, -1
// right), vertical alignment (0 top, 1 middle, 2 bottom, 3 baseline), font, size, face (128 plus 2
// italic, 1 bold) and, when asked, colour.
void XMLGetTextStyle(const XMLElement* element, short* justification, short* halign, short* valign, short* font,
                     short* size, uint8_t* face, RGBColor* colour);
void XMLProcessCredits(DialogPartition* document, XMLDocument* tree);
void XMLConvertFreeObjectsToDocumentInfo(DialogPartition* document);
// Direction words: a tempo mark when the direction has a sound tempo, else a staff text; the new
// object's index, or a negative value.
// Shows the repeat and jump texts and volta lines of a score of several staves over its top staff
// and the top staff of each outermost bracketed group only.
void XMLChoisitPorteesRuptures(PartitionHandle score);
int32_t XMLProcessWord(const XMLElement* words, PorteeHandle staff, int32_t time, int32_t divisions, short placement);
// A rehearsal mark: a free text in bold unless the file says its weight, framed ("$S") unless its
// enclosure is none.
int32_t XMLProcessRehearsal(const XMLElement* rehearsal, PorteeHandle staff, int32_t time, int32_t divisions,
                            short placement);
// Turns an anchor point (millimetres) into the top left corner of the text's box, with the box's
// size; the horizontal alignment is not used.
void XMLAdjustPosXYText(const char* texte, short fonte, short taille, uint8_t face, const RGBColor* couleur,
                        short justification, short halign, short valign, float* x, float* y, float* largeur,
                        float* hauteur);
// 1 when the free object's plain text is the document text's and the object became that text
// (the object is then removed), else 0.
short ProcessFreeObjectAsDocumentInfo(DialogPartition* document, int32_t index, struct TitreDocument* titre);
// A staff text (text line 0) appended to the staff: its index, or -1 without memory.
int32_t XMLNouveauTexte(PorteeHandle staff, const char* texte, const TextStyle& style, int32_t temps, int32_t haut,
                        int16_t decalage);
// A free text of the staff in a text element's font, size (at the layout's scale), face and colour,
// the top of its box the font's ascent above y: its index, or -1 without memory.
int32_t XMLNouveauTexteAuStyle(PorteeHandle staff, const char* texte, short fonte, short taille, uint8_t face,
                               const RGBColor& couleur, float x, float y, int16_t decalage);
// A staff graphic appended to the staff (its data block passes to the staff): its index, or -1.
struct Graphique;
int32_t XMLNouveauGraphique(PorteeHandle staff, const Graphique* graphique);
// The corner free objects are placed from: the document's smallest left and top margins (mm).
void XMLGetOrigineObjetsPage(float origine[2]);
// The top of the first system of the first page, in millimetres from the paper's top, as the
// file's layout places it; false when the file places no system.
bool XMLGetHautPremierSysteme(float* mm);
// Saturating conversion to the 16-bit fields of objects.
inline int16_t CourtXML(double v)
{
    if (!(v == v)) return 0;
    return int16_t(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
}
// The instrument of a `score-instrument` (null: a part without one, numbered by `rang`); its
// identifier.
int32_t XMLCreeInstrument(DialogPartition* document, const XMLElement* scoreInstrument, short transposition,
                          int32_t rang);
int32_t XMLGetInstrumentIdFromStr(const char* id);
void XMLDisposeInstrumentReg();
void XMLProcessImages(DialogPartition* document, XMLDocument* tree);
// A page picture from a credit's credit-image.
void XMLProcessGlobalImage(DialogPartition* document, const XMLElement* credit);
// The zip archive the document being read came from ("" for none): image sources name its entries.
void XMLFixeArchiveCourante(const char* path);
// Decodes base64 text (characters outside the alphabet skipped) into at most `taille` bytes; the
// bytes written.
int32_t XMLDecodeBase64(const char* texte, uint8_t* sortie, int32_t taille);
// Unpacks "rle1" bytes into at most `max` bytes; the bytes written.
int32_t XMLDecompacteRle1(const uint8_t* source, int32_t taille, uint8_t* sortie, int32_t max);
// An embedded bitmap ("image", or the packed "picture") into a page picture.
void XMLImageBitmap(DialogPartition* document, const XMLElement* element, bool picture);
void XMLProcessExtraGraphics(DialogPartition* document, XMLDocument* tree);
// A staff picture from a direction's image; its index, or a negative value.
int32_t XMLProcessLocalImage(DialogPartition* document, const XMLElement* image, PorteeHandle staff, int32_t time,
                             int32_t note, int32_t divisions, short placement);
