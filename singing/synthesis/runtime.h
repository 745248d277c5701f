// The singing runtime's records: a pending song (`Chanson`), the sung voice of one staff being
// rendered into the staff's digital track, with up to four chord voices (`ChansonVoix`), each with
// its own formant frame, synthesiser state, singer parameters and phoneme elements; and the list
// of pending songs (`tab_super_deffered`).
// Main thread only: songs are built and rendered there (the driver's modal loop, then idle time);
// the audio task only reads the tracks they are rendered into.
#pragma once

#include "score/native/native_subsystem_records.h"
#include "score/records.h"
#include "singing/language/phoneme_elements.h"
#include "singing/language/syllables.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/frame_conversion.h"
#include "singing/synthesis/frames.h"
#include "singing/synthesis/klatt.h"
#include "singing/synthesis/spectral.h"

#include <cstdint>

struct SyllabePhonexa;

// One chord voice of a pending song.
struct ChansonVoix {
    KlattGlobal synthState;        // swapped into klatt_global around each rendering call
    // A copy of the staff's parameters that the sung-frame conversion keeps its jitter and drift
    // in. It owns nothing: its singer's own fragments handle is cleared (they are in the voice).
    VoixParam params;
    TableauElementsPhoneme elements;  // each element owns its notes
    uint8_t spoken;                // the staff is a lyrics staff
    // The frame builder's state: the current frame (reset from def_pars at each phrase start), the
    // previous fragment, the element under way, the envelope group, the spectral state.
    VoixFrames frames;
    EnveloppeChant enveloppe;      // the note envelope of the sung-frame conversion
};

// One pending song. Element counters are 32-bit: a long song has more than 32767 elements.
struct Chanson {
    VoixChanteur voice;
    PorteeHandle staff;
    int32_t nextElement;
    int32_t elementCount;          // elements of the first chord voice
    int32_t streamPosition;        // samples
    int16_t voiceCount;            // 1 .. kMaxVoixChant
    ChansonVoix voices[kMaxVoixChant];
    uint8_t hasPitchCurve;
    PorteeHandle scorePitchCurveStaff;
    int32_t scorePitchCurveIndex;
    int32_t staffPitchCurve;
    // The Phonexa syllables the elements were cut from (the elements point into them), owned.
    SyllabePhonexa* syllabes;
    int32_t nbSyllabes;
    // By element of the first voice: the frames of silence before it (a group's first element),
    // 0 elsewhere; elementCount entries, owned.
    int32_t* silencesAvant;
};

// The pending songs, in the order they were added.
struct ListeChansons {
    Chanson* chansons;
    int32_t nb;
    int32_t capacite;
};
extern ListeChansons tab_super_deffered;

// Appends a copy of the song (the list takes what it owns); false when memory is refused.
bool AjouteChansonEnAttente(const Chanson& c);
// Frees what one song owns (voice, parameters copies, elements and their notes, syllables).
void LibereChanson(Chanson* c);
