// Pagination: the current score of a document laid out on paper under one page setup, as pages of
// systems (titles, music lines, headers and footers, free objects), each music system with the
// staff entries of the staves it shows.
#pragma once

#include "notation/pages/page_records.h"

#include <vector>

// Lays the document's current score out under the page setup and the print information; 1 (also
// when there is no score: nothing is laid out then).
short MetsEnPageDocument(DialogPartition* document, MiseEnPage* miseEnPage, const PrInfo* info);
// Appends a page and returns its index; with mirror margins the margin rectangle `marge` is first
// recomputed for the new page's parity.
short AjoutePage(PartitionHandle score, MiseEnPage* miseEnPage, const PrInfo* info, PrInfo* marge);
// Copies the system into the page, at the end or first; its index, -1 without memory. The system's
// staff entries pass to the page (the caller's handle is taken).
short AjouteSysteme(PartitionHandle score, short page, Systeme* systeme, short espacement, bool enTete);
short CombienDePages(PartitionHandle score);
void DisposeMiseEnPagePartition(PartitionHandle score);
// The joined bar-line extents of a music system's staff entries from the score's part groups.
void CalculeLignesBarreMesureSystemeSelonPartGroups(PartitionHandle score, Systeme* systeme);
// The usage of each measure of a staff (one byte per measure plus one): 2 sounding content, 1 a
// measure-repeat sign (with `repetitions`), bit 2 something that must stay visible, bit 3 a text
// starting with "$", bit 4 (kUsageSilenceEcrit) a rest that keeps its written value instead of
// the whole-measure rest. `avecSorte4` counts key-table entries that only show a time signature.
constexpr uint8_t kUsageSilenceEcrit = 16;
std::vector<uint8_t> CalculeTabMesureUtiliseesPortee(PorteeHandle staff, short nbMesures, bool avecSorte4,
                                                     bool repetitions);
// The slot height of a staff in points (before layout events), and its base line.
short HauteurPortee72(PorteeHandle staff);
short LigneBasePortee72(PorteeHandle staff);
// Staff names of files before version 2320: their horizontal offsets, kept from the text box that
// drew them, are moved by the box's width less the name's width plus 6 points; the short name's
// vertical offset goes 4 points down.
void AjustePositionNomPorteeModePage(PorteeHandle staff);
// The lines of a staff's name, broken at its carriage returns and line feeds (a CR LF pair is one
// break), as (start, length) pairs; their count is at least 1.
std::vector<std::pair<size_t, size_t>> LignesNomPortee(const char* nom, size_t n);
// The width of the widest line of a staff's name in the current port's text style.
int32_t LargeurNomPortee(const char* nom, size_t n);
// The rectangle of a staff's name left of a system whose staff stands at y: the full name on the
// first line or without a short name, else the short name; empty for an empty name. The name
// ends at (justification 0), starts at (-1) or is centred on the system's left edge less the part
// groups' brackets, centred on the staff's middle line, moved by its stored offsets; its rotation.
void CalculeAireNomPorteeModePage(PorteeHandle staff, const Systeme* systeme, short y, short justification, Rect* aire,
                                  short* rotation);
