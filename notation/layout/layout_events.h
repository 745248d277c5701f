// Staff layout events: per-measure overrides of a staff's heights and lines, of the indents of a
// line and of the top margin of a page, for the systems that start at their measure.
#pragma once

#include "score/native/native_subsystem_records.h"
#include "score/records.h"

#include <map>
#include <utility>
#include <vector>

// Kinds, as letters.
constexpr uint32_t kEvtAccords = 'A';
constexpr uint32_t kEvtBase = 'B';
constexpr uint32_t kEvtRetraitDroit = 'D';
constexpr uint32_t kEvtRetraitGauche = 'G';
constexpr uint32_t kEvtHauteur = 'H';
constexpr uint32_t kEvtParolesCachees = 'L';
constexpr uint32_t kEvtMargeHaut = 'M';
constexpr uint32_t kEvtNumeros = 'N';
constexpr uint32_t kEvtParoles = 'P';
constexpr uint32_t kEvtTablature = 'T';

void DisposeStaffHeightEvts(PorteeHandle staff);
// The value of the first event of that kind, in table order, whose measure lies in
// [premiere, derniere]; 0 when none.
int32_t ExtractStaffHeightEvt(PorteeHandle staff, uint32_t sorte, short premiere, short derniere);
// The layout events of a score's staves by kind and measure, for a run that asks many ranges of
// events that do not change meanwhile (a page's layout asks several kinds of every staff at
// every line: scanning all of a staff's events each time grew with the square of a long score).
class StaffHeightEvtIndex {
public:
    explicit StaffHeightEvtIndex(int32_t nbMesures) : nbMesures_(nbMesures) {}
    // What ExtractStaffHeightEvt gives.
    int32_t Valeur(PorteeHandle staff, uint32_t sorte, short premiere, short derniere);

private:
    struct Table {
        std::vector<int32_t> rang, valeur;   // per measure: the first event's place, -1 for none
    };
    int32_t nbMesures_;
    std::map<std::pair<PorteeHandle, uint32_t>, Table> tables_;
};

// Sets the event of that kind at that measure, or appends one; its index, -1 without memory.
short SearchEventAndCreate(PorteeHandle staff, uint32_t sorte, short mesure, int32_t valeur);
// Sets the event at every measure of the range, on the merged run for kinds other than P and A.
void AddEventStaffHeighRange(PorteeHandle staff, uint32_t sorte, short premiere, short derniere, int32_t valeur);
// After a read: drops events outside the score's measures and the hidden-lyrics events.
void CheckStaffHeightEventsPartition(PartitionHandle score);
void AjusteStaffHeightEvtQuandDeleteMesures(PartitionHandle score, short premiere, short nombre);
