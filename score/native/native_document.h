// The native score file as a whole: its header (magic number, version, damage check, coding
// switch), the document part (titles, views, page setups, settings), the score sections, the
// document trailer (dates, opaque block, output effects) and the closing marker; with the title,
// page-setup and header/footer records, and the document values the file carries.
#pragma once

#include "platform/files/preferences.h"
#include "score/document.h"
#include "score/native/native_score_records.h"

#include <cstdint>

constexpr int kTailleTexteTitre = 1024;
struct TitreDocument {
    char texte[kTailleTexteTitre];
    TextStyle style;
    int8_t justification;       // 0 left, 1 centre, -1 right (as the layout reads it)
    int16_t decalages[4];
    int16_t rotation;           // degrees
};

// Kinds of the five page setups, in the document's order.
constexpr int kNbMisesEnPage = 5;
constexpr uint32_t kSortesMiseEnPage[kNbMisesEnPage] = {0, 1, 2, 3, 5};

struct MiseEnPage {
    uint32_t sorte;
    float echelle;
    int16_t marges[4];          // left, top, right, bottom (tenths of a millimetre)
    int16_t retraitPremierSysteme;
    int16_t espacementSystemes;
    EntetePiedPage pied;
    EntetePiedPage entete;
    int16_t premiereMesure;     // 1-based; 9999 to the end
    int16_t derniereMesure;
    int16_t indexPremiereMesure;
    int16_t indexFinMesure;
    uint8_t blocTitre;
    uint8_t pagesParoles;
    uint8_t reserve1;
    uint8_t bandeRegle;
    uint8_t reserves[3];
    uint8_t systemesEntiers;
    uint8_t justifie;
    uint8_t groupeBarres;
    int16_t groupeMinimum;
    uint8_t dessin;
    uint8_t reespace;
    uint8_t changementsCourtoisie;
    uint8_t cacheVides;
    uint8_t garderJusquPlace;
    uint8_t etaleSystemes;
    uint8_t saufDernierePage;
    uint8_t videSeulementReprises;
    uint8_t justifieDerniere;
    uint8_t margesMiroir;
    int16_t pagesBlanches;
    int32_t reserve;
};

// The document values the native file carries, kept beside the document.
struct DocumentNatif {
    uint16_t version;
    int16_t familleEcrivain;
    int16_t sorteEcrivain;
    uint16_t buildEcrivain;
    int16_t valeurHote;         // -1 before 2065
    TitreDocument titres[3];    // title, composer, remarks
    int32_t valeurs2048[3];
    char commentaire[128];
    char email[64];
    uint8_t options[4];
    MiseEnPage misesEnPage[kNbMisesEnPage];
    uint8_t optionHote;
    uint8_t montreCachesEnPage;
    int32_t papierPerso;
    Rect papier;
    Rect page;
    uint8_t orientation[2];
    uint8_t optionObjetsLibres;
    int32_t valeur1920;
    int16_t paire1920[2];
    uint8_t optionFin;
    int16_t premierePage;
    int16_t dernierePage;
    uint32_t dateChargement;    // seconds since 1904
    uint32_t dateCreation;
    uint32_t deuxiemeDate;
    uint32_t dateModification;
    int16_t nbSauvegardes;
    int32_t sorteBloc;
    Handle bloc;                // opaque, kept for the writer of the same family
    ConfigDigit configDigit;
    int16_t indexVueCourante;
    int16_t indexVueGardee;
};

// The tag of the skipped counted block of the trailer in the files this system makes.
constexpr OSType kTagBlocTrailer = FourCC('Z', 'v', 't', 'b');

// Reads the current file, positioned at its first byte, into the document: 1 when the whole file
// was read and ended with the closing marker, else 0 (the caller frees the document).
short ChargeMusiqueStandard(DialogPartition* document);
short ReadStrTitre(TitreDocument* titre);
short ReadMiseEnPage(MiseEnPage* miseEnPage);
short ReadEntetePiedPage(EntetePiedPage* modele);
// The standard page setup of a kind.
void FixeMiseEnPageStandardNative(MiseEnPage* miseEnPage, uint32_t sorte);

// The document values read with the document (created by the read), or null.
DocumentNatif* GetDocumentNatif(DialogPartition* document);
// Frees them (the document's owner calls it when it frees the document).
void DisposeDocumentNatif(DialogPartition* document);
