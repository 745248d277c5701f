// The settings of a staff's two text lines: line 1 holds the lyrics, line 2 a second line (chord
// names). Each staff keeps both records in one block of its own (`reglagesLignesTexte`), made on
// first use from the staff's stored settings. The layout below reads the leading `LigneTexte`
// (its verses and cell height) through the text-line hooks.
//
// Main thread only.
#pragma once

#include "notation/layout/staff_height.h"
#include "platform/files/preferences.h"
#include "score/native/native_subsystem_records.h"
#include "score/records.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

constexpr short kLigneParoles = 1;
constexpr short kLigneSecondaire = 2;
// A slot table holds this many slots; a line's fixed slot count never asks for more.
constexpr int kMaxTaquets = 256;

struct LigneTexteKaraoke {
    LigneTexte base;          // rows drawn (nbVers) and the cell height in points (hauteurCellule)
    int32_t numero;           // 1 or 2
    char libelle[256];        // drawn at the start of the line
    TextStyle styleLibelle;
    Rect aireLibelle;         // where the label was drawn last
    TextStyle styleCellule;   // the cells' default style
    int8_t alignement;        // 1 centred on the head, -1 ending at the slot, 0 starting at it
    int16_t originePage;      // points from the staff's text base to the first row, page layouts
    int16_t origineRuban;     // the same on the ribbon
    uint8_t montreCommandes;  // bracket commands, '^' and '=' shown as typed
    uint8_t ajusteMesures;    // measures widen so that every syllable fits
    uint8_t reperesNoirs;     // guide lines drawn in black (else light grey, with guides only)
    int32_t modeCellule;      // 0 one slot every few measures, 1 a fixed count, 2 beats, 3 notes, 4 divisions
    int16_t nbCellules;       // the count of modes 0 and 1, within 0..256
    uint8_t utf8;             // the cells' strings are UTF-8
    short (*traiteTaquet)(PorteeHandle staff, short mesure, short cellule);  // called at each slot drawn
};

// The record of line 1 or 2, shown or not (made when missing); null for another line or when
// memory fails.
LigneTexteKaraoke* GetLigneTexteKaraoke(PorteeHandle staff, short ligne);
// The same only when the staff shows the line.
LigneTexteKaraoke* GetLigneTexteKaraokeAffichee(PorteeHandle staff, short ligne);
// Whether the staff shows the line.
bool IsLigneTexteAffichee(PorteeHandle staff, short ligne);
// Sets a line's fixed slot count, held within 0..256.
void SetNbCellulesLigneTexte(LigneTexteKaraoke* ligne, int32_t nombre);
// Frees the staff's two records.
void DisposeLignesTexte(PorteeHandle staff);

// The cell height of the line from its cell font (ascent + descent + leading), stored into its
// record; 0 when the line is not shown.
short CalculeHauteurCelluleLigneTexte(PorteeHandle staff, short ligne);
// Recomputes the cell height and puts every cell of the line on its row again at that height
// (with the line's cell style when applyStyle); the result of the staff's height check.
short SetStyleCellulesKaraoke(PorteeHandle staff, short ligne, short applyStyle);
// The line's rows: one more than the highest row a cell of the line stands on, at least 1.
short CalculeNbLignesTexte(PorteeHandle staff, short ligne);
// Lays a line out again after its repeats or texts changed: the lyrics line's whole text (cells in
// the played order the cells were written for) is injected again into the present played order,
// the cell height recomputed, the passes of the texts recomputed and, when the line fits its
// measures, the measures widened; 1 when the staff had to grow (the height check), else 0.
short MetsEnFormePorteeKaraoke(PorteeHandle staff, short ligne);
// Switches the lyrics line (line 1) on or off: on, the free texts standing where a pass's row of
// a measure is become its cells; off, every cell becomes a free text again.
void InverseEtatPorteeKaraoke(PorteeHandle staff);

// The guide lines under the rows of both text lines (line 1 and 2 when shown and either their
// black-guides flag is set or guides are shown), rows + 1 of them within rect, then the lines'
// labels at the start of the staff. rect: the staff's screen rectangle.
void TraceFondLigneTextes(PorteeHandle staff, const Rect* rect);
// A bar line at x down the rows of both text lines (under the same conditions).
void TraceBarreMesureLigneTextes(PorteeHandle staff, int32_t x);
// The label of a line at the start of the staff (x: the staff rectangle's left), its area recorded
// in the line's settings (at least Zoom(32) wide, one cell high for an empty label).
void TraceArmatureLigneTexte(PorteeHandle staff, int32_t x, short ligne);
// The screen y of the top of a line's first row (the line's base in the staff, its page origin
// and the two points above the first row); the staff's screen top for another line.
int32_t HautLigneTexteEcran(PorteeHandle staff, const LigneTexteKaraoke* ligne);

// How far the syllables of each measure 0..nbMesures-1 reach below the lyrics line's base, in
// points at 72 dpi (its page origin and the rows down to the lowest one holding a syllable); 0 for
// a measure without one, and everywhere when the line is not shown.
void BasParolesParMesure(PorteeHandle staff, int32_t nbMesures, int16_t* bas);

// The staff's singer parameters; with cree, a block with the singer's defaults is made when the
// staff has none. Null when there is none (or memory fails).
VoixParam* VoixParamPortee(PorteeHandle staff, bool cree);

// An imported staff's lyrics line switched on for the syllables to come: centred on the notes,
// the measures kept as laid out, the staff sung. Nothing when the line is on already.
void AllumeLigneParoles(PorteeHandle staff);
// Once an import has written a staff's lyric cells: every cell on its row at the line's cell
// height, the passes recomputed, as many rows as the cells stand on, and the line under the staff
// (two interlines below its bottom line at least) with the staff's height checked.
void TermineLigneParoles(PorteeHandle staff);

// Reads up to eight hexadecimal digits as 0xRRGGBB into a colour (each component × 256); 0 when
// the text holds no hexadecimal digit (the colour is then untouched).
short CvtStrToRGBColor(const char* texte, RGBColor* couleur);
