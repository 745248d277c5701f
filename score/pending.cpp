// Stand-ins for functions of the score model that their owners have not written yet.
#include "score/document.h"
#include "score/links.h"
#include "score/mark_playback.h"
#include "score/views.h"
