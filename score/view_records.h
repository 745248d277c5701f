// The view record (`Vue`) and its staff entries, for the code that reads and builds views; the
// operations on views are in score/views.h.
#pragma once

#include "platform/files/preferences.h"
#include "score/native/native_document.h"
#include "score/native/native_staff_records.h"
#include "score/records.h"

#include <cstdint>

// The aspects a view defines, in the order of its flags.
enum : int {
    kVueMiseEnPage = 0,   // page setup and per-measure table
    kVueEngraver = 1,
    kVueGraphique = 2,
    kVueHauteurs = 3,     // staff heights
    kVueAspects = 4,      // staff looks
    kVueConcertKey = 5,
    kVuePartGroups = 6,
    kVueTitres = 7,
    kNbAspectsVue = 8,
};

// One staff of a view.
struct PorteeVue {
    int32_t idUnique;         // the staff's unique identifier
    Handle evtHauteurs;       // its staff-height events (a copy the entry owns), or null
    AspectPortee aspect;      // its look
    uint8_t reserve[2];
};

struct Vue {
    int32_t id;
    char nom[255];
    uint8_t inutilises[3];
    uint8_t definit[kNbAspectsVue];
    Handle portees;           // PorteeVue entries (tag 'tvue'), or null
    MiseEnPage miseEnPage;
    int16_t nbMesures;
    EltMesureHandle tabEltMesure;  // tag 'telt', or null
    Engraver engraver;
    ModeGraphique modeGraphique;
    uint8_t modeConcertKey;
    Handle partGroups;        // PartGroup records, or null
    TitreDocument titres[3];  // title, composer, remarks
};

