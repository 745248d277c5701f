// Ogg Vorbis and MP3 encoders for tests and fuzz seeds (the system itself only decodes), and the
// tone and measures the decoding tests check: a sine, and its level at one frequency (Goertzel).
#pragma once

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A sine of `n` samples at `hz`, peak `amplitude`, at `rate`.
inline std::vector<int16_t> SinusTest(size_t n, double hz, double amplitude, long rate = 44100)
{
    std::vector<int16_t> v(n);
    // The cast does not clamp, so the amplitude must stay within 32767. At 44100 Hz, a tone of
    // 11025 Hz and amplitude 1000 gives 0, 1000, 0, -1000.
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / double(rate))));
    return v;
}

// The amplitude of the `hz` component of the samples (Goertzel), in sample units.
inline double NiveauGoertzel(const int16_t* s, size_t n, double hz, long rate = 44100)
{
    if (n == 0) return 0;
    double w = 2 * M_PI * hz / double(rate), c = 2 * std::cos(w), a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        double x = s[i] + c * a - b;
        b = a;
        a = x;
    }
    // The last two states give the squared magnitude without the phase. Rounding can leave it just
    // below zero, hence the max before the root. A sine of amplitude A over whole periods has
    // magnitude A * n / 2, so the scale 2 / n returns A.
    double puissance = a * a + b * b - c * a * b;
    return 2 * std::sqrt(std::max(puissance, 0.0)) / double(n);
}

// Ogg Vorbis of the samples (interleaved when `channels` is 2); `serial` names the logical stream.
inline std::vector<uint8_t> EncodeOggTest(const std::vector<int16_t>& pcm, int channels, long rate, int serial = 1,
                                          float quality = 0.4f)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) return out;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_page og;
    ogg_packet op, oc, ocode;
    auto page = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    // The identification, comment and setup packets must come first and in this order. Flushing
    // them before any sound goes in ends their page, so the audio begins on a new one.
    vorbis_analysis_headerout(&vd, &vc, &op, &oc, &ocode);
    ogg_stream_packetin(&os, &op);
    ogg_stream_packetin(&os, &oc);
    ogg_stream_packetin(&os, &ocode);
    while (ogg_stream_flush(&os, &og)) page(og);
    size_t frames = pcm.size() / size_t(channels), done = 0;
    bool fin = false;
    while (!fin) {
        // 2500 frames go in as 1024, 1024, 452 and then 0, and the 0 takes the branch that ends
        // the stream.
        size_t n = std::min<size_t>(1024, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = float(pcm[(done + i) * size_t(channels) + size_t(c)]) / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            // A count of zero tells the encoder that the input is over, so that it drains what it
            // holds and marks its last packet as the end of the stream.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    page(og);
                    if (ogg_page_eos(&og)) fin = true;
                }
            }
        }
        // Ends the loop after the zero-length pass even when no end-of-stream page came out above.
        if (n == 0 && !fin) {
            while (ogg_stream_flush(&os, &og)) page(og);
            fin = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

struct Mp3Options {
    long rate = 44100;
    int channels = 1;
    MPEG_mode mode = MONO;  // STEREO, JOINT_STEREO, DUAL_CHANNEL with two channels
    int kbits = 128;
    bool crc = false;
};

// MP3 of the samples (interleaved when two channels), with no information frame.
inline std::vector<uint8_t> EncodeMp3Test(const std::vector<int16_t>& pcm, const Mp3Options& o = {})
{
    std::vector<uint8_t> out;
    lame_global_flags* gf = lame_init();
    if (gf == nullptr) return out;
    lame_set_num_channels(gf, o.channels);
    lame_set_in_samplerate(gf, int(o.rate));
    lame_set_out_samplerate(gf, int(o.rate));
    lame_set_mode(gf, o.mode);
    lame_set_brate(gf, o.kbits);
    lame_set_error_protection(gf, o.crc ? 1 : 0);
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_quality(gf, 5);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return out;
    }
    size_t frames = pcm.size() / size_t(o.channels);
    std::vector<short> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = pcm[i * size_t(o.channels)];
        // With one channel the offset is 0 and right repeats left; with two, frame 3 reads samples
        // 6 and 7.
        right[i] = pcm[i * size_t(o.channels) + size_t(o.channels - 1)];
    }
    // LAME's worst case is 1.25 bytes a frame plus 7200; 44100 frames get 78709 bytes here. The
    // flush can reuse the buffer because the first output has been copied out by then.
    std::vector<unsigned char> buffer(frames * 5 / 4 + 7200 + 16384);
    int n = lame_encode_buffer(gf, left.data(), right.data(), int(frames), buffer.data(), int(buffer.size()));
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    // The encoder holds samples back until it has a full frame, so without the flush the end of
    // the sound would be lost. A negative result is an error code and adds nothing.
    n = lame_encode_flush(gf, buffer.data(), int(buffer.size()));
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    lame_close(gf);
    return out;
}
