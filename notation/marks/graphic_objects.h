// Graphic objects of staves: pictures (from their own data or the plug-in's resource file),
// BMP, PNG, JPEG, GIF and TIFF images, and drawn lines with their end marks, each anchored to
// times or to ribbon positions. Here: the staff's block of records and its upkeep (measure
// deletion, sign removal, the places kept across score edits and layout changes), the natural
// frame of a picture, and the drawing of a staff's objects.
//
// Main thread only.
#pragma once

#include "score/document.h"
#include "score/native/native_staff_records.h"
#include "score/records.h"
#include "toolbox/mac_types.h"

#include <cstdint>

// The staff's show flag of its graphic objects (see `affichage.traceLignes`).
constexpr int kAfficheGraphiques = 4;

// The plug-in's resource file, which holds the pictures of kind 0; negative until the host sets it.
extern short idSonarelGrafFile;

// The staff's records and their count (null and 0 without any); a count larger than the block
// reads only what is there.
Graphique* GetGraphiques(PorteeHandle staff, int32_t* nb);
// Appends a zeroed record; its index, or -1 when memory fails.
int32_t NewGraphique(PorteeHandle staff);
// Frees the record's data and image and closes the gap; an index out of range is reported
// ("SGraphix", 1) and nothing changes.
void DeleteGraphique(PorteeHandle staff, int32_t index);
// The first record with that identifier (0 never matches): deleted, or returned (null: none).
void DeleteGraphiqueFromID(PorteeHandle staff, uint32_t id);
Graphique* GetGraphiqueFromID(PorteeHandle staff, uint32_t id);
void DisposeGraphiques(PorteeHandle staff);
// Deletes the objects the picture marks of the effect record name (nothing for -1).
void DeleteRelatedGraphiques(PorteeHandle staff, short indexEffet);
// Follows the deletion of `nombre` measures from `premiere`: objects inside go, objects after
// move left by the deleted measures' length, objects shown by picture marks stay with their note.
void DeleteMesureGraphiques(PorteeHandle staff, short premiere, short nombre);
// The places of every object of the score saved before a change and put back after it: by note
// (1) around score edits, by measure (0) around layout changes. Nested calls act only at the
// outermost level.
void PreservePositionGraphiques(PartitionHandle score, short parNote);
void RestaurePositionGraphiques(PartitionHandle score, short parNote);

// The object's natural frame from (0, 0): 1, or 0 and 32 x 32 when there is no picture.
short GetRecPictGraphique(Graphique* g, Rect* cadre);
// Sets the rotation and drops the decoded image.
void SetRotationPictGraphique(Graphique* g, short rotation);
// Draws the object into a frame of port pixels.
void AfficheGraphique(const Rect* cadre, Graphique* g);
// One end of a drawn line at P, the line's direction given by (dh, dv); an arrow head moves P back
// to its base.
void DisplayExtremite(short fin, int32_t style, Point* p, int32_t dh, int32_t dv, int32_t epaisseur, int32_t taille);
// The object's rectangle on the screen: on the ribbon for a negative `xOrigine`, else within the
// system whose first measure's screen x it is. 1.
short CalculeAireGraphiqueEcran(DialogPartition* document, PorteeHandle staff, int32_t index, int32_t xOrigine,
                                Rect* rect);
// Draws the staff's objects that meet the written times [debut, fin]; 1.
short AfficheGraphiquesPortee(PorteeHandle staff, const Rect* clip, int32_t xOrigine, int32_t debut, int32_t fin);

// Fills the score model's entries (freeing, deletions, places).
void RegisterGraphiquesScoreHooks();
