// The audio tests' references: WAV files built byte by byte, the mixing rule and the tones
// computed sample by sample from their stated formulas, and a disk-driver device whose output
// file is read back. No POSIX: the same header serves the Windows build under Wine.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio.h"

namespace qvtest {

using Bytes = std::vector<Uint8>;
using Samples = std::vector<Sint16>;

// WAV files --------------------------------------------------------------------------------------

inline void PutLE(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<Uint8>(value >> (8 * i)));
    }
}

// A chunk: its four-letter id, its length and its payload, padded to an even size.
inline Bytes Chunk(const char* id, const Bytes& payload) {
    Bytes out(id, id + 4);
    PutLE(out, payload.size(), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

// "RIFF", the size of what follows, "WAVE", then the chunks in order.
inline Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes body{'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    Bytes out{'R', 'I', 'F', 'F'};
    PutLE(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A 16-byte fmt payload: format tag, channels, rate, byte rate, block align, bits per sample.
inline Bytes Fmt(int tag, int channels, int rate, int bits) {
    Bytes out;
    const int block = channels * bits / 8;
    PutLE(out, static_cast<std::uint64_t>(tag), 2);
    PutLE(out, static_cast<std::uint64_t>(channels), 2);
    PutLE(out, static_cast<std::uint64_t>(rate), 4);
    PutLE(out, static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(block), 4);
    PutLE(out, static_cast<std::uint64_t>(block), 2);
    PutLE(out, static_cast<std::uint64_t>(bits), 2);
    return out;
}

// The 40-byte WAVE_FORMAT_EXTENSIBLE payload whose subformat is `tag`.
inline Bytes FmtExtensible(int tag, int channels, int rate, int bits) {
    Bytes out = Fmt(0xFFFE, channels, rate, bits);
    PutLE(out, 22, 2);                                // extension size
    PutLE(out, static_cast<std::uint64_t>(bits), 2);  // valid bits
    PutLE(out, channels == 1 ? 0x4 : 0x3, 4);         // channel mask
    PutLE(out, static_cast<std::uint64_t>(tag), 2);   // the subformat GUID
    const Uint8 rest[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    out.insert(out.end(), rest, rest + 14);
    return out;
}

inline Bytes Wav(const Bytes& fmt, const Bytes& data) {
    return Riff({Chunk("fmt ", fmt), Chunk("data", data)});
}

// 16-bit samples as the little-endian bytes of a data chunk.
inline Bytes LE16(const Samples& samples) {
    Bytes out;
    for (Sint16 s : samples) {
        PutLE(out, static_cast<Uint16>(s), 2);
    }
    return out;
}

// Samples ----------------------------------------------------------------------------------------

// `count` samples spread over the whole 16-bit range, the extremes included, from a fixed
// seed; the first is never 0, so that where a sound starts shows in the output.
inline Samples Noise(int count, std::uint32_t seed) {
    Samples out(static_cast<size_t>(count));
    std::uint32_t x = seed * 2654435761u + 1u;
    for (int i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        out[static_cast<size_t>(i)] = static_cast<Sint16>(x >> 16);
    }
    const Sint16 extremes[] = {-32768, 32767, -32767, 1, -1};
    for (int i = 0; i < 5 && i + 1 < count; ++i) {
        out[static_cast<size_t>(i + 1)] = extremes[i];
    }
    if (count > 0 && out[0] == 0) {
        out[0] = 12345;
    }
    return out;
}

inline Samples Constant(int count, Sint16 value) {
    return Samples(static_cast<size_t>(count), value);
}

// A sound holding exactly `samples` (frames x channels) at the target format.
inline CSound SoundOf(const Samples& samples) {
    CSound sound;
    std::string reason;
    EXPECT_TRUE(sound.Create(samples.data(), samples.size() * sizeof(Sint16), AUDIO_S16SYS,
                             audio.GetChannels(), audio.GetRate(), &reason))
        << reason;
    return sound;
}

// Makes (rate, channels) the target format of sounds, as an Init on SDL's dummy driver leaves
// it, with no device left open.
inline void UseFormat(int rate, int channels) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string reason;
    EXPECT_TRUE(audio.Init(rate, channels, 1024, &reason)) << reason;
    audio.Destroy();
    audio.SetMasterVolume(1.0f);
    ASSERT_EQ(audio.GetRate(), rate);
    ASSERT_EQ(audio.GetChannels(), channels);
}

// What SDL_AudioStream makes of `bytes` in `format`: the conversion the sounds promise.
inline Samples SdlConverted(const void* bytes, size_t size, SDL_AudioFormat format, int channels,
                            int rate, int toChannels, int toRate) {
    SDL_AudioStream* stream =
        SDL_NewAudioStream(format, static_cast<Uint8>(channels), rate, AUDIO_S16SYS,
                           static_cast<Uint8>(toChannels), toRate);
    EXPECT_NE(stream, nullptr) << SDL_GetError();
    if (stream == nullptr) {
        return {};
    }
    EXPECT_EQ(SDL_AudioStreamPut(stream, bytes, static_cast<int>(size)), 0) << SDL_GetError();
    EXPECT_EQ(SDL_AudioStreamFlush(stream), 0) << SDL_GetError();
    Samples out(static_cast<size_t>(SDL_AudioStreamAvailable(stream)) / sizeof(Sint16));
    if (!out.empty()) {  // SDL's Get fails on an empty stream
        const int got = SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * 2));
        EXPECT_EQ(got, static_cast<int>(out.size() * 2));
    }
    SDL_FreeAudioStream(stream);
    return out;
}

// The mixing rule
// ----------------------------------------------------------------------------------

struct RefVoice {
    const Samples* samples;  // frames x channels
    float volume;
    float pan;
    bool loop = false;
    int start = 0;  // the output frame where it starts
};

// G = floor(65536 * v * m * side + 0.5) with the inputs clamped as stated.
inline std::int64_t RefGain(float volume, float master, float pan, int channel, int channels) {
    const auto unit = [](float x) {
        return std::isnan(x) ? 0.0 : std::min(1.0, std::max(0.0, double{x}));
    };
    double p = std::isnan(pan) ? 0.0 : std::min(1.0, std::max(-1.0, double{pan}));
    double side = 1.0;
    if (channels == 2) {
        side = channel == 0 ? std::min(1.0, 1.0 - p) : std::min(1.0, 1.0 + p);
    }
    return static_cast<std::int64_t>(
        std::floor(65536.0 * unit(volume) * unit(master) * side + 0.5));
}

// `frames` frames of the voices mixed by the rule: each sample adds s * G / 65536 rounded to the
// nearest integer, halves upwards; the sum clamped to the 16-bit range.
inline Samples RefMix(const std::vector<RefVoice>& voices, float master, int frames, int channels) {
    std::vector<std::int64_t> sum(static_cast<size_t>(frames * channels), 0);
    for (const RefVoice& v : voices) {
        const int length = static_cast<int>(v.samples->size()) / channels;
        for (int f = v.start; f < frames; ++f) {
            int at = f - v.start;
            if (at >= length) {
                if (!v.loop) {
                    break;
                }
                at %= length;
            }
            for (int c = 0; c < channels; ++c) {
                const std::int64_t s = (*v.samples)[static_cast<size_t>(at * channels + c)];
                const std::int64_t g = RefGain(v.volume, master, v.pan, c, channels);
                const double exact = static_cast<double>(s * g) / 65536.0;
                sum[static_cast<size_t>(f * channels + c)] +=
                    static_cast<std::int64_t>(std::floor(exact + 0.5));
            }
        }
    }
    Samples out(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) {
        out[i] = static_cast<Sint16>(
            std::min<std::int64_t>(32767, std::max<std::int64_t>(-32768, sum[i])));
    }
    return out;
}

// The tones' formulas, sample by sample (one channel).
inline Samples RefTone(CSound::Wave wave, double frequency, double seconds, double volume,
                       int rate) {
    const int n = static_cast<int>(std::lround(seconds * rate));
    const int fade = std::min(static_cast<int>(std::lround(0.005 * rate)), n / 2);
    Samples out(static_cast<size_t>(n));
    unsigned reg = 1;
    long long steps = 0;
    for (int i = 0; i < n; ++i) {
        const double cycles = i * frequency / rate;
        const double f = cycles - std::floor(cycles);
        double w = 0;
        if (wave == CSound::kSquare) {
            w = f < 0.5 ? 1 : -1;
        } else if (wave == CSound::kTriangle) {
            w = f < 0.25 ? 4 * f : (f < 0.75 ? 2 - 4 * f : 4 * f - 4);
        } else if (wave == CSound::kSaw) {
            w = 2 * f - 1;
        } else {
            while (steps < static_cast<long long>(std::floor(cycles))) {
                reg ^= ((reg ^ (reg >> 1)) & 1u) << 15;
                reg >>= 1;
                ++steps;
            }
            w = (reg & 1u) ? 1 : -1;
        }
        double a = 1;
        if (fade > 0) {
            a = std::min(1.0, std::min(double(i) / fade, double(n - 1 - i) / fade));
        }
        out[static_cast<size_t>(i)] = static_cast<Sint16>(std::lround(32767.0 * volume * a * w));
    }
    return out;
}

// Comparing sample buffers
// -------------------------------------------------------------------------

// Equal, or the first difference with its place and both values.
inline testing::AssertionResult SameSamples(const Samples& got, const Samples& want, int channels) {
    if (got == want) {
        return testing::AssertionSuccess();
    }
    size_t differing = 0;
    size_t first = std::min(got.size(), want.size());
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        if (got[i] != want[i]) {
            first = std::min(first, i);
            ++differing;
        }
    }
    std::ostringstream out;
    out << got.size() << " samples, expected " << want.size() << "; " << differing
        << " differ in the common part";
    if (first < std::min(got.size(), want.size())) {
        out << "; first at frame " << first / static_cast<size_t>(channels) << " channel "
            << first % static_cast<size_t>(channels) << ": got " << got[first] << ", expected "
            << want[first];
    }
    return testing::AssertionFailure() << out.str();
}

// A device on SDL's disk driver -------------------------------------------------------------------

// Polls `ready` every millisecond until it holds or 20 seconds pass; returns the last answer.
inline bool WaitFor(const std::function<bool()>& ready) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > bound) {
            return ready();
        }
        SDL_Delay(1);
    }
    return true;
}

// audio on SDL's disk driver, which writes every buffer the device plays to a file of its own;
// the file is read back once the device is closed.
class DiskAudioTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        // Unique to this run: several suites may share the temporary directory.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = testing::TempDir() + "quorvel-audio-" + name + "-" + std::to_string(stamp) + ".raw";
        SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
        SDL_setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
#if !defined(_WIN32)
        // A buffer every 2 ms: faster than real time. Not on Windows, where SDL 2.26's getenv
        // returns one static buffer for every name, so the driver, which reads the delay after
        // the file's name, would write to a file named after the delay.
        SDL_setenv("SDL_DISKAUDIODELAY", "2", 1);
#endif
        audio.SetMasterVolume(1.0f);  // kept from test to test, like the format
    }
    void TearDown() override {
        audio.Destroy();
        std::remove(path_.c_str());
    }

    // Opens the device; a failure fails the test.
    void Open(int rate = 48000, int channels = 2, int frames = 1024) {
        std::string reason;
        ASSERT_TRUE(audio.Init(rate, channels, frames, &reason)) << reason;
        ASSERT_EQ(audio.GetRate(), rate);
        ASSERT_EQ(audio.GetChannels(), channels);
        ASSERT_EQ(audio.GetBufferFrames(), frames);
    }

    // Closes the device and returns every sample it played.
    Samples Played() {
        audio.Destroy();
        std::ifstream in(path_, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Samples out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<Sint16>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        return out;
    }

    // Waits until `voice` has ended.
    static bool Ends(int voice) {
        return WaitFor([voice] { return !audio.IsPlaying(voice); });
    }
    // Waits until the device has mixed `frames` more frames than it had.
    static bool MixesMore(Uint64 frames) {
        const Uint64 target = audio.GetMixedFrames() + frames;
        return WaitFor([target] { return audio.GetMixedFrames() >= target; });
    }

    std::string path_;
};

// The first frame of `played` that holds anything but silence, or -1.
inline long FirstSound(const Samples& played, int channels) {
    for (size_t i = 0; i < played.size(); ++i) {
        if (played[i] != 0) {
            return static_cast<long>(i / static_cast<size_t>(channels));
        }
    }
    return -1;
}

}  // namespace qvtest
