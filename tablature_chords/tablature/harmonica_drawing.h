// The harmonica kind's drawing slots: the captions of its lines at the start of the music and the
// time signature, the lines, bar lines, each note's hole number (stacked for a chord's members)
// with the symbol of its action beside the chord's last member, the grace notes written before a
// note (symbol style 4) and the input cursor. They draw into the current port at the destination
// resolution. Main thread (drawing).
#pragma once

#include "score/native/native_tablature.h"
#include "score/records.h"

// Fills the drawing slots of the harmonica kind.
void InstalleVecteursTraceHarmonica(VecteursTablature* v);

void TraceArmatureTablatureHarmonica(PorteeHandle staff, const Rect* aire, int32_t temps, short haut,
                                     short traceDivision);
void TraceFondTablatureHarmonica(PorteeHandle staff, const Rect* aire, const Rect* clip, short haut, short drapeau);
void TraceBarreTablatureHarmonica(PorteeHandle staff, short mesure, short x, short yDe, short yA);
void TraceNoteTablatureHarmonica(PorteeHandle staff, short x, short xMesure, int32_t index, Signe* signe,
                                 short indexEffet);
void TraceGraceNotesTablatureHarmonica(PorteeHandle staff, short x, short zero, short y, int32_t index, Signe* signe,
                                       short indexEffet);
void AfficheCurseurTablatureHarmonica(PorteeHandle staff, const BigPt* point, Signe* signe, short look);

// The symbol of an action at (x, y) in a symbol style (0 signs, 1 arrows, 2 and 3 triangles, 4
// bars only) for a line spacing in pixels: the breath (`souffle` 1 a blow), the bend level (1..6
// that many bars, 7 an overblow or overdraw circle) and, with `coulisse`, the slide's arrow
// instead of the bend. `montant`: the layout runs upward.
void TraceSymbole(short style, short interligne, short souffle, short x, short y, short coulisse, short niveau,
                  short montant);
// A circle around a hole number drawn from (x, y), the current font's.
void AfficheTigeCercle(const char* texte, short x, short y);
