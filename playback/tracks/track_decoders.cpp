// Decoding of a digital track's coded chunks into its sample stream. Main thread only (score
// reading): the MP3 callback's state below lives for one chunk.
#include "playback/tracks/track_decoders.h"

#include "platform/codecs/mpeg_audio.h"
#include "platform/codecs/ogg_vorbis.h"
#include "platform/codecs/pack_stream.h"
#include "platform/codecs/zpak.h"
#include "platform/files/sample_streams.h"
#include "playback/tracks/track_drawing.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kGranule = kMp3Granule;
constexpr int kFondu = 104;  // samples of the fade-in after the decoder's first granule

// Makes the chunk take exactly `echantillons` samples from where it began.
short Ajuste(short flux, long debut, int32_t echantillons)
{
    long ecrits = TellFlux(flux) - debut;
    if (ecrits < echantillons) return FillFlux(flux, echantillons - ecrits) != 0 ? 1 : 0;
    if (ecrits > echantillons) SeekFlux(flux, debut + echantillons);
    return 1;
}

// --- ZPAK: the stream's bytes, big-endian samples, gathered up to the bound ---

// A stream may announce far more output than the track has room for (a silent block of a few bits
// stands for thousands of samples), so the sink refuses the first byte past the bound: decoding
// stops there instead of running through output that would be dropped.
struct SortieZpak {
    std::vector<uint8_t> octets;
    size_t borne;
    bool pleine = false;
};

int PutBlockZpak(const void* buffer, uint32_t count, PackStream* s)
{
    SortieZpak* sortie = static_cast<SortieZpak*>(s->source);
    const size_t debut = s->position;
    const size_t gardes = debut >= sortie->borne ? 0 : std::min<size_t>(count, sortie->borne - debut);
    if (gardes > 0) {
        if (sortie->octets.size() < debut + gardes) sortie->octets.resize(debut + gardes);
        std::memcpy(sortie->octets.data() + debut, buffer, gardes);
    }
    s->position += count;
    if (gardes == count) return 1;
    sortie->pleine = true;
    return 0;
}

int PutCharZpak(int c, PackStream* s)
{
    uint8_t b = uint8_t(c);
    return PutBlockZpak(&b, 1, s);
}

void SeekZpak(PackStream* s, uint32_t position)
{
    s->position = position;
    ZpakInitReadWriteBits(s);
}

// --- Ogg Vorbis ---

struct SortieOgg {
    short flux;
    uint8_t stereo;
    bool echec;
};

int EcritOgg(void* destination, const uint8_t* pcm, long count)
{
    SortieOgg* s = static_cast<SortieOgg*>(destination);
    const int16_t* v = reinterpret_cast<const int16_t*>(pcm);
    long n = count / 2;
    std::vector<int16_t> gauche;
    if (s->stereo) {
        gauche.resize(size_t(n / 2));
        for (long i = 0; i < n / 2; ++i) gauche[size_t(i)] = v[2 * i];
        v = gauche.data();
        n /= 2;
    }
    if (n > 0 && WriteFlux(v, n, s->flux) != n) {
        s->echec = true;
        return 0;
    }
    return 1;
}

// --- MP3 ---

short gFluxMp3 = 0;
long gNumeroGranule = 0;

int GranulePiste(const int16_t* samples, short channels)
{
    ++gNumeroGranule;
    if (gNumeroGranule == 1) return 0;  // the decoder's first granule is never heard
    int16_t granule[kGranule];
    for (int i = 0; i < kGranule; ++i) granule[i] = samples[size_t(i) * size_t(channels < 1 ? 1 : channels)];
    if (gNumeroGranule == 2)
        for (int i = 0; i < kFondu; ++i) granule[i] = int16_t(long(granule[i]) * i / kFondu);
    return WriteFlux(granule, kGranule, gFluxMp3) < kGranule ? 1 : 0;
}

}  // namespace

short DecodePisteZpak(short flux, const uint8_t* donnees, int32_t taille, int32_t restants)
{
    if (donnees == nullptr || taille <= 0 || restants < 0) return 0;
    SortieZpak sortie{{}, size_t(restants) * 2};
    PackStream* in = InitPackStreamPtr(const_cast<uint8_t*>(donnees), uint32_t(taille), 0, 0);
    PackStream* out = InitPackStreamVector(&sortie, 0, nullptr, PutCharZpak, nullptr, PutBlockZpak, SeekZpak,
                                           nullptr, nullptr, 0, 1);
    short ok = in != nullptr && out != nullptr && UnpackWholeStream(in, out);
    DisposePackStream(in);
    DisposePackStream(out);
    // A stream cut at the track's length keeps the samples before the cut, as its end would be
    // dropped anyway; its checksum cannot be checked.
    if (!ok && !sortie.pleine) return 0;
    // The stream carries big-endian samples; the track holds them in host order.
    size_t n = sortie.octets.size() / 2;
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(sortie.octets[2 * i] << 8 | sortie.octets[2 * i + 1]);
    return n == 0 || WriteFlux(v.data(), long(n), flux) == long(n) ? 1 : 0;
}

short DecodePisteOgg(short flux, const uint8_t* donnees, int32_t taille, int32_t echantillons)
{
    if (donnees == nullptr || taille < 0 || echantillons < 0) return 0;
    long debut = TellFlux(flux);
    struct Source {
        const uint8_t* p;
        long reste;
    } source{donnees, taille};
    auto lit = [](void* s, uint8_t* buffer, long wanted) -> long {
        Source* src = static_cast<Source*>(s);
        long n = std::min(wanted, src->reste);
        std::copy(src->p, src->p + n, buffer);
        src->p += n;
        src->reste -= n;
        return n;
    };
    SortieOgg sortie{flux, 0, false};
    uint32_t rate;
    if (!DecodeOggGenerique(&source, lit, &sortie, EcritOgg, &rate, &sortie.stereo, nullptr, nullptr)) return 0;
    return Ajuste(flux, debut, echantillons);
}

short DecodePisteMp3(short flux, const uint8_t* donnees, int32_t taille, int32_t echantillons)
{
    if (donnees == nullptr || taille < 0 || echantillons < 0) return 0;
    long debut = TellFlux(flux);
    gFluxMp3 = flux;
    gNumeroGranule = 0;
    long rate;
    short stereo;
    if (MP3DecodeMemory(donnees, taille, GranulePiste, &rate, &stereo) != 0) return 0;
    return Ajuste(flux, debut, echantillons);
}

short DecodeMorceauPiste(short flux, short codec, const uint8_t* donnees, int32_t taille, int32_t echantillons,
                         int32_t restants)
{
    if (codec == kCodecPisteMP3) return DecodePisteMp3(flux, donnees, taille, echantillons);
    if (codec == kCodecPisteOgg) return DecodePisteOgg(flux, donnees, taille, echantillons);
    return DecodePisteZpak(flux, donnees, taille, restants);
}

void RegisterPisteScoreHooks()
{
    gScoreUpcalls.decodeMorceauPiste = DecodeMorceauPiste;
    RegisterPisteDrawingHooks();
}
