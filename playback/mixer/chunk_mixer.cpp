// The chunk mixer, its decimator, the output conversions and the level meters. Threads:
// `CalculeTamponDigit` in the audio task under the double-buffer lock; `GetVolumeFXDigit` on the
// main thread, reading only the levels published for it.
#include "playback/mixer/chunk_mixer.h"

#include "playback/mixer/channel_processing.h"
#include "playback/mixer/effect_channels.h"
#include "playback/mixer/output_effects.h"
#include "playback/mixer/reverb.h"
#include "playback/mixer/wide_kernels.h"
#include "playback/performance/curves.h"
#include "playback/sampler/sampler_device.h"
#include "playback/sampler/samples.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/heard_position.h"
#include "playback/stubs/later_parts.h"
#include "playback/tracks/track_playback.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

constexpr long kMaxTranche = 220;           // frames of the largest chunk
constexpr int kCanauxMesures = 256;         // channels whose levels are published
constexpr int16_t kOrganeEchantillons = 6;  // the sampler's device code
constexpr size_t kCanauxLot = 64;           // channels whose stages run together

std::atomic<MixeurProc> gMixeurTranche{nullptr};

// The peaks of the last chunk, published for the main thread: [0] the master, k the channel of
// staff k - 1; each left << 16 | right. Only the first `gNbNiveaux` are the last chunk's (0
// before any chunk).
std::array<std::atomic<int32_t>, kCanauxMesures + 1> gNiveaux{};
std::atomic<size_t> gNbNiveaux{0};

PartitionHandle ScoreJoue(PorteeHandle staff)
{
    PartitionHandle score = partitionEnCours;
    if (score == nullptr && staff != nullptr) score = (*staff)->partition;
    return score;
}

size_t CanalDe(PartitionHandle score, PorteeHandle staff)
{
    if (staff == nullptr || score == nullptr) return 0;
    int32_t index = (*staff)->index;
    return index >= 0 && index < (*score)->nbPortees && (*score)->portees[index] == staff ? size_t(index) + 1 : 0;
}

// The peak of every fourth value (stride 4 of one channel's values), >> 9 and held to 255.
int32_t Pic(const int32_t* values, long count, long stride)
{
    int32_t peak = 0;
    for (long i = 0; i < count; i += 4 * stride) peak = std::max(peak, values[i] < 0 ? -values[i] : values[i]);
    return std::min(peak >> 9, 255);
}
void Publie(size_t slot, const int32_t* values, long frames, bool stereo)
{
    if (slot > size_t(kCanauxMesures)) return;
    int32_t left = stereo ? Pic(values, 2 * frames, 2) : Pic(values, frames, 1);
    int32_t right = stereo ? Pic(values + 1, 2 * frames - 1, 2) : left;
    gNiveaux[slot].store(left << 16 | right, std::memory_order_relaxed);
}

constexpr uint32_t kVolu = FourCC('V', 'o', 'l', 'u');
constexpr uint32_t kFreq = FourCC('F', 'r', 'e', 'q');

// Advances one voice by a chunk and adds it into `buffer` (m × n values). The staff's "Volu" and
// "Freq" curves, evaluated by the sequencer's step, scale its level and move its pitch.
void AvanceEtAjouteVoix(VoixDigit& v, PartitionHandle score, int32_t* buffer, uint8_t& contenu, long n, int m,
                        const ConfigSortieNumerique* config)
{
    v.previousVolume = v.volume;
    if (v.state == kVoixTenue && --v.holdCountdown < 1) StopVoix(&v);
    if (v.state == kVoixLibre) return;
    // The loop is left in time for the sample's tail to end with the note.
    if (v.loopReleaseCountdown >= 0 && --v.loopReleaseCountdown < 0) {
        EchantillonInfo info;
        if (LitEnteteEchantillon(v.sample, &info)) v.endPosition = std::max<int32_t>(int32_t(info.length) * 2 - 2, 0);
        v.loopLength = 0;
    }
    if (v.loopLength > 0 && v.endPosition - v.loopLength <= v.position) v.volumeEnv.loopReached = 1;
    bool released = v.state != kVoixJoue && v.state != kVoixTenue;
    const bool courbes = score != nullptr || v.staff != nullptr;
    int32_t env = EnveloppeFollower(&v.volumeEnv, released, nullptr);
    if (v.volumeEnv.position >= v.volumeEnv.count && v.volumeEnv.remaining <= 0) {
        LibereVoix(&v);
        return;
    }
    int32_t niveau = env / 256;
    if (courbes) niveau = CalculeValeurCourbeAAppliquer(score, v.staff, kVolu, int16_t(niveau));
    int32_t volume = std::clamp<int32_t>(int32_t(v.level) * niveau / 128, 0, 32767);
    // The tremolo dips the level by up to its depth.
    v.tremolo.depth = int16_t((int32_t(v.tremolo.maxDepth) * EnveloppeFollower(&v.tremoloEnv, false, nullptr)) >> 15);
    if (v.tremolo.maxDepth != 0) {
        int32_t g = int16_t(VibratoFollower(&v.tremolo) / 2 - v.tremolo.depth / 2 + 32767);
        if (g != 0) volume = std::clamp<int32_t>((volume * g) >> 15, 0, 32767);
    }
    v.volume = int16_t(volume);
    v.volumeStep = config->qualite > 0 ? int32_t((int64_t(v.volume - v.previousVolume) << 16) / (m * n)) : 0;
    // Pitch: the glide or bend of the note (1/256 semitone), replaced by the staff's "Freq" curve
    // where it has one, then the vibrato's cents.
    int32_t c = EnveloppeFollower(&v.pitchEnv, released, nullptr);
    if (courbes) c = CalculeValeurCourbeAAppliquer(score, v.staff, kFreq, int16_t(c));
    v.vibrato.depth = int16_t((int32_t(v.vibrato.maxDepth) * EnveloppeFollower(&v.vibratoEnv, false, nullptr)) >> 15);
    int32_t cents = v.vibrato.maxDepth != 0 ? VibratoFollower(&v.vibrato) / 100 : 0;
    int32_t fine = c + cents * 256 / 100;
    v.increment = v.baseIncrement;
    if (fine != 0) {
        EchantillonInfo info;
        if (LitEnteteEchantillon(v.sample, &info))
            v.increment = CalculeIncrementVoix(info.rate, v.pitch - info.rootKey, fine, config->frequence, config->qualite);
    }
    // A channel without a buffer (a staff playing through another device) hears nothing.
    if (v.increment == 0 || buffer == nullptr) return;
    long count = m * n;
    if (!contenu) std::fill(buffer, buffer + count, 0);
    contenu = 1;
    // The level a stolen voice left fades out over the first half of the chunk.
    if (v.pendingOffset != 0) {
        long h = m * (n / 2);
        for (long i = 0; i < h; i++) buffer[i] += int32_t(int64_t(h - i) * v.pendingOffset / h);
        v.pendingOffset = 0;
    }
    if (config->qualite == 0)
        AsmAjouteVoixAuBufferLM(&v, buffer, count);
    else if (config->qualite <= 2)
        AsmAjouteVoixAuBufferHM(&v, buffer, count);
    else
        AjouteVoixAuBufferVHM(&v, buffer, count);
}

}  // namespace

void DecimeParDeux(Decimateur* d, int32_t* buffer, long count)
{
    auto mul = [](int32_t a, int32_t k) { return int32_t((int64_t(a) * k) >> 13); };
    long out = 0;
    for (long i = 0; i + 1 < count; i += 2) {
        int32_t x = buffer[i] >> 3;
        int32_t t1 = mul(x - d->b1, 989) + d->a1, t2 = mul(x - d->d1, 3198) + d->a1;
        int32_t u1 = d->b1 + mul(t1 - d->c1, 5433), u2 = d->d1 + mul(t2 - d->e1, 7297);
        d->h = int32_t((int64_t(u1) + d->s) >> 1);
        d->b1 = t1, d->c1 = u1, d->d1 = t2, d->e1 = u2, d->s = u2, d->a1 = x;

        x = buffer[i + 1] >> 3;
        t1 = mul(x - d->b2, 989) + d->a2, t2 = mul(x - d->d2, 3198) + d->a2;
        u1 = d->b2 + mul(t1 - d->c2, 5433), u2 = d->d2 + mul(t2 - d->e2, 7297);
        buffer[out++] = int32_t(uint32_t(int32_t((int64_t(u1) + d->s) >> 1) + d->h) << 2);
        d->b2 = t1, d->c2 = u1, d->d2 = t2, d->e2 = u2, d->s = u2, d->a2 = x;
    }
}

ZV_NOYAU_LARGE void DoAjouteTampons(const int32_t* source, int32_t* destination, int32_t gain, long count)
{
    if (gain == 256) {
        for (long i = 0; i < count; i++) destination[i] += source[i];
        return;
    }
    for (long i = 0; i < count; i++) destination[i] += int32_t((int64_t(gain) * source[i]) >> 8);
}

ZV_NOYAU_LARGE void AsmCopyTampon32To16(const int32_t* mix, long count, int16_t* output)
{
    for (long i = 0; i < count; i++) output[i] = int16_t(std::clamp(mix[i] >> 2, -32768, 32767));
}

void AsmCopyTampon32To8(const int32_t* mix, long count, uint8_t* output)
{
    for (long i = 0; i < count; i++) output[i] = uint8_t(std::clamp(mix[i] >> 10, -128, 127) + 128);
}

void RegisterMixeurTranche(MixeurProc mixeur) { gMixeurTranche.store(mixeur); }

void CalculeTamponDigit(DialogPartition* document, char* tranche, long octets, const ConfigSortieNumerique* config)
{
    GlobalFXMasterRecord& g = GlobalFXMaster;
    const bool stereo = config->stereo != 0;
    const int width = config->bits == 8 ? 1 : 2, channels = stereo ? 2 : 1;
    long n = octets / (channels * width);
    long perChunk = g.echantillonsParTranche > 0 ? g.echantillonsParTranche
                    : config->echantillonsParTranche > 0 ? config->echantillonsParTranche : kMaxTranche;
    n = std::clamp<long>(n, 0, std::min(perChunk, kMaxTranche));
    const int m = IsPhysicalOversampling(config->qualite) ? 2 : 1;
    const long values = n * channels;
    auto silence = [&] { std::memset(tranche, config->bits == 8 ? 0x80 : 0, size_t(values * width)); };

    // A backward move of the played time (a jump, a restart) replays the commands from the start.
    const int32_t temps = GetPosTempsJoueMusique();
    if (temps < g.dernierTempsJoue && g.canaux != nullptr) {
        ReinitCanauxFX();
        ReinitPistesCanaux(temps);
    }
    g.dernierTempsJoue = temps;
    if (CptStopFX.load() != 0 || n == 0) {
        silence();
        return;
    }
    MixeurProc mixeur = gMixeurTranche.load();
    // Channels of another stereo setting than the output's, or none at all: silence.
    if (g.canaux == nullptr || g.master == nullptr || (g.stereo != 0) != stereo) {
        silence();
        gNbNiveaux.store(0, std::memory_order_release);
        if (mixeur != nullptr) mixeur(tranche, octets, config);
        return;
    }
    PartitionHandle score = g.partition;
    const size_t nbCanaux = size_t(g.nbCanaux);
    for (size_t k = 0; k < nbCanaux; k++) {
        FXDigitPortee& c = g.canaux[k];
        if (c.alias) continue;
        c.contenu = 0;
        MiseAJourCanalFX(&c, score, temps);
    }

    VoixDigit* table = VoixDigitTable();
    const int nbVoix = VoixDigitCount();
    for (int i = 0; i < nbVoix; i++) {
        VoixDigit& v = table[i];
        if (v.state == kVoixLibre) continue;
        size_t k = CanalDe(score, v.staff);
        if (k >= nbCanaux) k = 0;
        FXDigitPortee* c = &g.canaux[k];
        if (c->alias && c->indexPortee + 1 >= 0 && size_t(c->indexPortee + 1) < nbCanaux) c = &g.canaux[c->indexPortee + 1];
        AvanceEtAjouteVoix(v, score != nullptr ? score : ScoreJoue(v.staff), c->mono, c->contenu, n, m, config);
    }
    AjoutePistesTranche(g.canaux, int(nbCanaux), n, m);

    std::fill(g.master, g.master + values, 0);
    int32_t queueMax = 0;
    // First the channels that sound this chunk; then each stage over all of them at once, their
    // lanes side by side; then, in the channels' order, the sends and the sum (the reverbs'
    // inputs saturate, so their order is kept).
    VoieFX res[kCanauxLot], dist[kCanauxLot], eq[kCanauxLot];
    for (size_t debut = 0; debut < nbCanaux; debut += kCanauxLot) {
        const size_t fin = std::min(nbCanaux, debut + kCanauxLot);
        int nbRes = 0, nbDist = 0, nbEq = 0;
        for (size_t k = debut; k < fin; k++) {
            FXDigitPortee& c = g.canaux[k];
            if (c.alias) continue;
            c.mixe = 0;
            queueMax = std::max(queueMax, ReverbGetTime(c.reverbObjet));
            if (c.mono == nullptr) {
                if (k <= size_t(kCanauxMesures)) gNiveaux[k].store(0, std::memory_order_relaxed);
                continue;
            }
            if (c.contenu) {
                c.mixe = 1;
            } else if (c.flaOn || c.flaCourbe || ReverbIsActive(c.reverbObjet) || ReverbIsActive(c.reverbCourbe)) {
                // A flanger or a reverb still rings out of a silent channel.
                c.mixe = 1;
                if (c.flaOn || c.flaCourbe) c.contenu = 1;
                std::fill(c.mono, c.mono + m * n, 0);
                if (c.stereo != nullptr) std::fill(c.stereo, c.stereo + 2 * n, 0);
            }
            if (!c.mixe) {
                if (k <= size_t(kCanauxMesures)) gNiveaux[k].store(0, std::memory_order_relaxed);
                continue;
            }
            if (m == 2) DecimeParDeux(&c.decimateur, c.mono, 2 * n);
            if (!c.contenu) continue;
            if (c.resOn || c.resCourbe) res[nbRes++] = VoieFX{&c, c.mono};
            if (c.distOn || c.distCourbe) dist[nbDist++] = VoieFX{&c, c.mono};
            if (c.eqOn || c.eqCourbe) eq[nbEq++] = VoieFX{&c, c.mono};
        }
        TraiteResonateurs(res, nbRes, n);
        TraiteDistorsions(dist, nbDist, n);
        for (size_t k = debut; k < fin; k++) {
            FXDigitPortee& c = g.canaux[k];
            if (!c.alias && c.mixe && c.contenu && (c.flaOn || c.flaCourbe)) TraiteFlanger(&c, c.mono, n);
        }
        TraiteEqualiseurs(eq, nbEq, n);
        for (size_t k = debut; k < fin; k++) {
            FXDigitPortee& c = g.canaux[k];
            if (c.alias || !c.mixe) continue;
            const int32_t* out = c.mono;
            if (c.contenu && stereo && c.stereo != nullptr) TraitePanning(&c, score, c.mono, c.stereo, n);
            if (stereo) {
                if (c.stereo == nullptr) continue;
                out = c.stereo;
            }
            if (c.contenu) EnvoieReverbCanal(&c, out, n);
            DoAjouteTampons(out, g.master, 256, values);
            if (k > 0) Publie(k, out, n, stereo);
        }
    }
    PublieDelaiMaxEffets(queueMax);
    ReverbAddAll(g.master, n);
    if (document != nullptr) AppliqueEffetsNumeriques(document, g.master, values, stereo, config->effetsNumeriques != 0);
    Publie(0, g.master, n, stereo);
    gNbNiveaux.store(std::min(nbCanaux, size_t(kCanauxMesures) + 1), std::memory_order_release);

    if (width == 1) AsmCopyTampon32To8(g.master, values, reinterpret_cast<uint8_t*>(tranche));
    else {
        int16_t converted[2 * kMaxTranche];
        AsmCopyTampon32To16(g.master, values, converted);
        std::memcpy(tranche, converted, size_t(values) * 2);
    }
    if (mixeur != nullptr) mixeur(tranche, octets, config);
}

short GetVolumeFXDigit(PorteeHandle staff, short* gauche, short* droite)
{
    *gauche = *droite = 0;
    size_t published = gNbNiveaux.load(std::memory_order_acquire);
    if (CptStopFX.load() != 0 || published == 0) return 0;
    auto read = [&](size_t slot) {
        if (slot >= published) return false;
        int32_t v = gNiveaux[slot].load(std::memory_order_relaxed);
        *gauche = short(v >> 16), *droite = short(v & 0xFFFF);
        return true;
    };
    if (staff != nullptr) {
        const Instrument* ins = (*staff)->zoneOrgane.instrument;
        if ((ins == nullptr || ins->organe != kOrganeEchantillons) && !IsPorteeChanteeJouee(staff)) return 0;
        size_t canal = CanalDe(ScoreJoue(staff), staff);
        return canal != 0 && read(canal) ? 1 : 0;
    }
    read(0);
    // Staves playing through another device show their note levels, at the default playback
    // volume of a document (64).
    if (PartitionHandle score = partitionEnCours) {
        for (int i = 0; i < (*score)->nbPortees; i++) {
            PorteeHandle s = (*score)->portees[i];
            const Instrument* ins = (*s)->zoneOrgane.instrument;
            if (ins != nullptr && ins->organe == kOrganeEchantillons) continue;
            short l = 0, r = 0;
            GetVolumePorteeMidi(s, &l, &r);
            *gauche = short(*gauche + (64 * l >> 8));
            *droite = short(*droite + (64 * r >> 8));
        }
    }
    return 1;
}
