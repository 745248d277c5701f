// The tablature of a staff as the native score file stores it (its kind, strings, display values
// and the harmonica and accordion parts), and its readers.
#pragma once

#include <cstdint>

// The tablature of a staff.
constexpr int kMaxCordesTablature = 16;
constexpr int kNbTrousHarmonica = 20;
constexpr int kMaxRangeesAccordeon = 3;
struct HarmonicaTablature {
    int32_t modele;             // -1 a model of the user's own
    int16_t valeur1;
    int32_t valeur2;
    int32_t valeur3;
    uint8_t options;            // five switches
    uint8_t octets[2];
    char nom[32];               // the user's model
    int16_t trousC;             // three counts of the user's model, in record order C, A, B
    int16_t trousA;
    int16_t trousB;
    uint8_t notes[kNbTrousHarmonica][4];  // blow, draw, and two further notes per hole
};
struct CelluleAccordeon {
    char nom1[12];
    char note1[36];
    char nom2[12];
    char note2[36];
};
struct AccordeonTablature {
    uint8_t present;
    int32_t modeAffichage;
    uint8_t octet;
    int16_t valeur1;
    char textes1[2][64];
    char texte255a[255];
    char textes2[2][32];
    char texte255b[255];
    int16_t premierBouton;
    int16_t nbRangees;          // right-hand rows, 0..3
    int16_t nbRangeesBasses;    // left-hand rows, 0..3
    char nomsRangees[3][32];
    int8_t boutons[16][kMaxRangeesAccordeon][2];  // pitch in each bellows direction
    CelluleAccordeon cellules[8][kMaxRangeesAccordeon];
    uint8_t octetFinal;
};
struct Tablature {
    uint32_t sorte;             // a neck identifier for fretted kinds; 2000 harmonica; 3000 accordion
    int16_t nbCordes;
    int16_t cordes[kMaxCordesTablature][3];  // highest fret, open pitch, third value
    uint8_t drapeauxCordes;
    int32_t valeurCordes;
    int16_t affichage[5];
    int16_t doigte[2];
    uint8_t octet1;
    int16_t valeurs515[2];
    uint8_t octet2;
    int16_t valeur769;
    int16_t octet769;
    uint8_t interrupteurs769[2];
    int16_t valeurFin;
    HarmonicaTablature harmonica;
    AccordeonTablature accordeon;
    uint8_t octet2048;
    uint8_t interrupteursFin[2];
    uint8_t octetsFin[4];
};

// The stored present byte (0: no tablature).
short ReadTablature(Tablature* tablature);
void ReadHarmonica(Tablature* tablature);
