// Frame pacing: how steadily a loop holds its rate, with CPacer at 50 and 60 frames a second
// beside the circle program's fixed 20 ms delay, each with no work of its own and with 5 ms of
// work a frame. Every case presents a 640 x 480 buffer on the current video driver (run it under
// Xvfb with SDL_VIDEODRIVER=x11: scripts/pacing.sh) for kFrames frames after a few of warm-up,
// times each frame from one Present's return to the next (what the screen gets), and reports:
//   fps        frames per second achieved
//   target_ms  the intended frame length
//   mean_ms    the mean frame length
//   jitter_ms  the standard deviation of the frame lengths
//   p99_ms     the 99th percentile of |frame length - target|
//   max_ms     the largest |frame length - target|
//   wake_jitter_ms, wake_max_ms   the same two for the moments the pacing call returns, which is
//              what the pacing itself controls (the time Present takes varies on its own)
//
//   quorvel_pacing_bench [--benchmark_filter=...]
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include <quorvel/draw.h>
#include <quorvel/pacer.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 250;
// Frames left out of the figures: the first Present of a renderer sets up more than a frame's
// worth of state, and the first pacing call starts from wherever the loop happened to be.
constexpr int kWarmUp = 3;

// Spins for `ms` milliseconds: the frame's own work.
void Work(double ms) {
    const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
    while (Clock::now() < end) {
    }
}

struct Loop {
    double targetMs;                 // the intended frame length
    std::function<void()> start;     // before the first frame
    std::function<void()> endFrame;  // after Present and the work: the pacing
};

struct Spread {
    double mean, deviation, p99, max;  // ms; p99 and max of |length - target|
};

Spread Measure(const std::vector<double>& lengths, double target) {
    double sum = 0;
    for (double l : lengths) {
        sum += l;
    }
    const double mean = sum / static_cast<double>(lengths.size());
    double squares = 0;
    std::vector<double> off;
    for (double l : lengths) {
        squares += (l - mean) * (l - mean);
        off.push_back(std::fabs(l - target));
    }
    std::sort(off.begin(), off.end());
    return {mean, std::sqrt(squares / static_cast<double>(lengths.size())),
            off[off.size() * 99 / 100], off.back()};
}

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void RunLoop(benchmark::State& state, const Loop& loop, double workMs) {
    std::vector<double> presented;
    std::vector<double> woken;
    for (auto _ : state) {
        presented.clear();
        woken.clear();
        loop.start();
        Clock::time_point lastPresent{};
        Clock::time_point lastWake{};
        for (int frame = 0; frame <= kFrames + kWarmUp; ++frame) {
            screen.Clear(CColor(0, 0, 0, 255));
            FillRect(frame % 600, 200, frame % 600 + 40, 240, CColor(255, 255, 255, 255));
            screen.Present();
            const Clock::time_point present = Clock::now();
            Work(workMs);
            loop.endFrame();
            const Clock::time_point wake = Clock::now();
            if (frame > kWarmUp) {
                presented.push_back(Ms(lastPresent, present));
                woken.push_back(Ms(lastWake, wake));
            }
            lastPresent = present;
            lastWake = wake;
            sys.Update();
        }
    }
    const Spread shown = Measure(presented, loop.targetMs);
    const Spread wake = Measure(woken, loop.targetMs);
    state.counters["fps"] = 1000.0 / shown.mean;
    state.counters["target_ms"] = loop.targetMs;
    state.counters["mean_ms"] = shown.mean;
    state.counters["jitter_ms"] = shown.deviation;
    state.counters["p99_ms"] = shown.p99;
    state.counters["max_ms"] = shown.max;
    state.counters["wake_jitter_ms"] = wake.deviation;
    state.counters["wake_max_ms"] = wake.max;
}

const Loop kPaced50{20.0, [] { pacer.Start(50); }, [] { pacer.Wait(); }};
const Loop kPaced60{1000.0 / 60.0, [] { pacer.Start(60); }, [] { pacer.Wait(); }};
const Loop kFixedDelay20{20.0, [] {}, [] { sys.Delay(20); }};

void BM_Pacer50(benchmark::State& state) {
    RunLoop(state, kPaced50, static_cast<double>(state.range(0)));
}
void BM_Pacer60(benchmark::State& state) {
    RunLoop(state, kPaced60, static_cast<double>(state.range(0)));
}
void BM_FixedDelay20(benchmark::State& state) {
    RunLoop(state, kFixedDelay20, static_cast<double>(state.range(0)));
}

// The argument is the frame's own work in milliseconds.
BENCHMARK(BM_Pacer50)->Arg(0)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pacer60)->Arg(0)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedDelay20)->Arg(0)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    screen.Init("Quorvel pacing", 640, 480);
    screen.CreateBuffer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    screen.Destroy();
    return 0;
}
