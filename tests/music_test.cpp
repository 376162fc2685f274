// Music streamed as it plays: Ogg Vorbis files encoded in the test by libvorbisenc reach SDL's
// disk driver exactly as libvorbisfile's ov_read decodes them; loops without a seam; seeking and
// the position; fades, the music volume and a cross-fade of two streams against the stated
// ramps; WAV music; memory that stays flat over an hour of music; every truncation of a valid
// file refused or played as a prefix; bad files refused with their reasons.
#include <gtest/gtest.h>
#if defined(__linux__)
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio.h"
#include "audio_reference.h"
#include "music.h"
#include "ogg_reference.h"

namespace {
#include "chord_ogg.inc"
}  // namespace

namespace {

using qvtest::Bytes;
using qvtest::DiskAudioTest;
using qvtest::OggFile;
using qvtest::SameSamples;
using qvtest::Samples;

// Two files made once: three seconds and two seconds of 48 kHz stereo.
const OggFile& Song() {
    static const OggFile file = qvtest::MakeOgg(3.0, 2, 48000, 0);
    return file;
}
const OggFile& Other() {
    static const OggFile file = qvtest::MakeOgg(2.0, 2, 48000, 1);
    return file;
}

// A file name of its own in the temporary directory.
std::string TempPath(const char* name) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return testing::TempDir() + "quorvel-" + name + "-" + std::to_string(stamp);
}

Samples MixFrames(CMixer& mixer, int frames) {
    Samples out(static_cast<size_t>(frames * mixer.GetChannels()));
    mixer.Mix(out.data(), frames);
    return out;
}

Samples Cat(Samples a, const Samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `frames` frames of `samples` from frame `from`, wrapping around (a loop).
Samples Looped(const Samples& samples, int channels, long from, long frames) {
    const long length = static_cast<long>(samples.size()) / channels;
    Samples out;
    for (long f = 0; f < frames; ++f) {
        const long at = (from + f) % length;
        for (int c = 0; c < channels; ++c) {
            out.push_back(samples[static_cast<size_t>(at * channels + c)]);
        }
    }
    return out;
}

// The music rule: frame k of `samples` times the gain floor(65536 * v * ramp(k) + 0.5).
Samples Ramped(const Samples& samples, int channels, double volume,
               const std::function<double(long)>& ramp) {
    Samples out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const long k = static_cast<long>(i) / channels;
        const std::int64_t g =
            static_cast<std::int64_t>(std::floor(65536.0 * (volume * ramp(k)) + 0.5));
        out[i] = static_cast<Sint16>((samples[i] * g + 32768) >> 16);
    }
    return out;
}

// The frame of `played` where `want` starts on a buffer's first frame, or -1.
long FindAtBuffer(const Samples& played, const Samples& want, int channels, int buffer = 1024) {
    const size_t compare = std::min<size_t>(want.size(), 4096);
    for (size_t at = 0; at + compare <= played.size();
         at += static_cast<size_t>(buffer * channels)) {
        if (std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(compare),
                       played.begin() + static_cast<std::ptrdiff_t>(at))) {
            return static_cast<long>(at) / channels;
        }
    }
    return -1;
}

// On the device ----------------------------------------------------------------------------------

class MusicDeviceTest : public DiskAudioTest {};

// At volume 1 and the device's format the device gets exactly ov_read's samples, from a buffer's
// first frame, then silence; the music then stands at its start.
TEST_F(MusicDeviceTest, PlaysExactlyOvReadsSamples) {
    const OggFile& song = Song();
    ASSERT_GT(song.Frames(), 140000);
    CMusic music;
    std::string reason;
    ASSERT_TRUE(music.OpenFromMemory(song.bytes.data(), song.bytes.size(), &reason)) << reason;
    EXPECT_EQ(music.GetRate(), 48000);
    EXPECT_EQ(music.GetChannels(), 2);
    EXPECT_EQ(music.GetFrames(), song.Frames());
    EXPECT_DOUBLE_EQ(music.GetDurationSeconds(), song.Frames() / 48000.0);
    Open();
    audio.Pause();
    audio.PlayMusic(music);
    audio.Resume();
    EXPECT_TRUE(audio.IsMusicPlaying());
    ASSERT_TRUE(qvtest::WaitFor([] { return !audio.IsMusicPlaying(); }));
    EXPECT_EQ(music.GetPositionSeconds(), 0.0) << "after its end the music stands at its start";
    const Samples played = Played();
    const long start = FindAtBuffer(played, song.decoded, 2);
    ASSERT_GE(start, 0) << "the music's first samples never reached the device on a buffer";
    Samples expected(played.size(), 0);
    ASSERT_GE(played.size(), static_cast<size_t>(start * 2) + song.decoded.size());
    std::copy(song.decoded.begin(), song.decoded.end(), expected.begin() + start * 2);
    EXPECT_TRUE(SameSamples(played, expected, 2));
}

// A looped music goes from its last frame to its first with nothing between, loop after loop.
TEST_F(MusicDeviceTest, ALoopIsSeamlessAcrossThreeLoops) {
    const OggFile& song = Other();
    CMusic music;
    ASSERT_TRUE(music.OpenFromMemory(song.bytes.data(), song.bytes.size()));
    Open();
    audio.Pause();
    audio.PlayMusic(music, 1.0f, true);
    audio.Resume();
    ASSERT_TRUE(MixesMore(static_cast<Uint64>(song.Frames()) * 3 + 30000));
    audio.StopMusic();
    const Samples played = Played();
    const long start = FindAtBuffer(played, song.decoded, 2);
    ASSERT_GE(start, 0);
    const long three = 3L * song.Frames() + 10000;
    ASSERT_GE(played.size(), static_cast<size_t>((start + three) * 2));
    const Samples got(played.begin() + start * 2, played.begin() + (start + three) * 2);
    EXPECT_TRUE(SameSamples(got, Looped(song.decoded, 2, 0, three), 2));
}

// A fade in from the first frame at volume 0.5, then a fade out that ends the music, each
// starting together with the buffer after the calls.
TEST_F(MusicDeviceTest, FadesAndTheMusicVolumeFollowTheirRamps) {
    const OggFile& song = Song();
    CMusic music;
    ASSERT_TRUE(music.OpenFromMemory(song.bytes.data(), song.bytes.size()));
    Open();
    audio.Pause();
    audio.PlayMusic(music, 0.5f);
    audio.FadeMusicIn(100);  // 4,800 frames
    const Uint64 began = audio.GetMixedFrames();
    audio.Resume();
    ASSERT_TRUE(MixesMore(20000));
    audio.Pause();
    audio.SetMusicVolume(0.8f);
    audio.FadeMusicOut(50);  // 2,400 frames at the new volume
    const Uint64 fading = audio.GetMixedFrames();
    audio.Resume();
    ASSERT_TRUE(qvtest::WaitFor([] { return !audio.IsMusicPlaying(); }));
    const Samples played = Played();
    const long frames = static_cast<long>(fading - began);
    const Samples first(song.decoded.begin(), song.decoded.begin() + frames * 2);
    const Samples in = Ramped(
        first, 2, 0.5, [](long k) { return k < 4800 ? static_cast<double>(k) / 4800 : 1.0; });
    // The fade in starts at gain 0: find where the music starts by its frames after the ramp's
    // first buffer.
    long start = -1;
    for (size_t at = 0; at + 4096 <= played.size(); at += 2048) {
        if (std::equal(in.begin(), in.begin() + 4096, played.begin() + static_cast<long>(at))) {
            start = static_cast<long>(at) / 2;
            break;
        }
    }
    ASSERT_GE(start, 0) << "the faded-in music was not found on a buffer";
    ASSERT_TRUE(SameSamples(
        Samples(played.begin() + start * 2, played.begin() + (start + frames) * 2), in, 2))
        << "the fade in at volume 0.5";
    // The paused buffers between are silence; the fade out follows them.
    long second = start + frames;
    while (static_cast<size_t>((second + 1024) * 2) <= played.size() &&
           std::all_of(played.begin() + second * 2, played.begin() + (second + 1024) * 2,
                       [](Sint16 x) { return x == 0; })) {
        second += 1024;
    }
    const Samples rest(song.decoded.begin() + frames * 2,
                       song.decoded.begin() + (frames + 2400) * 2);
    const Samples out =
        Ramped(rest, 2, 0.8, [](long k) { return static_cast<double>(2400 - k) / 2400; });
    ASSERT_GE(played.size(), static_cast<size_t>((second + 2400) * 2));
    EXPECT_TRUE(SameSamples(
        Samples(played.begin() + second * 2, played.begin() + (second + 2400) * 2), out, 2))
        << "the fade out at volume 0.8";
    EXPECT_TRUE(std::all_of(played.begin() + (second + 2400) * 2, played.end(), [](Sint16 x) {
        return x == 0;
    })) << "silence after the fade out";
}

// FadeMusicOut, PlayMusic, FadeMusicIn between Pause and Resume: the first music ramps down while
// the second ramps up beside it, summed by the mixing rule.
TEST_F(MusicDeviceTest, TwoStreamsCrossFade) {
    const OggFile& a = Song();
    const OggFile& b = Other();
    CMusic first, second;
    ASSERT_TRUE(first.OpenFromMemory(a.bytes.data(), a.bytes.size()));
    ASSERT_TRUE(second.OpenFromMemory(b.bytes.data(), b.bytes.size()));
    Open();
    audio.Pause();
    audio.PlayMusic(first);
    const Uint64 began = audio.GetMixedFrames();
    audio.Resume();
    ASSERT_TRUE(MixesMore(10000));
    audio.Pause();
    const Uint64 switched = audio.GetMixedFrames();
    audio.FadeMusicOut(200);  // 9,600 frames
    audio.PlayMusic(second);
    audio.FadeMusicIn(200);
    audio.Resume();
    ASSERT_TRUE(MixesMore(30000));
    EXPECT_TRUE(audio.IsMusicPlaying());
    audio.StopMusic();
    const Samples played = Played();
    const long start = FindAtBuffer(played, a.decoded, 2);
    ASSERT_GE(start, 0);
    const long before = static_cast<long>(switched - began);
    long at = start + before;
    while (std::all_of(played.begin() + at * 2, played.begin() + (at + 1024) * 2,
                       [](Sint16 x) { return x == 0; })) {
        at += 1024;  // the paused buffers
    }
    const long n = 9600;
    const Samples down =
        Ramped(Samples(a.decoded.begin() + before * 2, a.decoded.begin() + (before + n) * 2), 2,
               1.0, [](long k) { return static_cast<double>(9600 - k) / 9600; });
    const Samples up =
        Ramped(Samples(b.decoded.begin(), b.decoded.begin() + 20000 * 2), 2, 1.0,
               [](long k) { return k < 9600 ? static_cast<double>(k) / 9600 : 1.0; });
    Samples want = up;
    for (size_t i = 0; i < down.size(); ++i) {
        want[i] = static_cast<Sint16>(std::clamp(down[i] + up[i], -32768, 32767));
    }
    ASSERT_GE(played.size(), static_cast<size_t>((at + 20000) * 2));
    EXPECT_TRUE(
        SameSamples(Samples(played.begin() + at * 2, played.begin() + (at + 20000) * 2), want, 2));
}

// On a mixer alone ------------------------------------------------------------------------------

// Seek moves to the frame round(seconds * rate); the position follows what the mixer takes.
TEST(MusicMixerTest, SeekAndPosition) {
    const OggFile& song = Song();
    CMusic music;
    ASSERT_TRUE(music.OpenFromMemory(song.bytes.data(), song.bytes.size()));
    CMixer mixer;
    const struct {
        double seconds;
        long frame;
    } cases[] = {{0.5, 24000}, {1.23456, 59259}, {0.0, 0}, {-1.0, 0}, {2.9, 139200}};
    for (const auto& c : cases) {
        ASSERT_TRUE(music.Seek(c.seconds));
        EXPECT_DOUBLE_EQ(music.GetPositionSeconds(), c.frame / 48000.0) << c.seconds;
        mixer.PlayMusic(music);
        const Samples got = MixFrames(mixer, 2000);
        EXPECT_TRUE(SameSamples(got, Looped(song.decoded, 2, c.frame, 2000), 2)) << c.seconds;
        EXPECT_DOUBLE_EQ(music.GetPositionSeconds(), (c.frame + 2000) / 48000.0) << c.seconds;
        mixer.StopMusic();
    }
    // A seek while it plays: the next Mix goes on from there.
    mixer.PlayMusic(music);
    (void)MixFrames(mixer, 1000);
    ASSERT_TRUE(music.Seek(1.0));
    EXPECT_TRUE(SameSamples(MixFrames(mixer, 3000), Looped(song.decoded, 2, 48000, 3000), 2));
    // Past the end: clamped to the end, where the music ends at once.
    ASSERT_TRUE(music.Seek(100.0));
    EXPECT_DOUBLE_EQ(music.GetPositionSeconds(), 0.0);  // the end is the start of a loop
    CMusic closed;
    EXPECT_FALSE(closed.Seek(1.0));
    EXPECT_EQ(closed.GetPositionSeconds(), 0.0);
    EXPECT_EQ(closed.GetDurationSeconds(), 0.0);
}

// A committed Ogg Vorbis file, mixed at its own format, gives ov_read's samples and the FNV-1a
// checksum of Debian's libvorbis on Linux. Not on Windows: the libvorbis cross-built from the
// same source for MinGW-w64 decodes this file to other samples (another checksum, with its CMake
// build's flags or with Debian's), so the Windows build checks ov_read's samples alone.
TEST(MusicMixerTest, ACommittedFileGivesOvReadsSamplesAndItsChecksum) {
    CMusic music;
    std::string reason;
    ASSERT_TRUE(music.OpenFromMemory(kChordOgg, kChordOggLength, &reason)) << reason;
    ASSERT_EQ(music.GetFrames(), 48000);
    CMixer mixer;
    mixer.PlayMusic(music);
    const Samples mixed = MixFrames(mixer, 49000);
    const Samples got(mixed.begin(), mixed.begin() + 96000);
    EXPECT_TRUE(std::all_of(mixed.begin() + 96000, mixed.end(), [](Sint16 x) { return x == 0; }));
    EXPECT_TRUE(
        SameSamples(got, qvtest::DecodeOgg(Bytes(kChordOgg, kChordOgg + kChordOggLength)), 2))
        << "not ov_read's samples";
#if !defined(_WIN32)
    std::uint64_t hash = 1469598103934665603ull;
    for (Sint16 x : got) {
        hash = (hash ^ static_cast<Uint16>(x)) * 1099511628211ull;
    }
    EXPECT_EQ(hash, 0xd0b065c812a0d7a8ull) << "other samples than Debian's libvorbis gives";
#endif
}

// Stopped, a music stands where the mixer left it, and plays on from there; played to its end or
// faded out, it stands at its start.
TEST(MusicMixerTest, WhereAMusicStandsAfterItStops) {
    const OggFile& song = Other();
    CMusic music;
    ASSERT_TRUE(music.OpenFromMemory(song.bytes.data(), song.bytes.size()));
    CMixer mixer;
    mixer.PlayMusic(music);
    const Samples a = MixFrames(mixer, 1500);
    mixer.StopMusic();
    EXPECT_DOUBLE_EQ(music.GetPositionSeconds(), 1500 / 48000.0);
    mixer.PlayMusic(music);
    const Samples b = MixFrames(mixer, 2500);
    EXPECT_TRUE(SameSamples(Cat(a, b), Looped(song.decoded, 2, 0, 4000), 2));
    mixer.FadeMusicOut(10);
    (void)MixFrames(mixer, 1000);
    EXPECT_FALSE(mixer.IsMusicPlaying());
    EXPECT_EQ(music.GetPositionSeconds(), 0.0);
    mixer.PlayMusic(music);
    EXPECT_TRUE(SameSamples(MixFrames(mixer, 1000), Looped(song.decoded, 2, 0, 1000), 2));
}

// Pause holds the music where it is; a music closed while it plays stops at once; so does one
// moved away.
TEST(MusicMixerTest, PauseResumeCloseAndMove) {
    const OggFile& song = Song();
    CMusic music;
    ASSERT_TRUE(music.OpenFromMemory(song.bytes.data(), song.bytes.size()));
    CMixer mixer;
    mixer.PlayMusic(music);
    const Samples a = MixFrames(mixer, 1500);
    mixer.PauseMusic();
    EXPECT_EQ(MixFrames(mixer, 700), Samples(1400, 0));
    EXPECT_TRUE(mixer.IsMusicPlaying()) << "paused music counts";
    mixer.ResumeMusic();
    const Samples b = MixFrames(mixer, 1500);
    Samples both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_TRUE(SameSamples(both, Looped(song.decoded, 2, 0, 3000), 2));
    CMusic moved(std::move(music));
    EXPECT_FALSE(mixer.IsMusicPlaying()) << "a moved music's stream goes on nowhere";
    mixer.PlayMusic(moved);
    (void)MixFrames(mixer, 100);
    moved.Close();
    EXPECT_FALSE(mixer.IsMusicPlaying());
    EXPECT_EQ(MixFrames(mixer, 100), Samples(200, 0));
}

// The conversion rule for music of another format: channels mapped (one to two: both; two to
// one: floor((left + right) / 2); more: the front left and right), then output frame j reads
// source frame i = floor(j * in / out) and the next, f = floor((j * in mod out) * 65536 / out),
// s = a + ((b - a) * f >> 16); played once, ceil(frames * out / in) frames, the last frame's
// next being itself; looped, the first.
Samples RefConvert(const Samples& source, int channels, int rate, int toChannels, int toRate,
                   bool loop, long frames) {
    const long length = static_cast<long>(source.size()) / channels;
    const int right = channels >= 3 ? 2 : (channels == 2 ? 1 : 0);  // Vorbis: L, C, R, ...
    const auto mapped = [&](long frame, int c) -> std::int64_t {
        const std::int64_t l = source[static_cast<size_t>(frame * channels)];
        const std::int64_t r = source[static_cast<size_t>(frame * channels + right)];
        if (toChannels == channels) {
            return source[static_cast<size_t>(frame * channels + c)];
        }
        if (toChannels == 2) {
            return c == 0 ? l : r;
        }
        return (l + r) >> 1;
    };
    Samples out;
    for (long j = 0; j < frames; ++j) {
        const std::uint64_t p = static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(rate);
        long i = static_cast<long>(p / static_cast<std::uint64_t>(toRate));
        if (!loop && i >= length) {
            break;
        }
        const std::int64_t f = static_cast<std::int64_t>(
            (p % static_cast<std::uint64_t>(toRate)) * 65536 / static_cast<std::uint64_t>(toRate));
        i %= length;
        const long next = i + 1 < length ? i + 1 : (loop ? 0 : i);
        for (int c = 0; c < toChannels; ++c) {
            const std::int64_t a = mapped(i, c);
            const std::int64_t b = mapped(next, c);
            out.push_back(static_cast<Sint16>(a + (((b - a) * f) >> 16)));
        }
    }
    return out;
}

struct ConvertCase {
    const char* name;
    int channels, rate;      // the music's
    int toChannels, toRate;  // the mixer's
    bool loop;
};

void PrintTo(const ConvertCase& c, std::ostream* out) {
    *out << c.name;
}

class MusicConversionTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(MusicConversionTest, FollowsTheStatedRuleToTheStatedLength) {
    const ConvertCase& c = GetParam();
    const OggFile song = qvtest::MakeOgg(0.4, c.channels, c.rate, 2);
    CMusic music;
    ASSERT_TRUE(music.OpenFromMemory(song.bytes.data(), song.bytes.size()));
    CMixer mixer;
    mixer.Reset(c.toRate, c.toChannels);
    mixer.PlayMusic(music, 1.0f, c.loop);
    const long length =
        (static_cast<long>(song.Frames()) * c.toRate + c.rate - 1) / c.rate;  // played once
    const long frames = c.loop ? 3 * length : length + 3000;
    Samples got;
    for (long at = 0; at < frames; at += 777) {  // pieces unrelated to the music's
        const Samples piece = MixFrames(mixer, static_cast<int>(std::min(777L, frames - at)));
        got.insert(got.end(), piece.begin(), piece.end());
    }
    Samples want =
        RefConvert(song.decoded, c.channels, c.rate, c.toChannels, c.toRate, c.loop, frames);
    EXPECT_EQ(static_cast<long>(want.size()) / c.toChannels, c.loop ? frames : length);
    want.resize(got.size(), 0);
    EXPECT_TRUE(SameSamples(got, want, c.toChannels));
    EXPECT_EQ(mixer.IsMusicPlaying(), c.loop);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MusicConversionTest,
    testing::Values(ConvertCase{"Mono22050ToStereo48000", 1, 22050, 2, 48000, false},
                    ConvertCase{"Stereo44100ToStereo48000Looped", 2, 44100, 2, 48000, true},
                    ConvertCase{"Stereo48000ToMono22050", 2, 48000, 1, 22050, false},
                    ConvertCase{"ThreeChannelsToStereo", 3, 48000, 2, 48000, false},
                    ConvertCase{"Mono48000ToStereo48000Looped", 1, 48000, 2, 48000, true}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

// WAV music: a 16-bit file of the mixer's format plays exactly as it is, in pieces.
TEST(MusicMixerTest, WavMusicPlaysItsSamplesExactly) {
    const Samples samples = qvtest::Noise(2 * 20000, 51);
    const Bytes file = qvtest::Wav(qvtest::Fmt(1, 2, 48000, 16), qvtest::LE16(samples));
    const std::string path = TempPath("music") + ".wav";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    CMusic music;
    std::string reason;
    ASSERT_TRUE(music.Open(path.c_str(), &reason)) << reason;
    EXPECT_EQ(music.GetFrames(), 20000);
    CMixer mixer;
    mixer.PlayMusic(music, 1.0f, true);
    EXPECT_TRUE(SameSamples(MixFrames(mixer, 50000), Looped(samples, 2, 0, 50000), 2));
    music.Close();
    std::remove(path.c_str());
}

// Bounded memory --------------------------------------------------------------------------------
#if defined(__linux__)  // the resident size from /proc, a sparse file from ftruncate

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// An hour of WAV music (a sparse file of 691 MB), and Ogg music looped for ten minutes: the
// memory after is what it was after the first seconds.
TEST(MusicMemoryTest, AnHourOfMusicKeepsMemoryFlat) {
    const std::string path = TempPath("hour") + ".wav";
    const std::uint64_t frames = 3600ull * 48000;
    {
        Bytes header = qvtest::Wav(qvtest::Fmt(1, 2, 48000, 16), Bytes());
        const std::uint64_t data = frames * 4;
        header[4] = header[5] = header[6] = header[7] = 0;  // to the end of the file
        for (int i = 0; i < 4; ++i) {
            header[40 + i] = static_cast<Uint8>(data >> (8 * i));
        }
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(header.data(), 1, header.size(), out);
        ASSERT_EQ(ftruncate(fileno(out), static_cast<off_t>(header.size() + data)), 0);
        std::fclose(out);
    }
    CMusic wav;
    std::string reason;
    ASSERT_TRUE(wav.Open(path.c_str(), &reason)) << reason;
    EXPECT_EQ(wav.GetDurationSeconds(), 3600.0);
    CMixer mixer;
    mixer.PlayMusic(wav);
    Samples buffer(2 * 4096);
    for (int i = 0; i < 100; ++i) {
        mixer.Mix(buffer.data(), 4096);
    }
    const long early = ResidentKiB();
    while (mixer.IsMusicPlaying()) {
        mixer.Mix(buffer.data(), 4096);
    }
    const long late = ResidentKiB();
    EXPECT_EQ(mixer.GetMixedFrames() / 4096, frames / 4096 + 1);
    EXPECT_LT(late - early, 8 * 1024) << "KiB resident grew over an hour of WAV music";
    wav.Close();
    std::remove(path.c_str());

    const OggFile& song = Other();
    CMusic ogg;
    ASSERT_TRUE(ogg.OpenFromMemory(song.bytes.data(), song.bytes.size()));
    mixer.PlayMusic(ogg, 1.0f, true);
    for (int i = 0; i < 100; ++i) {
        mixer.Mix(buffer.data(), 4096);
    }
    const long before = ResidentKiB();
    for (int i = 0; i < 600 * 48000 / 4096; ++i) {
        mixer.Mix(buffer.data(), 4096);
    }
    EXPECT_TRUE(mixer.IsMusicPlaying());
    EXPECT_LT(ResidentKiB() - before, 8 * 1024) << "KiB resident grew over 300 loops of Ogg music";
}
#endif

// Truncations and bad files -----------------------------------------------------------------------

// Every prefix of a valid file is refused with a one-line reason, or plays a prefix of the
// whole file's samples and ends; nothing else (the sanitized build reports any bad read).
TEST(MusicRefusalTest, EveryTruncationIsRefusedOrPlaysAPrefix) {
    const OggFile song = qvtest::MakeOgg(0.25, 2, 48000, 3);
    int refused = 0, played = 0;
    for (size_t length = 0; length < song.bytes.size(); ++length) {
        const Bytes cut(song.bytes.begin(), song.bytes.begin() + static_cast<long>(length));
        CMusic music;
        std::string reason;
        if (!music.OpenFromMemory(cut.data(), cut.size(), &reason)) {
            ASSERT_EQ(reason.rfind("music data: ", 0), 0u) << reason;
            ASSERT_EQ(reason.find('\n'), std::string::npos) << reason;
            ++refused;
            continue;
        }
        ++played;
        CMixer mixer;
        mixer.PlayMusic(music);
        Samples got;
        for (int i = 0; i < 100 && mixer.IsMusicPlaying(); ++i) {
            const Samples piece = MixFrames(mixer, 1024);
            got.insert(got.end(), piece.begin(), piece.end());
        }
        ASSERT_FALSE(mixer.IsMusicPlaying()) << "cut to " << length << ": it never ended";
        // The mixed frames are a prefix of the whole, then silence.
        size_t same = 0;
        while (same < got.size() && same < song.decoded.size() && got[same] == song.decoded[same]) {
            ++same;
        }
        ASSERT_TRUE(std::all_of(got.begin() + static_cast<long>(same), got.end(),
                                [](Sint16 x) { return x == 0; }))
            << "cut to " << length << ": not a prefix, from sample " << same;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
}

struct BadMusic {
    const char* name;
    Bytes file;
    const char* reason;
};

void PrintTo(const BadMusic& c, std::ostream* out) {
    *out << c.name;
}

std::vector<BadMusic> BadMusics() {
    std::vector<BadMusic> cases;
    cases.push_back({"Empty", Bytes(), "not an Ogg Vorbis or WAV file"});
    cases.push_back({"Text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not an Ogg Vorbis or WAV file"});
    Bytes notVorbis = Song().bytes;
    notVorbis.resize(200);
    for (size_t i = 28; i < notVorbis.size(); ++i) {
        notVorbis[i] = 0x55;  // the first page's packet is no Vorbis header
    }
    cases.push_back({"OggButNotVorbis", notVorbis, "not Vorbis data"});
    const Bytes data = qvtest::LE16(qvtest::Noise(40, 52));
    cases.push_back({"AdpcmWav", qvtest::Wav(qvtest::Fmt(2, 2, 48000, 4), data),
                     "WAV format 2 of 4 bits (music plays 8-, 16-, 24- and 32-bit integer and "
                     "32-bit float)"});
    Bytes cut = qvtest::Wav(qvtest::Fmt(1, 2, 48000, 16), data);
    cut.resize(cut.size() - 6);
    cases.push_back(
        {"TruncatedWav", cut, "truncated: the RIFF chunk declares 116 bytes, 110 are there"});
    cases.push_back({"WavRateTooHigh", qvtest::Wav(qvtest::Fmt(1, 2, 500000, 16), data),
                     "a rate of 500000 frames a second (1000 to 384000)"});
    cases.push_back({"WavNoData",
                     qvtest::Riff({qvtest::Chunk("fmt ", qvtest::Fmt(1, 2, 48000, 16))}),
                     "no data chunk"});
    return cases;
}

class BadMusicTest : public testing::TestWithParam<BadMusic> {};

TEST_P(BadMusicTest, RefusedWithItsReasonAndTheMusicUntouched) {
    const BadMusic& c = GetParam();
    const OggFile& song = Other();
    CMusic music;
    ASSERT_TRUE(music.OpenFromMemory(song.bytes.data(), song.bytes.size()));
    std::string reason;
    EXPECT_FALSE(music.OpenFromMemory(c.file.data(), c.file.size(), &reason));
    EXPECT_EQ(reason, std::string("music data: ") + c.reason);
    EXPECT_EQ(music.GetFrames(), song.Frames()) << "the open music changed";
}

INSTANTIATE_TEST_SUITE_P(Files, BadMusicTest, testing::ValuesIn(BadMusics()),
                         [](const testing::TestParamInfo<BadMusic>& info) {
                             return info.param.name;
                         });

TEST(MusicRefusalTest, AMissingFileNamesItselfAndTheSystemsReason) {
    CMusic music;
    std::string reason;
    const std::string path = testing::TempDir() + "quorvel-no-such-music.ogg";
    EXPECT_FALSE(music.Open(path.c_str(), &reason));
    EXPECT_EQ(reason, path + ": cannot open it: No such file or directory");
    EXPECT_FALSE(music.Open(nullptr, &reason));
    EXPECT_EQ(reason, "(null): no path given");
    EXPECT_FALSE(music.IsOpen());
}

}  // namespace
