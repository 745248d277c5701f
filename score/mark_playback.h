// What marks do to playback: the sign and effect-record values each mark code sets, and their
// undoing when a mark goes.
#pragma once

#include "score/records.h"

#include <cstdint>

struct ParamEffet;

// Applies the playback effect of a mark code to the record and to sign i of the staff's signs; 1
// when the sign itself changed, else 0.
short AppliqueParamEffetSelonMark(ParamEffet* record, Signe* signes, int32_t i, int32_t nbSignes, short code);
