#include "audio.h"

#include <algorithm>  // Required for: std::min(), std::max(), std::clamp()
#include <cerrno>     // Required for: errno, the reason a file cannot be read
#include <cmath>      // Required for: std::floor(), std::isnan(), std::lround()
#include <cstdint>    // Required for: std::int64_t
#include <cstdio>     // Required for: fopen(), fread(), snprintf()
#include <cstring>    // Required for: memcpy(), memcmp(), memset(), strerror()
#include <mutex>      // Required for: std::mutex, the list of mixers
#include <new>        // Required for: std::nothrow
#include <vector>     // Required for: std::vector, the list of mixers

#include "csdl.h"
#include "kernels.h"  // Required for: the mixer's inner loops, chosen for the processor
#include "music.h"

// SSE2 wherever the compiler targets it (every x86-64 compiler does); QUORVEL_PORTABLE keeps to
// the plain paths.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUORVEL_PORTABLE)
#include <emmintrin.h>  // Required for: pitched stereo voices two frames at a time
#define QUORVEL_AUDIO_SSE2 1
#endif

CAudio audio;

namespace {

// Failure reasons ------------------------------------------------------------------------------

bool Fail(std::string* reason, const char* name, const std::string& message) {
    // A null reason is allowed and only drops the text. The result is false either way, so a
    // caller can report and leave in one `return Fail(...)`.
    if (reason != nullptr) {
        *reason = std::string(name) + ": " + message;
    }
    return false;
}

std::string Format(const char* format, long long a, long long b = 0) {
    // snprintf cuts longer text to fit instead of overrunning. Both values travel as long long, so
    // the format must use ll conversions such as %lld or %llx.
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// A number for a reason: "%g", and "NaN" the same on every platform.
std::string Number(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// An array that grows by doubling, from new (std::nothrow): running out of memory is a reason,
// never an exception (the browser build has none).
template <typename T>
struct CGrowing {
    T* data = nullptr;
    std::size_t size = 0;  // elements in use
    std::size_t capacity = 0;

    CGrowing() = default;
    CGrowing(const CGrowing&) = delete;
    CGrowing& operator=(const CGrowing&) = delete;
    ~CGrowing() { delete[] data; }

    // Room for `count` elements in all; false when the memory cannot be had.
    bool Reserve(std::size_t count) {
        if (count <= capacity) {
            return true;
        }
        // At least doubling keeps the total copying proportional to the final size. With a
        // capacity of 131072, a request for 196608 yields 262144, so the next 65536 bytes need no
        // new array.
        const std::size_t grown = std::max(count, capacity * 2);
        T* fresh = new (std::nothrow) T[grown];
        // The old array, size and capacity are still untouched here, so a failed call loses
        // nothing already stored.
        if (fresh == nullptr) {
            return false;
        }
        // With nothing stored, `data` may be null, which memcpy must not be given. The raw copy
        // also limits T to trivially copyable types; Uint8 and Sint16 are the ones used here.
        if (size > 0) {
            std::memcpy(fresh, data, size * sizeof(T));
        }
        delete[] data;
        data = fresh;
        capacity = grown;
        return true;
    }
    // Hands the array over (to be freed with delete[]) and leaves this empty.
    T* Release() {
        T* out = data;
        // Clearing the pointer keeps the destructor from freeing an array that now belongs to the
        // caller.
        data = nullptr;
        size = capacity = 0;
        return out;
    }
};

// WAV framing ----------------------------------------------------------------------------------

Uint32 ReadLE32(const Uint8* p) {
    // Each byte is widened to Uint32 before shifting, since a byte promoted to int and shifted by
    // 24 could run into the sign bit. The bytes 10 02 00 00 give 0x210 on a machine of either byte
    // order.
    return Uint32{p[0]} | Uint32{p[1]} << 8 | Uint32{p[2]} << 16 | Uint32{p[3]} << 24;
}
Uint16 ReadLE16(const Uint8* p) {
    return static_cast<Uint16>(p[0] | p[1] << 8);
}

std::string ChunkName(const Uint8* id) {
    std::string name = "'";
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id[i]);
        // Bytes from 0x80 up fail this test whether char is signed (negative) or unsigned (above
        // 0x7F), so the reason text stays printable ASCII.
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return name + "'";
}

// True for the format tags whose blocks are sample frames: PCM, float, A-law and mu-law.
bool Framed(Uint16 tag) {
    return tag == 1 || tag == 3 || tag == 6 || tag == 7;
}

// The end of the RIFF chunk: its declared size, or for a size of 0 the end of `size` bytes.
std::uint64_t RiffEnd(const Uint8* bytes, std::size_t size) {
    const Uint32 declared = ReadLE32(bytes + 4);
    return declared == 0 ? std::uint64_t{size} : 8 + std::uint64_t{declared};
}

// The checks SDL's loader leaves to its defaults, which accept a truncated file: the RIFF chunk
// must lie within the file, every chunk within the RIFF chunk, and the data chunk of a format
// whose blocks are its sample frames must hold whole frames of exactly channels x bytes per
// sample. Empty message: the framing holds.
std::string CheckFraming(const Uint8* bytes, std::size_t size) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return "not a WAV file (no RIFF WAVE header)";
    }
    const std::uint64_t riffEnd = RiffEnd(bytes, size);
    if (riffEnd > size) {
        return Format("truncated: the RIFF chunk declares %lld bytes, %lld are there",
                      static_cast<long long>(riffEnd - 8), static_cast<long long>(size - 8));
    }
    const Uint8* format = nullptr;
    std::uint32_t formatLength = 0;
    std::uint32_t dataLength = 0;
    bool data = false;
    std::uint64_t at = 12;
    while (at < riffEnd) {
        if (riffEnd - at < 8) {
            return Format("truncated: a chunk header at byte %lld has %lld of its 8 bytes",
                          static_cast<long long>(at), static_cast<long long>(riffEnd - at));
        }
        const Uint8* chunk = bytes + at;
        const std::uint32_t length = ReadLE32(chunk + 4);
        const std::uint64_t room = riffEnd - at - 8;
        if (length > room) {
            return "truncated: the " + ChunkName(chunk) + " chunk declares " +
                   std::to_string(length) + " bytes, " + std::to_string(room) + " are there";
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && format == nullptr) {
            format = chunk + 8;
            formatLength = length;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !data) {
            data = true;
            dataLength = length;
        }
        at += 8 + std::uint64_t{length} + (length & 1);  // chunks are padded to even sizes
    }
    if (format != nullptr && formatLength >= 16 && data) {
        Uint16 tag = ReadLE16(format);
        if (tag == 0xFFFE && formatLength >= 26) {  // WAVE_FORMAT_EXTENSIBLE: the subformat's
            tag = ReadLE16(format + 24);            // first two bytes are its format tag
        }
        const Uint16 channelCount = ReadLE16(format + 2);
        const Uint16 blockAlign = ReadLE16(format + 12);
        const Uint16 bits = ReadLE16(format + 14);
        const bool sampleBits = bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
        if (Framed(tag) && blockAlign != 0 && channelCount != 0 && sampleBits &&
            blockAlign != channelCount * (bits / 8)) {
            return Format("a block size of %lld bytes, not the %lld of a frame", blockAlign,
                          channelCount * (bits / 8)) +
                   Format(" (%lld channels of %lld bits)", channelCount, bits);
        }
        if (Framed(tag) && blockAlign != 0 && dataLength % blockAlign != 0) {
            return Format("the data chunk's %lld bytes are not whole sample frames of %lld bytes",
                          dataLength, blockAlign);
        }
    }
    return "";
}

// The frames a conversion from `rate` to `toRate` gives for `frames`: ceil(frames * toRate /
// rate).
std::uint64_t ConvertedFrames(std::uint64_t frames, int rate, int toRate) {
    return (frames * static_cast<std::uint64_t>(toRate) + static_cast<std::uint64_t>(rate) - 1) /
           static_cast<std::uint64_t>(rate);
}

std::string RateReason(long long rate) {
    return Format("a rate of %lld frames a second", rate) +
           Format(" (%lld to %lld)", CSound::kMinSourceRate, CSound::kMaxSourceRate);
}

bool RateInRange(long long rate) {
    return rate >= CSound::kMinSourceRate && rate <= CSound::kMaxSourceRate;
}

// What the header of a WAV file declares, checked as its bytes arrive and before SDL decodes
// them: the magic, a RIFF size within the file limit, the fmt chunk's rate within the source
// range, and for a data chunk of sample frames the frames it converts to within kMaxFrames.
// Feed takes the bytes read so far (the same start, longer each time) and reads each chunk
// header once.
class CWavHeader {
public:
    // Empty while nothing is wrong (yet); otherwise the reason.
    std::string Feed(const Uint8* bytes, std::size_t size, int toRate) {
        if (size < 12) {
            return "";
        }
        if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
            return "not a WAV file (no RIFF WAVE header)";
        }
        const Uint32 declared = ReadLE32(bytes + 4);
        if (8 + std::uint64_t{declared} > static_cast<std::uint64_t>(CSound::kMaxFileBytes)) {
            return Format("larger than %lld bytes", CSound::kMaxFileBytes);
        }
        const std::uint64_t riffEnd =
            declared == 0 ? ~std::uint64_t{0} : 8 + std::uint64_t{declared};
        while (!data && at + 8 <= size && at + 8 <= riffEnd) {
            const Uint8* chunk = bytes + at;
            const std::uint32_t length = ReadLE32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && !format) {
                if (length >= 16 && at + 24 > size) {
                    return "";  // the rest of the fmt chunk is still to come
                }
                format = true;
                if (length >= 16) {
                    tag = ReadLE16(chunk + 8);
                    if (tag == 0xFFFE && length >= 26 && at + 34 <= size) {
                        tag = ReadLE16(chunk + 32);
                    }
                    rate = ReadLE32(chunk + 12);
                    blockAlign = ReadLE16(chunk + 20);
                    if (!RateInRange(rate)) {
                        return RateReason(rate);
                    }
                }
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                data = true;
                if (format && Framed(tag) && blockAlign != 0 && rate != 0 &&
                    ConvertedFrames(length / blockAlign, static_cast<int>(rate), toRate) >
                        static_cast<std::uint64_t>(CSound::kMaxFrames)) {
                    return Format("longer than %lld frames", CSound::kMaxFrames);
                }
            }
            at += 8 + std::uint64_t{length} + (length & 1);
        }
        return "";
    }
    // Whether the data chunk's header has been read.
    bool SawData() const { return data; }
    // The bytes worth reading: up to the end of the RIFF chunk (its declared size), or with a
    // size of 0 one byte past the file limit, which shows a file beyond it.
    static std::uint64_t ReadLimit(const Uint8* bytes, std::size_t size) {
        if (size < 12) {
            return 12;
        }
        const Uint32 declared = ReadLE32(bytes + 4);
        return declared == 0 ? static_cast<std::uint64_t>(CSound::kMaxFileBytes) + 1
                             : 8 + std::uint64_t{declared};
    }

private:
    std::uint64_t at = 12;  // the next chunk header
    bool format = false;
    bool data = false;
    Uint16 tag = 0;
    Uint16 blockAlign = 0;
    Uint32 rate = 0;
};

// Conversion -----------------------------------------------------------------------------------

bool KnownFormat(SDL_AudioFormat format) {
    // Exact values are matched, not just the bit size, so a number with a plausible size but a
    // meaningless mix of flags is refused. Create needs this for its caller's format; the WAV path
    // gets its format from SDL's decoder.
    switch (format) {
        case AUDIO_U8:
        case AUDIO_S8:
        case AUDIO_U16LSB:
        case AUDIO_S16LSB:
        case AUDIO_U16MSB:
        case AUDIO_S16MSB:
        case AUDIO_S32LSB:
        case AUDIO_S32MSB:
        case AUDIO_F32LSB:
        case AUDIO_F32MSB:
            return true;
        default:
            return false;
    }
}

// A gain of the mixing rule: floor(65536 * product + 0.5), product in 0 ... 1.
Sint32 Gain(double product) {
    // Full level gives 65536, half gives 32768, and 0.3 gives floor(19660.8 + 0.5) = 19661. The
    // callers' clamped inputs keep the result within 0 ... 65536, which the 32-bit products below
    // depend on.
    return static_cast<Sint32>(std::floor(65536.0 * product + 0.5));
}

float Unit(float value) {  // 0 ... 1, NaN as 0
    // NaN needs its own test because std::clamp compares false both ways and would hand it back,
    // and a NaN gain has no valid integer conversion.
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

float Pan(float value) {  // -1 ... 1, NaN as 0
    return std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
}

// The silence of one sample in `format`, as its bytes in memory.
void SilenceOf(SDL_AudioFormat format, Uint8* sample) {
    const int size = SDL_AUDIO_BITSIZE(format) / 8;
    std::memset(sample, 0, static_cast<std::size_t>(size));
    if (!SDL_AUDIO_ISSIGNED(format)) {  // U8 and U16: the middle of the range
        sample[format == AUDIO_U16MSB ? 0 : size - 1] = 0x80;
    }
}

// Converts `bytes` bytes of whole frames by SDL_AudioStream to signed 16-bit samples of
// `toChannels` at `toRate`: exactly ConvertedFrames(frames, rate, toRate) frames, into a new[]
// array at *out (*frames). SDL 2.26's stream keeps back the end of a resampled sound at its
// flush; silence after the sound pushes the end out, and what comes after the stated length is
// dropped. Without resampling the stream's output is taken whole: the same length. Returns the
// reason, empty on success.
std::string ConvertSamples(const void* data, std::size_t bytes, SDL_AudioFormat format,
                           int channelCount, int frameRate, int toChannels, int toRate,
                           Sint16** out, int* outFrames) {
    if (!RateInRange(frameRate)) {
        return RateReason(frameRate);
    }
    const std::size_t frameBytes = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(format) / 8) *
                                   static_cast<std::size_t>(channelCount);
    const std::uint64_t want = ConvertedFrames(bytes / frameBytes, frameRate, toRate);
    if (want > static_cast<std::uint64_t>(CSound::kMaxFrames)) {
        return Format("longer than %lld frames", CSound::kMaxFrames);
    }
    const std::size_t perFrame = static_cast<std::size_t>(toChannels);  // samples
    const std::size_t wanted = static_cast<std::size_t>(want) * perFrame;
    Sint16* samples = new (std::nothrow) Sint16[std::max<std::size_t>(wanted, 1)];
    if (samples == nullptr) {
        return "out of memory";
    }
    if (frameRate == toRate && format == AUDIO_S16SYS && channelCount == toChannels) {
        std::memcpy(samples, data, bytes);  // already the format asked for: kept exactly
        *out = samples;
        *outFrames = static_cast<int>(want);
        return "";
    }
    SDL_AudioStream* stream =
        sdl.NewAudioStream(format, static_cast<Uint8>(channelCount), frameRate, AUDIO_S16SYS,
                           static_cast<Uint8>(toChannels), toRate);
    if (stream == nullptr) {
        delete[] samples;
        return std::string("cannot convert it: ") + sdl.GetError();
    }
    std::string failed;
    std::size_t have = 0;  // samples in `samples`
    Sint16 spill[4096];    // what the stream gives beyond the stated length, dropped
    // Takes what the stream holds.
    const auto drain = [&] {
        for (int available; failed.empty() && (available = sdl.AudioStreamAvailable(stream)) > 0;) {
            const std::size_t room = wanted - have;
            Sint16* to = room > 0 ? samples + have : spill;
            const std::size_t take = std::min(static_cast<std::size_t>(available) / sizeof(Sint16),
                                              room > 0 ? room : sizeof spill / sizeof spill[0]);
            const int got = sdl.AudioStreamGet(stream, to, static_cast<int>(take * sizeof(Sint16)));
            if (got < 0) {
                failed = std::string("cannot convert it: ") + sdl.GetError();
                return;
            }
            if (room > 0) {
                have += static_cast<std::size_t>(got) / sizeof(Sint16);
            }
            if (got == 0) {
                return;
            }
        }
    };
    const Uint8* from = static_cast<const Uint8*>(data);
    // One piece where it fits in an int: SDL 2.26's stream resamples pieces put one after
    // another differently from the same frames put at once (other samples, another length).
    const std::size_t piece = frameBytes * (std::size_t{1 << 30} / frameBytes);
    for (std::size_t at = 0; failed.empty() && at < bytes; at += piece) {
        const std::size_t length = std::min(piece, bytes - at);
        if (sdl.AudioStreamPut(stream, from + at, static_cast<int>(length)) != 0) {
            failed = std::string("cannot convert it: ") + sdl.GetError();
        }
        drain();
    }
    if (frameRate != toRate) {
        // Silence for the stream's resampler to reach past the end: its filter's length in
        // frames on both sides of the conversion, and more.
        Uint8 silence[8 * 8];
        Uint8 sample[8];
        SilenceOf(format, sample);
        const std::size_t sampleBytes = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(format) / 8);
        for (std::size_t i = 0; i + sampleBytes <= sizeof silence; i += sampleBytes) {
            std::memcpy(silence + i, sample, sampleBytes);
        }
        const std::size_t padFrames =
            1024 + static_cast<std::size_t>(ConvertedFrames(1024, toRate, frameRate));
        CGrowing<Uint8> pad;
        if (!pad.Reserve(padFrames * frameBytes)) {
            failed = "out of memory";
        }
        for (std::size_t i = 0; failed.empty() && i < padFrames * frameBytes / sampleBytes; ++i) {
            std::memcpy(pad.data + i * sampleBytes, silence, sampleBytes);
        }
        if (failed.empty() &&
            sdl.AudioStreamPut(stream, pad.data, static_cast<int>(padFrames * frameBytes)) != 0) {
            failed = std::string("cannot convert it: ") + sdl.GetError();
        }
        drain();
    }
    if (failed.empty() && sdl.AudioStreamFlush(stream) != 0) {
        failed = std::string("cannot convert it: ") + sdl.GetError();
    }
    drain();
    sdl.FreeAudioStream(stream);
    if (!failed.empty()) {
        delete[] samples;
        return failed;
    }
    std::fill(samples + have, samples + wanted, Sint16{0});  // never short; silence if it were
    *out = samples;
    *outFrames = static_cast<int>(want);
    return "";
}

}  // namespace

// The mixers a freed sound stops ------------------------------------------------------------------

namespace {

// Every CMixer alive, `audio`'s among them. Made on first use, so that it exists before any
// global mixer and outlives them all.
struct CMixerList {
    std::mutex lock;
    std::vector<CMixer*> mixers;
};

CMixerList& Mixers() {
    static CMixerList* list = new CMixerList;  // never destroyed: global mixers outlive exit
    return *list;
}

}  // namespace

// CSound ---------------------------------------------------------------------------------------

CSound::CSound(CSound&& other) noexcept
    : samples(other.samples),
      frames(other.frames),
      channels(other.channels),
      rate(other.rate),
      copy(other.copy),
      copyFrames(other.copyFrames),
      copyChannels(other.copyChannels),
      copyRate(other.copyRate) {
    other.samples = nullptr;
    other.frames = other.channels = other.rate = 0;
    other.copy = nullptr;
    other.copyFrames = other.copyChannels = other.copyRate = 0;
}

CSound& CSound::operator=(CSound&& other) noexcept {
    if (this != &other) {
        Adopt(other.samples, other.frames, other.channels, other.rate);
        copy = other.copy;
        copyFrames = other.copyFrames;
        copyChannels = other.copyChannels;
        copyRate = other.copyRate;
        other.samples = nullptr;
        other.frames = other.channels = other.rate = 0;
        other.copy = nullptr;
        other.copyFrames = other.copyChannels = other.copyRate = 0;
    }
    return *this;
}

void CSound::Destroy() {
    FreeCopy();
    if (samples == nullptr) {
        return;
    }
    CMixer::StopEverywhere(samples, nullptr);  // no mixer may read the samples once they are freed
    delete[] samples;
    samples = nullptr;
    frames = channels = rate = 0;
}

void CSound::FreeCopy() const {
    if (copy != nullptr) {
        CMixer::StopEverywhere(copy, nullptr);
        delete[] copy;
        copy = nullptr;
        copyFrames = copyChannels = copyRate = 0;
    }
}

const Sint16* CSound::SamplesFor(int frameRate, int channelCount, int* frameCount) const {
    if (samples == nullptr) {
        return nullptr;
    }
    if (frameRate == rate && channelCount == channels) {
        *frameCount = frames;
        return samples;
    }
    if (copy == nullptr || copyRate != frameRate || copyChannels != channelCount) {
        FreeCopy();
        Sint16* converted = nullptr;
        int convertedFrames = 0;
        const std::string failed = ConvertSamples(
            samples, static_cast<std::size_t>(frames) * channels * sizeof(Sint16), AUDIO_S16SYS,
            channels, rate, channelCount, frameRate, &converted, &convertedFrames);
        if (!failed.empty()) {
            return nullptr;
        }
        copy = converted;
        copyFrames = convertedFrames;
        copyChannels = channelCount;
        copyRate = frameRate;
    }
    *frameCount = copyFrames;
    return copy;
}

void CSound::Adopt(Sint16* data, int frameCount, int channelCount, int frameRate) {
    // The old samples go only now, when the caller has its new array ready; that is how a failed
    // load leaves the sound as it was. `data` must not be the array this sound already holds,
    // since it would be freed here.
    Destroy();
    samples = data;
    frames = frameCount;
    channels = channelCount;
    rate = frameRate;
}

bool CSound::LoadWav(const char* path, std::string* reason) {
    if (path == nullptr) {
        return Fail(reason, "(null)", "no path given");
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return Fail(reason, path, std::string("cannot open it: ") + std::strerror(errno));
    }
    // In pieces, each checked as it arrives: a header that declares too much, or no WAV file at
    // all, is refused before the rest is read.
    CGrowing<Uint8> bytes;
    CWavHeader header;
    std::string refused;
    bool noMemory = false;
    for (;;) {
        const std::uint64_t limit = CWavHeader::ReadLimit(bytes.data, bytes.size);
        if (bytes.size >= limit) {
            break;
        }
        // Small pieces until the data chunk's header has come: a pipe holding no more than the
        // header answers without waiting for the rest.
        const std::uint64_t most = header.SawData() ? 65536 : 512;
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(most, limit - bytes.size));
        if (!bytes.Reserve(bytes.size + piece)) {
            noMemory = true;
            break;
        }
        const std::size_t got = std::fread(bytes.data + bytes.size, 1, piece, file);
        bytes.size += got;
        refused = header.Feed(bytes.data, bytes.size, audio.GetRate());
        if (got == 0 || !refused.empty()) {
            break;
        }
    }
    const bool readError = refused.empty() && std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (readError) {
        return Fail(reason, path, std::string("cannot read it: ") + std::strerror(error));
    }
    if (!refused.empty()) {
        return Fail(reason, path, refused);
    }
    if (noMemory) {
        return Fail(reason, path, "out of memory");
    }
    if (bytes.size > static_cast<std::size_t>(kMaxFileBytes)) {
        return Fail(reason, path, Format("larger than %lld bytes", kMaxFileBytes));
    }
    return LoadWavBytes(bytes.data, bytes.size, path, reason);
}

bool CSound::LoadWavFromMemory(const void* data, std::size_t size, std::string* reason) {
    // Null with a size of 0 is let through: CheckFraming tests the size first and refuses it
    // without touching the pointer.
    if (data == nullptr && size != 0) {
        return Fail(reason, "WAV data", "no data given");
    }
    // Besides bounding the work, this limit of 2^30 keeps the size within the int that
    // LoadWavBytes passes to SDL.
    if (size > static_cast<std::size_t>(kMaxFileBytes)) {
        return Fail(reason, "WAV data", Format("larger than %lld bytes", kMaxFileBytes));
    }
    return LoadWavBytes(static_cast<const Uint8*>(data), size, "WAV data", reason);
}

bool CSound::LoadWavBytes(const Uint8* bytes, std::size_t size, const char* name,
                          std::string* reason) {
    const std::string framing = CheckFraming(bytes, size);
    if (!framing.empty()) {
        return Fail(reason, name, framing);
    }
    const std::string declared = CWavHeader().Feed(bytes, size, audio.GetRate());
    if (!declared.empty()) {
        return Fail(reason, name, declared);
    }
    SDL_RWops* source = sdl.RWFromConstMem(bytes, static_cast<int>(size));
    if (source == nullptr) {
        return Fail(reason, name, sdl.GetError());
    }
    SDL_AudioSpec wav;
    Uint8* decoded = nullptr;
    Uint32 length = 0;
    if (sdl.LoadWAV_RW(source, 1, &wav, &decoded, &length) == nullptr) {
        return Fail(reason, name, sdl.GetError());
    }
    const bool ok = Convert(decoded, length, wav.format, wav.channels, wav.freq, name, reason);
    sdl.FreeWAV(decoded);
    return ok;
}

bool CSound::Create(const void* data, std::size_t bytes, SDL_AudioFormat format, int channelCount,
                    int frameRate, std::string* reason) {
    if (!KnownFormat(format)) {
        return Fail(reason, "samples", Format("unknown sample format 0x%04llx", format));
    }
    if (channelCount < 1 || channelCount > 8) {
        return Fail(reason, "samples",
                    Format("%lld channels (1 to 8 are converted)", channelCount));
    }
    if (!RateInRange(frameRate)) {
        return Fail(reason, "samples", RateReason(frameRate));
    }
    if (data == nullptr && bytes != 0) {
        return Fail(reason, "samples", "no data given");
    }
    return Convert(data, bytes, format, channelCount, frameRate, "samples", reason);
}

bool CSound::Convert(const void* data, std::size_t bytes, SDL_AudioFormat format, int channelCount,
                     int frameRate, const char* name, std::string* reason) {
    const std::size_t frameBytes = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(format) / 8) *
                                   static_cast<std::size_t>(channelCount);
    if (frameBytes == 0 || bytes % frameBytes != 0) {
        return Fail(reason, name,
                    Format("%lld bytes are not whole frames of %lld bytes",
                           static_cast<long long>(bytes), static_cast<long long>(frameBytes)));
    }
    if (bytes == 0) {
        return Fail(reason, name, "no samples");
    }
    const int targetRate = audio.GetRate();
    const int targetChannels = audio.GetChannels();
    Sint16* converted = nullptr;
    int frameCount = 0;
    const std::string failed = ConvertSamples(data, bytes, format, channelCount, frameRate,
                                              targetChannels, targetRate, &converted, &frameCount);
    if (!failed.empty()) {
        return Fail(reason, name, failed);
    }
    Adopt(converted, frameCount, targetChannels, targetRate);
    return true;
}

bool CSound::CreateTone(Wave wave, double frequency, double seconds, double volume,
                        std::string* reason) {
    const int targetRate = audio.GetRate();
    const int targetChannels = audio.GetChannels();
    if (wave != kSquare && wave != kTriangle && wave != kSaw && wave != kNoise) {
        return Fail(reason, "tone", Format("unknown wave %lld", static_cast<long long>(wave)));
    }
    // The condition is written as a negated range so that NaN, for which every comparison is
    // false, is refused too; the length and volume tests do the same. The upper bound leaves at
    // least two frames to each cycle.
    if (!(frequency > 0.0 && frequency <= targetRate / 2.0)) {
        return Fail(reason, "tone",
                    "a frequency of " + Number(frequency) + " Hz (above 0, up to " +
                        std::to_string(targetRate / 2) + ")");
    }
    if (!(seconds > 0.0 && seconds <= kMaxToneSeconds)) {
        return Fail(reason, "tone",
                    "a length of " + Number(seconds) + " s (above 0, up to " +
                        Number(kMaxToneSeconds) + ")");
    }
    if (!(volume >= 0.0 && volume <= 1.0)) {
        return Fail(reason, "tone", "a volume of " + Number(volume) + " (0 to 1)");
    }
    // The longest case, 60 s at 192000 Hz, is 11,520,000 frames, which fits an int. At 48000 Hz,
    // 0.00001 s is 0.48 frames, rounds to 0 and is refused.
    const long frameCount = std::lround(seconds * targetRate);
    if (frameCount < 1) {
        return Fail(reason, "tone", "shorter than one frame");
    }
    const int n = static_cast<int>(frameCount);
    Sint16* out = new (std::nothrow) Sint16[static_cast<std::size_t>(n) * targetChannels];
    if (out == nullptr) {
        return Fail(reason, "tone", "out of memory");
    }
    // At 48000 Hz a fade is 240 frames. Limiting it to half the tone keeps the two fades from
    // overlapping, and makes it 0 for a single frame.
    const int fade = std::min(static_cast<int>(std::lround(kFadeSeconds * targetRate)), n / 2);
    unsigned noise = 1;  // the shift register
    long long step = 0;  // floor(i * frequency / rate) where the register last stepped
    for (int i = 0; i < n; ++i) {
        // The phase is worked out afresh from `i` instead of being added up, so rounding errors do
        // not build up and pull a long tone off pitch.
        const double cycles = i * frequency / targetRate;
        const double phase = cycles - std::floor(cycles);
        double value = 0.0;
        switch (wave) {
            case kSquare:
                value = phase < 0.5 ? 1.0 : -1.0;
                break;
            case kTriangle:
                // The three pieces meet without a jump: phase 0.25 gives 1, 0.5 gives 0, 0.75
                // gives -1, and the last piece climbs back to 0 for the next cycle.
                value = phase < 0.25   ? 4.0 * phase
                        : phase < 0.75 ? 2.0 - 4.0 * phase
                                       : 4.0 * phase - 4.0;
                break;
            case kSaw:
                value = 2.0 * phase - 1.0;
                break;
            case kNoise: {
                const long long now = static_cast<long long>(std::floor(cycles));
                // The accepted frequencies add at most half a cycle a frame, so this runs at most
                // once per frame. From 1, the first step sets bit 15 to give 0x8001 and shifts it
                // to 0x4000, turning the output from +1 to -1.
                for (; step < now; ++step) {
                    noise ^= ((noise ^ noise >> 1) & 1u) << 15;
                    noise >>= 1;
                }
                value = (noise & 1u) != 0 ? 1.0 : -1.0;
                break;
            }
        }
        double envelope = 1.0;
        // Guards the divisions below when the tone is too short for a fade. With 1000 frames and a
        // fade of 240, frame 0 gets 0, frame 120 gets 0.5 and frame 999 gets 0.
        if (fade > 0) {
            envelope = std::min(
                {1.0, static_cast<double>(i) / fade, static_cast<double>(n - 1 - i) / fade});
        }
        // Scaling by 32767 rather than 32768 lets both +1 and -1 fit in 16 bits.
        const Sint16 sample = static_cast<Sint16>(std::lround(32767.0 * volume * envelope * value));
        for (int c = 0; c < targetChannels; ++c) {
            out[static_cast<std::size_t>(i) * targetChannels + c] = sample;
        }
    }
    Adopt(out, n, targetChannels, targetRate);
    return true;
}

// CMixer ---------------------------------------------------------------------------------------

void CMixer::StopEverywhere(const Sint16* data, const CMusic* of) {
    CMixerList& list = Mixers();
    std::lock_guard<std::mutex> hold(list.lock);
    for (CMixer* m : list.mixers) {
        if (m->onDevice) {
            audio.Lock();
        }
        if (data != nullptr) {
            m->StopSamples(data);
        }
        if (of != nullptr) {
            m->StopMusicOf(of);
        }
        if (m->onDevice) {
            audio.Unlock();
        }
    }
}

CMixer::CMixer() {
    Register();
}

CMixer::CMixer(const CMixer& other)
    : currentStream(other.currentStream),
      masterVolume(other.masterVolume),
      rate(other.rate),
      channels(other.channels),
      lastId(other.lastId),
      mixedFrames(other.mixedFrames) {
    std::copy(other.voices, other.voices + kVoices, voices);
    std::copy(other.streams, other.streams + kMusicStreams, streams);
    Register();
}

CMixer& CMixer::operator=(const CMixer& other) {
    std::copy(other.voices, other.voices + kVoices, voices);
    std::copy(other.streams, other.streams + kMusicStreams, streams);
    currentStream = other.currentStream;
    masterVolume = other.masterVolume;
    rate = other.rate;
    channels = other.channels;
    lastId = other.lastId;
    mixedFrames = other.mixedFrames;
    return *this;
}

CMixer::~CMixer() {
    CMixerList& list = Mixers();
    std::lock_guard<std::mutex> hold(list.lock);
    list.mixers.erase(std::remove(list.mixers.begin(), list.mixers.end(), this), list.mixers.end());
}

void CMixer::Register() {
    CMixerList& list = Mixers();
    std::lock_guard<std::mutex> hold(list.lock);
    list.mixers.push_back(this);
}

void CMixer::Reset(int frameRate, int channelCount) {
    StopAll();
    StopMusicOf(nullptr);
    rate = frameRate;
    channels = channelCount == 1 ? 1 : 2;
}

int CMixer::Find(int voice) const {
    for (int i = 0; i < kVoices && voice != kNoVoice; ++i) {
        // Voices are found by id, not by slot, so an old number does not reach a newer sound that
        // has since taken the same slot.
        if (voices[i].samples != nullptr && voices[i].id == voice) {
            return i;
        }
    }
    return -1;
}

bool CMixer::IsPlaying(int voice) const {
    return Find(voice) >= 0;
}

int CMixer::CountPlaying() const {
    int count = 0;
    for (const Voice& v : voices) {
        count += v.samples != nullptr ? 1 : 0;
    }
    return count;
}

int CMixer::Play(const CSound& sound, float volume, float pan) {
    return Start(sound, volume, pan, false);
}

int CMixer::Loop(const CSound& sound, float volume, float pan) {
    return Start(sound, volume, pan, true);
}

int CMixer::Start(const CSound& sound, float volume, float pan, bool loop) {
    if (!sound.HasSamples() || sound.GetFrames() < 1) {
        return kNoVoice;
    }
    Voice* free = nullptr;
    for (Voice& v : voices) {
        if (v.samples == nullptr) {
            free = &v;
            break;
        }
    }
    if (free == nullptr) {
        return kNoVoice;
    }
    int frameCount = 0;
    const Sint16* data = sound.SamplesFor(rate, channels, &frameCount);
    if (data == nullptr || frameCount < 1) {
        return kNoVoice;
    }
    lastId = lastId == 0x7FFFFFFF ? 1 : lastId + 1;
    Voice& v = *free;
    v = Voice();
    v.samples = data;
    v.frames = frameCount;
    v.volume = Unit(volume);
    v.pan = Pan(pan);
    v.loop = loop;
    v.id = lastId;
    return v.id;
}

void CMixer::SetVolume(int voice, float volume) {
    const int i = Find(voice);
    if (i >= 0) {
        voices[i].volume = Unit(volume);
    }
}

void CMixer::SetPan(int voice, float pan) {
    const int i = Find(voice);
    if (i >= 0) {
        voices[i].pan = Pan(pan);
    }
}

void CMixer::SetPitch(int voice, double ratio) {
    const int i = Find(voice);
    if (i < 0) {
        return;
    }
    const double r = std::isnan(ratio) ? 1.0 : std::clamp(ratio, kMinPitch, kMaxPitch);
    Voice& v = voices[i];
    v.step = std::llround(65536.0 * r);
    if (v.step == 65536) {
        v.position &= ~std::int64_t{0xFFFF};  // back to whole frames: exactly the sound
    }
}

int CMixer::FadeLength(double ms) const {
    if (!(ms > 0.0)) {
        return 0;
    }
    return static_cast<int>(std::min(std::llround(ms * rate / 1000.0), 0x7FFFFFFFLL));
}

void CMixer::FadeOut(int voice, double ms) {
    const int i = Find(voice);
    if (i < 0) {
        return;
    }
    const int n = FadeLength(ms);
    if (n < 1) {
        voices[i] = Voice();
        return;
    }
    voices[i].fadeFrames = n;
    voices[i].fadeDone = 0;
}

void CMixer::Stop(int voice) {
    const int i = Find(voice);
    if (i >= 0) {
        voices[i] = Voice();
    }
}

void CMixer::StopAll() {
    for (Voice& v : voices) {
        v = Voice();
    }
}

void CMixer::StopSamples(const Sint16* data) {
    for (Voice& v : voices) {
        // The search goes on after a match, since several voices may be playing the same array.
        if (data != nullptr && v.samples == data) {
            v = Voice();
        }
    }
}

void CMixer::SetMasterVolume(float volume) {
    masterVolume = Unit(volume);
}

// Music streams ---------------------------------------------------------------------------------

CMixer::Stream* CMixer::Current() {
    if (currentStream < 0 || streams[currentStream].music == nullptr) {
        return nullptr;
    }
    return &streams[currentStream];
}

void CMixer::PlayMusic(CMusic& music, float volume, bool loop) {
    int slot = -1;
    for (int i = 0; i < kMusicStreams; ++i) {
        Stream& s = streams[i];
        const bool fadingOut = s.music != nullptr && s.fadeFrames > 0 && !s.fadeIn;
        if (s.music != nullptr && (!fadingOut || s.music == &music)) {
            s = Stream();  // replaced: only music fading out plays on beside the new
        }
        if (s.music == nullptr && slot < 0) {
            slot = i;
        }
    }
    if (slot < 0 || !music.IsOpen()) {
        currentStream = -1;
        return;
    }
    music.Prepare(rate, channels);
    Stream& s = streams[slot];
    s = Stream();
    s.music = &music;
    s.volume = Unit(volume);
    s.loop = loop;
    currentStream = slot;
}

void CMixer::StopMusic() {
    if (Stream* s = Current()) {
        *s = Stream();
    }
    currentStream = -1;
}

void CMixer::PauseMusic() {
    if (Stream* s = Current()) {
        s->paused = true;
    }
}

void CMixer::ResumeMusic() {
    if (Stream* s = Current()) {
        s->paused = false;
    }
}

void CMixer::FadeMusicIn(double ms) {
    if (Stream* s = Current()) {
        const int n = FadeLength(ms);
        s->fadeFrames = n;
        s->fadeDone = 0;
        s->fadeIn = n > 0;
    }
}

void CMixer::FadeMusicOut(double ms) {
    if (Stream* s = Current()) {
        const int n = FadeLength(ms);
        if (n < 1) {
            *s = Stream();
        } else {
            s->fadeFrames = n;
            s->fadeDone = 0;
            s->fadeIn = false;
        }
    }
    currentStream = -1;
}

void CMixer::SetMusicVolume(float volume) {
    if (Stream* s = Current()) {
        s->volume = Unit(volume);
    }
}

bool CMixer::IsMusicPlaying() const {
    for (const Stream& s : streams) {
        if (s.music != nullptr) {
            return true;
        }
    }
    return false;
}

void CMixer::StopMusicOf(const CMusic* of) {
    for (Stream& s : streams) {
        if (s.music != nullptr && (of == nullptr || s.music == of)) {
            s = Stream();
        }
    }
}

// Mixing -----------------------------------------------------------------------------------------

void CMixer::Mix(Sint16* out, int frameCount) {
    for (int done = 0; done < frameCount;) {
        // `sum` has room for kChunkFrames frames, so longer requests are split: 2500 frames become
        // 1024, 1024 and 452.
        const int n = std::min(kChunkFrames, frameCount - done);
        MixChunk(out + static_cast<std::ptrdiff_t>(done) * channels, n);
        done += n;
    }
    // The clock counts silent frames as well. The test keeps a negative count from turning into a
    // huge unsigned one.
    if (frameCount > 0) {
        mixedFrames += static_cast<Uint64>(frameCount);
    }
}

void CMixer::MixChunk(Sint16* out, int frameCount) {
    const int count = frameCount * channels;
    std::memset(sum, 0, static_cast<std::size_t>(count) * sizeof sum[0]);
    for (Voice& v : voices) {
        if (v.samples != nullptr) {
            MixVoice(v, frameCount);
        }
    }
    for (Stream& s : streams) {
        if (s.music != nullptr && !s.paused) {
            MixStream(s, frameCount);
        }
    }
    kernels::ClampToSamples(out, sum, count);
}

void CMixer::MixVoice(Voice& v, int frameCount) {
    const double level = static_cast<double>(v.volume) * masterVolume;
    const double leftSide = std::min(1.0, 1.0 - v.pan);
    const double rightSide = std::min(1.0, 1.0 + v.pan);
    if (v.step == 65536 && (v.position & 0xFFFF) == 0 && v.fadeFrames == 0) {
        // Whole frames at ratio 1: the sound's samples themselves, a run at a time.
        const Sint32 left = Gain(level * leftSide);
        const Sint32 right = Gain(level * rightSide);
        const Sint32 mono = Gain(level);
        int position = static_cast<int>(v.position >> 16);
        for (int done = 0; done < frameCount;) {
            const int n = std::min(frameCount - done, v.frames - position);
            const Sint16* from = v.samples + static_cast<std::ptrdiff_t>(position) * channels;
            if (channels == 2) {
                kernels::AddScaledStereo(sum + 2 * done, from, n, left, right);
            } else {
                kernels::AddScaled(sum + done, from, n, mono);
            }
            done += n;
            position += n;
            if (position == v.frames) {
                if (!v.loop) {
                    v = Voice();
                    return;
                }
                position = 0;
            }
        }
        v.position = std::int64_t{position} << 16;
        return;
    }
    if (v.fadeFrames == 0) {
        MixPitched(v, frameCount, Gain(level * leftSide), Gain(level * rightSide), Gain(level));
        return;
    }
    // Fading: frame by frame, by the pitch and fade rules.
    const std::int64_t end = std::int64_t{v.frames} << 16;
    Sint32 left = Gain(level * leftSide);
    Sint32 right = Gain(level * rightSide);
    Sint32 mono = Gain(level);
    const Sint16* s = v.samples;
    const int ch = channels;
    for (int k = 0; k < frameCount; ++k) {
        if (v.position >= end) {
            if (!v.loop) {
                v = Voice();
                return;
            }
            v.position %= end;
        }
        if (v.fadeFrames > 0) {
            const double a =
                static_cast<double>(v.fadeFrames - v.fadeDone) / static_cast<double>(v.fadeFrames);
            left = Gain(level * leftSide * a);
            right = Gain(level * rightSide * a);
            mono = Gain(level * a);
        }
        const int i = static_cast<int>(v.position >> 16);
        const std::int64_t f = v.position & 0xFFFF;
        const int next = i + 1 < v.frames ? i + 1 : (v.loop ? 0 : i);
        for (int c = 0; c < ch; ++c) {
            const Sint32 a = s[static_cast<std::ptrdiff_t>(i) * ch + c];
            const Sint32 b = s[static_cast<std::ptrdiff_t>(next) * ch + c];
            const Sint32 x = a + static_cast<Sint32>(((b - a) * f) >> 16);
            const Sint32 g = ch == 1 ? mono : (c == 0 ? left : right);
            sum[k * ch + c] += (x * g + 32768) >> 16;
        }
        v.position += v.step;
        if (v.fadeFrames > 0 && ++v.fadeDone == v.fadeFrames) {
            v = Voice();
            return;
        }
    }
}

namespace {

#if defined(QUORVEL_AUDIO_SSE2)
// Two stereo frames of the pitch rule and the gains at once, exactly: with w_a = 65536 - f and
// w_b = f split into high and low bytes, 65536 * a + (b - a) * f = 256 * H + L for the pair sums
// H = a * wh_a + b * wh_b and L = a * wl_a + b * wl_b (each _mm_madd_epi16's), so the sample is
// (H + (L >> 8)) >> 8; with the gain split the same way, (x * g + 32768) >> 16 is
// (x * gh + ((x * gl + 32768) >> 8)) >> 8. Returns the position after the frames.
std::int64_t AddPitchedPairs(Sint32* sum, const Sint16* s, std::int64_t position, std::int64_t step,
                             int pairs, Sint32 left, Sint32 right) {
    const auto split = [](Sint32 g, int shift, int mask) {
        const int l = g >> shift & mask;
        return _mm_set1_epi32(l | l << 16);
    };
    // The gains by lane: left, right, left, right, ...
    const __m128i gh = _mm_unpacklo_epi16(split(left, 8, 0x1FF), split(right, 8, 0x1FF));
    const __m128i gl = _mm_unpacklo_epi16(split(left, 0, 0xFF), split(right, 0, 0xFF));
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i bytes = _mm_set1_epi32(0xFF);
    const __m128i unit = _mm_set1_epi32(65536);
    // Two frames of (a0, b0), (a1, b1) with their weights `w` (wh_a | wh_b << 16 or the low
    // bytes, one 32-bit lane a frame, each twice): the gained samples added to `to`.
    const auto add = [&](Sint32* to, const Sint16* f0, const Sint16* f1, __m128i wh, __m128i wl) {
        const __m128i frames =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f0)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f1)));
        const __m128i ab = _mm_shufflehi_epi16(_mm_shufflelo_epi16(frames, _MM_SHUFFLE(3, 1, 2, 0)),
                                               _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i high = _mm_madd_epi16(ab, wh);
        const __m128i low = _mm_madd_epi16(ab, wl);
        const __m128i x = _mm_srai_epi32(_mm_add_epi32(high, _mm_srai_epi32(low, 8)), 8);
        const __m128i x16 = _mm_packs_epi32(x, x);
        const __m128i xh = _mm_unpacklo_epi16(_mm_mullo_epi16(x16, gh), _mm_mulhi_epi16(x16, gh));
        const __m128i xl = _mm_unpacklo_epi16(_mm_mullo_epi16(x16, gl), _mm_mulhi_epi16(x16, gl));
        const __m128i y =
            _mm_srai_epi32(_mm_add_epi32(xh, _mm_srai_epi32(_mm_add_epi32(xl, half), 8)), 8);
        __m128i* at = reinterpret_cast<__m128i*>(to);
        _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), y));
    };
    // The fractions of four frames at a time, moved on by four steps.
    const int s32 = static_cast<int>(step & 0xFFFF);
    __m128i f = _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(position & 0xFFFF)),
                                            _mm_set_epi32(3 * s32, 2 * s32, s32, 0)),
                              _mm_set1_epi32(0xFFFF));
    const __m128i four = _mm_set1_epi32(4 * s32);
    const __m128i fraction = _mm_set1_epi32(0xFFFF);
    int k = 0;
    for (; k + 2 <= pairs; k += 2) {
        const __m128i wa = _mm_sub_epi32(unit, f);
        const __m128i wh =
            _mm_or_si128(_mm_srli_epi32(wa, 8), _mm_slli_epi32(_mm_srli_epi32(f, 8), 16));
        const __m128i wl =
            _mm_or_si128(_mm_and_si128(wa, bytes), _mm_slli_epi32(_mm_and_si128(f, bytes), 16));
        const Sint16* p0 = s + (position >> 16) * 2;
        const Sint16* p1 = s + ((position + step) >> 16) * 2;
        const Sint16* p2 = s + ((position + 2 * step) >> 16) * 2;
        const Sint16* p3 = s + ((position + 3 * step) >> 16) * 2;
        add(sum + 4 * k, p0, p1, _mm_unpacklo_epi32(wh, wh), _mm_unpacklo_epi32(wl, wl));
        add(sum + 4 * k + 4, p2, p3, _mm_unpackhi_epi32(wh, wh), _mm_unpackhi_epi32(wl, wl));
        position += 4 * step;
        f = _mm_and_si128(_mm_add_epi32(f, four), fraction);
    }
    for (; k < pairs; ++k) {  // a last pair
        const int f0 = static_cast<int>(position & 0xFFFF);
        const int f1 = static_cast<int>((position + step) & 0xFFFF);
        const auto pair = [](int g, int shift, int mask) {
            return ((65536 - g) >> shift & mask) | (g >> shift & mask) << 16;
        };
        const int h0 = pair(f0, 8, 0x1FF), h1 = pair(f1, 8, 0x1FF);
        const int l0 = pair(f0, 0, 0xFF), l1 = pair(f1, 0, 0xFF);
        add(sum + 4 * k, s + (position >> 16) * 2, s + ((position + step) >> 16) * 2,
            _mm_set_epi32(h1, h1, h0, h0), _mm_set_epi32(l1, l1, l0, l0));
        position += 2 * step;
    }
    return position;
}
#endif

// `n` frames read at `step` from `position` by the pitch rule, every one with a next frame within
// the sound (i + 1 < frames), added by the gains; returns the position after them.
template <int kChannels>
std::int64_t AddPitchedRun(Sint32* sum, const Sint16* s, std::int64_t position, std::int64_t step,
                           int n, Sint32 left, Sint32 right) {
#if defined(QUORVEL_AUDIO_SSE2)
    if (kChannels == 2 && n >= 2) {
        position = AddPitchedPairs(sum, s, position, step, n / 2, left, right);
        sum += (n / 2) * 4;
        n -= (n / 2) * 2;
    }
#endif
    for (int k = 0; k < n; ++k) {
        const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(position >> 16) * kChannels;
        const std::int64_t f = position & 0xFFFF;
        const std::int64_t a0 = s[i];
        const Sint32 x0 = static_cast<Sint32>(a0 + (((s[i + kChannels] - a0) * f) >> 16));
        sum[k * kChannels] += (x0 * left + 32768) >> 16;
        if (kChannels == 2) {
            const std::int64_t a1 = s[i + 1];
            const Sint32 x1 = static_cast<Sint32>(a1 + (((s[i + 3] - a1) * f) >> 16));
            sum[k * 2 + 1] += (x1 * right + 32768) >> 16;
        }
        position += step;
    }
    return position;
}

}  // namespace

void CMixer::MixPitched(Voice& v, int frameCount, Sint32 left, Sint32 right, Sint32 mono) {
    const std::int64_t end = std::int64_t{v.frames} << 16;
    const std::int64_t last = std::int64_t{v.frames - 1} << 16;  // from here the next wraps
    const int ch = channels;
    for (int done = 0; done < frameCount;) {
        if (v.position >= end) {
            if (!v.loop) {
                v = Voice();
                return;
            }
            v.position %= end;
        }
        if (v.position < last) {  // a run of frames whose next frame is the following one
            const std::int64_t room = (last - v.position + v.step - 1) / v.step;
            const int n = static_cast<int>(std::min<std::int64_t>(frameCount - done, room));
            v.position = ch == 2 ? AddPitchedRun<2>(sum + 2 * done, v.samples, v.position, v.step,
                                                    n, left, right)
                                 : AddPitchedRun<1>(sum + done, v.samples, v.position, v.step, n,
                                                    mono, mono);
            done += n;
            continue;
        }
        // The last frame: its next is the first (a loop) or itself.
        const int i = static_cast<int>(v.position >> 16);
        const std::int64_t f = v.position & 0xFFFF;
        const int next = v.loop ? 0 : i;
        for (int c = 0; c < ch; ++c) {
            const Sint32 a = v.samples[static_cast<std::ptrdiff_t>(i) * ch + c];
            const Sint32 b = v.samples[static_cast<std::ptrdiff_t>(next) * ch + c];
            const Sint32 x = a + static_cast<Sint32>(((b - a) * f) >> 16);
            const Sint32 g = ch == 1 ? mono : (c == 0 ? left : right);
            sum[done * ch + c] += (x * g + 32768) >> 16;
        }
        v.position += v.step;
        ++done;
    }
}

void CMixer::MixStream(Stream& s, int frameCount) {
    const int got = s.music->Read(musicPiece, frameCount, s.loop);
    const double level = static_cast<double>(s.volume) * masterVolume;
    Sint32 gain = Gain(level);
    if (s.fadeFrames == 0) {  // one gain for the whole piece
        kernels::AddScaled(sum, musicPiece, got * channels, gain);
        s.mixed += static_cast<Uint64>(got);
        if (got < frameCount) {
            s = Stream();
        }
        return;
    }
    for (int k = 0; k < got; ++k) {
        if (s.fadeFrames > 0) {
            const double a = s.fadeIn ? static_cast<double>(s.fadeDone) / s.fadeFrames
                                      : static_cast<double>(s.fadeFrames - s.fadeDone) /
                                            static_cast<double>(s.fadeFrames);
            gain = Gain(level * a);
        }
        for (int c = 0; c < channels; ++c) {
            const Sint32 x = musicPiece[k * channels + c];
            sum[k * channels + c] += gain == 65536 ? x : (x * gain + 32768) >> 16;
        }
        if (s.fadeFrames > 0 && ++s.fadeDone == s.fadeFrames) {
            if (!s.fadeIn) {
                s.music->Rewind();  // the unplayed rest is dropped: the next play starts over
                s = Stream();
                return;
            }
            s.fadeFrames = 0;
            gain = Gain(level);
        }
    }
    s.mixed += static_cast<Uint64>(got);
    if (got < frameCount) {  // the music ended
        s = Stream();
    }
}

// CAudio ---------------------------------------------------------------------------------------

CAudio::CAudio() {
    mixer.onDevice = true;
}

bool CAudio::Init(std::string* reason) {
    return Init(kDefaultRate, kDefaultChannels, kDefaultFrames, reason);
}

bool CAudio::Init(int frameRate, int channelCount, int frames, std::string* reason) {
    const bool powerOfTwo = frames > 0 && (frames & (frames - 1)) == 0;
    if (frameRate < kMinRate || frameRate > kMaxRate || channelCount < 1 || channelCount > 2 ||
        frames < kMinFrames || frames > kMaxFrames || !powerOfTwo) {
        char text[112];
        std::snprintf(text, sizeof text, "Invalid format %d Hz, %d channels, %d frames", frameRate,
                      channelCount, frames);
        sdl.Fatal("CAudio::Init", text);
    }
    Destroy();
    bufferFrames = frames;
    mixer.Reset(frameRate, channelCount);
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (reason != nullptr) {
            *reason = sdl.GetError();
        }
        return false;
    }
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = frameRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channelCount);
    want.samples = static_cast<Uint16>(frames);
    want.callback = Callback;
    want.userdata = this;
    SDL_AudioSpec have;
    device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        if (reason != nullptr) {
            *reason = sdl.GetError();
        }
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    sdl.PauseAudioDevice(device, 0);
    return true;
}

void SDLCALL CAudio::Callback(void* userdata, Uint8* stream, int len) {
    CAudio& self = *static_cast<CAudio*>(userdata);
    // Opened with no format changes allowed: the stream is signed 16-bit in the asked channels.
    self.mixer.Mix(
        reinterpret_cast<Sint16*>(stream),
        len / static_cast<int>(sizeof(Sint16) * static_cast<unsigned>(self.mixer.GetChannels())));
}

namespace {

// f(mixer) under the device's lock, so that the audio thread sees the mixer before or after it,
// never in between; `none` without a device.
template <typename R, typename F>
R WithMixerLocked(SDL_AudioDeviceID device, CMixer& mixer, R none, F f) {
    if (device == 0) {
        return none;
    }
    sdl.LockAudioDevice(device);
    // The result is copied out while the lock is still held, so it belongs to one moment between
    // buffers. Work done in `f` should stay short, because the audio thread waits for it.
    const R result = f(mixer);
    sdl.UnlockAudioDevice(device);
    return result;
}

// The same for an f that returns nothing: nothing happens without a device.
template <typename F>
void WithMixerLocked(SDL_AudioDeviceID device, CMixer& mixer, F f) {
    if (device != 0) {
        sdl.LockAudioDevice(device);
        f(mixer);
        sdl.UnlockAudioDevice(device);
    }
}

}  // namespace

bool CAudio::IsPlaying(int voice) {
    return WithMixerLocked(device, mixer, false, [voice](CMixer& m) { return m.IsPlaying(voice); });
}

int CAudio::CountPlaying() {
    return WithMixerLocked(device, mixer, 0, [](CMixer& m) { return m.CountPlaying(); });
}

Uint64 CAudio::GetMixedFrames() {
    // The typed zero makes the helper return Uint64; a plain 0 would make it int and cut the clock
    // off after 2^31 frames.
    return WithMixerLocked(device, mixer, Uint64{0}, [](CMixer& m) { return m.GetMixedFrames(); });
}

int CAudio::Play(const CSound& sound, float volume, float pan) {
    if (device != 0) {
        int frameCount = 0;
        (void)sound.SamplesFor(mixer.GetRate(), mixer.GetChannels(),
                               &frameCount);  // outside the lock
    }
    return WithMixerLocked(device, mixer, int{CMixer::kNoVoice},
                           [&](CMixer& m) { return m.Play(sound, volume, pan); });
}

int CAudio::Loop(const CSound& sound, float volume, float pan) {
    if (device != 0) {
        int frameCount = 0;
        (void)sound.SamplesFor(mixer.GetRate(), mixer.GetChannels(), &frameCount);
    }
    return WithMixerLocked(device, mixer, int{CMixer::kNoVoice},
                           [&](CMixer& m) { return m.Loop(sound, volume, pan); });
}

void CAudio::SetVolume(int voice, float volume) {
    WithMixerLocked(device, mixer, [=](CMixer& m) { m.SetVolume(voice, volume); });
}

void CAudio::SetPan(int voice, float pan) {
    WithMixerLocked(device, mixer, [=](CMixer& m) { m.SetPan(voice, pan); });
}

void CAudio::SetPitch(int voice, double ratio) {
    WithMixerLocked(device, mixer, [=](CMixer& m) { m.SetPitch(voice, ratio); });
}

void CAudio::FadeOut(int voice, double ms) {
    WithMixerLocked(device, mixer, [=](CMixer& m) { m.FadeOut(voice, ms); });
}

void CAudio::PlayMusic(CMusic& music, float volume, bool loop) {
    WithMixerLocked(device, mixer, [&](CMixer& m) { m.PlayMusic(music, volume, loop); });
}

void CAudio::StopMusic() {
    WithMixerLocked(device, mixer, [](CMixer& m) { m.StopMusic(); });
}

void CAudio::PauseMusic() {
    WithMixerLocked(device, mixer, [](CMixer& m) { m.PauseMusic(); });
}

void CAudio::ResumeMusic() {
    WithMixerLocked(device, mixer, [](CMixer& m) { m.ResumeMusic(); });
}

void CAudio::FadeMusicIn(double ms) {
    WithMixerLocked(device, mixer, [=](CMixer& m) { m.FadeMusicIn(ms); });
}

void CAudio::FadeMusicOut(double ms) {
    WithMixerLocked(device, mixer, [=](CMixer& m) { m.FadeMusicOut(ms); });
}

void CAudio::SetMusicVolume(float volume) {
    WithMixerLocked(device, mixer, [=](CMixer& m) { m.SetMusicVolume(volume); });
}

bool CAudio::IsMusicPlaying() {
    return WithMixerLocked(device, mixer, false, [](CMixer& m) { return m.IsMusicPlaying(); });
}

void CAudio::Lock() {
    if (device != 0) {
        sdl.LockAudioDevice(device);
    }
}

void CAudio::Unlock() {
    if (device != 0) {
        sdl.UnlockAudioDevice(device);
    }
}

void CAudio::Stop(int voice) {
    WithMixerLocked(device, mixer, [voice](CMixer& m) { m.Stop(voice); });
}

void CAudio::StopAll() {
    WithMixerLocked(device, mixer, [](CMixer& m) { m.StopAll(); });
}

void CAudio::StopSound(const CSound& sound) {
    if (sound.HasSamples()) {
        WithMixerLocked(device, mixer, [&](CMixer& m) {
            m.StopSamples(sound.samples);
            m.StopSamples(sound.copy);
        });
    }
}

void CAudio::SetMasterVolume(float volume) {
    // Kept without a device too, for the next one.
    if (device == 0) {
        // With no device there is no audio thread to guard against, so the mixer can be changed
        // without the lock.
        mixer.SetMasterVolume(volume);
    }
    WithMixerLocked(device, mixer, [volume](CMixer& m) { m.SetMasterVolume(volume); });
}

void CAudio::Pause() {
    if (device != 0) {
        // A paused device no longer calls Mix, and that alone keeps the voices' positions and the
        // clock where they are; the mixer itself knows nothing of pausing.
        sdl.PauseAudioDevice(device, 1);
        paused = true;
    }
}

void CAudio::Resume() {
    if (device != 0) {
        sdl.PauseAudioDevice(device, 0);
        paused = false;
    }
}

void CAudio::Destroy() {
    if (device == 0) {
        return;
    }
    // After an SDL_Quit the program made itself the device is gone already.
    if (sdl.WasInit(SDL_INIT_AUDIO) != 0) {
        sdl.CloseAudioDevice(device);
    }
    sdl.QuitSubSystem(SDL_INIT_AUDIO);  // the hold Init took, whatever SDL's state
    device = 0;
    paused = false;
    mixer.StopAll();
    mixer.StopMusicOf(nullptr);
}
