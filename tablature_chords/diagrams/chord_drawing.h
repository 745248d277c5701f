// The drawing of one chord diagram of the library into a rectangle of the current port: the grid
// of strings and frets, the nut or the number of the first fret, the fingers (dots and barres),
// the marks above the strings and the chord name below, or a crossed box with '?' for a diagram
// the library does not have. Mirrored diagrams (left-handed players) and coloured fingering (each
// finger in the colour of its note, or of its degree in the chord) are display settings of the
// process. Main thread (drawing).
#pragma once

#include "score/native/native_score_records.h"  // Barre
#include "tablature_chords/diagrams/chord_library.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// The marks and fingers of a diagram, which a staff placement keeps a copy of.
struct CorpsDiagramme {
    int8_t marques[kMarquesDiagramme];
    uint8_t premiereFrette;
    int8_t nbItems;
    Barre items[kItemsDiagramme];
};

// Display settings: strings drawn right to left; fingering colour 0 none, 1 by note, other values
// by degree in the chord.
extern uint8_t gDiagrammesMiroir;
extern uint8_t gDoigteCouleur;

// The sizes of the drawing: grid line width (quarter points), nut thickness (points), and the
// mark, dot, barre, fret-number and name sizes as percentages of the drawing's unit (a sixth of
// the rectangle's height, a seventh with the name).
struct ReglagesDiagramme {
    int16_t largeurGrille;
    int16_t epaisseurSillet;
    int16_t pourcentMarques;
    int16_t pourcentPoints;
    int16_t pourcentBarres;
    int16_t pourcentNumero;
    int16_t pourcentNom;
};
extern ReglagesDiagramme gReglagesDiagramme;

// Draws library diagram `index` (its own marks and fingers, or `corps` when given) moved by
// `decalage` frets into the rectangle; the colours are palette indexes; texts are at least
// `tailleMin` points. A missing diagram without a body draws the placeholder; with a body and a
// negative index nothing is drawn.
void AfficheDiagrammeAccord(short index, const CorpsDiagramme* corps, short decalage, const Rect* aire, short avecNom,
                            short couleurGrille, short couleurDoigts, short couleurTexte, short tailleMin);
// One coloured finger of a diagram in the oval of `r`: the note string `corde` sounds at fret
// `frette` + 1 (-1: the open string), coloured by note or degree, with its sign.
void TraceDoigteCouleur(short index, short frette, short corde, short contourNoir, const Rect* r);

// The colour of an interval above the root (by degree) and of a pitch (by note), with the sign
// character drawn in the dot (0 none) and whether it is drawn in white.
RGBColor CvtComposanteEnCouleurRelative(int intervalle, char* signe, bool* blanc);
RGBColor CvtNoteEnCouleurAbsolue(int hauteur, char* signe, bool* blanc);
