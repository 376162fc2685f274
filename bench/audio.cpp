// The mixer beside SDL's own mixing in the same run, and the latency from Play to the device.
//
// Mixing: 16 voices into one 1,024-frame stereo buffer by CMixer::Mix, against the same 16 mixes
// by SDL_MixAudioFormat (silence, then each voice's 2,048 samples added at the same volume, 0.8,
// SDL's 102 of 128). The same 16 voices at pitch 0.75 (linear interpolation), against the same
// 16 SDL_MixAudioFormat calls on samples resampled beforehand. Beside them, informative: the
// same voices each at a pan of its own (two gains a voice, which SDL's mixing has no way to do),
// and a single voice at volume 1.
//
// Music: a second of 48 kHz stereo Ogg Vorbis (made at start by libvorbisenc, looped) decoded
// and mixed into 1,024-frame buffers by a CMixer's music stream, against SDL_mixer playing the
// same file by Mix_PlayMusic into its own callback. SDL_mixer opens its device through
// SDL_OpenAudioDevice, which this program stands in for while SDL_mixer opens: it keeps the
// callback and hands back no real device, and the benchmark calls the callback itself, buffer
// after buffer, as SDL's audio thread would. Both sides are timed per buffer; a second of audio
// is 48000 / 1024 = 46.9 buffers. After the usual table it prints each ratio (ours / anchor,
// lower is better) from the medians over repetitions.
//
// The worst callback: the device's mixer on SDL's disk driver at its own pace, 16 voices at pitch
// 0.75 and Ogg music playing, while every core runs a busy loop; the longest time the mixer
// took for one buffer over five seconds, beside the buffer's duration.
//
// Latency: audio opened on SDL's disk driver at its own pace (a 1,024-frame buffer every
// 1024 / 48000 s, written to /dev/null), then 200 Plays at random moments, each timed from just
// before the call to the moment the device has the buffer that holds the sound's first sample
// (the mixer's clock has moved on; the disk driver writes the buffer out right after).
//
//   quorvel_audio_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <SDL_mixer.h>
#include <dlfcn.h>

#include <atomic>
#include <thread>

#include <quorvel/audio.h>
#include <quorvel/music.h>

#include "ogg_reference.h"
#include "ratio_reporter.h"

namespace {

constexpr int kVoices = 16;
constexpr int kFrames = 1024;
constexpr int kSoundFrames = 48000;  // each voice loops a second of noise
constexpr float kVolume = 0.8f;

std::vector<Sint16> Noise(int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<Sint16> out(static_cast<size_t>(count));
    for (Sint16& s : out) {
        s = static_cast<Sint16>(sample(random));
    }
    return out;
}

struct Fixture {
    std::vector<std::vector<Sint16>> samples;
    std::vector<CSound> sounds;
    CMixer centred, panned, single, pitched, music;
    std::vector<std::vector<Sint16>> resampled;  // each voice at pitch 0.75, for the anchor
    qvtest::Bytes ogg;
    CMusic song;
    Mix_Music* mixerSong = nullptr;
    SDL_AudioCallback mixerCallback = nullptr;  // SDL_mixer's own, kept when it opened
    void* mixerUserdata = nullptr;
    std::vector<Sint16> out = std::vector<Sint16>(kFrames * 2);
    int position = 0;  // the anchor's place in the sounds, moving on as the mixer's voices do

    Fixture() {
        for (int v = 0; v < kVoices; ++v) {
            samples.push_back(Noise(kSoundFrames * 2, 1000u + static_cast<unsigned>(v)));
            sounds.emplace_back();
            std::string reason;
            if (!sounds.back().Create(samples.back().data(), samples.back().size() * 2,
                                      AUDIO_S16SYS, 2, 48000, &reason)) {
                std::fprintf(stderr, "quorvel_audio_bench: %s\n", reason.c_str());
                std::exit(1);
            }
            centred.Loop(sounds.back(), kVolume);
            panned.Loop(sounds.back(), kVolume, static_cast<float>(v) / (kVoices - 1) * 2 - 1);
            pitched.SetPitch(pitched.Loop(sounds.back(), kVolume), 0.75);
            // The same voice resampled beforehand by the same rule: what the anchor mixes.
            std::vector<Sint16> slow;
            const std::vector<Sint16>& x = samples.back();
            for (std::int64_t p = 0; (p >> 16) + 1 < kSoundFrames; p += 49152) {
                const std::int64_t i = p >> 16, f = p & 0xFFFF;
                for (int c = 0; c < 2; ++c) {
                    const std::int64_t a = x[static_cast<size_t>(i * 2 + c)];
                    const std::int64_t b = x[static_cast<size_t>((i + 1) * 2 + c)];
                    slow.push_back(static_cast<Sint16>(a + (((b - a) * f) >> 16)));
                }
            }
            resampled.push_back(std::move(slow));
        }
        single.Loop(sounds.front());
        ogg = qvtest::EncodeOgg(qvtest::Music(48000, 2, 48000, 0), 2, 48000, 0.4f);
        std::string reason;
        if (!song.OpenFromMemory(ogg.data(), ogg.size(), &reason)) {
            std::fprintf(stderr, "quorvel_audio_bench: %s\n", reason.c_str());
            std::exit(1);
        }
        music.PlayMusic(song, 1.0f, true);
    }
};
Fixture* fixture = nullptr;

void Ours(CMixer& mixer) {
    mixer.Mix(fixture->out.data(), kFrames);
    benchmark::DoNotOptimize(fixture->out.data());
    benchmark::ClobberMemory();
}

void Anchor(int voices, int volume, bool slow = false) {
    Fixture& f = *fixture;
    Uint8* to = reinterpret_cast<Uint8*>(f.out.data());
    const Uint32 bytes = kFrames * 2 * sizeof(Sint16);
    std::memset(to, 0, bytes);
    for (int v = 0; v < voices; ++v) {
        const std::vector<Sint16>& source =
            slow ? f.resampled[static_cast<size_t>(v)] : f.samples[static_cast<size_t>(v)];
        const Uint8* from = reinterpret_cast<const Uint8*>(source.data() + f.position * 2);
        SDL_MixAudioFormat(to, from, AUDIO_S16SYS, bytes, volume);
    }
    f.position = (f.position + kFrames) % (kSoundFrames - kFrames);
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
}

struct Pair {
    std::string name;
    double goal;  // 0: informative, no goal
    std::string anchorName;
    std::function<void()> ours;
    std::function<void()> anchor;
};

std::vector<Pair> Pairs() {
    const int sdlVolume = static_cast<int>(kVolume * SDL_MIX_MAXVOLUME);
    return {
        {"16 voices", 0.5, "SDL_MixAudioFormat x 16", [] { Ours(fixture->centred); },
         [=] { Anchor(kVoices, sdlVolume); }},
        {"16 voices, panned", 0, "SDL_MixAudioFormat x 16", [] { Ours(fixture->panned); },
         [=] { Anchor(kVoices, sdlVolume); }},
        {"1 voice, volume 1", 0, "SDL_MixAudioFormat x 1", [] { Ours(fixture->single); },
         [] { Anchor(1, SDL_MIX_MAXVOLUME); }},
        {"16 voices, pitch 0.75", 0.5, "SDL_MixAudioFormat x 16, resampled",
         [] { Ours(fixture->pitched); }, [=] { Anchor(kVoices, sdlVolume, true); }},
        {"Ogg music, a buffer", 0.8, "SDL_mixer Mix_PlayMusic", [] { Ours(fixture->music); },
         [] {
             Fixture& f = *fixture;
             f.mixerCallback(f.mixerUserdata, reinterpret_cast<Uint8*>(f.out.data()),
                             kFrames * 2 * static_cast<int>(sizeof(Sint16)));
             benchmark::DoNotOptimize(f.out.data());
             benchmark::ClobberMemory();
         }},
    };
}

// SDL_mixer's device: while `capturing`, SDL_OpenAudioDevice keeps the callback and opens
// nothing; otherwise it is SDL's own.
bool capturing = false;

// SDL_mixer at 48 kHz stereo, 1,024-frame buffers, playing the fixture's Ogg file looped.
void OpenSdlMixer(Fixture& f) {
    capturing = true;
    if (Mix_OpenAudioDevice(48000, AUDIO_S16SYS, 2, kFrames, nullptr, 0) != 0) {
        std::fprintf(stderr, "quorvel_audio_bench: SDL_mixer: %s\n", Mix_GetError());
        std::exit(1);
    }
    capturing = false;
    Mix_Init(MIX_INIT_OGG);
    f.mixerSong =
        Mix_LoadMUS_RW(SDL_RWFromConstMem(f.ogg.data(), static_cast<int>(f.ogg.size())), 1);
    if (f.mixerSong == nullptr || Mix_PlayMusic(f.mixerSong, -1) != 0 ||
        f.mixerCallback == nullptr) {
        std::fprintf(stderr, "quorvel_audio_bench: SDL_mixer: %s\n", Mix_GetError());
        std::exit(1);
    }
}

// The longest buffer the device's mixer took, 16 voices at pitch 0.75 and Ogg music playing,
// while every core spins.
void MeasureWorstCallback(Fixture& f) {
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    std::string reason;
    if (!audio.Init(&reason)) {
        std::printf("\nworst callback: no device: %s\n", reason.c_str());
        return;
    }
    for (int v = 0; v < kVoices; ++v) {
        audio.SetPitch(audio.Loop(f.sounds[static_cast<size_t>(v)], kVolume), 0.75);
    }
    CMusic song;
    song.OpenFromMemory(f.ogg.data(), f.ogg.size());
    audio.PlayMusic(song, 1.0f, true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
        busy.emplace_back([&stop] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                x = x + 1;
            }
        });
    }
    // The device's callback is timed by its effect: the mixer's clock moves a buffer at a time;
    // a mix that took long shows as a late step. SDL_GetPerformanceCounter around Mix itself
    // would need a hook in the callback, which the framework has not: CMixer::Mix is timed
    // alone, in this thread, on the same voices, while the cores spin.
    CMixer copy;
    for (int v = 0; v < kVoices; ++v) {
        copy.SetPitch(copy.Loop(f.sounds[static_cast<size_t>(v)], kVolume), 0.75);
    }
    CMusic other;
    other.OpenFromMemory(f.ogg.data(), f.ogg.size());
    copy.PlayMusic(other, 1.0f, true);
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    double worst = 0, total = 0;
    int count = 0;
    const Uint64 end = SDL_GetPerformanceCounter() + 5 * SDL_GetPerformanceFrequency();
    while (SDL_GetPerformanceCounter() < end) {
        const Uint64 start = SDL_GetPerformanceCounter();
        copy.Mix(f.out.data(), kFrames);
        const double ms =
            static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 / frequency;
        worst = std::max(worst, ms);
        total += ms;
        ++count;
        SDL_Delay(static_cast<Uint32>(kFrames * 1000 / 48000));  // at the device's pace
    }
    stop = true;
    for (std::thread& t : busy) {
        t.join();
    }
    audio.Destroy();
    std::printf(
        "\nOne buffer (1,024 frames at 48 kHz = %.2f ms) of 16 voices at pitch 0.75 and Ogg "
        "music,\nwith %u cores busy, %d buffers: mean %.3f ms, worst %.3f ms\n",
        kFrames * 1000.0 / 48000, cores, count, total / count, worst);
}

// Play to the device's buffer, on the disk driver at its own pace.
void MeasureLatency() {
    SDL_LogSetAllPriority(SDL_NUM_LOG_PRIORITIES);  // the disk driver's warning that it writes
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    std::string reason;
    if (!audio.Init(&reason)) {
        std::printf("\nlatency: no device: %s\n", reason.c_str());
        return;
    }
    CSound click;
    click.CreateTone(CSound::kSquare, 1000, 0.005, 1);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 25);
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        SDL_Delay(static_cast<Uint32>(pause(random)));  // a random moment within the buffers
        const Uint64 mixed = audio.GetMixedFrames();
        const Uint64 start = SDL_GetPerformanceCounter();
        const int voice = audio.Play(click);
        while (audio.GetMixedFrames() == mixed) {
        }
        const Uint64 end = SDL_GetPerformanceCounter();
        ms.push_back(static_cast<double>(end - start) * 1000.0 / frequency);
        while (audio.IsPlaying(voice)) {
            SDL_Delay(1);
        }
    }
    audio.Destroy();
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
    std::printf(
        "\nPlay to the device's buffer (disk driver, 1,024-frame buffers at 48 kHz = %.2f ms), "
        "%zu plays:\n  min %.2f ms, median %.2f ms, 90th percentile %.2f ms, max %.2f ms\n",
        1024 * 1000.0 / 48000, ms.size(), ms.front(), at(0.5), at(0.9), ms.back());
}

}  // namespace

// Stands in for SDL's while SDL_mixer opens its device (see the top of this file).
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                                 const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowed_changes) {
    if (capturing && fixture != nullptr) {
        fixture->mixerCallback = desired->callback;
        fixture->mixerUserdata = desired->userdata;
        if (obtained != nullptr) {
            *obtained = *desired;
        }
        return 0x7FFF0000u;  // no device of SDL's: every call on it does nothing
    }
    using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    return real(device, iscapture, desired, obtained, allowed_changes);
}

int main(int argc, char** argv) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "quorvel_audio_bench: %s\n", SDL_GetError());
        return 1;
    }
    Fixture f;
    fixture = &f;
    OpenSdlMixer(f);
    const std::vector<Pair> pairs = Pairs();
    RegisterPairs(pairs);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(pairs, reporter.Medians(), "mixing", 20, 24);
    benchmark::Shutdown();
    MeasureLatency();
    MeasureWorstCallback(f);
    return 0;
}
