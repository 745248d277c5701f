// The channel-effect tests' fixture: a tiny sound base made by the test (a looped 882 Hz sine on
// program 0, looped white noise on program 1), a score whose staves play it through the sampler,
// effect objects placed on them, the channels built for the score and chunks rendered offline as
// the audio task renders them; and the tests' own Goertzel filter to measure what came out.
#pragma once

#include "playback/mixer/chunk_mixer.h"
#include "playback/mixer/effect_channels.h"
#include "playback/mixer/effect_objects.h"
#include "playback/output/audio_output.h"
#include "playback/sampler/instruments.h"
#include "playback/stubs/later_parts.h"
#include "playback/sampler/sampler_device.h"
#include "playback/sampler/sound_base.h"
#include "playback/sequencer/clock_control.h"
#include "score/measure_table.h"
#include "score/partition.h"
#include "score/repeats/played_measures.h"
#include "score/staff.h"
#include "score/views.h"
#include "tests/playback/sampler/sound_base_fixture.h"
#include "toolbox/clock.h"
#include "toolbox/sound/sound_manager.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

// The power of one frequency in a run of samples.
inline double Goertzel(const std::vector<double>& x, size_t from, size_t to, double hz, double rate = 44100.0)
{
    const double w = 2.0 * std::numbers::pi * hz / rate, k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to && i < x.size(); i++) {
        double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double n = double(std::min(to, x.size()) - from);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

inline double Rms(const std::vector<double>& x, size_t from, size_t to)
{
    double s = 0;
    size_t n = 0;
    for (size_t i = from; i < to && i < x.size(); i++, n++) s += x[i] * x[i];
    return n ? std::sqrt(s / double(n)) : 0;
}

inline double Db(double a, double b) { return 20.0 * std::log10(a / b); }

struct Rendu {
    std::vector<double> gauche, droite;
};

class EffectsTest : public SoundBase {
protected:
    void SetUp() override
    {
        SoundBase::SetUp();
        RegisterInstrumentScoreHooks();
        ToolboxUseVirtualClock(true, 0);
        ToolboxSetSoundBackEnd("null");
        InitDefautConfigSortieNumerique();
        SetParamDigitPreset(&GlobalDigitParam, 2);
        score = NewPartition(&document);
        // Twenty 4/4 measures for the effect objects to stand in.
        AddEltTabEltMesureRuban(score, 20);
        (*score)->nbMesures = 20;
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        RemetRupturesEnForme(score, 0);
        ASSERT_EQ(CreeTableauInstrument(score, 4), 1);
        Install(TinyFont());
        ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    }
    void TearDown() override
    {
        for (PorteeHandle staff : staves) TermineInstrumentPortee(score, staff);
        EndDblBuffer(1);
        SupprimePartition(&document, score);
        DisposeVuesDocument(&document);
        ToolboxSetSoundBackEnd(nullptr);
        ToolboxUseVirtualClock(false);
        SoundBase::TearDown();
    }

    static std::string TinyFont()
    {
        using namespace sf2test;
        Writer w;
        Sample sine{"sine", Sine(400, 8, 16000)};
        sine.loopStart = 0, sine.loopEnd = 400;
        std::vector<int16_t> noise(44100);
        uint32_t r = 12345;
        for (int16_t& v : noise) {
            r = r * 1664525u + 1013904223u;
            v = int16_t(int32_t(r >> 16) % 8001 - 4000);
        }
        Sample bruit{"noise", noise};
        bruit.loopStart = 0, bruit.loopEnd = uint32_t(noise.size());
        w.samples = {sine, bruit};
        w.instruments.push_back({"Sine", {{Value(54, 1), Value(53, 0)}}});
        w.instruments.push_back({"Noise", {{Value(54, 1), Value(53, 1)}}});
        w.presets.push_back({"Sine", 0, 0, 0, {}});
        w.presets.push_back({"Noise", 1, 0, 1, {}});
        return w.bytes();
    }

    // A staff playing program `id` through the sampler with instrument `instrument`.
    PorteeHandle Staff(short instrument, int id, int pan = -1)
    {
        Instrument* ins = GetInstrument(score, instrument);
        ins->utilise = 1;
        ins->idBase = uint32_t(id);
        if (pan >= 0) ins->paires[1].actif = 1, ins->paires[1].valeur = int16_t(pan);
        PorteeHandle staff = NewPortee(score, 0);
        (*staff)->instrument = instrument;
        staves.push_back(staff);
        ZoneOrgane* zone = &(*staff)->zoneOrgane;
        EXPECT_EQ(InitInstrumentPortee(score, staff), 1);
        EXPECT_EQ(zone->organe.nouveau(staff, zone, nullptr, 0), 1);
        return staff;
    }
    // An effect object over the whole score from `debut`, its block filled by `regle`.
    template <typename F>
    void Effet(PorteeHandle staff, F regle, int32_t debut = 0)
    {
        int16_t k = NewFX(staff);
        ASSERT_GE(k, 0);
        FX* fx = reinterpret_cast<FX*>(*(*staff)->fxs) + k;
        fx->aire.left = debut;
        fx->aire.right = debut + 100 * 161280;
        regle(fx->param);
    }
    void Build() { ASSERT_EQ(InitFX(score, &ConfigEnCours), 1); }
    void Play(PorteeHandle staff, int pitch, int velocity = 100)
    {
        notes.push_back(std::make_unique<Signe>());
        Signe* s = notes.back().get();
        s->hauteur = int8_t(pitch);
        s->velocite = uint8_t(velocity);
        s->duree = 40320;
        s->dureeJouee = 100;
        ZoneOrgane* zone = &(*staff)->zoneOrgane;
        zone->organe.envoieNotes(staff, zone, s, -1, -1, 0, 100000);
    }
    Rendu Render(int chunks)
    {
        Rendu r;
        std::vector<int16_t> chunk(size_t(ConfigEnCours.echantillonsParTranche) * 2);
        for (int c = 0; c < chunks; c++) {
            CalculeTamponDigit(nullptr, reinterpret_cast<char*>(chunk.data()), long(chunk.size() * 2), &ConfigEnCours);
            for (size_t k = 0; k < chunk.size(); k += 2) r.gauche.push_back(chunk[k]), r.droite.push_back(chunk[k + 1]);
        }
        return r;
    }
    void Silence()
    {
        VoixDigit* table = VoixDigitTable();
        for (int i = 0; i < VoixDigitCount(); i++)
            if (table[i].state != kVoixLibre) LibereVoix(&table[i]);
    }
    // One case: the staff of program `id` (0 the sine, 1 the noise; made once per program) with the effect `regle` alone,
    // its channels built afresh, one note played from silence and `chunks` rendered.
    template <typename F>
    Rendu Joue(int id, int pitch, F regle, int chunks = 100, int velocity = 100, int pan = -1)
    {
        // The base names program p's sound p × 100.
        if (parProgramme[id] == nullptr) parProgramme[id] = Staff(short(id), 100 * id);
        PorteeHandle staff = parProgramme[id];
        Instrument* ins = GetInstrument(score, short(id));
        (*staff)->zoneOrgane.instrument->paires[1].actif = ins->paires[1].actif = pan >= 0;
        (*staff)->zoneOrgane.instrument->paires[1].valeur = ins->paires[1].valeur = int16_t(std::max(pan, 0));
        DisposeFXs(staff);
        Effet(staff, regle);
        Build();
        Silence();
        Play(staff, pitch, velocity);
        return Render(chunks);
    }

    PorteeHandle parProgramme[2] = {nullptr, nullptr};
    DialogPartition document{};
    PartitionHandle score = nullptr;
    std::vector<PorteeHandle> staves;
    std::vector<std::unique_ptr<Signe>> notes;
};
