// The mixer beside SDL's own mixing in the same run, and the latency from Play to the device.
//
// Mixing: 16 voices into one 1,024-frame stereo buffer by CMixer::Mix, against the same 16 mixes
// by SDL_MixAudioFormat (silence, then each voice's 2,048 samples added at the same volume, 0.8,
// SDL's 102 of 128). Beside it, informative: the same voices each at a pan of its own (two gains
// a voice, which SDL's mixing has no way to do), and a single voice at volume 1. After the usual
// table it prints each ratio (ours / anchor, lower is better) from the medians over repetitions.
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

#include <quorvel/audio.h>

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
    CMixer centred, panned, single;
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
        }
        single.Loop(sounds.front());
    }
};
Fixture* fixture = nullptr;

void Ours(CMixer& mixer) {
    mixer.Mix(fixture->out.data(), kFrames);
    benchmark::DoNotOptimize(fixture->out.data());
    benchmark::ClobberMemory();
}

void Anchor(int voices, int volume) {
    Fixture& f = *fixture;
    Uint8* to = reinterpret_cast<Uint8*>(f.out.data());
    const Uint32 bytes = kFrames * 2 * sizeof(Sint16);
    std::memset(to, 0, bytes);
    for (int v = 0; v < voices; ++v) {
        const Uint8* from = reinterpret_cast<const Uint8*>(
            f.samples[static_cast<size_t>(v)].data() + f.position * 2);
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
    };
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

int main(int argc, char** argv) {
    Fixture f;
    fixture = &f;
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
    return 0;
}
