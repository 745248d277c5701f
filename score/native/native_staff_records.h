// The small fixed-layout records a staff record, the score section and the views of a native
// score file hold, as they are kept in memory, and their readers: repeat and jump records, staff
// text objects, graphic objects, note-matching rules, playback objects and the look of a staff
// inside a view (the tablature is in score/native/native_tablature.h).
#pragma once

#include "platform/files/preferences.h"
#include "score/effect_records.h"
#include "score/records.h"
#include "score/repeats/repeats.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>


// A text object of a staff (free text, a lyric cell or a chord name); its characters are kept
// beside it.
constexpr int32_t kTexteLigneLibre = 0;
constexpr int32_t kTexteLigneParoles = 1;
constexpr int32_t kTexteLigneAccords = 2;
struct Texte {
    int32_t tempsDebut;
    int32_t tempsFin;
    int32_t haut;
    int32_t bas;
    int16_t valeurs[2];
    int32_t ligne;              // kTexteLigne...
    TextStyle style;
    int16_t passage;            // pass number
    int32_t ancreNote;          // note anchor; -2 none
};
// One entry of a staff's text table: the record and its text (a NUL-terminated block of its own).
struct EnregTexte {
    Texte texte;
    Handle chaine;
};

// A graphic object of a staff (picture, image or drawn line); the data block and the decoded
// image are its own. Stored in the order the file gives them: the leading byte is the opaque
// flag, the 515 byte the colour and the keep flag the anchoring.
struct Graphique {
    int32_t sorte;              // 0 resource picture (kResourceLigne: a drawn line), 1 picture data,
                                // 2 BMP, 3 PNG, 4 JPEG, 5 GIF, 6 TIFF
    Handle donnees;             // the picture or image bytes; null for kind 0
    GWorldPtr image;            // the decoded image turned by `rotation` (kinds 2..6); a cache
    int16_t ressource;          // kind 0: the picture resource number
    int32_t gauche;             // times, or ribbon x in 1/32 point at 72 dpi (position anchoring)
    int32_t droite;
    int32_t haut;               // heights from the staff's bottom line in reference-staff units
    int32_t bas;
    int16_t decalageDebut;      // points added to the left (time anchoring)
    int16_t decalageFin;        // and to the right
    int16_t rotation;           // degrees
    int16_t couleur;            // palette index: a drawn line's colour; pictures: non-zero, in colour
    uint8_t ancrage;            // 0 times, else ribbon positions
    uint8_t opaque;             // erased to white before drawing
    uint32_t cache;             // not drawn by the staff pass; 0 from the readers
    int32_t styleLigne;         // 0 solid, 1 dashed, 2 dotted, 3 wavy, 4 and 5 curved
    int32_t styleDebut;         // ends: 0 none, 1 and 2 a tick to one side, 3 a bar, 4 an arrow head
    int32_t styleFin;
    int16_t epaisseur;          // points
    int16_t hauteurDebut;       // points below the middle of the area (negative: above)
    int16_t hauteurFin;
    int16_t tailleExtremite;    // points: ticks, half bars
    int16_t courbeDx;           // points: a curve's control point from the middle of its ends
    int16_t courbeDy;
    uint32_t identifiant;       // shown by the picture mark that names it; 0 none
    int32_t ancreSauvee;        // while a change is under way: its anchor (-1 none) and offset
    int32_t decalageSauve;
    char nom[128];
};
constexpr int16_t kResourceLigne = 999;

// A note-matching rule.
struct Loi {
    char nom[256];
    int16_t valeur1;
    int32_t valeur2;
    int16_t valeurs[3];
    Signe signe;
    ParamEffet effet;           // owns its mark list
    uint8_t octets1904[5];
    uint8_t interrupteurs2048[2];
    uint8_t octet2048;
    int16_t valeurs2048[4];
    uint8_t octets2048[2];
    uint8_t octets2128[3];
};

// A playback object of a staff (dynamic, hairpin, pedal, tempo ...).
struct Dynamique {
    int32_t sorte;
    char texte[512];
    TextStyle style;
    uint8_t octet;
    uint8_t interrupteurs[4];   // bits 0, 1, 3 and the inverse of bit 2
    int32_t tempsDebut;
    int32_t position1;
    int32_t tempsFin;
    int32_t position2;
    int16_t valeurs2048[2];
    int16_t valeurs[3];         // the second is the object's value
    uint32_t valeur32;
    int32_t valeur16;
    uint8_t octets[2];
    int16_t valeurA;            // the five fields of 2128 (defaults before)
    uint32_t valeurB;
    uint8_t valeurC;
    int16_t valeurD;
    int16_t valeurE;
    // The start kept in anchored form across a change of measures (not stored in files).
    int32_t ancre;
    int32_t ancreDetail;
};

// The look of a staff inside a view: the staff display fields a view keeps.
struct AspectPortee {
    int16_t ligneBase;
    int16_t hauteur;
    int32_t ligneParoles;
    char texteParoles[255];
    TextStyle styleTexteParoles;
    TextStyle stylesParoles[2];
    uint8_t reglageParoles;
    int16_t baseParoles;
    uint8_t reglageParoles2;
    uint8_t interrupteurParoles;
    int32_t valeur1;
    int16_t valeur2;
    uint8_t octetApres;
    char texte32[32];
    int32_t ancreNote;
    char nom[256];
    int16_t decalagesNom[2];
    TextStyle styleNom;
    int16_t attributNom;
    char nomAbrege[256];
    int16_t decalagesNomAbrege[2];
    TextStyle styleNomAbrege;
    int16_t attributNomAbrege;
    uint8_t justificationNom;
    uint8_t placementNom;
    int32_t modeNom;
    int16_t echelle;
    int16_t couleurs[5];
    int16_t valeur3;
    uint8_t octets3[3];
    uint8_t interrupteurs[2];
    uint8_t octets4[4];
    uint8_t octetsPortee[7];
    int16_t valeur4;
    uint8_t reglageLigneTexte;
    uint8_t valeur7bits;
    uint8_t lignesVisibles[16];
    int16_t lignesBase[2];
    uint8_t longueurBarrePartielle;
    int16_t octetBarre;
    uint8_t interrupteurTige;
    uint8_t valeurTige;
    int8_t penteMaxBarres;
    uint8_t epaisseurBarre;
    uint8_t ecartBarres;
    uint8_t interrupteurTige2;
    uint8_t modeTige;
    int32_t modeNumeros;
    TextStyle styleNumeros;
    int16_t premiereMesureNumerotee;
    int16_t decalageNumeros;
    uint8_t numerosDebutSysteme;
    uint8_t prefixeNumeros;
    int16_t intervalleNumeros;
    uint8_t interrupteursNumeros[3];
    int16_t ligneNumeros;
};

short ReadRupture(Rupture* rupture);
// The text in a new block, or null (also when the text cannot be had; its bytes are consumed).
Handle ReadTexte(Texte* texte);
short ReadGraphique(Graphique* graphique);
short ReadLoi(Loi* loi);
short ReadDynamique(Dynamique* dynamique);
short ReadAspectGraphiquePortee(AspectPortee* aspect);

// Free what the staff's tables of these records own: the texts, the graphic data, the rules'
// mark lists (each table's block is freed by the staff itself).
void DisposeTextesNatifs(PorteeHandle staff);
void DisposeGraphiquesNatifs(PorteeHandle staff);
void DisposeLoisNatives(PorteeHandle staff);
