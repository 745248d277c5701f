// The shape data of slurs: setters of a slur's colour, thickness and placement, the default shape
// of a new slur or hook, whether a slur stands for a tie, and the automatic placement that sets
// the ends from the stems and marks of the two notes and the height from the notes in between,
// within bounds taken from the engraving style.
//
// The automatic placement works in ribbon coordinates at a fixed ribbon zoom (200), so that its
// result does not depend on the view. The adjusting entry points do nothing while the preference
// for automatic slur placement is off; `AjusteCoule` itself does not look at it.
//
// Main thread only.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

constexpr int16_t kZoomCalculCoules = 200;

// The tie shape of a slur that stands for a tie: ends just off the heads on the chosen side and a
// low arc. dessus: above; tigeBasA/B: the stems of the two notes go down; variante: the source is
// a chord member; hauteur: the source's staff position as the importer counts it (negative
// upwards): heads at some even positions get a higher arc. The slur placement passes 0 and 10.
void AdjustTie(LiaisonCoule* d, bool dessus, bool tigeBasA, bool tigeBasB, bool variante, short hauteur);

// 1 when signs a and b are notes of one pitch and b starts exactly where a ends.
short IsCoulePourLieIndex(PorteeHandle staff, int32_t a, int32_t b);
// 1 when the note starts a slur of mode 2 and kind 0 to a note of its own staff that continues it
// at the same pitch: a slur drawn as a tie.
short IsCoulePourLie(PorteeHandle staff, int32_t note);

// Setters of the slur that starts at the note. Without an effect record an internal error is
// reported ("SolLiaisonCoule", 257 for colour and thickness, 256 for the placement, 263 for the
// height read) and nothing changes.
void SetCouleurLiaisonCouleNote(PorteeHandle staff, int32_t note, short couleur);
void SetEpaisseurLiaisonCouleNote(PorteeHandle staff, int32_t note, short epaisseur);
void SetParamLiaisonCouleNote(PorteeHandle staff, int32_t note, short dxDebut, short dyDebut, short ratioX,
                              short ratioY, short dxFin, short dyFin);
short GetRatioYLiaisonCouleNote(PorteeHandle staff, int32_t note);

// The process-wide default shapes of links and hooks, set up again (the hook's beams from this
// staff, 12 and 6 without one).
void ResetLiaisonCouleDefautNote(PorteeHandle staff);
// Gives the note's link (accroche 0) or hook (1) the default shape, keeping its identifiers and
// staves; a link goes above a note whose stem goes down and below one whose stem goes up.
void SetLiaisonCouleDefautNote(PorteeHandle staff, int32_t note, short accroche);
// The default link record as it stands (set up on first use).
LiaisonCoule GetLiaisonDefaut();

// Enters the ribbon-computation mode for one staff (or all for null); the previous ribbon zoom,
// which `RestaureParamsPourCalculCoules` takes back.
int16_t FixeParamsPourCalculCoules(PartitionHandle score, PorteeHandle staff);
void RestaureParamsPourCalculCoules(PartitionHandle score, PorteeHandle staff, int16_t zoom);

// Places the slur that starts at the note; dessus 1 above the notes, 0 below; force also moves a
// slur placed by hand.
void AjusteCoule(PorteeHandle staff, int32_t note, short dessus, short force);
// The slur that starts at the note and the one that ends there, on their current side.
void AjusteAutoCouleSymbole(PorteeHandle staff, int32_t note, short force);
// Those two and every slur of the staff that starts before the note and ends after it.
void AjusteCouleEnglobeSymbole(PorteeHandle staff, int32_t note);
// The slurs that start at notes premier .. dernier - 1 and those enclosing the range's two ends.
void AjusteCouleRange(PorteeHandle staff, int32_t premier, int32_t dernier, short force);
// The slurs of the selected staves, and of the whole score.
void AjusteCoulesSelection(PartitionHandle score);
void AjusteCoulesPartition(PartitionHandle score);

// Fills the calls the layers below and the stem directions make into the slur code.
void RegisterSlurHooks();
