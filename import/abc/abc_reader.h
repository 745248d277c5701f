// The ABC reader: the file cut into lines, the lines of the wanted tune picked out, its header
// fields filed and its music lines gathered into part texts, which the transfer plays into the
// document's first score. Also the parsers of the key, meter and tempo values.
#pragma once

#include "import/abc/abc_tune.h"
#include "score/key_clef_table.h"

#include <cstdint>

// Loads tune `index` (counted from 0 by the X fields in file order) of the current file into the
// document's first score; 1 on success, 0 when the tune is missing or a note had no duration.
// Writes the index to `outIndex` when given.
short ChargeMusiqueABC(DialogPartition* document, int32_t index, short* outIndex);
// One tune of a file's list: its X number and the first line of its title (UTF-8).
struct EntreeListeABC {
    int32_t numeroX;
    char titre[256];
};
// The tunes of the current file in their order, read in one pass without reading their music:
// up to `max` entries written, the number of tunes returned. Tune k of the list is the one
// ChargeMusiqueABC loads as index k.
int32_t ListeMusiquesABC(EntreeListeABC* entrees, int32_t max);
// The index (in file order) of the first tune whose X field carries that number, or -1.
int32_t IndexMusiqueABC(int32_t numeroX);

// Frees every tune read, and sets the part defaults back to key "C" and meter "4/4".
void DisposeAllMusiquesABC();
// Reads one line of the current file into `buffer` (kTailleLigneABC bytes); 1 while the file has
// more to read, 0 once its end has been reached.
short GetLineABC(char* buffer);
// Files one header line of the tune; returns the tune.
ABCTune* TraiteCommandeABC(DialogPartition* document, ABCTune* tune, const char* ligne);
// A new part of that letter, made current; its index, or -1 (no tune, or the letter is used).
short AjoutePartie(ABCTune* tune, int16_t lettre);
// Appends text to the current part, making a part "?" first when the tune has none.
void AddStrPartie(ABCTune* tune, const char* texte);
// Converts Windows-1252 text to UTF-8 and appends it to a field of kTailleChampABC bytes, with a
// CR between when the field is not empty; a text that does not fit is dropped.
void CopyStr(const char* texte, char* champ);
// The key (and clef) a K value names; 1 when it names a clef, else 0.
short CvtStrAbcEnTonalite(ABCTune* tune, const char* valeur, Tonalite* tonalite, Clef* clef, uint8_t* gregorien);
// The same, and whether the value names a tonic (1) or only a clef or settings (0).
short LitValeurCleABC(const char* valeur, Tonalite* tonalite, Clef* clef, uint8_t* gregorien, uint8_t* tonique);
// A clef name of a K or V value ("bass", "clef=treble-8", "alto"): 1 and the clef, else 0.
short LitNomClef(const char* mot, Clef* clef);
// The time signature of an M value; returns the default unit note length in time units.
int32_t ExtraitDivision(const char* valeur, DivisionTemporelle* division);
// The tempo of a Q value in quarter notes per minute.
int16_t ExtraitTempo(ABCTune* tune, const char* valeur);

// The tunes of the last load (the list is freed at the end of a load) and their count.
extern ABCTune* MusiqueABCCourante;
extern int16_t nbMusiqueABC;

// The conversion buffer of the field copies; freed at the end of each part.
void LibereLocalStringABC();
// Whether the load met a note without a duration (cleared) or not (1).
extern uint8_t displayErrorABC;
// The text of a part, or null.
const PartieABC* GetPartieABC(const ABCTune* tune, short index);
// Reads a decimal number at *p (moving past it), held to 0 .. limite.
int32_t LitNombreABC(const char** p, int32_t limite);
