// The small fixed-layout records a staff record, the score section and the views of a native
// score file hold, as they are kept in memory, and their readers: repeat and jump records, staff
// text objects, graphic objects, note-matching rules, playback objects and the look of a staff
// inside a view (the tablature is in score/native/native_tablature.h).
#pragma once

#include "platform/files/preferences.h"
#include "score/effect_records.h"
#include "score/records.h"
#include "score/repeats/repeats.h"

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

// A graphic object of a staff (picture, image or drawn line); the data block is its own.
struct Graphique {
    uint8_t octet;
    int32_t sorte;
    Handle donnees;
    int16_t code;
    int32_t temps1;
    int32_t position1;
    int32_t temps2;
    int32_t position2;
    int16_t valeurs2048[2];
    int16_t valeur515;
    uint8_t gardeTemps;         // keep-time flag
    int32_t valeurs2320[3];
    int16_t valeurs2320b[6];
    uint32_t valeur2400;
    int16_t valeur2400b;
};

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
