// Output devices: the tempo device, the installation of a staff's device, the velocity curve.
#include "playback/sequencer/output_devices.h"

#include "platform/core/errors.h"
#include "platform/files/resource_files.h"
#include "playback/output/audio_output.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/note_scheduling.h"
#include "playback/stubs/later_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Connects a staff to what produces its sound. InitOrganePortee picks the path by staff type:
// recorded or sung staves need only the double buffer, while others get an instrument whose device
// must accept the staff's signs before the delayed-note table is emptied and the device is marked
// as installed. The empty functions serve a tempo staff, which passes through the same sequencer
// calls without sounding. The remaining helpers work out the pitch and velocity of a single note
// and keep no state.
short TempoNouveau(PorteeHandle, ZoneOrgane*, Signe*, int32_t) { return 1; }
void TempoEnvoie(PorteeHandle, ZoneOrgane*, Signe*, int8_t, int8_t, short, int32_t) {}
void TempoArrete(PorteeHandle, ZoneOrgane*, Signe*, short) {}
short TempoAcquitement(PorteeHandle, ZoneOrgane*) { return 1; }
short TempoDetruit(PorteeHandle, ZoneOrgane*) { return 1; }
void TempoMenu() {}

// Writes one of the device warnings with the staff's name in it. The format comes from the
// resource file: only its first "%s" is filled, any other conversion is written as it stands.
void AvertitPortee(short chaine, PorteeHandle staff)
{
    const char* format = GetStrVracUTF(chaine);
    std::string texte = format != nullptr ? format : "";
    size_t p = texte.find("%s");
    if (p != std::string::npos) texte.replace(p, 2, (*staff)->nom);
    // The finished text is passed as an argument, so a percent sign in the staff's name is printed
    // as it is.
    Avertissement(0, 0, "%s", texte.c_str());
}

}  // namespace

short FixeOrganeTempo(ZoneOrgane* zone)
{
    Organe& o = zone->organe;
    o.nouveau = TempoNouveau;
    o.envoieNotes = TempoEnvoie;
    o.arreteNotes = TempoArrete;
    o.acquitement = TempoAcquitement;
    o.detruit = TempoDetruit;
    // Planifie tests this slot for null before calling it, so it needs no empty function.
    o.tempsJoue = nullptr;
    o.installeMenu = TempoMenu;
    o.traiteOptionMenu = TempoMenu;
    return 1;
}

short MeilleurOrganeSortie(short) { return kOrganeEchantillons; }

void ReajusteNoteVelocite(uint16_t* hauteur, int16_t* velocite, short transposition, short decalage, short echelle)
{
    // Velocity 100 with scale 64 and offset 20 gives 100 × 64 / 127 = 50, plus 20 = 70.
    int32_t v = int16_t(decalage + int32_t(*velocite) * echelle / 127);
    v = std::clamp<int32_t>(v, 0, 127);
    uint16_t h = uint16_t(*hauteur + transposition);
    // The unsigned pitch covers both ends of the range: pitch 5 moved by −12 wraps to 65529, which
    // is above 127 and silences the note just as a pitch too high does.
    if (h > 127) v = 0;
    *hauteur = h;
    *velocite = int16_t(v);
}

int16_t HauteurJoueeSigne(const Signe* signe)
{
    if (signe->hauteur < 0) return signe->hauteur;
    if (signe->hauteurJouee == 0 && signe->hauteur != 0) return signe->hauteur;
    return signe->hauteurJouee;
}

void ViderNotesRetardees(ZoneOrgane* zone)
{
    // Marking the index is enough, since AjouteEntreeNote rewrites the other fields when a slot is
    // used again.
    for (NoteRetardee& n : zone->notes) n.indexNote = kNoteLibre;
    zone->nbNotes = 0;
}

short InitOrganePortee(PartitionHandle score, PorteeHandle staff)
{
    int32_t type = (*staff)->typePortee;
    if (type == kPorteePisteNumerique || IsPorteeChanteeJouee(staff)) {
        if (InitDblBuffer(partitionEnCours, &GlobalDigitParam) == 0) {
            DisposeTabIncrementDigit();
            return 0;
        }
        return 1;
    }
    if (type == kPorteeParole) return 1;
    if (InitInstrumentPortee(score, staff) == 0) {
        AvertitPortee(193, staff);
        return 0;
    }
    ZoneOrgane* zone = &(*staff)->zoneOrgane;
    if (zone->instrument != nullptr && zone->organe.nouveau != nullptr) {
        // The device sees the whole sign array before playing starts and can refuse the staff by
        // answering 0, which also closes the double buffer.
        if (zone->organe.nouveau(staff, zone, *(*staff)->signes, (*staff)->nbSignes) == 0) {
            AvertitPortee(194, staff);
            EndDblBuffer(1);
            return 0;
        }
    }
    ViderNotesRetardees(zone);
    (*staff)->organeInstalle = 1;
    return 1;
}
