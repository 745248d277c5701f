// Engraver spacing: the per-score settings; each measure laid out in columns, one per start time
// (one set per staff, or shared), each spaced by the value of the note that follows it, the
// accidentals and grace notes in front of it and the flags behind it; the per-score cache of the
// columns; and the conversions between time and x that the score's conversions delegate to.
#pragma once

#include "platform/files/preferences.h"
#include "score/document.h"
#include "score/records.h"

#include <cstdint>
#include <vector>

// One column of a measure.
struct Taquet {
    int16_t portee;        // the staff that made it (-1 or the first one, shared)
    int32_t temps;         // written time
    uint8_t alteration;    // an accidental stands in front
    uint8_t alteration2;   // a second accidental flag
    uint8_t troisieme;     // a note whose notation byte has 0x10
    uint8_t drapeau;       // an unbeamed note shorter than a quarter: room for its flag
    int16_t gracesAvant;
    int16_t gracesApres;
    int16_t x;             // space units, scaled by the staff size
    int16_t paroleAvant;
    int16_t paroleApres;
    int16_t corps;         // the widest body of the signs at it (head, dots, flag), space units
    int16_t arpege;        // the room of a chord's arpeggio in front, left of its accidentals, space units
};

// One entry of a measure's position list: a time offset in the measure and its x.
struct PosEngraver {
    int32_t temps;
    float x;
};

// Drum grids follow the engraver (nothing changes it).
extern bool GridDrumFollowEngraver;

// Clears the settings and gives them the factory values: engraver off, widths fitted to the
// columns, columns per staff, and the factory spacings.
void SetEngraverUsine(Engraver* reglages);
void SetEngraverUsinePartition(PartitionHandle score);
// The preference record's settings into a score; `garder` 0 switches the engraver off.
void SetDefaultEngraverPartition(PartitionHandle score, short garder);
// 1 when the score's engraver is on and, for a staff, the staff takes part.
short IsModeEngraver(PartitionHandle score, PorteeHandle staff);
// Space units after a note of that duration.
int32_t CvtDureeNoteEnSpaceUnit(const Engraver* reglages, int32_t duree);
// The column for that time in the working table, made when missing.
int32_t AjoutePositionTaquet(int32_t temps, int16_t portee, bool parPortee);
// The working table as the last computation left it.
const std::vector<Taquet>& TaquetsCourants();
// Measure m's columns in the working table; the first measure to scan for m + 1.
short CreeTaquetsEngraverMesure(PartitionHandle score, short m, short premiere);
short RecalculeEngraverDocument(DialogPartition* document);
void GetCachedEngraverTaquets(PartitionHandle score, short m);
void DisposeEngraverTaquets(PartitionHandle score);
// The x offset of time offset o inside measure m's usable width W.
int32_t EngraverCalculePosGraphiqueIntermediaire(float W, PartitionHandle score, bool ruban, short m, int32_t o);
// The time offset in measure m of a fraction of its usable width.
int32_t EngraverCalculePosTempsIntermediaire(PartitionHandle score, EltMesureHandle table, short m, float f);
// Screen x of a time; -1 without a screen table or for a time outside it.
int32_t EngraverCvtTempsEnPixelEcran(PartitionHandle score, int32_t temps);
int32_t EngraverCvtTempsEnPixelRuban(PartitionHandle score, int32_t temps);
int32_t EngraverCvtPixelRubanEnTemps(PartitionHandle score, int32_t x);
// The window x of a time (the measure's window position plus the x inside it).
int32_t EngraverCvtPosTempsEnPosColEcr(PartitionHandle score, int32_t temps);
// The window x of the column at time `temps` in measure m (the measure's first column when none
// stands there); the three middle arguments are not used. The score's staleness flags are cleared.
int32_t EngraverCalculePosColEcrSelonListeNote(PartitionHandle score, short m, int32_t, int32_t, int32_t, int32_t temps);
// Inserts an entry into a position list of `nombre` entries in time order; an entry at a time
// already there only raises that entry's x. The new count.
int32_t InsereEngraverPosDansHandle(const PosEngraver& entree, Handle liste, int32_t nombre);
// The position list of measure m: {0, 0}, every sign of the staves taking part at its offset and
// engraver x, and {duration, engraver width}; null for a measure outside the score.
Handle EngraverCalculeHandlePos(PartitionHandle score, bool tableRuban, short m);
