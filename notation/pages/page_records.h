// The records of a score's page layout: the pages (`Page`), their systems (`Systeme`) and the
// staff entries of music systems (`PorteeSysteme`), with the print information pagination works
// from (`PrInfo`), the document's page state kept beside the five page setups, and the
// localisation of a time or point on the pages (`LocalisationPage`).
//
// Layout positions are pixels at the resolution pagination ran at; `ZoomeMiseEnPage` brings them
// to 72 dpi afterwards. Pages hang from the score (`Partition::pages`, a handle of `Page`); each
// page holds a handle of `Systeme`, each music system a handle of `PorteeSysteme`.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/document.h"
#include "score/native/native_document.h"
#include "score/records.h"

#include <cstdint>

// The resolutions (dots per inch) and the printable page rectangle at the second one.
struct PrInfo {
    int16_t resolution1;
    int16_t resolution2;
    Rect page;
};

// Kinds of system.
enum : uint32_t {
    kSystemeMusique = 0,
    kSystemeTitre = 1,
    kSystemeCompositeur = 2,
    kSystemeRemarques = 3,
    kSystemeParoles = 4,
    kSystemeParolesAncien = 5,  // read only: maps to the kind 3 page setup
    kSystemeEntete = 6,
    kSystemePied = 7,
    kSystemeObjetLibre = 8,
};

struct PorteeSysteme {
    uint8_t suiveuse;        // shares the vertical slot of the staff after it (merged staves)
    uint8_t independante;    // its heights were taken from this staff, not copied
    int16_t indexPortee;
    int16_t hauteur;         // slot height in points: staff height + events H (4 for "$" texts only)
    int16_t ligneBase;       // + events B
    int16_t ligneAccords;    // + events A
    int16_t ligneTablature;  // + events T
    int16_t ligneParoles;    // + events P
    int16_t ligneNumeros;    // + events N
    int16_t fondTexte;
    int32_t barres[4];       // bar-line extent codes: lines top and bottom, signs top and bottom
    Rect aire;               // layout rectangle
    Rect aireTrace;          // drawing rectangle (screen areas)
    Rect aireNom;            // the staff name's rectangle, empty when none
    int16_t rotationNom;
    uint8_t texteSeulement;  // kept only for its "$" texts
};

struct Systeme {
    uint32_t sorte;          // kSysteme...
    Rect aire;               // layout rectangle
    Rect aireTrace;          // drawing rectangle
    uint16_t rotation;
    int16_t premiereMesure;  // 0-based
    int16_t finMesure;       // the measure after the last
    Handle portees;          // PorteeSysteme entries, or null
    int16_t pageParoles;     // lyrics-text systems: 1-based page of the lyrics text
    uint8_t premiereLigne;
    uint8_t derniereLigne;
    int32_t objet;           // free-object systems: the object's index
    uint8_t premierSurPage;
};

struct Page {
    MiseEnPage* miseEnPage;  // the setup the page was made under
    uint8_t visible;
    BigRect aires[3];        // paper and printable areas on the desktop, margin rectangle
    Rect airesEcran[3];      // the same on screen; the third is the page rectangle drawing uses
    int16_t hauteurRemplie;  // y below the last system added
    int16_t premierSystemeMusique;  // -1 while none
    int16_t decalageHaut;    // layout event M applied to the first music system
    Handle systemes;         // Systeme records
};

struct LocalisationPage {
    int16_t page;
    int16_t systeme;
    int16_t portee;          // staff entry, -1 when none
    PorteeSysteme entree;
};

// What the document keeps of its pages besides the page setups (the document's `miseEnPage`
// handle): the setup the per-measure table was laid out under (first, so that the scale of the
// handle is the scale of its first field), the current scale, the page-number offset and the
// display settings of the pages.
struct EtatPagesDocument {
    MiseEnPage miseEnPage;
    float echelleCourante;
    int16_t decalageNumeroPage;  // set by importers
    uint8_t deuxPages;           // pages shown in pairs
    uint8_t premierePageADroite;
    uint8_t pagesVerticales;     // pages below each other rather than side by side
    uint8_t afficheReperes;      // show guides
    uint8_t masqueCadresObjets;  // the document hides free-object frames
    uint8_t retraitDroit;        // the right-indent option (layout events D)
    uint32_t filtreObjets;       // 0 every free object, 1 in front only, 2 behind only, 3 none
    int16_t vueGardee;           // the view remembered when leaving page display
    int16_t resolutionModePage;  // the page-mode resolution
    float facteurDefilement;     // desktop width / 32767, at least 1.0
    char nomFichier[256];        // the name the `$F` code shows
    // The score and print resolution the print display's measure table was last asked for: a
    // print at another resolution lays the pages out again.
    PartitionHandle partitionImpression;
    int16_t resolutionImpression;
};

// A table handle made or grown to `taille` bytes (a new one cleared); false without memory, the
// table then unchanged.
bool AgranditTable(Handle* table, uint32_t taille, uint32_t tag);

// --- Access ---
int32_t NbPagesTable(PartitionHandle score);
Page* GetPageTable(PartitionHandle score, int32_t index);  // null out of range
int32_t NbSystemes(const Page* page);
Systeme* GetSysteme(const Page* page, int32_t index);
int32_t NbPorteesSysteme(const Systeme* systeme);
PorteeSysteme* GetPorteeSysteme(const Systeme* systeme, int32_t index);

// The document's page state, made with its defaults on first use; null without a document or
// memory.
EtatPagesDocument* GetEtatPagesDocument(DialogPartition* document);
// The document's five page setups (kinds 0, 1, 2, 3, 5), made with their defaults when the
// document has no native values yet; null without a document or memory.
MiseEnPage* GetMisesEnPageDocument(DialogPartition* document);
// The setup of a kind (0, 1, 2, 3 or 5); kind 0 for any other.
MiseEnPage* GetMiseEnPageSorte(DialogPartition* document, uint32_t sorte);
