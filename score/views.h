// Views of a document: named presentations of its current score, each with its own staves, staff
// heights and looks, page setup and measure layout, engraver and graphic settings, concert-key
// mode, part groups and titles, of which it defines only the aspects its flags set. The document
// keeps its own settings in a view record of its own, so that switching views and back restores
// them. Also the switch that makes views apply on the ribbon.
#pragma once

#include "score/document.h"
#include "score/records.h"

#include <cstdint>

struct Vue;  // score/view_records.h

// Sets the program-wide switch that shows views on the ribbon; returns the previous state.
short EnableVuesEnModeRuban();
void DisableVuesEnModeRuban();

// Reads the views section of a native file (from version 2368) into the document.
void ReadVues(DialogPartition* document);
// The document's own view record (null for no document or when memory fails).
Vue* GetVueCourante(DialogPartition* document);
// The index of the view shown, -1 for the document's own settings.
short GetIndexVueCourante(DialogPartition* document);
// View n, or the own record for n < 0; null past the table.
Vue* GetVueDocument(DialogPartition* document, short n);
short GetNbVuesDocument(DialogPartition* document);
// The document's next unique identifier for staves and views.
int32_t NewIdUnique(DialogPartition* document);
// The staff of the current score with that identifier, or null.
PorteeHandle RecherchePorteeParIdUnique(DialogPartition* document, int32_t id);
// Appends the staff (giving it an identifier when it has none) to view v (-1: the own record); 0.
short AddPorteeDansVue(DialogPartition* document, short v, PorteeHandle staff);
void DeletePorteeDansVue(Vue* vue, short entree);
// The index of the staff's entry in view v, or -1.
short RecherchePorteeDansVue(DialogPartition* document, short v, PorteeHandle staff);
void PreserveVuePortees(DialogPartition* document, short v);
// Stores the document's present state in view v (-1: the own record).
void PreserveVue(DialogPartition* document, short v);
void AppliqueVuePortees(DialogPartition* document, short v);
// Shows view v (-1, or an index past the table: the document's own settings).
void FixeVue(DialogPartition* document, short v);
// Prepares the views after loading.
void InitVueCourante(DialogPartition* document);
// Makes the views' identifiers unique; the largest.
int32_t CheckCoherenceIDVues(DialogPartition* document);
// Drops staff entries whose staff no longer exists.
void CleanVues(DialogPartition* document);
// Removes the staff from every view of the score's document; 1.
short AjusteVuesQdSupprimePortee(PartitionHandle score, short index);
// Renumber the staves of the part groups kept in every view.
void AjustePartGroupsVuesQuandInserePortee(DialogPartition* document, short index);
void AjustePartGroupsVuesQuandSupprimePortee(DialogPartition* document, short index);
void AjustePartGroupsVuesQuandDeplacePortee(DialogPartition* document, short de, short vers);
// Follow an insertion, a deletion and a time-signature change of measures in every view's table.
void InsereMesuresVues(PartitionHandle score, short position, short nombre, short avecDivision,
                       const DivisionTemporelle* division);
void DeleteMesuresVues(PartitionHandle score, short premiere, short nombre);
void FixeDivisionMesureVue(PartitionHandle score, short mesure, const DivisionTemporelle* division, short affichee,
                           short recompte);
// Whether the staff shows in the current view.
Boolean IsPorteeDansVueCourante(DialogPartition* document, PorteeHandle staff);
// Whether a text (free object) of that view identifier shows: -1 and 0 everywhere, -2 where its
// staff shows (texts only; a free object has no staff and -2 names no view), -3 nowhere, otherwise
// in that view only.
Boolean IsTexteDansVueCourante(DialogPartition* document, PorteeHandle staff, int32_t idVue);
Boolean IsObjetLibreDansVueCourante(DialogPartition* document, int32_t idVue);
short AfficheObjetsPorteeVue(DialogPartition* document);
// Frees the views of a document and its own record (its owner calls it when it frees it).
void DisposeVuesDocument(DialogPartition* document);
