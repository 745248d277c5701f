// Part groups: the braces, brackets and bands that join runs of staves at the left of every
// system, their file block, and how they follow staff insertions, removals and moves.
#pragma once

#include "score/document.h"
#include "score/records.h"

#include <cstdint>

// Kinds of group.
enum : int32_t {
    kPartGroupAccolade = 0,        // brace
    kPartGroupCrochet = 1,         // bracket with both hooks
    kPartGroupCrochetHaut = 2,     // top hook only
    kPartGroupCrochetBas = 3,      // bottom hook only
    kPartGroupCrochetSimple = 4,   // no hook
    kPartGroupBande = 5,           // coloured band, on screen only
};

struct PartGroup {
    int32_t sorte;              // kPartGroup...
    int32_t barres;             // 0 own bar lines, 1 through the group, 2 only between the staves
    int16_t premierePortee;
    int16_t dernierePortee;
    int16_t decalageH;          // points before zoom, never negative
    int16_t extensionHaut;
    int16_t extensionBas;
    char nom[256];              // UTF-8, shown on the first system
    int16_t nomDx;
    int16_t nomDy;
    TextStyle styleNom;
    int16_t rotationNom;
    char nomAbrege[256];        // shown on the other systems
    int16_t nomAbregeDx;
    int16_t nomAbregeDy;
    TextStyle styleNomAbrege;
    int16_t rotationNomAbrege;
    uint8_t uneSeulePorteePermise;  // 1: kept and drawn over a single staff
};

// Appends a group; its index, or -1 when memory fails.
short NewPartGroup(PartitionHandle score, int32_t sorte, int32_t barres, short premiere, short derniere,
                   short decalageH, const char* nom, const char* nomAbrege);
// Reads the part-group block of a native file from the current file; null for none, or when
// the block is refused (the read is then marked refused).
Handle ReadPartGroups();
// Drops the groups whose staves lie outside a score of nbPortees staves or whose kind or bar-line
// mode is unknown; what a file gives is checked here before the groups are used.
void ValidePartGroups(Handle groupes, short nbPortees);
void DisposePartGroups(PartitionHandle score);
Handle DupliquePartGroups(PartitionHandle score);
short GetNbPartGroups(Handle groupes);
// Builds groups from the older per-staff group words (`motsGroupes[i][0]` brace, `[1]` bracket:
// bit 1 first staff, bit 2 last) and the score's join-bar-line bytes (brace, bracket).
void ConvertitOldPartGroupToNewPartGroup(PartitionHandle score, const int32_t (*motsGroupes)[2],
                                         const uint8_t barresJointes[2]);
void AjustePartGroupsQuandInserePortee(PartitionHandle score, short index);
void AjustePartGroupsQuandSupprimePortee(PorteeHandle staff);
void AjustePartGroupsQdDeplacePortee(PartitionHandle score, short de, short vers);
// Default horizontal offset of a new group over premiere..derniere (no system: the ribbon).
short CalculeDeltaXDefaultPartGroup(PartitionHandle score, const void* systeme, short premiere, short derniere);
// --- On the screen (the ribbon; the page systems of page layout are passed as `systeme`) ---
// The y of a bar-line end of the staff for an extent code: 0 the area's top, 1 the top line, 2 the
// bottom line, 3 the area's bottom, 4 the bottom of the staff above.
short CalculePosLigneEcranBarreMesure(PorteeHandle staff, short code);
// The top and bottom of the staff as a group sign spans it.
void CalculePosLigneDebutEtFinPortee(PorteeHandle staff, short page, short* haut, short* bas);
// The screen rectangle of group index's sign for the document's current score; 0 when not shown.
short CalculeAirePartGroupEcran(DialogPartition* document, const void* systeme, short index, Rect* aire);
// Draws every group of the current score for one system (null: the ribbon).
void DrawPartGroupSystem(DialogPartition* document, short page, const void* systeme);
Boolean IsPremierePorteeAccolade(PorteeHandle staff);
Boolean IsDernierePorteeAccolade(PorteeHandle staff);
Boolean IsPorteeInAccolade(PorteeHandle staff);
