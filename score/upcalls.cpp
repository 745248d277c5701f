// The table of the score model's calls into higher layers; empty until they register.
#include "score/upcalls.h"

ScoreUpcalls gScoreUpcalls = {};
