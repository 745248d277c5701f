// The tablature of a staff as the native score file stores it (its kind, strings, display values
// and the harmonica and accordion parts), and its readers.
#pragma once

#include "score/records.h"

#include <cstdint>

struct Mark;

// The 25 operations of a tablature kind, in this order; the kind's installer fills them all at
// once and an empty slot (null) is skipped by every caller. Destination points and rectangles are
// 16-bit, ribbon ones 32-bit. Main thread.
struct VecteursTablature {
    // The head of a measure (at time 0 the header: capo, "TAB", tuning), then its time signature.
    void (*traceArmature)(PorteeHandle staff, const Rect* aire, int32_t temps, short haut, short traceDivision);
    void (*traceClefChange)(PorteeHandle staff, short mesure, short x);
    void (*traceFond)(PorteeHandle staff, const Rect* aire, const Rect* clip, short haut, short bordGauche);
    // Equal y from and to: the tablature's own extent.
    void (*traceBarre)(PorteeHandle staff, short mesure, short x, short yDe, short yA);
    void (*traceNote)(PorteeHandle staff, short x, short xMesure, int32_t index, Signe* signe, short indexEffet);
    void (*reCalculeInterneGraph)(PorteeHandle staff);
    short (*getHauteurEcran)(PorteeHandle staff, short demiInterligne);
    void (*calculeTablature)(PorteeHandle staff);
    int32_t (*popUpSelectCase)(PorteeHandle staff, int32_t a, int32_t b, int32_t c, int32_t d);
    // A ribbon click as the pitch of the sign being entered, or -2.
    short (*cvtRubanToNote)(PorteeHandle staff, const BigPt* point, Signe* signe);
    // A sign's y at the destination and on the ribbon; the code byte takes the kind's code.
    short (*cvtNoteToEcr)(PorteeHandle staff, int32_t a, int32_t b, Signe* signe, uint8_t* code);
    short (*cvtNoteToRuban)(PorteeHandle staff, int32_t a, int32_t b, Signe* signe, uint8_t* code);
    short (*getDeltaXNote)(PorteeHandle staff, int32_t index, Signe* signe);
    void (*afficheCurseur)(PorteeHandle staff, const BigPt* point, Signe* signe, short look);
    void (*selectParam)(PorteeHandle staff);
    int8_t (*getPosCase)(PorteeHandle staff);
    void (*setPosCase)(PorteeHandle staff, short frette);
    short (*cvtIndexNoteEnAireRuban)(PorteeHandle staff, int32_t index, BigRect* aire);
    void (*getRectRuban)(PorteeHandle staff, BigRect* aire);
    void (*getRectEcran)(PorteeHandle staff, Rect* aire);
    short (*calculeHauteurNote)(PorteeHandle staff, short corde, short frette);
    void (*calculeCordeCaseNote)(PorteeHandle staff, short hauteur, int8_t* corde, uint8_t* frette);
    void (*traceGraceNotes)(PorteeHandle staff, short x, short zero, short y, int32_t index, Signe* signe,
                            short indexEffet);
    // Moves (x, y) from a sign's point to a mark's point (destination when the flag is set).
    short (*calculePosEffet)(short destination, PorteeHandle staff, const Signe* signe, const Mark* placement,
                             int32_t* x, int32_t* y);
    short (*isPosCompatibles)(PorteeHandle staff, short fretteA, short cordeA, short fretteB, short cordeB);
};

// The tablature of a staff.
constexpr int kMaxCordesTablature = 16;
constexpr int kNbTrousHarmonica = 20;
constexpr int kMaxRangeesAccordeon = 3;
struct HarmonicaTablature {
    int32_t modele;             // a reference model's identifier; -1 a model of the user's own
    int16_t hauteurTonalite;    // the key a reference model is transposed to
    int32_t styleSymboles;      // 0..4: how actions are drawn
    int32_t styleDisposition;   // 0..2: the lines hole numbers and symbols go on
    uint8_t options;            // five switches: other side, slide circle, smoothing, bends, overblows
    uint8_t afficherNonPlacees; // a note without hole shows "?"
    uint8_t lignesAffichees;    // the lines and bar lines are drawn
    char nom[32];               // the user's model
    int16_t trousC;             // the user's model: its hole count (at most 20 are used), its slide
    int16_t trousA;             // flag and its primed holes, in record order C, A, B
    int16_t trousB;
    uint8_t notes[kNbTrousHarmonica][4];  // blow, draw, slide blow and slide draw per hole
};
struct CelluleAccordeon {
    char nom1[12];
    char note1[36];
    char nom2[12];
    char note2[36];
};
struct AccordeonTablature {
    uint8_t present;
    int32_t modeAffichage;      // 0 a line for each row, 1 a line for each bellows direction
    uint8_t lignesAffichees;    // the lines and bar lines are drawn
    int16_t etendueSoufflet;    // quarter notes the bellows keep their direction at least
    char textes1[2][64];        // kept with the layout, never read
    char texte255a[255];
    char textes2[2][32];        // labels of the first and second direction's lines (mode 1)
    char texte255b[255];        // the chord line a new tablature gives its staff
    int16_t premierBouton;      // the number shown for button 0
    int16_t nbRangees;          // right-hand rows, 0..3
    int16_t nbRangeesBasses;    // left-hand rows, 0..3
    char nomsRangees[3][32];
    int8_t boutons[16][kMaxRangeesAccordeon][2];  // pitch in each bellows direction; 0 none
    CelluleAccordeon cellules[8][kMaxRangeesAccordeon];  // the left hand: name and notes each way
    uint8_t octetFinal;
};
// One string of a fretted tablature, in the order the file stores it.
struct CordeTablature {
    int16_t caseHaute;          // highest fret, clamped to 127 on reading
    int16_t hauteurVide;        // pitch of the open string (middle C = 60)
    int16_t premiereCase;       // number given to the first fret of a short string (0: full length)
};
constexpr int kNbParametresRecherche = 6;
// The fingering search's costs, by index into `parametresRecherche`.
enum ParametreRecherche {
    kRechercheEcartMain = 0,    // hand span
    kRechercheCoutDeplacement,  // hand move cost
    kRechercheCoutCordeVide,    // open string cost
    kRechercheCoutChangement,   // string change cost
    kRechercheCoutSaut,         // string gap cost
    kRechercheAnticipation,     // look-ahead
};
// Display bits (`bitsAffichage`).
constexpr uint8_t kTabAfficheRythme = 0x01;
constexpr uint8_t kTabAfficheSolfege = 0x02;
constexpr uint8_t kTabQueuesFixes = 0x04;
constexpr uint8_t kTabQueuesEnBas = 0x08;
constexpr uint8_t kTabAfficheSilences = 0x10;
// Label styles (`styleLabels`).
constexpr uint32_t kLabelsDecimal = 0;
constexpr uint32_t kLabelsLuth = 1;
constexpr uint32_t kLabelsDulcimer = 2;
constexpr uint32_t kLabelsShamisen = 3;
constexpr uint32_t kLabelsKountigui = 4;
constexpr uint32_t kTablatureHarmonica = 2000;
constexpr uint32_t kTablatureAccordeon = 3000;
struct Tablature {
    uint32_t sorte;             // a neck identifier for fretted kinds; 2000 harmonica; 3000 accordion
    int16_t nbCordes;           // 0..16
    CordeTablature cordes[kMaxCordesTablature];  // index 0 is the top line
    uint8_t octetNeck;          // copied from the neck, never interpreted
    uint32_t styleLabels;       // kLabels*
    int16_t parametresRecherche[kNbParametresRecherche];
    int16_t tailleChiffres;     // text size of the labels, points
    int16_t styleTexte;         // text face bits: 1 bold, 2 italic, 4 underline, 8 outline, 16 shadow
    uint8_t grouperLieesCourtes;  // a slurred note shorter than an eighth is played with the next
    int16_t couleurLignes;      // palette index of lines, bar lines and header texts
    int16_t couleurChiffres;    // palette index of labels; 0: each sign's own colour
    uint8_t bitsAffichage;      // kTab* bits
    int16_t decalageHaut;       // y of the first line below the staff's top, points
    int16_t capo;               // capo fret (a diatonic fret for the dulcimer labels)
    uint8_t afficherAccordage;  // the open strings' names in the header
    uint8_t afficherTAB;        // "TAB" in the header
    HarmonicaTablature harmonica;
    AccordeonTablature accordeon;
    uint8_t tracerMarques;      // the accordion and harmonica kinds draw their notes' marks
    uint8_t effacerSousLabels;  // clear the background behind each label
    uint8_t afficherCapo;       // "Capo n" in the header when the capo is not 0
    int8_t decalageLabels;      // vertical shift of labels and their hit areas, points, down positive
    uint8_t reserve[2];         // read and kept, never interpreted
    uint8_t sertGroupe;         // serves the staves that follow in its fusion group
    // Derived, never stored: recomputed whenever the resolution, the zoom or the digit size change.
    uint8_t calculee;           // the automatic positions of the notes are up to date
    int16_t decalageHautEcran;  // decalageHaut at the destination resolution
    int16_t hauteurEcran;       // (lines - 1) x interligneEcran, truncated
    float interligneEcran;
    int16_t decalageHautRuban;  // decalageHaut at the ribbon zoom
    int16_t hauteurRuban;
    float interligneRuban;
    VecteursTablature vecteurs; // installed for the kind after reading or creation
};

// The stored present byte (0: no tablature). A string count above 16 keeps the first 16 strings
// (the others are read and skipped); a negative one is a reading error.
short ReadTablature(Tablature* tablature);
void ReadHarmonica(Tablature* tablature);
