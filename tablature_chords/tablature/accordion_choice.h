// The automatic choice of an accordion tablature's buttons: for each note the button and bellows
// direction, the bellows turned as seldom as the notes' lengths and the bellows span allow, the
// chord line's left-hand button in force weighing for its direction, tied notes keeping theirs and
// a chord's members played in its direction. Positions fixed by hand are kept. Main thread.
#pragma once

#include "score/records.h"

void CalculeTablatureAccordeon(PorteeHandle staff);
