// Small services around a staff's vertical layout: its two text lines (1 lyrics, 2 chord names)
// and the chord line's diagrams, the chord cell in force at a time, the offset of the staff's top
// line by staff type, and the display parameters of a score and its staves kept around a
// computation made at another resolution.
//
// The text lines' records, their cells and the chords belong to the lyrics and chord layers above
// this one; they reach it through `gLignesTexteHooks`, which they fill at start-up. Without them
// a staff has no text line and no chord cell.
#pragma once

#include "score/records.h"

#include <cstdint>

// The fields of a text line's record this layer reads.
struct LigneTexte {
    int16_t nbVers;           // verses (lines) of text line 1
    int16_t hauteurCellule;   // cell height, 72 dpi
};

// The room for a cell's text, its terminating zero included.
constexpr int32_t kTailleTexteCelluleLigne = 512;

// The chord of a chord-line cell, as the chord layer hands it out (opaque here).
struct AccordCellule;

struct LignesTexteHooks {
    // The record of text line 1 or 2 of a staff, shown or not; null when it has none.
    LigneTexte* (*ligneTexte)(PorteeHandle staff, short ligne);
    void (*calculeHauteurCelluleLigneTexte)(PorteeHandle staff, short ligne);
    void (*disposeTextesKaraoke)(PorteeHandle staff, short ligne);
    // Brings the staff's chord line up to date with the chords of its notes.
    void (*calculeAccordsPortee)(PartitionHandle score, PorteeHandle staff);
    // The cells of a text line in one measure: their count, and the time offsets of their starts
    // in the measure (at most `max` of them written).
    int32_t (*cellulesMesure)(PorteeHandle staff, short ligne, short mesure, int32_t* offsets, int32_t max);
    // The plain text of a measure's cell of a text line (its first pass) into buffer, which holds
    // kTailleTexteCelluleLigne bytes; "" without a cell.
    char* (*texteCellule)(PorteeHandle staff, short ligne, short mesure, char* buffer);
    // Writes a measure's cell of a text line (an empty text removes it) in a style (null: the
    // line's); the cell's index, or -1 when the line is not shown.
    int32_t (*fixeTexteCellule)(PorteeHandle staff, short ligne, short mesure, const char* texte,
                                const TextStyle* style);
    // Sets where the cells' slots of a text line fall (mode 0 one slot every `nombre` measures, 1
    // a fixed count, 2 beats, 3 notes, 4 divisions).
    void (*fixeModeCellules)(PorteeHandle staff, short ligne, int32_t mode, int32_t nombre);
    // The chord of a chord-line cell; null when there is none.
    const AccordCellule* (*accordTaquetMesure)(PorteeHandle staff, short mesure, short cellule);
    // The library diagram of a chord on a neck, -1 when there is none; decalage gets the frets a
    // movable diagram is moved by.
    short (*cvtDefAccordEnIndexDiagramme)(const AccordCellule* accord, int32_t neck, short* decalage);
    // Draws a library diagram moved by decalage frets into the rectangle, in a colour index.
    void (*afficheDiagrammeAccord)(short index, short decalage, const Rect* aire, short avecNom, short couleur);
    // Draws the chord diagrams placed over a staff that meet the times debut .. fin and the clip
    // (x negative: at their ribbon areas on the screen, else at that x).
    short (*afficheDiagrammesPortee)(PorteeHandle staff, const Rect* clip, int32_t x, int32_t debut, int32_t fin);
    // The room the syllables of text line 1 (or the words of line 2) take about the notes of a
    // measure: for each slot, its time from the measure's start and the widths its widest syllable
    // (over the passes, with the hyphen or space after it) reaches before and after the slot's x,
    // in pixels at the current resolution (at most `max` written); the count, 0 when the line is
    // not shown.
    int32_t (*placeSyllabesMesure)(PorteeHandle staff, short ligne, short mesure, int32_t* temps, int16_t* avant,
                                   int16_t* apres, int32_t max);
    // Hides the lyrics line's display row `rangee` over the measures premiere .. derniere (the
    // rows after it move up one), the cells placed again on their rows. Null: nothing.
    void (*cacheRangeeParoles)(PartitionHandle score, PorteeHandle staff, short premiere, short derniere, short rangee);
    // How far the lyrics of each measure 0..nbMesures-1 reach below the lyrics line's base, in
    // points at 72 dpi: to the bottom of the lowest row a syllable stands on there, 0 for a
    // measure without syllables (or when the line is not shown).
    void (*basParolesParMesure)(PorteeHandle staff, int32_t nbMesures, int16_t* bas);
};
extern LignesTexteHooks gLignesTexteHooks;

// Text line 1 or 2 of a staff when that line is shown; null otherwise and for any other number.
LigneTexte* GetLigneTextePortee(PorteeHandle staff, short ligne);
// Lays the chord line out (its cell height, one verse) when it is shown, else frees its cells.
void MetsEnFormeLigneTexteAccords(PorteeHandle staff);
// The chord line's cell handler: draws the cell's chord diagram at the pen; 1.
short VectTraiteTaquetLigneTexteAccord(PorteeHandle staff, short mesure, short cellule);
// The 1-based index over the whole score of the chord cell in force at a written time; 0 without
// a staff or when the chord line is not shown.
int32_t GetChordIndexAtTime(PorteeHandle staff, int32_t temps);
// Fits a standard staff's height, base line, karaoke base line and measure-number line to what it
// shows (its lines and signs, with `avecTiges` their stems, with `avecDynamiques` its playback
// objects); `basMin` is the smallest base line in interlines. The playback objects, kept from the
// staff's top, move with its lines. A drum grid is reset instead.
void AjusteHauteurPortee(PorteeHandle staff, short basMin, bool avecDynamiques, bool avecTiges);
// How far a standard staff's notes (their heads and stems), playback objects and lyrics reach past
// its lines in each measure 0..nbMesures-1: dessus[m] above the top line, dessous[m] below the bottom
// line, in interlines, 0 where nothing passes the line (both arrays hold nbMesures values). Other
// staff types reach nowhere.
// `notesDessous`, when given, takes the reach below the bottom line of all but the lyrics (heads,
// stems and playback objects; nbMesures values as well), what the lyrics under the staff clear.
void DepassementsLignesParMesure(PorteeHandle staff, int32_t nbMesures, float* dessus, float* dessous,
                                 float* notesDessous = nullptr);
// The y offset of the staff's top line from the staff's top, screen pixels.
short CalculeDeltaPixelSelonTypePortee(PorteeHandle staff);
// The same for a staff type, base line b and interline f given in screen pixels.
short DeltaPixelSelonTypePortee(int32_t type, float b, float f);

// The display parameters of a score and its staves ("prma", with a "prmb" block of one record a
// staff); null when memory fails.
Handle GetParamAffichage(PartitionHandle score);
// Puts them back, staff by staff in the score's order, and frees them (nothing with null).
void SetParamAffichage(PartitionHandle score, Handle parametres);
