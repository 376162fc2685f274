// Ogg Vorbis for the music tests: files encoded in the test by libvorbisenc, and decoded by
// libvorbisfile's ov_read, the reference decoder, into the 16-bit samples the mixer must give.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// No GoogleTest here: the benchmarks make their music with it too.
namespace qvtest {

using Bytes = std::vector<Uint8>;
using Samples = std::vector<Sint16>;

// `frames` frames of a chord that moves (so that every stretch differs), in -0.5 ... 0.5.
inline std::vector<float> Music(int frames, int channels, int rate, double seed) {
    const double pi = 3.14159265358979323846;
    std::vector<float> out(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            const double f = 220.0 * (1 + c) + 30.0 * seed;
            out[static_cast<size_t>(i * channels + c)] =
                static_cast<float>(0.3 * std::sin(2 * pi * f * t) +
                                   0.15 * std::sin(2 * pi * (f * 1.5 + 7 * t) * t));
        }
    }
    return out;
}

// An Ogg Vorbis file of the interleaved samples, encoded at quality `quality` (-0.1 ... 1); empty
// where libvorbisenc refuses the format.
inline Bytes EncodeOgg(const std::vector<float>& samples, int channels, int rate,
                       float quality = 0.3f) {
    Bytes file;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return file;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 12345);
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    const auto append = [&file, &page] {
        file.insert(file.end(), page.header, page.header + page.header_len);
        file.insert(file.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&stream, &page) != 0) {
        append();
    }
    const int frames = static_cast<int>(samples.size()) / channels;
    bool ended = false;
    for (int at = 0; !ended;) {
        const int n = std::min(1024, frames - at);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    buffer[c][i] = samples[static_cast<size_t>((at + i) * channels + c)];
                }
            }
            vorbis_analysis_wrote(&dsp, n);
            at += n;
        } else {
            vorbis_analysis_wrote(&dsp, 0);  // the end of the stream
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    append();
                    ended = ended || ogg_page_eos(&page) != 0;
                }
            }
        }
        if (n <= 0) {
            while (ogg_stream_flush(&stream, &page) != 0) {
                append();
                ended = true;
            }
            ended = true;
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return file;
}

// The bytes of an Ogg file in memory, for libvorbisfile's callbacks.
struct OggMemory {
    const Bytes* bytes;
    size_t at = 0;
};

// Every 16-bit sample ov_read gives for the file, interleaved; *ok false where it refused the
// file's headers.
inline Samples DecodeOgg(const Bytes& file, bool* ok = nullptr, int* channels = nullptr) {
    OggMemory memory{&file};
    ov_callbacks callbacks;
    callbacks.read_func = [](void* to, size_t size, size_t count, void* from) -> size_t {
        OggMemory& m = *static_cast<OggMemory*>(from);
        const size_t n = std::min(size * count, m.bytes->size() - m.at);
        std::memcpy(to, m.bytes->data() + m.at, n);
        m.at += n;
        return size == 0 ? 0 : n / size;
    };
    callbacks.seek_func = [](void* from, ogg_int64_t offset, int whence) -> int {
        OggMemory& m = *static_cast<OggMemory*>(from);
        long long to = offset;
        if (whence == SEEK_CUR) {
            to += static_cast<long long>(m.at);
        } else if (whence == SEEK_END) {
            to += static_cast<long long>(m.bytes->size());
        }
        if (to < 0 || to > static_cast<long long>(m.bytes->size())) {
            return -1;
        }
        m.at = static_cast<size_t>(to);
        return 0;
    };
    callbacks.close_func = nullptr;
    callbacks.tell_func = [](void* from) -> long {
        return static_cast<long>(static_cast<OggMemory*>(from)->at);
    };
    OggVorbis_File vf;
    Samples out;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) {
        if (ok != nullptr) {
            *ok = false;
        }
        return out;
    }
    if (channels != nullptr) {
        *channels = ov_info(&vf, -1)->channels;
    }
    char buffer[8192];
    int link = 0;
    for (;;) {
        const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link);
        if (got == OV_HOLE) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        const size_t from = out.size();
        out.resize(from + static_cast<size_t>(got) / 2);
        std::memcpy(out.data() + from, buffer, static_cast<size_t>(got));
    }
    ov_clear(&vf);
    if (ok != nullptr) {
        *ok = true;
    }
    return out;
}

// An Ogg Vorbis file of `seconds` of Music(), with its decoded samples.
struct OggFile {
    Bytes bytes;
    Samples decoded;  // ov_read's, interleaved
    int channels;
    int rate;
    int Frames() const { return static_cast<int>(decoded.size()) / channels; }
};

inline OggFile MakeOgg(double seconds, int channels, int rate, double seed = 0) {
    OggFile f;
    f.channels = channels;
    f.rate = rate;
    const int frames = static_cast<int>(std::lround(seconds * rate));
    f.bytes = EncodeOgg(Music(frames, channels, rate, seed), channels, rate);
    f.decoded = DecodeOgg(f.bytes);
    return f;
}

}  // namespace qvtest
