#include "tools/zv_play/tone_device.h"

#include "playback/output/audio_output.h"
#include "playback/sequencer/clock_control.h"
#include "playback/stubs/later_parts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kVoix = 64;
constexpr double kPi = 3.14159265358979323846;

// Everything here runs in the audio task, but the count is read by the main thread at the end.
struct Voix {
    const Signe* signe = nullptr;  // the sign it plays; null free
    double phase = 0;
    double pas = 0;                // radians per sample
    double niveau = 0;             // current amplitude
    double cible = 0;              // target amplitude (0 once released)
};

Voix gVoix[kVoix];
std::atomic<long> gNotes{0};

short Nouveau(PorteeHandle, ZoneOrgane*, Signe*, int32_t) { return InitDblBuffer(partitionEnCours, &GlobalDigitParam); }

void Envoie(PorteeHandle, ZoneOrgane*, Signe* signe, int8_t hauteur, int8_t velocite, short, int32_t)
{
    int h = hauteur >= 0 ? hauteur : signe->hauteur;
    int v = velocite >= 0 ? velocite : signe->velocite;
    Voix* libre = nullptr;
    for (Voix& x : gVoix)
        if (x.signe == nullptr || (x.cible == 0 && x.niveau < 1.0)) {
            libre = &x;
            break;
        }
    if (libre == nullptr) libre = &gVoix[0];
    double frequence = 440.0 * std::pow(2.0, (h - 69) / 12.0);
    *libre = {signe, 0.0, 2.0 * kPi * frequence / 44100.0, 0.0, 3000.0 * v / 127.0};
    gNotes++;
}

void Arrete(PorteeHandle, ZoneOrgane*, Signe* signe, short)
{
    for (Voix& x : gVoix)
        if (signe == nullptr || x.signe == signe) x.cible = 0;
}

short Acquitte(PorteeHandle, ZoneOrgane*) { return 1; }
short Detruit(PorteeHandle, ZoneOrgane*) { return 1; }

short Installe(PorteeHandle, ZoneOrgane* zone)
{
    zone->organe = {Nouveau, Envoie, Arrete, Acquitte, Detruit, nullptr, nullptr, nullptr, nullptr};
    return 1;
}

// Adds the voices into a 16-bit chunk (stereo or mono), clamping at full scale.
void Mixe(char* tranche, long octets, const ConfigSortieNumerique* config)
{
    if (config->bits != 16) return;
    int canaux = config->stereo ? 2 : 1;
    long frames = octets / (2 * canaux);
    double rapport = 44100.0 / double(config->frequence >> 16);
    int16_t* s = reinterpret_cast<int16_t*>(tranche);
    // 5 ms to reach the target level in either direction.
    double glisse = 1.0 / (0.005 * double(config->frequence >> 16));
    for (long f = 0; f < frames; f++) {
        double somme = 0;
        for (Voix& x : gVoix) {
            if (x.signe == nullptr) continue;
            x.niveau += (x.cible - x.niveau) * std::min(1.0, glisse * 5.0);
            if (x.cible == 0 && x.niveau < 1.0) {
                x.signe = nullptr;
                continue;
            }
            somme += x.niveau * std::sin(x.phase);
            x.phase = std::fmod(x.phase + x.pas * rapport, 2.0 * kPi);
        }
        int v = std::clamp(int(std::lround(somme)), -32768, 32767);
        for (int c = 0; c < canaux; c++) s[f * canaux + c] = int16_t(std::clamp(s[f * canaux + c] + v, -32768, 32767));
    }
}

}  // namespace

void InstalleOrganeTon()
{
    RegisterOrganeEchantillons(Installe);
    RegisterMixeurTranche(Mixe);
}

long NotesJoueesTon() { return gNotes.load(); }
