// Ogg Vorbis decoding over libogg's sync and stream layers and libvorbis's synthesis calls.
// Main thread only.
#include "platform/codecs/ogg_vorbis.h"

#include "platform/core/errors.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Pulls bytes from a caller's reader into libogg's sync layer, cuts them into pages, and passes
// each logical stream's packets through libvorbis to give interleaved 16-bit samples to a caller's
// writer. The sync state and the current page belong to the outer loop, so bytes buffered past one
// stream's last page serve the next stream. The memory entry point runs the same loop over a
// cursor on the input block and a bounded cursor on a new handle.
constexpr long kLecture = 8192;
// Counted in 16-bit values over all channels together, not per channel.
constexpr int kEchantillonsPcm = 8192;

// Feeds the sync layer one read; the count read.
long Alimente(ogg_sync_state* sync, void* source, OggReadProc read)
{
    char* buffer = ogg_sync_buffer(sync, kLecture);
    // A failed buffer request looks like the end of the input to the callers, which test only for
    // a count of 0.
    if (buffer == nullptr) return 0;
    long n = read(source, reinterpret_cast<uint8_t*>(buffer), kLecture);
    if (n < 0) n = 0;
    ogg_sync_wrote(sync, n);
    return n;
}

// Fini ends the outer loop with success, Suivant makes it look for another first page, and Echec
// makes the whole decode return 0.
enum class Flot { Fini, Suivant, Echec };

// Decodes one logical stream whose first page is `page`. Fini: the data ended (or the writer
// stopped, *arrete set); Suivant: the stream ended at its last page and another may follow.
Flot DecodeFlot(ogg_sync_state* sync, ogg_page* page, void* source, OggReadProc read, void* destination,
                OggWriteProc write, std::vector<int16_t>& pcm, uint32_t* rate, uint8_t* stereo, bool* arrete)
{
    ogg_stream_state stream;
    vorbis_info info;
    vorbis_comment comment;
    ogg_packet packet;
    ogg_stream_init(&stream, ogg_page_serialno(page));
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    // Every exit goes through here once the three states are initialised. The info is cleared
    // last, after whatever may refer to it.
    auto fin = [&](Flot f) {
        ogg_stream_clear(&stream);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        return f;
    };
    if (ogg_stream_pagein(&stream, page) < 0) {
        Avertissement(0, 0, "Error reading first page of Ogg bitstream data.\n");
        return fin(Flot::Echec);
    }
    if (ogg_stream_packetout(&stream, &packet) != 1) {
        Avertissement(0, 0, "Error reading initial header packet.\n");
        return fin(Flot::Echec);
    }
    if (vorbis_synthesis_headerin(&info, &comment, &packet) < 0) {
        Avertissement(0, 0, "This Ogg bitstream does not contain Vorbis audio data.\n");
        return fin(Flot::Echec);
    }
    // Counts packets, not pages: the comment and setup headers may share a page or spread over
    // several.
    int entetes = 0;
    while (entetes < 2) {
        int r = ogg_sync_pageout(sync, page);
        if (r == 0) {
            if (Alimente(sync, source, read) == 0) {
                Avertissement(0, 0, "End of file before finding all Vorbis Ogg headers!\n");
                return fin(Flot::Echec);
            }
            continue;
        }
        if (r < 0) continue;
        ogg_stream_pagein(&stream, page);
        // Stopping at two leaves any further packet of this page queued in the stream for the
        // audio loop.
        while (entetes < 2) {
            int p = ogg_stream_packetout(&stream, &packet);
            if (p == 0) break;
            if (p < 0 || vorbis_synthesis_headerin(&info, &comment, &packet) < 0) {
                Collapse("Corrupt secondary Ogg header.  Exiting.\n");
                return fin(Flot::Echec);
            }
            ++entetes;
        }
    }
    if (info.channels < 1 || info.rate < 1) return fin(Flot::Echec);
    // The cap keeps the shift inside 32 bits: 44100 becomes 44100 << 16, while 96000 is reported
    // as 65535 << 16.
    if (rate != nullptr) *rate = uint32_t(std::min<long>(info.rate, 65535)) << 16;
    if (stereo != nullptr) *stereo = info.channels >= 2 ? 1 : 0;
    vorbis_dsp_state dsp;
    vorbis_block block;
    if (vorbis_synthesis_init(&dsp, &info) != 0) return fin(Flot::Echec);
    vorbis_block_init(&dsp, &block);
    const int canaux = info.channels;
    // Frames per write, rounded down so that a full run fits the buffer: 4096 for stereo, 1365 for
    // six channels (8190 values).
    const int parCanal = kEchantillonsPcm / canaux;
    bool finFlot = false, finDonnees = false;
    while (!finFlot && !finDonnees && !*arrete) {
        int r = ogg_sync_pageout(sync, page);
        if (r == 0) {
            if (Alimente(sync, source, read) == 0) finDonnees = true;
            continue;
        }
        if (r < 0) continue;  // a hole in the data: the next page
        ogg_stream_pagein(&stream, page);
        while (!*arrete) {
            int p = ogg_stream_packetout(&stream, &packet);
            if (p == 0) break;
            // A negative result marks a gap in the packets; the ones after it are still decoded.
            if (p < 0) continue;
            // A packet that synthesis refuses is not blocked in, so it adds no samples and
            // decoding goes on.
            if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
            float** canal;
            int n;
            // One packet can yield more frames than the buffer holds. Each turn takes at most
            // parCanal and reports that number as read, so the next turn gets the remainder.
            while ((n = vorbis_synthesis_pcmout(&dsp, &canal)) > 0) {
                int pris = std::min(n, parCanal);
                for (int c = 0; c < canaux; ++c) {
                    const float* x = canal[c];
                    for (int i = 0; i < pris; ++i) {
                        // The clamp is done on the double because converting an out-of-range value
                        // to int16_t is not defined. 0.5 gives 16383, -1.0 gives -32767, and 1.2
                        // gives 39320, held to 32767.
                        double v = std::trunc(double(x[i]) * 32767.0);
                        pcm[size_t(i) * canaux + c] = int16_t(std::clamp(v, -32768.0, 32767.0));
                    }
                }
                // After a refusal this loop still consumes the pending frames, but writes no more
                // of them.
                if (!*arrete && write(destination, reinterpret_cast<const uint8_t*>(pcm.data()),
                                      long(pris) * canaux * 2) == 0)
                    *arrete = true;
                vorbis_synthesis_read(&dsp, pris);
            }
        }
        // Tested after the page's packets are drained, so the audio on the last page is decoded
        // too.
        if (ogg_page_eos(page)) finFlot = true;
    }
    // The block and the synthesis state were built on info, so they go before fin clears it.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    return fin(finFlot ? Flot::Suivant : Flot::Fini);
}

struct SourceMemoire {
    // Moves forward with each read; the caller's bytes are not copied as a whole and must stay
    // valid during the decode.
    const uint8_t* p;
    long reste;
};

long LitMemoire(void* source, uint8_t* buffer, long wanted)
{
    SourceMemoire* s = static_cast<SourceMemoire*>(source);
    long n = std::min(wanted, s->reste);
    if (n > 0) std::memcpy(buffer, s->p, size_t(n));
    s->p += n;
    s->reste -= n;
    return n;
}

struct DestinationMemoire {
    uint8_t* p;
    long capacite;
    long ecrits;
};

int EcritMemoire(void* destination, const uint8_t* pcm, long count)
{
    DestinationMemoire* d = static_cast<DestinationMemoire*>(destination);
    // Once the capacity is reached n is 0 and the excess is dropped. Returning 1 all the same lets
    // the decode run to its end and succeed.
    long n = std::min(count, d->capacite - d->ecrits);
    if (n > 0) std::memcpy(d->p + d->ecrits, pcm, size_t(n));
    if (n > 0) d->ecrits += n;
    return 1;
}

}  // namespace

short DecodeOggGenerique(void* source, OggReadProc read, void* destination, OggWriteProc write, uint32_t* rate,
                         uint8_t* stereo, uint16_t* bits, uint8_t* flag)
{
    if (bits != nullptr) *bits = 16;
    if (flag != nullptr) *flag = 1;
    std::vector<int16_t> pcm(kEchantillonsPcm);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_page page;
    bool arrete = false;
    short resultat = 1;
    for (;;) {
        long lu = Alimente(&sync, source, read);
        int r;
        // Negative results mean bytes were skipped in search of a page start; the loop ends on a
        // page or when more data is needed.
        while ((r = ogg_sync_pageout(&sync, &page)) < 0) {}
        if (r != 1) {
            // Without a page, a full read is reported as foreign data, while a shorter one is
            // taken as the end and keeps the result at 1.
            if (lu == kLecture) {
                Avertissement(0, 0, "Input does not appear to be an Ogg bitstream.\n");
                resultat = 0;
            }
            break;
        }
        // Each stream overwrites rate and stereo, so a chained file reports those of its last
        // stream with valid headers.
        Flot f = DecodeFlot(&sync, &page, source, read, destination, write, pcm, rate, stereo, &arrete);
        if (f == Flot::Echec || arrete) {
            resultat = 0;
            break;
        }
        if (f == Flot::Fini) break;
    }
    ogg_sync_clear(&sync);
    return resultat;
}

Handle DecodeMemoryOgg(const uint8_t* data, long size, long capacity, uint32_t* rate, uint8_t* stereo,
                       uint16_t* bits, uint8_t* flag)
{
    if (data == nullptr || size < 0 || capacity == 0) return nullptr;
    // The sign only selects trimming; the size is the magnitude.
    long taille = capacity > 0 ? capacity : -capacity;
    Handle h = NewHandleMemClear(uint32_t(taille), 0x4F676753);  // 'OggS'
    if (h == nullptr) return nullptr;
    SourceMemoire source{data, size};
    DestinationMemoire destination{reinterpret_cast<uint8_t*>(*h), taille, 0};
    if (!DecodeOggGenerique(&source, LitMemoire, &destination, EcritMemoire, rate, stereo, bits, flag)) {
        LibereHandle(&h);
        return nullptr;
    }
    // A failed cut loses the result only if something was decoded; with 0 bytes written the handle
    // is returned regardless.
    if (capacity < 0 && destination.ecrits < taille && RetailleHandle(h, int32_t(destination.ecrits)) == 0 &&
        destination.ecrits > 0) {
        LibereHandle(&h);
        return nullptr;
    }
    return h;
}
