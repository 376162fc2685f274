// Voices while they play: volume, pan, pitch and fades changed live, against the stated pitch and
// fade rules computed sample by sample; a voice number that outlived its voice controls nothing;
// sounds of another format than the mixer's (made before audio.Init, kept across a re-Init)
// converted and played; and sounds freed or moved while any mixer plays them (the sanitized
// build reports a read of freed memory).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio.h"
#include "audio_reference.h"

namespace {

using qvtest::DiskAudioTest;
using qvtest::SameSamples;
using qvtest::Samples;

// The pitch rule: `frames` frames read from `sound` (channels interleaved) at `ratio`, starting
// at `position` (1/65536 frames), before any gain: s = a + ((b - a) * f >> 16). Stops where a
// sound played once ends; `position` is left where the next frame would be read.
Samples RefPitch(const Samples& sound, int channels, double ratio, bool loop, int frames,
                 std::int64_t* position) {
    const std::int64_t step = std::llround(65536.0 * ratio);
    const int length = static_cast<int>(sound.size()) / channels;
    const std::int64_t end = std::int64_t{length} << 16;
    Samples out;
    for (int k = 0; k < frames; ++k) {
        if (*position >= end) {
            if (!loop) {
                break;
            }
            *position %= end;
        }
        const int i = static_cast<int>(*position >> 16);
        const std::int64_t f = *position & 0xFFFF;
        const int next = i + 1 < length ? i + 1 : (loop ? 0 : i);
        for (int c = 0; c < channels; ++c) {
            const std::int64_t a = sound[static_cast<size_t>(i * channels + c)];
            const std::int64_t b = sound[static_cast<size_t>(next * channels + c)];
            // floor((b - a) * f / 65536), as an arithmetic shift
            const double exact = static_cast<double>((b - a) * f) / 65536.0;
            out.push_back(static_cast<Sint16>(a + static_cast<std::int64_t>(std::floor(exact))));
        }
        *position += step;
    }
    return out;
}

// Samples scaled by the mixing rule's gains for (volume, master 1, pan).
Samples Scaled(const Samples& in, float volume, float pan = 0.0f, int channels = 2) {
    Samples out;
    for (size_t i = 0; i < in.size(); ++i) {
        const int channel = static_cast<int>(i % static_cast<size_t>(channels));
        const std::int64_t g = qvtest::RefGain(volume, 1.0f, pan, channel, channels);
        out.push_back(
            static_cast<Sint16>(std::floor(static_cast<double>(in[i] * g) / 65536.0 + 0.5)));
    }
    return out;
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

// Pitch ------------------------------------------------------------------------------------------

struct PitchCase {
    const char* name;
    int channels;
    double ratio;
    bool loop;
    float volume;
    float pan;
};

void PrintTo(const PitchCase& c, std::ostream* out) {
    *out << c.name;
}

class PitchTest : public testing::TestWithParam<PitchCase> {};

// A voice at a pitch gives exactly the stated interpolation, through the stated gains, to its end
// (or, looped, across its seams), in pieces of any size.
TEST_P(PitchTest, FollowsTheFixedPointRuleExactly) {
    const PitchCase& c = GetParam();
    qvtest::UseFormat(48000, c.channels);
    const Samples source = qvtest::Noise(c.channels * 777, 31);
    CSound sound = qvtest::SoundOf(source);
    const int frames = static_cast<int>(777 / c.ratio) + 1500;
    std::int64_t position = 0;
    Samples want = Scaled(RefPitch(source, c.channels, c.ratio, c.loop, frames, &position),
                          c.volume, c.pan, c.channels);
    want.resize(static_cast<size_t>(frames * c.channels), 0);
    for (int piece : {1, 250, 1024}) {
        CMixer mixer;
        mixer.Reset(48000, c.channels);
        const int voice =
            c.loop ? mixer.Loop(sound, c.volume, c.pan) : mixer.Play(sound, c.volume, c.pan);
        ASSERT_NE(voice, CMixer::kNoVoice);
        mixer.SetPitch(voice, c.ratio);
        Samples got;
        for (int at = 0; at < frames; at += piece) {
            got = Cat(got, MixFrames(mixer, std::min(piece, frames - at)));
        }
        ASSERT_TRUE(SameSamples(got, want, c.channels)) << "in pieces of " << piece;
        EXPECT_EQ(mixer.IsPlaying(voice), c.loop);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, PitchTest,
    testing::Values(PitchCase{"ThreeQuarters", 2, 0.75, false, 1.0f, 0.0f},
                    PitchCase{"OneAndAHalf", 2, 1.5, false, 1.0f, 0.0f},
                    PitchCase{"OctaveDownLooped", 2, 0.5, true, 1.0f, 0.0f},
                    PitchCase{"OctaveUpMono", 1, 2.0, false, 1.0f, 0.0f},
                    PitchCase{"AThirdWithVolume", 2, 1.0 / 3, false, 0.7f, 0.0f},
                    PitchCase{"PannedWithTwoGains", 2, 0.8123, true, 0.9f, -0.35f},
                    PitchCase{"FastPannedRight", 2, 3.7, false, 0.55f, 0.8f},
                    PitchCase{"OddRatioLooped", 1, 1.2345, true, 0.5f, 0.0f},
                    PitchCase{"OneIsTheSoundItself", 2, 1.0, false, 1.0f, 0.0f}),
    [](const testing::TestParamInfo<PitchCase>& info) { return info.param.name; });

// Back at ratio 1 the fraction is dropped: from the next frame on, the sound's own samples.
TEST(PitchTest, BackToOneIsExactlyTheSoundFromTheFrameReached) {
    qvtest::UseFormat(48000, 2);
    const Samples source = qvtest::Noise(2 * 3000, 32);
    CSound sound = qvtest::SoundOf(source);
    CMixer mixer;
    const int voice = mixer.Play(sound);
    mixer.SetPitch(voice, 0.75);
    std::int64_t position = 0;
    const Samples pitched = RefPitch(source, 2, 0.75, false, 333, &position);
    EXPECT_TRUE(SameSamples(MixFrames(mixer, 333), pitched, 2));
    mixer.SetPitch(voice, 1.0);
    const size_t from = static_cast<size_t>(position >> 16) * 2;
    const Samples rest(source.begin() + static_cast<std::ptrdiff_t>(from), source.end());
    EXPECT_TRUE(SameSamples(MixFrames(mixer, static_cast<int>(rest.size() / 2)), rest, 2));
    EXPECT_FALSE(mixer.IsPlaying(voice));
}

TEST(PitchTest, RatiosAreClampedAndNaNIsOne) {
    qvtest::UseFormat(48000, 1);
    const Samples source = qvtest::Noise(5000, 33);
    CSound sound = qvtest::SoundOf(source);
    const struct {
        double ratio, as;
    } cases[] = {{100.0, 16.0}, {0.001, 1.0 / 16}, {-3.0, 1.0 / 16}, {std::nan(""), 1.0}};
    for (const auto& c : cases) {
        CMixer mixer;
        mixer.Reset(48000, 1);
        const int voice = mixer.Play(sound);
        mixer.SetPitch(voice, c.ratio);
        std::int64_t position = 0;
        Samples want = RefPitch(source, 1, c.as, false, 400, &position);
        want.resize(400, 0);
        EXPECT_TRUE(SameSamples(MixFrames(mixer, 400), want, 1)) << "ratio " << c.ratio;
    }
}

// Volume, pan and fades ------------------------------------------------------------------------

// Volume and pan changed between two mixes apply from the next frame, by the mixing rule.
TEST(LiveVoiceTest, VolumeAndPanApplyFromTheNextMix) {
    qvtest::UseFormat(48000, 2);
    const Samples source = qvtest::Noise(2 * 2000, 34);
    CSound sound = qvtest::SoundOf(source);
    CMixer mixer;
    const int voice = mixer.Play(sound);
    const Samples before = MixFrames(mixer, 700);
    mixer.SetVolume(voice, 0.4f);
    mixer.SetPan(voice, -0.5f);
    const Samples after = MixFrames(mixer, 1300);
    const Samples full = qvtest::RefMix({{&source, 1.0f, 0.0f}}, 1.0f, 2000, 2);
    const Samples changed = qvtest::RefMix({{&source, 0.4f, -0.5f}}, 1.0f, 2000, 2);
    EXPECT_TRUE(SameSamples(before, Samples(full.begin(), full.begin() + 1400), 2));
    EXPECT_TRUE(SameSamples(after, Samples(changed.begin() + 1400, changed.end()), 2));
    mixer.SetVolume(voice, 3.0f);  // ended: nothing happens
    EXPECT_FALSE(mixer.IsPlaying(voice));
}

// FadeOut: the gains times (n - k) / n on the k-th frame after it, then the voice ends; the
// master volume and the pan are in the product as always.
struct FadeCase {
    const char* name;
    double ms;
    float volume, pan, master;
    bool loop;
};

void PrintTo(const FadeCase& c, std::ostream* out) {
    *out << c.name;
}

class FadeOutTest : public testing::TestWithParam<FadeCase> {};

TEST_P(FadeOutTest, RampsByTheRuleThenEnds) {
    const FadeCase& c = GetParam();
    qvtest::UseFormat(48000, 2);
    const Samples source = qvtest::Noise(2 * 5000, 35);
    CSound sound = qvtest::SoundOf(source);
    CMixer mixer;
    mixer.SetMasterVolume(c.master);
    const int voice =
        c.loop ? mixer.Loop(sound, c.volume, c.pan) : mixer.Play(sound, c.volume, c.pan);
    const int start = 300;
    (void)MixFrames(mixer, start);
    mixer.FadeOut(voice, c.ms);
    const int n = static_cast<int>(std::llround(c.ms * 48000 / 1000));
    const Samples got = MixFrames(mixer, n + 500);
    Samples want(got.size(), 0);
    for (int k = 0; k < n; ++k) {
        const int at = (start + k) % 5000;
        if (!c.loop && start + k >= 5000) {
            break;
        }
        const double a = static_cast<double>(n - k) / n;
        for (int ch = 0; ch < 2; ++ch) {
            const double side = ch == 0 ? std::min(1.0, 1.0 - c.pan) : std::min(1.0, 1.0 + c.pan);
            const std::int64_t g = static_cast<std::int64_t>(
                std::floor(65536.0 * (double{c.volume} * c.master * side * a) + 0.5));
            const std::int64_t s = source[static_cast<size_t>(at * 2 + ch)];
            want[static_cast<size_t>(k * 2 + ch)] = static_cast<Sint16>((s * g + 32768) >> 16);
        }
    }
    EXPECT_TRUE(SameSamples(got, want, 2));
    EXPECT_FALSE(mixer.IsPlaying(voice));
}

INSTANTIATE_TEST_SUITE_P(
    Fades, FadeOutTest,
    testing::Values(FadeCase{"TenMilliseconds", 10, 1.0f, 0.0f, 1.0f, false},
                    FadeCase{"WithVolumePanAndMaster", 25, 0.8f, 0.3f, 0.6f, false},
                    FadeCase{"LongerThanTheSound", 200, 1.0f, 0.0f, 1.0f, false},
                    FadeCase{"ALoopAcrossItsSeam", 150, 1.0f, -1.0f, 1.0f, true},
                    FadeCase{"OneFrame", 1.0 / 48, 1.0f, 0.0f, 1.0f, false}),
    [](const testing::TestParamInfo<FadeCase>& info) { return info.param.name; });

TEST(LiveVoiceTest, AFadeOfNoTimeIsAStop) {
    qvtest::UseFormat(48000, 2);
    CSound sound = qvtest::SoundOf(qvtest::Noise(2 * 500, 36));
    CMixer mixer;
    for (double ms : {0.0, -5.0, std::nan(""), 0.001}) {
        const int voice = mixer.Loop(sound);
        mixer.FadeOut(voice, ms);
        EXPECT_FALSE(mixer.IsPlaying(voice)) << ms;
        EXPECT_EQ(MixFrames(mixer, 64), Samples(128, 0)) << ms;
    }
}

// A number kept after its voice ended reaches nothing, though another sound took its place.
TEST(LiveVoiceTest, AnEndedVoicesNumberNeverControlsTheVoiceOnItsPlace) {
    qvtest::UseFormat(48000, 2);
    const Samples a = qvtest::Noise(2 * 100, 37);
    const Samples b = qvtest::Noise(2 * 3000, 38);
    CSound first = qvtest::SoundOf(a);
    CSound second = qvtest::SoundOf(b);
    CMixer mixer;
    const int old = mixer.Play(first);
    (void)MixFrames(mixer, 200);  // the first has ended: its place is free again
    ASSERT_FALSE(mixer.IsPlaying(old));
    const int now = mixer.Play(second);
    ASSERT_NE(now, old);
    mixer.SetVolume(old, 0.0f);
    mixer.SetPan(old, 1.0f);
    mixer.SetPitch(old, 2.0);
    mixer.FadeOut(old, 5);
    mixer.Stop(old);
    EXPECT_TRUE(mixer.IsPlaying(now));
    EXPECT_TRUE(SameSamples(MixFrames(mixer, 3000), b, 2)) << "the new voice was changed";
}

// On the device: changes made while paused start together from the next buffer's first frame.
TEST_F(DiskAudioTest, LiveControlReachesTheDeviceAtTheNextBuffer) {
    Open();
    const Samples source = qvtest::Noise(2 * 4000, 39);
    CSound sound = qvtest::SoundOf(source);
    audio.Pause();
    const int voice = audio.Play(sound);
    audio.SetPitch(voice, 0.75);
    audio.SetVolume(voice, 0.5f);
    audio.SetPan(voice, 0.0f);
    audio.Resume();
    ASSERT_TRUE(qvtest::WaitFor([voice] { return !audio.IsPlaying(voice); }));
    const Samples played = Played();
    std::int64_t position = 0;
    const Samples want = Scaled(RefPitch(source, 2, 0.75, false, 8000, &position), 0.5f);
    const long start = qvtest::FirstSound(played, 2);
    ASSERT_GE(start, 0);
    EXPECT_EQ(start % 1024, 0);
    Samples expected(played.size(), 0);
    ASSERT_GE(played.size(), static_cast<size_t>(start * 2) + want.size());
    std::copy(want.begin(), want.end(), expected.begin() + start * 2);
    EXPECT_TRUE(SameSamples(played, expected, 2));
}

// Sounds of another format ----------------------------------------------------------------------

struct FormatCase {
    const char* name;
    int madeRate, madeChannels;  // the target format when the sound was made
    int rate, channels;          // the device's
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

class OtherFormatTest : public DiskAudioTest, public testing::WithParamInterface<FormatCase> {};

// A tone made before audio.Init, or before a re-Init at another format, plays: converted once by
// Create's rule, the sound itself unchanged.
TEST_P(OtherFormatTest, ASoundMadeForAnotherFormatPlaysConverted) {
    const FormatCase& c = GetParam();
    qvtest::UseFormat(c.madeRate, c.madeChannels);
    CSound tone;
    ASSERT_TRUE(tone.CreateTone(CSound::kTriangle, 440, 0.05, 0.8));
    const Samples own(tone.GetSamples(), tone.GetSamples() + tone.GetFrames() * c.madeChannels);
    // What Create makes of the same samples for the device's format: the stated conversion.
    qvtest::UseFormat(c.rate, c.channels);
    CSound converted;
    ASSERT_TRUE(
        converted.Create(own.data(), own.size() * 2, AUDIO_S16SYS, c.madeChannels, c.madeRate));
    const Samples want(converted.GetSamples(),
                       converted.GetSamples() + converted.GetFrames() * c.channels);
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);  // UseFormat's dummy driver made the formats
    Open(c.rate, c.channels, 1024);
    audio.Pause();
    const int voice = audio.Play(tone);
    ASSERT_NE(voice, CMixer::kNoVoice) << "a sound made before the device gets no voice";
    audio.Resume();
    ASSERT_TRUE(qvtest::WaitFor([voice] { return !audio.IsPlaying(voice); }));
    EXPECT_EQ(tone.GetRate(), c.madeRate) << "the sound keeps its own format";
    EXPECT_EQ(tone.GetChannels(), c.madeChannels);
    EXPECT_EQ(tone.GetSamples()[0], own[0]);
    const Samples played = Played();
    const long first = qvtest::FirstSound(want, c.channels);
    const long start = qvtest::FirstSound(played, c.channels);
    ASSERT_GE(first, 0);
    ASSERT_GE(start, first);
    Samples expected(played.size(), 0);
    ASSERT_GE(played.size(), static_cast<size_t>((start - first) * c.channels) + want.size());
    std::copy(want.begin(), want.end(), expected.begin() + (start - first) * c.channels);
    EXPECT_TRUE(SameSamples(played, expected, c.channels));
}

INSTANTIATE_TEST_SUITE_P(Formats, OtherFormatTest,
                         testing::Values(FormatCase{"BeforeInitAtMono22050", 48000, 2, 22050, 1},
                                         FormatCase{"ReInitAt44100", 48000, 2, 44100, 2},
                                         FormatCase{"MonoMadeStereoPlayed", 32000, 1, 48000, 2}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return info.param.name;
                         });

// Freed and moved sounds -----------------------------------------------------------------------

// A program's own mixer stops the voices of a sound freed while they play, its converted copy's
// too; the sanitized build would report the mixer reading freed memory otherwise.
TEST(FreedSoundTest, AStandaloneMixerNeverReadsAFreedSound) {
    qvtest::UseFormat(48000, 2);
    CSound sound = qvtest::SoundOf(qvtest::Noise(2 * 3000, 40));
    CSound other = qvtest::SoundOf(qvtest::Noise(2 * 3000, 41));
    CMixer mixer;
    CMixer slower;  // another format: it plays a converted copy
    slower.Reset(44100, 1);
    const int a = mixer.Loop(sound);
    const int b = slower.Loop(sound);
    const int c = mixer.Loop(other);
    ASSERT_NE(b, CMixer::kNoVoice);
    (void)MixFrames(mixer, 500);
    (void)MixFrames(slower, 500);
    sound.Destroy();
    EXPECT_FALSE(mixer.IsPlaying(a));
    EXPECT_FALSE(slower.IsPlaying(b));
    EXPECT_TRUE(mixer.IsPlaying(c));
    (void)MixFrames(mixer, 5000);
    EXPECT_EQ(MixFrames(slower, 5000), Samples(5000, 0));
    other = qvtest::SoundOf(qvtest::Noise(100, 42));  // a move over a playing sound frees it
    EXPECT_FALSE(mixer.IsPlaying(c));
    EXPECT_EQ(MixFrames(mixer, 500), Samples(1000, 0));
}

// A moved sound's voices play on from the same samples, now the new sound's; a mixer that is
// gone is no longer reached by a later free.
TEST(FreedSoundTest, MovedSoundsPlayOnAndGoneMixersAreForgotten) {
    qvtest::UseFormat(48000, 2);
    const Samples source = qvtest::Noise(2 * 1000, 43);
    CSound sound = qvtest::SoundOf(source);
    CMixer mixer;
    const int voice = mixer.Play(sound);
    const Samples before = MixFrames(mixer, 400);
    CSound moved(std::move(sound));
    EXPECT_TRUE(mixer.IsPlaying(voice));
    const Samples after = MixFrames(mixer, 600);
    EXPECT_TRUE(SameSamples(Cat(before, after), source, 2));
    {
        CMixer gone;
        gone.Loop(moved);
        CMixer copy(gone);  // a copy plays the same voices, and is stopped as well
        EXPECT_EQ(copy.CountPlaying(), 1);
    }
    moved.Destroy();
}

}  // namespace
