// A staff's vertical metrics: its heights by type, its four base lines (staff, tablature, karaoke
// and chord-name lines) with their defaults, its pixel sizes after a change of zoom or
// resolution, the drawing of its name in front of a system, its preparation for drawing one
// measure outside the page pass, and the colours of merged staves. Each length is kept at 72 dpi
// with a screen form (`Zoom`) and a ribbon form (`ZoomRuban`).
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

// What the metrics need of a staff's tablature. Filled by the tablature code at start-up; while
// an entry is empty the staff counts as having no tablature.
struct CrochetsTablaturePortee {
    // Its screen height (the drawn strings).
    short (*hauteurEcran)(PorteeHandle staff);
    // Its base line at 72 dpi, and the setting of the three forms.
    short (*ligneBase72)(PorteeHandle staff);
    void (*setLigneBase)(PorteeHandle staff, short ligne72, short ecran, int32_t ruban);
    short (*ligneBaseEcran)(PorteeHandle staff);
    void (*setLigneBaseEcran)(PorteeHandle staff, short ecran);
    // The screen spacing of its strings.
    float (*ecartCordesEcran)(PorteeHandle staff);
    // Recomputes its internal geometry after the staff's sizes changed.
    void (*reCalculeInterneGraph)(PorteeHandle staff);
    // How far what it draws reaches below its band (a harmonica's stacked chord numbers, rhythm
    // stems fixed below it), screen pixels.
    short (*depassementBasEcran)(PorteeHandle staff);
    // The labels a kind collects while a staff's notes are drawn (the accordion's) and draws
    // together after them: opened before the notes, then drawn (trace set) or only measured up to
    // the label of note `index` (-1: all), whose width from its note's x is the answer.
    void (*initAffichageNotes)();
    short (*finAffichageNotes)(PorteeHandle staff, int32_t index, short trace);
};
extern CrochetsTablaturePortee gCrochetsTablaturePortee;
// Lays the staff's chord text line out again after its base line moved; empty: nothing.
extern void (*gMetsEnFormeLigneTexteAccords)(PorteeHandle staff);

// Whether the staff has a tablature the metrics can read.
bool AvecTablature(PorteeHandle staff);
// How far what its tablature draws reaches below the tablature's band (stacked chord numbers,
// rhythm stems fixed below it), screen pixels.
short DepassementBasTablatureEcran(PorteeHandle staff);

// The height of the staff's line on the ribbon, in ribbon pixels.
short GetHauteurLigneRubanPortee(PorteeHandle staff);
// The default screen height of the staff.
short HauteurNormalePortee(PorteeHandle staff);
// The smallest height of the staff, points at 72 dpi.
short HauteurMinimalePortee72(PorteeHandle staff);
// Raises the staff to its minimal height; 1 when it did.
short CheckHauteurPortee(PorteeHandle staff);

// Base-line setters, each given a screen y (negative counts as 0).
void SetLigneBasePortee(PorteeHandle staff, short y);
void SetLigneBaseTablature(PorteeHandle staff, short y);
void SetLigneBaseKaraoke(PorteeHandle staff, short y);
void SetLigneAccordPortee(PorteeHandle staff, short y);
void SetDefaultLignesBaseKaraoke(PorteeHandle staff);
void SetDefaultLignesAccordPortee(PorteeHandle staff);

// The heights of the staff's text lines (their text style's size, 0 meaning 12), points.
short HauteurLigneKaraoke(PorteeHandle staff);
short HauteurLigneAccords(PorteeHandle staff);
short HauteurLigneNumeros(PorteeHandle staff);

// The staff's pixel sizes from its 72-dpi values at the destination resolution; the screen
// chord-name base line.
short InitTaillePortee(PorteeHandle staff);
// Sets the staff's height from screen pixels (at least its minimal height); the screen height.
short SetHauteurPortee(PorteeHandle staff, short hauteur);
// The staff's default height and base lines; the screen height.
short SetDefaultLignesInternesPortees(PorteeHandle staff);

// Draws the name of the staff's merged group in front of a system: on the first system right
// aligned before `droite` (the part-group brackets' room taken off), on the others in the start
// area from `gauche`.
void AfficheNomPortee(PorteeHandle staff, const Rect* clip, short premierSysteme, short gauche, short droite);
// Prepares the staff for drawing at a measure outside the page pass: its screen rectangle and
// base lines where that measure is shown, x the screen x of the staff's first measure, and with
// setClip the clip of the area; 1 when ready, 0 when the measure is on no page.
short PrepareDraw(PorteeHandle staff, short mesure, short setClip, short* x);
// The palette index of the n-th staff of a merged group.
short CalculeCouleurPorteeFusionnee(short n);
