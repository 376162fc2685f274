#include "audio.h"

#include <algorithm>  // Required for: std::min(), std::max(), std::clamp()
#include <cerrno>     // Required for: errno, the reason a file cannot be read
#include <cmath>      // Required for: std::floor(), std::isnan(), std::lround()
#include <cstdint>    // Required for: std::int64_t
#include <cstdio>     // Required for: fopen(), fread(), snprintf()
#include <cstring>    // Required for: memcpy(), memcmp(), memset(), strerror()
#include <new>        // Required for: std::nothrow

#include "csdl.h"
#include "kernels.h"  // Required for: the mixer's inner loops, chosen for the processor

CAudio audio;

namespace {

// Failure reasons ------------------------------------------------------------------------------

bool Fail(std::string* reason, const char* name, const std::string& message) {
    if (reason != nullptr) {
        *reason = std::string(name) + ": " + message;
    }
    return false;
}

std::string Format(const char* format, long long a, long long b = 0) {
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
        const std::size_t grown = std::max(count, capacity * 2);
        T* fresh = new (std::nothrow) T[grown];
        if (fresh == nullptr) {
            return false;
        }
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
        data = nullptr;
        size = capacity = 0;
        return out;
    }
};

// WAV framing ----------------------------------------------------------------------------------

Uint32 ReadLE32(const Uint8* p) {
    return Uint32{p[0]} | Uint32{p[1]} << 8 | Uint32{p[2]} << 16 | Uint32{p[3]} << 24;
}
Uint16 ReadLE16(const Uint8* p) {
    return static_cast<Uint16>(p[0] | p[1] << 8);
}

std::string ChunkName(const Uint8* id) {
    std::string name = "'";
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id[i]);
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return name + "'";
}

// The checks SDL's loader leaves to its defaults, which accept a truncated file: the RIFF chunk
// must lie within the file, every chunk within the RIFF chunk, and the data chunk of a format
// whose blocks are its sample frames must hold whole frames. Empty message: the framing holds.
std::string CheckFraming(const Uint8* bytes, std::size_t size) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return "not a WAV file (no RIFF WAVE header)";
    }
    const std::uint64_t riffEnd = 8 + std::uint64_t{ReadLE32(bytes + 4)};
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
    if (format != nullptr && formatLength >= 14 && data) {
        Uint16 tag = ReadLE16(format);
        if (tag == 0xFFFE && formatLength >= 26) {  // WAVE_FORMAT_EXTENSIBLE: the subformat's
            tag = ReadLE16(format + 24);            // first two bytes are its format tag
        }
        const Uint16 blockAlign = ReadLE16(format + 12);
        const bool framed = tag == 1 || tag == 3 || tag == 6 || tag == 7;  // PCM, float, A/mu-law
        if (framed && blockAlign != 0 && dataLength % blockAlign != 0) {
            return Format("the data chunk's %lld bytes are not whole sample frames of %lld bytes",
                          dataLength, blockAlign);
        }
    }
    return "";
}

// Conversion -----------------------------------------------------------------------------------

bool KnownFormat(SDL_AudioFormat format) {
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
    return static_cast<Sint32>(std::floor(65536.0 * product + 0.5));
}

float Unit(float value) {  // 0 ... 1, NaN as 0
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

float Pan(float value) {  // -1 ... 1, NaN as 0
    return std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
}

}  // namespace

// CSound ---------------------------------------------------------------------------------------

CSound::CSound(CSound&& other) noexcept
    : samples(other.samples), frames(other.frames), channels(other.channels), rate(other.rate) {
    other.samples = nullptr;
    other.frames = other.channels = other.rate = 0;
}

CSound& CSound::operator=(CSound&& other) noexcept {
    if (this != &other) {
        Adopt(other.samples, other.frames, other.channels, other.rate);
        other.samples = nullptr;
        other.frames = other.channels = other.rate = 0;
    }
    return *this;
}

void CSound::Destroy() {
    if (samples == nullptr) {
        return;
    }
    audio.StopSound(*this);  // the device must not read the samples once they are freed
    delete[] samples;
    samples = nullptr;
    frames = channels = rate = 0;
}

void CSound::Adopt(Sint16* data, int frameCount, int channelCount, int frameRate) {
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
    CGrowing<Uint8> bytes;
    bool tooLarge = false;
    bool noMemory = false;
    for (;;) {
        if (!bytes.Reserve(bytes.size + 65536)) {
            noMemory = true;
            break;
        }
        const std::size_t got = std::fread(bytes.data + bytes.size, 1, 65536, file);
        bytes.size += got;
        if (bytes.size > static_cast<std::size_t>(kMaxFileBytes)) {
            tooLarge = true;
            break;
        }
        if (got == 0) {
            break;
        }
    }
    const bool readError = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (readError) {
        return Fail(reason, path, std::string("cannot read it: ") + std::strerror(error));
    }
    if (tooLarge) {
        return Fail(reason, path, Format("larger than %lld bytes", kMaxFileBytes));
    }
    if (noMemory) {
        return Fail(reason, path, "out of memory");
    }
    return LoadWavBytes(bytes.data, bytes.size, path, reason);
}

bool CSound::LoadWavFromMemory(const void* data, std::size_t size, std::string* reason) {
    if (data == nullptr && size != 0) {
        return Fail(reason, "WAV data", "no data given");
    }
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
    if (frameRate < 1) {
        return Fail(reason, "samples", Format("a rate of %lld frames a second", frameRate));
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
    // About the frames the conversion gives; the exact count is checked again below.
    const double estimate = static_cast<double>(bytes / frameBytes) * targetRate / frameRate;
    if (estimate > kMaxFrames + 1.0) {
        return Fail(reason, name, Format("longer than %lld frames", kMaxFrames));
    }

    SDL_AudioStream* stream =
        sdl.NewAudioStream(format, static_cast<Uint8>(channelCount), frameRate, AUDIO_S16SYS,
                           static_cast<Uint8>(targetChannels), targetRate);
    if (stream == nullptr) {
        return Fail(reason, name, std::string("cannot convert it: ") + sdl.GetError());
    }
    const std::size_t perFrame = static_cast<std::size_t>(targetChannels);  // samples
    CGrowing<Sint16> out;
    bool ok = out.Reserve((static_cast<std::size_t>(estimate) + 1024) * perFrame);
    if (!ok) {
        Fail(reason, name, "out of memory");
    }
    // Drains what the stream holds into `out`, refusing once it exceeds kMaxFrames.
    const auto drain = [&] {
        for (int available; ok && (available = sdl.AudioStreamAvailable(stream)) > 0;) {
            const std::size_t more = static_cast<std::size_t>(available) / sizeof(Sint16);
            if ((out.size + more) / perFrame > static_cast<std::size_t>(kMaxFrames)) {
                ok = Fail(reason, name, Format("longer than %lld frames", kMaxFrames));
                return;
            }
            if (!out.Reserve(out.size + more)) {
                ok = Fail(reason, name, "out of memory");
                return;
            }
            const int got = sdl.AudioStreamGet(stream, out.data + out.size,
                                               static_cast<int>(more * sizeof(Sint16)));
            if (got < 0) {
                ok = Fail(reason, name, std::string("cannot convert it: ") + sdl.GetError());
                return;
            }
            out.size += static_cast<std::size_t>(got) / sizeof(Sint16);
        }
    };
    const Uint8* from = static_cast<const Uint8*>(data);
    const std::size_t piece = frameBytes * 16384;  // whole frames, well inside an int
    for (std::size_t at = 0; ok && at < bytes; at += piece) {
        const std::size_t length = std::min(piece, bytes - at);
        if (sdl.AudioStreamPut(stream, from + at, static_cast<int>(length)) != 0) {
            ok = Fail(reason, name, std::string("cannot convert it: ") + sdl.GetError());
        }
        drain();
    }
    if (ok && sdl.AudioStreamFlush(stream) != 0) {
        ok = Fail(reason, name, std::string("cannot convert it: ") + sdl.GetError());
    }
    drain();
    sdl.FreeAudioStream(stream);
    if (!ok) {
        return false;
    }
    const std::size_t frameCount = out.size / perFrame;
    if (frameCount == 0) {
        return Fail(reason, name, "no samples after conversion");
    }
    // The array may hold a little more than the frames: it is the sound's all the same.
    Adopt(out.Release(), static_cast<int>(frameCount), targetChannels, targetRate);
    return true;
}

bool CSound::CreateTone(Wave wave, double frequency, double seconds, double volume,
                        std::string* reason) {
    const int targetRate = audio.GetRate();
    const int targetChannels = audio.GetChannels();
    if (wave != kSquare && wave != kTriangle && wave != kSaw && wave != kNoise) {
        return Fail(reason, "tone", Format("unknown wave %lld", static_cast<long long>(wave)));
    }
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
    const long frameCount = std::lround(seconds * targetRate);
    if (frameCount < 1) {
        return Fail(reason, "tone", "shorter than one frame");
    }
    const int n = static_cast<int>(frameCount);
    Sint16* out = new (std::nothrow) Sint16[static_cast<std::size_t>(n) * targetChannels];
    if (out == nullptr) {
        return Fail(reason, "tone", "out of memory");
    }
    const int fade = std::min(static_cast<int>(std::lround(kFadeSeconds * targetRate)), n / 2);
    unsigned noise = 1;  // the shift register
    long long step = 0;  // floor(i * frequency / rate) where the register last stepped
    for (int i = 0; i < n; ++i) {
        const double cycles = i * frequency / targetRate;
        const double phase = cycles - std::floor(cycles);
        double value = 0.0;
        switch (wave) {
            case kSquare:
                value = phase < 0.5 ? 1.0 : -1.0;
                break;
            case kTriangle:
                value = phase < 0.25   ? 4.0 * phase
                        : phase < 0.75 ? 2.0 - 4.0 * phase
                                       : 4.0 * phase - 4.0;
                break;
            case kSaw:
                value = 2.0 * phase - 1.0;
                break;
            case kNoise: {
                const long long now = static_cast<long long>(std::floor(cycles));
                for (; step < now; ++step) {
                    noise ^= ((noise ^ noise >> 1) & 1u) << 15;
                    noise >>= 1;
                }
                value = (noise & 1u) != 0 ? 1.0 : -1.0;
                break;
            }
        }
        double envelope = 1.0;
        if (fade > 0) {
            envelope = std::min(
                {1.0, static_cast<double>(i) / fade, static_cast<double>(n - 1 - i) / fade});
        }
        const Sint16 sample = static_cast<Sint16>(std::lround(32767.0 * volume * envelope * value));
        for (int c = 0; c < targetChannels; ++c) {
            out[static_cast<std::size_t>(i) * targetChannels + c] = sample;
        }
    }
    Adopt(out, n, targetChannels, targetRate);
    return true;
}

// CMixer ---------------------------------------------------------------------------------------

void CMixer::Reset(int frameRate, int channelCount) {
    StopAll();
    rate = frameRate;
    channels = channelCount == 1 ? 1 : 2;
}

int CMixer::Find(int voice) const {
    for (int i = 0; i < kVoices && voice != kNoVoice; ++i) {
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
    if (!sound.HasSamples() || sound.GetFrames() < 1 || sound.GetRate() != rate ||
        sound.GetChannels() != channels) {
        return kNoVoice;
    }
    for (Voice& v : voices) {
        if (v.samples == nullptr) {
            lastId = lastId == 0x7FFFFFFF ? 1 : lastId + 1;
            v.samples = sound.GetSamples();
            v.frames = sound.GetFrames();
            v.position = 0;
            v.volume = Unit(volume);
            v.pan = Pan(pan);
            v.loop = loop;
            v.id = lastId;
            return v.id;
        }
    }
    return kNoVoice;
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
        if (data != nullptr && v.samples == data) {
            v = Voice();
        }
    }
}

void CMixer::SetMasterVolume(float volume) {
    masterVolume = Unit(volume);
}

void CMixer::Mix(Sint16* out, int frameCount) {
    for (int done = 0; done < frameCount;) {
        const int n = std::min(kChunkFrames, frameCount - done);
        MixChunk(out + static_cast<std::ptrdiff_t>(done) * channels, n);
        done += n;
    }
    if (frameCount > 0) {
        mixedFrames += static_cast<Uint64>(frameCount);
    }
}

void CMixer::MixChunk(Sint16* out, int frameCount) {
    const int count = frameCount * channels;
    std::memset(sum, 0, static_cast<std::size_t>(count) * sizeof sum[0]);
    for (Voice& v : voices) {
        if (v.samples == nullptr) {
            continue;
        }
        const double level = static_cast<double>(v.volume) * masterVolume;
        const Sint32 left = Gain(level * std::min(1.0, 1.0 - v.pan));
        const Sint32 right = Gain(level * std::min(1.0, 1.0 + v.pan));
        const Sint32 mono = Gain(level);
        for (int done = 0; done < frameCount;) {
            const int n = std::min(frameCount - done, v.frames - v.position);
            const Sint16* from = v.samples + static_cast<std::ptrdiff_t>(v.position) * channels;
            if (channels == 2) {
                kernels::AddScaledStereo(sum + 2 * done, from, n, left, right);
            } else {
                kernels::AddScaled(sum + done, from, n, mono);
            }
            done += n;
            v.position += n;
            if (v.position == v.frames) {
                if (!v.loop) {
                    v = Voice();
                    break;
                }
                v.position = 0;
            }
        }
    }
    kernels::ClampToSamples(out, sum, count);
}

// CAudio ---------------------------------------------------------------------------------------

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
    return WithMixerLocked(device, mixer, Uint64{0}, [](CMixer& m) { return m.GetMixedFrames(); });
}

int CAudio::Play(const CSound& sound, float volume, float pan) {
    return WithMixerLocked(device, mixer, int{CMixer::kNoVoice},
                           [&](CMixer& m) { return m.Play(sound, volume, pan); });
}

int CAudio::Loop(const CSound& sound, float volume, float pan) {
    return WithMixerLocked(device, mixer, int{CMixer::kNoVoice},
                           [&](CMixer& m) { return m.Loop(sound, volume, pan); });
}

void CAudio::Stop(int voice) {
    WithMixerLocked(device, mixer, [voice](CMixer& m) { m.Stop(voice); });
}

void CAudio::StopAll() {
    WithMixerLocked(device, mixer, [](CMixer& m) { m.StopAll(); });
}

void CAudio::StopSound(const CSound& sound) {
    if (sound.HasSamples()) {
        WithMixerLocked(device, mixer, [&](CMixer& m) { m.StopSamples(sound.GetSamples()); });
    }
}

void CAudio::SetMasterVolume(float volume) {
    // Kept without a device too, for the next one.
    if (device == 0) {
        mixer.SetMasterVolume(volume);
    }
    WithMixerLocked(device, mixer, [volume](CMixer& m) { m.SetMasterVolume(volume); });
}

void CAudio::Pause() {
    if (device != 0) {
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
}
