// Builds the system's sound base from a General MIDI SoundFont: a folder base "Zarno.sdb" (its main
// file "Zarno.rsr" holding only the base's version, the sounds in "Melodic*.rsr" and "Drums*.rsr")
// and "GMParams.rsr" beside it.
//
// Each sound is a 'Dgig' template with its 'son ' samples in the same file, a 'STRc' name and,
// where the SoundFont sets them, a 'Vibr' vibrato and a 'Trem' tremolo. The conversion is lossy
// where the base cannot say what the SoundFont says:
// - one velocity range per key (the one that covers velocity 100), no velocity layers;
// - one zone per key (stacked zones are thinned to the first, a right stereo half gives way to
//   its left half or a mono sample);
// - no filters, modulators, pan, delay or hold stage, no sustain level (a sustain within 10 dB of
//   full holds at full, a lower one decays to silence in the time the SoundFont takes to fall
//   50 dB), one envelope curve for every ramp;
// - the key's tuning at scale tunings other than 100 cents a key only for drum sounds, which bake
//   each key's pitch in exactly;
// - banks 100 and above other than the drum bank, and drum kits above 63, are dropped; a drum kit
//   has keys 0 to 124.
#pragma once

#include "tools/sound_base/sf2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace soundbase {

struct Options {
    std::string version = "1.0.0";  // the main file's 'STRc' 1000; raise it to make users reinstall
    size_t maxFileBytes = size_t(12) << 20;  // the resource layout's data offsets stop at 16 MiB
    int maxResourcesPerFile = 1500;          // and its 16-bit map offsets at about 2700 resources
};

struct Report {
    int melodicSounds = 0, drumSounds = 0, samples = 0, files = 0;
    std::vector<std::string> warnings;
};

// The sound id of a melodic preset (bank 0..99) or of a drum kit's key; -1 when there is none.
int MelodicSoundId(int bank, int program);
int DrumSoundId(int kit, int key);

// The envelope fields of a zone, from the SoundFont's volume envelope generators.
struct Envelope {
    int16_t attack = 0, decay = 0, release = 0;
};
Envelope ConvertEnvelope(int32_t attackTimecents, int32_t decayTimecents, int32_t sustainCentibels,
                         int32_t releaseTimecents);

// Writes the base into `folder` (made when missing; an earlier base there is replaced only once the
// new one is complete). False with a message when the font holds nothing to convert or a file
// cannot be written.
bool MakeSoundBase(const sf2::SoundFont& font, const std::string& folder, const Options& options, Report* report,
                   std::string* error);

}  // namespace soundbase
