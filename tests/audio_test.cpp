// Sound: the mixing rule, loops, stops and volume changes as SDL's disk driver receives them
// (every byte the device plays, written to a file), the same mixes rendered by a CMixer alone,
// WAV files of every format built byte by byte and converted as SDL converts, every truncation
// and bad header refused, samples and tones, ownership, and a machine without a device.
#if defined(_WIN32)
// First, as a Windows program's own code may include it: no name of audio.h is one of its macros.
#define NOMINMAX
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "audio.h"
#include "audio_reference.h"
#include "kernels.h"
#if defined(SDLPROBE_LIBRARY)  // the Linux build: the interposer and child processes
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <thread>

#include "sdlprobe.h"
#include "xharness.h"
#endif

namespace {

using qvtest::Bytes;
using qvtest::Chunk;
using qvtest::DiskAudioTest;
using qvtest::Fmt;
using qvtest::RefMix;
using qvtest::RefVoice;
using qvtest::Riff;
using qvtest::SameSamples;
using qvtest::Samples;
using qvtest::Wav;

// Stands in the mix cases as a volume, a pan and a master volume. It compares false with
// everything, itself included, so code that limits a value by comparisons alone can let it
// through; the cases pin what comes out.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The samples each case plays, by name: full-range noise and constants near the extremes.
const Samples& Source(const std::string& name, int channels) {
    // Filled on first use and kept for the life of the program. Inserting into a std::map leaves
    // its existing elements where they are, so the references returned here, and the pointers
    // RefVoices takes from them, stay valid while later cases add more sounds.
    static std::map<std::string, Samples> made;
    // The channel count is part of the key because the lengths below scale with it: "noise" is
    // 3000 frames either way, which is 3000 samples in mono and 6000 in stereo.
    const std::string key = name + "/" + std::to_string(channels);
    auto it = made.find(key);
    if (it != made.end()) {
        return it->second;
    }
    Samples s;
    if (name == "noise") {
        s = qvtest::Noise(3000 * channels, 1);
    } else if (name == "other") {
        s = qvtest::Noise(2300 * channels, 2);
    } else if (name == "short") {
        s = qvtest::Noise(700 * channels, 3);
    } else {  // a constant: its value is the name
        // Any name not matched above must be a number that fits 16 bits, such as "-32768". A
        // misspelled noise name ends up here too, and std::stoi throws on it instead of making a
        // wrong sound.
        s = qvtest::Constant(2000 * channels, static_cast<Sint16>(std::stoi(name)));
    }
    return made.emplace(key, std::move(s)).first->second;
}

// Mixes ------------------------------------------------------------------------------------------

struct MixVoice {
    // A name for Source, which turns it into samples for the channel count of the case. The same
    // case therefore plays equal content through the mixer alone and through the device.
    const char* source;
    float volume;
    // From -1 for full left to 1 for full right, 0 being the centre. Some cases go beyond these
    // ends on purpose, and a mono device disregards it.
    float pan;
};

// One table of these drives both MixerRuleTest and DeviceMixTest, so a case added to it is checked
// with a bare CMixer and again through a running device.
struct MixCase {
    const char* name;
    int channels;
    std::vector<MixVoice> voices;
    float master;
};

// GoogleTest finds this overload by argument-dependent lookup when it describes a failing
// parameter. Without it the report would show the raw bytes of the struct.
void PrintTo(const MixCase& c, std::ostream* out) {
    *out << c.name;
}

// The constants make the clamping visible. 30000 + 10000 is 40000, above the 16-bit top of 32767.
// In the three-voice case the full sum is 30000 + 30000 - 32768 = 27232, which fits, while
// clamping after each voice would give 32767 - 32768 = -1, so the case tells one final clamp from
// a running one. DeviceMixTest also needs each case to be either wholly silent or sounding from
// its first frame.
const MixCase kMixes[] = {
    {"OneVoiceIsTheSoundItself", 2, {{"noise", 1, 0}}, 1},
    {"OneVoiceMono", 1, {{"noise", 1, 0}}, 1},
    {"TwoVoicesAdd", 2, {{"noise", 1, 0}, {"other", 1, 0}}, 1},
    {"SumClampsAtTheTop", 2, {{"30000", 1, 0}, {"10000", 1, 0}}, 1},
    {"SumClampsAtTheBottom", 2, {{"-30000", 1, 0}, {"-10000", 1, 0}}, 1},
    {"LowestTwiceStaysLowest", 2, {{"-32768", 1, 0}, {"-32768", 1, 0}}, 1},
    {"ThreeVoicesWithoutWrapAround", 1, {{"30000", 1, 0}, {"30000", 1, 0}, {"-32768", 1, 0}}, 1},
    {"HalfVolumeRoundsHalvesUp", 2, {{"noise", 0.5f, 0}}, 1},
    {"VolumeAsAMultiplier", 2, {{"noise", 0.3f, 0}, {"other", 0.7f, 0}}, 1},
    {"PanFullLeft", 2, {{"noise", 1, -1}}, 1},
    {"PanFullRight", 2, {{"noise", 1, 1}}, 1},
    {"PanPartly", 2, {{"noise", 1, -0.5f}, {"other", 0.8f, 0.25f}}, 1},
    {"PanIgnoredOnAMonoDevice", 1, {{"noise", 1, -1}}, 1},
    {"MasterVolume", 2, {{"noise", 1, 0}, {"other", 0.5f, 0.5f}}, 0.6f},
    {"OutOfRangeClamped", 2, {{"noise", 2.5f, -7}, {"other", -1, 0}}, 3},
    {"NaNIsSilence", 2, {{"noise", kNaN, 0}, {"other", 1, kNaN}}, 1},
    {"MasterNaNIsSilence", 2, {{"noise", 1, 0}}, kNaN},
};

// GoogleTest accepts only letters, digits and underscores here and wants each name unique within
// the suite, which is why the names in kMixes are single words.
std::string MixName(const testing::TestParamInfo<MixCase>& info) {
    return info.param.name;
}

// Describes the case for RefMix without copying samples: each entry points into the cache of
// Source, so it may outlive this call. The order of the voices is that of the case, and none of
// them is marked as looping.
std::vector<RefVoice> RefVoices(const MixCase& c) {
    std::vector<RefVoice> voices;
    for (const MixVoice& v : c.voices) {
        voices.push_back({&Source(v.source, c.channels), v.volume, v.pan});
    }
    return voices;
}

int LongestFrames(const MixCase& c) {
    int frames = 0;
    for (const MixVoice& v : c.voices) {
        // Samples are interleaved, so dividing by the channels gives frames. "noise" with "other"
        // gives max(3000, 2300) = 3000, the moment when the last voice ends.
        frames =
            std::max(frames, static_cast<int>(Source(v.source, c.channels).size()) / c.channels);
    }
    return frames;
}

// A CMixer alone renders the rule exactly, whatever the pieces it is asked for.
class MixerRuleTest : public testing::TestWithParam<MixCase> {};

TEST_P(MixerRuleTest, MixesByTheRuleInAnyPieces) {
    const MixCase& c = GetParam();
    // The format has to be set before SoundOf makes the sounds, and it matches the Reset of each
    // mixer below. A sound whose rate or channels differ from the mixer's gets no voice.
    qvtest::UseFormat(48000, c.channels);
    std::vector<CSound> sounds;
    for (const MixVoice& v : c.voices) {
        sounds.push_back(qvtest::SoundOf(Source(v.source, c.channels)));
    }
    // The extra 500 frames run past the longest voice, so the comparison covers the silence after
    // the end and each voice gets the chance to finish. A case with "noise" renders 3500 frames.
    const int frames = LongestFrames(c) + 500;
    const Samples want = RefMix(RefVoices(c), c.master, frames, c.channels);
    // The sizes reach different edges: one frame at a time, a size that does not divide the total,
    // a usual buffer, and one larger than the whole mix, which is done in a single call. Each
    // starts from a new mixer, so no position or count carries over.
    for (int piece : {1, 333, 1024, 5000}) {
        CMixer mixer;
        mixer.Reset(48000, c.channels);
        mixer.SetMasterVolume(c.master);
        for (size_t i = 0; i < sounds.size(); ++i) {
            ASSERT_NE(mixer.Play(sounds[i], c.voices[i].volume, c.voices[i].pan), CMixer::kNoVoice);
        }
        Samples got(want.size());
        for (int at = 0; at < frames; at += piece) {
            // The offset into the buffer counts samples, the length passed counts frames. The
            // minimum shortens the last call so that it stays inside got: 3500 frames in pieces of
            // 1024 take three full calls and one of 428.
            mixer.Mix(got.data() + at * c.channels, std::min(piece, frames - at));
        }
        EXPECT_TRUE(SameSamples(got, want, c.channels)) << "in pieces of " << piece;
        EXPECT_EQ(mixer.CountPlaying(), 0) << "every voice has ended";
        // The counter includes the silent frames at the end, so it equals the frames asked for and
        // not the length of the sounds.
        EXPECT_EQ(mixer.GetMixedFrames(), static_cast<Uint64>(frames));
    }
}

INSTANTIATE_TEST_SUITE_P(Mixes, MixerRuleTest, testing::ValuesIn(kMixes), MixName);

// The mixer's loops in every version this build and processor have give the mixing rule's
// sums and clamps exactly, at every length (the vector loops' ends included) and for the gains
// that take a path of their own (unity, and equal sides).
TEST(MixerKernelTest, EveryVersionGivesTheRuleExactly) {
    std::mt19937 random(27);
    std::vector<Sint16> s(1031);
    for (Sint16& x : s) {
        x = static_cast<Sint16>(random());
    }
    s[0] = -32768;
    s[1] = 32767;
    const Sint32 gains[][2] = {{65536, 65536}, {32768, 32768}, {1, 65535}, {65536, 0}, {40000, 2}};
    for (kernels::CLevel level : {kernels::CLevel::kBuild, kernels::CLevel::kV2}) {
        if (!kernels::ForceLevel(level)) {
            continue;
        }
        for (int count : {0, 1, 3, 7, 8, 15, 16, 17, 100, 515}) {
            for (const auto& g : gains) {
                std::vector<Sint32> sum(2 * 515 + 2, 70000), want = sum;
                kernels::AddScaledStereo(sum.data(), s.data(), count, g[0], g[1]);
                for (int i = 0; i < 2 * count; ++i) {
                    want[i] += (s[i] * g[i % 2] + 32768) >> 16;
                }
                ASSERT_EQ(sum, want) << kernels::LevelName() << ", " << count << " frames, gains "
                                     << g[0] << " " << g[1];
                kernels::AddScaled(sum.data(), s.data(), count, g[1]);
                for (int i = 0; i < count; ++i) {
                    want[i] += (s[i] * g[1] + 32768) >> 16;
                }
                ASSERT_EQ(sum, want) << kernels::LevelName() << ", " << count << " samples";
                for (int i = 0; i < count; ++i) {
                    sum[i] = (i % 3 - 1) * 40000 + s[i];  // beyond both ends, and inside
                }
                std::vector<Sint16> out(515 + 1, 5);
                kernels::ClampToSamples(out.data(), sum.data(), count);
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(out[i], std::clamp<Sint32>(sum[i], -32768, 32767))
                        << kernels::LevelName() << " at " << i;
                }
                ASSERT_EQ(out[count], 5) << kernels::LevelName() << ": wrote past the end";
            }
        }
    }
    kernels::ForceLevel(kernels::CLevel::kV2) || kernels::ForceLevel(kernels::CLevel::kBuild);
}

// The device receives exactly the mix: the voices started together (while paused) begin at a
// buffer's first frame, silence before and after.
class DeviceMixTest : public DiskAudioTest, public testing::WithParamInterface<MixCase> {};

TEST_P(DeviceMixTest, TheDeviceReceivesExactlyTheMix) {
    const MixCase& c = GetParam();
    Open(48000, c.channels, 1024);
    std::vector<CSound> sounds;
    for (const MixVoice& v : c.voices) {
        sounds.push_back(qvtest::SoundOf(Source(v.source, c.channels)));
    }
    // Two buffers of 1024 frames have to be mixed first. This proves that the device is consuming
    // sound and puts silence in the file ahead of the mix, so a voice that began too early would
    // show.
    ASSERT_TRUE(MixesMore(2048)) << "the device runs";
    audio.SetMasterVolume(c.master);
    // The device mixes on its own while this test runs. Unless it is paused, a buffer could be
    // mixed between two Play calls and the voices would begin in different buffers, which no
    // single rendering by RefMix would match.
    audio.Pause();
    std::vector<int> voices;
    for (size_t i = 0; i < sounds.size(); ++i) {
        voices.push_back(audio.Play(sounds[i], c.voices[i].volume, c.voices[i].pan));
        ASSERT_NE(voices.back(), CMixer::kNoVoice);
    }
    audio.Resume();
    // Waiting for every voice comes before reading the file; otherwise the end of the mix might
    // not have been written yet.
    for (int v : voices) {
        ASSERT_TRUE(Ends(v)) << "voice " << v << " never ended";
    }
    const Samples played = Played();
    const int frames = LongestFrames(c);
    const Samples mix = RefMix(RefVoices(c), c.master, frames, c.channels);
    const long start = qvtest::FirstSound(played, c.channels);
    // FirstSound gives -1 when all frames are zero. A case that mixes to silence has nothing to
    // line up with, so the only claim left is that the device played no sound either.
    if (qvtest::FirstSound(mix, c.channels) < 0) {
        EXPECT_EQ(start, -1) << "a silent mix made sound at frame " << start;
        return;
    }
    ASSERT_GE(start, 0) << "nothing was played";
    // The mix is placed by its first frame that is not zero. If it began with a silent frame,
    // start would point past its true beginning and the copy below would land too late.
    ASSERT_EQ(qvtest::FirstSound(mix, c.channels), 0) << "the case's sounds start at once";
    EXPECT_EQ(start % 1024, 0) << "sound starts inside a buffer, at frame " << start;
    // Zero everywhere except where the mix is copied in, and as long as the whole recording. The
    // one comparison at the end therefore also catches sound before the mix or after it.
    Samples expected(played.size(), 0);
    // Has to hold before the copy, which writes up to sample (start + frames) * channels of a
    // vector that is only as long as the recording.
    ASSERT_GE(played.size(), static_cast<size_t>((start + frames) * c.channels));
    std::copy(mix.begin(), mix.end(), expected.begin() + start * c.channels);
    EXPECT_TRUE(SameSamples(played, expected, c.channels));
}

INSTANTIATE_TEST_SUITE_P(Mixes, DeviceMixTest, testing::ValuesIn(kMixes), MixName);

// Loops, stops and changes as the device plays
// -----------------------------------------------------

using DeviceTimingTest = DiskAudioTest;

// A loop of 700 frames (its seams fall inside buffers) runs until a Stop made while it plays: the
// device gets the loop exactly, seam after seam, ending on the first buffer mixed after Stop.
TEST_F(DeviceTimingTest, LoopIsSeamlessAndStopTakesEffectAtTheNextBuffer) {
    // The defaults are relied on below: two channels and buffers of 1024 frames, as the divisions
    // by 1024 and the pairs of samples assume.
    Open();
    const Samples& loop = Source("short", 2);
    CSound sound = qvtest::SoundOf(loop);
    ASSERT_TRUE(MixesMore(1024));
    // The device may mix a buffer around the call to Loop, so the exact starting count cannot be
    // read. Reading the counter before and after encloses it, and the same is done around Stop.
    // The two pairs become the bounds on how long the loop lasted.
    const Uint64 beforeLoop = audio.GetMixedFrames();
    const int voice = audio.Loop(sound);
    const Uint64 afterLoop = audio.GetMixedFrames();
    ASSERT_NE(voice, CMixer::kNoVoice);
    ASSERT_TRUE(MixesMore(10 * 1024));  // about 15 seams
    const Uint64 beforeStop = audio.GetMixedFrames();
    audio.Stop(voice);
    const Uint64 afterStop = audio.GetMixedFrames();
    EXPECT_FALSE(audio.IsPlaying(voice));
    // Lets three more buffers be mixed after Stop, so the recording holds a stretch in which a
    // voice that was not stopped would be heard.
    ASSERT_TRUE(MixesMore(3 * 1024));
    const Samples played = Played();

    const long start = qvtest::FirstSound(played, 2);
    ASSERT_GE(start, 0);
    EXPECT_EQ(start % 1024, 0);
    // The loop's content, from its start, for as long as it lasted.
    long end = start;
    // Compares frame by frame with the loop repeated from start. The frame 1405 after start must
    // equal frame 1405 % 700 = 5 of the sound, so a sample lost or doubled at a seam ends the
    // count early and fails the length checks below.
    while (static_cast<size_t>(end * 2 + 1) < played.size()) {
        const size_t at = static_cast<size_t>((end - start) % 700) * 2;
        if (played[static_cast<size_t>(end * 2)] != loop[at] ||
            played[static_cast<size_t>(end * 2 + 1)] != loop[at + 1]) {
            break;
        }
        ++end;
    }
    // The count stopped at the first mismatch, and everything from there on must be zero. A loop
    // that merely went wrong in the middle fails here, since sound would follow.
    for (long f = end; static_cast<size_t>(f * 2) < played.size(); ++f) {
        ASSERT_EQ(played[static_cast<size_t>(f * 2)], 0)
            << "frame " << f << " after the loop ended at " << end;
        ASSERT_EQ(played[static_cast<size_t>(f * 2 + 1)], 0) << "frame " << f;
    }
    EXPECT_EQ(end % 1024, 0) << "the loop ended inside a buffer, at frame " << end;
    const long lasted = end - start;
    // The shortest possible run goes from the latest start to the earliest stop, the longest from
    // the earliest start to the latest stop. With counts of 2048 on both sides of Loop, and 12288
    // and 13312 around Stop, the loop must have lasted between 10240 and 11264 frames.
    EXPECT_GE(static_cast<Uint64>(lasted), beforeStop - afterLoop)
        << "the voice was cut before Stop";
    EXPECT_LE(static_cast<Uint64>(lasted), afterStop - beforeLoop)
        << "the voice played on after Stop";
    // The wait after Loop returned covers ten whole buffers, all mixed while the voice was
    // playing. This lower limit does not depend on the counters read in between.
    EXPECT_GE(lasted, 10 * 1024);
}

// Changes between buffers apply whole from the next one: the master volume halves the voice
// from a buffer's first frame, StopAll silences every voice there.
TEST_F(DeviceTimingTest, MasterVolumeAndStopAllTakeEffectAtTheNextBuffer) {
    Open();
    const Samples& loop = Source("short", 2);
    CSound sound = qvtest::SoundOf(loop);
    // Each change in this test is made while paused. Both loops then start in the same buffer, and
    // a count read during the pause belongs exactly to the change, with no need for the bounds
    // used in the previous test.
    audio.Pause();
    const int a = audio.Loop(sound);
    const int b = audio.Loop(sound, 0.5f, 0.5f);
    // Read before Resume. The distance to halved is the number of frames mixed at full master
    // volume, and from halved to stopped the number at half.
    const Uint64 started = audio.GetMixedFrames();
    audio.Resume();
    ASSERT_TRUE(MixesMore(4 * 1024));
    audio.Pause();
    audio.SetMasterVolume(0.5f);
    const Uint64 halved = audio.GetMixedFrames();
    audio.Resume();
    ASSERT_TRUE(MixesMore(4 * 1024));
    audio.Pause();
    audio.StopAll();
    const Uint64 stopped = audio.GetMixedFrames();
    audio.Resume();
    EXPECT_FALSE(audio.IsPlaying(a));
    EXPECT_FALSE(audio.IsPlaying(b));
    EXPECT_EQ(audio.CountPlaying(), 0);
    ASSERT_TRUE(MixesMore(2 * 1024));
    const Samples played = Played();

    const long start = qvtest::FirstSound(played, 2);
    ASSERT_GE(start, 0);
    const int full = static_cast<int>(halved - started);
    const int half = static_cast<int>(stopped - halved);
    // The last member marks these as loops, so RefMix repeats the 700 frames for as long as it is
    // asked to. The volumes and pans have to match those given to the two Loop calls above.
    std::vector<RefVoice> voices{{&loop, 1, 0, true}, {&loop, 0.5f, 0.5f, true}};
    const Samples before = RefMix(voices, 1.0f, full + half, 2);
    // Rendered from the very start and not from the change, because the loops keep their position
    // while the volume changes. If full is 4096, the second stretch begins at frame 4096 % 700 =
    // 596 of the sound, and only the part from full onwards is used.
    const Samples after = RefMix(voices, 0.5f, full + half, 2);
    // Paused buffers are silence in the file, so each stretch is found by its content.
    Samples expected(played.size(), 0);
    std::copy(before.begin(), before.begin() + full * 2, expected.begin() + start * 2);
    // The buffers played while paused: silence, whole buffers of it.
    long second = start + full;
    // Steps over the pause one buffer at a time. The first condition keeps the range inside the
    // recording before all_of reads it, and the search stops at the first buffer holding any
    // sound, which is where the halved stretch begins.
    while (static_cast<size_t>((second + 1024) * 2) <= played.size() &&
           std::all_of(played.begin() + second * 2, played.begin() + (second + 1024) * 2,
                       [](Sint16 x) { return x == 0; })) {
        second += 1024;
    }
    ASSERT_GE(played.size(), static_cast<size_t>((second + half) * 2));
    // What follows index full * 2 is exactly half frames long, so the check above is enough for
    // this copy. The rest of expected stays zero, which is how the silence after StopAll is
    // tested.
    std::copy(after.begin() + full * 2, after.end(), expected.begin() + second * 2);
    EXPECT_TRUE(SameSamples(played, expected, 2));
}

// Pause stops the device asking for samples: the mixer's clock stands still while paused, over
// what would be fifty buffers, and the voice keeps its place; Resume starts it again.
TEST_F(DeviceTimingTest, PauseStopsTheDeviceTakingSamplesAndResumeStartsItAgain) {
    Open();
    CSound sound = qvtest::SoundOf(Source("short", 2));
    const int voice = audio.Loop(sound);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(MixesMore(4 * 1024)) << "round " << round << ": the device runs";
        audio.Pause();
        EXPECT_TRUE(audio.IsPaused());
        const Uint64 paused = audio.GetMixedFrames();
        SDL_Delay(100);
        EXPECT_EQ(audio.GetMixedFrames(), paused) << "round " << round << ": mixed while paused";
        EXPECT_TRUE(audio.IsPlaying(voice));
        audio.Resume();
        EXPECT_FALSE(audio.IsPaused());
        ASSERT_TRUE(MixesMore(2 * 1024)) << "round " << round << ": Resume starts the device";
    }
    EXPECT_TRUE(audio.IsPlaying(voice));
}

// A sound freed while it plays stops at once: its memory is never read again.
TEST_F(DeviceTimingTest, FreeingAPlayingSoundStopsItsVoices) {
    Open();
    // Five seconds each: the voice played once is still sounding whatever the machine's load.
    CSound sound = qvtest::SoundOf(qvtest::Noise(5 * 48000 * 2, 4));
    // 480000 samples in stereo are 240000 frames. This second sound is there to show that freeing
    // the first stops only the voices that play it.
    CSound other = qvtest::SoundOf(qvtest::Noise(5 * 48000 * 2, 5));
    const int a = audio.Loop(sound);
    const int b = audio.Play(sound, 0.5f);
    const int c = audio.Loop(other);
    ASSERT_TRUE(MixesMore(2048));
    ASSERT_TRUE(audio.IsPlaying(a) && audio.IsPlaying(b) && audio.IsPlaying(c));
    // One call must end both the looped voice and the one played once. The voices are asked about
    // straight afterwards, with no wait for the device to mix another buffer.
    sound.Destroy();
    EXPECT_FALSE(audio.IsPlaying(a));
    EXPECT_FALSE(audio.IsPlaying(b));
    EXPECT_TRUE(audio.IsPlaying(c)) << "another sound's voice stopped too";
    other = qvtest::SoundOf(qvtest::Noise(100, 6));  // a move over a playing sound frees it
    EXPECT_FALSE(audio.IsPlaying(c));
    // Keeps the device mixing after both sets of samples are gone. A voice still holding an old
    // pointer would read freed memory during these two buffers, which a sanitized build reports.
    ASSERT_TRUE(MixesMore(2048));
}

// Voices
// -------------------------------------------------------------------------------------------

TEST(MixerVoicesTest, EveryVoiceCanSoundAtOnceThenNoneIsFree) {
    qvtest::UseFormat(48000, 2);
    CSound sound = qvtest::SoundOf(qvtest::Noise(2000, 7));
    CMixer mixer;
    std::vector<int> ids;
    // Nothing calls Mix here, so the voices do not advance and cannot end by themselves. Each Play
    // must take a free slot until none is left.
    for (int i = 0; i < CMixer::kVoices; ++i) {
        ids.push_back(mixer.Play(sound));
        ASSERT_GT(ids.back(), 0);
        if (i > 0) {
            EXPECT_NE(ids[static_cast<size_t>(i)], ids[static_cast<size_t>(i - 1)]);
        }
    }
    EXPECT_GE(CMixer::kVoices, 16);
    EXPECT_EQ(mixer.CountPlaying(), CMixer::kVoices);
    // With all slots taken the new sound is refused, and no playing voice is cut off to make room:
    // the count just checked is still needed by the steps that follow.
    EXPECT_EQ(mixer.Play(sound), CMixer::kNoVoice);
    // Frees exactly one slot, so the next Play has to reuse it. The number it returns must be a
    // new one, or a caller still holding the old number would stop somebody else's voice.
    mixer.Stop(ids[5]);
    const int again = mixer.Play(sound);
    EXPECT_GT(again, 0);
    // The old voice's number does not reach the new voice on its slot.
    mixer.Stop(ids[5]);
    EXPECT_TRUE(mixer.IsPlaying(again));
    EXPECT_FALSE(mixer.IsPlaying(ids[5]));
    EXPECT_FALSE(mixer.IsPlaying(CMixer::kNoVoice));
    mixer.StopAll();
    EXPECT_EQ(mixer.CountPlaying(), 0);
}

TEST(MixerVoicesTest, AnEmptySoundGetsNoVoiceAndNothingPlayingIsSilence) {
    qvtest::UseFormat(48000, 2);
    CMixer mixer;
    CSound empty;
    EXPECT_EQ(mixer.Play(empty), CMixer::kNoVoice);
    EXPECT_EQ(mixer.Loop(empty), CMixer::kNoVoice);
    Samples out(64, 1);
    CMixer idle;
    idle.Mix(out.data(), 32);
    EXPECT_EQ(out, Samples(64, 0)) << "nothing playing is silence";
}

// WAV files
// ----------------------------------------------------------------------------------------

struct WavCase {
    const char* name;
    // The bytes of a complete WAV file. They are handed to the loader from memory and also written
    // to disk, so both ways of loading see the same input.
    Bytes file;
    SDL_AudioFormat format;  // of the samples as SDL decodes them
    int channels;
    int rate;
    Bytes decoded;  // what SDL decodes the data chunk to
};

void PrintTo(const WavCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes Pattern(int count, int bytesPerSample, std::uint32_t seed) {
    Bytes out;
    std::uint32_t x = seed;
    for (int i = 0; i < count * bytesPerSample; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every machine.
        // The top byte is taken because the low bits of such a generator repeat quickly; the
        // lowest one simply alternates. From seed 1 the first x is 1015568748, whose top byte is
        // 60.
        x = x * 1664525u + 1013904223u;
        out.push_back(static_cast<Uint8>(x >> 24));
    }
    return out;
}

Bytes Floats(const std::vector<float>& values) {
    Bytes out;
    for (float f : values) {
        std::uint32_t bits = 0;
        // Copies the bit pattern without converting the value, then writes it lowest byte first as
        // WAV files require. 1.0f has the bits 0x3F800000 and becomes the bytes 00 00 80 3F.
        std::memcpy(&bits, &f, 4);
        qvtest::PutLE(out, bits, 4);
    }
    return out;
}

// Each case pairs a file with the samples that decoding it should give, stated independently of
// the loader. For most formats these are the data bytes themselves; for 24-bit samples they have
// to be widened first.
std::vector<WavCase> WavCases() {
    std::vector<WavCase> cases;
    // An odd number of bytes, the length at which RIFF wants a padding byte after the chunk that
    // does not count as data.
    const Bytes u8 = Pattern(999, 1, 1);
    cases.push_back({"U8Mono48k", Wav(Fmt(1, 1, 48000, 8), u8), AUDIO_U8, 1, 48000, u8});
    const Bytes s16 = qvtest::LE16(qvtest::Noise(2 * 1500, 9));
    cases.push_back({"S16Stereo48k", Wav(Fmt(1, 2, 48000, 16), s16), AUDIO_S16LSB, 2, 48000, s16});
    const Bytes s16mono = qvtest::LE16(qvtest::Noise(1100, 10));
    cases.push_back(
        {"S16Mono22050", Wav(Fmt(1, 1, 22050, 16), s16mono), AUDIO_S16LSB, 1, 22050, s16mono});
    cases.push_back(
        {"S16Mono48k", Wav(Fmt(1, 1, 48000, 16), s16mono), AUDIO_S16LSB, 1, 48000, s16mono});
    // 24-bit samples reach SDL's decoder's output as 32-bit ones, shifted up by a byte.
    const Bytes s24 = Pattern(2 * 800, 3, 11);
    Bytes s24as32;
    for (size_t i = 0; i < s24.size(); i += 3) {
        // The new zero byte goes first because the samples are little-endian: 01 02 03 is 0x030201
        // and becomes 00 01 02 03, which is 0x03020100.
        s24as32.insert(s24as32.end(), {0, s24[i], s24[i + 1], s24[i + 2]});
    }
    cases.push_back(
        {"S24Stereo44100", Wav(Fmt(1, 2, 44100, 24), s24), AUDIO_S32LSB, 2, 44100, s24as32});
    const Bytes s32 = Pattern(1200, 4, 12);
    cases.push_back({"S32Mono48k", Wav(Fmt(1, 1, 48000, 32), s32), AUDIO_S32LSB, 1, 48000, s32});
    std::vector<float> values;
    for (int i = 0; i < 2 * 900; ++i) {
        values.push_back(std::sin(i * 0.01f) * 1.25f);  // beyond full scale too
    }
    // Exactly plus and minus full scale, where a conversion to 16 bits must decide how to treat
    // the two ends. It also makes the first frame sound, since the sine starts at 0.
    values[0] = 1.0f;
    values[1] = -1.0f;
    const Bytes f32 = Floats(values);
    cases.push_back({"F32Stereo48k", Wav(Fmt(3, 2, 48000, 32), f32), AUDIO_F32LSB, 2, 48000, f32});
    const Bytes f32mono = Floats(std::vector<float>(values.begin(), values.begin() + 700));
    cases.push_back(
        {"F32Mono8000", Wav(Fmt(3, 1, 8000, 32), f32mono), AUDIO_F32LSB, 1, 8000, f32mono});
    cases.push_back(
        {"ExtensibleS16Stereo",
         Riff({Chunk("fmt ", qvtest::FmtExtensible(1, 2, 48000, 16)), Chunk("data", s16)}),
         AUDIO_S16LSB, 2, 48000, s16});
    // Other chunks before and after the data, and bytes after the RIFF chunk, are passed over.
    Bytes extra = Riff({Chunk("LIST", Bytes(13, 'x')), Chunk("fmt ", Fmt(1, 2, 48000, 16)),
                        Chunk("data", s16), Chunk("cue ", Bytes(24, 0))});
    // Appended after Riff has written its size, so these four bytes lie outside the length that
    // the file declares.
    extra.insert(extra.end(), {'j', 'u', 'n', 'k'});
    cases.push_back({"OtherChunksAround", extra, AUDIO_S16LSB, 2, 48000, s16});
    return cases;
}

class WavFormatTest : public DiskAudioTest, public testing::WithParamInterface<WavCase> {};

// Each format is converted as SDL_AudioStream converts it, and the device plays exactly that.
TEST_P(WavFormatTest, ConvertedAsSdlConvertsAndPlayedExactly) {
    const WavCase& c = GetParam();
    Open();
    CSound sound;
    std::string reason;
    ASSERT_TRUE(sound.LoadWavFromMemory(c.file.data(), c.file.size(), &reason)) << reason;
    const Samples sdl = qvtest::SdlConverted(c.decoded.data(), c.decoded.size(), c.format,
                                             c.channels, c.rate, 2, 48000);
    ASSERT_EQ(sound.GetChannels(), 2);
    ASSERT_EQ(sound.GetRate(), 48000);
    const Samples got(sound.GetSamples(), sound.GetSamples() + sound.GetFrames() * 2);
    // SDL's samples, then (resampled) the tail SDL's flush keeps back, to the stated length.
    const long long frames =
        static_cast<long long>(c.decoded.size()) / (SDL_AUDIO_BITSIZE(c.format) / 8 * c.channels);
    EXPECT_EQ(sound.GetFrames(), (frames * 48000 + c.rate - 1) / c.rate);
    ASSERT_LE(sdl.size(), got.size());
    ASSERT_TRUE(SameSamples(Samples(got.begin(), got.begin() + sdl.size()), sdl, 2));
    const Samples& want = got;
    if (c.format == AUDIO_S16LSB && c.rate == 48000 && c.channels == 2) {  // no conversion
        Samples source(c.decoded.size() / 2);
        std::memcpy(source.data(), c.decoded.data(), c.decoded.size());
        EXPECT_TRUE(SameSamples(got, source, 2)) << "the device's own format is kept exactly";
    }
    // The same file from a path.
    const std::string file = path_ + ".wav";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(c.file.data(), 1, c.file.size(), out), c.file.size());
    std::fclose(out);
    CSound fromFile;
    EXPECT_TRUE(fromFile.LoadWav(file.c_str(), &reason)) << reason;
    std::remove(file.c_str());
    EXPECT_TRUE(SameSamples(
        Samples(fromFile.GetSamples(), fromFile.GetSamples() + fromFile.GetFrames() * 2), want, 2));

    const int voice = audio.Play(sound);
    ASSERT_TRUE(Ends(voice));
    const Samples played = Played();
    const long start = qvtest::FirstSound(played, 2);
    const long first = qvtest::FirstSound(want, 2);
    ASSERT_GE(start, first);
    Samples expected(played.size(), 0);
    ASSERT_GE(played.size(), static_cast<size_t>((start - first) * 2) + want.size());
    std::copy(want.begin(), want.end(), expected.begin() + (start - first) * 2);
    EXPECT_TRUE(SameSamples(played, expected, 2));
    EXPECT_EQ((start - first) % 1024, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavFormatTest, testing::ValuesIn(WavCases()),
                         [](const testing::TestParamInfo<WavCase>& info) {
                             return info.param.name;
                         });

// Resampling keeps the whole sound: ceil(frames * out / in) frames, SDL_AudioStream's own
// samples first, and the tail that SDL's flush leaves out after them, not silence.
struct ResampleCase {
    const char* name;
    int rate;
    int frames;
    int toRate;
};

void PrintTo(const ResampleCase& c, std::ostream* out) {
    *out << c.name;
}

class ResampleTest : public testing::TestWithParam<ResampleCase> {};

TEST_P(ResampleTest, TheConvertedLengthIsTheStatedOneWithTheTailPresent) {
    const ResampleCase& c = GetParam();
    qvtest::UseFormat(c.toRate, 2);
    const Samples source = qvtest::Constant(c.frames, 10000);  // mono
    CSound sound;
    std::string reason;
    ASSERT_TRUE(sound.Create(source.data(), source.size() * 2, AUDIO_S16SYS, 1, c.rate, &reason))
        << reason;
    const long long want = (static_cast<long long>(c.frames) * c.toRate + c.rate - 1) / c.rate;
    ASSERT_EQ(sound.GetFrames(), want);
    const Samples got(sound.GetSamples(), sound.GetSamples() + sound.GetFrames() * 2);
    const Samples sdl = qvtest::SdlConverted(source.data(), source.size() * 2, AUDIO_S16SYS, 1,
                                             c.rate, 2, c.toRate);
    ASSERT_LE(sdl.size(), got.size());
    EXPECT_TRUE(SameSamples(Samples(got.begin(), got.begin() + sdl.size()), sdl, 2))
        << "SDL's own samples come first";
    // A constant stays near its value to the end; only the last few frames, next to the silence
    // after the sound, may fall towards it.
    const int edge = 2 * (c.toRate / c.rate + 2);
    for (int f = static_cast<int>(want) / 4; f < want - edge; ++f) {
        ASSERT_NEAR(got[static_cast<size_t>(2 * f)], 10000, 1500) << "frame " << f;
    }
    EXPECT_GT(got[got.size() - 2], 1000) << "the last frame is the sound's, not silence";
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleTest,
                         testing::Values(ResampleCase{"Up44100To48000", 44100, 1000, 48000},
                                         ResampleCase{"Up22050ShortFile", 22050, 512, 48000},
                                         ResampleCase{"Up8000To48000", 8000, 700, 48000},
                                         ResampleCase{"Down48000To22050", 48000, 1000, 22050},
                                         ResampleCase{"Down96000To44100", 96000, 5000, 44100}),
                         [](const testing::TestParamInfo<ResampleCase>& info) {
                             return info.param.name;
                         });

// A sound loaded before refusals, to show that a failure leaves it as it was.
class RefusalTest : public testing::Test {
protected:
    void SetUp() override {
        qvtest::UseFormat(48000, 2);
        ASSERT_TRUE(sound_.CreateTone(CSound::kSquare, 440, 0.01, 0.5));
        // The address is kept along with the length. If a refused load had replaced the buffer by
        // another of equal size, the lengths alone would not reveal it.
        samples_ = sound_.GetSamples();
        frames_ = sound_.GetFrames();
    }
    // Returns an AssertionResult and not a bool, so a failing check prints its own message and can
    // still take further text from the test.
    testing::AssertionResult Untouched() const {
        if (sound_.GetSamples() == samples_ && sound_.GetFrames() == frames_ &&
            sound_.GetChannels() == 2 && sound_.GetRate() == 48000) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the sound changed";
    }
    CSound sound_;
    const Sint16* samples_ = nullptr;
    int frames_ = 0;
};

// Every prefix of a valid file is refused, with a reason, and the sound is untouched.
TEST_F(RefusalTest, EveryTruncationIsRefused) {
    // The LIST chunk comes last on purpose. Of the 142 bytes, the sample data ends at 124, so the
    // cuts from there on leave fmt and data complete and must still be refused, because the RIFF
    // size promises more.
    const Bytes whole =
        Riff({Chunk("fmt ", Fmt(1, 2, 48000, 16)),
              Chunk("data", qvtest::LE16(qvtest::Noise(40, 13))), Chunk("LIST", Bytes(10, 'i'))});
    for (size_t length = 0; length < whole.size(); ++length) {
        std::string reason;
        ASSERT_FALSE(sound_.LoadWavFromMemory(whole.data(), length, &reason))
            << "a file cut to " << length << " of " << whole.size() << " bytes was accepted";
        // rfind with position 0 can match only at the very start, so this asks whether the reason
        // begins with the prefix without searching the rest of the string.
        ASSERT_EQ(reason.rfind("WAV data: ", 0), 0u) << reason;
        ASSERT_GT(reason.size(), std::string("WAV data: ").size());
        ASSERT_EQ(reason.find('\n'), std::string::npos) << reason;
        ASSERT_TRUE(Untouched()) << "cut to " << length;
    }
    std::string reason;
    // The uncut file must load, or the refusals above could have come from some other mistake in
    // it. It comes last because a successful load replaces the sound that Untouched compares with.
    EXPECT_TRUE(sound_.LoadWavFromMemory(whole.data(), whole.size(), &reason)) << reason;
}

// With a RIFF size of 0 (the file reaches to its end) every cut is refused but the two that end
// on a chunk's boundary after the data chunk, which are whole files of their own.
TEST_F(RefusalTest, ARiffSizeOfZeroStillChecksEveryCut) {
    const Samples samples = qvtest::Noise(2 * 40, 13);
    Bytes whole = Riff({Chunk("fmt ", Fmt(1, 2, 48000, 16)), Chunk("data", qvtest::LE16(samples)),
                        Chunk("LIST", Bytes(10, 'i'))});
    whole[4] = whole[5] = whole[6] = whole[7] = 0;
    const size_t dataEnd = 12 + 8 + 16 + 8 + samples.size() * 2;
    for (size_t length = 0; length <= whole.size(); ++length) {
        CSound sound;
        std::string reason;
        const bool loaded = sound.LoadWavFromMemory(whole.data(), length, &reason);
        ASSERT_EQ(loaded, length == dataEnd || length == whole.size())
            << "cut to " << length << " of " << whole.size() << " bytes: " << reason;
        if (loaded) {
            ASSERT_TRUE(
                SameSamples(Samples(sound.GetSamples(), sound.GetSamples() + sound.GetFrames() * 2),
                            samples, 2));
        }
    }
}

struct BadWav {
    const char* name;
    Bytes file;
    const char* reason;  // the whole reason after "WAV data: "
};

void PrintTo(const BadWav& c, std::ostream* out) {
    *out << c.name;
}

std::vector<BadWav> BadWavs() {
    const Bytes data = qvtest::LE16(qvtest::Noise(20, 14));
    const Bytes good = Wav(Fmt(1, 2, 48000, 16), data);
    std::vector<BadWav> cases;
    Bytes riff = good;
    riff[0] = 'X';
    cases.push_back({"NotRiff", riff, "not a WAV file (no RIFF WAVE header)"});
    Bytes wave = good;
    wave[11] = 'X';
    cases.push_back({"NotWave", wave, "not a WAV file (no RIFF WAVE header)"});
    Bytes bigRiff = good;
    bigRiff[4] += 2;
    cases.push_back({"RiffSizeBeyondTheFile", bigRiff,
                     "truncated: the RIFF chunk declares 78 bytes, 76 are there"});
    Bytes smallRiff = good;
    smallRiff[4] -= 2;
    cases.push_back({"ChunkBeyondTheRiffSize", smallRiff,
                     "truncated: the 'data' chunk declares 40 bytes, 38 are there"});
    Bytes bigData = good;
    bigData[40] += 4;
    cases.push_back({"DataChunkBeyondTheEnd", bigData,
                     "truncated: the 'data' chunk declares 44 bytes, 40 are there"});
    cases.push_back({"NoFmtChunk", Riff({Chunk("data", data)}), "Missing fmt chunk in WAVE file"});
    cases.push_back({"NoDataChunk", Riff({Chunk("fmt ", Fmt(1, 2, 48000, 16))}),
                     "Missing data chunk in WAVE file"});
    cases.push_back(
        {"FmtTooShort", Wav(Bytes(10, 0), data), "Invalid WAVE fmt chunk length (too small)"});
    cases.push_back({"NoChannels", Wav(Fmt(1, 0, 48000, 16), data), "Invalid number of channels"});
    cases.push_back(
        {"NoRate", Wav(Fmt(1, 2, 0, 16), data), "a rate of 0 frames a second (1000 to 384000)"});
    cases.push_back({"NoBits", Wav(Fmt(1, 2, 48000, 0), data), "Invalid bits per sample"});
    Bytes noBlock = Fmt(1, 2, 48000, 16);
    noBlock[12] = noBlock[13] = 0;
    cases.push_back({"NoBlockAlign", Wav(noBlock, data), "Invalid block alignment"});
    cases.push_back(
        {"UnknownTag", Wav(Fmt(0x1234, 2, 48000, 16), data), "Unknown WAVE format tag: 0x1234"});
    cases.push_back({"Mpeg", Wav(Fmt(0x55, 2, 48000, 16), data), "MPEG formats not supported"});
    cases.push_back({"PartFrame", Wav(Fmt(1, 2, 48000, 16), Bytes(data.begin(), data.end() - 2)),
                     "the data chunk's 38 bytes are not whole sample frames of 4 bytes"});
    cases.push_back({"NoSamples", Wav(Fmt(1, 2, 48000, 16), Bytes()), "no samples"});
    // A RIFF size of 0 reaches to the end of the file, and every chunk is still checked.
    const auto riffZero = [](Bytes file) {
        file[4] = file[5] = file[6] = file[7] = 0;
        return file;
    };
    Bytes hugeData = riffZero(good);
    hugeData[40] = hugeData[41] = hugeData[42] = hugeData[43] = 0xFF;
    cases.push_back({"RiffSizeZeroAndADataChunkOf4GiB", hugeData,
                     "truncated: the 'data' chunk declares 4294967295 bytes, 40 are there"});
    cases.push_back({"RiffSizeZeroAndAPartFrame",
                     riffZero(Wav(Fmt(1, 2, 48000, 16), Bytes(data.begin(), data.end() - 2))),
                     "the data chunk's 38 bytes are not whole sample frames of 4 bytes"});
    Bytes cutHeader = riffZero(good);
    cutHeader.insert(cutHeader.end(), {'L', 'I', 'S', 'T', 9});
    cases.push_back({"RiffSizeZeroAndACutChunkHeader", cutHeader,
                     "truncated: a chunk header at byte 84 has 5 of its 8 bytes"});
    // A block size that is not the frame's: SDL would take frames of the declared size.
    Bytes smallBlock = Fmt(1, 2, 48000, 24);
    smallBlock[12] = 3;
    cases.push_back({"BlockSmallerThanTheFrame", Wav(smallBlock, Bytes(3000, 0)),
                     "a block size of 3 bytes, not the 6 of a frame (2 channels of 24 bits)"});
    Bytes bigBlock = Fmt(1, 1, 48000, 16);
    bigBlock[12] = 4;
    cases.push_back({"BlockLargerThanTheFrame", Wav(bigBlock, data),
                     "a block size of 4 bytes, not the 2 of a frame (1 channels of 16 bits)"});
    // Rates outside the stated range never reach SDL's converter.
    cases.push_back({"RateTooHigh", Wav(Fmt(1, 1, 4200000, 16), data),
                     "a rate of 4200000 frames a second (1000 to 384000)"});
    cases.push_back({"RateTooLow", Wav(Fmt(1, 1, 999, 16), data),
                     "a rate of 999 frames a second (1000 to 384000)"});
    cases.push_back({"Empty", Bytes(), "not a WAV file (no RIFF WAVE header)"});
    return cases;
}

class BadWavTest : public RefusalTest, public testing::WithParamInterface<BadWav> {};

TEST_P(BadWavTest, RefusedWithItsReasonAndTheSoundUntouched) {
    const BadWav& c = GetParam();
    std::string reason;
    EXPECT_FALSE(sound_.LoadWavFromMemory(c.file.data(), c.file.size(), &reason));
    // The whole text is compared, so a file refused for a different reason than the intended one
    // fails even though it was refused.
    EXPECT_EQ(reason, std::string("WAV data: ") + c.reason);
    EXPECT_TRUE(Untouched());
}

INSTANTIATE_TEST_SUITE_P(Headers, BadWavTest, testing::ValuesIn(BadWavs()),
                         [](const testing::TestParamInfo<BadWav>& info) {
                             return info.param.name;
                         });

TEST_F(RefusalTest, AMissingFileNamesItselfAndTheSystemsReason) {
    std::string reason;
    const std::string path = testing::TempDir() + "quorvel-no-such-file.wav";
    EXPECT_FALSE(sound_.LoadWav(path.c_str(), &reason));
    EXPECT_EQ(reason, path + ": cannot open it: No such file or directory");
    EXPECT_FALSE(sound_.LoadWav(nullptr, &reason));
    EXPECT_EQ(reason, "(null): no path given");
    EXPECT_FALSE(sound_.LoadWav(path.c_str())) << "a null reason is allowed";
    EXPECT_TRUE(Untouched());
}

#if defined(SDLPROBE_LIBRARY)
// The declared sizes are checked as the header arrives, before the data is read: a pipe holding
// a header and a little data, whose writer keeps it open, gets its answer at once; a load that
// read on would wait the 20 seconds until the writer gives up, and then find the file truncated.
struct DeclaredCase {
    const char* name;
    Bytes header;
    const char* reason;
};

void PrintTo(const DeclaredCase& c, std::ostream* out) {
    *out << c.name;
}

class DeclaredSizeTest : public RefusalTest, public testing::WithParamInterface<DeclaredCase> {};

TEST_P(DeclaredSizeTest, RefusedBeforeTheDataIsRead) {
    const DeclaredCase& c = GetParam();
    const std::string fifo = testing::TempDir() + "quorvel-wav-fifo-" + std::to_string(getpid());
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // the load may close the pipe while the writer writes
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::FILE* out = std::fopen(fifo.c_str(), "wb");
        if (out == nullptr) {
            return;
        }
        Bytes some = c.header;
        some.resize(some.size() + 32768, 0);  // well inside the pipe's buffer
        std::fwrite(some.data(), 1, some.size(), out);
        std::fflush(out);
        for (int i = 0; i < 2000 && !done; ++i) {
            SDL_Delay(10);
        }
        std::fclose(out);
    });
    std::string reason;
    const bool loaded = sound_.LoadWav(fifo.c_str(), &reason);
    done = true;
    writer.join();
    std::remove(fifo.c_str());
    EXPECT_FALSE(loaded);
    EXPECT_EQ(reason, fifo + ": " + c.reason);
    EXPECT_TRUE(Untouched());
}

Bytes Header(std::uint64_t riffSize, std::uint64_t dataSize) {
    Bytes out{'R', 'I', 'F', 'F'};
    qvtest::PutLE(out, riffSize, 4);
    const Bytes fmt = Chunk("fmt ", Fmt(1, 2, 48000, 16));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), fmt.begin(), fmt.end());
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    qvtest::PutLE(out, dataSize, 4);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DeclaredSizeTest,
    testing::Values(DeclaredCase{"TooManyFrames", Header(36 + 600000000, 600000000),
                                 "longer than 67108864 frames"},
                    DeclaredCase{"RiffLargerThanTheLimit", Header(2000000000, 1999999964),
                                 "larger than 1073741824 bytes"},
                    DeclaredCase{"TooManyFramesWithRiffSizeZero", Header(0, 600000000),
                                 "longer than 67108864 frames"}),
    [](const testing::TestParamInfo<DeclaredCase>& info) { return info.param.name; });

// An endless stream of zeros is no WAV file, known from its first bytes.
TEST_F(RefusalTest, DevZeroIsRefusedFromItsFirstBytes) {
    std::string reason;
    EXPECT_FALSE(sound_.LoadWav("/dev/zero", &reason));
    EXPECT_EQ(reason, "/dev/zero: not a WAV file (no RIFF WAVE header)");
    EXPECT_TRUE(Untouched());
}
#endif

// Samples in memory
// ----------------------------------------------------------------------------------

struct BadSamples {
    const char* name;
    size_t bytes;
    SDL_AudioFormat format;
    int channels;
    int rate;
    const char* reason;
};

void PrintTo(const BadSamples& c, std::ostream* out) {
    *out << c.name;
}

class BadSamplesTest : public RefusalTest, public testing::WithParamInterface<BadSamples> {};

TEST_P(BadSamplesTest, RefusedWithItsReasonAndTheSoundUntouched) {
    const BadSamples& c = GetParam();
    // Longer than the largest size in the cases, 36 bytes, so each size names memory that really
    // exists and the refusal is about the arguments alone.
    const Bytes data(64, 1);
    std::string reason;
    EXPECT_FALSE(sound_.Create(data.data(), c.bytes, c.format, c.channels, c.rate, &reason));
    EXPECT_EQ(reason, std::string("samples: ") + c.reason);
    EXPECT_TRUE(Untouched());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, BadSamplesTest,
    testing::Values(
        BadSamples{"UnknownFormat", 8, 0x1234, 2, 48000, "unknown sample format 0x1234"},
        BadSamples{"NoChannels", 8, AUDIO_S16SYS, 0, 48000, "0 channels (1 to 8 are converted)"},
        BadSamples{"NineChannels", 36, AUDIO_S16SYS, 9, 48000, "9 channels (1 to 8 are converted)"},
        BadSamples{"NoRate", 8, AUDIO_S16SYS, 2, 0, "a rate of 0 frames a second (1000 to 384000)"},
        BadSamples{"RateTooHigh", 8, AUDIO_S16SYS, 1, 4200000,
                   "a rate of 4200000 frames a second (1000 to 384000)"},
        BadSamples{"RateTooLow", 8, AUDIO_S16SYS, 1, 999,
                   "a rate of 999 frames a second (1000 to 384000)"},
        BadSamples{"PartFrame", 6, AUDIO_S16SYS, 2, 48000,
                   "6 bytes are not whole frames of 4 bytes"},
        BadSamples{"PartFloatFrame", 10, AUDIO_F32SYS, 1, 48000,
                   "10 bytes are not whole frames of 4 bytes"},
        BadSamples{"NoFrames", 0, AUDIO_U8, 1, 48000, "no samples"}),
    [](const testing::TestParamInfo<BadSamples>& info) { return info.param.name; });

TEST(SoundTest, SamplesInTheTargetFormatAreKeptExactly) {
    qvtest::UseFormat(48000, 2);
    const Samples source = qvtest::Noise(2 * 777, 15);
    CSound sound;
    // Create takes its length in bytes: 777 stereo frames are 1554 samples, or 3108 bytes.
    ASSERT_TRUE(sound.Create(source.data(), source.size() * 2, AUDIO_S16SYS, 2, 48000));
    ASSERT_EQ(sound.GetFrames(), 777);
    EXPECT_TRUE(SameSamples(Samples(sound.GetSamples(), sound.GetSamples() + 2 * 777), source, 2));
    EXPECT_NE(sound.GetSamples(), source.data()) << "the sound holds its own copy";
}

// Ownership: a move hands the samples over; the moved-from sound is empty; each is freed once
// (the sanitized build would report a second free or a leak).
TEST(SoundTest, MovesHandTheSamplesOverAndFreeThemOnce) {
    qvtest::UseFormat(48000, 2);
    CSound a;
    ASSERT_TRUE(a.CreateTone(CSound::kTriangle, 300, 0.02, 1));
    // A move must pass on this very buffer. The address is compared after each step, so a copy
    // with equal contents would fail.
    const Sint16* samples = a.GetSamples();
    const int frames = a.GetFrames();
    CSound b(std::move(a));
    EXPECT_FALSE(a.HasSamples());
    EXPECT_EQ(a.GetFrames(), 0);
    EXPECT_EQ(b.GetSamples(), samples);
    EXPECT_EQ(b.GetFrames(), frames);
    CSound c;
    ASSERT_TRUE(c.CreateTone(CSound::kSaw, 300, 0.02, 1));
    c = std::move(b);  // c's own samples are freed
    EXPECT_EQ(c.GetSamples(), samples);
    EXPECT_FALSE(b.HasSamples());
    // Assigning through a reference reaches the same object without the compiler's warning about
    // moving a variable onto itself. An assignment that freed its own samples before taking over
    // the other's would lose them here.
    CSound& alias = c;
    c = std::move(alias);  // onto itself: nothing changes
    EXPECT_EQ(c.GetSamples(), samples);
    c.Destroy();
    // The first call left nothing to free, so the second must find an empty sound and do nothing.
    c.Destroy();
    EXPECT_FALSE(c.HasSamples());
    static_assert(!std::is_copy_constructible_v<CSound> && !std::is_copy_assignable_v<CSound>,
                  "sounds are move-only");
}

// Tones ------------------------------------------------------------------------------------------

struct ToneCase {
    const char* name;
    CSound::Wave wave;
    double frequency, seconds, volume;
};

void PrintTo(const ToneCase& c, std::ostream* out) {
    *out << c.name;
}

class ToneTest : public testing::TestWithParam<ToneCase> {};

TEST_P(ToneTest, EverySampleFollowsTheFormulaAndTheEndsAreSilent) {
    const ToneCase& c = GetParam();
    qvtest::UseFormat(48000, 2);
    CSound tone;
    std::string reason;
    ASSERT_TRUE(tone.CreateTone(c.wave, c.frequency, c.seconds, c.volume, &reason)) << reason;
    // The reference is made in mono, and the loop below puts each sample in both channels. A tone
    // therefore has to be the same on the left and on the right.
    const Samples mono = qvtest::RefTone(c.wave, c.frequency, c.seconds, c.volume, 48000);
    Samples want;
    for (Sint16 s : mono) {
        want.push_back(s);
        want.push_back(s);
    }
    ASSERT_EQ(tone.GetFrames(), static_cast<int>(mono.size()));
    EXPECT_TRUE(SameSamples(Samples(tone.GetSamples(), tone.GetSamples() + want.size()), want, 2));
    EXPECT_EQ(mono.front(), 0);
    EXPECT_EQ(mono.back(), 0);
    // Never above the volume; square waves and noise, once the fades have passed, at it.
    const Sint16 full = static_cast<Sint16>(std::lround(32767 * c.volume));
    const auto loudest = std::max_element(
        mono.begin(), mono.end(), [](Sint16 a, Sint16 b) { return std::abs(a) < std::abs(b); });
    EXPECT_LE(std::abs(*loudest), full);
    // Two fades of 5 ms take up 10 ms, so at 20 ms there is a stretch between them at full level.
    // The tone of 4 ms is left out because its fades meet before reaching it, and the other waves
    // need not have a sample exactly at their peak.
    if ((c.wave == CSound::kSquare || c.wave == CSound::kNoise) && c.seconds >= 0.02) {
        EXPECT_EQ(std::abs(*loudest), full);
    }
}

// SquareAtNyquist uses the highest frequency allowed at 48000 Hz, two frames a period, so the
// limit itself is accepted. ShorterThanTwoFades has 192 frames where two full fades would need
// 480.
INSTANTIATE_TEST_SUITE_P(
    Waves, ToneTest,
    testing::Values(ToneCase{"Square440", CSound::kSquare, 440, 0.1, 0.5},
                    ToneCase{"SquareAtNyquist", CSound::kSquare, 24000, 0.02, 1},
                    ToneCase{"Triangle1000", CSound::kTriangle, 1000, 0.05, 1},
                    ToneCase{"SawOddFrequency", CSound::kSaw, 261.63, 0.2, 0.8},
                    ToneCase{"Noise2000", CSound::kNoise, 2000, 0.1, 0.7},
                    ToneCase{"NoiseFast", CSound::kNoise, 23000, 0.03, 1},
                    ToneCase{"ShorterThanTwoFades", CSound::kSquare, 1000, 0.004, 1}),
    [](const testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

TEST(ToneTest, ASquareWaveHasItsPeriodAndLinearFades) {
    qvtest::UseFormat(48000, 2);
    CSound tone;
    ASSERT_TRUE(tone.CreateTone(CSound::kSquare, 1000, 0.1, 1));
    ASSERT_EQ(tone.GetFrames(), 4800);
    const Sint16* s = tone.GetSamples();
    // 48 frames a period at 1 kHz: high for the first 24, low for the rest.
    for (int f = 240; f < 4800 - 240; ++f) {
        // The negative half is -32767 and not -32768, so the wave is symmetrical. Frame 263 gives
        // 263 % 48 = 23 and is high; frame 264 gives 24 and is low.
        ASSERT_EQ(s[2 * f], f % 48 < 24 ? 32767 : -32767) << "frame " << f;
        ASSERT_EQ(s[2 * f + 1], s[2 * f]) << "frame " << f;
    }
    // 240-frame fades (5 ms), straight lines from 0 at each end.
    for (int i = 0; i < 240; ++i) {
        // Only the size is compared, since the sign still follows the wave. At i = 120 the value
        // is 32767 * 120 / 240 = 16383.5, which rounds to 16384; at i = 0 it is exactly 0, so the
        // tone starts without a click.
        ASSERT_EQ(std::abs(s[2 * i]), std::lround(32767.0 * i / 240)) << "fade in, frame " << i;
        ASSERT_EQ(std::abs(s[2 * (4799 - i)]), std::lround(32767.0 * i / 240))
            << "fade out, frame " << 4799 - i;
    }
}

struct BadTone {
    const char* name;
    // An int and not a CSound::Wave, so the table can hold 7, which is none of the waves. The test
    // casts it at the call.
    int wave;
    double frequency, seconds, volume;
    const char* reason;
};

void PrintTo(const BadTone& c, std::ostream* out) {
    *out << c.name;
}

class BadToneTest : public RefusalTest, public testing::WithParamInterface<BadTone> {};

TEST_P(BadToneTest, RefusedWithItsReasonAndTheSoundUntouched) {
    const BadTone& c = GetParam();
    std::string reason;
    EXPECT_FALSE(sound_.CreateTone(static_cast<CSound::Wave>(c.wave), c.frequency, c.seconds,
                                   c.volume, &reason));
    EXPECT_EQ(reason, std::string("tone: ") + c.reason);
    EXPECT_TRUE(Untouched());
}

// The limits are met from just outside: 24000.5 Hz is above half the rate of 48000, and 60.5 s is
// above 60. A length of 1e-6 s is positive and passes the range check, but makes only 0.048 of a
// frame and so has a reason of its own. The NaN cases need range checks that fail when a
// comparison is false.
INSTANTIATE_TEST_SUITE_P(
    Tones, BadToneTest,
    testing::Values(
        BadTone{"NoFrequency", 0, 0, 1, 1, "a frequency of 0 Hz (above 0, up to 24000)"},
        BadTone{"AboveNyquist", 0, 24000.5, 1, 1,
                "a frequency of 24000.5 Hz (above 0, up to 24000)"},
        BadTone{"NaNFrequency", 1, std::nan(""), 1, 1,
                "a frequency of NaN Hz (above 0, up to 24000)"},
        BadTone{"NoLength", 2, 440, 0, 1, "a length of 0 s (above 0, up to 60)"},
        BadTone{"TooLong", 2, 440, 60.5, 1, "a length of 60.5 s (above 0, up to 60)"},
        BadTone{"NaNLength", 2, 440, std::nan(""), 1, "a length of NaN s (above 0, up to 60)"},
        BadTone{"UnderAFrame", 2, 440, 1e-6, 1, "shorter than one frame"},
        BadTone{"NegativeVolume", 3, 440, 1, -0.1, "a volume of -0.1 (0 to 1)"},
        BadTone{"LoudVolume", 3, 440, 1, 1.5, "a volume of 1.5 (0 to 1)"},
        BadTone{"UnknownWave", 7, 440, 1, 1, "unknown wave 7"}),
    [](const testing::TestParamInfo<BadTone>& info) { return info.param.name; });

// The device's set-up
// ------------------------------------------------------------------------------

using DeviceSetUpTest = DiskAudioTest;

// A format asked for is the device's and the sounds': a mono 22,050 Hz device with small buffers
// receives a mono sound exactly.
TEST_F(DeviceSetUpTest, TheFormatAskedForIsTheDevicesAndTheSounds) {
    // None of the three values is the default. The tone and the sound are made after this call,
    // because they take the format that opening the device sets.
    Open(22050, 1, 256);
    CSound tone;
    ASSERT_TRUE(tone.CreateTone(CSound::kTriangle, 500, 0.05, 1));
    EXPECT_EQ(tone.GetRate(), 22050);
    EXPECT_EQ(tone.GetChannels(), 1);
    const Samples want(tone.GetSamples(), tone.GetSamples() + tone.GetFrames());
    const Samples source = qvtest::Noise(1000, 16);
    CSound same = qvtest::SoundOf(source);
    // Paused around Play, as in the mix tests, so the sound is taken up with the next buffer after
    // Resume and its first frame falls on a multiple of 256.
    audio.Pause();
    const int voice = audio.Play(same);
    audio.Resume();
    ASSERT_TRUE(Ends(voice));
    const Samples played = Played();
    const long start = qvtest::FirstSound(played, 1);
    ASSERT_GE(start, 0);
    EXPECT_EQ(start % 256, 0);
    Samples expected(played.size(), 0);
    std::copy(source.begin(), source.end(), expected.begin() + start);
    EXPECT_TRUE(SameSamples(played, expected, 1));
    EXPECT_EQ(played.size() % 256, 0u) << "whole buffers";
}

TEST_F(DeviceSetUpTest, InitAgainReopensAndDestroyIsHarmlessTwiceAndAfterSdlQuit) {
    Open();
    EXPECT_TRUE(audio.IsOpen());
    Open(44100, 2, 512);  // closes the first device
    EXPECT_EQ(audio.GetRate(), 44100);
    audio.Destroy();
    audio.Destroy();
    EXPECT_FALSE(audio.IsOpen());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "Destroy stops the subsystem Init started";
    Open();
    // Shuts down SDL's audio while the CAudio still counts as open. Destroy then has to cope with
    // a device that is already gone and still end up closed.
    SDL_Quit();  // as screen.Destroy does
    audio.Destroy();
    EXPECT_FALSE(audio.IsOpen());
}

// Without a device -------------------------------------------------------------------------------

class NoDeviceTest : public testing::Test {
protected:
    // The last argument overwrites a driver chosen in the environment. SDL finds no driver of this
    // name, so Init fails even on a machine with a working sound card.
    void SetUp() override { SDL_setenv("SDL_AUDIODRIVER", "quorvel-no-such-driver", 1); }
    void TearDown() override { audio.Destroy(); }
};

TEST_F(NoDeviceTest, InitFailsWithSdlsReasonAndEveryCallIsANoOp) {
    std::string reason;
    EXPECT_FALSE(audio.Init(&reason));
    EXPECT_EQ(reason, "Audio target 'quorvel-no-such-driver' not available");
    EXPECT_FALSE(audio.IsOpen());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    CSound tone;
    // Making a sound needs only the target format, not a device, so a program without sound can
    // run the same loading code.
    ASSERT_TRUE(tone.CreateTone(CSound::kSquare, 440, 0.1, 1)) << "sounds still load";
#if defined(SDLPROBE_LIBRARY)
    // Forgets the calls made so far, since the failed Init and the tone may use SDL. From here to
    // the check at the end of the test no call is allowed.
    sdlprobe::Reset();
#endif
    EXPECT_EQ(audio.Play(tone), CMixer::kNoVoice);
    EXPECT_EQ(audio.Loop(tone, 0.5f, 1), CMixer::kNoVoice);
    audio.Stop(1);
    audio.StopAll();
    audio.Pause();
    // Pause with no device leaves no state behind, so a device opened later would not start out
    // paused because of it.
    EXPECT_FALSE(audio.IsPaused());
    audio.Resume();
    audio.SetMasterVolume(0.25f);
    // A quarter is exact in binary, so comparing floats for equality is sound here.
    EXPECT_EQ(audio.GetMasterVolume(), 0.25f) << "kept for a later device";
    EXPECT_FALSE(audio.IsPlaying(1));
    EXPECT_EQ(audio.CountPlaying(), 0);
    EXPECT_EQ(audio.GetMixedFrames(), 0u);
    // Freeing a sound normally has to stop its voices. It is done inside the watched stretch to
    // show that this path, too, stays away from SDL when no device is open.
    tone.Destroy();
    audio.Destroy();
#if defined(SDLPROBE_LIBRARY)
    EXPECT_EQ(sdlprobe::Calls(), std::vector<std::string>{}) << "no SDL call without a device";
#endif
}

#if defined(SDLPROBE_LIBRARY)
// Failures injected at the SDL boundary: the device that does not open is SDL's reason, and the
// subsystem Init started is stopped again.
TEST(NoDeviceInjectedTest, ADeviceThatDoesNotOpenGivesSdlsReason) {
    sdlprobe::Reset();
    // SDL's dummy driver needs no hardware, so the subsystem starts and the injected failure of
    // SDL_OpenAudioDevice is the first thing to go wrong.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdlprobe::FailCall("SDL_OpenAudioDevice");
    std::string reason;
    EXPECT_FALSE(audio.Init(&reason));
    EXPECT_EQ(reason, sdlprobe::InjectedError("SDL_OpenAudioDevice"));
    // The subsystem did start in this case, unlike with an unknown driver, so Init must undo that
    // step when the next one fails.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_TRUE(audio.Init(&reason)) << "the next Init opens it: " << reason;
    audio.Destroy();
    sdlprobe::Reset();
}

TEST(NoDeviceInjectedTest, ConversionFailuresAreReasonsNotExits) {
    qvtest::UseFormat(48000, 2);
    const Samples source = qvtest::Noise(200, 17);
    const struct {
        const char* call;
        const char* reason;
    } cases[] = {
        {"SDL_NewAudioStream", "samples: cannot convert it: "},
        {"SDL_AudioStreamPut", "samples: cannot convert it: "},
        {"SDL_AudioStreamFlush", "samples: cannot convert it: "},
        {"SDL_AudioStreamGet", "samples: cannot convert it: "},
    };
    // One case for each stage of a conversion: making the stream, feeding it, flushing it and
    // reading it. The source is declared as mono at 44100 Hz, which differs from the target format
    // and so makes the conversion necessary.
    for (const auto& c : cases) {
        sdlprobe::Reset();
        sdlprobe::FailCall(c.call);
        CSound sound;
        std::string reason;
        EXPECT_FALSE(
            sound.Create(source.data(), source.size() * 2, AUDIO_S16SYS, 1, 44100, &reason))
            << c.call;
        EXPECT_EQ(reason, c.reason + sdlprobe::InjectedError(c.call));
        // A failure at a late stage must not leave a partly converted sound behind.
        EXPECT_FALSE(sound.HasSamples());
    }
    sdlprobe::Reset();
    sdlprobe::FailCall("SDL_LoadWAV_RW");
    const Bytes file = Wav(Fmt(1, 1, 48000, 16), qvtest::LE16(source));
    CSound sound;
    std::string reason;
    EXPECT_FALSE(sound.LoadWavFromMemory(file.data(), file.size(), &reason));
    // Loading a file adds no words of its own between the prefix and SDL's message, unlike the
    // conversion failures above.
    EXPECT_EQ(reason, "WAV data: " + sdlprobe::InjectedError("SDL_LoadWAV_RW"));
    sdlprobe::Reset();
}

// A format outside the ranges is a programming error: the usual fatal line.
TEST(InvalidFormatTest, InitWithAnImpossibleFormatIsFatal) {
    // Each case has a single bad value beside two good ones. 7999 and 192001 are one outside round
    // limits, and 1000 frames are refused although other tests open buffers of 256 and of 1024, so
    // lying within the range is not enough.
    const struct {
        int rate, channels, frames;
    } cases[] = {{7999, 2, 1024}, {192001, 2, 1024}, {48000, 0, 1024}, {48000, 3, 1024},
                 {48000, 2, 32},  {48000, 2, 8192},  {48000, 2, 1000}};
    for (const auto& c : cases) {
        // The fatal error ends the process, so Init runs in a child and the test examines the exit
        // status and output it leaves.
        const qvtest::Exit exit = qvtest::RunInChild([&] {
            audio.Init(c.rate, c.channels, c.frames);
            // Reached only if Init comes back. The extra line would then break the exact
            // comparison of the output below.
            std::printf("returned\n");
        });
        ASSERT_TRUE(exit.exited) << exit.err;
        EXPECT_EQ(exit.status, 1);
        EXPECT_EQ(exit.out, "Error in CAudio::Init : Invalid format " + std::to_string(c.rate) +
                                " Hz, " + std::to_string(c.channels) + " channels, " +
                                std::to_string(c.frames) + " frames\n");
    }
}
#endif

}  // namespace
