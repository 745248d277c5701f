// The playback benchmarks' scores: a staff's signs replaced by a list built in memory.
#pragma once

#include "platform/core/memory.h"
#include "score/records.h"
#include "score/staff.h"

#include <cstring>
#include <vector>

// Replaces the staff's signs (kept in whole blocks of signs) and names its instrument.
inline void PoseSignes(PorteeHandle staff, const std::vector<Signe>& signes, short instrument)
{
    int32_t blocs = (int32_t(signes.size()) + kBlocSignes - 1) / kBlocSignes;
    RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * blocs * kBlocSignes);
    if (!signes.empty()) std::memcpy(*(*staff)->signes, signes.data(), sizeof(Signe) * signes.size());
    (*staff)->nbSignes = int32_t(signes.size());
    (*staff)->dureeCache = -1;
    (*staff)->instrument = instrument;
}
