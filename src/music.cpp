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

    // The output: the mixer's rate and channels.
    int outRate = 0;
    int outChannels = 0;
    Sint64 base = 0;          // the source frame where this pass began (its start or a seek)
    std::uint64_t given = 0;  // output frames given since then
    bool ended = false;       // the source has given its last frame (played once)

    // Source frames base + first ... + count - 1 (counted on through loops), in the mixer's
    // channels, and the one before them.
    Sint16 mapped[kPieceFrames * 2];
    std::uint64_t first = 0;
    int count = 0;
    Sint16 before[2] = {0, 0};

    Sint16 decoded[kPieceFrames * kMaxChannels];  // a piece of Ogg Vorbis, all its channels
    Uint8 raw[kPieceFrames * kMaxChannels * 4];   // a piece of a WAV file's bytes

    ~CState() {
#if defined(QUORVEL_HAS_VORBIS)
        if (vorbisOpen) {
            ov_clear(&vorbis);
        }
#endif
    }

    // The next piece of the music into `mapped`, returning its frames; 0 at the end.
    int DecodePiece();
    bool SeekSource(Sint64 frame);
    void Restart(Sint64 frame);  // a new pass from `frame`
    // The mapped frame k (first - 1 ... first + count - 1), channel c.
    Sint16 At(std::uint64_t k, int c) const {
        return k + 1 == first ? before[c]
                              : mapped[(k - first) * static_cast<unsigned>(outChannels) + c];
    }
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

namespace {

// One sample of a WAV file's data as a 16-bit one, by its format's rule.
Sint16 Sample16(const Uint8* p, SDL_AudioFormat format, int bytes) {
    switch (bytes) {
        case 1:
            return static_cast<Sint16>((p[0] - 128) * 256);
        case 2:
            return static_cast<Sint16>(ReadLE16(p));
        case 3:
            return static_cast<Sint16>(p[1] | p[2] << 8);  // the top 16 of 24 bits
        default:
            if (format == AUDIO_F32LSB) {
                const Uint32 bits = ReadLE32(p);
                float x = 0.0f;
                std::memcpy(&x, &bits, 4);
                return std::isnan(x) ? Sint16{0}
                                     : static_cast<Sint16>(
                                           std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
            }
            return static_cast<Sint16>(p[2] | p[3] << 8);  // the top 16 of 32 bits
    }
}

}  // namespace

int CMusic::CState::DecodePiece() {
    // The frames in the music's own channels, each as a 16-bit sample: `from(frame, channel)`.
    int n = 0;
    const Sint16* ogg16 = nullptr;
    if (ogg) {
#if defined(QUORVEL_HAS_VORBIS)
        const int frameBytes = channels * 2;
        // Straight into `mapped` when no channels are mapped.
        Sint16* to = channels == outChannels ? mapped : decoded;
        for (int tries = 0; tries < 64 && n == 0; ++tries) {
            int got_link = 0;
            const long got =
                ov_read(&vorbis, reinterpret_cast<char*>(to), kPieceFrames * frameBytes,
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
            n = static_cast<int>(got / frameBytes);
        }
        if (channels == outChannels) {
            readFrames += n;
            return n;
        }
        ogg16 = decoded;
#endif
    } else {
        const std::uint64_t frameBytes = static_cast<std::uint64_t>(bytesPerSample) * channels;
        const std::uint64_t left = static_cast<std::uint64_t>(frames - readFrames);
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceFrames, left));
        n = static_cast<int>(source.Read(raw, static_cast<std::size_t>(want * frameBytes)) /
                             frameBytes);
    }
    if (n <= 0) {
        return 0;
    }
    readFrames += n;
    const auto from = [&](int frame, int c) -> Sint32 {
        if (ogg16 != nullptr) {
            return ogg16[frame * channels + c];
        }
        return Sample16(raw + (static_cast<std::size_t>(frame) * channels + c) * bytesPerSample,
                        format, bytesPerSample);
    };
    // The channels: the same count as they are; one to two, both; more to two, the front left
    // and right (Vorbis orders three or more as left, centre, right, ...; WAV as left, right,
    // ...); two or more to one, floor((left + right) / 2).
    const int right = channels == 1 ? 0 : (ogg && channels >= 3 ? 2 : 1);
    {
        for (int i = 0; i < n; ++i) {
            if (outChannels == channels) {
                for (int c = 0; c < channels; ++c) {
                    mapped[i * channels + c] = static_cast<Sint16>(from(i, c));
                }
            } else if (outChannels == 2) {
                mapped[2 * i] = static_cast<Sint16>(from(i, 0));
                mapped[2 * i + 1] = static_cast<Sint16>(from(i, right));
            } else {
                mapped[i] = static_cast<Sint16>((from(i, 0) + from(i, right)) >> 1);
            }
        }
    }
    return n;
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
    ended = false;
    first = 0;
    count = 0;
    before[0] = before[1] = 0;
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
                std::string id;
                for (int i = 0; i < 4; ++i) {  // printable, as the WAV loader names chunks
                    id += chunk[i] >= 0x20 && chunk[i] < 0x7F ? static_cast<char>(chunk[i]) : '?';
                }
                failed = "truncated: the '" + id + "' chunk declares " + std::to_string(length) +
                         " bytes, " + std::to_string(room) + " are there";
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
    if (state == nullptr) {
        return;
    }
    CState& s = *state;
    // Where it stands: the frame after the last one a mixer took (the decoder may have read a
    // piece beyond it), or where Seek put it.
    Sint64 frame = s.base;
    if (s.outRate > 0) {
        frame += static_cast<Sint64>(s.given * static_cast<std::uint64_t>(s.rate) /
                                     static_cast<std::uint64_t>(s.outRate));
    }
    if (s.frames > 0) {
        frame %= s.frames;
    }
    if (frame != s.readFrames && !s.SeekSource(frame)) {
        frame = s.readFrames;
    }
    s.outRate = rate;
    s.outChannels = channels;
    s.Restart(frame);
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
    const int m = s.outChannels;
    const std::uint64_t in = static_cast<std::uint64_t>(s.rate);
    const std::uint64_t to = static_cast<std::uint64_t>(s.outRate);
    int done = 0;
    while (done < frames) {
        // Output frame j reads source frame i = floor(j * in / out) and the next, f of the way.
        const std::uint64_t p = s.given * in;
        const std::uint64_t i = p / to;
        while (!s.ended && i + 1 >= s.first + static_cast<std::uint64_t>(s.count)) {
            if (s.count > 0) {  // keep the last frame: it is a frame's `a` or `b` still
                for (int c = 0; c < m; ++c) {
                    s.before[c] = s.mapped[(s.count - 1) * m + c];
                }
            }
            s.first += static_cast<std::uint64_t>(s.count);
            s.count = s.DecodePiece();
            if (s.count == 0 && loop && s.readFrames > 0 && s.SeekSource(0)) {
                s.count = s.DecodePiece();  // after the last frame, the first
            }
            if (s.count == 0) {
                s.ended = true;
            }
        }
        const std::uint64_t end = s.first + static_cast<std::uint64_t>(s.count);
        if (i >= end) {
            break;  // the music has ended
        }
        if (in == to && i >= s.first) {
            // The same rate: the frames themselves, a run at a time.
            const int n = static_cast<int>(std::min<std::uint64_t>(frames - done, end - i));
            std::memcpy(out + static_cast<std::ptrdiff_t>(done) * m,
                        s.mapped + (i - s.first) * static_cast<unsigned>(m),
                        static_cast<std::size_t>(n) * m * sizeof(Sint16));
            done += n;
            s.given += static_cast<std::uint64_t>(n);
            continue;
        }
        const std::int64_t f = static_cast<std::int64_t>((p % to) * 65536 / to);
        const std::uint64_t next = i + 1 < end ? i + 1 : i;  // the end: the last frame itself
        for (int c = 0; c < m; ++c) {
            const std::int64_t a = s.At(i, c);
            const std::int64_t b = s.At(next, c);
            out[done * m + c] = static_cast<Sint16>(a + (((b - a) * f) >> 16));
        }
        ++done;
        ++s.given;
    }
    if (done < frames) {
        Rewind();  // played to its end: the next play starts over
    }
    return done;
}
