// What marks do to playback.
#include "score/mark_playback.h"

// stub: no mark code changes the sign or the record yet
short AppliqueParamEffetSelonMark(ParamEffet*, Signe*, int32_t, int32_t, short) { return 0; }
