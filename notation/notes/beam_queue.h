// The stem table of the note drawing (`TabQueue`): every stemmed chord of the run being drawn
// leaves one entry, from which the stem, flag, beam and tuplet drawing work; the beam pen and the
// stroke primitives that beams, flags and beam-like ties share.
//
// The table and the globals below are single work areas of the drawing code, shared by every
// staff: drawing is not re-entrant, and code that draws notes inside a note pass (grace notes,
// rhythms in texts) saves and restores what it uses. Main thread only.
#pragma once

#include "notation/notes/tuplet_descriptor.h"
#include "score/records.h"

#include <cstdint>

// One stem entry. Pixel values are destination pixels of the page being drawn.
struct Queue {
    int16_t x;              // head's left edge
    int16_t dxTige;         // stem x offset from x (set by the stem and beam drawing)
    int16_t largeurCorps;   // head width
    int16_t nbBarres;       // beams or flags of the value (0 or less: none)
    int32_t duree;          // base value of the displayed piece (without dots)
    int32_t yMin;           // upper stem end over the chord; 999999 until set
    int32_t yMax;           // lower stem end; -999999 until set
    uint8_t tigeEnBas;      // the stem points down
    uint8_t debutDecoupe;   // secondary beams break before this note
    uint8_t barresCoupure;  // beams that go on across a break the document writes before this note (0 none)
    uint8_t barreSuivante;  // a beam is drawn from this entry to the next
    uint8_t barreSigne;     // the sign's own beam-to-next flag
    uint8_t accrocheSource; // source of a beam hook to another staff
    uint8_t accrocheDest;   // destination of a beam hook
    uint8_t tigeSeule;      // a hooked note still draws its own stem and flags here
    int16_t yBarre;         // y where the outer beam meets the stem (beam drawing)
    Nuplet nuplet;
    int32_t indexSigne;
    int16_t couleur;        // palette index of stem and beams
    int16_t taille;         // percent of the staff's normal size
    Signe* signe;
};

constexpr int kTailleTabQueue = 256;

// Low bits of a sign's display bits that no stored file sets: how many beams go on to the note
// from the one before it where the document breaks its secondary beams there (0: no break; at
// most 3).
constexpr uint16_t kBitsBarresCoupure = 0x0003;
inline int16_t BarresCoupureSigne(const Signe& s) { return int16_t(s.bitsAffichage & kBitsBarresCoupure); }
inline void FixeBarresCoupureSigne(Signe& s, int barres)
{
    const int b = barres < 0 ? 0 : barres > 3 ? 3 : barres;
    s.bitsAffichage = uint16_t((s.bitsAffichage & ~kBitsBarresCoupure) | uint16_t(b));
}

extern Queue* TabQueue;            // kTailleTabQueue entries, or null until allocated
extern int16_t nbQueue;
extern int16_t minBarresInTabQueue;
extern int16_t curModeDecoupeDemiTemps;  // secondary-beam break mode of the last entry added (0-4)
extern int16_t minNbBarresDecoupe;      // beams a note needs before its secondary beams break
extern int16_t LargeurBarre;        // beam thickness, quarter points
extern int16_t EcartBarre;          // gap between stacked beams, quarter points

// The extent of what heads and stems drew since the grace-note drawing last reset it.
extern int32_t XMinTraceGrace, XMaxTraceGrace, YMinTraceGrace, YMaxTraceGrace;
void ElargitTraceGrace(int32_t x, int32_t y);

// The pen width for stems and beams in quarter points: the style's stem width, or -1 (one device
// unit) when the style has none, so that a style with a zero stem width still shows its stems.
int16_t LargeurTigeStyle();

// The palette's black.
constexpr int16_t kCouleurNoire = 255;
// The palette index a greyed staff draws everything in.
constexpr int16_t kCouleurGrisee = 247;

// Allocates the table when it is missing (tag 'queu'); whether it is there.
bool AlloueTabQueue();
// Frees the table (nothing when there is none) and empties it.
void DisposeTabQueue();

// Appends an entry; its index, or -1 when the table is full or missing (the mode is kept anyway).
int16_t AjouteQueue(int16_t largeurCorps, int16_t x, int16_t nbBarres, int32_t duree, uint8_t tigeEnBas,
                    uint8_t barreSuivante, uint8_t barreSigne, uint8_t debutDecoupe, int16_t modeDecoupe,
                    uint8_t accrocheSource, uint8_t accrocheDest, uint8_t tigeSeule, int32_t indexSigne,
                    int16_t couleur, int16_t taille, bool marque, Signe* signe);

// The beam pen; the beam thickness and gap in pixels through the pointers that are not null.
void PrepareTraceBarres(int16_t epaisseur, int16_t ecart, bool fin, int16_t* hauteurStylo, int16_t* ecartPixels);
// nombre parallel beams from (x1, y1) to (x2, y2), stacked down (versLeHaut 0) or up; the stack's
// height. nombre 0 draws one thin line; a negative nombre draws nothing.
int16_t TraceBarres(int16_t epaisseur, int16_t ecart, int16_t nombre, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                    int16_t versLeHaut);
// A note's flags as short horizontal strokes: stacked up from a down stem, down from an up stem.
void TraceCrochetBasCommeBarre(PorteeHandle staff, const Queue* entree, int16_t x, int16_t y, int16_t nombre);
void TraceCrochetHautCommeBarrePortee(PorteeHandle staff, const Queue* entree, int16_t x, int16_t y, int16_t nombre);

// The colour stems, beams and signs of the staff take: the greyed colour on a greyed staff, else
// `couleur` (negative keeps the port's).
int16_t CouleurTraitPortee(PorteeHandle staff, int16_t couleur);
