// The chord diagrams placed over a staff: each placement shows a library diagram (found by its
// seal, else by its chord on its neck) over a span of the staff, with its own copy of the marks
// and fingers and its colours. Placements follow score edits (anchors kept around a change, the
// placements of deleted measures removed) and are drawn with the staff over the visible times.
// Main thread only.
#pragma once

#include "score/native/native_score_records.h"  // Diagramme
#include "score/records.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// The staff's placements and their count (null and 0 without any).
Diagramme* GetDiagrammes(PorteeHandle staff, int32_t* nb);
// Appends a cleared placement; its index, or -1 when memory fails.
short NewDiagramme(PorteeHandle staff);
void DisposeDiagrammes(PorteeHandle staff);

// The seal of a placement's marks and fingers with its chord (the importers find or make the
// library diagram of a placement by it): as a library diagram's, the six marks taken up to the
// first zero one.
uint32_t ScelleDiagrammeAccord(const Diagramme* diagramme);

// After a staff is read: each placement's library diagram, by seal on the chord's neck, else by
// chord (the placement then takes that diagram's seal). 1 when any index changed.
short CalculeDiagrammeAccordPortee(PorteeHandle staff);

// Around a change of the score: the start of every placement kept as an anchor (by note when
// parNote), then given back with its end moved as far. Nested pairs work at the outer pair only.
void PreservePositionDiagrammes(PartitionHandle score, short parNote);
void RestaurePositionDiagrammes(PartitionHandle score, short parNote);

// Measures premiere .. premiere + nombre - 1 are deleted: placements starting in them go, those
// after them move back.
void DeleteMesuresDiagrammesPortee(PorteeHandle staff, short premiere, short nombre);

// Draws the placements that meet the times debut .. fin and the clip; x negative: the staff's
// ribbon areas on the screen, else areas at that x. 1.
short AfficheDiagrammesPortee(PorteeHandle staff, const Rect* clip, int32_t x, int32_t debut, int32_t fin);
