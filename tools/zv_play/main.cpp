// zv-play FILE OUT.wav [SECONDS]: plays a score file (native or ABC) offline into a WAV file, so
// that a score can be heard without the plug-in. The performance runs through the same audio
// output, clock and sequencer as the plug-in, on the virtual clock: the file is the same from run
// to run. Until the sampler plays the sound base, every sampled staff sounds through a plain
// tone (tone_device.h). At most SECONDS of music (300 by default) are written. Exit status 1 when
// the file cannot be read or nothing in it can play, 2 for wrong usage.
#include "playback/output/audio_output.h"
#include "registration/layer_hooks.h"
#include "playback/sequencer/clock_control.h"
#include "playback/stubs/later_parts.h"
#include "tools/zv_dump/formats.h"
#include "tools/zv_play/tone_device.h"
#include "toolbox/clock.h"
#include "toolbox/sound/sound_manager.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: zv-play FILE OUT.wav [SECONDS]\n");
        return 2;
    }
    double limite = argc == 4 ? std::atof(argv[3]) : 300.0;
    if (!(limite > 0.0) || limite > 36000.0) {
        std::fprintf(stderr, "zv-play: SECONDS must lie between 0 and 36000\n");
        return 2;
    }
    ToolboxUseVirtualClock(true, 0);
    ToolboxSetSoundBackEnd("wav");
    ToolboxSetSoundFile(argv[2]);
    InitDefautConfigSortieNumerique();
    SetParamDigitPreset(&GlobalDigitParam, 2);
    RegisterLayerHooks();
    InstalleOrganeTon();

    DialogPartition document;
    std::string raison;
    if (!ChargeDocument(&document, argv[1], &raison, nullptr)) {
        std::fprintf(stderr, "zv-play: %s: %s\n", argv[1], raison.c_str());
        return 1;
    }
    int statut = 0;
    if (LanceMusique(&document) == 0 || IsDblBufferEnCours() == 0) {
        std::fprintf(stderr, "zv-play: %s: nothing in it can play\n", argv[1]);
        statut = 1;
    } else {
        uint64_t pas = 100000000ull;  // the host's idle timer: 0.1 s
        uint64_t fin = uint64_t(limite * 1e9);
        while (!IsFinDeMusiqueEntendue() && ToolboxClockNanoseconds() < fin) ToolboxClockWait(pas);
    }
    ArreteMusique(1);
    ToolboxCloseSoundFile();
    std::printf("%s: %.2f s, %ld notes\n", argv[2], double(ToolboxSoundFileFrames()) / 44100.0, NotesJoueesTon());
    LibereDocument(&document);
    return statut;
}
