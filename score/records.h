// The records the whole score model stands on: the sign (`Signe`), the staff (`Portee`) with its
// staff-type slots (`VecteursPortee`) and its output device (`Organe`), the score (`Partition`),
// and the per-measure entry (`EltMesure`) with its time signature (`DivisionTemporelle`).
//
// Every record lives in a handle of platform/core/memory.h: a score and a staff are referred to by
// their typed handle, so code reads `(*staff)->nbSignes`, and the content pointer must be read
// again after anything that may resize the handle. Records are allocated cleared: a field without
// a stated default starts at zero.
//
// Several blocks of the staff and the score belong to the subsystems above this one (layout,
// tablatures and chords, playback, singing). They have their place here with the defaults a new
// staff or score receives; what they mean is for those subsystems to say.
#pragma once

#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "toolbox/mac_types.h"

#include <cstdint>

struct Signe;
struct Portee;
struct Partition;
struct EltMesure;
struct DialogPartition;
struct Instrument;         // playback
struct BigRect;            // 32-bit rectangle of the drawing services
struct BigPt;
struct TableTempsMesures;  // the published start times, score/measure_table.h

typedef Signe** SigneHandle;          // a staff's sign array, in blocks of kBlocSignes signs
typedef Portee** PorteeHandle;
typedef Partition** PartitionHandle;
typedef EltMesure** EltMesureHandle;  // a per-measure table

// Time units.
constexpr int32_t kDureeNoire = 40320;            // a quarter note
constexpr int32_t kDureeRonde = 161280;           // a whole note: the length of an unset measure
constexpr int32_t kDureeQuadrupleCroche = 2520;   // a sixty-fourth note

constexpr int32_t kBlocSignes = 1024;   // sign arrays grow and shrink by this many signs
constexpr int16_t kMaxMesures = 7999;   // a score never has more measures
constexpr uint16_t kMarqueurPortee = 0x1234;
constexpr int kNbNotesRetardees = 1024;  // entries of a staff's delayed-note table

// Kinds of sign (the pitch field when negative).
constexpr int8_t kSigneSilence = -1;  // a rest
constexpr int8_t kSigneBlanc = -2;    // a filler rest: time not yet written in a measure

// Flag bits of a sign.
constexpr uint16_t kFlagAccord = 0x8000;          // the next sign belongs to the same chord
constexpr uint16_t kFlagAccroche = 0x4000;        // the note carries a hook (beam link)
constexpr uint16_t kFlagChoixLie = 0x2000;        // which tied chord member carries kFlagMembreLie
constexpr uint16_t kFlagMembreLie = 0x0800;       // the one tied member of a chord of several
constexpr uint16_t kFlagInsertionExacte = 0x0080; // cleared with kFlagAccord by exact insertion
constexpr uint16_t kFlagMarqueTraite = 0x0010;    // processed mark of the selection walk

// Staff types.
enum : int32_t {
    kPorteeSolfege = 0,         // standard notation
    kPorteeBatterie = 2,        // drum grid
    kPorteeParole = 3,          // lyrics
    kPorteeTempo = 4,
    kPorteeTablature = 7,
    kPorteeBatterieStd = 8,     // standard-notation drums
    kPorteeGregorien = 9,       // Gregorian chant
    kPorteePisteNumerique = 10, // digital audio track
};

// Volatile kinds: the generator that made a staff that is not the document's.
enum : int32_t {
    kVolatileAucun = 0,
    kVolatileRythme = 1,
    kVolatileAccompagnement = 2,
    kVolatileMetronome = 3,
    kVolatileLoi = 4,
    kVolatileAccompagnementAccords = 5,
    kVolatileCopieRepetition = 6,  // a staff with its measure-repeat signs written out
};

// Stale bits of the per-measure table.
constexpr uint16_t kTabEltPixels = 1;      // pixel positions and widths (and the engraver)
constexpr uint16_t kTabEltMiseEnPage = 2;  // the page layout
constexpr uint16_t kTabEltTemps = 4;       // the measure count and start times

// ---------------------------------------------------------------------------------------------
// Sign

struct Signe {
    int8_t hauteur;            // MIDI note 0..127; kSigneSilence a rest; kSigneBlanc a filler rest;
                               // any negative value is a sign that is not a note
    uint8_t velocite;          // MIDI velocity 0..127 (64)
    uint16_t flags;            // kFlag... bits; the other bits are read from files and kept
    uint8_t orthographe;       // low 3 bits: the written accidental (0 none, 1 sharp, 2 natural,
                               // 3 flat, 4 double sharp, 5 double flat); 2 also: from the key (2)
    int32_t duree;             // written duration in time units
    int16_t dureeJouee;        // percentage of the duration actually played (100)
    int16_t decalageJeu;       // start offset in 1/256 of a quarter note; 32767: none (rules)
    int16_t indexParamEffet;   // index of the effect record in the staff's table; -1 none
    uint8_t affichage1;        // display values, filled by the file reader, used by layout
    uint8_t affichage2;
    uint16_t affichage3;
    int32_t dureeDecoupe;      // a note drawn as two tied notes: the first part's duration
    uint8_t miseEnPage1[6];    // layout bytes, filled by the file reader
    uint16_t bitsAffichage;    // two 4-bit values (bits 12-15, 8-11) and eight flags (bits 0-7)
    uint8_t miseEnPage2[4];    // layout bytes; the third defaults to 3
    uint8_t affichageLiaison;  // tie display, copied with bitsAffichage when tied notes merge
    int32_t tempsDebut;        // cached start time in time units; -1 unknown
    int8_t hauteurSaisie;      // the pitch given at creation
    uint8_t longueurTige;      // stem length in percent (100)
    uint8_t edite;             // 1 on the signs an edit passed over, split or inserted
    int32_t idSigne;           // the sign's number in its staff (1 for the first), written when a
                               // preservation bracket opens; anchored objects find it by it

    // Fields of the layout code: the tuplet bytes, the engraver's position inside the measure and
    // the x offsets of the head and of the last drawn piece from the measure start.
    uint8_t nuplet[9];
    int32_t posEngraver;
    int16_t decalageTete;
    int16_t decalageFin;

    // The pitch played (playback): the written pitch, moved by the octave lines over it.
    uint8_t hauteurJouee;
};

// ---------------------------------------------------------------------------------------------
// Staff-type slots and output device

// The thirteen slots of a staff type, in this order; an empty slot is null and callers skip it.
struct VecteursPortee {
    // Prepares the staff after its type, size or zoom changed.
    void (*init)(PorteeHandle staff);
    // Staff background and lines: (staff, staff rectangle, left x, clip, start time, system start).
    void (*traceFond)(PorteeHandle staff, const Rect* aire, short x, const Rect* clip, int32_t temps,
                      short debutSysteme);
    // Clef, key and time signature at a system start: (staff, rectangle, clip, time, draw time).
    short (*traceArmature)(PorteeHandle staff, const Rect* aire, const Rect* clip, int32_t temps,
                           short traceDivision);
    // Vertical screen position of a sign; fills the flags byte.
    short (*note2Ecr)(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags);
    // Vertical ribbon position of a sign; as note2Ecr.
    short (*note2Ruban)(PorteeHandle staff, int32_t temps, int32_t index, Signe* signe, uint8_t* flags);
    // Ribbon height to note: fills the sign's pitch and spelling, returns the pitch.
    short (*hauteurRuban2Note)(PorteeHandle staff, int32_t y, int32_t temps, uint8_t flags, Signe* signe,
                               short inutilise);
    // Ribbon point to note: the same from a point.
    short (*ruban2Note)(PorteeHandle staff, const BigPt* point, uint8_t flags, Signe* signe, short inutilise);
    // Draws a run of signs from one sign; returns the index of the first sign not drawn.
    int32_t (*traceNotes)(PorteeHandle staff, short x, short xMesure, Signe* signes, int32_t temps, int32_t index,
                          int32_t nbSignes, short mesure, short indexParamEffet, short inutilise);
    // The bar line before a measure with its changes; returns the x reached.
    short (*traceBarreMesure)(PorteeHandle staff, short mesure, short x, short haut, short traceLigne,
                              uint8_t octet);
    void (*installeMenu)();
    void (*clickShift)();
    void (*traiteOptionMenu)();
    // Ribbon rectangle of a sign; returns 1.
    short (*aireRubanNote)(PorteeHandle staff, int32_t index, BigRect* aire);
};

struct ZoneOrgane;

// The nine slots of a staff's output device, in this order; an empty slot is null.
struct Organe {
    short (*nouveau)(PorteeHandle staff, ZoneOrgane* zone, Signe* signes, int32_t nbSignes);
    void (*envoieNotes)(PorteeHandle staff, ZoneOrgane* zone, Signe* signe, int8_t hauteur, int8_t velocite,
                        short sorte, int32_t dureeMs);
    void (*arreteNotes)(PorteeHandle staff, ZoneOrgane* zone, Signe* signe, short force);
    short (*acquitement)(PorteeHandle staff, ZoneOrgane* zone);
    short (*detruit)(PorteeHandle staff, ZoneOrgane* zone);
    void (*tempsJoue)(PorteeHandle staff, ZoneOrgane* zone, int32_t temps);  // no device fills it
    void (*pedale)(PorteeHandle staff, ZoneOrgane* zone, short profondeur);
    void (*installeMenu)();
    void (*traiteOptionMenu)();
};

// One entry of a staff's delayed-note table (playback).
struct NoteRetardee {
    uint16_t indexNote;  // the sign it plays; 0xFFFF a free entry
    uint8_t envoyee;     // the device was told to start it
    uint8_t sorte;       // 0 the sign's own note, 1 an ornament note
    int8_t hauteur;      // -1 the sign's own pitch
    int8_t velocite;     // -1 the sign's own velocity
    uint32_t debut;      // start tick; 0xFFFFFFFF in a free entry of a new staff
    uint32_t fin;        // end tick
};

// The part of the staff record that the output device receives with the staff.
struct ZoneOrgane {
    int32_t curseurIndex;   // next sign to schedule
    int32_t curseurTemps;   // its start relative to the current played measure
    NoteRetardee notes[kNbNotesRetardees];
    int16_t nbNotes;
    Instrument* instrument; // the staff's record in the score's instruments; null until playback
    int32_t prochainePedale;
    int16_t pedaleEnAttente;
    int16_t pedaleCourante;
    Organe organe;
};

// ---------------------------------------------------------------------------------------------
// Staff

// Settings of the staff's chord line and its two text lines (tablatures, chords and singing).
struct BlocAccordsTextes {
    int16_t affichageAccords;     // 2
    int16_t analyseAccords[4];    // 1, 1, 3, 1
    TextStyle styleAccords;       // the chord style of the preferences
    TextStyle styleLigneTexte2;   // a copy of it
    int16_t couleurTexte;         // palette index 255
    int16_t lignesTexte[4];       // 1, 2, 1, 1
    // The tab-stop handler of the chord text line: draws what a cell of a measure holds at the pen.
    short (*traiteTaquetLigneTexte)(PorteeHandle staff, short mesure, short cellule);
    int16_t aireNotes;            // 4 (the drum-grid drawing)
    uint8_t accordsCalcules;      // 0: the staff's chord analysis must be recomputed
    uint8_t participeAccords;     // the staff takes part in the score's chord analysis
};

// Rectangles and sizes of the staff in page mode, copied within a merged run.
struct BlocMiseEnPage {
    Rect aireEcran;               // the page rectangle; all -32767 when empty
    int16_t basLigneEcran;        // bottom-line offset from the rectangle's top (screen)
    int16_t hauteurEcran;
    float interligne;             // 72 dpi
    float interligneEcran;
    int16_t hautBarre;            // vertical extent of the bar lines
    int16_t basBarre;
    int16_t lignesHaut;           // lines above and below the reference line, in spacings
    int16_t lignesBas;
    int16_t largeurTeteEcran;
    int16_t valeurs[16];          // further values of page layout
};

// The staff's ribbon geometry (computed and read by the ribbon coordinates).
struct BlocRuban {
    int16_t tailleFonte72;        // music font size at 72 dpi
    int16_t hauteur72;
    int16_t decalageHaut72;
    int16_t baseAccords72;
    int16_t baseKaraoke72;
    int16_t uniteLargeur;         // ribbon values computed from them
    float taillePortee;
    int16_t petiteLongueur1;
    int16_t petiteLongueur2;
    int32_t hauteur;
    int32_t decalageHaut;
    int32_t baseAccords;
    int32_t baseKaraoke;
    int16_t baseAccordsPage;      // the chord-line offset at the destination resolution
    int32_t aireRubanHaut;        // ribbon area of the staff (left 0, right 268435455)
    int32_t aireRubanBas;
    float interligneRuban;
    int16_t largeurTeteRuban;
    int16_t decalageHautEcran;    // screen values set by page layout (the screen rectangle is the
                                  // page-layout block's)
    float taillePorteeEcran;
    float tailleReference;        // the staff size in which object heights are stored
    int16_t baseKaraokeEcran;     // the karaoke base line at the destination resolution
};

// Visibility, text styles and sizes read by layout.
struct BlocAffichage {
    uint8_t lignesVisibles[16];   // staff lines -5 .. 10: lignesVisibles[line + 5]
    TextStyle styleNomAbrege;
    TextStyle styleNumeros;       // measure numbers: the standard style
    uint8_t reglagesNumeros[5];   // 1, 0, 0, 1, 1
    uint8_t fondVisible[5];       // staff-background flags, 1
    uint8_t traceLignes[7];       // line-drawing flags, 1
    int16_t aireApresLignes[4];   // cleared
    int16_t tailleSymboles;       // music font size for the staff's symbols (72)
    int16_t valeurAireEcran;      // 2
    int16_t barres[3];            // bar-line values 0, 4, 3
    int16_t tailles[4];           // 12, 12, 6, 20
    int16_t ligneTexte;           // 1
    int16_t lignesKaraoke[2];     // 1, 3
    int16_t valeurTexte;          // 6
    int8_t epaisseurBarre;        // beam thickness and gap, quarter points (12, 6)
    int8_t ecartBarres;
    int8_t penteMaxBarres;        // beam slope limit in percent, 100 none (12)
    int16_t valeurs[32];          // further settings of layout (stems, beams, rests, ...)
    int16_t pasTraitsCrochets;    // spacing of flag strokes: the zoomed font size / 15
    int16_t huitiemeTaille;       // the zoomed font size / 8
    int16_t largeurZoneCle;       // start-area width the staff needs for its clef, key and time (screen)
    int8_t longueurBarrePartielle; // partial-beam length, points (10)
};

// The singer block.
struct BlocChant {
    uint8_t chante;               // the staff is sung
    uint8_t parametresConfigures;
    Handle voixParam;             // singer parameters
};

// The digital track of a digital-track staff: its settings and markers (the samples are in the
// staff's stream).
struct PisteNumerique {
    int16_t volume;
    int16_t pan;
    int32_t longueur;             // samples
    uint8_t cadre;
    int16_t couleurCadre;
    int16_t couleurFond;
    uint8_t onde;
    int16_t couleurOnde;
    uint8_t horodatage;
    TextStyle styleHorodatage;
    int16_t nbMarqueurs;
    uint8_t codec;                // 0 plain samples, 1 MP3, 2 Ogg Vorbis, other ZPAK
};

// Settings of a staff that the native file carries and the subsystems above read, in file order;
// values named only by their place keep the file's order.
struct BlocFichierPortee {
    int16_t decalagesNom[2];      // the name's box offsets
    int16_t attributNom;
    int16_t decalagesNomAbrege[2];
    int16_t attributNomAbrege;
    int32_t modeNom;              // 2 on every system, 1 on the first, other values never
    uint8_t placementNom;         // 0 ends at the system's edge, -1 (255) starts there, else centred
    uint8_t justificationNom;
    uint8_t jeu;                  // 0 silences the staff
    int16_t decalageConcert;      // concert-key offset
    uint8_t ancienCrochet;        // bracket kind and extent of files before 2320
    int8_t ancienneEtendueCrochet;
    int32_t modeNumeros;          // 0 none, 1 digits, other letters
    uint8_t ligneAccords;
    uint8_t reglagesAccords[8];   // the chord-line settings (the eighth from 2128)
    int16_t valeursAccords[2];
    TextStyle stylesAccords[2];
    uint8_t ligneAccordsAffichee; // text line 2 shown
    uint8_t reglageTexte;
    int32_t modeGrille;           // text-grid mode
    int16_t valeurGrille;         // text-grid value, 0..256
    char texteLigneAccords[255];
    TextStyle styleLigneAccords;
    int16_t intervalleNumeros;
    uint8_t interrupteursNumeros[3];  // boxed, after clef and key, third
    int32_t neck;
    int16_t octetNeck;
    int16_t subdivisionsBatterie;
    int16_t hauteur;
    int16_t ligneBase;
    int16_t baseAccords;
    int16_t echelle;              // 72 actual size
    int16_t couleurs[5];
    uint8_t reglageParoles;
    uint8_t valeur7bits;
    char texteParoles[255];
    TextStyle styleTexteParoles;
    int16_t valeurParoles;
    uint8_t octetsPortee[7];
    uint8_t ligneParolesAffichee; // text line 1 shown
    TextStyle stylesParoles[2];
    uint8_t reglage1536;
    uint8_t reglageParoles2;
    int16_t baseParoles;
    int16_t premiereMesureNumerotee;
    int16_t decalageNumeros;
    uint8_t prefixeNumeros;
    uint8_t numerosDebutSysteme;
    int16_t ligneNumeros;
    int32_t fusionneAvecPrecedente;
    int16_t lignesBase[2];
    uint8_t interrupteurs1904[6];
    int16_t valeur1904;
    uint8_t octets1904[3];
    uint8_t octet2048;
    int32_t ancreNote;            // -2 none
    char texte32[32];
    uint8_t interrupteur42a;
    uint8_t valeur42a;
    uint8_t interrupteurTige;
    uint8_t modeTige;             // stem-direction mode
    uint8_t octet42;
    uint8_t reglageLigneTexte;
    int8_t longueurBarrePartielle;
    uint32_t valeur2400;
    uint8_t modeNomNotes;
    PisteNumerique piste;
    Handle marqueursPiste;        // int32 sample positions of the markers
    Handle collection;            // tagged items, or null
};

struct Portee {
    uint16_t marqueur;            // kMarqueurPortee
    int32_t idUnique;             // unique in the document, shared with views; 0 until given
    int16_t index;                // position in the score's staff array
    void* collection;             // a system collection, or null
    uint8_t visible;              // 1 shown
    int32_t sorteVolatile;        // kVolatile...: 0 for a staff of the document
    int16_t porteeSource;         // a volatile staff's source staff index, or negative
    int32_t typePortee;           // kPortee...
    uint8_t avecHauteurs;         // header value after the type: 1 (the pitched flag of the types)
    int16_t valeurEntete;         // header value: -1
    uint8_t octetEntete;          // header value: 0 (cleared by the tempo installer)
    uint8_t cacheeEnPage;         // not shown in page, print and views-on-ribbon display
    int16_t instrument;           // index of the instrument in the score; -1 none
    ZoneOrgane zoneOrgane;        // scheduled notes, instrument record and output device
    BlocAccordsTextes accordsTextes;
    BlocMiseEnPage miseEnPage;
    BlocRuban ruban;
    char nomFonteMusicale[32];    // the staff's music charset by name; empty for the default
    int16_t indexFonteMusicale;   // its resolved index: -2 not looked up yet, -1 the default
    char nom[256];                // UTF-8, NUL-terminated
    TextStyle styleNom;
    char nomAbrege[256];
    BlocAffichage affichage;
    int32_t nbSignes;
    SigneHandle signes;           // size always a whole number of blocks of kBlocSignes signs
    int32_t turboIndex;           // the last sign index and time found by the time conversions;
    int32_t turboTemps;           // cleared to 0 by edits (the main thread's pair)
    uint64_t estampilleTurbo;     // renewed by every clear of the time cache; the other threads
                                  // keep their own pair tagged with it (score/conversions/sign_conversions.cpp)
    Handle tablature;             // the staff's tablature, or null
    int16_t nbTextes;             // texts and karaoke cells
    Handle textes;
    Handle reglagesLignesTexte;   // the settings of the two text lines (the lyrics layer's), or null
    int16_t nbGraphiques;         // graphic objects
    Handle graphiques;
    int16_t nbDiagrammes;         // chord diagram placements
    Handle diagrammes;
    int16_t nbDynamiques;         // playback objects
    Handle dynamiques;
    int16_t nbFXs;                // effect objects
    Handle fxs;
    int16_t nbLois;               // note-matching rules
    Handle lois;
    TextStyle stylePortee;        // standard font, face 0, size 12, colour 0
    int16_t nbTonalites;          // key and clef changes
    Handle tabTonalite;
    uint8_t fusionneAvecSuivante; // merged with the next staff
    int32_t modeFusion;           // 0 not merged, 1 member of a merged run, 2 its master
    short flux;                   // digital track stream slot; 0 none
    int16_t pan;                  // 64
    int16_t volume;               // 127
    VecteursPortee vecteurs;
    // Three settings each staff type's installer gives its staves (standard notation 4, 1, 4; a
    // tablature 4, 1, 3); never stored.
    int16_t reglageType1;
    uint8_t reglageType2;
    int16_t reglageType3;
    int16_t nbParamEffets;        // effect records
    Handle paramEffets;
    PartitionHandle partition;    // the score the staff belongs to
    BlocChant chant;
    int32_t dureeCache;           // written duration of the content; 0 or less unknown
    float facteurVelocite;        // 1.0

    // Blocks of other subsystems that the staff owns.
    Handle listeAccords;          // the chord line's chords
    Handle courbes;               // automation curves
    Handle evtDynamiques;         // evaluated dynamics
    Handle evtHauteurs;           // staff-height events
    Handle evtMiseEnPage;         // layout events

    BlocFichierPortee fichier;    // settings read from the native file
    uint8_t repriseQuatrePoints;  // repeat bars show four dots, one in each space
    uint8_t montreRuptures;       // a staff chosen to show the repeat and jump texts

    // Karaoke display lines the passes of the played order need (kept by score/repeats/played_measures.cpp).
    int16_t nbLignesKaraoke;

    // Playback state of the current performance (playback/sequencer): the staff sounds in it, it is
    // silenced (out of the played view, or another staff plays its notes), its device is installed.
    uint8_t jouee;
    uint8_t muette;
    uint8_t organeInstalle;

    // Automation-curve values of the current step (playback/performance/curves.h).
    uint8_t valeursCourbesPresentes;
    int16_t valeursCourbes[163];
};

// ---------------------------------------------------------------------------------------------
// Per-measure table

// A time signature.
struct DivisionTemporelle {
    int16_t numerateur;        // beats counted for the measure's duration (4)
    int16_t denominateur;      // note value of the beat (4)
    int16_t numerateurAffiche; // as written (4)
    int16_t numerateurAjoute;  // written after a plus sign; 0 none
    int16_t denominateurAffiche;  // as written (4)
    uint8_t symbole;           // shown as common or cut time
    uint8_t flag1;             // read from files (1)
    uint8_t groupeParQuatre;   // group-by-four permission (1)
    uint16_t masqueAccroche[8];  // bit i (word i/16, low bit first): a beat group ends after unit i+1
};

// One measure.
struct EltMesure {
    int16_t echelleOrig;       // horizontal scale in thousandths, 20..8000 (1000)
    uint8_t divisionAffichee;  // the measure shows a time-signature change of its own
    uint8_t finSysteme;        // pagination closes a system after it
    uint8_t pasFinSysteme;     // pagination does not close a system after it
    uint8_t finSystemeAjuste;  // as finSysteme; cleared by the scale search
    uint8_t quatriemeCoupure;  // fourth break flag
    uint8_t nonCompte;         // skipped by the numbering
    uint8_t numeroteQuandMeme; // not counted but shows the current number
    uint8_t numeroCache;       // shows no number
    uint8_t decoupe;           // note-splitting state
    int16_t numeroRedemarre;   // not 0: the numbering restarts at this value here
    DivisionTemporelle division;
    int16_t margeGauche;       // points at 72 dpi (16)
    int16_t margeDroite;       // points (0)
    uint8_t debutLigne;        // set by pagination on the first measure of a system
    float echelleEcran;        // computed scale in thousandths
    uint32_t tempsDebut;       // start of the measure in time units
    int32_t pixelDebut;        // ribbon x of its start
    int32_t largeurRuptures;   // pixels of the repeat and jump signs
    int32_t largeurCle;        // pixels of the clef, key and time signature
    int32_t largeurRappel;     // pixels of the courtesy clef at its end
    int32_t partieGauche;      // largeurRuptures + largeurCle + zoomed left margin
    int32_t largeurNotes;      // pixels of the notes area
    int32_t partieDroite;      // zoomed right margin
    int32_t largeur;           // largeurNotes + partieGauche + partieDroite
    uint8_t debutSysteme;      // set by pagination on the first measure of every system
    uint8_t debutPage;         // ... of every page
    int32_t replie;            // 1: the measure takes no width
    int16_t numero;            // number shown, 0 none
    int32_t valeur;            // 1000 in a new entry

    // Fields of page layout and the engraver.
    int32_t etatGroupe;        // 0 ordinary, 1 not drawn, 2/3 first of a grouped run
    uint8_t reespace;
    uint8_t debutAvecCle;
    int32_t largeurEngraver;
    int32_t totalEngraver;
    int32_t valeursMiseEnPage[8];
};

// ---------------------------------------------------------------------------------------------
// Score

// Settings of a score that the native file carries and the subsystems above read.
struct BlocFichierPartition {
    uint8_t modeAffichageLu;      // the display mode stored with the score
    int16_t valeur;               // as stored: the base tempo's whole part (see `tempo`)
    uint32_t valeur1584;          // and its fraction in 1/65535, from version 1584
    int16_t tempoPourcent;        // percentage used to convert old tempo staves
    int16_t facteurLargeur;       // measure-width factor of files before 1856
    uint8_t metronome;            // the metronome plays
    int16_t clic;                 // 0 silences its click
    int16_t instrumentClic;
    int16_t noteClic;
    int16_t instrumentCloche;
    int16_t noteCloche;
    uint8_t dessin;               // draw flag
    uint8_t accompagnementJoue;
    uint8_t options[4];
    uint8_t boucle;
    uint8_t rythmesJoues;
    uint8_t vueCouranteJouee;
    uint8_t optionGrille;
    int32_t neckGrille;
    uint8_t interrupteurs[3];
    uint8_t optionAffichageDocument;
    uint8_t modeConcert;          // concert-key mode
    TextStyle styleGrille;        // chord-grid text style
    uint8_t libelle1;             // target-label settings
    int16_t libelle2;
    uint8_t libelle3;
    TextStyle styleLibelle;
    int16_t libelle4;
    int16_t libelle5;
    Handle collection;            // tagged items, or null
};


struct Partition {
    int32_t premierePortee;       // the score's staff range (inclusive), first not above last
    int32_t dernierePortee;
    void* collections[2];         // system collections, or null
    int16_t tempo;                // base tempo in quarter notes per minute: whole part (60)
    int32_t tempoFraction;        // and fraction in 1/65535
    int16_t nbEltMesure;          // entries of the per-measure table
    uint16_t verrouCalculTabElt;  // nesting of DisableCalculTabElt
    int16_t imbricationGraphiques; // nesting of the graphic objects' place saving (notation)
    int16_t imbricationDiagrammes; // nesting of the chord diagrams' place saving (chords)
    uint16_t tabEltModifie;       // kTabElt... bits still to recompute
    int32_t modeEcran;            // 0 ribbon, 1 page, 2 and 3 print
    uint8_t modeEngraver;         // spaced by the engraver
    ModeGraphique modeGraphique;  // engraving style, copied from the user's
    EltMesureHandle tabEltMesure;          // the working table
    EltMesureHandle tabEltMesurePage;      // the page copy
    EltMesureHandle tabEltMesureImpression;  // the print copy
    EltMesureHandle tabEltMesureBase;      // the base copy made by pagination
    int16_t largeurZoneCle;       // widest clef area of the staves on the ribbon, pixels
    int16_t retraitGauche;        // the width reserved on screen left of the ribbon, pixels
    int16_t nbMesures;            // at most kMaxMesures
    int16_t mesureMarquee;        // -1 none
    int16_t nbRuptures;           // repeat and jump records
    int16_t mesureMaxRuptures;    // the highest measure they reach
    Handle ruptures;
    uint8_t rupturesPorteesChoisies;  // their texts show only on the staves chosen for them...
    uint8_t rupturesPartout;          // ... unless this overrides it
    uint8_t mesuresJoueesParListe;  // the played-measure table was set from a list
    int16_t nbMesuresJouees;
    Handle tabMesuresJouees;      // int16 written measures in playing order; null: written order
    int16_t nbAccompagnements;
    Handle accompagnements;
    void* matriceAccompagnement;
    int16_t zoom;                 // current zoom, a resolution in 12..800 (72 actual size)
    int16_t zoomRuban;            // the zoom last chosen on the ribbon
    float zoomPage;               // the zoom last chosen in page mode
    float echelleEcran;           // screen scale on top of the zoom (1.0)
    int16_t nbInstruments;
    Handle instruments;
    int16_t nbPortees;
    PorteeHandle* portees;        // the staff handles in order (a block, tag 'T060')
    void* matriceRythme;
    Handle tabCvtSec[2];          // played time to milliseconds: played order, written order
    Handle cibles;                // rehearsal targets
    int32_t compteurLiaison;      // the last link identifier given
    DialogPartition* document;    // the owner, or null

    // Blocks of other subsystems that the score owns.
    int32_t debutSelection;       // the selection: start and end written times
    int32_t finSelection;
    uint8_t selectionMesures;     // whole measures
    uint8_t selectionMarques;     // made of marked signs
    uint8_t couleursFusion;       // the staves of a merged run are drawn each in its own colour
    Engraver engraver;            // spacing settings
    int32_t nbCacheEngraver;
    Handle cacheEngraver;
    Handle taquetsEngraver;       // engraver stops
    Handle miseEnPage;            // page setup
    Handle pages;
    Handle objetsLibres;          // free page objects
    Handle partGroups;
    Handle grilleAccord;          // chord grid (MesureGrille records, one a measure)
    uint8_t grilleCalculee;       // its chords recognised from the notes are up to date
    Handle banqueRythmes;
    Handle barreAccompagnements;
    Handle barreRythmes;
    Handle courbeTempo;
    int16_t resolutionImpression;
    int16_t libelleCible[7];      // rehearsal-target label settings

    // The start times published for other threads (score/measure_table.cpp alone touches these).
    TableTempsMesures* tableTemps;         // read and swapped atomically
    TableTempsMesures* tablesTempsRetirees;  // replaced tables not yet freed
    int32_t lecteursTableTemps;            // readers inside tableTemps, atomically

    BlocFichierPartition fichier;          // settings read from the native file

    // Playback (playback/sequencer): the play mode (0 the whole score, 1 the selection, 2 every
    // score of the document), the pre-roll in 1/200 s, and the table of measure entry points.
    uint8_t modeJeu;
    int32_t retardNegatif200e;
    Handle tabFast;
    int16_t nbTabFast;
    int16_t nbPorteesTabFast;

    // Automation-curve values of the current step for the whole score (playback/performance/curves.h).
    uint8_t valeursCourbesPresentes;
    int16_t valeursCourbes[163];
};
