// MPEG audio Layer III decoding: our own frame scan in front of libmpg123. The scan decides which
// bytes are frames (the rules the stored tracks and samples were made under); libmpg123 decodes
// each whole frame it is given. Main thread only, one decode at a time.
#include "platform/codecs/mpeg_audio.h"

#include <mpg123.h>

#include <cstring>
#include <vector>

Mp3InputProc vect_get_input = nullptr;
Mp3OutputProc VectMP3FeedBack = nullptr;

namespace {

constexpr int kGranule = kMp3Granule;

mpg123_handle* gDecodeur = nullptr;
std::vector<int16_t> gAttente;  // decoded samples not yet handed on as a whole granule
int gCanaux = 0;

struct Entete {
    int id;  // 1 MPEG-1, 0 MPEG-2 (and MPEG-2.5)
    int layer;  // the header's code: 3 Layer I, 2 Layer II, 1 Layer III
    int protection;  // 0: a CRC follows
    int bitrate, frequence, padding, mode;
};

Entete Decoupe(uint32_t w)
{
    Entete e;
    e.id = int(w >> 19) & 1;
    e.layer = int(w >> 17) & 3;
    e.protection = int(w >> 16) & 1;
    e.bitrate = int(w >> 12) & 15;
    e.frequence = int(w >> 10) & 3;
    e.padding = int(w >> 9) & 1;
    e.mode = int(w >> 6) & 3;
    return e;
}

// A header the decoder takes: a layer, a bitrate and a rate the tables hold, not a Layer I header
// of MPEG-1 without CRC (so that 0xFF filler is never one), and not free format (its frame length
// cannot be known from the header).
bool Valide(const Entete& e)
{
    if (e.layer == 0 || e.bitrate == 15 || e.frequence == 3 || e.bitrate == 0) return false;
    return !(e.id == 1 && e.layer == 3 && e.protection == 1);
}

long Frequence(const Entete& e)
{
    static const long mpeg1[3] = {44100, 48000, 32000};
    static const long mpeg2[3] = {22050, 24000, 16000};
    return e.id ? mpeg1[e.frequence] : mpeg2[e.frequence];
}

// Bytes of a Layer III frame, header included.
long LongueurTrame(const Entete& e)
{
    static const int mpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    long kbits = e.id ? mpeg1[e.bitrate] : mpeg2[e.bitrate];
    long n = kbits * 144000 / Frequence(e);
    if (!e.id) n /= 2;
    return n + e.padding;
}

// Finds the next header: 0 with a valid MPEG-1 or MPEG-2 header, 2 with an MPEG-2.5 one, or the
// input's answer that ended the search.
int CherchEntete(uint32_t* mot)
{
    uint8_t b[4];
    int r = vect_get_input(b, 4);
    if (r != 0) return r;
    uint32_t w = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    for (;;) {
        uint32_t sync = w >> 20;
        if ((sync == 0xFFF || sync == 0xFFE) && Valide(Decoupe(w))) {
            *mot = w;
            return sync == 0xFFF ? 0 : 2;
        }
        uint8_t c;
        r = vect_get_input(&c, 1);
        if (r != 0) return r;
        w = w << 8 | c;
    }
}

// Hands on every whole granule waiting; false when the output stops.
bool Livre()
{
    if (gCanaux < 1) return true;
    size_t granule = size_t(kGranule) * gCanaux;
    size_t pris = 0;
    bool ok = true;
    while (ok && gAttente.size() - pris >= granule) {
        if (VectMP3FeedBack(gAttente.data() + pris, short(gCanaux)) != 0) ok = false;
        pris += granule;
    }
    gAttente.erase(gAttente.begin(), gAttente.begin() + long(pris));
    return ok;
}

// Decodes one whole frame; false when the output stops.
bool DecodeTrame(const std::vector<uint8_t>& trame)
{
    if (mpg123_feed(gDecodeur, trame.data(), trame.size()) != MPG123_OK) return true;
    for (;;) {
        off_t numero;
        unsigned char* audio = nullptr;
        size_t octets = 0;
        int r = mpg123_decode_frame(gDecodeur, &numero, &audio, &octets);
        if (r == MPG123_NEW_FORMAT) {
            long rate;
            int canaux, codage;
            mpg123_getformat(gDecodeur, &rate, &canaux, &codage);
            if (canaux != gCanaux) gAttente.clear();
            gCanaux = canaux;
            continue;
        }
        if (r != MPG123_OK) return true;  // more data wanted, or a damaged frame passed over
        const int16_t* s = reinterpret_cast<const int16_t*>(audio);
        gAttente.insert(gAttente.end(), s, s + octets / 2);
        if (!Livre()) return false;
    }
}

const uint8_t* gMemoire = nullptr;
long gResteMemoire = 0;

int LitMemoire(uint8_t* buffer, long n)
{
    if (gResteMemoire >= n) {
        std::memcpy(buffer, gMemoire, size_t(n));
        gMemoire += n;
        gResteMemoire -= n;
        return 0;
    }
    std::memset(buffer, 0, size_t(n));
    if (gResteMemoire > 0) std::memcpy(buffer, gMemoire, size_t(gResteMemoire));
    gMemoire += gResteMemoire;
    gResteMemoire = 0;
    return kMp3FinEntree;
}

}  // namespace

bool initialise_decoderMP3()
{
    static bool pret = mpg123_init() == MPG123_OK;
    dispose_t43();
    if (!pret) return false;
    gDecodeur = mpg123_new(nullptr, nullptr);
    if (gDecodeur == nullptr) return false;
    // No gapless trimming: every frame gives its whole length, the encoder's delay included.
    mpg123_param(gDecodeur, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0.0);
    mpg123_param(gDecodeur, MPG123_RESYNC_LIMIT, 0, 0.0);
    mpg123_format_none(gDecodeur);
    const long* rates;
    size_t n;
    mpg123_rates(&rates, &n);
    for (size_t i = 0; i < n; ++i) mpg123_format(gDecodeur, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(gDecodeur) != MPG123_OK) {
        dispose_t43();
        return false;
    }
    return true;
}

void dispose_t43()
{
    if (gDecodeur != nullptr) mpg123_delete(gDecodeur);
    gDecodeur = nullptr;
    gAttente.clear();
    gAttente.shrink_to_fit();
    gCanaux = 0;
}

short DoDecodeMp3(long* rate, short* stereo)
{
    if (gDecodeur == nullptr || vect_get_input == nullptr || VectMP3FeedBack == nullptr) return -1;
    uint32_t mot;
    int code = CherchEntete(&mot);
    if (code != 0) return -1;
    Entete dernier = Decoupe(mot);
    short resultat = 0;
    std::vector<uint8_t> trame;
    while (code == 0) {
        Entete e = Decoupe(mot);
        dernier = e;
        if (e.layer == 1) {
            long n = LongueurTrame(e);
            trame.assign(size_t(n > 4 ? n : 4), 0);
            for (int i = 0; i < 4; ++i) trame[size_t(i)] = uint8_t(mot >> (24 - 8 * i));
            // The frame's reads go on whatever the input answers: what is missing is zero.
            if (n > 4) vect_get_input(trame.data() + 4, n - 4);
            if (!DecodeTrame(trame)) {
                resultat = -1;
                break;
            }
        }
        code = CherchEntete(&mot);
    }
    if (rate != nullptr) *rate = Frequence(dernier);
    if (stereo != nullptr) *stereo = dernier.mode != 3 ? 1 : 0;
    return resultat;
}

short MP3DecodeMemory(const uint8_t* data, long size, Mp3OutputProc output, long* rate, short* stereo)
{
    gMemoire = data;
    gResteMemoire = data != nullptr && size > 0 ? size : 0;
    VectMP3FeedBack = output;
    vect_get_input = LitMemoire;
    short r = initialise_decoderMP3() ? DoDecodeMp3(rate, stereo) : short(-1);
    dispose_t43();
    return r;
}
