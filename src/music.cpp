#include "music.h"

#include <algorithm>  // Required for: std::min(), std::clamp()
#include <cerrno>     // Required for: errno, the reason a file cannot be opened
#include <cmath>      // Required for: std::isnan(), std::llround()
#include <cstdint>    // Required for: std::uint64_t
#include <cstdio>     // Required for: fopen(), fread(), fseek()
#include <cstring>    // Required for: memcpy(), memcmp(), strerror()
#include <new>        // Required for: std::nothrow

#include "audio.h"
#include "csdl.h"

#if defined(QUORVEL_HAS_VORBIS)
#include <vorbis/vorbisfile.h>
#endif

namespace {

bool Fail(std::string* reason, const char* name, const std::string& message) {
    if (reason != nullptr) {
        *reason = std::string(name) + ": " + message;
    }
    return false;
}

Uint32 ReadLE32(const Uint8* p) {
    return Uint32{p[0]} | Uint32{p[1]} << 8 | Uint32{p[2]} << 16 | Uint32{p[3]} << 24;
}
Uint16 ReadLE16(const Uint8* p) {
    return static_cast<Uint16>(p[0] | p[1] << 8);
}

std::uint64_t Ceil(std::uint64_t frames, int to, int from) {
    return (frames * static_cast<std::uint64_t>(to) + static_cast<std::uint64_t>(from) - 1) /
           static_cast<std::uint64_t>(from);
}

}  // namespace

// The bytes of a music: a file, read and sought in it, or memory.
struct CMusic::CSource {
    std::FILE* file = nullptr;
    const Uint8* memory = nullptr;
    std::uint64_t size = 0;
    std::uint64_t at = 0;  // memory only

    ~CSource() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    std::size_t Read(void* to, std::size_t bytes) {
        if (file != nullptr) {
            return std::fread(to, 1, bytes, file);
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, size - at));
        if (n > 0) {
            std::memcpy(to, memory + at, n);
        }
        at += n;
        return n;
    }
    // To `offset` from the start; false beyond the end or on a failed seek.
    bool SeekTo(std::uint64_t offset) {
        if (offset > size) {
            return false;
        }
        if (file != nullptr) {
            return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
        }
        at = offset;
        return true;
    }
    std::uint64_t Tell() const {
        return file != nullptr ? static_cast<std::uint64_t>(std::ftell(file)) : at;
    }
};

struct CMusic::CState {
    CSource source;
    bool ogg = false;
#if defined(QUORVEL_HAS_VORBIS)
    OggVorbis_File vorbis;
    bool vorbisOpen = false;
    int link = 0;  // the logical stream being read
#endif
    // WAV: the data chunk, its samples' format as SDL takes them, and a 24-bit file's width.
    std::uint64_t dataStart = 0;
    std::uint64_t dataBytes = 0;
    SDL_AudioFormat format = AUDIO_S16SYS;
    int bytesPerSample = 2;  // in the file
    int rate = 0;
    int channels = 0;
    Sint64 frames = 0;      // the whole music
    Sint64 readFrames = 0;  // the source frame the decoder reads next

    // The output: the mixer's format, converted by `stream` when it differs.
    int outRate = 0;
    int outChannels = 0;
    SDL_AudioStream* stream = nullptr;
    Sint64 base = 0;          // the source frame where this pass began (its start or a seek)
    std::uint64_t given = 0;  // output frames given since then
    std::uint64_t fed = 0;    // source frames put into `stream` since then
    bool ended = false;       // the source has given its last frame (played once)

    Sint16 decoded[kPieceFrames * kMaxChannels];  // a piece, in the music's own format
    int decodedFrames = 0;
    int decodedAt = 0;
    Uint8 raw[kPieceFrames * kMaxChannels * 4];

    ~CState() {
#if defined(QUORVEL_HAS_VORBIS)
        if (vorbisOpen) {
            ov_clear(&vorbis);
        }
#endif
        if (stream != nullptr) {
            sdl.FreeAudioStream(stream);
        }
    }

    bool Direct() const {
        return stream == nullptr;
    }

    // The next piece of the music's own frames into `decoded` (16-bit, for Ogg and for direct
    // WAV) or `raw` (the file's bytes), returning the frames; 0 at the end.
    int DecodePiece(void** where);
    bool SeekSource(Sint64 frame);
    void Restart(Sint64 frame);  // a new pass from `frame`: the conversion starts afresh
};

#if defined(QUORVEL_HAS_VORBIS)
namespace {

std::string VorbisError(int code) {
    switch (code) {
        case OV_EREAD:
            return "cannot read it";
        case OV_ENOTVORBIS:
            return "not Vorbis data";
        case OV_EVERSION:
            return "a Vorbis version this decoder does not read";
        case OV_EBADHEADER:
            return "a bad Vorbis header";
        default:
            return "cannot decode its Vorbis headers (error " + std::to_string(code) + ")";
    }
}

}  // namespace
#endif

int CMusic::CState::DecodePiece(void** where) {
    if (ogg) {
#if defined(QUORVEL_HAS_VORBIS)
        *where = decoded;
        const int frameBytes = channels * 2;
        for (int tries = 0; tries < 64; ++tries) {
            int got_link = 0;
            const long got =
                ov_read(&vorbis, reinterpret_cast<char*>(decoded), kPieceFrames * frameBytes,
                        SDL_BYTEORDER == SDL_BIG_ENDIAN ? 1 : 0, 2, 1, &got_link);
            if (got == OV_HOLE) {
                continue;  // a gap in the data: the decoder goes on after it
            }
            if (got <= 0) {
                return 0;  // the end, or data it cannot read: the music ends there
            }
            if (got_link != link) {
                const vorbis_info* info = ov_info(&vorbis, got_link);
                if (info == nullptr || info->channels != channels || info->rate != rate) {
                    return 0;  // a chained stream of another format: the music ends
                }
                link = got_link;
            }
            const int n = static_cast<int>(got / frameBytes);
            readFrames += n;
            return n;
        }
#endif
        return 0;
    }
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(bytesPerSample) * channels;
    const std::uint64_t left = static_cast<std::uint64_t>(frames - readFrames);
    const int n = static_cast<int>(std::min<std::uint64_t>(kPieceFrames, left));
    if (n == 0) {
        return 0;
    }
    const std::size_t bytes = static_cast<std::size_t>(n * frameBytes);
    const std::size_t got = source.Read(raw, bytes);
    const int whole = static_cast<int>(got / frameBytes);
    if (whole == 0) {
        return 0;
    }
    readFrames += whole;
    if (bytesPerSample == 3) {  // 24-bit samples widened to SDL's 32-bit, from the end back
        const int count = whole * channels;
        for (int i = count - 1; i >= 0; --i) {
            const Uint8 b0 = raw[3 * i], b1 = raw[3 * i + 1], b2 = raw[3 * i + 2];
            raw[4 * i] = 0;
            raw[4 * i + 1] = b0;
            raw[4 * i + 2] = b1;
            raw[4 * i + 3] = b2;
        }
    }
    if (format == AUDIO_S16SYS) {
        std::memcpy(decoded, raw, static_cast<std::size_t>(whole) * channels * 2);
        *where = decoded;
    } else {
        *where = raw;
    }
    return whole;
}

bool CMusic::CState::SeekSource(Sint64 frame) {
    if (ogg) {
#if defined(QUORVEL_HAS_VORBIS)
        if (ov_pcm_seek(&vorbis, frame) != 0) {
            return false;
        }
        readFrames = frame;
        return true;
#else
        return false;
#endif
    }
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(bytesPerSample) * channels;
    if (!source.SeekTo(dataStart + static_cast<std::uint64_t>(frame) * frameBytes)) {
        return false;
    }
    readFrames = frame;
    return true;
}

void CMusic::CState::Restart(Sint64 frame) {
    base = frame;
    given = 0;
    fed = 0;
    ended = false;
    decodedFrames = decodedAt = 0;
    if (stream != nullptr) {
        sdl.FreeAudioStream(stream);
        stream = nullptr;
    }
    const bool same = format == AUDIO_S16SYS && rate == outRate && channels == outChannels;
    if (!same && outRate > 0) {
        stream = sdl.NewAudioStream(format, static_cast<Uint8>(channels), rate, AUDIO_S16SYS,
                                    static_cast<Uint8>(outChannels), outRate);
    }
}

// CMusic ---------------------------------------------------------------------------------------

CMusic::CMusic(CMusic&& other) noexcept {
    CMixer::StopEverywhere(nullptr, &other);
    state = other.state;
    other.state = nullptr;
}

CMusic& CMusic::operator=(CMusic&& other) noexcept {
    if (this != &other) {
        Close();
        CMixer::StopEverywhere(nullptr, &other);
        state = other.state;
        other.state = nullptr;
    }
    return *this;
}

void CMusic::Close() {
    if (state == nullptr) {
        return;
    }
    CMixer::StopEverywhere(nullptr, this);
    delete state;
    state = nullptr;
}

bool CMusic::Open(const char* path, std::string* reason) {
    if (path == nullptr) {
        return Fail(reason, "(null)", "no path given");
    }
    CSource source;
    source.file = std::fopen(path, "rb");
    if (source.file == nullptr) {
        return Fail(reason, path, std::string("cannot open it: ") + std::strerror(errno));
    }
    if (std::fseek(source.file, 0, SEEK_END) != 0) {
        return Fail(reason, path, "cannot seek in it");
    }
    const long size = std::ftell(source.file);
    if (size < 0 || std::fseek(source.file, 0, SEEK_SET) != 0) {
        return Fail(reason, path, "cannot seek in it");
    }
    source.size = static_cast<std::uint64_t>(size);
    return OpenSource(&source, path, reason);
}

bool CMusic::OpenFromMemory(const void* data, std::size_t size, std::string* reason) {
    if (data == nullptr && size != 0) {
        return Fail(reason, "music data", "no data given");
    }
    CSource source;
    source.memory = static_cast<const Uint8*>(data);
    source.size = size;
    return OpenSource(&source, "music data", reason);
}

bool CMusic::OpenSource(CSource* source, const char* name, std::string* reason) {
    Uint8 head[12] = {};
    const std::size_t got = source->Read(head, sizeof head);
    const bool ogg = got >= 4 && std::memcmp(head, "OggS", 4) == 0;
    const bool wav =
        got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    if (!ogg && !wav) {
        return Fail(reason, name, "not an Ogg Vorbis or WAV file");
    }
    CState* s = new (std::nothrow) CState;
    if (s == nullptr) {
        return Fail(reason, name, "out of memory");
    }
    // The state owns the source from here: a file moves over, memory is shared.
    s->source.file = source->file;
    s->source.memory = source->memory;
    s->source.size = source->size;
    s->source.at = source->at;
    source->file = nullptr;
    std::string failed;
    if (ogg) {
#if defined(QUORVEL_HAS_VORBIS)
        s->ogg = true;
        if (!s->source.SeekTo(0)) {
            failed = "cannot seek in it";
        } else {
            const auto read = [](void* to, size_t size, size_t count, void* from) -> size_t {
                return size == 0 ? 0 : static_cast<CSource*>(from)->Read(to, size * count) / size;
            };
            const auto seek = [](void* from, ogg_int64_t offset, int whence) -> int {
                CSource& source = *static_cast<CSource*>(from);
                std::int64_t to = offset;
                if (whence == SEEK_CUR) {
                    to += static_cast<std::int64_t>(source.Tell());
                } else if (whence == SEEK_END) {
                    to += static_cast<std::int64_t>(source.size);
                }
                return to >= 0 && source.SeekTo(static_cast<std::uint64_t>(to)) ? 0 : -1;
            };
            const auto tell = [](void* from) -> long {
                return static_cast<long>(static_cast<CSource*>(from)->Tell());
            };
            const ov_callbacks callbacks = {read, seek, nullptr, tell};
            const int status = ov_open_callbacks(&s->source, &s->vorbis, nullptr, 0, callbacks);
            if (status != 0) {
                failed = VorbisError(status);
            } else {
                s->vorbisOpen = true;
                const vorbis_info* info = ov_info(&s->vorbis, 0);
                const ogg_int64_t total = ov_pcm_total(&s->vorbis, -1);
                if (info == nullptr) {
                    failed = "no Vorbis stream";
                } else if (info->channels < 1 || info->channels > kMaxChannels) {
                    failed = std::to_string(info->channels) + " channels (1 to 8 are played)";
                } else if (info->rate < CSound::kMinSourceRate ||
                           info->rate > CSound::kMaxSourceRate) {
                    failed = "a rate of " + std::to_string(info->rate) +
                             " frames a second (1000 to 384000)";
                } else {
                    s->channels = info->channels;
                    s->rate = static_cast<int>(info->rate);
                    s->format = AUDIO_S16SYS;
                    s->frames = total > 0 ? total : 0;
                }
            }
        }
#else
        failed = "Ogg Vorbis is not in this build";
#endif
    } else {
        // The chunks, header by header, up to the data chunk, whose samples are read as it plays.
        const std::uint64_t declared = ReadLE32(head + 4);
        const std::uint64_t riffEnd = declared == 0 ? s->source.size : 8 + declared;
        if (riffEnd > s->source.size) {
            failed = "truncated: the RIFF chunk declares " + std::to_string(riffEnd - 8) +
                     " bytes, " + std::to_string(s->source.size - 8) + " are there";
        }
        Uint8 fmt[40] = {};
        bool haveFmt = false;
        std::uint64_t at = 12;
        while (failed.empty()) {
            Uint8 chunk[8];
            if (at >= riffEnd) {
                failed = haveFmt ? "no data chunk" : "no fmt chunk";
                break;
            }
            if (riffEnd - at < 8 || !s->source.SeekTo(at) || s->source.Read(chunk, 8) != 8) {
                failed = "truncated: a chunk header at byte " + std::to_string(at) + " has " +
                         std::to_string(std::min<std::uint64_t>(8, riffEnd - at)) +
                         " of its 8 bytes";
                break;
            }
            const std::uint64_t length = ReadLE32(chunk + 4);
            const std::uint64_t room = riffEnd - at - 8;
            if (length > room) {
                failed = "truncated: the '" + std::string(reinterpret_cast<char*>(chunk), 4) +
                         "' chunk declares " + std::to_string(length) + " bytes, " +
                         std::to_string(room) + " are there";
                break;
            }
            if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFmt) {
                if (length < 16) {
                    failed = "a fmt chunk of " + std::to_string(length) + " bytes (16 at least)";
                    break;
                }
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(length, 40));
                if (s->source.Read(fmt, want) != want) {
                    failed = "cannot read it";
                    break;
                }
                haveFmt = true;
            } else if (std::memcmp(chunk, "data", 4) == 0 && haveFmt) {
                s->dataStart = at + 8;
                s->dataBytes = length;
                break;
            }
            at += 8 + length + (length & 1);
        }
        if (failed.empty()) {
            Uint16 tag = ReadLE16(fmt);
            if (tag == 0xFFFE) {
                tag = ReadLE16(fmt + 24);  // the subformat of WAVE_FORMAT_EXTENSIBLE
            }
            const int channelCount = ReadLE16(fmt + 2);
            const long long frameRate = ReadLE32(fmt + 4);
            const int block = ReadLE16(fmt + 12);
            const int bits = ReadLE16(fmt + 14);
            const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool flt = tag == 3 && bits == 32;
            if (!pcm && !flt) {
                failed = "WAV format " + std::to_string(tag) + " of " + std::to_string(bits) +
                         " bits (music plays 8-, 16-, 24- and 32-bit integer and 32-bit float)";
            } else if (channelCount < 1 || channelCount > kMaxChannels) {
                failed = std::to_string(channelCount) + " channels (1 to 8 are played)";
            } else if (frameRate < CSound::kMinSourceRate || frameRate > CSound::kMaxSourceRate) {
                failed =
                    "a rate of " + std::to_string(frameRate) + " frames a second (1000 to 384000)";
            } else if (block != channelCount * bits / 8) {
                failed = "a block size of " + std::to_string(block) + " bytes, not the " +
                         std::to_string(channelCount * bits / 8) + " of a frame";
            } else if (s->dataBytes % static_cast<std::uint64_t>(block) != 0) {
                failed = "the data chunk's " + std::to_string(s->dataBytes) +
                         " bytes are not whole sample frames of " + std::to_string(block) +
                         " bytes";
            } else if (s->dataBytes == 0) {
                failed = "no samples";
            } else {
                s->channels = channelCount;
                s->rate = static_cast<int>(frameRate);
                s->bytesPerSample = bits / 8;
                s->format = flt          ? AUDIO_F32LSB
                            : bits == 8  ? AUDIO_U8
                            : bits == 16 ? AUDIO_S16LSB
                                         : AUDIO_S32LSB;
                s->frames = static_cast<Sint64>(s->dataBytes / static_cast<std::uint64_t>(block));
                if (!s->source.SeekTo(s->dataStart)) {
                    failed = "cannot seek in it";
                }
            }
        }
    }
    if (!failed.empty()) {
        delete s;
        return Fail(reason, name, failed);
    }
    Close();
    state = s;
    return true;
}

int CMusic::GetRate() const {
    return state != nullptr ? state->rate : 0;
}

int CMusic::GetChannels() const {
    return state != nullptr ? state->channels : 0;
}

Sint64 CMusic::GetFrames() const {
    return state != nullptr ? state->frames : 0;
}

double CMusic::GetDurationSeconds() const {
    return state != nullptr ? static_cast<double>(state->frames) / state->rate : 0.0;
}

double CMusic::GetPositionSeconds() const {
    if (state == nullptr) {
        return 0.0;
    }
    audio.Lock();
    const CState& s = *state;
    Sint64 frame = s.base;
    if (s.outRate > 0) {
        frame += static_cast<Sint64>(s.given * static_cast<std::uint64_t>(s.rate) /
                                     static_cast<std::uint64_t>(s.outRate));
    }
    if (s.frames > 0) {
        frame %= s.frames;
    }
    const double seconds = static_cast<double>(frame) / s.rate;
    audio.Unlock();
    return seconds;
}

bool CMusic::Seek(double seconds) {
    if (state == nullptr) {
        return false;
    }
    const double s = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, GetDurationSeconds());
    const Sint64 frame = std::min<Sint64>(std::llround(s * state->rate), state->frames);
    audio.Lock();
    const bool ok = state->SeekSource(frame);
    if (ok) {
        state->Restart(frame);
    }
    audio.Unlock();
    return ok;
}

void CMusic::Prepare(int rate, int channels) {
    if (state != nullptr) {
        state->outRate = rate;
        state->outChannels = channels;
        state->Restart(state->readFrames);
    }
}

void CMusic::Rewind() {
    if (state != nullptr && state->SeekSource(0)) {
        state->Restart(0);
    }
}

int CMusic::Read(Sint16* out, int frames, bool loop) {
    if (state == nullptr) {
        return 0;
    }
    CState& s = *state;
    const int outChannels = s.outChannels;
    int done = 0;
    int emptyPasses = 0;  // a loop that gives nothing at all ends, rather than spinning
    while (done < frames) {
        if (s.Direct()) {
            if (s.decodedAt == s.decodedFrames) {
                void* where = nullptr;
                s.decodedAt = 0;
                s.decodedFrames = s.DecodePiece(&where);
                if (s.decodedFrames == 0) {
                    if (!loop || ++emptyPasses > 1 || !s.SeekSource(0)) {
                        break;
                    }
                    s.base = 0;  // the loop starts again: the position with it
                    s.given = 0;
                    continue;
                }
                emptyPasses = 0;
            }
            const int n = std::min(frames - done, s.decodedFrames - s.decodedAt);
            std::memcpy(out + static_cast<std::ptrdiff_t>(done) * outChannels,
                        s.decoded + static_cast<std::ptrdiff_t>(s.decodedAt) * outChannels,
                        static_cast<std::size_t>(n) * outChannels * sizeof(Sint16));
            s.decodedAt += n;
            done += n;
            s.given += static_cast<std::uint64_t>(n);
            continue;
        }
        // Converted: what the stream holds first, then another piece into it.
        const int available = sdl.AudioStreamAvailable(s.stream) / (2 * outChannels);
        std::uint64_t allowed = static_cast<std::uint64_t>(frames - done);
        if (s.ended) {  // the stated length: ceil(fed * out / in) frames in all
            const std::uint64_t total = Ceil(s.fed, s.outRate, s.rate);
            allowed = std::min(allowed, total > s.given ? total - s.given : 0);
            if (allowed == 0) {
                break;
            }
        }
        if (available > 0) {
            const int n = static_cast<int>(std::min<std::uint64_t>(allowed, available));
            const int got =
                sdl.AudioStreamGet(s.stream, out + static_cast<std::ptrdiff_t>(done) * outChannels,
                                   n * 2 * outChannels);
            if (got <= 0) {
                break;
            }
            const int whole = got / (2 * outChannels);
            done += whole;
            s.given += static_cast<std::uint64_t>(whole);
            continue;
        }
        if (s.ended) {
            // Never short of the stated length; silence if the stream were.
            const int n = static_cast<int>(allowed);
            std::memset(out + static_cast<std::ptrdiff_t>(done) * outChannels, 0,
                        static_cast<std::size_t>(n) * outChannels * sizeof(Sint16));
            done += n;
            s.given += static_cast<std::uint64_t>(n);
            continue;
        }
        void* where = nullptr;
        const int n = s.DecodePiece(&where);
        if (n > 0) {
            emptyPasses = 0;
            const int bytes = n * s.channels * SDL_AUDIO_BITSIZE(s.format) / 8;
            if (sdl.AudioStreamPut(s.stream, where, bytes) != 0) {
                break;
            }
            s.fed += static_cast<std::uint64_t>(n);
            continue;
        }
        if (loop && ++emptyPasses <= 1 && s.SeekSource(0)) {
            continue;  // into the same stream: the seam is converted like any other frames
        }
        // The end: silence after the last frame pushes the resampler's tail out.
        static const Uint8 zeros[4096] = {};
        Uint8 silence[4096];
        std::memcpy(silence, zeros, sizeof silence);
        if (s.format == AUDIO_U8) {
            std::memset(silence, 0x80, sizeof silence);
        }
        const std::uint64_t frameBytes =
            static_cast<std::uint64_t>(s.channels) * SDL_AUDIO_BITSIZE(s.format) / 8;
        std::uint64_t pad = (1024 + Ceil(1024, s.rate, s.outRate)) * frameBytes;
        while (pad > 0) {
            const int piece = static_cast<int>(std::min<std::uint64_t>(pad, sizeof silence));
            const int whole = piece - static_cast<int>(piece % frameBytes);
            if (whole <= 0 || sdl.AudioStreamPut(s.stream, silence, whole) != 0) {
                break;
            }
            pad -= static_cast<std::uint64_t>(whole);
        }
        sdl.AudioStreamFlush(s.stream);
        s.ended = true;
    }
    if (done < frames) {
        Rewind();  // played to its end: the next play starts over
    }
    return done;
}
