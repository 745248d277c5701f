// Measure-repeat signs played: a staff holding signs that repeat the previous measure (kind -3)
// or the two previous ones (kind -4) gets a generated copy (kind 6) in which each repeat sign is
// replaced by the notes it stands for; the staff is silenced and the copy plays in its place.
// The copies are made when the score is prepared for playing and removed with the other
// generated staves.
#pragma once

#include "score/records.h"

#include <cstdint>

constexpr int8_t kSigneRepeteMesure = -3;
constexpr int8_t kSigneRepeteDeuxMesures = -4;

// Makes the copy of every staff that needs one; 0 at the first that cannot be made.
short PrepareRepeteMesurePartition(PartitionHandle score);
// Makes one staff's copy; 1 when made or not needed, 0 when it could not be made or filled.
short GenerePorteeDerniereMesure(PartitionHandle score, PorteeHandle staff, short volatil);
void SupprimePorteesVolatilesRepeteDerniereMesure(PartitionHandle score);
// The measure whose notes a measure of repeat signs plays.
short AjusteNumeroMesureSelonRepeteDerniereMesure(PorteeHandle staff, short mesure);
