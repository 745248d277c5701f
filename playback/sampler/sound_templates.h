// Sound templates and the loading of an instrument's sound from the sound base.
//
// A template ('Dgig', 4700 bytes big-endian) is a header of playing parameters and up to 256
// zones, each naming one sample ('son ') and its envelope; older bases store 'Dgit' (twelve zones)
// and 'DGIT' (six), converted into the full layout when read. Templates are held in host order.
//
// Main thread only (the sampler's `new` slot while playback is prepared).
#pragma once

#include "platform/core/memory.h"
#include "score/native/native_score_records.h"

#include <cstddef>
#include <cstdint>

constexpr int kTailleTmplDgig = 4700, kTailleZoneDgig = 18, kNbZonesDgig = 256;
constexpr int kTailleDgit = 100, kTailleDGIT = 22;

struct ZoneDgig {
    int16_t sampleId = -1;
    int16_t attack = 9999;   // negative: full level at once; else the rise takes 32767 / (4 × attack) chunks
    int16_t decay = 0;       // 0 or less sustains
    int16_t release = 0;
    int16_t keepLoop = 0;    // its low byte: keep looping after the release
    uint32_t startOffset = 0;
    uint8_t layer = 0;
    uint8_t holdToLoop = 0;
    int8_t curve = 0;        // percent, 0 linear
};

struct TmplDgig {
    int16_t refId = -1;
    int16_t fixedKey = 0;
    int16_t exclusiveGroup = 0;
    int16_t volume = 1000;   // thousandths; 1..999 scale the level down
    int16_t velMid = 0, velLo = 0, velHi = 0, velCurve = 0;
    uint8_t velFilter = 0;
    uint8_t filterSettings[57] = {};  // bytes 17..73 as stored
    uint8_t layerMode = 0;
    int8_t layers[15] = {};            // bytes 75..89: the layer breakpoints and levels
    int16_t nbZones = 0;
    ZoneDgig zones[kNbZonesDgig];
};

// Big-endian bytes of a 'Dgig' into a template (the zone count clamped to 0..256); false when
// shorter than 92 bytes. Missing zone bytes of a short resource read as cleared zones.
bool CvtTmplDgigMoto2Intel(const uint8_t* bytes, size_t size, TmplDgig* tmpl);
// The 4700 stored bytes of a template.
void CvtTmplDgigIntel2Moto(const TmplDgig& tmpl, uint8_t* bytes);
// The older layouts; false when too short.
bool CvtDgitEnTmplDgig(const uint8_t* bytes, size_t size, TmplDgig* tmpl);
bool CvtDGITEnTmplDgig(const uint8_t* bytes, size_t size, TmplDgig* tmpl);

// An instrument's loaded sound, kept in its `sons` handle.
struct SonsInstrument {
    TmplDgig tmpl;
    Handle source[kNbZonesDgig];     // as read from the base or the score
    Handle jouable[kNbZonesDgig];    // plain 16-bit at the sample's own rate
    Handle fort[kNbZonesDgig];       // loud velocity-filtered
    Handle doux[kNbZonesDgig];       // soft velocity-filtered
    int32_t indexFichierUtilisateur; // names the filtered copies' file of a score's own template; 0 none yet
};

// The instrument's loaded sound, made (cleared) when it has none; null when memory runs out.
SonsInstrument* GetSonsInstrument(Instrument* instrument, bool create);
// Frees every sample and the template of the instrument.
void LibereDonneesInstrumentDigit(Instrument* instrument);

// The template and source samples of a sample set stored in a native score: the set's base
// values, filter settings, layer bytes and zones into the template, each zone's sample block into
// an `Echantillon` (the zone's sample id is its own index). 1, or 0 with nothing kept when a
// sample block does not hold or memory runs out.
short CvtDigitInstrumentEnSons(const DigitInstrument* set, SonsInstrument* sons);

short ChargeDigitStandard(Instrument* instrument);
short LitDigitStandardDansInstrument(short id, Instrument* instrument);
short LitTmplDgigStandardDansInstrument(short id, Instrument* instrument);
void LitVibratoStandardDansInstrument(short id, Instrument* instrument, short check);
void LitTremoloStandardDansInstrument(short id, Instrument* instrument, short check);
void LitFXParamStandardDansInstrument(short id, Instrument* instrument, short check);
